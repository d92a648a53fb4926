/*
 * Keeps a private copy of a reply part whose rows are records, each with a head, two offset tables
 * and a body, and finds single column values in it by offset. set() copies the part and checks the
 * extent of each counted record before anything is parsed, so parseData() and setRowOffset() can
 * step from record to record without checks of their own. getData() then picks the fixed, variable
 * or LOB lookup for the current row. Offsets read from within a record are checked against its
 * body at lookup time. Returned pointers point into the copy and last only until the next set() or
 * clearData().
 */
#include "Interfaces/TROBIX/impl/resultset/HeapRowSlotData.hpp"

#include <cstring>

#include "Interfaces/TROBIX/impl/conversion/DecimalOutputConverter.hpp"
#include "Interfaces/TROBIX/impl/conversion/ValueMetaData.hpp"
#include "api/Communication/Protocol/DataTypeCode.hpp"
#include "api/Communication/Protocol/DataTypeCodeFacts.hpp"
#include "api/Communication/Protocol/Part.hpp"
#include "viz/base/allocator.hpp"

namespace TROBIX {

namespace P = Communication::Protocol;

namespace {

std::uint16_t load16(const unsigned char* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
// Fields can sit at unaligned addresses, so the bytes are copied with memcpy instead of read
// through a cast pointer.
std::uint32_t load32(const unsigned char* p) {
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
std::uint64_t load64(const unsigned char* p) {
  std::uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}

// The length of the record head whose first byte is at `pos` in `[0,
// size)`, or 0 when the head, its tables or its body leave the part.
std::uint64_t recordLength(const unsigned char* base, std::uint64_t pos, std::uint64_t size) {
  // The head is a 4-byte body size, a count v at byte 4, v entries of 4 bytes from byte 8, then a
  // second count l with its l entries. Each count is read only once the bytes up to it are known
  // to be present. With v = 1 and l = 0 the head takes 16 bytes, so a body of 20 gives 36. A valid
  // record has at least 12 bytes, which leaves 0 free to mean failure.
  const std::uint64_t left = size - pos;
  if (left < 8) return 0;
  const std::uint64_t v = load16(base + pos + 4);
  if (left < 12 + 4 * v) return 0;
  const std::uint64_t l = load16(base + pos + 8 + 4 * v);
  const std::uint64_t head = 12 + 4 * v + 4 * l;
  if (left < head) return 0;
  const std::uint64_t body = load32(base + pos);
  if (left - head < body) return 0;
  return head + body;
}

constexpr std::uint64_t kLongdateNull = 3155380704000000001ull;

}  // namespace

// With rows at 0, getData() answers LOOKUP_MALFORMED until set() has loaded a part.
HeapRowSlotData::HeapRowSlotData(viz::allocator& allocator)
    : allocator(allocator),
      clientConnectionId(0),
      rowOffset(0),
      colOffset(0),
      dataTypesBegin(nullptr),
      dataTypesEnd(nullptr),
      start(nullptr),
      size(0),
      rows(0),
      corrupt(false),
      recordSize(0),
      vargroupOffsets(nullptr),
      vargroupOffsetCount(0),
      lobOffsets(nullptr),
      lobOffsetCount(0),
      fixedSlot(nullptr),
      vcolCount(0) {}

// Together with isLOBType() this sorts type codes three ways: a code that is neither fixed nor LOB
// is handled as variable length and counts towards vcolCount.
bool HeapRowSlotData::isFixedLength(std::uint8_t typecode) {
  return P::typeCodeFacts(typecode).slot == P::SlotForm::kFixed;
}

bool HeapRowSlotData::isLOBType(std::uint8_t typecode) { return P::typeCodeFacts(typecode).slot == P::SlotForm::kLob; }

// start is nulled after the block is freed, so a second call frees nothing. The column cursor is
// reset too, because the next part may come with other column types.
void HeapRowSlotData::clearData() {
  if (start != nullptr) allocator.deallocate(start);
  start = nullptr;
  size = 0;
  rows = 0;
  corrupt = false;
  rowOffset = 0;
  colOffset = 0;
  vcolCount = 0;
  recordSize = 0;
  vargroupOffsetCount = 0;
  lobOffsetCount = 0;
  vargroupOffsets = lobOffsets = fixedSlot = nullptr;
}

void HeapRowSlotData::set(ClientConnectionID cstamp, const P::Part& part, int /*dataformatversion*/,
                          const std::uint8_t* typesBegin, const std::uint8_t* typesEnd) {
  // The old copy goes first, so if the allocation below throws, the object is left empty rather
  // than holding the previous rows.
  clearData();
  const std::uint64_t length = part.isValid() ? part.getLength() : 0;
  // A part without bytes still counts as holding row-slot data.
  start = static_cast<unsigned char*>(allocator.allocate(length == 0 ? 1 : length));
  if (length != 0) std::memcpy(start, part.getReadData(), length);
  size = length;
  rows = part.isValid() ? static_cast<std::uint64_t>(part.getArgumentCount()) : 0;
  clientConnectionId = cstamp;
  // Only the pointers are kept: the type array must outlive the lookups made on this part.
  dataTypesBegin = typesBegin;
  dataTypesEnd = typesEnd;
  // Every counted record must lie inside the part, before any is read, and
  // the counted records must fill it: bytes after them are rows the count
  // leaves out.
  std::uint64_t pos = 0;
  for (std::uint64_t r = 0; r < rows; ++r) {
    // The pos < size test comes first because recordLength() subtracts pos from size and expects
    // at least one byte there.
    const std::uint64_t n = pos < size ? recordLength(start, pos, size) : 0;
    if (n == 0) {
      corrupt = true;
      return;
    }
    pos += n;
  }
  if (pos != size) {
    corrupt = true;
    return;
  }
  if (rows > 0) parseData(start);
}

// Sets the cursor to the record at p without any bounds check. It relies on set() having verified
// that record.
void HeapRowSlotData::parseData(const unsigned char* p) {
  recordSize = load32(p);
  vargroupOffsets = p + 4;
  vargroupOffsetCount = load16(p + 4);
  lobOffsets = p + 8 + 4 * static_cast<std::size_t>(vargroupOffsetCount);
  lobOffsetCount = load16(lobOffsets);
  fixedSlot = lobOffsets + 4 + 4 * static_cast<std::size_t>(lobOffsetCount);
}

void HeapRowSlotData::setRowOffset(std::uint64_t row) {
  // A row out of range is ignored and the current row stays selected.
  if (corrupt || row >= rows || row == rowOffset) return;
  // Records vary in length and have no link backwards, so an earlier row is reached by starting
  // again from the first.
  if (row < rowOffset) {
    parseData(start);
    rowOffset = 0;
  }
  while (rowOffset < row) {
    // The next record begins right after the body of the current one. colOffset and vcolCount stay
    // as they are, since they depend on the column types and not on the row.
    parseData(fixedSlot + recordSize);
    ++rowOffset;
  }
}

// Entry i (0-based) of the variable group table: half 0 the varslot offset,
// 1 the group offset.
std::uint16_t HeapRowSlotData::vargroupEntry(std::uint16_t i, int half) const {
  return load16(vargroupOffsets + 4 + 4 * static_cast<std::size_t>(i) + 2 * half);
}

std::uint16_t HeapRowSlotData::lobEntry(std::uint16_t i, int half) const {
  return load16(lobOffsets + 4 + 4 * static_cast<std::size_t>(i) + 2 * half);
}

HeapRowSlotData::Lookup HeapRowSlotData::getData(std::uint64_t column, const unsigned char*& data,
                                                 std::uint64_t& length, const Conversion::ValueMetaData& metadata) {
  if (corrupt || rows == 0) return LOOKUP_MALFORMED;
  const std::uint64_t columns = static_cast<std::uint64_t>(dataTypesEnd - dataTypesBegin);
  if (column >= columns) return LOOKUP_MALFORMED;
  // vcolCount can only be counted forwards, so a column to the left starts the count again.
  if (column < colOffset) {
    colOffset = 0;
    vcolCount = 0;
  }
  // Counts the variable length columns left of the requested one, which is the index of its entry
  // in the varslot. For INT, VARCHAR, BLOB, VARCHAR, column 3 gives 1.
  for (std::uint64_t j = colOffset; j < column; ++j)
    if (!isFixedLength(dataTypesBegin[j]) && !isLOBType(dataTypesBegin[j])) ++vcolCount;
  colOffset = column;
  const std::uint8_t type = static_cast<std::uint8_t>(metadata.getDataType());
  if (isFixedLength(type)) return getFixedData(metadata, data, length);
  if (isLOBType(type)) return getLOBData(metadata.getFieldOffset(), data, length);
  return getVarData(metadata.getFieldOffset(), data, length);
}

HeapRowSlotData::Lookup HeapRowSlotData::getFixedData(const Conversion::ValueMetaData& metadata,
                                                      const unsigned char*& data, std::uint64_t& length) {
  const std::uint64_t offset = metadata.getFieldOffset();
  // The byte after a SMALLINT or INT belongs to its NULL test.
  std::uint64_t need;
  // width is the length handed out, need the number of bytes that must lie inside the body for the
  // value and its NULL test.
  std::uint64_t width;
  switch (metadata.getDataType()) {
    case P::TypeCode_SMALLINT:
      width = 2;
      need = 3;
      break;
    case P::TypeCode_INT:
      width = 4;
      need = 5;
      break;
    case P::TypeCode_REAL:
      width = need = 4;
      break;
    case P::TypeCode_DOUBLE:
    case P::TypeCode_LONGDATE:
      width = need = 8;
      break;
    case P::TypeCode_DECIMAL:
      if (metadata.isDecimalFloat()) {
        width = need = 16;
      } else {
        const int bytes = Conversion::decimalDigitArrayBytes(metadata.getLength());
        if (bytes < 0) return LOOKUP_NOT_CARRIED;
        width = need = 1 + static_cast<std::uint64_t>(bytes);
      }
      break;
    default:
      // TINYINT, BIGINT, DATE, BOOLEAN, ...: the layout has no field for them.
      return LOOKUP_NOT_CARRIED;
  }
  // Testing offset first keeps the subtraction from wrapping. In a body of 12 bytes an INT at
  // offset 8 is malformed: 4 bytes are left and 5 are needed.
  if (offset > recordSize || recordSize - offset < need) return LOOKUP_MALFORMED;
  const unsigned char* p = fixedSlot + offset;
  bool isNull = false;
  switch (metadata.getDataType()) {
    case P::TypeCode_SMALLINT:
      // The largest SMALLINT is NULL only when the byte after it is 0; with another byte there,
      // 32767 is an ordinary value. INT follows the same rule.
      isNull = load16(p) == 0x7FFF && p[2] == 0;
      break;
    case P::TypeCode_INT:
      isNull = load32(p) == 0x7FFFFFFF && p[4] == 0;
      break;
    case P::TypeCode_REAL:
      isNull = load32(p) == 0xFFFFFFFFu;
      break;
    case P::TypeCode_DOUBLE:
      isNull = load64(p) == ~0ull;
      break;
    case P::TypeCode_LONGDATE:
      isNull = load64(p) == 0 || load64(p) == kLongdateNull;
      break;
    default:
      // A floating decimal is NULL by its last byte, any other decimal by bits 4 to 6 of its first
      // byte: 0x10 and 0x90 both mean NULL.
      isNull = metadata.isDecimalFloat() ? p[15] == 0x70 : ((p[0] >> 4) & 7) == 1;
      break;
  }
  if (isNull) return LOOKUP_NULL;
  data = p;
  length = width;
  return LOOKUP_VALUE;
}

HeapRowSlotData::Lookup HeapRowSlotData::getVarData(std::uint16_t fieldOffset, const unsigned char*& data,
                                                    std::uint64_t& length) {
  const std::uint16_t v = vargroupOffsetCount;
  int match = -1;
  // If several entries carry the same field offset, the last one wins.
  for (std::uint16_t i = 0; i < v; ++i)
    if (vargroupEntry(i, 0) == fieldOffset) match = i;
  if (match < 0) return LOOKUP_MALFORMED;
  const std::uint16_t i = static_cast<std::uint16_t>(match);
  const std::uint16_t g = vargroupEntry(i, 1);
  // The group ends where the next one starts, or at the first LOB
  // descriptor, or at the end of the body.
  std::uint64_t end;
  if (i + 1 < v) {
    end = vargroupEntry(static_cast<std::uint16_t>(i + 1), 1);
  } else if (lobOffsetCount > 0) {
    end = lobEntry(0, 1);
  } else {
    end = recordSize;
  }
  // Rejects a group that ends before it starts or beyond the body, so groupSize cannot wrap and
  // later reads within it stay in the record.
  if (end < g || end > recordSize) return LOOKUP_MALFORMED;
  const std::uint64_t groupSize = end - g;
  const std::uint64_t n = static_cast<std::uint64_t>(vcolCount);
  // The varslot is 8 bytes followed by 2-byte entries, and entry n must lie wholly inside the
  // body. At field offset 16 with n = 1 that takes 28 bytes.
  const std::uint64_t slotEnd = static_cast<std::uint64_t>(fieldOffset) + 8 + 2 * (n + 1);
  if (slotEnd > recordSize) return LOOKUP_MALFORMED;
  const unsigned char* varslot = fixedSlot + fieldOffset;
  std::uint64_t previous = 0;
  // An entry holds a kind in its top two bits and an end offset in the low 14. A value starts
  // where the previous one ended, but kind 1 entries hold no end offset and are skipped. Entries
  // 0xC005 and 0xC008 put the second value at 5 with length 3.
  for (std::uint64_t k = n; k > 0; --k) {
    const std::uint16_t e = load16(varslot + 8 + 2 * (k - 1));
    if ((e >> 14) != 1) {
      previous = e & 0x3FFF;
      break;
    }
  }
  const unsigned char* entry = varslot + 8 + 2 * n;
  const std::uint16_t e = load16(entry);
  switch (e >> 14) {
    case 0:
    case 2:
      // A kind-10 entry delivers nothing: read as NULL.
      return LOOKUP_NULL;
    case 1:
      // The value is the low byte of the entry itself, so nothing is read from the group.
      data = entry;
      length = 1;
      return LOOKUP_VALUE;
    default:
      break;
  }
  const std::uint64_t stop = e & 0x3FFF;
  if (stop < previous) return LOOKUP_MALFORMED;
  // The size of the group alone decides where the bytes are: below 8 they sit in the first 8 bytes
  // of the varslot, which leaves room for 7.
  if (groupSize < 8) {
    // Inline in the slot, from its second byte.
    if (1 + stop > 8) return LOOKUP_MALFORMED;
    data = varslot + 1 + previous;
  } else {
    if (stop > groupSize) return LOOKUP_MALFORMED;
    data = fixedSlot + g + previous;
  }
  length = stop - previous;
  return LOOKUP_VALUE;
}

HeapRowSlotData::Lookup HeapRowSlotData::getLOBData(std::uint16_t fieldOffset, const unsigned char*& data,
                                                    std::uint64_t& length) {
  int match = -1;
  for (std::uint16_t i = 0; i < lobOffsetCount; ++i)
    if (lobEntry(i, 0) == fieldOffset) match = i;
  if (match < 0) return LOOKUP_MALFORMED;
  const std::uint64_t at = lobEntry(static_cast<std::uint16_t>(match), 1);
  // The fixed 32-byte descriptor must fit before its option and length bytes are read.
  if (at > recordSize || recordSize - at < 32) return LOOKUP_MALFORMED;
  const unsigned char* d = fixedSlot + at;
  const unsigned char options = d[1];
  if (options & 1) return LOOKUP_NULL;
  std::uint64_t n = 32;
  // With bit 1 set, data follows the descriptor and is included in the length: a count of 10 gives
  // 42. The sum is 64 bits wide, so a huge count cannot wrap past the check below.
  if (options & 2) n += load32(d + 28);
  if (recordSize - at < n) return LOOKUP_MALFORMED;
  data = d;
  length = n;
  return LOOKUP_VALUE;
}

}  // namespace TROBIX
