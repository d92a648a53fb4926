#include "Interfaces/TROBIX/impl/runtime/ReplyReader.hpp"

#include <cstdio>
#include <cstring>

#include "BasisClient/Execution/Context.hpp"
#include "BasisClient/Execution/ContextState.hpp"
#include "Interfaces/TROBIX/impl/runtime/StopWatch.hpp"
#include "Interfaces/TROBIX/impl/support/ReadAheadStream.hpp"
#include "Interfaces/TROBIX/impl/support/Stream.hpp"
#include "api/Communication/Protocol/ClientErrorCodes.hpp"
#include "api/Communication/Protocol/Enumerations.hpp"
#include "api/Communication/Protocol/RawLayout.hpp"
#include "viz/base/allocator.hpp"
#include "viz/base/exception.hpp"
#include "viz/base/stdexcept.hpp"

namespace TROBIX {

namespace {

namespace P = Communication::Protocol;

using replyreading::kNoTimeout;
constexpr std::uint32_t kMaxVarPartLength = 0x7FFFFFDF;

// The wire's byte order is the host's (RawLayout.hpp makes sure of it).
std::uint32_t readU32(const unsigned char* p) { return P::impl::load<std::uint32_t>(p); }

[[noreturn]] void fail(const NamedErrorCode& code) {
  viz::runtime_error e(__FILE__, __LINE__, code);
  viz::tThrow(e);
}

std::uint64_t sessionIdOf(const unsigned char* header) { return P::impl::load<std::uint64_t>(header); }

std::int32_t packetCountOf(const unsigned char* header) { return static_cast<std::int32_t>(readU32(header + 8)); }

using replyreading::isErrorSegment;

// The reply's size by its packet header alone; throws for a var part this
// client does not read.
std::size_t varPartJudged(const unsigned char* header) {
  const std::uint32_t varpart = readU32(header + 12);
  if (varpart > kMaxVarPartLength) fail(ERR_TROBIX_REPLY_TOO_LARGE);
  // A reply holds at least one segment header: one whose var part is too
  // short for it cannot be whole, and waiting for its segment header would
  // wait for bytes the peer never means to send.
  if (varpart < P::kSegmentHeaderSize) fail(ERR_TROBIX_PROTOCOL_ERROR);
  return static_cast<std::size_t>(varpart) + P::kPacketHeaderSize;
}

}  // namespace

inline bool ExpectedReply::admits(const unsigned char* header) noexcept {
  const bool sameSession = sessionIdOf(header) == m_sessionId;
  const bool anySession = m_logon && (m_sessionId == 0 || isErrorSegment(header));
  if ((sameSession || anySession) && packetCountOf(header) == m_packetCount) {
    m_answered = sameSession;
    return true;
  }
  m_refused = true;
  std::memcpy(m_refusedHeader, header, sizeof m_refusedHeader);
  return false;
}

void ExpectedReply::describeRefusal(Runtime::Error& error) const {
  // Its answer is known to be no: only the text is wanted.
  if (m_refused) (void)replyAnswersRequest(m_refusedHeader, sizeof m_refusedHeader, m_sessionId, m_packetCount, error);
}

namespace {

// receiveExactly for a caller that holds the thread's network-read state.
// `received` (when given) counts the bytes that came, also when a read throws.
// One receive of at most `size` bytes under the call's time limit; gives
// how many came (at least one: the stream throws for an end).
std::size_t receiveSome(Communication::Raw::Stream& stream, Communication::Raw::Stream& timeouts, unsigned char* position,
                        std::size_t size, const support::StopWatch& watch, std::int64_t& total) {
  if (watch.hasLimit()) timeouts.setTimeout(static_cast<std::uint32_t>(watch.timeLeft()));
  std::int64_t time = 0;
  const std::size_t n = stream.receive(position, size, time);
  if (watch.hasLimit()) timeouts.setTimeout(kNoTimeout);
  total += time;
  return n;
}

std::int64_t readExactly(Communication::Raw::Stream& stream, Communication::Raw::Stream& timeouts, void* buffer,
                         std::size_t size, const support::StopWatch& watch, std::size_t* received = nullptr) {
  std::int64_t total = 0;
  unsigned char* position = static_cast<unsigned char*>(buffer);
  while (size > 0) {
    const std::size_t n = receiveSome(stream, timeouts, position, size, watch, total);
    position += n;
    size -= n;
    if (received != nullptr) *received += n;
  }
  return total;
}

}  // namespace

std::int64_t receiveExactly(Communication::Raw::Stream& stream, Communication::Raw::Stream& timeouts, void* buffer,
                            std::size_t size, const support::StopWatch& watch, std::size_t& received) {
  received = 0;
  if (size == 0) return 0;
  Execution::ContextStateScope state(Execution::ContextState::NetworkRead);
  return readExactly(stream, timeouts, buffer, size, watch, &received);
}

std::int64_t receiveExactly(Communication::Raw::Stream& stream, Communication::Raw::Stream& timeouts, void* buffer,
                            std::size_t size, const support::StopWatch& watch) {
  std::size_t received = 0;
  return receiveExactly(stream, timeouts, buffer, size, watch, received);
}

// The var part must be one this client reads, whichever request the reply
// answers (judged first, as the header read in pieces is judged before its
// segment header comes); then `expected` (when given) must admit the reply.
std::size_t replyreading::admittedSize(const unsigned char* header, ExpectedReply* expected) {
  const std::size_t total = varPartJudged(header);
  if (expected != nullptr && !expected->admits(header)) fail(ERR_TROBIX_PROTOCOL_ERROR);
  return total;
}

// Reads the header block on from the `have` bytes of it in `header`; the
// packet header is judged as soon as it is whole, before the segment header
// is waited for. Each receive asks for the whole rest of the block, so a
// header that comes at once is read in one receive, as before the judging.
std::int64_t replyreading::completeHeader(Communication::Raw::Stream& stream, Communication::Raw::Stream& timeouts,
                                          unsigned char* header, std::size_t have, const support::StopWatch& watch) {
  std::int64_t time = 0;
  bool judged = false;
  while (have < kHeader) {
    if (!judged && have >= P::kPacketHeaderSize) {
      (void)varPartJudged(header);  // judged again with the rest: only a refusal counts here
      judged = true;
    }
    have += receiveSome(stream, timeouts, header + have, kHeader - have, watch, time);
  }
  return time;
}

namespace {

// The buffer a reply of `total` bytes goes into: the caller's, or a new one
// (also left in `fresh`) for a reply it cannot hold or an error reply.
unsigned char* replyBuffer(const unsigned char* header, std::size_t total, void* buffer, std::size_t buffersize,
                           viz::allocator& allocator, void*& fresh) {
  if (buffersize >= total && !isErrorSegment(header)) return static_cast<unsigned char*>(buffer);
  fresh = allocator.allocate(total);
  return static_cast<unsigned char*>(fresh);
}

// Reads the reply's bytes behind the `have` first ones in `target`; a new
// buffer is freed again when that fails, and becomes `buffer` otherwise.
// Gives the time of the reads.
std::int64_t readRest(Communication::Raw::Stream& stream, Communication::Raw::Stream& timeouts,
                      unsigned char* target, std::size_t have, std::size_t total, void* fresh, void*& buffer,
                      const support::StopWatch& watch, viz::allocator& allocator) {
  std::int64_t time = 0;
  try {
    time = readExactly(stream, timeouts, target + have, total - have, watch);
  } catch (...) {
    if (fresh != nullptr) allocator.deallocate(fresh);
    throw;
  }
  if (fresh != nullptr) buffer = fresh;
  return time;
}

// The header read into a buffer of its own, then the rest.
void readReply(Communication::Raw::Stream& stream, Communication::Raw::Stream& timeouts, void*& buffer,
               std::size_t buffersize, std::size_t& receivedbytes, std::int64_t& receivetime,
               const support::StopWatch& watch, viz::allocator& allocator, ExpectedReply* expected, std::int64_t time) {
  unsigned char header[P::kPacketHeaderAndReplySegmentHeaderSize];
  time += replyreading::completeHeader(stream, timeouts, header, 0, watch);
  const std::size_t total = replyreading::admittedSize(header, expected);
  void* fresh = nullptr;
  unsigned char* target = replyBuffer(header, total, buffer, buffersize, allocator, fresh);
  std::memcpy(target, header, sizeof header);
  time += readRest(stream, timeouts, target, sizeof header, total, fresh, buffer, watch, allocator);
  receivedbytes = total;
  receivetime = time;
}

}  // namespace

void receiveReplyPacket(Communication::Raw::Stream& stream, Communication::Raw::Stream& timeouts, void*& buffer,
                        std::size_t buffersize, std::size_t& receivedbytes, std::int64_t& receivetime,
                        const support::StopWatch& watch, viz::allocator& allocator, ExpectedReply* expected) {
  receiveReplyPacket(stream, timeouts, buffer, buffersize, receivedbytes, receivetime, watch, allocator, expected,
                     Execution::Context::self());
}

void receiveReplyPacket(Communication::Raw::ReadAheadStream& stream, Communication::Raw::Stream& timeouts,
                        void*& buffer, std::size_t buffersize, std::size_t& receivedbytes, std::int64_t& receivetime,
                        const support::StopWatch& watch, viz::allocator& allocator, ExpectedReply* expected) {
  receiveReplyPacket(stream, timeouts, buffer, buffersize, receivedbytes, receivetime, watch, allocator, expected,
                     Execution::Context::self());
}

void receiveReplyPacket(Communication::Raw::Stream& stream, Communication::Raw::Stream& timeouts, void*& buffer,
                        std::size_t buffersize, std::size_t& receivedbytes, std::int64_t& receivetime,
                        const support::StopWatch& watch, viz::allocator& allocator, ExpectedReply* expected,
                        Execution::Context& self) {
  receivedbytes = 0;
  receivetime = 0;
  // One state for the header and the body.
  Execution::ContextStateScope state(Execution::ContextStateScope::Own(), self, Execution::ContextState::NetworkRead);
  readReply(stream, timeouts, buffer, buffersize, receivedbytes, receivetime, watch, allocator, expected, 0);
}

namespace replyreading {

void finishStraight(Communication::Raw::ReadAheadStream& stream, Communication::Raw::Stream& timeouts, void*& buffer,
                    std::size_t buffersize, std::size_t have, std::size_t total, std::size_t& receivedbytes,
                    std::int64_t& receivetime, const support::StopWatch& watch, viz::allocator& allocator,
                    ExpectedReply* expected, std::int64_t time) {
  unsigned char* const mine = static_cast<unsigned char*>(buffer);
  if (total == 0) {
    // A header that came in pieces is put together as by any stream, and
    // taken as read before it is judged, as the header read on its own is.
    time += completeHeader(stream, timeouts, mine, have, watch);
    have = kHeader;
    total = replyreading::admittedSize(mine, expected);
  }
  if (have > total) {
    // Only a header read whole can have brought more: nothing is kept yet.
    stream.keep(mine + total, have - total);
    have = total;
  }
  void* fresh = nullptr;
  unsigned char* target = replyBuffer(mine, total, buffer, buffersize, allocator, fresh);
  if (target != mine) std::memcpy(target, mine, have);
  if (have < total)
    time += readRest(stream, timeouts, target, have, total, fresh, buffer, watch, allocator);
  else if (fresh != nullptr)
    buffer = fresh;
  receivedbytes = total;
  receivetime = time;
}

void readAmongKept(Communication::Raw::ReadAheadStream& stream, Communication::Raw::Stream& timeouts, void*& buffer,
                   std::size_t buffersize, std::size_t& receivedbytes, std::int64_t& receivetime,
                   const support::StopWatch& watch, viz::allocator& allocator, ExpectedReply* expected) {
  std::int64_t time = 0;
  if (stream.kept() == 0) {
    if (watch.hasLimit()) timeouts.setTimeout(static_cast<std::uint32_t>(watch.timeLeft()));
    stream.fill(time);
    if (watch.hasLimit()) timeouts.setTimeout(kNoTimeout);
  }
  // A header that came in pieces is put together as by any stream.
  if (stream.kept() < kHeader) {
    readReply(stream, timeouts, buffer, buffersize, receivedbytes, receivetime, watch, allocator, expected, time);
    return;
  }
  // Taken as read before it is judged, as the header read on its own is:
  // the bytes stay in place until the next receive.
  const unsigned char* header = stream.keptData();
  stream.consume(kHeader);
  const std::size_t total = replyreading::admittedSize(header, expected);
  void* fresh = nullptr;
  unsigned char* target = replyBuffer(header, total, buffer, buffersize, allocator, fresh);
  const std::size_t body = total - kHeader < stream.kept() ? total - kHeader : stream.kept();
  std::memcpy(target, header, kHeader + body);
  stream.consume(body);
  if (kHeader + body < total)
    time += readRest(stream, timeouts, target, kHeader + body, total, fresh, buffer, watch, allocator);
  else if (fresh != nullptr)
    buffer = fresh;
  receivedbytes = total;
  receivetime = time;
}

}  // namespace replyreading

bool replyAnswersRequest(const void* reply, std::size_t length, std::uint64_t sessionId, std::int32_t packetCount,
                         Runtime::Error& error) {
  if (reply == nullptr || length < P::kPacketHeaderSize) return true;
  const unsigned char* header = static_cast<const unsigned char*>(reply);
  const std::uint64_t repliedSession = sessionIdOf(header);
  const std::int32_t repliedCount = packetCountOf(header);
  if (repliedSession == sessionId && repliedCount == packetCount) return true;
  char text[256];
  std::snprintf(text, sizeof text,
                "Protocol error: the reply does not answer the request (reply: session id %llu, packet count %d;"
                " request: session id %llu, packet count %d)",
                static_cast<unsigned long long>(repliedSession), static_cast<int>(repliedCount),
                static_cast<unsigned long long>(sessionId), static_cast<int>(packetCount));
  error.setError(static_cast<std::int32_t>(ERR_TROBIX_PROTOCOL_ERROR.get().error_no()), text);
  return false;
}

}  // namespace TROBIX
