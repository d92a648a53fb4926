#pragma once
// Reading from a session's stream: exactly N bytes under a stop watch, and
// one whole reply packet in two steps (56 header bytes, then the rest
// straight into its final buffer).
//
// Time-outs are set on `timeouts`, the socket adapter beneath any filter, so
// that they bound the reads also under TLS. Failures throw viz exceptions.

#include <cstddef>
#include <cstdint>

#include "Interfaces/TROBIX/impl/Runtime.hpp"

namespace viz {
class allocator;
}  // namespace viz

namespace Communication {
namespace Raw {
class Stream;
}  // namespace Raw
}  // namespace Communication

namespace TROBIX {

namespace support {
struct StopWatch;
}  // namespace support

// Reads exactly `size` bytes; returns the microseconds spent in the system
// calls. A stop watch without limit reads without time-out.
std::int64_t receiveExactly(Communication::Raw::Stream& stream, Communication::Raw::Stream& timeouts, void* buffer,
                            std::size_t size, const support::StopWatch& watch);

// Reads one reply packet. When `buffersize` cannot hold it, or its first
// segment is an error segment, it goes into a new buffer from `allocator`
// that replaces `buffer` (the old buffer stays the caller's); nothing is
// allocated otherwise. Throws ERR_TROBIX_REPLY_TOO_LARGE for a var part above
// 0x7FFFFFDF and ERR_TROBIX_PROTOCOL_ERROR for one below 24, right after the
// header bytes; on any failure a new buffer is freed again and `buffer` kept.
void receiveReplyPacket(Communication::Raw::Stream& stream, Communication::Raw::Stream& timeouts, void*& buffer,
                        std::size_t buffersize, std::size_t& receivedbytes, std::int64_t& receivetime,
                        const support::StopWatch& watch, viz::allocator& allocator);

// Whether the reply of `length` bytes at `reply` answers the request that
// went out with `sessionId` and `packetCount`: its header must carry both.
// A reply that does not belongs to another request (a doubled or a stray
// one), and every later reply on that session would be one late. Then
// `error` gets the code of ERR_TROBIX_PROTOCOL_ERROR and a text naming what
// was sent and what came back. A reply shorter than a header is left to the
// structure check and passes here.
bool replyAnswersRequest(const void* reply, std::size_t length, std::uint64_t sessionId, std::int32_t packetCount,
                         Runtime::Error& error);

}  // namespace TROBIX
