// Connect and the round trip against the loopback server.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "Interfaces/TROBIX/impl/ClientRuntime.hpp"
#include "Interfaces/TROBIX/impl/Connection.hpp"
#include "Interfaces/TROBIX/impl/Environment.hpp"
#include "Interfaces/TROBIX/impl/ReplySegment.hpp"
#include "Interfaces/TROBIX/impl/RequestPacket.hpp"
#include "TestServerFixture.hpp"
#include "testsupport/ConnectionOnServer.hpp"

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
  // Taken from one byte of the part header, so it compares directly with the protocol's part
  // kinds.
  int kind;
  // Read as a signed 16-bit number: the bytes 01 00 give 1, FF FF give -1.
  int arguments;
  Bytes data;
};

// The parts of a request's first segment, in order, read from the raw bytes:
// segment header 24 bytes (part count at offset 8), part header 16 bytes
// (kind at 0, argument count at 2, length at 8), data padded to 8.
std::vector<PartBytes> partsOf(const Bytes& request) {
  std::vector<PartBytes> parts;
  // The segment starts after a packet header of 32 bytes. A request too short for both headers
  // yields an empty list, which the caller's size check then reports.
  if (request.size() < 32 + 24) return parts;
  const unsigned char* segment = request.data() + 32;
  // Little endian: the bytes 04 00 give 4 parts.
  const int count = segment[8] | segment[9] << 8;
  std::size_t offset = 32 + 24;
  // Ends at the part count or where no whole part header is left, whichever comes first, so a
  // wrong count cannot lead the reads past the buffer.
  for (int i = 0; i < count && offset + 16 <= request.size(); ++i) {
    const unsigned char* header = request.data() + offset;
    PartBytes part;
    part.kind = header[0];
    part.arguments = static_cast<std::int16_t>(header[2] | header[3] << 8);
    // The top byte is made unsigned before its shift, because shifting an int by 24 could reach
    // the sign bit.
    const std::uint32_t length = header[8] | header[9] << 8 | header[10] << 16 | static_cast<std::uint32_t>(header[11]) << 24;
    offset += 16;
    // A part that claims more bytes than the request holds ends the walk. It is left out, and so
    // is what follows it, since the next offset would be meaningless.
    if (offset + length > request.size()) break;
    part.data.assign(request.begin() + static_cast<long>(offset), request.begin() + static_cast<long>(offset + length));
    parts.push_back(part);
    // Steps over the padding too: a length of 11 moves on by 16, a length of 8 by 8, and a length
    // of 0 stays at the next header.
    offset += (length + 7) / 8 * 8;
  }
  return parts;
}

std::uint64_t sessionIdOf(const Bytes& packet) { return TestServer::requestSessionId(packet); }
int packetCountOf(const Bytes& packet) { return TestServer::requestPacketCount(packet); }

// The server comes from the first base, the client connection and its connect helper from the
// second.
class ConnectTest : public TestServer::TestServerFixture, public ConnectionOnServer {};

// Counts the logon messages the server recorded, then takes the CONNECT request apart and compares
// its options and client id byte for byte with values built here from the same system calls.
TEST_F(ConnectTest, ScramSha256ConnectSendsAuthenticateRoundsThenOneConnect) {
  ClientConnectionID id = 0;
  ASSERT_EQ(TROBIX_OK, connect(server, {}, &id)) << errorText();
  EXPECT_EQ(1, id);
  EXPECT_FALSE(connection->isClosed());

  const std::vector<Bytes> requests = server.requests(0);
  // One AUTHENTICATE and one CONNECT are the least a logon can consist of; the number of rounds is
  // left open.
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

  // The AUTHENTICATE requests come first, so their count is the index of the CONNECT: with two
  // rounds it is requests[2]. The type check below guards that assumption.
  const Bytes& connectRequest = requests[authenticates];
  ASSERT_EQ(P::MessageType_Connect, TestServer::messageTypeOf(connectRequest));
  // Although a session id was granted during authentication, the CONNECT goes out with id 0 and
  // packet count 0.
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
  // Each entry's width follows from its type code: 0x1C has one value byte, 0x03 four bytes little
  // endian, 0x1D a two-byte length and then the text. The bytes are compared as a whole below, so
  // the order of these lines is part of the expectation.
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
  // The argument count is the number of options, not of bytes; it has to grow with each entry
  // added above.
  EXPECT_EQ(11, parts[2].arguments);
  EXPECT_EQ(options, parts[2].data);

  utsname node{};
  ASSERT_EQ(0, ::uname(&node));
  // Process id, an at sign and the node name, for example 4711@myhost. The part holds this text
  // with no length or terminator around it.
  const std::string clientId = std::to_string(::getpid()) + "@" + node.nodename;
  EXPECT_EQ(1, parts[3].arguments);
  EXPECT_EQ(text(clientId.c_str()), parts[3].data);
}

// Runs the same query twice to follow the packet buffer from request to reply and to see the
// packet count move on between two requests of one session.
TEST_F(ConnectTest, SelectFromDummyThroughTheRoundTrip) {
  ASSERT_EQ(TROBIX_OK, connect(server, {})) << errorText();
  const std::size_t before = server.requests(0).size();
  for (int round = 0; round < 2; ++round) {
    RequestPacket request(*connection);
    void* buffer = nullptr;
    Error& error = connection->error();
    ASSERT_EQ(TROBIX_OK, connection->getRequestPacket(request, error, 0));
    // Noted before the round trip, because the request has given its buffer away afterwards.
    buffer = request.GetRawPacket();
    addExecuteDirect(request, "SELECT 1 FROM DUMMY");
    ReplyPacket reply;
    // Starts as true so that the check below proves the round trip cleared it.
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
  // Exactly one request per round: nothing else may slip in between, or the indexes below would
  // point at the wrong requests.
  ASSERT_EQ(before + 2, requests.size());
  const Bytes& first = requests[before];
  const Bytes& second = requests[before + 1];
  EXPECT_EQ(server.sessionIdOf(0), sessionIdOf(first));
  // Consecutive requests of a session are numbered without a gap, so a first count of 3 demands 4
  // here.
  EXPECT_EQ(packetCountOf(first) + 1, packetCountOf(second));
}

}  // namespace
}  // namespace TROBIX
