// Connect and the round trip against the loopback server.
#include <gtest/gtest.h>
#include <netdb.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "Interfaces/TROBIX/impl/runtime/ClientRuntime.hpp"
#include "Interfaces/TROBIX/impl/connection/Connection.hpp"
#include "Interfaces/TROBIX/impl/connection/Environment.hpp"
#include "Interfaces/TROBIX/impl/connection/ReplySegment.hpp"
#include "Interfaces/TROBIX/impl/connection/RequestPacket.hpp"
#include "TestServerFixture.hpp"
#include "api/Communication/Protocol/ConnectOptionsPart.hpp"
#include "api/Communication/Protocol/ConnectionURI.hpp"
#include "testsupport/ConnectionOnServer.hpp"
#include "testsupport/TemporaryHome.hpp"

namespace TROBIX {
namespace {

namespace P = Communication::Protocol;
using TestServer::Bytes;
using TestServer::cat;
using TestServer::le16;
using TestServer::le32;
using TestServer::text;
using testsupport::ConnectionOnServer;

// A part of a recorded request: kind, argument count, data.
struct PartBytes {
  int kind;
  int arguments;
  Bytes data;
};

// The parts of a request's first segment, in order, read from the raw bytes:
// segment header 24 bytes (part count at offset 8), part header 16 bytes
// (kind at 0, argument count at 2, length at 8), data padded to 8.
std::vector<PartBytes> partsOf(const Bytes& request) {
  std::vector<PartBytes> parts;
  if (request.size() < 32 + 24) return parts;
  const unsigned char* segment = request.data() + 32;
  const int count = segment[8] | segment[9] << 8;
  std::size_t offset = 32 + 24;
  for (int i = 0; i < count && offset + 16 <= request.size(); ++i) {
    const unsigned char* header = request.data() + offset;
    PartBytes part;
    part.kind = header[0];
    part.arguments = static_cast<std::int16_t>(header[2] | header[3] << 8);
    const std::uint32_t length = header[8] | header[9] << 8 | header[10] << 16 | static_cast<std::uint32_t>(header[11]) << 24;
    offset += 16;
    if (offset + length > request.size()) break;
    part.data.assign(request.begin() + static_cast<long>(offset), request.begin() + static_cast<long>(offset + length));
    parts.push_back(part);
    offset += (length + 7) / 8 * 8;
  }
  return parts;
}

std::uint64_t sessionIdOf(const Bytes& packet) { return TestServer::requestSessionId(packet); }
int packetCountOf(const Bytes& packet) { return TestServer::requestPacketCount(packet); }

class ConnectTest : public TestServer::TestServerFixture, public ConnectionOnServer {};

TEST_F(ConnectTest, ScramSha256ConnectSendsAuthenticateRoundsThenOneConnect) {
  ClientConnectionID id = 0;
  ASSERT_EQ(TROBIX_OK, connect(server, {}, &id)) << errorText();
  EXPECT_EQ(1, id);
  EXPECT_FALSE(connection->isClosed());

  const std::vector<Bytes> requests = server.requests(0);
  ASSERT_GE(requests.size(), 2u);
  std::size_t authenticates = 0;
  std::size_t connects = 0;
  for (const Bytes& r : requests) {
    const int type = TestServer::messageTypeOf(r);
    if (type == P::MessageType_Authenticate) ++authenticates;
    if (type == P::MessageType_Connect) ++connects;
  }
  EXPECT_GE(authenticates, 1u);
  EXPECT_EQ(1u, connects);
  // Every AUTHENTICATE after the first carries the session id of the first reply.
  const std::uint64_t granted = server.sessionIdOf(0);
  ASSERT_NE(0u, granted);
  EXPECT_EQ(0u, sessionIdOf(requests[0]));
  for (std::size_t i = 1; i < authenticates; ++i) EXPECT_EQ(granted, sessionIdOf(requests[i])) << i;

  const Bytes& connectRequest = requests[authenticates];
  ASSERT_EQ(P::MessageType_Connect, TestServer::messageTypeOf(connectRequest));
  EXPECT_EQ(0u, sessionIdOf(connectRequest));
  EXPECT_EQ(0, packetCountOf(connectRequest));
  const std::vector<PartBytes> parts = partsOf(connectRequest);
  ASSERT_EQ(4u, parts.size());
  EXPECT_EQ(P::PartKind_ClientContext, parts[0].kind);
  EXPECT_EQ(0, parts[0].arguments);
  EXPECT_TRUE(parts[0].data.empty());
  EXPECT_EQ(P::PartKind_Authentication, parts[1].kind);
  EXPECT_EQ(P::PartKind_ConnectOptions, parts[2].kind);
  EXPECT_EQ(P::PartKind_ClientID, parts[3].kind);

  // The options of the default properties: key, type code, value.
  const passwd* user = ::getpwuid(::geteuid());
  ASSERT_NE(nullptr, user);
  const std::string osUser = user->pw_name;
  Bytes options = {0x02, 0x1C, 0x01};                         // complete array execution
  options = cat(options, {0x0C, 0x03, 0x01, 0x00, 0x00, 0x00});  // data format version 1
  options = cat(options, {0x17, 0x03, 0x06, 0x00, 0x00, 0x00});  // data format version 2: 6
  options = cat(options, {0x0A, 0x1C, 0x01});                 // large number of parameters
  options = cat(options, {0x05, 0x1C, 0x01});                 // distribution enabled
  options = cat(options, {0x0F, 0x03, 0x03, 0x00, 0x00, 0x00});  // distribution mode: statement
  options = cat(options, {0x0E, 0x1C, 0x01});                 // select for update
  options = cat(options, {0x1E, 0x1C, 0x00});                 // non-transactional prepare: off
  options = cat(options, {0x11, 0x03, 0x03, 0x00, 0x00, 0x00});  // distribution protocol 3
  options = cat(options, cat(cat(Bytes{0x20, 0x1D}, le16(static_cast<unsigned>(osUser.size()))),
                             text(osUser.c_str())));          // operating-system user
  options = cat(options, {0x23, 0x1C, 0x01});                 // topology anywhere
  EXPECT_EQ(11, parts[2].arguments);
  EXPECT_EQ(options, parts[2].data);

  utsname node{};
  ASSERT_EQ(0, ::uname(&node));
  const std::string clientId = std::to_string(::getpid()) + "@" + node.nodename;
  EXPECT_EQ(1, parts[3].arguments);
  EXPECT_EQ(text(clientId.c_str()), parts[3].data);
}

TEST_F(ConnectTest, SelectFromDummyThroughTheRoundTrip) {
  ASSERT_EQ(TROBIX_OK, connect(server, {})) << errorText();
  const std::size_t before = server.requests(0).size();
  for (int round = 0; round < 2; ++round) {
    RequestPacket request(*connection);
    void* buffer = nullptr;
    Error& error = connection->error();
    ASSERT_EQ(TROBIX_OK, connection->getRequestPacket(request, error, 0));
    buffer = request.GetRawPacket();
    addExecuteDirect(request, "SELECT 1 FROM DUMMY");
    ReplyPacket reply;
    bool receiveFailed = true;
    Connection::ExecutionFlags flags;
    ASSERT_EQ(TROBIX_OK,
              connection->sqlaexecute(0, request, reply, flags, error, receiveFailed)) << errorText();
    EXPECT_FALSE(receiveFailed);
    // The reply came back in the request's own buffer.
    EXPECT_EQ(buffer, static_cast<void*>(reply.GetRawPacket()));
    EXPECT_EQ(nullptr, request.GetRawPacket());
    P::ReplySegment segment = reply.GetFirstSegment();
    ASSERT_TRUE(segment.isValid());
    EXPECT_EQ(P::FunctionCode_Select, segment.GetFunctionCode());
    P::Part rows = segment.FindPart(P::PartKind_ResultSet);
    ASSERT_TRUE(rows.isValid());
    EXPECT_EQ(1, rows.getArgumentCount());
  }
  const std::vector<Bytes> requests = server.requests(0);
  ASSERT_EQ(before + 2, requests.size());
  const Bytes& first = requests[before];
  const Bytes& second = requests[before + 1];
  EXPECT_EQ(server.sessionIdOf(0), sessionIdOf(first));
  EXPECT_EQ(packetCountOf(first) + 1, packetCountOf(second));
}

// A port on which nothing listens: a server's, once it has stopped.
std::string deadLocation() {
  TestServer::Server dead;
  if (!dead.start()) return "127.0.0.1:1";
  const std::string location = dead.location();
  dead.stop();
  return location;
}

// A CONNECT reply whose authentication part holds a token no method reads.
// It carries connect options as a CONNECT reply must, so that the token is
// what the client stops at.
Bytes malformedConnectReply(const Bytes& request) {
  TestServer::ReplyWriter writer(TestServer::requestSessionId(request), TestServer::requestPacketCount(request), 1024);
  P::ConnectOptionsPart options = writer.segment().addConnectOptionsPart();
  writer.segment().ClosePart(options);
  P::Part auth = writer.segment().AddPart(P::PartKind_Authentication);
  const unsigned char junk[] = {0x07, 0xFF, 0x01};
  auth.AddArgument(junk, sizeof junk);
  writer.segment().ClosePart(auth);
  return writer.finish();
}

// The 56 header bytes of a reply (packet header, one reply segment header)
// whose var part claims 64 MiB, and nothing after them.
Bytes headerClaimingAHugeBody(std::uint64_t sessionId, std::uint32_t packetCount) {
  const std::uint32_t varPart = 64u << 20;
  Bytes header = cat(le32(static_cast<std::uint32_t>(sessionId)), le32(static_cast<std::uint32_t>(sessionId >> 32)));
  header = cat(header, le32(packetCount));
  header = cat(header, cat(le32(varPart), le32(varPart)));
  header = cat(header, {0x01, 0x00, 0x00, 0x00, 0, 0, 0, 0, 0, 0, 0, 0});  // one segment
  header = cat(header, cat(le32(varPart), le32(0)));  // segment length, offset
  header = cat(header, {0x00, 0x00, 0x01, 0x00, 0x02, 0x00, 0x00, 0x00});  // no parts, number 1, a reply
  return cat(header, Bytes(8, 0));
}

struct FailureRow {
  const char* name;
  std::function<void(TestServer::Server::Options&)> options;
  std::function<void(TestServer::Server&)> configure;
  std::vector<std::pair<const char*, const char*>> properties;
  std::function<std::string(const TestServer::Server&)> hosts;  // null: the first volume
  TROBIX_Retcode rc;
  int code;          // the connection's error code; 0: none
  const char* text;  // part of the error text
  std::function<void(const TestServer::Server&, ClientConnectionID, ConnectionOnServer&)> check;
};

TEST(ConnectFailures, Table) {
  // More replies than any connect asks for, with its restarts.
  constexpr unsigned kEveryReply = 100;
  using Options = TestServer::Server::Options;
  using Server = TestServer::Server;
  const auto none = [](Options&) {};
  const auto nothing = [](Server&) {};
  const auto noConnectSent = [](const Server& s, ClientConnectionID, ConnectionOnServer&) {
    for (std::size_t i = 0; i < s.sessionCount(); ++i)
      for (const Bytes& r : s.requests(i)) EXPECT_NE(P::MessageType_Connect, TestServer::messageTypeOf(r));
  };
  // The socket was connected, but not a byte went out on it.
  const auto nothingSent = [](const Server& s, ClientConnectionID, ConnectionOnServer&) {
    ASSERT_TRUE(s.waitForSessions(1));
    EXPECT_EQ(1u, s.sessionCount());
    EXPECT_TRUE(s.waitForSessionEnd(0));
    EXPECT_TRUE(s.initialRequest(0).empty());
  };
  // Refused before a socket opened: a connect that then logs on is the
  // server's first session (it accepts them in the order they come).
  const auto noSocket = [](const Server& s, ClientConnectionID, ConnectionOnServer& c) {
    ASSERT_EQ(TROBIX_OK, c.connect(s, {})) << c.errorText();
    EXPECT_EQ(1u, s.sessionCount());
  };
  const std::vector<FailureRow> rows = {
      {"wrong password", none, [](Server& s) { s.setRefuseLogon(true); }, {}, nullptr, TROBIX_NOT_OK, 10,
       "authentication failed, connecting to 127.0.0.1:", noConnectSent},
      {"nothing listening", none, nothing, {}, [](const Server&) { return deadLocation(); }, TROBIX_NOT_OK, -10709,
       "Connection failed", nullptr},
      {"first host dead, second alive", none, nothing, {},
       [](const Server& s) { return deadLocation() + ";" + s.location(); }, TROBIX_OK, 0, "",
       [](const Server& s, ClientConnectionID id, ConnectionOnServer& c) {
         EXPECT_GT(id, 1);
         EXPECT_EQ(1u, s.sessionCount());
         EXPECT_FALSE(c.connection->isClosed());
       }},
      {"silent server with connect time-out", none,
       [](Server& s) { s.setHandshakeFault({TestServer::Fault::Silent, 0, 0, 0}); }, {{"CONNECTTIMEOUT", "300"}},
       nullptr, TROBIX_NOT_OK, -10709, "connect timeout expired, connecting to 127.0.0.1:", nullptr},
      // The time goes on the first host; the second never sees a
      // connection, so the text names the first. Should a few milliseconds
      // be left for the second, it is tried and named instead.
      {"two silent hosts, the time spent on the first", [](Options& o) { o.volumes = {1, 2}; },
       [](Server& s) { s.setHandshakeFault({TestServer::Fault::Silent, 0, 0, 0}); }, {{"CONNECTTIMEOUT", "300"}},
       [](const Server& s) { return s.location(0) + ";" + s.location(1); }, TROBIX_NOT_OK, -10709,
       "connect timeout expired, connecting to 127.0.0.1:",
       [](const Server& s, ClientConnectionID, ConnectionOnServer& c) {
         ASSERT_TRUE(s.waitForSessions(1));
         const std::string text = c.errorText();
         if (text.find("connecting to " + s.location(0) + ")") != std::string::npos) return;
         // Named the second: it must have had its connection.
         EXPECT_NE(std::string::npos, text.find("connecting to " + s.location(1) + ")")) << text;
         EXPECT_TRUE(s.waitForSessions(2)) << text;
       }},
      {"closed after the first AUTHENTICATE", none,
       [](Server& s) { s.setFault({TestServer::Fault::CloseBeforeReply, 0, 0, 0}); }, {}, nullptr, TROBIX_NOT_OK,
       -10709, ", connecting to 127.0.0.1:", noConnectSent},
      {"KEY SQLOPT", none, nothing, {{"KEY", "SQLOPT"}}, nullptr, TROBIX_NOT_OK, -10104, "Invalid value for KEY",
       [](const Server& s, ClientConnectionID, ConnectionOnServer&) { EXPECT_EQ(0u, s.sessionCount()); }},
      {"distribution refused on every pass", none,
       [](Server& s) {
         TestServer::Hooks hooks;
         hooks.distributionFlipping = true;
         s.setHooks(hooks);
       },
       {}, nullptr, TROBIX_NOT_OK, -10709, "no reachable host left",
       [](const Server& s, ClientConnectionID, ConnectionOnServer&) { EXPECT_EQ(3u, s.sessionCount()); }},
      // A restart drops the session a warning came with: no pass that ends
      // without a session reports success.
      {"distribution refused on every pass, each CONNECT with a warning", none,
       [](Server& s) {
         TestServer::Hooks hooks;
         hooks.distributionFlipping = true;
         hooks.connectWarning = true;
         s.setHooks(hooks);
       },
       {}, nullptr, TROBIX_NOT_OK, -10709, "no reachable host left",
       [](const Server& s, ClientConnectionID, ConnectionOnServer&) { EXPECT_EQ(3u, s.sessionCount()); }},
      {"CONNECT accepted with a warning", none,
       [](Server& s) {
         TestServer::Hooks hooks;
         hooks.connectWarning = true;
         s.setHooks(hooks);
       },
       {}, nullptr, TROBIX_SUCCESS_WITH_INFO, 1347, "warning from the test server",
       [](const Server& s, ClientConnectionID id, ConnectionOnServer& c) {
         EXPECT_EQ(1u, s.sessionCount());
         EXPECT_TRUE(s.connected(0));
         EXPECT_TRUE(c.connection->getPhysicalConnections().getConnection(id).is_valid());
       }},
      {"tenant on another port",
       [](Options& o) {
         o.volumes = {1, 2};
         o.tenants = {{"TEN", 1}};
       },
       nothing, {{"DATABASENAME", "TEN"}}, nullptr, TROBIX_OK, 0, "",
       [](const Server& s, ClientConnectionID id, ConnectionOnServer& c) {
         ASSERT_EQ(2u, s.sessionCount());
         EXPECT_EQ(1u, s.volumeOf(1));
         EXPECT_TRUE(s.connected(1));
         EXPECT_FALSE(s.connected(0));
         const auto anchor = c.connection->getPhysicalConnections().getConnection(id);
         ASSERT_TRUE(anchor.is_valid());
         EXPECT_EQ(s.port(1), anchor->getLocation()->getPort());
       }},
      {"own topology row with volume 0", [](Options& o) { o.volumes = {0}; }, nothing, {}, nullptr, TROBIX_NOT_OK,
       -10709, "volume id 0", nullptr},
      {"malformed token in the CONNECT reply", none,
       [](Server& s) { s.setReplyBuilder(P::MessageType_Connect, malformedConnectReply); }, {}, nullptr,
       TROBIX_NOT_OK, -10709, "RTE",
       [](const Server&, ClientConnectionID, ConnectionOnServer& c) {
         // Refused for its token, not for a missing part before it.
         EXPECT_EQ(std::string::npos, c.errorText().find("connect options")) << c.errorText();
       }},
      {"authentication refused with a warning entry", none,
       [](Server& s) {
         s.setReplyBuilder(P::MessageType_Authenticate, [](const Bytes& request) {
           return TestServer::errorReply(0, TestServer::requestPacketCount(request), 4321, "01000", "refused gently",
                                         P::ErrorLevel_Warning);
         });
       },
       {}, nullptr, TROBIX_NOT_OK, 4321, "refused gently", noConnectSent},
      // Refused right after their header. The server closes the socket
      // there: a client that read on for the body would fail on the end of
      // the stream, with another text, instead of waiting for ever.
      {"AUTHENTICATE reply of another packet count claiming a huge body", none,
       [](Server& s) {
         s.setReplyBuilder(P::MessageType_Authenticate,
                           [](const Bytes&) { return headerClaimingAHugeBody(0, 1); });
         s.setFaultFor(P::MessageType_Authenticate, {TestServer::Fault::CloseAfterBytes, 56, 0, 0}, kEveryReply);
       },
       {}, nullptr, TROBIX_NOT_OK, -10709,
       "the reply does not answer the request (reply: session id 0, packet count 1;", noConnectSent},
      {"CONNECT reply of another session claiming a huge body", none,
       [](Server& s) {
         s.setReplyBuilder(P::MessageType_Connect,
                           [](const Bytes&) { return headerClaimingAHugeBody(0x123456789ABull, 0); });
         s.setFaultFor(P::MessageType_Connect, {TestServer::Fault::CloseAfterBytes, 56, 0, 0}, kEveryReply);
       },
       {}, nullptr, TROBIX_NOT_OK, -10709,
       "the reply does not answer the request (reply: session id 1250999896491, packet count 0;", nullptr},
      {"ENCRYPT with a word that is neither true nor false", none, nothing, {{"ENCRYPT", "ON"}}, nullptr,
       TROBIX_NOT_OK, -10709, "[300001] Invalid SSL configuration: invalid value 'ON' for property ENCRYPT",
       nothingSent},
      {"certificate validation with a word that is neither true nor false", none, nothing,
       {{"ENCRYPT", "TRUE"}, {"SSLVALIDATECERTIFICATE", "OFF"}}, nullptr, TROBIX_NOT_OK, -10709,
       "invalid value 'OFF' for property sslValidateCertificate", nothingSent},
      // A time-out that is no number would run the connect without the
      // limit asked for; a key with a blank at an end would be ignored.
      {"CONNECTTIMEOUT of letters", none, nothing, {{"CONNECTTIMEOUT", "abc"}}, nullptr, TROBIX_NOT_OK, -10709,
       "Connect failed (invalid value 'abc' for property CONNECTTIMEOUT)", noSocket},
      {"negative CONNECTTIMEOUT", none, nothing, {{"CONNECTTIMEOUT", "-5"}}, nullptr, TROBIX_NOT_OK, -10709,
       "invalid value '-5' for property CONNECTTIMEOUT", noSocket},
      {"CONNECTTIMEOUT with a unit", none, nothing, {{"CONNECTTIMEOUT", "300ms"}}, nullptr, TROBIX_NOT_OK, -10709,
       "invalid value '300ms' for property CONNECTTIMEOUT", noSocket},
      {"CONNECTTIMEOUT after a blank", none, nothing, {{"CONNECTTIMEOUT", " 300"}}, nullptr, TROBIX_NOT_OK, -10709,
       "invalid value ' 300' for property CONNECTTIMEOUT", noSocket},
      {"CONNECTTIMEOUT of a bare hexadecimal prefix", none, nothing, {{"CONNECTTIMEOUT", "0x"}}, nullptr,
       TROBIX_NOT_OK, -10709, "invalid value '0x' for property CONNECTTIMEOUT", noSocket},
      {"NODECONNECTTIMEOUT of letters", none, nothing, {{"NODECONNECTTIMEOUT", "soon"}}, nullptr, TROBIX_NOT_OK,
       -10709, "invalid value 'soon' for property NODECONNECTTIMEOUT", noSocket},
      {"key with a leading blank", none, nothing, {{" ENCRYPT", "TRUE"}}, nullptr, TROBIX_NOT_OK, -10709,
       "Connect failed (property key ' ENCRYPT' begins or ends with a blank)", noSocket},
      {"key with a trailing blank", none, nothing, {{"ENCRYPT ", "TRUE"}}, nullptr, TROBIX_NOT_OK, -10709,
       "property key 'ENCRYPT ' begins or ends with a blank", noSocket},
      {"key with a leading tab", none, nothing, {{"\tCONNECTTIMEOUT", "5"}}, nullptr, TROBIX_NOT_OK, -10709,
       "begins or ends with a blank", noSocket},
      // A port is 1 to 5 ASCII digits alone, from 1 to 65535. Text after it
      // would be cut off, a sign or a blank read past, and the item dialled
      // at a port the caller did not write; so would a second item's.
      {"address with letters after the port", none, nothing, {},
       [](const Server& s) { return s.location() + "abc"; }, TROBIX_NOT_OK, -10709,
       "abc' in address '127.0.0.1:", noSocket},
      {"address with a path after the port", none, nothing, {}, [](const Server& s) { return s.location() + "/x"; },
       TROBIX_NOT_OK, -10709, "/x' in address '", noSocket},
      {"address with a query after the port", none, nothing, {},
       [](const Server& s) { return s.location() + "?ENCRYPT=FALSE"; }, TROBIX_NOT_OK, -10709,
       "?ENCRYPT=FALSE' in address '", noSocket},
      {"address with a second port", none, nothing, {}, [](const Server& s) { return s.location() + ":1"; },
       TROBIX_NOT_OK, -10709, ":1' in address '", noSocket},
      {"good address, then one with text after its port", none, nothing, {},
       [](const Server& s) { return s.location() + ";" + s.location() + "x"; }, TROBIX_NOT_OK, -10709,
       "x' in address '", noSocket},
      // Unbracketed IPv6: the first colon splits it, and the text says how
      // to write it.
      {"IPv6 address without brackets", none, nothing, {}, [](const Server&) { return std::string("::1:36825"); },
       TROBIX_NOT_OK, -10709,
       "Connect failed (invalid port ':1:36825' in address '::1:36825': a port is a number from 1 to 65535; an IPv6 "
       "address goes in brackets, as in [::1]:port)",
       noSocket},
      {"port with a plus sign", none, nothing, {}, [](const Server&) { return std::string("127.0.0.1:+80"); },
       TROBIX_NOT_OK, -10709,
       "Connect failed (invalid port '+80' in address '127.0.0.1:+80': a port is a number from 1 to 65535)",
       noSocket},
      {"port after a blank", none, nothing, {}, [](const Server&) { return std::string("127.0.0.1: 80"); },
       TROBIX_NOT_OK, -10709, "Connect failed (invalid port ' 80' in address '127.0.0.1: 80'", noSocket},
      {"port before a tab", none, nothing, {}, [](const Server&) { return std::string("127.0.0.1:80\t"); },
       TROBIX_NOT_OK, -10709, "Connect failed (invalid port '80\\x09' in address '127.0.0.1:80\\x09'", noSocket},
      {"port before a blank and the next item", none, nothing, {},
       [](const Server& s) { return s.location() + " ," + s.location(); }, TROBIX_NOT_OK, -10709,
       " ' in address '", noSocket},
      {"port of six digits", none, nothing, {}, [](const Server&) { return std::string("127.0.0.1:000080"); },
       TROBIX_NOT_OK, -10709, "invalid port '000080'", noSocket},
      // A byte of a character beyond ASCII is shown as such, never read as
      // a character of its own (D9 A0, U+0660, is no "\u00d9\u00a0"), nor
      // read as a digit.
      {"address ending in a character beyond ASCII", none, nothing, {},
       [](const Server& s) { return s.location() + "\xd9\xa0"; }, TROBIX_NOT_OK, -10709,
       "\\xd9\\xa0' in address '127.0.0.1:", noSocket},
      // An item without a port, or with one no socket can have, would be
      // dropped: the connect says which, instead of "no reachable host left".
      {"address without a port", none, nothing, {}, [](const Server&) { return std::string("127.0.0.1"); },
       TROBIX_NOT_OK, -10709,
       "Connect failed (no port in address '127.0.0.1': an address without a port names no host to try; give "
       "host:port)",
       noSocket},
      {"good address, then one without a port", none, nothing, {},
       [](const Server& s) { return s.location() + ";localhost"; }, TROBIX_NOT_OK, -10709, "no port in address '",
       noSocket},
      {"port beyond 65535", none, nothing, {}, [](const Server&) { return std::string("127.0.0.1:98659"); },
       TROBIX_NOT_OK, -10709,
       "Connect failed (invalid port '98659' in address '127.0.0.1:98659': a port is a number from 1 to 65535)",
       noSocket},
      {"negative port", none, nothing, {}, [](const Server&) { return std::string("127.0.0.1:-33123"); },
       TROBIX_NOT_OK, -10709, "invalid port '-33123' in address '127.0.0.1:-33123'", noSocket},
      {"port 0", none, nothing, {}, [](const Server&) { return std::string("127.0.0.1:0"); }, TROBIX_NOT_OK, -10709,
       "invalid port '0'", noSocket},
      {"colon without a port", none, nothing, {}, [](const Server&) { return std::string("127.0.0.1:"); },
       TROBIX_NOT_OK, -10709, "invalid port '' in address '127.0.0.1:'", noSocket},
      // The address reader every address passes refuses a port never cut
      // to 16 bits (70000 would dial 4464), an address without a host and a
      // host with a misplaced bracket, with the same error.
      {"port 70000", none, nothing, {}, [](const Server&) { return std::string("127.0.0.1:70000"); },
       TROBIX_NOT_OK, -10709, "invalid port '70000' in address '127.0.0.1:70000'", noSocket},
      {"address without a host", none, nothing, {}, [](const Server&) { return std::string(":30015"); },
       TROBIX_NOT_OK, -10709, "Connect failed (invalid port '30015' in address ':30015'", noSocket},
      {"text between the bracket and the port", none, nothing, {},
       [](const Server&) { return std::string("[::1]x:30015"); }, TROBIX_NOT_OK, -10709,
       "Connect failed (invalid port '' in address '[::1]x:30015'", noSocket},
      {"empty items between and after addresses", none, nothing, {},
       [](const Server& s) { return s.location() + ";;" + s.location() + ";"; }, TROBIX_OK, 0, "", nullptr},
      {"address with blanks after the separators", none, nothing, {},
       [](const Server& s) { return s.location() + ", \t" + s.location() + "; " + s.location(); }, TROBIX_OK, 0, "",
       nullptr},
      // Well-formed time-outs in every notation, and an empty one, connect.
      {"CONNECTTIMEOUT in decimal, hexadecimal and octal", none, nothing,
       {{"CONNECTTIMEOUT", "600000"}, {"NODECONNECTTIMEOUT", "0x927C0"}}, nullptr, TROBIX_OK, 0, "", nullptr},
      {"CONNECTTIMEOUT in octal and beyond 32 bits", none, nothing,
       {{"CONNECTTIMEOUT", "02223700"}, {"NODECONNECTTIMEOUT", "99999999999999"}}, nullptr, TROBIX_OK, 0, "",
       nullptr},
      {"empty CONNECTTIMEOUT", none, nothing, {{"CONNECTTIMEOUT", ""}}, nullptr, TROBIX_OK, 0, "", nullptr},
  };
  for (const FailureRow& row : rows) {
    SCOPED_TRACE(row.name);
    Options options;
    row.options(options);
    Server server(options);
    ASSERT_TRUE(server.start());
    row.configure(server);
    ConnectionOnServer client;
    ConnectProperties map(client.environment.allocator);
    for (const auto& p : row.properties) map.put(p.first, p.second);
    const std::string hosts = row.hosts ? row.hosts(server) : server.location();
    ClientConnectionID id = 0;
    const TROBIX_Retcode rc = client.connection->connect(hosts.c_str(), -3, "SYS/00", -3, "SYSTEM", -3, "Manager1",
                                                          -3, TROBIX_StringEncodingType::Ascii, map, &id);
    EXPECT_EQ(row.rc, rc) << client.errorText();
    if (row.code != 0) {
      EXPECT_EQ(row.code, client.connection->error().getErrorCode()) << client.errorText();
      EXPECT_NE(std::string::npos, client.errorText().find(row.text)) << client.errorText();
    }
    if (rc != TROBIX_OK && rc != TROBIX_SUCCESS_WITH_INFO) {
      EXPECT_TRUE(client.connection->isClosed());
    } else {
      EXPECT_FALSE(client.connection->isClosed());
    }
    if (row.check) row.check(server, id, client);
  }
}

// Two lists that each name one system, then one list naming hosts of both:
// refused with a connect failure of its own, not as an internal error, and
// before any host is tried.
TEST(ConnectLandscape, HostsOfTwoKnownSystemsInOneListAreRefusedWithTheirOwnText) {
  TestServer::Server first;
  TestServer::Server second;
  ASSERT_TRUE(first.start());
  ASSERT_TRUE(second.start());
  ConnectionOnServer client;
  Connection* other = client.environment.getConnection();
  ASSERT_NE(nullptr, other);
  ConnectionOnServer::Properties none = {};
  ASSERT_EQ(TROBIX_OK, client.connect(first, none)) << client.errorText();
  ConnectProperties map(client.environment.allocator);
  // The second system also knows a host by a name beyond ASCII (never
  // tried: the first host answers).
  const std::string secondList = second.location() + ";h\xc3\xb4st.invalid:1";
  ASSERT_EQ(TROBIX_OK, other->connect(secondList.c_str(), -3, "SYS/00", -3, "SYSTEM", -3, "Manager1", -3,
                                      TROBIX_StringEncodingType::Ascii, map, nullptr))
      << ConnectionOnServer::errorText(other->error());
  EXPECT_EQ(1u, first.sessionCount());
  EXPECT_EQ(1u, second.sessionCount());

  Connection* both = client.environment.getConnection();
  ASSERT_NE(nullptr, both);
  // The list echoes as the other address texts do: a byte beyond ASCII
  // as \xNN, never as a Latin-1 character.
  const std::string list = first.location() + ";h\xc3\xb4st.invalid:1";
  EXPECT_EQ(TROBIX_NOT_OK, both->connect(list.c_str(), -3, "SYS/00", -3, "SYSTEM", -3, "Manager1", -3,
                                         TROBIX_StringEncodingType::Ascii, map, nullptr));
  EXPECT_EQ(-10709, both->error().getErrorCode());
  EXPECT_STREQ("08001", both->error().getSQLState());
  EXPECT_EQ("-10709 Connect failed (connection targets are not in one landscape: the hosts of '" +
                first.location() + ";h\\xc3\\xb4st.invalid:1' belong to different systems known to this process)",
            ConnectionOnServer::errorText(both->error()));
  EXPECT_TRUE(both->isClosed());
  EXPECT_EQ(1u, first.sessionCount());
  EXPECT_EQ(1u, second.sessionCount());
  client.environment.releaseConnection(both);
  client.environment.releaseConnection(other);
}

// A host that does not resolve is named as the caller wrote it, each byte
// beyond ASCII as \xNN, and the resolver is asked for those very bytes:
// never for a Latin-1 reading of them converted to UTF-8, whose failure
// would then be the one reported.
TEST(ConnectHostName, AHostThatDoesNotResolveIsNamedAsWritten) {
  struct Case {
    const char* host;
    const char* shown;
  };
  const Case kCases[] = {
      {"nohost.invalid", "nohost.invalid"},
      {"h\xc3\xb4st.invalid", "h\\xc3\\xb4st.invalid"},              // U+00F4, a Latin-1 character
      {"h\xe2\x82\xacst.invalid", "h\\xe2\\x82\\xacst.invalid"},     // U+20AC, three bytes
      {"h\xd9\xa0st.invalid", "h\\xd9\\xa0st.invalid"},              // U+0660, a digit beyond ASCII
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.shown);
    // What the resolver answers for the very bytes, as the connect asks.
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo* found = nullptr;
    const int rc = ::getaddrinfo(c.host, "1", &hints, &found);
    if (found != nullptr) ::freeaddrinfo(found);
    ASSERT_NE(0, rc);
    ConnectionOnServer client;
    ConnectProperties map(client.environment.allocator);
    const std::string address = std::string(c.host) + ":1";
    EXPECT_EQ(TROBIX_NOT_OK, client.connection->connect(address.c_str(), -3, "", -3, "SYSTEM", -3, "Manager1", -3,
                                                         TROBIX_StringEncodingType::Ascii, map, nullptr));
    EXPECT_EQ(std::string("-10709 Connection failed (RTE:[89001] Cannot resolve host name '") + c.shown +
                  "' rc=" + std::to_string(rc) + ": " + ::gai_strerror(rc) + ", connecting to " + c.shown + ":1)",
              client.errorText());
  }
}

// A host name too long for the error text is shortened there, never
// dropped: the error still names it and still says what the resolver
// answered.
TEST(ConnectHostName, ALongHostThatDoesNotResolveIsNamedShortened) {
  std::string accents;
  for (int k = 0; k < 250; ++k) accents += "\xc3\xa9";
  const std::string hosts[] = {std::string(200, 'h'), std::string(998, 'h'), std::string(999, 'h'),
                               std::string(5000, 'h'), accents};
  for (const std::string& host : hosts) {
    SCOPED_TRACE(host.size());
    std::string shown;
    for (const char ch : host) {
      char escaped[8];
      const unsigned char byte = static_cast<unsigned char>(ch);
      if (byte < 0x80) {
        shown += ch;
      } else {
        (void)std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);  // always fits
        shown += escaped;
      }
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo* found = nullptr;
    const int rc = ::getaddrinfo(host.c_str(), "1", &hints, &found);
    if (found != nullptr) ::freeaddrinfo(found);
    ASSERT_NE(0, rc);
    ConnectionOnServer client;
    ConnectProperties map(client.environment.allocator);
    const std::string address = host + ":1";
    EXPECT_EQ(TROBIX_NOT_OK, client.connection->connect(address.c_str(), -3, "", -3, "SYSTEM", -3, "Manager1", -3,
                                                         TROBIX_StringEncodingType::Ascii, map, nullptr));
    const std::string head = "-10709 Connection failed (RTE:[89001] Cannot resolve host name '";
    const std::string answer = "' rc=" + std::to_string(rc) + ": " + ::gai_strerror(rc);
    const std::string text = client.errorText();
    if (shown.size() < 400) {
      EXPECT_EQ(head + shown + answer + ", connecting to " + shown + ":1)", text);
      continue;
    }
    // The name's start and the mark of the cut; no placeholder left raw.
    // (The error text's 511 bytes end within the name; the runtime's own
    // 1,024-byte text keeps the resolver's answer after the cut name.)
    EXPECT_EQ(0u, text.rfind(head + shown.substr(0, 400), 0)) << text;
    EXPECT_EQ("...", text.substr(text.size() - 3)) << text;
    EXPECT_EQ(std::string::npos, text.find("$gairc$")) << text;
  }
}

TEST(ConnectKey, UnknownKeyFailsWithTheKeyNamedAndNothingSent) {
  testsupport::TemporaryHome home;  // an empty user store
  TestServer::Server server;
  ASSERT_TRUE(server.start());
  ConnectionOnServer client;
  EXPECT_EQ(TROBIX_NOT_OK, client.connect(server, {{"KEY", "NOSUCHKEY"}}));
  EXPECT_EQ(-10104, client.connection->error().getErrorCode());
  EXPECT_NE(std::string::npos, client.errorText().find("Invalid value for KEY (NOSUCHKEY)")) << client.errorText();
  EXPECT_EQ(0u, server.sessionCount());
}

// A store directory the library refuses (a link in place of ~/.zyr) is named
// in the KEY error, and nothing is written to the program's standard output
// or error on the way.
TEST(ConnectKey, RefusedStoreDirectoryIsNamedInTheErrorAndNothingIsPrinted) {
  testsupport::TemporaryHome home;
  const std::string elsewhere = home.home() + "/elsewhere";
  ASSERT_EQ(0, ::mkdir(elsewhere.c_str(), 0700));
  ASSERT_EQ(0, ::symlink(elsewhere.c_str(), (home.home() + "/.zyr").c_str()));
  TestServer::Server server;
  ASSERT_TRUE(server.start());
  ConnectionOnServer client;
  char captured[] = "/tmp/trobix-output-XXXXXX";
  const int sink = ::mkstemp(captured);
  ASSERT_GE(sink, 0);
  std::fflush(stdout);
  std::fflush(stderr);
  const int savedOut = ::dup(1);
  const int savedErr = ::dup(2);
  ASSERT_GE(savedOut, 0);
  ASSERT_GE(savedErr, 0);
  ASSERT_EQ(1, ::dup2(sink, 1));
  ASSERT_EQ(2, ::dup2(sink, 2));
  const TROBIX_Retcode rc = client.connect(server, {{"KEY", "K1"}});
  std::fflush(stdout);
  std::fflush(stderr);
  ASSERT_EQ(1, ::dup2(savedOut, 1));
  ASSERT_EQ(2, ::dup2(savedErr, 2));
  ::close(savedOut);
  ::close(savedErr);
  const off_t written = ::lseek(sink, 0, SEEK_END);
  ::close(sink);
  ::unlink(captured);
  EXPECT_EQ(0, written) << "the library wrote to standard output or error";
  EXPECT_EQ(TROBIX_NOT_OK, rc);
  EXPECT_EQ(-10104, client.connection->error().getErrorCode());
  EXPECT_EQ("-10104 Invalid value for KEY (K1: File " + home.home() +
                "/.zyr exists and is not a directory, cannot read or store profile data)",
            client.errorText());
  EXPECT_EQ(0u, server.sessionCount());
}

TEST(ConnectOptionsWriter, ArgumentsOfTheUriBecomeOptions) {
  const passwd* user = ::getpwuid(::geteuid());
  ASSERT_NE(nullptr, user);
  const std::string osUser = user->pw_name;
  const Bytes always = {0x0E, 0x1C, 0x01, 0x1E, 0x1C, 0x00, 0x11, 0x03, 0x03, 0x00, 0x00, 0x00};
  const Bytes tail = cat(cat(cat(Bytes{0x20, 0x1D}, le16(static_cast<unsigned>(osUser.size()))), text(osUser.c_str())),
                         Bytes{0x23, 0x1C, 0x01});
  const Bytes head = {0x02, 0x1C, 0x00};  // complete array execution absent: false
  const Bytes params = {0x0A, 0x1C, 0x00};
  struct Row {
    const char* arguments;
    Bytes middle;  // after the first option, up to select-for-update
    int count;  // options in `middle`
  };
  const Row rows[] = {
      {"", cat(Bytes{0x0C, 0x03, 1, 0, 0, 0, 0x17, 0x03, 6, 0, 0, 0}, params), 3},
      {"DATAFORMATSUPPORT=3", cat(Bytes{0x0C, 0x03, 3, 0, 0, 0}, params), 2},
      {"DATAFORMATSUPPORT=2", cat(Bytes{0x0C, 0x03, 1, 0, 0, 0}, params), 2},
      {"DATAFORMATSUPPORT=7", cat(Bytes{0x0C, 0x03, 1, 0, 0, 0, 0x17, 0x03, 7, 0, 0, 0}, params), 3},
      {"DATAFORMATSUPPORT=1", cat(Bytes{0x0C, 0x03, 1, 0, 0, 0, 0x17, 0x03, 1, 0, 0, 0}, params), 3},
      {"DATAFORMATSUPPORT=3&DISTRIBUTION=oFf", cat(Bytes{0x0C, 0x03, 3, 0, 0, 0}, params), 2},
      {"DATAFORMATSUPPORT=3&DISTRIBUTION=StateMent",
       cat(cat(Bytes{0x0C, 0x03, 3, 0, 0, 0}, params), Bytes{0x05, 0x1C, 0x01, 0x0F, 0x03, 3, 0, 0, 0}), 4},
      {"DATAFORMATSUPPORT=3&DISTRIBUTION=nonsense",
       cat(cat(Bytes{0x0C, 0x03, 3, 0, 0, 0}, params), Bytes{0x05, 0x1C, 0x01}), 3},
      {"DATAFORMATSUPPORT=3&LOCALE=de&VARCHARMODE=kuvo",
       cat(cat(Bytes{0x0C, 0x03, 3, 0, 0, 0}, params), Bytes{0x03, 0x1D, 0x02, 0x00, 'd', 'e', 0x0D, 0x1C, 0x01}),
       4},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.arguments);
    const std::string uri = std::string("velt:remote://h:1/SYS/00") + (row.arguments[0] ? "?" : "") + row.arguments;
    ConnectionURI parsed(uri.c_str(), viz::allocator::global_allocator());
    std::vector<unsigned char> buffer(16 + 512, 0);
    P::Part raw(reinterpret_cast<P::RawPart*>(buffer.data()));
    raw.Init(P::PartKind_ConnectOptions, 0, static_cast<unsigned>(buffer.size()));
    P::ConnectOptionsPart part(reinterpret_cast<P::RawPart*>(buffer.data()));
    static_cast<ClientRuntime*>(GetClientRuntime())->setConnectOptions(parsed, part);
    EXPECT_EQ(row.count + 6, part.getArgumentCount());
    const Bytes expected = cat(cat(cat(head, row.middle), always), tail);
    EXPECT_EQ(expected, TestServer::dataOf(part));
  }
}

}  // namespace
}  // namespace TROBIX

namespace TROBIX {
namespace {

// An option that does not fit must not vanish from the CONNECT request: the
// writer reports it, and the logon ends with the packet error instead of
// logging on without it.
TEST(ConnectOptionsWriter, OptionThatDoesNotFitIsReported) {
  const std::string uri = "velt:remote://h:1/SYS/00?LOCALE=" + std::string(600, 'x');
  ConnectionURI parsed(uri.c_str(), viz::allocator::global_allocator());
  std::vector<unsigned char> buffer(16 + 512, 0);
  P::Part raw(reinterpret_cast<P::RawPart*>(buffer.data()));
  raw.Init(P::PartKind_ConnectOptions, 0, static_cast<unsigned>(buffer.size()));
  P::ConnectOptionsPart part(reinterpret_cast<P::RawPart*>(buffer.data()));
  EXPECT_EQ(P::PI_BUFFER_FULL, static_cast<ClientRuntime*>(GetClientRuntime())->setConnectOptions(parsed, part));
}

TEST(ConnectOptionsWriter, LogonWithAnOptionBeyondThePacketFails) {
  TestServer::Server server;
  ASSERT_TRUE(server.start());
  ConnectionOnServer client;
  const std::string locale(2 * 1024 * 1024, 'x');
  EXPECT_EQ(TROBIX_NOT_OK, client.connect(server, {{"LOCALE", locale.c_str()}}));
  EXPECT_EQ(-10709, client.connection->error().getErrorCode()) << client.errorText();
  EXPECT_NE(std::string::npos, client.errorText().find("[-10901] No space left in request packet"))
      << client.errorText();
  EXPECT_TRUE(client.connection->isClosed());
}

}  // namespace
}  // namespace TROBIX
