// Microsecond timestamps to text and back.

#include <time.h>

#include "BasisClient/impl/BasisDefines.hpp"
#include "BasisClient/impl/StrToInt.hpp"
#include "BasisClient/impl/Timer.hpp"
#include "viz/base/exception.hpp"
#include "viz/ext/buffer_stream.hpp"
#include "viz/ext/time.hpp"

namespace Basis {

namespace {

constexpr const char kThisFile[] = "BasisClient/impl/Timer";
constexpr std::uint64_t kMicrosPerSecond = 1000000;

// Raises ERR_BASE_TIMESTAMP naming the whole text.
[[noreturn]] void invalidTimestamp(const char* text, int line) {
  viz::exception e(kThisFile, line, ERR_BASE_TIMESTAMP);
  e << viz::msgarg_text("timestamp", text);
  // Raises the exception and so keeps the [[noreturn]] promise, which lets parseTimestamp leave
  // year, month and day unset on its error branch.
  viz::tThrow(e);
}

}  // namespace

char* Timer::formatTimestamp(std::uint64_t timestamp, char* buffer, std::size_t size, int flags) {
  // Writes straight into the caller's memory. Text that does not fit is cut, with the terminator
  // counted in size: a size of 10 leaves "2023-11-1".
  viz::buffer_stream<1> out(buffer, size, viz::ios_base::goodbit);
  // Zero means no timestamp here, so the first instant of 1970, which parseTimestamp returns as 0,
  // has no text of its own.
  if (timestamp == 0) {
    out << "<none>";
    out.c_str();
    return buffer;
  }
  const bool utc = (flags & TF_ZONE_MASK) != 0;
  const int form = flags & TF_FORM_MASK;
  const int precision = flags & TF_PREC_MASK;
  const time_t seconds = static_cast<time_t>(timestamp / kMicrosPerSecond);
  const std::uint64_t micros = timestamp % kMicrosPerSecond;
  struct tm tm;
  if (utc)
    ::gmtime_r(&seconds, &tm);
  else
    ::localtime_r(&seconds, &tm);

  viz::ostream& os = out.getStream();
  // setfill lasts for the whole stream, while setw covers just the next number, hence one per
  // field. tm_year counts from 1900 and tm_mon from 0.
  os << viz::setfill('0') << viz::setw(4) << tm.tm_year + 1900 << '-' << viz::setw(2)
     << tm.tm_mon + 1 << '-' << viz::setw(2) << tm.tm_mday << (form == TF_FORM_ISO ? 'T' : ' ')
     << viz::setw(2) << tm.tm_hour << ':' << viz::setw(2) << tm.tm_min << ':' << viz::setw(2)
     << tm.tm_sec;
  // Milliseconds are cut, not rounded: 123999 microseconds give .123. Other precision values write
  // no fraction.
  if (precision == TF_PREC_USEC)
    os << '.' << viz::setw(6) << micros;
  else if (precision == TF_PREC_MSEC)
    os << '.' << viz::setw(3) << micros / 1000;

  if (form == TF_FORM_LONG || form == TF_FORM_ISO) {
    if (utc) {
      os << 'Z';
    } else {
      // The offset of the instant itself, which differs from today's across
      // a daylight-saving change.
      std::int64_t offset = static_cast<std::int64_t>(tm.tm_gmtoff) / 60 * 60 *
                            static_cast<std::int64_t>(kMicrosPerSecond);
      // The sign is written by hand so that the two divisions work on a positive number:
      // -19800000000 gives '-', then 5 hours and 30 minutes, printed 05:30.
      if (offset < 0) {
        os << '-';
        offset = -offset;
      } else {
        os << '+';
      }
      os << viz::setw(2) << offset / 3600000000 << ':' << viz::setw(2)
         << offset % 3600000000 / 60000000;
    }
  } else if ((flags & TF_ZONE_MASK) == TF_ZONE_UTC) {
    os << 'Z';
  }
  out.c_str();
  return buffer;
}

// Reads from left to right: date, time, fraction, zone. After each stage p stands on the first
// character not yet read, and the parts are added up at the end in 128 bits.
std::uint64_t Timer::parseTimestamp(const char* text) {
  char* end = nullptr;
  const char* p = text;

  // Date: YYMMDD before a "T", or year, month and day with "-" or ":".
  const std::uint64_t n = viz::strtoint<std::uint64_t>(p, &end, 10);
  std::uint32_t year, month, day;
  if (*end == 'T') {
    // Counts characters, not the value, so leading zeros matter: 010203T passes, 10203T does not.
    if (end - text != 6) invalidTimestamp(text, __LINE__);
    // Two-digit years go to viz::time_date as they are, which settles the century: 991231 comes
    // out as 1999.
    year = static_cast<std::uint32_t>(n / 10000);
    month = static_cast<std::uint32_t>(n / 100 % 100);
    day = static_cast<std::uint32_t>(n % 100);
    p = end;
  } else if (*end == '-' || *end == ':') {
    // A year beyond 16 bits would otherwise wrap into another valid year.
    if (n > 0xFFFF) invalidTimestamp(text, __LINE__);
    year = static_cast<std::uint32_t>(n);
    month = viz::strtoint<std::uint16_t>(end + 1, &end, 10);
    if (*end != '-' && *end != ':') invalidTimestamp(text, __LINE__);
    day = viz::strtoint<std::uint16_t>(end + 1, &end, 10);
    p = end;
  } else {
    invalidTimestamp(text, __LINE__);
  }
  // Impossible days such as February 30 are refused here, with viz::overflow_error instead of
  // ERR_BASE_TIMESTAMP.
  const viz::time_date date(static_cast<std::int32_t>(year), static_cast<std::int32_t>(month),
                            static_cast<std::int32_t>(day));
  const unsigned __int128 date_part =
      static_cast<unsigned __int128>(date.days()) * viz::SEC_PER_DAY * kMicrosPerSecond;
  // A date alone means midnight UTC.
  if (*p == 0) return static_cast<std::uint64_t>(date_part);
  if (*p != 'T' && *p != ' ') invalidTimestamp(text, __LINE__);

  // Time: compact hh, hhmm or hhmmss, or hh:mm[:ss], or hours alone.
  const char* time_start = p + 1;
  const std::uint64_t h = viz::strtoint<std::uint64_t>(time_start, &end, 10);
  // Before a zone or a fraction the digit count, not the value, decides the split: 0130 is 130 as
  // a number but has four digits, so it means 1 hour and 30 minutes.
  const std::ptrdiff_t digits = end - time_start;
  unsigned __int128 hours = h, minutes = 0, seconds = 0, micros = 0;
  // Also decides whether a zone may follow, in spite of its name.
  bool fraction_allowed = true;
  const char c = *end;
  if (c == 'Z' || c == '+' || c == '-' || c == ',' || c == '.') {
    if (digits == 4) {
      hours = h / 100;
      minutes = h % 100;
    } else if (digits == 6) {
      hours = h / 10000;
      minutes = h / 100 % 100;
      seconds = h % 100;
    } else if (digits != 2) {
      invalidTimestamp(text, __LINE__);
    }
  } else if (c == ':') {
    minutes = viz::strtoint<std::uint64_t>(end + 1, &end, 10);
    if (*end == ':') seconds = viz::strtoint<std::uint64_t>(end + 1, &end, 10);
  } else {
    fraction_allowed = false;  // hours alone: only the end of the text may follow
  }
  p = end;

  if (fraction_allowed && (*p == '.' || *p == ',')) {
    const std::uint64_t f = viz::strtoint<std::uint64_t>(p + 1, &end, 10);
    const std::ptrdiff_t m = end - (p + 1);
    if (m > 6) invalidTimestamp(text, __LINE__);
    micros = f;
    // Scales by position: .5 gives f = 5, and five multiplications make it 500000.
    for (std::ptrdiff_t i = m; i < 6; ++i) micros *= 10;
    p = end;
  }

  // Zone: none, "Z", or a signed offset of hours and minutes.
  unsigned __int128 offset_minutes = 0;
  bool offset_negative = false;
  if (fraction_allowed && *p == 'Z') {
    ++p;
  } else if (fraction_allowed && (*p == '+' || *p == '-')) {
    offset_negative = *p == '-';
    const char* digits_start = p + 1;
    const std::uint64_t v = viz::strtoint<std::uint64_t>(digits_start, &end, 10);
    if (*end == ':') {
      offset_minutes = static_cast<unsigned __int128>(v) * 60 +
                       viz::strtoint<std::uint64_t>(end + 1, &end, 10);
    } else if (*end == 0) {
      // +01 gives 60 minutes; -0130 reads as 130 and gives 1 * 60 + 30 = 90.
      const std::ptrdiff_t nd = end - digits_start;
      if (nd == 2)
        offset_minutes = static_cast<unsigned __int128>(v) * 60;
      else if (nd == 4)
        offset_minutes = static_cast<unsigned __int128>(v / 100) * 60 + v % 100;
      else
        invalidTimestamp(text, __LINE__);
    } else {
      // Something follows the digits, so they count as hours; of what may follow, the checks below
      // accept just one 'Z'.
      offset_minutes = static_cast<unsigned __int128>(v) * 60;
    }
    p = end;
    if (*p == 'Z') ++p;
  } else if (*p != 0) {
    invalidTimestamp(text, __LINE__);
  }
  if (*p != 0) invalidTimestamp(text, __LINE__);

  // Numbers of up to 20 digits each cannot overflow 128 bits here; the
  // result must still be a time after 1970 that fits 64 bits.
  const unsigned __int128 local =
      date_part + micros + ((hours * 60 + minutes) * 60 + seconds) * kMicrosPerSecond;
  const unsigned __int128 shift = offset_minutes * 60 * kMicrosPerSecond;
  unsigned __int128 result;
  if (offset_negative) {
    // A zone west of Greenwich is behind UTC, so its offset is added: 22:13:20-0130 is 23:43:20
    // UTC.
    result = local + shift;
  } else {
    // Unsigned subtraction would wrap here; 1970-01-01T00:00+01:00 lies an hour before the epoch
    // and is refused.
    if (shift > local) invalidTimestamp(text, __LINE__);
    result = local - shift;
  }
  if (result > static_cast<unsigned __int128>(UINT64_MAX)) invalidTimestamp(text, __LINE__);
  return static_cast<std::uint64_t>(result);
}

}  // namespace Basis
