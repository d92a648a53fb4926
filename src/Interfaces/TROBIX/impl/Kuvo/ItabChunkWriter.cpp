/*
 * Builds the parts of each itab insert or update request and checks the row counts in the reply. A
 * chunk is begun first: its header is checked, copied and counted. The request size and the parts
 * are then derived from that copy, so beginning must come before both. On the socket the chunk is
 * serialized straight into its part; with shared memory no chunk part is added.
 */
#include "Interfaces/TROBIX/impl/Kuvo/ItabChunkWriter.hpp"

#include <cstring>

#include "Interfaces/TROBIX/impl/Kuvo/ChunkCompression.hpp"
#include "Interfaces/TROBIX/impl/Kuvo/ChunkSerializer.hpp"
#include "Interfaces/TROBIX/impl/Kuvo/ItabRequestSegment.hpp"
#include "Interfaces/TROBIX/impl/Kuvo/SeparateHeaderChunk.hpp"
#include "api/Communication/Protocol/KuvoParts.hpp"

namespace TROBIX {

namespace P = Communication::Protocol;

namespace {

// A part's sizes are 32-bit; leave room for every other part of a request.
constexpr std::uint64_t kLargestChunkPart = 0x7FFFFFFF - 0x100000;

std::uint64_t descriptionSize(std::uint16_t fcnt) noexcept { return 88 + 16 * std::uint64_t{fcnt}; }

}  // namespace

// The members change only after the last check, so a refused chunk leaves the previous state
// alone. The row counting comes last because it carries over from chunk to chunk. shmSize is
// measured from shmOffset, not from shmPtr.
const char* ItabChunkWriter::beginChunk(const BdxShmDescriptor_v0_0& area) noexcept {
  if (area.shmPtr == nullptr) return "No shared memory area";
  const unsigned char* start = area.shmPtr + area.shmOffset;
  BdxChunkHeader_v0_0 h;
  if (area.shmSize < sizeof h) return "chunk area smaller than the chunk header";
  std::memcpy(&h, start, sizeof h);
  if (const char* failed = checkChunkHeader(h, area.shmSize)) return failed;
  if (!m_sharedMemory && serialized_chunk_size(h) > kLargestChunkPart) return "chunk too large for one request";
  m_area = start;
  m_header = h;
  m_expected = m_rows.expectedRowCounts(h);
  return nullptr;
}

const char* ItabChunkWriter::beginSeparateHeaderChunk(const BdxChunkHeader_v0_0& header,
                                                      const BdxShmDescriptor_v0_0& area, unsigned char* block,
                                                      BdxShmDescriptor_v0_0& copy) noexcept {
  if (m_sharedMemory) return "A chunk with a separate header cannot travel through shared memory";
  if (area.shmPtr == nullptr || block == nullptr) return "No shared memory area";
  if (separateHeaderBlockSize(area) == 0) return "chunk area too large for a separate header";
  // Shifted past the header, an offset near the top would wrap into the block.
  constexpr std::uint64_t kLast = ~std::uint64_t{0} - sizeof(BdxChunkHeader_v0_0);
  // Example: the offset 2^64 - 41 plus 64 would become 23 and look valid. Offsets of empty
  // segments are held to this limit too.
  if (header.table_seg_offset > kLast || header.string_seg_offset > kLast || header.box_seg_offset > kLast) {
    return "segment offset out of range";
  }
  copy = composeSeparateHeaderChunk(header, area, block);
  // The begun chunk now points into `block`, which must stay alive and unchanged until the request
  // is built.
  return beginChunk(copy);
}

// Counts the upper bound for the chunk, not its final length. A first socket request with one
// field needs 500 + bound + 88 + 16 bytes.
std::uint64_t ItabChunkWriter::requestSize(std::uint16_t fcnt) const noexcept {
  std::uint64_t size = kRequestBase;
  if (!m_sharedMemory) size += serialized_chunk_size(m_header);
  if (m_initialRequest) size += descriptionSize(fcnt);
  return size;
}

// Reserves the upper bound, serializes into it and gives the unused rest back, which avoids a
// second buffer.
bool ItabChunkWriter::addChunkPart(P::RequestSegment& segment) noexcept {
  if (m_sharedMemory) return true;
  P::ChunkPartItab part;
  if (segment.AddPart(P::PartKind_Itab_ResultChunk, part) != P::PI_OK) return false;
  const std::uint64_t reserved = serialized_chunk_size(m_header);
  unsigned long* lengthAt = nullptr;
  unsigned char* data = nullptr;
  if (part.initializeChunkDataBuffer(reserved, lengthAt, data) != P::PI_OK) return false;
  // The room was reserved for the header checked when the chunk began; a
  // header changed since then could need more.
  if (std::memcmp(m_area, &m_header, sizeof m_header) != 0) return false;
  const std::uint64_t n = serializeChunk(m_area, HeaderCopyOffsets::Compact, data);
  // Copies eight bytes whatever the width of unsigned long.
  std::memcpy(lengthAt, &n, sizeof n);
  // The cast loses nothing, since beginChunk refused anything above kLargestChunkPart.
  part.ShrinkLength(static_cast<unsigned>(reserved - n));
  part.setArgumentCountFields(0, 0);
  return segment.ClosePart(part) == P::PI_OK;
}

bool ItabChunkWriter::addBlockParts(P::RequestSegment& segment, const unsigned char (&statementID)[8],
                                    const ExecuteModifyParamData_v0_0& block) noexcept {
  // The && chain fixes the order of the parts and stops at the first that fails.
  return segment.AddStatementIDPart(statementID) == P::PI_OK &&
         (!m_initialRequest ||
          addBdxRequestMetadataPart(segment, m_sharedMemory, block.version, block.itab_descr, block.shm_descr)) &&
         addChunkPart(segment);
}

bool ItabChunkWriter::addDescriptorParts(P::RequestSegment& segment, const unsigned char (&statementID)[8],
                                         const BdxItabDescriptor_v0_0& itab,
                                         const BdxShmDescriptor_v0_0& area) noexcept {
  return segment.AddStatementIDPart(statementID) == P::PI_OK && addItabShmPart(segment, area, m_sharedMemory) &&
         (!m_initialRequest || addTableDescriptionPart(segment, itab, 0)) && addChunkPart(segment);
}

ItabChunkWriter::RowCounts ItabChunkWriter::checkRowCounts(const P::ReplySegment& reply,
                                                           std::int64_t& counted) const noexcept {
  counted = 0;
  // Nothing is expected, so the reply is not even looked at.
  if (m_expected == 0) return RowCounts::Unchecked;
  const P::Part affected = reply.isValid() ? reply.FindPart(P::PartKind_RowsAffected) : P::Part();
  if (!affected.isValid()) return RowCounts::Missing;
  counted = affected.getArgumentCount();
  // Each count takes four bytes: 3 counts need 12, so a part of 8 bytes is malformed, even if 3
  // was the expected number.
  if (static_cast<std::uint64_t>(counted) * 4 > affected.getLength()) return RowCounts::Malformed;
  return counted == m_expected ? RowCounts::Matched : RowCounts::Mismatch;
}

}  // namespace TROBIX
