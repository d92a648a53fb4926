/*
 * Tests the day-count and second-count translators side by side, with integers, date and time
 * structures, and text in six encodings. A fixture owns the translators, a parameter part and an
 * item that collects errors. Input tests convert a host value and compare the bytes that land in
 * the part, whereas output tests feed hand-built wire bytes and inspect the host variable, the
 * indicator and the return code. Part and errors are shared by the calls within a test, so helpers
 * or the test itself clear them between cases. Failure cases also check that nothing was written.
 */
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Interfaces/TROBIX/impl/conversion/DaydateTranslator.hpp"
#include "Interfaces/TROBIX/impl/conversion/SecondtimeTranslator.hpp"
#include "api/Communication/Protocol/ParametersPart.hpp"
#include "api/Communication/Protocol/PartTestSupport.hpp"
#include "testsupport/EncodedText.hpp"
#include "testsupport/FakeTranslatorItem.hpp"
#include "testsupport/TestTranslator.hpp"
#include "testsupport/TranslatorTextCalls.hpp"

namespace TROBIX {
namespace Conversion {
namespace {

using namespace Communication::Protocol;
using Communication::Protocol::testing::Bytes;
using Communication::Protocol::testing::PartBuffer;
using testsupport::columnEntry;
using testsupport::encode;
using testsupport::FakeTranslatorItem;
using testsupport::parameterEntry;

// These are the codes getErrorCode reports. The comments in this code use shorter error numbers
// for some of them: 6 is kOverflow, 10 is kTime, 18 is kOpenField and 20 is kShortBuffer.
constexpr int kOverflow = -10811, kNotSupported = -10404, kDate = -10411, kTime = -10412, kOpenField = -10427,
              kShortBuffer = -10401, kIndicator = -10307;

// Builds the four stored bytes by shifting, so that expectations do not depend on the byte order
// of the machine running the tests. wire(-5) gives FB FF FF FF.
Bytes wire(std::int32_t v) {
  const std::uint32_t u = static_cast<std::uint32_t>(v);
  return Bytes{static_cast<unsigned char>(u), static_cast<unsigned char>(u >> 8),
               static_cast<unsigned char>(u >> 16), static_cast<unsigned char>(u >> 24)};
}

// Takes plain ints so that tables can list values without casts. The year stays signed, which lets
// a test pass -1; the time part defaults to midnight.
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

// The flag is set in the constructor because translators are handed the item when they are built.
// The output tests later pass the ordinary item to the Kuvo translators and still expect Kuvo
// text, so the setting has to be picked up at construction.
struct KuvoItem : FakeTranslatorItem {
  KuvoItem() { kuvotimeformat = true; }
};

// Each test gets a fresh fixture. Member order matters: the items must exist before the
// translators built with them, and the buffer before the part that wraps it.
class IntegerDateTimeTest : public ::testing::Test {
 protected:
  // The bytes written so far; m_rowOffset is the end of the last complete field, so an empty
  // result means that no field was added.
  Bytes row() const {
    const unsigned char* start = m_datapart.getWriteData();
    return Bytes(start, start + m_datapart.m_rowOffset);
  }
  // Rewinds the part so that the next field starts at offset 0 again. It does not touch
  // m_fieldsize, so a test that changes it must put it back itself.
  void reset() {
    m_datapart.m_rowOffset = 0;
    m_item.error.clear();
  }
  // Returns 0 when there is no error, which avoids asking for entry 0 of an empty list.
  int firstError() const { return m_item.error.getTotalErrorCount() == 0 ? 0 : m_item.error.getErrorCode(0); }
  // Resets first, so each call stands alone. The byte count is passed both as indicator and as
  // buffer length, with no terminator, so the text ends exactly where the data does.
  TROBIX_Retcode sendText(const Translator& t, int n, const std::u32string& text) {
    reset();
    const Bytes bytes = encode(n, text);
    const TROBIX_Length ind = static_cast<TROBIX_Length>(bytes.size());
    const unsigned char* data = bytes.data();
    return testsupport::textInput(t, n, m_datapart, m_item, data, &ind, ind);
  }
  // What one output call left behind, guard bytes included, so that a test can compare the whole
  // buffer at once.
  struct Output {
    TROBIX_Retcode rc;
    TROBIX_Length indicator;
    Bytes buffer;
  };
  // Encoding n (1 ASCII, 4 UTF-8, 2/3 UCS-2 BE/LE, 8/9 UCS-4 BE/LE) into a
  // buffer of `length` bytes followed by two guard bytes.
  Output read(const Translator& t, int n, std::int32_t stored, TROBIX_Length length, bool terminate) {
    // Only the errors are cleared, as output does not use the parameter part.
    m_item.error.clear();
    const Bytes value = wire(stored);
    // The 0xEE filling shows which bytes were written: anything past the text, and above all the
    // two guard bytes, must still hold it afterwards.
    Bytes buffer(static_cast<std::size_t>(length) + 2, 0xEE);
    char* data = reinterpret_cast<char*>(buffer.data());
    // An unlikely start value, so that a refused call can be shown to have left the indicator
    // alone.
    TROBIX_Length ind = -99;
    const TROBIX_Retcode rc = testsupport::textOutput(t, n, value.data(), data, length, &ind, terminate, m_item);
    return Output{rc, ind, buffer};
  }

  FakeTranslatorItem m_item;
  KuvoItem m_kuvoItem;
  // The first pair is built from parameter entries and serves the input tests; the column
  // translators below it serve mostly for output.
  DaydateTranslator m_daydate{1, 1, parameterEntry(TypeCode_DAYDATE), NameBytes(), m_item};
  SecondtimeTranslator m_secondtime{2, 2, parameterEntry(TypeCode_SECONDTIME), NameBytes(), m_item};
  // DATE and TIME columns from data format version 3 on.
  DaydateTranslator m_dateColumn{3, columnEntry(TypeCode_DATE), ColumnNames(), m_item};
  // Uses the TIME type code with the same translator class, so the column tests also show that
  // TIME values are handled as second counts.
  SecondtimeTranslator m_timeColumn{4, columnEntry(TypeCode_TIME), ColumnNames(), m_item};
  // Same classes as above but built with the Kuvo item, so their text output has no separators,
  // such as 19700101 and 134510.
  DaydateTranslator m_kuvoDaydate{5, columnEntry(TypeCode_DAYDATE), ColumnNames(), m_kuvoItem};
  SecondtimeTranslator m_kuvoSecondtime{6, columnEntry(TypeCode_SECONDTIME), ColumnNames(), m_kuvoItem};
  // Room for twelve five-byte fields, more than any test needs, so a full part has to be set up on
  // purpose.
  PartBuffer m_buffer{64};
  ParametersPart m_datapart{m_buffer.raw()};
};

// ---- Host integers: the stored integer itself ----

TEST_F(IntegerDateTimeTest, IntegerInputIsAStoredValueOfTheType) {
  // The sign of host picks signed or unsigned and its magnitude the size in bytes, which lets one
  // table cover several overloads.
  struct Case {
    const Translator* t;
    int host;  // 1/2/4/8 signed, -1/-2/-4/-8 unsigned
    std::int64_t value;
    Bytes field;  // empty: error 6 and TROBIX_OVERFLOW
  };
  // Holds both ends of each range and their outer neighbours: 1 and 3652061 pass for a date while
  // 0 and 3652062 fail, and for a time 86401 passes and 86402 fails. The values 4294967295 and
  // 2147483648 would turn negative if they were narrowed before the check.
  const std::vector<Case> cases = {
      {&m_daydate, 4, 719165, {0x3F, 0x3D, 0xF9, 0x0A, 0x00}},
      {&m_daydate, 8, 3652061, {0x3F, 0xDD, 0xB9, 0x37, 0x00}},
      {&m_daydate, -1, 1, {0x3F, 0x01, 0x00, 0x00, 0x00}},
      {&m_daydate, 8, 0, {}},
      {&m_daydate, 4, 3652062, {}},
      {&m_daydate, 8, -1, {}},
      {&m_daydate, -4, 4294967295LL, {}},
      {&m_daydate, 8, 2147483648LL, {}},
      {&m_secondtime, 2, 1, {0x40, 0x01, 0x00, 0x00, 0x00}},
      {&m_secondtime, -4, 86401, {0x40, 0x81, 0x51, 0x01, 0x00}},
      {&m_secondtime, -8, 49511, {0x40, 0x67, 0xC1, 0x00, 0x00}},
      {&m_secondtime, 1, 0, {}},
      {&m_secondtime, 4, 86402, {}},
      {&m_secondtime, 2, -5, {}},
  };
  for (const Case& c : cases) {
    reset();
    const std::string where = "case " + std::to_string(&c - cases.data());
    TROBIX_Retcode rc = TROBIX_NOT_OK;
    // The cast selects the overload under test; without it each row would go to the 64-bit one.
    // The default branch stands for -8.
    switch (c.host) {
      case 1: rc = c.t->translateInput(m_datapart, m_item, static_cast<signed char>(c.value), nullptr); break;
      case 2: rc = c.t->translateInput(m_datapart, m_item, static_cast<short>(c.value), nullptr); break;
      case 4: rc = c.t->translateInput(m_datapart, m_item, static_cast<int>(c.value), nullptr); break;
      case 8: rc = c.t->translateInput(m_datapart, m_item, static_cast<std::int64_t>(c.value), nullptr); break;
      case -1: rc = c.t->translateInput(m_datapart, m_item, static_cast<unsigned char>(c.value), nullptr); break;
      case -2: rc = c.t->translateInput(m_datapart, m_item, static_cast<unsigned short>(c.value), nullptr); break;
      case -4: rc = c.t->translateInput(m_datapart, m_item, static_cast<unsigned int>(c.value), nullptr); break;
      default: rc = c.t->translateInput(m_datapart, m_item, static_cast<std::uint64_t>(c.value), nullptr); break;
    }
    if (c.field.empty()) {
      EXPECT_EQ(TROBIX_OVERFLOW, rc) << where;
      EXPECT_EQ(kOverflow, firstError()) << where;
      // The message must show the number as the caller gave it, so 4294967295 has to appear as
      // such and not as -1.
      EXPECT_NE(nullptr, std::strstr(m_item.firstMessage(), std::to_string(c.value).c_str()))
          << where << ": " << m_item.firstMessage();
      // A refused value must not leave a partial field behind.
      EXPECT_EQ(0u, m_datapart.m_rowOffset) << where;
    } else {
      EXPECT_EQ(TROBIX_OK, rc) << where << ": " << m_item.firstMessage();
      EXPECT_EQ(c.field, row()) << where;
    }
  }
}

TEST_F(IntegerDateTimeTest, IntegerOutputByTheHostTypesRange) {
  const Bytes lastDay = wire(3652061), endOfDay = wire(86401), negative = wire(-5);
  unsigned char u1 = 0;
  TROBIX_Length ind = 0;
  // The temporary from wire lives until the end of the full expression, so its data pointer is
  // valid during the call.
  EXPECT_EQ(TROBIX_OK, m_daydate.translateOutput(wire(1).data(), u1, &ind, m_item));
  EXPECT_EQ(1, u1);
  EXPECT_EQ(1, ind);
  // 3652061 is above 32767. The start values 7 and 5 must survive, which shows that neither the
  // variable nor the indicator is set on overflow.
  short i2 = 7;
  ind = 5;
  EXPECT_EQ(TROBIX_OVERFLOW, m_dateColumn.translateOutput(lastDay.data(), i2, &ind, m_item));
  EXPECT_EQ(7, i2);
  EXPECT_EQ(5, ind);
  EXPECT_EQ(kOverflow, firstError());
  EXPECT_NE(nullptr, std::strstr(m_item.firstMessage(), "'3652061'")) << m_item.firstMessage();
  // The same stored value fits 32 bits, and the indicator then reports the size of the host type,
  // 4.
  int i4 = 0;
  EXPECT_EQ(TROBIX_OK, m_dateColumn.translateOutput(lastDay.data(), i4, &ind, m_item));
  EXPECT_EQ(3652061, i4);
  EXPECT_EQ(4, ind);
  // 86401 is just beyond the 65535 an unsigned short can hold, so the end of the day overflows
  // although it is a valid time.
  unsigned short u2 = 9;
  // Cleared so that the message read below belongs to this call and not to the earlier overflow.
  m_item.error.clear();
  EXPECT_EQ(TROBIX_OVERFLOW, m_timeColumn.translateOutput(endOfDay.data(), u2, &ind, m_item));
  EXPECT_EQ(9, u2);
  EXPECT_NE(nullptr, std::strstr(m_item.firstMessage(), "'86401'")) << m_item.firstMessage();
  // A negative integer a peer sent: no unsigned type takes it.
  std::uint64_t u8 = 3;
  EXPECT_EQ(TROBIX_OVERFLOW, m_timeColumn.translateOutput(negative.data(), u8, &ind, m_item));
  EXPECT_EQ(3u, u8);
  // A signed 64-bit variable does take -5: output is limited by the host type only, not by the
  // values of a time.
  std::int64_t i8 = 0;
  EXPECT_EQ(TROBIX_OK, m_timeColumn.translateOutput(negative.data(), i8, &ind, m_item));
  EXPECT_EQ(-5, i8);
  EXPECT_EQ(8, ind);
}

// ---- Structures ----

TEST_F(IntegerDateTimeTest, DaydateStructuresAcrossTheCalendar) {
  // The stored value is the day number counted from 1 for 0001-01-01. The two 1582 rows are
  // consecutive numbers although the dates are the 4th and the 15th, so the ten dates between them
  // have no stored value.
  const struct {
    std::int32_t stored;
    int year, month, day;
  } landmarks[] = {{1, 1, 1, 1},          {577737, 1582, 10, 4}, {577738, 1582, 10, 15},
                   {719165, 1970, 1, 1},  {738918, 2024, 1, 31}, {3652061, 9999, 12, 31}};
  for (const auto& l : landmarks) {
    SQL_DATE_STRUCT date{};
    TROBIX_Length ind = 0;
    EXPECT_EQ(TROBIX_OK, m_dateColumn.translateOutput(wire(l.stored).data(), date, &ind, m_item));
    EXPECT_EQ(l.year, date.year) << l.stored;
    EXPECT_EQ(l.month, date.month) << l.stored;
    EXPECT_EQ(l.day, date.day) << l.stored;
    // Three 16-bit members, hence 6 bytes; the timestamp checked below reports 16.
    EXPECT_EQ(6, ind);
    // Filled with nonzero values first, so the zero checks prove that the conversion clears the
    // time part and the fraction.
    SQL_TIMESTAMP_STRUCT ts = timestamp(1, 2, 3, 4, 5, 6, 7);
    EXPECT_EQ(TROBIX_OK, m_dateColumn.translateOutput(wire(l.stored).data(), ts, &ind, m_item));
    EXPECT_EQ(l.year, ts.year);
    EXPECT_EQ(l.day, ts.day);
    EXPECT_EQ(0, ts.hour + ts.minute + ts.second);
    EXPECT_EQ(0u, ts.fraction);
    EXPECT_EQ(16, ind);

    // The way back: the same date as a structure has to give the stored value it came from, which
    // ties both directions to one table.
    reset();
    const SQL_DATE_STRUCT in{static_cast<std::int16_t>(l.year), static_cast<std::uint16_t>(l.month),
                             static_cast<std::uint16_t>(l.day)};
    EXPECT_EQ(TROBIX_OK, m_daydate.translateInput(m_datapart, m_item, in, nullptr)) << m_item.firstMessage();
    // 0x3F is 63, the DAYDATE type code that opens the field; the four value bytes follow.
    Bytes expected{0x3F};
    const Bytes value = wire(l.stored);
    expected.insert(expected.end(), value.begin(), value.end());
    EXPECT_EQ(expected, row()) << l.stored;
  }
  // Of a timestamp only the date goes out.
  reset();
  // The time 13:45:10 and the fraction are dropped without an error, leaving the field for
  // 2024-01-31, stored as 738918 or 0x0B4666.
  EXPECT_EQ(TROBIX_OK, m_daydate.translateInput(m_datapart, m_item, timestamp(2024, 1, 31, 13, 45, 10, 500), nullptr));
  EXPECT_EQ((Bytes{0x3F, 0x66, 0x46, 0x0B, 0x00}), row());
}

TEST_F(IntegerDateTimeTest, StructureInputsThatNameNoDayOrTimeAreRefused) {
  // Covers a February 29 in the common year 2023, months 0 and 13, April 31, and years outside 1
  // to 9999.
  const SQL_DATE_STRUCT badDates[] = {{2023, 2, 29}, {1500, 2, 29}, {2024, 0, 15}, {2024, 13, 1},
                                      {2024, 4, 31}, {0, 1, 1},     {-1, 12, 31},  {10000, 1, 1}};
  for (const SQL_DATE_STRUCT& d : badDates) {
    reset();
    EXPECT_EQ(TROBIX_NOT_OK, m_daydate.translateInput(m_datapart, m_item, d, nullptr)) << d.year << "-" << d.month;
    EXPECT_EQ(kDate, firstError());
    EXPECT_EQ(0u, m_datapart.m_rowOffset);
    reset();
    // The same dates inside a timestamp at midnight, so the date part is the only possible reason
    // for the refusal.
    EXPECT_EQ(TROBIX_NOT_OK, m_daydate.translateInput(m_datapart, m_item, timestamp(d.year, d.month, d.day), nullptr));
    EXPECT_EQ(kDate, firstError());
  }
  // Hour 24 is allowed only as exactly 24:00:00, so 24:00:01 fails. Second 60 is refused here
  // because the time is 12:00:60; the structure test further down accepts it at 23:59:60.
  const SQL_TIME_STRUCT badTimes[] = {{25, 0, 0}, {24, 0, 1}, {12, 60, 0}, {12, 0, 60}};
  for (const SQL_TIME_STRUCT& t : badTimes) {
    reset();
    EXPECT_EQ(TROBIX_NOT_OK, m_secondtime.translateInput(m_datapart, m_item, t, nullptr)) << t.hour;
    EXPECT_EQ(kTime, firstError());
    EXPECT_EQ(0u, m_datapart.m_rowOffset);
    reset();
    // The date in this timestamp is valid, so the error can only come from the time.
    EXPECT_EQ(TROBIX_NOT_OK,
              m_secondtime.translateInput(m_datapart, m_item, timestamp(2024, 1, 1, t.hour, t.minute, t.second), nullptr));
    EXPECT_EQ(kTime, firstError());
  }
}

TEST_F(IntegerDateTimeTest, SecondtimeStructures) {
  // Stored values are seconds since midnight plus one: 13:45:10 is 46800 + 2700 + 10 = 49510,
  // stored as 49511. Two inputs share 86401, so 23:59:60 cannot be told from 24:00:00 once it is
  // stored.
  const struct {
    SQL_TIME_STRUCT time;
    std::int32_t stored;
  } cases[] = {{{0, 0, 0}, 1}, {{13, 45, 10}, 49511}, {{23, 59, 59}, 86400}, {{24, 0, 0}, 86401},
               // The leap second is the end of the day, the same instant.
               {{23, 59, 60}, 86401}};
  for (const auto& c : cases) {
    reset();
    EXPECT_EQ(TROBIX_OK, m_secondtime.translateInput(m_datapart, m_item, c.time, nullptr)) << c.stored;
    Bytes expected{0x40};
    const Bytes value = wire(c.stored);
    expected.insert(expected.end(), value.begin(), value.end());
    EXPECT_EQ(expected, row()) << c.stored;
  }
  // From a timestamp only the time is kept; the date and the fraction of 500 do not change the
  // field.
  reset();
  EXPECT_EQ(TROBIX_OK,
            m_secondtime.translateInput(m_datapart, m_item, timestamp(2024, 1, 31, 13, 45, 10, 500), nullptr));
  EXPECT_EQ((Bytes{0x40, 0x67, 0xC1, 0x00, 0x00}), row());

  SQL_TIME_STRUCT time{};
  TROBIX_Length ind = 0;
  // The end of the day comes back as hour 24, not as 00:00:00, which is stored as 1.
  EXPECT_EQ(TROBIX_OK, m_timeColumn.translateOutput(wire(86401).data(), time, &ind, m_item));
  EXPECT_EQ(24, time.hour);
  EXPECT_EQ(0, time.minute + time.second);
  EXPECT_EQ(6, ind);
  // Starts from a full date and ones elsewhere, so the checks show that year, month and day are
  // set to zero and not left as they were.
  SQL_TIMESTAMP_STRUCT ts = timestamp(2024, 1, 1, 1, 1, 1, 1);
  EXPECT_EQ(TROBIX_OK, m_timeColumn.translateOutput(wire(49511).data(), ts, &ind, m_item));
  EXPECT_EQ(0, ts.year + ts.month + ts.day);
  EXPECT_EQ(13, ts.hour);
  EXPECT_EQ(45, ts.minute);
  EXPECT_EQ(10, ts.second);
  EXPECT_EQ(0u, ts.fraction);
  EXPECT_EQ(16, ind);
}

// Each type refuses the other's structure and the host types it does not serve.
TEST_F(IntegerDateTimeTest, ConversionsNotServed) {
  SQL_TIME_STRUCT time{};
  // A null indicator is passed because a refused conversion has no length to report.
  EXPECT_EQ(TROBIX_NOT_OK, m_dateColumn.translateOutput(wire(719165).data(), time, nullptr, m_item));
  EXPECT_EQ(kNotSupported, firstError());
  // A floating-point target gets the same error as the wrong structure, even though a double could
  // hold the day number.
  double d = 0;
  reset();
  EXPECT_EQ(TROBIX_NOT_OK, m_dateColumn.translateOutput(wire(719165).data(), d, nullptr, m_item));
  EXPECT_EQ(kNotSupported, firstError());
  SQL_DATE_STRUCT date{};
  reset();
  EXPECT_EQ(TROBIX_NOT_OK, m_timeColumn.translateOutput(wire(1).data(), date, nullptr, m_item));
  EXPECT_EQ(kNotSupported, firstError());
  reset();
  EXPECT_EQ(TROBIX_NOT_OK, m_secondtime.translateInput(m_datapart, m_item, SQL_DATE_STRUCT{2024, 1, 1}, nullptr));
  EXPECT_EQ(kNotSupported, firstError());
  reset();
  EXPECT_EQ(TROBIX_NOT_OK, m_daydate.translateInput(m_datapart, m_item, SQL_TIME_STRUCT{1, 2, 3}, nullptr));
  EXPECT_EQ(kNotSupported, firstError());
  EXPECT_EQ(0u, m_datapart.m_rowOffset);
}

TEST_F(IntegerDateTimeTest, NullValuesAndFullPart) {
  // Both ends count as NULL: 0 and the first value after the last valid one. Their inner
  // neighbours, 1 and 3652061 or 86401, must not.
  EXPECT_TRUE(m_dateColumn.isNull(wire(0).data(), m_item));
  EXPECT_TRUE(m_dateColumn.isNull(wire(3652062).data(), m_item));
  EXPECT_FALSE(m_dateColumn.isNull(wire(3652061).data(), m_item));
  EXPECT_FALSE(m_dateColumn.isNull(wire(1).data(), m_item));
  EXPECT_TRUE(m_timeColumn.isNull(wire(0).data(), m_item));
  EXPECT_TRUE(m_timeColumn.isNull(wire(86402).data(), m_item));
  EXPECT_FALSE(m_timeColumn.isNull(wire(86401).data(), m_item));

  // Four bytes left: the five of a field do not fit.
  PartBuffer small{4};
  ParametersPart tight{small.raw()};
  // The plain literal is an int, so this goes through the integer overload, and the next line
  // through the structure one; both must report the lack of room in the same way.
  EXPECT_EQ(TROBIX_BUFFER_FULL, m_daydate.translateInput(tight, m_item, 719165, nullptr));
  EXPECT_EQ(TROBIX_BUFFER_FULL, m_secondtime.translateInput(tight, m_item, SQL_TIME_STRUCT{1, 2, 3}, nullptr));
  // A full part is a result code only: no error is recorded, no byte is counted and no field stays
  // open.
  EXPECT_EQ(0, m_item.error.getTotalErrorCount());
  EXPECT_EQ(0u, tight.m_rowOffset);
  EXPECT_EQ(0u, tight.m_fieldsize);
  // Exactly one type byte and four value bytes, which shows that the room check is not off by one.
  PartBuffer five{5};
  ParametersPart exact{five.raw()};
  EXPECT_EQ(TROBIX_OK, m_secondtime.translateInput(exact, m_item, 49511, nullptr));
  // A field still open in the part.
  reset();
  // Sets the size by hand to imitate a field that was begun and not finished; adding another must
  // then fail with an error and not with TROBIX_BUFFER_FULL.
  m_datapart.m_fieldsize = 3;
  EXPECT_EQ(TROBIX_NOT_OK, m_daydate.translateInput(m_datapart, m_item, 719165, nullptr));
  EXPECT_EQ(kOpenField, firstError());
  // Put back by hand, because reset leaves this member as it is.
  m_datapart.m_fieldsize = 0;
}

// ---- Text ----

// The same answer in all six encodings.
TEST_F(IntegerDateTimeTest, TextInput) {
  // Trailing blanks are ignored in the rows for both types, and the quoted and escape forms are
  // accepted. Digit-only dates are Kuvo dates at exactly eight digits, so seven or nine fail.
  // Blank text is refused and does not become NULL, and so is a digit outside ASCII.
  const struct {
    bool time;
    std::u32string text;
    Bytes field;  // empty: refused with `error`
    int error;
  } cases[] = {
      {false, U"1970-01-01", {0x3F, 0x3D, 0xF9, 0x0A, 0x00}, 0},
      {false, U"1970-01-01   ", {0x3F, 0x3D, 0xF9, 0x0A, 0x00}, 0},
      {false, U"{d '2024-01-31'}", {0x3F, 0x66, 0x46, 0x0B, 0x00}, 0},
      {false, U"'1582-10-15'", {0x3F, 0xCA, 0xD0, 0x08, 0x00}, 0},
      // Eight digits are the Kuvo date, written as the legacy field.
      {false, U"19700101", {0x0E, 0xB2, 0x87, 0x00, 0x01}, 0},
      {false, U"20240131  ", {0x0E, 0xE8, 0x87, 0x00, 0x1F}, 0},
      {false, U"00000000", {0x3F, 0x00, 0x00, 0x00, 0x00}, 0},
      {false, U"2024013", {}, kDate},
      {false, U"202401311", {}, kDate},
      {false, U"2024-02-30", {}, kDate},
      {false, U"   ", {}, kDate},
      {false, U"", {}, kDate},
      {false, U"10000-01-01", {}, kDate},
      {true, U"13:45:10", {0x40, 0x67, 0xC1, 0x00, 0x00}, 0},
      {true, U"  13:45:10  ", {0x40, 0x67, 0xC1, 0x00, 0x00}, 0},
      {true, U"{t '13:45:10'}", {0x40, 0x67, 0xC1, 0x00, 0x00}, 0},
      {true, U"24:00:00", {0x40, 0x81, 0x51, 0x01, 0x00}, 0},
      {true, U"23:59:60", {0x40, 0x81, 0x51, 0x01, 0x00}, 0},
      {true, U"25:00:00", {}, kTime},
      {true, U"12:60:00", {}, kTime},
      {true, U"   ", {}, kTime},
      {true, U"13:45:1\u0661", {}, kTime},
  };
  for (const auto& c : cases) {
    // The encoding numbers are those listed at read. Running all of them over one table shows that
    // parsing does not depend on how the characters were encoded.
    for (int n : {1, 2, 3, 4, 8, 9}) {
      const std::string where = "encoding " + std::to_string(n) + ", case " + std::to_string(&c - cases);
      // The two translators have different classes, so one branch is cast to the base for the
      // conditional to have a common type.
      const TROBIX_Retcode rc =
          sendText(c.time ? static_cast<const Translator&>(m_secondtime) : m_daydate, n, c.text);
      if (c.field.empty()) {
        EXPECT_EQ(TROBIX_NOT_OK, rc) << where;
        EXPECT_EQ(c.error, firstError()) << where;
        EXPECT_EQ(0u, m_datapart.m_rowOffset) << where;
      } else {
        EXPECT_EQ(TROBIX_OK, rc) << where << ": " << m_item.firstMessage();
        EXPECT_EQ(c.field, row()) << where;
      }
    }
  }
  // The Kuvo setting changes the output only.
  reset();
  // The translator built with the Kuvo item still reads text with colons.
  const Bytes text = encode(1, U"13:45:10");
  const TROBIX_Length length = static_cast<TROBIX_Length>(text.size());
  EXPECT_EQ(TROBIX_OK, m_kuvoSecondtime.translateAsciiInput(m_datapart, m_item, text.data(), &length, length,
                                                            false, false));
  // A negative length that is no accepted indicator. The text is a time sent to a date translator,
  // yet the first error concerns the indicator, so that is checked before the text is parsed.
  const TROBIX_Length bad = -4;
  reset();
  EXPECT_EQ(TROBIX_NOT_OK, m_daydate.translateAsciiInput(m_datapart, m_item, text.data(), &bad, length, false, false));
  EXPECT_EQ(kIndicator, firstError());
}

TEST_F(IntegerDateTimeTest, TextOutput) {
  // Buffer lengths and indicators are in bytes, not characters. The indicator gives the full text
  // without terminator even when it is cut: 9999-12-31 in UCS-4 reports 40 for a buffer of length
  // 0.
  const struct {
    const Translator* t;
    std::int32_t stored;
    int encoding;
    TROBIX_Length length;
    bool terminate;
    // With a terminator one unit of the buffer is reserved for it. Ten bytes of UCS-2 are five
    // units, so 00:00:00 is cut to the four characters 00:0 and the terminator.
    std::u32string text;  // what lands in the buffer, terminator included
    TROBIX_Length indicator;
    TROBIX_Retcode rc;
  } cases[] = {
      {&m_dateColumn, 719165, 1, 11, true, std::u32string(U"1970-01-01") + char32_t(0), 10, TROBIX_OK},
      {&m_dateColumn, 719165, 1, 10, true, std::u32string(U"1970-01-") + U"0" + char32_t(0), 10, TROBIX_DATA_TRUNC},
      {&m_dateColumn, 1, 4, 10, false, U"0001-01-01", 10, TROBIX_OK},
      {&m_dateColumn, 577737, 3, 22, true, std::u32string(U"1582-10-04") + char32_t(0), 20, TROBIX_OK},
      {&m_dateColumn, 3652061, 8, 40, false, U"9999-12-31", 40, TROBIX_OK},
      {&m_dateColumn, 3652061, 9, 0, true, U"", 40, TROBIX_DATA_TRUNC},
      {&m_kuvoDaydate, 3652061, 1, 8, false, U"99991231", 8, TROBIX_OK},
      {&m_kuvoDaydate, 3652061, 1, 8, true, std::u32string(U"9999123") + char32_t(0), 8, TROBIX_DATA_TRUNC},
      {&m_kuvoDaydate, 719165, 2, 20, true, std::u32string(U"19700101") + char32_t(0), 16, TROBIX_OK},
      {&m_kuvoDaydate, 719165, 9, 32, false, U"19700101", 32, TROBIX_OK},
      {&m_timeColumn, 49511, 1, 9, true, std::u32string(U"13:45:10") + char32_t(0), 8, TROBIX_OK},
      {&m_timeColumn, 86401, 4, 8, false, U"24:00:00", 8, TROBIX_OK},
      // Ten UCS-2 characters would not fit with the terminator: nine do.
      {&m_timeColumn, 1, 2, 10, true, std::u32string(U"00:0") + char32_t(0), 16, TROBIX_DATA_TRUNC},
      {&m_timeColumn, 86400, 8, 32, false, U"23:59:59", 32, TROBIX_OK},
      {&m_kuvoSecondtime, 49511, 1, 6, false, U"134510", 6, TROBIX_OK},
      {&m_kuvoSecondtime, 49511, 1, 6, true, std::u32string(U"13451") + char32_t(0), 6, TROBIX_DATA_TRUNC},
      {&m_kuvoSecondtime, 86401, 3, 12, false, U"240000", 12, TROBIX_OK},
      {&m_kuvoSecondtime, 49511, 8, 24, false, U"134510", 24, TROBIX_OK},
  };
  for (const auto& c : cases) {
    const std::string where = "case " + std::to_string(&c - cases);
    const Output out = read(*c.t, c.encoding, c.stored, c.length, c.terminate);
    EXPECT_EQ(c.rc, out.rc) << where << ": " << m_item.firstMessage();
    EXPECT_EQ(c.indicator, out.indicator) << where;
    // Encoding 4 is built as ASCII because the expected text has the same bytes in UTF-8.
    Bytes expected = encode(c.encoding == 4 ? 1 : c.encoding, c.text);
    // Extends the expected bytes with the filler to the full buffer size, so the comparison also
    // fails if anything was written after the text or into the guard bytes.
    expected.resize(static_cast<std::size_t>(c.length) + 2, 0xEE);
    EXPECT_EQ(expected, out.buffer) << where;
  }
}

// Kuvo buffers: a date needs eight characters or more (error 20), a time
// exactly six (error 10); nothing is written either way.
TEST_F(IntegerDateTimeTest, KuvoOutputBuffersRefused) {
  // Lengths are in bytes and the limits in characters. Eight characters of UCS-2 need 16 bytes, so
  // 14 is too short for a date. For a time 7 ASCII bytes are one too many, and 20 bytes of UCS-4
  // hold only five characters.
  const struct {
    const Translator* t;
    int encoding;
    TROBIX_Length length;
    int error;
    const char* text;  // in the message
  } cases[] = {
      {&m_kuvoDaydate, 2, 14, kShortBuffer, "needed 16, supplied 14"},
      {&m_kuvoDaydate, 1, 7, kShortBuffer, "needed 8, supplied 7"},
      {&m_kuvoDaydate, 8, 28, kShortBuffer, "needed 32, supplied 28"},
      {&m_kuvoSecondtime, 1, 7, kTime, "(6)"},
      {&m_kuvoSecondtime, 2, 14, kTime, "(6)"},
      {&m_kuvoSecondtime, 9, 20, kTime, "(6)"},
  };
  for (const auto& c : cases) {
    const std::string where = "case " + std::to_string(&c - cases);
    // 49511 is a valid value for both types, as a day number and as 13:45:10, so the buffer length
    // is the only reason for a refusal.
    const Output out = read(*c.t, c.encoding, 49511, c.length, false);
    EXPECT_EQ(TROBIX_NOT_OK, out.rc) << where;
    // The start values from read must still be there: a refusal touches neither the indicator nor
    // any byte of the buffer.
    EXPECT_EQ(-99, out.indicator) << where;
    EXPECT_EQ(Bytes(static_cast<std::size_t>(c.length) + 2, 0xEE), out.buffer) << where;
    EXPECT_EQ(c.error, firstError()) << where;
    EXPECT_NE(nullptr, std::strstr(m_item.firstMessage(), c.text)) << where << ": " << m_item.firstMessage();
  }
}

}  // namespace
}  // namespace Conversion
}  // namespace TROBIX
