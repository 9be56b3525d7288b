// Time, random source, app facts, math and the network service threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/app/app.h"
#include "platform/base/log.h"
#include "platform/base/math.h"
#include "platform/net/net_service.h"
#include "platform/base/random.h"
#include "platform/base/time.h"

namespace platform {
namespace {

TEST(TimeTest, ScaledAndUnscaledFrameTime) {
  Time::Reset();
  Time::SetTimeScale(0.5f);
  Time::AdvanceFrame(0.1f);
  EXPECT_FLOAT_EQ(Time::deltaTime(), 0.05f);
  EXPECT_FLOAT_EQ(Time::unscaledDeltaTime(), 0.1f);
  EXPECT_FLOAT_EQ(Time::time(), 0.05f);
  EXPECT_FLOAT_EQ(Time::unscaledTime(), 0.1f);
  Time::SetTimeScale(-3);
  EXPECT_EQ(Time::timeScale(), 0.0f);
  Time::AdvanceFrame(-1.0f);  // a clock going backwards never rewinds time
  EXPECT_FLOAT_EQ(Time::time(), 0.05f);
  Time::SetRealtime(12.5);
  EXPECT_EQ(Time::realtimeSinceStartup(), 12.5);
  Time::AdvanceRealtime(0.5);
  EXPECT_EQ(Time::realtimeSinceStartup(), 13.0);
  Time::UseLiveRealtime();
  EXPECT_LT(Time::realtimeSinceStartup(), 12.0);  // the test process is young
  Time::Reset();
}

TEST(RandomTest, SeededRangesRespectTheirEnds) {
  Random::Seed(42);
  std::vector<int> first;
  for (int i = 0; i < 20; ++i) first.push_back(Random::Range(0, 1000));
  Random::Seed(42);
  for (int i = 0; i < 20; ++i) EXPECT_EQ(Random::Range(0, 1000), first[i]);

  bool sawMin = false;
  for (int i = 0; i < 2000; ++i) {
    const int v = Random::Range(3, 6);
    ASSERT_GE(v, 3);
    ASSERT_LT(v, 6);  // max excluded
    sawMin |= v == 3;
  }
  EXPECT_TRUE(sawMin);
  EXPECT_EQ(Random::Range(5, 5), 5);
  EXPECT_EQ(Random::Range(5, 2), 5);
  const int wide = Random::Range(std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
  EXPECT_LT(wide, std::numeric_limits<int>::max());
  for (int i = 0; i < 2000; ++i) {
    const float f = Random::Range(1.0f, 2.0f);
    ASSERT_GE(f, 1.0f);
    ASSERT_LE(f, 2.0f);  // max included
    const float v = Random::value();
    ASSERT_GE(v, 0.0f);
    ASSERT_LE(v, 1.0f);
  }
  EXPECT_EQ(Random::Range(2.0f, 2.0f), 2.0f);
}

// Each draw takes exactly one step of the one sequence, whichever thread draws: threads drawing
// at once get, between them, the same numbers one thread would (none lost, none twice).
TEST(RandomTest, ThreadsDrawingAtOnceShareOneSequence) {
  constexpr int kThreads = 4;
  constexpr int kEach = 20000;
  Random::Seed(7);
  std::vector<std::uint32_t> alone(kThreads * kEach);
  for (auto& v : alone) v = Random::NextUInt();

  Random::Seed(7);
  std::vector<std::vector<std::uint32_t>> drawn(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&drawn, t] {
      drawn[t].reserve(kEach);
      for (int i = 0; i < kEach; ++i) drawn[t].push_back(Random::NextUInt());
    });
  for (auto& th : threads) th.join();
  std::vector<std::uint32_t> together;
  for (const auto& d : drawn) together.insert(together.end(), d.begin(), d.end());
  std::sort(alone.begin(), alone.end());
  std::sort(together.begin(), together.end());
  EXPECT_EQ(together, alone);
}

TEST(AppTest, FactsAreSettableAndResettable) {
  App::Reset();
  EXPECT_EQ(App::platform(), RuntimePlatform::LinuxPlayer);
  EXPECT_EQ(App::systemLanguage(), 10);
  App::SetPlatform(RuntimePlatform::Android);
  App::SetPersistentDataPath("/tmp/x/");
  App::OpenURL("https://example.invalid/a");
  App::Quit(3);
  EXPECT_TRUE(App::isMobilePlatform());
  EXPECT_EQ(App::persistentDataPath(), "/tmp/x");
  EXPECT_EQ(App::openedURLs(), std::vector<std::string>{"https://example.invalid/a"});
  EXPECT_TRUE(App::quitRequested());
  EXPECT_EQ(App::quitExitCode(), 3);
  App::Reset();
  EXPECT_FALSE(App::quitRequested());
  EXPECT_TRUE(App::openedURLs().empty());
  EXPECT_GT(App::processorCount(), 0);
}

TEST(MathTest, LeftHandedRotationsAndEulerRoundTrip) {
  const Vector3 f = Quaternion::Euler(0, 90, 0) * Vector3::forward();
  EXPECT_NEAR(f.x, 1, 1e-6);
  EXPECT_NEAR(f.z, 0, 1e-6);
  const Vector3 u = Quaternion::Euler(90, 0, 0) * Vector3::forward();  // pitch down
  EXPECT_NEAR(u.y, -1, 1e-6);
  const Vector3 cases[] = {{10, 20, 30}, {350, 5, 0}, {0, 270, 45}, {80, 120, 200}};
  for (const Vector3& e : cases) {
    const Quaternion q = Quaternion::Euler(e);
    const Quaternion back = Quaternion::Euler(q.eulerAngles());
    EXPECT_LT(Quaternion::Angle(q, back), 0.01f) << e.x << "," << e.y << "," << e.z;
  }
  const Quaternion look = Quaternion::LookRotation({1, 0, 1});
  const Vector3 lf = look * Vector3::forward();
  EXPECT_NEAR(lf.x, std::sqrt(0.5f), 1e-5);
  EXPECT_NEAR(lf.z, std::sqrt(0.5f), 1e-5);
}

TEST(NetServiceTest, StartsLazilyShutsDownAndRestarts) {
  NetService::Shutdown();
  NetService::Shutdown();  // twice, with nothing started
  EXPECT_FALSE(NetService::IsRunning());

  for (int round = 0; round < 2; ++round) {
    std::mutex mu;
    std::condition_variable cv;
    bool onPool = false, onIo = false;
    int done = 0;
    NetService::Post([&] {
      std::lock_guard<std::mutex> l(mu);
      onPool = NetService::OnPoolThread() && !NetService::OnCompletionThread();
      ++done;
      cv.notify_all();
    });
    boost::asio::post(NetService::IoContext(), [&] {
      std::lock_guard<std::mutex> l(mu);
      onIo = NetService::OnCompletionThread();
      ++done;
      cv.notify_all();
    });
    std::unique_lock<std::mutex> l(mu);
    ASSERT_TRUE(cv.wait_for(l, std::chrono::seconds(10), [&] { return done == 2; }));
    EXPECT_TRUE(onPool);
    EXPECT_TRUE(onIo);
    EXPECT_FALSE(NetService::OnPoolThread());
    l.unlock();
    EXPECT_TRUE(NetService::IsRunning());
    NetService::Shutdown();
    EXPECT_FALSE(NetService::IsRunning());
  }
}

TEST(NetServiceTest, ThrowingTaskIsLoggedAndPoolGoesOn) {
  LogCapture cap;
  std::atomic<bool> after{false};
  NetService::Post([] { throw std::runtime_error("task broke"); });
  NetService::Post([&] { after = true; });
  NetService::Pool().join();  // waits for both tasks; Shutdown restarts the pool
  NetService::Shutdown();
  EXPECT_TRUE(after);
  EXPECT_TRUE(cap.Contains(LogType::Exception, "task broke"));
}

// Connections made one after another must not share one thread's queue, and what is made from one
// context must complete on one thread (its handlers never overlap).
TEST(NetServiceTest, ContextsAreAnsweredInTurnEachOnOneThread) {
  auto a = NetService::IoContextPtr();
  auto b = NetService::IoContextPtr();
  ASSERT_NE(a.get(), b.get());
  std::mutex mu;
  std::condition_variable cv;
  std::vector<std::thread::id> onA, onB;
  auto record = [&](std::vector<std::thread::id>& into) {
    return [&] {
      std::lock_guard<std::mutex> l(mu);
      into.push_back(std::this_thread::get_id());
      cv.notify_all();
    };
  };
  for (int i = 0; i < 20; ++i) {
    boost::asio::post(*a, record(onA));
    boost::asio::post(*b, record(onB));
  }
  std::unique_lock<std::mutex> l(mu);
  ASSERT_TRUE(cv.wait_for(l, std::chrono::seconds(10), [&] { return onA.size() == 20 && onB.size() == 20; }));
  for (const auto& id : onA) EXPECT_EQ(id, onA.front());
  for (const auto& id : onB) EXPECT_EQ(id, onB.front());
  EXPECT_NE(onA.front(), onB.front());
  l.unlock();
  NetService::Shutdown();
}

// A completion thread told to poll instead of sleeping must still run everything it is given (posts
// from other threads, timers, what follows a throwing handler), in order, and must stop at Shutdown
// even while a chain of handlers keeps it polling.
TEST(NetServiceTest, PollingThreadRunsEverythingAndStopsAtShutdown) {
  LogCapture cap;
  NetService::PollBriefly(NetService::kMaxPollBriefly);  // not a completion thread: nothing happens
  auto io = NetService::IoContextPtr();
  std::mutex mu;
  std::condition_variable cv;
  std::vector<int> order;  // guarded by mu
  bool fired = false;      // guarded by mu
  auto poll = [] { NetService::PollBriefly(NetService::kMaxPollBriefly); };
  boost::asio::post(*io, [poll] {
    poll();
    throw std::runtime_error("handler broke while polling");
  });
  auto timer = std::make_shared<boost::asio::steady_timer>(*io);
  boost::asio::post(*io, [&, poll, timer] {
    poll();
    timer->expires_after(std::chrono::milliseconds(2));
    timer->async_wait([&, poll](const boost::system::error_code& ec) {
      poll();
      std::lock_guard<std::mutex> l(mu);
      fired = !ec;
      cv.notify_all();
    });
  });
  for (int i = 0; i < 200; ++i) {
    boost::asio::post(*io, [&, poll, i] {
      poll();
      std::lock_guard<std::mutex> l(mu);
      order.push_back(i);
      cv.notify_all();
    });
    if (i % 50 == 0) std::this_thread::sleep_for(std::chrono::microseconds(300));  // some while it polls idle
  }
  {
    std::unique_lock<std::mutex> l(mu);
    ASSERT_TRUE(cv.wait_for(l, std::chrono::seconds(10), [&] { return order.size() == 200 && fired; }));
    for (int i = 0; i < 200; ++i) EXPECT_EQ(order[static_cast<std::size_t>(i)], i);
  }
  EXPECT_TRUE(cap.Contains(LogType::Exception, "handler broke while polling"));

  struct Chain {
    boost::asio::io_context* io;
    std::atomic<int>* runs;
    void operator()() const {
      NetService::PollBriefly(NetService::kMaxPollBriefly);
      runs->fetch_add(1);
      boost::asio::post(*io, *this);
    }
  };
  std::atomic<int> runs{0};
  boost::asio::post(*io, Chain{io.get(), &runs});
  while (runs.load() < 100) std::this_thread::yield();
  NetService::Shutdown();  // must not hang while the chain keeps the thread polling
  EXPECT_FALSE(NetService::IsRunning());
}

TEST(NetServiceTest, ShutdownDropsPendingTimersAndHeldContextStaysValid) {
  auto io = NetService::IoContextPtr();
  auto timer = std::make_shared<boost::asio::steady_timer>(*io, std::chrono::hours(1));
  timer->async_wait([timer](const boost::system::error_code&) {});
  NetService::Shutdown();  // must not hang on the pending timer
  EXPECT_FALSE(NetService::IsRunning());
  EXPECT_NE(io.get(), NetService::IoContextPtr().get());  // a new context after restart
  NetService::Shutdown();
}

}  // namespace
}  // namespace platform
