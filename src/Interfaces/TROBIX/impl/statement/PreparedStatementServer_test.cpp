// Prepared statements end to end against the loopback server.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "Interfaces/TROBIX/impl/conversion/Translator.hpp"
#include "Interfaces/TROBIX/impl/statement/ConnectionStatements.hpp"
#include "Interfaces/TROBIX/impl/statement/PreparedServerFixture.hpp"
#include "Replies.hpp"

namespace TROBIX {
namespace {

using namespace preparedtest;

// A successful prepare is checked from both sides: the bytes of the last request the server got on
// session 0, then the ParseInfo the statement built from the reply. A second prepare on the same
// statement replaces that metadata with a query's.
TEST_F(PreparedOnServer, PrepareSendsTheTextAndKeepsTheReplysMetadata) {
  connectOrFail();
  run("CREATE TABLE T (A INT, B BIGINT, C DOUBLE)");
  ASSERT_EQ(TROBIX_OK, prepare(*prepared, "INSERT INTO T VALUES (?, ?, ?)")) << preparedError();
  const std::vector<Bytes> requests = server.requests(0);
  ASSERT_FALSE(requests.empty());
  const Bytes& request = requests.back();
  EXPECT_EQ(P::MessageType_Prepare, TestServer::messageTypeOf(request));
  EXPECT_EQ(8, request[kSegmentHeader + 15] & 8);  // cursors held over commit
  const Bytes text = partDataOf(request, P::PartKind_Command);
  EXPECT_EQ("INSERT INTO T VALUES (?, ?, ?)", std::string(text.begin(), text.end()));

  const ParseInfo* info = prepared->getParameterMetaData();
  ASSERT_NE(nullptr, info);
  EXPECT_EQ(3u, info->getParameterCount());
  EXPECT_EQ(3u, info->getInputParameterCount());
  EXPECT_EQ(0u, info->getOutputParameterCount());
  ASSERT_EQ(1u, info->getStatementIDs().size());
  // The stamp ties an id to one of the sessions the statement is prepared on. The lost-reply test
  // below looks an id up by it, so it must not be zero.
  EXPECT_NE(0, info->getStatementIDs()[0].m_cstamp);
  EXPECT_EQ(P::FunctionCode_Insert, info->getFunctionCode());
  // An insert has no result: no metadata, and no error either.
  EXPECT_EQ(nullptr, prepared->getResultSetMetaData());
  // A null result metadata pointer has two meanings, told apart by the error list: empty here,
  // because an INSERT has no columns, but -10210 on a statement that was not prepared, as the next
  // test shows.
  EXPECT_EQ(0u, prepared->error().getTotalErrorCount());

  ASSERT_EQ(TROBIX_OK, prepare(*prepared, "SELECT A, C FROM T WHERE B = ?")) << preparedError();
  const ResultSetMetaData* query = prepared->getResultSetMetaData();
  ASSERT_NE(nullptr, query);
  // The result metadata is the statement's own ParseInfo seen through another type, not a copy, so
  // the two pointers compare equal. A prepare that replaces the ParseInfo therefore ends the use
  // of a metadata pointer taken earlier.
  EXPECT_EQ(prepared->getParseInfo(), query);
  EXPECT_EQ(2u, query->getColumnCount());
  EXPECT_EQ(TROBIX_SQLTYPE_INTEGER, query->getColumnType(1));
  EXPECT_EQ(1u, prepared->getParseInfo()->getParameterCount());
  EXPECT_TRUE(prepared->isQuery());
}

// Without a preparation the two metadata calls differ: the one for parameters returns null and
// reports nothing, the one for results returns null with -10210. The parameter call comes first,
// so that its empty error list cannot be confused with an error left by the other.
TEST_F(PreparedOnServer, MetadataBeforePrepare) {
  connectOrFail();
  EXPECT_EQ(nullptr, prepared->getParameterMetaData());
  EXPECT_EQ(0u, prepared->error().getTotalErrorCount());
  EXPECT_EQ(nullptr, prepared->getResultSetMetaData());
  EXPECT_EQ(-10210, prepared->error().getErrorCode());
  EXPECT_EQ(TROBIX_NOT_OK, prepared->execute());
  EXPECT_EQ(-10210, prepared->error().getErrorCode());
}

// The statement keeps the addresses given to bindParameter and reads the variables at each
// execution, so one set of bindings serves three different rows here. The same holds for the key
// of the SELECT further down.
TEST_F(PreparedOnServer, InsertAndSelectWithBoundNumbers) {
  connectOrFail();
  run("CREATE TABLE T (A INT, B BIGINT, C DOUBLE)");
  ASSERT_EQ(TROBIX_OK, prepare(*prepared, "INSERT INTO T VALUES (?, ?, ?)")) << preparedError();
  int a = 0;
  std::int64_t b = 0;
  double c = 0;
  ASSERT_EQ(TROBIX_OK, prepared->bindParameter(1, TROBIX_HOSTTYPE_INT4, &a, nullptr, 0, 0, 0, false));
  ASSERT_EQ(TROBIX_OK, prepared->bindParameter(2, TROBIX_HOSTTYPE_INT8, &b, nullptr, 0, 0, 0, false));
  TROBIX_Length cIndicator = 0;
  ASSERT_EQ(TROBIX_OK, prepared->bindParameter(3, TROBIX_HOSTTYPE_DOUBLE, &c, &cIndicator, 0, 0, 0, false));
  // Bound once, executed with what the variables hold at each execution.
  const struct Row {
    int a;
    std::int64_t b;
    double c;
    // Copied into cIndicator before the execution. 8 is the size of the double; -1 makes the value
    // NULL whatever c holds, which is why the third row's 0 must not arrive as a number.
    TROBIX_Length indicator;
  } rows[] = {{7, std::int64_t(1) << 40, 1.5, 8}, {-3, -1, 0.25, 8}, {9, 5, 0, -1}};
  for (const Row& row : rows) {
    a = row.a;
    b = row.b;
    c = row.c;
    cIndicator = row.indicator;
    ASSERT_EQ(TROBIX_OK, prepared->execute()) << preparedError();
    EXPECT_EQ(1, prepared->getRowsAffected());
  }
  // Each execution counts once, the prepare once.
  EXPECT_EQ(3u, prepared->getCounter(StatementProfile::INSERTCOUNT_STMT));
  // Three executions of one preparation: a counter that also ran for the prepare would show 4
  // here, and a statement prepared anew for each row would show 3 on the next line.
  EXPECT_EQ(3u, prepared->getCounter(StatementProfile::EXECUTECOUNT_STMT));
  EXPECT_EQ(1u, prepared->getCounter(StatementProfile::PREPARECOUNT_STMT));
  // The parameters part of the last request, byte for byte: INT 9, BIGINT 5,
  // a NULL DOUBLE.
  const Bytes last = server.requests(0).back();
  EXPECT_EQ(P::MessageType_Execute, TestServer::messageTypeOf(last));
  // Each field is a type byte followed by its value, lowest byte first: 03 and four bytes for INT
  // 9, 04 and eight bytes for BIGINT 5. The NULL is the single byte 87 with no value after it, so
  // the part has 5 + 9 + 1 = 15 bytes.
  EXPECT_EQ((Bytes{0x03, 0x09, 0x00, 0x00, 0x00, 0x04, 0x05, 0, 0, 0, 0, 0, 0, 0, 0x87}),
            partDataOf(last, P::PartKind_Parameters));

  PreparedStatement* select = newPrepared();
  ASSERT_EQ(TROBIX_OK, prepare(*select, "SELECT A FROM T WHERE B = ?")) << errorText(select->error());
  std::int64_t key = std::int64_t(1) << 40;
  ASSERT_EQ(TROBIX_OK, select->bindParameter(1, TROBIX_HOSTTYPE_INT8, &key, nullptr, 0, 0, 0, false));
  ASSERT_EQ(TROBIX_OK, select->execute()) << errorText(select->error());
  EXPECT_EQ(std::vector<int>{7}, intColumn(*select));
  // Only the variable changes. The binding still points at key, so this execution looks for -1 and
  // finds the row whose A is -3.
  key = -1;
  ASSERT_EQ(TROBIX_OK, select->execute()) << errorText(select->error());
  EXPECT_EQ(std::vector<int>{-3}, intColumn(*select));
  key = 5;
  ASSERT_EQ(TROBIX_OK, select->execute()) << errorText(select->error());
  EXPECT_EQ(std::vector<int>{9}, intColumn(*select));
  release(select);
}

// A statement id on the server is given up in two places: when another text is prepared on the
// same statement, and when the statement is released. Two preparations must therefore end in
// exactly two drop requests.
TEST_F(PreparedOnServer, SecondPrepareDropsTheFirstIdAndReleaseDropsTheRest) {
  connectOrFail();
  run("CREATE TABLE T (A INT)");
  ASSERT_EQ(TROBIX_OK, prepare(*prepared, "SELECT A FROM T")) << preparedError();
  // Taken as a base, so the check after the second prepare counts only what that prepare added.
  const std::size_t prepares = sentOfType(P::MessageType_Prepare);
  ASSERT_EQ(0u, sentOfType(P::MessageType_DropStatementID));
  ASSERT_EQ(TROBIX_OK, prepare(*prepared, "INSERT INTO T VALUES (1)")) << preparedError();
  EXPECT_EQ(prepares + 1, sentOfType(P::MessageType_Prepare));
  // The drop goes out before the new prepare.
  const std::vector<Bytes> requests = server.requests(0);
  ASSERT_GE(requests.size(), 2u);
  EXPECT_EQ(P::MessageType_DropStatementID, TestServer::messageTypeOf(requests[requests.size() - 2]));
  EXPECT_EQ(P::MessageType_Prepare, TestServer::messageTypeOf(requests.back()));
  EXPECT_EQ(1u, sentOfType(P::MessageType_DropStatementID));
  release(prepared);
  EXPECT_EQ(2u, sentOfType(P::MessageType_DropStatementID));
}

// An empty text is refused on the client, before the old id is dropped, so the earlier preparation
// can still be executed. This is the opposite of a prepare that the server refuses, which the next
// test covers.
TEST_F(PreparedOnServer, EmptyTextFailsAndTheOldPreparationStays) {
  connectOrFail();
  run("CREATE TABLE T (A INT)");
  ASSERT_EQ(TROBIX_OK, prepare(*prepared, "INSERT INTO T VALUES (4)")) << preparedError();
  const std::size_t before = server.requests(0).size();
  EXPECT_EQ(TROBIX_NOT_OK, prepare(*prepared, ""));
  EXPECT_EQ(-10601, prepared->error().getErrorCode());
  // The same number of requests as before means that neither a prepare nor a drop went out.
  EXPECT_EQ(before, server.requests(0).size());
  ASSERT_NE(nullptr, prepared->getParseInfo());
  EXPECT_EQ(TROBIX_OK, prepared->execute()) << preparedError();
  EXPECT_EQ(1, prepared->getRowsAffected());
}

// The old id is dropped ahead of the new prepare. When the server then refuses the text there is
// nothing to go back to, so the statement has no ParseInfo and execute answers as it does before a
// first prepare.
TEST_F(PreparedOnServer, FailedPrepareLeavesTheStatementUnprepared) {
  connectOrFail();
  ASSERT_EQ(TROBIX_OK, prepare(*prepared, "SELECT 1 FROM DUMMY")) << preparedError();
  EXPECT_EQ(TROBIX_NOT_OK, prepare(*prepared, "SELECT * FROM NO_SUCH_TABLE"));
  EXPECT_EQ(nullptr, prepared->getParseInfo());
  // The first id went with the failed prepare.
  EXPECT_EQ(1u, sentOfType(P::MessageType_DropStatementID));
  EXPECT_EQ(TROBIX_NOT_OK, prepared->execute());
  EXPECT_EQ(-10210, prepared->error().getErrorCode());
}

// Binding needs no preparation: this statement has none, and the checks on index, address and
// length are made by bindParameter itself. Accepted indexes run from 1 to 32767.
TEST_F(PreparedOnServer, BindingRefusals) {
  connectOrFail();
  int value = 0;
  TROBIX_Length indicator = -1;
  // One refused binding: the arguments, the expected error code in native, and in text a fragment
  // of the message that names the offending value, or null where the message is not looked at.
  struct Case {
    unsigned index;
    void* address;
    TROBIX_Length* indicator;
    TROBIX_Length length;
    int native;
    const char* text;
  } cases[] = {
      {0, &value, nullptr, 0, -10300, nullptr},
      {40000, &value, nullptr, 0, -10300, nullptr},
      {32768, &value, nullptr, 0, -10300, nullptr},
      {2, nullptr, nullptr, 0, -10305, "(2)"},
      {3, &value, nullptr, -1, -10306, "(found -1)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    // A failed binding leaves its error; the next one adds its own.
    prepared->clearError();
    EXPECT_EQ(TROBIX_NOT_OK, prepared->bindParameter(c.index, TROBIX_HOSTTYPE_INT4, c.address, c.indicator,
                                                     c.length, 0, 0, false));
    EXPECT_EQ(c.native, prepared->error().getErrorCode());
    if (c.text != nullptr) {
      EXPECT_NE(std::string::npos, errorText(prepared->error()).find(c.text));
    }
    // A refused call must leave the list as it was. Growing it before the checks would show here
    // as a count of 40000 for the second case.
    EXPECT_EQ(0u, prepared->getBoundParameterCount());
  }
  // A NULL needs no address.
  EXPECT_EQ(TROBIX_OK, prepared->bindParameter(1, TROBIX_HOSTTYPE_INT4, nullptr, &indicator, 0, 0, 0, false));
  EXPECT_EQ(0u, prepared->error().getTotalErrorCount());
  // Beyond the parameter count the list grows to the position, the others unbound.
  EXPECT_EQ(TROBIX_OK, prepared->bindParameter(5, TROBIX_HOSTTYPE_INT4, &value, nullptr, 0, 0, 9, false));
  ASSERT_EQ(5u, prepared->getBoundParameterCount());
  // getParameter counts from 1, as bindParameter does. The positions added by growth carry NOTSET,
  // which is what marks them as unbound; fillOutputParameters skips such positions.
  EXPECT_EQ(TROBIX_HOSTTYPE_PARAMETER_NOTSET, prepared->getParameter(3).m_hosttype);
  EXPECT_EQ(9u, prepared->getParameter(5).m_scale);
  EXPECT_EQ(&value, prepared->getParameter(5).m_data);
  EXPECT_EQ(TROBIX_OK, prepared->bindParameter(32767, TROBIX_HOSTTYPE_INT4, &value, nullptr, 0, 0, 0, false));
  // The highest index that is accepted; 32768 was refused in the table above.
  EXPECT_EQ(32767u, prepared->getBoundParameterCount());

  // The status is set by hand, without an execution behind it. In this state a new binding is
  // refused with -10200 until clearParameters has emptied the list; after that binding works
  // again.
  prepared->setStatus(PreparedStatement::STATUS_KEEP);
  EXPECT_EQ(TROBIX_NOT_OK, prepared->bindParameter(1, TROBIX_HOSTTYPE_INT4, &value, nullptr, 0, 0, 0, false));
  EXPECT_EQ(-10200, prepared->error().getErrorCode());
  ASSERT_EQ(TROBIX_OK, prepared->clearParameters(true, true));
  EXPECT_EQ(0u, prepared->getBoundParameterCount());
  EXPECT_EQ(TROBIX_OK, prepared->bindParameter(1, TROBIX_HOSTTYPE_INT4, &value, nullptr, 0, 0, 0, false));
  // During data at execute the bindings stay.
  prepared->setStatus(PreparedStatement::STATUS_PARAMDATA);
  EXPECT_EQ(TROBIX_NOT_OK, prepared->clearParameters(true, true));
  EXPECT_EQ(-10200, prepared->error().getErrorCode());
  EXPECT_EQ(1u, prepared->getBoundParameterCount());
  // No data-at-execute sequence is really open, so nothing else would end the state set above.
  prepared->setStatus(PreparedStatement::STATUS_OTHER);
}

// Faulty or incomplete input has to be found before the Execute request goes. The executions up to
// the comparison of request counts either fail or ask for data, and none of them may reach the
// server.
TEST_F(PreparedOnServer, ExecuteRefusesBeforeSendingAnything) {
  connectOrFail();
  run("CREATE TABLE T (A INT, B INT)");
  ASSERT_EQ(TROBIX_OK, prepare(*prepared, "INSERT INTO T VALUES (?, ?)")) << preparedError();
  int a = 1;
  TROBIX_Length indicator = 4;
  // Taken after the prepare, so only a request caused by one of the executions below could raise
  // the count.
  const std::size_t before = server.requests(0).size();
  // Position 2 unbound: named by its 1-based position.
  ASSERT_EQ(TROBIX_OK, prepared->bindParameter(1, TROBIX_HOSTTYPE_INT4, &a, nullptr, 0, 0, 0, false));
  EXPECT_EQ(TROBIX_NOT_OK, prepared->execute());
  EXPECT_EQ(-10304, prepared->error().getErrorCode());
  EXPECT_NE(std::string::npos, errorText(prepared->error()).find("(2)"));
  // Grown past it by a higher binding, position 2 is still unbound.
  ASSERT_EQ(TROBIX_OK, prepared->bindParameter(3, TROBIX_HOSTTYPE_INT4, &a, nullptr, 0, 0, 0, false));
  // A check that looked only at the length of the list would pass now, since it has three entries.
  // The test must be made on the entry itself, which is still NOTSET.
  EXPECT_EQ(TROBIX_NOT_OK, prepared->execute());
  EXPECT_EQ(-10304, prepared->error().getErrorCode());

  // Data at execute: -2, and -100 and below (-100 included).
  ASSERT_EQ(TROBIX_OK, prepared->bindParameter(2, TROBIX_HOSTTYPE_INT4, &a, &indicator, 0, 0, 0, false));
  for (const TROBIX_Length atExecute : {TROBIX_Length(-2), TROBIX_Length(-100), TROBIX_Length(-105)}) {
    SCOPED_TRACE(atExecute);
    indicator = atExecute;
    EXPECT_EQ(TROBIX_NEED_DATA, prepared->execute());
    EXPECT_EQ(PreparedStatement::STATUS_PARAMDATA, prepared->getStatus());
    // The data asked for is not supplied. Setting the status back by hand drops the sequence, so
    // the next value of the loop begins a new execution instead of meeting an open one.
    prepared->setStatus(PreparedStatement::STATUS_OTHER);
  }
  // An array of two rows is not run as its first row alone.
  indicator = 4;
  // execute() stands for a single row. Arrays go through executeBatchSelector, as the BOOLEAN test
  // below does with three rows; here the array size alone causes the refusal, before any value is
  // converted.
  ASSERT_EQ(TROBIX_OK, prepared->setRowArraySize(2));
  EXPECT_EQ(TROBIX_NOT_OK, prepared->execute());
  EXPECT_EQ(-10808, prepared->error().getErrorCode());
  // A LOB object cannot stand for an INT value: the conversion refuses it.
  ASSERT_EQ(TROBIX_OK, prepared->setRowArraySize(1));
  ASSERT_EQ(TROBIX_OK, prepared->bindParameter(2, TROBIX_HOSTTYPE_BLOB, &a, &indicator, 0, 0, 0, false));
  EXPECT_EQ(TROBIX_NOT_OK, prepared->execute());
  EXPECT_EQ(-10404, prepared->error().getErrorCode());
  // The count is still the one taken after the prepare, although the data-at-execute cases
  // returned NEED_DATA and not an error.
  EXPECT_EQ(before, server.requests(0).size());

  // With a fitting host type in place the same statement runs. The binding at position 3 is still
  // in the list, beyond the statement's two parameters, and does not get in the way.
  ASSERT_EQ(TROBIX_OK, prepared->bindParameter(2, TROBIX_HOSTTYPE_INT4, &a, &indicator, 0, 0, 0, false));
  EXPECT_EQ(TROBIX_OK, prepared->execute()) << preparedError();
}

TEST_F(PreparedOnServer, WithoutInputParametersOnlyTheStatementIdGoes) {
  connectOrFail();
  run("CREATE TABLE T (A INT)");
  ASSERT_EQ(TROBIX_OK, prepare(*prepared, "INSERT INTO T VALUES (1)")) << preparedError();
  ASSERT_EQ(TROBIX_OK, prepared->execute()) << preparedError();
  const Bytes last = server.requests(0).back();
  EXPECT_EQ(P::MessageType_Execute, TestServer::messageTypeOf(last));
  const std::vector<int> kinds = partKindsOf(last);
  EXPECT_EQ(1, std::count(kinds.begin(), kinds.end(), P::PartKind_StatementID));
  EXPECT_EQ(0, std::count(kinds.begin(), kinds.end(), P::PartKind_Parameters));
  // The part holds just the one id, which is 8 bytes long.
  EXPECT_EQ(8u, partDataOf(last, P::PartKind_StatementID).size());
}

// When the reply is lost the client cannot tell whether the server ran the request. A query can be
// run again without changing data, so it is prepared and executed once more on a new session and
// the caller sees only success. The INSERT test that follows shows the other case.
TEST_F(PreparedOnServer, LostReplyOfAPreparedQueryIsSentAgainOnTheNewSession) {
  connectOrFail({{"AUTOCOMMIT", "1"}, {"RECONNECT", "1"}});
  run("CREATE TABLE T (A INT)");
  run("INSERT INTO T VALUES (6)");
  ASSERT_EQ(TROBIX_OK, prepare(*prepared, "SELECT A FROM T WHERE A = ?")) << preparedError();
  int key = 6;
  ASSERT_EQ(TROBIX_OK, prepared->bindParameter(1, TROBIX_HOSTTYPE_INT4, &key, nullptr, 0, 0, 0, false));
  const std::size_t sessions = server.sessionCount();
  // Set after the prepare and the binding, so that the fault meets the Execute request and not an
  // earlier one.
  server.setNextFault({TestServer::Fault::CloseBeforeReply, 0, 0, 0});
  ASSERT_EQ(TROBIX_OK, prepared->execute()) << preparedError();
  EXPECT_EQ(std::vector<int>{6}, intColumn(*prepared));
  ASSERT_GT(server.sessionCount(), sessions);
  // Prepared again there, and the same parameters sent with that session's id.
  const std::size_t fresh = server.sessionCount() - 1;
  EXPECT_EQ(1u, sentOfType(P::MessageType_Prepare, fresh));
  const std::vector<Bytes> requests = server.requests(fresh);
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(P::MessageType_Execute, TestServer::messageTypeOf(requests.back()));
  EXPECT_EQ((Bytes{0x03, 0x06, 0, 0, 0}), partDataOf(requests.back(), P::PartKind_Parameters));
  // The id for the new session was added last, so its stamp is read from the back of the list and
  // used to look the id up. Sending an id of the lost session instead would fail the comparison
  // below.
  const StatementID& id = prepared->getParseInfo()->getStatementID(prepared->getParseInfo()->getStatementIDs().back().m_cstamp);
  const Bytes sentId = partDataOf(requests.back(), P::PartKind_StatementID);
  EXPECT_EQ(Bytes(id.m_statementid, id.m_statementid + 8), sentId);
}

// Under autocommit the server may already have committed the row when the connection breaks, so
// sending the INSERT again could store it twice. The client reports -10807 and leaves the decision
// to the caller, though it does open a new session for later work.
TEST_F(PreparedOnServer, LostReplyOfAPreparedAutocommitInsertIsNotSentAgain) {
  connectOrFail({{"AUTOCOMMIT", "1"}, {"RECONNECT", "1"}});
  run("CREATE TABLE T (A INT)");
  ASSERT_EQ(TROBIX_OK, prepare(*prepared, "INSERT INTO T VALUES (?)")) << preparedError();
  int value = 1;
  ASSERT_EQ(TROBIX_OK, prepared->bindParameter(1, TROBIX_HOSTTYPE_INT4, &value, nullptr, 0, 0, 0, false));
  server.setNextFault({TestServer::Fault::CloseBeforeReply, 0, 0, 0});
  EXPECT_EQ(TROBIX_NOT_OK, prepared->execute());
  EXPECT_EQ(-10807, prepared->error().getErrorCode()) << preparedError();
  // The row status says failed because the outcome is unknown to the client, not because the row
  // is missing: the SELECT that follows finds it.
  EXPECT_EQ(TROBIX_EXECUTE_FAILED, prepared->getRowStatus()[0]);
  // The row the server did insert is there once.
  direct->execute("SELECT A FROM T", -3, TROBIX_StringEncodingType::Ascii, true);
  EXPECT_EQ(std::vector<int>{1}, intColumn(*direct));
  // The statement goes on, prepared on the new session.
  value = 2;
  ASSERT_EQ(TROBIX_OK, prepared->execute()) << preparedError();
  direct->execute("SELECT A FROM T ORDER BY A", -3, TROBIX_StringEncodingType::Ascii, true);
  EXPECT_EQ((std::vector<int>{1, 2}), intColumn(*direct));
}

// A single value cannot be split over several Execute requests, so the request buffer has to grow
// beyond the negotiated packet size.
TEST_F(PreparedOnServer, ValueLargerThanThePacketDoublesTheRequest) {
  connectOrFail();
  run("CREATE TABLE T (A INT)");
  ASSERT_EQ(TROBIX_OK, prepare(*prepared, "INSERT INTO T VALUES (?)")) << preparedError();
  const std::uint64_t packetSize = connection->getPacketSize();
  // A number text longer than the packet: leading zeros before 1500.
  std::string text(packetSize + 1000, '0');
  // Only the last four digits differ from zero, so the long text still means 1500 and fits an INT
  // column. The read at the end shows that its tail arrived.
  text.replace(text.size() - 4, 4, "1500");
  ASSERT_EQ(TROBIX_OK, prepared->bindParameter(1, TROBIX_HOSTTYPE_ASCII, &text[0], nullptr,
                                               static_cast<TROBIX_Length>(text.size()), 0, 0, false));
  ASSERT_EQ(TROBIX_OK, prepared->execute()) << preparedError();
  EXPECT_EQ(1, prepared->getRowsAffected());
  const Bytes last = server.requests(0).back();
  // Larger than one packet, so the buffer grew and the value was not cut to fit.
  EXPECT_GT(last.size(), packetSize);
  // The whole text in one field: type, F7, 4-byte length, the bytes.
  const Bytes data = partDataOf(last, P::PartKind_Parameters);
  ASSERT_EQ(text.size() + 6, data.size());
  EXPECT_EQ(0xF7, data[1]);
  EXPECT_EQ(text, std::string(data.begin() + 6, data.end()));
  direct->execute("SELECT A FROM T", -3, TROBIX_StringEncodingType::Ascii, true);
  EXPECT_EQ(std::vector<int>{1500}, intColumn(*direct));
}

// A prepared statement whose executions are answered in memory: each
// Execute request is looked at and never sent; the reply counts one row.
class AnsweredInMemory : public PreparedStatement {
 public:
  // LOBHost is a virtual base, which C++ has the most derived class construct. It is therefore
  // initialised here, and the initialiser in PreparedStatement's own constructor is not used for
  // this object.
  explicit AnsweredInMemory(Connection& connection) : LOBHost(connection.allocator), PreparedStatement(connection) {}

  std::vector<std::uint64_t> packetSizes;  // of each Execute request
  Bytes parameters;                        // of the last one

 protected:
  TROBIX_Retcode roundTrip(ClientConnectionID session, RequestPacket& request, ReplyPacket& reply,
                           Connection::ExecutionFlags flags, Error& error, bool& receiveFailed) override {
    // Requests other than a prepared Execute, above all the prepare, take the normal way to the
    // server, so the statement works with real metadata and a real id.
    if (!flags.has(Connection::EXECUTE_PREPARED))
      return PreparedStatement::roundTrip(session, request, reply, flags, error, receiveFailed);
    receiveFailed = false;
    // The 32 brings the size of the variable part to the measure of getPacketSize(), with which
    // the test compares it.
    packetSizes.push_back(std::uint64_t(request.getVarPartSize()) + 32);
    const unsigned char* raw = reinterpret_cast<const unsigned char*>(request.GetRawPacket());
    parameters = partDataOf(Bytes(raw, raw + request.getLength()), P::PartKind_Parameters);
    // The reply carries the packet count of the request it answers.
    TestServer::ReplyWriter writer(1, request.getPacketCount());
    // replyAnswersPrepare holds this code against the one from the prepare. The statement under
    // test is an INSERT, so another code could have the reply refused as being of another kind.
    writer.segment().SetFunctionCode(P::FunctionCode_Insert);
    writer.segment().addRowsAffectedPart(1);
    m_reply = writer.finish();
    reply.setPacket(m_reply.data(), nullptr, nullptr, static_cast<std::uint32_t>(m_reply.size()), session);
    return TROBIX_OK;
  }

 private:
  // The reply packet is given a bare pointer to these bytes and is evaluated after roundTrip has
  // returned. As a member they stay in place for that time; the next execution replaces them.
  Bytes m_reply;
};

TEST_F(PreparedOnServer, ValueOfSeveralPacketsDoublesThePacketUntilItFits) {
  connectOrFail();
  run("CREATE TABLE T (A INT)");
  // The memory comes from the connection's allocator and the object is built in it by placement
  // new, so its size must be that of the derived class and its end takes two steps, found at the
  // bottom of the test.
  AnsweredInMemory* statement =
      new (connection->allocator.allocate(sizeof(AnsweredInMemory))) AnsweredInMemory(*connection);
  ASSERT_EQ(TROBIX_OK, statement->prepare("INSERT INTO T VALUES (?)", -3, TROBIX_StringEncodingType::Ascii))
      << errorText(statement->error());
  const std::uint64_t packet = connection->getPacketSize();
  // The packet doubles from its normal size until the value and the headers fit. For 2.5 packets,
  // 2 are too small and 4 are enough. A value of exactly 4 packets leaves no room for the headers
  // in 4, so it needs 8.
  const struct {
    std::uint64_t valueBytes;
    std::uint64_t packetBytes;
  } kCases[] = {
      {packet / 2, packet},
      {packet + 100, 2 * packet},
      {2 * packet + packet / 2, 4 * packet},
      {4 * packet, 8 * packet},  // the headers do not fit beside it in 4
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.valueBytes);
    std::string text(c.valueBytes, '0');
    text.back() = '7';
    ASSERT_EQ(TROBIX_OK, statement->bindParameter(1, TROBIX_HOSTTYPE_ASCII, &text[0], nullptr,
                                                  static_cast<TROBIX_Length>(text.size()), 0, 0, false));
    ASSERT_EQ(TROBIX_OK, statement->execute()) << errorText(statement->error());
    EXPECT_EQ(1, statement->getRowsAffected());
    ASSERT_FALSE(statement->packetSizes.empty());
    // The last entry is the request of this execution. Sizes that turned out too small never get
    // here, since roundTrip sees only the finished request; the count of 4 after the loop confirms
    // it.
    EXPECT_EQ(c.packetBytes, statement->packetSizes.back());
    // The whole text in one field: type, F7, 4-byte length, the bytes.
    ASSERT_EQ(text.size() + 6, statement->parameters.size());
    EXPECT_EQ((Bytes{0x1D, 0xF7}), Bytes(statement->parameters.begin(), statement->parameters.begin() + 2));
    EXPECT_TRUE(std::equal(text.begin(), text.end(), statement->parameters.begin() + 6));
  }
  // One request per execution, none of them sent.
  EXPECT_EQ(4u, statement->packetSizes.size());
  EXPECT_EQ(0u, sentOfType(P::MessageType_Execute));
  // The destructor has to run while the connection is still there, and before the memory goes back
  // to the allocator it was taken from.
  statement->~AnsweredInMemory();
  connection->allocator.deallocate(statement);
}

// One row of every numeric host type and a timestamp, decoded by the server
// and read back through the result set.
TEST_F(PreparedOnServer, NumbersAndTimestampRoundTrip) {
  connectOrFail();
  run("CREATE TABLE R (A TINYINT, B SMALLINT, C INT, D BIGINT, E DECIMAL(10,2), F REAL, G DOUBLE, H TIMESTAMP)");
  ASSERT_EQ(TROBIX_OK, prepare(*prepared, "INSERT INTO R VALUES (?, ?, ?, ?, ?, ?, ?, ?)")) << preparedError();
  // Above 127, so a TINYINT handled as signed anywhere on the way would come back as -56.
  unsigned char a = 200;
  std::int16_t b = -12345;
  std::int32_t c = 2000000001;
  // Far outside 32 bits and negative, so both a cut to four bytes and a lost sign would show.
  std::int64_t d = -(std::int64_t(1) << 50);
  unsigned char e[3] = {0x12, 0x34, 0x5C};  // packed 123.45
  float f = 0.5f;
  double g = -2.25;
  SQL_TIMESTAMP_STRUCT h = {2024, 2, 29, 13, 14, 15, 0};
  // The length of a packed decimal carries precision and scale instead of a byte count: 256 * 5 +
  // 2 = 1282 stands for five digits with two after the point, added to 0x40000000. The same code
  // is given as buffer length and as indicator.
  const TROBIX_Length decimalCode = 0x40000000 + 256 * 5 + 2;
  TROBIX_Length indicators[8] = {1, 2, 4, 8, decimalCode, 4, 8, 16};
  ASSERT_EQ(TROBIX_OK, prepared->bindParameter(1, TROBIX_HOSTTYPE_UINT1, &a, &indicators[0], 0, 0, 0, false));
  ASSERT_EQ(TROBIX_OK, prepared->bindParameter(2, TROBIX_HOSTTYPE_INT2, &b, &indicators[1], 0, 0, 0, false));
  ASSERT_EQ(TROBIX_OK, prepared->bindParameter(3, TROBIX_HOSTTYPE_INT4, &c, &indicators[2], 0, 0, 0, false));
  ASSERT_EQ(TROBIX_OK, prepared->bindParameter(4, TROBIX_HOSTTYPE_INT8, &d, &indicators[3], 0, 0, 0, false));
  ASSERT_EQ(TROBIX_OK, prepared->bindParameter(5, TROBIX_HOSTTYPE_DECIMAL, e, &indicators[4], decimalCode, 0, 0, false));
  ASSERT_EQ(TROBIX_OK, prepared->bindParameter(6, TROBIX_HOSTTYPE_FLOAT, &f, &indicators[5], 0, 0, 0, false));
  ASSERT_EQ(TROBIX_OK, prepared->bindParameter(7, TROBIX_HOSTTYPE_DOUBLE, &g, &indicators[6], 0, 0, 0, false));
  ASSERT_EQ(TROBIX_OK,
            prepared->bindParameter(8, TROBIX_HOSTTYPE_ODBCTIMESTAMP, &h, &indicators[7], 0, 0, 0, false));
  ASSERT_EQ(TROBIX_OK, prepared->execute()) << preparedError();
  // A row of NULLs: every indicator -1.
  for (TROBIX_Length& indicator : indicators) indicator = -1;
  ASSERT_EQ(TROBIX_OK, prepared->execute()) << preparedError();

  // The server stored the packed decimal as its own decoder reads it.
  ASSERT_EQ(TROBIX_OK, direct->execute("SELECT C FROM R WHERE E = 123.45", -3, TROBIX_StringEncodingType::Ascii,
                                       true))
      << errorText(direct->error());
  EXPECT_EQ(std::vector<int>{2000000001}, intColumn(*direct));

  PreparedStatement* select = newPrepared();
  // The order puts the row with values first and the row of NULLs second, which is how the two
  // next() calls below expect them.
  ASSERT_EQ(TROBIX_OK, prepare(*select, "SELECT A, B, C, D, E, F, G, H FROM R ORDER BY C DESC"))
      << errorText(select->error());
  ASSERT_EQ(TROBIX_OK, select->execute()) << errorText(select->error());
  ResultSet* rs = dynamic_cast<ResultSet*>(select->getResultSet());
  ASSERT_NE(nullptr, rs);
  ASSERT_EQ(TROBIX_OK, rs->next());
  unsigned char ra = 0;
  std::int16_t rb = 0;
  std::int32_t rc = 0;
  std::int64_t rd = 0;
  double re = 0;
  float rf = 0;
  double rg = 0;
  SQL_TIMESTAMP_STRUCT rh = {};
  TROBIX_Length ri = 0;
  EXPECT_EQ(TROBIX_OK, rs->getObject(1, &ra, 1, TROBIX_HOSTTYPE_UINT1, &ri, false));
  EXPECT_EQ(200, ra);
  EXPECT_EQ(TROBIX_OK, rs->getObject(2, &rb, 2, TROBIX_HOSTTYPE_INT2, &ri, false));
  EXPECT_EQ(-12345, rb);
  EXPECT_EQ(TROBIX_OK, rs->getObject(3, &rc, 4, TROBIX_HOSTTYPE_INT4, &ri, false));
  EXPECT_EQ(2000000001, rc);
  EXPECT_EQ(TROBIX_OK, rs->getObject(4, &rd, 8, TROBIX_HOSTTYPE_INT8, &ri, false));
  EXPECT_EQ(-(std::int64_t(1) << 50), rd);
  EXPECT_EQ(TROBIX_OK, rs->getObject(5, &re, 8, TROBIX_HOSTTYPE_DOUBLE, &ri, false));
  // 123.45 has no exact binary form, so it is compared with a tolerance of a few units in the last
  // place. The values 0.5 and -2.25 are exact in binary and are compared for equality.
  EXPECT_DOUBLE_EQ(123.45, re);
  EXPECT_EQ(TROBIX_OK, rs->getObject(6, &rf, 4, TROBIX_HOSTTYPE_FLOAT, &ri, false));
  EXPECT_EQ(0.5f, rf);
  EXPECT_EQ(TROBIX_OK, rs->getObject(7, &rg, 8, TROBIX_HOSTTYPE_DOUBLE, &ri, false));
  EXPECT_EQ(-2.25, rg);
  EXPECT_EQ(TROBIX_OK, rs->getObject(8, &rh, sizeof rh, TROBIX_HOSTTYPE_ODBCTIMESTAMP, &ri, false));
  // Six 2-byte fields and a 4-byte fraction fill the 16 bytes without padding, so comparing the
  // raw memory compares just the fields.
  EXPECT_EQ(0, std::memcmp(&h, &rh, sizeof h));
  ASSERT_EQ(TROBIX_OK, rs->next());
  for (int column = 1; column <= 8; ++column) {
    SCOPED_TRACE(column);
    char buffer[32];
    // Reset for each column, because ri still holds the -1 of the column before and would hide a
    // read that does not set the indicator.
    ri = 0;
    EXPECT_EQ(TROBIX_OK, rs->getObject(column, buffer, sizeof buffer, TROBIX_HOSTTYPE_ASCII, &ri, true));
    EXPECT_EQ(-1, ri);
  }
  release(select);
}

TEST_F(PreparedOnServer, AsciiTextOnAnIntParameterIsANumber) {
  connectOrFail();
  run("CREATE TABLE T (A INT)");
  ASSERT_EQ(TROBIX_OK, prepare(*prepared, "INSERT INTO T VALUES (?)")) << preparedError();
  char text[] = "1.5E+3";
  // With length 0, no indicator and the terminate flag set, the length of the text is taken from
  // its terminating zero: 6 characters, which is the second byte of the field checked below. The
  // long texts above need F7 and a 4-byte length there instead.
  ASSERT_EQ(TROBIX_OK, prepared->bindParameter(1, TROBIX_HOSTTYPE_ASCII, text, nullptr, 0, 0, 0, true));
  ASSERT_EQ(TROBIX_OK, prepared->execute()) << preparedError();
  // The text travels as text; the server makes the number of it.
  EXPECT_EQ((Bytes{0x1D, 0x06, '1', '.', '5', 'E', '+', '3'}),
            partDataOf(server.requests(0).back(), P::PartKind_Parameters));
  direct->execute("SELECT A FROM T", -3, TROBIX_StringEncodingType::Ascii, true);
  EXPECT_EQ(std::vector<int>{1500}, intColumn(*direct));
}

// Some statements can be run but not prepared. A refusal of that kind does not fail prepare: the
// ParseInfo is marked as direct only, holds no id, and each execute sends the text itself.
TEST_F(PreparedOnServer, StatementTheServerWillNotPrepareRunsDirectly) {
  connectOrFail();
  run("CREATE TABLE T (A INT)");
  run("INSERT INTO T VALUES (3)");
  TestServer::Hooks hooks;
  hooks.prepareRefused = true;
  server.setHooks(hooks);
  ASSERT_EQ(TROBIX_OK, prepare(*prepared, "SELECT A FROM T")) << preparedError();
  // Lifted before the first execution, so what follows rests on the mark in the ParseInfo and not
  // on a server that still refuses.
  server.setHooks(TestServer::Hooks());
  ASSERT_NE(nullptr, prepared->getParseInfo());
  EXPECT_TRUE(prepared->getParseInfo()->isExecDirectOnly());
  EXPECT_TRUE(prepared->getParseInfo()->getStatementIDs().empty());
  // The server's refusal is taken in and not shown to the caller, not even as a warning.
  EXPECT_EQ(0u, prepared->error().getTotalErrorCount());
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(TROBIX_OK, prepared->execute()) << preparedError();
    EXPECT_EQ(P::MessageType_ExecuteDirect, TestServer::messageTypeOf(server.requests(0).back()));
    EXPECT_EQ(std::vector<int>{3}, intColumn(*prepared));
  }
  // Released without an id to drop.
  release(prepared);
  EXPECT_EQ(0u, sentOfType(P::MessageType_DropStatementID));
}

// The session is already gone when the prepare starts. Nothing has been prepared or changed by
// that request, so it can go again on a new session without the caller noticing.
TEST_F(PreparedOnServer, PrepareOnAResetSessionGoesAgainOnTheNewOne) {
  connectOrFail({{"AUTOCOMMIT", "1"}, {"RECONNECT", "1"}});
  run("CREATE TABLE T (A INT)");
  TestServer::Hooks hooks;
  hooks.resetIdle = true;
  server.setHooks(hooks);
  run("INSERT INTO T VALUES (1)");
  server.setHooks(TestServer::Hooks());
  // The reset comes from the server's side in its own time. Without the wait the prepare could
  // still reach the old session, and the test would not meet the case it is for.
  ASSERT_TRUE(server.waitForReset(0));
  const std::size_t sessions = server.sessionCount();
  ASSERT_EQ(TROBIX_OK, prepare(*prepared, "INSERT INTO T VALUES (?)")) << preparedError();
  ASSERT_GT(server.sessionCount(), sessions);
  EXPECT_EQ(1u, sentOfType(P::MessageType_Prepare, server.sessionCount() - 1));
  // One prepare of the caller's, whatever it took to reach a session.
  EXPECT_EQ(1u, prepared->getCounter(StatementProfile::PREPARECOUNT_STMT));
  int value = 2;
  ASSERT_EQ(TROBIX_OK, prepared->bindParameter(1, TROBIX_HOSTTYPE_INT4, &value, nullptr, 0, 0, 0, false));
  ASSERT_EQ(TROBIX_OK, prepared->execute()) << preparedError();
  direct->execute("SELECT A FROM T ORDER BY A", -3, TROBIX_StringEncodingType::Ascii, true);
  // The 1 was inserted and committed before the reset, so it is still there beside the row from
  // the new session.
  EXPECT_EQ((std::vector<int>{1, 2}), intColumn(*direct));
}

// BOOLEAN values in and out at data format 7, the server sending NULL as
// the byte 01 or as FF. Rows are read through the output converters, which
// take 01 for NULL; output values through the parameter's translator, whose
// NULL check looks for FF. At the default level the column type is refused.
class PreparedBoolean : public ::testing::TestWithParam<bool> {
 protected:
  // The values of V as INT1 (-1: NULL), read from `rs`.
  static std::vector<int> readRows(ResultSet& rs) {
    std::vector<int> read;
    while (rs.next() == TROBIX_OK) {
      // Neither 1 nor 0, so a read that leaves the variable alone while reporting success appears
      // as 7 in the list.
      std::int8_t v = 7;
      TROBIX_Length indicator = 0;
      // An EXPECT and not an ASSERT, because the fatal checks of googletest return without a value
      // and can only be used in functions returning void.
      EXPECT_EQ(TROBIX_OK, rs.getObject(1, &v, 1, TROBIX_HOSTTYPE_INT1, &indicator, false))
          << ConnectionOnServer::errorText(rs.error());
      read.push_back(indicator == -1 ? -1 : v);
    }
    return read;
  }
};

INSTANTIATE_TEST_SUITE_P(NullByte, PreparedBoolean, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "FF" : "One"; });

TEST_P(PreparedBoolean, TrueFalseAndNullComeBack) {
  // The byte for NULL and the procedure are options given to the server when it is built, so this
  // test starts a server of its own instead of using the fixture's.
  TestServer::Server::Options options;
  options.booleanNullFF = GetParam();
  options.procedures = {{"BOOLEAN_OF",
                         {{"K", TestServer::ProcedureParameter::In, "INTEGER"},
                          {"V", TestServer::ProcedureParameter::Out, "BOOLEAN"}},
                         {"SELECT V FROM B WHERE K = ?1"}}};
  TestServer::Server server(options);
  ASSERT_TRUE(server.start());
  ConnectionOnServer client;
  ASSERT_EQ(TROBIX_OK, client.connect(server, {{"AUTOCOMMIT", "1"}, {"DATAFORMATSUPPORT", "7"}}))
      << client.errorText();
  Statement* direct = createStatement(*client.connection);
  ASSERT_EQ(TROBIX_OK, direct->execute("CREATE TABLE B (K INT, V BOOLEAN)", -3, TROBIX_StringEncodingType::Ascii, true));
  void* memory = client.connection->allocator.allocate(sizeof(PreparedStatement));
  PreparedStatement* prepared = new (memory) PreparedStatement(*client.connection);
  ASSERT_EQ(TROBIX_OK, prepared->prepare("INSERT INTO B VALUES (?, ?)", -3, TROBIX_StringEncodingType::Ascii));
  std::int32_t keys[3] = {1, 2, 3};
  // The third value is 0 with indicator -1. Were the indicator ignored, the row would read back as
  // false and not as NULL.
  std::int8_t values[3] = {1, 0, 0};
  TROBIX_Length indicators[3] = {1, 1, -1};
  ASSERT_EQ(TROBIX_OK, prepared->setRowArraySize(3));
  ASSERT_EQ(TROBIX_OK, prepared->bindParameter(1, TROBIX_HOSTTYPE_INT4, keys, nullptr, 0, 0, 0, false));
  ASSERT_EQ(TROBIX_OK, prepared->bindParameter(2, TROBIX_HOSTTYPE_INT1, values, indicators, 0, 0, 0, false));
  // The array size is 3, which execute() refuses; this entry point sends the three rows.
  ASSERT_EQ(TROBIX_OK, prepared->executeBatchSelector()) << ConnectionOnServer::errorText(prepared->error());
  ASSERT_EQ(TROBIX_OK, direct->execute("SELECT V FROM B ORDER BY K", -3, TROBIX_StringEncodingType::Ascii, true));
  ResultSet* rs = dynamic_cast<ResultSet*>(direct->getResultSet());
  ASSERT_NE(nullptr, rs);
  const std::vector<int> rows = readRows(*rs);
  ASSERT_EQ(3u, rows.size());
  EXPECT_EQ(1, rows[0]);
  EXPECT_EQ(0, rows[1]);
  if (!GetParam()) {
    EXPECT_EQ(-1, rows[2]);
  } else {
    // The NULL row's FF is found by the translator, on the output value of a
    // call reading it.
    ASSERT_EQ(TROBIX_OK, prepared->setRowArraySize(1));
    ASSERT_EQ(TROBIX_OK, prepared->prepare("CALL BOOLEAN_OF(?, ?)", -3, TROBIX_StringEncodingType::Ascii));
    // The bindings of the INSERT still point at the arrays. They are removed before the single key
    // and the output variable take their places.
    ASSERT_EQ(TROBIX_OK, prepared->clearParameters(true, true));
    std::int32_t key = 3;
    std::int8_t value = 7;
    TROBIX_Length indicator = 0;
    ASSERT_EQ(TROBIX_OK, prepared->bindParameter(1, TROBIX_HOSTTYPE_INT4, &key, nullptr, 0, 0, 0, false));
    ASSERT_EQ(TROBIX_OK, prepared->bindParameter(2, TROBIX_HOSTTYPE_INT1, &value, &indicator, 0, 0, 0, false));
    EXPECT_EQ(TROBIX_OK, prepared->execute()) << ConnectionOnServer::errorText(prepared->error());
    EXPECT_EQ(-1, indicator);
    // For a NULL convertOutputValue sets the indicator to -1 and returns. The buffer would be
    // written only for a binding with the terminate flag, which this one lacks, so the 7 from the
    // start remains.
    EXPECT_EQ(7, value);
    char text[8] = "x";
    // Reads the output value kept from the call a second time, now as text, without another
    // request. It passes the same NULL check of the translator as the bound variable did.
    EXPECT_EQ(TROBIX_OK, prepared->getObject(2, text, sizeof text, TROBIX_HOSTTYPE_ASCII, &indicator, nullptr, true));
    EXPECT_EQ(-1, indicator);
  }
  // The statements go first, then the server stops: releasing them may still need the connection
  // to send their drops and to take back their memory.
  prepared->~PreparedStatement();
  client.connection->allocator.deallocate(prepared);
  releaseStatement(*client.connection, direct);
  server.stop();
}

TEST_F(PreparedOnServer, BooleanColumnAtTheDefaultLevelIsRefused) {
  connectOrFail();
  run("CREATE TABLE B (V BOOLEAN)");
  // Only a server that ignores the negotiated data format sends it so.
  TestServer::Hooks hooks;
  hooks.booleanOwnCode = true;
  server.setHooks(hooks);
  EXPECT_EQ(TROBIX_NOT_OK, prepare(*prepared, "SELECT V FROM B"));
  EXPECT_EQ(-10333, prepared->error().getErrorCode()) << preparedError();
  // The message names the type code that was refused, 28.
  EXPECT_NE(std::string::npos, preparedError().find("(28)")) << preparedError();
}

// A warning of a statement that succeeds comes beside its result: each
// kind of execution hands it to the caller, with or without parameters.
TEST_F(PreparedOnServer, WarningOfASucceedingExecutionReachesTheCaller) {
  connectOrFail();
  run("CREATE TABLE W (A INT)");
  run("INSERT INTO W VALUES (1)");
  struct Case {
    const char* sql;
    bool prepare;    // else run directly
    bool onExecute;  // the server's warning only on a prepared Execute
  };
  // The three groups are direct runs, prepared runs with a warning on whatever the server answers,
  // and the same prepared statements with the warning on Execute alone. Queries and INSERTs are
  // both there because evaluateReply treats their replies differently.
  const Case kCases[] = {
      {"INSERT INTO W VALUES (2)", false, false},
      {"SELECT A FROM W", false, false},
      {"INSERT INTO W VALUES (3)", true, false},
      {"INSERT INTO W VALUES (?)", true, false},
      {"SELECT A FROM W", true, false},
      {"SELECT A FROM W WHERE A = ?", true, false},
      {"INSERT INTO W VALUES (3)", true, true},
      {"INSERT INTO W VALUES (?)", true, true},
      {"SELECT A FROM W", true, true},
      {"SELECT A FROM W WHERE A = ?", true, true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.sql) + (c.prepare ? " prepared" : " direct") + (c.onExecute ? ", on Execute" : ""));
    // Cleared before the prepare of each case, so a warning left on by the case before cannot come
    // with the prepare. The one expected below belongs to the execution.
    server.setHooks(TestServer::Hooks());
    std::int32_t value = 1;
    if (c.prepare) {
      ASSERT_EQ(TROBIX_OK, prepare(*prepared, c.sql)) << preparedError();
      if (prepared->getParseInfo()->getParameterCount() == 1) {
        ASSERT_EQ(TROBIX_OK, prepared->bindParameter(1, TROBIX_HOSTTYPE_INT4, &value, nullptr, 0, 0, 0, false));
      }
    }
    TestServer::Hooks hooks;
    (c.onExecute ? hooks.executeWarning : hooks.warning) = true;
    server.setHooks(hooks);
    // The error list to look at is that of the statement that ran. The cast is there because the
    // two branches must have a common type.
    Statement& statement = c.prepare ? static_cast<Statement&>(*prepared) : *direct;
    const TROBIX_Retcode rc =
        c.prepare ? prepared->execute() : direct->execute(c.sql, -3, TROBIX_StringEncodingType::Ascii, true);
    EXPECT_EQ(TROBIX_SUCCESS_WITH_INFO, rc) << errorText(statement.error());
    const Error& error = statement.error();
    // Exactly one: 0 would mean that the list was cleared while the reply was evaluated, which
    // evaluateReply avoids by not calling the public isQuery(), and 2 that the same reply's
    // warnings were read twice.
    EXPECT_EQ(1u, error.getTotalErrorCount());
    // The check above does not stop the test, so the entry is read only when it exists and the
    // loop goes on with the next case.
    if (error.getTotalErrorCount() != 1) continue;
    EXPECT_TRUE(error.isWarning());
    EXPECT_EQ(1347, error.getErrorCode(0));
    EXPECT_STREQ("01000", error.getSQLState(0));
    EXPECT_EQ("warning from the test server", std::string(error.getErrorText(0), error.getErrorTextLength(0)));
  }
  // Whatever is still sent after the loop gets replies without a warning.
  server.setHooks(TestServer::Hooks());
}

}  // namespace
}  // namespace TROBIX
