#pragma once
// UnifiedTable::DataBuffer: a columnar byte image (see impl/DbMetadata.hpp
// for its layout) read in place. Configure a new buffer once with the image
// (reconfigure), then take one ColumnReader per column and step them row by
// row; each cell is a pointer and a length, a null pointer meaning NULL.
//
// The buffer does not own the image: it must stay alive, unmoved and (for
// the byte-order conversion) writable while the buffer or any reader is
// used. Failures are raised: the UnifiedTable codes, corrupt data
// (ERR_UT_DATABUFFER_CORRUPT_DATA), Diagnose::AssertError, viz::bad_alloc;
// a buffer whose configuration failed is only released.
//
// Shared through DataBufferHandle; only the reference count is atomic, the
// buffer and its readers belong to one thread at a time.

#include <cstdint>

#include "UnifiedTable/ValueClass.hpp"
#include "UnifiedTable/impl/DataBufferBlock.hpp"
#include "UnifiedTable/impl/DataBufferMemoryManager.hpp"
#include "viz/base/allocator.hpp"
#include "viz/base/array.hpp"
#include "viz/base/handle.hpp"

namespace UnifiedTable {

class DataBufferPreparedMeta;
namespace impl {
class DbMetaInfo;
struct WriteColumn;
}  // namespace impl

class DataBuffer : public viz::allocated_refcounted {
 public:
  // The current cell of one column; moves forward only. Valid while the
  // buffer and the image live (it holds no reference on the buffer).
  class ColumnReader {
   public:
    ColumnReader() = default;
    // Reads row 0 of `column`; raises ERR_UT_COLUMN_IDX_OUT_OF_RANGE past
    // the last column and corrupt data for a bad start.
    ColumnReader(const DataBuffer& buffer, std::uint32_t column);
    // The next row; past the last row the value is null and done() true.
    ColumnReader& operator++();
    const unsigned char* getPtr() const { return m_CurrentValuePtr; }
    std::uint32_t getSize() const { return m_CurrentValueSize; }
    bool isNull() const { return m_CurrentValuePtr == nullptr; }
    bool done() const { return m_Done; }
    std::uint32_t getCurrentRow() const;
    std::uint32_t getRowCount() const { return m_Reader.rowCount(); }
    ValueClass getValueClass() const { return m_Reader.valueClass(); }
    ColumnID getColumnID() const;
    PersDataTypeDescriptor getTypeDescriptor() const;
    bool operator==(const ColumnReader& o) const {
      return m_Buffer == o.m_Buffer && m_Reader.column() == o.m_Reader.column() && getCurrentRow() == o.getCurrentRow();
    }
    bool operator!=(const ColumnReader& o) const { return !(*this == o); }

   private:
    const DataBuffer* m_Buffer = nullptr;
    impl::DataBufferBlock::Reader m_Reader;
    const unsigned char* m_CurrentValuePtr = nullptr;
    std::uint32_t m_CurrentValueSize = 0;
    bool m_Done = false;
  };

  // A buffer in the reset state; create it with the placement form of
  // DataBufferHandle (new (handle, alloc, sizeof(DataBuffer)) ...).
  explicit DataBuffer(viz::allocator& alloc);
  ~DataBuffer() override;

  // Reads the image at `constdata` (16-aligned, `constdatasize` bytes);
  // with `needsConvertEndianess` the metadata are first turned to host
  // byte order in place (values never are).
  void reconfigure(const unsigned char* constdata, std::uint64_t constdatasize, bool needsConvertEndianess);
  // Writing forms: an empty buffer for `rows` rows of the described
  // columns (or the prepared ones), every cell NULL, in memory of its own.
  // Raise ERR_UT_RESULTSIZE_OVERFLOW above 4,294,967,295 rows or a page
  // above 4,294,967,279 bytes.
  void reconfigure(std::uint64_t rows, const viz::array<BufferColumnDescriptor>& columnDescriptors);
  void reconfigure(const DataBufferPreparedMeta& prepared, std::uint64_t rows);
  // The largest row count a buffer of these columns can hold.
  static std::uint32_t rowCountLimit(const viz::array<BufferColumnDescriptor>& columnDescriptors);

  bool isResetToDefault() const { return m_MetaBegin == nullptr && m_MetaEnd == nullptr; }
  std::uint32_t getColumnCount() const { return m_Block.getFlags().m_NumCols; }
  std::uint32_t getRowCount() const { return m_Block.getFlags().m_NumRows; }
  // 0 when the image carries no column IDs.
  ColumnID getColumnID(std::uint32_t colIdx) const;
  ValueClass getValueClass(std::uint32_t colIdx) const;
  ColumnReader getColumnBeginIterator(std::uint32_t colIdx) const { return ColumnReader(*this, colIdx); }
  // Raises the assertion "m_ExtraTypeInfos != __null" without extra type
  // information.
  void fillExtraTypeInfo(std::uint32_t colIdx, PersDataTypeDescriptor& out) const;
  const unsigned char* getMetaBegin() const { return m_MetaBegin; }
  const unsigned char* getMetaEnd() const { return m_MetaEnd; }
  const impl::DataBufferBlock& getBlock() const { return m_Block; }
  impl::DataBufferBlock& getBlock() { return m_Block; }
  impl::DataBufferMemoryManager& getMemoryManager() { return m_MemoryManager; }
  // Builds the random-access table (blocks of more than 8 rows), then
  // getRandom answers any cell.
  void setupForRandomReadAccess() { m_Block.setupForRandomReadAccess(); }
  bool hasRandomReadAccess() const { return m_Block.hasRandomReadAccess(); }
  DbPtrSize getRandom(std::uint32_t rowIdx, std::uint32_t colIdx) const { return m_Block.getRandom(rowIdx, colIdx); }

 private:
  void assertReset() const;
  void configureForWriting(const impl::DbMetaInfo& info, std::uint64_t rows, const impl::WriteColumn* columns);

  impl::DataBufferMemoryManager m_MemoryManager;
  impl::DataBufferBlock m_Block;
  const unsigned char* m_MetaBegin;
  const unsigned char* m_MetaEnd;
  const unsigned char* m_ColumnIDs;  // 4 bytes per column inside the image
  impl::ExtraTypeInfo* m_ExtraTypeInfos;
};

typedef viz::smartptr_handle<DataBuffer> DataBufferHandle;

}  // namespace UnifiedTable
