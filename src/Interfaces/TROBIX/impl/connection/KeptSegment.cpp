#include "Interfaces/TROBIX/impl/connection/KeptSegment.hpp"

#include <cstring>

#include "Interfaces/TROBIX/impl/connection/RequestPacket.hpp"
#include "Interfaces/TROBIX/impl/topology/Location.hpp"
#include "api/Communication/Protocol/Segment.hpp"
#include "viz/base/allocator.hpp"

namespace TROBIX {

namespace P = Communication::Protocol;

namespace {

// The statement context goes out as the one option of its part: key, type
// and a 2-byte length before the bytes.
constexpr std::size_t kContextOptionHead = 4;

// The longest segment kept.
constexpr std::size_t kMostKept = 16384;

bool sameBytes(const unsigned char* kept, const void* given, std::size_t length) noexcept {
  return length == 0 || std::memcmp(kept, given, length) == 0;
}

// The owner of `location` that the kept copy takes a hold of: the key's own
// hold, or else the carrying session's reference when it is that location.
const viz::smart_ptr<Location>& heldLocation(const Location* location, const viz::smart_ptr<Location>& held,
                                             const viz::smart_ptr<Location>* carrier) noexcept {
  if (held.is_valid() || carrier == nullptr || carrier->get() != location) return held;
  return *carrier;
}

}  // namespace

bool KeptSegment::Key::operator==(const Key& other) const noexcept {
  return varPartSize == other.varPartSize && messageType == other.messageType && autocommit == other.autocommit &&
         scrollInsensitive == other.scrollInsensitive && holdOverCommit == other.holdOverCommit &&
         profile == other.profile && sessionContext == other.sessionContext &&
         primaryServerConnectionID == other.primaryServerConnectionID &&
         anchorServerConnectionID == other.anchorServerConnectionID && primaryLocation == other.primaryLocation &&
         anchorLocation == other.anchorLocation && primaryLocationChanges == other.primaryLocationChanges &&
         anchorLocationChanges == other.anchorLocationChanges;
}

KeptSegment::~KeptSegment() {
  if (m_bytes != nullptr) m_allocator.deallocate(m_bytes);
}

void KeptSegment::forget() noexcept {
  m_length = 0;
  m_primaryLocation.reset();
  m_anchorLocation.reset();
}

bool KeptSegment::writeInto(RequestPacket& packet, const Key& key, const unsigned char* context,
                            std::size_t contextSize, const char* text, std::size_t textLength,
                            bool textKept) const {
  if (m_length == 0 || !(key == m_key) || contextSize != m_contextSize || textLength != m_textLength ||
      (!textKept && !sameBytes(m_bytes + m_textAt, text, textLength)))
    return false;
  if (!packet.putSegmentCopy(m_bytes, m_length, m_profileAt, key.sessionContext, key.change, key.transactions))
    return false;
  // The server sends another context with most replies: of the same size,
  // it takes the same place, and only its bytes differ.
  if (contextSize != 0)
    std::memcpy(reinterpret_cast<unsigned char*>(packet.GetRawPacket()) + P::kPacketHeaderSize + m_contextAt, context,
                contextSize);
  return true;
}

void KeptSegment::keep(const Key& key, const RequestPacket& packet, const unsigned char* context,
                       std::size_t contextSize, const char* text, std::size_t textLength, P::PartKindEnum last) {
  forget();
  const P::RequestSegment segment = packet.getFirstSegment();
  if (packet.getNumberOfSegments() != 1 || !segment.isValid() || segment.getLength() != packet.getVarPartLength())
    return;
  const unsigned char* const start = segment.GetRawSegment();
  // Each kind at most once, in the build's order, and the text's last.
  const P::PartKindEnum kOrder[] = {P::PartKind_SessionContext, P::PartKind_StatementContext, P::PartKind_Profile,
                                    last};
  std::size_t next = 0;
  std::size_t contextAt = 0;
  std::size_t textAt = 0;
  std::size_t profileAt = 0;
  bool sessionContext = false;
  bool command = false;
  P::Part part = segment.getFirstPart();
  for (int i = 0, n = segment.getNumberOfParts(); i < n; ++i, part = segment.GetNextPart(part)) {
    if (!part.isValid() || command) return;
    const P::PartKindEnum kind = part.getPartKind();
    while (next < sizeof kOrder / sizeof kOrder[0] && kOrder[next] != kind) ++next;
    if (next == sizeof kOrder / sizeof kOrder[0]) return;
    ++next;
    const unsigned char* const raw = reinterpret_cast<const unsigned char*>(part.GetRawPart());
    const std::size_t at = static_cast<std::size_t>(raw - start);
    const std::size_t data = at + P::kPartHeaderSize;
    switch (kind) {
      case P::PartKind_SessionContext:
        sessionContext = true;
        break;
      case P::PartKind_StatementContext:
        if (part.getLength() != kContextOptionHead + contextSize) return;
        contextAt = data + kContextOptionHead;
        break;
      case P::PartKind_Profile:
        profileAt = at;
        break;
      default:
        if (part.getLength() != textLength) return;
        textAt = data;
        command = true;
        break;
    }
  }
  // What the build wrote must be what the key and the inputs say it writes.
  if (!command || sessionContext != key.sessionContext || (profileAt != 0) != key.profile ||
      (contextAt == 0) != (contextSize == 0))
    return;
  const std::size_t length = segment.getLength();
  // A long text's copy would cost more memory than its one copy saves time.
  if (length > kMostKept) return;
  // A location the key names by its address and no one holds for the copy
  // (the carrying session's has been replaced meanwhile) is not kept: its
  // address may go to another.
  const viz::smart_ptr<Location>& primaryHold =
      heldLocation(key.primaryLocation, key.primaryLocationHeld, key.carrierLocation);
  const viz::smart_ptr<Location>& anchorHold =
      heldLocation(key.anchorLocation, key.anchorLocationHeld, key.carrierLocation);
  if (primaryHold.get() != key.primaryLocation || anchorHold.get() != key.anchorLocation) return;
  if (!sameBytes(start + contextAt, context, contextSize) || !sameBytes(start + textAt, text, textLength)) return;
  if (length > m_capacity) {
    unsigned char* grown = static_cast<unsigned char*>(m_allocator.allocateNoThrow(length));
    // Nothing kept: the next send builds as before.
    if (grown == nullptr) return;
    if (m_bytes != nullptr) m_allocator.deallocate(m_bytes);
    m_bytes = grown;
    m_capacity = length;
  }
  std::memcpy(m_bytes, start, length);
  m_key = key;
  m_contextAt = contextAt;
  m_contextSize = contextSize;
  m_textAt = textAt;
  m_textLength = textLength;
  m_profileAt = profileAt;
  m_primaryLocation = primaryHold;
  m_anchorLocation = anchorHold;
  // One hold of each is enough, the copy's own.
  m_key.primaryLocationHeld.reset();
  m_key.anchorLocationHeld.reset();
  // The carrying session may go after this send; the copy's own holds serve.
  m_key.carrierLocation = nullptr;
  m_length = length;
}

}  // namespace TROBIX
