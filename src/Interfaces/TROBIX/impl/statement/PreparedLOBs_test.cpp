// LOB parameters and LOB output values of prepared statements against the
// loopback server: the rest of a value after the execute in WriteLOB
// requests, the locators that name them, LOB objects written through
// putData, deferred row counts, a lost WriteLOB reply, and OUT LOBs of a
// procedure read back whole.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "Interfaces/TROBIX/impl/lob/LOB.hpp"
#include "Interfaces/TROBIX/impl/conversion/LOBData.hpp"
#include "Interfaces/TROBIX/impl/statement/ConnectionStatements.hpp"
#include "Interfaces/TROBIX/impl/statement/PreparedServerFixture.hpp"
#include "Interfaces/TROBIX/impl/statement/StatementTestSupport.hpp"

namespace TROBIX {
namespace preparedtest {
namespace {

// 37 bytes: a value made of it shows a lost, doubled or misplaced piece of
// almost any length.
const char kUnit[] = "0123456789abcdefghijklmnopqrstuvwxyz#";

std::string pattern(std::size_t size) {
  std::string out;
  out.reserve(size);
  while (out.size() < size) out.append(kUnit, std::min(size - out.size(), sizeof kUnit - 1));
  return out;
}

// A WriteLOB request entry: the locator, options, the data's length.
struct Entry {
  Bytes locator;
  int options;
  std::size_t length;
};

std::vector<Entry> entriesOf(const Bytes& request) {
  std::vector<Entry> entries;
  const std::size_t at = partOffsetOf(request, P::PartKind_WriteLOBRequest);
  if (at == std::string::npos) return entries;
  const int count = request[at + 2] | request[at + 3] << 8;
  const Bytes data = partDataOf(request, P::PartKind_WriteLOBRequest);
  std::size_t pos = 0;
  for (int i = 0; i < count && pos + 21 <= data.size(); ++i) {
    const std::size_t length = data[pos + 17] | data[pos + 18] << 8 | data[pos + 19] << 16 |
                               static_cast<std::size_t>(data[pos + 20]) << 24;
    entries.push_back(Entry{Bytes(data.begin() + static_cast<long>(pos), data.begin() + static_cast<long>(pos + 8)),
                            data[pos + 8], length});
    pos += 21 + length;
  }
  return entries;
}

class PreparedLOBs : public PreparedOnServer {
 protected:
  void SetUp() override {
    PreparedOnServer::SetUp();
    connectOrFail();
  }
  // The requests of message type `type` of every session, in order.
  std::vector<Bytes> sentRequests(int type) const {
    std::vector<Bytes> out;
    for (std::size_t s = 0; s < 4; ++s)
      for (const Bytes& r : server.requests(s))
        if (TestServer::messageTypeOf(r) == type) out.push_back(r);
    return out;
  }
  // How many rows of W hold `size` bytes of the pattern in `column`.
  int rowsHolding(const char* column, std::size_t size) {
    const std::string n = std::to_string(size);
    const std::string sql = std::string("SELECT COUNT(*) FROM W WHERE CAST(") + column +
                            " AS BLOB) = CAST(substr(replace(hex(zeroblob(" + n + ")), '00', '" + kUnit + "'), 1, " +
                            n + ") AS BLOB)";
    run(sql.c_str());
    const std::vector<int> count = intColumn(*direct);
    return count.size() == 1 ? count[0] : -1;
  }
  int rowCount() {
    run("SELECT COUNT(*) FROM W");
    const std::vector<int> count = intColumn(*direct);
    return count.size() == 1 ? count[0] : -1;
  }
  // Binds `text` to position `index` as ASCII.
  void bindText(unsigned index, const std::string& text, TROBIX_Length& indicator,
                TROBIX_HostType type = TROBIX_HOSTTYPE_ASCII) {
    indicator = static_cast<TROBIX_Length>(text.size());
    ASSERT_EQ(TROBIX_OK, prepared->bindParameter(index, type, const_cast<char*>(text.data()), &indicator,
                                                 indicator, 0, 0, false));
  }
  void bindInt(unsigned index, int& value) {
    ASSERT_EQ(TROBIX_OK, prepared->bindParameter(index, TROBIX_HOSTTYPE_INT4, &value, nullptr, 0, 0, 0, false));
  }
  // A WriteLOB reply to `request` naming `code`: the WriteLOB reply part
  // naming the locator the request wrote, then `count`.
  static Bytes writeLOBReply(const Bytes& request, std::int16_t code, const Bytes& count) {
    const Bytes locator(request.begin() + 72, request.begin() + 80);
    Bytes bytes = statementtest::reply(code, {statementtest::part(P::PartKind_WriteLOBReply, 0, 1, locator), count});
    for (std::size_t i = 0; i < 12; ++i) bytes[i] = request[i];
    return bytes;
  }
  // INSERT INTO W VALUES (1, value) prepared and bound on a connection of
  // its own, whose session a refused reply may end.
  struct OwnInsert {
    ConnectionOnServer own;
    PreparedStatement* statement = nullptr;
    int id = 1;
    TROBIX_Length indicator = 0;
    ~OwnInsert() {
      if (statement == nullptr) return;
      statement->~PreparedStatement();
      own.connection->allocator.deallocate(statement);
    }
  };
  void prepareOwnInsert(OwnInsert& insert, const ConnectionOnServer::Properties& properties,
                        const std::string& value) {
    ASSERT_EQ(TROBIX_OK, insert.own.connect(server, properties)) << insert.own.errorText();
    void* memory = insert.own.connection->allocator.allocate(sizeof(PreparedStatement));
    insert.statement = new (memory) PreparedStatement(*insert.own.connection);
    ASSERT_EQ(TROBIX_OK, prepare(*insert.statement, "INSERT INTO W VALUES (?, ?)"))
        << insert.own.errorText(insert.statement->error());
    insert.indicator = static_cast<TROBIX_Length>(value.size());
    ASSERT_EQ(TROBIX_OK,
              insert.statement->bindParameter(1, TROBIX_HOSTTYPE_INT4, &insert.id, nullptr, 0, 0, 0, false));
    ASSERT_EQ(TROBIX_OK, insert.statement->bindParameter(2, TROBIX_HOSTTYPE_ASCII, const_cast<char*>(value.data()),
                                                         &insert.indicator, insert.indicator, 0, 0, false));
  }
};

// The rest of the first value and the head of the second share the first
// WriteLOB request; no request outgrows the packet; both values arrive
// whole.
TEST_F(PreparedLOBs, TwoCLOBsBeyondTheExecuteFinishInSharedWriteLOBRequests) {
  run("CREATE TABLE W (ID INT, C1 CLOB, C2 CLOB)");
  ASSERT_EQ(TROBIX_OK, prepare(*prepared, "INSERT INTO W VALUES (?, ?, ?)")) << preparedError();
  const std::size_t packet = connection->getPacketSize();
  const std::string first = pattern(packet + packet / 2);
  const std::string second = pattern(packet + 12345);
  int id = 1;
  TROBIX_Length i1 = 0, i2 = 0;
  bindInt(1, id);
  bindText(2, first, i1);
  bindText(3, second, i2, TROBIX_HOSTTYPE_UTF8);
  ASSERT_EQ(TROBIX_OK, prepared->execute()) << preparedError();

  const std::vector<Bytes> executes = sentRequests(P::MessageType_Execute);
  const std::vector<Bytes> writes = sentRequests(P::MessageType_WriteLOB);
  ASSERT_EQ(1u, executes.size());
  ASSERT_GE(writes.size(), 2u);
  EXPECT_LE(executes[0].size(), packet);
  std::size_t sent = partDataOf(executes[0], P::PartKind_Parameters).size();
  std::vector<Bytes> locators;
  for (std::size_t w = 0; w < writes.size(); ++w) {
    SCOPED_TRACE(w);
    EXPECT_LE(writes[w].size(), packet);
    const std::vector<Entry> entries = entriesOf(writes[w]);
    ASSERT_FALSE(entries.empty());
    // Every request but the last is full: a new one starts only for what
    // did not fit.
    if (w + 1 < writes.size()) {
      EXPECT_GT(writes[w].size(), packet - 100);
    }
    for (const Entry& e : entries) {
      sent += e.length;
      if (locators.empty() || locators.back() != e.locator) locators.push_back(e.locator);
    }
  }
  // The first request ends the first value and starts the second.
  const std::vector<Entry> shared = entriesOf(writes[0]);
  ASSERT_EQ(2u, shared.size());
  EXPECT_EQ(6, shared[0].options);  // its last data
  EXPECT_EQ(2, shared[1].options);
  EXPECT_EQ(6, entriesOf(writes.back()).back().options);
  EXPECT_EQ(2u, locators.size());
  EXPECT_GT(sent, first.size() + second.size());  // with the row's own fields
  EXPECT_EQ(1, rowsHolding("C1", first.size()));
  EXPECT_EQ(1, rowsHolding("C2", second.size()));
}

// A value that fits whole into the execute gets no locator and no request.
TEST_F(PreparedLOBs, AValueThatFitsTheExecuteSendsNoWriteLOB) {
  run("CREATE TABLE W (ID INT, C1 CLOB, C2 CLOB)");
  ASSERT_EQ(TROBIX_OK, prepare(*prepared, "INSERT INTO W VALUES (?, ?, ?)")) << preparedError();
  const std::string small = pattern(1000);
  int id = 1;
  TROBIX_Length i1 = 0, i2 = -1;
  bindInt(1, id);
  bindText(2, small, i1);
  ASSERT_EQ(TROBIX_OK, prepared->bindParameter(3, TROBIX_HOSTTYPE_ASCII, nullptr, &i2, 0, 0, 0, false));
  ASSERT_EQ(TROBIX_OK, prepared->execute()) << preparedError();
  EXPECT_EQ(0u, sentRequests(P::MessageType_WriteLOB).size());
  EXPECT_EQ(1, prepared->getRowsAffected());
  EXPECT_EQ(1, rowsHolding("C1", small.size()));
  run("SELECT COUNT(*) FROM W WHERE C2 IS NULL");
  EXPECT_EQ(std::vector<int>{1}, intColumn(*direct));
}

// Locators that do not match the unfinished values (none, too many, too
// few) end the execution before any WriteLOB request, and the session with
// it: the server waits for values the client cannot send.
TEST_F(PreparedLOBs, LocatorsThatDoNotMatchTheUnfinishedValuesAreRefused) {
  struct Case {
    bool without;
    int extra;
    int native;
    const char* named;
  };
  const Case kCases[] = {
      {true, 0, -10807, "locators do not match"},
      {false, 1, -10807, "locators do not match"},
      {false, -1, -10807, "locators do not match"},
  };
  run("CREATE TABLE W (ID INT, C1 CLOB, C2 CLOB)");
  ASSERT_EQ(TROBIX_OK, prepare(*prepared, "INSERT INTO W VALUES (?, ?, ?)")) << preparedError();
  const std::size_t packet = connection->getPacketSize();
  const std::string value = pattern(packet);
  int id = 1;
  TROBIX_Length i1 = 0, i2 = 0;
  bindInt(1, id);
  bindText(2, value, i1);
  bindText(3, value, i2);
  const auto name = [](const Case& c) { return c.without ? "no locators" : c.extra > 0 ? "too many" : "too few"; };
  // The execution the reply of case `c` answers is refused before any
  // WriteLOB request.
  const auto refused = [&](const Case& c, bool array) {
    TestServer::Hooks hooks;
    hooks.withoutLocators = c.without;
    hooks.extraLocators = c.extra;
    server.setHooks(hooks);
    const std::size_t writes = sentRequests(P::MessageType_WriteLOB).size();
    EXPECT_EQ(TROBIX_NOT_OK, array ? prepared->executeBatch() : prepared->execute());
    EXPECT_EQ(c.native, prepared->error().getErrorCode()) << errorText(prepared->error());
    EXPECT_NE(std::string::npos, errorText(prepared->error()).find(c.named));
    EXPECT_EQ(writes, sentRequests(P::MessageType_WriteLOB).size());
    EXPECT_EQ(0u, prepared->getWriteLOBCount());
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(name(c));
    refused(c, false);
    EXPECT_EQ(TROBIX_EXECUTE_FAILED, prepared->getRowStatus()[0]);
  }
  // The same reply to an array of two rows: the array stops there, its
  // rows uncounted as after any reply that does not hold together (done
  // under autocommit, as the server may have stored them; failed in a
  // transaction, which the session's end takes).
  const std::string values = value + value;
  int ids[2] = {1, 2};
  TROBIX_Length lengths[2] = {static_cast<TROBIX_Length>(packet), static_cast<TROBIX_Length>(packet)};
  for (const bool autocommit : {true, false}) {
    connection->setAutoCommit(autocommit);
    ASSERT_EQ(TROBIX_OK, prepared->setRowArraySize(2));
    ASSERT_EQ(TROBIX_OK, prepared->bindParameter(1, TROBIX_HOSTTYPE_INT4, ids, nullptr, sizeof ids[0], 0, 0, false));
    for (unsigned index : {2u, 3u})
      ASSERT_EQ(TROBIX_OK, prepared->bindParameter(index, TROBIX_HOSTTYPE_ASCII, const_cast<char*>(values.data()),
                                                   lengths, static_cast<TROBIX_Length>(packet), 0, 0, false));
    const std::int32_t uncounted = autocommit ? TROBIX_SUCCESS_NO_INFO : TROBIX_EXECUTE_FAILED;
    for (const Case& c : kCases) {
      SCOPED_TRACE(std::string(autocommit ? "array, autocommit: " : "array, transaction: ") + name(c));
      refused(c, true);
      EXPECT_EQ(uncounted, prepared->getRowStatus()[0]);
      EXPECT_EQ(TROBIX_EXECUTE_FAILED, prepared->getRowStatus()[1]);
      // The lost transaction is let go before the next case.
      if (!autocommit) {
        EXPECT_EQ(TROBIX_OK, connection->rollback()) << errorText();
      }
    }
  }
  server.setHooks(TestServer::Hooks());
  EXPECT_EQ(0, rowCount());
}

// With DEFERRED_LOB_WRITING on, the rows affected come from the last
// WriteLOB reply, where the statement ran; a failure there counts 0.
TEST_F(PreparedLOBs, DeferredLOBWritingTakesTheCountOfTheLastWriteLOBReply) {
  run("CREATE TABLE W (ID INT PRIMARY KEY, C CLOB)");
  ASSERT_EQ(TROBIX_OK, prepare(*prepared, "INSERT INTO W VALUES (?, ?)")) << preparedError();
  const std::string value = pattern(connection->getPacketSize() + 100);
  int id = 0;
  TROBIX_Length indicator = 0;
  bindInt(1, id);
  bindText(2, value, indicator);
  struct Case {
    const char* setting;
    std::int64_t rows;
  };
  // Off, the execute reply's "done, no count" stands.
  const Case kCases[] = {{"TRUE", 1}, {"yes", 1}, {"1", 1}, {"false", -2}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.setting);
    connection->getClientInfo()->setProperty("DEFERRED_LOB_WRITING", c.setting, TROBIX_StringEncodingType::Ascii);
    ++id;
    ASSERT_EQ(TROBIX_OK, prepared->execute()) << preparedError();
    EXPECT_EQ(c.rows, prepared->getRowsAffected());
  }
  // The same key again: the statement fails when its value is complete.
  connection->getClientInfo()->setProperty("DEFERRED_LOB_WRITING", "True", TROBIX_StringEncodingType::Ascii);
  EXPECT_EQ(TROBIX_NOT_OK, prepared->execute());
  EXPECT_EQ(0, prepared->getRowsAffected());
  EXPECT_EQ(TROBIX_EXECUTE_FAILED, prepared->getRowStatus()[0]);
  EXPECT_EQ(4, rowsHolding("C", value.size()));
}

// A broken count in the last WriteLOB reply is an invalid reply, never a
// statement that passes for done: the execute fails and the session it ran
// on ends as after a stray reply.
TEST_F(PreparedLOBs, BrokenCountInTheLastWriteLOBReplyEndsTheSession) {
  run("CREATE TABLE W (ID INT, C CLOB)");
  const std::string value = pattern(connection->getPacketSize() + 100);
  struct Case {
    const char* name;
    Bytes count;
  };
  const Case cases[] = {
      {"count of -4", statementtest::part(P::PartKind_RowsAffected, 0, 1, statementtest::le32(-4))},
      {"two counts, one value", statementtest::part(P::PartKind_RowsAffected, 0, 2, statementtest::le32(1))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OwnInsert insert;
    prepareOwnInsert(insert, {{"AUTOCOMMIT", "1"}, {"RECONNECT", "0"}}, value);
    if (HasFatalFailure()) return;
    ConnectionOnServer& own = insert.own;
    PreparedStatement* statement = insert.statement;
    own.connection->getClientInfo()->setProperty("DEFERRED_LOB_WRITING", "TRUE", TROBIX_StringEncodingType::Ascii);
    const ClientConnectionID session = own.connection->getPhysicalConnections().getAnchorConnection();
    server.setReplyBuilder(P::MessageType_WriteLOB, [&](const Bytes& request) {
      return writeLOBReply(request, P::FunctionCode_Insert, c.count);
    });
    EXPECT_EQ(TROBIX_NOT_OK, statement->execute());
    server.setReplyBuilder(P::MessageType_WriteLOB, nullptr);
    EXPECT_EQ(-10807, statement->error().getErrorCode(0)) << own.errorText(statement->error());
    EXPECT_NE(std::string::npos, own.errorText(statement->error()).find("broken rows-affected count"))
        << own.errorText(statement->error());
    EXPECT_EQ(0, statement->getRowsAffected());
    EXPECT_EQ(TROBIX_EXECUTE_FAILED, statement->getRowStatus()[0]);
    EXPECT_FALSE(own.connection->isValidForConnection(session));
    EXPECT_TRUE(own.connection->isClosed());
  }
}

// The last WriteLOB reply is the INSERT's own: one naming another kind of
// statement, an end of transaction among them, is refused as an Execute
// reply of another kind is; the session goes with it, and no commit or
// rollback is counted on its word.
TEST_F(PreparedLOBs, LastWriteLOBReplyNamingAnotherKindEndsTheSessionAndNoTransaction) {
  run("CREATE TABLE W (ID INT, C CLOB)");
  const std::string value = pattern(connection->getPacketSize() + 100);
  for (const std::int16_t code : {P::FunctionCode_Commit, P::FunctionCode_Rollback, P::FunctionCode_Select,
                                  P::FunctionCode_DDL}) {
    SCOPED_TRACE(code);
    OwnInsert insert;
    prepareOwnInsert(insert, {{"AUTOCOMMIT", "0"}, {"RECONNECT", "0"}}, value);
    if (HasFatalFailure()) return;
    ConnectionOnServer& own = insert.own;
    PreparedStatement* statement = insert.statement;
    const ClientConnectionID session = own.connection->getPhysicalConnections().getAnchorConnection();
    const std::uint32_t commits = own.connection->getCounter(ProfileCounters::COMMITCOUNT);
    const std::uint32_t rollbacks = own.connection->getCounter(ProfileCounters::ROLLBACKCOUNT);
    // The row counted, as the server answers the last piece of a value;
    // only the function code differs.
    const Bytes counted = statementtest::part(P::PartKind_RowsAffected, 0, 1, statementtest::le32(1));
    server.setReplyBuilder(P::MessageType_WriteLOB,
                           [&](const Bytes& request) { return writeLOBReply(request, code, counted); });
    EXPECT_EQ(TROBIX_NOT_OK, statement->execute());
    server.setReplyBuilder(P::MessageType_WriteLOB, nullptr);
    EXPECT_EQ(-10807, statement->error().getErrorCode()) << own.errorText(statement->error());
    EXPECT_NE(std::string::npos, own.errorText(statement->error()).find("another kind of statement"))
        << own.errorText(statement->error());
    EXPECT_EQ(TROBIX_EXECUTE_FAILED, statement->getRowStatus()[0]);
    EXPECT_EQ(commits, own.connection->getCounter(ProfileCounters::COMMITCOUNT));
    EXPECT_EQ(rollbacks, own.connection->getCounter(ProfileCounters::ROLLBACKCOUNT));
    EXPECT_FALSE(own.connection->isValidForConnection(session));
  }
}

// The reply to the second of three WriteLOB requests is lost: the execution
// fails, nothing is sent again, and the server, which ran nothing, keeps no
// row.
TEST_F(PreparedLOBs, ALostWriteLOBReplyEndsTheExecutionWithoutARow) {
  run("CREATE TABLE W (ID INT, B BLOB)");
  ASSERT_EQ(TROBIX_OK, prepare(*prepared, "INSERT INTO W VALUES (?, ?)")) << preparedError();
  const std::size_t packet = connection->getPacketSize();
  const std::string value = pattern(3 * packet + packet / 2);
  int id = 1;
  TROBIX_Length indicator = 0;
  bindInt(1, id);
  bindText(2, value, indicator, TROBIX_HOSTTYPE_BINARY);
  TestServer::Hooks hooks;
  hooks.loseWriteLobReply = 2;
  server.setHooks(hooks);
  EXPECT_EQ(TROBIX_NOT_OK, prepared->execute());
  EXPECT_EQ(-10807, prepared->error().getErrorCode()) << preparedError();
  EXPECT_EQ(TROBIX_EXECUTE_FAILED, prepared->getRowStatus()[0]);
  EXPECT_EQ(2u, sentRequests(P::MessageType_WriteLOB).size());
  EXPECT_EQ(0u, prepared->getWriteLOBCount());
  EXPECT_EQ(0u, prepared->getOpenLOBsCount());
  server.setHooks(TestServer::Hooks());
  EXPECT_EQ(0, rowCount());
  // The statement runs again on the new session.
  ASSERT_EQ(TROBIX_OK, prepared->execute()) << preparedError();
  EXPECT_EQ(1, rowsHolding("B", value.size()));
}

// A LOB object bound for the execute takes its data through putData, each
// call sending all of its piece; closing it ends the value and the
// statement's LOB state. Outside that state putData is refused (68), and
// after the transaction of the execute ended too (93).
TEST_F(PreparedLOBs, ALOBObjectIsWrittenThroughPutDataUntilClosed) {
  run("CREATE TABLE W (ID INT, B BLOB)");
  connection->setAutoCommit(false);
  ASSERT_EQ(TROBIX_OK, prepare(*prepared, "INSERT INTO W VALUES (?, ?)")) << preparedError();
  int id = 1;
  LOBData lob = {};
  TROBIX_Length indicator = 0;
  bindInt(1, id);
  ASSERT_EQ(TROBIX_OK,
            prepared->bindParameter(2, TROBIX_HOSTTYPE_BLOB, &lob, &indicator, sizeof lob, 0, 0, false));
  ASSERT_EQ(TROBIX_OK, prepared->execute()) << preparedError();
  EXPECT_EQ(PreparedStatement::STATUS_KEEP, prepared->getStatus());
  LOB* handle = LOB::named(lob.lobdata, lob.connectionitem);
  ASSERT_NE(nullptr, handle);
  EXPECT_EQ(0u, sentRequests(P::MessageType_WriteLOB).size());

  const std::size_t packet = connection->getPacketSize();
  const std::string value = pattern(2 * packet + 999);
  // A small piece, then one more than two packets hold.
  TROBIX_Length head = 1000;
  ASSERT_EQ(TROBIX_OK, handle->putData(const_cast<char*>(value.data()), &head)) << preparedError();
  EXPECT_EQ(1u, sentRequests(P::MessageType_WriteLOB).size());
  TROBIX_Length rest = static_cast<TROBIX_Length>(value.size()) - head;
  ASSERT_EQ(TROBIX_OK, handle->putData(const_cast<char*>(value.data()) + head, &rest)) << preparedError();
  EXPECT_GE(sentRequests(P::MessageType_WriteLOB).size(), 4u);
  ASSERT_EQ(TROBIX_OK, handle->close()) << preparedError();
  EXPECT_EQ(PreparedStatement::STATUS_OTHER, prepared->getStatus());
  EXPECT_EQ(6, entriesOf(sentRequests(P::MessageType_WriteLOB).back()).back().options);
  ASSERT_EQ(TROBIX_OK, connection->commit());
  EXPECT_EQ(1, rowsHolding("B", value.size()));
  TROBIX_Length one = 1;
  EXPECT_EQ(TROBIX_NOT_OK, prepared->putData(handle, const_cast<char*>(value.data()), &one));
  EXPECT_EQ(-10200, prepared->error().getErrorCode());

  // A new execute, then the transaction ends before the data comes.
  id = 2;
  ASSERT_EQ(TROBIX_OK, prepared->execute()) << preparedError();
  handle = LOB::named(lob.lobdata, lob.connectionitem);
  ASSERT_NE(nullptr, handle);
  // A pointer that is none of the statement's handles is never followed.
  EXPECT_EQ(TROBIX_NOT_OK, prepared->putData(reinterpret_cast<LOB*>(&lob), const_cast<char*>(value.data()), &one));
  EXPECT_EQ(-10318, prepared->error().getErrorCode());
  ASSERT_EQ(TROBIX_OK, connection->commit());
  EXPECT_EQ(TROBIX_NOT_OK, handle->putData(const_cast<char*>(value.data()), &one));
  EXPECT_EQ(-10320, prepared->error().getErrorCode());
}

// A procedure call with a LOB object is refused before anything is sent.
TEST_F(PreparedLOBs, ACallWithALOBObjectIsRefusedBeforeItIsSent) {
  ASSERT_EQ(TROBIX_OK, prepare(*prepared, "CALL OUT_LOBS(?, ?, ?)")) << preparedError();
  LOBData lob = {};
  TROBIX_Length indicator = 0;
  ASSERT_EQ(TROBIX_OK, prepared->bindParameter(1, TROBIX_HOSTTYPE_BLOB, &lob, &indicator, sizeof lob, 0, 0, false));
  const std::size_t executes = sentRequests(P::MessageType_Execute).size();
  EXPECT_EQ(TROBIX_NOT_OK, prepared->execute());
  EXPECT_EQ(-10343, prepared->error().getErrorCode());
  EXPECT_EQ(executes, sentRequests(P::MessageType_Execute).size());
}

// OUT BLOB and NCLOB values longer than their first chunk are read whole
// into the bindings, and again piece by piece through getObject and
// through LOB handles of the statement.
TEST_F(PreparedLOBs, OutLOBsOfAProcedureAreReadWhole) {
  ASSERT_EQ(TROBIX_OK, prepare(*prepared, "CALL OUT_LOBS(?, ?, ?)")) << preparedError();
  // Before any execute a LOB position has nothing to read.
  char none[8];
  TROBIX_Length noneLength = 0;
  EXPECT_EQ(TROBIX_NOT_OK, prepared->getObject(2, none, sizeof none, TROBIX_HOSTTYPE_BINARY, &noneLength, nullptr,
                                               false));
  EXPECT_EQ(-10318, prepared->error().getErrorCode());
  int n = 300000;
  std::string bytes(n + 10, '\0');
  std::string text(3 * n, '\0');
  TROBIX_Length bi = 0, ti = 0;
  bindInt(1, n);
  ASSERT_EQ(TROBIX_OK, prepared->bindParameter(2, TROBIX_HOSTTYPE_BINARY, &bytes[0], &bi,
                                               static_cast<TROBIX_Length>(bytes.size()), 0, 0, false));
  ASSERT_EQ(TROBIX_OK, prepared->bindParameter(3, TROBIX_HOSTTYPE_UTF8, &text[0], &ti,
                                               static_cast<TROBIX_Length>(text.size()), 0, 0, false));
  ASSERT_EQ(TROBIX_OK, prepared->execute()) << preparedError();
  std::string expectedBytes;
  while (expectedBytes.size() < static_cast<std::size_t>(n)) expectedBytes += "Lob bytes 0123456789!";
  expectedBytes.resize(n);
  std::string expectedText;
  const std::string unit = "Nclob \xC3\xA9 text 0123456789 ";  // 24 characters
  std::size_t characters = 0;
  while (characters + 24 <= static_cast<std::size_t>(n)) {
    expectedText += unit;
    characters += 24;
  }
  expectedText += unit.substr(0, static_cast<std::size_t>(n) - characters);  // the cut stays in ASCII
  ASSERT_EQ(n, bi);
  EXPECT_TRUE(expectedBytes == bytes.substr(0, static_cast<std::size_t>(bi)));
  ASSERT_EQ(static_cast<TROBIX_Length>(expectedText.size()), ti);
  EXPECT_TRUE(expectedText == text.substr(0, static_cast<std::size_t>(ti)));

  // getObject continues where the last piece ended.
  std::string pieces;
  char piece[70000];
  TROBIX_Retcode rc;
  TROBIX_Length start = 1;
  do {
    TROBIX_Length got = 0;
    rc = prepared->getObject(2, piece, sizeof piece, TROBIX_HOSTTYPE_BINARY, &got, pieces.empty() ? &start : nullptr,
                             false);
    ASSERT_TRUE(rc == TROBIX_OK || rc == TROBIX_DATA_TRUNC) << preparedError();
    pieces.append(piece, static_cast<std::size_t>(rc == TROBIX_OK ? got : TROBIX_Length(sizeof piece)));
  } while (rc == TROBIX_DATA_TRUNC);
  EXPECT_TRUE(expectedBytes == pieces);

  // As LOB handles of the statement: lengths in bytes and characters.
  LOBData blob = {}, nclob = {};
  TROBIX_Length bh = 0, nh = 0;
  ASSERT_EQ(TROBIX_OK, prepared->bindParameter(2, TROBIX_HOSTTYPE_BLOB, &blob, &bh, sizeof blob, 0, 0, false));
  ASSERT_EQ(TROBIX_OK, prepared->bindParameter(3, TROBIX_HOSTTYPE_UTF8_LOB, &nclob, &nh, sizeof nclob, 0, 0, false));
  ASSERT_EQ(TROBIX_OK, prepared->execute()) << preparedError();
  LOB* b = LOB::named(blob.lobdata, blob.connectionitem);
  LOB* c = LOB::named(nclob.lobdata, nclob.connectionitem);
  ASSERT_TRUE(b != nullptr && c != nullptr);
  EXPECT_EQ(n, b->getLength());
  EXPECT_EQ(n, c->getLength());
  std::string whole(text.size(), '\0');
  TROBIX_Length got = 0;
  EXPECT_EQ(TROBIX_OK, c->getData(&whole[0], &got, static_cast<TROBIX_Length>(whole.size()), nullptr, false));
  EXPECT_TRUE(expectedText == whole.substr(0, static_cast<std::size_t>(got)));
  // Searching on the server: positions are 1-based, in bytes for the BLOB
  // and in characters for the NCLOB ("\xC3\xA9" is one); a given start
  // skips earlier matches; a read with a buffer starts at the match.
  struct Search {
    LOB* lob;
    const char* pattern;
    TROBIX_Length from;
    TROBIX_Retcode rc;
    TROBIX_Length found;
  };
  const Search searches[] = {
      {b, "bytes", 0, TROBIX_OK, 5},        {b, "bytes", 6, TROBIX_OK, 26},
      {b, "absent", 0, TROBIX_NO_DATA_FOUND, -1}, {c, "text", 0, TROBIX_OK, 9},
      {c, "text", 10, TROBIX_OK, 33},       {c, "\xC3\xA9 text", 0, TROBIX_OK, 7},
  };
  for (const Search& s : searches) {
    TROBIX_Length from = s.from;
    TROBIX_Length found = -1;
    EXPECT_EQ(s.rc, s.lob->getData(nullptr, nullptr, 0, &from, const_cast<char*>(s.pattern),
                                   static_cast<TROBIX_Length>(std::strlen(s.pattern)), &found, false))
        << s.pattern << " from " << s.from << ": " << preparedError();
    EXPECT_EQ(s.found, found) << s.pattern << " from " << s.from;
  }
  char head[8] = {};
  TROBIX_Length headLength = 0;
  TROBIX_Length at = 0;
  EXPECT_EQ(TROBIX_DATA_TRUNC, c->getData(head, &headLength, 8, nullptr, const_cast<char*>("0123"), 4, &at, false))
      << preparedError();
  EXPECT_EQ(14, at);
  EXPECT_EQ(std::string("01234567"), std::string(head, 8));
  EXPECT_EQ(TROBIX_OK, b->close());
  // Keeping alive is not the statement's.
  EXPECT_EQ(TROBIX_NOT_OK, prepared->setKeepAlive(true, nullptr, nullptr, false));
}

// A server that grants implicit LOB streaming is told, in a LOB flags part
// after the parameters, when values go on after the execute; not when they
// all fit.
TEST(PreparedLOBFlags, AnExecuteWithUnfinishedValuesCarriesTheImplicitStreamingFlag) {
  TestServer::Server::Options options;
  options.connectOptions.push_back(
      {P::ConnectOption_ImplicitLobStreaming, TestServer::ConnectOptionSetting::Kind::Bool, 1, ""});
  TestServer::Server server(options);
  ASSERT_TRUE(server.start());
  ConnectionOnServer on;
  ASSERT_EQ(TROBIX_OK, on.connect(server, {{"AUTOCOMMIT", "1"}})) << on.errorText();
  ASSERT_TRUE(on.connection->features().getImplicitLobStreaming());
  Statement* direct = createStatement(*on.connection);
  ASSERT_EQ(TROBIX_OK, direct->execute("CREATE TABLE W (C CLOB)", -3, TROBIX_StringEncodingType::Ascii, true));
  PreparedStatement* prepared = createPreparedStatement(*on.connection);
  ASSERT_NE(nullptr, prepared);
  ASSERT_EQ(TROBIX_OK, prepared->prepare("INSERT INTO W VALUES (?)", -3, TROBIX_StringEncodingType::Ascii));
  for (const std::size_t size : {std::size_t(100), static_cast<std::size_t>(on.connection->getPacketSize())}) {
    SCOPED_TRACE(size);
    const std::string value = pattern(size);
    TROBIX_Length indicator = static_cast<TROBIX_Length>(size);
    ASSERT_EQ(TROBIX_OK, prepared->bindParameter(1, TROBIX_HOSTTYPE_ASCII, const_cast<char*>(value.data()),
                                                 &indicator, indicator, 0, 0, false));
    ASSERT_EQ(TROBIX_OK, prepared->execute()) << on.errorText(prepared->error());
    Bytes execute;
    for (const Bytes& r : server.requests(0))
      if (TestServer::messageTypeOf(r) == P::MessageType_Execute) execute = r;
    const std::vector<int> kinds = partKindsOf(execute);
    if (size == 100) {
      EXPECT_EQ(std::string::npos, partOffsetOf(execute, P::PartKind_LOBFlags));
      continue;
    }
    ASSERT_GE(kinds.size(), 2u);
    EXPECT_EQ(P::PartKind_Parameters, kinds[kinds.size() - 2]);
    EXPECT_EQ(P::PartKind_LOBFlags, kinds.back());
    const std::size_t at = partOffsetOf(execute, P::PartKind_LOBFlags);
    ASSERT_NE(std::string::npos, at);
    EXPECT_EQ(1, execute[at + 2] | execute[at + 3] << 8);  // one argument
    const Bytes flags = {0x00,   // key: implicit streaming
                         0x1C,   // type: BOOLEAN
                         0x01};  // true
    EXPECT_EQ(flags, partDataOf(execute, P::PartKind_LOBFlags));
  }
  releaseStatement(*on.connection, direct);
  releaseStatement(*on.connection, prepared);
}


// A statement writing LOB objects: INSERT INTO W VALUES (id, lob) with the
// LOB bound as `type`, executed; the LOB handle it gave, or null.
struct LOBInsert {
  PreparedStatement* statement = nullptr;
  int id = 0;
  LOBData lob = {};
  TROBIX_Length indicator = 0;
  LOB* handle() const { return LOB::named(lob.lobdata, lob.connectionitem); }
};

class PreparedLOBsMeetingOtherWork : public PreparedLOBs {
 protected:
  void TearDown() override {
    for (LOBInsert& insert : inserts) release(insert.statement);
    PreparedLOBs::TearDown();
  }
  // Prepares, binds and executes insert k of `count` made at the first call.
  void executeInsert(std::size_t k, TROBIX_HostType type = TROBIX_HOSTTYPE_UTF8_CLOB) {
    LOBInsert& insert = inserts[k];
    if (insert.statement == nullptr) insert.statement = newPrepared();
    insert.id = static_cast<int>(k) + 1;
    ASSERT_EQ(TROBIX_OK, prepare(*insert.statement, "INSERT INTO W VALUES (?, ?)"));
    ASSERT_EQ(TROBIX_OK,
              insert.statement->bindParameter(1, TROBIX_HOSTTYPE_INT4, &insert.id, nullptr, 0, 0, 0, false));
    ASSERT_EQ(TROBIX_OK, insert.statement->bindParameter(2, type, &insert.lob, &insert.indicator, sizeof insert.lob,
                                                        0, 0, false));
    ASSERT_EQ(TROBIX_OK, insert.statement->execute()) << errorText(insert.statement->error());
    ASSERT_NE(nullptr, insert.handle());
  }
  static TROBIX_Retcode put(LOB* lob, const char* bytes, std::size_t size) {
    TROBIX_Length length = static_cast<TROBIX_Length>(size);
    return lob->putData(const_cast<char*>(bytes), &length);
  }
  // How many rows of W have `id` and hold exactly `hex` in N.
  int rowsWith(int id, const char* hex) {
    const std::string sql = "SELECT COUNT(*) FROM W WHERE ID = " + std::to_string(id) + " AND CAST(N AS BLOB) = X'" +
                            hex + "'";
    run(sql.c_str());
    const std::vector<int> count = intColumn(*direct);
    return count.size() == 1 ? count[0] : -1;
  }
  LOBInsert inserts[8];
};

// Each LOB object stays writable until its own statement ends, whatever
// another statement of the connection executes and writes meanwhile.
TEST_F(PreparedLOBsMeetingOtherWork, TwoStatementsWriteTheirLOBsInTurn) {
  run("CREATE TABLE W (ID INT, N NCLOB)");
  connection->setAutoCommit(false);
  executeInsert(0);
  ASSERT_EQ(TROBIX_OK, put(inserts[0].handle(), "abc", 3)) << errorText(inserts[0].statement->error());
  executeInsert(1);
  ASSERT_EQ(TROBIX_OK, put(inserts[1].handle(), "abc", 3));
  ASSERT_EQ(TROBIX_OK, put(inserts[0].handle(), "def", 3)) << errorText(inserts[0].statement->error());
  ASSERT_EQ(TROBIX_OK, inserts[0].handle()->close()) << errorText(inserts[0].statement->error());
  ASSERT_EQ(TROBIX_OK, inserts[1].handle()->close());
  ASSERT_EQ(TROBIX_OK, connection->commit()) << errorText();
  EXPECT_EQ(1, rowsWith(1, "616263646566"));
  EXPECT_EQ(1, rowsWith(2, "616263"));
}

// Eight threads, each with its own statement of one connection, write
// their LOBs at once; every row is stored.
TEST_F(PreparedLOBsMeetingOtherWork, EightThreadsEachWithItsStatementStoreAllRows) {
  run("CREATE TABLE W (ID INT, N NCLOB)");
  connection->setAutoCommit(false);
  for (LOBInsert& insert : inserts) insert.statement = newPrepared();
  std::vector<std::thread> threads;
  TROBIX_Retcode results[8];
  for (std::size_t k = 0; k < 8; ++k) {
    threads.emplace_back([this, k, &results] {
      LOBInsert& insert = inserts[k];
      insert.id = static_cast<int>(k) + 1;
      TROBIX_Retcode rc = prepare(*insert.statement, "INSERT INTO W VALUES (?, ?)");
      if (rc == TROBIX_OK)
        rc = insert.statement->bindParameter(1, TROBIX_HOSTTYPE_INT4, &insert.id, nullptr, 0, 0, 0, false);
      if (rc == TROBIX_OK)
        rc = insert.statement->bindParameter(2, TROBIX_HOSTTYPE_UTF8_CLOB, &insert.lob, &insert.indicator,
                                             sizeof insert.lob, 0, 0, false);
      if (rc == TROBIX_OK) rc = insert.statement->execute();
      for (int piece = 0; piece < 4 && rc == TROBIX_OK; ++piece) rc = put(insert.handle(), "xy", 2);
      if (rc == TROBIX_OK) rc = insert.handle()->close();
      results[k] = rc;
    });
  }
  for (std::thread& t : threads) t.join();
  for (std::size_t k = 0; k < 8; ++k) EXPECT_EQ(TROBIX_OK, results[k]) << errorText(inserts[k].statement->error());
  ASSERT_EQ(TROBIX_OK, connection->commit()) << errorText();
  for (int id = 1; id <= 8; ++id) EXPECT_EQ(1, rowsWith(id, "7879787978797879")) << id;
}

// Under autocommit the execute's reply ends no transaction the LOB
// belongs to: the row is stored with its data once the LOB is closed, and
// the statement runs again.
TEST_F(PreparedLOBsMeetingOtherWork, AutocommitStoresTheRowOnceItsLOBIsClosed) {
  run("CREATE TABLE W (ID INT, N NCLOB)");
  connection->setAutoCommit(true);
  for (int round = 0; round < 2; ++round) {
    executeInsert(0);
    ASSERT_EQ(TROBIX_OK, put(inserts[0].handle(), "ab", 2)) << errorText(inserts[0].statement->error());
    ASSERT_EQ(TROBIX_OK, put(inserts[0].handle(), "c", 1)) << errorText(inserts[0].statement->error());
    ASSERT_EQ(TROBIX_OK, inserts[0].handle()->close()) << errorText(inserts[0].statement->error());
  }
  EXPECT_EQ(2, rowsWith(1, "616263"));
}

// "aéb" written as 61 C3 | A9 62: the character's first byte waits for the
// next piece, and the value stored is the bytes written. Byte by byte too.
TEST_F(PreparedLOBsMeetingOtherWork, ACharacterSplitBetweenPiecesIsStoredWhole) {
  run("CREATE TABLE W (ID INT, N NCLOB)");
  connection->setAutoCommit(false);
  const char bytes[] = "a\xC3\xA9" "b";
  const std::vector<std::vector<std::size_t>> splits = {{2, 2}, {1, 1, 1, 1}, {4}};
  for (std::size_t k = 0; k < splits.size(); ++k) {
    executeInsert(k);
    std::size_t at = 0;
    for (std::size_t size : splits[k]) {
      ASSERT_EQ(TROBIX_OK, put(inserts[k].handle(), bytes + at, size)) << errorText(inserts[k].statement->error());
      at += size;
    }
    ASSERT_EQ(TROBIX_OK, inserts[k].handle()->close()) << errorText(inserts[k].statement->error());
  }
  ASSERT_EQ(TROBIX_OK, connection->commit()) << errorText();
  for (int id = 1; id <= 3; ++id) EXPECT_EQ(1, rowsWith(id, "61C3A962")) << id;
}

// A value that ends inside a character fails its close and keeps its
// statement waiting; a rollback ends it with nothing stored.
TEST_F(PreparedLOBsMeetingOtherWork, AValueEndingInsideACharacterFailsItsCloseAndTheCommit) {
  run("CREATE TABLE W (ID INT, N NCLOB)");
  connection->setAutoCommit(false);
  executeInsert(0);
  ASSERT_EQ(TROBIX_OK, put(inserts[0].handle(), "a\xC3", 2));
  EXPECT_EQ(TROBIX_NOT_OK, inserts[0].handle()->close());
  EXPECT_EQ(-10408, inserts[0].statement->error().getErrorCode());
  // Still waiting for its data: a commit refuses it (the statements of
  // this fixture are not in the connection's list; the Python tests show
  // the refusal).
  EXPECT_EQ(PreparedStatement::STATUS_KEEP, inserts[0].statement->getStatus());
  ASSERT_EQ(TROBIX_OK, connection->rollback());
  EXPECT_EQ(0, rowCount());
}

// A last piece the server refuses (a duplicate key) ends the statement
// with the server's error: nothing waits for data, the connection commits
// and the statement executes again.
TEST_F(PreparedLOBsMeetingOtherWork, ACloseTheServerRefusesEndsTheStatement) {
  run("CREATE TABLE W (ID INT PRIMARY KEY, N NCLOB)");
  run("INSERT INTO W VALUES (1, 'taken')");
  for (bool autocommit : {false, true}) {
    connection->setAutoCommit(autocommit);
    executeInsert(0);
    ASSERT_EQ(TROBIX_OK, put(inserts[0].handle(), "ab", 2)) << errorText(inserts[0].statement->error());
    EXPECT_EQ(TROBIX_NOT_OK, inserts[0].handle()->close());
    EXPECT_EQ(301, inserts[0].statement->error().getErrorCode()) << autocommit;
    EXPECT_EQ(PreparedStatement::STATUS_OTHER, inserts[0].statement->getStatus()) << autocommit;
    EXPECT_EQ(TROBIX_OK, connection->commit()) << errorText();
    EXPECT_EQ(TROBIX_OK, inserts[0].statement->clearParameters(false, false)) << autocommit;
  }
  EXPECT_EQ(1, rowCount());
}

// Bytes that are no text of the piece's encoding are refused at the write,
// with nothing of them sent: an overlong form or a surrogate in UTF-8, a
// four-byte sequence or a lone half in CESU-8, a UTF-16 piece that starts
// with a lone low half. The value without the piece is not what was
// written: the later pieces and the close answer the refusal again, and
// the statement waits for the rollback, nothing stored.
TEST_F(PreparedLOBsMeetingOtherWork, PiecesThatAreNoTextAreRefusedAtTheWrite) {
  run("CREATE TABLE W (ID INT, N NCLOB)");
  connection->setAutoCommit(false);
  struct Case {
    const char* name;
    TROBIX_StringEncoding encoding;
    std::string bytes;
  };
  const Case cases[] = {
      {"utf8 overlong", TROBIX_StringEncodingType::UTF8, "a\xC0\xAF"},
      {"utf8 surrogate", TROBIX_StringEncodingType::UTF8, "a\xED\xA0\x80" "b"},
      {"cesu8 four bytes", TROBIX_StringEncodingType::CESU8, "\xF0\x9F\x98\x80"},
      {"cesu8 four-byte lead at the end", TROBIX_StringEncodingType::CESU8, "a\xF0\x9F"},
      {"cesu8 four-byte lead alone", TROBIX_StringEncodingType::CESU8, "\xF0"},
      {"cesu8 overlong", TROBIX_StringEncodingType::CESU8, "\xC0\xAF"},
      {"cesu8 lone low half", TROBIX_StringEncodingType::CESU8, "\xED\xB0\x80"},
      {"ucs2le lone low half", TROBIX_StringEncodingType::UCS2Swapped, std::string("\x00\xDC" "a\x00", 4)},
  };
  std::size_t k = 0;
  for (const Case& c : cases) {
    executeInsert(k);
    LOB* lob = inserts[k].handle();
    ASSERT_EQ(TROBIX_OK, put(lob, "ok", 2)) << c.name;
    std::string bytes = c.bytes;
    TROBIX_Length length = static_cast<TROBIX_Length>(bytes.size());
    EXPECT_EQ(TROBIX_NOT_OK, lob->putData(&bytes[0], &length, c.encoding)) << c.name;
    EXPECT_EQ(-10408, inserts[k].statement->error().getErrorCode()) << c.name;
    EXPECT_EQ(TROBIX_NOT_OK, put(lob, "!", 1)) << c.name;
    EXPECT_EQ(-10408, inserts[k].statement->error().getErrorCode()) << c.name;
    EXPECT_EQ(TROBIX_NOT_OK, lob->close()) << c.name;
    EXPECT_EQ(-10408, inserts[k].statement->error().getErrorCode()) << c.name;
    EXPECT_EQ(PreparedStatement::STATUS_KEEP, inserts[k].statement->getStatus()) << c.name;
    ++k;
  }
  ASSERT_EQ(TROBIX_OK, connection->rollback()) << errorText();
  EXPECT_EQ(0, rowCount());
}

// Bytes held back from a piece start a character of that piece's
// encoding: a piece in another one is refused whole, and the value with
// it: the piece that would finish the held bytes and the close answer the
// refusal again, nothing stored.
TEST_F(PreparedLOBsMeetingOtherWork, APieceInAnotherEncodingThanTheHeldBytesIsRefused) {
  run("CREATE TABLE W (ID INT, N NCLOB)");
  connection->setAutoCommit(false);
  struct Case {
    TROBIX_StringEncoding held;
    TROBIX_StringEncoding other;
    std::string otherBytes;
  };
  const Case cases[] = {
      {TROBIX_StringEncodingType::CESU8, TROBIX_StringEncodingType::UCS2Swapped, std::string("a\x00" "b\x00", 4)},
      {TROBIX_StringEncodingType::UTF8, TROBIX_StringEncodingType::CESU8, "ab"},
  };
  std::size_t k = 0;
  for (const Case& c : cases) {
    executeInsert(k);
    LOB* lob = inserts[k].handle();
    std::string start = "\xE2\x82";
    std::string end = "\xAC";
    std::string other = c.otherBytes;
    TROBIX_Length n1 = 2;
    TROBIX_Length n2 = static_cast<TROBIX_Length>(other.size());
    TROBIX_Length n3 = 1;
    ASSERT_EQ(TROBIX_OK, lob->putData(&start[0], &n1, c.held)) << k;
    EXPECT_EQ(TROBIX_NOT_OK, lob->putData(&other[0], &n2, c.other)) << k;
    EXPECT_EQ(-10408, inserts[k].statement->error().getErrorCode()) << k;
    EXPECT_EQ(TROBIX_NOT_OK, lob->putData(&end[0], &n3, c.held)) << k;
    EXPECT_EQ(-10408, inserts[k].statement->error().getErrorCode()) << k;
    EXPECT_EQ(TROBIX_NOT_OK, lob->close()) << k;
    EXPECT_EQ(-10408, inserts[k].statement->error().getErrorCode()) << k;
    ++k;
  }
  ASSERT_EQ(TROBIX_OK, connection->rollback()) << errorText();
  EXPECT_EQ(0, rowCount());
}

// A clear while a LOB is open for writing would drop its row unsaid: it is
// refused as a bind is, and the row is stored when the LOB closes.
TEST_F(PreparedLOBsMeetingOtherWork, AClearWhileALobIsOpenIsRefused) {
  run("CREATE TABLE W (ID INT, N NCLOB)");
  for (bool autocommit : {false, true}) {
    connection->setAutoCommit(autocommit);
    executeInsert(0);
    ASSERT_EQ(TROBIX_OK, put(inserts[0].handle(), "ab", 2)) << autocommit;
    EXPECT_EQ(TROBIX_NOT_OK, inserts[0].statement->clearBoundParameters()) << autocommit;
    EXPECT_EQ(-10200, inserts[0].statement->error().getErrorCode()) << autocommit;
    ASSERT_EQ(TROBIX_OK, inserts[0].handle()->close()) << errorText(inserts[0].statement->error());
    ASSERT_EQ(TROBIX_OK, connection->commit()) << errorText();
    EXPECT_EQ(TROBIX_OK, inserts[0].statement->clearBoundParameters()) << autocommit;
  }
  EXPECT_EQ(2, rowsWith(1, "6162"));
}

// A CESU-8 pair split between two pieces is one character, stored whole.
TEST_F(PreparedLOBsMeetingOtherWork, ACesu8PairSplitBetweenPiecesIsStoredWhole) {
  run("CREATE TABLE W (ID INT, N NCLOB)");
  connection->setAutoCommit(false);
  executeInsert(0);
  LOB* lob = inserts[0].handle();
  const char pair[] = "\xED\xA0\xBD\xED\xB8\x80";
  for (std::size_t cut : {std::size_t{3}, std::size_t{4}}) {
    std::string first(pair, cut);
    std::string second(pair + cut, 6 - cut);
    TROBIX_Length n1 = static_cast<TROBIX_Length>(first.size());
    TROBIX_Length n2 = static_cast<TROBIX_Length>(second.size());
    ASSERT_EQ(TROBIX_OK, lob->putData(&first[0], &n1, TROBIX_StringEncodingType::CESU8)) << cut;
    ASSERT_EQ(TROBIX_OK, lob->putData(&second[0], &n2, TROBIX_StringEncodingType::CESU8))
        << cut << ": " << errorText(inserts[0].statement->error());
  }
  ASSERT_EQ(TROBIX_OK, lob->close()) << errorText(inserts[0].statement->error());
  ASSERT_EQ(TROBIX_OK, connection->commit()) << errorText();
  EXPECT_EQ(1, rowsWith(1, "EDA0BDEDB880EDA0BDEDB880"));
}

}  // namespace
}  // namespace preparedtest
}  // namespace TROBIX
