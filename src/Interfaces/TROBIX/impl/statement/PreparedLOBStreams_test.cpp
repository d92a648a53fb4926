// LOB values streamed after their execute, against the loopback server:
// arrays whose rows carry LOB values (each row followed by its LOB data in
// the request, the last row's LOB finished in WriteLOB requests when it does
// not fit, whichever reply counts the rows), bound or handed over at execute
// piece by piece, with the client's memory at about a packet whatever the
// row count, and a row the server refuses in the middle of such an array.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "Interfaces/TROBIX/impl/Environment.hpp"
#include "Interfaces/TROBIX/impl/statement/PreparedServerFixture.hpp"
#include "Interfaces/TROBIX/impl/statement/StatementTestSupport.hpp"
#include "testsupport/PeakBytesAllocator.hpp"

namespace TROBIX {
namespace {

using namespace preparedtest;

constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz";

// Row r's text: `length` letters of the alphabet from letter r % 26 on, so
// the server can build the same value to compare with.
std::string rowText(int row, std::size_t length) {
  std::string text(length, ' ');
  for (std::size_t k = 0; k < length; ++k) text[k] = kAlphabet[(k + static_cast<std::size_t>(row)) % 26];
  return text;
}

// How an array's LOB values reach the library.
enum class Handover { Bound, AtExecute };

const char* nameOf(Handover h) { return h == Handover::Bound ? "bound" : "at execute"; }

constexpr TROBIX_Length kNull = -1;

class ArrayLOBOnServer : public PreparedOnServer {
 protected:
  // The rows of an array: key r and, in C, rowText(r, sizes[r]) (kNull: NULL).
  struct LOBRows {
    explicit LOBRows(const std::vector<TROBIX_Length>& sizes) {
      for (std::size_t r = 0; r < sizes.size(); ++r) {
        keys.push_back(static_cast<std::int32_t>(r));
        texts.push_back(rowText(static_cast<int>(r), sizes[r] < 0 ? 0 : static_cast<std::size_t>(sizes[r])));
        lengths.push_back(sizes[r]);
      }
      for (const std::string& t : texts) addresses.push_back(t.data());
    }
    std::vector<std::int32_t> keys;
    std::vector<std::string> texts;
    std::vector<const char*> addresses;
    std::vector<TROBIX_Length> lengths;
    std::vector<TROBIX_Length> indicators;
  };
  // Binds `rows` to "INSERT INTO L VALUES (?, ?)" prepared in `statement`
  // and executes the array; values at execute go in pieces of `piece`
  // bytes. `asked` gets the rows whose value was asked for, in order.
  TROBIX_Retcode executeArray(PreparedStatement& statement, LOBRows& rows, Handover handover, std::size_t piece,
                              std::vector<std::size_t>& asked) {
    rows.indicators = rows.lengths;
    if (handover == Handover::AtExecute)
      for (TROBIX_Length& i : rows.indicators) i = i == kNull ? kNull : -2;
    const std::int64_t n = static_cast<std::int64_t>(rows.keys.size());
    if (statement.setRowArraySize(n) != TROBIX_OK ||
        statement.bindParameter(1, TROBIX_HOSTTYPE_INT4, rows.keys.data(), nullptr, 0, 0, 0, false) != TROBIX_OK ||
        statement.bindParameterAddr(2, TROBIX_HOSTTYPE_ASCII, rows.addresses.data(), rows.indicators.data(), 0,
                                    false) != TROBIX_OK)
      return TROBIX_NOT_OK;
    TROBIX_Retcode rc = statement.executeBatchSelector();
    while (rc == TROBIX_NEED_DATA) {
      short index = 0;
      void* address = nullptr;
      rc = statement.nextParameter(index, address);
      if (rc != TROBIX_NEED_DATA) break;
      const auto row = std::find(rows.addresses.begin(), rows.addresses.end(), static_cast<const char*>(address));
      if (index != 2 || row == rows.addresses.end()) return TROBIX_NOT_OK;
      const std::size_t r = static_cast<std::size_t>(row - rows.addresses.begin());
      asked.push_back(r);
      const std::string& text = rows.texts[r];
      std::size_t at = 0;
      do {
        TROBIX_Length length = static_cast<TROBIX_Length>(std::min(piece, text.size() - at));
        rc = statement.putData(const_cast<char*>(text.data() + at), &length);
        at += static_cast<std::size_t>(length);
      } while (rc == TROBIX_OK && at < text.size());
      if (rc != TROBIX_OK) return rc;
      rc = TROBIX_NEED_DATA;
    }
    return rc;
  }
  // The sizes of the requests the server received from request `from` of
  // session 0 on.
  std::vector<std::size_t> requestSizes(std::size_t from) const {
    std::vector<std::size_t> sizes;
    const std::vector<Bytes> requests = server.requests(0);
    for (std::size_t i = from; i < requests.size(); ++i) sizes.push_back(requests[i].size());
    return sizes;
  }
  // How many rows of L hold exactly the text rowText(A + shift, its
  // length) in `column`.
  int rowsEqualToTheirText(const char* column = "C", int shift = 0) {
    const std::string c = column;
    const std::string sql = "SELECT COUNT(*) FROM L WHERE CAST(" + c + " AS TEXT) = SUBSTR(REPLACE(HEX(ZEROBLOB(LENGTH(" +
                            c + ") / 26 + 2)), '00', 'abcdefghijklmnopqrstuvwxyz'), (A + " + std::to_string(shift) +
                            ") % 26 + 1, LENGTH(" + c + "))";
    run(sql.c_str());
    const std::vector<int> n = intColumn(*direct);
    return n.size() == 1 ? n[0] : -1;
  }
  std::vector<int> lengths(const char* column = "C") {
    const std::string sql = std::string("SELECT LENGTH(") + column + ") FROM L ORDER BY A";
    run(sql.c_str());
    return intColumn(*direct);
  }
  // Hands `text` over in pieces of `piece` bytes.
  void putPieces(const std::string& text, std::size_t piece) {
    std::size_t at = 0;
    do {
      const std::size_t n = std::min(piece, text.size() - at);
      TROBIX_Length length = static_cast<TROBIX_Length>(n);
      ASSERT_EQ(TROBIX_OK, prepared->putData(const_cast<char*>(text.data() + at), &length)) << preparedError();
      at += n;
    } while (at < text.size());
  }
  std::vector<std::int32_t> statuses() const {
    return std::vector<std::int32_t>(prepared->getRowStatus(), prepared->getRowStatus() + prepared->getRowArraySize());
  }
};

// Six rows in a 1 MiB packet: rows 0 and 1 in the first request, row 2 in
// the second (the rows before a LOB that goes on go first, on their own),
// the rest of row 2's 2.5 MB in two WriteLOB requests, rows 3 to 5 in the
// third request.
TEST_F(ArrayLOBOnServer, RowsWithLOBsCrossingRequestsReadBackEqual) {
  connectOrFail();
  const std::vector<std::size_t> sizes = {300000, 300000, 2500000, 10, 0, 700000};
  std::vector<std::string> texts;
  for (std::size_t r = 0; r < sizes.size(); ++r) texts.push_back(rowText(static_cast<int>(r), sizes[r]));
  std::vector<std::int32_t> keys;
  std::vector<const char*> addresses;
  std::vector<TROBIX_Length> indicators;
  for (std::size_t r = 0; r < sizes.size(); ++r) {
    keys.push_back(static_cast<std::int32_t>(r));
    addresses.push_back(texts[r].data());
    indicators.push_back(static_cast<TROBIX_Length>(sizes[r]));
  }
  const int kNoCount = TROBIX_SUCCESS_NO_INFO;
  const struct Case {
    const char* name;
    bool rowsWithExecute;
    std::vector<std::int32_t> statuses;
  } kCases[] = {
      {"rows counted in the last WriteLOB reply", false, {1, 1, 1, 1, 1, 1}},
      // The Execute reply counts the row whose LOB goes on as done, no count.
      {"rows counted with the Execute", true, {1, 1, kNoCount, 1, 1, 1}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    run("CREATE TABLE L (A INT, C CLOB)");
    TestServer::Hooks hooks;
    hooks.lobRowsWithExecute = c.rowsWithExecute;
    server.setHooks(hooks);
    ASSERT_EQ(TROBIX_OK, prepare(*prepared, "INSERT INTO L VALUES (?, ?)")) << preparedError();
    ASSERT_EQ(TROBIX_OK, prepared->setRowArraySize(static_cast<std::int64_t>(sizes.size())));
    ASSERT_EQ(TROBIX_OK, prepared->bindParameter(1, TROBIX_HOSTTYPE_INT4, keys.data(), nullptr, 0, 0, 0, false));
    ASSERT_EQ(TROBIX_OK, prepared->bindParameterAddr(2, TROBIX_HOSTTYPE_ASCII, addresses.data(), indicators.data(),
                                                     0, false));
    const std::size_t executes = sentOfType(P::MessageType_Execute);
    const std::size_t writes = sentOfType(P::MessageType_WriteLOB);
    EXPECT_EQ(TROBIX_OK, prepared->executeBatchSelector()) << preparedError();
    EXPECT_EQ(c.statuses, statuses());
    EXPECT_EQ(3u, sentOfType(P::MessageType_Execute) - executes);
    EXPECT_EQ(2u, sentOfType(P::MessageType_WriteLOB) - writes);
    EXPECT_EQ((std::vector<int>{300000, 300000, 2500000, 10, 0, 700000}), lengths());
    EXPECT_EQ(6, rowsEqualToTheirText());
    run("DROP TABLE L");
  }
}

// One row, key 0: C and D both CLOBs, either asked for at execute (given
// in pieces) or bound now (C also as NULL). The execute goes when a LOB no
// longer fits; the rest follows in WriteLOB requests.
TEST_F(ArrayLOBOnServer, LOBValuesAtExecuteReadBackEqual) {
  connectOrFail();
  const struct Case {
    const char* name;
    std::size_t c, d;          // lengths
    bool cBound;               // C bound now, not at execute
    std::size_t piece;         // piece size of the values at execute
    bool streamed;             // data goes in WriteLOB requests
    bool cNull = false;        // C bound now as NULL
  } kCases[] = {
      {"both small", 12, 3, false, 5, false},
      {"the first larger than the packet", 2800000, 10, false, 400000, true},
      {"both larger than the packet", 1500000, 1500000, false, 500000, true},
      {"one bound now and large, one at execute", 600000, 1200000, true, 600000, true},
      {"an empty value at execute", 0, 5, false, 5, false},
      {"a NULL bound now, one at execute", 0, 1200000, true, 500000, true, true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    run("CREATE TABLE L (A INT, C CLOB, D CLOB)");
    ASSERT_EQ(TROBIX_OK, prepare(*prepared, "INSERT INTO L VALUES (?, ?, ?)")) << preparedError();
    std::int32_t key = 0;
    const std::string ctext = rowText(0, c.c);
    const std::string dtext = rowText(1, c.d);
    TROBIX_Length cIndicator = c.cNull ? -1 : c.cBound ? static_cast<TROBIX_Length>(c.c) : -2;
    TROBIX_Length dIndicator = -2;
    ASSERT_EQ(TROBIX_OK, prepared->bindParameter(1, TROBIX_HOSTTYPE_INT4, &key, nullptr, 0, 0, 0, false));
    ASSERT_EQ(TROBIX_OK, prepared->bindParameter(2, TROBIX_HOSTTYPE_ASCII, const_cast<char*>(ctext.data()),
                                                 &cIndicator, static_cast<TROBIX_Length>(c.c), 0, 0, false));
    ASSERT_EQ(TROBIX_OK, prepared->bindParameter(3, TROBIX_HOSTTYPE_ASCII, const_cast<char*>(dtext.data()),
                                                 &dIndicator, static_cast<TROBIX_Length>(c.d), 0, 0, false));
    const std::size_t executes = sentOfType(P::MessageType_Execute);
    const std::size_t writes = sentOfType(P::MessageType_WriteLOB);
    ASSERT_EQ(TROBIX_NEED_DATA, prepared->execute()) << preparedError();
    short index = 0;
    void* address = nullptr;
    if (!c.cBound) {
      ASSERT_EQ(TROBIX_NEED_DATA, prepared->nextParameter(index, address)) << preparedError();
      EXPECT_EQ(2, index);
      putPieces(ctext, c.piece);
    }
    ASSERT_EQ(TROBIX_NEED_DATA, prepared->nextParameter(index, address)) << preparedError();
    EXPECT_EQ(3, index);
    putPieces(dtext, c.piece);
    ASSERT_EQ(TROBIX_OK, prepared->nextParameter(index, address)) << preparedError();
    EXPECT_EQ(1u, sentOfType(P::MessageType_Execute) - executes);
    EXPECT_EQ(c.streamed, sentOfType(P::MessageType_WriteLOB) > writes);
    EXPECT_EQ(std::vector<int>{c.cNull ? -999 : static_cast<int>(c.c)}, lengths("C"));
    EXPECT_EQ(std::vector<int>{static_cast<int>(c.d)}, lengths("D"));
    EXPECT_EQ(c.cNull ? 0 : 1, rowsEqualToTheirText("C", 0));
    EXPECT_EQ(1, rowsEqualToTheirText("D", 1));
    run("DROP TABLE L");
  }
}

// Parameter 1 a LOB and parameter 2 a plain value, both at execute: the
// plain value is asked for first.
TEST_F(ArrayLOBOnServer, ALOBIsAskedForAfterThePlainValues) {
  connectOrFail();
  run("CREATE TABLE L (C CLOB, A INT)");
  ASSERT_EQ(TROBIX_OK, prepare(*prepared, "INSERT INTO L VALUES (?, ?)")) << preparedError();
  char unused[1] = {};
  std::int32_t key = 0;
  TROBIX_Length indicators[2] = {-2, -2};
  ASSERT_EQ(TROBIX_OK, prepared->bindParameter(1, TROBIX_HOSTTYPE_ASCII, unused, &indicators[0], 1, 0, 0, false));
  ASSERT_EQ(TROBIX_OK, prepared->bindParameter(2, TROBIX_HOSTTYPE_INT4, &key, &indicators[1], 0, 0, 0, false));
  ASSERT_EQ(TROBIX_NEED_DATA, prepared->execute()) << preparedError();
  short index = 0;
  void* address = nullptr;
  ASSERT_EQ(TROBIX_NEED_DATA, prepared->nextParameter(index, address));
  EXPECT_EQ(2, index);
  EXPECT_EQ(static_cast<void*>(&key), address);
  std::int32_t value = 3;
  TROBIX_Length four = 4;
  ASSERT_EQ(TROBIX_OK, prepared->putData(&value, &four)) << preparedError();
  ASSERT_EQ(TROBIX_NEED_DATA, prepared->nextParameter(index, address));
  EXPECT_EQ(1, index);
  putPieces(rowText(3, 100), 30);
  ASSERT_EQ(TROBIX_OK, prepared->nextParameter(index, address)) << preparedError();
  EXPECT_EQ(std::vector<int>{100}, lengths("C"));
  EXPECT_EQ(1, rowsEqualToTheirText("C", 0));
}

// Three rows, the CLOB of rows 0 and 2 at execute: row 2's value is larger
// than the packet; when a piece no longer fits, rows 0 and 1 go in a request
// of their own, row 2 in the next one, and the rest of its value follows in
// WriteLOB requests.
TEST_F(ArrayLOBOnServer, ArrayRowsTakeTheirLOBValuesAtExecute) {
  connectOrFail();
  run("CREATE TABLE L (A INT, C CLOB)");
  ASSERT_EQ(TROBIX_OK, prepare(*prepared, "INSERT INTO L VALUES (?, ?)")) << preparedError();
  std::int32_t keys[3] = {0, 1, 2};
  const std::string bound = rowText(1, 5000);
  const char* addresses[3] = {nullptr, bound.data(), nullptr};
  TROBIX_Length indicators[3] = {-2, 5000, -2};
  ASSERT_EQ(TROBIX_OK, prepared->setRowArraySize(3));
  ASSERT_EQ(TROBIX_OK, prepared->bindParameter(1, TROBIX_HOSTTYPE_INT4, keys, nullptr, 0, 0, 0, false));
  ASSERT_EQ(TROBIX_OK, prepared->bindParameterAddr(2, TROBIX_HOSTTYPE_ASCII, addresses, indicators, 0, false));
  const std::size_t executes = sentOfType(P::MessageType_Execute);
  const std::size_t writes = sentOfType(P::MessageType_WriteLOB);
  const std::size_t before = server.requests(0).size();
  ASSERT_EQ(TROBIX_NEED_DATA, prepared->executeBatchSelector()) << preparedError();
  short index = 0;
  void* address = nullptr;
  ASSERT_EQ(TROBIX_NEED_DATA, prepared->nextParameter(index, address)) << preparedError();
  EXPECT_EQ(2, index);
  putPieces(rowText(0, 70), 30);
  ASSERT_EQ(TROBIX_NEED_DATA, prepared->nextParameter(index, address)) << preparedError();
  EXPECT_EQ(2, index);
  putPieces(rowText(2, 2500000), 700000);
  ASSERT_EQ(TROBIX_OK, prepared->nextParameter(index, address)) << preparedError();
  EXPECT_EQ((std::vector<std::int32_t>{1, 1, 1}), statuses());
  EXPECT_EQ(2u, sentOfType(P::MessageType_Execute) - executes);
  EXPECT_GE(sentOfType(P::MessageType_WriteLOB) - writes, 2u);
  for (const std::size_t size : requestSizes(before)) EXPECT_LE(size, connection->getPacketSize());
  EXPECT_EQ((std::vector<int>{70, 5000, 2500000}), lengths());
  EXPECT_EQ(3, rowsEqualToTheirText());
}

// The session is lost before the reply to the first WriteLOB request of an
// array's last row: the stream ends failed, nothing goes twice, and under
// autocommit the waiting row leaves nothing behind. The row before it went
// in a request of its own and stands.
TEST_F(ArrayLOBOnServer, ALostWriteLOBReplyFailsTheRowsOfItsRequest) {
  connectOrFail({{"AUTOCOMMIT", "1"}, {"RECONNECT", "1"}});
  run("CREATE TABLE L (A INT, C CLOB)");
  ASSERT_EQ(TROBIX_OK, prepare(*prepared, "INSERT INTO L VALUES (?, ?)")) << preparedError();
  std::int32_t keys[2] = {0, 1};
  const std::string first = rowText(0, 10);
  const std::string second = rowText(1, 3000000);
  const char* addresses[2] = {first.data(), second.data()};
  TROBIX_Length indicators[2] = {10, 3000000};
  ASSERT_EQ(TROBIX_OK, prepared->setRowArraySize(2));
  ASSERT_EQ(TROBIX_OK, prepared->bindParameter(1, TROBIX_HOSTTYPE_INT4, keys, nullptr, 0, 0, 0, false));
  ASSERT_EQ(TROBIX_OK, prepared->bindParameterAddr(2, TROBIX_HOSTTYPE_ASCII, addresses, indicators, 0, false));
  TestServer::Hooks hooks;
  hooks.loseWriteLobReply = 1;
  server.setHooks(hooks);
  const std::size_t writes = server.requestCount(P::MessageType_WriteLOB);
  EXPECT_EQ(TROBIX_NOT_OK, prepared->executeBatchSelector());
  EXPECT_EQ(-10807, prepared->error().getErrorCode(0)) << preparedError();
  const int F = TROBIX_EXECUTE_FAILED;
  EXPECT_EQ((std::vector<std::int32_t>{1, F}), statuses());
  EXPECT_EQ(1u, server.requestCount(P::MessageType_WriteLOB) - writes);
  server.setHooks(TestServer::Hooks());
  run("SELECT COUNT(*) FROM L WHERE A = 1");
  EXPECT_EQ((std::vector<int>{0}), intColumn(*direct));
  run("SELECT COUNT(*) FROM L WHERE A = 0");
  EXPECT_EQ((std::vector<int>{1}), intColumn(*direct));
}

// A plain value and a LOB at execute with a value bound now behind them,
// in one row and in the middle row of three: the LOB's field and the bound
// value are written once the plain value is in.
TEST_F(ArrayLOBOnServer, APlainValueAndALOBAtExecuteWithAValueBoundBehind) {
  connectOrFail();
  for (const std::int64_t rows : {1, 3}) {
    SCOPED_TRACE(rows);
    run("CREATE TABLE L (A INT, C CLOB, B VARCHAR(10))");
    ASSERT_EQ(TROBIX_OK, prepare(*prepared, "INSERT INTO L VALUES (?, ?, ?)")) << preparedError();
    const std::int64_t asked = rows == 1 ? 0 : 1;
    std::int32_t keys[3] = {0, 1, 2};
    const std::string texts[3] = {rowText(0, 40), rowText(1, 40), rowText(2, 40)};
    const char* addresses[3] = {texts[0].data(), texts[1].data(), texts[2].data()};
    char tags[3][4] = {"t0", "t1", "t2"};
    TROBIX_Length keyIndicators[3] = {4, 4, 4};
    TROBIX_Length textIndicators[3] = {40, 40, 40};
    TROBIX_Length tagIndicators[3] = {2, 2, 2};
    keyIndicators[asked] = -2;
    textIndicators[asked] = -2;
    ASSERT_EQ(TROBIX_OK, prepared->setRowArraySize(rows));
    ASSERT_EQ(TROBIX_OK, prepared->bindParameter(1, TROBIX_HOSTTYPE_INT4, keys, keyIndicators, 0, 0, 0, false));
    ASSERT_EQ(TROBIX_OK, prepared->bindParameterAddr(2, TROBIX_HOSTTYPE_ASCII, addresses, textIndicators, 0, false));
    ASSERT_EQ(TROBIX_OK, prepared->bindParameter(3, TROBIX_HOSTTYPE_ASCII, tags, tagIndicators, 4, 0, 0, false));
    ASSERT_EQ(TROBIX_NEED_DATA, prepared->executeBatchSelector()) << preparedError();
    short index = 0;
    void* address = nullptr;
    ASSERT_EQ(TROBIX_NEED_DATA, prepared->nextParameter(index, address)) << preparedError();
    EXPECT_EQ(1, index);
    std::int32_t key = static_cast<std::int32_t>(asked);
    TROBIX_Length four = 4;
    ASSERT_EQ(TROBIX_OK, prepared->putData(&key, &four)) << preparedError();
    ASSERT_EQ(TROBIX_NEED_DATA, prepared->nextParameter(index, address)) << preparedError();
    EXPECT_EQ(2, index);
    putPieces(texts[asked], 15);
    ASSERT_EQ(TROBIX_OK, prepared->nextParameter(index, address)) << preparedError();
    // A single row's execute says done without a count, an array's rows
    // their counts.
    EXPECT_EQ(std::vector<std::int32_t>(static_cast<std::size_t>(rows), rows == 1 ? TROBIX_SUCCESS_NO_INFO : 1),
              statuses());
    EXPECT_EQ(rows, prepared->getRowsAffected());
    EXPECT_EQ(std::vector<int>(static_cast<std::size_t>(rows), 40), lengths());
    EXPECT_EQ(static_cast<int>(rows), rowsEqualToTheirText());
    run("SELECT COUNT(*) FROM L WHERE B = 't' || A");
    EXPECT_EQ(std::vector<int>{static_cast<int>(rows)}, intColumn(*direct));
    run("DROP TABLE L");
  }
}

// The server refuses the row (a key taken) when it runs: with the execute
// when everything fit, with the last WriteLOB request when a LOB went on.
// Either way the last nextParameter fails, the row fails and the sequence
// is over.
TEST_F(ArrayLOBOnServer, AServerErrorAtTheEndOfASequenceFailsIt) {
  connectOrFail();
  run("CREATE TABLE L (A INT PRIMARY KEY, C CLOB)");
  run("INSERT INTO L VALUES (0, 'x')");
  ASSERT_EQ(TROBIX_OK, prepare(*prepared, "INSERT INTO L VALUES (?, ?)")) << preparedError();
  for (const std::size_t length : {std::size_t{10}, std::size_t{3000000}}) {
    SCOPED_TRACE(length);
    std::int32_t key = 0;
    char unused[1] = {};
    TROBIX_Length indicator = -2;
    ASSERT_EQ(TROBIX_OK, prepared->bindParameter(1, TROBIX_HOSTTYPE_INT4, &key, nullptr, 0, 0, 0, false));
    ASSERT_EQ(TROBIX_OK, prepared->bindParameter(2, TROBIX_HOSTTYPE_ASCII, unused, &indicator, 1, 0, 0, false));
    ASSERT_EQ(TROBIX_NEED_DATA, prepared->execute()) << preparedError();
    short index = 0;
    void* address = nullptr;
    ASSERT_EQ(TROBIX_NEED_DATA, prepared->nextParameter(index, address)) << preparedError();
    putPieces(rowText(0, length), 1000000);
    EXPECT_EQ(TROBIX_NOT_OK, prepared->nextParameter(index, address));
    EXPECT_NE(0, prepared->error().getErrorCode(0));
    EXPECT_EQ((std::vector<std::int32_t>{TROBIX_EXECUTE_FAILED}), statuses());
    EXPECT_EQ(PreparedStatement::STATUS_OTHER, prepared->getStatus());
    EXPECT_EQ(TROBIX_NOT_OK, prepared->nextParameter(index, address));
    EXPECT_EQ(-10201, prepared->error().getErrorCode(0));
  }
  EXPECT_EQ((std::vector<int>{1}), lengths());
}

// Every row's LOB arrives whole, in its row, for values small, of about a
// packet, of 1 MiB, NULL and empty, bound or handed over at execute in
// pieces; no request outgrows the packet.
TEST_F(ArrayLOBOnServer, EveryRowsLOBArrivesWholeInItsRow) {
  connectOrFail();
  const TROBIX_Length P = static_cast<TROBIX_Length>(connection->getPacketSize());
  const TROBIX_Length MiB = 1 << 20;
  const struct Case {
    const char* name;
    std::vector<TROBIX_Length> sizes;
  } kCases[] = {
      {"small values", {1, 37, 100, 1000, 5, 2, 64}},
      {"a packet each", {P, P, P}},
      {"either side of a packet", {P - 100, P + 1, 1, P - 100}},
      {"1 MiB each", {MiB, MiB, MiB, MiB}},
      {"null, empty and large", {kNull, 0, 700000, kNull, 1500000, 0}},
  };
  for (const Handover handover : {Handover::Bound, Handover::AtExecute}) {
    for (const Case& c : kCases) {
      SCOPED_TRACE(std::string(c.name) + ", " + nameOf(handover));
      run("CREATE TABLE L (A INT, C CLOB)");
      ASSERT_EQ(TROBIX_OK, prepare(*prepared, "INSERT INTO L VALUES (?, ?)")) << preparedError();
      LOBRows rows(c.sizes);
      const std::size_t before = server.requests(0).size();
      std::vector<std::size_t> asked;
      EXPECT_EQ(TROBIX_OK, executeArray(*prepared, rows, handover, 300000, asked)) << preparedError();
      EXPECT_EQ(std::vector<std::int32_t>(c.sizes.size(), 1), statuses());
      std::vector<int> expected;
      std::vector<std::size_t> valued;
      for (std::size_t r = 0; r < c.sizes.size(); ++r) {
        expected.push_back(c.sizes[r] == kNull ? -999 : static_cast<int>(c.sizes[r]));
        if (c.sizes[r] != kNull) valued.push_back(r);
      }
      EXPECT_EQ(expected, lengths());
      EXPECT_EQ(static_cast<int>(valued.size()), rowsEqualToTheirText());
      if (handover == Handover::AtExecute) {
        EXPECT_EQ(valued, asked);
      }
      for (const std::size_t size : requestSizes(before)) EXPECT_LE(size, static_cast<std::size_t>(P));
      run("DROP TABLE L");
    }
  }
}

// Two CLOBs of each row handed over at execute, larger and smaller than the
// packet: a row's request goes when its first LOB no longer fits, and the
// second LOB is asked for, and written, after the first one is closed.
TEST_F(ArrayLOBOnServer, TwoLOBsOfEachRowAtExecuteArriveWhole) {
  connectOrFail();
  run("CREATE TABLE L (A INT, C CLOB, D CLOB)");
  ASSERT_EQ(TROBIX_OK, prepare(*prepared, "INSERT INTO L VALUES (?, ?, ?)")) << preparedError();
  const std::vector<std::size_t> cSizes = {10, 1200000, 0, 2500000};
  const std::vector<std::size_t> dSizes = {1500000, 1200000, 20, 7};
  std::vector<std::int32_t> keys;
  std::vector<std::string> cTexts, dTexts;
  for (std::size_t r = 0; r < cSizes.size(); ++r) {
    keys.push_back(static_cast<std::int32_t>(r));
    cTexts.push_back(rowText(static_cast<int>(r), cSizes[r]));
    dTexts.push_back(rowText(static_cast<int>(r) + 1, dSizes[r]));
  }
  std::vector<const char*> cAddresses, dAddresses;
  for (std::size_t r = 0; r < keys.size(); ++r) {
    cAddresses.push_back(cTexts[r].data());
    dAddresses.push_back(dTexts[r].data());
  }
  std::vector<TROBIX_Length> cIndicators(keys.size(), -2), dIndicators(keys.size(), -2);
  ASSERT_EQ(TROBIX_OK, prepared->setRowArraySize(static_cast<std::int64_t>(keys.size())));
  ASSERT_EQ(TROBIX_OK, prepared->bindParameter(1, TROBIX_HOSTTYPE_INT4, keys.data(), nullptr, 0, 0, 0, false));
  ASSERT_EQ(TROBIX_OK, prepared->bindParameterAddr(2, TROBIX_HOSTTYPE_ASCII, cAddresses.data(), cIndicators.data(),
                                                   0, false));
  ASSERT_EQ(TROBIX_OK, prepared->bindParameterAddr(3, TROBIX_HOSTTYPE_ASCII, dAddresses.data(), dIndicators.data(),
                                                   0, false));
  const std::size_t before = server.requests(0).size();
  const std::size_t writes = sentOfType(P::MessageType_WriteLOB);
  // (parameter, row) in the order asked.
  std::vector<std::pair<int, std::size_t>> asked;
  TROBIX_Retcode rc = prepared->executeBatchSelector();
  while (rc == TROBIX_NEED_DATA) {
    short index = 0;
    void* address = nullptr;
    rc = prepared->nextParameter(index, address);
    if (rc != TROBIX_NEED_DATA) break;
    const std::vector<const char*>& addresses = index == 2 ? cAddresses : dAddresses;
    const auto row = std::find(addresses.begin(), addresses.end(), static_cast<const char*>(address));
    ASSERT_NE(addresses.end(), row) << index;
    const std::size_t r = static_cast<std::size_t>(row - addresses.begin());
    asked.emplace_back(index, r);
    putPieces(index == 2 ? cTexts[r] : dTexts[r], 400000);
  }
  EXPECT_EQ(TROBIX_OK, rc) << preparedError();
  EXPECT_EQ((std::vector<std::pair<int, std::size_t>>{{2, 0}, {3, 0}, {2, 1}, {3, 1}, {2, 2}, {3, 2}, {2, 3}, {3, 3}}),
            asked);
  EXPECT_EQ(std::vector<std::int32_t>(keys.size(), 1), statuses());
  EXPECT_GT(sentOfType(P::MessageType_WriteLOB), writes);
  for (const std::size_t size : requestSizes(before)) EXPECT_LE(size, connection->getPacketSize());
  EXPECT_EQ((std::vector<int>{10, 1200000, 0, 2500000}), lengths("C"));
  EXPECT_EQ((std::vector<int>{1500000, 1200000, 20, 7}), lengths("D"));
  EXPECT_EQ(4, rowsEqualToTheirText("C", 0));
  EXPECT_EQ(4, rowsEqualToTheirText("D", 1));
}

// The client holds about one packet while it writes an array of 1 MiB LOB
// values, for 2 rows as for 8.
TEST_F(ArrayLOBOnServer, ClientMemoryStaysAtAPacketWhateverTheRowCount) {
  connectOrFail();
  run("CREATE TABLE L (A INT, C CLOB)");
  viz::testing::PeakBytesAllocator allocator;
  Environment environment(GetClientRuntime());
  Connection* own = environment.getConnection(allocator);
  ASSERT_NE(nullptr, own);
  ConnectProperties properties(environment.allocator);
  properties.put("AUTOCOMMIT", "1");
  ASSERT_EQ(TROBIX_OK, own->connect(server.location().c_str(), -3, "SYS/00", -3, "SYSTEM", -3, "Manager1", -3,
                                    TROBIX_StringEncodingType::Ascii, properties, nullptr))
      << errorText(own->error());
  const std::size_t packet = static_cast<std::size_t>(own->getPacketSize());
  for (const Handover handover : {Handover::Bound, Handover::AtExecute}) {
    std::vector<std::size_t> peaks;
    for (const std::size_t n : {std::size_t{2}, std::size_t{8}}) {
      SCOPED_TRACE(std::string(nameOf(handover)) + ", rows " + std::to_string(n));
      void* memory = own->allocator.allocate(sizeof(PreparedStatement));
      PreparedStatement* statement = new (memory) PreparedStatement(*own);
      ASSERT_EQ(TROBIX_OK, prepare(*statement, "INSERT INTO L VALUES (?, ?)")) << errorText(statement->error());
      LOBRows rows(std::vector<TROBIX_Length>(n, 1 << 20));
      std::vector<std::size_t> asked;
      ASSERT_EQ(TROBIX_OK, statement->setRowArraySize(static_cast<std::int64_t>(n)));
      (void)allocator.takePeak();  // from here on
      EXPECT_EQ(TROBIX_OK, executeArray(*statement, rows, handover, 1 << 18, asked)) << errorText(statement->error());
      peaks.push_back(allocator.takePeak());
      statement->~PreparedStatement();
      own->allocator.deallocate(statement);
      run("DELETE FROM L");
    }
    SCOPED_TRACE(nameOf(handover));
    // A packet of LOB data in flight and a few small objects beside it.
    EXPECT_LE(peaks[1], peaks[0] + 64 * 1024);
    EXPECT_LT(peaks[1], 2 * packet);
  }
  environment.releaseConnection(own);
}

// Row 3 of six collides with a stored key when its LOB value completes: the
// error is reported, the row statuses say which rows are in, and the table
// holds exactly those. Where the server counted the rows of the request at
// the last WriteLOB reply, the rows after go on (bound values), or the
// sequence ends there (values at execute); where it counted them with the
// Execute, the failed LOB ends the array.
TEST_F(ArrayLOBOnServer, ARowRefusedInTheMiddleIsReportedWithTheRowsThatAreIn) {
  connectOrFail();
  const int F = TROBIX_EXECUTE_FAILED;
  const int N = TROBIX_SUCCESS_NO_INFO;
  const int kUnique = 301;
  const int kNotProcessed = -10512;
  const struct Case {
    Handover handover;
    bool rowsWithExecute;
    std::vector<std::int32_t> statuses;
    std::vector<int> keys;
    std::vector<int> errors;
  } kCases[] = {
      {Handover::Bound, false, {1, 1, 1, F, 1, 1}, {0, 1, 2, 3, 4, 5}, {kUnique}},
      {Handover::Bound, true, {1, 1, N, F, F, F}, {0, 1, 2, 3}, {kUnique, kNotProcessed, kNotProcessed}},
      {Handover::AtExecute, false, {1, 1, 1, F, F, F}, {0, 1, 2, 3}, {kUnique, kNotProcessed, kNotProcessed}},
      {Handover::AtExecute, true, {1, 1, N, F, F, F}, {0, 1, 2, 3}, {kUnique, kNotProcessed, kNotProcessed}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(nameOf(c.handover)) + (c.rowsWithExecute ? ", counted with the Execute" : ""));
    run("CREATE TABLE L (A INT PRIMARY KEY, C CLOB)");
    run("INSERT INTO L VALUES (3, 'x')");
    TestServer::Hooks hooks;
    hooks.lobRowsWithExecute = c.rowsWithExecute;
    server.setHooks(hooks);
    ASSERT_EQ(TROBIX_OK, prepare(*prepared, "INSERT INTO L VALUES (?, ?)")) << preparedError();
    LOBRows rows({300000, 300000, 1200000, 1200000, 10, 700000});
    std::vector<std::size_t> asked;
    EXPECT_EQ(TROBIX_NOT_OK, executeArray(*prepared, rows, c.handover, 300000, asked));
    server.setHooks(TestServer::Hooks());
    EXPECT_EQ(c.statuses, statuses());
    EXPECT_EQ(c.errors, errorCodesOf(prepared->error())) << preparedError();
    EXPECT_EQ(PreparedStatement::STATUS_OTHER, prepared->getStatus());
    run("SELECT A FROM L ORDER BY A");
    EXPECT_EQ(c.keys, intColumn(*direct));
    // Every row in but the stored one holds its own value.
    EXPECT_EQ(static_cast<int>(c.keys.size()) - 1, rowsEqualToTheirText());
    release(prepared);
    prepared = newPrepared();
    run("DROP TABLE L");
  }
}

// Row 1 of three is refused by the Execute (its T overflows) while its CLOB,
// handed over at execute, still waits for pieces: the rest of its pieces go
// nowhere, and the rows after it are sent as when the values are bound. Row
// 1 shares its request with row 0 (small) or is alone in it (row 0 large);
// the server counts the rows in the Execute reply or after the LOB data.
TEST_F(ArrayLOBOnServer, ARowRefusedByTheExecuteWhileItsLOBWaitsLetsTheNextRowsGo) {
  connectOrFail();
  const int F = TROBIX_EXECUTE_FAILED;
  const int N = TROBIX_SUCCESS_NO_INFO;
  const int kOverflow = 314;
  const struct Case {
    const char* name;
    std::size_t first;  // row 0's CLOB
    bool rowsWithExecute;
  } kCases[] = {
      {"row 0 in the same request", 10, false},
      {"row 0 in the same request, counted with the Execute", 10, true},
      {"row 0 in a request before", 1200000, false},
  };
  for (const Handover handover : {Handover::Bound, Handover::AtExecute}) {
    for (const Case& c : kCases) {
      SCOPED_TRACE(std::string(c.name) + ", " + nameOf(handover));
      run("CREATE TABLE L (A INT, T TINYINT, C CLOB)");
      TestServer::Hooks hooks;
      hooks.lobRowsWithExecute = c.rowsWithExecute;
      server.setHooks(hooks);
      ASSERT_EQ(TROBIX_OK, prepare(*prepared, "INSERT INTO L VALUES (?, ?, ?)")) << preparedError();
      const std::vector<std::size_t> sizes = {c.first, 1200000, 1200000};
      std::int32_t keys[] = {0, 1, 2};
      char tValues[3][8] = {"1", "12345", "2"};
      TROBIX_Length tLengths[] = {1, 5, 1};
      std::vector<std::string> texts;
      for (std::size_t r = 0; r < sizes.size(); ++r) texts.push_back(rowText(static_cast<int>(r), sizes[r]));
      const char* addresses[] = {texts[0].data(), texts[1].data(), texts[2].data()};
      TROBIX_Length indicators[3];
      for (std::size_t r = 0; r < 3; ++r)
        indicators[r] = handover == Handover::AtExecute ? -2 : static_cast<TROBIX_Length>(sizes[r]);
      ASSERT_EQ(TROBIX_OK, prepared->setRowArraySize(3));
      ASSERT_EQ(TROBIX_OK, prepared->bindParameter(1, TROBIX_HOSTTYPE_INT4, keys, nullptr, 0, 0, 0, false));
      ASSERT_EQ(TROBIX_OK,
                prepared->bindParameter(2, TROBIX_HOSTTYPE_ASCII, tValues, tLengths, sizeof tValues[0], 0, 0, false));
      ASSERT_EQ(TROBIX_OK, prepared->bindParameterAddr(3, TROBIX_HOSTTYPE_ASCII, addresses, indicators, 0, false));
      std::vector<std::size_t> asked;
      TROBIX_Retcode rc = prepared->executeBatchSelector();
      while (rc == TROBIX_NEED_DATA) {
        short index = 0;
        void* address = nullptr;
        rc = prepared->nextParameter(index, address);
        if (rc != TROBIX_NEED_DATA) break;
        const auto row = std::find(std::begin(addresses), std::end(addresses), static_cast<const char*>(address));
        ASSERT_NE(std::end(addresses), row);
        const std::size_t r = static_cast<std::size_t>(row - std::begin(addresses));
        asked.push_back(r);
        putPieces(texts[r], 300000);
      }
      server.setHooks(TestServer::Hooks());
      EXPECT_EQ(TROBIX_NOT_OK, rc);
      // Row 2's LOB goes on after its Execute too: no count there.
      EXPECT_EQ((std::vector<std::int32_t>{1, F, c.rowsWithExecute ? N : 1}), statuses());
      EXPECT_EQ(std::vector<int>{kOverflow}, errorCodesOf(prepared->error())) << preparedError();
      if (handover == Handover::AtExecute) {
        EXPECT_EQ((std::vector<std::size_t>{0, 1, 2}), asked);
      }
      EXPECT_EQ(PreparedStatement::STATUS_OTHER, prepared->getStatus());
      run("SELECT A FROM L ORDER BY A");
      EXPECT_EQ((std::vector<int>{0, 2}), intColumn(*direct));
      EXPECT_EQ((std::vector<int>{static_cast<int>(c.first), 1200000}), lengths());
      EXPECT_EQ(2, rowsEqualToTheirText());
      release(prepared);
      prepared = newPrepared();
      run("DROP TABLE L");
    }
  }
}

// The row that completes in the last WriteLOB reply is refused with a
// message longer than the rest of that reply: the message arrives whole,
// beside the count of the row before.
TEST_F(ArrayLOBOnServer, ARefusalWithALongMessageArrivesWhole) {
  connectOrFail();
  const std::string key = "K" + std::string(6000, 'x');
  run(("CREATE TABLE L (" + key + " INT PRIMARY KEY, C CLOB)").c_str());
  run(("INSERT INTO L (" + key + ", C) VALUES (1, 'x')").c_str());
  ASSERT_EQ(TROBIX_OK, prepare(*prepared, "INSERT INTO L VALUES (?, ?)")) << preparedError();
  LOBRows rows({10, 1200000});
  std::vector<std::size_t> asked;
  EXPECT_EQ(TROBIX_NOT_OK, executeArray(*prepared, rows, Handover::Bound, 300000, asked));
  EXPECT_EQ((std::vector<std::int32_t>{1, TROBIX_EXECUTE_FAILED}), statuses());
  EXPECT_EQ(std::vector<int>{301}, errorCodesOf(prepared->error())) << preparedError();
  EXPECT_NE(std::string::npos, preparedError().find(key)) << preparedError().size();
}

// Rows 0 and 1 and the first pieces of row 2's CLOB fill most of a
// request, and a piece of row 2 that does not fit sends it; a piece after
// that fails on the client. The rows before row 2 went in a request of
// their own, so the server's counts for them stand; row 2 never completed
// and row 3 was never sent.
TEST_F(ArrayLOBOnServer, AClientFailureAfterALOBRowWentLeavesTheRowsBeforeItIn) {
  connectOrFail();
  const int F = TROBIX_EXECUTE_FAILED;
  const int kNullAppended = -10312;
  const int kBadIndicator = -10307;
  const int kNotProcessed = -10512;
  const struct Case {
    const char* name;
    bool nullPiece;  // else a piece whose length indicator means nothing
    bool rowsWithExecute;
    int error;
  } kCases[] = {
      {"a NULL piece", true, false, kNullAppended},
      {"a NULL piece, counted with the Execute", true, true, kNullAppended},
      {"a piece of no length", false, false, kBadIndicator},
      {"a piece of no length, counted with the Execute", false, true, kBadIndicator},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    run("CREATE TABLE L (A INT, C CLOB)");
    TestServer::Hooks hooks;
    hooks.lobRowsWithExecute = c.rowsWithExecute;
    server.setHooks(hooks);
    ASSERT_EQ(TROBIX_OK, prepare(*prepared, "INSERT INTO L VALUES (?, ?)")) << preparedError();
    LOBRows rows({300000, 300000, 1200000, 10});
    rows.indicators.assign(4, -2);
    ASSERT_EQ(TROBIX_OK, prepared->setRowArraySize(4));
    ASSERT_EQ(TROBIX_OK, prepared->bindParameter(1, TROBIX_HOSTTYPE_INT4, rows.keys.data(), nullptr, 0, 0, 0, false));
    ASSERT_EQ(TROBIX_OK, prepared->bindParameterAddr(2, TROBIX_HOSTTYPE_ASCII, rows.addresses.data(),
                                                     rows.indicators.data(), 0, false));
    TROBIX_Retcode rc = prepared->executeBatchSelector();
    std::vector<std::size_t> asked;
    while (rc == TROBIX_NEED_DATA) {
      short index = 0;
      void* address = nullptr;
      rc = prepared->nextParameter(index, address);
      if (rc != TROBIX_NEED_DATA) break;
      const auto row = std::find(rows.addresses.begin(), rows.addresses.end(), static_cast<const char*>(address));
      ASSERT_NE(rows.addresses.end(), row);
      const std::size_t r = static_cast<std::size_t>(row - rows.addresses.begin());
      asked.push_back(r);
      if (r < 2) {
        putPieces(rows.texts[r], 300000);
        continue;
      }
      // Row 2: 900 kB in, the last of it sending the request, then the
      // piece that fails.
      putPieces(rows.texts[r].substr(0, 900000), 300000);
      std::string bad(1000, 'x');
      TROBIX_Length length = c.nullPiece ? -1 : -8;
      rc = prepared->putData(&bad[0], &length);
      break;
    }
    server.setHooks(TestServer::Hooks());
    EXPECT_EQ(TROBIX_NOT_OK, rc);
    EXPECT_EQ((std::vector<std::size_t>{0, 1, 2}), asked);
    EXPECT_EQ((std::vector<std::int32_t>{1, 1, F, F}), statuses());
    EXPECT_EQ((std::vector<int>{c.error, kNotProcessed}), errorCodesOf(prepared->error())) << preparedError();
    EXPECT_EQ(2, prepared->getRowsAffected());
    EXPECT_EQ(PreparedStatement::STATUS_OTHER, prepared->getStatus());
    run("SELECT A FROM L ORDER BY A");
    EXPECT_EQ((std::vector<int>{0, 1}), intColumn(*direct));
    EXPECT_EQ(2, rowsEqualToTheirText());
    release(prepared);
    prepared = newPrepared();
    run("DROP TABLE L");
  }
}

// A bound UTF-8 CLOB that does not convert in row 2, after rows 0 and 1 in
// the same request: row 2 stays out of the request, whose rows the server
// counts and stores; sent with a LOB field never completed, the server
// would have waited for the rest of it and counted none of them.
TEST_F(ArrayLOBOnServer, ABoundLOBThatDoesNotConvertStaysOutOfItsRequest) {
  connectOrFail();
  const int F = TROBIX_EXECUTE_FAILED;
  for (const bool rowsWithExecute : {false, true}) {
    SCOPED_TRACE(rowsWithExecute ? "counted with the Execute" : "counted at the end");
    run("CREATE TABLE L (A INT, C CLOB)");
    TestServer::Hooks hooks;
    hooks.lobRowsWithExecute = rowsWithExecute;
    server.setHooks(hooks);
    ASSERT_EQ(TROBIX_OK, prepare(*prepared, "INSERT INTO L VALUES (?, ?)")) << preparedError();
    LOBRows rows({300000, 300000, 1000});
    rows.texts[2][500] = '\xff';
    rows.addresses[2] = rows.texts[2].data();
    rows.indicators = rows.lengths;
    ASSERT_EQ(TROBIX_OK, prepared->setRowArraySize(3));
    ASSERT_EQ(TROBIX_OK, prepared->bindParameter(1, TROBIX_HOSTTYPE_INT4, rows.keys.data(), nullptr, 0, 0, 0, false));
    ASSERT_EQ(TROBIX_OK, prepared->bindParameterAddr(2, TROBIX_HOSTTYPE_UTF8, rows.addresses.data(),
                                                     rows.indicators.data(), 0, false));
    EXPECT_EQ(TROBIX_NOT_OK, prepared->executeBatchSelector());
    server.setHooks(TestServer::Hooks());
    EXPECT_EQ((std::vector<std::int32_t>{1, 1, F}), statuses());
    EXPECT_EQ(std::vector<int>{-10408}, errorCodesOf(prepared->error())) << preparedError();
    EXPECT_EQ(2, prepared->getRowsAffected());
    run("SELECT A FROM L ORDER BY A");
    EXPECT_EQ((std::vector<int>{0, 1}), intColumn(*direct));
    EXPECT_EQ(2, rowsEqualToTheirText());
    release(prepared);
    prepared = newPrepared();
    run("DROP TABLE L");
  }
}

// A CLOB bound now beside an NVARCHAR handed over at execute, 3000 bytes
// each in 360 rows: more than a packet holds. The request goes when a piece
// no longer fits, and the open row moves to the next one, its LOB's field
// with it; no request outgrows the packet, and every row arrives whole.
TEST_F(ArrayLOBOnServer, ABoundLOBBesideAValueAtExecuteMovesWithItsRow) {
  connectOrFail();
  const std::size_t packet = connection->getPacketSize();
  run("CREATE TABLE L (A INT, C CLOB, V NVARCHAR(5000))");
  ASSERT_EQ(TROBIX_OK, prepare(*prepared, "INSERT INTO L VALUES (?, ?, ?)")) << preparedError();
  const std::size_t n = 360;
  std::vector<std::int32_t> keys;
  std::vector<std::string> cTexts, vTexts;
  for (std::size_t r = 0; r < n; ++r) {
    keys.push_back(static_cast<std::int32_t>(r));
    cTexts.push_back(rowText(static_cast<int>(r), 3000));
    vTexts.push_back(rowText(static_cast<int>(r) + 1, 3000));
  }
  std::vector<const char*> cAddresses, vAddresses;
  for (std::size_t r = 0; r < n; ++r) {
    cAddresses.push_back(cTexts[r].data());
    vAddresses.push_back(vTexts[r].data());
  }
  std::vector<TROBIX_Length> cIndicators(n, 3000), vIndicators(n, -2);
  ASSERT_EQ(TROBIX_OK, prepared->setRowArraySize(static_cast<std::int64_t>(n)));
  ASSERT_EQ(TROBIX_OK, prepared->bindParameter(1, TROBIX_HOSTTYPE_INT4, keys.data(), nullptr, 0, 0, 0, false));
  ASSERT_EQ(TROBIX_OK,
            prepared->bindParameterAddr(2, TROBIX_HOSTTYPE_ASCII, cAddresses.data(), cIndicators.data(), 0, false));
  ASSERT_EQ(TROBIX_OK,
            prepared->bindParameterAddr(3, TROBIX_HOSTTYPE_ASCII, vAddresses.data(), vIndicators.data(), 0, false));
  const std::size_t before = server.requests(0).size();
  TROBIX_Retcode rc = prepared->executeBatchSelector();
  std::size_t served = 0;
  while (rc == TROBIX_NEED_DATA) {
    short index = 0;
    void* address = nullptr;
    rc = prepared->nextParameter(index, address);
    if (rc != TROBIX_NEED_DATA) break;
    ASSERT_EQ(3, index);
    ASSERT_EQ(static_cast<const void*>(vAddresses[served]), address);
    putPieces(vTexts[served], 1000);
    ++served;
  }
  EXPECT_EQ(TROBIX_OK, rc) << preparedError();
  EXPECT_EQ(n, served);
  EXPECT_EQ(std::vector<std::int32_t>(n, 1), statuses());
  EXPECT_GE(sentOfType(P::MessageType_Execute), 2u);
  for (const std::size_t size : requestSizes(before)) EXPECT_LE(size, packet);
  EXPECT_EQ(std::vector<int>(n, 3000), lengths("C"));
  EXPECT_EQ(std::vector<int>(n, 3000), lengths("V"));
  EXPECT_EQ(static_cast<int>(n), rowsEqualToTheirText("C", 0));
  EXPECT_EQ(static_cast<int>(n), rowsEqualToTheirText("V", 1));
}

// The server warns on every Execute of an array whose rows carry LOB
// values, also on the request whose last row's LOB goes on in WriteLOB
// requests: the call reports success with information, and each of those
// warnings reaches the caller.
TEST_F(ArrayLOBOnServer, AWarningOnTheExecuteOfALOBRowReachesTheCaller) {
  connectOrFail();
  const int kWarning = 1347;
  const struct Case {
    const char* name;
    std::vector<TROBIX_Length> sizes;
    bool rowsWithExecute;
  } kCases[] = {
      {"small values", {10, 20, 30}, false},
      {"a value that goes on", {10, 1200000}, false},
      {"a value that goes on, counted with the Execute", {10, 1200000}, true},
      {"values that go on, one after small rows", {1200000, 10, 1500000, 5}, false},
  };
  for (const Handover handover : {Handover::Bound, Handover::AtExecute}) {
    for (const Case& c : kCases) {
      SCOPED_TRACE(std::string(c.name) + ", " + nameOf(handover));
      run("CREATE TABLE L (A INT, C CLOB)");
      ASSERT_EQ(TROBIX_OK, prepare(*prepared, "INSERT INTO L VALUES (?, ?)")) << preparedError();
      TestServer::Hooks hooks;
      hooks.lobRowsWithExecute = c.rowsWithExecute;
      hooks.executeWarning = true;
      server.setHooks(hooks);
      LOBRows rows(c.sizes);
      const std::size_t executes = sentOfType(P::MessageType_Execute);
      std::vector<std::size_t> asked;
      const TROBIX_Retcode rc = executeArray(*prepared, rows, handover, 300000, asked);
      server.setHooks(TestServer::Hooks());
      EXPECT_EQ(TROBIX_SUCCESS_WITH_INFO, rc) << preparedError();
      for (const std::int32_t status : statuses()) EXPECT_NE(TROBIX_EXECUTE_FAILED, status);
      const std::vector<int> codes = errorCodesOf(prepared->error());
      EXPECT_EQ(std::vector<int>(sentOfType(P::MessageType_Execute) - executes, kWarning), codes)
          << preparedError();
      EXPECT_EQ(static_cast<int>(c.sizes.size()), rowsEqualToTheirText());
      run("DROP TABLE L");
    }
  }
}

// Every reply that succeeds warns, the WriteLOB replies that finish a row's
// LOB too: each warning reaches the caller once, whichever reply counts the
// rows, and the call reports success with information.
TEST_F(ArrayLOBOnServer, AWarningOnEachWriteLOBReplyReachesTheCaller) {
  connectOrFail();
  const int kWarning = 1347;
  const struct Case {
    const char* name;
    std::vector<TROBIX_Length> sizes;
  } kCases[] = {
      {"a value that goes on", {10, 2500000}},
      {"values that go on, one after small rows", {1200000, 10, 1500000, 5}},
  };
  for (const Handover handover : {Handover::Bound, Handover::AtExecute}) {
    for (const bool rowsWithExecute : {false, true}) {
      for (const Case& c : kCases) {
        SCOPED_TRACE(std::string(c.name) + ", " + nameOf(handover) +
                     (rowsWithExecute ? ", counted with the Execute" : ", counted by the last WriteLOB reply"));
        run("CREATE TABLE L (A INT, C CLOB)");
        ASSERT_EQ(TROBIX_OK, prepare(*prepared, "INSERT INTO L VALUES (?, ?)")) << preparedError();
        TestServer::Hooks hooks;
        hooks.lobRowsWithExecute = rowsWithExecute;
        hooks.warning = true;
        server.setHooks(hooks);
        LOBRows rows(c.sizes);
        const std::size_t requests = server.requests(0).size();
        const std::size_t executes = sentOfType(P::MessageType_Execute);
        const std::size_t writes = sentOfType(P::MessageType_WriteLOB);
        std::vector<std::size_t> asked;
        const TROBIX_Retcode rc = executeArray(*prepared, rows, handover, 300000, asked);
        server.setHooks(TestServer::Hooks());
        const std::size_t replies =
            sentOfType(P::MessageType_Execute) - executes + sentOfType(P::MessageType_WriteLOB) - writes;
        EXPECT_EQ(TROBIX_SUCCESS_WITH_INFO, rc) << preparedError();
        EXPECT_LT(0u, sentOfType(P::MessageType_WriteLOB) - writes);
        // No other request went that could have warned.
        EXPECT_EQ(replies, server.requests(0).size() - requests);
        EXPECT_EQ(std::vector<int>(replies, kWarning), errorCodesOf(prepared->error())) << preparedError();
        for (const std::int32_t status : statuses()) EXPECT_NE(TROBIX_EXECUTE_FAILED, status);
        EXPECT_EQ(static_cast<int>(c.sizes.size()), rowsEqualToTheirText());
        run("DROP TABLE L");
      }
    }
  }
}

// With DEFERRED_LOB_WRITING on, the WriteLOB reply that completes a bound
// row's LOB counts that row, not the array: the array's total stays the sum
// of its rows, whichever reply counts them.
TEST_F(ArrayLOBOnServer, DeferredLOBWritingKeepsTheArraysTotalOfBoundRows) {
  connectOrFail();
  const std::vector<TROBIX_Length> sizes = {300000, 300000, 2500000, 10, 0, 700000};
  connection->getClientInfo()->setProperty("DEFERRED_LOB_WRITING", "TRUE", TROBIX_StringEncodingType::Ascii);
  for (const bool rowsWithExecute : {false, true}) {
    SCOPED_TRACE(rowsWithExecute ? "counted with the Execute" : "counted by the last WriteLOB reply");
    run("CREATE TABLE L (A INT, C CLOB)");
    ASSERT_EQ(TROBIX_OK, prepare(*prepared, "INSERT INTO L VALUES (?, ?)")) << preparedError();
    TestServer::Hooks hooks;
    hooks.lobRowsWithExecute = rowsWithExecute;
    server.setHooks(hooks);
    LOBRows rows(sizes);
    const std::size_t writes = sentOfType(P::MessageType_WriteLOB);
    std::vector<std::size_t> asked;
    EXPECT_EQ(TROBIX_OK, executeArray(*prepared, rows, Handover::Bound, 300000, asked)) << preparedError();
    server.setHooks(TestServer::Hooks());
    EXPECT_LT(0u, sentOfType(P::MessageType_WriteLOB) - writes);
    EXPECT_EQ(6, prepared->getRowsAffected());
    EXPECT_EQ(std::vector<std::int32_t>(sizes.size(), 1), statuses());
    EXPECT_EQ(6, rowsEqualToTheirText());
    run("DROP TABLE L");
  }
  connection->getClientInfo()->setProperty("DEFERRED_LOB_WRITING", "false", TROBIX_StringEncodingType::Ascii);
}

// Rows 0 and 1 and the start of row 2's bound UTF-8 CLOB fill a request;
// the rows before row 2 go in a request of their own, and row 2 moves to the
// next with what it has of its LOB data. When the CLOB does not convert past
// the first packet, the counts of rows 0 and 1 stand and they are in the
// table; row 2 and row 3 (never sent) failed. Row 2's values all bound, or
// one of them, before or behind the CLOB, handed over at execute.
TEST_F(ArrayLOBOnServer, ALateConversionFailureOfABoundLOBLeavesTheRowsBeforeItIn) {
  connectOrFail();
  const int F = TROBIX_EXECUTE_FAILED;
  const int kNotConverted = -10408;
  const struct Case {
    const char* name;
    short atExecute;  // the parameter of row 2 handed over at execute, or 0
    bool rowsWithExecute;
    bool converts;
  } kCases[] = {
      {"all bound", 0, false, false},
      {"all bound, counted with the Execute", 0, true, false},
      {"all bound, converting", 0, false, true},
      {"the key at execute", 1, false, false},
      {"the key at execute, counted with the Execute", 1, true, false},
      {"the key at execute, converting", 1, false, true},
      {"the value behind the LOB at execute", 3, false, false},
      {"the value behind the LOB at execute, counted with the Execute", 3, true, false},
      {"the value behind the LOB at execute, converting", 3, false, true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    run("CREATE TABLE L (A INT, C CLOB, B INT)");
    TestServer::Hooks hooks;
    hooks.lobRowsWithExecute = c.rowsWithExecute;
    server.setHooks(hooks);
    ASSERT_EQ(TROBIX_OK, prepare(*prepared, "INSERT INTO L VALUES (?, ?, ?)")) << preparedError();
    LOBRows rows({300000, 300000, 2000000, 10});
    if (!c.converts) rows.texts[2][1500000] = '\xff';
    rows.addresses[2] = rows.texts[2].data();
    rows.indicators = rows.lengths;
    std::vector<std::int32_t> tags = {7, 7, 7, 7};
    std::vector<TROBIX_Length> keyIndicators(4, 4), tagIndicators(4, 4);
    if (c.atExecute == 1) keyIndicators[2] = -2;
    if (c.atExecute == 3) tagIndicators[2] = -2;
    ASSERT_EQ(TROBIX_OK, prepared->setRowArraySize(4));
    ASSERT_EQ(TROBIX_OK, prepared->bindParameter(1, TROBIX_HOSTTYPE_INT4, rows.keys.data(), keyIndicators.data(), 0,
                                                 0, 0, false));
    ASSERT_EQ(TROBIX_OK, prepared->bindParameterAddr(2, TROBIX_HOSTTYPE_UTF8, rows.addresses.data(),
                                                     rows.indicators.data(), 0, false));
    ASSERT_EQ(TROBIX_OK,
              prepared->bindParameter(3, TROBIX_HOSTTYPE_INT4, tags.data(), tagIndicators.data(), 0, 0, 0, false));
    TROBIX_Retcode rc = prepared->executeBatchSelector();
    std::vector<short> asked;
    while (rc == TROBIX_NEED_DATA) {
      short index = 0;
      void* address = nullptr;
      rc = prepared->nextParameter(index, address);
      if (rc != TROBIX_NEED_DATA) break;
      asked.push_back(index);
      std::int32_t value = index == 1 ? 2 : 7;
      TROBIX_Length four = 4;
      rc = prepared->putData(&value, &four);
      if (rc != TROBIX_OK) break;
      rc = TROBIX_NEED_DATA;
    }
    server.setHooks(TestServer::Hooks());
    EXPECT_EQ(c.atExecute == 0 ? std::vector<short>{} : std::vector<short>{c.atExecute}, asked);
    const std::vector<int> codes = errorCodesOf(prepared->error());
    if (c.converts) {
      EXPECT_EQ(TROBIX_OK, rc) << preparedError();
      EXPECT_EQ((std::vector<std::int32_t>{1, 1, 1, 1}), statuses());
      EXPECT_EQ(4, prepared->getRowsAffected());
      EXPECT_EQ((std::vector<int>{300000, 300000, 2000000, 10}), lengths());
      EXPECT_EQ(4, rowsEqualToTheirText());
      run("SELECT COUNT(*) FROM L WHERE B = 7");
      EXPECT_EQ((std::vector<int>{4}), intColumn(*direct));
    } else {
      EXPECT_EQ(TROBIX_NOT_OK, rc);
      EXPECT_EQ((std::vector<std::int32_t>{1, 1, F, F}), statuses());
      EXPECT_NE(codes.end(), std::find(codes.begin(), codes.end(), kNotConverted)) << preparedError();
      EXPECT_EQ(2, prepared->getRowsAffected());
      run("SELECT A FROM L ORDER BY A");
      EXPECT_EQ((std::vector<int>{0, 1}), intColumn(*direct));
      EXPECT_EQ(2, rowsEqualToTheirText());
    }
    release(prepared);
    prepared = newPrepared();
    run("DROP TABLE L");
  }
}

}  // namespace
}  // namespace TROBIX
