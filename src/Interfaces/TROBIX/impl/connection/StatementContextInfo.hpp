#pragma once
// TROBIX::StatementContextInfo: the connection's copy of the statement
// context the server sent last, returned unchanged with later requests.
// The bytes live in a buffer of the given allocator that is reused while it
// is large enough. Not synchronised: the connection's round-trip lock
// serialises every use.

#include <cstddef>
#include <cstring>

namespace viz {
class allocator;
}  // namespace viz

namespace TROBIX {

class StatementContextInfo {
 public:
  // `allocator` must outlive the object.
  explicit StatementContextInfo(viz::allocator& allocator)
      : m_allocator(allocator), m_data(nullptr), m_size(0), m_space(0) {}
  // Copies on `other`'s allocator. Raises viz::bad_alloc.
  StatementContextInfo(const StatementContextInfo& other);
  StatementContextInfo& operator=(const StatementContextInfo& other);
  ~StatementContextInfo();

  // Replaces the bytes; the buffer is kept when it has room, else replaced.
  // Raises viz::bad_alloc, leaving the old bytes in place. In line: every
  // reply brings the context, mostly of the size of the one before.
  void setData(const void* data, std::size_t size) {
    if (size > m_space) {
      setDataGrown(data, size);
      return;
    }
    if (size != 0) std::memcpy(m_data, data, size);
    m_size = size;
  }
  const unsigned char* getData() const { return m_data; }
  std::size_t getSize() const { return m_size; }
  bool isEmpty() const { return m_size == 0; }
  bool isValid() const { return m_data != nullptr; }

 private:
  // setData for bytes the buffer has no room for.
  void setDataGrown(const void* data, std::size_t size);

  viz::allocator& m_allocator;
  unsigned char* m_data;
  std::size_t m_size;
  std::size_t m_space;
};

}  // namespace TROBIX
