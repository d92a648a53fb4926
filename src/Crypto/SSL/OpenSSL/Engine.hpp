#pragma once
// Crypto::SSL::OpenSSL::Engine: one TLS connection of the library between two
// memory buffers (BIOs); the record and handshake logic is MemoryEngine's.
// It never touches a socket. Outputs point into the engine's own buffers
// until its next call.

#include "Crypto/Provider/OpenSSL.hpp"
#include "Crypto/SSL/MemoryEngine.hpp"

namespace Crypto {
namespace SSL {
namespace OpenSSL {

class Engine : public MemoryEngine {
 public:
  typedef EngineRole<Engine, TypeInitiator> Initiator;
  typedef EngineRole<Engine, TypeAcceptor> Acceptor;

  Engine(const ContextHndl& context, viz::allocator& allocator);
  ~Engine() override;

  // Builds the library objects; false when the library refuses one.
  bool initialize() override;
  Provider::ossl::SSL* getHandle() const { return m_Handle; }

  X509::CertificateHndl getPeerCertificate() override;
  char* getCipherSuite(viz::allocator& allocator) override;
  void getErrorDescription(viz::string& text) override;
  void cleanErrorStack() override;
  // MemoryEngine's steps over this library.
  Result evaluate(const void* inputData, std::size_t inputLength, const void*& outputData,
                  std::size_t& outputLength) override;
  Result encrypt(const void* inputData, std::size_t inputLength, const void*& outputData,
                 std::size_t& outputLength) override;
  Result decrypt(const void* inputData, std::size_t inputLength, const void*& outputData,
                 std::size_t& outputLength) override;

  // The standard name for a library cipher name, or the name itself.
  static const char* standardCipherName(const char* libraryName);

 protected:
  // The library's own matching of host names and addresses.
  bool certificateNamesHost(const X509::Certificate& peer, const char* host) override;

  // The library's verification verdict, which it leaves to us when the
  // handshake itself does not check: raises 300013 when verification is
  // required and the verdict is not "ok".
  void checkCompletedHandshake() override;
  // 300014 without text unless the library queued an error; then 300015
  // for a failed certificate verification, else 300013, with "OpenSSL
  // error: " and the queue's description.
  [[noreturn]] void raiseHandshakeFailure(bool initiator, Stall stall) override;
  // 300013: "more plaintext than one record" or "SSL_write failed".
  [[noreturn]] void raiseWriteFailure(std::size_t length, int written) override;

 private:
  // The library calls of MemoryEngine's steps.
  friend class MemoryEngine;
  // A memory BIO hands out all it holds, up to the room given.
  static const bool kShortReadEmpties = true;
  int writeNetwork(const void* data, int length);
  int readNetwork(void* buffer, int room);
  int stepHandshake();
  int writePlain(const void* data, int length);
  int readPlain(void* buffer, int room);
  Stall stallOf(int result);

  Provider::OpenSSL& m_API;
  Provider::ossl::SSL* m_Handle;
  Provider::ossl::BIO* m_ReadBIO;
  Provider::ossl::BIO* m_WriteBIO;
  unsigned long m_SslError;
};

}  // namespace OpenSSL
}  // namespace SSL
}  // namespace Crypto
