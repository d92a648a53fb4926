// Statements end to end against the loopback server.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "Interfaces/TROBIX/impl/conversion/Translator.hpp"
#include "Interfaces/TROBIX/impl/resultset/ResultSet.hpp"
#include "Interfaces/TROBIX/impl/statement/ConnectionStatements.hpp"
#include "Interfaces/TROBIX/impl/statement/PreparedStatement.hpp"
#include "Interfaces/TROBIX/impl/statement/Statement.hpp"
#include "Interfaces/TROBIX/impl/statement/StatementTestSupport.hpp"
#include "TestServerFixture.hpp"
#include "testsupport/BlockCountingAllocator.hpp"
#include "testsupport/ConnectionOnServer.hpp"
#include "testsupport/TraceCapture.hpp"

namespace TROBIX {
namespace {

namespace P = Communication::Protocol;
using TestServer::Bytes;
using testsupport::ConnectionOnServer;

// The command part's text of a recorded request.
std::string commandOf(const Bytes& request) {
  // A request that holds no more than its headers has no text to give. The first part starts at
  // byte 56, behind a 32-byte packet header and a 24-byte segment header.
  if (request.size() < 56) return std::string();
  // The segment's part count is two bytes, low byte first: bytes 2 and 0 mean two parts.
  const unsigned parts = request[40] | request[41] << 8;
  std::size_t at = 56;
  for (unsigned i = 0; i < parts && at + 16 <= request.size(); ++i) {
    // The part's data length sits at bytes 8 to 11 of its 16-byte header, low byte first. The top
    // byte is widened before the shift, since a value of 128 or more shifted by 24 would not fit a
    // signed int.
    const std::size_t length = request[at + 8] | request[at + 9] << 8 | request[at + 10] << 16 |
                               static_cast<std::size_t>(request[at + 11]) << 24;
    // The claimed length is checked against the bytes really recorded, so a cut-off request gives
    // an empty text instead of a read past the end.
    if (request[at] == P::PartKind_Command && at + 16 + length <= request.size())
      return std::string(request.begin() + static_cast<long>(at + 16),
                         request.begin() + static_cast<long>(at + 16 + length));
    // Part data is padded to a multiple of 8. A text of 19 bytes fills 24, so the next part header
    // begins 16 + 24 = 40 bytes further on.
    at += 16 + (length + 7) / 8 * 8;
  }
  return std::string();
}

// The command texts the server received on session 0, in order.
std::vector<std::string> commands(const TestServer::Server& server, std::size_t session = 0) {
  std::vector<std::string> texts;
  // Requests without a command text are left out, so an index into this list is not an index into
  // server.requests(). Tests that cause a reconnect pass the number of the later session to see
  // what arrived there.
  for (const Bytes& request : server.requests(session)) {
    const std::string text = commandOf(request);
    if (!text.empty()) texts.push_back(text);
  }
  return texts;
}

// Holds one connection, through ConnectionOnServer, and one statement on it. A test that uses the
// statement member calls connectOrFail() first. Tests that need more sessions, or a fresh one per
// case, make their own ConnectionOnServer, and those that only look at the connection call
// connect() and leave statement null.
class StatementOnServer : public TestServer::TestServerFixture, public ConnectionOnServer {
 protected:
  // The ASSERT macros return from the function they stand in, which is why this helper has to be
  // void. The statement is created after the connect succeeded, and a null one counts as a
  // failure.
  void connectOrFail(ConnectionOnServer::Properties properties = {}) {
    ASSERT_EQ(TROBIX_OK, connect(server, properties)) << errorText();
    statement = createStatement(*connection);
    ASSERT_NE(nullptr, statement);
  }
  void TearDown() override {
    // The statement goes back to the connection that made it before the base fixture is torn down.
    // It is null in tests that never called connectOrFail().
    if (statement != nullptr) releaseStatement(*connection, statement);
    statement = nullptr;
    TestServer::TestServerFixture::TearDown();
  }
  // Length -3 means that the text runs to its terminating zero. The statement is a parameter so
  // that tests can drive one from another connection; the shorter overload uses the fixture's own.
  TROBIX_Retcode run(Statement& s, const char* sql) {
    return s.execute(sql, -3, TROBIX_StringEncodingType::Ascii, true);
  }
  TROBIX_Retcode run(const char* sql) { return run(*statement, sql); }
  std::string statementError() const { return errorText(statement->error()); }

  Statement* statement = nullptr;
};

TEST_F(StatementOnServer, TextLongerThanThePacketGoesInALargerRequest) {
  connectOrFail({{"AUTOCOMMIT", "1"}});
  ASSERT_EQ(TROBIX_OK, run("CREATE TABLE T (A VARCHAR(3000000))")) << statementError();
  // The size is asked of the live connection, so the value is 1000 characters longer than the
  // packet whatever size was agreed. With 1048576 bytes, for instance, it has 1049576 characters,
  // which the column of 3000000 can still hold.
  const std::uint64_t packetSize = connection->getPacketSize();
  const std::string value(packetSize + 1000, 'v');
  const std::string sql = "INSERT INTO T VALUES ('" + value + "')";
  ASSERT_EQ(TROBIX_OK, run(sql.c_str())) << statementError();
  EXPECT_EQ(1, statement->getRowsAffected());
  const std::vector<Bytes> requests = server.requests(0);
  ASSERT_FALSE(requests.empty());
  // Comparing the whole text shows that it went out complete in a single request, and the size
  // check that this request really outgrew the packet.
  EXPECT_EQ(sql, commandOf(requests.back()));
  EXPECT_GT(requests.back().size(), packetSize);
}

TEST_F(StatementOnServer, DdlAndDmlWithRowsAffected) {
  connectOrFail({{"AUTOCOMMIT", "1"}});
  struct Step {
    const char* sql;
    TROBIX_Retcode rc;
    std::int64_t rows;
  };
  // The steps build on each other and must stay in this order. With rows 1, 2 and 3 inserted, A >=
  // 2 hits two rows, A > 10 hits none, and A < 3 then deletes rows 1 and 2.
  const Step steps[] = {
      {"CREATE TABLE T (A INT, B VARCHAR(10))", TROBIX_OK, 0},
      {"INSERT INTO T VALUES (1, 'one')", TROBIX_OK, 1},
      {"INSERT INTO T VALUES (2, 'two')", TROBIX_OK, 1},
      {"INSERT INTO T VALUES (3, 'three')", TROBIX_OK, 1},
      {"UPDATE T SET B = 'x' WHERE A >= 2", TROBIX_OK, 2},
      {"UPDATE T SET B = 'y' WHERE A > 10", TROBIX_NO_DATA_FOUND, 0},  // SIMULATE_NODATAFOUND is on
      {"DELETE FROM T WHERE A < 3", TROBIX_OK, 2},
      {"DROP TABLE T", TROBIX_OK, 0},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.sql);
    EXPECT_EQ(s.rc, run(s.sql)) << statementError();
    // The update that hits nothing returns TROBIX_NO_DATA_FOUND but leaves no entry in the error
    // list, so this holds for that step too.
    EXPECT_EQ(0u, statement->error().getTotalErrorCount()) << statementError();
    EXPECT_EQ(s.rows, statement->getRowsAffected());
    EXPECT_EQ(0u, statement->getResultSetCount());
  }
  // The step without a hit counts as an execution like the others, which makes eight in all.
  EXPECT_EQ(sizeof steps / sizeof steps[0],
            statement->getCounter(StatementProfile::EXECUTECOUNT_STMT));
}

// Once the first executes have sized the statement's buffers, executing
// texts of any host encoding again draws nothing from the connection's
// allocator.
TEST_F(StatementOnServer, RepeatedExecutesDrawNoMemory) {
  // The connection is taken from the environment with an allocator of its own, so the count covers
  // what this connection and its statement draw and not what the fixture draws.
  viz::testing::BlockCountingAllocator counting;
  Connection* own = environment.getConnection(counting);
  ASSERT_NE(nullptr, own);
  ConnectProperties properties(environment.allocator);
  properties.put("AUTOCOMMIT", "1");
  ASSERT_EQ(TROBIX_OK, own->connect(server.location().c_str(), -3, "SYS/00", -3, "SYSTEM", -3, "Manager1", -3,
                                    TROBIX_StringEncodingType::Ascii, properties, nullptr));
  Statement* s = createStatement(*own);
  ASSERT_NE(nullptr, s);
  ASSERT_EQ(TROBIX_OK, run(*s, "CREATE TABLE T (A INT)")) << errorText(s->error());
  ASSERT_EQ(TROBIX_OK, run(*s, "INSERT INTO T VALUES (1)")) << errorText(s->error());
  // The literal's bytes are handed over as they lie in memory, so naming them UCS2LE below
  // presumes a little-endian host.
  const char16_t ucs2[] = u"UPDATE T SET A = A + 1 WHERE A >= 0";
  for (int round = 0; round < 3; ++round) {
    const long before = counting.allocations();
    EXPECT_EQ(TROBIX_OK, run(*s, "UPDATE T SET A = A + 1 WHERE A >= 0"));
    // The length is in bytes, and the 2 taken off is the terminating zero character of the
    // literal.
    EXPECT_EQ(TROBIX_OK, s->execute(reinterpret_cast<const char*>(ucs2), sizeof ucs2 - 2,
                                    TROBIX_StringEncodingType::UCS2LE, true));
    EXPECT_EQ(1, s->getRowsAffected());
    // Round 0 is the first to run this update and the first to pass a UCS-2 text, so it may still
    // grow buffers. Rounds 1 and 2 repeat the same two texts and must add nothing to the count.
    if (round > 0) {
      EXPECT_EQ(0, counting.allocations() - before) << "round " << round;
    }
  }
  // The statement was made by this connection and has to go back before the connection itself is
  // released.
  releaseStatement(*own, s);
  environment.releaseConnection(own);
}

TEST_F(StatementOnServer, TraceLinesOfCallsAndSql) {
  connectOrFail({{"AUTOCOMMIT", "1"}});
  ASSERT_EQ(TROBIX_OK, run("CREATE TABLE T (A INT)")) << statementError();
  {
    // The capture starts after the table was created and ends with the block, so the trace covers
    // the calls made in between. Its text is read further down, after the block has closed.
    testsupport::TraceCapture capture("a:d");
    ASSERT_EQ(TROBIX_OK, run("INSERT INTO T VALUES (1)")) << statementError();
    EXPECT_EQ(1, statement->getRowsAffected());
    // 40000 is chosen to lie above the 32767 at which the fetch size is capped. The trace has to
    // show both the value passed in and the limited one.
    statement->setFetchSize(40000);
    ASSERT_EQ(TROBIX_OK, run("SELECT A FROM T"));
    ASSERT_NE(nullptr, statement->getResultSet());
    // Past the one result set, then past its end.
    for (int i = 0; i < 3; ++i)
      EXPECT_EQ(TROBIX_NO_DATA_FOUND, statement->getMoreResults(TROBIX_Statement::CLOSE_ALL_RESULTSETS, false));
    EXPECT_EQ(TROBIX_NO_DATA_FOUND, run("SELECT A FROM T WHERE A > 100"));
    ASSERT_EQ(TROBIX_OK, statement->addBatch("DELETE FROM T", -3, TROBIX_StringEncodingType::Ascii));
    ASSERT_EQ(TROBIX_OK, statement->executeBatch());
  }
  // These are fragments, each searched for on its own in the whole trace. Neither their order nor
  // the text between them is checked, so parts that vary from run to run can be left out, as after
  // "RESULTSET ID:RESULT[".
  const char* expected[] = {
      ">Statement::execute\n",
      "length=-3\n",
      "\n::EXECUTE DIRECT ",
      "AUTCOMMIT   : TRUE\nSQL COMMAND : INSERT INTO T VALUES (1)\n",
      "::GET ROWS AFFECTED ",
      "ROWS: 1\n",
      ">Statement::getRowsAffected\n",
      "<=1\n",
      "fetchsize=40000\n",
      "::SET FETCH SIZE 40000 limited to 32767\n",
      "RESULTSET ID:RESULT[",
      "::GET RESULT SET ",
      "RESULTSET ID: ",
      "*** NO DATA FOUND ***\n",
      "*** ROW NOT FOUND ***\n",
      "::ADD BATCH STATEMENT ",
      "SQL COMMAND: DELETE FROM T\n",
      "::EXECUTE BATCH DIRECT ",
      ">Statement::executeBatch\n",
  };
  const std::string& trace = testsupport::TraceCapture::text();
  for (const char* line : expected) EXPECT_NE(std::string::npos, trace.find(line)) << line;
  // Every entry line has its exit line.
  std::size_t entries = 0, exits = 0;
  // The position moves from one line start to the next. The break at the end of the body is needed
  // because, with no newline left, find() returns npos, and npos + 1 wraps round to 0 and would
  // start the walk again from the top.
  for (std::size_t at = 0; at < trace.size(); at = trace.find('\n', at) + 1) {
    if (trace[at] == '>') ++entries;
    // An exit line that carries a result, such as "<=1", starts with the same character and is
    // counted here as well.
    if (trace[at] == '<') ++exits;
    if (trace.find('\n', at) == std::string::npos) break;
  }
  // Without this lower bound an empty trace would pass the comparison below with 0 entries and 0
  // exits.
  EXPECT_LT(10u, entries);
  EXPECT_EQ(entries, exits);
}

TEST_F(StatementOnServer, NoRowUpdatedWithoutSimulation) {
  // With the simulation switched off, an update that hits no row is a plain TROBIX_OK, and the
  // caller learns of it from the row count of 0. DdlAndDmlWithRowsAffected has the opposite case,
  // where the same situation gives TROBIX_NO_DATA_FOUND.
  connectOrFail({{"AUTOCOMMIT", "1"}, {"SIMULATE_NODATAFOUND", "0"}});
  ASSERT_EQ(TROBIX_OK, run("CREATE TABLE T (A INT)")) << statementError();
  EXPECT_EQ(TROBIX_OK, run("UPDATE T SET A = 2 WHERE A = 1")) << statementError();
  EXPECT_EQ(0, statement->getRowsAffected());
}

TEST_F(StatementOnServer, ServerErrorsAndWarnings) {
  connectOrFail({{"AUTOCOMMIT", "1"}});
  // The incomplete text is sent, and the server's refusal arrives as one entry with a code and a
  // text.
  EXPECT_EQ(TROBIX_NOT_OK, run("CREATE TABLE"));
  ASSERT_EQ(1u, statement->error().getTotalErrorCount());
  EXPECT_NE(0, statement->error().getErrorCode());
  EXPECT_STRNE("", statement->error().getErrorText(0)) << statementError();
  // The next execution starts with a clean list.
  ASSERT_EQ(TROBIX_OK, run("CREATE TABLE T (A INT)")) << statementError();
  EXPECT_EQ(0u, statement->error().getTotalErrorCount());

  TestServer::Hooks hooks;
  // The server now adds a warning to a statement that succeeds. The warning changes the return
  // code and stands in the error list, but the insert has been done and its row count is still
  // reported.
  hooks.warning = true;
  server.setHooks(hooks);
  EXPECT_EQ(TROBIX_SUCCESS_WITH_INFO, run("INSERT INTO T VALUES (1)")) << statementError();
  EXPECT_TRUE(statement->error().isWarning());
  EXPECT_EQ(1, statement->getRowsAffected());
}

TEST_F(StatementOnServer, TextsInEveryHostEncodingArriveAsTheSameUtf8) {
  connectOrFail({{"AUTOCOMMIT", "1"}});
  ASSERT_EQ(TROBIX_OK, run("CREATE TABLE T (A VARCHAR(10))")) << statementError();
  const std::string utf8 = "INSERT INTO T VALUES ('\xC3\xA9\xE2\x82\xAC')";  // e-acute, euro sign
  // The same text in UCS-2, both byte orders.
  std::string big;
  std::string little;
  // Both byte orders are built side by side. An ASCII character gets a zero byte in front for big
  // endian and behind for little endian, so 'I' becomes 00 49 and 49 00.
  for (const char c : std::string("INSERT INTO T VALUES ('")) {
    big += '\0';
    big += c;
    little += c;
    little += '\0';
  }
  // The length 4 is needed because the first byte is zero: built from the pointer alone, the
  // string would be empty. 00 E9 and 20 AC are the code points U+00E9 and U+20AC, and the four
  // bytes turn into the five UTF-8 bytes C3 A9 E2 82 AC.
  big += std::string("\x00\xE9\x20\xAC", 4);
  little += std::string("\xE9\x00\xAC\x20", 4);
  for (const char c : std::string("')")) {
    big += '\0';
    big += c;
    little += c;
    little += '\0';
  }
  struct Case {
    const char* name;
    std::string text;
    TROBIX_StringEncoding encoding;
    std::string arrives;
  };
  const Case cases[] = {
      {"ascii", "INSERT INTO T VALUES ('a')", TROBIX_StringEncodingType::Ascii, "INSERT INTO T VALUES ('a')"},
      {"utf8", utf8, TROBIX_StringEncodingType::UTF8, utf8},
      {"ucs2 big endian", big, TROBIX_StringEncodingType::UCS2BE, utf8},
      {"ucs2 little endian", little, TROBIX_StringEncodingType::UCS2LE, utf8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The length is passed in bytes, as the zero bytes inside the UCS-2 texts rule out searching
    // for a terminator byte by byte.
    ASSERT_EQ(TROBIX_OK, statement->execute(c.text.data(), static_cast<TROBIX_Length>(c.text.size()), c.encoding,
                                            true))
        << statementError();
    const std::vector<std::string> sent = commands(server);
    ASSERT_FALSE(sent.empty());
    // The last command on the session is the one this case has just sent. The three non-ASCII
    // cases are compared with one and the same UTF-8 text.
    EXPECT_EQ(c.arrives, sent.back());
  }
}

TEST_F(StatementOnServer, EmptyAndInvalidTextsAreSentNowhere) {
  connectOrFail();
  // Connecting has already left requests in the record, so the test compares with this count
  // instead of with zero.
  const std::size_t before = server.requests(0).size();
  // A length of 0 and a terminator in the first place are the same empty text and give the same
  // code. The byte 0xFF further down occurs in no UTF-8 sequence, and a text that cannot be read
  // has a different code.
  EXPECT_EQ(TROBIX_NOT_OK, statement->execute("", 0, TROBIX_StringEncodingType::UTF8, true));
  EXPECT_EQ(-10601, statement->error().getErrorCode());
  EXPECT_EQ(TROBIX_NOT_OK, statement->execute("", -3, TROBIX_StringEncodingType::Ascii, true));
  EXPECT_EQ(-10601, statement->error().getErrorCode());
  EXPECT_EQ(TROBIX_NOT_OK, statement->execute("SELECT '\xFF'", -3, TROBIX_StringEncodingType::UTF8, true));
  EXPECT_EQ(-10408, statement->error().getErrorCode());
  EXPECT_EQ(before, server.requests(0).size());
  // A text of blanks is not empty: it goes out, and the server answers.
  EXPECT_EQ(TROBIX_NOT_OK, run("   "));
  EXPECT_EQ(before + 1, server.requests(0).size());
}

TEST_F(StatementOnServer, UTF8TextsThatCannotBeReadAreRefusedBeforeSending) {
  connectOrFail();
  // One text has run on this statement before the refused ones. The unchanged request count below
  // therefore also shows that a refused call does not send the earlier text again.
  ASSERT_EQ(TROBIX_OK, run("SELECT 1 FROM DUMMY")) << statementError();
  const std::size_t before = server.requests(0).size();
  struct Case {
    const char* name;
    const char* text;
    TROBIX_Length length;
    int error;
  };
  // A null text is reported like an empty one, whatever length comes with it. In the cut sequence,
  // SELECT, the blank and the quote take 8 bytes, so length 9 ends between C3 and A9. C0 80 is a
  // two-byte spelling of zero, which UTF-8 does not allow.
  const Case cases[] = {
      {"no text", nullptr, -3, -10601},
      {"no text, a length", nullptr, 4, -10601},
      {"a negative length other than -3", "SELECT 1 FROM DUMMY", -1, -10408},
      {"a sequence cut by the length", "SELECT '\xC3\xA9'", 9, -10408},
      {"an overlong zero", "SELECT '\xC0\x80'", -3, -10408},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(TROBIX_NOT_OK, statement->execute(c.text, c.length, TROBIX_StringEncodingType::UTF8, true));
    EXPECT_EQ(c.error, statement->error().getErrorCode());
  }
  EXPECT_EQ(before, server.requests(0).size());
  // A length shorter than the buffer sends only that much, however the
  // rest reads.
  ASSERT_EQ(TROBIX_OK, statement->execute("SELECT 1 FROM DUMMY\xFF", 19, TROBIX_StringEncodingType::UTF8, true))
      << statementError();
  const std::vector<std::string> sent = commands(server);
  ASSERT_FALSE(sent.empty());
  // The text proper is exactly 19 bytes long. The 0xFF behind it would make the text unreadable if
  // it were looked at, so the success shows that checking stops at the length.
  EXPECT_EQ("SELECT 1 FROM DUMMY", sent.back());
}

TEST_F(StatementOnServer, TextsAroundTheSmallestPacketGoOutWhole) {
  connectOrFail();
  // A session's packet is never smaller than 1 MiB, and a request needs
  // 1 KiB besides the text: texts either side of that line go out whole.
  const std::size_t line = 1048576 - 1024;
  for (const std::size_t length : {line - 1, line, line + 1, line + 4096}) {
    SCOPED_TRACE(length);
    std::string text = "SELECT 1 FROM DUMMY";
    // Trailing blanks bring the statement to the wanted length without changing what it asks.
    // Since the whole text is compared afterwards, a missing tail would show.
    text.resize(length, ' ');
    ASSERT_EQ(TROBIX_OK, statement->execute(text.data(), static_cast<TROBIX_Length>(text.size()),
                                            TROBIX_StringEncodingType::UTF8, true))
        << statementError();
    const std::vector<std::string> sent = commands(server);
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(text, sent.back());
  }
}

TEST_F(StatementOnServer, InsertWithoutAutocommitIsInvisibleUntilCommit) {
  connectOrFail({{"AUTOCOMMIT", "0"}});
  // Two sessions are needed: the fixture's inserts without autocommit, while this one commits by
  // itself. It also creates the table, so that the table is there for both before the insert.
  ConnectionOnServer other;
  ASSERT_EQ(TROBIX_OK, other.connect(server, {{"AUTOCOMMIT", "1"}})) << other.errorText();
  Statement* reader = createStatement(*other.connection);
  ASSERT_NE(nullptr, reader);
  ASSERT_EQ(TROBIX_OK, run(*reader, "CREATE TABLE T (A INT)")) << errorText(reader->error());

  ASSERT_EQ(TROBIX_OK, run("INSERT INTO T VALUES (1)")) << statementError();
  EXPECT_EQ(1, statement->getRowsAffected());
  // The table is visible but the uncommitted row is not. A query without rows returns
  // TROBIX_NO_DATA_FOUND and still has its result set, which is there to be asked and is empty.
  EXPECT_EQ(TROBIX_NO_DATA_FOUND, run(*reader, "SELECT A FROM T")) << errorText(reader->error());
  ASSERT_EQ(1u, reader->getResultSetCount());
  // Casting to a reference makes a result set of another type throw, which fails the test, so no
  // null check is needed.
  EXPECT_TRUE(dynamic_cast<ResultSet&>(*reader->getResultSet()).isEmpty());

  // The counter is read just before the commit and compared by difference, so earlier commits on
  // this connection do not matter.
  const std::uint32_t commits = connection->getCounter(ProfileCounters::COMMITCOUNT);
  ASSERT_EQ(TROBIX_OK, run("COMMIT")) << statementError();
  // COMMIT went out as ordinary statement text. It is the function code of the execution that
  // marks it as a commit, and the connection's counter has to follow although no commit method was
  // called.
  EXPECT_EQ(P::FunctionCode_Commit, statement->getFunctionCode());
  EXPECT_EQ(commits + 1, connection->getCounter(ProfileCounters::COMMITCOUNT));
  EXPECT_EQ(TROBIX_OK, run(*reader, "SELECT A FROM T")) << errorText(reader->error());
  ASSERT_EQ(1u, reader->getResultSetCount());
  EXPECT_EQ(1, dynamic_cast<ResultSet&>(*reader->getResultSet()).getCurrentChunk()->getSize());
  releaseStatement(*other.connection, reader);
}

TEST_F(StatementOnServer, QueryYieldsDescribedResultSet) {
  connectOrFail({{"AUTOCOMMIT", "1"}});
  ASSERT_EQ(TROBIX_OK, run("CREATE TABLE T (A INT, B VARCHAR(10))")) << statementError();
  ASSERT_EQ(TROBIX_OK, run("INSERT INTO T VALUES (1, 'one')")) << statementError();
  ASSERT_EQ(TROBIX_OK, run("SELECT A, B FROM T")) << statementError();
  EXPECT_EQ(P::FunctionCode_Select, statement->getFunctionCode());
  // Rows that a query returns are not rows affected, so the count is 0 even though one row
  // matches.
  EXPECT_EQ(0, statement->getRowsAffected());
  StatementResultSet* resultSet = statement->getResultSet();
  ASSERT_NE(nullptr, resultSet);
  EXPECT_NE(0, resultSet->getResultSetID().m_cstamp);
  // Columns are numbered from 1. The select list has two, so 2 is the last with a translator and 3
  // yields null.
  ASSERT_NE(nullptr, resultSet->getColumnTranslator(2));
  EXPECT_EQ(nullptr, resultSet->getColumnTranslator(3));
  char name[32];
  TROBIX_Length length = 0;
  EXPECT_EQ(TROBIX_OK, statement->getTableName(name, TROBIX_StringEncodingType::Ascii, sizeof name, &length));
  EXPECT_STREQ("T", name);
  // The query made a single result set, so moving on closes it and finds no further one.
  EXPECT_EQ(TROBIX_NO_DATA_FOUND, statement->getMoreResults(TROBIX_Statement::CLOSE_CURRENT_RESULT, false));
}

TEST_F(StatementOnServer, AutocommitInsertRolledBackOrClosedIsNoCommit) {
  enum class Ending { RolledBackFlags, SessionClosing, Fatal };
  struct Case {
    const char* name;
    Ending ending;
    TROBIX_Retcode rc;
    // This is the expected increase of the rollback counter. The commit counter must stay where it
    // was in all three cases.
    std::uint32_t rollbacks;
  };
  // A reply flagged as rolled back is still a successful call, but it counts as a rollback and not
  // as a commit. When the session closes or the error is fatal, the call fails and neither counter
  // moves.
  const Case cases[] = {
      {"rolled-back flags", Ending::RolledBackFlags, TROBIX_OK, 1},
      {"session closing", Ending::SessionClosing, TROBIX_NOT_OK, 0},
      {"fatal", Ending::Fatal, TROBIX_NOT_OK, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ConnectionOnServer client;
    ASSERT_EQ(TROBIX_OK, client.connect(server, {{"AUTOCOMMIT", "1"}})) << client.errorText();
    // The server numbers its sessions in the order they were opened, so the one just connected is
    // the last. The number is needed to address the reply flags to it.
    const std::size_t session = server.sessionCount() - 1;
    Statement* s = createStatement(*client.connection);
    ASSERT_NE(nullptr, s);
    // The server and its tables outlive a single pass of the loop, hence IF NOT EXISTS. The
    // statement runs before the counters are read, so that its own commit is not part of the
    // comparison.
    ASSERT_EQ(TROBIX_OK, run(*s, "CREATE TABLE IF NOT EXISTS T (A INT)")) << errorText(s->error());
    const std::uint32_t commits = client.connection->getCounter(ProfileCounters::COMMITCOUNT);
    const std::uint32_t rollbacks = client.connection->getCounter(ProfileCounters::ROLLBACKCOUNT);
    TestServer::Hooks hooks;
    // At most one of the two hooks is on. For the rolled-back case both stay off, and the flags of
    // the next reply are set instead.
    hooks.sessionClosing = c.ending == Ending::SessionClosing;
    hooks.fatalError = c.ending == Ending::Fatal;
    server.setHooks(hooks);
    if (c.ending == Ending::RolledBackFlags) {
      TestServer::ReplyFlags flags;
      flags.rolledBack = true;
      server.setNextReplyFlags(session, flags);
    }
    EXPECT_EQ(c.rc, run(*s, "INSERT INTO T VALUES (1)")) << errorText(s->error());
    // The call leaves an error code exactly when it does not return TROBIX_OK.
    EXPECT_EQ(c.rc != TROBIX_OK, s->error().getErrorCode() != 0);
    EXPECT_EQ(commits, client.connection->getCounter(ProfileCounters::COMMITCOUNT));
    EXPECT_EQ(rollbacks + c.rollbacks, client.connection->getCounter(ProfileCounters::ROLLBACKCOUNT));
    // The hooks belong to the server and not to the session. Left on, they would also hit the
    // statements that prepare the next case.
    server.setHooks(TestServer::Hooks());
    releaseStatement(*client.connection, s);
  }
}

TEST_F(StatementOnServer, BatchOfTextsWithAFailureAndAWarning) {
  connectOrFail({{"AUTOCOMMIT", "1"}});
  ASSERT_EQ(TROBIX_OK, run("CREATE TABLE T (A INT)")) << statementError();
  ASSERT_EQ(TROBIX_OK, run("INSERT INTO T VALUES (1)")) << statementError();
  ASSERT_EQ(TROBIX_OK, run("INSERT INTO T VALUES (2)")) << statementError();
  // The second text fails because its table does not exist. The third has to run all the same, and
  // by then it finds the rows 1, 2 and 3.
  const char* texts[] = {"INSERT INTO T VALUES (3)", "INSERT INTO NOWHERE VALUES (1)", "UPDATE T SET A = A + 10"};
  for (const char* t : texts) ASSERT_EQ(TROBIX_OK, statement->addBatch(t, -3, TROBIX_StringEncodingType::Ascii));
  const std::size_t before = server.requests(0).size();
  // The batch as a whole returns TROBIX_OK although one text failed. The caller finds the failure
  // in the row status and in the error list.
  EXPECT_EQ(TROBIX_OK, statement->executeBatch()) << statementError();
  EXPECT_EQ(before + 3, server.requests(0).size());  // one request per text
  // There is one status entry per text, holding its row count or TROBIX_EXECUTE_FAILED. The total
  // adds up the successful ones: 1 for the insert and 3 for the update give 4.
  ASSERT_EQ(3, statement->getRowArraySize());
  EXPECT_EQ(1, statement->getRowStatus()[0]);
  EXPECT_EQ(TROBIX_EXECUTE_FAILED, statement->getRowStatus()[1]);
  EXPECT_EQ(3, statement->getRowStatus()[2]);
  EXPECT_EQ(4, statement->getRowsAffected());
  EXPECT_EQ(1u, statement->error().getTotalErrorCount());
  EXPECT_FALSE(statement->error().isWarning());

  // All warnings: every text ran, so the batch succeeded with information.
  ASSERT_EQ(TROBIX_OK, statement->clearBatch());
  // The update before has left 11, 12 and 13, so the delete hits exactly the row inserted here,
  // and each text affects one row.
  for (const char* t : {"INSERT INTO T VALUES (4)", "DELETE FROM T WHERE A = 4"})
    ASSERT_EQ(TROBIX_OK, statement->addBatch(t, -3, TROBIX_StringEncodingType::Ascii));
  TestServer::Hooks hooks;
  hooks.warning = true;
  server.setHooks(hooks);
  EXPECT_EQ(TROBIX_SUCCESS_WITH_INFO, statement->executeBatch()) << statementError();
  EXPECT_EQ(1, statement->getRowStatus()[0]);
  EXPECT_EQ(1, statement->getRowStatus()[1]);
  EXPECT_EQ(2, statement->getRowsAffected());
  // Each text brings a warning of its own, and the list keeps both. As no real error is among
  // them, it still reads as a warning.
  EXPECT_EQ(2u, statement->error().getTotalErrorCount());
  EXPECT_TRUE(statement->error().isWarning());

  // Without texts nothing is sent.
  ASSERT_EQ(TROBIX_OK, statement->clearBatch());
  // The request count is taken after clearBatch(), so that the comparison covers nothing but the
  // empty executeBatch().
  const std::size_t quiet = server.requests(0).size();
  EXPECT_EQ(TROBIX_NO_DATA_FOUND, statement->executeBatch());
  EXPECT_EQ(quiet, server.requests(0).size());
}

// The row count of T as the server holds it, read on a connection of its own.
int countRows(const TestServer::Server& server) {
  ConnectionOnServer reader;
  // A result of -1 means that the count could not be taken, which keeps it apart from an empty
  // table with its 0.
  if (reader.connect(server, {{"AUTOCOMMIT", "1"}}) != TROBIX_OK) return -1;
  Statement* s = createStatement(*reader.connection);
  if (s == nullptr) return -1;
  // Every row is updated to itself: the count is the rows affected.
  int rows = -1;
  const TROBIX_Retcode rc = s->execute("UPDATE T SET A = A", -3, TROBIX_StringEncodingType::Ascii, true);
  // An empty table answers with TROBIX_NO_DATA_FOUND, since the update hits nothing, and that is a
  // valid count of 0.
  if (rc == TROBIX_OK || rc == TROBIX_NO_DATA_FOUND) rows = static_cast<int>(s->getRowsAffected());
  releaseStatement(*reader.connection, s);
  return rows;
}

TEST_F(StatementOnServer, SessionResetWhileIdleIsSentAgainOnTheNewSession) {
  // At isolation level 2 or higher nothing is sent again: the new session
  // could read what the lost one would not have.
  struct Case {
    // The level set before the session is lost decides the outcome. At 1 the second insert is
    // repeated and the table ends with two rows; at 2 it is reported as failed and the one row
    // from before remains.
    int isolation;
    TROBIX_Retcode rc;
    int rows;
  };
  for (const Case& c : {Case{1, TROBIX_OK, 2}, Case{2, TROBIX_NOT_OK, 1}}) {
    SCOPED_TRACE(c.isolation);
    ConnectionOnServer client;
    ASSERT_EQ(TROBIX_OK, client.connect(server, {{"AUTOCOMMIT", "1"}, {"RECONNECT", "1"}})) << client.errorText();
    Statement* s = createStatement(*client.connection);
    ASSERT_NE(nullptr, s);
    // The second pass finds the table left by the first, rows included, so it is dropped to let
    // the count start from zero again.
    ASSERT_EQ(TROBIX_OK, run(*s, "DROP TABLE IF EXISTS T")) << errorText(s->error());
    ASSERT_EQ(TROBIX_OK, run(*s, "CREATE TABLE T (A INT)")) << errorText(s->error());
    ASSERT_EQ(TROBIX_OK, client.connection->setTransactionIsolation(c.isolation, false)) << client.errorText();
    const std::size_t session = server.sessionCount() - 1;
    TestServer::Hooks hooks;
    // The server still answers the next request and then resets the session, so the connection is
    // lost while no request is under way.
    hooks.resetIdle = true;
    server.setHooks(hooks);
    ASSERT_EQ(TROBIX_OK, run(*s, "INSERT INTO T VALUES (1)")) << errorText(s->error());
    // The hook has to be off before the next insert, or the session opened for the repeat would be
    // reset as well.
    server.setHooks(TestServer::Hooks());
    // Waiting makes sure that the reset has happened before the next insert is sent. Otherwise the
    // insert could still go out on the old session, and the test would meet a lost reply instead
    // of a failed send.
    ASSERT_TRUE(server.waitForReset(session));
    // The send fails; the request never reached the server.
    EXPECT_EQ(c.rc, run(*s, "INSERT INTO T VALUES (2)")) << errorText(s->error());
    if (c.rc == TROBIX_OK) {
      EXPECT_EQ(1, s->getRowsAffected());
      // The reconnect opened a further session, which is now the last one. The repeated text must
      // be found there.
      const std::vector<std::string> sent = commands(server, server.sessionCount() - 1);
      ASSERT_FALSE(sent.empty());
      EXPECT_EQ("INSERT INTO T VALUES (2)", sent.back());
    } else {
      EXPECT_EQ(-10108, s->error().getErrorCode()) << errorText(s->error());
    }
    EXPECT_EQ(c.rows, countRows(server));
    releaseStatement(*client.connection, s);
  }
}

// Statements created while the connection has a statement list join it and
// leave it when released; the list is what a reconnect and a counter
// collection walk.
class ListedStatements {
 public:
  // The list is handed to the connection once it is complete, and statements made through create()
  // after that join it. The mutex is created through the connection's own runtime and allocator
  // and destroyed the same way.
  explicit ListedStatements(Connection& connection)
      : m_connection(connection), m_lock(newMutex(connection)), m_list(&connection.runtime, m_lock) {
    m_connection.setStatementList(&m_list);
  }
  // The order matters: the statements are released while the connection still has the list, so
  // that they can leave it. Then the connection lets go of the list, and the mutex is destroyed
  // last.
  ~ListedStatements() {
    for (Statement* s : m_statements) releaseStatement(m_connection, s);
    m_connection.setStatementList(nullptr);
    if (m_lock != nullptr) m_connection.runtime.destroyMutex(m_lock, m_connection.allocator);
  }
  Statement* create() {
    Statement* s = createStatement(m_connection);
    if (s != nullptr) m_statements.push_back(s);
    return s;
  }
  // The statement must come from create() and not have been released yet, since erasing a position
  // that was not found is undefined. Taking it out of the vector keeps the destructor from
  // releasing it a second time.
  void release(Statement* s) {
    m_statements.erase(std::find(m_statements.begin(), m_statements.end(), s));
    releaseStatement(m_connection, s);
  }

 private:
  static void* newMutex(Connection& connection) {
    void* lock = nullptr;
    return connection.runtime.createMutex(lock, connection.allocator) ? lock : nullptr;
  }

  // Members are initialised in the order in which they are declared. m_lock has to stand before
  // m_list, which takes the mutex in its constructor.
  Connection& m_connection;
  void* m_lock;
  StatementList m_list;
  // These statements belong to this object: those still in the vector when it ends are released by
  // its destructor.
  std::vector<Statement*> m_statements;
};

TEST_F(StatementOnServer, IdleStatementLearnsOfAReconnectCausedByAnother) {
  // Without autocommit the count belonged to a transaction the lost session
  // took with it, so it is no longer reported.
  struct Case {
    const char* autocommit;
    std::int64_t rowsAfter;
    int error;
  };
  // Without autocommit the insert is gone with the old session, so the count drops from 1 to 0 and
  // -10108 is reported. With autocommit it was already committed, so the count of 1 stays and
  // there is no error.
  for (const Case& c : {Case{"0", 0, -10108}, Case{"1", 1, 0}}) {
    SCOPED_TRACE(c.autocommit);
    ConnectionOnServer client;
    ASSERT_EQ(TROBIX_OK, client.connect(server, {{"AUTOCOMMIT", c.autocommit}, {"RECONNECT", "1"}}))
        << client.errorText();
    ListedStatements statements(*client.connection);
    Statement* idle = statements.create();
    Statement* busy = statements.create();
    Statement* gone = statements.create();
    ASSERT_TRUE(idle != nullptr && busy != nullptr && gone != nullptr);
    // A released statement is out of the list: the reconnect must not reach it.
    statements.release(gone);
    ASSERT_EQ(TROBIX_OK, run(*busy, "DROP TABLE IF EXISTS T")) << errorText(busy->error());
    ASSERT_EQ(TROBIX_OK, run(*busy, "CREATE TABLE T (A INT)")) << errorText(busy->error());
    const std::size_t session = server.sessionCount() - 1;
    TestServer::Hooks hooks;
    // The insert by idle is the last request this session answers. Its statement then does nothing
    // more, so it can learn of the loss only through the reconnect that busy sets off.
    hooks.resetIdle = true;
    server.setHooks(hooks);
    ASSERT_EQ(TROBIX_OK, run(*idle, "INSERT INTO T VALUES (1)")) << errorText(idle->error());
    server.setHooks(TestServer::Hooks());
    ASSERT_TRUE(server.waitForReset(session));
    EXPECT_EQ(1, idle->getRowsAffected());
    // The return code is left unchecked, as this call is there to run into the dead session and
    // make the connection open a new one.
    run(*busy, "SELECT 1 FROM DUMMY");
    // The variable is an index, so there were session + 1 sessions before. A larger number means
    // that a new one was opened.
    ASSERT_GT(server.sessionCount(), session + 1) << "no reconnect";
    // The list is emptied first, so that an error found below was raised by getRowsAffected().
    // That call therefore has to come before the error code is read.
    idle->clearError();
    EXPECT_EQ(c.rowsAfter, idle->getRowsAffected());
    EXPECT_EQ(c.error, idle->error().getErrorCode()) << errorText(idle->error());
  }
}

TEST_F(StatementOnServer, CountersOfLiveStatementsAreCollectedOnce) {
  // connect() is used instead of connectOrFail(), so that the fixture makes no statement of its
  // own and the counts come from the one created in the list.
  ASSERT_EQ(TROBIX_OK, connect(server, {{"AUTOCOMMIT", "1"}})) << errorText();
  const std::uint32_t before = connection->getCounter(ProfileCounters::EXECUTECOUNT);
  {
    ListedStatements statements(*connection);
    Statement* s = statements.create();
    ASSERT_NE(nullptr, s);
    ASSERT_EQ(TROBIX_OK, run(*s, "CREATE TABLE T (A INT)")) << errorText(s->error());
    ASSERT_EQ(TROBIX_OK, run(*s, "INSERT INTO T VALUES (1)")) << errorText(s->error());
    connection->collectCounters();
    EXPECT_EQ(before + 2, connection->getCounter(ProfileCounters::EXECUTECOUNT));
    EXPECT_EQ(1u, connection->getCounter(ProfileCounters::INSERTCOUNT));
    // Collecting moves the counts to the connection and leaves zero in the statement. That is what
    // keeps a later collection from adding them twice.
    EXPECT_EQ(0u, s->getCounter(StatementProfile::EXECUTECOUNT_STMT));
    // A second collection finds nothing new; the release hands over only
    // what was counted since.
    connection->collectCounters();
    EXPECT_EQ(before + 2, connection->getCounter(ProfileCounters::EXECUTECOUNT));
    // This third execution is not followed by a collection. It reaches the connection when the
    // block ends and the list releases the statement, which gives before + 3 and a second insert.
    ASSERT_EQ(TROBIX_OK, run(*s, "INSERT INTO T VALUES (2)")) << errorText(s->error());
  }
  EXPECT_EQ(before + 3, connection->getCounter(ProfileCounters::EXECUTECOUNT));
  EXPECT_EQ(2u, connection->getCounter(ProfileCounters::INSERTCOUNT));
}

TEST_F(StatementOnServer, CollectingWhileAStatementRunsLosesNoCount) {
  ASSERT_EQ(TROBIX_OK, connect(server, {{"AUTOCOMMIT", "1"}})) << errorText();
  const std::uint32_t before = connection->getCounter(ProfileCounters::SELECTCOUNT);
  constexpr int kRuns = 40;
  {
    ListedStatements statements(*connection);
    Statement* s = statements.create();
    ASSERT_NE(nullptr, s);
    // The flag is shared by both threads while they run, so it is atomic. The failure counter can
    // be a plain int because it is written by the runner and read here after the join.
    std::atomic<bool> done{false};
    int failures = 0;
    std::thread runner([&] {
      for (int i = 0; i < kRuns; ++i)
        if (run(*s, "SELECT 1 FROM DUMMY") == TROBIX_NOT_OK) ++failures;
      done = true;
    });
    while (!done) connection->collectCounters();
    runner.join();
    EXPECT_EQ(0, failures);
  }
  // The check comes after the block has released the statement, which hands over what the last
  // collection did not catch. An execution counted between the reading and the resetting of a
  // counter must not vanish, so the total has to be exactly 40 higher.
  EXPECT_EQ(before + kRuns, connection->getCounter(ProfileCounters::SELECTCOUNT));
}

TEST_F(StatementOnServer, LostReplyOfAQueryIsRepeated) {
  connectOrFail({{"AUTOCOMMIT", "1"}, {"RECONNECT", "1"}});
  ASSERT_EQ(TROBIX_OK, run("CREATE TABLE T (A INT)")) << statementError();
  ASSERT_EQ(TROBIX_OK, run("INSERT INTO T VALUES (1)")) << statementError();
  // The server takes the request and closes the connection without answering. A query changes
  // nothing, so the client may send it again on a new session, and the caller sees an ordinary
  // success.
  server.setNextFault({TestServer::Fault::CloseBeforeReply, 0, 0, 0});
  EXPECT_EQ(TROBIX_OK, run("SELECT A FROM T")) << statementError();
  ASSERT_EQ(1u, statement->getResultSetCount());
  EXPECT_EQ(1, dynamic_cast<ResultSet&>(*statement->getResultSet()).getCurrentChunk()->getSize());
}

TEST_F(StatementOnServer, LostReplyOfAnAutocommitInsertIsNotRepeated) {
  connectOrFail({{"AUTOCOMMIT", "1"}, {"RECONNECT", "1"}});
  ASSERT_EQ(TROBIX_OK, run("CREATE TABLE T (A INT)")) << statementError();
  server.setNextFault({TestServer::Fault::CloseBeforeReply, 0, 0, 0});
  // It may have run: the caller is told so, and it is not sent twice.
  EXPECT_EQ(TROBIX_NOT_OK, run("INSERT INTO T VALUES (1)"));
  EXPECT_EQ(-10807, statement->error().getErrorCode()) << statementError();
  // One row shows that the insert did run although its reply was lost. Had it been sent again,
  // there would be two.
  EXPECT_EQ(1, countRows(server));
  // The statement goes on working on the new session.
  EXPECT_EQ(TROBIX_OK, run("INSERT INTO T VALUES (2)")) << statementError();
  EXPECT_EQ(2, countRows(server));
}

// Whether a lost reply's text goes again is judged on that text, not on
// the one the statement ran before: texts in the statement's own encoding
// are held from one execute to the next.
TEST_F(StatementOnServer, LostReplyIsJudgedByTheTextItAnswers) {
  connectOrFail({{"AUTOCOMMIT", "1"}, {"RECONNECT", "1"}});
  // Passing UTF-8 with an explicit length gives the statement texts in its own encoding, the kind
  // it holds on to between executions.
  const auto runUtf8 = [&](const char* sql) {
    return statement->execute(sql, static_cast<TROBIX_Length>(std::strlen(sql)), TROBIX_StringEncodingType::UTF8, true);
  };
  ASSERT_EQ(TROBIX_OK, run("CREATE TABLE T (A INT)")) << statementError();
  ASSERT_EQ(TROBIX_OK, runUtf8("SELECT 1 FROM DUMMY")) << statementError();
  ASSERT_EQ(TROBIX_OK, runUtf8("SELECT 1 FROM DUMMY")) << statementError();
  server.setNextFault({TestServer::Fault::CloseBeforeReply, 0, 0, 0});
  // The text held from before is a query. Judged by that one, the insert would be sent again and
  // the table would have two rows instead of one.
  EXPECT_EQ(TROBIX_NOT_OK, runUtf8("INSERT INTO T VALUES (1)"));
  EXPECT_EQ(-10807, statement->error().getErrorCode()) << statementError();
  EXPECT_EQ(1, countRows(server));
  ASSERT_EQ(TROBIX_OK, runUtf8("INSERT INTO T VALUES (2)")) << statementError();
  // Now the other way round: the text before is an insert and the one that loses its reply is a
  // query. It has to be repeated, and it finds the rows 1 and 2.
  server.setNextFault({TestServer::Fault::CloseBeforeReply, 0, 0, 0});
  EXPECT_EQ(TROBIX_OK, runUtf8("SELECT A FROM T")) << statementError();
  ASSERT_EQ(1u, statement->getResultSetCount());
  EXPECT_EQ(2, dynamic_cast<ResultSet&>(*statement->getResultSet()).getCurrentChunk()->getSize());
}

TEST_F(StatementOnServer, RepeatsStopAfterThree) {
  connectOrFail({{"AUTOCOMMIT", "1"}, {"RECONNECT", "1"}});
  TestServer::Hooks hooks;
  // New sessions are to be lost as well, so that a repeat meets the same failure as the first
  // send. Without a limit the client would go on reconnecting.
  hooks.resetAfterConnect = true;
  server.setHooks(hooks);
  hooks.resetIdle = true;
  // The current session goes too, after one more reply.
  server.setHooks(hooks);
  ASSERT_EQ(TROBIX_OK, run("SELECT 1 FROM DUMMY")) << statementError();
  ASSERT_TRUE(server.waitForReset(0));
  const std::size_t sessions = server.sessionCount();
  EXPECT_EQ(TROBIX_NOT_OK, run("SELECT 1 FROM DUMMY"));
  EXPECT_EQ(-10108, statement->error().getErrorCode()) << statementError();
  // The first send and three repeats, each failing on a session of its own.
  EXPECT_LE(server.sessionCount(), sessions + 4);
  server.setHooks(TestServer::Hooks());
}

TEST_F(StatementOnServer, CurrentSchemaIsSetAtConnect) {
  ASSERT_EQ(TROBIX_OK, connect(server, {{"CURRENTSCHEMA", "MYSCHEMA"}})) << errorText();
  // The schema is set by a statement that connect() itself sends. Comparing the full list shows
  // that nothing else with a command text went out.
  EXPECT_EQ(std::vector<std::string>{"SET SCHEMA MYSCHEMA"}, commands(server));
}

TEST_F(StatementOnServer, CurrentSchemaCarryingAStatementIsRefused) {
  // The value goes into the text of a SET SCHEMA statement, so one that would bring in a second
  // statement is refused on the client. No command reaches the server, and the connection ends up
  // closed.
  EXPECT_EQ(TROBIX_NOT_OK, connect(server, {{"CURRENTSCHEMA", "X; DROP TABLE T"}}));
  EXPECT_EQ(-10709, connection->error().getErrorCode()) << errorText();
  EXPECT_TRUE(commands(server).empty());
  EXPECT_TRUE(connection->isClosed());
}

// An execute reply that contradicts itself or its function code is an
// invalid reply, never a shorter, empty or another result: the session it
// came on ends as after a stray reply, with the reason in the error.
TEST_F(StatementOnServer, SelfContradictingExecuteReplyEndsTheSession) {
  using statementtest::le32;
  using statementtest::part;
  // The arguments of part() after the kind are the attributes, the number of elements the part
  // claims, and its data. The cases below contradict themselves by leaving parts out, adding some,
  // or making number and data disagree.
  const Bytes id = part(P::PartKind_ResultSetID, 0, 1, Bytes{1, 0, 0, 0, 0, 0, 0, 0});
  const Bytes count = part(P::PartKind_RowsAffected, 0, 1, le32(1));
  const Bytes columns = part(P::PartKind_ResultSetMetadata, 0, 1, statementtest::intColumn());
  // INT rows: indicator 1 and the value.
  const Bytes twoRows = {1, 5, 0, 0, 0, 1, 6, 0, 0, 0};
  struct Case {
    const char* name;
    std::int16_t functionCode;
    std::vector<Bytes> parts;
    const char* reason;
  };
  // The two rows take 10 bytes, 5 for each, so claiming one row leaves 5 bytes over. Attribute 8
  // says "row not found" while the same part carries both rows.
  const Case cases[] = {
      {"update without a count", 3, {}, "no rows-affected count"},
      {"count of -4", 3, {part(P::PartKind_RowsAffected, 0, 1, le32(-4))}, "broken rows-affected count"},
      {"two counts, one value", 4, {part(P::PartKind_RowsAffected, 0, 2, le32(1))}, "broken rows-affected count"},
      {"query without a result set id", 5, {columns, part(P::PartKind_ResultSet, 0, 2, twoRows)},
       "no result set id"},
      {"insert with a result set id", 2, {id, columns, count}, "makes no result set"},
      {"row not found beside rows", 5, {id, columns, part(P::PartKind_ResultSet, 8, 2, twoRows)},
       "\"row not found\" beside rows"},
      {"first rows not all counted", 5, {id, columns, part(P::PartKind_ResultSet, 0, 1, twoRows)},
       "rows do not match their count"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ConnectionOnServer own;
    // A refused reply costs the session, so each case has a connection of its own. RECONNECT is
    // off because a new session would hide that the old one has ended.
    ASSERT_EQ(TROBIX_OK, own.connect(server, {{"AUTOCOMMIT", "1"}, {"RECONNECT", "0"}})) << own.errorText();
    Statement* s = createStatement(*own.connection);
    ASSERT_NE(nullptr, s);
    // The session's id is kept now, so that the connection can still be asked about it after the
    // session has ended.
    const ClientConnectionID session = own.connection->getPhysicalConnections().getAnchorConnection();
    // The builder refers to the case by reference, and it is taken off again right after the one
    // execution.
    server.setReplyBuilder(P::MessageType_ExecuteDirect, [&c](const Bytes& request) {
      Bytes reply = statementtest::reply(c.functionCode, c.parts);
      // The reply starts with the same 12 bytes as the request, so it passes as the answer to that
      // request. What remains to be refused is the contradiction in its parts.
      for (std::size_t i = 0; i < 12 && i < request.size(); ++i) reply[i] = request[i];
      return reply;
    });
    // The text is the same query in all cases. It is the function code in the reply, and not the
    // text sent, that the parts are measured against.
    EXPECT_EQ(TROBIX_NOT_OK, s->execute("SELECT 1 FROM DUMMY", -3, TROBIX_StringEncodingType::Ascii, true));
    server.setReplyBuilder(P::MessageType_ExecuteDirect, nullptr);
    EXPECT_EQ(-10807, s->error().getErrorCode(0)) << own.errorText(s->error());
    EXPECT_NE(std::string::npos, own.errorText(s->error()).find(c.reason)) << own.errorText(s->error());
    // Parts that were readable, such as a valid id with its columns, must not leave a half-built
    // result set behind.
    EXPECT_EQ(0u, s->getResultSetCount());
    EXPECT_FALSE(own.connection->isValidForConnection(session));
    EXPECT_TRUE(own.connection->isClosed());
    releaseStatement(*own.connection, s);
  }
}

// An error reply whose entry claims more text than its part holds cannot be
// read: it is refused as a malformed reply (the session ends, -10807),
// never taken for a success with no rows, direct or prepared.
TEST_F(StatementOnServer, ErrorEntryBeyondItsPartIsAMalformedReply) {
  struct Case {
    const char* name;
    const char* sql;
    bool prepared;
  };
  const Case cases[] = {
      {"failing SELECT, direct", "SELECT * FROM NO_SUCH_TABLE", false},
      {"duplicate key, direct", "INSERT INTO DUP VALUES (1)", false},
      {"failing SELECT, prepared", "SELECT K FROM DUP", true},
      {"duplicate key, prepared", "INSERT INTO DUP VALUES (1)", true},
  };
  // The error entry's text length, after the packet (32), segment (24) and
  // part (16) headers and the entry's code and position.
  constexpr std::size_t kTextLengthAt = 32 + 24 + 16 + 8;
  // Starts from a well-formed error reply to this very request and overwrites four bytes, at
  // offset 32 + 24 + 16 + 8 = 80. The entry then claims 2147483632 bytes of text, far more than
  // the part holds, while the rest of the reply stays as it was.
  const auto damaged = [](const Bytes& request) {
    Bytes reply = TestServer::errorReply(TestServer::requestSessionId(request), TestServer::requestPacketCount(request),
                                         301, "23000", "unique constraint violated");
    const Bytes claimed = statementtest::le32(0x7FFFFFF0);
    std::copy(claimed.begin(), claimed.end(), reply.begin() + kTextLengthAt);
    return reply;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ConnectionOnServer own;
    ASSERT_EQ(TROBIX_OK, own.connect(server, {{"AUTOCOMMIT", "1"}, {"RECONNECT", "0"}})) << own.errorText();
    // This statement also creates the table. The result is discarded because from the second case
    // on the table is already there.
    Statement* direct = createStatement(*own.connection);
    ASSERT_NE(nullptr, direct);
    (void)direct->execute("CREATE TABLE DUP (K INT PRIMARY KEY)", -3, TROBIX_StringEncodingType::Ascii, true);
    PreparedStatement* prepared = nullptr;
    if (c.prepared) {
      // Preparing comes before the damaged replies are switched on, so it gets a proper answer and
      // the failure falls on the execution alone.
      prepared = createPreparedStatement(*own.connection);
      ASSERT_NE(nullptr, prepared);
      ASSERT_EQ(TROBIX_OK, prepared->prepare(c.sql, -3, TROBIX_StringEncodingType::Ascii))
          << own.errorText(prepared->error());
    }
    // The two ways of executing send different message types, and the builder answers just the
    // type it is registered for.
    const P::MessageTypeEnum type = c.prepared ? P::MessageType_Execute : P::MessageType_ExecuteDirect;
    server.setReplyBuilder(type, damaged);
    const TROBIX_Retcode rc = c.prepared ? prepared->execute()
                                         : direct->execute(c.sql, -3, TROBIX_StringEncodingType::Ascii, true);
    server.setReplyBuilder(type, nullptr);
    // The error has to be on the statement that ran. In the prepared cases, direct has done no
    // more than create the table.
    Statement* ran = c.prepared ? prepared : direct;
    EXPECT_EQ(TROBIX_NOT_OK, rc);
    EXPECT_EQ(-10807, ran->error().getErrorCode(0)) << own.errorText(ran->error());
    EXPECT_NE(std::string::npos, own.errorText(ran->error()).find("error entry does not lie within its part"))
        << own.errorText(ran->error());
    EXPECT_EQ(0u, ran->getResultSetCount());
    EXPECT_TRUE(own.connection->isClosed());
    // Both statements go back while their connection object still exists, although its session has
    // ended by now.
    if (prepared != nullptr) releaseStatement(*own.connection, prepared);
    releaseStatement(*own.connection, direct);
  }
}

}  // namespace
}  // namespace TROBIX
