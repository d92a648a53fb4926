// A statement sent again writes its request segment as one copy of the
// last one it built: whatever changed in between, the request must be the
// one a statement that never sent anything builds for the same text then.
// Against the loopback server, which records every request.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Interfaces/TROBIX/impl/connection/PhysicalConnection.hpp"
#include "Interfaces/TROBIX/impl/connection/PhysicalConnectionSet.hpp"
#include "Interfaces/TROBIX/impl/statement/ConnectionStatements.hpp"
#include "Interfaces/TROBIX/impl/statement/PreparedServerFixture.hpp"
#include "Interfaces/TROBIX/impl/topology/Location.hpp"

namespace TROBIX {
namespace {

using namespace preparedtest;

std::uint32_t le32(const Bytes& b, std::size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

// The request without what differs between any two requests of a session:
// the packet count, the profile part's send and receive times, and the
// statement context's sequence bytes (each reply gives the next one).
Bytes comparable(Bytes request) {
  for (std::size_t i = 8; i < 12 && i < request.size(); ++i) request[i] = 0;
  for (const int kind : {P::PartKind_Profile, P::PartKind_StatementContext}) {
    const std::size_t at = partOffsetOf(request, kind);
    if (at == std::string::npos) continue;
    const std::size_t length = le32(request, at + 8);
    // The statement context's option head (key, type, length) stays.
    for (std::size_t i = kind == P::PartKind_Profile ? 0 : 4; i < length; ++i) request[at + 16 + i] = 0xEE;
  }
  return request;
}

// The statement context a request carries back: the sequence bytes.
Bytes contextOf(const Bytes& request) { return partDataOf(request, P::PartKind_StatementContext); }

class KeptSegmentOnServer : public TracedPrepared {
 protected:
  void TearDown() override {
    if (other != nullptr) releaseStatement(*connection, other);
    other = nullptr;
    TracedPrepared::TearDown();
  }
  // The last request of the connection's primary session.
  Bytes lastRequest() {
    const std::vector<Bytes> requests = server.requests(server.sessionCount() - 1);
    return requests.empty() ? Bytes() : requests.back();
  }
  // The request `statement` sends for `sql` now, after it ran.
  Bytes sent(Statement& statement, const char* sql) {
    EXPECT_EQ(TROBIX_OK, statement.execute(sql, -3, TROBIX_StringEncodingType::Ascii, true))
        << sql << ": " << errorText(statement.error());
    return lastRequest();
  }
  // The request a statement that never sent builds for `sql` now, made as
  // `shape` sets it up.
  Bytes fresh(const char* sql, const std::function<void(Statement&)>& shape) {
    Statement* statement = createStatement(*connection);
    EXPECT_NE(nullptr, statement);
    if (statement == nullptr) return Bytes();
    if (shape) shape(*statement);
    Bytes request = sent(*statement, sql);
    releaseStatement(*connection, statement);
    return request;
  }
  // The primary session's location moves to the next port.
  void movePrimaryPort() {
    PhysicalConnectionSet& sessions = connection->getPhysicalConnections();
    const viz::smart_ptr<PhysicalConnection> session = sessions.getConnection(sessions.getAnchorConnection());
    ASSERT_TRUE(session.is_valid() && session->getLocation().is_valid());
    session->getLocation()->setPort(static_cast<std::uint16_t>(session->getLocation()->getPort() + 1));
  }
  // The session is lost, reconnected and sent on again, by `other`: the
  // statements kept have seen nothing of it.
  void reconnectThroughOther() {
    const std::size_t before = server.sessionCount();
    server.setNextFault({TestServer::Fault::CloseBeforeReply, 0, 0, 0});
    ASSERT_FALSE(sent(*other, "SELECT 3 FROM DUMMY").empty());
    ASSERT_EQ(before + 1, server.sessionCount());
  }

  Statement* other = nullptr;
};

TEST_F(KeptSegmentOnServer, ARepeatedSendIsTheRequestAFreshBuildMakes) {
  connectOrFail({{"AUTOCOMMIT", "1"}, {"RECONNECT", "1"}});
  const auto holdOverCommit = [](Statement& s) { s.setResultSetHoldability(CURSOR_HOLD_OVER_COMMIT); };
  const auto closeAtCommit = [](Statement& s) { s.setResultSetHoldability(CURSOR_CLOSE_ON_COMMIT); };
  struct Event {
    const char* name;
    const char* sql;
    // The change, made before the kept statement sends again.
    std::function<void()> change;
    // How the fresh statement is set up to match the kept one.
    std::function<void(Statement&)> shape;
  };
  const Event events[] = {
      {"nothing changed", "SELECT 1 FROM DUMMY", [] {}, holdOverCommit},
      {"another text of the same length", "SELECT 2 FROM DUMMY", [] {}, holdOverCommit},
      {"autocommit off", "SELECT 2 FROM DUMMY", [&] { connection->setAutoCommit(false); },
       holdOverCommit},
      {"autocommit on again", "SELECT 2 FROM DUMMY", [&] { connection->setAutoCommit(true); },
       holdOverCommit},
      {"cursors closed at commit", "SELECT 2 FROM DUMMY", [&] { closeAtCommit(*direct); }, closeAtCommit},
      {"cursors held again", "SELECT 2 FROM DUMMY", [&] { holdOverCommit(*direct); }, holdOverCommit},
      {"the primary session's port changed", "SELECT 2 FROM DUMMY", [&] { movePrimaryPort(); }, holdOverCommit},
      {"a reconnect: a new primary session", "SELECT 2 FROM DUMMY", [&] { reconnectThroughOther(); },
       holdOverCommit},
      {"a text of another length", "SELECT 12 FROM DUMMY", [] {}, holdOverCommit},
  };
  other = createStatement(*connection);
  ASSERT_NE(nullptr, other);
  // Sent once, so that every event finds a segment kept.
  ASSERT_FALSE(sent(*direct, "SELECT 1 FROM DUMMY").empty());
  for (const Event& event : events) {
    SCOPED_TRACE(event.name);
    event.change();
    // Another statement's send first: what a change of autocommit does to
    // the transaction is then done, and the kept statement and the fresh one
    // send in the same state of it.
    ASSERT_FALSE(sent(*other, "SELECT 0 FROM DUMMY").empty());
    const Bytes kept = sent(*direct, event.sql);
    const Bytes again = sent(*direct, event.sql);
    const Bytes built = fresh(event.sql, event.shape);
    ASSERT_FALSE(kept.empty());
    EXPECT_EQ(comparable(built), comparable(kept));
    EXPECT_EQ(comparable(built), comparable(again));
    // The context carried back is the one the reply before gave.
    const Bytes next = sent(*direct, event.sql);
    EXPECT_EQ(contextOf(built).size(), contextOf(next).size());
    EXPECT_NE(contextOf(built), contextOf(next));
  }
}

// A text given in UTF-8 equal to the one held is not taken again, and the
// kept copy's text is then not compared again either: a text of the same
// length written in between, in either encoding, must be the one sent.
TEST_F(KeptSegmentOnServer, TheTextSentIsTheTextGivenWhetherHeldOrWrittenAnew) {
  connectOrFail({{"AUTOCOMMIT", "1"}});
  const TROBIX_StringEncoding utf8 = TROBIX_StringEncodingType::UTF8;
  const TROBIX_StringEncoding ascii = TROBIX_StringEncodingType::Ascii;
  const struct {
    const char* sql;
    TROBIX_StringEncoding encoding;
  } sends[] = {
      {"SELECT 1 FROM DUMMY", utf8},  {"SELECT 1 FROM DUMMY", utf8}, {"SELECT 2 FROM DUMMY", utf8},
      {"SELECT 2 FROM DUMMY", utf8},  {"SELECT 3 FROM DUMMY", ascii}, {"SELECT 3 FROM DUMMY", utf8},
      {"SELECT 1 FROM DUMMY", ascii}, {"SELECT 1 FROM DUMMY", utf8}, {"SELECT 1 FROM DUMMY", utf8},
  };
  for (const auto& send : sends) {
    SCOPED_TRACE(send.sql);
    // Measured: only a text of a given length can be the one held.
    const auto length = static_cast<TROBIX_Length>(std::string(send.sql).size());
    ASSERT_EQ(TROBIX_OK, direct->execute(send.sql, length, send.encoding, true)) << errorText(direct->error());
    const Bytes text = partDataOf(lastRequest(), P::PartKind_Command);
    EXPECT_EQ(std::string(send.sql), std::string(text.begin(), text.end()));
  }
}

// The key names the sessions' locations by address: the kept copy holds
// them, the carrying session's too, so that no other location takes that
// address while it is kept.
TEST_F(KeptSegmentOnServer, AKeptSegmentHoldsTheLocationsOfTheSessionsItNames) {
  connectOrFail({{"AUTOCOMMIT", "1"}});
  PhysicalConnectionSet& sessions = connection->getPhysicalConnections();
  const viz::smart_ptr<PhysicalConnection> session = sessions.getConnection(sessions.getAnchorConnection());
  ASSERT_TRUE(session.is_valid() && session->getLocation().is_valid());
  const std::size_t before = session->getLocation().use_count();
  Statement* statement = createStatement(*connection);
  ASSERT_NE(nullptr, statement);
  const Bytes request = sent(*statement, "SELECT 1 FROM DUMMY");
  // The session is primary and anchor at once: one hold for each role.
  ASSERT_NE(std::string::npos, partOffsetOf(request, P::PartKind_SessionContext));
  EXPECT_EQ(before + 2, session->getLocation().use_count());
  // Sent again, built anew (now with the statement context of the reply)
  // and then from the copy: the holds stay the copy's, no more.
  for (int i = 0; i < 2; ++i) {
    ASSERT_FALSE(sent(*statement, "SELECT 1 FROM DUMMY").empty());
    EXPECT_EQ(before + 2, session->getLocation().use_count());
  }
  releaseStatement(*connection, statement);
  EXPECT_EQ(before, session->getLocation().use_count());
}

TEST_F(KeptSegmentOnServer, ARepeatedSendCarriesTheStatementContextOfTheReplyBefore) {
  connectOrFail();
  const char* const sql = "SELECT 1 FROM DUMMY";
  // The server's own replies give an 8-byte sequence, one more each reply.
  std::vector<Bytes> requests;
  for (int i = 0; i < 3; ++i) requests.push_back(sent(*direct, sql));
  // The first carries none: the logon's reply gave none.
  EXPECT_TRUE(contextOf(requests[0]).empty());
  for (std::size_t i = 1; i < requests.size(); ++i) {
    SCOPED_TRACE(i);
    const Bytes now = contextOf(requests[i]);
    ASSERT_EQ(12u, now.size());  // key 1, type BSTRING, length 8, the sequence
    EXPECT_EQ((Bytes{0x01, 0x21, 0x08, 0x00}), Bytes(now.begin(), now.begin() + 4));
    if (i > 1) {
      EXPECT_EQ(le32(contextOf(requests[i - 1]), 4) + 1, le32(now, 4));
    }
  }
  // Replies that give a 3-byte sequence, always the same one.
  server.setReplyBuilder(P::MessageType_ExecuteDirect, [](const Bytes& request) {
    TestServer::ReplyWriter writer(TestServer::requestSessionId(request), TestServer::requestPacketCount(request),
                                   1024);
    const Bytes context = {0x01, 0x21, 0x03, 0x00, 0xAA, 0xBB, 0xCC};
    P::Part part = writer.segment().AddPart(P::PartKind_StatementContext);
    part.AddData(context.data(), static_cast<unsigned>(context.size()));
    part.setArgumentCount(1);
    writer.segment().ClosePart(part);
    return writer.finish();
  });
  const Bytes shortContext = {0x01, 0x21, 0x03, 0x00, 0xAA, 0xBB, 0xCC};
  EXPECT_EQ(12u, contextOf(sent(*direct, sql)).size());
  const Bytes shorter = sent(*direct, sql);
  const Bytes again = sent(*direct, sql);
  const Bytes built = fresh(sql, nullptr);
  EXPECT_EQ(shortContext, contextOf(shorter));
  EXPECT_EQ(shortContext, contextOf(again));
  EXPECT_EQ(comparable(built), comparable(shorter));
  EXPECT_EQ(comparable(built), comparable(again));
  // Back to the server's own: the 3 bytes go once more, then a sequence.
  server.setReplyBuilder(P::MessageType_ExecuteDirect, nullptr);
  EXPECT_EQ(shortContext, contextOf(sent(*direct, sql)));
  const Bytes longer = contextOf(sent(*direct, sql));
  ASSERT_EQ(12u, longer.size());
  EXPECT_EQ(le32(longer, 4) + 1, le32(contextOf(sent(*direct, sql)), 4));
}

TEST_F(KeptSegmentOnServer, ClientInformationPutSinceTheLastSendGoesWithTheNextOneOnly) {
  connectOrFail();
  const char* const sql = "SELECT 1 FROM DUMMY";
  ASSERT_FALSE(sent(*direct, sql).empty());
  ASSERT_FALSE(sent(*direct, sql).empty());
  connection->getClientInfo()->put("APPLICATION", "MARKER");
  // Owed to the session: the kept segment, which has none, cannot stand for
  // this request.
  const Bytes carrying = sent(*direct, sql);
  EXPECT_NE(std::string::npos, partOffsetOf(carrying, P::PartKind_ClientInfo));
  // Told once, it is owed no more: the next send is the kept one again.
  const Bytes after = sent(*direct, sql);
  EXPECT_EQ(std::string::npos, partOffsetOf(after, P::PartKind_ClientInfo));
  EXPECT_EQ(comparable(fresh(sql, nullptr)), comparable(after));
}

TEST_F(KeptSegmentOnServer, ASendWithTheTraceOnWritesTheSessionsItNames) {
  connectOrFail();
  ASSERT_FALSE(sent(*direct, "SELECT 1 FROM DUMMY").empty());
  ASSERT_FALSE(sent(*direct, "SELECT 1 FROM DUMMY").empty());
  trace("a");
  const Bytes kept = sent(*direct, "SELECT 1 FROM DUMMY");
  const std::string text = traced();
  trace(nullptr);
  // The request names its sessions; the trace says so, as for any build.
  ASSERT_NE(std::string::npos, partOffsetOf(kept, P::PartKind_SessionContext));
  EXPECT_NE(std::string::npos, text.find("SENDING CURRENT SESSION CONTEXT TO SESSION WITH ID")) << text;
  EXPECT_NE(std::string::npos, text.find("PRIMARY CONN IS: ")) << text;
}

// A prepared statement executed again writes its Execute segment's head
// as one copy of the last one's: whatever changed in between, the request
// must be the one a statement prepared anew sends then, but for its
// statement id, which the server answers to. Each execute compared follows
// another statement's send: a prepare before it would have told the session
// what the execute tells it otherwise.
TEST_F(KeptSegmentOnServer, ARepeatedExecuteIsTheRequestAFreshPrepareMakes) {
  connectOrFail({{"AUTOCOMMIT", "1"}, {"RECONNECT", "1"}});
  const char* const sql = "SELECT 1 FROM DUMMY";
  // The request `statement` sends when it executes now; its row is read.
  const auto executed = [&](PreparedStatement& statement) {
    EXPECT_EQ(TROBIX_OK, statement.execute()) << errorText(statement.error());
    EXPECT_EQ(std::vector<int>{1}, intColumn(statement));
    Bytes request = lastRequest();
    EXPECT_EQ(P::MessageType_Execute, TestServer::messageTypeOf(request));
    const std::size_t at = partOffsetOf(request, P::PartKind_StatementID);
    EXPECT_NE(std::string::npos, at);
    if (at != std::string::npos)
      for (std::size_t i = at + 16; i < at + 24 && i < request.size(); ++i) request[i] = 0xEE;
    return comparable(request);
  };
  const struct {
    const char* name;
    std::function<void()> change;
    // The statement is prepared anew on its next execute, which then
    // follows that prepare.
    bool prepares;
  } events[] = {
      {"nothing changed", [] {}, false},
      {"autocommit off", [&] { connection->setAutoCommit(false); }, false},
      {"autocommit on again", [&] { connection->setAutoCommit(true); }, false},
      {"prepared again: another statement id on the same session",
       [&] { ASSERT_EQ(TROBIX_OK, prepare(*prepared, sql)) << preparedError(); }, true},
      {"the primary session's port changed", [&] { movePrimaryPort(); }, false},
      {"a reconnect: a new primary session, where the statement is prepared anew", [&] { reconnectThroughOther(); },
       true},
  };
  other = createStatement(*connection);
  ASSERT_NE(nullptr, other);
  ASSERT_EQ(TROBIX_OK, prepare(*prepared, sql)) << preparedError();
  executed(*prepared);
  for (const auto& event : events) {
    SCOPED_TRACE(event.name);
    event.change();
    ASSERT_FALSE(sent(*other, "SELECT 0 FROM DUMMY").empty());
    const Bytes kept = executed(*prepared);
    ASSERT_FALSE(sent(*other, "SELECT 0 FROM DUMMY").empty());
    const Bytes again = executed(*prepared);
    PreparedStatement* anew = newPrepared();
    ASSERT_EQ(TROBIX_OK, prepare(*anew, sql)) << errorText(anew->error());
    ASSERT_FALSE(sent(*other, "SELECT 0 FROM DUMMY").empty());
    const Bytes built = executed(*anew);
    release(anew);
    if (!event.prepares) {
      EXPECT_EQ(built, kept);
    }
    EXPECT_EQ(built, again);
  }
}

}  // namespace
}  // namespace TROBIX
