#pragma once
// Crypto::SSL::Ambrelcipher::Engine: one TLS connection of the closed crypto
// library between two of its memory buffers: the peer's bytes go into the
// read side, the bytes to send come out of the write side. Outputs point
// into the engine's own buffers until its next call. Util turns the
// library's error state into one line of text. One thread at a time.

#include <cstddef>
#include <cstdint>

#include "Crypto/Provider/AmbrelcipherLib.hpp"
#include "Crypto/SSL/Context.hpp"
#include "Crypto/SSL/Engine.hpp"

namespace Crypto {
namespace SSL {
namespace Ambrelcipher {

class Util {
 public:
  // Both must outlive the object.
  Util(viz::allocator& allocator, Provider::AmbrelcipherLib& api) : m_Allocator(allocator), m_API(api) {}
  // "SSL error [n]: " + the library's lines joined by "," + ", General
  // error: " + the loader's last error text; `error` becomes n.
  void getErrorDescription(viz::string& text, std::int32_t& error);

 private:
  viz::allocator& m_Allocator;
  Provider::AmbrelcipherLib& m_API;
};

class Engine : public SSL::Engine {
 public:
  class Initiator;
  class Acceptor;

  static const std::size_t kAppDataSize = 16384;
  static const std::size_t kNetDataSize = 16384 + 1024;

  // Raises 300005 when the library is not loaded.
  Engine(const ContextHndl& context, viz::allocator& allocator);
  ~Engine() override;

  // Builds the library objects; false (traced) when the library refuses one.
  bool initialize();
  // The library's connection.
  void* getHandle() const { return m_Handle; }

  Result getHandshakeStatus() override { return m_HandshakeStatus; }
  std::size_t getPacketBufferSize() override { return kAppDataSize; }
  ContextHndl getContext() override { return m_hContext; }
  ConfigurationHndl getConfiguration() override;
  X509::CertificateHndl getPeerCertificate() override;
  char* getCipherSuite(viz::allocator& allocator) override;
  void getErrorDescription(viz::string& text) override;
  void cleanErrorStack() override;
  Result evaluate(const void* inputData, std::size_t inputLength, const void*& outputData,
                  std::size_t& outputLength) override;
  // Raises viz::runtime_error "SSL_write input != got" when the library
  // does not take all of it.
  Result encrypt(const void* inputData, std::size_t inputLength, const void*& outputData,
                 std::size_t& outputLength) override;
  // One record: Ok with its plaintext (possibly none), NeedUnwrap when more
  // input is needed; a bad record or an alert raises 300013, the peer's close
  // the socket's "closed by peer".
  Result decrypt(const void* inputData, std::size_t inputLength, const void*& outputData,
                 std::size_t& outputLength) override;

 private:
  bool verificationRequired();
  void readOutput(const void*& outputData, std::size_t& outputLength);
  [[noreturn]] void raiseRecordError(const char* what);

  void* m_Handle;
  void* m_ReadBIO;
  void* m_WriteBIO;
  ContextHndl m_hContext;
  Provider::AmbrelcipherLib& m_API;
  unsigned char* m_AppData;
  unsigned char* m_NetData;
  std::size_t m_NetCapacity;
  Result m_HandshakeStatus;
  std::int32_t m_SslError;
  Util m_Util;
};

class Engine::Initiator final : public Engine {
 public:
  using Engine::Engine;
  Type getType() override { return TypeInitiator; }
};

class Engine::Acceptor final : public Engine {
 public:
  using Engine::Engine;
  Type getType() override { return TypeAcceptor; }
};

}  // namespace Ambrelcipher
}  // namespace SSL
}  // namespace Crypto
