// The prime bucket counts and the type-independent work of the hash tables.

#include "viz/base/hashtable.hpp"

#include "viz/base/allocator.hpp"

namespace viz {

template class vector<hashtable_node_base*>;

namespace {

const std::size_t kPrimes[] = {
    53ul,        97ul,        193ul,       389ul,       769ul,        1543ul,       3079ul,
    6151ul,      12289ul,     24593ul,     49157ul,     98317ul,      196613ul,     393241ul,
    786433ul,    1572869ul,   3145739ul,   6291469ul,   12582917ul,   25165843ul,   50331653ul,
    100663319ul, 201326611ul, 402653189ul, 805306457ul, 1610612741ul, 3221225473ul, 4294967291ul,
};
constexpr std::size_t kPrimeCount = sizeof(kPrimes) / sizeof(kPrimes[0]);

// Index of the first listed prime not below n (kPrimeCount when none is).
std::size_t lowerBound(std::size_t n) noexcept {
  std::size_t first = 0;
  std::size_t len = kPrimeCount;
  while (len > 0) {
    const std::size_t half = len / 2;
    if (kPrimes[first + half] < n) {
      first += half + 1;
      len -= half + 1;
    } else {
      len = half;
    }
  }
  return first;
}

// The prime list is constant data; touching both functions once at load
// time keeps their first call off any hot path.
const std::size_t kWarmUp = next_hash_size(0) + lower_hash_size(0);

}  // namespace

std::size_t next_hash_size(std::size_t n) noexcept {
  const std::size_t i = lowerBound(n);
  return i == kPrimeCount ? kPrimes[kPrimeCount - 1] : kPrimes[i];
}

std::size_t lower_hash_size(std::size_t n) noexcept {
  const std::size_t i = lowerBound(n);
  return i == 0 ? kPrimes[0] : kPrimes[i - 1];
}

namespace impl {

hashtable_node_base* hashtable_first(const hash_buckets& b) noexcept {
  for (hashtable_node_base* head : b) {
    if (head != nullptr) return head;
  }
  return nullptr;
}

hashtable_node_base* hashtable_next(const hashtable_node_base* n, const hash_buckets& b) noexcept {
  if (n->next_ != nullptr) return n->next_;
  const std::size_t count = b.size();
  for (std::size_t i = n->hash_idx_ % count + 1; i < count; ++i) {
    if (b[i] != nullptr) return b[i];
  }
  return nullptr;
}

void hashtable_grow(hash_buckets& b, std::size_t wanted, std::size_t (*sizer)(std::size_t)) {
  const std::size_t old_count = b.size();
  if (old_count >= wanted) return;
  const std::size_t m = sizer(wanted);
  if (m <= old_count) return;
  // Fully built before any node moves: a failure leaves the table as it was.
  hash_buckets fresh(m, nullptr, b.get_allocator());
  for (std::size_t i = 0; i < old_count; ++i) {
    while (hashtable_node_base* n = b[i]) {
      b[i] = n->next_;
      hashtable_node_base*& head = fresh[n->hash_idx_ % m];
      n->next_ = head;
      head = n;
    }
  }
  b.swap(fresh);
}

void hashtable_clear(hash_buckets& b, void (*drop)(hashtable_node_base*, void*), void* ctx) noexcept {
  for (hashtable_node_base*& head : b) {
    while (hashtable_node_base* n = head) {
      head = n->next_;
      drop(n, ctx);
    }
  }
  b.clear();
}

[[noreturn]] void throwHashBadAlloc(allocator* a, std::size_t n) {
  throwAllocatorBadAlloc(a, n, 0, "viz/hashtable", __LINE__, __builtin_return_address(0), true);
}

}  // namespace impl
}  // namespace viz
