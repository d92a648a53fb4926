#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "api/Communication/Protocol/ConnectOptionsPart.hpp"
#include "api/Communication/Protocol/DataParts.hpp"
#include "api/Communication/Protocol/LOBParts.hpp"
#include "api/Communication/Protocol/MetadataParts.hpp"
#include "api/Communication/Protocol/MultiLineOptionsPart.hpp"
#include "api/Communication/Protocol/OptionParts.hpp"
#include "api/Communication/Protocol/Packet.hpp"
#include "api/Communication/Protocol/ParametersPart.hpp"

namespace Communication {
namespace Protocol {
namespace {

using Bytes = std::vector<std::uint8_t>;

RawPacket* raw(Bytes& b) { return reinterpret_cast<RawPacket*>(b.data()); }

struct BuilderCase {
  const char* name;
  std::function<Part(RequestSegment&)> request;
  std::function<Part(ReplySegment&)> reply;
  PartKindEnum kind;
};

const BuilderCase kBuilders[] = {
    {"parameters", [](RequestSegment& s) -> Part { return s.addParametersPart(); }, nullptr, PartKind_Parameters},
    {"session context", [](RequestSegment& s) -> Part { return s.addSessionContextPart(); }, nullptr,
     PartKind_SessionContext},
    {"client context", [](RequestSegment& s) -> Part { return s.addClientContextInfoPart(); }, nullptr,
     PartKind_ClientContext},
    {"LOB flags", [](RequestSegment& s) -> Part { return s.addLOBFlagPart(); }, nullptr, PartKind_LOBFlags},
    {"read LOB request", [](RequestSegment& s) -> Part { return s.addReadLOBPart(); }, nullptr,
     PartKind_ReadLOBRequest},
    {"output parameters", nullptr, [](ReplySegment& s) -> Part { return s.addOutputParametersPart(); },
     PartKind_OutputParameters},
    {"row slot image result set", nullptr, [](ReplySegment& s) -> Part { return s.addRowSlotImageResultSetPart(); },
     PartKind_RowSlotImageResultSet},
    {"column result set", nullptr, [](ReplySegment& s) -> Part { return s.addColumnResultSetPart(); },
     PartKind_ColumnResultSet},
    {"result set", nullptr, [](ReplySegment& s) -> Part { return s.addResultSetPart(); }, PartKind_ResultSet},
    {"row slot image parameter metadata", nullptr,
     [](ReplySegment& s) -> Part { return s.addRowSlotImageParamMetaDataPart(); },
     PartKind_RowSlotImageParamMetaData},
    {"parameter metadata", nullptr, [](ReplySegment& s) -> Part { return s.addParameterMetaDataPart(); },
     PartKind_ParameterMetaData},
    {"transaction id", nullptr, [](ReplySegment& s) -> Part { return s.addTransactionIDPart(); },
     PartKind_TransactionID},
    {"transaction flags", nullptr, [](ReplySegment& s) -> Part { return s.addTransactionFlagPart(); },
     PartKind_TransactionFlags},
    {"table location", nullptr, [](ReplySegment& s) -> Part { return s.addTableLocationPart(); },
     PartKind_TableLocation},
    {"topology", nullptr, [](ReplySegment& s) -> Part { return s.addTopologyInformationPart(); },
     PartKind_TopologyInformation},
    {"connect options", nullptr, [](ReplySegment& s) -> Part { return s.addConnectOptionsPart(); },
     PartKind_ConnectOptions},
    {"find LOB reply", nullptr, [](ReplySegment& s) -> Part { return s.addFindLOBPart(); }, PartKind_FindLOBReply},
    {"write LOB reply", nullptr, [](ReplySegment& s) -> Part { return s.addWriteLOBPart(); },
     PartKind_WriteLOBReply},
    {"read LOB reply", nullptr, [](ReplySegment& s) -> Part { return s.addReadLOBPart(); }, PartKind_ReadLOBReply},
    {"partition information", nullptr, [](ReplySegment& s) -> Part { return s.addPartitionInfoPart(); },
     PartKind_PartitionInformation},
    {"stream data", nullptr, [](ReplySegment& s) -> Part { return s.addStreamDataPart(); }, PartKind_StreamData},
};

// Each builder opens one part of its kind at the segment end: a 16-byte
// header with the kind, all the rest of the packet as its buffer size, the
// segment grown by the header only. Without room for the header it yields
// no part and leaves the segment as it was.
TEST(SegmentPartBuilders, OpenAPartOfTheirKind) {
  for (const BuilderCase& c : kBuilders) {
    SCOPED_TRACE(c.name);
    for (const unsigned room : {16u, 15u}) {
      Bytes buffer(32 + 24 + room, 0xEE);
      Part part;
      unsigned segmentLength = 0;
      int parts = 0;
      unsigned char* segmentStart = buffer.data() + 32;
      if (c.request) {
        RequestPacket packet(raw(buffer));
        packet.reset(static_cast<unsigned>(buffer.size()));
        RequestSegment segment = packet.addSegment(MessageType_Execute);
        part = c.request(segment);
        segmentLength = segment.getLength();
        parts = segment.getNumberOfParts();
      } else {
        ReplyPacket packet(raw(buffer), static_cast<unsigned>(buffer.size()));
        packet.Init(1, 1);
        ReplySegment segment = packet.AddSegment(false);
        part = c.reply(segment);
        segmentLength = segment.getLength();
        parts = segment.getNumberOfParts();
      }
      if (room == 15) {
        EXPECT_FALSE(part.isValid());
        EXPECT_EQ(24u, segmentLength);
        EXPECT_EQ(0, parts);
        continue;
      }
      ASSERT_TRUE(part.isValid());
      EXPECT_EQ(segmentStart + 24, reinterpret_cast<unsigned char*>(part.GetRawPart()));
      const Bytes header(buffer.begin() + 32 + 24, buffer.begin() + 32 + 24 + 16);
      EXPECT_EQ(Bytes({static_cast<std::uint8_t>(c.kind), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}), header);
      EXPECT_EQ(40u, segmentLength);
      EXPECT_EQ(1, parts);
    }
  }
}

// Closing a part pads its data to a multiple of 8 with zero bytes, over a
// buffer that held other bytes before (a reused packet), and writes nothing
// past the padding: every data length of two padding rounds.
TEST(ClosePart, PadsWithZerosToEightAndWritesNothingBeyond) {
  struct Row {
    unsigned data;
    unsigned padded;
  };
  const Row rows[] = {{0, 0}, {1, 8}, {2, 8}, {3, 8}, {4, 8}, {5, 8}, {6, 8}, {7, 8}, {8, 8},
                      {9, 16}, {10, 16}, {11, 16}, {12, 16}, {13, 16}, {14, 16}, {15, 16}, {16, 16}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.data);
    Bytes buffer(256, 0xEE);
    RequestPacket packet(raw(buffer));
    packet.reset(static_cast<unsigned>(buffer.size()));
    RequestSegment segment = packet.addSegment(MessageType_ExecuteDirect);
    Part part = segment.AddPart(PartKind_Command);
    const Bytes text(r.data, 'x');
    ASSERT_EQ(PI_OK, part.AddArgument(text.data(), static_cast<int>(text.size())));
    ASSERT_EQ(PI_OK, segment.ClosePart(part));
    const std::size_t dataAt = 32 + 24 + 16;  // packet header, segment header, part header
    EXPECT_EQ(24u + 16u + r.padded, segment.getLength());
    EXPECT_EQ(32u + 24u + 16u + r.padded, packet.getLength());
    for (unsigned i = 0; i < r.data; ++i) ASSERT_EQ('x', buffer[dataAt + i]) << i;
    for (unsigned i = r.data; i < r.padded; ++i) EXPECT_EQ(0x00, buffer[dataAt + i]) << "padding byte " << i;
    for (std::size_t i = dataAt + r.padded; i < buffer.size(); ++i) ASSERT_EQ(0xEE, buffer[i]) << "byte " << i;
  }
}

}  // namespace
}  // namespace Protocol
}  // namespace Communication
