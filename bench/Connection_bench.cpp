// The connection's round trip and connect, with the loopback server in a
// process of its own so that only the client's CPU is counted: client CPU
// (user + system of the calling thread) and heap allocations per operation,
// beside a raw-socket exchange of the same request bytes on a session that
// a scripted client logged on. BM_RoundTrip runs on a runtime with its
// trace-control file attached (in a home of the bench's own), as every
// process that can make one has; BM_RoundTripTraceControlDetached runs the
// same exchange on a runtime that could not attach it, for the ratio.
//
//   Connection_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true

#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/types.h>

#include <cerrno>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>

#include <benchmark/benchmark.h>

#include "Interfaces/SecureStore/impl/SecureStore.hpp"
#include "Interfaces/TROBIX/impl/runtime/ClientRuntime.hpp"
#include "Interfaces/TROBIX/include/TROBIX.hpp"
#include "Interfaces/TROBIX/impl/connection/Connection.hpp"
#include "Interfaces/TROBIX/impl/connection/Environment.hpp"
#include "Interfaces/TROBIX/impl/connection/ReplySegment.hpp"
#include "Interfaces/TROBIX/impl/connection/RequestPacket.hpp"
#include "CountingMalloc.hpp"
#include "ScriptedClient.hpp"
#include "ServerProcess.hpp"
#include "testsupport/TemporaryHome.hpp"

namespace {

namespace P = Communication::Protocol;

const char kSql[] = "SELECT 1 FROM DUMMY";

double threadCpuMicros() {
  struct rusage u;
  getrusage(RUSAGE_THREAD, &u);
  return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e6 + u.ru_utime.tv_usec + u.ru_stime.tv_usec;
}

ServerProcess& server() {
  static ServerProcess s;
  return s;
}

std::string location() { return "127.0.0.1:" + std::to_string(server().port()); }

template <class Body>
void measure(benchmark::State& state, int warmup, Body body) {
  for (int i = 0; i < warmup; ++i) body();
  long allocations = 0;
  double cpu = 0;
  for (auto _ : state) {
    const double c0 = threadCpuMicros();
    const long a0 = g_allocations.load();
    body();
    cpu += threadCpuMicros() - c0;
    allocations += g_allocations.load() - a0;
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["client_cpu_us"] = cpu / n;
  state.counters["allocs"] = static_cast<double>(allocations) / n;
}

TROBIX_Retcode connect(TROBIX::Connection& connection) {
  TROBIX::ConnectProperties properties(connection.allocator);
  const std::string hosts = location();
  return connection.connect(hosts.c_str(), -3, "SYS/00", -3, "SYSTEM", -3, "Manager1", -3,
                            TROBIX_StringEncodingType::Ascii, properties, nullptr);
}

const char* noHome(uid_t) {
  errno = ENOENT;
  return nullptr;
}

// Two runtimes made alike, kept to the end of the process: one without a
// trace-control file (made where no profile directory can be found), one
// with it (made in a home of the bench's own).
struct Runtimes {
  TROBIX::ClientRuntime* detached;
  TROBIX::ClientRuntime* attached;
};
const Runtimes& runtimes() {
  static const Runtimes made = [] {
    SecureStore::UserProfile::setHomeDirectoryLookup(&noHome);
    auto* detached = new TROBIX::ClientRuntime();
    SecureStore::UserProfile::setHomeDirectoryLookup(nullptr);
    static TROBIX::testsupport::TemporaryHome home;
    return Runtimes{detached, new TROBIX::ClientRuntime()};
  }();
  return made;
}

void roundTrips(benchmark::State& state, TROBIX::ClientRuntime* runtime, bool attached) {
  if (runtime->isTraceControlAttached() != attached) {
    state.SkipWithError(attached ? "trace-control file not attached" : "trace-control file attached");
    return;
  }
  TROBIX::Environment environment(runtime);
  TROBIX::Connection* connection = environment.getConnection();
  if (connection == nullptr || connect(*connection) != TROBIX_OK) {
    state.SkipWithError("cannot connect");
    if (connection != nullptr) environment.releaseConnection(connection);
    return;
  }
  TROBIX::Error& error = connection->error();
  bool failed = false;
  measure(state, 200, [&] {
    TROBIX::RequestPacket request(*connection);
    connection->getRequestPacket(request, error, 0);
    P::RequestSegment segment =
        request.addSegment(P::MessageType_ExecuteDirect, true, false, *connection, 0);
    P::Part command = segment.AddPart(P::PartKind_Command);
    command.AddData(kSql, sizeof kSql - 1);
    segment.ClosePart(command);
    TROBIX::ReplyPacket reply;
    bool receiveFailed = false;
    failed |= connection->sqlaexecute(0, request, reply, TROBIX::Connection::ExecutionFlags(), error,
                                      receiveFailed) != TROBIX_OK;
  });
  if (failed) state.SkipWithError("round trip failed");
  environment.releaseConnection(connection);
}

void BM_RoundTrip(benchmark::State& state) { roundTrips(state, runtimes().attached, true); }
BENCHMARK(BM_RoundTrip)->UseRealTime();

void BM_RoundTripTraceControlDetached(benchmark::State& state) { roundTrips(state, runtimes().detached, false); }
BENCHMARK(BM_RoundTripTraceControlDetached)->UseRealTime();

// A commit of an empty transaction: request building, the round trip and
// the transaction update of its reply.
void BM_Commit(benchmark::State& state) {
  TROBIX::Environment environment(TROBIX::GetClientRuntime());
  TROBIX::Connection* connection = environment.getConnection();
  if (connection == nullptr || connect(*connection) != TROBIX_OK) {
    state.SkipWithError("cannot connect");
    if (connection != nullptr) environment.releaseConnection(connection);
    return;
  }
  bool failed = false;
  measure(state, 200, [&] { failed |= connection->commit() != TROBIX_OK; });
  if (failed) state.SkipWithError("commit failed");
  environment.releaseConnection(connection);
}
BENCHMARK(BM_Commit)->UseRealTime();

// The same commit through the exported connection handle: its null test and
// the error clearing under the connection's lock come on top.
void BM_CommitThroughHandle(benchmark::State& state) {
  TROBIX::TROBIX_Environment environment(TROBIX::GetClientRuntime());
  TROBIX::TROBIX_Connection* connection = environment.createConnection();
  const std::string hosts = location();
  if (connection == nullptr || connection->connect(hosts.c_str(), "SYS/00", "SYSTEM", "Manager1") != TROBIX_OK) {
    state.SkipWithError("cannot connect");
    environment.releaseConnection(connection);
    return;
  }
  bool failed = false;
  measure(state, 200, [&] { failed |= connection->commit() != TROBIX_OK; });
  if (failed) state.SkipWithError("commit failed");
  environment.releaseConnection(connection);
}
BENCHMARK(BM_CommitThroughHandle)->UseRealTime();

// The same request bytes on a raw socket: one send, two receives (header,
// then the rest).
void BM_RoundTripRawSocket(benchmark::State& state) {
  TestServer::ScriptedClient client(server().port());
  client.logon("SYSTEM", "Manager1");
  const TestServer::Bytes request = client.request(P::MessageType_ExecuteDirect, [](P::RequestSegment& s) {
    s.setAutoCommit(true);
    P::Part command = s.AddPart(P::PartKind_Command);
    command.AddData(kSql, sizeof kSql - 1);
    s.ClosePart(command);
  });
  static unsigned char reply[1 << 16];
  bool failed = false;
  measure(state, 200, [&] {
    failed |= ::send(client.fd(), request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size());
    failed |= ::recv(client.fd(), reply, 32, MSG_WAITALL) != 32;
    std::uint32_t varPart = 0;
    std::memcpy(&varPart, reply + 12, 4);
    failed |= varPart > sizeof reply - 32 ||
              ::recv(client.fd(), reply + 32, varPart, MSG_WAITALL) != static_cast<ssize_t>(varPart);
  });
  if (failed) state.SkipWithError("round trip failed");
}
BENCHMARK(BM_RoundTripRawSocket)->UseRealTime();

void BM_Connect(benchmark::State& state) {
  TROBIX::Environment environment(TROBIX::GetClientRuntime());
  TROBIX::Connection* connection = environment.getConnection();
  bool failed = connection == nullptr;
  if (!failed) {
    measure(state, 5, [&] {
      failed |= connect(*connection) != TROBIX_OK;
      connection->close(false, false, false);
    });
    environment.releaseConnection(connection);
  }
  if (failed) state.SkipWithError("connect failed");
}
BENCHMARK(BM_Connect)->UseRealTime();

}  // namespace
