/*
 * Keeps the state that TLS engines share, namely the handshake status and two output buffers, and
 * holds the rarely taken endings of the handshake and record steps. An engine passes through
 * requireInitialized, which runs the provider's initialize; that in turn calls allocateBuffers
 * once its library objects exist. When a step cannot go on, it ends in one of the methods here,
 * which either returns a status or raises. Handshake failures set the status before raising, so a
 * caller that catches the error finds NotHandshaking.
 */
#include "Crypto/SSL/MemoryEngine.hpp"

#include <cstring>

#include "Crypto/Common/ErrorCodes.hpp"
#include "Crypto/Common/Tracing.hpp"
#include "Crypto/Configuration/Configuration.hpp"
#include "api/Communication/Protocol/ClientErrorCodes.hpp"
#include "viz/base/exception.hpp"

namespace Crypto {
namespace SSL {

MemoryEngine::MemoryEngine(const ContextHndl& context, viz::allocator& allocator, const Manner& manner)
    : Engine(allocator),
      m_hContext(context),
      m_Manner(manner),
      m_HandshakeStatus(Initializing),
      m_AppData(nullptr),
      m_NetData(nullptr),
      m_NetCapacity(0) {}

// Runs after the derived destructors, so LibraryEngine has already freed its connection when the
// buffers go. Either buffer is null if initialize failed before allocateBuffers.
MemoryEngine::~MemoryEngine() {
  viz::allocator& allocator = getAllocator();
  if (m_AppData != nullptr) allocator.deallocate(m_AppData);
  if (m_NetData != nullptr) allocator.deallocate(m_NetData);
}

// The handle is tested first because create leaves it empty for a type that is neither initiator
// nor acceptor. The cast relies on create building only classes derived from MemoryEngine.
void MemoryEngine::requireInitialized(EngineHndl& engine) {
  if (!engine.is_valid() || !static_cast<MemoryEngine&>(*engine).initialize()) {
    throwError(__FILE__, __LINE__, Crypto__ErrorSSLCreateEngine(), nullptr);
  }
}

ConfigurationHndl MemoryEngine::getConfiguration() { return m_hContext->getConfiguration(); }

// A context without a valid configuration counts as not requiring verification, which also turns
// off the host-name check in checkHost.
bool MemoryEngine::verificationRequired() {
  const ConfigurationHndl configuration = m_hContext->getConfiguration();
  return configuration.is_valid() &&
         ContextHelper::certificateVerificationRequired(*configuration, m_hContext->getContextType());
}

const char* MemoryEngine::contextTypeName() const {
  return convertContextTypeToString(m_hContext->getContextType());
}

// Call it once per engine: the pointers are overwritten without freeing earlier buffers. The sizes
// are 16384 bytes for plaintext and 17408 for network output.
void MemoryEngine::allocateBuffers() {
  viz::allocator& allocator = getAllocator();
  m_AppData = static_cast<unsigned char*>(allocator.allocate(kPacketBufferSize));
  m_NetCapacity = kNetBufferSize;
  m_NetData = static_cast<unsigned char*>(allocator.allocate(m_NetCapacity));
}

// The name must not be null. The added byte carries the terminating zero along, so a name of 3
// characters takes 4 bytes.
char* MemoryEngine::copyName(const char* name, viz::allocator& allocator) {
  const std::size_t length = std::strlen(name) + 1;
  auto* copy = static_cast<char*>(allocator.allocate(length));
  std::memcpy(copy, name, length);
  return copy;
}

// The first growth goes from 17408 to 34816 bytes. length must not exceed the old capacity, and
// pointers into the old buffer are invalid afterwards. The old buffer is released only after its
// bytes were copied.
void MemoryEngine::growNetBuffer(std::size_t length) {
  viz::allocator& allocator = getAllocator();
  const std::size_t capacity = m_NetCapacity * 2;
  auto* grown = static_cast<unsigned char*>(allocator.allocate(capacity));
  std::memcpy(grown, m_NetData, length);
  allocator.deallocate(m_NetData);
  m_NetData = grown;
  m_NetCapacity = capacity;
}

void MemoryEngine::checkHost() {
  if (getType() == TypeInitiator && verificationRequired()) validateHostName();
}

// The same text is traced and raised: "bad record" alone, or "bad record: " and the description
// when the provider has one.
void MemoryEngine::raiseRecordError(const char* what) {
  viz::string description(getAllocator());
  getErrorDescription(description);
  viz::string text(what, getAllocator());
  if (!description.empty()) text.append(": ").append(description);
  if (m_Manner.recordErrorsOnPacketTopic) {
    CRYPTO_TRACE(TRACE_CRYPTO_SSL_PACKET, Diagnose::Trace_Error, "Engine: " << text.c_str());
  } else {
    CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Trace_Info, "Engine: " << text.c_str());
  }
  throwError(__FILE__, __LINE__, Crypto__ErrorSSLRecord(), text.c_str());
}

Engine::Result MemoryEngine::refuseHandshakeInput() {
  m_HandshakeStatus = NotHandshaking;
  if (m_Manner.packetTraces) {
    CRYPTO_TRACE(TRACE_CRYPTO_SSL_PACKET, Diagnose::Trace_Info, contextTypeName() << ": NOT HANDSHAKING");
  }
  return m_HandshakeStatus;
}

// The provider's check comes before the host name, and a raise from the first skips the second.
// With beforeFinished false the status stays as the step left it.
void MemoryEngine::checkCompletion(bool beforeFinished) {
  // A check that raises then leaves the engine out of the handshake, never
  // Finished.
  if (beforeFinished) m_HandshakeStatus = NotHandshaking;
  checkCompletedHandshake();
  checkHost();
  if (beforeFinished) m_HandshakeStatus = Finished;
}

void MemoryEngine::traceFinished() {
  if (m_Manner.packetTraces) {
    CRYPTO_TRACE(TRACE_CRYPTO_SSL_PACKET, Diagnose::Trace_Info, contextTypeName() << ": finished handshake");
  }
}

// The status changes first, so it holds even when the provider's override raises. NoStatus is the
// one stall that returns to the caller.
Engine::Result MemoryEngine::failHandshake(Stall stall) {
  m_HandshakeStatus = NotHandshaking;
  if (stall == Stall::NoStatus) return m_HandshakeStatus;
  raiseHandshakeFailure(getType() == TypeInitiator, stall);
  // The compiler cannot see through the virtual call that it never returns.
  throwError(__FILE__, __LINE__, Crypto__ErrorSSLHandshakeGeneric(), nullptr);
}

void MemoryEngine::failWrite(std::size_t length, int written) {
  raiseWriteFailure(length, written);
  // Never reached; an override that returned must still not pass a short
  // write as success.
  throwError(__FILE__, __LINE__, Crypto__ErrorSSLHandshakeGeneric(), nullptr);
}

// A taken of -1 means the length did not fit an int and the library was never offered the bytes.
void MemoryEngine::refuseRecord(std::size_t length, int taken) {
  if (m_Manner.packetTraces) {
    CRYPTO_TRACE(TRACE_CRYPTO_SSL_PACKET, Diagnose::Trace_Error,
                 "BIO_write input(" << length << ") != got(" << taken << ")");
  }
  raiseRecordError("record not taken");
}

// WantRead is the only stall that returns; PeerClosed raises the socket's shutdown code, so
// callers can tell a closed connection from a bad record. The remaining stalls, WantWrite
// included, raise the record error.
Engine::Result MemoryEngine::recordWithoutPlaintext(Stall stall) {
  if (stall == Stall::WantRead) {
    if (m_Manner.packetTraces) CRYPTO_TRACE(TRACE_CRYPTO_SSL_PACKET, Diagnose::Trace_Debug, ": SHOULD READ");
    return NeedUnwrap;
  }
  if (stall == Stall::PeerClosed) {
    viz::exception closed(__FILE__, __LINE__, Network__ERR_NETWORK_SOCKET_SHUTDOWN(), __builtin_return_address(0));
    viz::tThrow(closed);
  }
  // A record that opens to nothing without asking for more is a failure,
  // never an empty success.
  raiseRecordError("bad record");
}

}  // namespace SSL
}  // namespace Crypto
