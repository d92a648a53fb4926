// A prepared statement's client CPU per execution of a one-row INSERT of
// (INT, BIGINT, packed DECIMAL(18,2), TIMESTAMP): against the loopback
// server in a process of its own (user + system time of the calling thread,
// so only the client counts), and with the round trip answered in memory
// (request building, parameter conversion and reply walk alone). Then a
// prepared one-row SELECT of (INT, VARCHAR) read and closed, as the Python
// module runs it: through the exported handles, and on the library's
// objects directly beside it.
//
//   PreparedStatement_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true

#include <cstring>
#include <string>

#include <benchmark/benchmark.h>

#include "ClientCpu.hpp"
#include "ServerConnection.hpp"

#include "Interfaces/TROBIX/impl/runtime/ClientRuntime.hpp"
#include "Interfaces/TROBIX/impl/connection/Connection.hpp"
#include "Interfaces/TROBIX/impl/connection/Environment.hpp"
#include "Interfaces/TROBIX/impl/connection/ReplySegment.hpp"
#include "Interfaces/TROBIX/impl/connection/RequestPacket.hpp"
#include "Interfaces/TROBIX/impl/resultset/ResultSet.hpp"
#include "Interfaces/TROBIX/impl/statement/PreparedStatement.hpp"
#include "Interfaces/TROBIX/include/TROBIX.hpp"
#include "testsupport/BlockCountingAllocator.hpp"

namespace {

constexpr char kInsert[] = "INSERT INTO T VALUES (?, ?, ?, ?)";

// Prepares through the server; its executions are answered at once with a
// canned INSERT reply (one row affected).
class CannedPrepared : public TROBIX::PreparedStatement {
 public:
  explicit CannedPrepared(TROBIX::Connection& connection) : LOBHost(connection.allocator), PreparedStatement(connection) {
    // Packet header, reply segment (function code Insert), rows-affected part.
    const unsigned char bytes[] = {
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 48, 0, 0, 0, 48, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
        48, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 0, 2, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0,
        12, 0, 1, 0, 0, 0, 0, 0, 4, 0, 0, 0, 8, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0,
    };
    std::memcpy(m_reply, bytes, sizeof bytes);
  }

 protected:
  TROBIX_Retcode roundTrip(TROBIX::ClientConnectionID session, TROBIX::RequestPacket& request,
                           TROBIX::ReplyPacket& reply, TROBIX::Connection::ExecutionFlags flags, TROBIX::Error& error,
                           bool& receiveFailed) override {
    if (!flags.has(TROBIX::Connection::EXECUTE_PREPARED))
      return PreparedStatement::roundTrip(session, request, reply, flags, error, receiveFailed);
    receiveFailed = false;
    benchmark::DoNotOptimize(request.GetRawPacket());
    reply.setPacket(m_reply, nullptr, nullptr, sizeof m_reply, session);
    return TROBIX_OK;
  }

 private:
  unsigned char m_reply[32 + 48];
};

// The bound row: host variables the executions read.
struct Row {
  int a = 7;
  std::int64_t b = std::int64_t(1) << 40;
  unsigned char c[10] = {0, 0, 0, 0, 0, 0, 0x12, 0x34, 0x56, 0x7C};  // 12345.67
  SQL_TIMESTAMP_STRUCT d = {2024, 2, 29, 13, 14, 15, 0};
  TROBIX_Length decimalCode = 0x40000000 + 256 * 18 + 2;

  bool bind(TROBIX::PreparedStatement& s) {
    return s.bindParameter(1, TROBIX_HOSTTYPE_INT4, &a, nullptr, 0, 0, 0, false) == TROBIX_OK &&
           s.bindParameter(2, TROBIX_HOSTTYPE_INT8, &b, nullptr, 0, 0, 0, false) == TROBIX_OK &&
           s.bindParameter(3, TROBIX_HOSTTYPE_DECIMAL, c, &decimalCode, decimalCode, 0, 0, false) == TROBIX_OK &&
           s.bindParameter(4, TROBIX_HOSTTYPE_ODBCTIMESTAMP, &d, nullptr, 0, 0, 0, false) == TROBIX_OK;
  }
};

struct Fixture {
  benchsupport::ServerConnection base;
  ServerProcess& server = base.server;
  viz::testing::BlockCountingAllocator& allocator = base.allocator;
  TROBIX::Connection* connection = base.connection;
  TROBIX::PreparedStatement* prepared = nullptr;
  CannedPrepared* canned = nullptr;
  Row row;
  bool ready = false;

  Fixture() {
    if (!base.ready ||
        base.run("CREATE TABLE T (A INT, B BIGINT, C DECIMAL(18,2), D TIMESTAMP)") != TROBIX_OK) return;
    prepared = new (allocator.allocate(sizeof(TROBIX::PreparedStatement))) TROBIX::PreparedStatement(*connection);
    canned = new (allocator.allocate(sizeof(CannedPrepared))) CannedPrepared(*connection);
    ready = prepared->prepare(kInsert, -3, TROBIX_StringEncodingType::Ascii) == TROBIX_OK && row.bind(*prepared) &&
            canned->prepare(kInsert, -3, TROBIX_StringEncodingType::Ascii) == TROBIX_OK && row.bind(*canned);
  }
  ~Fixture() {
    if (canned != nullptr) {
      canned->~CannedPrepared();
      allocator.deallocate(canned);
    }
    if (prepared != nullptr) {
      prepared->~PreparedStatement();
      allocator.deallocate(prepared);
    }
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

template <class Body>
void measure(benchmark::State& state, Body body) {
  Fixture& f = fixture();
  benchsupport::measureClientCpu(state, f.ready, "cannot prepare against the loopback server", f.allocator, body);
}

void BM_PreparedInsertOnServer(benchmark::State& state) {
  measure(state, [] {
    Fixture& f = fixture();
    ++f.row.a;
    return f.prepared->execute() == TROBIX_OK && f.prepared->getRowsAffected() == 1;
  });
}
BENCHMARK(BM_PreparedInsertOnServer)->UseRealTime();

void BM_PreparedInsertRequestOnly(benchmark::State& state) {
  measure(state, [] {
    Fixture& f = fixture();
    ++f.row.a;
    return f.canned->execute() == TROBIX_OK && f.canned->getRowsAffected() == 1;
  });
}
BENCHMARK(BM_PreparedInsertRequestOnly);

constexpr char kSelect[] = "SELECT A, B FROM S";

// Reads the one row of `rows` (INT, VARCHAR), then the end, then closes it;
// `get(column, type, address, indicator, size, terminate)` reads a value.
template <class Rows, class Get>
bool readOneRow(Rows& rows, Get get) {
  int a = 0;
  char b[16];
  TROBIX_Length ai = 0, bi = 0;
  return rows.next() == TROBIX_OK && get(1, TROBIX_HOSTTYPE_INT4, &a, &ai, sizeof a, false) == TROBIX_OK &&
         get(2, TROBIX_HOSTTYPE_ASCII, b, &bi, sizeof b, true) == TROBIX_OK && a == 7 &&
         rows.next() == TROBIX_NO_DATA_FOUND && rows.close() == TROBIX_OK;
}

// The same server connection twice: once through the exported handles
// (from the counting allocator), once on the library's objects.
struct SelectFixture {
  benchsupport::ServerConnection base;
  viz::testing::BlockCountingAllocator& allocator = base.allocator;
  TROBIX::TROBIX_Environment environment{TROBIX::GetClientRuntime()};
  TROBIX::TROBIX_Connection* handle = nullptr;
  TROBIX::TROBIX_PreparedStatement* throughHandles = nullptr;
  TROBIX::PreparedStatement* direct = nullptr;
  bool ready = false;

  SelectFixture() {
    if (!base.ready || base.run("CREATE TABLE S (A INT, B VARCHAR(10))") != TROBIX_OK ||
        base.run("INSERT INTO S VALUES (7, 'seven')") != TROBIX_OK)
      return;
    handle = environment.createConnection(allocator);
    const std::string host = "127.0.0.1:" + std::to_string(base.server.port());
    if (handle == nullptr || handle->connect(host.c_str(), "SYS/00", "SYSTEM", "Manager1") != TROBIX_OK) return;
    throughHandles = handle->createPreparedStatement();
    direct = new (allocator.allocate(sizeof(TROBIX::PreparedStatement))) TROBIX::PreparedStatement(*base.connection);
    ready = throughHandles != nullptr && throughHandles->prepare(kSelect) == TROBIX_OK &&
            direct->prepare(kSelect, -3, TROBIX_StringEncodingType::Ascii) == TROBIX_OK;
  }
  ~SelectFixture() {
    if (direct != nullptr) {
      direct->~PreparedStatement();
      allocator.deallocate(direct);
    }
    if (handle != nullptr) environment.releaseConnection(handle);
  }
};

SelectFixture& selectFixture() {
  static SelectFixture f;
  return f;
}

void BM_PreparedSelectThroughHandles(benchmark::State& state) {
  SelectFixture& f = selectFixture();
  benchsupport::measureClientCpu(state, f.ready, "cannot prepare against the loopback server", f.allocator, [] {
    TROBIX::TROBIX_PreparedStatement* s = selectFixture().throughHandles;
    if (s->execute() != TROBIX_OK) return false;
    TROBIX::TROBIX_ResultSet* rows = s->getResultSet();
    return rows != nullptr &&
           readOneRow(*rows, [rows](int c, TROBIX_HostType t, void* p, TROBIX_Length* i, TROBIX_Length n, bool z) {
             return rows->getObject(c, t, p, i, n, z);
           });
  });
}
BENCHMARK(BM_PreparedSelectThroughHandles)->UseRealTime();

void BM_PreparedSelectDirect(benchmark::State& state) {
  SelectFixture& f = selectFixture();
  benchsupport::measureClientCpu(state, f.ready, "cannot prepare against the loopback server", f.allocator, [] {
    TROBIX::PreparedStatement* s = selectFixture().direct;
    if (s->execute() != TROBIX_OK) return false;
    TROBIX::ResultSet* rows = dynamic_cast<TROBIX::ResultSet*>(s->getResultSet());
    return rows != nullptr &&
           readOneRow(*rows, [rows](int c, TROBIX_HostType t, void* p, TROBIX_Length* i, TROBIX_Length n, bool z) {
             return rows->getObject(c, p, n, t, i, z, nullptr);
           });
  });
}
BENCHMARK(BM_PreparedSelectDirect)->UseRealTime();

}  // namespace
