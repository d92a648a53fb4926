// (a) The volume of a routed row: ParseInfo::computeVolumeID for one key of
// INT4, 7-bit and non-ASCII text, ODBC TIMESTAMP, and two levels of two keys,
// each beside the bare lookup2 hash of the same key text (the least routing
// can cost), and INT4 and the two levels routed 64 rows a call as an
// execution routes them. Reports ns per row and heap allocations per row
// (there must be none once the scratch text has grown).
// (b) 1,000,000 rows of (INT, BIGINT, DECIMAL(18,2), VARCHAR(40), TIMESTAMP)
// into a table hash-partitioned over three volumes, autocommit off, one
// commit, against the loopback server in its own process: split over the
// volumes' sessions beside one stream on one session (SPLITBATCHCOMMANDS
// off) in the same run. Client CPU per row (the calling thread's user +
// system time) and wall time of execute and commit; the server's CPU per
// row beside them. Both sides run in every iteration, medians of 5. The
// routing of the same rows alone is timed beside them: the split's CPU less
// that routing, against the one stream's, is what the split's own road costs.
//
//   SplitInsert_bench
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "ClientCpu.hpp"
#include "CountingMalloc.hpp"
#include "InsertColumns.hpp"
#include "Interfaces/TROBIX/impl/statement/ConnectionStatements.hpp"
#include "ServerProcess.hpp"
#include "Interfaces/TROBIX/impl/runtime/ClientRuntime.hpp"
#include "Interfaces/TROBIX/impl/connection/Connection.hpp"
#include "Interfaces/TROBIX/impl/connection/Environment.hpp"
#include "Interfaces/TROBIX/impl/conversion/Translator.hpp"
#include "Interfaces/TROBIX/impl/errortrace/Error.hpp"
#include "Interfaces/TROBIX/impl/statement/ParseInfo.hpp"
#include "Interfaces/TROBIX/impl/statement/PreparedStatement.hpp"
#include "PlixUtils/Hash.hpp"
#include "api/Communication/Protocol/MetadataParts.hpp"
#include "api/Communication/Protocol/RawLayout.hpp"

namespace {

namespace P = Communication::Protocol;
using TROBIX::ParseInfo;
using TROBIX::PreparedStatement;

constexpr int kRows = 1024;

struct Key {
  std::int32_t parameter;
  char attribute;
};

void putLE(std::vector<unsigned char>& out, std::uint32_t v) {
  for (int b = 0; b < 4; ++b) out.push_back(static_cast<unsigned char>(v >> (8 * b)));
}

// A hash partition information part of `keys` over 12 partitions on 3 volumes.
std::vector<unsigned char> partitionPart(const std::vector<Key>& keys) {
  std::vector<unsigned char> data = {2, 0, 0, 0, 0, 0, 0, 0};
  putLE(data, static_cast<std::uint32_t>(keys.size()));
  putLE(data, 12);
  for (const Key& k : keys) {
    putLE(data, static_cast<std::uint32_t>(k.parameter));
    data.push_back(0);
    data.push_back(static_cast<unsigned char>(k.attribute));
    data.push_back(0);
    data.push_back(0);
  }
  for (std::uint32_t p = 1; p <= 12; ++p) {
    putLE(data, p);
    putLE(data, p % 3 + 1);
  }
  std::vector<unsigned char> part(P::kPartHeaderSize, 0);
  part[0] = P::PartKind_PartitionInformation;
  part[2] = 1;
  for (int b = 0; b < 4; ++b) {
    part[8 + b] = static_cast<unsigned char>(data.size() >> (8 * b));
    part[12 + b] = static_cast<unsigned char>(data.size() >> (8 * b));
  }
  part.insert(part.end(), data.begin(), data.end());
  return part;
}

// One statement of four parameters (INT, NVARCHAR(40), LONGDATE, INT) with
// rows bound column-wise, routed by the levels given.
class Routed {
 public:
  Routed(const std::vector<std::vector<Key>>& levels)
      : m_connection(*environment().getConnection()),
        m_sql("INSERT INTO T VALUES (?, ?, ?, ?)", TROBIX_StringEncodingType::Ascii, m_connection.allocator),
        m_scratch(m_connection.allocator) {
    m_statement = new (m_connection.allocator.allocate(sizeof(PreparedStatement))) PreparedStatement(m_connection);
    m_info = new ParseInfo(m_connection, m_sql, P::FunctionCode_Insert);
    TROBIX::Error err(nullptr, m_connection.allocator);
    for (std::uint8_t type : {P::TypeCode_INT, P::TypeCode_NVARCHAR, P::TypeCode_LONGDATE, P::TypeCode_INT}) {
      P::RawParameterMetaData entry{};
      entry.m_datatype = type;
      entry.m_parameterMode = P::ParameterMode_input;
      entry.m_length = 40;
      entry.m_parameterNameOffset = P::kNoNameOffset;
      if (!m_info->addParameter(entry, TROBIX::Conversion::NameBytes(), *m_statement, err)) std::abort();
    }
    for (std::size_t i = 0; i < levels.size(); ++i) {
      m_parts.push_back(partitionPart(levels[i]));
      m_info->setPartitionInformation(P::PartitionInformationPart(reinterpret_cast<P::RawPart*>(m_parts[i].data())),
                                      i == 0);
    }
  }
  ~Routed() {
    delete m_info;
    m_statement->~PreparedStatement();
    m_connection.allocator.deallocate(m_statement);
    environment().releaseConnection(&m_connection);
  }
  PreparedStatement& statement() { return *m_statement; }
  std::uint32_t route(std::int64_t row) {
    std::uint32_t volume = 0;
    bool local = false;
    if (m_info->computeVolumeID(volume, *m_statement, row, 0, m_scratch, local) != TROBIX_OK) std::abort();
    return volume;
  }
  // The volumes of `count` rows from `first` in one call, as an execution routes them.
  void routeRows(std::uint32_t* volumes, std::int64_t first, std::size_t count) {
    m_info->computeVolumeIDs(volumes, *m_statement, first, count, 0, m_scratch);
  }

 private:
  static TROBIX::Environment& environment() {
    static TROBIX::Environment e(TROBIX::GetClientRuntime());
    return e;
  }
  TROBIX::Connection& m_connection;
  TROBIX::EncodedString m_sql;
  viz::string m_scratch;
  PreparedStatement* m_statement;
  ParseInfo* m_info;
  std::vector<std::vector<unsigned char>> m_parts;
};

// The bound rows and, for the baseline, each row's key text.
struct Rows {
  std::vector<std::int32_t> ints;
  std::vector<char> texts;  // 40 bytes a row
  std::vector<TROBIX_Length> textLengths;
  std::vector<SQL_TIMESTAMP_STRUCT> stamps;
  std::vector<std::string> keyTexts;
};

Rows makeRows(bool nonAscii) {
  Rows r;
  r.texts.assign(40 * kRows, ' ');
  for (int i = 0; i < kRows; ++i) {
    r.ints.push_back(i * 7919 - 400000);
    const std::string text = (nonAscii ? std::string("Z\xC3\xBCrich-") : std::string("Zurich-")) + std::to_string(i);
    std::memcpy(&r.texts[40 * i], text.data(), text.size());
    r.textLengths.push_back(static_cast<TROBIX_Length>(text.size()));
    r.stamps.push_back(SQL_TIMESTAMP_STRUCT{2024, 5, static_cast<std::uint16_t>(1 + i % 28), 7, 8,
                                            static_cast<std::uint16_t>(i % 60), 123456700});
  }
  return r;
}

void bind(PreparedStatement& s, Rows& r) {
  s.bindParameter(1, TROBIX_HOSTTYPE_INT4, r.ints.data(), nullptr, 4, 0, 0, false);
  s.bindParameter(2, TROBIX_HOSTTYPE_UTF8, r.texts.data(), r.textLengths.data(), 40, 0, 0, false);
  s.bindParameter(3, TROBIX_HOSTTYPE_ODBCTIMESTAMP, r.stamps.data(), nullptr, 16, 0, 0, false);
  s.bindParameter(4, TROBIX_HOSTTYPE_INT4, r.ints.data(), nullptr, 4, 0, 0, false);
}

void report(benchmark::State& state, long allocations) {
  state.SetItemsProcessed(state.iterations() * kRows);
  state.counters["allocs/row"] =
      benchmark::Counter(static_cast<double>(allocations) / (static_cast<double>(state.iterations()) * kRows));
}

// Row by row, or (`blocks`) 64 rows a call as an execution routes them.
void runRouted(benchmark::State& state, const std::vector<std::vector<Key>>& levels, bool nonAscii,
               bool blocks = false) {
  constexpr std::size_t kBlock = 64;
  Rows rows = makeRows(nonAscii);
  Routed routed(levels);
  bind(routed.statement(), rows);
  for (std::int64_t row = 0; row < kRows; ++row) routed.route(row);  // the scratch text grows once
  long allocations = 0;
  std::uint32_t volumes[kBlock];
  for (auto _ : state) {
    const long before = g_allocations.load();
    std::uint32_t sum = 0;
    if (blocks) {
      for (std::int64_t row = 0; row < kRows; row += kBlock) {
        routed.routeRows(volumes, row, kBlock);
        for (std::uint32_t v : volumes) sum += v;
      }
    } else {
      for (std::int64_t row = 0; row < kRows; ++row) sum += routed.route(row);
    }
    allocations += g_allocations.load() - before;
    benchmark::DoNotOptimize(sum);
  }
  report(state, allocations);
}

void BM_RouteInt4(benchmark::State& state) { runRouted(state, {{{1, 'I'}}}, false); }
void BM_RouteInt4InBlocks(benchmark::State& state) { runRouted(state, {{{1, 'I'}}}, false, true); }
void BM_RouteTwoLevelsOfTwoKeysInBlocks(benchmark::State& state) {
  runRouted(state, {{{1, 'I'}, {2, 'S'}}, {{4, 'I'}, {3, '@'}}}, false, true);
}
void BM_RouteAsciiString(benchmark::State& state) { runRouted(state, {{{2, 'S'}}}, false); }
void BM_RouteNonAsciiString(benchmark::State& state) { runRouted(state, {{{2, 'S'}}}, true); }
void BM_RouteOdbcTimestamp(benchmark::State& state) { runRouted(state, {{{3, '@'}}}, false); }
void BM_RouteTwoLevelsOfTwoKeys(benchmark::State& state) {
  runRouted(state, {{{1, 'I'}, {2, 'S'}}, {{4, 'I'}, {3, '@'}}}, false);
}

// The baseline: lookup2 of texts already rendered.
void BM_HashOfTheKeyText(benchmark::State& state) {
  Rows rows = makeRows(false);
  for (int i = 0; i < kRows; ++i) rows.keyTexts.push_back(std::to_string(rows.ints[i]));
  for (auto _ : state) {
    std::uint32_t sum = 0;
    for (const std::string& t : rows.keyTexts) sum += PlixUtils::OsHash(t.data(), t.size()) % 12;
    benchmark::DoNotOptimize(sum);
  }
  report(state, 0);
}

BENCHMARK(BM_HashOfTheKeyText);
BENCHMARK(BM_RouteInt4);
BENCHMARK(BM_RouteAsciiString);
BENCHMARK(BM_RouteNonAsciiString);
BENCHMARK(BM_RouteOdbcTimestamp);
BENCHMARK(BM_RouteTwoLevelsOfTwoKeys);
BENCHMARK(BM_RouteInt4InBlocks);
BENCHMARK(BM_RouteTwoLevelsOfTwoKeysInBlocks);

// ---- (b) the whole insert against the server ----

constexpr std::int64_t kInsertRows = 1000000;

struct InsertFixture {
  ServerProcess server{std::vector<std::string>{"--no-recording", "--volumes", "3", "--connect-option", "18=true",
                                                "--hash-table", "T:A:6"}};
  viz::testing::BlockCountingAllocator allocator;
  TROBIX::Environment environment{TROBIX::GetClientRuntime()};
  InsertColumns columns{kInsertRows};
  struct Side {
    TROBIX::Connection* connection = nullptr;
    TROBIX::Statement* statement = nullptr;
    PreparedStatement* prepared = nullptr;
  };
  Side split, single;
  bool ready = false;

  InsertFixture() {
    ready = open(split, "1") && open(single, "0") &&
            split.statement->execute("CREATE TABLE T (A INT, B BIGINT, C DECIMAL(18,2), D VARCHAR(40), E TIMESTAMP)",
                                     -3, TROBIX_StringEncodingType::Ascii, true) == TROBIX_OK &&
            split.connection->commit() == TROBIX_OK && prepare(split) && prepare(single);
  }
  ~InsertFixture() {
    for (Side* side : {&split, &single}) {
      if (side->prepared != nullptr) releaseStatement(*side->connection, side->prepared);
      if (side->statement != nullptr) releaseStatement(*side->connection, side->statement);
      if (side->connection != nullptr) environment.releaseConnection(side->connection);
    }
  }
  bool open(Side& side, const char* splitting) {
    side.connection = environment.getConnection(allocator);
    const std::string host = "127.0.0.1:" + std::to_string(server.port());
    TROBIX::ConnectProperties properties(allocator);
    properties.put("AUTOCOMMIT", "0");
    properties.put("DISTRIBUTION", "STATEMENT");
    properties.put("SPLITBATCHCOMMANDS", splitting);
    if (side.connection == nullptr ||
        side.connection->connect(host.c_str(), -3, "SYS/00", -3, "SYSTEM", -3, "Manager1", -3,
                                 TROBIX_StringEncodingType::Ascii, properties, nullptr) != TROBIX_OK)
      return false;
    side.statement = createStatement(*side.connection);
    return side.statement != nullptr;
  }
  bool prepare(Side& side) {
    side.prepared = createPreparedStatement(*side.connection);
    return side.prepared != nullptr &&
           side.prepared->prepare("INSERT INTO T VALUES (?, ?, ?, ?, ?)", -3, TROBIX_StringEncodingType::Ascii) ==
               TROBIX_OK &&
           columns.bind(*side.prepared);
  }
};

InsertFixture& insertFixture() {
  static InsertFixture f;
  return f;
}

double wallMicros() {
  return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

struct Run {
  double cpuNsPerRow, wallMs, serverNsPerRow;
};

// One array of 1M rows and its commit; the table is emptied (not timed)
// after it.
bool insertOnce(InsertFixture& f, InsertFixture::Side& side, Run& run) {
  const double w0 = wallMicros(), c0 = benchsupport::threadCpuMicros(), s0 = f.server.cpuMicros();
  bool ok = side.prepared->executeBatchSelector() == TROBIX_OK && side.prepared->getRowsAffected() == kInsertRows;
  ok &= side.connection->commit() == TROBIX_OK;
  run.cpuNsPerRow = (benchsupport::threadCpuMicros() - c0) * 1000 / kInsertRows;
  run.serverNsPerRow = (f.server.cpuMicros() - s0) * 1000 / kInsertRows;
  run.wallMs = (wallMicros() - w0) / 1000;
  ok &= side.statement->execute("DELETE FROM T", -3, TROBIX_StringEncodingType::Ascii, true) == TROBIX_OK &&
        side.connection->commit() == TROBIX_OK;
  return ok;
}

// The routing alone: the volume of each of the split side's rows, 64 rows a
// call as its execution routes them. Its share of the split's CPU is work
// the one stream does not have.
double routingNsPerRow(InsertFixture& f) {
  const PreparedStatement& statement = *f.split.prepared;
  viz::string scratch(f.split.prepared->getAllocator());
  constexpr std::int64_t kBlock = 64;
  std::uint32_t volumes[kBlock];
  std::uint64_t sum = 0;
  const double c0 = benchsupport::threadCpuMicros();
  for (std::int64_t row = 0; row < kInsertRows; row += kBlock) {
    const std::size_t n = static_cast<std::size_t>(std::min(kBlock, kInsertRows - row));
    statement.getParseInfo()->computeVolumeIDs(volumes, statement, row, n, statement.getBindingType(), scratch);
    for (std::size_t i = 0; i < n; ++i) sum += volumes[i];
  }
  benchmark::DoNotOptimize(sum);
  return (benchsupport::threadCpuMicros() - c0) * 1000 / kInsertRows;
}

// Each iteration runs both sides back to back, in turns of which goes
// first, so that the machine's drift over the run (these machines are
// shared) falls on both alike; the ratios are medians of the per-iteration
// ratios. Run with --benchmark_min_time or as given: 5 iterations.
void BM_InsertSplitBesideOneStream(benchmark::State& state) {
  InsertFixture& f = insertFixture();
  if (!f.ready) {
    state.SkipWithError("cannot prepare against the loopback server");
    return;
  }
  std::vector<double> oneCpu, splitCpu, oneWall, splitWall, cpuRatio, wallRatio, oneServer, splitServer, routing,
      unroutedRatio;
  bool failed = false;
  int turn = 0;
  for (auto _ : state) {
    Run one{}, split{};
    if (turn++ % 2 == 0) {
      failed |= !insertOnce(f, f.single, one);
      failed |= !insertOnce(f, f.split, split);
    } else {
      failed |= !insertOnce(f, f.split, split);
      failed |= !insertOnce(f, f.single, one);
    }
    state.SetIterationTime(split.wallMs / 1000);
    oneCpu.push_back(one.cpuNsPerRow);
    splitCpu.push_back(split.cpuNsPerRow);
    oneWall.push_back(one.wallMs);
    splitWall.push_back(split.wallMs);
    oneServer.push_back(one.serverNsPerRow);
    splitServer.push_back(split.serverNsPerRow);
    cpuRatio.push_back(split.cpuNsPerRow / one.cpuNsPerRow);
    routing.push_back(routingNsPerRow(f));
    unroutedRatio.push_back((split.cpuNsPerRow - routing.back()) / one.cpuNsPerRow);
    wallRatio.push_back(split.wallMs / one.wallMs);
  }
  if (failed) state.SkipWithError("an execution failed");
  state.counters["one_stream_ns_per_row"] = median(oneCpu);
  state.counters["split_ns_per_row"] = median(splitCpu);
  state.counters["split_vs_one_cpu"] = median(cpuRatio);
  state.counters["routing_ns_per_row"] = median(routing);
  state.counters["split_less_routing_vs_one_cpu"] = median(unroutedRatio);
  state.counters["one_stream_wall_ms"] = median(oneWall);
  state.counters["split_wall_ms"] = median(splitWall);
  state.counters["split_vs_one_wall"] = median(wallRatio);
  state.counters["one_stream_server_ns_per_row"] = median(oneServer);
  state.counters["split_server_ns_per_row"] = median(splitServer);
}
BENCHMARK(BM_InsertSplitBesideOneStream)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

// One side alone, for a profiler (--benchmark_filter=Alone/split).
void BM_InsertAlone(benchmark::State& state) {
  InsertFixture& f = insertFixture();
  if (!f.ready) {
    state.SkipWithError("cannot prepare against the loopback server");
    return;
  }
  std::vector<double> cpu;
  bool failed = false;
  for (auto _ : state) {
    Run run{};
    failed |= !insertOnce(f, state.range(0) != 0 ? f.split : f.single, run);
    state.SetIterationTime(run.wallMs / 1000);
    cpu.push_back(run.cpuNsPerRow);
  }
  if (failed) state.SkipWithError("an execution failed");
  state.counters["client_ns_per_row"] = median(cpu);
}
BENCHMARK(BM_InsertAlone)
    ->ArgName("split")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
