#pragma once
// The host structures a Kuvo program fills to exchange whole internal tables
// with the database. They travel as byte images of the caller's memory, so
// every size and offset below is fixed and asserted; padding travels as the
// caller left it. Kuvo character data is UCS-2 in host (little-endian) order.

#include <cstddef>
#include <cstdint>

#include "Interfaces/TROBIX/include/TROBIX_Types.hpp"

namespace TROBIX {

// The layouts under the bulk-transfer names. The Bdx field list holds the
// same 16-byte records; only kuvo_type is read unsigned there.
struct BdxFieldDescriptor_v0_0 {
  bool is_box;
  std::uint8_t kuvo_type;
  std::uint16_t dec;
  std::uint32_t fsize;
  std::uint32_t offset;
  std::int32_t col_pos;
};
struct BdxItabDescriptor_v0_0 {
  std::uint32_t lsize;
  std::uint32_t bsize;
  std::uint64_t initial_bref;
  std::uint64_t initial_sref;
  std::uint64_t initial_xsref;
  BdxFieldDescriptor_v0_0* flist;
  std::uint16_t fcnt;
};
typedef TROBIX_ShmDescriptor BdxShmDescriptor_v0_0;
typedef TROBIX_ItabChunkMetadata BdxChunkHeader_v0_0;

// Equal only when all four bytes are equal; 0.0 is the only version known.
struct ProtocolVersionId {
  std::int16_t major;
  std::int16_t minor;
};
typedef ProtocolVersionId VersionId;

struct ExecuteReadParamData_v0_0 {
  ProtocolVersionId version;
  BdxItabDescriptor_v0_0* itab_descr;
  BdxShmDescriptor_v0_0* shm_descr;
};
struct ExecuteModifyParamData_v0_0 {
  ProtocolVersionId version;
  BdxItabDescriptor_v0_0* itab_descr;
  BdxShmDescriptor_v0_0* shm_descr;
};

// Kuvo type codes that the client itself looks at.
enum KuvoType : std::uint8_t {
  KUVO_TYPC = 0,
  KUVO_TYPFLOAT = 7,
  KUVO_TYPINT = 8,
  KUVO_TYPINT2 = 9,
  KUVO_TYPINT1 = 10,
  KUVO_TYPCSTRING = 19,
  KUVO_TYPINT8 = 27,
};

// The name errors and traces show for a type code; "UNKNOWN KUVO TYPE"
// above the last code.
const char* kuvoTypeName(std::uint8_t code) noexcept;

// The instance number a private copy of a shared-memory descriptor carries.
inline std::int32_t copiedShmInstanceId(const TROBIX_ShmDescriptor& d) noexcept {
  return d.shmId > 999 ? 99 : d.shmInstanceId;
}

}  // namespace TROBIX

// The images travel byte for byte: pin every size and offset.
#define TROBIX_KUVO_AT(type, field, at) static_assert(offsetof(type, field) == (at), #type "::" #field)
static_assert(sizeof(TROBIX_FieldDescriptor) == 16, "field descriptor");
TROBIX_KUVO_AT(TROBIX_FieldDescriptor, kuvo_type, 1);
TROBIX_KUVO_AT(TROBIX_FieldDescriptor, dec, 2);
TROBIX_KUVO_AT(TROBIX_FieldDescriptor, fsize, 4);
TROBIX_KUVO_AT(TROBIX_FieldDescriptor, offset, 8);
TROBIX_KUVO_AT(TROBIX_FieldDescriptor, col_pos, 12);
static_assert(sizeof(TROBIX::BdxFieldDescriptor_v0_0) == 16, "Bdx field descriptor");
TROBIX_KUVO_AT(TROBIX::BdxFieldDescriptor_v0_0, kuvo_type, 1);
TROBIX_KUVO_AT(TROBIX::BdxFieldDescriptor_v0_0, col_pos, 12);
static_assert(sizeof(TROBIX_ItabDescriptor) == 48 && sizeof(TROBIX::BdxItabDescriptor_v0_0) == 48, "table");
TROBIX_KUVO_AT(TROBIX_ItabDescriptor, bsize, 4);
TROBIX_KUVO_AT(TROBIX_ItabDescriptor, initial_bref, 8);
TROBIX_KUVO_AT(TROBIX_ItabDescriptor, initial_sref, 16);
TROBIX_KUVO_AT(TROBIX_ItabDescriptor, initial_xsref, 24);
TROBIX_KUVO_AT(TROBIX_ItabDescriptor, flist, 32);
TROBIX_KUVO_AT(TROBIX_ItabDescriptor, fcnt, 40);
TROBIX_KUVO_AT(TROBIX::BdxItabDescriptor_v0_0, flist, 32);
TROBIX_KUVO_AT(TROBIX::BdxItabDescriptor_v0_0, fcnt, 40);
static_assert(sizeof(TROBIX_ShmDescriptor) == 40, "shared-memory descriptor");
TROBIX_KUVO_AT(TROBIX_ShmDescriptor, shmPtr, 8);
TROBIX_KUVO_AT(TROBIX_ShmDescriptor, shmOffset, 16);
TROBIX_KUVO_AT(TROBIX_ShmDescriptor, shmSize, 24);
TROBIX_KUVO_AT(TROBIX_ShmDescriptor, shmInstanceId, 32);
static_assert(sizeof(TROBIX_ItabChunkMetadata) == 64, "chunk header");
TROBIX_KUVO_AT(TROBIX_ItabChunkMetadata, box_complete, 4);
TROBIX_KUVO_AT(TROBIX_ItabChunkMetadata, string_complete, 5);
TROBIX_KUVO_AT(TROBIX_ItabChunkMetadata, reserved, 6);
TROBIX_KUVO_AT(TROBIX_ItabChunkMetadata, table_seg_offset, 8);
TROBIX_KUVO_AT(TROBIX_ItabChunkMetadata, table_seg_size, 16);
TROBIX_KUVO_AT(TROBIX_ItabChunkMetadata, string_seg_offset, 24);
TROBIX_KUVO_AT(TROBIX_ItabChunkMetadata, string_seg_size, 32);
TROBIX_KUVO_AT(TROBIX_ItabChunkMetadata, string_total_size, 40);
TROBIX_KUVO_AT(TROBIX_ItabChunkMetadata, box_seg_offset, 48);
TROBIX_KUVO_AT(TROBIX_ItabChunkMetadata, box_seg_size, 56);
static_assert(sizeof(TROBIX_KUVO_ITAB) == 48, "Kuvo table parameter");
TROBIX_KUVO_AT(TROBIX_KUVO_ITAB, minor, 2);
TROBIX_KUVO_AT(TROBIX_KUVO_ITAB, itabDescriptor, 8);
TROBIX_KUVO_AT(TROBIX_KUVO_ITAB, memoryDescriptor, 16);
TROBIX_KUVO_AT(TROBIX_KUVO_ITAB, userData, 24);
TROBIX_KUVO_AT(TROBIX_KUVO_ITAB, tableComplete, 32);
TROBIX_KUVO_AT(TROBIX_KUVO_ITAB, callback, 40);
static_assert(sizeof(TROBIX::ProtocolVersionId) == 4, "version");
static_assert(sizeof(TROBIX::ExecuteReadParamData_v0_0) == 24 && sizeof(TROBIX::ExecuteModifyParamData_v0_0) == 24,
              "parameter blocks");
TROBIX_KUVO_AT(TROBIX::ExecuteReadParamData_v0_0, itab_descr, 8);
TROBIX_KUVO_AT(TROBIX::ExecuteReadParamData_v0_0, shm_descr, 16);
TROBIX_KUVO_AT(TROBIX::ExecuteModifyParamData_v0_0, itab_descr, 8);
TROBIX_KUVO_AT(TROBIX::ExecuteModifyParamData_v0_0, shm_descr, 16);
#undef TROBIX_KUVO_AT
