// Output parameters of procedure calls through the loopback server's
// procedure registry.
#include <gtest/gtest.h>

#include <cstring>
#include <cstdint>
#include <string>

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

TEST_F(PreparedOnServer, ReplyWithoutOutputValuesFailsTheCall) {
  connectOrFail();
  ASSERT_EQ(TROBIX_OK, prepare(*prepared, "CALL INOUT_INTEGER(?, ?)")) << preparedError();
  std::int32_t a = 1;
  ASSERT_EQ(TROBIX_OK, prepared->bindParameter(1, TROBIX_HOSTTYPE_INT4, &a, nullptr, 0, 0, 0, false));
  server.setReplyBuilder(P::MessageType_Execute, [](const Bytes& request) {
    return TestServer::emptyReply(TestServer::requestSessionId(request), TestServer::requestPacketCount(request));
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
