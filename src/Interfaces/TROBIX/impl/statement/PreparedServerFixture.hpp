#pragma once
// Test helpers of the prepared-statement tests against the loopback server:
// a fixture with a connection, a direct statement for setup and one
// prepared statement, and readers of the recorded requests. Test-only.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "Interfaces/TROBIX/impl/runtime/ClientRuntime.hpp"
#include "Interfaces/TROBIX/impl/errortrace/CallTrace.hpp"
#include "Interfaces/TROBIX/impl/resultset/ResultSet.hpp"
#include "Interfaces/TROBIX/impl/statement/ConnectionStatements.hpp"
#include "Interfaces/TROBIX/impl/statement/PreparedStatement.hpp"
#include "TestServerFixture.hpp"
#include "testsupport/ConnectionOnServer.hpp"
#include "viz/base/allocator.hpp"

namespace TROBIX {
namespace preparedtest {

namespace P = Communication::Protocol;
using TestServer::Bytes;
using testsupport::ConnectionOnServer;

inline constexpr std::size_t kSegmentHeader = 32;  // the segment follows the packet header
inline constexpr std::size_t kFirstPart = 56;

// The kinds of the parts of a request's first segment.
inline std::vector<int> partKindsOf(const Bytes& request) {
  std::vector<int> kinds;
  if (request.size() < kFirstPart) return kinds;
  const unsigned parts = request[kSegmentHeader + 8] | request[kSegmentHeader + 9] << 8;
  std::size_t at = kFirstPart;
  for (unsigned i = 0; i < parts && at + 16 <= request.size(); ++i) {
    kinds.push_back(request[at]);
    const std::size_t length = request[at + 8] | request[at + 9] << 8 | request[at + 10] << 16 |
                               static_cast<std::size_t>(request[at + 11]) << 24;
    at += 16 + (length + 7) / 8 * 8;
  }
  return kinds;
}

// Where the first part of `kind` in a request's first segment starts (its
// 16-byte header); npos when there is none.
inline std::size_t partOffsetOf(const Bytes& request, int kind) {
  if (request.size() < kFirstPart) return std::string::npos;
  const unsigned parts = request[kSegmentHeader + 8] | request[kSegmentHeader + 9] << 8;
  std::size_t at = kFirstPart;
  for (unsigned i = 0; i < parts && at + 16 <= request.size(); ++i) {
    const std::size_t length = request[at + 8] | request[at + 9] << 8 | request[at + 10] << 16 |
                               static_cast<std::size_t>(request[at + 11]) << 24;
    if (request[at] == kind) return at + 16 + length <= request.size() ? at : std::string::npos;
    at += 16 + (length + 7) / 8 * 8;
  }
  return std::string::npos;
}

// The data of the first part of `kind` in a request's first segment.
inline Bytes partDataOf(const Bytes& request, int kind) {
  const std::size_t at = partOffsetOf(request, kind);
  if (at == std::string::npos) return Bytes();
  const std::size_t length = request[at + 8] | request[at + 9] << 8 | request[at + 10] << 16 |
                             static_cast<std::size_t>(request[at + 11]) << 24;
  return Bytes(request.begin() + static_cast<long>(at + 16), request.begin() + static_cast<long>(at + 16 + length));
}

// The row status array of the statement's last execution.
inline std::vector<std::int32_t> rowStatusesOf(const Statement& statement) {
  return std::vector<std::int32_t>(statement.getRowStatus(), statement.getRowStatus() + statement.getRowArraySize());
}

// The native codes of an error list, in order.
inline std::vector<int> errorCodesOf(const Error& error) {
  std::vector<int> codes;
  for (std::size_t i = 0; i < error.getTotalErrorCount(); ++i) codes.push_back(error.getErrorCode(i));
  return codes;
}

class PreparedOnServer : public TestServer::TestServerFixture, public ConnectionOnServer {
 protected:
  void connectOrFail(ConnectionOnServer::Properties properties = {{"AUTOCOMMIT", "1"}}) {
    ASSERT_EQ(TROBIX_OK, connect(server, properties)) << errorText();
    direct = createStatement(*connection);
    ASSERT_NE(nullptr, direct);
    prepared = newPrepared();
  }
  PreparedStatement* newPrepared() {
    void* memory = connection->allocator.allocate(sizeof(PreparedStatement));
    return new (memory) PreparedStatement(*connection);
  }
  void release(PreparedStatement*& statement) {
    if (statement == nullptr) return;
    statement->~PreparedStatement();
    connection->allocator.deallocate(statement);
    statement = nullptr;
  }
  void TearDown() override {
    release(prepared);
    if (direct != nullptr) releaseStatement(*connection, direct);
    direct = nullptr;
    TestServer::TestServerFixture::TearDown();
  }
  void run(const char* sql) {
    ASSERT_EQ(TROBIX_OK, direct->execute(sql, -3, TROBIX_StringEncodingType::Ascii, true))
        << sql << ": " << errorText(direct->error());
  }
  TROBIX_Retcode prepare(PreparedStatement& statement, const char* sql) {
    return statement.prepare(sql, -3, TROBIX_StringEncodingType::Ascii);
  }
  std::string preparedError() const { return errorText(prepared->error()); }
  // How many requests of message type `type` session `session` sent.
  std::size_t sentOfType(int type, std::size_t session = 0) const {
    std::size_t n = 0;
    for (const Bytes& r : server.requests(session)) n += TestServer::messageTypeOf(r) == type ? 1 : 0;
    return n;
  }
  // The same over every session so far (a connection's sessions after a
  // reconnect too).
  std::size_t sentOfTypeByAll(int type) const {
    std::size_t n = 0;
    for (std::size_t session = 0; session < server.sessionCount(); ++session) n += sentOfType(type, session);
    return n;
  }
  // The INT column 1 of every row of the statement's result set.
  std::vector<int> intColumn(Statement& statement) {
    std::vector<int> values;
    ResultSet* rs = dynamic_cast<ResultSet*>(statement.getResultSet());
    if (rs == nullptr) return values;
    while (rs->next() == TROBIX_OK) {
      int value = 0;
      TROBIX_Length indicator = 0;
      if (rs->getObject(1, &value, sizeof value, TROBIX_HOSTTYPE_INT4, &indicator, false) != TROBIX_OK) break;
      values.push_back(indicator == -1 ? -999 : value);
    }
    return values;
  }

  Statement* direct = nullptr;
  PreparedStatement* prepared = nullptr;
};

// A prepared-statement fixture whose SQL trace goes to a string through the
// runtime's external writer (one per process: the writer is a plain
// function).
class TracedPrepared : public PreparedOnServer {
 protected:
  void trace(const char* options) {
    ClientRuntime& runtime = *static_cast<ClientRuntime*>(GetClientRuntime());
    runtime.setExternalTracewriter(options != nullptr ? &record : nullptr);
    runtime.setTraceOptions(options);
    refreshTraceFlags(runtime);
  }
  void TearDown() override {
    trace(nullptr);
    PreparedOnServer::TearDown();
  }
  // What was written since the last call.
  std::string traced() {
    std::lock_guard<std::mutex> guard(mutex());
    std::string text;
    text.swap(written());
    return text;
  }

 private:
  static std::mutex& mutex() {
    static std::mutex m;
    return m;
  }
  static std::string& written() {
    static std::string text;
    return text;
  }
  static void record(const char* text, std::size_t length) {
    std::lock_guard<std::mutex> guard(mutex());
    written().append(text, length);
  }
};

}  // namespace preparedtest
}  // namespace TROBIX
