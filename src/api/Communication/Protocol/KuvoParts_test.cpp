/*
 * Checks the table-exchange parts byte by byte against hand-written wire images. Most cases build
 * a part over a PartBuffer whose capacity is exactly what the record needs, write it, compare the
 * raw data and read it back; buffers one byte short, or data cut by one byte, show the refusals.
 * The last case goes through a whole reply packet and segment, so it also covers part headers,
 * padding and the row count. The images are little-endian.
 */
#include "api/Communication/Protocol/KuvoParts.hpp"

#include <gtest/gtest.h>

#include <cstring>

#include "api/Communication/Protocol/Packet.hpp"
#include "api/Communication/Protocol/PartTestSupport.hpp"

namespace Communication {
namespace Protocol {
namespace {

using testing::Bytes;
using testing::PartBuffer;
using testing::put;

// Stand-ins with the sizes of the exported descriptors.
struct FieldDescriptor {
  unsigned char bytes[16];
};
// The members take 42 bytes and 6 bytes of tail padding make it 48, the size writeItabDescription
// asserts at compile time. It also needs the names flist and fcnt.
struct ItabDescriptor {
  std::uint32_t lsize;
  std::uint32_t bsize;
  std::uint64_t initial_bref;
  std::uint64_t initial_sref;
  std::uint64_t initial_xsref;
  const FieldDescriptor* flist;
  std::uint16_t fcnt;
};
// Padding after each 4-byte member brings this to the asserted 40 bytes: 8 + 8 + 8 + 8 + 8.
struct ShmDescriptor {
  std::int32_t shmId;
  void* shmPtr;
  std::uint64_t shmOffset;
  std::uint64_t shmSize;
  std::int32_t shmInstanceId;
};

TEST(BdxRequestMetadata, ItabDescriptionOfThreeFields) {
  FieldDescriptor fields[3];
  // A different fill for each field, A0, A1 and A2, so that a wrong order or stride shows in the
  // comparison.
  for (int i = 0; i < 3; ++i) std::memset(fields[i].bytes, 0xA0 + i, sizeof fields[i].bytes);
  ItabDescriptor itab;
  // Fills the padding too, since the descriptor is compared as raw bytes; flist and fcnt must be
  // set afterwards or they would be overwritten.
  std::memset(&itab, 0x11, sizeof itab);
  itab.flist = fields;
  itab.fcnt = 3;
  ShmDescriptor shm;
  std::memset(&shm, 0x22, sizeof shm);

  // One byte less than 16 + 40 + 48 + 3 x 16 = 152. The refusal must come before the preamble is
  // written, hence the check for empty data.
  PartBuffer tight(151, PartKind_Bdx_Request_Metadata);
  EXPECT_EQ(PI_BUFFER_FULL, BdxRequestMetadata(tight.raw()).writeItabDescription(&itab, &shm));
  EXPECT_TRUE(tight.data().empty());

  PartBuffer b(152, PartKind_Bdx_Request_Metadata);
  BdxRequestMetadata part(b.raw());
  ASSERT_EQ(PI_OK, part.writeItabDescription(&itab, &shm));
  Bytes expected = {
      0x01, 0x00, 0x00, 0x00,                          // TRANSPORT_SOCK
      0x00, 0x00, 0x00, 0x00,                          // protocol version 0
      0x88, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // metadata length 136
  };
  const unsigned char* s = reinterpret_cast<const unsigned char*>(&shm);
  expected.insert(expected.end(), s, s + 40);  // the shared-memory descriptor as it is
  const unsigned char* t = reinterpret_cast<const unsigned char*>(&itab);
  expected.insert(expected.end(), t, t + 48);  // the table descriptor as it is
  for (const FieldDescriptor& f : fields) expected.insert(expected.end(), f.bytes, f.bytes + 16);
  EXPECT_EQ(expected, b.data());
  unsigned long length = 0;
  ASSERT_EQ(PI_OK, part.getSerializedMetadataLength(length));
  EXPECT_EQ(136u, length);
  // Starts with the other value, so the check below fails if the getter leaves it alone.
  TransportTypeEnum transport = TRANSPORT_SHM;
  ASSERT_EQ(PI_OK, part.getTransportType(transport));
  EXPECT_EQ(TRANSPORT_SOCK, transport);
}

TEST(BdxRequestMetadata, MetadataPointerStaysWithinTheData) {
  PartBuffer b(PartKind_Bdx_Request_Metadata, 1, Bytes(16, 0));  // preamble only
  BdxRequestMetadata part(b.raw());
  // Zero bytes at the end of the data are within it: the end address comes back, not null.
  EXPECT_EQ(part.getReadData() + 16, part.getSerializedMetadataPtr(0, 0));
  EXPECT_EQ(nullptr, part.getSerializedMetadataPtr(0, 1));
  PartBuffer m(PartKind_Bdx_Request_Metadata, 1, Bytes(20, 0));  // 4 metadata bytes
  BdxRequestMetadata withData(m.raw());
  EXPECT_NE(nullptr, withData.getSerializedMetadataPtr(0, 4));
  EXPECT_NE(nullptr, withData.getSerializedMetadataPtr(3, 1));
  EXPECT_EQ(nullptr, withData.getSerializedMetadataPtr(3, 2));
  // Added up, ~0ul + 2 would wrap to 1 and seem to fit; the offset alone is already beyond the 4
  // metadata bytes.
  EXPECT_EQ(nullptr, withData.getSerializedMetadataPtr(~0ul, 2));
  char out[4];
  EXPECT_EQ(PI_OK, withData.readSerializedMetadata(out, 4, 0));
  EXPECT_EQ(PI_NOT_OK, withData.readSerializedMetadata(out, 2, 3));
  // The same with a huge length: ~0ul + 1 would wrap to 0, but the length is compared with 4 - 1 =
  // 3.
  EXPECT_EQ(PI_NOT_OK, withData.readSerializedMetadata(out, ~0ul, 1));
}

TEST(BdxReplyMetadata, PreambleOfTwelveBytes) {
  // 12 bytes of preamble and 5 of metadata fill the buffer exactly.
  PartBuffer b(17, PartKind_Bdx_Reply_Metadata);
  BdxReplyMetadata part(b.raw());
  ASSERT_EQ(PI_OK, part.setPreamble(VersionId{1, 2}, 5));
  ASSERT_EQ(PI_OK, part.appendSerializedMetadata("abcde", 5));
  const Bytes expected = {
      0x01, 0x00, 0x02, 0x00,                          // version 1.2
      0x05, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // metadata length 5
      'a', 'b', 'c', 'd', 'e',                         // metadata
  };
  EXPECT_EQ(expected, b.data());
  VersionId version{};
  ASSERT_EQ(PI_OK, part.getProtocolVersionId(version));
  EXPECT_EQ(2, version.m_minor);
  char out[3];
  ASSERT_EQ(PI_OK, part.readSerializedMetadata(out, 3, 2));
  EXPECT_EQ(0, std::memcmp(out, "cde", 3));
  // One byte short of the preamble, so the length field at 4 to 11 is incomplete.
  PartBuffer cut(PartKind_Bdx_Reply_Metadata, 1, Bytes(expected.begin(), expected.begin() + 11));
  unsigned long length = 0;
  EXPECT_EQ(PI_NOT_OK, BdxReplyMetadata(cut.raw()).getSerializedMetadataLength(length));
}

TEST(ChunkMetadataPartItab, ReservesOnlyWithMoreThan71FreeBytes) {
  PartBuffer b(71, PartKind_Itab_ChunkMetadata);
  ChunkMetadataPartItab part(b.raw());
  unsigned char* where = part.reserveSpaceForResultData();
  // Nothing was reserved, yet the address is still the data end; the unchanged length is what
  // tells the caller.
  EXPECT_EQ(part.getWriteData(), where);
  EXPECT_EQ(0u, part.getLength());
  PartBuffer ok(72, PartKind_Itab_ChunkMetadata);
  ChunkMetadataPartItab roomy(ok.raw());
  // The part was empty, so the record starts at the first data byte; the address must be the one
  // from before the extension.
  EXPECT_EQ(roomy.getReadData(), roomy.reserveSpaceForResultData());
  EXPECT_EQ(72u, roomy.getLength());
}

TEST(ChunkMetadataPartItab, RecordLayout) {
  // Zeroes the padding members too, which the image below expects as 00.
  ChunkMetadata metadata = {};
  metadata.rowCount = 3;
  metadata.stringsComplete = 1;
  metadata.rowDataLength = 0x100;
  metadata.lastRow = 1;
  PartBuffer b(72, PartKind_Itab_ChunkMetadata);
  ChunkMetadataPartItab part(b.raw());
  ASSERT_EQ(PI_OK, part.setResultData(metadata));
  Bytes expected = {
      0x03, 0x00, 0x00, 0x00,  // rowCount 3
      0x00,                    // boxesComplete
      0x01,                    // stringsComplete
      0x00, 0x00,              // padding
  };
  put<std::uint64_t>(expected, 0);      // rowDataOffset
  put<std::uint64_t>(expected, 0x100);  // rowDataLength
  // Three string fields and two box fields. Together the image has 8 + 16 + 40 + 8 = 72 bytes.
  for (int i = 0; i < 5; ++i) put<std::uint64_t>(expected, 0);  // strings and boxes
  expected.push_back(0x01);                                       // lastRow
  expected.insert(expected.end(), 7, 0x00);                       // padding
  EXPECT_EQ(expected, b.data());
  ChunkMetadata back;
  // 71 bytes: a record lacking its last padding byte is refused as a whole.
  PartBuffer cut(PartKind_Itab_ChunkMetadata, 1, Bytes(expected.begin(), expected.end() - 1));
  EXPECT_EQ(PI_NOT_OK, ChunkMetadataPartItab(cut.raw()).getResultData(&back));
}

TEST(ChunkPartItab, LengthThenChunk) {
  PartBuffer b(16, PartKind_Itab_ResultChunk);
  ChunkPartItab part(b.raw());
  // 8 bytes of slot and 8 of chunk use up the buffer, so even the empty chunk tried below has no
  // room for its slot.
  ASSERT_EQ(PI_OK, part.setChunkDataLength(8));
  EXPECT_EQ(8ul, part.getChunkLength());
  EXPECT_EQ(16u, part.getLength());
  EXPECT_EQ(PI_BUFFER_FULL, part.setChunkDataLength(0));
  // The slot says 9 but 8 bytes follow, so getChunkData must give null.
  PartBuffer c(PartKind_Itab_ResultChunk, 1, {0x09, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8});  // 9 announced
  unsigned long length = 0;
  EXPECT_EQ(nullptr, ChunkPartItab(c.raw()).getChunkData(length));
}

TEST(ItabShmPart, TwentyFourBytes) {
  PartBuffer b(24, PartKind_Itab_SHM);
  ItabShmPart part(b.raw());
  const ItabShmData data = {TRANSPORT_SHM, 7, 4096, 64};
  ASSERT_EQ(PI_OK, part.setShmData(data));
  Bytes expected = {
      0x00, 0x00, 0x00, 0x00,  // TRANSPORT_SHM
      0x07, 0x00, 0x00, 0x00,  // shmId 7
  };
  put<std::uint64_t>(expected, 4096);  // shmLength
  put<std::uint64_t>(expected, 64);    // shmOffset
  EXPECT_EQ(expected, b.data());
}

TEST(ReplySegment, KuvoStreamParts) {
  // Filled with EE so that the zero padding expected below has to be written by the segment.
  Bytes bytes(256, 0xEE);
  ReplyPacket packet(reinterpret_cast<RawPacket*>(bytes.data()), static_cast<unsigned>(bytes.size()));
  packet.Init(1, 1);
  ReplySegment segment = packet.AddSegment(false);
  const unsigned char mask[3] = {0x01, 0x00, 0x01};
  // 40000 does not fit a signed 16-bit count, so the header carries FF FF there and the number in
  // the 32-bit field, 0x9C40.
  ASSERT_EQ(PI_OK, segment.addKuvoIStreamPart(42, mask, 3, 40000));
  ASSERT_EQ(PI_OK, segment.addKuvoOStreamPart(43, mask, 1));
  const unsigned char* p = reinterpret_cast<const unsigned char*>(segment.getFirstPart().GetRawPart());
  const Bytes expected = {
      0x19,                    // PartKind_Kuvo_IStream
      0x00,                    // no attributes
      0xFF, 0xFF,              // count in the 32-bit field
      0x40, 0x9C, 0x00, 0x00,  // 40000 rows
      0x07, 0x00, 0x00, 0x00,  // length 7
      0xB8, 0x00, 0x00, 0x00,  // size 184: 256 - 32 - 24 - 16
      0x2A, 0x00, 0x00, 0x00,  // table id 42
      0x01, 0x00, 0x01,        // mask
      0x00,                    // padding
      0x1A,                    // PartKind_Kuvo_OStream
      0x00,                    // no attributes
      0x01, 0x00,              // count 1
      0x00, 0x00, 0x00, 0x00,  // big count 0
      0x05, 0x00, 0x00, 0x00,  // length 5
      0xA0, 0x00, 0x00, 0x00,  // size 160: 184 - 24
      0x2B, 0x00, 0x00, 0x00,  // table id 43
      0x01,                    // mask
      0x00, 0x00, 0x00,        // padding
  };
  // Compares 48 bytes, two headers of 16 with 8 bytes of padded data each. The first part's length
  // stays 7 although it occupies 8.
  EXPECT_EQ(expected, Bytes(p, p + expected.size()));
  KuvoStreamPart stream(segment.getFirstPart());
  int table = 0;
  ASSERT_EQ(PI_OK, stream.getTableId(table));
  EXPECT_EQ(42, table);
  unsigned length = 0;
  ASSERT_NE(nullptr, stream.getMask(length));
  EXPECT_EQ(3u, length);
  // 32767 rows stay in the 16-bit field.
  ASSERT_EQ(PI_OK, segment.addKuvoIStreamPart(1, mask, 0, 32767));
  Part third = segment.GetNextPart(segment.GetNextPart(segment.getFirstPart()));
  EXPECT_EQ(32767, third.getArgumentCount());
  // The high byte of the 16-bit count: 32767 is 0x7FFF, stored as FF 7F at bytes 2 and 3.
  EXPECT_EQ(0x7F, reinterpret_cast<const unsigned char*>(third.GetRawPart())[3]);
}

}  // namespace
}  // namespace Protocol
}  // namespace Communication
