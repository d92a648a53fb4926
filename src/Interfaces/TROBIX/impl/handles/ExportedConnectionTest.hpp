#pragma once
// The fixture of the lifecycle tests that go through the exported classes
// against the loopback server: table T made by an admin session, one
// connection and one statement the test creates and the fixture releases,
// and the server session the connection stands on. Test-only.

#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
#include <string>

#include "Interfaces/TROBIX/include/TROBIX.hpp"
#include "TestServerFixture.hpp"

namespace TROBIX {
namespace lifecycletest {

class ExportedConnectionTest : public TestServer::TestServerFixture {
 protected:
  void SetUp() override {
    TestServerFixture::SetUp();
    admin = TestServer::logOn(server, 0);
    admin->executeDirect("CREATE TABLE T (A INT)", true);
  }
  void TearDown() override {
    if (statement != nullptr) connection->releaseStatement(statement);
    if (connection != nullptr) environment.releaseConnection(connection);
    admin.reset();
    TestServerFixture::TearDown();
  }

  // Connects `connection` (created by the caller) with `properties`; the
  // server session is then `session`.
  void connectWith(TROBIX_ConnectProperties& properties) {
    ASSERT_EQ(TROBIX_OK, connection->connect(server.location().c_str(), "SYS/00", "SYSTEM", "Manager1", properties))
        << errorOf(connection);
    session = server.sessionCount() - 1;
  }

  // Ends the connection's session on the server, from the admin session,
  // and waits until it has ended.
  void dropSession() {
    const std::string command =
        "ALTER SYSTEM DISCONNECT SESSION '" + std::to_string(server.connectionIdOf(session)) + "'";
    EXPECT_EQ(0, TestServer::summarize(admin->executeDirect(command, true)).errorCode);
    ASSERT_TRUE(server.waitForSessionEnd(session));
  }

  // The rows `query` finds, asked on the admin session.
  int rowsOf(const std::string& query) {
    return TestServer::summarize(admin->executeDirect(query, true, 100)).rows;
  }

  static std::string errorOf(TROBIX_ConnectionItem* item) {
    return std::to_string(item->error().getErrorCode()) + " " + item->error().getErrorText();
  }

  TROBIX_Environment environment{GetClientRuntime()};
  TROBIX_Connection* connection = nullptr;
  TROBIX_Statement* statement = nullptr;
  std::unique_ptr<TestServer::ScriptedClient> admin;
  std::size_t session = 0;
};

}  // namespace lifecycletest
}  // namespace TROBIX
