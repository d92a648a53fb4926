#pragma once
// UnifiedTable::impl::DataBufferBlock: the cells of a configured buffer:
// the storage matrix, the column offsets, the fixed part and the var pages.
// Cells are read column by column with Reader (one step per row, nothing
// allocated) or at random through the random-access table.
//
// Offsets: entry 0 is the fixed part size; entry j >= 1 the start of column
// j, from the fixed part's start for FIXED and VARINPLACE columns (a FIXED
// column's values begin at the next address of its alignment) and from the
// var part's start for VAREXT columns. Column 0 starts at 0.
//
// Every reading step checks the image: a value outside the fixed part or
// the var pages, a bad length prefix or a storage class the reader does not
// handle raises corrupt data; after that the buffer's readers are not used
// again. The block and its readers do not own the image.

#include <cstdint>

#include "UnifiedTable/ValueClass.hpp"
#include "UnifiedTable/impl/DbMetadata.hpp"
#include "UnifiedTable/impl/DbVarPage.hpp"

namespace UnifiedTable {
namespace DataBufferTools {
class FetchChunkReceiver;
}  // namespace DataBufferTools

namespace impl {

class DataBufferMemoryManager;

class DataBufferBlock {
 public:
  typedef std::uint32_t* ColumnOffsets;

  // Where a cell's value lies: page id 0 NULL, 1 the fixed part, k + 2 the
  // var page with id k.
  struct RaOffset {
    enum : std::uint32_t { Null = 0, Fixed = 1, Var = 2 };
    std::uint32_t m_PageId = Null;
    std::uint32_t m_Offset = 0;
    bool isNull() const { return m_PageId == Null; }
    bool isFixed() const { return m_PageId == Fixed; }
    bool isVar() const { return m_PageId >= Var; }
    std::uint32_t varPageId() const { return m_PageId - Var; }
  };

  // Sequential reader of one column; valid while the block and the image
  // live.
  class Reader {
   public:
    Reader() = default;
    Reader(const DataBufferBlock& block, const StorageMatrix::Iterator& it);
    // Positions the reader on the column's first value. Raises corrupt data
    // for a start outside the data or SAME in row 0.
    void init();
    // Reads the current row and moves on: false (null, 0) after the last
    // row. NULL (also a cell with both bits) gives null and 0; SAME repeats
    // the previous row, NULL after a NULL.
    bool read(const unsigned char*& ptr, std::uint32_t& len);
    RaOffset lastReadPosition() const { return m_LastReadPosition; }
    bool done() const { return m_FlagsIter.done(); }
    bool null() const { return m_FlagsIter.null(); }
    std::uint32_t row() const { return m_FlagsIter.row(); }
    std::uint32_t rowCount() const { return m_FlagsIter.rowCount(); }
    std::uint32_t column() const { return m_FlagsIter.column(); }
    ValueClass valueClass() const { return m_FlagsIter.valueClass(); }

   private:
    void readVarExt(const unsigned char*& ptr, std::uint32_t& len);

    const DataBufferBlock* m_Block = nullptr;
    const unsigned char* m_FixedPos = nullptr;
    const DbVarPage* m_VarPage = nullptr;
    const unsigned char* m_VarPos = nullptr;
    std::uint32_t m_Width = 0;
    RaOffset m_LastReadPosition;
    StorageMatrix::Iterator m_FlagsIter;
  };

  class RandomAccessTableHandle {
   public:
    struct Impl;
    RandomAccessTableHandle() = default;
    RandomAccessTableHandle(const RandomAccessTableHandle&) = delete;
    RandomAccessTableHandle& operator=(const RandomAccessTableHandle&) = delete;
    ~RandomAccessTableHandle() { reset(); }
    // Builds the table once (reads every cell as the readers do).
    void init(const DataBufferBlock& block);
    DbPtrSize get(std::uint32_t rowIdx, std::uint32_t colIdx) const;
    void reset() noexcept;
    bool is_valid() const { return m_Pimpl != nullptr; }

   private:
    Impl* m_Pimpl = nullptr;
  };

  DataBufferBlock() = default;
  DataBufferBlock(const DataBufferBlock&) = delete;
  DataBufferBlock& operator=(const DataBufferBlock&) = delete;

  // Sets the block up over an image: `fixedData` followed by `size` bytes of
  // fixed and var part; `offsets` null when the image stores none (they
  // are then computed). Raises corrupt data for a fixed part beyond `size`.
  void initData(DataBufferMemoryManager* mm, StorageMatrix flags, unsigned char* fixedData, std::uint32_t size,
                std::uint32_t* offsets);
  void computeColumnOffsets(std::uint32_t size);

  std::uint32_t getFixedSize() const { return m_Offsets[0]; }
  void setFixedSize(std::uint32_t size) { m_Offsets[0] = size; }
  std::uint32_t getOffset(std::uint32_t colIdx) const { return colIdx == 0 ? 0 : m_Offsets[colIdx]; }
  void setOffset(std::uint32_t colIdx, std::uint32_t offset);
  const StorageMatrix& getFlags() const { return m_Flags; }
  const unsigned char* getFixedDataArray() const { return m_FixedDataArray; }
  const DbVarPage& getFirstVarPage() const { return m_FirstVarPage; }
  DbVarPage& getFirstVarPage() { return m_FirstVarPage; }
  DataBufferMemoryManager* getMemoryManager() const { return m_MemoryManager; }

  // Builds the random-access table when the block has more than 8 rows.
  void setupForRandomReadAccess();
  bool hasRandomReadAccess() const { return m_RaTable.is_valid(); }
  DbPtrSize getRandom(std::uint32_t rowIdx, std::uint32_t colIdx) const { return m_RaTable.get(rowIdx, colIdx); }
  void dropRandomReadAccess() { m_RaTable.reset(); }

  void fetchVarData(DataBufferTools::FetchChunkReceiver& receiver) const;
  std::uint32_t determineVarDataSize() const;
  std::uint32_t determineVarDataCapacity() const;
  std::uint32_t countVarPagesInUse() const;
  // Diagnosis only: raise assertions when the structure is inconsistent.
  void checkOffsetConsistency() const;
  void checkVarPageConsistency() const;

  // The writing side's empty block: every offset 0, the first var page over
  // [varBegin, varEnd).
  void initEmpty(DataBufferMemoryManager* mm, StorageMatrix flags, unsigned char* fixedData,
                 std::uint32_t* offsets, unsigned char* varBegin, unsigned char* varEnd);

 private:
  DataBufferMemoryManager* m_MemoryManager = nullptr;
  ColumnOffsets m_Offsets = nullptr;
  StorageMatrix m_Flags;
  unsigned char* m_FixedDataArray = nullptr;
  DbVarPage m_FirstVarPage{nullptr, nullptr, nullptr, 0, 0, 0};
  RandomAccessTableHandle m_RaTable;
};

}  // namespace impl
}  // namespace UnifiedTable
