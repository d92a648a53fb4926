#pragma once
// The fuzz exercise of LOB reading: the input gives a row's LOB value (its
// declared type and descriptor bytes), the target encoding and buffer size,
// and then the server's answers, one chunk per request. The value is read
// piece by piece until it ends or an answer is refused, every other read
// with binary chunks received straight into the buffer. The promises
// checked: a value whose lengths contradict each other or the chunk that
// ends it (or that holds it whole but is not the last) is refused as a
// broken one before it is read; a read never writes past its buffer, never
// claims more than the buffer took, and the position never passes the
// value's end by more than one; ASan checks that nothing is read past a
// chunk or the row.
//
// Input: byte 0 declared type selector, byte 1 target selector, byte 2
// buffer size, byte 3 row length, then that many row bytes, then answers
// (a length byte and that many chunk bytes each). Header-only; used by the
// fuzzer and by the test that runs the seeds.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "Interfaces/TROBIX/impl/lob/ReadLOB.hpp"
#include "Interfaces/TROBIX/impl/resultset/HeapResultSetPart.hpp"
#include "testsupport/FakeTranslatorItem.hpp"

namespace TROBIX {
namespace fuzz {

// Whether the descriptor of the non-NULL `value` announces lengths no value
// has (a BLOB's characters other than its bytes, a text's bytes fewer than
// its characters or more than six a character), a last included chunk
// other than its length, or an included chunk of its whole length that is
// not the last; sizes beyond ReadLOB::kMaxValueSize are left out.
inline bool lengthsContradict(const std::vector<std::uint8_t>& value, bool binary) {
  if (value.size() < 32 || (value[1] & 1) != 0) return false;
  const auto load = [&value](std::size_t at, int bytes) {
    std::uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = v << 8 | value[at + static_cast<std::size_t>(i)];
    return v;
  };
  const std::uint64_t characters = load(4, 8);
  const std::uint64_t bytes = load(12, 8);
  if (characters > ReadLOB::kMaxValueSize || bytes > ReadLOB::kMaxValueSize) return false;
  const bool included = (value[1] & 2) != 0;
  if (included && (value[1] & 4) != 0 && bytes != load(28, 4)) return true;
  // All the lengths announce is in the row, yet more data is said to follow.
  if (included && (value[1] & 4) == 0 && load(28, 4) != 0 && bytes == load(28, 4)) return true;
  return binary ? characters != bytes : characters > bytes || bytes > 6 * characters;
}

inline bool exerciseLOBRead(const std::uint8_t* data, std::size_t size) {
  using Communication::Protocol::DataTypeCodeEnum;
  static const DataTypeCodeEnum kTypes[] = {Communication::Protocol::TypeCode_BLOB,
                                            Communication::Protocol::TypeCode_CLOB,
                                            Communication::Protocol::TypeCode_NCLOB,
                                            Communication::Protocol::TypeCode_LOCATOR};
  static const TROBIX_StringEncodingType::Encoding kTargets[] = {
      TROBIX_StringEncodingType::Unknown, TROBIX_StringEncodingType::Ascii,  TROBIX_StringEncodingType::UTF8,
      TROBIX_StringEncodingType::UCS2,    TROBIX_StringEncodingType::UCS2Swapped, TROBIX_StringEncodingType::UCS4LE,
      TROBIX_StringEncodingType::UTF16BE};
  if (size < 4) return true;
  const DataTypeCodeEnum type = kTypes[data[0] % 4];
  const TROBIX_StringEncodingType::Encoding target = kTargets[data[1] % 7];
  const std::size_t buffersize = data[2] % 64;
  std::size_t rowlength = data[3];
  if (rowlength > size - 4) rowlength = size - 4;
  // The row as the row walker hands it out: only a value within the data.
  const std::vector<std::uint8_t> row(data + 4, data + 4 + rowlength);
  const std::size_t extent =
      ResultDataIterator::getColumnSize(static_cast<std::uint8_t>(type), row.data(), row.size(), 0);
  if (extent == ResultDataIterator::kPastTheEnd || extent == 0) return true;
  const std::vector<std::uint8_t> value(row.begin(), row.begin() + static_cast<std::ptrdiff_t>(extent));
  std::size_t at = 4 + rowlength;

  testsupport::FakeTranslatorItem item;
  ReadLOB lob(1, 1, type, value.data(), 1, true, item);
  if (lengthsContradict(value, lob.getSourceType() == Communication::Protocol::TypeCode_BLOB) &&
      (!lob.isBroken() || item.error.getErrorCode() != -10905))
    return false;
  // One spare byte behind the buffer shows a write past its end.
  std::vector<char> buffer(buffersize + 1, '\x5A');
  for (int read = 0; read < 64; ++read) {
    TROBIX_Length offset = 0;
    TROBIX_Length indicator = 0;
    TROBIX_Retcode rc;
    // Every other read takes binary chunks straight into the buffer.
    const std::unique_ptr<ReadLOB::DirectChunks> direct(
        read % 2 == 0 ? new ReadLOB::DirectChunks(lob) : nullptr);
    for (;;) {
      rc = target == TROBIX_StringEncodingType::Unknown
               ? lob.transferBinaryStream(value.data(), buffer.data(), static_cast<TROBIX_Length>(buffersize),
                                          &indicator, offset, item)
               : lob.transferStream(value.data(), buffer.data(), static_cast<TROBIX_Length>(buffersize), &indicator,
                                    offset, target, read % 2 == 1, false, item);
      if (offset < 0 || static_cast<std::size_t>(offset) > buffersize || buffer[buffersize] != '\x5A') return false;
      if (rc != TROBIX_NEED_DATA) break;
      if (at >= size) return true;
      std::size_t length = data[at++];
      if (length > size - at) length = size - at;
      const std::vector<std::uint8_t> chunk(data + at, data + at + length);
      at += length;
      if (lob.update(0x02 | (at >= size ? 0x04 : 0), static_cast<std::uint32_t>(chunk.size()), chunk.data(), item) !=
          TROBIX_OK)
        return true;
    }
    const std::uint64_t total =
        lob.getSourceType() == Communication::Protocol::TypeCode_BLOB ? lob.getByteSize() : lob.getCharacterSize();
    if (rc == TROBIX_OK && lob.getReadOffset() > 1 && static_cast<std::uint64_t>(lob.getReadOffset()) > total + 1)
      return false;
    if (rc != TROBIX_DATA_TRUNC) return true;
  }
  return true;
}

}  // namespace fuzz
}  // namespace TROBIX
