#pragma once
// The replies of an itab select read through a parameter block: each reply
// delivers one chunk into the caller's area, compressed in a result chunk
// part on the socket or written there by the server with shared memory,
// and a Bdx reply metadata part carries the protocol version and the
// last-chunk flag. The reader walks the reply, places the chunk and tracks
// the result's progress:
//   INITIAL --chunk, more follow--> IN_PROCESS --last chunk--> FINISHED
// A refused reply leaves the state and the counts as they were and keeps a
// text naming the failed check, which the caller records as error 124.
// Nothing in the reply or the area is trusted.
//
// A caller that passes its area with every read (a plain table descriptor)
// gets the chunk's segments unpacked back to back after the prefix, which
// must cover the whole 72-byte chunk metadata: its last-chunk flag (byte 64)
// tells whether another fetch follows. That road leaves the state INITIAL.

#include <cstdint>

#include "Interfaces/TROBIX/impl/Kuvo/KuvoTypes.hpp"
#include "api/Communication/Protocol/Segment.hpp"

namespace TROBIX {

class ItabReplyReader {
 public:
  enum State { INITIAL = 0, IN_PROCESS = 1, FINISHED = 2 };

  explicit ItabReplyReader(ProtocolVersionId version) noexcept : m_version(version) {}

  // The first segment of a select or fetch reply: a result (function code
  // Select, SelectForUpdate or a procedure call with a result set) goes to
  // handleReplySegment, any other code is refused (the caller runs its
  // commit or rollback handling itself).
  TROBIX_Retcode parseResult(const Communication::Protocol::ReplySegment& segment,
                             const BdxShmDescriptor_v0_0& area) noexcept;

  // TROBIX_DATA_TRUNC: a chunk arrived and more follow; TROBIX_OK: the last
  // chunk, holding rows, boxes or strings; TROBIX_NO_DATA_FOUND: the last
  // chunk, empty; TROBIX_NOT_OK with refusal() set.
  TROBIX_Retcode handleReplySegment(const Communication::Protocol::ReplySegment& segment,
                                    const BdxShmDescriptor_v0_0& area) noexcept;

  // The reply of the road whose caller passes the area with every read. The
  // parts are read, and the chunk placed, before the function code is
  // looked at; the results as handleReplySegment's.
  TROBIX_Retcode parseDescriptorResult(const Communication::Protocol::ReplySegment& segment,
                                       const BdxShmDescriptor_v0_0& area) noexcept;
  // On that road: the start of the area of the last reply (null before
  // one), and whether the last accepted reply's chunk was the result's last.
  // The flag is kept when the reply is read: the caller's area may be gone
  // by the time a close asks.
  const unsigned char* resultMetadata() const noexcept { return m_resultMetadata; }
  bool lastChunkDelivered() const noexcept { return m_lastChunkDelivered; }

  State state() const noexcept { return m_state; }
  // The rows of every chunk delivered so far.
  std::uint64_t fetchedSize() const noexcept { return m_fetchedSize; }
  // The rows of the last chunk delivered: the statement's rows affected.
  std::uint32_t lastRowCount() const noexcept { return m_lastRowCount; }
  // The server's result set, once a reply named it.
  const unsigned char (&resultSetID() const noexcept)[8] { return m_resultSetID; }
  bool hasResultSetID() const noexcept { return m_hasResultSetID; }
  // The bytes of the area the last accepted reply filled (its trace shows
  // them); 0 when the server wrote the chunk itself.
  std::uint64_t placedBytes() const noexcept { return m_placedBytes; }
  // The text of the last refusal; empty after an accepted reply.
  const char* refusal() const noexcept { return m_refusal; }

 private:
  TROBIX_Retcode refuse(const char* text) noexcept;
  // Reads the result set id part; false after a refusal.
  bool readResultSetID(const Communication::Protocol::Part& part, unsigned char (&id)[8]) noexcept;

  ProtocolVersionId m_version;
  State m_state = INITIAL;
  std::uint64_t m_fetchedSize = 0;
  std::uint32_t m_lastRowCount = 0;
  std::uint64_t m_placedBytes = 0;
  unsigned char m_resultSetID[8] = {};
  bool m_hasResultSetID = false;
  const unsigned char* m_resultMetadata = nullptr;
  bool m_lastChunkDelivered = false;
  char m_refusal[128] = {};
};

}  // namespace TROBIX
