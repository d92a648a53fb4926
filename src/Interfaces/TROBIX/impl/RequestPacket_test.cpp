/*
 * Checks the bytes and bookkeeping of a request as a packet builds it: packet header, segment
 * header, then the parts a session is owed. The first group runs over a real connection set up in
 * memory, where a test adds sessions, feeds in a connect reply and then asks for a segment. The
 * second group replaces the connection with a fake state that gives fixed answers and counts what
 * the packet asks and confirms. Expected bytes are put together by hand, field by field in
 * little-endian order, and compared with what the packet wrote.
 */
#include "Interfaces/TROBIX/impl/RequestPacket.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Interfaces/TROBIX/impl/ConnectProperties.hpp"
#include "Interfaces/TROBIX/impl/Connection.hpp"
#include "Interfaces/TROBIX/impl/RequestState.hpp"
#include "Interfaces/TROBIX/impl/StatementContextInfo.hpp"
#include "Interfaces/TROBIX/impl/support/EncodedString.hpp"
#include "Interfaces/TROBIX/impl/topology/Location.hpp"
#include "api/Communication/Protocol/ConnectOptionsPart.hpp"
#include "testsupport/BlockCountingAllocator.hpp"
#include "testsupport/ConnectionFixture.hpp"
#include "testsupport/FakeRuntime.hpp"
#include "testsupport/PartBytes.hpp"

namespace TROBIX {
namespace {

namespace P = Communication::Protocol;
using testsupport::boolOption;
using testsupport::Bytes;
using testsupport::intOption;
using testsupport::putLE;

constexpr std::size_t kPacketSize = 1024;

// The order of calls matters to users of this fixture: assign `anchor` from addSession first, then
// call negotiate, which reads the anchor's server connection id. Client info and statement context
// are set after that, before the segment is built.
class RequestPacketTest : public testsupport::ConnectionFixture {
 protected:
  // Connects the connection on paper: `distribution` as asked and granted,
  // the server ignoring unknown parts (so requests carry a profile) and
  // granting null client-info values when `nullValues`.
  void negotiate(const char* distribution, int grantedMode, bool nullValues = false) {
    // The property has to be in place before checkProperties and setFlagsFromConnectionProperties
    // run, as the requested distribution comes from it. The granted mode arrives separately, in
    // the options reply built next.
    connection->getProperties().put("DISTRIBUTION", distribution);
    connection->checkProperties();
    connection->setFlagsFromConnectionProperties(false);
    Bytes options = testsupport::optionsPart(
        42, {intOption(1, anchor->getServerConnectionID()), boolOption(2, true), intOption(15, grantedMode), boolOption(21, true), boolOption(28, nullValues)});
    // The view is built on a pointer into `options`, so that vector has to stay alive and
    // unchanged until evaluateConnectOptions returns.
    P::ConnectOptionsPart view(reinterpret_cast<P::RawPart*>(options.data()));
    bool forced = false;
    // A failing ASSERT leaves only this helper, not the calling test, so a failed negotiation is
    // followed by further failures in the test body; look at this one first.
    ASSERT_EQ(TROBIX_OK, connection->evaluateConnectOptions(anchor, view, forced, true));
  }

  // Adds a session without any network traffic. `id` is the client's connection id, by which
  // addSegment is later told the session, and doubles as the volume id of its location; `serverID`
  // is the id that shows up in the session context on the wire.
  viz::smart_ptr<PhysicalConnection> addSession(ClientConnectionID id, const char* host, std::uint16_t port,
                                                int serverID) {
    viz::smart_ptr<Location> target;
    // The location takes the host as a begin and end pointer, so the terminator is not part of the
    // name.
    new (target, allocator) Location(host, host + std::strlen(host), port, allocator);
    target->setVolumeID(static_cast<VolumeID>(id));
    viz::smart_ptr<PhysicalConnection> s;
    new (s, allocator) PhysicalConnection(id, connection, nullptr, 0, target, runtime, allocator);
    s->setServerConnectionID(serverID);
    connection->getPhysicalConnections().addConnection(s);
    return s;
  }

  // The buffer is zeroed so that bytes the packet leaves alone compare as zero and do not depend
  // on what the allocator returned.
  RequestPacket newPacket() {
    void* buffer = allocator.allocate(kPacketSize);
    std::memset(buffer, 0, kPacketSize);
    return RequestPacket(buffer, kPacketSize, *connection);
  }

  // Skips the 32-byte packet header, so index 0 is the first byte of the first segment header and
  // a failure's byte number counts from there.
  Bytes varPart(const RequestPacket& packet) {
    const unsigned char* raw = reinterpret_cast<const unsigned char*>(packet.GetRawPacket());
    return Bytes(raw + 32, raw + 32 + packet.getVarPartLength());
  }

  // Lists the kinds in the order they stand in the segment, so comparing the result checks order
  // and count as well as presence.
  std::vector<P::PartKindEnum> partKinds(const P::RequestSegment& segment) {
    std::vector<P::PartKindEnum> kinds;
    for (const P::Part& part : segment) kinds.push_back(part.getPartKind());
    return kinds;
  }

  // Empty until a test assigns it; negotiate dereferences it.
  viz::smart_ptr<PhysicalConnection> anchor;
};

// Sends to session 2 as primary while session 1 stays the anchor, so the two halves of the session
// context differ in id, host and port and a mix-up of the two shows in the bytes.
TEST_F(RequestPacketTest, SegmentWithAllFourStatefulPartsInOrder) {
  anchor = addSession(1, "ha", 30015, 100);
  auto primary = addSession(2, "hb", 30041, 200);
  connection->getPhysicalConnections().addAnchorConnection(anchor);
  negotiate("STATEMENT", 3);
  connection->updatePrimaryConnection(2);
  // Marks the session as owed the new routing; the flag is still set after the segment is built,
  // because building a request over a connection does not count as telling the session.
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

  // The segment length of 176 is the 24-byte header plus the four parts with their 16-byte headers
  // and padded data: 24 + (16 + 40) + (16 + 8) + (16 + 16) + (16 + 24).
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
  // The length field leaves out the padding: four integer options of 6 bytes and two hosts of 4 +
  // 2 bytes make 36, while the part takes up 40 bytes of data.
  putLE(expected, 36, 4);
  // The room is what is left for data once this part's header is placed: 1024 - 32 - 24 - 16 =
  // 952.
  putLE(expected, 952, 4);
  expected.insert(expected.end(), {1, 0x03, 200, 0, 0, 0});          // primary server connection id
  expected.insert(expected.end(), {2, 0x1D, 2, 0, 'h', 'b'});        // primary host
  // 30041 is 0x7559, so the low byte 0x59 comes first.
  expected.insert(expected.end(), {3, 0x03, 0x59, 0x75, 0, 0});      // primary port 30041
  expected.insert(expected.end(), {4, 0x03, 100, 0, 0, 0});          // anchor server connection id
  expected.insert(expected.end(), {5, 0x1D, 2, 0, 'h', 'a'});        // anchor host
  expected.insert(expected.end(), {6, 0x03, 0x3F, 0x75, 0, 0});      // anchor port 30015
  expected.insert(expected.end(), {0, 0, 0, 0});                     // padding to 8
  // Statement context: kind 39, 1 option, 8 bytes.
  expected.insert(expected.end(), {39, 0, 1, 0, 0, 0, 0, 0});
  putLE(expected, 8, 4);
  // Before the session context 968 bytes were free; its header and padded data took 56, which
  // leaves 912, and this part's own header brings that to 896.
  putLE(expected, 896, 4);
  expected.insert(expected.end(), {1, 0x21, 4, 0, 0xDE, 0xAD, 0xBE, 0xEF});  // sequence info, echoed
  // Client info: kind 57, 1 pair, 16 bytes.
  expected.insert(expected.end(), {57, 0, 1, 0, 0, 0, 0, 0});
  putLE(expected, 16, 4);
  // The statement context took 16 + 8 of the 912 bytes, leaving 888, less 16 for this header.
  putLE(expected, 872, 4);
  expected.push_back(11);
  for (char c : std::string("APPLICATION")) expected.push_back(static_cast<std::uint8_t>(c));
  // Key and value each follow a one-byte length, so the pair takes 1 + 11 + 1 + 3 = 16 bytes and
  // needs no padding.
  expected.insert(expected.end(), {3, 'a', 'p', 'p'});
  // Profile: kind 38, 2 options, 20 bytes, both values -1.
  expected.insert(expected.end(), {38, 0, 2, 0, 0, 0, 0, 0});
  putLE(expected, 20, 4);
  // The client info took 16 + 16 of 888 bytes, leaving 856, less 16 for this header.
  putLE(expected, 840, 4);
  expected.insert(expected.end(), {0, 0x04, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});  // send time
  expected.insert(expected.end(), {1, 0x04, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});  // receive time
  expected.insert(expected.end(), {0, 0, 0, 0});                                                // padding
  const Bytes actual = varPart(packet);
  // The sizes must agree before the loop, which indexes `actual` by the length of `expected`.
  ASSERT_EQ(expected.size(), actual.size());
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(expected[i], actual[i]) << "byte " << i;
  EXPECT_EQ(1u, packet.getNumberOfSegments());
  EXPECT_TRUE(packet.isAutoCommit());

  // That request was never sent: the next one on the session carries both
  // again, and so does the same packet started anew.
  RequestPacket second = newPacket();
  bool again = false;
  // Uses the opposite commit and scroll flags from the first packet, so isAutoCommit below cannot
  // be right by carrying over the earlier answer.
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
  primary->confirmChangeOfPrimarySession();
  // The two debts are settled separately, one call for the routing and this one for the client
  // info; with either left out, its part would appear again below.
  primary->confirmChangeOfClient();
  // Starts the same packet over, with its carries flags still true from the build above; they must
  // read false after the next build.
  second.reset(kPacketSize);
  bool told = false;
  P::RequestSegment after = second.addSegment(P::MessageType_ExecuteDirect, false, false, *connection, 2, told);
  EXPECT_FALSE(told);
  // Statement context and profile do not hang on what the session was told, so they go out again.
  EXPECT_EQ((std::vector<P::PartKindEnum>{P::PartKind_StatementContext, P::PartKind_Profile}), partKinds(after));
  EXPECT_FALSE(second.carriesSessionContext());
  EXPECT_FALSE(second.carriesClientInfo());
}

// Id 0 names no session, so the parts that depend on one are left out, while the statement context
// and the profile still go. The client info stays owed to the anchor, since nothing carried it.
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

// Session 9 was never added. The segment is still valid, but building stops after its header, so
// even the statement context that is set here is absent.
TEST_F(RequestPacketTest, UnknownSessionUnderStatementRoutingGivesTheHeaderOnly) {
  anchor = addSession(1, "ha", 30015, 100);
  negotiate("STATEMENT_ONLY", 2);
  const unsigned char context[] = {1, 2, 3};
  connection->getStatementContext().setData(context, sizeof context);
  RequestPacket packet = newPacket();
  P::RequestSegment segment = packet.addSegment(P::MessageType_ExecuteDirect, true, true, *connection, 9);
  ASSERT_TRUE(segment.isValid());
  // 24 bytes is the bare segment header.
  EXPECT_EQ(24u, segment.getLength());
  EXPECT_EQ(0, segment.getNumberOfParts());
  EXPECT_TRUE(segment.isAutoCommit());
  // The call asked for scroll insensitive as well as commit; in a header-only segment just the
  // commit flag is set.
  EXPECT_FALSE(segment.isScrollInsensitive());
}

// A session context names both a primary and an anchor. With neither to name, the part is left out
// and the session remains marked, so a later request can still bring it.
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

// A statement context is set and the session is known, so the message type alone keeps the part
// out; the profile still goes.
TEST_F(RequestPacketTest, KuvoStreamNeverCarriesTheStatementContext) {
  anchor = addSession(1, "ha", 30015, 100);
  negotiate("OFF", 0);
  const unsigned char context[] = {1, 2, 3};
  connection->getStatementContext().setData(context, sizeof context);
  RequestPacket packet = newPacket();
  P::RequestSegment segment = packet.addSegment(P::MessageType_KuvoStream, false, false, *connection, 1);
  EXPECT_EQ((std::vector<P::PartKindEnum>{P::PartKind_Profile}), partKinds(segment));
}

// Each field starts with a length byte. A value without content is sent as length 0, or as the
// marker 0xFF when the server granted null values.
TEST_F(RequestPacketTest, ClientInfoValues) {
  struct Case {
    const char* name;
    bool nullSupported;
    const char* value;  // null: stored without content
    TROBIX_StringEncoding encoding;
    Bytes field;        // the value field as sent
  };
  // In the last case U+1F600 less 0x10000 is 0xF600, which splits into the surrogates 0xD83D and
  // 0xDE00. Encoded one by one they give ED A0 BD and ED B8 80, so four bytes of input become six,
  // and the length byte counts the converted ones.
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
    // The previous case's session also had id 1, so it is dropped before a new one is added under
    // the same id.
    connection->getPhysicalConnections().closeAll();
    anchor = addSession(1, "ha", 30015, 100);
    negotiate("OFF", 0, c.nullSupported);
    ClientInfo* info = connection->getClientInfo();
    if (c.value == nullptr) {
      EncodedString none(allocator);
      // The qualified call reaches the base class's setter, which takes an EncodedString without
      // content. It bypasses ClientInfo's own setProperty, so the session has to be marked as owed
      // by hand on the next line.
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
    // getLength is the length without padding, so the comparison covers exactly the one pair.
    Bytes data(part.getReadData(), part.getReadData() + part.getLength());
    Bytes expected = {1, 'K'};
    expected.insert(expected.end(), c.field.begin(), c.field.end());
    EXPECT_EQ(expected, data);
    EXPECT_TRUE(packet.carriesClientInfo());
    EXPECT_TRUE(anchor->hasClientInfoChanged());  // until the request is sent
  }
}

// Both buffers have the same size here despite the name `larger`. The copy is compared over
// getLength bytes, the header and the var part in use, and the commit flag must be readable from
// the copy.
TEST_F(RequestPacketTest, MoveToCopiesHeaderAndVarPart) {
  RequestPacket packet = newPacket();
  packet.addSegment(P::MessageType_ExecuteDirect, true, false, *connection, 0);
  RequestPacket larger = newPacket();
  packet.moveTo(larger);
  EXPECT_EQ(0, std::memcmp(packet.GetRawPacket(), larger.GetRawPacket(), packet.getLength()));
  packet.moveTo(packet);  // same buffer: nothing to do
  EXPECT_TRUE(larger.isAutoCommit());
  // This packet has no buffer at all, and isAutoCommit has to answer false without a segment to
  // look at.
  RequestPacket empty(*connection);
  EXPECT_FALSE(empty.isAutoCommit());
}

// The packet header's named fields end at byte 22 (8 + 4 + 4 + 4 + 2). The ten bytes after them
// carry no value but are sent, so adopting a used buffer has to clear them.
TEST_F(RequestPacketTest, ReusedBufferSendsZeroOptionsAndFillers) {
  RequestPacket packet(*connection);
  void* buffer = allocator.allocate(128);
  std::memset(buffer, 0xEE, 128);  // what an earlier request left behind
  packet.adoptBuffer(buffer, 128);
  const unsigned char* header = static_cast<const unsigned char*>(buffer);
  for (int b = 22; b < 32; ++b) EXPECT_EQ(0, header[b]) << "byte " << b;
}

// ---- Without a connection: the packet over a state of fixed answers. ----

// Answers from its fields and counts what the packet confirmed and held.
class FakeRequestState : public RequestState {
 public:
  explicit FakeRequestState(viz::allocator& allocator) : clientInfoEntries(allocator), statementContext(allocator) {}

  // `context` is filled for kWrite alone; with the other steps the caller's object stays as it
  // was.
  SessionContextStep sessionContext(SessionContext& context) override {
    ++sessionContextAsked;
    if (step == SessionContextStep::kWrite) context = owedContext;
    return step;
  }
  void confirmSessionContext() override { ++sessionContextConfirmed; }
  // Pairs with releaseStatementContext. The counters show that each hold was given back, and
  // `held` shows whether one is open at this moment.
  const StatementContextInfo& holdStatementContext() override {
    ++holds;
    held = true;
    return statementContext;
  }
  void releaseStatementContext() noexcept override {
    ++releases;
    held = false;
  }
  // Also checks the order of calls: the packet must have released the statement context before it
  // asks for client info. `entries` is set only when something is owed and points into this
  // object, so the fake must outlive its use.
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
  // Hosts are a pointer and a length to text owned elsewhere; the tests use string literals.
  SessionContext owedContext;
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
    // The size is a parameter because some cases depend on a buffer too small for a part or even
    // for a segment.
    void* buffer = allocator.allocate(size);
    std::memset(buffer, 0, size);
    return std::make_unique<RequestPacket>(buffer, size, item);
  }

  // Unlike varPart above, this includes the 32-byte packet header.
  static Bytes packetBytes(const RequestPacket& packet) {
    const unsigned char* raw = reinterpret_cast<const unsigned char*>(packet.GetRawPacket());
    return Bytes(raw, raw + packet.getLength());
  }

  // Must stay the first member: members are initialised in declaration order, and the runtime, the
  // item and the state are all built with it.
  viz::testing::BlockCountingAllocator allocator;
  testsupport::FakeRuntime runtime{allocator};
  RuntimeItem item{runtime, allocator};
  FakeRequestState state;
};

// Checks the packet from its very first byte, header included, with 3-byte hosts, a 3-byte context
// and two pairs, so that three of the parts need a different padding from the connection test.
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
  // USER is stored before APPLICATION on purpose: the bytes below expect key order, not the order
  // of insertion.
  state.clientInfoEntries.setProperty("USER", none);
  state.clientInfoEntries.setProperty("APPLICATION", "app", TROBIX_StringEncodingType::Ascii);
  state.profile = true;

  std::unique_ptr<RequestPacket> packet = newPacket(512);
  bool stateful = false;
  P::RequestSegment segment = packet->addSegment(P::MessageType_ExecuteDirect, false, false, state, stateful);
  ASSERT_TRUE(segment.isValid());
  EXPECT_TRUE(stateful);

  // The packet comes to 216 bytes: 32 for its header and 184 for the segment, which is 24 + (16 +
  // 40) + (16 + 8) + (16 + 24) + (16 + 24).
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
  // 456 bytes were free after the segment header; the session context took 16 + 40, leaving 400,
  // less 16 for this header.
  putLE(expected, 384, 4);
  expected.insert(expected.end(), {1, 0x21, 3, 0, 0x01, 0x02, 0x03});  // sequence info, echoed
  expected.push_back(0);                                               // padding
  // Client info: kind 57, 2 pairs in key order, 22 bytes.
  expected.insert(expected.end(), {57, 0, 2, 0, 0, 0, 0, 0});
  // The first pair takes 12 + 4 bytes, and the second 5 + 1, as the null marker stands in place of
  // a length and no value follows it.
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

  // The packet confirms to the state as soon as it has written the parts, once per part; whether
  // the request is ever sent is for the state behind it to handle.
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
    // Is 1 even where no context is stored, because the packet has to hold it to find out whether
    // there is one. It is 0 when building ends before that part or the message type rules it out.
    int holds;                           // statement-context holds, each released
    // Confirmed only when pairs were written: an empty part and a part that ran out of room both
    // leave it at 0.
    int clientInfoConfirmed;
    bool stateful;
  };
  // The two tight sizes work out like this. With 80 bytes, 80 - 32 - 24 - 16 leaves 8 for a pair
  // that needs 12 + 4. With 48 bytes, 48 - 32 leaves 16, less than the 24-byte segment header.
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
      {"no room for a segment", P::MessageType_ExecuteDirect, Step::kWrite, true, true, false, true, 32 + 16, false,
       {}, 0, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new fake per case starts the counters at zero.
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
    // An invalid segment is not walked; for those cases the counters below are the whole check.
    if (c.valid) {
      std::vector<P::PartKindEnum> kinds;
      for (const P::Part& part : segment) kinds.push_back(part.getPartKind());
      EXPECT_EQ(c.parts, kinds);
      EXPECT_TRUE(segment.isAutoCommit());
    }
    EXPECT_EQ(c.holds, fake.holds);
    EXPECT_EQ(c.holds, fake.releases);
    // The table has no column for this: a session context is confirmed when one was to be written
    // and the segment came out valid, so the kWrite case without room for a segment expects 0.
    EXPECT_EQ(c.step == Step::kWrite && c.valid ? 1 : 0, fake.sessionContextConfirmed);
    EXPECT_EQ(c.clientInfoConfirmed, fake.clientInfoConfirmed);
    EXPECT_EQ(c.stateful, stateful);
  }
}

}  // namespace
}  // namespace TROBIX
