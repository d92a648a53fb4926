/*
 * Drives a single physical connection through its life: building the connect URL, opening, sending
 * requests and receiving replies, looking up a tenant database, breaking, closing and dumping its
 * state. Apart from the URL checks and the refused connect, the tests talk to a loopback server
 * whose replies and faults are set before the call that meets them. The server records the
 * requests it gets, so the bytes sent can be compared with those built here. Counting allocators
 * show who owns a reply buffer and that nothing stays allocated.
 */
#include "Interfaces/TROBIX/impl/connection/PhysicalConnection.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "Interfaces/TROBIX/impl/runtime/ClientRuntime.hpp"
#include "Interfaces/TROBIX/impl/runtime/ConnectProperties.hpp"
#include "Interfaces/TROBIX/impl/runtime/StopWatch.hpp"
#include "Interfaces/TROBIX/impl/errortrace/Error.hpp"
#include "testsupport/TestWaits.hpp"
#include "Interfaces/TROBIX/impl/topology/Location.hpp"
#include "Interfaces/TROBIX/impl/topology/LocationManager.hpp"
#include "TestServerFixture.hpp"
#include "api/Communication/Protocol/ConnectionURI.hpp"
#include "api/Communication/Protocol/OptionParts.hpp"
#include "api/Communication/Protocol/Packet.hpp"
#include "viz/base/allocator.hpp"
#include "viz/base/exception.hpp"
#include "testsupport/BlockCountingAllocator.hpp"
#include "testsupport/ConnectionOnServer.hpp"
#include "testsupport/FakeRuntime.hpp"
#include "viz/base/sstream.hpp"

namespace TROBIX {
namespace {
// Named apart: the file compiles in one unit with other tests of its
// executable, whose helpers have the same short names.
namespace physicalconnectiontest {

namespace P = Communication::Protocol;
using TestServer::Bytes;

viz::allocator& alloc() { return viz::allocator::global_allocator(); }
Runtime& rt() { return *GetClientRuntime(); }

// Makes a location for `host` and `port` on volume 2, the volume the dump test later expects to
// read.
viz::smart_ptr<Location> target(const char* host, std::uint16_t port) {
  viz::smart_ptr<Location> t;
  new (t, alloc()) Location(host, host + std::strlen(host), port, alloc());
  t->setVolumeID(2);
  return t;
}

// An error list of its own for each check.
struct ErrorList {
  ErrorList() : error(rt().createSpinlock(alloc()), alloc()) {}
  Error error;
};

// ---- Connection URL ----

struct UrlCase {
  // The properties are put in this order, while the URL is expected to list them sorted by name.
  std::vector<std::pair<const char*, const char*>> properties;
  const char* url;
};

// Checks the URL text and then parses it back. In the last row the value a&ENCRYPT=TRUE must be
// written as a%26ENCRYPT%3DTRUE; left as it is, it would parse as a separate ENCRYPT argument. A
// percent sign becomes %25 for the same reason, while a space is kept.
TEST(PhysicalConnectionUrl, Table) {
  const UrlCase cases[] = {
      {{{"B", "x y"}, {"A", "1"}}, "velt:remote://h:30015/SYS/00?A=1&B=x y"},
      {{}, "velt:remote://h:30015/SYS/00"},
      {{{"K", "a&ENCRYPT=TRUE"}, {"P%", "50%"}, {"E=Q", "="}},
       "velt:remote://h:30015/SYS/00?E%3DQ=%3D&K=a%26ENCRYPT%3DTRUE&P%25=50%25"},
  };
  for (const UrlCase& c : cases) {
    SCOPED_TRACE(c.url);
    ConnectProperties properties(alloc());
    for (const auto& p : c.properties) properties.put(p.first, p.second);
    PhysicalConnection session(1, nullptr, nullptr, 0, target("h", 30015), rt(), alloc());
    ErrorList e;
    viz::string url(alloc());
    ASSERT_EQ(TROBIX_OK, session.getConnectionURL(url, "SYS/00", properties, e.error));
    EXPECT_STREQ(c.url, url.c_str());
    // The values come back unchanged and add no argument.
    ConnectionURI parsed(url.c_str(), alloc());
    // An equal count shows that no value was split into an extra argument.
    EXPECT_EQ(c.properties.size(), parsed.getArgumentCount());
    for (const auto& p : c.properties) {
      ASSERT_NE(nullptr, parsed.getArgument(p.first)) << p.first;
      EXPECT_STREQ(p.second, parsed.getArgument(p.first));
    }
    EXPECT_EQ(nullptr, parsed.getArgument("ENCRYPT"));
  }
  // Without a location there is no host to put in the URL, so the call fails and leaves its reason
  // in the error list.
  PhysicalConnection nowhere(1, nullptr, nullptr, 0, viz::smart_ptr<Location>(), rt(), alloc());
  ErrorList e;
  viz::string url(alloc());
  EXPECT_EQ(TROBIX_NOT_OK, nowhere.getConnectionURL(url, "SYS/00", ConnectProperties(alloc()), e.error));
  EXPECT_EQ(-10709, e.error.getErrorCode());
}

// ---- Against the loopback server ----

class PhysicalConnectionTest : public TestServer::TestServerFixture {
 protected:
  // Opens a session with client connection id 7 to the loopback server. A failed open is reported
  // with EXPECT, as ASSERT cannot be used in a function that returns a value, so the caller gets
  // the session back even then. The stop watch bounds the open if the server does not answer.
  std::unique_ptr<PhysicalConnection> connect(const char* sid = "SYS/00", Connection* owner = nullptr) {
    auto session = std::make_unique<PhysicalConnection>(7, owner, nullptr, 0, target("127.0.0.1", server.port()),
                                                        rt(), alloc());
    ErrorList e;
    Runtime::ServerVersionInfo version;
    support::StopWatch watch(10000);
    EXPECT_EQ(TROBIX_OK, session->open(sid, ConnectProperties(alloc()), version, e.error, &watch));
    return session;
  }
};

// Builds a request whose parts hold 1, 7 and 13 bytes, none a multiple of eight, filled with 'b',
// 'h' and 'n' ('a' plus the length).
Bytes requestWithOddParts() {
  Bytes out(1024, 0);
  P::RequestPacket packet(reinterpret_cast<P::RawPacket*>(out.data()));
  packet.reset(static_cast<unsigned>(out.size()));
  P::RequestSegment segment = packet.addSegment(P::MessageType_ExecuteDirect);
  for (unsigned length : {1u, 7u, 13u}) {
    P::Part part = segment.AddPart(P::PartKind_Command);
    const Bytes data(length, static_cast<unsigned char>('a' + length));
    part.AddData(data.data(), length);
    segment.ClosePart(part);
  }
  // The buffer starts larger than needed and is cut to the packet's length at the end. The packet
  // works directly in this memory, so the cut has to follow the last change to it.
  out.resize(packet.getLength());
  return out;
}

TEST_F(PhysicalConnectionTest, RequestAndReceiveEndToEnd) {
  std::unique_ptr<PhysicalConnection> session = connect();
  ASSERT_TRUE(session->isConnected());
  EXPECT_TRUE(session->getLocation()->reachable.load());
  EXPECT_TRUE(session->getConnectTime().isset);

  struct Reply {
    Bytes bytes;
    std::size_t capacity;
    bool newBuffer;
  };
  // An empty reply enlarged by 200 bytes. Both length bytes become 224, the 24-byte segment header
  // plus 200, and with the 32-byte packet header the reply is 256 bytes long. That is twice the
  // 128 bytes the caller offers, so the receive has to provide a buffer.
  Bytes large = TestServer::emptyReply(5, 1);
  large[12] = 24 + 200;
  large[32] = 24 + 200;
  large.resize(32 + 24 + 200, 0);
  // The last reply is an error segment. It arrives in an allocated buffer although the 512 bytes
  // offered would hold it.
  const Reply replies[] = {
      {TestServer::emptyReply(5, 1), 512, false},
      {large, 128, true},
      {TestServer::emptyReply(5, 1, true), 512, true},
  };
  const Bytes request = requestWithOddParts();
  std::size_t sent = 0;
  for (const Reply& r : replies) {
    server.setReply(P::MessageType_ExecuteDirect, r.bytes);
    Runtime::Error error;
    // The request goes out in two pieces, cut at byte 33, one byte into the segment header. The
    // server must still record it as one unbroken request.
    const void* pieces[2] = {request.data(), request.data() + 33};
    const std::size_t lengths[2] = {33, request.size() - 33};
    ASSERT_TRUE(session->request(pieces, lengths, 2, error)) << error.errortext;
    ++sent;
    viz::testing::BlockCountingAllocator counting;
    std::vector<unsigned char> mine(r.capacity);
    void* buffer = mine.data();
    std::size_t length = mine.size();
    // Both `buffer` and `length` go in and come out: the caller's memory and its capacity go in,
    // the memory that holds the reply and the reply's size come back.
    ASSERT_TRUE(session->receive(buffer, length, counting, error)) << error.errortext;
    EXPECT_EQ(r.bytes.size(), length);
    EXPECT_EQ(r.newBuffer, buffer != mine.data());
    EXPECT_EQ(r.newBuffer ? 1 : 0, counting.allocations());
    EXPECT_EQ(0, std::memcmp(r.bytes.data(), buffer, length));
    P::ReplyPacket reply(static_cast<P::RawPacket*>(buffer));
    EXPECT_TRUE(reply.validate(static_cast<unsigned>(length)));
    // A buffer other than the caller's own was taken from the allocator passed in and is the
    // caller's to give back there.
    if (buffer != mine.data()) counting.deallocate(buffer);
    EXPECT_GE(session->getLastReceiveTime(), 0);
  }
  // The server records on its own side of the connection, so the test waits until all requests
  // have been noted before it compares them.
  ASSERT_TRUE(server.waitForRequests(0, sent));
  for (const Bytes& recorded : server.requests(0)) EXPECT_EQ(request, recorded);

  session->close();
  EXPECT_FALSE(session->isConnected());
  EXPECT_TRUE(session->getDisconnectTime().isset);
  session->close();  // nothing to do
}

// The times a round trip leaves on its session: the caller's step runs
// with the send time taken and the receive time -1; the reply sets the
// receive time (and, with time stamps on, both time stamps); a request
// that does not go out leaves the receive time of the round trip before.
TEST_F(PhysicalConnectionTest, ARoundTripMarksItsTimesAroundTheCallersStep) {
  // The switch for time stamps is shared by the whole process. Its old value is put back in the
  // destructor, so it is restored even when an assertion ends the test early.
  struct Restore {
    const bool was = TCPTimestampsEnabled.load();
    ~Restore() { TCPTimestampsEnabled.store(was); }
  } restore;
  for (bool stamps : {false, true}) {
    SCOPED_TRACE(stamps ? "with time stamps" : "without time stamps");
    TCPTimestampsEnabled.store(stamps);
    std::unique_ptr<PhysicalConnection> session = connect();
    server.setReply(P::MessageType_ExecuteDirect, TestServer::emptyReply(5, 1));
    // Notes the session's times at the moment the request has gone out. The fields start at -2
    // because -1 is the value expected for the receive time; a -2 left over would show that the
    // step never ran.
    struct Step final : Runtime::AfterSend {
      PhysicalConnection* s = nullptr;
      std::int64_t sendTime = -2;
      std::int64_t receiveTime = -2;
      int calls = 0;
      void sent() override {
        ++calls;
        sendTime = s->getLastSendTime();
        receiveTime = s->getLastReceiveTime();
      }
    } step;
    step.s = session.get();
    const Bytes request = requestWithOddParts();
    const void* piece = request.data();
    const std::size_t size = request.size();
    viz::testing::BlockCountingAllocator counting;
    std::vector<unsigned char> mine(512);
    void* buffer = mine.data();
    std::size_t length = mine.size();
    bool sent = false;
    Runtime::Error error;
    {
      // The exchange ends with this block, before the session is broken and a second exchange is
      // started on it.
      PhysicalConnection::Exchange exchange(*session);
      ASSERT_TRUE(exchange.roundTrip(&piece, &size, 1, step, buffer, length, counting, nullptr, sent, error))
          << error.errortext;
    }
    EXPECT_TRUE(sent);
    EXPECT_EQ(1, step.calls);
    EXPECT_GE(step.sendTime, 0);
    EXPECT_EQ(-1, step.receiveTime);
    const std::int64_t received = session->getLastReceiveTime();
    EXPECT_GE(received, 0);
    // The reply fits the 512 bytes offered, so nothing is allocated.
    EXPECT_EQ(0, counting.allocations());
    EXPECT_EQ(stamps, session->getLastSendTimestamp().isset);
    EXPECT_EQ(stamps, session->getLastReceiveTimestamp().isset);

    // The shut channel refuses the request: no step, no receive.
    session->breakConnection();
    // The capacity is set anew, as `length` may hold the size of the reply from the round trip
    // before.
    length = mine.size();
    {
      PhysicalConnection::Exchange exchange(*session);
      EXPECT_FALSE(exchange.roundTrip(&piece, &size, 1, step, buffer, length, counting, nullptr, sent, error));
    }
    // The flag was still true from the first round trip, so false shows that the failed one wrote
    // it.
    EXPECT_FALSE(sent);
    EXPECT_EQ(1, step.calls);
    EXPECT_EQ(received, session->getLastReceiveTime());
  }
}

// Covers the two ways an open can fail here: the peer refuses the connection, or it accepts and
// then says nothing until the connect time is used up.
TEST_F(PhysicalConnectionTest, OpenFailures) {
  {
    // A refused connection: row 27 with "RTE" and the network error.
    const ::testsupport::RefusingPort refusing;
    // Port 0 would mean that no refusing port could be set up, and the rest would test nothing.
    ASSERT_NE(0, refusing.port());
    PhysicalConnection session(1, nullptr, nullptr, 0, target("127.0.0.1", refusing.port()), rt(), alloc());
    ErrorList e;
    Runtime::ServerVersionInfo version;
    EXPECT_EQ(TROBIX_NOT_OK, session.open("SYS/00", ConnectProperties(alloc()), version, e.error));
    EXPECT_EQ(-10709, e.error.getErrorCode());
    // Only the start and the end of the text are compared; what the system says about the refusal
    // stands between them and may differ.
    EXPECT_EQ(0, std::strncmp("Connection failed (RTE:[89006] System call 'connect' failed",
                              e.error.getErrorText(Error::NPOS), 58))
        << e.error.getErrorText(Error::NPOS);
    // From here to the end of the block `target` names this string and hides the helper function
    // of the same name.
    const std::string target = ", connecting to 127.0.0.1:" + std::to_string(refusing.port()) + ")";
    const std::string text = e.error.getErrorText(Error::NPOS);
    // The smaller of the two sizes keeps the subtraction from going below zero when the text is
    // shorter than the expected ending: a text of 10 characters is then compared from its start
    // and fails as an ordinary mismatch, where substr would otherwise throw.
    EXPECT_EQ(target, text.substr(text.size() - std::min(text.size(), target.size()))) << text;
    EXPECT_FALSE(session.getLocation()->reachable.load());
  }
  {
    // The connect stop watch runs out in the version read: row 31.
    server.setHandshakeFault({TestServer::Fault::Silent});
    PhysicalConnection session(1, nullptr, nullptr, 0, target("127.0.0.1", server.port()), rt(), alloc());
    ErrorList e;
    Runtime::ServerVersionInfo version;
    // The silent server never completes the handshake, so it is this watch running out that ends
    // the open.
    support::StopWatch watch(150);
    EXPECT_EQ(TROBIX_NOT_OK, session.open("SYS/00", ConnectProperties(alloc()), version, e.error, &watch));
    EXPECT_EQ("Connect failed (connect timeout expired, connecting to 127.0.0.1:" + std::to_string(server.port()) + ")",
              std::string(e.error.getErrorText(Error::NPOS)));
  }
}

// ---- Tenant database lookup ----

Bytes dbConnectInfoReply(void (*fill)(P::DBConnectInfoPart&)) {
  // Builds a reply with a single connect info part whose options are added by `fill`. It runs
  // between adding and closing the part, and the reply's length is read after that, so it covers
  // what was filled in. Lambdas passed as `fill` cannot capture, as the parameter is a plain
  // function pointer.
  Bytes out(1024, 0);
  P::ReplyPacket reply(reinterpret_cast<P::RawPacket*>(out.data()), static_cast<unsigned>(out.size()));
  reply.Init(0, 0);
  P::ReplySegment segment = reply.AddSegment(false);
  P::DBConnectInfoPart part(segment.AddPart(P::PartKind_DBConnectInfo));
  fill(part);
  segment.ClosePart(part);
  out.resize(reply.getLength());
  return out;
}

struct LookupCase {
  const char* name;
  Bytes reply;
  TROBIX_Retcode rc;
  // The number of the exception expected, 0 for none. When one is expected, the return code and
  // the output values are not compared.
  int thrown;
  const char* host;
  int port;
  bool onCorrect;
  // Serves twice: as the code the error list must hold, and as the code the counting runtime is
  // told to look for. With 0 the runtime is not asked to look for one.
  int recordedError;
};

std::vector<LookupCase> lookupCases() {
  Bytes errorReply(512, 0);
  {
    P::ReplyPacket reply(reinterpret_cast<P::RawPacket*>(errorReply.data()), 512);
    reply.Init(0, 0);
    P::ReplySegment segment = reply.AddSegment(false);
    const char text[] = "database not found";
    // The length leaves out the terminating zero of the text.
    segment.addErrorPart(-4321, 0, sizeof text - 1, P::ErrorLevel_Error, "HY000",
                         reinterpret_cast<const unsigned char*>(text));
    errorReply.resize(reply.getLength());
  }
  // An empty reply is 56 bytes long, a 32-byte packet header and a 24-byte segment header, so a
  // segment that claims 200 bytes reaches past its end.
  Bytes malformed = TestServer::emptyReply(0, 0);
  malformed[32] = 200;  // the segment claims more than the packet holds...
  malformed[40] = 3;    // ...and three parts that are not there
  // A reply without a part fails without an error being recorded, whereas an error segment without
  // an error part gets a code from the client itself. A database name in the reply is not accepted
  // and raises the same exception as a malformed packet.
  return {
      {"redirect", dbConnectInfoReply([](P::DBConnectInfoPart& p) {
         p.addHost("hostB", 5);
         p.addPort(30041);
       }), TROBIX_OK, 0, "hostB", 30041, false, 0},
      {"right database", dbConnectInfoReply([](P::DBConnectInfoPart& p) {
         p.addHost("", 0);
         p.addPort(30015);
         p.addOnCorrectDatabase(true);
       }), TROBIX_OK, 0, "", 30015, true, 0},
      {"database name option", dbConnectInfoReply([](P::DBConnectInfoPart& p) {
         p.addHost("h", 1);
         p.addDatabaseName("T1", 2);
       }), TROBIX_NOT_OK, 200104, "", 0, false, 0},
      {"error segment", errorReply, TROBIX_NOT_OK, 0, "", 0, false, -4321},
      {"no part", TestServer::emptyReply(0, 0), TROBIX_NOT_OK, 0, "", 0, false, 0},
      {"error segment without error part", TestServer::emptyReply(0, 0, true), TROBIX_NOT_OK, 0, "", 0, false,
       -10916},
      {"malformed", malformed, TROBIX_NOT_OK, 200104, "", 0, false, 0},
  };
}

// Runs the lookup once for each reply in the table, on a new connection every time, and then
// checks the bytes of the first request.
TEST_F(PhysicalConnectionTest, TenantLookupTable) {
  // The connection the session belongs to, whose runtime counts server errors.
  testsupport::FakeRuntime counter;
  testsupport::ConnectionOnServer owner(&counter);
  for (const LookupCase& c : lookupCases()) {
    SCOPED_TRACE(c.name);
    server.setReply(P::MessageType_DBConnectInfo, c.reply);
    std::unique_ptr<PhysicalConnection> session = connect("SYS/00", owner.connection);
    ErrorList e;
    // The output values start out as something no row expects on success at the same time, so a
    // successful call that fails to write them is noticed.
    bool onCorrect = true;
    int port = -1;
    viz::string host("unset", alloc());
    viz::testing::BlockCountingAllocator counting;
    // The runtime is set up anew for each row and its counter cleared, so that one row's error is
    // not counted in the next.
    counter.stopOnError.store(c.recordedError != 0);
    counter.stopOnErrorCode.store(c.recordedError);
    counter.errorCounter.store(0);
    int thrown = 0;
    TROBIX_Retcode rc = TROBIX_NOT_OK;
    try {
      rc = session->getMasterSqlEngineByDBName("T1", onCorrect, port, host, counting, e.error);
    } catch (viz::exception& x) {
      thrown = x.error_no();
      x.mark_processed();
    }
    EXPECT_EQ(c.thrown, thrown);
    // This holds for the rows that throw as well: the packet buffers must be given back on that
    // path too.
    EXPECT_EQ(0, counting.liveBlocks());  // both packet buffers are returned
    if (c.thrown != 0) continue;
    EXPECT_EQ(c.rc, rc);
    EXPECT_EQ(c.recordedError, e.error.getErrorCode());
    // A server's error is counted once, as that of any other reply.
    EXPECT_EQ(c.recordedError != 0 ? 1 : 0, counter.errorCounter.load());
    if (rc == TROBIX_OK) {
      EXPECT_STREQ(c.host, host.c_str());
      EXPECT_EQ(c.port, port);
      EXPECT_EQ(c.onCorrect, onCorrect);
    }
  }
  // The request carried the database name, written out by hand.
  const Bytes sent = server.requests(0).at(0);
  // The smallest size the checks below need: 32 bytes of packet header, 24 of segment header, 16
  // of part header and 6 of data, 78 in all.
  ASSERT_GE(sent.size(), 32u + 24 + 16 + 6u);
  EXPECT_EQ(P::MessageType_DBConnectInfo, sent[32 + 13]);
  const unsigned char part[] = {
      67, 0, 1, 0, 0, 0, 0, 0,  // kind DBConnectInfo, one argument
      6, 0, 0, 0,               // 6 bytes of data
  };
  // The part header starts at 56, after the packet and segment headers. Only its first 12 bytes
  // are compared, not the remaining 4. The data follows at 72.
  EXPECT_EQ(0, std::memcmp(part, sent.data() + 56, sizeof part));
  const unsigned char option[] = {1, 29, 2, 0, 'T', '1'};  // DatabaseName, STRING, length 2, "T1"
  EXPECT_EQ(0, std::memcmp(option, sent.data() + 72, sizeof option));
}

TEST_F(PhysicalConnectionTest, TenantLookupTransportFailure) {
  server.setFault({TestServer::Fault::CloseBeforeReply});
  std::unique_ptr<PhysicalConnection> session = connect();
  ErrorList e;
  bool onCorrect = true;
  int port = -1;
  viz::string host(alloc());
  EXPECT_EQ(TROBIX_NOT_OK, session->getMasterSqlEngineByDBName("T1", onCorrect, port, host, alloc(), e.error));
  EXPECT_EQ(0, std::strncmp("Connection failed (RTE:", e.error.getErrorText(Error::NPOS), 23));
  // The outputs went in as -1 and true, so a failed lookup must have reset them.
  EXPECT_EQ(0, port);
  EXPECT_FALSE(onCorrect);
}

TEST_F(PhysicalConnectionTest, BreakEndsABlockedReceiveAndCloseReturnsAtOnce) {
  server.setFault({TestServer::Fault::Silent});
  std::unique_ptr<PhysicalConnection> session = connect();
  const Bytes request = requestWithOddParts();
  const void* piece = request.data();
  const std::size_t length = request.size();
  Runtime::Error error;
  ASSERT_TRUE(session->request(&piece, &length, 1, error));
  // Taken on this thread, the one that will block in the receive; inside the lambda it would give
  // the breaker's own id.
  const pid_t receiving = ::testsupport::currentThreadId();
  // The breaker waits until the receive is really blocked. A break that came earlier would make
  // the receive fail at once and show nothing about waking it. The break is made even if the wait
  // fails, so the test cannot hang.
  std::thread breaker([&] {
    EXPECT_TRUE(::testsupport::waitUntilBlocked(receiving, ::testsupport::receiveCalls()));
    session->breakConnection();
  });
  unsigned char mine[64];
  void* buffer = mine;
  std::size_t size = sizeof mine;
  // The server stays silent: only the break ends the receive.
  EXPECT_FALSE(session->receive(buffer, size, alloc(), error));
  breaker.join();
  session->close();
  EXPECT_FALSE(session->isConnected());
}

TEST_F(PhysicalConnectionTest, LocationsFromTheLocationManager) {
  LocationManager manager(rt());
  ErrorList e;
  // This constructor looks the location up in the manager itself. The manager is still empty, so
  // system 5 has no host to offer: the session is built without a location and the reason goes to
  // the error list.
  PhysicalConnection none(1, nullptr, &manager, 5, 9u, e.error, rt(), alloc());
  EXPECT_FALSE(none.getLocation().is_valid());
  EXPECT_EQ(-10709, e.error.getErrorCode());  // no reachable host

  const std::string hosts = "127.0.0.1:" + std::to_string(server.port());
  const std::uint32_t index =
      manager.getSystemIndex(EncodedString(hosts.c_str(), TROBIX_StringEncodingType::Ascii, alloc()),
                             EncodedString("", TROBIX_StringEncodingType::Ascii, alloc()), nullptr);
  viz::smart_ptr<Location> first;
  manager.getAddressByIndex(index, 0, first);
  ASSERT_TRUE(first.is_valid());
  EXPECT_FALSE(first->isNetworkAddressSet());
  // The session shares the location object with `first`, so what the open stores in it can be read
  // here afterwards.
  PhysicalConnection session(2, nullptr, &manager, index, first, rt(), alloc());
  Runtime::ServerVersionInfo version;
  ASSERT_EQ(TROBIX_OK, session.open("SYS/00", ConnectProperties(alloc()), version, e.error));
  EXPECT_TRUE(first->isNetworkAddressSet());  // the peer's address went to the location manager
  EXPECT_TRUE(first->reachable.load());
}

// The trace writer is a plain function pointer without a context argument, so the text it collects
// has to live in a global.
std::string g_trace;
void collect(const char* text, std::size_t length) { g_trace.append(text, length); }

TEST_F(PhysicalConnectionTest, DumpAndDistributionLines) {
  ClientRuntime& runtime = *static_cast<ClientRuntime*>(GetClientRuntime());
  g_trace.clear();
  runtime.setExternalTracewriter(&collect);
  // Tracing is turned on before the connect, or the line for the open would be missed.
  runtime.setTraceOptions("D");
  std::unique_ptr<PhysicalConnection> session = connect();
  session->close();
  // The runtime is shared by the whole process. Options and writer are both reset so that later
  // tests do not go on tracing into this string.
  runtime.setTraceOptions(static_cast<const char*>(nullptr));
  runtime.setExternalTracewriter(nullptr);
  EXPECT_NE(std::string::npos, g_trace.find("::PHYSICAL CONNECTION OPEN ")) << g_trace;
  EXPECT_NE(std::string::npos, g_trace.find("::PHYSICAL CONNECTION CLOSE ")) << g_trace;

  viz::ostringstream os(alloc());
  session->sqlTrace(os);
  const std::string dump = os.c_str();
  // Of the times only the first character is compared, as the rest changes with every run. The
  // session was closed above, so the dump must show the disconnected state with both times.
  EXPECT_NE(std::string::npos, dump.find("  [DISCONNECTED]\n  CONNECTED AT        : 2")) << dump;
  EXPECT_NE(std::string::npos, dump.find("\n  DISCONNECTED AT     : 2")) << dump;
  EXPECT_NE(std::string::npos, dump.find("  NETWORK HOST        : 127.0.0.1\n")) << dump;
  // The id 7 comes from connect() and the volume 2 from target(); a change there has to be
  // followed here.
  EXPECT_NE(std::string::npos, dump.find("  CLIENT CONNECTION ID: 7\n")) << dump;
  EXPECT_NE(std::string::npos, dump.find("  VOLUME ID           : 2\n")) << dump;
}

}  // namespace physicalconnectiontest
}  // namespace
}  // namespace TROBIX
