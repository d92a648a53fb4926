// Arrays of INSERT rows split over the sessions of the volumes that hold
// the table, against the loopback server: which road an array takes, where
// its rows land, how the requests look, and how replies and failures become
// row statuses and errors.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <map>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "Interfaces/TROBIX/impl/runtime/ClientRuntime.hpp"
#include "Interfaces/TROBIX/impl/errortrace/CallTrace.hpp"
#include "Interfaces/TROBIX/impl/statement/ConnectionStatements.hpp"
#include "Interfaces/TROBIX/impl/statement/PreparedServerFixture.hpp"
#include "testsupport/Lookup2Reference.hpp"

namespace TROBIX {
namespace {

using namespace preparedtest;
using testsupport::lookup2;

// Six partitions over three volumes.
const std::map<std::uint32_t, std::uint32_t> kPartitions = {{1, 1}, {2, 2}, {3, 3}, {4, 1}, {5, 2}, {6, 3}};

std::uint32_t volumeOfKey(std::int32_t key) { return kPartitions.at(lookup2(std::to_string(key)) % 6 + 1); }

// One Execute request as a session sent it.
struct SentExecute {
  std::size_t volume;  // index of the session's volume
  int attributes;      // of its Parameters part
  int rows;
  bool localOnly;      // command option 0x10
};

// The rows of `table` as `statement` counts them; -1 when it cannot.
std::int64_t countRowsWith(Statement& statement, const char* table) {
  const std::string sql = std::string("SELECT COUNT(*) FROM ") + table;
  if (statement.execute(sql.c_str(), -3, TROBIX_StringEncodingType::Ascii, true) != TROBIX_OK) return -1;
  ResultSet* rs = dynamic_cast<ResultSet*>(statement.getResultSet());
  std::int64_t value = -1;
  TROBIX_Length indicator = 0;
  if (rs == nullptr || rs->next() != TROBIX_OK ||
      rs->getObject(1, &value, sizeof value, TROBIX_HOSTTYPE_INT8, &indicator, false) != TROBIX_OK)
    return -1;
  return value;
}

// A server of three volumes with partitioned tables, a connection and one
// prepared statement.
class SplitWorld : public ConnectionOnServer {
 public:
  SplitWorld() : server(options()) {}
  ~SplitWorld() {
    if (prepared != nullptr) {
      prepared->~PreparedStatement();
      connection->allocator.deallocate(prepared);
    }
    if (direct != nullptr) releaseStatement(*connection, direct);
  }
  static TestServer::Server::Options options() {
    TestServer::Server::Options o;
    o.volumes = {1, 2, 3};
    // The server lets the client split arrays.
    o.connectOptions = {
        {P::ConnectOption_SplitBatchCommands, TestServer::ConnectOptionSetting::Kind::Bool, 1, ""}};
    TestServer::PartitionedTable hash;
    hash.keys = {{"A", 0}};
    hash.partitions = kPartitions;
    o.partitionedTables["H"] = hash;
    TestServer::PartitionedTable single = hash;
    single.partitions = {{1, 1}, {2, 1}};
    o.partitionedTables["S"] = single;
    TestServer::PartitionedTable robin;
    robin.volumes = {1, 2, 3};
    o.partitionedTables["R"] = robin;
    return o;
  }
  void start(ConnectionOnServer::Properties properties = {{"AUTOCOMMIT", "0"}, {"DISTRIBUTION", "STATEMENT"}}) {
    ASSERT_TRUE(server.start());
    TestServer::logOn(server, 0)->executeDirect("CREATE TABLE L (A INT, B BLOB)", true);
    for (const char* sql : {"CREATE TABLE H (A INT PRIMARY KEY, B BIGINT, C DECIMAL(18,2), D VARCHAR(40), E TIMESTAMP)",
                            "CREATE TABLE S (A INT, B INT)", "CREATE TABLE R (A INT, B INT)",
                            "CREATE TABLE W (A INT, B NVARCHAR(5000000))",
                            "CREATE TABLE T3 (A INT, B INT, C VARCHAR(500000))"})
      TestServer::logOn(server, 0)->executeDirect(sql, true);
    ASSERT_EQ(TROBIX_OK, connect(server, properties)) << errorText();
    direct = createStatement(*connection);
    prepared = new (connection->allocator.allocate(sizeof(PreparedStatement))) PreparedStatement(*connection);
  }
  void prepare(const char* sql) {
    ASSERT_EQ(TROBIX_OK, prepared->prepare(sql, -3, TROBIX_StringEncodingType::Ascii)) << errorText(prepared->error());
  }
  // Binds A and B of `keys.size()` rows column-wise: A the keys, B as INT.
  void bindKeys(std::vector<std::int32_t>& keys, std::vector<std::int32_t>& b) {
    b.resize(keys.size(), 7);
    ASSERT_EQ(TROBIX_OK, prepared->setRowArraySize(static_cast<std::int64_t>(keys.size())));
    ASSERT_EQ(TROBIX_OK, prepared->bindParameter(1, TROBIX_HOSTTYPE_INT4, keys.data(), nullptr, 4, 0, 0, false));
    ASSERT_EQ(TROBIX_OK, prepared->bindParameter(2, TROBIX_HOSTTYPE_INT4, b.data(), nullptr, 4, 0, 0, false));
  }
  // How many requests each session sent so far: executes() from such a mark
  // reads only the requests that came after it.
  std::vector<std::size_t> mark() const {
    std::vector<std::size_t> counts(server.sessionCount());
    for (std::size_t s = 0; s < counts.size(); ++s) counts[s] = server.requestCountOf(s);
    return counts;
  }
  // The Execute requests of every session (those after `since`), in session
  // order. The requests are read in place: a copy of every large request at
  // every look made a test of many executions slow.
  std::vector<SentExecute> executes(const std::vector<std::size_t>& since = {}) const {
    std::vector<SentExecute> out;
    for (std::size_t s = 0; s < server.sessionCount(); ++s) {
      const std::size_t volume = server.volumeOf(s);
      // The count it answers is a mark for a later look; this one only reads.
      static_cast<void>(server.visitRequests(s, s < since.size() ? since[s] : 0, [&](const Bytes& r) {
        if (TestServer::messageTypeOf(r) != P::MessageType_Execute) return;
        const std::size_t at = partOffsetOf(r, P::PartKind_Parameters);
        SentExecute e{volume, -1, 0, (r[kSegmentHeader + 15] & 0x10) != 0};
        if (at != std::string::npos) {
          e.attributes = r[at + 1];
          const int small = static_cast<std::int16_t>(r[at + 2] | r[at + 3] << 8);
          e.rows = small != -1 ? small
                               : static_cast<std::int32_t>(r[at + 4] | r[at + 5] << 8 | r[at + 6] << 16 |
                                                           static_cast<std::uint32_t>(r[at + 7]) << 24);
        }
        out.push_back(e);
      }));
    }
    return out;
  }
  std::int64_t countRows(const char* table) { return countRowsWith(*direct, table); }
  std::vector<std::int32_t> statuses() const { return rowStatusesOf(*prepared); }
  std::vector<int> errorCodes() const { return errorCodesOf(prepared->error()); }

  TestServer::Server server;
  Statement* direct = nullptr;
  PreparedStatement* prepared = nullptr;
};

class SplitOnServer : public ::testing::Test {
 protected:
  SplitWorld w;
};

// ---- The road an array takes ----

enum class Road { Execute, OneStream, Split };

const char* nameOf(Road road) {
  return road == Road::Execute ? "execute" : road == Road::OneStream ? "one stream" : "split";
}

// What the requests since the start say: one row without array marks is
// execute; a first-packet mark (or nothing sent) is the one stream; a
// stream's last request marked last only is the split.
Road roadOf(const std::vector<SentExecute>& sent) {
  if (sent.size() == 1 && sent[0].attributes == 0 && sent[0].rows == 1) return Road::Execute;
  for (const SentExecute& e : sent)
    if (e.attributes == 1) return Road::Split;
  return Road::OneStream;
}

struct RoadCase {
  const char* name;
  const char* autocommit;
  const char* split;
  const char* sql;
  int rows;
  bool lob;            // parameter 2 bound as a LOB
  TROBIX_Length later;  // a second indicator asking for the value later (0: none)
  Road road;
  std::size_t laterRow = 1;  // the row of that indicator (0-based)
};

TEST(SplitSelector, EachArrayTakesItsRoad) {
  const char* insert = "INSERT INTO H (A, B) VALUES (?, ?)";
  const RoadCase kCases[] = {
      {"insert array", "0", "1", insert, 10, false, 0, Road::Split},
      {"split switched off", "0", "0", insert, 10, false, 0, Road::OneStream},
      {"autocommit", "1", "1", insert, 10, false, 0, Road::OneStream},
      {"update", "0", "1", "UPDATE H SET B = ? WHERE A = ?", 10, false, 0, Road::OneStream},
      {"LOB parameter", "0", "1", "INSERT INTO L VALUES (?, ?)", 10, true, 0, Road::OneStream},
      {"data at execute", "0", "1", insert, 10, false, -2, Road::OneStream},
      {"data at execute with a length", "0", "1", insert, 10, false, -150, Road::OneStream},
      {"an indicator just above those", "0", "1", insert, 10, false, -99, Road::Split},
      {"data at execute in a later run of rows", "0", "1", insert, 30, false, -2, Road::OneStream, 21},
      {"data at execute in the last row", "0", "1", insert, 10, false, -100, Road::OneStream, 9},
      {"NULL and NTS indicators", "0", "1", insert, 30, false, -3, Road::Split, 17},
      {"one row", "0", "1", insert, 1, false, 0, Road::Execute},
      {"one row, split off", "0", "0", insert, 1, false, 0, Road::Execute},
      {"insert without parameters", "0", "1", "INSERT INTO S VALUES (1, 2)", 3, false, 0, Road::Split},
  };
  for (const RoadCase& c : kCases) {
    SCOPED_TRACE(c.name);
    SplitWorld w;
    w.start({{"AUTOCOMMIT", c.autocommit}, {"SPLITBATCHCOMMANDS", c.split}, {"DISTRIBUTION", "STATEMENT"}});
    w.prepare(c.sql);
    std::vector<std::int32_t> keys(static_cast<std::size_t>(c.rows));
    for (std::size_t i = 0; i < keys.size(); ++i) keys[i] = static_cast<std::int32_t>(i);
    std::vector<std::int32_t> b(keys.size(), 7);
    std::vector<TROBIX_Length> indicators(keys.size(), 4);
    if (c.later != 0) indicators[c.laterRow] = c.later;
    char lob[8] = "LOBDATA";
    ASSERT_EQ(TROBIX_OK, w.prepared->setRowArraySize(c.rows));
    if (w.prepared->getParseInfo()->getInputParameterCount() != 0) {
      ASSERT_EQ(TROBIX_OK, w.prepared->bindParameter(1, TROBIX_HOSTTYPE_INT4, keys.data(), nullptr, 4, 0, 0, false));
      if (c.lob) {
        ASSERT_EQ(TROBIX_OK, w.prepared->bindParameter(2, TROBIX_HOSTTYPE_BINARY, lob, nullptr, 0, 0, 0, false));
      } else {
        ASSERT_EQ(TROBIX_OK,
                  w.prepared->bindParameter(2, TROBIX_HOSTTYPE_INT4, b.data(), indicators.data(), 4, 0, 0, false));
      }
    }
    // The road the requests took counts, not how the rows fared on it.
    (void)w.prepared->executeBatchSelector();
    EXPECT_EQ(nameOf(c.road), std::string(nameOf(roadOf(w.executes()))));
  }
}

// Kept for data at execute: nothing runs, and the row statuses stay.
TEST_F(SplitOnServer, KeptStatementRefusesWithoutTouchingOneRow) {
  w.start();
  w.prepare("INSERT INTO H (A, B) VALUES (?, ?)");
  std::vector<std::int32_t> keys = {5}, b;
  w.bindKeys(keys, b);
  w.prepared->setStatus(PreparedStatement::STATUS_KEEP);
  const std::int32_t before = w.statuses()[0];
  EXPECT_EQ(TROBIX_NOT_OK, w.prepared->executeBatch2());
  EXPECT_EQ((std::vector<int>{-10200}), w.errorCodes());
  EXPECT_EQ(before, w.statuses()[0]);
  EXPECT_TRUE(w.executes().empty());
}

// One stream on one session: statement distribution off, or a table on one volume.
TEST(SplitOneStream, ConnectionDistributionOrOneVolumeMakesOneStream) {
  struct Case {
    const char* distribution;
    const char* sql;
  } kCases[] = {{"CONNECTION", "INSERT INTO H (A, B) VALUES (?, ?)"}, {"STATEMENT", "INSERT INTO S VALUES (?, ?)"}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.sql);
    SplitWorld w;
    w.start({{"AUTOCOMMIT", "0"}, {"DISTRIBUTION", c.distribution}});
    w.prepare(c.sql);
    std::vector<std::int32_t> keys, b;
    for (std::int32_t i = 0; i < 30; ++i) keys.push_back(i);
    w.bindKeys(keys, b);
    ASSERT_EQ(TROBIX_OK, w.prepared->executeBatchSelector()) << w.errorText(w.prepared->error());
    const std::vector<SentExecute> sent = w.executes();
    ASSERT_EQ(1u, sent.size());
    EXPECT_EQ(1, sent[0].attributes);
    EXPECT_EQ(30, sent[0].rows);
    EXPECT_FALSE(sent[0].localOnly);
    EXPECT_EQ(30, w.prepared->getRowsAffected());
  }
}

// ---- Split over three volumes ----

TEST_F(SplitOnServer, HashRowsLandOnTheirVolumesInOneTransaction) {
  w.start();
  w.prepare("INSERT INTO H VALUES (?, ?, ?, ?, ?)");
  const std::size_t n = 100000;
  std::vector<std::int32_t> a(n);
  std::vector<std::int64_t> b(n);
  std::vector<double> c(n);
  std::vector<char> d(n * 40);
  std::vector<SQL_TIMESTAMP_STRUCT> e(n);
  std::vector<TROBIX_Length> bInd(n, 8), cInd(n, 8), dInd(n), eInd(n, sizeof(SQL_TIMESTAMP_STRUCT));
  std::vector<std::uint64_t> expected(3, 0);
  for (std::size_t i = 0; i < n; ++i) {
    a[i] = static_cast<std::int32_t>(i) * 7919 - 300000;
    b[i] = static_cast<std::int64_t>(i) << 20;
    c[i] = static_cast<double>(i) * 0.25;
    const int len = std::snprintf(&d[i * 40], 40, "row %zu", i);
    dInd[i] = len;
    e[i] = SQL_TIMESTAMP_STRUCT{2023, 11, 5, 17, 45, static_cast<unsigned short>(i % 60), 0};
    if (i % 7 == 0) bInd[i] = -1;
    if (i % 11 == 0) cInd[i] = -1;
    if (i % 13 == 0) dInd[i] = -1;
    if (i % 17 == 0) eInd[i] = -1;
    ++expected[volumeOfKey(a[i]) - 1];
  }
  PreparedStatement& p = *w.prepared;
  ASSERT_EQ(TROBIX_OK, p.setRowArraySize(static_cast<std::int64_t>(n)));
  ASSERT_EQ(TROBIX_OK, p.bindParameter(1, TROBIX_HOSTTYPE_INT4, a.data(), nullptr, 4, 0, 0, false));
  ASSERT_EQ(TROBIX_OK, p.bindParameter(2, TROBIX_HOSTTYPE_INT8, b.data(), bInd.data(), 8, 0, 0, false));
  ASSERT_EQ(TROBIX_OK, p.bindParameter(3, TROBIX_HOSTTYPE_DOUBLE, c.data(), cInd.data(), 8, 0, 0, false));
  ASSERT_EQ(TROBIX_OK, p.bindParameter(4, TROBIX_HOSTTYPE_ASCII, d.data(), dInd.data(), 40, 0, 0, false));
  ASSERT_EQ(TROBIX_OK, p.bindParameter(5, TROBIX_HOSTTYPE_ODBCTIMESTAMP, e.data(), eInd.data(),
                                       sizeof(SQL_TIMESTAMP_STRUCT), 0, 0, false));

  // Another connection sees the rows only once they are committed.
  ConnectionOnServer observer;
  ASSERT_EQ(TROBIX_OK, observer.connect(w.server, {{"AUTOCOMMIT", "1"}})) << observer.errorText();
  Statement* look = createStatement(*observer.connection);
  ASSERT_NE(nullptr, look);
  for (const bool commit : {false, true}) {
    SCOPED_TRACE(commit ? "commit" : "rollback");
    const std::size_t startsBefore = w.server.requestCount(P::MessageType_XA_Start);
    const std::size_t joinsBefore = w.server.requestCount(P::MessageType_XA_Join);
    ASSERT_EQ(TROBIX_OK, p.executeBatchSelector()) << w.errorText(p.error());
    EXPECT_EQ(static_cast<std::int64_t>(n), p.getRowsAffected());
    EXPECT_EQ(std::vector<std::int32_t>(n, 1), w.statuses());
    EXPECT_EQ(startsBefore + 1, w.server.requestCount(P::MessageType_XA_Start));
    EXPECT_EQ(joinsBefore + 2, w.server.requestCount(P::MessageType_XA_Join));
    EXPECT_EQ(0, countRowsWith(*look, "H"));
    ASSERT_EQ(TROBIX_OK, commit ? w.connection->commit() : w.connection->rollback()) << w.errorText();
    EXPECT_EQ(commit ? static_cast<std::int64_t>(n) : 0, w.countRows("H"));
    EXPECT_EQ(commit ? static_cast<std::int64_t>(n) : 0, countRowsWith(*look, "H"));
  }
  releaseStatement(*observer.connection, look);
  for (std::uint32_t v = 1; v <= 3; ++v) {
    const TestServer::PartitionCounts counts = w.server.partitionCounts(v);
    EXPECT_EQ(2 * expected[v - 1], counts.rows) << "volume " << v;
    EXPECT_EQ(0u, counts.misplaced) << "volume " << v;
    EXPECT_EQ(0u, counts.localRequests) << "volume " << v;
  }
  // Per session, only each execution's last request is marked last.
  std::map<std::size_t, std::vector<int>> attributes;
  for (const SentExecute& sent : w.executes()) attributes[sent.volume].push_back(sent.attributes);
  ASSERT_EQ(3u, attributes.size());
  for (const auto& entry : attributes) {
    SCOPED_TRACE(entry.first);
    const std::vector<int>& marks = entry.second;
    ASSERT_GE(marks.size(), 2u);
    EXPECT_EQ(2, std::count(marks.begin(), marks.end(), 1));
    EXPECT_EQ(static_cast<long>(marks.size()) - 2, std::count(marks.begin(), marks.end(), 0));
    EXPECT_EQ(1, marks.back());
  }
}

// Round-robin turns: `m_totalrows / streams` rows a chunk, a turn one more
// row than the chunk, at most `rows / streams + 1` rows a stream; every
// request runs locally. Below the threshold one stream, not local.
TEST(SplitRoundRobin, TurnsFollowTheChunkRule) {
  struct Case {
    const char* threshold;
    int rows;
    std::multiset<int> perRequest;
    bool localOnly;
  } kCases[] = {
      {"0", 10, {4, 4, 2}, true},       // stream rows 4, chunk 3: turns of 4
      {"0", 100, {34, 34, 32}, true},   // stream rows 34, chunk 33: turns of 34
      {"0", 3, {2, 1}, true},           // stream rows 2, chunk 1: turns of 2, the third stream gets none
      {"100", 10, {10}, false},         // below the threshold: one stream
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::to_string(c.rows) + " rows, threshold " + c.threshold);
    SplitWorld w;
    w.start({{"AUTOCOMMIT", "0"}, {"DISTRIBUTION", "STATEMENT"}, {"SPLITBATCHTHRESHOLD", c.threshold}});
    w.prepare("INSERT INTO R VALUES (?, ?)");
    std::vector<std::int32_t> keys, b;
    for (std::int32_t i = 0; i < c.rows; ++i) keys.push_back(i);
    w.bindKeys(keys, b);
    ASSERT_EQ(TROBIX_OK, w.prepared->executeBatchSelector()) << w.errorText(w.prepared->error());
    std::multiset<int> rows;
    for (const SentExecute& sent : w.executes()) {
      rows.insert(sent.rows);
      EXPECT_EQ(c.localOnly, sent.localOnly);
    }
    EXPECT_EQ(c.perRequest, rows);
    EXPECT_EQ(c.rows, w.prepared->getRowsAffected());
  }
}

// ---- Statuses and faults ----

struct FaultCase {
  const char* name;
  TestServer::Hooks hooks;
  std::vector<int> duplicateRows;  // rows (from 1) whose keys are stored already
  int badTextRow;                  // row whose key text the server cannot convert; 0 none
  TROBIX_Retcode rc;
  std::vector<std::int32_t> statuses;
  std::vector<int> errors;  // native codes in order; 0 any code of the server's
  std::int64_t rowsAffected;
};

TestServer::Hooks hooks(bool stopAtFailingRow, bool wrongCount, bool withoutCounts, bool withoutCount = false,
                        int rowErrorsKept = -1) {
  TestServer::Hooks h;
  h.stopAtFailingRow = stopAtFailingRow;
  h.wrongRowsAffected = wrongCount;
  h.withoutRowsAffected = withoutCounts;
  h.rowsWithoutCount = withoutCount;
  h.rowErrorsKept = rowErrorsKept;
  return h;
}

// Seven rows of keys of volume 2, so that one stream's request carries them
// all, against replies the hooks bend.
TEST(SplitFaults, RepliesAndFailuresBecomeStatusesAndErrors) {
  const int F = TROBIX_EXECUTE_FAILED;
  const int N = TROBIX_SUCCESS_NO_INFO;
  const int L = -10512;  // row not processed due to previous error
  const FaultCase kCases[] = {
      {"duplicate key", TestServer::Hooks(), {4}, 0, TROBIX_NOT_OK, {1, 1, 1, F, 1, 1, 1}, {0}, 6},
      {"three failed rows, two messages", hooks(false, false, false, false, 2), {2, 4, 6}, 0, TROBIX_NOT_OK,
       {1, F, 1, F, 1, F, 1}, {0, 0, -10511}, 4},
      {"rows after a failed one not run", hooks(true, false, false), {5}, 0, TROBIX_NOT_OK, {1, 1, 1, 1, F, F, F},
       {0, -10511, -10511}, 4},
      {"a row the server cannot convert", TestServer::Hooks(), {}, 3, TROBIX_NOT_OK, {1, 1, F, 1, 1, 1, 1}, {0}, 6},
      {"done without counts", hooks(false, false, false, true), {}, 0, TROBIX_OK, {N, N, N, N, N, N, N}, {}, 7},
      // A reply that counts other rows than sent, or succeeded without
      // counts, is a broken one: the session ends, and with it the
      // transaction the rows went in.
      {"count off by one", hooks(false, true, false), {}, 0, TROBIX_NOT_OK, {F, F, F, F, F, F, F},
       {-10807, L, L, L, L, L, L}, 0},
      {"count off by one with row errors", hooks(false, true, false), {3}, 0, TROBIX_NOT_OK, {F, F, F, F, F, F, F},
       {-10807, L, L, L, L, L, L}, 0},
      {"no counts", hooks(false, false, true), {}, 0, TROBIX_NOT_OK, {F, F, F, F, F, F, F},
       {-10807, L, L, L, L, L, L}, 0},
  };
  for (const FaultCase& c : kCases) {
    SCOPED_TRACE(c.name);
    SplitWorld w;
    w.start();
    std::vector<std::int32_t> keys;
    for (std::int32_t k = 0; keys.size() < 7; ++k)
      if (volumeOfKey(k) == 2) keys.push_back(k);
    for (int row : c.duplicateRows) {
      const std::string sql = "INSERT INTO H (A) VALUES (" + std::to_string(keys[row - 1]) + ")";
      TestServer::logOn(w.server, 0)->executeDirect(sql, true);
    }
    w.prepare("INSERT INTO H (A, B) VALUES (?, ?)");
    std::vector<char> texts(7 * 12);
    std::vector<TROBIX_Length> lengths(7);
    for (std::size_t i = 0; i < 7; ++i) {
      const std::string text = static_cast<int>(i) + 1 == c.badTextRow ? "x1" : std::to_string(keys[i]);
      std::memcpy(&texts[i * 12], text.data(), text.size());
      lengths[i] = static_cast<TROBIX_Length>(text.size());
    }
    std::vector<std::int64_t> b(7, 3);
    ASSERT_EQ(TROBIX_OK, w.prepared->setRowArraySize(7));
    ASSERT_EQ(TROBIX_OK, w.prepared->bindParameter(1, TROBIX_HOSTTYPE_ASCII, texts.data(), lengths.data(), 12, 0, 0,
                                                   false));
    ASSERT_EQ(TROBIX_OK, w.prepared->bindParameter(2, TROBIX_HOSTTYPE_INT8, b.data(), nullptr, 8, 0, 0, false));
    w.server.setHooks(c.hooks);
    EXPECT_EQ(c.rc, w.prepared->executeBatchSelector());
    EXPECT_EQ(c.statuses, w.statuses());
    const std::vector<int> codes = w.errorCodes();
    ASSERT_EQ(c.errors.size(), codes.size()) << w.errorText(w.prepared->error());
    for (std::size_t i = 0; i < codes.size(); ++i) {
      if (c.errors[i] != 0) {
        EXPECT_EQ(c.errors[i], codes[i]) << i;
      } else {
        EXPECT_GT(codes[i], 0) << "the server's own code, entry " << i;
      }
    }
    EXPECT_EQ(c.rowsAffected, w.prepared->getRowsAffected());
  }
}

// A conversion failing on the client fails its row only; the rows after it
// are still sent.
TEST_F(SplitOnServer, RowFailingOnTheClientLeavesTheOthers) {
  w.start();
  w.prepare("INSERT INTO H (A, E) VALUES (?, ?)");
  std::vector<std::int32_t> keys;
  for (std::int32_t i = 0; i < 9; ++i) keys.push_back(i);
  // Row 4's text is no time stamp.
  std::vector<char> texts(9 * 20);
  std::vector<TROBIX_Length> lengths(9);
  for (std::size_t i = 0; i < 9; ++i) {
    const std::string text = i == 3 ? "2023-13-45 99:00:00" : "2023-11-05 17:45:30";
    std::memcpy(&texts[i * 20], text.data(), text.size());
    lengths[i] = static_cast<TROBIX_Length>(text.size());
  }
  ASSERT_EQ(TROBIX_OK, w.prepared->setRowArraySize(9));
  ASSERT_EQ(TROBIX_OK, w.prepared->bindParameter(1, TROBIX_HOSTTYPE_INT4, keys.data(), nullptr, 4, 0, 0, false));
  ASSERT_EQ(TROBIX_OK,
            w.prepared->bindParameter(2, TROBIX_HOSTTYPE_ASCII, texts.data(), lengths.data(), 20, 0, 0, false));
  EXPECT_EQ(TROBIX_NOT_OK, w.prepared->executeBatchSelector());
  EXPECT_EQ((std::vector<std::int32_t>{1, 1, 1, TROBIX_EXECUTE_FAILED, 1, 1, 1, 1, 1}), w.statuses());
  ASSERT_EQ(1u, w.errorCodes().size());
  EXPECT_LT(w.errorCodes()[0], -10000) << "a client error: " << w.errorText(w.prepared->error());
  EXPECT_EQ(8, w.prepared->getRowsAffected());
  EXPECT_EQ(8, w.countRows("H"));
}

// An execution that stops before any row is sent leaves every row failed,
// none with a result half made.
TEST_F(SplitOnServer, UnboundParameterFailsEveryRow) {
  w.start();
  w.prepare("INSERT INTO H (A, E) VALUES (?, ?)");
  std::vector<std::int32_t> keys{1, 2, 3, 4, 5, 6};
  ASSERT_EQ(TROBIX_OK, w.prepared->setRowArraySize(6));
  ASSERT_EQ(TROBIX_OK, w.prepared->bindParameter(1, TROBIX_HOSTTYPE_INT4, keys.data(), nullptr, 4, 0, 0, false));
  EXPECT_EQ(TROBIX_NOT_OK, w.prepared->executeBatch2());
  EXPECT_EQ(std::vector<std::int32_t>(6, TROBIX_EXECUTE_FAILED), w.statuses());
  EXPECT_EQ(0, w.countRows("H"));
}

// A row whose third value does not fit the request: its first two values
// travel on into the next request, converted once, and the row is stored whole.
TEST_F(SplitOnServer, RowCutAtItsThirdValueGoesOnInTheNextRequest) {
  w.start();
  w.prepare("INSERT INTO T3 VALUES (?, ?, ?)");
  const std::size_t wide = 400000;
  std::vector<std::int32_t> a = {1, 2, 3}, b = {10, 20, 30};
  std::vector<char> text(3 * wide);
  for (std::size_t r = 0; r < 3; ++r) std::memset(&text[r * wide], 'a' + static_cast<int>(r), wide);
  ASSERT_EQ(TROBIX_OK, w.prepared->setRowArraySize(3));
  ASSERT_EQ(TROBIX_OK, w.prepared->bindParameter(1, TROBIX_HOSTTYPE_INT4, a.data(), nullptr, 4, 0, 0, false));
  ASSERT_EQ(TROBIX_OK, w.prepared->bindParameter(2, TROBIX_HOSTTYPE_INT4, b.data(), nullptr, 4, 0, 0, false));
  ASSERT_EQ(TROBIX_OK, w.prepared->bindParameter(3, TROBIX_HOSTTYPE_ASCII, text.data(), nullptr,
                                                 static_cast<TROBIX_Length>(wide), 0, 0, false));
  ASSERT_EQ(TROBIX_OK, w.prepared->executeBatchSelector()) << w.errorText(w.prepared->error());
  std::vector<int> rows;
  for (const SentExecute& e : w.executes()) rows.push_back(e.rows);
  EXPECT_EQ((std::vector<int>{2, 1}), rows);
  ASSERT_EQ(TROBIX_OK, w.direct->execute("SELECT A + B + LENGTH(C) FROM T3 WHERE SUBSTR(C, 1, 1) = 'c'", -3,
                                         TROBIX_StringEncodingType::Ascii, true));
  ResultSet* rs = dynamic_cast<ResultSet*>(w.direct->getResultSet());
  ASSERT_NE(nullptr, rs);
  ASSERT_EQ(TROBIX_OK, rs->next());
  std::int64_t sum = 0;
  TROBIX_Length indicator = 0;
  ASSERT_EQ(TROBIX_OK, rs->getObject(1, &sum, sizeof sum, TROBIX_HOSTTYPE_INT8, &indicator, false));
  EXPECT_EQ(static_cast<std::int64_t>(33 + wide), sum);
}

std::string g_splitTrace;
void recordSplitTrace(const char* text, std::size_t length) { g_splitTrace.append(text, length); }

// Traced, each row's routing line comes just before its row's line (rows are
// routed ahead only untraced), and the rows land where they do untraced.
TEST_F(SplitOnServer, TracedRowsAreRoutedOneAtATime) {
  w.start();
  w.prepare("INSERT INTO H (A, B) VALUES (?, ?)");
  std::vector<std::int32_t> keys(150), b;
  std::vector<std::uint64_t> expected(3, 0);
  for (std::size_t i = 0; i < keys.size(); ++i) {
    keys[i] = static_cast<std::int32_t>(i) * 31 + 5;
    ++expected[volumeOfKey(keys[i]) - 1];
  }
  w.bindKeys(keys, b);
  ClientRuntime& runtime = *static_cast<ClientRuntime*>(GetClientRuntime());
  g_splitTrace.clear();
  runtime.setExternalTracewriter(&recordSplitTrace);
  runtime.setTraceOptions("a:D");
  refreshTraceFlags(runtime);
  const TROBIX_Retcode rc = w.prepared->executeBatchSelector();
  runtime.setExternalTracewriter(nullptr);
  runtime.setTraceOptions(nullptr);
  refreshTraceFlags(runtime);
  ASSERT_EQ(TROBIX_OK, rc) << w.errorText(w.prepared->error());
  // Rows 10, 20, ... each have a line; nine routing lines stand between two.
  for (const int row : {10, 20, 100, 140}) {
    SCOPED_TRACE(row);
    const std::size_t from = g_splitTrace.find("ROWNO: " + std::to_string(row) + "\n");
    const std::size_t to = g_splitTrace.find("ROWNO: " + std::to_string(row + 10) + "\n");
    ASSERT_NE(std::string::npos, from);
    ASSERT_NE(std::string::npos, to);
    std::size_t routed = 0;
    for (std::size_t at = g_splitTrace.find("VOLUME ID(DECIDED)", from); at < to;
         at = g_splitTrace.find("VOLUME ID(DECIDED)", at + 1))
      ++routed;
    EXPECT_EQ(10u, routed);
    EXPECT_NE(std::string::npos, g_splitTrace.rfind("VOLUME ID(DECIDED)", to));
  }
  for (std::uint32_t v = 1; v <= 3; ++v) {
    const TestServer::PartitionCounts counts = w.server.partitionCounts(v);
    EXPECT_EQ(expected[v - 1], counts.rows) << "volume " << v;
    EXPECT_EQ(0u, counts.misplaced) << "volume " << v;
  }
}

// The connection's row limit closes a request: 32,767 rows, counted in 32 bits.
TEST_F(SplitOnServer, RowLimitClosesARequest) {
  w.start();
  w.prepare("INSERT INTO S VALUES (?, ?)");
  std::vector<std::int32_t> keys(40000, 1), b;
  w.bindKeys(keys, b);
  ASSERT_EQ(TROBIX_OK, w.prepared->executeBatchSelector()) << w.errorText(w.prepared->error());
  std::vector<int> rows, attributes;
  for (const SentExecute& e : w.executes()) {
    rows.push_back(e.rows);
    attributes.push_back(e.attributes);
  }
  EXPECT_EQ((std::vector<int>{32767, 7233}), rows);
  EXPECT_EQ((std::vector<int>{0, 1}), attributes);
  EXPECT_EQ(40000, w.prepared->getRowsAffected());
}

// A row larger than the session's packet goes in a request grown for it.
TEST_F(SplitOnServer, RowLargerThanThePacketGrowsItsRequest) {
  w.start();
  w.prepare("INSERT INTO W VALUES (?, ?)");
  std::vector<std::int32_t> a = {1, 2, 3};
  const std::size_t wide = 3u << 20;
  std::vector<char> text(3 * wide, 'x');
  std::vector<TROBIX_Length> lengths = {5, static_cast<TROBIX_Length>(wide), 7};
  ASSERT_EQ(TROBIX_OK, w.prepared->setRowArraySize(3));
  ASSERT_EQ(TROBIX_OK, w.prepared->bindParameter(1, TROBIX_HOSTTYPE_INT4, a.data(), nullptr, 4, 0, 0, false));
  ASSERT_EQ(TROBIX_OK, w.prepared->bindParameter(2, TROBIX_HOSTTYPE_ASCII, text.data(), lengths.data(),
                                                 static_cast<TROBIX_Length>(wide), 0, 0, false));
  ASSERT_EQ(TROBIX_OK, w.prepared->executeBatchSelector()) << w.errorText(w.prepared->error());
  EXPECT_EQ((std::vector<std::int32_t>{1, 1, 1}), w.statuses());
  EXPECT_EQ(3, w.countRows("W"));
  // The next execution starts from the buffers this one left, the grown one
  // not among them: every value arrives whole again.
  ASSERT_EQ(TROBIX_OK, w.prepared->executeBatchSelector()) << w.errorText(w.prepared->error());
  EXPECT_EQ((std::vector<std::int32_t>{1, 1, 1}), w.statuses());
  EXPECT_EQ(6, w.countRows("W"));
  EXPECT_EQ(2, w.countRows("W WHERE LENGTH(B) = 3145728"));
}

// Where the rows of an Execute request start, and how many bytes they take.
struct SentRows {
  std::size_t start;
  std::size_t length;
};

std::vector<SentRows> sentRowsOf(const TestServer::Server& server) {
  std::vector<SentRows> out;
  for (std::size_t s = 0; s < server.sessionCount(); ++s) {
    // Every request is read; the count it answers (a mark) is not needed.
    static_cast<void>(server.visitRequests(s, 0, [&](const Bytes& r) {
      if (TestServer::messageTypeOf(r) != P::MessageType_Execute) return;
      const std::size_t at = partOffsetOf(r, P::PartKind_Parameters);
      if (at == std::string::npos) return;
      out.push_back({at + 16, r[at + 8] | r[at + 9] << 8 | r[at + 10] << 16 |
                                  static_cast<std::size_t>(r[at + 11]) << 24});
    }));
  }
  return out;
}

// A packet size that is no multiple of 8: a row that would end in the last
// seven bytes leaves no room for the part's padding; it goes in a grown
// request instead of one whose part could not be closed.
TEST_F(SplitOnServer, RowsEndWhereThePaddingFitsInAnOddSizedPacket) {
  const std::size_t kPacketSize = 1048579;  // 3 past a multiple of 8
  w.start({{"AUTOCOMMIT", "0"}, {"DISTRIBUTION", "STATEMENT"}, {"PACKETSIZE", "1048579"}});
  w.prepare("INSERT INTO W VALUES (?, ?)");
  // Two rows: (1, `width` letters) and (2, one letter).
  std::vector<std::int32_t> a = {1, 2};
  std::vector<char> text;
  std::vector<TROBIX_Length> lengths(2, 1);
  const auto execute = [&](std::size_t width) {
    text.assign(2 * width, 'x');
    lengths[0] = static_cast<TROBIX_Length>(width);
    ASSERT_EQ(TROBIX_OK, w.prepared->setRowArraySize(2));
    ASSERT_EQ(TROBIX_OK, w.prepared->bindParameter(1, TROBIX_HOSTTYPE_INT4, a.data(), nullptr, 4, 0, 0, false));
    ASSERT_EQ(TROBIX_OK, w.prepared->bindParameter(2, TROBIX_HOSTTYPE_ASCII, text.data(), lengths.data(),
                                                   static_cast<TROBIX_Length>(width), 0, 0, false));
    ASSERT_EQ(TROBIX_OK, w.prepared->executeBatchSelector()) << w.errorText(w.prepared->error());
    EXPECT_EQ((std::vector<std::int32_t>{1, 1}), w.statuses());
  };
  // A probe shows where the rows start and what the two rows add to the
  // wide value's letters.
  const std::size_t probe = 100000;
  ASSERT_NO_FATAL_FAILURE(execute(probe));
  const std::vector<SentRows> probed = sentRowsOf(w.server);
  ASSERT_EQ(1u, probed.size());
  const std::size_t fill = kPacketSize - probed[0].start - (probed[0].length - probe);
  // Wide values ending from 16 bytes before the packet end to 16 past it,
  // whatever share of the rest the second row takes.
  std::int64_t executed = 1;
  for (std::size_t width = fill - 16; width <= fill + 16; ++width, ++executed) {
    SCOPED_TRACE(width);
    const std::vector<std::size_t> before = w.mark();
    ASSERT_NO_FATAL_FAILURE(execute(width));
    int rows = 0;
    for (const SentExecute& sent : w.executes(before)) rows += sent.rows;
    EXPECT_EQ(2, rows);
  }
  EXPECT_EQ(2 * executed, w.countRows("W"));
  EXPECT_EQ(executed, w.countRows("W WHERE A = 2 AND LENGTH(B) = 1"));
}

// A session lost before its reply takes the transaction with it: no row
// counts as done, and nothing stays.
TEST_F(SplitOnServer, LostSessionFailsEveryRow) {
  w.start();
  w.prepare("INSERT INTO H (A, B) VALUES (?, ?)");
  std::vector<std::int32_t> keys, b;
  for (std::int32_t i = 0; i < 300; ++i) keys.push_back(i);
  w.bindKeys(keys, b);
  TestServer::Hooks h;
  h.loseExecuteReply = 2;
  w.server.setHooks(h);
  EXPECT_EQ(TROBIX_NOT_OK, w.prepared->executeBatchSelector());
  EXPECT_EQ(std::vector<std::int32_t>(300, TROBIX_EXECUTE_FAILED), w.statuses());
  ASSERT_FALSE(w.errorCodes().empty());
  EXPECT_EQ(-10807, w.errorCodes()[0]);
  EXPECT_EQ(300u, w.errorCodes().size());
  w.server.setHooks(TestServer::Hooks());
  SplitWorld fresh;
  ASSERT_EQ(TROBIX_OK, fresh.connect(w.server, {{"AUTOCOMMIT", "1"}})) << fresh.errorText();
  fresh.direct = createStatement(*fresh.connection);
  EXPECT_EQ(0, fresh.countRows("H"));
}

// A session lost before its reply ends the transaction, and RECONNECT
// brings the connection back: the requests the stream still holds do not go
// out into the next transaction, where a commit would store rows reported
// failed.
TEST_F(SplitOnServer, RequestsLeftAfterALostSessionStayUnsent) {
  w.start({{"AUTOCOMMIT", "0"}, {"DISTRIBUTION", "STATEMENT"}, {"RECONNECT", "1"}});
  w.prepare("INSERT INTO W VALUES (?, ?)");
  // Each row fills most of a request: one request a row.
  constexpr std::int64_t kRows = 4;
  const std::size_t wide = 600000;
  std::vector<std::int32_t> a = {1, 2, 3, 4};
  std::vector<char> text(kRows * wide, 'x');
  std::vector<TROBIX_Length> lengths(kRows, static_cast<TROBIX_Length>(wide));
  ASSERT_EQ(TROBIX_OK, w.prepared->setRowArraySize(kRows));
  ASSERT_EQ(TROBIX_OK, w.prepared->bindParameter(1, TROBIX_HOSTTYPE_INT4, a.data(), nullptr, 4, 0, 0, false));
  ASSERT_EQ(TROBIX_OK, w.prepared->bindParameter(2, TROBIX_HOSTTYPE_ASCII, text.data(), lengths.data(),
                                                 static_cast<TROBIX_Length>(wide), 0, 0, false));
  TestServer::Hooks h;
  h.loseExecuteReply = 1;
  w.server.setHooks(h);
  EXPECT_EQ(TROBIX_NOT_OK, w.prepared->executeBatchSelector());
  w.server.setHooks(TestServer::Hooks());
  EXPECT_EQ(std::vector<std::int32_t>(kRows, TROBIX_EXECUTE_FAILED), w.statuses());
  // The transaction went with the session: a commit says so instead of
  // succeeding, until the rollback.
  EXPECT_EQ(TROBIX_NOT_OK, w.connection->commit());
  EXPECT_EQ(-10807, w.connection->error().getErrorCode()) << w.errorText();
  ASSERT_EQ(TROBIX_OK, w.connection->rollback()) << w.errorText();
  EXPECT_EQ(0, w.countRows("W"));
}

}  // namespace
}  // namespace TROBIX
