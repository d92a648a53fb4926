/*
 * Builds request packets in a buffer the packet owns and fills each new segment with the context
 * the target session needs. Adding a segment appends, in this order, the session context, the
 * statement context, the client information and the profile, each under its own condition. Session
 * context and client information depend on change flags of the target session, which are confirmed
 * only once the part is written, so a part that found no room is tried again with a later request.
 * The buffer can be adopted, reused and released without copying.
 */
#include "Interfaces/TROBIX/impl/RequestPacket.hpp"

#include <cstddef>
#include <cstring>

#include "Interfaces/TROBIX/impl/Connection.hpp"
#include "Interfaces/TROBIX/impl/ConnectionTrace.hpp"
#include "Interfaces/TROBIX/impl/errortrace/CallTrace.hpp"
#include "api/Communication/Protocol/ClientInfoPart.hpp"
#include "api/Communication/Protocol/OptionParts.hpp"
#include "viz/base/allocator.hpp"
#include "viz/base/ostream.hpp"

namespace TROBIX {
namespace {

namespace P = Communication::Protocol;

// StopSegment makes addSegment return the segment without further parts; after the other two
// results it goes on. Written is also returned when the part found no room.
enum class SessionContextResult { Written, Skipped, StopSegment };

// Tells the target session which sessions are primary and anchor.
SessionContextResult addSessionContext(P::RequestSegment& segment, Connection& conn,
                                       const viz::smart_ptr<PhysicalConnection>& target, bool& statefulinfoadded) {
  if (!target->hasPrimarySessionChanged()) return SessionContextResult::Skipped;
  TraceOStream* os = connectionTraceStream(conn.runtime, kTraceSql);
  if (os != nullptr)
    *os << "SENDING CURRENT SESSION CONTEXT TO SESSION WITH ID " << target->getSessionID() << viz::endl;
  PhysicalConnectionSet& sessions = conn.getPhysicalConnections();
  const ClientConnectionID anchor = sessions.getAnchorConnection();
  const ClientConnectionID primary = conn.getPrimaryConnection();
  // An id of 0 means that there is no such session yet. The change flag stays set, so the context
  // goes out once both are known.
  if (anchor == 0 || primary == 0) {
    if (os != nullptr)
      *os << "ANCHOR  CONN ID: " << anchor << viz::endl << "PRIMARY CONN ID: " << primary << viz::endl;
    return SessionContextResult::Skipped;
  }
  viz::smart_ptr<PhysicalConnection> anchorConn = sessions.getConnection(anchor);
  viz::smart_ptr<PhysicalConnection> primaryConn = sessions.getConnection(primary);
  // An id can outlive its session, since the set may change between the two lookups; the
  // references taken here keep both sessions alive while the part is built.
  if (!anchorConn.is_valid() || !primaryConn.is_valid()) {
    if (os != nullptr) {
      *os << "ANCHOR  CONN ID: " << anchor << ", anchorConn: " << static_cast<const void*>(anchorConn.get())
          << viz::endl << "PRIMARY CONN ID: " << primary
          << ", primaryConn: " << static_cast<const void*>(primaryConn.get()) << viz::endl;
    }
    return SessionContextResult::StopSegment;
  }
  if (os != nullptr) {
    *os << "ANCHOR  CONN IS: " << anchorConn->getServerConnectionID() << " SESSION ID: " << anchorConn->getSessionID()
        << viz::endl << "PRIMARY CONN IS: " << primaryConn->getServerConnectionID()
        << " SESSION ID: " << primaryConn->getSessionID() << viz::endl;
  }
  HostPort primaryHost(conn.allocator);
  HostPort anchorHost(conn.allocator);
  // A session without a location leaves its HostPort as constructed, and the part is still written
  // with it.
  if (primaryConn->getLocation().is_valid()) primaryConn->getLocation()->getPrimaryHostPort(primaryHost);
  if (anchorConn->getLocation().is_valid()) anchorConn->getLocation()->getPrimaryHostPort(anchorHost);
  P::SessionContextPart part;
  if (segment.AddPart(P::PartKind_SessionContext, part) == P::PI_OK) {
    // An option that does not fit leaves the part short; it is closed as it is.
    (void)part.addPrimarySessionInfo(
        primaryConn->getServerConnectionID(), primaryHost.getHost().c_str(),
        static_cast<unsigned>(primaryHost.getHost().size()), primaryHost.getPort(), anchorConn->getServerConnectionID(),
        anchorHost.getHost().c_str(), static_cast<unsigned>(anchorHost.getHost().size()), anchorHost.getPort());
    segment.ClosePart(part);
    // Confirmed only inside this branch: if the part could not be added, the flag stays set and
    // the next request to this session tries again.
    target->confirmChangeOfPrimarySession();
    statefulinfoadded = true;
  }
  return SessionContextResult::Written;
}

void addStatementContext(P::RequestSegment& segment, const StatementContextInfo& context) {
  P::StatementContextPart part;
  if (segment.AddPart(P::PartKind_StatementContext, part) != P::PI_OK) return;
  // The option goes in whole or not at all; the writer adds nothing on failure.
  (void)part.setStatementContextInfo(context.getData(), static_cast<unsigned>(context.getSize()));
  segment.ClosePart(part);
}

// False when a pair could not be written: the segment is then unusable.
bool addClientInfo(P::RequestSegment& segment, Connection& conn, PhysicalConnection& target) {
  ClientInfo* info = conn.getClientInfo();
  P::ClientInfoPart part;
  // No room for the part is not a failure: the segment stays usable, and the unconfirmed change
  // brings the part back with a later request.
  if (segment.AddPart(P::PartKind_ClientInfo, part) != P::PI_OK) return true;
  if (info->empty()) {
    segment.ClosePart(part);
    return true;
  }
  viz::string value(conn.allocator);
  for (ConnectProperties::Entries::const_iterator i = info->begin(); i != info->end(); ++i) {
    const viz::string& key = i->first;
    const EncodedString& stored = *i->second;
    P::PI_Retcode rc;
    if (stored.isEmpty()) {
      // An empty value goes out as null only if the server granted that; otherwise it is sent as
      // an empty string of length 0.
      const char* none = conn.isClientInfoNullValueSupported() ? nullptr : "";
      rc = part.addClientInfo(key.c_str(), static_cast<unsigned>(key.size()), none, 0);
    } else {
      // Sized and written in one encoding, so the field length always
      // equals the bytes written, also for characters beyond the BMP.
      if (stored.convert(value, TROBIX_StringEncodingType::CESU8) != TROBIX_OK) return false;
      rc = part.addClientInfo(key.c_str(), static_cast<unsigned>(key.size()), value.c_str(),
                              static_cast<unsigned>(value.size()));
    }
    if (rc != P::PI_OK) return false;
  }
  segment.ClosePart(part);
  // Reached only after all pairs were written, so a failed pair leaves the change pending.
  target.confirmChangeOfClient();
  return true;
}

void addProfile(P::RequestSegment& segment) {
  P::ProfilePart part;
  if (segment.AddPart(P::PartKind_Profile, part) != P::PI_OK) return;
  (void)part.addProfileElements();
  part.setArgumentCount(2);
  segment.ClosePart(part);
}

}  // namespace

RequestPacket::RequestPacket(const RuntimeItem& runtimeItem)
    : Communication::Protocol::RequestPacket(), RuntimeItem(runtimeItem.runtime, runtimeItem.allocator) {}

// Takes ownership of buffer, which the destructor frees through the allocator of runtimeItem, so
// it must come from that allocator.
RequestPacket::RequestPacket(void* buffer, std::size_t size, const RuntimeItem& runtimeItem)
    : Communication::Protocol::RequestPacket(), RuntimeItem(runtimeItem.runtime, runtimeItem.allocator) {
  adoptBuffer(buffer, size);
}

RequestPacket::~RequestPacket() {
  if (rawPacket != nullptr) allocator.deallocate(rawPacket);
}

// Copies the bytes; both packets keep their own buffers. Nothing happens if either has none or
// both share one. The target's buffer must hold at least getLength() bytes, as its size is not
// compared here.
void RequestPacket::moveTo(RequestPacket& packet) const {
  if (packet.rawPacket == rawPacket || rawPacket == nullptr || packet.rawPacket == nullptr) return;
  std::memcpy(packet.rawPacket, rawPacket, getLength());
}

// A packet without a valid first segment counts as not auto-commit.
bool RequestPacket::isAutoCommit() const {
  Communication::Protocol::RequestSegment first = getFirstSegment();
  return first.isValid() && first.isAutoCommit();
}

// Frees the buffer held before, unless it is the same one: adopting the current buffer again just
// starts a new packet in it.
void RequestPacket::adoptBuffer(void* buffer, std::size_t size) {
  if (rawPacket != nullptr && rawPacket != buffer) allocator.deallocate(rawPacket);
  rawPacket = static_cast<Communication::Protocol::RawPacket*>(buffer);
  packetEndianness = Communication::Protocol::Endianness_LittleEndian;
  reset(static_cast<unsigned>(size));
  // The header's options and fillers go out as zeros: a reused buffer must
  // not send what it held before.
  if (rawPacket != nullptr && size >= Communication::Protocol::kPacketHeaderSize) {
    const std::size_t options = offsetof(Communication::Protocol::PacketHeader, m_PacketOptions);
    std::memset(reinterpret_cast<unsigned char*>(rawPacket) + options, 0,
                Communication::Protocol::kPacketHeaderSize - options);
  }
}

// Hands the buffer to the caller, who must free it; the destructor then finds null and frees
// nothing.
void* RequestPacket::releaseBuffer() {
  void* buffer = rawPacket;
  rawPacket = nullptr;
  return buffer;
}

// For callers that do not need to know whether session context was added.
Communication::Protocol::RequestSegment RequestPacket::addSegment(P::MessageTypeEnum messageType, bool autocommit,
                                                                  bool isScrollInsensitive, Connection& conn,
                                                                  ClientConnectionID phys_connid) {
  bool statefulinfoadded = false;
  return addSegment(messageType, autocommit, isScrollInsensitive, conn, phys_connid, statefulinfoadded);
}

// Callers must test the result with isValid(): it is invalid when the base class could not add a
// segment or a client information pair failed. statefulinfoadded is only ever set to true here, so
// the caller must initialize it.
Communication::Protocol::RequestSegment RequestPacket::addSegment(P::MessageTypeEnum messageType, bool autocommit,
                                                                  bool isScrollInsensitive, Connection& conn,
                                                                  ClientConnectionID phys_connid,
                                                                  bool& statefulinfoadded) {
  P::RequestSegment segment = Communication::Protocol::RequestPacket::addSegment(messageType);
  viz::smart_ptr<PhysicalConnection> target;
  // An id of 0 names no session; target then stays empty, and session context and client
  // information are left out.
  if (phys_connid != 0) target = conn.getPhysicalConnections().getConnection(phys_connid);
  if (!segment.isValid()) return segment;
  segment.setAutoCommit(autocommit);
  if (conn.isSessionContextHandlingNecessary() && phys_connid != 0) {
    // The session is gone, so the segment goes back with its auto-commit flag but without any
    // context parts.
    if (!target.is_valid()) return segment;
    if (addSessionContext(segment, conn, target, statefulinfoadded) == SessionContextResult::StopSegment)
      return segment;
  }
  {
    // Another thread's round trip may replace the context meanwhile.
    Runtime::MutexScope scope(conn.runtime, conn.getRoundTripLock());
    // This is a reference into the connection, so its bytes must be copied into the segment before
    // the lock is released.
    const StatementContextInfo& context = conn.getStatementContext();
    if (context.getSize() != 0 && messageType != P::MessageType_KuvoStream) addStatementContext(segment, context);
  }
  if (isScrollInsensitive) segment.setScrollInsensitive(true);
  if (target.is_valid() && target->hasClientInfoChanged()) {
    // The segment holds an incomplete part at this point, so an empty one is returned in its
    // place.
    if (!addClientInfo(segment, conn, *target)) return P::RequestSegment();
  }
  // The profile part goes only to servers that skip parts they do not know.
  if (conn.getIgnoreUnknownParts()) addProfile(segment);
  return segment;
}

}  // namespace TROBIX
