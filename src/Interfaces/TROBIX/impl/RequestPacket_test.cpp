#include "Interfaces/TROBIX/impl/RequestPacket.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Interfaces/TROBIX/impl/Connection.hpp"
#include "Interfaces/TROBIX/impl/topology/Location.hpp"
#include "api/Communication/Protocol/ConnectOptionsPart.hpp"
#include "testsupport/ConnectionFixture.hpp"
#include "testsupport/PartBytes.hpp"

namespace TROBIX {
namespace {

namespace P = Communication::Protocol;
using testsupport::boolOption;
using testsupport::Bytes;
using testsupport::intOption;
using testsupport::putLE;

constexpr std::size_t kPacketSize = 1024;

class RequestPacketTest : public testsupport::ConnectionFixture {
 protected:
  // Connects the connection on paper: `distribution` as asked and granted,
  // the server ignoring unknown parts (so requests carry a profile) and
  // granting null client-info values when `nullValues`.
  void negotiate(const char* distribution, int grantedMode, bool nullValues = false) {
    connection->getProperties().put("DISTRIBUTION", distribution);
    connection->checkProperties();
    connection->setFlagsFromConnectionProperties(false);
    Bytes options = testsupport::optionsPart(
        42, {intOption(1, anchor->getServerConnectionID()), boolOption(2, true), intOption(15, grantedMode), boolOption(21, true), boolOption(28, nullValues)});
    P::ConnectOptionsPart view(reinterpret_cast<P::RawPart*>(options.data()));
    bool forced = false;
    ASSERT_EQ(TROBIX_OK, connection->evaluateConnectOptions(anchor, view, forced, true));
  }

  viz::smart_ptr<PhysicalConnection> addSession(ClientConnectionID id, const char* host, std::uint16_t port,
                                                int serverID) {
    viz::smart_ptr<Location> target;
    new (target, allocator) Location(host, host + std::strlen(host), port, allocator);
    target->setVolumeID(static_cast<VolumeID>(id));
    viz::smart_ptr<PhysicalConnection> s;
    new (s, allocator) PhysicalConnection(id, connection, nullptr, 0, target, runtime, allocator);
    s->setServerConnectionID(serverID);
    connection->getPhysicalConnections().addConnection(s);
    return s;
  }

  RequestPacket newPacket() {
    void* buffer = allocator.allocate(kPacketSize);
    std::memset(buffer, 0, kPacketSize);
    return RequestPacket(buffer, kPacketSize, *connection);
  }

  Bytes varPart(const RequestPacket& packet) {
    const unsigned char* raw = reinterpret_cast<const unsigned char*>(packet.GetRawPacket());
    return Bytes(raw + 32, raw + 32 + packet.getVarPartLength());
  }

  std::vector<P::PartKindEnum> partKinds(const P::RequestSegment& segment) {
    std::vector<P::PartKindEnum> kinds;
    for (const P::Part& part : segment) kinds.push_back(part.getPartKind());
    return kinds;
  }

  viz::smart_ptr<PhysicalConnection> anchor;
};

TEST_F(RequestPacketTest, SegmentWithAllFourStatefulPartsInOrder) {
  anchor = addSession(1, "ha", 30015, 100);
  auto primary = addSession(2, "hb", 30041, 200);
  connection->getPhysicalConnections().addAnchorConnection(anchor);
  negotiate("STATEMENT", 3);
  connection->updatePrimaryConnection(2);
  primary->signalChangeOfPrimarySession();
  const unsigned char context[] = {0xDE, 0xAD, 0xBE, 0xEF};
  connection->getStatementContext().setData(context, sizeof context);
  connection->getClientInfo()->setProperty("APPLICATION", "app", TROBIX_StringEncodingType::Ascii);

  RequestPacket packet = newPacket();
  bool stateful = false;
  P::RequestSegment segment = packet.addSegment(P::MessageType_ExecuteDirect, true, true, *connection, 2, stateful);
  ASSERT_TRUE(segment.isValid());
  EXPECT_TRUE(stateful);
  EXPECT_FALSE(primary->hasPrimarySessionChanged());
  EXPECT_FALSE(primary->hasClientInfoChanged());

  Bytes expected;
  // Segment header.
  putLE(expected, 176, 4);  // segment length
  putLE(expected, 0, 4);    // segment offset
  putLE(expected, 4, 2);    // number of parts
  putLE(expected, 1, 2);    // segment number
  expected.push_back(1);     // kind: request
  expected.push_back(2);     // message type: execute direct
  expected.push_back(1);     // commit immediately
  expected.push_back(0x20);  // command options: scroll insensitive
  putLE(expected, 0, 8);     // filler
  // Session context: kind 34, 6 options, 36 bytes, 952 bytes of room.
  expected.insert(expected.end(), {34, 0, 6, 0, 0, 0, 0, 0});
  putLE(expected, 36, 4);
  putLE(expected, 952, 4);
  expected.insert(expected.end(), {1, 0x03, 200, 0, 0, 0});          // primary server connection id
  expected.insert(expected.end(), {2, 0x1D, 2, 0, 'h', 'b'});        // primary host
  expected.insert(expected.end(), {3, 0x03, 0x59, 0x75, 0, 0});      // primary port 30041
  expected.insert(expected.end(), {4, 0x03, 100, 0, 0, 0});          // anchor server connection id
  expected.insert(expected.end(), {5, 0x1D, 2, 0, 'h', 'a'});        // anchor host
  expected.insert(expected.end(), {6, 0x03, 0x3F, 0x75, 0, 0});      // anchor port 30015
  expected.insert(expected.end(), {0, 0, 0, 0});                     // padding to 8
  // Statement context: kind 39, 1 option, 8 bytes.
  expected.insert(expected.end(), {39, 0, 1, 0, 0, 0, 0, 0});
  putLE(expected, 8, 4);
  putLE(expected, 896, 4);
  expected.insert(expected.end(), {1, 0x21, 4, 0, 0xDE, 0xAD, 0xBE, 0xEF});  // sequence info, echoed
  // Client info: kind 57, 1 pair, 16 bytes.
  expected.insert(expected.end(), {57, 0, 1, 0, 0, 0, 0, 0});
  putLE(expected, 16, 4);
  putLE(expected, 872, 4);
  expected.push_back(11);
  for (char c : std::string("APPLICATION")) expected.push_back(static_cast<std::uint8_t>(c));
  expected.insert(expected.end(), {3, 'a', 'p', 'p'});
  // Profile: kind 38, 2 options, 20 bytes, both values -1.
  expected.insert(expected.end(), {38, 0, 2, 0, 0, 0, 0, 0});
  putLE(expected, 20, 4);
  putLE(expected, 840, 4);
  expected.insert(expected.end(), {0, 0x04, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});  // send time
  expected.insert(expected.end(), {1, 0x04, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});  // receive time
  expected.insert(expected.end(), {0, 0, 0, 0});                                                // padding
  const Bytes actual = varPart(packet);
  ASSERT_EQ(expected.size(), actual.size());
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(expected[i], actual[i]) << "byte " << i;
  EXPECT_EQ(1u, packet.getNumberOfSegments());
  EXPECT_TRUE(packet.isAutoCommit());

  // The next request on that session owes nothing but the context and profile.
  RequestPacket second = newPacket();
  bool again = false;
  P::RequestSegment next = second.addSegment(P::MessageType_ExecuteDirect, false, false, *connection, 2, again);
  EXPECT_FALSE(again);
  EXPECT_EQ((std::vector<P::PartKindEnum>{P::PartKind_StatementContext, P::PartKind_Profile}), partKinds(next));
  EXPECT_FALSE(second.isAutoCommit());
}

TEST_F(RequestPacketTest, NoSessionIdNoSessionBoundParts) {
  anchor = addSession(1, "ha", 30015, 100);
  negotiate("STATEMENT", 3);
  const unsigned char context[] = {1, 2, 3};
  connection->getStatementContext().setData(context, sizeof context);
  connection->getClientInfo()->setProperty("K", "v", TROBIX_StringEncodingType::Ascii);
  RequestPacket packet = newPacket();
  P::RequestSegment segment = packet.addSegment(P::MessageType_ExecuteDirect, false, true, *connection, 0);
  EXPECT_EQ((std::vector<P::PartKindEnum>{P::PartKind_StatementContext, P::PartKind_Profile}), partKinds(segment));
  EXPECT_TRUE(segment.isScrollInsensitive());
  EXPECT_TRUE(anchor->hasClientInfoChanged());
}

TEST_F(RequestPacketTest, UnknownSessionUnderStatementRoutingGivesTheHeaderOnly) {
  anchor = addSession(1, "ha", 30015, 100);
  negotiate("STATEMENT_ONLY", 2);
  const unsigned char context[] = {1, 2, 3};
  connection->getStatementContext().setData(context, sizeof context);
  RequestPacket packet = newPacket();
  P::RequestSegment segment = packet.addSegment(P::MessageType_ExecuteDirect, true, true, *connection, 9);
  ASSERT_TRUE(segment.isValid());
  EXPECT_EQ(24u, segment.getLength());
  EXPECT_EQ(0, segment.getNumberOfParts());
  EXPECT_TRUE(segment.isAutoCommit());
  EXPECT_FALSE(segment.isScrollInsensitive());
}

TEST_F(RequestPacketTest, NoPrimaryOrAnchorYetKeepsTheSessionWaiting) {
  anchor = addSession(1, "ha", 30015, 100);
  negotiate("STATEMENT", 3);
  anchor->setAbandoned();  // no session left to be anchor or primary
  RequestPacket packet = newPacket();
  bool stateful = false;
  P::RequestSegment segment = packet.addSegment(P::MessageType_ExecuteDirect, false, false, *connection, 1, stateful);
  EXPECT_FALSE(stateful);
  EXPECT_TRUE(anchor->hasPrimarySessionChanged());
  EXPECT_EQ((std::vector<P::PartKindEnum>{P::PartKind_Profile}), partKinds(segment));
}

TEST_F(RequestPacketTest, KuvoStreamNeverCarriesTheStatementContext) {
  anchor = addSession(1, "ha", 30015, 100);
  negotiate("OFF", 0);
  const unsigned char context[] = {1, 2, 3};
  connection->getStatementContext().setData(context, sizeof context);
  RequestPacket packet = newPacket();
  P::RequestSegment segment = packet.addSegment(P::MessageType_KuvoStream, false, false, *connection, 1);
  EXPECT_EQ((std::vector<P::PartKindEnum>{P::PartKind_Profile}), partKinds(segment));
}

TEST_F(RequestPacketTest, ClientInfoValues) {
  struct Case {
    const char* name;
    bool nullSupported;
    const char* value;  // null: stored without content
    TROBIX_StringEncoding encoding;
    Bytes field;        // the value field as sent
  };
  const Case cases[] = {
      {"empty value, no null support", false, nullptr, TROBIX_StringEncodingType::Ascii, {0}},
      {"empty value, null support", true, nullptr, TROBIX_StringEncodingType::Ascii, {0xFF}},
      // U+1F600 in UTF-8 goes out as its CESU-8 surrogate pair, six bytes.
      {"outside the BMP", false, "\xF0\x9F\x98\x80", TROBIX_StringEncodingType::UTF8,
       {6, 0xED, 0xA0, 0xBD, 0xED, 0xB8, 0x80}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    connection->init(true, true, true);
    connection->getPhysicalConnections().closeAll();
    anchor = addSession(1, "ha", 30015, 100);
    negotiate("OFF", 0, c.nullSupported);
    ClientInfo* info = connection->getClientInfo();
    if (c.value == nullptr) {
      EncodedString none(allocator);
      info->ConnectProperties::setProperty("K", none);
      anchor->signalChangeOfClientInfo();
    } else {
      info->setProperty("K", c.value, c.encoding);
    }
    RequestPacket packet = newPacket();
    P::RequestSegment segment = packet.addSegment(P::MessageType_ExecuteDirect, false, false, *connection, 1);
    ASSERT_TRUE(segment.isValid());
    P::Part part = segment.FindPart(P::PartKind_ClientInfo);
    ASSERT_TRUE(part.isValid());
    Bytes data(part.getReadData(), part.getReadData() + part.getLength());
    Bytes expected = {1, 'K'};
    expected.insert(expected.end(), c.field.begin(), c.field.end());
    EXPECT_EQ(expected, data);
    EXPECT_FALSE(anchor->hasClientInfoChanged());
  }
}

TEST_F(RequestPacketTest, MoveToCopiesHeaderAndVarPart) {
  RequestPacket packet = newPacket();
  packet.addSegment(P::MessageType_ExecuteDirect, true, false, *connection, 0);
  RequestPacket larger = newPacket();
  packet.moveTo(larger);
  EXPECT_EQ(0, std::memcmp(packet.GetRawPacket(), larger.GetRawPacket(), packet.getLength()));
  packet.moveTo(packet);  // same buffer: nothing to do
  EXPECT_TRUE(larger.isAutoCommit());
  RequestPacket empty(*connection);
  EXPECT_FALSE(empty.isAutoCommit());
}

TEST_F(RequestPacketTest, ReusedBufferSendsZeroOptionsAndFillers) {
  RequestPacket packet(*connection);
  void* buffer = allocator.allocate(128);
  std::memset(buffer, 0xEE, 128);  // what an earlier request left behind
  packet.adoptBuffer(buffer, 128);
  const unsigned char* header = static_cast<const unsigned char*>(buffer);
  for (int b = 22; b < 32; ++b) EXPECT_EQ(0, header[b]) << "byte " << b;
}

}  // namespace
}  // namespace TROBIX
