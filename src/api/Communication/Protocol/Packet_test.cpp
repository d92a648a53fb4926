/*
 * Checks how requests and replies are laid out in a raw buffer, by building them through the
 * packet classes and comparing with bytes written by hand, and by parsing such bytes back. Packet,
 * segment and part objects are views into one byte vector, so a write through one is seen through
 * the others. A build has a fixed order: reset the packet, add a segment, add a part, fill it, and
 * close it before the next. The sums used throughout are 32 bytes of packet header, 24 per segment
 * header, 16 per part header, and data padded to 8.
 */
#include "api/Communication/Protocol/Packet.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace Communication {
namespace Protocol {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The packet will point into b, so b must not be resized or freed while the packet is in use.
RawPacket* raw(Bytes& b) { return reinterpret_cast<RawPacket*>(b.data()); }

// Cuts the buffer to the bytes that would be sent: getLength covers the packet header and the
// var-part in use, 32 + 24 = 56 for the empty request, and leaves out the free room behind it.
Bytes used(const Bytes& buffer, const Packet& packet) {
  return Bytes(buffer.begin(), buffer.begin() + packet.getLength());
}

// An empty ExecuteDirect request in a 64-byte buffer.
const Bytes kEmptyRequest = {
    0, 0, 0, 0, 0, 0, 0, 0,  // session id 0
    0, 0, 0, 0,              // packet count 0
    24, 0, 0, 0,             // var-part length: one bare segment header
    32, 0, 0, 0,             // var-part size: 64 - 32
    1, 0,                    // one segment
    0,                       // packet options
    0,                       // filler
    0, 0, 0, 0, 0, 0, 0, 0,  // filler
    24, 0, 0, 0,             // segment length
    0, 0, 0, 0,              // segment offset
    0, 0,                    // no parts
    1, 0,                    // segment number 1
    1,                       // kind sp1sk_cmd
    2,                       // MessageType_ExecuteDirect
    0,                       // no auto-commit
    0,                       // no command options
    0, 0, 0, 0, 0, 0, 0, 0,  // filler
};

TEST(RequestPacket, EmptyRequestWithOneSegmentMatchesHandWrittenBytes) {
  Bytes buffer(64, 0);
  RequestPacket packet(raw(buffer));
  packet.reset(64);
  RequestSegment segment = packet.addSegment(MessageType_ExecuteDirect);
  ASSERT_TRUE(segment.isValid());
  EXPECT_EQ(kEmptyRequest, used(buffer, packet));
}

// The first segment's message type and commit flag as the round trip reads
// them before a send, on hand-made headers: agreeing with the segment view,
// and Nil/false wherever no first segment lies within the var-part.
TEST(RequestPacket, FirstRequestReadsTypeAndCommitFlagOfTheFirstSegmentOnly) {
  struct Case {
    const char* name;
    std::size_t at;  // byte changed in kEmptyRequest
    std::uint8_t value;
    MessageTypeEnum type;
    bool autoCommit;
  };
  // Offset 46 is the commit flag and 45 the message type, bytes 14 and 13 of the segment header
  // behind the 32-byte packet header. 20 is the segment count and 12 the var-part length; 23 is
  // one byte less than a segment header, so the segment is announced but may not be read.
  const Case cases[] = {
      {"as built", 0, 0, MessageType_ExecuteDirect, false},
      {"auto-commit", 46, 1, MessageType_ExecuteDirect, true},
      {"any non-zero commit byte", 46, 0x80, MessageType_ExecuteDirect, true},
      {"another type", 45, 13, MessageType_Execute, false},
      {"no segment", 20, 0, MessageType_Nil, false},
      {"var-part shorter than a segment header", 12, 23, MessageType_Nil, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes bytes = kEmptyRequest;
    // Offset 0 stands for the row that changes nothing.
    bytes[c.at] = c.at == 0 ? bytes[0] : c.value;
    const RequestPacket packet(raw(bytes));
    const RequestPacket::FirstRequest first = packet.firstRequest();
    EXPECT_EQ(c.type, first.messageType);
    EXPECT_EQ(c.autoCommit, first.autoCommit);
    // Both ways of reading must agree, also where getFirstSegment gives an invalid segment: that
    // is taken as Nil and false here.
    const RequestSegment segment = packet.getFirstSegment();
    EXPECT_EQ(c.type, segment.isValid() ? segment.getMessageType() : MessageType_Nil);
    EXPECT_EQ(c.autoCommit, segment.isValid() && segment.isAutoCommit());
  }
  EXPECT_EQ(MessageType_Nil, RequestPacket().firstRequest().messageType);
  EXPECT_FALSE(RequestPacket().firstRequest().autoCommit);
}

// A reused buffer: nothing it held before goes out in the header.
TEST(RequestPacket, ResetClearsTheWholeHeaderOfAReusedBuffer) {
  // The expected request is the one built over zeros above, so a byte still 0xAB would show that
  // part of a header was left unwritten.
  Bytes buffer(64, 0xAB);
  RequestPacket packet(raw(buffer));
  packet.reset(64);
  packet.addSegment(MessageType_ExecuteDirect);
  EXPECT_EQ(kEmptyRequest, used(buffer, packet));
}

TEST(RequestPacket, EmptyRequestBytesParseBack) {
  Bytes bytes = kEmptyRequest;
  RequestPacket packet(raw(bytes));
  // The vector holds just the 56 bytes in use, while the var-part size in the header still speaks
  // of a 64-byte buffer. validate accepts that difference.
  ASSERT_TRUE(packet.validate(static_cast<unsigned>(bytes.size()), false));
  EXPECT_EQ(0u, packet.getSessionID());
  EXPECT_EQ(24u, packet.getVarPartLength());
  EXPECT_EQ(32u, packet.getVarPartSize());
  EXPECT_EQ(1u, packet.getNumberOfSegments());
  RequestSegment segment = packet.getFirstSegment();
  ASSERT_TRUE(segment.isValid());
  EXPECT_EQ(24u, segment.getLength());
  EXPECT_EQ(0u, segment.getOffset());
  EXPECT_EQ(1, segment.getSegmentNumber());
  EXPECT_EQ(sp1sk_cmd, segment.getSegmentKind());
  EXPECT_EQ(MessageType_ExecuteDirect, segment.getMessageType());
  EXPECT_EQ(0, segment.getNumberOfParts());
  // With no parts there is nothing behind the segment header to point at, so the first part is
  // invalid and a range loop runs zero times.
  EXPECT_FALSE(segment.getFirstPart().isValid());
  EXPECT_TRUE(segment.begin() == segment.end());
  EXPECT_FALSE(packet.GetNextSegment(segment).isValid());
}

// An Execute request in a 128-byte buffer first filled with 0xEE: a command
// part of 13 bytes, then a parameters part of 5 bytes. Reset clears packet
// bytes 22-31, so none of the fill goes out.
const Bytes kTwoPartRequest = {
    // packet header
    0, 0, 0, 0, 0, 0, 0, 0,  // session id 0
    0, 0, 0, 0,              // packet count 0
    80, 0, 0, 0,             // var-part length = segment length
    96, 0, 0, 0,             // var-part size: 128 - 32
    1, 0,                    // one segment
    0,                       // packet options
    0,                       // filler
    0, 0, 0, 0, 0, 0, 0, 0,  // filler
    // segment header
    80, 0, 0, 0,             // 24 + (16 + 16) + (16 + 8)
    0, 0, 0, 0,              // offset 0
    2, 0,                    // two parts
    1, 0,                    // segment number 1
    1,                       // sp1sk_cmd
    13,                      // MessageType_Execute
    1,                       // auto-commit
    0x08,                    // CommandOption_HOLD_CURSORS_OVER_COMMIT (bit 3)
    0, 0, 0, 0, 0, 0, 0, 0,  // filler
    // part 1 header, segment offset 24
    3,                       // PartKind_Command
    0,                       // no attributes
    1, 0,                    // one argument
    0, 0, 0, 0,              // big argument count
    13, 0, 0, 0,             // buffer length
    56, 0, 0, 0,             // buffer size: 96 - 24 - 16
    // part 1 data, 13 bytes and 3 bytes of padding
    'S', 'E', 'L', 'E', 'C', 'T', ' ', '1', ' ', 'F', 'R', 'O', 'M',
    0, 0, 0,
    // part 2 header, segment offset 56 = 24 + 32
    32,                      // PartKind_Parameters
    0x04,                    // PartAttr_FirstPacket
    1, 0,                    // one argument
    0, 0, 0, 0,              // big argument count
    5, 0, 0, 0,              // buffer length
    24, 0, 0, 0,             // buffer size: 96 - 56 - 16
    // part 2 data, 5 bytes and 3 bytes of padding
    0x01, 0x02, 0x03, 0x04, 0x05,
    0, 0, 0,
};

// Thirteen characters and a terminating NUL; the tests pass 13, so the NUL does not become part of
// the statement.
const char kCommand[] = "SELECT 1 FROM";
const std::uint8_t kParameters[] = {1, 2, 3, 4, 5};

TEST(RequestPacket, TwoOddPartsMatchHandWrittenBytes) {
  // The 0xEE fill would show up in the comparison wherever a byte is not written, so the test also
  // covers the three padding bytes behind the data of each part, which must be zero.
  Bytes buffer(128, 0xEE);
  RequestPacket packet(raw(buffer));
  packet.reset(128);
  RequestSegment segment = packet.addSegment(MessageType_Execute);
  segment.setAutoCommit(true);
  segment.setCursorHoldOverCommit(true);

  Part command = segment.AddPart(PartKind_Command);
  ASSERT_TRUE(command.isValid());
  ASSERT_EQ(PI_OK, command.AddArgument(kCommand, 13));
  // A part has to be closed before the next is added: closing rounds the segment length up, and
  // the next part starts at that end.
  ASSERT_EQ(PI_OK, segment.ClosePart(command));
  EXPECT_EQ(24u + 16 + 16, segment.getLength());  // 13 bytes close as 16

  Part parameters = segment.AddPart(PartKind_Parameters);
  ASSERT_TRUE(parameters.isValid());
  // 16 bytes of header and 16 of padded data lie between the two parts.
  EXPECT_EQ(32, reinterpret_cast<std::uint8_t*>(parameters.GetRawPart()) -
                    reinterpret_cast<std::uint8_t*>(command.GetRawPart()));
  parameters.setFirstPart();
  ASSERT_EQ(PI_OK, parameters.AddArgument(kParameters, 5));
  ASSERT_EQ(PI_OK, segment.ClosePart(parameters));

  EXPECT_EQ(kTwoPartRequest, used(buffer, packet));
}

TEST(RequestPacket, TwoOddPartsParseBack) {
  Bytes bytes = kTwoPartRequest;
  RequestPacket packet(raw(bytes));
  ASSERT_TRUE(packet.validate(static_cast<unsigned>(bytes.size()), false));
  RequestSegment segment = packet.getFirstSegment();
  EXPECT_EQ(MessageType_Execute, segment.getMessageType());
  EXPECT_TRUE(segment.isAutoCommit());
  EXPECT_TRUE(segment.isCursorHoldOverCommit());
  EXPECT_FALSE(segment.isExecuteLocally());
  EXPECT_FALSE(segment.isScrollInsensitive());
  EXPECT_EQ(2, segment.getNumberOfParts());

  Part first = segment.getFirstPart();
  ASSERT_TRUE(first.isValid());
  EXPECT_EQ(PartKind_Command, first.getPartKind());
  EXPECT_EQ(1, first.getArgumentCount());
  ASSERT_EQ(13u, first.getLength());
  EXPECT_EQ(0, std::memcmp(kCommand, first.getReadData(), 13));

  // The step from one part to the next uses the padded length: 24 + 16 + 16 = 56, although the
  // header says 13.
  Part second = segment.GetNextPart(first);
  ASSERT_TRUE(second.isValid());
  EXPECT_EQ(PartKind_Parameters, second.getPartKind());
  EXPECT_TRUE(second.isFirstPart());
  EXPECT_FALSE(second.isLastPart());
  ASSERT_EQ(5u, second.getLength());
  EXPECT_EQ(24u, second.getBufferSize());
  EXPECT_EQ(0, std::memcmp(kParameters, second.getReadData(), 5));
  // Two parts are announced, so the step past the second ends the walk with an invalid part.
  EXPECT_FALSE(segment.GetNextPart(second).isValid());

  EXPECT_EQ(second.GetRawPart(), segment.FindPart(PartKind_Parameters).GetRawPart());
  EXPECT_FALSE(segment.FindPart(PartKind_Error).isValid());

  int n = 0;
  for (const Part& part : segment) {
    EXPECT_EQ(n == 0 ? PartKind_Command : PartKind_Parameters, part.getPartKind());
    ++n;
  }
  EXPECT_EQ(2, n);
}

TEST(RequestPacket, AddSegmentFollowsThePreviousOne) {
  Bytes buffer(256, 0);
  RequestPacket packet(raw(buffer));
  packet.reset(256);
  RequestSegment first = packet.addSegment(MessageType_Prepare);
  Part part = first.AddPart(PartKind_Command);
  part.AddData("abc", 3);
  first.ClosePart(part);
  // 24 + 16 + 8 = 48, with the 3 bytes of data padded to 8. This becomes the offset of the second
  // segment.
  const unsigned before = packet.getVarPartLength();
  RequestSegment second = packet.addSegment(MessageType_Execute);
  ASSERT_TRUE(second.isValid());
  EXPECT_EQ(24u, second.getLength());
  EXPECT_EQ(before, second.getOffset());
  EXPECT_EQ(2, second.getSegmentNumber());
  EXPECT_EQ(before + 24, packet.getVarPartLength());
  // A segment that is not the first must still find the start of its packet, which its offset
  // makes possible.
  EXPECT_EQ(reinterpret_cast<std::uint8_t*>(packet.GetRawPacket()),
            reinterpret_cast<std::uint8_t*>(second.GetRawPacket()));

  RequestSegment walked = packet.GetNextSegment(packet.getFirstSegment());
  EXPECT_EQ(second.GetRawSegment(), walked.GetRawSegment());
  EXPECT_FALSE(packet.GetNextSegment(walked).isValid());

  RequestSegment found;
  // Segments are numbered from 1. A number past the last one replaces the earlier result with an
  // invalid segment.
  packet.UpdateSegmentPointer(found, 2);
  EXPECT_EQ(second.GetRawSegment(), found.GetRawSegment());
  packet.UpdateSegmentPointer(found, 3);
  EXPECT_FALSE(found.isValid());
}

TEST(RequestPacket, AddSegmentWithoutRoomIsInvalid) {
  // One byte less than a packet header and a segment header need. The refused segment must not be
  // counted.
  Bytes buffer(32 + 23, 0);
  RequestPacket packet(raw(buffer));
  packet.reset(32 + 23);
  EXPECT_FALSE(packet.addSegment(MessageType_Ping).isValid());
  EXPECT_EQ(0u, packet.getNumberOfSegments());
  EXPECT_EQ(0u, packet.getVarPartLength());
}

TEST(Segment, AddPartNeedsSixteenFreeBytes) {
  {
    // 15 free bytes cannot take a part header, and the refusal leaves the lengths and the part
    // count as they were.
    Bytes buffer(32 + 24 + 15, 0);
    RequestPacket packet(raw(buffer));
    packet.reset(static_cast<unsigned>(buffer.size()));
    RequestSegment segment = packet.addSegment(MessageType_Execute);
    Part part = segment.AddPart(PartKind_Command);
    EXPECT_FALSE(part.isValid());
    EXPECT_EQ(24u, segment.getLength());
    EXPECT_EQ(0, segment.getNumberOfParts());
    EXPECT_EQ(24u, packet.getVarPartLength());
  }
  {
    // 16 free bytes take the header and leave no room for data, so the part is valid but the first
    // byte added is refused. The header counts in the segment length, 24 + 16 = 40, before the
    // part is closed.
    Bytes buffer(32 + 24 + 16, 0);
    RequestPacket packet(raw(buffer));
    packet.reset(static_cast<unsigned>(buffer.size()));
    RequestSegment segment = packet.addSegment(MessageType_Execute);
    Part part = segment.AddPart(PartKind_Command);
    ASSERT_TRUE(part.isValid());
    EXPECT_EQ(0u, part.getBufferSize());
    EXPECT_EQ(PI_BUFFER_FULL, part.AddInt1(1));
    EXPECT_EQ(40u, segment.getLength());
    EXPECT_EQ(1, segment.getNumberOfParts());
    EXPECT_EQ(PI_OK, segment.ClosePart(part));
  }
}

TEST(Segment, InvalidSegmentRefusesEverything) {
  // Neither object has a buffer, so the calls have to notice that before they touch a header: the
  // ones with a return code give PI_NOT_OK and the others give 0 or an invalid part.
  Segment segment;
  Part part;
  EXPECT_EQ(PI_NOT_OK, segment.AddPart(PartKind_Command, part));
  EXPECT_FALSE(part.isValid());
  EXPECT_EQ(PI_NOT_OK, segment.ExtendLength(8));
  EXPECT_EQ(PI_NOT_OK, segment.addFetchSize(10));
  EXPECT_EQ(PI_NOT_OK, segment.addFetchOffset(10));
  const unsigned char id[8] = {};
  EXPECT_EQ(PI_NOT_OK, segment.AddStatementIDPart(id));
  EXPECT_EQ(0u, segment.getSize());
  EXPECT_EQ(0u, segment.getRemainingBytes());
  EXPECT_FALSE(segment.getFirstPart().isValid());
}

TEST(Segment, FixedSizePartsAreWrittenAndClosed) {
  Bytes buffer(256, 0xEE);
  RequestPacket packet(raw(buffer));
  packet.reset(256);
  RequestSegment segment = packet.addSegment(MessageType_FetchNext);
  const unsigned char id[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  // These calls also close the part they add, so the next one follows without a ClosePart in
  // between.
  ASSERT_EQ(PI_OK, segment.AddResultSetIDPart(id));
  ASSERT_EQ(PI_OK, segment.addFetchSize(0x01020304));
  ASSERT_EQ(PI_OK, segment.addFetchOffset(-2));

  // The room in each header is what is left of the 224-byte var-part: 224 - 24 - 16 = 184 for the
  // first, then 24 less for each 24-byte part before it. The 10 bytes of the last part are the
  // option, its type and eight bytes of value, padded to 16.
  const Bytes expected = {
      // result-set id part
      13, 0, 1, 0, 0, 0, 0, 0, 8, 0, 0, 0, 184, 0, 0, 0,  // kind, attrs, 1 arg, length 8, size 224-24-16
      1, 2, 3, 4, 5, 6, 7, 8,                              // the id
      // fetch size part
      45, 0, 1, 0, 0, 0, 0, 0, 4, 0, 0, 0, 160, 0, 0, 0,  // PartKind_FetchSize, 1 arg, length 4, size 184-24
      4, 3, 2, 1, 0, 0, 0, 0,                              // 0x01020304 and padding
      // fetch options part
      44, 0, 1, 0, 0, 0, 0, 0, 10, 0, 0, 0, 136, 0, 0, 0,  // PartKind_FetchOptions, 1 arg, length 10, size 160-24
      1,                                                    // FetchOption_ResultSetPosition
      4,                                                    // TypeCode_BIGINT
      0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,       // -2
      0, 0, 0, 0, 0, 0,                                     // padding
  };
  const std::uint8_t* parts = buffer.data() + 32 + 24;
  EXPECT_EQ(expected, Bytes(parts, parts + expected.size()));
  EXPECT_EQ(24u + expected.size(), segment.getLength());
  EXPECT_EQ(3, segment.getNumberOfParts());
}

TEST(Segment, IdPartWithoutRoomIsBufferFull) {
  // 8 bytes are free, less than a part header. The id part reports a full buffer and the fetch
  // size reports PI_NOT_OK for the same cause, so a caller cannot rely on one code for both.
  Bytes buffer(32 + 24 + 8, 0);
  RequestPacket packet(raw(buffer));
  packet.reset(static_cast<unsigned>(buffer.size()));
  RequestSegment segment = packet.addSegment(MessageType_Execute);
  const unsigned char id[8] = {};
  EXPECT_EQ(PI_BUFFER_FULL, segment.AddStatementIDPart(id));
  EXPECT_EQ(PI_NOT_OK, segment.addFetchSize(1));
}

TEST(Segment, SetLengthRoundsUpAndMovesTheVarPartLength) {
  Bytes buffer(128, 0);
  RequestPacket packet(raw(buffer));
  packet.reset(128);
  RequestSegment segment = packet.addSegment(MessageType_Execute);
  // Lengths are kept at multiples of 8, so 41 becomes 48, and the var-part length follows the
  // segment length up and down.
  segment.SetLength(41);
  EXPECT_EQ(48u, segment.getLength());
  EXPECT_EQ(48u, packet.getVarPartLength());
  segment.SetLength(24);
  EXPECT_EQ(24u, packet.getVarPartLength());
  // 73 bytes are one more than the 72 free ones. The refused call changes nothing, since the next
  // one can still add all 72 and end at 96.
  EXPECT_EQ(PI_BUFFER_FULL, segment.ExtendLength(96 - 24 + 1));
  EXPECT_EQ(PI_OK, segment.ExtendLength(96 - 24));
  EXPECT_EQ(96u, packet.getVarPartLength());
}

TEST(RequestPacket, SetStatementIDOverwritesTheIdPart) {
  Bytes buffer(128, 0);
  RequestPacket packet(raw(buffer));
  packet.reset(128);
  const unsigned char none[8] = {};
  // A return of 1 means that there was no id part to overwrite, here for want of a segment and
  // below for want of the part. 0 means that the id was stored.
  EXPECT_EQ(1, packet.setStatementID(none));  // no segment
  RequestSegment segment = packet.addSegment(MessageType_Execute);
  EXPECT_EQ(1, packet.setStatementID(none));  // no id part
  segment.AddStatementIDPart(none);
  const unsigned char id[8] = {9, 8, 7, 6, 5, 4, 3, 2};
  EXPECT_EQ(0, packet.setStatementID(id));
  const Part part = segment.FindPart(PartKind_StatementID);
  EXPECT_EQ(0, std::memcmp(id, part.getReadData(), 8));
}

// Builds a request whose first segment carries a profile part with the
// given option bytes.
struct ProfileRequest {
  explicit ProfileRequest(const Bytes& options) : buffer(256, 0), packet(raw(buffer)) {
    packet.reset(256);
    RequestSegment segment = packet.addSegment(MessageType_Execute);
    Part part = segment.AddPart(PartKind_Profile);
    part.AddData(options.data(), static_cast<unsigned>(options.size()));
    // This is a view of the same bytes, so after storeProfile the test can read the stored values
    // through it.
    profile = part;
    segment.ClosePart(part);
  }
  Bytes buffer;
  RequestPacket packet;
  Part profile;
};

TEST(RequestPacket, StoreProfileTable) {
  const Bytes bigint0 = {0, 4, 0, 0, 0, 0, 0, 0, 0, 0};
  const Bytes bigint1 = {1, 4, 0, 0, 0, 0, 0, 0, 0, 0};
  struct Case {
    const char* name;
    Bytes options;
    int rc;
  };
  // An option is a key byte, a type byte and a value: 8 bytes for type 4, 4 for type 3, and for
  // type 29 a two-byte length and the characters. Key 0 is the send time and key 1 the receive
  // time. A result of 0 needs both as BIGINT and options that can be walked to the end, so a lone
  // key after two good times still gives 100. 0xFF 0xFF is -1 as a signed length and must not move
  // the walk backwards.
  const Case cases[] = {
      {"both options", {0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 1, 4, 0, 0, 0, 0, 0, 0, 0, 0}, 0},
      {"after a string option", {9, 29, 2, 0, 'a', 'b', 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 1, 4, 0, 0, 0, 0, 0, 0, 0, 0}, 0},
      {"receive time missing", bigint0, 100},
      {"send time missing", bigint1, 100},
      {"send time as INT", {0, 3, 0, 0, 0, 0, 1, 4, 0, 0, 0, 0, 0, 0, 0, 0}, 1},
      {"value cut short", {0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 1, 4, 0, 0, 0}, 100},
      {"unknown type code", {5, 99, 0, 0}, 100},
      {"string longer than the part", {9, 29, 100, 0, 'a'}, 100},
      {"string length negative", {9, 29, 0xFF, 0xFF, 'a', 'b'}, 100},
      {"string length cut short", {9, 29, 2}, 100},
      {"key without its type", {0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 1, 4, 0, 0, 0, 0, 0, 0, 0, 0, 7}, 100},
      {"empty part", {}, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProfileRequest request(c.options);
    EXPECT_EQ(c.rc, request.packet.storeProfile(0x1122334455667788, -1));
    if (c.rc == 0) {
      const unsigned length = request.profile.getLength();
      // In the rows that succeed the two times come last, 20 bytes made of 2 + 8 + 2 + 8, so their
      // values start 18 and 8 bytes before the end. In the 26-byte row with the string option, the
      // first value is at byte 8.
      EXPECT_EQ(0x1122334455667788, request.profile.getInt8(static_cast<int>(length) - 18));
      EXPECT_EQ(-1, request.profile.getInt8(static_cast<int>(length) - 8));
    }
  }
  Bytes buffer(128, 0);
  RequestPacket noProfile(raw(buffer));
  noProfile.reset(128);
  // Without a profile part the answer is 1, the same as for a send time of the wrong type.
  noProfile.addSegment(MessageType_Execute);
  EXPECT_EQ(1, noProfile.storeProfile(1, 2));
}

TEST(Packet, ReplaceRawPacketPointerGrowsEveryPartsBufferSize) {
  Bytes small(128, 0);
  RequestPacket packet(raw(small));
  packet.reset(128);
  RequestSegment first = packet.addSegment(MessageType_Execute);
  Part a = first.AddPart(PartKind_Command);
  a.AddData("12345", 5);
  first.ClosePart(a);
  RequestSegment second = packet.addSegment(MessageType_Execute);
  // b is not closed here: it is filled further after the move. Its room in the old buffer is 96 -
  // 72 - 16 = 8 bytes, since its header starts at 48 + 24 = 72.
  Part b = second.AddPart(PartKind_Parameters);
  const unsigned sizeA = a.getBufferSize();
  const unsigned sizeB = b.getBufferSize();

  Bytes large(512, 0);
  // The old bytes are copied before the pointer is replaced. The call then sets the size from the
  // new buffer, 512 - 32 = 480, and adds the difference 512 - 128 = 384 to the room of the parts
  // in both segments.
  std::memcpy(large.data(), small.data(), small.size());
  packet.ReplaceRawPacketPointer(raw(large), 512);
  EXPECT_EQ(480u, packet.getVarPartSize());
  // first, a, second and b still point into small, so the views are fetched again from the packet.
  RequestSegment s1 = packet.getFirstSegment();
  RequestSegment s2 = packet.GetNextSegment(s1);
  EXPECT_EQ(sizeA + 384, s1.getFirstPart().getBufferSize());
  EXPECT_EQ(sizeB + 384, s2.getFirstPart().getBufferSize());
  // The open part can now be filled past the old end.
  RequestSegment current;
  packet.UpdateSegmentPointer(current, 2);
  Part open = current.getFirstPart();
  const Bytes big(300, 7);
  EXPECT_EQ(PI_OK, open.AddData(big.data(), 300));
  EXPECT_EQ(PI_OK, current.ClosePart(open));
}

// An ExecuteDirect segment with a command part A of 9 bytes and a
// parameters part B of 1 byte, in a var part of 88 bytes: 8 are free.
const Bytes kOneSegment = {
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 80, 0, 0, 0,  // session id, packet count, var-part length
    88, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // var-part size, one segment
    80, 0, 0, 0, 0, 0, 0, 0, 2, 0, 1, 0, 1, 2, 0, 0,  // length, offset, two parts, number 1
    0, 0, 0, 0, 0, 0, 0, 0,                           //
    3, 0, 1, 0, 0, 0, 0, 0, 9, 0, 0, 0, 48, 0, 0, 0,  // A at segment byte 24: 88 - 24 - 16 of room
    'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 0, 0, 0, 0, 0, 0, 0,
    32, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 16, 0, 0, 0,  // B at segment byte 56: 88 - 56 - 16
    0x55, 0, 0, 0, 0, 0, 0, 0,
};

// The same segment followed by an Execute segment with a command part C of
// 2 bytes, in a var part of 136 bytes: 8 are free.
const Bytes kTwoSegments = {
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 128, 0, 0, 0,  //
    136, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // two segments
    80, 0, 0, 0, 0, 0, 0, 0, 2, 0, 1, 0, 1, 2, 0, 0,   //
    0, 0, 0, 0, 0, 0, 0, 0,                            //
    3, 0, 1, 0, 0, 0, 0, 0, 9, 0, 0, 0, 96, 0, 0, 0,   // A: 136 - 24 - 16
    'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 0, 0, 0, 0, 0, 0, 0,
    32, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 64, 0, 0, 0,  // B: 136 - 56 - 16
    0x55, 0, 0, 0, 0, 0, 0, 0,                         //
    48, 0, 0, 0, 80, 0, 0, 0, 1, 0, 2, 0, 1, 13, 0, 0,  // length 48, offset 80, one part, number 2
    0, 0, 0, 0, 0, 0, 0, 0,                             //
    3, 0, 1, 0, 0, 0, 0, 0, 2, 0, 0, 0, 16, 0, 0, 0,    // C: 136 - 104 - 16
    'x', 'y', 0, 0, 0, 0, 0, 0,
};

// The table below starts from these bytes, so they are first compared with what the packet classes
// write for the same content.
TEST(RequestPacket, ReplacePartFixturesAreWhatABuildWrites) {
  for (const bool two : {false, true}) {
    SCOPED_TRACE(two ? "two segments" : "one segment");
    const Bytes& expected = two ? kTwoSegments : kOneSegment;
    // The 8 bytes more are the free room the fixtures tell of: 112 + 8 = 32 + 88 for one segment
    // and 160 + 8 = 32 + 136 for two.
    Bytes buffer(expected.size() + 8, 0xEE);
    RequestPacket packet(raw(buffer));
    packet.reset(static_cast<unsigned>(buffer.size()));
    RequestSegment first = packet.addSegment(MessageType_ExecuteDirect);
    Part a = first.AddPart(PartKind_Command);
    ASSERT_EQ(PI_OK, a.AddArgument("abcdefghi", 9));
    ASSERT_EQ(PI_OK, first.ClosePart(a));
    Part b = first.AddPart(PartKind_Parameters);
    const std::uint8_t value = 0x55;
    ASSERT_EQ(PI_OK, b.AddArgument(&value, 1));
    ASSERT_EQ(PI_OK, first.ClosePart(b));
    if (two) {
      RequestSegment second = packet.addSegment(MessageType_Execute);
      Part c = second.AddPart(PartKind_Command);
      ASSERT_EQ(PI_OK, c.AddArgument("xy", 2));
      ASSERT_EQ(PI_OK, second.ClosePart(c));
    }
    EXPECT_EQ(expected, used(buffer, packet));
  }
}

// A part replaced, or taken out, in the fixtures above: what follows moves,
// the parts behind have that much less room, the replaced part keeps its
// own. A refusal leaves every byte as it was.
TEST(RequestPacket, ReplacePartTable) {
  // Replacements: a header (with a room that must not be taken), then data.
  const Bytes grow = {39, 0, 2, 0, 0, 0, 0, 0, 17, 0, 0, 0, 0xEE, 0xEE, 0xEE, 0xEE,  // 17 bytes, two arguments
                      'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J', 'K', 'L', 'M', 'N', 'O', 'P', 'Q'};
  const Bytes shrink = {39, 0, 1, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0xEE, 0xEE, 0xEE, 0xEE, 'S', 'T'};
  // 12 bytes pad to 16 just as A's 9 do: the header and the data change and nothing moves.
  const Bytes same = {39, 0, 1, 0, 0, 0, 0, 0, 12, 0, 0, 0, 0xEE, 0xEE, 0xEE, 0xEE,
                      'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J', 'K', 'L'};
  // 10 bytes pad to 16 where C's 2 pad to 8, which takes the last 8 free bytes.
  const Bytes ten = {39, 0, 1, 0, 0, 0, 0, 0, 10, 0, 0, 0, 0xEE, 0xEE, 0xEE, 0xEE,
                     '0', '1', '2', '3', '4', '5', '6', '7', '8', '9'};
  Bytes tooLong = {39, 0, 1, 0, 0, 0, 0, 0, 25, 0, 0, 0, 0xEE, 0xEE, 0xEE, 0xEE};
  // 25 bytes pad to 32, which is 16 more than A's data takes.
  tooLong.resize(16 + 25, 'Z');
  enum Which { kA, kB, kC };
  struct Case {
    const char* name;
    const Bytes& packet;
    int segment;        // the segment passed, from 0
    Which part;         // the part replaced
    const Bytes* with;  // null: taken out
    unsigned shortBy;   // size passed this much short of the replacement's
    PI_Retcode rc;
    Bytes expected;     // the bytes in use afterwards
  };
  // Only padded sizes count for what moves. In the first row 17 bytes pad to 24 against A's 16, so
  // the segment and var-part lengths grow from 80 to 88 and B's room falls from 16 to 8. A change
  // of size in the first segment also shifts the offset and the room in the second, while a change
  // in the last one leaves the first alone. The 0xEE room of a replacement header must not appear
  // in a result.
  const Case cases[] = {
      {"grow into the last free bytes", kOneSegment, 0, kA, &grow, 0, PI_OK,
       {
           0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 88, 0, 0, 0,     // var-part length 80 + 8
           88, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,     //
           88, 0, 0, 0, 0, 0, 0, 0, 2, 0, 1, 0, 1, 2, 0, 0,     // segment length 80 + 8
           0, 0, 0, 0, 0, 0, 0, 0,                              //
           39, 0, 2, 0, 0, 0, 0, 0, 17, 0, 0, 0, 48, 0, 0, 0,   // the new header, A's room
           'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J', 'K', 'L', 'M', 'N', 'O', 'P',
           'Q', 0, 0, 0, 0, 0, 0, 0,                            //
           32, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 8, 0, 0, 0,     // B: 8 less room
           0x55, 0, 0, 0, 0, 0, 0, 0,
       }},
      {"shrink", kOneSegment, 0, kA, &shrink, 0, PI_OK,
       {
           0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 72, 0, 0, 0,    //
           88, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,    //
           72, 0, 0, 0, 0, 0, 0, 0, 2, 0, 1, 0, 1, 2, 0, 0,    //
           0, 0, 0, 0, 0, 0, 0, 0,                             //
           39, 0, 1, 0, 0, 0, 0, 0, 2, 0, 0, 0, 48, 0, 0, 0,   //
           'S', 'T', 0, 0, 0, 0, 0, 0,                         //
           32, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 24, 0, 0, 0,   // B: 8 more room
           0x55, 0, 0, 0, 0, 0, 0, 0,
       }},
      {"same span, other length", kOneSegment, 0, kA, &same, 0, PI_OK,
       {
           0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 80, 0, 0, 0,     //
           88, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,     //
           80, 0, 0, 0, 0, 0, 0, 0, 2, 0, 1, 0, 1, 2, 0, 0,     //
           0, 0, 0, 0, 0, 0, 0, 0,                              //
           39, 0, 1, 0, 0, 0, 0, 0, 12, 0, 0, 0, 48, 0, 0, 0,   //
           'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J', 'K', 'L', 0, 0, 0, 0,
           32, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 16, 0, 0, 0,    //
           0x55, 0, 0, 0, 0, 0, 0, 0,
       }},
      {"drop", kOneSegment, 0, kA, nullptr, 0, PI_OK,
       {
           0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 48, 0, 0, 0,    //
           88, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,    //
           48, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 0, 1, 2, 0, 0,    // one part left
           0, 0, 0, 0, 0, 0, 0, 0,                             //
           32, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 48, 0, 0, 0,   // B where A was, with its room
           0x55, 0, 0, 0, 0, 0, 0, 0,
       }},
      {"two segments, grow in the first", kTwoSegments, 0, kA, &grow, 0, PI_OK,
       {
           0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 136, 0, 0, 0,   //
           136, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,   //
           88, 0, 0, 0, 0, 0, 0, 0, 2, 0, 1, 0, 1, 2, 0, 0,    //
           0, 0, 0, 0, 0, 0, 0, 0,                             //
           39, 0, 2, 0, 0, 0, 0, 0, 17, 0, 0, 0, 96, 0, 0, 0,  //
           'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J', 'K', 'L', 'M', 'N', 'O', 'P',
           'Q', 0, 0, 0, 0, 0, 0, 0,                           //
           32, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 56, 0, 0, 0,   //
           0x55, 0, 0, 0, 0, 0, 0, 0,                          //
           48, 0, 0, 0, 88, 0, 0, 0, 1, 0, 2, 0, 1, 13, 0, 0,  // offset 80 + 8
           0, 0, 0, 0, 0, 0, 0, 0,                             //
           3, 0, 1, 0, 0, 0, 0, 0, 2, 0, 0, 0, 8, 0, 0, 0,     // C: 8 less room
           'x', 'y', 0, 0, 0, 0, 0, 0,
       }},
      {"two segments, the first one's last part dropped", kTwoSegments, 0, kB, nullptr, 0, PI_OK,
       {
           0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 104, 0, 0, 0,   //
           136, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,   //
           56, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 0, 1, 2, 0, 0,    //
           0, 0, 0, 0, 0, 0, 0, 0,                             //
           3, 0, 1, 0, 0, 0, 0, 0, 9, 0, 0, 0, 96, 0, 0, 0,    // A as it was
           'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 0, 0, 0, 0, 0, 0, 0,
           48, 0, 0, 0, 56, 0, 0, 0, 1, 0, 2, 0, 1, 13, 0, 0,  // offset 80 - 24
           0, 0, 0, 0, 0, 0, 0, 0,                             //
           3, 0, 1, 0, 0, 0, 0, 0, 2, 0, 0, 0, 40, 0, 0, 0,    // C: 24 more room
           'x', 'y', 0, 0, 0, 0, 0, 0,
       }},
      {"two segments, grow in the last", kTwoSegments, 1, kC, &ten, 0, PI_OK,
       {
           0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 136, 0, 0, 0,   //
           136, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,   //
           80, 0, 0, 0, 0, 0, 0, 0, 2, 0, 1, 0, 1, 2, 0, 0,    // the first segment as it was
           0, 0, 0, 0, 0, 0, 0, 0,                             //
           3, 0, 1, 0, 0, 0, 0, 0, 9, 0, 0, 0, 96, 0, 0, 0,    //
           'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 0, 0, 0, 0, 0, 0, 0,
           32, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 64, 0, 0, 0,   //
           0x55, 0, 0, 0, 0, 0, 0, 0,                          //
           56, 0, 0, 0, 80, 0, 0, 0, 1, 0, 2, 0, 1, 13, 0, 0,  // length 48 + 8
           0, 0, 0, 0, 0, 0, 0, 0,                             //
           39, 0, 1, 0, 0, 0, 0, 0, 10, 0, 0, 0, 16, 0, 0, 0,  // C's room
           '0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 0, 0, 0, 0, 0, 0,
       }},
      {"no room: 16 more of 8 free", kOneSegment, 0, kA, &tooLong, 0, PI_BUFFER_FULL, kOneSegment},
      {"part of another segment", kTwoSegments, 0, kC, &grow, 0, PI_NOT_OK, kTwoSegments},
      {"size not the header's length", kOneSegment, 0, kA, &grow, 1, PI_NOT_OK, kOneSegment},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes buffer = c.packet;
    // The fixtures end with the bytes in use, so the 8 free ones are added here. This comes before
    // the packet is made, because resize may move the memory of the vector.
    buffer.resize(buffer.size() + 8, 0xEE);
    RequestPacket packet(raw(buffer));
    const RequestSegment first = packet.getFirstSegment();
    // With one segment, second and its first part are invalid; the rows for that fixture do not
    // use them.
    const RequestSegment second = packet.GetNextSegment(first);
    const Part parts[] = {first.getFirstPart(), first.GetNextPart(first.getFirstPart()), second.getFirstPart()};
    const RequestSegment& segment = c.segment == 0 ? first : second;
    // A null pointer with size 0 asks for removal. shortBy makes the size disagree with the
    // replacement's own header, 32 bytes passed where 16 of header and 17 of data make 33, and
    // that is refused.
    const void* with = c.with == nullptr ? nullptr : c.with->data();
    const unsigned size = c.with == nullptr ? 0 : static_cast<unsigned>(c.with->size()) - c.shortBy;
    EXPECT_EQ(c.rc, packet.replacePart(segment, parts[c.part], with, size));
    EXPECT_EQ(c.expected, used(buffer, packet));
  }
}

TEST(ReplyPacket, BuildsReplySegments) {
  Bytes buffer(128, 0xEE);
  // The constructor with a size already writes the header: the size 96 and the options 0 are read
  // back from a dirty buffer before Init.
  ReplyPacket packet(raw(buffer), 128);
  EXPECT_EQ(96u, packet.getVarPartSize());
  EXPECT_EQ(0, packet.getPacketOptions());
  ASSERT_TRUE(packet.Init(42, 7));
  ReplySegment segment = packet.AddSegment(true);
  ASSERT_TRUE(segment.isValid());
  segment.SetFunctionCode(FunctionCode_Select);
  EXPECT_EQ(sp1sk_return, segment.getSegmentKind());
  EXPECT_EQ(1, segment.getReplySegmentOptions());
  EXPECT_EQ(FunctionCode_Select, segment.GetFunctionCode());
  EXPECT_FALSE(segment.isErrorSegment());
  EXPECT_EQ(42u, packet.getSessionID());
  EXPECT_EQ(7, packet.getPacketCount());
  EXPECT_EQ(24u, packet.getVarPartLength());
}

// A segment header written over a dirty buffer at var-part offset 8, with
// `room` var-part bytes from there on: every header byte is written, and the
// segment and var-part lengths grow by 24 only when the header fits.
TEST(Segment, InitWritesTheWholeHeaderAndGrowsOnlyWithRoom) {
  struct Case {
    bool reply;
    unsigned room;
    Bytes header;
    unsigned varpartLength;
  };
  // With 23 bytes of room the header is written all the same, but its length field stays 0 and the
  // var-part length stays 8; with 24 both grow by 24. Bytes 12 and 13 hold the kind and the
  // message type in a request, and the kind and the options in a reply.
  const Case cases[] = {
      {false, 24, {24, 0, 0, 0, 8, 0, 0, 0, 0, 0, 2, 0, 1, 13, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 8 + 24},
      {false, 23, {0, 0, 0, 0, 8, 0, 0, 0, 0, 0, 2, 0, 1, 13, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 8},
      {true, 24, {24, 0, 0, 0, 8, 0, 0, 0, 0, 0, 2, 0, 2, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 8 + 24},
      {true, 23, {0, 0, 0, 0, 8, 0, 0, 0, 0, 0, 2, 0, 2, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << (c.reply ? "reply" : "request") << ", room " << c.room);
    // The memory has 24 bytes behind offset 8 in either case; only the size told to reset is
    // smaller, so writing the full header stays inside the vector.
    Bytes buffer(32 + 8 + 24, 0xEE);
    RequestPacket packet(raw(buffer));
    packet.reset(32 + 8 + c.room);
    packet.setVarPartLength(8);
    std::uint8_t* at = buffer.data() + 32 + 8;
    // Init gets no packet: from the address and the offset 8 it has to find the packet header
    // whose var-part length it changes.
    if (c.reply)
      ReplySegment(at).Init(8, 2, true);
    else
      RequestSegment(at).Init(MessageType_Execute, sp1sm_internal, false, 8, 2);
    EXPECT_EQ(c.header, Bytes(at, at + 24));
    EXPECT_EQ(c.varpartLength, packet.getVarPartLength());
  }
}

TEST(ReplyPacket, AddSegmentNeedsMoreThanTwentyFourFreeBytes) {
  // Exactly 24 bytes are free, and AddSegment refuses them although Init in the test above takes a
  // header into that room.
  Bytes buffer(32 + 24, 0);
  ReplyPacket packet(raw(buffer), 32 + 24);
  EXPECT_FALSE(packet.AddSegment(false).isValid());
  EXPECT_EQ(0u, packet.getNumberOfSegments());
}

TEST(ReplyPacket, InitFromRequestKeepsItsOwnSize) {
  Bytes requestBuffer(64, 0);
  RequestPacket request(raw(requestBuffer));
  request.reset(64);
  request.setSessionID(0xABCDEF);
  request.setPacketCount(3);
  request.addSegment(MessageType_Ping);
  Bytes replyBuffer(256, 0);
  // The reply takes the session id and packet count from the request and nothing of its layout:
  // the var-part size stays 256 - 32 = 224 and the request's segment is not carried over.
  ReplyPacket reply(raw(replyBuffer), 256);
  ASSERT_TRUE(reply.Init(request));
  EXPECT_EQ(0xABCDEFu, reply.getSessionID());
  EXPECT_EQ(3, reply.getPacketCount());
  EXPECT_EQ(224u, reply.getVarPartSize());
  EXPECT_EQ(0u, reply.getVarPartLength());
  EXPECT_EQ(0u, reply.getNumberOfSegments());
  // Without a buffer of its own the reply cannot be initialised, and Init says so with false.
  EXPECT_FALSE(ReplyPacket().Init(request));
}

}  // namespace
}  // namespace Protocol
}  // namespace Communication
