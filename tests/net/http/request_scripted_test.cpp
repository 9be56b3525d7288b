// Requests against the scripted server: the exact bytes written, the malformed and hostile
// answers, encodings, redirects the client must refuse, connection reuse and the completion rules.
#include <sys/resource.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <vector>

#include "foundation/errors.h"
#include "tests/net/http/http_fixture.h"

namespace http_test {
namespace {

using Core::HTTPRequest;
using Core::HTTPRequestState;

std::vector<std::uint8_t> Body(size_t n) {
  std::vector<std::uint8_t> b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>('a' + i % 26);
  return b;
}

// The bytes of the requests the server received before this call.
std::string Captured(const std::string& echo_url) { return Get(echo_url)->body; }

TEST_F(HttpTest, WritesTheRequestBytesExactly) {
  Captured(Scripted("/echo"));  // start from an empty capture
  auto get = HTTPRequest::Create(Scripted("/zero?x=1"));
  get->SetRequestHeader("X-Custom", "one");
  RunRequest(get);
  std::string port = std::to_string(scripted_->port);
  EXPECT_EQ(Captured(Scripted("/echo")),
            "GET /zero?x=1 HTTP/1.1\r\n"
            "Host: 127.0.0.1:" + port + "\r\n"
            "User-Agent: Mozilla/5.0 AppleWebKit/535.19 (KHTML, like Gecko) Chrome/18.0.1025.133 Mobile "
            "Safari/535.19\r\n"
            "Connection: Keep-Alive, TE\r\n"
            "Accept: */*\r\n"
            "Accept-Encoding: gzip, deflate, identity\r\n"
            "Keep-Alive: timeout=5\r\n"
            "TE: identity\r\n"
            "Content-Type: application/x-www-form-urlencoded;charset=utf-8\r\n"
            "X-Custom: one\r\n"
            "\r\n");

  // Bodies below 4096 bytes go with a length, from 4096 chunked.
  for (size_t n : {size_t(1), size_t(4095), size_t(4096), size_t(20000)}) {
    SCOPED_TRACE(n);
    auto body = Body(n);
    auto post = HTTPRequest::Create(Scripted("/zero"), body, false);
    EXPECT_EQ(RunRequest(post)->state, HTTPRequestState::COMPLETED);
    std::string raw = Captured(Scripted("/echo"));
    size_t end = raw.find("\r\n\r\n");
    ASSERT_NE(end, std::string::npos);
    std::string head = raw.substr(0, end + 4);
    EXPECT_NE(head.find("Content-Type: application/octet-stream\r\n"), std::string::npos);
    std::string sent = raw.substr(end + 4);
    if (n < 4096) {
      EXPECT_NE(head.find("Content-Length: " + std::to_string(n) + "\r\n"), std::string::npos);
      EXPECT_EQ(sent, std::string(body.begin(), body.end()));
    } else {
      EXPECT_NE(head.find("Transfer-Encoding: Chunked\r\n"), std::string::npos);
      char first[16];
      snprintf(first, sizeof(first), "%X\r\n", static_cast<unsigned>(4096 - 64 - head.size()));
      EXPECT_EQ(sent.rfind(first, 0), 0u);
      EXPECT_TRUE(sent.ends_with("\r\n0\r\n\r\n"));
      if (n > 8000) {
        EXPECT_NE(sent.find("\r\nFC0\r\n"), std::string::npos);
      }
    }
  }
}

TEST_F(HttpTest, UrlsAndHeadersCannotSplitTheRequest) {
  auto req = HTTPRequest::Create(Scripted("/zero?a=1 2\r\nX-Injected: yes"));
  EXPECT_THROW(req->SetRequestHeader("X-Bad", "v\r\nX-Injected: yes"), Core::ArgumentError);
  EXPECT_THROW(req->SetRequestHeader("X Bad", "v"), Core::ArgumentError);
  EXPECT_THROW(req->SetRequestHeader("X-Nul", std::string("a\0b", 3)), Core::ArgumentError);
  req->SetRequestHeader("transfer-encoding", "chunked");  // ignored
  Captured(Scripted("/echo"));
  RunRequest(req);
  std::string raw = Captured(Scripted("/echo"));
  EXPECT_EQ(raw.rfind("GET /zero?a=1%202%0D%0AX-Injected:%20yes HTTP/1.1\r\n", 0), 0u) << raw;
  EXPECT_EQ(raw.find("\r\nX-Injected"), std::string::npos);
  EXPECT_EQ(raw.find("chunked"), std::string::npos);
  EXPECT_THROW(HTTPRequest::Create("http://127.0.0.1\r\nX: 1/"), Core::ArgumentError);
}

TEST_F(HttpTest, MalformedAnswersFailCleanly) {
  struct Case {
    const char* path;
    HTTPRequestState state;
    int status;
  } cases[] = {
      {"/nolength", HTTPRequestState::ERROR, 200},
      {"/cut", HTTPRequestState::ERROR, 200},
      {"/cut-large", HTTPRequestState::ERROR, 200},
      {"/hugelength", HTTPRequestState::ERROR, 200},
      {"/badlength/abc", HTTPRequestState::ERROR, 200},
      {"/badlength/-5", HTTPRequestState::ERROR, 200},
      {"/badlength/99999999999", HTTPRequestState::ERROR, 200},
      {"/hugehead", HTTPRequestState::ERROR, -1},
      {"/trailer", HTTPRequestState::ERROR, 200},
      {"/nonhex", HTTPRequestState::ERROR, 200},
      {"/hugechunk", HTTPRequestState::ERROR, 200},
      {"/endlesschunk", HTTPRequestState::ERROR, 200},
      {"/badstatus", HTTPRequestState::ERROR, -1},
      {"/zero", HTTPRequestState::COMPLETED, 200},
      {"/nocontent", HTTPRequestState::COMPLETED, 204},
      {"/longer", HTTPRequestState::COMPLETED, 200},
      {"/longer-large", HTTPRequestState::COMPLETED, 200},
      {"/missing", HTTPRequestState::COMPLETED, 404},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto out = Get(Scripted(c.path));
    EXPECT_EQ(out->state, c.state);
    EXPECT_EQ(out->status, c.status);
    EXPECT_EQ(out->calls, 1);
  }
  // A Content-Length of 2,000,000,000 with three bytes behind it reserves no more than the cap.
  auto huge = HTTPRequest::Create(Scripted("/hugelength"));
  auto reserved = std::make_shared<size_t>(0);
  huge->OnComplete = Core::CallBack<HTTPRequest&>::Lambda([reserved](HTTPRequest& r) {
    if (r.DownloadedData()) *reserved = r.DownloadedData()->capacity();
  });
  huge->Send();
  ASSERT_TRUE(PumpUntil([&] { return huge->Disposed(); }));
  EXPECT_GT(*reserved, 0u);
  EXPECT_LE(*reserved, static_cast<size_t>(HTTPRequest::kMaxPreallocation));

  EXPECT_EQ(Get(Scripted("/longer"))->body, "hello");
  EXPECT_EQ(Get(Scripted("/cut"))->body, "0123456789");  // what came stays readable
  // The same for a body far larger than the stream, whether kept or handed on in pieces; bytes
  // beyond it put the connection out of step, so it is not lent again.
  std::string large;
  for (int i = 0; i < 12500; ++i) {
    char line[16];
    std::snprintf(line, sizeof line, "%07d\n", i);
    large += line;
  }
  for (bool streamed : {false, true}) {
    SCOPED_TRACE(streamed ? "handed on" : "kept");
    for (const char* path : {"/cut-large", "/longer-large"}) {
      SCOPED_TRACE(path);
      const auto before = Get(Scripted("/keepalive"));
      auto req = HTTPRequest::Create(Scripted(path));
      auto pieces = std::make_shared<std::string>();
      if (streamed) {
        req->OnThreadFrameProgress = Core::CallBack<std::uint8_t*, int, int>::Lambda(
            [pieces](std::uint8_t* buf, int offset, int count) {
              pieces->append(reinterpret_cast<const char*>(buf) + offset, static_cast<size_t>(count));
            });
      }
      auto out = RunRequest(req);
      EXPECT_EQ(streamed ? *pieces : out->body, large);
      if (std::string(path) == "/longer-large") {
        EXPECT_NE(Get(Scripted("/keepalive"))->body, before->body);
      }
    }
  }
  EXPECT_TRUE(logs_.Has("HTTP header ERROR:HTTX/1.1 200 OK"));
}

// The peak resident size of this process so far, in bytes.
size_t PeakResident() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<size_t>(u.ru_maxrss) * 1024;
}

TEST_F(HttpTest, LyingLengthsTakeNoMemoryFromThePromise) {
  auto beyond = Get(Scripted("/badlength/100000000000"));
  EXPECT_EQ(beyond->state, HTTPRequestState::ERROR);
  EXPECT_TRUE(logs_.Has("HTTP bad Content-Length 100000000000"));

  // About 2 GB promised, a few compressed bytes sent, then the close: the bytes that came are
  // decoded, and decoding them sizes nothing from the promise.
  for (const char* path : {"/hugelength-gzip", "/hugechunk-gzip"}) {
    SCOPED_TRACE(path);
    const size_t before = PeakResident();
    auto out = Get(Scripted(path));
    EXPECT_EQ(out->state, HTTPRequestState::ERROR);
    EXPECT_EQ(out->body, "short and compressed");
    EXPECT_LT(PeakResident() - before, size_t{256} << 20);
  }
}

TEST_F(HttpTest, ABadStatusLineIsRetriedThenFails) {
  Captured(Scripted("/echo"));
  auto req = HTTPRequest::Create(Scripted("/badstatus"));
  int retries = req->ConnectRetryLimit;
  auto out = RunRequest(req);
  EXPECT_EQ(out->state, HTTPRequestState::ERROR);
  std::string raw = Captured(Scripted("/echo"));
  size_t sent = 0;
  for (size_t at = raw.find("GET /badstatus"); at != std::string::npos; at = raw.find("GET /badstatus", at + 1)) ++sent;
  EXPECT_EQ(sent, static_cast<size_t>(retries + 1));
}

TEST_F(HttpTest, OddButValidAnswersParse) {
  auto colons = Get(Scripted("/colons"));
  EXPECT_EQ(colons->Header("X-Note"), "a: b");
  EXPECT_EQ(colons->body, "hi");
  EXPECT_EQ(Get(Scripted("/splitcrlf"))->body, "hello world");

  std::string expected;
  for (int i = 0; i < 3000; ++i) expected += "line " + std::to_string(i) + "\n";
  for (const char* path : {"/deflate-raw", "/deflate-zlib", "/gzip-chunked"}) {
    SCOPED_TRACE(path);
    auto out = Get(Scripted(path));
    EXPECT_EQ(out->state, HTTPRequestState::COMPLETED);
    EXPECT_EQ(out->body, expected);
  }
}

// Every answer cut into single bytes, each its own segment, parses as the whole answer does: a
// receive that reads ahead must still see each cut (in the head, the length, the chunk lines).
TEST_F(HttpTest, AnswersCutIntoSingleBytesParseAsWhole) {
  const struct {
    const char* path;
    HTTPRequestState state;
    const char* body;
  } cases[] = {
      {"/colons", HTTPRequestState::COMPLETED, "hi"},
      {"/nocontent", HTTPRequestState::COMPLETED, ""},
      {"/zero", HTTPRequestState::COMPLETED, ""},
      {"/longer", HTTPRequestState::COMPLETED, "hello"},
      {"/cut", HTTPRequestState::ERROR, "0123456789"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto out = Get(Scripted(std::string("/dribble") + c.path));
    EXPECT_EQ(out->state, c.state);
    EXPECT_EQ(out->body, c.body);
  }
}

// The decoded body is bounded by the request's own limit while it arrives: the limit, not the
// peer, decides how much memory an expanding body takes, and the request fails past it.
TEST_F(HttpTest, DecodedBodiesStopAtTheRequestsLimit) {
  const std::int64_t decoded = 28890;  // "line N\n" for N < 3000
  for (const char* path : {"/deflate-raw", "/gzip-chunked"}) {
    SCOPED_TRACE(path);
    auto exact = HTTPRequest::Create(Scripted(path));
    exact->MaxBodyLength = decoded;
    EXPECT_EQ(RunRequest(exact)->state, HTTPRequestState::COMPLETED);
    auto under = HTTPRequest::Create(Scripted(path));
    under->MaxBodyLength = decoded - 1;
    auto out = RunRequest(under);
    EXPECT_EQ(out->state, HTTPRequestState::ERROR);
    EXPECT_TRUE(out->body.empty());
    EXPECT_TRUE(logs_.Has("HTTP body larger than " + std::to_string(decoded - 1) + " bytes"));
  }
}

TEST_F(HttpTest, UnsupportedOrCorruptEncodings) {
  auto raw = Get(Scripted("/br"));
  EXPECT_EQ(raw->state, HTTPRequestState::COMPLETED);
  EXPECT_EQ(raw->body, std::string("\x0b\x02\x80" "brotli?"));
  EXPECT_TRUE(logs_.Has("E:Content-Encoding: Not Support for Encoding br"));

  for (const char* path : {"/br", "/corrupt-gzip"}) {
    SCOPED_TRACE(path);
    auto req = HTTPRequest::Create(Scripted(path));
    auto pieces = std::make_shared<int>(0);
    req->OnThreadFrameProgress = Core::CallBack<std::uint8_t*, int, int>::Lambda(
        [pieces](std::uint8_t*, int, int) { ++*pieces; });
    EXPECT_EQ(RunRequest(req)->state, HTTPRequestState::ERROR);
  }
}

TEST_F(HttpTest, RedirectsThatAreNotFollowed) {
  auto post = HTTPRequest::Create(Scripted("/see-other"), Body(10), true);
  EXPECT_EQ(RunRequest(post)->state, HTTPRequestState::ERROR);
  auto get = Get(Scripted("/see-other"));
  EXPECT_EQ(get->state, HTTPRequestState::COMPLETED);
  EXPECT_EQ(get->status, 200);

  auto relative = Get(Scripted("/relative"));
  EXPECT_EQ(relative->status, 200);
  EXPECT_EQ(relative->body.rfind("conn ", 0), 0u);

  auto loop = Get(Scripted("/loop"));
  EXPECT_EQ(loop->state, HTTPRequestState::COMPLETED);
  EXPECT_EQ(loop->status, 302);
  EXPECT_EQ(loop->body, "loop");

  auto ftp = Get(Scripted("/to/ftp://127.0.0.1/file"));
  EXPECT_EQ(ftp->state, HTTPRequestState::ERROR);

  // No Referer to another origin.
  Captured(Scripted("/echo"));
  std::string other = "http://localhost:" + std::to_string(scripted_->port) + "/zero";
  Get(Scripted("/to/" + other));
  std::string sent = Captured(Scripted("/echo"));
  EXPECT_EQ(sent.find("Referer"), std::string::npos) << sent;
}

TEST_F(HttpTest, KeepAliveReuseAndServerCloses) {
  auto a = Get(Scripted("/keepalive"));
  auto b = Get(Scripted("/keepalive"));
  EXPECT_EQ(a->body, b->body);  // the same server connection

  auto noConn = Get(Scripted("/noconn"));  // no Connection header: the client closes
  auto c = Get(Scripted("/keepalive"));
  EXPECT_NE(c->body, noConn->body);

  // An idle connection the server has closed is still lent; the request retries on a fresh one.
  auto closing = Get(Scripted("/ka-close"));
  auto req = HTTPRequest::Create(Scripted("/keepalive"));
  auto beforeOnPool = std::make_shared<std::atomic<bool>>(false);
  req->OnThreadBeforeRequest = Core::CallBack<HTTPRequest&>::Lambda([beforeOnPool](HTTPRequest&) {
    beforeOnPool->store(platform::NetService::OnPoolThread());
  });
  auto d = RunRequest(req);
  EXPECT_EQ(d->state, HTTPRequestState::COMPLETED);
  EXPECT_NE(d->body, closing->body);
  EXPECT_TRUE(beforeOnPool->load());  // the idle connection came through the thread pool
}

TEST_F(HttpTest, CompletionRules) {
  // A second Send only warns.
  auto req = HTTPRequest::Create(Scripted("/zero"));
  auto out = std::make_shared<Outcome>();
  Watch(req, out);
  req->Send();
  req->Send();
  EXPECT_TRUE(logs_.Has("HTTPRequest is already CONNECTING for uri:" + Scripted("/zero")));
  ASSERT_TRUE(PumpUntil([&] { return out->done; }));
  EXPECT_EQ(out->calls, 1);
  EXPECT_TRUE(req->Disposed());

  // A failing before-request callback ends the request in ERROR; it is not resent without it.
  auto failing = HTTPRequest::Create(Scripted("/keepalive"));
  failing->OnThreadBeforeRequest = Core::CallBack<HTTPRequest&>::Lambda(
      [](HTTPRequest&) { throw std::runtime_error("cannot open the target"); });
  auto fo = RunRequest(failing);
  EXPECT_EQ(fo->state, HTTPRequestState::ERROR);
  EXPECT_EQ(fo->calls, 1);
  EXPECT_TRUE(logs_.Has("HTTPRequest before-request callback failed: cannot open the target"));

  // Abort of a stalled answer: ABORTED, and OnComplete still runs once.
  auto stall = HTTPRequest::Create(Scripted("/stall"));
  auto so = std::make_shared<Outcome>();
  Watch(stall, so);
  stall->Send();
  ASSERT_TRUE(PumpUntil([&] { return stall->State() == HTTPRequestState::PROCESSING; }));
  stall->Abort();
  ASSERT_TRUE(PumpUntil([&] { return so->done; }));
  EXPECT_EQ(so->state, HTTPRequestState::ABORTED);
  EXPECT_EQ(so->calls, 1);
  for (int i = 0; i < 5; ++i) PumpOnce();
  EXPECT_EQ(so->calls, 1);

  // An exception in OnComplete is logged and the request is still disposed.
  auto throwing = HTTPRequest::Create(Scripted("/zero"));
  auto ran = std::make_shared<bool>(false);
  throwing->OnComplete = Core::CallBack<HTTPRequest&>::Lambda([ran](HTTPRequest&) {
    *ran = true;
    throw std::runtime_error("boom in completion");
  });
  throwing->Send();
  ASSERT_TRUE(PumpUntil([&] { return *ran && throwing->Disposed(); }));
  EXPECT_TRUE(logs_.Has("boom in completion"));

  // Dispose before the answer delivers OnComplete with ABORTED.
  auto early = HTTPRequest::Create(Scripted("/stall"));
  auto eo = std::make_shared<Outcome>();
  Watch(early, eo);
  early->Send();
  early->Dispose();
  ASSERT_TRUE(PumpUntil([&] { return eo->done; }));
  EXPECT_EQ(eo->state, HTTPRequestState::ABORTED);
}

TEST_F(HttpTest, NoServerEndsEveryRequestInError) {
  // More requests than connections: the waiters must end too, not wait for ever.
  Core::HTTPConnections::SetMaxConnectionPreDomainForTest(2);
  std::string url = "http://127.0.0.1:" + std::to_string(FreePort()) + "/";
  for (auto& o : GetAll(std::vector<std::string>(5, url))) {
    EXPECT_EQ(o->state, HTTPRequestState::ERROR);
    EXPECT_EQ(o->status, -1);
  }
}

}  // namespace
}  // namespace http_test
