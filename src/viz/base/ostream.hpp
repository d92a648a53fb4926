#pragma once
// viz::ostream: the output stream every diagnostic, trace line and message
// of the system is written through, and the insertion routines in
// viz::impl that all `<<` end in.
//
// An insertion first passes the sentry (flushes the tied stream, fails with
// failbit unless the state is good), then writes. An exception raised while
// writing sets badbit; it leaves the routine only when badbit is in the
// exception mask, otherwise a viz::exception is dumped and swallowed.
// Numbers are formatted by the num_put facet of the stream's locale. Nothing
// is flushed when a stream is destroyed.

#include <cstddef>

#include "viz/base/ios.hpp"

namespace viz {

namespace impl {
struct OstreamAccess;
}  // namespace impl

template <>
class basic_ostream<char, char_traits<char>> : virtual public basic_ios<char> {
 public:
  typedef basic_ostream<char> ostream_type;
  typedef streampos pos_type;
  typedef streamoff off_type;

  explicit basic_ostream(streambuf_type* sb) { this->init(sb, goodbit); }
  basic_ostream(streambuf_type* sb, iostate mask) { this->init(sb, mask); }
  ~basic_ostream() override;

  ostream_type& operator<<(ostream_type& (*manip)(ostream_type&)) { return manip(*this); }
  ostream_type& operator<<(basic_ios<char>& (*manip)(basic_ios<char>&)) {
    manip(*this);
    return *this;
  }
  ostream_type& operator<<(ios_base& (*manip)(ios_base&)) {
    manip(*this);
    return *this;
  }

  ostream_type& operator<<(bool v);
  ostream_type& operator<<(short v);
  ostream_type& operator<<(unsigned short v);
  // With exactly hex or oct in the base field n is taken as an unsigned
  // 32-bit value (so -1 prints as ffffffff), otherwise sign-extended.
  ostream_type& operator<<(int n);
  ostream_type& operator<<(unsigned int v);
  ostream_type& operator<<(long v);
  ostream_type& operator<<(unsigned long v);
  ostream_type& operator<<(long long v);
  ostream_type& operator<<(unsigned long long v);
  ostream_type& operator<<(float v);
  ostream_type& operator<<(double v);
  ostream_type& operator<<(long double v);
  ostream_type& operator<<(const void* p);

  ostream_type& put(char ch);
  ostream_type& write(const char* s, streamsize n);
  // n characters padded to the width, like the insertion of a C string.
  ostream_type& insert(const char* s, streamsize n);
  ostream_type& flush();

  pos_type tellp();
  ostream_type& seekp(pos_type pos);
  ostream_type& seekp(off_type off, seekdir dir);

 protected:
  // For derived streams that call init themselves (string streams).
  basic_ostream() = default;

  // The unit-buffer step: with unitbuf set, pubsync; -1 adds badbit.
  void unitsync();
  // sputn; a short count adds badbit and answers false.
  bool do_write(const char* s, streamsize n);
  // The output sentry: true when the insertion may proceed. Flushes the
  // tied stream first while this stream is good; otherwise adds failbit (and
  // badbit without a buffer), which may raise the failure.
  bool sentry();

 private:
  friend struct impl::OstreamAccess;
};

namespace impl {

// Padded insertion of n characters: width_ - n fill characters before the
// text (after it with `left`); the width is reset to 0.
basic_ostream<char>& ostreamInsert(basic_ostream<char>& os, const char* s, streamsize n);
// Unpadded; the width is left alone.
basic_ostream<char>& ostreamWrite(basic_ostream<char>& os, const char* s, streamsize n);
basic_ostream<char>& ostreamPut(basic_ostream<char>& os, char ch);
// No sentry: pubsync of the buffer, -1 adds badbit.
basic_ostream<char>& ostreamFlush(basic_ostream<char>& os);
// Number insertion through the stream's num_put facet, for bool, long,
// unsigned long, long long, unsigned long long, const void*, double and
// long double.
template <class V>
basic_ostream<char>& ostreamInsert(basic_ostream<char>& os, V value);

extern template basic_ostream<char>& ostreamInsert<bool>(basic_ostream<char>&, bool);
extern template basic_ostream<char>& ostreamInsert<long>(basic_ostream<char>&, long);
extern template basic_ostream<char>& ostreamInsert<unsigned long>(basic_ostream<char>&,
                                                                  unsigned long);
extern template basic_ostream<char>& ostreamInsert<long long>(basic_ostream<char>&, long long);
extern template basic_ostream<char>& ostreamInsert<unsigned long long>(basic_ostream<char>&,
                                                                       unsigned long long);
extern template basic_ostream<char>& ostreamInsert<const void*>(basic_ostream<char>&,
                                                                const void*);
extern template basic_ostream<char>& ostreamInsert<double>(basic_ostream<char>&, double);
extern template basic_ostream<char>& ostreamInsert<long double>(basic_ostream<char>&,
                                                                long double);

struct SetW {
  streamsize wd_;
};
template <class C>
struct SetFill {
  C ch_;
};

}  // namespace impl

// A null s adds badbit and writes nothing.
basic_ostream<char>& operator<<(basic_ostream<char>& os, const char* s);
inline basic_ostream<char>& operator<<(basic_ostream<char>& os, const signed char* s) {
  return os << reinterpret_cast<const char*>(s);
}
inline basic_ostream<char>& operator<<(basic_ostream<char>& os, const unsigned char* s) {
  return os << reinterpret_cast<const char*>(s);
}
// One character, padded like a text of length 1.
inline basic_ostream<char>& operator<<(basic_ostream<char>& os, char c) {
  return impl::ostreamInsert(os, &c, 1);
}
inline basic_ostream<char>& operator<<(basic_ostream<char>& os, signed char c) {
  return os << static_cast<char>(c);
}
inline basic_ostream<char>& operator<<(basic_ostream<char>& os, unsigned char c) {
  return os << static_cast<char>(c);
}

inline impl::SetW setw(streamsize n) { return impl::SetW{n}; }
inline impl::SetFill<char> setfill(char ch) { return impl::SetFill<char>{ch}; }
inline basic_ostream<char>& operator<<(basic_ostream<char>& os, impl::SetW w) {
  os.width(w.wd_);
  return os;
}
// Raises viz::null_pointer when the stream has no character facet.
inline basic_ostream<char>& operator<<(basic_ostream<char>& os, impl::SetFill<char> f) {
  os.fill(f.ch_);
  return os;
}

// A newline (as put does), then a flush. Raises viz::null_pointer when the
// stream has no character facet.
basic_ostream<char>& endl(basic_ostream<char>& os);
// A terminating zero character.
basic_ostream<char>& ends(basic_ostream<char>& os);
basic_ostream<char>& flush(basic_ostream<char>& os);

// ---- Format manipulators ----
inline ios_base& boolalpha(ios_base& s) { s.setf(ios_base::boolalpha); return s; }
inline ios_base& noboolalpha(ios_base& s) { s.unsetf(ios_base::boolalpha); return s; }
inline ios_base& showbase(ios_base& s) { s.setf(ios_base::showbase); return s; }
inline ios_base& noshowbase(ios_base& s) { s.unsetf(ios_base::showbase); return s; }
inline ios_base& showpoint(ios_base& s) { s.setf(ios_base::showpoint); return s; }
inline ios_base& noshowpoint(ios_base& s) { s.unsetf(ios_base::showpoint); return s; }
inline ios_base& showpos(ios_base& s) { s.setf(ios_base::showpos); return s; }
inline ios_base& noshowpos(ios_base& s) { s.unsetf(ios_base::showpos); return s; }
inline ios_base& skipws(ios_base& s) { s.setf(ios_base::skipws); return s; }
inline ios_base& noskipws(ios_base& s) { s.unsetf(ios_base::skipws); return s; }
inline ios_base& uppercase(ios_base& s) { s.setf(ios_base::uppercase); return s; }
inline ios_base& nouppercase(ios_base& s) { s.unsetf(ios_base::uppercase); return s; }
inline ios_base& unitbuf(ios_base& s) { s.setf(ios_base::unitbuf); return s; }
inline ios_base& nounitbuf(ios_base& s) { s.unsetf(ios_base::unitbuf); return s; }
inline ios_base& internal(ios_base& s) { s.setf(ios_base::internal, ios_base::adjustfield); return s; }
inline ios_base& left(ios_base& s) { s.setf(ios_base::left, ios_base::adjustfield); return s; }
inline ios_base& right(ios_base& s) { s.setf(ios_base::right, ios_base::adjustfield); return s; }
inline ios_base& dec(ios_base& s) { s.setf(ios_base::dec, ios_base::basefield); return s; }
inline ios_base& hex(ios_base& s) { s.setf(ios_base::hex, ios_base::basefield); return s; }
inline ios_base& oct(ios_base& s) { s.setf(ios_base::oct, ios_base::basefield); return s; }
inline ios_base& fixed(ios_base& s) { s.setf(ios_base::fixed, ios_base::floatfield); return s; }
inline ios_base& scientific(ios_base& s) {
  s.setf(ios_base::scientific, ios_base::floatfield);
  return s;
}

}  // namespace viz
