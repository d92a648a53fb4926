#pragma once
// TROBIX::RequestPacket: the client library's outgoing packet, the
// protocol's request-packet view over a buffer this object owns and frees
// through its allocator. addSegment opens a request segment and puts first
// the parts a RequestState says the carrying session is owed:
//
//   session context    which sessions are primary and anchor (when the
//                      connection routes statements and the session has not
//                      been told yet)
//   statement context  the bytes the server sent last, unchanged
//   client info        key/value pairs, when they changed for the session
//   profile            send and receive time, -1 until the round trip stores them
//
// The packet records which one-shot parts (session context, client info) it
// carries; the round trip confirms them to the session only once the packet
// went out on it. A request that is built and thrown away, or built again
// (a value that did not fit, another session chosen), leaves the session
// owed them, so the request that is sent carries them.
//
// The session context names the primary and anchor sessions, which another
// thread's round trip may change between build and send: the round trip
// puts the values of the moment in (refreshSessionContext) under its hold,
// just before the packet goes out.
//
// The packet knows nothing of the connection's sessions: a connection hands
// its state over as a RequestState (the Connection overloads build that).
// Not synchronised: it runs under the connection's round-trip discipline.

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "Interfaces/TROBIX/impl/process/Runtime.hpp"
#include "Interfaces/TROBIX/impl/topology/SessionIDs.hpp"
#include "api/Communication/Protocol/Packet.hpp"
#include "viz/base/allocator.hpp"
#include "viz/base/smart_ptr.hpp"

namespace TROBIX {

class Connection;
class PhysicalConnection;
class RequestState;

class RequestPacket : public Communication::Protocol::RequestPacket, public RuntimeItem {
 public:
  // A packet without buffer.
  explicit RequestPacket(const RuntimeItem& runtimeItem)
      : Communication::Protocol::RequestPacket(), RuntimeItem(runtimeItem.runtime, runtimeItem.allocator) {}
  // A packet over `buffer` of `size` bytes, which must come from the
  // runtime item's allocator; the packet owns it from here on.
  RequestPacket(void* buffer, std::size_t size, const RuntimeItem& runtimeItem);
  RequestPacket(const RequestPacket&) = delete;
  RequestPacket& operator=(const RequestPacket&) = delete;
  ~RequestPacket() {
    if (rawPacket != nullptr) allocator.deallocate(rawPacket);
  }

  // Copies header and var part into `packet`'s buffer, which must be large
  // enough; nothing when both share the buffer.
  void moveTo(RequestPacket& packet) const;
  bool isAutoCommit() const;
  // Gives the buffer up: the caller owns it from here on.
  void* releaseBuffer();
  // Takes `buffer` of `size` bytes (from this packet's allocator) as an
  // empty little-endian packet; a buffer held before is freed. Inline: every
  // request takes its buffer so.
  void adoptBuffer(void* buffer, std::size_t size) {
    if (rawPacket != nullptr && rawPacket != buffer) allocator.deallocate(rawPacket);
    forgetCarried();
    m_profileAt = 0;
    rawPacket = static_cast<Communication::Protocol::RawPacket*>(buffer);
    packetEndianness = Communication::Protocol::Endianness_LittleEndian;
    if (rawPacket == nullptr) return;
    // The header reset writes, in one go: every field 0, the options and
    // fillers too (a reused buffer sends nothing of what it held before),
    // but the var-part size, which a size of 0 leaves as it was.
    constexpr unsigned kHeader = Communication::Protocol::kPacketHeaderSize;
    const unsigned packetSize = static_cast<unsigned>(size);
    const unsigned varPartSize = packetSize == 0 ? getVarPartSize() : packetSize >= kHeader ? packetSize - kHeader : 0;
    std::memset(buffer, 0, kHeader);
    setVarPartSize(varPartSize);
  }

  // Opens a segment with the parts `state` says are owed, in the order
  // above, records each one-shot part written and tells `state` of it. The
  // first segment of a packet starts the record afresh. The returned
  // view is invalid when the packet has no room for a segment or the client
  // information could not be written. `statefulinfoadded` becomes true when
  // a session-context part was written.
  Communication::Protocol::RequestSegment addSegment(Communication::Protocol::MessageTypeEnum messageType,
                                                     bool autocommit, bool isScrollInsensitive, RequestState& state,
                                                     bool& statefulinfoadded);
  // The same with the state of `conn` and its session `phys_connid` (0:
  // none). A session the connection does not know is owed nothing, and
  // while the connection routes statements its segment ends after the
  // header. Defined beside that state, with the connection.
  Communication::Protocol::RequestSegment addSegment(Communication::Protocol::MessageTypeEnum messageType,
                                                     bool autocommit, bool isScrollInsensitive, Connection& conn,
                                                     ClientConnectionID phys_connid, bool& statefulinfoadded);
  Communication::Protocol::RequestSegment addSegment(Communication::Protocol::MessageTypeEnum messageType,
                                                     bool autocommit, bool isScrollInsensitive, Connection& conn,
                                                     ClientConnectionID phys_connid);
  // addSegment for `phys_connid` with `session`, what the connection's set
  // holds for it as the caller looked it up, under the hold of the
  // round-trip lock that covers this call too. `isPrimary`: the
  // connection's record names the session as primary (the caller chose it
  // in that hold), so the record is not asked again.
  Communication::Protocol::RequestSegment addSegment(Communication::Protocol::MessageTypeEnum messageType,
                                                     bool autocommit, bool isScrollInsensitive, Connection& conn,
                                                     ClientConnectionID phys_connid,
                                                     const viz::smart_ptr<PhysicalConnection>& session, bool isPrimary);

  // Rewrites the session-context part of every segment that carries one
  // with `state`'s current values, as addSegment would write them now (the
  // parts behind it move when a host name's length changed). A part whose
  // sessions cannot be named now, or whose new values do not fit or cannot
  // be written (no memory for a long host name), is taken out, and the
  // packet then no longer carries the context: the session stays owed it.
  // Nothing without such a part.
  void refreshSessionContext(RequestState& state);

  // Whether a segment written since the packet was last started carries the
  // session context / the client information, and which change count of
  // the session (and, for the context, transaction count of the connection)
  // the values answer.
  bool carriesSessionContext() const { return m_carriesSessionContext; }
  bool carriesClientInfo() const { return m_carriesClientInfo; }
  std::uint64_t carriedSessionContextChange() const { return m_sessionContextChange; }
  std::int64_t carriedSessionContextTransactions() const { return m_sessionContextTransactions; }
  std::uint64_t carriedClientInfoChange() const { return m_clientInfoChange; }
  // The base class's storeProfile on the profile part this packet's first
  // segment was built with, found without a walk while the packet holds it
  // where it was written.
  int storeProfile(long lastSendTime, long lastReceiveTime) noexcept;

  // Puts `length` bytes of a whole segment, as a build for this packet's
  // var-part size wrote them, in as the packet's only segment, with the
  // record that build kept: its profile part at segment offset `profileAt`
  // (0: none) and, when `carriesSessionContext`, the session context it
  // carries at the counts `change` and `transactions`. False, nothing
  // written, when the packet holds a segment already or lacks the room.
  // Inline: it is the whole build of a kept request.
  bool putSegmentCopy(const unsigned char* segment, std::size_t length, std::size_t profileAt,
                      bool carriesSessionContext, std::uint64_t change, std::int64_t transactions) noexcept {
    if (rawPacket == nullptr || getNumberOfSegments() != 0 || getVarPartLength() != 0 || length > getVarPartSize())
      return false;
    setVarPartLength(static_cast<unsigned>(length));
    setNumberOfSegments(1);
    m_profileAt = profileAt == 0 ? kNoProfile : Communication::Protocol::kPacketHeaderSize + profileAt;
    m_carriesSessionContext = carriesSessionContext;
    m_sessionContextChange = change;
    m_sessionContextTransactions = transactions;
    m_carriesClientInfo = false;
    // Last: the record above need not be kept across the copy.
    std::memcpy(varPart(), segment, length);
    return true;
  }

  // The packet went out: what it carried is told, and not told again by
  // sending the same packet once more.
  void forgetCarried() {
    m_carriesSessionContext = false;
    m_carriesClientInfo = false;
  }

 private:
  // storeProfile once the packet may hold a profile part.
  int storeFoundProfile(long lastSendTime, long lastReceiveTime) noexcept;
  bool m_carriesSessionContext = false;
  bool m_carriesClientInfo = false;
  std::uint64_t m_sessionContextChange = 0;
  std::int64_t m_sessionContextTransactions = 0;
  std::uint64_t m_clientInfoChange = 0;
  // Where the first segment's profile part starts in the packet (0: not
  // known, kNoProfile: the segment has none); forgotten whenever parts may
  // have moved.
  static constexpr std::size_t kNoProfile = ~std::size_t{0};
  std::size_t m_profileAt = 0;
};

}  // namespace TROBIX
