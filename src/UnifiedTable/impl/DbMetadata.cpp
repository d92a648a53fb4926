/*
 * Chooses storage classes, walks the matrix of NULL and SAME cells, and reads, checks and
 * byte-swaps the metadata at the front of a data buffer image. The reading constructor moves one
 * cursor through header, column IDs, extra type information, offsets and matrix, and compares each
 * part with the image size before stepping over it. When asked to convert, it first swaps the
 * numbers in place with a second walk over the same parts, so a layout change has to be made in
 * both walks. Parts that do not fit raise corrupt data, while an empty mask of the extra type
 * information raises an assertion.
 */
#include "UnifiedTable/impl/DbMetadata.hpp"

#include <algorithm>
#include <cstring>

#include "UnifiedTable/DataBufferTools.hpp"
#include "UnifiedTable/impl/Assert.hpp"
#include "UnifiedTable/impl/DataBufferErrors.hpp"
#include "UnifiedTable/impl/DataBufferMemoryManager.hpp"

namespace UnifiedTable {
namespace impl {

namespace {

void swap4(unsigned char* p) {
  std::swap(p[0], p[3]);
  std::swap(p[1], p[2]);
}

// Builds the count from single bytes, lowest first, so it reads the same on any machine and both
// before and after a conversion: 01 01 00 gives 257.
std::uint32_t readColumnCount(const unsigned char* header) {
  return static_cast<std::uint32_t>(header[1]) | (static_cast<std::uint32_t>(header[2]) << 8) |
         (static_cast<std::uint32_t>(header[3]) << 16);
}

// The offset of the column offsets: after the IDs and the extra type
// information, 4-aligned.
std::uint64_t alignUp4(std::uint64_t offset) { return (offset + 3) & ~static_cast<std::uint64_t>(3); }

}  // namespace

DbColSpec::StorageClass determineStorageForColumn(const BufferColumnDescriptor& descriptor) {
  switch (static_cast<ValueClass>(descriptor.m_DataType.m_ValueClass)) {
    case VALUE_CLASS_LONGDATE:
    case VALUE_CLASS_DATE:
    case VALUE_CLASS_UNITDECFLOAT:
    case VALUE_CLASS_FLOAT:
    case VALUE_CLASS_INT:
    case VALUE_CLASS_SDFLOAT:
    case VALUE_CLASS_DECFLOAT:
    case VALUE_CLASS_DOUBLE:
    case VALUE_CLASS_DAYDATE:
    case VALUE_CLASS_SECONDDATE:
    case VALUE_CLASS_TIME:
    case VALUE_CLASS_SECONDTIME:
    case VALUE_CLASS_FIXED_8:
    case VALUE_CLASS_FIXED_12:
    case VALUE_CLASS_FIXED_16:
      return DbColSpec::STORAGE_CLASS_FIXED;
    case VALUE_CLASS_ALPHANUM:
    case VALUE_CLASS_FIXEDSTRING:
    case VALUE_CLASS_RAW:
    case VALUE_CLASS_STRING:
      // A maximum length of 1 to 255 wins over m_useDict; the flag counts only outside that range.
      // checkConsistency refuses the dictionary class.
      if (descriptor.m_maxVarLen >= 1 && descriptor.m_maxVarLen <= 255) return DbColSpec::STORAGE_CLASS_VARINPLACE;
      return descriptor.m_useDict ? DbColSpec::STORAGE_CLASS_VARDICT : DbColSpec::STORAGE_CLASS_VAREXT;
    case VALUE_CLASS_TEXT:
    case VALUE_CLASS_BLOB:
    case VALUE_CLASS_CLOB:
    case VALUE_CLASS_NCLOB:
    case VALUE_CLASS_GEOMETRY:
    case VALUE_CLASS_POINT:
    case VALUE_CLASS_POINTZ:
      return DbColSpec::STORAGE_CLASS_VAREXT;
    default:
      Diagnose::AssertError::triggerAssertUnreachable(__FILE__, __LINE__);
  }
}

// ---- StorageMatrix ----

StorageMatrix::Iterator::Iterator(const unsigned char* column, std::uint32_t rowCount, std::uint32_t colIdx)
    : m_Pos(column + 1),
      m_Mask(0x30),
      m_ColSpec{column[0], static_cast<std::uint8_t>(column[1] & 0x0F)},
      m_RowIdx(0),
      m_RowCount(rowCount),
      m_ColIdx(colIdx) {}

// Even with 0 rows a column has (0 + 5) / 4 + 1 = 2 bytes, so the iterator can read both class
// bytes before done() is tested.
StorageMatrix::Iterator StorageMatrix::getColumnIterator(std::uint32_t columnIndex) const {
  UNIFIEDTABLE_ASSERT(columnIndex < m_NumCols);
  return Iterator(columnBegin(columnIndex), m_NumRows, columnIndex);
}

// Cells with just the SAME bit are counted neither here nor in countStoredValuesInColumn, so the
// two results can add up to less than the row count.
std::uint32_t StorageMatrix::countNullsInColumn(std::uint32_t columnIndex) const {
  std::uint32_t n = 0;
  for (Iterator it = getColumnIterator(columnIndex); !it.done(); ++it)
    if (it.null()) ++n;
  return n;
}

std::uint32_t StorageMatrix::countStoredValuesInColumn(std::uint32_t columnIndex) const {
  std::uint32_t n = 0;
  for (Iterator it = getColumnIterator(columnIndex); !it.done(); ++it)
    if (it.stored()) ++n;
  return n;
}

void StorageMatrix::checkConsistency() const {
  for (std::uint32_t c = 0; c < m_NumCols; ++c) {
    Iterator it = getColumnIterator(c);
    const DbColSpec::StorageClass sc = it.storageClass();
    // The low four bits can hold 0 to 15, but only classes 0, 1 and 2 pass; STORAGE_CLASS_VARDICT
    // is refused too.
    if (sc != DbColSpec::STORAGE_CLASS_FIXED && sc != DbColSpec::STORAGE_CLASS_VAREXT &&
        sc != DbColSpec::STORAGE_CLASS_VARINPLACE)
      Diagnose::AssertError::triggerAssert("false", __FILE__, __LINE__);
    for (; !it.done(); ++it) {
      if (!(it.row() > 0 || !it.same())) {
        Diagnose::AssertError e(__FILE__, __LINE__, "Inconsistent storage flag (same) for row 0",
                                "it.row() > 0 || !it.same()");
        viz::tThrow(e);
      }
      if (it.null() && it.same()) {
        Diagnose::AssertError e(__FILE__, __LINE__, "Inconsistent storage flag (null and same)",
                                "!(it.null() && it.same())");
        viz::tThrow(e);
      }
    }
  }
}

// ---- ExtraTypeInfo ----

std::uint32_t ExtraTypeInfo::encodedSize(std::uint32_t columnCount, std::uint32_t numNonDefault) {
  // Summed in 64 bits so that convertSize sees the true size. With 9 columns and one entry, 2 mask
  // bytes and 3 entry bytes make 5, rounded up to 8.
  const std::uint64_t raw = (static_cast<std::uint64_t>(columnCount) + 7) / 8 + 3 * static_cast<std::uint64_t>(numNonDefault);
  return DataBufferTools::convertSize(alignUp4(raw));
}

// Needs room for encodedSize bytes at dest and at least one entry that is not default. The padding
// keeps its old content, so a caller that wants repeatable bytes has to clear it beforehand.
unsigned char* ExtraTypeInfo::encode(std::uint32_t columnCount, const ExtraTypeInfo* entries, unsigned char* dest) {
  UNIFIEDTABLE_ASSERT(columnCount > 0);
  const std::uint32_t maskBytes = (columnCount + 7) / 8;
  std::memset(dest, 0, maskBytes);
  unsigned char* out = dest + maskBytes;
  std::uint32_t numColsWithNonDefaultTypeInfo = 0;
  for (std::uint32_t i = 0; i < columnCount; ++i) {
    if (entries[i].isDefault()) continue;
    // Column i owns bit i % 8 of byte i / 8: column 3 sets 0x08 in byte 0, column 9 sets 0x02 in
    // byte 1.
    dest[i / 8] = static_cast<unsigned char>(dest[i / 8] | (1u << (i % 8)));
    out[0] = entries[i].intDigits;
    out[1] = entries[i].fractDigits;
    out[2] = entries[i].reserved;
    out += 3;
    ++numColsWithNonDefaultTypeInfo;
  }
  UNIFIEDTABLE_ASSERT(numColsWithNonDefaultTypeInfo > 0);
  unsigned char* destNew = dest + alignUp4(static_cast<std::uint64_t>(out - dest));
  UNIFIEDTABLE_ASSERT(DataBufferTools::convertSize(destNew - dest) ==
                      encodedSize(columnCount, numColsWithNonDefaultTypeInfo));
  return destNew;
}

// Counts the mask bits first, since they give the full length, and reads entries only once that
// length is known to fit before srcEnd.
const unsigned char* ExtraTypeInfo::decode(std::uint32_t columnCount, const unsigned char* src,
                                           const unsigned char* srcEnd, ExtraTypeInfo* target) {
  UNIFIEDTABLE_ASSERT(columnCount > 0);
  // A src at or past srcEnd gives 0 instead of wrapping to a huge unsigned number.
  const std::uint64_t available = srcEnd > src ? static_cast<std::uint64_t>(srcEnd - src) : 0;
  const std::uint64_t maskBytes = (static_cast<std::uint64_t>(columnCount) + 7) / 8;
  if (maskBytes > available) return nullptr;
  std::uint32_t numColsWithNonDefaultTypeInfo = 0;
  for (std::uint64_t b = 0; b < maskBytes; ++b)
    numColsWithNonDefaultTypeInfo += static_cast<std::uint32_t>(__builtin_popcount(src[b]));
  UNIFIEDTABLE_ASSERT(numColsWithNonDefaultTypeInfo > 0);
  // Mask bits past the last column would claim entries of no column.
  UNIFIEDTABLE_ASSERT(numColsWithNonDefaultTypeInfo <= columnCount);
  // The padding must be present as well: 9 columns with one set bit need 8 bytes, so 7 answer null
  // although the entry ends at 5.
  const std::uint64_t length = alignUp4(maskBytes + 3 * static_cast<std::uint64_t>(numColsWithNonDefaultTypeInfo));
  if (length > available) return nullptr;
  const unsigned char* entry = src + maskBytes;
  std::uint32_t found = 0;
  for (std::uint32_t i = 0; i < columnCount; ++i) {
    const bool set = (src[i / 8] >> (i % 8)) & 1;
    if (set) {
      if (target != nullptr) target[i] = ExtraTypeInfo{entry[0], entry[1], entry[2]};
      entry += 3;
      ++found;
    } else if (target != nullptr) {
      target[i] = ExtraTypeInfo{0, 0, 0};
    }
  }
  // Set bits in the padding of the last mask byte count above but own no
  // column: the encoding would not be its own length.
  const unsigned char* srcNew = src + alignUp4(maskBytes + 3 * static_cast<std::uint64_t>(found));
  UNIFIEDTABLE_ASSERT(DataBufferTools::convertSize(srcNew - src) ==
                      encodedSize(columnCount, numColsWithNonDefaultTypeInfo));
  return srcNew;
}

// ---- DbMetadata ----

void DbMetadata::convertEndianness(unsigned char* persistedMeta, std::uint32_t size) {
  // The swap is in place, so it must run once per image; a second run would bring the foreign
  // order back. Extra type information and matrix consist of single bytes and need no swap. The
  // constructor refuses 8 bytes or fewer beforehand, which keeps size - cursor from wrapping.
  UNIFIEDTABLE_ASSERT(DataBufferTools::addressIsAligned(persistedMeta, DbColSpec::maxAlignment()));
  swap4(persistedMeta + 4);
  const std::uint32_t columns = readColumnCount(persistedMeta);
  const Header header{persistedMeta[0]};
  std::uint64_t cursor = 8;
  if (header.hasColumnIDs()) {
    if (4 * static_cast<std::uint64_t>(columns) > size - cursor) handleErrorCorruptData(edbcorr_meta);
    for (std::uint32_t c = 0; c < columns; ++c) swap4(persistedMeta + cursor + 4 * c);
    cursor += 4 * static_cast<std::uint64_t>(columns);
  }
  // decode asserts at least one column, so a count of 0 has to be reported as corrupt data before
  // it is called.
  if (columns == 0) handleErrorCorruptData(edbcorr_meta);
  if (header.hasExtraTypeInfos()) {
    const unsigned char* end = ExtraTypeInfo::decode(columns, persistedMeta + cursor, persistedMeta + size, nullptr);
    if (end == nullptr) handleErrorCorruptData(edbcorr_meta);
    cursor = static_cast<std::uint64_t>(end - persistedMeta);
  }
  if (!header.withOffsets()) return;
  cursor = alignUp4(cursor);
  // The cursor is compared first because size - cursor is unsigned and would wrap for a cursor
  // past the end.
  if (cursor > size || 4 * static_cast<std::uint64_t>(columns) > size - cursor) handleErrorCorruptData(edbcorr_meta);
  for (std::uint32_t c = 0; c < columns; ++c) swap4(persistedMeta + cursor + 4 * c);
}

// The view points into data, which must outlive it; only the extra type information is unpacked,
// into an array from mm. For 20 01 00 00 02 00 00 00 49 40 it finds 1 column and 2 rows, starts
// the matrix at 8, gives it (2 + 5) / 4 + 1 = 2 bytes and ends the metadata at 10.
DbMetadata::DbMetadata(unsigned char* data, std::uint64_t size, DataBufferMemoryManager& mm, bool convert) {
  if (!DataBufferTools::addressIsAligned(data, 16)) handleErrorWrongAlignment();
  if (size <= 8) handleErrorCorruptData(edbcorr_meta);
  // Must precede the read of the row count, which is taken in the machine's own byte order.
  if (convert) convertEndianness(data, DataBufferTools::convertSize(size));
  const Header header{data[0]};
  const std::uint32_t columns = readColumnCount(data);
  if (columns == 0) handleErrorCorruptData(edbcorr_meta);
  std::uint32_t rows;
  std::memcpy(&rows, data + 4, 4);
  std::uint64_t cursor = 8;
  if (header.hasColumnIDs()) {
    if (4 * static_cast<std::uint64_t>(columns) > size - cursor) handleErrorCorruptData(edbcorr_meta);
    cursor += 4 * static_cast<std::uint64_t>(columns);
  }
  ExtraTypeInfo* extra = nullptr;
  if (header.hasExtraTypeInfos()) {
    extra = mm.getArray<ExtraTypeInfo>(columns);
    const unsigned char* end = ExtraTypeInfo::decode(columns, data + cursor, data + size, extra);
    if (end == nullptr) handleErrorCorruptData(edbcorr_meta);
    cursor = static_cast<std::uint64_t>(end - data);
  }
  // Stays null when flag 0x20 is set, so users of getColumnOffsets have to test for it.
  std::uint32_t* offsets = nullptr;
  if (header.withOffsets()) {
    cursor = alignUp4(cursor);
    if (cursor > size || 4 * static_cast<std::uint64_t>(columns) > size - cursor) handleErrorCorruptData(edbcorr_meta);
    // The 16-aligned data and the cursor rounded to 4 give the alignment this cast needs.
    offsets = reinterpret_cast<std::uint32_t*>(data + cursor);
    cursor += 4 * static_cast<std::uint64_t>(columns);
  }
  // Needs 64 bits: 16,777,215 columns of 1,100 rows take 277 bytes each, which already exceeds 32
  // bits in total.
  const std::uint64_t matrixBytes =
      static_cast<std::uint64_t>(columns) * StorageMatrix::calculateNumBytesPerColumn(rows);
  if (cursor > size || matrixBytes > size - cursor) handleErrorCorruptData(edbcorr_meta);
  m_PersistedMetaBegin = data;
  m_StorageMatrixBegin = data + cursor;
  m_MetaEnd = data + cursor + matrixBytes;
  m_RowCount = rows;
  m_ColumnCount = columns;
  m_ExtraTypeInfos = extra;
  m_ColumnOffsets = offsets;
}

}  // namespace impl
}  // namespace UnifiedTable
