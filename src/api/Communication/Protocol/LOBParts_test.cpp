/*
 * Checks the byte layout of the LOB parts and how they behave at the end of their data. Writer
 * tests start with an empty PartBuffer of a given capacity, add entries through a part laid over
 * it and compare the used bytes with a hand-written array. Reader tests start with a PartBuffer
 * filled from given bytes and an argument count, which lets them state counts and lengths that the
 * bytes do not back up. Numbers are little-endian, so an expected array also fixes the byte order.
 * The part objects keep their own read position, which starts at the first entry and is not moved
 * by adding.
 */
#include "api/Communication/Protocol/LOBParts.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "api/Communication/Protocol/PartTestSupport.hpp"

namespace Communication {
namespace Protocol {
namespace {

using testing::Bytes;
using testing::PartBuffer;

const unsigned char kLocator[8] = {1, 2, 3, 4, 5, 6, 7, 8};

TEST(ReadLOBRequestPart, WritesAndReadsDescriptors) {
  // Room for exactly one 24-byte descriptor, so the second add below must report a full buffer.
  PartBuffer b(24, PartKind_ReadLOBRequest);
  ReadLOBRequestPart part(b.raw());
  ASSERT_EQ(PI_OK, part.addLOBRequest(kLocator, 1000, 4096));
  const Bytes expected = {
      1, 2, 3, 4, 5, 6, 7, 8,                          // locator id
      0xE8, 0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // read offset 1000
      0x00, 0x10, 0x00, 0x00,                          // read length 4096
      0x00, 0x00, 0x00, 0x00,                          // filler
  };
  EXPECT_EQ(expected, b.data());
  EXPECT_EQ(PI_BUFFER_FULL, part.addLOBRequest(kLocator, 0, 1));
  long offset = 0;
  unsigned length = 0;
  ASSERT_EQ(PI_OK, part.getReadOffset(offset));
  ASSERT_EQ(PI_OK, part.getChunkReadLength(length));
  EXPECT_EQ(1000, offset);
  EXPECT_EQ(4096u, length);
  // One descriptor was counted, so index 0 is the last valid one and index 1 is already past the
  // count.
  part.setIndex(1);
  EXPECT_EQ(PI_NO_DATA_FOUND, part.getReadOffset(offset));
}

// Two LOBs: "ab" with last data, then "xyz".
const Bytes kReadReply = {
    1, 2, 3, 4, 5, 6, 7, 8,  // locator id
    0x06,                    // options: DataIncluded | Last_Data
    0x02, 0x00, 0x00, 0x00,  // chunk length 2
    0x00, 0x00, 0x00,        // filler
    'a', 'b',                // chunk
    8, 7, 6, 5, 4, 3, 2, 1,  // locator id
    0x02,                    // options: DataIncluded
    0x03, 0x00, 0x00, 0x00,  // chunk length 3
    0x00, 0x00, 0x00,        // filler
    'x', 'y', 'z',           // chunk
};

// The second LOB is found only through the length of the first: 16 header bytes plus a chunk of 2
// put it at offset 18. The last nextLOB fails because both counted LOBs have been visited.
TEST(ReadLOBReplyPart, WalksTheLOBs) {
  PartBuffer b(PartKind_ReadLOBReply, 2, kReadReply);
  ReadLOBReplyPart part(b.raw());
  unsigned char id[8];
  unsigned char options = 0;
  unsigned length = 0;
  ASSERT_EQ(PI_OK, part.getLocatorID(id));
  EXPECT_EQ(0, std::memcmp(id, kLocator, 8));
  ASSERT_EQ(PI_OK, part.getOptions(options));
  EXPECT_EQ(0x06, options);
  const unsigned char* data = part.GetLOBData(length);
  EXPECT_EQ("ab", std::string(reinterpret_cast<const char*>(data), length));
  ASSERT_EQ(PI_OK, part.nextLOB());
  data = part.GetLOBData(length);
  EXPECT_EQ("xyz", std::string(reinterpret_cast<const char*>(data), length));
  EXPECT_EQ(PI_NO_DATA_FOUND, part.nextLOB());
}

TEST(ReadLOBReplyPart, ChunkLengthsBeyondTheDataAreRefused) {
  struct Case {
    const char* name;
    std::size_t at;
    std::uint8_t value;
    std::int64_t count;
  };
  // Byte 12 is the high byte of the first chunk length, so 0xFF there turns length 2 into
  // 0xFF000002. The entries with SIZE_MAX leave the bytes alone and change only the count.
  const Case cases[] = {
      {"second chunk one byte too long", 34, 0x04, 2},
      {"first chunk 0xFF000002 long", 12, 0xFF, 2},
      {"count 0xFFFFFFFF", SIZE_MAX, 0, 0xFFFFFFFF},
      {"count one too large", SIZE_MAX, 0, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes data = kReadReply;
    if (c.at != SIZE_MAX) data[c.at] = c.value;
    PartBuffer b(PartKind_ReadLOBReply, c.count, data);
    ReadLOBReplyPart part(b.raw());
    int chunks = 0;
    // A new part already stands on the first LOB, so the chunk is read before the first move.
    do {
      unsigned length = 0;
      const unsigned char* chunk = part.GetLOBData(length);
      if (chunk != nullptr) {
        // Building the string reads the whole chunk, so a pointer and length that reach outside
        // the buffer lead to a real access here.
        std::string(reinterpret_cast<const char*>(chunk), length);
        ++chunks;
      }
    } while (part.nextLOB() == PI_OK);
    // An upper bound, since a damaged length may end the walk early; the data holds two LOBs
    // whatever the count claims.
    EXPECT_LE(chunks, 2);
  }
}

TEST(ReadLOBReplyPart, ServerSideDescriptorsAccountTheirChunks) {
  PartBuffer b(64, PartKind_ReadLOBReply);
  ReadLOBReplyPart part(b.raw());
  ASSERT_EQ(PI_OK, part.addLOBDescriptor(kLocator, 0x06, 2));
  // The descriptor has written only the 16-byte header, so the data end is where the chunk
  // belongs. Its 2 bytes are not yet part of the length.
  std::memcpy(part.getWriteData(), "ab", 2);
  const unsigned char second[8] = {8, 7, 6, 5, 4, 3, 2, 1};
  // Accounts "ab" first, which puts this header at offset 18 instead of over the chunk.
  ASSERT_EQ(PI_OK, part.addLOBDescriptor(second, 0x02, 3));
  std::memcpy(part.getWriteData(), "xyz", 3);
  // No further descriptor follows, so close has to account "xyz"; without it the data would end
  // after 34 bytes instead of 37.
  part.close();
  EXPECT_EQ(kReadReply, b.data());
}

TEST(WriteLOBRequestPart, HeaderOf21BytesThenTheChunk) {
  PartBuffer b(32, PartKind_WriteLOBRequest);
  WriteLOBRequestPart part(b.raw());
  ASSERT_EQ(PI_OK, part.addLOB(kLocator, 0x04, -1, "hi", 2));
  const Bytes expected = {
      1, 2, 3, 4, 5, 6, 7, 8,                          // locator id
      0x04,                                            // options: Last_Data
      0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,  // write offset -1 (append)
      0x02, 0x00, 0x00, 0x00,                          // chunk length 2
      'h', 'i',                                        // chunk
  };
  EXPECT_EQ(expected, b.data());
  long offset = 0;
  ASSERT_EQ(PI_OK, part.getWriteOffset(offset));
  EXPECT_EQ(-1, offset);
  EXPECT_NE(nullptr, part.GetLOBDataPointer());
  // The same bytes with a chunk length one too large.
  Bytes cut = expected;
  // Byte 17 is the low byte of the chunk length, after 8 id, 1 option and 8 offset bytes. A chunk
  // of 3 would need 24 bytes where 23 exist.
  cut[17] = 0x03;
  PartBuffer r(PartKind_WriteLOBRequest, 1, cut);
  EXPECT_EQ(nullptr, WriteLOBRequestPart(r.raw()).GetLOBDataPointer());
}

TEST(WriteLOBReplyPart, IdsInOrder) {
  PartBuffer b(16, PartKind_WriteLOBReply);
  WriteLOBReplyPart part(b.raw());
  const unsigned char second[8] = {9, 9, 9, 9, 9, 9, 9, 9};
  ASSERT_EQ(PI_OK, part.addLOBDescriptor(kLocator));
  ASSERT_EQ(PI_OK, part.addLOBDescriptor(second));
  unsigned char id[8];
  ASSERT_EQ(PI_OK, part.getLocatorID(id));
  EXPECT_EQ(1, id[0]);
  ASSERT_EQ(PI_OK, part.nextLOB());
  ASSERT_EQ(PI_OK, part.getLocatorID(id));
  EXPECT_EQ(9, id[0]);
  // The index is now 1, which is count - 1, so there is no further id.
  EXPECT_EQ(PI_NO_DATA_FOUND, part.nextLOB());
}

TEST(FindLOBRequestPart, PatternsUpTo256Bytes) {
  PartBuffer b(600, PartKind_FindLOBRequest);
  FindLOBRequestPart part(b.raw());
  const Bytes pattern(257, 'p');
  // 600 bytes would hold the record, so the refusal comes from the pattern length alone. It must
  // leave the buffer untouched, as the next record is expected at the start.
  EXPECT_EQ(PI_NOT_OK, part.addRequest(kLocator, 0, 257, pattern.data()));
  ASSERT_EQ(PI_OK, part.addRequest(kLocator, 5, 3, pattern.data()));
  Bytes expected = {
      1, 2, 3, 4, 5, 6, 7, 8,                          // locator id
      0x05, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // start offset 5
      0x03, 0x00, 0x00, 0x00,                          // pattern length 3
      'p', 'p', 'p',                                   // pattern
  };
  // 20 header bytes and 3 pattern bytes are followed by 257 zero bytes.
  expected.resize(280, 0x00);  // zero up to the record end
  EXPECT_EQ(expected, b.data());
  unsigned length = 0;
  ASSERT_EQ(PI_OK, part.getPatternLength(length));
  EXPECT_EQ(3u, length);
  // One byte short of a record: a pattern of 1 byte still needs the full 280.
  PartBuffer tight(279, PartKind_FindLOBRequest);
  EXPECT_EQ(PI_BUFFER_FULL, FindLOBRequestPart(tight.raw()).addRequest(kLocator, 0, 1, pattern.data()));
}

TEST(FindLOBReplyPart, Offsets) {
  // 15 bytes under a count of 2, so the count alone would allow a second offset.
  PartBuffer b(PartKind_FindLOBReply, 2, {0x07, 0, 0, 0, 0, 0, 0, 0, 0x09, 0, 0, 0, 0, 0, 0});  // second cut short
  FindLOBReplyPart part(b.raw());
  long offset = 0;
  ASSERT_EQ(PI_OK, part.getOffset(offset));
  EXPECT_EQ(7, offset);
  // The second offset is cut short: the walk ends at the first.
  EXPECT_EQ(PI_NO_DATA_FOUND, part.nextOffset());
  // A count of 0x7FFFFFFF over one offset does not keep the walk going.
  PartBuffer huge(PartKind_FindLOBReply, 0x7FFFFFFF, {0x07, 0, 0, 0, 0, 0, 0, 0});
  FindLOBReplyPart many(huge.raw());
  EXPECT_EQ(PI_NO_DATA_FOUND, many.nextOffset());
}

}  // namespace
}  // namespace Protocol
}  // namespace Communication
