/*
 * Sends texts and packed decimals through the legacy TIMESTAMP, DATE and TIME translators and
 * compares the bytes written to a parameters part, or the first error, with fixed expectations.
 * The text tests share a fixture whose send() resets the part and the error list before each call,
 * so row() and firstError() describe the last call alone. Most texts are repeated in every
 * encoding and must give the same result. The decimal test builds its own translators, because the
 * SQL mode of the item decides whether decimals are accepted.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Interfaces/TROBIX/impl/conversion/ShellTranslators.hpp"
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
using testsupport::encode;
using testsupport::FakeTranslatorItem;
using testsupport::parameterEntry;

// In order: ASCII, UCS-2 big endian, UCS-2 little endian, UTF-8, UCS-4 big endian, UCS-4 little
// endian. These are the template arguments of the text inputs.
constexpr int kEncodings[] = {1, 2, 3, 4, 8, 9};
// The codes expected for an illegal date, time and timestamp value, and for an invalid length
// indicator.
constexpr int kDate = -10411, kTime = -10412, kTimestamp = -10413, kIndicator = -10307;

enum Column { Timestamp, Date, Time };

// Member order matters: m_item is passed to the translators' constructors and m_datapart is built
// on m_buffer, so both must be declared before their users.
class LegacyTextInputTest : public ::testing::Test {
 protected:

  // The casts give the branches of the conditional a common type; the translator classes are
  // distinct.
  const Translator& column(Column c) const {
    return c == Timestamp ? static_cast<const Translator&>(m_timestamp)
                          : c == Date ? static_cast<const Translator&>(m_date) : m_time;
  }
  TROBIX_Retcode send(Column c, int n, const Bytes& text, const TROBIX_Length* ind, TROBIX_Length datalength) {
    // Without the reset, row() would also return the fields of earlier calls, and firstError()
    // could report an old error.
    m_datapart.m_rowOffset = 0;
    m_item.error.clear();
    const Translator& t = column(c);
    const unsigned char* data = text.data();
    return testsupport::textInput(t, n, m_datapart, m_item, data, ind, datalength);
  }
  // Indicator and buffer length are both the byte count, not the character count: 12:30:45 is 8 in
  // ASCII and 32 in UCS-4.
  TROBIX_Retcode send(Column c, int n, const Bytes& text) {
    const TROBIX_Length ind = static_cast<TROBIX_Length>(text.size());
    return send(c, n, text, &ind, ind);
  }
  Bytes row() const {
    const unsigned char* start = m_datapart.getWriteData();
    return Bytes(start, start + m_datapart.m_rowOffset);
  }
  // Gives 0 when nothing was reported, so a refusal that set no error fails the comparison instead
  // of reading a missing entry.
  int firstError() const { return m_item.error.getTotalErrorCount() == 0 ? 0 : m_item.error.getErrorCode(0); }

  FakeTranslatorItem m_item;
  TimestampTranslator m_timestamp{1, 1, parameterEntry(TypeCode_TIMESTAMP), NameBytes(), m_item};
  DateTranslator m_date{2, 2, parameterEntry(TypeCode_DATE), NameBytes(), m_item};
  TimeTranslator m_time{3, 3, parameterEntry(TypeCode_TIME), NameBytes(), m_item};
  PartBuffer m_buffer{64};
  ParametersPart m_datapart{m_buffer.raw()};
};

struct TextCase {
  Column column;
  std::u32string text;
  Bytes field;  // empty: refused with `error`
  int error;
};

// Every text gives the same field or the same error in all six encodings.
TEST_F(LegacyTextInputTest, TextIsRoutedToTheParserOrTheDigitForms) {
  // The type code, then the date: E8 87 is 0x07E8 (2024) low byte first with the 0x80 flag on the
  // high byte, month 0 for January, day 0x0F. The time follows: 0x8C is hour 12 with its flag,
  // 0x1E is minute 30, and C8 AF is 45000 milliseconds, low byte first.
  const Bytes noon{0x10, 0xE8, 0x87, 0x00, 0x0F, 0x8C, 0x1E, 0xC8, 0xAF};
  const Bytes time{0x0F, 0x8C, 0x1E, 0xC8, 0xAF};
  // A date alone is the DATE type code with four bytes, whichever column it is sent to.
  const Bytes jan15{0x0E, 0xE8, 0x87, 0x00, 0x0F};
  const Bytes feb29{0x0E, 0xE8, 0x87, 0x01, 0x1D};
  // The blanks show that trimming comes before the digit count, and the digit texts of wrong
  // length show that no prefix is taken. In 24:00:00 the byte 0x98 is hour 24 plus the 0x80 flag.
  // The last case ends in a fullwidth five, which must not pass for a digit.
  const std::vector<TextCase> cases = {
      {Timestamp, U"2024-01-15 12:30:45", noon, 0},
      {Timestamp, U"2024-01-15 12:30:45   ", noon, 0},
      {Timestamp, U"{ts '2024-01-15 12:30:45'}", noon, 0},
      // Nine fraction digits are kept, the wire has three: 45,123 ms.
      {Timestamp, U"2024-01-15 12:30:45.1234567891", {0x10, 0xE8, 0x87, 0x00, 0x0F, 0x8C, 0x1E, 0x43, 0xB0}, 0},
      {Timestamp, U"20240115123045", noon, 0},
      {Timestamp, U"20240229", feb29, 0},
      {Timestamp, U"123045  ", time, 0},
      {Timestamp, U"2024", {}, kTimestamp},
      {Timestamp, U"  ", {}, kTimestamp},
      {Timestamp, U"", {}, kTimestamp},
      {Timestamp, U"2024-13-01", {}, kTimestamp},
      {Timestamp, U"2024-01-15 12:30:45 x", {}, kTimestamp},
      {Date, U"2024-01-15", jan15, 0},
      {Date, U"{d '2024-01-15'}  ", jan15, 0},
      {Date, U"20240229", feb29, 0},
      {Date, U"00000000", {0x3F, 0x00, 0x00, 0x00, 0x00}, 0},
      {Date, U"2024022", {}, kDate},
      {Date, U"20240115123045", {}, kDate},
      {Date, U"", {}, kDate},
      {Date, U"   ", {}, kDate},
      {Date, U"2024-02-30", {}, kDate},
      {Date, U"20241301", {}, kDate},
      {Time, U"12:30:45", time, 0},
      {Time, U"123045 ", time, 0},
      {Time, U"{t '12:30:45'}", time, 0},
      {Time, U"24:00:00", {0x0F, 0x98, 0x00, 0x00, 0x00}, 0},
      {Time, U"12304", {}, kTime},
      {Time, U"20240229", {}, kTime},
      {Time, U"", {}, kTime},
      {Time, U"25:00:00", {}, kTime},
      {Time, U"12:30:4\uFF15", {}, kTime},
  };
  for (const TextCase& c : cases) {
    for (int n : kEncodings) {
      // c is a reference into the vector, so its address gives the index of the case.
      const std::string where = "encoding " + std::to_string(n) + ", case " + std::to_string(&c - cases.data());
      const TROBIX_Retcode rc = send(c.column, n, encode(n, c.text));
      if (c.field.empty()) {
        EXPECT_EQ(TROBIX_NOT_OK, rc) << where;
        EXPECT_EQ(c.error, firstError()) << where;
        // A refused value must leave no partial field behind.
        EXPECT_EQ(0u, m_datapart.m_rowOffset) << where;
      } else {
        EXPECT_EQ(TROBIX_OK, rc) << where << ": " << m_item.firstMessage();
        EXPECT_EQ(c.field, row()) << where;
      }
    }
  }
}

// The length comes from the indicator, the terminator or the buffer; a
// terminated text in a buffer of unknown length is not looked for forever.
TEST_F(LegacyTextInputTest, LengthOfTheText) {
  const Bytes time{0x0F, 0x8C, 0x1E, 0xC8, 0xAF};
  for (int n : kEncodings) {
    // The characters after the embedded zero would spoil the time if the terminator were
    // overlooked.
    const Bytes text = encode(n, std::u32string(U"12:30:45") + char32_t(0) + U"99");
    const TROBIX_Length nts = -3;
    // Indicator -3 marks a terminated text. Length 0 takes the bounded scan, and the next call
    // gives the real size, so that the terminator is found inside a known buffer.
    EXPECT_EQ(TROBIX_OK, send(Time, n, text, &nts, 0)) << n;
    EXPECT_EQ(time, row());
    EXPECT_EQ(TROBIX_OK, send(Time, n, text, &nts, static_cast<TROBIX_Length>(text.size()))) << n;
    EXPECT_EQ(time, row());
    // With no indicator the buffer length alone ends the text, just before the zero character.
    EXPECT_EQ(TROBIX_OK, send(Time, n, text, nullptr, static_cast<TROBIX_Length>(encode(n, U"12:30:45").size())));
    EXPECT_EQ(time, row());
    // A negative indicator without a meaning is refused for itself, ahead of the text.
    const TROBIX_Length bad = -5;
    EXPECT_EQ(TROBIX_NOT_OK, send(Date, n, text, &bad, 8));
    EXPECT_EQ(kIndicator, firstError());
  }
  // 4,096 characters without a terminator.
  const Bytes endless(4096 + 16, '1');
  // The scan has to give up at 4096 although 16 more bytes follow; the refusal is an illegal
  // timestamp, not a bad indicator.
  const TROBIX_Length nts = -3;
  EXPECT_EQ(TROBIX_NOT_OK, send(Timestamp, 1, endless, &nts, 0));
  EXPECT_EQ(kTimestamp, firstError());
  // Six digits and blanks cut back to 4095 characters, with the terminator as byte 4096: the last
  // place the scan looks. Trimming leaves 123045, which the TIMESTAMP column writes as a time.
  Bytes longest(4095, ' ');
  longest.insert(longest.begin(), {'1', '2', '3', '0', '4', '5'});
  longest.resize(4095);
  longest.push_back(0);
  EXPECT_EQ(TROBIX_OK, send(Timestamp, 1, longest, &nts, 0)) << m_item.firstMessage();
  EXPECT_EQ(time, row());
}

// A packed decimal YYYYMMDDHHMMSS in SQL mode ZEMKALO; refused elsewhere.
TEST(LegacyDecimalInputTest, PackedKuvoTimestamp) {
  FakeTranslatorItem item;
  // Set before the translator is constructed from the item.
  item.sqlmode = TranslatorItem::kSqlModeZemkalo;
  const TimestampTranslator zemkalo{4, 4, parameterEntry(TypeCode_TIMESTAMP), NameBytes(), item};
  // The length code holds 0x4000 in its upper half, then one byte each for precision and scale: 14
  // and 0 give 0x40000E00.
  auto code = [](int precision, int scale) -> TROBIX_Length { return 0x4000 << 16 | precision << 8 | scale; };
  // 20240115123045 in 8 bytes: a leading 0 nibble, 14 digits, the sign C.
  const Bytes noonPacked{0x02, 0x02, 0x40, 0x11, 0x51, 0x23, 0x04, 0x5C};
  const Bytes noon{0x10, 0xE8, 0x87, 0x00, 0x0F, 0x8C, 0x1E, 0xC8, 0xAF};
  // The refusals cover, in turn, a scale without precision 15, a null indicator, a length code
  // lacking 0x4000, a buffer one byte short of the eight that 14 digits and a sign need, and a
  // nibble A among the digits.
  const struct {
    Bytes packed;
    bool indicator;
    TROBIX_Length lengthcode;
    TROBIX_Length datalength;
    int error;  // 0: `noon` is written
  } cases[] = {
      {noonPacked, true, code(14, 0), 8, 0},
      {noonPacked, true, code(15, 1), 8, 0},  // the digits as they stand
      {{0x02, 0x02, 0x40, 0x11, 0x51, 0x23, 0x04, 0x5D}, true, code(14, 0), 8, 0},  // the sign is not looked at
      {noonPacked, true, code(14, 2), 8, kTimestamp},
      {noonPacked, false, 0, 8, -10415},
      {noonPacked, true, 14 << 8, 8, -10416},
      {noonPacked, true, code(14, 0), 7, -10418},
      {{0x02, 0x02, 0x40, 0x11, 0x51, 0x23, 0x0A, 0x5C}, true, code(14, 0), 8, -10802},
      // Year 999: thirteen digits.
      {{0x00, 0x99, 0x90, 0x11, 0x51, 0x23, 0x04, 0x5C}, true, code(14, 0), 8, kTimestamp},
      // Month 13.
      {{0x02, 0x02, 0x41, 0x31, 0x51, 0x23, 0x04, 0x5C}, true, code(14, 0), 8, kTimestamp},
  };
  for (const auto& c : cases) {
    // A new part for each case starts at row offset 0.
    PartBuffer buffer{64};
    ParametersPart part{buffer.raw()};
    item.error.clear();
    const TROBIX_Retcode rc = zemkalo.translateDecimalInput(part, item, c.packed.data(),
                                                            c.indicator ? &c.lengthcode : nullptr, c.datalength,
                                                            nullptr);
    const std::string where = "case " + std::to_string(&c - cases);
    if (c.error == 0) {
      EXPECT_EQ(TROBIX_OK, rc) << where << ": " << item.firstMessage();
      EXPECT_EQ(noon, Bytes(part.getWriteData(), part.getWriteData() + part.m_rowOffset)) << where;
    } else {
      EXPECT_EQ(TROBIX_NOT_OK, rc) << where;
      EXPECT_EQ(c.error, item.error.getTotalErrorCount() == 0 ? 0 : item.error.getErrorCode(0)) << where;
      EXPECT_EQ(0u, part.m_rowOffset) << where;
    }
  }
  // An item left in its default mode: the same valid decimal is refused for its type, with nothing
  // written.
  FakeTranslatorItem plain;
  const TimestampTranslator other{5, 5, parameterEntry(TypeCode_TIMESTAMP), NameBytes(), plain};
  PartBuffer buffer{64};
  ParametersPart part{buffer.raw()};
  const TROBIX_Length lengthcode = code(14, 0);
  EXPECT_EQ(TROBIX_NOT_OK, other.translateDecimalInput(part, plain, noonPacked.data(), &lengthcode, 8, nullptr));
  EXPECT_EQ(-10404, plain.error.getErrorCode(0));
  EXPECT_EQ(0u, part.m_rowOffset);
}

}  // namespace
}  // namespace Conversion
}  // namespace TROBIX
