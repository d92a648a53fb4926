/*
 * Reads integers, floating-point numbers, booleans and pointers from character iterators according
 * to a stream's flags and locale. Integers and pointers take one path, which first settles sign
 * and radix and then accumulates digits. Floating-point input is first copied into a narrow buffer
 * with normalised punctuation and then converted as a whole. Booleans are matched by name or read
 * as the integers 0 and 1, depending on boolalpha. The helpers advance the caller's iterator by
 * reference and overwrite the error state, adding eofbit whenever the input was used up.
 */
#include "viz/base/num_get.hpp"

#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>

#include "viz/base/ctype.hpp"
#include "viz/base/impl/locale/num_get_impl.hpp"
#include "viz/base/number_text.hpp"
#include "viz/base/numpunct.hpp"
#include "viz/base/string.hpp"

namespace viz {
namespace impl {

namespace {

// Digit value by 7-bit character code, the same for both letter cases, so 'b' and 'B' both give
// 11. The 0xFF entries lie above every digit value and so mark characters that are no digits.
const unsigned char val_table[128] = {
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
    0,    1,    2,    3,    4,    5,    6,    7,    8,    9,    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
    0xFF, 10,   11,   12,   13,   14,   15,   0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
    0xFF, 10,   11,   12,   13,   14,   15,   0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

const ios_base::iostate kGood = ios_base::goodbit;
const ios_base::iostate kFail = ios_base::failbit;
const ios_base::iostate kEof = ios_base::eofbit;

// Whole extraction of one integer under the given flags (the stream's own,
// or those a pointer extraction imposes).
template <class C, class It, class T>
It getIntegerWithFlags(allocator& ma, It& in, It& end, ios_base& str, ios_base::fmtflags flags,
                       ios_base::iostate& err, T& val) {
  // Held for the whole function, because the facet references taken below are only valid while a
  // locale containing them exists.
  const locale loc = str.getloc();
  const ctype<C>& ct = use_facet<ctype<C>>(loc);
  // One int carries three results, taken apart by baseRadix, baseValidZero and baseNegative: the
  // radix, whether a zero has already been read, and the sign.
  const int base = getBaseOrZero(in, end, flags, ct);
  if (in == end) {
    // Nothing follows the sign and prefix. A zero that was consumed while looking for the base is
    // then the whole number, so "0" succeeds, while empty input or a lone sign fails and leaves
    // val alone.
    if (baseValidZero(base) != 0) {
      val = 0;
      err = kGood;
    } else {
      err = kFail;
    }
  } else {
    const numpunct<C>& np = use_facet<numpunct<C>>(loc);
    basic_string<char> grouping(ma);
    np.grouping(grouping);
    // The last argument is a type, not a flag: it picks the signed or the unsigned overload at
    // compile time.
    const bool ok = getInteger(in, end, baseRadix(base), val, baseValidZero(base),
                               baseNegative(base), np.thousands_sep(), grouping,
                               std::integral_constant<bool, std::is_signed<T>::value>());
    err = ok ? kGood : kFail;
  }
  // Added after success and failure alike, so a number that ends with the input reports eofbit
  // without failbit.
  if (in == end) err = err | kEof;
  return in;
}

// The narrow digit of c, when c is one of the ASCII digits.
template <class C>
bool narrowDigit(C c, char& out) {
  // The range is checked before narrowing. Otherwise a wide character such as U+0130, whose low
  // byte is 0x30, could pass for '0'.
  if (c < static_cast<C>('0') || c > static_cast<C>('9')) return false;
  out = static_cast<char>(c);
  return true;
}

// Consumes at most one sign. A plus is dropped and a minus is copied, so the buffer has a sign
// only for negative numbers. The iterator is taken by value, so the caller must store the returned
// one.
template <class It>
It copySign(It in, It end, basic_string<char>& buf, typename It::char_type xplus,
            typename It::char_type xminus) {
  if (in == end) return in;
  const typename It::char_type c = static_cast<typename It::char_type>(*in);
  if (c == xplus) {
    ++in;
  } else if (c == xminus) {
    buf.push_back('-');
    ++in;
  }
  return in;
}

// Copies digits up to the first other character, which stays unread. The result says whether there
// was at least one, since an empty run is an error in some places and fine in others.
template <class It>
bool copyDigits(It& in, It end, basic_string<char>& buf) {
  bool any = false;
  char d;
  while (!(in == end) && narrowDigit(static_cast<typename It::char_type>(*in), d)) {
    buf.push_back(d);
    ++in;
    any = true;
  }
  return any;
}

// Like copyDigits, but also accepts separators. They are left out of buf and only recorded:
// "1,234" puts "1234" into the buffer and notes groups of one and three digits. Whether the groups
// fit is reported separately, so that the caller can finish reading the number first.
template <class It>
bool copyGroupedDigits(It& in, It end, basic_string<char>& buf, typename It::char_type sep,
                       const basic_string<char>& grouping, bool& grouping_ok) {
  GroupRecord groups;
  bool any = false;
  char d;
  while (!(in == end)) {
    const typename It::char_type c = static_cast<typename It::char_type>(*in);
    if (c == sep) {
      groups.separator();
    } else if (narrowDigit(c, d)) {
      buf.push_back(d);
      groups.countDigit();
      any = true;
    } else {
      break;
    }
    ++in;
  }
  // No separator closes the last group, so it has to be finished before the groups are compared.
  groups.finish();
  grouping_ok = groups.matches(grouping);
  return any;
}

// Matches the number syntax and copies it, punctuation normalised, into
// str_buf. A grouping that does not match the locale's fails the number.
template <class It, class C>
bool readFloat(allocator& ma, basic_string<char>& str_buf, It& in, It& end, const numpunct<C>& np) {
  basic_string<char> grouping(ma);
  np.grouping(grouping);
  const C dot_sgn = np.decimal_point();
  const C sep_sgn = np.thousands_sep();
  const C plus = static_cast<C>('+');
  const C minus = static_cast<C>('-');
  in = copySign(in, end, str_buf, plus, minus);
  bool grouping_ok = true;
  // Without a grouping the separator has no meaning, and the digits end at it like at any other
  // character.
  const bool digits_before_dot =
      grouping.empty() ? copyDigits(in, end, str_buf)
                       : copyGroupedDigits(in, end, str_buf, sep_sgn, grouping, grouping_ok);
  bool digits_after_dot = false;
  // The locale's decimal point becomes a plain '.', the form the conversion in convertText is
  // given. Separators are not accepted behind it.
  if (!(in == end) && static_cast<C>(*in) == dot_sgn) {
    str_buf.push_back('.');
    ++in;
    digits_after_dot = copyDigits(in, end, str_buf);
  }
  // Digits on one side of the point are enough: ".5" and "5." pass, a lone "." does not.
  if (!digits_before_dot && !digits_after_dot) return false;
  if (!(in == end)) {
    const C c = static_cast<C>(*in);
    if (c == static_cast<C>('e') || c == static_cast<C>('E')) {
      str_buf.push_back('e');
      ++in;
      in = copySign(in, end, str_buf, plus, minus);
      // Once the 'e' is consumed there is no way to put it back into the input, so "1e" or "1e+"
      // fails the whole number and is not read as 1.
      if (!copyDigits(in, end, str_buf)) return false;
    }
  }
  // Judged only here, so a badly grouped number is still read to its end before it fails.
  return grouping_ok;
}

// The pointer parameter is never used. Its type selects the overload, which lets doGetFloat choose
// the conversion by its target type.
float convertText(const char* text, float*) { return strtof(text); }
double convertText(const char* text, double*) { return strtod(text); }
long double convertText(const char* text, long double*) { return strtold(text); }

// Reads the text of the number and converts it. If the syntax is wrong, val is left as it was and
// only err changes.
template <class C, class It, class T>
It doGetFloat(allocator& ma, It& in, It& end, ios_base& str, ios_base::iostate& err, T& val) {
  const locale loc = str.getloc();
  (void)use_facet<ctype<C>>(loc);
  const numpunct<C>& np = use_facet<numpunct<C>>(loc);
  basic_string<char> str_buf(ma);
  if (readFloat(ma, str_buf, in, end, np)) {
    const T value = convertText(str_buf.c_str(), static_cast<T*>(nullptr));
    // The syntax read above has no spelling for infinity, so an infinite result can only mean
    // overflow. For a double, "1e999" stores the largest finite value and "-1e999" its negative,
    // both with failbit.
    if (std::isinf(value)) {
      // Out of range: the largest value of the sign, as integers do.
      val = std::signbit(value) ? -std::numeric_limits<T>::max() : std::numeric_limits<T>::max();
      err = kFail;
    } else {
      val = value;
      err = kGood;
    }
  } else {
    err = kFail;
  }
  if (in == end) err = err | kEof;
  return in;
}

// Follows both names at once and drops each at its first mismatch. Characters are consumed as they
// are compared, so a mismatching one is gone from the input too.
template <class C, class It>
It doGetAlphabool(allocator& ma, It& in, It& end, ios_base& str, ios_base::iostate& err,
                  bool& val) {
  const locale loc = str.getloc();
  const numpunct<C>& np = use_facet<numpunct<C>>(loc);
  basic_string<C> true_name(ma);
  basic_string<C> false_name(ma);
  np.truename(true_name);
  np.falsename(false_name);
  // An empty name matches nothing: a locale without words for true and
  // false reads no boolean by name.
  bool true_ok = !true_name.empty();
  bool false_ok = !false_name.empty();
  size_t n = 0;
  while ((true_ok || false_ok) && !(in == end)) {
    const C c = static_cast<C>(*in);
    if (true_ok && (n >= true_name.size() || true_name[n] != c)) true_ok = false;
    if (false_ok && (n >= false_name.size() || false_name[n] != c)) false_ok = false;
    ++n;
    ++in;
    // Stops as soon as a name is complete, without looking at the next character: after "true" the
    // rest stays unread. If one name begins the other, the shorter one therefore wins.
    if ((!true_ok && !false_ok) || (true_ok && true_name.size() <= n) ||
        (false_ok && false_name.size() <= n)) {
      break;
    }
  }
  // A name that matched so far but is longer than what was read does not count. "tru" at the end
  // of input has n = 3 against a size of 4, so it fails.
  if (true_ok && true_name.size() > n) true_ok = false;
  if (false_ok && false_name.size() > n) false_ok = false;
  if (true_ok || false_ok) {
    val = true_ok;
    err = kGood;
  } else {
    err = kFail;
  }
  if (in == end) err = err | kEof;
  return in;
}

}  // namespace

// The mask keeps the index inside the table but folds higher codes onto lower ones: 0xB1 gives the
// same value as '1' (0x31). Callers that can meet codes above 127 have to rule them out
// themselves.
unsigned char digitValTable(unsigned idx) noexcept { return val_table[idx & 0x7F]; }

// The first range holds the group sizes as read from left to right, the second the locale's
// grouping, whose first entry is the rightmost group. The comparison therefore runs backwards
// through the first and forwards through the second. If either is empty there is nothing to check.
bool validGrouping(const char* first1, const char* last1, const char* first2, const char* last2) {
  if (first1 == last1 || first2 == last2) return true;
  const char* g = first2;
  for (const char* p = last1 - 1; p != first1; --p) {
    if (*p != *g) return false;
    // The last grouping entry repeats for all further groups. With the grouping 3, 2 the number
    // 12,34,567 has the sizes 2, 2, 3 and passes.
    if (g + 1 != last2) ++g;
  }
  // Only the leftmost group may be shorter than its entry, so 1,234,567 fits a grouping of 3.
  return static_cast<unsigned char>(*first1) <= static_cast<unsigned char>(*g);
}

}  // namespace impl

template <class C, class Iter>
Iter num_get<C, Iter>::do_get(Iter in, Iter end, ios_base& str, iostate& err, bool& v) const {
  if (str.flags() & ios_base::boolalpha) {
    return impl::doGetAlphabool<C>(*this->p_ma_, in, end, str, err, v);
  }
  // Without boolalpha the number is read into a long first, so that a value such as 2 can be
  // recognised and refused. v is written only for 0 and 1.
  long value = 0;
  impl::getIntegerWithFlags<C>(*this->p_ma_, in, end, str, str.flags(), err, value);
  if ((err & ios_base::failbit) == 0) {
    if (value == 0 || value == 1) {
      v = value == 1;
    } else {
      // Adds failbit and keeps an eofbit set by the integer read.
      err = err | ios_base::failbit;
    }
  }
  return in;
}

// in and end are this function's own copies. The helper advances in by reference, and returning it
// tells the caller where reading stopped.
#define VIZ_NUM_GET_INTEGER(T)                                                                \
  template <class C, class Iter>                                                              \
  Iter num_get<C, Iter>::do_get(Iter in, Iter end, ios_base& str, iostate& err, T& v) const { \
    impl::getIntegerWithFlags<C>(*this->p_ma_, in, end, str, str.flags(), err, v);            \
    return in;                                                                                \
  }
VIZ_NUM_GET_INTEGER(long)
VIZ_NUM_GET_INTEGER(unsigned short)
VIZ_NUM_GET_INTEGER(unsigned int)
VIZ_NUM_GET_INTEGER(unsigned long)
VIZ_NUM_GET_INTEGER(long long)
VIZ_NUM_GET_INTEGER(unsigned long long)
#undef VIZ_NUM_GET_INTEGER

#define VIZ_NUM_GET_FLOAT(T)                                                                  \
  template <class C, class Iter>                                                              \
  Iter num_get<C, Iter>::do_get(Iter in, Iter end, ios_base& str, iostate& err, T& v) const { \
    impl::doGetFloat<C>(*this->p_ma_, in, end, str, err, v);                                  \
    return in;                                                                                \
  }
VIZ_NUM_GET_FLOAT(float)
VIZ_NUM_GET_FLOAT(double)
VIZ_NUM_GET_FLOAT(long double)
#undef VIZ_NUM_GET_FLOAT

template <class C, class Iter>
Iter num_get<C, Iter>::do_get(Iter in, Iter end, ios_base& str, iostate& err, void*& v) const {
  // Pointers are read as hexadecimal whatever base the stream is set to. The change is made on a
  // copy of the flags, so the stream keeps its own.
  const ios_base::fmtflags flags =
      (str.flags() & ~ios_base::basefield) | static_cast<ios_base::fmtflags>(ios_base::hex);
  unsigned long value = 0;
  impl::getIntegerWithFlags<C>(*this->p_ma_, in, end, str, flags, err, value);
  // On failure v keeps its old value. The step through uintptr_t makes the integer pointer-sized
  // before the cast.
  if ((err & ios_base::failbit) == 0) v = reinterpret_cast<void*>(static_cast<uintptr_t>(value));
  return in;
}

// The do_get bodies are defined in this source file, so the char and wchar_t forms over stream
// buffer iterators are instantiated here, after all the definitions they need.
template class num_get_base<char, istreambuf_iterator<char, char_traits<char>>>;
template class num_get_base<wchar_t, istreambuf_iterator<wchar_t, char_traits<wchar_t>>>;
template class num_get<char, istreambuf_iterator<char, char_traits<char>>>;
template class num_get<wchar_t, istreambuf_iterator<wchar_t, char_traits<wchar_t>>>;

}  // namespace viz
