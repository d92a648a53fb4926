/*
 * Checks the building blocks of the buffer format against bytes and numbers written out by hand:
 * matrix size, extra type information, length prefixes, size and address helpers, value class
 * properties and error reporting. Encoders are compared with fixed bytes or decoded again, and
 * limits are tested on both sides. The tests share no state and can run in any order.
 */
#include "UnifiedTable/impl/DbMetadata.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "BasisClient/Diagnose/Assert.hpp"
#include "UnifiedTable/DataBufferTools.hpp"
#include "UnifiedTable/UnifiedTableErrors.hpp"
#include "UnifiedTable/ValueClass.hpp"
#include "UnifiedTable/impl/DataBufferErrors.hpp"
#include "testsupport/TopicTraceRecorder.hpp"
#include "viz/base/error_code.hpp"
#include "viz/base/exception.hpp"

namespace UnifiedTable {
namespace impl {
namespace {

using Bytes = std::vector<unsigned char>;

// The first 2 bytes cover the class bytes and rows 0 and 1, and each further byte holds four rows.
// So the size grows at 3, 7 and 11 rows: 6 rows give 11 / 4 + 1 = 3, 7 rows give 12 / 4 + 1 = 4.
TEST(StorageMatrix, BytesPerColumn) {
  const std::uint32_t expected[] = {2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5};
  for (std::uint32_t rows = 0; rows < 12; ++rows)
    EXPECT_EQ(expected[rows], StorageMatrix::calculateNumBytesPerColumn(rows)) << rows;
}

// Lists only the columns with a non-default entry, as pairs of column index and entry.
struct ExtraCase {
  std::uint32_t columns;
  std::vector<std::pair<std::uint32_t, ExtraTypeInfo>> set;
  Bytes encoded;  // padding bytes as 0
};

TEST(ExtraTypeInfo, EncodeAndDecodeHandWrittenBytes) {
  // The step from 8 to 9 columns adds a second mask byte, so 2 + 3 = 5 bytes are padded to 8. In
  // the last case columns 0 and 2 set bits 0x01 and 0x04, giving mask 0x05, and 1 + 6 = 7 is
  // padded to 8.
  const ExtraCase cases[] = {
      {8, {{3, {5, 2, 0}}}, {0x08, 5, 2, 0}},
      {9, {{3, {5, 2, 0}}}, {0x08, 0x00, 5, 2, 0, 0, 0, 0}},
      {16, {{0, {1, 2, 3}}}, {0x01, 0x00, 1, 2, 3, 0, 0, 0}},
      {3, {{0, {10, 0, 0}}, {2, {0, 0, 1}}}, {0x05, 10, 0, 0, 0, 0, 1, 0}},
  };
  for (const ExtraCase& c : cases) {
    SCOPED_TRACE(c.columns);
    std::vector<ExtraTypeInfo> entries(c.columns, ExtraTypeInfo{0, 0, 0});
    for (const auto& s : c.set) entries[s.first] = s.second;
    // Zero-filled because encode leaves the padding unwritten, yet the comparison below includes
    // it.
    Bytes out(c.encoded.size() + 4, 0);
    unsigned char* end = ExtraTypeInfo::encode(c.columns, entries.data(), out.data());
    EXPECT_EQ(c.encoded.size(), static_cast<std::size_t>(end - out.data()));
    EXPECT_EQ(c.encoded, Bytes(out.begin(), out.begin() + static_cast<long>(c.encoded.size())));
    EXPECT_EQ(c.encoded.size(), ExtraTypeInfo::encodedSize(c.columns, static_cast<std::uint32_t>(c.set.size())));
    // Starts with nines so that the comparison fails unless decode also writes zeros for columns
    // without an entry.
    std::vector<ExtraTypeInfo> back(c.columns, ExtraTypeInfo{9, 9, 9});
    const unsigned char* dend =
        ExtraTypeInfo::decode(c.columns, c.encoded.data(), c.encoded.data() + c.encoded.size(), back.data());
    EXPECT_EQ(c.encoded.data() + c.encoded.size(), dend);
    for (std::uint32_t i = 0; i < c.columns; ++i) {
      EXPECT_EQ(entries[i].intDigits, back[i].intDigits);
      EXPECT_EQ(entries[i].fractDigits, back[i].fractDigits);
      EXPECT_EQ(entries[i].reserved, back[i].reserved);
    }
    // One byte short: outside the source.
    EXPECT_EQ(nullptr, ExtraTypeInfo::decode(c.columns, c.encoded.data(),
                                             c.encoded.data() + c.encoded.size() - 1, nullptr));
  }
}

// A used count of 0 means the prefix was refused; the length is compared only for accepted ones.
TEST(LengthPrefix, DecodeTable) {
  struct Case {
    Bytes bytes;
    std::uint32_t used;
    std::uint32_t length;
  };
  // The lead byte sets the number of bytes and each following byte adds six bits: C2 80 is 2 * 64
  // + 0 = 128, DF BF is 31 * 64 + 63 = 2047. The lead bytes 80, C1, FE and FF are refused.
  const Case cases[] = {
      {{0x00}, 1, 0},
      {{0x7F}, 1, 127},
      {{0xC2, 0x80}, 2, 128},
      {{0xDF, 0xBF}, 2, 2047},
      {{0xE0, 0xA0, 0x80}, 3, 2048},
      {{0xF0, 0x90, 0x80, 0x80}, 4, 65536},
      {{0xF8, 0x88, 0x80, 0x80, 0x80}, 5, 2097152},
      {{0xFD, 0xBF, 0xBF, 0xBF, 0xBF, 0xBF}, 6, 0x7FFFFFFF},
      {{0xE0, 0x80, 0x80}, 3, 0},    // overlong forms are accepted
      {{0xC2, 0x00}, 2, 128},        // continuation top bits are ignored
      {{0x80}, 0, 0},
      {{0xC1, 0x80}, 0, 0},
      {{0xFE}, 0, 0},
      {{0xFF}, 0, 0},
      {{0xC2}, 0, 0},                // cut
      {{0xFC, 0x80, 0x80, 0x80, 0x80}, 0, 0},
  };
  for (const Case& c : cases) {
    std::uint32_t length = 0;
    EXPECT_EQ(c.used, DataBufferTools::decodeLengthPrefix(c.bytes.data(), c.bytes.size(), length));
    if (c.used != 0) {
      EXPECT_EQ(c.length, length);
    }
  }
  // Values on both sides of the points where the prefix gets longer, up to 67108864, which is 2 to
  // the 26th and the first to need six bytes. Passing n as the readable size makes a decoder that
  // wants more bytes than were written fail.
  for (std::uint32_t length : {0u, 127u, 128u, 2047u, 2048u, 65535u, 65536u, 2097151u, 67108864u, 0x7FFFFFFFu}) {
    unsigned char p[6];
    const std::uint32_t n = DataBufferTools::encodeLengthPrefix(length, p);
    std::uint32_t back = 0;
    EXPECT_EQ(n, DataBufferTools::decodeLengthPrefix(p, n, back));
    EXPECT_EQ(length, back);
  }
}

TEST(DataBufferTools, ConvertSizeAndAlign) {
  EXPECT_EQ(4294967295u, DataBufferTools::convertSize(4294967295ull));
  EXPECT_THROW(DataBufferTools::convertSize(4294967296ull), Diagnose::AssertError);
  // The fixed alignment makes the expected addresses exact: buf + 1 can only round up to buf + 16.
  alignas(16) unsigned char buf[32];
  EXPECT_EQ(buf + 16, DataBufferTools::alignAddress(buf + 1, 16));
  EXPECT_EQ(buf + 12, DataBufferTools::alignAddress(buf + 10, 4));
  // Not a power of two: by remainder.
  const std::uintptr_t a = reinterpret_cast<std::uintptr_t>(buf + 10);
  // The outer remainder turns a distance of 3 into 0 when the address is already a multiple of 3.
  EXPECT_EQ(buf + 10 + (3 - a % 3) % 3, DataBufferTools::alignAddress(buf + 10, 3));
  EXPECT_THROW(DataBufferTools::alignAddress(buf, 0), Diagnose::AssertError);
}

TEST(ValueClass, Table) {
  EXPECT_STREQ("daytime", getValueClassString(VALUE_CLASS_DAYDATE));
  EXPECT_STREQ("<invalid>", getValueClassString(static_cast<ValueClass>(1)));
  EXPECT_STREQ("unknown", getValueClassString(VALUE_CLASS_UNKNOWN));
  EXPECT_FALSE(isValidValueClass(VALUE_CLASS_LOB));
  EXPECT_FALSE(isValidValueClass(VALUE_CLASS_MAX));
  EXPECT_TRUE(isValidValueClass(VALUE_CLASS_FIXED_12));
  EXPECT_EQ(12u, getSizeForFixedType(VALUE_CLASS_FIXED_12));
  EXPECT_EQ(4u, getAlignment(VALUE_CLASS_FIXED_12));
  EXPECT_EQ(16u, getAlignment(VALUE_CLASS_DECFLOAT));
  EXPECT_FALSE(isNullPartOfDomain(VALUE_CLASS_INT));
  EXPECT_TRUE(isNullPartOfDomain(VALUE_CLASS_STRING));
  // This class has no fixed size to ask for, although determineStorageForColumn gives it fixed
  // storage.
  EXPECT_THROW(getSizeForFixedType(VALUE_CLASS_UNITDECFLOAT), Diagnose::AssertError);
  EXPECT_THROW(getAlignment(VALUE_CLASS_LOB), Diagnose::AssertError);
  EXPECT_THROW(isNullPartOfDomain(VALUE_CLASS_UNKNOWN), Diagnose::AssertError);
  BufferColumnDescriptor d;
  d.m_DataType.m_ValueClass = VALUE_CLASS_STRING;
  EXPECT_EQ(DbColSpec::STORAGE_CLASS_VAREXT, determineStorageForColumn(d));
  // 255 is the last length stored in place. The dictionary flag is set together with 256 because
  // it has no effect on a length from 1 to 255.
  d.m_maxVarLen = 255;
  EXPECT_EQ(DbColSpec::STORAGE_CLASS_VARINPLACE, determineStorageForColumn(d));
  d.m_maxVarLen = 256;
  d.m_useDict = true;
  EXPECT_EQ(DbColSpec::STORAGE_CLASS_VARDICT, determineStorageForColumn(d));
}

TEST(DataBufferErrors, CodesTextsAndTrace) {
  EXPECT_STREQ("General Error", toString(static_cast<EDataBufferCorruptData>(8)));
  EXPECT_STREQ("General Error", toString(static_cast<EDataBufferCorruptData>(200)));
  // Error codes are compared by address here: repeated calls must answer the same object.
  EXPECT_EQ(&UnifiedTable__ERR_UT_WRONG_ALIGNMENT(), &UnifiedTable__ERR_UT_WRONG_ALIGNMENT());
  EXPECT_STREQ("Unknown", viz::error_code::error_no_to_text(6010099));
  try {
    handleErrorWrongAlignment();
  } catch (viz::exception& e) {
    EXPECT_EQ(6010032, e.error_no());
    EXPECT_STREQ("16", e.get_msgarg_by_name("expected"));
  }
  try {
    handleErrorBufferTooSmall(100, 10);
  } catch (viz::exception& e) {
    EXPECT_EQ(6010031, e.error_no());
    EXPECT_STREQ("10", e.get_msgarg_by_name("dest"));
    EXPECT_STREQ("100", e.get_msgarg_by_name("req"));
  }
  // The exception must be the same at both trace levels, but the corruption text may appear in the
  // trace only at Trace_Error, not at Trace_Fatal.
  for (Diagnose::TraceLevel level : {Diagnose::Trace_Fatal, Diagnose::Trace_Error}) {
    testsupport::TopicTraceRecorder trace({&TRACE_UNITAB}, level);
    try {
      handleErrorCorruptData(edbcorr_utf2ucs);
    } catch (viz::exception& e) {
      EXPECT_EQ(6010088, e.error_no());
      EXPECT_STREQ("Failed conversion utf8 -> ucs4", e.get_msgarg_by_name("details"));
    }
    EXPECT_EQ(level == Diagnose::Trace_Error,
              trace.contains("DataBuffer: Detected corruption in raw data:Failed conversion utf8 -> ucs4"));
  }
}

}  // namespace
}  // namespace impl
}  // namespace UnifiedTable
