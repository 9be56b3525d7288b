// The main-thread queue: inline on the main thread, queued from workers, exceptions, the pool.
#include "foundation/thread_helper.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "foundation/errors.h"
#include "tests/support/log_capture.h"
#include "tests/support/wait.h"
#include "platform/net/net_service.h"

namespace Core {
namespace {

// Runs the main-thread queue with the test's own thread as the main thread, which Init sets up
// before each test. Work queued from that thread runs inside the call, so whatever must really
// wait in the queue is sent from a short-lived worker, and Update then runs it on the test thread.
// Exceptions from queued work go to OnException when it is set and to the log otherwise. The
// callbacks capture locals by reference, so each test pumps or waits until they have run.
class ThreadHelperTest : public ::testing::Test {
 protected:
  void SetUp() override { ThreadHelper::Init(); }
  void TearDown() override {
    ThreadHelper::Update();  // drain
    ThreadHelper::OnException.Clear();
    platform::NetService::Shutdown();
  }
};

TEST_F(ThreadHelperTest, MainThreadRunsInlineWorkersQueue) {
  EXPECT_TRUE(ThreadHelper::IsMainThread());
  int inlineRuns = 0;
  ThreadHelper::QueueOnMainThread(CallBack<>::Lambda([&] { ++inlineRuns; }));
  EXPECT_EQ(inlineRuns, 1);  // at once, inside the caller
  // Unguarded on the main thread: the exception reaches the caller.
  EXPECT_THROW(ThreadHelper::QueueOnMainThread(CallBack<>::Lambda([] { throw IOError("x"); })), IOError);

  std::vector<int> order;
  std::thread worker([&] {
    EXPECT_FALSE(ThreadHelper::IsMainThread());
    // The index is captured by value, since the loop variable is gone by the time Update runs the
    // callback.
    for (int i = 0; i < 3; ++i) ThreadHelper::QueueOnMainThread(CallBack<>::Lambda([&order, i] { order.push_back(i); }));
  });
  worker.join();
  EXPECT_TRUE(order.empty());
  ThreadHelper::Update();
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
}

TEST_F(ThreadHelperTest, QueuedDuringUpdateWaitsForNextUpdate) {
  std::atomic<int> late{0};
  std::thread worker;
  ThreadHelper::QueueOnMainThread(CallBack<>());  // inline, empty: nothing happens
  // Queued from a worker because the main thread would run it at once, outside any Update.
  std::thread([&] {
    ThreadHelper::QueueOnMainThread(CallBack<>::Lambda([&] {
      // Queued from a worker while this batch runs.
      worker = std::thread([&] { ThreadHelper::QueueOnMainThread(CallBack<>::Lambda([&] { ++late; })); });
      // Joining inside the callback guarantees that the second callback is queued before this
      // batch ends, so its absence below is no accident of timing.
      worker.join();
    }));
  }).join();
  ThreadHelper::Update();
  EXPECT_EQ(late.load(), 0);
  EXPECT_EQ(ThreadHelper::PendingCount(), 1u);
  ThreadHelper::Update();
  EXPECT_EQ(late.load(), 1);
}

TEST_F(ThreadHelperTest, ThrowingCallbackReportedOnceRestRuns) {
  test_support::LogCapture sink;
  int after = 0;
  // Joins each worker before returning, which fixes the order in which callbacks enter the queue.
  auto queueFromWorker = [](CallBack<> cb) { std::thread([&] { ThreadHelper::QueueOnMainThread(cb); }).join(); };
  queueFromWorker(CallBack<>::Lambda([] { throw IOError("Data out of bounds"); }));
  queueFromWorker(CallBack<>::Lambda([&] { ++after; }));
  ThreadHelper::Update();
  EXPECT_EQ(after, 1);
  EXPECT_EQ(sink.Lines(), (std::vector<std::string>{"X:Core::IOError: Data out of bounds"}));

  std::vector<std::string> reported;
  ThreadHelper::OnException = CallBack<const std::string&>::Lambda([&](const std::string& t) { reported.push_back(t); });
  queueFromWorker(CallBack<>::Lambda([] { throw InvalidOperation("no"); }));
  queueFromWorker(CallBack<>::Lambda([&] { ++after; }));
  ThreadHelper::Update();
  EXPECT_EQ(after, 2);
  EXPECT_EQ(reported, (std::vector<std::string>{"Core::InvalidOperation: no"}));
  EXPECT_EQ(sink.Lines().size(), 1u);  // not logged as well
}

TEST_F(ThreadHelperTest, UpdateOffTheMainThreadAsserts) {
  test_support::LogCapture sink;
  std::thread([] { ThreadHelper::Update(); }).join();
  EXPECT_EQ(sink.Lines(), (std::vector<std::string>{"E:Assert failed !"}));
}

// Many threads queue while the main thread pumps (run under the Tsan build too).
TEST_F(ThreadHelperTest, ConcurrentQueueingLosesNothing) {
  constexpr int kThreads = 8, kEach = 500;
  // A plain int is enough, as the callbacks run only on the main thread.
  int ran = 0;
  std::atomic<int> done{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kEach; ++i) ThreadHelper::QueueOnMainThread(CallBack<>::Lambda([&] { ++ran; }));
      done.fetch_add(1);
    });
  }
  while (done.load() < kThreads) ThreadHelper::Update();
  for (auto& t : threads) t.join();
  // Picks up callbacks queued after the loop's last Update began but before the last thread
  // reported done; the total must be 8 * 500 = 4000.
  ThreadHelper::Update();
  EXPECT_EQ(ran, kThreads * kEach);
}

TEST_F(ThreadHelperTest, ThreadPoolRunsWorkAndContainsExceptions) {
  test_support::LogCapture sink;
  std::atomic<int> got{0};
  ThreadHelper::QueueOnThreadPool(CallBack<std::any>::Lambda([&](std::any s) { got = std::any_cast<int>(s); }), 7);
  ThreadHelper::QueueOnThreadPool([] { throw IOError("pool"); });
  // Waits for both jobs because they run on other threads, and the first writes to a local of this
  // test.
  ASSERT_TRUE(test_support::WaitUntil([&] { return got.load() == 7 && sink.Count("X:") == 1; }));
  EXPECT_EQ(sink.Lines(), (std::vector<std::string>{"X:Core::IOError: pool"}));
}

}  // namespace
}  // namespace Core
