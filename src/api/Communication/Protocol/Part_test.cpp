/*
 * Checks a part's 16-byte header and the data behind it at the byte level. Tests build a
 * PartBuffer, act on it through its Part, then compare the raw bytes or what the Part's own
 * readers return. The count tests follow the split between the 2-byte and the 4-byte argument
 * count. The later ones hold writers to the buffer size, readers to the length in use, and
 * variable fields to their length indicators. Expected multi-byte values are spelled out in
 * little-endian order.
 */
#include "api/Communication/Protocol/Part.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace Communication {
namespace Protocol {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A part header with `size` bytes of data space in a buffer of its own.
struct PartBuffer {
  // The 0xEE fill makes a header byte that Init leaves untouched show up as a wrong value.
  explicit PartBuffer(unsigned size) : bytes(kPartHeaderSize + size, 0xEE), part(reinterpret_cast<RawPart*>(bytes.data())) {
    // The size handed to Init includes the header: 16 + 32 here gives a buffer size field of 32.
    part.Init(PartKind_Parameters, 0, kPartHeaderSize + size);
  }
  // Reads the header field straight from the buffer, so that a test sees the stored form and not
  // the Part's reading of it.
  std::int16_t smallCount() const {
    std::int16_t v;
    std::memcpy(&v, &bytes[2], 2);
    return v;
  }
  std::int32_t bigCount() const {
    std::int32_t v;
    std::memcpy(&v, &bytes[4], 4);
    return v;
  }
  Bytes data() const { return Bytes(bytes.begin() + kPartHeaderSize, bytes.begin() + kPartHeaderSize + part.getLength()); }
  // Must stay declared before part: members are initialised in this order, and part is built from
  // the address of these bytes. Resizing it later would leave part with a stale address.
  Bytes bytes;
  Part part;
};

TEST(Part, InitWritesAFreshHeader) {
  PartBuffer b(32);
  const Bytes expected = {
      32,          // PartKind_Parameters
      0,           // no attributes
      0, 0,        // argument count
      0, 0, 0, 0,  // big argument count
      0, 0, 0, 0,  // buffer length
      32, 0, 0, 0  // buffer size
  };
  EXPECT_EQ(expected, Bytes(b.bytes.begin(), b.bytes.begin() + kPartHeaderSize));
}

TEST(Part, ArgumentsCountedOneAtATimeMoveToTheBigFieldAt32768) {
  PartBuffer b(0);
  struct Step {
    int count;
    std::int16_t small;
    std::int32_t big;
  };
  // 32767 is the last count the 2-byte field holds; at 32768 it turns to -1 and the big field
  // takes the whole count. The counts must ascend, because the steps go on adding to one part.
  const Step steps[] = {{1, 1, 0}, {32766, 32766, 0}, {32767, 32767, 0}, {32768, -1, 32768}, {32769, -1, 32769}};
  int added = 0;
  for (const Step& s : steps) {
    while (added < s.count) {
      // An argument of no bytes still counts, so a part without data space can reach 32769.
      b.part.AddArgument(nullptr, 0);
      ++added;
    }
    SCOPED_TRACE(s.count);
    EXPECT_EQ(s.small, b.smallCount());
    EXPECT_EQ(s.big, b.bigCount());
    EXPECT_EQ(s.count, b.part.getArgumentCount());
  }
}

TEST(Part, WholeCountsFrom32767StandInTheBigField) {
  PartBuffer b(0);
  struct Case {
    int count;
    std::int16_t small;
    std::int32_t big;
  };
  // Set as a whole, 32767 already goes to the big field, one earlier than when counted up by
  // AddArgument. A negative count is stored as 0, and coming last it also shows that both fields
  // of the previous case are overwritten.
  const Case cases[] = {{0, 0, 0}, {32766, 32766, 0}, {32767, -1, 32767}, {0x7FFFFFFF, -1, 0x7FFFFFFF}, {-5, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count);
    b.part.setArgumentCount(c.count);
    EXPECT_EQ(c.small, b.smallCount());
    EXPECT_EQ(c.big, b.bigCount());
  }
}

TEST(Part, ReadersAcceptEveryCountForm) {
  PartBuffer b(0);
  b.part.setArgumentCountFields(7, 0);
  EXPECT_EQ(7, b.part.getArgumentCount());
  b.part.setArgumentCountFields(-1, 40000);
  EXPECT_EQ(40000, b.part.getArgumentCount());
  b.part.setArgumentCountFields(32767, 0);  // the form of the Kuvo input stream
  EXPECT_EQ(32767, b.part.getArgumentCount());
  b.part.setArgumentCountFields(-2, 0);  // malformed: never a negative count
  EXPECT_EQ(0, b.part.getArgumentCount());
  // The -1 sends the reader to the big field, and a negative number there also reads as 0.
  b.part.setArgumentCountFields(-1, -9);
  EXPECT_EQ(0, b.part.getArgumentCount());
}

TEST(Part, SignedCountKeepsTheWiresNegatives) {
  PartBuffer b(0);
  b.part.setArgumentCountFields(-2, 0);  // RESET of a Kuvo stream request
  EXPECT_EQ(-2, b.part.getSignedArgumentCount());
  b.part.setArgumentCountFields(-1, -2);
  EXPECT_EQ(-2, b.part.getSignedArgumentCount());
  b.part.setArgumentCountFields(-1, 40000);
  EXPECT_EQ(40000, b.part.getSignedArgumentCount());
  // The big field matters only when the small one is -1, so the 99 is ignored.
  b.part.setArgumentCountFields(12, 99);
  EXPECT_EQ(12, b.part.getSignedArgumentCount());
}

TEST(Part, AddArgumentCountsEvenWhenTheDataDoesNotFit) {
  PartBuffer b(4);
  EXPECT_EQ(PI_OK, b.part.AddArgument("abcd", 4));
  // The refused byte leaves the length at 4 but still raises the count to 2. After PI_BUFFER_FULL
  // the count is therefore not the number of arguments stored.
  EXPECT_EQ(PI_BUFFER_FULL, b.part.AddArgument("e", 1));
  EXPECT_EQ(2, b.part.getArgumentCount());
  EXPECT_EQ(4u, b.part.getLength());
}

TEST(Part, WritersStopAtTheBufferSize) {
  PartBuffer b(11);
  EXPECT_EQ(PI_OK, b.part.AddInt8(0x0102030405060708));
  // A refused write must leave no trace, so that smaller values still fit behind it: 8 + 2 + 1
  // fills the 11 bytes exactly.
  EXPECT_EQ(PI_BUFFER_FULL, b.part.AddInt4(1));  // 3 bytes left
  EXPECT_EQ(PI_OK, b.part.AddInt2(0x0A0B));
  EXPECT_EQ(PI_OK, b.part.AddInt1(-1));
  EXPECT_EQ(PI_BUFFER_FULL, b.part.AddInt1(0));
  EXPECT_EQ(0u, b.part.getRemainingBytes());
  const Bytes expected = {8, 7, 6, 5, 4, 3, 2, 1, 0x0B, 0x0A, 0xFF};
  EXPECT_EQ(expected, b.data());

  EXPECT_EQ(nullptr, b.part.addArgument(1));
  PartBuffer c(8);
  // Reserves the bytes and returns their address inside the part's own buffer, for the caller to
  // fill in place.
  std::uint8_t* where = c.part.addArgument(8);
  ASSERT_NE(nullptr, where);
  EXPECT_EQ(c.bytes.data() + kPartHeaderSize, where);
  EXPECT_EQ(1, c.part.getArgumentCount());
  EXPECT_EQ(nullptr, c.part.addArgument(-1));

  EXPECT_EQ(PI_BUFFER_FULL, Part().AddInt4(1));
  EXPECT_EQ(PI_BUFFER_FULL, PartBuffer(8).part.ExtendLength(9));
  PartBuffer d(8);
  EXPECT_EQ(PI_OK, d.part.ExtendLength(9, 1));
  // Shrinking by more than the length in use ends at 0; an unsigned subtraction would wrap to a
  // huge length.
  d.part.ShrinkLength(20);
  EXPECT_EQ(0u, d.part.getLength());
}

TEST(Part, ReadersStayWithinTheBufferLength) {
  PartBuffer b(16);
  b.part.AddInt4(0x11223344);
  b.part.AddInt2(0x5566);
  EXPECT_EQ(0x11223344, b.part.getInt4(0));
  EXPECT_EQ(0x5566, b.part.getInt2(4));
  EXPECT_EQ(0, b.part.getInt4(3));  // reaches beyond the 6 bytes in use
  // Bytes 0 to 7 lie inside the 16-byte buffer but beyond the 6 in use. The 0 returned looks the
  // same as a stored zero, so callers cannot detect the refusal from it.
  EXPECT_EQ(0, b.part.getInt8(0));
  EXPECT_EQ(0, b.part.getInt1(-1));
  EXPECT_EQ(0, b.part.getInt1(6));

  // Room beyond the 6 bytes asked for: the refused reads must write nothing.
  std::uint8_t out[16] = {};
  EXPECT_EQ(PI_OK, b.part.getData(out, 0, 6));
  EXPECT_EQ(PI_NOT_OK, b.part.getData(out, 0, 7));
  EXPECT_EQ(PI_NOT_OK, b.part.getData(out, 6, 0));
  // In 32 bits 2 + 0xFFFFFFFF wraps to 1, which a bounds check on the plain sum would let through.
  EXPECT_EQ(PI_NOT_OK, b.part.getData(out, 2, 0xFFFFFFFF));
  for (int i = 6; i < 16; ++i) EXPECT_EQ(0, out[i]) << i;
  // The position just behind the last byte is allowed here, while getData refuses offset 6 even
  // for zero bytes.
  EXPECT_NE(nullptr, b.part.getReadData(6));
  EXPECT_EQ(nullptr, b.part.getReadData(7));
  EXPECT_EQ(nullptr, Part().getReadData());
}

TEST(Part, AttributesAreBits) {
  PartBuffer b(0);
  b.part.setLastPart();
  b.part.setFirstPart();
  EXPECT_EQ(0x05, b.part.getAttributes());
  EXPECT_TRUE(b.part.isLastPart());
  EXPECT_TRUE(b.part.isFirstPart());
  EXPECT_FALSE(b.part.isNextPart());
  b.part.setAttributes(PartAttr_ResultSetClosed);
  EXPECT_TRUE(b.part.isResultSetClosed());
  EXPECT_FALSE(b.part.isRowNotFound());
}

TEST(Part, VariableFieldIndicatorsByLength) {
  struct Case {
    unsigned length;
    Bytes indicator;
  };
  // The lengths sit on the edges between the forms: one byte up to 245, then 246 with a 2-byte
  // length, then 247 with a 4-byte length from 65536 on.
  const Case cases[] = {
      {0, {0}},
      {245, {245}},
      {246, {246, 246, 0}},
      {65535, {246, 0xFF, 0xFF}},
      {65536, {247, 0, 0, 1, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    // Five bytes is the largest indicator, 247 and its 4-byte length.
    PartBuffer b(c.length + 5);
    Bytes value(c.length, 0x5A);
    ASSERT_EQ(PI_OK, b.part.AddVariableFieldData(value.data(), c.length));
    const Bytes data = b.data();
    ASSERT_EQ(c.indicator.size() + c.length, data.size());
    EXPECT_TRUE(std::equal(c.indicator.begin(), c.indicator.end(), data.begin()));
    unsigned offset = 0;
    // No case expects 99, so a length the reader fails to set is noticed.
    unsigned length = 99;
    const std::uint8_t* read = b.part.getNextVariableLengthString(offset, length);
    EXPECT_EQ(b.bytes.data() + kPartHeaderSize + c.indicator.size(), read);
    EXPECT_EQ(c.length, length);
    EXPECT_EQ(data.size(), offset);
  }
  PartBuffer tight(9);
  // Indicator and value would take only 6 of the 9 bytes, yet the call is refused and writes
  // nothing. The cases above pass with 5 bytes beyond the value.
  EXPECT_EQ(PI_NOT_OK, tight.part.AddVariableFieldData(reinterpret_cast<const std::uint8_t*>("12345"), 5));
  EXPECT_EQ(0u, tight.part.getLength());
  PartBuffer null(5);
  // A null is the single byte 255 with no data behind it, so nullptr here does not mean failure.
  EXPECT_EQ(nullptr, null.part.AddVariableField(0, true));
  EXPECT_EQ(Bytes{255}, null.data());
}

TEST(Part, ReadingVariableFieldsTable) {
  struct Case {
    const char* name;
    Bytes data;
    unsigned start;
    bool hasData;
    unsigned length;
    unsigned next;
  };
  // A refused read gives length 0 and leaves the offset where it was, so a loop over fields must
  // stop when the offset stands still. A null also returns no data, but has length 0xFFFFFFFF and
  // moves the offset by one.
  const Case cases[] = {
      {"one-byte length", {3, 'a', 'b', 'c'}, 0, true, 3, 4},
      {"one-byte length past the end", {4, 'a', 'b', 'c'}, 0, false, 0, 0},
      {"two-byte length", {246, 2, 0, 'a', 'b'}, 0, true, 2, 5},
      {"two-byte length cut", {246, 2}, 0, false, 0, 0},
      {"two-byte data past the end", {246, 3, 0, 'a', 'b'}, 0, false, 0, 0},
      {"four-byte length", {247, 1, 0, 0, 0, 'z'}, 0, true, 1, 6},
      {"four-byte length cut", {247, 1, 0, 0}, 0, false, 0, 0},
      {"four-byte length near 4 GiB", {247, 0xFA, 0xFF, 0xFF, 0xFF, 'z'}, 0, false, 0, 0},
      {"null", {255, 7}, 0, false, 0xFFFFFFFF, 1},
      {"unknown indicator", {250, 0}, 0, false, 0, 0},
      {"offset at the end", {1, 'x'}, 2, false, 0, 2},
      {"second field", {1, 'x', 2, 'y', 'z'}, 2, true, 2, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PartBuffer b(static_cast<unsigned>(c.data.size()));
    b.part.AddData(c.data.data(), static_cast<unsigned>(c.data.size()));
    unsigned offset = c.start;
    unsigned length = 99;
    const std::uint8_t* read = b.part.getNextVariableLengthString(offset, length);
    EXPECT_EQ(c.hasData, read != nullptr);
    EXPECT_EQ(c.length, length);
    EXPECT_EQ(c.next, offset);
  }
}

}  // namespace
}  // namespace Protocol
}  // namespace Communication
