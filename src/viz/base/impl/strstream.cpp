/*
 * Keeps characters in one memory array and serves it as a stream buffer, with output streams built
 * on top. The array is either allocated here, and then grows, or belongs to the caller and keeps
 * its size. Writes fill the put area; underflow_ later widens the get area up to the write
 * position, so written text becomes readable without copying. A null p_ma_ marks an array that
 * overflow_ must not grow and destroy_ must not free. An msgarg_stream collects text that
 * operator<< then attaches to an exception.
 */
#include "viz/base/strstream.hpp"

#include <climits>
#include <cstring>

#include "viz/base/allocator.hpp"
#include "viz/base/exception.hpp"
#include "viz/base/message_argument.hpp"
#include "viz/base/new.hpp"

namespace viz {

namespace {

constexpr streamsize kInitialDynamicSize = 16;

}  // namespace

// ---- strstreambuf ----

strstreambuf::strstreambuf(allocator& ma) : p_ma_(nullptr), frozen_(false), constant_(false) {
  char* p = static_cast<char*>(ma.allocateNoThrow(kInitialDynamicSize));
  // On failure p_ma_ and the areas stay null, so overflow_ answers the first character with eof.
  if (p == nullptr) return;
  p_ma_ = &ma;
  setg(p, p, p);
  setp(p, p + kInitialDynamicSize);
}

strstreambuf::strstreambuf(streamsize n, allocator& ma)
    : p_ma_(nullptr), frozen_(false), constant_(false) {
  const streamsize size = n < kInitialDynamicSize ? kInitialDynamicSize : n;
  char* p = static_cast<char*>(ma.allocate(static_cast<size_t>(size)));
  p_ma_ = &ma;
  setg(p, p, p);
  setp(p, p + size);
}

// Dropping const does not lead to writes: there is no put area, and constant_ makes pbackfail_
// refuse a differing character.
strstreambuf::strstreambuf(const char* p, streamsize n)
    : p_ma_(nullptr), frozen_(false), constant_(true) {
  setup_(const_cast<char*>(p), nullptr, n);
}

strstreambuf::strstreambuf(const signed char* p, streamsize n)
    : strstreambuf(reinterpret_cast<const char*>(p), n) {}

strstreambuf::strstreambuf(const unsigned char* p, streamsize n)
    : strstreambuf(reinterpret_cast<const char*>(p), n) {}

strstreambuf::strstreambuf(char* get, streamsize n, char* put)
    : p_ma_(nullptr), frozen_(false), constant_(false) {
  setup_(get, put, n);
}

strstreambuf::strstreambuf(signed char* get, streamsize n, signed char* put)
    : strstreambuf(reinterpret_cast<char*>(get), n, reinterpret_cast<char*>(put)) {}

strstreambuf::strstreambuf(unsigned char* get, streamsize n, unsigned char* put)
    : strstreambuf(reinterpret_cast<char*>(get), n, reinterpret_cast<char*>(put)) {}

strstreambuf::~strstreambuf() { destroy_(); }

// A null get leaves the areas unset. A positive n is the size, 0 measures the text up to its
// terminator, and a negative n sets the size to INT_MAX. For "xyz" with n = 0 the size is 3, so
// the terminator lies outside.
void strstreambuf::setup_(char* get, char* put, streamsize n) {
  if (get == nullptr) return;
  const streamsize size = n > 0 ? n : (n == 0 ? static_cast<streamsize>(std::strlen(get)) : INT_MAX);
  setg(get, get, get + size);
  if (put != nullptr) setp(put, put + size);
}

// A frozen array is left to whoever took it. Otherwise the array is released from its start, and
// clearing p_ma_ makes a second call do nothing.
void strstreambuf::destroy_() {
  if (frozen_ || p_ma_ == nullptr) return;
  p_ma_->deallocate(eback() != nullptr ? eback() : pbase());
  p_ma_ = nullptr;
}

basic_string_retval<char> strstreambuf::strg(allocator& ma) const {
  basic_string_retval<char> r(ma);
  c_strg(r.str());
  return r;
}

basic_string_retval<char> strstreambuf::strp(allocator& ma) const {
  basic_string_retval<char> r(ma);
  c_strp(r.str());
  return r;
}

// Copies the whole get area, including characters already read. Text written since underflow_,
// overflow_ or a seek last moved egptr() is not in it yet.
void strstreambuf::c_strg(basic_string<char>& s) const {
  if (eback() == nullptr) {
    s.clear();
    return;
  }
  s.assign(eback(), static_cast<size_t>(egptr() - eback()));
}

// The text ends at the write position, so seeking back shortens the result.
void strstreambuf::c_strp(basic_string<char>& s) const {
  if (pbase() == nullptr) {
    s.clear();
    return;
  }
  s.assign(pbase(), static_cast<size_t>(pptr() - pbase()));
}

strstreambuf::int_type strstreambuf::overflow_(int_type ch) {
  // An eof argument stores nothing and reports success; 0 serves as a value other than eof.
  if (ch == traits_type::eof()) return 0;
  if (pptr() == epptr()) {
    if (p_ma_ == nullptr || frozen_ || constant_) return traits_type::eof();
    const streamsize written = pptr() - pbase();
    const streamsize new_size = written > 0 ? 2 * written : 1;
    // Allocated before anything changes, so an exception thrown here leaves the old array and its
    // pointers in use.
    char* fresh = static_cast<char*>(p_ma_->allocate(static_cast<size_t>(new_size)));
    if (written > 0) std::memcpy(fresh, pbase(), static_cast<size_t>(written));
    char* old = eback() != nullptr ? eback() : pbase();
    if (eback() != nullptr) {
      // The read position is kept as an offset because the old pointers die with the old array.
      // The get area is widened to the text written so far.
      const streamsize read_off = gptr() - eback();
      const streamsize get_end = read_off > written ? read_off : written;
      setg(fresh, fresh + read_off, fresh + get_end);
    }
    setp(fresh, fresh + new_size);
    advancePut_(written);
    p_ma_->deallocate(old);
    if (pptr() == epptr()) return traits_type::eof();
  }
  *pptr() = traits_type::to_char_type(ch);
  pbump(1);
  return ch;
}

// pbump takes an int, so a long distance goes in steps: 2^32 + 7 becomes INT_MAX, INT_MAX and 9.
void strstreambuf::advancePut_(streamsize n) {
  while (n > 0) {
    const int step = n > INT_MAX ? INT_MAX : static_cast<int>(n);
    pbump(step);
    n -= step;
  }
}

strstreambuf::int_type strstreambuf::underflow_() {
  if (gptr() == nullptr) return traits_type::eof();
  if (gptr() == egptr()) {
    // The write position limits reading. With "hello" written into a fresh dynamic array, the
    // empty get area grows to those five characters.
    if (pptr() == nullptr || gptr() >= pptr()) return traits_type::eof();
    setg(eback(), gptr(), pptr());
  }
  return traits_type::to_int_type(*gptr());
}

strstreambuf::int_type strstreambuf::pbackfail_(int_type ch) {
  if (gptr() == nullptr || gptr() == eback()) return traits_type::eof();
  if (ch == traits_type::eof()) {
    gbump(-1);
    return 0;
  }
  if (traits_type::to_int_type(gptr()[-1]) == ch) {
    gbump(-1);
    return ch;
  }
  if (constant_) return traits_type::eof();
  gbump(-1);
  *gptr() = traits_type::to_char_type(ch);
  return ch;
}

strstreambuf::pos_type strstreambuf::seekoff_(off_type off, ios_base::seekdir way,
                                              ios_base::openmode which) {
  const pos_type fail(off_type(-1));
  const bool want_in = (which & ios_base::in) != 0;
  const bool want_out = (which & ios_base::out) != 0;
  bool move_in = false;
  bool move_out = false;
  // Both positions move together from the beginning or the end only. With cur they may differ, so
  // that request falls to the next branch and moves the get position alone.
  if (want_in && want_out && (way == ios_base::beg || way == ios_base::end)) {
    if (pptr() == nullptr) return fail;
    move_in = move_out = true;
  } else if (want_in) {
    move_in = true;
  } else if (want_out && pptr() != nullptr) {
    move_out = true;
  } else {
    return fail;
  }
  if (gptr() == nullptr) return fail;
  char* const low = eback();
  // With a put area the limit is its capacity, not the text: with 7 of 10 characters written, end
  // - 2 gives 8.
  const off_type high = (pptr() != nullptr ? epptr() : egptr()) - low;
  off_type base;
  if (way == ios_base::cur) {
    base = move_out ? pptr() - low : gptr() - low;
  } else if (way == ios_base::end) {
    base = high;
  } else {
    base = 0;
  }
  // Compared before adding so that a huge offset cannot wrap.
  if ((off > 0 && off > high - base) || (off < 0 && off < -base)) return fail;
  const off_type pos = base + off;
  if (move_out) {
    char* const target = low + pos;
    // A position before the put area re-bases it at low; setp puts the
    // write position at the area's start, pbump then moves it.
    char* const begin = target < pbase() ? low : pbase();
    char* const end = epptr();
    setp(begin, end);
    advancePut_(target - begin);
  }
  if (move_in) {
    char* gend = egptr();
    if (low + pos > gend) {
      // Ends the get area at the written text if that reaches the target, else at the end of the
      // array.
      gend = (pptr() != nullptr && pptr() >= low + pos) ? pptr() : epptr();
    }
    setg(low, low + pos, gend);
  }
  return pos_type(pos);
}

// ---- ostrstream ----

ostrstream::ostrstream(allocator& ma) : buf_(ma) { init(&buf_, goodbit); }

ostrstream::ostrstream(impl::IosIostate mask, allocator& ma) : buf_(ma) { init(&buf_, mask); }

ostrstream::ostrstream(const basic_string<char>& s, allocator& ma) : ostrstream(s, goodbit, ma) {}

ostrstream::ostrstream(const basic_string<char>& s, impl::IosIostate mask, allocator& ma)
    : buf_(static_cast<streamsize>(s.size()), ma) {
  init(&buf_, mask);
  buf_.sputn(s.c_str(), static_cast<streamsize>(s.size()));
}

ostrstream::ostrstream(char* p, int n, impl::IosOpenmode mode) : ostrstream(p, n, goodbit, mode) {}

ostrstream::ostrstream(char* p, int n, impl::IosIostate mask, impl::IosOpenmode mode)
    : buf_(p, n, p) {
  init(&buf_, mask);
  // Appending starts at the terminator: for "ab" in an array of 8 the write position becomes 2. If
  // none is found within a positive n, the position is the array's end and the next write fails.
  if ((mode & ios_base::app) != 0 && p != nullptr) {
    const size_t len = n > 0 ? strnlen(p, static_cast<size_t>(n)) : std::strlen(p);
    buf_.pubseekoff(static_cast<streamoff>(len), ios_base::beg, ios_base::out);
  }
}

ostrstream::~ostrstream() = default;

// ---- msgarg_stream ----

msgarg_stream::msgarg_stream(const char* name)
    : ostrstream(impl::_S_goodbit, get_emergency_allocator()), name_(name) {}

msgarg_stream::msgarg_stream(const char* name, char* buffer, int size)
    : ostrstream(buffer, size), name_(name) {}

msgarg_stream::~msgarg_stream() = default;

exception& operator<<(exception& exc, const msgarg_stream& s) {
  try {
    basic_string<char> text(get_emergency_allocator());
    s.buf_.c_strp(text);
    exc << msgarg_text(s.name_, text.c_str());
  } catch (const bad_alloc&) {
    // The argument is left out; the exception itself is still worth raising.
  }
  return exc;
}

}  // namespace viz
