// Host resolution with the DNS handler: shared lookups, the cache, failures, handler order, waiters.
#include "net/dns/http_dns.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "net/dns/http_dns_cache.h"
#include "platform/net/net_service.h"
#include "tests/support/log_capture.h"

namespace Core {
namespace {

using namespace std::chrono_literals;

// With no texts this gives an empty list, not null. The tests rely on the difference: empty means
// nothing was found, null means that the lookup failed. They also compare the pointers, so a match
// means the very same list was handed on.
IPAddressArray Addresses(std::initializer_list<const char*> texts) {
  auto list = std::make_shared<std::vector<IPAddress>>();
  for (const char* t : texts) list->push_back(boost::asio::ip::make_address(t));
  return list;
}

// A system resolver whose lookups the test answers by hand.
struct FakeResolver {
  std::mutex mu;
  std::vector<std::pair<std::string, std::function<void(IPAddressArray)>>> lookups;  // guarded by mu

  HttpDNS::SystemResolver Fn() {
    // The lookup is only stored, so it stays pending until the test calls Answer. This lets a test
    // place other asks between question and answer.
    return [this](const std::string& host, std::function<void(IPAddressArray)> done) {
      std::lock_guard<std::mutex> l(mu);
      lookups.emplace_back(host, std::move(done));
    };
  }
  std::size_t Count() {
    std::lock_guard<std::mutex> l(mu);
    return lookups.size();
  }
  // Entries are not removed, so an index is the order of asking, counted over the whole test. A
  // test that reads Count() before it asks has the index of its next lookup.
  void Answer(std::size_t i, IPAddressArray a) {
    std::function<void(IPAddressArray)> done;
    {
      std::lock_guard<std::mutex> l(mu);
      // The callback is copied out and run after the lock is released. It runs waiters, and one
      // that asks for an uncached host would come back to the resolver and lock mu a second time
      // on this thread.
      done = lookups.at(i).second;
    }
    done(std::move(a));
  }
};

class FakeHandler : public HttpDNSHandler {
 public:
  explicit FakeHandler(IPAddressArray answer, bool throws = false) : answer_(std::move(answer)), throws_(throws) {}
  void ResolveIPAddress(const std::string& host, CallBack<IPAddressArray> callBack) override {
    // Recorded before the throw, so a call that fails still counts as asked.
    asked.push_back(host);
    if (throws_) throw std::runtime_error("handler broke");
    // Answers inside the call, so the whole chain from the resolver's answer to the waiters ends
    // before FakeResolver::Answer returns.
    callBack(answer_);
  }
  std::vector<std::string> asked;

 private:
  IPAddressArray answer_;
  bool throws_;
};

// What the waiters of one test got, in order.
struct Answers {
  std::mutex mu;
  std::vector<std::pair<std::string, IPAddressArray>> got;  // guarded by mu
  std::vector<std::thread::id> threads;                     // guarded by mu

  HttpDNS::OnDNSCallBack Waiter(const std::string& tag) {
    // The waiter keeps a bare pointer to this object, so no lookup may be left pending when the
    // Answers of a test goes out of scope.
    return [this, tag](const std::string&, const IPAddressArray& a) {
      std::lock_guard<std::mutex> l(mu);
      got.emplace_back(tag, a);
      threads.push_back(std::this_thread::get_id());
    };
  }
  std::size_t Count() {
    std::lock_guard<std::mutex> l(mu);
    return got.size();
  }
};

class HttpDNSTest : public ::testing::Test {
 protected:
  void SetUp() override {
    HttpDNSCache::Clear();
    // The cache reads its time from now_, in milliseconds, so tests step over the expiry without
    // sleeping.
    HttpDNSCache::SetClockForTesting([this] { return now_.load(); });
    HttpDNS::SetSystemResolverForTesting(resolver_.Fn());
  }
  void TearDown() override {
    // The resolver and the clock both point into this fixture, so they are replaced before its
    // members are destroyed.
    HttpDNS::SetSystemResolverForTesting(nullptr);
    HttpDNS::SetHandler(nullptr);
    HttpDNSCache::SetClockForTesting(nullptr);
    HttpDNSCache::Clear();
    platform::NetService::Shutdown();
  }

  std::atomic<std::int64_t> now_{1'000'000};
  FakeResolver resolver_;
};

TEST_F(HttpDNSTest, ConcurrentAsksShareOneLookupAndOneAnswer) {
  Answers answers;
  HttpDNS::GetHostAddresses("game.test", answers.Waiter("first"));
  HttpDNS::GetHostAddresses("game.test", answers.Waiter("second"));
  HttpDNS::GetHostAddresses("other.test", answers.Waiter("other"));
  // Three asks make two lookups, because the second ask for game.test joins the one already
  // running.
  ASSERT_EQ(resolver_.Count(), 2u);
  EXPECT_EQ(HttpDNS::PendingLookups(), 2u);

  IPAddressArray a = Addresses({"10.0.0.1", "10.0.0.2"});
  resolver_.Answer(0, a);
  ASSERT_EQ(answers.Count(), 2u);
  EXPECT_EQ(answers.got[0].first, "first");
  EXPECT_EQ(answers.got[1].first, "second");
  // Pointers are compared: both waiters get the same list, not equal copies.
  EXPECT_EQ(answers.got[0].second, a);
  EXPECT_EQ(answers.got[1].second, a);
  EXPECT_EQ(HttpDNS::PendingLookups(), 1u);
  // The last lookup is ended by hand, as it still points to the local answers.
  resolver_.Answer(1, nullptr);
  EXPECT_EQ(HttpDNS::PendingLookups(), 0u);
}

TEST_F(HttpDNSTest, AnswersAreCachedForOneSecondEmptyOnesIncluded) {
  for (IPAddressArray answer : {Addresses({"10.0.0.7"}), Addresses({})}) {
    // Both rounds use the same host, so the first round's entry must go or the second would start
    // with a hit.
    HttpDNSCache::Clear();
    const std::size_t before = resolver_.Count();
    Answers answers;
    HttpDNS::GetHostAddresses("cached.test", answers.Waiter("lookup"));
    resolver_.Answer(before, answer);

    // With the answer stored at time T, the ask at T + 1000 is a hit, and the one at T + 1001
    // below is a miss that starts a new lookup.
    now_ += 1000;  // still live at exactly 1000 ms
    HttpDNS::GetHostAddresses("cached.test", answers.Waiter("hit"));
    ASSERT_EQ(answers.Count(), 2u) << "a hit answers before GetHostAddresses returns";
    EXPECT_EQ(answers.got[1].second, answer);
    EXPECT_EQ(answers.threads[1], std::this_thread::get_id());
    EXPECT_EQ(resolver_.Count(), before + 1);

    now_ += 1;
    HttpDNS::GetHostAddresses("cached.test", answers.Waiter("expired"));
    EXPECT_EQ(resolver_.Count(), before + 2);
    // The expired entry is not handed out while the new lookup runs, so the third waiter has
    // nothing yet.
    EXPECT_EQ(answers.Count(), 2u);
    // Ends the third lookup, whose waiter would otherwise outlive answers.
    resolver_.Answer(before + 1, answer);
  }
}

TEST_F(HttpDNSTest, AFailedLookupIsNotCached) {
  Answers answers;
  HttpDNS::GetHostAddresses("down.test", answers.Waiter("a"));
  // Null stands for a failed lookup. Unlike an empty list it is not kept, so the next ask goes to
  // the resolver at once, with no change of the clock.
  resolver_.Answer(0, nullptr);
  ASSERT_EQ(answers.Count(), 1u);
  EXPECT_EQ(answers.got[0].second, nullptr);
  HttpDNS::GetHostAddresses("down.test", answers.Waiter("b"));
  EXPECT_EQ(resolver_.Count(), 2u);
  resolver_.Answer(1, nullptr);
}

TEST_F(HttpDNSTest, TheHandlerIsAskedOnlyWhenTheSystemFindsNothing) {
  struct Case {
    const char* name;
    IPAddressArray system;
    IPAddressArray handlerAnswer;
    bool handlerThrows;
    bool asked;
    IPAddressArray expected;  // null: the system's answer itself
  };
  IPAddressArray sys = Addresses({"10.1.1.1"});
  IPAddressArray empty = Addresses({});
  IPAddressArray doh = Addresses({"10.2.2.2", "10.2.2.3"});
  // The handler is asked for both an empty and a failed system answer. When it gives null or
  // throws, the system's empty list is passed on, so the waiter does not see null.
  Case cases[] = {
      {"system found", sys, doh, false, false, sys},
      {"system empty, handler answers", empty, doh, false, true, doh},
      {"system failed, handler answers", nullptr, doh, false, true, doh},
      {"handler answers null", empty, nullptr, false, true, empty},
      {"handler throws", empty, doh, true, true, empty},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new capture for each case, so a log line counts only for the case that caused it.
    test_support::LogCapture log;
    // The cases share one host name, and a cached answer from the case before would keep the
    // resolver from being asked.
    HttpDNSCache::Clear();
    auto handler = std::make_shared<FakeHandler>(c.handlerAnswer, c.handlerThrows);
    HttpDNS::SetHandler(handler);
    Answers answers;
    const std::size_t index = resolver_.Count();
    HttpDNS::GetHostAddresses("h.test", answers.Waiter("w"));
    resolver_.Answer(index, c.system);
    ASSERT_EQ(answers.Count(), 1u);
    EXPECT_EQ(answers.got[0].second, c.expected);
    EXPECT_EQ(handler->asked.size(), c.asked ? 1u : 0u);
    if (c.handlerThrows) {
      EXPECT_TRUE(log.Has('E', "handler broke"));
    }
    EXPECT_EQ(HttpDNS::PendingLookups(), 0u);
  }
}

TEST_F(HttpDNSTest, WithoutAHandlerTheSystemsEmptyAnswerStands) {
  Answers answers;
  HttpDNS::GetHostAddresses("none.test", answers.Waiter("w"));
  IPAddressArray empty = Addresses({});
  resolver_.Answer(0, empty);
  ASSERT_EQ(answers.Count(), 1u);
  EXPECT_EQ(answers.got[0].second, empty);
}

TEST_F(HttpDNSTest, AThrowingWaiterIsLoggedAndTheOthersStillRun) {
  test_support::LogCapture log;
  Answers answers;
  // The throwing waiter is registered first, so the second one runs only if the exception is
  // caught for each waiter and not around them all.
  HttpDNS::GetHostAddresses("t.test", [](const std::string&, const IPAddressArray&) {
    throw std::runtime_error("waiter broke");
  });
  HttpDNS::GetHostAddresses("t.test", answers.Waiter("after"));
  resolver_.Answer(0, Addresses({"10.0.0.1"}));
  EXPECT_EQ(answers.Count(), 1u);
  EXPECT_TRUE(log.Has('E', "waiter broke"));
}

TEST_F(HttpDNSTest, AWaiterMayAskAgainOnItsOwnThread) {
  Answers answers;
  HttpDNS::GetHostAddresses("r.test", [&](const std::string& host, const IPAddressArray&) {
    // For this to be a hit the answer must be in the cache before the waiters run. Otherwise the
    // inner ask would stay pending and the count below would be 0.
    HttpDNS::GetHostAddresses(host, answers.Waiter("again"));  // a cache hit, under the map's lock
  });
  resolver_.Answer(0, Addresses({"10.0.0.1"}));
  EXPECT_EQ(answers.Count(), 1u);
}

TEST_F(HttpDNSTest, TheSystemResolverAnswersForLocalhost) {
  // Null puts the real resolver back, and the clock is restored with it, so this test goes through
  // the platform's own lookup.
  HttpDNS::SetSystemResolverForTesting(nullptr);
  HttpDNSCache::SetClockForTesting(nullptr);
  Answers answers;
  HttpDNS::GetHostAddresses("localhost", answers.Waiter("real"));
  // The real answer comes from another thread, so the test polls, with a limit that turns a lost
  // callback into a failure and not a hang.
  const auto end = std::chrono::steady_clock::now() + 10s;
  while (answers.Count() == 0 && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(1ms);
  ASSERT_EQ(answers.Count(), 1u);
  ASSERT_TRUE(answers.got[0].second);
  ASSERT_FALSE(answers.got[0].second->empty());
  for (const auto& a : *answers.got[0].second) EXPECT_TRUE(a.is_loopback()) << a.to_string();
  // A real lookup must not answer on the asking thread, in contrast to a cache hit, which does.
  EXPECT_NE(answers.threads[0], std::this_thread::get_id());
}

}  // namespace
}  // namespace Core
