// LOB values streamed after their execute, against the loopback server:
// arrays whose rows carry LOB values (each row followed by its LOB data in
// the request, the last row's LOB finished in WriteLOB requests when it does
// not fit, whichever reply counts the rows), bound or handed over at execute
// piece by piece, with the client's memory at about a packet whatever the
// row count.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "Interfaces/TROBIX/impl/statement/ArrayLOBOnServerFixture.hpp"

namespace TROBIX {
namespace {

using namespace preparedtest;
using namespace arraylobtest;

// Six rows in a 1 MiB packet: rows 0 and 1 in the first request, row 2 in
// the second (the rows before a LOB that goes on go first, on their own),
// the rest of row 2's 2.5 MB in two WriteLOB requests, rows 3 to 5 in the
// third request.
TEST_F(ArrayLOBOnServer, RowsWithLOBsCrossingRequestsReadBackEqual) {
  connectOrFail();
  LOBRows rows({300000, 300000, 2500000, 10, 0, 700000});
  rows.indicators = rows.lengths;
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
    ASSERT_EQ(TROBIX_OK, startCase("CREATE TABLE L (A INT, C CLOB)", c.rowsWithExecute, "INSERT INTO L VALUES (?, ?)"))
        << preparedError();
    ASSERT_EQ(TROBIX_OK, bindRows(*prepared, rows)) << preparedError();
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
  LOBRows rows({10, 3000000});
  rows.indicators = rows.lengths;
  ASSERT_EQ(TROBIX_OK, bindRows(*prepared, rows)) << preparedError();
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

}  // namespace
}  // namespace TROBIX
