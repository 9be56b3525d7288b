// Writes nginx's config below a test folder, starts it and waits for its ports, retrying on a lost port.
#include "tests/support/nginx.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "tests/support/ports.h"
#include "tests/support/temp_folder.h"

namespace test_support {

// Start runs up to three attempts and stops the child after each failed one, so no attempt meets a
// process left by the one before. Each TryStart replaces ports_ with fresh picks, writes them into
// a new config through the servers callback, launches nginx and then checks both the ports and the
// error log. After three failures ports_ is emptied, so port() answers 0.
bool Nginx::Start(const std::string& dir, int portCount, const Servers& servers, int workers) {
  for (int attempt = 0; attempt < 3; ++attempt) {
    if (TryStart(dir, portCount, servers, workers)) return true;
    Stop();
  }
  ports_.clear();
  return false;
}

bool Nginx::TryStart(const std::string& dir, int portCount, const Servers& servers, int workers) {
  ports_.clear();
  for (int i = 0; i < portCount; ++i) ports_.push_back(FreePort());
  const std::string conf = dir + "/nginx.conf", log = dir + "/error.log", tmp = dir + "/tmp";
  std::error_code ec;
  std::filesystem::create_directories(tmp, ec);
  // The search for "bind()" below reads this log, so a line left by an earlier attempt would fail
  // a good start.
  std::filesystem::remove(log, ec);
  std::ofstream(conf) << "worker_processes " << std::max(workers, 1) << ";\npid " << dir << "/nginx.pid;\n"
                      << "error_log " << log << " warn;\nevents { worker_connections 4096; }\n"
                      << "http { access_log off; sendfile on; keepalive_requests 1000000; keepalive_timeout 60;\n"
                      << "client_body_temp_path " << tmp << "; proxy_temp_path " << tmp
                      << "; fastcgi_temp_path " << tmp << ";\nuwsgi_temp_path " << tmp << "; scgi_temp_path " << tmp
                      << "; default_type application/octet-stream;\n"
                      << servers(ports_) << "\n}\n";
  // "daemon off" keeps nginx in the foreground as the child itself, so Stop() acts on the running
  // server.
  if (!child_.Start({"/usr/sbin/nginx", "-p", dir, "-c", conf, "-e", log, "-g",
                     workers > 0 ? "daemon off;" : "daemon off; master_process off;"}))
    return false;
  // The 10 s limit applies to each port in turn.
  for (int p : ports_)
    if (!WaitForPort(p, 10000)) {
      std::fprintf(stderr, "nginx did not open port %d; see %s\n", p, log.c_str());
      return false;
    }
  // Another process may have held a port that nginx could not bind: then ours answers nothing.
  if (ReadFile(log).find("bind()") != std::string::npos) {
    std::fprintf(stderr, "nginx could not bind a port: %s\n", ReadFile(log).c_str());
    return false;
  }
  return true;
}

}  // namespace test_support
