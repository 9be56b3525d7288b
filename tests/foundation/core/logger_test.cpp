// The logger: sinks for every value kind, assert texts, lazy formatting, sinks replaced under load.
#include "foundation/logger.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "tests/support/log_capture.h"
#include "tests/support/wait.h"

namespace Core {
namespace {

// Exercises the static logger by swapping its sinks for a capture that prefixes a line with a
// letter for its kind, then comparing the collected lines. The type here carries a pointer to a
// counter that its fmt formatter bumps, which makes it visible whether a message was formatted at
// all. The last test replaces a sink while four threads keep logging, so it checks the hand-over
// between threads rather than any text.
struct Loud {
  int* formatted;
};

}  // namespace
}  // namespace Core

template <>
struct fmt::formatter<Core::Loud> : fmt::formatter<std::string> {
  auto format(const Core::Loud& l, format_context& ctx) const {
    ++*l.formatted;
    return fmt::formatter<std::string>::format("loud", ctx);
  }
};

namespace Core {
namespace {

TEST(LoggerTest, SinksReceiveTextOfAnyValue) {
  test_support::LogCapture sink;
  Logger::Log("hello");
  Logger::LogWarning(1.5f);
  Logger::LogError(42);
  Logger::Log(true);
  Logger::LogException("boom");
  Logger::Log(IOError("Data out of bounds"));
  Logger::LogFormat("{0}+{1}={0}", 1, "x");
  // Arguments from a vector are addressed by position: {1}{0} over a, b gives "ba".
  Logger::LogErrorFormat("{1}{0}", std::vector<std::string>{"a", "b"});
  EXPECT_EQ(sink.Lines(), (std::vector<std::string>{
                              "I:hello", "W:1.5", "E:42", "I:True", "X:boom",
                              "I:Core::IOError: Data out of bounds", "I:1+x=1", "E:ba"}));
}

TEST(LoggerTest, AssertTexts) {
  test_support::LogCapture sink;
  Logger::Assert(true);
  Logger::Assert(false);
  Logger::Assert(false, "sInstance != null");
  EXPECT_EQ(sink.Lines(),
            (std::vector<std::string>{"E:Assert failed !", "E:Assert failed:sInstance != null"}));
}

TEST(LoggerTest, NoSinkMeansNoFormattingAndBadFormatRaises) {
  int formatted = 0;
  Logger::LogFormat("{0}", Loud{&formatted});
  Logger::LogFormat("{5}", 1);  // not even checked without a sink
  EXPECT_EQ(formatted, 0);
  test_support::LogCapture sink;
  Logger::LogFormat("{0}", Loud{&formatted});
  EXPECT_EQ(formatted, 1);
  // One argument means only index 0 exists, so {1} is out of range.
  EXPECT_THROW(Logger::LogFormat("{1}", 1), FormatError);
  EXPECT_THROW(Logger::LogWarningFormat("{0", std::vector<std::string>{"a"}), FormatError);
}

// Sinks are replaced on one thread while others log (run under the Tsan build too).
TEST(LoggerTest, SinksReplaceableWhileOtherThreadsLog) {
  // Atomic because the sink can run on four logging threads at once.
  std::atomic<int> received{0};
  std::atomic<bool> stop{false};
  std::vector<std::thread> loggers;
  for (int t = 0; t < 4; ++t) {
    loggers.emplace_back([&] {
      while (!stop.load()) Logger::Log("x");
    });
  }
  for (int i = 0; i < 2000; ++i) {
    Logger::OnLog = Logger::Sink::Lambda([&](const std::string&) { received.fetch_add(1); });
    Logger::OnLog.Clear();
  }
  // Sinks set in the loop may be cleared before any thread reaches them, so the count is awaited
  // only with this lasting one.
  Logger::OnLog = Logger::Sink::Lambda([&](const std::string&) { received.fetch_add(1); });
  const bool got = test_support::WaitUntil([&] { return received.load() >= 100; });
  stop = true;
  // Joined before the vector goes away: destroying a joinable std::thread ends the process.
  for (auto& t : loggers) t.join();
  Logger::OnLog.Clear();
  EXPECT_TRUE(got);
}

}  // namespace
}  // namespace Core
