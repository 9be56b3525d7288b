// The server clock and calendar: long uptime, round-trip midpoints, zone and civil fields.
#include "foundation/time_kit.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>

#include "foundation/errors.h"
#include "platform/base/time.h"

namespace Core {
namespace {

class TimeKitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::Time::Reset();
    TimeKit::Timestamp = 0;
    TimeKit::SetTimeZone(8);
  }
  void TearDown() override {
    TimeKit::Timestamp = 0;
    TimeKit::SetTimeZone(8);
    platform::Time::Reset();
  }
};

TEST_F(TimeKitTest, ServerClockKeepsMillisecondsAfterLongUptime) {
  platform::Time::SetRealtime(12.345);
  EXPECT_EQ(TimeKit::GetNowUnixTime(), 12345);
  // 30 hours up: single precision would step by 8 ms here.
  platform::Time::SetRealtime(108000.001);
  EXPECT_EQ(TimeKit::GetNowUnixTime(), 108000001);
  platform::Time::SetRealtime(108000.002);
  EXPECT_EQ(TimeKit::GetNowUnixTime(), 108000002);
  EXPECT_EQ(TimeKit::GetNowSecondTime(), 108000);
}

TEST_F(TimeKitTest, ResetTimeTakesTheRoundTripMidpoint) {
  platform::Time::SetRealtime(1.0);  // r = 1000
  TimeKit::ResetTime(800, 5000);
  EXPECT_EQ(TimeKit::Timestamp.load(), 5000 - 900);
  EXPECT_EQ(TimeKit::GetNowUnixTime(), 5000 - 900 + 1000);
  // Division truncates toward zero: (c + r) = -3 gives -1.
  platform::Time::SetRealtime(0.0);
  TimeKit::ResetTime(-3, 10);
  EXPECT_EQ(TimeKit::Timestamp.load(), 11);
  // No overflow at the extremes.
  TimeKit::ResetTime(INT64_MAX, INT64_MAX);
  EXPECT_EQ(TimeKit::Timestamp.load(), INT64_MAX - INT64_MAX / 2);
}

TEST_F(TimeKitTest, ZoneCalendar) {
  EXPECT_EQ(TimeKit::GetZoneEraTime().ToString(), "1970-01-01 08:00:00.000");
  EXPECT_EQ(TimeKit::GetTodayZeroDateTime(57599), -28800);
  EXPECT_EQ(TimeKit::GetTomorrowZeroDateTime(57599), 57600);
  EXPECT_EQ(TimeKit::GetNowHourTime(5400), 3600);
  EXPECT_EQ(TimeKit::GetDateTimeMillis(1500).ToString(), "1970-01-01 08:00:01.500");
  TimeKit::SetTimeZone(0);
  EXPECT_EQ(TimeKit::GetTodayZeroDateTime(86399), 0);
  EXPECT_EQ(TimeKit::GetTodayZeroDateTime(86400), 86400);
  TimeKit::SetTimeZone(-5);
  EXPECT_EQ(TimeKit::GetZoneEraTime().ToString(), "1969-12-31 19:00:00.000");
  EXPECT_EQ(TimeKit::GetTodayZeroDateTime(0), -19 * 3600);
  // Out of the calendar's range: an error, the zone unchanged.
  EXPECT_THROW(TimeKit::SetTimeZone(2000000000), ArgumentError);
  EXPECT_EQ(TimeKit::GetZoneEraTime().Hour(), 19);
  EXPECT_THROW(TimeKit::GetTodayZeroDateTime(INT64_MAX), ArgumentError);
}

TEST_F(TimeKitTest, LocalClockAgainstTheZoneEpoch) {
  // With the process in UTC+8 and the zone epoch at UTC+8, the local clock equals Unix ms.
  const char* old = std::getenv("TZ");
  std::string saved = old ? old : "";
  setenv("TZ", "<+08>-8", 1);
  tzset();
  // Bounds from the same fine clock: std::time reads a coarse one that may lag it by a tick.
  // The answer is rounded to the nearest millisecond, hence the one either side.
  const auto unixMs = [] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch()).count();
  };
  const std::int64_t before = unixMs() - 1;
  const std::int64_t ms = TimeKit::CurrentTimeMillis();
  const std::int64_t after = unixMs() + 1;
  if (old) setenv("TZ", saved.c_str(), 1); else unsetenv("TZ");
  tzset();
  EXPECT_GE(ms, before);
  EXPECT_LE(ms, after);
}

TEST(DateTimeTest, CivilFieldsAndRange) {
  DateTime d(2024, 2, 29, 23, 59, 58, 999);
  EXPECT_EQ(d.ToString(), "2024-02-29 23:59:58.999");
  EXPECT_EQ(d.AddSeconds(2).ToString(), "2024-03-01 00:00:00.999");
  EXPECT_EQ(DateTime(1, 1, 1).Ticks(), 0);
  EXPECT_EQ(DateTime(1970, 1, 1).Ticks(), DateTime::UnixEpochTicks);
  EXPECT_THROW(DateTime(2023, 2, 29), ArgumentError);
  EXPECT_THROW(DateTime(1, 1, 1).AddTicks(-1), ArgumentError);
  EXPECT_THROW(DateTime(1, 1, 1).AddMilliseconds(INT64_MAX), ArgumentError);
}

}  // namespace
}  // namespace Core
