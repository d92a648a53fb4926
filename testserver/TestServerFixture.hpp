#pragma once
// A GoogleTest fixture that runs the loopback test server for each test: it
// starts on a free 127.0.0.1 port in SetUp and stops in TearDown.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "ScriptedClient.hpp"
#include "TestServer.hpp"

namespace TestServer {

class TestServerFixture : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(server.start()); }
  void TearDown() override { server.stop(); }

  // "velt:remote://127.0.0.1:<port>/<path>" plus "?<arguments>" when given.
  std::string uri(const std::string& arguments = std::string(), const std::string& path = "SYS/00") const {
    std::string text = "velt:remote://" + server.location() + "/" + path;
    if (!arguments.empty()) text += "?" + arguments;
    return text;
  }

  Server server;
};

// A scripted client logged on as the default user to the volume at `index`.
inline std::unique_ptr<ScriptedClient> logOn(const Server& server, std::size_t index) {
  std::unique_ptr<ScriptedClient> client(new ScriptedClient(server.port(index)));
  Bytes reply = client->logon("SYSTEM", "Manager1");
  Communication::Protocol::ReplySegment segment = firstSegment(reply);
  EXPECT_TRUE(segment.isValid() && !segment.FindPart(Communication::Protocol::PartKind_Error).isValid());
  return client;
}

}  // namespace TestServer
