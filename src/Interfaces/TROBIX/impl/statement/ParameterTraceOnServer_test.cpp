// Bound values in the SQL trace of executions against the loopback server,
// with the values of statements that name a password masked, and what
// clearParameters keeps of the statement's LOB objects.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "Interfaces/TROBIX/impl/runtime/ClientRuntime.hpp"
#include "Interfaces/TROBIX/impl/lob/LOB.hpp"
#include "Interfaces/TROBIX/impl/conversion/LOBData.hpp"
#include "Interfaces/TROBIX/impl/errortrace/CallTrace.hpp"
#include "Interfaces/TROBIX/impl/statement/ConnectionStatements.hpp"
#include "Interfaces/TROBIX/impl/statement/PreparedServerFixture.hpp"

namespace TROBIX {
namespace {

using namespace preparedtest;

// The trace lines of bound values.
class ParameterTraceOnServer : public TracedPrepared {};

// Kept in one place because the tests compare whole blocks of trace text, including the column
// blanks.
const char kHeader[] = "INDEX TYPE       AT LENGTH        INDICATOR     DATA\n";

// The arrays hold two rows, but no row array size is set, so a single execution takes the first
// entry of each: 5 with indicator 4, and "hello" with length 5. The second entries, a null and a
// zero-terminated text, matter only when rows are sent as an array.
TEST_F(ParameterTraceOnServer, OneRowWritesEachValue) {
  connectOrFail();
  run("CREATE TABLE T (A INT, B VARCHAR(20))");
  traced();
  trace("a");
  ASSERT_EQ(TROBIX_OK, prepare(*prepared, "INSERT INTO T VALUES (?, ?)")) << preparedError();
  std::int32_t numbers[2] = {5, 6};
  TROBIX_Length numberIndicators[2] = {4, -1};
  char texts[2][8] = {"hello", "world"};
  TROBIX_Length textIndicators[2] = {5, -3};
  ASSERT_EQ(TROBIX_OK,
            prepared->bindParameter(1, TROBIX_HOSTTYPE_INT4, numbers, numberIndicators, 0, 0, 0, false));
  ASSERT_EQ(TROBIX_OK,
            prepared->bindParameter(2, TROBIX_HOSTTYPE_ASCII, texts, textIndicators, 8, 0, 0, false));
  ASSERT_EQ(TROBIX_OK, prepared->execute()) << preparedError();
  std::string text = traced();
  // Header and lines are searched for as one string, so an extra line between them or a shifted
  // column fails the test.
  EXPECT_NE(std::string::npos,
            text.find(std::string("INPUT PARAMETERS:\nAPPLICATION\n") + kHeader +
                      "1     INT4          4             4             5\n"
                      "2     ASCII         8             5             'hello'\n"))
      << text;
}

// An array that the server lets the client split goes through the row
// streams: each row's values follow its row number.
TEST_F(ParameterTraceOnServer, ArrayRowsWriteEachValue) {
  TestServer::Server::Options options;
  // This connect option makes the server tell the client that it may split batches, which leads
  // the execution below through the row streams. It needs a server of its own, so the fixture's
  // server is not used here.
  options.connectOptions = {
      {P::ConnectOption_SplitBatchCommands, TestServer::ConnectOptionSetting::Kind::Bool, 1, ""}};
  TestServer::Server splitting(options);
  ASSERT_TRUE(splitting.start());
  ConnectionOnServer own;
  ASSERT_EQ(TROBIX_OK, own.connect(splitting, {{"AUTOCOMMIT", "0"}})) << own.errorText();
  Statement* setup = createStatement(*own.connection);
  ASSERT_NE(nullptr, setup);
  ASSERT_EQ(TROBIX_OK, setup->execute("CREATE TABLE T (A INT, B VARCHAR(20))", -3, TROBIX_StringEncodingType::Ascii,
                                      true));
  releaseStatement(*own.connection, setup);
  // Built by hand in memory from the connection's allocator, so the end of the test has to run the
  // destructor and give the memory back itself.
  void* memory = own.connection->allocator.allocate(sizeof(PreparedStatement));
  PreparedStatement* statement = new (memory) PreparedStatement(*own.connection);
  traced();
  trace("a");
  ASSERT_EQ(TROBIX_OK, statement->prepare("INSERT INTO T VALUES (?, ?)", -3, TROBIX_StringEncodingType::Ascii));
  std::int32_t numbers[2] = {5, 6};
  // The second row covers both special indicators: -1 writes NULL and hides the 6 stored in the
  // array, while -3 writes NTS and finds the end of "world" by its zero byte.
  TROBIX_Length numberIndicators[2] = {4, -1};
  char texts[2][8] = {"hello", "world"};
  TROBIX_Length textIndicators[2] = {5, -3};
  ASSERT_EQ(TROBIX_OK, statement->setRowArraySize(2));
  ASSERT_EQ(TROBIX_OK,
            statement->bindParameter(1, TROBIX_HOSTTYPE_INT4, numbers, numberIndicators, 0, 0, 0, false));
  ASSERT_EQ(TROBIX_OK, statement->bindParameter(2, TROBIX_HOSTTYPE_ASCII, texts, textIndicators, 8, 0, 0, false));
  EXPECT_EQ(TROBIX_OK, statement->executeBatchSelector()) << own.errorText(statement->error());
  // The connection was opened with AUTOCOMMIT off, so the inserted rows need an explicit commit.
  EXPECT_EQ(TROBIX_OK, own.connection->commit());
  const std::string text = traced();
  // The blank after "INPUT PARAMETERS:" is significant: it occurs in the heading of the row
  // streams but not in that of a single request stream, so it shows which path the execution took.
  EXPECT_NE(std::string::npos,
            text.find(std::string("INPUT PARAMETERS: \nAPPLICATION\n") + kHeader +
                      "ROWNO: 1\n"
                      "1     INT4          4             4             5\n"
                      "2     ASCII         8             5             'hello'\n"
                      "ROWNO: 2\n"
                      "1     INT4          4             NULL\n"
                      "2     ASCII         8             NTS           'world'\n"))
      << text;
  // The statement has to go while its connection and the allocator behind it still exist, and
  // before the server stops.
  statement->~PreparedStatement();
  own.connection->allocator.deallocate(statement);
  splitting.stop();
}

// An array sent in one request stream: the header once, then each row's
// values after its row number (the first, every tenth and the last row
// carry one).
TEST_F(ParameterTraceOnServer, ArrayInOneStreamWritesEachValue) {
  connectOrFail();
  run("CREATE TABLE T (A INT, B VARCHAR(20))");
  traced();
  trace("a");
  ASSERT_EQ(TROBIX_OK, prepare(*prepared, "INSERT INTO T VALUES (?, ?)")) << preparedError();
  // Eleven rows are the fewest for which the first, the tenth and the last are three different
  // rows, so each reason for a row number is seen separately.
  constexpr int kRows = 11;
  std::int32_t numbers[kRows];
  TROBIX_Length numberIndicators[kRows];
  char texts[kRows][8];
  TROBIX_Length textIndicators[kRows];
  for (int r = 0; r < kRows; ++r) {
    numbers[r] = 100 + r;
    numberIndicators[r] = 4;
    // The longest text, "row11", takes six bytes with its terminator and fits the eight-byte
    // element.
    std::snprintf(texts[r], sizeof texts[r], "row%d", r + 1);
    textIndicators[r] = -3;
  }
  // Makes row 2 a null in the first column, so a line that ends at its indicator is checked in the
  // middle of the array too.
  numberIndicators[1] = -1;
  ASSERT_EQ(TROBIX_OK, prepared->setRowArraySize(kRows));
  ASSERT_EQ(TROBIX_OK,
            prepared->bindParameter(1, TROBIX_HOSTTYPE_INT4, numbers, numberIndicators, 0, 0, 0, false));
  ASSERT_EQ(TROBIX_OK, prepared->bindParameter(2, TROBIX_HOSTTYPE_ASCII, texts, textIndicators, 8, 0, 0, false));
  ASSERT_EQ(TROBIX_OK, prepared->executeBatchSelector()) << preparedError();
  const std::string text = traced();
  std::string expected = std::string("INPUT PARAMETERS:\nAPPLICATION\n") + kHeader +
                         "ROWNO: 1\n"
                         "1     INT4          4             4             100\n"
                         "2     ASCII         8             NTS           'row1'\n"
                         "1     INT4          4             NULL\n"
                         "2     ASCII         8             NTS           'row2'\n";
  // Here r counts from 1 while the arrays count from 0, so the number in row r is 99 + r: row 3
  // holds 102. Only rows 10 and 11 get a row number in this loop, as row 1 is already in the text
  // above.
  for (int r = 3; r <= kRows; ++r) {
    if (r == 10 || r == kRows) expected += "ROWNO: " + std::to_string(r) + "\n";
    expected += "1     INT4          4             4             " + std::to_string(99 + r) + "\n";
    expected += "2     ASCII         8             NTS           'row" + std::to_string(r) + "'\n";
  }
  EXPECT_NE(std::string::npos, text.find(expected)) << text;
  // The heading with the trailing blank belongs to the split row streams; its absence proves that
  // the array went out in one stream.
  EXPECT_EQ(std::string::npos, text.find("INPUT PARAMETERS: \n")) << "not split into row streams\n" << text;
}

// The trace shows no byte of a value bound to a statement that names a
// password, nor its length; the statement runs as any other.
TEST_F(ParameterTraceOnServer, ValuesOfAStatementNamingAPasswordAreMasked) {
  connectOrFail();
  run("CREATE TABLE ACCOUNTS (NAME VARCHAR(20), PASSWORD VARCHAR(20))");
  traced();
  trace("a");
  // The column name PASSWORD in the text is what triggers the masking. It applies to the statement
  // as a whole, so the harmless name is masked along with the password.
  ASSERT_EQ(TROBIX_OK, prepare(*prepared, "INSERT INTO ACCOUNTS (NAME, PASSWORD) VALUES (?, ?)"))
      << preparedError();
  char name[] = "alice";
  char secret[] = "Zq7-secret-Xw";
  TROBIX_Length nameLength = 5;
  TROBIX_Length secretLength = static_cast<TROBIX_Length>(std::strlen(secret));
  ASSERT_EQ(TROBIX_OK, prepared->bindParameter(1, TROBIX_HOSTTYPE_ASCII, name, &nameLength, 20, 0, 0, false));
  ASSERT_EQ(TROBIX_OK, prepared->bindParameter(2, TROBIX_HOSTTYPE_UTF8, secret, &secretLength, 20, 0, 0, false));
  ASSERT_EQ(TROBIX_OK, prepared->execute()) << preparedError();
  const std::string text = traced();
  // Each line ends at the mask right after the element size. The 20 is the bound buffer size,
  // which says nothing about the real lengths 5 and 13.
  EXPECT_NE(std::string::npos,
            text.find(std::string(kHeader) +
                      "1     ASCII         20            ***\n"
                      "2     UTF8          20            ***\n"))
      << text;
  // Searches the entire trace, not just the parameter lines, so a value that leaks through any
  // other trace output is caught as well.
  EXPECT_EQ(std::string::npos, text.find("secret")) << text;
  EXPECT_EQ(std::string::npos, text.find("alice")) << text;
}

// clearParameters(unbind, closelobs): the statement's write and read state
// always ends; the LOB objects it handed out end only with closelobs.
TEST_F(ParameterTraceOnServer, ClearParametersClosesLOBObjectsOnlyWhenAsked) {
  connectOrFail();
  run("CREATE TABLE W (ID INT, B BLOB)");
  // Keeps both executions in one open transaction, which the rollback at the end discards.
  connection->setAutoCommit(false);
  ASSERT_EQ(TROBIX_OK, prepare(*prepared, "INSERT INTO W VALUES (?, ?)")) << preparedError();
  std::int32_t id = 1;
  TROBIX_Length four = 4;
  LOBData lob = {};
  TROBIX_Length indicator = 0;
  ASSERT_EQ(TROBIX_OK, prepared->bindParameter(1, TROBIX_HOSTTYPE_INT4, &id, &four, 0, 0, 0, false));
  ASSERT_EQ(TROBIX_OK, prepared->bindParameter(2, TROBIX_HOSTTYPE_BLOB, &lob, &indicator, sizeof lob, 0, 0, false));

  ASSERT_EQ(TROBIX_OK, prepared->execute()) << preparedError();
  // The execution leaves the statement in the keep state with a LOB object handed out through the
  // bound structure; without that there would be nothing for clearParameters to end or spare.
  ASSERT_EQ(PreparedStatement::STATUS_KEEP, prepared->getStatus());
  // The execution filled in the bound structure, and its two fields identify the LOB object
  // belonging to it.
  LOB* kept = LOB::named(lob.lobdata, lob.connectionitem);
  ASSERT_NE(nullptr, kept);
  // With closelobs false the status and both counts are reset, yet the statement still recognises
  // the LOB object.
  ASSERT_EQ(TROBIX_OK, prepared->clearParameters(false, false)) << preparedError();
  EXPECT_EQ(PreparedStatement::STATUS_OTHER, prepared->getStatus());
  EXPECT_TRUE(prepared->checkLOB(kept));
  EXPECT_EQ(0u, prepared->getWriteLOBCount());
  EXPECT_EQ(0u, prepared->getReadLOBCount());

  // Runs again without binding anew, which works only because the first clear was called with
  // unbind false.
  ASSERT_EQ(TROBIX_OK, prepared->execute()) << preparedError();
  ASSERT_EQ(PreparedStatement::STATUS_KEEP, prepared->getStatus());
  LOB* closed = LOB::named(lob.lobdata, lob.connectionitem);
  ASSERT_NE(nullptr, closed);
  ASSERT_EQ(TROBIX_OK, prepared->clearParameters(false, true)) << preparedError();
  EXPECT_FALSE(prepared->checkLOB(closed));
  // No open LOB is left at all, so the object spared by the first clear is gone as well as the one
  // from the second execution.
  EXPECT_EQ(0u, prepared->getOpenLOBsCount());
  EXPECT_EQ(0u, prepared->getWriteLOBCount());
  // The bindings stay: only unbind forgets them.
  EXPECT_EQ(2u, prepared->getBoundParameterCount());
  ASSERT_EQ(TROBIX_OK, connection->rollback());
}

}  // namespace
}  // namespace TROBIX
