#pragma once
// Storage of the toolkit string: inline buffer, shared heap buffer and
// read-only view, told apart by `rsrv_` alone.
//
//   inline  rsrv_ == kInline (39 char / 9 wchar_t), text in bx_.buf_
//   heap    kInline < rsrv_ < npos, text at bx_.ptr_, an 8-byte atomic
//           reference count right in front of the text
//   view    rsrv_ == npos, bx_.ptr_ points at foreign characters
//
// A heap buffer is shared only between strings of the same allocator; every
// writer makes it private first when its count is above 1. The bodies live in
// string_storage.cpp, instantiated for char and wchar_t.

#include <cstddef>
#include <cstdint>

#include "viz/base/impl/string_traits.hpp"

namespace viz {

class allocator;

namespace impl {

// Layout constants of the string for character type C.
template <class C>
struct string_layout {
  static constexpr size_t kBufBytes = 40;
  static constexpr size_t kBufChars = kBufBytes / sizeof(C);
  // Capacity of the inline buffer; also the value of rsrv_ for inline text.
  static constexpr size_t kInline = kBufChars - 1;
  // The reference count in front of heap text, in elements of C.
  static constexpr size_t kCountElems = sizeof(size_t) / sizeof(C);
  // Elements of a heap block beyond its capacity: count plus terminator.
  static constexpr size_t kOverhead = kCountElems + 1;
};

// Tag of the constructors that make a read-only view.
struct string_view_tag {};

}  // namespace impl

// Raw storage for n elements of C from an allocator. Does not free: the
// string that asked for it owns the block.
template <class C>
class allocate_raw_chunk {
 public:
  static constexpr size_t max_size = (~static_cast<size_t>(0) - 8) / sizeof(C);

  // n == 0 gives null; n above max_size throws viz::bad_alloc through
  // viz::impl::throwBadAllocation(n); otherwise n * sizeof(C) bytes or the
  // allocator's failure.
  allocate_raw_chunk(size_t n, allocator& ma);
  allocate_raw_chunk(const allocate_raw_chunk&) = delete;
  allocate_raw_chunk& operator=(const allocate_raw_chunk&) = delete;

  C* p_;
};

template <class C, class Traits = char_traits<C>>
class string_base {
 public:
  typedef C value_type;
  typedef Traits traits_type;
  typedef size_t size_type;

  static constexpr size_t npos = ~static_cast<size_t>(0);

 protected:
  typedef impl::string_layout<C> layout;
  static constexpr size_t kInline = layout::kInline;
  static constexpr size_t kOverhead = layout::kOverhead;

  union Bxty {
    C* ptr_;
    C buf_[layout::kBufChars];
    size_t aux_[5];
  };

  // Empty inline string of allocator `ma`; `ma` must outlive the string.
  explicit string_base(allocator& ma) noexcept : rsrv_(kInline), size_(0), p_ma_(&ma) {
    bx_.buf_[0] = 0;
  }
  // Read-only view of n foreign characters (p may be null when n is 0).
  string_base(const C* p, size_t n, impl::string_view_tag) noexcept;
  ~string_base() {
    if (rsrv_ + 1 > layout::kBufChars) decrement_free_(bx_.ptr_, *p_ma_);
  }
  string_base(const string_base&) = delete;
  string_base& operator=(const string_base&) = delete;

  // ---- Checks; each raises before anything is changed. ----
  void chkRValue_(int line) const {
    if (rvalue_()) throwRValue_(line);
  }
  void rangeCheck_(int line, size_t pos) const {
    if (pos > size_) throwRange_(line, pos);
  }
  // `delta` read as signed: underflow when size + delta < 0, overflow when
  // size + delta + kOverhead wraps.
  static void overflowCheck_(int line, size_t size, size_t delta);
  // `count` read as unsigned: overflow when size + count + kOverhead wraps.
  static void countCheck_(int line, size_t size, size_t count);
  [[noreturn]] void throwRValue_(int line) const;
  [[noreturn]] void throwRange_(int line, size_t pos) const;

  // ---- Storage state. ----
  bool inline_() const noexcept { return rsrv_ <= kInline; }
  bool rvalue_() const noexcept { return rsrv_ == npos; }
  bool heap_() const noexcept { return !inline_() && !rvalue_(); }
  size_t counter_() const noexcept;
  bool shared_() const noexcept { return heap_() && counter_() > 1; }

  // Read pointer; never null (an empty view of null answers "").
  const C* c_str_() const noexcept {
    if (inline_()) return bx_.buf_;
    return bx_.ptr_ != nullptr ? bx_.ptr_ : emptyText_();
  }
  // Text pointer as stored (null for a view of null).
  const C* text_() const noexcept { return inline_() ? bx_.buf_ : bx_.ptr_; }
  C* text_() noexcept { return inline_() ? bx_.buf_ : bx_.ptr_; }
  // The text when one more character fits in place: inline, or a heap
  // buffer with room that no other string shares. Null otherwise (a view, a
  // shared or a full buffer), for the general path to handle.
  C* room_for_one_() noexcept {
    if (size_ >= rsrv_) return nullptr;
    if (inline_()) return bx_.buf_;
    if (rvalue_()) return nullptr;
    // The reference count sits in front of the heap text.
    if (__atomic_load_n(reinterpret_cast<size_t*>(bx_.ptr_) - 1, __ATOMIC_ACQUIRE) > 1) return nullptr;
    return bx_.ptr_;
  }
  // True when p lies inside this string's text [text, text + size_]; sets off.
  bool inside_(const C* p, size_t& off) const noexcept;
  static const C* emptyText_() noexcept;

  // Writable pointer: raises on a view, makes a shared buffer private.
  C* nc_str_(int line);
  // Writable pointer with room for n characters.
  C* my_ptr_(size_t n) { return grow_(n); }
  void eos_(size_t n) noexcept {
    text_()[n] = 0;
    size_ = n;
  }
  void eos_(C* p, size_t n) noexcept {
    p[n] = 0;
    size_ = n;
  }

  // ---- Storage algorithms (string_storage.cpp). Callers have made the
  // checks; none of these is entered on a view unless noted. ----
  C* grow_(size_t new_sz);
  C* enlarge_(size_t newres);
  void own_cpy_();
  void trim_(size_t off);
  void move_(size_t off, size_t num);
  void erase_(size_t off, size_t count);
  void tidy_(size_t new_sz) noexcept;
  static void decrement_free_(C* ptr, allocator& ma) noexcept;
  static void increment_(C* ptr) noexcept;

  void assign_(const string_base& rhs);
  void assign_(const string_base& rhs, size_t roff, size_t count);
  void assign_(size_t roff, size_t count);
  void assign_ptr_(const C* p, size_t n);
  void append_(size_t count, C ch);
  void append_(const string_base& rhs, size_t roff, size_t count);
  void append_(const C* ptr, size_t count);
  void insert_(size_t off, size_t count, C ch);
  void insert_(size_t off, size_t roff, size_t rcount);
  void insert_(size_t off, const C* ptr, size_t count);
  void replace_(size_t off, size_t count, size_t roff, size_t rcount);
  void replace_(size_t off, size_t count, const C* ptr, size_t rcount);
  void replace_(size_t off, size_t count, size_t rcount, C ch);
  void raw_resize_(size_t new_sz, bool use_buffer);
  void reserve_(size_t n);
  void shrink_();
  void swap_(string_base& rhs) noexcept;

  // Constructor bodies: copy under allocator `ma` (shares when it may), and
  // copy keeping the source's allocator (views stay views).
  void init_copy_(const string_base& rhs);
  void init_keep_(const string_base& rhs) noexcept;

  Bxty bx_;
  size_t rsrv_;
  size_t size_;
  allocator* p_ma_;

 private:
  size_t growth_(size_t m) const noexcept;
  void unshare_(size_t newlen, size_t head, size_t tail_off);
  void self_append_(size_t roff, size_t count);
  void foreign_append_(const C* src, size_t count);
};

extern template class allocate_raw_chunk<char>;
extern template class allocate_raw_chunk<wchar_t>;
extern template class string_base<char, char_traits<char>>;
extern template class string_base<wchar_t, char_traits<wchar_t>>;

}  // namespace viz
