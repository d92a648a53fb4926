#pragma once
// Two TLS engines talking in memory, without any test framework, so that
// benchmarks and tests drive them the same way: the handshake with every
// output handed to the other side, sealing plaintext into records, and
// opening records one by one by their 5-byte headers. Failures the engines
// raise pass through; a handshake that does not finish is a false result.

#include <algorithm>
#include <cstddef>
#include <string>

#include "Crypto/SSL/Engine.hpp"

namespace testsupport {

// Runs both handshakes; what the server sent after both finished (session
// tickets) is left in `pendingToClient`. False when they did not finish in
// 20 rounds (a real handshake needs fewer than five).
inline bool exchangeHandshake(Crypto::SSL::Engine& c, Crypto::SSL::Engine& s, std::string& pendingToClient) {
  using Crypto::SSL::Engine;
  std::string toServer, toClient;
  for (int round = 0; round < 20; ++round) {
    if (c.getHandshakeStatus() != Engine::Finished || !toClient.empty()) {
      const void* out = nullptr;
      std::size_t n = 0;
      // The status is read back through getHandshakeStatus below.
      (void)c.wrap(toClient.data(), toClient.size(), out, n);
      toClient.clear();
      toServer.append(static_cast<const char*>(out), n);
    }
    if (!toServer.empty() || (s.getHandshakeStatus() != Engine::Finished && round > 0)) {
      const void* out = nullptr;
      std::size_t n = 0;
      (void)s.unwrap(toServer.data(), toServer.size(), out, n);  // as above
      toServer.clear();
      toClient.append(static_cast<const char*>(out), n);
    }
    if (c.getHandshakeStatus() == Engine::Finished && s.getHandshakeStatus() == Engine::Finished &&
        toServer.empty()) {
      pendingToClient = toClient;
      return true;
    }
  }
  return false;
}

// `text` wrapped by `e`; `result` is what wrap answered.
inline std::string sealRecords(Crypto::SSL::Engine& e, const std::string& text, Crypto::SSL::Engine::Result& result) {
  const void* out = nullptr;
  std::size_t n = 0;
  result = e.wrap(text.data(), text.size(), out, n);
  return std::string(static_cast<const char*>(out), n);
}

// The plaintext of the records in `wire`, unwrapped by `e` one record at a
// time. A last record cut short is handed over as far as it goes.
inline std::string openRecords(Crypto::SSL::Engine& e, const std::string& wire) {
  std::string plain;
  std::size_t at = 0;
  while (wire.size() - at >= 5) {
    const std::size_t length =
        5 + (static_cast<unsigned char>(wire[at + 3]) << 8 | static_cast<unsigned char>(wire[at + 4]));
    const std::size_t take = std::min(length, wire.size() - at);
    const void* out = nullptr;
    std::size_t n = 0;
    // A record's status adds nothing to its plaintext; failures raise.
    (void)e.unwrap(wire.data() + at, take, out, n);
    plain.append(static_cast<const char*>(out), n);
    at += take;
  }
  return plain;
}

}  // namespace testsupport
