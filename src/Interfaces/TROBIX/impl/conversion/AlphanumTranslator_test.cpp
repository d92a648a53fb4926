/*
 * Checks the character outputs of AlphanumTranslator against hand-built fields, byte for byte. The
 * output tests go through read(), which builds a translator for the call, runs one output slot on
 * a prefilled buffer and returns the code, the bytes, the indicator and the new position. A table
 * covers the piecewise slots, and the whole-value slots are then compared with them. Errors
 * collect in the fixture's item, where the tests count them and look at their codes and messages.
 */
#include "Interfaces/TROBIX/impl/conversion/AlphanumTranslator.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testsupport/FakeTranslatorItem.hpp"
#include "testsupport/TestTranslator.hpp"

namespace TROBIX {
namespace Conversion {
namespace {

using namespace Communication::Protocol;
using Bytes = std::vector<unsigned char>;
using testsupport::columnEntry;
using testsupport::FakeTranslatorItem;

enum Host { Ascii, Utf8, Ucs2BE, Ucs2LE, Ucs4BE, Ucs4LE };

struct Read {
  TROBIX_Retcode rc;
  Bytes written;  // the buffer after the call, up to its length
  TROBIX_Length indicator;
  TROBIX_Length offset;  // after the call
};

// The fields as the server sends them: length prefix, flags byte, text.
const Bytes kNumeric123 = {0x04, 0x86, '1', '2', '3'};  // numeric, declared 6
// The prefix 3 counts the flags byte and two letters. Bit 7 of 0x06 is clear, so the declared 6
// adds no zeros.
const Bytes kTextAB = {0x03, 0x06, 'A', 'B'};           // not numeric, declared 6
const Bytes kTextABBlanks = {0x05, 0x06, 'A', 'B', ' ', ' '};

class AlphanumOutputTest : public ::testing::Test {
 protected:
  // Reads `field` of a column declared `declared` long from position
  // `offset` into a buffer of `length` bytes prefilled with 0x7F, by the
  // piecewise slot or, with `whole`, by the whole-value slot.
  Read read(Host host, const Bytes& field, TROBIX_Length length, bool terminate, TROBIX_Length offset = 1,
            bool whole = false, std::int16_t declared = 6, bool chopblanks = false, TROBIX_Length dataoffset = 0) {
    // Declared length and blank chopping are constructor arguments, so each call needs its own
    // translator. The leading 1 is the column number that shows up in the error messages.
    AlphanumTranslator t{1, columnEntry(TypeCode_ALPHANUM, declared), ColumnNames(), chopblanks, m_item};
    // Four guard bytes follow the length the translator is told about, to catch a write past the
    // end.
    std::vector<char> buffer(static_cast<std::size_t>(length) + 4, '\x7F');
    // The code and the indicator start at values that a successful call has to replace, so an
    // indicator of -99 afterwards means that the call did not set it.
    Read r{TROBIX_NOT_OK, {}, -99, offset};
    char* b = buffer.data();
    const unsigned char* f = field.data();
    switch (host) {
      case Ascii:
        // The whole-value slots take neither a read nor a write position, so with whole set both
        // arguments are ignored and r.offset comes back unchanged.
        r.rc = whole ? t.translateAsciiOutput(f, b, length, &r.indicator, terminate, false, m_item, nullptr)
                     : t.appendAsciiOutput(f, b, length, &r.indicator, terminate, false, m_item, dataoffset,
                                           r.offset, nullptr, nullptr);
        break;
      case Utf8:
        r.rc = whole ? t.translateUTF8Output(f, b, length, &r.indicator, terminate, m_item)
                     : t.appendUTF8Output(f, b, length, &r.indicator, terminate, m_item, dataoffset, r.offset,
                                          nullptr);
        break;
      case Ucs2BE:
      case Ucs2LE:
        r.rc = whole ? t.translateUCS2Output(f, b, host == Ucs2LE, length, &r.indicator, terminate, m_item)
                     : t.appendUCS2Output(f, b, host == Ucs2LE, length, &r.indicator, terminate, m_item,
                                          dataoffset, r.offset, nullptr);
        break;
      case Ucs4BE:
        r.rc = whole ? t.translateUCS4BEOutput(f, b, length, &r.indicator, terminate, m_item)
                     : t.appendUCS4BEOutput(f, b, length, &r.indicator, terminate, m_item, dataoffset, r.offset,
                                            nullptr);
        break;
      case Ucs4LE:
        r.rc = whole ? t.translateUCS4LEOutput(f, b, length, &r.indicator, terminate, m_item)
                     : t.appendUCS4LEOutput(f, b, length, &r.indicator, terminate, m_item, dataoffset, r.offset,
                                            nullptr);
        break;
    }
    for (std::size_t i = static_cast<std::size_t>(length); i < buffer.size(); ++i) EXPECT_EQ('\x7F', buffer[i]);
    // Bytes that the call left alone stay in the result as 0x7F, so a comparison also notices a
    // write that should not have happened.
    r.written.assign(buffer.begin(), buffer.begin() + length);
    return r;
  }

  // gtest builds a new fixture for each test, so errors do not carry over between tests. Within
  // one test they add up unless cleared.
  FakeTranslatorItem m_item;
};

struct Case {
  const char* name;
  Host host;
  Bytes field;
  TROBIX_Length length;
  bool terminate;
  // The first character to read, counted from 1; 0 reads from the start as well.
  TROBIX_Length offset;
  std::int16_t declared;  // in the column's metadata
  bool chop;
  TROBIX_Retcode rc;
  Bytes written;  // 0x7F where the call wrote nothing
  // Bytes needed from the start position to the end of the value, without terminator and even when
  // truncated: 000123 into UCS-2 gives 12 although the buffer holds 4. It is -99 where no data is
  // found.
  TROBIX_Length indicator;
  // One past the last character written, counted in characters and not bytes: four bytes of UCS-2
  // from position 1 lead to 3.
  TROBIX_Length offsetAfter;
};

// The three piece rows form one fetch. From position 1 four bytes take 0001, and the result is
// truncation and position 5. From 5 the rest, 23, fits and leads to 7. Position 7 lies past the
// declared 6, so there is no more data. In the row without a flags byte the declared length is 0,
// yet position 1 still succeeds with an empty text and its terminator.
const Case kCases[] = {
    {"numeric into ASCII", Ascii, kNumeric123, 7, true, 1, 6, false, TROBIX_OK, {'0', '0', '0', '1', '2', '3', 0}, 6,
     7},
    {"numeric into UTF-8", Utf8, kNumeric123, 6, false, 1, 6, false, TROBIX_OK, {'0', '0', '0', '1', '2', '3'}, 6, 7},
    {"numeric into UCS-2 BE", Ucs2BE, kNumeric123, 12, false, 1, 6, false, TROBIX_OK,
     {0, '0', 0, '0', 0, '0', 0, '1', 0, '2', 0, '3'}, 12, 7},
    {"numeric into UCS-2 LE", Ucs2LE, kNumeric123, 4, false, 1, 6, false, TROBIX_DATA_TRUNC, {'0', 0, '0', 0}, 12, 3},
    {"numeric into UCS-4 LE", Ucs4LE, kNumeric123, 8, false, 1, 6, false, TROBIX_DATA_TRUNC,
     {'0', 0, 0, 0, '0', 0, 0, 0}, 24, 3},
    {"numeric into UCS-4 BE", Ucs4BE, kNumeric123, 4, false, 6, 6, false, TROBIX_OK, {0, 0, 0, '3'}, 4, 7},
    {"text without zeros", Ascii, kTextAB, 4, true, 1, 6, false, TROBIX_OK, {'A', 'B', 0, 0x7F}, 2, 3},
    {"text chopped", Ascii, kTextABBlanks, 4, true, 1, 6, true, TROBIX_OK, {'A', 'B', 0, 0x7F}, 2, 3},
    {"text chopped into UCS-2", Ucs2LE, kTextABBlanks, 8, false, 1, 6, true, TROBIX_OK,
     {'A', 0, 'B', 0, 0x7F, 0x7F, 0x7F, 0x7F}, 4, 3},
    {"blanks kept without the option", Utf8, kTextABBlanks, 4, false, 1, 6, false, TROBIX_OK, {'A', 'B', ' ', ' '}, 4,
     5},
    // Pieces of 000123 into four bytes without terminator.
    {"first piece", Ascii, kNumeric123, 4, false, 1, 6, false, TROBIX_DATA_TRUNC, {'0', '0', '0', '1'}, 6, 5},
    {"second piece", Ascii, kNumeric123, 4, false, 5, 6, false, TROBIX_OK, {'2', '3', 0x7F, 0x7F}, 2, 7},
    {"after the last piece", Ascii, kNumeric123, 4, false, 7, 6, false, TROBIX_NO_DATA_FOUND,
     {0x7F, 0x7F, 0x7F, 0x7F}, -99, 7},
    {"position 0 reads the whole value", Ascii, kNumeric123, 6, false, 0, 6, false, TROBIX_OK,
     {'0', '0', '0', '1', '2', '3'}, 6, 7},
    {"UCS-2 from position 0", Ucs2BE, kTextAB, 4, false, 0, 6, false, TROBIX_OK, {0, 'A', 0, 'B'}, 4, 3},
    // Past a short text but within the declared length: an empty value.
    {"ASCII past the text", Ascii, kTextAB, 2, false, 4, 6, false, TROBIX_OK, {0x7F, 0x7F}, 0, 4},
    {"UTF-8 past the text", Utf8, kTextAB, 2, false, 6, 6, false, TROBIX_OK, {0x7F, 0x7F}, 0, 6},
    {"UCS-4 past the text", Ucs4LE, kTextAB, 4, false, 4, 6, false, TROBIX_OK, {0x7F, 0x7F, 0x7F, 0x7F}, 0, 4},
    {"UCS-2 past the text", Ucs2LE, kTextAB, 4, false, 4, 6, false, TROBIX_NO_DATA_FOUND, {0x7F, 0x7F, 0x7F, 0x7F},
     -99, 4},
    // The flags byte bounds the character outputs, the metadata UCS-2.
    {"flags bound, metadata shorter", Ascii, kTextAB, 2, false, 3, 2, false, TROBIX_OK, {0x7F, 0x7F}, 0, 3},
    {"metadata bounds UCS-2", Ucs2LE, kTextAB, 2, false, 3, 2, false, TROBIX_NO_DATA_FOUND, {0x7F, 0x7F}, -99, 3},
    {"flags bound, metadata longer", Utf8, kTextAB, 2, false, 7, 20, false, TROBIX_NO_DATA_FOUND, {0x7F, 0x7F}, -99,
     7},
    // Not settled by the format: nothing read or written outside field or buffer.
    {"numeric longer than declared stays whole", Ascii, {0x06, 0x83, '1', '2', '3', '4', '5'}, 5, false, 1, 6, false,
     TROBIX_OK, {'1', '2', '3', '4', '5'}, 5, 6},
    {"field without flags byte", Ascii, {0x00}, 2, true, 1, 6, false, TROBIX_OK, {0, 0x7F}, 0, 1},
    {"numeric of no digits", Utf8, {0x01, 0x82}, 2, false, 1, 6, false, TROBIX_OK, {'0', '0'}, 2, 3},
};

TEST_F(AlphanumOutputTest, Table) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const Read r = read(c.host, c.field, c.length, c.terminate, c.offset, false, c.declared, c.chop);
    EXPECT_EQ(c.rc, r.rc);
    EXPECT_EQ(c.written, r.written);
    EXPECT_EQ(c.indicator, r.indicator);
    EXPECT_EQ(c.offsetAfter, r.offset);
  }
  // One count after the loop covers all rows: truncation and missing data are return codes and
  // must not add an error to the item.
  EXPECT_EQ(0u, m_item.error.getTotalErrorCount()) << m_item.firstMessage();
}

// The whole-value slots read from the start as the piecewise ones do.
TEST_F(AlphanumOutputTest, WholeValueSlotsPadNumericText) {
  // Each buffer holds the six padded characters and a terminator, 7 times 1, 2 or 4 bytes. The
  // indicator leaves the terminator out, hence 6, 12 and 24.
  const struct {
    Host host;
    TROBIX_Length length;
    TROBIX_Length indicator;
  } hosts[] = {{Ascii, 7, 6}, {Utf8, 7, 6}, {Ucs2BE, 14, 12}, {Ucs2LE, 14, 12}, {Ucs4BE, 28, 24}, {Ucs4LE, 28, 24}};
  for (const auto& h : hosts) {
    SCOPED_TRACE(h.host);
    const Read whole = read(h.host, kNumeric123, h.length, true, 1, true);
    const Read piece = read(h.host, kNumeric123, h.length, true, 1, false);
    EXPECT_EQ(TROBIX_OK, whole.rc);
    EXPECT_EQ(h.indicator, whole.indicator);
    // The table already fixes the piecewise bytes, so equality is enough to check the whole-value
    // slot.
    EXPECT_EQ(piece.written, whole.written);
  }
}

// The widest declared length pads inside the stack copy.
TEST_F(AlphanumOutputTest, NumericOfTheLargestDeclaredLength) {
  // Flags 0xFF mean numeric with declared length 127, and one digit needs 126 zeros, which fills
  // the padding array to its last byte. The value 0xFF marks NULL only in the length prefix, not
  // here.
  const Read r = read(Ascii, {0x02, 0xFF, '7'}, 127, false, 1, false, 127);
  EXPECT_EQ(TROBIX_OK, r.rc);
  EXPECT_EQ(127, r.indicator);
  EXPECT_EQ(Bytes(126, '0'), Bytes(r.written.begin(), r.written.end() - 1));
  EXPECT_EQ('7', r.written.back());
}

TEST_F(AlphanumOutputTest, NullMarker) {
  AlphanumTranslator t{1, columnEntry(TypeCode_ALPHANUM, 6), ColumnNames(), false, m_item};
  const unsigned char nullField[] = {0xFF};
  // The marker takes the place of the length prefix, so a field of this single byte is enough. A
  // null field pointer, checked last, does not count as a NULL value.
  EXPECT_TRUE(t.isNull(nullField, m_item));
  EXPECT_FALSE(t.isNull(kNumeric123.data(), m_item));
  EXPECT_FALSE(t.isNull(nullptr, m_item));
}

struct Failure {
  const char* name;
  Host host;
  Bytes field;
  // Nonzero makes the ASCII and UCS-2 outputs refuse the call before they look at the field.
  TROBIX_Length dataoffset;
  int code;
  const char* message;  // its start
};

TEST_F(AlphanumOutputTest, Failures) {
  // The first field holds the surrogates D801 and DC00 in CESU-8, together U+10400, which ASCII
  // cannot express. In the second, 0x80 is a continuation byte without a lead byte. In the third,
  // 0xE4 opens a three-byte sequence and the field ends there.
  const Failure cases[] = {
      {"pair into ASCII", Ascii, {0x07, 0x06, 0xED, 0xA0, 0x81, 0xED, 0xB0, 0x80}, 0, -10427,
       "Conversion of parameter/column (1) from data type ALPHANUM to ASCII failed"},
      {"stray byte into UTF-8", Utf8, {0x02, 0x06, 0x80}, 0, -10427,
       "Conversion of parameter/column (1) from data type ALPHANUM to UTF8 failed"},
      {"UCS-2 of a cut sequence", Ucs2BE, {0x03, 0x06, 'a', 0xE4}, 0, -10427,
       "Conversion of parameter/column (1) from data type ALPHANUM to UCS2 (BE) failed (too few bytes for CESU-8 "
       "character read from database)"},
      {"ASCII at a buffer offset", Ascii, kTextAB, 1, -10808,
       "Feature (\"output of character data at offset in output buffer\") not implemented yet in module: "
       "AlphanumTranslator"},
      {"UCS-2 at a buffer offset", Ucs2LE, kTextAB, 2, -10808,
       "Feature (\"output of character data at offset in output buffer\") not implemented yet in module: "
       "AlphanumTranslator"},
  };
  for (const Failure& c : cases) {
    SCOPED_TRACE(c.name);
    // Without this the errors of earlier cases would stay in the item, and both the count of 1 and
    // the entry at index 0 would be off.
    m_item.error.clear();
    const Read r = read(c.host, c.field, 8, false, 1, false, 6, false, c.dataoffset);
    EXPECT_EQ(TROBIX_NOT_OK, r.rc);
    // -99 and position 1 are the values read() started with: a failed call reports no length and
    // does not advance.
    EXPECT_EQ(-99, r.indicator);
    EXPECT_EQ(1, r.offset);
    // An ASSERT, because the lines below read the entry at index 0 and need it to exist.
    ASSERT_EQ(1u, m_item.error.getTotalErrorCount());
    EXPECT_EQ(c.code, m_item.error.getErrorCode(0));
    EXPECT_EQ(0u, std::string(m_item.firstMessage()).find(c.message)) << m_item.firstMessage();
  }
}

// UTF-8 does not look at the write position.
TEST_F(AlphanumOutputTest, Utf8IgnoresTheWritePosition) {
  // The write position 2 is the last argument. The digits still start at the first byte of the
  // buffer.
  const Read r = read(Utf8, kNumeric123, 6, false, 1, false, 6, false, 2);
  EXPECT_EQ(TROBIX_OK, r.rc);
  EXPECT_EQ(Bytes({'0', '0', '0', '1', '2', '3'}), r.written);
}

}  // namespace
}  // namespace Conversion
}  // namespace TROBIX
