// Rows of hash-partitioned tables go to the session of the volume that
// holds them, marked to run there alone; the server checks each row.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "Interfaces/TROBIX/impl/runtime/ClientRuntime.hpp"
#include "Interfaces/TROBIX/impl/errortrace/CallTrace.hpp"
#include "Interfaces/TROBIX/impl/resultset/ResultSet.hpp"
#include "Interfaces/TROBIX/impl/statement/ConnectionStatements.hpp"
#include "Interfaces/TROBIX/impl/statement/PreparedStatement.hpp"
#include "TestServerFixture.hpp"
#include "testsupport/ConnectionOnServer.hpp"
#include "testsupport/Lookup2Reference.hpp"

namespace TROBIX {
namespace {

using testsupport::ConnectionOnServer;
using testsupport::lookup2;

// Six partitions over three volumes.
const std::map<std::uint32_t, std::uint32_t> kPartitions = {{1, 1}, {2, 2}, {3, 3}, {4, 1}, {5, 2}, {6, 3}};

// Each test inserts rows through one prepared statement, works out with its own lookup2 hash where
// every row belongs, and compares that with what the server counted per volume. Client and test
// reach the volume independently, so a wrong hash or a wrong session shows up as a difference.
class PreparedPartitionRouting : public ::testing::Test, public ConnectionOnServer {
 protected:
  PreparedPartitionRouting() : server(options()) {}
  static TestServer::Server::Options options() {
    TestServer::Server::Options o;
    o.volumes = {1, 2, 3};
    TestServer::PartitionedTable byA;
    byA.keys = {{"A", 0}};
    byA.partitions = kPartitions;
    o.partitionedTables["H"] = byA;
    TestServer::PartitionedTable byBoth = byA;
    // Key order differs from the column order of the table. The partition is a sum of the keys'
    // remainders, so the order does not change where a row belongs.
    byBoth.keys = {{"B", 0}, {"A", 0}};
    o.partitionedTables["H2"] = byBoth;
    return o;
  }
  void SetUp() override {
    ASSERT_TRUE(server.start());
    // Both tables exist before the client under test connects. Their names must match the keys of
    // partitionedTables in options().
    TestServer::logOn(server, 0)->executeDirect("CREATE TABLE H (A INT, B NVARCHAR(20))", true);
    TestServer::logOn(server, 0)->executeDirect("CREATE TABLE H2 (A INT, B NVARCHAR(20))", true);
    ASSERT_EQ(TROBIX_OK, connect(server, {{"AUTOCOMMIT", "1"}, {"DISTRIBUTION", "STATEMENT"}})) << errorText();
    // Built in memory of the connection's allocator, so plain delete must not be used: TearDown
    // runs the destructor itself, then returns the block to the same allocator.
    prepared = new (connection->allocator.allocate(sizeof(PreparedStatement))) PreparedStatement(*connection);
  }
  void TearDown() override {
    prepared->~PreparedStatement();
    connection->allocator.deallocate(prepared);
  }
  // A failed ASSERT in here leaves only this helper; the calling test records the failure and goes
  // on.
  void prepare(const char* sql) {
    ASSERT_EQ(TROBIX_OK, prepared->prepare(sql, -3, TROBIX_StringEncodingType::Ascii)) << errorText(prepared->error());
    ASSERT_EQ(Communication::Protocol::PartitionMethod_Hash, prepared->getParseInfo()->getPartitionMethod());
  }
  // Partitions count from 1, hence the + 1. Hash 10 gives 10 % 6 = 4, partition 5, volume 2.
  static std::uint32_t volumeOf(std::uint32_t hash) { return kPartitions.at(hash % 6 + 1); }
  // Rows the server received per volume (index 0: volume 1), and that none belongs elsewhere.
  std::vector<std::uint64_t> rowsPerVolume() const {
    std::vector<std::uint64_t> rows;
    for (std::uint32_t v = 1; v <= 3; ++v) {
      const TestServer::PartitionCounts c = server.partitionCounts(v);
      EXPECT_EQ(0u, c.misplaced) << "volume " << v;
      // Compares rows with requests, which works only because every execute in these tests sends a
      // single row. A batch would need another check.
      EXPECT_EQ(c.rows, c.localRequests) << "every row of volume " << v << " marked local-only";
      rows.push_back(c.rows);
    }
    return rows;
  }

  TestServer::Server server;
  PreparedStatement* prepared = nullptr;
};

TEST_F(PreparedPartitionRouting, IntegerKeysLandOnTheirVolumesMarkedLocal) {
  prepare("INSERT INTO H VALUES (?, ?)");
  std::int32_t a = 0;
  char b[20] = "row";
  TROBIX_Length bLength = 3;
  // The address of a is bound once; each execute reads the value it holds then, so the loop only
  // assigns a.
  ASSERT_EQ(TROBIX_OK, prepared->bindParameter(1, TROBIX_HOSTTYPE_INT4, &a, nullptr, 4, 0, 0, false));
  ASSERT_EQ(TROBIX_OK, prepared->bindParameter(2, TROBIX_HOSTTYPE_ASCII, b, &bLength, 20, 0, 0, false));
  std::vector<std::uint64_t> expected(3, 0);
  for (std::int32_t i = 0; i < 1000; ++i) {
    // Covers both signs: the first 38 values are negative (i = 37 gives -6997, i = 38 gives 922),
    // and the last is 7611081, well within 32 bits.
    a = i * 7919 - 300000;
    ASSERT_EQ(TROBIX_OK, prepared->execute()) << errorText(prepared->error());
    // The expected hash is taken over the decimal text of the integer, not its four bytes. Volumes
    // count from 1, the vector from 0.
    ++expected[volumeOf(lookup2(std::to_string(a))) - 1];
  }
  EXPECT_EQ(expected, rowsPerVolume());
  // An even spread would be about 333 rows each; this rules out a pass in which nearly all rows
  // share one volume.
  for (std::uint64_t n : expected) EXPECT_GT(n, 250u);
}

// Keys written as text with a sign, leading zeros or blanks are hashed as
// the server stores them, so each still lands where it belongs.
TEST_F(PreparedPartitionRouting, KeyTextsHashAsStored) {
  prepare("INSERT INTO H VALUES (?, ?)");
  char a[20];
  TROBIX_Length aLength = 0;
  char b[20] = "row";
  TROBIX_Length bLength = 3;
  ASSERT_EQ(TROBIX_OK, prepared->bindParameter(1, TROBIX_HOSTTYPE_ASCII, a, &aLength, 20, 0, 0, false));
  ASSERT_EQ(TROBIX_OK, prepared->bindParameter(2, TROBIX_HOSTTYPE_ASCII, b, &bLength, 20, 0, 0, false));
  std::vector<std::uint64_t> expected(3, 0);
  for (const char* text : {"+7", "007", " 42 ", "-0", "-015", "+0012", "19", "0"}) {
    SCOPED_TRACE(text);
    const std::string key = text;
    // No terminator is copied, and bytes of a longer earlier text stay behind: after "+0012", "19"
    // leaves "19012" in the buffer. Only aLength marks the end.
    std::memcpy(a, key.data(), key.size());
    aLength = static_cast<TROBIX_Length>(key.size());
    ASSERT_EQ(TROBIX_OK, prepared->execute()) << errorText(prepared->error());
    // The round trip through stol yields the plain decimal form: "+7" and "007" become "7", " 42 "
    // becomes "42", "-0" becomes "0".
    ++expected[volumeOf(lookup2(std::to_string(std::stol(key)))) - 1];
  }
  EXPECT_EQ(expected, rowsPerVolume());
}

// Two key columns, one of them text beyond ASCII in UTF-8.
TEST_F(PreparedPartitionRouting, TwoKeysWithTextBeyondAscii) {
  // The column list puts B first, so parameter 1 is the text and parameter 2 the integer.
  prepare("INSERT INTO H2 (B, A) VALUES (?, ?)");
  std::int32_t a = 0;
  char b[20];
  TROBIX_Length bLength = 0;
  ASSERT_EQ(TROBIX_OK, prepared->bindParameter(1, TROBIX_HOSTTYPE_UTF8, b, &bLength, 20, 0, 0, false));
  ASSERT_EQ(TROBIX_OK, prepared->bindParameter(2, TROBIX_HOSTTYPE_INT4, &a, nullptr, 4, 0, 0, false));
  std::vector<std::uint64_t> expected(3, 0);
  // Two literals are split because a hex escape takes in every hex digit after it: the b of
  // "benhavn" and the 5 would otherwise join the escape.
  const std::string cities[] = {"Z\xC3\xBCrich", "K\xC3\xB8" "benhavn", "plain", "\xE2\x82\xAC" "5"};
  for (std::int32_t i = 0; i < 60; ++i) {
    a = i;
    const std::string& city = cities[i % 4];
    std::memcpy(b, city.data(), city.size());
    bLength = static_cast<TROBIX_Length>(city.size());
    ASSERT_EQ(TROBIX_OK, prepared->execute()) << errorText(prepared->error());
    // Each hash is reduced before adding. Adding the raw 32-bit hashes could wrap, and 2^32 is no
    // multiple of 6, so the remainder would change. Remainders 5 and 4 give 9 % 6 = 3, partition
    // 4, volume 1.
    ++expected[kPartitions.at((lookup2(city) % 6 + lookup2(std::to_string(a)) % 6) % 6 + 1) - 1];
  }
  EXPECT_EQ(expected, rowsPerVolume());
}

// A row whose key has no text goes where the statement's ordinary choice
// sends it, without the local-only mark.
TEST_F(PreparedPartitionRouting, UnroutableRowIsNotMarkedLocal) {
  prepare("INSERT INTO H VALUES (?, ?)");
  // The blank between the digits keeps this from being an integer, so there is no stored form to
  // hash.
  char a[8] = "4 2";
  TROBIX_Length aLength = 3;
  char b[20] = "row";
  TROBIX_Length bLength = 3;
  ASSERT_EQ(TROBIX_OK, prepared->bindParameter(1, TROBIX_HOSTTYPE_ASCII, a, &aLength, 8, 0, 0, false));
  ASSERT_EQ(TROBIX_OK, prepared->bindParameter(2, TROBIX_HOSTTYPE_ASCII, b, &bLength, 20, 0, 0, false));
  // The server refuses the value; what counts is how it was sent.
  EXPECT_NE(TROBIX_OK, prepared->execute());
  std::size_t executes = 0;
  // Searches every session, as the test does not fix which one the row takes.
  for (std::size_t s = 0; s < server.sessionCount(); ++s) {
    for (const TestServer::Bytes& r : server.requests(s)) {
      if (TestServer::messageTypeOf(r) != Communication::Protocol::MessageType_Execute) continue;
      ++executes;
      // Command options: byte 15 of the first segment, after the 32-byte packet header.
      ASSERT_GT(r.size(), 47u);
      // Offset 47 in the request, hence the size check before it.
      EXPECT_EQ(0, r[32 + 15] & 0x10);
    }
  }
  // Without this count the test would also pass if the client had sent no execute.
  EXPECT_EQ(1u, executes);
}

// A volume whose listener stopped: its rows go to the primary session
// unmarked, and are stored there.
TEST_F(PreparedPartitionRouting, RowsOfAStoppedVolumeGoToThePrimaryUnmarked) {
  prepare("INSERT INTO H VALUES (?, ?)");
  std::int32_t a = 0;
  char b[20] = "row";
  TROBIX_Length bLength = 3;
  ASSERT_EQ(TROBIX_OK, prepared->bindParameter(1, TROBIX_HOSTTYPE_INT4, &a, nullptr, 4, 0, 0, false));
  ASSERT_EQ(TROBIX_OK, prepared->bindParameter(2, TROBIX_HOSTTYPE_ASCII, b, &bLength, 20, 0, 0, false));
  // Stopped only after the prepare. The argument is an index from 0, so 2 means volume 3.
  server.stopListener(2);
  std::vector<std::uint64_t> expected(3, 0);
  std::uint64_t stranded = 0;
  // The loop counter is itself the bound parameter.
  for (a = 0; a < 1000; ++a) {
    ASSERT_EQ(TROBIX_OK, prepared->execute()) << errorText(prepared->error());
    const std::uint32_t volume = volumeOf(lookup2(std::to_string(a)));
    // Rows of volume 3 are expected at index 0, the primary's volume 1; the others keep their own
    // index.
    ++expected[volume == 3 ? 0 : volume - 1];
    stranded += volume == 3 ? 1 : 0;
  }
  ASSERT_GT(stranded, 250u);
  const TestServer::PartitionCounts primary = server.partitionCounts(1);
  EXPECT_EQ(expected[0], primary.rows);
  EXPECT_EQ(stranded, primary.misplaced);
  EXPECT_EQ(0u, primary.localMisplaced) << "a row off its volume is never marked local-only";
  // Rows that do belong to volume 1 must still carry the mark: with 670 rows there, 330 of them
  // stranded, 340 marked requests are expected.
  EXPECT_EQ(primary.rows - stranded, primary.localRequests);
  EXPECT_EQ(expected[1], server.partitionCounts(2).rows);
  EXPECT_EQ(0u, server.partitionCounts(3).rows);
  Statement* count = createStatement(*connection);
  ASSERT_NE(nullptr, count);
  ASSERT_EQ(TROBIX_OK, count->execute("SELECT COUNT(*) FROM H", -3, TROBIX_StringEncodingType::Ascii, true));
  ResultSet* rs = dynamic_cast<ResultSet*>(count->getResultSet());
  std::int64_t stored = 0;
  TROBIX_Length indicator = 0;
  ASSERT_TRUE(rs != nullptr && rs->next() == TROBIX_OK);
  ASSERT_EQ(TROBIX_OK, rs->getObject(1, &stored, sizeof stored, TROBIX_HOSTTYPE_INT8, &indicator, false));
  // Counts through a second statement that the stranded rows were stored, not merely received.
  EXPECT_EQ(1000, stored);
  releaseStatement(*connection, count);
}

std::mutex g_traceMutex;
std::string g_trace;
// The writer is a plain function without a context argument, so the text gathers in a global,
// guarded by the mutex. It is appended by length, relying on no terminator.
void recordTrace(const char* text, std::size_t length) {
  std::lock_guard<std::mutex> guard(g_traceMutex);
  g_trace.append(text, length);
}

TEST_F(PreparedPartitionRouting, DistributionTraceNamesTheDecidedVolume) {
  prepare("INSERT INTO H VALUES (?, ?)");
  // The loop below looks for the smallest key that hashes to volume 3, the volume expected in the
  // trace.
  std::int32_t a = 0;
  while (volumeOf(lookup2(std::to_string(a))) != 3) ++a;
  char b[20] = "row";
  TROBIX_Length bLength = 3;
  ASSERT_EQ(TROBIX_OK, prepared->bindParameter(1, TROBIX_HOSTTYPE_INT4, &a, nullptr, 4, 0, 0, false));
  ASSERT_EQ(TROBIX_OK, prepared->bindParameter(2, TROBIX_HOSTTYPE_ASCII, b, &bLength, 20, 0, 0, false));
  ClientRuntime& runtime = *static_cast<ClientRuntime*>(GetClientRuntime());
  // Set before the options turn tracing on, so the output goes to recordTrace from the start.
  runtime.setExternalTracewriter(&recordTrace);
  runtime.setTraceOptions("a:D");
  refreshTraceFlags(runtime);
  // The result is only kept here and asserted once tracing is off: a failing ASSERT returns at
  // once and would leave the writer and options set in the runtime for later tests.
  const TROBIX_Retcode rc = prepared->execute();
  // Tracing ends before the writer goes, so no trace file is opened meanwhile.
  runtime.setTraceOptions(nullptr);
  refreshTraceFlags(runtime);
  runtime.setExternalTracewriter(nullptr);
  ASSERT_EQ(TROBIX_OK, rc) << errorText(prepared->error());
  std::lock_guard<std::mutex> guard(g_traceMutex);
  EXPECT_NE(std::string::npos, g_trace.find("VOLUME ID(DECIDED):3, LOCAL ONLY:1")) << g_trace;
}

}  // namespace
}  // namespace TROBIX
