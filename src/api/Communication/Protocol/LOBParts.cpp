/*
 * Writes and walks the records of large-object requests and replies. Writers check the room,
 * append a packed record and raise the argument count; readers look at the current record through
 * a cursor that the next calls move on. Where records carry chunks, the cursor is a byte offset
 * advanced by the length in the current header; fixed-size records are stepped or indexed
 * directly. The argument count and the data length both limit a walk, so a count larger than the
 * data ends it early. FindLOBRequestPart has no cursor and reads the record at position 0.
 */
#include "api/Communication/Protocol/LOBParts.hpp"

#include <cstring>

namespace Communication {
namespace Protocol {

constexpr unsigned ReadLOBRequestPart::kDescriptorSize;
constexpr unsigned ReadLOBReplyPart::kLOBHeaderSize;
constexpr unsigned WriteLOBRequestPart::kLOBHeaderSize;
constexpr unsigned FindLOBRequestPart::kRecordSize;
constexpr unsigned FindLOBRequestPart::kMaxPatternLength;

namespace {

// The `size` bytes at `position` of the data, or null when they are not all
// within the buffer length.
const unsigned char* within(const Part& part, std::uint64_t position, std::uint64_t size) noexcept {
  // The position is tested before it is subtracted, so nothing wraps. With 20 bytes, position 13
  // and size 7 pass, size 8 gives null. Size 0 at position 20 passes too and gives the end
  // address.
  const std::uint64_t length = part.getLength();
  if (!part.isValid() || position > length || size > length - position) return nullptr;
  return part.getReadData() + position;
}

}  // namespace

// ---- ReadLOBRequestPart ----

PI_Retcode ReadLOBRequestPart::addLOBRequest(const unsigned char (&locatorID)[8], long readoffset,
                                             unsigned readlength) noexcept {
  if (!isValid() || getRemainingBytes() < kDescriptorSize) return PI_BUFFER_FULL;
  // Locator at 0, offset at 8, length at 16. Starting from zero gives bytes that no field covers a
  // fixed value.
  unsigned char descriptor[kDescriptorSize] = {};
  std::memcpy(descriptor, locatorID, 8);
  impl::store<std::int64_t>(descriptor + 8, readoffset);
  impl::store<std::uint32_t>(descriptor + 16, readlength);
  // room checked above: cannot fail.
  (void)AddData(descriptor, sizeof descriptor);
  incrementArgumentCount();
  return PI_OK;
}

PI_Retcode ReadLOBRequestPart::field(unsigned position, void* out, unsigned size) const noexcept {
  if (!isValid()) return PI_NOT_OK;
  // Tests the sign as well, because the index is cast to unsigned for the position below.
  if (m_index < 0 || m_index >= getArgumentCount()) return PI_NO_DATA_FOUND;
  // Asks for the whole descriptor even when one field is wanted, so a descriptor cut off by the
  // data end yields none of its fields. The product is formed in 64 bits.
  const unsigned char* d = within(*this, std::uint64_t{kDescriptorSize} * static_cast<unsigned>(m_index), kDescriptorSize);
  if (d == nullptr) return PI_NO_DATA_FOUND;
  // Position and size are not checked here; callers must name a range inside the descriptor, as
  // the getters below do with 0/8, 8/8 and 16/4.
  std::memcpy(out, d + position, size);
  return PI_OK;
}

PI_Retcode ReadLOBRequestPart::getLocatorID(unsigned char (&locatorID)[8]) const noexcept {
  return field(0, locatorID, 8);
}
PI_Retcode ReadLOBRequestPart::getReadOffset(long& offset) const noexcept {
  // A local takes the 8 bytes, so the caller's offset keeps its value on failure.
  std::int64_t v = 0;
  const PI_Retcode rc = field(8, &v, 8);
  if (rc == PI_OK) offset = v;
  return rc;
}
PI_Retcode ReadLOBRequestPart::getChunkReadLength(unsigned& length) const noexcept {
  std::uint32_t v = 0;
  const PI_Retcode rc = field(16, &v, 4);
  if (rc == PI_OK) length = v;
  return rc;
}

// ---- ReadLOBReplyPart ----

const unsigned char* ReadLOBReplyPart::header() const noexcept {
  // Null stands for an index outside the count, a header not wholly within the data, or an invalid
  // part. The getters ask isValid afterwards to tell the last case, PI_NOT_OK, from
  // PI_NO_DATA_FOUND.
  if (m_index < 0 || m_index >= getArgumentCount()) return nullptr;
  return within(*this, m_offset, kLOBHeaderSize);
}

PI_Retcode ReadLOBReplyPart::getLocatorID(unsigned char (&locatorID)[8]) const noexcept {
  const unsigned char* h = header();
  if (h == nullptr) return isValid() ? PI_NO_DATA_FOUND : PI_NOT_OK;
  std::memcpy(locatorID, h, 8);
  return PI_OK;
}

PI_Retcode ReadLOBReplyPart::getOptions(unsigned char& options) const noexcept {
  const unsigned char* h = header();
  if (h == nullptr) return isValid() ? PI_NO_DATA_FOUND : PI_NOT_OK;
  options = h[8];
  return PI_OK;
}

PI_Retcode ReadLOBReplyPart::getChunkReadLength(unsigned& length) const noexcept {
  const unsigned char* h = header();
  if (h == nullptr) return isValid() ? PI_NO_DATA_FOUND : PI_NOT_OK;
  // The length follows the single options byte and so starts at the odd position 9; it is the
  // announced length, which GetLOBData compares with the data.
  length = impl::load<std::uint32_t>(h + 9);
  return PI_OK;
}

const unsigned char* ReadLOBReplyPart::GetLOBData(unsigned& readLength) const noexcept {
  readLength = 0;
  const unsigned char* h = header();
  if (h == nullptr) return nullptr;
  const std::uint32_t chunk = impl::load<std::uint32_t>(h + 9);
  // A chunk that is cut short gives null and length 0, never a partial chunk. An empty chunk gives
  // a non-null address with length 0, so test the pointer, not the length.
  const unsigned char* d = within(*this, std::uint64_t{m_offset} + kLOBHeaderSize, chunk);
  if (d != nullptr) readLength = chunk;
  return d;
}

PI_Retcode ReadLOBReplyPart::nextLOB() noexcept {
  const unsigned char* h = header();
  if (h == nullptr || m_index + 1 >= getArgumentCount()) return PI_NO_DATA_FOUND;
  // The next header lies behind this header and its chunk: from m_offset 0 with a 100-byte chunk,
  // at kLOBHeaderSize + 100.
  const std::uint64_t next = std::uint64_t{m_offset} + kLOBHeaderSize + impl::load<std::uint32_t>(h + 9);
  // Tested before the cursor changes, so after a failure the getters still serve the current
  // record.
  if (within(*this, next, kLOBHeaderSize) == nullptr) return PI_NO_DATA_FOUND;
  m_offset = static_cast<unsigned>(next);
  ++m_index;
  return PI_OK;
}

// Announces a chunk without adding its bytes to the data. The length is held in m_currLOBDataLen
// and added by the next call or by close, so that in between the write position stays right behind
// the header, where the chunk belongs. After the last descriptor close has to be called, or that
// chunk is missing from the part's length.
PI_Retcode ReadLOBReplyPart::addLOBDescriptor(const unsigned char (&locatorID)[8], unsigned char options,
                                              unsigned readLength) noexcept {
  if (!isValid()) return PI_BUFFER_FULL;
  const std::uint64_t freeBytes = getRemainingBytes();
  // The pending chunk is not yet in the part's length, so it counts against the free bytes too:
  // with 100 pending, a 200-byte chunk needs 300 + kLOBHeaderSize. The sum is 64-bit and cannot
  // wrap.
  if (std::uint64_t{m_currLOBDataLen} + kLOBHeaderSize + readLength > freeBytes) return PI_BUFFER_FULL;
  // The room for the previous data and this header was checked above.
  (void)ExtendLength(m_currLOBDataLen);
  unsigned char h[kLOBHeaderSize] = {};
  std::memcpy(h, locatorID, 8);
  h[8] = options;
  impl::store<std::uint32_t>(h + 9, readLength);
  (void)AddData(h, sizeof h);
  m_currLOBDataLen = readLength;
  incrementArgumentCount();
  return PI_OK;
}

void ReadLOBReplyPart::close() {
  // Cannot fail: addLOBDescriptor made sure the data fits.
  (void)ExtendLength(m_currLOBDataLen);
  // Makes a second close add nothing.
  m_currLOBDataLen = 0;
}

// ---- WriteLOBRequestPart ----

PI_Retcode WriteLOBRequestPart::addLOB(const unsigned char (&locatorID)[8], unsigned char options, long writeOffset,
                                       const void* chunk, unsigned chunkLength) noexcept {
  // Header and chunk are tested together, so a refusal never leaves a header without its data.
  if (!isValid() || std::uint64_t{kLOBHeaderSize} + chunkLength > getRemainingBytes()) return PI_BUFFER_FULL;
  // Locator at 0, options at 8, write offset at 9 and chunk length at 17; the last two are
  // unaligned, hence the byte-wise stores.
  unsigned char h[kLOBHeaderSize] = {};
  std::memcpy(h, locatorID, 8);
  h[8] = options;
  impl::store<std::int64_t>(h + 9, writeOffset);
  impl::store<std::uint32_t>(h + 17, chunkLength);
  // Cannot fail: the room for both was checked above.
  (void)AddData(h, sizeof h);
  (void)AddData(chunk, chunkLength);
  incrementArgumentCount();
  return PI_OK;
}

const unsigned char* WriteLOBRequestPart::header() const noexcept {
  if (m_index < 0 || m_index >= getArgumentCount()) return nullptr;
  return within(*this, m_offset, kLOBHeaderSize);
}

PI_Retcode WriteLOBRequestPart::getLocatorID(unsigned char (&locatorID)[8]) const noexcept {
  const unsigned char* h = header();
  if (h == nullptr) return isValid() ? PI_NO_DATA_FOUND : PI_NOT_OK;
  std::memcpy(locatorID, h, 8);
  return PI_OK;
}

PI_Retcode WriteLOBRequestPart::getOptions(unsigned char& options) const noexcept {
  const unsigned char* h = header();
  if (h == nullptr) return isValid() ? PI_NO_DATA_FOUND : PI_NOT_OK;
  options = h[8];
  return PI_OK;
}

PI_Retcode WriteLOBRequestPart::getWriteOffset(long& offset) const noexcept {
  const unsigned char* h = header();
  if (h == nullptr) return isValid() ? PI_NO_DATA_FOUND : PI_NOT_OK;
  offset = impl::load<std::int64_t>(h + 9);
  return PI_OK;
}

PI_Retcode WriteLOBRequestPart::getChunkLength(unsigned& length) const noexcept {
  const unsigned char* h = header();
  if (h == nullptr) return isValid() ? PI_NO_DATA_FOUND : PI_NOT_OK;
  // The announced length, given even when the data ends before the chunk does; GetLOBDataPointer
  // returns null then.
  length = impl::load<std::uint32_t>(h + 17);
  return PI_OK;
}

const unsigned char* WriteLOBRequestPart::GetLOBDataPointer() const noexcept {
  const unsigned char* h = header();
  if (h == nullptr) return nullptr;
  return within(*this, std::uint64_t{m_offset} + kLOBHeaderSize, impl::load<std::uint32_t>(h + 17));
}

PI_Retcode WriteLOBRequestPart::nextLOB() noexcept {
  const unsigned char* h = header();
  if (h == nullptr || m_index + 1 >= getArgumentCount()) return PI_NO_DATA_FOUND;
  // The same walk as in ReadLOBReplyPart, but here the chunk length is at position 17.
  const std::uint64_t next = std::uint64_t{m_offset} + kLOBHeaderSize + impl::load<std::uint32_t>(h + 17);
  if (within(*this, next, kLOBHeaderSize) == nullptr) return PI_NO_DATA_FOUND;
  m_offset = static_cast<unsigned>(next);
  ++m_index;
  return PI_OK;
}

// ---- WriteLOBReplyPart ----

PI_Retcode WriteLOBReplyPart::getLocatorID(unsigned char (&locatorID)[8]) const noexcept {
  if (!isValid()) return PI_NOT_OK;
  if (m_index < 0 || m_index >= getArgumentCount()) return PI_NO_DATA_FOUND;
  // The records are bare 8-byte locators, so there is no header to look up.
  const unsigned char* id = within(*this, m_offset, 8);
  if (id == nullptr) return PI_NO_DATA_FOUND;
  std::memcpy(locatorID, id, 8);
  return PI_OK;
}

PI_Retcode WriteLOBReplyPart::nextLOB() noexcept {
  // A count far beyond the data must not let a caller step on for ever.
  if (m_index >= getArgumentCount() - 1 || within(*this, std::uint64_t{m_offset} + 8, 8) == nullptr)
    return PI_NO_DATA_FOUND;
  // Index and offset move together, one record being 8 bytes. With a count of 5 but 16 bytes of
  // data, the step from 0 to 8 succeeds and the next one is refused.
  ++m_index;
  m_offset += 8;
  return PI_OK;
}

PI_Retcode WriteLOBReplyPart::addLOBDescriptor(const unsigned char (&locatorID)[8]) noexcept {
  if (!isValid() || getRemainingBytes() < 8) return PI_BUFFER_FULL;
  // Cannot fail: the room was checked above.
  (void)AddData(locatorID, 8);
  incrementArgumentCount();
  return PI_OK;
}

// ---- FindLOBRequestPart ----

PI_Retcode FindLOBRequestPart::addRequest(const unsigned char (&locatorID)[8], long offset, unsigned patternLength,
                                          const unsigned char* pattern) noexcept {
  // Bad arguments are reported before the room is looked at. A null pattern is accepted with
  // length 0.
  if (patternLength > kMaxPatternLength || (pattern == nullptr && patternLength != 0)) return PI_NOT_OK;
  if (!isValid() || getRemainingBytes() < kRecordSize) return PI_BUFFER_FULL;
  // The record has a fixed size whatever the pattern length; the unused rest of the pattern field
  // goes out as zeros.
  unsigned char record[kRecordSize] = {};
  std::memcpy(record, locatorID, 8);
  impl::store<std::int64_t>(record + 8, offset);
  impl::store<std::uint32_t>(record + 16, patternLength);
  if (patternLength != 0) std::memcpy(record + 20, pattern, patternLength);
  // Cannot fail: the room was checked above.
  (void)AddData(record, sizeof record);
  incrementArgumentCount();
  return PI_OK;
}

PI_Retcode FindLOBRequestPart::getLocatorID(unsigned char (&locatorID)[8]) const noexcept {
  const unsigned char* r = within(*this, 0, kRecordSize);
  if (r == nullptr) return PI_NOT_OK;
  std::memcpy(locatorID, r, 8);
  return PI_OK;
}

PI_Retcode FindLOBRequestPart::getFindOffset(long& offset) const noexcept {
  const unsigned char* r = within(*this, 0, kRecordSize);
  if (r == nullptr) return PI_NOT_OK;
  offset = impl::load<std::int64_t>(r + 8);
  return PI_OK;
}

PI_Retcode FindLOBRequestPart::getPatternLength(unsigned& length) const noexcept {
  const unsigned char* r = within(*this, 0, kRecordSize);
  // An oversized length is refused, so a caller can use the result as a bound for the pattern
  // array.
  if (r == nullptr || impl::load<std::uint32_t>(r + 16) > kMaxPatternLength) return PI_NOT_OK;
  length = impl::load<std::uint32_t>(r + 16);
  return PI_OK;
}

PI_Retcode FindLOBRequestPart::getPattern(char (&pattern)[256]) const noexcept {
  const unsigned char* r = within(*this, 0, kRecordSize);
  if (r == nullptr) return PI_NOT_OK;
  // Copies the full 256-byte field without looking at the pattern length and adds no terminator;
  // getPatternLength tells how many bytes count.
  std::memcpy(pattern, r + 20, sizeof pattern);
  return PI_OK;
}

// ---- FindLOBReplyPart ----

PI_Retcode FindLOBReplyPart::addOffset(long offset) noexcept {
  if (!isValid() || getRemainingBytes() < 8) return PI_BUFFER_FULL;
  // Cannot fail: the room was checked above.
  (void)AddInt8(offset);
  incrementArgumentCount();
  return PI_OK;
}

PI_Retcode FindLOBReplyPart::getOffset(long& offset) const noexcept {
  if (!isValid()) return PI_NOT_OK;
  if (m_offset < 0 || m_offset >= getArgumentCount()) return PI_NO_DATA_FOUND;
  // In this class m_offset is an index, not a byte position as in the parts above: index 2 means
  // bytes 16 to 23.
  const unsigned char* p = within(*this, std::uint64_t{8} * static_cast<unsigned>(m_offset), 8);
  if (p == nullptr) return PI_NO_DATA_FOUND;
  offset = impl::load<std::int64_t>(p);
  return PI_OK;
}

PI_Retcode FindLOBReplyPart::nextOffset() noexcept {
  // Looks at the following entry before moving, so the index stays on a readable one when the
  // count or the data ends.
  if (m_offset < 0 || m_offset + 1 >= getArgumentCount() ||
      within(*this, std::uint64_t{8} * static_cast<unsigned>(m_offset + 1), 8) == nullptr)
    return PI_NO_DATA_FOUND;
  ++m_offset;
  return PI_OK;
}

}  // namespace Protocol
}  // namespace Communication
