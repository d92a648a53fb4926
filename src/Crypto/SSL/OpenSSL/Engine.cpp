#include "Crypto/SSL/OpenSSL/Engine.hpp"

#include <cstring>
#include <new>

#include "Crypto/Common/ErrorCodes.hpp"
#include "Crypto/Common/Tracing.hpp"
#include "Crypto/Configuration/Configuration.hpp"
#include "Crypto/SSL/OpenSSL/Context.hpp"
#include "Crypto/X509/OpenSSL/Certificate.hpp"
#include "api/Communication/Protocol/ClientErrorCodes.hpp"
#include "viz/base/exception.hpp"

namespace Crypto {
namespace SSL {
namespace OpenSSL {

namespace {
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
const unsigned long kReasonCertificateVerifyFailed = 134;
const std::size_t kNetSlack = 1024;
// A wildcard stands only for a whole left-most label
// (X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS), and the subject's common name
// never names a host (X509_CHECK_FLAG_NEVER_CHECK_SUBJECT), whether or not
// the certificate has DNS names.
const unsigned int kNoPartialWildcards = 0x4;
const unsigned int kNeverCheckSubject = 0x20;
const unsigned int kHostCheckFlags = kNoPartialWildcards | kNeverCheckSubject;
}  // namespace

bool Engine::certificateNamesHost(const X509::Certificate&, const char* host) {
  Provider::ossl::X509* peer = m_Handle != nullptr ? m_API.SSL_get_peer_certificate(m_Handle) : nullptr;
  if (peer == nullptr) return false;
  // The library compares whole names (a NUL inside one never matches),
  // takes an address only from address entries and never lets a wildcard
  // stand for one.
  int result = 0;
  if (isAddressLiteral(host)) {
    result = m_API.X509_check_ip_asc(peer, host, 0);
  } else {
    result = m_API.X509_check_host(peer, host, std::strlen(host), kHostCheckFlags, nullptr);
  }
  m_API.X509_free(peer);
  return result == 1;
}

Engine::Engine(const ContextHndl& context, viz::allocator& allocator)
    : SSL::Engine(allocator),
      m_hContext(context),
      m_API(static_cast<Context&>(*context).getAPI()),
      m_Handle(nullptr),
      m_ReadBIO(nullptr),
      m_WriteBIO(nullptr),
      m_AppData(nullptr),
      m_NetData(nullptr),
      m_NetCapacity(0),
      m_HandshakeStatus(Initializing),
      m_SslError(0) {}

Engine::~Engine() {
  if (m_Handle != nullptr) {
    m_API.SSL_free(m_Handle);  // frees both BIOs
  } else {
    if (m_ReadBIO != nullptr) m_API.BIO_free_all(m_ReadBIO);
    if (m_WriteBIO != nullptr) m_API.BIO_free_all(m_WriteBIO);
  }
  viz::allocator& allocator = getAllocator();
  if (m_AppData != nullptr) allocator.deallocate(m_AppData);
  if (m_NetData != nullptr) allocator.deallocate(m_NetData);
}

bool Engine::verificationRequired() {
  const ConfigurationHndl configuration = m_hContext->getConfiguration();
  return configuration.is_valid() &&
         ContextHelper::certificateVerificationRequired(*configuration, m_hContext->getContextType());
}

bool Engine::initialize() {
  m_ReadBIO = m_API.BIO_new(m_API.BIO_s_mem());
  if (m_ReadBIO == nullptr) return false;
  m_WriteBIO = m_API.BIO_new(m_API.BIO_s_mem());
  if (m_WriteBIO == nullptr) return false;
  m_Handle = m_API.SSL_new(static_cast<Context&>(*m_hContext).getHandle());
  if (m_Handle == nullptr) return false;
  m_API.SSL_set_bio(m_Handle, m_ReadBIO, m_WriteBIO);
  if (getType() == TypeInitiator) {
    m_API.SSL_set_connect_state(m_Handle);
  } else {
    if (verificationRequired()) m_API.SSL_set_verify(m_Handle, kVerifyPeer | kVerifyFailIfNoPeerCert, nullptr);
    m_API.SSL_set_accept_state(m_Handle);
  }
  viz::allocator& allocator = getAllocator();
  m_AppData = static_cast<unsigned char*>(allocator.allocate(kPacketBufferSize));
  m_NetCapacity = kPacketBufferSize + kNetSlack;
  m_NetData = static_cast<unsigned char*>(allocator.allocate(m_NetCapacity));
  return true;
}

ConfigurationHndl Engine::getConfiguration() { return m_hContext->getConfiguration(); }

void Engine::drainWriteBIO(const void*& outputData, std::size_t& outputLength) {
  std::size_t length = 0;
  for (;;) {
    if (length == m_NetCapacity) {
      viz::allocator& allocator = getAllocator();
      const std::size_t capacity = m_NetCapacity * 2;
      auto* grown = static_cast<unsigned char*>(allocator.allocate(capacity));
      std::memcpy(grown, m_NetData, length);
      allocator.deallocate(m_NetData);
      m_NetData = grown;
      m_NetCapacity = capacity;
    }
    const int n = m_API.BIO_read(m_WriteBIO, m_NetData + length, static_cast<int>(m_NetCapacity - length));
    if (n <= 0) break;
    length += static_cast<std::size_t>(n);
  }
  if (length > 0) {
    outputData = m_NetData;
    outputLength = length;
  }
}

void Engine::raiseRecordError(const char* what) {
  viz::string description(getAllocator());
  getErrorDescription(description);
  viz::string text(what, getAllocator());
  if (!description.empty()) text.append(": ").append(description);
  CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Trace_Info, "Engine: " << text.c_str());
  throwError(__FILE__, __LINE__, Crypto__ErrorSSLHandshake(), text.c_str());
}

SSL::Engine::Result Engine::evaluate(const void* inputData, std::size_t inputLength, const void*& outputData,
                                     std::size_t& outputLength) {
  outputData = nullptr;
  outputLength = 0;
  const bool initiator = getType() == TypeInitiator;
  if (inputData != nullptr && inputLength != 0) {
    if (m_API.BIO_write(m_ReadBIO, inputData, static_cast<int>(inputLength)) != static_cast<int>(inputLength)) {
      m_HandshakeStatus = NotHandshaking;
      return NotHandshaking;
    }
  }
  const int r = initiator ? m_API.SSL_connect(m_Handle) : m_API.SSL_accept(m_Handle);
  if (r == 1) {
    m_HandshakeStatus = Finished;
    // The TLS 1.3 client Finished leaves with this result: collect it first,
    // the caller sends it.
    drainWriteBIO(outputData, outputLength);
    const long v = m_API.SSL_get_verify_result(m_Handle);
    const bool required = verificationRequired();
    if (v != kVerifyOk && required) {
      const char* reason = m_API.X509_verify_cert_error_string(v);
      CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Trace_Info,
                   (initiator ? "Initiator" : "Acceptor")
                       << "::evaluate: certificate verification failed - " << reason);
      throwError(__FILE__, __LINE__, Crypto__ErrorSSLHandshake(), reason);
    }
    if (initiator && required) validateHostName();
    return m_HandshakeStatus;
  }
  const int e = m_API.SSL_get_error(m_Handle, r);
  if (e == kErrorNone || e == kErrorWantRead || e == kErrorWantWrite) {
    m_HandshakeStatus = NeedWrap;
    drainWriteBIO(outputData, outputLength);
    return m_HandshakeStatus;
  }
  m_HandshakeStatus = NotHandshaking;
  if (e != kErrorSSL) throwError(__FILE__, __LINE__, Crypto__ErrorSSLHandshakeGeneric(), nullptr);
  viz::string description(getAllocator());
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

SSL::Engine::Result Engine::encrypt(const void* inputData, std::size_t inputLength, const void*& outputData,
                                    std::size_t& outputLength) {
  outputData = nullptr;
  outputLength = 0;
  if (inputLength == 0) return Ok;
  if (inputLength > kPacketBufferSize) raiseRecordError("more plaintext than one record");
  const int written = m_API.SSL_write(m_Handle, inputData, static_cast<int>(inputLength));
  if (written != static_cast<int>(inputLength)) raiseRecordError("SSL_write failed");
  drainWriteBIO(outputData, outputLength);
  return Ok;
}

SSL::Engine::Result Engine::decrypt(const void* inputData, std::size_t inputLength, const void*& outputData,
                                    std::size_t& outputLength) {
  outputData = nullptr;
  outputLength = 0;
  if (inputData != nullptr && inputLength != 0 &&
      m_API.BIO_write(m_ReadBIO, inputData, static_cast<int>(inputLength)) != static_cast<int>(inputLength)) {
    raiseRecordError("record not taken");
  }
  const int n = m_API.SSL_read(m_Handle, m_AppData, static_cast<int>(kPacketBufferSize));
  if (n > 0) {
    outputData = m_AppData;
    outputLength = static_cast<std::size_t>(n);
    return Ok;
  }
  const int e = m_API.SSL_get_error(m_Handle, n);
  if (e == kErrorWantRead) return NeedUnwrap;
  if (e == kErrorZeroReturn) {
    viz::exception closed(__FILE__, __LINE__, Network__ERR_NETWORK_SOCKET_SHUTDOWN(), __builtin_return_address(0));
    viz::tThrow(closed);
  }
  raiseRecordError("bad record");
}

X509::CertificateHndl Engine::getPeerCertificate() {
  X509::CertificateHndl result;
  if (m_Handle == nullptr) return result;
  Provider::ossl::X509* peer = m_API.SSL_get_peer_certificate(m_Handle);
  if (peer == nullptr) return result;
  try {
    new (result, getAllocator(), sizeof(X509::OpenSSL::Certificate))
        X509::OpenSSL::Certificate(peer, m_API, getAllocator());
  } catch (...) {
    m_API.X509_free(peer);
    throw;
  }
  return result;
}

char* Engine::getCipherSuite(viz::allocator& allocator) {
  if (m_Handle == nullptr) return nullptr;
  const Provider::ossl::SSL_CIPHER* cipher = m_API.SSL_get_current_cipher(m_Handle);
  if (cipher == nullptr) return nullptr;
  const char* name = standardCipherName(m_API.SSL_CIPHER_get_name(cipher));
  if (name == nullptr) return nullptr;
  const std::size_t length = std::strlen(name) + 1;
  auto* copy = static_cast<char*>(allocator.allocate(length));
  std::memcpy(copy, name, length);
  return copy;
}

void Engine::getErrorDescription(viz::string& text) { m_SslError = m_API.getErrorDescription(text); }

void Engine::cleanErrorStack() { m_API.ERR_clear_error(); }

}  // namespace OpenSSL
}  // namespace SSL
}  // namespace Crypto
