/*
 * Tests the stream buffer, ostrstream and msgarg_stream on dynamic arrays and on arrays of the
 * caller. Several dynamic cases declare a CountingAllocator outside the buffer's scope, so that
 * the live count can be read after the buffer is gone. An expected -1 is eof or a failed seek.
 */
#include "viz/base/strstream.hpp"

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cstring>
#include <string>

#include "testsupport/exception_test_host.hpp"
#include "viz/base/allocator.hpp"
#include "viz/base/ios.hpp"
#include "viz/base/stdexcept.hpp"

namespace viz {
namespace {

using testing::CountingAllocator;

// Exposes the areas of a dynamic buffer.
class PeekBuf : public strstreambuf {
 public:
  using strstreambuf::strstreambuf;
  size_t capacity() const { return static_cast<size_t>(epptr() - pbase()); }
};

// The first 16 characters fill the array, and the 17th makes it 2 * 16 = 32. Sixteen more give 33,
// one beyond 32, hence 64.
TEST(StrStreamBuf, DynamicArrayDoublesFrom16) {
  CountingAllocator alloc;
  {
    PeekBuf buf(alloc);
    EXPECT_EQ(16u, buf.capacity());
    for (int i = 0; i < 16; ++i) buf.sputc('a');
    EXPECT_EQ(16u, buf.capacity());
    buf.sputc('b');  // the 17th character
    EXPECT_EQ(32u, buf.capacity());
    EXPECT_EQ(17, buf.pcount());
    for (int i = 0; i < 16; ++i) buf.sputc('c');
    EXPECT_EQ(64u, buf.capacity());
    basic_string<char> s(alloc);
    buf.c_strp(s);
    EXPECT_EQ(std::string(16, 'a') + "b" + std::string(16, 'c'), s.c_str());
    EXPECT_EQ(1, alloc.live);  // the array (the string is inline)
  }
  EXPECT_EQ(0, alloc.live);
}

TEST(StrStreamBuf, WrittenTextBecomesReadable) {
  CountingAllocator alloc;
  strstreambuf buf(alloc);
  buf.sputn("hello", 5);
  char got[8] = {};
  // Asks for more than was written: the read stops at the write position after five characters.
  EXPECT_EQ(5, buf.sgetn(got, 8));
  EXPECT_STREQ("hello", got);
}

TEST(StrStreamBuf, FirstAllocationFailureTakesNoCharacter) {
  CountingAllocator alloc;
  alloc.fail_from = 1;
  strstreambuf buf(alloc);
  // Without an array there is no put area, so the character is refused and nothing is left to
  // free.
  EXPECT_EQ(-1, buf.sputc('a'));
  EXPECT_EQ(0, alloc.live);
}

TEST(StrStreamBuf, FrozenArrayIsNotFreed) {
  CountingAllocator alloc;
  char* kept;
  {
    strstreambuf buf(alloc);
    buf.sputn("abc", 3);
    // str() freezes the array. With 3 of its 16 places used, the next write can take 13
    // characters.
    kept = buf.str();
    // A frozen array does not grow either.
    EXPECT_EQ(13, buf.sputn("0123456789abcdef", 16));
  }
  EXPECT_EQ(1, alloc.live);
  EXPECT_EQ(0, std::memcmp(kept, "abc", 3));
  // The buffer's destructor left the array alone, so it is freed here.
  alloc.deallocate(kept);
}

TEST(StrStreamBuf, ReadOnlyCString) {
  const char text[] = "read me";
  strstreambuf buf(text, 0);
  char got[16] = {};
  EXPECT_EQ(7, buf.sgetn(got, sizeof got));
  EXPECT_STREQ("read me", got);
  EXPECT_EQ(-1, buf.sputc('x'));
  // Putting back the same character works; a different one does not.
  EXPECT_EQ('e', buf.sputbackc('e'));
  // Stepping back over 'e' made 'm' the previous character; 'z' differs from it and the array is
  // read-only.
  EXPECT_EQ(-1, buf.sputbackc('z'));
}

TEST(StrStreamBuf, PutBackOverwritesWritableArray) {
  char array[] = "abc";
  strstreambuf buf(array, 3, array);
  EXPECT_EQ('a', buf.sbumpc());
  // 'z' does not match the 'a' just read, so pbackfail_ overwrites it in the caller's array.
  EXPECT_EQ('z', buf.sputbackc('z'));
  EXPECT_EQ('z', array[0]);
}

TEST(StrStreamBuf, SeekTable) {
  struct Case {
    streamoff off;
    ios_base::seekdir way;
    ios_base::openmode which;
    streamoff result;
  };
  const Case kCases[] = {
      {5, ios_base::beg, ios_base::in, 5},
      {10, ios_base::beg, ios_base::in, 10},   // the put end
      {11, ios_base::beg, ios_base::in, -1},   // beyond it
      {-1, ios_base::beg, ios_base::in, -1},
      {-2, ios_base::end, ios_base::in, 8},
      {3, ios_base::beg, ios_base::out, 3},
      {2, ios_base::beg, ios_base::in | ios_base::out, 2},
      {1, ios_base::cur, ios_base::in | ios_base::out, 1},  // cur with both: the get area
      {0x7fffffffffffffffL, ios_base::cur, ios_base::in, -1},
  };
  // Each case gets a new array and buffer, as a seek moves positions. The put position is 7 and
  // the get position 0, so cur with both directions would give 8 if it used the put area. The last
  // offset exceeds the 10 characters left and fails without being added.
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.off);
    char array[10];
    std::memcpy(array, "0123456789", 10);
    strstreambuf buf(array, 10, array);
    buf.sputn("0123456", 7);
    EXPECT_EQ(c.result, static_cast<streamoff>(buf.pubseekoff(c.off, c.way, c.which)));
  }
}

TEST(StrStreamBuf, SeekMovesReadPosition) {
  char array[10];
  strstreambuf buf(array, 10, array);
  buf.sputn("abcdefgh", 8);
  EXPECT_EQ(5, static_cast<streamoff>(buf.pubseekoff(5, ios_base::beg, ios_base::in)));
  EXPECT_EQ('f', buf.sgetc());
  // Moves the write position alone, so 'X' replaces the 'c'.
  EXPECT_EQ(2, static_cast<streamoff>(buf.pubseekoff(2, ios_base::beg, ios_base::out)));
  buf.sputc('X');
  EXPECT_EQ('X', array[2]);
}

// A caller's array larger than an int can count: the write position must
// land where the seek says, not wrap. The pages are reserved, never touched
// except for the one written.
TEST(StrStreamBuf, SeekBeyondTheIntRangeInALargeArray) {
  const size_t kSize = (size_t{1} << 32) + 4096;
  void* area = mmap(nullptr, kSize, PROT_READ | PROT_WRITE,
                    MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (area == MAP_FAILED) GTEST_SKIP() << "no room for the address range";
  char* array = static_cast<char*>(area);
  {
    strstreambuf buf(array, static_cast<streamsize>(kSize), array);
    // Cut to 32 bits, this offset would be 7.
    const streamoff far = static_cast<streamoff>((size_t{1} << 32) + 7);
    ASSERT_EQ(far, static_cast<streamoff>(buf.pubseekoff(far, ios_base::beg, ios_base::out)));
    EXPECT_EQ('X', buf.sputc('X'));
    EXPECT_EQ('X', array[far]);
    // 3221225472 lies above INT_MAX but below 2^32, so as an int it would turn negative. It also
    // lies before the first target, so the write position has to go back.
    const streamoff mid = static_cast<streamoff>(size_t{3} << 30);
    ASSERT_EQ(mid, static_cast<streamoff>(buf.pubseekoff(mid, ios_base::beg, ios_base::out)));
    EXPECT_EQ('Y', buf.sputc('Y'));
    EXPECT_EQ('Y', array[mid]);
  }
  munmap(area, kSize);
}

TEST(OStrStream, GrowsAndHandsOutTheText) {
  CountingAllocator alloc;
  {
    ostrstream os(alloc);
    // 100 characters take the array from 16 through 32 and 64 to 128.
    const std::string text(100, 'q');
    os << text.c_str();
    EXPECT_TRUE(os.good());
    EXPECT_EQ(100, os.pcount());
    basic_string<char> s(alloc);
    os.c_str(s);
    EXPECT_EQ(text, s.c_str());
  }
  EXPECT_EQ(0, alloc.live);
}

TEST(OStrStream, CallerArrayWithAppendContinuesTheText) {
  char array[8] = "ab";
  // The append flag finds the terminator at index 2, so "cd" follows "ab".
  ostrstream os(array, sizeof array, ios_base::out | ios_base::app);
  os << "cd";
  EXPECT_EQ(0, std::memcmp(array, "abcd", 4));
  EXPECT_TRUE(os.good());
}

TEST(MsgargStream, SizeZeroTakesTheLengthOfTheTextInTheArray) {
  char array[] = "xyz";
  // The measured size is 3. The fourth character is refused, which sets badbit, and the array's
  // terminator is not overwritten.
  msgarg_stream s("N", array, 0);
  s << "abcd";
  EXPECT_EQ(0, std::memcmp(array, "abc", 3));
  EXPECT_TRUE(s.bad());
}

TEST(MsgargStream, CallerArrayCutsAndSetsBadbit) {
  char array[4];
  msgarg_stream s("FLAGS", array, sizeof array);
  s << "sixchr";
  EXPECT_TRUE(s.bad());
  EXPECT_EQ(0, std::memcmp(array, "sixc", 4));
  EXPECT_EQ(4, s.pcount());
}

TEST(MsgargStream, BecomesANamedArgument) {
  runtime_error e(__FILE__, __LINE__, "open failed");
  char array[4];
  msgarg_stream flags("FLAGS", array, sizeof array);
  // "read" fills all four places and leaves no room for a terminator; the argument's length comes
  // from the write position.
  flags << "read";
  e << flags;
  EXPECT_STREQ("read", e.get_msgarg_by_name("FLAGS"));
  e.dump();
}

TEST(MsgargStream, DynamicUnderTheEmergencyAllocator) {
  runtime_error e(__FILE__, __LINE__, "x");
  msgarg_stream s("MODE");
  // Forty characters exceed the initial 16, so the array has to grow under the emergency allocator
  // too.
  const std::string text(40, 'm');
  s << text.c_str();
  EXPECT_TRUE(s.good());
  e << s;
  EXPECT_EQ(text, e.get_msgarg_by_name("MODE"));
  e.dump();
}

}  // namespace
}  // namespace viz
