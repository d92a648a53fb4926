// LOB reading and writing through the connection against the loopback
// server in its own process, beside a raw TCP copy of the same bytes over
// loopback to and from a plain sink and source (a thread that only reads or
// writes its socket): what the LOB protocol costs over moving the bytes.
//
// Read: a kept-alive BLOB read into a 16 MiB buffer that stays warm, the
// same BLOB read whole into fresh memory of its size (a new malloc'd block
// per read, as a program fetching a whole value must have; once as it comes,
// once after asking for huge pages over it as the Python module does), and
// a CLOB of ASCII text into UTF-8 and of mixed text into UCS-2. Write: a BLOB
// through an execute field and WriteLOB requests filled to the packet size.
// The same BLOB also through a prepared statement: bound as BINARY for the
// write, selected and read with getObject in 16 MiB pieces. Reported: MB/s
// on the client thread's CPU (client_MBps) and on the wall clock
// (wall_MBps), round trips and client blocks allocated per MiB, after one
// untimed run.
//
// The value is 256 MiB; TROBIX_LOB_BENCH_MIB sets another size (the server
// keeps the values written in memory, three of that size and one more).
//
//   LOB_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "ClientCpu.hpp"
#include "Interfaces/TROBIX/impl/statement/ConnectionStatements.hpp"
#include "ServerConnection.hpp"

#include "Interfaces/TROBIX/impl/lob/LOB.hpp"
#include "Interfaces/TROBIX/impl/connection/ReplySegment.hpp"
#include "Interfaces/TROBIX/impl/connection/RequestPacket.hpp"
#include "Interfaces/TROBIX/impl/resultset/ResultSet.hpp"
#include "Interfaces/TROBIX/impl/statement/PreparedStatement.hpp"
#include "api/Communication/Protocol/Segment.hpp"
#include "testsupport/FakeTranslatorItem.hpp"
#include "testsupport/KeepAliveLOB.hpp"
#include "testsupport/LOBWriteDriver.hpp"

namespace {

namespace P = Communication::Protocol;
using Clock = std::chrono::steady_clock;

std::size_t valueBytes() {
  const char* mib = std::getenv("TROBIX_LOB_BENCH_MIB");
  const long n = mib != nullptr ? std::atol(mib) : 256;
  return static_cast<std::size_t>(n > 0 ? n : 256) << 20;
}

constexpr std::size_t kReadBuffer = 16u << 20;

struct Fixture {
  benchsupport::ServerConnection server;
  TROBIX::testsupport::FakeTranslatorItem item{server.allocator};
  std::string blob;
  std::string ascii;
  std::string mixed;  // "a", U+00E9, U+1F600 repeated, in UTF-8
  bool ready = false;

  Fixture() : server(std::vector<std::string>{"--no-recording", "--bank-lobs"}) {
    const std::size_t size = valueBytes();
    blob.resize(size);
    for (std::size_t i = 0; i < size; ++i) blob[i] = static_cast<char>(i * 131 + (i >> 12));
    ascii.assign(size, 'x');
    while (mixed.size() + 7 <= size) mixed += "a\xC3\xA9\xF0\x9F\x98\x80";
    ready = server.ready && server.run("CREATE TABLE LB (K INT, B BLOB, C CLOB)") == TROBIX_OK &&
            write(blob, TROBIX_HOSTTYPE_BINARY, 1) && write(ascii, TROBIX_HOSTTYPE_UTF8, 2) &&
            write(mixed, TROBIX_HOSTTYPE_UTF8, 3);
  }

  // One row of K = key: the value in B (binary) or C (text).
  bool write(const std::string& value, TROBIX_HostType hosttype, int key) {
    const std::string sql = "INSERT INTO LB VALUES (" + std::to_string(key) + ", ?, ?)";
    TROBIX::testsupport::LOBWriteDriver driver(*server.connection, item);
    TROBIX::StatementID id;
    if (!driver.prepare(sql.c_str(), id)) return false;
    const bool binary = hosttype == TROBIX_HOSTTYPE_BINARY;
    TROBIX_Length length = static_cast<TROBIX_Length>(value.size());
    TROBIX_Length none = -1;
    const auto* data = reinterpret_cast<const unsigned char*>(value.data());
    TROBIX::WriteLOB b(1, 1, P::TypeCode_BLOB, hosttype, binary ? data : nullptr, binary ? length : 0,
                                   binary ? &length : &none, false, 0);
    TROBIX::WriteLOB c(2, 1, P::TypeCode_CLOB, hosttype, binary ? nullptr : data, binary ? 0 : length,
                                   binary ? &none : &length, false, 0);
    return driver.execute(id, {&b, &c});
  }

  // Keeps the LOB of `sql` (one LOB column) alive and reads it whole through
  // the buffer of `room` bytes; the bytes read.
  std::size_t read(const char* sql, P::DataTypeCodeEnum type, TROBIX_HostType hosttype, char* buffer,
                   std::size_t room) {
    TROBIX::Connection& c = *server.connection;
    TROBIX::RequestPacket request(c);
    c.getRequestPacket(request, c.error(), 0);
    P::RequestSegment segment = request.addSegment(P::MessageType_ExecuteDirect, true, false, c, 0);
    P::Part command = segment.AddPart(P::PartKind_Command);
    command.AddData(sql, static_cast<unsigned>(std::strlen(sql)));
    segment.ClosePart(command);
    TROBIX::ReplyPacket reply;
    TROBIX::Connection::ExecutionFlags flags;
    bool receiveFailed = false;
    if (c.sqlaexecute(0, request, reply, flags, c.error(), receiveFailed) != TROBIX_OK) return 0;
    const P::ReplySegment rs = reply.GetFirstSegment();
    const P::Part rows = rs.FindPart(P::PartKind_ResultSet);
    const P::Part idpart = rs.FindPart(P::PartKind_ResultSetID);
    if (!rows.isValid() || !idpart.isValid() || idpart.getLength() != 8) return 0;
    const TROBIX::ResultSetID cursor(*reinterpret_cast<const TROBIX::ResultSetIDType*>(idpart.getReadData()),
                                     reply.getClientConnectionID());
    TROBIX::LOB* lob = TROBIX::testsupport::keepAliveLOB(c, rows.getReadData(), type, reply.getClientConnectionID(),
                                                         cursor, hosttype);
    if (lob == nullptr) return 0;
    std::size_t total = 0;
    TROBIX_Retcode rc = TROBIX_DATA_TRUNC;
    while (rc == TROBIX_DATA_TRUNC) {
      TROBIX_Length length = 0;
      rc = lob->getData(buffer, &length, static_cast<TROBIX_Length>(room), nullptr, false);
      total += rc == TROBIX_DATA_TRUNC ? room : rc == TROBIX_OK ? static_cast<std::size_t>(length) : 0;
    }
    (void)c.closeCursor(cursor, c.error());
    (void)lob->close();
    return rc == TROBIX_OK ? total : 0;
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

// A prepared statement of the fixture's connection, prepared with `sql`;
// null when that failed. Lives as long as the process.
TROBIX::PreparedStatement* preparedFor(Fixture& f, const char* sql) {
  if (!f.ready) return nullptr;
  TROBIX::PreparedStatement* statement = createPreparedStatement(*f.server.connection);
  if (statement == nullptr || statement->prepare(sql, -3, TROBIX_StringEncodingType::Ascii) != TROBIX_OK)
    return nullptr;
  return statement;
}

// Runs `body` (bytes moved, 0 on failure) once untimed, then per iteration,
// and reports MB/s on the client thread's CPU and on the wall clock; with a
// connection also its round trips, the blocks drawn from its allocator and
// the server process's CPU per MiB moved.
template <class Body>
void measure(benchmark::State& state, bool ready, Body body, benchsupport::ServerConnection* server = nullptr) {
  if (!ready) {
    state.SkipWithError("the LOB fixture could not be set up");
    return;
  }
  // Untimed: the first run in a process touches fresh memory (the server's
  // value, the buffers), which costs far more per page than the transfer.
  if (body() == 0) {
    state.SkipWithError("a transfer failed");
    return;
  }
  double cpu = 0, wall = 0, bytes = 0;
  const std::uint32_t s0 = server != nullptr ? server->connection->getCounter(TROBIX::Connection::SENDCOUNT) : 0;
  const long a0 = server != nullptr ? server->allocator.allocations() : 0;
  const double sc0 = server != nullptr ? server->server.cpuMicros() : 0;
  for (auto _ : state) {
    const double c0 = benchsupport::threadCpuMicros();
    const auto w0 = Clock::now();
    const std::size_t moved = body();
    wall += std::chrono::duration<double, std::micro>(Clock::now() - w0).count();
    cpu += benchsupport::threadCpuMicros() - c0;
    if (moved == 0) {
      state.SkipWithError("a transfer failed");
      return;
    }
    bytes += static_cast<double>(moved);
  }
  state.counters["client_MBps"] = bytes / cpu;
  state.counters["wall_MBps"] = bytes / wall;
  if (server != nullptr) {
    const double mib = bytes / (1 << 20);
    state.counters["round_trips_per_MiB"] =
        static_cast<double>(server->connection->getCounter(TROBIX::Connection::SENDCOUNT) - s0) / mib;
    state.counters["allocs_per_MiB"] = static_cast<double>(server->allocator.allocations() - a0) / mib;
    state.counters["server_cpu_us_per_MiB"] = (server->server.cpuMicros() - sc0) / mib;
  }
}

// Reads the LOB that `sql` selects as `hosttype`.
void BM_Read(benchmark::State& state, const char* sql, P::DataTypeCodeEnum type, TROBIX_HostType hosttype) {
  Fixture& f = fixture();
  std::vector<char> buffer(kReadBuffer);
  measure(state, f.ready, [&] { return f.read(sql, type, hosttype, buffer.data(), buffer.size()); }, &f.server);
}

// The BLOB read whole into a block of its size malloc'd for each read and
// freed after it; with `hugePages` the block's 2 MiB-aligned interior asks
// for huge pages first.
void BM_ReadBLOBIntoFreshMemory(benchmark::State& state, bool hugePages) {
  Fixture& f = fixture();
  const std::size_t size = f.blob.size();
  measure(
      state, f.ready,
      [&]() -> std::size_t {
        char* block = static_cast<char*>(std::malloc(size));
        if (block == nullptr) return 0;
        if (hugePages) {
          constexpr std::uintptr_t kHuge = 2u << 20;
          const std::uintptr_t start = (reinterpret_cast<std::uintptr_t>(block) + kHuge - 1) & ~(kHuge - 1);
          const std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(block) + size) & ~(kHuge - 1);
          if (end > start) (void)::madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
        }
        const std::size_t moved =
            f.read("SELECT B FROM LB WHERE K = 1", P::TypeCode_BLOB, TROBIX_HOSTTYPE_BLOB, block, size);
        std::free(block);
        return moved;
      },
      &f.server);
}

void BM_WriteBLOB(benchmark::State& state) {
  Fixture& f = fixture();
  measure(
      state, f.ready,
      [&]() -> std::size_t {
        // The first finds no row to delete.
        const TROBIX_Retcode deleted = f.server.run("DELETE FROM LB WHERE K = 9");
        if (deleted != TROBIX_OK && deleted != TROBIX_NO_DATA_FOUND) return 0;
        return f.write(f.blob, TROBIX_HOSTTYPE_BINARY, 9) ? f.blob.size() : 0;
      },
      &f.server);
}

// The BLOB bound as BINARY to a prepared INSERT: what fits into the
// execute, the rest in WriteLOB requests.
void BM_PreparedWriteBLOB(benchmark::State& state) {
  Fixture& f = fixture();
  static TROBIX::PreparedStatement* statement = preparedFor(f, "INSERT INTO LB VALUES (9, ?, NULL)");
  TROBIX_Length length = static_cast<TROBIX_Length>(f.blob.size());
  const bool bound = statement != nullptr &&
                     statement->bindParameter(1, TROBIX_HOSTTYPE_BINARY, &f.blob[0], &length, length, 0, 0,
                                              false) == TROBIX_OK;
  measure(
      state, bound,
      [&]() -> std::size_t {
        const TROBIX_Retcode deleted = f.server.run("DELETE FROM LB WHERE K = 9");
        if (deleted != TROBIX_OK && deleted != TROBIX_NO_DATA_FOUND) return 0;
        return statement->execute() == TROBIX_OK ? f.blob.size() : 0;
      },
      &f.server);
}

// The BLOB selected through a prepared statement and read with getObject
// piece by piece into a 16 MiB buffer.
void BM_PreparedReadBLOB(benchmark::State& state) {
  Fixture& f = fixture();
  static TROBIX::PreparedStatement* statement = preparedFor(f, "SELECT B FROM LB WHERE K = 1");
  std::vector<char> buffer(kReadBuffer);
  measure(
      state, statement != nullptr,
      [&]() -> std::size_t {
        if (statement->execute() != TROBIX_OK) return 0;
        TROBIX::ResultSet* rs = dynamic_cast<TROBIX::ResultSet*>(statement->getResultSet());
        if (rs == nullptr || rs->next() != TROBIX_OK) return 0;
        std::size_t total = 0;
        TROBIX_Retcode rc = TROBIX_DATA_TRUNC;
        while (rc == TROBIX_DATA_TRUNC) {
          TROBIX_Length length = 0;
          rc = rs->getObject(1, buffer.data(), static_cast<TROBIX_Length>(buffer.size()), TROBIX_HOSTTYPE_BINARY,
                             &length, false);
          total += rc == TROBIX_DATA_TRUNC ? buffer.size() : rc == TROBIX_OK ? static_cast<std::size_t>(length) : 0;
        }
        return rc == TROBIX_OK ? total : 0;
      },
      &f.server);
}

// The reference: the same bytes over a loopback TCP connection in 1 MiB
// writes, to a thread that reads them all and answers one byte (or that
// writes them all after one byte asks).
struct RawPair {
  int client = -1;
  std::thread peer;
};

bool connectPair(int& client, int& accepted) {
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener, 1) != 0 ||
      ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ::close(listener);
    return false;
  }
  client = ::socket(AF_INET, SOCK_STREAM, 0);
  const bool ok = ::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  accepted = ok ? ::accept(listener, nullptr, nullptr) : -1;
  ::close(listener);
  return ok && accepted >= 0;
}

bool sendAll(int fd, const char* data, std::size_t size) {
  for (std::size_t at = 0; at < size;) {
    const ssize_t n = ::send(fd, data + at, std::min<std::size_t>(size - at, 1u << 20), 0);
    if (n <= 0) return false;
    at += static_cast<std::size_t>(n);
  }
  return true;
}

bool receiveAll(int fd, char* data, std::size_t size, std::size_t chunk) {
  for (std::size_t at = 0; at < size;) {
    const ssize_t n = ::recv(fd, data + (at % chunk), std::min(size - at, chunk - at % chunk), 0);
    if (n <= 0) return false;
    at += static_cast<std::size_t>(n);
  }
  return true;
}

void BM_RawTcpRead(benchmark::State& state) {
  Fixture& f = fixture();
  int client = -1, peer = -1;
  if (!connectPair(client, peer)) {
    state.SkipWithError("no loopback socket");
    return;
  }
  std::vector<char> buffer(kReadBuffer);
  std::thread source([&] {
    char ask;
    while (::recv(peer, &ask, 1, MSG_WAITALL) == 1 && sendAll(peer, f.blob.data(), f.blob.size())) {
    }
  });
  measure(state, !f.blob.empty(), [&]() -> std::size_t {
    const char ask = 1;
    return ::send(client, &ask, 1, 0) == 1 && receiveAll(client, buffer.data(), f.blob.size(), buffer.size())
               ? f.blob.size()
               : 0;
  });
  ::shutdown(client, SHUT_RDWR);
  source.join();
  ::close(client);
  ::close(peer);
}

void BM_RawTcpWrite(benchmark::State& state) {
  Fixture& f = fixture();
  int client = -1, peer = -1;
  if (!connectPair(client, peer)) {
    state.SkipWithError("no loopback socket");
    return;
  }
  const std::size_t size = f.blob.size();
  std::thread sink([&] {
    std::vector<char> buffer(1u << 20);
    const char done = 1;
    while (receiveAll(peer, buffer.data(), size, buffer.size()) && ::send(peer, &done, 1, 0) == 1) {
    }
  });
  measure(state, size > 0, [&]() -> std::size_t {
    char done;
    return sendAll(client, f.blob.data(), size) && ::recv(client, &done, 1, MSG_WAITALL) == 1 ? size : 0;
  });
  ::shutdown(client, SHUT_RDWR);
  sink.join();
  ::close(client);
  ::close(peer);
}

BENCHMARK_CAPTURE(BM_Read, BLOB, "SELECT B FROM LB WHERE K = 1", P::TypeCode_BLOB, TROBIX_HOSTTYPE_BLOB)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_ReadBLOBIntoFreshMemory, AsItComes, false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_ReadBLOBIntoFreshMemory, HugePages, true)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RawTcpRead)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WriteBLOB)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PreparedWriteBLOB)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PreparedReadBLOB)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RawTcpWrite)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Read, CLOBAsciiIntoUTF8, "SELECT C FROM LB WHERE K = 2", P::TypeCode_CLOB,
                  TROBIX_HOSTTYPE_UTF8_LOB)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_Read, CLOBMixedIntoUCS2, "SELECT C FROM LB WHERE K = 3", P::TypeCode_CLOB,
                  TROBIX_HOSTTYPE_UCS2_LOB)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
