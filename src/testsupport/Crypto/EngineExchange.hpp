#pragma once
// Two TLS engines talking in memory, for engine tests of any provider: the
// exchange of EngineRecords.hpp with GoogleTest failures on top.

#include <gtest/gtest.h>

#include <string>

#include "Crypto/SSL/Context.hpp"
#include "Crypto/SSL/Engine.hpp"
#include "testsupport/Crypto/EngineRecords.hpp"
#include "testsupport/Crypto/SharedTlsFixtures.hpp"
#include "testsupport/Crypto/TlsConfigurations.hpp"

namespace testsupport {

// Runs both handshakes; what the server sent after both finished (session
// tickets) is left in `pendingToClient`. A failure raises what the engines
// raise; one that does not finish fails the test.
inline void handshake(Crypto::SSL::Engine& c, Crypto::SSL::Engine& s, std::string& pendingToClient) {
  if (!exchangeHandshake(c, s, pendingToClient)) FAIL() << "handshake did not finish";
}

inline std::string seal(Crypto::SSL::Engine& e, const std::string& text) {
  Crypto::SSL::Engine::Result result = Crypto::SSL::Engine::Ok;
  std::string wire = sealRecords(e, text, result);
  EXPECT_EQ(Crypto::SSL::Engine::Ok, result);
  return wire;
}

inline std::string open(Crypto::SSL::Engine& e, const std::string& wire) { return openRecords(e, wire); }

// A provider's server and (verifying) client contexts speak TLS with the
// OpenSSL provider's, in both roles: handshake and one record each way.
inline void meetsTheOpenSSLProvider(const Crypto::SSL::ContextHndl& server, const Crypto::SSL::ContextHndl& client) {
  using Crypto::SSL::Engine;
  SharedTlsFixtures& fx = sharedTlsFixtures();
  const Crypto::SSL::ContextHndl osslServer = tlsContext(TlsSide{fx.keyFile("server"), fx.caFile(), false, nullptr});
  const Crypto::SSL::ContextHndl osslClient =
      tlsContext(TlsSide{fx.keyFile("server"), fx.caFile(), true, "localhost"});
  ASSERT_TRUE(osslServer.is_valid() && osslClient.is_valid() && server.is_valid() && client.is_valid());
  struct Pair {
    const char* name;
    Crypto::SSL::ContextHndl client, server;
  };
  const Pair kPairs[] = {{"OpenSSL client", osslClient, server}, {"OpenSSL acceptor", client, osslServer}};
  viz::allocator& allocator = viz::allocator::global_allocator();
  for (const Pair& p : kPairs) {
    SCOPED_TRACE(p.name);
    Crypto::SSL::EngineHndl c = p.client->createEngine(Engine::TypeInitiator, allocator);
    Crypto::SSL::EngineHndl s = p.server->createEngine(Engine::TypeAcceptor, allocator);
    std::string toClient;
    handshake(*c, *s, toClient);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    open(*c, toClient);
    EXPECT_EQ("ping", open(*s, seal(*c, "ping")));
    EXPECT_EQ("pong", open(*c, seal(*s, "pong")));
  }
}

}  // namespace testsupport
