#pragma once
// Test helpers of the connection's lifecycle tests against the loopback
// server: a fixture with table T and a connection whose RECONNECT flag each
// test sets, a statement prepared by hand, and the SQL texts a session
// received. Test-only.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Interfaces/TROBIX/impl/runtime/ClientRuntime.hpp"
#include "Interfaces/TROBIX/impl/connection/Connection.hpp"
#include "Interfaces/TROBIX/impl/connection/ReplySegment.hpp"
#include "Interfaces/TROBIX/impl/connection/RequestPacket.hpp"
#include "TestServerFixture.hpp"
#include "testsupport/ConnectionOnServer.hpp"

namespace TROBIX {
namespace lifecycletest {

namespace P = Communication::Protocol;
using TestServer::Bytes;
using testsupport::ConnectionOnServer;

class LifecycleTest : public TestServer::TestServerFixture, public ConnectionOnServer {
 protected:
  void SetUp() override {
    TestServerFixture::SetUp();
    std::unique_ptr<TestServer::ScriptedClient> setup = TestServer::logOn(server, 0);
    setup->executeDirect("CREATE TABLE T (A INT)", true);
  }

  // Connects with RECONNECT as given; the server session is the last one.
  void connectWith(const char* reconnect) {
    ASSERT_EQ(TROBIX_OK, connect(server, {{"RECONNECT", reconnect}})) << errorText();
    session = server.sessionCount() - 1;
  }

  // Runs `sql` with autocommit as given; the round trip's result.
  TROBIX_Retcode run(const char* sql, bool autocommit, Error* into = nullptr) {
    Error local(connection->runtime.createSpinlock(connection->getAllocator()), connection->getAllocator());
    bool receiveFailed = false;
    return execute(sql, into != nullptr ? *into : local, receiveFailed, 0, autocommit);
  }

  // The rows of T another session sees.
  int rowsSeen() {
    std::unique_ptr<TestServer::ScriptedClient> other = TestServer::logOn(server, 0);
    return TestServer::summarize(other->executeDirect("SELECT A FROM T", true, 100)).rows;
  }

  // The message types of the session's requests from `from` on.
  std::vector<int> typesOf(std::size_t s, std::size_t from = 0) const {
    std::vector<int> types;
    const std::vector<Bytes> requests = server.requests(s);
    for (std::size_t i = from; i < requests.size(); ++i) types.push_back(TestServer::messageTypeOf(requests[i]));
    return types;
  }

  // Until a round trip on another thread waits for its reply; a round trip
  // that never gets there shows as a test that does not end.
  void waitForReceive() const {
    while (!connection->isCancellationPoint()) std::this_thread::yield();
  }

  std::uint32_t counter(ProfileCounters::ProfileCounter c) const { return connection->getCounter(c); }

  std::size_t session = 0;
};

// Prepares `sql` on the primary session; the statement id of the reply.
inline StatementID prepare(Connection& c, const char* sql) {
  StatementID id;
  RequestPacket request(c);
  Error error(c.runtime.createSpinlock(c.getAllocator()), c.getAllocator());
  if (c.getRequestPacket(request, error, 0) != TROBIX_OK) return id;
  P::RequestSegment segment = request.addSegment(P::MessageType_Prepare, false, false, c, 0);
  P::Part command = segment.AddPart(P::PartKind_Command);
  if (command.AddData(sql, static_cast<unsigned>(std::strlen(sql))) != P::PI_OK) return id;
  if (segment.ClosePart(command) != P::PI_OK) return id;
  ReplyPacket reply;
  bool receiveFailed = false;
  Connection::ExecutionFlags flags;
  flags.m_flags = Connection::EXECUTE_PREPARE;
  if (c.sqlaexecute(0, request, reply, flags, error, receiveFailed) != TROBIX_OK) return id;
  P::Part part = reply.GetFirstSegment().FindPart(P::PartKind_StatementID);
  if (part.isValid() && part.getLength() == 8) std::memcpy(id.m_statementid, part.getReadData(), 8);
  id.m_cstamp = reply.getClientConnectionID();
  return id;
}

// The SQL texts a session received, in order.
inline std::vector<std::string> sqlOf(const std::vector<Bytes>& requests) {
  std::vector<std::string> texts;
  for (const Bytes& r : requests) {
    if (TestServer::messageTypeOf(r) != P::MessageType_ExecuteDirect) continue;
    Bytes copy = r;
    P::RequestPacket packet(reinterpret_cast<P::RawPacket*>(copy.data()));
    P::Part command = packet.getFirstSegment().FindPart(P::PartKind_Command);
    if (command.isValid() && command.getReadData() != nullptr)
      texts.emplace_back(reinterpret_cast<const char*>(command.getReadData()), command.getLength());
  }
  return texts;
}

}  // namespace lifecycletest
}  // namespace TROBIX
