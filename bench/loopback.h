// Helpers shared by the benchmarks that start a local server (a child process on 127.0.0.1) and
// compare with curl. Not thread-safe; for a benchmark's own main thread.
#pragma once

#include <arpa/inet.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace bench {

// A TCP port on 127.0.0.1 that was free a moment ago (0 when none could be had).
inline int FreePort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof(a);
  int port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
    port = ntohs(a.sin_port);
  close(fd);
  return port;
}

// Whether something accepts connections on 127.0.0.1:port.
inline bool PortOpen(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0;
  close(fd);
  return ok;
}

// Runs /usr/bin/curl with `args` and answers the child's CPU seconds, or -1 when it failed.
inline double RunCurl(const std::vector<std::string>& args) {
  const pid_t pid = fork();
  if (pid == 0) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>("curl"));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv("/usr/bin/curl", argv.data());
    _exit(127);
  }
  int status = 0;
  rusage u{};
  if (wait4(pid, &status, 0, &u) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// User plus system CPU seconds of RUSAGE_SELF or RUSAGE_CHILDREN so far.
inline double CpuSeconds(int who) {
  rusage u{};
  getrusage(who, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Polls for a file that a child writes once it is ready; answers whether it appeared in time.
inline bool WaitForFile(const std::string& path, std::chrono::milliseconds timeout) {
  const auto until = std::chrono::steady_clock::now() + timeout;
  std::error_code ec;
  while (!std::filesystem::exists(path, ec)) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// A child process started from argv (argv[0] a full path), stopped by the destructor: SIGTERM,
// then SIGKILL when it has not ended within 5 s.
class Child {
 public:
  Child() = default;
  ~Child() { Stop(); }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  // Answers false when the fork failed (an exec failure shows as the child's exit status 127).
  bool Start(std::vector<std::string> argv) {
    Stop();
    pid_ = fork();
    if (pid_ < 0) return false;
    if (pid_ == 0) {
      prctl(PR_SET_PDEATHSIG, SIGTERM);  // the server dies with the benchmark
      std::vector<char*> args;
      for (auto& a : argv) args.push_back(a.data());
      args.push_back(nullptr);
      execv(args[0], args.data());
      _exit(127);
    }
    return true;
  }
  void Stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (waitpid(pid_, nullptr, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() >= until) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    pid_ = -1;
  }
  pid_t Pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
};

// Debian's nginx in the foreground. Its config, pid file, error log and temporary folders go below
// `dir`; `servers` holds the "server { ... }" blocks (each listening on 127.0.0.1). `workers` 0
// runs one process (master_process off); more runs a master with that many workers, which drop
// root, so the files they serve must be readable by others. The destructor stops it.
class Nginx {
 public:
  // Answers whether every port of `ports` accepts connections within 10 s.
  bool Start(const std::string& dir, const std::string& servers, const std::vector<int>& ports, int workers = 0) {
    const std::string conf = dir + "/nginx.conf", log = dir + "/error.log", tmp = dir + "/tmp";
    std::ofstream(conf) << "worker_processes " << std::max(workers, 1) << ";\npid " << dir << "/nginx.pid;\n"
                        << "error_log " << log << " warn;\nevents { worker_connections 4096; }\n"
                        << "http { access_log off; sendfile on; keepalive_requests 1000000; keepalive_timeout 60;\n"
                        << "client_body_temp_path " << tmp << "; proxy_temp_path " << tmp
                        << "; fastcgi_temp_path " << tmp << ";\nuwsgi_temp_path " << tmp << "; scgi_temp_path " << tmp
                        << "; default_type application/octet-stream;\n"
                        << servers << "\n}\n";
    if (!child_.Start({"/usr/sbin/nginx", "-p", dir, "-c", conf, "-e", log, "-g",
                       workers > 0 ? "daemon off;" : "daemon off; master_process off;"}))
      return false;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
      bool all = true;
      for (int port : ports) all = all && PortOpen(port);
      if (all) return true;
      if (std::chrono::steady_clock::now() >= until) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  void Stop() { child_.Stop(); }  // a master stops its workers

 private:
  Child child_;
};

}  // namespace bench
