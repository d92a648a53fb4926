#pragma once

// The link level of the toolkit's balanced search trees: the node links, the
// header and the two balancing policies. These are the parts that exist once
// in the toolkit; viz::bin_tree (tree.hpp) builds the containers on them.
//
// The header node of a tree is never a value node: its parent_ is the root
// (null when empty) and the root's parent_ points back at it; its left_ is
// the leftmost node and its right_ the rightmost (both the header itself when
// empty); its balance_ holds the policy's header mark, which is never a
// colour or balance factor, so `is_head` needs no address comparison.
// Nothing here locks or allocates; every operation may run on any thread for
// a tree that one thread owns.

#include <cstddef>

namespace viz {

class allocator;

struct tree_node_base {
  tree_node_base* parent_;
  tree_node_base* left_;
  tree_node_base* right_;
  int balance_;

  static tree_node_base* minimum_left(tree_node_base* x) noexcept;
  static tree_node_base* maximum_right(tree_node_base* x) noexcept;
  // x goes down to the left; its right child takes its place.
  static void rotate_left(tree_node_base* x, tree_node_base*& root) noexcept;
  static void rotate_right(tree_node_base* x, tree_node_base*& root) noexcept;
  // In-order successor; from the rightmost node the header.
  static tree_node_base* increment(tree_node_base* x) noexcept;
  // In-order predecessor of a value node (never call it on the header).
  static tree_node_base* decrement(tree_node_base* x) noexcept;
  // Unlinks z. Afterwards z's parent_ is the parent of the position that
  // became shorter, z's right_ the node that moved into the vacated link
  // (may be null), z's left_ the successor that took z's place when z had
  // two children (else null) and z's balance_ the mark of the position that
  // was actually removed. Returns true when the shorter side is the right.
  static bool relink_for_erase(tree_node_base* z, tree_node_base*& root, tree_node_base*& leftmost,
                               tree_node_base*& rightmost) noexcept;
};

template <class V, class Base = tree_node_base>
struct bin_tree_node : Base {
  V value_;
};

// Red-black policy: the policy of every tree in this system.
struct rb_tree_balancier {
  enum balance_type { RBTreeColor_RED = 0, RBTreeColor_BLACK = 1, RBTreeHead = 100 };

  // Restores the red-black rules after x was linked in as a new leaf.
  static void rebalance(tree_node_base* x, tree_node_base*& root) noexcept;
  // Unlinks z and restores the rules; z itself is not freed.
  static void rebalance_for_erase(tree_node_base* z, tree_node_base*& root, tree_node_base*& leftmost,
                                  tree_node_base*& rightmost) noexcept;
  static void init_head(tree_node_base* h) noexcept {
    h->parent_ = nullptr;
    h->left_ = h->right_ = h;
    h->balance_ = RBTreeHead;
  }
  static bool is_head(const tree_node_base* n) noexcept { return n->balance_ == RBTreeHead; }
  static void copy_ext(tree_node_base* n, const tree_node_base* src) noexcept {
    n->left_ = n->right_ = nullptr;
    n->balance_ = src->balance_;
  }
};

// AVL policy; the mark is the right subtree's height minus the left's.
struct avl_tree_balancier {
  enum balance_type { AVLTreeEqual = 0, AVLTreeLeft = -1, AVLTreeRight = 1, AVLTreeHead = 101 };

  // Throws viz::wrong_enum_type when it meets a mark outside the expected
  // values (a corrupt tree); x is linked in either way.
  static void rebalance(tree_node_base* x, tree_node_base*& root);
  static void rebalance_for_erase(tree_node_base* z, tree_node_base*& root, tree_node_base*& leftmost,
                                  tree_node_base*& rightmost) noexcept;
  static void init_head(tree_node_base* h) noexcept {
    h->parent_ = nullptr;
    h->left_ = h->right_ = h;
    h->balance_ = AVLTreeHead;
  }
  static bool is_head(const tree_node_base* n) noexcept { return n->balance_ == AVLTreeHead; }
  static void copy_ext(tree_node_base* n, const tree_node_base* src) noexcept {
    n->left_ = n->right_ = nullptr;
    n->balance_ = src->balance_;
  }
};

namespace impl {

// Frees one node: destroys its value and returns its memory.
typedef void (*tree_drop_fn)(tree_node_base* n, void* ctx);
// Builds a copy of node n (value and mark; children null), or throws.
typedef tree_node_base* (*tree_clone_fn)(const tree_node_base* n, void* ctx);
// Restores the policy's rules after a leaf was linked in.
typedef void (*tree_rebalance_fn)(tree_node_base* x, tree_node_base*& root);

// The header and the type-independent work of viz::bin_tree.
class tree_base {
 public:
  tree_base(const tree_base&) = delete;
  tree_base& operator=(const tree_base&) = delete;

 protected:
  tree_base() noexcept = default;
  ~tree_base() = default;

  tree_node_base*& root() noexcept { return head_node_.parent_; }
  tree_node_base*& leftmost() noexcept { return head_node_.left_; }
  tree_node_base*& rightmost() noexcept { return head_node_.right_; }

  // Links the new leaf x under y (on y's left when `left`); y may be the
  // header of an empty tree. Then rebalances with `rebalance`.
  void link_(tree_node_base* x, tree_node_base* y, bool left, tree_rebalance_fn rebalance);
  // Frees every value node without a stack; the header is left as it was.
  void drop_all_(tree_drop_fn drop, void* ctx) noexcept;
  // Builds a copy of src's nodes (same shape and marks) under this header,
  // which must be empty; on failure frees what was built and rethrows.
  void copy_nodes_(const tree_base& src, tree_clone_fn clone, tree_drop_fn drop, void* ctx);
  // Exchanges the nodes of two trees (headers stay in place).
  void swap_nodes_(tree_base& o) noexcept;

  tree_node_base head_node_;
};

// Frees the subtree under top (top included) without a stack.
void drop_subtree(tree_node_base* top, tree_drop_fn drop, void* ctx) noexcept;

// Throws viz::bad_alloc with the source "viz/tree" for a node of n bytes.
[[noreturn]] void throwTreeBadAlloc(allocator* a, std::size_t n);

}  // namespace impl
}  // namespace viz
