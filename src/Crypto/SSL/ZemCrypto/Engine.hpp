#pragma once
// Crypto::SSL::ZemCrypto::Engine: one TLS connection of the closed crypto
// library's older interface (the record and handshake logic is
// LibraryEngine's). One thread at a time.

#include "Crypto/Provider/ZemCryptoLib.hpp"
#include "Crypto/SSL/LibraryEngine.hpp"

namespace Crypto {
namespace SSL {
namespace ZemCrypto {

// The library's printed error lines as one line (see
// LibraryEngine::appendPrintedError); empty when there is none.
void printedError(Provider::ZemCryptoLib& api, viz::string& text);

class Engine : public LibraryEngine {
 public:
  typedef EngineRole<Engine, TypeInitiator> Initiator;
  typedef EngineRole<Engine, TypeAcceptor> Acceptor;

  // Raises 300005 when the library is not loaded.
  Engine(const ContextHndl& context, viz::allocator& allocator);

  // Builds the library objects, setting the verify mode only when
  // verification is required (else the context's default stays); false,
  // untraced, when the library refuses one.
  bool initialize() override;

  X509::CertificateHndl getPeerCertificate() override;
  // Also keeps the library's last TLS error number.
  void getErrorDescription(viz::string& text) override;

 protected:
  // Traces "SSL connect failed - " (or accept) and the description, then
  // raises 300015 or 300013 by the library's error number.
  [[noreturn]] void raiseHandshakeFailure(bool initiator, Stall stall) override;
  // Traces "Engine::encrypt SSL_write input(n) != got(m)" and raises
  // viz::runtime_error "SSL_write input != got".
  [[noreturn]] void raiseWriteFailure(std::size_t length, int written) override;

 private:
  Provider::ZemCryptoLib& m_API;
};

}  // namespace ZemCrypto
}  // namespace SSL
}  // namespace Crypto
