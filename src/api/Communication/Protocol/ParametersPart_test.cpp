/*
 * Drives the parameter row writer through open, fill and commit, and checks its cursor and the
 * resulting bytes. Each test puts a ParametersPart view on the raw part of a PartBuffer of chosen
 * size. Since data() returns just the bytes within the buffer length, contents are compared after
 * commitCurrentRow has added the staged row to it.
 */
#include "api/Communication/Protocol/ParametersPart.hpp"

#include <gtest/gtest.h>

#include <cstring>

#include "api/Communication/Protocol/PartTestSupport.hpp"

namespace Communication {
namespace Protocol {
namespace {

using testing::Bytes;
using testing::PartBuffer;

TEST(ParametersPart, HeaderAndValueSizeByTypeCode) {
  struct Case {
    int code;
    unsigned valueLength;
    bool forExpansion;
    unsigned header;
    unsigned size;
    Bytes headerBytes;
  };
  // The variable-length rows sit on both sides of each indicator switch: 245 and 246, 65535 and
  // 65536. With 246 the second F6 is the low byte of the length, not another indicator. STRING 3
  // gets the 4-byte length only because forExpansion is set.
  const Case cases[] = {
      {TypeCode_TINYINT, 0, false, 1, 1, {0x01}},
      {TypeCode_SMALLINT, 0, false, 1, 2, {0x02}},
      {TypeCode_INT, 0, false, 1, 4, {0x03}},
      {TypeCode_BIGINT, 0, false, 1, 8, {0x04}},
      {TypeCode_DECIMAL, 0, false, 1, 16, {0x05}},
      {TypeCode_REAL, 0, false, 1, 4, {0x06}},
      {TypeCode_DOUBLE, 0, false, 1, 8, {0x07}},
      {TypeCode_DATE, 0, false, 1, 4, {0x0E}},
      {TypeCode_TIMESTAMP, 0, false, 1, 8, {0x10}},
      {TypeCode_CLOB, 0, false, 1, 9, {0x19}},
      {TypeCode_BLOB, 0, false, 1, 9, {0x1B}},
      {TypeCode_BOOLEAN, 0, false, 1, 1, {0x1C}},
      {TypeCode_LONGDATE, 0, false, 1, 8, {0x3D}},
      {TypeCode_DAYDATE, 0, false, 1, 4, {0x3F}},
      {TypeCode_NULL, 0, false, 1, 0, {0x00}},
      {TypeCode_VARCHAR1, 0, false, 2, 0, {0x09, 0x00}},
      {TypeCode_VARCHAR1, 245, false, 2, 245, {0x09, 0xF5}},
      {TypeCode_VARCHAR1, 246, false, 4, 246, {0x09, 0xF6, 0xF6, 0x00}},
      {TypeCode_NVARCHAR, 65535, false, 4, 65535, {0x0B, 0xF6, 0xFF, 0xFF}},
      {TypeCode_BINARY, 65536, false, 6, 65536, {0x0C, 0xF7, 0x00, 0x00, 0x01, 0x00}},
      {TypeCode_STRING, 3, true, 6, 3, {0x1D, 0xF7, 0x03, 0x00, 0x00, 0x00}},
      {TypeCode_ST_POINTZ, 1, false, 2, 1, {0x50, 0x01}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    SCOPED_TRACE(c.valueLength);
    // Exactly header plus value size, so a field taking one byte more would be refused. The value
    // is never written, hence only header bytes are compared.
    PartBuffer b(c.header + c.size);
    ParametersPart part(b.raw());
    ASSERT_EQ(PI_OK, part.addParameter(static_cast<DataTypeCodeEnum>(c.code), c.valueLength, c.forExpansion, false));
    EXPECT_EQ(c.header, part.m_fielddataoffset);
    EXPECT_EQ(c.size, part.m_fieldsize);
    part.commitCurrentField();
    ASSERT_EQ(PI_OK, part.commitCurrentRow());
    const Bytes data = b.data();
    EXPECT_EQ(c.headerBytes, Bytes(data.begin(), data.begin() + c.header));
    // One byte less and the field does not fit.
    PartBuffer small(c.header + c.size - 1);
    // For NULL this buffer has 0 data bytes (1 + 0 - 1), so not even the type code fits.
    ParametersPart tight(small.raw());
    EXPECT_EQ(PI_BUFFER_FULL, tight.addParameter(static_cast<DataTypeCodeEnum>(c.code), c.valueLength,
                                                 c.forExpansion, false));
    EXPECT_EQ(0u, tight.m_fielddataoffset);
    EXPECT_EQ(0u, tight.m_fieldsize);
  }
}

TEST(ParametersPart, ARowOfTwoFieldsAndItsCommit) {
  PartBuffer b(32);
  ParametersPart part(b.raw());
  ASSERT_EQ(PI_OK, part.addParameter(TypeCode_INT, 0, false, false));
  const int five = 5;
  std::memcpy(part.getCurrentFieldData(), &five, 4);
  // The refusal must leave the open INT intact, as the commit below still has to add its 5 bytes.
  EXPECT_EQ(PI_NOT_OK, part.addParameter(TypeCode_INT, 0, false, false));  // the INT is still open
  part.commitCurrentField();
  ASSERT_EQ(PI_OK, part.addParameter(TypeCode_VARCHAR1, 2, false, false));
  std::memcpy(part.getCurrentFieldData(), "ab", 2);
  part.commitCurrentField();
  EXPECT_EQ(0u, part.getLength());  // the row is not committed yet
  // INT takes 1 + 4 bytes, VARCHAR 1 + 1 + 2.
  EXPECT_EQ(9u, part.m_rowOffset);
  ASSERT_EQ(PI_OK, part.commitCurrentRow());
  const Bytes expected = {
      0x03, 0x05, 0x00, 0x00, 0x00,  // INT 5
      0x09, 0x02, 'a', 'b',          // VARCHAR "ab"
  };
  EXPECT_EQ(expected, b.data());
  EXPECT_EQ(0u, part.m_rowOffset);
}

TEST(ParametersPart, FieldsOfTheCurrentRowCountAgainstTheFreeSpace) {
  PartBuffer b(8);
  ParametersPart part(b.raw());
  ASSERT_EQ(PI_OK, part.addParameter(TypeCode_INT, 0, false, false));
  part.commitCurrentField();
  // 5 bytes of the row are staged; another INT needs 5 more of the 3 left.
  EXPECT_EQ(PI_BUFFER_FULL, part.addParameter(TypeCode_INT, 0, false, false));
  // 5 + 4 exceeds 8, while the next 3 bytes end exactly at 8; that works only if refused calls
  // leave m_rowOffset alone.
  EXPECT_EQ(PI_BUFFER_FULL, part.addRawData("abcd", 4));
  EXPECT_EQ(PI_OK, part.addRawData("abc", 3));
  EXPECT_EQ(8u, part.m_rowOffset);
  EXPECT_EQ(PI_OK, part.commitCurrentRow());
  EXPECT_EQ(8u, part.getLength());
}

TEST(ParametersPart, AnInvalidPartHasNoRoom) {
  // Without a raw part, buffer size and length both read as 0.
  ParametersPart part;
  EXPECT_EQ(PI_BUFFER_FULL, part.addParameter(TypeCode_INT, 0, false, false));
  EXPECT_EQ(nullptr, part.getCurrentFieldData());
}

}  // namespace
}  // namespace Protocol
}  // namespace Communication
