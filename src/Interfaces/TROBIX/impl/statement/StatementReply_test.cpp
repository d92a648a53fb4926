/*
 * Builds reply packets byte by byte and checks what a statement makes of them: its return code,
 * error code, row count, processing time and result sets. Small helpers make single parts, a reply
 * is put together from a function code and a list of parts, and the fixture's parse runs it
 * through the statement's parseResult. Most tests are tables that use a fresh statement per case,
 * so no result or error carries over from one row to the next. Later tests step through several
 * result sets with getMoreResults, or feed several replies to one statement to see its counters
 * add up.
 */
#include "Interfaces/TROBIX/impl/connection/Connection.hpp"
#include "Interfaces/TROBIX/impl/statement/Statement.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "Interfaces/TROBIX/impl/conversion/Translator.hpp"
#include "Interfaces/TROBIX/impl/statement/StatementCursorHost.hpp"
#include "Interfaces/TROBIX/impl/statement/StatementTestSupport.hpp"
#include "testsupport/ConnectionFixture.hpp"
#include "testsupport/RowSlotRecords.hpp"

namespace TROBIX {
namespace {

using statementtest::Bytes;
using statementtest::CapturingStatement;
using statementtest::intColumn;
using statementtest::le32;
using statementtest::part;
using statementtest::putLE;

namespace P = Communication::Protocol;

// Attribute values for a rows part, passed as the second argument of part. They are separate bits,
// 8 and 16, so a part could carry both.
constexpr std::uint8_t kRowNotFound = 8;
constexpr std::uint8_t kClosed = 16;

// One count as four little-endian bytes. Negative values go through unchanged, so -1 arrives as
// four 0xFF bytes, which lets the tests send the special counts as well as plain ones.
Bytes rowsAffected(std::int32_t value) { return part(P::PartKind_RowsAffected, 0, 1, le32(value)); }
// The id fills eight bytes with only the first set, so a test can tell result sets apart by
// reading m_resultsetid[0] alone.
Bytes resultSetID(std::uint8_t id) {
  return part(P::PartKind_ResultSetID, 0, 1, Bytes{id, 0, 0, 0, 0, 0, 0, 0});
}
// Describes a single INT column, so the data in rows must be laid out as five bytes to a row to
// agree with it.
Bytes metadata() { return part(P::PartKind_ResultSetMetadata, 0, 1, intColumn()); }
// Two rows of one INT column (indicator 1 and the value).
Bytes rows(std::uint8_t attributes) {
  // The part counts two rows whatever the attributes are. With kRowNotFound it therefore
  // contradicts itself, which the tests for broken replies use on purpose.
  return part(P::PartKind_ResultSet, attributes, 2, Bytes{1, 5, 0, 0, 0, 1, 6, 0, 0, 0});
}
// The bytes in before go ahead of the time option, and options must count both. With a string
// option in front the caller passes 2; with nothing in front, 1. The count is not worked out here,
// so a wrong argument gives a wrong part.
Bytes processingTime(const Bytes& before, std::int64_t time, int options) {
  Bytes data = before;
  data.push_back(2);  // server processing time
  data.push_back(4);  // BIGINT
  putLE(data, static_cast<std::uint64_t>(time), 8);
  return part(P::PartKind_StatementContext, 0, static_cast<std::int16_t>(options), data);
}

// Fixture that owns the bytes of the reply last parsed. The connection comes from the base class
// and is shared by the cases of one test, so a table that depends on a connection property has to
// set it itself.
class StatementReplyWalk : public testsupport::ConnectionFixture {
 protected:
  // Copies the bytes into m_buffer first, because the packet is built over that memory and takes a
  // writable pointer. The 7 given to the packet is the value that result set ids later show as
  // m_cstamp. Resetting before parsing lets one statement take several replies in a row, as it
  // would across executions.
  TROBIX_Retcode parse(CapturingStatement& statement, const Bytes& bytes) {
    m_buffer = bytes;
    ReplyPacket reply(m_buffer.data(), nullptr, nullptr, static_cast<std::uint32_t>(m_buffer.size()), 7);
    // Cannot fail: resetting only forgets, and always gives TROBIX_OK.
    static_cast<void>(statement.resetResults(true));
    return statement.parseResult(reply, nullptr);
  }
  // A member and not a local of parse, so the bytes outlive the call. The next parse overwrites
  // them.
  Bytes m_buffer;
};

// Pairs a function code and its parts with the full outcome. A case that ends in TROBIX_NOT_OK
// also expects zero result sets, even where an id and metadata came before the fault.
TEST_F(StatementReplyWalk, Table) {
  struct Case {
    const char* name;
    std::int16_t functionCode;
    std::vector<Bytes> parts;
    // When set, an update that changed 0 rows gives TROBIX_NO_DATA_FOUND; when not, the same reply
    // gives TROBIX_OK.
    bool simulateNoDataFound;
    TROBIX_Retcode rc;
    int errorCode;
    std::int64_t rowsAffected;
    // -1 means the reply had no statement context part. 0 means there was one, but no time could
    // be read from it. Anything else is the time sent.
    std::int64_t processingTime;
    std::size_t resultSets;
  };
  // A well-formed option to be stepped over: 3, 0 is the little-endian length of the three
  // characters. The walk must skip exactly these seven bytes to find the time behind them, 99 in
  // the case that uses it.
  const Bytes stringOption = {1, 29, 3, 0, 'a', 'b', 'c'};
  // Stops the walk through the options. The time of 99 that follows it is not found, so the case
  // expects 0, yet the reply as a whole still succeeds.
  const Bytes malformedOption = {1, 0};
  // The function code decides how the same parts are read. A count of -1 becomes 1 for an insert
  // (2) but stays -1 for a delete (4). An id and metadata without rows fail for a query (5) but
  // give one result set for a procedure (9). Too few metadata parts for the ids has its own error,
  // -10917, where the other failures here give -10905.
  const Case cases[] = {
      // A DML reply must say how many rows it changed.
      {"update without count part", 3, {}, false, TROBIX_NOT_OK, -10905, 0, -1, 0},
      {"update without count part, simulated", 3, {}, true, TROBIX_NOT_OK, -10905, 0, -1, 0},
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
      {"query, row not found", 5, {resultSetID(1), metadata(), part(P::PartKind_ResultSet, kRowNotFound, 0, Bytes{})},
       true, TROBIX_NO_DATA_FOUND, 0, 0, -1, 1},
      // The fetches after it would start past the rows it lost.
      {"query without rows part", 5, {resultSetID(1), metadata()}, true, TROBIX_NOT_OK, -10905, 0, -1, 0},
      {"query whose rows part is of a kind not known", 5,
       {resultSetID(1), metadata(), part(127, 0, 1, Bytes{1, 5, 0, 0, 0})}, true, TROBIX_NOT_OK, -10905, 0, -1, 0},
      {"select for update without rows part", 6, {resultSetID(1), metadata()}, true, TROBIX_NOT_OK, -10905, 0, -1,
       0},
      {"procedure results without rows part", 9, {resultSetID(1), metadata()}, true, TROBIX_OK, 0, 0, -1, 1},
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
    // Put the property first, then have the connection read its flags from it, then build the
    // statement. Without the second step the case would not be sure to run with its own setting.
    connection->getProperties().put("SIMULATE_NODATAFOUND", c.simulateNoDataFound ? "1" : "0");
    connection->setFlagsFromConnectionProperties(true);
    CapturingStatement statement(*connection);
    EXPECT_EQ(c.rc, parse(statement, statementtest::reply(c.functionCode, c.parts)));
    EXPECT_EQ(c.errorCode, statement.error().getErrorCode());
    EXPECT_EQ(c.rowsAffected, statement.getRowsAffected());
    EXPECT_EQ(c.processingTime, statement.getServerProcessingTime());
    EXPECT_EQ(c.resultSets, statement.getResultSetCount());
    // Expected for failing cases too: the function code is kept even when the parts after it are
    // refused.
    EXPECT_EQ(c.functionCode, statement.getFunctionCode());
  }
}

// Replies whose function code and parts, or a count and its data, do not
// agree: each is a broken reply, never a shorter, empty or missing result.
TEST_F(StatementReplyWalk, SelfContradictingRepliesAreInvalid) {
  struct Case {
    const char* name;
    std::int16_t functionCode;
    std::vector<Bytes> parts;
  };
  // Several cases set a part's count against its data. Two counts need eight bytes, but le32(5)
  // gives four; a count of 0 or -5 leaves the value unaccounted for. Others set the function code
  // against the parts, such as an insert that brings rows.
  const Case cases[] = {
      {"query without a cursor id", 5, {metadata(), rows(0)}},
      {"query without a cursor id or rows", 5, {metadata()}},
      {"procedure result without a cursor id", 9, {metadata(), rows(kClosed)}},
      {"ddl code over a query's parts", 1, {resultSetID(1), metadata(), rows(0)}},
      {"insert code with rows", 2, {rows(0), rowsAffected(1)}},
      {"update code with a cursor id", 3, {resultSetID(1), metadata(), rowsAffected(1)}},
      {"nil code with rows", 0, {resultSetID(1), metadata(), rows(kClosed)}},
      {"count part without a value", 3, {part(P::PartKind_RowsAffected, 0, 0, le32(5))}},
      {"count part with a negative count", 3, {part(P::PartKind_RowsAffected, 0, -5, le32(5))}},
      {"count value cut short", 3, {part(P::PartKind_RowsAffected, 0, 1, Bytes{5, 0})}},
      {"two counts, one value", 3, {part(P::PartKind_RowsAffected, 0, 2, le32(5))}},
      // Only -1, -2 and -3 mean something among negative counts.
      {"count of -4", 3, {rowsAffected(-4)}},
      {"count of the least int", 2, {rowsAffected(std::numeric_limits<std::int32_t>::min())}},
      {"insert without a count", 2, {}},
      // Its values still to be written, the statement has not run yet; the
      // connection does not defer the count to the last WriteLOB reply.
      {"insert waiting for its LOB values, its count part of an unknown kind", 2,
       {part(P::PartKind_WriteLOBReply, 0, 1, Bytes(8, 1)), part(127, 0, 1, le32(-2))}},
      {"update without a count, simulated", 3, {}},
      {"delete without a count, other parts", 4, {processingTime({}, 5, 1), metadata()}},
      {"query, row not found beside rows", 5, {resultSetID(1), metadata(), rows(kRowNotFound)}},
      {"row-slot rows, row not found beside rows", 5,
       {resultSetID(1), metadata(), part(P::PartKind_RowSlotImageResultSet, kRowNotFound, 1, Bytes(8, 0))}},
      {"a further result not found beside rows", 9,
       {resultSetID(1), metadata(), rows(0), resultSetID(2), metadata(), rows(kRowNotFound)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Simulation is on for the whole table. A missing count mistaken for zero rows would then show
    // up as TROBIX_NO_DATA_FOUND, and so could not pass for the expected TROBIX_NOT_OK.
    connection->getProperties().put("SIMULATE_NODATAFOUND", "1");
    connection->setFlagsFromConnectionProperties(true);
    CapturingStatement statement(*connection);
    EXPECT_EQ(TROBIX_NOT_OK, parse(statement, statementtest::reply(c.functionCode, c.parts)));
    EXPECT_EQ(-10905, statement.error().getErrorCode());
    // A failure drops the entire reply. The last case has a good first result before its
    // contradictory second one, and still no result set is left.
    EXPECT_EQ(0u, statement.getResultSetCount());
    EXPECT_EQ(0, statement.getRowsAffected());
  }
}

// Where a DML reply may lack its count: an error segment answers for a
// failure.
TEST_F(StatementReplyWalk, DmlWithoutCountOnlyForErrors) {
  struct Case {
    const char* name;
    std::int16_t functionCode;
    std::vector<Bytes> parts;
    std::uint8_t segmentKind;
  };
  const Case cases[] = {
      {"insert error segment", 2, {}, P::SegmentKind_Error},
      {"update error segment with its error part", 3,
       {part(P::PartKind_Error, 0, 0, Bytes{})}, P::SegmentKind_Error},
  };
  // Simulation is off, so the row count of 0 cannot turn the result into TROBIX_NO_DATA_FOUND.
  // Both cases need the same setting, so once before the loop is enough.
  connection->getProperties().put("SIMULATE_NODATAFOUND", "0");
  connection->setFlagsFromConnectionProperties(true);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CapturingStatement statement(*connection);
    Bytes bytes = statementtest::reply(c.functionCode, c.parts);
    // Overwrites the segment kind in the finished reply, since statementtest::reply is given only
    // a function code and parts. The index depends on the layout of the headers before the parts
    // and must change with it.
    bytes[44] = c.segmentKind;
    // An error segment does not make parseResult fail by itself: the call succeeds and sets no
    // error, even with an error part present.
    EXPECT_EQ(TROBIX_OK, parse(statement, bytes));
    EXPECT_EQ(0, statement.error().getErrorCode());
    EXPECT_EQ(0, statement.getRowsAffected());
  }
}

// The count read on its own, as the deferred LOB writing reads the last
// WriteLOB reply's: a part that does not hold the values it counts is a
// broken reply, never a count.
TEST_F(StatementReplyWalk, CountPartReadAloneIsChecked) {
  struct Case {
    const char* name;
    Bytes countPart;
    std::int16_t functionCode;
    TROBIX_Retcode rc;
    std::int64_t rows;  // 42: unchanged
  };
  // Two counts in one part, 3 and then 9, eight bytes in all. Reading gives the first, 3. This
  // differs from two separate count parts in one reply, where the last one wins.
  Bytes two = le32(3);
  const Bytes second = le32(9);
  two.insert(two.end(), second.begin(), second.end());
  // The first value, 3, is good and is the one that would be returned, but the -7 behind it must
  // still make the whole part invalid.
  Bytes twoWithMinusSeven = le32(3);
  const Bytes minusSeven = le32(-7);
  twoWithMinusSeven.insert(twoWithMinusSeven.end(), minusSeven.begin(), minusSeven.end());
  const Case cases[] = {
      {"one count", rowsAffected(5), 3, TROBIX_OK, 5},
      {"two counts: the first", part(P::PartKind_RowsAffected, 0, 2, two), 3, TROBIX_OK, 3},
      {"insert of -1 reads 1", rowsAffected(-1), 2, TROBIX_OK, 1},
      {"no count", part(P::PartKind_RowsAffected, 0, 0, le32(5)), 3, TROBIX_NOT_OK, 42},
      {"value cut short", part(P::PartKind_RowsAffected, 0, 1, Bytes{5, 0}), 3, TROBIX_NOT_OK, 42},
      {"empty data", part(P::PartKind_RowsAffected, 0, 1, Bytes{}), 3, TROBIX_NOT_OK, 42},
      {"two counts, one value", part(P::PartKind_RowsAffected, 0, 2, le32(5)), 3, TROBIX_NOT_OK, 42},
      {"done without count", rowsAffected(-2), 3, TROBIX_OK, -2},
      {"failed", rowsAffected(-3), 3, TROBIX_OK, -3},
      {"count of -4", rowsAffected(-4), 3, TROBIX_NOT_OK, 42},
      {"second count of -7", part(P::PartKind_RowsAffected, 0, 2, twoWithMinusSeven), 3, TROBIX_NOT_OK, 42},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CapturingStatement statement(*connection);
    // The function code the -1 rule looks at.
    ASSERT_EQ(TROBIX_OK, parse(statement, statementtest::reply(c.functionCode, {rowsAffected(1)})));
    // A copy, because the part is a view through a non-const pointer and the table is const. The
    // copy must live as long as countPart.
    Bytes bytes = c.countPart;
    const P::RowsAffectedPart countPart{P::Part(reinterpret_cast<P::RawPart*>(bytes.data()))};
    // A value that no case sends, so finding 42 afterwards proves that a refused part left the
    // output alone.
    std::int64_t rows = 42;
    EXPECT_EQ(c.rc, statement.extractRowsAffected(countPart, rows));
    EXPECT_EQ(c.rows, rows);
    // The parse above succeeded and left no error, so a -10905 here can only come from
    // extractRowsAffected.
    EXPECT_EQ(c.rc == TROBIX_OK ? 0 : -10905, statement.error().getErrorCode());
  }
}

// A statement that builds real, fetching result sets from its replies.
class FetchingStatement : public CapturingStatement {
 public:
  using CapturingStatement::CapturingStatement;

 protected:
  // Replaces the result sets that CapturingStatement would build. Tests using this class must not
  // cast them to DescribedResultSet.
  StatementResultSet* newResultSet(const ResultSetHandover& handover) override {
    return createFetchingResultSet(*this, handover);
  }
};

// Checks the count of a rows part against the rows its data really holds. With a count of 2 over
// three rows of five bytes, five bytes are left over, and the reply is refused instead of losing
// the last row silently.
TEST_F(StatementReplyWalk, FirstRowsMustAllBeCounted) {
  struct Case {
    const char* name;
    Bytes rowsPart;
    TROBIX_Retcode rc;
    std::size_t resultSets;
  };
  // Two INT rows (indicator 1 and the value) and a third.
  const Bytes three = {1, 5, 0, 0, 0, 1, 6, 0, 0, 0, 1, 7, 0, 0, 0};
  const Case cases[] = {
      {"every row counted", part(P::PartKind_ResultSet, 0, 3, three), TROBIX_OK, 1},
      {"the last row not counted", part(P::PartKind_ResultSet, 0, 2, three), TROBIX_NOT_OK, 0},
      {"one of three counted", part(P::PartKind_ResultSet, 0, 1, three), TROBIX_NOT_OK, 0},
      {"row-slot: every record counted",
       part(P::PartKind_RowSlotImageResultSet, 0, 2, ::testsupport::rowSlotTwoRecords()), TROBIX_OK, 1},
      {"row-slot: the last record not counted",
       part(P::PartKind_RowSlotImageResultSet, 0, 1, ::testsupport::rowSlotTwoRecords()), TROBIX_NOT_OK, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FetchingStatement statement(*connection);
    EXPECT_EQ(c.rc, parse(statement, statementtest::reply(5, {resultSetID(1), metadata(), c.rowsPart})));
    EXPECT_EQ(c.rc == TROBIX_OK ? 0 : -10905, statement.error().getErrorCode());
    EXPECT_EQ(c.resultSets, statement.getResultSetCount());
  }
}

// Rows belong to the result set whose id and metadata came before them. The reply mixes three
// kinds: one with two rows, one marked as not found, and one with no rows part, which a procedure
// reply may have.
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
  // For firstRows, 0 means a rows part that holds none, while -1 means no rows part came at all.
  // Only the former makes the result set empty; the latter still has to be fetched.
  const Expect expected[] = {{1, 2, false}, {2, 0, true}, {3, -1, false}};
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    // The cast holds because CapturingStatement builds DescribedResultSet objects. A null pointer
    // stays null through it, so the check below still works.
    auto* resultSet = static_cast<DescribedResultSet*>(statement.getResultSet());
    ASSERT_NE(nullptr, resultSet);
    EXPECT_EQ(expected[i].id, resultSet->getResultSetID().m_resultsetid[0]);
    EXPECT_EQ(7, resultSet->getResultSetID().m_cstamp);
    EXPECT_EQ(expected[i].firstRows, resultSet->getFirstChunkRows());
    EXPECT_EQ(expected[i].empty, resultSet->isEmpty());
    ASSERT_NE(nullptr, resultSet->getColumnTranslator(1));
    EXPECT_EQ(P::TypeCode_INT, resultSet->getColumnTranslator(1)->getDataType());
    // Columns count from 1 and there is just one, so asking for the second must give null.
    EXPECT_EQ(nullptr, resultSet->getColumnTranslator(2));
    EXPECT_FALSE(resultSet->hasSharedTranslators());
    // Moves on and closes the current result set. The object is closed but not freed, which is why
    // resultSet can still be asked below. From the third set there is nowhere to go, so the call
    // gives TROBIX_NO_DATA_FOUND but closes that set all the same.
    const TROBIX_Retcode more = statement.getMoreResults(TROBIX_Statement::CLOSE_CURRENT_RESULT, false);
    EXPECT_TRUE(resultSet->isClosed());
    EXPECT_EQ(i < 2 ? TROBIX_OK : TROBIX_NO_DATA_FOUND, more);
  }
  // Past the last: no data, whatever the mode, and nothing closes.
  EXPECT_EQ(nullptr, statement.getResultSet());
  EXPECT_EQ(TROBIX_NO_DATA_FOUND, statement.getMoreResults(TROBIX_Statement::CLOSE_ALL_RESULTSETS, false));
  EXPECT_EQ(TROBIX_NO_DATA_FOUND, statement.getMoreResults(TROBIX_Statement::KEEP_CURRENT_RESULT, false));
}

// Sends all ids first and then all metadata, so the two lists are paired by position: first id
// with first metadata part, and so on.
TEST_F(StatementReplyWalk, KeepAndCloseAllModes) {
  CapturingStatement statement(*connection);
  ASSERT_EQ(TROBIX_OK,
            parse(statement, statementtest::reply(9, {resultSetID(1), resultSetID(2), resultSetID(3), metadata(),
                                                      metadata(), metadata()})));
  StatementResultSet* first = statement.getResultSet();
  EXPECT_EQ(TROBIX_OK, statement.getMoreResults(TROBIX_Statement::KEEP_CURRENT_RESULT, true));
  EXPECT_FALSE(first->isClosed());
  StatementResultSet* second = statement.getResultSet();
  // Closes the current set and also the one kept open earlier, but not the third, which becomes
  // current. The pointers first and second stay usable until the reset below and must not be
  // touched after it.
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

// Damages one length, offset or type at a time in otherwise valid parts. Any nonzero error code
// will do, as long as no result set is left behind.
TEST_F(StatementReplyWalk, MalformedPartsFailWithoutOverread) {
  struct Case {
    const char* name;
    std::vector<Bytes> parts;
  };
  Bytes shortColumn = intColumn();
  // Cuts the entry off in the middle, so the part claims one column but does not hold all of it.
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
                                  // The column's type byte, set to a value that no known type has.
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

// Calls parseResult directly, since parse would build a packet over a buffer. A packet made
// without one must give the error for a broken reply.
TEST_F(StatementReplyWalk, ReplyWithoutSegmentIsInvalid) {
  CapturingStatement statement(*connection);
  ReplyPacket empty;
  EXPECT_EQ(TROBIX_NOT_OK, statement.parseResult(empty, nullptr));
  EXPECT_EQ(-10905, statement.error().getErrorCode());
}

// Sends four replies to one statement. The reset before each parse must not clear the counters, or
// the earlier ones would read 0 at the end.
TEST_F(StatementReplyWalk, ProfileCountsByFunctionCode) {
  CapturingStatement statement(*connection);
  // The counters are what count here, whatever each reply leaves.
  static_cast<void>(parse(statement, statementtest::reply(2, {rowsAffected(1)})));
  static_cast<void>(parse(statement, statementtest::reply(4, {rowsAffected(1)})));
  // Has no rows part, so this query fails with -10905, but it must still be counted as a select.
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
