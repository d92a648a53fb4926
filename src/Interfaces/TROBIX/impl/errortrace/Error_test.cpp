/*
 * Exercises the error list through its public calls: recording from the client's table, from
 * server replies, runtime errors and exceptions, then reading back, joining, clearing and tracing.
 * A fake runtime and a fake item stand in for a connection, and a block-counting allocator can be
 * told to fail from a chosen allocation on, which drives the tests of memory shortage. Most tests
 * build a list on the fixture's lock and allocator, record entries, and compare code, state, text,
 * severity and return code at given positions. The allocator's failure counter has to be set after
 * the setup and put back to 0 before the results are read.
 */
#include "Interfaces/TROBIX/impl/errortrace/Error.hpp"

#include <atomic>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "testsupport/FakeRuntime.hpp"
#include "viz/base/exception.hpp"
#include "testsupport/BlockCountingAllocator.hpp"
#include "viz/base/sstream.hpp"
#include "viz/base/viz_error_codes.hpp"

namespace TROBIX {
namespace {

using Communication::Protocol::ErrorLevel_Error;
using Communication::Protocol::ErrorLevel_FatalError;
using Communication::Protocol::ErrorLevel_Warning;

// A connection item as far as the error list uses one.
struct FakeItem {
  Runtime* runtime;
  viz::allocator* allocator;
  // Returns a reference; the pointer overload of impl::allocatorOf is for items that hand out a
  // pointer instead.
  viz::allocator& getAllocator() { return *allocator; }
};
// The templates in Error.hpp call this with the item's type still open, so it is found through
// FakeItem's own namespace when they are instantiated. Moved to another namespace it would no
// longer be found.
Runtime* traceRuntimeOf(const FakeItem* item) { return item->runtime; }

// Guards g_trace while text is appended. The trace writer is registered as a plain function
// without an object, so the text it collects has to live in globals.
std::mutex g_linesMutex;
std::string g_trace;
// Leaves out a whole piece of text if it contains "SYSTEM: ", so that a test can ask what the
// captured trace begins with.
void recordTrace(const char* text, std::size_t length) {
  std::lock_guard<std::mutex> guard(g_linesMutex);
  if (std::string(text, length).find("SYSTEM: ") == std::string::npos) g_trace.append(text, length);
}

// A message longer than the entry's inline text, so it lives on the heap.
const char kLongText[] = "a server message long enough to need memory of its own";

// Gives each test a fresh allocator, runtime and item. Lists made in a test are locals, so they
// are gone before the runtime and allocator they use.
class ErrorTest : public ::testing::Test {
 protected:
  // isTraceEnabled() takes no runtime, so what refreshTraceFlags derives is kept outside this
  // fixture. Clearing the flags and refreshing once more keeps a test's trace settings from
  // reaching the next test.
  void TearDown() override {
    m_runtime.flags = 0;
    refreshTraceFlags(m_runtime);
  }
  // A list deletes its lock when it is destroyed, so each list needs a new one; two lists given
  // the same lock would delete it twice.
  Runtime::Spinlock* lock() { return m_runtime.createSpinlock(m_allocator); }
  // Writes the whole list in its trace form. The stream takes its memory from the global
  // allocator, so tracing neither changes the fixture's block count nor meets its planned
  // failures.
  std::string traceOf(const Error& error) {
    viz::basic_ostringstream<char, viz::char_traits<char>> os(viz::allocator::global_allocator());
    error.sqltrace(os);
    return os.c_str();
  }

  // The order matters: the runtime is built from the allocator and the item points to both, and
  // members are initialized in the order of declaration and destroyed in reverse.
  viz::testing::BlockCountingAllocator m_allocator;
  testsupport::FakeRuntime m_runtime{m_allocator};
  FakeItem m_item{&m_runtime, &m_allocator};
};

TEST_F(ErrorTest, ReadersInTheThreePositionStates) {
  // One stored entry and one counted entry give a total of 2, so position 0 is present, 1 is
  // missing and 2 is past the end.
  Error error(lock(), m_allocator);
  error.setRuntimeError(m_item, TROBIX_ERR_INVALID_COLUMNINDEX_I, 7);
  error.addMemoryAllocationFailed(1);
  struct Expected {
    int code;
    const char* sqlstate;
    const char* text;
    std::size_t length;
    int position;
    Severity severity;
  };
  const Expected states[] = {
      {-10310, "07009", "Invalid column index (7)", 24, 1, TROBIX_ERROR_SEVERITY_ERROR},               // present
      {-10760, "HY001", "Memory allocation failed.", 25, 1, TROBIX_ERROR_SEVERITY_FATAL},              // missing
      {0, "0000", "", 0, 0, TROBIX_ERROR_SEVERITY_NONE},                                                 // past the end
  };
  for (std::size_t p = 0; p < 3; ++p) {
    SCOPED_TRACE(p);
    const Expected& e = states[p];
    // The read position has been moved on p times by now, so NPOS has to give the same answers as
    // the explicit index p.
    for (std::size_t index : {p, Error::NPOS}) {
      EXPECT_EQ(e.code, error.getErrorCode(index));
      EXPECT_STREQ(e.sqlstate, error.getSQLState(index));
      EXPECT_STREQ(e.text, error.getErrorText(index));
      EXPECT_EQ(e.length, error.getErrorTextLength(index));
      EXPECT_EQ(e.position, error.getErrorPosition(index));
      EXPECT_EQ(e.severity, error.getSeverity(index));
    }
    EXPECT_EQ(e.code, error.getErrorCode());
    EXPECT_STREQ(e.sqlstate, error.getSQLState());
    EXPECT_EQ(p < 2, static_cast<bool>(error));
    EXPECT_EQ(p < 2 ? TROBIX_NOT_OK : TROBIX_OK, error.getReturnCode());
    EXPECT_EQ(p == 1, error.isMemoryAllocationFailed());
    // Only the missing entry ends the transaction here: it reads as fatal, which
    // isConnectionReleasing() tests, while the entry at 0 has plain error severity.
    EXPECT_EQ(p == 1, error.isTransactionEnd());
    // The step from 0 to 1 finds an entry and answers TROBIX_OK. The step from 1 finds none, yet
    // the position still moves to 2, which the next round relies on when it reads through NPOS.
    EXPECT_EQ(p == 0 ? TROBIX_OK : TROBIX_NO_DATA_FOUND, error.nextError());
  }
  EXPECT_EQ(TROBIX_NO_DATA_FOUND, error.nextError());
  // Brings the position back to 0, so the stored entry is readable again after the list was read
  // to its end.
  error.reset();
  EXPECT_EQ(-10310, error.getErrorCode());
}

TEST_F(ErrorTest, EmptyList) {
  Error error(lock(), m_allocator);
  EXPECT_EQ(0, error.getErrorCode());
  EXPECT_STREQ("0000", error.getSQLState());
  EXPECT_STREQ("", error.getErrorText(Error::NPOS));
  EXPECT_EQ(TROBIX_ERROR_SEVERITY_NONE, error.getSeverity(Error::NPOS));
  EXPECT_EQ(TROBIX_OK, error.getReturnCode());
  EXPECT_FALSE(static_cast<bool>(error));
  EXPECT_EQ(TROBIX_NO_DATA_FOUND, error.nextError());
  // No vector exists before the first change to the list, so a caller of getErrorDetails() must
  // allow for null as well as for an empty vector.
  EXPECT_FALSE(error.getErrorDetails().is_valid());
}

TEST_F(ErrorTest, ReturnCodesAndKinds) {
  struct Case {
    const char* name;
    // A std::function, since some cases need the fixture's item and so capture `this`, while the
    // server cases capture nothing.
    std::function<void(Error&)> record;
    TROBIX_Retcode rc;
    bool asBool;
    bool warning;
  };
  // The two overflows differ in number, -10811 from the client and 314 from the server, but give
  // the same return code. An entry with code 0 counts as no error even at error level: TROBIX_OK,
  // and false as a bool.
  const Case cases[] = {
      {"client overflow", [this](Error& e) { e.setRuntimeError(m_item, TROBIX_ERR_NUMERIC_OVERFLOW_ISSS, 3, "DECIMAL", "INT2", "70000"); },
       TROBIX_OVERFLOW, true, false},
      {"server overflow", [](Error& e) { e.addSQLError(314, ErrorLevel_Error, 9, "22003", "overflow", 8, TROBIX_StringEncodingType::UTF8); },
       TROBIX_OVERFLOW, true, false},
      // A warning does not fail the call that reports it.
      {"server warning", [](Error& e) { e.addSQLError(1234, ErrorLevel_Warning, 1, "01004", "truncated", 9, TROBIX_StringEncodingType::UTF8); },
       TROBIX_SUCCESS_WITH_INFO, false, true},
      {"server code 0", [](Error& e) { e.addSQLError(0, ErrorLevel_Error, 1, "", "", 0, TROBIX_StringEncodingType::UTF8); },
       TROBIX_OK, false, false},
      {"server error", [](Error& e) { e.addSQLError(257, ErrorLevel_Error, 4, "42000", "syntax error", 12, TROBIX_StringEncodingType::UTF8); },
       TROBIX_NOT_OK, true, false},
      {"fatal", [](Error& e) { e.addSQLError(-10807, ErrorLevel_FatalError, 1, "", "down", 4, TROBIX_StringEncodingType::UTF8); },
       TROBIX_NOT_OK, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Error error(lock(), m_allocator);
    c.record(error);
    EXPECT_EQ(c.rc, error.getReturnCode());
    EXPECT_EQ(c.asBool, static_cast<bool>(error));
    EXPECT_EQ(c.warning, error.isWarning());
  }
  // The number -10807 makes this a connection loss, and the fatal level makes it a releasing
  // connection; the two tests look at different fields.
  Error down(lock(), m_allocator);
  down.addSQLError(-10807, ErrorLevel_FatalError, 1, "", "down", 4, TROBIX_StringEncodingType::UTF8);
  EXPECT_TRUE(down.isConnectionLoss());
  EXPECT_TRUE(down.isConnectionReleasing());
  // A reconnect has a number of its own and is not fatal, so neither half of isTransactionEnd()
  // holds.
  Error reconnected(lock(), m_allocator);
  reconnected.setRuntimeError(m_item, TROBIX_ERR_SESSION_RECONNECTED);
  EXPECT_TRUE(reconnected.isReconnect());
  EXPECT_FALSE(reconnected.isTransactionEnd());
}

// A message too long for its buffer keeps the start of its argument (the
// subject a reader looks for) and says it was cut.
TEST_F(ErrorTest, ALongArgumentIsShortenedNeverDropped) {
  const std::string host(250, 'h');
  const std::string address(700, 'a');
  // 11 + 250 + 27 + 250 + 6 = 544 bytes, more than a message of at most 511 bytes can take even
  // without the text in front of it.
  const std::string runtimeText = "Host name '" + host + "' not found, connecting to " + host + ":30015";
  struct Case {
    const char* prefix;
    std::string subject;
  };
  Error error(lock(), m_allocator);
  error.setRuntimeError(m_item, TROBIX_ERR_CONNECTFAILED_INTERNAL_SIS, "RTE", 89001, runtimeText.c_str());
  error.setRuntimeError(m_item, TROBIX_ERR_CONNECTFAILED_INVALID_PORT_SSS, "80x", address.c_str(), "");
  const Case cases[] = {
      {"Connection failed (RTE:[89001] ", runtimeText},
      {"Connect failed (invalid port '80x' in address '", address},
  };
  ASSERT_EQ(2u, error.getTotalErrorCount());
  for (std::size_t i = 0; i < 2; ++i) {
    const Case& c = cases[i];
    const std::string text = error.getErrorText(i);
    SCOPED_TRACE(c.prefix);
    EXPECT_EQ(text.size(), error.getErrorTextLength(i));
    EXPECT_GE(text.size(), 508u);
    EXPECT_LE(text.size(), 511u);
    ASSERT_EQ(0u, text.find(c.prefix));
    // What lies between the fixed prefix and the three dots. For the first case the prefix has 31
    // bytes, so a text of 511 bytes keeps 511 - 31 - 3 = 477 bytes of the argument.
    const std::string kept = text.substr(std::strlen(c.prefix), text.size() - std::strlen(c.prefix) - 3);
    EXPECT_EQ("...", text.substr(text.size() - 3));
    EXPECT_GE(kept.size(), 400u);
    // Found at 0 means the kept part is an unbroken start of the argument, not a piece from its
    // middle or end.
    EXPECT_EQ(0u, c.subject.find(kept));
  }
}

TEST_F(ErrorTest, EntriesFromTheTableAndFromTheServer) {
  Error error(lock(), m_allocator);
  error.setRuntimeError(m_item, TROBIX_ERR_NUMERIC_OVERFLOW_ISSS, 3, "DECIMAL", "INT2", "70000");
  // This code reads back as the table's unknown error, -10899, and the three arguments leave no
  // mark on its text.
  error.setRuntimeError(m_item, TROBIX_ERR_STREAM_NO_FUNCTION, 1, 2, 3);
  const std::string longText(600, 'y');
  error.setRuntimeError(m_item, TROBIX_ERR_INTERNAL_ERROR_S, longText.c_str());
  // The state has seven characters and an entry keeps five, so "0100456" reads back as "01004".
  error.addSQLError(-4, ErrorLevel_Warning, 17, "0100456", kLongText, std::strlen(kLongText), TROBIX_StringEncodingType::UTF8);
  error.addSQLError(-5, ErrorLevel_Error, 1, "42000", "ucs2 text", 9, TROBIX_StringEncodingType::UCS2);
  Runtime::Error runtimeError;
  runtimeError.setError(-1, "socket closed by peer");
  // Comes after the UCS-2 entry on purpose: the list already has a missing entry, so this one is
  // counted without its details and reads as -10760 at index 5.
  error.setFromRuntimeError(TROBIX_ERR_CONNECTION_DOWN_IIS, runtimeError);
  ASSERT_EQ(6u, error.getTotalErrorCount());
  EXPECT_EQ(-10811, error.getErrorCode(0));
  EXPECT_STREQ("Numeric overflow for parameter/column (3) source type DECIMAL, target type INT2, value '70000'",
               error.getErrorText(0));
  EXPECT_STREQ("22003", error.getSQLState(0));
  EXPECT_EQ(-10899, error.getErrorCode(1));
  EXPECT_STREQ("Unknown error", error.getErrorText(1));
  // Cut to what the 512-byte message buffer took, the argument shortened
  // and marked, never dropped.
  EXPECT_EQ(-10999, error.getErrorCode(2));
  EXPECT_EQ(511u, error.getErrorTextLength(2));
  EXPECT_EQ(std::strlen(error.getErrorText(2)), error.getErrorTextLength(2));
  // "Internal Error: " takes 16 bytes and the dots 3, which leaves 511 - 16 - 3 = 492 of the 600
  // bytes of the argument.
  EXPECT_EQ("Internal Error: " + longText.substr(0, 511 - 16 - 3) + "...", error.getErrorText(2));
  EXPECT_EQ(-4, error.getErrorCode(3));
  EXPECT_STREQ("01004", error.getSQLState(3));
  EXPECT_EQ(17, error.getErrorPosition(3));
  EXPECT_STREQ(kLongText, error.getErrorText(3));
  // Text in another encoding than UTF-8 is counted only: from then on,
  // every error is only counted.
  EXPECT_EQ(-10760, error.getErrorCode(4));
  EXPECT_EQ(-10760, error.getErrorCode(5));
  // A list without a missing entry, so that the runtime's error is stored and its text can be
  // read.
  Error runtimeOnly(lock(), m_allocator);
  runtimeOnly.setFromRuntimeError(TROBIX_ERR_CONNECTION_DOWN_IIS, runtimeError);
  EXPECT_EQ(-10807, runtimeOnly.getErrorCode());
  EXPECT_STREQ("socket closed by peer", runtimeOnly.getErrorText(0));
  // The same number -10807 is no fatal entry when it is recorded from the runtime; in a server
  // reply the severity follows the reply's level.
  EXPECT_EQ(TROBIX_ERROR_SEVERITY_ERROR, runtimeOnly.getSeverity(0));
  // An entry built on its own, without a list, goes through the same table and formatting.
  ErrorDetails detached(m_item, TROBIX_ERR_INVALID_PARAMETERINDEX_I, 4);
  EXPECT_EQ(-10300, detached.errorcode);
  EXPECT_STREQ("07009", detached.sqlstate);
  EXPECT_STREQ("Invalid parameter index 4", detached.message.c_str());
}

// The server's texts come as CESU-8; the list keeps them as UTF-8.
TEST_F(ErrorTest, ServerTextsKeepCharactersBeyondTheBasicPlane) {
  struct Case {
    const char* name;
    std::string wire;
    std::string kept;
  };
  // The case with two pairs holds both ends of the range: D800 DC00 is U+10000, the first
  // character that needs a pair, and DBFF DFFF is U+10FFFF, the last one. The cut case ends after
  // two of the low half's three bytes, so joining has to mind the length before it looks for a
  // second half.
  const Case cases[] = {
      // U+1F600 as its two halves D83D DE00, three bytes each.
      {"pair", "no such table: C\xED\xA0\xBD\xED\xB8\x80", "no such table: C\xF0\x9F\x98\x80"},
      {"two pairs and text between", "\xED\xA0\x80\xED\xB0\x80-\xED\xAF\xBF\xED\xBF\xBF",
       "\xF0\x90\x80\x80-\xF4\x8F\xBF\xBF"},
      {"utf-8 already", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
      // Lone or cut halves are left as they came.
      {"lone high", "a\xED\xA0\xBD" "b", "a\xED\xA0\xBD" "b"},
      {"low first", "\xED\xB8\x80\xED\xA0\xBD", "\xED\xB8\x80\xED\xA0\xBD"},
      {"cut low", "\xED\xA0\xBD\xED\xB8", "\xED\xA0\xBD\xED\xB8"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Error error(lock(), m_allocator);
    error.addSQLError(259, ErrorLevel_Error, 1, "HY000", c.wire.data(), c.wire.size(), TROBIX_StringEncodingType::UTF8);
    EXPECT_EQ(c.kept, std::string(error.getErrorText(0)));
  }
}

TEST_F(ErrorTest, UnexpectedExceptionWithAndWithoutMessages) {
  viz::exception withMessage(__FILE__, 77, viz__ERR_VIZ_OUTOFRANGE());
  const viz::message_iterator first = withMessage.begin();
  // The file by its name alone: never the folders of the machine it was built on.
  const std::string expected = std::string("Internal Error: Unhandled exception Error_test.cpp:77 - (") +
                               std::to_string(first->error_no()) + ") " + first->message();
  // An allocator of its own, so that only the exception runs short of memory and the list can
  // still store its entry.
  viz::testing::BlockCountingAllocator failing;
  // With 1 the very first allocation fails, so the exception cannot store its message and
  // has_data() is false. The entry then falls back to "unknown" for the texts and 0 for the
  // numbers.
  failing.setMalfunctionStartCounter(1);
  viz::exception withoutMessage(failing, __FILE__, 78, viz__ERR_VIZ_OUTOFRANGE(), nullptr);
  failing.setMalfunctionStartCounter(0);
  ASSERT_FALSE(withoutMessage.has_data());
  struct Case {
    const viz::exception* exception;
    std::string text;
  };
  const Case cases[] = {{&withMessage, expected},
                        {&withoutMessage, "Internal Error: Unhandled exception unknown:0 - (0) unknown"}};
  for (const Case& c : cases) {
    Error error(lock(), m_allocator);
    error.setUnexpectedException(m_item, *c.exception, TROBIX_ERR_UNEXPECTED_EXCEPTION_SIIS);
    EXPECT_EQ(-10910, error.getErrorCode());
    EXPECT_STREQ("HY001", error.getSQLState());
    EXPECT_EQ(c.text, error.getErrorText(0));
    EXPECT_EQ(TROBIX_ERROR_SEVERITY_FATAL, error.getSeverity(0));
    EXPECT_TRUE(error.isConnectionReleasing());
  }
  withMessage.mark_processed();
  withoutMessage.mark_processed();
}

TEST_F(ErrorTest, NotImplementedNamesItsSourceFileWithoutFolders) {
  struct Case {
    const char* module;
    const char* text;
  };
  // Both kinds of separator, absolute and relative paths, and .cpp as well as .hpp are covered.
  // The last two modules have no such ending, and one of them keeps its slashes.
  const Case cases[] = {
      {"/home/build/trobix/src/Interfaces/TROBIX/impl/statement/Statement.cpp",
       "Feature (X) not implemented yet in module: Statement.cpp line: 12"},
      {"../src/Interfaces/TROBIX/impl/statement/Statement.cpp",
       "Feature (X) not implemented yet in module: Statement.cpp line: 12"},
      {"C:\\build\\impl\\Statement.hpp", "Feature (X) not implemented yet in module: Statement.hpp line: 12"},
      {__FILE__, "Feature (X) not implemented yet in module: Error_test.cpp line: 12"},
      // A module name that is no source file is kept whole.
      {"Interfaces/TROBIX/impl/RowSet",
       "Feature (X) not implemented yet in module: Interfaces/TROBIX/impl/RowSet line: 12"},
      {"TROBIX", "Feature (X) not implemented yet in module: TROBIX line: 12"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.module);
    Error error(lock(), m_allocator);
    error.setRuntimeError(m_item, TROBIX_ERR_NOT_IMPLEMENTED_SSI, "X", c.module, 12);
    EXPECT_EQ(-10808, error.getErrorCode());
    EXPECT_STREQ(c.text, error.getErrorText(0));
  }
}

// Any row's source position names its file alone; other texts, and a
// module name, stay whole.
TEST_F(ErrorTest, EverySourcePositionNamesItsFileWithoutFolders) {
  Error error(lock(), m_allocator);
  // The same path is passed twice. As the source position it is cut to Transaction.cpp; as the
  // closing text it stays whole, so the place in the format decides, not the look of the argument.
  error.setRuntimeError(m_item, TROBIX_ERR_INVALID_TRANSACTION_STATE_SIIS, "/home/build/impl/Transaction.cpp", 12, 3,
                        "/home/build/impl/Transaction.cpp");
  error.setRuntimeError(m_item, TROBIX_ERR_INVALID_TRANSACTION_STATE_SIIS, "StatementExecutionContext", 7, 1, "x");
  EXPECT_STREQ("Internal Error: Invalid transaction state: Transaction.cpp:12 - (3) /home/build/impl/Transaction.cpp",
               error.getErrorText(0));
  EXPECT_STREQ("Internal Error: Invalid transaction state: StatementExecutionContext:7 - (1) x", error.getErrorText(1));
}

TEST_F(ErrorTest, ConversionFailures) {
  struct Case {
    ConversionFailure kind;
    const char* value;
    int code;
    const char* text;
  };
  // A null value is replaced by the word "unknown" in the overflow text, the one message here that
  // shows the value. The first two kinds do not name the source type at all.
  const Case cases[] = {
      {ConversionFailure::NotSupported, nullptr, -10301, "Invalid host type (INT2) for parameter (5)"},
      {ConversionFailure::DataOffsetUnsupported, nullptr, -10323,
       "Non-character and non-binary data for parameter/column (5) was tried to read piecewise"},
      {ConversionFailure::NumericOverflow, "70000", -10811,
       "Numeric overflow for parameter/column (5) source type DECIMAL, target type INT2, value '70000'"},
      {ConversionFailure::NumericOverflow, nullptr, -10811,
       "Numeric overflow for parameter/column (5) source type DECIMAL, target type INT2, value 'unknown'"},
      {ConversionFailure::InvalidNumericValue, nullptr, -10802,
       "Invalid numeric value for parameter/column (5) source type DECIMAL, target type INT2"},
      {ConversionFailure::Other, nullptr, -10427,
       "Conversion of parameter/column (5) from data type DECIMAL to INT2 failed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Error error(lock(), m_allocator);
    // The first 5 is the parameter index, the second the wire type code, which is reported as
    // DECIMAL.
    error.setConversionFailure(m_item, c.kind, 5, 5, "INT2", c.value);
    EXPECT_EQ(c.code, error.getErrorCode());
    EXPECT_STREQ(c.text, error.getErrorText(0));
  }
  Error unknownType(lock(), m_allocator);
  // A type code without a name does not fail the report: 77 is written as INVALID(77).
  unknownType.setConversionFailure(m_item, ConversionFailure::Other, 1, 77, "UTF8", nullptr);
  EXPECT_STREQ("Conversion of parameter/column (1) from data type INVALID(77) to UTF8 failed",
               unknownType.getErrorText(0));
}

TEST_F(ErrorTest, TraceForms) {
  Error error(lock(), m_allocator);
  error.setRuntimeError(m_item, TROBIX_ERR_SESSION_NOT_CONNECTED);
  error.addSQLError(-4, ErrorLevel_Warning, 1, "01004", "cut", 3, TROBIX_StringEncodingType::UTF8);
  error.addSQLError(257, ErrorLevel_Error, 1, "42000", "syntax error", 12, TROBIX_StringEncodingType::UTF8);
  // Has to come last, because entries recorded after it would be counted without their details.
  error.addMemoryAllocationFailed(1);
  // Each line of the literal is one entry. The warning differs from the errors in its heading
  // alone, and the missing entry is written like a stored error.
  EXPECT_EQ(
      "SQL ERROR  :\n  SQLCODE  : -10821\n  SQLSTATE : 08003\n  MESSAGE  : Session not connected\n"
      "SQL WARNING  :\n  SQLCODE  : -4\n  SQLSTATE : 01004\n  MESSAGE  : cut\n"
      "SQL ERROR  :\n  SQLCODE  : 257\n  SQLSTATE : 42000\n  MESSAGE  : syntax error\n"
      "SQL ERROR  :\n  SQLCODE  : -10760\n  SQLSTATE : HY001\n  MESSAGE  : Memory allocation failed.\n",
      traceOf(error));
}

TEST_F(ErrorTest, ListIsTracedToTheSqlOrLongTrace) {
  m_runtime.setExternalTracewriter(&recordTrace);
  struct Case {
    unsigned int flags;
    bool listed;
  };
  // The flags 0x010 and 0x002 each list the entry. 0x001 alone traces the method frame and its
  // argument but not the list, and 0 traces neither.
  for (const Case c : {Case{0x010, true}, Case{0x002, true}, Case{0x001, false}, Case{0x000, false}}) {
    SCOPED_TRACE(c.flags);
    m_runtime.flags = c.flags;
    // Changing the runtime's flags is not enough: the tracing code asks the state this call
    // derives from them.
    refreshTraceFlags(m_runtime);
    g_trace.clear();
    Error error(lock(), m_allocator);
    error.setRuntimeError(m_item, TROBIX_ERR_INVALID_COLUMNINDEX_I, 2);
    EXPECT_EQ(c.listed, g_trace.find("  MESSAGE  : Invalid column index (2)\n") != std::string::npos) << g_trace;
    // Position 0 means the frame comes before anything else that was captured. The number after
    // "error=" is the ErrorCode's enumeration value, not the native error number.
    EXPECT_EQ((c.flags & 1) != 0, g_trace.find(">Error::setRuntimeError\nerror=48\n") == 0) << g_trace;
  }
}

TEST_F(ErrorTest, StopOnErrorCountsOnlyTheConfiguredCode) {
  m_runtime.stopOnError = true;
  // Only -10901 counts, and the second one stops the trace. The counter belongs to the runtime, so
  // clearing the list below does not set it back.
  m_runtime.stopOnErrorCode = -10901;
  m_runtime.stopOnErrorCount = 2;
  m_runtime.flags = 0x010;
  Error error(lock(), m_allocator);
  error.setRuntimeError(m_item, TROBIX_ERR_INVALID_REPLYPACKET);
  // The first error has another number and is passed over; this one brings the counter to 1, one
  // short of the stop.
  error.setRuntimeError(m_item, TROBIX_ERR_PACKET_EXHAUSTED);
  EXPECT_EQ(0, m_runtime.stopCalls.load());
  error.clear();
  // One reply with several entries: only the last one is evaluated.
  error.addSQLError(-10901, ErrorLevel_Error, 1, "", "x", 1, TROBIX_StringEncodingType::UTF8);
  error.addSQLError(-5, ErrorLevel_Error, 1, "", "y", 1, TROBIX_StringEncodingType::UTF8);
  // addSQLError does not evaluate the option, so it is done once for the whole reply. The last
  // entry is -5, and the -10901 before it is not counted: the counter stays at 1.
  error.traceErrorAndEvaluateTraceStopping(m_item);
  EXPECT_EQ(1, m_runtime.errorCounter.load());
  error.setRuntimeError(m_item, TROBIX_ERR_PACKET_EXHAUSTED);
  // The third -10901 recorded is the second one counted, so the trace stops and the runtime's
  // flags are cleared.
  EXPECT_EQ(1, m_runtime.stopCalls.load());
  EXPECT_EQ(0u, m_runtime.flags.load());
}

TEST_F(ErrorTest, StopOnErrorCountsMissingEntriesAsMemoryFailures) {
  m_runtime.stopOnError = true;
  m_runtime.stopOnErrorCode = Error::MEMORY_ALLOCATION_FAILED;
  m_runtime.stopOnErrorCount = 1;
  Error error(lock(), m_allocator);
  error.setRuntimeError(m_item, TROBIX_ERR_PACKET_EXHAUSTED);
  error.addMemoryAllocationFailed(1);
  // Counting a lost error does not evaluate the option by itself. The last entry is now the
  // missing one, which reads as -10760 and reaches the count of 1 at once.
  error.traceErrorAndEvaluateTraceStopping(m_item);
  EXPECT_EQ(1, m_runtime.stopCalls.load());
}

TEST_F(ErrorTest, OnceAnEntryIsMissingLaterOnesAreOnlyCounted) {
  Error error(lock(), m_allocator);
  error.addMemoryAllocationFailed(1);
  // There is memory enough here, but storing this entry would put it at index 0, where the lost
  // error belongs. It is counted instead, and both read as missing.
  error.setRuntimeError(m_item, TROBIX_ERR_PACKET_EXHAUSTED);
  EXPECT_EQ(2u, error.getTotalErrorCount());
  const std::string missing = "SQL ERROR  :\n  SQLCODE  : -10760\n  SQLSTATE : HY001\n  MESSAGE  : Memory allocation failed.\n";
  EXPECT_EQ(missing + missing, traceOf(error));
}

TEST_F(ErrorTest, JoiningLists) {
  Error source(lock(), m_allocator);
  source.setRuntimeError(m_item, TROBIX_ERR_PACKET_EXHAUSTED);
  source.addSQLError(257, ErrorLevel_Error, 1, "42000", kLongText, std::strlen(kLongText), TROBIX_StringEncodingType::UTF8);
  // Moves the read position to 1, so the checks below can tell whether a join carries the position
  // along: with it the reading is 257, without it -10901.
  source.nextError();

  Error self(lock(), m_allocator);
  self.setRuntimeError(m_item, TROBIX_ERR_INVALID_LOB);
  // Adding a list to itself changes nothing; the entry is not doubled.
  self.add(self);
  EXPECT_EQ(1u, self.getTotalErrorCount());

  // Onto a list that never held anything, add is assign: the position comes along.
  Error fresh(lock(), m_allocator);
  fresh.add(source);
  EXPECT_EQ(2u, fresh.getTotalErrorCount());
  EXPECT_EQ(257, fresh.getErrorCode());

  // The list already holds an entry, so the two of `source` go behind it: 1 + 2 = 3, in their old
  // order.
  self.add(source);
  ASSERT_EQ(3u, self.getTotalErrorCount());
  EXPECT_EQ(-10318, self.getErrorCode(0));
  EXPECT_EQ(-10901, self.getErrorCode(1));
  EXPECT_STREQ(kLongText, self.getErrorText(2));

  Error collected(lock(), m_allocator);
  collected.setRuntimeError(m_item, TROBIX_ERR_INVALID_LOB);
  collected.addErrorCollection(*source.getErrorDetails());
  EXPECT_EQ(3u, collected.getTotalErrorCount());
  EXPECT_EQ(257, collected.getErrorCode(2));

  Error copy(source, lock(), m_allocator);
  // Copying the list costs no copy of the entries: both hold the same vector, which is possible
  // because a published vector does not change.
  EXPECT_EQ(source.getErrorDetails().get(), copy.getErrorDetails().get());
  EXPECT_EQ(257, copy.getErrorCode());

  Error assigned(lock(), m_allocator);
  assigned.assign(source);
  // Unlike the copy above, assign builds a vector of its own, though entries and position come out
  // the same.
  EXPECT_NE(source.getErrorDetails().get(), assigned.getErrorDetails().get());
  EXPECT_EQ(257, assigned.getErrorCode());
}

TEST_F(ErrorTest, ClearLeavesAnEmptyVectorAndReadersKeepTheOldOne) {
  Error error(lock(), m_allocator);
  // The total is 0, so clear returns at once and no vector is made.
  error.clear();
  EXPECT_FALSE(error.getErrorDetails().is_valid());
  error.setRuntimeError(m_item, TROBIX_ERR_INVALID_LOB);
  // A counted reference taken before the clear. The list publishes a new, empty vector and leaves
  // this one with its entry.
  const Error::ErrorDetailsPtr old = error.getErrorDetails();
  error.clear();
  ASSERT_TRUE(error.getErrorDetails().is_valid());
  EXPECT_EQ(0u, error.getErrorDetails()->size());
  EXPECT_EQ(0u, error.getTotalErrorCount());
  ASSERT_EQ(1u, old->size());
  EXPECT_EQ(-10318, (*old)[0].errorcode);
}

TEST_F(ErrorTest, ClearUnderMemoryShortageStillEmptiesTheList) {
  Error error(lock(), m_allocator);
  error.setRuntimeError(m_item, TROBIX_ERR_INVALID_LOB);
  // Moves the position to 1. The last check of the test depends on clear setting it back to 0,
  // since the new entry would otherwise lie before the position and the code would read 0.
  error.nextError();
  m_allocator.setMalfunctionStartCounter(1);
  EXPECT_NO_THROW(error.clear());
  m_allocator.setMalfunctionStartCounter(0);
  EXPECT_EQ(0u, error.getTotalErrorCount());
  EXPECT_EQ(0, error.getErrorCode());
  EXPECT_EQ(TROBIX_OK, error.getReturnCode());
  error.setRuntimeError(m_item, TROBIX_ERR_PACKET_EXHAUSTED);
  EXPECT_EQ(-10901, error.getErrorCode());
}

TEST_F(ErrorTest, OutOfMemoryErrorReadsAsOneMissingEntryAndStaysSo) {
  Error& oom = Error::getOutOfMemoryError();
  EXPECT_EQ(&oom, &Error::getOutOfMemoryError());
  EXPECT_EQ(-10760, oom.getErrorCode());
  EXPECT_STREQ("HY001", oom.getSQLState());
  EXPECT_STREQ("Memory allocation failed.", oom.getErrorText(Error::NPOS));
  EXPECT_EQ(TROBIX_ERROR_SEVERITY_FATAL, oom.getSeverity(Error::NPOS));
  EXPECT_FALSE(oom.getErrorDetails().is_valid());
  // The list is shared by the whole process and has no lock, so clearing it must have no effect:
  // the next user still has to find the out-of-memory error.
  oom.clear();
  EXPECT_EQ(-10760, oom.getErrorCode());
}

// Runs `operation` on a list holding one stored entry with the allocator
// failing from its k-th allocation on, for every k until it succeeds.
void failEachAllocation(viz::testing::BlockCountingAllocator& allocator, testsupport::FakeRuntime& runtime,
                        FakeItem& item, const std::function<void(Error&)>& operation, std::size_t added,
                        bool dropsAll) {
  for (std::uint32_t k = 1; k < 64; ++k) {
    SCOPED_TRACE(k);
    // Taken before the list and its lock exist. After the inner scope has destroyed them the count
    // must be the same, which shows that a half-done operation left no block behind.
    const long blocks = allocator.liveBlocks();
    bool failed;
    {
      Error error(runtime.createSpinlock(allocator), allocator);
      // Recorded before the failures begin, so each round starts from one entry that is really
      // stored.
      error.setRuntimeError(item, TROBIX_ERR_INVALID_LOB);
      allocator.setMalfunctionStartCounter(k);
      EXPECT_NO_THROW(operation(error));
      allocator.setMalfunctionStartCounter(0);
      // The total must be right whether or not the details could be stored; a shortage may cost
      // the details but not the count.
      ASSERT_EQ(1 + added, error.getTotalErrorCount());
      // The first entry has index 0, so index `added` is the last of those the operation appended.
      failed = error.getErrorCode(added) == Error::MEMORY_ALLOCATION_FAILED;
      if (failed) {
        // An operation that fails either keeps the earlier entry, -10318, or, with `dropsAll`,
        // makes it read as missing too.
        EXPECT_EQ(dropsAll ? Error::MEMORY_ALLOCATION_FAILED : -10318, error.getErrorCode(0));
      }
    }
    EXPECT_EQ(blocks, allocator.liveBlocks());
    if (!failed) {
      // Success first at k = 3 means two allocations, each of which was made to fail in an earlier
      // round. A smaller k would mean that a step expected to need memory was not tested.
      EXPECT_GT(k, 2u) << "the operation should allocate more than once";
      return;
    }
  }
  ADD_FAILURE() << "never succeeded";
}

TEST_F(ErrorTest, MemoryShortageWhileRecordingOnlyCounts) {
  Error other(lock(), m_allocator);
  other.addSQLError(257, ErrorLevel_Error, 1, "42000", kLongText, std::strlen(kLongText), TROBIX_StringEncodingType::UTF8);
  const std::string longArgument(100, 'q');
  failEachAllocation(m_allocator, m_runtime, m_item,
                     [&](Error& e) { e.setRuntimeError(m_item, TROBIX_ERR_INTERNAL_ERROR_S, longArgument.c_str()); }, 1,
                     false);
  failEachAllocation(m_allocator, m_runtime, m_item,
                     [&](Error& e) {
                       e.addSQLError(257, ErrorLevel_Error, 1, "42000", kLongText, std::strlen(kLongText),
                                     TROBIX_StringEncodingType::UTF8);
                     },
                     1, false);
  failEachAllocation(m_allocator, m_runtime, m_item, [&](Error& e) { e.addErrorCollection(*other.getErrorDetails()); },
                     1, false);
  // The one operation here with `dropsAll`: when add runs short, the entry stored before it reads
  // as missing as well.
  failEachAllocation(m_allocator, m_runtime, m_item, [&](Error& e) { e.add(other); }, 1, true);
  // assign replaces the entry: its one entry is the other's.
  for (std::uint32_t k = 1; k < 64; ++k) {
    const long blocks = m_allocator.liveBlocks();
    bool failed;
    {
      Error error(lock(), m_allocator);
      error.setRuntimeError(m_item, TROBIX_ERR_INVALID_LOB);
      m_allocator.setMalfunctionStartCounter(k);
      EXPECT_NO_THROW(error.assign(other));
      m_allocator.setMalfunctionStartCounter(0);
      // The total is that of `other`, 1, both on success and on failure, so the helper's check for
      // 1 + added would not fit.
      EXPECT_EQ(1u, error.getTotalErrorCount());
      failed = error.getErrorCode() == Error::MEMORY_ALLOCATION_FAILED;
      if (!failed) {
        EXPECT_EQ(257, error.getErrorCode());
      }
    }
    EXPECT_EQ(blocks, m_allocator.liveBlocks());
    if (!failed) {
      EXPECT_GT(k, 1u);
      break;
    }
  }
}

TEST_F(ErrorTest, ReaderKeepsItsVectorWhileAWriterClearsAndAppends) {
  Error error(lock(), m_allocator);
  // Filled before the thread starts, so the reader's first getErrorDetails() is not null; later
  // clears leave an empty vector in its place.
  for (int i = 0; i < 3; ++i) {
    error.addSQLError(100 + i, ErrorLevel_Error, 1, "42000", kLongText, std::strlen(kLongText), TROBIX_StringEncodingType::UTF8);
  }
  std::atomic<bool> done{false};
  std::thread writer([&] {
    for (int round = 0; round < 300; ++round) {
      error.clear();
      for (int i = 0; i < 3; ++i) {
        error.addSQLError(100 + i, ErrorLevel_Error, 1, "42000", kLongText, std::strlen(kLongText),
                          TROBIX_StringEncodingType::UTF8);
      }
    }
    done = true;
  });
  while (!done) {
    const Error::ErrorDetailsPtr mine = error.getErrorDetails();
    // The vector may hold 0 to 3 entries, depending on when it was taken, but entry i has to be
    // 100 + i with its whole text, even if the writer has cleared the list since.
    for (std::size_t i = 0; i < mine->size(); ++i) {
      ASSERT_EQ(100 + static_cast<int>(i), (*mine)[i].errorcode);
      ASSERT_STREQ(kLongText, (*mine)[i].message.c_str());
    }
    const std::size_t total = error.getTotalErrorCount();
    // The total is read apart from the vector and may belong to a later state, so it is checked
    // against the limit of 3 and not against the vector's size.
    ASSERT_LE(total, 3u);
    // The answer depends on the moment and is not checked; the call makes a locked read run
    // against the writer.
    error.getErrorCode(0);
  }
  writer.join();
}

}  // namespace
}  // namespace TROBIX
