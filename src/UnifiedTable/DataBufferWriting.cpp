// The writing side of the data buffer: empty buffers laid out from column
// descriptors or prepared metadata, every cell NULL.
#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "UnifiedTable/DataBuffer.hpp"
#include "UnifiedTable/DataBufferPreparedMeta.hpp"
#include "UnifiedTable/impl/Assert.hpp"
#include "UnifiedTable/impl/DataBufferErrors.hpp"
#include "UnifiedTable/impl/DbMetaInfo.hpp"
#include "UnifiedTable/impl/DbMetadata.hpp"
#include "UnifiedTable/impl/DbPreparedMetaImpl.hpp"

namespace UnifiedTable {

namespace {

// The columns of descriptors as the metadata writer takes them.
std::vector<impl::WriteColumn> columnsOf(const viz::array<BufferColumnDescriptor>& descriptors) {
  std::vector<impl::WriteColumn> columns;
  for (const BufferColumnDescriptor* d = descriptors.begin(); d != descriptors.end(); ++d) {
    // The storage class is chosen here, in descriptor order. init() writes the same choice into
    // the template's matrix, where the other overload reads it back.
    columns.push_back(impl::WriteColumn{d->m_ColumnID, d->m_DataType.m_ValueClass,
                                        static_cast<std::uint8_t>(impl::determineStorageForColumn(*d)),
                                        {d->m_DataType.m_IntDigits, d->m_DataType.m_FractDigits,
                                         d->m_DataType.m_Reserved}});
  }
  return columns;
}

// The columns of a template written for one row.
std::vector<impl::WriteColumn> columnsOf(const impl::DbPreparedMetaImpl& prepared) {
  const std::uint32_t ncols = prepared.m_Info.getColumnCount();
  const impl::Header header{prepared.m_Meta.header[0]};
  const std::uint32_t perColumn = impl::StorageMatrix::calculateNumBytesPerColumn(1);
  std::vector<impl::ExtraTypeInfo> extra(ncols, impl::ExtraTypeInfo{0, 0, 0});
  // Behind the 8-byte header come the optional column IDs, 4 bytes each, then the extra type info:
  // byte 12 for one column with an ID. Without extra type info the zeros above stay in force.
  const unsigned char* at = prepared.m_Meta.header + 8 + (header.hasColumnIDs() ? 4 * ncols : 0);
  if (header.hasExtraTypeInfos()) impl::ExtraTypeInfo::decode(ncols, at, prepared.m_Meta.matrix, extra.data());
  std::vector<impl::WriteColumn> columns(ncols);
  for (std::uint32_t c = 0; c < ncols; ++c) {
    impl::WriteColumn& w = columns[c];
    w.id = 0;
    if (header.hasColumnIDs()) std::memcpy(&w.id, prepared.m_Meta.header + 8 + 4 * c, 4);
    w.valueClass = prepared.m_Meta.matrix[c * perColumn];
    // The upper four bits hold the states of rows 0 and 1 and must not leak into the storage
    // class: 0x50 gives 0.
    w.storageClass = prepared.m_Meta.matrix[c * perColumn + 1] & 0x0F;
    w.extra[0] = extra[c].intDigits;
    w.extra[1] = extra[c].fractDigits;
    w.extra[2] = extra[c].reserved;
  }
  return columns;
}

}  // namespace

void DataBuffer::configureForWriting(const impl::DbMetaInfo& info, std::uint64_t rows,
                                     const impl::WriteColumn* columns) {
  // The row count is narrowed to 32 bits further down, so larger counts have to be stopped first.
  // The bound also keeps the 64-bit product rows * bound from overflowing.
  if (rows > 4294967295U) impl::handleErrorResultSizeOverflow();
  const std::uint32_t bound = info.getMaxVarLenBound() != 0 ? info.getMaxVarLenBound() : 32;
  // Capacity follows the expected variable data, held between 4096 and 1048576; zero rows ask for
  // 0. Without a length bound 32 bytes per row are assumed: 1 row gives 32, raised to 4096, and
  // 100000 rows give 3200000, cut to 1048576.
  m_MemoryManager.configureDefaultVarPageCapacity(
      rows == 0 ? 0 : static_cast<std::uint32_t>(std::min<std::uint64_t>(std::max<std::uint64_t>(rows * bound, 4096), 1048576)));
  const impl::DataBufferMemoryManager::BigPageHandle bp = m_MemoryManager.getBigPage(info.getBigPageSpec(rows));
  const impl::WrittenMetadata meta =
      impl::writeMetadata(bp.mem, info, static_cast<std::uint32_t>(rows), columns, m_MemoryManager);
  m_MetaBegin = meta.header;
  m_MetaEnd = meta.end;
  const impl::Header header{meta.header[0]};
  m_ColumnIDs = header.hasColumnIDs() ? meta.header + 8 : nullptr;
  m_ExtraTypeInfos = nullptr;
  if (header.hasExtraTypeInfos()) {
    m_ExtraTypeInfos = m_MemoryManager.getArray<impl::ExtraTypeInfo>(info.getColumnCount());
    impl::ExtraTypeInfo::decode(info.getColumnCount(), meta.header + 8 + (m_ColumnIDs != nullptr ? 4 * info.getColumnCount() : 0),
                                meta.end, m_ExtraTypeInfos);
  }
  // Has to come before dataSize is computed: a metadata end past the page would wrap the unsigned
  // difference to a huge value and let the next check pass.
  UNIFIEDTABLE_ASSERT(m_MetaEnd <= bp.mem + bp.size);
  const std::uint64_t maxFixedDataSize = info.getMaxFixedDataSizeExt(rows);
  const std::uint64_t dataSize = static_cast<std::uint64_t>(bp.mem + bp.size - meta.end);
  UNIFIEDTABLE_ASSERT(maxFixedDataSize <= dataSize);
  // An empty block: no value stored, every cell NULL.
  const std::uint32_t ncols = info.getColumnCount();
  const std::uint32_t perColumn = impl::StorageMatrix::calculateNumBytesPerColumn(rows);
  for (std::uint32_t c = 0; c < ncols; ++c) {
    meta.offsets[c] = 0;
    unsigned char* column = meta.matrix + static_cast<std::size_t>(c) * perColumn;
    // The upper half of byte 1 covers rows 0 and 1, each later byte four rows, with 01 for NULL.
    // The OR keeps the storage class in the lower half. For 11 rows a column has 5 bytes, so 0x50
    // and three times 0x55 mark 14 cells, three of them past the last row.
    column[1] = static_cast<unsigned char>(column[1] | 0x50);
    std::memset(column + 2, 0x55, perColumn - 2);
  }
  m_Block.initEmpty(&m_MemoryManager, impl::StorageMatrix(meta.matrix, static_cast<std::uint32_t>(rows), ncols),
                    meta.end, meta.offsets, meta.end + maxFixedDataSize, bp.mem + bp.size);
}

void DataBuffer::reconfigure(std::uint64_t rows, const viz::array<BufferColumnDescriptor>& columnDescriptors) {
  assertReset();
  UNIFIEDTABLE_ASSERT(!columnDescriptors.empty());
  const impl::DbMetaInfo info(columnDescriptors);
  const std::vector<impl::WriteColumn> columns = columnsOf(columnDescriptors);
  configureForWriting(info, rows, columns.data());
}

// Yields the same metadata as the descriptor overload, but reuses the template's DbMetaInfo. The
// template is only read, so it serves buffers of differing row counts.
void DataBuffer::reconfigure(const DataBufferPreparedMeta& prepared, std::uint64_t rows) {
  assertReset();
  UNIFIEDTABLE_ASSERT(prepared.isValid());
  const std::vector<impl::WriteColumn> columns = columnsOf(prepared.impl());
  configureForWriting(prepared.impl().m_Info, rows, columns.data());
}

std::uint32_t DataBuffer::rowCountLimit(const viz::array<BufferColumnDescriptor>& columnDescriptors) {
  return impl::DbMetaInfo(columnDescriptors).getRowCountLimit();
}

// ---- DataBufferPreparedMeta ----

DataBufferPreparedMeta::~DataBufferPreparedMeta() {
  if (m_Pimpl == nullptr) return;
  // Fetched before the destructor runs, since the memory manager that knows the allocator is
  // destroyed with the object.
  viz::allocator& alloc = m_Pimpl->m_MemoryManager.getAllocator();
  m_Pimpl->~DbPreparedMetaImpl();
  alloc.deallocate(m_Pimpl);
}

// Builds the new template completely, for one row, before touching the old one. If a step in the
// try block throws, the half-built object is destroyed and an earlier template stays in use.
std::uint32_t DataBufferPreparedMeta::init(viz::allocator& alloc,
                                           const viz::array<BufferColumnDescriptor>& columnDescriptors) {
  impl::DbPreparedMetaImpl* p = new (alloc.allocate(sizeof(impl::DbPreparedMetaImpl))) impl::DbPreparedMetaImpl(alloc);
  try {
    p->m_Info = impl::DbMetaInfo(columnDescriptors);
    const std::uint32_t size = p->m_Info.getStaticMetadataSize() + p->m_Info.getDynamicMetadataSize(1);
    p->m_Raw = p->m_MemoryManager.getBigPage({size, size});
    const std::vector<impl::WriteColumn> columns = columnsOf(columnDescriptors);
    p->m_Meta = impl::writeMetadata(p->m_Raw.mem, p->m_Info, 1, columns.data(), p->m_MemoryManager);
  } catch (...) {
    p->~DbPreparedMetaImpl();
    alloc.deallocate(p);
    throw;
  }
  if (m_Pimpl != nullptr) {
    // The old template goes back to its own allocator, which may differ from alloc.
    viz::allocator& old = m_Pimpl->m_MemoryManager.getAllocator();
    m_Pimpl->~DbPreparedMetaImpl();
    old.deallocate(m_Pimpl);
  }
  m_Pimpl = p;
  m_RowCountLimit = p->m_Info.getRowCountLimit();
  return m_RowCountLimit;
}

}  // namespace UnifiedTable
