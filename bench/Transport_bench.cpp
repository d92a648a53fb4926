// The transport's cost per round trip and per session open, with the
// loopback server in a process of its own so that only the client's CPU is
// counted: client CPU (user + system of the calling thread), system calls
// and heap allocations per operation. The baseline is the same exchange on
// a plain socket with one send and one recv.
//
//   Transport_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true

#include <arpa/inet.h>
#include <dlfcn.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <benchmark/benchmark.h>

#include "CountingMalloc.hpp"
#include "ServerProcess.hpp"

#include "Interfaces/TROBIX/impl/runtime/ClientRuntime.hpp"
#include "Interfaces/TROBIX/impl/runtime/ConnectProperties.hpp"
#include "Interfaces/TROBIX/impl/connection/PhysicalConnection.hpp"
#include "Interfaces/TROBIX/impl/errortrace/Error.hpp"
#include "Interfaces/TROBIX/impl/topology/Location.hpp"
#include "api/Communication/Protocol/Packet.hpp"
#include "viz/base/allocator.hpp"

// ---- Counting the client's system calls and allocations ----

namespace {
// One count for the whole process, whichever thread makes the call. Relaxed order is enough, since
// only the differences of the total are used and no other data depends on it.
std::atomic<long> g_syscalls{0};
}  // namespace

extern "C" {
// Defines a function under the C library's own name, so calls from this program land here first.
// RTLD_NEXT then finds the next definition of that name, the real one, which is looked up once and
// kept in the static. The extern "C" block is needed for the names to match.
#define TROBIX_BENCH_COUNTED(ret, name, params, args)              \
  ret name params {                                                \
    using Fn = ret(*) params;                                      \
    static Fn next = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, #name)); \
    g_syscalls.fetch_add(1, std::memory_order_relaxed);            \
    return next args;                                              \
  }
// Only the functions listed here are counted. A transport that switched to another call, such as
// poll or read, would seem to get cheaper until that call is added to the list.
TROBIX_BENCH_COUNTED(ssize_t, recv, (int fd, void* b, size_t n, int f), (fd, b, n, f))
TROBIX_BENCH_COUNTED(ssize_t, send, (int fd, const void* b, size_t n, int f), (fd, b, n, f))
TROBIX_BENCH_COUNTED(ssize_t, sendmsg, (int fd, const struct msghdr* m, int f), (fd, m, f))
TROBIX_BENCH_COUNTED(int, setsockopt, (int fd, int l, int o, const void* v, socklen_t n), (fd, l, o, v, n))
TROBIX_BENCH_COUNTED(int, socket, (int d, int t, int p), (d, t, p))
TROBIX_BENCH_COUNTED(int, connect, (int fd, const struct sockaddr* a, socklen_t n), (fd, a, n))
TROBIX_BENCH_COUNTED(int, close, (int fd), (fd))
TROBIX_BENCH_COUNTED(int, fcntl, (int fd, int c, long a), (fd, c, a))
TROBIX_BENCH_COUNTED(int, select, (int n, fd_set* r, fd_set* w, fd_set* e, struct timeval* t), (n, r, w, e, t))
TROBIX_BENCH_COUNTED(int, getsockopt, (int fd, int l, int o, void* v, socklen_t* n), (fd, l, o, v, n))
}

namespace {

namespace P = Communication::Protocol;

// User plus system time of the calling thread in microseconds: 2 s and 500 us give 2000500. Work
// that is handed to another thread does not show up.
double threadCpuMicros() {
  struct rusage u;
  getrusage(RUSAGE_THREAD, &u);
  return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e6 + u.ru_utime.tv_usec + u.ru_stime.tv_usec;
}

// The loopback server in echo mode, in a child process.
ServerProcess& server() {
  // The child process starts on the first call and serves all later benchmarks, so its start falls
  // into the setup of whichever benchmark runs first.
  static ServerProcess s("--echo");
  return s;
}

viz::allocator& alloc() { return viz::allocator::global_allocator(); }
TROBIX::Runtime& rt() { return *TROBIX::GetClientRuntime(); }

viz::smart_ptr<TROBIX::Location> loopbackTarget() {
  static const char kHost[] = "127.0.0.1";
  viz::smart_ptr<TROBIX::Location> t;
  // The host is passed as a begin and end pointer. sizeof counts the terminator, so the end is
  // kHost + 9 and the range holds just the nine characters of the address.
  new (t, alloc()) TROBIX::Location(kHost, kHost + sizeof kHost - 1, server().port(), alloc());
  return t;
}

// Runs `body` per iteration and reports CPU, system calls and allocations
// per operation, measured after a warm-up.
template <class Body>
void measure(benchmark::State& state, Body body) {
  // These calls run before any counter is read, so one-time costs such as the dlsym lookups and
  // first allocations stay out of the averages. The body must therefore stand being run 100 times
  // more than the reported iterations.
  for (int i = 0; i < 100; ++i) body();
  long syscalls = 0, allocations = 0;
  double cpu = 0;
  for (auto _ : state) {
    // Differences are taken around each call of the body, so the library's own loop work is left
    // out. getrusage is not among the counted functions and adds nothing to the system calls.
    const double c0 = threadCpuMicros();
    const long s0 = g_syscalls.load(), a0 = g_allocations.load();
    body();
    cpu += threadCpuMicros() - c0;
    syscalls += g_syscalls.load() - s0;
    allocations += g_allocations.load() - a0;
  }
  // Averages over the timed iterations only: 6 system calls in 3 iterations are reported as 2.
  const double n = static_cast<double>(state.iterations());
  state.counters["client_cpu_us"] = cpu / n;
  state.counters["syscalls"] = static_cast<double>(syscalls) / n;
  state.counters["allocs"] = static_cast<double>(allocations) / n;
}

// A request of one segment without parts: 56 bytes, echoed as the reply.
struct MinimalRequest {
  // The packet is built in place in `bytes`, with the array's 256 bytes as its capacity. The
  // length is read last, because it has to include the added segment.
  MinimalRequest() {
    P::RequestPacket packet(reinterpret_cast<P::RawPacket*>(bytes));
    packet.reset(sizeof bytes);
    packet.addSegment(P::MessageType_ExecuteDirect);
    length = packet.getLength();
  }
  unsigned char bytes[256] = {};
  std::size_t length = 0;
};

void BM_RoundTripPhysicalConnection(benchmark::State& state) {
  TROBIX::Error error(rt().createSpinlock(alloc()), alloc());
  // The session is opened once, outside the measured body, so that only the round trips are
  // counted.
  TROBIX::PhysicalConnection session(1, nullptr, nullptr, 0, loopbackTarget(), rt(), alloc());
  TROBIX::Runtime::ServerVersionInfo version;
  if (session.open("SYS/00", TROBIX::ConnectProperties(alloc()), version, error) != TROBIX_OK) {
    state.SkipWithError("cannot open a session");
    return;
  }
  MinimalRequest request;
  unsigned char reply[256];
  bool failed = false;
  measure(state, [&] {
    const void* piece = request.bytes;
    TROBIX::Runtime::Error e;
    // Both variables are set anew for each call because receive() can change them. The check below
    // demands that the 56 bytes arrived in `reply` itself and not in some other buffer.
    void* buffer = reply;
    std::size_t length = sizeof reply;
    // A failed request skips the receive, which would otherwise wait for a reply to something
    // never sent. The flag keeps a failure from any call, including the warm-up.
    failed |= !session.request(&piece, &request.length, 1, e) || !session.receive(buffer, length, alloc(), e) ||
              length != 56 || buffer != reply;
  });
  if (failed) state.SkipWithError("round trip failed");
}
BENCHMARK(BM_RoundTripPhysicalConnection)->UseRealTime();

// The same 56 bytes on a plain blocking socket: one send, one recv.
void BM_RoundTripPlainSocket(benchmark::State& state) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  struct sockaddr_in sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  sa.sin_port = htons(server().port());
  if (::connect(fd, reinterpret_cast<struct sockaddr*>(&sa), sizeof sa) != 0) {
    state.SkipWithError("cannot connect");
    return;
  }
  // The connection starts with these 14 bytes and an 8-byte answer. The answer is read in full
  // here, or its rest would be taken for the start of the first echoed request.
  unsigned char handshake[14] = {0xFF, 0xFF, 0xFF, 0xFF, 4, 0, 0x14, 4, 0, 1, 0, 1, 1, 1};
  unsigned char version[8];
  ::send(fd, handshake, sizeof handshake, MSG_NOSIGNAL);
  ::recv(fd, version, sizeof version, MSG_WAITALL);
  MinimalRequest request;
  unsigned char reply[256];
  // MSG_WAITALL lets one recv collect all 56 bytes, so the baseline comes to two system calls per
  // round trip.
  measure(state, [&] {
    ::send(fd, request.bytes, request.length, MSG_NOSIGNAL);
    ::recv(fd, reply, 56, MSG_WAITALL);
  });
  ::close(fd);
}
BENCHMARK(BM_RoundTripPlainSocket)->UseRealTime();

void BM_OpenSession(benchmark::State& state) {
  TROBIX::Error error(rt().createSpinlock(alloc()), alloc());
  TROBIX::ConnectProperties properties(alloc());
  // Target and properties are made once and reused, which keeps their allocations out of the cost
  // per open.
  auto target = loopbackTarget();
  bool failed = false;
  measure(state, [&] {
    // The session is local to the body, so each operation also includes its destruction at the end
    // of the call.
    TROBIX::PhysicalConnection session(1, nullptr, nullptr, 0, target, rt(), alloc());
    TROBIX::Runtime::ServerVersionInfo version;
    failed |= session.open("SYS/00", properties, version, error) != TROBIX_OK;
  });
  if (failed) state.SkipWithError("open failed");
}
BENCHMARK(BM_OpenSession)->UseRealTime();

}  // namespace
