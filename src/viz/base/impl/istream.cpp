/*
 * Implements unformatted input for char streams on top of the stream buffer. A typical read resets
 * gcount_, asks sentry whether it may go on, and then works on the buffer inside guardedStreamOp.
 * End of input is noted in a local and turned into state bits after the guard, so that an
 * exception mask can raise to the caller. Seeking and telling go to the buffer directly, and read
 * is done by the free function istreamRead.
 */
#include "viz/base/istream.hpp"

#include <limits>

#include "viz/base/ctype.hpp"
#include "viz/base/impl/ostream_guard.hpp"
#include "viz/base/stdexcept.hpp"

namespace viz {

typedef basic_istream<char> istream_t;
typedef char_traits<char> traits_t;

namespace {
const int kEof = traits_t::eof();
}  // namespace

basic_istream<char>::~basic_istream() {}
basic_iostream<char>::~basic_iostream() {}

// Answers whether reading may go on. Before answering false it has set failbit, so callers simply
// return; with failbit in the mask the failure is raised from here.
bool istream_t::sentry(bool noskip) {
  // Pending output, such as a prompt, has to appear before the read can block.
  if (tie() != nullptr && good()) impl::ostreamFlush(*tie());
  iostate recorded = goodbit;
  if (good() && !noskip && (flags() & skipws) != 0) {
    if (get_ctype() == nullptr) throwNullPointer(impl::kIosSourceFile, __LINE__);
    basic_streambuf<char>* sb = rdbuf();
    // sgetc looks without taking and snextc takes before looking, so the first character that is
    // not a blank stays unread.
    int c = sb->sgetc();
    while (c != kEof && get_ctype()->is(ctype_base::space, traits_t::to_char_type(c))) {
      c = sb->snextc();
    }
    if (c == kEof) recorded = eofbit;
  }
  if (good() && recorded == goodbit) return true;
  setstate(recorded | failbit | (rdbuf() == nullptr ? badbit : goodbit));
  return false;
}

istream_t::int_type istream_t::get() {
  gcount_ = 0;
  // Starting from kEof makes a read that throws inside the guard end like one at the end of input,
  // with a count of 0.
  int_type c = kEof;
  if (!sentry(true)) return c;
  impl::guardedStreamOp(*this, [&] {
    c = rdbuf()->sbumpc();
    if (c != kEof) gcount_ = 1;
  });
  if (c == kEof) setstate(eofbit | failbit);
  return c;
}

istream_t& istream_t::get(char& ch) {
  const int_type c = get();
  // On failure ch keeps its old value, since a narrowed end marker would look like a real
  // character.
  if (c != kEof) ch = traits_t::to_char_type(c);
  return *this;
}

istream_t& istream_t::get(char* s, streamsize n, char delim) {
  gcount_ = 0;
  iostate st = goodbit;
  if (sentry(true)) {
    impl::guardedStreamOp(*this, [&] {
      basic_streambuf<char>* sb = rdbuf();
      int_type c = sb->sgetc();
      // Room is checked first, so filling the array sets no error bit; one place is kept for the
      // terminator.
      while (gcount_ + 1 < n) {
        if (c == kEof) {
          st |= eofbit;
          break;
        }
        if (traits_t::to_char_type(c) == delim) break;
        s[gcount_++] = traits_t::to_char_type(c);
        c = sb->snextc();
      }
    });
    if (gcount_ == 0) st |= failbit;
    // Terminated before setstate, which may throw, so the caller finds a proper string either way.
    if (n > 0) s[gcount_] = '\0';
    if (st != goodbit) setstate(st);
  } else if (n > 0) {
    s[0] = '\0';
  }
  return *this;
}

// gcount_ and stored differ by the delimiter, which is taken and counted but not stored: "ab" and
// a newline give stored 2 and gcount_ 3. An empty line therefore counts 1 and is no failure.
istream_t& istream_t::getline(char* s, streamsize n, char delim) {
  gcount_ = 0;
  iostate st = goodbit;
  streamsize stored = 0;
  if (sentry(true)) {
    impl::guardedStreamOp(*this, [&] {
      basic_streambuf<char>* sb = rdbuf();
      for (;;) {
        const int_type c = sb->sgetc();
        if (c == kEof) {
          st |= eofbit;
          break;
        }
        if (traits_t::to_char_type(c) == delim) {
          sb->sbumpc();
          ++gcount_;
          break;
        }
        // Checked after the delimiter, so a line that fits exactly succeeds. With n 4, "abc" and a
        // newline pass, while "abcdef" stops before 'd' with failbit and leaves it unread.
        if (stored + 1 >= n) {
          st |= failbit;
          break;
        }
        s[stored++] = traits_t::to_char_type(c);
        ++gcount_;
        sb->sbumpc();
      }
    });
    if (gcount_ == 0) st |= failbit;
    if (n > 0) s[stored] = '\0';
    if (st != goodbit) setstate(st);
  } else if (n > 0) {
    s[0] = '\0';
  }
  return *this;
}

istream_t& istream_t::ignore(streamsize n, int_type delim) {
  gcount_ = 0;
  if (!sentry(true)) return *this;
  bool at_end = false;
  impl::guardedStreamOp(*this, [&] {
    // The largest streamsize means no limit, so the count is not compared in that case.
    const bool unlimited = n == std::numeric_limits<streamsize>::max();
    basic_streambuf<char>* sb = rdbuf();
    while (unlimited || gcount_ < n) {
      const int_type c = sb->sbumpc();
      if (c == kEof) {
        at_end = true;
        break;
      }
      ++gcount_;
      // The delimiter is consumed and counted. A delim equal to kEof matches nothing, because the
      // end was handled above.
      if (c == delim) break;
    }
  });
  if (at_end) setstate(eofbit);
  return *this;
}

istream_t::int_type istream_t::peek() {
  gcount_ = 0;
  int_type c = kEof;
  if (!sentry(true)) return c;
  impl::guardedStreamOp(*this, [&] { c = rdbuf()->sgetc(); });
  if (c == kEof) setstate(eofbit);
  return c;
}

istream_t& istream_t::read(char* s, streamsize n) { return impl::istreamRead(*this, s, n); }

streamsize istream_t::readsome(char* s, streamsize n) {
  gcount_ = 0;
  if (!sentry(true)) return 0;
  streamsize avail = 0;
  impl::guardedStreamOp(*this, [&] {
    // A positive answer caps the read at what is ready, 0 leaves the state alone, and -1 is taken
    // as the end.
    avail = rdbuf()->in_avail();
    if (avail > 0 && n > 0) gcount_ = rdbuf()->sgetn(s, avail < n ? avail : n);
  });
  if (avail == -1) setstate(eofbit);
  return gcount_;
}

istream_t& istream_t::putback(char c) {
  gcount_ = 0;
  // sentry accepts only a good stream, so eofbit goes first; after a peek at the end the last
  // character can still be put back.
  clear(rdstate() & ~eofbit);
  if (!sentry(true)) return *this;
  impl::guardedStreamOp(*this, [&] {
    if (rdbuf()->sputbackc(c) == kEof) setstate(badbit);
  });
  return *this;
}

istream_t& istream_t::unget() {
  gcount_ = 0;
  clear(rdstate() & ~eofbit);
  if (!sentry(true)) return *this;
  impl::guardedStreamOp(*this, [&] {
    if (rdbuf()->sungetc() == kEof) setstate(badbit);
  });
  return *this;
}

int istream_t::sync() {
  if (rdbuf() == nullptr) return -1;
  int result = 0;
  impl::guardedStreamOp(*this, [&] {
    if (rdbuf()->pubsync() == -1) {
      result = -1;
      setstate(badbit);
    }
  });
  return result;
}

istream_t::pos_type istream_t::tellg() {
  if (fail()) return pos_type(off_type(-1));
  return rdbuf()->pubseekoff(0, cur, in);
}

istream_t& istream_t::seekg(pos_type pos) {
  // Lets a stream that merely reached its end be moved. failbit stays and blocks the seek, so
  // after a failed get the caller has to clear it first.
  clear(rdstate() & ~eofbit);
  if (!fail() && off_type(rdbuf()->pubseekpos(pos, in)) == -1) setstate(failbit);
  return *this;
}

istream_t& istream_t::seekg(off_type off, seekdir dir) {
  clear(rdstate() & ~eofbit);
  if (!fail() && off_type(rdbuf()->pubseekoff(off, dir, in)) == -1) setstate(failbit);
  return *this;
}

streamsize istream_t::in_avail() { return rdbuf() == nullptr ? 0 : rdbuf()->in_avail(); }

namespace impl {

struct IstreamAccess {
  static bool sentry(istream_t& is, bool noskip) { return is.sentry(noskip); }
  static streamsize& gcount(istream_t& is) { return is.gcount_; }
};

// count refers to gcount_ itself, so the number is in place even if setstate throws. Asking for 5
// characters of "abc" leaves 3 with eofbit and failbit.
istream_t& istreamRead(istream_t& is, char* s, streamsize n) {
  streamsize& count = IstreamAccess::gcount(is);
  count = 0;
  if (!IstreamAccess::sentry(is, true)) return is;
  guardedStreamOp(is, [&] { count = is.rdbuf()->sgetn(s, n); });
  // Outside the handlers, so that a mask with eofbit or failbit raises the
  // failure to the caller instead of turning it into badbit.
  if (count < n && !is.bad()) is.setstate(ios_base::eofbit | ios_base::failbit);
  return is;
}

}  // namespace impl

istream_t& ws(istream_t& is) {
  if (is.get_ctype() == nullptr) throwNullPointer(impl::kIosSourceFile, __LINE__);
  if (!is.good() || is.rdbuf() == nullptr) return is;
  // Not kEof, so a buffer that throws at once does not get eofbit on top.
  int c = 0;
  impl::guardedStreamOp(is, [&] {
    basic_streambuf<char>* sb = is.rdbuf();
    c = sb->sgetc();
    while (c != kEof && is.get_ctype()->is(ctype_base::space, traits_t::to_char_type(c))) {
      c = sb->snextc();
    }
  });
  if (c == kEof) is.setstate(ios_base::eofbit);
  return is;
}

}  // namespace viz
