#pragma once
// System time: the wall clock in milliseconds since 1970-01-01 (UTC, and the
// local time counted as if it were UTC), the same as viz::time_stamp, the
// broken-down local time, and the current offset of local time from UTC.
// No locks; every function may run on any thread at any time.

#include <cstdint>

#include "viz/base/ostream.hpp"
#include "viz/ext/time.hpp"

struct tm;

namespace System {

struct DateTime {
  std::uint16_t Year;          // full year, e.g. 2016
  std::uint16_t Month;         // 1-12
  std::uint16_t DayOfWeek;     // 0 Sunday ... 6 Saturday
  std::uint16_t Day;           // 1-31
  std::uint16_t Hour;          // 0-23
  std::uint16_t Minute;        // 0-59
  std::uint16_t Second;        // 0-60
  std::uint16_t Milliseconds;  // 0-999

  // The local time of this second; Milliseconds is 0.
  static void getLocalDateTime(DateTime& dt);
};

// Milliseconds since 1970-01-01 00:00:00 UTC.
std::uint64_t getSystemMilliTimeUTC();
// The local wall-clock time counted as if it were UTC, in whole seconds
// (the millisecond part is 0).
std::uint64_t getSystemMilliTimeLocal();
// The two clocks above as time stamps; a clock after 9999-12-31 23:59:59
// raises viz::time_overflow_error.
viz::time_stamp getSystemTimeUTC();
viz::time_stamp getSystemTimeLocal();
// Milliseconds to add to UTC to get local time now, in whole minutes
// (3,600,000 for one hour east of Greenwich).
std::int32_t timeZoneDelta();

namespace impl {
// The time stamp of `millis` milliseconds since 1970.
viz::time_stamp millisToTimeStamp(std::uint64_t millis);
// Local minus UTC in milliseconds from the two break-downs of one instant;
// seconds are ignored, and a pair of weekdays more than a day apart gives 0.
std::int32_t zoneDeltaOf(const struct tm& local, const struct tm& utc);
// timeZoneDelta at `seconds` since 1970 instead of now.
std::int32_t timeZoneDeltaAt(std::int64_t seconds);
}  // namespace impl

}  // namespace System

namespace viz {
// "DD.MM.YYYY hh:mm:ss mmm Day", e.g. "05.01.2016 09:03:07 042 Tue"; the
// stream's fill, width, precision, flags and exception mask are restored.
basic_ostream<char>& operator<<(basic_ostream<char>& os, const System::DateTime& dt);
}  // namespace viz
