/*
 * Maps a range of a file into memory and ties the mapping to a reference-counted object whose
 * destructor unmaps it. The system maps from page boundaries only, so opening rounds the offset
 * down and the object keeps the distance; flushing and unmapping add it to the length again to
 * cover the same region. Failures to open or flush are thrown with the system's error number,
 * while a failed unmap is only traced.
 */
#include "BasisClient/System/Memory.hpp"

#include <errno.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>

#include "BasisClient/Diagnose/SystemError.hpp"
#include "BasisClient/Diagnose/TraceStream.hpp"
#include "BasisClient/Diagnose/TraceTopic.hpp"
#include "BasisClient/System/SystemCallsUNIX.hpp"
#include "BasisClient/impl/BasisDefines.hpp"
#include "viz/base/exception.hpp"

namespace System {

namespace {

constexpr const char kThisFile[] = "BasisClient/System/impl/Memory";

// 0 means not asked yet. Relaxed order is enough, since threads racing here store the same value
// and nothing else is published with it.
std::atomic<std::uint64_t> g_pageSize{0};

[[noreturn]] void throwOpenError(const char* name, int rc) {
  viz::exception e(kThisFile, __LINE__, ERR_SYS_MEMORYMAP_OPEN_ERR);
  e << viz::msgarg_text("name", name) << viz::msgarg_sysrc(rc);
  viz::tThrow(e);
}

}  // namespace

std::uint64_t getSystemPageSize() {
  std::uint64_t size = g_pageSize.load(std::memory_order_relaxed);
  if (size == 0) {
    size = static_cast<std::uint64_t>(::getpagesize());
    g_pageSize.store(size, std::memory_order_relaxed);
  }
  return size;
}

MemoryMapping::MemoryMapping(viz::allocator& alloc, void* base, std::uint64_t in_page_offset,
                             std::uint64_t length, int flags)
    : viz::allocated_refcounted(alloc),
      m_pBase(base),
      m_InPageOffset(in_page_offset),
      m_Length(length),
      m_Flags(flags) {}

MemoryMappingHandle MemoryMapping::open(viz::allocator& alloc, const char* name,
                                        std::uint64_t length, std::uint64_t offset, int flags) {
  MemoryMappingHandle result;
  const std::uint64_t page = getSystemPageSize();
  const bool writable = (flags & FLAG_READ_WRITE) != 0;
  const int fd = UX::open(name, writable ? O_RDWR : O_RDONLY);
  if (fd < 0) throwOpenError(name, errno);

  // The end is known only once the file is open. An offset equal to the end passes the check and
  // gives a length of 0.
  if (length == kToEndOfFile) {
    const off64_t end = UX::lseek(fd, 0, SEEK_END);
    if (end < 0 || static_cast<std::uint64_t>(end) < offset) {
      // An offset past the end leaves nothing to map.
      const int rc = end < 0 ? errno : EINVAL;
      UX::close(fd);
      throwOpenError(name, rc);
    }
    length = static_cast<std::uint64_t>(end) - offset;
  }
  // With 4096-byte pages, offset 5000 and length 10 give in_page 904, aligned 4096 and 914 bytes
  // to map.
  const std::uint64_t in_page = offset % page;
  const std::uint64_t aligned = offset - in_page;
  // Without this check the sum below could wrap to a small size, and a huge offset would turn
  // negative as off64_t.
  if (length > SIZE_MAX - in_page || aligned > static_cast<std::uint64_t>(INT64_MAX)) {
    UX::close(fd);
    throwOpenError(name, EINVAL);
  }
  const size_t mapped = static_cast<size_t>(length + in_page);
  int prot = PROT_READ;
  if (writable) prot |= PROT_WRITE;
  if ((flags & FLAG_EXECUTE) != 0) prot |= PROT_EXEC;
  const int share = (flags & FLAG_ACC_PRIVATE) != 0 ? MAP_PRIVATE : MAP_SHARED;
  void* base = UX::mmap(nullptr, mapped, prot, share, fd, static_cast<off64_t>(aligned));
  // Saved before the close, which may overwrite errno; the value means something only if the
  // mapping failed.
  const int map_rc = errno;
  UX::close(fd);  // the mapping keeps the file's pages
  if (base == MAP_FAILED) throwOpenError(name, map_rc);

  try {
    new (result, alloc, sizeof(MemoryMapping))
        MemoryMapping(alloc, base, in_page, length, flags);
  } catch (...) {
    // Without an object nobody would ever unmap the region.
    UX::munmap(base, mapped);
    throw;
  }
  return result;
}

void MemoryMapping::flushMapping() {
  const std::uint64_t mapped = m_InPageOffset + m_Length;
  // Only a shared, writable mapping has changes to carry back to the file, so other flags are
  // refused before any system call.
  if ((m_Flags & FLAG_ACC_PRIVATE) != 0 || (m_Flags & FLAG_READ_WRITE) == 0) {
    viz::exception e(kThisFile, __LINE__, ERR_SYS_MEMORYMAP_FLUSHINVALID_ERR);
    e << viz::msgarg_ptr("base", m_pBase) << viz::msgarg_uint64("length", mapped)
      << viz::message_argument<int>("flags", m_Flags);
    viz::tThrow(e);
  }
  // msync needs a page-aligned address, so it gets the base and the full mapped length; MS_SYNC
  // waits until the data is written.
  if (::msync(m_pBase, static_cast<size_t>(mapped), MS_SYNC) != 0) {
    const int rc = errno;
    viz::exception e(kThisFile, __LINE__, ERR_SYS_MEMORYMAP_FLUSH_ERR);
    e << viz::msgarg_ptr("base", m_pBase) << viz::msgarg_uint64("length", mapped)
      << viz::msgarg_sysrc(rc);
    viz::tThrow(e);
  }
}

MemoryMapping::~MemoryMapping() {
  if (m_pBase == nullptr) return;
  const std::uint64_t mapped = m_InPageOffset + m_Length;
  if (UX::munmap(m_pBase, static_cast<size_t>(mapped)) == 0) return;
  // Taken at once, because the tracing below may change errno.
  const int rc = errno;
  try {
    if (TRACE_BASIS.isTraceActive(Diagnose::Trace_Error)) {
      Diagnose::TraceStream ts(TRACE_BASIS, Diagnose::Trace_Error, __FILE__, __LINE__);
      ts << "Unmap failed (~MemoryMapping()): RC=" << rc << ", length=" << mapped
         << ", base=" << static_cast<const void*>(m_pBase);
    }
  } catch (...) {
    // A destructor must not throw; the failed unmap only costs address space.
  }
}

}  // namespace System
