/*
 * Checks, byte by byte, how date, time and timestamp structures turn into wire fields and back.
 * The input tests pass structures to parameter translators that append to a parameters part, then
 * compare the row's bytes or the recorded error; the output tests decode row bytes through column
 * translators. Input fields open with a type byte (0x10, 0x0E or 0x0F) that the values read from a
 * row lack. In both directions the top bit of the year and of the hour marks that half as present,
 * months count from 0, and seconds travel as milliseconds.
 */
#include <vector>

#include <gtest/gtest.h>

#include "Interfaces/TROBIX/impl/conversion/ShellTranslators.hpp"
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

// Holds three translators at positions 1, 2 and 3 that write into one part, so the position in an
// error message tells which of them refused.
class LegacyStructureInputTest : public ::testing::Test {
 protected:
  // Relies on getWriteData() answering the start of the row, not the next free byte: m_rowOffset
  // counts the bytes written from there.
  Bytes row() const {
    const unsigned char* start = m_datapart.getWriteData();
    return Bytes(start, start + m_datapart.m_rowOffset);
  }
  // A failed conversion does not end the test: it is reported with the item's first message, and
  // the row is returned for the caller's comparison.
  template <class S>
  Bytes send(const Translator& t, const S& value) {
    // Back to the row's start, so that the result holds this one field and repeated calls do not
    // fill the 64 bytes.
    m_datapart.m_rowOffset = 0;
    m_item.error.clear();
    const TROBIX_Retcode rc = t.translateInput(m_datapart, m_item, value, nullptr);
    EXPECT_EQ(TROBIX_OK, rc) << m_item.firstMessage();
    return row();
  }
  // Expects a refusal that leaves the row empty and returns the code of the first error, for the
  // caller to compare.
  template <class S>
  int refuse(const Translator& t, const S& value) {
    m_datapart.m_rowOffset = 0;
    m_item.error.clear();
    EXPECT_EQ(TROBIX_NOT_OK, t.translateInput(m_datapart, m_item, value, nullptr));
    EXPECT_EQ(0, m_datapart.m_rowOffset);
    // A refusal that recorded nothing gives 0, which matches none of the expected codes, instead
    // of reading entry 0 of an empty list.
    return m_item.error.getTotalErrorCount() == 0 ? 0 : m_item.error.getErrorCode(0);
  }

  // Declared first because the translators below take it in their initializers; m_buffer likewise
  // has to precede m_datapart, which lies over its memory.
  FakeTranslatorItem m_item;
  TimestampTranslator m_timestamp{1, 1, parameterEntry(TypeCode_TIMESTAMP), NameBytes(), m_item};
  DateTranslator m_date{2, 2, parameterEntry(TypeCode_DATE), NameBytes(), m_item};
  TimeTranslator m_time{3, 3, parameterEntry(TypeCode_TIME), NameBytes(), m_item};
  PartBuffer m_buffer{64};
  ParametersPart m_datapart{m_buffer.raw()};
};

// The wire field goes by the structure, not by the parameter's type.
TEST_F(LegacyStructureInputTest, StructuresWriteTheLegacyFields) {
  // Year 2024 is 0x07E8, sent low byte first with the top bit set: E8 87. Hour 12 becomes 0x8C,
  // and 45 s are 45000 ms = 0xAFC8, sent as C8 AF.
  const SQL_TIMESTAMP_STRUCT noon{2024, 1, 15, 12, 30, 45, 0};
  const Bytes timestamp{0x10, 0xE8, 0x87, 0x00, 0x0F, 0x8C, 0x1E, 0xC8, 0xAF};
  EXPECT_EQ(timestamp, send(m_timestamp, noon));
  EXPECT_EQ(timestamp, send(m_date, noon));
  // Cut to whole milliseconds: 45,999.
  EXPECT_EQ((Bytes{0x10, 0xE8, 0x87, 0x00, 0x0F, 0x8C, 0x1E, 0xAF, 0xB3}),
            send(m_timestamp, SQL_TIMESTAMP_STRUCT{2024, 1, 15, 12, 30, 45, 999999999}));
  // The leap second as 60,500 ms.
  EXPECT_EQ((Bytes{0x10, 0xDF, 0x87, 0x0B, 0x1F, 0x97, 0x3B, 0x54, 0xEC}),
            send(m_time, SQL_TIMESTAMP_STRUCT{2015, 12, 31, 23, 59, 60, 500000000}));
  const Bytes date{0x0E, 0xE8, 0x87, 0x02, 0x0F};
  EXPECT_EQ(date, send(m_timestamp, SQL_DATE_STRUCT{2024, 3, 15}));
  EXPECT_EQ(date, send(m_time, SQL_DATE_STRUCT{2024, 3, 15}));
  // The largest year, 0x7FFF, fills all fifteen bits beside the present bit; year 0 below leaves
  // just that bit, 00 80.
  EXPECT_EQ((Bytes{0x0E, 0xFF, 0xFF, 0x0B, 0x1F}), send(m_date, SQL_DATE_STRUCT{32767, 12, 31}));
  EXPECT_EQ((Bytes{0x0E, 0x00, 0x80, 0x00, 0x01}), send(m_date, SQL_DATE_STRUCT{0, 1, 1}));
  // 9 s are 9000 ms = 0x2328, and hour 13 with the present bit is 0x8D.
  const Bytes time{0x0F, 0x8D, 0x05, 0x28, 0x23};
  EXPECT_EQ(time, send(m_timestamp, SQL_TIME_STRUCT{13, 5, 9}));
  EXPECT_EQ(time, send(m_date, SQL_TIME_STRUCT{13, 5, 9}));
  EXPECT_EQ((Bytes{0x0F, 0x98, 0x00, 0x00, 0x00}), send(m_time, SQL_TIME_STRUCT{24, 0, 0}));
}

// A field the wire would carry as another value (month 0 as 255, hour 25,
// a fraction of a second or more) is refused before anything is written.
TEST_F(LegacyStructureInputTest, FieldsThatNameNoDateOrTimeAreRefused) {
  constexpr int kDate = -10411, kTime = -10412, kTimestamp = -10413;
  const SQL_DATE_STRUCT dates[] = {{2024, 0, 15}, {2024, 13, 1}, {2023, 2, 29}, {-1, 1, 1}, {2024, 1, 0}};
  for (const SQL_DATE_STRUCT& d : dates) EXPECT_EQ(kDate, refuse(m_date, d)) << d.year << "-" << d.month;
  // 24:00:00 is accepted by the test above, but one second later is not. Second 60 is refused at
  // 12:00, whereas 23:59:60 passes in a timestamp.
  const SQL_TIME_STRUCT times[] = {{25, 0, 0}, {12, 60, 0}, {12, 0, 60}, {24, 0, 1}};
  for (const SQL_TIME_STRUCT& t : times) EXPECT_EQ(kTime, refuse(m_time, t)) << t.hour << ":" << t.minute;
  // Hour 24 is refused here even at 24:00:00, unlike in a time structure. The last fraction is one
  // above the largest accepted, 999999999 ns.
  const SQL_TIMESTAMP_STRUCT stamps[] = {{2024, 1, 15, 25, 0, 0, 0},      {2024, 1, 15, 24, 0, 0, 0},
                                         {2024, 1, 15, 12, 0, 60, 0},     {2023, 2, 29, 0, 0, 0, 0},
                                         {2024, 0, 1, 0, 0, 0, 0},        {2024, 1, 15, 0, 0, 0, 1000000000u}};
  for (const SQL_TIMESTAMP_STRUCT& s : stamps) {
    EXPECT_EQ(kTimestamp, refuse(m_timestamp, s)) << s.year << "-" << s.month << " " << s.hour << " " << s.fraction;
  }
  // The list is cleared before each attempt, so this is the message of the last stamp alone.
  EXPECT_STREQ("Illegal TIMESTAMP value for parameter/column (1)", m_item.firstMessage());
}

// A timestamp field takes 9 bytes, one more than the buffer offers. The date's 5 bytes still fit
// afterwards, which shows that the failed attempt used up no room and left no field open.
TEST_F(LegacyStructureInputTest, FullPartLeavesThePartAsItWas) {
  PartBuffer small{8};
  ParametersPart part{small.raw()};
  EXPECT_EQ(TROBIX_BUFFER_FULL,
            m_timestamp.translateInput(part, m_item, SQL_TIMESTAMP_STRUCT{2024, 1, 15, 0, 0, 0, 0}, nullptr));
  EXPECT_EQ(0, part.m_rowOffset);
  EXPECT_EQ(0u, m_item.error.getTotalErrorCount());
  EXPECT_EQ(TROBIX_OK, m_timestamp.translateInput(part, m_item, SQL_DATE_STRUCT{2024, 1, 15}, nullptr));
  EXPECT_EQ(5, part.m_rowOffset);
}

using Fields = std::vector<long long>;

// Every structure output of `t` for `value`, with the indicators.
Fields decode(const Translator& t, const Bytes& value, TranslatorItem& item) {
  SQL_TIMESTAMP_STRUCT ts{};
  SQL_DATE_STRUCT d{};
  SQL_TIME_STRUCT tm{};
  TROBIX_Length i1 = 0, i2 = 0, i3 = 0;
  // The same bytes go through all three overloads, so the date and time structures can be checked
  // against the timestamp's halves.
  EXPECT_EQ(TROBIX_OK, t.translateOutput(value.data(), ts, &i1, item));
  EXPECT_EQ(TROBIX_OK, t.translateOutput(value.data(), d, &i2, item));
  EXPECT_EQ(TROBIX_OK, t.translateOutput(value.data(), tm, &i3, item));
  // The indicators carry the structure sizes: six 2-byte fields and a 4-byte fraction make 16,
  // three 2-byte fields make 6.
  EXPECT_EQ((Fields{16, 6, 6}), (Fields{i1, i2, i3}));
  EXPECT_EQ((Fields{ts.year, ts.month, ts.day}), (Fields{d.year, d.month, d.day}));
  EXPECT_EQ((Fields{ts.hour, ts.minute, ts.second}), (Fields{tm.hour, tm.minute, tm.second}));
  return {ts.year, ts.month, ts.day, ts.hour, ts.minute, ts.second, ts.fraction};
}

class LegacyOutputTest : public ::testing::Test {
 protected:
  FakeTranslatorItem m_item;
  TimestampTranslator m_timestamp{1, columnEntry(TypeCode_TIMESTAMP), ColumnNames(), m_item};
  EvalTypeDateTranslator m_date{2, columnEntry(TypeCode_DATE), ColumnNames(), m_item};
  EvalTypeTimeTranslator m_time{3, columnEntry(TypeCode_TIME), ColumnNames(), m_item};
};

// A value is NULL when no present bit is set, whatever the other bits say: 0x7F in the year's high
// byte and in the hour is NULL although the rest is all ones. In a timestamp either bit alone
// makes the value non-NULL.
TEST_F(LegacyOutputTest, NullByThePresentBits) {
  struct Case {
    const Translator* t;
    Bytes value;
    bool null;
  };
  const Case cases[] = {
      {&m_timestamp, {0, 0, 0, 0, 0, 0, 0, 0}, true},
      {&m_timestamp, {0xFF, 0x7F, 0xFF, 0xFF, 0x7F, 0xFF, 0xFF, 0xFF}, true},
      {&m_timestamp, {0x00, 0x80, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00}, false},
      {&m_timestamp, {0x00, 0x00, 0x00, 0x00, 0x80, 0x00, 0x00, 0x00}, false},
      {&m_date, {0x00, 0x00, 0x00, 0x00}, true},
      {&m_date, {0x00, 0x88, 0x00, 0x01}, false},
      {&m_date, {0x00, 0x80, 0x00, 0x01}, false},
      {&m_time, {0x00, 0x00, 0x00, 0x00}, true},
      {&m_time, {0x7F, 0xFF, 0xFF, 0xFF}, true},
      {&m_time, {0x80, 0x00, 0x00, 0x00}, false},
  };
  for (const Case& c : cases) {
    // Prints the case's index, since the table rows have no names.
    EXPECT_EQ(c.null, c.t->isNull(c.value.data(), m_item)) << (&c - cases);
  }
}

// The milliseconds split into seconds and a nanosecond fraction: 5F EA is 0xEA5F = 59999, hence 59
// s and 999000000. 60 EA is 60000 and stays second 60 instead of rolling into the next day.
TEST_F(LegacyOutputTest, StructuresFromTheWireBytes) {
  EXPECT_EQ((Fields{2024, 1, 15, 12, 30, 45, 0}),
            decode(m_timestamp, {0xE8, 0x87, 0x00, 0x0F, 0x8C, 0x1E, 0xC8, 0xAF}, m_item));
  // 59,999 ms: the time structure drops the milliseconds, still OK.
  EXPECT_EQ((Fields{2024, 1, 15, 12, 30, 59, 999000000}),
            decode(m_timestamp, {0xE8, 0x87, 0x00, 0x0F, 0x8C, 0x1E, 0x5F, 0xEA}, m_item));
  EXPECT_EQ((Fields{0, 1, 1, 0, 0, 0, 0}), decode(m_timestamp, {0x00, 0x80, 0x00, 0x01, 0, 0, 0, 0}, m_item));
  EXPECT_EQ((Fields{32767, 12, 31, 23, 59, 60, 0}),
            decode(m_timestamp, {0xFF, 0xFF, 0x0B, 0x1F, 0x97, 0x3B, 0x60, 0xEA}, m_item));
  // A DATE value is the first half of the image, a TIME value the second.
  EXPECT_EQ((Fields{2048, 1, 1, 0, 0, 0, 0}), decode(m_date, {0x00, 0x88, 0x00, 0x01}, m_item));
  // Without a date half the year and day read 0, while the month reads 1 because the wire's 0 is
  // counted up. 39 B0 is 0xB039 = 45113 ms.
  EXPECT_EQ((Fields{0, 1, 0, 12, 30, 45, 113000000}), decode(m_time, {0x8C, 0x1E, 0x39, 0xB0}, m_item));
}

}  // namespace
}  // namespace Conversion
}  // namespace TROBIX
