// Starts tests/platform/net/form_server.py on 127.0.0.1 for one test and
// stops it; reads its JSON-lines request log. Header-only, for the web form and
// the client-log reporter tests.
#pragma once

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

namespace testing_support {

// Polls `done` until it is true or `timeoutMs` passed; true when it became true.
inline bool WaitUntil(const std::function<bool()>& done, int timeoutMs = 10000) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// A fresh folder below the system's temp folder, removed at destruction.
class TempDir {
 public:
  TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "rt_sdk_XXXXXX").string();
    path_ = mkdtemp(tmpl.data());
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Makes a self-signed certificate (its own CA) for the given subjectAltName.
inline bool MakeCertificate(const std::string& cert, const std::string& key, const std::string& san,
                            const std::string& cn = "localhost") {
  std::string cmd = "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -keyout '" + key + "' -out '" + cert +
                    "' -subj '/CN=" + cn + "' -addext 'subjectAltName=" + san + "' >/dev/null 2>&1";
  return std::system(cmd.c_str()) == 0;
}

class FormServer {
 public:
  struct Options {
    std::string statuses = "200";
    int hold = 0;
    std::string cert = {};  // TLS when cert and key are set
    std::string key = {};
  };

  explicit FormServer(const Options& o) {
    portFile_ = dir_.file("port");
    log_ = dir_.file("log.jsonl");
    std::string cmd = std::string("/usr/bin/python3 '") + RT_SOURCE_DIR +
                      "/tests/platform/net/form_server.py' --port-file '" + portFile_ + "' --log '" + log_ +
                      "' --statuses " + o.statuses + " --hold " + std::to_string(o.hold);
    if (!o.cert.empty()) cmd += " --cert '" + o.cert + "' --key '" + o.key + "'";
    pipe_ = popen(cmd.c_str(), "w");
    if (pipe_ && WaitUntil([&] { return std::filesystem::exists(portFile_); })) {
      std::ifstream f(portFile_);
      f >> port_;
    }
  }
  ~FormServer() {
    if (pipe_) {
      Send("quit");
      pclose(pipe_);
    }
  }

  int port() const { return port_; }
  std::string Url(const std::string& scheme, const std::string& path = "/clientlog") const {
    return scheme + "://127.0.0.1:" + std::to_string(port_) + path;
  }
  void Send(const std::string& line) {
    if (!pipe_) return;
    std::fputs((line + "\n").c_str(), pipe_);
    std::fflush(pipe_);
  }
  void Release() { Send("release"); }

  std::vector<nlohmann::json> Requests() const {
    std::vector<nlohmann::json> out;
    std::ifstream f(log_);
    std::string line;
    while (std::getline(f, line)) {
      auto j = nlohmann::json::parse(line, nullptr, false);
      if (!j.is_discarded()) out.push_back(std::move(j));
    }
    return out;
  }
  bool WaitForRequests(size_t n, int timeoutMs = 10000) const {
    return WaitUntil([&] { return Requests().size() >= n; }, timeoutMs);
  }

 private:
  TempDir dir_;
  std::string portFile_, log_;
  FILE* pipe_ = nullptr;
  int port_ = 0;
};

}  // namespace testing_support
