/*
 * Exercises file mappings against real temporary files whose bytes follow from their position, so
 * a wrong offset shows up as a wrong value. The tests cover offsets inside a page, mapping to the
 * end of the file, release by the last handle, flushing, and the arguments carried by the
 * exceptions. File contents are read back through a separate descriptor, which shows what reached
 * the file and not just the mapping.
 */
#include "BasisClient/System/Memory.hpp"

#include <errno.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "BasisClient/System/SystemCallsUNIX.hpp"
#include "BasisClient/impl/BasisDefines.hpp"
#include "testsupport/BasisTestSupport.hpp"

namespace System {
namespace {

// A file whose byte i is i % 251, removed at the end of the test.
class PatternFile {
 public:
  explicit PatternFile(size_t size) {
    char name[] = "/tmp/systime-mapXXXXXX";
    // mkstemp replaces the X characters in place, so the path can be copied only after this call.
    const int fd = UX::mkstemp(name);
    path_ = name;
    std::string data(size, 0);
    // 251 does not divide a power of two, so being one page off changes the byte: position 0 holds
    // 0, position 4096 holds 80.
    for (size_t i = 0; i < size; ++i) data[i] = static_cast<char>(i % 251);
    EXPECT_EQ(static_cast<ssize_t>(size), UX::writeFull(fd, data.data(), size));
    UX::close(fd);
  }
  ~PatternFile() { UX::unlink(path_.c_str()); }
  const char* path() const { return path_.c_str(); }
  char byteAt(uint64_t pos) const {
    const int fd = UX::open(path(), O_RDONLY);
    char c = 0;
    EXPECT_EQ(1, UX::pread(fd, &c, 1, static_cast<off64_t>(pos)));
    UX::close(fd);
    return c;
  }

 private:
  std::string path_;
};

viz::allocator& alloc() { return viz::allocator::global_allocator(); }

bool isMapped(void* addr) {
  const uintptr_t page = static_cast<uintptr_t>(getSystemPageSize());
  unsigned char vec;
  // mincore accepts only a page-aligned start; the mask clears the in-page bits, which works
  // because page sizes are powers of two. It fails when the page is not mapped.
  void* start = reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(addr) & ~(page - 1));
  return ::mincore(start, 1, &vec) == 0;
}

TEST(MemoryMapping, OffsetInsideAPage) {
  const uint64_t page = getSystemPageSize();
  EXPECT_EQ(static_cast<uint64_t>(::getpagesize()), page);
  PatternFile file(3 * page);
  // With 4096-byte pages this is offset 5000, so the first mapped byte is 5000 % 251 = 231 and the
  // last is 5099 % 251 = 79.
  const uint64_t offset = page + 904;
  MemoryMappingHandle m =
      MemoryMapping::open(alloc(), file.path(), 100, offset, MemoryMapping::FLAG_READ_ONLY);
  ASSERT_TRUE(m.is_valid());
  EXPECT_EQ(904u, m->getInPageOffset());
  EXPECT_EQ(100u, m->getSize());
  const unsigned char* p = static_cast<const unsigned char*>(m->getAddress());
  EXPECT_EQ(offset % 251, p[0]);
  EXPECT_EQ((offset + 99) % 251, p[99]);
  EXPECT_EQ(0u, (reinterpret_cast<uintptr_t>(p) - 904) % page);
  EXPECT_FALSE(m->isWritable());
  EXPECT_FALSE(m->isPrivate());
}

TEST(MemoryMapping, WholeFileAndRelease) {
  // With 4096-byte pages this is six pages and 2080 bytes, so the size must come from the file and
  // not from whole pages.
  PatternFile file(26656);
  MemoryMappingHandle m = MemoryMapping::open(alloc(), file.path(), MemoryMapping::kToEndOfFile, 0,
                                              MemoryMapping::FLAG_READ_WRITE);
  EXPECT_EQ(26656u, m->getSize());
  void* addr = m->getAddress();
  EXPECT_TRUE(isMapped(addr));
  // Drops the only handle, which destroys the object and unmaps the region; the address is then
  // used only as a number to probe.
  m.reset();
  EXPECT_FALSE(isMapped(addr));
}

TEST(MemoryMapping, SharedWritableFlushReachesTheFile) {
  PatternFile file(8192);
  MemoryMappingHandle m =
      MemoryMapping::open(alloc(), file.path(), 10, 5000, MemoryMapping::FLAG_READ_WRITE);
  // Index 3 of a mapping that starts at offset 5000 is file position 5003.
  static_cast<char*>(m->getAddress())[3] = 'Q';
  m->flushMapping();
  EXPECT_EQ('Q', file.byteAt(5003));
}

TEST(MemoryMapping, FlushOfPrivateOrReadOnlyMappingIsRefused) {
  PatternFile file(4096);
  const int cases[] = {MemoryMapping::FLAG_ACC_PRIVATE | MemoryMapping::FLAG_READ_WRITE,
                       MemoryMapping::FLAG_READ_ONLY};
  for (int flags : cases) {
    MemoryMappingHandle m = MemoryMapping::open(alloc(), file.path(), 4096, 0, flags);
    try {
      m->flushMapping();
      ADD_FAILURE() << "no exception for flags " << flags;
    } catch (const viz::exception& e) {
      e.mark_processed();
      EXPECT_EQ(2050033, e.error_no());
      EXPECT_EQ(std::to_string(flags), BasisTest::argOf(e, "flags"));
      // The reported length is the in-page offset plus the mapped length, here 0 + 4096.
      EXPECT_EQ("4096", BasisTest::argOf(e, "length"));
    }
  }
  // A private mapping's changes stay in memory.
  MemoryMappingHandle priv = MemoryMapping::open(
      alloc(), file.path(), 4096, 0, MemoryMapping::FLAG_ACC_PRIVATE | MemoryMapping::FLAG_READ_WRITE);
  static_cast<char*>(priv->getAddress())[0] = 'P';
  // The pattern's first byte is 0, so reading 0 shows that the 'P' did not reach the file.
  EXPECT_EQ(0, file.byteAt(0));
}

TEST(MemoryMapping, OpenErrorsNameTheFile) {
  const char* missing = "/nonexistent-systime/map";
  try {
    MemoryMappingHandle m = MemoryMapping::open(alloc(), missing, 10, 0, 0);
    ADD_FAILURE() << "no exception";
  } catch (const viz::exception& e) {
    e.mark_processed();
    EXPECT_EQ(2050030, e.error_no());
    EXPECT_EQ(missing, BasisTest::argOf(e, "name"));
    EXPECT_EQ(std::to_string(ENOENT), BasisTest::argOf(e, "sysrc"));
  }
  // An offset beyond the end leaves nothing to map up to the end.
  PatternFile file(100);
  EXPECT_THROW(MemoryMapping::open(alloc(), file.path(), MemoryMapping::kToEndOfFile, 200, 0),
               viz::exception);
}

}  // namespace
}  // namespace System
