#pragma once
// Parts of the Kuvo table exchange: the caller's shared-memory segment,
// result chunks with their metadata, the Bdx request and reply metadata, and
// the Kuvo input and output streams (written by the reply segment).
//
//   Itab_SHM             one 24-byte ItabShmData
//   Itab_ResultChunk     an 8-byte chunk length, then the chunk's bytes
//   Itab_ChunkMetadata   one 72-byte ChunkMetadata
//   Bdx_Request_Metadata 16-byte preamble: transport type 4, protocol
//                        version id 4, metadata length 8; then the metadata
//   Bdx_Reply_Metadata   12-byte preamble: protocol version id 4, metadata
//                        length 8; then the metadata
//   Kuvo_IStream         table id 4, then the mask bytes; count = rows
//   Kuvo_OStream         table id 4, then the mask bytes; count 1
// Example, a Bdx reply preamble for version 1.2 and 5 bytes of metadata:
//   01 00 02 00 | 05 00 00 00 00 00 00 00
//
// Readers follow Part::getData: PI_NOT_OK when the bytes asked for are not
// within the data. Writers give PI_BUFFER_FULL without room.

#include <cstdint>
#include <cstring>

#include "api/Communication/Protocol/Enumerations.hpp"
#include "api/Communication/Protocol/Part.hpp"

namespace Communication {
namespace Protocol {

struct ItabShmData {
  std::uint32_t transportType;  // TransportTypeEnum
  std::int32_t shmId;
  std::uint64_t shmLength;
  std::uint64_t shmOffset;
};
static_assert(sizeof(ItabShmData) == 24, "24 bytes on the wire");

struct ChunkMetadata {
  std::uint32_t rowCount;
  std::uint8_t boxesComplete;
  std::uint8_t stringsComplete;
  std::uint8_t padding1[2];
  std::uint64_t rowDataOffset;
  std::uint64_t rowDataLength;
  std::uint64_t stringDataOffset;
  std::uint64_t stringDataLength;
  std::uint64_t completeStringDataLength;
  std::uint64_t boxDataOffset;
  std::uint64_t boxDataLength;
  std::uint8_t lastRow;
  std::uint8_t padding2[7];
};
static_assert(sizeof(ChunkMetadata) == 72, "72 bytes on the wire");

// The protocol version of the Bdx metadata: two 2-byte halves.
struct VersionId {
  std::uint16_t m_major;
  std::uint16_t m_minor;
};
static_assert(sizeof(VersionId) == 4, "4 bytes on the wire");

class ItabShmPart : public Part {
 public:
  using Part::Part;
  explicit ItabShmPart(const Part& part) noexcept : Part(part) {}
  PI_Retcode setShmData(const ItabShmData& shmData) noexcept { return AddData(&shmData, sizeof shmData); }
  PI_Retcode getShmData(ItabShmData* shmData) const noexcept {
    return shmData ? getData(shmData, 0, sizeof *shmData) : PI_NOT_OK;
  }
};

class ChunkPartItab : public Part {
 public:
  using Part::Part;
  explicit ChunkPartItab(const Part& part) noexcept : Part(part) {}
  // Points chunkLengthPtr at the data end and reserves 8 bytes for the length
  // when they are free, then points chunkDataPtr after them and reserves
  // bufferLengthToReserve bytes when they are free. PI_BUFFER_FULL when
  // either reservation failed (the addresses are set all the same).
  PI_Retcode initializeChunkDataBuffer(unsigned long bufferLengthToReserve, unsigned long*& chunkLengthPtr,
                                       unsigned char*& chunkDataPtr) noexcept;
  // Appends the 8-byte length and reserves that many bytes, when free.
  PI_Retcode setChunkDataLength(unsigned long length) noexcept;
  // The 8 bytes at position 0 (0 when the part is shorter).
  unsigned long getChunkLength() const noexcept;
  // The chunk after the length, with the length; null when the stored
  // length reaches beyond the data.
  const unsigned char* getChunkData(unsigned long& length) const noexcept;
};

class ChunkMetadataPartItab : public Part {
 public:
  using Part::Part;
  explicit ChunkMetadataPartItab(const Part& part) noexcept : Part(part) {}
  static constexpr unsigned kRecordSize = sizeof(ChunkMetadata);
  // Reserves 72 bytes when more than 71 are free; returns where they start
  // (the data end, also when nothing was reserved).
  unsigned char* reserveSpaceForResultData() noexcept;
  PI_Retcode setResultData(const ChunkMetadata& metadata) noexcept { return AddData(&metadata, sizeof metadata); }
  PI_Retcode getResultData(ChunkMetadata* metadata) const noexcept {
    return metadata ? getData(metadata, 0, sizeof *metadata) : PI_NOT_OK;
  }
};

class BdxRequestMetadata : public Part {
 public:
  using Part::Part;
  explicit BdxRequestMetadata(const Part& part) noexcept : Part(part) {}
  static constexpr unsigned kPreambleSize = 16;
  static constexpr unsigned kShmDescriptorSize = 40;
  static constexpr unsigned kItabDescriptorSize = 48;
  static constexpr unsigned kFieldDescriptorSize = 16;

  PI_Retcode setPreamble(TransportTypeEnum transportType, const VersionId& version, unsigned long length) noexcept;
  PI_Retcode appendSerializedMetadata(const void* bytes, unsigned long length) noexcept;
  // PI_NOT_OK when the preamble is not within the data.
  PI_Retcode getTransportType(TransportTypeEnum& transportType) const noexcept;
  PI_Retcode getProtocolVersionId(VersionId& version) const noexcept;
  PI_Retcode getSerializedMetadataLength(unsigned long& length) const noexcept;
  // Copies `length` metadata bytes from metadata offset `offset`.
  PI_Retcode readSerializedMetadata(void* dest, unsigned long length, unsigned long offset) const noexcept;
  // The address of metadata byte `offset` when `length` bytes from there lie
  // within the data, else null.
  const unsigned char* getSerializedMetadataPtr(unsigned long offset, unsigned long length) const noexcept;

  // Appends transport type TRANSPORT_SOCK, version 0, metadata length
  // 16 x fcnt + 88, the 40-byte shared-memory descriptor, the 48-byte table
  // descriptor and its fcnt 16-byte field descriptions. PI_BUFFER_FULL,
  // nothing written, without 16 x fcnt + 104 free bytes; PI_NOT_OK for null
  // descriptors or a null field list with fields.
  template <class ItabDescriptor, class ShmDescriptor>
  PI_Retcode writeItabDescription(const ItabDescriptor* itab, const ShmDescriptor* shm) noexcept {
    static_assert(sizeof(ItabDescriptor) == kItabDescriptorSize, "the table descriptor travels as 48 bytes");
    static_assert(sizeof(ShmDescriptor) == kShmDescriptorSize, "the shared-memory descriptor travels as 40 bytes");
    if (itab == nullptr || shm == nullptr) return PI_NOT_OK;
    static_assert(sizeof(*itab->flist) == kFieldDescriptorSize, "a field description travels as 16 bytes");
    return writeItabDescriptionBytes(itab, itab->flist, itab->fcnt, shm);
  }
  // The same over raw descriptor bytes: itab 48 bytes, fields fcnt x 16
  // bytes, shm 40 bytes.
  PI_Retcode writeItabDescriptionBytes(const void* itab, const void* fields, std::uint16_t fcnt,
                                       const void* shm) noexcept;
};

class BdxReplyMetadata : public Part {
 public:
  using Part::Part;
  explicit BdxReplyMetadata(const Part& part) noexcept : Part(part) {}
  static constexpr unsigned kPreambleSize = 12;

  PI_Retcode setPreamble(const VersionId& version, unsigned long length) noexcept;
  PI_Retcode appendSerializedMetadata(const void* bytes, unsigned long length) noexcept;
  PI_Retcode getProtocolVersionId(VersionId& version) const noexcept;
  PI_Retcode getSerializedMetadataLength(unsigned long& length) const noexcept;
  PI_Retcode readSerializedMetadata(void* dest, unsigned long length, unsigned long offset) const noexcept;
};

// Raw bytes written by the itab writers.
class ItabParameterPart : public Part {
 public:
  using Part::Part;
  explicit ItabParameterPart(const Part& part) noexcept : Part(part) {}
};
class ItabMetadataPart : public Part {
 public:
  using Part::Part;
  explicit ItabMetadataPart(const Part& part) noexcept : Part(part) {}
};

// Readers of the Kuvo stream parts the reply segment writes: the 4-byte
// table id and the mask bytes after it.
class KuvoStreamPart : public Part {
 public:
  using Part::Part;
  explicit KuvoStreamPart(const Part& part) noexcept : Part(part) {}
  PI_Retcode getTableId(int& tableId) const noexcept { return getData(&tableId, 0, sizeof tableId); }
  // The mask bytes and their number; null for a part shorter than 4 bytes.
  const unsigned char* getMask(unsigned& length) const noexcept;
};

}  // namespace Protocol
}  // namespace Communication
