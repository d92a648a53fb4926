// Answers a client's end-to-end tests lean on because a database server
// gives them: a reported write is committed for everyone, a cancel stops
// what runs and takes its transaction back, an Execute describes what it
// returns, one text is one statement, and a column holds only its type's
// values.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ScriptedClient.hpp"
#include "TestServer.hpp"
#include "TestServerFixture.hpp"
#include "api/Communication/Protocol/MetadataParts.hpp"
#include "api/Communication/Protocol/Part.hpp"

namespace TestServer {
namespace {

namespace P = Communication::Protocol;

using RealServerTest = TestServerFixture;

// Rows in the first chunk of a query's reply; -1 for an error reply.
int rowsFound(ScriptedClient& client, const std::string& sql) {
  const Summary s = summarize(client.executeDirect(sql, true));
  return s.errorCode != 0 ? -1 : s.rows;
}

// The server's index of the session a scripted client logged on with.
int indexOf(const Server& server, const ScriptedClient& client) {
  for (std::size_t i = 0; i < server.sessionCount(); ++i)
    if (server.sessionIdOf(i) == client.sessionId()) return static_cast<int>(i);
  return -1;
}

std::string sessionCommand(const char* verb, const Server& server, std::size_t index) {
  return std::string("ALTER SYSTEM ") + verb + " SESSION '" + std::to_string(server.connectionIdOf(index)) + "'";
}

// Eight threads write over three volumes in autocommit and read each row
// back at once through a session of another volume; every fifth row comes
// from a session that is dropped right after its reply. A server that
// answered before its commit, or left the commit to a later request or to
// the session's end, would let a read miss a row.
TEST(RealServerCommit, AReportedAutocommitWriteIsSeenByEverySessionAtOnce) {
  Server::Options options;
  options.volumes = {1, 2, 3};
  Server server(options);
  ASSERT_TRUE(server.start());
  {
    std::unique_ptr<ScriptedClient> setup = logOn(server, 0);
    ASSERT_EQ(0, errorOf(setup->executeDirect("CREATE TABLE C (K INT PRIMARY KEY, T INT)", true)));
  }
  const int kThreads = 8;
  const int kRows = 25;
  std::vector<std::string> failures(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      std::unique_ptr<ScriptedClient> writer = logOn(server, static_cast<std::size_t>(t % 3));
      std::unique_ptr<ScriptedClient> reader = logOn(server, static_cast<std::size_t>((t + 1) % 3));
      for (int i = 0; i < kRows && failures[t].empty(); ++i) {
        const std::string key = std::to_string(t * 1000 + i);
        const bool dropped = i % 5 == 4;
        std::unique_ptr<ScriptedClient> once = dropped ? logOn(server, static_cast<std::size_t>((t + 2) % 3)) : nullptr;
        ScriptedClient& client = dropped ? *once : *writer;
        const Summary written =
            summarize(client.executeDirect("INSERT INTO C VALUES (" + key + ", " + std::to_string(t) + ")", true));
        if (written.errorCode != 0 || written.rowsAffected != 1 || !written.committed) {
          failures[t] = "insert " + key + " failed with " + std::to_string(written.errorCode);
          break;
        }
        if (dropped) {
          const int index = indexOf(server, client);
          if (index < 0 ||
              errorOf(reader->executeDirect(sessionCommand("DISCONNECT", server, static_cast<std::size_t>(index)),
                                            true)) != 0 ||
              !server.waitForSessionEnd(static_cast<std::size_t>(index))) {
            failures[t] = "could not drop the session of row " + key;
            break;
          }
        }
        if (rowsFound(*reader, "SELECT T FROM C WHERE K = " + key) != 1) failures[t] = "row " + key + " not seen";
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ("", failures[t]) << "thread " << t;
  std::unique_ptr<ScriptedClient> check = logOn(server, 2);
  const Summary all = summarize(check->executeDirect("SELECT K FROM C", true, 1000));
  EXPECT_EQ(kThreads * kRows, all.rows);
}

// Long enough to run for minutes, unless stopped.
const std::string kLongCount =
    "WITH RECURSIVE R(N) AS (SELECT 1 UNION ALL SELECT N + 1 FROM R WHERE N < 2000000000) SELECT COUNT(*) FROM R";

// A statement stopped by a cancel, whether it ran already or was still
// waiting, answers 139, and its transaction's earlier work is gone: a later
// commit stores nothing of it. The session works on.
TEST_F(RealServerTest, ACancelStopsTheStatementAndRollsBackItsTransaction) {
  std::unique_ptr<ScriptedClient> other = logOn(server, 0);
  ASSERT_EQ(0, errorOf(other->executeDirect("CREATE TABLE CT (K INT)", true)));
  for (const bool held : {false, true}) {
    SCOPED_TRACE(held ? "held" : "running");
    std::unique_ptr<ScriptedClient> client = logOn(server, 0);
    ASSERT_EQ(0, errorOf(client->executeDirect("INSERT INTO CT VALUES (1)", false)));
    if (held) server.holdNextStatement();
    Bytes stopped;
    std::thread worker([&] {
      stopped = held ? client->executeDirect("INSERT INTO CT VALUES (2)", false)
                     : client->executeDirect(kLongCount, false);
    });
    const int index = held ? server.waitForHeld() : server.waitForRunning();
    ASSERT_GE(index, 0);
    EXPECT_EQ(0, errorOf(other->executeDirect(sessionCommand("CANCEL", server, static_cast<std::size_t>(index)),
                                              true)));
    worker.join();
    const Summary s = summarize(stopped);
    EXPECT_EQ(139, s.errorCode);
    EXPECT_FALSE(s.resultPart);
    EXPECT_EQ(0, errorOf(client->simple(P::MessageType_Commit)));
    EXPECT_EQ(0, rowsFound(*other, "SELECT K FROM CT"));
    // The session goes on, and a cancel that finds nothing running stops
    // nothing later.
    EXPECT_EQ(0, errorOf(other->executeDirect(sessionCommand("CANCEL", server, static_cast<std::size_t>(index)),
                                              true)));
    EXPECT_EQ(1, summarize(client->executeDirect("INSERT INTO CT VALUES (3)", true)).rowsAffected);
    EXPECT_EQ(1, rowsFound(*other, "SELECT K FROM CT"));
    ASSERT_EQ(0, errorOf(other->executeDirect("DELETE FROM CT", true)));
  }
}

// A cancel and the server's end stop a statement between its steps; a
// single step that would build a value of gigabytes (which neither could
// stop for a minute) is refused as too long instead, and the session works on.
TEST_F(RealServerTest, AStepThatWouldBuildAGiantValueIsRefusedAtOnce) {
  std::unique_ptr<ScriptedClient> client = logOn(server, 0);
  for (const char* sql : {"SELECT length(printf('%.*c', 2000000000, 'x'))", "SELECT length(randomblob(2000000000))",
                          "SELECT length(zeroblob(2000000000))",
                          "SELECT printf('%.*c%.*c', 200000000, 'x', 200000000, 'y')", "SELECT format('%2000000000d%.*c', 1, 2, 'x')"}) {
    SCOPED_TRACE(sql);
    const Summary s = summarize(client->executeDirect(sql, true));
    EXPECT_EQ(414, s.errorCode);
    EXPECT_FALSE(s.resultPart);
  }
  EXPECT_EQ(1, rowsFound(*client, "SELECT length(printf('%.*c', 1000000, 'x'))"));
}

// instr searches within one step, which neither a cancel nor the server's
// end can stop: it takes time linear in its values, so that a needle of a
// few hundred thousand characters in a haystack of millions answers at once
// (the built-in compared the needle at every position, for a minute), and it
// finds what the built-in finds: characters for text, bytes for BLOBs.
TEST_F(RealServerTest, InstrAnswersAtOnceWhateverItsValuesAndAsTheBuiltInDoes) {
  std::unique_ptr<ScriptedClient> client = logOn(server, 0);
  const std::string haystack = "printf('%.*c', 20000000, 'a')";
  const std::string needle = "printf('%.*c', 200000, 'a')";
  const std::string conditions[] = {
      "instr(" + haystack + ", " + needle + " || 'b') = 0",
      "instr(" + haystack + " || 'b', " + needle + " || 'b') = 19800001",
      "instr('abc', 'c') = 3",
      "instr('\xC3\xA4\xC3\xB6" "c', 'c') = 3",
      "instr('abc', '') = 1",
      "instr('abc', 'd') = 0",
      "instr('', 'a') = 0",
      "instr('abc', NULL) IS NULL",
      "instr(NULL, 'a') IS NULL",
      "instr(x'01C3A403', x'A403') = 3",
      "instr(x'616263', 'c') = 3",
      "instr(12345, 34) = 3",
      "instr('abcabc', 'ca') = 3",
  };
  for (const std::string& condition : conditions) {
    SCOPED_TRACE(condition);
    EXPECT_EQ(1, rowsFound(*client, "SELECT 1 AS A FROM DUMMY WHERE " + condition));
  }
}

// A query sees what other sessions committed before it, also when the
// session reads in a transaction it has not written in yet, and when a
// result set of the session is still open; that result set goes on with
// the rows it had.
TEST_F(RealServerTest, AQuerySeesWhatOthersCommittedBeforeIt) {
  std::unique_ptr<ScriptedClient> writer = logOn(server, 0);
  std::unique_ptr<ScriptedClient> reader = logOn(server, 0);
  ASSERT_EQ(0, errorOf(writer->executeDirect("CREATE TABLE S (K INT)", true)));
  const auto add = [&](int k) {
    ASSERT_EQ(1, summarize(writer->executeDirect("INSERT INTO S VALUES (" + std::to_string(k) + ")", true))
                     .rowsAffected);
  };
  add(1);
  add(2);
  EXPECT_EQ(2, summarize(reader->executeDirect("SELECT K FROM S", false)).rows);
  add(3);
  EXPECT_EQ(3, summarize(reader->executeDirect("SELECT K FROM S", false)).rows);
  ASSERT_EQ(0, errorOf(reader->simple(P::MessageType_Commit)));

  const Bytes opened = reader->executeDirect("SELECT K FROM S ORDER BY K", true, 1);
  const std::uint64_t id = resultSetIdOf(opened);
  ASSERT_NE(0u, id);
  EXPECT_EQ(1, summarize(opened).rows);
  add(4);
  EXPECT_EQ(4, rowsFound(*reader, "SELECT K FROM S"));
  const Summary rest = summarize(reader->fetch(P::MessageType_FetchNext, id, 10));
  EXPECT_EQ(0, rest.errorCode);
  EXPECT_EQ(2, rest.rows);
  EXPECT_TRUE(rest.last);
  EXPECT_EQ((Bytes{0x01, 0x02, 0, 0, 0, 0x01, 0x03, 0, 0, 0}), rest.data);
}

// A session dropped while its statement runs has that statement stopped
// and its transaction rolled back, the statement's own work included.
TEST_F(RealServerTest, ADroppedSessionsRunningStatementStopsAndRollsBack) {
  std::unique_ptr<ScriptedClient> other = logOn(server, 0);
  ASSERT_EQ(0, errorOf(other->executeDirect("CREATE TABLE D (K INT)", true)));
  ASSERT_EQ(0, errorOf(other->executeDirect("INSERT INTO D VALUES (1)", true)));
  std::unique_ptr<ScriptedClient> client = logOn(server, 0);
  ASSERT_EQ(0, errorOf(client->executeDirect("INSERT INTO D VALUES (2)", false)));
  Bytes lost;
  // A write that would run for minutes before it changes a row.
  std::thread worker([&] {
    lost = client->executeDirect("UPDATE D SET K = K + 10 WHERE (" + kLongCount + ") > 0", false);
  });
  const int index = server.waitForRunning();
  ASSERT_GE(index, 0);
  EXPECT_EQ(0, errorOf(other->executeDirect(sessionCommand("DISCONNECT", server, static_cast<std::size_t>(index)),
                                            true)));
  worker.join();
  EXPECT_TRUE(lost.empty());
  ASSERT_TRUE(server.waitForSessionEnd(static_cast<std::size_t>(index)));
  EXPECT_EQ(1, rowsFound(*other, "SELECT K FROM D"));
  EXPECT_EQ(1, rowsFound(*other, "SELECT K FROM D WHERE K = 1"));
}

struct Column {
  std::string name;
  int code;
};

std::vector<Column> columnsOf(Bytes reply) {
  P::ReplySegment segment = firstSegment(reply);
  P::ResultSetMetaDataPart part(segment.isValid() ? segment.FindPart(P::PartKind_ResultSetMetadata) : P::Part());
  std::vector<Column> columns;
  for (int i = 0; part.isValid() && i < part.getArgumentCount(); ++i) {
    P::RawResultSetMetaData record;
    const unsigned char* name = nullptr;
    unsigned length = 0;
    if (part.getColumnMetaData(i, record) != P::PI_OK || part.getColumnDisplayName(i, name, length) != P::PI_OK)
      break;
    columns.push_back(Column{std::string(reinterpret_cast<const char*>(name), length), record.m_datatype});
  }
  return columns;
}

bool operator==(const Column& a, const Column& b) { return a.name == b.name && a.code == b.code; }
std::ostream& operator<<(std::ostream& out, const Column& c) { return out << c.name << ":" << c.code; }

// A query prepared before its table changed describes, when executed, the
// columns it returns now: added, renamed, or of another type, by its own
// session or by another.
TEST_F(RealServerTest, AnExecuteDescribesTheColumnsItReturnsNow) {
  std::unique_ptr<ScriptedClient> client = logOn(server, 0);
  std::unique_ptr<ScriptedClient> other = logOn(server, 0);
  ASSERT_EQ(0, errorOf(client->executeDirect("CREATE TABLE M (A INT)", true)));
  ASSERT_EQ(0, errorOf(client->executeDirect("INSERT INTO M VALUES (7)", true)));
  const std::uint64_t id = statementIdOf(client->prepare("SELECT * FROM M"));
  ASSERT_NE(0u, id);
  EXPECT_EQ((std::vector<Column>{{"A", 3}}), columnsOf(client->execute(id, Bytes(), 1, true)));
  const struct {
    const char* change;
    bool byOther;
    std::vector<Column> columns;
    Bytes rows;
  } kChanges[] = {
      {"ALTER TABLE M ADD COLUMN B VARCHAR(5)", true, {{"A", 3}, {"B", 9}}, {0x01, 0x07, 0, 0, 0, 0xFF}},
      {"ALTER TABLE M ADD COLUMN C INT", false, {{"A", 3}, {"B", 9}, {"C", 3}}, {0x01, 0x07, 0, 0, 0, 0xFF, 0x00}},
      {"ALTER TABLE M RENAME COLUMN A TO Z", true, {{"Z", 3}, {"B", 9}, {"C", 3}}, {0x01, 0x07, 0, 0, 0, 0xFF, 0x00}},
      {"DROP TABLE M", false, {}, {}},
      {"CREATE TABLE M (A VARCHAR(3))", true, {{"A", 9}}, {}},
      {"INSERT INTO M VALUES ('xy')", false, {{"A", 9}}, {0x02, 'x', 'y'}},
  };
  for (const auto& c : kChanges) {
    SCOPED_TRACE(c.change);
    ASSERT_EQ(0, errorOf((c.byOther ? other : client)->executeDirect(c.change, true)));
    if (c.columns.empty()) continue;
    const Bytes reply = client->execute(id, Bytes(), 1, true);
    EXPECT_EQ(0, errorOf(reply));
    EXPECT_EQ(c.columns, columnsOf(reply));
    EXPECT_EQ(c.rows, rowsOf(reply));
  }
}

// One text holds one statement: a second one is a syntax error, and
// nothing of the text runs. A semicolon in a literal or at the end (blanks
// and comments after it) is no second statement.
TEST_F(RealServerTest, ATextOfTwoStatementsIsRefusedWhole) {
  std::unique_ptr<ScriptedClient> client = logOn(server, 0);
  ASSERT_EQ(0, errorOf(client->executeDirect("CREATE TABLE Q (V VARCHAR(10))", true)));
  const struct {
    const char* sql;
    int error;
  } kCases[] = {
      {"INSERT INTO Q VALUES ('1'); INSERT INTO Q VALUES ('2')", 257},
      {"INSERT INTO Q VALUES ('3');SELECT * FROM Q", 257},
      {"INSERT INTO Q VALUES ('4'); /* c */ DELETE FROM Q", 257},
      {"INSERT INTO Q VALUES ('a;b')", 0},
      {"INSERT INTO Q VALUES ('5');", 0},
      {"INSERT INTO Q VALUES ('6') ; -- done\n", 0},
      {"INSERT INTO Q VALUES ('7');; /* done */ ", 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.sql);
    EXPECT_EQ(c.error, errorOf(client->executeDirect(c.sql, true)));
    // A prepare refuses the same texts, so no Execute can run them.
    const Bytes prepared = client->prepare(c.sql);
    EXPECT_EQ(c.error, errorOf(prepared));
    EXPECT_EQ(c.error == 0, statementIdOf(prepared) != 0);
  }
  EXPECT_EQ(-1, rowsFound(*client, "SELECT V FROM Q; SELECT V FROM Q"));
  EXPECT_EQ(4, rowsFound(*client, "SELECT V FROM Q"));
  EXPECT_EQ(0, rowsFound(*client, "SELECT V FROM Q WHERE V IN ('1', '2', '3', '4')"));
}

Bytes doubleField(double value) {
  Bytes field{0x07};
  unsigned char bytes[8];
  std::memcpy(bytes, &value, sizeof bytes);
  field.insert(field.end(), bytes, bytes + sizeof bytes);
  return field;
}

// A value beyond its column's type is refused with the overflow 314,
// written in the text or bound, on INSERT and UPDATE; the row keeps what it
// had. A NaN, which a column would keep as NULL, is refused the same way.
TEST_F(RealServerTest, ValuesBeyondTheirColumnAreRefusedAsOverflow) {
  std::unique_ptr<ScriptedClient> client = logOn(server, 0);
  ASSERT_EQ(0, errorOf(client->executeDirect(
                   "CREATE TABLE N (T TINYINT, S SMALLINT, I INTEGER, B BIGINT, D DOUBLE, F BOOLEAN)", true)));
  ASSERT_EQ(0, errorOf(client->executeDirect("INSERT INTO N VALUES (1, 1, 1, 1, 1, 1)", true)));
  const struct {
    const char* sql;
    int error;
  } kCases[] = {
      {"INSERT INTO N (T) VALUES (256)", 314},
      {"INSERT INTO N (T) VALUES (-1)", 314},
      {"INSERT INTO N (T) VALUES (255)", 0},
      {"INSERT INTO N (S) VALUES (40000)", 314},
      {"INSERT INTO N (S) VALUES (-32769)", 314},
      {"INSERT INTO N (S) VALUES (-32768)", 0},
      {"INSERT INTO N (S) VALUES ('40000')", 314},
      {"INSERT INTO N (I) VALUES (2147483648)", 314},
      {"INSERT INTO N (I) VALUES (2147483647)", 0},
      {"INSERT INTO N (I) VALUES (1e10)", 314},
      {"INSERT INTO N (B) VALUES (9223372036854775808)", 314},
      {"INSERT INTO N (B) VALUES (-9223372036854775808)", 0},
      {"UPDATE N SET S = S * 40000", 314},
      {"UPDATE N SET I = 2147483647 + T", 314},
      {"INSERT INTO N (F) VALUES (5)", 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.sql);
    const Summary s = summarize(client->executeDirect(c.sql, true));
    EXPECT_EQ(c.error, s.errorCode);
  }
  // Each refused statement left nothing: the first row and the five that
  // fit, none changed by the refused updates.
  EXPECT_EQ(6, rowsFound(*client, "SELECT T FROM N"));
  EXPECT_EQ(1, rowsFound(*client, "SELECT T FROM N WHERE S = 1 AND I = 1"));

  const std::uint64_t insert = statementIdOf(client->prepare("INSERT INTO N (S, D) VALUES (?, ?)"));
  ASSERT_NE(0u, insert);
  const struct {
    Bytes row;
    int error;
  } kBound[] = {
      {cat(Bytes{0x03, 0x40, 0x9C, 0x00, 0x00}, doubleField(1.5)), 314},  // INT 40000 into SMALLINT
      {cat(Bytes{0x03, 0x01, 0x00, 0x00, 0x00}, doubleField(std::numeric_limits<double>::quiet_NaN())), 314},
      {cat(Bytes{0x03, 0x01, 0x00, 0x00, 0x00}, doubleField(-std::numeric_limits<double>::quiet_NaN())), 314},
      {cat(Bytes{0x03, 0x01, 0x00, 0x00, 0x00}, doubleField(1.5)), 0},
  };
  for (std::size_t i = 0; i < sizeof kBound / sizeof kBound[0]; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(kBound[i].error, errorOf(client->execute(insert, kBound[i].row, 1, true)));
  }
  EXPECT_EQ(0, rowsFound(*client, "SELECT D FROM N WHERE S = 1 AND D IS NULL"));
  EXPECT_EQ(1, rowsFound(*client, "SELECT D FROM N WHERE D = 1.5"));

  // An unsigned 64-bit value of 2^63 or more travels as a DECIMAL: a whole
  // number beyond BIGINT and INTEGER, not one of the wrong form.
  const std::uint64_t wide = statementIdOf(client->prepare("INSERT INTO N (I, B) VALUES (?, ?)"));
  ASSERT_NE(0u, wide);
  // decimal128: coefficient in the low 113 bits, exponent 0 (biased 6176) above.
  const Bytes two63 = {0x05, 0, 0, 0, 0, 0, 0, 0, 0x80, 0, 0, 0, 0, 0, 0, 0x40, 0x30};
  const Bytes max64 = {0x05, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0x40, 0x30};
  const Bytes one = {0x05, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x40, 0x30};
  const struct {
    Bytes row;
    int error;
  } kWide[] = {
      {cat(one, two63), 314},
      {cat(one, max64), 314},
      {cat(two63, one), 314},
      {cat(one, one), 0},
  };
  for (std::size_t i = 0; i < sizeof kWide / sizeof kWide[0]; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(kWide[i].error, errorOf(client->execute(wide, kWide[i].row, 1, true)));
  }
  EXPECT_EQ(2, rowsFound(*client, "SELECT I FROM N WHERE I = 1 AND B = 1"));  // the first row too
}

}  // namespace
}  // namespace TestServer
