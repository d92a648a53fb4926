// Public operations of viz::basic_string: the checks in their fixed order
// (read-only, positions, size), then the storage algorithms of string_base.
#include "viz/base/string.hpp"

#include <cstdint>

#include "viz/base/impl/string_throw.hpp"

namespace viz {

// ---- Construction ----

template <class C, class T>
basic_string<C, T>::basic_string(const C* p, allocator& ma) : base(ma) {
  // A null p leaves the empty inline string that the base constructor has set up.
  if (p != nullptr) this->assign_ptr_(p, T::length(p));
}

template <class C, class T>
basic_string<C, T>::basic_string(const C* p, size_t n, allocator& ma) : base(ma) {
  init_range_(p, p + n);
}

template <class C, class T>
basic_string<C, T>::basic_string(size_t n, C ch, allocator& ma) : base(ma) {
  this->reserve_(n);
  // text_() is asked for only after reserve_, because reserving can move the text from the inline
  // buffer to the heap.
  T::assign(this->text_(), n, ch);
  this->eos_(n);
}

template <class C, class T>
basic_string<C, T>::basic_string(const basic_string& rhs, allocator& ma) : base(ma) {
  // Copies under the allocator `ma`, not that of rhs; the heap buffer is shared where that is
  // allowed.
  this->init_copy_(rhs);
}

template <class C, class T>
basic_string<C, T>::basic_string(const basic_string& rhs, size_t pos, size_t count,
                                 allocator& ma)
    : base(ma) {
  // pos may equal the size, which gives an empty string; anything beyond raises. The check also
  // keeps the subtraction below from wrapping.
  rhs.rangeCheck_(__LINE__, pos);
  const size_t rest = rhs.size_ - pos;
  // With size 5 and pos 3 the rest is 2, so a count of npos becomes 2.
  if (count > rest) count = rest;
  const C* src = rhs.c_str_() + pos;
  init_range_(src, src + count);
}

template <class C, class T>
basic_string<C, T>::basic_string(const retval& r, allocator& ma) : base(ma) {
  this->init_copy_(r.str());
}

template <class C, class T>
basic_string<C, T>::basic_string(const funcarg& f, allocator& ma) : base(ma) {
  this->init_copy_(f.str());
}

template <class C, class T>
void basic_string<C, T>::init_range_(const C* first, const C* last) {
  // The length is worked out and checked before any storage is reserved. The base is complete by
  // then, so if this raises, its destructor still runs.
  const size_t n = rangeLength_(__LINE__, first, last);
  this->reserve_(n);
  C* p = this->text_();
  T::copy(p, first, n);
  this->eos_(p, n);
}

// ---- Assignment ----

template <class C, class T>
basic_string<C, T>& basic_string<C, T>::assign(const basic_string& rhs, size_t pos,
                                               size_t count) {
  this->chkRValue_(__LINE__);
  rhs.rangeCheck_(__LINE__, pos);
  this->assign_(rhs, pos, count);
  return *this;
}

template <class C, class T>
basic_string<C, T>& basic_string<C, T>::assign(const C* p, size_t n) {
  this->chkRValue_(__LINE__);
  this->assign_ptr_(p, n);
  return *this;
}

template <class C, class T>
basic_string<C, T>& basic_string<C, T>::assign(const C* p) {
  this->chkRValue_(__LINE__);
  // Null is accepted and empties the string, as in the constructor from a C string.
  if (p == nullptr) {
    this->trim_(0);
  } else {
    this->assign_ptr_(p, T::length(p));
  }
  return *this;
}

template <class C, class T>
basic_string<C, T>& basic_string<C, T>::assign(size_t n, C ch) {
  this->chkRValue_(__LINE__);
  // Zero is handled by trim_, so grow_ is entered only with a positive size.
  if (n == 0) {
    this->trim_(0);
    return *this;
  }
  C* p = this->grow_(n);
  T::assign(p, n, ch);
  // eos_ comes last: it writes the terminator behind the n new characters and records the size.
  this->eos_(p, n);
  return *this;
}

// ---- Appending ----

template <class C, class T>
basic_string<C, T>& basic_string<C, T>::append(const basic_string& rhs) {
  // Checked here as well: an empty view must not turn into another view.
  this->chkRValue_(__LINE__);
  // An empty target takes rhs as a whole assignment. Appending a string to itself is kept off this
  // path and goes through the ranged overload.
  if (this->size_ == 0 && &rhs != this) {
    this->assign_(rhs);
    return *this;
  }
  return append(rhs, 0, rhs.size_);
}

template <class C, class T>
basic_string<C, T>& basic_string<C, T>::append(const basic_string& rhs, size_t pos,
                                               size_t count) {
  this->chkRValue_(__LINE__);
  rhs.rangeCheck_(__LINE__, pos);
  const size_t rest = rhs.size_ - pos;
  if (count > rest) count = rest;
  // Must follow the clamp: the check reads its delta as signed, so a count of npos meaning "the
  // rest" would be taken as -1.
  base::overflowCheck_(__LINE__, this->size_, count);
  this->append_(rhs, pos, count);
  return *this;
}

template <class C, class T>
basic_string<C, T>& basic_string<C, T>::append(const C* p, size_t n) {
  this->chkRValue_(__LINE__);
  base::overflowCheck_(__LINE__, this->size_, n);
  this->append_(p, n);
  return *this;
}

template <class C, class T>
basic_string<C, T>& basic_string<C, T>::append(size_t n, C ch) {
  this->chkRValue_(__LINE__);
  base::overflowCheck_(__LINE__, this->size_, n);
  this->append_(n, ch);
  return *this;
}

// ---- Inserting ----

template <class C, class T>
basic_string<C, T>& basic_string<C, T>::insert(size_t off, const basic_string& rhs, size_t pos,
                                               size_t count) {
  this->chkRValue_(__LINE__);
  this->rangeCheck_(__LINE__, off);
  rhs.rangeCheck_(__LINE__, pos);
  const size_t rest = rhs.size_ - pos;
  if (count > rest) count = rest;
  base::overflowCheck_(__LINE__, this->size_, count);
  const C* src = rhs.c_str_() + pos;
  size_t roff = pos;
  // The source may be this string, or another one whose characters lie inside this text, such as a
  // view of it or a string sharing the heap buffer. It is then passed as an offset, because a
  // pointer could go stale once the insertion moves or reallocates the text. For the string itself
  // the test stops early and roff stays pos; otherwise inside_ sets it.
  if (&rhs == this || this->inside_(src, roff)) {
    this->insert_(off, roff, count);
  } else {
    this->insert_(off, src, count);
  }
  return *this;
}

template <class C, class T>
basic_string<C, T>& basic_string<C, T>::insert(size_t off, const C* p, size_t n) {
  this->chkRValue_(__LINE__);
  this->rangeCheck_(__LINE__, off);
  base::overflowCheck_(__LINE__, this->size_, n);
  size_t roff = 0;
  // A pointer into the string's own text becomes an offset, which stays meaningful if the storage
  // changes.
  if (this->inside_(p, roff)) {
    this->insert_(off, roff, n);
  } else {
    this->insert_(off, p, n);
  }
  return *this;
}

template <class C, class T>
basic_string<C, T>& basic_string<C, T>::insert(size_t off, size_t n, C ch) {
  this->chkRValue_(__LINE__);
  this->rangeCheck_(__LINE__, off);
  base::overflowCheck_(__LINE__, this->size_, n);
  this->insert_(off, n, ch);
  return *this;
}

template <class C, class T>
C* basic_string<C, T>::insertAt_(const C* where, size_t n, C ch) {
  this->chkRValue_(__LINE__);
  // The position is kept as an offset, since the insertion can move the text and leave `where`
  // dangling. The returned pointer is computed afresh from the storage in use afterwards.
  const size_t off = offsetOf_(__LINE__, where);
  this->rangeCheck_(__LINE__, off);
  base::overflowCheck_(__LINE__, this->size_, n);
  this->insert_(off, n, ch);
  return this->text_() + off;
}

// ---- Replacing ----

template <class C, class T>
basic_string<C, T>& basic_string<C, T>::replace(size_t off, size_t count,
                                                const basic_string& rhs, size_t roff,
                                                size_t rcount) {
  this->chkRValue_(__LINE__);
  this->rangeCheck_(__LINE__, off);
  rhs.rangeCheck_(__LINE__, roff);
  if (count > this->size_ - off) count = this->size_ - off;
  if (rcount > rhs.size_ - roff) rcount = rhs.size_ - roff;
  // The difference may be negative and wraps as unsigned, but the check reads it as signed:
  // replacing 5 characters by 2 gives -3. Both counts have to be clamped first, or npos would
  // distort it.
  base::overflowCheck_(__LINE__, this->size_, rcount - count);
  const C* src = rhs.c_str_() + roff;
  size_t own = roff;
  // As in insert, a source inside this text is passed by offset, because the replacement may shift
  // or reallocate it.
  if (&rhs == this || this->inside_(src, own)) {
    this->replace_(off, count, own, rcount);
  } else {
    this->replace_(off, count, src, rcount);
  }
  return *this;
}

template <class C, class T>
basic_string<C, T>& basic_string<C, T>::replace(size_t off, size_t count, const C* p, size_t n) {
  this->chkRValue_(__LINE__);
  this->rangeCheck_(__LINE__, off);
  if (count > this->size_ - off) count = this->size_ - off;
  // Only the count of removed characters is clamped; n is taken as given, so p must supply n
  // characters.
  base::overflowCheck_(__LINE__, this->size_, n - count);
  size_t roff = 0;
  if (this->inside_(p, roff)) {
    this->replace_(off, count, roff, n);
  } else {
    this->replace_(off, count, p, n);
  }
  return *this;
}

template <class C, class T>
basic_string<C, T>& basic_string<C, T>::replace(size_t off, size_t count, size_t n, C ch) {
  this->chkRValue_(__LINE__);
  this->rangeCheck_(__LINE__, off);
  if (count > this->size_ - off) count = this->size_ - off;
  base::overflowCheck_(__LINE__, this->size_, n - count);
  this->replace_(off, count, n, ch);
  return *this;
}

// ---- Erasing ----

template <class C, class T>
basic_string<C, T>& basic_string<C, T>::erase(size_t off, size_t count) {
  this->chkRValue_(__LINE__);
  this->rangeCheck_(__LINE__, off);
  this->erase_(off, count);
  return *this;
}

template <class C, class T>
C* basic_string<C, T>::eraseAt_(const C* p) {
  this->chkRValue_(__LINE__);
  const size_t off = offsetOf_(__LINE__, p);
  this->rangeCheck_(__LINE__, off);
  this->erase_(off, 1);
  // The caller receives a writable pointer, so own_cpy_ runs before text_() is read. The position
  // is carried across by off, not by p.
  this->own_cpy_();
  return this->text_() + off;
}

template <class C, class T>
C* basic_string<C, T>::eraseRange_(const C* first, const C* last) {
  // This also rejects a view and a reversed range, so the length computed below cannot be
  // negative.
  const size_t off = rangeOffset_(__LINE__, first, last);
  this->erase_(off, static_cast<size_t>(last - first));
  this->own_cpy_();
  return this->text_() + off;
}

template <class C, class T>
void basic_string<C, T>::clear(bool) {
  this->chkRValue_(__LINE__);
  this->trim_(0);
}

// Works in two passes. The first only counts, through the read pointer, so a call that changes
// nothing does not force a private copy of a shared buffer. The hits are returned even when `from`
// equals `to`.
template <class C, class T>
size_t basic_string<C, T>::replace_all(C from, C to) {
  this->chkRValue_(__LINE__);
  size_t hits = 0;
  const C* r = this->c_str_();
  for (size_t i = 0; i < this->size_; ++i) hits += (r[i] == from) ? 1 : 0;
  if (hits == 0 || from == to) return hits;
  // nc_str_ may move the text to a private buffer, so from here on p is used and r is stale.
  C* p = this->nc_str_(__LINE__);
  for (size_t i = 0; i < this->size_; ++i) {
    if (p[i] == from) p[i] = to;
  }
  return hits;
}

template <class C, class T>
size_t basic_string<C, T>::erase_all(C ch) {
  this->chkRValue_(__LINE__);
  size_t hits = 0;
  const C* r = this->c_str_();
  for (size_t i = 0; i < this->size_; ++i) hits += (r[i] == ch) ? 1 : 0;
  if (hits == 0) return 0;
  C* p = this->nc_str_(__LINE__);
  size_t w = 0;
  for (size_t i = 0; i < this->size_; ++i) {
    // w never runs ahead of i, so the text can be compacted in place. Erasing 'b' from "abcb"
    // writes 'a' and 'c', leaves w at 2 and returns 2.
    if (p[i] != ch) p[w++] = p[i];
  }
  this->eos_(p, w);
  return hits;
}

// ---- Size ----

template <class C, class T>
void basic_string<C, T>::resize(size_t n, C ch) {
  this->chkRValue_(__LINE__);
  if (n < this->size_) {
    this->trim_(n);
    return;
  }
  // n is at least the size here, so the difference cannot wrap; when they are equal, nothing is
  // appended.
  base::overflowCheck_(__LINE__, this->size_, n - this->size_);
  this->append_(n - this->size_, ch);
}

template <class C, class T>
void basic_string<C, T>::raw_resize(size_t new_sz, bool use_buffer) {
  this->chkRValue_(__LINE__);
  // A size with the top bit set is reported as underflow, before the overflow check sees it.
  if (static_cast<ptrdiff_t>(new_sz) < 0) impl::stringThrowUnderflow(__LINE__);
  // Checked against a size of 0, because new_sz is the whole new size and not an addition to the
  // old one.
  base::countCheck_(__LINE__, 0, new_sz);
  this->raw_resize_(new_sz, use_buffer);
}

template <class C, class T>
void basic_string<C, T>::swap(basic_string& rhs) {
  if (&rhs == this) return;
  // With one allocator the representations can trade places directly. Views are not rejected on
  // this path, while the copying path below raises on them.
  if (this->p_ma_ == rhs.p_ma_) {
    this->swap_(rhs);
    return;
  }
  this->chkRValue_(__LINE__);
  rhs.chkRValue_(__LINE__);
  // Both copies are made before either string changes, so a failing allocation leaves both as they
  // were. Each copy uses the allocator of the string it will be swapped into, so each swap_ works
  // within one allocator, and the old contents are released with the two locals.
  basic_string mine(rhs, *this->p_ma_);
  basic_string theirs(*this, *rhs.p_ma_);
  this->swap_(mine);
  rhs.swap_(theirs);
}

// ---- Access ----

template <class C, class T>
const C& basic_string<C, T>::at(size_t n) const {
  // Stricter than rangeCheck_: n equal to the size, the place of the terminator, is refused too.
  if (n >= this->size_) impl::stringThrowOutOfRange(__LINE__, n, 0, this->size_);
  return this->c_str_()[n];
}

template <class C, class T>
C& basic_string<C, T>::at(size_t n) {
  if (n >= this->size_) impl::stringThrowOutOfRange(__LINE__, n, 0, this->size_);
  // The reference lets the caller write, so a shared buffer is made private and a view raises,
  // even if the caller only reads.
  return this->nc_str_(__LINE__)[n];
}

template <class C, class T>
size_t basic_string<C, T>::offsetOf_(int, const C* p) const {
  // Compared as integers, because p may point outside this text, where pointer comparison has no
  // defined order. No range is checked here: callers must pass the result through rangeCheck_.
  const uintptr_t a = reinterpret_cast<uintptr_t>(p);
  const uintptr_t b = reinterpret_cast<uintptr_t>(this->c_str_());
  // A pointer in front of the text reads as npos and fails the range check.
  if (a < b) return npos;
  return (a - b) / sizeof(C);
}

template <class C, class T>
size_t basic_string<C, T>::rangeOffset_(int line, const C* first, const C* last) const {
  // Rejects a view, then either end outside the text, then a range whose end lies before its
  // start. An end equal to the size is allowed.
  this->chkRValue_(line);
  const size_t off = offsetOf_(line, first);
  this->rangeCheck_(line, off);
  const size_t end = offsetOf_(line, last);
  this->rangeCheck_(line, end);
  if (end < off) impl::stringThrowOutOfRange(line, end, off, this->size_);
  return off;
}

// ---- Searching ----

template <class C, class T>
size_t basic_string<C, T>::find(const C* p, size_t pos, size_t n) const {
  const size_t size = this->size_;
  // An empty pattern matches at any position up to and including the size.
  if (n == 0) return pos <= size ? pos : npos;
  // The order matters: once pos is known to be below the size, size - pos cannot wrap.
  if (pos >= size || n > size - pos) return npos;
  const C* t = this->c_str_();
  // With size 5 and n 2 the last start tried is 3. The first character is compared first, to skip
  // most full comparisons.
  for (size_t i = pos; i <= size - n; ++i) {
    if (T::eq(t[i], p[0]) && T::compare(t + i, p, n) == 0) return i;
  }
  return npos;
}

template <class C, class T>
size_t basic_string<C, T>::rfind(const C* p, size_t pos, size_t n) const {
  const size_t size = this->size_;
  if (n > size) return npos;
  // Starts at the last place where the pattern still fits, or at pos if that is lower: size 5 and
  // n 2 start at 3. An empty pattern therefore gives the smaller of pos and the size.
  size_t i = size - n;
  if (pos < i) i = pos;
  const C* t = this->c_str_();
  for (;; --i) {
    if (T::compare(t + i, p, n) == 0) return i;
    // Zero is tested after the comparison and before the decrement, since the unsigned i would
    // wrap to a huge index.
    if (i == 0) return npos;
  }
}

template <class C, class T>
size_t basic_string<C, T>::find_first_of(const C* p, size_t pos, size_t n) const {
  const C* t = this->c_str_();
  for (size_t i = pos; i < this->size_; ++i) {
    if (T::find(p, n, t[i]) != nullptr) return i;
  }
  return npos;
}

template <class C, class T>
size_t basic_string<C, T>::find_last_of(const C* p, size_t pos, size_t n) const {
  // Without this return, size_ - 1 would wrap for an empty string and the loop would read out of
  // bounds.
  if (this->size_ == 0) return npos;
  size_t i = this->size_ - 1;
  // A pos of npos leaves i at the last character, so the whole string is searched.
  if (pos < i) i = pos;
  const C* t = this->c_str_();
  for (;; --i) {
    if (T::find(p, n, t[i]) != nullptr) return i;
    if (i == 0) return npos;
  }
}

template <class C, class T>
size_t basic_string<C, T>::find_first_not_of(const C* p, size_t pos, size_t n) const {
  const C* t = this->c_str_();
  for (size_t i = pos; i < this->size_; ++i) {
    if (T::find(p, n, t[i]) == nullptr) return i;
  }
  return npos;
}

template <class C, class T>
size_t basic_string<C, T>::find_last_not_of(const C* p, size_t pos, size_t n) const {
  // The same guard as in find_last_of: the last index exists only in a string that is not empty.
  if (this->size_ == 0) return npos;
  size_t i = this->size_ - 1;
  if (pos < i) i = pos;
  const C* t = this->c_str_();
  for (;; --i) {
    if (T::find(p, n, t[i]) == nullptr) return i;
    if (i == 0) return npos;
  }
}

// ---- Comparing ----

template <class C, class T>
int basic_string<C, T>::compare_(size_t pos, size_t n, const C* p, size_t n2) const {
  this->rangeCheck_(__LINE__, pos);
  size_t len = this->size_ - pos;
  if (n < len) len = n;
  // Only the common length is compared; the lengths decide when that part is equal. "ab" against
  // "abc" compares 2 characters, finds them equal and gives -1.
  const int r = T::compare(this->c_str_() + pos, p, len < n2 ? len : n2);
  if (r != 0) return r;
  return len < n2 ? -1 : (len > n2 ? 1 : 0);
}

template <class C, class T>
int basic_string<C, T>::compare(size_t pos, size_t n, const basic_string& s, size_t pos2,
                                size_t n2) const {
  // Only the range in s is checked and clamped here; compare_ does the same for this string's own
  // range.
  s.rangeCheck_(__LINE__, pos2);
  const size_t rest = s.size_ - pos2;
  if (n2 > rest) n2 = rest;
  return compare_(pos, n, s.c_str_() + pos2, n2);
}

template <class C, class T>
bool basic_string<C, T>::equal(const basic_string& s) const {
  if (this->size_ != s.size_) return false;
  const C* a = this->c_str_();
  const C* b = s.c_str_();
  // Strings sharing one heap buffer, or views of the same text, have equal pointers. As the sizes
  // already match, the characters need no comparison.
  return a == b || T::compare(a, b, this->size_) == 0;
}

// ---- Copying out ----

template <class C, class T>
void basic_string<C, T>::substr(basic_string& dest, size_t off, size_t count) const {
  this->rangeCheck_(__LINE__, off);
  if (off == 0 && count >= this->size_) {
    dest.assign(*this);
  } else {
    dest.assign(*this, off, count);
  }
}

// Copies at most `count` characters and returns how many. No terminator is written, so the caller
// must add one if it needs it. An off equal to the size copies nothing.
template <class C, class T>
size_t basic_string<C, T>::copy(C* dest, size_t count, size_t off) const {
  this->rangeCheck_(__LINE__, off);
  const size_t rest = this->size_ - off;
  if (count > rest) count = rest;
  T::copy(dest, this->c_str_() + off, count);
  return count;
}

// The member bodies are in this source file, so other units link only against these two
// instantiations; another character type would need its own line here.
template class basic_string<char, char_traits<char>>;
template class basic_string<wchar_t, char_traits<wchar_t>>;

}  // namespace viz
