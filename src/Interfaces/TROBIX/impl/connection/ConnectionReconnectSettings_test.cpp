// What a reconnect brings to the new session and what it must not do, and
// when a session the server ends or a reply that answers nothing may be
// replaced at all, against the loopback server.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "Interfaces/TROBIX/impl/runtime/ConnectProperties.hpp"
#include "Interfaces/TROBIX/impl/connection/Connection.hpp"
#include "Interfaces/TROBIX/impl/connection/RequestPacket.hpp"
#include "TestServerFixture.hpp"
#include "testsupport/BlockCountingAllocator.hpp"
#include "testsupport/ConnectionOnServer.hpp"

namespace TROBIX {

class ReconnectSettingsProbe {
 public:
  static void* statusLock(Connection& c) { return c.m_status_lock; }
  static TROBIX_Retcode executeConnectSql(Connection& c, const char* sql) { return c.executeConnectSql(sql); }
};

namespace {

namespace P = Communication::Protocol;
using TestServer::Bytes;
using testsupport::ConnectionOnServer;

constexpr int kInternalFlags = Connection::EXECUTE_CONNECTIONBOUND | Connection::EXECUTE_COMMAND;
constexpr int kReleaseFlags = kInternalFlags | Connection::EXECUTE_NO_RECONNECT;

// The SQL text of an ExecuteDirect request; empty for any other request.
std::string sqlTextOf(Bytes request) {
  if (TestServer::messageTypeOf(request) != P::MessageType_ExecuteDirect) return std::string();
  P::RequestPacket packet(reinterpret_cast<P::RawPacket*>(request.data()));
  P::Part command = packet.getFirstSegment().FindPart(P::PartKind_Command);
  if (!command.isValid() || command.getReadData() == nullptr) return std::string();
  return std::string(reinterpret_cast<const char*>(command.getReadData()), command.getLength());
}

// The client-information part of a request: its argument count and data;
// count -1 when the request carries none.
struct ClientInfoPart {
  int arguments = -1;
  Bytes data;
};

ClientInfoPart clientInfoOf(Bytes request) {
  P::RequestPacket packet(reinterpret_cast<P::RawPacket*>(request.data()));
  P::Part part = packet.getFirstSegment().FindPart(P::PartKind_ClientInfo);
  ClientInfoPart found;
  if (!part.isValid()) return found;
  found.arguments = part.getArgumentCount();
  found.data = TestServer::dataOf(part);
  return found;
}

class ReconnectTest : public TestServer::TestServerFixture, public ConnectionOnServer {
 protected:
  Error localError() {
    return Error(connection->runtime.createSpinlock(connection->getAllocator()), connection->getAllocator());
  }
};

// The new session learns the client information with its first request,
// the setting of the schema, before any statement: whether it was set
// before the connect or on the session that was lost.
TEST_F(ReconnectTest, ClientInformationGoesWithTheFirstRequestOfEveryNewSession) {
  // One entry as two variable-length fields: 11 "APPLICATION", 5 "probe".
  const Bytes expected = {11,  'A', 'P', 'P', 'L', 'I', 'C', 'A', 'T', 'I', 'O',
                          'N', 5,   'p', 'r', 'o', 'b', 'e'};
  for (const bool beforeConnect : {true, false}) {
    SCOPED_TRACE(beforeConnect ? "set before connect" : "set on the lost session");
    if (beforeConnect) connection->getClientInfo()->put("APPLICATION", "probe");
    ASSERT_EQ(TROBIX_OK, connect(server, {{"RECONNECT", "1"}, {"CURRENTSCHEMA", "S1"}})) << errorText();
    const std::size_t first = server.sessionCount() - 1;
    const std::vector<Bytes> setup = server.requests(first);
    ASSERT_FALSE(setup.empty());
    ASSERT_EQ("SET SCHEMA S1", sqlTextOf(setup.back()));
    const ClientInfoPart atConnect = clientInfoOf(setup.back());
    if (beforeConnect) {
      EXPECT_EQ(1, atConnect.arguments);
      EXPECT_EQ(expected, atConnect.data);
    } else {
      EXPECT_EQ(-1, atConnect.arguments);
      connection->getClientInfo()->put("APPLICATION", "probe");
    }

    // The server ends the session with its next reply; RECONNECT replaces it.
    TestServer::ReplyFlags closing;
    closing.sessionClosing = true;
    server.setNextReplyFlags(first, closing);
    Error error = localError();
    bool receiveFailed = false;
    EXPECT_EQ(TROBIX_NOT_OK, execute("SELECT 1 FROM DUMMY", error, receiveFailed));
    EXPECT_EQ(-10108, error.getErrorCode()) << errorText(error);
    const std::size_t fresh = server.sessionCount() - 1;
    ASSERT_EQ(first + 1, fresh);
    const std::vector<Bytes> requests = server.requests(fresh);
    std::vector<std::string> sql;
    for (const Bytes& r : requests)
      if (TestServer::messageTypeOf(r) == P::MessageType_ExecuteDirect) sql.push_back(sqlTextOf(r));
    ASSERT_EQ(std::vector<std::string>{"SET SCHEMA S1"}, sql);
    const ClientInfoPart afterReconnect = clientInfoOf(requests.back());
    EXPECT_EQ(1, afterReconnect.arguments);
    EXPECT_EQ(expected, afterReconnect.data);

    // Told once: the next request on the session carries none. Named by
    // its id, as statements name theirs: a request for session 0 never
    // carries client information.
    ASSERT_EQ(TROBIX_OK, execute("SELECT 1 FROM DUMMY", error, receiveFailed, 0, true,
                                 connection->getPrimaryConnection()))
        << errorText(error);
    EXPECT_EQ(-1, clientInfoOf(server.requests(fresh).back()).arguments);
    connection->close(false, false, false);
  }
}

// The SQL mode is the caller's setting, read by the translators; a session
// lost under it must not change how values convert.
TEST_F(ReconnectTest, TheSqlModeTheCallerSetSurvivesAReconnect) {
  const TROBIX_SQLMode kModes[] = {TROBIX_ORACLE, TROBIX_DB2, TROBIX_ANSI, TROBIX_INTERNAL};
  for (const TROBIX_SQLMode mode : kModes) {
    SCOPED_TRACE(static_cast<int>(mode));
    ASSERT_EQ(TROBIX_OK, connect(server, {{"RECONNECT", "1"}})) << errorText();
    connection->setSQLMode(mode);
    const ClientConnectionID lost = connection->getPrimaryConnection();
    ClientConnectionID fresh = 0;
    ASSERT_EQ(TROBIX_OK, connection->reconnect(lost, fresh)) << errorText();
    EXPECT_GT(fresh, lost);
    EXPECT_EQ(mode, connection->getSQLMode());
    connection->close(false, false, false);
  }
}

// The new session is lost while it is set to the connection's isolation
// level, by a dropped socket or by a reply that says the server ends it:
// the reconnect fails there, once, with the one session it made, and no
// reconnect of its own from inside it. The next request connects again and
// restores the level before anything else.
TEST_F(ReconnectTest, AnIsolationRestoreThatLosesItsSessionFailsWithoutReconnectingAgain) {
  struct Case {
    const char* what;
    std::function<void(TestServer::Server&)> lose;  // the next SQL statement loses its session
    std::function<void(TestServer::Server&)> heal;  // later ones do not
    int code;  // the connection's error: the reply's own, else the loss
  };
  const auto closingHooks = [](bool closing) {
    return [closing](TestServer::Server& s) {
      TestServer::Hooks hooks = s.hooks();
      hooks.sessionClosing = closing;
      s.setHooks(hooks);
    };
  };
  const Case kCases[] = {
      {"socket dropped",
       [](TestServer::Server& s) {
         s.setFaultFor(P::MessageType_ExecuteDirect, {TestServer::Fault::CloseBeforeReply, 0, 0, 0}, 1);
       },
       [](TestServer::Server&) {}, -10807},
      {"session-closing reply", closingHooks(true), closingHooks(false), 1034},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(TROBIX_OK, connect(server, {{"RECONNECT", "1"}})) << errorText();
    ASSERT_EQ(TROBIX_OK, connection->setTransactionIsolation(3, false)) << errorText();
    const ClientConnectionID lost = connection->getPrimaryConnection();
    const std::size_t before = server.sessionCount();
    const std::size_t directBefore = server.requestCount(P::MessageType_ExecuteDirect);
    c.lose(server);

    ClientConnectionID fresh = 0;
    EXPECT_EQ(TROBIX_NOT_OK, connection->reconnect(lost, fresh));
    c.heal(server);
    EXPECT_EQ(c.code, connection->error().getErrorCode()) << errorText();
    EXPECT_EQ(before + 1, server.sessionCount());
    EXPECT_EQ(directBefore + 1, server.requestCount(P::MessageType_ExecuteDirect));
    EXPECT_EQ(std::vector<std::string>{"SET TRANSACTION ISOLATION LEVEL SERIALIZABLE"},
              std::vector<std::string>{sqlTextOf(server.requests(before).back())});
    EXPECT_TRUE(connection->isClosed());
    EXPECT_EQ(3, connection->getIsolationLevel());

    Error error = localError();
    bool receiveFailed = false;
    EXPECT_EQ(TROBIX_NOT_OK, execute("SELECT 1 FROM DUMMY", error, receiveFailed));
    EXPECT_EQ(-10108, error.getErrorCode()) << errorText(error);
    ASSERT_EQ(before + 2, server.sessionCount());
    ASSERT_EQ(TROBIX_OK, execute("SELECT 1 FROM DUMMY", error, receiveFailed)) << errorText(error);
    std::vector<std::string> sql;
    for (const Bytes& r : server.requests(before + 1)) sql.push_back(sqlTextOf(r));
    sql.erase(std::remove(sql.begin(), sql.end(), std::string()), sql.end());
    EXPECT_EQ((std::vector<std::string>{"SET TRANSACTION ISOLATION LEVEL SERIALIZABLE", "SELECT 1 FROM DUMMY"}),
              sql);
    EXPECT_EQ(3, connection->getIsolationLevel());
    connection->close(false, false, false);
  }
}

// A setting of the new session that the server refuses fails the
// reconnect, and its error is written without the status lock: a reconnect
// runs under the round-trip lock, which comes after the status lock, while
// a commit of another thread may hold the status lock and wait for the
// round-trip lock. Here the test holds the status lock throughout.
TEST_F(ReconnectTest, ARefusedSettingOfTheNewSessionWaitsForNoStatusLock) {
  struct Case {
    const char* what;
    bool schema;  // CURRENTSCHEMA S1, else isolation level 3
  };
  const Case kCases[] = {{"schema", true}, {"isolation level", false}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    TestServer::Server refusing;
    ASSERT_TRUE(refusing.start());
    ConnectionOnServer client;
    if (c.schema) {
      ASSERT_EQ(TROBIX_OK, client.connect(refusing, {{"RECONNECT", "1"}, {"CURRENTSCHEMA", "S1"}}))
          << client.errorText();
    } else {
      ASSERT_EQ(TROBIX_OK, client.connect(refusing, {{"RECONNECT", "1"}})) << client.errorText();
      ASSERT_EQ(TROBIX_OK, client.connection->setTransactionIsolation(3, false)) << client.errorText();
    }
    refusing.setReplyBuilder(P::MessageType_ExecuteDirect, [](const Bytes& request) {
      return TestServer::errorReply(TestServer::requestSessionId(request), TestServer::requestPacketCount(request),
                                    258, "HY000", "insufficient privilege");
    });
    const ClientConnectionID lost = client.connection->getPrimaryConnection();
    std::promise<TROBIX_Retcode> result;
    std::future<TROBIX_Retcode> done = result.get_future();
    std::thread reconnecting;
    // Read on the reconnecting thread: a connection's errors are each
    // thread's own.
    int code = 0;
    std::string text;
    {
      Runtime::MutexScope status(client.connection->runtime,
                                 ReconnectSettingsProbe::statusLock(*client.connection));
      reconnecting = std::thread([&] {
        ClientConnectionID fresh = 0;
        const TROBIX_Retcode rc = client.connection->reconnect(lost, fresh);
        code = client.connection->error().getErrorCode();
        text = client.errorText();
        result.set_value(rc);
      });
      // The status lock is held here: a reconnect that waits for it never
      // ends, and neither does the test.
      done.wait();
    }
    reconnecting.join();
    EXPECT_EQ(TROBIX_NOT_OK, done.get());
    EXPECT_EQ(258, code) << text;
    EXPECT_TRUE(client.connection->isClosed());
    if (!c.schema) {
      EXPECT_EQ(3, client.connection->getIsolationLevel());
    }
  }
}

// Memory running out at any step of a reconnect never leaves a session at
// another isolation level than the connection claims: a restore that runs
// out fails like a refused one, and its session goes.
TEST_F(ReconnectTest, MemoryRunningOutInAReconnectLeavesNoSessionAtAnotherLevel) {
  viz::testing::BlockCountingAllocator counting;
  Connection* c = environment.getConnection(counting);
  ASSERT_NE(nullptr, c);
  ConnectProperties properties(environment.allocator);
  properties.put("RECONNECT", "1");
  const std::string location = server.location();
  ASSERT_EQ(TROBIX_OK, c->connect(location.c_str(), -3, "SYS/00", -3, "SYSTEM", -3, "Manager1", -3,
                                  TROBIX_StringEncodingType::Ascii, properties, nullptr))
      << errorText(c->error());
  ASSERT_EQ(TROBIX_OK, c->setTransactionIsolation(3, false)) << errorText(c->error());
  ClientConnectionID fresh = 0;
  const long before = counting.allocations();
  ASSERT_EQ(TROBIX_OK, c->reconnect(c->getPrimaryConnection(), fresh)) << errorText(c->error());
  const long steps = counting.allocations() - before;
  ASSERT_GT(steps, 0);
  for (long step = 1; step <= steps; ++step) {
    SCOPED_TRACE("allocation " + std::to_string(step) + " of " + std::to_string(steps) + " failing");
    if (c->isClosed()) {
      ASSERT_EQ(TROBIX_OK, c->reconnect(0, fresh)) << errorText(c->error());
    }
    ASSERT_EQ(3, c->getIsolationLevel());
    const std::size_t sessions = server.sessionCount();
    counting.setMalfunctionStartCounter(static_cast<std::uint32_t>(step));
    const TROBIX_Retcode rc = c->reconnect(c->getPrimaryConnection(), fresh);
    counting.setMalfunctionStartCounter(0);
    EXPECT_EQ(3, c->getIsolationLevel()) << errorText(c->error());
    if (rc != TROBIX_OK) {
      EXPECT_NE(0, c->error().getErrorCode());
    }
    // A new session still open has been set to the level.
    if (!c->isClosed() && server.sessionCount() > sessions) {
      std::vector<std::string> sql;
      for (const Bytes& r : server.requests(server.sessionCount() - 1)) sql.push_back(sqlTextOf(r));
      EXPECT_NE(sql.end(), std::find(sql.begin(), sql.end(), "SET TRANSACTION ISOLATION LEVEL SERIALIZABLE"));
    }
  }
  c->close(false, false, false);
  environment.releaseConnection(c);
}

// A reply that says the server ends the session replaces the sessions only
// for a request that may reconnect; a release never does.
TEST_F(ReconnectTest, TheServerEndingTheSessionReconnectsOnlyWhereTheRequestAllows) {
  struct Case {
    const char* what;
    int flags;
    int code;
    int connectionCode;  // a reconnect tells the connection, too
    bool newSession;
  };
  const Case kCases[] = {
      {"internal SQL", kInternalFlags, -10108, -10108, true},
      {"release, no reconnect", kReleaseFlags, -10807, 0, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(TROBIX_OK, connect(server, {{"RECONNECT", "1"}})) << errorText();
    const std::size_t session = server.sessionCount() - 1;
    TestServer::ReplyFlags closing;
    closing.sessionClosing = true;
    server.setNextReplyFlags(session, closing);
    Error error = localError();
    bool receiveFailed = false;
    EXPECT_EQ(TROBIX_NOT_OK, execute("SELECT 1 FROM DUMMY", error, receiveFailed, c.flags));
    EXPECT_TRUE(receiveFailed);
    EXPECT_EQ(c.code, error.getErrorCode()) << errorText(error);
    EXPECT_EQ(c.connectionCode, connection->error().getErrorCode()) << errorText();
    EXPECT_EQ(session + (c.newSession ? 2 : 1), server.sessionCount());
    EXPECT_EQ(c.newSession, !connection->isClosed());
    connection->close(false, false, false);
  }
}

// A reply that answers nothing ends its session; what replaces it follows
// the flags the request went out with.
TEST_F(ReconnectTest, ASessionEndedForAnUnansweredRequestIsReplacedOnlyWhereTheRequestAllows) {
  struct Case {
    const char* what;
    int flags;
    bool newSession;
  };
  const Case kCases[] = {
      {"a prepare", Connection::EXECUTE_CONNECTIONBOUND | Connection::EXECUTE_PREPARE, true},
      {"a prepare that may not reconnect",
       Connection::EXECUTE_CONNECTIONBOUND | Connection::EXECUTE_PREPARE | Connection::EXECUTE_NO_RECONNECT, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(TROBIX_OK, connect(server, {{"RECONNECT", "1"}})) << errorText();
    const std::size_t session = server.sessionCount() - 1;
    const ClientConnectionID id = connection->getPrimaryConnection();
    Error error = localError();
    Connection::ExecutionFlags flags;
    flags.m_flags = c.flags;
    EXPECT_EQ(TROBIX_NOT_OK, connection->endSessionForUnansweredRequest(
                                 id, "prepare", "Protocol error: the PREPARE reply names no statement", error, flags));
    // Never safe to repeat: the request may have run.
    EXPECT_EQ(-10807, error.getErrorCode()) << errorText(error);
    EXPECT_NE(std::string::npos, errorText(error).find("names no statement")) << errorText(error);
    ASSERT_TRUE(server.waitForSessionEnd(session));
    EXPECT_EQ(session + (c.newSession ? 2 : 1), server.sessionCount());
    if (c.newSession) {
      EXPECT_TRUE(server.connected(session + 1));
      EXPECT_GT(connection->getPrimaryConnection(), id);
    } else {
      EXPECT_EQ(id, connection->getPrimaryConnection());
    }
    connection->close(false, false, false);
  }
}

// The settings of a new session go to the session the connect made: with
// none left they fail as not connected, and never start another connect
// from inside the one that sends them. A failed restore leaves no primary
// session at all; nor does a session the server ended, which the record forgot.
TEST_F(ReconnectTest, ConnectSettingsWithoutASessionFailWithoutConnecting) {
  struct Case {
    const char* what;
    std::function<void(ConnectionOnServer&, TestServer::Server&)> loseEverySession;
  };
  const Case kCases[] = {
      {"after a failed restore",
       [](ConnectionOnServer& c, TestServer::Server& s) {
         ASSERT_EQ(TROBIX_OK, c.connection->setTransactionIsolation(3, false)) << c.errorText();
         s.setFaultFor(P::MessageType_ExecuteDirect, {TestServer::Fault::CloseBeforeReply, 0, 0, 0}, 1);
         ClientConnectionID fresh = 0;
         ASSERT_EQ(TROBIX_NOT_OK, c.connection->reconnect(c.connection->getPrimaryConnection(), fresh));
       }},
      {"after a session-closing reply that may not reconnect",
       [](ConnectionOnServer& c, TestServer::Server& s) {
         TestServer::ReplyFlags closing;
         closing.sessionClosing = true;
         s.setNextReplyFlags(s.sessionCount() - 1, closing);
         Error error(c.connection->runtime.createSpinlock(c.connection->getAllocator()),
                     c.connection->getAllocator());
         bool receiveFailed = false;
         ASSERT_EQ(TROBIX_NOT_OK, c.execute("SELECT 1 FROM DUMMY", error, receiveFailed, kReleaseFlags));
       }},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(TROBIX_OK, connect(server, {{"RECONNECT", "1"}})) << errorText();
    c.loseEverySession(*this, server);
    ASSERT_TRUE(connection->isClosed());
    const std::size_t sessions = server.sessionCount();

    EXPECT_EQ(TROBIX_NOT_OK, ReconnectSettingsProbe::executeConnectSql(*connection, "SET SCHEMA S1"));
    EXPECT_EQ(-10821, connection->error().getErrorCode()) << errorText();
    EXPECT_EQ(sessions, server.sessionCount());
    EXPECT_TRUE(connection->isClosed());
    connection->close(false, false, false);
  }
}

// Sessions the server ended under a request that may not reconnect leave
// the transaction record behind. The next request reconnects; after writes
// it reports them lost (-10807), never a reconnect the caller may repeat
// its statement on (-10108) and then commit over what is gone.
TEST_F(ReconnectTest, TheRequestAfterSessionsEndedWithoutReconnectTellsOfLostWrites) {
  struct Case {
    const char* what;
    const char* first;  // run with autocommit off before the session ends
    int code;
  };
  const Case kCases[] = {
      {"after an insert", "INSERT INTO T VALUES (1)", -10807},
      {"after a query only", "SELECT A FROM T", -10108},
  };
  ASSERT_EQ(TROBIX_OK, connect(server, {{"RECONNECT", "1"}})) << errorText();
  Error error = localError();
  bool receiveFailed = false;
  ASSERT_EQ(TROBIX_OK, execute("CREATE TABLE T (A INT)", error, receiveFailed)) << errorText(error);
  connection->close(false, false, false);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(TROBIX_OK, connect(server, {{"RECONNECT", "1"}})) << errorText();
    ASSERT_EQ(TROBIX_OK, execute(c.first, error, receiveFailed, 0, false)) << errorText(error);
    ASSERT_EQ(c.code == -10807, connection->transaction().isWriteInProgress());
    TestServer::ReplyFlags closing;
    closing.sessionClosing = true;
    server.setNextReplyFlags(server.sessionCount() - 1, closing);
    ASSERT_EQ(TROBIX_NOT_OK, execute("SELECT 1 FROM DUMMY", error, receiveFailed, kReleaseFlags, false));
    ASSERT_TRUE(connection->isClosed());

    EXPECT_EQ(TROBIX_NOT_OK, execute("INSERT INTO T VALUES (2)", error, receiveFailed, 0, false));
    EXPECT_EQ(c.code, error.getErrorCode()) << errorText(error);
    if (c.code == -10807) {
      EXPECT_NE(std::string::npos, errorText(error).find("its changes are gone")) << errorText(error);
    }
    // Reconnected all the same, with the lost transaction ended.
    EXPECT_FALSE(connection->isClosed());
    EXPECT_FALSE(connection->transaction().isWriteInProgress());
    if (c.code == -10807) {
      // Nothing more runs in the lost transaction until the rollback.
      EXPECT_EQ(TROBIX_NOT_OK, execute("SELECT A FROM T", error, receiveFailed, 0, false));
      EXPECT_NE(std::string::npos, errorText(error).find("roll back")) << errorText(error);
      EXPECT_EQ(TROBIX_OK, connection->rollback()) << errorText();
    }
    EXPECT_EQ(TROBIX_OK, execute("SELECT A FROM T", error, receiveFailed, 0, false)) << errorText(error);
    connection->close(false, false, false);
  }
}

}  // namespace
}  // namespace TROBIX
