/*
 * Exercises Crypto::Buffer through its public methods and checks the crypto component's allocator
 * and trace topics. Several ownership cases draw from a BlockCountingAllocator and read its live
 * block count after the inner scope has ended, when the buffers' destructors have run. A count of
 * 0 there means that the blocks went back to the allocator they came from.
 */
#include "Crypto/Common/Buffer.hpp"

#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "BasisClient/Diagnose/TraceTopic.hpp"
#include "Crypto/Common/Allocator.hpp"
#include "Crypto/Common/Tracing.hpp"
#include "testsupport/BlockCountingAllocator.hpp"
#include "viz/base/sstream.hpp"

namespace {

using Crypto::Buffer;
using viz::testing::BlockCountingAllocator;

Buffer bytes(const char* text, viz::allocator& alloc) {
  return Buffer(text, std::strlen(text), alloc);
}

TEST(CryptoBuffer, ResizeKeepsFrontBytesAndZeroFrees) {
  BlockCountingAllocator alloc;
  {
    Buffer b = bytes("abcdef", alloc);
    b.resize(10, true);
    ASSERT_EQ(10u, b.size());
    EXPECT_EQ(0, std::memcmp(b.get(), "abcdef", 6));
    // Shrinking moves to a new block too, so the copy must stop at 3 bytes, not at the old 10.
    b.resize(3, true);
    ASSERT_EQ(3u, b.size());
    EXPECT_EQ(0, std::memcmp(b.get(), "abc", 3));
    b.resize(0, true);
    EXPECT_FALSE(b.is_valid());
    EXPECT_EQ(0u, b.size());
    EXPECT_EQ(nullptr, b.get());
    // Growing from empty has no bytes to keep, and the null storage must not be copied from.
    b.resize(4, true);
    EXPECT_EQ(4u, b.size());
  }
  EXPECT_EQ(0, alloc.liveBlocks());
}

TEST(CryptoBuffer, CompareIsUnsignedThenByLength) {
  viz::allocator& a = viz::allocator::global_allocator();
  // Signed bytes would put \x80 below \x7f. The empty pair has null storage on both sides and is
  // equal without a memcmp.
  struct Case {
    const char* left;
    const char* right;
    int expected;
  } cases[] = {{"ab", "abc", -1}, {"abc", "ab", 1}, {"\x80", "\x7f", 1},
               {"\x7f", "\x80", -1}, {"", "", 0},     {"abc", "abc", 0}};
  for (const Case& c : cases) {
    Buffer l = bytes(c.left, a);
    Buffer r = bytes(c.right, a);
    EXPECT_EQ(c.expected, l.compare(r)) << c.left << " vs " << c.right;
    EXPECT_EQ(c.expected == 0, l == r);
  }
}

TEST(CryptoBuffer, CopiesKeepTheirAllocators) {
  BlockCountingAllocator a;
  BlockCountingAllocator b;
  {
    Buffer src = bytes("xyz", a);
    Buffer copy(src);
    EXPECT_EQ(&a, &copy.getAllocator());
    Buffer target(b);
    target = src;
    EXPECT_EQ(&b, &target.getAllocator());
    EXPECT_EQ(src, target);
    // The copied bytes live in a block from target's own allocator, not from the source's.
    EXPECT_EQ(1, b.liveBlocks());
    const Buffer& same = target;
    target = same;  // self-assignment changes nothing
    EXPECT_EQ(src, target);
  }
  EXPECT_EQ(0, a.liveBlocks());
  EXPECT_EQ(0, b.liveBlocks());
}

TEST(CryptoBuffer, TakeOwnershipEmptiesTheSource) {
  BlockCountingAllocator a;
  {
    Buffer src = bytes("data", a);
    Buffer dst(a);
    const void* storage = src.get();
    dst.takeOwnership(src);
    EXPECT_FALSE(src.is_valid());
    EXPECT_EQ(0u, src.size());
    // The same address shows that the block moved and was not copied.
    EXPECT_EQ(storage, dst.get());
    EXPECT_EQ(4u, dst.size());
  }
  EXPECT_EQ(0, a.liveBlocks());
}

TEST(CryptoBuffer, ReleaseAndSwap) {
  BlockCountingAllocator a;
  Buffer empty(a);
  EXPECT_EQ(nullptr, empty.release());
  Buffer x = bytes("one", a);
  Buffer y = bytes("three", a);
  x.swap(y);
  EXPECT_EQ(5u, x.size());
  EXPECT_EQ(3u, y.size());
  void* p = x.release();
  EXPECT_FALSE(x.is_valid());
  // release gave up ownership, so x's destructor will not free the block and the test must.
  a.deallocate(p);
}

TEST(CryptoBuffer, StreamsHexOctAndRaw) {
  viz::allocator& a = viz::allocator::global_allocator();
  const unsigned char raw[] = {0x00, 0x0a, 0xff};
  Buffer b(raw, sizeof raw, a);
  {
    viz::basic_ostringstream<char> os(a);
    b.toStreamHex(os);
    os << 10;  // the base is restored afterwards
    EXPECT_EQ(std::string("000aff10"), os.c_str());
  }
  {
    viz::basic_ostringstream<char> os(a);
    b.toStreamOct(os);
    // Three digits per byte: 000, 012 and 377.
    EXPECT_EQ(std::string("000012377"), os.c_str());
  }
  {
    viz::basic_ostringstream<char> os(a);
    Buffer text = bytes("ab", a);
    os << text;
    EXPECT_EQ(std::string("ab"), os.c_str());
  }
}

}  // namespace

namespace {

TEST(CryptoCommon, AllocatorAndTraceTopics) {
  viz::allocator& a = Crypto::getAllocator();
  // A second call must give the same object, not create another.
  EXPECT_EQ(&a, &Crypto::getAllocator());
  for (const char* key : {"Crypto", "CryptoQwdl", "CryptoSSLPacket", "Ambrelcipher"}) {
    EXPECT_TRUE(Diagnose::TraceTopic::hasTraceTopic(key)) << key;
  }
  EXPECT_STREQ("Detailed information about cryptographic processes",
               TRACE_CRYPTO.getDescription());
}

}  // namespace
