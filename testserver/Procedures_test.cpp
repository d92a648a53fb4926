// Procedure calls: parameter metadata with modes at prepare, output values
// in an output-parameters part at execute.
#include <gtest/gtest.h>

#include <memory>

#include "ScriptedClient.hpp"
#include "TestServer.hpp"
#include "TestServerFixture.hpp"
#include "api/Communication/Protocol/MetadataParts.hpp"

namespace TestServer {
namespace {

namespace P = Communication::Protocol;

using ProcedureTest = TestServerFixture;

// The reply's first segment is searched for its output-parameters part, and the raw bytes of that
// part are returned for comparison byte by byte. An invalid segment is not searched; a
// default-constructed part stands in for it.
Bytes outputsOf(Bytes reply) {
  P::ReplySegment segment = firstSegment(reply);
  return dataOf(segment.isValid() ? segment.FindPart(P::PartKind_OutputParameters) : P::Part());
}

TEST(CallMarkers, CountsOnlyArgumentListsOfMarkers) {
  const struct {
    const char* sql;
    int markers;
  } kCases[] = {
      {"CALL P(?, ?)", 2}, {"call p( ? )", 1}, {"CALL P()", 0},    {"CALL P(?,?,?);", 3},
      {"CALL P(?, 1)", -1}, {"CALL P(? ?)", -1}, {"CALL P(?,)", -1}, {"CALL P(?) X", -1},
      {"CALL P", -1},
      // Comments are no arguments, wherever they stand.
      {"/* ( */ CALL P(?, ? /* ? */)", 2}, {"-- note (?)\nCALL P(?) -- )", 1}, {"CALL /* x */ P /* ( */ ( ) ;", 0},
      {"/* CALL P(?) */ SELECT 1", -1},
  };
  // The registry passed is empty and P is no built-in name, so the count must come from the text
  // alone, whether or not a procedure is found.
  for (const auto& c : kCases) EXPECT_EQ(c.markers, readCall({}, c.sql).markers) << c.sql;
}

// A call names its procedure as a name in any other statement: a word in
// any case, a quoted name as written with its doubled quotes single.
TEST(CallText, FindsTheProcedureItNames) {
  // One name holds a quote character, so a call has to write it doubled. The other is in lower
  // case, so a call reaches it when quoted; the bare word lower becomes LOWER and matches nothing.
  const std::vector<Procedure> own = {{"A\"B", {}, {"SELECT 1"}}, {"lower", {}, {"SELECT 2"}}};
  const struct {
    const char* sql;
    const char* name;  // null: none
  } kCases[] = {
      {"CALL \"A\"\"B\"()", "A\"B"},
      {"CALL \"lower\"()", "lower"},
      {"CALL lower()", nullptr},
      {"call inout_integer(?, ?)", "INOUT_INTEGER"},
      {"CALL \"INOUT_INTEGER\"(?, ?)", "INOUT_INTEGER"},
      {"CALL \"inout_integer\"(?, ?)", nullptr},
      {"CALL \"A\"\"\"\"B\"()", nullptr},
  };
  for (const auto& c : kCases) {
    const CallText call = readCall(own, c.sql);
    EXPECT_TRUE(call.isCall) << c.sql;
    // A call that finds no procedure compares as an empty name, which equals the expectation of a
    // case whose name is null.
    EXPECT_EQ(c.name != nullptr ? c.name : "", call.procedure != nullptr ? call.procedure->name : "") << c.sql;
  }
  EXPECT_FALSE(readCall(own, "SELECT 1").isCall);
}

TEST_F(ProcedureTest, PrepareAnnouncesModesAndExecuteReturnsTheOutputs) {
  std::unique_ptr<ScriptedClient> client = logOn(server, 0);
  Bytes reply = client->prepare("call inout_integer(?, ?)");
  const std::uint64_t id = statementIdOf(reply);
  ASSERT_NE(0u, id);
  P::ReplySegment segment = firstSegment(reply);
  EXPECT_EQ(P::FunctionCode_DBProcedureCall, segment.GetFunctionCode());
  P::ParameterMetadataPart metadata(segment.FindPart(P::PartKind_ParameterMetaData));
  ASSERT_EQ(2, metadata.getArgumentCount());
  // In parameter order: A is INOUT, A_WAS_NULL is OUT.
  const int kModes[] = {P::ParameterMode_inoutput, P::ParameterMode_output};
  for (int i = 0; i < 2; ++i) {
    P::RawParameterMetaData record;
    ASSERT_EQ(P::PI_OK, metadata.getParameterMetaData(i, record));
    EXPECT_EQ(3, record.m_datatype);  // INTEGER
    EXPECT_EQ(kModes[i], record.m_parameterMode);
  }

  // Only the INOUT value travels in; both values come back, in order.
  reply = client->execute(id, Bytes{0x03, 0x29, 0x00, 0x00, 0x00}, 1, true);
  EXPECT_EQ(0, errorOf(reply));
  // The part counts rows of outputs, not values: two values come back, yet the count is 1.
  EXPECT_EQ(1, firstSegment(reply).FindPart(P::PartKind_OutputParameters).getArgumentCount());
  // The input was type code 0x03 and 41 (0x29) in little-endian order. Each output is an indicator
  // byte 0x01 and four value bytes: 0x2A is 41 + 1, and the 0 after it says that A was not NULL.
  EXPECT_EQ((Bytes{0x01, 0x2A, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00}), outputsOf(reply));
  // A NULL stays NULL and is noticed.
  reply = client->execute(id, Bytes{0x83}, 1, true);
  // The input 0x83 is INTEGER's type code with the high bit set, which marks a NULL and has no
  // value bytes after it. In the output a NULL is likewise the indicator 0x00 alone, so the second
  // value starts at the next byte.
  EXPECT_EQ((Bytes{0x00, 0x01, 0x01, 0x00, 0x00, 0x00}), outputsOf(reply));

  // A decimal arrives as its text.
  const std::uint64_t decimal = statementIdOf(client->prepare("CALL INOUT_DECIMAL(?, ?)"));
  reply = client->execute(decimal, cat(Bytes{0x1D, 0x0B}, text("1234567.891")), 1, true);
  const Bytes outputs = outputsOf(reply);
  // The decimal takes 16 bytes without an indicator; the text takes a length byte and 11
  // characters. The size must hold before the next line steps 16 bytes into the outputs.
  ASSERT_EQ(16u + 12u, outputs.size());
  EXPECT_EQ(cat(Bytes{0x0B}, text("1234567.891")), Bytes(outputs.begin() + 16, outputs.end()));
}

TEST_F(ProcedureTest, ACallThatOpensWithACommentIsACall) {
  std::unique_ptr<ScriptedClient> client = logOn(server, 0);
  for (const char* sql : {"/* note */ CALL INOUT_INTEGER(?, ?)", "-- note (?)\ncall inout_integer(?, ? /* ? */) -- )"}) {
    Bytes reply = client->prepare(sql);
    ASSERT_EQ(0, errorOf(reply)) << sql << ": " << errorTextOf(reply);
    EXPECT_EQ(P::FunctionCode_DBProcedureCall, firstSegment(reply).GetFunctionCode()) << sql;
    // The second text has question marks inside comments; counting those would give more than two
    // parameters.
    EXPECT_EQ(2, firstSegment(reply).FindPart(P::PartKind_ParameterMetaData).getArgumentCount()) << sql;
  }
  const Bytes refused = client->prepare("/* note */ CALL NO_SUCH_PROCEDURE(?)");
  EXPECT_EQ(328, errorOf(refused));
  // The message quotes the call from the procedure's name on, argument list included, without the
  // comment before CALL.
  EXPECT_EQ("invalid name of function or procedure: NO_SUCH_PROCEDURE(?)", errorTextOf(refused));
}

TEST_F(ProcedureTest, RefusedCalls) {
  std::unique_ptr<ScriptedClient> client = logOn(server, 0);
  EXPECT_EQ(328, errorOf(client->prepare("CALL NO_SUCH_PROCEDURE(?)")));
  EXPECT_EQ(1281, errorOf(client->prepare("CALL INOUT_INTEGER(?)")));
  // A literal among the arguments makes the marker count -1, which matches no parameter count, so
  // this gets the same error as one marker too few.
  EXPECT_EQ(1281, errorOf(client->prepare("CALL INOUT_INTEGER(?, 5)")));
  const std::uint64_t id = statementIdOf(client->prepare("CALL OUT_VALUES(?, ?, ?, ?, ?)"));
  ASSERT_NE(0u, id);
  // The IN value must be a number.
  EXPECT_EQ(266, errorOf(client->execute(id, cat(Bytes{0x1D, 0x03}, text("abc")), 1, true)));
  // An execute that brings no row of input is refused too, here with error 2.
  EXPECT_EQ(2, errorOf(client->execute(id, Bytes(), 0, true)));
}

TEST_F(ProcedureTest, CallWithAResultSetReturnsItsRowsBesideTheOutputs) {
  std::unique_ptr<ScriptedClient> client = logOn(server, 0);
  Bytes reply = client->prepare("CALL ROWS_AND_TOTAL(?, ?)");
  EXPECT_EQ(P::FunctionCode_DBProcedureCallWithResultSet, firstSegment(reply).GetFunctionCode());
  const std::uint64_t id = statementIdOf(reply);
  ASSERT_NE(0u, id);

  reply = client->execute(id, Bytes{0x03, 0x02, 0x00, 0x00, 0x00}, 1, true);
  const Summary summary = summarize(reply);
  EXPECT_EQ(0, summary.errorCode);
  EXPECT_EQ(P::FunctionCode_DBProcedureCallWithResultSet, summary.functionCode);
  EXPECT_EQ(2, summary.rows);
  // Both rows fit in the first reply, so the result set is already closed when it arrives.
  EXPECT_TRUE(summary.closed);
  EXPECT_TRUE(summary.committed);
  // BIGINT K (indicator byte, 8 bytes), then NAME as text of length 5.
  EXPECT_EQ(cat(cat(Bytes{0x01, 0x01, 0, 0, 0, 0, 0, 0, 0, 0x05}, text("row 1")),
                cat(Bytes{0x01, 0x02, 0, 0, 0, 0, 0, 0, 0, 0x05}, text("row 2"))),
            summary.data);
  P::ReplySegment segment = firstSegment(reply);
  EXPECT_EQ(2, segment.FindPart(P::PartKind_ResultSetMetadata).getArgumentCount());
  EXPECT_NE(0u, resultSetIdOf(reply));
  EXPECT_EQ((Bytes{0x01, 0x03, 0x00, 0x00, 0x00}), outputsOf(reply));  // TOTAL 3

  // No rows: an empty result, the total all the same.
  reply = client->execute(id, Bytes{0x03, 0x00, 0x00, 0x00, 0x00}, 1, true);
  EXPECT_TRUE(summarize(reply).notFound);
  // A total of 0 is a value, not a NULL: the indicator is 0x01 and four zero bytes follow.
  EXPECT_EQ((Bytes{0x01, 0x00, 0x00, 0x00, 0x00}), outputsOf(reply));
}

// This test starts a server of its own instead of using the fixture's, because the extra procedure
// goes in through the options the server is constructed with.
TEST(ProcedureRegistry, BodiesWriteAsOneUnit) {
  Server::Options options;
  options.procedures = {
      {"LOG_TWICE",
       {{"V", ProcedureParameter::In, "INTEGER"}, {"TOTAL", ProcedureParameter::Out, "BIGINT"}},
       {"INSERT INTO L VALUES (?1)", "INSERT INTO L VALUES (?1 * 10)", "SELECT SUM(V) FROM L"}},
  };
  Server server(options);
  ASSERT_TRUE(server.start());
  std::unique_ptr<ScriptedClient> client = logOn(server, 0);
  client->executeDirect("CREATE TABLE L (V INT CHECK (V < 100))", true);
  const std::uint64_t id = statementIdOf(client->prepare("CALL LOG_TWICE(?, ?)"));
  ASSERT_NE(0u, id);
  // V = 2 stores 2 and 2 * 10 = 20. The body's last statement then supplies TOTAL: 2 + 20 = 22, or
  // 0x16.
  Bytes reply = client->execute(id, Bytes{0x03, 0x02, 0x00, 0x00, 0x00}, 1, true);
  EXPECT_EQ((Bytes{0x01, 0x16, 0, 0, 0, 0, 0, 0, 0}), outputsOf(reply));  // BIGINT 22
  EXPECT_TRUE(summarize(reply).committed);
  // 50 goes in, 500 fails the check: neither stays.
  reply = client->execute(id, Bytes{0x03, 0x32, 0x00, 0x00, 0x00}, 1, true);
  EXPECT_NE(0, errorOf(reply));
  // The rows 2 and 20 (0x14) of the first call remain. The insert of 50 passed the check by
  // itself, so its absence shows that the failure of 500 took back the whole body.
  EXPECT_EQ((Bytes{0x01, 0x02, 0, 0, 0, 0x01, 0x14, 0, 0, 0}),
            rowsOf(client->executeDirect("SELECT V FROM L ORDER BY V", true)));
  server.stop();
}

}  // namespace
}  // namespace TestServer
