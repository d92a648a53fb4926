#pragma once
// System::MemoryMapping: a reference-counted mapping of a region of a file,
// and the system page size.
//
// A mapping lives from a successful `open` until its last reference is
// released; it cannot be re-mapped or resized. The object holds no file
// descriptor. The reference count is atomic, so handles may be shared across
// threads; concurrent access to the mapped bytes is the user's affair.
// Touching mapped bytes beyond the end of the file is the caller's affair too.

#include <cstdint>

#include "viz/base/allocator.hpp"
#include "viz/base/handle.hpp"

namespace System {

// The page size in bytes, asked once and cached.
std::uint64_t getSystemPageSize();

class MemoryMapping;
typedef viz::refcounted_handle<MemoryMapping> MemoryMappingHandle;

class MemoryMapping : public viz::allocated_refcounted {
 public:
  enum {
    FLAG_ACC_SHARED = 0,   // changes reach the file and other processes
    FLAG_ACC_PRIVATE = 2,  // copy-on-write
    FLAG_READ_ONLY = 0,
    FLAG_READ_WRITE = 4,
    FLAG_EXECUTE = 8
  };
  // Length that maps up to the end of the file.
  static constexpr std::uint64_t kToEndOfFile = ~std::uint64_t{0};

  // Maps `length` bytes of the existing file `name` from byte `offset`
  // (kToEndOfFile: up to the end). The memory of the object comes from
  // `alloc`. Throws ERR_SYS_MEMORYMAP_OPEN_ERR (arguments name, sysrc,
  // sysmsg) when the file cannot be opened or mapped; nothing stays open or
  // mapped after a failure.
  static MemoryMappingHandle open(viz::allocator& alloc, const char* name, std::uint64_t length,
                                  std::uint64_t offset, int flags);

  // The address of the file byte at the requested offset.
  void* getAddress() const { return static_cast<char*>(m_pBase) + m_InPageOffset; }
  std::uint64_t getSize() const { return m_Length; }
  std::uint64_t getInPageOffset() const { return m_InPageOffset; }
  bool isWritable() const { return (m_Flags & FLAG_READ_WRITE) != 0; }
  bool isExecutable() const { return (m_Flags & FLAG_EXECUTE) != 0; }
  bool isPrivate() const { return (m_Flags & FLAG_ACC_PRIVATE) != 0; }

  // Writes the mapped pages back to the file synchronously. Only for a shared
  // writable mapping: otherwise ERR_SYS_MEMORYMAP_FLUSHINVALID_ERR (base,
  // length, flags) without a system call; a failed msync throws
  // ERR_SYS_MEMORYMAP_FLUSH_ERR (base, length, sysrc, sysmsg).
  void flushMapping();

  // Unmaps the region; a failure is traced, never thrown.
  ~MemoryMapping() override;

 private:
  MemoryMapping(viz::allocator& alloc, void* base, std::uint64_t in_page_offset,
                std::uint64_t length, int flags);
  MemoryMapping(const MemoryMapping&);
  MemoryMapping& operator=(const MemoryMapping&);

  void* m_pBase;                        // page aligned; null: nothing to unmap
  const std::uint64_t m_InPageOffset;   // requested offset minus its page start
  const std::uint64_t m_Length;         // requested length
  const std::int32_t m_Flags;
};

}  // namespace System
