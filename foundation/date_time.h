// A calendar date and time without a zone attached, in 100 ns ticks since 0001-01-01 00:00:00
// (proleptic Gregorian), covering 0001-01-01 to 9999-12-31 as the game code's date values do.
//
// Failure: a construction or an addition that leaves that range raises ArgumentError and leaves
// the operand unchanged (values are immutable). Thread-safety: a plain value; Now() and
// UtcNow() read the system clock and may be called from any thread.
#pragma once

#include <compare>
#include <cstdint>
#include <string>

namespace Core {

class DateTime {
 public:
  static constexpr std::int64_t TicksPerMillisecond = 10'000;
  static constexpr std::int64_t TicksPerSecond = 10'000'000;
  static constexpr std::int64_t TicksPerMinute = 60 * TicksPerSecond;
  static constexpr std::int64_t TicksPerHour = 60 * TicksPerMinute;
  static constexpr std::int64_t TicksPerDay = 24 * TicksPerHour;
  static constexpr std::int64_t MaxTicks = 3'155'378'975'999'999'999;   // 9999-12-31 23:59:59.9999999
  static constexpr std::int64_t UnixEpochTicks = 621'355'968'000'000'000;  // 1970-01-01

  constexpr DateTime() = default;
  explicit DateTime(std::int64_t ticks);
  DateTime(int year, int month, int day, int hour = 0, int minute = 0, int second = 0,
           int millisecond = 0);

  std::int64_t Ticks() const { return ticks_; }
  int Year() const;
  int Month() const;
  int Day() const;
  int Hour() const { return static_cast<int>(ticks_ / TicksPerHour % 24); }
  int Minute() const { return static_cast<int>(ticks_ / TicksPerMinute % 60); }
  int Second() const { return static_cast<int>(ticks_ / TicksPerSecond % 60); }
  int Millisecond() const { return static_cast<int>(ticks_ / TicksPerMillisecond % 1000); }
  // Midnight of this day.
  DateTime Date() const { return DateTime(ticks_ - ticks_ % TicksPerDay); }

  DateTime AddTicks(std::int64_t ticks) const;
  DateTime AddMilliseconds(std::int64_t ms) const;
  DateTime AddSeconds(std::int64_t seconds) const;
  DateTime AddHours(std::int64_t hours) const;
  DateTime AddDays(std::int64_t days) const;

  // The device's local wall-clock time (the process's time zone, TZ) and the UTC time.
  static DateTime Now();
  static DateTime UtcNow();

  // "yyyy-MM-dd HH:mm:ss.fff".
  std::string ToString() const;

  friend auto operator<=>(const DateTime&, const DateTime&) = default;
  // The difference in ticks.
  friend std::int64_t operator-(const DateTime& a, const DateTime& b) { return a.ticks_ - b.ticks_; }

 private:
  void Civil(int* year, int* month, int* day) const;

  std::int64_t ticks_ = 0;
};

}  // namespace Core
