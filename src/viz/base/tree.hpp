#pragma once

// viz::bin_tree: the balanced search tree under viz::set and viz::map.
//
// Nodes come from the container allocator's smallSizeAllocator(); values
// that keep an allocator are built with the container allocator itself.
// Both allocators must outlive the tree. A node is linked only after its
// value was built, so a failed insertion (viz::bad_alloc with the source
// "viz/tree", or an exception from the value's constructor) leaves the tree
// unchanged. A failed copy frees what it built. Not thread-safe: the owner
// guards a tree shared between threads.

#include <cstddef>
#include <iterator>
#include <new>

#include "viz/base/allocator.hpp"
#include "viz/base/construct.hpp"
#include "viz/base/functional.hpp"
#include "viz/base/pair.hpp"
#include "viz/base/tree_node.hpp"

namespace viz {

// Iterator over the values in key order; the end position is the header,
// from which decrementing reaches the largest value.
template <class V, class Balancier, class Ref = V&, class Ptr = V*>
class tree_iterator {
 public:
  typedef std::bidirectional_iterator_tag iterator_category;
  typedef V value_type;
  typedef std::ptrdiff_t difference_type;
  typedef Ptr pointer;
  typedef Ref reference;

  tree_iterator() noexcept : node_(nullptr) {}
  explicit tree_iterator(tree_node_base* n) noexcept : node_(n) {}
  // From the mutable iterator to the constant one.
  tree_iterator(const tree_iterator<V, Balancier>& o) noexcept : node_(o.node_) {}  // NOLINT

  Ref operator*() const noexcept { return static_cast<bin_tree_node<V>*>(node_)->value_; }
  Ptr operator->() const noexcept { return &**this; }
  tree_iterator& operator++() noexcept {
    node_ = tree_node_base::increment(node_);
    return *this;
  }
  tree_iterator operator++(int) noexcept {
    tree_iterator t(*this);
    ++*this;
    return t;
  }
  tree_iterator& operator--() noexcept {
    node_ = Balancier::is_head(node_) ? node_->right_ : tree_node_base::decrement(node_);
    return *this;
  }
  tree_iterator operator--(int) noexcept {
    tree_iterator t(*this);
    --*this;
    return t;
  }
  bool operator==(const tree_iterator& o) const noexcept { return node_ == o.node_; }
  bool operator!=(const tree_iterator& o) const noexcept { return node_ != o.node_; }

  tree_node_base* node_;
};

template <class K, class V, class KeyOfValue, class Compare, class Balancier>
class bin_tree : public impl::tree_base {
  typedef bin_tree_node<V> node_type;

 public:
  typedef K key_type;
  typedef V value_type;
  typedef Compare key_compare;
  typedef std::size_t size_type;
  typedef tree_iterator<V, Balancier> iterator;
  typedef tree_iterator<V, Balancier, const V&, const V*> const_iterator;
  typedef std::reverse_iterator<iterator> reverse_iterator;
  typedef std::reverse_iterator<const_iterator> const_reverse_iterator;

  explicit bin_tree(allocator& ma, const Compare& comp = Compare())
      : p_sba_(&ma.smallSizeAllocator()), p_ma_(&ma), node_count_(0), key_compare_(comp) {
    Balancier::init_head(&head_node_);
  }
  template <class It>
  bin_tree(It first, It last, allocator& ma, const Compare& comp = Compare()) : bin_tree(ma, comp) {
    try {
      insert_unique_range(first, last);
    } catch (...) {
      clear();
      throw;
    }
  }
  // Same shape and marks as o, built on `ma`.
  bin_tree(const bin_tree& o, allocator& ma) : bin_tree(ma, o.key_compare_) { copy_from_(o); }
  bin_tree(const bin_tree& o) : bin_tree(o, *o.p_ma_) {}
  ~bin_tree() { clear(); }

  // Strong: on failure this tree keeps its contents.
  bin_tree& operator=(const bin_tree& o) {
    if (this != &o) {
      bin_tree tmp(o, *p_ma_);
      swap(tmp);
    }
    return *this;
  }

  iterator begin() noexcept { return iterator(head_node_.left_); }
  iterator end() noexcept { return iterator(&head_node_); }
  const_iterator begin() const noexcept { return const_iterator(first_node_()); }
  const_iterator end() const noexcept { return const_iterator(const_cast<tree_node_base*>(&head_node_)); }
  reverse_iterator rbegin() noexcept { return reverse_iterator(end()); }
  reverse_iterator rend() noexcept { return reverse_iterator(begin()); }
  const_reverse_iterator rbegin() const noexcept { return const_reverse_iterator(end()); }
  const_reverse_iterator rend() const noexcept { return const_reverse_iterator(begin()); }
  V& front() noexcept { return *begin(); }
  V& back() noexcept { return *iterator(head_node_.right_); }
  const V& front() const noexcept { return *begin(); }
  const V& back() const noexcept { return *const_iterator(head_node_.right_); }
  bool empty() const noexcept { return node_count_ == 0; }
  size_type size() const noexcept { return node_count_; }
  // Bytes held in nodes.
  size_type byte_size() const noexcept { return node_count_ * sizeof(node_type); }
  size_type max_size() const noexcept { return static_cast<size_type>(-1) / sizeof(node_type); }
  key_compare key_comp() const { return key_compare_; }
  allocator& get_allocator() const noexcept { return *p_ma_; }

  // Exchanges contents, allocators and comparators.
  void swap(bin_tree& o) noexcept {
    swap_nodes_(o);
    swapv_(p_sba_, o.p_sba_);
    swapv_(p_ma_, o.p_ma_);
    swapv_(node_count_, o.node_count_);
    swapv_(key_compare_, o.key_compare_);
  }

  // Adds v unless its key is present; returns the position of the element
  // with that key and whether it was added.
  pair<iterator, bool> insert_unique(const V& v) { return insert_unique_(key_of_value_(v), v); }
  // As above; the key form builds the value as V(k, args..., allocator),
  // a map's default value when no args are given.
  template <class... Args>
  pair<iterator, bool> insert_unique(const K& k, const Args&... args) {
    return insert_unique_(k, k, args...);
  }
  template <class It>
  void insert_unique_range(It first, It last) {
    for (; first != last; ++first) insert_unique(*first);
  }
  // The hint is not used; the result is the position of v's key.
  iterator insert_unique(iterator, const V& v) { return insert_unique(v).first; }

  // Adds v after any equal keys.
  iterator insert_equal(const V& v) {
    tree_node_base* y = &head_node_;
    tree_node_base* x = head_node_.parent_;
    bool left = true;
    while (x != nullptr) {
      y = x;
      left = key_compare_(key_of_value_(v), key_(x));
      x = left ? x->left_ : x->right_;
    }
    return link_new_(y, left, v);
  }
  template <class It>
  void insert_equal(It first, It last) {
    for (; first != last; ++first) insert_equal(*first);
  }

  void erase(iterator pos) noexcept {
    tree_node_base* z = pos.node_;
    Balancier::rebalance_for_erase(z, head_node_.parent_, head_node_.left_, head_node_.right_);
    if (--node_count_ == 0) Balancier::init_head(&head_node_);
    drop_(z, this);
  }
  // Returns the number removed.
  size_type erase(const K& k) noexcept {
    iterator first = lower_bound(k);
    iterator last = upper_bound(k);
    size_type n = 0;
    while (first != last) {
      erase(first++);
      ++n;
    }
    return n;
  }
  void erase(iterator first, iterator last) noexcept {
    if (first == begin() && last == end()) {
      clear();
      return;
    }
    while (first != last) erase(first++);
  }
  void clear() noexcept {
    if (node_count_ == 0) return;
    drop_all_(&drop_, this);
    Balancier::init_head(&head_node_);
    node_count_ = 0;
  }

  iterator find(const K& k) noexcept { return iterator(find_(k)); }
  const_iterator find(const K& k) const noexcept { return const_iterator(find_(k)); }
  size_type count(const K& k) const noexcept {
    size_type n = 0;
    for (const_iterator i = lower_bound(k), e = upper_bound(k); i != e; ++i) ++n;
    return n;
  }
  // First element whose key does not order before k.
  iterator lower_bound(const K& k) noexcept { return iterator(bound_(k, false)); }
  const_iterator lower_bound(const K& k) const noexcept { return const_iterator(bound_(k, false)); }
  // First element whose key orders after k.
  iterator upper_bound(const K& k) noexcept { return iterator(bound_(k, true)); }
  const_iterator upper_bound(const K& k) const noexcept { return const_iterator(bound_(k, true)); }
  pair<iterator, iterator> equal_range(const K& k) noexcept {
    return pair<iterator, iterator>(lower_bound(k), upper_bound(k));
  }
  pair<const_iterator, const_iterator> equal_range(const K& k) const noexcept {
    return pair<const_iterator, const_iterator>(lower_bound(k), upper_bound(k));
  }

  // The header, for tests of the link structure.
  const tree_node_base& header() const noexcept { return head_node_; }

 private:
  template <class P>
  static void swapv_(P& a, P& b) noexcept {
    P t = a;
    a = b;
    b = t;
  }
  tree_node_base* first_node_() const noexcept { return head_node_.left_; }
  const K& key_(const tree_node_base* n) const {
    return key_of_value_(static_cast<const node_type*>(n)->value_);
  }

  // Looks k up; when absent links a node built from build_args.
  template <class... Args>
  pair<iterator, bool> insert_unique_(const K& k, const Args&... build_args) {
    tree_node_base* y = &head_node_;
    tree_node_base* x = head_node_.parent_;
    bool went_left = true;
    while (x != nullptr) {
      y = x;
      went_left = key_compare_(k, key_(x));
      x = went_left ? x->left_ : x->right_;
    }
    tree_node_base* j = y;
    if (went_left) {
      // The empty tree's header is its own leftmost node.
      if (y == head_node_.left_) return pair<iterator, bool>(link_new_(y, true, build_args...), true);
      j = tree_node_base::decrement(y);
    }
    if (key_compare_(key_(j), k)) return pair<iterator, bool>(link_new_(y, went_left, build_args...), true);
    return pair<iterator, bool>(iterator(j), false);
  }

  tree_node_base* find_(const K& k) const noexcept {
    tree_node_base* const hd = const_cast<tree_node_base*>(&head_node_);
    tree_node_base* y = hd;
    tree_node_base* x = head_node_.parent_;
    while (x != nullptr) {
      if (key_compare_(key_(x), k)) {
        x = x->right_;
      } else {
        y = x;
        x = x->left_;
      }
    }
    return (y == hd || key_compare_(k, key_(y))) ? hd : y;
  }
  tree_node_base* bound_(const K& k, bool upper) const noexcept {
    tree_node_base* y = const_cast<tree_node_base*>(&head_node_);
    tree_node_base* x = head_node_.parent_;
    while (x != nullptr) {
      const bool go_right = upper ? !key_compare_(k, key_(x)) : key_compare_(key_(x), k);
      if (go_right) {
        x = x->right_;
      } else {
        y = x;
        x = x->left_;
      }
    }
    return y;
  }

  // Builds a node from the arguments (a value, or a key and what follows it
  // in the value's constructor) and links it at y.
  template <class... Args>
  iterator link_new_(tree_node_base* y, bool left, const Args&... args) {
    node_type* n = static_cast<node_type*>(p_sba_->allocateNoThrow(sizeof(node_type)));
    if (n == nullptr) impl::throwTreeBadAlloc(p_sba_, sizeof(node_type));
    try {
      build_(&n->value_, args...);
    } catch (...) {
      p_sba_->deallocate(n);
      throw;
    }
    const bool at_left = y == &head_node_ || left;
    // Counted first: a policy that rejects a corrupt mark throws after the
    // node is linked, and the count must still match the links.
    ++node_count_;
    link_(n, y, at_left, &Balancier::rebalance);
    return iterator(n);
  }
  void build_(V* p, const V& v) { ::new (static_cast<void*>(p)) V(impl::copy_with(v, *p_ma_)); }
  template <class A, class... Rest>
  void build_(V* p, const A& a, const Rest&... rest) {
    ::new (static_cast<void*>(p)) V(a, rest..., *p_ma_);
  }

  static void drop_(tree_node_base* n, void* ctx) noexcept {
    bin_tree* t = static_cast<bin_tree*>(ctx);
    static_cast<node_type*>(n)->value_.~V();
    t->p_sba_->deallocate(n);
  }
  static tree_node_base* clone_(const tree_node_base* src, void* ctx) {
    bin_tree* t = static_cast<bin_tree*>(ctx);
    node_type* n = static_cast<node_type*>(t->p_sba_->allocateNoThrow(sizeof(node_type)));
    if (n == nullptr) impl::throwTreeBadAlloc(t->p_sba_, sizeof(node_type));
    try {
      t->build_(&n->value_, static_cast<const node_type*>(src)->value_);
    } catch (...) {
      t->p_sba_->deallocate(n);
      throw;
    }
    Balancier::copy_ext(n, src);
    return n;
  }
  void copy_from_(const bin_tree& o) {
    copy_nodes_(o, &clone_, &drop_, this);
    node_count_ = o.node_count_;
  }

  allocator* p_sba_;
  allocator* p_ma_;
  size_type node_count_;
  Compare key_compare_;
  KeyOfValue key_of_value_;
};

}  // namespace viz
