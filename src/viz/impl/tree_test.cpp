/*
 * Tests the balanced trees through set, map and bin_tree, for the red-black and the AVL policy.
 * Helper functions walk the raw nodes and check links, colours and heights, so a broken structure
 * shows even when lookups still work. Small cases pin down single situations, and long random runs
 * compare each set with std::set. Most tests use a block-counting allocator, which reveals leaked
 * nodes and can make allocations fail on purpose. It is declared before the containers because it
 * must outlive them.
 */
#include "viz/base/tree_node.hpp"

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testsupport/BlockCountingAllocator.hpp"
#include "testsupport/exception_test_host.hpp"
#include "viz/base/map.hpp"
#include "viz/base/new.hpp"
#include "viz/base/rng.hpp"
#include "viz/base/set.hpp"
#include "viz/base/string.hpp"
#include "viz/base/viz_except.hpp"

namespace viz {
namespace {

using testing::BlockCountingAllocator;

typedef set<int> RbSet;
typedef set<int, less<int>, avl_tree_balancier> AvlSet;

constexpr int kRed = rb_tree_balancier::RBTreeColor_RED;
constexpr int kBlack = rb_tree_balancier::RBTreeColor_BLACK;

// Valid for real int nodes only; the header carries no value.
int valueOf(const tree_node_base* n) { return static_cast<const bin_tree_node<int>*>(n)->value_; }

// Checks the links (parents, header, leftmost, rightmost, in-order keys)
// and returns the node count.
template <class S>
size_t checkLinks(const S& s) {
  const tree_node_base& h = s.tree().header();
  const tree_node_base* root = h.parent_;
  if (root == nullptr) {
    // An empty tree has a null root and a header whose two ends point at itself.
    EXPECT_EQ(&h, h.left_);
    EXPECT_EQ(&h, h.right_);
    return 0;
  }
  EXPECT_EQ(&h, root->parent_);
  EXPECT_EQ(tree_node_base::minimum_left(const_cast<tree_node_base*>(root)), h.left_);
  EXPECT_EQ(tree_node_base::maximum_right(const_cast<tree_node_base*>(root)), h.right_);
  size_t n = 0;
  int prev = 0;
  // Walking by iterator also tests the successor step: a skipped or repeated node changes the
  // count or breaks the order.
  for (auto i = s.begin(); i != s.end(); ++i, ++n) {
    const tree_node_base* x = i.node_;
    if (x->left_ != nullptr) {
      EXPECT_EQ(x, x->left_->parent_);
    }
    if (x->right_ != nullptr) {
      EXPECT_EQ(x, x->right_->parent_);
    }
    if (n > 0) {
      // Strictly ascending, so equal keys fail as well; prev means nothing before the first
      // element.
      EXPECT_LT(prev, *i);
    }
    prev = *i;
  }
  return n;
}

// Black height of the subtree under x, or -1 when a red-black rule breaks.
int blackHeight(const tree_node_base* x) {
  // Iterative post-order would be longer; the depth of a valid red-black
  // tree of 10^5 nodes is below 40, so recursion is bounded here.
  if (x == nullptr) return 1;
  if (x->balance_ != kRed && x->balance_ != kBlack) return -1;
  if (x->balance_ == kRed) {
    if ((x->left_ != nullptr && x->left_->balance_ == kRed) ||
        (x->right_ != nullptr && x->right_->balance_ == kRed)) {
      return -1;
    }
  }
  const int l = blackHeight(x->left_);
  const int r = blackHeight(x->right_);
  // A failure on the right needs no test of its own: -1 differs from any l that passed the first
  // test.
  if (l < 0 || l != r) return -1;
  return l + (x->balance_ == kBlack ? 1 : 0);
}

// Height of the subtree under x, or -1 when an AVL mark is wrong.
int avlHeight(const tree_node_base* x) {
  if (x == nullptr) return 0;
  const int l = avlHeight(x->left_);
  const int r = avlHeight(x->right_);
  // The mark must equal right height minus left height, so 1 means the right side is one level
  // deeper.
  if (l < 0 || r < 0 || r - l != x->balance_ || x->balance_ < -1 || x->balance_ > 1) return -1;
  return 1 + (l > r ? l : r);
}

TEST(Tree, EmptyTree) {
  BlockCountingAllocator ma;
  RbSet s(ma);
  EXPECT_TRUE(s.begin() == s.end());
  EXPECT_EQ(0u, checkLinks(s));
  EXPECT_EQ(rb_tree_balancier::RBTreeHead, s.tree().header().balance_);
  EXPECT_TRUE(s.find(7) == s.end());
  EXPECT_TRUE(s.lower_bound(7) == s.end());
  EXPECT_EQ(0u, s.erase(7));
}

TEST(Tree, ThreeAscendingInsertsGiveBalancedShape) {
  BlockCountingAllocator ma;
  RbSet s(ma);
  // The third insert finds red 2 below black 1 with no uncle, which forces a left rotation at the
  // root.
  for (int v : {1, 2, 3}) EXPECT_TRUE(s.insert(v).second);
  const tree_node_base& h = s.tree().header();
  const tree_node_base* root = h.parent_;
  ASSERT_NE(nullptr, root);
  EXPECT_EQ(2, valueOf(root));
  EXPECT_EQ(kBlack, root->balance_);
  ASSERT_NE(nullptr, root->left_);
  ASSERT_NE(nullptr, root->right_);
  EXPECT_EQ(1, valueOf(root->left_));
  EXPECT_EQ(3, valueOf(root->right_));
  EXPECT_EQ(kRed, root->left_->balance_);
  EXPECT_EQ(kRed, root->right_->balance_);
  EXPECT_EQ(1, valueOf(h.left_));
  EXPECT_EQ(3, valueOf(h.right_));
}

TEST(Tree, IteratorStepsAroundTheEnd) {
  BlockCountingAllocator ma;
  RbSet s(ma);
  // A single node is root, leftmost and rightmost at once: the successor
  // walk must still end at the header.
  s.insert(5);
  auto it = s.begin();
  // This is the case where the climb in increment runs past the header and has to come back to it.
  EXPECT_TRUE(++it == s.end());
  for (int v : {3, 9, 1}) s.insert(v);
  auto e = s.end();
  EXPECT_EQ(9, *--e);
  auto last = s.find(9);
  EXPECT_TRUE(++last == s.end());
  std::vector<int> back;
  for (auto r = s.rbegin(); r != s.rend(); ++r) back.push_back(*r);
  EXPECT_EQ((std::vector<int>{9, 5, 3, 1}), back);
}

TEST(Tree, DuplicateInsertReportsExistingElement) {
  BlockCountingAllocator ma;
  RbSet s(ma);
  s.insert(4);
  s.insert(8);
  // Compared after the rejected insert, to show that a duplicate leaves no extra node allocated.
  const long blocks = ma.liveBlocks();
  auto r = s.insert(4);
  EXPECT_FALSE(r.second);
  EXPECT_EQ(4, *r.first);
  EXPECT_TRUE(r.first == s.find(4));
  EXPECT_EQ(2u, s.size());
  EXPECT_EQ(blocks, ma.liveBlocks());
}

TEST(Tree, ErasingTheOnlyElementResetsTheHeader) {
  BlockCountingAllocator ma;
  RbSet s(ma);
  s.insert(1);
  // The erased node is root, leftmost and rightmost at once, so all three header links must return
  // to the empty state.
  s.erase(s.begin());
  EXPECT_EQ(0u, checkLinks(s));
  EXPECT_EQ(0, ma.liveBlocks());
  s.insert(2);
  EXPECT_EQ(1u, checkLinks(s));
  EXPECT_EQ(2, *s.begin());
}

TEST(Tree, ErasingANodeWithTwoChildrenKeepsOrder) {
  BlockCountingAllocator ma;
  RbSet s(ma);
  for (int v = 1; v <= 15; ++v) s.insert(v);
  const tree_node_base* root = s.tree().header().parent_;
  ASSERT_TRUE(root->left_ != nullptr && root->right_ != nullptr);
  // The key is read before the erase, as the node behind root does not survive it.
  const int gone = valueOf(root);
  s.erase(s.find(gone));
  EXPECT_EQ(14u, checkLinks(s));
  EXPECT_GT(blackHeight(s.tree().header().parent_), 0);
  int expect = 1;
  for (int v : s) {
    // Steps over the erased key, so the rest must be 1 to 15 without it.
    if (expect == gone) ++expect;
    EXPECT_EQ(expect++, v);
  }
}

TEST(Tree, BoundsAndRanges) {
  BlockCountingAllocator ma;
  RbSet s(ma);
  for (int v : {10, 20, 30}) s.insert(v);
  EXPECT_EQ(20, *s.lower_bound(20));
  EXPECT_EQ(30, *s.upper_bound(20));
  EXPECT_EQ(20, *s.lower_bound(11));
  EXPECT_TRUE(s.upper_bound(30) == s.end());
  EXPECT_EQ(1u, s.count(30));
  // 25 is absent, so both ends of the range stand at 30.
  auto r = s.equal_range(25);
  EXPECT_TRUE(r.first == r.second);
  // The end is exclusive: 10 and 20 go, 30 stays.
  s.erase(s.find(10), s.find(30));
  EXPECT_EQ(1u, s.size());
  EXPECT_EQ(30, *s.begin());
}

// The seed is printed so a failure can be replayed.
template <class S, class Check>
void randomInsertErase(std::int64_t seed, int ops, int range, Check check) {
  std::printf("random tree operations: seed %lld, %d operations\n", static_cast<long long>(seed), ops);
  BlockCountingAllocator ma;
  {
    S s(ma);
    std::set<int> model;
    rng_mt rnd;
    rnd.sRand(seed);
    for (int i = 0; i < ops; ++i) {
      const int v = static_cast<int>(rnd.uRand0() % static_cast<unsigned>(range));
      // About two inserts for each erase, so the tree fills up. With 100000 operations on 5000
      // keys, both duplicate inserts and erases of absent keys occur often.
      if (rnd.uRand0() % 3 != 0) {
        EXPECT_EQ(model.insert(v).second, s.insert(v).second);
      } else {
        EXPECT_EQ(model.erase(v), s.erase(v));
      }
      // The full check visits every node, so it runs every 10000 steps and after the last one.
      if (i % 10000 == 0 || i == ops - 1) {
        SCOPED_TRACE(i);
        EXPECT_EQ(model.size(), checkLinks(s));
        EXPECT_EQ(model.size(), s.size());
        check(s.tree().header().parent_);
        ASSERT_TRUE(std::equal(model.begin(), model.end(), s.begin()));
      }
    }
    // Erase everything, checking on the way down.
    int n = 0;
    while (!s.empty()) {
      // Removing the smallest key each time shrinks the tree from one side, which keeps the
      // rebalancing and the update of the leftmost link busy.
      s.erase(s.begin());
      if (++n % 1000 == 0) check(s.tree().header().parent_);
    }
    EXPECT_EQ(0u, checkLinks(s));
  }
  // Checked after the inner block, when the set itself has been destroyed.
  EXPECT_EQ(0, ma.liveBlocks());
}

TEST(Tree, RedBlackRulesHoldUnderRandomOperations) {
  randomInsertErase<RbSet>(20261212, 100000, 5000, [](const tree_node_base* root) {
    // The checks during the final emptying can meet a tree without a root, and the next line reads
    // the root's colour.
    if (root == nullptr) return;
    EXPECT_EQ(kBlack, root->balance_);
    EXPECT_GT(blackHeight(root), 0);
  });
}

TEST(Tree, AvlMarksHoldUnderRandomOperations) {
  randomInsertErase<AvlSet>(4711, 100000, 5000, [](const tree_node_base* root) {
    // Needs no null test, because avlHeight returns 0 for an empty tree.
    EXPECT_GE(avlHeight(root), 0);
  });
}

TEST(Tree, AvlHeaderCarriesItsMark) {
  BlockCountingAllocator ma;
  AvlSet s(ma);
  EXPECT_EQ(avl_tree_balancier::AVLTreeHead, s.tree().header().balance_);
  for (int v = 0; v < 100; ++v) s.insert(v);
  // Six levels hold at most 63 nodes, so 100 nodes need at least seven; the ascending inserts must
  // reach that minimum.
  EXPECT_EQ(7, avlHeight(s.tree().header().parent_));
}

TEST(Tree, AvlInsertRejectsACorruptMark) {
  BlockCountingAllocator ma;
  AvlSet s(ma);
  s.insert(1);
  tree_node_base* root = const_cast<tree_node_base*>(s.tree().header().parent_);
  // 7 is not a valid mark. Key 2 goes to the right of 1, so the insertion meets this mark in the
  // right subtree check.
  root->balance_ = 7;
  try {
    s.insert(2);
    FAIL() << "no exception";
  } catch (wrong_enum_type& e) {
    EXPECT_EQ((std::vector<std::string>{"TYP=7", "DESRC=right subtree check"}), testing::arguments(e));
    e.mark_processed();
  }
  root->balance_ = 1;  // as the insertion left it: 2 hangs on the right
  // The new node was linked before balancing threw, so it counts as an element.
  EXPECT_EQ(2u, s.size());
}

TEST(Tree, NodeAllocationFailureLeavesTreeUnchanged) {
  BlockCountingAllocator ma;
  RbSet s(ma);
  for (int v : {1, 2, 3}) s.insert(v);
  const long blocks = ma.liveBlocks();
  // The insert's node allocation is made to fail; setting 0 further down switches this off again.
  ma.setMalfunctionStartCounter(1);
  try {
    s.insert(4);
    ADD_FAILURE() << "no exception";
  } catch (bad_alloc& e) {
    EXPECT_STREQ("viz/tree", e.file());
    e.mark_processed();
  }
  ma.setMalfunctionStartCounter(0);
  EXPECT_EQ(3u, checkLinks(s));
  EXPECT_EQ(blocks, ma.liveBlocks());
}

// A value whose copy throws on request, to prove the node goes back.
struct Fragile {
  static int live;
  static bool fail_copy;
  int v;
  explicit Fragile(int x) : v(x) { ++live; }
  Fragile(const Fragile& o) : v(o.v) {
    // Throws before counting. A constructor that throws gets no destructor call, so counting first
    // would leave live one too high.
    if (fail_copy) throw 42;
    ++live;
  }
  ~Fragile() { --live; }
  bool operator<(const Fragile& o) const { return v < o.v; }
  bool operator!=(const Fragile& o) const { return v != o.v; }
};
int Fragile::live = 0;
bool Fragile::fail_copy = false;

TEST(Tree, ThrowingValueCopyGivesTheNodeBack) {
  BlockCountingAllocator ma;
  {
    set<Fragile> s(ma);
    s.insert(Fragile(1));
    Fragile::fail_copy = true;
    EXPECT_THROW(s.insert(Fragile(2)), int);
    Fragile::fail_copy = false;
    EXPECT_EQ(1u, s.size());
    // One block is the node holding 1; the node allocated for the failed copy must have been
    // returned.
    EXPECT_EQ(1, ma.liveBlocks());
    EXPECT_EQ(1, Fragile::live);
  }
  EXPECT_EQ(0, Fragile::live);
  EXPECT_EQ(0, ma.liveBlocks());
}

TEST(Tree, CopyKeepsShapeAndFailedCopyFreesEverything) {
  BlockCountingAllocator ma;
  RbSet s(ma);
  // 7 and 50 share no factor, so this gives each key from 0 to 49 once, in the mixed order 0, 7,
  // 14 and so on.
  for (int v = 0; v < 50; ++v) s.insert(v * 7 % 50);
  RbSet c(s);
  EXPECT_TRUE(c.equal_cont(s));
  EXPECT_EQ(50u, checkLinks(c));
  // Same shape: node by node the same marks.
  for (auto a = s.begin(), b = c.begin(); a != s.end(); ++a, ++b) EXPECT_EQ(a.node_->balance_, b.node_->balance_);
  BlockCountingAllocator other;
  // Lets the copy fail at its first node, early, halfway and at the last of 50, so partial trees
  // of different sizes have to be freed.
  for (uint32_t fail_at : {1u, 2u, 25u, 50u}) {
    other.setMalfunctionStartCounter(fail_at);
    EXPECT_THROW(RbSet(s, other), std::bad_alloc);
    other.setMalfunctionStartCounter(0);
    EXPECT_EQ(0, other.liveBlocks()) << fail_at;
  }
  // A failed assignment keeps the target as it was.
  RbSet t(other);
  t.insert(99);
  other.setMalfunctionStartCounter(3);
  // The third allocation fails, after some nodes were already copied; t must still hold its single
  // element.
  EXPECT_THROW(t = s, std::bad_alloc);
  other.setMalfunctionStartCounter(0);
  EXPECT_EQ(1u, t.size());
  t = s;
  EXPECT_TRUE(t.equal_cont(s));
}

TEST(Tree, InsertEqualKeepsDuplicatesInOrder) {
  BlockCountingAllocator ma;
  // Uses bin_tree directly, because a set would reject the repeated keys.
  bin_tree<int, int, identity<int>, less<int>, rb_tree_balancier> t(ma);
  for (int v : {2, 1, 2, 3, 2}) t.insert_equal(v);
  EXPECT_EQ(5u, t.size());
  EXPECT_EQ(3u, t.count(2));
  // Erasing by key removes all equal elements and returns how many there were.
  EXPECT_EQ(3u, t.erase(2));
  std::vector<int> rest(t.begin(), t.end());
  EXPECT_EQ((std::vector<int>{1, 3}), rest);
}

TEST(Tree, SwapExchangesContents) {
  BlockCountingAllocator ma;
  RbSet a(ma);
  RbSet b(ma);
  for (int v : {1, 2, 3}) a.insert(v);
  // One side is empty, so both ways of taking over a header run. checkLinks also proves that the
  // root points at its new header.
  a.swap(b);
  EXPECT_EQ(0u, checkLinks(a));
  EXPECT_EQ(3u, checkLinks(b));
  a.swap(b);
  EXPECT_EQ(3u, checkLinks(a));
}

TEST(Map, StringKeysAndValuesUseTheMapAllocator) {
  BlockCountingAllocator ma;
  {
    map<string, string> m(ma);
    // The long key needs a block of its own, so a string that is not freed shows up in the final
    // block count.
    string key("a key long enough to need a heap buffer of its own", ma);
    string val("v", ma);
    EXPECT_TRUE(m.insert(key, val).second);
    m[string("b", ma)] = "second";
    EXPECT_EQ(2u, m.size());
    EXPECT_STREQ("v", m.at(key).c_str());
    EXPECT_STREQ("second", m[string("b", ma)].c_str());
    EXPECT_EQ(1u, m.count(string("b", ma)));
    // The key "a" is a prefix of the long key and sorts before it, so the bound is the first
    // element.
    EXPECT_TRUE(m.lower_bound(string("a", ma)) == m.begin());
    EXPECT_EQ(1u, m.erase(key));
    map<string, string> copy(m);
    EXPECT_TRUE(copy.equal_cont(m));
  }
  EXPECT_EQ(0, ma.liveBlocks());
}

TEST(Map, AtOfAMissingKeyThrowsOutOfRange) {
  BlockCountingAllocator ma;
  map<int, int> m(ma);
  m[1] = 10;
  EXPECT_EQ(10, m.at(1));
  EXPECT_EQ(0, m[2]);  // added as a default value
  try {
    m.at(3);
    FAIL() << "no exception";
  } catch (out_of_range& e) {
    EXPECT_EQ("key does not exist in the map", testing::expanded(e));
    e.mark_processed();
  }
}

TEST(Map, IntegerKeyAndValueInsertIsNotARange) {
  BlockCountingAllocator ma;
  map<int, int> m(ma);
  // Two ints could also match an overload taking a pair of iterators; they must be taken as key
  // and value.
  EXPECT_TRUE(m.insert(5, 6).second);
  // The second insert is refused and must not overwrite the 6.
  EXPECT_FALSE(m.insert(5, 7).second);
  EXPECT_EQ(6, m.at(5));
}

TEST(AdaptorSet, UsesTheAdaptorAllocator) {
  viz_adp::set<int> s;
  s.insert(3);
  // A set built without an allocator argument must use the shared adaptor allocator, so the
  // addresses are compared.
  EXPECT_EQ(&allocator::adaptor_allocator(), &s.get_allocator());
  EXPECT_EQ(1u, s.size());
}

}  // namespace
}  // namespace viz
