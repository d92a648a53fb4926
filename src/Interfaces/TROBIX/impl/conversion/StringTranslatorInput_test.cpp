/*
 * Runs host text and raw bytes through a string translator and compares the row it writes, byte
 * for byte, with the expected field. The fixture holds one part, whose row offset marks the end of
 * what was written, and one item that collects errors. Both keep their state between calls, so a
 * test that moves on to an unrelated value resets the offset or clears the errors first. Whole
 * values go through a table of inputs, bytes through the binary call, and pieces through the
 * append calls, which extend the field already in the row.
 */
#include "Interfaces/TROBIX/impl/conversion/StringTranslator.hpp"

#include <algorithm>
#include <string>
#include <vector>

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
using testsupport::FakeTranslatorItem;
using testsupport::parameterEntry;

constexpr TROBIX_Length kNoIndicator = -1000;  // the call gets a null indicator

class StringInputTest : public ::testing::Test {
 protected:
  // The parameter is an NVARCHAR, but text fields are expected under type code 0x1D; only the
  // binary call writes the column's own code 0x0B. The number 2 comes back in the error message as
  // "parameter/column (2)".
  StringTranslator translator(bool chop = false, bool space = false) {
    return StringTranslator{2, 2, parameterEntry(TypeCode_NVARCHAR), NameBytes(), false, chop, space, m_item};
  }
  // The bytes of the current row.
  Bytes row() const {
    // Ends at m_rowOffset, so a refused value shows as empty Bytes only when the translator has
    // left the offset at the start of the row.
    const unsigned char* start = m_datapart.getWriteData();
    return Bytes(start, start + m_datapart.m_rowOffset);
  }

  FakeTranslatorItem m_item;
  PartBuffer m_buffer{400};
  ParametersPart m_datapart{m_buffer.raw()};
};

enum Input { Ascii, QivAscii, Utf8, Ucs2BE, Ucs2LE, Ucs4BE, Ucs4LE };

struct TextCase {
  const char* name;
  Input input;
  Bytes data;
  TROBIX_Length indicator;
  bool terminate;
  bool chop;
  bool space;
  Bytes field;  // type code, length byte, CESU-8; empty: refused
  int error;    // the native error number when refused
};

TEST_F(StringInputTest, WholeText) {
  // An indicator of zero or more is a byte count, -3 means up to the terminator, and -4 is refused
  // in the four input forms tried. Lengths in the expected field count CESU-8 bytes, not host
  // bytes: F0 9F 98 80 is U+1F600, halves D83D and DE00, each three bytes, so four bytes in give a
  // length of 6. Nine UCS-4 bytes hold two whole units; the ninth byte is dropped, then the blank
  // is chopped.
  const TextCase cases[] = {
      {"up to the terminator", Ascii, {'A', 'B', 0, 'C', 'y', 'y', 'y', 'y', 'y', 'y'}, -3, false, false, false,
       {0x1D, 0x02, 'A', 'B'}, 0},
      {"the whole buffer", Ascii, {'A', 'B', 0, 'C', 'y', 'y', 'y', 'y', 'y', 'y'}, kNoIndicator, false, false, false,
       {0x1D, 0x0A, 'A', 'B', 0, 'C', 'y', 'y', 'y', 'y', 'y', 'y'}, 0},
      {"terminate without indicator", Ascii, {'A', 0, 'C'}, kNoIndicator, true, false, false, {0x1D, 0x01, 'A'}, 0},
      {"indicator", Utf8, {'a', 'b', 'c'}, 2, false, false, false, {0x1D, 0x02, 'a', 'b'}, 0},
      {"chopped", Ascii, {'A', 'B', ' ', ' ', ' '}, 5, false, true, false, {0x1D, 0x02, 'A', 'B'}, 0},
      {"UCS-2 chopped", Ucs2LE, {0x41, 0x00, 0x20, 0x00}, 4, false, true, false, {0x1D, 0x01, 'A'}, 0},
      {"UCS-4 chopped, partial unit dropped", Ucs4BE, {0, 0, 0, 'A', 0, 0, 0, ' ', 0}, 9, false, true, false,
       {0x1D, 0x01, 'A'}, 0},
      {"blanks only", Ascii, {' ', ' '}, 2, false, true, false, {0x1D, 0x00}, 0},
      {"blanks only with the space option", Ascii, {' ', ' '}, 2, false, true, true, {0x1D, 0x01, ' '}, 0},
      {"empty UCS-4 with the space option", Ucs4LE, {}, 0, false, false, true, {0x1D, 0x01, ' '}, 0},
      {"blanks kept without chopping", Ascii, {'A', ' '}, 2, false, false, true, {0x1D, 0x02, 'A', ' '}, 0},
      {"Latin-1 byte", Ascii, {0x80}, 1, false, false, false, {0x1D, 0x02, 0xC2, 0x80}, 0},
      {"Qiv ASCII refuses it", QivAscii, {0x80}, 1, false, false, false, {}, -10419},
      {"UCS-2 up to the zero unit", Ucs2LE, {0x41, 0x00, 0x42, 0x00, 0x00, 0x00}, -3, false, false, false,
       {0x1D, 0x02, 'A', 'B'}, 0},
      {"a supplementary character", Utf8, {0xF0, 0x9F, 0x98, 0x80}, 4, false, false, false,
       {0x1D, 0x06, 0xED, 0xA0, 0xBD, 0xED, 0xB8, 0x80}, 0},
      {"UCS-2 BE pair", Ucs2BE, {0xD8, 0x3D, 0xDE, 0x00}, 4, false, false, false,
       {0x1D, 0x06, 0xED, 0xA0, 0xBD, 0xED, 0xB8, 0x80}, 0},
      {"indicator -4", Ascii, {'a'}, -4, false, false, false, {}, -10307},
      {"indicator -4, UTF-8", Utf8, {'a'}, -4, false, false, false, {}, -10307},
      {"indicator -4, UCS-2", Ucs2LE, {'a', 0}, -4, false, false, false, {}, -10307},
      {"indicator -4, UCS-4", Ucs4BE, {0, 0, 0, 'a'}, -4, false, false, false, {}, -10307},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Puts the next value at the start of the row again, so row() holds this case alone.
    m_datapart.m_rowOffset = 0;
    // The refused cases expect exactly one error, so those of earlier cases must be gone.
    m_item.error.clear();
    const StringTranslator t = translator(c.chop, c.space);
    // A null indicator is not the same as -3: with it the whole buffer is taken, zero bytes
    // included, unless terminate is set.
    const TROBIX_Length* ind = c.indicator == kNoIndicator ? nullptr : &c.indicator;
    const TROBIX_Length len = static_cast<TROBIX_Length>(c.data.size());
    const unsigned char* d = c.data.data();
    TROBIX_Retcode rc = TROBIX_NOT_OK;
    switch (c.input) {
      case Ascii: rc = t.translateAsciiInput(m_datapart, m_item, d, ind, len, c.terminate, false); break;
      case QivAscii: rc = t.translateAsciiInput(m_datapart, m_item, d, ind, len, c.terminate, true); break;
      case Utf8: rc = t.translateUTF8Input(m_datapart, m_item, d, ind, len, c.terminate); break;
      case Ucs2BE: rc = t.translateUCS2BEInput(m_datapart, m_item, d, ind, len, c.terminate); break;
      case Ucs2LE: rc = t.translateUCS2LEInput(m_datapart, m_item, d, ind, len, c.terminate); break;
      case Ucs4BE: rc = t.translateUCS4BEInput(m_datapart, m_item, d, ind, len, c.terminate); break;
      case Ucs4LE: rc = t.translateUCS4LEInput(m_datapart, m_item, d, ind, len, c.terminate); break;
    }
    // An empty field can stand for refusal because an accepted value has at least a type code and
    // a length byte, as "blanks only" shows with 0x1D 0x00.
    if (c.field.empty()) {
      EXPECT_EQ(TROBIX_NOT_OK, rc);
      ASSERT_EQ(1u, m_item.error.getTotalErrorCount());
      EXPECT_EQ(c.error, m_item.error.getErrorCode(0));
      EXPECT_EQ(Bytes(), row());
    } else {
      EXPECT_EQ(TROBIX_OK, rc) << m_item.firstMessage();
      EXPECT_EQ(c.field, row());
    }
    // Holds for accepted and refused values alike: a field size other than 0 would mean a field
    // still open, and the next value would be turned down.
    EXPECT_EQ(0u, m_datapart.m_fieldsize);
  }
}

TEST_F(StringInputTest, BytesGoUnchangedUnderTheColumnType) {
  const StringTranslator t = translator();
  const Bytes data(300, 0xC3);  // not CESU-8 on its own: never checked
  const TROBIX_Length ind = 300;
  // The indicator of 300 must win over the buffer length of 1000, since the vector holds no more
  // than 300 bytes.
  ASSERT_EQ(TROBIX_OK, t.translateBinaryInput(m_datapart, m_item, data.data(), &ind, 1000));
  Bytes expected(304, 0xC3);
  // 300 is 0x012C, written low byte first as 2C 01 after the marker F6. Type code, marker and two
  // length bytes make 4, hence 304 in all.
  const unsigned char header[] = {0x0B, 0xF6, 0x2C, 0x01};  // NVARCHAR, 2-byte length 300
  std::copy(header, header + 4, expected.begin());
  EXPECT_EQ(expected, row());

  m_datapart.m_rowOffset = 0;
  // For text, -3 asks for a search for the terminator; bytes have none, so here it is an invalid
  // length.
  const TROBIX_Length negative = -3;
  EXPECT_EQ(TROBIX_NOT_OK, t.translateBinaryInput(m_datapart, m_item, data.data(), &negative, 10));
  EXPECT_EQ(-10307, m_item.error.getErrorCode(0));
  EXPECT_EQ(Bytes(), row());

  // Without room nothing is written and no field stays open.
  PartBuffer small(10);
  // Nine bytes with a type code and a length byte make eleven. As text it is more: each 0xC3 is a
  // Latin-1 character of two CESU-8 bytes, so 18 bytes of data.
  ParametersPart part(small.raw());
  EXPECT_EQ(TROBIX_BUFFER_FULL, t.translateBinaryInput(part, m_item, data.data(), nullptr, 9));
  EXPECT_EQ(0u, part.m_rowOffset);
  EXPECT_EQ(0u, part.m_fieldsize);
  EXPECT_EQ(TROBIX_BUFFER_FULL, t.translateAsciiInput(part, m_item, data.data(), nullptr, 9, false, false));
  EXPECT_EQ(0u, part.m_rowOffset);

  // A field left open by another value is not overwritten.
  m_item.error.clear();
  // Set by hand to look like a field that another value opened and did not close.
  m_datapart.m_fieldsize = 5;
  m_datapart.m_fielddataoffset = 6;
  EXPECT_EQ(TROBIX_NOT_OK, t.translateBinaryInput(m_datapart, m_item, data.data(), nullptr, 3));
  EXPECT_EQ(-10427, m_item.error.getErrorCode(0));
  EXPECT_EQ("Conversion of parameter/column (2) from data type BINARY to NVARCHAR failed",
            std::string(m_item.firstMessage()));
}

TEST_F(StringInputTest, PiecesBuildOneValue) {
  const StringTranslator t = translator(true, false);
  // An offset of 0 opens a new value, and -1 below continues the one in the row. The buffer length
  // is passed as 0, so the size of a piece comes from its indicator.
  TROBIX_Length offset = 0;
  const Bytes first = {'a', 'b', ' '};
  const Bytes second = {'c', 'd'};
  const TROBIX_Length n1 = 3;
  const TROBIX_Length n2 = 2;
  ASSERT_EQ(TROBIX_OK, t.appendAsciiInput(m_datapart, m_item, first.data(), &n1, 0, false, false, offset, nullptr,
                                          true));
  // The first piece opens the value in the four-byte length form; each piece
  // is chopped on its own.
  EXPECT_EQ((Bytes{0x1D, 0xF7, 0x02, 0x00, 0x00, 0x00, 'a', 'b'}), row());
  offset = -1;
  ASSERT_EQ(TROBIX_OK, t.appendAsciiInput(m_datapart, m_item, second.data(), &n2, 0, false, false, offset, nullptr,
                                          true))
      << m_item.firstMessage();
  // The length is updated in place from 2 to 4 and no second header is written. The blank of the
  // first piece is gone for good, as it was chopped before the second piece came.
  EXPECT_EQ((Bytes{0x1D, 0xF7, 0x04, 0x00, 0x00, 0x00, 'a', 'b', 'c', 'd'}), row());
  EXPECT_EQ(-1, offset);

  const TROBIX_Length bad = -4;
  EXPECT_EQ(TROBIX_NOT_OK, t.appendUCS2LEInput(m_datapart, m_item, second.data(), &bad, 0, false, offset, nullptr,
                                               true));
  EXPECT_EQ(-10307, m_item.error.getErrorCode(0));
  // getErrorCode(0) reads the oldest error, so -10307 has to go before the next code can be
  // checked.
  m_item.error.clear();
  const TROBIX_Length one = 1;
  const unsigned char high[] = {0x80};
  // The same byte 0x80 is accepted as Latin-1 when the seven-bit flag, here true, is off.
  EXPECT_EQ(TROBIX_NOT_OK, t.appendAsciiInput(m_datapart, m_item, high, &one, 0, false, true, offset, nullptr, true));
  EXPECT_EQ(-10419, m_item.error.getErrorCode(0));
}

}  // namespace
}  // namespace Conversion
}  // namespace TROBIX
