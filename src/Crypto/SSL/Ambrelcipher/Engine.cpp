/*
 * Connects the shared connection logic of LibraryEngine to this library. The engine takes the
 * function table and library context from its Context, and supplies the steps that differ: how a
 * failed handshake or short write is traced and raised, and how the peer's certificate is wrapped.
 * Error texts come from Util, which also hands back the library's error number for the engine to
 * keep in m_SslError.
 */
#include "Crypto/SSL/Ambrelcipher/Engine.hpp"

#include <new>
#include <string>

#include "Crypto/Common/Tracing.hpp"
#include "Crypto/SSL/Ambrelcipher/Context.hpp"
#include "Crypto/X509/Ambrelcipher/Certificate.hpp"

namespace Crypto {
namespace SSL {
namespace Ambrelcipher {

namespace {

const int kEngineBio = 1035;

}  // namespace

void Util::getErrorDescription(viz::string& text, std::int32_t& error) {
  int number = 0;
  // On failure the number stays 0, which the text then shows.
  (void)m_API.SSL_API_get_last_error(&number);
  error = number;
  text.assign(("SSL error [" + std::to_string(number) + "]: ").c_str());
  LibraryEngine::appendPrintedError(LibraryTlsCalls::of(m_API), text);
  text.append(", General error: ");
  viz::string general(m_Allocator);
  m_API.getLastErrorText(general);
  text.append(general);
}

// The casts need a context of this provider, which Context::createEngine ensures by passing
// itself. getAPI runs for the base class first, so an uninitialised library raises before any
// member is built.
Engine::Engine(const ContextHndl& context, viz::allocator& allocator)
    : LibraryEngine(context, allocator, LibraryTlsCalls::of(static_cast<Context&>(*context).getAPI()), true),
      m_API(static_cast<Context&>(*context).getAPI()),
      m_Util(allocator, m_API) {}

bool Engine::initialize() {
  return initializeConnection(static_cast<Context&>(*m_hContext).getHandle(), kEngineBio, kVerifyModeAlways, true);
}

void Engine::raiseHandshakeFailure(bool initiator, Stall) {
  viz::string text(getAllocator());
  // Reading the description also refreshes m_SslError, so it is done before the error is
  // classified below.
  getErrorDescription(text);
  const char* who = initiator ? "Initiator::evaluate " : "Engine::Acceptor::evaluate ";
  const char* step = initiator ? "SSL connect" : "SSL accept";
  if (lastErrorIsVerification()) {
    CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Trace_Info,
                 who << contextTypeName() << ": certificate verification failed in " << step << " - "
                     << text.c_str());
  } else {
    CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Trace_Info,
                 who << contextTypeName() << ": " << step << " failed - " << text.c_str());
  }
  raiseHandshakeError(text.c_str());
}

void Engine::raiseWriteFailure(std::size_t length, int written) {
  CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Trace_Error,
               "Engine::encrypt SSL_write  " << contextTypeName() << " input(" << length << ") != got(" << written
                                             << ")");
  raiseShortWrite();
}

X509::CertificateHndl Engine::getPeerCertificate() {
  X509::CertificateHndl result;
  if (m_Handle == nullptr) return result;
  void* list = nullptr;
  if (m_API.SSL_get_peer_certificates(m_Handle, &list) != 1) return result;
  void* certificate = m_API.aux_get_Certificate_n_from_Certificates(list, 1);
  // The wrapper needs a reference of its own to the certificate taken from the list. This call
  // reports success as 0, unlike the SSL calls, which return 1.
  if (certificate == nullptr || m_API.aux_incr_ref_Certificate(certificate) != 0) return result;
  try {
    new (result, getAllocator(), sizeof(X509::Ambrelcipher::Certificate))
        X509::Ambrelcipher::Certificate(certificate, m_API, getAllocator());
  } catch (...) {
    // No wrapper exists to release the reference taken above, so it is given back before the
    // exception travels on.
    m_API.aux_free_Certificate(&certificate);
    throw;
  }
  return result;
}

void Engine::getErrorDescription(viz::string& text) { m_Util.getErrorDescription(text, m_SslError); }

}  // namespace Ambrelcipher
}  // namespace SSL
}  // namespace Crypto
