/*
 * Calls the output methods of StringTranslator directly and compares four results: return code,
 * buffer bytes, length indicator and the position for the next piece. The fixture's read() builds
 * the stored field, the translator and a prefilled buffer, then picks the method by host encoding.
 * Tables of cases run through it: one for calls that deliver data, cut it or find none, one for
 * calls that must report an error. The fake item is shared by the calls of a test and gathers
 * their errors, so a test either expects none at the end or clears them before each row.
 */
#include "Interfaces/TROBIX/impl/conversion/StringTranslator.hpp"

#include <algorithm>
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

// The host encodings of the output slots.
enum Host { Ascii, QivAscii, Utf8, Ucs2BE, Ucs2LE, Ucs4BE, Ucs4LE, Binary };

// The starting values are set in read(): an rc of TROBIX_NOT_OK and an indicator of -99. An
// indicator that is still -99 afterwards shows that the call did not write it.
struct Read {
  TROBIX_Retcode rc;
  Bytes written;  // the buffer after the call, up to its length
  TROBIX_Length indicator;
  TROBIX_Length offset;  // after the call
};

class StringOutputTest : public ::testing::Test {
 protected:
  // Reads the CESU-8 `text` (given a one-byte length prefix here) of a
  // column declared `declared` long, from position `offset`, into a buffer
  // of `length` bytes prefilled with 0x7F.
  Read read(Host host, const Bytes& text, TROBIX_Length length, bool terminate, TROBIX_Length offset = 1,
            std::int16_t declared = 20, bool chopblanks = false, TROBIX_Length dataoffset = 0) {
    // The prefix holds the text's byte count in one byte, so a text must stay short enough for the
    // cast to keep its size. The byte 0xFF is ruled out as well, since NullMarker shows that it
    // stands for NULL.
    Bytes field(text.size() + 1);
    field[0] = static_cast<unsigned char>(text.size());
    std::copy(text.begin(), text.end(), field.begin() + 1);
    StringTranslator t{1, columnEntry(TypeCode_VARCHAR2, declared), ColumnNames(), chopblanks, m_item};
    // Four bytes more than the translator is told about. They keep the value 0x7F unless the call
    // writes past `length`.
    std::vector<char> buffer(static_cast<std::size_t>(length) + 4, '\x7F');
    Read r{TROBIX_NOT_OK, {}, -99, offset};
    char* b = buffer.data();
    // QivAscii differs from Ascii only in the flag passed on, and the two UCS-2 hosts only in the
    // byte order flag. The binary method takes no terminator argument, so `terminate` has no
    // effect for Binary.
    switch (host) {
      case Ascii:
      case QivAscii:
        r.rc = t.appendAsciiOutput(field.data(), b, length, &r.indicator, terminate, host == QivAscii, m_item,
                                   dataoffset, r.offset, nullptr, nullptr);
        break;
      case Utf8:
        r.rc = t.appendUTF8Output(field.data(), b, length, &r.indicator, terminate, m_item, dataoffset, r.offset,
                                  nullptr);
        break;
      case Ucs2BE:
      case Ucs2LE:
        r.rc = t.appendUCS2Output(field.data(), b, host == Ucs2LE, length, &r.indicator, terminate, m_item,
                                  dataoffset, r.offset, nullptr);
        break;
      case Ucs4BE:
        r.rc = t.appendUCS4BEOutput(field.data(), b, length, &r.indicator, terminate, m_item, dataoffset, r.offset,
                                    nullptr);
        break;
      case Ucs4LE:
        r.rc = t.appendUCS4LEOutput(field.data(), b, length, &r.indicator, terminate, m_item, dataoffset, r.offset,
                                    nullptr);
        break;
      case Binary:
        r.rc = t.appendBinaryOutput(field.data(), b, length, &r.indicator, m_item, dataoffset, r.offset, nullptr);
        break;
    }
    // Checks the four spare bytes after every call, so each row of both tables also tests for an
    // overrun, for example a terminator put behind a full buffer.
    for (std::size_t i = static_cast<std::size_t>(length); i < buffer.size(); ++i) EXPECT_EQ('\x7F', buffer[i]);
    // Exactly `length` bytes are kept, so the expected bytes of a row must be as many as its
    // buffer length, with 0x7F for the untouched ones.
    r.written.assign(buffer.begin(), buffer.begin() + length);
    return r;
  }

  FakeTranslatorItem m_item;
};

// The pair is worked out so: 0x10400 - 0x10000 = 0x400, whose upper ten bits are 1 and lower ten
// bits 0. That gives the halves 0xD801 and 0xDC00, and each half is stored as three bytes of its
// own, ED A0 81 and ED B0 80.
const Bytes kPair = {0xED, 0xA0, 0x81, 0xED, 0xB0, 0x80};  // U+10400 as a CESU-8 surrogate pair

// Positions count from 1. They count characters for ASCII, UTF-8 and UCS-4, where a surrogate pair
// is one position, two-byte units for UCS-2, where a pair is two, and bytes for Binary. The
// indicator is the byte length, in the host encoding, of all that remains from the start position,
// without a terminator and even when the buffer takes less.
struct Case {
  const char* name;
  Host host;
  Bytes text;
  TROBIX_Length length;
  bool terminate;
  TROBIX_Length offset;
  bool chop;
  TROBIX_Retcode rc;
  Bytes written;  // 0x7F where the call wrote nothing
  TROBIX_Length indicator;
  TROBIX_Length offsetAfter;
};

TEST_F(StringOutputTest, Table) {
  // Two rows show a value read in pieces. The text 'A', D83D, DE00 is three UCS-2 units. A 4-byte
  // buffer takes 'A' and D83D, the indicator is 6 and the position moves from 1 to 3. Reading on
  // from 3 delivers DE00 alone, with indicator 2 and position 4. UTF-8 differs: a character that
  // does not fit whole is left for the next piece. Chopping removes trailing blanks from the data
  // and from the indicator, but leaves binary output alone.
  const Case cases[] = {
      {"empty, terminated", Ascii, {}, 2, true, 1, false, TROBIX_OK, {0, 0x7F}, 0, 1},
      {"fits with terminator", Ascii, {'A', 'B', 'C'}, 4, true, 1, false, TROBIX_OK, {'A', 'B', 'C', 0}, 3, 4},
      {"terminator takes the last place", Ascii, {'A', 'B', 'C'}, 3, true, 1, false, TROBIX_DATA_TRUNC,
       {'A', 'B', 0}, 3, 3},
      {"first piece", Ascii, {'A', 'B', 'C', 'D', 'E'}, 3, false, 1, false, TROBIX_DATA_TRUNC, {'A', 'B', 'C'}, 5,
       4},
      {"last piece", Ascii, {'A', 'B', 'C', 'D', 'E'}, 3, false, 4, false, TROBIX_OK, {'D', 'E', 0x7F}, 2, 6},
      {"past the value, within the column", Ascii, {'A'}, 3, false, 5, false, TROBIX_OK, {0x7F, 0x7F, 0x7F}, 0, 5},
      {"chopped", Ascii, {'A', 'B', ' ', ' '}, 4, true, 1, true, TROBIX_OK, {'A', 'B', 0, 0x7F}, 2, 3},
      {"blanks only", Ascii, {' ', ' '}, 2, true, 1, true, TROBIX_OK, {0, 0x7F}, 0, 1},
      {"Latin-1 character", Ascii, {0xC2, 0x80}, 1, false, 1, false, TROBIX_OK, {0x80}, 1, 2},
      {"a pair is one position", Ascii, {0xED, 0xA0, 0x81, 0xED, 0xB0, 0x80, 'x'}, 1, false, 2, false, TROBIX_OK,
       {'x'}, 1, 3},
      {"UTF-8 pair", Utf8, kPair, 5, true, 1, false, TROBIX_OK, {0xF0, 0x90, 0x90, 0x80, 0}, 4, 2},
      {"UTF-8 chopped", Utf8, {'A', 'B', ' ', ' '}, 4, false, 1, true, TROBIX_OK, {'A', 'B', 0x7F, 0x7F}, 2, 3},
      {"UTF-8 cut before a character", Utf8, {'a', 'b', 0xE2, 0x82, 0xAC}, 3, true, 1, false, TROBIX_DATA_TRUNC,
       {'a', 'b', 0}, 5, 3},
      {"UTF-8 rest", Utf8, {'a', 'b', 0xE2, 0x82, 0xAC}, 4, true, 3, false, TROBIX_OK, {0xE2, 0x82, 0xAC, 0}, 3, 4},
      {"UCS-4 LE pair", Ucs4LE, kPair, 4, false, 1, false, TROBIX_OK, {0x00, 0x04, 0x01, 0x00}, 4, 2},
      {"UCS-4 BE pair", Ucs4BE, kPair, 4, false, 1, false, TROBIX_OK, {0x00, 0x01, 0x04, 0x00}, 4, 2},
      {"UCS-2 pair is two units", Ucs2BE, kPair, 4, false, 1, false, TROBIX_OK, {0xD8, 0x01, 0xDC, 0x00}, 4, 3},
      {"UCS-2 chopped", Ucs2LE, {'A', 'B', ' ', ' '}, 6, true, 1, true, TROBIX_OK, {'A', 0, 'B', 0, 0, 0}, 4, 3},
      {"UCS-2 cut inside a pair", Ucs2LE, {'A', 0xED, 0xA0, 0xBD, 0xED, 0xB8, 0x80}, 4, false, 1, false,
       TROBIX_DATA_TRUNC, {0x41, 0x00, 0x3D, 0xD8}, 6, 3},
      {"UCS-2 second half", Ucs2LE, {'A', 0xED, 0xA0, 0xBD, 0xED, 0xB8, 0x80}, 4, false, 3, false, TROBIX_OK,
       {0x00, 0xDE, 0x7F, 0x7F}, 2, 4},
      {"UCS-2 terminator takes the last unit", Ucs2BE, {'A', 'B'}, 4, true, 1, false, TROBIX_DATA_TRUNC,
       {0, 'A', 0, 0}, 4, 2},
      {"UCS-2 odd buffer", Ucs2BE, {'A', 'B'}, 3, false, 1, false, TROBIX_DATA_TRUNC, {0, 'A', 0x7F}, 4, 2},
      {"UCS-2 at the value's end", Ucs2BE, {'A', 'B'}, 4, false, 3, false, TROBIX_OK, {0x7F, 0x7F, 0x7F, 0x7F}, 0,
       3},
      {"UCS-2 past the value's end", Ucs2BE, {'A', 'B'}, 4, false, 4, false, TROBIX_NO_DATA_FOUND,
       {0x7F, 0x7F, 0x7F, 0x7F}, -99, 4},
      {"position 0 reads from the start", Utf8, {'a', 'b'}, 2, false, 0, false, TROBIX_OK, {'a', 'b'}, 2, 3},
      {"UCS-2 from position 0", Ucs2LE, {'a'}, 2, false, 0, false, TROBIX_OK, {'a', 0}, 2, 2},
      {"binary from position 0", Binary, {1, 2}, 2, false, 0, false, TROBIX_OK, {1, 2}, 2, 3},
      {"binary from position 3", Binary, {1, 2, 3, 4}, 4, false, 3, false, TROBIX_OK, {3, 4, 0x7F, 0x7F}, 2, 5},
      {"binary past the value", Binary, {1, 2, 3, 4}, 4, false, 5, false, TROBIX_NO_DATA_FOUND,
       {0x7F, 0x7F, 0x7F, 0x7F}, -99, 5},
      {"binary cut, never chopped", Binary, {'A', ' ', ' '}, 2, false, 1, true, TROBIX_DATA_TRUNC, {'A', ' '}, 3, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The column is declared 20 long for each row, so the positions used here stay within the
    // column even where they lie behind the value.
    const Read r = read(c.host, c.text, c.length, c.terminate, c.offset, 20, c.chop);
    EXPECT_EQ(c.rc, r.rc);
    EXPECT_EQ(c.written, r.written);
    // Rows that end in TROBIX_NO_DATA_FOUND expect -99, because such a call leaves the indicator
    // alone.
    EXPECT_EQ(c.indicator, r.indicator);
    EXPECT_EQ(c.offsetAfter, r.offset);
  }
  // Truncation and missing data are told by the return code only. The item is not cleared between
  // rows, so this one check covers the whole table.
  EXPECT_EQ(0u, m_item.error.getTotalErrorCount()) << m_item.firstMessage();
}

// The declared length decides when reading on is over. Behind the value but inside the column an
// ASCII read still succeeds with nothing to deliver; behind the column it reports no data.
TEST_F(StringOutputTest, PiecesEndAtTheDeclaredLength) {
  const Bytes text = {'A', 'B', 'C', 'D', 'E'};
  // Position 6 lies behind a column of 5, but inside the column of 10 in the next call, although
  // the five-letter value is the same.
  EXPECT_EQ(TROBIX_NO_DATA_FOUND, read(Ascii, text, 3, false, 6, 5).rc);
  const Read beyond = read(Ascii, text, 3, false, 6, 10);
  EXPECT_EQ(TROBIX_OK, beyond.rc);
  EXPECT_EQ(0, beyond.indicator);
  // Position 6 directly follows the five units. In a longer column that is TROBIX_OK with
  // indicator 0, as the table's row at the value's end shows; here the declared length of 5 makes
  // it no data.
  EXPECT_EQ(TROBIX_NO_DATA_FOUND, read(Ucs2LE, text, 4, false, 6, 5).rc);
  EXPECT_EQ(TROBIX_NO_DATA_FOUND, read(Utf8, text, 4, false, 7, 6).rc);
}

// `message` is the beginning of the expected error text, not all of it. A `dataoffset` other than
// 0 also selects the error code that the test expects.
struct Failure {
  const char* name;
  Host host;
  Bytes text;
  TROBIX_Length dataoffset;
  const char* message;
};

TEST_F(StringOutputTest, Failures) {
  // The rows with a high half past the buffer show how far checking must reach. Eight bytes hold
  // the four units 'a' to 'd', and the unpaired half is the sixth unit, yet the call has to fail
  // instead of reporting a truncation. U+0080 is refused for QivAscii only; the other table
  // delivers it to Ascii as the byte 0x80.
  const Failure cases[] = {
      {"pair into ASCII", Ascii, kPair, 0,
       "Conversion of parameter/column (1) from data type VARCHAR2 to ASCII failed"},
      {"U+0080 into Qiv ASCII", QivAscii, {0xC2, 0x80}, 0,
       "Conversion of parameter/column (1) from data type VARCHAR2 to ASCII failed"},
      // Bytes that are no CESU-8 are an error, not a zero byte passed as data.
      {"stray continuation byte into ASCII", Ascii, {'a', 0x80}, 0,
       "Conversion of parameter/column (1) from data type VARCHAR2 to ASCII failed"},
      {"lone low surrogate into UTF-8", Utf8, {0xED, 0xB0, 0x80}, 0,
       "Conversion of parameter/column (1) from data type VARCHAR2 to UTF8 failed"},
      {"UCS-2 of a four-byte lead", Ucs2BE, {0xF0, 0x90, 0x90, 0x80}, 0,
       "Conversion of parameter/column (1) from data type VARCHAR2 to UCS2 (BE) failed (corrupted CESU-8 sequence "
       "read from database)"},
      {"UCS-2 of a cut sequence", Ucs2LE, {'a', 0xE4}, 0,
       "Conversion of parameter/column (1) from data type VARCHAR2 to UCS2 (LE) failed (too few bytes for CESU-8 "
       "character read from database)"},
      // UCS-2 has a unit for half of a pair, but half a pair alone is no
      // character: a high half at the end, before another character, past
      // the buffer; a low half with no high half before it.
      {"UCS-2 of a high half at the end", Ucs2LE, {'a', 0xED, 0xA0, 0x80}, 0,
       "Conversion of parameter/column (1) from data type VARCHAR2 to UCS2 (LE) failed (corrupted CESU-8 sequence "
       "read from database)"},
      {"UCS-2 of a high half before a letter", Ucs2BE, {0xED, 0xA0, 0x80, 'a'}, 0,
       "Conversion of parameter/column (1) from data type VARCHAR2 to UCS2 (BE) failed (corrupted CESU-8 sequence "
       "read from database)"},
      {"UCS-2 of a high half past the buffer", Ucs2BE, {'a', 'b', 'c', 'd', 'e', 0xED, 0xA0, 0x80, 0xED, 0xA0, 0x80,
       0xED, 0xB0, 0x80}, 0,
       "Conversion of parameter/column (1) from data type VARCHAR2 to UCS2 (BE) failed (corrupted CESU-8 sequence "
       "read from database)"},
      {"UCS-2 of a low half", Ucs2LE, {'a', 0xED, 0xB0, 0x80, 'b'}, 0,
       "Conversion of parameter/column (1) from data type VARCHAR2 to UCS2 (LE) failed (corrupted CESU-8 sequence "
       "read from database)"},
      {"binary at a buffer offset", Binary, {'a'}, 1,
       "Feature (\"output of binary data at offset in output buffer\") not implemented yet in module: "},
      {"ASCII at a buffer offset", Ascii, {'a'}, 1,
       "Feature (\"output of character data at offset in output buffer\") not implemented yet in module: "},
      {"UCS-2 at a buffer offset", Ucs2LE, {'a'}, 2,
       "Feature (\"output of character data at offset in output buffer\") not implemented yet in module: "},
  };
  for (const Failure& c : cases) {
    SCOPED_TRACE(c.name);
    // Without this the errors of earlier rows would add up and the count of exactly one below
    // would fail from the second row on.
    m_item.error.clear();
    const Read r = read(c.host, c.text, 8, false, 1, 20, false, c.dataoffset);
    EXPECT_EQ(TROBIX_NOT_OK, r.rc);
    // A failed call must leave the indicator and the position as read() set them, -99 and 1, so no
    // half-finished result reaches the caller.
    EXPECT_EQ(-99, r.indicator);
    EXPECT_EQ(1, r.offset);
    // An assertion that ends the test, because the next lines read error 0 and need it to exist.
    ASSERT_EQ(1u, m_item.error.getTotalErrorCount());
    // Output at a buffer offset is refused as not implemented (-10808); the rows with offset 0
    // fail in the conversion itself (-10427).
    EXPECT_EQ(c.dataoffset != 0 ? -10808 : -10427, m_item.error.getErrorCode(0));
    // A find result of 0 means that the message starts with the expected text; whatever follows
    // it, such as the module name, is left open.
    EXPECT_EQ(0, std::string(m_item.firstMessage()).find(c.message)) << m_item.firstMessage();
  }
}

// The first byte of the field tells NULL from an empty string: 0xFF is NULL, while 0x00 is a value
// of length 0. A null data pointer does not count as a NULL value.
TEST_F(StringOutputTest, NullMarker) {
  StringTranslator t{1, columnEntry(TypeCode_NVARCHAR), ColumnNames(), false, m_item};
  const unsigned char null[] = {0xFF};
  const unsigned char empty[] = {0x00};
  EXPECT_TRUE(t.isNull(null, m_item));
  EXPECT_FALSE(t.isNull(empty, m_item));
  EXPECT_FALSE(t.isNull(static_cast<const unsigned char*>(nullptr), m_item));
}

}  // namespace
}  // namespace Conversion
}  // namespace TROBIX
