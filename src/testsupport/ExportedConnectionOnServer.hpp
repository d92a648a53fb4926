#pragma once
// A connection made through the exported handles, as applications and the
// Python module make it, to a loopback server of its own, with one
// statement to run SQL text on.

#include <gtest/gtest.h>

#include <string>

#include "Interfaces/TROBIX/impl/runtime/ClientRuntime.hpp"
#include "Interfaces/TROBIX/include/TROBIX.hpp"
#include "TestServer.hpp"

namespace testsupport {

class ExportedConnectionOnServer : public ::testing::Test {
 protected:
  explicit ExportedConnectionOnServer(TestServer::Server::Options options = TestServer::Server::Options())
      : server(options) {}

  void SetUp() override {
    ASSERT_TRUE(server.start());
    viz::allocator* allocator = connectionAllocator();
    connection = allocator == nullptr ? environment.createConnection() : environment.createConnection(*allocator);
    ASSERT_NE(nullptr, connection);
    ASSERT_EQ(TROBIX_OK, connection->connect(server.location().c_str(), "SYS/00", "SYSTEM", "Manager1"))
        << errorOf(connection);
    statement = connection->createStatement();
    ASSERT_NE(nullptr, statement);
  }
  void TearDown() override {
    environment.releaseConnection(connection);
    server.stop();
  }

  // The allocator the connection is made from, which must outlive the
  // test's environment; null: the environment's own.
  virtual viz::allocator* connectionAllocator() { return nullptr; }

  // The first error entry of `item`: its code and text.
  static std::string errorOf(TROBIX::TROBIX_ConnectionItem* item) {
    return std::to_string(item->error().getErrorCode()) + " " + item->error().getErrorText();
  }
  void run(const std::string& sql) {
    ASSERT_EQ(TROBIX_OK, statement->execute(sql.c_str())) << sql << ": " << errorOf(statement);
  }

  TestServer::Server server;
  TROBIX::TROBIX_Environment environment{TROBIX::GetClientRuntime()};
  TROBIX::TROBIX_Connection* connection = nullptr;
  TROBIX::TROBIX_Statement* statement = nullptr;
};

}  // namespace testsupport
