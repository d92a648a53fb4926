/*
 * Checks the prime bucket sizes, the integer hash and the visible behaviour of the hash containers
 * built on them. The container tests give each table a BlockCountingAllocator, declared first so
 * that it outlives the table. Several close the table's scope, or destroy it explicitly, before
 * expecting zero live blocks, because nodes and buckets count as live until then. The allocation
 * failure test also uses the allocator's malfunction counter to make a chosen allocation throw,
 * then checks that the elements survived.
 */
#include "viz/base/hashtable.hpp"

#include <cstdint>
#include <set>
#include <vector>

#include <gtest/gtest.h>

#include "testsupport/BlockCountingAllocator.hpp"
#include "testsupport/exception_test_host.hpp"
#include "viz/base/hash_map.hpp"
#include "viz/base/new.hpp"
#include "viz/base/stdexcept.hpp"
#include "viz/base/string.hpp"

namespace viz {
namespace {

using testing::BlockCountingAllocator;

// `next` is the smallest listed prime not below n and `lower` the largest one strictly below it,
// so a listed prime yields itself and its predecessor: 97 gives 97 and 53. Both results are
// clamped to the ends of the list.
struct SizeCase {
  std::size_t n;
  std::size_t next;
  std::size_t lower;
};
const SizeCase kSizeCases[] = {
    {0, 53, 53},
    {1, 53, 53},
    {53, 53, 53},
    {54, 97, 53},
    {97, 97, 53},
    {98, 193, 97},
    {3221225473ul, 3221225473ul, 1610612741ul},
    {4294967290ul, 4294967291ul, 3221225473ul},
    {4294967291ul, 4294967291ul, 3221225473ul},
    {4294967292ul, 4294967291ul, 4294967291ul},  // past the list
    {static_cast<std::size_t>(-1), 4294967291ul, 4294967291ul},
};

TEST(HashSize, PrimeListEdges) {
  for (const SizeCase& c : kSizeCases) {
    SCOPED_TRACE(c.n);
    EXPECT_EQ(c.next, next_hash_size(c.n));
    EXPECT_EQ(c.lower, lower_hash_size(c.n));
  }
  EXPECT_EQ(53u, hash_size()(0));
}

TEST(Hash, IntAndPointerMix) {
  // Worked by hand: 0 ^ 0xDEADBEEF = 3735928559; q = 29238, r = 101585;
  // 16807 * 101585 - 2836 * 29238 = 1624420127.
  EXPECT_EQ(1624420127u, hash<int>()(0));
  EXPECT_EQ(hash<int>()(0), hash<void*>()(nullptr));
  // -1 is sign-extended: x = 0xFFFFFFFF21524110, q = 144370048966466,
  // r = 79714; 16807*79714 - 2836*q is negative, so one is added.
  const std::uint64_t x = 0xFFFFFFFF21524110ull;
  const std::int64_t h = static_cast<std::int64_t>(16807u * (x % 127773u) - 2836u * (x / 127773u));
  // Guards the expectation below: one is added only to a negative h, so a non-negative value here
  // would make h + 1 the wrong answer.
  ASSERT_LT(h, 0);
  EXPECT_EQ(static_cast<std::size_t>(h + 1), hash<int>()(-1));
}

typedef hash_map<int, int> IntMap;

TEST(HashTable, GrowsAtThePrimeThresholds) {
  BlockCountingAllocator ma;
  IntMap m(ma);
  EXPECT_EQ(0u, m.bucket_count());
  m[0] = 0;
  EXPECT_EQ(53u, m.bucket_count());
  for (int i = 1; i < 53; ++i) m[i] = i;
  EXPECT_EQ(53u, m.size());
  EXPECT_EQ(53u, m.bucket_count());
  m[53] = 53;  // the 54th element
  EXPECT_EQ(97u, m.bucket_count());
  // Key 97 is the 98th element, one more than 97 buckets allow, so the table moves on to the next
  // prime, 193.
  for (int i = 54; i < 98; ++i) m[i] = i;
  EXPECT_EQ(193u, m.bucket_count());
  for (int i = 0; i < 98; ++i) {
    ASSERT_TRUE(m.find(i) != m.end()) << i;
    EXPECT_EQ(i, m.find(i)->second);
  }
  // Every element is visited once, and each sits in its hash's bucket.
  std::set<int> seen;
  std::size_t per_bucket = 0;
  for (auto it = m.begin(); it != m.end(); ++it) EXPECT_TRUE(seen.insert(it->first).second);
  for (std::size_t b = 0; b < m.bucket_count(); ++b) per_bucket += m.container().elems_in_bucket(b);
  EXPECT_EQ(98u, seen.size());
  EXPECT_EQ(98u, per_bucket);
}

TEST(HashTable, ClearDropsTheBuckets) {
  BlockCountingAllocator ma;
  IntMap m(ma);
  for (int i = 0; i < 60; ++i) m[i] = i;
  m.clear();
  EXPECT_EQ(0u, m.size());
  EXPECT_EQ(0u, m.bucket_count());
  EXPECT_TRUE(m.begin() == m.end());
  // With zero buckets there is no valid modulus for the hash, so a lookup has to cope with the
  // empty bucket vector.
  EXPECT_TRUE(m.find(3) == m.end());
  m[7] = 1;
  EXPECT_EQ(53u, m.bucket_count());
}

TEST(HashTable, EraseNeverShrinks) {
  BlockCountingAllocator ma;
  {
    IntMap m(ma);
    for (int i = 0; i < 60; ++i) m[i] = i;
    EXPECT_EQ(1u, m.erase(10));
    EXPECT_EQ(0u, m.erase(10));
    m.erase(m.find(11));
    EXPECT_EQ(58u, m.size());
    EXPECT_EQ(97u, m.bucket_count());
    EXPECT_TRUE(m.find(10) == m.end());
    EXPECT_EQ(12, m.at(12));
  }
  EXPECT_EQ(0, ma.liveBlocks());
}

TEST(HashTable, UniqueInsertKeepsTheExistingValue) {
  BlockCountingAllocator ma;
  IntMap m(ma);
  EXPECT_TRUE(m.insert(5, 50).second);
  auto r = m.insert(5, 51);
  EXPECT_FALSE(r.second);
  EXPECT_EQ(50, r.first->second);
  auto f = m.find_or_insert(6);
  EXPECT_TRUE(f.second);
  EXPECT_EQ(0, f.first->second);
}

// Each element is its own key. The reference returned points into the element passed in, so it
// lives only as long as that element.
struct IntKey {
  const int& operator()(const int& v) const { return v; }
};
typedef hashtable<int, int, hash<int>, IntKey, equal_to<int>> MultiTable;

TEST(HashTable, EqualKeysStayTogether) {
  BlockCountingAllocator ma;
  MultiTable t(ma);
  // The 1s are inserted with other values between them, so insertion order alone does not make
  // them adjacent; equal_range needs them to be.
  for (int v : {1, 2, 1, 3, 1}) t.insert_equal(v);
  EXPECT_EQ(3u, t.count(1));
  auto r = t.equal_range(1);
  int n = 0;
  for (auto i = r.first; i != r.second; ++i, ++n) EXPECT_EQ(1, *i);
  EXPECT_EQ(3, n);
  EXPECT_EQ(3u, t.erase(1));
  EXPECT_EQ(2u, t.size());
}

TEST(HashTable, AllocationFailureLeavesTableUnchanged) {
  BlockCountingAllocator ma;
  IntMap m(ma);
  for (int i = 0; i < 53; ++i) m[i] = i;
  const long blocks = ma.liveBlocks();
  // The 54th element needs a new bucket vector, then a node.
  for (std::uint32_t fail_at : {1u, 2u}) {
    ma.setMalfunctionStartCounter(fail_at);
    try {
      m[100] = 1;
      // Non-fatal on purpose, so that control still reaches the counter reset below.
      ADD_FAILURE() << "no exception at " << fail_at;
    } catch (bad_alloc& e) {
      // The bucket vector fails first, the node second.
      if (fail_at == 2) {
        EXPECT_STREQ("viz/hashtable", e.file());
      }
      e.mark_processed();
    }
    ma.setMalfunctionStartCounter(0);
    EXPECT_EQ(53u, m.size());
    EXPECT_TRUE(m.find(100) == m.end());
    for (int i = 0; i < 53; ++i) ASSERT_EQ(i, m.at(i));
  }
  // A failed node may leave the grown bucket vector in place of the old.
  EXPECT_EQ(blocks, ma.liveBlocks());
  m[100] = 1;
  EXPECT_EQ(54u, m.size());
}

TEST(HashTable, CopyAndMissingKey) {
  BlockCountingAllocator ma;
  IntMap m(ma);
  for (int i = 0; i < 10; ++i) m[i] = i * i;
  // Being const, the copy cannot insert on operator[], so a missing key throws instead of creating
  // an element.
  const IntMap c(m);
  EXPECT_EQ(10u, c.size());
  EXPECT_EQ(81, c[9]);
  try {
    (void)c[10];
    FAIL() << "no exception";
  } catch (out_of_range& e) {
    EXPECT_EQ("key does not exist in the map", testing::expanded(e));
    e.mark_processed();
  }
}

// Polynomial hash in base 31: "ab" gives 97 * 31 + 98 = 3105, and an empty string gives 0. The
// cast keeps bytes above 127 from being sign-extended; long strings wrap in unsigned arithmetic.
struct TextHash {
  std::size_t operator()(const string& s) const {
    std::size_t h = 0;
    for (std::size_t i = 0; i < s.size(); ++i) h = h * 31 + static_cast<unsigned char>(s[i]);
    return h;
  }
};

TEST(HashTable, StringKeysAreBuiltOnTheMapAllocator) {
  BlockCountingAllocator ma;
  {
    hash_map<string, int, TextHash> m(ma);
    // The key allocates from ma too, so it must leave scope with the map before the live blocks
    // are counted.
    const string key("a key long enough for a heap buffer of its own", ma);
    m[key] = 1;
    m[string("b", ma)] = 2;
    EXPECT_EQ(1, m.at(key));
    EXPECT_EQ(&ma, &m.find(key)->first.get_allocator());
    EXPECT_EQ(1u, m.erase(string("b", ma)));
    EXPECT_EQ(0u, m.erase(string("b", ma)));
  }
  EXPECT_EQ(0, ma.liveBlocks());
}

TEST(HashTable, DestroyFreesTheWholeMap) {
  BlockCountingAllocator ma;
  // The map object itself sits in a block from ma, so destroy must run the destructor and also
  // return that block to the same allocator for the count to reach zero.
  IntMap* m = new (ma.allocate(sizeof(IntMap))) IntMap(ma);
  for (int i = 0; i < 70; ++i) (*m)[i] = i;
  destroy(m, ma);
  EXPECT_EQ(nullptr, m);
  EXPECT_EQ(0, ma.liveBlocks());
}

}  // namespace
}  // namespace viz
