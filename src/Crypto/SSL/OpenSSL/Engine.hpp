#pragma once
// Crypto::SSL::OpenSSL::Engine: one TLS connection of the library between two
// memory buffers (BIOs): the peer's bytes go into the read side, the bytes to
// send come out of the write side. It never touches a socket. Outputs point
// into the engine's own buffers until its next call.

#include "Crypto/Provider/OpenSSL.hpp"
#include "Crypto/SSL/Context.hpp"
#include "Crypto/SSL/Engine.hpp"

namespace Crypto {
namespace SSL {
namespace OpenSSL {

class Engine : public SSL::Engine {
 public:
  class Initiator;
  class Acceptor;

  static const std::size_t kPacketBufferSize = 16384;

  Engine(const ContextHndl& context, viz::allocator& allocator);
  ~Engine() override;

  // Builds the library objects; false when the library refuses one.
  bool initialize();
  Provider::ossl::SSL* getHandle() const { return m_Handle; }

  Result getHandshakeStatus() override { return m_HandshakeStatus; }
  std::size_t getPacketBufferSize() override { return kPacketBufferSize; }
  ContextHndl getContext() override { return m_hContext; }
  ConfigurationHndl getConfiguration() override;
  X509::CertificateHndl getPeerCertificate() override;
  char* getCipherSuite(viz::allocator& allocator) override;
  void getErrorDescription(viz::string& text) override;
  void cleanErrorStack() override;
  Result evaluate(const void* inputData, std::size_t inputLength, const void*& outputData,
                  std::size_t& outputLength) override;
  // Protects at most getPacketBufferSize bytes into records; raises 300013
  // when the library does not take them.
  Result encrypt(const void* inputData, std::size_t inputLength, const void*& outputData,
                 std::size_t& outputLength) override;
  // Opens one record: Ok with its plaintext (possibly none), NeedUnwrap when
  // the record is incomplete; raises 300013 on a bad record or an alert.
  Result decrypt(const void* inputData, std::size_t inputLength, const void*& outputData,
                 std::size_t& outputLength) override;

  // The standard name for a library cipher name, or the name itself.
  static const char* standardCipherName(const char* libraryName);

 protected:
  // The library's own matching of host names and addresses.
  bool certificateNamesHost(const X509::Certificate& peer, const char* host) override;

 private:
  bool verificationRequired();
  // Moves everything the library wrote into m_NetData (grown as needed).
  void drainWriteBIO(const void*& outputData, std::size_t& outputLength);
  [[noreturn]] void raiseRecordError(const char* what);

  ContextHndl m_hContext;
  Provider::OpenSSL& m_API;
  Provider::ossl::SSL* m_Handle;
  Provider::ossl::BIO* m_ReadBIO;
  Provider::ossl::BIO* m_WriteBIO;
  unsigned char* m_AppData;
  unsigned char* m_NetData;
  std::size_t m_NetCapacity;
  Result m_HandshakeStatus;
  unsigned long m_SslError;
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

}  // namespace OpenSSL
}  // namespace SSL
}  // namespace Crypto
