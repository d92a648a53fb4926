#pragma once
// The description parts an itab request carries, built from the caller's
// descriptors:
//   table description (itab metadata part), 36 + 16 x fcnt bytes:
//     lsize 4 | bsize 4 | initial_sref 8 | initial_xsref 8 | initial_bref 8 |
//     fcnt 2 | initial target fields 2 | the fcnt field descriptor images
//   (the references in the order string, byte string, box)
//   Bdx request metadata, 104 + 16 x fcnt bytes:
//     transport 4 | version 4 | length 88 + 16 x fcnt (8) |
//     shared-memory descriptor image 40 | table descriptor image 48 | fields
//   shared-memory part: transport | shmId | shmSize | shmOffset, with -1 and
//     offset 0 on the socket
// Each writer checks the room first and adds nothing when the part lacks it
// (PI_BUFFER_FULL); a null field list with fields is PI_NOT_OK.

#include <cstdint>

#include "Interfaces/TROBIX/impl/Kuvo/KuvoTypes.hpp"
#include "api/Communication/Protocol/KuvoParts.hpp"

namespace TROBIX {

Communication::Protocol::PI_Retcode writeTableDescription(Communication::Protocol::ItabMetadataPart& part,
                                                           const BdxItabDescriptor_v0_0& itab,
                                                           std::uint16_t initialFields) noexcept;

// Descriptor images as they lie in the caller's memory, padding included.
Communication::Protocol::PI_Retcode writeBdxRequestMetadata(Communication::Protocol::BdxRequestMetadata& part,
                                                             Communication::Protocol::TransportTypeEnum transport,
                                                             ProtocolVersionId version,
                                                             const BdxItabDescriptor_v0_0& itab,
                                                             const BdxShmDescriptor_v0_0& shm) noexcept;

Communication::Protocol::ItabShmData itabShmData(const BdxShmDescriptor_v0_0& shm, bool sharedMemory) noexcept;

}  // namespace TROBIX
