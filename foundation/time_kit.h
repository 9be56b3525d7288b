// The server-synchronised clock in milliseconds and seconds, the device's local clock, and the
// calendar helpers of one configurable time zone (default UTC+8).
//
// Server time = Timestamp + the engine's real time since start-up in whole milliseconds. The real
// time is taken in double precision, so the clock keeps millisecond steps however long the
// process runs (a KCP connection runs its protocol on it).
//
// Failure: the calendar helpers raise ArgumentError when a time leaves the date range
// 0001-01-01 .. 9999-12-31 (SetTimeZone then leaves the zone unchanged).
// Thread-safety: every reader may be called from any thread; Timestamp and the zone are atomics.
// ResetTime and SetTimeZone are written by the main thread.
#pragma once

#include <atomic>
#include <cstdint>

#include "foundation/date_time.h"

namespace Core {

class TimeKit {
 public:
  TimeKit() = delete;

  // Milliseconds that turn real time since start-up into server time; 0 until ResetTime.
  static std::atomic<std::int64_t> Timestamp;

  // The zone epoch: the wall-clock time of the configured zone at Unix time 0.
  static DateTime UNIXTIME();

  static std::int64_t GetNowUnixTime();
  static std::int32_t GetNowSecondTime();
  // Takes the server's stamp as the midpoint of the round trip that left at clientTime:
  // Timestamp = serverTime - (clientTime + now) / 2 (integer division toward zero).
  static void ResetTime(std::int64_t clientTime, std::int64_t serverTime);

  static DateTime GetNowDateTime();
  // (local wall-clock time - UNIXTIME) in milliseconds, rounded half to even; not synchronised.
  static std::int64_t CurrentTimeMillis();
  static DateTime GetDateTimeMillis(std::int64_t milliseconds);
  // time: seconds since the zone epoch. The answers are seconds since the zone epoch of the
  // start of that day / that hour / the next day, in the configured zone.
  static std::int64_t GetTodayZeroDateTime(std::int64_t time);
  static std::int64_t GetNowHourTime(std::int64_t time);
  static std::int64_t GetTomorrowZeroDateTime(std::int64_t time);
  // UNIXTIME = 1970-01-01 00:00:00 + timeZone hours.
  static void SetTimeZone(int timeZone);
  static DateTime GetZoneEraTime() { return UNIXTIME(); }

 private:
  static std::int64_t RealtimeMillis();
  static std::atomic<std::int64_t> zoneTicks_;  // UNIXTIME in ticks
};

}  // namespace Core
