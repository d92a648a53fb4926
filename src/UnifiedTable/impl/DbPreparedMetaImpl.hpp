#pragma once
// The inside of DataBufferPreparedMeta: its own memory, the descriptors'
// sizes, and the metadata written for one row (the template later buffers
// take their columns from).

#include "UnifiedTable/impl/DataBufferMemoryManager.hpp"
#include "UnifiedTable/impl/DbMetaInfo.hpp"

namespace UnifiedTable {
namespace impl {

struct DbPreparedMetaImpl {
  explicit DbPreparedMetaImpl(viz::allocator& alloc) : m_MemoryManager(alloc) {}
  DataBufferMemoryManager m_MemoryManager;
  DbMetaInfo m_Info;
  DataBufferMemoryManager::BigPageHandle m_Raw{nullptr, 0};
  WrittenMetadata m_Meta{nullptr, nullptr, nullptr, nullptr};
};

}  // namespace impl
}  // namespace UnifiedTable
