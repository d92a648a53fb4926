#pragma once
// The metadata of a data buffer image: header, column IDs, extra type
// information, column offsets and the storage matrix. Every multi-byte
// number is in the writer's byte order except the column count.
//
// | Offset | Size       | Field                                               |
// |--------|------------|-----------------------------------------------------|
// | 0      | 1          | flags: 0x80 column IDs, 0x40 extra type info, 0x20  |
// |        |            | offsets NOT stored                                  |
// | 1      | 3          | column count, little-endian always, 1..16,777,215   |
// | 4      | 4          | row count                                           |
// | 8      | 4 x cols   | column IDs (0x80)                                   |
// | ...    | enc. size  | extra type info (0x40): mask, 3 bytes per set bit,  |
// |        |            | padded to 4                                         |
// | 4-al.  | 4 x cols   | offsets (0x20 clear); entry 0 = fixed part size     |
// | ...    | cols x B(n)| storage matrix, B(n) = (n + 5) / 4 + 1 per column   |
// then the fixed part, then the var part. The image starts 16-aligned.
//
// Example, one INT column, 2 rows, offsets computed (16 bytes):
//   20 01 00 00 02 00 00 00 | 49 40 | 00 00 | 01 00 00 00
//   header                    matrix  pad     row 0 (row 1 NULL)

#include <cstdint>

#include "UnifiedTable/ValueClass.hpp"

namespace UnifiedTable {
namespace impl {

class DataBufferMemoryManager;

struct Header {
  std::uint8_t h;
  bool withOffsets() const { return (h & 0x20) == 0; }
  void setWithoutOffsets() { h |= 0x20; }
  void setWithOffsets() { h &= static_cast<std::uint8_t>(~0x20); }
  bool hasColumnIDs() const { return (h & 0x80) != 0; }
  void setHasColumnIDs() { h |= 0x80; }
  bool hasExtraTypeInfos() const { return (h & 0x40) != 0; }
  void setHasExtraTypeInfos() { h |= 0x40; }
};

struct DbColSpec {
  enum StorageClass : std::uint8_t {
    STORAGE_CLASS_FIXED = 0,
    STORAGE_CLASS_VAREXT = 1,
    STORAGE_CLASS_VARINPLACE = 2,
    STORAGE_CLASS_VARDICT = 3,
    STORAGE_CLASS_INVALID = 16,
  };
  std::uint8_t vc;
  std::uint8_t sc;
  static constexpr std::uint32_t maxAlignment() { return 16; }
  ValueClass valueClass() const { return static_cast<ValueClass>(vc); }
  StorageClass storageClass() const { return static_cast<StorageClass>(sc); }
};

// The storage class a writer gives a column of this descriptor; raises the
// unreachable assertion for classes without one.
DbColSpec::StorageClass determineStorageForColumn(const BufferColumnDescriptor& descriptor);

// Column-major matrix of two-bit cells: per column byte 0 the value class,
// byte 1 the storage class (bits 0-3) and the cells of rows 0 and 1 (bits
// 4-5, 6-7), then four cells per byte. Low bit of a cell NULL, high bit SAME.
class StorageMatrix {
 public:
  class Iterator {
   public:
    Iterator() = default;
    Iterator(const unsigned char* column, std::uint32_t rowCount, std::uint32_t colIdx);
    bool null() const { return (*m_Pos & m_Mask & 0x55) != 0; }
    bool same() const { return (*m_Pos & m_Mask & 0xAA) != 0; }
    bool stored() const { return (*m_Pos & m_Mask) == 0; }
    bool done() const { return m_RowIdx == m_RowCount; }
    Iterator& operator++() {
      ++m_RowIdx;
      if (m_Mask == 0xC0) {
        m_Mask = 0x03;
        ++m_Pos;
      } else {
        m_Mask = static_cast<std::uint8_t>(m_Mask << 2);
      }
      return *this;
    }
    std::uint32_t row() const { return m_RowIdx; }
    std::uint32_t rowCount() const { return m_RowCount; }
    std::uint32_t column() const { return m_ColIdx; }
    ValueClass valueClass() const { return m_ColSpec.valueClass(); }
    DbColSpec::StorageClass storageClass() const { return m_ColSpec.storageClass(); }

   private:
    const unsigned char* m_Pos = nullptr;
    std::uint8_t m_Mask = 0;
    DbColSpec m_ColSpec{0, DbColSpec::STORAGE_CLASS_INVALID};
    std::uint32_t m_RowIdx = 0;
    std::uint32_t m_RowCount = 0;
    std::uint32_t m_ColIdx = 0;
  };

  StorageMatrix() = default;
  StorageMatrix(unsigned char* data, std::uint32_t numRows, std::uint32_t numCols)
      : m_Data(data), m_NumRows(numRows), m_NumCols(numCols) {}

  static std::uint32_t calculateNumBytesPerColumn(std::uint64_t rows) {
    return static_cast<std::uint32_t>((rows + 5) / 4 + 1);
  }
  // Raises the assertion "columnIndex < m_NumCols" past the last column.
  Iterator getColumnIterator(std::uint32_t columnIndex) const;
  unsigned char* columnBegin(std::uint32_t columnIndex) const {
    return m_Data + static_cast<std::uint64_t>(columnIndex) * calculateNumBytesPerColumn(m_NumRows);
  }
  std::uint32_t countNullsInColumn(std::uint32_t columnIndex) const;
  std::uint32_t countStoredValuesInColumn(std::uint32_t columnIndex) const;
  // Diagnosis: raises assertions for invalid storage classes, SAME in row
  // 0 and NULL with SAME.
  void checkConsistency() const;

  unsigned char* m_Data = nullptr;
  std::uint32_t m_NumRows = 0;
  std::uint32_t m_NumCols = 0;
};

struct ExtraTypeInfo {
  std::uint8_t intDigits;
  std::uint8_t fractDigits;
  std::uint8_t reserved;
  bool isDefault() const { return intDigits == 0 && fractDigits == 0 && reserved == 0; }

  // (ceil(columns / 8) + 3 n) rounded up to 4.
  static std::uint32_t encodedSize(std::uint32_t columnCount, std::uint32_t numNonDefault);
  // Writes mask and entries (padding is not written); answers the end.
  static unsigned char* encode(std::uint32_t columnCount, const ExtraTypeInfo* entries, unsigned char* dest);
  // Reads the encoding at `src` (readable up to `srcEnd`) into `target`
  // (one entry per column; null only measures). Answers its end, or null
  // when it does not lie inside [src, srcEnd). Raises the assertions
  // "numColsWithNonDefaultTypeInfo > 0" for an empty mask.
  static const unsigned char* decode(std::uint32_t columnCount, const unsigned char* src,
                                     const unsigned char* srcEnd, ExtraTypeInfo* target);
};
static_assert(sizeof(ExtraTypeInfo) == 3, "three bytes per column");

// The view of an image's metadata; the reading constructor checks that
// every part lies inside the image.
class DbMetadata {
 public:
  DbMetadata() = default;
  // Reads the image at `data` (16-aligned, `size` bytes, writable when
  // `convert` asks for the byte-order conversion of the metadata). Raises
  // ERR_UT_WRONG_ALIGNMENT and corrupt data edbcorr_meta.
  DbMetadata(unsigned char* data, std::uint64_t size, DataBufferMemoryManager& mm, bool convert);

  // Swaps the row count, column IDs and stored offsets in place.
  static void convertEndianness(unsigned char* persistedMeta, std::uint32_t size);

  Header getHeader() const { return Header{m_PersistedMetaBegin[0]}; }
  unsigned char* getPersistedMetaBegin() const { return m_PersistedMetaBegin; }
  unsigned char* getStorageMatrixBegin() const { return m_StorageMatrixBegin; }
  unsigned char* getMetaEnd() const { return m_MetaEnd; }
  std::uint32_t getRowCount() const { return m_RowCount; }
  std::uint32_t getColumnCount() const { return m_ColumnCount; }
  ExtraTypeInfo* getExtraTypeInfos() const { return m_ExtraTypeInfos; }
  std::uint32_t* getColumnOffsets() const { return m_ColumnOffsets; }

 private:
  unsigned char* m_PersistedMetaBegin = nullptr;
  unsigned char* m_StorageMatrixBegin = nullptr;
  unsigned char* m_MetaEnd = nullptr;
  std::uint32_t m_RowCount = 0;
  std::uint32_t m_ColumnCount = 0;
  ExtraTypeInfo* m_ExtraTypeInfos = nullptr;
  std::uint32_t* m_ColumnOffsets = nullptr;
};

}  // namespace impl
}  // namespace UnifiedTable
