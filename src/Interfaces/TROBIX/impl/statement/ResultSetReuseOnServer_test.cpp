// A prepared query executed again reopens the result set of the execute
// before it: no block is drawn for the second and later executes, and the
// reopened result set reads as a new one whatever the caller left the
// previous one in.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Interfaces/TROBIX/impl/runtime/ClientRuntime.hpp"
#include "Interfaces/TROBIX/impl/connection/Connection.hpp"
#include "Interfaces/TROBIX/impl/connection/Environment.hpp"
#include "Interfaces/TROBIX/impl/resultset/RowView.hpp"
#include "Interfaces/TROBIX/impl/conversion/Translator.hpp"
#include "Interfaces/TROBIX/impl/resultset/ResultSet.hpp"
#include "Interfaces/TROBIX/impl/statement/ConnectionStatements.hpp"
#include "Interfaces/TROBIX/impl/statement/PreparedStatement.hpp"
#include "Interfaces/TROBIX/impl/statement/Statement.hpp"
#include "Interfaces/TROBIX/impl/statement/StatementTestSupport.hpp"
#include "TestServerFixture.hpp"
#include "testsupport/BlockCountingAllocator.hpp"

namespace TROBIX {
namespace {

namespace P = Communication::Protocol;
using Bytes = std::vector<std::uint8_t>;

std::string errorText(const Error& error) {
  if (error.getTotalErrorCount() == 0) return "(no error)";
  const char* text = error.getErrorText(Error::NPOS);
  return std::to_string(error.getErrorCode()) + " " + (text != nullptr ? text : "");
}

class ResultSetReuseOnServer : public ::testing::Test {
 protected:
  static TestServer::Server::Options options() {
    TestServer::Server::Options o;
    o.defaultFetchSize = 2;  // the execute reply brings two rows, fetches bring the rest
    return o;
  }
  ResultSetReuseOnServer() : server(options()) {}

  void SetUp() override {
    ASSERT_TRUE(server.start());
    ASSERT_NE(nullptr, connection);
    ConnectProperties properties(allocator);
    properties.put("AUTOCOMMIT", "1");
    const std::string host = server.location();
    ASSERT_EQ(TROBIX_OK, connection->connect(host.c_str(), -3, "SYS/00", -3, "SYSTEM", -3, "Manager1", -3,
                                             TROBIX_StringEncodingType::Ascii, properties, nullptr))
        << errorText(connection->error());
    statement = createStatement(*connection);
    prepared = createPreparedStatement(*connection);
    ASSERT_NE(nullptr, statement);
    ASSERT_NE(nullptr, prepared);
  }
  void TearDown() override {
    if (prepared != nullptr) releaseStatement(*connection, prepared);
    if (statement != nullptr) releaseStatement(*connection, statement);
    environment.releaseConnection(connection);
    connection = nullptr;
    server.stop();
  }

  void run(const std::string& sql) {
    ASSERT_EQ(TROBIX_OK, statement->execute(sql.c_str(), static_cast<TROBIX_Length>(sql.size()),
                                            TROBIX_StringEncodingType::UTF8, true))
        << sql << ": " << errorText(statement->error());
  }
  void table(int rows) {
    run("CREATE TABLE T (A INTEGER, B VARCHAR(20))");
    for (int r = 1; r <= rows; ++r) run("INSERT INTO T VALUES (" + std::to_string(r) + ", 'row" + std::to_string(r) + "')");
  }
  void prepare(const char* sql) {
    ASSERT_EQ(TROBIX_OK, prepared->prepare(sql, -3, TROBIX_StringEncodingType::Ascii)) << errorText(prepared->error());
  }
  ResultSet* execute() {
    EXPECT_EQ(TROBIX_OK, prepared->execute()) << errorText(prepared->error());
    ResultSet* rs = dynamic_cast<ResultSet*>(prepared->getResultSet());
    EXPECT_NE(nullptr, rs);
    return rs;
  }
  static int intValue(ResultSet& rs, int column = 1) {
    int value = -1;
    TROBIX_Length indicator = 0;
    EXPECT_EQ(TROBIX_OK, rs.getObject(column, &value, sizeof value, TROBIX_HOSTTYPE_INT4, &indicator, false))
        << errorText(rs.error());
    return value;
  }
  // The values of column A read with next() to the end.
  static std::vector<int> readAll(ResultSet& rs) {
    std::vector<int> values;
    TROBIX_Retcode rc;
    while ((rc = rs.next()) == TROBIX_OK) values.push_back(intValue(rs));
    EXPECT_EQ(TROBIX_NO_DATA_FOUND, rc) << errorText(rs.error());
    return values;
  }
  std::size_t sentOfType(int type) const {
    std::size_t n = 0;
    for (const TestServer::Bytes& r : server.requests(0)) n += TestServer::messageTypeOf(r) == type ? 1 : 0;
    return n;
  }

  TestServer::Server server;
  viz::testing::BlockCountingAllocator allocator;
  Environment environment{GetClientRuntime()};
  Connection* connection = environment.getConnection(allocator);
  Statement* statement = nullptr;
  PreparedStatement* prepared = nullptr;
};

TEST_F(ResultSetReuseOnServer, RepeatedExecuteOfTheSameShapeDrawsNoBlock) {
  table(1);
  prepare("SELECT A FROM T");
  // The first executes make the result set and the buffers the next ones keep.
  for (int i = 0; i < 2; ++i) {
    ResultSet* rs = execute();
    ASSERT_NE(nullptr, rs);
    ASSERT_EQ(TROBIX_OK, rs->next());
    EXPECT_EQ(1, intValue(*rs));
  }
  const ResultSet* first = dynamic_cast<ResultSet*>(prepared->getResultSet());
  for (int i = 0; i < 5; ++i) {
    const long before = allocator.allocations();
    ResultSet* rs = execute();
    ASSERT_NE(nullptr, rs);
    ASSERT_EQ(TROBIX_OK, rs->next());
    EXPECT_EQ(1, intValue(*rs));
    EXPECT_EQ(TROBIX_NO_DATA_FOUND, rs->next());
    EXPECT_EQ(before, allocator.allocations()) << "execute " << i;
    EXPECT_EQ(first, rs) << "execute " << i << " made a new result set";
  }
}

// A query sent as text again with the same result shape takes over the
// columns the execute before it made; one that differs in a column's name
// or type gets its own.
TEST_F(ResultSetReuseOnServer, RepeatedDirectQueryOfTheSameShapeDrawsNoBlock) {
  table(1);
  const auto query = [&](const std::string& sql) -> ResultSet* {
    run(sql);
    ResultSet* rs = dynamic_cast<ResultSet*>(statement->getResultSet());
    EXPECT_NE(nullptr, rs) << sql;
    if (rs != nullptr) {
      EXPECT_EQ(TROBIX_OK, rs->next()) << sql << ": " << errorText(rs->error());
    }
    return rs;
  };
  for (int i = 0; i < 2; ++i) ASSERT_NE(nullptr, query("SELECT A FROM T"));
  for (int i = 0; i < 3; ++i) {
    const long before = allocator.allocations();
    ResultSet* rs = query("SELECT A FROM T");
    ASSERT_NE(nullptr, rs);
    EXPECT_EQ(1, intValue(*rs));
    EXPECT_EQ(before, allocator.allocations()) << "execute " << i;
  }
  struct Case {
    const char* sql;
    const char* name;
    bool integer;
  };
  const Case cases[] = {
      {"SELECT A AS C FROM T", "C", true},
      {"SELECT B AS A FROM T", "A", false},
      {"SELECT A FROM T", "A", true},
  };
  for (const Case& c : cases) {
    ResultSet* rs = query(c.sql);
    ASSERT_NE(nullptr, rs);
    const Conversion::Translator* column = rs->getColumnTranslator(1);
    ASSERT_NE(nullptr, column) << c.sql;
    EXPECT_EQ(c.integer, column->datatype.getByte() == P::TypeCode_INT) << c.sql;
    char name[8] = {};
    TROBIX_Length length = 0;
    ASSERT_EQ(TROBIX_OK,
              column->getColumnLabelName(name, TROBIX_StringEncodingType::Ascii, sizeof name, &length, nullptr))
        << c.sql;
    EXPECT_STREQ(c.name, name) << c.sql;
  }
}

// A reply that fails after its columns were read leaves the previous
// result's translators where they were: metadata the caller kept still
// describes the old columns, and a later execute of that shape works.
TEST_F(ResultSetReuseOnServer, FailedRepeatKeepsThePreviousColumns) {
  using statementtest::part;
  table(1);
  const Bytes id = part(P::PartKind_ResultSetID, 0, 1, Bytes{1, 0, 0, 0, 0, 0, 0, 0});
  const Bytes secondId = part(P::PartKind_ResultSetID, 0, 1, Bytes{2, 0, 0, 0, 0, 0, 0, 0});
  const Bytes columns = part(P::PartKind_ResultSetMetadata, 0, 1, statementtest::intColumn());
  // One INT row (indicator 1 and 7), the last of its cursor.
  const Bytes row = part(P::PartKind_ResultSet, 1u << P::PartAttr_LastPacket, 1, Bytes{1, 7, 0, 0, 0});
  const auto answer = [&](const std::vector<Bytes>& parts) {
    server.setReplyBuilder(P::MessageType_ExecuteDirect, [parts](const Bytes& request) {
      Bytes reply = statementtest::reply(P::FunctionCode_Select, parts);
      for (std::size_t i = 0; i < 12 && i < request.size(); ++i) reply[i] = request[i];
      return reply;
    });
  };
  answer({id, columns, row});
  run("SELECT A FROM T");
  ResultSet* first = dynamic_cast<ResultSet*>(statement->getResultSet());
  ASSERT_NE(nullptr, first);
  ASSERT_EQ(TROBIX_OK, first->next()) << errorText(first->error());
  EXPECT_EQ(7, intValue(*first));
  const ResultSetMetaData* kept = first->getResultSetMetaData();
  ASSERT_NE(nullptr, kept);
  ASSERT_EQ(1u, kept->getColumnCount());

  // Two cursors for one column description: refused once all parts are read.
  answer({id, secondId, columns, row});
  EXPECT_EQ(TROBIX_NOT_OK, statement->execute("SELECT A FROM T", -3, TROBIX_StringEncodingType::Ascii, true));
  EXPECT_EQ(-10917, statement->error().getErrorCode()) << errorText(statement->error());
  EXPECT_EQ(1u, kept->getColumnCount()) << "the failed execute took the kept columns";
  const Conversion::Translator* column = kept->getColumnTranslator(1);
  ASSERT_NE(nullptr, column);
  EXPECT_EQ(P::TypeCode_INT, column->datatype.getByte());

  answer({id, columns, row});
  run("SELECT A FROM T");
  ResultSet* third = dynamic_cast<ResultSet*>(statement->getResultSet());
  ASSERT_NE(nullptr, third);
  ASSERT_EQ(TROBIX_OK, third->next()) << errorText(third->error());
  EXPECT_EQ(7, intValue(*third));
  EXPECT_EQ(TROBIX_NO_DATA_FOUND, third->next()) << errorText(third->error());
  server.setReplyBuilder(P::MessageType_ExecuteDirect, nullptr);
}

// The kept translators serve metadata of the same count and bytes, whose
// records held when they were made. A count of no columns (a negative one
// reads so to the match) is no result's: with translators kept, the reply
// is refused as it would be without them.
TEST_F(ResultSetReuseOnServer, KeptColumnsDoNotServeACountOfNoColumns) {
  using statementtest::part;
  table(1);
  const Bytes id = part(P::PartKind_ResultSetID, 0, 1, Bytes{1, 0, 0, 0, 0, 0, 0, 0});
  const auto answer = [&](std::int16_t count, const Bytes& records) {
    const Bytes columns = part(P::PartKind_ResultSetMetadata, 0, count, records);
    const Bytes none = part(P::PartKind_ResultSet, 1u << P::PartAttr_LastPacket, 0, Bytes{});
    server.setReplyBuilder(P::MessageType_ExecuteDirect, [=](const Bytes& request) {
      Bytes reply = statementtest::reply(P::FunctionCode_Select, {id, columns, none});
      for (std::size_t i = 0; i < 12 && i < request.size(); ++i) reply[i] = request[i];
      return reply;
    });
  };
  answer(1, statementtest::intColumn());
  run("SELECT A FROM T");
  run("SELECT A FROM T");
  answer(0, Bytes{});
  EXPECT_EQ(TROBIX_NOT_OK, statement->execute("SELECT A FROM T", -3, TROBIX_StringEncodingType::Ascii, true));
  EXPECT_EQ(-10807, statement->error().getErrorCode()) << errorText(statement->error());
  EXPECT_EQ(0u, statement->getResultSetCount());
  server.setReplyBuilder(P::MessageType_ExecuteDirect, nullptr);
}

// A row read learns what it needs of each column once for a result set,
// and the next result of the statement keeps that only where it has the
// very translators it was learnt from, unchanged: the same query sent as
// text again. Other columns, a LOB column (a result set of its own) and
// every execute of a prepared query, whose shared translators a new
// prepare may change in place, read their columns anew.
TEST_F(ResultSetReuseOnServer, RowReadKeepsWhatItLearntOfTheColumnsOnlyForTheSameTranslators) {
  run("CREATE TABLE T (A INTEGER, B VARCHAR(20), L NCLOB)");
  run("INSERT INTO T VALUES (7, 'seven', 'a long text')");
  struct Case {
    const char* name;
    bool viaPrepared;
    const char* sql;  // prepared anew; null: the prepared query executed again
    bool kept;
    std::vector<std::string> values;
  };
  const Case cases[] = {
      {"first", false, "SELECT A, B FROM T", false, {"7", "seven"}},
      {"the same text", false, "SELECT A, B FROM T", true, {"7", "seven"}},
      {"and again", false, "SELECT A, B FROM T", true, {"7", "seven"}},
      {"other types under the same names", false, "SELECT B AS A, A AS B FROM T", false, {"seven", "7"}},
      {"fewer columns", false, "SELECT A FROM T", false, {"7"}},
      {"the same again", false, "SELECT A FROM T", true, {"7"}},
      {"a LOB column", false, "SELECT A, L FROM T", false, {"7", "a long text"}},
      {"after the LOB", false, "SELECT A FROM T", false, {"7"}},
      {"prepared", true, "SELECT B, A FROM T", false, {"seven", "7"}},
      {"prepared, executed again", true, nullptr, false, {"seven", "7"}},
      {"prepared anew", true, "SELECT A, B FROM T", false, {"7", "seven"}},
      {"the direct query again", false, "SELECT A FROM T", true, {"7"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResultSet* rs = nullptr;
    if (c.viaPrepared) {
      if (c.sql != nullptr) prepare(c.sql);
      rs = execute();
    } else {
      run(c.sql);
      rs = dynamic_cast<ResultSet*>(statement->getResultSet());
    }
    ASSERT_NE(nullptr, rs);
    RowSet* rows = rs->getRowSet();
    ASSERT_NE(nullptr, rows) << errorText(rs->error());
    EXPECT_EQ(c.kept, rows->knowsColumns());
    ASSERT_EQ(TROBIX_OK, rs->next()) << errorText(rs->error());
    const int count = static_cast<int>(c.values.size());
    std::vector<std::vector<char>> buffers(c.values.size(), std::vector<char>(32, '\0'));
    std::vector<TROBIX_RowColumn> columns;
    for (int i = 0; i < count; ++i) columns.push_back({i + 1, TROBIX_HOSTTYPE_UTF8, buffers[i].data(), 31, true, 0});
    int done = -1;
    ASSERT_EQ(TROBIX_OK, RowSet::getRow(*rs, columns.data(), count, done)) << errorText(rs->error());
    EXPECT_EQ(count, done);
    EXPECT_TRUE(rows->knowsColumns());
    for (int i = 0; i < count; ++i) EXPECT_EQ(c.values[i], std::string(buffers[i].data())) << "column " << i + 1;
  }
}

// What the caller did with the previous result set before the execute.
struct Leftover {
  const char* name;
  int rowsRead;     // next() calls before the execute
  bool closed;      // closed by the caller
  bool rowsetSize;  // a row-set size of 3 set
};

class ResultSetReuseLeftover : public ResultSetReuseOnServer, public ::testing::WithParamInterface<Leftover> {};

TEST_P(ResultSetReuseLeftover, ReopenedResultSetReadsAsNew) {
  const Leftover& c = GetParam();
  table(5);
  prepare("SELECT A, B FROM T");
  ResultSet* rs = execute();
  ASSERT_NE(nullptr, rs);
  // What the reads fetched is checked below, not each row they gave.
  for (int i = 0; i < c.rowsRead; ++i) (void)rs->next();
  // The cases below take the first fetch to bring the other three rows and
  // the end: the client asks for as many rows as its packet holds. Should
  // that change, this says so instead of a count of close requests.
  ASSERT_EQ(c.rowsRead > 2, rs->isRowsInResultSetKnown())
      << (c.rowsRead > 2 ? "the first fetch did not bring the end" : "the end known before any fetch");
  if (c.rowsetSize) {
    ASSERT_EQ(TROBIX_OK, rs->setRowSetSize(3));
  }
  if (c.closed) {
    ASSERT_EQ(TROBIX_OK, rs->close());
  }
  const std::size_t closesBefore = sentOfType(P::MessageType_CloseResultSet);
  // A cursor left open on the server is closed there before the execute, as
  // with a new result set: open while no fetch went past the first chunk's
  // two rows (the first fetch brings the other three and the end).
  const bool cursorOpen = !c.closed && c.rowsRead <= 2;

  ResultSet* again = execute();
  ASSERT_NE(nullptr, again);
  EXPECT_EQ(closesBefore + (cursorOpen ? 1u : 0u), sentOfType(P::MessageType_CloseResultSet));
  EXPECT_FALSE(again->isClosed());
  EXPECT_EQ(ResultSet::POSITION_BEFORE_FIRST, again->getPositionState());
  EXPECT_EQ(0, again->getRowNumber());
  EXPECT_EQ(1u, again->getRowSetSize());
  EXPECT_FALSE(again->isRowsInResultSetKnown());
  EXPECT_EQ(2u, again->getColumnCount());
  EXPECT_EQ(0, again->error().getTotalErrorCount());
  EXPECT_EQ((std::vector<int>{1, 2, 3, 4, 5}), readAll(*again));
  EXPECT_TRUE(again->isRowsInResultSetKnown());
  EXPECT_EQ(5, again->getRowsInResultSet());
  char text[16] = {};
  TROBIX_Length indicator = 0;
  EXPECT_NE(TROBIX_OK, again->getObject(2, text, sizeof text, TROBIX_HOSTTYPE_ASCII, &indicator, true));

  // And once more, read in the middle and then closed by the statement.
  ResultSet* third = execute();
  ASSERT_NE(nullptr, third);
  ASSERT_EQ(TROBIX_OK, third->next());
  ASSERT_EQ(TROBIX_OK, third->next());
  EXPECT_EQ(2, intValue(*third));
  EXPECT_EQ(2, third->getRowNumber());
  ASSERT_EQ(TROBIX_OK, third->getObject(2, text, sizeof text, TROBIX_HOSTTYPE_ASCII, &indicator, true));
  EXPECT_EQ("row2", std::string(text));
}

INSTANTIATE_TEST_SUITE_P(, ResultSetReuseLeftover,
                         ::testing::Values(Leftover{"unread", 0, false, false}, Leftover{"firstChunk", 2, false, false},
                                           Leftover{"fetchedOn", 3, false, false},
                                           Leftover{"toTheEnd", 6, false, false}, Leftover{"closed", 1, true, false},
                                           Leftover{"rowSetSize", 1, false, true}),
                         [](const ::testing::TestParamInfo<Leftover>& info) { return std::string(info.param.name); });

// An empty result between two with rows, and rows after it again.
TEST_F(ResultSetReuseOnServer, EmptyResultBetweenResultsWithRows) {
  table(3);
  prepare("SELECT A FROM T");
  ResultSet* rs = execute();
  ASSERT_NE(nullptr, rs);
  EXPECT_EQ((std::vector<int>{1, 2, 3}), readAll(*rs));
  run("DELETE FROM T");
  EXPECT_EQ(TROBIX_NO_DATA_FOUND, prepared->execute()) << errorText(prepared->error());
  rs = dynamic_cast<ResultSet*>(prepared->getResultSet());
  ASSERT_NE(nullptr, rs);
  EXPECT_TRUE(rs->isEmpty());
  EXPECT_EQ(TROBIX_NO_DATA_FOUND, rs->next());
  EXPECT_EQ(0, rs->getRowsInResultSet());
  run("INSERT INTO T VALUES (7, 'seven')");
  rs = execute();
  ASSERT_NE(nullptr, rs);
  EXPECT_FALSE(rs->isEmpty());
  EXPECT_EQ((std::vector<int>{7}), readAll(*rs));
}

// The columns change under the prepared query (ALTER TABLE): the reopened
// result set describes and reads the new ones.
TEST_F(ResultSetReuseOnServer, ReopenedResultSetTakesChangedColumns) {
  run("CREATE TABLE T (A INT)");
  run("INSERT INTO T VALUES (5)");
  prepare("SELECT * FROM T");
  ResultSet* rs = execute();
  ASSERT_NE(nullptr, rs);
  ASSERT_EQ(TROBIX_OK, rs->next());
  EXPECT_EQ(1u, rs->getColumnCount());
  run("ALTER TABLE T ADD COLUMN B VARCHAR(20)");
  run("UPDATE T SET B = 'five'");
  for (int round = 0; round < 2; ++round) {
    rs = execute();
    ASSERT_NE(nullptr, rs);
    EXPECT_EQ(2u, rs->getColumnCount()) << round;
    const ResultSetMetaData* metadata = rs->getResultSetMetaData();
    ASSERT_NE(nullptr, metadata);
    ASSERT_EQ(2u, metadata->getColumnCount());
    char name[8] = {};
    TROBIX_Length length = 0;
    ASSERT_EQ(TROBIX_OK, metadata->getColumnName(2, name, TROBIX_StringEncodingType::Ascii, sizeof name, &length));
    EXPECT_EQ("B", std::string(name)) << round;
    ASSERT_EQ(TROBIX_OK, rs->next());
    EXPECT_EQ(5, intValue(*rs));
    char b[16] = {};
    TROBIX_Length indicator = 0;
    ASSERT_EQ(TROBIX_OK, rs->getObject(2, b, sizeof b, TROBIX_HOSTTYPE_ASCII, &indicator, true));
    EXPECT_EQ("five", std::string(b)) << round;
    EXPECT_EQ(TROBIX_NO_DATA_FOUND, rs->next());
  }
  // Renamed, the column keeps its type: only its name tells the change.
  run("ALTER TABLE T RENAME COLUMN B TO Z");
  rs = execute();
  ASSERT_NE(nullptr, rs);
  const ResultSetMetaData* metadata = rs->getResultSetMetaData();
  ASSERT_NE(nullptr, metadata);
  char name[8] = {};
  TROBIX_Length length = 0;
  ASSERT_EQ(TROBIX_OK, metadata->getColumnName(2, name, TROBIX_StringEncodingType::Ascii, sizeof name, &length));
  EXPECT_EQ("Z", std::string(name));
}

}  // namespace
}  // namespace TROBIX
