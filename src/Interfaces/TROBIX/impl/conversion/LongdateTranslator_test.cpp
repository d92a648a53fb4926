/*
 * Pins down the LONGDATE conversions by comparing the exact bytes appended to a parameter row and
 * the values read back from hand-built eight-byte fields. The fixture offers one translator built
 * as a parameter for input and one built as a column for output, both using the same fake item.
 * Errors and row bytes pile up in that shared state, so loops clear the errors and reset
 * m_rowOffset wherever the next case depends on a fresh start.
 */
#include "Interfaces/TROBIX/impl/conversion/LongdateTranslator.hpp"

#include <cstring>
#include <limits>

#include <gtest/gtest.h>

#include "Interfaces/TROBIX/impl/errortrace/Error.hpp"
#include "api/Communication/Protocol/ParametersPart.hpp"
#include "api/Communication/Protocol/PartTestSupport.hpp"
#include "testsupport/FakeTranslatorItem.hpp"
#include "testsupport/TestTranslator.hpp"

namespace TROBIX {
namespace Conversion {
namespace {

using namespace Communication::Protocol;
using Communication::Protocol::testing::Bytes;
using Communication::Protocol::testing::PartBuffer;
using testsupport::columnEntry;
using testsupport::FakeTranslatorItem;
using testsupport::parameterEntry;

// Day 719164 x 864000000000 ticks a day = 621357696000000000, plus the one that keeps 0 free for
// NULL.
constexpr std::int64_t kEpoch = 621357696000000001LL;  // 1970-01-01 00:00:00

// Copies the integer in the host's byte order, which equals the field's little-endian layout on a
// little-endian host.
Bytes wire(std::int64_t v) {
  Bytes b(8);
  std::memcpy(b.data(), &v, 8);
  return b;
}

// Takes plain ints so the cases can name impossible dates without casts; the year stays signed, so
// -5 survives the narrowing. The fraction f is in nanoseconds.
SQL_TIMESTAMP_STRUCT timestamp(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, std::uint32_t f = 0) {
  SQL_TIMESTAMP_STRUCT t{};
  t.year = static_cast<std::int16_t>(y);
  t.month = static_cast<std::uint16_t>(mo);
  t.day = static_cast<std::uint16_t>(d);
  t.hour = static_cast<std::uint16_t>(h);
  t.minute = static_cast<std::uint16_t>(mi);
  t.second = static_cast<std::uint16_t>(s);
  t.fraction = f;
  return t;
}

class LongdateTranslatorTest : public ::testing::Test {
 protected:
  // Returns the bytes written so far. The end is m_rowOffset, so setting that to 0 empties the row
  // for the next case.
  Bytes row() const {
    const unsigned char* start = m_datapart.getWriteData();
    return Bytes(start, start + m_datapart.m_rowOffset);
  }

  // Declared first because members are built in order of declaration and both translators take the
  // item in their constructors; likewise m_buffer has to precede m_datapart, which works on its
  // memory.
  FakeTranslatorItem m_item;
  LongdateTranslator m_param{1, 1, parameterEntry(TypeCode_LONGDATE), NameBytes(), m_item};
  LongdateTranslator m_column{2, columnEntry(TypeCode_LONGDATE), ColumnNames(), m_item};
  PartBuffer m_buffer{64};
  ParametersPart m_datapart{m_buffer.raw()};
};

TEST_F(LongdateTranslatorTest, TimestampInputEncodesTheTicks) {
  EXPECT_EQ(TROBIX_OK, m_param.translateInput(m_datapart, m_item, timestamp(1970, 1, 1), nullptr));
  // A field is the type code 61 followed by the eight value bytes, 9 bytes in all.
  Bytes expected{61};
  const Bytes value = wire(kEpoch);
  expected.insert(expected.end(), value.begin(), value.end());
  EXPECT_EQ(expected, row());
  EXPECT_EQ(0u, m_item.error.getTotalErrorCount());
}

TEST_F(LongdateTranslatorTest, TimestampsThatWouldBecomeNullOrNoDateAreRefused) {
  // 2023 has no February 29, the years 10000, 0 and -5 lie outside 1 to 9999, and 9999-12-31
  // 24:00:00 would be stored as the upper NULL. A fraction of 1000000000 nanoseconds is already a
  // whole second.
  const SQL_TIMESTAMP_STRUCT bad[] = {timestamp(2023, 2, 29), timestamp(10000, 1, 1), timestamp(0, 12, 31),
                                      timestamp(-5, 1, 1), timestamp(2023, 13, 1), timestamp(9999, 12, 31, 24),
                                      // Would roll into the next day or second.
                                      timestamp(2024, 1, 15, 25), timestamp(2024, 1, 15, 12, 60),
                                      timestamp(2024, 1, 15, 12, 0, 60), timestamp(2024, 1, 15, 0, 0, 0, 1000000000u)};
  for (const SQL_TIMESTAMP_STRUCT& t : bad) {
    EXPECT_EQ(TROBIX_NOT_OK, m_param.translateInput(m_datapart, m_item, t, nullptr)) << t.year << "-" << t.month;
    EXPECT_EQ(-10413, m_item.error.getErrorCode(0));  // client error 11
    // The offset is still 0, so a refusal writes neither the type code nor part of a value.
    EXPECT_EQ(0, m_datapart.m_rowOffset);
    // Without this the next round would find this round's error at index 0 and pass for the wrong
    // reason.
    m_item.error.clear();
  }
  EXPECT_EQ(TROBIX_OK, m_param.translateInput(m_datapart, m_item, timestamp(2024, 2, 29, 12, 0, 0, 123456789),
                                              nullptr));
  // The leap second counts as the next second, here within 2017-01-01 00:00:00, so it names a real
  // instant, unlike 12:00:60 above.
  EXPECT_EQ(TROBIX_OK, m_param.translateInput(m_datapart, m_item, timestamp(2016, 12, 31, 23, 59, 60, 999999999),
                                              nullptr));
}

// 24:00:00 closes a day and is the next day's midnight: day number of the next
// day x 864000000000 + 1. Day numbers count from 0001-01-01 (1970-01-01 is
// 719164); the ones below were counted from there by hand.
TEST_F(LongdateTranslatorTest, TheEndOfTheDayIsTheNextMidnight) {
  struct Case {
    SQL_TIMESTAMP_STRUCT value;
    std::int64_t stored;
  };
  // For the first case, 738902 x 864000000000 = 638411328000000000, and adding 1 gives the stored
  // value.
  const Case cases[] = {
      // 2024-01-16, day 738902.
      {timestamp(2024, 1, 15, 24), 638411328000000001LL},
      // 2024-01-01, day 738887: month and year roll over.
      {timestamp(2023, 12, 31, 24), 638398368000000001LL},
      // 2024-02-29, day 738946, and 2024-03-01, day 738947 (leap year).
      {timestamp(2024, 2, 28, 24), 638449344000000001LL},
      {timestamp(2024, 2, 29, 24), 638450208000000001LL},
      // 2023-03-01, day 738581 (no leap year).
      {timestamp(2023, 2, 28, 24), 638133984000000001LL},
      // 1582-10-15, day 577737: the calendar switch follows 1582-10-04.
      {timestamp(1582, 10, 4, 24), 499164768000000001LL},
      // 9999-12-31, day 3652060, the last day.
      {timestamp(9999, 12, 30, 24), 3155379840000000001LL},
  };
  for (const Case& c : cases) {
    // Each case compares the whole row, so the field of the previous case has to go first.
    m_datapart.m_rowOffset = 0;
    EXPECT_EQ(TROBIX_OK, m_param.translateInput(m_datapart, m_item, c.value, nullptr)) << c.stored;
    Bytes expected{61};
    const Bytes value = wire(c.stored);
    expected.insert(expected.end(), value.begin(), value.end());
    EXPECT_EQ(expected, row()) << c.stored;
    EXPECT_EQ(0u, m_item.error.getTotalErrorCount()) << c.stored;
  }

  // Past the end of the day, and the end of the last day, whose midnight is
  // the upper NULL value 3155380704000000001.
  const SQL_TIMESTAMP_STRUCT refused[] = {timestamp(9999, 12, 31, 24), timestamp(2024, 1, 15, 24, 30),
                                          timestamp(2024, 1, 15, 24, 0, 1), timestamp(2024, 1, 15, 24, 0, 0, 1),
                                          timestamp(2024, 2, 30, 24)};
  // The hour 24 is good only with minutes, seconds and fraction all zero, and only after a day
  // that exists: February 30 fails although its time is acceptable.
  for (const SQL_TIMESTAMP_STRUCT& t : refused) {
    m_datapart.m_rowOffset = 0;
    EXPECT_EQ(TROBIX_NOT_OK, m_param.translateInput(m_datapart, m_item, t, nullptr))
        << t.day << " " << t.minute << ":" << t.second << "." << t.fraction;
    EXPECT_EQ(-10413, m_item.error.getErrorCode(0));  // client error 11
    EXPECT_EQ(0, m_datapart.m_rowOffset);
    m_item.error.clear();
  }
}

TEST_F(LongdateTranslatorTest, IntegerInputIsTheStoredValueWithinTheRange) {
  EXPECT_EQ(TROBIX_OK, m_param.translateInput(m_datapart, m_item, kEpoch, nullptr));
  const Bytes written = row();
  ASSERT_EQ(9u, written.size());
  EXPECT_EQ(61, written[0]);
  EXPECT_EQ(wire(kEpoch), Bytes(written.begin() + 1, written.end()));
  // The two NULL values and a negative number: accepting either of the first two would silently
  // turn an integer into NULL.
  const std::int64_t refused[] = {0, 3155380704000000001LL, -1};
  for (std::int64_t v : refused) {
    // Integers out of range give TROBIX_OVERFLOW with error 6, whereas a bad timestamp gives
    // TROBIX_NOT_OK with error 11.
    EXPECT_EQ(TROBIX_OVERFLOW, m_param.translateInput(m_datapart, m_item, v, nullptr)) << v;
    EXPECT_EQ(-10811, m_item.error.getErrorCode(0));  // client error 6
    m_item.error.clear();
  }
  // One more than the largest std::int64_t; converted to signed it would turn negative.
  EXPECT_EQ(TROBIX_OVERFLOW, m_param.translateInput(m_datapart, m_item, std::uint64_t{1} << 63, nullptr));
}

// The refusal names the value as the application gave it.
TEST_F(LongdateTranslatorTest, RefusedIntegerNamedInTheMessage) {
  // The smallest std::int64_t is the delicate one, since its magnitude does not fit the signed
  // type and the text cannot be made by negating it.
  const struct {
    std::int64_t v;
    const char* text;
  } signedCases[] = {{0, "'0'"}, {-1, "'-1'"}, {std::numeric_limits<std::int64_t>::min(), "'-9223372036854775808'"},
                     {3155380704000000001LL, "'3155380704000000001'"}};
  for (const auto& c : signedCases) {
    EXPECT_EQ(TROBIX_OVERFLOW, m_param.translateInput(m_datapart, m_item, c.v, nullptr)) << c.text;
    EXPECT_NE(nullptr, std::strstr(m_item.firstMessage(), c.text)) << m_item.firstMessage();
    m_item.error.clear();
  }
  // Read as signed these would appear as -9223372036854775808 and -1, which the application did
  // not pass.
  const struct {
    std::uint64_t v;
    const char* text;
  } unsignedCases[] = {{std::uint64_t{1} << 63, "'9223372036854775808'"},
                       {std::numeric_limits<std::uint64_t>::max(), "'18446744073709551615'"}};
  for (const auto& c : unsignedCases) {
    EXPECT_EQ(TROBIX_OVERFLOW, m_param.translateInput(m_datapart, m_item, c.v, nullptr)) << c.text;
    EXPECT_NE(nullptr, std::strstr(m_item.firstMessage(), c.text)) << m_item.firstMessage();
    m_item.error.clear();
  }
}

TEST_F(LongdateTranslatorTest, DateAndTimeInputWriteTheLegacyFields) {
  EXPECT_EQ(TROBIX_OK, m_param.translateInput(m_datapart, m_item, SQL_DATE_STRUCT{2024, 3, 15}, nullptr));
  // Type code 14, then the year 2024 = 0x07E8 low byte first with the top bit of its high byte set
  // (0x07 becomes 0x87), the month counted from zero (March is 2), and the day 15.
  EXPECT_EQ((Bytes{0x0E, 0xE8, 0x87, 0x02, 0x0F}), row());
  m_datapart.m_rowOffset = 0;
  EXPECT_EQ(TROBIX_OK, m_param.translateInput(m_datapart, m_item, SQL_TIME_STRUCT{13, 5, 9}, nullptr));
  // Type code 15, the hour 13 with its top bit set (0x8D), the minute 5, then the seconds as
  // milliseconds: 9 s = 9000 = 0x2328, low byte first.
  EXPECT_EQ((Bytes{0x0F, 0x8D, 0x05, 0x28, 0x23}), row());
  m_datapart.m_rowOffset = 0;
  // Month 0 would become -1 in the zero-based month byte, and a negative year is no valid date.
  for (const SQL_DATE_STRUCT& bad : {SQL_DATE_STRUCT{2024, 0, 15}, SQL_DATE_STRUCT{-1, 1, 1}}) {
    EXPECT_EQ(TROBIX_NOT_OK, m_param.translateInput(m_datapart, m_item, bad, nullptr)) << bad.year;
    EXPECT_EQ(-10411, m_item.error.getErrorCode(0));  // client error 9
    EXPECT_EQ(0, m_datapart.m_rowOffset);
    m_item.error.clear();
  }
  EXPECT_EQ(TROBIX_NOT_OK, m_param.translateInput(m_datapart, m_item, SQL_TIME_STRUCT{24, 0, 1}, nullptr));
  EXPECT_EQ(-10412, m_item.error.getErrorCode(0));  // client error 10
  EXPECT_EQ(0, m_datapart.m_rowOffset);
  // Midnight at the end of the day is a valid time by itself, while the second after it, tried
  // just above, is not.
  EXPECT_EQ(TROBIX_OK, m_param.translateInput(m_datapart, m_item, SQL_TIME_STRUCT{24, 0, 0}, nullptr));
  // 60 seconds only as the leap second.
  m_datapart.m_rowOffset = 0;
  EXPECT_EQ(TROBIX_NOT_OK, m_param.translateInput(m_datapart, m_item, SQL_TIME_STRUCT{12, 0, 60}, nullptr));
  EXPECT_EQ(0, m_datapart.m_rowOffset);
  EXPECT_EQ(TROBIX_OK, m_param.translateInput(m_datapart, m_item, SQL_TIME_STRUCT{23, 59, 60}, nullptr));
  // The leap second is written as it stands, not moved to the next minute: 0x97 is hour 23 with
  // its top bit set, 0x3B is 59, and 60 s = 60000 ms = 0xEA60.
  EXPECT_EQ((Bytes{0x0F, 0x97, 0x3B, 0x60, 0xEA}), row());
}

TEST_F(LongdateTranslatorTest, OutputIntoIntegersAndStructures) {
  const Bytes epoch = wire(kEpoch);
  std::int64_t big = 0;
  TROBIX_Length ind = 0;
  EXPECT_EQ(TROBIX_OK, m_column.translateOutput(epoch.data(), big, &ind, m_item));
  EXPECT_EQ(kEpoch, big);
  EXPECT_EQ(8, ind);
  // The odd starting values 77 and 5 show that an overflow leaves the variable and the length
  // indicator untouched.
  int small = 77;
  ind = 5;
  EXPECT_EQ(TROBIX_OVERFLOW, m_column.translateOutput(epoch.data(), small, &ind, m_item));
  EXPECT_EQ(77, small);
  EXPECT_EQ(5, ind);
  EXPECT_EQ(-10811, m_item.error.getErrorCode(0));
  EXPECT_NE(nullptr, std::strstr(m_item.firstMessage(), "621357696000000001")) << m_item.firstMessage();

  SQL_TIMESTAMP_STRUCT ts{};
  // The temporary from wire lives until the end of the full expression, so its data pointer stays
  // valid throughout the call.
  EXPECT_EQ(TROBIX_OK, m_column.translateOutput(wire(1).data(), ts, &ind, m_item));
  EXPECT_EQ(1, ts.year);
  EXPECT_EQ(1, ts.month);
  EXPECT_EQ(1, ts.day);
  EXPECT_EQ(0u, ts.fraction);
  // The size of the structure: six 2-byte fields and a 4-byte fraction. For SQL_DATE_STRUCT below
  // it is three 2-byte fields, 6 bytes.
  EXPECT_EQ(16, ind);
  SQL_DATE_STRUCT date{};
  EXPECT_EQ(TROBIX_OK, m_column.translateOutput(epoch.data(), date, &ind, m_item));
  EXPECT_EQ(1970, date.year);
  EXPECT_EQ(6, ind);
  char text[40];
  // 19 characters up to the seconds, the point and nine fraction digits make 29. The fraction 400
  // is nanoseconds, so it is padded on the left to 000000400.
  EXPECT_EQ(29, m_column.formatTimestamp(text, sizeof text, timestamp(2024, 3, 15, 1, 2, 3, 400)));
  EXPECT_STREQ("2024-03-15 01:02:03.000000400", text);
}

TEST_F(LongdateTranslatorTest, NullValues) {
  // Tests each NULL value and its nearest neighbour, so a limit that is off by one at either end
  // fails here.
  EXPECT_TRUE(m_column.isNull(wire(0).data(), m_item));
  EXPECT_TRUE(m_column.isNull(wire(3155380704000000001LL).data(), m_item));
  EXPECT_FALSE(m_column.isNull(wire(1).data(), m_item));
  EXPECT_FALSE(m_column.isNull(wire(3155380704000000000LL).data(), m_item));
}

}  // namespace
}  // namespace Conversion
}  // namespace TROBIX
