#pragma once
// What a writer puts into each request of an itab insert or update, and
// what it takes from the reply. The first request executes the statement
// (ExecuteItab) with the table's description, every later one sends the
// next chunk (InsertNextItab). Two roads describe the table:
//   parameter block: statement id | Bdx request metadata (first request
//     only) | chunk (socket only)
//   descriptor:      statement id | shared-memory part | table description
//     with no initial fields (first request only) | chunk (socket only)
// On the socket the chunk travels serialized and compressed; with shared
// memory only its location does. The chunk's header comes from the
// caller's area and is checked before a byte is serialized.
//
// Lines of a chunk with incomplete box or string data are counted until a
// complete chunk arrives; the reply to that chunk must carry one row count
// per counted line (see ItabRowBookkeeping).

#include <cstdint>

#include "Interfaces/TROBIX/impl/Kuvo/ItabRowBookkeeping.hpp"
#include "Interfaces/TROBIX/impl/Kuvo/KuvoTypes.hpp"
#include "api/Communication/Protocol/Segment.hpp"

namespace TROBIX {

class ItabChunkWriter {
 public:
  // Request bytes besides the chunk and the description.
  static constexpr std::uint64_t kRequestBase = 500;

  explicit ItabChunkWriter(bool sharedMemory) noexcept : m_sharedMemory(sharedMemory) {}

  bool sharedMemory() const noexcept { return m_sharedMemory; }
  bool initialRequest() const noexcept { return m_initialRequest; }
  Communication::Protocol::MessageTypeEnum messageType() const noexcept {
    return m_initialRequest ? Communication::Protocol::MessageType_ExecuteItab
                            : Communication::Protocol::MessageType_InsertNextItab;
  }

  // Checks the chunk at the start of `area` and, when it is accepted, counts
  // its lines: null, or the text of the failed check (nothing counted).
  const char* beginChunk(const BdxShmDescriptor_v0_0& area) noexcept;
  // The same for a chunk whose header the caller passes apart from its
  // area: header and area are composed into `block`
  // (separateHeaderBlockSize(area) bytes; see SeparateHeaderChunk.hpp) and
  // `copy` describes the block. Refused with shared memory, since the block
  // lies in private memory that no server can attach.
  const char* beginSeparateHeaderChunk(const BdxChunkHeader_v0_0& header, const BdxShmDescriptor_v0_0& area,
                                       unsigned char* block, BdxShmDescriptor_v0_0& copy) noexcept;
  // The row counts the reply to the begun chunk must carry; 0: none checked.
  std::uint32_t expectedRowCounts() const noexcept { return m_expected; }
  // The request size the begun chunk needs; `fcnt` fields describe the table.
  std::uint64_t requestSize(std::uint16_t fcnt) const noexcept;

  // Add the parts of the begun chunk after the segment header. False when a
  // part does not fit or a descriptor cannot be read.
  bool addBlockParts(Communication::Protocol::RequestSegment& segment, const unsigned char (&statementID)[8],
                     const ExecuteModifyParamData_v0_0& block) noexcept;
  bool addDescriptorParts(Communication::Protocol::RequestSegment& segment, const unsigned char (&statementID)[8],
                          const BdxItabDescriptor_v0_0& itab, const BdxShmDescriptor_v0_0& area) noexcept;

  // Once the server has answered (or the exchange failed), later chunks
  // continue the execution.
  void exchanged() noexcept { m_initialRequest = false; }

  enum class RowCounts { Unchecked, Matched, Missing, Mismatch, Malformed };
  // The reply's rows-affected part against expectedRowCounts(); `counted`
  // holds the counts it carries (Mismatch: error 114 with both numbers).
  RowCounts checkRowCounts(const Communication::Protocol::ReplySegment& reply, std::int64_t& counted) const noexcept;

 private:
  bool addChunkPart(Communication::Protocol::RequestSegment& segment) noexcept;

  const bool m_sharedMemory;
  bool m_initialRequest = true;
  ItabRowBookkeeping m_rows;
  std::uint32_t m_expected = 0;
  // The begun chunk: its area and its header as read at beginChunk.
  const unsigned char* m_area = nullptr;
  BdxChunkHeader_v0_0 m_header{};
};

}  // namespace TROBIX
