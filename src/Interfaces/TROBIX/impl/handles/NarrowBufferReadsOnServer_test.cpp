// One value bound as NCLOB, as CLOB and as NVARCHAR, into the same narrow
// buffers, against the loopback server: as result columns fetched in a row
// set and as output parameters of a call. A LOB reads as the NVARCHAR does
// (the same result, row status, error, length and bytes, and the row's
// other value read), also where the buffer cannot take even the value's
// first character. Only the length may differ: a LOB read in UTF-8 or UCS-4
// that does not end cannot count the rest it has not received, and says so
// with -4 (no total).

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "testsupport/ExportedConnectionOnServer.hpp"

namespace TROBIX {
namespace {

// UTF-8 literals: U+1F600 b; é € a; a U+1F600 b. The first starts with a
// pair, the second with characters of two and three bytes.
const char* const kValues[] = {"\xF0\x9F\x98\x80" "b", "\xC3\xA9\xE2\x82\xAC" "a", "a\xF0\x9F\x98\x80" "b"};
constexpr int kRows = sizeof kValues / sizeof kValues[0];
constexpr TROBIX_Length kMaxBuffer = 10;

struct Encoding {
  TROBIX_HostType type;
  const char* name;
  TROBIX_Length terminator;  // bytes; 0: raw bytes, never terminated
  bool countsRest;           // a LOB read that stops early still knows the rest's length
};
const Encoding kEncodings[] = {
    {TROBIX_HOSTTYPE_BINARY, "BINARY", 0, true},    {TROBIX_HOSTTYPE_UTF8, "UTF8", 1, false},
    {TROBIX_HOSTTYPE_UCS2_BE, "UCS2 BE", 2, true},  {TROBIX_HOSTTYPE_UCS2_LE, "UCS2 LE", 2, true},
    {TROBIX_HOSTTYPE_UCS4_BE, "UCS4 BE", 4, false}, {TROBIX_HOSTTYPE_UCS4_LE, "UCS4 LE", 4, false},
};

// The columns (and OUT parameters) ID INTEGER, N NCLOB, C CLOB, V NVARCHAR.
const std::vector<std::string> kTypes = {"INTEGER", "NCLOB", "CLOB", "NVARCHAR(40)"};
constexpr int kNclob = 2;
constexpr int kClob = 3;
constexpr int kNvarchar = 4;

// What one value's read left: the result of the call that read it, its
// error, the row's status (fetches only), the length, the whole buffer and
// the row's ID read beside it.
struct Outcome {
  TROBIX_Retcode rc;
  int error;
  TROBIX_Int4 status;
  TROBIX_Length indicator;
  std::string bytes;
  TROBIX_Int4 id;
};

std::string hex(const std::string& bytes) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (char c : bytes) {
    const unsigned char b = static_cast<unsigned char>(c);
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
    out += ' ';
  }
  return out;
}

// The LOB's outcome against the NVARCHAR's.
void expectSame(const Outcome& lob, const Outcome& text, const Encoding& encoding) {
  EXPECT_EQ(text.rc, lob.rc);
  EXPECT_EQ(text.error, lob.error);
  EXPECT_EQ(text.status, lob.status);
  EXPECT_EQ(hex(text.bytes), hex(lob.bytes));
  EXPECT_EQ(text.id, lob.id);
  const bool uncounted = !encoding.countsRest && lob.rc == TROBIX_DATA_TRUNC && lob.indicator == -4;
  if (!uncounted) {
    EXPECT_EQ(text.indicator, lob.indicator);
  }
}

TestServer::Server::Options serverOptions() {
  TestServer::Server::Options o;
  // A row brings a few bytes of a LOB value: the rest comes in chunks whose
  // ends fall inside characters and between the halves of pairs.
  o.lobInlineSize = 5;
  for (int v = 1; v <= kRows; ++v)
    o.procedures.push_back(TestServer::rowOfTable("P" + std::to_string(v) + "_ROW", "P" + std::to_string(v), kTypes));
  return o;
}

class NarrowBufferReadsOnServer : public ::testsupport::ExportedConnectionOnServer {
 protected:
  NarrowBufferReadsOnServer() : ExportedConnectionOnServer(serverOptions()) {}

  void SetUp() override {
    ExportedConnectionOnServer::SetUp();
    if (HasFatalFailure()) return;
    // Every value as the rows of T, and each alone in a table P<n> whose
    // row the procedure P<n>_ROW returns.
    run("CREATE TABLE T (ID INTEGER, N NCLOB, C CLOB, V NVARCHAR(40))");
    for (int v = 1; v <= kRows; ++v) {
      const std::string id = std::to_string(v);
      const std::string value = std::string("'") + kValues[v - 1] + "'";
      const std::string row = " VALUES (" + id + ", " + value + ", " + value + ", " + value + ")";
      run("CREATE TABLE P" + id + " (ID INTEGER, N NCLOB, C CLOB, V NVARCHAR(40))");
      insert("INSERT INTO T" + row);
      insert("INSERT INTO P" + id + row);
      calls[v - 1] = connection->createPreparedStatement();
      ASSERT_NE(nullptr, calls[v - 1]);
      ASSERT_EQ(TROBIX_OK, calls[v - 1]->prepare(("CALL P" + id + "_ROW(?, ?, ?, ?)").c_str()))
          << errorOf(calls[v - 1]);
    }
  }
  void insert(const std::string& sql) {
    ASSERT_EQ(TROBIX_OK, statement->execute(sql.c_str(), TROBIX_StringEncodingType::UTF8)) << errorOf(statement);
  }

  // The rows of T fetched as one row set, `column` bound beside ID.
  std::vector<Outcome> fetch(int column, const Encoding& encoding, TROBIX_Length size, bool terminate) {
    std::vector<Outcome> outcomes;
    EXPECT_EQ(TROBIX_OK, statement->execute("SELECT ID, N, C, V FROM T ORDER BY ID")) << errorOf(statement);
    TROBIX_ResultSet* rows = statement->getResultSet();
    if (rows == nullptr) return outcomes;
    std::string buffers(static_cast<std::size_t>(kRows * size), '\xAB');
    TROBIX_Length indicators[kRows];
    TROBIX_Int4 ids[kRows] = {};
    TROBIX_Length idindicators[kRows] = {};
    EXPECT_EQ(TROBIX_OK, rows->bindColumn(1, TROBIX_HOSTTYPE_INT4, ids, idindicators, sizeof ids[0], false));
    EXPECT_EQ(TROBIX_OK, rows->bindColumn(static_cast<unsigned>(column), encoding.type, &buffers[0], indicators,
                                          size, terminate))
        << errorOf(rows);
    EXPECT_EQ(TROBIX_OK, rows->setRowSetSize(kRows));
    EXPECT_EQ(TROBIX_OK, rows->next()) << errorOf(rows);
    TROBIX_RowSet* rowset = rows->getRowSet();
    if (rowset == nullptr) return outcomes;
    for (TROBIX_Length& indicator : indicators) indicator = 777;
    const TROBIX_Retcode rc = rowset->fetch();
    const int error = rc == TROBIX_OK ? 0 : rows->error().getErrorCode();
    const TROBIX_Int4* status = rowset->getRowStatus();
    for (int row = 0; row < kRows; ++row) {
      outcomes.push_back({rc, error, status == nullptr ? -99 : status[row], indicators[row],
                          buffers.substr(static_cast<std::size_t>(row * size), static_cast<std::size_t>(size)),
                          ids[row]});
    }
    EXPECT_EQ(TROBIX_OK, rows->close()) << errorOf(rows);
    return outcomes;
  }

  // The value `v` (1-based) returned as OUT parameter `parameter`, bound
  // beside ID.
  Outcome call(int v, int parameter, const Encoding& encoding, TROBIX_Length size, bool terminate) {
    TROBIX_PreparedStatement* call = calls[v - 1];
    Outcome o{TROBIX_NOT_OK, 0, 0, 777, std::string(static_cast<std::size_t>(size), '\xAB'), 0};
    TROBIX_Length idindicator = 0;
    EXPECT_EQ(TROBIX_OK, call->clearParameters()) << errorOf(call);
    EXPECT_EQ(TROBIX_OK, call->bindParameter(1, TROBIX_HOSTTYPE_INT4, &o.id, &idindicator, sizeof o.id, false));
    EXPECT_EQ(TROBIX_OK, call->bindParameter(static_cast<unsigned>(parameter), encoding.type, &o.bytes[0],
                                             &o.indicator, size, terminate))
        << errorOf(call);
    o.rc = call->execute();
    o.error = o.rc == TROBIX_OK ? 0 : call->error().getErrorCode();
    return o;
  }

  TROBIX_PreparedStatement* calls[kRows] = {};
};

// Every encoding, with and without a terminator, into buffers of 1 to
// kMaxBuffer bytes; a buffer with room for the terminator alone only asks
// for the length and is left out. f(encoding, terminate, size).
template <class F>
void forEachBuffer(F f) {
  for (const Encoding& encoding : kEncodings) {
    for (bool terminate : {false, true}) {
      if (terminate && encoding.terminator == 0) continue;
      for (TROBIX_Length size = 1; size <= kMaxBuffer; ++size) {
        if (terminate && size <= encoding.terminator) continue;
        SCOPED_TRACE(std::string(encoding.name) + " into " + std::to_string(size) + (terminate ? " terminated" : ""));
        f(encoding, terminate, size);
      }
    }
  }
}

TEST_F(NarrowBufferReadsOnServer, ABoundLOBColumnReadsAsTheSameNvarcharColumn) {
  forEachBuffer([&](const Encoding& encoding, bool terminate, TROBIX_Length size) {
    const std::vector<Outcome> text = fetch(kNvarchar, encoding, size, terminate);
    ASSERT_EQ(static_cast<std::size_t>(kRows), text.size());
    for (int column : {kNclob, kClob}) {
      SCOPED_TRACE(column == kNclob ? "NCLOB" : "CLOB");
      const std::vector<Outcome> lob = fetch(column, encoding, size, terminate);
      ASSERT_EQ(static_cast<std::size_t>(kRows), lob.size());
      for (int row = 0; row < kRows; ++row) {
        SCOPED_TRACE("row " + std::to_string(row + 1));
        expectSame(lob[row], text[row], encoding);
      }
    }
  });
}

TEST_F(NarrowBufferReadsOnServer, ABoundLOBOutputParameterReadsAsTheSameNvarcharParameter) {
  forEachBuffer([&](const Encoding& encoding, bool terminate, TROBIX_Length size) {
    for (int v = 1; v <= kRows; ++v) {
      SCOPED_TRACE("value " + std::to_string(v));
      const Outcome text = call(v, kNvarchar, encoding, size, terminate);
      for (int parameter : {kNclob, kClob}) {
        SCOPED_TRACE(parameter == kNclob ? "NCLOB" : "CLOB");
        expectSame(call(v, parameter, encoding, size, terminate), text, encoding);
      }
    }
  });
}

}  // namespace
}  // namespace TROBIX
