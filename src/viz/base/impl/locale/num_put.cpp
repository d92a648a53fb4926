/*
 * Writes integers, bools and pointers as localized, padded text; floating-point values are handed
 * on to doPutFloat. An integer is first written right to left into a char buffer, then putInteger
 * widens it, inserts thousands separators from the stream's numpunct and passes it to copyAndFill,
 * which pads it and resets the width. Pointers take the same path after the stream's flags and
 * width are set for them, and bools do so as 1 or 0 unless boolalpha asks for their names.
 * Grouping must come before padding, because the separators count towards the width.
 */
#include "viz/base/num_put.hpp"

#include <cstring>

#include "viz/base/impl/locale/num_put_float.hpp"
#include "viz/base/number_text.hpp"
#include "viz/base/numpunct.hpp"

namespace viz {

namespace impl {

namespace {

// Index 16 holds the prefix letter after the sixteen digits, so one table supplies both in
// matching case.
const char kHexLo[] = "0123456789abcdefx";
const char kHexHi[] = "0123456789ABCDEFX";

// The most digits the buffer form groups: the size of the integer buffers.
constexpr size_t kMaxGroupedDigits = 64;

// The whole basefield is compared, so with hex and oct both set neither helper is true, and
// numberTextFlags falls back to decimal. writeZeroBackward tests the single bits instead.
bool isHex(ios_base::fmtflags flags) { return (flags & ios_base::basefield) == ios_base::hex; }
bool isOct(ios_base::fmtflags flags) { return (flags & ios_base::basefield) == ios_base::oct; }

// The toolkit's integer writer for a nonzero value.
FmtFlags numberTextFlags(ios_base::fmtflags flags) {
  unsigned int f = isHex(flags) ? FmtFlags_hex : isOct(flags) ? FmtFlags_oct : FmtFlags_dec;
  if (flags & ios_base::uppercase) f |= FmtFlags_uppercase;
  if (flags & ios_base::showbase) f |= FmtFlags_showbase;
  if (flags & ios_base::showpos) f |= FmtFlags_showpos;
  return static_cast<FmtFlags>(f);
}

// Copies text so that it ends right before end and returns its first character: a text of three
// characters starts at end - 3. No terminator is written, and the caller must have room for the
// whole text below end.
char* placeBackward(char* end, const char* text) {
  const size_t n = std::strlen(text);
  char* first = end - n;
  std::memcpy(first, text, n);
  return first;
}

// Zero keeps a prefix only when hex or oct is set (each bit by itself, hex
// first), and a "+" only when neither is.
char* writeZeroBackward(char* end, ios_base::fmtflags flags) {
  char* p = end;
  *--p = '0';
  // The prefix goes in right to left, letter before '0', so hex with showbase gives "0x0", or
  // "0X0" with uppercase. A null pointer is written through this branch.
  if (flags & ios_base::hex) {
    if (flags & ios_base::showbase) {
      *--p = ((flags & ios_base::uppercase) ? kHexHi : kHexLo)[16];
      *--p = '0';
    }
  } else if (flags & ios_base::oct) {
    if (flags & ios_base::showbase) *--p = '0';
  } else if (flags & ios_base::showpos) {
    *--p = '+';
  }
  return p;
}

char* writeNonzero(char* end, ios_base::fmtflags flags, long value) {
  char buf[convert_buf_size];
  // The text is copied into the caller's buffer before buf goes out of scope.
  return placeBackward(end, write_integer(value, buf, numberTextFlags(flags), 0));
}

char* writeNonzero(char* end, ios_base::fmtflags flags, unsigned long value) {
  char buf[convert_buf_size];
  char* text = write_integer(value, buf, numberTextFlags(flags), 0);
  return placeBackward(end, text);
}

// The positions (counted from the first digit) before which a separator
// goes, rightmost first; returns their number.
size_t groupPositions(size_t ndigits, const basic_string<char>& grouping, size_t* pos) {
  // For 7 digits and grouping "\3" the loop records 4 and then 1, and stops because 3 is not below
  // 1: "1,234,567". Each step takes at least one digit and leaves at least one, so pos needs room
  // for fewer than ndigits entries.
  size_t count = 0;
  if (grouping.empty()) return 0;
  size_t at = ndigits;
  size_t gi = 0;
  for (;;) {
    const unsigned char g = static_cast<unsigned char>(grouping[gi]);
    // A size of 0 or 255 ends the grouping, and the digits further left stay together. The test
    // against at keeps a separator from landing in front of the first digit.
    if (g == 0 || g == 255 || g >= at) break;
    at -= g;
    pos[count++] = at;
    if (gi + 1 < grouping.size()) ++gi;
  }
  return count;
}

// Groups in place and returns the new length, so the caller must provide free space behind last,
// up to one element less than there are digits. A sign and base_chars prefix characters are kept
// out of the count: "0x12345" with a prefix of 2 becomes "0x12,345". Empty text, text without
// digits and more than 64 digits come back unchanged.
template <class C>
size_t groupBuffer(C* first, C* last, const basic_string<char>& grouping, C sep, C plus, C minus,
                   int base_chars) {
  const size_t len = static_cast<size_t>(last - first);
  if (len == 0) return 0;
  size_t lead = (first[0] == plus || first[0] == minus) ? 1 : 0;
  lead += base_chars > 0 ? static_cast<size_t>(base_chars) : 0;
  if (lead >= len) return len;
  const size_t ndigits = len - lead;
  // Every separator has a digit to its left, so there are fewer of them
  // than digits.
  size_t pos[kMaxGroupedDigits];
  if (ndigits > kMaxGroupedDigits) return len;
  const size_t count = groupPositions(ndigits, grouping, pos);
  // Move the digits right, back to front, dropping a separator at each
  // recorded position.
  C* src = last;
  // Starting count elements past the end and moving backwards means that no digit is overwritten
  // before it is read. After the last separator src and dst meet, so the leading digits, prefix
  // and sign are already in place.
  C* dst = last + count;
  for (size_t k = 0; k < count; ++k) {
    C* const boundary = first + lead + pos[k];
    while (src > boundary) *--dst = *--src;
    *--dst = sep;
  }
  return len + count;
}

template <class C>
void groupString(basic_string<C>& text, size_t group_pos, const basic_string<char>& grouping, C sep,
                 C plus, C minus, int base_chars) {
  // group_pos is where the digits to be grouped end; whatever follows, such as a fraction, just
  // moves right.
  if (text.size() < group_pos || group_pos == 0) return;
  size_t lead = (text[0] == plus || text[0] == minus) ? 1 : 0;
  lead += base_chars > 0 ? static_cast<size_t>(base_chars) : 0;
  if (lead >= group_pos) return;
  const size_t ndigits = group_pos - lead;
  size_t at = ndigits;
  size_t gi = 0;
  while (!grouping.empty()) {
    const unsigned char g = static_cast<unsigned char>(grouping[gi]);
    if (g == 0 || g == 255 || g >= at) break;
    at -= g;
    // Inserting from the right leaves the remaining positions valid, since they all lie further
    // left. With "1234567.5" and group_pos 7 the separators go in at 4 and then at 1, giving
    // "1,234,567.5".
    text.insert(lead + at, 1, sep);
    if (gi + 1 < grouping.size()) ++gi;
  }
}

}  // namespace

const char* hexCharTableLO() noexcept { return kHexLo; }
const char* hexCharTableHI() noexcept { return kHexHi; }

template <class T>
char* writeIntegerBackward(char* end, ios_base::fmtflags flags, T value) {
  // Zero is split off because its prefix and plus sign follow different flag tests from those of
  // other values.
  if (value == 0) return writeZeroBackward(end, flags);
  // long and long long share one representation here, as do their unsigned
  // forms, so the toolkit's 64-bit writer serves all four.
  static_assert(sizeof(T) == sizeof(long), "64-bit integers expected");
  // The comparison is true for signed T, so the cast picks the overload that keeps the sign; large
  // unsigned values must not pass through long, where they would turn negative.
  if (static_cast<T>(-1) < 0) return writeNonzero(end, flags, static_cast<long>(value));
  return writeNonzero(end, flags, static_cast<unsigned long>(value));
}

// The template body is in this source file, so callers elsewhere can link against these four
// types; another type needs a line here.
template char* writeIntegerBackward<long>(char*, ios_base::fmtflags, long);
template char* writeIntegerBackward<unsigned long>(char*, ios_base::fmtflags, unsigned long);
template char* writeIntegerBackward<long long>(char*, ios_base::fmtflags, long long);
template char* writeIntegerBackward<unsigned long long>(char*, ios_base::fmtflags,
                                                        unsigned long long);

size_t insertGrouping(char* first, char* last, const basic_string<char>& grouping, char sep,
                      char plus, char minus, int base_chars) {
  return groupBuffer(first, last, grouping, sep, plus, minus, base_chars);
}
size_t insertGrouping(wchar_t* first, wchar_t* last, const basic_string<char>& grouping,
                      wchar_t sep, wchar_t plus, wchar_t minus, int base_chars) {
  return groupBuffer(first, last, grouping, sep, plus, minus, base_chars);
}
void insertGrouping(basic_string<char>& text, size_t group_pos, const basic_string<char>& grouping,
                    char sep, char plus, char minus, int base_chars) {
  groupString(text, group_pos, grouping, sep, plus, minus, base_chars);
}
void insertGrouping(basic_string<wchar_t>& text, size_t group_pos,
                    const basic_string<char>& grouping, wchar_t sep, wchar_t plus, wchar_t minus,
                    int base_chars) {
  groupString(text, group_pos, grouping, sep, plus, minus, base_chars);
}

template <class C, class Iter>
Iter copyAndFill(Iter s, ios_base& f, C fill, const C* first, const C* last, bool hex_prefix) {
  // Reading the width also sets it to 0, even when no padding follows, so it applies to one
  // insertion. Text as long as the width or longer is written whole.
  const streamsize width = f.width(0);
  const streamsize len = last - first;
  if (len >= width) return viz::copy(first, last, s);
  const streamsize pad = width - len;
  const ios_base::fmtflags adjust = f.flags() & ios_base::adjustfield;
  if (adjust == ios_base::left) {
    s = viz::copy(first, last, s);
    return viz::fill_n(s, pad, fill);
  }
  // Internal padding goes after a sign or, failing that, after the "0x": "-42" at width 6 with '*'
  // becomes "-***42", and "0x1f" at width 8 with '0' becomes "0x00001f". Text with neither is
  // padded on its left.
  if (adjust == ios_base::internal) {
    const C* split = first;
    if (len >= 1 && (*first == static_cast<C>('+') || *first == static_cast<C>('-'))) {
      split = first + 1;
    } else if (hex_prefix && len >= 2) {
      split = first + 2;
    }
    s = viz::copy(first, split, s);
    s = viz::fill_n(s, pad, fill);
    return viz::copy(split, last, s);
  }
  s = viz::fill_n(s, pad, fill);
  return viz::copy(first, last, s);
}

template ostreambuf_iterator<char, char_traits<char>> copyAndFill(
    ostreambuf_iterator<char, char_traits<char>>, ios_base&, char, const char*, const char*, bool);
template ostreambuf_iterator<wchar_t, char_traits<wchar_t>> copyAndFill(
    ostreambuf_iterator<wchar_t, char_traits<wchar_t>>, ios_base&, wchar_t, const wchar_t*,
    const wchar_t*, bool);

}  // namespace impl

template <class C, class Iter>
Iter num_put<C, Iter>::putInteger(Iter s, ios_base& f, C fill, const char* first,
                                  const char* last) const {
  const ios_base::fmtflags flags = f.flags();
  const numpunct<C>& np = use_facet<numpunct<C>>(f.getloc());
  basic_string<char> grouping(*this->p_ma_);
  np.grouping(grouping);

  // Room for the text and one separator per digit.
  C buf[64];
  size_t len = static_cast<size_t>(last - first);
  // Going through unsigned char keeps the widening from sign-extending a character.
  for (size_t i = 0; i < len; ++i) buf[i] = static_cast<C>(static_cast<unsigned char>(first[i]));
  if (!grouping.empty()) {
    // Tells the grouping how many characters after the sign belong to the prefix, two for hex and
    // one for octal; otherwise they would be counted as digits.
    int base_chars = 0;
    if (flags & ios_base::showbase) {
      if (impl::isHex(flags))
        base_chars = 2;
      else if (impl::isOct(flags))
        base_chars = 1;
    }
    len = impl::insertGrouping(buf, buf + len, grouping, np.thousands_sep(), static_cast<C>('+'),
                               static_cast<C>('-'), base_chars);
  }
  const bool hex_prefix = (flags & ios_base::showbase) && impl::isHex(flags);
  return impl::copyAndFill(s, f, fill, static_cast<const C*>(buf), static_cast<const C*>(buf + len),
                           hex_prefix);
}

template <class C, class Iter>
template <class T>
Iter num_put<C, Iter>::doPutInteger(Iter s, ios_base& f, C fill, T v) const {
  char buf[impl::kIntegerTextSize];
  char* const end = buf + sizeof(buf);
  // The digits fill the tail of buf, so the text runs from first to end and needs no terminator.
  const char* first = impl::writeIntegerBackward(end, f.flags(), v);
  return putInteger(s, f, fill, first, end);
}

template <class C, class Iter>
Iter num_put<C, Iter>::doPutBool(Iter s, ios_base& f, C fill, bool v) const {
  const numpunct<C>& np = use_facet<numpunct<C>>(f.getloc());
  basic_string<C> word(*this->p_ma_);
  if (v) {
    np.truename(word);
  } else {
    np.falsename(word);
  }
  const streamsize width = f.width(0);
  const streamsize len = static_cast<streamsize>(word.size());
  const C* first = word.c_str();
  const C* last = first + word.size();
  if (len >= width) return viz::copy(first, last, s);
  // Names have no sign or prefix to split after, so internal adjustment is treated like right.
  if ((f.flags() & ios_base::adjustfield) == ios_base::left) {
    s = viz::copy(first, last, s);
    return viz::fill_n(s, width - len, fill);
  }
  s = viz::fill_n(s, width - len, fill);
  return viz::copy(first, last, s);
}

namespace {
// Puts the stream's flags back when a pointer insertion ends, also by an
// exception.
class FlagsRestorer {
 public:
  FlagsRestorer(ios_base& f) : f_(f), saved_(f.flags()) {}
  ~FlagsRestorer() { f_.flags(saved_); }
  ios_base::fmtflags saved() const { return saved_; }

 private:
  ios_base& f_;
  const ios_base::fmtflags saved_;
};
}  // namespace

template <class C, class Iter>
Iter num_put<C, Iter>::doPtrPut(Iter s, ios_base& f, const void* v) const {
  // Built before the flags change, so that it holds the caller's flags and puts them back after
  // the result has been written.
  FlagsRestorer restore(f);
  const ios_base::fmtflags saved = restore.saved();
  // Of the low eight bits only boolalpha and fixed survive; the pointer is
  // always "0x" and 16 digits, padded inside with '0'.
  const ios_base::fmtflags low = static_cast<ios_base::fmtflags>(0xFF);
  ios_base::fmtflags flags = (saved & ~low) | (saved & (ios_base::boolalpha | ios_base::fixed));
  flags = flags | ios_base::hex | ios_base::showbase | ios_base::internal;
  f.flags(flags);
  // 18 is "0x" plus 16 digits. The '0' fill and internal adjustment turn "0x7f3a" into
  // "0x0000000000007f3a". This replaces a width the caller had set.
  f.width(18);
  return doPutInteger(s, f, static_cast<C>('0'), reinterpret_cast<unsigned long>(v));
}

template <class C, class Iter>
Iter num_put<C, Iter>::do_put(Iter s, ios_base& f, C fill, bool v) const {
  if (f.flags() & ios_base::boolalpha) return doPutBool(s, f, fill, v);
  // Goes through the long overload, so 1 and 0 follow the base, sign, grouping and width rules of
  // integers.
  return this->do_put(s, f, fill, static_cast<long>(v ? 1 : 0));
}

template <class C, class Iter>
Iter num_put<C, Iter>::do_put(Iter s, ios_base& f, C fill, long v) const {
  return doPutInteger(s, f, fill, v);
}

template <class C, class Iter>
Iter num_put<C, Iter>::do_put(Iter s, ios_base& f, C fill, unsigned long v) const {
  return doPutInteger(s, f, fill, v);
}

template <class C, class Iter>
Iter num_put<C, Iter>::do_put(Iter s, ios_base& f, C fill, long long v) const {
  return doPutInteger(s, f, fill, v);
}

template <class C, class Iter>
Iter num_put<C, Iter>::do_put(Iter s, ios_base& f, C fill, unsigned long long v) const {
  return doPutInteger(s, f, fill, v);
}

// The caller's fill is ignored, since doPtrPut pads with '0'.
template <class C, class Iter>
Iter num_put<C, Iter>::do_put(Iter s, ios_base& f, C, const void* v) const {
  return doPtrPut(s, f, v);
}

template <class C, class Iter>
Iter num_put<C, Iter>::do_put(Iter s, ios_base& f, C fill, double v) const {
  return impl::doPutFloat<C, Iter>(s, f, fill, *this->p_ma_, v);
}

template <class C, class Iter>
Iter num_put<C, Iter>::do_put(Iter s, ios_base& f, C fill, long double v) const {
  return impl::doPutFloat<C, Iter>(s, f, fill, *this->p_ma_, v);
}

// The member templates are defined in this file, so the facets are instantiated here for both
// character types.
template class num_put_base<char, ostreambuf_iterator<char, char_traits<char>>>;
template class num_put_base<wchar_t, ostreambuf_iterator<wchar_t, char_traits<wchar_t>>>;
template class num_put<char, ostreambuf_iterator<char, char_traits<char>>>;
template class num_put<wchar_t, ostreambuf_iterator<wchar_t, char_traits<wchar_t>>>;

}  // namespace viz
