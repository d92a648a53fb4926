#pragma once
// A connection with one statement to the loopback server in a process of
// its own, for benchmarks that count only the client's CPU: connected as
// the server's default user with autocommit on, the connection drawing from
// a counting allocator (BlockCountingAllocator unless another is named).
// `ready` is false when the connect failed.
// Header-only; for benchmarks.

#include <string>

#include "Interfaces/TROBIX/impl/statement/ConnectionStatements.hpp"
#include "ServerProcess.hpp"

#include "Interfaces/TROBIX/impl/runtime/ClientRuntime.hpp"
#include "Interfaces/TROBIX/impl/connection/Connection.hpp"
#include "Interfaces/TROBIX/impl/connection/Environment.hpp"
#include "Interfaces/TROBIX/impl/statement/Statement.hpp"
#include "testsupport/BlockCountingAllocator.hpp"

namespace benchsupport {

template <class Allocator>
struct BasicServerConnection {
  ServerProcess server;
  Allocator allocator;
  TROBIX::Environment environment{TROBIX::GetClientRuntime()};
  TROBIX::Connection* connection = environment.getConnection(allocator);
  TROBIX::Statement* statement = nullptr;
  bool ready = false;

  // `argument` goes to the server (e.g. "--no-recording").
  explicit BasicServerConnection(const char* argument = nullptr)
      : BasicServerConnection(argument == nullptr ? std::vector<std::string>() : std::vector<std::string>{argument}) {}
  explicit BasicServerConnection(const std::vector<std::string>& arguments) : server(arguments) {
    const std::string host = "127.0.0.1:" + std::to_string(server.port());
    TROBIX::ConnectProperties properties(allocator);
    properties.put("AUTOCOMMIT", "1");
    if (connection == nullptr ||
        connection->connect(host.c_str(), -3, "SYS/00", -3, "SYSTEM", -3, "Manager1", -3,
                            TROBIX_StringEncodingType::Ascii, properties, nullptr) != TROBIX_OK)
      return;
    statement = createStatement(*connection);
    ready = statement != nullptr;
  }
  ~BasicServerConnection() {
    if (statement != nullptr) releaseStatement(*connection, statement);
    environment.releaseConnection(connection);
  }
  BasicServerConnection(const BasicServerConnection&) = delete;
  BasicServerConnection& operator=(const BasicServerConnection&) = delete;

  // Runs `sql` (ASCII) through the statement.
  TROBIX_Retcode run(const char* sql) { return statement->execute(sql, -3, TROBIX_StringEncodingType::Ascii, true); }
};

using ServerConnection = BasicServerConnection<viz::testing::BlockCountingAllocator>;

}  // namespace benchsupport
