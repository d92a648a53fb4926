#include "Interfaces/TROBIX/impl/lob/TranslatorFactory.hpp"
#include "Interfaces/TROBIX/impl/resultset/ResultSet.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Interfaces/TROBIX/impl/process/AllocatedObject.hpp"
#include "Interfaces/TROBIX/impl/resultset/FetchChunk.hpp"
#include "Interfaces/TROBIX/impl/resultset/FetchInfo.hpp"
#include "Interfaces/TROBIX/impl/resultset/ResultSetTestSupport.hpp"
#include "api/Communication/Protocol/ClientErrorCodes.hpp"
#include "testsupport/PartBytes.hpp"
#include "viz/base/new.hpp"

namespace TROBIX {
namespace {

using namespace Communication::Protocol;
using testsupport::ScriptedCursorHost;

using ResultSetTest = testsupport::ResultSetFixture;

TEST_F(ResultSetTest, ForwardOnlyFetchesOnlyWhenItLeavesTheChunk) {
  for (bool endByRowNotFound : {false, true}) {
    SCOPED_TRACE(endByRowNotFound ? "end told by row not found" : "end told by the last packet");
    host.requests.clear();
    host.endByRowNotFound = endByRowNotFound;
    open(25, Options());
    for (int row = 1; row <= 10; ++row) {
      ASSERT_EQ(TROBIX_OK, rs->next());
      EXPECT_EQ(row, intValue());
    }
    EXPECT_TRUE(host.requests.empty());
    ASSERT_EQ(TROBIX_OK, rs->next());
    ASSERT_EQ(1u, host.requests.size());
    EXPECT_EQ(MessageType_FetchNext, host.requests[0].command);
    EXPECT_EQ(10, host.requests[0].size);
    EXPECT_EQ(0, host.requests[0].offset);
    EXPECT_EQ(11, rs->getRowNumber());
    EXPECT_EQ(11, intValue());
    for (int row = 12; row <= 25; ++row) ASSERT_EQ(TROBIX_OK, rs->next());
    EXPECT_EQ(25, intValue());
    const std::size_t sent = host.requests.size();
    EXPECT_EQ(TROBIX_NO_DATA_FOUND, rs->next());
    EXPECT_EQ(0u, errors());
    EXPECT_EQ(sent + (endByRowNotFound ? 1 : 0), host.requests.size());
    EXPECT_EQ(TROBIX_NO_DATA_FOUND, rs->next());
    EXPECT_EQ(sent + (endByRowNotFound ? 1 : 0), host.requests.size());
    rs.reset();
  }
}

TEST_F(ResultSetTest, ScrollableAbsoluteWindowsAndLastRow) {
  Options o;
  o.type = TROBIX_Statement::SCROLL_INSENSITIVE;
  open(100, o);
  ASSERT_EQ(TROBIX_OK, rs->absolute(95));
  ASSERT_EQ(1u, host.requests.size());
  EXPECT_EQ(MessageType_FetchAbsolute, host.requests[0].command);
  EXPECT_EQ(95, host.requests[0].offset);
  EXPECT_EQ(100, rs->getRowsInResultSet());
  EXPECT_EQ(95, intValue());
  ASSERT_EQ(TROBIX_OK, rs->absolute(1));
  ASSERT_EQ(2u, host.requests.size());
  EXPECT_EQ(1, host.requests[1].offset);
  ASSERT_EQ(TROBIX_OK, rs->absolute(97));
  ASSERT_EQ(3u, host.requests.size());
  EXPECT_EQ(91, host.requests[2].offset);
  EXPECT_EQ(97, rs->getRowNumber());
  EXPECT_EQ(97, intValue());
  ASSERT_EQ(TROBIX_OK, rs->last());
  EXPECT_EQ(100, rs->getRowNumber());
  EXPECT_EQ(3u, host.requests.size());  // the window already held it
  ASSERT_EQ(TROBIX_OK, rs->afterLast());
  ASSERT_EQ(TROBIX_OK, rs->previous());
  EXPECT_EQ(100, rs->getRowNumber());
  ASSERT_EQ(TROBIX_OK, rs->afterLast());
  ASSERT_EQ(TROBIX_OK, rs->relative(-1));
  EXPECT_EQ(100, rs->getRowNumber());
  EXPECT_EQ(TROBIX_NO_DATA_FOUND, rs->absolute(101));
  EXPECT_EQ(ResultSet::POSITION_AFTER_LAST, rs->getPositionState());
  EXPECT_EQ(TROBIX_NO_DATA_FOUND, rs->absolute(0));
  EXPECT_EQ(0u, errors());
}

TEST_F(ResultSetTest, LastWithoutKnownCountFetchesFromTheEnd) {
  Options o;
  o.type = TROBIX_Statement::SCROLL_INSENSITIVE;
  open(100, o);
  ASSERT_EQ(TROBIX_OK, rs->last());
  ASSERT_EQ(1u, host.requests.size());
  EXPECT_EQ(-1, host.requests[0].offset);
  EXPECT_EQ(100, intValue());
  EXPECT_EQ(-1, rs->getRowNumber());  // counted from the end until the count is known
  ASSERT_EQ(TROBIX_OK, rs->previous());
  EXPECT_EQ(99, intValue());
}

TEST_F(ResultSetTest, ScrollableRunningOffByRowNotFoundStaysNavigable) {
  Options o;
  o.type = TROBIX_Statement::SCROLL_INSENSITIVE;
  host.endByRowNotFound = true;
  open(20, o);
  for (int row = 1; row <= 20; ++row) ASSERT_EQ(TROBIX_OK, rs->next());
  EXPECT_EQ(TROBIX_NO_DATA_FOUND, rs->next());
  EXPECT_EQ(0u, errors());
  ASSERT_EQ(TROBIX_OK, rs->previous());
  EXPECT_EQ(20, intValue());
  ASSERT_EQ(TROBIX_OK, rs->absolute(3));
  EXPECT_EQ(3, intValue());
}

TEST_F(ResultSetTest, ForwardOnlyRelativeFromBeforeFirstAndRefusedMoves) {
  open(25, Options());
  ASSERT_EQ(TROBIX_OK, rs->relative(3));
  EXPECT_EQ(3, intValue());
  ASSERT_EQ(TROBIX_OK, rs->relative(9));  // 12: the next chunk
  EXPECT_EQ(12, intValue());
  EXPECT_EQ(TROBIX_NOT_OK, rs->previous());
  EXPECT_EQ("The operation is not allowed for result set type FORWARD_ONLY", firstError());
  EXPECT_EQ(TROBIX_NOT_OK, rs->first());  // back to row 1
  EXPECT_EQ(TROBIX_NOT_OK, rs->last());
  EXPECT_EQ(TROBIX_NOT_OK, rs->absolute(2));
  EXPECT_EQ(12, intValue());  // none of them moved the cursor
  EXPECT_EQ(TROBIX_OK, rs->afterLast());
}

// A forward-only cursor goes only forward: first() and previous() answer by
// where the cursor stands, never by whether the held chunk still keeps
// row 1, which depends on the fetch size.
TEST_F(ResultSetTest, ForwardOnlyFirstAndPreviousAnswerAlikeForEveryFetchSize) {
  const struct Case {
    const char* where;
    int nexts;           // moves from before the first row; 26 ends after the last
    TROBIX_Retcode first;
    int rowAfterFirst;   // 0: the cursor is not on a row
  } cases[] = {
      {"before the first row", 0, TROBIX_OK, 1},
      {"on row 1", 1, TROBIX_OK, 1},
      {"on row 2", 2, TROBIX_NOT_OK, 2},
      {"on row 4", 4, TROBIX_NOT_OK, 4},
      {"on row 11", 11, TROBIX_NOT_OK, 11},
      {"on the last row", 25, TROBIX_NOT_OK, 25},
      {"after the last row", 26, TROBIX_NOT_OK, 0},
  };
  const char* const kForwardOnly = "The operation is not allowed for result set type FORWARD_ONLY";
  for (std::int64_t fetchsize : {1, 3, 10, 100}) {
    for (const Case& c : cases) {
      for (bool firstMove : {true, false}) {
        SCOPED_TRACE(std::string(c.where) + ", fetch size " + std::to_string(fetchsize) +
                     (firstMove ? ", first" : ", previous"));
        Options o;
        o.fetchsize = fetchsize;
        o.firstrows = std::min<std::int64_t>(fetchsize, 25);
        open(25, o);
        for (int i = 0; i < c.nexts; ++i) ASSERT_NE(TROBIX_NOT_OK, rs->next()) << i;
        if (firstMove) {
          EXPECT_EQ(c.first, rs->first());
          EXPECT_EQ(c.first == TROBIX_OK ? "" : kForwardOnly, firstError());
        } else {
          // Every previous() goes back, from row 1 too.
          EXPECT_EQ(TROBIX_NOT_OK, rs->previous());
          EXPECT_EQ(kForwardOnly, firstError());
        }
        // A refused move leaves the cursor where it stood.
        const int row = firstMove ? c.rowAfterFirst : (c.nexts <= 25 ? c.nexts : 0);
        if (row == 0) {
          EXPECT_NE(ResultSet::POSITION_INSIDE, rs->getPositionState());
        } else {
          ASSERT_EQ(ResultSet::POSITION_INSIDE, rs->getPositionState());
          EXPECT_EQ(row, intValue());
        }
        rs.reset();
      }
    }
  }
}

// The length indicator of getObject is output only (outside the LOB and
// packed DECIMAL host types): what the caller's variable held before the
// call changes neither the answer nor the value, nor the next piece.
TEST_F(ResultSetTest, GetObjectNeverReadsTheIndicatorItWrites) {
  const struct Case {
    int column;
    TROBIX_HostType type;
    TROBIX_Length size;  // a small text buffer reads in pieces
    bool terminate;
  } cases[] = {
      {1, TROBIX_HOSTTYPE_INT4, 4, false},  {1, TROBIX_HOSTTYPE_INT8, 8, false},
      {1, TROBIX_HOSTTYPE_DOUBLE, 8, false}, {1, TROBIX_HOSTTYPE_ASCII, 16, true},
      {2, TROBIX_HOSTTYPE_ASCII, 3, true},   {2, TROBIX_HOSTTYPE_UTF8, 40, true},
      {2, TROBIX_HOSTTYPE_UTF8, 3, false},   {2, TROBIX_HOSTTYPE_UCS2_LE, 6, true},
      {2, TROBIX_HOSTTYPE_BINARY, 3, false},
  };
  // Values the library gives a meaning elsewhere: null, zero-terminated,
  // no total, keep alive, and two with none.
  const TROBIX_Length before[] = {-1, -3, -4, -7, 0, 0x7FFFFFFFFFFF};
  for (const Case& c : cases) {
    SCOPED_TRACE("column " + std::to_string(c.column) + ", host type " + std::to_string(c.type) + ", size " +
                 std::to_string(c.size));
    // The pieces read with a fresh indicator of 0 at each call.
    std::vector<std::pair<TROBIX_Retcode, std::string>> expected;
    std::vector<TROBIX_Length> expectedIndicators;
    for (TROBIX_Length held : before) {
      std::vector<std::pair<TROBIX_Retcode, std::string>> got;
      std::vector<TROBIX_Length> indicators;
      open(25, Options());
      ASSERT_EQ(TROBIX_OK, rs->next());
      for (int piece = 0; piece < 40; ++piece) {
        char buffer[64];
        std::memset(buffer, 0x55, sizeof buffer);
        TROBIX_Length indicator = held;
        const TROBIX_Retcode rc = rs->getObject(c.column, buffer, c.size, c.type, &indicator, c.terminate);
        got.emplace_back(rc, std::string(buffer, static_cast<std::size_t>(c.size)));
        indicators.push_back(indicator);
        if (rc != TROBIX_DATA_TRUNC) break;
      }
      rs.reset();
      if (expected.empty()) {
        expected = got;
        expectedIndicators = indicators;
        EXPECT_NE(TROBIX_NOT_OK, got.back().first);
        continue;
      }
      EXPECT_EQ(expected, got) << "indicator held " << held;
      EXPECT_EQ(expectedIndicators, indicators) << "indicator held " << held;
    }
  }
}

TEST_F(ResultSetTest, DefaultFetchSizeFitsThePacket) {
  struct Case {
    std::int16_t varcharlength;  // INT takes 5 bytes, VARCHAR(n) n + 1
    std::int64_t expected;
  };
  const Case cases[] = {{94, 10485}, {4, 32767}};
  for (const Case& c : cases) {
    Options o;
    o.fetchsize = ResultSet::DEFAULT_FETCHSIZE;
    o.varcharlength = c.varcharlength;
    open(25, o);
    EXPECT_EQ(c.expected, rs->getFetchSize());
  }
  Options o;
  o.fetchsize = 1000;
  open(25, o);
  EXPECT_EQ(1000, rs->getFetchSize());
}

TEST_F(ResultSetTest, SetFetchSize) {
  open(25, Options());
  EXPECT_EQ(TROBIX_OK, rs->setFetchSize(0));
  EXPECT_EQ(32767, rs->getFetchSize());
  EXPECT_EQ(TROBIX_OK, rs->setFetchSize(40000));
  EXPECT_EQ(32767, rs->getFetchSize());
  EXPECT_EQ(TROBIX_NOT_OK, rs->setFetchSize(-5));
  EXPECT_EQ(1u, errors());  // never a failure without its entry
  EXPECT_EQ(32767, rs->getFetchSize());
}

TEST_F(ResultSetTest, CloseOnCommitResultEndsWithTheTransaction) {
  Options o;
  o.holdability = CURSOR_CLOSE_ON_COMMIT;
  open(25, o);
  ASSERT_EQ(TROBIX_OK, rs->next());
  host.transactioncount = 1;  // a commit ended the transaction
  EXPECT_EQ(TROBIX_NOT_OK, rs->next());
  EXPECT_EQ(-10500, rs->error().getErrorCode(0));
  EXPECT_EQ("Result set is closed (transaction end)", firstError());
  rs->close();
  EXPECT_EQ(0, host.closes);
  EXPECT_EQ(0u, errors());
  rs->close();
  EXPECT_EQ("Result set is closed", firstError());
}

TEST_F(ResultSetTest, CloseSendsARequestOnlyWhileTheCursorMayBeOpen) {
  open(25, Options());
  rs->close();
  EXPECT_EQ(1, host.closes);
  rs->drop();  // silent once closed
  EXPECT_EQ(0u, errors());
  open(5, Options());  // forward-only, all rows in the first chunk: the server closed it
  rs->close();
  EXPECT_EQ(1, host.closes);
  open(25, Options());
  rs.reset();  // destroying sends nothing
  EXPECT_EQ(1, host.closes);
}

// Close reports the failure of its request and only that: a cursor the
// server closed already sends none and cannot fail.
TEST_F(ResultSetTest, CloseAnswersAsItsRequestDid) {
  struct Case {
    const char* name;
    std::int64_t rows;  // 5: all in the first chunk, the cursor closed by the server
    bool closeFails;
    int closes;
    TROBIX_Retcode rc;
    int error;  // the listed error, 0 for none
  };
  const Case cases[] = {
      {"closed by the server", 5, true, 0, TROBIX_OK, 0},
      {"request answered", 25, false, 1, TROBIX_OK, 0},
      {"request refused", 25, true, 1, TROBIX_NOT_OK, -4712},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host.closes = 0;
    host.closeFails = c.closeFails;
    open(c.rows, Options());
    ASSERT_EQ(TROBIX_OK, rs->next());
    EXPECT_EQ(c.rc, rs->close());
    EXPECT_EQ(c.closes, host.closes);
    ASSERT_EQ(c.error == 0 ? 0u : 1u, errors());
    EXPECT_EQ(c.error, c.error == 0 ? 0 : rs->error().getErrorCode(0));
    EXPECT_TRUE(rs->isClosed());
  }
}

// A reopened result set fits the default fetch size to the packet size the
// connection has at its start, as a new result set does: the size read for
// the cursor before stays behind.
TEST_F(ResultSetTest, ReopenFitsTheFetchSizeToThePacketSizeOfItsStart) {
  Options o;
  o.fetchsize = ResultSet::DEFAULT_FETCHSIZE;
  host.packetsize = 4096;
  open(25, o);
  const std::int64_t small = rs->getFetchSize();
  host.packetsize = 1048576;
  open(25, o);
  const std::int64_t large = rs->getFetchSize();
  ASSERT_LT(small, large);
  for (std::uint64_t packet : {4096u, 1048576u, 4096u}) {
    SCOPED_TRACE(packet);
    ASSERT_EQ(TROBIX_OK, rs->close());
    host.packetsize = packet;
    first = host.resultPart(1, 10);
    host.serverpos = 10;
    ResultSet::Settings settings;
    settings.fetchsize = ResultSet::DEFAULT_FETCHSIZE;
    ASSERT_NO_FATAL_FAILURE(testsupport::reopenOnRows(*rs, first, 9, settings));
    EXPECT_EQ(packet == 4096u ? small : large, rs->getFetchSize());
    ASSERT_EQ(TROBIX_OK, rs->next()) << firstError();
    EXPECT_EQ(1, intValue());
  }
}

TEST_F(ResultSetTest, FailedFetchNextMakesTheResultUnusable) {
  open(25, Options());
  for (int row = 1; row <= 10; ++row) ASSERT_EQ(TROBIX_OK, rs->next());
  host.nextFault = ScriptedCursorHost::ERROR_REPLY;
  EXPECT_EQ(TROBIX_NOT_OK, rs->next());
  EXPECT_EQ(-4711, rs->error().getErrorCode(0));
  EXPECT_EQ(TROBIX_NOT_OK, rs->next());
  EXPECT_EQ("Result set is closed (error in previous fetch command)", firstError());
  EXPECT_EQ(TROBIX_OK, rs->afterLast());
}

TEST_F(ResultSetTest, FailedFetchAbsoluteLeavesTheResultUsable) {
  Options o;
  o.type = TROBIX_Statement::SCROLL_INSENSITIVE;
  open(100, o);
  struct Case {
    ScriptedCursorHost::Fault fault;
    int row;
    int code;  // a reply without rows is an invalid reply
  };
  const Case cases[] = {{ScriptedCursorHost::ERROR_REPLY, 50, -4711}, {ScriptedCursorHost::NO_RESULT_PART, 80, -10905}};
  for (const Case& c : cases) {
    host.nextFault = c.fault;
    EXPECT_EQ(TROBIX_NOT_OK, rs->absolute(c.row));
    EXPECT_EQ(1u, errors());
    EXPECT_EQ(c.code, rs->error().getErrorCode(0));
    ASSERT_EQ(TROBIX_OK, rs->absolute(c.row));
    EXPECT_EQ(c.row, intValue());
  }
}

TEST_F(ResultSetTest, FetchAfterReconnectSendsNothing) {
  open(25, Options());
  for (int row = 1; row <= 10; ++row) ASSERT_EQ(TROBIX_OK, rs->next());
  host.sessionvalid = false;
  EXPECT_EQ(TROBIX_NOT_OK, rs->next());
  EXPECT_EQ("Session has been reconnected.", firstError());
  EXPECT_TRUE(host.requests.empty());
  EXPECT_EQ(1u, counters.fetches());  // counted all the same
}

// Only replies to FetchNext add their server time; once the server called
// it unknown (negative) the sum stays unknown.
TEST_F(ResultSetTest, ServerProcessingTimeOfFurtherRows) {
  struct Case {
    const char* name;
    std::vector<std::int64_t> times;  // of the three FetchNext replies
    std::int64_t expected;
  };
  const Case cases[] = {
      {"summed", {5, 7, 11}, 23},
      {"unknown stays", {5, -1, 7}, -1},
      {"unknown first", {-1, 4, 4}, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host.requests.clear();
    open(40, Options());
    EXPECT_EQ(0, rs->getServerProcessingTime());
    host.sendProcessingTime = true;
    for (int row = 1; row <= 40; ++row) {
      if (row > 10 && (row - 1) % 10 == 0) host.processingTime = c.times[static_cast<std::size_t>((row - 11) / 10)];
      ASSERT_EQ(TROBIX_OK, rs->next());
    }
    ASSERT_EQ(3u, host.requests.size());
    EXPECT_EQ(c.expected, rs->getServerProcessingTime());
    EXPECT_EQ(0u, errors());
    rs.reset();
    host.sendProcessingTime = false;
  }
  Options o;
  o.type = TROBIX_Statement::SCROLL_INSENSITIVE;
  open(100, o);
  host.sendProcessingTime = true;
  host.processingTime = 50;
  ASSERT_EQ(TROBIX_OK, rs->absolute(60));
  EXPECT_EQ(0, rs->getServerProcessingTime());
  ASSERT_EQ(TROBIX_OK, rs->absolute(70));
  EXPECT_EQ(0, rs->getServerProcessingTime());
  host.nextFault = ScriptedCursorHost::ERROR_REPLY;
  for (int i = 0; i < 10 && rs->next() == TROBIX_OK;) ++i;
  EXPECT_EQ(0, rs->getServerProcessingTime());  // unusable after the failed fetch
  EXPECT_EQ("Result set is closed (error in previous fetch command)", firstError());
}

TEST_F(ResultSetTest, ValuesOfTheCurrentRow) {
  open(25, Options());
  int value = 0;
  TROBIX_Length indicator = 0;
  EXPECT_EQ(TROBIX_NOT_OK, rs->getObject(1, &value, 4, TROBIX_HOSTTYPE_INT4, &indicator, false));
  EXPECT_EQ("Invalid position in resultset: before first row", firstError());
  ASSERT_EQ(TROBIX_OK, rs->next());
  ASSERT_EQ(TROBIX_OK, rs->next());
  char text[16];
  EXPECT_EQ(TROBIX_OK, rs->getObject(2, text, sizeof text, TROBIX_HOSTTYPE_ASCII, &indicator, true));
  EXPECT_STREQ("row2", text) << firstError();
  EXPECT_EQ(TROBIX_OK, rs->getObject(1, text, sizeof text, TROBIX_HOSTTYPE_ASCII, &indicator, true));
  EXPECT_STREQ("2", text);
  EXPECT_EQ(TROBIX_NOT_OK, rs->getObject(3, text, sizeof text, TROBIX_HOSTTYPE_ASCII, &indicator, true));
  EXPECT_EQ("Invalid column index (3)", firstError());
}

TEST_F(ResultSetTest, LongValueReadInPieces) {
  open(25, Options());
  for (int row = 1; row <= 12; ++row) ASSERT_EQ(TROBIX_OK, rs->next());
  std::string whole;
  char piece[3];
  TROBIX_Length indicator = 0;
  TROBIX_Retcode rc = TROBIX_DATA_TRUNC;
  for (int i = 0; i < 10 && rc == TROBIX_DATA_TRUNC; ++i) {
    rc = rs->getObject(2, piece, sizeof piece, TROBIX_HOSTTYPE_ASCII, &indicator, true);
    whole += piece;
  }
  EXPECT_EQ(TROBIX_OK, rc);
  EXPECT_EQ("row12", whole);
}

TEST_F(ResultSetTest, CorruptRowsGiveInvalidReplyNeverAnOverRead) {
  // One row of data, three counted: the part is refused whole (the fetch
  // and the statement report that as an invalid reply), never taken as a
  // result whose invented rows fail only when a value is read.
  Conversion::TranslatorCollection* collection = make<Conversion::TranslatorCollection>(allocator, false);
  Conversion::ColumnNames names;
  collection->append(Conversion::makeTranslator(1, testsupport::columnEntry(TypeCode_INT), names, item, item.error));
  collection->append(Conversion::makeTranslator(2, testsupport::columnEntry(TypeCode_VARCHAR1, 40), names, item,
                                                    item.error));
  const ResultSetIDType id = {0, 0, 0, 0, 0, 0, 0, 7};
  FetchInfo info(host, counters, ResultSetID(id, 1), collection, false, allocator);
  host.rows = 25;
  ScriptedCursorHost::Bytes part = host.resultPart(1, 1);
  part[2] = 3;
  bool refused = false;
  try {
    FetchChunk chunk(allocator, FetchChunk::TYPE_FIRST, 1, ResultSetPart(reinterpret_cast<RawPart*>(part.data())), 1,
                     0, -1, nullptr, &counters, &info, TROBIX_Statement::FORWARD_ONLY);
    EXPECT_EQ(3, chunk.getSize()) << "accepted with its invented rows";
  } catch (const viz::bad_alloc&) {
    ADD_FAILURE() << "refused for memory, not for its rows";
  } catch (viz::exception& e) {
    e.mark_processed();
    refused = true;
  }
  EXPECT_TRUE(refused);
}

TEST_F(ResultSetTest, ColumnWiseBindingPutsRowRAtItsElement) {
  open(25, Options());
  ASSERT_EQ(TROBIX_OK, rs->setRowSetSize(5));
  std::int32_t values[6] = {-1, -1, -1, -1, -1, -1};
  TROBIX_Length indicators[6] = {-9, -9, -9, -9, -9, -9};
  char texts[6][8] = {};
  ASSERT_EQ(TROBIX_OK, rs->bindColumn(1, TROBIX_HOSTTYPE_INT4, values, indicators, 4, false));
  ASSERT_EQ(TROBIX_OK, rs->bindColumn(2, TROBIX_HOSTTYPE_ASCII, texts, nullptr, 8, true));
  ASSERT_EQ(TROBIX_OK, rs->next());
  ASSERT_EQ(TROBIX_OK, rs->fetch()) << firstError();
  for (int r = 0; r < 5; ++r) {
    EXPECT_EQ(r + 1, values[r]);  // byte 4r
    EXPECT_EQ(4, indicators[r]);  // byte 8r
    EXPECT_EQ("row" + std::to_string(r + 1), std::string(texts[r]));
    EXPECT_EQ(TROBIX_OK, rs->getRowStatus()[r]);
  }
  EXPECT_EQ(-1, values[5]);  // nothing past the row set
  EXPECT_EQ(-9, indicators[5]);
  ASSERT_EQ(TROBIX_OK, rs->next());  // the next row set starts at row 6
  ASSERT_EQ(TROBIX_OK, rs->fetch());
  EXPECT_EQ(6, values[0]);
  EXPECT_EQ(10, values[4]);
}

TEST_F(ResultSetTest, RowWiseBindingStridesByTheRecordSize) {
  struct Record {
    std::int32_t value;
    std::int32_t pad;
    TROBIX_Length indicator;
    char text[40];
    TROBIX_Length textindicator;
  };
  static_assert(sizeof(Record) == 64, "a record of 64 bytes");
  open(25, Options());
  ASSERT_EQ(TROBIX_OK, rs->setRowSetSize(3));
  Record records[3] = {};
  ASSERT_EQ(TROBIX_OK, rs->setBindingType(sizeof(Record)));
  ASSERT_EQ(TROBIX_OK, rs->bindColumn(1, TROBIX_HOSTTYPE_INT4, &records[0].value, &records[0].indicator, 4, false));
  ASSERT_EQ(TROBIX_OK,
            rs->bindColumn(2, TROBIX_HOSTTYPE_ASCII, records[0].text, &records[0].textindicator, 40, true));
  ASSERT_EQ(TROBIX_OK, rs->next());
  ASSERT_EQ(TROBIX_OK, rs->fetch()) << firstError();
  for (int r = 0; r < 3; ++r) {
    EXPECT_EQ(r + 1, records[r].value);
    EXPECT_EQ(4, records[r].indicator);
    EXPECT_EQ("row" + std::to_string(r + 1), std::string(records[r].text));
    EXPECT_EQ(4, records[r].textindicator);
  }
}

TEST_F(ResultSetTest, BindingRefusals) {
  open(25, Options());
  int value = 0;
  TROBIX_Length indicator = 0;
  struct Case {
    const char* name;
    std::uint32_t column;
    void* data;
    TROBIX_Length* indicator;
    TROBIX_HostType type;
    TROBIX_Length length;
    int code;
    const char* sqlstate;
  };
  const Case cases[] = {
      {"column 0", 0, &value, &indicator, TROBIX_HOSTTYPE_INT4, 4, -10300, "07009"},
      {"no address at all", 1, nullptr, nullptr, TROBIX_HOSTTYPE_INT4, 4, -10305, "HY090"},
      {"negative length", 1, &value, &indicator, TROBIX_HOSTTYPE_ASCII, -1, -10306, "HY090"},
      // A text array of 0-byte elements would put every row on the first.
      {"zero stride", 1, &value, &indicator, TROBIX_HOSTTYPE_ASCII, 0, -10307, "HY090"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(TROBIX_NOT_OK, rs->bindColumn(c.column, c.type, c.data, c.indicator, c.length, true));
    EXPECT_EQ(c.code, rs->error().getErrorCode(0));
    EXPECT_STREQ(c.sqlstate, rs->error().getSQLState(0));
  }
  EXPECT_EQ("Invalid parameter index", [&] {
    rs->bindColumn(0, TROBIX_HOSTTYPE_INT4, &value, &indicator, 4, false);
    return firstError();
  }());
  EXPECT_EQ(TROBIX_NOT_OK, rs->setRowSetSize(0));
  EXPECT_EQ(-10513, rs->error().getErrorCode(0));
  EXPECT_EQ("Rowset size must be >= 1", firstError());
  EXPECT_EQ(1u, rs->getRowSetSize());
}

TEST_F(ResultSetTest, EachRowGetsItsOwnStatus) {
  host.numericText = true;
  host.badTextRow = 2;  // row 2's text is no number
  open(25, Options());
  ASSERT_EQ(TROBIX_OK, rs->setRowSetSize(5));
  std::int32_t numbers[5] = {};
  TROBIX_Length indicators[5] = {};
  ASSERT_EQ(TROBIX_OK, rs->bindColumn(2, TROBIX_HOSTTYPE_INT4, numbers, indicators, 4, false));
  ASSERT_EQ(TROBIX_OK, rs->next());
  EXPECT_EQ(TROBIX_NOT_OK, rs->fetch());
  EXPECT_NE(0u, errors());  // before getRowStatus, which clears the list
  const std::int32_t expected[5] = {TROBIX_OK, TROBIX_NOT_OK, TROBIX_OK, TROBIX_OK, TROBIX_OK};
  for (int r = 0; r < 5; ++r) {
    SCOPED_TRACE(r);
    EXPECT_EQ(expected[r], rs->getRowStatus()[r]);
    if (r != 1) {
      EXPECT_EQ(r + 1, numbers[r]);
    }
  }
}

TEST_F(ResultSetTest, TruncationAndOverflowMergeToOverflow) {
  Options o;
  o.type = TROBIX_Statement::SCROLL_INSENSITIVE;
  open(200, o);
  ASSERT_EQ(TROBIX_OK, rs->absolute(150));
  signed char tiny = 0;  // 150 does not fit
  char text[3];          // "row150" does not fit
  TROBIX_Length indicators[2] = {};
  ASSERT_EQ(TROBIX_OK, rs->bindColumn(1, TROBIX_HOSTTYPE_INT1, &tiny, &indicators[0], 1, false));
  ASSERT_EQ(TROBIX_OK, rs->bindColumn(2, TROBIX_HOSTTYPE_ASCII, text, &indicators[1], sizeof text, true));
  EXPECT_EQ(TROBIX_OVERFLOW, rs->fetch());
  EXPECT_EQ(TROBIX_OVERFLOW, rs->getRowStatus()[0]);
  EXPECT_EQ(6, indicators[1]);  // the full length of the cut text
}

TEST_F(ResultSetTest, NextResultTakesOverTheBindings) {
  open(25, Options());
  std::int32_t values[3] = {};
  TROBIX_Length indicators[3] = {};
  ASSERT_EQ(TROBIX_OK, rs->setRowSetSize(3));
  ASSERT_EQ(TROBIX_OK, rs->bindColumn(1, TROBIX_HOSTTYPE_INT4, values, indicators, 4, false));
  std::unique_ptr<ResultSet> previous = std::move(rs);
  open(25, Options());
  ASSERT_EQ(TROBIX_OK, rs->copyBindInformation(*previous, rs->error()));
  EXPECT_EQ(3u, rs->getRowSetSize());
  ASSERT_EQ(TROBIX_OK, rs->next());
  ASSERT_EQ(TROBIX_OK, rs->fetch());
  EXPECT_EQ(3, values[2]);
  previous.reset();
}

TEST_F(ResultSetTest, UnusableChunkMovesOnFromTheCurrentRow) {
  Options o;
  o.type = TROBIX_Statement::SCROLL_INSENSITIVE;
  open(100, o);
  for (int row = 1; row <= 3; ++row) ASSERT_EQ(TROBIX_OK, rs->next());
  ASSERT_EQ(TROBIX_OK, rs->setFetchSize(20));  // the held chunk may not be used any more
  ASSERT_EQ(TROBIX_OK, rs->next());
  ASSERT_EQ(1u, host.requests.size());
  EXPECT_EQ(MessageType_FetchAbsolute, host.requests[0].command);
  EXPECT_EQ(4, host.requests[0].offset);  // never back to row 1
  EXPECT_EQ(20, host.requests[0].size);
  EXPECT_EQ(4, intValue());
}

TEST_F(ResultSetTest, ForwardOnlyRowSetsDoNotGoBack) {
  open(25, Options());
  ASSERT_EQ(TROBIX_OK, rs->setRowSetSize(2));
  ASSERT_EQ(TROBIX_OK, rs->next());
  ASSERT_EQ(TROBIX_OK, rs->next());
  EXPECT_EQ(3, rs->getRowNumber());
  EXPECT_EQ(TROBIX_NOT_OK, rs->previous());
  EXPECT_EQ(-10503, rs->error().getErrorCode(0));
  EXPECT_EQ(3, rs->getRowNumber());
}

using CannedBytes = std::vector<std::uint8_t>;
constexpr std::uint8_t kLastPacket = 1u << PartAttr_LastPacket;

// The rows (INT r, VARCHAR "row<r>") for r in [from, to], encoded by hand:
// indicator 1 and the INT little endian, then the length byte and text.
CannedBytes handRows(int from, int to) {
  CannedBytes data;
  for (int r = from; r <= to; ++r) {
    const std::uint8_t row[] = {1, static_cast<std::uint8_t>(r), 0, 0, 0, 5, 'r', 'o', 'w', static_cast<std::uint8_t>('0' + r / 10),
                                static_cast<std::uint8_t>('0' + r % 10)};
    data.insert(data.end(), row, row + sizeof row);
  }
  return data;
}

// A classic result part of `count` rows with `attributes` over `data`.
CannedBytes classicPart(std::uint8_t attributes, std::int16_t count, const CannedBytes& data) {
  CannedBytes bytes = testsupport::partBytes(Communication::Protocol::PartKind_ResultSet, count, data);
  bytes[1] = attributes;
  return bytes;
}

// A reply packet of one fetch reply segment holding `part`.
CannedBytes fetchReply(const CannedBytes& part) {
  const CannedBytes segment =
      testsupport::replySegmentBytes(2, Communication::Protocol::FunctionCode_Fetch, std::vector<CannedBytes>{part});
  CannedBytes bytes;
  testsupport::putLE(bytes, 0x1122334455667788ull, 8);  // session id
  testsupport::putLE(bytes, 1, 4);                      // packet count
  testsupport::putLE(bytes, segment.size(), 4);         // var part length
  testsupport::putLE(bytes, segment.size(), 4);         // var part size
  testsupport::putLE(bytes, 1, 2);                      // segments
  bytes.resize(32, 0);
  bytes.insert(bytes.end(), segment.begin(), segment.end());
  return bytes;
}

// A result over a cursor host whose fetch replies can be replaced by canned
// bytes, with a fetch info of (INT, VARCHAR) columns.
class CannedCursorHost : public testsupport::ScriptedCursorHost {
 public:
  using ScriptedCursorHost::ScriptedCursorHost;
  TROBIX_Retcode executeFetch(const FetchRequest& request, Communication::Protocol::ReplyPacket& reply,
                              Error& error) override {
    if (canned.empty()) return ScriptedCursorHost::executeFetch(request, reply, error);
    requests.push_back(request);
    reply = Communication::Protocol::ReplyPacket(reinterpret_cast<Communication::Protocol::RawPacket*>(canned.data()));
    return TROBIX_OK;
  }
  CannedBytes canned;  // a whole reply packet; empty: the scripted rows
};

class FetchChunkReply : public ::testing::Test {
 protected:
  ~FetchChunkReply() override {
    rs.reset();
    destroyInfo();
    EXPECT_EQ(live, allocator.liveBlocks());
  }
  template <class T, class... Args>
  T* make(Args&&... args) {
    return new (allocator.allocate(sizeof(T))) T(std::forward<Args>(args)...);
  }
  FetchInfo* makeInfo() {
    auto* collection = make<Conversion::TranslatorCollection>(allocator, false);
    Conversion::ColumnNames names;
    collection->append(Conversion::makeTranslator(
        1, testsupport::columnEntry(Communication::Protocol::TypeCode_INT), names, item, item.error));
    collection->append(Conversion::makeTranslator(
        2, testsupport::columnEntry(Communication::Protocol::TypeCode_VARCHAR1, 40), names, item, item.error));
    const ResultSetIDType id = {0, 0, 0, 0, 0, 0, 0, 7};
    return make<FetchInfo>(host, counters, ResultSetID(id, 1), collection, false, allocator);
  }
  void destroyInfo() {
    deleteFrom(allocator, info);
    info = nullptr;
  }
  // The chunk of `part` (hand-written bytes) as the first chunk of a
  // forward-only result, or -1 when it refused the part as a broken reply;
  // the chunk is gone again.
  std::int64_t chunkSize(CannedBytes& part) {
    if (info == nullptr) info = makeInfo();
    void* memory = allocator.allocate(sizeof(FetchChunk));
    try {
      FetchChunk* chunk = new (memory) FetchChunk(allocator, FetchChunk::TYPE_FIRST, 1,
                                                  ResultSetPart(reinterpret_cast<RawPart*>(part.data())), 1, 0, -1,
                                                  nullptr, &counters, info, TROBIX_Statement::FORWARD_ONLY);
      const std::int64_t size = chunk->getSize();
      deleteFrom(allocator, chunk);
      return size;
    } catch (viz::exception& e) {
      e.mark_processed();
      allocator.deallocate(memory);
      EXPECT_TRUE(e.is_identified_by(TROBIX__ERR_TROBIX_PROTOCOL_ERROR()));
      return -1;
    }
  }

  // A forward-only result of 25 rows whose first chunk holds rows 1 to 10
  // of the scripted rows, so that the 11th next() fetches.
  void open() {
    FetchInfo* own = makeInfo();
    first = host.resultPart(1, 10);
    host.serverpos = 10;
    FetchChunk* chunk = make<FetchChunk>(allocator, FetchChunk::TYPE_FIRST, 1,
                                         ResultSetPart(reinterpret_cast<RawPart*>(first.data())), 1, 0, -1, nullptr,
                                         &counters, own, TROBIX_Statement::FORWARD_ONLY);
    ResultSet::Settings settings;
    settings.fetchsize = 10;
    rs.reset(new ResultSet(host, counters, allocator, own, chunk, settings, false, false));
  }
  int intValue() {
    int value = -1;
    TROBIX_Length indicator = 0;
    EXPECT_EQ(TROBIX_OK, rs->getObject(1, &value, sizeof value, TROBIX_HOSTTYPE_INT4, &indicator, false));
    return value;
  }

  viz::testing::BlockCountingAllocator allocator;
  CannedCursorHost host{25, allocator};
  testsupport::FakeTranslatorItem item{allocator};
  long live = allocator.liveBlocks();
  FetchCounters counters;
  FetchInfo* info = nullptr;
  CannedBytes first;
  std::unique_ptr<ResultSet> rs;
};

TEST_F(FetchChunkReply, ClassicCountMustCoverEveryRowOfThePart) {
  struct Case {
    const char* name;
    std::int16_t count;
    CannedBytes data;
    std::int64_t size;  // -1: refused as a broken reply
  };
  CannedBytes stray = handRows(1, 2);
  stray.push_back(0x01);
  const Case cases[] = {
      {"count equals the rows", 2, handRows(1, 2), 2},
      {"the last row not counted", 2, handRows(1, 3), -1},
      {"most rows not counted", 1, handRows(1, 40), -1},
      {"rows without a count", 0, handRows(1, 1), -1},
      {"a stray byte after the rows", 2, stray, -1},
      // More counted than present would invent rows: refused as well.
      {"count above the rows", 3, handRows(1, 2), -1},
      {"no rows", 0, CannedBytes{}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CannedBytes part = classicPart(kLastPacket, c.count, c.data);
    EXPECT_EQ(c.size, chunkSize(part));
  }
}

// The INT of the chunk's row `row`, read from its data.
int chunkInt(FetchChunk& chunk, std::int64_t row) {
  if (!chunk.setRow(row)) return -1;
  const unsigned char* value = chunk.getDataPart().getColumnData(1);
  return value == nullptr ? -1 : value[1];
}

// A chunk moves to its rows by the starts its count check noted, and takes
// the previous chunk's table over; the previous chunk, refused reply or
// not, still reads its rows.
TEST_F(FetchChunkReply, ChunksReadTheirRowsInAnyOrderAndHandTheirRowStartsOn) {
  info = makeInfo();
  const auto build = [&](CannedBytes& part, FetchChunk* previous) {
    return make<FetchChunk>(allocator, FetchChunk::TYPE_FIRST, 1, ResultSetPart(reinterpret_cast<RawPart*>(part.data())),
                            1, 0, -1, previous, &counters, info, TROBIX_Statement::FORWARD_ONLY);
  };
  const auto destroy = [&](FetchChunk* chunk) { deleteFrom(allocator, chunk); };
  CannedBytes forty = classicPart(kLastPacket, 40, handRows(1, 40));
  FetchChunk* previous = build(forty, nullptr);
  for (std::int64_t row : {40, 1, 20, 21, 39, 2, 40, -1, -40}) {
    SCOPED_TRACE(row);
    EXPECT_EQ(row > 0 ? row : 41 + row, chunkInt(*previous, row));
  }
  ASSERT_EQ(5, chunkInt(*previous, 5));

  // Refused after it took the table: the previous chunk walks its rows.
  CannedBytes uncounted = classicPart(0, 2, handRows(41, 43));
  void* memory = allocator.allocate(sizeof(FetchChunk));
  bool refused = false;
  try {
    new (memory) FetchChunk(allocator, FetchChunk::TYPE_FIRST, 1, ResultSetPart(reinterpret_cast<RawPart*>(uncounted.data())),
                            1, 0, -1, previous, &counters, info, TROBIX_Statement::FORWARD_ONLY);
  } catch (viz::exception& e) {
    e.mark_processed();
    refused = true;
  }
  allocator.deallocate(memory);
  ASSERT_TRUE(refused);
  for (std::int64_t row : {5, 6, 40, 3}) {
    SCOPED_TRACE(row);
    EXPECT_EQ(row, chunkInt(*previous, row));
  }

  destroy(previous);

  // Accepted from a chunk that still has its table, with more bytes than
  // that chunk's buffer holds, so that the buffer stays there: both read
  // their own rows.
  FetchChunk* donor = build(forty, nullptr);
  ASSERT_EQ(9, chunkInt(*donor, 9));
  CannedBytes longRows;
  for (int r = 41; r <= 43; ++r) {
    const std::uint8_t head[] = {1, static_cast<std::uint8_t>(r), 0, 0, 0, 200};
    longRows.insert(longRows.end(), head, head + sizeof head);
    longRows.insert(longRows.end(), 200, 'x');
  }
  CannedBytes three = classicPart(kLastPacket, 3, longRows);
  FetchChunk* next = build(three, donor);
  for (std::int64_t row : {3, 1, 2}) EXPECT_EQ(40 + row, chunkInt(*next, row));
  for (std::int64_t row : {9, 10, 2, 40}) EXPECT_EQ(row, chunkInt(*donor, row));
  destroy(donor);
  for (std::int64_t row : {2, 3, 1}) EXPECT_EQ(40 + row, chunkInt(*next, row));
  destroy(next);
}

// The row starts cost no block of their own where the rows did not cost one
// before: a chunk of a few rows (the usual one-row answer) allocates its copy
// of the part only, and a chunk that can take the previous chunk's buffer
// and starts over allocates nothing at all.
TEST_F(FetchChunkReply, RowStartsAllocateNoBlockPerChunk) {
  info = makeInfo();
  struct Case {
    const char* name;
    int previousRows;  // 0: no previous chunk
    int rows;
    long blocks;  // allocated while the chunk is built, beside its own memory
  };
  const Case cases[] = {
      {"one row", 0, 1, 1},
      {"a few rows", 0, 12, 1},
      {"as many as before", 40, 40, 0},
      {"fewer than before", 40, 3, 0},
      {"a few after many", 40, 2, 0},
  };
  const auto build = [&](CannedBytes& part, FetchChunk* previous) {
    return make<FetchChunk>(allocator, FetchChunk::TYPE_FIRST, 1, ResultSetPart(reinterpret_cast<RawPart*>(part.data())),
                            1, 0, -1, previous, &counters, info, TROBIX_Statement::FORWARD_ONLY);
  };
  const auto destroy = [&](FetchChunk* chunk) { deleteFrom(allocator, chunk); };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CannedBytes before = classicPart(0, static_cast<std::int16_t>(c.previousRows), handRows(1, c.previousRows));
    FetchChunk* previous = c.previousRows > 0 ? build(before, nullptr) : nullptr;
    CannedBytes part = classicPart(kLastPacket, static_cast<std::int16_t>(c.rows), handRows(1, c.rows));
    const long allocations = allocator.allocations();
    FetchChunk* chunk = build(part, previous);
    EXPECT_EQ(c.blocks + 1, allocator.allocations() - allocations);
    // Every row reads, last first.
    for (int row = c.rows; row >= 1; --row) EXPECT_EQ(row, chunkInt(*chunk, row));
    if (previous != nullptr) destroy(previous);
    destroy(chunk);
  }
}

TEST_F(FetchChunkReply, FetchedChunkWithUncountedRowsIsAnInvalidReply) {
  open();
  for (int row = 1; row <= 10; ++row) ASSERT_EQ(TROBIX_OK, rs->next());
  // Rows 11 to 13 in the part, two counted: row 13 would vanish.
  host.canned = fetchReply(classicPart(0, 2, handRows(11, 13)));
  EXPECT_EQ(TROBIX_NOT_OK, rs->next());
  EXPECT_EQ(-10905, rs->error().getErrorCode(0));
  EXPECT_EQ(1u, host.requests.size());
}

TEST_F(FetchChunkReply, RowNotFoundBesideRowsIsAnInvalidReply) {
  constexpr std::uint8_t kRowNotFound = 1u << Communication::Protocol::PartAttr_Row_not_found;
  open();
  for (int row = 1; row <= 10; ++row) ASSERT_EQ(TROBIX_OK, rs->next());
  host.canned = fetchReply(classicPart(kRowNotFound, 2, handRows(11, 12)));
  EXPECT_EQ(TROBIX_NOT_OK, rs->next());
  EXPECT_EQ(-10905, rs->error().getErrorCode(0));
  // The fetch failed: the result ends with an error, never a quiet end.
  EXPECT_EQ(TROBIX_NOT_OK, rs->next());
}

TEST_F(FetchChunkReply, CannedRowsThatAgreeAreRead) {
  open();
  for (int row = 1; row <= 10; ++row) ASSERT_EQ(TROBIX_OK, rs->next());
  host.canned = fetchReply(classicPart(kLastPacket, 3, handRows(11, 13)));
  for (int row = 11; row <= 13; ++row) {
    ASSERT_EQ(TROBIX_OK, rs->next());
    EXPECT_EQ(row, intValue());
  }
  EXPECT_EQ(TROBIX_NO_DATA_FOUND, rs->next());
}

}  // namespace
}  // namespace TROBIX
