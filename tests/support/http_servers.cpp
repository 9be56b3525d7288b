// The HTTP suite's servers: certificates made once, nginx with plain and TLS ports, the scripted one.
#include "tests/support/http_servers.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <stdexcept>

#include "tests/support/ports.h"
#include "tests/support/temp_folder.h"

namespace test_support {

// Provides the certificates and servers for HTTP tests. TestCertificates::Get builds the shared
// certificate folder on first use, and both MakeLeaf and NginxServer::Start go through it, so the
// files exist before openssl or nginx needs them. NginxServer writes its locations into a
// temporary folder and serves them on one plain and four TLS ports. ScriptedServer instead learns
// its port from the first line its child prints.
const TestCertificates& TestCertificates::Get() {
  static TestCertificates certs;
  static std::once_flag once;
  std::call_once(once, [] {
    certs.dir = std::string(RT_BINARY_DIR) + "/tests_net_http_certs";
    const std::string lockPath = std::string(RT_BINARY_DIR) + "/tests_net_http_certs.lock";
    const int fd = ::open(lockPath.c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0644);
    // call_once orders only the threads of this process; the file lock makes other test processes
    // wait until the folder is complete.
    if (fd >= 0) ::flock(fd, LOCK_EX);
    bool ok = true;
    // Without the done file, whatever an earlier run left is removed before the script starts
    // again.
    if (::access((certs.dir + "/done").c_str(), F_OK) != 0) {
      const std::string cmd = "rm -rf '" + certs.dir + "' && bash '" + std::string(RT_SOURCE_DIR) +
                              "/tests/support/make_certs.sh' '" + certs.dir + "' >/dev/null";
      ok = std::system(cmd.c_str()) == 0;
    }
    if (fd >= 0) ::close(fd);
    // An exception leaves the once flag unset, so the next Get() tries again.
    if (!ok) throw std::runtime_error("making test certificates failed");
  });
  return certs;
}

bool TestCertificates::MakeLeaf(const std::string& dir, const std::string& name, const std::string& san) {
  const std::string ca = Get().dir;
  const std::string base = dir + "/" + name;
  WriteFile(base + ".ext", "basicConstraints=CA:FALSE\nkeyUsage=digitalSignature,keyEncipherment\n"
                           "extendedKeyUsage=serverAuth\nsubjectAltName=" + san + "\n");
  auto run = [](const std::string& cmd) { return std::system(cmd.c_str()) == 0; };
  // The first command makes the key and the signing request, the second signs it with the test CA.
  // The serial file lies beside the leaf, so signing does not write one into the shared CA folder.
  return run("openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout " + base + ".key -out " +
             base + ".csr -subj /CN=" + name + " >/dev/null 2>&1") &&
         run("openssl x509 -req -in " + base + ".csr -CA " + ca + "/ca.pem -CAkey " + ca +
             "/ca.key -CAcreateserial -CAserial " + base + ".srl -days 30 -extfile " + base + ".ext -out " + base +
             ".pem >/dev/null 2>&1");
}

bool NginxServer::Start(const std::string& root) {
  const auto& certs = TestCertificates::Get();
  dir = MakeTempDir("rt_http_nginx_");
  const std::string locations =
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
  auto tls = [&](int p, const std::string& name) {
    return "server { listen 127.0.0.1:" + std::to_string(p) + " ssl; server_name test.local;\n"
           "ssl_certificate " + certs.dir + "/" + name + ".pem;\n"
           "ssl_certificate_key " + certs.dir + "/" + name + ".key;\n"
           "add_header X-SNI $ssl_server_name always;\n"
           "add_header X-ALPN $ssl_alpn_protocol always;\n"
           "add_header X-Client-Verify $ssl_client_verify always;\n"
           "include " + dir + "/locations.conf; }\n";
  };
  // The order of the ports here must match the port(0) to port(4) reads below, or a test would
  // meet the wrong certificate.
  const bool up = nginx_.Start(dir, 5, [&](const std::vector<int>& p) {
    return "server { listen 127.0.0.1:" + std::to_string(p[0]) + ";\ninclude " + dir + "/locations.conf; }\n" +
           tls(p[1], "good") + tls(p[2], "wrong") + tls(p[3], "expired") + tls(p[4], "rogue");
  });
  port = nginx_.port(0);
  tls_good = nginx_.port(1);
  tls_wrong = nginx_.port(2);
  tls_expired = nginx_.port(3);
  tls_rogue = nginx_.port(4);
  return up;
}

// Nginx stops before its configuration folder is removed. The error code keeps a failed removal
// from throwing, as the destructor also runs this, and the cleared name makes a second call skip
// the removal.
void NginxServer::Stop() {
  nginx_.Stop();
  if (!dir.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  dir.clear();
}

bool ScriptedServer::Start() {
  if (!child_.Start({"/usr/bin/python3", std::string(RT_SOURCE_DIR) + "/tests/support/scripted_server.py"}, true,
                    true))
    return false;
  // The port keeps the number read even when nothing accepts there, so callers must go by the
  // result of Start.
  port = std::atoi(child_.FirstLine(10000).c_str());
  return port > 0 && WaitForPort(port, 10000);
}

}  // namespace test_support
