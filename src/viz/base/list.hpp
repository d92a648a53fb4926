/*
 * The elements hang in a ring closed by head_, a link pair without a value that sits inside the
 * list object and serves as end(). An empty list is head_ pointing at itself, so insert and erase
 * need no null checks and no first or last case. Pushes and copies go through insert; pops, clear
 * and the destructor go through erase. Assignment and swap instead hand over whole chains by
 * rewriting the links around the two heads.
 */
#pragma once

// viz::list: a doubly linked list on an explicit allocator (which must
// outlive the list). Each element is one node from the allocator; inserting
// throws viz::bad_alloc when no node can be had and then leaves the list
// unchanged. Elements that keep an allocator are copied onto the list's.
// Not thread-safe.

#include <cstddef>
#include <iterator>
#include <new>

#include "viz/base/allocator.hpp"
#include "viz/base/construct.hpp"

namespace viz {

struct list_node_base {
  list_node_base* next_;
  list_node_base* prev_;
};

template <class T>
class list {
  struct node : list_node_base {
    T value_;
  };

  template <class V, class N>
  class iter {
   public:
    typedef std::bidirectional_iterator_tag iterator_category;
    typedef T value_type;
    typedef std::ptrdiff_t difference_type;
    typedef V* pointer;
    typedef V& reference;

    iter() noexcept : n_(nullptr) {}
    explicit iter(N* n) noexcept : n_(n) {}
    // Compiles only where N2* converts to N*, so an iterator becomes a const_iterator but not the
    // reverse.
    template <class V2, class N2>
    iter(const iter<V2, N2>& o) noexcept : n_(o.n_) {}  // NOLINT: mutable to const
    // The cast to node holds only for an element. At end(), n_ is the bare head_, which has no
    // value_, so end() must not be dereferenced.
    V& operator*() const noexcept { return static_cast<node*>(const_cast<list_node_base*>(n_))->value_; }
    V* operator->() const noexcept { return &**this; }
    iter& operator++() noexcept {
      n_ = n_->next_;
      return *this;
    }
    iter operator++(int) noexcept {
      iter t(*this);
      n_ = n_->next_;
      return t;
    }
    iter& operator--() noexcept {
      n_ = n_->prev_;
      return *this;
    }
    iter operator--(int) noexcept {
      iter t(*this);
      n_ = n_->prev_;
      return t;
    }
    bool operator==(const iter& o) const noexcept { return n_ == o.n_; }
    bool operator!=(const iter& o) const noexcept { return n_ != o.n_; }

    N* n_;
  };

 public:
  typedef T value_type;
  typedef std::size_t size_type;
  typedef iter<T, list_node_base> iterator;
  typedef iter<const T, const list_node_base> const_iterator;

  explicit list(allocator& ma) noexcept : size_(0), p_ma_(&ma) { head_.next_ = head_.prev_ = &head_; }
  list(const list& o, allocator& ma) : list(ma) { insert_all_(o); }
  list(const list& o) : list(*o.p_ma_) { insert_all_(o); }
  ~list() { clear(); }
  list& operator=(const list& o) {
    if (this != &o) {
      // The copy is complete before anything here changes, so a throw leaves this list as it was.
      // It uses this list's allocator, which therefore survives the swap; tmp then frees the old
      // nodes.
      list tmp(o, *p_ma_);
      swap(tmp);
    }
    return *this;
  }

  iterator begin() noexcept { return iterator(head_.next_); }
  iterator end() noexcept { return iterator(&head_); }
  const_iterator begin() const noexcept { return const_iterator(head_.next_); }
  const_iterator end() const noexcept { return const_iterator(&head_); }
  size_type size() const noexcept { return size_; }
  bool empty() const noexcept { return size_ == 0; }
  allocator& get_allocator() const noexcept { return *p_ma_; }
  T& front() noexcept { return *begin(); }
  T& back() noexcept { return *iterator(head_.prev_); }
  const T& front() const noexcept { return *begin(); }
  const T& back() const noexcept { return *const_iterator(head_.prev_); }

  // Inserts a copy of v before pos and returns its position.
  iterator insert(iterator pos, const T& v) {
    node* n = static_cast<node*>(p_ma_->allocate(sizeof(node)));
    try {
      ::new (static_cast<void*>(&n->value_)) T(impl::copy_with(v, *p_ma_));
    } catch (...) {
      p_ma_->deallocate(n);
      throw;
    }
    // Linking starts only after the steps that can throw. Putting X between A and B sets X.next_ =
    // B, X.prev_ = A, A.next_ = X, B.prev_ = X; B.prev_ goes last because it is the way to A.
    list_node_base* at = pos.n_;
    n->next_ = at;
    n->prev_ = at->prev_;
    at->prev_->next_ = n;
    at->prev_ = n;
    ++size_;
    return iterator(n);
  }
  void push_back(const T& v) { insert(end(), v); }
  void push_front(const T& v) { insert(begin(), v); }

  // Returns the position after the erased element.
  iterator erase(iterator pos) noexcept {
    list_node_base* b = pos.n_;
    // Read before the node is freed, since the caller continues from it. pos must be an element,
    // so the pops need a non-empty list.
    list_node_base* next = b->next_;
    b->prev_->next_ = next;
    next->prev_ = b->prev_;
    node* n = static_cast<node*>(b);
    n->value_.~T();
    p_ma_->deallocate(n);
    --size_;
    return iterator(next);
  }
  iterator erase(iterator first, iterator last) noexcept {
    while (first != last) first = erase(first);
    return last;
  }
  void pop_front() noexcept { erase(begin()); }
  void pop_back() noexcept { erase(iterator(head_.prev_)); }
  void clear() noexcept { erase(begin(), end()); }

  // Exchanges contents and allocators.
  void swap(list& o) noexcept {
    list_node_base* a = empty() ? nullptr : &head_;
    list_node_base* b = o.empty() ? nullptr : &o.head_;
    // Saved because the first relink_ overwrites head_, while the second still needs the old
    // links.
    const list_node_base mine = head_;
    relink_(head_, b != nullptr ? o.head_ : head_, b != nullptr);
    relink_(o.head_, a != nullptr ? mine : o.head_, a != nullptr);
    const size_type s = size_;
    size_ = o.size_;
    o.size_ = s;
    allocator* m = p_ma_;
    p_ma_ = o.p_ma_;
    o.p_ma_ = m;
  }

 private:
  // Makes h the head of the chain that `from` headed, or empty.
  static void relink_(list_node_base& h, const list_node_base& from, bool take) noexcept {
    if (!take) {
      // An empty ring points at its own head, so copying its links would leave h pointing into the
      // other list.
      h.next_ = h.prev_ = &h;
      return;
    }
    h.next_ = from.next_;
    h.prev_ = from.prev_;
    // The end nodes still point at the old head; redirecting them closes the ring around h.
    h.next_->prev_ = &h;
    h.prev_->next_ = &h;
  }
  void insert_all_(const list& o) {
    try {
      for (const T& v : o) push_back(v);
    } catch (...) {
      clear();
      throw;
    }
  }

  list_node_base head_;
  size_type size_;
  allocator* p_ma_;
};

}  // namespace viz
