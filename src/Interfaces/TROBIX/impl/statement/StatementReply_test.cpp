#include "Interfaces/TROBIX/impl/statement/Statement.hpp"

#include <gtest/gtest.h>

#include "Interfaces/TROBIX/impl/conversion/Translator.hpp"
#include "Interfaces/TROBIX/impl/statement/StatementTestSupport.hpp"
#include "testsupport/ConnectionFixture.hpp"

namespace TROBIX {
namespace {

using statementtest::Bytes;
using statementtest::CapturingStatement;
using statementtest::intColumn;
using statementtest::le32;
using statementtest::part;
using statementtest::putLE;

namespace P = Communication::Protocol;

constexpr std::uint8_t kRowNotFound = 8;
constexpr std::uint8_t kClosed = 16;

Bytes rowsAffected(std::int32_t value) { return part(P::PartKind_RowsAffected, 0, 1, le32(value)); }
Bytes resultSetID(std::uint8_t id) {
  return part(P::PartKind_ResultSetID, 0, 1, Bytes{id, 0, 0, 0, 0, 0, 0, 0});
}
Bytes metadata() { return part(P::PartKind_ResultSetMetadata, 0, 1, intColumn()); }
// Two rows of one INT column (indicator 1 and the value).
Bytes rows(std::uint8_t attributes) {
  return part(P::PartKind_ResultSet, attributes, 2, Bytes{1, 5, 0, 0, 0, 1, 6, 0, 0, 0});
}
Bytes processingTime(const Bytes& before, std::int64_t time, int options) {
  Bytes data = before;
  data.push_back(2);  // server processing time
  data.push_back(4);  // BIGINT
  putLE(data, static_cast<std::uint64_t>(time), 8);
  return part(P::PartKind_StatementContext, 0, static_cast<std::int16_t>(options), data);
}

class StatementReplyWalk : public testsupport::ConnectionFixture {
 protected:
  TROBIX_Retcode parse(CapturingStatement& statement, const Bytes& bytes) {
    m_buffer = bytes;
    ReplyPacket reply(m_buffer.data(), nullptr, nullptr, static_cast<std::uint32_t>(m_buffer.size()), 7);
    static_cast<void>(statement.resetResults(true));
    return statement.parseResult(reply, nullptr);
  }
  Bytes m_buffer;
};

TEST_F(StatementReplyWalk, Table) {
  struct Case {
    const char* name;
    std::int16_t functionCode;
    std::vector<Bytes> parts;
    bool simulateNoDataFound;
    TROBIX_Retcode rc;
    int errorCode;
    std::int64_t rowsAffected;
    std::int64_t processingTime;
    std::size_t resultSets;
  };
  const Bytes stringOption = {1, 29, 3, 0, 'a', 'b', 'c'};
  const Bytes malformedOption = {1, 0};
  const Case cases[] = {
      {"update without count part", 3, {}, false, TROBIX_OK, 0, 0, -1, 0},
      {"update without count part, simulated", 3, {}, true, TROBIX_NO_DATA_FOUND, 0, 0, -1, 0},
      {"update of 5 rows", 3, {rowsAffected(5)}, true, TROBIX_OK, 0, 5, -1, 0},
      {"update of none, simulated", 3, {rowsAffected(0)}, true, TROBIX_NO_DATA_FOUND, 0, 0, -1, 0},
      {"update of none", 3, {rowsAffected(0)}, false, TROBIX_OK, 0, 0, -1, 0},
      {"repeated count part: the last", 3, {rowsAffected(5), rowsAffected(7)}, true, TROBIX_OK, 0, 7, -1, 0},
      {"insert of -1 reads 1", 2, {rowsAffected(-1)}, true, TROBIX_OK, 0, 1, -1, 0},
      {"delete of -1 stays", 4, {rowsAffected(-1)}, true, TROBIX_OK, 0, -1, -1, 0},
      {"ddl", 1, {}, true, TROBIX_OK, 0, 0, -1, 0},
      {"processing time", 1, {processingTime({}, 1234, 1)}, true, TROBIX_OK, 0, 0, 1234, 0},
      {"processing time after a string", 1, {processingTime(stringOption, 99, 2)}, true, TROBIX_OK, 0, 0, 99, 0},
      {"processing time after a malformed option", 1, {processingTime(malformedOption, 99, 2)}, true, TROBIX_OK, 0, 0,
       0, 0},
      {"context without the time", 1, {part(P::PartKind_StatementContext, 0, 1, stringOption)}, true, TROBIX_OK, 0, 0,
       0, 0},
      {"time cut short", 1, {part(P::PartKind_StatementContext, 0, 1, Bytes{2, 4, 1, 2, 3})}, true, TROBIX_OK, 0, 0,
       0, 0},
      {"query with rows", 5, {resultSetID(1), metadata(), rows(0)}, true, TROBIX_OK, 0, 0, -1, 1},
      {"query, row not found", 5, {resultSetID(1), metadata(), rows(kRowNotFound)}, true, TROBIX_NO_DATA_FOUND, 0, 0,
       -1, 1},
      {"query without rows part", 5, {resultSetID(1), metadata()}, true, TROBIX_OK, 0, 0, -1, 1},
      {"query without metadata", 5, {resultSetID(1), rows(0)}, true, TROBIX_NOT_OK, -10905, 0, -1, 0},
      {"three ids, two metadata parts", 9, {resultSetID(1), resultSetID(2), resultSetID(3), metadata(), metadata()},
       true, TROBIX_NOT_OK, -10917, 0, -1, 0},
      {"three ids, three metadata parts, one rows part", 9,
       {resultSetID(1), resultSetID(2), resultSetID(3), metadata(), metadata(), metadata(), rows(kClosed)}, true,
       TROBIX_OK, 0, 0, -1, 3},
      {"metadata of an update is ignored", 3, {metadata(), rowsAffected(2)}, true, TROBIX_OK, 0, 2, -1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    connection->getProperties().put("SIMULATE_NODATAFOUND", c.simulateNoDataFound ? "1" : "0");
    connection->setFlagsFromConnectionProperties(true);
    CapturingStatement statement(*connection);
    EXPECT_EQ(c.rc, parse(statement, statementtest::reply(c.functionCode, c.parts)));
    EXPECT_EQ(c.errorCode, statement.error().getErrorCode());
    EXPECT_EQ(c.rowsAffected, statement.getRowsAffected());
    EXPECT_EQ(c.processingTime, statement.getServerProcessingTime());
    EXPECT_EQ(c.resultSets, statement.getResultSetCount());
    EXPECT_EQ(c.functionCode, statement.getFunctionCode());
  }
}

TEST_F(StatementReplyWalk, ResultSetsMatchedByPosition) {
  CapturingStatement statement(*connection);
  const Bytes notFound = part(P::PartKind_ResultSet, kRowNotFound, 0, Bytes{});
  ASSERT_EQ(TROBIX_OK, parse(statement, statementtest::reply(9, {resultSetID(1), metadata(), rows(0), resultSetID(2),
                                                                   metadata(), notFound, resultSetID(3), metadata()})));
  ASSERT_EQ(3u, statement.getResultSetCount());
  struct Expect {
    std::uint8_t id;
    int firstRows;
    bool empty;
  };
  const Expect expected[] = {{1, 2, false}, {2, 0, true}, {3, -1, false}};
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    auto* resultSet = static_cast<DescribedResultSet*>(statement.getResultSet());
    ASSERT_NE(nullptr, resultSet);
    EXPECT_EQ(expected[i].id, resultSet->getResultSetID().m_resultsetid[0]);
    EXPECT_EQ(7, resultSet->getResultSetID().m_cstamp);
    EXPECT_EQ(expected[i].firstRows, resultSet->getFirstChunkRows());
    EXPECT_EQ(expected[i].empty, resultSet->isEmpty());
    ASSERT_NE(nullptr, resultSet->getColumnTranslator(1));
    EXPECT_EQ(P::TypeCode_INT, resultSet->getColumnTranslator(1)->getDataType());
    EXPECT_EQ(nullptr, resultSet->getColumnTranslator(2));
    EXPECT_FALSE(resultSet->hasSharedTranslators());
    const TROBIX_Retcode more = statement.getMoreResults(TROBIX_Statement::CLOSE_CURRENT_RESULT, false);
    EXPECT_TRUE(resultSet->isClosed());
    EXPECT_EQ(i < 2 ? TROBIX_OK : TROBIX_NO_DATA_FOUND, more);
  }
  // Past the last: no data, whatever the mode, and nothing closes.
  EXPECT_EQ(nullptr, statement.getResultSet());
  EXPECT_EQ(TROBIX_NO_DATA_FOUND, statement.getMoreResults(TROBIX_Statement::CLOSE_ALL_RESULTSETS, false));
  EXPECT_EQ(TROBIX_NO_DATA_FOUND, statement.getMoreResults(TROBIX_Statement::KEEP_CURRENT_RESULT, false));
}

TEST_F(StatementReplyWalk, KeepAndCloseAllModes) {
  CapturingStatement statement(*connection);
  ASSERT_EQ(TROBIX_OK,
            parse(statement, statementtest::reply(9, {resultSetID(1), resultSetID(2), resultSetID(3), metadata(),
                                                      metadata(), metadata()})));
  StatementResultSet* first = statement.getResultSet();
  EXPECT_EQ(TROBIX_OK, statement.getMoreResults(TROBIX_Statement::KEEP_CURRENT_RESULT, true));
  EXPECT_FALSE(first->isClosed());
  StatementResultSet* second = statement.getResultSet();
  EXPECT_EQ(TROBIX_OK, statement.getMoreResults(TROBIX_Statement::CLOSE_ALL_RESULTSETS, false));
  EXPECT_TRUE(first->isClosed());
  EXPECT_TRUE(second->isClosed());
  EXPECT_FALSE(statement.getResultSet()->isClosed());
  EXPECT_TRUE(statement.isQuery());
  // A new execution's reset frees them.
  EXPECT_EQ(TROBIX_OK, statement.resetResults(true));
  EXPECT_EQ(0u, statement.getResultSetCount());
  EXPECT_FALSE(statement.isQuery());
}

TEST_F(StatementReplyWalk, MalformedPartsFailWithoutOverread) {
  struct Case {
    const char* name;
    std::vector<Bytes> parts;
  };
  Bytes shortColumn = intColumn();
  shortColumn.resize(20);
  Bytes namedColumn = intColumn();
  namedColumn[12] = 0x40;  // a table name far beyond the part
  namedColumn[13] = 0;
  namedColumn[14] = 0;
  namedColumn[15] = 0;
  const Case cases[] = {
      {"short id", {part(P::PartKind_ResultSetID, 0, 1, Bytes{1, 2, 3}), metadata()}},
      {"short column entry", {resultSetID(1), part(P::PartKind_ResultSetMetadata, 0, 1, shortColumn)}},
      {"name outside the part", {resultSetID(1), part(P::PartKind_ResultSetMetadata, 0, 1, namedColumn)}},
      {"unknown column type", {resultSetID(1), part(P::PartKind_ResultSetMetadata, 0, 1, [] {
                                  Bytes b = intColumn();
                                  b[1] = 0x7F;
                                  return b;
                                }())}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CapturingStatement statement(*connection);
    EXPECT_EQ(TROBIX_NOT_OK, parse(statement, statementtest::reply(5, c.parts)));
    EXPECT_NE(0, statement.error().getErrorCode());
    EXPECT_EQ(0u, statement.getResultSetCount());
  }
}

TEST_F(StatementReplyWalk, ReplyWithoutSegmentIsInvalid) {
  CapturingStatement statement(*connection);
  ReplyPacket empty;
  EXPECT_EQ(TROBIX_NOT_OK, statement.parseResult(empty, nullptr));
  EXPECT_EQ(-10905, statement.error().getErrorCode());
}

TEST_F(StatementReplyWalk, ProfileCountsByFunctionCode) {
  CapturingStatement statement(*connection);
  static_cast<void>(parse(statement, statementtest::reply(2, {rowsAffected(1)})));
  static_cast<void>(parse(statement, statementtest::reply(4, {rowsAffected(1)})));
  static_cast<void>(parse(statement, statementtest::reply(5, {resultSetID(1), metadata()})));
  static_cast<void>(parse(statement, statementtest::reply(8, {})));
  EXPECT_EQ(1u, statement.counter(StatementProfile::INSERTCOUNT_STMT));
  EXPECT_EQ(1u, statement.counter(StatementProfile::DELETECOUNT_STMT));
  EXPECT_EQ(1u, statement.counter(StatementProfile::SELECTCOUNT_STMT));
  EXPECT_EQ(1u, statement.counter(StatementProfile::CALLDBPROCEDURECOUNT_STMT));
  EXPECT_EQ(1u, statement.counter(StatementProfile::NOTSELECTFETCHOPTIMIZED_STMT));
}

}  // namespace
}  // namespace TROBIX
