// The round trip against the loopback server: lost exchanges, reply
// evaluation, several volumes and threads sharing a connection.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Interfaces/TROBIX/impl/connection/Connection.hpp"
#include "Interfaces/TROBIX/impl/connection/SessionRouting.hpp"
#include "Interfaces/TROBIX/impl/connection/Environment.hpp"
#include "Interfaces/TROBIX/impl/connection/ReplySegment.hpp"
#include "Interfaces/TROBIX/impl/connection/RequestPacket.hpp"
#include "testsupport/TestWaits.hpp"
#include "FaultProxy.hpp"
#include "Interfaces/TROBIX/include/TROBIX.hpp"
#include "TestServerFixture.hpp"
#include "testsupport/ConnectionOnServer.hpp"
#include "testsupport/FakeRuntime.hpp"
#include "testsupport/PartBytes.hpp"

namespace TROBIX {
namespace {

namespace P = Communication::Protocol;
using TestServer::Bytes;
using TestServer::Fault;
using TestServer::FaultSpec;
using testsupport::ConnectionOnServer;

// A reply whose segment announces a part that is not there: header (var
// part 24 bytes, one segment), then a segment header of 24 bytes (length
// 24, one part, kind reply).
Bytes malformedReply(const Bytes& request) {
  Bytes reply(56, 0);
  for (std::size_t i = 0; i < 12; ++i) reply[i] = request[i];
  reply[12] = 24;  // var-part length
  reply[16] = 24;  // var-part size
  reply[20] = 1;   // one segment
  reply[32] = 24;  // segment length
  reply[40] = 1;   // one part
  reply[42] = 1;   // segment number
  reply[44] = 2;   // segment kind: reply
  return reply;
}

enum class Lost { ResetWhileIdle, ClosedWithoutReply, Truncated, Malformed };

struct LostRow {
  Lost fault;
  bool reconnect;
  bool writeTransaction;
  int flags;
  int code;
  bool receiveFailed;
  bool newSession;
};

const char* nameOf(Lost fault) {
  switch (fault) {
    case Lost::ResetWhileIdle:
      return "reset while idle";
    case Lost::ClosedWithoutReply:
      return "request read, then closed";
    case Lost::Truncated:
      return "truncated reply";
    case Lost::Malformed:
      return "malformed reply";
  }
  return "";
}

TEST(LostConnection, Table) {
  const int repeatable = Connection::EXECUTE_REPEATABLE;
  const LostRow rows[] = {
      // Send fails: safe to repeat without a write transaction.
      {Lost::ResetWhileIdle, false, false, 0, -10807, false, false},
      {Lost::ResetWhileIdle, false, true, 0, -10807, false, false},
      {Lost::ResetWhileIdle, true, false, 0, -10108, false, true},
      {Lost::ResetWhileIdle, true, true, 0, -10807, false, true},
      // The request went out and its reply never came.
      {Lost::ClosedWithoutReply, false, false, 0, -10807, true, false},
      {Lost::ClosedWithoutReply, false, true, 0, -10807, true, false},
      {Lost::ClosedWithoutReply, true, false, 0, -10807, true, true},
      {Lost::ClosedWithoutReply, true, false, repeatable, -10108, true, true},
      {Lost::ClosedWithoutReply, true, true, 0, -10807, true, true},
      {Lost::ClosedWithoutReply, true, true, repeatable, -10807, true, true},
      {Lost::Truncated, false, false, 0, -10807, true, false},
      {Lost::Truncated, false, true, 0, -10807, true, false},
      {Lost::Truncated, true, false, 0, -10807, true, true},
      {Lost::Truncated, true, true, 0, -10807, true, true},
      // A reply that arrives but makes no sense leaves the session out of
      // step: it ends as after a lost reply.
      {Lost::Malformed, false, false, 0, -10807, true, false},
      {Lost::Malformed, false, true, 0, -10807, true, false},
      {Lost::Malformed, true, false, 0, -10807, true, true},
      {Lost::Malformed, true, true, 0, -10807, true, true},
  };
  for (const LostRow& row : rows) {
    SCOPED_TRACE(std::string(nameOf(row.fault)) + (row.reconnect ? ", RECONNECT on" : ", RECONNECT off") +
                 (row.writeTransaction ? ", write transaction" : ", no transaction") +
                 (row.flags != 0 ? ", repeatable" : ""));
    TestServer::Server server;
    ASSERT_TRUE(server.start());
    ConnectionOnServer client;
    ClientConnectionID before = 0;
    ASSERT_EQ(TROBIX_OK, client.connect(server, {{"RECONNECT", row.reconnect ? "1" : "0"}}, &before))
        << client.errorText();
    Error& error = client.connection->error();
    bool receiveFailed = false;
    if (row.writeTransaction) {
      ASSERT_EQ(TROBIX_OK, client.execute("CREATE TABLE T (A INTEGER)", error, receiveFailed));
      ASSERT_EQ(TROBIX_OK, client.execute("INSERT INTO T VALUES (1)", error, receiveFailed, 0, false));
      ASSERT_TRUE(client.connection->transaction().isWriteInProgress());
    }
    switch (row.fault) {
      case Lost::ResetWhileIdle: {
        TestServer::Hooks hooks;
        hooks.resetIdle = true;
        server.setHooks(hooks);
        ASSERT_EQ(TROBIX_OK, client.execute("SELECT 1 FROM DUMMY", error, receiveFailed, 0, !row.writeTransaction));
        server.setHooks(TestServer::Hooks());
        // The reset reaches the client socket while it is idle: the server
        // has reset the session and the client's socket has taken it.
        ASSERT_TRUE(server.waitForReset(server.sessionCount() - 1));
        ASSERT_TRUE(::testsupport::waitUntilNoClient(server.port()));
        break;
      }
      case Lost::ClosedWithoutReply:
        server.setNextFault({Fault::CloseBeforeReply, 0, 0, 0});
        break;
      case Lost::Truncated:
        server.setNextFault({Fault::CloseAfterBytes, 40, 0, 0});
        break;
      case Lost::Malformed:
        server.setReplyBuilder(P::MessageType_ExecuteDirect, malformedReply);
        break;
    }
    receiveFailed = !row.receiveFailed;
    const TROBIX_Retcode rc =
        client.execute("SELECT 1 FROM DUMMY", error, receiveFailed, row.flags, !row.writeTransaction);
    if (row.fault == Lost::Malformed) server.setReplyBuilder(P::MessageType_ExecuteDirect, nullptr);
    EXPECT_EQ(TROBIX_NOT_OK, rc);
    EXPECT_EQ(row.code, error.getErrorCode()) << client.errorText();
    if (row.fault == Lost::Malformed) {
      EXPECT_NE(std::string::npos, client.errorText().find("Invalid reply packet structure")) << client.errorText();
    }
    EXPECT_EQ(row.receiveFailed, receiveFailed);
    const ClientConnectionID anchor = client.connection->getPhysicalConnections().getAnchorConnection();
    const bool connected = !client.connection->isClosed();
    if (row.newSession) {
      EXPECT_TRUE(connected);
      EXPECT_GT(anchor, before);
      EXPECT_FALSE(client.connection->transaction().isWriteInProgress());
      // The reconnected connection carries the next request.
      EXPECT_EQ(TROBIX_OK, client.execute("SELECT 1 FROM DUMMY", error, receiveFailed)) << client.errorText();
    } else {
      EXPECT_FALSE(connected);
    }
  }
}

class RoundTripTest : public TestServer::TestServerFixture, public ConnectionOnServer {
 protected:
  Runtime& runtime() { return connection->runtime; }
};

TEST_F(RoundTripTest, StoppedServerGivesConnectionDownThenNotConnected) {
  ASSERT_EQ(TROBIX_OK, connect(server, {{"RECONNECT", "0"}})) << errorText();
  Error& error = connection->error();
  bool receiveFailed = false;
  ASSERT_EQ(TROBIX_OK, execute("SELECT 1 FROM DUMMY", error, receiveFailed));
  server.stop();
  EXPECT_EQ(TROBIX_NOT_OK, execute("SELECT 1 FROM DUMMY", error, receiveFailed));
  EXPECT_EQ(-10807, error.getErrorCode()) << errorText();
  EXPECT_EQ(TROBIX_NOT_OK, execute("SELECT 1 FROM DUMMY", error, receiveFailed));
  EXPECT_EQ(-10821, error.getErrorCode()) << errorText();
  EXPECT_FALSE(receiveFailed);
}

// A reply with a warning entry (or none) that starts a write transaction
// and announces isolation level 3.
Bytes isolationReply(const Bytes& request, bool warning) {
  TestServer::ReplyWriter writer(TestServer::requestSessionId(request), TestServer::requestPacketCount(request), 1024);
  P::ReplySegment& segment = writer.segment();
  if (warning) {
    static const char kText[] = "careful";
    segment.addErrorPart(1111, 0, sizeof kText - 1, P::ErrorLevel_Warning, "01000",
                         reinterpret_cast<const unsigned char*>(kText));
  }
  segment.SetFunctionCode(P::FunctionCode_Insert);
  P::TransactionFlagPart flags = segment.addTransactionFlagPart();
  flags.setNewIsolationLevel(3);
  if (flags.addBoolOption(P::TransactionFlag_WriteTransactionStarted, true) == P::PI_OK) flags.incrementArgumentCount();
  segment.ClosePart(flags);
  return writer.finish();
}

// A warning reply counts its command in the write transaction, as a reply
// without one does, but leaves the isolation level as it was.
TEST_F(RoundTripTest, WarningReplyCountsTheCommandButTakesNoIsolationLevel) {
  ASSERT_EQ(TROBIX_OK, connect(server, {})) << errorText();
  Error& error = connection->error();
  bool receiveFailed = false;
  server.setReplyBuilder(P::MessageType_Prepare, [](const Bytes& r) { return isolationReply(r, true); });
  server.setReplyBuilder(P::MessageType_Execute, [](const Bytes& r) { return isolationReply(r, false); });
  struct Case {
    P::MessageTypeEnum type;
    TROBIX_Retcode rc;
    bool counted;
    int isolation;
  };
  const Case cases[] = {{P::MessageType_Prepare, TROBIX_SUCCESS_WITH_INFO, true, 1},
                        {P::MessageType_Execute, TROBIX_OK, true, 3}};
  for (const Case& c : cases) {
    RequestPacket request(*connection);
    connection->getRequestPacket(request, error, 0);
    request.addSegment(c.type, false, false, *connection, 0);
    ReplyPacket reply;
    EXPECT_EQ(c.rc, connection->sqlaexecute(0, request, reply, Connection::ExecutionFlags(), error, receiveFailed));
    EXPECT_TRUE(connection->transaction().isWriteInProgress());
    EXPECT_EQ(c.counted, connection->transaction().existsCommand());
    EXPECT_EQ(c.isolation, connection->getIsolationLevel());
  }
}

TEST_F(RoundTripTest, ServerErrorIsOkWithTheErrorInTheCallersList) {
  ASSERT_EQ(TROBIX_OK, connect(server, {})) << errorText();
  Error mine(runtime().createSpinlock(connection->allocator), connection->allocator);
  bool receiveFailed = true;
  EXPECT_EQ(TROBIX_OK, execute("SELECT * FROM NO_SUCH_TABLE", mine, receiveFailed));
  EXPECT_FALSE(receiveFailed);
  EXPECT_NE(0, mine.getErrorCode());
  EXPECT_EQ(TROBIX_ERROR_SEVERITY_ERROR, mine.getSeverity(Error::NPOS));
  EXPECT_EQ(0u, connection->error().getTotalErrorCount());
  EXPECT_FALSE(connection->isClosed());
}

// An error reply whose error part names no error: taken as it stands, the
// statement would pass for one that succeeded. It ends the session as any
// reply that does not hold together does.
TEST(ErrorReplyWithoutError, EndsTheSession) {
  // One entry: code 301, level error, state 23000, text "dup".
  Bytes entry;
  testsupport::putLE(entry, static_cast<std::uint32_t>(301), 4);
  testsupport::putLE(entry, 0, 4);
  testsupport::putLE(entry, 3, 4);
  entry.push_back(1);
  for (char c : std::string("23000dup")) entry.push_back(static_cast<std::uint8_t>(c));
  entry.resize(24, 0);
  struct Row {
    const char* name;
    std::int16_t count;
    std::int32_t bigCount;
    Bytes data;
  };
  const Row rows[] = {
      {"count 0", 0, 0, {}},
      {"count 0 beside an entry", 0, 0, entry},
      {"count -1, big count negative", -1, -2000000000, entry},
      {"count -1, big count 0", -1, 0, entry},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TestServer::Server server;
    ASSERT_TRUE(server.start());
    ConnectionOnServer client;
    ASSERT_EQ(TROBIX_OK, client.connect(server, {{"RECONNECT", "0"}})) << client.errorText();
    server.setReplyBuilder(P::MessageType_ExecuteDirect, [&row](const Bytes& request) {
      Bytes part = testsupport::partBytes(P::PartKind_Error, row.count, row.data);
      const std::uint32_t big = static_cast<std::uint32_t>(row.bigCount);
      for (std::size_t b = 0; b < 4; ++b) part[4 + b] = static_cast<std::uint8_t>(big >> (8 * b));
      const Bytes segment = testsupport::replySegmentBytes(P::SegmentKind_Error, P::FunctionCode_Insert, {part});
      Bytes reply(request.begin(), request.begin() + 12);
      testsupport::putLE(reply, segment.size(), 4);  // var-part length
      testsupport::putLE(reply, segment.size(), 4);  // var-part size
      testsupport::putLE(reply, 1, 2);               // one segment
      reply.resize(32, 0);
      reply.insert(reply.end(), segment.begin(), segment.end());
      return reply;
    });
    Error& error = client.connection->error();
    bool receiveFailed = false;
    EXPECT_EQ(TROBIX_NOT_OK, client.execute("INSERT INTO T VALUES (1)", error, receiveFailed));
    server.setReplyBuilder(P::MessageType_ExecuteDirect, nullptr);
    EXPECT_EQ(-10807, error.getErrorCode()) << client.errorText();
    EXPECT_NE(std::string::npos, client.errorText().find("names no error")) << client.errorText();
    EXPECT_TRUE(client.connection->isClosed());
  }
}

TEST_F(RoundTripTest, FatalErrorInWriteTransactionWithReconnectClosesTheSessions) {
  ASSERT_EQ(TROBIX_OK, connect(server, {{"RECONNECT", "1"}})) << errorText();
  Error& error = connection->error();
  bool receiveFailed = false;
  ASSERT_EQ(TROBIX_OK, execute("CREATE TABLE T (A INTEGER)", error, receiveFailed));
  ASSERT_EQ(TROBIX_OK, execute("INSERT INTO T VALUES (1)", error, receiveFailed, 0, false));
  ASSERT_TRUE(connection->transaction().isWriteInProgress());
  TestServer::Hooks hooks;
  hooks.fatalError = true;
  server.setHooks(hooks);
  Error mine(runtime().createSpinlock(connection->allocator), connection->allocator);
  EXPECT_EQ(TROBIX_NOT_OK, execute("INSERT INTO T VALUES (2)", mine, receiveFailed, 0, false));
  EXPECT_EQ(1033, mine.getErrorCode());
  EXPECT_EQ(TROBIX_ERROR_SEVERITY_FATAL, mine.getSeverity(Error::NPOS));
  EXPECT_TRUE(connection->isClosed());
}

TEST_F(RoundTripTest, SchemaAndStatementContextComeFromTheReplyAndGoBackInTheNextRequest) {
  ASSERT_EQ(TROBIX_OK, connect(server, {})) << errorText();
  // Statement context: two options, sequence info (BSTRING 0x21) and schema
  // name (STRING 0x1D), each with a 2-byte length.
  const Bytes context = {0x01, 0x21, 0x03, 0x00, 0xAA, 0xBB, 0xCC,
                         0x03, 0x1D, 0x06, 0x00, 'M', 'Y', 'S', 'C', 'H', 'M'};
  std::atomic<int> calls{0};
  server.setReplyBuilder(P::MessageType_ExecuteDirect, [&](const Bytes& request) {
    TestServer::ReplyWriter writer(TestServer::requestSessionId(request), TestServer::requestPacketCount(request),
                                   1024);
    if (calls++ == 0) {
      P::Part part = writer.segment().AddPart(P::PartKind_StatementContext);
      part.AddData(context.data(), static_cast<unsigned>(context.size()));
      part.setArgumentCount(2);
      writer.segment().ClosePart(part);
    }
    return writer.finish();
  });
  Error& error = connection->error();
  bool receiveFailed = false;
  ASSERT_EQ(TROBIX_OK, execute("SELECT 1 FROM DUMMY", error, receiveFailed)) << errorText();
  EXPECT_STREQ("MYSCHM", connection->getCurrentSchema().buffer());
  EXPECT_EQ(TROBIX_StringEncodingType::CESU8, connection->getCurrentSchema().encoding());
  ASSERT_EQ(TROBIX_OK, execute("SELECT 1 FROM DUMMY", error, receiveFailed)) << errorText();
  EXPECT_STREQ("MYSCHM", connection->getCurrentSchema().buffer());  // a reply without one keeps it
  const std::vector<Bytes> requests = server.requests(0);
  Bytes last = requests.back();
  P::RequestPacket packet(reinterpret_cast<P::RawPacket*>(last.data()));
  ASSERT_TRUE(packet.validate(static_cast<unsigned>(last.size()), false));
  P::StatementContextPart echoed(packet.getFirstSegment().FindPart(P::PartKind_StatementContext));
  ASSERT_TRUE(echoed.isValid());
  const Bytes sequence = {0x01, 0x21, 0x03, 0x00, 0xAA, 0xBB, 0xCC};
  EXPECT_EQ(sequence, TestServer::dataOf(echoed));
}

TEST_F(RoundTripTest, ReplyLargerThanTheRequestBufferArrivesInANewBuffer) {
  ASSERT_EQ(TROBIX_OK, connect(server, {})) << errorText();
  server.setReplyBuilder(P::MessageType_ExecuteDirect, [](const Bytes& request) {
    TestServer::ReplyWriter writer(TestServer::requestSessionId(request), TestServer::requestPacketCount(request),
                                   16384);
    const Bytes filler(8000, 0x5A);
    P::Part part = writer.segment().AddPart(P::PartKind_ResultSet);
    part.AddData(filler.data(), static_cast<unsigned>(filler.size()));
    writer.segment().ClosePart(part);
    return writer.finish();
  });
  Error& error = connection->error();
  RequestPacket request(*connection);
  ASSERT_EQ(TROBIX_OK, connection->getRequestPacket(request, error, 4096));
  void* own = request.GetRawPacket();
  addExecuteDirect(request, "SELECT 1 FROM DUMMY");
  ReplyPacket reply;
  bool receiveFailed = false;
  ASSERT_EQ(TROBIX_OK, connection->sqlaexecute(0, request, reply, Connection::ExecutionFlags(), error, receiveFailed));
  EXPECT_EQ(own, static_cast<void*>(request.GetRawPacket()));
  EXPECT_NE(own, static_cast<void*>(reply.GetRawPacket()));
  EXPECT_EQ(8000u, reply.GetFirstSegment().FindPart(P::PartKind_ResultSet).getLength());
}

TEST(SeveralVolumes, FurtherSessionsOnDemandAndTheirTopology) {
  TestServer::Server::Options options;
  options.volumes = {1, 2, 3, 0};  // the fourth names itself volume 0
  TestServer::Server server(options);
  ASSERT_TRUE(server.start());
  ConnectionOnServer client;
  ClientConnectionID anchor = 0;
  ASSERT_EQ(TROBIX_OK, client.connect(server, {}, &anchor)) << client.errorText();
  Connection& connection = *client.connection;

  LocationManager& locations = client.environment.getLocationManager();
  EncodedString hosts(server.location().c_str(), TROBIX_StringEncodingType::Ascii, client.environment.allocator);
  EncodedString sid("SYS/00", TROBIX_StringEncodingType::Ascii, client.environment.allocator);
  const std::uint32_t system = locations.getSystemIndex(hosts, sid, nullptr);
  LocationList known(client.environment.allocator);
  locations.getAllLocations(system, known);
  EXPECT_EQ(4u, known.size());
  EXPECT_EQ(1u, locations.getMasterVolumeID(system));

  const ClientConnectionID third = SessionRouting::getOrOpenConnection(connection, 3);
  ASSERT_NE(0, third) << client.errorText();
  EXPECT_NE(anchor, third);
  ASSERT_EQ(2u, server.sessionCount());
  EXPECT_EQ(2u, server.volumeOf(1));
  EXPECT_TRUE(server.connected(1));
  EXPECT_EQ(third, SessionRouting::getOrOpenConnection(connection, 3));
  EXPECT_EQ(2u, server.sessionCount());
  EXPECT_EQ(anchor, SessionRouting::getOrOpenConnection(connection, 1));

  Error& error = connection.error();
  bool receiveFailed = false;
  EXPECT_EQ(TROBIX_OK, client.execute("SELECT 1 FROM DUMMY", error, receiveFailed)) << client.errorText();
  EXPECT_EQ(TROBIX_OK, client.execute("SELECT 1 FROM DUMMY", error, receiveFailed, 0, true, third))
      << client.errorText();

  ConnectProperties features(client.environment.allocator);
  features.put("LEFT OVER", "x");
  ASSERT_EQ(TROBIX_OK, connection.getConnectionFeatures(features));
  const std::pair<const char*, std::string> expected[] = {
      {"COMPLETEARRAYEXECUTION", "1"},
      {"DISTRIBUTION", "STATEMENT"},
      {"DATAFORMATSUPPORT", "6"},
      {"DECIMALPRECISIONASLENGTH", "1"},
      {"EXTERNALTRACE", "1"},
      {"CURRENTLYCONNECTEDSERVER", server.location()},
      {"CONNECTIONID", "200001"},
      {"PARTITIONSELECTSTRATEGY", "SELECTONE"},
      {"SCROLLABLERESULT", "0"},
      {"CURRENTUSER", "SYSTEM"},
  };
  for (const auto& e : expected) {
    const char* value = features.getProperty(e.first);
    ASSERT_NE(nullptr, value) << e.first;
    EXPECT_EQ(e.second, value) << e.first;
  }
  EXPECT_FALSE(features.containsProperty("LEFT OVER"));

  // A session to the volume that calls itself 0 takes every session down.
  Error openError(client.environment.runtime.createSpinlock(client.environment.allocator),
                  client.environment.allocator);
  EXPECT_EQ(0, connection.openConnection(0, openError));
  EXPECT_EQ(-10709, openError.getErrorCode()) << ConnectionOnServer::errorText(openError);
  EXPECT_EQ(3u, server.sessionCount());
  EXPECT_FALSE(connection.getPhysicalConnections().isValid(anchor));
  EXPECT_FALSE(connection.getPhysicalConnections().isValid(third));
  EXPECT_TRUE(connection.isClosed());
}

TEST(ConnectionFeatures, NotConnectedCopiesTheRequestedValuesAndFails) {
  ConnectionOnServer client;
  ConnectProperties features(client.environment.allocator);
  features.put("KEPT", "y");
  EXPECT_EQ(TROBIX_NOT_OK, client.connection->getConnectionFeatures(features));
  EXPECT_EQ(-10821, client.connection->error().getErrorCode());
  EXPECT_STREQ("y", features.getProperty("KEPT"));
  EXPECT_TRUE(features.containsProperty("RECONNECT"));
}

// Holds of the round-trip lock may end in another order than they began (a
// request state keeps one in a std::optional): the lock stays taken until
// the last of them ends, whichever that is, and only for its thread.
TEST(RoundTripLock, StaysTakenUntilTheLastHoldEndsInWhateverOrder) {
  testsupport::FakeRuntime runtime;
  Environment environment(&runtime);
  // The holds of the runtime's mutexes taken and not yet given back.
  const auto taken = [&runtime] { return runtime.mutexLocks.load() - runtime.mutexReleases.load(); };
  Connection* connection = environment.getConnection();
  ASSERT_NE(nullptr, connection);
  const int free = taken();
  {
    std::optional<RoundTripScope> outer(std::in_place, connection->roundTripLock());
    RoundTripScope inner(connection->roundTripLock());
    outer.reset();
    EXPECT_LT(free, taken());
    EXPECT_TRUE(connection->roundTripLock().heldByThisThread());
    bool heldByAnother = true;
    std::thread([&] { heldByAnother = connection->roundTripLock().heldByThisThread(); }).join();
    EXPECT_FALSE(heldByAnother);
  }
  EXPECT_EQ(free, taken());
  EXPECT_FALSE(connection->roundTripLock().heldByThisThread());
  environment.releaseConnection(connection);
}

TEST_F(RoundTripTest, TwoThreadsShareOneConnection) {
  ASSERT_EQ(TROBIX_OK, connect(server, {})) << errorText();
  constexpr int kRounds = 40;
  std::atomic<int> failures{0};
  const auto work = [&] {
    Error error(runtime().createSpinlock(connection->allocator), connection->allocator);
    for (int i = 0; i < kRounds; ++i) {
      bool receiveFailed = false;
      if (execute("SELECT 1 FROM DUMMY", error, receiveFailed) != TROBIX_OK) ++failures;
    }
  };
  std::thread a(work);
  std::thread b(work);
  a.join();
  b.join();
  EXPECT_EQ(0, failures.load());
  // Every request got its own packet count on the one session.
  const std::vector<Bytes> requests = server.requests(0);
  ASSERT_GE(requests.size(), static_cast<std::size_t>(2 * kRounds));
  std::vector<int> counts;
  for (std::size_t i = requests.size() - 2 * kRounds; i < requests.size(); ++i)
    counts.push_back(TestServer::requestPacketCount(requests[i]));
  for (std::size_t i = 1; i < counts.size(); ++i) EXPECT_EQ(counts[i - 1] + 1, counts[i]);
}

TEST(LostAllSessions, PrimaryRequestReconnectsWithoutSending) {
  struct Row {
    const char* reconnect;
    int code;
    std::size_t sessions;  // on the server afterwards
  };
  for (const Row& row : {Row{"1", -10108, 2}, Row{"0", -10821, 1}}) {
    SCOPED_TRACE(row.reconnect);
    TestServer::Server server;
    ASSERT_TRUE(server.start());
    ConnectionOnServer client;
    ASSERT_EQ(TROBIX_OK, client.connect(server, {{"RECONNECT", row.reconnect}})) << client.errorText();
    client.connection->getPhysicalConnections().closeAll();
    const std::size_t sent = server.requests(0).size();
    Error mine(client.environment.runtime.createSpinlock(client.environment.allocator),
               client.environment.allocator);
    bool receiveFailed = true;
    EXPECT_EQ(TROBIX_NOT_OK, client.execute("SELECT 1 FROM DUMMY", mine, receiveFailed));
    EXPECT_EQ(row.code, mine.getErrorCode()) << ConnectionOnServer::errorText(mine);
    EXPECT_FALSE(receiveFailed);
    EXPECT_EQ(sent, server.requests(0).size());
    ASSERT_TRUE(server.waitForSessions(row.sessions));
    EXPECT_EQ(row.sessions, server.sessionCount());
  }
}

TEST_F(RoundTripTest, SplitExchangeSendsTwiceThenReceivesBothReplies) {
  ClientConnectionID anchor = 0;
  ASSERT_EQ(TROBIX_OK, connect(server, {{"RECONNECT", "1"}}, &anchor)) << errorText();
  Error& error = connection->error();
  const Connection::ExecutionFlags flags;
  RequestPacket first(*connection);
  RequestPacket second(*connection);
  ASSERT_EQ(TROBIX_OK, connection->getRequestPacket(first, error, 0));
  ASSERT_EQ(TROBIX_OK, connection->getRequestPacket(second, error, 0));
  addExecuteDirect(first, "SELECT 1 FROM DUMMY");
  addExecuteDirect(second, "SELECT 1 FROM DUMMY");
  ASSERT_EQ(TROBIX_OK, connection->sqlasend(0, first, flags, error)) << errorText();
  ASSERT_EQ(TROBIX_OK, connection->sqlasend(0, second, flags, error)) << errorText();
  for (RequestPacket* request : {&first, &second}) {
    ReplyPacket reply;
    ASSERT_EQ(TROBIX_OK, connection->sqlareceive(anchor, *request, reply, flags, P::MessageType_ExecuteDirect, true,
                                                 error))
        << errorText();
    EXPECT_EQ(P::FunctionCode_Select, reply.GetFirstSegment().GetFunctionCode());
  }
  // Id 0 names no session to receive from.
  RequestPacket none(*connection);
  ReplyPacket reply;
  EXPECT_EQ(TROBIX_NOT_OK,
            connection->sqlareceive(0, none, reply, flags, P::MessageType_ExecuteDirect, true, error));
  EXPECT_EQ(-10821, error.getErrorCode());

  // A lost reply of a split exchange reconnects but is never reported as
  // safe to repeat.
  server.setNextFault({Fault::CloseBeforeReply, 0, 0, 0});
  RequestPacket third(*connection);
  ASSERT_EQ(TROBIX_OK, connection->getRequestPacket(third, error, 0));
  addExecuteDirect(third, "SELECT 1 FROM DUMMY");
  ASSERT_EQ(TROBIX_OK, connection->sqlasend(0, third, flags, error));
  EXPECT_EQ(TROBIX_NOT_OK,
            connection->sqlareceive(anchor, third, reply, flags, P::MessageType_ExecuteDirect, true, error));
  EXPECT_EQ(-10807, error.getErrorCode()) << errorText();
  EXPECT_FALSE(connection->isClosed());
  EXPECT_NE(anchor, connection->getPhysicalConnections().getAnchorConnection());
}

// A reply written out byte by byte: the packet header (session id, packet
// count, var-part length and size 24, one segment), then one reply segment
// of 24 bytes without parts (length 24, segment number 1, kind 2, function
// code 5).
Bytes handWrittenReply(std::uint64_t sessionId, std::int32_t packetCount) {
  Bytes reply(56, 0);
  for (int i = 0; i < 8; ++i) reply[static_cast<std::size_t>(i)] = static_cast<unsigned char>(sessionId >> (8 * i));
  const std::uint32_t count = static_cast<std::uint32_t>(packetCount);
  for (int i = 0; i < 4; ++i) reply[static_cast<std::size_t>(8 + i)] = static_cast<unsigned char>(count >> (8 * i));
  reply[12] = 24;  // var-part length
  reply[16] = 24;  // var-part size
  reply[20] = 1;   // one segment
  reply[32] = 24;  // segment length
  reply[42] = 1;   // segment number
  reply[44] = 2;   // segment kind: reply
  reply[46] = 5;   // function code: SELECT
  return reply;
}

struct StrayReplyRow {
  const char* name;
  std::int64_t sessionDelta;
  std::int32_t countDelta;
};

const StrayReplyRow kStrayReplies[] = {
    {"doubled reply (the previous request's count)", 0, -1},
    {"reply of the next request", 0, 1},
    {"wrong session id", 1, 0},
};

// A reply that answers another request ends the session as a lost reply
// does: connection down, never taken as this request's answer.
TEST(StrayReply, EndsTheSessionAsALostReplyDoes) {
  for (const StrayReplyRow& row : kStrayReplies) {
    for (const bool reconnect : {true, false}) {
      SCOPED_TRACE(std::string(row.name) + (reconnect ? ", RECONNECT on" : ", RECONNECT off"));
      TestServer::Server server;
      ASSERT_TRUE(server.start());
      ConnectionOnServer client;
      ClientConnectionID before = 0;
      ASSERT_EQ(TROBIX_OK, client.connect(server, {{"RECONNECT", reconnect ? "1" : "0"}}, &before))
          << client.errorText();
      Error& error = client.connection->error();
      bool receiveFailed = false;
      ASSERT_EQ(TROBIX_OK, client.execute("SELECT 1 FROM DUMMY", error, receiveFailed)) << client.errorText();
      server.setReplyBuilder(P::MessageType_ExecuteDirect, [&row](const Bytes& request) {
        return handWrittenReply(TestServer::requestSessionId(request) + static_cast<std::uint64_t>(row.sessionDelta),
                                TestServer::requestPacketCount(request) + row.countDelta);
      });
      EXPECT_EQ(TROBIX_NOT_OK, client.execute("SELECT 1 FROM DUMMY", error, receiveFailed));
      EXPECT_EQ(-10807, error.getErrorCode()) << client.errorText();
      EXPECT_NE(std::string::npos, client.errorText().find("does not answer the request")) << client.errorText();
      EXPECT_TRUE(receiveFailed);
      server.setReplyBuilder(P::MessageType_ExecuteDirect, nullptr);
      if (reconnect) {
        EXPECT_FALSE(client.connection->isClosed());
        EXPECT_NE(before, client.connection->getPhysicalConnections().getAnchorConnection());
        EXPECT_EQ(TROBIX_OK, client.execute("SELECT 1 FROM DUMMY", error, receiveFailed)) << client.errorText();
      } else {
        EXPECT_TRUE(client.connection->isClosed());
      }
    }
  }
}

TEST(StrayReply, SplitReceiveEndsTheSession) {
  for (const StrayReplyRow& row : kStrayReplies) {
    SCOPED_TRACE(row.name);
    TestServer::Server server;
    ASSERT_TRUE(server.start());
    ConnectionOnServer client;
    ClientConnectionID anchor = 0;
    ASSERT_EQ(TROBIX_OK, client.connect(server, {{"RECONNECT", "1"}}, &anchor)) << client.errorText();
    Error& error = client.connection->error();
    server.setReplyBuilder(P::MessageType_ExecuteDirect, [&row](const Bytes& request) {
      return handWrittenReply(TestServer::requestSessionId(request) + static_cast<std::uint64_t>(row.sessionDelta),
                              TestServer::requestPacketCount(request) + row.countDelta);
    });
    const Connection::ExecutionFlags flags;
    RequestPacket request(*client.connection);
    ASSERT_EQ(TROBIX_OK, client.connection->getRequestPacket(request, error, 0));
    client.addExecuteDirect(request, "SELECT 1 FROM DUMMY");
    ASSERT_EQ(TROBIX_OK, client.connection->sqlasend(0, request, flags, error)) << client.errorText();
    ReplyPacket reply;
    EXPECT_EQ(TROBIX_NOT_OK, client.connection->sqlareceive(anchor, request, reply, flags,
                                                            P::MessageType_ExecuteDirect, true, error));
    EXPECT_EQ(-10807, error.getErrorCode()) << client.errorText();
    EXPECT_NE(std::string::npos, client.errorText().find("does not answer the request")) << client.errorText();
    EXPECT_FALSE(client.connection->isClosed());
    EXPECT_NE(anchor, client.connection->getPhysicalConnections().getAnchorConnection());
  }
}

// The header of a reply that answers another request and announces 4,000
// bytes of body; the server sends the 56 header bytes only and closes.
Bytes strayHeaderThenClose(const Bytes& request, const StrayReplyRow& row) {
  Bytes reply = handWrittenReply(TestServer::requestSessionId(request) + static_cast<std::uint64_t>(row.sessionDelta),
                                 TestServer::requestPacketCount(request) + row.countDelta);
  reply[12] = 0xC0;  // var-part length 4,032 (0x0FC0): a segment header and 4,008 bytes
  reply[13] = 0x0F;
  reply.resize(32 + 0xFC0, 0);
  return reply;
}

// A stray reply is refused on its header: the client does not wait for its
// body, which here never comes (a client that read on would meet the close
// and report a lost reply instead).
TEST(StrayReply, RefusedOnItsHeaderBeforeItsBody) {
  for (const StrayReplyRow& row : kStrayReplies) {
    for (const bool split : {false, true}) {
      SCOPED_TRACE(std::string(row.name) + (split ? ", split send and receive" : ", round trip"));
      TestServer::Server server;
      ASSERT_TRUE(server.start());
      ConnectionOnServer client;
      ClientConnectionID anchor = 0;
      ASSERT_EQ(TROBIX_OK, client.connect(server, {{"RECONNECT", "0"}}, &anchor)) << client.errorText();
      Error& error = client.connection->error();
      server.setReplyBuilder(P::MessageType_ExecuteDirect,
                             [&row](const Bytes& request) { return strayHeaderThenClose(request, row); });
      server.setNextFault({Fault::CloseAfterBytes, 56, 0, 0});
      bool receiveFailed = false;
      if (split) {
        const Connection::ExecutionFlags flags;
        RequestPacket request(*client.connection);
        ASSERT_EQ(TROBIX_OK, client.connection->getRequestPacket(request, error, 0));
        client.addExecuteDirect(request, "SELECT 1 FROM DUMMY");
        ASSERT_EQ(TROBIX_OK, client.connection->sqlasend(0, request, flags, error)) << client.errorText();
        ReplyPacket reply;
        EXPECT_EQ(TROBIX_NOT_OK, client.connection->sqlareceive(anchor, request, reply, flags,
                                                                P::MessageType_ExecuteDirect, true, error));
      } else {
        EXPECT_EQ(TROBIX_NOT_OK, client.execute("SELECT 1 FROM DUMMY", error, receiveFailed));
        EXPECT_TRUE(receiveFailed);
      }
      EXPECT_EQ(-10807, error.getErrorCode()) << client.errorText();
      EXPECT_NE(std::string::npos, client.errorText().find("does not answer the request")) << client.errorText();
      EXPECT_TRUE(client.connection->isClosed());
    }
  }
}

// A request that may not reconnect does not when its reply is stray, just
// as when its reply is lost; any other request's connection reconnects.
TEST(StrayReply, ARequestThatMayNotReconnectDoesNot) {
  struct Row {
    const char* name;
    bool stray;  // else the reply is lost
    int flags;
    bool reconnects;
  };
  const int noReconnect = Connection::EXECUTE_NO_RECONNECT;
  const int repeatable = Connection::EXECUTE_REPEATABLE;
  const Row rows[] = {
      {"lost reply", false, 0, true},
      {"lost reply, no reconnect", false, noReconnect, false},
      {"stray reply", true, 0, true},
      {"stray reply, no reconnect", true, noReconnect, false},
      {"stray reply, repeatable, no reconnect", true, noReconnect | repeatable, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TestServer::Server server;
    ASSERT_TRUE(server.start());
    ConnectionOnServer client;
    ClientConnectionID before = 0;
    ASSERT_EQ(TROBIX_OK, client.connect(server, {{"RECONNECT", "1"}}, &before)) << client.errorText();
    Error& error = client.connection->error();
    if (row.stray) {
      server.setReplyBuilder(P::MessageType_ExecuteDirect, [](const Bytes& request) {
        return handWrittenReply(TestServer::requestSessionId(request), TestServer::requestPacketCount(request) - 1);
      });
    } else {
      server.setNextFault({Fault::CloseBeforeReply, 0, 0, 0});
    }
    bool receiveFailed = false;
    EXPECT_EQ(TROBIX_NOT_OK, client.execute("SELECT 1 FROM DUMMY", error, receiveFailed, row.flags));
    server.setReplyBuilder(P::MessageType_ExecuteDirect, nullptr);
    EXPECT_EQ(-10807, error.getErrorCode()) << client.errorText();
    EXPECT_TRUE(receiveFailed);
    const ClientConnectionID anchor = client.connection->getPhysicalConnections().getAnchorConnection();
    if (row.reconnects) {
      EXPECT_NE(before, anchor);
      EXPECT_TRUE(server.waitForSessions(2));
    } else {
      EXPECT_EQ(before, anchor);
      EXPECT_EQ(1u, server.sessionCount());
    }
  }
}

// A hand-written logon reply: header (session id, packet count, one
// segment), one reply segment with one authentication part of `token`
// and, with `warning`, an error part of one warning (the segment stays a
// reply segment: a warning is no refusal).
Bytes handWrittenLogonReply(std::uint64_t sessionId, std::int32_t packetCount, const Bytes& token,
                            bool warning = false) {
  const std::size_t padded = (token.size() + 7) / 8 * 8;
  // code 1000, position 0, text length 2, ErrorLevel_Warning, SQLSTATE, "hi", padding to 24
  const Bytes warningEntry = {0xE8, 0x03, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, '0', '1', '0', '0', '0', 'h', 'i', 0, 0,
                              0, 0};
  const std::size_t warningPart = warning ? 16 + warningEntry.size() : 0;
  const std::size_t varPart = 24 + 16 + padded + warningPart;
  Bytes reply(32 + varPart, 0);
  for (int i = 0; i < 8; ++i) reply[static_cast<std::size_t>(i)] = static_cast<unsigned char>(sessionId >> (8 * i));
  const std::uint32_t count = static_cast<std::uint32_t>(packetCount);
  for (int i = 0; i < 4; ++i) reply[static_cast<std::size_t>(8 + i)] = static_cast<unsigned char>(count >> (8 * i));
  reply[12] = static_cast<unsigned char>(varPart);  // var-part length (below 256 here)
  reply[16] = static_cast<unsigned char>(varPart);  // var-part size
  reply[20] = 1;                                    // one segment
  reply[32] = static_cast<unsigned char>(varPart);  // segment length
  reply[40] = warning ? 2 : 1;                      // parts
  reply[42] = 1;                                    // segment number
  reply[44] = 2;                                    // segment kind: reply
  reply[56] = P::PartKind_Authentication;
  reply[58] = 1;                                               // one argument
  reply[64] = static_cast<unsigned char>(token.size());        // buffer length
  reply[68] = static_cast<unsigned char>(padded);              // buffer size
  for (std::size_t i = 0; i < token.size(); ++i) reply[72 + i] = token[i];
  if (warning) {
    const std::size_t at = 72 + padded;
    reply[at] = P::PartKind_Error;
    reply[at + 2] = 1;                                                  // one argument
    reply[at + 8] = static_cast<unsigned char>(warningEntry.size());   // buffer length
    reply[at + 12] = static_cast<unsigned char>(warningEntry.size());  // buffer size
    for (std::size_t i = 0; i < warningEntry.size(); ++i) reply[at + 16 + i] = warningEntry[i];
  }
  return reply;
}

// Logon requests all go out with packet count 0: a reply with another
// count, a CONNECT reply with another session id than the AUTHENTICATE
// reply granted, or a CONNECT reply without connect options (a doubled
// AUTHENTICATE reply looks just like one otherwise), fails the connect. A
// warning is no refusal: it skips neither check.
TEST(StrayReply, LogonRepliesMustAnswerTheirRequest) {
  const Bytes token = {0x01, 0x02, 0x03};
  struct Row {
    const char* name;
    P::MessageTypeEnum type;
    std::int32_t count;
    std::int64_t idDelta;  // to the id granted (CONNECT) or asked for (AUTHENTICATE)
    bool warning;
    const char* text;
  };
  const Row rows[] = {
      {"AUTHENTICATE reply with packet count 1", P::MessageType_Authenticate, 1, 0, false,
       "does not answer the request"},
      {"CONNECT reply with packet count 1", P::MessageType_Connect, 1, 0, false, "does not answer the request"},
      {"CONNECT reply without connect options", P::MessageType_Connect, 0, 0, false, "carries no connect options"},
      {"CONNECT reply with another session id", P::MessageType_Connect, 0, 1, false, "does not answer the request"},
      {"CONNECT reply with a warning, another session id", P::MessageType_Connect, 0, 1, true,
       "does not answer the request"},
      {"CONNECT reply with a warning, without connect options", P::MessageType_Connect, 0, 0, true,
       "carries no connect options"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TestServer::Server server;
    ASSERT_TRUE(server.start());
    server.setReplyBuilder(row.type, [&](const Bytes& request) {
      // CONNECT goes out with session id 0: its reply must carry the id the
      // AUTHENTICATE reply of the session (the server's only one) granted.
      const std::uint64_t id =
          row.type == P::MessageType_Connect ? server.sessionIdOf(0) : TestServer::requestSessionId(request);
      return handWrittenLogonReply(id + static_cast<std::uint64_t>(row.idDelta), row.count, token, row.warning);
    });
    ConnectionOnServer client;
    EXPECT_EQ(TROBIX_NOT_OK, client.connect(server, {}));
    EXPECT_EQ(-10709, client.connection->error().getErrorCode()) << client.errorText();
    EXPECT_NE(std::string::npos, client.errorText().find(row.text)) << client.errorText();
  }
}

// A statement dropped while the client waits for a reply is dropped once
// that reply is in; a reply that does not answer its request (a broken
// one, or a doubled CONNECT reply) ends the session first, and no drop
// goes out on it.
TEST(StrayReply, DeferredDropsWaitForAReplyThatAnswers) {
  struct Row {
    const char* name;
    bool logonReply;
  };
  const Row rows[] = {{"reply of a broken structure", false}, {"a logon reply", true}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TestServer::Server server;
    ASSERT_TRUE(server.start());
    ConnectionOnServer client;
    ASSERT_EQ(TROBIX_OK, client.connect(server, {{"RECONNECT", "0"}})) << client.errorText();
    const ClientConnectionID anchor = client.connection->getPhysicalConnections().getAnchorConnection();
    const StatementIDType id = {1, 2, 3, 4, 5, 6, 7, 8};
    bool piled = false;
    server.setReplyBuilder(P::MessageType_ExecuteDirect, [&](const Bytes& request) {
      // The client marks that it waits only once its send returned; until
      // then a drop would go out itself. The request is here, so the mark
      // comes: wait for that state.
      while (!client.connection->isCancellationPoint()) std::this_thread::yield();
      piled = true;
      client.connection->dropStatement(StatementID(id, anchor));
      return row.logonReply ? handWrittenLogonReply(TestServer::requestSessionId(request),
                                                    TestServer::requestPacketCount(request), {0x01})
                            : malformedReply(request);
    });
    Error& error = client.connection->error();
    bool receiveFailed = false;
    EXPECT_EQ(TROBIX_NOT_OK, client.execute("SELECT 1 FROM DUMMY", error, receiveFailed));
    server.setReplyBuilder(P::MessageType_ExecuteDirect, nullptr);
    ASSERT_TRUE(piled);
    EXPECT_EQ(-10807, error.getErrorCode()) << client.errorText();
    for (const Bytes& request : server.requests(0))
      EXPECT_NE(P::MessageType_DropStatementID, TestServer::messageTypeOf(request));
  }
}

std::string handleErrorText(TROBIX_ConnectionItem* item) {
  return std::to_string(item->error().getErrorCode()) + " " + item->error().getErrorText();
}

// The one damage per session that the fault proxy does, end to end through
// the exported classes: the call whose reply was damaged errs with
// connection down, the connection reconnects, and the table then holds
// exactly the rows of every INSERT (the damaged one ran: its request reached
// the server). A failure names its seed and replays with it.
TEST(DamagedReply, CallErrsClearlyAndTheTableHoldsExactlyWhatRan) {
  using TestServer::FaultProxy;
  const FaultProxy::Damage kinds[] = {FaultProxy::Damage::Double, FaultProxy::Damage::FlipHeaderByte,
                                      FaultProxy::Damage::Cut};
  const std::uint64_t seeds[] = {1, 2, 3, 0x5EED};
  constexpr int kRows = 20;
  for (const FaultProxy::Damage kind : kinds) {
    for (const std::uint64_t seed : seeds) {
      const std::string label = std::string(FaultProxy::nameOf(kind)) + ", seed " + std::to_string(seed);
      SCOPED_TRACE(label);
      RecordProperty("seed", label);
      std::printf("[ SEED     ] %s\n", label.c_str());
      TestServer::Server server;
      ASSERT_TRUE(server.start());
      FaultProxy::Options options;
      options.seed = seed;
      options.kinds = {kind};
      // Only the replies to the statements' executes count, so every seed
      // damages a call that `run` makes: the reply to CREATE or to one of
      // the INSERTs but the last (a doubled copy goes out before the reply
      // to the next execute, and the last INSERT has none after it in `run`).
      options.messageTypes = {P::MessageType_ExecuteDirect};
      options.firstReply = 0;
      options.lastReply = kRows - 1;
      options.damagedSessions = 1;
      FaultProxy proxy(server.port(), options);
      ASSERT_TRUE(proxy.start());

      TROBIX_Environment environment{GetClientRuntime()};
      TROBIX_Connection* connection = environment.createConnection();
      ASSERT_NE(nullptr, connection);
      TROBIX_ConnectProperties properties;
      properties.setProperty("RECONNECT", "1");
      ASSERT_EQ(TROBIX_OK, connection->connect(proxy.location().c_str(), "SYS/00", "SYSTEM", "Manager1", properties))
          << handleErrorText(connection);
      connection->setAutoCommit(true);
      int failed = 0;
      // Runs `sql` on a statement of its own (one made before a reconnect
      // stays marked); only connection down is a failure it accepts.
      const auto run = [&](const std::string& sql) {
        TROBIX_Statement* statement = connection->createStatement();
        if (statement == nullptr) {
          ADD_FAILURE() << "no statement: " << handleErrorText(connection);
          return;
        }
        if (statement->execute(sql.c_str()) != TROBIX_OK) {
          ++failed;
          EXPECT_EQ(-10807, statement->error().getErrorCode()) << sql << ": " << handleErrorText(statement);
        }
        connection->releaseStatement(statement);
      };
      run("CREATE TABLE T (A INT)");
      for (int i = 0; i < kRows; ++i) run("INSERT INTO T VALUES (" + std::to_string(i) + ")");
      EXPECT_EQ(1, failed);
      ASSERT_TRUE(proxy.waitForDamages(1));
      const std::vector<FaultProxy::Applied> applied = proxy.applied();
      ASSERT_EQ(1u, applied.size());
      EXPECT_EQ(0u, applied[0].session);
      EXPECT_EQ(proxy.planFor(0).reply, applied[0].reply);
      EXPECT_EQ(P::MessageType_ExecuteDirect, applied[0].messageType);
      EXPECT_TRUE(connection->isConnected());

      TROBIX_Statement* statement = connection->createStatement();
      ASSERT_NE(nullptr, statement);
      ASSERT_EQ(TROBIX_OK, statement->execute("SELECT A FROM T ORDER BY A")) << handleErrorText(statement);
      TROBIX_ResultSet* rows = statement->getResultSet();
      ASSERT_NE(nullptr, rows) << handleErrorText(statement);
      std::vector<int> got;
      while (rows->next() == TROBIX_OK) {
        TROBIX_Int4 value = -1;
        TROBIX_Length indicator = 0;
        EXPECT_EQ(TROBIX_OK, rows->getObject(1, TROBIX_HOSTTYPE_INT4, &value, &indicator, sizeof value, false))
            << handleErrorText(rows);
        got.push_back(value);
      }
      std::vector<int> expected;
      for (int i = 0; i < kRows; ++i) expected.push_back(i);
      EXPECT_EQ(expected, got);
      ASSERT_EQ(TROBIX_OK, statement->execute("SELECT COUNT(*) FROM T")) << handleErrorText(statement);
      rows = statement->getResultSet();
      ASSERT_NE(nullptr, rows);
      ASSERT_EQ(TROBIX_OK, rows->next()) << handleErrorText(rows);
      TROBIX_Int4 count = -1;
      TROBIX_Length indicator = 0;
      EXPECT_EQ(TROBIX_OK, rows->getObject(1, TROBIX_HOSTTYPE_INT4, &count, &indicator, sizeof count, false));
      EXPECT_EQ(kRows, count);
      connection->releaseStatement(statement);
      environment.releaseConnection(connection);
      proxy.stop();
    }
  }
}

// A doubled AUTHENTICATE reply reaches the client as the answer to CONNECT:
// the connect fails on it, and the next connect (an undamaged session) works.
TEST(DamagedReply, DoubledLogonReplyFailsTheConnect) {
  using TestServer::FaultProxy;
  TestServer::Server server;
  ASSERT_TRUE(server.start());
  FaultProxy::Options options;
  options.seed = 7;
  options.firstReply = 0;
  options.lastReply = 0;
  options.damagedSessions = 1;
  FaultProxy proxy(server.port(), options);
  ASSERT_TRUE(proxy.start());
  ConnectionOnServer client;
  EXPECT_EQ(TROBIX_NOT_OK, client.connectTo(proxy.location(), {}));
  EXPECT_EQ(-10709, client.connection->error().getErrorCode()) << client.errorText();
  EXPECT_NE(std::string::npos, client.errorText().find("carries no connect options")) << client.errorText();
  ASSERT_TRUE(proxy.waitForDamages(1));
  EXPECT_EQ(TROBIX_OK, client.connectTo(proxy.location(), {})) << client.errorText();
  Error& error = client.connection->error();
  bool receiveFailed = false;
  EXPECT_EQ(TROBIX_OK, client.execute("SELECT 1 FROM DUMMY", error, receiveFailed)) << client.errorText();
}

// A doubled CONNECT reply carries what the session's first request after
// the logon goes out with (packet count 0, the session id): it is told
// apart by its authentication part, and the session ends as above.
TEST(DamagedReply, DoubledConnectReplyIsNotTheNextRequestsAnswer) {
  using TestServer::FaultProxy;
  TestServer::Server server;
  ASSERT_TRUE(server.start());
  FaultProxy::Options options;
  options.seed = 11;
  options.firstReply = 1;  // the CONNECT reply
  options.lastReply = 1;
  options.damagedSessions = 1;
  FaultProxy proxy(server.port(), options);
  ASSERT_TRUE(proxy.start());
  ConnectionOnServer client;
  ClientConnectionID before = 0;
  ASSERT_EQ(TROBIX_OK, client.connectTo(proxy.location(), {{"RECONNECT", "1"}}, &before)) << client.errorText();
  Error& error = client.connection->error();
  bool receiveFailed = false;
  EXPECT_EQ(TROBIX_NOT_OK, client.execute("SELECT 1 FROM DUMMY", error, receiveFailed));
  EXPECT_EQ(-10807, error.getErrorCode()) << client.errorText();
  EXPECT_NE(std::string::npos, client.errorText().find("does not answer the request")) << client.errorText();
  ASSERT_TRUE(proxy.waitForDamages(1));
  EXPECT_NE(before, client.connection->getPhysicalConnections().getAnchorConnection());
  EXPECT_EQ(TROBIX_OK, client.execute("SELECT 1 FROM DUMMY", error, receiveFailed)) << client.errorText();
}

}  // namespace
}  // namespace TROBIX
