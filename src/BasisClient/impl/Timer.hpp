#pragma once
// Basis::Timer: the clock of the basis layer. `getMicroTimer` answers the
// wall-clock time in microseconds since 1970-01-01 00:00:00 UTC; it stamps
// trace lines and measures lock and wait time-outs. The first call settles
// the timer function under the timer mutex; later calls take no lock. Any
// thread may call it at any time, also during static initialisation.

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace Basis {

class Timer {
 public:
  typedef std::uint64_t (*TimerFunction)();

  static std::uint64_t getMicroTimer() {
    return s_fMicroTimer.load(std::memory_order_acquire)();
  }

  // What is left at `now` of a wait of `timeoutUs` begun at `start` (both
  // micro timer readings); 0 when none. The micro timer is the wall clock:
  // one set back before `start` counts as no time gone, so the wait runs on
  // rather than report a time-out at once.
  static std::uint64_t microsLeft(std::uint64_t start, std::uint64_t now, std::uint64_t timeoutUs) {
    const std::uint64_t elapsed = now > start ? now - start : 0;
    return elapsed < timeoutUs ? timeoutUs - elapsed : 0;
  }

  // ---- High-performance timer, seconds clock, zone and timestamp text ----
  // Defined in TimerZone.cpp and TimerText.cpp.

  // Flags of formatTimestamp: one value of each field, combined with |.
  enum TimestampFlags {
    TF_ZONE_LOCAL = 0x000,  // local time
    TF_ZONE_UTC = 0x001,
    TF_ZONE_MASK = 0x00F,
    TF_FORM_SHORT = 0x000,  // "2023-11-14 22:13:20.123456"
    TF_FORM_LONG = 0x010,   // with the zone: "Z" or "+01:00"
    TF_FORM_ISO = 0x020,    // as long, with "T" between date and time
    TF_FORM_MASK = 0x0F0,
    TF_PREC_USEC = 0x000,  // six fraction digits
    TF_PREC_MSEC = 0x100,  // three
    TF_PREC_SEC = 0x200,   // none
    TF_PREC_MASK = 0xF00
  };

  // Ticks of the high-performance timer; they are microseconds of the wall
  // clock, so the conversion is the identity.
  static std::uint64_t getHiPerfTimer();
  static std::uint64_t convertTickCountToUs(std::uint64_t ticks);
  // Seconds since 1970 (the C library's time).
  static std::int64_t getTimer();
  // Local time minus UTC now, in microseconds. It follows daylight-saving
  // changes: the offset is read again when the minute changes, so a call
  // costs one clock reading and one atomic load.
  static std::int64_t getMicroTimeZone();

  // Writes `timestamp` (microseconds since 1970 UTC) into buffer as text,
  // cut to size - 1 characters and always terminated (size >= 1): "<none>"
  // for 0, else "YYYY-MM-DD hh:mm:ss", the fraction and the zone as `flags`
  // ask. Local time carries the offset valid at that instant. Returns buffer.
  static char* formatTimestamp(std::uint64_t timestamp, char* buffer, std::size_t size,
                               int flags);
  // Reads "YYYY-MM-DD", "YYMMDD" or either with a time ("T" or a blank, then
  // "hh[:mm[:ss]]" or the compact "hh", "hhmm", "hhmmss", a fraction of up to
  // six digits, and "Z" or an offset "+hh:mm", "+hhmm", "+hh") into
  // microseconds since 1970 UTC; a text without an offset is UTC. A compact
  // time is read as such only before a fraction or a zone: digits that end
  // the text are hours alone, so "T1030" is 1030 hours, not 10:30. Bad text raises ERR_BASE_TIMESTAMP with
  // the whole text as argument `timestamp`; a bad date raises the error of
  // viz::time_date.
  static std::uint64_t parseTimestamp(const char* text);

 private:
  // Settles the timer on the first call.
  static std::uint64_t initMicroTimer();

  // The current micro timer: the one-time initialiser until the first call,
  // then the wall-clock timer.
  static std::atomic<TimerFunction> s_fMicroTimer;
  // The zone offset and the minute it was read for (see ZoneCache.hpp).
  static std::atomic<std::uint64_t> s_TimeZone;
};

}  // namespace Basis
