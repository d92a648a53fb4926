/*
 * Reads the system clock as UTC or local time, in milliseconds or as a viz::time_stamp, and works
 * out how far the process zone lies from UTC. Local time is built from calendar fields and counted
 * as if they were UTC, so it differs from the UTC count by the zone delta. That delta comes from
 * breaking one instant down twice and comparing the two results.
 */
#include "BasisClient/System/SysTime.hpp"

#include <sys/time.h>
#include <time.h>

namespace System {

namespace {

// Indexed by local weekday - UTC weekday + 6: the day difference, or -2 for
// weekdays that cannot belong to one instant.
constexpr int kDayDifference[13] = {1, -2, -2, -2, -2, -1, 0, 1, -2, -2, -2, -2, -1};

// Sunday stands at both ends, so an index masked with 7 stays inside the table and 7 reads as
// Sunday.
constexpr const char* kWeekdayNames[8] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};

// Runs once at load time, so the zone is read before any thread needs it.
const std::int32_t g_loadTimeZoneDelta = timeZoneDelta();

}  // namespace

void DateTime::getLocalDateTime(DateTime& dt) {
  const time_t now = ::time(nullptr);
  struct tm local;
  ::localtime_r(&now, &local);
  dt.Year = static_cast<std::uint16_t>(local.tm_year + 1900);
  dt.Month = static_cast<std::uint16_t>(local.tm_mon + 1);
  dt.DayOfWeek = static_cast<std::uint16_t>(local.tm_wday);
  dt.Day = static_cast<std::uint16_t>(local.tm_mday);
  dt.Hour = static_cast<std::uint16_t>(local.tm_hour);
  dt.Minute = static_cast<std::uint16_t>(local.tm_min);
  dt.Second = static_cast<std::uint16_t>(local.tm_sec);
  dt.Milliseconds = 0;
}

std::uint64_t getSystemMilliTimeUTC() {
  timeval tv;
  ::gettimeofday(&tv, nullptr);
  return static_cast<std::uint64_t>(tv.tv_sec) * 1000u + static_cast<std::uint64_t>(tv.tv_usec) / 1000u;
}

std::uint64_t getSystemMilliTimeLocal() {
  viz::initializeTimeGlobalData();
  DateTime dt;
  DateTime::getLocalDateTime(dt);
  const viz::time_date date(dt.Year, dt.Month, dt.Day);
  // The time of day fits 32 bits, being at most about 86.4 million; only the day part needs 64.
  // 01:02:03 adds 3723000.
  return static_cast<std::uint64_t>(date.days()) * viz::MILLIS_PER_DAY +
         ((dt.Hour * 60u + dt.Minute) * 60u + dt.Second) * 1000u + dt.Milliseconds;
}

namespace impl {

viz::time_stamp millisToTimeStamp(std::uint64_t millis) {
  viz::time_stamp t(millis / 1000);
  t.add_micros(millis % 1000 * 1000);
  return t;
}

std::int32_t zoneDeltaOf(const struct tm& local, const struct tm& utc) {
  // Local Sunday 00:30 against UTC Saturday 23:30 gives 0 - 6 + 6 = 0, so one day ahead: (0 + 24 -
  // 23) * 60 + 30 - 30 = 60 minutes, or 3600000.
  const int index = local.tm_wday - utc.tm_wday + 6;
  if (index < 0 || index > 12) return 0;
  const int days = kDayDifference[index];
  if (days == -2) return 0;
  return ((local.tm_hour + 24 * days - utc.tm_hour) * 60 + local.tm_min - utc.tm_min) * 60000;
}

std::int32_t timeZoneDeltaAt(std::int64_t seconds) {
  const time_t when = static_cast<time_t>(seconds);
  struct tm local, utc;
  ::localtime_r(&when, &local);
  ::gmtime_r(&when, &utc);
  return zoneDeltaOf(local, utc);
}

}  // namespace impl

viz::time_stamp getSystemTimeUTC() { return impl::millisToTimeStamp(getSystemMilliTimeUTC()); }

viz::time_stamp getSystemTimeLocal() { return impl::millisToTimeStamp(getSystemMilliTimeLocal()); }

std::int32_t timeZoneDelta() {
  viz::initializeTimeGlobalData();
  return impl::timeZoneDeltaAt(static_cast<std::int64_t>(::time(nullptr)));
}

}  // namespace System

namespace viz {

basic_ostream<char>& operator<<(basic_ostream<char>& os, const System::DateTime& dt) {
  basic_ios<char>::stream_guard guard(os, ios_base::goodbit);
  // A width holds for one output only and is set again before each number; the fill character
  // stays until the guard restores it.
  os << setfill('0') << setw(2) << dt.Day << "." << setw(2) << dt.Month << "." << setw(4)
     << dt.Year << " " << setw(2) << dt.Hour << ":" << setw(2) << dt.Minute << ":" << setw(2)
     << dt.Second << " " << setw(3) << dt.Milliseconds << " "
     << System::kWeekdayNames[dt.DayOfWeek & 7];
  return os;
}

}  // namespace viz
