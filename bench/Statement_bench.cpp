// A statement's cost per execute of a one-row UPDATE against the loopback
// server, beside the bare round trip of the same text (the request built by
// hand and sent through the connection's round trip). The server runs in a
// process of its own, so only the client's CPU is counted: user + system
// time of the calling thread per operation, and the blocks drawn from the
// connection's allocator and from operator new per operation; beside them,
// every malloc, calloc and realloc of the process per operation ("mallocs").
//
//   Statement_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true

#include <cstring>
#include <string>

#include <benchmark/benchmark.h>

#include "ClientCpu.hpp"
#include "CountingMalloc.hpp"
#include "EchoSocket.hpp"
#include "Interfaces/TROBIX/impl/statement/ConnectionStatements.hpp"
#include "ServerConnection.hpp"

#include "Interfaces/TROBIX/impl/runtime/ClientRuntime.hpp"
#include "Interfaces/TROBIX/impl/connection/Connection.hpp"
#include "Interfaces/TROBIX/impl/connection/Environment.hpp"
#include "Interfaces/TROBIX/impl/connection/ReplySegment.hpp"
#include "Interfaces/TROBIX/impl/connection/RequestPacket.hpp"
#include "Interfaces/TROBIX/impl/resultset/ResultSet.hpp"
#include "Interfaces/TROBIX/impl/statement/PreparedStatement.hpp"
#include "Interfaces/TROBIX/impl/statement/Statement.hpp"
#include "Interfaces/TROBIX/include/TROBIX.hpp"
#include "api/Communication/Protocol/Packet.hpp"
#include "api/Communication/Protocol/Segment.hpp"
#include "testsupport/BlockCountingAllocator.hpp"

namespace {

namespace P = Communication::Protocol;

constexpr char kUpdate[] = "UPDATE T SET A = A + 1 WHERE A >= 0";

// A statement whose round trip answers at once with a canned UPDATE reply
// (one row affected): what the statement layer itself costs.
class CannedStatement : public TROBIX::Statement {
 public:
  explicit CannedStatement(TROBIX::Connection& connection) : Statement(connection) {
    // Packet header, reply segment (function code Update), rows-affected part.
    const unsigned char bytes[] = {
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 48, 0, 0, 0, 48, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
        48, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 0, 2, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0,
        12, 0, 1, 0, 0, 0, 0, 0, 4, 0, 0, 0, 8, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0,
    };
    std::memcpy(m_reply, bytes, sizeof bytes);
  }

 protected:
  TROBIX_Retcode roundTrip(TROBIX::ClientConnectionID, TROBIX::RequestPacket& request, TROBIX::ReplyPacket& reply,
                           TROBIX::Connection::ExecutionFlags, TROBIX::Error&, bool& receiveFailed) override {
    receiveFailed = false;
    benchmark::DoNotOptimize(request.GetRawPacket());
    reply.setPacket(m_reply, nullptr, nullptr, sizeof m_reply, 1);
    return TROBIX_OK;
  }

 private:
  unsigned char m_reply[32 + 48];
};

// One connected connection with a one-row table, shared by the benchmarks.
struct Fixture : benchsupport::ServerConnection {
  Fixture() {
    ready = ready && run("CREATE TABLE T (A INT)") == TROBIX_OK && run("INSERT INTO T VALUES (1)") == TROBIX_OK;
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

template <class Body>
void measure(benchmark::State& state, Body body) {
  Fixture& f = fixture();
  long mallocs = 0;
  long calls = 0;
  benchsupport::measureClientCpu(state, f.ready, "cannot connect to the loopback server", f.allocator, [&] {
    const long m0 = g_allocations.load(std::memory_order_relaxed);
    const bool ok = body();
    // The 100 warm-up calls measureClientCpu makes first are not counted.
    if (++calls > 100) mallocs += g_allocations.load(std::memory_order_relaxed) - m0;
    return ok;
  });
  if (state.iterations() > 0)
    state.counters["mallocs"] = static_cast<double>(mallocs) / static_cast<double>(state.iterations());
}

// The round trip alone: an ExecuteDirect request of the same text, built
// by hand, and its reply's rows affected read directly.
void BM_BareRoundTrip(benchmark::State& state) {
  measure(state, [] {
    Fixture& f = fixture();
    TROBIX::RequestPacket request(*f.connection);
    TROBIX::Error& error = f.statement->error();
    if (f.connection->getRequestPacket(request, error, 0) != TROBIX_OK) return false;
    P::RequestSegment segment =
        request.addSegment(P::MessageType_ExecuteDirect, true, false, *f.connection, 0);
    P::Part command = segment.AddPart(P::PartKind_Command);
    command.AddArgument(kUpdate, sizeof kUpdate - 1);
    segment.ClosePart(command);
    TROBIX::ReplyPacket reply;
    bool receiveFailed = false;
    TROBIX::Connection::ExecutionFlags flags;
    flags.m_flags = TROBIX::Connection::EXECUTE_DIRECT | TROBIX::Connection::EXECUTE_CONNECTIONBOUND;
    if (f.connection->sqlaexecute(0, request, reply, flags, error, receiveFailed) != TROBIX_OK) return false;
    P::Part rows = reply.GetFirstSegment().FindPart(P::PartKind_RowsAffected);
    benchmark::DoNotOptimize(rows.getInt4(0));
    return rows.getInt4(0) == 1;
  });
}
BENCHMARK(BM_BareRoundTrip)->UseRealTime();

// The floor of any round trip: one send and one receive of a packet of the
// same size on a plain blocking socket, to the loopback server in echo mode
// (its own process), measured the same way.
void BM_PlainSocketRoundTrip(benchmark::State& state) {
  static ServerProcess echo("--echo");
  const benchsupport::EchoSocket socket(echo);
  if (!socket.ok()) {
    state.SkipWithError("cannot connect to the echo server");
    return;
  }
  alignas(8) unsigned char bytes[256];
  const std::size_t length = benchsupport::commandRequest(kUpdate, sizeof kUpdate - 1, bytes, sizeof bytes);
  unsigned char reply[256];
  measure(state, [&] { return socket.roundTrip(bytes, length, reply); });
}
BENCHMARK(BM_PlainSocketRoundTrip)->UseRealTime();

// The same through the statement: conversion of the text, settings, request
// building, round trip, reply walk.
void BM_StatementExecute(benchmark::State& state) {
  measure(state, [] {
    Fixture& f = fixture();
    const TROBIX_Retcode rc = f.run(kUpdate);
    benchmark::DoNotOptimize(f.statement->getRowsAffected());
    return rc == TROBIX_OK && f.statement->getRowsAffected() == 1;
  });
}
BENCHMARK(BM_StatementExecute)->UseRealTime();

// The statement layer alone, its round trip answered in memory.
void BM_StatementLayerOnly(benchmark::State& state) {
  Fixture& f = fixture();
  if (!f.ready) {
    state.SkipWithError("cannot connect to the loopback server");
    return;
  }
  CannedStatement statement(*f.connection);
  measure(state, [&statement] {
    const TROBIX_Retcode rc = statement.execute(kUpdate, -3, TROBIX_StringEncodingType::Ascii, true);
    return rc == TROBIX_OK && statement.getRowsAffected() == 1;
  });
}
BENCHMARK(BM_StatementLayerOnly);

// The same through the exported statement handle over that statement.
void BM_StatementLayerOnlyThroughHandle(benchmark::State& state) {
  Fixture& f = fixture();
  if (!f.ready) {
    state.SkipWithError("cannot connect to the loopback server");
    return;
  }
  CannedStatement statement(*f.connection);
  TROBIX::TROBIX_Statement handle(&statement);
  measure(state, [&handle] {
    const TROBIX_Retcode rc = handle.execute(kUpdate);
    return rc == TROBIX_OK && handle.getRowsAffected() == 1;
  });
}
BENCHMARK(BM_StatementLayerOnlyThroughHandle);

// A prepared SELECT of one row executed again and again, as a cursor's
// execute and fetchone do: execute, the first row, its one INT column.
// Every execute after the first has the same shape.
void BM_PreparedSelectExecute(benchmark::State& state) {
  Fixture& f = fixture();
  TROBIX::PreparedStatement* prepared = f.ready ? createPreparedStatement(*f.connection) : nullptr;
  const char kSelect[] = "SELECT 1 FROM DUMMY";
  if (prepared == nullptr ||
      prepared->prepare(kSelect, sizeof kSelect - 1, TROBIX_StringEncodingType::Ascii) != TROBIX_OK) {
    state.SkipWithError("cannot prepare on the loopback server");
    return;
  }
  measure(state, [prepared] {
    if (prepared->execute() != TROBIX_OK) return false;
    auto* rs = dynamic_cast<TROBIX::ResultSet*>(prepared->getResultSet());
    if (rs == nullptr || rs->next() != TROBIX_OK) return false;
    std::int32_t value = 0;
    TROBIX_Length indicator = 0;
    if (rs->getObject(1, &value, sizeof value, TROBIX_HOSTTYPE_INT4, &indicator, false) != TROBIX_OK) return false;
    benchmark::DoNotOptimize(value);
    return value == 1;
  });
  releaseStatement(*f.connection, prepared);
}
BENCHMARK(BM_PreparedSelectExecute)->UseRealTime();

}  // namespace

