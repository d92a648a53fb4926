// The loopback test server's CPU per row while it serves 1M rows of (int,
// bigint, decimal(18,2), varchar(40), timestamp) to a scripted fetch loop.
// The server runs as its own process; its CPU is read from /proc before and
// after the loop. It must stay a small fraction of a client's goal per row
// (0.67 us for the reference Python fetch), or client benchmarks would
// measure the server.
//
//   TestServer_bench --benchmark_repetitions=3

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <benchmark/benchmark.h>

#include "ScriptedClient.hpp"
#include "ServerProcess.hpp"
#include "api/Communication/Protocol/DataParts.hpp"
#include "api/Communication/Protocol/LOBParts.hpp"

namespace {

namespace P = Communication::Protocol;
using TestServer::Bytes;

const int kRows = 1000000;
const double kReferenceMicrosPerRow = 0.67;

double ownCpuMicros() {
  struct rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e6 +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
}

struct Fetched {
  long rows = 0;
  bool failed = false;
};

// Reads the rows of a reply's result-set part; the chunk's flags.
Fetched countChunk(Bytes& reply, bool& last) {
  Fetched f;
  P::ReplySegment segment = TestServer::firstSegment(reply);
  P::ResultSetPart part(segment.isValid() ? segment.FindPart(P::PartKind_ResultSet) : P::Part());
  if (!part.isValid() || segment.FindPart(P::PartKind_Error).isValid()) {
    f.failed = true;
    last = true;
    return f;
  }
  f.rows = part.getNumberOfRows();
  last = part.isLastPart();
  return f;
}

void BM_ServeMillionRows(benchmark::State& state) {
  ServerProcess server;
  TestServer::ScriptedClient client(server.port(), false, 60000);
  Bytes reply = client.logon("SYSTEM", "Manager1");
  client.executeDirect("CREATE TABLE B (A INT, B BIGINT, C DECIMAL(18,2), D VARCHAR(40), E TIMESTAMP)", true);
  client.executeDirect(
      "INSERT INTO B WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < " +
          std::to_string(kRows) +
          ") SELECT x, x * 1000003, printf('%d.%02d', x, x % 100), printf('row %030d', x), "
          "'2024-02-29 13:45:30.1234567' FROM c",
      true);
  const int fetchSize = static_cast<int>(state.range(0));
  double serverCpu = 0, clientCpu = 0;
  long rows = 0;
  bool failed = false;
  for (auto _ : state) {
    const double s0 = server.cpuMicros(), c0 = ownCpuMicros();
    Bytes first = client.executeDirect("SELECT * FROM B", true, fetchSize);
    const std::uint64_t id = TestServer::resultSetIdOf(first);
    bool last = false;
    Fetched f = countChunk(first, last);
    rows += f.rows;
    failed |= f.failed;
    while (!last) {
      Bytes next = client.fetch(P::MessageType_FetchNext, id, fetchSize);
      f = countChunk(next, last);
      rows += f.rows;
      failed |= f.failed;
    }
    serverCpu += server.cpuMicros() - s0;
    clientCpu += ownCpuMicros() - c0;
  }
  if (failed || rows != kRows * static_cast<long>(state.iterations())) {
    state.SkipWithError("fetch loop failed");
    return;
  }
  const double perRow = serverCpu / static_cast<double>(rows);
  state.counters["server_cpu_us_per_row"] = perRow;
  state.counters["client_cpu_us_per_row"] = clientCpu / static_cast<double>(rows);
  state.counters["share_of_reference"] = perRow / kReferenceMicrosPerRow;
  state.SetItemsProcessed(rows);
}
BENCHMARK(BM_ServeMillionRows)->Arg(1000)->Arg(10000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The server's CPU per MiB of a BLOB written through an Execute LOB field
// and WriteLOB requests of nearly 1 MiB, then read back by ReadLOB requests
// of that size (the figures LOB_bench's client rates stand on). The value
// is 256 MiB; TROBIX_LOB_BENCH_MIB sets another size.
constexpr unsigned kLastData = 4;
constexpr std::size_t kPiece = (1u << 20) - 1024;

// The first locator of the reply's `kind` part, or false.
bool locatorOf(Bytes& reply, P::PartKindEnum kind, unsigned char (&locator)[8]) {
  P::ReplySegment segment = TestServer::firstSegment(reply);
  if (!segment.isValid() || segment.FindPart(P::PartKind_Error).isValid()) return false;
  const P::Part part = segment.FindPart(kind);
  if (!part.isValid()) return false;
  if (kind == P::PartKind_WriteLOBReply) return P::WriteLOBReplyPart(part).getLocatorID(locator) == P::PI_OK;
  // A result row: the BLOB's descriptor, whose locator stands at byte 20.
  if (part.getLength() < 28) return false;
  std::memcpy(locator, part.getReadData() + 20, 8);
  return true;
}

// Writes `value` into a new row of LB; false on any error reply.
bool writeBlob(TestServer::ScriptedClient& client, std::uint64_t statement, const std::string& value) {
  // One LOB field: type 25, no data here, not the last piece.
  const Bytes field = {25, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  Bytes reply = client.execute(statement, field, 1, true);
  unsigned char locator[8];
  if (!locatorOf(reply, P::PartKind_WriteLOBReply, locator)) return false;
  for (std::size_t at = 0; at < value.size() || at == 0; at += kPiece) {
    const std::size_t n = std::min(kPiece, value.size() - at);
    const bool last = at + n == value.size();
    Bytes answer = client.roundTrip(client.request(P::MessageType_WriteLOB, [&](P::RequestSegment& s) {
      P::WriteLOBRequestPart part(s.AddPart(P::PartKind_WriteLOBRequest));
      part.addLOB(locator, static_cast<unsigned char>(2 | (last ? kLastData : 0)), -1, value.data() + at,
                  static_cast<unsigned>(n));
      s.ClosePart(part);
    }));
    P::ReplySegment segment = TestServer::firstSegment(answer);
    if (!segment.isValid() || segment.FindPart(P::PartKind_Error).isValid()) return false;
    if (last) break;
  }
  return true;
}

// Reads the one BLOB of LB whole; the bytes read, 0 on any error reply.
std::size_t readBlob(TestServer::ScriptedClient& client) {
  Bytes rows = client.executeDirect("SELECT B FROM LB", true);
  unsigned char locator[8];
  if (!locatorOf(rows, P::PartKind_ResultSet, locator)) return 0;
  std::size_t total = 0;
  for (bool last = false; !last;) {
    Bytes answer = client.roundTrip(client.request(P::MessageType_ReadLOB, [&](P::RequestSegment& s) {
      P::ReadLOBRequestPart part(s.AddPart(P::PartKind_ReadLOBRequest));
      part.addLOBRequest(locator, static_cast<long>(total) + 1, static_cast<unsigned>(kPiece));
      s.ClosePart(part);
    }));
    P::ReplySegment segment = TestServer::firstSegment(answer);
    P::ReadLOBReplyPart part(segment.isValid() ? segment.FindPart(P::PartKind_ReadLOBReply) : P::Part());
    unsigned char options = 0;
    unsigned length = 0;
    if (!part.isValid() || part.getOptions(options) != P::PI_OK || part.getChunkReadLength(length) != P::PI_OK ||
        (length == 0 && (options & kLastData) == 0))
      return 0;
    total += length;
    last = (options & kLastData) != 0;
  }
  client.closeResultSet(TestServer::resultSetIdOf(rows));
  return total;
}

void BM_ServeLOB(benchmark::State& state) {
  const char* mib = std::getenv("TROBIX_LOB_BENCH_MIB");
  const long n = mib != nullptr ? std::atol(mib) : 256;
  std::string value(static_cast<std::size_t>(n > 0 ? n : 256) << 20, '\0');
  for (std::size_t i = 0; i < value.size(); ++i) value[i] = static_cast<char>(i * 131 + (i >> 12));
  ServerProcess server("--no-recording");
  TestServer::ScriptedClient client(server.port(), false, 60000);
  client.logon("SYSTEM", "Manager1");
  client.executeDirect("CREATE TABLE LB (B BLOB)", true);
  const std::uint64_t statement = TestServer::statementIdOf(client.prepare("INSERT INTO LB VALUES (?)"));
  double writeCpu = 0, readCpu = 0, bytes = 0;
  bool failed = false;
  const auto round = [&](bool timed) {
    client.executeDirect("DELETE FROM LB", true);
    const double s0 = server.cpuMicros();
    failed |= !writeBlob(client, statement, value);
    const double s1 = server.cpuMicros();
    failed |= readBlob(client) != value.size();
    if (!timed) return;
    writeCpu += s1 - s0;
    readCpu += server.cpuMicros() - s1;
    bytes += static_cast<double>(value.size());
  };
  round(false);  // the first touch of the server's memory is no steady state
  for (auto _ : state) round(true);
  if (failed) {
    state.SkipWithError("a LOB exchange failed");
    return;
  }
  const double mibs = bytes / (1 << 20);
  state.counters["write_server_cpu_us_per_MiB"] = writeCpu / mibs;
  state.counters["read_server_cpu_us_per_MiB"] = readCpu / mibs;
}
BENCHMARK(BM_ServeLOB)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
