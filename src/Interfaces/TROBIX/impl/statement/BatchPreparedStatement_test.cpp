/*
 * Runs BatchPreparedStatement against the loopback server and checks both ends of the round trip:
 * the request bytes the server recorded, and the statements made from its reply. A test queues
 * texts, executes the batch and takes the statements out by index; from then on the test owns them
 * and must release them on the same connection. Other tests swap the server's reply, cut the
 * connection before it, or make allocations fail, to see which failures belong to the whole batch
 * and which to one text's statement.
 */
#include "Interfaces/TROBIX/impl/statement/BatchPreparedStatement.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "Interfaces/TROBIX/impl/process/AllocatedObject.hpp"
#include "Interfaces/TROBIX/impl/runtime/ConnectProperties.hpp"
#include "Interfaces/TROBIX/impl/statement/ConnectionStatements.hpp"
#include "testsupport/BlockCountingAllocator.hpp"
#include "testsupport/TraceCapture.hpp"
#include "Interfaces/TROBIX/impl/statement/PreparedServerFixture.hpp"
#include "Interfaces/TROBIX/impl/statement/StatementTestSupport.hpp"

namespace TROBIX {
namespace {

using namespace preparedtest;

// One segment of a request: its message type, its parts' kinds and the data
// of its last part.
struct SentSegment {
  int messageType;
  std::vector<int> kinds;
  // Replaced at each part, so the last one stays; without the padding that follows it.
  Bytes lastPartData;
};

// Reads four bytes, lowest first: 10 01 00 00 (hex) gives 272. The top byte is widened to unsigned
// before the shift, as a value from 0x80 up would not fit an int. The caller makes sure that four
// bytes are there.
std::uint32_t load32(const Bytes& b, std::size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

// The segments of a request, walked by their lengths.
std::vector<SentSegment> segmentsOf(const Bytes& request) {
  std::vector<SentSegment> out;
  // The packet header keeps the number of segments in two bytes at offset 20, low byte first.
  const unsigned count = request[20] | request[21] << 8;
  std::size_t at = kSegmentHeader;
  // A segment header takes 24 bytes, a part header 16; both loops stop when a whole header no
  // longer fits the request.
  for (unsigned s = 0; s < count && at + 24 <= request.size(); ++s) {
    SentSegment segment{request[at + 13], {}, {}};
    const unsigned parts = request[at + 8] | request[at + 9] << 8;
    std::size_t part = at + 24;
    for (unsigned p = 0; p < parts && part + 16 <= request.size(); ++p) {
      const std::uint32_t length = load32(request, part + 8);
      segment.kinds.push_back(request[part]);
      segment.lastPartData.assign(request.begin() + static_cast<long>(part + 16),
                                               request.begin() + static_cast<long>(part + 16 + length));
      // Part data is padded to a multiple of 8 that the length does not include: 27 bytes take 32,
      // so with its header the part advances by 48.
      part += 16 + (length + 7) / 8 * 8;
    }
    out.push_back(segment);
    // The next segment is found by this one's own length field, not by where the walk over its
    // parts ended.
    at += load32(request, at);
  }
  return out;
}

class BatchPreparedOnServer : public PreparedOnServer {
 protected:
  void SetUp() override {
    PreparedOnServer::SetUp();
    connectOrFail();
    run("CREATE TABLE T (A INT, B VARCHAR(20))");
    // Made from the connection's allocator, which TearDown has to hand to deleteFrom again.
    batch = newFrom<BatchPreparedStatement>(connection->allocator, *connection);
  }
  // The order matters: the batch's destructor releases the statements left in it through the
  // connection, so the batch has to go before the base fixture takes the connection down.
  void TearDown() override {
    for (Statement* s : taken) releaseStatement(*connection, s);
    deleteFrom(connection->allocator, batch);
    PreparedOnServer::TearDown();
  }
  // The BatchPrepare requests the session sent.
  std::vector<Bytes> batchRequests() const {
    std::vector<Bytes> out;
    // Filtered by message type, since the session also sent the requests that set up the tables.
    for (const Bytes& r : server.requests(0))
      if (TestServer::messageTypeOf(r) == P::MessageType_BatchPrepare) out.push_back(r);
    return out;
  }
  // Remembers the statement for TearDown, so a test may stop at a failed ASSERT without leaking
  // it. Null is passed on but not remembered.
  Statement* take(std::int64_t index) {
    Statement* s = batch->getStatement(index);
    if (s != nullptr) taken.push_back(s);
    return s;
  }

  BatchPreparedStatement* batch = nullptr;
  std::vector<Statement*> taken;
};

TEST_F(BatchPreparedOnServer, TextsGoOutInOneRequestAndComeBackAsStatements) {
  // A UCS-2 text (little endian) goes out in UTF-8.
  const char16_t ucs2[] = u"INSERT INTO T VALUES (?, '\u00e9')";
  // The byte length leaves out the two bytes of the terminating char16_t.
  ASSERT_EQ(TROBIX_OK, batch->addForPreparation(reinterpret_cast<const char*>(ucs2),
                                                static_cast<TROBIX_Length>(sizeof ucs2 - 2),
                                                TROBIX_StringEncodingType::UCS2LE));
  ASSERT_EQ(TROBIX_OK, batch->addForExecution("INSERT INTO T VALUES (1, 'x')", -3, TROBIX_StringEncodingType::Ascii));
  ASSERT_EQ(TROBIX_OK, batch->addForPreparation("SELECT A FROM T", -3, TROBIX_StringEncodingType::Ascii));
  ASSERT_EQ(TROBIX_OK, batch->execute()) << errorText(batch->error());

  const std::vector<Bytes> requests = batchRequests();
  ASSERT_EQ(1u, requests.size());
  const std::vector<SentSegment> segments = segmentsOf(requests[0]);
  ASSERT_EQ(3u, segments.size());
  // In the order of queueing: 62 for a text to prepare, 63 for one to execute.
  const int kinds[] = {62, 63, 62};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(81, segments[i].messageType) << i;
    // The parts the connection owes the session first, the text last.
    ASSERT_FALSE(segments[i].kinds.empty());
    EXPECT_EQ(kinds[i], segments[i].kinds.back()) << i;
  }
  // The é, one two-byte unit in UCS-2, becomes the two bytes C3 A9 in UTF-8.
  const std::string utf8 = "INSERT INTO T VALUES (?, '\xC3\xA9')";
  EXPECT_EQ(Bytes(utf8.begin(), utf8.end()), segments[0].lastPartData);

  Statement* first = take(0);
  Statement* executed = take(1);
  Statement* query = take(2);
  ASSERT_NE(nullptr, first);
  ASSERT_NE(nullptr, executed);
  ASSERT_NE(nullptr, query);
  // The insert already ran on the server as part of the batch; nothing is executed here.
  EXPECT_EQ(1, executed->getRowsAffected());
  PreparedStatement* insert = dynamic_cast<PreparedStatement*>(first);
  ASSERT_NE(nullptr, insert);
  ASSERT_NE(nullptr, insert->getParseInfo());
  EXPECT_EQ(1u, insert->getParseInfo()->getInputParameterCount());
  // Shows that the prepared statement is usable on its own: it inserts a second row with the key
  // 7.
  std::int32_t a = 7;
  ASSERT_EQ(TROBIX_OK, insert->bindParameter(1, TROBIX_HOSTTYPE_INT4, &a, nullptr, 4, 0, 0, false));
  ASSERT_EQ(TROBIX_OK, insert->executeBatchSelector()) << errorText(insert->error());
  PreparedStatement* select = dynamic_cast<PreparedStatement*>(query);
  ASSERT_NE(nullptr, select);
  ASSERT_EQ(TROBIX_OK, select->executeBatchSelector()) << errorText(select->error());
  // The query was prepared before the row with 7 existed but runs after it, so it sees the batch's
  // row and this one.
  EXPECT_EQ((std::vector<int>{1, 7}), intColumn(*select));

  // Each statement comes out once; an index outside the entries is refused.
  for (const std::int64_t index : {std::int64_t{0}, std::int64_t{3}, std::int64_t{-1}}) {
    SCOPED_TRACE(index);
    EXPECT_EQ(nullptr, batch->getStatement(index));
    // Entry 0 was taken out above, which gives null but is no error. 3 is just past the last entry
    // and -1 before the first; both set the error. getStatement clears the old error first, so the
    // code read belongs to this call.
    if (index != 0) {
      EXPECT_EQ(-10300, batch->error().getErrorCode(0));
    }
  }
}

// The packet trace dumps a batch's texts as bytes, where it cannot mask
// the literals of one naming a password: a batch holding such a text has
// its text parts masked whole, one without keeps them.
TEST_F(BatchPreparedOnServer, APasswordTextMasksTheBatchTextsInThePacketTrace) {
  run("CREATE TABLE CREDS (NAME VARCHAR(20), PASSWORD VARCHAR(20))");
  struct Case {
    const char* text;
    bool masked;
  };
  const Case cases[] = {
      {"INSERT INTO CREDS (NAME, PASSWORD) VALUES ('u', 'Sekret42')", true},
      {"INSERT INTO T VALUES (3, 'Plain42')", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // A batch of its own for each case, so that a password text cannot mask the other case's
    // request.
    BatchPreparedStatement* one = newFrom<BatchPreparedStatement>(connection->allocator, *connection);
    ASSERT_EQ(TROBIX_OK, one->addForExecution(c.text, -3, TROBIX_StringEncodingType::Ascii));
    {
      // The block limits the capture to the execute; the text is read after it has closed.
      testsupport::TraceCapture capture("p");
      EXPECT_EQ(TROBIX_OK, one->execute()) << errorText(one->error());
    }
    Statement* done = one->getStatement(0);
    ASSERT_NE(nullptr, done);
    EXPECT_EQ(1, done->getRowsAffected());
    releaseStatement(*connection, done);
    deleteFrom(connection->allocator, one);
    const std::string& trace = testsupport::TraceCapture::text();
    const std::size_t part = trace.find("BATCH EXECUTE\n");
    ASSERT_NE(std::string::npos, part) << trace;
    // Searched from the text's part on, because the parts before it in the segment have data of
    // their own.
    const std::size_t data = trace.find("        DATA:\n", part);
    ASSERT_NE(std::string::npos, data) << trace;
    const std::string maskedData = "        DATA:\n          ***\n";
    // Checks both directions: the mask must directly follow the DATA line for the password text
    // and must not for the plain one.
    EXPECT_EQ(c.masked, trace.compare(data, maskedData.size(), maskedData) == 0) << trace.substr(part, 400);
    if (c.masked) {
      EXPECT_EQ(std::string::npos, trace.find("Sekret42")) << trace.substr(part, 400);
    }
  }
}

TEST_F(BatchPreparedOnServer, RefusedTextLeavesItsErrorInItsStatement) {
  ASSERT_EQ(TROBIX_OK, batch->addForPreparation("SELECT NOPE FROM NOWHERE", -3, TROBIX_StringEncodingType::Ascii));
  ASSERT_EQ(TROBIX_OK, batch->addForExecution("INSERT INTO T VALUES (2, 'y')", -3, TROBIX_StringEncodingType::Ascii));
  // A refused text is no failure of the batch: its statement is still made and carries the error,
  // while the batch's own list is cleared after the round trip.
  EXPECT_EQ(TROBIX_OK, batch->execute());
  EXPECT_EQ(0u, batch->error().getTotalErrorCount());
  Statement* refused = take(0);
  ASSERT_NE(nullptr, refused);
  EXPECT_NE(0u, refused->error().getTotalErrorCount());
  // Codes from the server are positive, those the library raises itself negative.
  EXPECT_GT(refused->error().getErrorCode(0), 0) << "the server's code";
  // The text behind the refused one was still carried out.
  Statement* executed = take(1);
  ASSERT_NE(nullptr, executed);
  EXPECT_EQ(1, executed->getRowsAffected());
}

// A text's reply that contradicts itself ends the session: the batch fails
// as a whole, never passes with the failure left in one statement.
TEST_F(BatchPreparedOnServer, SelfContradictingReplyFailsTheBatch) {
  ASSERT_EQ(TROBIX_OK, batch->addForExecution("UPDATE T SET A = 1", -3, TROBIX_StringEncodingType::Ascii));
  // Remembered before the execute, to ask afterwards whether this very session has ended.
  const ClientConnectionID session = connection->getPhysicalConnections().getAnchorConnection();
  server.setReplyBuilder(P::MessageType_BatchPrepare, [](const Bytes& request) {
    // An update without its rows-affected count.
    Bytes reply = statementtest::reply(P::FunctionCode_Update, {});
    // The reply begins with the request's own first 12 bytes in place of the built ones.
    for (std::size_t i = 0; i < 12; ++i) reply[i] = request[i];
    return reply;
  });
  EXPECT_EQ(TROBIX_NOT_OK, batch->execute());
  server.setReplyBuilder(P::MessageType_BatchPrepare, nullptr);
  EXPECT_NE(0u, batch->error().getTotalErrorCount());
  // Negative, so it is the library's own finding and not an error the server sent.
  EXPECT_LT(batch->error().getErrorCode(0), 0) << errorText(batch->error());
  EXPECT_FALSE(connection->isValidForConnection(session));
}

// Executing again sends the same texts again; statements not taken out go.
TEST_F(BatchPreparedOnServer, SecondExecuteSendsTheTextsAgain) {
  ASSERT_EQ(TROBIX_OK, batch->addForExecution("INSERT INTO T VALUES (3, 'z')", -3, TROBIX_StringEncodingType::Ascii));
  ASSERT_EQ(TROBIX_OK, batch->addForPreparation("SELECT A FROM T", -3, TROBIX_StringEncodingType::Ascii));
  ASSERT_EQ(TROBIX_OK, batch->execute());
  // Nothing was taken out in between, so this call first releases both statements of the first
  // run. The queued texts stay, and the insert runs a second time.
  ASSERT_EQ(TROBIX_OK, batch->execute());
  const std::vector<Bytes> requests = batchRequests();
  ASSERT_EQ(2u, requests.size());
  EXPECT_EQ(segmentsOf(requests[0]).size(), segmentsOf(requests[1]).size());
  ASSERT_NE(nullptr, take(1));
}

TEST_F(BatchPreparedOnServer, TextLongerThanTheRequestSendsNothing) {
  // The literal alone is as long as the whole packet, 327680 bytes; with the 16 characters around
  // it the text has 327696.
  const std::string wide = "SELECT '" + std::string(BatchPreparedStatement::kRequestPacketSize, 'x') + "' FROM T";
  ASSERT_EQ(TROBIX_OK, batch->addForPreparation(wide.c_str(), -3, TROBIX_StringEncodingType::Ascii));
  EXPECT_EQ(TROBIX_NOT_OK, batch->execute());
  // Read before getStatement below, which clears the batch's errors.
  EXPECT_EQ(-10901, batch->error().getErrorCode(0));
  // The request is filled completely before anything is sent, so a text that does not fit stops
  // the batch with the server untouched.
  EXPECT_TRUE(batchRequests().empty());
  EXPECT_EQ(nullptr, batch->getStatement(0));
}

TEST_F(BatchPreparedOnServer, LostReplyFailsExecuteAndMakesNoStatement) {
  ASSERT_EQ(TROBIX_OK, batch->addForPreparation("SELECT A FROM T", -3, TROBIX_StringEncodingType::Ascii));
  TestServer::FaultSpec fault;
  fault.fault = TestServer::Fault::CloseBeforeReply;
  server.setFaultFor(P::MessageType_BatchPrepare, fault, 1);
  EXPECT_EQ(TROBIX_NOT_OK, batch->execute());
  EXPECT_EQ(-10807, batch->error().getErrorCode(0));
  // Without a reply the batch has no entries, so even index 0 is outside.
  EXPECT_EQ(nullptr, batch->getStatement(0));
}

// Fails the `failAt`-th allocation from now on, that one only.
class FailOnce : public viz::testing::BlockCountingAllocator {
 public:
  // 1 fails the very next allocation; 0 turns the failing off.
  void failAt(long n) { m_countdown = n; }
  void* allocateNoThrowImpl(std::size_t n, const void* caller) noexcept override {
    return failNow() ? nullptr : BlockCountingAllocator::allocateNoThrowImpl(n, caller);
  }
  // Shares the countdown with the plain allocation, so both kinds are numbered in one sequence.
  void* allocateAlignedNoThrowImpl(std::size_t n, std::size_t alignment, const void* caller) noexcept override {
    return failNow() ? nullptr : BlockCountingAllocator::allocateAlignedNoThrowImpl(n, alignment, caller);
  }

 private:
  // With failAt(3) two calls bring the count to 1 and succeed, and the third reaches 0 and fails.
  // At 0 the first condition stops the counting, so later calls succeed again.
  bool failNow() { return m_countdown > 0 && --m_countdown == 0; }
  long m_countdown = 0;
};

// Every allocation of an execute failing in turn, on a connection whose
// allocator fails on demand: no failure leaves execute as an exception. An
// execute that fails says why; one whose memory ran out records the memory
// error, and each text it made a statement for has it whole, the others
// none.
TEST_F(BatchPreparedOnServer, RunningOutOfMemoryInExecuteBecomesTheMemoryError) {
  // Declared before the connection that uses it and must outlive it; the connection is released at
  // the end of the test.
  FailOnce counting;
  Connection* failing = environment.getConnection(counting);
  ASSERT_NE(nullptr, failing);
  ConnectProperties properties(environment.allocator);
  properties.put("AUTOCOMMIT", "1");
  ASSERT_EQ(TROBIX_OK, failing->connect(server.location().c_str(), -3, "SYS/00", -3, "SYSTEM", -3, "Manager1", -3,
                                        TROBIX_StringEncodingType::Ascii, properties, nullptr))
      << errorText(failing->error());
  BatchPreparedStatement* texts = newFrom<BatchPreparedStatement>(failing->allocator, *failing);
  // The three texts take both ways of making a statement, prepared and executed, so failures can
  // hit each of them.
  ASSERT_EQ(TROBIX_OK, texts->addForPreparation("SELECT A, B FROM T WHERE A = ?", -3, TROBIX_StringEncodingType::Ascii));
  ASSERT_EQ(TROBIX_OK, texts->addForExecution("INSERT INTO T VALUES (1, 'x')", -3, TROBIX_StringEncodingType::Ascii));
  ASSERT_EQ(TROBIX_OK, texts->addForPreparation("INSERT INTO T VALUES (?, ?)", -3, TROBIX_StringEncodingType::Ascii));
  int memoryErrors = 0;
  bool succeeded = false;
  // Each round fails a later allocation, until an execute returns TROBIX_OK. The 2000 only keeps
  // the loop from running forever, and the check of `succeeded` behind it tells the two ends
  // apart.
  for (long failAt = 1; failAt < 2000 && !succeeded; ++failAt) {
    SCOPED_TRACE(failAt);
    TROBIX_Retcode rc = TROBIX_NOT_OK;
    counting.failAt(failAt);
    bool escaped = false;
    std::string what;
    try {
      rc = texts->execute();
    } catch (const std::exception& e) {
      escaped = true;
      what = e.what();
    } catch (...) {
      escaped = true;
    }
    // Switched off at once, so that taking statements out, releasing them or connecting again
    // cannot use up the pending failure.
    counting.failAt(0);
    ASSERT_FALSE(escaped) << what;
    succeeded = rc == TROBIX_OK;
    if (!succeeded) {
      EXPECT_NE(0u, texts->error().getTotalErrorCount());
    }
    // Asked before the loop below, as getStatement clears the errors. Not each failing round has
    // to report a memory error, but at least one must.
    if (texts->error().isMemoryAllocationFailed()) ++memoryErrors;
    for (std::int64_t k = 0; k < 3; ++k) {
      Statement* made = texts->getStatement(k);
      if (succeeded) {
        EXPECT_NE(nullptr, made) << k;
      }
      if (made == nullptr) continue;
      // Answered from the queued texts, so it still holds after the statement was taken out.
      if (texts->isPrepared(k)) {
        const PreparedStatement* prepared = dynamic_cast<PreparedStatement*>(made);
        ASSERT_NE(nullptr, prepared);
        // A prepared statement is whole when it has its parse information, an executed one when it
        // knows its one inserted row.
        EXPECT_NE(nullptr, prepared->getParseInfo()) << k;
      } else {
        EXPECT_EQ(1, made->getRowsAffected()) << k;
      }
      releaseStatement(*failing, made);
    }
    // A failure part way may have ended the session; the next round needs an open connection.
    if (failing->isClosed()) {
      ASSERT_EQ(TROBIX_OK, failing->connect(server.location().c_str(), -3, "SYS/00", -3, "SYSTEM", -3, "Manager1",
                                            -3, TROBIX_StringEncodingType::Ascii, properties, nullptr))
          << errorText(failing->error());
    }
  }
  EXPECT_TRUE(succeeded);
  EXPECT_LT(0, memoryErrors);
  // The batch goes first, since its destructor still uses the connection and its allocator.
  deleteFrom(failing->allocator, texts);
  environment.releaseConnection(failing);
}

}  // namespace
}  // namespace TROBIX
