/*
 * Drives one TLS connection in memory: network bytes go into the library through one BIO and its
 * output is drained from the other. The evaluate, encrypt and decrypt calls hand this object to
 * the base class's steps, which call back into the small wrappers here for BIO, handshake and
 * record work. Those wrappers use the connection handle unchecked, so initialize must have
 * succeeded first. A failed step is classified by stallOf, and the raise methods turn that into an
 * error; fetching the error description also stores the code that the choice of error depends on.
 */
#include "Crypto/SSL/OpenSSL/Engine.hpp"

#include <cstring>
#include <new>

#include "Crypto/Common/ErrorCodes.hpp"
#include "Crypto/Common/Tracing.hpp"
#include "Crypto/SSL/MemoryEngineSteps.hpp"
#include "Crypto/SSL/OpenSSL/Context.hpp"
#include "Crypto/X509/OpenSSL/Certificate.hpp"

namespace Crypto {
namespace SSL {
namespace OpenSSL {

namespace {
// Numeric values of the library's SSL_ERROR_*, SSL_VERIFY_* and X509_V_OK macros; they must stay
// equal to the library's, since stallOf and the verification code compare against them directly.
const int kErrorNone = 0;
const int kErrorSSL = 1;
const int kErrorWantRead = 2;
const int kErrorWantWrite = 3;
const int kErrorZeroReturn = 6;
const int kVerifyPeer = 1;
const int kVerifyFailIfNoPeerCert = 2;
const long kVerifyOk = 0;
// The library packs the reason into the low 23 bits of an error code.
const unsigned long kReasonMask = 0x7FFFFF;
// Compared after masking: the code 0x0A000086 masked with 0x7FFFFF leaves 0x86, which is 134.
const unsigned long kReasonCertificateVerifyFailed = 134;
// A wildcard stands only for a whole left-most label
// (X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS), and the subject's common name
// never names a host (X509_CHECK_FLAG_NEVER_CHECK_SUBJECT), whether or not
// the certificate has DNS names.
const unsigned int kNoPartialWildcards = 0x4;
const unsigned int kNeverCheckSubject = 0x20;
const unsigned int kHostCheckFlags = kNoPartialWildcards | kNeverCheckSubject;
}  // namespace

// Both the library and, for names, the base class's check must accept. An address rests on the
// library's answer alone.
bool Engine::certificateNamesHost(const X509::Certificate& certificate, const char* host) {
  // The library returns a counted reference here, so each path past the null test has to free it.
  Provider::ossl::X509* peer = m_Handle != nullptr ? m_API.SSL_get_peer_certificate(m_Handle) : nullptr;
  if (peer == nullptr) return false;
  // The library compares whole names (a NUL inside one never matches),
  // takes an address only from address entries and never lets a wildcard
  // stand for one.
  int result = 0;
  const bool address = isAddressLiteral(host);
  if (address) {
    result = m_API.X509_check_ip_asc(peer, host, 0);
  } else {
    result = m_API.X509_check_host(peer, host, std::strlen(host), kHostCheckFlags, nullptr);
  }
  m_API.X509_free(peer);
  // The check functions return 1 for a match, 0 for none and a negative value on an internal error
  // or malformed input, so anything but 1 counts as no match.
  if (result != 1) return false;
  // The library also reads some host forms as patterns (".example.test"
  // for any name below it): a host name must pass the check every provider
  // makes as well, so that no provider accepts what another refuses.
  return address || SSL::Engine::certificateNamesHost(certificate, host);
}

// Creates no library objects; the null members let the destructor run correctly whether or not
// initialize was called or got through.
Engine::Engine(const ContextHndl& context, viz::allocator& allocator)
    : MemoryEngine(context, allocator, Manner{false, false, false}),
      m_API(static_cast<Context&>(*context).getAPI()),
      m_Handle(nullptr),
      m_ReadBIO(nullptr),
      m_WriteBIO(nullptr),
      m_SslError(0) {}

// Once the handle exists it owns both BIOs, so freeing them again would be a double free. Without
// a handle, whichever BIOs were made are still owned here.
Engine::~Engine() {
  if (m_Handle != nullptr) {
    m_API.SSL_free(m_Handle);  // frees both BIOs
  } else {
    if (m_ReadBIO != nullptr) m_API.BIO_free_all(m_ReadBIO);
    if (m_WriteBIO != nullptr) m_API.BIO_free_all(m_WriteBIO);
  }
}

// A false return leaves the objects made so far in the members, and the destructor releases them.
bool Engine::initialize() {
  m_ReadBIO = m_API.BIO_new(m_API.BIO_s_mem());
  if (m_ReadBIO == nullptr) return false;
  m_WriteBIO = m_API.BIO_new(m_API.BIO_s_mem());
  if (m_WriteBIO == nullptr) return false;
  m_Handle = m_API.SSL_new(static_cast<Context&>(*m_hContext).getHandle());
  if (m_Handle == nullptr) return false;
  // Ownership of both BIOs passes to the handle here. Nothing that can fail may come between
  // SSL_new and this call, because the destructor takes a non-null handle to mean that the BIOs
  // are attached.
  m_API.SSL_set_bio(m_Handle, m_ReadBIO, m_WriteBIO);
  if (getType() == TypeInitiator) {
    m_API.SSL_set_connect_state(m_Handle);
  } else {
    // An acceptor must ask for a client certificate explicitly. With the peer flag alone, a client
    // that sends none would still be let in; the second flag makes that a handshake failure.
    if (verificationRequired()) m_API.SSL_set_verify(m_Handle, kVerifyPeer | kVerifyFailIfNoPeerCert, nullptr);
    m_API.SSL_set_accept_state(m_Handle);
  }
  allocateBuffers();
  return true;
}

SSL::Engine::Result Engine::evaluate(const void* inputData, std::size_t inputLength, const void*& outputData,
                                  std::size_t& outputLength) {
  // Passing the object under its own type lets the base class's steps reach the private,
  // non-virtual wrappers below.
  return evaluateThrough(*this, inputData, inputLength, outputData, outputLength);
}

SSL::Engine::Result Engine::encrypt(const void* inputData, std::size_t inputLength, const void*& outputData,
                                 std::size_t& outputLength) {
  return encryptThrough(*this, inputData, inputLength, outputData, outputLength);
}

SSL::Engine::Result Engine::decrypt(const void* inputData, std::size_t inputLength, const void*& outputData,
                                 std::size_t& outputLength) {
  return decryptThrough(*this, inputData, inputLength, outputData, outputLength);
}

// The BIO names take the library's view: what arrives from the network is what the library reads.
int Engine::writeNetwork(const void* data, int length) { return m_API.BIO_write(m_ReadBIO, data, length); }

int Engine::readNetwork(void* buffer, int room) { return m_API.BIO_read(m_WriteBIO, buffer, room); }

// Returns 1 once the handshake is complete. Otherwise the result goes to stallOf, and calling
// again after more input resumes where the library stopped.
int Engine::stepHandshake() {
  return getType() == TypeInitiator ? m_API.SSL_connect(m_Handle) : m_API.SSL_accept(m_Handle);
}

int Engine::writePlain(const void* data, int length) { return m_API.SSL_write(m_Handle, data, length); }

// Yields plaintext from at most one record per call, so further records already received need
// further calls.
int Engine::readPlain(void* buffer, int room) { return m_API.SSL_read(m_Handle, buffer, room); }

// SSL_get_error also looks at the calling thread's error queue, so this must directly follow the
// failed call on the same thread, with no stale errors queued before it.
MemoryEngine::Stall Engine::stallOf(int result) {
  switch (m_API.SSL_get_error(m_Handle, result)) {
    case kErrorWantRead:
      return Stall::WantRead;
    case kErrorWantWrite:
    // The library reports no error only for a positive result.
    case kErrorNone:
      return Stall::WantWrite;
    case kErrorZeroReturn:
      return Stall::PeerClosed;
    case kErrorSSL:
      return Stall::Failed;
    default:
      return Stall::OtherError;
  }
}

// The library's verdict is also "ok" when the peer sent no certificate at all, so for an acceptor
// this check relies on the verify flags set in initialize.
void Engine::checkCompletedHandshake() {
  const long verdict = m_API.SSL_get_verify_result(m_Handle);
  if (verdict == kVerifyOk || !verificationRequired()) return;
  const char* reason = m_API.X509_verify_cert_error_string(verdict);
  CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Trace_Info,
               (getType() == TypeInitiator ? "Initiator" : "Acceptor")
                   << "::evaluate: certificate verification failed - " << reason);
  throwError(__FILE__, __LINE__, Crypto__ErrorSSLHandshake(), reason);
}

void Engine::raiseHandshakeFailure(bool initiator, Stall stall) {
  if (stall != Stall::Failed) throwError(__FILE__, __LINE__, Crypto__ErrorSSLHandshakeGeneric(), nullptr);
  viz::string description(getAllocator());
  // Must run before the reason is tested below, as it is this call that sets m_SslError.
  getErrorDescription(description);
  viz::string text("OpenSSL error: ", getAllocator());
  text.append(description);
  if ((m_SslError & kReasonMask) == kReasonCertificateVerifyFailed) {
    // The queue says only that verification failed; the library's verdict
    // tells why.
    text.append(" (").append(m_API.X509_verify_cert_error_string(m_API.SSL_get_verify_result(m_Handle))).append(")");
    CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Trace_Info,
                 (initiator ? "Initiator::evaluate: certificate verification failed in SSL connect - "
                            : "Acceptor::evaluate: certificate verification failed in SSL accept - ")
                     << text.c_str());
    throwError(__FILE__, __LINE__, Crypto__ErrorSSLCertificateValidation(), text.c_str());
  }
  CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Trace_Info,
               (initiator ? "Initiator::evaluate: SSL connect failed - " : "Acceptor::evaluate: SSL accept failed - ")
                   << text.c_str());
  throwError(__FILE__, __LINE__, Crypto__ErrorSSLHandshake(), text.c_str());
}

void Engine::raiseWriteFailure(std::size_t length, int) {
  raiseRecordError(length > kPacketBufferSize ? "more plaintext than one record" : "SSL_write failed");
}

// Gives an empty handle before initialize and when the peer presented no certificate.
X509::CertificateHndl Engine::getPeerCertificate() {
  X509::CertificateHndl result;
  if (m_Handle == nullptr) return result;
  Provider::ossl::X509* peer = m_API.SSL_get_peer_certificate(m_Handle);
  if (peer == nullptr) return result;
  try {
    new (result, getAllocator(), sizeof(X509::OpenSSL::Certificate))
        X509::OpenSSL::Certificate(peer, m_API, getAllocator());
  } catch (...) {
    // The reference is released here only if construction throws; otherwise it stays with the new
    // certificate object.
    m_API.X509_free(peer);
    throw;
  }
  return result;
}

// Null until a cipher has been negotiated. The result is a copy made with the given allocator, and
// the caller must deallocate it there.
char* Engine::getCipherSuite(viz::allocator& allocator) {
  if (m_Handle == nullptr) return nullptr;
  const Provider::ossl::SSL_CIPHER* cipher = m_API.SSL_get_current_cipher(m_Handle);
  if (cipher == nullptr) return nullptr;
  const char* name = standardCipherName(m_API.SSL_CIPHER_get_name(cipher));
  if (name == nullptr) return nullptr;
  return copyName(name, allocator);
}

void Engine::getErrorDescription(viz::string& text) { m_SslError = m_API.getErrorDescription(text); }

// The queue belongs to the thread, not to this connection, so leftovers from other library calls
// could otherwise make a later stall look like a failure.
void Engine::cleanErrorStack() { m_API.ERR_clear_error(); }

}  // namespace OpenSSL
}  // namespace SSL
}  // namespace Crypto
