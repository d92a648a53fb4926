// LOB arrays streamed after their execute when something goes wrong, against
// the loopback server: a row the server or the client refuses in the middle,
// a lost reply, warnings, and late conversion failures; every row reported
// done is in the table and every row reported failed is not.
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
    ASSERT_EQ(TROBIX_OK, startCase("CREATE TABLE L (A INT PRIMARY KEY, C CLOB)", c.rowsWithExecute,
                                   "INSERT INTO L VALUES (?, ?)", "INSERT INTO L VALUES (3, 'x')"))
        << preparedError();
    LOBRows rows({300000, 300000, 1200000, 1200000, 10, 700000});
    std::vector<std::size_t> asked;
    EXPECT_EQ(TROBIX_NOT_OK, executeArray(*prepared, rows, c.handover, 300000, asked));
    server.setHooks(TestServer::Hooks());
    EXPECT_EQ(c.statuses, statuses());
    EXPECT_EQ(c.errors, errorCodesOf(prepared->error())) << preparedError();
    EXPECT_EQ(PreparedStatement::STATUS_OTHER, prepared->getStatus());
    EXPECT_EQ(c.keys, keysOfL());
    // Every row in but the stored one holds its own value.
    EXPECT_EQ(static_cast<int>(c.keys.size()) - 1, rowsEqualToTheirText());
    endCase();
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
      ASSERT_EQ(TROBIX_OK, startCase("CREATE TABLE L (A INT, T TINYINT, C CLOB)", c.rowsWithExecute,
                                     "INSERT INTO L VALUES (?, ?, ?)"))
          << preparedError();
      LOBRows rows({static_cast<TROBIX_Length>(c.first), 1200000, 1200000});
      char tValues[3][8] = {"1", "12345", "2"};
      TROBIX_Length tLengths[] = {1, 5, 1};
      rows.indicators = rows.lengths;
      if (handover == Handover::AtExecute) rows.indicators.assign(3, -2);
      ASSERT_EQ(TROBIX_OK, prepared->setRowArraySize(3));
      ASSERT_EQ(TROBIX_OK, prepared->bindParameter(1, TROBIX_HOSTTYPE_INT4, rows.keys.data(), nullptr, 0, 0, 0, false));
      ASSERT_EQ(TROBIX_OK,
                prepared->bindParameter(2, TROBIX_HOSTTYPE_ASCII, tValues, tLengths, sizeof tValues[0], 0, 0, false));
      ASSERT_EQ(TROBIX_OK, prepared->bindParameterAddr(3, TROBIX_HOSTTYPE_ASCII, rows.addresses.data(),
                                                       rows.indicators.data(), 0, false));
      std::vector<std::size_t> asked;
      TROBIX_Retcode rc = prepared->executeBatchSelector();
      while (rc == TROBIX_NEED_DATA) {
        short index = 0;
        void* address = nullptr;
        rc = prepared->nextParameter(index, address);
        if (rc != TROBIX_NEED_DATA) break;
        const std::size_t r = rowAt(rows, address);
        ASSERT_NE(rows.keys.size(), r);
        asked.push_back(r);
        putPieces(rows.texts[r], 300000);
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
      EXPECT_EQ((std::vector<int>{0, 2}), keysOfL());
      EXPECT_EQ((std::vector<int>{static_cast<int>(c.first), 1200000}), lengths());
      EXPECT_EQ(2, rowsEqualToTheirText());
      endCase();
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
    ASSERT_EQ(TROBIX_OK, startCase("CREATE TABLE L (A INT, C CLOB)", c.rowsWithExecute, "INSERT INTO L VALUES (?, ?)"))
        << preparedError();
    LOBRows rows({300000, 300000, 1200000, 10});
    rows.indicators.assign(4, -2);
    ASSERT_EQ(TROBIX_OK, bindRows(*prepared, rows)) << preparedError();
    TROBIX_Retcode rc = prepared->executeBatchSelector();
    std::vector<std::size_t> asked;
    while (rc == TROBIX_NEED_DATA) {
      short index = 0;
      void* address = nullptr;
      rc = prepared->nextParameter(index, address);
      if (rc != TROBIX_NEED_DATA) break;
      const std::size_t r = rowAt(rows, address);
      ASSERT_NE(rows.keys.size(), r);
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
    EXPECT_EQ((std::vector<int>{0, 1}), keysOfL());
    EXPECT_EQ(2, rowsEqualToTheirText());
    endCase();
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
    ASSERT_EQ(TROBIX_OK, startCase("CREATE TABLE L (A INT, C CLOB)", rowsWithExecute, "INSERT INTO L VALUES (?, ?)"))
        << preparedError();
    LOBRows rows({300000, 300000, 1000});
    rows.texts[2][500] = '\xff';
    rows.addresses[2] = rows.texts[2].data();
    rows.indicators = rows.lengths;
    ASSERT_EQ(TROBIX_OK, bindRows(*prepared, rows, TROBIX_HOSTTYPE_UTF8)) << preparedError();
    EXPECT_EQ(TROBIX_NOT_OK, prepared->executeBatchSelector());
    server.setHooks(TestServer::Hooks());
    EXPECT_EQ((std::vector<std::int32_t>{1, 1, F}), statuses());
    EXPECT_EQ(std::vector<int>{-10408}, errorCodesOf(prepared->error())) << preparedError();
    EXPECT_EQ(2, prepared->getRowsAffected());
    EXPECT_EQ((std::vector<int>{0, 1}), keysOfL());
    EXPECT_EQ(2, rowsEqualToTheirText());
    endCase();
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
    ASSERT_EQ(TROBIX_OK, startCase("CREATE TABLE L (A INT, C CLOB, B INT)", c.rowsWithExecute,
                                   "INSERT INTO L VALUES (?, ?, ?)"))
        << preparedError();
    LOBRows rows({300000, 300000, 2000000, 10});
    if (!c.converts) rows.texts[2][1500000] = '\xff';
    rows.addresses[2] = rows.texts[2].data();
    rows.indicators = rows.lengths;
    std::vector<std::int32_t> tags = {7, 7, 7, 7};
    std::vector<TROBIX_Length> keyIndicators(4, 4), tagIndicators(4, 4);
    if (c.atExecute == 1) keyIndicators[2] = -2;
    if (c.atExecute == 3) tagIndicators[2] = -2;
    ASSERT_EQ(TROBIX_OK, bindRows(*prepared, rows, TROBIX_HOSTTYPE_UTF8, keyIndicators.data())) << preparedError();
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
      EXPECT_EQ((std::vector<int>{0, 1}), keysOfL());
      EXPECT_EQ(2, rowsEqualToTheirText());
    }
    endCase();
  }
}

}  // namespace
}  // namespace TROBIX
