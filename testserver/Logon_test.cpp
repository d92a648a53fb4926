// Logon and CONNECT against the loopback server, with the scripted client.
#include <gtest/gtest.h>

#include <utility>

#include <cstring>
#include <set>
#include <thread>

#include "Logon.hpp"
#include "ScriptedClient.hpp"
#include "TestServer.hpp"
#include "TestServerFixture.hpp"
#include "api/Communication/Protocol/ConnectOptionsPart.hpp"
#include "api/Communication/Protocol/OptionParts.hpp"
#include "api/Communication/Protocol/Part.hpp"

namespace TestServer {
namespace {

namespace P = Communication::Protocol;


// Port i of this server belongs to volume i + 1, which the tests below rely on when they expect a
// volume number or a topology line for a given port.
Server::Options threeVolumes() {
  Server::Options options;
  options.volumes = {1, 2, 3};
  return options;
}

// Returns 0 when the reply has no error part, so a 0 alone does not show that the reply carried
// what was asked for. Taking the reply by value lets a caller pass a temporary and keeps the bytes
// alive while the segment is read.
int errorCodeOf(Bytes reply) {
  P::ReplySegment segment = firstSegment(reply);
  P::Part error = segment.FindPart(P::PartKind_Error);
  if (!error.isValid()) return 0;
  return error.getInt4(0);
}

// Logs on through the middle port, so that a server which simply reported its first volume as the
// client's own would fail.
TEST(TestServerLogon, ConnectOnThreeVolumes) {
  Server server(threeVolumes());
  ASSERT_TRUE(server.start());
  ASSERT_EQ(3u, server.ports().size());
  ScriptedClient client(server.port(1));
  Bytes reply = client.logon("SYSTEM", "Manager1");
  ASSERT_FALSE(reply.empty());
  EXPECT_EQ(1, client.authenticateRequests());
  P::ReplySegment segment = firstSegment(reply);
  ASSERT_TRUE(segment.isValid());
  ASSERT_FALSE(segment.FindPart(P::PartKind_Error).isValid());
  std::uint64_t headerId;
  // The reply's header starts with the session id. It must be the id the client adopted, and below
  // also the one the server holds for the session.
  std::memcpy(&headerId, reply.data(), 8);
  EXPECT_NE(0u, headerId);
  EXPECT_EQ(client.sessionId(), headerId);

  // [SCRAMSHA256][empty]
  EXPECT_EQ(cat(cat(Bytes{0x02, 0x00, 0x0B}, text("SCRAMSHA256")), Bytes{0x00}),
            dataOf(segment.FindPart(P::PartKind_Authentication)));

  // ConnectionID 200001, CompleteArrayExecution, DataFormatVersion2 6 (the
  // client's 6 under the level 7), EngineDataFormatVersion 7, BdxEnabled and
  // ItabParameter true, distribution 3.
  P::Part options = segment.FindPart(P::PartKind_ConnectOptions);
  EXPECT_EQ(7, options.getArgumentCount());
  // Each option is a key, a type and a value: six bytes for an INT, three for a BOOLEAN. The first
  // one is key 1, type 3 and 41 0D 03 00, which is 0x00030D41 or 200001 with the lowest byte
  // first.
  const Bytes expectedOptions = {0x01, 0x03, 0x41, 0x0D, 0x03, 0x00, 0x02, 0x1C, 0x01, 0x17, 0x03, 0x06, 0x00, 0x00,
                                 0x00, 0x10, 0x03, 0x07, 0x00, 0x00, 0x00, 0x1F, 0x1C, 0x01, 0x18, 0x1C, 0x01,
                                 0x0F, 0x03, 0x03, 0x00, 0x00, 0x00};
  EXPECT_EQ(expectedOptions, dataOf(options));

  P::Part topology = segment.FindPart(P::PartKind_TopologyInformation);
  EXPECT_EQ(3, topology.getArgumentCount());
  // The last flag is true for volume 2 alone, the one behind the port the client used.
  const Bytes expectedTopology =
      cat(cat(topologyLine(1, server.port(0), true, false), topologyLine(2, server.port(1), false, true)),
          topologyLine(3, server.port(2), false, false));
  EXPECT_EQ(expectedTopology, dataOf(topology));

  // The two requests are the AUTHENTICATE and the CONNECT. Waiting for both comes before the
  // questions about the server's own view of session 0, as the server counts them on its side of
  // the connection. The volume is given as an index, so 1 is volume 2.
  ASSERT_TRUE(server.waitForRequests(0, 2));
  EXPECT_TRUE(server.connected(0));
  EXPECT_EQ(1u, server.volumeOf(0));
  EXPECT_EQ(headerId, server.sessionIdOf(0));
}

// A logon request waits while held like any other: a test can cancel or drop
// the session it belongs to meanwhile. The logon runs on a thread that stops
// the server once answered, so a hold that is not taken ends the wait.
TEST(TestServerLogon, HeldLogonRequestsWaitForRelease) {
  for (const int type : {static_cast<int>(P::MessageType_Authenticate), static_cast<int>(P::MessageType_Connect)}) {
    SCOPED_TRACE(type);
    Server server;
    ASSERT_TRUE(server.start());
    // The hold has to be in place before the client thread starts, or the request could slip
    // through before it.
    server.holdNextRequest(type);
    Bytes reply;
    std::thread client([&] {
      ScriptedClient scripted(server.port(0));
      reply = scripted.logon("SYSTEM", "Manager1");
      server.stop();
    });
    EXPECT_EQ(0, server.waitForHeld());
    EXPECT_EQ(1u, server.requestCount(type));
    // Nothing after the held request came in: its answer is still to go.
    EXPECT_EQ(type == P::MessageType_Connect ? 1u : 0u, server.requestCount(P::MessageType_Connect));
    server.releaseHeld();
    // The client thread writes `reply` without a lock, so it may be read only after the join.
    client.join();
    EXPECT_EQ(0, errorCodeOf(reply));
    EXPECT_TRUE(firstSegment(reply).FindPart(P::PartKind_ConnectOptions).isValid());
  }
}

// The client asks for more than the server has: format 6 against level 4, and distribution 3
// against 1. The lower value wins both times, and the engine format is 4 as well, where the
// three-volume logon above got 6 and 7.
TEST(TestServerLogon, GrantedOptionsFollowTheRequest) {
  Server::Options options;
  options.dataFormatLevel = 4;
  options.distributionMode = 1;
  Server server(options);
  ASSERT_TRUE(server.start());
  ScriptedClient::ConnectRequest request;
  request.dataFormat = 6;
  request.distributionMode = 3;
  request.connectWithSessionId = true;
  ScriptedClient client(server.port());
  Bytes reply = client.logon("SYSTEM", "Manager1", request);
  P::ReplySegment segment = firstSegment(reply);
  ASSERT_TRUE(segment.isValid());
  P::ConnectOptionsPart granted(segment.FindPart(P::PartKind_ConnectOptions));
  EXPECT_EQ(4, granted.getDataFormat());
  EXPECT_EQ(4, granted.getEngineDataFormat());
  EXPECT_EQ(P::DistributionMode_Connection, granted.getClientDistributionMode());
  EXPECT_TRUE(granted.getCompleteArrayExecution());
}

TEST(TestServerLogon, ConfiguredConnectOptionsFollowTheServersOwn) {
  Server::Options options;
  // A Bool or Int setting carries its value in the number and leaves the text empty; a String
  // setting does the reverse.
  options.connectOptions = {
      {P::ConnectOption_SplitBatchCommands, ConnectOptionSetting::Kind::Bool, 1, ""},
      {P::ConnectOption_DistributionProtocolVersion, ConnectOptionSetting::Kind::Int, 1, ""},
      {P::ConnectOption_SystemID, ConnectOptionSetting::Kind::String, 0, "TST"},
  };
  Server server(options);
  ASSERT_TRUE(server.start());
  ScriptedClient client(server.port());
  Bytes reply = client.logon("SYSTEM", "Manager1");
  P::ReplySegment segment = firstSegment(reply);
  ASSERT_TRUE(segment.isValid());
  P::ConnectOptionsPart granted(segment.FindPart(P::PartKind_ConnectOptions));
  EXPECT_EQ(10, granted.getArgumentCount());  // seven of the server's own, then three
  // Key, type (BOOLEAN 28, INT 3, STRING 29 with a 2-byte length), value.
  const Bytes tail = {0x12, 0x1C, 0x01, 0x11, 0x03, 0x01, 0x00, 0x00, 0x00, 0x0B, 0x1D, 0x03, 0x00, 'T', 'S', 'T'};
  // Only the end of the part is compared, because the server's own seven options come first. The
  // tail is 3 + 6 + 7 = 16 bytes for the three configured options, in the order they were
  // configured.
  const Bytes data = dataOf(granted);
  ASSERT_GE(data.size(), tail.size());
  EXPECT_EQ(tail, Bytes(data.end() - static_cast<long>(tail.size()), data.end()));
  EXPECT_TRUE(granted.getSplitBatchCommands());
}

TEST(TestServerLogon, RequestsBeforeConnectAreRefused) {
  Server server;
  ASSERT_TRUE(server.start());
  ScriptedClient client(server.port());
  ASSERT_EQ(8u, client.handshake().size());
  // A braced list is evaluated from left to right, so the five requests go out in this order over
  // one connection. Each answer therefore also shows that the refusal before it left the
  // connection usable.
  const std::vector<std::pair<const char*, Bytes>> replies = {
      {"execute direct", client.executeDirect("SELECT 1 FROM DUMMY", true)},
      {"prepare", client.prepare("SELECT 1 FROM DUMMY")},
      {"commit", client.simple(P::MessageType_Commit)},
      {"fetch", client.fetch(P::MessageType_FetchNext, 1, 10)},
      {"disconnect", client.simple(P::MessageType_Disconnect)},
  };
  for (const auto& r : replies) {
    // The replies are const here, while firstSegment is given a buffer it may change.
    Bytes copy = r.second;
    P::ReplySegment segment = firstSegment(copy);
    ASSERT_TRUE(segment.isValid()) << r.first;
    P::Part error = segment.FindPart(P::PartKind_Error);
    ASSERT_TRUE(error.isValid()) << r.first;
    EXPECT_EQ(10, error.getInt4(0)) << r.first;
  }
  // Logon still works on a connection of its own.
  ScriptedClient other(server.port());
  Bytes reply = other.logon("SYSTEM", "Manager1");
  EXPECT_FALSE(firstSegment(reply).FindPart(P::PartKind_Error).isValid());
}

// Two logons go to each of the three volumes, one after the other. Each client is gone before the
// next one connects, so an id handed out again after its session ended would show up as a missing
// set element too.
TEST(TestServerLogon, ConnectionIdsAreUniqueAcrossVolumes) {
  Server server(threeVolumes());
  ASSERT_TRUE(server.start());
  std::set<int> ids;
  std::set<std::uint64_t> sessions;
  for (int i = 0; i < 6; ++i) {
    ScriptedClient client(server.port(static_cast<std::size_t>(i % 3)));
    Bytes reply = client.logon("SYSTEM", "Manager1");
    P::ReplySegment segment = firstSegment(reply);
    ASSERT_TRUE(segment.isValid());
    P::ConnectOptionsPart granted(segment.FindPart(P::PartKind_ConnectOptions));
    int id = 0;
    ASSERT_EQ(P::PI_OK, granted.getConnectionID(id));
    ids.insert(id);
    sessions.insert(client.sessionId());
  }
  EXPECT_EQ(6u, ids.size());
  EXPECT_EQ(6u, sessions.size());
}

// One logon that must fail. With `refuseHook` the credentials are right, so the refusal can come
// only from the hook.
struct RefusedCase {
  const char* what;
  const char* user;
  const char* password;
  bool refuseHook;
};

TEST(TestServerLogon, RefusedLogonsGetAnErrorAndNoSession) {
  const RefusedCase kCases[] = {
      {"wrong password", "SYSTEM", "Manager2", false},
      {"unknown user", "NOBODY", "Manager1", false},
      {"refuse hook", "SYSTEM", "Manager1", true},
  };
  for (const RefusedCase& c : kCases) {
    SCOPED_TRACE(c.what);
    // A fresh server for each case makes session 0 the session of that case's client.
    Server server;
    ASSERT_TRUE(server.start());
    server.setRefuseLogon(c.refuseHook);
    ScriptedClient client(server.port());
    Bytes reply = client.logon(c.user, c.password);
    ASSERT_FALSE(reply.empty());
    // A wrong password and an unknown user get the same code, so the reply does not tell which of
    // the two it was.
    EXPECT_EQ(10, errorCodeOf(reply));
    Bytes copy = reply;
    EXPECT_EQ(P::SegmentKind_Error, firstSegment(copy).getSegmentKind());
    EXPECT_FALSE(server.connected(0));
  }
}

TEST(TestServerLogon, ConnectBeforeAuthenticateIsRefused) {
  Server server;
  ASSERT_TRUE(server.start());
  ScriptedClient client(server.port());
  ASSERT_EQ(8u, client.handshake().size());
  // A CONNECT without any AUTHENTICATE before it.
  const Bytes token = encodeToken({text("SYSTEM"), text("SCRAMSHA256"), Bytes(32, 1)});
  const Bytes request = client.request(P::MessageType_Connect, [&](P::RequestSegment& s) {
    P::Part auth = s.AddPart(P::PartKind_Authentication);
    auth.AddArgument(token.data(), static_cast<int>(token.size()));
    s.ClosePart(auth);
  });
  EXPECT_EQ(10, errorCodeOf(client.roundTrip(request)));
  EXPECT_FALSE(server.connected(0));
}

TEST(TestServerLogon, SCRAMMD5InMD5Mode) {
  for (const char* password : {"Manager1", "Manager2"}) {
    SCOPED_TRACE(password);
    Server::Options options;
    options.scramMD5 = true;
    Server server(options);
    ASSERT_TRUE(server.start());
    ScriptedClient client(server.port());
    Bytes reply = client.logon("SYSTEM", password);
    ASSERT_FALSE(reply.empty());
    const bool right = std::strcmp(password, "Manager1") == 0;
    EXPECT_EQ(right ? 0 : 10, errorCodeOf(reply));
    // The session has to be registered before its state can be asked for by index.
    ASSERT_TRUE(server.waitForSessions(1));
    EXPECT_EQ(right, server.connected(0));
    if (!right) continue;
    P::ReplySegment segment = firstSegment(reply);
    // The parameter count in two bytes, the eight-byte method name behind its length, and an empty
    // parameter, which is a length of 0 alone.
    EXPECT_EQ(cat(cat(Bytes{0x02, 0x00, 0x08}, text("SCRAMMD5")), Bytes{0x00}),
              dataOf(segment.FindPart(P::PartKind_Authentication)));
  }
}

TEST(TestServerLogon, TenantDatabasesMapToVolumes) {
  Server::Options options = threeVolumes();
  // The number is an index into the volumes, not a volume number: DB3 at 2 is volume 3, behind
  // port(2).
  options.tenants = {{"DB1", 0}, {"DB3", 2}};
  Server server(options);
  ASSERT_TRUE(server.start());
  ScriptedClient client(server.port(0));
  ASSERT_EQ(8u, client.handshake().size());
  // Asks on a connection that has only done the handshake. This request is answered before any
  // logon, unlike those in RequestsBeforeConnectAreRefused.
  const auto ask = [&](const std::string& name) {
    return client.roundTrip(client.request(P::MessageType_DBConnectInfo, [&](P::RequestSegment& s) {
      P::DBConnectInfoPart part(s.AddPart(P::PartKind_DBConnectInfo));
      part.addDatabaseName(name.data(), name.size());
      s.ClosePart(part);
    }));
  };
  Bytes own = ask("DB1");
  // OnCorrectDatabase (4), BOOLEAN, true.
  EXPECT_EQ((Bytes{0x04, 0x1C, 0x01}), dataOf(firstSegment(own).FindPart(P::PartKind_DBConnectInfo)));
  Bytes other = ask("DB3");
  // Host (2) "127.0.0.1", Port (3) of the third volume, OnCorrectDatabase false.
  EXPECT_EQ(cat(cat(cat(Bytes{0x02, 0x1D, 0x09, 0x00}, text("127.0.0.1")), cat(Bytes{0x03, 0x03}, le32(server.port(2)))),
                Bytes{0x04, 0x1C, 0x00}),
            dataOf(firstSegment(other).FindPart(P::PartKind_DBConnectInfo)));
  EXPECT_EQ(3, errorCodeOf(ask("NOPE")));
}

}  // namespace
}  // namespace TestServer
