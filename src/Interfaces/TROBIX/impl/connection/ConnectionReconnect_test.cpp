// Reconnect against the loopback server: a session the server closed is
// replaced when allowed, the new session gets the connection's settings,
// a failed reconnect is tried again, and the saved logon data logs on again.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Interfaces/TROBIX/impl/connection/ConnectionLifecycleTestSupport.hpp"
#include "Interfaces/TROBIX/impl/connection/StatementStorage.hpp"

namespace TROBIX {
namespace {

using namespace lifecycletest;

// Each test breaks or replaces a session and then compares the connection's own state with what
// the loopback server recorded. The loss comes from a closing flag in a reply, a close before the
// reply, a reset while idle, a stopped server or a direct call of reconnect. A replacement shows
// as a greater connection id, and the lost id is no longer found among the physical connections.
// The request that meets the loss still fails: with -10108 where a new session took over at once,
// with -10807 where none did or where a transaction was lost.
TEST_F(LifecycleTest, ASessionClosedByTheServerReconnectsWhenAllowed) {
  connectWith("1");
  ClientConnectionID before = connection->getPrimaryConnection();
  TestServer::ReplyFlags closing;
  closing.sessionClosing = true;
  server.setNextReplyFlags(session, closing);
  Error error(connection->runtime.createSpinlock(connection->getAllocator()), connection->getAllocator());
  // The statement fails although a new session is in place: the caller learns of the change and
  // has to run it again, as the INSERT below does with success.
  EXPECT_EQ(TROBIX_NOT_OK, run("SELECT A FROM T", false, &error));
  EXPECT_EQ(-10108, error.getErrorCode());
  EXPECT_FALSE(connection->isClosed());
  EXPECT_GT(connection->getPrimaryConnection(), before);
  EXPECT_EQ(TROBIX_OK, run("INSERT INTO T VALUES (1)", true));
}

// With sessions to several hosts, or in a log of many programs, the text
// alone says which host's session was lost.
TEST_F(LifecycleTest, ALostSessionsTextNamesItsHostAndPort) {
  connectWith("0");
  TestServer::FaultSpec close;
  close.fault = TestServer::Fault::CloseBeforeReply;
  server.setFault(close);
  Error error(connection->runtime.createSpinlock(connection->getAllocator()), connection->getAllocator());
  EXPECT_EQ(TROBIX_NOT_OK, run("SELECT A FROM T", false, &error));
  EXPECT_EQ(-10807, error.getErrorCode());
  const std::string text = error.getErrorText(0);
  const std::string named = ", connected to " + server.location();
  // Asserted, not expected: with a shorter text the subtraction below would wrap around and substr
  // would throw. Only the end of the text is compared, so its beginning may vary.
  ASSERT_GE(text.size(), named.size()) << text;
  EXPECT_EQ(named, text.substr(text.size() - named.size())) << text;
}

TEST_F(LifecycleTest, ReconnectRestoresAutocommitAndIsolation) {
  connectWith("1");
  ASSERT_EQ(TROBIX_OK, connection->setTransactionIsolation(3, false));
  connection->setAutoCommit(false);
  const ClientConnectionID lost = connection->getPrimaryConnection();
  ClientConnectionID fresh = 0;
  // Called directly while the old session still works, so only the carrying over of the settings
  // is tested here, not the detection of a loss.
  ASSERT_EQ(TROBIX_OK, connection->reconnect(lost, fresh)) << errorText();
  EXPECT_GT(fresh, lost);
  EXPECT_EQ(3, connection->getIsolationLevel());
  EXPECT_FALSE(connection->getAutoCommit());
  EXPECT_EQ(TROBIX_Connection::NO_TRANSACTION, connection->transaction().status());
  // The newest session has the highest index. The requests are copied into a local, so both
  // iterators of the search below come from the same buffer.
  const std::vector<Bytes> requests = server.requests(server.sessionCount() - 1);
  const std::vector<int> types = typesOf(server.sessionCount() - 1);
  ASSERT_FALSE(types.empty());
  EXPECT_EQ(P::MessageType_ExecuteDirect, types.back());
  const std::string sql = "SET TRANSACTION ISOLATION LEVEL SERIALIZABLE";
  // The getters above show only what the client remembers. The SQL text inside the raw bytes of
  // the last request shows that the new session was told the level too.
  EXPECT_NE(requests.back().end(), std::search(requests.back().begin(), requests.back().end(), sql.begin(), sql.end()));
  EXPECT_FALSE(connection->getPhysicalConnections().getConnection(lost).is_valid());
}

// A listed statement that shows whether it was told of a reconnect.
class ListedStatement : public ConnectionItem {
 public:
  // The list links storages, not items. The storage gets a pointer to its item, and through it a
  // reconnect that walks the list can mark the statement.
  explicit ListedStatement(Connection& c) : ConnectionItem(c), m_storage(this) {}
  bool reconnected() const { return isReconnected(); }
  TROBIX_StatementStorage& storage() { return m_storage; }

 private:
  TROBIX_StatementStorage m_storage;
};

TEST_F(LifecycleTest, ALostIdleSessionComesBackWithItsSettings) {
  struct Case {
    int isolation;
    std::vector<std::string> sqlOnNewSession;
  };
  const Case kCases[] = {
      {3, {"SET TRANSACTION ISOLATION LEVEL SERIALIZABLE"}},
      {1, {}},  // the default level is not sent
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.isolation);
    connectWith("1");
    StatementList list(&connection->runtime, nullptr);
    ListedStatement statement(*connection);
    list.append(&statement.storage());
    connection->setStatementList(&list);
    ASSERT_EQ(TROBIX_OK, connection->setTransactionIsolation(c.isolation, false)) << errorText();
    connection->setAutoCommit(false);
    TestServer::Hooks hooks;
    // Set only around the first SELECT: that one still gets its reply, then the server resets the
    // idle session. The hooks are cleared afterwards so that the replacement session is left
    // alone.
    hooks.resetIdle = true;
    server.setHooks(hooks);
    ASSERT_EQ(TROBIX_OK, run("SELECT A FROM T", false));
    server.setHooks(TestServer::Hooks());
    // Without this wait the next request could reach the server before the reset, and succeed on
    // the old session.
    ASSERT_TRUE(server.waitForReset(session));
    const ClientConnectionID lost = connection->getPrimaryConnection();

    Error error(connection->runtime.createSpinlock(connection->getAllocator()), connection->getAllocator());
    EXPECT_EQ(TROBIX_NOT_OK, run("SELECT A FROM T", false, &error));
    EXPECT_EQ(-10108, error.getErrorCode());
    const std::size_t fresh = server.sessionCount() - 1;
    EXPECT_NE(session, fresh);
    // An exact comparison: level 3 gives one SET statement and level 1 gives none. It also shows
    // that the failed SELECT was not repeated on the new session by itself, so it has to come
    // before the SELECT below.
    EXPECT_EQ(c.sqlOnNewSession, sqlOf(server.requests(fresh)));
    EXPECT_EQ(c.isolation, connection->getIsolationLevel());
    EXPECT_FALSE(connection->getAutoCommit());
    EXPECT_EQ(TROBIX_Connection::NO_TRANSACTION, connection->transaction().status());
    EXPECT_GT(connection->getPrimaryConnection(), lost);
    EXPECT_FALSE(connection->getPhysicalConnections().getConnection(lost).is_valid());
    EXPECT_TRUE(statement.reconnected());
    EXPECT_EQ(TROBIX_OK, run("SELECT A FROM T", false));  // the new session carries on

    // The list and the statement end with this round of the loop, so the connection must let go of
    // the list first. Closing makes room for the next case's connectWith.
    connection->setStatementList(nullptr);
    list.remove(&statement.storage());
    connection->close(false, false, false);
  }
}

TEST_F(LifecycleTest, AFailedReconnectMarksNothingAndForgetsTheLostSession) {
  connectWith("1");
  StatementList list(&connection->runtime, nullptr);
  ListedStatement statement(*connection);
  list.append(&statement.storage());
  connection->setStatementList(&list);
  ASSERT_EQ(TROBIX_OK, connection->setTransactionIsolation(3, false));
  connection->setAutoCommit(false);
  const ClientConnectionID lost = connection->getPrimaryConnection();
  // Stopping the server ends the open session and also refuses the attempt to replace it, so the
  // one request below meets both failures.
  server.stop();
  Error error(connection->runtime.createSpinlock(connection->getAllocator()), connection->getAllocator());
  EXPECT_EQ(TROBIX_NOT_OK, run("SELECT A FROM T", false, &error));
  EXPECT_EQ(-10807, error.getErrorCode());
  // No new session exists yet, so the statement must not be marked. The mark is expected further
  // down, once the reconnect has succeeded.
  EXPECT_FALSE(statement.reconnected());
  EXPECT_FALSE(connection->getPhysicalConnections().getConnection(lost).is_valid());
  EXPECT_TRUE(connection->isClosed());

  // Back on its port: the next request connects again with the saved data.
  // The lost request went out outside autocommit and may have written (its
  // text is not told apart): its transaction is lost, which that request
  // hears instead of the reconnect, sending nothing.
  TestServer::Server::Options options;
  // The connection knows only the location it first logged on to, so the second server has to
  // listen on the same port to be found.
  options.ports = {server.port()};
  TestServer::Server again(options);
  ASSERT_TRUE(again.start());
  EXPECT_EQ(TROBIX_NOT_OK, run("SELECT A FROM T", false, &error));
  EXPECT_EQ(-10807, error.getErrorCode());
  EXPECT_NE(std::string::npos, std::string(error.getErrorText(Error::NPOS)).find("its changes are gone"));
  EXPECT_FALSE(connection->isClosed());
  EXPECT_TRUE(again.connected(0));
  EXPECT_TRUE(statement.reconnected());
  EXPECT_EQ(3, connection->getIsolationLevel());
  EXPECT_FALSE(connection->getAutoCommit());
  // The new server saw the isolation level and nothing else: neither the lost SELECT nor the one
  // that reported the loss was sent to it.
  EXPECT_EQ(std::vector<std::string>{"SET TRANSACTION ISOLATION LEVEL SERIALIZABLE"}, sqlOf(again.requests(0)));
  // The rollback ends the lost transaction on the client's side, and the next statement then runs
  // on the new session.
  EXPECT_EQ(TROBIX_OK, connection->rollback()) << errorText();
  EXPECT_EQ(TROBIX_OK, run("SELECT 1 FROM DUMMY", false)) << errorText();
  connection->setStatementList(nullptr);
  // Both are locals of this test while the connection belongs to the fixture, so they are unlinked
  // before they are destroyed.
  list.remove(&statement.storage());
}

// Logon data in every encoding a caller may give survive a reconnect.
TEST(LifecycleLogon, ReconnectLogsOnAgainWithTheSavedUserAndPassword) {
  TestServer::Server::Options options;
  options.users = {{"SYSTEM", "Manager1"}, {"SYSTEM2", "P\xC3\xA4sswort1"}};  // "Pässwort1" in UTF-8
  TestServer::Server server(options);
  ASSERT_TRUE(server.start());
  // Widens ASCII text to two bytes a character: 'S' (0x53) becomes 00 53 in big endian and 53 00
  // in little endian. The count given to append keeps the zero bytes.
  auto ucs2 = [](const char* ascii, bool bigEndian) {
    std::string out;
    for (const char* p = ascii; *p != '\0'; ++p) {
      const char unit[2] = {bigEndian ? '\0' : *p, bigEndian ? *p : '\0'};
      out.append(unit, 2);
    }
    return out;
  };
  struct Case {
    const char* what;
    std::string user;
    std::string password;
    TROBIX_StringEncoding encoding;
  };
  // The last password is partly written by hand, as the helper widens single bytes and would split
  // the two UTF-8 bytes of "ä" into two characters. In UCS-2 it is one unit, 00 E4, and the length
  // 4 keeps the leading zero byte.
  const Case kCases[] = {
      {"ASCII", "SYSTEM", "Manager1", TROBIX_StringEncodingType::Ascii},
      {"UTF-8", "SYSTEM", "Manager1", TROBIX_StringEncodingType::UTF8},
      {"UCS-2 big endian", ucs2("SYSTEM", true), ucs2("Manager1", true), TROBIX_StringEncodingType::UCS2BE},
      {"UCS-2 little endian", ucs2("SYSTEM", false), ucs2("Manager1", false), TROBIX_StringEncodingType::UCS2LE},
      {"non-ASCII password, UTF-8", "SYSTEM2", "P\xC3\xA4sswort1", TROBIX_StringEncodingType::UTF8},
      {"non-ASCII password, UCS-2", ucs2("SYSTEM2", true), std::string("\0P\0\xE4", 4) + ucs2("sswort1", true),
       TROBIX_StringEncodingType::UCS2BE},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    ConnectionOnServer on;
    ConnectProperties properties(on.environment.allocator);
    properties.put("RECONNECT", "1");
    ClientConnectionID first = 0;
    const std::string host = server.location();
    // User and password go with their lengths in bytes, since UCS-2 text contains zero bytes and
    // would otherwise end at the first one.
    ASSERT_EQ(TROBIX_OK, on.connection->connect(host.c_str(), -3, "SYS/00", -3, c.user.data(),
                                                static_cast<TROBIX_Length>(c.user.size()), c.password.data(),
                                                static_cast<TROBIX_Length>(c.password.size()), c.encoding, properties,
                                                &first))
        << on.errorText();
    ClientConnectionID second = 0;
    // The call passes session ids only, so a logon can succeed only with the user, password and
    // encoding kept from connect.
    EXPECT_EQ(TROBIX_OK, on.connection->reconnect(first, second)) << on.errorText();
    EXPECT_GT(second, first);
    EXPECT_TRUE(server.connected(server.sessionCount() - 1));
  }
}


}  // namespace
}  // namespace TROBIX
