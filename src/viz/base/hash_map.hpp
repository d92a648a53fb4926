#pragma once

// viz::hash_map: the map interface over viz::hashtable, with elements
// viz::pair<const K, T>. See hashtable.hpp for growth, allocators and
// failures. Not thread-safe.

#include "viz/base/hashtable.hpp"
#include "viz/base/map.hpp"

namespace viz {

template <class K, class T, class Hash = hash<K>, class Equals = equal_to<K>,
          class BucketPolicy = hash_vectorbuckets>
class hash_map
    : public impl::Map<K, T, hashtable<K, pair<const K, T>, Hash, select1st<pair<const K, T>>, Equals, BucketPolicy>> {
  typedef hashtable<K, pair<const K, T>, Hash, select1st<pair<const K, T>>, Equals, BucketPolicy> table_type;
  typedef impl::Map<K, T, table_type> base;

 public:
  explicit hash_map(allocator& ma) : base(ma) {}
  hash_map(const hash_map& o, allocator& ma) : base(o, ma) {}
  hash_map(const hash_map& o) : base(o) {}
  hash_map& operator=(const hash_map& o) {
    base::operator=(o);
    return *this;
  }

  // The element with k, added with a default mapped value when absent;
  // tells whether it was added.
  pair<typename base::iterator, bool> find_or_insert(const K& k) { return this->imp_.insert_unique(k); }
  typename base::size_type bucket_count() const noexcept { return this->imp_.bucket_count(); }
  void resize(typename base::size_type n) { this->imp_.resize(n); }
};

}  // namespace viz
