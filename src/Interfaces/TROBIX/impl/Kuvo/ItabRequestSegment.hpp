#pragma once
// The itab parts a request segment carries, each added, written and closed
// in one call: false, with the segment as far as it got, when a part does
// not fit or a descriptor cannot be read. Writers and readers share them.
// Layouts: ItabRequestParts.hpp.

#include <cstdint>

#include "Interfaces/TROBIX/impl/Kuvo/KuvoTypes.hpp"
#include "api/Communication/Protocol/Segment.hpp"

namespace TROBIX {

// The Bdx request metadata of a parameter block, with its version.
bool addBdxRequestMetadataPart(Communication::Protocol::RequestSegment& segment, bool sharedMemory,
                               ProtocolVersionId version, const BdxItabDescriptor_v0_0* itab,
                               const BdxShmDescriptor_v0_0* area) noexcept;
// Where the chunk lies: the segment's id and offset with shared memory, -1
// and 0 on the socket.
bool addItabShmPart(Communication::Protocol::RequestSegment& segment, const BdxShmDescriptor_v0_0& area,
                    bool sharedMemory) noexcept;
bool addTableDescriptionPart(Communication::Protocol::RequestSegment& segment, const BdxItabDescriptor_v0_0& itab,
                             std::uint16_t initialFields) noexcept;

// The parts of a select after the statement id and parameters: with a
// plain descriptor the shared-memory part, the fetch size and the table
// description; with a parameter block the Bdx request metadata and the
// fetch size. maxFetchSize travels unchanged as a signed 32-bit value.
bool addDescriptorSelectParts(Communication::Protocol::RequestSegment& segment, const BdxItabDescriptor_v0_0& itab,
                              std::uint32_t initialFields, const BdxShmDescriptor_v0_0& area, bool sharedMemory,
                              std::uint32_t maxFetchSize) noexcept;
bool addBlockSelectParts(Communication::Protocol::RequestSegment& segment, const ExecuteReadParamData_v0_0& block,
                         bool sharedMemory, std::uint32_t maxFetchSize) noexcept;
// The parts of a fetch of the next chunk: the result set id, the
// shared-memory part when the caller passes its area (null: none), the
// fetch size.
bool addFetchNextChunkParts(Communication::Protocol::RequestSegment& segment, const unsigned char (&resultSetID)[8],
                            const BdxShmDescriptor_v0_0* area, bool sharedMemory,
                            std::uint32_t maxFetchSize) noexcept;

}  // namespace TROBIX
