#include "Interfaces/TROBIX/impl/statement/OutputValues.hpp"

#include <gtest/gtest.h>

#include <cstring>

#include "testsupport/BlockCountingAllocator.hpp"
#include "testsupport/PartBytes.hpp"

namespace TROBIX {
namespace {

using Communication::Protocol::OutputParametersPart;
using Communication::Protocol::RawPart;
using testsupport::Bytes;
using testsupport::partBytes;

constexpr std::uint8_t kOutputParameters = 41;

const HeapResultSetPart::DataTypeCodeEnum kIntVarchar[] = {Communication::Protocol::TypeCode_INT,
                                                           Communication::Protocol::TypeCode_VARCHAR1};

// One row of output values (INT, VARCHAR): 42 "hello".
Bytes oneRow() {
  return partBytes(kOutputParameters, 1,
                   {
                       0x01, 0x2A, 0x00, 0x00, 0x00,   // INT 42 (first byte non-zero: 4 bytes follow)
                       0x05, 'h', 'e', 'l', 'l', 'o',  // VARCHAR of 5
                   });
}

// Each step reads parameter `parameter` from `start` (-1: none given) after
// the last read moved the position to `movedTo` (0: it did not move).
struct SeekCase {
  const char* what;
  int parameter;
  TROBIX_Length start;
  TROBIX_Length expected;
  TROBIX_Length movedTo;
  // The read goes on where the last read of the parameter ended.
  bool continues;
};

const SeekCase kSeekCases[] = {
    {"the first read starts at 1", 1, -1, 1, 6, false},
    {"the same parameter goes on", 1, -1, 6, 11, true},
    {"another parameter starts over", 2, -1, 1, 4, false},
    {"a given start wins", 2, 9, 9, 0, false},
    {"a start of 0 stands for 1", 2, 0, 1, 3, false},
    {"a given start where the last read ended", 2, 3, 3, 0, false},
    {"back to the first: over again", 1, -1, 1, 0, false},
    {"a given start for another parameter", 3, 5, 5, 0, false},
};

TEST(OutputValues, SeekPlacesTheNextPiece) {
  OutputValues output;
  for (const SeekCase& c : kSeekCases) {
    SCOPED_TRACE(c.what);
    const TROBIX_Length start = c.start;
    EXPECT_EQ(c.continues, output.seek(c.parameter, c.start < 0 ? nullptr : &start));
    EXPECT_EQ(c.expected, output.position());
    if (c.movedTo != 0) output.moveTo(c.movedTo);
  }
}

TEST(OutputValues, ClearStartsOverForTheSameParameter) {
  OutputValues output;
  EXPECT_FALSE(output.seek(4, nullptr));
  output.moveTo(8);
  output.clear();
  EXPECT_EQ(1, output.position());
  EXPECT_FALSE(output.hasValues());
  output.moveTo(8);
  EXPECT_FALSE(output.seek(4, nullptr));
  EXPECT_EQ(1, output.position());
}

// The values of a new execution are read from their start, even by a read
// of the parameter read last; the copy does not depend on the reply, and
// goes back to the allocator with the clear.
TEST(OutputValues, StoreStartsTheSameParameterOverOnTheNewCopy) {
  viz::testing::BlockCountingAllocator allocator;
  OutputValues output;
  Bytes wire = oneRow();
  EXPECT_FALSE(output.seek(2, nullptr));
  output.moveTo(4);
  output.store(7, OutputParametersPart(reinterpret_cast<RawPart*>(wire.data())), 1, allocator,
               std::begin(kIntVarchar), std::end(kIntVarchar));
  wire.assign(wire.size(), 0xEE);
  ASSERT_TRUE(output.hasValues());
  EXPECT_EQ(7, output.atFirstRow().getClientConnectionID());
  EXPECT_EQ(1, output.position());
  EXPECT_FALSE(output.seek(2, nullptr));
  EXPECT_EQ(1, output.position());
  const unsigned char* second = output.columnData(2);
  ASSERT_NE(nullptr, second);
  EXPECT_EQ(6u, output.valueSize());
  EXPECT_EQ(0, std::memcmp("\x05hello", second, 6));
  // A column to the left is found from the row's start again.
  const unsigned char* first = output.columnData(1);
  ASSERT_NE(nullptr, first);
  EXPECT_EQ(5u, output.valueSize());
  EXPECT_EQ(0x2A, first[1]);
  EXPECT_EQ(5, second - first);
  output.clear();
  EXPECT_FALSE(output.hasValues());
  EXPECT_EQ(0, allocator.liveBlocks());
}

}  // namespace
}  // namespace TROBIX
