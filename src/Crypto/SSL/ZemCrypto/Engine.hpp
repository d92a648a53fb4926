#pragma once
// Crypto::SSL::ZemCrypto::Engine: one TLS connection of the closed crypto
// library's older interface between two of its memory buffers: the peer's
// bytes go into the read side, the bytes to send come out of the write
// side. Outputs point into the engine's own buffers until its next call. One
// thread at a time.

#include <cstddef>
#include <cstdint>

#include "Crypto/Provider/ZemCryptoLib.hpp"
#include "Crypto/SSL/Context.hpp"
#include "Crypto/SSL/Engine.hpp"

namespace Crypto {
namespace SSL {
namespace ZemCrypto {

// The library's printed error lines as one line ("," for each line feed, at
// most 1023 bytes); empty when there is none.
void printedError(Provider::ZemCryptoLib& api, viz::string& text);

class Engine : public SSL::Engine {
 public:
  class Initiator;
  class Acceptor;

  static const std::size_t kAppDataSize = 16384;
  static const std::size_t kNetDataSize = 16384 + 1024;

  // Raises 300005 when the library is not loaded.
  Engine(const ContextHndl& context, viz::allocator& allocator);
  ~Engine() override;

  // Builds the library objects; false when the library refuses one.
  bool initialize();
  void* getHandle() const { return m_Handle; }

  Result getHandshakeStatus() override { return m_HandshakeStatus; }
  std::size_t getPacketBufferSize() override { return kAppDataSize; }
  ContextHndl getContext() override { return m_hContext; }
  ConfigurationHndl getConfiguration() override;
  X509::CertificateHndl getPeerCertificate() override;
  char* getCipherSuite(viz::allocator& allocator) override;
  // Also keeps the library's last TLS error number.
  void getErrorDescription(viz::string& text) override;
  void cleanErrorStack() override;
  // A short write of the input ends the handshake as NotHandshaking; a
  // failure raises 300015 (certificate verification) or 300013.
  Result evaluate(const void* inputData, std::size_t inputLength, const void*& outputData,
                  std::size_t& outputLength) override;
  // Raises viz::runtime_error "SSL_write input != got" when the library
  // does not take all of it.
  Result encrypt(const void* inputData, std::size_t inputLength, const void*& outputData,
                 std::size_t& outputLength) override;
  // One record: Ok with its plaintext (possibly none), NeedUnwrap when more
  // input is needed; a bad record, an alert or a short write raises 300013,
  // the peer's close the socket's "closed by peer".
  Result decrypt(const void* inputData, std::size_t inputLength, const void*& outputData,
                 std::size_t& outputLength) override;

 private:
  void readOutput(const void*& outputData, std::size_t& outputLength);
  [[noreturn]] void raiseRecordError(const char* what);

  void* m_Handle;
  void* m_ReadBIO;
  void* m_WriteBIO;
  ContextHndl m_hContext;
  Provider::ZemCryptoLib& m_API;
  unsigned char* m_AppData;
  unsigned char* m_NetData;
  std::size_t m_NetCapacity;
  Result m_HandshakeStatus;
  std::int32_t m_SslError;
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

}  // namespace ZemCrypto
}  // namespace SSL
}  // namespace Crypto
