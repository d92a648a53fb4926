/*
 * Drives one TLS connection through a table of library function pointers. initializeConnection
 * builds the connection and has to succeed before a step runs, because the steps pass m_Handle and
 * the BIOs on without checking them. evaluate, encrypt and decrypt hand the engine itself to
 * MemoryEngine's templates, which come back to the small members here for the library calls and to
 * stallOf for the meaning of a result. Error handling shares m_SslError: the choice between a
 * certificate error and a handshake error rests on the number stored there.
 */
#include "Crypto/SSL/LibraryEngine.hpp"

#include <algorithm>
#include <cstddef>

#include "Crypto/Common/ErrorCodes.hpp"
#include "Crypto/Common/Tracing.hpp"
#include "Crypto/SSL/MemoryEngineSteps.hpp"
#include "viz/base/stdexcept.hpp"
#include "viz/base/string.hpp"

namespace Crypto {
namespace SSL {

namespace {

const int kInitiatorType = 2;
const int kAcceptorType = 3;
const int kVerifyPeer = 3;
const int kVerifyNone = 0;
const int kCauseNone = 0;
const int kCauseShouldRead = 4;
const int kCauseShouldWrite = 5;
const int kCauseClosed = 6;
const int kErrorBio = 1030;
const std::size_t kErrorTextRoom = 1024;

// The library's numbers for a failed certificate verification.
bool isVerificationError(std::int32_t error) { return error == 9 || error == 0x2000051C || error == 0x2000051D; }

}  // namespace

// The manner runs the completion checks before the status becomes Finished and traces record
// errors on the packet topic. The null pointers tell the destructor how far initialization got,
// and the starting m_SslError is not a verification number.
LibraryEngine::LibraryEngine(const ContextHndl& context, viz::allocator& allocator, const LibraryTlsCalls& calls,
                             bool packetTraces)
    : MemoryEngine(context, allocator, Manner{true, packetTraces, true}),
      m_Calls(calls),
      m_Handle(nullptr),
      m_ReadBIO(nullptr),
      m_WriteBIO(nullptr),
      m_SslError(1) {}

LibraryEngine::~LibraryEngine() {
  // Nothing can be done about a library that fails to free: the engine is
  // gone either way.
  if (m_Handle != nullptr) {
    (void)m_Calls.SSL_free(m_Handle);  // the BIOs belong to the connection
  } else {
    // Reached when no connection took the BIOs over, for instance after SSL_new or SSL_set_bio
    // failed, so each BIO that exists is freed by itself.
    if (m_ReadBIO != nullptr) (void)m_Calls.BIO_free_all(m_ReadBIO);
    if (m_WriteBIO != nullptr) (void)m_Calls.BIO_free_all(m_WriteBIO);
  }
}

bool LibraryEngine::initializeConnection(void* libraryContext, int bioType, VerifyModeSetting verifyMode,
                                         bool traceFailedStep) {
  const bool verify = verificationRequired();
  const char* failed = nullptr;
  // Each call runs only if the one before returned 1, and the first failure picks the text. A
  // failure after SSL_set_bio leaves m_Handle set, so the destructor frees the BIOs through the
  // connection.
  if (m_Calls.BIO_new(&m_ReadBIO, bioType) != 1) {
    failed = "Error during SSL Engine bio new read: ";
  } else if (m_Calls.BIO_new(&m_WriteBIO, bioType) != 1) {
    failed = "Error during SSL Engine bio new write: ";
  } else if (m_Calls.SSL_new(&m_Handle, libraryContext) != 1) {
    // Whatever the failed call left in the pointer, null keeps the destructor from freeing it as a
    // connection.
    m_Handle = nullptr;
    failed = "Error during SSL Engine new: ";
  } else if (m_Calls.SSL_set_bio(m_Handle, m_ReadBIO, m_WriteBIO) != 1) {
    // The BIOs are still the engine's.
    (void)m_Calls.SSL_free(m_Handle);  // a connection that took nothing over; nothing to report
    // Without this the destructor would free the connection a second time and skip the two BIOs.
    m_Handle = nullptr;
    failed = "Error during SSL Engine set bio: ";
  } else if (m_Calls.SSL_set_type(m_Handle, getType() == TypeInitiator ? kInitiatorType : kAcceptorType) != 1) {
    failed = "Error during SSL Engine set type: ";
  } else if ((verify || verifyMode == kVerifyModeAlways) &&
             m_Calls.SSL_set_verify_mode(m_Handle, verify ? kVerifyPeer : kVerifyNone) != 1) {
    failed = "Error during SSL Engine set verify mode: ";
  }
  if (failed != nullptr) {
    if (!traceFailedStep) return false;
    viz::string description(getAllocator());
    getErrorDescription(description);
    CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Trace_Error, failed << description.c_str());
    return false;
  }
  // Comes last, so an engine that failed above holds no output buffers.
  allocateBuffers();
  return true;
}

Engine::Result LibraryEngine::evaluate(const void* inputData, std::size_t inputLength, const void*& outputData,
                                  std::size_t& outputLength) {
  // Passing *this as a LibraryEngine lets the template call the private members below directly,
  // which the friend declaration permits.
  return evaluateThrough(*this, inputData, inputLength, outputData, outputLength);
}

Engine::Result LibraryEngine::encrypt(const void* inputData, std::size_t inputLength, const void*& outputData,
                                 std::size_t& outputLength) {
  return encryptThrough(*this, inputData, inputLength, outputData, outputLength);
}

Engine::Result LibraryEngine::decrypt(const void* inputData, std::size_t inputLength, const void*& outputData,
                                 std::size_t& outputLength) {
  return decryptThrough(*this, inputData, inputLength, outputData, outputLength);
}

// The names are the library's view: what arrives from the network goes into the BIO the library
// reads, and readNetwork empties the one it writes.
int LibraryEngine::writeNetwork(const void* data, int length) { return m_Calls.BIO_write(m_ReadBIO, data, length); }

int LibraryEngine::readNetwork(void* buffer, int room) { return m_Calls.BIO_read(m_WriteBIO, buffer, room); }

int LibraryEngine::stepHandshake() {
  return getType() == TypeInitiator ? m_Calls.SSL_connect(m_Handle) : m_Calls.SSL_accept(m_Handle);
}

int LibraryEngine::writePlain(const void* data, int length) { return m_Calls.SSL_write(m_Handle, data, length); }

int LibraryEngine::readPlain(void* buffer, int room) { return m_Calls.SSL_read(m_Handle, buffer, room); }

// Must be given the result of the call just made on this connection. For example, cause 4 gives
// WantRead, 6 gives PeerClosed, and 0 gives WantWrite, so that the handshake goes on.
MemoryEngine::Stall LibraryEngine::stallOf(int result) {
  // Matches no case below, so a library that reports success without setting a cause ends as
  // Failed.
  int cause = -1;
  if (m_Calls.SSL_check_last_io(m_Handle, result, &cause) != 1) return Stall::NoStatus;
  switch (cause) {
    case kCauseShouldRead:
      return Stall::WantRead;
    case kCauseShouldWrite:
    case kCauseNone:
      return Stall::WantWrite;
    case kCauseClosed:
      return Stall::PeerClosed;
    default:
      return Stall::Failed;
  }
}

bool LibraryEngine::lastErrorIsVerification() const { return isVerificationError(m_SslError); }

// Chooses by m_SslError, so the error description must be fetched for this failure first;
// otherwise an older number decides.
void LibraryEngine::raiseHandshakeError(const char* text) {
  if (lastErrorIsVerification()) throwError(__FILE__, __LINE__, Crypto__ErrorSSLCertificateValidation(), text);
  throwError(__FILE__, __LINE__, Crypto__ErrorSSLHandshake(), text);
}

void LibraryEngine::raiseShortWrite() { throw viz::runtime_error(__FILE__, __LINE__, "SSL_write input != got"); }

char* LibraryEngine::getCipherSuite(viz::allocator& allocator) {
  if (m_Handle == nullptr) return nullptr;
  void* suite = nullptr;
  const char* name = nullptr;
  // The order matters: suite is passed on only after the first call filled it, and copyName needs
  // a name that is not null.
  if (m_Calls.SSL_get_cipher_suite_used(m_Handle, &suite) != 1 ||
      m_Calls.SSL_CIPHER_SUITE_get_name_info(suite, &name) != 1 || name == nullptr) {
    return nullptr;
  }
  return copyName(name, allocator);
}

void LibraryEngine::cleanErrorStack() { m_Calls.aux_free_error(); }

void LibraryEngine::appendPrintedError(const LibraryTlsCalls& calls, viz::string& text) {
  void* bio = nullptr;
  if (calls.BIO_new(&bio, kErrorBio) != 1) return;
  // A library that prints nothing leaves the BIO empty, which the read below
  // sees.
  (void)calls.SSL_API_print_error(bio, 0);
  char lines[kErrorTextRoom];
  // Takes at most 1024 bytes in one read; longer text is dropped with the BIO.
  const int n = calls.BIO_read(bio, lines, static_cast<int>(sizeof lines));
  if (n > 0) {
    // The room's last byte is never taken: a terminated text leaves its
    // zero there.
    std::size_t length = std::min<std::size_t>(static_cast<std::size_t>(n), kErrorTextRoom - 1);
    // Without a zero byte, find returns the end and length stays as it is. For "first
    // line\nsecond\0hidden\nmore", 29 bytes are read, length becomes 17 and the appended text is
    // "first line,second".
    length = static_cast<std::size_t>(std::find(lines, lines + length, '\0') - lines);
    std::replace(lines, lines + length, '\n', ',');
    text.append(lines, length);
  }
  (void)calls.BIO_free_all(bio);  // a memory BIO of our own; nothing to report
}

}  // namespace SSL
}  // namespace Crypto
