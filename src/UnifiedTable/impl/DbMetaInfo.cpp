/*
 * Works out how much memory the metadata and fixed data of a buffer need, and writes the metadata.
 * The constructor sums up the column descriptors once; the size methods and the row limit are
 * computed from these sums. getBigPageSpec() turns them into a page request for a number of rows,
 * and writeMetadata() lays out header, column IDs, extra type information, offsets and storage
 * matrix. The sizes and the writer have to agree on that layout, so a change to one needs the same
 * change in the other.
 */
#include "UnifiedTable/impl/DbMetaInfo.hpp"

#include <cstring>

#include "UnifiedTable/DataBufferTools.hpp"
#include "UnifiedTable/impl/Assert.hpp"
#include "UnifiedTable/impl/DataBufferErrors.hpp"
#include "UnifiedTable/impl/DbMetadata.hpp"

namespace UnifiedTable {
namespace impl {

namespace {

// Stops at 4294967295 instead of wrapping, so the sum of very wide columns stays huge rather than
// turning small: 4294967290 plus 10 gives 4294967295.
std::uint32_t saturatingAdd(std::uint32_t a, std::uint64_t b) {
  const std::uint64_t sum = a + b;
  return sum > 4294967295U ? 4294967295U : static_cast<std::uint32_t>(sum);
}

}  // namespace

std::uint32_t DbMetaInfo::estimateVarSizePerCell(const BufferColumnDescriptor& descriptor) {
  const std::uint32_t n = descriptor.m_maxVarLen;
  // A maximum length of 0 gives no bound to work with, so a fixed guess per value class stands in.
  if (n == 0) {
    switch (descriptor.m_DataType.m_ValueClass) {
      case VALUE_CLASS_TEXT:
        return 32768;
      case VALUE_CLASS_BLOB:
      case VALUE_CLASS_CLOB:
      case VALUE_CLASS_NCLOB:
        return 1048576;
      default:
        return 64;
    }
  }
  // The prefix of the longest value; from 2^31 on the prefix cannot say it.
  std::uint32_t prefix = 0;
  // A length of 200 needs a 2-byte prefix and is estimated at 202 bytes.
  if (n < 128) {
    prefix = 1;
  } else if (n < 2048) {
    prefix = 2;
  } else if (n < 65536) {
    prefix = 3;
  } else if (n < 2097152) {
    prefix = 4;
  } else if (n < 67108864) {
    prefix = 5;
  } else if (n < 2147483648U) {
    prefix = 6;
  }
  return saturatingAdd(n, prefix);
}

DbMetaInfo::DbMetaInfo(const viz::array<BufferColumnDescriptor>& columnDescriptors) {
  const std::size_t size = static_cast<std::size_t>(columnDescriptors.end() - columnDescriptors.begin());
  UNIFIEDTABLE_ASSERT(size > 0);
  // The column count is stored in three bytes of the header, which sets this limit.
  UNIFIEDTABLE_ASSERT(size <= 0xFFFFFF);
  columnCount = static_cast<std::uint32_t>(size);
  for (const BufferColumnDescriptor* d = columnDescriptors.begin(); d != columnDescriptors.end(); ++d) {
    if (d->m_ColumnID != 0) ++numColumnIDsNonNull;
    if (d->m_DataType.m_IntDigits != 0 || d->m_DataType.m_FractDigits != 0 || d->m_DataType.m_Reserved != 0)
      ++numColsWithExtraTypeInfo;
    const ValueClass vc = static_cast<ValueClass>(d->m_DataType.m_ValueClass);
    switch (determineStorageForColumn(*d)) {
      case DbColSpec::STORAGE_CLASS_FIXED:
        maxFixedDataSizePerRow = saturatingAdd(maxFixedDataSizePerRow, getSizeForFixedType(vc));
        // Worst case for aligning the column once: an alignment of 8 can cost 7 bytes.
        maxFixedPadding = saturatingAdd(maxFixedPadding, getAlignment(vc) - 1);
        break;
      case DbColSpec::STORAGE_CLASS_VAREXT:
        estVarSizePerRow = saturatingAdd(estVarSizePerRow, estimateVarSizePerCell(*d));
        ++numColsVarExt;
        if (d->m_maxVarLen > maxVarLenBound) maxVarLenBound = d->m_maxVarLen;
        break;
      case DbColSpec::STORAGE_CLASS_VARINPLACE:
        // An in-place value takes its full maximum length plus one byte in each row, whatever its
        // actual length. The cast keeps the addition from wrapping in 32 bits.
        maxFixedDataSizePerRow = saturatingAdd(maxFixedDataSizePerRow, static_cast<std::uint64_t>(d->m_maxVarLen) + 1);
        break;
      default:
        Diagnose::AssertError::triggerAssertNotImplemented(__FILE__, __LINE__);
    }
  }
}

std::uint32_t DbMetaInfo::getStaticMetadataSize() const {
  // The fixed part is 8 bytes: one for flags, three for the column count and four for the row
  // count. A single non-zero ID makes room for the IDs of all columns, so three columns then take
  // 8 + 12 = 20 bytes.
  std::uint64_t size = 8;
  if (numColumnIDsNonNull != 0) size += 4 * static_cast<std::uint64_t>(columnCount);
  if (numColsWithExtraTypeInfo != 0) size += ExtraTypeInfo::encodedSize(columnCount, numColsWithExtraTypeInfo);
  return DataBufferTools::convertSize(size);
}

std::uint32_t DbMetaInfo::getDynamicMetadataSize(std::uint64_t rows) const {
  // The first term is the offset array. It is counted for any number of rows, because the writer
  // puts it either in front of the header or behind the static part.
  return DataBufferTools::convertSize(4 * static_cast<std::uint64_t>(columnCount) +
                                      static_cast<std::uint64_t>(columnCount) *
                                          StorageMatrix::calculateNumBytesPerColumn(rows) +
                                      12);
}

std::uint64_t DbMetaInfo::getMaxFixedDataSizeExt(std::uint64_t rows) const {
  // The padding is added once, not per row. The product is formed in 64 bits.
  return rows * maxFixedDataSizePerRow + maxFixedPadding;
}

DataBufferMemoryManager::BigPageSpec DbMetaInfo::getBigPageSpec(std::uint64_t rows) const {
  const std::uint64_t size =
      static_cast<std::uint64_t>(getStaticMetadataSize()) + getDynamicMetadataSize(rows) + getMaxFixedDataSizeExt(rows);
  // The sum is compared in 64 bits, so an oversized result is raised as an error before the cast
  // below could cut it. Required and desired size are equal, so no smaller page is accepted.
  if (size > DataBufferMemoryManager::maxBigPageCapacity()) handleErrorResultSizeOverflow();
  const std::uint32_t s = static_cast<std::uint32_t>(size);
  return DataBufferMemoryManager::BigPageSpec{s, s};
}

// 32-bit arithmetic wraps on purpose: the limit has always been computed so.
std::uint32_t DbMetaInfo::getRowCountLimit() const {
  const std::uint32_t c = columnCount;
  const std::uint32_t f = maxFixedDataSizePerRow;
  const std::uint32_t constPart = getStaticMetadataSize() + maxFixedPadding + 6 * c + 12;
  // Numerator and divisor are both scaled by 4, which charges a quarter byte per column and row
  // without fractions. With 4 columns, 16 fixed bytes and no variable data the divisor is 68, or
  // 17 bytes per row. It cannot be 0, as there is at least one column.
  const std::uint64_t divisor = static_cast<std::uint64_t>(c) + 4 * (static_cast<std::uint64_t>(f) + estVarSizePerRow);
  const std::uint32_t resOrig =
      DataBufferTools::convertSize(4 * static_cast<std::uint64_t>(4294967295U - constPart) / divisor);
  // Decides between one row and none from the fixed size alone, so a large estimate for variable
  // data does not rule out a single row.
  auto whenNone = [&]() -> std::uint32_t {
    return static_cast<std::uint64_t>(constPart + c) + f <= 4294967279ull ? 1 : 0;
  };
  if (resOrig == 0) return whenNone();
  // In 32 bits, -17 is 4294967279, the big page limit. This is therefore that limit less the
  // constant part, plus 2 bytes per column.
  const std::uint32_t space = 2 * c - 17 - constPart;
  auto fits = [&](std::uint32_t n) {
    return static_cast<std::uint32_t>(space - n * f) >= c * StorageMatrix::calculateNumBytesPerColumn(n);
  };
  if (fits(resOrig)) return resOrig;
  const std::uint32_t smf = 4;
  std::uint32_t res = resOrig - 1;
  // The division ignores rounding in the matrix size, so the estimate may be slightly high. The
  // search goes down row by row, and the assertion allows a result at most five below the
  // estimate.
  while (res != 0 && !fits(res)) {
    --res;
    UNIFIEDTABLE_ASSERT(resOrig - res < smf + 2);
  }
  return res != 0 ? res : whenNone();
}

// `columns` must have one entry per column of `info`, and `mem` must have room for the whole
// metadata. `mm` supplies only scratch memory.
WrittenMetadata writeMetadata(unsigned char* mem, const DbMetaInfo& info, std::uint32_t rows,
                              const WriteColumn* columns, DataBufferMemoryManager& mm) {
  const std::uint32_t ncols = info.getColumnCount();
  const std::uint32_t perColumn = StorageMatrix::calculateNumBytesPerColumn(rows);
  // Few rows: the offsets stay in the writer's memory, in front of the image.
  const bool offsetsInFront = perColumn <= 4;
  WrittenMetadata w;
  unsigned char* p = mem;
  if (offsetsInFront) {
    w.offsets = reinterpret_cast<std::uint32_t*>(mem);
    p = DataBufferTools::alignAddress(mem + 4 * static_cast<std::size_t>(ncols), DbColSpec::maxAlignment());
  }
  // With the offsets in front, the step above has aligned the header; otherwise `mem` itself must
  // arrive aligned.
  UNIFIEDTABLE_ASSERT(DataBufferTools::addressIsAligned(p, DbColSpec::maxAlignment()));
  w.header = p;
  Header header{0};
  if (info.getNumColumnsWithNonNullID() != 0) header.setHasColumnIDs();
  if (info.getNumColumnsWithExtraTypeInfo() != 0) header.setHasExtraTypeInfos();
  if (offsetsInFront) header.setWithoutOffsets();
  // The flags have to be complete here, since the byte is copied and later changes to `header`
  // would not reach the image.
  p[0] = header.h;
  // The count goes out low byte first: 70000 is 0x011170 and is written as 0x70, 0x11, 0x01.
  p[1] = static_cast<unsigned char>(ncols);
  p[2] = static_cast<unsigned char>(ncols >> 8);
  p[3] = static_cast<unsigned char>(ncols >> 16);
  std::memcpy(p + 4, &rows, 4);
  p += 8;
  unsigned char* ids = nullptr;
  if (header.hasColumnIDs()) {
    // Only reserves the room; the IDs are filled in by the column loop, where a null pointer means
    // there are none.
    ids = p;
    p += 4 * static_cast<std::size_t>(ncols);
  }
  if (header.hasExtraTypeInfos()) {
    // encode() takes one contiguous array, so the entries are gathered in auxiliary memory, which
    // stays taken until the manager is reset.
    ExtraTypeInfo* entries = mm.getArray<ExtraTypeInfo>(ncols);
    for (std::uint32_t c = 0; c < ncols; ++c)
      entries[c] = ExtraTypeInfo{columns[c].extra[0], columns[c].extra[1], columns[c].extra[2]};
    p = ExtraTypeInfo::encode(ncols, entries, p);
  }
  if (!offsetsInFront) {
    // The encoded type information can end at any byte, while the offsets are accessed as 32-bit
    // integers.
    p = DataBufferTools::alignAddress(p, 4);
    w.offsets = reinterpret_cast<std::uint32_t*>(p);
    p += 4 * static_cast<std::size_t>(ncols);
  }
  w.matrix = p;
  // Must precede the loop, which sets the first byte and half of the second for each column and
  // leaves the rest at zero.
  std::memset(p, 0, static_cast<std::size_t>(perColumn) * ncols);
  for (std::uint32_t c = 0; c < ncols; ++c) {
    if (ids != nullptr) std::memcpy(ids + 4 * static_cast<std::size_t>(c), &columns[c].id, 4);
    unsigned char* column = p + static_cast<std::size_t>(c) * perColumn;
    column[0] = columns[c].valueClass;
    // The storage class takes the low four bits; the high four are preserved.
    column[1] = static_cast<unsigned char>((column[1] & 0xF0) | (columns[c].storageClass & 0x0F));
    // The offsets start at the largest 32-bit value; this function computes no real ones.
    w.offsets[c] = 4294967295U;
  }
  w.end = p + static_cast<std::size_t>(perColumn) * ncols;
  return w;
}

}  // namespace impl
}  // namespace UnifiedTable
