// The client-side share of one request: a request buffer from the packet
// cache, a segment with a 32-byte statement context and a profile part,
// the reply's errors, statement context and transaction action, and the
// buffer back to the cache. Reported: ns per request and allocations per
// request (0 in the steady state). Baseline: copying the same request bytes.

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "Interfaces/TROBIX/impl/connection/Connection.hpp"
#include "Interfaces/TROBIX/impl/connection/Environment.hpp"
#include "Interfaces/TROBIX/impl/connection/ReplySegment.hpp"
#include "Interfaces/TROBIX/impl/connection/RequestPacket.hpp"
#include "Interfaces/TROBIX/impl/topology/Location.hpp"
#include "api/Communication/Protocol/ConnectOptionsPart.hpp"
#include "testsupport/BlockCountingAllocator.hpp"
#include "testsupport/FakeRuntime.hpp"
#include "testsupport/PartBytes.hpp"

namespace {

namespace P = Communication::Protocol;
using TROBIX::testsupport::Bytes;

// A reply segment: statement context (32 bytes) and transaction flags.
Bytes smallReply() {
  Bytes info = {1, 0x21, 32, 0};
  for (int i = 0; i < 32; ++i) info.push_back(static_cast<std::uint8_t>(i));
  Bytes context = TROBIX::testsupport::optionsPart(39, {info});
  Bytes flags = TROBIX::testsupport::optionsPart(64, {TROBIX::testsupport::boolOption(5, true)});
  for (Bytes* p : {&context, &flags})
    while (p->size() % 8 != 0) p->push_back(0);
  Bytes segment;
  TROBIX::testsupport::putLE(segment, 24 + context.size() + flags.size(), 4);
  TROBIX::testsupport::putLE(segment, 0, 4);
  TROBIX::testsupport::putLE(segment, 2, 2);
  TROBIX::testsupport::putLE(segment, 1, 2);
  segment.insert(segment.end(), {2, 0, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0});  // reply, select
  segment.insert(segment.end(), context.begin(), context.end());
  segment.insert(segment.end(), flags.begin(), flags.end());
  return segment;
}

struct RequestPath {
  viz::testing::BlockCountingAllocator allocator;
  TROBIX::testsupport::FakeRuntime runtime{allocator};
  TROBIX::Environment environment{&runtime};
  TROBIX::Connection* connection = environment.getConnection(allocator);
  viz::smart_ptr<TROBIX::PhysicalConnection> session;
  TROBIX::Error error{runtime.createSpinlock(allocator), allocator};
  Bytes reply = smallReply();

  RequestPath() {
    viz::smart_ptr<TROBIX::Location> target;
    const char* host = "h";
    new (target, allocator) TROBIX::Location(host, host + 1, 1, allocator);
    new (session, allocator) TROBIX::PhysicalConnection(1, connection, nullptr, 0, target, runtime, allocator);
    connection->getPhysicalConnections().addAnchorConnection(session);
    connection->checkProperties();
    connection->setFlagsFromConnectionProperties(false);
    Bytes options = TROBIX::testsupport::optionsPart(
        42, {TROBIX::testsupport::boolOption(2, true), TROBIX::testsupport::intOption(15, 3),
             TROBIX::testsupport::boolOption(21, true)});
    P::ConnectOptionsPart view(reinterpret_cast<P::RawPart*>(options.data()));
    bool forced = false;
    connection->evaluateConnectOptions(session, view, forced, true);
  }
  ~RequestPath() {
    session = viz::smart_ptr<TROBIX::PhysicalConnection>();
    environment.releaseConnection(connection);
  }

  // One request; returns the transaction action so nothing is optimised away.
  int once() {
    TROBIX::RequestPacket packet(*connection);
    connection->getRequestPacket(packet, error, 0);
    P::RequestSegment segment = packet.addSegment(P::MessageType_ExecuteDirect, false, false, *connection, 1);
    benchmark::DoNotOptimize(segment.getLength());
    TROBIX::ReplySegment replySegment{P::ReplySegment(reply.data())};
    replySegment.getSQLError(error, *connection);
    replySegment.getStatementContext(connection->getStatementContext());
    bool ddl = false;
    const TROBIX::TransactionAction action = replySegment.getTransactionAction(
        false, false, ddl, TROBIX::Connection::ExecutionFlags(), P::MessageType_ExecuteDirect, error);
    connection->releasePacket(packet.releaseBuffer(), static_cast<std::uint32_t>(connection->getPacketSize()));
    return action;
  }
};

void BM_RequestPath(benchmark::State& state) {
  RequestPath path;
  path.once();  // the first request fills the cache and the context
  path.once();
  const long before = path.allocator.allocations();
  for (auto _ : state) benchmark::DoNotOptimize(path.once());
  state.counters["allocs_per_request"] =
      benchmark::Counter(static_cast<double>(path.allocator.allocations() - before) /
                         static_cast<double>(state.iterations()));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RequestPath);

// Baseline: copying the bytes of one such request (segment of 144 bytes).
void BM_CopyRequestBytes(benchmark::State& state) {
  std::vector<unsigned char> from(176, 0x5A);
  std::vector<unsigned char> to(176);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), from.size());
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CopyRequestBytes);

}  // namespace
