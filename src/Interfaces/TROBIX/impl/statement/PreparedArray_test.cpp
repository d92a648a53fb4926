// Array execution in one request stream against the loopback server: how
// rows are split over requests, and how replies become row statuses.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <mutex>
#include <string>
#include <vector>

#include "Interfaces/TROBIX/impl/runtime/ClientRuntime.hpp"
#include "Interfaces/TROBIX/impl/conversion/RowAddressing.hpp"
#include "Interfaces/TROBIX/impl/errortrace/CallTrace.hpp"
#include "Interfaces/TROBIX/impl/statement/ConnectionStatements.hpp"
#include "Interfaces/TROBIX/impl/statement/PreparedServerFixture.hpp"
#include "Interfaces/TROBIX/impl/statement/StatementTestSupport.hpp"

namespace TROBIX {
namespace {

using namespace preparedtest;

// What the Parameters part of one Execute request said.
struct Sent {
  int attributes = -1;  // -1: no Parameters part
  int count16 = 0;
  int count32 = 0;
  std::size_t dataLength = 0;
  std::size_t requestSize = 0;
  bool operator==(const Sent& o) const {
    return attributes == o.attributes && count16 == o.count16 && count32 == o.count32;
  }
};

std::ostream& operator<<(std::ostream& os, const Sent& s) {
  return os << "{attributes " << s.attributes << ", " << s.count16 << "/" << s.count32 << "}";
}

// The stream's requests start with `first` as attributes and counts.
Sent sent(int attributes, int count16, int count32 = 0) {
  Sent s;
  s.attributes = attributes;
  s.count16 = count16;
  s.count32 = count32;
  return s;
}

class ArrayOnServer : public PreparedOnServer {
 protected:
  // The Execute requests the session sent since `from` requests.
  std::vector<Sent> executes(std::size_t from = 0, std::size_t session = 0) const {
    std::vector<Sent> out;
    const std::vector<Bytes> requests = server.requests(session);
    for (std::size_t r = from; r < requests.size(); ++r) {
      const Bytes& request = requests[r];
      if (TestServer::messageTypeOf(request) != P::MessageType_Execute) continue;
      Sent s;
      s.requestSize = request.size();
      const std::size_t at = partOffsetOf(request, P::PartKind_Parameters);
      if (at != std::string::npos) {
        s.attributes = request[at + 1];
        s.count16 = static_cast<std::int16_t>(request[at + 2] | request[at + 3] << 8);
        s.count32 = static_cast<std::int32_t>(request[at + 4] | request[at + 5] << 8 | request[at + 6] << 16 |
                                              static_cast<std::uint32_t>(request[at + 7]) << 24);
        s.dataLength = request[at + 8] | request[at + 9] << 8 | request[at + 10] << 16 |
                       static_cast<std::size_t>(request[at + 11]) << 24;
      }
      out.push_back(s);
    }
    return out;
  }
  std::int64_t countRows(const char* table) {
    std::string sql = std::string("SELECT COUNT(*) FROM ") + table;
    if (direct->execute(sql.c_str(), -3, TROBIX_StringEncodingType::Ascii, true) != TROBIX_OK) return -1;
    const std::vector<int> values = intColumn(*direct);
    return values.size() == 1 ? values[0] : -1;
  }
  std::vector<std::int32_t> statuses() const { return rowStatusesOf(*prepared); }
  std::vector<int> errorCodes() const { return errorCodesOf(prepared->error()); }
  // The keys 1, 2 and 3 as numbers of 600,000 digits: one row a request.
  void bindThreeWideRows(std::vector<char>& texts) {
    const std::size_t width = 600000;
    texts.assign(3 * width, '0');
    for (int r = 0; r < 3; ++r) texts[static_cast<std::size_t>(r) * width + width - 1] = static_cast<char>('1' + r);
    ASSERT_EQ(TROBIX_OK, prepared->setRowArraySize(3));
    ASSERT_EQ(TROBIX_OK, prepared->bindParameter(1, TROBIX_HOSTTYPE_ASCII, texts.data(), nullptr,
                                                 static_cast<TROBIX_Length>(width), 0, 0, false));
  }
  // `n` values bound column-wise to parameter 1 as INT4.
  void bindInts(std::vector<std::int32_t>& values) {
    ASSERT_EQ(TROBIX_OK, prepared->setRowArraySize(static_cast<std::int64_t>(values.size())));
    ASSERT_EQ(TROBIX_OK, prepared->bindParameter(1, TROBIX_HOSTTYPE_INT4, values.data(), nullptr, 0, 0, 0, false));
  }
};

TEST_F(ArrayOnServer, RowsAreSplitByTheRecordLimitAndTheFieldWidth) {
  connectOrFail();
  run("CREATE TABLE T (A INT)");
  ASSERT_EQ(TROBIX_OK, prepare(*prepared, "INSERT INTO T VALUES (?)")) << preparedError();
  // INT rows of 5 bytes: up to 32,767 rows fit the 1 MiB packet, so the
  // record limit cuts; from 32,767 rows on the count moves to 32 bits.
  const struct Case {
    int rows;
    std::vector<Sent> expected;
  } kCases[] = {
      {10, {sent(5, 10)}},
      {32766, {sent(5, 32766)}},
      {32767, {sent(5, -1, 32767)}},
      {70000, {sent(4, -1, 32767), sent(2, -1, 32767), sent(1, 4466)}},
  };
  std::int64_t total = 0;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.rows);
    std::vector<std::int32_t> values(static_cast<std::size_t>(c.rows));
    for (std::size_t i = 0; i < values.size(); ++i) values[i] = static_cast<std::int32_t>(i);
    bindInts(values);
    const std::size_t before = server.requests(0).size();
    ASSERT_EQ(TROBIX_OK, prepared->executeBatchSelector()) << preparedError();
    EXPECT_EQ(c.expected, executes(before));
    EXPECT_EQ(c.rows, prepared->getRowsAffected());
    EXPECT_EQ(std::vector<std::int32_t>(values.size(), 1), statuses());
    total += c.rows;
  }
  EXPECT_EQ(total, countRows("T"));
  EXPECT_EQ(5u * 4466, executes().back().dataLength);
}

TEST(ArrayLargeBulk, GrantedLargeBulkLiftsTheRecordLimit) {
  TestServer::Server::Options options;
  options.connectOptions = {{P::ConnectOption_SupportsLargeBulkOperations, TestServer::ConnectOptionSetting::Kind::Bool, 1, ""}};
  TestServer::Server server(options);
  ASSERT_TRUE(server.start());
  testsupport::ConnectionOnServer client;
  ASSERT_EQ(TROBIX_OK, client.connect(server, {{"AUTOCOMMIT", "1"}}));
  EXPECT_EQ(2147483647, client.connection->features().getMaxNumberOfRecordsInBatch());
  Statement* direct = createStatement(*client.connection);
  ASSERT_EQ(TROBIX_OK, direct->execute("CREATE TABLE T (A INT)", -3, TROBIX_StringEncodingType::Ascii, true));
  void* memory = client.connection->allocator.allocate(sizeof(PreparedStatement));
  PreparedStatement* prepared = new (memory) PreparedStatement(*client.connection);
  ASSERT_EQ(TROBIX_OK, prepared->prepare("INSERT INTO T VALUES (?)", -3, TROBIX_StringEncodingType::Ascii));
  std::vector<std::int32_t> values(70000, 7);
  ASSERT_EQ(TROBIX_OK, prepared->setRowArraySize(70000));
  ASSERT_EQ(TROBIX_OK, prepared->bindParameter(1, TROBIX_HOSTTYPE_INT4, values.data(), nullptr, 0, 0, 0, false));
  const std::size_t before = server.requests(0).size();
  EXPECT_EQ(TROBIX_OK, prepared->executeBatchSelector());
  EXPECT_EQ(70000, prepared->getRowsAffected());
  const std::vector<Bytes> requests = server.requests(0);
  ASSERT_EQ(before + 1, requests.size());
  const std::size_t at = partOffsetOf(requests.back(), P::PartKind_Parameters);
  ASSERT_NE(std::string::npos, at);
  // FirstPacket and LastPacket; -1, then 70,000 (0x11170) in 32 bits.
  EXPECT_EQ((Bytes{0x20, 0x05, 0xFF, 0xFF, 0x70, 0x11, 0x01, 0x00}),
            Bytes(requests.back().begin() + static_cast<long>(at), requests.back().begin() + static_cast<long>(at + 8)));
  prepared->~PreparedStatement();
  client.connection->allocator.deallocate(prepared);
  releaseStatement(*client.connection, direct);
  server.stop();
}

TEST_F(ArrayOnServer, WideRowsFillEachRequestAsFarAsTheyFit) {
  connectOrFail();
  run("CREATE TABLE T (A INT)");
  ASSERT_EQ(TROBIX_OK, prepare(*prepared, "INSERT INTO T VALUES (?)")) << preparedError();
  // 40,000-digit numbers (leading zeros): 40,004 bytes a field (type, F6,
  // 16-bit length).
  const std::size_t width = 40000;
  const int rows = 60;
  std::vector<char> texts(width * rows, '0');
  for (int r = 0; r < rows; ++r) texts[static_cast<std::size_t>(r) * width + width - 1] = static_cast<char>('0' + r % 10);
  ASSERT_EQ(TROBIX_OK, prepared->setRowArraySize(rows));
  ASSERT_EQ(TROBIX_OK, prepared->bindParameter(1, TROBIX_HOSTTYPE_ASCII, texts.data(), nullptr,
                                               static_cast<TROBIX_Length>(width), 0, 0, false));
  ASSERT_EQ(TROBIX_OK, prepared->executeBatchSelector()) << preparedError();
  const std::vector<Sent> requests = executes();
  ASSERT_GE(requests.size(), 2u);
  const std::size_t packetSize = connection->getPacketSize();
  const std::size_t field = width + 4;
  int total = 0;
  for (std::size_t i = 0; i < requests.size(); ++i) {
    SCOPED_TRACE(i);
    const Sent& s = requests[i];
    EXPECT_EQ(static_cast<std::size_t>(s.count16) * field, s.dataLength);
    // Room for the rows sent, and none for one more, beside the bytes
    // before the part's data (the data is padded to 8).
    const std::size_t before = s.requestSize - (s.dataLength + 7) / 8 * 8;
    EXPECT_LE(s.dataLength, packetSize - before);
    if (i + 1 < requests.size()) {
      EXPECT_GT(s.dataLength + field, packetSize - before);
    }
    total += s.count16;
  }
  EXPECT_EQ(rows, total);
  EXPECT_EQ(rows, countRows("T"));
}

TEST_F(ArrayOnServer, ARowLargerThanThePacketGrowsItsRequest) {
  connectOrFail();
  run("CREATE TABLE T (A INT)");
  ASSERT_EQ(TROBIX_OK, prepare(*prepared, "INSERT INTO T VALUES (?)")) << preparedError();
  const std::size_t big = 3u << 20;
  std::vector<std::string> texts = {"5", std::string(big, '0') + "7", "9"};
  std::vector<const char*> addresses = {texts[0].c_str(), texts[1].c_str(), texts[2].c_str()};
  std::vector<TROBIX_Length> lengths = {1, static_cast<TROBIX_Length>(big + 1), 1};
  ASSERT_EQ(TROBIX_OK, prepared->setRowArraySize(3));
  ASSERT_EQ(TROBIX_OK, prepared->bindParameterAddr(1, TROBIX_HOSTTYPE_ASCII, addresses.data(), lengths.data(),
                                                   static_cast<TROBIX_Length>(big + 1), false));
  ASSERT_EQ(TROBIX_OK, prepared->executeBatchSelector()) << preparedError();
  // The small row alone, then the big one in a grown packet, with the row
  // after it.
  const std::vector<Sent> requests = executes();
  EXPECT_EQ((std::vector<Sent>{sent(4, 1), sent(1, 2)}), requests);
  ASSERT_EQ(2u, requests.size());
  EXPECT_GT(requests[1].requestSize, big);
  EXPECT_EQ((std::vector<std::int32_t>{1, 1, 1}), statuses());
  direct->execute("SELECT A FROM T ORDER BY A", -3, TROBIX_StringEncodingType::Ascii, true);
  EXPECT_EQ((std::vector<int>{5, 7, 9}), intColumn(*direct));
}

TEST_F(ArrayOnServer, WithoutInputParametersEachRowIsARequest) {
  connectOrFail();
  run("CREATE TABLE T (A INT)");
  ASSERT_EQ(TROBIX_OK, prepare(*prepared, "INSERT INTO T VALUES (1)")) << preparedError();
  ASSERT_EQ(TROBIX_OK, prepared->setRowArraySize(3));
  ASSERT_EQ(TROBIX_OK, prepared->executeBatchSelector()) << preparedError();
  const std::vector<Bytes> requests = server.requests(0);
  std::size_t executed = 0;
  for (const Bytes& r : requests) {
    if (TestServer::messageTypeOf(r) != P::MessageType_Execute) continue;
    ++executed;
    const std::vector<int> kinds = partKindsOf(r);
    EXPECT_EQ(0, std::count(kinds.begin(), kinds.end(), P::PartKind_Parameters));
    EXPECT_EQ(1, std::count(kinds.begin(), kinds.end(), P::PartKind_StatementID));
  }
  EXPECT_EQ(3u, executed);
  EXPECT_EQ((std::vector<std::int32_t>{1, 1, 1}), statuses());
  EXPECT_EQ(3, prepared->getRowsAffected());
  EXPECT_EQ(3, countRows("T"));

  // One row takes the one-row road: a Parameters part without attributes.
  ASSERT_EQ(TROBIX_OK, prepare(*prepared, "INSERT INTO T VALUES (?)")) << preparedError();
  std::vector<std::int32_t> one = {4};
  bindInts(one);
  ASSERT_EQ(TROBIX_OK, prepared->executeBatchSelector()) << preparedError();
  EXPECT_EQ(std::vector<Sent>{sent(0, 1)}, executes(server.requests(0).size() - 1));
}

// The layout of a bound array: column-wise elements and 8-byte indicators,
// row-wise rows of the binding type's size, or one pointer per row.
TEST_F(ArrayOnServer, BoundRowsAreFoundWhereTheLayoutPutsThem) {
  connectOrFail();
  unsigned char data[512] = {};
  TROBIX_Length indicators[64] = {};
  void* pointers[8] = {};
  const auto offsetOf = [&](const void* p, const void* base) {
    return static_cast<long>(static_cast<const unsigned char*>(p) - static_cast<const unsigned char*>(base));
  };
  const TROBIX_Length decimalCode = 0x40000000 + 10 * 256 + 2;
  const struct Case {
    TROBIX_HostType type;
    TROBIX_Length length;
    bool byAddress;
    std::size_t bindingType;
    long dataOffset;       // of row 3
    long indicatorOffset;  // of row 3
  } kCases[] = {
      {TROBIX_HOSTTYPE_INT4, 0, false, 0, 12, 24},
      {TROBIX_HOSTTYPE_INT4, 0, false, 40, 120, 120},
      {TROBIX_HOSTTYPE_INT8, 0, false, 0, 24, 24},
      {TROBIX_HOSTTYPE_ASCII, 10, false, 0, 30, 24},
      {TROBIX_HOSTTYPE_DECIMAL, decimalCode, false, 0, 18, 24},
      {TROBIX_HOSTTYPE_ODBCTIMESTAMP, 0, false, 0, 48, 24},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.type << " binding type " << c.bindingType);
    ASSERT_EQ(TROBIX_OK, prepared->setBindingType(c.bindingType));
    ASSERT_EQ(TROBIX_OK, prepared->bindParameter(1, c.type, data, indicators, c.length, 0, 0, false));
    const Parameter& p = prepared->getParameter(1);
    const TROBIX_Length rowsize = static_cast<TROBIX_Length>(prepared->getBindingType());
    EXPECT_EQ(c.dataOffset, offsetOf(Conversion::impl::rowData(p, 3, rowsize), data));
    EXPECT_EQ(c.indicatorOffset, offsetOf(Conversion::impl::rowIndicator(p, 3, rowsize), indicators));
  }
  // By address: the pointer of row 3 is the fourth pointer (column-wise),
  // or the one 3 rows of the binding type further on (row-wise).
  pointers[3] = data + 100;
  ASSERT_EQ(TROBIX_OK, prepared->setBindingType(0));
  ASSERT_EQ(TROBIX_OK, prepared->bindParameterAddr(1, TROBIX_HOSTTYPE_INT4, pointers, nullptr, 4, false));
  EXPECT_EQ(64u, prepared->getParameter(1).m_scale);
  EXPECT_EQ(data + 100, Conversion::impl::rowData(prepared->getParameter(1), 3, 0));
  unsigned char rows[4 * 16] = {};
  unsigned char* target = data + 200;
  std::memcpy(rows + 3 * 16, &target, sizeof target);
  ASSERT_EQ(TROBIX_OK, prepared->setBindingType(16));
  ASSERT_EQ(TROBIX_OK, prepared->bindParameterAddr(1, TROBIX_HOSTTYPE_INT4, rows, nullptr, 4, false));
  EXPECT_EQ(data + 200, Conversion::impl::rowData(prepared->getParameter(1), 3, 16));
}

constexpr int kUnique = 301;          // the server's unique-key violation
constexpr int kNotProcessed = -10512;  // error 119
constexpr int kDown = -10807;          // the session ended

// How each reply's counts and errors become the rows' statuses and the
// error list: ten rows into a table with a primary key, over server hooks.
TEST_F(ArrayOnServer, RepliesBecomeRowStatusesAndErrors) {
  connectOrFail();
  const int F = TROBIX_EXECUTE_FAILED;
  const int N = TROBIX_SUCCESS_NO_INFO;
  const struct Case {
    const char* name;
    std::vector<int> taken;  // keys inserted before
    TestServer::Hooks hooks;
    TROBIX_Retcode rc;
    std::vector<std::int32_t> statuses;
    std::vector<int> errors;
    std::int64_t affected;
  } kCases[] = {
      {"all rows", {}, {}, TROBIX_OK, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, {}, 10},
      {"row 4 taken", {4}, {}, TROBIX_NOT_OK, {1, 1, 1, F, 1, 1, 1, 1, 1, 1}, {kUnique}, 9},
      {"rows 3 and 7 taken", {3, 7}, {}, TROBIX_NOT_OK, {1, 1, F, 1, 1, 1, F, 1, 1, 1}, {kUnique, kUnique}, 8},
      [] {
        Case c{"stop at row 7", {7}, {}, TROBIX_NOT_OK, {1, 1, 1, 1, 1, 1, F, F, F, F},
               {kUnique, kNotProcessed, kNotProcessed, kNotProcessed}, 6};
        c.hooks.stopAtFailingRow = true;
        return c;
      }(),
      [] {
        Case c{"no counts", {}, {}, TROBIX_OK, {N, N, N, N, N, N, N, N, N, N}, {}, 10};
        c.hooks.rowsWithoutCount = true;
        return c;
      }(),
      [] {
        // Counts of other rows than sent cannot be told apart: the server
        // may have stored every row, and its session ends.
        Case c{"one count too many", {}, {}, TROBIX_NOT_OK, {N, N, N, N, N, N, N, N, N, N}, {kDown}, 0};
        c.hooks.wrongRowsAffected = true;
        return c;
      }(),
      [] {
        Case c{"no RowsAffected, an error", {5}, {}, TROBIX_NOT_OK, {F, F, F, F, F, F, F, F, F, F}, {kUnique}, 0};
        c.hooks.withoutRowsAffected = true;
        for (int i = 0; i < 9; ++i) c.errors.push_back(kNotProcessed);
        return c;
      }(),
      // A reply that succeeded without counts says nothing of the rows the
      // server ran: its session ends, and under autocommit no row that may
      // be stored is reported failed. Its session ends: last.
      [] {
        Case c{"no RowsAffected", {}, {}, TROBIX_NOT_OK, {N, N, N, N, N, N, N, N, N, N}, {kDown}, 0};
        c.hooks.withoutRowsAffected = true;
        return c;
      }(),
  };
  std::vector<std::int32_t> keys(10);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    run("CREATE TABLE K (A INT PRIMARY KEY)");
    for (int key : c.taken) run(("INSERT INTO K VALUES (" + std::to_string(key) + ")").c_str());
    ASSERT_EQ(TROBIX_OK, prepare(*prepared, "INSERT INTO K VALUES (?)")) << preparedError();
    for (std::size_t i = 0; i < keys.size(); ++i) keys[i] = static_cast<std::int32_t>(i + 1);
    bindInts(keys);
    server.setHooks(c.hooks);
    EXPECT_EQ(c.rc, prepared->executeBatchSelector()) << preparedError();
    server.setHooks(TestServer::Hooks());
    EXPECT_EQ(c.statuses, statuses());
    EXPECT_EQ(c.errors, errorCodes());
    EXPECT_EQ(c.affected, prepared->getRowsAffected());
    run("DROP TABLE K");
  }
}

TEST_F(ArrayOnServer, ARowErrorDoesNotStopTheRequestsAfterIt) {
  connectOrFail();
  run("CREATE TABLE K (A INT PRIMARY KEY)");
  run("INSERT INTO K VALUES (1)");
  ASSERT_EQ(TROBIX_OK, prepare(*prepared, "INSERT INTO K VALUES (?)")) << preparedError();
  // One row a request; the first is key 1.
  std::vector<char> texts;
  bindThreeWideRows(texts);
  EXPECT_EQ(TROBIX_NOT_OK, prepared->executeBatchSelector());
  EXPECT_EQ((std::vector<Sent>{sent(4, 1), sent(2, 1), sent(1, 1)}), executes());
  EXPECT_EQ((std::vector<std::int32_t>{TROBIX_EXECUTE_FAILED, 1, 1}), statuses());
  EXPECT_EQ(std::vector<int>{kUnique}, errorCodes());
  EXPECT_EQ(3, countRows("K"));
}

// Count parts a reply to three rows cannot mean.
struct BrokenArrayCounts {
  const char* name;
  std::vector<std::int32_t> counts;  // sent
  int announced;
  std::int16_t functionCode = P::FunctionCode_Insert;
  int error = -10807;  // the first row's: the session ended
};
const BrokenArrayCounts kBrokenArrayCounts[] = {
    {"three counts announced, one sent", {1}, 3},
    // Only -1, -2 and -3 mean something among negative counts.
    {"a count of -4", {1, -4, 1}, 3},
    {"the least int as the last count", {1, 1, std::numeric_limits<std::int32_t>::min()}, 3},
    // Sound counts under another kind of statement answer no INSERT; its
    // session ends, so this case comes last.
    {"three counts of a NIL reply", {1, 1, 1}, 3, P::FunctionCode_Nil, -10807},
};

// Execute replies of `server` carry `c`'s count part and nothing else.
void answerArrayWith(TestServer::Server& server, const BrokenArrayCounts& c) {
  server.setReplyBuilder(P::MessageType_Execute, [&c](const Bytes& request) {
    TestServer::ReplyWriter writer(TestServer::requestSessionId(request), TestServer::requestPacketCount(request));
    writer.segment().SetFunctionCode(static_cast<P::FunctionCodeEnum>(c.functionCode));
    P::RowsAffectedPart counts = writer.segment().addRowsAffectedPart();
    for (const std::int32_t count : c.counts)
      if (counts.AddInt4(count) != P::PI_OK) ADD_FAILURE() << "count does not fit";
    counts.setArgumentCount(c.announced);
    writer.segment().ClosePart(counts);
    return writer.finish();
  });
}

// Counts the reply cannot mean make it a broken reply: its session ends
// (-10807) and no row takes a count. The rows went out: under autocommit
// they may be stored, and none is reported failed (sent again, it would be
// stored twice); in a transaction they went with it, and all are failed.
TEST_F(ArrayOnServer, CountsBeyondTheirPartAreRefused) {
  connectOrFail({{"AUTOCOMMIT", "1"}, {"RECONNECT", "1"}});
  run("CREATE TABLE K (A INT)");
  std::vector<std::int32_t> keys = {1, 2, 3};
  for (const bool autocommit : {true, false}) {
    SCOPED_TRACE(autocommit);
    connection->setAutoCommit(autocommit);
    for (const BrokenArrayCounts& c : kBrokenArrayCounts) {
      SCOPED_TRACE(c.name);
      // A transaction lost before ends here; its result does not matter.
      if (!autocommit) static_cast<void>(connection->rollback());
      ASSERT_EQ(TROBIX_OK, prepare(*prepared, "INSERT INTO K VALUES (?)")) << preparedError();
      bindInts(keys);
      answerArrayWith(server, c);
      EXPECT_EQ(TROBIX_NOT_OK, prepared->executeBatchSelector());
      server.setReplyBuilder(P::MessageType_Execute, nullptr);
      if (autocommit) {
        EXPECT_EQ(std::vector<int>{c.error}, errorCodes());
        EXPECT_EQ(std::vector<std::int32_t>(3, TROBIX_SUCCESS_NO_INFO), statuses());
      } else {
        EXPECT_EQ((std::vector<int>{c.error, kNotProcessed, kNotProcessed}), errorCodes());
        EXPECT_EQ(std::vector<std::int32_t>(3, TROBIX_EXECUTE_FAILED), statuses());
      }
    }
  }
}

// Where the server lets the client split arrays, an INSERT array under
// autocommit off goes out as a stream that reads its replies itself: the
// same counts are refused there.
TEST(ArraySplitStream, CountsBeyondTheirPartAreRefused) {
  TestServer::Server::Options options;
  options.connectOptions = {{P::ConnectOption_SplitBatchCommands, TestServer::ConnectOptionSetting::Kind::Bool, 1, ""}};
  TestServer::Server server(options);
  ASSERT_TRUE(server.start());
  TestServer::logOn(server, 0)->executeDirect("CREATE TABLE K (A INT)", true);
  testsupport::ConnectionOnServer client;
  ASSERT_EQ(TROBIX_OK, client.connect(server, {{"AUTOCOMMIT", "0"}})) << client.errorText();
  void* memory = client.connection->allocator.allocate(sizeof(PreparedStatement));
  PreparedStatement* prepared = new (memory) PreparedStatement(*client.connection);
  ASSERT_EQ(TROBIX_OK, prepared->prepare("INSERT INTO K VALUES (?)", -3, TROBIX_StringEncodingType::Ascii))
      << client.errorText(prepared->error());
  std::vector<std::int32_t> keys = {1, 2, 3};
  ASSERT_EQ(TROBIX_OK, prepared->setRowArraySize(3));
  ASSERT_EQ(TROBIX_OK, prepared->bindParameter(1, TROBIX_HOSTTYPE_INT4, keys.data(), nullptr, 0, 0, 0, false));
  for (const BrokenArrayCounts& c : kBrokenArrayCounts) {
    SCOPED_TRACE(c.name);
    // The case before lost its transaction with its session, and nothing
    // goes out in it until it is rolled back; the rollback's answer does not
    // matter.
    static_cast<void>(client.connection->rollback());
    answerArrayWith(server, c);
    EXPECT_EQ(TROBIX_NOT_OK, prepared->executeBatchSelector());
    // The stream marks its one request as its first packet only (the plain
    // road marks it first and last).
    Bytes request;
    for (std::size_t session = 0; session < server.sessionCount(); ++session)
      for (const Bytes& r : server.requests(session))
        if (TestServer::messageTypeOf(r) == P::MessageType_Execute) request = r;
    const std::size_t at = partOffsetOf(request, P::PartKind_Parameters);
    ASSERT_NE(std::string::npos, at);
    EXPECT_EQ(1, request[at + 1]);
    EXPECT_EQ((std::vector<int>{c.error, kNotProcessed, kNotProcessed}), errorCodesOf(prepared->error()))
        << client.errorText(prepared->error());
    EXPECT_EQ(std::vector<std::int32_t>(3, TROBIX_EXECUTE_FAILED), rowStatusesOf(*prepared));
    EXPECT_EQ(0, prepared->getRowsAffected());
  }
  server.setReplyBuilder(P::MessageType_Execute, nullptr);
  prepared->~PreparedStatement();
  client.connection->allocator.deallocate(prepared);
}

// The client trace while it lives: its text goes to `text` on destruction.
std::mutex g_arrayTraceMutex;
std::string g_arrayTrace;
void recordArrayTrace(const char* text, std::size_t length) {
  std::lock_guard<std::mutex> guard(g_arrayTraceMutex);
  g_arrayTrace.append(text, length);
}
class ArrayTraceRecording {
 public:
  explicit ArrayTraceRecording(std::string& text) : m_text(text), m_runtime(*static_cast<ClientRuntime*>(GetClientRuntime())) {
    m_runtime.setExternalTracewriter(&recordArrayTrace);
    m_runtime.setTraceOptions("a:D");
    refreshTraceFlags(m_runtime);
  }
  ~ArrayTraceRecording() {
    m_runtime.setExternalTracewriter(nullptr);
    m_runtime.setTraceOptions(nullptr);
    refreshTraceFlags(m_runtime);
    std::lock_guard<std::mutex> guard(g_arrayTraceMutex);
    m_text.swap(g_arrayTrace);
    g_arrayTrace.clear();
  }
  ArrayTraceRecording(const ArrayTraceRecording&) = delete;
  ArrayTraceRecording& operator=(const ArrayTraceRecording&) = delete;

 private:
  std::string& m_text;
  ClientRuntime& m_runtime;
};

// An array's -1 is its row's "done, count unknown". Reading it as one row
// is the single INSERT's rule, and so is the trace line that says the
// client changed the count: the array's trace must not claim it.
TEST_F(ArrayOnServer, AMinusOneCountOfAnInsertArrayIsNotTracedAsChanged) {
  connectOrFail();
  run("CREATE TABLE K (A INT)");
  ASSERT_EQ(TROBIX_OK, prepare(*prepared, "INSERT INTO K VALUES (?)")) << preparedError();
  std::vector<std::int32_t> keys = {1, 2, 3};
  bindInts(keys);
  const BrokenArrayCounts sound = {"first count -1", {-1, 1, 1}, 3};
  answerArrayWith(server, sound);
  std::string text;
  TROBIX_Retcode rc = TROBIX_NOT_OK;
  {
    ArrayTraceRecording recording(text);
    rc = prepared->executeBatchSelector();
  }
  server.setReplyBuilder(P::MessageType_Execute, nullptr);
  // An array row's -1 leaves its status as it was, failed; the reply names
  // no error for it, so the row fails with -10511 and so does the call.
  EXPECT_EQ(TROBIX_NOT_OK, rc);
  EXPECT_EQ(std::vector<int>{-10511}, errorCodes());
  EXPECT_EQ((std::vector<std::int32_t>{TROBIX_EXECUTE_FAILED, 1, 1}), statuses());
  EXPECT_NE(std::string::npos, text.find("::EXECUTE BATCH")) << text;
  EXPECT_NE(std::string::npos, text.find("AFFECTED BATCH ROW 1 : TROBIX_EXECUTE_FAILED")) << text;
  EXPECT_EQ(std::string::npos, text.find("CLIENT MODIFIED")) << text;
  EXPECT_EQ(std::string::npos, text.find("RESULT COUNT")) << text;
}

// The last row's LOB does not fit behind the row before it, so that row goes
// first in a request of its own and the LOB's row follows alone; its LOB
// goes on in a WriteLOB request after the execute reply counted the row -2
// (or -3, done without a count, when row 0's key is stored already and the
// server refuses it). The WriteLOB reply counts the LOB's row alone; its
// counts are held to the same test as the execute reply's, and a broken one
// ends its session (-10807). The LOB's row completes only with a WriteLOB
// reply that holds up.
TEST_F(ArrayOnServer, TheLOBRowOfAnArrayCompletesOnlyWithASoundWriteLOBReply) {
  connectOrFail();
  const std::string big(static_cast<std::size_t>(connection->getPacketSize()) + 100, 'b');
  const int F = TROBIX_EXECUTE_FAILED;
  const int N = TROBIX_SUCCESS_NO_INFO;
  const struct Case {
    const char* name;
    bool rowOneFails;                  // its key is stored already
    std::vector<std::int32_t> counts;  // sent in the WriteLOB reply; none: an error reply
    std::int16_t announced;
    std::vector<std::int32_t> statuses;
    bool refused;
    std::int64_t rowsAffected;
  } kCases[] = {
      {"a sound count", true, {1}, 1, {F, 1}, false, 1},
      // Refused, the reply ends its session; the LOB's row went with the
      // last WriteLOB request, and under autocommit may be stored.
      {"a count of -4 behind a -3", true, {-3, -4}, 2, {F, N}, true, 0},
      {"a count of -4", true, {-4}, 1, {F, N}, true, 0},
      {"two counts announced, -3 sent", true, {-3}, 2, {F, N}, true, 0},
      {"two counts announced, 1 sent", true, {1}, 2, {F, N}, true, 0},
      {"the WriteLOB fails", false, {}, 0, {1, F}, false, 1},
      {"the WriteLOB fails behind a refused row", true, {}, 0, {F, F}, false, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    run("CREATE TABLE W (ID INT PRIMARY KEY, C CLOB)");
    if (c.rowOneFails) run("INSERT INTO W VALUES (1, 'x')");
    TestServer::Hooks hooks;
    hooks.lobRowsWithExecute = true;
    server.setHooks(hooks);
    server.setReplyBuilder(P::MessageType_WriteLOB, [&c](const Bytes& request) {
      if (c.counts.empty())
        return TestServer::errorReply(TestServer::requestSessionId(request), TestServer::requestPacketCount(request),
                                      2, "HY000", "the LOB cannot be written");
      // Names the locator of the request, then the counts.
      const Bytes locator(request.begin() + 72, request.begin() + 80);
      Bytes counts;
      for (const std::int32_t n : c.counts) {
        const Bytes value = statementtest::le32(n);
        counts.insert(counts.end(), value.begin(), value.end());
      }
      Bytes bytes = statementtest::reply(
          P::FunctionCode_Insert, {statementtest::part(P::PartKind_WriteLOBReply, 0, 1, locator),
                                   statementtest::part(P::PartKind_RowsAffected, 0, c.announced, counts)});
      std::copy(request.begin(), request.begin() + 12, bytes.begin());  // session id, packet count
      return bytes;
    });
    ASSERT_EQ(TROBIX_OK, prepare(*prepared, "INSERT INTO W VALUES (?, ?)")) << preparedError();
    std::vector<std::int32_t> keys = {1, 2};
    std::vector<const char*> addresses = {"a", big.data()};
    std::vector<TROBIX_Length> indicators = {1, static_cast<TROBIX_Length>(big.size())};
    ASSERT_EQ(TROBIX_OK, prepared->setRowArraySize(2));
    ASSERT_EQ(TROBIX_OK, prepared->bindParameter(1, TROBIX_HOSTTYPE_INT4, keys.data(), nullptr, 0, 0, 0, false));
    ASSERT_EQ(TROBIX_OK, prepared->bindParameterAddr(2, TROBIX_HOSTTYPE_ASCII, addresses.data(), indicators.data(),
                                                     0, false));
    const std::size_t executes = sentOfTypeByAll(P::MessageType_Execute);
    const std::size_t writes = sentOfTypeByAll(P::MessageType_WriteLOB);
    EXPECT_EQ(TROBIX_NOT_OK, prepared->executeBatchSelector());
    server.setReplyBuilder(P::MessageType_WriteLOB, nullptr);
    server.setHooks(TestServer::Hooks());
    EXPECT_EQ(2u, sentOfTypeByAll(P::MessageType_Execute) - executes);
    EXPECT_EQ(1u, sentOfTypeByAll(P::MessageType_WriteLOB) - writes);
    EXPECT_EQ(c.statuses, statuses());
    const std::vector<int> codes = errorCodes();
    EXPECT_EQ(c.refused, std::find(codes.begin(), codes.end(), -10807) != codes.end()) << preparedError();
    EXPECT_EQ(c.rowsAffected, prepared->getRowsAffected());
    release(prepared);
    prepared = newPrepared();
    run("DROP TABLE W");
  }
}

TEST_F(ArrayOnServer, ARowThatDoesNotConvertEndsTheStreamAfterTheRowsBeforeIt) {
  connectOrFail();
  run("CREATE TABLE K (A DECIMAL(5,0))");
  ASSERT_EQ(TROBIX_OK, prepare(*prepared, "INSERT INTO K VALUES (?)")) << preparedError();
  // Packed decimals of 5 digits, 3 bytes each; row 5 is no packed decimal.
  unsigned char values[7][3] = {{0x00, 0x00, 0x1C}, {0x00, 0x00, 0x2C}, {0x00, 0x00, 0x3C}, {0x00, 0x00, 0x4C},
                                {0xFF, 0xFF, 0xFF}, {0x00, 0x00, 0x6C}, {0x00, 0x00, 0x7C}};
  const TROBIX_Length code = 0x40000000 + 256 * 5;
  std::vector<TROBIX_Length> indicators(7, code);
  ASSERT_EQ(TROBIX_OK, prepared->setRowArraySize(7));
  ASSERT_EQ(TROBIX_OK,
            prepared->bindParameter(1, TROBIX_HOSTTYPE_DECIMAL, values, indicators.data(), code, 0, 0, false));
  EXPECT_EQ(TROBIX_NOT_OK, prepared->executeBatchSelector());
  // Rows 1-4 went out in one request and stand.
  EXPECT_EQ(std::vector<Sent>{sent(4, 4)}, executes());
  const int F = TROBIX_EXECUTE_FAILED;
  EXPECT_EQ((std::vector<std::int32_t>{1, 1, 1, 1, F, F, F}), statuses());
  const std::vector<int> codes = errorCodes();
  ASSERT_EQ(3u, codes.size()) << preparedError();
  EXPECT_NE(kNotProcessed, codes[0]);
  EXPECT_EQ(kNotProcessed, codes[1]);
  EXPECT_EQ(4, countRows("K"));

  // In the first row of a request nothing goes out.
  const std::size_t before = server.requests(0).size();
  values[0][0] = 0xFF;
  EXPECT_EQ(TROBIX_NOT_OK, prepared->executeBatchSelector());
  EXPECT_TRUE(executes(before).empty());
  EXPECT_EQ(std::vector<std::int32_t>(7, F), statuses());
  EXPECT_EQ(7u, prepared->error().getTotalErrorCount());
}

TEST_F(ArrayOnServer, RefusedBeforeAnythingIsSent) {
  connectOrFail();
  run("CREATE TABLE K (A INT, B BLOB)");
  std::vector<std::int32_t> keys(40000, 1);
  std::vector<TROBIX_Length> indicators(40000, 4);
  const struct Case {
    const char* sql;
    int native;
    int position;  // bound position (0: bind 1 only)
    TROBIX_HostType type;
  } kCases[] = {
      {"SELECT A FROM K WHERE A = ?", -10603, 0, TROBIX_HOSTTYPE_INT4},
      {"CALL INOUT_INTEGER(?, ?)", -10604, 0, TROBIX_HOSTTYPE_INT4},
      {"INSERT INTO K VALUES (?, ?)", -10304, 0, TROBIX_HOSTTYPE_INT4},      // position 2 unbound
      {"INSERT INTO K VALUES (NULL, ?)", -10345, 0, TROBIX_HOSTTYPE_BLOB},  // a LOB object: error 120
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.sql);
    ASSERT_EQ(TROBIX_OK, prepare(*prepared, c.sql)) << preparedError();
    ASSERT_EQ(TROBIX_OK, prepared->clearParameters(true, true));
    ASSERT_EQ(TROBIX_OK, prepared->setRowArraySize(40000));
    ASSERT_EQ(TROBIX_OK, prepared->bindParameter(1, c.type, keys.data(), indicators.data(), 0, 0, 0, false));
    const std::size_t before = server.requests(0).size();
    EXPECT_EQ(TROBIX_NOT_OK, prepared->executeBatchSelector());
    EXPECT_EQ(c.native, prepared->error().getErrorCode(0)) << preparedError();
    EXPECT_TRUE(executes(before).empty());
    EXPECT_EQ(std::vector<std::int32_t>(40000, TROBIX_EXECUTE_FAILED), statuses());
  }
  EXPECT_EQ(0, countRows("K"));
}

TEST_F(ArrayOnServer, ALostReplyEndsTheStreamWithoutSendingAgain) {
  connectOrFail({{"AUTOCOMMIT", "1"}, {"RECONNECT", "1"}});
  run("CREATE TABLE K (A INT)");
  ASSERT_EQ(TROBIX_OK, prepare(*prepared, "INSERT INTO K VALUES (?)")) << preparedError();
  std::vector<char> texts;
  bindThreeWideRows(texts);
  TestServer::Hooks hooks;
  hooks.loseExecuteReply = 2;
  server.setHooks(hooks);
  EXPECT_EQ(TROBIX_NOT_OK, prepared->executeBatchSelector());
  server.setHooks(TestServer::Hooks());
  EXPECT_EQ((std::vector<int>{-10807, kNotProcessed}), errorCodes());
  EXPECT_EQ(2u, executes().size());  // none sent again
  const int F = TROBIX_EXECUTE_FAILED;
  EXPECT_EQ((std::vector<std::int32_t>{1, F, F}), statuses());
  // Row 1 once; row 2 ran before its reply was lost, row 3 never went.
  direct->execute("SELECT A FROM K ORDER BY A", -3, TROBIX_StringEncodingType::Ascii, true);
  EXPECT_EQ((std::vector<int>{1, 2}), intColumn(*direct));
}

TEST_F(ArrayOnServer, ASessionResetBeforeTheArrayEndsItWithTheReconnect) {
  connectOrFail({{"AUTOCOMMIT", "1"}, {"RECONNECT", "1"}});
  run("CREATE TABLE K (A INT)");
  ASSERT_EQ(TROBIX_OK, prepare(*prepared, "INSERT INTO K VALUES (?)")) << preparedError();
  std::vector<std::int32_t> keys = {1, 2, 3};
  bindInts(keys);
  TestServer::Hooks hooks;
  hooks.resetIdle = true;
  server.setHooks(hooks);
  run("SELECT 1 FROM DUMMY");
  server.setHooks(TestServer::Hooks());
  ASSERT_TRUE(server.waitForReset(0));
  EXPECT_EQ(TROBIX_NOT_OK, prepared->executeBatchSelector());
  EXPECT_EQ(-10108, prepared->error().getErrorCode(0)) << preparedError();
  EXPECT_EQ(0, countRows("K"));
  ASSERT_EQ(TROBIX_OK, prepared->executeBatchSelector()) << preparedError();
  EXPECT_EQ((std::vector<std::int32_t>{1, 1, 1}), statuses());
  EXPECT_EQ(3, countRows("K"));
}

// 100,000 rows of four types with NULLs, bound column-wise, row-wise and by
// address, read back equal.
TEST_F(ArrayOnServer, ManyRowsOfEveryLayoutReadBackEqual) {
  connectOrFail();
  const int rows = 100000;
  struct Row {
    std::int32_t a;
    std::int64_t b;
    unsigned char c[10];  // packed DECIMAL(18,2)
    SQL_TIMESTAMP_STRUCT d;
    TROBIX_Length ia, ib, ic, id;
  };
  const TROBIX_Length decimalCode = 0x40000000 + 256 * 18 + 2;
  std::vector<Row> data(rows);
  for (int r = 0; r < rows; ++r) {
    Row& row = data[static_cast<std::size_t>(r)];
    row.a = r;
    row.b = std::int64_t(r) * 1000003;
    std::memset(row.c, 0, sizeof row.c);
    // r as the 18 digits before the sign: r * 100 with 2 decimals is r.00.
    std::int64_t digits = std::int64_t(r) * 100;
    for (int nibble = 17; nibble >= 0 && digits > 0; --nibble, digits /= 10) {
      const int position = nibble + 1;  // 19 nibbles then the sign
      row.c[position / 2] = static_cast<unsigned char>(row.c[position / 2] | (digits % 10) << (position % 2 ? 0 : 4));
    }
    row.c[9] = static_cast<unsigned char>(row.c[9] | 0x0C);
    row.d = SQL_TIMESTAMP_STRUCT();
    row.d.year = static_cast<std::int16_t>(2000 + r % 25);
    row.d.month = static_cast<std::uint16_t>(1 + r % 12);
    row.d.day = static_cast<std::uint16_t>(1 + r % 28);
    row.d.hour = static_cast<std::uint16_t>(r % 24);
    row.d.minute = static_cast<std::uint16_t>(r % 60);
    row.d.second = static_cast<std::uint16_t>(r % 59);
    row.ia = r % 7 == 3 ? -1 : 4;
    row.ib = r % 11 == 5 ? -1 : 8;
    row.ic = r % 13 == 6 ? -1 : decimalCode;
    row.id = r % 17 == 8 ? -1 : 16;
  }
  enum Layout { ColumnWise, RowWise, ByAddress };
  for (const Layout layout : {ColumnWise, RowWise, ByAddress}) {
    SCOPED_TRACE(layout);
    run("CREATE TABLE M (A INT, B BIGINT, C DECIMAL(18,2), D TIMESTAMP)");
    ASSERT_EQ(TROBIX_OK, prepare(*prepared, "INSERT INTO M VALUES (?, ?, ?, ?)")) << preparedError();
    ASSERT_EQ(TROBIX_OK, prepared->clearParameters(true, true));
    ASSERT_EQ(TROBIX_OK, prepared->setRowArraySize(rows));
    // Column-wise: one array per column; the others read the rows.
    std::vector<std::int32_t> as(rows);
    std::vector<std::int64_t> bs(rows);
    std::vector<unsigned char> cs(static_cast<std::size_t>(rows) * 10);
    std::vector<SQL_TIMESTAMP_STRUCT> ds(rows);
    std::vector<TROBIX_Length> is(static_cast<std::size_t>(rows) * 4);
    std::vector<void*> pa(rows), pb(rows), pc(rows), pd(rows);
    for (int r = 0; r < rows; ++r) {
      const Row& row = data[static_cast<std::size_t>(r)];
      const std::size_t k = static_cast<std::size_t>(r);
      as[k] = row.a;
      bs[k] = row.b;
      std::memcpy(&cs[k * 10], row.c, 10);
      ds[k] = row.d;
      is[k] = row.ia;
      is[rows + k] = row.ib;
      is[2 * rows + k] = row.ic;
      is[3 * rows + k] = row.id;
      pa[k] = &data[k].a;
      pb[k] = &data[k].b;
      pc[k] = data[k].c;
      pd[k] = &data[k].d;
    }
    Row& first = data[0];
    if (layout == ColumnWise) {
      ASSERT_EQ(TROBIX_OK, prepared->setBindingType(0));
      ASSERT_EQ(TROBIX_OK, prepared->bindParameter(1, TROBIX_HOSTTYPE_INT4, as.data(), &is[0], 0, 0, 0, false));
      ASSERT_EQ(TROBIX_OK, prepared->bindParameter(2, TROBIX_HOSTTYPE_INT8, bs.data(), &is[rows], 0, 0, 0, false));
      ASSERT_EQ(TROBIX_OK, prepared->bindParameter(3, TROBIX_HOSTTYPE_DECIMAL, cs.data(), &is[2 * rows], decimalCode,
                                                   0, 0, false));
      ASSERT_EQ(TROBIX_OK,
                prepared->bindParameter(4, TROBIX_HOSTTYPE_ODBCTIMESTAMP, ds.data(), &is[3 * rows], 0, 0, 0, false));
    } else if (layout == RowWise) {
      ASSERT_EQ(TROBIX_OK, prepared->setBindingType(sizeof(Row)));
      ASSERT_EQ(TROBIX_OK, prepared->bindParameter(1, TROBIX_HOSTTYPE_INT4, &first.a, &first.ia, 0, 0, 0, false));
      ASSERT_EQ(TROBIX_OK, prepared->bindParameter(2, TROBIX_HOSTTYPE_INT8, &first.b, &first.ib, 0, 0, 0, false));
      ASSERT_EQ(TROBIX_OK,
                prepared->bindParameter(3, TROBIX_HOSTTYPE_DECIMAL, first.c, &first.ic, decimalCode, 0, 0, false));
      ASSERT_EQ(TROBIX_OK,
                prepared->bindParameter(4, TROBIX_HOSTTYPE_ODBCTIMESTAMP, &first.d, &first.id, 0, 0, 0, false));
    } else {
      ASSERT_EQ(TROBIX_OK, prepared->setBindingType(0));
      ASSERT_EQ(TROBIX_OK, prepared->bindParameterAddr(1, TROBIX_HOSTTYPE_INT4, pa.data(), &is[0], 4, false));
      ASSERT_EQ(TROBIX_OK, prepared->bindParameterAddr(2, TROBIX_HOSTTYPE_INT8, pb.data(), &is[rows], 8, false));
      ASSERT_EQ(TROBIX_OK,
                prepared->bindParameterAddr(3, TROBIX_HOSTTYPE_DECIMAL, pc.data(), &is[2 * rows], decimalCode, false));
      ASSERT_EQ(TROBIX_OK,
                prepared->bindParameterAddr(4, TROBIX_HOSTTYPE_ODBCTIMESTAMP, pd.data(), &is[3 * rows], 16, false));
    }
    ASSERT_EQ(TROBIX_OK, prepared->executeBatchSelector()) << preparedError();
    EXPECT_EQ(rows, prepared->getRowsAffected());
    EXPECT_EQ(std::vector<std::int32_t>(rows, 1), statuses());

    PreparedStatement* select = newPrepared();
    ASSERT_EQ(TROBIX_OK, prepare(*select, "SELECT A, B, C, D FROM M ORDER BY ROWID")) << errorText(select->error());
    ASSERT_EQ(TROBIX_OK, select->execute()) << errorText(select->error());
    ResultSet* rs = dynamic_cast<ResultSet*>(select->getResultSet());
    ASSERT_NE(nullptr, rs);
    int mismatches = 0;
    int r = 0;
    for (; rs->next() == TROBIX_OK && mismatches < 5; ++r) {
      const Row& row = data[static_cast<std::size_t>(r)];
      std::int32_t a = 0;
      std::int64_t b = 0;
      double c = 0;
      SQL_TIMESTAMP_STRUCT d = {};
      TROBIX_Length ia = 0, ib = 0, ic = 0, id = 0;
      rs->getObject(1, &a, 4, TROBIX_HOSTTYPE_INT4, &ia, false);
      rs->getObject(2, &b, 8, TROBIX_HOSTTYPE_INT8, &ib, false);
      rs->getObject(3, &c, 8, TROBIX_HOSTTYPE_DOUBLE, &ic, false);
      rs->getObject(4, &d, sizeof d, TROBIX_HOSTTYPE_ODBCTIMESTAMP, &id, false);
      const bool equal = (row.ia == -1 ? ia == -1 : a == row.a) && (row.ib == -1 ? ib == -1 : b == row.b) &&
                         (row.ic == -1 ? ic == -1 : c == r) &&
                         (row.id == -1 ? id == -1 : std::memcmp(&d, &row.d, sizeof d) == 0);
      if (!equal) {
        ++mismatches;
        ADD_FAILURE() << "row " << r << ": " << a << " " << b << " " << c << " " << d.year;
      }
    }
    EXPECT_EQ(rows, r);
    release(select);
    run("DROP TABLE M");
  }
}

TEST_F(ArrayOnServer, AnArrayUnderAutocommitOffIsOneTransaction) {
  connectOrFail({{"AUTOCOMMIT", "0"}});
  run("CREATE TABLE K (A INT)");
  ASSERT_EQ(TROBIX_OK, connection->commit());
  testsupport::ConnectionOnServer other;
  ASSERT_EQ(TROBIX_OK, other.connect(server, {{"AUTOCOMMIT", "1"}}));
  Statement* reader = createStatement(*other.connection);
  const auto othersCount = [&] {
    reader->execute("SELECT COUNT(*) FROM K", -3, TROBIX_StringEncodingType::Ascii, true);
    const std::vector<int> values = intColumn(*reader);
    return values.size() == 1 ? values[0] : -1;
  };
  ASSERT_EQ(TROBIX_OK, prepare(*prepared, "INSERT INTO K VALUES (?)")) << preparedError();
  std::vector<std::int32_t> keys(5000, 9);
  bindInts(keys);
  ASSERT_EQ(TROBIX_OK, prepared->executeBatchSelector()) << preparedError();
  EXPECT_EQ(0, othersCount());
  ASSERT_EQ(TROBIX_OK, connection->commit());
  EXPECT_EQ(5000, othersCount());
  ASSERT_EQ(TROBIX_OK, prepared->executeBatchSelector()) << preparedError();
  ASSERT_EQ(TROBIX_OK, connection->rollback());
  EXPECT_EQ(5000, othersCount());
  EXPECT_EQ(5000, countRows("K"));
  releaseStatement(*other.connection, reader);
}

}  // namespace
}  // namespace TROBIX
