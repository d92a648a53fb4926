// The fault hooks of logon and SQL, each seen by a scripted client as the
// failure it stands for.
#include <gtest/gtest.h>

#include <utility>

#include <functional>
#include <memory>

#include "ScriptedClient.hpp"
#include "TestServer.hpp"
#include "TestServerFixture.hpp"
#include "api/Communication/Protocol/ConnectOptionsPart.hpp"
#include "api/Communication/Protocol/OptionParts.hpp"
#include "api/Communication/Protocol/Part.hpp"

namespace TestServer {
namespace {

namespace P = Communication::Protocol;

// One row of the table. `what` becomes the trace label, `hooks` go to a server built for this case
// alone, and `check` judges what a client then sees. A case may therefore end its session or add
// rows to H without touching the next case.
struct HookCase {
  const char* what;
  Hooks hooks;
  // Runs against a logged-on client; the hooks were set before the logon.
  std::function<void(Server&, ScriptedClient&, const Bytes& connectReply)> check;
};

// Starts from default hooks, so a case differs from an unhooked server by just the fields its
// lambda sets.
Hooks with(const std::function<void(Hooks&)>& set) {
  Hooks h;
  set(h);
  return h;
}

// The loop below the table drives the cases: it starts a server, fills H with 1 to 5 through a
// setup client, sets the hooks, logs a second client on and hands that client to `check`. A new
// case needs only a table entry, as long as H with these five rows is enough for it.
TEST(TestServerHooks, EachHookIsSeenAsItsFailure) {
  const HookCase kCases[] = {
      {"warning", with([](Hooks& h) { h.warning = true; }),
       [](Server&, ScriptedClient& c, const Bytes&) {
         // A warning must not look like a failure: the level says warning, the segment is not of
         // the error kind, and the insert still reports its one rows-affected entry.
         const Summary s = summarize(c.executeDirect("INSERT INTO H VALUES (9)", true));
         EXPECT_EQ(P::ErrorLevel_Warning, s.errorLevel);
         EXPECT_NE(P::SegmentKind_Error, s.segmentKind);
         EXPECT_EQ(1, s.rowsAffectedEntries);
         // Every other kind of reply that succeeds carries it as well.
         c.executeDirect("INSERT INTO H VALUES (10)", true);
         // H holds seven rows by now, so a query asking for one row leaves more for the fetch in
         // the list below. The query and the prepare run ahead of the list because later entries
         // need their ids.
         const Bytes query = c.executeDirect("SELECT * FROM H", false, 1);
         const std::uint64_t cursor = resultSetIdOf(query);
         const Bytes prepared = c.prepare("INSERT INTO H VALUES (?)");
         const std::uint64_t statement = statementIdOf(prepared);
         // The calls inside the braces run from first to last, which C++ guarantees for a braced
         // list. The order counts: the fetch must come before its result set is closed, and the
         // execute before its statement is dropped.
         const std::vector<std::pair<const char*, Bytes>> replies = {
             {"query", query},
             {"fetch", c.fetch(P::MessageType_FetchNext, cursor, 1)},
             {"close result set", c.closeResultSet(cursor)},
             {"prepare", prepared},
             {"execute", c.execute(statement, Bytes{0x03, 0x0B, 0, 0, 0}, 1, false)},
             {"commit", c.simple(P::MessageType_Commit)},
             {"rollback", c.simple(P::MessageType_Rollback)},
             {"drop statement", c.dropStatement(statement)},
             {"set schema", c.executeDirect("SET SCHEMA SYSTEM", true)},
         };
         // The trace names only the hook, so `r.first` is added to tell which kind of reply
         // failed.
         for (const auto& r : replies) {
           const Summary w = summarize(r.second);
           EXPECT_TRUE(w.valid) << r.first;
           EXPECT_EQ(1347, w.errorCode) << r.first;
           EXPECT_EQ(P::ErrorLevel_Warning, w.errorLevel) << r.first;
         }
         // Index 1 is the fetch entry; it has to follow if the list is reordered.
         EXPECT_EQ(1, summarize(replies[1].second).rows);  // the fetch still delivers its row
       }},
      {"fatal error", with([](Hooks& h) { h.fatalError = true; }),
       [](Server&, ScriptedClient& c, const Bytes&) {
         // The failing statement still gets its reply, with the fatal level in it. The session
         // ends after that, which the client sees as an empty answer to its next request.
         const Summary s = summarize(c.executeDirect("INSERT INTO H VALUES (9)", true));
         EXPECT_EQ(P::ErrorLevel_FatalError, s.errorLevel);
         EXPECT_TRUE(c.simple(P::MessageType_Commit).empty());  // the session is gone
       }},
      {"session-closing flag", with([](Hooks& h) { h.sessionClosing = true; }),
       [](Server&, ScriptedClient& c, const Bytes&) {
         // The flag comes together with an error code in the same reply, and the commit after it
         // finds no session.
         const Summary s = summarize(c.executeDirect("INSERT INTO H VALUES (9)", false));
         EXPECT_TRUE(s.sessionClosing);
         EXPECT_NE(0, s.errorCode);
         EXPECT_TRUE(c.simple(P::MessageType_Commit).empty());
       }},
      {"moved master", with([](Hooks& h) { h.movedMaster = true; }),
       [](Server& server, ScriptedClient&, const Bytes& connect) {
         Bytes copy = connect;
         const Bytes topology = dataOf(firstSegment(copy).FindPart(P::PartKind_TopologyInformation));
         // The client logged on at port 0, and the fourth argument is true for that volume alone.
         // The third is true for volume 2 alone, so the topology names a master other than the
         // volume that answered. The part is compared whole, so an extra line or another order
         // fails too.
         EXPECT_EQ(cat(cat(topologyLine(1, server.port(0), false, true), topologyLine(2, server.port(1), true, false)),
                       topologyLine(3, server.port(2), false, false)),
                   topology);
       }},
      {"distribution mode lacking a requested bit", with([](Hooks& h) { h.distributionLacking = true; }),
       [](Server&, ScriptedClient&, const Bytes& connect) {
         Bytes copy = connect;
         P::ConnectOptionsPart options(firstSegment(copy).FindPart(P::PartKind_ConnectOptions));
         EXPECT_EQ(P::DistributionMode_Statement, options.getClientDistributionMode());  // 3 asked, 2 granted
       }},
      {"reset right after CONNECT", with([](Hooks& h) { h.resetAfterConnect = true; }),
       [](Server&, ScriptedClient& c, const Bytes& connect) {
         // The CONNECT reply itself arrives whole; the reset is noticed by the first request after
         // it.
         EXPECT_TRUE(summarize(connect).valid);
         EXPECT_TRUE(c.simple(P::MessageType_Commit).empty());
       }},
      {"reset while idle", with([](Hooks& h) { h.resetIdle = true; }),
       [](Server&, ScriptedClient& c, const Bytes&) {
         // Unlike a fatal error, the statement before the reset succeeds without an error code, so
         // nothing warns the client before its next request goes unanswered.
         EXPECT_EQ(0, summarize(c.executeDirect("INSERT INTO H VALUES (9)", true)).errorCode);
         EXPECT_TRUE(c.simple(P::MessageType_Commit).empty());
       }},
      {"fetch answered with an error part", with([](Hooks& h) { h.fetchError = true; }),
       [](Server&, ScriptedClient& c, const Bytes&) {
         // One row is asked for out of five, so the result set has rows left and the failure
         // belongs to the fetch, not to the end of the data.
         const std::uint64_t id = resultSetIdOf(c.executeDirect("SELECT A FROM H", true, 1));
         EXPECT_NE(0, summarize(c.fetch(P::MessageType_FetchNext, id, 1)).errorCode);
       }},
      {"fetch answered without a result part", with([](Hooks& h) { h.fetchWithoutResult = true; }),
       [](Server&, ScriptedClient& c, const Bytes&) {
         const std::uint64_t id = resultSetIdOf(c.executeDirect("SELECT A FROM H", true, 1));
         // The reply is well formed and merely lacks the part a fetch is sent for, so a client
         // cannot rely on validity alone.
         const Summary s = summarize(c.fetch(P::MessageType_FetchNext, id, 1));
         EXPECT_TRUE(s.valid);
         EXPECT_FALSE(s.resultPart);
       }},
      {"row error at row 3", with([](Hooks& h) { h.rowErrorAt = 3; }),
       [](Server&, ScriptedClient& c, const Bytes&) {
         // Rows go out with one row of look-ahead: delivering row 2 reads row 3.
         Bytes first = c.executeDirect("SELECT A FROM H", true, 1);
         // The query's reply delivers row 1 and has read row 2, so it is still whole. The fetch
         // delivers row 2, reads row 3 and meets the error.
         EXPECT_TRUE(summarize(first).resultPart);
         EXPECT_EQ(314, summarize(c.fetch(P::MessageType_FetchNext, resultSetIdOf(first), 1)).errorCode);
       }},
      {"wrong rows-affected count", with([](Hooks& h) { h.wrongRowsAffected = true; }),
       [](Server&, ScriptedClient& c, const Bytes&) {
         // A single insert gives two entries here, where the warning case gets one for the same
         // statement.
         EXPECT_EQ(2, summarize(c.executeDirect("INSERT INTO H VALUES (9)", true)).rowsAffectedEntries);
       }},
  };
  for (const HookCase& c : kCases) {
    SCOPED_TRACE(c.what);
    Server::Options options;
    // The moved-master case expects a topology of three lines, one for each of these volumes.
    options.volumes = {1, 2, 3};
    Server server(options);
    ASSERT_TRUE(server.start());
    {
      // The inner block ends the setup client before the hooks are set, so they cannot strike the
      // statements that create and fill H. The row-error case needs at least three rows.
      std::unique_ptr<ScriptedClient> setup = logOn(server, 0);
      setup->executeDirect("CREATE TABLE H (A INT)", true);
      for (int i = 1; i <= 5; ++i) setup->executeDirect("INSERT INTO H VALUES (" + std::to_string(i) + ")", true);
    }
    // Set ahead of the logon because some hooks change the CONNECT reply or what follows directly
    // on it.
    server.setHooks(c.hooks);
    ScriptedClient client(server.port(0));
    const Bytes connect = client.logon("SYSTEM", "Manager1");
    // An ASSERT leaves the whole test function, so a failed logon also skips the cases after this
    // one.
    ASSERT_TRUE(summarize(connect).valid);
    c.check(server, client, connect);
  }
}

// The chosen flags replace the reply's own, on the named session only and
// for one reply.
TEST(TestServerHooks, NextReplyFlagsReplaceTheReplysOwnOnce) {
  // Sessions are numbered from 0 in the order they log on: `second` is the session 1 that
  // setNextReplyFlags names below.
  Server server;
  ASSERT_TRUE(server.start());
  std::unique_ptr<ScriptedClient> first = logOn(server, 0);
  std::unique_ptr<ScriptedClient> second = logOn(server, 0);
  first->executeDirect("CREATE TABLE F (A INT)", true);
  ReplyFlags flags;
  flags.committed = true;
  flags.writeTransactionStarted = true;
  flags.newIsolationLevel = 3;
  server.setNextReplyFlags(1, flags);

  // Sent while the flags wait for session 1. Were they given to whichever session is answered
  // next, this reply would say committed.
  const Summary other = summarize(first->executeDirect("INSERT INTO F VALUES (3)", false));
  EXPECT_FALSE(other.committed);
  EXPECT_TRUE(other.writeStarted);
  first->simple(P::MessageType_Commit);

  // Without the hook this reply says only WriteTransactionStarted.
  Bytes reply = second->executeDirect("INSERT INTO F VALUES (1)", false);
  // Each entry is an option id, a type code and a value, the INT taking four bytes with the lowest
  // first. The three flags set above give 3 + 3 + 6 = 12 bytes, and the comparison fixes their
  // order as well.
  const Bytes expected = {
      0x01, 0x1C, 0x01,              // Committed, BOOLEAN, true
      0x04, 0x1C, 0x01,              // WriteTransactionStarted, BOOLEAN, true
      0x02, 0x03, 0x03, 0, 0, 0,     // NewIsolationLevel, INT, 3
  };
  P::ReplySegment segment = firstSegment(reply);
  ASSERT_TRUE(segment.isValid());
  P::Part part = segment.FindPart(P::PartKind_TransactionFlags);
  EXPECT_EQ(3, part.getArgumentCount());
  EXPECT_EQ(expected, dataOf(part));
  EXPECT_EQ(1, summarize(reply).rowsAffected);  // the other parts stay

  // The same kind of statement on the same session shows its own flags again, so the replacement
  // was used up by one reply.
  const Summary next = summarize(second->executeDirect("INSERT INTO F VALUES (2)", false));
  EXPECT_FALSE(next.committed);

  ReplyFlags closing;
  closing.sessionClosing = true;
  // The session-closing flag has an effect beyond the reply's bytes: the session really ends once
  // the reply is out.
  server.setNextReplyFlags(1, closing);
  EXPECT_TRUE(summarize(second->executeDirect("SELECT A FROM F", false)).sessionClosing);
  EXPECT_TRUE(second->simple(P::MessageType_Commit).empty());  // the session ended
}

// A counted fault happens once, however the other hooks change after it: a
// test that sets one hook after another's fault must not meet that fault
// again.
TEST(TestServerHooks, ACountedFaultHappensOnceThoughOtherHooksChangeAfterIt) {
  Server server;
  ASSERT_TRUE(server.start());
  std::unique_ptr<ScriptedClient> setup = logOn(server, 0);
  setup->executeDirect("CREATE TABLE C (A INT)", true);
  // Taken from the server, changed and handed back, so that hooks already set there stay as they
  // are.
  Hooks hooks = server.hooks();
  hooks.loseExecuteReply = 1;
  hooks.prepareWithoutId = 1;
  server.setHooks(hooks);
  std::unique_ptr<ScriptedClient> first = logOn(server, 0);
  // The first prepare uses up the count of 1 and gets statement id 0; the second, on the same
  // session, gets a usable id for the execute below.
  EXPECT_EQ(0u, statementIdOf(first->prepare("INSERT INTO C VALUES (?)")));
  const std::uint64_t statement = statementIdOf(first->prepare("INSERT INTO C VALUES (?)"));
  // The parameter row is the type code 0x03 (INT) and then the value 1 in four bytes, lowest
  // first. An empty answer is how the lost reply shows.
  EXPECT_TRUE(first->execute(statement, Bytes{0x03, 0x01, 0, 0, 0}, 1, true).empty());

  // The counts read back as 0 because the server counts them down in the hooks it returns. If they
  // still read 1, handing the struct back for `warning` would arm both faults again.
  hooks = server.hooks();
  EXPECT_EQ(0, hooks.loseExecuteReply);
  EXPECT_EQ(0, hooks.prepareWithoutId);
  hooks.warning = true;  // any later change of the hooks
  server.setHooks(hooks);
  std::unique_ptr<ScriptedClient> second = logOn(server, 0);
  const Bytes prepared = second->prepare("INSERT INTO C VALUES (?)");
  EXPECT_NE(0u, statementIdOf(prepared));
  // With the warning hook on, the reply is still valid and counts its row, so neither earlier
  // fault came back.
  const Summary executed =
      summarize(second->execute(statementIdOf(prepared), Bytes{0x03, 0x02, 0, 0, 0}, 1, true));
  EXPECT_TRUE(executed.valid);
  EXPECT_EQ(1, executed.rowsAffected);
}

}  // namespace
}  // namespace TestServer
