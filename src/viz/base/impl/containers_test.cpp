/*
 * Containers and copy helpers run against a counting allocator and an element type that counts its
 * live objects. The fixture clears the counters before each test and afterwards expects no live
 * element and no held block, so a leak fails the test that caused it. Failures come from two
 * switches, the allocator's malfunction counter for memory and fail_after for element copies. A
 * test turns them off again before it makes further allocations or copies that have to succeed.
 */
#include "viz/base/vector.hpp"

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testsupport/BlockCountingAllocator.hpp"
#include "testsupport/exception_test_host.hpp"
#include "viz/base/algorithm.hpp"
#include "viz/base/array.hpp"
#include "viz/base/construct.hpp"
#include "viz/base/iterator.hpp"
#include "viz/base/list.hpp"
#include "viz/base/non_copyable.hpp"
#include "viz/base/pair.hpp"
#include "viz/base/stdexcept.hpp"
#include "viz/base/streambuf.hpp"
#include "viz/base/string.hpp"

namespace viz {
namespace {

using testing::BlockCountingAllocator;

// Counts live objects; a copy throws when `fail_after` copies were made.
struct Counted {
  static int live;
  static int copies;
  static int fail_after;  // -1: never
  int v;
  explicit Counted(int x = 0) : v(x) { ++live; }
  // The throw comes before either counter moves, so a failed copy, whose destructor never runs,
  // leaves live correct. With fail_after at 2 two copies succeed and the third throws an int,
  // which no handler for library exceptions catches. Declaring this constructor also suppresses
  // moves, so passing a temporary still copies.
  Counted(const Counted& o) : v(o.v) {
    if (fail_after >= 0 && copies >= fail_after) throw 7;
    ++copies;
    ++live;
  }
  // Assignment neither counts nor throws: the number of live objects stays the same, and copy
  // construction is the one failure point.
  Counted& operator=(const Counted& o) {
    v = o.v;
    return *this;
  }
  ~Counted() { --live; }
};
int Counted::live = 0;
int Counted::copies = 0;
int Counted::fail_after = -1;

class Containers : public ::testing::Test {
 protected:
  // The counters are static and outlive a test, so each test has to start from known values.
  void SetUp() override {
    Counted::live = 0;
    Counted::copies = 0;
    Counted::fail_after = -1;
  }
  // Runs after the locals of the test body are destroyed, so the containers have already returned
  // their elements and blocks to ma_.
  void TearDown() override {
    EXPECT_EQ(0, Counted::live);
    EXPECT_EQ(0, ma_.liveBlocks());
  }
  BlockCountingAllocator ma_;
};

template <class V>
std::vector<int> values(const V& v) {
  // The result uses the standard heap, so reading a container never changes the block count of the
  // allocator under test.
  std::vector<int> out;
  for (const auto& e : v) out.push_back(e.v);
  return out;
}

TEST_F(Containers, VectorGrowthDoublesFromOne) {
  vector<int> v(ma_);
  std::vector<std::size_t> caps;
  for (int i = 0; i < 9; ++i) {
    v.push_back(i);
    caps.push_back(v.capacity());
  }
  // The ninth push finds 8 elements in a capacity of 8 and doubles it to 16.
  EXPECT_EQ((std::vector<std::size_t>{1, 2, 4, 4, 8, 8, 8, 8, 16}), caps);
  // resize beyond: old size plus the larger of old size and the added count
  v.resize(40);
  // Size 9 grows by 31, the larger of 9 and 31, giving 9 + 31 = 40. Doubling the capacity of 16
  // would give just 32.
  EXPECT_EQ(40u, v.capacity());
  EXPECT_EQ(0, v[39]);
  v.resize(3, 5);
  EXPECT_EQ(3u, v.size());
  v.resize(5, 5);
  EXPECT_EQ(5, v[4]);
}

TEST_F(Containers, VectorInsertEraseDestroyEveryElement) {
  {
    vector<Counted> v(ma_);
    for (int i = 0; i < 5; ++i) v.push_back(Counted(i));
    EXPECT_EQ(5, Counted::live);
    v.insert(v.begin() + 2, Counted(9));
    EXPECT_EQ((std::vector<int>{0, 1, 9, 2, 3, 4}), values(v));
    // The range is half-open: positions 1 and 2, holding 1 and 9, go, and position 3 stays.
    v.erase(v.begin() + 1, v.begin() + 3);
    EXPECT_EQ((std::vector<int>{0, 2, 3, 4}), values(v));
    EXPECT_EQ(4, Counted::live);
    // Inserting an element of the vector itself copies it before moving.
    v.insert(v.begin(), v.back());
    EXPECT_EQ((std::vector<int>{4, 0, 2, 3, 4}), values(v));
    v.pop_back();
    EXPECT_EQ(4, Counted::live);
    v.clear();
    EXPECT_EQ(0, Counted::live);
    EXPECT_TRUE(v.empty());
  }
}

TEST_F(Containers, VectorAllocationFailureLeavesItUnchanged) {
  vector<Counted> v(ma_);
  // Four pushes fill a capacity of 4 exactly, so the next one cannot avoid an allocation.
  for (int i = 0; i < 4; ++i) v.push_back(Counted(i));
  const long blocks = ma_.liveBlocks();
  ma_.setMalfunctionStartCounter(1);
  EXPECT_THROW(v.push_back(Counted(4)), std::bad_alloc);  // full: needs a new buffer
  EXPECT_THROW(v.reserve(100), std::bad_alloc);
  ma_.setMalfunctionStartCounter(0);
  EXPECT_EQ((std::vector<int>{0, 1, 2, 3}), values(v));
  EXPECT_EQ(4u, v.capacity());
  EXPECT_EQ(blocks, ma_.liveBlocks());
  // The temporary passed to the failed push is gone by now, so the four stored elements remain.
  EXPECT_EQ(4, Counted::live);
}

TEST_F(Containers, VectorThrowingCopyLeavesItUnchanged) {
  vector<Counted> v(ma_);
  for (int i = 0; i < 4; ++i) v.push_back(Counted(i));
  // Room for 8 lets the insertion of 2 into 4 elements work inside the existing buffer, where a
  // throw halfway is harder to undo than in a new one.
  v.reserve(8);
  // Step the failing copy through every copy an insertion makes.
  for (int fail = 0; fail < 6; ++fail) {
    // Restarting the count makes fail the number of copies that succeed within this insertion.
    // Building Counted(9) is not a copy and does not use one up.
    Counted::copies = 0;
    Counted::fail_after = fail;
    bool threw = false;
    try {
      v.insert(v.begin() + 1, 2, Counted(9));
    } catch (int) {
      threw = true;
    }
    Counted::fail_after = -1;
    if (threw) {
      EXPECT_EQ((std::vector<int>{0, 1, 2, 3}), values(v)) << fail;
      EXPECT_EQ(4, Counted::live) << fail;
    } else {
      // Removes the two inserted elements after a success, so each round starts again from 0, 1,
      // 2, 3.
      v.erase(v.begin() + 1, v.begin() + 3);
    }
  }
  Counted::copies = 0;
  // The push_back below uses at least one of the two allowed copies, so assign throws at its
  // second copy at the latest, and the old content must still be there.
  Counted::fail_after = 2;
  vector<Counted> other(ma_);
  other.push_back(Counted(5));
  EXPECT_THROW(other.assign(v.begin(), v.end()), int);
  Counted::fail_after = -1;
  EXPECT_EQ((std::vector<int>{5}), values(other));
}

TEST_F(Containers, VectorAtChecksTheIndex) {
  vector<int> v(2, 1, ma_);
  EXPECT_EQ(1, v.at(1));
  try {
    v.at(2);
    FAIL() << "no exception";
  } catch (out_of_range& e) {
    // END is exclusive, so the index 2 equals END and is already out of range.
    EXPECT_EQ((std::vector<std::string>{"IDX=2", "BEG=0", "END=2"}), testing::arguments(e));
    e.mark_processed();
  }
}

TEST_F(Containers, VectorOfStringsCopiesOntoItsAllocator) {
  BlockCountingAllocator other;
  {
    vector<string> v(ma_);
    // The text sits in memory of another allocator, so an element that merely took over the
    // source's allocator would show up in the address check below.
    string s("a text long enough to live in a heap buffer of its own", other);
    v.push_back(s);
    v.push_back(s);
    v.insert(v.begin(), s);
    v.erase(v.begin());
    EXPECT_EQ(2u, v.size());
    EXPECT_EQ(&ma_, &v[0].get_allocator());
    EXPECT_STREQ(s.c_str(), v[1].c_str());
    vector<string> copy(v);
    EXPECT_STREQ(s.c_str(), copy[0].c_str());
  }
  EXPECT_EQ(0, other.liveBlocks());
}

TEST_F(Containers, ListInsertEraseAndFailure) {
  {
    list<Counted> l(ma_);
    l.push_back(Counted(2));
    l.push_front(Counted(1));
    l.push_back(Counted(3));
    EXPECT_EQ((std::vector<int>{1, 2, 3}), values(l));
    l.erase(++l.begin());
    EXPECT_EQ((std::vector<int>{1, 3}), values(l));
    ma_.setMalfunctionStartCounter(1);
    EXPECT_THROW(l.push_back(Counted(4)), std::bad_alloc);
    ma_.setMalfunctionStartCounter(0);
    // Makes the very next copy throw. Memory taken for the node must be given back, or TearDown
    // finds a live block.
    Counted::fail_after = Counted::copies;
    EXPECT_THROW(l.push_back(Counted(4)), int);
    Counted::fail_after = -1;
    EXPECT_EQ((std::vector<int>{1, 3}), values(l));
    EXPECT_EQ(2u, l.size());
    list<Counted> c(l);
    list<Counted> e(ma_);
    e.swap(c);
    EXPECT_TRUE(c.empty());
    EXPECT_EQ((std::vector<int>{1, 3}), values(e));
    e.pop_front();
    EXPECT_EQ(3, e.front().v);
  }
}

TEST_F(Containers, PairOfStringsUsesTheGivenAllocator) {
  string a("alpha", ma_);
  pair<const string, int> p(a, 3, ma_);
  pair<const string, int> q(p, ma_);
  EXPECT_STREQ("alpha", q.first.c_str());
  EXPECT_EQ(3, q.second);
  pair<int, int> r = make_pair(1, 2);
  EXPECT_TRUE(r == make_pair(1, 2));
  // The first members are equal, so the second ones decide: 1 is less than 2.
  EXPECT_TRUE(make_pair(1, 1) < r);
}

struct Base {
  virtual ~Base() { ++destroyed; }
  static int destroyed;
  int pad = 0;
};
int Base::destroyed = 0;
struct Second {
  virtual ~Second() = default;
  long other = 1;
};
// Second comes first and has data, which places Base away from the start of a Derived object.
struct Derived : Second, Base {
  ~Derived() override { ++destroyed; }
};

TEST_F(Containers, DestroyFreesTheCompleteObject) {
  Base::destroyed = 0;
  Base* p = new (ma_.allocate(sizeof(Derived))) Derived();
  // p points into the middle of the object; the block is the whole one.
  destroy(p, ma_);
  // The pointer is taken by reference and cleared. The count of 2 below comes from ~Derived
  // followed by ~Base, so the virtual destructor was used. A null pointer is accepted as well.
  EXPECT_EQ(nullptr, p);
  EXPECT_EQ(2, Base::destroyed);
  Base* none = nullptr;
  destroy(none, ma_);
}

TEST_F(Containers, UninitializedCopy) {
  int src[3] = {1, 2, 3};
  int dst[3] = {0, 0, 0};
  const int* f = src;
  const int* l = src;
  int* d = dst;
  EXPECT_EQ(dst, uninitialized_copy<int>(f, l, d, ma_));  // empty range
  l = src + 3;
  // The result is one past the last element written, here dst + 3; for the empty range above it
  // was dst itself.
  EXPECT_EQ(dst + 3, uninitialized_copy<int>(f, l, d, ma_));
  EXPECT_EQ(3, dst[2]);
}

TEST_F(Containers, CopyFillAndBackInsert) {
  string s(ma_);
  const char text[] = "abc";
  copy(text, text + 3, back_inserter(s));
  fill_n(back_inserter(s), 2, 'z');
  // A negative count writes nothing, so no y appears in the text.
  fill_n(back_inserter(s), -1, 'y');
  EXPECT_STREQ("abczz", s.c_str());
  vector<int> v(ma_);
  back_insert_iterator<vector<int>> out(v);
  *out++ = 4;
  // Dereferencing and incrementing the iterator add nothing; the assignment alone inserts.
  EXPECT_EQ(1u, v.size());
}

// A buffer with room for n characters.
class SmallBuf : public basic_streambuf<char, char_traits<char>> {
 public:
  explicit SmallBuf(int n) {
    buf_.resize(static_cast<std::size_t>(n));
    // The stream keeps raw pointers into buf_, so the vector gets its full size first and must not
    // be resized later.
    setp(buf_.data(), buf_.data() + n);
  }
  std::string text() const { return std::string(buf_.data(), static_cast<std::size_t>(pptr() - buf_.data())); }

 private:
  std::vector<char> buf_;
};

TEST_F(Containers, CopyIntoAStreamBufferReportsFailure) {
  SmallBuf sb(4);
  ostreambuf_iterator<char, char_traits<char>> it(&sb);
  const char text[] = "abc";
  it = copy(text, text + 3, it);
  EXPECT_FALSE(it.failed());
  // Three of the four places are taken, so the first dash fits and the second is refused. The
  // iterator carries the failure, which is why each result is assigned back to it.
  it = fill_n(it, 2, '-');
  EXPECT_TRUE(it.failed());
  EXPECT_EQ("abc-", sb.text());
}

TEST_F(Containers, ArrayViewsARange) {
  int data[4] = {1, 2, 3, 4};
  array<int> a(data, data + 4);
  EXPECT_EQ(4u, a.size());
  EXPECT_EQ(3, a[2]);
  int sum = 0;
  for (int x : a) sum += x;
  EXPECT_EQ(10, sum);
  EXPECT_TRUE(array<int>().empty());
}

struct Resource : non_copyable {};
// A type that declares nothing itself loses both copy operations through its base, and a change
// there stops the build.
static_assert(!std::is_copy_constructible<Resource>::value, "non_copyable");
static_assert(!std::is_copy_assignable<Resource>::value, "non_copyable");

}  // namespace
}  // namespace viz
