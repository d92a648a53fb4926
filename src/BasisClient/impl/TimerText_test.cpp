/*
 * Checks the timestamp text conversion in both directions, the clocks and wait arithmetic of
 * Timer, and the per-minute zone cache. Formatting that depends on local time runs under a
 * ZoneGuard, which fixes the zone, so its expected strings do not depend on the machine's own
 * setting. Parse cases compare microsecond counts or inspect the exception, and a round trip joins
 * the two directions. The cache is driven by a counting fake, which shows when it asks again.
 */
#include <stdlib.h>
#include <time.h>

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "BasisClient/impl/Timer.hpp"
#include "BasisClient/impl/ZoneCache.hpp"
#include "testsupport/BasisTestSupport.hpp"
#include "viz/base/stdexcept.hpp"

namespace Basis {
namespace {

using BasisTest::ZoneGuard;

constexpr std::uint64_t kExample = 1700000000123456;  // 2023-11-14 22:13:20.123456 UTC

std::string format(std::uint64_t t, int flags, std::size_t size = 64) {
  // One byte longer than the size passed on, so that an overrun by one lands in memory the test
  // owns and overwrites a mark it can check.
  std::vector<char> buf(size + 1, '#');
  char* r = Timer::formatTimestamp(t, buf.data(), size, flags);
  EXPECT_EQ(buf.data(), r);
  EXPECT_EQ('#', buf[size]);  // nothing written past the given size
  return buf.data();
}

TEST(FormatTimestamp, FlagsOneHourEast) {
  // POSIX zone strings count westwards, so XXX-1 is UTC+01:00.
  ZoneGuard zone("XXX-1");
  struct Case { int flags; const char* text; };
  // Hex digits from the right choose zone, form and precision: 0x110 is local time, the form with
  // a numeric offset, and milliseconds.
  const Case cases[] = {
      {0x21, "2023-11-14T22:13:20.123456Z"},
      {0x20, "2023-11-14T23:13:20.123456+01:00"},
      {0x110, "2023-11-14 23:13:20.123+01:00"},
      {0x200, "2023-11-14 23:13:20"},
      {0x001, "2023-11-14 22:13:20.123456Z"},
      {0x000, "2023-11-14 23:13:20.123456"},
      {0x311, "2023-11-14 22:13:20Z"},  // unknown precision: no fraction
      {0x030, "2023-11-14 23:13:20.123456"},  // unknown form: no zone
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    EXPECT_EQ(c.text, format(kExample, c.flags));
  }
}

TEST(FormatTimestamp, OffsetWestAndHalfHours) {
  {
    // West of Greenwich: 22:13:20 less 5:30 is 16:43:20.
    ZoneGuard zone("XXX+5:30");
    EXPECT_EQ("2023-11-14 16:43:20-05:30", format(kExample, 0x210));
  }
  {
    ZoneGuard zone("XXX-9:45");
    EXPECT_EQ("2023-11-15T07:58:20+09:45", format(kExample, 0x220));
  }
}

TEST(FormatTimestamp, OffsetIsTheOneOfTheInstant) {
  // Summer time runs from the last Sunday in March to the last in October, so one zone must give
  // two offsets, whatever the date of the test run.
  ZoneGuard zone("CET-1CEST,M3.5.0,M10.5.0/3");
  const std::uint64_t summer = 1689336000000000;  // 2023-07-14 12:00:00 UTC
  EXPECT_EQ("2023-07-14 14:00:00+02:00", format(summer, 0x210));
  EXPECT_EQ("2023-11-14 23:13:20+01:00", format(kExample, 0x210));
}

TEST(FormatTimestamp, ZeroAndShortBuffers) {
  for (int flags : {0, 0x21, 0x200}) EXPECT_EQ("<none>", format(0, flags));
  // The size includes the terminator: 10 leaves nine characters, 1 leaves none.
  EXPECT_EQ("2023-11-1", format(kExample, 0x21, 10));
  EXPECT_EQ("", format(kExample, 0x21, 1));
  EXPECT_EQ("<no", format(0, 0, 4));
}

TEST(ZoneCache, RereadsWhenTheMinuteChanges) {
  // Static because ZoneDeltaAt is a plain function pointer, so the lambda cannot capture; the
  // resets below make a repeated run start afresh.
  static int calls;
  static std::int32_t delta;
  calls = 0;
  delta = 3600000;
  auto fake = [](std::int64_t) {
    ++calls;
    return delta;
  };
  std::atomic<std::uint64_t> cache{0};
  const std::int64_t t = 1679792340;  // a whole minute
  EXPECT_EQ(3600000000, impl::cachedZoneOffset(cache, t, fake));
  // Seconds t to t + 59 share minute 27996539, so the second read must not call the fake.
  EXPECT_EQ(3600000000, impl::cachedZoneOffset(cache, t + 59, fake));
  EXPECT_EQ(1, calls);
  delta = 7200000;  // the clocks go forward at the next minute
  EXPECT_EQ(7200000000, impl::cachedZoneOffset(cache, t + 60, fake));
  EXPECT_EQ(2, calls);
  delta = -19800000;
  EXPECT_EQ(-19800000000, impl::cachedZoneOffset(cache, t + 120, fake));
  // Served from the cache: -330 minutes is stored as 65206 in the low 16 bits and must come back
  // negative.
  EXPECT_EQ(-19800000000, impl::cachedZoneOffset(cache, t + 121, fake));
  EXPECT_EQ(3, calls);
}

TEST(Timer, ClocksAgree) {
  const std::int64_t before = Timer::getTimer();
  const std::uint64_t micro = Timer::getMicroTimer();
  const std::int64_t after = Timer::getTimer();
  // The seconds clock lags the microsecond one by up to a scheduler tick, so
  // it may still show the second before.
  EXPECT_LE(before, static_cast<std::int64_t>(micro / 1000000));
  EXPECT_LE(static_cast<std::int64_t>(micro / 1000000), after + 1);
  const std::uint64_t ticks = Timer::getHiPerfTimer();
  EXPECT_GE(Timer::convertTickCountToUs(ticks), micro);
  EXPECT_EQ(ticks, Timer::convertTickCountToUs(ticks));
  const std::int64_t zone = Timer::getMicroTimeZone();
  EXPECT_EQ(0, zone % 60000000);
}

// The time left of a timed wait. A wall clock set back before the start
// leaves the whole wait, never a wrapped "all gone".
TEST(Timer, MicrosLeftOfAWait) {
  const std::uint64_t start = 1700000000000000u;
  const struct {
    std::uint64_t now;
    std::uint64_t timeout;
    std::uint64_t left;
  } cases[] = {
      {start, 5000000, 5000000},
      {start + 1, 5000000, 4999999},
      {start + 4999999, 5000000, 1},
      {start + 5000000, 5000000, 0},
      {start + 9000000, 5000000, 0},
      {start - 1, 5000000, 5000000},           // the clock stepped back
      {start - 3600000000u, 5000000, 5000000},
      {0, 5000000, 5000000},
      {UINT64_MAX, 5000000, 0},
      {start + 1, UINT64_MAX, UINT64_MAX - 1},
  };
  // The last case has a timeout for which start + timeout would wrap in 64 bits; subtracting the
  // elapsed 1 from the timeout gives the expected value.
  for (const auto& c : cases) {
    EXPECT_EQ(c.left, Timer::microsLeft(start, c.now, c.timeout)) << c.now << " " << c.timeout;
  }
}

struct ParseCase {
  const char* text;
  std::uint64_t expected;
};

TEST(ParseTimestamp, ValidTexts) {
  // A text without a zone counts as UTC. In T2213.25 the fraction belongs to the seconds, which
  // are 0, not to the minutes.
  const ParseCase cases[] = {
      {"2023-11-14", 1699920000000000},
      {"2023:11:14", 1699920000000000},
      {"2023-11:14", 1699920000000000},
      {"2023-11-14T22:13:20.5Z", 1700000000500000},
      {"2023-11-14 23:13:20+01:00", 1700000000000000},
      {"2023-11-14T221320Z", 1700000000000000},
      {"2023-11-14T22:13:20-0130", 1700005400000000},
      {"2023-11-14T22:13:20+01", 1699996400000000},
      {"2023-11-14T22:13:20,123456", 1700000000123456},
      {"2023-11-14T2213.25", 1699999980250000},
      {"2023-11-14T22", 1699999200000000},
      {"2023-11-14T22:13", 1699999980000000},
      {"2023-11-14T22:13:20+01Z", 1699996400000000},
      {"991231T235959Z", 946684799000000},
      {"1970-01-01T00:00:00Z", 0},
  };
  for (const ParseCase& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.expected, Timer::parseTimestamp(c.text));
  }
}

TEST(ParseTimestamp, InvalidTextsNameTheWholeText) {
  const char* const cases[] = {
      "20231114T101010",              // compact date of eight digits
      "2023/11/14",                   // date separator
      "2023-11/14",                   // month separator
      "2023-11-14X",                  // after the date
      "2023-11-14T221Z",              // compact time of three digits
      "2023-11-14T22:13:20.1234567",  // seven fraction digits
      "2023-11-14T22:13:20Q",         // zone introducer
      "2023-11-14T22:13:20+013",      // three offset digits
      "2023-11-14T22:13:20+01:00X",   // text after the zone
      "2023-11-14T22x",               // hours alone, then text
      "1970-01-01T00:00+01:00",       // before 1970 in UTC
      "65537-01-01",                  // year beyond 16 bits
      "",
  };
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    try {
      Timer::parseTimestamp(text);
      ADD_FAILURE() << "accepted";
    } catch (const viz::exception& e) {
      e.mark_processed();
      EXPECT_EQ(2100004, e.error_no());
      EXPECT_EQ(text, BasisTest::argOf(e, "timestamp"));
      // Compared letter by letter, spelling included, so a change of the message text must be made
      // here too.
      EXPECT_EQ(std::string("Invaild or unknown timestamp format: ") + text,
                BasisTest::messageOf(e));
    }
  }
}

TEST(ParseTimestamp, BadDatesRaiseTheDateError) {
  // These have the right shape but name no valid day from 1970 on, so viz::time_date refuses them
  // before a time part would be read.
  for (const char* text : {"2023-02-30", "1969-12-31", "2023-13-01"}) {
    SCOPED_TRACE(text);
    EXPECT_THROW(Timer::parseTimestamp(text), viz::overflow_error);
  }
}

TEST(ParseTimestamp, RoundTripWithFormat) {
  char buf[64];
  // 0x21 loses nothing: full microseconds and a 'Z'. Milliseconds would drop the last 456, and
  // local time without a zone would be read back as UTC.
  Timer::formatTimestamp(kExample, buf, sizeof buf, 0x21);
  EXPECT_EQ(kExample, Timer::parseTimestamp(buf));
}

}  // namespace
}  // namespace Basis
