#pragma once
// Crypto::SSL::Ambrelcipher::Engine: one TLS connection of the closed crypto
// library's newer interface (the record and handshake logic is
// LibraryEngine's). Util turns the library's error state into one line of
// text; the context shares it. One thread at a time.

#include <cstdint>

#include "Crypto/Provider/AmbrelcipherLib.hpp"
#include "Crypto/SSL/LibraryEngine.hpp"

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

class Engine : public LibraryEngine {
 public:
  typedef EngineRole<Engine, TypeInitiator> Initiator;
  typedef EngineRole<Engine, TypeAcceptor> Acceptor;

  // Raises 300005 when the library is not loaded.
  Engine(const ContextHndl& context, viz::allocator& allocator);

  // Builds the library objects, setting the verify mode either way; false
  // (traced) when the library refuses one.
  bool initialize() override;

  X509::CertificateHndl getPeerCertificate() override;
  void getErrorDescription(viz::string& text) override;

 protected:
  // Traces "Initiator::evaluate <type>: SSL connect failed - " (or the
  // acceptor's and the verification failure's wording) and the
  // description, then raises 300015 or 300013 by the library's error number.
  [[noreturn]] void raiseHandshakeFailure(bool initiator, Stall stall) override;
  // Traces "Engine::encrypt SSL_write  <type> input(n) != got(m)" and raises
  // viz::runtime_error "SSL_write input != got".
  [[noreturn]] void raiseWriteFailure(std::size_t length, int written) override;

 private:
  Provider::AmbrelcipherLib& m_API;
  Util m_Util;
};

}  // namespace Ambrelcipher
}  // namespace SSL
}  // namespace Crypto
