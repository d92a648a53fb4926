// Distributed transactions in the server: the token an XA start issues, and
// sessions of other volumes joined with it writing into one transaction.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "TestServerFixture.hpp"
#include "Xa.hpp"
#include "api/Communication/Protocol/Part.hpp"

namespace TestServer {
namespace {

namespace P = Communication::Protocol;

class XaServer : public ::testing::Test {
 protected:
  XaServer() : server(options()) {}
  static Server::Options options() {
    Server::Options o;
    o.volumes = {1, 2};
    return o;
  }
  void SetUp() override {
    ASSERT_TRUE(server.start());
    logOn(server, 0)->executeDirect("CREATE TABLE X (A INT)", true);
  }
  int rows() const { return summarize(logOn(server, 0)->executeDirect("SELECT A FROM X", true, 100)).rows; }
  // The token of an XA start reply; empty without one.
  static Bytes tokenOf(Bytes reply) {
    P::Part part = firstSegment(reply).FindPart(P::PartKind_TransactionID);
    if (!part.isValid() || part.getLength() == 0) return Bytes();
    unsigned offset = 0;
    unsigned length = 0;
    const unsigned char* field = part.getNextVariableLengthString(offset, length);
    return field == nullptr ? Bytes() : Bytes(field, field + length);
  }
  static Bytes join(ScriptedClient& client, const Bytes& token) {
    return client.roundTrip(client.request(P::MessageType_XA_Join, [&](P::RequestSegment& s) {
      P::Part part = s.AddPart(P::PartKind_TransactionID);
      part.AddVariableFieldData(token.data(), static_cast<unsigned>(token.size()));
      s.ClosePart(part);
    }));
  }
  Server server;
};

TEST_F(XaServer, JoinedSessionsCommitOrRollBackWithTheStarter) {
  for (const bool commit : {true, false}) {
    SCOPED_TRACE(commit);
    const int before = rows();
    std::unique_ptr<ScriptedClient> starter = logOn(server, 0);
    std::unique_ptr<ScriptedClient> joiner = logOn(server, 1);
    ASSERT_EQ(0, summarize(starter->executeDirect("INSERT INTO X VALUES (1)", false)).errorCode);
    const Bytes token = tokenOf(starter->simple(P::MessageType_XA_Start));
    ASSERT_EQ(8u, token.size());
    EXPECT_EQ(token, server.xaTokens().back());
    EXPECT_NE(0, summarize(join(*joiner, Bytes{0xEE})).errorCode);  // unknown token
    ASSERT_EQ(0, summarize(join(*joiner, token)).errorCode);
    ASSERT_EQ(0, summarize(joiner->executeDirect("INSERT INTO X VALUES (2)", false)).errorCode);
    EXPECT_EQ(before, rows());
    const Summary end = summarize(starter->simple(commit ? P::MessageType_Commit : P::MessageType_Rollback));
    EXPECT_EQ(commit, end.committed);
    EXPECT_EQ(before + (commit ? 2 : 0), rows());
    // The transaction is over: its token joins nothing, and the joined
    // session works on its own again.
    EXPECT_NE(0, summarize(join(*logOn(server, 1), token)).errorCode);
    ASSERT_EQ(0, summarize(joiner->executeDirect("INSERT INTO X VALUES (3)", true)).errorCode);
    EXPECT_EQ(before + (commit ? 3 : 1), rows());
  }
}

TEST(XaRegistry, HoldsOnlyTokensThatCanStillJoin) {
  XaRegistry registry;
  const auto kept = std::make_shared<SharedConnection>(nullptr);
  const Bytes first = registry.issue(kept, 0);
  const Bytes second = registry.issue(kept, 0);
  // Tokens of connections that end at once: only their number counts.
  for (int i = 0; i < 1000; ++i) (void)registry.issue(std::make_shared<SharedConnection>(nullptr), 0);
  std::uint64_t transaction = 9;
  EXPECT_EQ(kept, registry.find(first, transaction));
  EXPECT_EQ(0u, transaction);
  // The next transaction of `kept` ends what its earlier tokens joined; the
  // connections of the loop are gone.
  const Bytes next = registry.issue(kept, 1);
  EXPECT_EQ(1u, registry.held());
  EXPECT_EQ(nullptr, registry.find(second, transaction));
  EXPECT_EQ(kept, registry.find(next, transaction));
  EXPECT_EQ(1u, transaction);
  EXPECT_EQ(1003u, registry.issued().size());
  registry.keepIssued(false);
  (void)registry.issue(kept, 1);  // a second token of the transaction; held, not listed
  EXPECT_TRUE(registry.issued().empty());
  EXPECT_EQ(2u, registry.held());
}

// The rows a result set gives from here to its last chunk; -1 for an error
// reply on the way.
int restOf(ScriptedClient& client, std::uint64_t id) {
  int rows = 0;
  for (;;) {
    const Summary chunk = summarize(client.fetch(P::MessageType_FetchNext, id, 1000));
    if (!chunk.valid || chunk.errorCode != 0 || chunk.rows < 0) return -1;
    rows += chunk.rows;
    if (chunk.last) return rows;
  }
}

// A session's open result sets read on to their last row when it joins a
// distributed transaction and when that transaction ends: a result cut
// short would pass for a complete one.
TEST_F(XaServer, OpenResultsReadOnAcrossAJoin) {
  const std::string query =
      "WITH RECURSIVE N(I) AS (SELECT 1 UNION ALL SELECT I + 1 FROM N WHERE I < 300) SELECT I FROM N";
  for (const bool commit : {true, false}) {
    SCOPED_TRACE(commit);
    std::unique_ptr<ScriptedClient> starter = logOn(server, 0);
    std::unique_ptr<ScriptedClient> reader = logOn(server, 1);
    // Opened before the join, one row read.
    const Bytes before = reader->executeDirect(query, false, 1);
    ASSERT_EQ(1, summarize(before).rows);
    ASSERT_FALSE(summarize(before).last);
    ASSERT_EQ(0, summarize(starter->executeDirect("INSERT INTO X VALUES (1)", false)).errorCode);
    const Bytes token = tokenOf(starter->simple(P::MessageType_XA_Start));
    ASSERT_EQ(0, summarize(join(*reader, token)).errorCode);
    ASSERT_EQ(0, summarize(reader->executeDirect("INSERT INTO X VALUES (2)", false)).errorCode);
    // Opened on the joined transaction, one row read.
    const Bytes within = reader->executeDirect(query, false, 1);
    ASSERT_EQ(1, summarize(within).rows);
    EXPECT_EQ(299, restOf(*reader, resultSetIdOf(before)));
    const Bytes third = reader->executeDirect(query, false, 1);
    ASSERT_EQ(1, summarize(third).rows);
    ASSERT_EQ(0, summarize(starter->simple(commit ? P::MessageType_Commit : P::MessageType_Rollback)).errorCode);
    // The session falls back to its own connection with its next request.
    EXPECT_EQ(299, restOf(*reader, resultSetIdOf(within)));
    const int rest = restOf(*reader, resultSetIdOf(third));
    // A rollback may take a result of its transaction with it, but never
    // silently.
    EXPECT_TRUE(rest == 299 || (!commit && rest == -1)) << rest;
    // A result the server does not hold is an error, not an empty end.
    EXPECT_EQ(-1, restOf(*reader, resultSetIdOf(within)));
    EXPECT_EQ(-1, restOf(*reader, 0x7777));
  }
}

// Past a bound a join does not read a session's open results into memory:
// it is refused with the reason, and the result reads on whole.
TEST_F(XaServer, AJoinRefusesToHoldOpenResultsPastTheBound) {
  // 40,000 rows of 2,000 characters: more than 64 MiB still to fetch.
  const std::string query =
      "WITH RECURSIVE N(I) AS (SELECT 1 UNION ALL SELECT I + 1 FROM N WHERE I < 40000) "
      "SELECT PRINTF('%2000d', I) AS V FROM N";
  std::unique_ptr<ScriptedClient> starter = logOn(server, 0);
  std::unique_ptr<ScriptedClient> reader = logOn(server, 1);
  const Bytes open = reader->executeDirect(query, false, 1);
  ASSERT_EQ(1, summarize(open).rows);
  ASSERT_EQ(0, summarize(starter->executeDirect("INSERT INTO X VALUES (1)", false)).errorCode);
  const Bytes token = tokenOf(starter->simple(P::MessageType_XA_Start));
  const Bytes refused = join(*reader, token);
  EXPECT_NE(0, summarize(refused).errorCode);
  EXPECT_NE(std::string::npos, errorTextOf(refused).find("64 MiB")) << errorTextOf(refused);
  EXPECT_EQ(39999, restOf(*reader, resultSetIdOf(open)));
  // Read to its end, the result holds nothing back: the join goes through.
  EXPECT_EQ(0, summarize(join(*reader, token)).errorCode);
}

TEST_F(XaServer, TokensHaveTheSetLengthAndDiffer) {
  std::unique_ptr<ScriptedClient> a = logOn(server, 0);
  std::unique_ptr<ScriptedClient> b = logOn(server, 1);
  server.setXaTokenLength(300);
  a->executeDirect("INSERT INTO X VALUES (1)", false);
  const Bytes first = tokenOf(a->simple(P::MessageType_XA_Start));
  const Bytes second = tokenOf(b->simple(P::MessageType_XA_Start));
  ASSERT_EQ(300u, first.size());
  ASSERT_EQ(300u, second.size());
  EXPECT_NE(first, second);
  // Byte i of the n-th token is n + i.
  EXPECT_EQ(1, first[0]);
  EXPECT_EQ(2, second[0]);
  EXPECT_EQ(static_cast<unsigned char>(1 + 299), first[299]);
}

// The starter's session ends: what the joined sessions wrote goes with it.
TEST_F(XaServer, AStarterThatGoesTakesTheJoinedRowsWithIt) {
  std::unique_ptr<ScriptedClient> starter = logOn(server, 0);
  // The session the server opened for the starter (none other is open).
  const std::size_t starterSession = server.sessionCount() - 1;
  std::unique_ptr<ScriptedClient> joiner = logOn(server, 1);
  starter->executeDirect("INSERT INTO X VALUES (1)", false);
  const Bytes token = tokenOf(starter->simple(P::MessageType_XA_Start));
  ASSERT_EQ(0, summarize(join(*joiner, token)).errorCode);
  ASSERT_EQ(0, summarize(joiner->executeDirect("INSERT INTO X VALUES (2)", false)).errorCode);
  starter.reset();
  // The server notices the closed socket on the session's own thread; until
  // it has rolled back there, the joiner's next statement would still commit
  // into the starter's transaction.
  ASSERT_TRUE(server.waitForSessionEnd(starterSession));
  EXPECT_EQ(0, rows());
  EXPECT_EQ(0, summarize(joiner->executeDirect("INSERT INTO X VALUES (3)", true)).errorCode);
  EXPECT_EQ(1, rows());
}

TEST_F(XaServer, AStatementInAutocommitEndsTheTransactionAnXaStartOpened) {
  // A session whose statements autocommit still answers an XA start; the
  // transaction it opens ends with the session's next statement, a query
  // too, as each autocommit statement ends with a commit. Left open, the
  // query's snapshot would stay, and the session's next write, once
  // another session has written, would fail as busy (131).
  std::unique_ptr<ScriptedClient> starter = logOn(server, 0);
  std::unique_ptr<ScriptedClient> other = logOn(server, 1);
  ASSERT_EQ(8u, tokenOf(starter->simple(P::MessageType_XA_Start)).size());
  ASSERT_EQ(0, summarize(starter->executeDirect("SELECT A FROM X", true, 100)).errorCode);
  ASSERT_EQ(0, summarize(other->executeDirect("INSERT INTO X VALUES (1)", true)).errorCode);
  EXPECT_EQ(0, summarize(starter->executeDirect("INSERT INTO X VALUES (2)", true)).errorCode);
  EXPECT_EQ(2, rows());
}

}  // namespace
}  // namespace TestServer
