#include "Interfaces/TROBIX/impl/connection/RequestPacket.hpp"

#include <cstddef>
#include <cstring>

#include "Interfaces/TROBIX/impl/runtime/ConnectProperties.hpp"
#include "Interfaces/TROBIX/impl/connection/RequestState.hpp"
#include "Interfaces/TROBIX/impl/connection/StatementContextInfo.hpp"
#include "Interfaces/TROBIX/impl/support/EncodedString.hpp"
#include "api/Communication/Protocol/ClientInfoPart.hpp"
#include "api/Communication/Protocol/OptionParts.hpp"
#include "viz/base/allocator.hpp"
#include "viz/base/string.hpp"

namespace TROBIX {
namespace {

namespace P = Communication::Protocol;

// False when no part could be opened.
bool addSessionContext(P::RequestSegment& segment, RequestState& state, const RequestState::SessionContext& context,
                       bool& statefulinfoadded) {
  P::SessionContextPart part;
  if (segment.AddPart(P::PartKind_SessionContext, part) != P::PI_OK) return false;
  // An option that does not fit leaves the part short; it is closed as it is.
  (void)part.addPrimarySessionInfo(context.primaryServerConnectionID, context.primaryHost, context.primaryHostLength,
                                   context.primaryPort, context.anchorServerConnectionID, context.anchorHost,
                                   context.anchorHostLength, context.anchorPort);
  // Cannot fail: a few bytes at the start of the segment, with the whole
  // packet left behind them for the padding.
  (void)segment.ClosePart(part);
  state.confirmSessionContext();
  statefulinfoadded = true;
  return true;
}

void addStatementContext(P::RequestSegment& segment, const StatementContextInfo& context) {
  P::StatementContextPart part;
  if (segment.AddPart(P::PartKind_StatementContext, part) != P::PI_OK) return;
  // The option goes in whole or not at all; the writer adds nothing on failure.
  (void)part.setStatementContextInfo(context.getData(), static_cast<unsigned>(context.getSize()));
  // Cannot fail: a few bytes at the start of the segment, with the whole
  // packet left behind them for the padding.
  (void)segment.ClosePart(part);
}

// Holds the state's statement context for a scope.
class HeldStatementContext {
 public:
  explicit HeldStatementContext(RequestState& state) : m_state(state), m_context(state.holdStatementContext()) {}
  HeldStatementContext(const HeldStatementContext&) = delete;
  HeldStatementContext& operator=(const HeldStatementContext&) = delete;
  ~HeldStatementContext() { m_state.releaseStatementContext(); }

  const StatementContextInfo& get() const { return m_context; }

 private:
  RequestState& m_state;
  const StatementContextInfo& m_context;
};

// False when a pair could not be written: the segment is then unusable.
// `written` becomes true only once every pair is written: an empty map and a
// part with no room leave the session owed. The caller confirms the pairs
// once the segment is whole.
bool addClientInfo(P::RequestSegment& segment, const RequestState::OwedClientInfo& info, viz::allocator& allocator,
                   bool& written) {
  P::ClientInfoPart part;
  if (segment.AddPart(P::PartKind_ClientInfo, part) != P::PI_OK) return true;
  const ConnectProperties& entries = *info.entries;
  if (entries.empty()) {
    // Cannot fail: an empty part needs no padding.
    (void)segment.ClosePart(part);
    return true;
  }
  viz::string value(allocator);
  for (ConnectProperties::Entries::const_iterator i = entries.begin(); i != entries.end(); ++i) {
    const viz::string& key = i->first;
    const EncodedString& stored = *i->second;
    P::PI_Retcode rc;
    if (stored.isEmpty()) {
      const char* none = info.nullValues ? nullptr : "";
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
  if (segment.ClosePart(part) != P::PI_OK) return false;
  written = true;
  return true;
}

// False when the part was opened but its two values did not both fit: a
// part that announces two and carries fewer would go out, so the segment is
// then unusable.
// `written` views the part once it is whole.
bool addProfile(P::RequestSegment& segment, P::Part& written) {
  P::ProfilePart part;
  if (segment.AddPart(P::PartKind_Profile, part) != P::PI_OK) return true;
  if (part.addProfileElements() != P::PI_OK) return false;
  part.setArgumentCount(2);
  if (segment.ClosePart(part) != P::PI_OK) return false;
  written = part;
  return true;
}

}  // namespace

RequestPacket::RequestPacket(void* buffer, std::size_t size, const RuntimeItem& runtimeItem)
    : Communication::Protocol::RequestPacket(), RuntimeItem(runtimeItem.runtime, runtimeItem.allocator) {
  adoptBuffer(buffer, size);
}

void RequestPacket::moveTo(RequestPacket& packet) const {
  if (packet.rawPacket == rawPacket || rawPacket == nullptr || packet.rawPacket == nullptr) return;
  std::memcpy(packet.rawPacket, rawPacket, getLength());
  // The copy holds this packet's parts where this one holds them.
  packet.m_profileAt = m_profileAt;
}

bool RequestPacket::isAutoCommit() const {
  Communication::Protocol::RequestSegment first = getFirstSegment();
  return first.isValid() && first.isAutoCommit();
}

void* RequestPacket::releaseBuffer() {
  void* buffer = rawPacket;
  rawPacket = nullptr;
  return buffer;
}

Communication::Protocol::RequestSegment RequestPacket::addSegment(P::MessageTypeEnum messageType, bool autocommit,
                                                                  bool isScrollInsensitive, RequestState& state,
                                                                  bool& statefulinfoadded) {
  // A packet started anew (a rebuild after a value did not fit) carries
  // none of what an earlier build wrote.
  if (getNumberOfSegments() == 0) {
    forgetCarried();
    m_profileAt = 0;
  }
  P::RequestSegment segment = Communication::Protocol::RequestPacket::addSegment(messageType);
  if (!segment.isValid()) return segment;
  segment.setAutoCommit(autocommit);
  RequestState::SessionContext sessionContext;
  switch (state.sessionContext(sessionContext)) {
    case RequestState::SessionContextStep::kNone:
      break;
    case RequestState::SessionContextStep::kWrite:
      // The first segment's count is the oldest the packet carries.
      if (addSessionContext(segment, state, sessionContext, statefulinfoadded) && !m_carriesSessionContext) {
        m_carriesSessionContext = true;
        m_sessionContextChange = sessionContext.change;
        m_sessionContextTransactions = sessionContext.transactions;
      }
      break;
    case RequestState::SessionContextStep::kHeaderOnly:
      return segment;
  }
  if (messageType != P::MessageType_KuvoStream) {
    HeldStatementContext context(state);
    if (context.get().getSize() != 0) addStatementContext(segment, context.get());
  }
  if (isScrollInsensitive) segment.setScrollInsensitive(true);
  const RequestState::OwedClientInfo clientInfo = state.owedClientInfo();
  bool clientInfoWritten = false;
  if (clientInfo.entries != nullptr && !addClientInfo(segment, clientInfo, allocator, clientInfoWritten))
    return P::RequestSegment();
  P::Part profile;
  if (state.wantsProfile() && !addProfile(segment, profile)) return P::RequestSegment();
  // Only this build writes profile parts: the first segment holds one just
  // when it was written here.
  if (getNumberOfSegments() == 1)
    m_profileAt = !profile.isValid() ? kNoProfile
                                     : static_cast<std::size_t>(reinterpret_cast<unsigned char*>(profile.GetRawPart()) -
                                                                reinterpret_cast<unsigned char*>(rawPacket));
  // Only now: pairs in a segment given up would never reach the session.
  if (clientInfoWritten) state.confirmClientInfo();
  if (clientInfoWritten && !m_carriesClientInfo) {
    m_carriesClientInfo = true;
    m_clientInfoChange = clientInfo.change;
  }
  return segment;
}

int RequestPacket::storeProfile(long lastSendTime, long lastReceiveTime) noexcept {
  // As the walk answers a first segment without a profile part; whether
  // there is a first segment is read off the header, as getFirstSegment
  // reads it, without making the view.
  if (m_profileAt == kNoProfile && getNumberOfSegments() != 0 && getVarPartLength() >= P::kSegmentHeaderSize) return 1;
  return storeFoundProfile(lastSendTime, lastReceiveTime);
}

// Apart from storeProfile: most requests carry no profile part, and the
// views below would give its frame a stack-protector check.
[[gnu::noinline]] int RequestPacket::storeFoundProfile(long lastSendTime, long lastReceiveTime) noexcept {
  const P::RequestSegment first = getFirstSegment();
  const std::size_t firstEnd = P::kPacketHeaderSize + static_cast<std::size_t>(first.getLength());
  if (m_profileAt != 0 && first.isValid() && m_profileAt + P::kPartHeaderSize <= firstEnd) {
    const P::Part part(reinterpret_cast<P::RawPart*>(reinterpret_cast<unsigned char*>(rawPacket) + m_profileAt));
    if (part.getPartKind() == P::PartKind_Profile) return storeProfileValues(part, lastSendTime, lastReceiveTime);
  }
  return Communication::Protocol::RequestPacket::storeProfile(lastSendTime, lastReceiveTime);
}

void RequestPacket::refreshSessionContext(RequestState& state) {
  if (!m_carriesSessionContext || rawPacket == nullptr) return;
  // The parts behind a rewritten one move.
  m_profileAt = 0;
  RequestState::SessionContext context;
  const bool current = state.currentSessionContext(context) == RequestState::SessionContextStep::kWrite;
  // The part as addSegment would write it now, built aside: a segment of
  // its own in a scratch packet sized for the values, so that it always
  // fits there whatever the host names. Under statement routing most
  // requests carry the part, so usual host names take no allocation.
  const std::size_t scratchSize = P::kPacketHeaderSize + P::kSegmentHeaderSize + P::kPartHeaderSize + 64u +
                                  context.primaryHostLength + context.anchorHostLength;
  alignas(8) unsigned char onStack[1024];
  void* allocated = nullptr;
  void* scratch = nullptr;
  if (current && scratchSize <= sizeof onStack) {
    scratch = onStack;
  } else if (current) {
    allocated = allocator.allocateNoThrow(scratchSize);
    scratch = allocated;
  }
  P::Part fresh;
  if (scratch != nullptr) {
    P::RequestPacket aside(static_cast<P::RawPacket*>(scratch));
    aside.reset(static_cast<unsigned>(scratchSize));
    P::RequestSegment segment = aside.addSegment(P::MessageType_Nil);
    P::SessionContextPart part;
    if (segment.AddPart(P::PartKind_SessionContext, part) == P::PI_OK) {
      // As in addSegment: an option that does not fit leaves the part short.
      (void)part.addPrimarySessionInfo(context.primaryServerConnectionID, context.primaryHost,
                                       context.primaryHostLength, context.primaryPort,
                                       context.anchorServerConnectionID, context.anchorHost,
                                       context.anchorHostLength, context.anchorPort);
      if (segment.ClosePart(part) == P::PI_OK) fresh = part;
    }
  }
  bool carried = false;
  for (P::RequestSegment segment = getFirstSegment(); segment.isValid(); segment = GetNextSegment(segment)) {
    const P::Part old = segment.getFirstPart();
    if (!old.isValid() || old.getPartKind() != P::PartKind_SessionContext) continue;
    const unsigned size = fresh.isValid() ? P::kPartHeaderSize + fresh.getLength() : 0;
    if (size != 0 && replacePart(segment, old, fresh.GetRawPart(), size) == P::PI_OK) {
      carried = true;
      continue;
    }
    // No values to write, or no room for them: the part goes, as a build
    // that owed nothing would have it. Cannot fail: it is the first part of
    // a segment this packet's own walk found.
    (void)replacePart(segment, old, nullptr, 0);
  }
  if (allocated != nullptr) allocator.deallocate(allocated);
  m_carriesSessionContext = carried;
  if (carried) {
    m_sessionContextChange = context.change;
    m_sessionContextTransactions = context.transactions;
  }
}

}  // namespace TROBIX
