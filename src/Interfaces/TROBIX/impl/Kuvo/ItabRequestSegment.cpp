/*
 * Assembles the itab parts of select and fetch requests in a request segment. The single-part
 * functions open a part, have it filled by the writers of ItabRequestParts and close it; the
 * functions for whole requests chain these with the fetch size and, for a fetch, the result set
 * id. The chains use &&, so their order is the order of the parts in the segment, and the first
 * failure ends the work without undoing earlier parts.
 */
#include "Interfaces/TROBIX/impl/Kuvo/ItabRequestSegment.hpp"

#include "Interfaces/TROBIX/impl/Kuvo/ItabRequestParts.hpp"
#include "api/Communication/Protocol/KuvoParts.hpp"

namespace TROBIX {

namespace P = Communication::Protocol;

namespace {

// The itab parts count no arguments: their data is one record whose size
// the part's buffer length gives.
bool closeWithoutArguments(P::RequestSegment& segment, P::Part& part) noexcept {
  part.setArgumentCountFields(0, 0);
  return segment.ClosePart(part) == P::PI_OK;
}

}  // namespace

bool addBdxRequestMetadataPart(P::RequestSegment& segment, bool sharedMemory, ProtocolVersionId version,
                               const BdxItabDescriptor_v0_0* itab, const BdxShmDescriptor_v0_0* area) noexcept {
  // Both pointers are checked before AddPart, so a block lacking a descriptor leaves the segment
  // unchanged.
  if (itab == nullptr || area == nullptr) return false;
  P::BdxRequestMetadata part;
  // When the writer reports PI_BUFFER_FULL or PI_NOT_OK, the part has been added but is not closed
  // here. Both codes become false, so the caller cannot tell lack of room from an unreadable field
  // list.
  return segment.AddPart(P::PartKind_Bdx_Request_Metadata, part) == P::PI_OK &&
         writeBdxRequestMetadata(part, sharedMemory ? P::TRANSPORT_SHM : P::TRANSPORT_SOCK, version, *itab, *area) ==
             P::PI_OK &&
         closeWithoutArguments(segment, part);
}

bool addItabShmPart(P::RequestSegment& segment, const BdxShmDescriptor_v0_0& area, bool sharedMemory) noexcept {
  P::ItabShmPart part;
  return segment.AddPart(P::PartKind_Itab_SHM, part) == P::PI_OK &&
         part.setShmData(itabShmData(area, sharedMemory)) == P::PI_OK && closeWithoutArguments(segment, part);
}

bool addTableDescriptionPart(P::RequestSegment& segment, const BdxItabDescriptor_v0_0& itab,
                             std::uint16_t initialFields) noexcept {
  P::ItabMetadataPart part;
  return segment.AddPart(P::PartKind_Itab_Metadata, part) == P::PI_OK &&
         writeTableDescription(part, itab, initialFields) == P::PI_OK && closeWithoutArguments(segment, part);
}

// The table description comes last, so the shared-memory part and the fetch size may already be in
// the segment when this returns false.
bool addDescriptorSelectParts(P::RequestSegment& segment, const BdxItabDescriptor_v0_0& itab,
                              std::uint32_t initialFields, const BdxShmDescriptor_v0_0& area, bool sharedMemory,
                              std::uint32_t maxFetchSize) noexcept {
  // The count travels in 16 bits; the target-field check bounds it by the
  // 16-bit field count.
  return addItabShmPart(segment, area, sharedMemory) &&
         segment.addFetchSize(static_cast<int>(maxFetchSize)) == P::PI_OK &&
         addTableDescriptionPart(segment, itab, static_cast<std::uint16_t>(initialFields));
}

bool addBlockSelectParts(P::RequestSegment& segment, const ExecuteReadParamData_v0_0& block, bool sharedMemory,
                         std::uint32_t maxFetchSize) noexcept {
  // Null pointers in the block are caught by the callee, which returns false before the fetch size
  // is added.
  return addBdxRequestMetadataPart(segment, sharedMemory, block.version, block.itab_descr, block.shm_descr) &&
         segment.addFetchSize(static_cast<int>(maxFetchSize)) == P::PI_OK;
}

bool addFetchNextChunkParts(P::RequestSegment& segment, const unsigned char (&resultSetID)[8],
                            const BdxShmDescriptor_v0_0* area, bool sharedMemory,
                            std::uint32_t maxFetchSize) noexcept {
  // A null area counts as success and only skips its part, so the fetch size then follows the
  // result set id directly.
  return segment.AddResultSetIDPart(resultSetID) == P::PI_OK &&
         (area == nullptr || addItabShmPart(segment, *area, sharedMemory)) &&
         segment.addFetchSize(static_cast<int>(maxFetchSize)) == P::PI_OK;
}

}  // namespace TROBIX
