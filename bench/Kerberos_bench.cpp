// Client CPU and wall time of a Kerberos logon (two AUTHENTICATE requests
// and the CONNECT with the user's ticket) against the loopback server in
// Kerberos mode, beside a SCRAMSHA256 password logon on the same server.
// The first Kerberos logon of the process (library load, principal lookup,
// service ticket from the KDC) is measured apart from later ones. Client
// CPU is the calling thread's own: the server answers on threads of its
// own, the KDC is a process of its own (testsupport::KerberosRealm).
//
//   Kerberos_bench --benchmark_repetitions=5

#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <benchmark/benchmark.h>

#include "ScriptedClient.hpp"
#include "TestServer.hpp"
#include "testsupport/Authentication/KerberosRealm.hpp"

namespace {

using TestServer::Bytes;

double threadCpuMicros() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_nsec) / 1e3;
}

// The realm and the server, made once, before the first Kerberos use of
// the process.
struct World {
  testsupport::KerberosRealm realm;
  std::unique_ptr<TestServer::Server> server;
  bool ok = false;
  World() {
    if (!realm.start() || !realm.getTicket()) {
      std::fprintf(stderr, "KDC: %s\n", realm.error().c_str());
      return;
    }
    TestServer::Server::Options options;
    options.kerberosUsers = {{"TESTER_DB", realm.userPrincipal()}};
    server.reset(new TestServer::Server(options));
    ok = server->start();
  }
};

World& world() {
  static World w;
  return w;
}

bool logon(bool kerberos) {
  TestServer::ScriptedClient client(world().server->port(0));
  TestServer::ScriptedClient::ConnectRequest connect;
  connect.clientId = "4711@clienthost";
  const Bytes reply = kerberos ? client.logon("", "", connect) : client.logon("SYSTEM", "Manager1", connect);
  return !reply.empty();
}

void run(benchmark::State& state, bool kerberos) {
  if (!world().ok) {
    state.SkipWithError("the KDC or the server did not start");
    return;
  }
  double cpu = 0;
  for (auto _ : state) {
    const double before = threadCpuMicros();
    if (!logon(kerberos)) {
      state.SkipWithError("logon failed");
      return;
    }
    cpu += threadCpuMicros() - before;
  }
  state.counters["client_cpu_us"] =
      benchmark::Counter(cpu, benchmark::Counter::kAvgIterations);
}

// Registered first, so it is the process's first Kerberos logon.
void BM_KerberosLogonFirst(benchmark::State& state) { run(state, true); }
BENCHMARK(BM_KerberosLogonFirst)->Iterations(1)->Unit(benchmark::kMicrosecond);

void BM_KerberosLogon(benchmark::State& state) { run(state, true); }
BENCHMARK(BM_KerberosLogon)->Unit(benchmark::kMicrosecond);

// The reference: a password logon on the same server.
void BM_PasswordLogon(benchmark::State& state) { run(state, false); }
BENCHMARK(BM_PasswordLogon)->Unit(benchmark::kMicrosecond);

}  // namespace
