#pragma once
// Reading from a session's stream: exactly N bytes under a stop watch, and
// one whole reply packet in two steps (56 header bytes, then the rest
// straight into its final buffer). Over a ReadAheadStream, as the socket
// session reads, both steps of a usual reply come from one system call.
//
// Time-outs are set on `timeouts`, the socket adapter beneath any filter, so
// that they bound the reads also under TLS. Failures throw viz exceptions.

#include <cstddef>
#include <cstdint>

#include "BasisClient/Execution/Context.hpp"
#include "BasisClient/Execution/ContextState.hpp"
#include "Interfaces/TROBIX/impl/process/Runtime.hpp"
#include "Interfaces/TROBIX/impl/runtime/StopWatch.hpp"
#include "Interfaces/TROBIX/impl/support/ReadAheadStream.hpp"
#include "api/Communication/Protocol/Enumerations.hpp"
#include "api/Communication/Protocol/RawLayout.hpp"

namespace viz {
class allocator;
}  // namespace viz

namespace Communication {
namespace Raw {
class ReadAheadStream;
class Stream;
}  // namespace Raw
}  // namespace Communication

namespace Execution {
class Context;
}  // namespace Execution

namespace TROBIX {

namespace support {
struct StopWatch;
}  // namespace support

// Reads exactly `size` bytes; returns the microseconds spent in the system
// calls. A stop watch without limit reads without time-out.
std::int64_t receiveExactly(Communication::Raw::Stream& stream, Communication::Raw::Stream& timeouts, void* buffer,
                            std::size_t size, const support::StopWatch& watch);
// The same, counting in `received` the bytes that came, also when it throws.
std::int64_t receiveExactly(Communication::Raw::Stream& stream, Communication::Raw::Stream& timeouts, void* buffer,
                            std::size_t size, const support::StopWatch& watch, std::size_t& received);

// The reply a round trip waits for, given to the one receive of the
// request it made: the reply packet read (receiveReplyPacket) must carry
// `sessionId` and `packetCount`. One that does not answers
// another request (a doubled or a stray reply); it is refused right after
// its header, before its body is read, since that body may be large or
// never come and the session ends all the same. The refusal is a failed
// receive (ERR_TROBIX_PROTOCOL_ERROR); `refused` tells it apart from the
// others.
//
// Contract: give one only to the receive of a request this thread sent,
// with the header values that request went out with (the split receive
// takes them from the packet it sent), and never to a logon's or a
// reconnect's receive: their replies carry packet count 0 and would be
// refused (the logon reads its replies with a Logon one of its own). It is
// handed down the receive it is given to and judges that reply only. Only
// readers through receiveReplyPacket (the socket session) honour it;
// whoever gives one still compares the reply it gets
// (replyAnswersRequest) unless answered() says the reader already did:
// another session kind compares nothing. After a refusal
// the session is unusable, and the caller ends it as after a lost reply.
class ExpectedReply {
 public:
  ExpectedReply(std::uint64_t sessionId, std::int32_t packetCount) noexcept
      : m_sessionId(sessionId), m_packetCount(packetCount) {}
  // A logon reply (AUTHENTICATE or CONNECT), which the round trip's ExpectedReply
  // must never see: packet count 0, as its request, and `sessionId` unless
  // that is 0 (no id granted yet) or the reply is a refusal (an error
  // segment may come before any id is granted and name none).
  struct Logon {};
  ExpectedReply(Logon, std::uint64_t sessionId) noexcept : m_sessionId(sessionId), m_packetCount(0), m_logon(true) {}
  ExpectedReply(const ExpectedReply&) = delete;
  ExpectedReply& operator=(const ExpectedReply&) = delete;

  // Whether the reply whose packet and first segment headers are at
  // `header` (56 bytes) answers the request; one that does not is
  // remembered as the refusal. Defined in line where replies are read.
  inline bool admits(const unsigned char* header) noexcept;
  bool refused() const noexcept { return m_refused; }
  // Whether a reply admitted carried the session id and packet count given
  // here, both: what replyAnswersRequest asks of it, so a caller need not
  // ask again. False before any reply and for a logon reply admitted from
  // any session.
  bool answered() const noexcept { return m_answered; }
  // The refusal's code and text, as replyAnswersRequest gives them; `error`
  // is left alone when nothing was refused.
  void describeRefusal(Runtime::Error& error) const;

 private:
  const std::uint64_t m_sessionId;
  const std::int32_t m_packetCount;
  const bool m_logon = false;
  bool m_refused = false;
  bool m_answered = false;
  unsigned char m_refusedHeader[32];
};

// Reads one reply packet. When `buffersize` cannot hold it, or its first
// segment is an error segment, it goes into a new buffer from `allocator`
// that replaces `buffer` (the old buffer stays the caller's); nothing is
// allocated otherwise. Right after the header bytes, throws
// ERR_TROBIX_PROTOCOL_ERROR for a reply `expected` (when not null) does not
// admit, ERR_TROBIX_REPLY_TOO_LARGE for a var part above 0x7FFFFFDF and
// ERR_TROBIX_PROTOCOL_ERROR for one below 24; on any failure a new buffer is
// freed again and `buffer` kept.
void receiveReplyPacket(Communication::Raw::Stream& stream, Communication::Raw::Stream& timeouts, void*& buffer,
                        std::size_t buffersize, std::size_t& receivedbytes, std::int64_t& receivetime,
                        const support::StopWatch& watch, viz::allocator& allocator, ExpectedReply* expected);
// The same straight over a read-ahead. With nothing kept from before and a
// `buffersize` of at least ReadAheadStream::kCapacity, the reply is read
// into `buffer` itself (a reply that fits arrives there with no copy; bytes
// behind it are kept for the next receive), so the caller's buffer may hold
// reply bytes also when the reply goes to a new buffer or is refused.
// Otherwise the header is looked at where it arrived among the kept bytes,
// and it and the body behind it go into the reply's buffer in one copy.
// Either way as many reads of the stream beneath are made. Results and
// failures are those of the reading above.
void receiveReplyPacket(Communication::Raw::ReadAheadStream& stream, Communication::Raw::Stream& timeouts,
                        void*& buffer, std::size_t buffersize, std::size_t& receivedbytes, std::int64_t& receivetime,
                        const support::StopWatch& watch, viz::allocator& allocator, ExpectedReply* expected);
// The two above for a caller that has its thread's context at hand
// (Execution::Context::self()): the network-read state is set on `self`.
void receiveReplyPacket(Communication::Raw::Stream& stream, Communication::Raw::Stream& timeouts, void*& buffer,
                        std::size_t buffersize, std::size_t& receivedbytes, std::int64_t& receivetime,
                        const support::StopWatch& watch, viz::allocator& allocator, ExpectedReply* expected,
                        Execution::Context& self);
inline void receiveReplyPacket(Communication::Raw::ReadAheadStream& stream, Communication::Raw::Stream& timeouts,
                               void*& buffer, std::size_t buffersize, std::size_t& receivedbytes,
                               std::int64_t& receivetime, const support::StopWatch& watch, viz::allocator& allocator,
                               ExpectedReply* expected, Execution::Context& self);

// Whether the reply of `length` bytes at `reply` answers the request that
// went out with `sessionId` and `packetCount`: its header must carry both.
// A reply that does not belongs to another request (a doubled or a stray
// one), and every later reply on that session would be one late. Then
// `error` gets the code of ERR_TROBIX_PROTOCOL_ERROR and a text naming what
// was sent and what came back. A reply shorter than a header is left to the
// structure check and passes here.
bool replyAnswersRequest(const void* reply, std::size_t length, std::uint64_t sessionId, std::int32_t packetCount,
                         Runtime::Error& error);

// The reading over a read-ahead is in line in its caller up to the usual
// end (a reply that arrived whole with its header and fits); the rest is
// here.
namespace replyreading {

constexpr std::size_t kHeader = Communication::Protocol::kPacketHeaderAndReplySegmentHeaderSize;
constexpr std::uint32_t kNoTimeout = 0xFFFFFFFFu;

// The first segment's kind: the header block holds the whole segment header.
inline bool isErrorSegment(const unsigned char* header) {
  return header[Communication::Protocol::kPacketHeaderSize + 12] == Communication::Protocol::SegmentKind_Error;
}

// The reply's size once its header is admitted (the checks of
// receiveReplyPacket); throws as it does.
std::size_t admittedSize(const unsigned char* header, ExpectedReply* expected);
// Reads the header block on from the `have` bytes of it at `header`,
// refusing a packet header that cannot begin a whole reply before the rest
// is waited for. Gives the time of the reads.
std::int64_t completeHeader(Communication::Raw::Stream& stream, Communication::Raw::Stream& timeouts,
                            unsigned char* header, std::size_t have, const support::StopWatch& watch);
// The reading on from `have` bytes read straight into `buffer` with
// nothing kept; `total` the admitted size, or 0 when the header is not yet
// whole (and judged).
void finishStraight(Communication::Raw::ReadAheadStream& stream, Communication::Raw::Stream& timeouts, void*& buffer,
                    std::size_t buffersize, std::size_t have, std::size_t total, std::size_t& receivedbytes,
                    std::int64_t& receivetime, const support::StopWatch& watch, viz::allocator& allocator,
                    ExpectedReply* expected, std::int64_t time);
// The reading with bytes kept, or into a buffer smaller than a read of the
// read-ahead.
void readAmongKept(Communication::Raw::ReadAheadStream& stream, Communication::Raw::Stream& timeouts, void*& buffer,
                   std::size_t buffersize, std::size_t& receivedbytes, std::int64_t& receivetime,
                   const support::StopWatch& watch, viz::allocator& allocator, ExpectedReply* expected);

}  // namespace replyreading

__attribute__((always_inline)) inline void receiveReplyPacket(
    Communication::Raw::ReadAheadStream& stream, Communication::Raw::Stream& timeouts, void*& buffer,
    std::size_t buffersize, std::size_t& receivedbytes, std::int64_t& receivetime, const support::StopWatch& watch,
    viz::allocator& allocator, ExpectedReply* expected, Execution::Context& self) {
  receivedbytes = 0;
  receivetime = 0;
  // One state for the header and the body.
  Execution::ContextStateScope state(Execution::ContextStateScope::Own(), self, Execution::ContextState::NetworkRead);
  constexpr std::size_t kAhead = Communication::Raw::ReadAheadStream::kCapacity;
  if (stream.kept() != 0 || buffer == nullptr || buffersize < kAhead) {
    replyreading::readAmongKept(stream, timeouts, buffer, buffersize, receivedbytes, receivetime, watch, allocator,
                                expected);
    return;
  }
  // The usual case (the caller's buffer is a packet): the read the
  // read-ahead would make goes straight into the caller's buffer, where a
  // reply that fits stays, uncopied. Bytes behind the reply fit the
  // read-ahead, which keeps them.
  unsigned char* const mine = static_cast<unsigned char*>(buffer);
  std::int64_t time = 0;
  if (watch.hasLimit()) timeouts.setTimeout(static_cast<std::uint32_t>(watch.timeLeft()));
  const std::size_t have = stream.receiveUnkept(mine, kAhead, time);
  if (watch.hasLimit()) timeouts.setTimeout(replyreading::kNoTimeout);
  std::size_t total = 0;
  if (have >= replyreading::kHeader) {
    // Taken as read before it is judged, as the header read on its own is.
    total = replyreading::admittedSize(mine, expected);
    // Arrived whole and no error reply (which goes to a new buffer).
    if (have == total && !replyreading::isErrorSegment(mine)) {
      receivedbytes = total;
      receivetime = time;
      return;
    }
  }
  replyreading::finishStraight(stream, timeouts, buffer, buffersize, have, total, receivedbytes, receivetime, watch,
                               allocator, expected, time);
}

}  // namespace TROBIX
