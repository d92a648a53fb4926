// The SQL trace lines of prepared statements, through an external writer.
#include <gtest/gtest.h>

#include <mutex>
#include <string>

#include "Interfaces/TROBIX/impl/runtime/ClientRuntime.hpp"
#include "Interfaces/TROBIX/impl/errortrace/CallTrace.hpp"
#include "Interfaces/TROBIX/impl/statement/PreparedServerFixture.hpp"
#include "testsupport/InOrder.hpp"

namespace TROBIX {
namespace {

using namespace preparedtest;

// Takes one statement through prepare, binding, binding type, execute and a binding by address,
// and checks that the blocks appear in the order of the calls.
TEST_F(TracedPrepared, PrepareBindAndExecuteWriteTheirLines) {
  connectOrFail();
  run("CREATE TABLE T (A INT)");
  traced();
  trace("a:D");
  ASSERT_EQ(TROBIX_OK, prepare(*prepared, "INSERT INTO T VALUES (?)")) << preparedError();
  std::int32_t value = 5;
  TROBIX_Length indicator = 4;
  ASSERT_EQ(TROBIX_OK, prepared->bindParameter(1, TROBIX_HOSTTYPE_INT4, &value, &indicator, 0, 0, 0, false));
  ASSERT_EQ(TROBIX_OK, prepared->setBindingType(0));
  ASSERT_EQ(TROBIX_OK, prepared->execute()) << preparedError();
  std::vector<std::int32_t> values = {1, 2};
  ASSERT_EQ(TROBIX_OK, prepared->setRowArraySize(2));
  // A null address is bound on purpose: the binding line must print it without following it. The
  // statement is not executed again after this.
  ASSERT_EQ(TROBIX_OK, prepared->bindParameterAddr(1, TROBIX_HOSTTYPE_INT4, nullptr, &indicator, 4, false));
  trace(nullptr);
  const std::string text = traced();
  // The execute's "SQL COMMAND :" has a blank before the colon, so the prepare's line cannot stand
  // in for it. "WITH COMMIT" is expected because the connection commits each execution.
  const char* const kLines[] = {
      "::PREPARE ",
      "SQL COMMAND: INSERT INTO T VALUES (?)",
      "::BIND PARAMETER ",
      "INDEX TYPE       AT LENGTH     INDICATOR          DATA               POSITION",
      "::SET BINDING TYPE ",
      "BINDING TYPE: 0",
      "::EXECUTE WITH COMMIT ",
      "SQL COMMAND : INSERT INTO T VALUES (?)",
      "STATEMENTID    : ",
      "::BIND PARAMETER ADDR ",
  };
  ASSERT_TRUE(testsupport::appearInOrder(text, {std::begin(kLines), std::end(kLines)}));
  // The binding line: index, type name, flags, element size.
  EXPECT_NE(std::string::npos, text.find("\n1     INT4       ")) << text;
}

// The session of a re-prepare is lost: the prepare goes again on the new
// one, and the trace says why.
TEST_F(TracedPrepared, RepreparingAfterALostSessionWritesItsLines) {
  connectOrFail({{"AUTOCOMMIT", "1"}, {"RECONNECT", "1"}});
  run("CREATE TABLE T (A INT)");
  run("INSERT INTO T VALUES (1)");
  ASSERT_EQ(TROBIX_OK, prepare(*prepared, "SELECT A FROM T")) << preparedError();
  // Two faults are lined up. The first strikes the next request and costs the statement its
  // session, which leads to the prepare being repeated; the second waits for a Prepare message and
  // so strikes that repeated prepare.
  server.setNextFault({TestServer::Fault::CloseBeforeReply, 0, 0, 0});
  server.setFaultFor(P::MessageType_Prepare, {TestServer::Fault::CloseBeforeReply, 0, 0, 0}, 1);
  traced();
  trace("a:D");
  // Both losses must stay hidden from the caller: the execute still succeeds, and only the trace
  // tells of them.
  ASSERT_EQ(TROBIX_OK, prepared->execute()) << preparedError();
  trace(nullptr);
  const std::string text = traced();
  // The first line belongs to the choice of a session for the execute, the second to the prepare
  // that was lost in turn.
  const char* const kLines[] = {
      "::RECONNECT CONTEXT - PreparedStatement::selectPhysicalConnectionAndStatementId - [NO WRITE TRANS], "
      "REPREPARING... ",
      "::RECONNECT CONTEXT - PreparedStatement::executePrepare - [ISO 0/1] ",
  };
  EXPECT_TRUE(testsupport::appearInOrder(text, {std::begin(kLines), std::end(kLines)})) << text;
}

TEST_F(TracedPrepared, DataAtExecuteWritesItsLines) {
  connectOrFail();
  run("CREATE TABLE T (A VARCHAR(8))");
  ASSERT_EQ(TROBIX_OK, prepare(*prepared, "INSERT INTO T VALUES (?)")) << preparedError();
  char buffer[8] = {};
  // -2 marks the value as data at execute, so the execute below stops with TROBIX_NEED_DATA and
  // the value is supplied in pieces.
  TROBIX_Length indicator = -2;
  ASSERT_EQ(TROBIX_OK, prepared->bindParameter(1, TROBIX_HOSTTYPE_ASCII, buffer, &indicator, 8, 0, 0, false));
  ASSERT_EQ(TROBIX_NEED_DATA, prepared->execute()) << preparedError();
  // Tracing starts only after the execute, so the text holds just the lines of the calls that
  // supply the data.
  traced();
  trace("a:D");
  int index = 0;
  void* address = nullptr;
  // The first call names parameter 1 as the one awaited; its piece has to follow before the next
  // call.
  ASSERT_EQ(TROBIX_NEED_DATA, prepared->nextParameterByIndex(index, address)) << preparedError();
  char piece[] = "ab";
  TROBIX_Length two = 2;
  ASSERT_EQ(TROBIX_OK, prepared->putData(piece, &two)) << preparedError();
  short small = 0;
  // No parameter is left to ask for, so this call completes the execution and returns TROBIX_OK in
  // place of TROBIX_NEED_DATA.
  ASSERT_EQ(TROBIX_OK, prepared->nextParameter(small, address)) << preparedError();
  trace(nullptr);
  const std::string text = traced();
  // "::NEXT PARAMETER " is also the start of the line by index, but standing after "::PUTDATA " it
  // can only be met by the second call.
  const char* const kLines[] = {
      "::NEXT PARAMETER BY INDEX ", "NEED DATA \n  INDEX : 1\n  DATA  : ", "::PUTDATA ", "INPUT PARAMETER:\nAPPLICATION\n",
      "INDEX TYPE       AT LENGTH        INDICATOR     DATA\n1     ASCII", "::NEXT PARAMETER ",
  };
  ASSERT_TRUE(testsupport::appearInOrder(text, {std::begin(kLines), std::end(kLines)}));
}

}  // namespace
}  // namespace TROBIX
