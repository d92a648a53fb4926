#include "api/Communication/Protocol/Packet.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

namespace Communication {
namespace Protocol {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A reply of two segments: a Select answer with a result-set id and a result
// set part, then an error segment with one error part. 152 bytes.
const Bytes kReply = {
    // packet header, offset 0
    8, 7, 6, 5, 4, 3, 2, 1,  // session id 0x0102030405060708
    5, 0, 0, 0,              // packet count 5
    120, 0, 0, 0,            // var-part length
    120, 0, 0, 0,            // var-part size
    2, 0,                    // two segments
    0, 0,                    // options, filler
    0, 0, 0, 0, 0, 0, 0, 0,  // filler
    // segment 1, offset 32
    72, 0, 0, 0,             // length: 24 + (16 + 8) + (16 + 8)
    0, 0, 0, 0,              // offset in the var part
    2, 0,                    // two parts
    1, 0,                    // segment number 1
    2,                       // sp1sk_return
    1,                       // ReplySegmentOption_READ_TRANSACTION
    5, 0,                    // FunctionCode_Select
    0, 0, 0, 0, 0, 0, 0, 0,  // filler
    // part A, offset 56
    13, 0,                   // PartKind_ResultSetID, no attributes
    1, 0, 0, 0, 0, 0,        // one argument
    8, 0, 0, 0,              // buffer length
    0, 0, 0, 0,              // buffer size as sent
    1, 2, 3, 4, 5, 6, 7, 8,  // the id
    // part B, offset 80
    5, 0x05,                 // PartKind_ResultSet, FIRST_PACKET | LAST_PACKET
    1, 0, 0, 0, 0, 0,        // one argument
    3, 0, 0, 0,              // buffer length
    0, 0, 0, 0,              // buffer size as sent
    'a', 'b', 'c', 0, 0, 0, 0, 0,
    // segment 2, offset 104
    48, 0, 0, 0,             // length: 24 + (16 + 8)
    72, 0, 0, 0,             // offset in the var part
    1, 0,                    // one part
    2, 0,                    // segment number 2
    5,                       // SegmentKind_Error
    0,                       // no options
    0, 0,                    // FunctionCode_Nil
    0, 0, 0, 0, 0, 0, 0, 0,  // filler
    // part C, offset 128
    6, 0,                    // PartKind_Error
    1, 0, 0, 0, 0, 0,        // one argument
    5, 0, 0, 0,              // buffer length
    0, 0, 0, 0,              // buffer size as sent
    'E', 'R', 'R', 'O', 'R', 0, 0, 0,
};

constexpr unsigned kVarpartLength = 12;
constexpr unsigned kVarpartSize = 16;
constexpr unsigned kSegments = 20;
constexpr unsigned kSegment1 = 32;
constexpr unsigned kPartA = 56;
constexpr unsigned kPartB = 80;
constexpr unsigned kSegment2 = 104;
constexpr unsigned kPartC = 128;
constexpr unsigned kSegmentParts = 8;    // within a segment header
constexpr unsigned kPartBufferLength = 8;  // within a part header
constexpr unsigned kPartBufferSize = 12;

void put16(Bytes& b, unsigned at, std::uint16_t v) { std::memcpy(&b[at], &v, 2); }
void put32(Bytes& b, unsigned at, std::uint32_t v) { std::memcpy(&b[at], &v, 4); }
std::uint32_t get32(const std::uint8_t* p) {
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

// A received reply in a heap block of exactly the received size, so that the
// sanitizer build catches every read beyond it.
class Received {
 public:
  Received(const Bytes& bytes, std::size_t length)
      : m_length(length), m_data(new std::uint8_t[length == 0 ? 1 : length]) {
    std::memcpy(m_data.get(), bytes.data(), std::min(length, bytes.size()));
  }
  ReplyPacket packet() { return ReplyPacket(reinterpret_cast<RawPacket*>(m_data.get())); }
  bool validate() { return packet().validate(static_cast<unsigned>(m_length)); }
  const std::uint8_t* at(unsigned offset) const { return m_data.get() + offset; }
  const std::uint8_t* begin() const { return m_data.get(); }
  const std::uint8_t* end() const { return m_data.get() + m_length; }

 private:
  std::size_t m_length;
  std::unique_ptr<std::uint8_t[]> m_data;
};

// Walks every segment and part of an accepted reply and touches every data
// byte, checking that all of it lies within the received bytes.
void walkEverything(Received& received) {
  ReplyPacket packet = received.packet();
  ReplySegment segment = packet.GetFirstSegment();
  unsigned checksum = 0;
  for (unsigned s = 0; s < packet.getNumberOfSegments() && segment.isValid(); ++s) {
    ASSERT_GE(segment.GetRawSegment(), received.begin());
    ASSERT_LE(segment.GetRawSegment() + kSegmentHeaderSize, received.end());
    for (const Part& part : segment) {
      const std::uint8_t* data = part.getReadData();
      ASSERT_LE(data, received.end());
      ASSERT_LE(part.getLength(), static_cast<std::size_t>(received.end() - data));
      ASSERT_LE(part.getBufferSize(), static_cast<std::size_t>(received.end() - data));
      for (unsigned i = 0; i < part.getLength(); ++i) checksum += data[i];
      unsigned offset = 0;
      unsigned length = 0;
      while (offset < part.getLength()) {
        const unsigned before = offset;
        part.getNextVariableLengthString(offset, length);
        if (offset == before) break;
      }
    }
    segment = packet.GetNextSegment(segment);
  }
  (void)checksum;
}

TEST(ReplyValidate, GoodReplyIsAcceptedAndReadable) {
  Received received(kReply, kReply.size());
  ASSERT_TRUE(received.validate());
  ReplyPacket packet = received.packet();
  EXPECT_EQ(0x0102030405060708u, packet.getSessionID());
  EXPECT_EQ(5, packet.getPacketCount());
  ASSERT_EQ(2u, packet.getNumberOfSegments());

  ReplySegment first = packet.GetFirstSegment();
  ASSERT_TRUE(first.isValid());
  EXPECT_EQ(FunctionCode_Select, first.GetFunctionCode());
  EXPECT_EQ(1, first.getReplySegmentOptions());
  EXPECT_FALSE(first.isErrorSegment());
  const PartKind kinds[] = {PartKind_ResultSet, PartKind_ResultSetID, PartKind_Error};
  Part parts[3];
  EXPECT_EQ(2, first.FindParts(3, kinds, parts));
  ASSERT_TRUE(parts[0].isValid());
  EXPECT_EQ(3u, parts[0].getLength());
  EXPECT_TRUE(parts[0].isFirstPart());
  EXPECT_TRUE(parts[0].isLastPart());
  EXPECT_EQ(0, std::memcmp("abc", parts[0].getReadData(), 3));
  ASSERT_TRUE(parts[1].isValid());
  EXPECT_EQ(0x0807060504030201, parts[1].getInt8(0));
  EXPECT_FALSE(parts[2].isValid());
  // Each part's buffer size becomes the bytes received after its header.
  EXPECT_EQ(152u - 72, parts[1].getBufferSize());
  EXPECT_EQ(152u - 96, parts[0].getBufferSize());

  ReplySegment second = packet.GetNextSegment(first);
  ASSERT_TRUE(second.isValid());
  EXPECT_TRUE(second.isErrorSegment());
  const Part error = second.FindPart(PartKind_Error);
  ASSERT_TRUE(error.isValid());
  EXPECT_EQ(0, std::memcmp("ERROR", error.getReadData(), 5));
  EXPECT_EQ(8u, error.getBufferSize());
  EXPECT_FALSE(packet.GetNextSegment(second).isValid());

  ReplySegment numbered;
  packet.UpdateSegmentPointer(numbered, 2);
  EXPECT_EQ(second.GetRawSegment(), numbered.GetRawSegment());
}

struct ValidateCase {
  const char* name;
  std::function<void(Bytes&)> change;
  std::size_t received;  // bytes received
  bool accepted;
};

void setVarpartLength(Bytes& b, std::uint32_t n) { put32(b, kVarpartLength, n); }

const ValidateCase kValidateCases[] = {
    {"good reply", [](Bytes&) {}, 152, true},
    {"last part without its final padding",
     [](Bytes& b) {
       setVarpartLength(b, 117);
       put32(b, kSegment2, 45);
     },
     149, true},
    {"last part without padding, segment still counting it",
     [](Bytes& b) { setVarpartLength(b, 117); }, 149, true},
    {"last part of a non-last segment without padding",
     [](Bytes& b) { setVarpartLength(b, 67); }, 32 + 67, false},
    {"non-last part of the last segment without padding",
     [](Bytes& b) {
       put16(b, kSegments, 1);
       put32(b, kPartA + kPartBufferLength, 5);
       setVarpartLength(b, 45);
     },
     32 + 45, false},
    {"31 bytes", [](Bytes&) {}, 31, false},
    {"header only, var part claimed", [](Bytes&) {}, 32, false},
    {"header only, nothing claimed",
     [](Bytes& b) {
       setVarpartLength(b, 0);
       put16(b, kSegments, 0);
     },
     32, true},
    {"segment header cut",
     [](Bytes& b) {
       setVarpartLength(b, 20);
       put16(b, kSegments, 1);
     },
     52, false},
    {"part header cut",
     [](Bytes& b) {
       setVarpartLength(b, 28);
       put16(b, kSegments, 1);
     },
     60, false},
    {"var-part length past the end", [](Bytes& b) { setVarpartLength(b, 121); }, 152, false},
    {"too many segments for the bytes", [](Bytes& b) { put16(b, kSegments, 7); }, 152, false},
    {"third segment missing", [](Bytes& b) { put16(b, kSegments, 3); }, 152, false},
    {"part length near 4 GiB", [](Bytes& b) { put32(b, kPartA + kPartBufferLength, 0xFFFFFFF8); }, 152, false},
    {"part length one past the end", [](Bytes& b) { put32(b, kPartB + kPartBufferLength, 57); }, 152, false},
    {"non-last segment length past the end", [](Bytes& b) { put32(b, kSegment1, 0xFFFFFFFF); }, 152, false},
    {"segment shorter than its header", [](Bytes& b) { put32(b, kSegment1, 23); }, 152, false},
    {"negative part count", [](Bytes& b) { put16(b, kSegment1 + kSegmentParts, 0x8000); }, 152, false},
    {"part count beyond the parts", [](Bytes& b) { put16(b, kSegment2 + kSegmentParts, 2); }, 152, false},
    {"last segment claims one byte more", [](Bytes& b) { put32(b, kSegment2, 49); }, 152, true},
    {"last segment claims 4 GiB", [](Bytes& b) { put32(b, kSegment2, 0xFFFFFFFF); }, 152, true},
    {"var-part size below the length", [](Bytes& b) { put32(b, kVarpartSize, 100); }, 152, true},
    {"segment shorter than its parts", [](Bytes& b) { put32(b, kSegment1, 40); }, 152, true},
};

TEST(ReplyValidate, Table) {
  for (const ValidateCase& c : kValidateCases) {
    SCOPED_TRACE(c.name);
    Bytes bytes = kReply;
    c.change(bytes);
    Received received(bytes, c.received);
    EXPECT_EQ(c.accepted, received.validate());
    if (c.accepted) walkEverything(received);
  }
}

// The check that notes parts accepts and refuses as the plain one does, and
// what it notes of an accepted reply is what FindPart finds on the first
// segment: the first part of each kind asked for, none of a kind that only
// a later segment holds or that the reply lacks.
TEST(ReplyValidate, NotedPartsAreTheFirstSegmentsFirstOfTheirKind) {
  static constexpr PartKindEnum kinds[] = {PartKind_ResultSet, PartKind_Error, PartKind_ResultSetID,
                                           PartKind_StatementContext};
  static constexpr ReplyPacket::FirstParts::Slots slots = ReplyPacket::FirstParts::slotsFor(kinds);
  for (const ValidateCase& c : kValidateCases) {
    SCOPED_TRACE(c.name);
    Bytes bytes = kReply;
    c.change(bytes);
    Received plain(bytes, c.received);
    Received noting(bytes, c.received);
    ReplyPacket::FirstParts first(slots);
    ReplyPacket packet = noting.packet();
    const bool accepted = packet.validate(static_cast<unsigned>(c.received), first);
    EXPECT_EQ(c.accepted, accepted);
    EXPECT_EQ(plain.validate(), accepted);
    // The same adjustments: the two packets hold the same bytes afterwards.
    EXPECT_TRUE(std::equal(plain.begin(), plain.end(), noting.begin()));
    if (!accepted) continue;
    const ReplySegment segment = packet.GetFirstSegment();
    for (int i = 0; i < 4; ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(segment.FindPart(kinds[i]).GetRawPart(), first[i].GetRawPart());
    }
  }
  // In the hand-written reply itself: A and B of the first segment; C lies
  // in the second, and no statement context comes.
  Received received(kReply, kReply.size());
  ReplyPacket::FirstParts first(slots);
  ASSERT_TRUE(received.packet().validate(static_cast<unsigned>(kReply.size()), first));
  EXPECT_EQ(received.at(kPartB), reinterpret_cast<const std::uint8_t*>(first[0].GetRawPart()));
  EXPECT_FALSE(first[1].isValid());
  EXPECT_EQ(received.at(kPartA), reinterpret_cast<const std::uint8_t*>(first[2].GetRawPart()));
  EXPECT_FALSE(first[3].isValid());
}

// A kind twice in the first segment: the first one is noted, as FindPart
// finds it; a kind not asked for is not.
TEST(ReplyValidate, NotesTheFirstOfAKindThatComesTwice) {
  Bytes bytes = kReply;
  bytes[kPartA] = PartKind_ResultSet;  // A, then B, both result sets
  Received received(bytes, bytes.size());
  static constexpr PartKindEnum kinds[] = {PartKind_ResultSet, PartKind_ResultSetID};
  static constexpr ReplyPacket::FirstParts::Slots slots = ReplyPacket::FirstParts::slotsFor(kinds);
  ReplyPacket::FirstParts first(slots);
  ASSERT_TRUE(received.packet().validate(static_cast<unsigned>(bytes.size()), first));
  EXPECT_EQ(received.at(kPartA), reinterpret_cast<const std::uint8_t*>(first[0].GetRawPart()));
  EXPECT_FALSE(first[1].isValid());
}

TEST(ReplyValidate, AdjustsWhatItAccepts) {
  {
    // A last segment that claims more than arrived is cut to what arrived,
    // not shortened by one.
    Bytes bytes = kReply;
    put32(bytes, kSegment2, 200);
    Received received(bytes, bytes.size());
    ASSERT_TRUE(received.validate());
    EXPECT_EQ(48u, get32(received.at(kSegment2)));
  }
  {
    Bytes bytes = kReply;
    put32(bytes, kVarpartSize, 100);
    Received received(bytes, bytes.size());
    ASSERT_TRUE(received.validate());
    EXPECT_EQ(120u, received.packet().getVarPartSize());
  }
  {
    Bytes bytes = kReply;
    put32(bytes, kSegment1, 40);
    Received received(bytes, bytes.size());
    ASSERT_TRUE(received.validate());
    EXPECT_EQ(72u, get32(received.at(kSegment1)));
  }
  {
    // A wrong segment offset would send readers to a wrong packet start.
    Bytes bytes = kReply;
    put32(bytes, kSegment2 + 4, 0xFFFFFF00);
    Received received(bytes, bytes.size());
    ASSERT_TRUE(received.validate());
    ReplySegment second = received.packet().GetNextSegment(received.packet().GetFirstSegment());
    EXPECT_EQ(72u, second.getOffset());
    EXPECT_EQ(reinterpret_cast<const RawPacket*>(received.begin()), second.GetRawPacket());
  }
  {
    // Missing padding: the last part's buffer size is what arrived.
    Bytes bytes = kReply;
    setVarpartLength(bytes, 117);
    Received received(bytes, 149);
    ASSERT_TRUE(received.validate());
    EXPECT_EQ(5u, get32(received.at(kPartC + kPartBufferSize)));
    EXPECT_EQ(45u, get32(received.at(kSegment2)));
  }
}

TEST(ReplyValidate, LengthAboveTwoGiBIsRefusedBeforeReading) {
  std::uint8_t header[32] = {};
  ReplyPacket packet(reinterpret_cast<RawPacket*>(header));
  EXPECT_FALSE(packet.validate(0x80000000u));
  EXPECT_FALSE(packet.validate(0xFFFFFFFFu));
  EXPECT_FALSE(ReplyPacket().validate(152));
}

// Every truncation and every single-byte change of the good reply either is
// refused or leaves a reply whose walk stays inside the received bytes.
TEST(ReplyValidate, NoChangeOfOneByteLeadsOutsideTheReply) {
  for (std::size_t length = 0; length <= kReply.size(); ++length) {
    SCOPED_TRACE(length);
    Received received(kReply, length);
    if (received.validate()) walkEverything(received);
  }
  const std::uint8_t values[] = {0x00, 0x01, 0x07, 0x7F, 0x80, 0xF7, 0xFF};
  for (std::size_t at = 0; at < kReply.size(); ++at) {
    for (std::uint8_t v : values) {
      Bytes bytes = kReply;
      bytes[at] = v;
      Received received(bytes, bytes.size());
      if (received.validate()) walkEverything(received);
    }
  }
}

TEST(RequestValidate, Table) {
  Bytes request(128, 0);
  RequestPacket builder(reinterpret_cast<RawPacket*>(request.data()));
  builder.reset(128);
  RequestSegment segment = builder.addSegment(MessageType_Execute);
  Part part = segment.AddPart(PartKind_Command);
  part.AddData("abc", 3);
  segment.ClosePart(part);
  ASSERT_EQ(80u, builder.getLength());  // 32 + 24 + 16 + 8
  request.resize(80);

  struct Case {
    const char* name;
    std::function<void(Bytes&)> change;
    std::size_t received;
    bool swap;
    bool accepted;
  };
  const Case cases[] = {
      {"good", [](Bytes&) {}, 80, false, true},
      {"byte swap asked", [](Bytes&) {}, 80, true, false},
      {"31 bytes", [](Bytes&) {}, 31, false, false},
      {"size below length", [](Bytes& b) { put32(b, kVarpartSize, 47); }, 80, false, false},
      {"length past the received bytes", [](Bytes&) {}, 79, false, false},
      {"segment longer than received", [](Bytes& b) { put32(b, kSegment1, 56); }, 80, false, false},
      {"part body beyond the segment", [](Bytes& b) { put32(b, kSegment1, 40 + 7); }, 80, false, false},
      {"part length past the end", [](Bytes& b) { put32(b, 56 + kPartBufferLength, 9); }, 80, false, false},
      {"negative part count", [](Bytes& b) { put16(b, kSegment1 + kSegmentParts, 0xFFFF); }, 80, false, false},
      {"no segments", [](Bytes& b) { put16(b, kSegments, 0); }, 80, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes bytes = request;
    c.change(bytes);
    Received received(bytes, c.received);
    RequestPacket packet(reinterpret_cast<RawPacket*>(const_cast<std::uint8_t*>(received.begin())));
    EXPECT_EQ(c.accepted, packet.validate(static_cast<unsigned>(c.received), c.swap));
  }
}

}  // namespace
}  // namespace Protocol
}  // namespace Communication
