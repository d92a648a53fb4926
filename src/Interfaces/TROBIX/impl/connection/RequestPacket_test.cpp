#include "Interfaces/TROBIX/impl/connection/RequestPacket.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Interfaces/TROBIX/impl/runtime/ConnectProperties.hpp"
#include "Interfaces/TROBIX/impl/connection/Connection.hpp"
#include "Interfaces/TROBIX/impl/connection/Environment.hpp"
#include "Interfaces/TROBIX/impl/connection/ReplySegment.hpp"
#include "Interfaces/TROBIX/impl/connection/RequestState.hpp"
#include "Interfaces/TROBIX/impl/connection/StatementContextInfo.hpp"
#include "Interfaces/TROBIX/impl/support/EncodedString.hpp"
#include "Interfaces/TROBIX/impl/topology/Location.hpp"
#include "api/Communication/Protocol/ConnectOptionsPart.hpp"
#include "testsupport/BlockCountingAllocator.hpp"
#include "testsupport/ConnectionFixture.hpp"
#include "testsupport/FakeRuntime.hpp"
#include "testsupport/PartBytes.hpp"

namespace TROBIX {

class SessionContextProbe {
 public:
  static void refresh(Connection& conn, RequestPacket& packet, const PhysicalConnection& session) {
    conn.refreshSessionContext(packet, session);
  }
};

namespace {

namespace P = Communication::Protocol;
using testsupport::boolOption;
using testsupport::Bytes;
using testsupport::intOption;
using testsupport::putLE;

constexpr std::size_t kPacketSize = 1024;

// A session of `connection` to host:port, not yet added to it, whose
// location serves the volume numbered as the session.
viz::smart_ptr<PhysicalConnection> newSession(Connection& connection, Runtime& runtime, viz::allocator& allocator,
                                              ClientConnectionID id, const char* host, std::uint16_t port,
                                              int serverID) {
  viz::smart_ptr<Location> target;
  new (target, allocator) Location(host, host + std::strlen(host), port, allocator);
  target->setVolumeID(static_cast<VolumeID>(id));
  viz::smart_ptr<PhysicalConnection> s;
  new (s, allocator) PhysicalConnection(id, &connection, nullptr, 0, target, runtime, allocator);
  s->setServerConnectionID(serverID);
  return s;
}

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
    viz::smart_ptr<PhysicalConnection> s = newSession(*connection, runtime, allocator, id, host, port, serverID);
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
  // Recorded on the request; the session stays owed both until it is sent.
  EXPECT_TRUE(packet.carriesSessionContext());
  EXPECT_TRUE(packet.carriesClientInfo());
  EXPECT_TRUE(primary->hasPrimarySessionChanged());
  EXPECT_TRUE(primary->hasClientInfoChanged());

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

  // That request was never sent: the next one on the session carries both
  // again, and so does the same packet started anew.
  RequestPacket second = newPacket();
  bool again = false;
  P::RequestSegment next = second.addSegment(P::MessageType_ExecuteDirect, false, false, *connection, 2, again);
  EXPECT_TRUE(again);
  const std::vector<P::PartKindEnum> all = {P::PartKind_SessionContext, P::PartKind_StatementContext,
                                            P::PartKind_ClientInfo, P::PartKind_Profile};
  EXPECT_EQ(all, partKinds(next));
  EXPECT_FALSE(second.isAutoCommit());
  EXPECT_TRUE(second.carriesSessionContext());
  EXPECT_TRUE(second.carriesClientInfo());

  // Once the session was told, a packet started anew records nothing of
  // what its earlier build carried.
  primary->confirmChangeOfPrimarySession(packet.carriedSessionContextChange());
  primary->confirmChangeOfClient(packet.carriedClientInfoChange());
  second.reset(kPacketSize);
  bool told = false;
  P::RequestSegment after = second.addSegment(P::MessageType_ExecuteDirect, false, false, *connection, 2, told);
  EXPECT_FALSE(told);
  EXPECT_EQ((std::vector<P::PartKindEnum>{P::PartKind_StatementContext, P::PartKind_Profile}), partKinds(after));
  EXPECT_FALSE(second.carriesSessionContext());
  EXPECT_FALSE(second.carriesClientInfo());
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
      // A surrogate half is no character: the value keeps what comes before.
      {"lone surrogate half", false, "a\xED\xA0\x80", TROBIX_StringEncodingType::UTF8, {1, 'a'}},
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
    EXPECT_TRUE(packet.carriesClientInfo());
    EXPECT_TRUE(anchor->hasClientInfoChanged());  // until the request is sent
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
  // The whole header of a buffer taken over: all 0 but the var-part size,
  // the room behind the header; a size of 0 leaves that as it was.
  const struct {
    std::size_t size;
    unsigned char varPartSize[4];
  } cases[] = {{128, {96, 0, 0, 0}}, {0x10020, {0, 0, 1, 0}}, {0, {0xEE, 0xEE, 0xEE, 0xEE}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    RequestPacket packet(*connection);
    const std::size_t room = c.size < 128 ? 128 : c.size;
    void* buffer = allocator.allocate(room);
    std::memset(buffer, 0xEE, room);  // what an earlier request left behind
    packet.adoptBuffer(buffer, c.size);
    Bytes expected(32, 0);
    std::memcpy(&expected[16], c.varPartSize, 4);
    const unsigned char* header = static_cast<const unsigned char*>(buffer);
    EXPECT_EQ(expected, Bytes(header, header + 32));
    EXPECT_EQ(0xEE, header[32]);
  }
}

// Another thread's round trip makes another session primary between the
// build of a request and its send: the request names the primary of the
// moment it goes out, and tells the session only the change it read then.
TEST_F(RequestPacketTest, PrimaryChangedBetweenBuildAndSend) {
  anchor = addSession(1, "ha", 30015, 100);
  auto carrier = addSession(2, "hb", 30041, 200);
  addSession(3, "hostc", 30044, 300);
  connection->getPhysicalConnections().addAnchorConnection(anchor);
  negotiate("STATEMENT", 3);
  connection->updatePrimaryConnection(2);

  RequestPacket packet = newPacket();
  P::RequestSegment segment = packet.addSegment(P::MessageType_ExecuteDirect, false, false, *connection, 2);
  ASSERT_TRUE(segment.isValid());
  ASSERT_TRUE(packet.carriesSessionContext());
  connection->updatePrimaryConnection(3);
  SessionContextProbe::refresh(*connection, packet, *carrier);

  ASSERT_TRUE(packet.carriesSessionContext());
  P::Part part = packet.getFirstSegment().getFirstPart();
  ASSERT_EQ(P::PartKind_SessionContext, part.getPartKind());
  const Bytes expected = {1, 0x03, 0x2C, 0x01, 0, 0,                // primary server connection id 300
                          2, 0x1D, 5, 0, 'h', 'o', 's', 't', 'c',   // primary host
                          3, 0x03, 0x5C, 0x75, 0, 0,                // primary port 30044
                          4, 0x03, 100, 0, 0, 0,                    // anchor server connection id
                          5, 0x1D, 2, 0, 'h', 'a',                  // anchor host
                          6, 0x03, 0x3F, 0x75, 0, 0};               // anchor port 30015
  EXPECT_EQ(expected, Bytes(part.getReadData(), part.getReadData() + part.getLength()));
  EXPECT_EQ(6, part.getArgumentCount());
  EXPECT_EQ((std::vector<P::PartKindEnum>{P::PartKind_SessionContext, P::PartKind_Profile}),
            partKinds(packet.getFirstSegment()));

  // Sent: the change it read is told. A change after that read stays owed.
  EXPECT_EQ(carrier->primarySessionChangeCount(), packet.carriedSessionContextChange());
  connection->updatePrimaryConnection(2);
  carrier->confirmChangeOfPrimarySession(packet.carriedSessionContextChange());
  EXPECT_TRUE(carrier->hasPrimarySessionChanged());
  carrier->confirmChangeOfPrimarySession(carrier->primarySessionChangeCount());
  EXPECT_FALSE(carrier->hasPrimarySessionChanged());

  // A commit alone between build and send: the transaction ends, and the
  // request names the session chosen as primary afterwards, not session 3.
  connection->updatePrimaryConnection(3);
  RequestPacket afterCommit = newPacket();
  afterCommit.addSegment(P::MessageType_ExecuteDirect, false, false, *connection, 2);
  ASSERT_TRUE(afterCommit.carriesSessionContext());
  connection->transaction().record().end();
  SessionContextProbe::refresh(*connection, afterCommit, *carrier);
  ASSERT_EQ(2, connection->getPrimaryConnection());  // the choice of the set after the end
  P::Part named = afterCommit.getFirstSegment().getFirstPart();
  ASSERT_EQ(P::PartKind_SessionContext, named.getPartKind());
  const Bytes chosen = {1, 0x03, 200, 0, 0, 0, 2, 0x1D, 2, 0, 'h', 'b', 3, 0x03, 0x59, 0x75, 0, 0,
                        4, 0x03, 100, 0, 0, 0, 5, 0x1D, 2, 0, 'h', 'a', 6, 0x03, 0x3F, 0x75, 0, 0};
  EXPECT_EQ(chosen, Bytes(named.getReadData(), named.getReadData() + named.getLength()));
}

// A client-information change made while a request carrying the entries
// before it is on its way: that request's confirm leaves the session owed
// the change, and a late confirm of an older request does not undo a newer.
TEST_F(RequestPacketTest, ClientInfoChangedWhileARequestIsOnItsWay) {
  anchor = addSession(1, "ha", 30015, 100);
  negotiate("OFF", 0);
  ClientInfo* info = connection->getClientInfo();
  info->setProperty("APPLICATION", "old", TROBIX_StringEncodingType::Ascii);
  RequestPacket inFlight = newPacket();
  inFlight.addSegment(P::MessageType_ExecuteDirect, false, false, *connection, 1);
  ASSERT_TRUE(inFlight.carriesClientInfo());

  info->setProperty("APPLICATION", "new", TROBIX_StringEncodingType::Ascii);
  anchor->confirmChangeOfClient(inFlight.carriedClientInfoChange());
  EXPECT_TRUE(anchor->hasClientInfoChanged());

  RequestPacket next = newPacket();
  P::RequestSegment segment = next.addSegment(P::MessageType_ExecuteDirect, false, false, *connection, 1);
  P::Part part = segment.FindPart(P::PartKind_ClientInfo);
  ASSERT_TRUE(part.isValid());
  Bytes expected = {11};
  for (char c : std::string("APPLICATION")) expected.push_back(static_cast<std::uint8_t>(c));
  expected.insert(expected.end(), {3, 'n', 'e', 'w'});
  EXPECT_EQ(expected, Bytes(part.getReadData(), part.getReadData() + part.getLength()));
  anchor->confirmChangeOfClient(next.carriedClientInfoChange());
  EXPECT_FALSE(anchor->hasClientInfoChanged());
  anchor->confirmChangeOfClient(inFlight.carriedClientInfoChange());
  EXPECT_FALSE(anchor->hasClientInfoChanged());
}

// ---- Through the round trip: what goes out on the session. ----

// A runtime whose sessions keep the bytes of the last request and answer it
// with an empty reply of its header, in the request's buffer.
class RecordingRuntime : public testsupport::FakeRuntime {
 public:
  explicit RecordingRuntime(viz::allocator& allocator) : FakeRuntime(allocator), m_allocator(allocator) {}

  bool openSession(const char*, SessionHandle& session, std::uint64_t&, ServerVersionInfo&, TraceContext*, Error&,
                   std::uint32_t) override {
    new (session, m_allocator) CommunicationHandle();
    return true;
  }
  bool request(const SessionHandle&, const void* const* data, const std::size_t* lengths, std::size_t count,
               std::int64_t& sendtime, Error&) override {
    sent.clear();
    for (std::size_t i = 0; i < count; ++i) {
      const unsigned char* piece = static_cast<const unsigned char*>(data[i]);
      sent.insert(sent.end(), piece, piece + lengths[i]);
    }
    sendtime = 0;
    return true;
  }
  bool receive(const SessionHandle&, void*& data, std::size_t& length, viz::allocator&, ExpectedReply*,
               std::int64_t& receivetime, Error&) override {
    P::RequestPacket request(reinterpret_cast<P::RawPacket*>(sent.data()));
    P::ReplyPacket reply(static_cast<P::RawPacket*>(data), static_cast<unsigned>(length));
    reply.Init(request.getSessionID(), request.getPacketCount());
    (void)reply.AddSegment(false);  // the buffer is the request's: room enough
    length = reply.getLength();
    receivetime = 0;
    return true;
  }

  Bytes sent;

 private:
  viz::allocator& m_allocator;
};

class RoundTripRefresh : public ::testing::Test {
 protected:
  RoundTripRefresh() : connection(environment.getConnection(allocator)) {}
  ~RoundTripRefresh() override { environment.releaseConnection(connection); }

  viz::smart_ptr<PhysicalConnection> openSession(ClientConnectionID id, const char* host, std::uint16_t port,
                                                 int serverID) {
    viz::smart_ptr<PhysicalConnection> s = newSession(*connection, runtime, allocator, id, host, port, serverID);
    Runtime::ServerVersionInfo version;
    EXPECT_EQ(TROBIX_OK, s->open("DB", connection->getProperties(), version, connection->error()));
    connection->getPhysicalConnections().addConnection(s);
    return s;
  }

  viz::testing::BlockCountingAllocator allocator;
  RecordingRuntime runtime{allocator};
  Environment environment{&runtime};
  Connection* connection;
};

// Built while session 2 is primary, sent after another thread's round trip
// made session 3 primary: the request names session 3, the command behind
// the part goes out whole, and the carrying session counts as told.
TEST_F(RoundTripRefresh, RequestNamesThePrimaryOfItsSend) {
  auto anchor = openSession(1, "ha", 30015, 100);
  auto carrier = openSession(2, "hb", 30041, 200);
  openSession(3, "hostc", 30044, 300);
  connection->getPhysicalConnections().addAnchorConnection(anchor);
  connection->getProperties().put("DISTRIBUTION", "STATEMENT");
  connection->checkProperties();
  connection->setFlagsFromConnectionProperties(false);
  Bytes options = testsupport::optionsPart(
      42, {intOption(1, 100), boolOption(2, true), intOption(15, 3), boolOption(21, true), boolOption(28, false)});
  P::ConnectOptionsPart view(reinterpret_cast<P::RawPart*>(options.data()));
  bool forced = false;
  ASSERT_EQ(TROBIX_OK, connection->evaluateConnectOptions(anchor, view, forced, true));
  ASSERT_TRUE(connection->isSessionContextHandlingNecessary());
  const Bytes named = {1, 0x03, 0x2C, 0x01, 0, 0,  2, 0x1D, 5, 0, 'h', 'o', 's', 't', 'c', 3, 0x03, 0x5C, 0x75, 0, 0,
                       4, 0x03, 100,  0,    0, 0,  5, 0x1D, 2, 0, 'h', 'a', 6,   0x03, 0x3F, 0x75, 0,    0};
  for (const bool split : {false, true}) {
    SCOPED_TRACE(split ? "split send" : "whole round trip");
    connection->updatePrimaryConnection(2);
    RequestPacket request(*connection);
    ASSERT_EQ(TROBIX_OK, connection->getRequestPacket(request, connection->error(), 0));
    P::RequestSegment segment = request.addSegment(P::MessageType_ExecuteDirect, false, false, *connection, 2);
    P::Part command = segment.AddPart(P::PartKind_Command);
    ASSERT_EQ(P::PI_OK, command.AddArgument("SELECT 1", 8));
    ASSERT_EQ(P::PI_OK, segment.ClosePart(command));
    ASSERT_TRUE(request.carriesSessionContext());
    connection->updatePrimaryConnection(3);

    ReplyPacket reply;
    const Connection::ExecutionFlags flags;
    if (split) {
      ASSERT_EQ(TROBIX_OK, connection->sqlasend(2, request, flags, connection->error()));
    } else {
      bool receiveFailed = false;
      ASSERT_EQ(TROBIX_OK, connection->sqlaexecute(2, request, reply, flags, connection->error(), receiveFailed));
    }
    P::RequestPacket sent(reinterpret_cast<P::RawPacket*>(runtime.sent.data()));
    ASSERT_TRUE(sent.validate(static_cast<unsigned>(runtime.sent.size()), false));
    P::Part first = sent.getFirstSegment().getFirstPart();
    ASSERT_EQ(P::PartKind_SessionContext, first.getPartKind());
    EXPECT_EQ(named, Bytes(first.getReadData(), first.getReadData() + first.getLength()));
    P::Part text = sent.getFirstSegment().FindPart(P::PartKind_Command);
    ASSERT_TRUE(text.isValid());
    EXPECT_EQ((Bytes{'S', 'E', 'L', 'E', 'C', 'T', ' ', '1'}), Bytes(text.getReadData(), text.getReadData() + 8));
    EXPECT_FALSE(carrier->hasPrimarySessionChanged());
    if (split) {
      ASSERT_EQ(TROBIX_OK, connection->sqlareceive(2, request, reply, flags, P::MessageType_ExecuteDirect, false,
                                                   connection->error()));
    }
  }
}

// ---- Without a connection: the packet over a state of fixed answers. ----

// Answers from its fields and counts what the packet confirmed and held.
class FakeRequestState : public RequestState {
 public:
  explicit FakeRequestState(viz::allocator& allocator) : clientInfoEntries(allocator), statementContext(allocator) {}

  SessionContextStep sessionContext(SessionContext& context) override {
    ++sessionContextAsked;
    if (step == SessionContextStep::kWrite) context = owedContext;
    return step;
  }
  SessionContextStep currentSessionContext(SessionContext& context) override {
    if (currentStep == SessionContextStep::kWrite) context = currentContext;
    return currentStep;
  }
  void confirmSessionContext() override { ++sessionContextConfirmed; }
  const StatementContextInfo& holdStatementContext() override {
    ++holds;
    held = true;
    return statementContext;
  }
  void releaseStatementContext() noexcept override {
    ++releases;
    held = false;
  }
  OwedClientInfo owedClientInfo() override {
    EXPECT_FALSE(held) << "the statement context is held past its part";
    OwedClientInfo owed;
    if (clientInfoOwed) owed.entries = &clientInfoEntries;
    owed.nullValues = nullValues;
    return owed;
  }
  void confirmClientInfo() override { ++clientInfoConfirmed; }
  bool wantsProfile() const override { return profile; }

  // What the state owes.
  SessionContextStep step = SessionContextStep::kNone;
  SessionContext owedContext;
  // The sessions of the moment the request goes out.
  SessionContextStep currentStep = SessionContextStep::kNone;
  SessionContext currentContext;
  ConnectProperties clientInfoEntries;
  bool clientInfoOwed = false;
  bool nullValues = false;
  StatementContextInfo statementContext;
  bool profile = false;

  // What the packet did.
  int sessionContextAsked = 0;
  int sessionContextConfirmed = 0;
  int holds = 0;
  int releases = 0;
  bool held = false;
  int clientInfoConfirmed = 0;
};

class RequestPacketStateTest : public ::testing::Test {
 protected:
  RequestPacketStateTest() : state(allocator) {}

  // A zeroed buffer of `size` bytes in a packet of its own.
  std::unique_ptr<RequestPacket> newPacket(std::size_t size) {
    void* buffer = allocator.allocate(size);
    std::memset(buffer, 0, size);
    return std::make_unique<RequestPacket>(buffer, size, item);
  }

  static Bytes packetBytes(const RequestPacket& packet) {
    const unsigned char* raw = reinterpret_cast<const unsigned char*>(packet.GetRawPacket());
    return Bytes(raw, raw + packet.getLength());
  }

  viz::testing::BlockCountingAllocator allocator;
  testsupport::FakeRuntime runtime{allocator};
  RuntimeItem item{runtime, allocator};
  FakeRequestState state;
};

TEST_F(RequestPacketStateTest, WholePacketOfEveryOwedPartWithoutAConnection) {
  state.step = RequestState::SessionContextStep::kWrite;
  state.owedContext.primaryServerConnectionID = 7;
  state.owedContext.primaryHost = "db1";
  state.owedContext.primaryHostLength = 3;
  state.owedContext.primaryPort = 30013;
  state.owedContext.anchorServerConnectionID = 5;
  state.owedContext.anchorHost = "db0";
  state.owedContext.anchorHostLength = 3;
  state.owedContext.anchorPort = 30015;
  const unsigned char context[] = {0x01, 0x02, 0x03};
  state.statementContext.setData(context, sizeof context);
  state.clientInfoOwed = true;
  state.nullValues = true;
  const EncodedString none(allocator);
  state.clientInfoEntries.setProperty("USER", none);
  state.clientInfoEntries.setProperty("APPLICATION", "app", TROBIX_StringEncodingType::Ascii);
  state.profile = true;

  std::unique_ptr<RequestPacket> packet = newPacket(512);
  bool stateful = false;
  P::RequestSegment segment = packet->addSegment(P::MessageType_ExecuteDirect, false, false, state, stateful);
  ASSERT_TRUE(segment.isValid());
  EXPECT_TRUE(stateful);

  Bytes expected;
  // Packet header.
  putLE(expected, 0, 8);    // session id: the round trip sets it
  putLE(expected, 0, 4);    // packet count
  putLE(expected, 184, 4);  // var-part length: the one segment
  putLE(expected, 480, 4);  // var-part size: 512 - 32
  putLE(expected, 1, 2);    // number of segments
  putLE(expected, 0, 10);   // options and filler
  // Segment header.
  putLE(expected, 184, 4);  // segment length
  putLE(expected, 0, 4);    // segment offset
  putLE(expected, 4, 2);    // number of parts
  putLE(expected, 1, 2);    // segment number
  expected.push_back(1);    // kind: request
  expected.push_back(2);    // message type: execute direct
  expected.push_back(0);    // no commit
  expected.push_back(0);    // command options: none
  putLE(expected, 0, 8);    // filler
  // Session context: kind 34, 6 options, 38 bytes, 456 - 16 bytes of room.
  expected.insert(expected.end(), {34, 0, 6, 0, 0, 0, 0, 0});
  putLE(expected, 38, 4);
  putLE(expected, 440, 4);
  expected.insert(expected.end(), {1, 0x03, 7, 0, 0, 0});            // primary server connection id
  expected.insert(expected.end(), {2, 0x1D, 3, 0, 'd', 'b', '1'});   // primary host
  expected.insert(expected.end(), {3, 0x03, 0x3D, 0x75, 0, 0});      // primary port 30013
  expected.insert(expected.end(), {4, 0x03, 5, 0, 0, 0});            // anchor server connection id
  expected.insert(expected.end(), {5, 0x1D, 3, 0, 'd', 'b', '0'});   // anchor host
  expected.insert(expected.end(), {6, 0x03, 0x3F, 0x75, 0, 0});      // anchor port 30015
  expected.insert(expected.end(), {0, 0});                           // padding to 8
  // Statement context: kind 39, 1 option, 7 bytes.
  expected.insert(expected.end(), {39, 0, 1, 0, 0, 0, 0, 0});
  putLE(expected, 7, 4);
  putLE(expected, 384, 4);
  expected.insert(expected.end(), {1, 0x21, 3, 0, 0x01, 0x02, 0x03});  // sequence info, echoed
  expected.push_back(0);                                               // padding
  // Client info: kind 57, 2 pairs in key order, 22 bytes.
  expected.insert(expected.end(), {57, 0, 2, 0, 0, 0, 0, 0});
  putLE(expected, 22, 4);
  putLE(expected, 360, 4);
  expected.push_back(11);
  for (char c : std::string("APPLICATION")) expected.push_back(static_cast<std::uint8_t>(c));
  expected.insert(expected.end(), {3, 'a', 'p', 'p'});
  expected.insert(expected.end(), {4, 'U', 'S', 'E', 'R', 0xFF});  // empty value: NULL
  expected.insert(expected.end(), {0, 0});                         // padding
  // Profile: kind 38, 2 options, 20 bytes, both values -1.
  expected.insert(expected.end(), {38, 0, 2, 0, 0, 0, 0, 0});
  putLE(expected, 20, 4);
  putLE(expected, 320, 4);
  expected.insert(expected.end(), {0, 0x04, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});  // send time
  expected.insert(expected.end(), {1, 0x04, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});  // receive time
  expected.insert(expected.end(), {0, 0, 0, 0});                                                // padding
  const Bytes actual = packetBytes(*packet);
  ASSERT_EQ(expected.size(), actual.size());
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(expected[i], actual[i]) << "byte " << i;

  EXPECT_EQ(1, state.sessionContextConfirmed);
  EXPECT_EQ(1, state.clientInfoConfirmed);
  EXPECT_EQ(1, state.holds);
  EXPECT_EQ(1, state.releases);
}

// What the packet asks of the state and confirms to it, for one owed set.
TEST_F(RequestPacketStateTest, PartsFollowTheState) {
  using Step = RequestState::SessionContextStep;
  struct Case {
    const char* name;
    P::MessageTypeEnum type;
    Step step;
    bool statementContext;  // a context to send back is held
    bool clientInfoOwed;
    bool emptyClientInfo;
    bool profile;
    std::size_t packetSize;
    bool valid;                          // the returned segment
    std::vector<P::PartKindEnum> parts;  // the parts written
    int holds;                           // statement-context holds, each released
    int clientInfoConfirmed;
    bool stateful;
  };
  const Case cases[] = {
      {"nothing owed", P::MessageType_ExecuteDirect, Step::kNone, false, false, false, false, 512, true, {}, 1, 0,
       false},
      {"statement context and profile", P::MessageType_ExecuteDirect, Step::kNone, true, false, false, true, 512, true,
       {P::PartKind_StatementContext, P::PartKind_Profile}, 1, 0, false},
      {"session that cannot be told", P::MessageType_ExecuteDirect, Step::kHeaderOnly, true, true, false, true, 512,
       true, {}, 0, 0, false},
      {"stream", P::MessageType_KuvoStream, Step::kNone, true, false, false, true, 512, true, {P::PartKind_Profile}, 0,
       0, false},
      {"session context and client info", P::MessageType_Execute, Step::kWrite, true, true, false, false, 512, true,
       {P::PartKind_SessionContext, P::PartKind_StatementContext, P::PartKind_ClientInfo}, 1, 1, true},
      // An empty map goes out as an empty part and leaves the session owed.
      {"empty client info", P::MessageType_ExecuteDirect, Step::kNone, false, true, true, false, 512, true,
       {P::PartKind_ClientInfo}, 1, 0, false},
      // Room for the part header but not for the pair: the segment is unusable.
      {"client info without room", P::MessageType_ExecuteDirect, Step::kNone, false, true, false, true,
       32 + 24 + 16 + 8, false, {}, 1, 0, false},
      // Behind a client-info part of 32 bytes, the profile's header and its
      // two values of 10 bytes (24 with padding). A profile that announces
      // two values and carries fewer never goes out, and client information
      // in a segment given up stays owed.
      {"profile without room for a value", P::MessageType_ExecuteDirect, Step::kNone, false, true, false, true,
       32 + 24 + 32 + 16 + 8, false, {}, 1, 0, false},
      {"profile with room for one value", P::MessageType_ExecuteDirect, Step::kNone, false, true, false, true,
       32 + 24 + 32 + 16 + 16, false, {}, 1, 0, false},
      {"profile with room for both values", P::MessageType_ExecuteDirect, Step::kNone, false, true, false, true,
       32 + 24 + 32 + 16 + 24, true, {P::PartKind_ClientInfo, P::PartKind_Profile}, 1, 1, false},
      {"no room for a profile header", P::MessageType_ExecuteDirect, Step::kNone, false, true, false, true,
       32 + 24 + 32 + 8, true, {P::PartKind_ClientInfo}, 1, 1, false},
      {"no room for a segment", P::MessageType_ExecuteDirect, Step::kWrite, true, true, false, true, 32 + 16, false,
       {}, 0, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeRequestState fake(allocator);
    fake.step = c.step;
    fake.owedContext.primaryHost = "p";
    fake.owedContext.primaryHostLength = 1;
    fake.owedContext.anchorHost = "a";
    fake.owedContext.anchorHostLength = 1;
    fake.clientInfoOwed = c.clientInfoOwed;
    if (!c.emptyClientInfo) fake.clientInfoEntries.setProperty("APPLICATION", "app", TROBIX_StringEncodingType::Ascii);
    const unsigned char context[] = {9};
    if (c.statementContext) fake.statementContext.setData(context, sizeof context);
    fake.profile = c.profile;

    std::unique_ptr<RequestPacket> packet = newPacket(c.packetSize);
    bool stateful = false;
    P::RequestSegment segment = packet->addSegment(c.type, true, false, fake, stateful);
    EXPECT_EQ(c.valid, segment.isValid());
    if (c.valid) {
      std::vector<P::PartKindEnum> kinds;
      for (const P::Part& part : segment) kinds.push_back(part.getPartKind());
      EXPECT_EQ(c.parts, kinds);
      EXPECT_TRUE(segment.isAutoCommit());
    }
    EXPECT_EQ(c.holds, fake.holds);
    EXPECT_EQ(c.holds, fake.releases);
    EXPECT_EQ(c.step == Step::kWrite && c.valid ? 1 : 0, fake.sessionContextConfirmed);
    EXPECT_EQ(c.clientInfoConfirmed, fake.clientInfoConfirmed);
    EXPECT_EQ(c.stateful, stateful);
  }
}

// The session context as the fake names it: ids, hosts and ports.
RequestState::SessionContext namedContext(std::int32_t primaryID, const char* primaryHost, int primaryPort,
                                          std::int32_t anchorID, const char* anchorHost, int anchorPort) {
  RequestState::SessionContext context;
  context.primaryServerConnectionID = primaryID;
  context.primaryHost = primaryHost;
  context.primaryHostLength = static_cast<unsigned>(std::strlen(primaryHost));
  context.primaryPort = primaryPort;
  context.anchorServerConnectionID = anchorID;
  context.anchorHost = anchorHost;
  context.anchorHostLength = static_cast<unsigned>(std::strlen(anchorHost));
  context.anchorPort = anchorPort;
  return context;
}

// Built with the sessions of db1 and db0, sent when db1 has given way to a
// primary with a longer name: the part grows and the parts behind it move.
TEST_F(RequestPacketStateTest, SessionContextRewrittenWithTheSessionsOfTheSend) {
  state.step = RequestState::SessionContextStep::kWrite;
  state.owedContext = namedContext(7, "db1", 30013, 5, "db0", 30015);
  const unsigned char context[] = {0x01, 0x02, 0x03};
  state.statementContext.setData(context, sizeof context);
  state.profile = true;
  std::unique_ptr<RequestPacket> packet = newPacket(512);
  bool stateful = false;
  ASSERT_TRUE(packet->addSegment(P::MessageType_ExecuteDirect, false, false, state, stateful).isValid());
  state.currentStep = RequestState::SessionContextStep::kWrite;
  state.currentContext = namedContext(9, "primary-2", 30017, 5, "db0", 30015);
  state.currentContext.change = 7;
  packet->refreshSessionContext(state);
  EXPECT_TRUE(packet->carriesSessionContext());
  EXPECT_EQ(7u, packet->carriedSessionContextChange());

  Bytes expected;
  // Packet header.
  putLE(expected, 0, 8);    // session id
  putLE(expected, 0, 4);    // packet count
  putLE(expected, 152, 4);  // var-part length: 8 more than built
  putLE(expected, 480, 4);  // var-part size
  putLE(expected, 1, 2);    // number of segments
  putLE(expected, 0, 10);   // options and filler
  // Segment header.
  putLE(expected, 152, 4);  // segment length
  putLE(expected, 0, 4);    // segment offset
  putLE(expected, 3, 2);    // number of parts
  putLE(expected, 1, 2);    // segment number
  expected.insert(expected.end(), {1, 2, 0, 0});
  putLE(expected, 0, 8);  // filler
  // Session context: 44 bytes now, its room as when it was added.
  expected.insert(expected.end(), {34, 0, 6, 0, 0, 0, 0, 0});
  putLE(expected, 44, 4);
  putLE(expected, 440, 4);
  expected.insert(expected.end(), {1, 0x03, 9, 0, 0, 0});                                        // primary id
  expected.insert(expected.end(), {2, 0x1D, 9, 0, 'p', 'r', 'i', 'm', 'a', 'r', 'y', '-', '2'});  // primary host
  expected.insert(expected.end(), {3, 0x03, 0x41, 0x75, 0, 0});                                  // port 30017
  expected.insert(expected.end(), {4, 0x03, 5, 0, 0, 0});                                        // anchor id
  expected.insert(expected.end(), {5, 0x1D, 3, 0, 'd', 'b', '0'});                              // anchor host
  expected.insert(expected.end(), {6, 0x03, 0x3F, 0x75, 0, 0});                                  // port 30015
  expected.insert(expected.end(), {0, 0, 0, 0});                                                 // padding to 8
  // Statement context: 8 bytes less room behind it than when built.
  expected.insert(expected.end(), {39, 0, 1, 0, 0, 0, 0, 0});
  putLE(expected, 7, 4);
  putLE(expected, 376, 4);
  expected.insert(expected.end(), {1, 0x21, 3, 0, 0x01, 0x02, 0x03, 0});
  // Profile.
  expected.insert(expected.end(), {38, 0, 2, 0, 0, 0, 0, 0});
  putLE(expected, 20, 4);
  putLE(expected, 352, 4);
  expected.insert(expected.end(), {0, 0x04, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
  expected.insert(expected.end(), {1, 0x04, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
  expected.insert(expected.end(), {0, 0, 0, 0});
  const Bytes actual = packetBytes(*packet);
  ASSERT_EQ(expected.size(), actual.size());
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(expected[i], actual[i]) << "byte " << i;
  EXPECT_EQ(0, packet->storeProfile(11, 12));
  // The times go into the profile part where the rewrite moved it: the
  // last 24 bytes are its two options and the padding.
  const std::size_t sendValue = expected.size() - 24 + 2;
  const std::size_t receiveValue = sendValue + 10;
  for (std::size_t i = 0; i < 8; ++i) {
    expected[sendValue + i] = i == 0 ? 11 : 0;
    expected[receiveValue + i] = i == 0 ? 12 : 0;
  }
  EXPECT_EQ(expected, packetBytes(*packet));
}

// A packet rewritten at send equals one built then with the sessions of the
// send, whatever the change; sessions that cannot be named take the part
// out, as a build that owed nothing would have it.
TEST_F(RequestPacketStateTest, RewrittenPacketEqualsOneBuiltAtTheSend) {
  using Step = RequestState::SessionContextStep;
  const RequestState::SessionContext built = namedContext(7, "db1", 30013, 5, "db0", 30015);
  struct Case {
    const char* name;
    Step current;
    RequestState::SessionContext context;
    int segments;
    std::size_t packetSize;  // 0: just what the build takes
    bool carried;            // the packet still carries the context
  };
  const Case cases[] = {
      {"unchanged", Step::kWrite, built, 1, 512, true},
      {"shorter host", Step::kWrite, namedContext(8, "p", 1, 5, "db0", 30015), 1, 512, true},
      {"longer hosts, two segments", Step::kWrite, namedContext(8, "primary-host", 1, 6, "anchor-host", 2), 2, 512,
       true},
      {"no primary now", Step::kNone, built, 2, 512, false},
      {"primary gone from the set", Step::kHeaderOnly, built, 1, 512, false},
      {"no room to grow", Step::kWrite, namedContext(8, "primary-host", 1, 5, "db0", 30015), 1, 0, false},
  };
  const unsigned char context[] = {0x01, 0x02, 0x03};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto build = [&](std::size_t size, Step step, const RequestState::SessionContext& values) {
      FakeRequestState fake(allocator);
      fake.step = step;
      fake.owedContext = values;
      fake.statementContext.setData(context, sizeof context);
      fake.profile = true;
      std::unique_ptr<RequestPacket> packet = newPacket(size);
      for (int i = 0; i < c.segments; ++i) {
        bool stateful = false;
        P::RequestSegment segment = packet->addSegment(P::MessageType_ExecuteDirect, i == 0, false, fake, stateful);
        EXPECT_TRUE(segment.isValid());
        // A caller's part behind the owed ones.
        P::Part own = segment.AddPart(P::PartKind_Command);
        EXPECT_EQ(P::PI_OK, own.AddData("SELECT 1", 8));
        EXPECT_EQ(P::PI_OK, segment.ClosePart(own));
      }
      return packet;
    };
    std::size_t size = c.packetSize;
    if (size == 0) size = build(512, Step::kWrite, built)->getLength();
    FakeRequestState fake(allocator);
    fake.currentStep = c.current;
    fake.currentContext = c.context;
    std::unique_ptr<RequestPacket> sent = build(size, Step::kWrite, built);
    sent->refreshSessionContext(fake);
    EXPECT_EQ(c.carried, sent->carriesSessionContext());
    std::unique_ptr<RequestPacket> reference = build(size, c.carried ? Step::kWrite : Step::kNone, c.context);
    EXPECT_EQ(packetBytes(*reference), packetBytes(*sent));
  }
}

// A host name too long for the packet's scratch on the stack is written
// aside in memory of the allocator; without that memory the part is taken
// out, as a build that owed nothing would have it, and the session stays
// owed the context.
TEST_F(RequestPacketStateTest, LongHostWrittenAsideOrTakenOutWithoutMemory) {
  const std::string longHost(1500, 'h');
  const RequestState::SessionContext built = namedContext(7, "db1", 30013, 5, "db0", 30015);
  const RequestState::SessionContext now = namedContext(8, longHost.c_str(), 30017, 5, "db0", 30015);
  const auto build = [&](RequestState::SessionContextStep step, const RequestState::SessionContext& values) {
    FakeRequestState fake(allocator);
    fake.step = step;
    fake.owedContext = values;
    fake.profile = true;
    std::unique_ptr<RequestPacket> packet = newPacket(4096);
    bool stateful = false;
    EXPECT_TRUE(packet->addSegment(P::MessageType_ExecuteDirect, false, false, fake, stateful).isValid());
    return packet;
  };
  for (const bool memory : {true, false}) {
    SCOPED_TRACE(memory ? "memory" : "no memory");
    std::unique_ptr<RequestPacket> sent = build(RequestState::SessionContextStep::kWrite, built);
    FakeRequestState fake(allocator);
    fake.currentStep = RequestState::SessionContextStep::kWrite;
    fake.currentContext = now;
    if (!memory) allocator.setMalfunctionStartCounter(1);
    sent->refreshSessionContext(fake);
    allocator.setMalfunctionStartCounter(0);
    EXPECT_EQ(memory, sent->carriesSessionContext());
    const std::unique_ptr<RequestPacket> reference =
        build(memory ? RequestState::SessionContextStep::kWrite : RequestState::SessionContextStep::kNone, now);
    EXPECT_EQ(packetBytes(*reference), packetBytes(*sent));
  }
}

}  // namespace
}  // namespace TROBIX
