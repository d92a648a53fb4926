#pragma once

// viz::vector: a growable array whose storage comes from an explicit
// allocator (which must outlive the vector).
//
// Growth: when an operation needs more room than the capacity, the new
// capacity is the old size plus the larger of the old size and the number of
// added elements, so appending one element at a time doubles the capacity
// and the first append allocates room for one.
//
// Failures: an allocation that fails throws viz::bad_alloc and an element
// copy that throws is passed on; in both cases an operation that grows,
// inserts or assigns leaves the vector as it was. Erasure moves later
// elements up by assignment. Elements that keep an
// allocator (strings, containers) are copied onto the vector's allocator.
// Not thread-safe.

#include <cstddef>
#include <cstring>
#include <new>
#include <type_traits>

#include "viz/base/allocator.hpp"
#include "viz/base/construct.hpp"

namespace viz {

namespace impl {
// Throws the out-of-range error for an index past the end of a vector.
[[noreturn]] void throwVectorIndex(std::size_t idx, std::size_t size);
}  // namespace impl

template <class T>
class vector {
 public:
  typedef T value_type;
  typedef T* iterator;
  typedef const T* const_iterator;
  typedef T& reference;
  typedef const T& const_reference;
  typedef std::size_t size_type;

  explicit vector(allocator& ma) noexcept
      : start_(nullptr), finish_(nullptr), buffer_end_(nullptr), p_ma_(&ma) {}
  vector(size_type n, const T& v, allocator& ma) : vector(ma) { resize(n, v); }
  // Copies onto `ma`.
  vector(const vector& o, allocator& ma) : vector(ma) { assign(o.begin(), o.end()); }
  // Copies onto o's allocator.
  vector(const vector& o) : vector(*o.p_ma_) { assign(o.begin(), o.end()); }
  ~vector() { release_(); }

  vector& operator=(const vector& o) {
    if (this != &o) assign(o.begin(), o.end());
    return *this;
  }

  iterator begin() noexcept { return start_; }
  iterator end() noexcept { return finish_; }
  const_iterator begin() const noexcept { return start_; }
  const_iterator end() const noexcept { return finish_; }
  size_type size() const noexcept { return static_cast<size_type>(finish_ - start_); }
  size_type capacity() const noexcept { return static_cast<size_type>(buffer_end_ - start_); }
  bool empty() const noexcept { return start_ == finish_; }
  size_type max_size() const noexcept { return static_cast<size_type>(-1) / 2 / sizeof(T); }
  allocator& get_allocator() const noexcept { return *p_ma_; }

  T& operator[](size_type i) noexcept { return start_[i]; }
  const T& operator[](size_type i) const noexcept { return start_[i]; }
  // As operator[], but an index past the end throws viz::out_of_range.
  T& at(size_type i) {
    if (i >= size()) impl::throwVectorIndex(i, size());
    return start_[i];
  }
  const T& at(size_type i) const {
    if (i >= size()) impl::throwVectorIndex(i, size());
    return start_[i];
  }
  T& front() noexcept { return *start_; }
  const T& front() const noexcept { return *start_; }
  T& back() noexcept { return finish_[-1]; }
  const T& back() const noexcept { return finish_[-1]; }
  T* data() noexcept { return start_; }
  const T* data() const noexcept { return start_; }

  // Makes room for n elements without changing the contents.
  void reserve(size_type n) {
    if (n > capacity()) reallocate_(n);
  }

  void push_back(const T& v) { insert(finish_, size_type(1), v); }
  void pop_back() noexcept { (--finish_)->~T(); }

  // Shortens the vector or appends copies of v (default values for the
  // first form; null for pointers, 0 for numbers).
  void resize(size_type n) { resize_(n, nullptr); }
  void resize(size_type n, const T& v) { resize_(n, &v); }

  // Inserts before pos; returns the position of the first inserted element.
  // v may be an element of this vector.
  iterator insert(iterator pos, const T& v) { return insert(pos, size_type(1), v); }
  iterator insert(iterator pos, size_type n, const T& v) {
    const size_type at = static_cast<size_type>(pos - start_);
    if constexpr (std::is_trivially_copyable<T>::value) {
      // The in-place path moves the tail before copying, so v is read first.
      const T local = v;
      return insert_n_(at, n, [&local](T* slot, size_type) { ::new (static_cast<void*>(slot)) T(local); });
    } else {
      allocator& ma = *p_ma_;
      return insert_n_(at, n, [&v, &ma](T* slot, size_type) {
        ::new (static_cast<void*>(slot)) T(impl::copy_with(v, ma));
      });
    }
  }
  template <class It, class = typename std::enable_if<!std::is_integral<It>::value>::type>
  iterator insert(iterator pos, It first, It last) {
    const size_type at = static_cast<size_type>(pos - start_);
    if (at != size()) {
      // The range may lie in this vector; take it out before anything moves.
      vector tmp(*p_ma_);
      tmp.insert(tmp.end(), first, last);
      const T* src = tmp.start_;
      return insert_n_(at, tmp.size(), [this, src](T* slot, size_type i) {
        ::new (static_cast<void*>(slot)) T(impl::copy_with<T>(src[i], *p_ma_));
      });
    }
    size_type n = 0;
    for (It i = first; i != last; ++i) ++n;
    allocator& ma = *p_ma_;
    return insert_n_(at, n, [&first, &ma](T* slot, size_type) {
      ::new (static_cast<void*>(slot)) T(impl::copy_with<T>(*first, ma));
      ++first;
    });
  }

  // Later elements move up; returns the position after the erased ones.
  iterator erase(iterator pos) { return erase(pos, pos + 1); }
  iterator erase(iterator first, iterator last) {
    if (first == last) return first;
    const size_type n = static_cast<size_type>(last - first);
    const size_type tail = static_cast<size_type>(finish_ - last);
    if constexpr (std::is_trivially_copyable<T>::value) {
      if (tail != 0) std::memmove(static_cast<void*>(first), last, tail * sizeof(T));
    } else {
      for (size_type i = 0; i < tail; ++i) first[i] = last[i];
      for (T* p = finish_ - n; p != finish_; ++p) p->~T();
    }
    finish_ -= n;
    return first;
  }

  void clear() noexcept {
    destroy_range_(start_, finish_);
    finish_ = start_;
  }

  // Replaces the contents with a copy of [first, last); the storage is
  // reallocated only when the capacity is too small.
  template <class It>
  void assign(It first, It last) {
    vector tmp(*p_ma_);
    tmp.insert(tmp.end(), first, last);
    // Copies of non-trivial elements may throw, so they are all built
    // before the old contents go.
    if (!std::is_trivially_copyable<T>::value || tmp.size() > capacity()) {
      swap(tmp);
      return;
    }
    clear();
    insert(finish_, tmp.begin(), tmp.end());
  }

  // Exchanges contents and allocators.
  void swap(vector& o) noexcept {
    swap_(start_, o.start_);
    swap_(finish_, o.finish_);
    swap_(buffer_end_, o.buffer_end_);
    swap_(p_ma_, o.p_ma_);
  }

 private:
  template <class P>
  static void swap_(P& a, P& b) noexcept {
    P t = a;
    a = b;
    b = t;
  }
  static void destroy_range_(T* first, T* last) noexcept {
    if constexpr (!std::is_trivially_destructible<T>::value) {
      for (; first != last; ++first) first->~T();
    }
  }
  void release_() noexcept {
    destroy_range_(start_, finish_);
    if (start_ != nullptr) {
      p_ma_->deallocate(start_);
      start_ = nullptr;
    }
  }

  void resize_(size_type n, const T* v) {
    const size_type s = size();
    if (n <= s) {
      erase(start_ + n, finish_);
      return;
    }
    if (v != nullptr) {
      insert(finish_, n - s, *v);
    } else {
      const T def = impl::default_with<T>(*p_ma_);
      insert(finish_, n - s, def);
    }
  }

  // Builds n new elements at index `at` with make(slot, i). In place when
  // the capacity suffices and nothing needs to move (or the elements are
  // plain data, moved with memmove); otherwise everything is built in a new
  // buffer first, so a failure leaves this vector untouched.
  template <class Make>
  iterator insert_n_(size_type at, size_type n, Make make) {
    if (n == 0) return start_ + at;
    const size_type s = size();
    if (n > max_size() - s) impl::throwBadAllocation(n);
    const bool grow = s + n > capacity();
    if (!grow && (at == s || std::is_trivially_copyable<T>::value)) {
      if (at != s) std::memmove(static_cast<void*>(start_ + at + n), start_ + at, (s - at) * sizeof(T));
      size_type done = 0;
      try {
        for (; done < n; ++done) make(start_ + at + done, done);
      } catch (...) {
        destroy_range_(start_ + at, start_ + at + done);
        if (at != s) std::memmove(static_cast<void*>(start_ + at), start_ + at + n, (s - at) * sizeof(T));
        throw;
      }
      finish_ += n;
      return start_ + at;
    }
    const size_type cap = grow ? s + (s > n ? s : n) : capacity();
    if (cap > max_size()) impl::throwBadAllocation(cap);
    T* fresh = static_cast<T*>(p_ma_->allocate(cap * sizeof(T)));
    size_type head = 0;
    size_type made = 0;
    try {
      uninitialized_copy<T>(start_, start_ + at, fresh, *p_ma_);
      head = at;
      for (; made < n; ++made) make(fresh + at + made, made);
      uninitialized_copy<T>(start_ + at, finish_, fresh + at + n, *p_ma_);
    } catch (...) {
      destroy_range_(fresh + at, fresh + at + made);
      destroy_range_(fresh, fresh + head);
      p_ma_->deallocate(fresh);
      throw;
    }
    release_();
    start_ = fresh;
    finish_ = fresh + s + n;
    buffer_end_ = fresh + cap;
    return start_ + at;
  }

  // Moves the elements into a new buffer of `cap` elements.
  void reallocate_(size_type cap) {
    if (cap > max_size()) impl::throwBadAllocation(cap);
    T* fresh = static_cast<T*>(p_ma_->allocate(cap * sizeof(T)));
    const size_type s = size();
    try {
      uninitialized_copy<T>(start_, finish_, fresh, *p_ma_);
    } catch (...) {
      p_ma_->deallocate(fresh);
      throw;
    }
    release_();
    start_ = fresh;
    finish_ = fresh + s;
    buffer_end_ = fresh + cap;
  }

  T* start_;
  T* finish_;
  T* buffer_end_;
  allocator* p_ma_;
};

}  // namespace viz
