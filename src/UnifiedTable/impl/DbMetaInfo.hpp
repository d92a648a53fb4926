#pragma once
// UnifiedTable::impl::DbMetaInfo: what column descriptors ask of a buffer
// to be written: metadata sizes, the most fixed-part bytes per row, the
// estimated var bytes per row, and from them the big page for a row count
// and the largest row count a buffer can hold (its page at most
// 4,294,967,279 bytes).

#include <cstdint>

#include "UnifiedTable/ValueClass.hpp"
#include "UnifiedTable/impl/DataBufferMemoryManager.hpp"
#include "viz/base/array.hpp"

namespace UnifiedTable {
namespace impl {

class DbMetaInfo {
 public:
  DbMetaInfo() = default;
  // Raises the assertions "columnDescriptors.size() > 0" and
  // "columnDescriptors.size() <= 0xFFFFFF", and the not-implemented one for
  // a column that would need dictionary storage.
  explicit DbMetaInfo(const viz::array<BufferColumnDescriptor>& columnDescriptors);

  static std::uint32_t minimalStaticMetadataSize() { return 8; }
  static std::uint32_t columnIDsOffset() { return 8; }
  // The var bytes a cell of this column is expected to take.
  static std::uint32_t estimateVarSizePerCell(const BufferColumnDescriptor& descriptor);

  std::uint32_t getColumnCount() const { return columnCount; }
  std::uint32_t getNumColumnsWithNonNullID() const { return numColumnIDsNonNull; }
  std::uint32_t getNumColumnsWithExtraTypeInfo() const { return numColsWithExtraTypeInfo; }
  std::uint32_t getMaxVarLenBound() const { return maxVarLenBound; }
  // Header, IDs and extra type information.
  std::uint32_t getStaticMetadataSize() const;
  // Offsets, storage matrix and the header's alignment padding.
  std::uint32_t getDynamicMetadataSize(std::uint64_t rows) const;
  std::uint64_t getMaxFixedDataSizeExt(std::uint64_t rows) const;
  // Raises ERR_UT_RESULTSIZE_OVERFLOW above 4,294,967,279 bytes.
  DataBufferMemoryManager::BigPageSpec getBigPageSpec(std::uint64_t rows) const;
  std::uint32_t getRowCountLimit() const;

 private:
  std::uint32_t columnCount = 0;
  std::uint32_t numColumnIDsNonNull = 0;
  std::uint32_t numColsWithExtraTypeInfo = 0;
  std::uint32_t numColsVarExt = 0;
  std::uint32_t maxFixedDataSizePerRow = 0;
  std::uint32_t maxFixedPadding = 0;
  std::uint32_t estVarSizePerRow = 0;
  std::uint32_t maxVarLenBound = 0;
};

// One column of a buffer being written.
struct WriteColumn {
  ColumnID id;
  std::uint8_t valueClass;
  std::uint8_t storageClass;
  std::uint8_t extra[3];
};

// Writes the metadata of an empty buffer of `rows` rows into `mem` (16-
// aligned, at least the big page's size): offsets in front of the header
// for 10 rows or fewer (flag 0x20), after the extra type information
// otherwise; every offset 4,294,967,295 (not yet known). Answers the
// header, the offsets and the storage matrix's start and end.
struct WrittenMetadata {
  unsigned char* header;
  std::uint32_t* offsets;
  unsigned char* matrix;
  unsigned char* end;
};
WrittenMetadata writeMetadata(unsigned char* mem, const DbMetaInfo& info, std::uint32_t rows,
                              const WriteColumn* columns, DataBufferMemoryManager& mm);

}  // namespace impl
}  // namespace UnifiedTable
