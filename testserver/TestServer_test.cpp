#include "TestServer.hpp"

#include <arpa/inet.h>
#include <errno.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstring>
#include <thread>
#include <vector>

#include "Socket.hpp"
#include "TestServerFixture.hpp"
#include "api/Communication/Protocol/Enumerations.hpp"
#include "api/Communication/Protocol/Packet.hpp"

namespace TestServer {
namespace {

namespace P = Communication::Protocol;

const unsigned char kInitialRequest[14] = {0xFF, 0xFF, 0xFF, 0xFF, 0x04, 0x00, 0x14, 0x04, 0x00, 0x01, 0x00, 0x01, 0x01, 0x01};

// A raw client: connects, handshakes, sends packets and reads what comes.
class RawClient {
 public:
  // Every read asks for bytes whose count the test knows (a canned reply,
  // or a reply header and then the var part it announces) or that end with
  // the session, so none waits on bytes that never come; the 10 s receive
  // time-out, without which there is no client, only guards against a hang.
  explicit RawClient(std::uint16_t port, bool ipv6 = false) {
    m_fd = connectLoopback(port, ipv6, 10000);
    EXPECT_LE(0, m_fd);
  }
  ~RawClient() { ::close(m_fd); }

  void send(const Bytes& b) { EXPECT_EQ(static_cast<ssize_t>(b.size()), ::send(m_fd, b.data(), b.size(), MSG_NOSIGNAL)); }
  void handshake(Bytes* version = nullptr) {
    send(Bytes(kInitialRequest, kInitialRequest + 14));
    const Bytes v = read(8);
    if (version) *version = v;
  }
  // `n` bytes, or fewer when the peer closes or resets first; `error` gets
  // the errno that ended it early (0 for a close).
  Bytes read(std::size_t n, int* error = nullptr) {
    Bytes out;
    unsigned char b[4096];
    while (out.size() < n) {
      ssize_t got = ::recv(m_fd, b, std::min(sizeof b, n - out.size()), 0);
      if (got <= 0) {
        if (error) *error = got == 0 ? 0 : errno;
        break;
      }
      out.insert(out.end(), b, b + got);
    }
    return out;
  }

 private:
  int m_fd;
};

Bytes request(int messageType, std::size_t partBytes) {
  Bytes out(4096, 0);
  P::RequestPacket packet(reinterpret_cast<P::RawPacket*>(out.data()));
  packet.reset(static_cast<unsigned>(out.size()));
  P::RequestSegment segment = packet.addSegment(static_cast<P::MessageTypeEnum>(messageType));
  if (partBytes > 0) {
    P::Part part = segment.AddPart(P::PartKind_Command);
    Bytes data(partBytes, 'q');
    part.AddData(data.data(), static_cast<unsigned>(data.size()));
    segment.ClosePart(part);
  }
  out.resize(packet.getLength());
  return out;
}

using TestServerTest = TestServerFixture;

TEST_F(TestServerTest, RecordsHandshakeAndAnswersVersion) {
  RawClient c(server.port());
  Bytes version;
  c.handshake(&version);
  EXPECT_EQ((Bytes{0x04, 0x34, 0x12, 0x05, 0x78, 0x56, 0x00, 0x00}), version);
  ASSERT_TRUE(server.waitForSessions(1));
  EXPECT_EQ(Bytes(kInitialRequest, kInitialRequest + 14), server.initialRequest(0));
}

TEST_F(TestServerTest, RecordsRequestsAndAnswersByMessageType) {
  const Bytes canned = emptyReply(7, 3);
  server.setReply(P::MessageType_ExecuteDirect, canned);
  RawClient c(server.port());
  c.handshake();
  const Bytes first = request(P::MessageType_ExecuteDirect, 5);
  c.send(first);
  EXPECT_EQ(canned, c.read(canned.size()));
  const Bytes second = request(P::MessageType_Commit, 0);
  c.send(second);
  // Without a canned reply a request before logon is refused.
  Bytes reply = c.read(32);
  ASSERT_EQ(32u, reply.size());
  std::uint32_t varPart;
  std::memcpy(&varPart, reply.data() + 12, 4);
  const Bytes rest = c.read(varPart);
  reply.insert(reply.end(), rest.begin(), rest.end());
  P::ReplyPacket packet(reinterpret_cast<P::RawPacket*>(reply.data()));
  ASSERT_TRUE(packet.validate(static_cast<unsigned>(reply.size())));
  P::Part error = packet.GetFirstSegment().FindPart(P::PartKind_Error);
  ASSERT_TRUE(error.isValid());
  EXPECT_EQ(10, error.getInt4(0));
  EXPECT_EQ(P::ErrorLevel_Error, error.getInt1(12));
  EXPECT_EQ(0, std::memcmp(error.getReadData() + 13, "28000", 5));
  ASSERT_TRUE(server.waitForRequests(0, 2));
  EXPECT_EQ((std::vector<Bytes>{first, second}), server.requests(0));
  EXPECT_EQ(P::MessageType_ExecuteDirect, messageTypeOf(first));
}

// A look from a mark reads the packets sent after it, in place and in
// order, and returns the next mark; a request that arrives while a look runs
// waits for it and shows to the next one.
TEST_F(TestServerTest, CountsAndVisitsTheRequestsSinceAMark) {
  const Bytes canned = emptyReply(7, 3);
  server.setReply(P::MessageType_ExecuteDirect, canned);
  RawClient c(server.port());
  c.handshake();
  const std::vector<Bytes> sent = {request(P::MessageType_ExecuteDirect, 1), request(P::MessageType_ExecuteDirect, 2),
                                   request(P::MessageType_ExecuteDirect, 3)};
  for (const Bytes& r : sent) {
    c.send(r);
    EXPECT_EQ(canned, c.read(canned.size()));
  }
  ASSERT_TRUE(server.waitForRequests(0, 3));
  EXPECT_EQ(3u, server.requestCountOf(0));
  std::vector<Bytes> seen;
  const auto keep = [&](const Bytes& r) { seen.push_back(r); };
  EXPECT_EQ(3u, server.visitRequests(0, 1, keep));
  EXPECT_EQ((std::vector<Bytes>{sent[1], sent[2]}), seen);
  seen.clear();
  EXPECT_EQ(3u, server.visitRequests(0, 3, keep));
  EXPECT_EQ(3u, server.visitRequests(0, 7, keep));
  EXPECT_TRUE(seen.empty());
  // A fourth request sent from within a look.
  const Bytes fourth = request(P::MessageType_ExecuteDirect, 4);
  std::size_t visits = 0;
  const std::size_t mark = server.visitRequests(0, 0, [&](const Bytes&) {
    if (visits++ == 0) c.send(fourth);
  });
  EXPECT_EQ(3u, mark);
  EXPECT_EQ(3u, visits);
  EXPECT_EQ(canned, c.read(canned.size()));
  ASSERT_TRUE(server.waitForRequests(0, 4));
  EXPECT_EQ(4u, server.visitRequests(0, mark, keep));
  EXPECT_EQ(std::vector<Bytes>{fourth}, seen);
  EXPECT_EQ(server.requests(0), (std::vector<Bytes>{sent[0], sent[1], sent[2], fourth}));
  // A session the server does not know has sent nothing.
  EXPECT_EQ(0u, server.requestCountOf(1));
  EXPECT_EQ(0u, server.visitRequests(1, 0, keep));
  EXPECT_EQ(1u, seen.size());
}

TEST_F(TestServerTest, EchoSendsTheRequestBack) {
  server.setEcho(true);
  RawClient c(server.port());
  c.handshake();
  const Bytes r = request(P::MessageType_ExecuteDirect, 11);
  c.send(r);
  EXPECT_EQ(r, c.read(r.size()));
}

TEST_F(TestServerTest, DBConnectInfoReplyValidates) {
  server.setDBConnectInfo("hostB", 30041, false, false);
  RawClient c(server.port());
  c.handshake();
  c.send(request(P::MessageType_DBConnectInfo, 0));
  Bytes header = c.read(32);
  ASSERT_EQ(32u, header.size());
  std::uint32_t varPart;
  std::memcpy(&varPart, header.data() + 12, 4);
  Bytes rest = c.read(varPart);
  header.insert(header.end(), rest.begin(), rest.end());
  P::ReplyPacket packet(reinterpret_cast<P::RawPacket*>(header.data()));
  ASSERT_TRUE(packet.validate(static_cast<unsigned>(header.size())));
  P::Part part = packet.GetFirstSegment().FindPart(P::PartKind_DBConnectInfo);
  ASSERT_TRUE(part.isValid());
  EXPECT_EQ(2, part.getArgumentCount());
}

struct FaultCase {
  const char* name;
  FaultSpec fault;
  std::size_t expectedBytes;  // of the canned 56-byte reply
  bool reset;
};

const FaultCase kFaults[] = {
    {"silent", {Fault::Silent}, 0, false},
    {"close before reply", {Fault::CloseBeforeReply}, 0, false},
    {"close after 10", {Fault::CloseAfterBytes, 10}, 10, false},
    {"reset", {Fault::Reset}, 0, true},
    {"delay", {Fault::Delay, 0, 50}, 56, false},
    {"truncate to 40", {Fault::Truncate, 40}, 40, false},
    {"var part 8", {Fault::VarPartLength, 0, 0, 8}, 56, false},
};

TEST_F(TestServerTest, FaultHooks) {
  for (const FaultCase& f : kFaults) {
    SCOPED_TRACE(f.name);
    Server faulty;
    ASSERT_TRUE(faulty.start());
    // Before logon the server would refuse with a longer error reply.
    faulty.setReply(P::MessageType_ExecuteDirect, emptyReply());
    faulty.setFault(f.fault);
    RawClient c(faulty.port());
    c.handshake();
    c.send(request(P::MessageType_ExecuteDirect, 1));
    int error = -1;
    // What the fault lets through, then the rest of the 56-byte reply until
    // the session ends. A fault that keeps the session open has it ended by
    // stopping the server, so that the end of what it sent is seen rather
    // than guessed from silence.
    Bytes got = c.read(f.expectedBytes, &error);
    if (f.fault.fault == Fault::Silent || f.fault.fault == Fault::Truncate) {
      ASSERT_TRUE(faulty.waitForRequests(0, 1));
      faulty.stop();
    }
    const Bytes rest = c.read(56 - got.size(), &error);
    got.insert(got.end(), rest.begin(), rest.end());
    EXPECT_EQ(f.expectedBytes, got.size());
    if (f.reset) {
      EXPECT_EQ(ECONNRESET, error);
    }
    if (f.fault.fault == Fault::VarPartLength) {
      std::uint32_t varPart;
      std::memcpy(&varPart, got.data() + 12, 4);
      EXPECT_EQ(8u, varPart);
    }
  }
}

// A held reply goes out whole once released; until then the server reports it.
TEST_F(TestServerTest, HeldReplyGoesOutOnRelease) {
  // Replies of known length and distinct bytes, so that each read takes one
  // reply whole and a later one cannot pass for an earlier one.
  const Bytes held = emptyReply(7, 1);
  const Bytes later = emptyReply(7, 2);
  server.setReply(P::MessageType_ExecuteDirect, held);
  server.setFault({Fault::Hold});
  RawClient c(server.port());
  c.handshake();
  c.send(request(P::MessageType_ExecuteDirect, 1));
  ASSERT_TRUE(server.waitForHeldReplies(1));
  EXPECT_EQ(1u, server.heldReplies());
  server.setFault(FaultSpec());
  server.setReply(P::MessageType_ExecuteDirect, later);
  server.releaseReplies();
  EXPECT_EQ(56u, held.size());
  EXPECT_EQ(held, c.read(held.size()));
  EXPECT_EQ(0u, server.heldReplies());
  // Later replies are not held.
  c.send(request(P::MessageType_ExecuteDirect, 1));
  EXPECT_EQ(56u, later.size());
  EXPECT_EQ(later, c.read(later.size()));
}

// A held version reply goes out once released, and the session then serves.
TEST_F(TestServerTest, HeldVersionReplyGoesOutOnRelease) {
  server.setHandshakeFault({Fault::Hold});
  const Bytes canned = emptyReply(7, 1);
  server.setReply(P::MessageType_ExecuteDirect, canned);
  RawClient c(server.port());
  c.send(Bytes(kInitialRequest, kInitialRequest + 14));
  ASSERT_TRUE(server.waitForHeldReplies(1));
  server.releaseReplies();
  EXPECT_EQ((Bytes{0x04, 0x34, 0x12, 0x05, 0x78, 0x56, 0x00, 0x00}), c.read(8));
  EXPECT_EQ(0u, server.heldReplies());
  c.send(request(P::MessageType_ExecuteDirect, 1));
  EXPECT_EQ(canned, c.read(canned.size()));
}

// Two threads stopping the server at once (a watchdog and the test's own
// TearDown) end it once, with a session and a held reply still open.
TEST_F(TestServerTest, ConcurrentStopsEndTheServerOnce) {
  server.setFault({Fault::Hold});
  RawClient c(server.port());
  c.handshake();
  c.send(request(P::MessageType_ExecuteDirect, 1));
  ASSERT_TRUE(server.waitForHeldReplies(1));
  std::thread other([this] { server.stop(); });
  server.stop();
  other.join();
  // The held reply ended unanswered with its session.
  int error = -1;
  EXPECT_TRUE(c.read(1, &error).empty());
  EXPECT_EQ(0, error);
  EXPECT_EQ(0u, server.heldReplies());
}

TEST(TestServerIPv6, ServesOnIPv6Loopback) {
  Server::Options options;
  options.ipv6 = true;
  Server server(options);
  if (!server.start()) GTEST_SKIP() << "no IPv6 loopback";
  RawClient c(server.port(), true);
  Bytes version;
  c.handshake(&version);
  EXPECT_EQ(8u, version.size());
  EXPECT_EQ("[::1]:" + std::to_string(server.port()), server.location());
}

}  // namespace
}  // namespace TestServer
