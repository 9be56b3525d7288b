/*
 * Converts between a tick count and calendar fields and does range-checked arithmetic on ticks.
 * The field constructor validates its input, counts days with DaysFromCivil and adds the time of
 * day; Civil goes the other way for the date parts. The helpers count days from 1970 while ticks
 * start at year 1, and kDaysTo1970 bridges the two. The Add methods all end in AddTicks, which
 * returns a new value.
 */
#include "foundation/date_time.h"

#include <time.h>

#include <cstdio>

#include "foundation/errors.h"

namespace Core {
namespace {

constexpr std::int64_t kDaysTo1970 = 719'162;  // 0001-01-01 .. 1970-01-01

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  // Years run from March here, which puts the leap day last: 2024-02-10 counts in year 2023.
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // Day of the March-based year: March 1 gives 0 and January 1 gives 306. For m > 2 the -3 wraps
  // in unsigned arithmetic and still yields m - 3.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // A 400-year era has 146097 days. For 1970-01-01, era 4 and doe 135080 make 719468, so the
  // result is 0.
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

void CivilFromDays(std::int64_t z, int* year, int* month, int* day) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  // Takes the leap days out before dividing; the last day of an era, 146096, becomes 145999 / 365
  // = 399 rather than 400.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t y = static_cast<std::int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  // mp 0 is March; 10 and 11 are January and February, which belong to the next civil year.
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  *year = static_cast<int>(y + (m <= 2));
  *month = static_cast<int>(m);
  *day = static_cast<int>(d);
}

bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int DaysInMonth(int y, int m) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && IsLeap(y) ? 29 : kDays[m - 1];
}

[[noreturn]] void OutOfRange() {
  throw ArgumentError("The added or subtracted value results in an un-representable DateTime.");
}

std::int64_t Scaled(std::int64_t value, std::int64_t scale) {
  std::int64_t out = 0;
  // Caught before the product can wrap into a plausible tick count; for days this happens beyond
  // about 10.6 million.
  if (__builtin_mul_overflow(value, scale, &out)) OutOfRange();
  return out;
}

}  // namespace

DateTime::DateTime(std::int64_t ticks) : ticks_(ticks) {
  if (ticks < 0 || ticks > MaxTicks) throw ArgumentError("Ticks must be between DateTime.MinValue.Ticks and DateTime.MaxValue.Ticks.");
}

DateTime::DateTime(int year, int month, int day, int hour, int minute, int second, int millisecond) {
  // The month is checked before DaysInMonth uses it as an array index.
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 ||
      day > DaysInMonth(year, month) || hour < 0 || hour > 23 || minute < 0 || minute > 59 ||
      second < 0 || second > 59 || millisecond < 0 || millisecond > 999)
    throw ArgumentError("Year, Month, and Day parameters describe an un-representable DateTime.");
  const std::int64_t days = DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) + kDaysTo1970;
  ticks_ = days * TicksPerDay + hour * TicksPerHour + minute * TicksPerMinute +
           second * TicksPerSecond + millisecond * TicksPerMillisecond;
}

void DateTime::Civil(int* year, int* month, int* day) const {
  CivilFromDays(ticks_ / TicksPerDay - kDaysTo1970, year, month, day);
}

int DateTime::Year() const {
  int y, m, d;
  Civil(&y, &m, &d);
  return y;
}
int DateTime::Month() const {
  int y, m, d;
  Civil(&y, &m, &d);
  return m;
}
int DateTime::Day() const {
  int y, m, d;
  Civil(&y, &m, &d);
  return d;
}

DateTime DateTime::AddTicks(std::int64_t ticks) const {
  std::int64_t out = 0;
  // The overflow test comes first, as out is meaningful for the range tests just when the sum did
  // not wrap.
  if (__builtin_add_overflow(ticks_, ticks, &out) || out < 0 || out > MaxTicks) OutOfRange();
  return DateTime(out);
}
DateTime DateTime::AddMilliseconds(std::int64_t ms) const { return AddTicks(Scaled(ms, TicksPerMillisecond)); }
DateTime DateTime::AddSeconds(std::int64_t s) const { return AddTicks(Scaled(s, TicksPerSecond)); }
DateTime DateTime::AddHours(std::int64_t h) const { return AddTicks(Scaled(h, TicksPerHour)); }
DateTime DateTime::AddDays(std::int64_t d) const { return AddTicks(Scaled(d, TicksPerDay)); }

DateTime DateTime::UtcNow() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return DateTime(UnixEpochTicks + ts.tv_sec * TicksPerSecond + ts.tv_nsec / 100);
}

DateTime DateTime::Now() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  tm local{};
  const time_t secs = ts.tv_sec;
  long offset = 0;
  // Seconds east of UTC, 3600 for UTC+1; if the conversion fails the offset stays 0 and the result
  // is UTC.
  if (localtime_r(&secs, &local) != nullptr) offset = local.tm_gmtoff;
  return DateTime(UnixEpochTicks + (ts.tv_sec + offset) * TicksPerSecond + ts.tv_nsec / 100);
}

std::string DateTime::ToString() const {
  int y, m, d;
  Civil(&y, &m, &d);
  char buf[32];
  std::snprintf(buf, sizeof(buf), "%04d-%02d-%02d %02d:%02d:%02d.%03d", y, m, d, Hour(), Minute(),
                Second(), Millisecond());
  return buf;
}

}  // namespace Core
