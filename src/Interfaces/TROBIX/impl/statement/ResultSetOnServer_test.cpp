// Result sets of queries run through a statement against the loopback test
// server: what each move sends, and values of the served types.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "Interfaces/TROBIX/impl/resultset/ResultSet.hpp"
#include "Interfaces/TROBIX/impl/statement/ConnectionStatements.hpp"
#include "Interfaces/TROBIX/impl/statement/Statement.hpp"
#include "TestServerFixture.hpp"
#include "testsupport/ConnectionOnServer.hpp"
#include "testsupport/TraceCapture.hpp"

namespace TROBIX {
namespace {

namespace P = Communication::Protocol;

TestServer::Server::Options serverOptions() {
  TestServer::Server::Options options;
  options.defaultFetchSize = 10;  // a query's first chunk holds 10 rows
  options.connectOptions.push_back(
      {P::ConnectOption_ScrollableResultSet, TestServer::ConnectOptionSetting::Kind::Bool, 1, std::string()});
  return options;
}

class ResultSetOnServer : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server.start());
    ASSERT_EQ(TROBIX_OK, client.connect(server, {{"SCROLLABLERESULT", "1"}, {"AUTOCOMMIT", "1"}}))
        << client.errorText();
    statement = createStatement(*client.connection);
    ASSERT_NE(nullptr, statement);
  }
  void TearDown() override {
    if (statement != nullptr) releaseStatement(*client.connection, statement);
    server.stop();
  }

  void run(const std::string& sql) {
    ASSERT_EQ(TROBIX_OK, statement->execute(sql.c_str(), static_cast<TROBIX_Length>(sql.size()),
                                            TROBIX_StringEncodingType::UTF8, true))
        << sql << ": " << client.errorText(statement->error());
  }
  void table(int rows) {
    run("CREATE TABLE T (A INTEGER, B VARCHAR(20))");
    for (int r = 1; r <= rows; ++r) run("INSERT INTO T VALUES (" + std::to_string(r) + ", 'row" + std::to_string(r) + "')");
  }
  ResultSet* query(const std::string& sql) {
    run(sql);
    ResultSet* rs = dynamic_cast<ResultSet*>(statement->getResultSet());
    EXPECT_NE(nullptr, rs);
    return rs;
  }
  int intValue(ResultSet& rs) {
    int value = -1;
    TROBIX_Length indicator = 0;
    EXPECT_EQ(TROBIX_OK, rs.getObject(1, &value, sizeof value, TROBIX_HOSTTYPE_INT4, &indicator, false))
        << client.errorText(rs.error());
    return value;
  }
  // The message types the session sent so far.
  std::vector<int> sent() {
    std::vector<int> types;
    for (const TestServer::Bytes& r : server.requests(0)) types.push_back(TestServer::messageTypeOf(r));
    return types;
  }
  std::size_t sentCount() { return server.requests(0).size(); }
  // The kind and first data byte of each part of a request's first segment.
  static std::vector<std::pair<int, int>> partsOf(const TestServer::Bytes& request) {
    std::vector<std::pair<int, int>> parts;
    const std::size_t count = request.size() > 41 ? (request[40] | request[41] << 8) : 0;
    std::size_t at = 56;
    for (std::size_t i = 0; i < count && at + 16 < request.size(); ++i) {
      const std::size_t length = request[at + 8] | request[at + 9] << 8 | request[at + 10] << 16;
      parts.emplace_back(request[at], request[at + 16]);
      at += 16 + (length + 7) / 8 * 8;
    }
    return parts;
  }

  TestServer::Server server{serverOptions()};
  testsupport::ConnectionOnServer client;
  Statement* statement = nullptr;
};

TEST_F(ResultSetOnServer, ForwardOnlyFetchesOnlyPastItsChunk) {
  table(25);
  statement->setFetchSize(10);
  ResultSet* rs = query("SELECT A, B FROM T ORDER BY A");
  ASSERT_NE(nullptr, rs);
  const std::size_t before = sentCount();
  for (int row = 1; row <= 10; ++row) {
    ASSERT_EQ(TROBIX_OK, rs->next());
    EXPECT_EQ(row, intValue(*rs));
  }
  EXPECT_EQ(before, sentCount());
  ASSERT_EQ(TROBIX_OK, rs->next()) << client.errorText(rs->error());
  ASSERT_EQ(before + 1, sentCount());
  const TestServer::Bytes fetch = server.requests(0).back();
  EXPECT_EQ(P::MessageType_FetchNext, TestServer::messageTypeOf(fetch));
  // After the parts the connection owes the session: the result-set id,
  // then the fetch size of 10.
  const std::vector<std::pair<int, int>> parts = partsOf(fetch);
  ASSERT_GE(parts.size(), 2u);
  EXPECT_EQ(13, parts[parts.size() - 2].first);
  EXPECT_EQ(std::make_pair(45, 10), parts.back());
  EXPECT_EQ(11, intValue(*rs));
  for (int row = 12; row <= 25; ++row) ASSERT_EQ(TROBIX_OK, rs->next());
  EXPECT_EQ(25, intValue(*rs));
  const std::size_t sentAtEnd = sentCount();
  EXPECT_EQ(TROBIX_NO_DATA_FOUND, rs->next());
  EXPECT_EQ(0u, rs->error().getTotalErrorCount());
  EXPECT_EQ(sentAtEnd, sentCount());  // rows 21-25 came with the last-packet attribute
  EXPECT_EQ(TROBIX_OK, rs->close());
  EXPECT_EQ(sentAtEnd, sentCount());  // the server closed the cursor itself
}

// A refused first() on a forward-only cursor leaves it where it was: the
// moves after it go on from there and deliver no row a second time.
TEST_F(ResultSetOnServer, RefusedFirstOnForwardOnlyChangesNothing) {
  table(8);
  ResultSet* rs = query("SELECT A FROM T ORDER BY A");
  ASSERT_NE(nullptr, rs);
  for (int row = 1; row <= 5; ++row) ASSERT_EQ(TROBIX_OK, rs->next());
  EXPECT_EQ(TROBIX_NOT_OK, rs->first());
  EXPECT_EQ(-10503, rs->error().getErrorCode());
  EXPECT_EQ(5, rs->getRowNumber());
  EXPECT_EQ(5, intValue(*rs));
  ASSERT_EQ(TROBIX_OK, rs->relative(0)) << client.errorText(rs->error());
  EXPECT_EQ(5, intValue(*rs));
  std::vector<int> rest;
  while (rs->next() == TROBIX_OK) rest.push_back(intValue(*rs));
  EXPECT_EQ((std::vector<int>{6, 7, 8}), rest);
}

// Every row the server sends arrives, exactly once and in order, whatever
// the chunk sizes and value lengths (the reply checks count each chunk's
// rows against its data); the insert's count is the rows it made.
TEST_F(ResultSetOnServer, ManyChunksDeliverEveryRowExactly) {
  constexpr int kRows = 1005;
  run("CREATE TABLE M (A INTEGER, B VARCHAR(400))");
  std::string insert = "INSERT INTO M VALUES ";
  for (int r = 1; r <= kRows; ++r) {
    if (r > 1) insert += ", ";
    // Lengths 0 to 299: short and long length prefixes both.
    insert += "(" + std::to_string(r) + ", '" + std::string(static_cast<std::size_t>(r % 300), 'x') + "')";
  }
  run(insert);
  EXPECT_EQ(kRows, statement->getRowsAffected());
  statement->setFetchSize(7);
  ResultSet* rs = query("SELECT A, B FROM M ORDER BY A");
  ASSERT_NE(nullptr, rs);
  int rows = 0;
  TROBIX_Retcode rc;
  while ((rc = rs->next()) == TROBIX_OK) {
    ++rows;
    ASSERT_EQ(rows, intValue(*rs));
    char text[401] = {};
    TROBIX_Length indicator = 0;
    ASSERT_EQ(TROBIX_OK, rs->getObject(2, text, sizeof text, TROBIX_HOSTTYPE_ASCII, &indicator, true))
        << client.errorText(rs->error());
    ASSERT_EQ(rows % 300, indicator);
  }
  EXPECT_EQ(TROBIX_NO_DATA_FOUND, rc) << client.errorText(rs->error());
  EXPECT_EQ(kRows, rows);
}

// The result's fetches land in the statement's own profile counters, the
// rows and bytes of the first chunk included.
TEST_F(ResultSetOnServer, FetchesCountIntoTheStatementProfile) {
  table(25);
  statement->setFetchSize(10);
  const std::uint32_t fetchesBefore = *statement->getFetchCountCounter();
  const std::uint32_t rowsBefore = *statement->getFetchRowCountCounter();
  const std::uint64_t bytesBefore = *statement->getDataReadSizeCounter();
  ResultSet* rs = query("SELECT A, B FROM T ORDER BY A");
  ASSERT_NE(nullptr, rs);
  while (rs->next() == TROBIX_OK) {
  }
  EXPECT_EQ(0u, rs->error().getTotalErrorCount()) << client.errorText(rs->error());
  EXPECT_EQ(2u, *statement->getFetchCountCounter() - fetchesBefore);  // rows 11-20 and 21-25
  EXPECT_EQ(25u, *statement->getFetchRowCountCounter() - rowsBefore);
  // Each row: INT (defined byte and 4 bytes), VARCHAR (length byte and
  // "row<r>"): 10 bytes for rows 1-9, 11 for rows 10-25.
  EXPECT_EQ(9u * 10 + 16u * 11, *statement->getDataReadSizeCounter() - bytesBefore);
}

// A cursor lives on its session: once a reconnect has replaced that
// session the rows already received still read, but asking for more is
// refused without a request, and the result stays unusable.
TEST_F(ResultSetOnServer, CursorOfAReplacedSessionIsRefused) {
  table(25);
  statement->setFetchSize(10);
  TestServer::Hooks hooks;
  hooks.resetIdle = true;
  server.setHooks(hooks);
  ResultSet* rs = query("SELECT A, B FROM T ORDER BY A");
  server.setHooks(TestServer::Hooks());
  ASSERT_NE(nullptr, rs);
  ASSERT_TRUE(server.waitForReset(0));
  Statement* other = createStatement(*client.connection);
  ASSERT_NE(nullptr, other);
  const std::string sql = "SELECT 1 FROM DUMMY";
  ASSERT_EQ(TROBIX_OK, other->execute(sql.c_str(), static_cast<TROBIX_Length>(sql.size()),
                                      TROBIX_StringEncodingType::UTF8, true))
      << client.errorText(other->error());
  releaseStatement(*client.connection, other);
  const std::size_t sessions = server.sessionCount();
  ASSERT_GE(sessions, 2u);
  const std::size_t sentOnNew = server.requests(sessions - 1).size();
  for (int row = 1; row <= 10; ++row) {
    ASSERT_EQ(TROBIX_OK, rs->next()) << client.errorText(rs->error());
    EXPECT_EQ(row, intValue(*rs));
  }
  EXPECT_EQ(TROBIX_NOT_OK, rs->next());
  EXPECT_EQ(1u, rs->error().getTotalErrorCount());
  EXPECT_STREQ("Session has been reconnected.", rs->error().getErrorText(0));
  EXPECT_EQ(sentOnNew, server.requests(sessions - 1).size());
  EXPECT_EQ(TROBIX_NOT_OK, rs->next());
  EXPECT_EQ(0, rs->getServerProcessingTime());
  EXPECT_EQ(sentOnNew, server.requests(sessions - 1).size());
}

// The open-session check of every move and read takes no lock; a session
// closed by another thread must still stop the very next call, the rows
// already received included, and nothing may be sent.
TEST_F(ResultSetOnServer, SessionClosedByAnotherThreadStopsTheNextMoveAndRead) {
  table(25);
  statement->setFetchSize(10);
  ResultSet* rs = query("SELECT A, B FROM T ORDER BY A");
  ASSERT_NE(nullptr, rs);
  ASSERT_EQ(TROBIX_OK, rs->next());
  EXPECT_EQ(1, intValue(*rs));
  const std::size_t before = sentCount();
  PhysicalConnectionSet& sessions = client.connection->getPhysicalConnections();
  const PhysicalConnectionSet::ConnectionRef session = sessions.getConnection(sessions.getAnchorConnection());
  ASSERT_TRUE(session.is_valid());
  std::thread([&] { session->close(); }).join();
  int value = -1;
  TROBIX_Length indicator = 0;
  EXPECT_EQ(TROBIX_NOT_OK, rs->getObject(1, &value, sizeof value, TROBIX_HOSTTYPE_INT4, &indicator, false));
  EXPECT_EQ("-10821 Session not connected", client.errorText(rs->error()));
  EXPECT_EQ(TROBIX_NOT_OK, rs->next());
  EXPECT_EQ("-10821 Session not connected", client.errorText(rs->error()));
  EXPECT_EQ(before, sentCount());
}

TEST_F(ResultSetOnServer, ScrollableJumpsAndLastRow) {
  table(100);
  statement->setFetchSize(10);
  statement->setResultSetType(TROBIX_Statement::SCROLL_INSENSITIVE);
  ResultSet* rs = query("SELECT A, B FROM T ORDER BY A");
  ASSERT_NE(nullptr, rs);
  ASSERT_EQ(TROBIX_OK, rs->absolute(95)) << client.errorText(rs->error());
  EXPECT_EQ(P::MessageType_FetchAbsolute, sent().back());
  EXPECT_EQ(95, intValue(*rs));
  EXPECT_EQ(100, rs->getRowsInResultSet());
  ASSERT_EQ(TROBIX_OK, rs->absolute(1));
  EXPECT_EQ(1, intValue(*rs));
  ASSERT_EQ(TROBIX_OK, rs->absolute(97));
  EXPECT_EQ(97, rs->getRowNumber());
  EXPECT_EQ(97, intValue(*rs));
  ASSERT_EQ(TROBIX_OK, rs->last());
  EXPECT_EQ(100, intValue(*rs));
  ASSERT_EQ(TROBIX_OK, rs->afterLast());
  ASSERT_EQ(TROBIX_OK, rs->previous());
  EXPECT_EQ(100, intValue(*rs));
  ASSERT_EQ(TROBIX_OK, rs->afterLast());
  ASSERT_EQ(TROBIX_OK, rs->relative(-1));
  EXPECT_EQ(100, intValue(*rs));
  const std::size_t before = sentCount();
  EXPECT_EQ(TROBIX_OK, rs->close());
  EXPECT_EQ(before + 1, sentCount());
  EXPECT_EQ(P::MessageType_CloseResultSet, sent().back());
}

TEST_F(ResultSetOnServer, FetchErrorsFromTheServer) {
  table(25);
  statement->setFetchSize(10);
  ResultSet* rs = query("SELECT A, B FROM T ORDER BY A");
  ASSERT_NE(nullptr, rs);
  for (int row = 1; row <= 10; ++row) ASSERT_EQ(TROBIX_OK, rs->next());
  TestServer::Hooks hooks;
  hooks.fetchError = true;
  server.setHooks(hooks);
  EXPECT_EQ(TROBIX_NOT_OK, rs->next());
  EXPECT_NE(0u, rs->error().getTotalErrorCount());
  server.setHooks(TestServer::Hooks());
  EXPECT_EQ(TROBIX_NOT_OK, rs->next());
  EXPECT_EQ("-10500 Result set is closed (error in previous fetch command)", client.errorText(rs->error()));
}

// A FetchNext reply written by hand that answers its request (session id
// and packet count), one reply segment and, unless `rows` is negative, one
// classic result part counting `rows` rows (with `attributes`) that holds
// the one row INT 1, VARCHAR "ab", or nothing when `rows` is 0.
TestServer::Bytes handWrittenFetchReply(const TestServer::Bytes& request, int rows, unsigned char attributes) {
  const TestServer::Bytes row = rows == 0 ? TestServer::Bytes()
                                          : TestServer::Bytes{0x01, 0x01, 0x00, 0x00, 0x00, 0x02, 'a', 'b'};
  const std::size_t varpart = 24 + (rows < 0 ? 0 : 16 + row.size());
  TestServer::Bytes reply(32 + varpart, 0);
  for (std::size_t i = 0; i < 12; ++i) reply[i] = request[i];
  reply[12] = static_cast<unsigned char>(varpart);  // var-part length
  reply[16] = static_cast<unsigned char>(varpart);  // var-part size
  reply[20] = 1;                                    // one segment
  reply[32] = static_cast<unsigned char>(varpart);  // segment length
  reply[40] = rows < 0 ? 0 : 1;                     // parts
  reply[42] = 1;                                    // segment number
  reply[44] = 2;                                    // segment kind: reply
  if (rows >= 0) {
    reply[56] = P::PartKind_ResultSet;
    reply[57] = attributes;
    reply[58] = static_cast<unsigned char>(rows);       // argument count
    reply[64] = static_cast<unsigned char>(row.size());  // length
    reply[68] = static_cast<unsigned char>(row.size());  // buffer size
    for (std::size_t i = 0; i < row.size(); ++i) reply[72 + i] = row[i];
  }
  return reply;
}

// A fetch reply that lacks its rows or contradicts itself is an invalid
// reply, never fewer rows or none, and the session it came on ends as
// after a stray reply: the call errs with connection down and the reason.
TEST_F(ResultSetOnServer, SelfContradictingFetchReplyEndsTheSession) {
  struct Case {
    const char* name;
    int rows;
    unsigned char attributes;
  };
  const Case cases[] = {
      {"no result part", -1, 0},
      {"three rows counted, one present", 3, 0},
      {"row not found beside a row", 1, 1u << P::PartAttr_Row_not_found},
  };
  table(15);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::ConnectionOnServer own;
    ASSERT_EQ(TROBIX_OK, own.connect(server, {{"AUTOCOMMIT", "1"}, {"RECONNECT", "0"}})) << own.errorText();
    Statement* query = createStatement(*own.connection);
    ASSERT_NE(nullptr, query);
    query->setFetchSize(10);
    const std::string sql = "SELECT A, B FROM T ORDER BY A";
    ASSERT_EQ(TROBIX_OK, query->execute(sql.c_str(), static_cast<TROBIX_Length>(sql.size()),
                                        TROBIX_StringEncodingType::UTF8, true))
        << own.errorText(query->error());
    ResultSet* rs = dynamic_cast<ResultSet*>(query->getResultSet());
    ASSERT_NE(nullptr, rs);
    for (int row = 1; row <= 10; ++row) ASSERT_EQ(TROBIX_OK, rs->next());
    const ClientConnectionID session = own.connection->getPhysicalConnections().getAnchorConnection();
    server.setReplyBuilder(P::MessageType_FetchNext, [&c](const TestServer::Bytes& request) {
      return handWrittenFetchReply(request, c.rows, c.attributes);
    });
    EXPECT_EQ(TROBIX_NOT_OK, rs->next());
    server.setReplyBuilder(P::MessageType_FetchNext, nullptr);
    EXPECT_EQ(-10807, rs->error().getErrorCode(0)) << own.errorText(rs->error());
    EXPECT_NE(std::string::npos, own.errorText(rs->error()).find("Invalid reply packet structure"))
        << own.errorText(rs->error());
    EXPECT_FALSE(own.connection->isValidForConnection(session));
    EXPECT_TRUE(own.connection->isClosed());
    releaseStatement(*own.connection, query);
  }
}

// A row set whose fill failed keeps the failure's error when the fetch goes
// on for the rows its first chunk lacked and finds the end of the result.
TEST_F(ResultSetOnServer, AFailedFillKeepsItsErrorAtTheEndOfTheRows) {
  table(20);
  statement->setFetchSize(10);
  ResultSet* rs = query("SELECT A, B FROM T ORDER BY A");
  ASSERT_NE(nullptr, rs);
  // B ('row1' ...) is no number: the fill of every row fails.
  int values[12] = {};
  TROBIX_Length indicators[12] = {};
  ASSERT_EQ(TROBIX_OK, rs->bindColumn(2, TROBIX_HOSTTYPE_INT4, values, indicators, sizeof values[0], false));
  ASSERT_EQ(TROBIX_OK, rs->setRowSetSize(12));
  ASSERT_EQ(TROBIX_OK, rs->next()) << client.errorText(rs->error());
  // The server answers the fetch of the two rows more with none.
  server.setReplyBuilder(P::MessageType_FetchNext, [](const TestServer::Bytes& request) {
    return handWrittenFetchReply(request, 0, 1u << P::PartAttr_Row_not_found | 1u << P::PartAttr_LastPacket);
  });
  const std::size_t before = sentCount();
  EXPECT_EQ(TROBIX_NOT_OK, rs->fetch());
  server.setReplyBuilder(P::MessageType_FetchNext, nullptr);
  EXPECT_EQ(before + 1, sentCount());
  EXPECT_EQ(-10802, rs->error().getErrorCode()) << client.errorText(rs->error());
}

TEST_F(ResultSetOnServer, LongVarcharInPieces) {
  run("CREATE TABLE L (V VARCHAR(1000))");
  std::string value;
  for (int i = 0; i < 1000; ++i) value += static_cast<char>('a' + i % 26);
  run("INSERT INTO L VALUES ('" + value + "')");
  ResultSet* rs = query("SELECT V FROM L");
  ASSERT_NE(nullptr, rs);
  ASSERT_EQ(TROBIX_OK, rs->next());
  std::string whole;
  char piece[17];
  TROBIX_Length indicator = 0;
  TROBIX_Retcode rc = TROBIX_DATA_TRUNC;
  for (int i = 0; i < 100 && rc == TROBIX_DATA_TRUNC; ++i) {
    rc = rs->getObject(1, piece, sizeof piece, TROBIX_HOSTTYPE_ASCII, &indicator, true);
    whole += piece;
  }
  EXPECT_EQ(TROBIX_OK, rc);
  EXPECT_EQ(value, whole);
}

// One row of every served type, then a row of NULLs, each column read into
// the host types the Python module asks for, and every number into INT4
// and ASCII as well.
TEST_F(ResultSetOnServer, ValuesOfEveryServedType) {
  run("CREATE TABLE V (TI TINYINT, SI SMALLINT, I INTEGER, BI BIGINT, D DECIMAL(18,2), R REAL, DB DOUBLE, "
      "C CHAR(3), VC VARCHAR(20), NV NVARCHAR(20), VB VARBINARY(8), DT DATE, TM TIME, "
      "TS TIMESTAMP, SD SECONDDATE)");
  run("INSERT INTO V VALUES (7, -300, 70000, 9000000000, 1234.56, 1.5, -2.25, 'abc', 'hello', 'gr\xC3\xBC\xC3\x9F', "
      "X'0102FF', '2024-02-29', '13:14:15', '2024-02-29 13:14:15.5', '1999-12-31 23:59:58')");
  run("INSERT INTO V VALUES (NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, "
      "NULL)");
  ResultSet* rs = query("SELECT * FROM V");
  ASSERT_NE(nullptr, rs);
  struct Case {
    int column;
    TROBIX_HostType type;
    std::string expected;  // the host bytes, up to the indicator's length
    TROBIX_Retcode rc = TROBIX_OK;
  };
  auto le = [](std::uint64_t v, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += static_cast<char>(v >> (8 * i));
    return out;
  };
  auto dbl = [](double d) { return std::string(reinterpret_cast<const char*>(&d), sizeof d); };
  const Case cases[] = {
      {1, TROBIX_HOSTTYPE_INT8, le(7, 8)},
      {1, TROBIX_HOSTTYPE_INT4, le(7, 4)},
      {1, TROBIX_HOSTTYPE_ASCII, "7"},
      {2, TROBIX_HOSTTYPE_INT8, le(static_cast<std::uint64_t>(-300), 8)},
      {2, TROBIX_HOSTTYPE_INT4, le(static_cast<std::uint32_t>(-300), 4)},
      {2, TROBIX_HOSTTYPE_ASCII, "-300"},
      {3, TROBIX_HOSTTYPE_INT8, le(70000, 8)},
      {3, TROBIX_HOSTTYPE_INT4, le(70000, 4)},
      {3, TROBIX_HOSTTYPE_ASCII, "70000"},
      {4, TROBIX_HOSTTYPE_INT8, le(9000000000ull, 8)},
      {4, TROBIX_HOSTTYPE_ASCII, "9000000000"},
      {5, TROBIX_HOSTTYPE_ASCII, "1234.56"},
      {5, TROBIX_HOSTTYPE_INT4, le(1234, 4), TROBIX_DATA_TRUNC},  // the cents are reported lost
      {5, TROBIX_HOSTTYPE_DOUBLE, dbl(1234.56)},
      {6, TROBIX_HOSTTYPE_DOUBLE, dbl(1.5)},
      {6, TROBIX_HOSTTYPE_INT4, le(1, 4), TROBIX_DATA_TRUNC},
      {6, TROBIX_HOSTTYPE_ASCII, "1.5"},
      {7, TROBIX_HOSTTYPE_DOUBLE, dbl(-2.25)},
      {7, TROBIX_HOSTTYPE_INT4, le(static_cast<std::uint32_t>(-2), 4), TROBIX_DATA_TRUNC},
      {7, TROBIX_HOSTTYPE_ASCII, "-2.25"},
      {8, TROBIX_HOSTTYPE_UTF8, "abc"},
      {9, TROBIX_HOSTTYPE_UTF8, "hello"},
      {9, TROBIX_HOSTTYPE_UCS2_LE, std::string("h\0e\0l\0l\0o\0", 10)},
      {10, TROBIX_HOSTTYPE_UTF8, "gr\xC3\xBC\xC3\x9F"},
      {10, TROBIX_HOSTTYPE_UCS2_LE, std::string("g\0r\0\xFC\0\xDF\0", 8)},
      {11, TROBIX_HOSTTYPE_BINARY, std::string("\x01\x02\xFF", 3)},
      // DATE, TIME and SECONDDATE (columns 12, 13, 15) have no output
      // conversion in the client yet.
      {14, TROBIX_HOSTTYPE_ODBCTIMESTAMP,
       le(2024, 2) + le(2, 2) + le(29, 2) + le(13, 2) + le(14, 2) + le(15, 2) + le(500000000, 4)},
  };
  ASSERT_EQ(TROBIX_OK, rs->next());
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.column) + " as host type " + std::to_string(c.type));
    // Reading a column again goes on where the last read stopped; a move
    // onto the same row starts the column afresh.
    ASSERT_EQ(TROBIX_OK, rs->relative(0));
    char buffer[64] = {};
    TROBIX_Length indicator = -99;
    const bool text = c.type == TROBIX_HOSTTYPE_ASCII || c.type == TROBIX_HOSTTYPE_UTF8;
    const TROBIX_Retcode rc = rs->getObject(c.column, buffer, sizeof buffer, c.type, &indicator, text);
    EXPECT_EQ(c.rc, rc) << client.errorText(rs->error());
    if (rc != TROBIX_OK && rc != TROBIX_DATA_TRUNC) continue;
    const std::size_t length = text || c.type == TROBIX_HOSTTYPE_UCS2_LE || c.type == TROBIX_HOSTTYPE_BINARY
                                   ? static_cast<std::size_t>(indicator)
                                   : c.expected.size();
    EXPECT_EQ(c.expected, std::string(buffer, length));
  }
  ASSERT_EQ(TROBIX_OK, rs->next());
  for (const Case& c : cases) {
    SCOPED_TRACE("NULL " + std::to_string(c.column) + " as host type " + std::to_string(c.type));
    ASSERT_EQ(TROBIX_OK, rs->relative(0));
    char buffer[64] = {};
    TROBIX_Length indicator = 0;
    EXPECT_EQ(TROBIX_OK, rs->getObject(c.column, buffer, sizeof buffer, c.type, &indicator, false))
        << client.errorText(rs->error());
    EXPECT_EQ(-1, indicator);
  }
}

// The SQL trace of moves, bindings, row-set reads and the fetches they send.
TEST_F(ResultSetOnServer, SqlTraceOfMovesBindingsAndFetches) {
  table(25);
  ResultSet* rs = query("SELECT A, B FROM T ORDER BY A");
  ASSERT_NE(nullptr, rs);
  std::int32_t values[2] = {};
  {
    testsupport::TraceCapture capture("a");
    ASSERT_EQ(TROBIX_OK, rs->setRowSetSize(2));
    ASSERT_EQ(TROBIX_OK, rs->bindColumn(1, TROBIX_HOSTTYPE_INT4, values, nullptr, 4, false));
    ASSERT_EQ(TROBIX_OK, rs->next());
    ASSERT_EQ(TROBIX_OK, rs->getRowSet()->fetch());
    EXPECT_EQ(TROBIX_NOT_OK, rs->getRowSet()->setPos(1));
    ASSERT_EQ(TROBIX_OK, rs->relative(10));  // row 11: a further chunk
    char text[8];
    TROBIX_Length start = 2;
    ASSERT_EQ(TROBIX_OK, rs->getObject(2, text, sizeof text, TROBIX_HOSTTYPE_ASCII, nullptr, true, &start));
    EXPECT_STREQ("ow11", text);
    EXPECT_EQ(2u, rs->getFetchedRows());
  }
  const std::string& trace = testsupport::TraceCapture::text();
  const std::string id = "RESULT[";
  const char* expected[] = {
      "\n::SET ROWSET SIZE SQLCURS_",
      "SIZE:2\n",
      "\n::BIND COLUMN SQLCURS_",
      "INDEX TYPE       AT LENGTH     INDICATOR          DATA               POSITION\n1     10         ",
      "\n::FETCH NEXT SQLCURS_",
      "\n::FETCH SQLCURS_",
      "ROWSET SIZE: 2\n",
      "\n::SETPOS ",
      "POSITION: 1\n",
      "\n::FETCH RELATIVE(10) SQLCURS_",
      "\n::FETCH RESULT[",
      "FETCH TYPE: 71\nFETCH SIZE: 32767\n",
      "\n::GETOBJECT SQLCURS_",
      "COLUMN\nINDEX TYPE",
      "POSITION: 2\n",
      "DATA\nINDEX TYPE       AT LENGTH        INDICATOR     DATA\n2     2          8             ",
      "ow11\n",
      "\n::GET FETCHED ROWS: SQLCURS_",
      "ROWS:2\n",
  };
  for (const char* line : expected) EXPECT_NE(std::string::npos, trace.find(line)) << line << "\n" << trace;
  EXPECT_NE(std::string::npos, trace.find(id)) << trace;
}

// The DATA line of a read shows the value delivered and nothing else of the
// caller's buffer: a buffer that held a password before keeps its tail after
// a short value, and that tail must not reach the trace.
TEST_F(ResultSetOnServer, SqlTraceShowsOnlyTheDeliveredBytes) {
  run("CREATE TABLE V (B VARBINARY(4), I INTEGER, S VARCHAR(10))");
  run("INSERT INTO V VALUES (X'AB', 7, 'x')");
  struct Case {
    std::int32_t column;
    TROBIX_HostType type;
    bool indicator;
    bool terminate;
    const char* line;  // the DATA line after its header
  };
  const Case cases[] = {
      {1, TROBIX_HOSTTYPE_BINARY, true, false, "1     1          32            1             AB\n"},
      {1, TROBIX_HOSTTYPE_BINARY, false, false, "1     1          32            (null)        \n"},
      {2, TROBIX_HOSTTYPE_INT4, true, false, "2     10         32            4             07000000\n"},
      {2, TROBIX_HOSTTYPE_INT4, false, false, "2     10         32            (null)        \n"},
      {3, TROBIX_HOSTTYPE_ASCII, true, false, "3     2          32            1             x\n"},
      {3, TROBIX_HOSTTYPE_ASCII, false, false, "3     2          32            (null)        \n"},
      {3, TROBIX_HOSTTYPE_ASCII, false, true, "3     2          32            (null)        x\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    ResultSet* rs = query("SELECT B, I, S FROM V");
    ASSERT_NE(nullptr, rs);
    ASSERT_EQ(TROBIX_OK, rs->next());
    char buffer[32];
    const char secret[] = "Manager1";
    for (std::size_t i = 0; i < sizeof buffer; ++i) buffer[i] = secret[i % 8];
    TROBIX_Length indicator = 0;
    {
      testsupport::TraceCapture capture("a");
      ASSERT_EQ(TROBIX_OK, rs->getObject(c.column, buffer, sizeof buffer, c.type, c.indicator ? &indicator : nullptr,
                                         c.terminate))
          << client.errorText(rs->error());
    }
    const std::string& trace = testsupport::TraceCapture::text();
    const std::string header = "DATA\nINDEX TYPE       AT LENGTH        INDICATOR     DATA\n";
    const std::size_t at = trace.find(header);
    ASSERT_NE(std::string::npos, at) << trace;
    EXPECT_EQ(c.line, trace.substr(at + header.size(), std::string(c.line).size())) << trace;
    EXPECT_EQ(std::string::npos, trace.find("anager")) << trace;
    EXPECT_EQ(std::string::npos, trace.find("616E616765")) << trace;
  }
}

}  // namespace
}  // namespace TROBIX
