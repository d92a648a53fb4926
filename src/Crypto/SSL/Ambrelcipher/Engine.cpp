#include "Crypto/SSL/Ambrelcipher/Engine.hpp"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

#include "Crypto/Common/ErrorCodes.hpp"
#include "Crypto/Common/Tracing.hpp"
#include "Crypto/Configuration/Configuration.hpp"
#include "Crypto/SSL/LibraryEngine.hpp"
#include "Crypto/SSL/Ambrelcipher/Context.hpp"
#include "Crypto/X509/Ambrelcipher/Certificate.hpp"
#include "api/Communication/Protocol/ClientErrorCodes.hpp"
#include "viz/base/exception.hpp"
#include "viz/base/stdexcept.hpp"

namespace Crypto {
namespace SSL {
namespace Ambrelcipher {

namespace {

const int kEngineBio = 1035;
const int kErrorBio = 1030;
const int kInitiatorType = 2;
const int kAcceptorType = 3;
const int kVerifyPeer = 3;
const int kCauseNone = 0;
const int kCauseShouldRead = 4;
const int kCauseShouldWrite = 5;
const int kCauseClosed = 6;
const std::size_t kErrorTextRoom = 1024;

// The library's numbers for a failed certificate verification.
bool isVerificationError(std::int32_t error) { return error == 9 || error == 536872220 || error == 536872221; }

}  // namespace

void Util::getErrorDescription(viz::string& text, std::int32_t& error) {
  int number = 0;
  m_API.SSL_API_get_last_error(&number);
  error = number;
  std::string out = "SSL error [" + std::to_string(number) + "]: ";
  void* bio = nullptr;
  const bool made = m_API.BIO_new(&bio, kErrorBio) == 1;
  if (made) {
    m_API.SSL_API_print_error(bio, 0);
    char lines[kErrorTextRoom];
    const int n = m_API.BIO_read(bio, lines, static_cast<int>(sizeof lines));
    if (n > 0) {
      const std::size_t taken = std::min<std::size_t>(static_cast<std::size_t>(n), kErrorTextRoom - 1);
      std::string part(lines, taken);
      std::replace(part.begin(), part.end(), '\n', ',');
      out += part;
    }
  }
  out += ", General error: ";
  viz::string general(m_Allocator);
  m_API.getLastErrorText(general);
  out += general.c_str();
  if (made) m_API.BIO_free_all(bio);
  text.assign(out.c_str());
}

Engine::Engine(const ContextHndl& context, viz::allocator& allocator)
    : SSL::Engine(allocator),
      m_Handle(nullptr),
      m_ReadBIO(nullptr),
      m_WriteBIO(nullptr),
      m_hContext(context),
      m_API(static_cast<Context&>(*context).getAPI()),
      m_AppData(nullptr),
      m_NetData(nullptr),
      m_NetCapacity(0),
      m_HandshakeStatus(Initializing),
      m_SslError(1),
      m_Util(allocator, m_API) {}

Engine::~Engine() {
  if (m_Handle != nullptr) {
    m_API.SSL_free(m_Handle);  // the BIOs belong to the connection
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
  const char* failed = nullptr;
  if (m_API.BIO_new(&m_ReadBIO, kEngineBio) != 1) {
    failed = "Error during SSL Engine bio new read: ";
  } else if (m_API.BIO_new(&m_WriteBIO, kEngineBio) != 1) {
    failed = "Error during SSL Engine bio new write: ";
  } else if (m_API.SSL_new(&m_Handle, static_cast<Context&>(*m_hContext).getHandle()) != 1) {
    m_Handle = nullptr;
    failed = "Error during SSL Engine new: ";
  } else if (m_API.SSL_set_bio(m_Handle, m_ReadBIO, m_WriteBIO) != 1) {
    // The BIOs are still the engine's.
    m_API.SSL_free(m_Handle);
    m_Handle = nullptr;
    failed = "Error during SSL Engine set bio: ";
  } else if (m_API.SSL_set_type(m_Handle, getType() == TypeInitiator ? kInitiatorType : kAcceptorType) != 1) {
    failed = "Error during SSL Engine set type: ";
  } else if (m_API.SSL_set_verify_mode(m_Handle, verificationRequired() ? kVerifyPeer : 0) != 1) {
    failed = "Error during SSL Engine set verify mode: ";
  }
  if (failed != nullptr) {
    viz::string description(getAllocator());
    getErrorDescription(description);
    CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Trace_Error, failed << description.c_str());
    return false;
  }
  viz::allocator& allocator = getAllocator();
  m_AppData = static_cast<unsigned char*>(allocator.allocate(kAppDataSize));
  m_NetCapacity = kNetDataSize;
  m_NetData = static_cast<unsigned char*>(allocator.allocate(m_NetCapacity));
  return true;
}

ConfigurationHndl Engine::getConfiguration() { return m_hContext->getConfiguration(); }

void Engine::readOutput(const void*& outputData, std::size_t& outputLength) {
  drainWriteBio(m_API, m_WriteBIO, getAllocator(), m_NetData, m_NetCapacity, outputData, outputLength);
}

void Engine::raiseRecordError(const char* what) {
  viz::string description(getAllocator());
  getErrorDescription(description);
  const std::string text = std::string(what) + ": " + description.c_str();
  CRYPTO_TRACE(TRACE_CRYPTO_SSL_PACKET, Diagnose::Trace_Error, "Engine: " << text.c_str());
  throwError(__FILE__, __LINE__, Crypto__ErrorSSLHandshake(), text.c_str());
}

SSL::Engine::Result Engine::evaluate(const void* inputData, std::size_t inputLength, const void*& outputData,
                                     std::size_t& outputLength) {
  outputData = nullptr;
  outputLength = 0;
  const bool initiator = getType() == TypeInitiator;
  const char* typeName = convertContextTypeToString(m_hContext->getContextType());
  if (inputData != nullptr && inputLength > 0) {
    const int taken = m_API.BIO_write(m_ReadBIO, inputData, static_cast<int>(inputLength));
    if (taken != static_cast<int>(inputLength)) {
      m_HandshakeStatus = NotHandshaking;
      CRYPTO_TRACE(TRACE_CRYPTO_SSL_PACKET, Diagnose::Trace_Info, typeName << ": NOT HANDSHAKING");
      return m_HandshakeStatus;
    }
  }
  const int rc = initiator ? m_API.SSL_connect(m_Handle) : m_API.SSL_accept(m_Handle);
  if (rc == 1) {
    m_HandshakeStatus = Finished;
    readOutput(outputData, outputLength);
    if (initiator) {
      const ConfigurationHndl configuration = getConfiguration();
      const bool verify = m_hContext->getContextType() == EXTERNAL
                              ? configuration->externalCertificateVerificationRequired()
                              : configuration->internalCertificateVerificationrequired();
      if (verify) validateHostName();
    }
    CRYPTO_TRACE(TRACE_CRYPTO_SSL_PACKET, Diagnose::Trace_Info, typeName << ": finished handshake");
    return m_HandshakeStatus;
  }
  int cause = -1;
  if (m_API.SSL_check_last_io(m_Handle, rc, &cause) != 1) {
    m_HandshakeStatus = NotHandshaking;
    return m_HandshakeStatus;
  }
  if (cause == kCauseShouldRead || cause == kCauseShouldWrite || cause == kCauseNone) {
    m_HandshakeStatus = NeedWrap;
    readOutput(outputData, outputLength);
    return m_HandshakeStatus;
  }
  m_HandshakeStatus = NotHandshaking;
  viz::string text(getAllocator());
  getErrorDescription(text);
  const char* who = initiator ? "Initiator::evaluate " : "Engine::Acceptor::evaluate ";
  const char* step = initiator ? "SSL connect" : "SSL accept";
  if (isVerificationError(m_SslError)) {
    CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Trace_Info,
                 who << typeName << ": certificate verification failed in " << step << " - " << text.c_str());
    throwError(__FILE__, __LINE__, Crypto__ErrorSSLCertificateValidation(), text.c_str());
  }
  CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Trace_Info, who << typeName << ": " << step << " failed - " << text.c_str());
  throwError(__FILE__, __LINE__, Crypto__ErrorSSLHandshake(), text.c_str());
}

SSL::Engine::Result Engine::encrypt(const void* inputData, std::size_t inputLength, const void*& outputData,
                                    std::size_t& outputLength) {
  outputData = nullptr;
  outputLength = 0;
  if (inputLength == 0) return Ok;
  const int written = inputLength <= kAppDataSize
                          ? m_API.SSL_write(m_Handle, inputData, static_cast<int>(inputLength))
                          : -1;
  if (written != static_cast<int>(inputLength)) {
    CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Trace_Error,
                 "Engine::encrypt SSL_write  " << convertContextTypeToString(m_hContext->getContextType()) << " input("
                                               << inputLength << ") != got(" << written << ")");
    throw viz::runtime_error(__FILE__, __LINE__, "SSL_write input != got");
  }
  readOutput(outputData, outputLength);
  return Ok;
}

SSL::Engine::Result Engine::decrypt(const void* inputData, std::size_t inputLength, const void*& outputData,
                                    std::size_t& outputLength) {
  outputData = nullptr;
  outputLength = 0;
  if (inputData != nullptr && inputLength > 0) {
    const int taken = m_API.BIO_write(m_ReadBIO, inputData, static_cast<int>(inputLength));
    if (taken != static_cast<int>(inputLength)) {
      CRYPTO_TRACE(TRACE_CRYPTO_SSL_PACKET, Diagnose::Trace_Error,
                   "BIO_write input(" << inputLength << ") != got(" << taken << ")");
      raiseRecordError("record not taken");
    }
  }
  const int n = m_API.SSL_read(m_Handle, m_AppData, static_cast<int>(kAppDataSize));
  if (n > 0) {
    outputData = m_AppData;
    outputLength = static_cast<std::size_t>(n);
    return Ok;
  }
  int cause = -1;
  const bool known = m_API.SSL_check_last_io(m_Handle, n, &cause) == 1;
  if (known && cause == kCauseShouldRead) {
    CRYPTO_TRACE(TRACE_CRYPTO_SSL_PACKET, Diagnose::Trace_Debug, ": SHOULD READ");
    return NeedUnwrap;
  }
  if (known && cause == kCauseClosed) {
    viz::exception closed(__FILE__, __LINE__, Network__ERR_NETWORK_SOCKET_SHUTDOWN(), __builtin_return_address(0));
    viz::tThrow(closed);
  }
  // A record that opens to nothing without asking for more is a failure,
  // never an empty success.
  raiseRecordError("bad record");
}

X509::CertificateHndl Engine::getPeerCertificate() {
  X509::CertificateHndl result;
  if (m_Handle == nullptr) return result;
  void* list = nullptr;
  if (m_API.SSL_get_peer_certificates(m_Handle, &list) != 1) return result;
  void* certificate = m_API.aux_get_Certificate_n_from_Certificates(list, 1);
  if (certificate == nullptr || m_API.aux_incr_ref_Certificate(certificate) != 0) return result;
  try {
    new (result, getAllocator(), sizeof(X509::Ambrelcipher::Certificate))
        X509::Ambrelcipher::Certificate(certificate, m_API, getAllocator());
  } catch (...) {
    m_API.aux_free_Certificate(&certificate);
    throw;
  }
  return result;
}

char* Engine::getCipherSuite(viz::allocator& allocator) { return cipherSuiteName(m_API, m_Handle, allocator); }

void Engine::getErrorDescription(viz::string& text) { m_Util.getErrorDescription(text, m_SslError); }

void Engine::cleanErrorStack() { m_API.aux_free_error(); }

}  // namespace Ambrelcipher
}  // namespace SSL
}  // namespace Crypto
