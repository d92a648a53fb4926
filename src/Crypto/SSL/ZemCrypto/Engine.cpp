/*
 * Fits the shared LibraryEngine to the library's older interface by supplying its call table, its
 * setup constants, the wording of failures and the lookup of the peer certificate. The constructor
 * fetches the library through the context's getAPI(), so it raises when the library is not loaded.
 * The context must also be initialised before initialize() runs, since the connection is made from
 * its handle.
 */
#include "Crypto/SSL/ZemCrypto/Engine.hpp"

#include "Crypto/Common/Tracing.hpp"
#include "Crypto/SSL/ZemCrypto/Context.hpp"
#include "Crypto/X509/ZemCrypto/Certificate.hpp"

namespace Crypto {
namespace SSL {
namespace ZemCrypto {

namespace {

const int kMemoryBio = 1030;

}  // namespace

void printedError(Provider::ZemCryptoLib& api, viz::string& text) {
  text.clear();
  LibraryEngine::appendPrintedError(LibraryTlsCalls::of(api), text);
}

Engine::Engine(const ContextHndl& context, viz::allocator& allocator)
    : LibraryEngine(context, allocator, LibraryTlsCalls::of(static_cast<Context&>(*context).getAPI()), false),
      m_API(static_cast<Context&>(*context).getAPI()) {}

bool Engine::initialize() {
  return initializeConnection(static_cast<Context&>(*m_hContext).getHandle(), kMemoryBio, kVerifyModeIfRequired,
                              false);
}

// getErrorDescription() has to come first: besides filling the text it stores the library's error
// number in m_SslError. The kind of stall is not used here.
void Engine::raiseHandshakeFailure(bool initiator, Stall) {
  viz::string text(getAllocator());
  getErrorDescription(text);
  CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Trace_Info,
               (initiator ? "SSL connect" : "SSL accept") << " failed - " << text.c_str());
  raiseHandshakeError(text.c_str());
}

void Engine::raiseWriteFailure(std::size_t length, int written) {
  CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Trace_Error,
               "Engine::encrypt SSL_write input(" << length << ") != got(" << written << ")");
  raiseShortWrite();
}

// Gives an empty handle when there is no connection, no certificate list, no first element or no
// copy. Only the first certificate of the list is taken, and adopt() receives a copy of it, so the
// result does not depend on the list's own element.
X509::CertificateHndl Engine::getPeerCertificate() {
  X509::CertificateHndl result;
  void* list = nullptr;
  if (m_Handle == nullptr || m_API.SSL_get_peer_certificates(m_Handle, &list) != 1 || list == nullptr) return result;
  ZemCryptoRAW::Certificate* first = static_cast<ZemCryptoRAW::SET_OF_Certificate*>(list)->element;
  ZemCryptoRAW::Certificate* copy = first != nullptr ? m_API.aux_cpy_Certificate(first) : nullptr;
  if (copy == nullptr) return result;
  X509::ZemCrypto::Certificate::adopt(result, copy, m_API, getAllocator());
  return result;
}

void Engine::getErrorDescription(viz::string& text) {
  int error = 0;
  // On failure the number stays 0, which no verification error is.
  (void)m_API.SSL_API_get_last_error(&error);
  // Overwritten on each call, so it holds the number belonging to the latest description.
  m_SslError = error;
  printedError(m_API, text);
}

}  // namespace ZemCrypto
}  // namespace SSL
}  // namespace Crypto
