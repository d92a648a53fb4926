/*
 * Lays out and reads the bytes of table-exchange parts through Part's append and bounded-read
 * calls. Writers test for room and then append at the data end, so the order of calls is the order
 * on the wire: setPreamble has to come before appendSerializedMetadata. Preamble fields are read
 * from fixed positions, metadata from an offset behind the preamble. Bounds come from the part's
 * real data length, not from the metadata length announced in the preamble.
 */
#include "api/Communication/Protocol/KuvoParts.hpp"

namespace Communication {
namespace Protocol {

constexpr unsigned ChunkMetadataPartItab::kRecordSize;
constexpr unsigned BdxRequestMetadata::kPreambleSize;
constexpr unsigned BdxRequestMetadata::kShmDescriptorSize;
constexpr unsigned BdxRequestMetadata::kItabDescriptorSize;
constexpr unsigned BdxRequestMetadata::kFieldDescriptorSize;
constexpr unsigned BdxReplyMetadata::kPreambleSize;

namespace {

// This many bytes are copied to and from an unsigned long, so the code relies on that type being 8
// bytes wide.
constexpr unsigned kChunkLengthSize = 8;

// Copies `length` bytes from `offset` after a preamble of `preamble` bytes;
// PI_NOT_OK unless they all lie within the data.
PI_Retcode readAfterPreamble(const Part& part, unsigned preamble, void* dest, unsigned long length,
                             unsigned long offset) noexcept {
  const std::uint64_t bufferLength = part.getLength();
  // Each subtraction comes after the test that keeps it from going below zero. With 20 bytes and a
  // 16-byte preamble, offset 3 and length 2 fail because 2 > 20 - 16 - 3 = 1; a huge offset is
  // stopped before it is subtracted.
  if (!part.isValid() || bufferLength < preamble || offset > bufferLength - preamble ||
      length > bufferLength - preamble - offset)
    return PI_NOT_OK;
  // A zero length may come with a null dest, which memcpy must not be given.
  if (length != 0) std::memcpy(dest, part.getReadData() + preamble + offset, length);
  return PI_OK;
}

PI_Retcode appendBytes(Part& part, const void* bytes, unsigned long length) noexcept {
  // Compares the full unsigned long before the cast below narrows it.
  if (length > part.getRemainingBytes()) return PI_BUFFER_FULL;
  return part.AddData(bytes, static_cast<unsigned>(length));
}

}  // namespace

// ---- ChunkPartItab ----

PI_Retcode ChunkPartItab::initializeChunkDataBuffer(unsigned long bufferLengthToReserve,
                                                    unsigned long*& chunkLengthPtr,
                                                    unsigned char*& chunkDataPtr) noexcept {
  // The length slot need not be aligned for unsigned long: write it by byte
  // copy.
  chunkLengthPtr = reinterpret_cast<unsigned long*>(getWriteData());
  PI_Retcode rc = ExtendLength(kChunkLengthSize);
  chunkDataPtr = getWriteData();
  // The room is compared before the cast to unsigned. When just this second reservation is
  // refused, the 8-byte slot stays in the data.
  if (rc == PI_OK)
    rc = bufferLengthToReserve > getRemainingBytes() ? PI_BUFFER_FULL
                                                     : ExtendLength(static_cast<unsigned>(bufferLengthToReserve));
  return rc;
}

PI_Retcode ChunkPartItab::setChunkDataLength(unsigned long length) noexcept {
  // Slot and chunk are tested together, so a refusal changes nothing. With 16 bytes free, length 8
  // fits exactly; a following call with length 0 is refused, as its slot alone needs 8.
  if (!isValid() || std::uint64_t{kChunkLengthSize} + length > getRemainingBytes()) return PI_BUFFER_FULL;
  // Cannot fail: the room was checked above.
  (void)AddData(&length, kChunkLengthSize);
  return ExtendLength(static_cast<unsigned>(length));
}

unsigned long ChunkPartItab::getChunkLength() const noexcept {
  unsigned long length = 0;
  // A result of 0 means an empty chunk or a part too short for the slot. The stored number is not
  // compared with the data here; getChunkData does that.
  return getData(&length, 0, kChunkLengthSize) == PI_OK ? length : 0;
}

const unsigned char* ChunkPartItab::getChunkData(unsigned long& length) const noexcept {
  length = 0;
  unsigned long stored = 0;
  // Once getData has succeeded, at least 8 bytes are there and the subtraction cannot wrap. With
  // 16 bytes of data a stored 9 exceeds 16 - 8 and gives null, with length left at 0.
  if (getData(&stored, 0, kChunkLengthSize) != PI_OK || stored > getLength() - kChunkLengthSize) return nullptr;
  length = stored;
  return getReadData() + kChunkLengthSize;
}

// ---- ChunkMetadataPartItab ----

unsigned char* ChunkMetadataPartItab::reserveSpaceForResultData() noexcept {
  // Taken before ExtendLength moves the data end.
  unsigned char* where = getWriteData();
  // The guard is ExtendLength's own test of room (and a part without a buffer
  // has none), so the extension cannot be refused.
  if (getRemainingBytes() > kRecordSize - 1) (void)ExtendLength(kRecordSize);
  return where;
}

// ---- BdxRequestMetadata ----

PI_Retcode BdxRequestMetadata::setPreamble(TransportTypeEnum transportType, const VersionId& version,
                                           unsigned long length) noexcept {
  if (!isValid() || getRemainingBytes() < kPreambleSize) return PI_BUFFER_FULL;
  unsigned char preamble[kPreambleSize];
  impl::store<std::uint32_t>(preamble, static_cast<std::uint32_t>(transportType));
  std::memcpy(preamble + 4, &version, sizeof version);
  impl::store<std::uint64_t>(preamble + 8, length);
  return AddData(preamble, sizeof preamble);
}

PI_Retcode BdxRequestMetadata::appendSerializedMetadata(const void* bytes, unsigned long length) noexcept {
  return appendBytes(*this, bytes, length);
}

PI_Retcode BdxRequestMetadata::getTransportType(TransportTypeEnum& transportType) const noexcept {
  std::uint32_t v = 0;
  if (getLength() < kPreambleSize || getData(&v, 0, sizeof v) != PI_OK) return PI_NOT_OK;
  transportType = static_cast<TransportTypeEnum>(v);
  return PI_OK;
}

PI_Retcode BdxRequestMetadata::getProtocolVersionId(VersionId& version) const noexcept {
  if (getLength() < kPreambleSize) return PI_NOT_OK;
  return getData(&version, 4, sizeof version);
}

PI_Retcode BdxRequestMetadata::getSerializedMetadataLength(unsigned long& length) const noexcept {
  std::uint64_t v = 0;
  if (getLength() < kPreambleSize || getData(&v, 8, sizeof v) != PI_OK) return PI_NOT_OK;
  length = v;
  return PI_OK;
}

PI_Retcode BdxRequestMetadata::readSerializedMetadata(void* dest, unsigned long length,
                                                      unsigned long offset) const noexcept {
  return readAfterPreamble(*this, kPreambleSize, dest, length, offset);
}

const unsigned char* BdxRequestMetadata::getSerializedMetadataPtr(unsigned long offset,
                                                                  unsigned long length) const noexcept {
  const std::uint64_t bufferLength = getLength();
  // The same tests as in readAfterPreamble, but the result points into the part's own buffer.
  // Length 0 at the very end is accepted and gives the end address, which must not be read.
  if (!isValid() || bufferLength < kPreambleSize || offset > bufferLength - kPreambleSize ||
      length > bufferLength - kPreambleSize - offset)
    return nullptr;
  return getReadData() + kPreambleSize + offset;
}

PI_Retcode BdxRequestMetadata::writeItabDescriptionBytes(const void* itab, const void* fields, std::uint16_t fcnt,
                                                         const void* shm) noexcept {
  if (itab == nullptr || shm == nullptr || (fields == nullptr && fcnt != 0)) return PI_NOT_OK;
  // At most 16 x 65535 = 1048560, so the later cast to unsigned loses nothing.
  const std::uint64_t fieldBytes = std::uint64_t{kFieldDescriptorSize} * fcnt;
  // Counts what follows the preamble: three fields give 40 + 48 + 48 = 136, and the room test adds
  // 16 for 152 bytes.
  const std::uint64_t metadataLength = kShmDescriptorSize + kItabDescriptorSize + fieldBytes;
  if (!isValid() || kPreambleSize + metadataLength > getRemainingBytes()) return PI_BUFFER_FULL;
  // Cannot fail: the room for all three was checked above.
  (void)setPreamble(TRANSPORT_SOCK, VersionId{0, 0}, metadataLength);
  (void)AddData(shm, kShmDescriptorSize);
  (void)AddData(itab, kItabDescriptorSize);
  // The fields go last: the wire order is shared memory, table, fields, unlike the order of the
  // parameters.
  return AddData(fields, static_cast<unsigned>(fieldBytes));
}

// ---- BdxReplyMetadata ----

PI_Retcode BdxReplyMetadata::setPreamble(const VersionId& version, unsigned long length) noexcept {
  if (!isValid() || getRemainingBytes() < kPreambleSize) return PI_BUFFER_FULL;
  // Without a transport type the length starts at position 4. A struct of the two members would be
  // padded to 16 bytes; the byte array keeps it at 12.
  unsigned char preamble[kPreambleSize];
  std::memcpy(preamble, &version, sizeof version);
  impl::store<std::uint64_t>(preamble + 4, length);
  return AddData(preamble, sizeof preamble);
}

PI_Retcode BdxReplyMetadata::appendSerializedMetadata(const void* bytes, unsigned long length) noexcept {
  return appendBytes(*this, bytes, length);
}

PI_Retcode BdxReplyMetadata::getProtocolVersionId(VersionId& version) const noexcept {
  if (getLength() < kPreambleSize) return PI_NOT_OK;
  return getData(&version, 0, sizeof version);
}

PI_Retcode BdxReplyMetadata::getSerializedMetadataLength(unsigned long& length) const noexcept {
  std::uint64_t v = 0;
  if (getLength() < kPreambleSize || getData(&v, 4, sizeof v) != PI_OK) return PI_NOT_OK;
  length = v;
  return PI_OK;
}

PI_Retcode BdxReplyMetadata::readSerializedMetadata(void* dest, unsigned long length,
                                                    unsigned long offset) const noexcept {
  return readAfterPreamble(*this, kPreambleSize, dest, length, offset);
}

// ---- KuvoStreamPart ----

const unsigned char* KuvoStreamPart::getMask(unsigned& length) const noexcept {
  length = 0;
  if (!isValid() || getLength() < 4) return nullptr;
  // A part of exactly 4 bytes gives a non-null address and length 0; 7 bytes give a 3-byte mask.
  length = getLength() - 4;
  return getReadData() + 4;
}

}  // namespace Protocol
}  // namespace Communication
