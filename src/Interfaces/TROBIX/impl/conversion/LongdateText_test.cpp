/*
 * Checks how LONGDATE and SECONDDATE translators turn host text and packed decimals into parameter
 * fields, and stored values into text. Inputs go through a send helper that resets the part and
 * the error list, after which row() gives the bytes written and firstError() the refusal code.
 * Outputs go through read, which returns the code, the indicator and the whole buffer with its
 * guard bytes. The fixture holds one pair of translators without the Kuvo time format and one with
 * it, so the same text can be tried under both settings. Most expectations sit in tables of cases
 * that are run once for each encoding or with an encoding of their own.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Interfaces/TROBIX/impl/conversion/LongdateTranslator.hpp"
#include "Interfaces/TROBIX/impl/conversion/SeconddateTranslator.hpp"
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

// Digit forms are refused by their kind, kDate for eight digits and kTime for six. Text that
// reaches the timestamp parser gives kTimestamp, and a length indicator that is not accepted gives
// kIndicator.
constexpr int kDate = -10411, kTime = -10412, kTimestamp = -10413, kIndicator = -10307;

// 2024-03-15 10:11:12 as LONGDATE (day 738961) and SECONDDATE, and the
// legacy fields of its date, time and both.
const Bytes kLongdate{0x3D, 0x01, 0xE0, 0x9C, 0x92, 0x6A, 0x46, 0xDC, 0x08};
// A field is the type code followed by the value in little-endian order. LONGDATE counts steps of
// 100 ns, so this value is exactly 1234567 above that of kLongdate.
const Bytes kLongdateFraction{0x3D, 0x88, 0xB6, 0xAF, 0x92, 0x6A, 0x46, 0xDC, 0x08};  // .1234567
// The value is day * 86400 + seconds of the day + 1: 738961 * 86400 + 36672 + 1 = 63846267073, or
// 0x0EDD88B8C1.
const Bytes kSeconddate{0x3E, 0xC1, 0xB8, 0x88, 0xDD, 0x0E, 0x00, 0x00, 0x00};
// The year 2024 is 0x07E8 with the top bit of its high byte set, giving E8 87; the month is stored
// less one, so March is 02, and the day 15 is 0F.
const Bytes kLegacyDate{0x0E, 0xE8, 0x87, 0x02, 0x0F};
// The hour 10 carries the top bit and becomes 8A, the minute 11 is 0B, and the seconds are stored
// as milliseconds: 12000 is 0x2EE0.
const Bytes kLegacyTime{0x0F, 0x8A, 0x0B, 0xE0, 0x2E};
// The date bytes followed by the time bytes, under a type code of their own.
const Bytes kLegacyTimestamp{0x10, 0xE8, 0x87, 0x02, 0x0F, 0x8A, 0x0B, 0xE0, 0x2E};

// Drops the type code, because the output methods read the bare value while the constants above
// are whole parameter fields.
Bytes wireOf(const Bytes& field) { return Bytes(field.begin() + 1, field.end()); }

// Members are initialised in the order they are declared, so the items must stand before the
// translators built from them, and m_buffer before the part that uses its memory.
class LongdateTextTest : public ::testing::Test {
 protected:
  TROBIX_Retcode send(const Translator& t, int n, const Bytes& text, const TROBIX_Length* ind,
                      TROBIX_Length datalength) {
    // Starting again at offset 0 lets row() return this call's field alone, and clearing the
    // errors makes firstError() belong to this call.
    m_datapart.m_rowOffset = 0;
    m_item.error.clear();
    const unsigned char* data = text.data();
    return testsupport::textInput(t, n, m_datapart, m_item, data, ind, datalength);
  }
  // Encodes the text first and passes its size in bytes, not characters, as both indicator and
  // buffer length.
  TROBIX_Retcode send(const Translator& t, int n, const std::u32string& text) {
    const Bytes bytes = encode(n, text);
    const TROBIX_Length ind = static_cast<TROBIX_Length>(bytes.size());
    return send(t, n, bytes, &ind, ind);
  }
  // Copies what has been written since the offset was last reset; after a refused input this is
  // empty.
  Bytes row() const {
    const unsigned char* start = m_datapart.getWriteData();
    return Bytes(start, start + m_datapart.m_rowOffset);
  }
  // Gives 0 when no error was recorded, so a test can compare without asking for the count first.
  int firstError() const { return m_item.error.getTotalErrorCount() == 0 ? 0 : m_item.error.getErrorCode(0); }

  struct Output {
    TROBIX_Retcode rc;
    TROBIX_Length indicator;
    Bytes buffer;
  };
  // The text output of encoding n (1 ASCII, 4 UTF-8, 2/3 UCS-2 BE/LE, 8/9
  // UCS-4 BE/LE) into a buffer of `length` bytes, seen with two guard bytes.
  Output read(const Translator& t, int n, const Bytes& wire, TROBIX_Length length, bool terminate) {
    m_item.error.clear();
    // The 0xEE filling shows which bytes the output touched, and the two bytes beyond the stated
    // length reveal a write past the end.
    Bytes buffer(static_cast<std::size_t>(length) + 2, 0xEE);
    char* data = reinterpret_cast<char*>(buffer.data());
    // A value that no expected length equals, so an indicator left unset is noticed.
    TROBIX_Length ind = -99;
    const TROBIX_Retcode rc = testsupport::textOutput(t, n, wire.data(), data, length, &ind, terminate, m_item);
    return Output{rc, ind, buffer};
  }

  FakeTranslatorItem m_item;
  // The setting is made in the constructor because a translator reads it while it is being built;
  // changing the item later would not reach m_kuvoLongdate.
  struct KuvoItem : FakeTranslatorItem {
    KuvoItem() { kuvotimeformat = true; }
  } m_kuvoItem;
  LongdateTranslator m_longdate{1, 1, parameterEntry(TypeCode_LONGDATE), NameBytes(), m_item};
  SeconddateTranslator m_seconddate{2, 2, parameterEntry(TypeCode_SECONDDATE), NameBytes(), m_item};
  LongdateTranslator m_kuvoLongdate{3, 3, parameterEntry(TypeCode_LONGDATE), NameBytes(), m_kuvoItem};
  SeconddateTranslator m_kuvoSeconddate{4, 4, parameterEntry(TypeCode_SECONDDATE), NameBytes(), m_kuvoItem};
  PartBuffer m_buffer{64};
  ParametersPart m_datapart{m_buffer.raw()};
};

// Digits alone take the Kuvo forms by their count and write legacy fields
// whatever the column's type; anything else goes to the timestamp parser
// and the translator's own timestamp input. Encodings other than UCS-4
// decide by the text alone, with the Kuvo format or without.
TEST_F(LongdateTextTest, TextInputTakesTheDigitFormsOrTheParser) {
  // Refusals depend on the form: 20241315 is taken as a date and gives kDate, while 2024-02-30
  // 00:00:00 passes through the parser and gives kTimestamp. Seven digits match no digit form.
  // Digits that are all zero are accepted and written as zero bytes under type codes other than
  // the legacy ones.
  const struct {
    bool seconds;
    bool kuvo;
    std::u32string text;
    Bytes field;  // empty: refused with `error`
    int error;
  } cases[] = {
      {false, false, U"2024-03-15 10:11:12", kLongdate, 0},
      {false, false, U"2024-03-15 10:11:12   ", kLongdate, 0},
      {false, false, U"  2024-03-15 10:11:12", kLongdate, 0},
      {false, false, U"{ts '2024-03-15 10:11:12'}", kLongdate, 0},
      {false, true, U"2024-03-15 10:11:12.1234567", kLongdateFraction, 0},
      // The last two nanosecond digits are dropped, not rounded.
      {false, false, U"2024-03-15 10:11:12.123456789", kLongdateFraction, 0},
      {false, false, U"9999-12-31 23:59:59.999999999", {0x3D, 0x00, 0xC0, 0x0A, 0x49, 0x08, 0x2A, 0xCA, 0x2B}, 0},
      {true, false, U"2024-03-15 10:11:12.999999", kSeconddate, 0},
      {true, true, U"2024-03-15 10:11:12", kSeconddate, 0},
      {true, false, U"9999-12-31 23:59:59", {0x3E, 0x80, 0xDB, 0x88, 0x77, 0x49, 0x00, 0x00, 0x00}, 0},
      {false, false, U"20240315101112", kLegacyTimestamp, 0},
      {true, true, U"20240315101112  ", kLegacyTimestamp, 0},
      {true, false, U"20240315", kLegacyDate, 0},
      {false, true, U"101112", kLegacyTime, 0},
      {false, false, U"00000000", {0x3F, 0x00, 0x00, 0x00, 0x00}, 0},
      {true, false, U"00000000000000", {0x3D, 0, 0, 0, 0, 0, 0, 0, 0}, 0},
      {false, false, U"", {}, kTimestamp},
      {true, false, U"   ", {}, kTimestamp},
      {false, false, U"2024031", {}, kTimestamp},
      {false, false, U"20241315", {}, kDate},
      {false, false, U"2024-02-30 00:00:00", {}, kTimestamp},
      {true, false, U"2023-02-29 10:00:00", {}, kTimestamp},
      {false, false, U"2024-03-15 25:00:00", {}, kTimestamp},
      {false, false, U"0000-01-01 00:00:00", {}, kTimestamp},
      {true, false, U"2024-03-15 10:11:12 x", {}, kTimestamp},
  };
  for (const auto& c : cases) {
    for (int n : {1, 2, 3, 4}) {
      // The cast gives both branches of the conditional a common type, as the two translator
      // classes differ.
      const Translator& t = c.seconds ? (c.kuvo ? static_cast<const Translator&>(m_kuvoSeconddate) : m_seconddate)
                                      : (c.kuvo ? static_cast<const Translator&>(m_kuvoLongdate) : m_longdate);
      // The distance from the start of the table is the index of the case, which identifies a
      // failure inside the nested loops.
      const std::string where = "encoding " + std::to_string(n) + ", case " + std::to_string(&c - cases);
      const TROBIX_Retcode rc = send(t, n, c.text);
      if (c.field.empty()) {
        EXPECT_EQ(TROBIX_NOT_OK, rc) << where;
        EXPECT_EQ(c.error, firstError()) << where;
        // A refused text must leave the part as it was, without even a type code.
        EXPECT_EQ(0u, m_datapart.m_rowOffset) << where;
      } else {
        EXPECT_EQ(TROBIX_OK, rc) << where << ": " << m_item.firstMessage();
        EXPECT_EQ(c.field, row()) << where;
      }
    }
  }
}

// UCS-4 text is Kuvo digits exactly when the connection says so, whatever
// the text holds.
TEST_F(LongdateTextTest, UCS4TextFollowsTheKuvoSetting) {
  // With the setting on, digits are accepted and punctuated text is refused; with it off, the same
  // punctuated text is accepted.
  for (int n : {8, 9}) {
    EXPECT_EQ(TROBIX_OK, send(m_kuvoLongdate, n, U"101112")) << n;
    EXPECT_EQ(kLegacyTime, row());
    EXPECT_EQ(TROBIX_OK, send(m_kuvoSeconddate, n, U"20240315101112")) << n;
    EXPECT_EQ(kLegacyTimestamp, row());
    EXPECT_EQ(TROBIX_NOT_OK, send(m_kuvoLongdate, n, U"2024-03-15 10:11:12")) << n;
    EXPECT_NE(0, firstError());
    EXPECT_EQ(0u, m_datapart.m_rowOffset);

    EXPECT_EQ(TROBIX_OK, send(m_longdate, n, U"2024-03-15 10:11:12")) << n;
    EXPECT_EQ(kLongdate, row());
    EXPECT_EQ(TROBIX_OK, send(m_seconddate, n, U"2024-03-15 10:11:12.5   ")) << n;
    EXPECT_EQ(kSeconddate, row());
    // Without the setting digits are no legacy field.
    send(m_longdate, n, U"20240315");
    // Just the absence of a legacy date is checked here; whether the digits are accepted at all is
    // left open.
    EXPECT_NE(kLegacyDate, row());
  }
}

TEST_F(LongdateTextTest, LengthOfTheInputText) {
  for (int n : {1, 2, 3, 4, 8, 9}) {
    // The characters after the zero would spoil the timestamp if they were read, so success proves
    // that reading stopped at the zero.
    const Bytes text = encode(n, std::u32string(U"2024-03-15 10:11:12") + char32_t(0) + U"xx");
    // The indicator -3 marks null-terminated text. The result has to be the same with a buffer
    // length of 0 and with the real size.
    const TROBIX_Length nts = -3;
    EXPECT_EQ(TROBIX_OK, send(m_longdate, n, text, &nts, 0)) << n;
    EXPECT_EQ(kLongdate, row());
    EXPECT_EQ(TROBIX_OK, send(m_longdate, n, text, &nts, static_cast<TROBIX_Length>(text.size()))) << n;
    EXPECT_EQ(kLongdate, row());
    // Negative, but not the marker for null-terminated text, so it is refused before the text
    // matters.
    const TROBIX_Length bad = -4;
    EXPECT_EQ(TROBIX_NOT_OK, send(m_seconddate, n, text, &bad, 40)) << n;
    EXPECT_EQ(kIndicator, firstError());
  }
  // An indicator beyond a whole character is cut to whole characters.
  const Bytes ucs2 = encode(2, U"2024-03-15 10:11:12");
  // 19 characters take 38 bytes in UCS-2; the indicator says 39, and the odd last byte has to be
  // ignored.
  const TROBIX_Length odd = static_cast<TROBIX_Length>(ucs2.size()) + 1;
  Bytes padded = ucs2;
  padded.push_back(0x00);
  EXPECT_EQ(TROBIX_OK, send(m_longdate, 2, padded, &odd, odd)) << m_item.firstMessage();
  EXPECT_EQ(kLongdate, row());
}

TEST_F(LongdateTextTest, TextOutputStandardForms) {
  // The indicator column is the full length in bytes even when the text is cut: 29 characters are
  // 58 bytes in UCS-2 and 116 in UCS-4. With 10 bytes of UCS-4 and a terminator, one digit and the
  // terminator fit and two bytes stay unused. With length 0 not even the terminator is written.
  const struct {
    bool seconds;
    Bytes field;
    int encoding;
    TROBIX_Length length;
    bool terminate;
    std::u32string text;  // what lands in the buffer, terminator included
    TROBIX_Length indicator;
    TROBIX_Retcode rc;
  } cases[] = {
      {false, kLongdateFraction, 1, 30, true, std::u32string(U"2024-03-15 10:11:12.123456700") + char32_t(0), 29,
       TROBIX_OK},
      {false, kLongdateFraction, 1, 20, true, std::u32string(U"2024-03-15 10:11:12") + char32_t(0), 29,
       TROBIX_DATA_TRUNC},
      {false, kLongdateFraction, 4, 29, false, U"2024-03-15 10:11:12.123456700", 29, TROBIX_OK},
      {false, kLongdateFraction, 3, 60, true, std::u32string(U"2024-03-15 10:11:12.123456700") + char32_t(0), 58,
       TROBIX_OK},
      {false, kLongdate, 2, 10, false, U"2024-", 58, TROBIX_DATA_TRUNC},
      {false, kLongdate, 8, 116, false, U"2024-03-15 10:11:12.000000000", 116, TROBIX_OK},
      {false, kLongdate, 9, 10, true, std::u32string(U"2") + char32_t(0), 116, TROBIX_DATA_TRUNC},
      {false, kLongdate, 1, 0, true, U"", 29, TROBIX_DATA_TRUNC},
      {true, kSeconddate, 1, 20, true, std::u32string(U"2024-03-15 10:11:12") + char32_t(0), 19, TROBIX_OK},
      {true, kSeconddate, 4, 19, false, U"2024-03-15 10:11:12", 19, TROBIX_OK},
      {true, kSeconddate, 2, 40, true, std::u32string(U"2024-03-15 10:11:12") + char32_t(0), 38, TROBIX_OK},
      {true, kSeconddate, 3, 38, false, U"2024-03-15 10:11:12", 38, TROBIX_OK},
      {true, kSeconddate, 8, 76, false, U"2024-03-15 10:11:12", 76, TROBIX_OK},
      {true, kSeconddate, 9, 80, true, std::u32string(U"2024-03-15 10:11:12") + char32_t(0), 76, TROBIX_OK},
  };
  for (const auto& c : cases) {
    const std::string where = "case " + std::to_string(&c - cases);
    const Translator& t = c.seconds ? static_cast<const Translator&>(m_seconddate) : m_longdate;
    const Output out = read(t, c.encoding, wireOf(c.field), c.length, c.terminate);
    EXPECT_EQ(c.rc, out.rc) << where;
    EXPECT_EQ(c.indicator, out.indicator) << where;
    // The expected characters are ASCII, so the one-byte encoding also serves for UTF-8.
    Bytes expected = encode(c.encoding == 4 ? 1 : c.encoding, c.text);
    // Whatever the text does not cover must still hold the filling, so this comparison checks
    // unused room and guard bytes together.
    expected.resize(static_cast<std::size_t>(c.length) + 2, 0xEE);
    EXPECT_EQ(expected, out.buffer) << where;
  }
}

// The Kuvo digits take their shape from the buffer's length.
TEST_F(LongdateTextTest, TextOutputKuvoForms) {
  // Room for 8, 14 or 6 characters selects date, timestamp or time. The other lengths here take
  // the long form of 14 digits and nine fraction digits, 23 in all, and cut it where needed: 10
  // bytes receive 2024031510 and the indicator says 23.
  const struct {
    bool seconds;
    int encoding;
    TROBIX_Length length;
    bool terminate;
    std::u32string text;
    TROBIX_Length indicator;
    TROBIX_Retcode rc;
  } cases[] = {
      {false, 1, 8, false, U"20240315", 8, TROBIX_OK},
      {false, 1, 8, true, std::u32string(U"2024031") + char32_t(0), 8, TROBIX_DATA_TRUNC},
      {false, 1, 10, false, U"2024031510", 23, TROBIX_DATA_TRUNC},
      {false, 1, 14, false, U"20240315101112", 14, TROBIX_OK},
      {false, 4, 6, false, U"101112", 6, TROBIX_OK},
      {false, 1, 24, true, std::u32string(U"20240315101112123456700") + char32_t(0), 23, TROBIX_OK},
      {true, 1, 20, false, U"20240315101112000000", 23, TROBIX_DATA_TRUNC},
      {true, 2, 16, false, U"20240315", 16, TROBIX_OK},
      {true, 3, 28, false, U"20240315101112", 28, TROBIX_OK},
      {true, 8, 24, false, U"101112", 24, TROBIX_OK},
      {false, 9, 32, false, U"20240315", 32, TROBIX_OK},
  };
  for (const auto& c : cases) {
    const std::string where = "case " + std::to_string(&c - cases);
    const Translator& t = c.seconds ? static_cast<const Translator&>(m_kuvoSeconddate) : m_kuvoLongdate;
    // SECONDDATE has no fraction, so its long form ends in zeros, while the LONGDATE value shows
    // 123456700.
    const Output out = read(t, c.encoding, wireOf(c.seconds ? kSeconddate : kLongdateFraction), c.length,
                            c.terminate);
    EXPECT_EQ(c.rc, out.rc) << where;
    EXPECT_EQ(c.indicator, out.indicator) << where;
    Bytes expected = encode(c.encoding == 4 ? 1 : c.encoding, c.text);
    expected.resize(static_cast<std::size_t>(c.length) + 2, 0xEE);
    EXPECT_EQ(expected, out.buffer) << where;
  }
}

// In SQL mode ZEMKALO a packed decimal is a Kuvo timestamp; elsewhere it is
// no conversion of these types.
TEST_F(LongdateTextTest, PackedDecimalInput) {
  FakeTranslatorItem zemkaloItem;
  // Has to be set before the translators are built, since their constructors read the mode once.
  zemkaloItem.sqlmode = TranslatorItem::kSqlModeZemkalo;
  const LongdateTranslator zemkalo{5, 5, parameterEntry(TypeCode_LONGDATE), NameBytes(), zemkaloItem};
  const SeconddateTranslator zemkaloSeconds{6, 6, parameterEntry(TypeCode_SECONDDATE), NameBytes(), zemkaloItem};
  // 20240315101112, precision 15: eight bytes, the sign C last.
  const Bytes packed{0x02, 0x02, 0x40, 0x31, 0x51, 0x01, 0x11, 0x2C};
  // The indicator carries the precision in its second lowest byte and the scale in the lowest:
  // here 15 and 0, below 14 and 2. The packed bytes hold 15 digits, a leading zero and the 14 of
  // the timestamp.
  const TROBIX_Length code15 = 0x4000 << 16 | 15 << 8;
  const TROBIX_Length code14scale2 = 0x4000 << 16 | 14 << 8 | 2;
  for (const Translator* t : {static_cast<const Translator*>(&zemkalo), static_cast<const Translator*>(&zemkaloSeconds)}) {
    m_datapart.m_rowOffset = 0;
    EXPECT_EQ(TROBIX_OK, t->translateDecimalInput(m_datapart, zemkaloItem, packed.data(), &code15, 8, nullptr))
        << zemkaloItem.firstMessage();
    EXPECT_EQ(kLegacyTimestamp, row());
    // The successful call before has moved the offset; without the reset the check for an
    // unchanged part would fail.
    m_datapart.m_rowOffset = 0;
    EXPECT_EQ(TROBIX_NOT_OK, t->translateDecimalInput(m_datapart, zemkaloItem, packed.data(), &code14scale2, 8,
                                                      nullptr));
    EXPECT_EQ(kTimestamp, zemkaloItem.error.getErrorCode(0));
    EXPECT_EQ(0u, m_datapart.m_rowOffset);
    // Both translators share this item, so the error must go before the next pass.
    zemkaloItem.error.clear();
  }
  // m_longdate was built without that mode, so the same bytes and indicator are refused as a
  // conversion, not as a bad value.
  EXPECT_EQ(TROBIX_NOT_OK, m_longdate.translateDecimalInput(m_datapart, m_item, packed.data(), &code15, 8, nullptr));
  EXPECT_EQ(-10404, firstError());
  EXPECT_EQ(0u, m_datapart.m_rowOffset);
}

// Kuvo forms of the other kinds refuse their own way.
TEST_F(LongdateTextTest, KuvoDigitErrors) {
  // Six digits are read as a time, and minute 60 is out of range.
  EXPECT_EQ(TROBIX_NOT_OK, send(m_longdate, 1, U"246000"));
  EXPECT_EQ(kTime, firstError());
  EXPECT_EQ(TROBIX_NOT_OK, send(m_longdate, 1, U"20240230"));
  EXPECT_EQ(kDate, firstError());
}

}  // namespace
}  // namespace Conversion
}  // namespace TROBIX
