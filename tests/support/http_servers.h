// The servers of the HTTP client tests and of those above them that need real HTTP peers, started
// on 127.0.0.1 as child processes that die with the test:
//   TestCertificates  a test CA and leaves (good, wrong name, expired, unknown issuer), made once
//                     per build tree by make_certs.sh (processes running at once take turns);
//   NginxServer       Debian's nginx over a folder: static files, Range, keep-alive with
//                     "X-Conn: $connection", gzip (chunked) below /gz/, redirect chains, and one
//                     TLS port per test certificate;
//   ScriptedServer    scripted_server.py for the byte-exact and malformed cases.
// Not thread-safe: one owner thread. Start answers false (and prints why) when a server does not
// come up; the destructors stop them.
#pragma once

#include <string>

#include "tests/support/nginx.h"

namespace test_support {

struct TestCertificates {
  std::string dir;  // ca.pem, good.pem/key, wrong.pem/key, expired.pem/key, rogue.pem/key
  static const TestCertificates& Get();  // made on first use; throws when openssl fails
  // Makes dir/name.pem and dir/name.key: a leaf signed by the test CA with the subjectAltName
  // `san` ("IP:127.0.0.2,DNS:ws.test"). Answers false when openssl fails.
  static bool MakeLeaf(const std::string& dir, const std::string& name, const std::string& san);
};

class NginxServer {
 public:
  // root: the folder of static files.
  bool Start(const std::string& root);
  void Stop();
  ~NginxServer() { Stop(); }
  int port = 0;  // plain
  int tls_good = 0;  // the certificates of TestCertificates
  int tls_wrong = 0;
  int tls_expired = 0;
  int tls_rogue = 0;
  std::string dir;

 private:
  Nginx nginx_;
};

class ScriptedServer {
 public:
  bool Start();
  void Stop() { child_.Stop(); }
  int port = 0;

 private:
  Child child_;
};

}  // namespace test_support
