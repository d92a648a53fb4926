/*
 * Runs the date, time and timestamp parsers over tables of texts and compares both the verdict and
 * the fields. A table entry is widened to code points, encoded for one host encoding, and sent
 * through parseIn and parse, which turn the runtime encoding number and kind into the matching
 * template call. Most texts are plain ASCII and run in all six encodings, so a fault in one
 * encoding shows as a single failing number. Further tests cover wide characters, the two ways a
 * text can end, and the validators on their own.
 */
#include "Interfaces/TROBIX/impl/conversion/DateTimeParsing.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "testsupport/EncodedText.hpp"

namespace TROBIX {
namespace Conversion {
namespace {

using Bytes = std::vector<unsigned char>;

using testsupport::encode;

// Goes through unsigned char so that a byte above 0x7F would not be sign-extended into a huge code
// point.
std::u32string widen(const char* s) {
  std::u32string r;
  for (; *s != 0; ++s) r.push_back(static_cast<unsigned char>(*s));
  return r;
}

enum Kind { TS, TM, DT };

// The parsed fields as one list: y mo d h mi s fraction for a timestamp,
// h mi s for a time, y mo d for a date.
using Fields = std::vector<long long>;

// Calls the free-form parser of the kind, which reaches the quoted one by itself. The fields are
// copied out on failure too, when they may be partly filled, so callers should compare them only
// after success.
template <int N>
bool parse(Kind kind, const Bytes& bytes, std::size_t range, std::size_t stop, Fields& fields) {
  const unsigned char* data = bytes.data();
  const support::UC::char_iterator<N> begin(data, data + range);
  const support::UC::char_iterator<N> end(data + stop, data + stop);
  switch (kind) {
    case TS: {
      // Zeroed on purpose: a month or day of 1 in the result then proves that the parser set the
      // default.
      SQL_TIMESTAMP_STRUCT ts{};
      const bool ok = parse_timestamp<N>(ts, begin, end);
      fields = {ts.year, ts.month, ts.day, ts.hour, ts.minute, ts.second, ts.fraction};
      return ok;
    }
    case TM: {
      SQL_TIME_STRUCT tm{};
      const bool ok = parse_time<N>(tm, begin, end);
      fields = {tm.hour, tm.minute, tm.second};
      return ok;
    }
    default: {
      SQL_DATE_STRUCT dt{};
      const bool ok = parse_date<N>(dt, begin, end);
      fields = {dt.year, dt.month, dt.day};
      return ok;
    }
  }
}

// `range` is the byte range `begin` carries, `stop` where `end` stands.
bool parseIn(int n, Kind kind, const Bytes& bytes, std::size_t range, std::size_t stop, Fields& fields) {
  // Template arguments must be constants, hence one case for each encoding. Any number not listed
  // runs as 9.
  switch (n) {
    case 1: return parse<1>(kind, bytes, range, stop, fields);
    case 2: return parse<2>(kind, bytes, range, stop, fields);
    case 3: return parse<3>(kind, bytes, range, stop, fields);
    case 4: return parse<4>(kind, bytes, range, stop, fields);
    case 8: return parse<8>(kind, bytes, range, stop, fields);
    default: return parse<9>(kind, bytes, range, stop, fields);
  }
}

const int kEncodings[] = {1, 2, 3, 4, 8, 9};

struct Case {
  Kind kind;
  const char* text;
  bool ok;
  Fields expected;  // checked when ok
};

// Runs each case in all encodings, with the byte range and the end mark both at the end of the
// text.
void runCases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    for (int n : kEncodings) {
      const Bytes bytes = encode(n, widen(c.text));
      Fields got;
      const bool ok = parseIn(n, c.kind, bytes, bytes.size(), bytes.size(), got);
      EXPECT_EQ(c.ok, ok) << "\"" << c.text << "\" kind " << c.kind << " encoding " << n;
      // Fields are compared only when success was both expected and reached; a wrong verdict has
      // already been reported above.
      if (c.ok && ok) {
        EXPECT_EQ(c.expected, got) << "\"" << c.text << "\" encoding " << n;
      }
    }
  }
}

// Some entries mark limits that are easy to move by accident. The tenth fraction digit is dropped,
// so .1234567895 gives 123456789 and not 790 at the end. "12:30:00" fails because 12 is taken as
// the year and the colon cannot start an hour. The leap second passes only at 23:59:60, and
// 24:00:00 is refused although the time parser takes it.
TEST(DateTimeParsingTest, FreeFormTimestamps) {
  runCases({
      {TS, "2024", true, {2024, 1, 1, 0, 0, 0, 0}},
      {TS, "2024-1-5 7:8:9", true, {2024, 1, 5, 7, 8, 9, 0}},
      {TS, "2024/01-15 12:30", true, {2024, 1, 15, 12, 30, 0, 0}},
      {TS, "2024-01-15 12.5", true, {2024, 1, 15, 12, 0, 0, 500000000}},
      {TS, "2024-01-15 12:30:45.1234567895", true, {2024, 1, 15, 12, 30, 45, 123456789}},
      {TS, "2024-01-15 12:30:45.000000001", true, {2024, 1, 15, 12, 30, 45, 1}},
      {TS, "2024-01-1512:30", true, {2024, 1, 15, 12, 30, 0, 0}},
      {TS, "2024 12:30", true, {2024, 1, 1, 12, 30, 0, 0}},
      {TS, " \t\n\v\f\r2024-01-15\t08:00:00 \r\n", true, {2024, 1, 15, 8, 0, 0, 0}},
      {TS, "2024-01-15 ", true, {2024, 1, 15, 0, 0, 0, 0}},
      {TS, "2024-01-15T12:30:00", false, {}},
      {TS, "2024-01-15  12:30", false, {}},
      {TS, "2024-01-15 12:30:45.", false, {}},
      {TS, "2024-01-15 12:30:45.5x", false, {}},
      {TS, "2024-", false, {}},
      {TS, "12345-01-01", false, {}},
      {TS, "12:30:00", false, {}},
      {TS, "", false, {}},
      {TS, "   ", false, {}},
      // Calendar and clock limits.
      {TS, "2024-02-29", true, {2024, 2, 29, 0, 0, 0, 0}},
      {TS, "2000-02-29", true, {2000, 2, 29, 0, 0, 0, 0}},
      {TS, "2023-02-29", false, {}},
      {TS, "1900-02-29", false, {}},
      {TS, "2024-04-31", false, {}},
      {TS, "2024-13-01", false, {}},
      {TS, "2024-01-15 23:59:60", true, {2024, 1, 15, 23, 59, 60, 0}},
      {TS, "2024-01-15 22:59:60", false, {}},
      {TS, "2024-01-15 24:00:00", false, {}},
  });
}

// Without colons a time needs whole pairs of digits: "1230" and "123045" pass, "125" and "12305"
// do not. A fraction is read but lost, as the time structure has no field for it, and a bare point
// after the seconds is accepted, unlike in a timestamp. Trailing blanks are accepted after the
// seconds but not after the minutes, as "12:30 " shows.
TEST(DateTimeParsingTest, FreeFormTimesAndDates) {
  runCases({
      {TM, "24:00:00", true, {24, 0, 0}},
      {TM, "23:59:60", true, {23, 59, 60}},
      {TM, "123045", true, {12, 30, 45}},
      {TM, "1230", true, {12, 30, 0}},
      {TM, "12:5", true, {12, 5, 0}},
      {TM, "12:5:7", true, {12, 5, 7}},
      {TM, "12:30:45.999", true, {12, 30, 45}},
      {TM, "12:30:45.", true, {12, 30, 45}},
      {TM, " 12:30:45 \t", true, {12, 30, 45}},
      {TM, "24:00:01", false, {}},
      {TM, "22:59:60", false, {}},
      {TM, "125", false, {}},
      {TM, "12305", false, {}},
      {TM, "12:", false, {}},
      {TM, "12:30:", false, {}},
      {TM, "12:30 ", false, {}},
      {TM, "12:30:45x", false, {}},
      {DT, "2024-01-15", true, {2024, 1, 15}},
      {DT, "2024/1/5", true, {2024, 1, 5}},
      {DT, "2024", true, {2024, 1, 1}},
      {DT, "2024-01-15   ", true, {2024, 1, 15}},
      {DT, "2024-01-15 12:00", false, {}},
      {DT, "2024-13-01", false, {}},
      {DT, "2024-00-10", false, {}},
      {DT, "20245", false, {}},
  });
}

// Blanks are accepted around the braces, the quotes and the body, but not between the brace and
// its letters. The quoted time refuses 24:00:00 and 23:59:60, which the free form takes, while the
// quoted timestamp still accepts the leap second. A fraction is refused in a quoted time, and the
// letters must fit the kind, so {t ...} is no timestamp and {ts ...} no time.
TEST(DateTimeParsingTest, QuotedAndEscapeForms) {
  runCases({
      {TS, "'2024-01-15 12:30:45'", true, {2024, 1, 15, 12, 30, 45, 0}},
      {TS, "{ts '2024-01-15 12:30:45.123'}", true, {2024, 1, 15, 12, 30, 45, 123000000}},
      {TS, "{ts'2024-01-15 12:30:45'}", true, {2024, 1, 15, 12, 30, 45, 0}},
      {TS, "'2024-01-15 12:30:45.'", true, {2024, 1, 15, 12, 30, 45, 0}},
      {TS, "'2024-01-15\t12:30:45'", true, {2024, 1, 15, 12, 30, 45, 0}},
      {TS, "  {ts  ' 2024-01-15 12:30:45.1234567891 ' }  ", true, {2024, 1, 15, 12, 30, 45, 123456789}},
      {TS, "'2024-01-15 23:59:60'", true, {2024, 1, 15, 23, 59, 60, 0}},
      {TS, "'2024-1-15 12:30:45'", false, {}},
      {TS, "'2024/01/15 12:30:45'", false, {}},
      {TS, "'2024-01-15T12:30:45'", false, {}},
      {TS, "'2024-01-15  12:30:45'", false, {}},
      {TS, "'2024-01-15 12:30'", false, {}},
      {TS, "'2024-02-30 00:00:00'", false, {}},
      {TS, "'2024-01-15 24:00:00'", false, {}},
      {TS, "{TS '2024-01-15 12:30:45'}", false, {}},
      {TS, "{ ts '2024-01-15 12:30:45'}", false, {}},
      {TS, "{ts '2024-01-15 12:30:45'", false, {}},
      {TS, "{ts '2024-01-15 12:30:45' x}", false, {}},
      {TS, "'2024-01-15 12:30:45", false, {}},
      {TS, "'2024-01-15 12:30:45' x", false, {}},
      {TS, "{ts '2024-01-15 12:30:45'} x", false, {}},
      {TS, "{t '2024-01-15 12:30:45'}", false, {}},
      {TS, "{ts", false, {}},
      {TS, "'", false, {}},
      {TM, "'12:30:45'", true, {12, 30, 45}},
      {TM, "{t '12:30:45'}", true, {12, 30, 45}},
      {TM, "'12:30:45'  ", true, {12, 30, 45}},
      {TM, "'24:00:00'", false, {}},
      {TM, "'23:59:60'", false, {}},
      {TM, "'12:60:00'", false, {}},
      {TM, "'12:30:45.5'", false, {}},
      {TM, "'1:30:45'", false, {}},
      {TM, "{t '25:00:00'}", false, {}},
      {TM, "'25:00:00'", false, {}},
      {TM, "{ts '12:30:45'}", false, {}},
      {DT, "'2024-01-15'", true, {2024, 1, 15}},
      {DT, "{d '2024-01-15'}", true, {2024, 1, 15}},
      {DT, "'2024-1-15'", false, {}},
      {DT, "'2024-21-01'", false, {}},
      {DT, "'2024-01-15 12:00'", false, {}},
      {DT, "{d'2024-01-15'", false, {}},
      // The layout alone would pass these; a date that does not exist is
      // refused like its free form.
      {DT, "'2024-13-01'", false, {}},
      {DT, "'2024-00-10'", false, {}},
      {DT, "{d '2024-02-30'}", false, {}},
      {DT, "'2024-01-00'", false, {}},
  });
}

// Code points above 0xFF whose low byte is a digit or a blank, and blanks of
// other scripts: none of them counts.
TEST(DateTimeParsingTest, WideCharactersAreNeitherDigitsNorBlanks) {
  struct Wide {
    Kind kind;
    std::u32string text;
  };
  // U+0135, U+0120 and U+0109 end in the bytes of '5', a space and a tab, so a reader that kept
  // only the low byte would accept them. U+3000 and U+FF12 are a real blank and a real digit of
  // other scripts.
  const Wide cases[] = {
      {DT, U"2024-01-1\u0135"},
      {DT, U"2024-01-15\u0120"},
      {DT, U"\u01202024-01-15"},
      {DT, U"2024-01-15\u3000"},
      {DT, U"\uFF12024"},
      {TM, U"12:30:4\u0135"},
      {TM, U"12:30:45\u0109"},
      {TS, U"2024-01-15\u012012:00"},
      {TS, U"'2024-01-15 12:30:4\u0135'"},
      {TS, U"{ts '2024-01-15 12:30:45'\u0120}"},
  };
  for (const Wide& c : cases) {
    // Encoding 1 is left out because ASCII cannot hold these characters.
    for (int n : {2, 3, 4, 8, 9}) {
      const Bytes bytes = encode(n, c.text);
      Fields got;
      EXPECT_FALSE(parseIn(n, c.kind, bytes, bytes.size(), bytes.size(), got)) << "case " << (&c - cases) << " encoding " << n;
    }
  }
  // A character beyond the 16-bit range in UCS-4, low half a digit.
  for (int n : {8, 9}) {
    // U+10035 cut to 16 bits is 0x0035, the digit 5, and the text would then pass as 2024-01-15.
    // Only the UCS-4 encodings hold it in a single unit.
    const Bytes bytes = encode(n, U"2024-01-1\U00010035");
    Fields got;
    EXPECT_FALSE(parseIn(n, DT, bytes, bytes.size(), bytes.size(), got)) << "encoding " << n;
  }
}

TEST(DateTimeParsingTest, ReadingStopsAtTheEarlierEnd) {
  for (int n : kEncodings) {
    // Bytes per character, used to turn character positions into byte offsets. UTF-8 counts as 1
    // because the texts cut below are ASCII.
    const std::size_t unit = n == 1 || n == 4 ? 1 : (n == 2 || n == 3 ? 2 : 4);
    const Bytes bytes = encode(n, widen("2024-01-15 12:30:45xyz"));
    Fields got;
    // The text stops before the trailing letters.
    EXPECT_TRUE(parseIn(n, TS, bytes, bytes.size(), 19 * unit, got)) << n;
    // The first 19 characters are the complete timestamp; reading on to the x would have refused
    // it.
    EXPECT_EQ((Fields{2024, 1, 15, 12, 30, 45, 0}), got);
    // The end lies beyond the range: the range's end holds.
    EXPECT_TRUE(parseIn(n, DT, bytes, 10 * unit, bytes.size(), got)) << n;
    // The range covers just the 10 characters of the date. Reading past it would meet the time,
    // which the date parser refuses.
    EXPECT_EQ((Fields{2024, 1, 15}), got);
    // A quoted text cut before its closing apostrophe is no quoted text.
    const Bytes quoted = encode(n, widen("'2024-01-15'"));
    // The quoted date has 12 characters, so a stop at 11 leaves out only the closing apostrophe.
    EXPECT_FALSE(parseIn(n, DT, quoted, quoted.size(), 11 * unit, got)) << n;
    // A U+0000 inside the text is a character, not an end.
    const Bytes nul = encode(n, std::u32string(U"2024-01-15") + char32_t(0) + U"  ");
    // Only blanks follow the zero character, so a parser that took it for the end, or for a blank,
    // would wrongly accept this text.
    EXPECT_FALSE(parseIn(n, DT, nul, nul.size(), nul.size(), got)) << n;
  }
}

TEST(DateTimeParsingTest, Validators) {
  struct DateCase {
    SQL_DATE_STRUCT date;
    bool ok;
  };
  // Year 0 counts as a leap year, so 0000-02-29 is valid, and the largest 16-bit year passes
  // because there is no upper limit. 1582-10-10 is accepted although the day numbers skip it.
  // Month 65535 makes sure that the month is compared as an unsigned value before it is used as an
  // index.
  const DateCase dates[] = {
      {{0, 2, 29}, true},     {{-1, 1, 1}, false},    {{9999, 12, 31}, true}, {{32767, 12, 31}, true},
      {{1582, 10, 10}, true}, {{1700, 2, 29}, false}, {{1600, 2, 29}, true},  {{2023, 2, 28}, true},
      {{2024, 6, 31}, false}, {{2024, 7, 31}, true},  {{2024, 0, 1}, false},  {{2024, 1, 0}, false},
      {{2024, 12, 32}, false}, {{2024, 65535, 1}, false},
  };
  for (const DateCase& c : dates) {
    EXPECT_EQ(c.ok, date_valid(c.date)) << c.date.year << "-" << c.date.month << "-" << c.date.day;
  }
  // Each time carries two verdicts because the validators disagree on one entry, 24:00:00, which
  // is a time of day but not the time of a timestamp.
  struct TimeCase {
    SQL_TIME_STRUCT time;
    bool time_ok;
    bool timestamp_ok;
  };
  const TimeCase times[] = {
      {{0, 0, 0}, true, true},     {{23, 59, 59}, true, true}, {{23, 59, 60}, true, true},
      {{24, 0, 0}, true, false},   {{24, 0, 1}, false, false}, {{22, 59, 60}, false, false},
      {{23, 58, 60}, false, false}, {{12, 60, 0}, false, false}, {{25, 0, 0}, false, false},
  };
  for (const TimeCase& c : times) {
    EXPECT_EQ(c.time_ok, time_valid(c.time)) << c.time.hour << ":" << c.time.minute << ":" << c.time.second;
    // The fraction is more than a whole second on purpose; the verdict must not depend on it.
    const SQL_TIMESTAMP_STRUCT ts{2024, 1, 15, c.time.hour, c.time.minute, c.time.second, 4000000000u};
    EXPECT_EQ(c.timestamp_ok, timestamp_valid(ts)) << c.time.hour << ":" << c.time.minute << ":" << c.time.second;
  }
  // The loop above uses one valid date throughout, so this line shows that the date is checked as
  // well.
  EXPECT_FALSE(timestamp_valid(SQL_TIMESTAMP_STRUCT{2023, 2, 29, 0, 0, 0, 0}));
}

}  // namespace
}  // namespace Conversion
}  // namespace TROBIX
