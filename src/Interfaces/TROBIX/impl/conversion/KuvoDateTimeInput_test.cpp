/*
 * Checks the three digit-text conversions against the exact bytes they put into a parameters part.
 * The fixture turns an encoding number into a template argument, runs one conversion and lets the
 * tests compare the row bytes, the first error code and the open field size. Accepted and refused
 * texts are kept in tables and run through every listed encoding; malformed UTF-8, a full buffer
 * and a field left open have tests of their own. Cases share one part, so its row offset must be
 * set back to 0 before each new comparison.
 */
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Interfaces/TROBIX/impl/conversion/ShellTranslators.hpp"
#include "api/Communication/Protocol/ParametersPart.hpp"
#include "api/Communication/Protocol/PartTestSupport.hpp"
#include "testsupport/EncodedText.hpp"
#include "testsupport/FakeTranslatorItem.hpp"
#include "testsupport/TestTranslator.hpp"

namespace TROBIX {
namespace Conversion {
namespace {

using namespace Communication::Protocol;
using Communication::Protocol::testing::Bytes;
using Communication::Protocol::testing::PartBuffer;
using testsupport::encode;
using testsupport::FakeTranslatorItem;
using testsupport::parameterEntry;

enum class Form { Time, Date, Timestamp };
// Used as template arguments through the switch in add(). A number added here needs a case there,
// or it runs as encoding 9.
constexpr int kEncodings[] = {1, 2, 3, 4, 8, 9};
constexpr int kDate = -10411, kTime = -10412, kTimestamp = -10413;

// Goes through unsigned char so that a byte above 0x7F is not sign-extended into a huge code
// point.
std::u32string widen(const std::string& s) {
  std::u32string r;
  for (char c : s) r.push_back(static_cast<unsigned char>(c));
  return r;
}

// The members are built in the order of declaration, and that order is needed: the translator
// takes m_item and the part takes the memory of m_buffer. One timestamp translator with index 7
// serves all three forms, so the error texts name parameter 7.
class KuvoDateTimeInputTest : public ::testing::Test {
 protected:
  // The iterator points into `text` without copying it, so the bytes must live until the call
  // returns.
  template <int N>
  TROBIX_Retcode addIn(Form form, const Bytes& text) {
    const ::support::UC::char_iterator<N> it(text.data(), text.data() + text.size());
    switch (form) {
      case Form::Time: return m_translator.addKuvoTimeParameter<N>(m_datapart, TROBIX_HOSTTYPE_ASCII, m_item, it);
      case Form::Date: return m_translator.addKuvoDateParameter<N>(m_datapart, TROBIX_HOSTTYPE_ASCII, m_item, it);
      default: return m_translator.addKuvoTimestampParameter<N>(m_datapart, TROBIX_HOSTTYPE_ASCII, m_item, it);
    }
  }
  // Clears the errors first, so that firstError() speaks of this call and not of an earlier one.
  TROBIX_Retcode add(int n, Form form, const Bytes& text) {
    m_item.error.clear();
    switch (n) {
      case 1: return addIn<1>(form, text);
      case 2: return addIn<2>(form, text);
      case 3: return addIn<3>(form, text);
      case 4: return addIn<4>(form, text);
      case 8: return addIn<8>(form, text);
      default: return addIn<9>(form, text);
    }
  }
  // The bytes written since the row offset was last 0, the type code byte included.
  Bytes row() const {
    const unsigned char* start = m_datapart.getWriteData();
    return Bytes(start, start + m_datapart.m_rowOffset);
  }
  // Gives 0 when nothing was recorded, so the first entry is never asked of an empty list.
  int firstError() const { return m_item.error.getTotalErrorCount() == 0 ? 0 : m_item.error.getErrorCode(0); }

  FakeTranslatorItem m_item;
  TimestampTranslator m_translator{7, 7, parameterEntry(TypeCode_TIMESTAMP), NameBytes(), m_item};
  PartBuffer m_buffer{64};
  ParametersPart m_datapart{m_buffer.raw()};
};

struct Accepted {
  Form form;
  std::u32string text;
  Bytes field;
};

// Each text gives the same field in every encoding.
TEST_F(KuvoDateTimeInputTest, DigitTextsGiveTheLegacyFields) {
  // Built by hand because a U"" literal turned into a string would end at the embedded U+0000. The
  // fraction positions are 0 and 5, then four missing ones: 050000 microseconds, or 50 ms.
  std::u32string nulInFraction = widen("20240229123045");
  nulInFraction.push_back(0);
  nulInFraction.push_back(U'5');
  // The type code, then the date E8 87 01 1D, the hour 12 with 0x80 set (8C), the minute 30 (1E),
  // and 45,000 ms as 0xAFC8, low byte first. With 123 ms more the last two bytes become 0xB043,
  // which is 45,123.
  const Bytes noon{0x10, 0xE8, 0x87, 0x01, 0x1D, 0x8C, 0x1E, 0xC8, 0xAF};
  const Bytes noonMs123{0x10, 0xE8, 0x87, 0x01, 0x1D, 0x8C, 0x1E, 0x43, 0xB0};
  const Bytes zeroLongdate{0x3D, 0, 0, 0, 0, 0, 0, 0, 0};
  // The pairs around each limit belong together: 23:59:60 and 24:00:00 are good times, zeros with
  // or without a fraction give one zero value, and digits past the milliseconds do not change the
  // field.
  const std::vector<Accepted> cases = {
      {Form::Time, U"123045", {0x0F, 0x8C, 0x1E, 0xC8, 0xAF}},
      {Form::Time, U"000000", {0x0F, 0x80, 0x00, 0x00, 0x00}},
      {Form::Time, U"123045 \t\r\n", {0x0F, 0x8C, 0x1E, 0xC8, 0xAF}},
      {Form::Time, U"235960", {0x0F, 0x97, 0x3B, 0x60, 0xEA}},  // the leap second as 60,000 ms
      {Form::Time, U"240000", {0x0F, 0x98, 0x00, 0x00, 0x00}},
      {Form::Date, U"20240229", {0x0E, 0xE8, 0x87, 0x01, 0x1D}},
      {Form::Date, U"20240229  ", {0x0E, 0xE8, 0x87, 0x01, 0x1D}},
      {Form::Date, U"00000000", {0x3F, 0x00, 0x00, 0x00, 0x00}},
      {Form::Date, U"00000101", {0x0E, 0x00, 0x80, 0x00, 0x01}},
      {Form::Date, U"99991231", {0x0E, 0x0F, 0xA7, 0x0B, 0x1F}},
      {Form::Timestamp, U"20240229123045", noon},
      {Form::Timestamp, U"20240229123045123456", noonMs123},
      {Form::Timestamp, U"20240229123045123", noonMs123},
      {Form::Timestamp, U"20240229123045123999\r\n", noonMs123},
      // 45,020 ms: a blank in the fraction is a 0.
      {Form::Timestamp, U"20240229123045 2", {0x10, 0xE8, 0x87, 0x01, 0x1D, 0x8C, 0x1E, 0xDC, 0xAF}},
      // 45,050 ms: so is U+0000.
      {Form::Timestamp, nulInFraction, {0x10, 0xE8, 0x87, 0x01, 0x1D, 0x8C, 0x1E, 0xFA, 0xAF}},
      {Form::Timestamp, U"00000000000000", zeroLongdate},
      {Form::Timestamp, U"00000000000000000000", zeroLongdate},
      {Form::Timestamp, U"00000000000000 0 ", zeroLongdate},
      {Form::Timestamp, U"00000101000000", {0x10, 0x00, 0x80, 0x00, 0x01, 0x80, 0x00, 0x00, 0x00}},
      // Only the microseconds are set: no zero value, the wire has 0 ms.
      {Form::Timestamp, U"00000101000000000001", {0x10, 0x00, 0x80, 0x00, 0x01, 0x80, 0x00, 0x00, 0x00}},
      {Form::Timestamp, U"20151231235960500", {0x10, 0xDF, 0x87, 0x0B, 0x1F, 0x97, 0x3B, 0x54, 0xEC}},
  };
  for (const Accepted& c : cases) {
    for (int n : kEncodings) {
      // Lets each value overwrite the one before; otherwise row() would return earlier fields too.
      m_datapart.m_rowOffset = 0;
      EXPECT_EQ(TROBIX_OK, add(n, c.form, encode(n, c.text))) << "encoding " << n << ": " << m_item.firstMessage();
      EXPECT_EQ(c.field, row()) << "encoding " << n << ", case " << (&c - cases.data());
      // A field size of 0 shows that the field was closed.
      EXPECT_EQ(0u, m_datapart.m_fieldsize);
    }
  }
}

struct Refused {
  Form form;
  std::u32string text;
  int error;
};

// Text that is no digit form, and digits that name no date or time, are
// refused before anything is written, in every encoding.
TEST_F(KuvoDateTimeInputTest, TextThatIsNoDateOrTimeIsRefused) {
  // Covers both kinds of refusal: texts that fail while being read (too short, too long,
  // separators, leading blanks, full-width digits) and well-formed digits that fail the value
  // check, such as February 29 in 2023. 24:00:00 and second 60 at 12:30 are refused as timestamps,
  // though 24:00:00 passes as a time.
  const std::vector<Refused> cases = {
      {Form::Time, U"", kTime},
      {Form::Time, U"12304", kTime},
      {Form::Time, U"1230456", kTime},
      {Form::Time, U"12:30:45", kTime},
      {Form::Time, U" 123045", kTime},
      {Form::Time, U"12304\uFF15", kTime},  // a full-width digit
      {Form::Time, U"246000", kTime},
      {Form::Time, U"126000", kTime},
      {Form::Time, U"123061", kTime},
      {Form::Time, U"999999", kTime},
      {Form::Date, U"", kDate},
      {Form::Date, U"2024022", kDate},
      {Form::Date, U"2024022X", kDate},
      {Form::Date, U"20240229X", kDate},
      {Form::Date, U"2024-02-29", kDate},
      {Form::Date, U"\uFF12\uFF10\uFF12\uFF1420229", kDate},
      {Form::Date, U"20240001", kDate},
      {Form::Date, U"20241301", kDate},
      {Form::Date, U"20240100", kDate},
      {Form::Date, U"20230229", kDate},
      {Form::Timestamp, U"", kTimestamp},
      {Form::Timestamp, U"2024022912304", kTimestamp},
      {Form::Timestamp, U"20240229123045.123", kTimestamp},
      {Form::Timestamp, U"2024022912304512345X", kTimestamp},
      {Form::Timestamp, U"202402291230451234567", kTimestamp},
      {Form::Timestamp, U"20240229123045123\uFF14", kTimestamp},
      {Form::Timestamp, U"00000000000000000001 ", kTimestamp},  // month and day 0
      {Form::Timestamp, U"00000000000001", kTimestamp},
      {Form::Timestamp, U"20240229240000", kTimestamp},  // the end of the day is no timestamp time
      {Form::Timestamp, U"20240229123060", kTimestamp},
      {Form::Timestamp, U"20241301000000", kTimestamp},
  };
  for (const Refused& c : cases) {
    for (int n : kEncodings) {
      m_datapart.m_rowOffset = 0;
      EXPECT_EQ(TROBIX_NOT_OK, add(n, c.form, encode(n, c.text))) << "encoding " << n;
      EXPECT_EQ(c.error, firstError()) << "encoding " << n << ", case " << (&c - cases.data());
      // Offset and field size both stay 0: the refusal came before the part was touched.
      EXPECT_EQ(0u, m_datapart.m_rowOffset);
      EXPECT_EQ(0u, m_datapart.m_fieldsize);
    }
  }
  add(1, Form::Date, encode(1, U"2024022"));
  EXPECT_STREQ("Illegal DATE value for parameter/column (7)", m_item.firstMessage());
}

// A byte that begins no UTF-8 character is no U+0000 and no blank.
TEST_F(KuvoDateTimeInputTest, MalformedUtf8IsRefused) {
  // Raw bytes, fed in as encoding 4 only. 0xFF and 0xFE occur nowhere in UTF-8, 0x80 cannot start
  // a character, and 0xC3 lacks its second byte. The first two cases put the bad byte in a
  // fraction position, where a plain 0 would be accepted.
  const struct {
    Form form;
    Bytes text;
    int error;
  } cases[] = {
      {Form::Timestamp, {'2', '0', '2', '4', '0', '2', '2', '9', '1', '2', '3', '0', '4', '5', 0xFF}, kTimestamp},
      {Form::Timestamp, {'2', '0', '2', '4', '0', '2', '2', '9', '1', '2', '3', '0', '4', '5', '1', 0xC3}, kTimestamp},
      {Form::Time, {'1', '2', '3', '0', '4', '5', 0x80}, kTime},
      {Form::Date, {'2', '0', '2', '4', '0', '2', '2', '9', ' ', 0xFE}, kDate},
  };
  for (const auto& c : cases) {
    m_datapart.m_rowOffset = 0;
    EXPECT_EQ(TROBIX_NOT_OK, add(4, c.form, c.text));
    EXPECT_EQ(c.error, firstError());
    EXPECT_EQ(0u, m_datapart.m_rowOffset);
  }
}

// Without room nothing is written and no error recorded; a refused text is
// refused first, the time included, so no field is left open behind it.
TEST_F(KuvoDateTimeInputTest, NoRoomAndOpenFields) {
  // A time field takes five bytes and a timestamp nine, type code included, so neither fits.
  PartBuffer small{4};
  ParametersPart tight{small.raw()};
  const ::support::UC::char_iterator<1> time(reinterpret_cast<const unsigned char*>("123045"),
                                           reinterpret_cast<const unsigned char*>("123045") + 6);
  m_item.error.clear();
  EXPECT_EQ(TROBIX_BUFFER_FULL, m_translator.addKuvoTimeParameter<1>(tight, TROBIX_HOSTTYPE_ASCII, m_item, time));
  const Bytes stamp = encode(1, U"20240229123045");
  EXPECT_EQ(TROBIX_BUFFER_FULL,
            m_translator.addKuvoTimestampParameter<1>(
                tight, TROBIX_HOSTTYPE_ASCII, m_item,
                ::support::UC::char_iterator<1>(stamp.data(), stamp.data() + stamp.size())));
  EXPECT_EQ(0, m_item.error.getTotalErrorCount());
  EXPECT_EQ(0u, tight.m_rowOffset);
  // The offset alone would not show a byte written and then given up, so the memory is looked at
  // as well.
  EXPECT_EQ(0xEE, tight.getWriteData()[0]);
  // The same full part now gives NOT_OK instead of BUFFER_FULL, which proves that the text is
  // checked before the room.
  const Bytes badTime = encode(1, U"12:30:45");
  EXPECT_EQ(TROBIX_NOT_OK, m_translator.addKuvoTimeParameter<1>(
                               tight, TROBIX_HOSTTYPE_ASCII, m_item,
                               ::support::UC::char_iterator<1>(badTime.data(), badTime.data() + badTime.size())));
  EXPECT_EQ(kTime, firstError());
  EXPECT_EQ(0u, tight.m_fieldsize);

  // After a refused time the next value goes in.
  m_datapart.m_rowOffset = 0;
  EXPECT_EQ(TROBIX_NOT_OK, add(1, Form::Time, encode(1, U"1230")));
  EXPECT_EQ(TROBIX_OK, add(1, Form::Time, encode(1, U"123045")));
  EXPECT_EQ((Bytes{0x0F, 0x8C, 0x1E, 0xC8, 0xAF}), row());

  // A field some other writer left open.
  m_datapart.m_rowOffset = 0;
  // addParameter() without the data behind it leaves the field open. The three texts that follow
  // are good ones, so the error is the conversion failure and not an illegal value.
  ASSERT_EQ(PI_OK, m_datapart.addParameter(TypeCode_STRING, 3, false, false));
  for (Form form : {Form::Time, Form::Date, Form::Timestamp}) {
    EXPECT_EQ(TROBIX_NOT_OK, add(1, form, encode(1, form == Form::Time ? U"123045" : form == Form::Date ? U"20240229" : U"20240229123045")));
    EXPECT_EQ(-10427, firstError());
  }
  EXPECT_STREQ("Conversion of parameter/column (7) from data type ASCII to TIMESTAMP failed", m_item.firstMessage());
}

}  // namespace
}  // namespace Conversion
}  // namespace TROBIX
