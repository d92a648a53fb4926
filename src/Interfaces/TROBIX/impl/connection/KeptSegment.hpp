#pragma once
// TROBIX::KeptSegment: the request segment a statement's last build wrote,
// byte for byte, and what those bytes were made of. A statement sent again
// with none of that changed has its segment written in one copy of them,
// the bytes the build would write again.
//
// A segment a copy may stand for holds, in this order, only:
//   header             message type, autocommit, scroll-insensitive, hold over commit
//   session context    the primary and anchor sessions' server ids, and the
//                      hosts and ports of their locations (a location's
//                      count of changes tells whether those still stand)
//   statement context  the connection's statement context: of the same size,
//                      the copy takes the bytes of the moment in their place
//   profile            two -1 placeholders, which the round trip overwrites
//   command            the text, compared byte for byte; or, ending a
//                      prepared statement's Execute head, its statement id
// Every part's room follows from the packet's var-part size, which is part of
// the key. Client information and command information are never kept: a
// build that writes them is not kept, and the key refuses a session owed
// client information.
// Not synchronised: used by one statement's sends, under the connection's
// round-trip lock.

#include <cstddef>
#include <cstdint>

#include "Interfaces/TROBIX/impl/topology/SessionIDs.hpp"
#include "api/Communication/Protocol/Enumerations.hpp"
#include "viz/base/smart_ptr.hpp"

namespace viz {
class allocator;
}

namespace TROBIX {

class Connection;
class Location;
class PhysicalConnection;
class RequestPacket;

class KeptSegment {
 public:
  // What a segment's bytes follow from, beside its statement context's size
  // and its text. Two keys are equal when every field above `change` is.
  struct Key {
    std::uint32_t varPartSize = 0;
    std::uint8_t messageType = 0;
    bool autocommit = false;
    bool scrollInsensitive = false;
    bool holdOverCommit = false;
    bool profile = false;
    // Whether a session context goes out; the fields below it only then.
    bool sessionContext = false;
    std::int32_t primaryServerConnectionID = 0;
    std::int32_t anchorServerConnectionID = 0;
    // The sessions' locations (null: none) and their counts of changes,
    // read before anything is made of the hosts and ports.
    const Location* primaryLocation = nullptr;
    const Location* anchorLocation = nullptr;
    std::uint64_t primaryLocationChanges = 0;
    std::uint64_t anchorLocationChanges = 0;

    // Not compared: the counts the packet records for a session context it
    // carries (see RequestState::SessionContext), and the locations'
    // owners, which the kept copy holds so that no other location takes
    // their address while it is kept.
    std::uint64_t change = 0;
    std::int64_t transactions = 0;
    // Null where the location is the carrying session's: that session's own
    // reference (`carrierLocation`) serves, as the caller holds the session
    // over the key's use.
    viz::smart_ptr<Location> primaryLocationHeld;
    viz::smart_ptr<Location> anchorLocationHeld;
    const viz::smart_ptr<Location>* carrierLocation = nullptr;

    bool operator==(const Key& other) const noexcept;
  };

  explicit KeptSegment(viz::allocator& allocator) : m_allocator(allocator) {}
  KeptSegment(const KeptSegment&) = delete;
  KeptSegment& operator=(const KeptSegment&) = delete;
  ~KeptSegment();

  // Writes the kept segment, with `context` in the place of the kept one's,
  // into `packet` when that is what a build of `key` with `context` and
  // `text` writes; false, the packet untouched, when it is not (or nothing
  // is kept) or the packet holds a segment already. `textKept` says that
  // `text` is, byte for byte, the text of the last keep: its bytes are then
  // not compared again.
  bool writeInto(RequestPacket& packet, const Key& key, const unsigned char* context, std::size_t contextSize,
                 const char* text, std::size_t textLength, bool textKept = false) const;
  // Keeps the first segment of `packet`, which a build of `key` with
  // `context` and `text` wrote just now; forgets what was kept when the
  // segment holds more than a copy may stand for, or on a failed allocation.
  // `last` is the kind of the part that holds `text` and ends the segment.
  void keep(const Key& key, const RequestPacket& packet, const unsigned char* context, std::size_t contextSize,
            const char* text, std::size_t textLength,
            Communication::Protocol::PartKindEnum last = Communication::Protocol::PartKind_Command);
  void forget() noexcept;

 private:
  viz::allocator& m_allocator;
  unsigned char* m_bytes = nullptr;
  std::size_t m_capacity = 0;
  std::size_t m_length = 0;  // 0: nothing kept
  Key m_key;
  // Offsets within the segment; m_profileAt 0 when it has no profile part.
  std::size_t m_contextAt = 0;
  std::size_t m_contextSize = 0;
  std::size_t m_textAt = 0;
  std::size_t m_textLength = 0;
  std::size_t m_profileAt = 0;
  viz::smart_ptr<Location> m_primaryLocation;
  viz::smart_ptr<Location> m_anchorLocation;
};

// The key of a build for `session` of `conn` (`sessionRef`: what the set
// holds for it, as the caller looked it up; `isPrimary` as for
// RequestPacket::addSegment) as far as the connection tells it: the session
// context and the profile. Under the caller's hold of the round-trip lock.
// False when the build may write what no key tells: a session the set does
// not hold, or owed client information, or owed a session context while
// the SQL trace is on (the build traces the sessions it names). The caller
// holds `sessionRef` for as long as it uses the key.
bool keySessionParts(Connection& conn, ClientConnectionID session, const viz::smart_ptr<PhysicalConnection>& sessionRef,
                     bool isPrimary, KeptSegment::Key& key);

}  // namespace TROBIX
