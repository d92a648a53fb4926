/*
 * Checks the data parts byte for byte against the wire layout, in both directions. A PartBuffer is
 * made either with free room, for the writers, or from given count and data, for the readers, so
 * damaged input can be built by hand. The boundary cases sit at exactly full buffers, cut records
 * and length indicators that change form. The last test goes through a whole reply packet instead
 * of a lone part.
 */
#include "api/Communication/Protocol/DataParts.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "api/Communication/Protocol/Packet.hpp"
#include "api/Communication/Protocol/PartTestSupport.hpp"

namespace Communication {
namespace Protocol {
namespace {

using testing::Bytes;
using testing::PartBuffer;

// Sixteen bytes hold exactly two ids, so the third add is refused. Each add also advances the
// index: after two it stands at 2, past the last record, and reading needs setIndex first.
TEST(StatementIDPart, TwoIdsSitAtZeroAndEight) {
  PartBuffer b(16, PartKind_StatementID);
  StatementIDPart part(b.raw());
  const unsigned char first[8] = {1, 0, 0, 0, 0, 0, 0, 0};
  const unsigned char second[8] = {2, 0, 0, 0, 0, 0, 0, 0x80};
  ASSERT_EQ(PI_OK, part.addStatementID(first));
  ASSERT_EQ(PI_OK, part.addStatementID(second));
  const Bytes expected = {
      0x01, 0, 0, 0, 0, 0, 0, 0,     // id 1
      0x02, 0, 0, 0, 0, 0, 0, 0x80,  // id 2
  };
  EXPECT_EQ(expected, b.data());
  EXPECT_EQ(2, part.getArgumentCount());
  unsigned char id[8];
  EXPECT_EQ(2, part.getIndex());
  EXPECT_EQ(PI_NO_DATA_FOUND, part.getStatementID(id));
  EXPECT_EQ(PI_BUFFER_FULL, part.addStatementID(first));
  part.setIndex(1);
  ASSERT_EQ(PI_OK, part.getStatementID(id));
  EXPECT_EQ(0, std::memcmp(id, second, 8));
}

TEST(StatementIDPart, ACountBeyondTheDataIsNoData) {
  PartBuffer b(PartKind_StatementID, 0xFFFFFFFF, Bytes(12, 0x11));  // 1.5 ids
  StatementIDPart part(b.raw());
  unsigned char id[8];
  part.setIndex(0);
  EXPECT_EQ(PI_NO_DATA_FOUND, part.getStatementID(id));  // count -1 reads as 0
  // The count promises two ids but 12 bytes hold one and a half. Index 0 reads bytes 0 to 7; index
  // 1 would need bytes 8 to 15 and is refused although it is below the count.
  PartBuffer c(PartKind_StatementID, 2, Bytes(12, 0x11));
  StatementIDPart cut(c.raw());
  EXPECT_EQ(PI_OK, cut.getStatementID(id));
  cut.setIndex(1);
  EXPECT_EQ(PI_NO_DATA_FOUND, cut.getStatementID(id));
  EXPECT_EQ(PI_NOT_OK, StatementIDPart().getStatementID(id));
}

TEST(TableLocationPart, VolumeIdsInOrder) {
  PartBuffer b(PartKind_TableLocation, 2, {0x03, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF});
  TableLocationPart part(b.raw());
  int volume = 0;
  ASSERT_EQ(PI_OK, part.getVolumeID(volume));
  EXPECT_EQ(3, volume);
  // Record 1 starts at byte 4, where four 0xFF bytes are -1 as a signed integer.
  part.setIndex(1);
  ASSERT_EQ(PI_OK, part.getVolumeID(volume));
  EXPECT_EQ(-1, volume);
}

TEST(FetchSizePart, ReadsFourBytesAndRefusesFewer) {
  PartBuffer b(PartKind_FetchSize, 1, {0x20, 0x00, 0x00, 0x00});
  int size = 0;
  EXPECT_EQ(PI_OK, FetchSizePart(b.raw()).getFetchSize(size));
  EXPECT_EQ(32, size);
  PartBuffer cut(PartKind_FetchSize, 1, {0x20, 0x00});
  EXPECT_EQ(PI_NOT_OK, FetchSizePart(cut.raw()).getFetchSize(size));
}

// The transaction id is one variable-length field; its indicator changes
// form at 246 and at 65536 bytes.
TEST(TransactionIDPart, LengthIndicatorBoundaries) {
  struct Case {
    unsigned length;
    Bytes header;
  };
  const Case cases[] = {
      {0, {0x00}},
      {245, {0xF5}},                          // one byte: the length
      {246, {0xF6, 0xF6, 0x00}},              // 246, then 2-byte length
      {65535, {0xF6, 0xFF, 0xFF}},            // 246, then 2-byte length
      {65536, {0xF7, 0x00, 0x00, 0x01, 0x00}},  // 247, then 4-byte length
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    // Five bytes is the longest header (the indicator 0xF7 and a 4-byte length), so each case has
    // enough room.
    PartBuffer b(c.length + 5, PartKind_TransactionID);
    TransactionIDPart part(b.raw());
    const Bytes id(c.length, 0x5A);
    ASSERT_EQ(PI_OK, part.addTransactionID(id.data(), c.length));
    Bytes expected = c.header;
    expected.insert(expected.end(), id.begin(), id.end());
    EXPECT_EQ(expected, b.data());
    // Read back from exactly those bytes.
    PartBuffer received(PartKind_TransactionID, 1, expected);
    unsigned length = 0;
    const unsigned char* back = TransactionIDPart(received.raw()).getTransactionID(length);
    // An id of length 0 still gives a non-null pointer; null is kept for a NULL or malformed
    // field.
    ASSERT_NE(nullptr, back);
    EXPECT_EQ(c.length, length);
  }
}

TEST(TransactionIDPart, LengthsBeyondTheDataAreRefused) {
  const Bytes cases[] = {
      {0x03, 0x01, 0x02},                    // one-byte length one too large
      {0xF6, 0x03, 0x00, 0x01, 0x02},        // two-byte length one too large
      {0xF6, 0x03},                          // two-byte length missing its tail
      {0xF7, 0xFF, 0xFF, 0xFF, 0xFF, 0x01},  // four-byte length 0xFFFFFFFF
      {0xF8, 0x00},                          // unknown indicator
  };
  for (const Bytes& data : cases) {
    PartBuffer b(PartKind_TransactionID, 1, data);
    // Starts at a nonzero value so that the 0 expected below must come from the call.
    unsigned length = 7;
    EXPECT_EQ(nullptr, TransactionIDPart(b.raw()).getTransactionID(length));
    EXPECT_EQ(0u, length);
  }
}

TEST(CommandPart, HoldsTheTextAsOneArgument) {
  PartBuffer b(16, PartKind_Command);
  CommandPart part(b.raw());
  ASSERT_EQ(PI_OK, part.addCommand("SELECT 1", 8));
  EXPECT_EQ(1, part.getArgumentCount());
  unsigned length = 0;
  const unsigned char* command = part.getCommand(length);
  EXPECT_EQ("SELECT 1", std::string(reinterpret_cast<const char*>(command), length));
  // Eight of the 16 bytes are used, so nine more do not fit, and the refused text must not raise
  // the count.
  EXPECT_EQ(PI_BUFFER_FULL, part.addCommand("123456789", 9));
  EXPECT_EQ(1, part.getArgumentCount());
}

TEST(OutputParametersPart, BytesWrittenRespectTheFreeSpace) {
  PartBuffer b(8, PartKind_OutputParameters);
  OutputParametersPart part(b.raw());
  unsigned free = 0;
  ASSERT_NE(nullptr, part.GetBufferPointer(free));
  EXPECT_EQ(8u, free);
  // 10 - 1 = 9 bytes exceed the 8 free; with 2 extra the difference is exactly 8 and passes. The
  // length then grows by all 10.
  EXPECT_EQ(PI_BUFFER_FULL, part.SetBytesWritten(10, 1));
  EXPECT_EQ(PI_OK, part.SetBytesWritten(10, 2));
  EXPECT_EQ(10u, part.getLength());
}

TEST(ResultSetPart, RowCountsAndStateBits) {
  // No data room is needed: the row count and the attributes are kept in the part header.
  PartBuffer b(0, PartKind_ResultSet);
  ResultSetPart part(b.raw());
  part.SetNumberOfRows(32766);
  EXPECT_EQ(32766, b.smallCount());
  part.SetNumberOfRows(32767);
  // 32767 is the first count moved to the 32-bit field, with -1 in the 16-bit field as the sign to
  // look there.
  EXPECT_EQ(-1, b.smallCount());
  EXPECT_EQ(32767, b.bigCount());
  part.SetAllRowsFetched();
  part.SetResultSetClosed();
  // Both states must show together: setting the second may not clear the first.
  EXPECT_EQ(0x11, part.getAttributes());
}

// ---- Reply segment builders ----

struct ReplyBuffer {
  // The 0xEE fill makes a header or padding byte that was never written show up as a mismatch.
  explicit ReplyBuffer(unsigned size) : bytes(size, 0xEE), packet(reinterpret_cast<RawPacket*>(bytes.data()), size) {
    packet.Init(1, 1);
    segment = packet.AddSegment(false);
  }
  // Copies the header and the data with its padding: for 4 data bytes, 16 + 8 = 24 bytes.
  Bytes firstPart() const {
    Part part = segment.getFirstPart();
    const unsigned char* p = reinterpret_cast<const unsigned char*>(part.GetRawPart());
    return Bytes(p, p + kPartHeaderSize + paddedLength(part.getLength()));
  }
  // Must stay declared before packet, which is constructed over this storage; members are
  // initialized in declaration order.
  Bytes bytes;
  ReplyPacket packet;
  ReplySegment segment;
};

TEST(ReplySegment, AddRowsAffectedPartWritesOneClosedCount) {
  ReplyBuffer r(128);
  ASSERT_EQ(PI_OK, r.segment.addRowsAffectedPart(5));
  const Bytes expected = {
      0x0C, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00,  // RowsAffected, no attributes, count 1
      0x04, 0x00, 0x00, 0x00, 0x38, 0x00, 0x00, 0x00,  // length 4, size 56
      0x05, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // 5, padding
  };
  EXPECT_EQ(expected, r.firstPart());
  // The part takes 24 bytes, its padding included, and the segment header the other 24.
  EXPECT_EQ(48u, r.segment.getLength());
}

}  // namespace
}  // namespace Protocol
}  // namespace Communication
