/*
 * Attaches a buffer to a columnar image and steps through its cells in place. reconfigure reads
 * the metadata at the front of the image, hands the bytes after it to m_Block as the value area
 * and keeps pointers to the metadata, from which the getters and readers then answer. It therefore
 * has to run before a ColumnReader is built, and it is accepted only while both metadata pointers
 * are null. A reader holds one delivered cell: construction fetches row 0 and each increment
 * replaces it with the next.
 */
#include "UnifiedTable/DataBuffer.hpp"

#include <cstring>

#include "UnifiedTable/impl/Assert.hpp"
#include "UnifiedTable/impl/DataBufferErrors.hpp"
#include "UnifiedTable/impl/DbMetadata.hpp"

namespace UnifiedTable {

// ---- ColumnReader ----

DataBuffer::ColumnReader::ColumnReader(const DataBuffer& buffer, std::uint32_t column) : m_Buffer(&buffer) {
  if (column >= buffer.getColumnCount()) impl::handleErrorColumnIndexOutOfBounds(column);
  m_Reader = impl::DataBufferBlock::Reader(buffer.m_Block, buffer.m_Block.getFlags().getColumnIterator(column));
  m_Reader.init();
  // When read answers false there is no row 0 to deliver, and the reader starts out done.
  m_Done = !m_Reader.read(m_CurrentValuePtr, m_CurrentValueSize);
}

DataBuffer::ColumnReader& DataBuffer::ColumnReader::operator++() {
  // This asks whether the last row was already delivered, so done() turns true one step after it:
  // with 3 rows, on the third increment. m_Done is needed because a NULL cell has a null pointer
  // too.
  if (m_Reader.done()) {
    m_CurrentValuePtr = nullptr;
    m_CurrentValueSize = 0;
    m_Done = true;
  } else {
    m_Reader.read(m_CurrentValuePtr, m_CurrentValueSize);
  }
  return *this;
}

// With 3 rows this answers 0, 1, 2 and finally 3. Without the m_Done case the last row and the end
// would both give 2 and compare equal.
std::uint32_t DataBuffer::ColumnReader::getCurrentRow() const {
  // The reader has already stepped past the row it delivered.
  return m_Done ? m_Reader.rowCount() : m_Reader.row() - 1;
}

ColumnID DataBuffer::ColumnReader::getColumnID() const { return m_Buffer->getColumnID(m_Reader.column()); }

PersDataTypeDescriptor DataBuffer::ColumnReader::getTypeDescriptor() const {
  PersDataTypeDescriptor d;
  d.m_ValueClass = static_cast<std::uint8_t>(m_Reader.valueClass());
  if (m_Buffer->m_ExtraTypeInfos != nullptr) m_Buffer->fillExtraTypeInfo(m_Reader.column(), d);
  return d;
}

// ---- DataBuffer ----

DataBuffer::DataBuffer(viz::allocator& alloc)
    : viz::allocated_refcounted(alloc),
      m_MemoryManager(alloc),
      m_MetaBegin(nullptr),
      m_MetaEnd(nullptr),
      m_ColumnIDs(nullptr),
      m_ExtraTypeInfos(nullptr) {}

// The block's random-access table goes first (member order), then the
// memory manager frees its chunks.
DataBuffer::~DataBuffer() { m_Block.dropRandomReadAccess(); }

void DataBuffer::assertReset() const {
  if (!isResetToDefault()) {
    Diagnose::AssertError e(__FILE__, __LINE__, "DataBuffer::reconfigure call on DB that has not been reset",
                            "isResetToDefault()");
    viz::tThrow(e);
  }
}

void DataBuffer::reconfigure(const unsigned char* constdata, std::uint64_t constdatasize,
                             bool needsConvertEndianess) {
  assertReset();
  // Has to precede the narrowing cast below, which would otherwise drop the high bits of the size.
  if (constdatasize > 4294967295U) impl::handleErrorResultSizeOverflow();
  // The conversion writes the metadata in place: the caller hands over
  // writable memory.
  unsigned char* data = const_cast<unsigned char*>(constdata);
  const impl::DbMetadata meta(data, constdatasize, m_MemoryManager, needsConvertEndianess);
  const std::uint32_t metaSize = static_cast<std::uint32_t>(meta.getMetaEnd() - data);
  m_Block.initData(&m_MemoryManager,
                   impl::StorageMatrix(meta.getStorageMatrixBegin(), meta.getRowCount(), meta.getColumnCount()),
                   meta.getMetaEnd(), static_cast<std::uint32_t>(constdatasize) - metaSize, meta.getColumnOffsets());
  // Setting these ends the reset state, so another reconfigure raises the assertion in
  // assertReset.
  m_MetaBegin = data;
  m_MetaEnd = meta.getMetaEnd();
  m_ColumnIDs = meta.getHeader().hasColumnIDs() ? data + 8 : nullptr;
  m_ExtraTypeInfos = meta.getExtraTypeInfos();
}

ColumnID DataBuffer::getColumnID(std::uint32_t colIdx) const {
  if (colIdx >= getColumnCount()) impl::handleErrorColumnIndexOutOfBounds(colIdx);
  if (m_ColumnIDs == nullptr) return 0;
  ColumnID id;
  // Copied bytewise because m_ColumnIDs is a plain byte pointer; column 3 is read from its bytes
  // 12 to 15.
  std::memcpy(&id, m_ColumnIDs + 4 * static_cast<std::size_t>(colIdx), 4);
  return id;
}

ValueClass DataBuffer::getValueClass(std::uint32_t colIdx) const {
  if (colIdx >= getColumnCount()) impl::handleErrorColumnIndexOutOfBounds(colIdx);
  return m_Block.getFlags().getColumnIterator(colIdx).valueClass();
}

void DataBuffer::fillExtraTypeInfo(std::uint32_t colIdx, PersDataTypeDescriptor& out) const {
  UNIFIEDTABLE_ASSERT(m_ExtraTypeInfos != __null);
  out.m_IntDigits = m_ExtraTypeInfos[colIdx].intDigits;
  out.m_FractDigits = m_ExtraTypeInfos[colIdx].fractDigits;
  out.m_Reserved = m_ExtraTypeInfos[colIdx].reserved;
}

}  // namespace UnifiedTable
