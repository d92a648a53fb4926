#pragma once
// viz::basic_streambuf: the buffer under every stream, with a get area
// (eback/gptr/egptr) and a put area (pbase/pptr/epptr). Derived buffers
// override the virtual operations; the defaults report end-of-file and do
// nothing else. End-of-file is Traits::eof() (the int -1 for char).
//
// The stream classes are narrow only; the buffer template also serves the
// wide facets of the locale library. A buffer is not synchronised.

#include <cstddef>

#include "viz/base/algorithm.hpp"
#include "viz/base/impl/string_traits.hpp"
#include "viz/base/ios_base.hpp"
#include "viz/base/locale.hpp"

namespace viz {

template <class C, class Traits>
class basic_streambuf {
 public:
  typedef C char_type;
  typedef Traits traits_type;
  typedef typename Traits::int_type int_type;
  typedef streampos pos_type;
  typedef streamoff off_type;

  virtual ~basic_streambuf() = default;

  // ---- Locale ----
  locale pubimbue(const locale& loc) {
    locale old(_M_buf_locale);
    imbue(loc);
    _M_buf_locale = loc;
    return old;
  }
  locale getloc() const { return _M_buf_locale; }

  // ---- Positioning and synchronisation ----
  basic_streambuf* pubsetbuf(C* p, streamsize n) { return setbuf(p, n); }
  pos_type pubseekoff(off_type off, ios_base::seekdir way,
                      ios_base::openmode which = ios_base::in | ios_base::out) {
    return seekoff(off, way, which);
  }
  pos_type pubseekpos(pos_type pos, ios_base::openmode which = ios_base::in | ios_base::out) {
    return seekpos(pos, which);
  }
  int pubsync() { return sync(); }

  // ---- Getting ----
  streamsize in_avail() {
    return in_cur_ < in_end_ ? static_cast<streamsize>(in_end_ - in_cur_) : showmanyc();
  }
  int_type snextc() {
    if (Traits::eq_int_type(sbumpc(), Traits::eof())) return Traits::eof();
    return sgetc();
  }
  int_type sbumpc() {
    if (in_cur_ < in_end_) return Traits::to_int_type(*in_cur_++);
    return uflow();
  }
  int_type sgetc() {
    if (in_cur_ < in_end_) return Traits::to_int_type(*in_cur_);
    return underflow();
  }
  streamsize sgetn(C* s, streamsize n) { return xsgetn(s, n); }
  int_type sputbackc(C c) {
    if (in_beg_ < in_cur_ && Traits::eq(c, in_cur_[-1])) {
      --in_cur_;
      return Traits::to_int_type(*in_cur_);
    }
    return pbackfail(Traits::to_int_type(c));
  }
  int_type sungetc() {
    if (in_beg_ < in_cur_) {
      --in_cur_;
      return Traits::to_int_type(*in_cur_);
    }
    return pbackfail(Traits::eof());
  }
  void stossc() {
    if (in_cur_ < in_end_)
      ++in_cur_;
    else
      uflow();
  }

  // ---- Putting ----
  int_type sputc(C c) {
    if (out_cur_ < out_end_) {
      *out_cur_++ = c;
      return Traits::to_int_type(c);
    }
    return overflow(Traits::to_int_type(c));
  }
  streamsize sputn(const C* s, streamsize n) { return xsputn(s, n); }

 protected:
  basic_streambuf()
      : in_beg_(nullptr),
        in_cur_(nullptr),
        in_end_(nullptr),
        out_beg_(nullptr),
        out_cur_(nullptr),
        out_end_(nullptr),
        _M_buf_locale() {}
  basic_streambuf(const basic_streambuf&) = default;
  basic_streambuf& operator=(const basic_streambuf&) = default;

  C* eback() const { return in_beg_; }
  C* gptr() const { return in_cur_; }
  C* egptr() const { return in_end_; }
  void gbump(int n) { in_cur_ += n; }
  void setg(C* beg, C* cur, C* end) {
    in_beg_ = beg;
    in_cur_ = cur;
    in_end_ = end;
  }
  C* pbase() const { return out_beg_; }
  C* pptr() const { return out_cur_; }
  C* epptr() const { return out_end_; }
  void pbump(int n) { out_cur_ += n; }
  void setp(C* beg, C* end) {
    out_beg_ = beg;
    out_cur_ = beg;
    out_end_ = end;
  }

  // ---- Virtual operations, in slot order ----
  virtual void imbue(const locale&) {}
  virtual basic_streambuf* setbuf(C*, streamsize) { return this; }
  virtual pos_type seekoff(off_type, ios_base::seekdir, ios_base::openmode) {
    return pos_type(off_type(-1));
  }
  virtual pos_type seekpos(pos_type, ios_base::openmode) { return pos_type(off_type(-1)); }
  virtual int sync() { return 0; }
  virtual streamsize showmanyc() { return 0; }
  virtual streamsize xsgetn(C* s, streamsize n) {
    if (n < 1) return 0;
    streamsize got = 0;
    while (got < n) {
      const streamsize avail = in_end_ - in_cur_;
      if (avail > 0) {
        const streamsize take = avail < n - got ? avail : n - got;
        Traits::copy(s + got, in_cur_, static_cast<size_t>(take));
        in_cur_ += take;
        got += take;
        if (got == n) break;
      }
      const int_type c = uflow();
      if (Traits::eq_int_type(c, Traits::eof())) break;
      s[got++] = Traits::to_char_type(c);
    }
    return got;
  }
  virtual int_type underflow() { return Traits::eof(); }
  virtual int_type uflow() {
    const int_type c = underflow();
    if (Traits::eq_int_type(c, Traits::eof())) return c;
    if (in_cur_ == nullptr || in_cur_ >= in_end_) return c;
    return Traits::to_int_type(*in_cur_++);
  }
  virtual int_type pbackfail(int_type = Traits::eof()) { return Traits::eof(); }
  virtual streamsize xsputn(const C* s, streamsize n) {
    if (n < 1) return 0;
    streamsize put = 0;
    while (put < n) {
      const streamsize room = out_end_ - out_cur_;
      if (room > 0) {
        const streamsize take = room < n - put ? room : n - put;
        Traits::copy(out_cur_, s + put, static_cast<size_t>(take));
        out_cur_ += take;
        put += take;
        if (put == n) break;
      }
      if (Traits::eq_int_type(overflow(Traits::to_int_type(s[put])), Traits::eof())) break;
      ++put;
    }
    return put;
  }
  virtual int_type overflow(int_type = Traits::eof()) { return Traits::eof(); }

  C* in_beg_;
  C* in_cur_;
  C* in_end_;
  C* out_beg_;
  C* out_cur_;
  C* out_end_;
  locale _M_buf_locale;
};

// Writes characters into a stream buffer. Once a write failed (overflow
// answered end-of-file), or when made from a null buffer, every further
// character is dropped and failed() is true. Copies are independent values.
// viz::copy and viz::fill_n (algorithm.hpp, included here) write through it.
template <class C, class Traits>
class ostreambuf_iterator {
 public:
  typedef C char_type;
  typedef Traits traits_type;
  typedef basic_streambuf<C, Traits> streambuf_type;

  ostreambuf_iterator(streambuf_type* sb) noexcept  // NOLINT: implicit by design
      : sbuf_(sb), failed_(sb == nullptr) {}

  ostreambuf_iterator& operator=(C c) {
    if (!failed_ && Traits::eq_int_type(sbuf_->sputc(c), Traits::eof())) failed_ = true;
    return *this;
  }
  ostreambuf_iterator& operator*() { return *this; }
  ostreambuf_iterator& operator++() { return *this; }
  ostreambuf_iterator& operator++(int) { return *this; }
  bool failed() const noexcept { return failed_; }
  streambuf_type* rdbuf() const noexcept { return sbuf_; }

 private:
  streambuf_type* sbuf_;
  bool failed_;
};

// Reads characters from a stream buffer. A null buffer (or one that ran dry)
// is the end-of-stream iterator; the current character is cached in c_ once
// peeked. Copies share the buffer.
template <class C, class Traits>
class istreambuf_iterator {
 public:
  typedef C char_type;
  typedef Traits traits_type;
  typedef typename Traits::int_type int_type;
  typedef basic_streambuf<C, Traits> streambuf_type;

  istreambuf_iterator() noexcept : sbuf_(nullptr), c_(Traits::eof()) {}
  istreambuf_iterator(streambuf_type* sb) noexcept  // NOLINT: implicit by design
      : sbuf_(sb), c_(Traits::eof()) {}

  // The current character, or eof at end of stream.
  int_type operator*() const {
    if (sbuf_ == nullptr) return Traits::eof();
    if (!Traits::eq_int_type(c_, Traits::eof())) return c_;
    const int_type c = sbuf_->sgetc();
    if (Traits::eq_int_type(c, Traits::eof())) {
      sbuf_ = nullptr;
      return Traits::eof();
    }
    c_ = c;
    return c;
  }
  istreambuf_iterator& operator++() {
    if (sbuf_ != nullptr) {
      sbuf_->stossc();
      c_ = Traits::eof();
    }
    return *this;
  }
  // Returns the position before the step, with its character cached.
  istreambuf_iterator operator++(int) {
    **this;
    istreambuf_iterator old(*this);
    ++*this;
    return old;
  }
  // True when both are at end of stream or both are not.
  bool equal(const istreambuf_iterator& b) const { return at_end_() == b.at_end_(); }
  streambuf_type* rdbuf() const noexcept { return sbuf_; }

 private:
  bool at_end_() const { return Traits::eq_int_type(**this, Traits::eof()); }

  mutable streambuf_type* sbuf_;
  mutable int_type c_;
};

template <class C, class Traits>
bool operator==(const istreambuf_iterator<C, Traits>& a, const istreambuf_iterator<C, Traits>& b) {
  return a.equal(b);
}
template <class C, class Traits>
bool operator!=(const istreambuf_iterator<C, Traits>& a, const istreambuf_iterator<C, Traits>& b) {
  return !a.equal(b);
}

}  // namespace viz
