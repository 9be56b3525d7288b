// Starts the form server script, feeds its commands and reads its request log.
#include "tests/support/form_server.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "tests/support/wait.h"

namespace test_support {

// Makes self-signed certificates and drives the form server script. Commands go to its stdin, its
// port comes from a file, and its requests are read from a log in the same temporary folder. The
// constructor waits for the port file, and port_ stays 0 if the start fails or the file does not
// appear.
bool MakeCertificate(const std::string& cert, const std::string& key, const std::string& san,
                     const std::string& cn) {
  const std::string cmd = "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -keyout '" + key + "' -out '" + cert +
                          "' -subj '/CN=" + cn + "' -addext 'subjectAltName=" + san + "' >/dev/null 2>&1";
  return std::system(cmd.c_str()) == 0;
}

FormServer::FormServer(const Options& o) : portFile_(dir_.file("port")), log_(dir_.file("log.jsonl")) {
  std::vector<std::string> argv{"/usr/bin/python3", std::string(RT_SOURCE_DIR) + "/tests/support/form_server.py",
                                "--port-file", portFile_, "--log", log_, "--statuses", o.statuses,
                                "--hold", std::to_string(o.hold)};
  if (!o.cert.empty()) argv.insert(argv.end(), {"--cert", o.cert, "--key", o.key});
  if (child_.Start(argv, false, true) && WaitUntil([&] { return std::filesystem::exists(portFile_); })) {
    std::ifstream f(portFile_);
    f >> port_;
  }
}

FormServer::~FormServer() {
  // If the child never started, Send writes nothing and Exited() is true at once, so the
  // destructor does not wait.
  Send("quit");
  // It stops on "quit"; Stop() waits for that and ends it otherwise.
  WaitUntil([&] { return child_.Exited(); }, 5000);
  child_.Stop();
}

std::vector<nlohmann::json> FormServer::Requests() const {
  std::vector<nlohmann::json> out;
  std::ifstream f(log_);
  std::string line;
  while (std::getline(f, line)) {
    // With exceptions off, a line that is only partly written is discarded; the log is read from
    // the top on each call, so a later call finds it complete.
    auto j = nlohmann::json::parse(line, nullptr, false);
    if (!j.is_discarded()) out.push_back(std::move(j));
  }
  return out;
}

bool FormServer::WaitForRequests(std::size_t n, int timeoutMs) const {
  return WaitUntil([&] { return Requests().size() >= n; }, timeoutMs);
}

}  // namespace test_support
