/*
 * Checks which host texts a BOOLEAN parameter accepts and the exact bytes that reach the
 * parameters part. The fixture's bind sends one text through translateInput, the way a bound
 * parameter goes, and row returns what was written, so a test compares the type code and value
 * byte together. The cases cover the words, the ways a text's length is given, zero units inside
 * the text, wide encodings, numbers, NULL and a full buffer. The fixture's part and item are
 * reused within a test, and bind resets them first.
 */
#include "Interfaces/TROBIX/impl/conversion/BooleanTranslator.hpp"

#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "Interfaces/TROBIX/impl/conversion/Parameter.hpp"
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
using testsupport::FakeTranslatorItem;
using testsupport::parameterEntry;

// Holds one translator with its item and a part over a 64-byte buffer. Members are built in the
// order they are declared, so the item has to precede the translator and the buffer the part that
// uses it.
class BooleanTranslatorTest : public ::testing::Test {
 protected:
  // Binds one text and returns the translator's code. A null indicator leaves the length to
  // m_byteslength and the terminate flag.
  TROBIX_Retcode bind(TROBIX_HostType hosttype, const Bytes& text, TROBIX_Length* indicator, bool terminate = false) {
    // Rewinds the part and drops earlier errors, so that row and the message checks see this call
    // alone, even in a loop over cases.
    m_datapart.m_rowOffset = 0;
    m_item.error.clear();
    // The parameter points into this member copy, not into the caller's temporary.
    m_text = text;
    Parameter p;
    p.m_hosttype = hosttype;
    // Empty text is bound as a null pointer, so the empty cases also cover null data with length
    // 0.
    p.m_data = m_text.empty() ? nullptr : m_text.data();
    p.m_byteslength = static_cast<TROBIX_Length>(m_text.size());
    p.m_lengthindicator = indicator;
    p.m_terminate = terminate;
    return m_translator.translateInput(m_datapart, p, m_item, 0, 0, 64);
  }
  // The bytes up to the current row offset. A field that was written but not committed would not
  // show up here.
  Bytes row() const {
    const unsigned char* start = m_datapart.getWriteData();
    return Bytes(start, start + m_datapart.m_rowOffset);
  }

  // The value byte sent, or -1: refused as no word, nothing sent.
  void expectOutcome(TROBIX_Retcode rc, int value) {
    if (value >= 0) {
      EXPECT_EQ(TROBIX_OK, rc);
      // The type code 0x1C, then the value. A BOOLEAN has a fixed size, so no length byte stands
      // between them.
      EXPECT_EQ((Bytes{0x1C, static_cast<unsigned char>(value)}), row());
    } else {
      EXPECT_EQ(TROBIX_NOT_OK, rc);
      // Code and message are both checked, so a refusal for another reason, such as a bad
      // indicator, doesn't pass as an unknown word.
      EXPECT_EQ(-10427, m_item.error.getErrorCode(0));
      EXPECT_STREQ("Conversion of parameter/column (4) to BOOLEAN failed", m_item.firstMessage());
      EXPECT_TRUE(row().empty());
    }
  }

  // Order matters from here on: m_translator takes m_item, and m_datapart takes m_buffer.
  FakeTranslatorItem m_item;
  // Index 4 is the number that the expected error messages show in parentheses.
  BooleanTranslator m_translator{4, 4, parameterEntry(TypeCode_BOOLEAN), NameBytes(), m_item};
  PartBuffer m_buffer{64};
  ParametersPart m_datapart{m_buffer.raw()};
  Bytes m_text;
};

// Letter case is free, but nothing is trimmed or parsed: a blank before or after a word, a
// shortened word and "01" are all refused, since the comparison covers the whole text.
TEST_F(BooleanTranslatorTest, AsciiWords) {
  struct Case {
    const char* text;
    int value;  // -1: refused
  };
  const Case cases[] = {
      {"true", 2}, {"True", 2}, {"TRUE", 2}, {"False", 0}, {"false", 0}, {"Unknown", 1}, {"", 1}, {"1", 2},
      {"0", 0},    {"yes", -1}, {" 1", -1},  {"TRUE ", -1}, {"01", -1},  {"T", -1},      {"truex", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    TROBIX_Length indicator = static_cast<TROBIX_Length>(std::strlen(c.text));
    // strlen leaves the literal's closing zero out of the bytes; included, it would count as a
    // zero unit inside the text and be refused.
    const TROBIX_Retcode rc = bind(TROBIX_HOSTTYPE_ASCII, Bytes(c.text, c.text + std::strlen(c.text)), &indicator);
    expectOutcome(rc, c.value);
  }
}

TEST_F(BooleanTranslatorTest, MeasuredLengthNeverTheTerminator) {
  // A buffer that holds the word without a zero byte after it.
  EXPECT_EQ(TROBIX_OK, bind(TROBIX_HOSTTYPE_ASCII, {'t', 'r', 'u', 'e'}, nullptr, true));
  EXPECT_EQ((Bytes{0x1C, 0x02}), row());
  // The indicator bounds the text: "true" of "trueX" with length 4.
  TROBIX_Length four = 4;
  EXPECT_EQ(TROBIX_OK, bind(TROBIX_HOSTTYPE_BINARY, {'t', 'r', 'u', 'e', 'X'}, &four));
  EXPECT_EQ((Bytes{0x1C, 0x02}), row());
  TROBIX_Length five = 5;
  // The same five bytes with length 5 are "trueX": the word TRUE ends after four units while one
  // is left over.
  EXPECT_EQ(TROBIX_NOT_OK, bind(TROBIX_HOSTTYPE_BINARY, {'t', 'r', 'u', 'e', 'X'}, &five));
  // With -3 the text runs up to its zero byte, so '0' is read as FALSE and the 'x' behind the zero
  // doesn't count.
  TROBIX_Length nts = -3;
  EXPECT_EQ(TROBIX_OK, bind(TROBIX_HOSTTYPE_UTF8, {'0', 0, 'x'}, &nts));
  EXPECT_EQ((Bytes{0x1C, 0x00}), row());
}

// A zero unit before the text's given end would cut off what follows it: the
// text is refused, never read as the word before the zero (or a lone zero
// as the empty text, UNKNOWN). A zero at or past the end is no part of it.
TEST_F(BooleanTranslatorTest, ZeroBeforeTheGivenEndIsRefused) {
  struct Case {
    const char* name;
    TROBIX_HostType hosttype;
    Bytes text;
    TROBIX_Length indicator;  // -2: none, the buffer's length
    int value;                // -1: refused
  };
  // Pairs that differ in the given length show the rule: '1', 0, "xyz" with length 5 is refused,
  // with length 1 it is TRUE. In the UCS-2 case four units come before the zero, and 14 bytes
  // reach beyond the 10 that five units take, so it is cut.
  const Case cases[] = {
      {"ASCII 1 zero xyz", TROBIX_HOSTTYPE_ASCII, {'1', 0, 'x', 'y', 'z'}, 5, -1},
      {"ASCII 1 zero xyz, length 1", TROBIX_HOSTTYPE_ASCII, {'1', 0, 'x', 'y', 'z'}, 1, 2},
      {"ASCII 1 zero, no indicator", TROBIX_HOSTTYPE_ASCII, {'1', 0}, -2, -1},
      {"ASCII zero", TROBIX_HOSTTYPE_ASCII, {0}, 1, -1},
      {"BINARY zero", TROBIX_HOSTTYPE_BINARY, {0}, 1, -1},
      {"BINARY 0 zero", TROBIX_HOSTTYPE_BINARY, {'0', 0}, 2, -1},
      {"BINARY 0", TROBIX_HOSTTYPE_BINARY, {'0'}, 1, 0},
      {"BINARY empty", TROBIX_HOSTTYPE_BINARY, {}, 0, 1},
      {"UTF8 zero", TROBIX_HOSTTYPE_UTF8, {0}, 1, -1},
      {"UTF8 true zero x", TROBIX_HOSTTYPE_UTF8, {'t', 'r', 'u', 'e', 0, 'x'}, 6, -1},
      {"UTF8 0 zero x, terminated", TROBIX_HOSTTYPE_UTF8, {'0', 0, 'x'}, -3, 0},
      {"UCS2LE TRUE zero xy", TROBIX_HOSTTYPE_UCS2_LE, {'T', 0, 'R', 0, 'U', 0, 'E', 0, 0, 0, 'x', 0, 'y', 0}, 14, -1},
      {"UCS2BE zero", TROBIX_HOSTTYPE_UCS2, {0, 0}, 2, -1},
      {"UCS4LE 1 zero", TROBIX_HOSTTYPE_UCS4_LE, {'1', 0, 0, 0, 0, 0, 0, 0}, 8, -1},
      {"UCS4BE 1", TROBIX_HOSTTYPE_UCS4_BE, {0, 0, 0, '1'}, 4, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A copy, since the case is const and bind takes a pointer to a modifiable length.
    TROBIX_Length indicator = c.indicator;
    // The value -2 is a mark of this table and is never passed on: it selects a null indicator, so
    // the buffer's size is the length.
    const TROBIX_Retcode rc = bind(c.hosttype, c.text, c.indicator == -2 ? nullptr : &indicator);
    expectOutcome(rc, c.value);
  }
}

// Lengths are in bytes, not characters: TRUE takes 8 in UCS-2 and FALSE takes 20 in UCS-4.
TEST_F(BooleanTranslatorTest, WideTexts) {
  TROBIX_Length eight = 8;
  EXPECT_EQ(TROBIX_OK, bind(TROBIX_HOSTTYPE_UCS2_LE, {'T', 0, 'R', 0, 'U', 0, 'E', 0}, &eight));
  EXPECT_EQ((Bytes{0x1C, 0x02}), row());
  TROBIX_Length twenty = 20;
  EXPECT_EQ(TROBIX_OK, bind(TROBIX_HOSTTYPE_UCS4_BE,
                            {0, 0, 0, 'F', 0, 0, 0, 'A', 0, 0, 0, 'L', 0, 0, 0, 'S', 0, 0, 0, 'E'}, &twenty));
  EXPECT_EQ((Bytes{0x1C, 0x00}), row());
  // A letter outside ASCII matches no word.
  TROBIX_Length two = 2;
  // The two bytes form the unit 0x0131. Its low byte equals '1', so a comparison of low bytes
  // would wrongly accept it.
  EXPECT_EQ(TROBIX_NOT_OK, bind(TROBIX_HOSTTYPE_UCS2_BE, {0x01, '1'}, &two));
  // The text is a valid "1", but -4 gives no usable length, so the call fails while measuring and
  // reports the indicator instead of the conversion.
  TROBIX_Length noTotal = -4;
  EXPECT_EQ(TROBIX_NOT_OK, bind(TROBIX_HOSTTYPE_UCS2_LE, {'1', 0}, &noTotal));
  EXPECT_STREQ("Invalid length or indicator value for parameter (4)", m_item.firstMessage());
}

// An integer doesn't pass through the word list: 1 goes out as a number, not as the byte for TRUE.
TEST_F(BooleanTranslatorTest, NumbersTravelAsNumbersAndNull) {
  int one = 1;
  Parameter p;
  p.m_hosttype = TROBIX_HOSTTYPE_INT4;
  p.m_data = &one;
  EXPECT_EQ(TROBIX_OK, m_translator.translateInput(m_datapart, p, m_item, 0, 0, 64));
  // The four-byte int arrives as 0x04 and eight bytes, lowest first, and not as 0x1C, 0x02.
  EXPECT_EQ((Bytes{0x04, 1, 0, 0, 0, 0, 0, 0, 0}), row());
  TROBIX_Length null = -1;
  // The bound 'x' is no word, so success shows that the NULL indicator is honoured before the text
  // is looked at. The single byte 0x9C is 0x1C with its top bit set.
  EXPECT_EQ(TROBIX_OK, bind(TROBIX_HOSTTYPE_ASCII, {'x'}, &null));
  EXPECT_EQ((Bytes{0x9C}), row());
  // One array serves several checks: values points at the NULL byte, values + 1 at FALSE and
  // values + 3 at TRUE.
  const unsigned char values[] = {0xFF, 0, 1, 2};
  EXPECT_TRUE(m_translator.isNull(values, m_item));
  EXPECT_FALSE(m_translator.isNull(values + 1, m_item));
  EXPECT_FALSE(m_translator.isNull(values + 3, m_item));
  // No data at all isn't reported as NULL.
  EXPECT_FALSE(m_translator.isNull(nullptr, m_item));
  // No room for the two bytes: nothing written, no error.
  PartBuffer small(1);
  ParametersPart tight(small.raw());
  const unsigned char word[] = {'1'};
  // Called directly, without bind, to use a part of its own. Type code and value need two bytes
  // and are written together or not at all, so the offset stays 0.
  EXPECT_EQ(TROBIX_BUFFER_FULL, m_translator.translateBoolean<1>(tight, m_item, word, word + 1));
  EXPECT_EQ(0u, tight.m_rowOffset);
}

}  // namespace
}  // namespace Conversion
}  // namespace TROBIX
