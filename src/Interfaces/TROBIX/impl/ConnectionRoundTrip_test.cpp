// The round trip against the loopback server: lost exchanges, reply
// evaluation, several volumes and threads sharing a connection.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "Interfaces/TROBIX/impl/Connection.hpp"
#include "Interfaces/TROBIX/impl/Environment.hpp"
#include "Interfaces/TROBIX/impl/ReplySegment.hpp"
#include "Interfaces/TROBIX/impl/RequestPacket.hpp"
#include "testsupport/TestWaits.hpp"
#include "TestServerFixture.hpp"
#include "testsupport/ConnectionOnServer.hpp"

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
  // The 56 bytes hold a 32-byte packet header and the 24-byte segment header and nothing more, so
  // the one part announced at offset 40 would begin exactly where the buffer ends.
  Bytes reply(56, 0);
  // The start of the header is echoed from the request. The fields below are little-endian in a
  // zeroed buffer, so writing the low byte of each is enough to store its value.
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

// The ways an exchange is spoiled. The first strikes before the request can be sent; the other
// three let the request out and spoil what comes back.
enum class Lost { ResetWhileIdle, ClosedWithoutReply, Truncated, Malformed };

// One case of the table: the first four fields set up the exchange, the last three are what it
// must give. When newSession is false, the old session is either still in use (malformed reply) or
// closed without a successor (the other faults).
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

// Each row gets its own server and client, because most rows end the session they use. The row
// connects, opens a write transaction if asked, arms its fault, sends one query and then compares
// code, receiveFailed and session. Code -10108 stands for a renewed session on which the statement
// may be repeated; -10807 leaves that open or rules it out.
TEST(LostConnection, Table) {
  // The flag changes the outcome of a lost reply just where a reconnect succeeds and no write
  // transaction was open: -10807 becomes -10108. With a write transaction the code stays -10807,
  // since the earlier work of that transaction went with the session.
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
      // A reply that arrives but makes no sense changes no session.
      {Lost::Malformed, false, false, 0, -10905, false, false},
      {Lost::Malformed, false, true, 0, -10905, false, false},
      {Lost::Malformed, true, false, 0, -10905, false, false},
      {Lost::Malformed, true, true, 0, -10905, false, false},
  };
  for (const LostRow& row : rows) {
    SCOPED_TRACE(std::string(nameOf(row.fault)) + (row.reconnect ? ", RECONNECT on" : ", RECONNECT off") +
                 (row.writeTransaction ? ", write transaction" : ", no transaction") +
                 (row.flags != 0 ? ", repeatable" : ""));
    TestServer::Server server;
    ASSERT_TRUE(server.start());
    ConnectionOnServer client;
    // Keeps the id of the first session, against which the anchor is compared after the fault to
    // tell a renewed session from a kept one.
    ClientConnectionID before = 0;
    ASSERT_EQ(TROBIX_OK, client.connect(server, {{"RECONNECT", row.reconnect ? "1" : "0"}}, &before))
        << client.errorText();
    Error& error = client.connection->error();
    bool receiveFailed = false;
    if (row.writeTransaction) {
      // The CREATE TABLE runs with the defaults, while the INSERT passes false as its last
      // argument, so its write transaction stays open until the fault strikes. The assertion
      // guards that precondition.
      ASSERT_EQ(TROBIX_OK, client.execute("CREATE TABLE T (A INTEGER)", error, receiveFailed));
      ASSERT_EQ(TROBIX_OK, client.execute("INSERT INTO T VALUES (1)", error, receiveFailed, 0, false));
      ASSERT_TRUE(client.connection->isWriteTransactionInProgress());
    }
    switch (row.fault) {
      case Lost::ResetWhileIdle: {
        TestServer::Hooks hooks;
        // The hook is on for a single query, which still succeeds; the session is reset after it.
        // It is taken off at once so that the session opened by a reconnect is not reset as well.
        hooks.resetIdle = true;
        server.setHooks(hooks);
        ASSERT_EQ(TROBIX_OK, client.execute("SELECT 1 FROM DUMMY", error, receiveFailed, 0, !row.writeTransaction));
        server.setHooks(TestServer::Hooks());
        // The reset reaches the client socket while it is idle: the server
        // has reset the session and the client's socket has taken it.
        ASSERT_TRUE(server.waitForReset(server.sessionCount() - 1, 10000));
        // Without this wait the next send could still be accepted by the socket, and the loss
        // would show up only while receiving. The row would then see receiveFailed true instead of
        // false.
        ASSERT_TRUE(::testsupport::waitUntilNoClient(server.port()));
        break;
      }
      case Lost::ClosedWithoutReply:
        // This fault is used up by one exchange, so the query sent later on the renewed session
        // gets a normal reply.
        server.setNextFault({Fault::CloseBeforeReply, 0, 0, 0});
        break;
      case Lost::Truncated:
        // Forty bytes cover the 32-byte packet header and 8 bytes of the segment header, so the
        // client has begun to receive a reply whose rest never arrives.
        server.setNextFault({Fault::CloseAfterBytes, 40, 0, 0});
        break;
      case Lost::Malformed:
        // Unlike the one-time faults, the builder stays in place for further direct executions,
        // which is why the malformed branch below checks the session without sending another
        // query.
        server.setReplyBuilder(P::MessageType_ExecuteDirect, malformedReply);
        break;
    }
    // Starts from the opposite of the expected value, so the later comparison passes only if the
    // call really sets the flag.
    receiveFailed = !row.receiveFailed;
    const TROBIX_Retcode rc =
        client.execute("SELECT 1 FROM DUMMY", error, receiveFailed, row.flags, !row.writeTransaction);
    EXPECT_EQ(TROBIX_NOT_OK, rc);
    EXPECT_EQ(row.code, error.getErrorCode()) << client.errorText();
    EXPECT_EQ(row.receiveFailed, receiveFailed);
    // Both values are taken right after the failed call, before the follow-up query can change the
    // state of the connection.
    const ClientConnectionID anchor = client.connection->getPhysicalConnections().getAnchorConnection();
    const bool connected = !client.connection->isClosed();
    if (row.newSession) {
      // A renewed session has a higher id than the one it replaces. The write transaction must be
      // forgotten too, as it belonged to the lost session and could no longer be committed.
      EXPECT_TRUE(connected);
      EXPECT_GT(anchor, before);
      EXPECT_FALSE(client.connection->isWriteTransactionInProgress());
      // The reconnected connection carries the next request.
      EXPECT_EQ(TROBIX_OK, client.execute("SELECT 1 FROM DUMMY", error, receiveFailed)) << client.errorText();
    } else if (row.fault == Lost::Malformed) {
      // The stream itself is intact after a malformed reply, so the connection stays on the same
      // session even with RECONNECT on.
      EXPECT_TRUE(connected);
      EXPECT_EQ(before, anchor);
    } else {
      EXPECT_FALSE(connected);
    }
  }
}

// Joins the running server of the fixture with the client helper, so that a test can use server,
// connection, connect and execute without qualification.
class RoundTripTest : public TestServer::TestServerFixture, public ConnectionOnServer {
 protected:
  Runtime& runtime() { return connection->runtime; }
};

// With RECONNECT off, the first call after the stop discovers the loss and gives -10807. The
// second finds no session left and gives -10821 without sending anything, hence receiveFailed is
// false. The flag is not checked for the first call.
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
    // The length handed over leaves out the terminating zero: sizeof gives 8 for "careful", and 7
    // bytes go into the error part.
    static const char kText[] = "careful";
    segment.addErrorPart(1111, 0, sizeof kText - 1, P::ErrorLevel_Warning, "01000",
                         reinterpret_cast<const unsigned char*>(kText));
  }
  segment.SetFunctionCode(P::FunctionCode_Insert);
  P::TransactionFlagPart flags = segment.addTransactionFlagPart();
  flags.setNewIsolationLevel(3);
  // The argument count must match the options present, so it is raised only when the option found
  // room in the part.
  if (flags.addBoolOption(P::TransactionFlag_WriteTransactionStarted, true) == P::PI_OK) flags.incrementArgumentCount();
  segment.ClosePart(flags);
  return writer.finish();
}

// Both replies announce the same transaction start and isolation level; the prepare reply also
// carries a warning. The transaction start is taken from either one, but the warning keeps the
// command uncounted and the level at 1.
TEST_F(RoundTripTest, WarningReplyNeitherCountsTheCommandNorTakesTheIsolationLevel) {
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
  // The order matters, as both cases share one connection. The warning case must run first: once
  // the other has counted its command and set level 3, those values would persist and hide what
  // the warning reply does.
  const Case cases[] = {{P::MessageType_Prepare, TROBIX_SUCCESS_WITH_INFO, false, 1},
                        {P::MessageType_Execute, TROBIX_OK, true, 3}};
  for (const Case& c : cases) {
    RequestPacket request(*connection);
    connection->getRequestPacket(request, error, 0);
    request.addSegment(c.type, false, false, *connection, 0);
    ReplyPacket reply;
    EXPECT_EQ(c.rc, connection->sqlaexecute(0, request, reply, Connection::ExecutionFlags(), error, receiveFailed));
    // In the second case the transaction is still the one begun by the first, since nothing
    // commits in between.
    EXPECT_TRUE(connection->isWriteTransactionInProgress());
    EXPECT_EQ(c.counted, connection->existsCommandInCurrentTransaction());
    EXPECT_EQ(c.isolation, connection->getIsolationLevel());
  }
}

// The return code speaks of the exchange, not of the statement: a reply with an SQL error was
// received properly, so it is TROBIX_OK. A caller has to look into the error list it passed to
// learn that the statement failed, while the connection's own list stays empty.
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

// A fatal error differs from a lost session: RECONNECT is on, yet the sessions are closed and none
// replaces them. The caller gets TROBIX_NOT_OK with the server's own code 1033 rather than a
// connection error.
TEST_F(RoundTripTest, FatalErrorInWriteTransactionWithReconnectClosesTheSessions) {
  ASSERT_EQ(TROBIX_OK, connect(server, {{"RECONNECT", "1"}})) << errorText();
  Error& error = connection->error();
  bool receiveFailed = false;
  ASSERT_EQ(TROBIX_OK, execute("CREATE TABLE T (A INTEGER)", error, receiveFailed));
  ASSERT_EQ(TROBIX_OK, execute("INSERT INTO T VALUES (1)", error, receiveFailed, 0, false));
  ASSERT_TRUE(connection->isWriteTransactionInProgress());
  // Armed only after the first insert, so that the fatal error meets an open write transaction.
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
  // Atomic because the builder runs on the server's side while the test thread waits in execute.
  // The count makes the first reply alone carry a statement context.
  std::atomic<int> calls{0};
  server.setReplyBuilder(P::MessageType_ExecuteDirect, [&](const Bytes& request) {
    TestServer::ReplyWriter writer(TestServer::requestSessionId(request), TestServer::requestPacketCount(request),
                                   1024);
    if (calls++ == 0) {
      P::Part part = writer.segment().AddPart(P::PartKind_StatementContext);
      part.AddData(context.data(), static_cast<unsigned>(context.size()));
      // The two options take 17 bytes: 7 for the sequence info (key, type, length 3 in two bytes,
      // three data bytes) and 10 for the schema name (the same four leading bytes, then six
      // letters).
      part.setArgumentCount(2);
      writer.segment().ClosePart(part);
    }
    return writer.finish();
  });
  Error& error = connection->error();
  bool receiveFailed = false;
  ASSERT_EQ(TROBIX_OK, execute("SELECT 1 FROM DUMMY", error, receiveFailed)) << errorText();
  EXPECT_STREQ("MYSCHM", connection->getCurrentSchema().buffer());
  // The encoding matters beyond the text: checkCurrentSchema takes a CESU-8 name as one reported
  // by the server and does not apply the identifier rules to it.
  EXPECT_EQ(TROBIX_StringEncodingType::CESU8, connection->getCurrentSchema().encoding());
  ASSERT_EQ(TROBIX_OK, execute("SELECT 1 FROM DUMMY", error, receiveFailed)) << errorText();
  EXPECT_STREQ("MYSCHM", connection->getCurrentSchema().buffer());  // a reply without one keeps it
  const std::vector<Bytes> requests = server.requests(0);
  // A copy, since the packet classes work on a mutable raw packet. The last request is the second
  // query, the first one sent after the context had arrived.
  Bytes last = requests.back();
  P::RequestPacket packet(reinterpret_cast<P::RawPacket*>(last.data()));
  ASSERT_TRUE(packet.validate(static_cast<unsigned>(last.size()), false));
  P::StatementContextPart echoed(packet.getFirstSegment().FindPart(P::PartKind_StatementContext));
  ASSERT_TRUE(echoed.isValid());
  // Only the sequence info goes back, byte for byte; the schema name from the same part is kept by
  // the connection and not echoed here.
  const Bytes sequence = {0x01, 0x21, 0x03, 0x00, 0xAA, 0xBB, 0xCC};
  EXPECT_EQ(sequence, TestServer::dataOf(echoed));
}

TEST_F(RoundTripTest, ReplyLargerThanTheRequestBufferArrivesInANewBuffer) {
  ASSERT_EQ(TROBIX_OK, connect(server, {})) << errorText();
  server.setReplyBuilder(P::MessageType_ExecuteDirect, [](const Bytes& request) {
    TestServer::ReplyWriter writer(TestServer::requestSessionId(request), TestServer::requestPacketCount(request),
                                   16384);
    // The size lies between the two buffers: 8000 bytes exceed the 4096 requested for the request
    // packet but fit the 16384 of the reply writer.
    const Bytes filler(8000, 0x5A);
    P::Part part = writer.segment().AddPart(P::PartKind_ResultSet);
    part.AddData(filler.data(), static_cast<unsigned>(filler.size()));
    writer.segment().ClosePart(part);
    return writer.finish();
  });
  Error& error = connection->error();
  RequestPacket request(*connection);
  ASSERT_EQ(TROBIX_OK, connection->getRequestPacket(request, error, 4096));
  // Remembered to show afterwards that the request still owns its buffer and that the reply lives
  // in a different one.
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
  // All four volumes are known after connecting, although just one session has been opened so far.
  EXPECT_EQ(4u, known.size());
  EXPECT_EQ(1u, locations.getMasterVolumeID(system));

  const ClientConnectionID third = connection.getOrOpenConnection(3);
  ASSERT_NE(0, third) << client.errorText();
  EXPECT_NE(anchor, third);
  ASSERT_EQ(2u, server.sessionCount());
  // The server counts volumes by position in its list, so volume 3 of {1, 2, 3, 0} is at index 2.
  // Session 1 is the one just opened, session 0 the anchor.
  EXPECT_EQ(2u, server.volumeOf(1));
  EXPECT_TRUE(server.connected(1));
  // Asking again returns the open session, so the number of sessions stays at 2; volume 1 is
  // served by the anchor.
  EXPECT_EQ(third, connection.getOrOpenConnection(3));
  EXPECT_EQ(2u, server.sessionCount());
  EXPECT_EQ(anchor, connection.getOrOpenConnection(1));

  // The session to the volume that calls itself 0 is dropped alone.
  Error openError(client.environment.runtime.createSpinlock(client.environment.allocator),
                  client.environment.allocator);
  EXPECT_EQ(0, connection.openConnection(0, openError));
  EXPECT_EQ(-10709, openError.getErrorCode()) << ConnectionOnServer::errorText(openError);
  // The count includes the session that was refused, which shows that it was opened first and
  // dropped only when the volume turned out not to fit.
  EXPECT_EQ(3u, server.sessionCount());
  EXPECT_TRUE(connection.getPhysicalConnections().isValid(anchor));
  EXPECT_TRUE(connection.getPhysicalConnections().isValid(third));
  Error& error = connection.error();
  bool receiveFailed = false;
  EXPECT_EQ(TROBIX_OK, client.execute("SELECT 1 FROM DUMMY", error, receiveFailed)) << client.errorText();
  EXPECT_EQ(TROBIX_OK, client.execute("SELECT 1 FROM DUMMY", error, receiveFailed, 0, true, third))
      << client.errorText();

  ConnectProperties features(client.environment.allocator);
  // A property put in beforehand shows that a successful call empties the container before filling
  // it.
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
}

// The failing counterpart of the feature query: without a session the caller's own entries
// survive, and the requested settings such as RECONNECT are added to them, so the container is
// filled even though the result is TROBIX_NOT_OK.
TEST(ConnectionFeatures, NotConnectedCopiesTheRequestedValuesAndFails) {
  ConnectionOnServer client;
  ConnectProperties features(client.environment.allocator);
  features.put("KEPT", "y");
  EXPECT_EQ(TROBIX_NOT_OK, client.connection->getConnectionFeatures(features));
  EXPECT_EQ(-10821, client.connection->error().getErrorCode());
  EXPECT_STREQ("y", features.getProperty("KEPT"));
  EXPECT_TRUE(features.containsProperty("RECONNECT"));
}

TEST_F(RoundTripTest, TwoThreadsShareOneConnection) {
  ASSERT_EQ(TROBIX_OK, connect(server, {})) << errorText();
  constexpr int kRounds = 40;
  std::atomic<int> failures{0};
  const auto work = [&] {
    // Each thread reports into its own list, so the threads share the connection but not their
    // errors.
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
  // The session also carried the requests of the logon, so there may be more than the 80 from both
  // threads; only the last 80 are compared.
  ASSERT_GE(requests.size(), static_cast<std::size_t>(2 * kRounds));
  std::vector<int> counts;
  for (std::size_t i = requests.size() - 2 * kRounds; i < requests.size(); ++i)
    counts.push_back(TestServer::requestPacketCount(requests[i]));
  // Requests are listed in order of arrival, so each count must be one above its predecessor. A
  // duplicate or a swapped pair would mean that numbering and sending are not one step under the
  // connection's lock.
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
    // Closes the sessions on the client's side, so the next call knows of the loss before it
    // sends. That makes it certain that the statement did not run, and -10108 can be given when a
    // reconnect follows.
    client.connection->getPhysicalConnections().closeAll();
    const std::size_t sent = server.requests(0).size();
    Error mine(client.environment.runtime.createSpinlock(client.environment.allocator),
               client.environment.allocator);
    bool receiveFailed = true;
    EXPECT_EQ(TROBIX_NOT_OK, client.execute("SELECT 1 FROM DUMMY", mine, receiveFailed));
    EXPECT_EQ(row.code, mine.getErrorCode()) << ConnectionOnServer::errorText(mine);
    EXPECT_FALSE(receiveFailed);
    EXPECT_EQ(sent, server.requests(0).size());
    // The server notices a new session on its own time, so the test waits for the expected number
    // first; the comparison after it then rules out an extra one.
    ASSERT_TRUE(server.waitForSessions(row.sessions, 5000));
    EXPECT_EQ(row.sessions, server.sessionCount());
  }
}

TEST_F(RoundTripTest, SplitExchangeSendsTwiceThenReceivesBothReplies) {
  ClientConnectionID anchor = 0;
  ASSERT_EQ(TROBIX_OK, connect(server, {{"RECONNECT", "1"}}, &anchor)) << errorText();
  Error& error = connection->error();
  const Connection::ExecutionFlags flags;
  // Two packets are needed because both requests are under way at once, and each must keep its
  // buffer until its reply has been received.
  RequestPacket first(*connection);
  RequestPacket second(*connection);
  ASSERT_EQ(TROBIX_OK, connection->getRequestPacket(first, error, 0));
  ASSERT_EQ(TROBIX_OK, connection->getRequestPacket(second, error, 0));
  addExecuteDirect(first, "SELECT 1 FROM DUMMY");
  addExecuteDirect(second, "SELECT 1 FROM DUMMY");
  ASSERT_EQ(TROBIX_OK, connection->sqlasend(0, first, flags, error)) << errorText();
  ASSERT_EQ(TROBIX_OK, connection->sqlasend(0, second, flags, error)) << errorText();
  // Replies are fetched in the order of sending, and from the anchor by its id: 0 is accepted when
  // sending but not when receiving.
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
  // The send still succeeds, as the server closes the session only instead of replying; the loss
  // surfaces in the receive below.
  ASSERT_EQ(TROBIX_OK, connection->sqlasend(0, third, flags, error));
  EXPECT_EQ(TROBIX_NOT_OK,
            connection->sqlareceive(anchor, third, reply, flags, P::MessageType_ExecuteDirect, true, error));
  EXPECT_EQ(-10807, error.getErrorCode()) << errorText();
  EXPECT_FALSE(connection->isClosed());
  // Still connected but with another anchor: the session was renewed although the code is -10807.
  EXPECT_NE(anchor, connection->getPhysicalConnections().getAnchorConnection());
}

}  // namespace
}  // namespace TROBIX
