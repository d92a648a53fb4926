/*
 * Tests the error entry layout in both directions and the way a reply segment takes in an error
 * part. One two-entry byte image is the expected output of the writer and the input of the
 * iterator, so both are held to the same layout. Altered copies of it then check where the walk
 * stops.
 */
#include "api/Communication/Protocol/ErrorPart.hpp"

#include <gtest/gtest.h>

#include <string>

#include "api/Communication/Protocol/Packet.hpp"
#include "api/Communication/Protocol/PartTestSupport.hpp"

namespace Communication {
namespace Protocol {
namespace {

using testing::Bytes;
using testing::PartBuffer;

// Two entries: a 5-byte text (entry of 24 bytes) and a 6-byte text (32).
const Bytes kTwoErrors = {
    0xF6, 0xFF, 0xFF, 0xFF,   // error code -10
    0x03, 0x00, 0x00, 0x00,   // position 3
    0x05, 0x00, 0x00, 0x00,   // text length 5
    0x01,                     // ErrorLevel_Error
    'H', 'Y', '0', '0', '0',  // SQLSTATE
    'o', 'o', 'p', 's', '!',  // text
    0x00,                     // padding to 24
    0x39, 0x30, 0x00, 0x00,        // error code 12345
    0x00, 0x00, 0x00, 0x00,        // position 0
    0x06, 0x00, 0x00, 0x00,        // text length 6
    0x00,                          // ErrorLevel_Warning
    '0', '1', '0', '0', '0',       // SQLSTATE
    'w', 'a', 'r', 'n', 'e', 'd',  // text
    0, 0, 0, 0, 0, 0, 0, 0,        // padding to 32
};

// Worked sizes: (5 + 26) / 8 * 8 = 24, while one more text byte makes 32 / 8 * 8 = 32. An empty
// text still takes 24, and the largest length must not wrap.
TEST(ErrorPart, EntrySizes) {
  EXPECT_EQ(24u, ErrorPart::getErrorSize(5));
  EXPECT_EQ(32u, ErrorPart::getErrorSize(6));
  EXPECT_EQ(24u, ErrorPart::getErrorSize(0));
  EXPECT_EQ((0xFFFFFFFFull + 26) / 8 * 8, ErrorPart::getErrorSize(0xFFFFFFFF));
}

TEST(ErrorPart, AddErrorWritesTheEntriesByteForByte) {
  // 56 bytes is exactly 24 + 32, so the two entries fill the part and a third one, even with an
  // empty text, has no room.
  PartBuffer b(56, PartKind_Error);
  ErrorPart part(b.raw());
  ASSERT_EQ(PI_OK, part.addError(-10, 3, 5, ErrorLevel_Error, "HY000", "oops!"));
  ASSERT_EQ(PI_OK, part.addError(12345, 0, 6, ErrorLevel_Warning, "01000", "warned"));
  EXPECT_EQ(kTwoErrors, b.data());
  EXPECT_EQ(2, part.getArgumentCount());
  EXPECT_EQ(PI_BUFFER_FULL, part.addError(1, 0, 0, ErrorLevel_Error, "HY000", ""));
}

TEST(ErrorPart, IteratorReadsTheSameBytes) {
  PartBuffer b(PartKind_Error, 2, kTwoErrors);
  ErrorPart part(b.raw());
  ErrorPart::ConstIterator it = part.begin();
  ASSERT_TRUE(it.isValid());
  EXPECT_EQ(-10, it.getErrorCode());
  EXPECT_EQ(3u, it.getErrorPosition());
  EXPECT_EQ(ErrorLevel_Error, it.getErrorLevel());
  EXPECT_EQ("HY000", std::string(it.getSQLState(), 5));
  EXPECT_EQ("oops!", std::string(it.getErrorText(), it.getErrorTextLength()));
  ++it;
  ASSERT_TRUE(it.isValid());
  EXPECT_EQ(12345, it.getErrorCode());
  EXPECT_EQ(ErrorLevel_Warning, it.getErrorLevel());
  EXPECT_EQ("warned", std::string(it.getErrorText(), it.getErrorTextLength()));
  // Stepping past the last counted entry ends the walk without marking it malformed.
  ++it;
  EXPECT_FALSE(it.isValid());
  EXPECT_FALSE(it.isMalformed());
  EXPECT_TRUE(part.isWellFormed());
}

TEST(ErrorPart, TheLastEntryMayLackItsPadding) {
  // Drops the 8 padding bytes of the second entry. Its header and text end exactly at byte 48: 48
  // - 24 - 18 leaves the 6 bytes the text needs.
  Bytes data(kTwoErrors.begin(), kTwoErrors.end() - 8);
  PartBuffer b(PartKind_Error, 2, data);
  EXPECT_TRUE(ErrorPart(b.raw()).isWellFormed());
}

// Each case changes one field of the valid two-entry part.
TEST(ErrorPart, MalformedEntriesStopTheWalk) {
  struct Case {
    const char* name;
    std::size_t at;  // byte to overwrite (SIZE_MAX: none)
    std::uint8_t value;
    // Wide enough to hold 0xFFFFFFFF as a positive number, so the comparisons with it below do not
    // turn into -1.
    std::int64_t count;
    std::size_t keep;  // bytes kept of the data
    // Entries the walk should visit before it stops.
    int wellFormedEntries;
  };
  const std::size_t all = kTwoErrors.size();
  // Offsets 8 and 32 are the low bytes of the two text lengths, as the second entry starts at 24.
  // With a count of 3 the third entry would start at 56, where no bytes are left. Cutting to 44
  // bytes leaves 2 for a 6-byte text, and cutting to 34 leaves 10 for an 18-byte header.
  const Case cases[] = {
      {"first text length one too large for the part", 8, 0x39, 2, all, 0},
      {"second text length one too large", 32, 0x0F, 2, all, 1},
      {"first text length 0xFFFFFFFF", 11, 0xFF, 2, all, 0},
      {"count 0xFFFFFFFF", SIZE_MAX, 0, 0xFFFFFFFF, all, 0},
      {"count one too large", SIZE_MAX, 0, 3, all, 2},
      {"second entry's text cut off", SIZE_MAX, 0, 2, 24 + 20, 1},
      {"second header cut off", SIZE_MAX, 0, 2, 24 + 10, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes data(kTwoErrors.begin(), kTwoErrors.begin() + c.keep);
    if (c.at != SIZE_MAX) {
      data[c.at] = c.value;
      // Offset 11 is the high byte of the first text length; filling the other three makes the
      // whole field 0xFFFFFFFF.
      if (c.at == 11) data[8] = data[9] = data[10] = 0xFF;
    }
    PartBuffer b(PartKind_Error, c.count, data);
    ErrorPart part(b.raw());
    int entries = 0;
    ErrorPart::ConstIterator it = part.begin();
    for (; it.isValid(); ++it) {
      std::string(it.getErrorText(), it.getErrorTextLength());  // touches every text byte
      ++entries;
    }
    EXPECT_EQ(c.wellFormedEntries, entries);
    // A count of -1 in the 32-bit field reads as no entries at all.
    EXPECT_EQ(c.count != 0xFFFFFFFF, it.isMalformed());
    // Only the count of -1 passes, because it claims no entries that could fail to fit.
    EXPECT_EQ(c.count == 0xFFFFFFFF, part.isWellFormed());
  }
}

TEST(ReplySegment, AddErrorPartMarksTheSegmentAndClosesOneEntry) {
  // Packet header, segment header, part header and one 24-byte entry, with nothing to spare. The
  // 0xEE fill shows up in the comparison below if a padding byte is left unwritten.
  Bytes bytes(32 + 24 + 16 + 24, 0xEE);
  ReplyPacket packet(reinterpret_cast<RawPacket*>(bytes.data()), static_cast<unsigned>(bytes.size()));
  packet.Init(1, 1);
  ReplySegment segment = packet.AddSegment(false);
  ASSERT_EQ(PI_OK, segment.addErrorPart(-10, 3, 5, ErrorLevel_Error, "HY000",
                                        reinterpret_cast<const unsigned char*>("oops!")));
  EXPECT_EQ(SegmentKind_Error, segment.getSegmentKind());
  // 24 for the segment header, 16 for the part header and 24 for the entry.
  EXPECT_EQ(64u, segment.getLength());
  ErrorPart part(segment.getFirstPart());
  EXPECT_EQ(PartKind_Error, part.getPartKind());
  EXPECT_EQ(Bytes(kTwoErrors.begin(), kTwoErrors.begin() + 24),
            Bytes(part.getReadData(), part.getReadData() + part.getLength()));
}

TEST(ReplySegment, AddErrorPartWithoutRoomChangesNothing) {
  // Room for the part header and 23 bytes: a 6-byte text needs 32.
  Bytes bytes(32 + 24 + 16 + 23, 0xEE);
  ReplyPacket packet(reinterpret_cast<RawPacket*>(bytes.data()), static_cast<unsigned>(bytes.size()));
  packet.Init(1, 1);
  ReplySegment segment = packet.AddSegment(false);
  EXPECT_EQ(PI_BUFFER_FULL, segment.addErrorPart(1, 0, 6, ErrorLevel_Error, "HY000",
                                                 reinterpret_cast<const unsigned char*>("abcdef")));
  // The failed call must leave the segment as it was: still a return segment, with no parts
  // counted and only its own 24-byte header in the length, so no empty error part stays behind.
  EXPECT_EQ(sp1sk_return, segment.getSegmentKind());
  EXPECT_EQ(0, segment.getNumberOfParts());
  EXPECT_EQ(24u, segment.getLength());
}

}  // namespace
}  // namespace Protocol
}  // namespace Communication
