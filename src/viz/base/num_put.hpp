#pragma once
// viz::num_put<C, Iter>: writes numbers, booleans and pointers into a stream
// buffer under the stream's format flags, width, precision and fill, with
// the punctuation of the numpunct<C> facet of the stream's locale.
//
// Every insertion sets the stream's width to 0, also when no fill was
// needed; a pointer insertion changes the flags for its duration only. A
// buffer that stops accepting characters sets the returned iterator's failed
// flag and the rest of the text is dropped. The facet is immutable and may
// serve any number of threads, but one stream must not serve two at once.
// Instantiated for char and wchar_t over ostreambuf_iterator.

#include <cstddef>

#include "viz/base/allocator.hpp"
#include "viz/base/ios_base.hpp"
#include "viz/base/locale.hpp"
#include "viz/base/streambuf.hpp"
#include "viz/base/string.hpp"

namespace viz {

namespace impl {

template <class C>
struct NumPutIndex;
template <>
struct NumPutIndex<char> {
  static constexpr size_t value = kNumPutChar;
};
template <>
struct NumPutIndex<wchar_t> {
  static constexpr size_t value = kNumPutWchar;
};

// "0123456789abcdefx" and "0123456789ABCDEFX": entries 0-15 are the digits,
// entry 16 the letter of the "0x" prefix.
const char* hexCharTableLO() noexcept;
const char* hexCharTableHI() noexcept;

// Space that writeIntegerBackward may need before its end pointer.
constexpr size_t kIntegerTextSize = 26;

// Writes the text of value so that it ends just before end and returns its
// first character. Base from the flags' basefield (exactly hex or exactly
// oct, anything else decimal), with showbase, showpos and uppercase. At most
// 23 characters.
template <class T>
char* writeIntegerBackward(char* end, ios_base::fmtflags flags, T value);

// Inserts the separator sep into the number text [first, last) by the
// grouping (see numpunct); a leading plus or minus character and base_chars
// prefix characters after it are not grouped. The buffer must have room for
// the separators. Returns the new length.
size_t insertGrouping(char* first, char* last, const basic_string<char>& grouping, char sep,
                      char plus, char minus, int base_chars);
size_t insertGrouping(wchar_t* first, wchar_t* last, const basic_string<char>& grouping,
                      wchar_t sep, wchar_t plus, wchar_t minus, int base_chars);
// The same on the digits before group_pos of a string (nothing when the
// string is shorter than group_pos).
void insertGrouping(basic_string<char>& text, size_t group_pos, const basic_string<char>& grouping,
                    char sep, char plus, char minus, int base_chars);
void insertGrouping(basic_string<wchar_t>& text, size_t group_pos,
                    const basic_string<char>& grouping, wchar_t sep, wchar_t plus, wchar_t minus,
                    int base_chars);

// Appends the text of value under the flags and precision ('.' as decimal
// point, no grouping) and returns the position just after the integer part
// (for infinity and NaN: just after the sign).
size_t writeFloat(basic_string<char>& text, ios_base::fmtflags flags, int precision, double value);
size_t writeFloat(basic_string<char>& text, ios_base::fmtflags flags, int precision,
                  long double value);

// Appends "-" for a negative amount, then the digits of the amount rounded
// to a whole number (at least one digit). ma and ios are not used.
void getMoneyDigitsAux(allocator& ma, basic_string<char>& digits, ios_base& ios,
                       long double amount);

}  // namespace impl

template <class C, class Iter>
class num_put_base : public locale::facet {
 public:
  typedef C char_type;
  typedef Iter iter_type;

  Iter put(Iter s, ios_base& f, C fill, bool v) const { return do_put(s, f, fill, v); }
  Iter put(Iter s, ios_base& f, C fill, long v) const { return do_put(s, f, fill, v); }
  Iter put(Iter s, ios_base& f, C fill, unsigned long v) const { return do_put(s, f, fill, v); }
  Iter put(Iter s, ios_base& f, C fill, long long v) const { return do_put(s, f, fill, v); }
  Iter put(Iter s, ios_base& f, C fill, unsigned long long v) const {
    return do_put(s, f, fill, v);
  }
  Iter put(Iter s, ios_base& f, C fill, const void* v) const { return do_put(s, f, fill, v); }
  Iter put(Iter s, ios_base& f, C fill, double v) const { return do_put(s, f, fill, v); }
  Iter put(Iter s, ios_base& f, C fill, long double v) const { return do_put(s, f, fill, v); }

 protected:
  // ma must outlive the facet; it serves the facet's temporary strings.
  num_put_base(size_t refs, allocator& ma) : locale::facet(refs), p_ma_(&ma) {}
  ~num_put_base() override {}

  virtual Iter do_put(Iter s, ios_base& f, C fill, bool v) const = 0;
  virtual Iter do_put(Iter s, ios_base& f, C fill, long v) const = 0;
  virtual Iter do_put(Iter s, ios_base& f, C fill, unsigned long v) const = 0;
  virtual Iter do_put(Iter s, ios_base& f, C fill, long long v) const = 0;
  virtual Iter do_put(Iter s, ios_base& f, C fill, unsigned long long v) const = 0;
  virtual Iter do_put(Iter s, ios_base& f, C fill, const void* v) const = 0;
  virtual Iter do_put(Iter s, ios_base& f, C fill, double v) const = 0;
  virtual Iter do_put(Iter s, ios_base& f, C fill, long double v) const = 0;

  allocator* p_ma_;
};

template <class C, class Iter>
class num_put : public num_put_base<C, Iter> {
 public:
  static constexpr locale::id id{impl::NumPutIndex<C>::value};

  num_put(size_t refs, allocator& ma) : num_put_base<C, Iter>(refs, ma) {}
  ~num_put() override {}

 protected:
  Iter do_put(Iter s, ios_base& f, C fill, bool v) const override;
  Iter do_put(Iter s, ios_base& f, C fill, long v) const override;
  Iter do_put(Iter s, ios_base& f, C fill, unsigned long v) const override;
  Iter do_put(Iter s, ios_base& f, C fill, long long v) const override;
  Iter do_put(Iter s, ios_base& f, C fill, unsigned long long v) const override;
  Iter do_put(Iter s, ios_base& f, C fill, const void* v) const override;
  Iter do_put(Iter s, ios_base& f, C fill, double v) const override;
  Iter do_put(Iter s, ios_base& f, C fill, long double v) const override;

 private:
  // Groups, pads and writes an integer text made by writeIntegerBackward.
  Iter putInteger(Iter s, ios_base& f, C fill, const char* first, const char* last) const;
  template <class T>
  Iter doPutInteger(Iter s, ios_base& f, C fill, T v) const;
  Iter doPutBool(Iter s, ios_base& f, C fill, bool v) const;
  Iter doPtrPut(Iter s, ios_base& f, const void* v) const;
};

extern template class num_put_base<char, ostreambuf_iterator<char, char_traits<char>>>;
extern template class num_put_base<wchar_t, ostreambuf_iterator<wchar_t, char_traits<wchar_t>>>;
extern template class num_put<char, ostreambuf_iterator<char, char_traits<char>>>;
extern template class num_put<wchar_t, ostreambuf_iterator<wchar_t, char_traits<wchar_t>>>;

}  // namespace viz
