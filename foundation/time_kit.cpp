/*
 * Derives server time by adding a stored offset to the engine's time since start-up, and does
 * calendar arithmetic relative to a zone epoch held in ticks. ResetTime sets the offset and
 * SetTimeZone the epoch; the readers load these atomics and keep no other state.
 */
#include "foundation/time_kit.h"

#include "platform/base/time.h"

namespace Core {

std::atomic<std::int64_t> TimeKit::Timestamp{0};
std::atomic<std::int64_t> TimeKit::zoneTicks_{DateTime::UnixEpochTicks + 8 * DateTime::TicksPerHour};

DateTime TimeKit::UNIXTIME() { return DateTime(zoneTicks_.load()); }

std::int64_t TimeKit::RealtimeMillis() {
  return static_cast<std::int64_t>(platform::Time::realtimeSinceStartup() * 1000.0);
}

std::int64_t TimeKit::GetNowUnixTime() {
  // Wrapping add: the game may store any offset; the sum must not be undefined.
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(Timestamp.load()) +
                                   static_cast<std::uint64_t>(RealtimeMillis()));
}

std::int32_t TimeKit::GetNowSecondTime() { return static_cast<std::int32_t>(GetNowUnixTime() / 1000); }

void TimeKit::ResetTime(std::int64_t clientTime, std::int64_t serverTime) {
  // 128-bit arithmetic keeps extreme stamps from overflowing before the clamp. With clientTime
  // 1000, now 1200 and serverTime 50000, mid is 1100 and Timestamp 48900, so the server clock
  // reads 50100 now.
  const __int128 mid = (static_cast<__int128>(clientTime) + RealtimeMillis()) / 2;
  __int128 stamp = static_cast<__int128>(serverTime) - mid;
  if (stamp > INT64_MAX) stamp = INT64_MAX;
  if (stamp < INT64_MIN) stamp = INT64_MIN;
  Timestamp = static_cast<std::int64_t>(stamp);
}

DateTime TimeKit::GetNowDateTime() { return UNIXTIME().AddMilliseconds(GetNowUnixTime()); }

std::int64_t TimeKit::CurrentTimeMillis() {
  std::int64_t diff = DateTime::Now() - UNIXTIME();
  std::int64_t q = diff / DateTime::TicksPerMillisecond;
  std::int64_t r = diff % DateTime::TicksPerMillisecond;
  // Division truncates toward zero; this turns it into a floor so that the rounding below works
  // for negative differences. For -1.5 ms, q goes from -1 to -2 with half a millisecond left, and
  // the tie stays at the even -2.
  if (r < 0) {
    r += DateTime::TicksPerMillisecond;
    q -= 1;
  }
  const std::int64_t half = DateTime::TicksPerMillisecond / 2;
  if (r > half || (r == half && (q & 1) != 0)) q += 1;
  return q;
}

DateTime TimeKit::GetDateTimeMillis(std::int64_t milliseconds) {
  return UNIXTIME().AddMilliseconds(milliseconds);
}

std::int64_t TimeKit::GetTodayZeroDateTime(std::int64_t time) {
  // Read once, so a zone change on another thread cannot mix two epochs in one result. In UTC+8,
  // time 0 is 08:00, so that day's start is -28800.
  const DateTime era = UNIXTIME();
  return (era.AddSeconds(time).Date() - era) / DateTime::TicksPerSecond;
}

std::int64_t TimeKit::GetNowHourTime(std::int64_t time) {
  const DateTime era = UNIXTIME();
  const DateTime d = era.AddSeconds(time);
  return (DateTime(d.Ticks() - d.Ticks() % DateTime::TicksPerHour) - era) / DateTime::TicksPerSecond;
}

std::int64_t TimeKit::GetTomorrowZeroDateTime(std::int64_t time) {
  const DateTime era = UNIXTIME();
  return (era.AddSeconds(time).Date().AddDays(1) - era) / DateTime::TicksPerSecond;
}

void TimeKit::SetTimeZone(int timeZone) {
  // Built from the Unix epoch, not the current zone, so repeated calls do not add up.
  zoneTicks_ = DateTime(DateTime::UnixEpochTicks).AddHours(timeZone).Ticks();
}

}  // namespace Core
