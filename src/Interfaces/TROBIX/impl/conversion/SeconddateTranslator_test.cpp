/*
 * Checks the SECONDDATE translator in both directions against wire bytes and numbers written out
 * by hand, so that an error shared by encoder and decoder cannot hide. One fixture holds a
 * parameter translator for input and a column translator for output, which share a single fake
 * item collecting the errors. Input tests compare the bytes written to the part; refused values
 * must also leave the part empty and record the expected error code.
 */
#include "Interfaces/TROBIX/impl/conversion/SeconddateTranslator.hpp"

#include <cstring>

#include <gtest/gtest.h>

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

// 1970-01-01 00:00:00 and 2024-03-15 10:11:12, written out by hand.
const Bytes kEpoch{0x01, 0x9A, 0x94, 0x77, 0x0E, 0x00, 0x00, 0x00};
// Day 738961 x 86400 + 36672 seconds for 10:11:12 + 1 = 63846267073, low byte first.
const Bytes kMarch15{0xC1, 0xB8, 0x88, 0xDD, 0x0E, 0x00, 0x00, 0x00};

class SeconddateTranslatorTest : public ::testing::Test {
 protected:
  // The bytes written since the last reset, which is the whole row as the tests see it.
  Bytes row() const {
    const unsigned char* start = m_datapart.getWriteData();
    return Bytes(start, start + m_datapart.m_rowOffset);
  }
  // Needed between two inputs of one test: without it row() would still hold the earlier field,
  // and getErrorCode(0) could report an earlier failure.
  void reset() {
    m_datapart.m_rowOffset = 0;
    m_item.error.clear();
  }
  // The expected wire field of a SECONDDATE parameter: the type code 62, then the eight value
  // bytes, nine in all.
  static Bytes field(const Bytes& value) {
    Bytes out{62};
    out.insert(out.end(), value.begin(), value.end());
    return out;
  }

  // Members are constructed in the order of declaration, so the item must stand before the two
  // translators that take it, and the buffer before the part laid over it.
  FakeTranslatorItem m_item;
  SeconddateTranslator m_param{1, 1, parameterEntry(TypeCode_SECONDDATE), NameBytes(), m_item};
  SeconddateTranslator m_column{2, columnEntry(TypeCode_SECONDDATE), ColumnNames(), m_item};
  PartBuffer m_buffer{64};
  ParametersPart m_datapart{m_buffer.raw()};
};

// The fraction is the largest possible, so rounding instead of dropping it would give second 13
// and a different first value byte.
TEST_F(SeconddateTranslatorTest, TimestampInputCountsSecondsAndDropsTheFraction) {
  SQL_TIMESTAMP_STRUCT ts{2024, 3, 15, 10, 11, 12, 999999999};
  EXPECT_EQ(TROBIX_OK, m_param.translateInput(m_datapart, m_item, ts, nullptr));
  EXPECT_EQ(field(kMarch15), row());
  // The leap second is the next second, the same instant.
  reset();
  EXPECT_EQ(TROBIX_OK, m_param.translateInput(m_datapart, m_item, SQL_TIMESTAMP_STRUCT{2024, 3, 15, 10, 11, 11, 0},
                                              nullptr));
  Bytes earlier = field(kMarch15);
  // Index 0 is the type code, so index 1 is the lowest byte of the value; one second earlier turns
  // 0xC1 into 0xC0.
  earlier[1] = 0xC0;
  EXPECT_EQ(earlier, row());
  reset();
  // Second 60 is accepted at 23:59 and carries over the minute, hour, day and year, giving
  // 1970-01-01 00:00:00.
  EXPECT_EQ(TROBIX_OK, m_param.translateInput(m_datapart, m_item, SQL_TIMESTAMP_STRUCT{1969, 12, 31, 23, 59, 60, 0},
                                              nullptr));
  EXPECT_EQ(field(kEpoch), row());

  // A day missing from a common year, years on both sides of 1 to 9999, the end of the last day,
  // second 60 at a time other than 23:59, and month 0.
  const SQL_TIMESTAMP_STRUCT refused[] = {{2023, 2, 29, 0, 0, 0, 0},   {10000, 1, 1, 0, 0, 0, 0},
                                          {0, 12, 31, 0, 0, 0, 0},     {9999, 12, 31, 24, 0, 0, 0},
                                          {2024, 1, 1, 12, 0, 60, 0},  {2024, 0, 1, 0, 0, 0, 0}};
  for (const SQL_TIMESTAMP_STRUCT& t : refused) {
    reset();
    EXPECT_EQ(TROBIX_NOT_OK, m_param.translateInput(m_datapart, m_item, t, nullptr)) << t.year << "-" << t.month;
    EXPECT_EQ(-10413, m_item.error.getErrorCode(0));
    EXPECT_EQ(0u, m_datapart.m_rowOffset);
  }
}

// 24:00:00 is the next day's midnight: day number of the next day x 86400 + 1,
// the day numbers counted by hand from 1970-01-01 = day 719164. Any minute,
// second or fraction beyond 24:00:00 is past the end of the day and refused.
TEST_F(SeconddateTranslatorTest, TheEndOfTheDayIsTheNextMidnight) {
  struct Case {
    SQL_TIMESTAMP_STRUCT value;
    std::int64_t stored;
  };
  // The rows cross a month end, a year end and the end of February in a leap and a common year.
  // The last is the latest day whose 24:00:00 can still be stored.
  const Case cases[] = {
      {{2024, 1, 15, 24, 0, 0, 0}, 63841132801LL},    // 2024-01-16, day 738902
      {{2023, 12, 31, 24, 0, 0, 0}, 63839836801LL},   // 2024-01-01, day 738887
      {{2024, 2, 28, 24, 0, 0, 0}, 63844934401LL},    // 2024-02-29, day 738946
      {{2024, 2, 29, 24, 0, 0, 0}, 63845020801LL},    // 2024-03-01, day 738947
      {{2023, 2, 28, 24, 0, 0, 0}, 63813398401LL},    // 2023-03-01, day 738581
      {{9999, 12, 30, 24, 0, 0, 0}, 315537984001LL},  // 9999-12-31, day 3652060
  };
  for (const Case& c : cases) {
    reset();
    EXPECT_EQ(TROBIX_OK, m_param.translateInput(m_datapart, m_item, c.value, nullptr)) << c.stored;
    Bytes value(8);
    // Shifting the number gives the low byte first whatever the byte order of the host.
    for (int i = 0; i < 8; ++i) value[i] = static_cast<unsigned char>(static_cast<std::uint64_t>(c.stored) >> (8 * i));
    EXPECT_EQ(field(value), row()) << c.stored;
    EXPECT_EQ(0u, m_item.error.getTotalErrorCount()) << c.stored;
  }

  // 9999-12-31 24:00:00 would be the upper NULL value 315538070401.
  const SQL_TIMESTAMP_STRUCT refused[] = {{9999, 12, 31, 24, 0, 0, 0},
                                          {2024, 1, 15, 24, 30, 0, 0},
                                          {2024, 1, 15, 24, 0, 1, 0},
                                          {2024, 1, 15, 24, 0, 0, 1}};
  // The first value fails because its number is taken by NULL, the other three because they lie
  // beyond 24:00:00.
  for (const SQL_TIMESTAMP_STRUCT& t : refused) {
    reset();
    EXPECT_EQ(TROBIX_NOT_OK, m_param.translateInput(m_datapart, m_item, t, nullptr))
        << t.day << " " << t.minute << ":" << t.second << "." << t.fraction;
    EXPECT_EQ(-10413, m_item.error.getErrorCode(0));  // client error 11
    EXPECT_EQ(0u, m_datapart.m_rowOffset);
  }
}

// An integer is taken as the stored number itself, not as seconds since 1970: 62135769601 is
// 719164 x 86400 + 1, the epoch.
TEST_F(SeconddateTranslatorTest, IntegersAreTheStoredValueWithinTheRange) {
  EXPECT_EQ(TROBIX_OK, m_param.translateInput(m_datapart, m_item, std::int64_t{62135769601}, nullptr));
  EXPECT_EQ(field(kEpoch), row());
  reset();
  // The greatest storable value, 9999-12-31 23:59:59, one below the upper NULL value.
  EXPECT_EQ(TROBIX_OK, m_param.translateInput(m_datapart, m_item, std::uint64_t{315538070400}, nullptr));
  // Both NULL values are refused, so an integer cannot be used to send NULL. The last number is
  // the greatest valid value times 10,000,000, far outside a range counted in seconds. Unlike a
  // bad structure, these give TROBIX_OVERFLOW and a different error code.
  const std::int64_t refused[] = {0, 315538070401LL, -1, 3155380704000000000LL};
  for (std::int64_t v : refused) {
    reset();
    EXPECT_EQ(TROBIX_OVERFLOW, m_param.translateInput(m_datapart, m_item, v, nullptr)) << v;
    EXPECT_EQ(-10811, m_item.error.getErrorCode(0));
    EXPECT_EQ(0u, m_datapart.m_rowOffset);
  }
  std::int64_t big = 0;
  TROBIX_Length ind = 0;
  EXPECT_EQ(TROBIX_OK, m_column.translateOutput(kEpoch.data(), big, &ind, m_item));
  EXPECT_EQ(62135769601, big);
  EXPECT_EQ(8, ind);
  // The 5 is a marker: 62135769601 exceeds the 32-bit maximum of 4294967295, and the failed
  // conversion must leave the target as it was.
  unsigned int u4 = 5;
  EXPECT_EQ(TROBIX_OVERFLOW, m_column.translateOutput(kEpoch.data(), u4, &ind, m_item));
  EXPECT_EQ(5u, u4);
}

TEST_F(SeconddateTranslatorTest, StructureOutputs) {
  SQL_TIMESTAMP_STRUCT ts{};
  TROBIX_Length ind = 0;
  EXPECT_EQ(TROBIX_OK, m_column.translateOutput(kMarch15.data(), ts, &ind, m_item));
  EXPECT_EQ(2024, ts.year);
  EXPECT_EQ(3, ts.month);
  EXPECT_EQ(15, ts.day);
  EXPECT_EQ(10, ts.hour);
  EXPECT_EQ(11, ts.minute);
  EXPECT_EQ(12, ts.second);
  EXPECT_EQ(0u, ts.fraction);
  EXPECT_EQ(16, ind);
  SQL_DATE_STRUCT date{};
  EXPECT_EQ(TROBIX_OK, m_column.translateOutput(kEpoch.data(), date, &ind, m_item));
  EXPECT_EQ(1970, date.year);
  EXPECT_EQ(1, date.month);
  EXPECT_EQ(1, date.day);
  EXPECT_EQ(6, ind);
  SQL_TIME_STRUCT time{};
  EXPECT_EQ(TROBIX_OK, m_column.translateOutput(kMarch15.data(), time, &ind, m_item));
  EXPECT_EQ(10, time.hour);
  EXPECT_EQ(12, time.second);
  EXPECT_EQ(6, ind);
  // The legacy fields of the base for the date and time structures.
  reset();
  // Although the parameter is a SECONDDATE, a date structure goes out as a field of five bytes,
  // not as the nine of field().
  EXPECT_EQ(TROBIX_OK, m_param.translateInput(m_datapart, m_item, SQL_DATE_STRUCT{2024, 3, 15}, nullptr));
  EXPECT_EQ((Bytes{0x0E, 0xE8, 0x87, 0x02, 0x0F}), row());
}

// The values upper and last differ by one: 315538070401 is NULL, while 315538070400 is the last
// real second and must not be.
TEST_F(SeconddateTranslatorTest, NullValues) {
  const Bytes zero(8, 0), upper{0x81, 0xDB, 0x88, 0x77, 0x49, 0x00, 0x00, 0x00},
      last{0x80, 0xDB, 0x88, 0x77, 0x49, 0x00, 0x00, 0x00};
  EXPECT_TRUE(m_column.isNull(zero.data(), m_item));
  EXPECT_TRUE(m_column.isNull(upper.data(), m_item));
  EXPECT_FALSE(m_column.isNull(last.data(), m_item));
  EXPECT_FALSE(m_column.isNull(kEpoch.data(), m_item));
}

}  // namespace
}  // namespace Conversion
}  // namespace TROBIX
