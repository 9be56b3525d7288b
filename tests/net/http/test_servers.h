// The real servers of the HTTP client tests, started on 127.0.0.1 and stopped by pid:
//   TestCertificates  a test CA and leaves (good, wrong name, expired, unknown issuer), made once
//                     per process with the openssl command in a temporary folder;
//   NginxServer       Debian's nginx with a config written at start: static files, Range,
//                     keep-alive with "X-Conn: $connection", gzip (chunked), redirect chains,
//                     and one TLS port per test certificate;
//   ScriptedServer    tests/net/http/scripted_server.py for the byte-exact and malformed cases.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace http_test {

// A child process; the destructor stops it (SIGTERM, then SIGKILL after a bounded wait).
class Child {
 public:
  Child() = default;
  ~Child() { Stop(); }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  // Starts argv; with capture_stdout, FirstLine() reads the child's first output line.
  bool Start(const std::vector<std::string>& argv, bool capture_stdout, bool pipe_stdin);
  std::string FirstLine(int timeout_ms);
  void Stop();
  pid_t Pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int out_fd_ = -1;
  int in_fd_ = -1;
};

int FreePort();
bool WaitForPort(int port, int timeout_ms);
std::string MakeTempDir(const std::string& prefix);
void WriteFile(const std::string& path, const std::string& data);

struct TestCertificates {
  std::string dir;  // ca.pem, good.pem/key, wrong.pem/key, expired.pem/key, rogue.pem/key
  static const TestCertificates& Get();  // made on first use
  // Makes dir/name.pem and dir/name.key: a leaf signed by the test CA with the subjectAltName
  // `san` ("IP:127.0.0.2,DNS:ws.test"). Answers false when openssl fails.
  static bool MakeLeaf(const std::string& dir, const std::string& name, const std::string& san);
};

class NginxServer {
 public:
  // root: the folder of static files. Answers false (and logs why) when nginx does not start.
  bool Start(const std::string& root);
  void Stop();
  ~NginxServer() { Stop(); }
  int port = 0;          // plain
  int tls_good = 0;      // the certificates of TestCertificates
  int tls_wrong = 0;
  int tls_expired = 0;
  int tls_rogue = 0;
  std::string dir;

 private:
  bool TryStart(const std::string& root);
  Child child_;
};

class ScriptedServer {
 public:
  bool Start();
  void Stop() { child_.Stop(); }
  int port = 0;

 private:
  Child child_;
};

}  // namespace http_test
