/*
 * Puts std::string-style positions, counts and null handling on top of a base string that holds
 * the text. Where a modifying method does its own checks, it tests first that the text may be
 * written, then the positions, and then passes the work to the base, so a refused call leaves the
 * text as it was. The joining constructors start empty on the adaptor's allocator and fill
 * themselves through concatenate. Range comparisons meet in compareRange, and pointer arguments
 * become indexes in positionOf.
 */
#include "viz/base/adp_string.hpp"

#include <cstdint>

#include "viz/base/impl/string_throw.hpp"
#include "viz/base/stdexcept.hpp"

namespace viz_adp {

namespace {

// The one check the adaptor adds itself is reported under its own file; the
// checks it takes over from the base keep the base's.
constexpr const char kAdpFile[] = "viz/adp/string";

// A position equal to the limit passes, because it names the empty tail. With a limit of 2,
// position 2 is accepted and 3 is refused. The line comes from the caller, so the report points at
// the method that was called and not at this helper.
void checkAgainst(int line, size_t pos, size_t limit) {
  if (pos > limit) viz::impl::stringThrowOutOfRange(line, pos, 0, limit);
}

// Needs pos <= length, otherwise the unsigned difference wraps and nothing is clipped; callers
// therefore check the position first. Comparing with length - pos instead of forming pos + n keeps
// npos from overflowing: n = npos, pos = 1 and length = 3 give 2.
size_t clipped(size_t n, size_t pos, size_t length) {
  return n < length - pos ? n : length - pos;
}

}  // namespace

template <class C, class T, class A>
basic_string<C, T, A>::basic_string(C c, const basic_string& str) : base(adp()) {
  // The parameter c lives until the constructor ends, so its address can serve as a text of one
  // character.
  concatenate(&c, 1, str.c_str(), str.length());
}

template <class C, class T, class A>
basic_string<C, T, A>::basic_string(const basic_string& str, C c) : base(adp()) {
  concatenate(str.c_str(), str.length(), &c, 1);
}

template <class C, class T, class A>
basic_string<C, T, A>::basic_string(const C* s, const basic_string& str) : base(adp()) {
  // A null s counts as length 0 and contributes nothing, so the result is then just str.
  concatenate(s, T::length(s), str.c_str(), str.length());
}

template <class C, class T, class A>
basic_string<C, T, A>::basic_string(const basic_string& str, const C* s) : base(adp()) {
  concatenate(str.c_str(), str.length(), s, T::length(s));
}

template <class C, class T, class A>
basic_string<C, T, A>::basic_string(const basic_string& str1, const basic_string& str2)
    : base(adp()) {
  concatenate(str1.c_str(), str1.length(), str2.c_str(), str2.length());
}

template <class C, class T, class A>
void basic_string<C, T, A>::concatenate(const C* a, size_t la, const C* b, size_t lb) {
  // Room for both parts (and a little more) up front, so neither copy grows
  // the buffer again. Lengths of existing texts cannot overflow the sum.
  const size_t room = la + lb + 4;
  // Joining two texts of 100 characters asks for 204. When the present capacity is enough, reserve
  // is skipped and a short result stays in the buffer the empty string began with.
  if (room > this->capacity()) this->reserve(room);
  base::append(a, la);
  // A single character takes the count-and-character append; the resulting text is the same as in
  // the other branch.
  if (lb == 1) {
    base::append(1, *b);
  } else {
    base::append(b, lb);
  }
}

// ---- Assignment ----

template <class C, class T, class A>
basic_string<C, T, A>& basic_string<C, T, A>::operator=(C c) {
  this->chkRValue_(__LINE__);
  base::assign(1, c);
  return *this;
}

template <class C, class T, class A>
basic_string<C, T, A>& basic_string<C, T, A>::assign(const base& str, size_t pos, size_t n) {
  this->chkRValue_(__LINE__);
  checkAgainst(__LINE__, pos, str.length());
  // The count goes to the base unclipped, and str may be this very string: assigning "abcdef" from
  // itself at 2 for 2 characters gives "cd".
  base::assign(str, pos, n);
  return *this;
}

template <class C, class T, class A>
basic_string<C, T, A>& basic_string<C, T, A>::assign(const C* s) {
  this->chkRValue_(__LINE__);
  // Null means the empty text here, so the content is erased instead of being measured and copied.
  if (s == nullptr) {
    base::erase(0, npos);
    return *this;
  }
  return assign(s, T::length(s));
}

template <class C, class T, class A>
basic_string<C, T, A>& basic_string<C, T, A>::assign(size_t n, C c) {
  // The base gives up a shared text for the inline buffer when n is 0.
  base::assign(n, c);
  return *this;
}

// ---- Appending ----

template <class C, class T, class A>
basic_string<C, T, A>& basic_string<C, T, A>::append(const base& str) {
  // Going through assign lets an empty string share the other's buffer instead of copying
  // characters. The address test keeps an empty string appended to itself out of that path; the
  // ordinary append then adds 0 characters.
  if (this->empty() && &str != this) return assign(str);
  base::append(str, 0, str.length());
  return *this;
}

template <class C, class T, class A>
basic_string<C, T, A>& basic_string<C, T, A>::append(const C* s) {
  // Comes before the null test, so appending null to a read-only view raises even though nothing
  // would be added.
  this->chkRValue_(__LINE__);
  if (s != nullptr) base::append(s, T::length(s));
  return *this;
}

// ---- Insertion ----

template <class C, class T, class A>
basic_string<C, T, A>& basic_string<C, T, A>::insert(size_t pos, const base& str, size_t pos2,
                                                     size_t n) {
  this->chkRValue_(__LINE__);
  this->rangeCheck_(__LINE__, pos);
  checkAgainst(__LINE__, pos2, str.length());
  // Both positions are checked before the count is looked at. Taking 0 characters from "zz" at 1
  // changes nothing, yet taking them from "x" at 2 still raises.
  if (clipped(n, pos2, str.length()) != 0) base::insert(pos, str, pos2, n);
  return *this;
}

template <class C, class T, class A>
basic_string<C, T, A>& basic_string<C, T, A>::insert(size_t pos, const base& str) {
  this->chkRValue_(__LINE__);
  this->rangeCheck_(__LINE__, pos);
  base::insert(pos, str);
  return *this;
}

template <class C, class T, class A>
basic_string<C, T, A>& basic_string<C, T, A>::insert(size_t pos, const C* s, size_t n) {
  this->chkRValue_(__LINE__);
  this->rangeCheck_(__LINE__, pos);
  base::insert(pos, s, n);
  return *this;
}

template <class C, class T, class A>
basic_string<C, T, A>& basic_string<C, T, A>::insert(size_t pos, const C* s) {
  this->chkRValue_(__LINE__);
  this->rangeCheck_(__LINE__, pos);
  if (s != nullptr) base::insert(pos, s, T::length(s));
  return *this;
}

template <class C, class T, class A>
basic_string<C, T, A>& basic_string<C, T, A>::insert(size_t pos, size_t n, C c) {
  this->chkRValue_(__LINE__);
  this->rangeCheck_(__LINE__, pos);
  // Inserting 0 characters skips the base call but has already passed both checks, so a bad
  // position or a read-only text is reported all the same.
  if (n != 0) base::insert(pos, n, c);
  return *this;
}

// Turns a pointer into an index from 0 to length() inclusive, the end being a valid place to
// insert. The method is const but demands writable text, because its index serves calls that
// modify, such as replaceRange.
template <class C, class T, class A>
size_t basic_string<C, T, A>::positionOf(const C* p) const {
  this->chkRValue_(__LINE__);
  // Compared as addresses, since p may point anywhere: a pointer before the
  // text fails like one past its end.
  const uintptr_t at = reinterpret_cast<uintptr_t>(p);
  const uintptr_t text = reinterpret_cast<uintptr_t>(this->c_str());
  const size_t width = sizeof(C);
  // Distances before the text round away from zero. With 4-byte characters, a pointer 1 to 4 bytes
  // short of the start gives -1, so a misaligned pointer just before the text cannot pass as index
  // 0.
  const ptrdiff_t pos = at >= text ? static_cast<ptrdiff_t>((at - text) / width)
                                   : -static_cast<ptrdiff_t>((text - at + width - 1) / width);
  if (pos < 0 || static_cast<size_t>(pos) > this->length())
    viz::throwOutOfRange("viz/string", __LINE__, pos, 0, static_cast<ptrdiff_t>(this->length()));
  return static_cast<size_t>(pos);
}

// ---- Removal ----

template <class C, class T, class A>
basic_string<C, T, A>& basic_string<C, T, A>::erase(size_t pos, size_t n) {
  this->chkRValue_(__LINE__);
  this->rangeCheck_(__LINE__, pos);
  // Any count reaching past the end erases up to the end: position 1 with count 5 on "abc" removes
  // 2 characters.
  base::erase(pos, clipped(n, pos, this->length()));
  return *this;
}

template <class C, class T, class A>
void basic_string<C, T, A>::pop_back() {
  this->chkRValue_(__LINE__);
  // Without this test, length() - 1 would wrap to the largest size_t for an empty string.
  if (this->empty()) viz::throwOutOfRange("viz/string", __LINE__, -1, 0, 0);
  base::erase(this->length() - 1, 1);
}

// ---- Replacement ----

template <class C, class T, class A>
basic_string<C, T, A>& basic_string<C, T, A>::replace(size_t pos, size_t n, const base& str,
                                                      size_t pos2, size_t k) {
  this->chkRValue_(__LINE__);
  this->rangeCheck_(__LINE__, pos);
  checkAgainst(__LINE__, pos2, str.length());
  // The source may be this string itself: replacing 0 to 100 of "aXYZdef" with its own 3
  // characters from 1 leaves "XYZ".
  base::replace(pos, n, str, pos2, k);
  return *this;
}

template <class C, class T, class A>
basic_string<C, T, A>& basic_string<C, T, A>::replace(size_t pos, size_t n, const base& str) {
  this->chkRValue_(__LINE__);
  this->rangeCheck_(__LINE__, pos);
  base::replace(pos, n, str);
  return *this;
}

template <class C, class T, class A>
basic_string<C, T, A>& basic_string<C, T, A>::replace(size_t pos, size_t n, const C* s,
                                                      size_t k) {
  this->chkRValue_(__LINE__);
  this->rangeCheck_(__LINE__, pos);
  base::replace(pos, n, s, k);
  return *this;
}

template <class C, class T, class A>
basic_string<C, T, A>& basic_string<C, T, A>::replace(size_t pos, size_t n, const C* s) {
  this->chkRValue_(__LINE__);
  this->rangeCheck_(__LINE__, pos);
  // Replacing with null removes the range: on "XYZ", position 1 and count 1 leave "XZ".
  if (s == nullptr) {
    base::erase(pos, clipped(n, pos, this->length()));
    return *this;
  }
  base::replace(pos, n, s, T::length(s));
  return *this;
}

template <class C, class T, class A>
basic_string<C, T, A>& basic_string<C, T, A>::replaceRange(const C* first, const C* last,
                                                           const C* s_first, const C* s_last) {
  const size_t pos = positionOf(first);
  const size_t count = static_cast<size_t>(last - first);
  // A reversed range would turn count into a huge unsigned value, so the pointers are compared
  // too. The report shows the signed distance, for example 4 against a length of 3.
  if (last < first || count > this->length())
    viz::throwOutOfRange("viz/string", __LINE__, last - first, 0,
                         static_cast<ptrdiff_t>(this->length()));
  // An empty source, a pair of null pointers included, becomes a plain erase, so s_first is not
  // read.
  if (s_first == s_last) {
    base::erase(pos, count);
    return *this;
  }
  base::replace(pos, count, s_first, static_cast<size_t>(s_last - s_first));
  return *this;
}

// ---- Substrings ----

template <class C, class T, class A>
basic_string<C, T, A> basic_string<C, T, A>::substr(size_t pos, size_t n) const {
  this->rangeCheck_(__LINE__, pos);
  // Building from pointer and length gives the result its own string on the adaptor's allocator. A
  // position equal to length() yields an empty one.
  return basic_string(this->c_str() + pos, clipped(n, pos, this->length()));
}

template <class C, class T, class A>
void basic_string<C, T, A>::substr(basic_string& out, size_t pos, size_t n) const {
  // The string written to is out, so its state is checked and not that of this string. The two may
  // be the same object, which cuts the text in place.
  out.chkRValue_(__LINE__);
  this->rangeCheck_(__LINE__, pos);
  base::substr(out, pos, n);
}

// ---- Comparison ----

template <class C, class T, class A>
int basic_string<C, T, A>::compareRange(size_t pos, size_t n, const C* s, size_t k) const {
  // Compares the shared length first and lets the shorter text sort first on a tie. Own "ab"
  // against the four characters a, b, zero, z ties over 2 and returns -1, since 2 < 4. This
  // string's count is clipped, while k is taken as given, so s must hold k characters.
  this->rangeCheck_(__LINE__, pos);
  const size_t own = clipped(n, pos, this->length());
  const size_t common = own < k ? own : k;
  const int r = T::compare(this->c_str() + pos, s, common);
  if (r != 0) return r < 0 ? -1 : 1;
  return own < k ? -1 : own > k ? 1 : 0;
}

template <class C, class T, class A>
int basic_string<C, T, A>::compare(size_t pos, size_t n, const base& str) const {
  return compareRange(pos, n, str.c_str(), str.length());
}

template <class C, class T, class A>
int basic_string<C, T, A>::compare(size_t pos, size_t n, const base& str, size_t pos2,
                                   size_t k) const {
  checkAgainst(__LINE__, pos2, str.length());
  return compareRange(pos, n, str.c_str() + pos2, clipped(k, pos2, str.length()));
}

template <class C, class T, class A>
int basic_string<C, T, A>::compare(const C* s) const {
  // The count npos is clipped to the whole own text. A null s has length 0, so it equals an empty
  // string and sorts before the others.
  return compareRange(0, npos, s, T::length(s));
}

template <class C, class T, class A>
int basic_string<C, T, A>::compare(size_t pos, size_t n, const C* s) const {
  return compareRange(pos, n, s, T::length(s));
}

template <class C, class T, class A>
int basic_string<C, T, A>::compare(size_t pos, size_t n, const C* s, size_t k) const {
  return compareRange(pos, n, s, k);
}

template <class C, class T, class A>
int basic_string<C, T, A>::compare(size_t pos, size_t n, const C* s, size_t pos2,
                                   size_t k) const {
  const size_t length = T::length(s);
  // Runs before compareRange looks at pos. With both positions bad, as in compare(9, 3, "ab", 5,
  // 1), the report names 5.
  if (pos2 > length)
    viz::throwOutOfRange(kAdpFile, __LINE__, static_cast<ptrdiff_t>(pos2), 0,
                         static_cast<ptrdiff_t>(length));
  return compareRange(pos, n, s + pos2, clipped(k, pos2, length));
}

// ---- Search ----

template <class C, class T, class A>
size_t basic_string<C, T, A>::find(C c, size_t pos) const {
  const size_t length = this->length();
  if (pos >= length) return npos;
  const C* hit = T::find(this->c_str() + pos, length - pos, c);
  return hit == nullptr ? npos : static_cast<size_t>(hit - this->c_str());
}

template <class C, class T, class A>
size_t basic_string<C, T, A>::find(const C* s, size_t pos, size_t n) const {
  const size_t length = this->length();
  // An empty needle matches right at pos, the end included: in "abc", position 3 gives 3 and
  // position 4 gives npos.
  if (n == 0) return pos <= length ? pos : npos;
  // The order matters: once pos < length is known, length - pos cannot wrap. Passing both tests
  // also guarantees pos <= length - n, so the loop bound is valid.
  if (pos >= length || length - pos < n) return npos;
  const C* text = this->c_str();
  // For "abc" in "abcabc" the starts tried from 0 run to 3. Checking the first character alone
  // spares the call to compare at most mismatches.
  for (size_t i = pos; i <= length - n; ++i) {
    if (text[i] == s[0] && T::compare(text + i + 1, s + 1, n - 1) == 0) return i;
  }
  return npos;
}

template <class C, class T, class A>
size_t basic_string<C, T, A>::find(const C* s, size_t pos) const {
  return find(s, pos, T::length(s));
}

// The member definitions live in this source file, so code using the class with other template
// arguments finds no definitions to link against.
template class basic_string<char, viz::char_traits<char>, std::integral_constant<bool, true>>;
template class basic_string<wchar_t, viz::char_traits<wchar_t>,
                            std::integral_constant<bool, true>>;

}  // namespace viz_adp
