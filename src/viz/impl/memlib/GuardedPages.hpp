#pragma once
// Test helper: one readable and writable page between two inaccessible pages,
// so that a routine reading a byte outside it faults.

#include <cstddef>
#include <cstdint>

#include <sys/mman.h>
#include <unistd.h>

namespace viz {
namespace impl {
namespace memlib {

class GuardedPages {
 public:
  GuardedPages() {
    m_page_size = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    void* p = mmap(nullptr, 3 * m_page_size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS,
                   -1, 0);
    if (p == MAP_FAILED) return;
    m_base = static_cast<std::uint8_t*>(p);
    if (mprotect(m_base, m_page_size, PROT_NONE) != 0 ||
        mprotect(m_base + 2 * m_page_size, m_page_size, PROT_NONE) != 0) {
      munmap(m_base, 3 * m_page_size);
      m_base = nullptr;
    }
  }
  ~GuardedPages() {
    if (m_base != nullptr) munmap(m_base, 3 * m_page_size);
  }
  GuardedPages(const GuardedPages&) = delete;
  GuardedPages& operator=(const GuardedPages&) = delete;

  bool ok() const { return m_base != nullptr; }
  // First byte of the accessible page, and one past its last byte.
  std::uint8_t* begin() const { return m_base + m_page_size; }
  std::uint8_t* end() const { return m_base + 2 * m_page_size; }
  std::size_t size() const { return m_page_size; }

 private:
  std::size_t m_page_size = 0;
  std::uint8_t* m_base = nullptr;
};

}  // namespace memlib
}  // namespace impl
}  // namespace viz
