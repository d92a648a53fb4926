// The trace lines of a prepared statement, written through the fake
// runtime's external writer from nothing but the pieces of a statement.
#include "Interfaces/TROBIX/impl/statement/PreparedStatementTrace.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <string>

#include "Interfaces/TROBIX/impl/connection/Connection.hpp"
#include "Interfaces/TROBIX/impl/connection/ConnectionTrace.hpp"
#include "Interfaces/TROBIX/impl/conversion/Parameter.hpp"
#include "Interfaces/TROBIX/impl/errortrace/CallTrace.hpp"
#include "Interfaces/TROBIX/impl/statement/ParseInfo.hpp"
#include "Interfaces/TROBIX/impl/support/EncodedString.hpp"
#include "testsupport/ConnectionFixture.hpp"
#include "viz/base/ostream.hpp"

namespace TROBIX {
namespace {

namespace P = Communication::Protocol;

// The writer is registered as a plain function and carries no pointer to the fixture, so the text
// gathers in a global, and both record and written lock this mutex around it.
std::mutex g_writtenMutex;
std::string g_written;
void record(const char* text, std::size_t length) {
  // The text is taken by its length, so it need not end in a null character.
  std::lock_guard<std::mutex> guard(g_writtenMutex);
  g_written.append(text, length);
}

// The masking test looks for these digits in the output. Value and indicator are globals, so the
// addresses bound in the fixture stay valid for every test.
std::int32_t g_value = 4711;
TROBIX_Length g_four = 4;

// Builds a trace from loose pieces, without a PreparedStatement. Members are initialised in the
// order of their declaration, so `trace`, which keeps references to the others, comes last.
class PreparedStatementTraceTest : public testsupport::ConnectionFixture {
 protected:
  PreparedStatementTraceTest()
      : cursorname("CURSOR_7", TROBIX_StringEncodingType::Ascii, allocator),
        parameters(allocator),
        trace(runtime, &statement, cursorname, parseinfo, parameters, bindingtype) {
    // Added after `trace` was built, yet visible to it, because it refers to the vector and holds
    // no copy.
    parameters.push_back(Parameter(TROBIX_HOSTTYPE_INT4, false, &g_value, &g_four, 0, 0, false));
    runtime.setExternalTracewriter(&record);
    setFlags(kTraceSql);
    // Drops whatever the set-up wrote, so each test starts with an empty record.
    written();
  }
  ~PreparedStatementTraceTest() override {
    // Tracing goes off before the parse info is deleted, so no line is written from it afterwards.
    setFlags(0);
    delete parseinfo;
  }
  void setFlags(unsigned int flags) {
    // The flags and the refresh belong together: refreshTraceFlags makes the trace tests go by the
    // new value.
    runtime.flags = flags;
    refreshTraceFlags(runtime);
  }
  void prepared(const char* sql) {
    delete parseinfo;
    // Cleared before the new object is made, so the destructor would not delete the old one twice
    // if the construction threw.
    parseinfo = nullptr;
    const EncodedString text(sql, TROBIX_StringEncodingType::Ascii, allocator);
    parseinfo = new ParseInfo(*connection, text, P::FunctionCode_Insert);
  }
  // What was written since the last call.
  static std::string written() {
    std::lock_guard<std::mutex> guard(g_writtenMutex);
    std::string text;
    // The swap hands over the text and empties the record under one lock, so no text is lost or
    // returned twice.
    text.swap(g_written);
    return text;
  }
  TraceOStream& sqlStream() {
    TraceOStream* os = connectionTraceStream(runtime, kTraceSql);
    EXPECT_NE(nullptr, os);
    return *os;
  }

  // Only the address of this is used, as the statement's address in the lines.
  int statement = 0;
  EncodedString cursorname;
  ParseInfo* parseinfo = nullptr;
  viz::vector<Parameter> parameters;
  std::size_t bindingtype = 0;
  PreparedStatementTrace trace;
};

TEST_F(PreparedStatementTraceTest, ValuesOfAStatementNamingAPasswordAreMasked) {
  struct Case {
    const char* sql;  // null: not prepared
    bool secret;
  };
  // The unprepared case has to come first: each prepared text stays in place until the next one
  // replaces it.
  const Case cases[] = {
      {nullptr, false},
      {"INSERT INTO T VALUES (?)", false},
      {"ALTER USER U PASSWORD ?", true},
      {"UPDATE T SET USER_PASSWORD = ?", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql != nullptr ? c.sql : "(not prepared)");
    if (c.sql != nullptr) prepared(c.sql);
    // The statement's pointer is read by each line, not kept from before.
    EXPECT_EQ(c.secret, trace.hasSecretValues());
    // Both ways to a value are tried, a piece given by address and a value found through the
    // binding.
    trace.putData(1, &g_four, &g_value, 0, 1);
    trace.inputValue(sqlStream(), 1, TROBIX_OK, 0);
    const std::string text = written();
    EXPECT_NE(std::string::npos, text.find("::PUTDATA CURSOR_7")) << text;
    if (c.secret) {
      EXPECT_EQ(std::string::npos, text.find("4711")) << text;
      // The asterisks are looked for too, since the digits would also be missing if no value had
      // been written at all.
      EXPECT_NE(std::string::npos, text.find("***")) << text;
    } else {
      EXPECT_NE(std::string::npos, text.find("4711")) << text;
      EXPECT_EQ(std::string::npos, text.find("***")) << text;
    }
  }
}

TEST_F(PreparedStatementTraceTest, APieceNamesItsRowOnlyInAnArray) {
  struct Case {
    TROBIX_Length row;
    std::size_t rows;
    const char* rowno;  // null: no row line
  };
  // The last case has a row beyond the first with a count of 1: the row alone is enough to name
  // it.
  const Case cases[] = {
      {0, 0, nullptr},
      {0, 1, nullptr},
      {0, 2, "ROWNO: 1\n"},
      {4, 1, "ROWNO: 5\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "row " << c.row << " of " << c.rows);
    trace.putData(1, &g_four, &g_value, c.row, c.rows);
    const std::string text = written();
    if (c.rowno == nullptr) {
      EXPECT_EQ(std::string::npos, text.find("ROWNO")) << text;
    } else {
      EXPECT_NE(std::string::npos, text.find(c.rowno)) << text;
    }
  }
}

TEST_F(PreparedStatementTraceTest, AnArrayNamesItsFirstEveryTenthItsLastAndTheLimitRow) {
  bool header = true;
  TraceOStream& os = sqlStream();
  // Of 25 rows with limit 13, rows 1 and 25 are named as first and last, 10 and 20 as tenths, and
  // 13 as the limit.
  for (std::int64_t row = 0; row < 25; ++row) PreparedStatementTrace::batchRow(os, header, row, 25, 13);
  EXPECT_FALSE(header);
  const std::string text = written();
  // If the heading is missing, find gives npos and substr would throw; the minimum turns that into
  // an empty text and a plain mismatch.
  EXPECT_EQ(
      "INPUT PARAMETERS:\nAPPLICATION\nINDEX TYPE       AT LENGTH        INDICATOR     DATA\n"
      "ROWNO: 1\nROWNO: 10\nROWNO: 13\nROWNO: 20\nROWNO: 25\n",
      text.substr(std::min(text.size(), text.find("INPUT PARAMETERS:"))));
}

TEST_F(PreparedStatementTraceTest, ReconnectLinesAreWrittenWhileTheSqlOrTheDistributionTraceIsOn) {
  struct Case {
    unsigned int flags;
    bool written;
  };
  const Case cases[] = {
      {0, false},
      {kTraceSql, true},
      {kTraceDistribution, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    setFlags(c.flags);
    trace.reconnectLine("::RECONNECT LINE ");
    // The context brings its own "CONTEXT - " prefix; the method adds only "::RECONNECT " in front
    // and the reason in brackets.
    trace.reconnect("CONTEXT - here", "why");
    const std::string text = written();
    EXPECT_EQ(c.written, text.find("::RECONNECT LINE ") != std::string::npos) << text;
    EXPECT_EQ(c.written, text.find("::RECONNECT CONTEXT - here - [why] ") != std::string::npos) << text;
  }
}

}  // namespace
}  // namespace TROBIX
