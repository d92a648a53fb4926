#pragma once
// UnifiedTable::DataBufferPreparedMeta: the work on column descriptors done
// once for many buffers to be written: the sizes and the metadata written
// for one row, from which buffers of any row count are laid out. It must
// outlive the reconfigure calls that use it. Not copyable; one thread at a
// time.

#include <cstdint>

#include "UnifiedTable/ValueClass.hpp"
#include "viz/base/array.hpp"

namespace viz {
class allocator;
}  // namespace viz

namespace UnifiedTable {
namespace impl {
struct DbPreparedMetaImpl;
}  // namespace impl

class DataBufferPreparedMeta {
 public:
  DataBufferPreparedMeta() = default;
  DataBufferPreparedMeta(const DataBufferPreparedMeta&) = delete;
  DataBufferPreparedMeta& operator=(const DataBufferPreparedMeta&) = delete;
  ~DataBufferPreparedMeta();

  // Prepares for these columns (`alloc` must outlive this object) and
  // answers the largest row count a buffer of them can hold. Raises the
  // descriptors' assertions and viz::bad_alloc, building nothing then.
  std::uint32_t init(viz::allocator& alloc, const viz::array<BufferColumnDescriptor>& columnDescriptors);
  bool isValid() const { return m_Pimpl != nullptr; }
  std::uint32_t getRowCountLimit() const { return m_RowCountLimit; }
  const impl::DbPreparedMetaImpl& impl() const { return *m_Pimpl; }

 private:
  impl::DbPreparedMetaImpl* m_Pimpl = nullptr;
  std::uint32_t m_RowCountLimit = 0;
};

}  // namespace UnifiedTable
