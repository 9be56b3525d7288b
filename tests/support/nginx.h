// Debian's nginx for tests and benchmarks, in the foreground as a child process that dies with
// the test. Its config, pid file, error log and temporary folders go below a folder of the
// caller's; the caller gives the "server { ... }" blocks (each listening on 127.0.0.1) for the
// free ports picked for it. Not thread-safe: one owner thread. The destructor stops it.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "tests/support/child_process.h"

namespace test_support {

class Nginx {
 public:
  // The server blocks for these ports; it may also write files the blocks include.
  using Servers = std::function<std::string(const std::vector<int>& ports)>;

  // Picks `portCount` free ports, writes the config and starts nginx; answers whether every port
  // accepts connections within 10 s. A port taken by another process between the pick and
  // nginx's bind makes it try again on other ports (three times). `workers` 0 runs one process
  // (master_process off); more runs a master with that many workers, which drop root, so the
  // files they serve must be readable by others. On failure the error log's path is printed.
  bool Start(const std::string& dir, int portCount, const Servers& servers, int workers = 0);
  void Stop() { child_.Stop(); }  // a master stops its workers

  const std::vector<int>& ports() const { return ports_; }
  int port(std::size_t i = 0) const { return i < ports_.size() ? ports_[i] : 0; }

 private:
  bool TryStart(const std::string& dir, int portCount, const Servers& servers, int workers);
  Child child_;
  std::vector<int> ports_;
};

}  // namespace test_support
