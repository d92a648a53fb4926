/*
 * Copies the context bytes through setData, which replaces a buffer only by a larger one; the
 * destructor frees the last.
 */
#include "Interfaces/TROBIX/impl/connection/StatementContextInfo.hpp"

#include <cstring>

#include "viz/base/allocator.hpp"

namespace TROBIX {

StatementContextInfo::StatementContextInfo(const StatementContextInfo& other)
    : m_allocator(other.m_allocator), m_data(nullptr), m_size(0), m_space(0) {
  // With m_space still 0, an empty source allocates nothing and leaves m_data null.
  setData(other.m_data, other.m_size);
}

StatementContextInfo& StatementContextInfo::operator=(const StatementContextInfo& other) {
  if (this != &other) setData(other.m_data, other.m_size);
  return *this;
}

StatementContextInfo::~StatementContextInfo() {
  if (m_data != nullptr) m_allocator.deallocate(m_data);
}

void StatementContextInfo::setDataGrown(const void* data, std::size_t size) {
  // Allocated before the old buffer goes, so a throw here leaves every member as it was.
  unsigned char* bigger = static_cast<unsigned char*>(m_allocator.allocate(size));
  if (m_data != nullptr) m_allocator.deallocate(m_data);
  m_data = bigger;
  m_space = size;
  std::memcpy(m_data, data, size);
  m_size = size;
}

}  // namespace TROBIX
