// The engine log: switch and filter, listeners, re-entrant and throwing listeners, many threads.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/base/log.h"

namespace platform {
namespace {

// Drives the static EngineLog and reads the result in two ways: through a LogCapture, which
// collects entries for later queries, and through subscribed callbacks, which get message, stack
// and type as they are logged. The switch, filter and subscriptions are process-wide state, so the
// log is reset before and after a test to stop one test's filter from hiding another's messages.
class EngineLogTest : public ::testing::Test {
 protected:
  void SetUp() override { EngineLog::Reset(); }
  void TearDown() override { EngineLog::Reset(); }
};

TEST_F(EngineLogTest, SwitchAndFilterDropLowerSeverities) {
  LogCapture cap;
  EngineLog::SetFilterLogType(LogType::Warning);
  EngineLog::Info("info");
  EngineLog::Warning("warn");
  EngineLog::Error("err");
  EngineLog::Log(LogType::Assert, "assert");
  EngineLog::Exception("exc");
  // The Info call falls below the Warning filter; the other four calls (Warning, Error, Assert,
  // Exception) pass it, which gives the count of 4 on the next line.
  EXPECT_EQ(cap.Messages(LogType::Log).size(), 0u);
  EXPECT_EQ(cap.Entries().size(), 4u);
  EngineLog::SetFilterLogType(LogType::Error);
  EngineLog::Warning("warn2");
  EngineLog::Exception("exc2");
  EXPECT_FALSE(cap.Contains("warn2"));
  EXPECT_TRUE(cap.Contains(LogType::Exception, "exc2"));
  EngineLog::SetLogEnabled(false);
  EngineLog::Error("off");
  EXPECT_FALSE(cap.Contains("off"));
}

TEST_F(EngineLogTest, ListenersGetMessageStackAndTypeUntilUnsubscribed) {
  std::vector<std::tuple<std::string, std::string, LogType>> got;
  auto t = EngineLog::Subscribe([&](const std::string& m, const std::string& s, LogType ty) {
    got.emplace_back(m, s, ty);
  });
  EngineLog::Exception("bad", "at x()");
  EngineLog::Unsubscribe(t);
  EngineLog::Unsubscribe(t);  // twice is harmless
  EngineLog::Info("later");
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0], std::make_tuple(std::string("bad"), std::string("at x()"), LogType::Exception));
  EXPECT_STREQ(LogTypeName(LogType::Assert), "Assert");
}

TEST_F(EngineLogTest, ListenerThatLogsOrThrowsDoesNotRecurseOrFail) {
  LogCapture cap;
  int calls = 0;
  EngineLog::Subscribe([&](const std::string&, const std::string&, LogType) {
    ++calls;
    EngineLog::Info("from listener");
    throw std::runtime_error("listener broke");
  });
  // The nested Info must reach the capture without calling the listener again, or this call would
  // recurse without end. The listener's exception must also stay inside the log, since code that
  // merely logs does not expect a throw.
  EXPECT_NO_THROW(EngineLog::Info("first"));
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(cap.Contains("from listener"));
}

TEST_F(EngineLogTest, ManyThreadsLogIntoOneCapture) {
  LogCapture cap;
  std::atomic<int> heard{0};
  EngineLog::Subscribe([&](const std::string&, const std::string&, LogType) { ++heard; });
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([] {
      for (int i = 0; i < 200; ++i) EngineLog::Warning("w");
    });
  for (auto& th : threads) th.join();
  // The joins come first, so both totals are final here: 4 threads times 200 messages is 800, with
  // none lost to a race.
  EXPECT_EQ(cap.Count(LogType::Warning, "w"), 800u);
  EXPECT_EQ(heard.load(), 800);
}

}  // namespace
}  // namespace platform
