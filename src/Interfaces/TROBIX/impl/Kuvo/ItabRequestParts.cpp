/*
 * Serializes the caller's table and shared-memory descriptors for an itab request. Both writers
 * take the same path: refuse a field list that cannot be read, work out the full size, compare it
 * with the room left, and only then append, so a call refused by these checks leaves the part
 * untouched. itabShmData writes to no part; it returns a filled record for its caller to store.
 */
#include "Interfaces/TROBIX/impl/Kuvo/ItabRequestParts.hpp"

#include <cstring>

namespace TROBIX {

using Communication::Protocol::PI_BUFFER_FULL;
using Communication::Protocol::PI_NOT_OK;
using Communication::Protocol::PI_OK;
using Communication::Protocol::PI_Retcode;

namespace {

constexpr unsigned kTableDescriptionHead = 36;
constexpr unsigned kFieldSize = sizeof(BdxFieldDescriptor_v0_0);

// A null list is fine for a table of zero fields, since both writers skip the field copy when its
// size is 0.
bool fieldsReadable(const BdxItabDescriptor_v0_0& itab) noexcept { return itab.fcnt == 0 || itab.flist != nullptr; }

}  // namespace

PI_Retcode writeTableDescription(Communication::Protocol::ItabMetadataPart& part, const BdxItabDescriptor_v0_0& itab,
                                 std::uint16_t initialFields) noexcept {
  if (!fieldsReadable(itab)) return PI_NOT_OK;
  const unsigned fields = unsigned{itab.fcnt} * kFieldSize;
  if (part.getRemainingBytes() < kTableDescriptionHead + fields) return PI_BUFFER_FULL;
  const std::uint16_t fcnt = itab.fcnt;
  // The box reference goes out last but lies first in the struct, so the head cannot be copied as
  // one block. With fcnt 2 the pieces add up to 36 + 32 = 68 bytes.
  if (part.AddData(&itab.lsize, 4) != PI_OK || part.AddData(&itab.bsize, 4) != PI_OK ||
      part.AddData(&itab.initial_sref, 8) != PI_OK || part.AddData(&itab.initial_xsref, 8) != PI_OK ||
      part.AddData(&itab.initial_bref, 8) != PI_OK || part.AddData(&fcnt, 2) != PI_OK ||
      part.AddData(&initialFields, 2) != PI_OK || (fields != 0 && part.AddData(itab.flist, fields) != PI_OK)) {
    return PI_BUFFER_FULL;
  }
  return PI_OK;
}

PI_Retcode writeBdxRequestMetadata(Communication::Protocol::BdxRequestMetadata& part,
                                   Communication::Protocol::TransportTypeEnum transport, ProtocolVersionId version,
                                   const BdxItabDescriptor_v0_0& itab, const BdxShmDescriptor_v0_0& shm) noexcept {
  using Communication::Protocol::BdxRequestMetadata;
  if (!fieldsReadable(itab)) return PI_NOT_OK;
  const unsigned fields = unsigned{itab.fcnt} * kFieldSize;
  // The announced length leaves out the preamble: one field gives 40 + 48 + 16 = 104, and the room
  // check adds the preamble on top.
  const unsigned serialized = BdxRequestMetadata::kShmDescriptorSize + BdxRequestMetadata::kItabDescriptorSize + fields;
  if (part.getRemainingBytes() < BdxRequestMetadata::kPreambleSize + serialized) return PI_BUFFER_FULL;
  Communication::Protocol::VersionId wireVersion;
  static_assert(sizeof wireVersion == sizeof version, "the version travels as its four bytes");
  std::memcpy(&wireVersion, &version, sizeof version);
  // The table image carries the caller's flist pointer as plain bytes; the records it points to
  // are appended after it.
  if (part.setPreamble(transport, wireVersion, serialized) != PI_OK ||
      part.appendSerializedMetadata(&shm, sizeof shm) != PI_OK ||
      part.appendSerializedMetadata(&itab, sizeof itab) != PI_OK ||
      (fields != 0 && part.appendSerializedMetadata(itab.flist, fields) != PI_OK)) {
    return PI_BUFFER_FULL;
  }
  return PI_OK;
}

Communication::Protocol::ItabShmData itabShmData(const BdxShmDescriptor_v0_0& shm, bool sharedMemory) noexcept {
  Communication::Protocol::ItabShmData data{};
  if (sharedMemory) {
    data.transportType = Communication::Protocol::TRANSPORT_SHM;
    data.shmId = shm.shmId;
    data.shmOffset = shm.shmOffset;
  } else {
    data.transportType = Communication::Protocol::TRANSPORT_SOCK;
    data.shmId = -1;
    data.shmOffset = 0;
  }
  data.shmLength = shm.shmSize;
  return data;
}

}  // namespace TROBIX
