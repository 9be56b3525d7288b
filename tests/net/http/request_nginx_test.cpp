// Requests against a real nginx: static files, Range, keep-alive reuse, gzip-chunked answers,
// redirect chains, Connection: close, progress on the network thread and completion on the main.
#include <atomic>
#include <string>
#include <set>
#include <thread>

#include "tests/net/http/http_fixture.h"

namespace http_test {
namespace {

using Core::HTTPRequest;
using Core::HTTPRequestState;

TEST_F(HttpTest, DownloadsAFileAndReusesTheKeptConnection) {
  auto first = Get(Nginx("/big.txt"));
  EXPECT_EQ(first->state, HTTPRequestState::COMPLETED);
  EXPECT_EQ(first->status, 200);
  EXPECT_EQ(first->body, big_);
  EXPECT_EQ(first->calls, 1);
  EXPECT_TRUE(first->onMainThread);
  auto second = Get(Nginx("/hello.txt"));
  EXPECT_EQ(second->body, "hello");
  // nginx numbers its connections: the same number means the pooled connection was reused.
  EXPECT_FALSE(first->Header("X-Conn").empty());
  EXPECT_EQ(first->Header("X-Conn"), second->Header("X-Conn"));
  // The pool is keyed by scheme, host and port, so the path / finds the connection that both
  // downloads used.
  EXPECT_EQ(Core::HTTPConnections::ConnectionsOf(Core::Uri(Nginx("/"))).size(), 1u);
}

TEST_F(HttpTest, RangesAnswerThePartAsked) {
  auto tail = HTTPRequest::Create(Nginx("/big.txt"));
  // One argument asks for everything from byte 1000 on. Content-Range names the position of the
  // last byte, hence size() - 1.
  tail->SetRequestRangeHeader(1000);
  auto t = RunRequest(tail);
  EXPECT_EQ(t->status, 206);
  EXPECT_EQ(t->body, big_.substr(1000));
  EXPECT_EQ(t->Header("Content-Range"), "bytes 1000-" + std::to_string(big_.size() - 1) + "/" +
                                            std::to_string(big_.size()));

  auto head = HTTPRequest::Create(Nginx("/big.txt"));
  // Both ends are included: 0 to 99 is 100 bytes.
  head->SetRequestRangeHeader(0, 99);
  auto h = RunRequest(head);
  EXPECT_EQ(h->status, 206);
  EXPECT_EQ(h->body, big_.substr(0, 100));

  auto past = HTTPRequest::Create(Nginx("/big.txt"));
  past->SetRequestRangeHeader(static_cast<int>(big_.size()) + 10);
  auto p = RunRequest(past);
  // COMPLETED says that a whole answer arrived, whatever its status, so the 416 for a start past
  // the end is not an ERROR.
  EXPECT_EQ(p->state, HTTPRequestState::COMPLETED);
  EXPECT_EQ(p->status, 416);
}

TEST_F(HttpTest, GzipChunkedAnswerDecodesStoredAndStreamed) {
  auto stored = Get(Nginx("/gz/big.txt"));
  // Decoding changes the body and leaves the response headers as the server sent them.
  EXPECT_EQ(stored->Header("Content-Encoding"), "gzip");
  EXPECT_EQ(stored->Header("Transfer-Encoding"), "chunked");
  EXPECT_EQ(stored->body, big_);

  // With a progress callback the decompressed pieces arrive in order, on a network thread.
  auto req = HTTPRequest::Create(Nginx("/gz/big.txt"));
  auto streamed = std::make_shared<std::string>();
  // Starts true and can just turn false, so a single call on the main thread is remembered; atomic
  // because the callback writes it on another thread. With no call at all it would stay true,
  // which the comparison of streamed with big_ rules out.
  auto offMain = std::make_shared<std::atomic<bool>>(true);
  req->OnThreadFrameProgress = Core::CallBack<std::uint8_t*, int, int>::Lambda(
      [streamed, offMain](std::uint8_t* buf, int offset, int count) {
        if (Core::ThreadHelper::IsMainThread()) offMain->store(false);
        streamed->append(reinterpret_cast<const char*>(buf) + offset, static_cast<size_t>(count));
      });
  auto out = RunRequest(req);
  EXPECT_EQ(out->state, HTTPRequestState::COMPLETED);
  EXPECT_EQ(*streamed, big_);
  EXPECT_TRUE(offMain->load());
}

TEST_F(HttpTest, ProgressTakesAnUncompressedBodyWithoutStoringIt) {
  auto req = HTTPRequest::Create(Nginx("/big.txt"));
  auto streamed = std::make_shared<std::string>();
  req->OnThreadFrameProgress = Core::CallBack<std::uint8_t*, int, int>::Lambda(
      [streamed](std::uint8_t* buf, int offset, int count) {
        streamed->append(reinterpret_cast<const char*>(buf) + offset, static_cast<size_t>(count));
      });
  auto out = RunRequest(req);
  EXPECT_EQ(*streamed, big_);
  // The pieces went to the callback, so GetDownloadedBytes has no stored body to point to.
  EXPECT_TRUE(out->bodyNull);
}

TEST_F(HttpTest, FollowsThreeRedirectsAndStopsAtTheFourth) {
  auto req = HTTPRequest::Create(Nginx("/r1"));
  auto out = RunRequest(req);
  EXPECT_EQ(out->state, HTTPRequestState::COMPLETED);
  EXPECT_EQ(out->status, 200);
  EXPECT_EQ(out->body, "hello");
  EXPECT_EQ(out->uri, Nginx("/hello.txt"));

  // /r0 stands one step before /r1. The steps to /r1, /r2 and /r3 use up the three redirects, so
  // the request ends with the 302 of /r3, still COMPLETED but no success.
  auto four = HTTPRequest::Create(Nginx("/r0"));
  auto o4 = std::make_shared<Outcome>();
  Watch(four, o4);
  auto sawSuccess = std::make_shared<bool>(true);
  auto referer = std::make_shared<std::string>();
  // += keeps the handler that Watch bound. Both run in the same completion, so sawSuccess is set
  // when PumpUntil returns; it starts true so that false has to come from here.
  four->OnComplete += Core::CallBack<HTTPRequest&>::Lambda([sawSuccess, referer](HTTPRequest& r) {
    *sawSuccess = r.IsSuccess();
    if (const std::string* v = r.RequestHeaders().Find("Referer")) *referer = *v;
  });
  four->Send();
  ASSERT_TRUE(PumpUntil([&] { return o4->done; }));
  EXPECT_EQ(o4->state, HTTPRequestState::COMPLETED);
  EXPECT_EQ(o4->status, 302);
  EXPECT_FALSE(*sawSuccess);
  EXPECT_EQ(*referer, Nginx("/r2"));  // the page that sent the last redirect followed
}

TEST_F(HttpTest, ConnectionCloseDisposesTheConnection) {
  auto out = Get(Nginx("/close.txt"));
  EXPECT_EQ(out->body, "closing");
  EXPECT_EQ(out->Header("Connection"), "close");
  // The loop also passes on an empty list, so the check holds whether the pool still lists the
  // closed connection or has let it go.
  for (const auto& s : Core::HTTPConnections::ConnectionsOf(Core::Uri(Nginx("/")))) EXPECT_TRUE(s->Disposed());
  auto again = Get(Nginx("/hello.txt"));
  EXPECT_EQ(again->body, "hello");
  EXPECT_NE(again->Header("X-Conn"), out->Header("X-Conn"));
}

TEST_F(HttpTest, ParallelRequestsShareTheKeysConnections) {
  Core::HTTPConnections::SetMaxConnectionPreDomainForTest(2);
  std::vector<std::string> urls;
  for (int i = 0; i < 12; ++i) urls.push_back(Nginx(i % 2 ? "/big.txt" : "/hello.txt"));
  auto outs = GetAll(urls);
  std::set<std::string> conns;
  for (size_t i = 0; i < outs.size(); ++i) {
    // GetAll keeps the order of the URLs, so i tells which body belongs here, and answers mixed up
    // on a shared connection would show.
    EXPECT_EQ(outs[i]->body, i % 2 ? big_ : "hello");
    conns.insert(outs[i]->Header("X-Conn"));
  }
  // At most two and not exactly two: one connection may serve all twelve if it comes back soon
  // enough.
  EXPECT_LE(conns.size(), 2u);
  EXPECT_LE(Core::HTTPConnections::ConnectionsOf(Core::Uri(Nginx("/"))).size(), 2u);
}

}  // namespace
}  // namespace http_test
