// Output parameters of procedure calls through the loopback server's
// procedure registry.
#include <gtest/gtest.h>

#include <cstring>
#include <cstdint>
#include <string>
#include <vector>

#include "Interfaces/TROBIX/impl/statement/PreparedServerFixture.hpp"

namespace TROBIX {
namespace {

using namespace preparedtest;

TEST_F(PreparedOnServer, InOutAndOutValuesComeBackConverted) {
  connectOrFail();
  ASSERT_EQ(TROBIX_OK, prepare(*prepared, "CALL INOUT_INTEGER(?, ?)")) << preparedError();
  const ParseInfo* info = prepared->getParseInfo();
  EXPECT_EQ(P::FunctionCode_DBProcedureCall, info->getFunctionCode());
  EXPECT_EQ(1u, info->getInputParameterCount());
  EXPECT_EQ(2u, info->getOutputParameterCount());
  std::int32_t a = 41;
  std::int64_t wasNull = -7;
  TROBIX_Length aIndicator = 4;
  TROBIX_Length nullIndicator = 0;
  ASSERT_EQ(TROBIX_OK, prepared->bindParameter(1, TROBIX_HOSTTYPE_INT4, &a, &aIndicator, 0, 0, 0, false));
  ASSERT_EQ(TROBIX_OK, prepared->bindParameter(2, TROBIX_HOSTTYPE_INT8, &wasNull, &nullIndicator, 0, 0, 0, false));
  ASSERT_EQ(TROBIX_OK, prepared->execute()) << preparedError();
  // Only the INOUT value went out.
  EXPECT_EQ((Bytes{0x03, 0x29, 0x00, 0x00, 0x00}), partDataOf(server.requests(0).back(), P::PartKind_Parameters));
  EXPECT_EQ(42, a);
  EXPECT_EQ(4, aIndicator);
  EXPECT_EQ(0, wasNull);
  EXPECT_EQ(8, nullIndicator);

  aIndicator = -1;
  ASSERT_EQ(TROBIX_OK, prepared->execute()) << preparedError();
  EXPECT_EQ(-1, aIndicator);
  EXPECT_EQ(1, wasNull);

  // An output's indicator is output only: what it holds on entry, -6
  // included, asks nothing, and the value is written as always.
  aIndicator = 4;
  a = 41;
  wasNull = -7;
  nullIndicator = -6;
  ASSERT_EQ(TROBIX_OK, prepared->execute()) << preparedError();
  EXPECT_EQ(0, wasNull);
  EXPECT_EQ(8, nullIndicator);

  // Values of several types; an output left unbound is skipped.
  ASSERT_EQ(TROBIX_OK, prepare(*prepared, "CALL OUT_VALUES(?, ?, ?, ?, ?)")) << preparedError();
  std::int32_t in = 6;
  std::int64_t b = 0;
  double c = 0;
  SQL_TIMESTAMP_STRUCT e = {};
  TROBIX_Length indicators[5] = {4, 0, 0, 0, 0};
  ASSERT_EQ(TROBIX_OK, prepared->bindParameter(1, TROBIX_HOSTTYPE_INT4, &in, &indicators[0], 0, 0, 0, false));
  ASSERT_EQ(TROBIX_OK, prepared->bindParameter(2, TROBIX_HOSTTYPE_INT8, &b, &indicators[1], 0, 0, 0, false));
  ASSERT_EQ(TROBIX_OK, prepared->bindParameter(3, TROBIX_HOSTTYPE_DOUBLE, &c, &indicators[2], 0, 0, 0, false));
  ASSERT_EQ(TROBIX_OK,
            prepared->bindParameter(5, TROBIX_HOSTTYPE_ODBCTIMESTAMP, &e, &indicators[4], sizeof e, 0, 0, false));
  ASSERT_EQ(TROBIX_OK, prepared->execute()) << preparedError();
  EXPECT_EQ(6000000000000, b);
  EXPECT_EQ(1.5, c);
  const SQL_TIMESTAMP_STRUCT expected = {2024, 2, 29, 13, 14, 15, 0};
  EXPECT_EQ(0, std::memcmp(&expected, &e, sizeof e));
  EXPECT_EQ(0, indicators[3]);
}

// Outputs that each fail in their own way: the result is the worst of them,
// and every value is still converted.
TEST_F(PreparedOnServer, OutputResultsAreRanked) {
  connectOrFail();
  ASSERT_EQ(TROBIX_OK, prepare(*prepared, "CALL OUT_NUMBERS(?, ?, ?, ?)")) << preparedError();
  const struct Case {
    std::int32_t n;
    TROBIX_HostType halfType;
    TROBIX_HostType bigType;
    TROBIX_Retcode expected;
  } kCases[] = {
      {4, TROBIX_HOSTTYPE_INT4, TROBIX_HOSTTYPE_INT8, TROBIX_OK},              // 2, 1, 4e9
      {2, TROBIX_HOSTTYPE_INT4, TROBIX_HOSTTYPE_INT8, TROBIX_DATA_TRUNC},      // 1, 0.5, 2e9
      {5, TROBIX_HOSTTYPE_INT4, TROBIX_HOSTTYPE_INT8, TROBIX_DATA_TRUNC},      // 2.5, 1.25: two cut
      {5, TROBIX_HOSTTYPE_INT4, TROBIX_HOSTTYPE_INT4, TROBIX_OVERFLOW},        // cut, cut, 5e9 too big
      {4, TROBIX_HOSTTYPE_INT4, TROBIX_HOSTTYPE_INT4, TROBIX_OVERFLOW},        // 4e9 too big alone
      {5, TROBIX_HOSTTYPE_ODBCDATE, TROBIX_HOSTTYPE_INT4, TROBIX_NOT_OK},      // no date of a number
  };
  for (const Case& k : kCases) {
    SCOPED_TRACE(testing::Message() << "N = " << k.n << ", big as " << k.bigType);
    std::int32_t n = k.n;
    std::int64_t half = -1;
    std::int32_t quarter = -1;
    std::int64_t big = -1;
    TROBIX_Length indicators[4] = {4, 0, 0, 0};
    ASSERT_EQ(TROBIX_OK, prepared->bindParameter(1, TROBIX_HOSTTYPE_INT4, &n, &indicators[0], 0, 0, 0, false));
    ASSERT_EQ(TROBIX_OK, prepared->bindParameter(2, k.halfType, &half, &indicators[1], sizeof half, 0, 0, false));
    ASSERT_EQ(TROBIX_OK, prepared->bindParameter(3, TROBIX_HOSTTYPE_INT4, &quarter, &indicators[2], 0, 0, 0, false));
    ASSERT_EQ(TROBIX_OK, prepared->bindParameter(4, k.bigType, &big, &indicators[3], 0, 0, 0, false));
    EXPECT_EQ(k.expected, prepared->execute()) << preparedError();
    // The values after a failing one are converted all the same.
    EXPECT_EQ(k.n / 4, quarter);
    if (k.bigType == TROBIX_HOSTTYPE_INT8) {
      EXPECT_EQ(std::int64_t(k.n) * 1000000000, big);
    }
  }
}

TEST_F(PreparedOnServer, FirstFailingOutputIsTheErrorReported) {
  connectOrFail();
  ASSERT_EQ(TROBIX_OK, prepare(*prepared, "CALL OUT_NUMBERS(?, ?, ?, ?)")) << preparedError();
  std::int32_t n = 5;
  std::int64_t big = 0;
  std::int16_t small = 0;
  SQL_DATE_STRUCT date = {};
  TROBIX_Length indicators[4] = {4, 0, 0, 0};
  ASSERT_EQ(TROBIX_OK, prepared->bindParameter(1, TROBIX_HOSTTYPE_INT4, &n, &indicators[0], 0, 0, 0, false));
  // Both fail: the reported error is the one of the first.
  ASSERT_EQ(TROBIX_OK, prepared->bindParameter(3, TROBIX_HOSTTYPE_ODBCDATE, &date, &indicators[2], 0, 0, 0, false));
  ASSERT_EQ(TROBIX_OK, prepared->bindParameter(4, TROBIX_HOSTTYPE_INT2, &small, &indicators[3], 0, 0, 0, false));
  EXPECT_EQ(TROBIX_NOT_OK, prepared->execute());
  ASSERT_EQ(1u, prepared->error().getTotalErrorCount()) << preparedError();
  const int firstCode = prepared->error().getErrorCode();
  EXPECT_NE(std::string::npos, preparedError().find("(3)")) << preparedError();
  // Alone, the second gives an error of its own kind.
  ASSERT_EQ(TROBIX_OK, prepared->bindParameter(3, TROBIX_HOSTTYPE_INT8, &big, &indicators[2], 0, 0, 0, false));
  EXPECT_EQ(TROBIX_OVERFLOW, prepared->execute());
  EXPECT_NE(firstCode, prepared->error().getErrorCode()) << preparedError();
}

TEST_F(PreparedOnServer, GetObjectReadsTheStoredOutputValues) {
  connectOrFail();
  ASSERT_EQ(TROBIX_OK, prepare(*prepared, "CALL OUT_NUMBERS(?, ?, ?, ?)")) << preparedError();
  std::int64_t big = 0;
  TROBIX_Length indicator = 0;
  // Before any execution nothing is there to read.
  EXPECT_EQ(TROBIX_NO_DATA_FOUND,
            prepared->getObject(4, &big, sizeof big, TROBIX_HOSTTYPE_INT8, &indicator, nullptr, false));
  std::int32_t n = 10;
  ASSERT_EQ(TROBIX_OK, prepared->bindParameter(1, TROBIX_HOSTTYPE_INT4, &n, nullptr, 0, 0, 0, false));
  ASSERT_EQ(TROBIX_OK, prepared->execute()) << preparedError();
  // Read into host types of the caller's choice, unbound outputs too.
  double half = 0;
  EXPECT_EQ(TROBIX_OK, prepared->getObject(2, &half, sizeof half, TROBIX_HOSTTYPE_DOUBLE, &indicator, nullptr, false));
  EXPECT_EQ(5.0, half);
  EXPECT_EQ(TROBIX_OK, prepared->getObject(4, &big, sizeof big, TROBIX_HOSTTYPE_INT8, &indicator, nullptr, false));
  EXPECT_EQ(10000000000, big);
  big = 0;
  indicator = -6;  // output only: no request to leave the buffer alone
  EXPECT_EQ(TROBIX_OK, prepared->getObject(4, &big, sizeof big, TROBIX_HOSTTYPE_INT8, &indicator, nullptr, false));
  EXPECT_EQ(10000000000, big);
  EXPECT_EQ(8, indicator);
  std::int32_t quarter = 0;
  EXPECT_EQ(TROBIX_DATA_TRUNC,
            prepared->getObject(3, &quarter, sizeof quarter, TROBIX_HOSTTYPE_INT4, &indicator, nullptr, false));
  EXPECT_EQ(2, quarter);

  // The read position belongs to the position last read: a start beyond 1
  // stays for the next call on it (numbers cannot be read from there), and
  // another position starts afresh, and so does the first one after it.
  TROBIX_Length start = 3;
  EXPECT_EQ(TROBIX_NOT_OK, prepared->getObject(4, &big, sizeof big, TROBIX_HOSTTYPE_INT8, &indicator, &start, false));
  EXPECT_EQ(TROBIX_NOT_OK, prepared->getObject(4, &big, sizeof big, TROBIX_HOSTTYPE_INT8, &indicator, nullptr, false));
  EXPECT_EQ(TROBIX_OK, prepared->getObject(2, &half, sizeof half, TROBIX_HOSTTYPE_DOUBLE, &indicator, nullptr, false));
  EXPECT_EQ(TROBIX_OK, prepared->getObject(4, &big, sizeof big, TROBIX_HOSTTYPE_INT8, &indicator, nullptr, false));
  start = 0;  // counts as 1
  EXPECT_EQ(TROBIX_OK, prepared->getObject(4, &big, sizeof big, TROBIX_HOSTTYPE_INT8, &indicator, &start, false));

  for (const int position : {0, 5, -1}) {
    SCOPED_TRACE(position);
    EXPECT_EQ(TROBIX_NOT_OK,
              prepared->getObject(position, &big, sizeof big, TROBIX_HOSTTYPE_INT8, &indicator, nullptr, false));
    EXPECT_EQ(-10300, prepared->error().getErrorCode());
    EXPECT_NE(std::string::npos, preparedError().find(std::to_string(position))) << preparedError();
  }
  EXPECT_EQ(TROBIX_NOT_OK, prepared->getObject(4, &big, -1, TROBIX_HOSTTYPE_INT8, &indicator, nullptr, false));
  EXPECT_EQ(-10306, prepared->error().getErrorCode());
  // Cleared parameters take the values with them.
  ASSERT_EQ(TROBIX_OK, prepared->clearParameters(true, true));
  EXPECT_EQ(TROBIX_NO_DATA_FOUND,
            prepared->getObject(4, &big, sizeof big, TROBIX_HOSTTYPE_INT8, &indicator, nullptr, false));
}

// One getObject call of a piecewise read and what it must give.
struct Piece {
  int position;
  TROBIX_HostType type;
  TROBIX_Length start;  // -1: none given
  bool terminate;
  TROBIX_Length buflen;
  TROBIX_Retcode rc;
  std::string bytes;        // what the buffer holds after the call
  TROBIX_Length indicator;  // the rest of the value from where the piece began
};

void readPieces(PreparedStatement& statement, const std::vector<Piece>& pieces) {
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    const Piece& p = pieces[i];
    SCOPED_TRACE(testing::Message() << "piece " << i);
    char buffer[16];
    std::memset(buffer, '#', sizeof buffer);
    TROBIX_Length indicator = -99;
    TROBIX_Length start = p.start;
    EXPECT_EQ(p.rc, statement.getObject(p.position, buffer, p.buflen, p.type, &indicator,
                                        p.start >= 0 ? &start : nullptr, p.terminate))
        << ConnectionOnServer::errorText(statement.error());
    EXPECT_EQ(p.bytes, std::string(buffer, p.bytes.size()));
    EXPECT_EQ('#', buffer[p.bytes.size()]);  // nothing written beyond
    EXPECT_EQ(p.indicator, indicator);
  }
}

// Text and binary outputs read again in pieces: each call on the same
// position goes on where the last one stopped.
TEST_F(PreparedOnServer, TextAndBinaryOutputsAreReadInPieces) {
  connectOrFail();
  ASSERT_EQ(TROBIX_OK, prepare(*prepared, "CALL OUT_VALUES(?, ?, ?, ?, ?)")) << preparedError();
  std::int32_t in = 6;
  ASSERT_EQ(TROBIX_OK, prepared->bindParameter(1, TROBIX_HOSTTYPE_INT4, &in, nullptr, 0, 0, 0, false));
  ASSERT_EQ(TROBIX_OK, prepared->execute()) << preparedError();
  const TROBIX_HostType text = TROBIX_HOSTTYPE_ASCII;
  // D (position 4) is 'value 6', an NVARCHAR(40).
  readPieces(*prepared, {
      {4, text, -1, false, 4, TROBIX_DATA_TRUNC, "valu", 7},
      {4, text, -1, false, 4, TROBIX_OK, "e 6", 3},
      // Past the value: no data, as in a column of the value.
      {4, text, -1, false, 4, TROBIX_NO_DATA_FOUND, "", -99},
      // A start position moves the read; a terminator takes a byte.
      {4, text, 3, true, 4, TROBIX_DATA_TRUNC, std::string("lue", 4), 5},
      {4, text, -1, true, 4, TROBIX_OK, std::string(" 6", 3), 2},
      // Another position starts at 1, and so does the first one after it.
      {3, text, -1, false, 4, TROBIX_OK, "1.5", 3},
      {4, text, -1, false, 5, TROBIX_DATA_TRUNC, "value", 7},
      {4, text, 0, false, 16, TROBIX_OK, "value 6", 7},  // start 0 counts as 1
  });

  ASSERT_EQ(TROBIX_OK, prepare(*prepared, "CALL OUT_BYTES(?, ?)")) << preparedError();
  in = 10;
  unsigned char bound[4] = {};
  TROBIX_Length boundIndicator = 0;
  ASSERT_EQ(TROBIX_OK, prepared->bindParameter(1, TROBIX_HOSTTYPE_INT4, &in, nullptr, 0, 0, 0, false));
  ASSERT_EQ(TROBIX_OK,
            prepared->bindParameter(2, TROBIX_HOSTTYPE_BINARY, bound, &boundIndicator, sizeof bound, 0, 0, false));
  // The bound buffer takes the first bytes; its indicator the full length.
  EXPECT_EQ(TROBIX_DATA_TRUNC, prepared->execute()) << preparedError();
  EXPECT_EQ((Bytes{0, 1, 2, 3}), Bytes(bound, bound + 4));
  EXPECT_EQ(10, boundIndicator);
  const TROBIX_HostType binary = TROBIX_HOSTTYPE_BINARY;
  readPieces(*prepared, {
      {2, binary, -1, false, 4, TROBIX_DATA_TRUNC, std::string("\0\1\2\3", 4), 10},
      {2, binary, -1, false, 4, TROBIX_DATA_TRUNC, "\4\5\6\7", 6},
      {2, binary, -1, false, 4, TROBIX_OK, "\x08\x09", 2},
      // Binary data ends at the value.
      {2, binary, -1, false, 4, TROBIX_NO_DATA_FOUND, "", -99},
      // As text, two hex digits a byte, from a start of the caller's.
      {2, text, 9, true, 16, TROBIX_OK, std::string("0809", 5), 4},
      {2, text, 1, true, 5, TROBIX_DATA_TRUNC, std::string("0001", 5), 20},
      {2, text, -1, true, 5, TROBIX_DATA_TRUNC, std::string("0203", 5), 16},
  });
}

// A call that returns a result set: its columns are known from the result,
// not from the prepare, and its output values come beside the rows.
TEST_F(PreparedOnServer, CallWithAResultSetDescribesItsRowsAfterTheExecute) {
  connectOrFail();
  ASSERT_EQ(TROBIX_OK, prepare(*prepared, "CALL ROWS_AND_TOTAL(?, ?)")) << preparedError();
  EXPECT_EQ(P::FunctionCode_DBProcedureCallWithResultSet, prepared->getParseInfo()->getFunctionCode());
  EXPECT_TRUE(prepared->isQuery());
  EXPECT_EQ(nullptr, prepared->getResultSetMetaData());
  EXPECT_EQ(0u, prepared->error().getTotalErrorCount());

  std::int32_t n = 3;
  std::int32_t total = -1;
  ASSERT_EQ(TROBIX_OK, prepared->bindParameter(1, TROBIX_HOSTTYPE_INT4, &n, nullptr, 0, 0, 0, false));
  ASSERT_EQ(TROBIX_OK, prepared->bindParameter(2, TROBIX_HOSTTYPE_INT4, &total, nullptr, 0, 0, 0, false));
  ASSERT_EQ(TROBIX_OK, prepared->execute()) << preparedError();
  EXPECT_EQ(6, total);
  const ResultSetMetaData* columns = prepared->getResultSetMetaData();
  ASSERT_NE(nullptr, columns);
  EXPECT_EQ(0u, prepared->error().getTotalErrorCount());
  EXPECT_NE(static_cast<const ResultSetMetaData*>(prepared->getParseInfo()), columns);
  ASSERT_EQ(2u, columns->getColumnCount());
  EXPECT_EQ(TROBIX_SQLTYPE_BIGINT, columns->getColumnType(1));
  char name[8] = {};
  TROBIX_Length length = 0;
  ASSERT_EQ(TROBIX_OK,
            columns->getColumnLabelName(2, name, TROBIX_StringEncodingType::Ascii, sizeof name, &length));
  EXPECT_EQ("NAME", std::string(name));
  EXPECT_EQ((std::vector<int>{1, 2, 3}), intColumn(*prepared));
  // The output value read again; the call counted once.
  std::int64_t again = 0;
  EXPECT_EQ(TROBIX_OK, prepared->getObject(2, &again, sizeof again, TROBIX_HOSTTYPE_INT8, nullptr, nullptr, false));
  EXPECT_EQ(6, again);
  EXPECT_EQ(1u, prepared->getCounter(StatementProfile::CALLDBPROCEDURECOUNT_STMT));

  // An empty result still brings the output values.
  n = 0;
  total = -1;
  EXPECT_EQ(TROBIX_NO_DATA_FOUND, prepared->execute()) << preparedError();
  EXPECT_EQ(0, total);
  EXPECT_EQ(TROBIX_OK, prepared->getObject(2, &again, sizeof again, TROBIX_HOSTTYPE_INT8, nullptr, nullptr, false));
  EXPECT_EQ(0, again);
  ASSERT_NE(nullptr, prepared->getResultSetMetaData());
  EXPECT_EQ(std::vector<int>{}, intColumn(*prepared));
}

TEST_F(PreparedOnServer, ReplyWithoutOutputValuesFailsTheCall) {
  connectOrFail();
  ASSERT_EQ(TROBIX_OK, prepare(*prepared, "CALL INOUT_INTEGER(?, ?)")) << preparedError();
  std::int32_t a = 1;
  ASSERT_EQ(TROBIX_OK, prepared->bindParameter(1, TROBIX_HOSTTYPE_INT4, &a, nullptr, 0, 0, 0, false));
  // A reply of the call's kind, without the call's output values.
  server.setReplyBuilder(P::MessageType_Execute, [](const Bytes& request) {
    Bytes reply =
        TestServer::emptyReply(TestServer::requestSessionId(request), TestServer::requestPacketCount(request));
    reply[P::kPacketHeaderSize + 14] = P::FunctionCode_DBProcedureCall;  // the segment's function code
    return reply;
  });
  EXPECT_EQ(TROBIX_NOT_OK, prepared->execute());
  EXPECT_EQ(-10914, prepared->error().getErrorCode()) << preparedError();
}

}  // namespace
}  // namespace TROBIX

namespace TROBIX {
namespace {

using namespace preparedtest;

// A TABLE output parameter left without a buffer: ignored in SQL mode
// ZEMKALO, refused in any other.
class TableOutputOnServer : public PreparedOnServer {
 protected:
  TROBIX_Retcode callWithUnboundTable(const char* mode) {
    connectOrFail({{"AUTOCOMMIT", "1"}, {"SQLMODE", mode}});
    if (prepare(*prepared, "CALL OUT_TABLE(?, ?)") != TROBIX_OK) return TROBIX_INVALID_OBJECT;
    if (prepared->bindParameter(1, TROBIX_HOSTTYPE_INT4, &n, &nIndicator, 0, 0, 0, false) != TROBIX_OK ||
        prepared->bindParameter(2, TROBIX_HOSTTYPE_ASCII, nullptr, &tIndicator, 0, 0, 0, true) != TROBIX_OK) {
      return TROBIX_INVALID_OBJECT;
    }
    return prepared->execute();
  }
  std::int32_t n = 3;
  TROBIX_Length nIndicator = 4;
  TROBIX_Length tIndicator = 77;
};

TEST_F(TableOutputOnServer, IgnoredInZemkalo) {
  EXPECT_EQ(TROBIX_OK, callWithUnboundTable("ZEMKALO")) << preparedError();
  EXPECT_EQ(77, tIndicator);
}

TEST_F(TableOutputOnServer, TableInputIsRefusedAtPrepare) {
  connectOrFail();
  EXPECT_EQ(TROBIX_NOT_OK, prepare(*prepared, "CALL IN_TABLE(?)"));
  EXPECT_EQ("-10333 Unsupported database type in parameter/column (1).", preparedError());
}

TEST_F(TableOutputOnServer, RefusedInAnotherMode) {
  EXPECT_EQ(TROBIX_NOT_OK, callWithUnboundTable("INTERNAL"));
  EXPECT_NE(std::string::npos, preparedError().find("source type TABLE and target type")) << preparedError();
}

}  // namespace
}  // namespace TROBIX
