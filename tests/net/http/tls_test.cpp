// HTTPS against nginx with certificates of a test CA: a good certificate passes with SNI and
// ALPN "http/1.1" and no client certificate; a wrong name, an expired certificate and an unknown
// issuer each fail the request, never pass it.
#include <string>

#include "tests/net/http/http_fixture.h"

namespace http_test {
namespace {

using Core::HTTPRequest;
using Core::HTTPRequestState;

TEST_F(HttpTest, TlsWithATrustedCertificateSucceeds) {
  auto out = Get(Tls(nginx_->tls_good, "/big.txt"));
  EXPECT_EQ(out->state, HTTPRequestState::COMPLETED);
  EXPECT_EQ(out->body, big_);
  EXPECT_EQ(out->Header("X-ALPN"), "http/1.1");
  EXPECT_EQ(out->Header("X-Client-Verify"), "NONE");
  EXPECT_EQ(out->Header("X-SNI"), "");  // an IP literal is never sent as a server name

  // Kept and reused like a plain connection.
  auto again = Get(Tls(nginx_->tls_good, "/gz/big.txt"));
  EXPECT_EQ(again->body, big_);
  EXPECT_EQ(again->Header("X-Conn"), out->Header("X-Conn"));
  auto conns = Core::HTTPConnections::ConnectionsOf(Core::Uri(Tls(nginx_->tls_good, "/")));
  ASSERT_EQ(conns.size(), 1u);
  EXPECT_TRUE(conns[0]->HasTlsProtocol());
  EXPECT_EQ(conns[0]->NegotiatedProtocol(), "http/1.1");
}

TEST_F(HttpTest, TlsSendsTheHostNameAsServerName) {
  auto out = Get(Tls(nginx_->tls_good, "/hello.txt", "localhost"));
  EXPECT_EQ(out->state, HTTPRequestState::COMPLETED);
  EXPECT_EQ(out->body, "hello");
  EXPECT_EQ(out->Header("X-SNI"), "localhost");
}

TEST_F(HttpTest, TlsRefusesBadCertificates) {
  struct Case {
    const char* name;
    int port;
    const char* host;
  } cases[] = {{"wrong host name", nginx_->tls_wrong, "localhost"},
               {"wrong address", nginx_->tls_wrong, "127.0.0.1"},
               {"expired", nginx_->tls_expired, "127.0.0.1"},
               {"unknown issuer", nginx_->tls_rogue, "127.0.0.1"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto out = Get(Tls(c.port, "/hello.txt", c.host));
    EXPECT_EQ(out->state, HTTPRequestState::ERROR);
    EXPECT_EQ(out->status, -1);
    EXPECT_TRUE(out->bodyNull);
  }
  EXPECT_TRUE(logs_.Has("hostname mismatch"));
  EXPECT_TRUE(logs_.Has("IP address mismatch"));
  EXPECT_TRUE(logs_.Has("certificate has expired"));
  EXPECT_TRUE(logs_.Has("unable to get local issuer certificate"));
}

TEST_F(HttpTest, TlsWithoutTheTestCaIsRefused) {
  Core::SSLTrustStore::ResetToSystem();
  auto out = Get(Tls(nginx_->tls_good, "/hello.txt"));
  EXPECT_EQ(out->state, HTTPRequestState::ERROR);
}

TEST_F(HttpTest, HttpsNeverRedirectsToPlainHttp) {
  // nginx answers /r1 on its TLS port with an https chain; a plain target is refused.
  auto ok = Get(Tls(nginx_->tls_good, "/r1"));
  EXPECT_EQ(ok->state, HTTPRequestState::COMPLETED);
  EXPECT_EQ(ok->body, "hello");

  auto down = Get(Tls(nginx_->tls_good, "/down"));
  EXPECT_EQ(down->state, HTTPRequestState::ERROR);
  EXPECT_EQ(down->status, 302);
  EXPECT_TRUE(logs_.Has("not followed"));
}

}  // namespace
}  // namespace http_test
