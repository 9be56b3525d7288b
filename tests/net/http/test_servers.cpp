#include "tests/net/http/test_servers.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>
#include <stdexcept>

namespace http_test {

namespace {

bool RunQuiet(const std::string& command) { return std::system(command.c_str()) == 0; }

}  // namespace

bool Child::Start(const std::vector<std::string>& argv, bool capture_stdout, bool pipe_stdin) {
  int out[2] = {-1, -1}, in[2] = {-1, -1};
  if (capture_stdout && pipe(out) != 0) return false;
  if (pipe_stdin && pipe(in) != 0) return false;
  pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    // The server dies with the test: an aborted test must not leave it holding the test's output.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (capture_stdout) {
      dup2(out[1], 1);
      close(out[0]);
      close(out[1]);
    }
    if (pipe_stdin) {
      dup2(in[0], 0);
      close(in[0]);
      close(in[1]);
    }
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  pid_ = pid;
  if (capture_stdout) {
    close(out[1]);
    out_fd_ = out[0];
  }
  if (pipe_stdin) {
    close(in[0]);
    in_fd_ = in[1];
    fcntl(in_fd_, F_SETFD, FD_CLOEXEC);
  }
  if (out_fd_ >= 0) fcntl(out_fd_, F_SETFD, FD_CLOEXEC);
  return true;
}

std::string Child::FirstLine(int timeout_ms) {
  std::string line;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (out_fd_ >= 0 && std::chrono::steady_clock::now() < deadline) {
    pollfd p{out_fd_, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    char c;
    if (read(out_fd_, &c, 1) != 1) break;
    if (c == '\n') return line;
    line.push_back(c);
  }
  return line;
}

void Child::Stop() {
  if (in_fd_ >= 0) {
    close(in_fd_);
    in_fd_ = -1;
  }
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    bool gone = false;
    for (int i = 0; i < 100 && !gone; ++i) {  // up to 5 s
      gone = waitpid(pid_, nullptr, WNOHANG) == pid_;
      if (!gone) usleep(50 * 1000);
    }
    if (!gone) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    pid_ = -1;
  }
  if (out_fd_ >= 0) {
    close(out_fd_);
    out_fd_ = -1;
  }
}

int FreePort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = 0;
  socklen_t len = sizeof(a);
  int port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
    port = ntohs(a.sin_port);
  close(fd);
  return port;
}

bool WaitForPort(int port, int timeout_ms) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (std::chrono::steady_clock::now() < deadline) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    bool ok = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0;
    close(fd);
    if (ok) return true;
    usleep(20 * 1000);  // polling a port that is still opening: there is nothing to wait on
  }
  return false;
}

std::string MakeTempDir(const std::string& prefix) {
  std::string templ = "/tmp/" + prefix + "XXXXXX";
  if (mkdtemp(templ.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  return templ;
}

void WriteFile(const std::string& path, const std::string& data) {
  std::ofstream f(path, std::ios::binary);
  f.write(data.data(), static_cast<std::streamsize>(data.size()));
}

const TestCertificates& TestCertificates::Get() {
  static TestCertificates certs;
  static std::once_flag once;
  std::call_once(once, [] {
    // Made once per build tree; the test processes that run at once take turns through a lock.
    certs.dir = std::string(RT_BINARY_DIR) + "/tests_net_http_certs";
    std::string lock_path = std::string(RT_BINARY_DIR) + "/tests_net_http_certs.lock";
    int fd = open(lock_path.c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0644);
    if (fd >= 0) flock(fd, LOCK_EX);
    if (access((certs.dir + "/done").c_str(), F_OK) != 0) {
      std::string cmd = "rm -rf " + certs.dir + " && bash " + std::string(RT_SOURCE_DIR) +
                        "/tests/net/http/make_certs.sh " + certs.dir + " >/dev/null";
      if (!RunQuiet(cmd)) {
        if (fd >= 0) close(fd);
        throw std::runtime_error("making test certificates failed");
      }
    }
    if (fd >= 0) close(fd);
  });
  return certs;
}

bool TestCertificates::MakeLeaf(const std::string& dir, const std::string& name, const std::string& san) {
  const std::string ca = Get().dir;
  const std::string base = dir + "/" + name;
  WriteFile(base + ".ext", "basicConstraints=CA:FALSE\nkeyUsage=digitalSignature,keyEncipherment\n"
                           "extendedKeyUsage=serverAuth\nsubjectAltName=" + san + "\n");
  return RunQuiet("openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout " + base +
                  ".key -out " + base + ".csr -subj /CN=" + name + " >/dev/null 2>&1") &&
         RunQuiet("openssl x509 -req -in " + base + ".csr -CA " + ca + "/ca.pem -CAkey " + ca + "/ca.key -CAcreateserial -CAserial " +
                  base + ".srl -days 30 -extfile " + base + ".ext -out " + base + ".pem >/dev/null 2>&1");
}

bool NginxServer::Start(const std::string& root) {
  // A free port may be taken by another test process between the probe and nginx's bind: then
  // nginx logs the failed bind, and the start is tried again on other ports.
  for (int attempt = 0; attempt < 3; ++attempt) {
    if (TryStart(root)) return true;
    Stop();
  }
  return false;
}

bool NginxServer::TryStart(const std::string& root) {
  const auto& certs = TestCertificates::Get();
  dir = MakeTempDir("rt_http_nginx_");
  port = FreePort();
  tls_good = FreePort();
  tls_wrong = FreePort();
  tls_expired = FreePort();
  tls_rogue = FreePort();
  std::string locations =
      "root " + root + ";\n"
      "add_header X-Conn $connection always;\n"
      "location /gz/ { gzip on; gzip_min_length 0; gzip_types *; gzip_comp_level 1; "
      "add_header X-Conn $connection always; }\n"
      "location = /close.txt { keepalive_timeout 0; add_header X-Conn $connection always; }\n"
      "location = /r0 { return 302 $scheme://127.0.0.1:$server_port/r1; }\n"
      "location = /r1 { return 302 $scheme://127.0.0.1:$server_port/r2; }\n"
      "location = /r2 { return 302 $scheme://127.0.0.1:$server_port/r3; }\n"
      "location = /r3 { return 302 $scheme://127.0.0.1:$server_port/hello.txt; }\n"
      "location = /down { return 302 http://127.0.0.1:$server_port/hello.txt; }\n";
  WriteFile(dir + "/locations.conf", locations);
  auto tls_server = [&](int p, const std::string& name) {
    return "server { listen 127.0.0.1:" + std::to_string(p) + " ssl; server_name test.local;\n"
           "ssl_certificate " + certs.dir + "/" + name + ".pem;\n"
           "ssl_certificate_key " + certs.dir + "/" + name + ".key;\n"
           "add_header X-SNI $ssl_server_name always;\n"
           "add_header X-ALPN $ssl_alpn_protocol always;\n"
           "add_header X-Client-Verify $ssl_client_verify always;\n"
           "include " + dir + "/locations.conf; }\n";
  };
  std::string conf =
      "worker_processes 1;\n"
      "pid " + dir + "/nginx.pid;\n"
      "error_log " + dir + "/error.log warn;\n"
      "events { worker_connections 1024; }\n"
      "http {\n"
      "access_log off;\n"
      "client_body_temp_path " + dir + "/body;\n"
      "proxy_temp_path " + dir + "/proxy;\n"
      "fastcgi_temp_path " + dir + "/fastcgi;\n"
      "uwsgi_temp_path " + dir + "/uwsgi;\n"
      "scgi_temp_path " + dir + "/scgi;\n"
      "default_type application/octet-stream;\n"
      "sendfile on;\n"
      "keepalive_requests 1000000;\n"
      "keepalive_timeout 60;\n"
      "server { listen 127.0.0.1:" + std::to_string(port) + ";\n"
      "include " + dir + "/locations.conf; }\n" +
      tls_server(tls_good, "good") + tls_server(tls_wrong, "wrong") +
      tls_server(tls_expired, "expired") + tls_server(tls_rogue, "rogue") + "}\n";
  WriteFile(dir + "/nginx.conf", conf);
  if (!child_.Start({"/usr/sbin/nginx", "-p", dir, "-c", dir + "/nginx.conf", "-e", dir + "/error.log",
                     "-g", "daemon off; master_process off;"},
                    false, false))
    return false;
  for (int p : {port, tls_good, tls_wrong, tls_expired, tls_rogue})
    if (!WaitForPort(p, 10000)) {
      std::fprintf(stderr, "nginx did not open port %d; see %s/error.log\n", p, dir.c_str());
      return false;
    }
  std::ifstream log(dir + "/error.log");
  std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
  if (text.find("bind()") != std::string::npos) {
    std::fprintf(stderr, "nginx could not bind a port: %s\n", text.c_str());
    return false;
  }
  return true;
}

void NginxServer::Stop() {
  child_.Stop();
  if (!dir.empty() && dir.rfind("/tmp/rt_http_nginx_", 0) == 0) RunQuiet("rm -rf " + dir);
  dir.clear();
}

bool ScriptedServer::Start() {
  if (!child_.Start({"/usr/bin/python3", std::string(RT_SOURCE_DIR) + "/tests/net/http/scripted_server.py"},
                    true, true))
    return false;
  std::string line = child_.FirstLine(10000);
  port = std::atoi(line.c_str());
  return port > 0 && WaitForPort(port, 10000);
}

}  // namespace http_test
