// The servers of the download tests, started by the tests themselves on 127.0.0.1: Debian's
// nginx over a folder of files (206 with Content-Range, 416), and the scripted Python server
// fault_server.py (ignores Range, drops mid-body, 500, 403, a wrong Content-Range start). nginx
// refuses everything under /deny/ with its own 403 page. Both are
// stopped by their destructor.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace download_test {

inline int FreePort() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(fd);
  return ntohs(a.sin_port);
}

inline bool CanConnect(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  ::close(fd);
  return ok;
}

// A child process; killed and reaped by the destructor.
class Child {
 public:
  Child() = default;
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child() { Stop(); }

  // Starts argv; when `readPort`, the child's first stdout line is its port.
  bool Start(const std::vector<std::string>& argv, bool readPort) {
    int out[2];
    if (::pipe(out) != 0) return false;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGTERM);  // the server dies with the test
      ::dup2(out[1], 1);
      ::close(out[0]);
      ::close(out[1]);
      std::vector<char*> args;
      for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
      args.push_back(nullptr);
      ::execv(args[0], args.data());
      ::_exit(127);
    }
    ::close(out[1]);
    if (readPort) {
      FILE* f = ::fdopen(out[0], "r");
      if (f == nullptr || std::fscanf(f, "%d", &port_) != 1) port_ = 0;
      // Keep the pipe open for the child's life; closed in Stop.
      file_ = f;
    } else {
      ::close(out[0]);
    }
    return pid_ > 0;
  }
  void Stop() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
      pid_ = -1;
    }
    if (file_ != nullptr) {
      std::fclose(file_);
      file_ = nullptr;
    }
  }
  int port() const { return port_; }
  void set_port(int p) { port_ = p; }

 private:
  pid_t pid_ = -1;
  int port_ = 0;
  FILE* file_ = nullptr;
};

inline bool WaitListening(int port) {
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < until) {
    if (CanConnect(port)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

// nginx serving `root` with the default Range support.
inline bool StartNginx(Child& child, const std::filesystem::path& root, const std::filesystem::path& work) {
  std::filesystem::create_directories(work / "tmp");
  const int port = FreePort();
  const std::string w = work.string();
  std::ofstream(work / "nginx.conf")
      << "daemon off; master_process off; worker_processes 1;\n"
      << "pid " << w << "/nginx.pid; error_log " << w << "/error.log;\n"
      << "events { worker_connections 64; }\n"
      << "http { access_log off; client_body_temp_path " << w << "/tmp; proxy_temp_path " << w
      << "/tmp; fastcgi_temp_path " << w << "/tmp; uwsgi_temp_path " << w << "/tmp; scgi_temp_path " << w
      << "/tmp;\n  server { listen 127.0.0.1:" << port << "; root " << root.string()
      << ";\n    location /deny/ { deny all; } } }\n";
  if (!child.Start({"/usr/sbin/nginx", "-p", w, "-c", w + "/nginx.conf"}, false)) return false;
  child.set_port(port);
  return WaitListening(port);
}

inline bool StartFaultServer(Child& child, const std::filesystem::path& root, const std::filesystem::path& log) {
  const std::string script = std::string(RT_SOURCE_DIR) + "/tests/resources/download/fault_server.py";
  if (!child.Start({"/usr/bin/python3", script, root.string(), log.string()}, true)) return false;
  return child.port() > 0 && WaitListening(child.port());
}

}  // namespace download_test
