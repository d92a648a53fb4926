#include "Crypto/SSL/ZemCrypto/Engine.hpp"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

#include "Crypto/Common/ErrorCodes.hpp"
#include "Crypto/Common/Tracing.hpp"
#include "Crypto/Configuration/Configuration.hpp"
#include "Crypto/SSL/LibraryEngine.hpp"
#include "Crypto/SSL/ZemCrypto/Context.hpp"
#include "Crypto/X509/ZemCrypto/Certificate.hpp"
#include "api/Communication/Protocol/ClientErrorCodes.hpp"
#include "viz/base/exception.hpp"
#include "viz/base/stdexcept.hpp"

namespace Crypto {
namespace SSL {
namespace ZemCrypto {

namespace {

const int kMemoryBio = 1030;
const int kInitiatorType = 2;
const int kAcceptorType = 3;
const int kVerifyPeer = 3;
const int kCauseNone = 0;
const int kCauseShouldRead = 4;
const int kCauseShouldWrite = 5;
const int kCauseClosed = 6;
const std::size_t kErrorTextRoom = 1024;

// The library's numbers for a failed certificate verification.
bool isVerificationError(std::int32_t error) { return error == 9 || error == 0x2000051C || error == 0x2000051D; }

}  // namespace

void printedError(Provider::ZemCryptoLib& api, viz::string& text) {
  text.clear();
  void* bio = nullptr;
  if (api.BIO_new(&bio, kMemoryBio) != 1) return;
  api.SSL_API_print_error(bio, 0);
  char lines[kErrorTextRoom];
  const int n = api.BIO_read(bio, lines, static_cast<int>(sizeof lines));
  if (n > 0) {
    std::size_t length = std::min<std::size_t>(static_cast<std::size_t>(n), kErrorTextRoom - 1);
    length = static_cast<std::size_t>(std::find(lines, lines + length, '\0') - lines);
    std::replace(lines, lines + length, '\n', ',');
    text.assign(lines, length);
  }
  api.BIO_free_all(bio);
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
      m_SslError(1) {}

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

bool Engine::initialize() {
  if (m_API.BIO_new(&m_ReadBIO, kMemoryBio) != 1 || m_API.BIO_new(&m_WriteBIO, kMemoryBio) != 1) return false;
  if (m_API.SSL_new(&m_Handle, static_cast<Context&>(*m_hContext).getHandle()) != 1) {
    m_Handle = nullptr;
    return false;
  }
  if (m_API.SSL_set_bio(m_Handle, m_ReadBIO, m_WriteBIO) != 1) {
    // The BIOs are still the engine's.
    m_API.SSL_free(m_Handle);
    m_Handle = nullptr;
    return false;
  }
  if (m_API.SSL_set_type(m_Handle, getType() == TypeInitiator ? kInitiatorType : kAcceptorType) != 1) return false;
  const ConfigurationHndl configuration = m_hContext->getConfiguration();
  if (ContextHelper::certificateVerificationRequired(*configuration, m_hContext->getContextType()) &&
      m_API.SSL_set_verify_mode(m_Handle, kVerifyPeer) != 1) {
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
  if (inputData != nullptr && inputLength > 0) {
    const int taken = m_API.BIO_write(m_ReadBIO, inputData, static_cast<int>(inputLength));
    if (taken != static_cast<int>(inputLength)) {
      m_HandshakeStatus = NotHandshaking;
      return m_HandshakeStatus;
    }
  }
  const int rc = initiator ? m_API.SSL_connect(m_Handle) : m_API.SSL_accept(m_Handle);
  if (rc == 1) {
    if (initiator) {
      const ConfigurationHndl configuration = getConfiguration();
      const bool verify = m_hContext->getContextType() == EXTERNAL
                              ? configuration->externalCertificateVerificationRequired()
                              : configuration->internalCertificateVerificationrequired();
      if (verify) validateHostName();
    }
    m_HandshakeStatus = Finished;
  } else {
    int cause = -1;
    if (m_API.SSL_check_last_io(m_Handle, rc, &cause) != 1) {
      m_HandshakeStatus = NotHandshaking;
      return m_HandshakeStatus;
    }
    if (cause != kCauseNone && cause != kCauseShouldRead && cause != kCauseShouldWrite) {
      m_HandshakeStatus = NotHandshaking;
      viz::string text(getAllocator());
      getErrorDescription(text);
      CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Trace_Info,
                   (initiator ? "SSL connect" : "SSL accept") << " failed - " << text.c_str());
      if (isVerificationError(m_SslError)) {
        throwError(__FILE__, __LINE__, Crypto__ErrorSSLCertificateValidation(), text.c_str());
      }
      throwError(__FILE__, __LINE__, Crypto__ErrorSSLHandshake(), text.c_str());
    }
    m_HandshakeStatus = NeedWrap;
  }
  readOutput(outputData, outputLength);
  return m_HandshakeStatus;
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
                 "Engine::encrypt SSL_write input(" << inputLength << ") != got(" << written << ")");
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
    if (taken != static_cast<int>(inputLength)) raiseRecordError("record not taken");
  }
  const int n = m_API.SSL_read(m_Handle, m_AppData, static_cast<int>(kAppDataSize));
  if (n > 0) {
    outputData = m_AppData;
    outputLength = static_cast<std::size_t>(n);
    return Ok;
  }
  int cause = -1;
  const bool known = m_API.SSL_check_last_io(m_Handle, n, &cause) == 1;
  if (known && cause == kCauseShouldRead) return NeedUnwrap;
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
  void* list = nullptr;
  if (m_Handle == nullptr || m_API.SSL_get_peer_certificates(m_Handle, &list) != 1 || list == nullptr) return result;
  ZemCryptoRAW::Certificate* first = static_cast<ZemCryptoRAW::SET_OF_Certificate*>(list)->element;
  ZemCryptoRAW::Certificate* copy = first != nullptr ? m_API.aux_cpy_Certificate(first) : nullptr;
  if (copy == nullptr) return result;
  X509::ZemCrypto::Certificate::adopt(result, copy, m_API, getAllocator());
  return result;
}

char* Engine::getCipherSuite(viz::allocator& allocator) { return cipherSuiteName(m_API, m_Handle, allocator); }

void Engine::getErrorDescription(viz::string& text) {
  int error = 0;
  m_API.SSL_API_get_last_error(&error);
  m_SslError = error;
  printedError(m_API, text);
}

void Engine::cleanErrorStack() { m_API.aux_free_error(); }

}  // namespace ZemCrypto
}  // namespace SSL
}  // namespace Crypto
