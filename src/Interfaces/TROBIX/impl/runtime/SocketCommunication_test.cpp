#include "Interfaces/TROBIX/impl/runtime/SocketCommunication.hpp"

#include <arpa/inet.h>
#include <dirent.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "testsupport/ChildProcess.hpp"
#include "testsupport/TestWaits.hpp"
#include "TestServerFixture.hpp"
#include "testsupport/Crypto/AmbrelcipherPses.hpp"
#include "testsupport/Crypto/AmbrelcipherStandin.hpp"
#include "testsupport/Crypto/SharedTlsFixtures.hpp"
#include "testsupport/Crypto/TlsConfigurations.hpp"
#include "testsupport/Crypto/TlsFixtures.hpp"
#include "testsupport/Crypto/TlsLoopbackPeer.hpp"
#include "api/Communication/Protocol/ClientErrorCodes.hpp"
#include "testsupport/FakeRuntime.hpp"
#include "api/Communication/Protocol/Enumerations.hpp"
#include "api/Communication/Protocol/Packet.hpp"
#include "viz/base/allocator.hpp"
#include "testsupport/ErrorNumber.hpp"
#include "viz/base/exception.hpp"
#include "testsupport/BlockCountingAllocator.hpp"

namespace TROBIX {
namespace {

namespace P = Communication::Protocol;
using TestServer::Bytes;
using TestServer::Fault;
using TestServer::FaultSpec;

viz::allocator& alloc() { return viz::allocator::global_allocator(); }

// The session only keeps its runtime; no operation of it is called here.
testsupport::FakeRuntime& runtime() {
  static testsupport::FakeRuntime r;
  return r;
}

SocketCommunication& sessionOf(const Runtime::SessionHandle& h) {
  return *static_cast<SocketCommunication*>(ClientCommunication::of(h));
}

Runtime::SessionHandle makeSession(const std::string& uri) {
  return ClientCommunication::create(uri.c_str(), runtime(), alloc(), 0);
}

using testsupport::errorOf;

Bytes requestPacket(std::size_t partBytes) {
  Bytes out(partBytes + 4096, 0);
  P::RequestPacket packet(reinterpret_cast<P::RawPacket*>(out.data()));
  packet.reset(static_cast<unsigned>(out.size()));
  P::RequestSegment segment = packet.addSegment(P::MessageType_ExecuteDirect);
  P::Part part = segment.AddPart(P::PartKind_Command);
  Bytes data(partBytes, 'x');
  part.AddData(data.data(), static_cast<unsigned>(data.size()));
  segment.ClosePart(part);
  out.resize(packet.getLength());
  return out;
}

// The initial request, written out by hand.
const unsigned char kLittle[14] = {
    0xFF, 0xFF, 0xFF, 0xFF,  // marker
    0x04,                    // 4
    0x00, 0x14,              // 0x0014
    0x04,                    // 4
    0x00, 0x01,              // 0x0001
    0x00,                    // 0
    0x01,                    // 1
    0x01,                    // 1
    0x01,                    // little endian
};

// Sends a small request in one piece.
void sendRequest(const Runtime::SessionHandle& h, std::uint32_t timeout) {
  const Bytes packet = requestPacket(3);
  const void* piece = packet.data();
  const std::size_t size = packet.size();
  std::int64_t t = 0;
  sessionOf(h).request(&piece, &size, 1, timeout, t);
}

// ---- URI to host, port and packet size ----

struct UriCase {
  const char* uri;
  const char* host;
  unsigned port;
  std::uint64_t packetsize;
};

const UriCase kUris[] = {
    {"velt:remote://db:30041/", "db", 30041, 1048576},
    {"velt:remote://db/ABC/07", "db", 30715, 1048576},
    {"velt:remote://db/ABC/07?DATABASENAME=T1", "db", 30713, 1048576},
    {"velt:remote://db/ABC/7", "db", 0, 1048576},      // instance needs two digits
    {"velt:remote://db/ABC/0", "db", 0, 1048576},      // a five-character path has no instance
    {"velt:remote://[::1]:30015/", "[::1]", 30015, 1048576},
    {"velt:remote://db:1/?PACKETSIZE=2000000", "db", 1, 2000000},
    {"velt:remote://db:1/?PACKETSIZE=1048575", "db", 1, 1048576},
    {"velt:remote://db:1/?PACKETSIZE=500000", "db", 1, 1048576},
    {"velt:remote://db:1/?PACKETSIZE=0", "db", 1, 1048576},
    {"velt:remote://db:1/?PACKETSIZE=-5", "db", 1, 1048576},
    {"velt:remote://db:1/?PACKETSIZE=big", "db", 1, 1048576},
    {"velt:remote://db:1/?PACKETSIZE=99999999999", "db", 1, 1048576},
};

TEST(SocketCommunication, HostPortAndPacketSizeFromTheUri) {
  for (const UriCase& c : kUris) {
    SCOPED_TRACE(c.uri);
    Runtime::SessionHandle h = makeSession(c.uri);
    EXPECT_STREQ(c.host, sessionOf(h).getHost().c_str());
    EXPECT_EQ(c.port, sessionOf(h).getPort());
    EXPECT_EQ(c.packetsize, sessionOf(h).getPacketSize());
  }
}

// A location the address reader refuses opens nothing: the port is never
// cut to its low 16 bits (70000 would dial 4464), and the refusal comes
// before any socket exists.
TEST(SocketCommunication, RefusesALocationThatIsNoAddress) {
  for (const char* uri : {"velt:remote://db:70000/", "velt:remote://db:65536/", "velt:remote://db:0/",
                          "velt:remote://db:/ABC/07", "velt:remote://:30015/", "velt:remote://::1/",
                          "velt:remote://db:+80/", "velt:remote://db:80x/", "velt:remote://[::1]x:1/",
                          "velt:remote://[::1/", "velt:remote:///ABC/07"}) {
    SCOPED_TRACE(uri);
    Runtime::SessionHandle h = makeSession(uri);
    EXPECT_EQ(200100, errorOf([&] { sessionOf(h).open(10000); }));
  }
}

TEST(SocketCommunication, RefusesOtherSchemesAndProtocols) {
  for (const char* uri : {"http:remote://h:1/", "velt:local://h:1/", "velt:remote:/h"}) {
    SCOPED_TRACE(uri);
    EXPECT_EQ(200100, errorOf([&] { makeSession(uri); }));
  }
}

TEST(SocketCommunication, InitialRequestBytes) {
  EXPECT_EQ(0, std::memcmp(kLittle, InfoRequest().m_data, 14));
  EXPECT_EQ(0x00, InfoRequest(InfoRequest::BYTEORDER_BIG_ENDIAN).m_data[13]);
  EXPECT_EQ(14u, InfoRequest().m_size);
}

// ---- Against the loopback server ----

class SocketCommunicationTest : public TestServer::TestServerFixture {
 protected:
  Runtime::SessionHandle open(std::uint32_t timeout = 10000, const std::string& arguments = std::string()) {
    Runtime::SessionHandle h = makeSession(uri(arguments));
    sessionOf(h).open(timeout);
    return h;
  }
  // Once the `connects` connections made are sessions of the server, each
  // read to its end: none received a byte. (The connect precedes the TLS
  // configuration, so a refused configuration still connected.)
  void expectNothingReceived(std::size_t connects) {
    ASSERT_TRUE(server.waitForSessions(connects));
    EXPECT_EQ(connects, server.sessionCount());
    for (std::size_t i = 0; i < server.sessionCount(); ++i) {
      EXPECT_TRUE(server.waitForSessionEnd(i));
      EXPECT_TRUE(server.initialRequest(i).empty());
    }
  }
};

TEST_F(SocketCommunicationTest, HandshakeSendsTheInitialRequestAndReadsTheVersion) {
  Runtime::SessionHandle h = open();
  ASSERT_TRUE(server.waitForSessions(1));
  EXPECT_EQ(Bytes(kLittle, kLittle + 14), server.initialRequest(0));
  Runtime::ServerVersionInfo v;
  sessionOf(h).getVersionInfo(v);
  EXPECT_EQ(0x04, v.server_major);
  EXPECT_EQ(0x1234, v.server_minor);
  EXPECT_EQ(0x05, v.response_major);
  EXPECT_EQ(0x5678, v.response_minor);
  viz::string peer(alloc());
  sessionOf(h).getRemoteAddress(peer);
  EXPECT_STREQ("127.0.0.1", peer.c_str());
  EXPECT_EQ(200101, errorOf([&] { sessionOf(h).open(1000); }));
}

TEST_F(SocketCommunicationTest, RequestAndReceiveEndToEnd) {
  const Bytes canned = TestServer::emptyReply(9, 4);
  server.setReply(P::MessageType_ExecuteDirect, canned);
  Runtime::SessionHandle h = open();
  // The packet goes out in pieces of odd lengths.
  const Bytes packet = requestPacket(13);
  const void* pieces[3] = {packet.data(), packet.data() + 7, packet.data() + 40};
  const std::size_t sizes[3] = {7, 33, packet.size() - 40};
  std::int64_t sendtime = -1;
  sessionOf(h).request(pieces, sizes, 3, ClientCommunication::kNoTimeout, sendtime);
  EXPECT_GE(sendtime, 0);

  viz::testing::BlockCountingAllocator counting;
  unsigned char mine[256];
  void* buffer = mine;
  std::size_t received = 0;
  std::int64_t receivetime = -1;
  sessionOf(h).receive(buffer, sizeof mine, received, ClientCommunication::kNoTimeout, receivetime, counting, nullptr);
  EXPECT_EQ(static_cast<void*>(mine), buffer);
  EXPECT_EQ(0, counting.allocations());
  ASSERT_EQ(canned.size(), received);
  EXPECT_EQ(0, std::memcmp(canned.data(), mine, received));
  EXPECT_TRUE(P::ReplyPacket(reinterpret_cast<P::RawPacket*>(mine)).validate(static_cast<unsigned>(received)));
  ASSERT_TRUE(server.waitForRequests(0, 1));
  EXPECT_EQ(packet, server.requests(0)[0]);

  // The same exchange with a time-out sends the pieces one by one.
  sessionOf(h).request(pieces, sizes, 3, 10000, sendtime);
  buffer = mine;
  sessionOf(h).receive(buffer, 40, received, 10000, receivetime, counting, nullptr);  // too small: a new buffer
  EXPECT_NE(static_cast<void*>(mine), buffer);
  EXPECT_EQ(1, counting.allocations());
  counting.deallocate(buffer);
  ASSERT_TRUE(server.waitForRequests(0, 2));
  EXPECT_EQ(packet, server.requests(0)[1]);

  server.setReply(P::MessageType_ExecuteDirect, TestServer::emptyReply(9, 5, true));
  sessionOf(h).request(pieces, sizes, 3, ClientCommunication::kNoTimeout, sendtime);
  buffer = mine;
  sessionOf(h).receive(buffer, sizeof mine, received, ClientCommunication::kNoTimeout, receivetime, counting, nullptr);
  EXPECT_NE(static_cast<void*>(mine), buffer);  // an error reply always gets its own buffer
  EXPECT_EQ(2, counting.allocations());
  counting.deallocate(buffer);
}

struct HookCase {
  const char* name;
  FaultSpec fault;
  int error;
};

const HookCase kHooks[] = {
    {"var part below 24", {Fault::VarPartLength, 0, 0, 8}, 200104},
    {"var part above the limit", {Fault::VarPartLength, 0, 0, 0x7FFFFFE0u}, 200108},
    {"peer close inside header", {Fault::CloseAfterBytes, 20}, 89008},
    {"peer close before reply", {Fault::CloseBeforeReply}, 89008},
    {"reset before reply", {Fault::Reset}, 89006},
};

TEST_F(SocketCommunicationTest, ReceiveFailuresDestroyTheSession) {
  for (const HookCase& c : kHooks) {
    SCOPED_TRACE(c.name);
    server.setFault(c.fault);
    Runtime::SessionHandle h = open();
    std::int64_t t = 0;
    sendRequest(h, ClientCommunication::kNoTimeout);
    viz::testing::BlockCountingAllocator counting;
    unsigned char mine[64];
    void* buffer = mine;
    std::size_t received = 0;
    EXPECT_EQ(c.error, errorOf([&] {
                sessionOf(h).receive(buffer, sizeof mine, received, 10000, t, counting, nullptr);
              }));
    EXPECT_EQ(0, counting.allocations());
    EXPECT_EQ(200102, errorOf([&] { sessionOf(h).close(); }));
    EXPECT_EQ(200102, errorOf([&] { sendRequest(h, 1000); }));
  }
}

TEST_F(SocketCommunicationTest, PeerCloseInsideBody) {
  // A 96-byte reply (40 bytes behind the segment header) cut after 70 bytes.
  Bytes reply = TestServer::emptyReply(1, 1);
  reply[12] = 24 + 40;  // var-part length
  reply[32] = 24 + 40;  // segment length
  reply.resize(96, 0x5A);
  server.setReply(P::MessageType_ExecuteDirect, reply);
  server.setFault({Fault::CloseAfterBytes, 70});
  Runtime::SessionHandle h = open();
  std::int64_t t = 0;
  sendRequest(h, ClientCommunication::kNoTimeout);
  unsigned char mine[64];
  void* buffer = mine;
  std::size_t received = 0;
  EXPECT_EQ(89008, errorOf([&] { sessionOf(h).receive(buffer, 64, received, 10000, t, alloc(), nullptr); }));
}

// ---- Time-outs ----

TEST(SocketCommunicationTimeout, ZeroFailsWithoutTouchingTheNetwork) {
  TestServer::Server server;
  ASSERT_TRUE(server.start());
  Runtime::SessionHandle h = makeSession("velt:remote://" + server.location() + "/");
  EXPECT_EQ(200109, errorOf([&] { sessionOf(h).open(0); }));
  // The server accepts in order: once a session opened afterwards has its
  // version reply, a connection of the failed open would be a session too.
  Runtime::SessionHandle after = makeSession("velt:remote://" + server.location() + "/");
  ASSERT_EQ(0, errorOf([&] { sessionOf(after).open(10000); }));
  EXPECT_EQ(1u, server.sessionCount());
}

TEST(SocketCommunicationTimeout, NothingListening) {
  const ::testsupport::RefusingPort refusing;
  ASSERT_NE(0, refusing.port());
  Runtime::SessionHandle h = makeSession("velt:remote://127.0.0.1:" + std::to_string(refusing.port()) + "/");
  EXPECT_EQ(89006, errorOf([&] { sessionOf(h).open(10000); }));
}

TEST_F(SocketCommunicationTest, SilentServerInTheVersionRead) {
  server.setHandshakeFault({Fault::Silent});
  Runtime::SessionHandle h = makeSession(uri());
  // The server never answers: only the time-out's error can end the open.
  EXPECT_EQ(200109, errorOf([&] { sessionOf(h).open(200); }));
  EXPECT_EQ(200102, errorOf([&] { sessionOf(h).close(); }));
}

TEST_F(SocketCommunicationTest, ReceiveTimeoutOnASilentServer) {
  server.setFault({Fault::Silent});
  Runtime::SessionHandle h = open();
  std::int64_t t = 0;
  sendRequest(h, 10000);
  unsigned char mine[64];
  void* buffer = mine;
  std::size_t received = 0;
  EXPECT_EQ(89009, errorOf([&] { sessionOf(h).receive(buffer, 64, received, 150, t, alloc(), nullptr); }));
}

// ---- A plain connect to a server that expects TLS ----

// Takes one client on loopback, reads its initial request, sends `answer`
// and then closes, or waits until the client has closed.
class AnsweringPeer {
 public:
  AnsweringPeer(Bytes answer, bool thenClose) {
    unsigned port = 0;
    m_listener = ::testsupport::listenOnLoopback(port);
    if (m_listener < 0) return;
    m_port = static_cast<std::uint16_t>(port);
    m_thread = std::thread([this, answer, thenClose] {
      const int client = ::accept(m_listener, nullptr, nullptr);
      if (client < 0) return;
      unsigned char request[sizeof kLittle];
      std::size_t have = 0;
      while (have < sizeof request) {
        const ssize_t n = ::recv(client, request + have, sizeof request - have, 0);
        if (n <= 0) break;
        have += static_cast<std::size_t>(n);
      }
      m_requestWhole = have == sizeof request;
      m_answered = ::send(client, answer.data(), answer.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(answer.size());
      if (!thenClose) {
        unsigned char rest[64];
        while (::recv(client, rest, sizeof rest, 0) > 0) {
        }
      }
      (void)::close(client);  // the test looks at what the client made of it, not at this
    });
  }
  AnsweringPeer(const AnsweringPeer&) = delete;
  AnsweringPeer& operator=(const AnsweringPeer&) = delete;
  ~AnsweringPeer() {
    if (m_thread.joinable()) m_thread.join();
    if (m_listener >= 0) (void)::close(m_listener);  // listened only: nothing to lose
  }
  std::uint16_t port() const { return m_port; }
  // After the client's socket is gone.
  bool answered() {
    if (m_thread.joinable()) m_thread.join();
    return m_requestWhole && m_answered;
  }

 private:
  int m_listener = -1;
  std::uint16_t m_port = 0;
  bool m_requestWhole = false;
  bool m_answered = false;
  std::thread m_thread;
};

// What a plain open ends with when the server answers its initial request
// with these bytes: the start of a TLS record says that the server may
// expect TLS, whether the socket then closes, stays silent or the bytes
// fill the whole version reply; other bytes keep their own error.
TEST(SocketCommunicationPlainToTls, FirstBytesOfATlsRecordAreNamed) {
  const struct {
    const char* name;
    Bytes answer;
    bool thenClose;
    int error;
  } cases[] = {
      {"alert, closed", {0x15, 0x03, 0x03, 0x00, 0x02, 0x02, 0x32}, true, 200110},
      {"alert, silent", {0x15, 0x03, 0x01, 0x00, 0x02, 0x02, 0x46}, false, 200110},
      {"alert and more", {0x15, 0x03, 0x03, 0x00, 0x02, 0x02, 0x32, 0x15}, false, 200110},
      {"handshake header, closed", {0x16, 0x03, 0x03, 0x00, 0x31}, true, 200110},
      {"record type and version only, closed", {0x15, 0x03, 0x00}, true, 200110},
      {"alert of another length, closed", {0x15, 0x03, 0x03, 0x00, 0x07, 0x02}, true, 89008},
      {"handshake of no length, closed", {0x16, 0x03, 0x03, 0x00, 0x00, 0x02}, true, 89008},
      {"version 3.5, closed", {0x15, 0x03, 0x05, 0x00, 0x02, 0x02}, true, 89008},
      {"text, closed", {'H', 'T', 'T', 'P', '/', '1'}, true, 89008},
      {"two bytes, closed", {0x15, 0x03}, true, 89008},
      {"two bytes, silent", {0x15, 0x03}, false, 200109},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AnsweringPeer peer(c.answer, c.thenClose);
    ASSERT_NE(0, peer.port());
    Runtime::SessionHandle h = makeSession("velt:remote://127.0.0.1:" + std::to_string(peer.port()) + "/");
    EXPECT_EQ(c.error, errorOf([&] { sessionOf(h).open(300); }));
    // A failed open left no socket; one that opened closes it here, which
    // ends the peer's wait.
    EXPECT_EQ(200102, errorOf([&] { sessionOf(h).close(); }));
    EXPECT_TRUE(peer.answered());
  }
  EXPECT_STREQ("The server answered with a TLS record: it may expect TLS (connect property ENCRYPT)",
               viz::error_code::error_no_to_text(200110));
}

// Without a key store file (none in the test home) the TLS context cannot be
// made.
TEST_F(SocketCommunicationTest, EncryptWithoutKeyStoreIsRefusedBeforeAnythingIsSent) {
  Runtime::SessionHandle h = makeSession(uri("ENCRYPT=TRUE"));
  EXPECT_EQ(300010, errorOf([&] { sessionOf(h).open(10000); }));
  EXPECT_EQ(200102, errorOf([&] { sessionOf(h).close(); }));
  // The connection was made, but no byte of the handshake went out.
  expectNothingReceived(1);
}

// A bad TLS configuration is refused with its own reason, also before any
// byte goes out.
TEST_F(SocketCommunicationTest, EncryptWithBadTlsArgumentsIsRefused) {
  for (const char* arguments : {"ENCRYPT=TRUE&sslCryptoProvider=nope", "ENCRYPT=TRUE&sslKeyStore=/k.pem",
                                "ENCRYPT=TRUE&sslCryptoProvider=ambrelcipher&sslValidateCertificate=flase"}) {
    Runtime::SessionHandle h = makeSession(uri(arguments));
    EXPECT_EQ(300001, errorOf([&] { sessionOf(h).open(10000); })) << arguments;
  }
  expectNothingReceived(3);
}

// ---- Encrypted sessions ----

class EncryptedSessionTest : public ::testsupport::TlsFixtureSuite<EncryptedSessionTest> {
 protected:
  // Inside TLS: reads the initial request, answers the version reply, then
  // echoes one request.
  static ::testsupport::TlsLoopbackPeer::Script initialExchange(Bytes& request) {
    return [&request](Communication::Raw::Stream& tls, Communication::Raw::Stream&) {
      request.assign(14, 0);
      std::size_t got = 0;
      std::int64_t t = 0;
      while (got < request.size()) got += tls.receive(request.data() + got, request.size() - got, t);
      const unsigned char reply[8] = {4, 0x14, 0, 4, 1, 0, 0, 0};
      tls.send(reply, sizeof reply, t);
    };
  }

  static std::string uriFor(unsigned port, const std::string& serverCert) {
    return "velt:remote://127.0.0.1:" + std::to_string(port) +
           "/SYS/00?ENCRYPT=TRUE&sslCryptoProvider=openssl&sslKeyStore=" + fx->keyFile(serverCert) +
           "&sslTrustStore=" + fx->caFile() + "&sslHostNameInCertificate=localhost";
  }

  // The loopback test server in TLS mode with `serverCert`'s key file.
  static TestServer::Server::Options tlsServer(const std::string& serverCert) {
    TestServer::Server::Options options;
    options.tlsKeyFile = fx->keyFile(serverCert);
    options.tlsTrustFile = fx->caFile();
    options.echo = true;
    return options;
  }
};

TEST_F(EncryptedSessionTest, InitialRequestTravelsInsideTls) {
  Bytes request;
  ::testsupport::TlsLoopbackPeer peer(
      ::testsupport::tlsConfiguration(::testsupport::TlsSide{fx->keyFile("server"), fx->caFile(), false, nullptr}),
      initialExchange(request));
  Runtime::SessionHandle h = makeSession(uriFor(peer.port(), "server"));
  EXPECT_EQ(0, errorOf([&] { sessionOf(h).open(5000); }));
  EXPECT_EQ("", peer.error());
  EXPECT_EQ(Bytes(kLittle, kLittle + 14), request);
  EXPECT_EQ(0, errorOf([&] { sessionOf(h).close(); }));
}

TEST_F(EncryptedSessionTest, ServerCertificateFromAnotherCaIsRefusedAtConnect) {
  Bytes request;
  ::testsupport::TlsLoopbackPeer peer(
      ::testsupport::tlsConfiguration(::testsupport::TlsSide{fx->keyFile("foreign"), fx->caFile(), false, nullptr}),
      initialExchange(request));
  Runtime::SessionHandle h = makeSession(uriFor(peer.port(), "server"));
  EXPECT_EQ(300015, errorOf([&] { sessionOf(h).open(5000); }));
  peer.error();
  EXPECT_TRUE(request.empty());
}

TEST_F(EncryptedSessionTest, TestServerInTlsModeTakesTheInitialRequestAndRoundTrips) {
  TestServer::Server server(tlsServer("server"));
  ASSERT_TRUE(server.start());
  Runtime::SessionHandle h = makeSession(uriFor(server.port(), "server"));
  ASSERT_EQ(0, errorOf([&] { sessionOf(h).open(5000); }));
  ASSERT_TRUE(server.waitForSessions(1));
  EXPECT_EQ("", server.tlsError(0));
  EXPECT_EQ(Bytes(kLittle, kLittle + 14), server.initialRequest(0));
  // A small packet, and one of several records, come back as they went.
  std::size_t sent = 0;
  for (std::size_t partBytes : {13u, 40000u}) {
    SCOPED_TRACE(partBytes);
    const Bytes packet = requestPacket(partBytes);
    const void* piece = packet.data();
    const std::size_t size = packet.size();
    std::int64_t t = 0;
    ASSERT_EQ(0, errorOf([&] { sessionOf(h).request(&piece, &size, 1, 5000, t); }));
    ++sent;
    Bytes reply(packet.size() + 64);
    void* buffer = reply.data();
    std::size_t received = 0;
    ASSERT_EQ(0, errorOf([&] { sessionOf(h).receive(buffer, reply.size(), received, 5000, t, alloc(), nullptr); }));
    ASSERT_EQ(static_cast<void*>(reply.data()), buffer);
    reply.resize(received);
    EXPECT_EQ(packet, reply);
    ASSERT_TRUE(server.waitForRequests(0, sent));
    EXPECT_EQ(packet, server.requests(0)[sent - 1]);
  }
  EXPECT_EQ(0, errorOf([&] { sessionOf(h).close(); }));
}

TEST_F(EncryptedSessionTest, TestServerWithCertificateOfAnotherCaIsRefusedAtConnect) {
  TestServer::Server server(tlsServer("foreign"));
  ASSERT_TRUE(server.start());
  Runtime::SessionHandle h = makeSession(uriFor(server.port(), "server"));
  EXPECT_EQ(300015, errorOf([&] { sessionOf(h).open(5000); }));
  ASSERT_TRUE(server.waitForSessions(1));
  EXPECT_TRUE(server.initialRequest(0).empty());
}

// A client without a key file is refused, unless the URI asks for a
// self-signed one: then the store writes it (for the owner only) and the
// session runs with it.
TEST_F(EncryptedSessionTest, MissingKeyFileIsMadeSelfSignedOnlyWhenAsked) {
  TestServer::Server server(tlsServer("server"));
  ASSERT_TRUE(server.start());
  const std::string keyFile = fx->path("made-for-the-client.pem");
  const std::string base = "velt:remote://127.0.0.1:" + std::to_string(server.port()) +
                           "/SYS/00?ENCRYPT=TRUE&sslCryptoProvider=openssl&sslKeyStore=" + keyFile +
                           "&sslTrustStore=" + fx->caFile() + "&sslHostNameInCertificate=localhost";
  Runtime::SessionHandle refused = makeSession(base);
  EXPECT_EQ(300010, errorOf([&] { sessionOf(refused).open(5000); }));
  EXPECT_NE(0, ::access(keyFile.c_str(), F_OK));
  Runtime::SessionHandle h = makeSession(base + "&sslCreateSelfSignedCertificate=TRUE");
  ASSERT_EQ(0, errorOf([&] { sessionOf(h).open(5000); }));
  struct stat st {};
  ASSERT_EQ(0, ::stat(keyFile.c_str(), &st));
  EXPECT_EQ(0600u, st.st_mode & 0777u);
  EXPECT_EQ(0, errorOf([&] { sessionOf(h).close(); }));
}

// A peer that accepts and says nothing ends the handshake with the connect
// time-out, not a hang.
TEST_F(EncryptedSessionTest, SilentPeerEndsWithTheTimeout) {
  unsigned port = 0;
  const int listener = ::testsupport::listenOnLoopback(port);
  Runtime::SessionHandle h = makeSession(uriFor(port, "server"));
  EXPECT_EQ(200109, errorOf([&] { sessionOf(h).open(300); }));  // the session's connect time-out
  ::close(listener);
}

// ---- Break and reset ----

TEST_F(SocketCommunicationTest, BreakChannelEndsABlockedReceive) {
  server.setFault({Fault::Silent});
  Runtime::SessionHandle h = open();
  std::int64_t t = 0;
  sendRequest(h, ClientCommunication::kNoTimeout);
  const pid_t receiving = ::testsupport::currentThreadId();
  std::thread breaker([&] {
    EXPECT_TRUE(::testsupport::waitUntilBlocked(receiving, ::testsupport::receiveCalls()));
    sessionOf(h).breakChannel();
  });
  unsigned char mine[64];
  void* buffer = mine;
  std::size_t received = 0;
  // The server stays silent: only the break ends the receive.
  EXPECT_NE(0, errorOf([&] {
              sessionOf(h).receive(buffer, 64, received, ClientCommunication::kNoTimeout, t, alloc(), nullptr);
            }));
  breaker.join();
  EXPECT_EQ(200102, errorOf([&] { sessionOf(h).close(); }));
}

// The threads of this process, as /proc/self/task lists them; 0 when the
// list cannot be read.
std::size_t threadsOfThisProcess() {
  DIR* tasks = ::opendir("/proc/self/task");
  if (tasks == nullptr) return 0;
  std::size_t count = 0;
  while (const dirent* entry = ::readdir(tasks)) {
    if (entry->d_name[0] != '.') ++count;
  }
  (void)::closedir(tasks);  // a directory only read: nothing to lose
  return count;
}

// This process's socket connected to 127.0.0.1:`port`, or -1. (A socket
// the peer has reset is connected to nothing any more.)
int socketConnectedTo(std::uint16_t port) {
  DIR* fds = ::opendir("/proc/self/fd");
  if (fds == nullptr) return -1;
  int found = -1;
  while (const dirent* entry = ::readdir(fds)) {
    if (entry->d_name[0] == '.') continue;
    const int fd = std::atoi(entry->d_name);
    sockaddr_in peer{};
    socklen_t length = sizeof peer;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) == 0 && peer.sin_family == AF_INET &&
        ntohs(peer.sin_port) == port) {
      found = fd;
    }
  }
  (void)::closedir(fds);  // a directory only read: nothing to lose
  return found;
}

// Takes the pending error of `socket`; true when it was the peer's reset.
// Once it is taken, a send meets a closed pipe instead, which is what
// raises SIGPIPE.
bool takeTheReset(int socket) {
  int error = 0;
  socklen_t length = sizeof error;
  return ::getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == ECONNRESET;
}

// What a child sending to a resetting peer tells by its exit code.
enum ResetPeerExit : int {
  kFailedWith89006 = 0,
  kNeverFailed = 1,
  kFailedOtherwise = 2,
  kNoPort = 3,  // the parent ended the child without a server
  kResetNotSeen = 4,
  kSigpipeNotDefault = 5,
  kThrewSomethingElse = 6,
  kNoSocket = 7,
};

// Waits for the server's port on `portPipe`, then sends to a server that
// resets every connection: first a small request in two pieces, which the
// reset answers, then, with the reset taken, large ones until one fails.
// Runs in a forked child with SIGPIPE at its default, so a send that raised
// it would end the child.
int sendToResettingPeer(int portPipe, std::uint32_t timeout) {
  if (signal(SIGPIPE, SIG_DFL) == SIG_ERR) return kSigpipeNotDefault;
  std::uint16_t port = 0;
  ssize_t n = 0;
  do {
    n = ::read(portPipe, &port, sizeof port);
  } while (n < 0 && errno == EINTR);
  if (n != static_cast<ssize_t>(sizeof port)) return kNoPort;
  int rc = kNeverFailed;
  try {
    Runtime::SessionHandle h = makeSession("velt:remote://127.0.0.1:" + std::to_string(port) + "/SYS/00");
    sessionOf(h).open(10000);
    const int socket = socketConnectedTo(port);
    if (socket < 0) return kNoSocket;
    const Bytes packet = requestPacket(3);
    const void* pieces[2] = {packet.data(), packet.data() + 10};
    const std::size_t sizes[2] = {10, packet.size() - 10};
    std::int64_t t = 0;
    sessionOf(h).request(pieces, sizes, 2, timeout, t);  // answered by a reset
    if (!::testsupport::waitUntilNoClient(port) || !takeTheReset(socket)) return kResetNotSeen;
    Bytes big(1 << 20, 0);
    const void* bigPiece[2] = {big.data(), big.data() + 5};
    const std::size_t bigSizes[2] = {5, big.size() - 5};
    for (int i = 0; i < 5; ++i) sessionOf(h).request(bigPiece, bigSizes, 2, timeout, t);
  } catch (viz::exception& e) {
    e.mark_processed();
    rc = e.error_no() == 89006 ? kFailedWith89006 : kFailedOtherwise;
  } catch (...) {
    // Past here the child would go on with the parent's tests.
    rc = kThrewSomethingElse;
  }
  return rc;
}

// A forked child that sends once its pipe brings a port. Ending the object
// closes the pipe, which ends a child still waiting, and reaps the child.
class ResetPeerChild {
 public:
  ResetPeerChild(std::uint32_t timeout, pid_t pid, int portPipe)
      : m_timeout(timeout), m_pid(pid), m_portPipe(portPipe) {}
  ResetPeerChild(ResetPeerChild&& other) noexcept
      : m_timeout(other.m_timeout), m_pid(other.m_pid), m_portPipe(other.m_portPipe) {
    other.m_pid = -1;
    other.m_portPipe = -1;
  }
  ResetPeerChild(const ResetPeerChild&) = delete;
  ResetPeerChild& operator=(const ResetPeerChild&) = delete;
  ResetPeerChild& operator=(ResetPeerChild&&) = delete;
  ~ResetPeerChild() {
    closePipe();
    int status = 0;
    // A child left over from a failed test: its end tells nothing more.
    if (m_pid > 0) (void)::testsupport::waitForChildStatus(m_pid, status);
  }

  std::uint32_t timeout() const { return m_timeout; }
  int portPipe() const { return m_portPipe; }

  // Hands the child `port` and waits for its end; false when the port
  // could not be written or the child not waited for.
  bool run(std::uint16_t port, int& status) {
    ssize_t n = 0;
    do {
      n = ::write(m_portPipe, &port, sizeof port);
    } while (n < 0 && errno == EINTR);
    closePipe();
    if (n != static_cast<ssize_t>(sizeof port)) return false;
    const pid_t pid = m_pid;
    m_pid = -1;
    return ::testsupport::waitForChildStatus(pid, status);
  }

 private:
  void closePipe() {
    // Our write end only: the child has read what it needs or is told to end.
    if (m_portPipe >= 0) (void)::close(m_portPipe);
    m_portPipe = -1;
  }

  std::uint32_t m_timeout;
  pid_t m_pid;
  int m_portPipe;
};

// A peer that reset the connection fails the next request, plain (timed) and
// gathered alike, and never ends the process by SIGPIPE. It runs in a new
// process: one that has run threads may keep one (ThreadSanitizer keeps its
// own from the first thread on), and the forks below need a process of one.
TEST(SocketCommunicationResetPeer, FailsTheRequestInAChildWithDefaultSigpipe) {
  EXPECT_EQ(0, ::testsupport::runTestInOwnProcess("SocketCommunicationResetPeer.DISABLED_ForksBeforeAnyThread"));
}

// The children are forked before the server starts its threads: a child
// forked beside another thread inherits whatever lock that thread held (a
// sanitizer's allocator's among them), with no one left to release it.
TEST(SocketCommunicationResetPeer, DISABLED_ForksBeforeAnyThread) {
  std::vector<ResetPeerChild> children;
  for (std::uint32_t timeout : {10000u, ClientCommunication::kNoTimeout}) {
    ASSERT_EQ(1u, threadsOfThisProcess()) << "the fork needs a process of one thread";
    int pipeEnds[2];
    ASSERT_EQ(0, ::pipe(pipeEnds)) << std::strerror(errno);
    const pid_t child = ::fork();
    if (child == 0) {
      // Write ends the child keeps open would keep every child before it
      // (and itself) from seeing the end of its pipe. A close that fails
      // leaves such an end open, which shows only as a test that does not
      // end when the parent fails.
      for (const ResetPeerChild& before : children) (void)::close(before.portPipe());
      (void)::close(pipeEnds[1]);
      _exit(sendToResettingPeer(pipeEnds[0], timeout));
    }
    (void)::close(pipeEnds[0]);  // the child's end, never read here: nothing to lose
    if (child < 0) {
      (void)::close(pipeEnds[1]);  // never written: nothing to lose
      FAIL() << "fork: " << std::strerror(errno);
    }
    children.emplace_back(timeout, child, pipeEnds[1]);
  }
  TestServer::Server server;
  ASSERT_TRUE(server.start());
  server.setFault({Fault::Reset});
  for (ResetPeerChild& child : children) {
    SCOPED_TRACE(child.timeout());
    int status = 0;
    ASSERT_TRUE(child.run(server.port(), status)) << std::strerror(errno);
    EXPECT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    if (WIFEXITED(status)) {
      EXPECT_EQ(kFailedWith89006, WEXITSTATUS(status));
    }
  }
}

TEST(SocketCommunicationIPv6, BracketedLiteralReachesTheServer) {
  TestServer::Server::Options options;
  options.ipv6 = true;
  TestServer::Server server(options);
  if (!server.start()) GTEST_SKIP() << "no IPv6 loopback";
  Runtime::SessionHandle h = makeSession("velt:remote://" + server.location() + "/");
  sessionOf(h).open(10000);
  viz::string peer(alloc());
  sessionOf(h).getRemoteAddress(peer);
  EXPECT_STREQ("0:0:0:0:0:0:0:1", peer.c_str());
}

// ---- Encrypted sessions through the closed crypto library's stand-in ----

struct Peer {
  const char* provider;  // of the server
  const char* keyStore;  // PSE name, or a fixture key file for openssl
};

class AmbrelcipherSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(nullptr, ::testsupport::loadStandin());
    ASSERT_NE(nullptr, ::testsupport::loadZemCryptoStandin());
    ::testsupport::AmbrelcipherPses::get();
  }
  static ::testsupport::SharedTlsFixtures& fx() { return ::testsupport::sharedTlsFixtures(); }

  static TestServer::Server::Options server(const Peer& peer) {
    TestServer::Server::Options options;
    options.echo = true;
    options.tlsProvider = peer.provider;
    if (std::strcmp(peer.provider, "openssl") != 0) {
      options.tlsKeyFile = ::testsupport::AmbrelcipherPses::path(peer.keyStore);
      options.tlsTrustFile = options.tlsKeyFile;
    } else {
      options.tlsKeyFile = fx().keyFile(peer.keyStore);
      options.tlsTrustFile = fx().caFile();
    }
    return options;
  }

  // The client's URI: a provider of the closed library with the client PSE
  // (named relative to the key-store directory), or openssl with fixture
  // files.
  static std::string uri(unsigned port, const char* provider, const char* host = "localhost") {
    std::string u = "velt:remote://127.0.0.1:" + std::to_string(port) + "/SYS/00?ENCRYPT=1";
    if (std::strcmp(provider, "openssl") != 0) {
      u += std::string("&sslCryptoProvider=") + provider + "&sslKeyStore=client.pse&sslTrustStore=client.pse";
    } else {
      u += "&sslCryptoProvider=openssl&sslKeyStore=" + fx().keyFile("server") + "&sslTrustStore=" + fx().caFile();
    }
    return u + "&sslHostNameInCertificate=" + host;
  }

    static void roundTrips(const Runtime::SessionHandle& h, TestServer::Server& s) {
    std::size_t sent = 0;
    for (std::size_t partBytes : {std::size_t{1}, std::size_t{16300}, std::size_t{16400},
                                  std::size_t{40000}}) {
      SCOPED_TRACE(partBytes);
      const Bytes packet = requestPacket(partBytes);
      const void* piece = packet.data();
      const std::size_t size = packet.size();
      std::int64_t t = 0;
      ASSERT_EQ(0, errorOf([&] { sessionOf(h).request(&piece, &size, 1, 5000, t); }));
      ++sent;
      Bytes reply(packet.size() + 64);
      void* buffer = reply.data();
      std::size_t received = 0;
      ASSERT_EQ(0, errorOf([&] { sessionOf(h).receive(buffer, reply.size(), received, 5000, t, alloc(), nullptr); }));
      reply.resize(received);
      EXPECT_EQ(packet, reply);
      ASSERT_TRUE(s.waitForRequests(0, sent));
      EXPECT_EQ(packet, s.requests(0)[sent - 1]);
    }
  }
};

TEST_F(AmbrelcipherSessionTest, RoundTripsWithEitherServer) {
  struct Row {
    const char* name;
    const char* clientProvider;
    Peer peer;
  };
  const Row kRows[] = {
      {"both through the closed library", "ambrelcipher", {"ambrelcipher", "server.pse"}},
      {"closed-library client, OpenSSL server", "ambrelcipher", {"openssl", "server"}},
      {"OpenSSL client, closed-library server", "openssl", {"ambrelcipher", "server.pse"}},
      {"both through the older interface", "zemcrypto", {"zemcrypto", "server.pse"}},
      {"older-interface client, OpenSSL server", "zemcrypto", {"openssl", "server"}},
      {"OpenSSL client, older-interface server", "openssl", {"zemcrypto", "server.pse"}},
  };
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.name);
    TestServer::Server s(server(row.peer));
    ASSERT_TRUE(s.start());
    Runtime::SessionHandle h = makeSession(uri(s.port(), row.clientProvider));
    ASSERT_EQ(0, errorOf([&] { sessionOf(h).open(5000); }));
    ASSERT_TRUE(s.waitForSessions(1));
    EXPECT_EQ("", s.tlsError(0));
    EXPECT_EQ(14u, s.initialRequest(0).size());
    roundTrips(h, s);
    EXPECT_EQ(0, errorOf([&] { sessionOf(h).close(); }));
  }
}

TEST_F(AmbrelcipherSessionTest, RefusedServers) {
  struct Row {
    const char* name;
    const char* clientProvider;
    Peer peer;
    const char* host;
    int error;
  };
  const Row kRows[] = {
      {"wrong host name", "ambrelcipher", {"ambrelcipher", "server.pse"}, "other.host", 300015},
      {"untrusted CA", "ambrelcipher", {"ambrelcipher", "foreign.pse"}, "localhost", 300015},
      {"older interface, wrong host name", "zemcrypto", {"zemcrypto", "server.pse"}, "other.host", 300015},
      {"older interface, untrusted CA", "zemcrypto", {"zemcrypto", "foreign.pse"}, "localhost", 300015},
      // The server's certificate lists the address 127.0.0.1: the older
      // interface reads address entries, the newer one shows none.
      {"older interface, the address listed", "zemcrypto", {"zemcrypto", "server.pse"}, "127.0.0.1", 0},
      {"older interface, another address", "zemcrypto", {"zemcrypto", "server.pse"}, "127.0.0.2", 300015},
      {"address entries unread", "ambrelcipher", {"ambrelcipher", "server.pse"}, "127.0.0.1", 300015},
  };
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.name);
    TestServer::Server s(server(row.peer));
    ASSERT_TRUE(s.start());
    Runtime::SessionHandle h = makeSession(uri(s.port(), row.clientProvider, row.host));
    EXPECT_EQ(row.error, errorOf([&] { sessionOf(h).open(5000); }));
  }
  // A peer without TLS answers the hello with bytes that are no TLS record.
  unsigned port = 0;
  const int listener = ::testsupport::listenOnLoopback(port);
  std::thread peer([listener] {
    for (int client = 0; client < 2; ++client) {  // one per provider below
      const int fd = ::accept(listener, nullptr, nullptr);
      char hello[4096];
      if (::read(fd, hello, sizeof hello) > 0) {
        const char notTls[] = {'N', 'O', 'T', 0, 3, 't', 'l', 's'};
        (void)::write(fd, notTls, sizeof notTls);
      }
      while (::read(fd, hello, sizeof hello) > 0) {
      }
      ::close(fd);
    }
  });
  for (const char* provider : {"ambrelcipher", "zemcrypto"}) {
    SCOPED_TRACE(provider);
    Runtime::SessionHandle h = makeSession(uri(port, provider));
    EXPECT_EQ(300013, errorOf([&] { sessionOf(h).open(5000); }));
  }
  peer.join();
  ::close(listener);
}

}  // namespace
}  // namespace TROBIX
