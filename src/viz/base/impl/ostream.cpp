/*
 * Implements character output for viz's char stream. Member operators choose a value type and
 * forward to the routines in viz::impl, which first pass the sentry, then write inside
 * guardedStreamOp() and finally sync if unitbuf is set. Because the sentry runs outside that
 * guard, a failure it raises reaches the caller directly, while errors during writing follow the
 * guard's badbit policy. Flushing skips the sentry, and the seek functions use neither sentry nor
 * guard.
 */
#include "viz/base/ostream.hpp"

#include <cstring>

#include "viz/base/impl/ostream_guard.hpp"
#include "viz/base/stdexcept.hpp"

namespace viz {

typedef basic_ostream<char> ostream_t;

basic_ostream<char>::~basic_ostream() {}

// Decides whether output may start, flushing the tied stream first. A refusal adds failbit: a
// stream holding just eofbit ends with eofbit and failbit and writes nothing.
bool ostream_t::sentry() {
  // The tied stream's own failure reaches the caller, like the sentry's.
  if (tie() != nullptr && good()) impl::ostreamFlush(*tie());
  // Tested again because the flush can change this stream's state, for instance when it is tied to
  // itself.
  if (good()) return true;
  setstate(rdbuf() == nullptr ? failbit | badbit : failbit);
  return false;
}

void ostream_t::unitsync() {
  if ((flags() & unitbuf) != 0 && rdbuf() != nullptr && rdbuf()->pubsync() == -1) {
    setstate(badbit);
  }
}

// Needs a buffer, which a passed sentry implies. After a short write the accepted prefix stays in
// the buffer and badbit is set.
bool ostream_t::do_write(const char* s, streamsize n) {
  if (rdbuf()->sputn(s, n) != n) {
    setstate(badbit);
    return false;
  }
  return true;
}

ostream_t& ostream_t::operator<<(bool v) { return impl::ostreamInsert<bool>(*this, v); }

ostream_t& ostream_t::operator<<(short v) {
  const fmtflags base = flags() & basefield;
  // Going through unsigned short keeps a negative value at its own width: -1 becomes 65535 and
  // prints as ffff in hex, not as a sign-extended long. With both base bits set neither comparison
  // holds, and the value stays signed.
  if (base == oct || base == hex) {
    return impl::ostreamInsert<long>(*this, static_cast<long>(static_cast<unsigned short>(v)));
  }
  return impl::ostreamInsert<long>(*this, v);
}

ostream_t& ostream_t::operator<<(unsigned short v) {
  return impl::ostreamInsert<unsigned long>(*this, v);
}

ostream_t& ostream_t::operator<<(int n) {
  const fmtflags base = flags() & basefield;
  if (base == oct || base == hex) {
    // Same idea for int: -1 becomes 4294967295, giving ffffffff in hex.
    return impl::ostreamInsert<long>(*this, static_cast<long>(static_cast<unsigned int>(n)));
  }
  return impl::ostreamInsert<long>(*this, n);
}

ostream_t& ostream_t::operator<<(unsigned int v) {
  return impl::ostreamInsert<unsigned long>(*this, v);
}
ostream_t& ostream_t::operator<<(long v) { return impl::ostreamInsert<long>(*this, v); }
ostream_t& ostream_t::operator<<(unsigned long v) {
  return impl::ostreamInsert<unsigned long>(*this, v);
}
ostream_t& ostream_t::operator<<(long long v) { return impl::ostreamInsert<long long>(*this, v); }
ostream_t& ostream_t::operator<<(unsigned long long v) {
  return impl::ostreamInsert<unsigned long long>(*this, v);
}
ostream_t& ostream_t::operator<<(float v) {
  // Widening to double is exact, and the number routine has no float version.
  return impl::ostreamInsert<double>(*this, static_cast<double>(v));
}
ostream_t& ostream_t::operator<<(double v) { return impl::ostreamInsert<double>(*this, v); }
ostream_t& ostream_t::operator<<(long double v) {
  return impl::ostreamInsert<long double>(*this, v);
}
ostream_t& ostream_t::operator<<(const void* p) {
  return impl::ostreamInsert<const void*>(*this, p);
}

ostream_t& ostream_t::put(char ch) { return impl::ostreamPut(*this, ch); }
ostream_t& ostream_t::write(const char* s, streamsize n) { return impl::ostreamWrite(*this, s, n); }
ostream_t& ostream_t::insert(const char* s, streamsize n) {
  return impl::ostreamInsert(*this, s, n);
}
ostream_t& ostream_t::flush() { return impl::ostreamFlush(*this); }

ostream_t::pos_type ostream_t::tellp() {
  // A stream without buffer has badbit, so this test also protects the dereference below.
  if (fail()) return pos_type(off_type(-1));
  return rdbuf()->pubseekoff(0, cur, out);
}

ostream_t& ostream_t::seekp(pos_type pos) {
  // eofbit alone does not prevent seeking, since fail() ignores it.
  if (!fail() && off_type(rdbuf()->pubseekpos(pos, out)) == -1) setstate(failbit);
  return *this;
}

ostream_t& ostream_t::seekp(off_type off, seekdir dir) {
  if (!fail() && off_type(rdbuf()->pubseekoff(off, dir, out)) == -1) setstate(failbit);
  return *this;
}

namespace impl {

// Writes text padded to width(). Width 6 with n = 2 gives pad = 4, so four fill characters go
// before the text, or after it for left.
ostream_t& ostreamInsert(ostream_t& os, const char* s, streamsize n) {
  if (!OstreamAccess::sentry(os)) return os;
  guardedStreamOp(os, [&] {
    const streamsize pad = os.width() - n;
    // Also covers negative widths: -5 with n = 2 gives -7. fill() is not called on this path, so
    // plain text works without a ctype facet.
    if (pad < 1) {
      os.width(0);
      OstreamAccess::do_write(os, s, n);
      OstreamAccess::unitsync(os);
      return;
    }
    // Read before the width is reset. If the facet is missing this throws into the guard, and the
    // width stays set.
    const char fill = os.fill();
    os.width(0);
    basic_streambuf<char>* sb = os.rdbuf();
    bool failed = false;
    // Right, internal and no adjustment at all pad in front. The first refused fill character
    // stops the loop and the text is dropped.
    if ((os.flags() & ios_base::adjustfield) != ios_base::left) {
      for (streamsize i = 0; i < pad && !failed; ++i) failed = sb->sputc(fill) == -1;
      if (!failed) failed = sb->sputn(s, n) != n;
    } else if (OstreamAccess::do_write(os, s, n)) {
      // Reached after the text was written whole; do_write() sets badbit itself otherwise.
      for (streamsize i = 0; i < pad && !failed; ++i) failed = sb->sputc(fill) == -1;
    }
    if (failed) os.setstate(ios_base::badbit);
    OstreamAccess::unitsync(os);
  });
  return os;
}

// Unformatted: width() is neither used nor reset.
ostream_t& ostreamWrite(ostream_t& os, const char* s, streamsize n) {
  if (!OstreamAccess::sentry(os)) return os;
  guardedStreamOp(os, [&] {
    if (OstreamAccess::do_write(os, s, n)) OstreamAccess::unitsync(os);
  });
  return os;
}

ostream_t& ostreamPut(ostream_t& os, char ch) {
  if (!OstreamAccess::sentry(os)) return os;
  guardedStreamOp(os, [&] {
    if (os.rdbuf()->sputc(ch) == -1)
      os.setstate(ios_base::badbit);
    else
      OstreamAccess::unitsync(os);
  });
  return os;
}

// Works on a stream in any state and does nothing without a buffer. Calling the sentry here would
// let two streams tied to each other flush back and forth without end.
ostream_t& ostreamFlush(ostream_t& os) {
  guardedStreamOp(os, [&] {
    if (os.rdbuf() != nullptr && os.rdbuf()->pubsync() == -1) os.setstate(ios_base::badbit);
  });
  return os;
}

}  // namespace impl

ostream_t& operator<<(ostream_t& os, const char* s) {
  // Sets badbit without failbit, since the sentry is not involved.
  if (s == nullptr) {
    os.setstate(ios_base::badbit);
    return os;
  }
  return impl::ostreamInsert(os, s, static_cast<streamsize>(std::strlen(s)));
}

ostream_t& endl(ostream_t& os) {
  // Checked outside the guard, so the exception reaches the caller whatever the mask is, and
  // before the newline is written.
  if (os.get_ctype() == nullptr) throwNullPointer(impl::kIosSourceFile, __LINE__);
  impl::ostreamPut(os, '\n');
  return impl::ostreamFlush(os);
}

ostream_t& ends(ostream_t& os) { return impl::ostreamPut(os, '\0'); }

ostream_t& flush(ostream_t& os) { return impl::ostreamFlush(os); }

}  // namespace viz
