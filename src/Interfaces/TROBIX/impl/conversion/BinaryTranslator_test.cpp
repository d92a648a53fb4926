/*
 * Checks the binary translator against hand-built wire fields and small part buffers. Output tests
 * read one VARBINARY field through a column translator and compare buffer, indicator and position
 * after each call. Input tests write through a parameter translator and compare the bytes of the
 * row, header included. Buffers are filled with a marker and indicators start at -99, so a test
 * also notices a write that should not have happened.
 */
#include "Interfaces/TROBIX/impl/conversion/BinaryTranslator.hpp"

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
using testsupport::columnEntry;
using testsupport::FakeTranslatorItem;
using testsupport::parameterEntry;

// The fixture is built anew for each test, so errors collected in m_item do not pass from one test
// to the next; within a test they are cleared by hand before the first error is looked at again.
class BinaryTranslatorTest : public ::testing::Test {
 protected:
  // Covers the bytes up to m_rowOffset only, so an open field stays out of the result until it is
  // committed.
  Bytes row(const ParametersPart& part) const {
    const unsigned char* start = part.getWriteData();
    return Bytes(start, start + part.m_rowOffset);
  }

  // Has to stay ahead of the translators: members are initialised in declaration order and both
  // constructors are given this item.
  FakeTranslatorItem m_item;
  // Position 3 is what the error text of the refusal test shows as "parameter/column (3)".
  BinaryTranslator m_column{3, columnEntry(TypeCode_VARBINARY), ColumnNames(), m_item};
  BinaryTranslator m_parameter{3, 3, parameterEntry(TypeCode_VARBINARY), NameBytes(), m_item};
};

// One appendAsciiOutput call: the host length, terminator flag and start position going in, and
// the return code, text, indicator and position expected afterwards.
struct HexCase {
  const char* name;
  TROBIX_Length length;
  bool terminate;
  TROBIX_Length offset;
  TROBIX_Retcode rc;
  std::string written;  // '.' where nothing was written; '0' ends as a zero byte below
  TROBIX_Length indicator;
  TROBIX_Length offsetAfter;
};

TEST_F(BinaryTranslatorTest, HexText) {
  // The leading 0x03 is the length prefix; the value itself is 00 AB 10, so the full text has six
  // digits.
  const unsigned char value[] = {0x03, 0x00, 0xAB, 0x10};  // three bytes
  // Lengths sit on both sides of each limit: 7 holds six digits and the terminator, 6 holds only
  // two pairs and the terminator and leaves a byte over, 2 holds no pair at all. The NO_DATA_FOUND
  // row keeps -99 because that return comes before the indicator is set.
  const HexCase cases[] = {
      {"all with terminator", 7, true, 1, TROBIX_OK, "00AB10|", 6, 4},
      {"even buffer leaves its last byte", 6, true, 1, TROBIX_DATA_TRUNC, "00AB|.", 6, 3},
      {"the rest", 8, true, 3, TROBIX_OK, "10|.....", 2, 4},
      {"past the value", 8, true, 4, TROBIX_NO_DATA_FOUND, "........", -99, 4},
      {"no terminator", 4, false, 1, TROBIX_DATA_TRUNC, "00AB", 6, 3},
      {"no room", 0, true, 1, TROBIX_DATA_TRUNC, "", 6, 1},
      {"room for the terminator only", 2, true, 1, TROBIX_DATA_TRUNC, "|.", 6, 1},
  };
  for (const HexCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Two bytes more than the translator is told about, so that writing past the given length
    // shows up in the comparison with "..".
    std::string buffer(static_cast<std::size_t>(c.length) + 2, '.');
    TROBIX_Length ind = -99;
    TROBIX_Length offset = c.offset;
    TROBIX_Length dataoffset = 0;
    EXPECT_EQ(c.rc, m_column.appendAsciiOutput(value, &buffer[0], c.length, &ind, c.terminate, false, m_item,
                                               dataoffset, offset, nullptr, nullptr));
    // Makes the terminator visible as '|', which tells it apart from the untouched '.' bytes.
    for (char& ch : buffer) {
      if (ch == '\0') ch = '|';
    }
    EXPECT_EQ(c.written + "..", buffer);
    EXPECT_EQ(c.indicator, ind);
    EXPECT_EQ(c.offsetAfter, offset);
  }
  const unsigned char empty[] = {0x00};
  char one[2] = {'.', '.'};
  TROBIX_Length ind = -99;
  // One character is just enough for the terminator, so an empty value is complete here and not
  // truncated.
  EXPECT_EQ(TROBIX_OK, m_column.translateAsciiOutput(empty, one, 1, &ind, true, false, m_item, nullptr));
  EXPECT_EQ('\0', one[0]);
  EXPECT_EQ(0, ind);
}

TEST_F(BinaryTranslatorTest, BytesInPieces) {
  // 0x0A is the length prefix for the ten bytes 1 to 10 that follow.
  Bytes value = {0x0A};
  for (unsigned char b = 1; b <= 10; ++b) value.push_back(b);
  struct Step {
    TROBIX_Retcode rc;
    Bytes written;
    TROBIX_Length indicator;
  };
  // Four bytes a call: the indicator gives what was left before each call, 10, 6 and 2, and the
  // last piece fills half the buffer. The fourth call finds nothing and must leave buffer and
  // indicator alone.
  const Step steps[] = {
      {TROBIX_DATA_TRUNC, {1, 2, 3, 4}, 10},
      {TROBIX_DATA_TRUNC, {5, 6, 7, 8}, 6},
      {TROBIX_OK, {9, 10, 0xEE, 0xEE}, 2},
      {TROBIX_NO_DATA_FOUND, {0xEE, 0xEE, 0xEE, 0xEE}, -99},
  };
  // Declared outside the loop because it carries the read position from one call to the next;
  // dataoffset is reset each time since it must be 0.
  TROBIX_Length offset = 1;
  for (const Step& s : steps) {
    SCOPED_TRACE(&s - steps);
    Bytes buffer(4, 0xEE);
    TROBIX_Length ind = -99;
    TROBIX_Length dataoffset = 0;
    EXPECT_EQ(s.rc, m_column.appendBinaryOutput(value.data(), reinterpret_cast<char*>(buffer.data()), 4, &ind,
                                                m_item, dataoffset, offset, nullptr));
    EXPECT_EQ(s.written, buffer);
    EXPECT_EQ(s.indicator, ind);
  }
  const unsigned char empty[] = {0x00};
  TROBIX_Length ind = -99;
  // An empty value needs no buffer, so a null one of length 0 is complete.
  EXPECT_EQ(TROBIX_OK, m_column.translateBinaryOutput(empty, nullptr, 0, &ind, m_item));
  EXPECT_EQ(0, ind);
  const unsigned char null[] = {0xFF};
  EXPECT_TRUE(m_column.isNull(null, m_item));
  // The cast picks the overload that takes the field pointer.
  EXPECT_FALSE(m_column.isNull(static_cast<const unsigned char*>(nullptr), m_item));
}

TEST_F(BinaryTranslatorTest, OutputErrors) {
  const unsigned char value[] = {0x01, 0x41};
  char buffer[8];
  TROBIX_Length ind = -99;
  TROBIX_Length offset = 1;
  TROBIX_Length dataoffset = 2;
  EXPECT_EQ(TROBIX_NOT_OK,
            m_column.appendBinaryOutput(value, buffer, 8, &ind, m_item, dataoffset, offset, nullptr));
  EXPECT_EQ(-10808, m_item.error.getErrorCode(0));
  // A find result of 0 means that the message begins with this text; what follows is left open.
  EXPECT_EQ(0, std::string(m_item.firstMessage())
                   .find("Feature (\"output of binary data at offset in output buffer\") not implemented"));
  m_item.error.clear();
  EXPECT_EQ(TROBIX_NOT_OK, m_column.appendAsciiOutput(value, buffer, 8, &ind, true, false, m_item, dataoffset,
                                                      offset, nullptr, nullptr));
  EXPECT_EQ(0, std::string(m_item.firstMessage())
                   .find("Feature (\"output of character data at offset in output buffer\") not implemented"));
  // Character hosts are not served: a binary column is never text.
  m_item.error.clear();
  EXPECT_EQ(TROBIX_NOT_OK, m_column.translateUCS2Output(value, buffer, true, 8, &ind, false, m_item));
  EXPECT_EQ(-10404, m_item.error.getErrorCode(0));
  // These two hold for all three refused calls above: none moved the position or wrote the
  // indicator.
  EXPECT_EQ(1, offset);
  EXPECT_EQ(-99, ind);
}

TEST_F(BinaryTranslatorTest, WholeInputPrefixBySize) {
  struct Case {
    TROBIX_Length length;
    Bytes header;
  };
  // The lengths lie at the switches between header forms: up to 245 the length is a single byte,
  // 246 to 65535 take 0xF6 and two bytes, and 65536 takes 0xF7 and four. The lengths are least
  // significant byte first, so 246 reads F6 00 after its marker.
  const Case cases[] = {
      {0, {0x0D, 0x00}},
      {245, {0x0D, 0xF5}},
      {246, {0x0D, 0xF6, 0xF6, 0x00}},
      {65535, {0x0D, 0xF6, 0xFF, 0xFF}},
      {65536, {0x0D, 0xF7, 0x00, 0x00, 0x01, 0x00}},
  };
  PartBuffer buffer(70000);
  ParametersPart part(buffer.raw());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    // Rewinding the row lets each case write at the start of the same part.
    part.m_rowOffset = 0;
    const Bytes data(static_cast<std::size_t>(c.length), 0x5A);
    // The host length 99 is a decoy: the indicator has to win over it.
    ASSERT_EQ(TROBIX_OK, m_parameter.translateBinaryInput(part, m_item, data.data(), &c.length, 99));
    Bytes expected = c.header;
    expected.insert(expected.end(), data.begin(), data.end());
    EXPECT_EQ(expected, row(part));
    // A whole value leaves no field open, which is what allows another one to follow.
    EXPECT_EQ(0u, part.m_fieldsize);
  }
  // Without an indicator the host length counts.
  part.m_rowOffset = 0;
  const unsigned char two[] = {0x01, 0x02};
  ASSERT_EQ(TROBIX_OK, m_parameter.translateBinaryInput(part, m_item, two, nullptr, 2));
  EXPECT_EQ((Bytes{0x0D, 0x02, 0x01, 0x02}), row(part));
}

TEST_F(BinaryTranslatorTest, WholeInputRefusals) {
  PartBuffer buffer(16);
  ParametersPart part(buffer.raw());
  const Bytes data(20, 0x01);
  // A negative indicator is an error and nothing is sent.
  const TROBIX_Length negative = -7;
  EXPECT_EQ(TROBIX_NOT_OK, m_parameter.translateBinaryInput(part, m_item, data.data(), &negative, 4));
  EXPECT_EQ(-10307, m_item.error.getErrorCode(0));
  EXPECT_EQ(Bytes(), row(part));
  // No room: nothing written, no field left open, no error.
  m_item.error.clear();
  // Twenty bytes cannot fit a part of 16. A full buffer is an ordinary outcome that the caller
  // handles, hence no error entry.
  EXPECT_EQ(TROBIX_BUFFER_FULL, m_parameter.translateBinaryInput(part, m_item, data.data(), nullptr, 20));
  EXPECT_EQ(0u, part.m_fieldsize);
  EXPECT_EQ(0u, m_item.error.getTotalErrorCount());
  // A field still open.
  part.m_fielddataoffset = 6;
  // Sets the state that a first piece of one byte would leave, a 6-byte header and a size of 1,
  // without writing it.
  part.m_fieldsize = 1;
  EXPECT_EQ(TROBIX_NOT_OK, m_parameter.translateBinaryInput(part, m_item, data.data(), nullptr, 2));
  EXPECT_EQ("Conversion of parameter/column (3) to BINARY failed", std::string(m_item.firstMessage()));
}

TEST_F(BinaryTranslatorTest, PiecesGrowOneField) {
  PartBuffer buffer(400);
  ParametersPart part(buffer.raw());
  const Bytes piece(100, 0x77);
  const TROBIX_Length n = 100;
  TROBIX_Length offset = 0;
  for (int i = 0; i < 3; ++i) {
    // The host length is 0, so the 100 bytes of each piece can come only from the indicator.
    ASSERT_EQ(TROBIX_OK, m_parameter.appendBinaryInput(part, m_item, piece.data(), &n, 0, offset, nullptr, true));
  }
  EXPECT_EQ(6u, part.m_fielddataoffset);
  EXPECT_EQ(300u, part.m_fieldsize);
  // Needed before the row is compared, since the open field is not yet part of m_rowOffset.
  part.commitCurrentField();
  // 300 is 0x012C, so the rewritten length reads 2C 01 00 00, and there is one header for all
  // three pieces.
  Bytes expected = {0x0D, 0xF7, 0x2C, 0x01, 0x00, 0x00};
  expected.insert(expected.end(), 300, 0x77);
  EXPECT_EQ(expected, row(part));

  // A piece that does not fit the open field is an error, the field unchanged.
  PartBuffer small(120);
  ParametersPart tight(small.raw());
  ASSERT_EQ(TROBIX_OK, m_parameter.appendBinaryInput(tight, m_item, piece.data(), &n, 0, offset, nullptr, true));
  EXPECT_EQ(TROBIX_NOT_OK,
            m_parameter.appendBinaryInput(tight, m_item, piece.data(), &n, 0, offset, nullptr, true));
  EXPECT_EQ(-10427, m_item.error.getErrorCode(0));
  EXPECT_EQ(100u, tight.m_fieldsize);
  // No room for the first piece: BUFFER_FULL and no field open.
  PartBuffer tiny(50);
  ParametersPart none(tiny.raw());
  EXPECT_EQ(TROBIX_BUFFER_FULL,
            m_parameter.appendBinaryInput(none, m_item, piece.data(), &n, 0, offset, nullptr, true));
  EXPECT_EQ(0u, none.m_fieldsize);
  EXPECT_EQ(0u, none.m_fielddataoffset);
}

}  // namespace
}  // namespace Conversion
}  // namespace TROBIX
