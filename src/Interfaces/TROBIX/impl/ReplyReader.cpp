/*
 * Reads a reply packet from a session's stream in two steps, both through one loop that repeats
 * receive until the asked number of bytes is there. The fixed headers come first, because their
 * length field and segment kind decide whether the caller's buffer can take the packet. The rest
 * then goes directly behind the copied headers. Both steps share one stop watch, so its limit
 * covers the packet as a whole.
 */
#include "Interfaces/TROBIX/impl/ReplyReader.hpp"

#include <cstring>

#include "BasisClient/Execution/Context.hpp"
#include "BasisClient/Execution/ContextState.hpp"
#include "Interfaces/TROBIX/impl/StopWatch.hpp"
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

constexpr std::uint32_t kNoTimeout = 0xFFFFFFFFu;
constexpr std::uint32_t kMaxVarPartLength = 0x7FFFFFDF;

// Puts the value together byte by byte, so neither the host's byte order nor the alignment of p
// matters: 10 01 00 00 gives 0x110, or 272.
std::uint32_t readU32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

[[noreturn]] void fail(const NamedErrorCode& code) {
  viz::runtime_error e(__FILE__, __LINE__, code);
  viz::tThrow(e);
}

}  // namespace

std::int64_t receiveExactly(Communication::Raw::Stream& stream, Communication::Raw::Stream& timeouts, void* buffer,
                            std::size_t size, const support::StopWatch& watch) {
  if (size == 0) return 0;
  Execution::ContextStateScope state(Execution::Context::self(), Execution::ContextState::NetworkRead);
  std::int64_t total = 0;
  unsigned char* position = static_cast<unsigned char*>(buffer);
  while (size > 0) {
    // The time left is set anew before each receive, so a reply that trickles in cannot get the
    // full limit for every piece.
    if (watch.hasLimit()) timeouts.setTimeout(static_cast<std::uint32_t>(watch.timeLeft()));
    std::int64_t time = 0;
    const std::size_t n = stream.receive(position, size, time);
    // Taken back at once, so that a later read without a limit does not inherit this one.
    if (watch.hasLimit()) timeouts.setTimeout(kNoTimeout);
    position += n;
    size -= n;
    total += time;
  }
  return total;
}

void receiveReplyPacket(Communication::Raw::Stream& stream, Communication::Raw::Stream& timeouts, void*& buffer,
                        std::size_t buffersize, std::size_t& receivedbytes, std::int64_t& receivetime,
                        const support::StopWatch& watch, viz::allocator& allocator) {
  receivedbytes = 0;
  receivetime = 0;
  unsigned char header[P::kPacketHeaderAndReplySegmentHeaderSize];
  std::int64_t time = receiveExactly(stream, timeouts, header, sizeof header, watch);
  const std::uint32_t varpart = readU32(header + 12);
  if (varpart > kMaxVarPartLength) fail(ERR_TROBIX_REPLY_TOO_LARGE);
  // The segment header already read must lie inside the var part.
  if (varpart < P::kSegmentHeaderSize) fail(ERR_TROBIX_PROTOCOL_ERROR);
  const std::size_t total = static_cast<std::size_t>(varpart) + P::kPacketHeaderSize;
  void* fresh = nullptr;
  unsigned char* target = static_cast<unsigned char*>(buffer);
  // A var part of 1000 needs 1032 bytes with the 32-byte packet header. The segment kind is
  // already among the bytes read, so the buffer is chosen before the rest arrives.
  if (buffersize < total || header[P::kPacketHeaderSize + 12] == P::SegmentKind_Error) {
    fresh = allocator.allocate(total);
    target = static_cast<unsigned char*>(fresh);
  }
  try {
    std::memcpy(target, header, sizeof header);
    // The check against the segment header size keeps this difference from wrapping: the smallest
    // var part, 24, leaves 0 bytes, and receiveExactly returns at once.
    time += receiveExactly(stream, timeouts, target + sizeof header, total - sizeof header, watch);
  } catch (...) {
    if (fresh != nullptr) allocator.deallocate(fresh);
    throw;
  }
  // The outputs are set only after the last read, so after a failure receivedbytes and receivetime
  // are still 0.
  if (fresh != nullptr) buffer = fresh;
  receivedbytes = total;
  receivetime = time;
}

}  // namespace TROBIX
