/*
 * Runs TLS over a predecessor stream by passing whole records between that stream and an Engine.
 * create picks the context and builds an Initiator or Acceptor, whose connect or accept makes the
 * engine and steps it until the handshake is finished; send and the blocking receive raise until
 * then. Incoming records are assembled in m_Record, which the handshake and receive share, so each
 * record must be unwrapped before the next is read. Plaintext that did not fit the caller's buffer
 * waits in m_AppData, and the receive calls and waitMessage look there before turning to the
 * predecessor.
 */
#include "Crypto/SSL/Filter.hpp"

#include <sys/uio.h>

#include <cstring>
#include <new>

#include "Crypto/Common/ErrorCodes.hpp"
#include "Crypto/Common/Tracing.hpp"
#include "Crypto/Configuration/Configuration.hpp"
#include "viz/base/allocator.hpp"

namespace Crypto {
namespace SSL {

namespace {
// A TLS record header is one byte of content type, two of version and two of body length.
const std::size_t kHeaderLength = 5;
// In milliseconds, as waitMessage takes it; applies to each wait in accept, not to the handshake
// as a whole.
const std::uint32_t kAcceptWait = 3000;

// Total size of the record, header included. The length field is big-endian and counts the body
// alone: bytes 01 02 give 5 + 258 = 263. Two bytes cap the result at 5 + 65535 = 65540, which
// bounds what reserveRecord is asked for.
std::size_t recordLength(const unsigned char* header) {
  return kHeaderLength + (static_cast<std::size_t>(header[3]) << 8 | header[4]);
}

bool handshakeOver(Engine::Result status) { return status == Engine::NotHandshaking || status == Engine::Finished; }
}  // namespace

// The type and context checks come before the allocation, so neither early exit has memory to give
// back. An unknown type yields null without an error, while a missing context raises. A ctype
// other than INTERNAL or SMART_DATA_ACCESS takes the external context.
Filter* Filter::create(Communication::Raw::Stream& predecessor, Type type, ContextType ctype,
                       const ConfigurationHndl& configuration, viz::allocator& allocator) {
  if (type != TypeInitiator && type != TypeAcceptor) return nullptr;
  const ContextHndl context = ctype == INTERNAL            ? configuration->getInternalSSLContext()
                              : ctype == SMART_DATA_ACCESS ? configuration->getSystemPKISSLContext()
                                                           : configuration->getExternalSSLContext();
  if (!context.is_valid()) {
    throwError(__FILE__, __LINE__, Crypto__ErrorSSLCreateFilter(), "no TLS context is available");
  }
  void* memory = allocator.allocate(type == TypeInitiator ? sizeof(Initiator) : sizeof(Acceptor));
  // Placement new does not release the caller's memory when a constructor throws, so it is
  // returned here before the exception goes on.
  try {
    if (type == TypeInitiator) return new (memory) Initiator(predecessor, type, configuration, context, allocator);
    return new (memory) Acceptor(predecessor, type, configuration, context, allocator);
  } catch (...) {
    allocator.deallocate(memory);
    throw;
  }
}

// m_hEngine is left out of the list and starts as an empty handle; connect and accept make an
// engine when they find it so, and established() reports false until then.
Filter::Filter(Communication::Raw::Stream& predecessor, Type type, const ConfigurationHndl& configuration,
               const ContextHndl& context, viz::allocator& allocator)
    : Communication::Raw::Filter(predecessor),
      m_hConfiguration(configuration),
      m_hContext(context),
      m_AppData(nullptr),
      m_AppOffset(0),
      m_AppLength(0),
      m_AppCapacity(0),
      m_Record(nullptr),
      m_RecordCapacity(0),
      m_RecordLength(0),
      m_Allocator(allocator),
      m_Type(type) {}

// Handles are dropped from the dependent to its source: the engine, then the context that created
// it, then the configuration that supplied the context.
Filter::~Filter() {
  m_hEngine = EngineHndl();
  m_hContext = ContextHndl();
  m_hConfiguration = ConfigurationHndl();
  if (m_AppData != nullptr) m_Allocator.deallocate(m_AppData);
  if (m_Record != nullptr) m_Allocator.deallocate(m_Record);
}

const char* Filter::typeName() const { return convertContextTypeToString(m_hContext->getContextType()); }

bool Filter::established() const { return m_hEngine.is_valid() && handshakeOver(m_hEngine->getHandshakeStatus()); }

EngineHndl Filter::makeEngine(Engine::Type type) {
  EngineHndl engine = m_hContext->createEngine(type, m_Allocator);
  if (!engine.is_valid()) {
    CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Trace_Error, "Filter: " << typeName() << ": failed to create SSL engine!");
    throwError(__FILE__, __LINE__, Crypto__ErrorSSLCreateEngine(), "Failed to create SSL engine!");
  }
  return engine;
}

// The predecessor may take fewer bytes than offered, so the rest is offered again. Time is added
// to the caller's total, not reset, which lets one total span several records; a length of zero
// sends nothing.
void Filter::sendAll(const void* data, std::size_t length, std::int64_t& time) {
  const auto* bytes = static_cast<const unsigned char*>(data);
  std::size_t sent = 0;
  while (sent < length) {
    std::int64_t t = 0;
    sent += m_Predecessor->send(bytes + sent, length - sent, t);
    time += t;
  }
}

bool Filter::receiveExactly(unsigned char* data, std::size_t length, std::int64_t& time, bool mayStop) {
  std::size_t got = 0;
  while (got < length) {
    std::int64_t t = 0;
    const std::size_t n = m_Predecessor->receive(data + got, length - got, t);
    time += t;
    // Stopping is possible just before the first byte. Once part of the data has been taken,
    // returning would lose the position inside the record, so an empty read is then simply
    // retried.
    if (n == 0 && mayStop && got == 0 && m_Predecessor->getMode() == ModeNonBlocking) return false;
    got += n;
  }
  return true;
}

void Filter::reserveRecord(std::size_t length) {
  if (length <= m_RecordCapacity) return;
  // The new block is obtained before the old one is released, so if allocate throws, m_Record and
  // its capacity still match.
  auto* grown = static_cast<unsigned char*>(m_Allocator.allocate(length));
  if (m_Record != nullptr) m_Allocator.deallocate(m_Record);
  m_Record = grown;
  m_RecordCapacity = length;
}

bool Filter::readRecord(std::int64_t& time, bool mayStop) {
  unsigned char header[kHeaderLength];
  if (!receiveExactly(header, kHeaderLength, time, mayStop)) return false;
  const std::size_t length = recordLength(header);
  reserveRecord(length);
  std::memcpy(m_Record, header, kHeaderLength);
  // Stays zero while the body is read, so an exception there does not leave a length that claims a
  // complete record.
  m_RecordLength = 0;
  // The header has been consumed by now, so the body read may not stop early, even on a
  // non-blocking predecessor.
  receiveExactly(m_Record + kHeaderLength, length - kHeaderLength, time, false);
  m_RecordLength = length;
  return true;
}

namespace {
// Raises the same error code as makeEngine; the engine's own description in the text tells a
// failed handshake step from a failed creation.
[[noreturn]] void initiatorStepFailed(const char* typeName, viz::string& description) {
  CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Trace_Error,
               "Filter::Initiator::connect " << typeName << ": failed to create SSL engine: " << description.c_str());
  throwError(__FILE__, __LINE__, Crypto__ErrorSSLCreateEngine(), description.c_str());
}
}  // namespace

void Filter::Initiator::connect() {
  CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Trace_Debug, "ENTER Filter::Initiator::connect (SSL " << typeName() << ")");
  // An engine left by an earlier connect that returned for lack of data is kept, so the handshake
  // goes on from where it stood.
  if (!m_hEngine.is_valid()) m_hEngine = makeEngine(Engine::TypeInitiator);
  std::size_t inputLength = 0;
  std::int64_t time = 0;
  while (m_hEngine->getHandshakeStatus() != Engine::Finished) {
    const void* output = nullptr;
    std::size_t outputLength = 0;
    // The first pass has no input and lets the engine produce the opening message; later passes
    // feed it the record just read and collect the answer.
    const Engine::Result result = m_hEngine->wrap(m_Record, inputLength, output, outputLength);
    inputLength = 0;
    if (result != Engine::Finished && result != Engine::NeedUnwrap && result != Engine::NeedWrap) {
      viz::string description(m_Allocator);
      m_hEngine->getErrorDescription(description);
      initiatorStepFailed(typeName(), description);
    }
    // The TLS 1.3 client Finished comes together with Finished: it must
    // reach the server, or the server never completes.
    sendAll(output, outputLength, time);
    if (result == Engine::Finished) break;
    if (!readRecord(time, true)) return;  // non-blocking: a later connect resumes
    inputLength = m_RecordLength;
  }
}

// Mirrors connect with the roles turned: a record is read first, then unwrap consumes it and
// yields the reply. Each record is pieced together from `data` and then the predecessor, and the
// border between the two may fall anywhere, even inside a header.
void Filter::Acceptor::accept(const void* data, std::size_t length) {
  if (!m_hEngine.is_valid()) m_hEngine = makeEngine(Engine::TypeAcceptor);
  m_hEngine->cleanErrorStack();
  std::int64_t time = 0;
  const auto* input = static_cast<const unsigned char*>(data);
  std::size_t unread = input != nullptr ? length : 0;
  while (m_hEngine->getHandshakeStatus() != Engine::Finished) {
    // Bytes the caller already read come first; the predecessor follows.
    unsigned char header[kHeaderLength];
    std::size_t have = 0;
    while (have < kHeaderLength && unread > 0) {
      header[have++] = *input++;
      --unread;
    }
    if (have < kHeaderLength) {
      m_Predecessor->waitMessage(kAcceptWait);
      // With 3 header bytes from `data`, the other 2 are read here and the read may not stop,
      // since those 3 live in a local array and would be lost. With none, `data` is used up and
      // returning loses nothing.
      if (!receiveExactly(header + have, kHeaderLength - have, time, have == 0)) return;
    }
    const std::size_t recordSize = recordLength(header);
    reserveRecord(recordSize);
    std::memcpy(m_Record, header, kHeaderLength);
    std::size_t body = kHeaderLength;
    // For a record of 105 bytes the body needs 100: with 40 unread, 40 are copied and 60 come from
    // the predecessor; with 130 unread, 100 are copied and 30 stay for the next record.
    const std::size_t fromInput = unread < recordSize - body ? unread : recordSize - body;
    if (fromInput > 0) std::memcpy(m_Record + body, input, fromInput);
    input += fromInput;
    unread -= fromInput;
    body += fromInput;
    if (body < recordSize) {
      m_Predecessor->waitMessage(kAcceptWait);
      receiveExactly(m_Record + body, recordSize - body, time, false);
    }
    const void* output = nullptr;
    std::size_t outputLength = 0;
    const Engine::Result result = m_hEngine->unwrap(m_Record, recordSize, output, outputLength);
    if (result != Engine::Finished && result != Engine::NeedUnwrap && result != Engine::NeedWrap) {
      viz::string description(m_Allocator);
      m_hEngine->getErrorDescription(description);
      CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Trace_Error,
                   "Filter::Acceptor::accept " << typeName() << ": error during SSL handshake: " << description.c_str());
      throwError(__FILE__, __LINE__, Crypto__ErrorSSLHandshake(), description.c_str());
    }
    sendAll(output, outputLength, time);
  }
}

std::size_t Filter::send(const void* data, std::size_t length, std::int64_t& time) {
  CRYPTO_TRACE(TRACE_CRYPTO_SSL_PACKET, Diagnose::Trace_Debug, "ENTER Filter::send: length=" << length);
  time = 0;
  if (!established()) {
    throwError(__FILE__, __LINE__, Crypto__ErrorSSLHandshake(), "send before the TLS handshake has finished");
  }
  const std::size_t chunk = m_hEngine->getPacketBufferSize();
  const auto* bytes = static_cast<const unsigned char*>(data);
  // With a packet size of 16384, 40000 bytes go out as records of 16384, 16384 and 7232 plaintext
  // bytes. A length of zero produces no record.
  for (std::size_t offset = 0; offset < length; offset += chunk) {
    const std::size_t piece = length - offset < chunk ? length - offset : chunk;
    const void* output = nullptr;
    std::size_t outputLength = 0;
    m_hEngine->wrap(bytes + offset, piece, output, outputLength);
    sendAll(output, outputLength, time);
  }
  return length;
}

// Joins the buffers first so that small ones share a record: 3, 0 and 4 bytes leave as one record
// of 7, not one per buffer. The joined copy is freed on success and on failure alike.
std::size_t Filter::send(const struct iovec* buffers, int count, std::int64_t& time) {
  CRYPTO_TRACE(TRACE_CRYPTO_SSL_PACKET, Diagnose::Trace_Debug, "ENTER Filter::send: size=" << count);
  time = 0;
  std::size_t total = 0;
  for (int i = 0; i < count; ++i) total += buffers[i].iov_len;
  auto* gathered = static_cast<unsigned char*>(m_Allocator.allocate(total == 0 ? 1 : total));
  std::size_t at = 0;
  for (int i = 0; i < count; ++i) {
    // An empty buffer may have a null base, which memcpy must not be given even for zero bytes.
    if (buffers[i].iov_len != 0) std::memcpy(gathered + at, buffers[i].iov_base, buffers[i].iov_len);
    at += buffers[i].iov_len;
  }
  try {
    send(gathered, total, time);
  } catch (...) {
    m_Allocator.deallocate(gathered);
    throw;
  }
  m_Allocator.deallocate(gathered);
  return total;
}

// Callers make sure that m_AppLength is above zero. With 6 bytes left and room for 4, it returns 4
// and moves the offset to 4, leaving 2 for the next call.
std::size_t Filter::handOut(void* data, std::size_t length) {
  const std::size_t n = m_AppLength < length ? m_AppLength : length;
  std::memcpy(data, m_AppData + m_AppOffset, n);
  m_AppOffset += n;
  m_AppLength -= n;
  if (m_AppLength == 0) m_AppOffset = 0;
  return n;
}

std::size_t Filter::receive(void* data, std::size_t length, std::int64_t& time) {
  CRYPTO_TRACE(TRACE_CRYPTO_SSL_PACKET, Diagnose::Trace_Debug, "ENTER Filter::receive: appLength=" << length);
  time = 0;
  if (!established()) {
    throwError(__FILE__, __LINE__, Crypto__ErrorSSLHandshake(), "receive before the TLS handshake has finished");
  }
  // Plaintext left over from the last record is handed out without a read.
  if (m_AppLength > 0) return handOut(data, length);
  const void* output = nullptr;
  std::size_t outputLength = 0;
  Engine::Result result = Engine::NeedUnwrap;
  // NeedUnwrap means the record carried nothing for the caller, as with session tickets sent after
  // the handshake, so reading goes on to the next one.
  while (result == Engine::NeedUnwrap) {
    readRecord(time, false);
    result = m_hEngine->unwrap(m_Record, m_RecordLength, output, outputLength);
  }
  const std::size_t n = outputLength < length ? outputLength : length;
  if (n > 0) std::memcpy(data, output, n);
  // A record of 10 plaintext bytes read with room for 4 leaves 6 here. This point is reached only
  // with no earlier leftover, so the old buffer can be replaced without saving its contents.
  if (outputLength > n) {
    const std::size_t rest = outputLength - n;
    if (rest > m_AppCapacity) {
      auto* grown = static_cast<unsigned char*>(m_Allocator.allocate(rest));
      if (m_AppData != nullptr) m_Allocator.deallocate(m_AppData);
      m_AppData = grown;
      m_AppCapacity = rest;
    }
    std::memcpy(m_AppData, static_cast<const unsigned char*>(output) + n, rest);
    m_AppOffset = 0;
    m_AppLength = rest;
  }
  return n;
}

// In non-blocking mode this serves just plaintext that is already decrypted and does not touch the
// predecessor. Zero means none is at hand, and an unfinished handshake also gives zero instead of
// an error.
std::size_t Filter::receive(void* data, std::size_t length, Mode mode, std::int64_t& time) {
  if (mode == ModeBlocking) return receive(data, length, time);
  time = 0;
  if (!established() || m_AppLength == 0) return 0;
  return handOut(data, length);
}

void Filter::waitMessage(std::uint32_t milliseconds) {
  // Leftover plaintext has already been taken off the predecessor, so waiting there could last the
  // full time although data is ready.
  if (m_AppLength > 0) return;
  m_Predecessor->waitMessage(milliseconds);
}

}  // namespace SSL
}  // namespace Crypto
