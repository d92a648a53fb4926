// Storage algorithms of the toolkit string: growth, sharing, un-sharing and
// the operations whose source lies inside the string itself.
#include "viz/base/impl/string_base.hpp"

#include <cstdint>

#include "viz/base/allocator.hpp"
#include "viz/base/impl/string_throw.hpp"

namespace viz {

namespace {

// The reference count sits in the 8 bytes in front of the heap text.
template <class C>
size_t* countOf(C* text) {
  return reinterpret_cast<size_t*>(text) - 1;
}

// Undoes the kCountElems offset added after allocation. Deallocation needs the start of the block,
// not the text pointer.
template <class C>
C* blockOf(C* text) {
  return text - impl::string_layout<C>::kCountElems;
}

// Narrows a view's text for the read-only error: at most 127 characters,
// never past the view's length (the foreign text need not be terminated),
// stopping at a terminator; wide characters above 0xFF become '?'.
template <class C>
void narrowForMessage(const C* text, size_t size, char (&out)[128]) {
  size_t n = 0;
  if (text != nullptr) {
    for (; n < size && n < sizeof(out) - 1 && text[n] != 0; ++n) {
      const uint64_t v = static_cast<uint64_t>(text[n]);
      // A negative char sign-extends when widened, so its upper bits are set as well. The sizeof
      // test keeps such narrow bytes from turning into '?'; the mask restores the byte, for
      // example 0xE9.
      out[n] = (sizeof(C) > 1 && (v >> 8) != 0) ? '?' : static_cast<char>(v & 0xFF);
    }
  }
  out[n] = 0;
}

}  // namespace

// n counts characters, including the overhead the callers add. The callers read p_ from a
// temporary and keep the pointer, so the block belongs to them from then on. The limit is tested
// before the multiplication by sizeof(C).
template <class C>
allocate_raw_chunk<C>::allocate_raw_chunk(size_t n, allocator& ma) : p_(nullptr) {
  if (n == 0) return;
  if (n > max_size) impl::throwBadAllocation(n);
  p_ = static_cast<C*>(ma.allocate(n * sizeof(C)));
}

// Makes a read-only view: a capacity of npos marks it, and the text is neither copied nor owned,
// so it must outlive the view. The const_cast only fits the pointer into the common field; growth
// refuses a view before writing.
template <class C, class T>
string_base<C, T>::string_base(const C* p, size_t n, impl::string_view_tag) noexcept
    : rsrv_(npos), size_(n), p_ma_(&allocator::null_allocator()) {
  bx_.ptr_ = const_cast<C*>(p);
}

template <class C, class T>
const C* string_base<C, T>::emptyText_() noexcept {
  static const C empty[1] = {0};
  return empty;
}

// ---- Checks ----

template <class C, class T>
void string_base<C, T>::overflowCheck_(int line, size_t size, size_t delta) {
  // delta is a signed change carried in a size_t. Size 10 with delta -4 gives 6 and passes; size 3
  // with delta -5 gives -2 and raises underflow.
  if (static_cast<ptrdiff_t>(delta) < 0) {
    if (static_cast<ptrdiff_t>(size + delta) < 0) impl::stringThrowUnderflow(line);
  } else {
    countCheck_(line, size, delta);
  }
}

template <class C, class T>
void string_base<C, T>::countCheck_(int line, size_t size, size_t count) {
  // Compares by subtraction because size + count could wrap. The first test keeps the subtraction
  // in the second from wrapping. Passing means size + count + kOverhead still fits.
  if (size > npos - kOverhead || count > npos - kOverhead - size) impl::stringThrowOverflow(line);
}

template <class C, class T>
void string_base<C, T>::throwRValue_(int line) const {
  char text[128];
  narrowForMessage(bx_.ptr_, size_, text);
  impl::stringThrowRValue(line, text);
}

template <class C, class T>
void string_base<C, T>::throwRange_(int line, size_t pos) const {
  impl::stringThrowOutOfRange(line, pos, 0, size_);
}

// ---- State ----

template <class C, class T>
size_t string_base<C, T>::counter_() const noexcept {
  // Zero stands for text without a count, inline or view. The acquire load pairs with the release
  // in decrement_free_, so a thread that sees itself as sole owner may write after the other
  // owners have finished with the text.
  if (!heap_()) return 0;
  return __atomic_load_n(countOf(bx_.ptr_), __ATOMIC_ACQUIRE);
}

template <class C, class T>
bool string_base<C, T>::inside_(const C* p, size_t& off) const noexcept {
  const C* t = text_();
  if (t == nullptr || p == nullptr) return false;
  // Compares as integers because ordering pointers into unrelated objects is not defined by the
  // language.
  const uintptr_t a = reinterpret_cast<uintptr_t>(p);
  const uintptr_t b = reinterpret_cast<uintptr_t>(t);
  // The end is included: a pointer to the terminator counts as inside with offset size_, and the
  // callers then clip its count to zero. off is set only on success.
  if (a < b || a - b > size_ * sizeof(C)) return false;
  off = (a - b) / sizeof(C);
  return true;
}

template <class C, class T>
void string_base<C, T>::increment_(C* ptr) noexcept {
  // The caller must already hold a reference, or the block could vanish before the count rises. A
  // failed exchange reloads cur, so the loop retries with the current count.
  size_t* cnt = countOf(ptr);
  size_t cur = __atomic_load_n(cnt, __ATOMIC_RELAXED);
  while (!__atomic_compare_exchange_n(cnt, &cur, cur + 1, true, __ATOMIC_ACQ_REL,
                                      __ATOMIC_RELAXED)) {
  }
}

template <class C, class T>
void string_base<C, T>::decrement_free_(C* ptr, allocator& ma) noexcept {
  size_t* cnt = countOf(ptr);
  size_t cur = __atomic_load_n(cnt, __ATOMIC_RELAXED);
  while (!__atomic_compare_exchange_n(cnt, &cur, cur - 1, true, __ATOMIC_ACQ_REL,
                                      __ATOMIC_RELAXED)) {
  }
  // After the exchange cur holds the count before the decrement, so 1 means this was the last
  // owner. ma must be the allocator the block came from, which is why buffers are shared only
  // between strings with the same allocator.
  if (cur == 1) ma.deallocate(blockOf(ptr));
}

// ---- Growth ----

template <class C, class T>
size_t string_base<C, T>::growth_(size_t m) const noexcept {
  // 2m > 3r decides whether the request or the 1.5x + 1 step wins; computed
  // wide so that neither side can wrap.
  const unsigned __int128 twice = static_cast<unsigned __int128>(m) * 2;
  const unsigned __int128 thrice = static_cast<unsigned __int128>(rsrv_) * 3;
  // With a capacity of 100, a request for 101 yields 151, because 202 does not exceed 300; a
  // request for 160 is taken exactly, because 320 does.
  if (twice > thrice) return m;
  return rsrv_ + rsrv_ / 2 + 1;
}

// Moves the text into a new private block with capacity newres, which must be at least size_; the
// length stays the same. The allocation precedes every change, so a failure leaves the string
// intact.
template <class C, class T>
C* string_base<C, T>::enlarge_(size_t newres) {
  if (rvalue_()) throwRValue_(__LINE__);
  if (static_cast<ptrdiff_t>(newres) < 0) impl::stringThrowUnderflow(__LINE__);
  if (newres > npos - kOverhead) impl::stringThrowOverflow(__LINE__);
  C* blk = allocate_raw_chunk<C>(newres + kOverhead, *p_ma_).p_;
  C* np = blk + layout::kCountElems;
  const bool heap = heap_();
  C* old = heap ? bx_.ptr_ : bx_.buf_;
  T::copy(np, old, size_);
  np[size_] = 0;
  *countOf(np) = 1;
  // Other strings may still use the old block, so it is released through its count. Its text had
  // to be copied before this point, and before ptr_ is set, since inline text occupies the same
  // storage as the pointer.
  if (heap) decrement_free_(old, *p_ma_);
  bx_.ptr_ = np;
  rsrv_ = newres;
  return np;
}

// Returns private, writable text with room for new_sz characters, keeping the old text and size_.
// Callers write at offsets from the returned pointer and then set the new length with eos_;
// pointers taken earlier may be stale.
template <class C, class T>
C* string_base<C, T>::grow_(size_t new_sz) {
  if (rvalue_()) throwRValue_(__LINE__);
  // The old length is the lower bound because callers that shorten the text still read its tail
  // from the returned buffer.
  const size_t m = new_sz > size_ ? new_sz : size_;
  if (inline_()) {
    if (rsrv_ >= m) return bx_.buf_;
    return enlarge_(growth_(m));
  }
  if (rsrv_ < m) return enlarge_(growth_(m));
  if (counter_() <= 1) return bx_.ptr_;
  // The buffer is large enough but shared, so a private copy is needed. It gets exactly m
  // characters of room, without a growth step.
  if (m > kInline) return enlarge_(m);
  // The pointer is saved first, since writing to the inline buffer overwrites it.
  C* old = bx_.ptr_;
  T::copy(bx_.buf_, old, size_);
  bx_.buf_[size_] = 0;
  rsrv_ = kInline;
  decrement_free_(old, *p_ma_);
  return bx_.buf_;
}

// Replaces a shared heap buffer by private text of length newlen made of the
// first `head` characters and the characters from tail_off on: inline when it
// fits, else a block of exactly newlen. Allocation comes first, so a failure
// leaves the string as it was.
template <class C, class T>
void string_base<C, T>::unshare_(size_t newlen, size_t head, size_t tail_off) {
  C* old = bx_.ptr_;
  // Removing 3 characters at offset 5 from a text of 20 arrives as newlen 17, head 5, tail_off 8,
  // so tail is 12.
  const size_t tail = newlen - head;
  // Never true for a length the string holds, but it shows the optimiser
  // that newlen + kOverhead below cannot wrap, else it warns of a copy
  // bounded by a wrapped length.
  if (newlen > npos - kOverhead) impl::stringThrowOverflow(__LINE__);
  if (newlen <= kInline) {
    T::copy(bx_.buf_, old, head);
    T::copy(bx_.buf_ + head, old + tail_off, tail);
    bx_.buf_[newlen] = 0;
    rsrv_ = kInline;
  } else {
    C* blk = allocate_raw_chunk<C>(newlen + kOverhead, *p_ma_).p_;
    C* np = blk + layout::kCountElems;
    T::copy(np, old, head);
    T::copy(np + head, old + tail_off, tail);
    np[newlen] = 0;
    *countOf(np) = 1;
    bx_.ptr_ = np;
    rsrv_ = newlen;
  }
  size_ = newlen;
  // Released last because both copies read from the old block; if the other owners have let go
  // meanwhile, this frees it.
  decrement_free_(old, *p_ma_);
}

template <class C, class T>
void string_base<C, T>::own_cpy_() {
  // With head equal to the length the tail is empty, so this is a plain private copy.
  if (shared_()) unshare_(size_, size_, size_);
}

// Un-shares before handing out the text, so that writes through the pointer cannot reach other
// strings. A view is refused first; line goes into that error.
template <class C, class T>
C* string_base<C, T>::nc_str_(int line) {
  chkRValue_(line);
  own_cpy_();
  return text_();
}

// ---- Shortening ----

template <class C, class T>
void string_base<C, T>::trim_(size_t off) {
  // A shared buffer cannot be cut in place, because the terminator would shorten the text of the
  // other owners too. off must not exceed size_.
  if (shared_()) {
    unshare_(off, off, off);
    return;
  }
  eos_(off);
}

template <class C, class T>
void string_base<C, T>::move_(size_t off, size_t num) {
  const size_t newlen = size_ - num;
  if (shared_()) {
    unshare_(newlen, off, off + num);
    return;
  }
  C* p = text_();
  // Source and destination overlap, so this must be a move. off + num must not exceed size_.
  T::move(p + off, p + off + num, size_ - off - num);
  eos_(p, newlen);
}

template <class C, class T>
void string_base<C, T>::erase_(size_t off, size_t count) {
  const size_t rest = size_ - off;
  // Comparing with the rest avoids forming off + count, which would wrap for npos. The caller must
  // have checked off against size_.
  if (count >= rest) {
    trim_(off);
  } else if (count != 0) {
    move_(off, count);
  }
}

// Moves heap text back into the inline buffer. The block is freed without looking at its count, so
// callers must ensure that the text is on the heap, not shared, and that new_sz is at most
// kInline.
template <class C, class T>
void string_base<C, T>::tidy_(size_t new_sz) noexcept {
  C* old = bx_.ptr_;
  T::copy(bx_.buf_, old, new_sz);
  p_ma_->deallocate(blockOf(old));
  rsrv_ = kInline;
  eos_(bx_.buf_, new_sz);
}

// ---- Assignment ----

template <class C, class T>
void string_base<C, T>::assign_(const string_base& rhs) {
  const size_t n = rhs.size_;
  const C* src = rhs.c_str_();
  // Short text is always copied and never shared, even with equal allocators.
  if (n <= kInline) {
    chkRValue_(__LINE__);
    // rhs may be a view into this string's own text: copy before release.
    C* old = heap_() ? bx_.ptr_ : nullptr;
    T::move(bx_.buf_, src, n);
    bx_.buf_[n] = 0;
    rsrv_ = kInline;
    size_ = n;
    if (old != nullptr) decrement_free_(old, *p_ma_);
    return;
  }
  // Each string releases a block through its own allocator, so a buffer from another one must be
  // copied.
  if (p_ma_ != rhs.p_ma_) {
    chkRValue_(__LINE__);
    assign_ptr_(src, n);
    return;
  }
  if (rhs.rvalue_()) {
    if (!rvalue_()) {
      assign_ptr_(src, n);
    } else {
      // Both sides are views and own nothing, so only the pointer and length are redirected.
      bx_.ptr_ = rhs.bx_.ptr_;
      size_ = n;
    }
    return;
  }
  chkRValue_(__LINE__);
  C* shared = rhs.bx_.ptr_;
  // Counts up before releasing the old buffer. On self-assignment the count goes 1, 2, 1; the
  // other order would free the text that is about to be kept.
  increment_(shared);
  if (heap_()) decrement_free_(bx_.ptr_, *p_ma_);
  bx_.ptr_ = shared;
  size_ = n;
  rsrv_ = rhs.rsrv_;
}

// roff must not exceed rhs.size_, or the subtraction would wrap; count is clipped to what follows
// roff.
template <class C, class T>
void string_base<C, T>::assign_(const string_base& rhs, size_t roff, size_t count) {
  const size_t rest = rhs.size_ - roff;
  if (count > rest) count = rest;
  if (&rhs == this) {
    assign_(roff, count);
    return;
  }
  assign_ptr_(rhs.c_str_() + roff, count);
}

template <class C, class T>
void string_base<C, T>::assign_(size_t roff, size_t count) {
  const size_t rest = size_ - roff;
  if (count > rest) count = rest;
  // Cuts the end first, then drops the front: from 10 characters, roff 3 and count 4 give trim_(7)
  // and then move_(0, 3), leaving 4.
  trim_(roff + count);
  if (roff != 0) move_(0, roff);
}

template <class C, class T>
void string_base<C, T>::assign_ptr_(const C* p, size_t n) {
  size_t off = 0;
  if (inside_(p, off)) {
    assign_(off, n);
    return;
  }
  if (n == 0) {
    trim_(0);
    return;
  }
  // The source is known to lie outside this text, so replacing the buffer cannot invalidate it.
  C* d = grow_(n);
  T::copy(d, p, n);
  eos_(d, n);
}

// ---- Appending ----

template <class C, class T>
void string_base<C, T>::append_(size_t count, C ch) {
  countCheck_(__LINE__, size_, count);
  C* p = grow_(size_ + count);
  T::assign(p + size_, count, ch);
  eos_(p, size_ + count);
}

// The source [roff, roff + count) lies inside the current text; its offset
// survives the move that grow_ may make.
template <class C, class T>
void string_base<C, T>::self_append_(size_t roff, size_t count) {
  const size_t rest = size_ - roff;
  if (count > rest) count = rest;
  C* p = grow_(size_ + count);
  // Reads from p, not from an earlier pointer, as grow_ may have released the old buffer. The
  // source ends at or before size_, where the destination begins, so the ranges cannot overlap.
  T::copy(p + size_, p + roff, count);
  eos_(p, size_ + count);
}

template <class C, class T>
void string_base<C, T>::foreign_append_(const C* src, size_t count) {
  countCheck_(__LINE__, size_, count);
  C* p = grow_(size_ + count);
  T::copy(p + size_, src, count);
  eos_(p, size_ + count);
}

template <class C, class T>
void string_base<C, T>::append_(const string_base& rhs, size_t roff, size_t count) {
  const size_t rest = rhs.size_ - roff;
  if (count > rest) count = rest;
  if (&rhs == this) {
    self_append_(roff, count);
    return;
  }
  // rhs may be a separate view onto this string's text, so the pointer form tests for that again.
  append_(rhs.c_str_() + roff, count);
}

template <class C, class T>
void string_base<C, T>::append_(const C* ptr, size_t count) {
  size_t off = 0;
  if (inside_(ptr, off)) {
    self_append_(off, count);
  } else {
    foreign_append_(ptr, count);
  }
}

// ---- Inserting and replacing ----

namespace {

// After the tail at `gap` moved right by `shift`, copies the source that was
// at [roff, roff + rcount) before the move to dst. Characters below
// gap + shift were not overwritten by the move and are read where they were;
// the others are read from their moved position.
template <class C, class T>
void copyShiftedSource(C* p, C* dst, size_t roff, size_t rcount, size_t gap, size_t shift) {
  // Inserting "cde" (roff 2, rcount 3) at offset 1 of "abcdef": after the move the buffer holds
  // "abcdbcdef" and split is 4. "cd" is read in place at 2 and "e" from 4 + 3 = 7, giving
  // "acdebcdef".
  size_t split = gap + shift;
  if (split < roff) split = roff;
  if (split > roff + rcount) split = roff + rcount;
  const size_t first = split - roff;
  // This may overlap its destination, hence the move. It writes only below gap + shift, so it
  // cannot damage the part read next from beyond that point.
  T::move(dst, p + roff, first);
  T::copy(dst + first, p + split + shift, rcount - first);
}

}  // namespace

template <class C, class T>
void string_base<C, T>::insert_(size_t off, size_t count, C ch) {
  countCheck_(__LINE__, size_, count);
  C* p = grow_(size_ + count);
  T::move(p + off + count, p + off, size_ - off);
  T::assign(p + off, count, ch);
  eos_(p, size_ + count);
}

template <class C, class T>
void string_base<C, T>::insert_(size_t off, size_t roff, size_t rcount) {
  const size_t rest = size_ - roff;
  if (rcount > rest) rcount = rest;
  C* p = grow_(size_ + rcount);
  T::move(p + off + rcount, p + off, size_ - off);
  copyShiftedSource<C, T>(p, p + off, roff, rcount, off, rcount);
  eos_(p, size_ + rcount);
}

// ptr must lie outside this text: grow_ may release the buffer, and the move of the tail
// overwrites characters in place.
template <class C, class T>
void string_base<C, T>::insert_(size_t off, const C* ptr, size_t count) {
  countCheck_(__LINE__, size_, count);
  C* p = grow_(size_ + count);
  T::move(p + off + count, p + off, size_ - off);
  T::copy(p + off, ptr, count);
  eos_(p, size_ + count);
}

template <class C, class T>
void string_base<C, T>::replace_(size_t off, size_t count, size_t roff, size_t rcount) {
  if (rcount > size_ - roff) rcount = size_ - roff;
  if (count > size_ - off) count = size_ - off;
  const size_t newlen = size_ - count + rcount;
  C* p = grow_(newlen);
  const size_t tail = size_ - off - count;
  if (rcount > count) {
    const size_t shift = rcount - count;
    // When the text grows, the tail moves away first, or the longer source would overwrite it. The
    // source may have moved along with it.
    T::move(p + off + rcount, p + off + count, tail);
    copyShiftedSource<C, T>(p, p + off, roff, rcount, off + count, shift);
  } else {
    // When it does not grow, the source is copied first, because pulling the tail left could
    // overwrite it. It ends at or before off + count, so the tail is still intact.
    T::move(p + off, p + roff, rcount);
    T::move(p + off + rcount, p + off + count, tail);
  }
  eos_(p, newlen);
}

template <class C, class T>
void string_base<C, T>::replace_(size_t off, size_t count, const C* ptr, size_t rcount) {
  // count must already be clipped to the characters after off. The removed part is subtracted
  // first, so only the resulting length is checked.
  countCheck_(__LINE__, size_ - count, rcount);
  const size_t newlen = size_ - count + rcount;
  C* p = grow_(newlen);
  T::move(p + off + rcount, p + off + count, size_ - off - count);
  T::copy(p + off, ptr, rcount);
  eos_(p, newlen);
}

template <class C, class T>
void string_base<C, T>::replace_(size_t off, size_t count, size_t rcount, C ch) {
  countCheck_(__LINE__, size_ - count, rcount);
  const size_t newlen = size_ - count + rcount;
  C* p = grow_(newlen);
  T::move(p + off + rcount, p + off + count, size_ - off - count);
  T::assign(p + off, rcount, ch);
  eos_(p, newlen);
}

// ---- Resizing and capacity ----

template <class C, class T>
void string_base<C, T>::raw_resize_(size_t new_sz, bool use_buffer) {
  // use_buffer lets a small result return to the inline buffer and free a private heap block;
  // otherwise shortening keeps the block.
  if (use_buffer && new_sz <= kInline && !shared_()) {
    if (heap_()) {
      tidy_(new_sz);
    } else {
      eos_(bx_.buf_, new_sz);
    }
    return;
  }
  if (new_sz <= size_) {
    trim_(new_sz);
    return;
  }
  // Characters between the old and the new length are not filled here; the caller has to write
  // them.
  C* p = grow_(new_sz);
  eos_(p, new_sz);
}

template <class C, class T>
void string_base<C, T>::reserve_(size_t n) {
  if (rvalue_()) return;
  const size_t cap = rsrv_;
  // Takes exactly n, without the growth step. A smaller request changes nothing, even for a shared
  // buffer.
  if (n > cap) enlarge_(n);
}

template <class C, class T>
void string_base<C, T>::shrink_() {
  // A shared block is left alone: a private copy would add memory while the other owners keep the
  // block alive.
  if (!heap_() || shared_()) return;
  if (size_ <= kInline) {
    tidy_(size_);
  } else if (rsrv_ > size_) {
    C* blk = allocate_raw_chunk<C>(size_ + kOverhead, *p_ma_).p_;
    C* np = blk + layout::kCountElems;
    // The extra character is the terminator. The old block has a single owner at this point, so it
    // is freed directly.
    T::copy(np, bx_.ptr_, size_ + 1);
    *countOf(np) = 1;
    p_ma_->deallocate(blockOf(bx_.ptr_));
    bx_.ptr_ = np;
    rsrv_ = size_;
  }
}

// The allocators are not exchanged, so both strings must use the same one, or a block would later
// be released through the wrong allocator.
template <class C, class T>
void string_base<C, T>::swap_(string_base& rhs) noexcept {
  const Bxty bx = bx_;
  bx_ = rhs.bx_;
  rhs.bx_ = bx;
  const size_t sz = size_;
  size_ = rhs.size_;
  rhs.size_ = sz;
  const size_t rs = rsrv_;
  rsrv_ = rhs.rsrv_;
  rhs.rsrv_ = rs;
}

// ---- Constructor bodies ----

template <class C, class T>
void string_base<C, T>::init_copy_(const string_base& rhs) {
  // Shares only an owned text from the same allocator; a view is copied, so the new string does
  // not depend on foreign text. p_ma_ and an initial state must be set before the call, as grow_
  // reads them.
  if (p_ma_ == rhs.p_ma_ && !rhs.rvalue_()) {
    init_keep_(rhs);
    return;
  }
  const size_t n = rhs.size_;
  C* p = grow_(n);
  T::copy(p, rhs.c_str_(), n);
  eos_(p, n);
}

// Unlike init_copy_, this takes over the allocator of rhs and keeps a view a view. Nothing is
// allocated, so it cannot fail.
template <class C, class T>
void string_base<C, T>::init_keep_(const string_base& rhs) noexcept {
  p_ma_ = rhs.p_ma_;
  if (rhs.rvalue_()) {
    bx_.ptr_ = rhs.bx_.ptr_;
    rsrv_ = npos;
    size_ = rhs.size_;
  } else if (rhs.size_ <= kInline) {
    T::copy(bx_.buf_, rhs.c_str_(), rhs.size_);
    rsrv_ = kInline;
    eos_(bx_.buf_, rhs.size_);
  } else {
    increment_(rhs.bx_.ptr_);
    bx_.ptr_ = rhs.bx_.ptr_;
    // The capacity describes the shared block, so it is taken over together with the pointer.
    rsrv_ = rhs.rsrv_;
    size_ = rhs.size_;
  }
}

// The member bodies are defined here, so other source files rely on these instantiations for char
// and wchar_t.
template class allocate_raw_chunk<char>;
template class allocate_raw_chunk<wchar_t>;
template class string_base<char, char_traits<char>>;
template class string_base<wchar_t, char_traits<wchar_t>>;

}  // namespace viz
