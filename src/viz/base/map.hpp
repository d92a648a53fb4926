#pragma once

// viz::map: an ordered map over viz::bin_tree (red-black unless another
// policy is named). Its elements are viz::pair<const K, T>; keys and mapped
// values that keep an allocator (strings, containers) are built with the
// map's allocator, which must outlive the map. Inserting throws
// viz::bad_alloc when no node can be had and then leaves the map unchanged.
// Not thread-safe.

#include "viz/base/functional.hpp"
#include "viz/base/pair.hpp"
#include "viz/base/tree.hpp"

namespace viz {

namespace impl {

// Throws the out-of-range error "key does not exist in the map".
[[noreturn]] void throwMissingKey(const char* file, int line);

// The map interface over a tree (or a hash table) of pair<const K, T>.
template <class K, class T, class Tree>
class Map {
 public:
  typedef K key_type;
  typedef T mapped_type;
  typedef typename Tree::value_type value_type;
  typedef typename Tree::size_type size_type;
  typedef typename Tree::iterator iterator;
  typedef typename Tree::const_iterator const_iterator;

  explicit Map(allocator& ma) : imp_(ma) {}
  template <class C>
  Map(allocator& ma, const C& comp) : imp_(ma, comp) {}
  Map(const Map& o, allocator& ma) : imp_(o.imp_, ma) {}
  Map(const Map& o) : imp_(o.imp_) {}
  Map& operator=(const Map& o) {
    imp_ = o.imp_;
    return *this;
  }

  iterator begin() noexcept { return imp_.begin(); }
  iterator end() noexcept { return imp_.end(); }
  const_iterator begin() const noexcept { return imp_.begin(); }
  const_iterator end() const noexcept { return imp_.end(); }
  bool empty() const noexcept { return imp_.empty(); }
  size_type size() const noexcept { return imp_.size(); }
  size_type byte_size() const noexcept { return imp_.byte_size(); }
  size_type max_size() const noexcept { return imp_.max_size(); }
  void swap(Map& o) noexcept { imp_.swap(o.imp_); }
  allocator& get_allocator() const noexcept { return imp_.get_allocator(); }

  // Adds the element unless its key is present; returns the position of the
  // element with that key and whether it was added.
  pair<iterator, bool> insert(const value_type& v) { return imp_.insert_unique(v); }
  pair<iterator, bool> insert(const K& k, const T& v) { return imp_.insert_unique(k, v); }
  // The mapped value of k, added as a default value when k is absent.
  T& operator[](const K& k) { return imp_.insert_unique(k).first->second; }
  // The mapped value of k; an absent key throws viz::out_of_range.
  T& at(const K& k) { return elem_(imp_.find(k), imp_.end())->second; }
  const T& at(const K& k) const { return elem_(imp_.find(k), imp_.end())->second; }
  const T& operator[](const K& k) const { return at(k); }
  // As `at`.
  T& elem(const K& k) { return at(k); }
  const T& elem(const K& k) const { return at(k); }

  void erase(iterator pos) noexcept { imp_.erase(pos); }
  size_type erase(const K& k) noexcept { return imp_.erase(k); }
  void erase(iterator first, iterator last) noexcept { imp_.erase(first, last); }
  void clear() noexcept { imp_.clear(); }

  iterator find(const K& k) noexcept { return imp_.find(k); }
  const_iterator find(const K& k) const noexcept { return imp_.find(k); }
  size_type count(const K& k) const noexcept { return imp_.count(k); }

  // Same size and equal elements in the same order.
  bool equal_cont(const Map& o) const {
    if (size() != o.size()) return false;
    for (const_iterator a = begin(), b = o.begin(); a != end(); ++a, ++b) {
      if (!(a->first == b->first) || !(a->second == b->second)) return false;
    }
    return true;
  }

  const Tree& container() const noexcept { return imp_; }

 protected:
  template <class It>
  static It elem_(It pos, It end) {
    if (pos == end) throwMissingKey("viz/map", __LINE__);
    return pos;
  }

  Tree imp_;
};

}  // namespace impl

template <class K, class T, class Compare = less<K>, class Balancier = rb_tree_balancier>
class map : public impl::Map<K, T, bin_tree<K, pair<const K, T>, select1st<pair<const K, T>>, Compare, Balancier>> {
  typedef bin_tree<K, pair<const K, T>, select1st<pair<const K, T>>, Compare, Balancier> tree_type;
  typedef impl::Map<K, T, tree_type> base;

 public:
  typedef typename tree_type::key_compare key_compare;

  explicit map(allocator& ma, const Compare& comp = Compare()) : base(ma, comp) {}
  map(const map& o, allocator& ma) : base(o, ma) {}
  map(const map& o) : base(o) {}
  map& operator=(const map& o) {
    base::operator=(o);
    return *this;
  }

  using base::erase;
  typename base::iterator lower_bound(const K& k) noexcept { return this->imp_.lower_bound(k); }
  typename base::const_iterator lower_bound(const K& k) const noexcept { return this->imp_.lower_bound(k); }
  typename base::iterator upper_bound(const K& k) noexcept { return this->imp_.upper_bound(k); }
  typename base::const_iterator upper_bound(const K& k) const noexcept { return this->imp_.upper_bound(k); }
  key_compare key_comp() const { return this->imp_.key_comp(); }
};

}  // namespace viz
