// The download pump's rules: thread limit, milestones, speed, watchdog, retry pause, byte revocation.
#include "launcher/updater/pump_logic.h"

#include <gtest/gtest.h>

#include <thread>

namespace updater {
namespace {

TEST(PumpLogicTest, ThreadLimit) {
  EXPECT_EQ(DownloadThreadLimit(0), 16);
  EXPECT_EQ(DownloadThreadLimit(1), 8);
  EXPECT_EQ(DownloadThreadLimit(4), 8);
  EXPECT_EQ(DownloadThreadLimit(8), 16);
  EXPECT_EQ(DownloadThreadLimit(12), 24);
}

TEST(PumpLogicTest, MilestonesAscendAndJump) {
  int prev = -10;
  EXPECT_EQ(TakeMilestones(&prev, 0), (std::vector<int>{0}));
  EXPECT_EQ(TakeMilestones(&prev, 5), (std::vector<int>{}));
  EXPECT_EQ(prev, 5);
  EXPECT_EQ(TakeMilestones(&prev, 35), (std::vector<int>{10, 20, 30}));
  EXPECT_EQ(TakeMilestones(&prev, 35), (std::vector<int>{}));
  EXPECT_EQ(TakeMilestones(&prev, 100), (std::vector<int>{40, 50, 60, 70, 80, 90, 100}));
  int neg = -10;
  EXPECT_EQ(TakeMilestones(&neg, -3), (std::vector<int>{}));
  EXPECT_EQ(neg, -3);
  EXPECT_EQ(TakeMilestones(&neg, 0), (std::vector<int>{}));  // -3/10 + 1 = 1: 0 is passed by
  EXPECT_EQ(DownloadPercent(0, 0), 0);
  EXPECT_EQ(DownloadPercent(999, 1000), 99);
  EXPECT_EQ(DownloadPercent(1000, 1000), 100);
}

TEST(PumpLogicTest, SpeedSamplesEveryThirdSecondAndSmooths) {
  SpeedSampler s;
  EXPECT_FALSE(s.Step(0.3333333f, 600));  // not more than 1/3 yet
  EXPECT_TRUE(s.Step(0.2f, 600));
  EXPECT_NEAR(static_cast<double>(s.speed), 600 / 0.5333333 / 6, 2.0);
  EXPECT_EQ(s.deltaTime, 0.0f);
  EXPECT_EQ(s.prevSize, 600);
  // A counter that went down counts as no speed, and the speed decays by 5/6.
  const auto before = s.speed;
  EXPECT_TRUE(s.Step(0.5f, 100));
  EXPECT_EQ(s.speed, static_cast<std::int64_t>((5.0f * before) * 0.16666667f));
}

TEST(PumpLogicTest, WatchdogNeedsSpeedFirstAndFiresAfterTenSeconds) {
  StallWatchdog w;
  EXPECT_FALSE(w.Step(0, 100.0f));  // no byte yet: never
  EXPECT_FALSE(w.Step(5, 101.0f));
  EXPECT_FALSE(w.Step(0, 111.0f));  // exactly 10 s
  EXPECT_TRUE(w.Step(0, 111.5f));
  EXPECT_FALSE(w.Step(0, 121.0f));  // the clock was reset
  EXPECT_TRUE(w.Step(0, 121.6f));
}

TEST(PumpLogicTest, RetryPauseGrowsToACap) {
  EXPECT_EQ(RetryPause(1), 1.0f);
  EXPECT_EQ(RetryPause(2), 2.0f);
  EXPECT_EQ(RetryPause(3), 4.0f);
  EXPECT_EQ(RetryPause(6), 30.0f);
  EXPECT_EQ(RetryPause(1000), 30.0f);
}

TEST(PumpLogicTest, RetryPauseStartsOverWhenAnAttemptMovedBytes) {
  RetryBackoff b;
  EXPECT_EQ(b.Failed(false), 1.0f);
  EXPECT_EQ(b.Failed(false), 2.0f);
  EXPECT_EQ(b.Failed(false), 4.0f);
  EXPECT_EQ(b.Failed(true), 1.0f);  // progress forgives the earlier failures
  EXPECT_EQ(b.Failed(true), 1.0f);
  EXPECT_EQ(b.Failed(false), 2.0f);
}

// However adds from the network thread and the revoke on failure interleave, the shared counter
// ends where it started.
TEST(PumpLogicTest, TransferBytesRevokeIsExactUnderRaces) {
  std::atomic<std::int64_t> total{1000};
  for (int round = 0; round < 200; ++round) {
    TransferBytes t(&total);
    std::thread worker([&] {
      for (int i = 0; i < 100; ++i) t.Add(7);
    });
    t.Revoke();
    worker.join();
    t.Revoke();
    ASSERT_EQ(total.load(), 1000) << round;
  }
  TransferBytes ok(&total);
  ok.Add(5);
  ok.Add(6);
  EXPECT_EQ(ok.Counted(), 11);
  EXPECT_EQ(total.load(), 1011);
  EXPECT_EQ(ok.Revoke(), 11);
  EXPECT_EQ(total.load(), 1000);
}

}  // namespace
}  // namespace updater
