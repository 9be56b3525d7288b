// The fault server of the download and updater tests: fault_server.py over a folder on
// 127.0.0.1, scripted per file (see the script's own description of steps, script, path modes
// and the request log). Not thread-safe: one owner thread; the destructor stops it.
#pragma once

#include <string>

#include "tests/support/child_process.h"

namespace test_support {

struct FaultServerOptions {
  std::string script;      // JSON file of steps per path, read on every request
  std::string log;         // request log, one line a request
  bool pathModes = false;  // the first path segment names the step
};

class FaultServer {
 public:
  using Options = FaultServerOptions;

  // Answers whether it came up (a port printed and accepting).
  bool Start(const std::string& root, const Options& options = {});
  void Stop() { child_.Stop(); }
  int port() const { return port_; }
  // "http://127.0.0.1:<port>"; empty when it did not start.
  std::string Base() const;

 private:
  Child child_;
  int port_ = 0;
};

}  // namespace test_support
