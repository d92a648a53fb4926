#pragma once

// viz::hashtable: a chained hash table with prime bucket counts, and
// viz::hash_map on top of it.
//
// Each node keeps its key's full hash value, so growth relinks the nodes
// into the new buckets without hashing again. The table grows before an
// insertion that would make the element count exceed the bucket count, to
// the next listed prime (a fresh table has no buckets; its first insertion
// creates 53). Erasure never shrinks it; `clear` returns it to no buckets.
// Nodes come from the allocator's smallSizeAllocator(), the bucket vector and
// values that keep an allocator from the allocator itself, which must
// outlive the table. A failed insertion (viz::bad_alloc with the source
// "viz/hashtable", or a throwing value constructor) leaves the table
// unchanged. Not thread-safe.

#include <cstddef>
#include <iterator>
#include <new>

#include "viz/base/allocator.hpp"
#include "viz/base/construct.hpp"
#include "viz/base/functional.hpp"
#include "viz/base/pair.hpp"
#include "viz/base/vector.hpp"

namespace viz {

struct hashtable_node_base {
  hashtable_node_base* next_;  // next node of the same bucket, or null
  std::size_t hash_idx_;       // the key's full hash value
};

template <class V>
struct hashtable_node : hashtable_node_base {
  V value_;
};

// The smallest listed prime not below n (4294967291 beyond the list).
std::size_t next_hash_size(std::size_t n) noexcept;
// The largest listed prime below n (53 when none is).
std::size_t lower_hash_size(std::size_t n) noexcept;

// Bucket storage policy: the chain heads in a viz::vector.
struct hash_vectorbuckets {
  typedef vector<hashtable_node_base*> buckets_type;
};

// Bucket-count policy: the bucket count for a wanted element count.
struct hash_size {
  std::size_t operator()(std::size_t n) const noexcept { return next_hash_size(n); }
};

extern template class vector<hashtable_node_base*>;

namespace impl {

typedef vector<hashtable_node_base*> hash_buckets;

// The node after n in iteration order, or null.
hashtable_node_base* hashtable_next(const hashtable_node_base* n, const hash_buckets& b) noexcept;
// The first node in iteration order, or null.
hashtable_node_base* hashtable_first(const hash_buckets& b) noexcept;
// Makes room for `wanted` elements: grows to sizer(wanted) buckets when the
// bucket count is below `wanted`. Throws viz::bad_alloc before any node moves.
void hashtable_grow(hash_buckets& b, std::size_t wanted, std::size_t (*sizer)(std::size_t));
// Frees every node with drop and empties the bucket vector.
void hashtable_clear(hash_buckets& b, void (*drop)(hashtable_node_base*, void*), void* ctx) noexcept;
// Throws viz::bad_alloc with the source "viz/hashtable" for a node of n bytes.
[[noreturn]] void throwHashBadAlloc(allocator* a, std::size_t n);

template <class K, class V, class Hash, class KeyExtract, class Buckets>
class hashtable_base {
 protected:
  hashtable_base(allocator& ma, const Hash& h) : buckets_(ma), hash_func_(h) {}

  Buckets buckets_;
  KeyExtract get_key_;
  Hash hash_func_;
};

}  // namespace impl

template <class V, class Ref = V&, class Ptr = V*>
class hashtable_iterator {
 public:
  typedef std::forward_iterator_tag iterator_category;
  typedef V value_type;
  typedef std::ptrdiff_t difference_type;
  typedef Ptr pointer;
  typedef Ref reference;

  hashtable_iterator() noexcept : node_(nullptr), buckets_(nullptr) {}
  hashtable_iterator(hashtable_node_base* n, const impl::hash_buckets* b) noexcept : node_(n), buckets_(b) {}
  hashtable_iterator(const hashtable_iterator<V>& o) noexcept  // NOLINT: mutable to const
      : node_(o.node_), buckets_(o.buckets_) {}

  Ref operator*() const noexcept { return static_cast<hashtable_node<V>*>(node_)->value_; }
  Ptr operator->() const noexcept { return &**this; }
  hashtable_iterator& operator++() noexcept {
    node_ = impl::hashtable_next(node_, *buckets_);
    return *this;
  }
  hashtable_iterator operator++(int) noexcept {
    hashtable_iterator t(*this);
    ++*this;
    return t;
  }
  bool operator==(const hashtable_iterator& o) const noexcept { return node_ == o.node_; }
  bool operator!=(const hashtable_iterator& o) const noexcept { return node_ != o.node_; }

  hashtable_node_base* node_;
  const impl::hash_buckets* buckets_;
};

template <class K, class V, class Hash, class KeyExtract, class Equals,
          class BucketPolicy = hash_vectorbuckets, class SizePolicy = hash_size>
class hashtable
    : public impl::hashtable_base<K, V, Hash, KeyExtract, typename BucketPolicy::buckets_type> {
  typedef impl::hashtable_base<K, V, Hash, KeyExtract, typename BucketPolicy::buckets_type> base;
  typedef hashtable_node<V> node_type;

 public:
  typedef K key_type;
  typedef V value_type;
  typedef std::size_t size_type;
  typedef Hash hasher;
  typedef Equals key_equal;
  typedef hashtable_iterator<V> iterator;
  typedef hashtable_iterator<V, const V&, const V*> const_iterator;

  explicit hashtable(allocator& ma, const Hash& h = Hash(), const Equals& eq = Equals())
      : base(ma, h), key_equals_(eq), p_sba_(&ma.smallSizeAllocator()), cur_size_(0) {}
  hashtable(const hashtable& o, allocator& ma) : hashtable(ma, o.hash_func_, o.key_equals_) {
    try {
      for (const_iterator i = o.begin(); i != o.end(); ++i) insert_equal(*i);
    } catch (...) {
      clear();
      throw;
    }
  }
  hashtable(const hashtable& o) : hashtable(o, o.buckets_.get_allocator()) {}
  ~hashtable() { clear(); }
  hashtable& operator=(const hashtable& o) {
    if (this != &o) {
      hashtable tmp(o, this->buckets_.get_allocator());
      swap(tmp);
    }
    return *this;
  }

  size_type size() const noexcept { return cur_size_; }
  size_type byte_size() const noexcept {
    return cur_size_ * sizeof(node_type) + this->buckets_.capacity() * sizeof(hashtable_node_base*);
  }
  size_type max_size() const noexcept { return static_cast<size_type>(-1) / sizeof(node_type); }
  bool empty() const noexcept { return cur_size_ == 0; }
  void swap(hashtable& o) noexcept {
    this->buckets_.swap(o.buckets_);
    swapv_(this->get_key_, o.get_key_);
    swapv_(this->hash_func_, o.hash_func_);
    swapv_(key_equals_, o.key_equals_);
    swapv_(p_sba_, o.p_sba_);
    swapv_(cur_size_, o.cur_size_);
  }
  iterator begin() noexcept { return iterator(impl::hashtable_first(this->buckets_), &this->buckets_); }
  iterator end() noexcept { return iterator(nullptr, &this->buckets_); }
  const_iterator begin() const noexcept {
    return const_iterator(impl::hashtable_first(this->buckets_), &this->buckets_);
  }
  const_iterator end() const noexcept { return const_iterator(nullptr, &this->buckets_); }
  size_type bucket_count() const noexcept { return this->buckets_.size(); }
  size_type elems_in_bucket(size_type i) const noexcept {
    size_type n = 0;
    for (const hashtable_node_base* p = this->buckets_[i]; p != nullptr; p = p->next_) ++n;
    return n;
  }
  hasher hash_funct() const { return this->hash_func_; }
  key_equal key_eq() const { return key_equals_; }
  allocator& get_allocator() const noexcept { return this->buckets_.get_allocator(); }

  // Adds v unless an equal key is present; returns the element with v's key
  // and whether it was added.
  pair<iterator, bool> insert_unique(const V& v) { return insert_unique_(this->get_key_(v), v); }
  // As insert_unique; the key form builds the value as V(k, args...,
  // allocator) (a map's default value when no args are given).
  template <class... Args>
  pair<iterator, bool> insert_unique(const K& k, const Args&... args) {
    return insert_unique_(k, k, args...);
  }
  // Adds v after the first element with an equal key, or at the front of its
  // bucket.
  iterator insert_equal(const V& v) {
    impl::hashtable_grow(this->buckets_, cur_size_ + 1, &size_policy_);
    const K& k = this->get_key_(v);
    const size_type h = this->hash_func_(k);
    hashtable_node_base*& head = this->buckets_[h % bucket_count()];
    node_type* n = new_node_(h, v);
    hashtable_node_base* p = head;
    while (p != nullptr && !key_equals_(key_(p), k)) p = p->next_;
    if (p != nullptr) {
      n->next_ = p->next_;
      p->next_ = n;
    } else {
      n->next_ = head;
      head = n;
    }
    ++cur_size_;
    return iterator(n, &this->buckets_);
  }
  // The element with v's key, added from v when absent.
  V& find_or_insert(const V& v) { return *insert_unique(v).first; }

  iterator find(const K& k) noexcept { return iterator(find_(k), &this->buckets_); }
  const_iterator find(const K& k) const noexcept { return const_iterator(find_(k), &this->buckets_); }
  size_type count(const K& k) const noexcept {
    size_type n = 0;
    for (hashtable_node_base* p = find_(k); p != nullptr && key_equals_(key_(p), k); p = p->next_) ++n;
    return n;
  }
  pair<iterator, iterator> equal_range(const K& k) noexcept {
    hashtable_node_base* first = find_(k);
    if (first == nullptr) return pair<iterator, iterator>(end(), end());
    hashtable_node_base* last = first;
    while (last != nullptr && key_equals_(key_(last), k)) last = impl::hashtable_next(last, this->buckets_);
    return pair<iterator, iterator>(iterator(first, &this->buckets_), iterator(last, &this->buckets_));
  }

  // Returns the number removed.
  size_type erase(const K& k) noexcept {
    size_type n = 0;
    for (hashtable_node_base* p = find_(k); p != nullptr && key_equals_(key_(p), k);) {
      hashtable_node_base* next = p->next_;
      unlink_(p);
      ++n;
      p = next;
    }
    return n;
  }
  void erase(iterator pos) noexcept {
    if (pos.node_ != nullptr) unlink_(pos.node_);
  }
  void erase(iterator first, iterator last) noexcept {
    while (first != last) erase(first++);
  }
  // Grows to at least sizer(n) buckets; never shrinks.
  void resize(size_type n) { impl::hashtable_grow(this->buckets_, n, &size_policy_); }
  // Frees every element and every bucket.
  void clear() noexcept {
    impl::hashtable_clear(this->buckets_, &drop_, this);
    cur_size_ = 0;
  }

 private:
  template <class P>
  static void swapv_(P& a, P& b) noexcept {
    P t = a;
    a = b;
    b = t;
  }
  static std::size_t size_policy_(std::size_t n) { return SizePolicy()(n); }
  // Looks k up; when absent builds a node from build_args.
  template <class... Args>
  pair<iterator, bool> insert_unique_(const K& k, const Args&... build_args) {
    impl::hashtable_grow(this->buckets_, cur_size_ + 1, &size_policy_);
    const size_type h = this->hash_func_(k);
    hashtable_node_base*& head = this->buckets_[h % bucket_count()];
    for (hashtable_node_base* p = head; p != nullptr; p = p->next_) {
      if (key_equals_(key_(p), k)) return pair<iterator, bool>(iterator(p, &this->buckets_), false);
    }
    node_type* n = new_node_(h, build_args...);
    n->next_ = head;
    head = n;
    ++cur_size_;
    return pair<iterator, bool>(iterator(n, &this->buckets_), true);
  }
  const K& key_(const hashtable_node_base* p) const {
    return this->get_key_(static_cast<const node_type*>(p)->value_);
  }
  hashtable_node_base* find_(const K& k) const noexcept {
    if (bucket_count() == 0) return nullptr;
    for (hashtable_node_base* p = this->buckets_[this->hash_func_(k) % bucket_count()]; p != nullptr;
         p = p->next_) {
      if (key_equals_(key_(p), k)) return p;
    }
    return nullptr;
  }
  template <class... Args>
  node_type* new_node_(size_type h, const Args&... args) {
    node_type* n = static_cast<node_type*>(p_sba_->allocateNoThrow(sizeof(node_type)));
    if (n == nullptr) impl::throwHashBadAlloc(p_sba_, sizeof(node_type));
    try {
      build_(&n->value_, args...);
    } catch (...) {
      p_sba_->deallocate(n);
      throw;
    }
    n->hash_idx_ = h;
    return n;
  }
  void build_(V* p, const V& v) { ::new (static_cast<void*>(p)) V(impl::copy_with(v, get_allocator())); }
  template <class A, class... Rest>
  void build_(V* p, const A& a, const Rest&... rest) {
    ::new (static_cast<void*>(p)) V(a, rest..., get_allocator());
  }
  void unlink_(hashtable_node_base* n) noexcept {
    hashtable_node_base** link = &this->buckets_[n->hash_idx_ % bucket_count()];
    while (*link != n) link = &(*link)->next_;
    *link = n->next_;
    drop_(n, this);
    --cur_size_;
  }
  static void drop_(hashtable_node_base* n, void* ctx) noexcept {
    hashtable* t = static_cast<hashtable*>(ctx);
    static_cast<node_type*>(n)->value_.~V();
    t->p_sba_->deallocate(n);
  }

  Equals key_equals_;
  allocator* p_sba_;
  size_type cur_size_;
};

}  // namespace viz
