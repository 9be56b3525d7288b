// The keep-alive pool: the limit per key, keys, lending, waiters (newest first), a freed slot,
// the threads callbacks arrive on, and Clear.
#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "tests/net/http/http_fixture.h"

namespace http_test {
namespace {

using Core::CSocketPtr;
using Core::HTTPConnections;
using Core::Uri;

TEST(HttpPoolRules, LimitPerKeyAndKeys) {
  struct {
    int processors;
    int limit;
  } limits[] = {{0, 2}, {1, 2}, {2, 2}, {3, 3}, {4, 4}, {8, 4}, {64, 4}};
  for (const auto& c : limits) EXPECT_EQ(HTTPConnections::MaxConnectionsFor(c.processors), c.limit) << c.processors;

  EXPECT_EQ(HTTPConnections::PoolKey(Uri("http://Host/a")), "http://host:80");
  EXPECT_EQ(HTTPConnections::PoolKey(Uri("http://host:8080/a")), "http://host:8080");
  EXPECT_EQ(HTTPConnections::PoolKey(Uri("https://host/")), "https://host:443");
  EXPECT_EQ(HTTPConnections::PoolKey(Uri("https://[::1]:9/")), "https://::1:9");
}

// Records what one PreConnection callback received.
struct Lend {
  std::mutex mu;
  CSocketPtr socket;
  int calls = 0;
  bool completionThread = false;
  bool poolThread = false;
  Core::CallBack<CSocketPtr> Callback(const std::shared_ptr<Lend>& self) {
    return Core::CallBack<CSocketPtr>::Lambda([self](CSocketPtr s) {
      std::lock_guard<std::mutex> lock(self->mu);
      self->socket = s;
      self->calls += 1;
      self->completionThread = platform::NetService::OnCompletionThread();
      self->poolThread = platform::NetService::OnPoolThread();
    });
  }
  int Calls() {
    std::lock_guard<std::mutex> lock(mu);
    return calls;
  }
  CSocketPtr Socket() {
    std::lock_guard<std::mutex> lock(mu);
    return socket;
  }
};

TEST_F(HttpTest, PoolLendsQueuesAndServesTheNewestWaiterFirst) {
  HTTPConnections::SetMaxConnectionPreDomainForTest(2);
  Uri uri(Scripted("/"));
  auto a = std::make_shared<Lend>(), b = std::make_shared<Lend>();
  EXPECT_TRUE(HTTPConnections::PreConnection(uri, a->Callback(a)));
  EXPECT_TRUE(HTTPConnections::PreConnection(uri, b->Callback(b)));
  ASSERT_TRUE(PumpUntil([&] { return a->Calls() == 1 && b->Calls() == 1; }));
  ASSERT_TRUE(a->Socket() && b->Socket());
  EXPECT_NE(a->Socket(), b->Socket());
  EXPECT_TRUE(a->completionThread);  // the connect result comes from the completion thread
  EXPECT_TRUE(a->Socket()->IsConnected());

  // A third and a fourth request wait; ports of another key do not.
  auto c = std::make_shared<Lend>(), d = std::make_shared<Lend>();
  EXPECT_FALSE(HTTPConnections::PreConnection(uri, c->Callback(c)));
  EXPECT_FALSE(HTTPConnections::PreConnection(uri, d->Callback(d)));
  EXPECT_EQ(HTTPConnections::WaiterCount(uri), 2u);

  // The first connection given back goes to the later waiter, at once on this thread.
  HTTPConnections::PutConnection(uri, a->Socket());
  EXPECT_EQ(d->Calls(), 1);
  EXPECT_EQ(d->Socket(), a->Socket());
  EXPECT_EQ(c->Calls(), 0);

  // A request that disposed its connection frees the slot: the waiter connects anew.
  b->Socket()->Dispose();
  HTTPConnections::PutConnection(uri, nullptr);
  ASSERT_TRUE(PumpUntil([&] { return c->Calls() == 1; }));
  ASSERT_TRUE(c->Socket());
  EXPECT_NE(c->Socket(), a->Socket());
  EXPECT_NE(c->Socket(), b->Socket());
  EXPECT_EQ(HTTPConnections::WaiterCount(uri), 0u);

  // Given back with no waiter, a connection is idle; lent from the main thread it arrives on the
  // thread pool.
  HTTPConnections::PutConnection(uri, c->Socket());
  EXPECT_FALSE(c->Socket()->IsReceiving());
  auto e = std::make_shared<Lend>();
  EXPECT_TRUE(HTTPConnections::PreConnection(uri, e->Callback(e)));
  ASSERT_TRUE(PumpUntil([&] { return e->Calls() == 1; }));
  EXPECT_EQ(e->Socket(), c->Socket());
  EXPECT_TRUE(e->poolThread);
  EXPECT_TRUE(e->Socket()->IsReceiving());
}

TEST_F(HttpTest, PoolConnectFailureAnswersNull) {
  int closed = FreePort();  // nothing listens there
  Uri uri("http://127.0.0.1:" + std::to_string(closed) + "/");
  auto a = std::make_shared<Lend>();
  EXPECT_TRUE(HTTPConnections::PreConnection(uri, a->Callback(a)));
  ASSERT_TRUE(PumpUntil([&] { return a->Calls() == 1; }));
  EXPECT_EQ(a->Socket(), nullptr);
}

TEST_F(HttpTest, ClearDisposesAndStartsAfresh) {
  Uri uri(Scripted("/"));
  auto a = std::make_shared<Lend>();
  HTTPConnections::PreConnection(uri, a->Callback(a));
  ASSERT_TRUE(PumpUntil([&] { return a->Calls() == 1; }));
  ASSERT_TRUE(a->Socket());
  HTTPConnections::Clear();
  EXPECT_TRUE(a->Socket()->Disposed());
  EXPECT_EQ(HTTPConnections::KeyCount(), 0u);
  HTTPConnections::PutConnection(uri, a->Socket());  // no entry: it is simply disposed

  auto b = std::make_shared<Lend>();
  HTTPConnections::PreConnection(uri, b->Callback(b));
  ASSERT_TRUE(PumpUntil([&] { return b->Calls() == 1; }));
  ASSERT_TRUE(b->Socket());
  EXPECT_NE(b->Socket(), a->Socket());
  EXPECT_EQ(HTTPConnections::KeyCount(), 1u);
}

}  // namespace
}  // namespace http_test
