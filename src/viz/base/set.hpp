/*
 * Wraps a search tree in a set interface: the shared base holds one tree and hands each operation
 * to it, so ordering, balancing, node storage and the rejection of duplicates are the tree's work.
 * What the wrapper adds is protection of the keys: callers get constant iterators, and the
 * modifying calls turn these back into the tree's own iterators before passing them on. The two
 * public set classes choose the tree's parameters and supply constructors and assignment, and
 * inherit everything else.
 */
#pragma once

// viz::set: an ordered set over viz::bin_tree (red-black unless another
// policy is named), and viz_adp::set, the same on the adaptor allocator.
// The allocator must outlive the set. Inserting throws viz::bad_alloc when no
// node can be had and then leaves the set unchanged. Not thread-safe.

#include <type_traits>

#include "viz/base/functional.hpp"
#include "viz/base/tree.hpp"

namespace viz {

namespace impl {

// Tree must provide the nested types named below and the unique-key operations; comparator and
// allocator are both read back from it, so no second copy is kept here that could drift apart.
template <class Tree>
class Set {
 public:
  typedef typename Tree::key_type key_type;
  typedef typename Tree::value_type value_type;
  typedef typename Tree::key_compare key_compare;
  typedef typename Tree::size_type size_type;
  // Elements of a set are keys and never change in place.
  typedef typename Tree::const_iterator iterator;
  typedef typename Tree::const_iterator const_iterator;
  // Backward traversal is constant as well, since a write through it could break the key order
  // just as a forward one could.
  typedef typename Tree::const_reverse_iterator reverse_iterator;
  typedef typename Tree::const_reverse_iterator const_reverse_iterator;

  explicit Set(allocator& ma, const key_compare& comp = key_compare()) : imp_(ma, comp) {}
  template <class It>
  Set(It first, It last, allocator& ma, const key_compare& comp = key_compare())
      : imp_(first, last, ma, comp) {}
  Set(const Set& o, allocator& ma) : imp_(o.imp_, ma) {}
  Set(const Set& o) : imp_(o.imp_) {}
  Set& operator=(const Set& o) {
    imp_ = o.imp_;
    return *this;
  }

  iterator begin() const noexcept { return imp_.begin(); }
  iterator end() const noexcept { return imp_.end(); }
  reverse_iterator rbegin() const noexcept { return imp_.rbegin(); }
  reverse_iterator rend() const noexcept { return imp_.rend(); }
  const key_type& front() const noexcept { return imp_.front(); }
  const key_type& back() const noexcept { return imp_.back(); }
  bool empty() const noexcept { return imp_.empty(); }
  size_type size() const noexcept { return imp_.size(); }
  size_type byte_size() const noexcept { return imp_.byte_size(); }
  size_type max_size() const noexcept { return imp_.max_size(); }
  void swap(Set& o) noexcept { imp_.swap(o.imp_); }

  pair<iterator, bool> insert(const key_type& k) {
    // The tree answers with its mutable iterator, so the pair is rebuilt around the constant one
    // before it reaches the caller; the flag passes through unchanged.
    pair<typename Tree::iterator, bool> r = imp_.insert_unique(k);
    return pair<iterator, bool>(r.first, r.second);
  }
  iterator insert(iterator hint, const key_type& k) {
    // A constant iterator does not fit the tree's modifying interface, so a mutable one is made
    // from the same node. The hint must therefore belong to this set.
    return imp_.insert_unique(typename Tree::iterator(hint.node_), k);
  }
  template <class It>
  void insert(It first, It last) {
    imp_.insert_unique_range(first, last);
  }
  void erase(iterator pos) noexcept { imp_.erase(typename Tree::iterator(pos.node_)); }
  size_type erase(const key_type& k) noexcept { return imp_.erase(k); }
  void erase(iterator first, iterator last) noexcept {
    imp_.erase(typename Tree::iterator(first.node_), typename Tree::iterator(last.node_));
  }
  void clear() noexcept { imp_.clear(); }

  iterator find(const key_type& k) const noexcept { return imp_.find(k); }
  size_type count(const key_type& k) const noexcept { return imp_.count(k); }
  iterator lower_bound(const key_type& k) const noexcept { return imp_.lower_bound(k); }
  iterator upper_bound(const key_type& k) const noexcept { return imp_.upper_bound(k); }
  pair<iterator, iterator> equal_range(const key_type& k) const noexcept { return imp_.equal_range(k); }
  key_compare key_comp() const { return imp_.key_comp(); }
  allocator& get_allocator() const noexcept { return imp_.get_allocator(); }

  // Same size and the same keys in the same order.
  bool equal_cont(const Set& o) const {
    // This test also keeps the loop in bounds, because only a is checked against its end. For {1,
    // 2, 3} against {1, 2} the sizes 3 and 2 differ and no element is read.
    if (size() != o.size()) return false;
    for (iterator a = begin(), b = o.begin(); a != end(); ++a, ++b) {
      // Keys are compared with their own != and not with the set's comparator, so two keys that
      // the ordering treats as equivalent can still make the sets unequal.
      if (*a != *b) return false;
    }
    return true;
  }

  // The tree, for tests of its structure.
  const Tree& tree() const noexcept { return imp_; }

 protected:
  Tree imp_;
};

}  // namespace impl

// With identity<K> the stored element is its own key, which is why K is passed as both key and
// value type.
template <class K, class Compare = less<K>, class Balancier = rb_tree_balancier>
class set : public impl::Set<bin_tree<K, K, identity<K>, Compare, Balancier>> {
  typedef impl::Set<bin_tree<K, K, identity<K>, Compare, Balancier>> base;

 public:
  explicit set(allocator& ma, const Compare& comp = Compare()) : base(ma, comp) {}
  template <class It>
  set(It first, It last, allocator& ma, const Compare& comp = Compare()) : base(first, last, ma, comp) {}
  set(const set& o, allocator& ma) : base(o, ma) {}
  set(const set& o) : base(o) {}
  set& operator=(const set& o) {
    // The base returns a reference to its own type, so the result is dropped and *this returned to
    // keep the derived type in chained assignments.
    base::operator=(o);
    return *this;
  }
};

}  // namespace viz

namespace viz_adp {

// A red-black set whose constructors without an allocator take
// viz::allocator::adaptor_allocator().
template <class K, class Compare = viz::less<K>, class Adp = std::integral_constant<bool, true>>
class set : public viz::set<K, Compare, viz::rb_tree_balancier> {
  typedef viz::set<K, Compare, viz::rb_tree_balancier> base;

 public:
  set() : base(viz::allocator::adaptor_allocator()) {}
  explicit set(const Compare& comp) : base(viz::allocator::adaptor_allocator(), comp) {}
  explicit set(viz::allocator& ma, const Compare& comp = Compare()) : base(ma, comp) {}
  set(const set& o) : base(o) {}
  set& operator=(const set& o) {
    base::operator=(o);
    return *this;
  }
};

}  // namespace viz_adp
