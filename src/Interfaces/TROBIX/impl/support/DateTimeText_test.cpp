#include "Interfaces/TROBIX/impl/support/DateTimeText.hpp"

#include <string>

#include <gtest/gtest.h>

namespace support {
namespace datetime {
namespace {

struct Read {
  bool ok;
  SQL_TIME_STRUCT time;
};

// The free-form time as the library's time parser and the Python module's
// end-of-day check read it: blanks, then the free form.
template <int N>
Read readTime(const std::string& bytes) {
  const auto* begin = reinterpret_cast<const unsigned char*>(bytes.data());
  const UC::char_iterator<N> text(begin, begin + bytes.size());
  TextCursor<N> cursor(text, text.end());
  Read r{false, SQL_TIME_STRUCT{0, 0, 0}};
  if (openFree(cursor) != Opening::Free) return r;
  r.ok = freeTime(r.time, cursor);
  return r;
}

Read readTimeIn(int encoding, const std::string& bytes) {
  switch (encoding) {
    case 1: return readTime<1>(bytes);
    case 2: return readTime<2>(bytes);
    case 4: return readTime<4>(bytes);
    default: ADD_FAILURE() << "no case for encoding " << encoding; return Read{false, {0, 0, 0}};
  }
}

// ok: a valid time of day; beyond: one the library stores as 24:00:00.
TEST(DateTimeText, FreeFormTimesOfDay) {
  const struct {
    int encoding;
    std::string bytes;
    bool ok;
    unsigned hour, minute, second;
    bool beyond;
  } cases[] = {
      // The end of the day in each spelling.
      {1, "24", true, 24, 0, 0, true},
      {1, "2400", true, 24, 0, 0, true},
      {1, "240000", true, 24, 0, 0, true},
      {1, "24:0", true, 24, 0, 0, true},
      {1, "24:00:00", true, 24, 0, 0, true},
      {1, "24:00:00.999", true, 24, 0, 0, true},
      {1, "24:00:01", false, 0, 0, 0, false},
      {1, "24:01", false, 0, 0, 0, false},
      {1, "24:00:60", false, 0, 0, 0, false},
      // The leap second, with a fraction that is dropped.
      {1, "23:59:60", true, 23, 59, 60, true},
      {1, "23:59:60.5", true, 23, 59, 60, true},
      {1, "235960", true, 23, 59, 60, true},
      {1, "22:59:60", false, 0, 0, 0, false},
      {1, "23:58:60", false, 0, 0, 0, false},
      // Clock times, and fields past the clock.
      {1, "23:59:59", true, 23, 59, 59, false},
      {1, "0", true, 0, 0, 0, false},
      {1, "7:5:3", true, 7, 5, 3, false},
      {1, "25", false, 0, 0, 0, false},
      {1, "25:00", false, 0, 0, 0, false},
      {1, "12:60", false, 0, 0, 0, false},
      {1, "99", false, 0, 0, 0, false},
      // A cut or ambiguous field.
      {1, "240", false, 0, 0, 0, false},
      {1, "123", false, 0, 0, 0, false},
      {1, "24:", false, 0, 0, 0, false},
      {1, "24:00:", false, 0, 0, 0, false},
      {1, "24.5", false, 0, 0, 0, false},
      // Blanks: any C blanks before; after, only once the seconds are there.
      {1, " \t\n\v\f\r24:00:00 \t\r\n", true, 24, 0, 0, true},
      {1, "  2400", true, 24, 0, 0, true},
      {1, "23:59:60.5\t", true, 23, 59, 60, true},
      {1, "24 ", false, 0, 0, 0, false},
      {1, "24:00 ", false, 0, 0, 0, false},
      {1, "24 :00:00", false, 0, 0, 0, false},
      {1, "", false, 0, 0, 0, false},
      {1, " \t ", false, 0, 0, 0, false},
      // Bytes beyond ASCII are neither blanks nor digits.
      {1, "\xA0" "24:00:00", false, 0, 0, 0, false},
      {1, "24:00:00\x85", false, 0, 0, 0, false},
      {1, "24:00:00\xA0", false, 0, 0, 0, false},
      {1, "2\xB4", false, 0, 0, 0, false},
      {4, "24:00:00\xC2\xA0", false, 0, 0, 0, false},
      {4, "\xE3\x80\x80" "24:00:00", false, 0, 0, 0, false},
      {4, "\xEF\xBC\x92\xEF\xBC\x94", false, 0, 0, 0, false},
      {4, "24:00\xFF", false, 0, 0, 0, false},
      {4, " 23:59:60.5 ", true, 23, 59, 60, true},
      // In UCS-2 a unit is read whole: U+0132 is no '2'.
      {2, std::string("\x00\x32\x00\x34", 4), true, 24, 0, 0, true},
      {2, std::string("\x01\x32\x00\x34", 4), false, 0, 0, 0, false},
      {2, std::string("\x00\x32\x00\x34\x20\x00", 6), false, 0, 0, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "encoding " << c.encoding << " text \"" << c.bytes << '"');
    const Read r = readTimeIn(c.encoding, c.bytes);
    ASSERT_EQ(c.ok, r.ok);
    if (!c.ok) continue;
    EXPECT_EQ(c.hour, r.time.hour);
    EXPECT_EQ(c.minute, r.time.minute);
    EXPECT_EQ(c.second, r.time.second);
    EXPECT_EQ(c.beyond, beyondTheClock(r.time));
  }
}

TEST(DateTimeText, TimeOfDayFields) {
  const struct {
    SQL_TIME_STRUCT time;
    bool valid, beyond;
  } cases[] = {
      {{0, 0, 0}, true, false},     {{23, 59, 59}, true, false},  {{23, 59, 60}, true, true},
      {{24, 0, 0}, true, true},     {{24, 0, 1}, false, false},   {{24, 1, 0}, false, false},
      {{22, 59, 60}, false, false}, {{23, 58, 60}, false, false}, {{23, 59, 61}, false, false},
      {{23, 60, 0}, false, false},  {{25, 0, 0}, false, false},   {{0xFFFF, 0, 0}, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.time.hour << ':' << c.time.minute << ':' << c.time.second);
    EXPECT_EQ(c.valid, timeOfDayValid(c.time));
    EXPECT_EQ(c.beyond, beyondTheClock(c.time));
  }
}

}  // namespace
}  // namespace datetime
}  // namespace support
