// LOB columns of results through the exported handles against the loopback
// server: values read piecewise in every host type, LOB handles read,
// searched, measured, closed and kept alive beyond their cursor, and bound
// LOB columns completed by the row-set fill.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "Interfaces/TROBIX/impl/runtime/ClientRuntime.hpp"
#include "Interfaces/TROBIX/impl/lob/LOB.hpp"
#include "Interfaces/TROBIX/impl/handles/HandleStorage.hpp"
#include "Interfaces/TROBIX/include/TROBIX.hpp"
#include "TestServer.hpp"
#include "api/Communication/Protocol/Enumerations.hpp"
#include "testsupport/LOBTexts.hpp"
#include "testsupport/TraceCapture.hpp"
#include "testsupport/InOrder.hpp"

namespace TROBIX {
namespace {

namespace P = Communication::Protocol;
using testsupport::cesu8Hex;
using testsupport::encodeUnits;

// The most bytes a row brings of a LOB value: everything longer is read.
constexpr std::size_t kInline = 16;

std::string errorOf(TROBIX_ConnectionItem* item) {
  return std::to_string(item->error().getErrorCode()) + " " + item->error().getErrorText();
}

// 300 bytes, every value 0 to 255 among them.
std::string blobValue() {
  std::string bytes;
  for (int i = 0; i < 300; ++i) bytes += static_cast<char>(i * 7 % 256);
  return bytes;
}
std::string hexOf(const std::string& bytes) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out = "X'";
  for (unsigned char b : bytes) {
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out + "'";
}
// 70 characters: ASCII, an accented letter and a surrogate pair.
std::u16string clobText() {
  std::u16string text;
  for (int i = 0; i < 60; ++i) text += static_cast<char16_t>(u'a' + i % 26);
  text += u"\u00E9t\u00E9 ";
  text += u"\xD83D\xDE00";  // U+1F600
  text += u"end";
  return text;
}

// `text` in UCS-4, a surrogate pair as its one code point.
std::string ucs4(const std::u16string& text, bool bigendian) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    std::uint32_t c = text[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size()) c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
    for (int k = 0; k < 4; ++k) out += static_cast<char>(c >> (bigendian ? 24 - 8 * k : 8 * k));
  }
  return out;
}

class RowSetLOBsOnServer : public ::testing::Test {
 protected:
  static TestServer::Server::Options options() {
    TestServer::Server::Options o;
    o.lobInlineSize = kInline;
    return o;
  }
  RowSetLOBsOnServer() : server(options()) {}
  void SetUp() override {
    ASSERT_TRUE(server.start());
    connection = environment.createConnection();
    ASSERT_NE(nullptr, connection);
    ASSERT_EQ(TROBIX_OK, connection->connect(server.location().c_str(), "SYS/00", "SYSTEM", "Manager1"))
        << errorOf(connection);
    statement = connection->createStatement();
    ASSERT_NE(nullptr, statement);
    run("CREATE TABLE L (ID INT, B BLOB, C CLOB, N NCLOB)");
    run("INSERT INTO L VALUES (1, " + hexOf(blobValue()) + ", " + cesu8Hex(clobText()) + ", " +
        cesu8Hex(clobText()) + ")");
    run("INSERT INTO L VALUES (2, X'0A0B0C', " + cesu8Hex(u"second") + ", NULL)");
  }
  void TearDown() override {
    environment.releaseConnection(connection);
    server.stop();
  }
  void run(const std::string& sql) {
    ASSERT_EQ(TROBIX_OK, statement->execute(sql.c_str())) << sql << ": " << errorOf(statement);
  }
  TROBIX_ResultSet* select(const char* sql = "SELECT ID, B, C, N FROM L ORDER BY ID") {
    EXPECT_EQ(TROBIX_OK, statement->execute(sql)) << errorOf(statement);
    TROBIX_ResultSet* rows = statement->getResultSet();
    EXPECT_NE(nullptr, rows);
    return rows;
  }
  // The whole value of `column` read in pieces of `piece` bytes; text
  // pieces are terminated (a piece may stop short of its buffer before a
  // character that does not fit), binary ones fill their buffer.
  std::string readPieces(TROBIX_ResultSet* rows, int column, TROBIX_HostType type, std::size_t piece,
                         std::size_t unit) {
    const bool text = type != TROBIX_HOSTTYPE_BINARY;
    std::string joined;
    std::vector<char> buffer(piece + unit);
    for (int calls = 0; calls < 1000; ++calls) {
      TROBIX_Length indicator = 0;
      const TROBIX_Retcode rc = rows->getObject(column, type, buffer.data(), &indicator,
                                                static_cast<TROBIX_Length>(text ? piece + unit : piece), text);
      if (rc != TROBIX_OK && rc != TROBIX_DATA_TRUNC) {
        ADD_FAILURE() << rc << " " << errorOf(rows);
        return joined;
      }
      std::size_t got = piece;
      if (text) {
        got = 0;
        while (got + unit <= buffer.size() && std::string(buffer.data() + got, unit) != std::string(unit, '\0'))
          got += unit;
      } else if (rc == TROBIX_OK) {
        got = static_cast<std::size_t>(indicator);
      }
      joined.append(buffer.data(), got);
      if (rc == TROBIX_OK) return joined;
    }
    ADD_FAILURE() << "no end";
    return joined;
  }
  // The whole value behind a LOB handle read in pieces of `piece` bytes: a
  // truncated binary piece fills its buffer, the last one says its length;
  // text pieces are terminated.
  std::string readHandle(TROBIX_LOB& lob, std::size_t piece, bool text = false) {
    std::string joined;
    std::vector<char> buffer(piece + 1);
    const TROBIX_Length size = static_cast<TROBIX_Length>(text ? piece + 1 : piece);
    for (int calls = 0; calls < 1000; ++calls) {
      TROBIX_Length indicator = 0;
      const TROBIX_Retcode rc = lob.getData(buffer.data(), &indicator, size, text);
      if (rc != TROBIX_OK && rc != TROBIX_DATA_TRUNC) {
        ADD_FAILURE() << "read: " << rc;
        return joined;
      }
      std::size_t got = rc == TROBIX_OK ? static_cast<std::size_t>(indicator) : piece;
      if (text) got = std::strlen(buffer.data());
      if (got > piece) {
        ADD_FAILURE() << "indicator " << indicator << " past the buffer";
        return joined;
      }
      joined.append(buffer.data(), got);
      if (rc == TROBIX_OK) return joined;
    }
    ADD_FAILURE() << "no end";
    return joined;
  }
  std::size_t closes() const { return server.requestCount(P::MessageType_CloseResultSet); }

  TestServer::Server server;
  TROBIX_Environment environment{GetClientRuntime()};
  TROBIX_Connection* connection = nullptr;
  TROBIX_Statement* statement = nullptr;
};

TEST_F(RowSetLOBsOnServer, ALOBColumnReadsPiecewiseInEveryHostType) {
  struct Case {
    int column;
    TROBIX_HostType type;
    std::string expected;
    std::size_t unit;
  };
  const std::u16string text = clobText();
  const Case cases[] = {
      {2, TROBIX_HOSTTYPE_BINARY, blobValue(), 1},
      {3, TROBIX_HOSTTYPE_UTF8, encodeUnits(4, text), 1},
      {4, TROBIX_HOSTTYPE_UTF8, encodeUnits(4, text), 1},
      {3, TROBIX_HOSTTYPE_UCS2, encodeUnits(2, text), 2},
      {4, TROBIX_HOSTTYPE_UCS2_SWAPPED, encodeUnits(3, text), 2},
      {3, TROBIX_HOSTTYPE_UCS4_BE, ucs4(text, true), 4},
      {4, TROBIX_HOSTTYPE_UCS4_LE, ucs4(text, false), 4},
      {3, TROBIX_HOSTTYPE_ASCII, "", 1},  // no ASCII text: the value holds a pair
  };
  for (std::size_t piece : {std::size_t(7), std::size_t(64), std::size_t(4096)}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::to_string(c.column) + " as " + std::to_string(c.type) + " by " + std::to_string(piece));
      TROBIX_ResultSet* rows = select();
      ASSERT_EQ(TROBIX_OK, rows->next()) << errorOf(rows);
      if (c.expected.empty()) {
        std::vector<char> buffer(piece + 1);
        TROBIX_Length indicator = 0;
        TROBIX_Retcode rc = TROBIX_DATA_TRUNC;
        for (int calls = 0; calls < 100 && rc == TROBIX_DATA_TRUNC; ++calls)
          rc = rows->getObject(c.column, c.type, buffer.data(), &indicator, static_cast<TROBIX_Length>(piece + 1), true);
        EXPECT_EQ(TROBIX_NOT_OK, rc);
        continue;
      }
      const std::string value = readPieces(rows, c.column, c.type, piece, c.unit);
      // Pieces may end before a multi-byte character: compare what they join to.
      EXPECT_EQ(c.expected, value);
    }
  }
  EXPECT_LT(0u, server.requestCount(P::MessageType_ReadLOB));
}

TEST_F(RowSetLOBsOnServer, NullLOBAndStartPositions) {
  TROBIX_ResultSet* rows = select();
  ASSERT_EQ(TROBIX_OK, rows->next());
  char buffer[8];
  TROBIX_Length indicator = 0;
  // From the 61st character on: the accented word.
  ASSERT_EQ(TROBIX_DATA_TRUNC, rows->getObject(3, TROBIX_HOSTTYPE_UTF8, buffer, &indicator, 5, 61, false))
      << errorOf(rows);
  EXPECT_EQ(std::string("\xC3\xA9t\xC3\xA9"), std::string(buffer, 5));
  // A handle of the same column after that read holds the whole value.
  TROBIX_LOB whole;
  ASSERT_EQ(TROBIX_OK, rows->getObject(3, TROBIX_HOSTTYPE_UTF8_LOB, &whole, &indicator, sizeof whole, false))
      << errorOf(rows);
  EXPECT_EQ(encodeUnits(4, clobText()), readHandle(whole, 32, true));
  ASSERT_EQ(TROBIX_OK, rows->next());
  std::memset(buffer, 'x', sizeof buffer);
  EXPECT_EQ(TROBIX_OK, rows->getObject(4, TROBIX_HOSTTYPE_UTF8, buffer, &indicator, sizeof buffer, true));
  EXPECT_EQ(-1, indicator);
  EXPECT_EQ('\0', buffer[0]);
  TROBIX_LOB lob;
  EXPECT_EQ(TROBIX_OK, rows->getObject(4, TROBIX_HOSTTYPE_BLOB, &lob, &indicator, sizeof lob, false));
  EXPECT_EQ(-1, indicator);
}

// A handle of a row the result set moved off answers NOT_OK, and the
// result set holds the error that says the LOB is no longer valid.
TEST_F(RowSetLOBsOnServer, AHandleOfARowMovedOffIsRefusedWithAnError) {
  TROBIX_ResultSet* rows = select();
  ASSERT_EQ(TROBIX_OK, rows->next());
  TROBIX_LOB blob;
  TROBIX_Length indicator = 0;
  ASSERT_EQ(TROBIX_OK, rows->getObject(2, TROBIX_HOSTTYPE_BLOB, &blob, &indicator, sizeof blob, false));
  ASSERT_EQ(TROBIX_OK, rows->next());
  char buffer[8];
  for (int attempt = 0; attempt < 2; ++attempt) {
    EXPECT_EQ(TROBIX_NOT_OK, blob.getData(buffer, &indicator, sizeof buffer, false));
    EXPECT_EQ(-10318, rows->error().getErrorCode()) << errorOf(rows);
  }
}

TEST_F(RowSetLOBsOnServer, AHandleReadsSearchesMeasuresAndCloses) {
  TROBIX_ResultSet* rows = select();
  ASSERT_EQ(TROBIX_OK, rows->next());
  TROBIX_LOB blob;
  TROBIX_LOB clob;
  TROBIX_Length indicator = 0;
  ASSERT_EQ(TROBIX_OK, rows->getObject(2, TROBIX_HOSTTYPE_BLOB, &blob, &indicator, sizeof blob, false))
      << errorOf(rows);
  ASSERT_EQ(TROBIX_OK, rows->getObject(3, TROBIX_HOSTTYPE_UTF8_LOB, &clob, &indicator, sizeof clob, false))
      << errorOf(rows);
  EXPECT_EQ(300, blob.getLength());
  EXPECT_EQ(static_cast<TROBIX_Length>(clobText().size()), clob.getLength());
  EXPECT_EQ(blobValue(), readHandle(blob, 33));
  EXPECT_EQ(encodeUnits(4, clobText()), readHandle(clob, 40, true));
  // The search: the match's position, reading from there; an absent pattern.
  TROBIX_Length found = 0;
  char buffer[16];
  EXPECT_EQ(TROBIX_DATA_TRUNC, clob.getData(buffer, &indicator, 5, 1, const_cast<char*>("\xC3\xA9t"), 3, &found,
                                            false));
  EXPECT_EQ(61, found);
  EXPECT_EQ(std::string("\xC3\xA9t\xC3\xA9"), std::string(buffer, 5));
  found = 0;
  EXPECT_EQ(TROBIX_OK, clob.getData(nullptr, &indicator, 0, 1, const_cast<char*>("abc"), 3, &found, false));
  EXPECT_EQ(1, found);
  found = 99;
  EXPECT_EQ(TROBIX_NO_DATA_FOUND, clob.getData(nullptr, &indicator, 0, 1, const_cast<char*>("zzz"), 3, &found, false));
  EXPECT_EQ(99, found);
  const std::string tail = blobValue().substr(200, 3);
  EXPECT_EQ(TROBIX_OK, blob.getData(nullptr, &indicator, 0, 1, const_cast<char*>(tail.data()), 3, &found, false));
  EXPECT_EQ(201, found);
  EXPECT_GE(server.requestCount(P::MessageType_FindLOB), 4u);
  // Closed: reads answer as of no LOB.
  EXPECT_EQ(TROBIX_OK, blob.close());
  EXPECT_EQ(TROBIX_INVALID_OBJECT, blob.getData(buffer, &indicator, sizeof buffer, false));
}

// A fetched LOB is read only: a write is refused with its reason on the
// result set the program fetched it from, nothing sent, the LOB still read.
TEST_F(RowSetLOBsOnServer, AWriteToAFetchedLOBIsRefusedWithItsReason) {
  TROBIX_ResultSet* rows = select();
  ASSERT_EQ(TROBIX_OK, rows->next());
  TROBIX_LOB blob;
  TROBIX_Length indicator = 0;
  ASSERT_EQ(TROBIX_OK, rows->getObject(2, TROBIX_HOSTTYPE_BLOB, &blob, &indicator, sizeof blob, false))
      << errorOf(rows);
  char data[2] = {'x', 'y'};
  TROBIX_Length two = 2;
  const std::size_t writes = server.requestCount(P::MessageType_WriteLOB);
  EXPECT_EQ(TROBIX_NOT_OK, blob.putData(data, &two));
  EXPECT_EQ(-10319, rows->error().getErrorCode());
  EXPECT_STRNE("", rows->error().getErrorText());
  EXPECT_EQ(TROBIX_NOT_OK, blob.putData(data, &two, TROBIX_StringEncodingType::UTF8));
  EXPECT_EQ(-10319, rows->error().getErrorCode());
  EXPECT_EQ(writes, server.requestCount(P::MessageType_WriteLOB));
  EXPECT_EQ(blobValue(), readHandle(blob, 33));
}

TEST_F(RowSetLOBsOnServer, KeptAliveLOBsOutliveTheirRowAndCursor) {
  TROBIX_ResultSet* rows = select();
  ASSERT_EQ(TROBIX_OK, rows->next());
  TROBIX_LOB kept;
  TROBIX_LOB other;
  TROBIX_Length indicator = 0;
  ASSERT_EQ(TROBIX_OK, rows->getObject(2, TROBIX_HOSTTYPE_BLOB, &kept, &indicator, sizeof kept, false));
  ASSERT_EQ(TROBIX_OK, rows->getObject(4, TROBIX_HOSTTYPE_UCS2_SWAPPED_LOB, &other, &indicator, sizeof other, false));
  ASSERT_EQ(TROBIX_OK, kept.setKeepAlive(true)) << errorOf(rows);
  ASSERT_EQ(TROBIX_OK, rows->next());
  // The row moved on: the kept value reads, the other is gone with its row.
  EXPECT_EQ(300, kept.getLength());
  EXPECT_EQ(blobValue(), readHandle(kept, 50));
  char buffer[8];
  EXPECT_NE(TROBIX_OK, other.getData(buffer, &indicator, sizeof buffer, false));
  // The cursor's close waits for the kept value's.
  const std::size_t before = closes();
  ASSERT_EQ(TROBIX_OK, rows->close()) << errorOf(rows);
  EXPECT_EQ(before, closes());
  TROBIX_Length found = 0;
  const std::string pattern = blobValue().substr(100, 4);
  EXPECT_EQ(TROBIX_OK, kept.getData(nullptr, &indicator, 0, 1, const_cast<char*>(pattern.data()), 4, &found, false));
  EXPECT_EQ(101, found);
  TROBIX_Length length = 0;
  std::vector<char> whole(400);
  EXPECT_EQ(TROBIX_OK, kept.getData(whole.data(), &length, 400, 1, false));
  EXPECT_EQ(blobValue(), std::string(whole.data(), static_cast<std::size_t>(length)));
  EXPECT_EQ(TROBIX_OK, kept.close());
  EXPECT_EQ(before + 1, closes());
}

TEST_F(RowSetLOBsOnServer, KeepAliveOfAValueNoLongerReadLeavesTheHandleAlone) {
  TROBIX_ResultSet* rows = select();
  ASSERT_EQ(TROBIX_OK, rows->next());
  TROBIX_LOB lob;
  TROBIX_Length indicator = 0;
  ASSERT_EQ(TROBIX_OK, rows->getObject(3, TROBIX_HOSTTYPE_UTF8_LOB, &lob, &indicator, sizeof lob, false));
  // A fetch of the row set reads its values anew: the handle stays, its
  // read state does not.
  TROBIX_RowSet* rowset = rows->getRowSet();
  ASSERT_NE(nullptr, rowset);
  ASSERT_EQ(TROBIX_OK, rowset->fetch()) << errorOf(rows);
  const TROBIX_LOB before = lob;
  EXPECT_EQ(TROBIX_NOT_OK, lob.setKeepAlive(true));
  EXPECT_EQ(-10318, rows->error().getErrorCode()) << errorOf(rows);  // Invalid LOB object
  EXPECT_EQ(0, std::memcmp(&before, &lob, sizeof lob));
  char buffer[8];
  EXPECT_EQ(TROBIX_NOT_OK, lob.getData(buffer, &indicator, sizeof buffer, false));
  EXPECT_EQ(-10318, rows->error().getErrorCode()) << errorOf(rows);
  // Its length is read anew from the row.
  EXPECT_EQ(static_cast<TROBIX_Length>(clobText().size()), lob.getLength());
}

TEST_F(RowSetLOBsOnServer, LengthsOfTheRowsOfTheRowSetOnly) {
  struct Case {
    std::int64_t row;
    TROBIX_Length length;  // -1: refused, naming the row
  };
  const Case cases[] = {
      {0, -1},
      {1, static_cast<TROBIX_Length>(clobText().size())},
      {2, 6},   // the last row of the row set
      {3, -1},  // one past it
  };
  TROBIX_ResultSet* rows = select();
  ASSERT_EQ(TROBIX_OK, rows->setRowSetSize(2));
  ASSERT_EQ(TROBIX_OK, rows->next());
  RowSet* rowset = HandleAccess::resultSet(rows)->getRowSet();
  ASSERT_NE(nullptr, rowset);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row);
    LOB handle(3, c.row, TROBIX_HOSTTYPE_UTF8_LOB, true, LocatorID(), *rowset->getLOBItem());
    EXPECT_EQ(c.length, rowset->getLength(&handle));
    if (c.length == -1) {
      // Both lists hold this refusal alone.
      EXPECT_EQ(1u, rowset->error().getTotalErrorCount());
      EXPECT_EQ("Invalid position (" + std::to_string(c.row) + ") for rowset",
                std::string(rowset->error().getErrorText(0)));
      EXPECT_EQ(rowset->error().getErrorText(0), std::string(rows->error().getErrorText()));
    }
  }
}

TEST_F(RowSetLOBsOnServer, TheKeepAliveIndicatorMovesTheValueAsItIsRead) {
  TROBIX_ResultSet* rows = select();
  TROBIX_LOB bound[2];
  TROBIX_Length boundind[2] = {-7, -7};
  ASSERT_EQ(TROBIX_OK, rows->bindColumn(2, TROBIX_HOSTTYPE_BLOB, bound, boundind, sizeof bound[0], false));
  ASSERT_EQ(TROBIX_OK, rows->setRowSetSize(2));
  ASSERT_EQ(TROBIX_OK, rows->next());
  ASSERT_EQ(TROBIX_OK, rows->getRowSet()->fetch()) << errorOf(rows);
  EXPECT_EQ(-7, boundind[0]);
  EXPECT_EQ(-7, boundind[1]);
  TROBIX_LOB single;
  // A single read's indicator is output only: -7 there asks for nothing,
  // and the handle is kept alive by its own call.
  TROBIX_Length singleind = -7;
  ASSERT_EQ(TROBIX_OK, rows->getObject(3, TROBIX_HOSTTYPE_UTF8_LOB, &single, &singleind, sizeof single, false))
      << errorOf(rows);
  EXPECT_NE(-7, singleind);
  ASSERT_EQ(TROBIX_OK, single.setKeepAlive(true)) << errorOf(rows);
  // All three live on the connection: the cursor's close waits for them.
  const std::size_t before = closes();
  ASSERT_EQ(TROBIX_OK, rows->close()) << errorOf(rows);
  EXPECT_EQ(blobValue(), readHandle(bound[0], 64));
  EXPECT_EQ("\x0A\x0B\x0C", readHandle(bound[1], 64));
  EXPECT_EQ(encodeUnits(4, clobText()), readHandle(single, 64, true));
  EXPECT_EQ(TROBIX_OK, bound[0].close());
  EXPECT_EQ(TROBIX_OK, bound[1].close());
  EXPECT_EQ(before, closes());
  EXPECT_EQ(TROBIX_OK, single.close());
  EXPECT_EQ(before + 1, closes());
}

TEST_F(RowSetLOBsOnServer, ClosingTwiceAndKeepingAliveAsIsChangeNothing) {
  TROBIX_ResultSet* rows = select();
  ASSERT_EQ(TROBIX_OK, rows->next());
  TROBIX_LOB lob;
  TROBIX_Length indicator = 0;
  ASSERT_EQ(TROBIX_OK, rows->getObject(2, TROBIX_HOSTTYPE_BLOB, &lob, &indicator, sizeof lob, false));
  RowSet* rowset = HandleAccess::resultSet(rows)->getRowSet();
  LOB* handle = HandleAccess::lob(lob);
  LOBOwner* item = HandleAccess::lobItem(lob);
  EXPECT_EQ(TROBIX_OK, rowset->setKeepAlive(false, &item, &handle, false));
  EXPECT_EQ(HandleAccess::lob(lob), handle);
  EXPECT_EQ(HandleAccess::lobItem(lob), item);
  EXPECT_EQ(TROBIX_OK, rowset->closeLOB(handle));
  EXPECT_EQ(TROBIX_OK, rowset->closeLOB(handle));
  EXPECT_EQ(0u, rowset->error().getTotalErrorCount());
}

TEST_F(RowSetLOBsOnServer, TheSqlTraceShowsLengthSearchAndKeepAlive) {
  TROBIX_ResultSet* rows = select();
  ASSERT_EQ(TROBIX_OK, rows->next());
  TROBIX_LOB lob;
  TROBIX_Length indicator = 0;
  ASSERT_EQ(TROBIX_OK, rows->getObject(2, TROBIX_HOSTTYPE_BLOB, &lob, &indicator, sizeof lob, false));
  {
    testsupport::TraceCapture capture("a");
    EXPECT_EQ(300, lob.getLength());
    TROBIX_Length found = 0;
    char pattern[] = {'\x07', '\x0E'};
    EXPECT_EQ(TROBIX_OK, lob.getData(nullptr, &indicator, 0, 1, pattern, 2, &found, false));
    EXPECT_EQ(TROBIX_OK, lob.setKeepAlive(true));
  }
  const std::string& trace = testsupport::TraceCapture::text();
  const std::string expected[] = {
      "\n::LOB GETLENGTH\nROW   : 1\nCOLUMN: 2\nLOCATOR: ",
      "LENGTH: 300\n",
      "::LOB SEARCH ",
      "COLUMN:  2\nROW   :  1\nPATTERN: 070E\nSTART POSITION: 1\n",
      "FOUND POSITION: 2\n",
      "\n::LOB KEEPALIVE TRUE\nROW   : 1\nCOLUMN: 2\n",
  };
  ASSERT_TRUE(testsupport::appearInOrder(trace, {std::begin(expected), std::end(expected)}));
}

TEST_F(RowSetLOBsOnServer, BoundLOBColumnsAreCompletedAfterTheRows) {
  TROBIX_ResultSet* rows = select();
  char blobs[2][400] = {};
  char texts[2][200] = {};
  TROBIX_LOB handles[2];
  TROBIX_Length blobind[2] = {};
  TROBIX_Length textind[2] = {};
  TROBIX_Length handleind[2] = {};
  ASSERT_EQ(TROBIX_OK, rows->bindColumn(2, TROBIX_HOSTTYPE_BINARY, blobs, blobind, sizeof blobs[0], false));
  ASSERT_EQ(TROBIX_OK, rows->bindColumn(3, TROBIX_HOSTTYPE_UTF8, texts, textind, sizeof texts[0], false));
  ASSERT_EQ(TROBIX_OK, rows->bindColumn(4, TROBIX_HOSTTYPE_UTF8_LOB, handles, handleind, sizeof handles[0], false));
  ASSERT_EQ(TROBIX_OK, rows->setRowSetSize(2));
  ASSERT_EQ(TROBIX_OK, rows->next());
  TROBIX_RowSet* rowset = rows->getRowSet();
  ASSERT_NE(nullptr, rowset);
  ASSERT_EQ(TROBIX_OK, rowset->fetch()) << errorOf(rows);
  EXPECT_EQ(2, rowset->getRowsAffected());
  EXPECT_EQ(blobValue(), std::string(blobs[0], static_cast<std::size_t>(blobind[0])));
  EXPECT_EQ(std::string("\x0A\x0B\x0C"), std::string(blobs[1], static_cast<std::size_t>(blobind[1])));
  EXPECT_EQ(encodeUnits(4, clobText()), std::string(texts[0], static_cast<std::size_t>(textind[0])));
  EXPECT_EQ("second", std::string(texts[1], static_cast<std::size_t>(textind[1])));
  EXPECT_EQ(static_cast<TROBIX_Length>(clobText().size()), handles[0].getLength());
  EXPECT_EQ(-1, handleind[1]);
  // A bound buffer too short for its value truncates.
  char shortblob[2][10] = {};
  ASSERT_EQ(TROBIX_OK, rows->bindColumn(2, TROBIX_HOSTTYPE_BINARY, shortblob, blobind, sizeof shortblob[0], false));
  EXPECT_EQ(TROBIX_DATA_TRUNC, rowset->fetch()) << errorOf(rows);
  EXPECT_EQ(blobValue().substr(0, 10), std::string(shortblob[0], 10));
}

TEST_F(RowSetLOBsOnServer, ALostReadFailsTheFillAndTheValue) {
  TROBIX_ResultSet* rows = select();
  char blobs[400] = {};
  TROBIX_Length blobind = 0;
  ASSERT_EQ(TROBIX_OK, rows->bindColumn(2, TROBIX_HOSTTYPE_BINARY, blobs, &blobind, sizeof blobs, false));
  ASSERT_EQ(TROBIX_OK, rows->next());
  TestServer::FaultSpec fault;
  fault.fault = TestServer::Fault::CloseBeforeReply;
  server.setFaultFor(P::MessageType_ReadLOB, fault, 1);
  TROBIX_RowSet* rowset = rows->getRowSet();
  ASSERT_NE(nullptr, rowset);
  // Never the bytes the row brought as if they were the value.
  EXPECT_EQ(TROBIX_NOT_OK, rowset->fetch());
  EXPECT_NE(0, rows->error().getErrorCode());
}

// Every value ends with TROBIX_NO_DATA_FOUND, read to its end however it
// came: fetched by read requests (row 1), whole in its row (row 2) or empty
// (row 3). A loop that reads until then ends.
TEST_F(RowSetLOBsOnServer, EveryLOBEndsWithNoDataFound) {
  run("INSERT INTO L VALUES (3, X'', '', '')");
  TROBIX_ResultSet* rows = select();
  const std::string clob2 = "second";
  const struct {
    int row;
    int column;
    TROBIX_HostType type;
    std::string value;
  } cases[] = {
      {1, 2, TROBIX_HOSTTYPE_BLOB, blobValue()}, {1, 3, TROBIX_HOSTTYPE_UTF8_LOB, encodeUnits(4, clobText())},
      {2, 2, TROBIX_HOSTTYPE_BLOB, "\x0A\x0B\x0C"}, {2, 3, TROBIX_HOSTTYPE_UTF8_LOB, clob2},
      {2, 3, TROBIX_HOSTTYPE_ASCII_LOB, clob2}, {3, 2, TROBIX_HOSTTYPE_BLOB, ""},
      {3, 3, TROBIX_HOSTTYPE_UTF8_LOB, ""},
  };
  int at = 0;
  for (const auto& c : cases) {
    for (; at < c.row; ++at) ASSERT_EQ(TROBIX_OK, rows->next());
    TROBIX_LOB lob;
    TROBIX_Length indicator = 0;
    ASSERT_EQ(TROBIX_OK, rows->getObject(c.column, c.type, &lob, &indicator, sizeof lob, false)) << errorOf(rows);
    std::string joined;
    TROBIX_Retcode rc = TROBIX_OK;
    int calls = 0;
    for (; calls < 100; ++calls) {
      char buffer[64];
      indicator = 0;
      rc = lob.getData(buffer, &indicator, sizeof buffer, false);
      if (rc != TROBIX_OK && rc != TROBIX_DATA_TRUNC) break;
      // A truncated text piece may stop short of its buffer, before zero
      // bytes; the last piece says its length.
      std::size_t got = sizeof buffer;
      if (rc == TROBIX_OK) got = static_cast<std::size_t>(std::min<TROBIX_Length>(indicator, sizeof buffer));
      if (rc == TROBIX_DATA_TRUNC && c.type != TROBIX_HOSTTYPE_BLOB) got = strnlen(buffer, sizeof buffer);
      joined.append(buffer, got);
    }
    EXPECT_EQ(TROBIX_NO_DATA_FOUND, rc) << c.row << " " << c.column << " " << c.type;
    EXPECT_EQ(0, indicator) << c.row << " " << c.column;
    EXPECT_EQ(c.value, joined) << c.row << " " << c.column;
  }
}

// Every LOB read loop ends, in every result layout, whatever the buffer: an
// empty or one-character CLOB, NCLOB or BLOB read through a handle of each
// LOB host type, or by getObject of its column in that type's data type,
// into 1, 2 or 100 bytes, with and without a terminator,
// reaches TROBIX_NO_DATA_FOUND, or, where the buffer has no room for the
// character, is refused as too small (-10401) once the length was asked.
TEST_F(RowSetLOBsOnServer, EveryReadLoopEndsWhateverTheBuffer) {
  run("INSERT INTO L VALUES (3, X'', '', '')");
  run("INSERT INTO L VALUES (4, X'61', 'a', 'a')");
  ASSERT_EQ(TROBIX_OK, connection->commit()) << errorOf(connection);
  const TROBIX_HostType types[] = {TROBIX_HOSTTYPE_BLOB, TROBIX_HOSTTYPE_ASCII_CLOB, TROBIX_HOSTTYPE_UTF8_CLOB,
                                   TROBIX_HOSTTYPE_UCS2_CLOB};
  for (const char* layout : {"", "COLUMNARRESULT", "ROWSLOTIMAGERESULT"}) {
    TROBIX_Connection* other = environment.createConnection();
    ASSERT_NE(nullptr, other);
    TROBIX_ConnectProperties properties;
    if (*layout != 0) properties.setProperty(layout, "1");
    ASSERT_EQ(TROBIX_OK, other->connect(server.location().c_str(), "SYS/00", "SYSTEM", "Manager1", properties))
        << errorOf(other);
    TROBIX_Statement* query = other->createStatement();
    ASSERT_NE(nullptr, query);
    ASSERT_EQ(TROBIX_OK, query->execute("SELECT B, C, N FROM L WHERE ID >= 3 ORDER BY ID")) << errorOf(query);
    TROBIX_ResultSet* rows = query->getResultSet();
    ASSERT_NE(nullptr, rows);
    for (const bool empty : {true, false}) {
      ASSERT_EQ(TROBIX_OK, rows->next()) << errorOf(rows);
      for (int column = 1; column <= 3; ++column) {
        for (const TROBIX_HostType type : types) {
          if (column == 1 && type != TROBIX_HOSTTYPE_BLOB) continue;
          for (const TROBIX_Length size : {1, 2, 100}) {
            for (const bool terminate : {false, true}) {
              SCOPED_TRACE(std::string(layout) + (empty ? " empty" : " one character") + " column " +
                           std::to_string(column) + " host type " + std::to_string(type) + " into " +
                           std::to_string(size) + (terminate ? " terminated" : ""));
              const bool text = type != TROBIX_HOSTTYPE_BLOB;
              const TROBIX_Length unit = type == TROBIX_HOSTTYPE_UCS2_CLOB ? 2 : 1;
              const TROBIX_Length room = size - (terminate && text ? unit : 0);
              const bool tooSmall = !empty && room < unit;
              // Read into the handle's data type by getObject of the column
              // first, then through a handle: a handle starts from no position.
              for (const bool throughHandle : {false, true}) {
                SCOPED_TRACE(throughHandle ? "handle" : "column");
                TROBIX_LOB lob;
                TROBIX_Length indicator = 0;
                if (throughHandle) {
                  ASSERT_EQ(TROBIX_OK, rows->getObject(column, type, &lob, &indicator, sizeof lob, false))
                      << errorOf(rows);
                }
                TROBIX_Retcode rc = TROBIX_OK;
                int calls = 0;
                for (; calls < 10; ++calls) {
                  char buffer[100];
                  indicator = 0;
                  // The column's first read starts at its value's start.
                  const TROBIX_HostType target = LOB::getDataHostType(type);
                  rc = throughHandle ? lob.getData(buffer, &indicator, size, terminate)
                       : calls == 0  ? rows->getObject(column, target, buffer, &indicator, size, 1, terminate)
                                     : rows->getObject(column, target, buffer, &indicator, size, terminate);
                  if (rc != TROBIX_OK && rc != TROBIX_DATA_TRUNC) break;
                }
                if (tooSmall) {
                  EXPECT_EQ(TROBIX_NOT_OK, rc);
                  EXPECT_GE(2, calls);
                  // Read where every other error of a fetched LOB is read.
                  EXPECT_EQ(-10401, rows->error().getErrorCode()) << errorOf(rows);
                  const std::string needed = type == TROBIX_HOSTTYPE_UTF8_CLOB   ? "needed 4,"
                                             : type == TROBIX_HOSTTYPE_UCS2_CLOB ? "needed 2,"
                                                                                 : "needed 1,";
                  EXPECT_NE(std::string::npos, std::string(rows->error().getErrorText()).find(needed))
                      << errorOf(rows);
                } else {
                  EXPECT_EQ(TROBIX_NO_DATA_FOUND, rc) << errorOf(rows);
                  EXPECT_EQ(1, calls);
                  EXPECT_EQ(0, indicator);
                }
              }
            }
          }
        }
      }
    }
    other->releaseStatement(query);
    environment.releaseConnection(other);
  }
}

// A fetched LOB of a closed connection answers -10821 at every read, the
// part its row brought included, and its length too.
TEST_F(RowSetLOBsOnServer, ALOBOfAClosedConnectionAnswersTheSameEachTime) {
  TROBIX_ResultSet* rows = select();
  ASSERT_EQ(TROBIX_OK, rows->next());
  TROBIX_LOB blob;
  TROBIX_LOB clob;
  TROBIX_Length indicator = 0;
  ASSERT_EQ(TROBIX_OK, rows->getObject(2, TROBIX_HOSTTYPE_BLOB, &blob, &indicator, sizeof blob, false));
  ASSERT_EQ(TROBIX_OK, rows->getObject(3, TROBIX_HOSTTYPE_UTF8_LOB, &clob, &indicator, sizeof clob, false));
  char buffer[8];
  ASSERT_EQ(TROBIX_DATA_TRUNC, blob.getData(buffer, &indicator, sizeof buffer, false));
  ASSERT_EQ(TROBIX_OK, connection->close());
  for (int round = 0; round < 3; ++round) {
    for (TROBIX_LOB* lob : {&blob, &clob}) {
      EXPECT_EQ(TROBIX_NOT_OK, lob->getData(buffer, &indicator, sizeof buffer, false)) << round;
      EXPECT_EQ(-10821, rows->error().getErrorCode()) << round;
      EXPECT_EQ(TROBIX_NOT_OK, lob->getData(buffer, &indicator, sizeof buffer, 1, false)) << round;
      EXPECT_EQ(-10821, rows->error().getErrorCode()) << round;
      EXPECT_EQ(-1, lob->getLength()) << round;
      EXPECT_EQ(-10821, rows->error().getErrorCode()) << round;
    }
  }
}

}  // namespace
}  // namespace TROBIX
