#pragma once
// Two TLS engines talking in memory, for engine tests of any provider: the
// handshake with every output handed to the other side, sealing plaintext
// into records and opening records one by one by their 5-byte headers.

#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "Crypto/SSL/Context.hpp"
#include "Crypto/SSL/Engine.hpp"
#include "testsupport/Crypto/SharedTlsFixtures.hpp"
#include "testsupport/Crypto/TlsConfigurations.hpp"

namespace testsupport {

// Runs both handshakes; what the server sent after both finished (session
// tickets) is left in `pendingToClient`. A failure raises what the engines
// raise.
inline void handshake(Crypto::SSL::Engine& c, Crypto::SSL::Engine& s, std::string& pendingToClient) {
  using Crypto::SSL::Engine;
  std::string toServer, toClient;
  for (int round = 0; round < 20; ++round) {
    if (c.getHandshakeStatus() != Engine::Finished || !toClient.empty()) {
      const void* out = nullptr;
      std::size_t n = 0;
      c.wrap(toClient.data(), toClient.size(), out, n);
      toClient.clear();
      toServer.append(static_cast<const char*>(out), n);
    }
    if (!toServer.empty() || (s.getHandshakeStatus() != Engine::Finished && round > 0)) {
      const void* out = nullptr;
      std::size_t n = 0;
      s.unwrap(toServer.data(), toServer.size(), out, n);
      toServer.clear();
      toClient.append(static_cast<const char*>(out), n);
    }
    if (c.getHandshakeStatus() == Engine::Finished && s.getHandshakeStatus() == Engine::Finished &&
        toServer.empty()) {
      pendingToClient = toClient;
      return;
    }
  }
  FAIL() << "handshake did not finish";
}

inline std::string seal(Crypto::SSL::Engine& e, const std::string& text) {
  const void* out = nullptr;
  std::size_t n = 0;
  EXPECT_EQ(Crypto::SSL::Engine::Ok, e.wrap(text.data(), text.size(), out, n));
  return std::string(static_cast<const char*>(out), n);
}

inline std::string open(Crypto::SSL::Engine& e, const std::string& wire) {
  std::string plain;
  std::size_t at = 0;
  while (at + 5 <= wire.size()) {
    const std::size_t length =
        5 + (static_cast<unsigned char>(wire[at + 3]) << 8 | static_cast<unsigned char>(wire[at + 4]));
    const void* out = nullptr;
    std::size_t n = 0;
    e.unwrap(wire.data() + at, length, out, n);
    plain.append(static_cast<const char*>(out), n);
    at += length;
  }
  return plain;
}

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
