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

#include <cstdio>
#include <cstdlib>
#include <string>

#include <benchmark/benchmark.h>

#include "ScriptedClient.hpp"
#include "ServerProcess.hpp"
#include "api/Communication/Protocol/DataParts.hpp"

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

}  // namespace
