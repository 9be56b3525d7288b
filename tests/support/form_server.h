// The form server of the web form and client-log tests: form_server.py on 127.0.0.1 (plain HTTP,
// or TLS with a certificate made by MakeCertificate), answering each request with the next of a
// list of statuses, optionally holding one answer until released, and logging every request as a
// JSON line that Requests() reads. Not thread-safe: one owner thread. When the server does not
// come up, port() is 0; the destructor stops it.
#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/temp_folder.h"

namespace test_support {

// Makes a self-signed certificate (its own CA) for the given subjectAltName with openssl.
bool MakeCertificate(const std::string& cert, const std::string& key, const std::string& san,
                     const std::string& cn = "localhost");

class FormServer {
 public:
  struct Options {
    std::string statuses = "200";  // comma-separated; the last repeats
    int hold = 0;                  // the 1-based request whose answer waits for Release()
    std::string cert = {};         // TLS when cert and key are set
    std::string key = {};
  };

  explicit FormServer(const Options& o);
  ~FormServer();

  int port() const { return port_; }
  std::string Url(const std::string& scheme, const std::string& path = "/clientlog") const {
    return scheme + "://127.0.0.1:" + std::to_string(port_) + path;
  }
  // A command line to the server ("release", "quit").
  void Send(const std::string& line) { child_.WriteStdin(line + "\n"); }
  void Release() { Send("release"); }

  std::vector<nlohmann::json> Requests() const;
  bool WaitForRequests(std::size_t n, int timeoutMs = 10000) const;

 private:
  TempDir dir_{"rt_form_"};
  std::string portFile_, log_;
  Child child_;
  int port_ = 0;
};

}  // namespace test_support
