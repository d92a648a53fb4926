// The Kuvo dialogues of a procedure call against the loopback server: the
// stream dialogue driven by scripted turns, served through the bound
// callbacks, and a Kuvo table parameter refilled while the server asks.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Interfaces/TROBIX/impl/runtime/ClientRuntime.hpp"
#include "Interfaces/TROBIX/impl/conversion/KuvoStreamHandle.hpp"
#include "Interfaces/TROBIX/impl/errortrace/CallTrace.hpp"
#include "Interfaces/TROBIX/impl/statement/ConnectionStatements.hpp"
#include "Interfaces/TROBIX/impl/statement/PreparedServerFixture.hpp"
#include "Interfaces/TROBIX/impl/statement/StatementTestSupport.hpp"
#include "StreamScripts.hpp"
#include "testsupport/InOrder.hpp"

namespace TROBIX {
namespace {

using namespace preparedtest;
using TestServer::KuvoScript;
using TestServer::StreamRequest;
using TestServer::StreamTurn;

// The ids must differ: the dialogue looks for the parameter whose handle carries the requested id
// and takes the first match, so two tables with one id would both be served by the first binding.
constexpr int kReadTable = 7;
constexpr int kWriteTable = 8;
constexpr int kSecondReadTable = 9;
constexpr std::uint16_t kRowSize = 10;  // aligned: 16

// A table handle with what its callbacks saw; the handle comes first, so
// the callbacks find the rest from their StreamParam.
struct FakeTable {
  SQL_LC_StreamParm handle{};
  int rowsPerCall = 1;  // rows a read callback writes
  int result = 0;       // a read callback's result
  // These vectors grow by one entry per callback call, so their sizes double as call counts.
  // `offered` and `asked` hold what the client passed in, `read` the bytes the callback produced,
  // `written` and `writtenRows` what it was handed.
  std::vector<int> offered;
  std::vector<int> asked;
  std::vector<Bytes> read;
  std::vector<int> writtenRows;
  std::vector<Bytes> written;
};

// Produces `rowsPerCall` rows however many were requested, so a test can answer a request for 5
// rows with 2. The bytes are kept in `read` for comparison with what arrives at the server.
int readRows(SQL_LC_StreamParm* param, void* buffer, int size, int* written, int* rows, const void*) {
  FakeTable& t = *reinterpret_cast<FakeTable*>(param);
  t.offered.push_back(size);
  // `rows` is both input and output: the number asked for has to be recorded before the number
  // delivered overwrites it below.
  t.asked.push_back(*rows);
  const int bytes = t.rowsPerCall * kRowSize;
  Bytes data(static_cast<std::size_t>(bytes));
  // The pattern starts at 16 times the number of earlier calls, so two calls produce different
  // bytes: the first gives 0, 1, 2 and so on, the second 16, 17, 18.
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<unsigned char>(t.read.size() * 16 + i);
  // Nothing is copied when the rows exceed the offered buffer, which keeps the callback from
  // writing past its end.
  if (bytes <= size) std::memcpy(buffer, data.data(), data.size());
  t.read.push_back(data);
  *written = bytes;
  *rows = t.rowsPerCall;
  // A read callback may also return 100: the rows still travel, and their part is marked as the
  // end of the table. The same value from a write callback fails the execute.
  return t.result;
}

// Copies the rows it is handed, so that a test can compare them after the execute without holding
// on to the client's buffer.
int writeRows(SQL_LC_StreamParm* param, const void* data, int rows, int length, const void*) {
  FakeTable& t = *reinterpret_cast<FakeTable*>(param);
  t.writtenRows.push_back(rows);
  const unsigned char* bytes = static_cast<const unsigned char*>(data);
  // A negative length is recorded as an empty entry, so the call still counts and no invalid range
  // is formed.
  t.written.push_back(Bytes(bytes, bytes + (length > 0 ? length : 0)));
  return t.result;
}

// The cases fill this aggregate by position, so a new field belongs at the end with a default, as
// `writeResult` has, or the existing rows change their meaning.
struct StreamCase {
  const char* name;
  std::vector<StreamTurn> turns;
  TROBIX_Retcode rc;
  int error;         // the statement's error code after execute; 0: none
  std::size_t sent;  // KuvoStream messages the client sent
  bool errorSent;    // the last of them an error message
  int reads, writes;  // callback calls
  int writeResult = 0;  // what the write callback returns
};

// `mask` is a length in bytes, each filled with 0xA5; 0 gives a request without a mask. The kind
// is left at the default of StreamRequest, which the tests rely on to be a read.
StreamRequest readOf(int table, int rows, std::size_t mask = 0) {
  StreamRequest r;
  r.tableId = table;
  r.rows = rows;
  r.mask.assign(mask, 0xA5);
  return r;
}

StreamRequest writeOf(int table, int rows, bool withoutData = false) {
  StreamRequest r;
  r.kind = StreamRequest::Kind::Write;
  r.tableId = table;
  r.rows = rows;
  // Rows are packed without padding: 2 rows give 20 bytes of 0x3C. The bytes are filled in even
  // with `withoutData`, where the flag tells the server to leave them out.
  r.data.assign(static_cast<std::size_t>(rows) * kRowSize, 0x3C);
  r.withoutData = withoutData;
  return r;
}

// The kinds a call's last reply must not name: the ends of a transaction
// and other statements'.
constexpr std::int16_t kNotACall[] = {P::FunctionCode_Commit, P::FunctionCode_Rollback, P::FunctionCode_Insert,
                                      P::FunctionCode_Select};

// A reply of `code` without parts, its header made the request's: the last
// reply of a dialogue as a server writes it, but for its function code.
Bytes lastReplyNaming(std::int16_t code, const Bytes& request) {
  Bytes bytes = statementtest::reply(code, {});
  // Taking the first 12 bytes from the request ties the reply to it, so that the function code is
  // what the client objects to and not a mismatched header. The bytes after them stay as reply()
  // built them.
  for (std::size_t i = 0; i < 12; ++i) bytes[i] = request[i];
  return bytes;
}

// What a refused last reply leaves: the execute failed as after an Execute
// reply of another kind, the session gone, and no end of transaction
// counted on the reply's word.
struct RefusedEnd {
  // `client` has to stay the first member: members are initialized in the order of declaration,
  // and the three below read the connection through it.
  testsupport::ConnectionOnServer& client;
  // The session and both counters are captured when the object is created, so it must be created
  // after the connect and before the execute under test. Created later, it would compare the
  // counters with themselves.
  ClientConnectionID session = client.connection->getPhysicalConnections().getAnchorConnection();
  std::uint32_t commits = client.connection->getCounter(ProfileCounters::COMMITCOUNT);
  std::uint32_t rollbacks = client.connection->getCounter(ProfileCounters::ROLLBACKCOUNT);

  // Callers pass the result of execute() as an argument, which is evaluated before this body runs,
  // so the error, counters and session read here are those left by the execute.
  void expect(PreparedStatement& statement, TROBIX_Retcode rc) const {
    EXPECT_EQ(TROBIX_NOT_OK, rc);
    EXPECT_EQ(-10807, statement.error().getErrorCode()) << client.errorText(statement.error());
    EXPECT_NE(std::string::npos, client.errorText(statement.error()).find("another kind of statement"))
        << client.errorText(statement.error());
    // Equality with the earlier values, not with zero, is what counts here, since work done before
    // the snapshot may have moved the counters.
    EXPECT_EQ(commits, client.connection->getCounter(ProfileCounters::COMMITCOUNT));
    EXPECT_EQ(rollbacks, client.connection->getCounter(ProfileCounters::ROLLBACKCOUNT));
    // The check uses the session remembered at construction, because a connection that dropped it
    // can no longer be asked which one it was.
    EXPECT_FALSE(client.connection->isValidForConnection(session));
  }
};

class KuvoStreamsOnServer : public ::testing::Test {
 protected:
  // A server whose procedure STREAMS(IN R1, IN W, IN R2 KUVOSTREAM, OUT N
  // INTEGER) answers its Execute with `turns`, then with N = 42.
  void start(const std::vector<StreamTurn>& turns) {
    // Builds a fresh server, connection and statement, and may run several times in one test. Its
    // ASSERT macros leave just this function, so loops calling it check HasFatalFailure() before
    // they touch `prepared`.
    TestServer::Server::Options options;
    auto script = std::make_shared<KuvoScript>();
    script->turns = turns;
    TestServer::Procedure procedure{"STREAMS",
                                    {{"R1", TestServer::ProcedureParameter::In, "KUVOSTREAM"},
                                     {"W", TestServer::ProcedureParameter::In, "KUVOSTREAM"},
                                     {"R2", TestServer::ProcedureParameter::In, "KUVOSTREAM"},
                                     {"N", TestServer::ProcedureParameter::Out, "INTEGER"}},
                                    {"SELECT 42"}};
    procedure.kuvo = script;
    options.procedures.push_back(procedure);
    server.reset(new TestServer::Server(options));
    ASSERT_TRUE(server->start());
    ASSERT_EQ(TROBIX_OK, client.connect(*server, {{"AUTOCOMMIT", "1"}})) << client.errorText();
    // The statement is built in memory from the connection's allocator, so it can't be deleted in
    // the ordinary way: TearDown calls the destructor and returns the memory to the same
    // allocator.
    void* memory = client.connection->allocator.allocate(sizeof(PreparedStatement));
    prepared = new (memory) PreparedStatement(*client.connection);
    ASSERT_EQ(TROBIX_OK, prepared->prepare("CALL STREAMS(?, ?, ?, ?)", -3, TROBIX_StringEncodingType::Ascii))
        << client.errorText(prepared->error());
    bindTable(1, reads, kReadTable, true);
    bindTable(2, writes, kWriteTable, false);
    bindTable(3, secondReads, kSecondReadTable, true);
    // The output is bound by address. A test that executes more than once sets `n` back first, or
    // an old 42 would pass for a new one.
    ASSERT_EQ(TROBIX_OK, prepared->bindParameter(4, TROBIX_HOSTTYPE_INT4, &n, &nIndicator, 4, 0, 0, false));
  }
  // `index` is the parameter's position counted from 1, while the descriptor array counts from 0.
  // Apart from the handle the table is left alone, so row counts and results set before start()
  // stay in force.
  void bindTable(unsigned index, FakeTable& table, int id, bool reading) {
    table.handle.KuvoTab.hKuvoTab.rowSize = kRowSize;
    table.handle.KuvoTab.hKuvoTab.colCount = 1;
    table.handle.KuvoTab.hKuvoTab.KuvoTabId = id;
    // One of the two callbacks is set and the other null, matching the direction of the table. The
    // descriptor lives in the fixture because the dialogue reads it, and the handle behind it,
    // during the execute, long after this function has returned.
    descriptors[index - 1] = SQLStreamDesc{reading ? readRows : nullptr, reading ? nullptr : writeRows, &table.handle};
    ASSERT_EQ(TROBIX_OK, prepared->bindParameter(index, TROBIX_HOSTTYPE_STREAM, &descriptors[index - 1], nullptr,
                                                 sizeof(SQLStreamDesc), 0, 0, false));
  }
  // Also called by hand at the end of each loop pass. The caller then sets `prepared` to null and
  // resets `server`, so that the framework's own call finds nothing left; otherwise the statement
  // would be destroyed twice. The statement goes before the server stops.
  void TearDown() override {
    if (prepared != nullptr) {
      prepared->~PreparedStatement();
      client.connection->allocator.deallocate(prepared);
    }
    if (server) server->stop();
  }
  // Reads the log of the current server, so it has to be called before `server` is reset. As
  // start() makes a new server, the counts begin at zero for each case.
  std::vector<Bytes> streamMessages() const {
    std::vector<Bytes> messages;
    for (const Bytes& r : server->requests(0))
      if (TestServer::messageTypeOf(r) == P::MessageType_KuvoStream) messages.push_back(r);
    return messages;
  }

  std::unique_ptr<TestServer::Server> server;
  testsupport::ConnectionOnServer client;
  PreparedStatement* prepared = nullptr;
  FakeTable reads, writes, secondReads;
  SQLStreamDesc descriptors[3] = {};
  std::int32_t n = 0;
  TROBIX_Length nIndicator = 4;
};

// A served turn costs one client message, so two turns give two. A refused turn also gives one:
// the half-built answer is dropped and an error message goes instead. An unknown read table is
// found in the first pass over the reply, before any callback; an unknown write table in the
// second pass, where requests are served in order.
TEST_F(KuvoStreamsOnServer, ScriptedTurns) {
  const StreamCase cases[] = {
      {"one write request", {{{writeOf(kWriteTable, 2)}}}, TROBIX_OK, 0, 1, false, 0, 1},
      {"reset", {{{readOf(kReadTable, KuvoStreamHandle::RESET)}}}, TROBIX_OK, 0, 1, false, 1, 0},
      {"unknown table in a read request", {{{readOf(kWriteTable + 90, 1)}}}, TROBIX_NOT_OK, -10324, 1, true, 0, 0},
      {"unknown table in a write request", {{{writeOf(kWriteTable + 90, 1)}}}, TROBIX_NOT_OK, -10324, 1, true, 0, 0},
      {"write request without its rows", {{{writeOf(kWriteTable, 1, true)}}}, TROBIX_NOT_OK, -10326, 1, true, 0, 0},
      {"mask past 128 bytes", {{{readOf(kReadTable, 1, 129)}}}, TROBIX_NOT_OK, -10346, 1, true, 0, 0},
      {"mask of 128 bytes", {{{readOf(kReadTable, 1, 128)}}}, TROBIX_OK, 0, 1, false, 1, 0},
      // 100 is no success for a write callback.
      {"write callback returns 100", {{{writeOf(kWriteTable, 1)}}}, TROBIX_NOT_OK, -10862, 1, true, 0, 1, 100},
      // The rows already taken reach the server, and the next turn comes.
      {"rows, then another part",
       {{{readOf(kReadTable, 1)}, true}, {{writeOf(kWriteTable, 1)}}},
       TROBIX_OK, 0, 2, false, 1, 1},
  };
  for (const StreamCase& c : cases) {
    SCOPED_TRACE(c.name);
    reads = FakeTable();
    writes = FakeTable();
    // Set after the table was replaced, which would wipe it, and before the execute, which runs
    // the callback.
    writes.result = c.writeResult;
    start(c.turns);
    if (HasFatalFailure()) return;
    n = 0;
    EXPECT_EQ(c.rc, prepared->execute()) << client.errorText(prepared->error());
    // With 0 expected, both sides are 0 and the statement's error is not looked at; a successful
    // case is judged by its return code and by N.
    EXPECT_EQ(c.error, c.error == 0 ? 0 : prepared->error().getErrorCode(0));
    const std::vector<Bytes> sent = streamMessages();
    EXPECT_EQ(c.sent, sent.size());
    std::vector<TestServer::SentError> entries;
    // back() needs at least one message. If none was sent, the count above has already failed and
    // the error checks are skipped.
    if (!sent.empty()) {
      EXPECT_EQ(c.errorSent, TestServer::sentErrors(sent.back(), entries));
    }
    if (c.errorSent && !entries.empty()) {
      // The server must hear the same code the caller gets, and as the first entry of the message.
      EXPECT_EQ(c.error, entries.front().code);
    }
    EXPECT_EQ(c.reads, static_cast<int>(reads.read.size()));
    EXPECT_EQ(c.writes, static_cast<int>(writes.written.size()));
    // N comes with the final reply, which a refused dialogue does not deliver, so its value is
    // checked on success alone.
    if (c.rc == TROBIX_OK) {
      EXPECT_EQ(42, n);
    }
    TearDown();
    prepared = nullptr;
    server.reset();
  }
}

TEST_F(KuvoStreamsOnServer, AWriteRequestHandsItsRowsOverAndAnswersItsResult) {
  start({{{writeOf(kWriteTable, 2)}}});
  ASSERT_EQ(TROBIX_OK, prepared->execute()) << client.errorText(prepared->error());
  ASSERT_EQ(1u, writes.written.size());
  EXPECT_EQ(2, writes.writtenRows[0]);
  // Two rows of 10 bytes arrive as one block of 20 in a single callback call, not row by row.
  EXPECT_EQ(Bytes(20, 0x3C), writes.written[0]);
  const std::vector<TestServer::StreamAnswer> answers = TestServer::streamAnswers(streamMessages().at(0));
  ASSERT_EQ(1u, answers.size());
  EXPECT_EQ(P::PartKind_OStream_Result, answers[0].kind);
  // The callback's 0 travels as a result part of four bytes.
  EXPECT_EQ((Bytes{0, 0, 0, 0}), answers[0].data);
  EXPECT_EQ(42, n);
}

// The reservation starts at 2 * (16 + 16) = 64 bytes and drops by 32 once the first request is
// served. Were it not lowered, the second callback would be offered 32 bytes too few; were there
// none, the first could take the room the second needs.
TEST_F(KuvoStreamsOnServer, TwoReadRequestsKeepRoomForEachOther) {
  reads.rowsPerCall = 3;
  secondReads.rowsPerCall = 2;
  secondReads.result = 100;
  start({{{readOf(kReadTable, 3), readOf(kSecondReadTable, 5)}}});
  ASSERT_EQ(TROBIX_OK, prepared->execute()) << client.errorText(prepared->error());
  ASSERT_EQ(1u, reads.offered.size());
  ASSERT_EQ(1u, secondReads.offered.size());
  EXPECT_EQ(3, reads.asked[0]);
  EXPECT_EQ(5, secondReads.asked[0]);
  // The first keeps a header and an aligned row (16) for both; the second
  // lost the first's padded rows and header, and keeps room for itself only.
  const int aligned = 16;
  // The 30 bytes of the first answer are padded to the next multiple of 8: (30 + 7) / 8 * 8 = 32.
  const int firstPadded = (3 * kRowSize + 7) / 8 * 8;
  // With numbers: the second has 32 + 16 = 48 bytes less free, and its reservation is 32 smaller,
  // so it is offered 16 bytes less than the first.
  EXPECT_EQ(reads.offered[0] - firstPadded - 16 + (aligned + 16), secondReads.offered[0]);
  const std::vector<TestServer::StreamAnswer> answers = TestServer::streamAnswers(streamMessages().at(0));
  ASSERT_EQ(2u, answers.size());
  EXPECT_EQ(reads.read[0], answers[0].data);
  EXPECT_EQ(3, answers[0].rows);
  EXPECT_EQ(0, answers[0].attributes);
  EXPECT_EQ(secondReads.read[0], answers[1].data);
  EXPECT_EQ(2, answers[1].rows);
  EXPECT_EQ(1, answers[1].attributes);  // the end of the table
  // Against the parts as sent: each was offered its free room less the
  // reservation of the requests still waiting, itself included.
  const Bytes answer = streamMessages().at(0);
  std::vector<std::uint32_t> sizes;  // the buffer sizes of the stream data parts
  // Numbers in the message are little endian, put together byte by byte so that neither alignment
  // nor the host's byte order matters.
  const unsigned parts = answer[kSegmentHeader + 8] | answer[kSegmentHeader + 9] << 8;
  std::size_t at = kFirstPart;
  // The second condition stops the walk before a part header that would lie beyond the message,
  // whatever the part count says.
  for (unsigned i = 0; i < parts && at + 16 <= answer.size(); ++i) {
    // The top byte is widened to unsigned before the shift by 24; as an int, a value of 128 or
    // more would run into the sign bit.
    const std::uint32_t length = answer[at + 8] | answer[at + 9] << 8 | answer[at + 10] << 16 |
                                 static_cast<std::uint32_t>(answer[at + 11]) << 24;
    const std::uint32_t size = answer[at + 12] | answer[at + 13] << 8 | answer[at + 14] << 16 |
                               static_cast<std::uint32_t>(answer[at + 15]) << 24;
    if (answer[at] == P::PartKind_StreamData) sizes.push_back(size);
    // Parts start on multiples of 8, so the step rounds the length up: a 30-byte part moves on by
    // 16 + 32 = 48. Without the rounding the next header would be read from padding.
    at += 16 + (length + 7) / 8 * 8;
  }
  ASSERT_EQ(2u, sizes.size());
  // Both requests are still waiting when the first is served, hence twice the 32 bytes; by the
  // second just its own 32 remain.
  EXPECT_EQ(static_cast<int>(sizes[0]) - 2 * (aligned + 16), reads.offered[0]);
  EXPECT_EQ(static_cast<int>(sizes[1]) - (aligned + 16), secondReads.offered[0]);
  // The offer follows the free room of the packet and not the rows asked for, which here would
  // need 30 bytes.
  EXPECT_GT(reads.offered[0], 1000000);
}

// handleKuvoStreams looks for requests before it sends anything, and returns on finding none; the
// answer packet it had begun is discarded.
TEST_F(KuvoStreamsOnServer, AReplyWithoutPartsEndsTheDialogueAtOnce) {
  start({StreamTurn{}});
  // Taken as the final reply: nothing answered, no callback called, and the
  // output value it lacks is reported.
  EXPECT_EQ(TROBIX_NOT_OK, prepared->execute());
  EXPECT_EQ(-10914, prepared->error().getErrorCode(0));
  EXPECT_TRUE(streamMessages().empty());
  EXPECT_TRUE(reads.read.empty());
}

TEST_F(KuvoStreamsOnServer, AnErrorMessageOfNoErrorsCarriesTheStreamError) {
  start({{{writeOf(kWriteTable, 1)}}});
  // The reply below is empty and carries nothing but a session. sendError takes the session from
  // it to address its message, so it must be the one the statement was prepared on.
  const ClientConnectionID session = prepared->getParseInfo()->getStatementIDs().at(0).m_cstamp;
  ReplyPacket reply(nullptr, nullptr, nullptr, 0, session);
  // With the error cleared, sendError has nothing to copy and puts in the general stream error
  // itself; a leftover error would be sent instead.
  prepared->clearError();
  // The return value tells whether the round trip worked, not whether the statement has an error:
  // it is OK although an error is recorded.
  EXPECT_EQ(TROBIX_OK, prepared->sendKuvoStreamError(reply));
  // The statement keeps what it sent, not the server's answer.
  EXPECT_EQ(-10346, prepared->error().getErrorCode(0));
  const std::vector<Bytes> sent = streamMessages();
  ASSERT_EQ(1u, sent.size());
  std::vector<TestServer::SentError> entries;
  ASSERT_TRUE(TestServer::sentErrors(sent[0], entries));
  ASSERT_EQ(1u, entries.size());
  EXPECT_EQ(-10346, entries[0].code);
  // A missing SQL state is sent as five zero bytes, not as an empty string or as spaces.
  EXPECT_EQ(std::string(5, '\0'), entries[0].sqlState);
  EXPECT_EQ("KUVO stream handling error", entries[0].text);
  EXPECT_EQ(P::ErrorLevel_Error, entries[0].level);
}

// The stream dialogue's last reply answers the call: one naming another
// kind, an end of transaction among them, is refused.
TEST_F(KuvoStreamsOnServer, ALastReplyNamingAnotherKindIsRefusedAndEndsNoTransaction) {
  for (const std::int16_t code : kNotACall) {
    SCOPED_TRACE(code);
    // One served turn is enough: the client's answer to it is the message whose reply gets
    // replaced.
    start({{{readOf(kReadTable, 1)}}});
    if (HasFatalFailure()) return;
    client.connection->setAutoCommit(false);
    // Taken once the connection is fully set up, so that nothing but the execute lies between the
    // snapshot and the comparison.
    const RefusedEnd refused{client};
    server->setReplyBuilder(P::MessageType_KuvoStream,
                            [code](const Bytes& request) { return lastReplyNaming(code, request); });
    refused.expect(*prepared, prepared->execute());
    // The refused reply is not answered: the one message is the served turn, and no error message
    // follows it.
    EXPECT_EQ(1u, streamMessages().size());
    TearDown();
    prepared = nullptr;
    server.reset();
  }
}

// The external writer is a plain function without a context argument, so the text has to be
// collected in a global. The lock covers calls from another thread.
std::mutex g_traceMutex;
std::string g_trace;
void recordTrace(const char* text, std::size_t length) {
  std::lock_guard<std::mutex> guard(g_traceMutex);
  // Appends by length, so the text need not end in a zero byte.
  g_trace.append(text, length);
}

// The SQL trace through an external writer while `body` runs.
template <class Body>
std::string sqlTraceOf(Body body) {
  // Changes the process-wide runtime and restores it after `body`, not through a guard object: a
  // body that throws would leave the writer in place for later tests.
  ClientRuntime& runtime = *static_cast<ClientRuntime*>(GetClientRuntime());
  runtime.setExternalTracewriter(&recordTrace);
  runtime.setTraceOptions("a:D");
  refreshTraceFlags(runtime);
  body();
  runtime.setExternalTracewriter(nullptr);
  runtime.setTraceOptions(nullptr);
  refreshTraceFlags(runtime);
  std::lock_guard<std::mutex> guard(g_traceMutex);
  std::string text;
  // The swap empties the collected text as it is taken, so the next trace starts from nothing.
  text.swap(g_trace);
  return text;
}

TEST_F(KuvoStreamsOnServer, ServedRequestsWriteTheirTraceLines) {
  // The two mask bytes of 0xA5 are what the trace prints as A5A5, and a request for RESET appears
  // as that word in place of a number.
  start({{{readOf(kReadTable, KuvoStreamHandle::RESET, 2), writeOf(kWriteTable, 1)}}});
  const std::string text = sqlTraceOf([&] { EXPECT_EQ(TROBIX_OK, prepared->execute()); });
  const char* const kLines[] = {
      "::READ STREAM FROM APPLICATION ", "KUVO TABLE ID : 7\n", "REQUESTED ROWS: RESET\n", "MASK          : A5A5\n",
      "STREAM LENGTH: 10\n", "STREAM ROWS: 1\n", "CALLBACK RETURNED: OK\n", "::WRITE STREAM TO APPLICATION ",
      "KUVO TABLE ID : 8\n", "STREAM ROWS   : 1\n", "STREAM LENGTH : 10\n",
  };
  // The lines have to follow one another but need not touch, which leaves room for the times and
  // addresses that differ from run to run.
  EXPECT_TRUE(testsupport::appearInOrder(text, {std::begin(kLines), std::end(kLines)}));
  // The callback gets the reset request as a row count of -2; it has no separate argument for it.
  EXPECT_EQ(-2, reads.asked.at(0));
}

// ---- The table parameter ----

struct Lines {
  TROBIX_KUVO_ITAB itab{};
  TROBIX_FieldDescriptor fields[2] = {};
  TROBIX_ItabDescriptor descriptor{};
  TROBIX_ShmDescriptor area{};
  std::vector<unsigned char> memory;
  // The count includes the chunk a test fills itself before the execute: with 3, the callback is
  // called twice.
  int chunks = 3;  // chunks the callback fills before the table is complete
  int next = 1;    // the first key of the next chunk
  int linesPerChunk = 2;
  int fail = 0;  // the callback's result
  const char* message = "";
  std::vector<int> indexes;

  // A line is two 4-byte integers at offsets 0 and 4, which gives the line size of 8 that
  // fillChunk() lays out by hand; the three have to change together.
  Lines() {
    fields[0] = TROBIX_FieldDescriptor{false, KUVO_TYPINT, 0, 4, 0, 0};
    fields[1] = TROBIX_FieldDescriptor{false, KUVO_TYPINT, 0, 4, 4, 1};
    descriptor.lsize = 8;
    descriptor.fcnt = 2;
    itab.callback.writeChunk = refill;
    rebind();
  }
  // The pointers into this object, again after it was assigned.
  void rebind() {
    descriptor.flist = fields;
    itab.itabDescriptor = &descriptor;
    itab.memoryDescriptor = &area;
    itab.userData = this;
  }
  // A chunk of `linesPerChunk` lines (K, K * 10) at the start of the area.
  void fillChunk() {
    rebind();
    // The chunk's metadata sits at the start and the lines begin at byte 64, so two lines need 64
    // + 16 = 80 bytes. The vector may move when it grows, which is why the area's pointer is set
    // anew below.
    memory.assign(64 + 8 * static_cast<std::size_t>(linesPerChunk), 0);
    TROBIX_ItabChunkMetadata h{};
    h.row_cnt = static_cast<std::uint32_t>(linesPerChunk);
    h.box_complete = true;
    h.string_complete = true;
    h.table_seg_offset = 64;
    h.table_seg_size = 8 * static_cast<std::uint64_t>(linesPerChunk);
    std::memcpy(memory.data(), &h, sizeof h);
    // `next` is not reset between chunks, so keys run on across them: (1, 10), (2, 20), then (3,
    // 30), (4, 40). A lost or repeated chunk thus shows up in the keys read back.
    for (int i = 0; i < linesPerChunk; ++i, ++next) {
      const std::int32_t values[2] = {next, next * 10};
      std::memcpy(memory.data() + 64 + 8 * i, values, 8);
    }
    area.shmPtr = memory.data();
    area.shmSize = memory.size();
    // Counts down on each fill: from 3 the third chunk is marked complete, from 1 the very first,
    // and then no refill is asked for.
    itab.tableComplete = --chunks == 0;
  }
  static TROBIX_Retcode refill(std::int32_t index, TROBIX_KUVO_ITAB* itab, char* text, std::size_t size) {
    Lines& lines = *static_cast<Lines*>(itab->userData);
    lines.indexes.push_back(index);
    // A failing callback records its index but leaves the old chunk untouched. An empty message
    // fills the buffer with zeros, which the client reports as having no message.
    if (lines.fail != 0) {
      std::strncpy(text, lines.message, size);
      return static_cast<TROBIX_Retcode>(lines.fail);
    }
    lines.fillChunk();
    return TROBIX_OK;
  }
};

class ItabParameterOnServer : public ::testing::Test {
 protected:
  // `ask` chooses how the server asks for further chunks; the two flags switch off features the
  // client needs before it may send a table.
  void start(KuvoScript::ItabAsk ask = KuvoScript::ItabAsk::Proper, bool itabParameter = true,
             bool bdx = true) {
    TestServer::Server::Options options;
    options.itabParameter = itabParameter;
    options.bdxEnabled = bdx;
    auto script = std::make_shared<KuvoScript>();
    script->itabAsk = ask;
    TestServer::Procedure procedure{"ITAB_INTO",
                                    {{"T", TestServer::ProcedureParameter::In, "KUVO_ITAB"},
                                     {"N", TestServer::ProcedureParameter::In, "INTEGER"}},
                                    {"INSERT INTO L VALUES (?1, ?2)"}};
    procedure.kuvo = script;
    options.procedures.push_back(procedure);
    server.reset(new TestServer::Server(options));
    ASSERT_TRUE(server->start());
    ASSERT_EQ(TROBIX_OK, client.connect(*server, {{"AUTOCOMMIT", "1"}})) << client.errorText();
    direct = createStatement(*client.connection);
    // The target table is created on the same connection before the CALL is prepared, since the
    // procedure inserts into it.
    run("CREATE TABLE L (K INT, V INT)");
    void* memory = client.connection->allocator.allocate(sizeof(PreparedStatement));
    prepared = new (memory) PreparedStatement(*client.connection);
    ASSERT_EQ(TROBIX_OK, prepared->prepare("CALL ITAB_INTO(?, ?)", -3, TROBIX_StringEncodingType::Ascii))
        << client.errorText(prepared->error());
    // Binds the address of the table struct, so a chunk filled after start() is the one the
    // execute sends.
    ASSERT_EQ(TROBIX_OK, prepared->bindParameter(1, TROBIX_HOSTTYPE_KUVO_ITAB, &lines.itab, nullptr,
                                                 sizeof lines.itab, 0, 0, false));
    ASSERT_EQ(TROBIX_OK, prepared->bindParameter(2, TROBIX_HOSTTYPE_INT4, &other, nullptr, 4, 0, 0, false));
  }
  void run(const char* sql) {
    ASSERT_EQ(TROBIX_OK, direct->execute(sql, -3, TROBIX_StringEncodingType::Ascii, true))
        << client.errorText(direct->error());
  }
  std::vector<int> keys() {
    run("SELECT K FROM L ORDER BY K");
    std::vector<int> values;
    ResultSet* rs = dynamic_cast<ResultSet*>(direct->getResultSet());
    // The loop ends on anything but OK, an error included, so a failed read shows as missing keys
    // in the comparison.
    while (rs != nullptr && rs->next() == TROBIX_OK) {
      int value = 0;
      TROBIX_Length indicator = 0;
      rs->getObject(1, &value, sizeof value, TROBIX_HOSTTYPE_INT4, &indicator, false);
      values.push_back(value);
    }
    return values;
  }
  std::vector<Bytes> ofType(int type) const {
    std::vector<Bytes> found;
    for (const Bytes& r : server->requests(0))
      if (TestServer::messageTypeOf(r) == type) found.push_back(r);
    return found;
  }
  // The attributes are the second byte of the part header: 4 marks the first chunk, 1 the last, 0
  // one in between. -1 means the request has no chunk part, which can't be mistaken for a byte.
  static int chunkAttributes(const Bytes& request) {
    const std::size_t at = partOffsetOf(request, P::PartKind_Itab_ResultChunk);
    return at == std::string::npos ? -1 : request[at + 1];
  }
  // As in the stream fixture, loops call this by hand and then clear both statement pointers and
  // the server. Both statements are released while the connection and the server are still there.
  void TearDown() override {
    if (prepared != nullptr) {
      prepared->~PreparedStatement();
      client.connection->allocator.deallocate(prepared);
    }
    if (direct != nullptr) releaseStatement(*client.connection, direct);
    if (server) server->stop();
  }

  std::unique_ptr<TestServer::Server> server;
  testsupport::ConnectionOnServer client;
  Statement* direct = nullptr;
  PreparedStatement* prepared = nullptr;
  Lines lines;
  std::int32_t other = 5;
};

TEST_F(ItabParameterOnServer, OneCompleteChunkTravelsWithTheExecute) {
  start();
  lines.chunks = 1;
  lines.fillChunk();
  ASSERT_EQ(TROBIX_OK, prepared->execute()) << client.errorText(prepared->error());
  const std::vector<Bytes> executes = ofType(P::MessageType_Execute);
  ASSERT_EQ(1u, executes.size());
  std::vector<int> kinds = partKindsOf(executes[0]);
  // After the context parts the segment opens with.
  while (!kinds.empty() && kinds.front() != P::PartKind_StatementID) kinds.erase(kinds.begin());
  EXPECT_EQ((std::vector<int>{P::PartKind_StatementID, P::PartKind_Parameters, P::PartKind_Bdx_Request_Metadata,
                              P::PartKind_Itab_ResultChunk}),
            kinds);
  EXPECT_EQ(P::TypeCode_KUVO_ITAB, partDataOf(executes[0], P::PartKind_Parameters).at(0));
  EXPECT_EQ(5, chunkAttributes(executes[0]));  // first (4) and last (1)
  EXPECT_TRUE(ofType(P::MessageType_ExecQidNextItab).empty());
  EXPECT_TRUE(lines.indexes.empty());
  EXPECT_EQ((std::vector<int>{1, 2}), keys());
}

TEST_F(ItabParameterOnServer, TheCallbackRefillsWhileTheServerAsks) {
  start();
  lines.fillChunk();
  ASSERT_EQ(TROBIX_OK, prepared->execute()) << client.errorText(prepared->error());
  // Two refills for three chunks, the first having gone out with the execute. Each is asked for
  // with 1, the position of the table parameter.
  EXPECT_EQ((std::vector<int>{1, 1}), lines.indexes);
  const std::vector<Bytes> next = ofType(P::MessageType_ExecQidNextItab);
  ASSERT_EQ(2u, next.size());
  EXPECT_EQ(4, chunkAttributes(ofType(P::MessageType_Execute).at(0)));
  EXPECT_EQ(0, chunkAttributes(next[0]));
  EXPECT_EQ(1, chunkAttributes(next[1]));
  EXPECT_EQ((std::vector<int>{1, 2, 3, 4, 5, 6}), keys());
}

TEST_F(ItabParameterOnServer, AChunkLargerThanThePacketGrowsTheRequest) {
  start();
  lines.chunks = 1;
  // 150000 lines of 8 bytes make 1200000 bytes for a single chunk, which is sent whole and not
  // split over several messages.
  lines.linesPerChunk = 150000;
  lines.fillChunk();
  ASSERT_EQ(TROBIX_OK, prepared->execute()) << client.errorText(prepared->error());
  const Bytes execute = ofType(P::MessageType_Execute).at(0);
  EXPECT_GT(execute.size(), client.connection->getPacketSize());
  EXPECT_EQ(150000u, keys().size());
}

TEST_F(ItabParameterOnServer, ASecondTableParameterIsRefusedBeforeAnythingIsSent) {
  start();
  lines.fillChunk();
  // Replaces the integer binding with the same table struct; the refusal depends on the host types
  // of the bindings, not on two different tables.
  ASSERT_EQ(TROBIX_OK, prepared->bindParameter(2, TROBIX_HOSTTYPE_KUVO_ITAB, &lines.itab, nullptr,
                                               sizeof lines.itab, 0, 0, false));
  EXPECT_EQ(TROBIX_NOT_OK, prepared->execute());
  EXPECT_NE(std::string::npos,
            client.errorText(prepared->error()).find("Only one KUVO ITAB parameter supported"));
  EXPECT_TRUE(ofType(P::MessageType_Execute).empty());
}

struct RefusalCase {
  const char* name;
  KuvoScript::ItabAsk ask;
  int fail;
  const char* message;
  int code;             // the statement's error afterwards
  const char* text;     // in its text
  std::size_t calls;    // callback calls
};

// The default of three chunks makes the server ask for more after the execute. A bad index or a
// double request is refused before the callback, hence 0 calls; a failing callback counts one. In
// each case the single follow-up message is the error.
TEST_F(ItabParameterOnServer, RefusedRefillsAreReportedToTheServer) {
  const RefusalCase cases[] = {
      // The server's answer to the error message replaces the client's error.
      {"callback fails with a message", KuvoScript::ItabAsk::Proper, 1, "no more paper", 2,
       "KUVO ITAB callback failed (no more paper)", 1},
      {"callback fails without one", KuvoScript::ItabAsk::Proper, 1, "", 2, "(No error message)", 1},
      {"two entries", KuvoScript::ItabAsk::TwoEntries, 0, "", 2, "multiple itab parameters", 0},
      {"index 0", KuvoScript::ItabAsk::IndexZero, 0, "", 2, "KUVO ITAB parameter not found", 0},
      {"index past the parameters", KuvoScript::ItabAsk::IndexPast, 0, "", 2, "KUVO ITAB parameter not found", 0},
      {"a parameter of another host type", KuvoScript::ItabAsk::IndexSecond, 0, "", 2,
       "KUVO ITAB parameter not found", 0},
  };
  for (const RefusalCase& c : cases) {
    SCOPED_TRACE(c.name);
    lines = Lines();
    lines.fail = c.fail;
    lines.message = c.message;
    start(c.ask);
    if (HasFatalFailure()) return;
    // Filled directly and not through refill(), so `fail` does not affect the first chunk and the
    // execute still gets as far as the server's question.
    lines.fillChunk();
    EXPECT_EQ(TROBIX_NOT_OK, prepared->execute());
    EXPECT_EQ(c.calls, lines.indexes.size());
    const std::vector<Bytes> next = ofType(P::MessageType_ExecQidNextItab);
    ASSERT_EQ(1u, next.size());
    std::vector<TestServer::SentError> sent;
    ASSERT_TRUE(TestServer::sentErrors(next[0], sent));
    ASSERT_FALSE(sent.empty());
    // The client's own text is looked for in what was sent, since the statement no longer holds
    // it: sendItabError replaces it with the server's answer, checked next.
    EXPECT_NE(std::string::npos, sent[0].text.find(c.text)) << sent[0].text;
    EXPECT_EQ(c.code, prepared->error().getErrorCode(0));
    EXPECT_NE(std::string::npos, client.errorText(prepared->error()).find("dialogue ended by the client"));
    TearDown();
    prepared = nullptr;
    direct = nullptr;
    server.reset();
  }
}

// The table parameter's last reply answers the call as the stream
// dialogue's does.
TEST_F(ItabParameterOnServer, ALastReplyNamingAnotherKindIsRefusedAndEndsNoTransaction) {
  for (const std::int16_t code : kNotACall) {
    SCOPED_TRACE(code);
    // Back to three chunks, so that a follow-up message is sent and there is a reply to replace; a
    // single complete chunk would end with the execute.
    lines = Lines();
    start();
    if (HasFatalFailure()) return;
    client.connection->setAutoCommit(false);
    lines.fillChunk();
    const RefusedEnd refused{client};
    server->setReplyBuilder(P::MessageType_ExecQidNextItab,
                            [code](const Bytes& request) { return lastReplyNaming(code, request); });
    refused.expect(*prepared, prepared->execute());
    EXPECT_EQ(1u, ofType(P::MessageType_ExecQidNextItab).size());
    TearDown();
    prepared = nullptr;
    direct = nullptr;
    server.reset();
  }
}

TEST_F(ItabParameterOnServer, NothingIsSentWithoutTheFeatureOrWithAnotherVersion) {
  struct Case {
    const char* name;
    bool itabParameter, bdx;
    std::int16_t minor;
    // With 70, the area ends inside the second line: the metadata promises 64 + 16 = 80 bytes. The
    // check must compare the promised segment with the area's size.
    std::uint64_t areaSize;  // 0: the chunk's own
    int code;
  } const cases[] = {
      {"no table parameters", false, true, 0, 0, -10808},
      {"no bulk transfer", true, false, 0, 0, -10808},
      {"version 0.1", true, true, 1, 0, 111},
      // The header lies in the application's memory: a segment past the
      // area is never read.
      {"lines past the area", true, true, 0, 70, 124},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    lines = Lines();
    start(KuvoScript::ItabAsk::Proper, c.itabParameter, c.bdx);
    if (HasFatalFailure()) return;
    lines.fillChunk();
    lines.itab.minor = c.minor;
    // Set after fillChunk(), which would overwrite it with the true size. The memory itself stays
    // at 80 bytes.
    if (c.areaSize != 0) lines.area.shmSize = c.areaSize;
    EXPECT_EQ(TROBIX_NOT_OK, prepared->execute());
    EXPECT_TRUE(ofType(P::MessageType_Execute).empty());
    const std::string error = client.errorText(prepared->error());
    // `code` picks the check: for 124 and 111 a piece of the error text is looked for, for the
    // others the code itself is compared.
    if (c.code == 124) {
      EXPECT_NE(std::string::npos, error.find("Assertion in Itab processing")) << error;
    } else if (c.code == 111) {
      EXPECT_NE(std::string::npos, error.find("major=0, minor=1")) << error;
    } else {
      EXPECT_EQ(c.code, prepared->error().getErrorCode(0));
    }
    TearDown();
    prepared = nullptr;
    direct = nullptr;
    server.reset();
  }
}

}  // namespace
}  // namespace TROBIX
