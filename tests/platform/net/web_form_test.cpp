// The web form: escaping, plain and TLS posts against the form server, failures, timeouts.
#include "platform/net/web_form.h"

#include <gtest/gtest.h>

#include "platform/engine/engine.h"
#include "platform/net/net_service.h"
#include "tests/support/form_server.h"
#include "tests/support/wait.h"

namespace platform {
namespace {

using test_support::FormServer;
using test_support::TempDir;
using test_support::WaitUntil;

// The defaults describe a callback that never ran. An empty error proves success only together
// with called being true, so tests that expect success or a certain code check more than the error
// text.
struct Outcome {
  bool called = false;
  std::string error;
  long code = 0;
};

// Posts and pumps until the completion ran (or the bound passed).
Outcome PostAndWait(const std::string& url, const std::string& text) {
  Outcome out;
  auto req = WebFormRequest::Post(url, text, [&](WebFormRequest& r) {
    out.called = true;
    out.error = r.error();
    out.code = r.responseCode();
  });
  EXPECT_FALSE(out.called);  // never inside Post
  // The callback is expected only while the engine is being pumped, so a plain sleep here would
  // not do. The bound of 20 seconds turns a lost completion into called == false instead of a test
  // that hangs.
  Engine::RunUntil([&] { return out.called; }, std::chrono::seconds(20));
  return out;
}

class WebFormTest : public ::testing::Test {
 protected:
  void SetUp() override { Engine::Reset(); }
  // The CA file and the timeout are static settings shared by all requests. Without this reset the
  // 300 ms timeout or the test certificate of one test would still apply in the next.
  void TearDown() override {
    WebFormRequest::SetCAFile("");
    WebFormRequest::SetTimeoutMs(30000);
    NetService::Shutdown();
  }
};

// The two escapers differ here only in the space: EscapeURL gives + and EscapeForm gives %20. Hex
// digits are lower case, and bytes above 0x7f are escaped one at a time. The row with a NUL passes
// its length of 4, since a plain literal would end at the NUL.
TEST(WebFormEscape, EngineEscapingTable) {
  struct Case {
    std::string in, url, form;
  } cases[] = {
      {"a/b c", "a%2fb+c", "a%2fb%20c"},
      {"@&;:<>=?\"'/\\!#%+$,{}|^[]`", "%40%26%3b%3a%3c%3e%3d%3f%22%27%2f%5c%21%23%25%2b%24%2c%7b%7d%7c%5e%5b%5d%60",
       "%40%26%3b%3a%3c%3e%3d%3f%22%27%2f%5c%21%23%25%2b%24%2c%7b%7d%7c%5e%5b%5d%60"},
      {"()*-._~Az09", "()*-._~Az09", "()*-._~Az09"},
      {"\xe4\xb8\xad", "%e4%b8%ad", "%e4%b8%ad"},
      {std::string("\x01\x7f\0x", 4), "%01%7f%00x", "%01%7f%00x"},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EscapeURL(c.in), c.url) << c.in;
    EXPECT_EQ(EscapeForm(c.in), c.form) << c.in;
  }
}

TEST_F(WebFormTest, PlainPostSendsTheFormEscapedTextWithItsHeaders) {
  FormServer server({});
  ASSERT_GT(server.port(), 0);
  Outcome out = PostAndWait(server.Url("http"), "&a=1 2&b=x+y");
  ASSERT_TRUE(out.called);
  EXPECT_EQ(out.error, "");
  EXPECT_EQ(out.code, 200);
  auto reqs = server.Requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0]["method"], "POST");
  EXPECT_EQ(reqs[0]["path"], "/clientlog");
  EXPECT_EQ(reqs[0]["headers"]["Content-Type"], "application/x-www-form-urlencoded");
  // Six of the twelve characters are escaped to three bytes each and six stay single: 6 x 3 + 6 =
  // 24. The length must be that of the escaped body, not of the text.
  EXPECT_EQ(reqs[0]["headers"]["Content-Length"], "24");
  EXPECT_EQ(reqs[0]["body"], "%26a%3d1%202%26b%3dx%2by");
  // The server's decoded text equals what was posted, so the + and the space both survive the
  // round trip.
  EXPECT_EQ(reqs[0]["report"], "&a=1 2&b=x+y");
  EXPECT_EQ(WebFormRequest::InFlight(), 0);
}

TEST_F(WebFormTest, FailuresGiveAnErrorText) {
  FormServer server({.statuses = "500"});
  Outcome status = PostAndWait(server.Url("http"), "x");
  // An HTTP error status still delivers the response code next to the error text.
  EXPECT_EQ(status.code, 500);
  EXPECT_NE(status.error.find("500"), std::string::npos) << status.error;

  Outcome bad = PostAndWait("ftp://127.0.0.1/x", "x");
  EXPECT_TRUE(bad.called);  // a bad URL still completes later, with an error
  EXPECT_EQ(bad.error, "Invalid URL");
  // A line break in the URL could add a header line of its own to the request, so it is refused
  // like a wrong scheme.
  EXPECT_EQ(PostAndWait("http://127.0.0.1:1/x\r\nHost: evil", "x").error, "Invalid URL");

  // Nobody listens on a port we just had and closed.
  auto gone = std::make_unique<FormServer>(FormServer::Options{});
  // Read the port before reset() destroys the server that knows it.
  const int freePort = gone->port();
  gone.reset();
  Outcome refused = PostAndWait("http://127.0.0.1:" + std::to_string(freePort) + "/", "x");
  EXPECT_NE(refused.error, "");
}

TEST_F(WebFormTest, TlsVerifiesChainAndHost) {
  TempDir dir;
  ASSERT_TRUE(test_support::MakeCertificate(dir.file("c.pem"), dir.file("k.pem"), "IP:127.0.0.1"));
  ASSERT_TRUE(test_support::MakeCertificate(dir.file("o.pem"), dir.file("ok.pem"), "DNS:other.invalid",
                                               "other.invalid"));
  {
    FormServer server({.cert = dir.file("c.pem"), .key = dir.file("k.pem")});
    // Unknown issuer: the system store does not know our test certificate.
    EXPECT_NE(PostAndWait(server.Url("https"), "x").error, "");
    // The failure comes before the form is sent: the server has seen no request at all.
    EXPECT_EQ(server.Requests().size(), 0u);
    WebFormRequest::SetCAFile(dir.file("c.pem"));
    Outcome ok = PostAndWait(server.Url("https"), "a b");
    EXPECT_EQ(ok.error, "");
    ASSERT_EQ(server.Requests().size(), 1u);
    EXPECT_EQ(server.Requests()[0]["body"], "a%20b");
  }
  {
    // A trusted certificate for another host name fails the request.
    FormServer server({.cert = dir.file("o.pem"), .key = dir.file("ok.pem")});
    // The server's own certificate is the CA here, so the chain is accepted and only the host name
    // is left to fail.
    WebFormRequest::SetCAFile(dir.file("o.pem"));
    EXPECT_NE(PostAndWait(server.Url("https"), "x").error, "");
    EXPECT_EQ(server.Requests().size(), 0u);
  }
}

TEST_F(WebFormTest, TimeoutAndReleaseEndAHeldRequest) {
  FormServer server({.hold = 1});
  // Far below the 20 second bound in PostAndWait, so the request's own timeout ends the wait.
  WebFormRequest::SetTimeoutMs(300);
  Outcome out = PostAndWait(server.Url("http"), "x");
  EXPECT_EQ(out.error, "Request timeout");
  server.Release();

  FormServer held({.hold = 1});
  // Back to a long timeout, so that Dispose and not the clock ends the second request.
  WebFormRequest::SetTimeoutMs(30000);
  bool called = false;
  auto req = WebFormRequest::Post(held.Url("http"), "x", [&](WebFormRequest&) { called = true; });
  // Dispose must meet a request that the server already holds, not one still on its way.
  ASSERT_TRUE(held.WaitForRequests(1));
  req->Dispose();
  EXPECT_EQ(WebFormRequest::InFlight(), 0);
  held.Release();
  WaitUntil([&] { return req->isDone(); });
  // A completion queued by the finished request would run in these frames, which gives the check
  // below its worth.
  Engine::StepFrames(3);
  EXPECT_FALSE(called);
}

}  // namespace
}  // namespace platform
