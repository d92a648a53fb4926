#pragma once
// Streams over plain character arrays.
//
// viz::strstreambuf reads and writes either a dynamic array that it takes
// from an allocator and grows by doubling (16, 32, 64, ... characters), or a
// caller's array, read-only or writable, that never grows; a full caller
// array, a frozen or a read-only buffer makes output fail (badbit on the
// stream). A dynamic array is freed with the buffer unless it was frozen,
// after which it belongs to whoever froze it.
//
// viz::ostrstream is an output stream over one such buffer; viz::msgarg_stream
// is one with a name, handed to an exception as a named message argument:
//   viz::msgarg_stream flags("FLAGS", buf, sizeof buf);
//   flags << ...;
//   e << flags;
// One thread at a time.

#include <cstddef>

#include "viz/base/ostream.hpp"
#include "viz/base/streambuf.hpp"
#include "viz/base/string.hpp"

namespace viz {

class allocator;
class exception;

class strstreambuf : public basic_streambuf<char> {
 public:
  // Dynamic, 16 characters taken without raising; when they cannot be had
  // the buffer never takes a character.
  explicit strstreambuf(allocator& ma);
  // Dynamic with at least max(n, 16) characters; raises viz::bad_alloc.
  strstreambuf(streamsize n, allocator& ma);
  // Read-only caller array of n characters (0: up to the C string's end,
  // negative: unbounded).
  strstreambuf(const char* p, streamsize n);
  strstreambuf(const signed char* p, streamsize n);
  strstreambuf(const unsigned char* p, streamsize n);
  // Writable caller array of n characters read from get and written from
  // put (null put: read only, but not constant).
  strstreambuf(char* get, streamsize n, char* put = nullptr);
  strstreambuf(signed char* get, streamsize n, signed char* put = nullptr);
  strstreambuf(unsigned char* get, streamsize n, unsigned char* put = nullptr);
  strstreambuf(const strstreambuf&) = delete;
  strstreambuf& operator=(const strstreambuf&) = delete;
  ~strstreambuf() override;

  // Characters written.
  streamsize pcount() const { return pptr() != nullptr ? pptr() - pbase() : 0; }
  // A frozen dynamic array neither grows nor is freed by the buffer.
  void freeze(bool f = true) { frozen_ = f; }
  // Freezes the array and hands it out (not terminated).
  char* str() {
    freeze(true);
    return eback();
  }
  // The text of the get area / of the put area as a string under ma.
  basic_string_retval<char> strg(allocator& ma) const;
  basic_string_retval<char> strp(allocator& ma) const;
  void c_strg(basic_string<char>& s) const;
  void c_strp(basic_string<char>& s) const;

 protected:
  basic_streambuf* setbuf(char*, streamsize) override { return this; }
  pos_type seekoff(off_type off, ios_base::seekdir way, ios_base::openmode which) override {
    return seekoff_(off, way, which);
  }
  pos_type seekpos(pos_type pos, ios_base::openmode which) override {
    return seekoff_(pos.offset(), ios_base::beg, which);
  }
  int_type underflow() override { return underflow_(); }
  int_type pbackfail(int_type ch) override { return pbackfail_(ch); }
  int_type overflow(int_type ch) override { return overflow_(ch); }

 private:
  void setup_(char* get, char* put, streamsize n);
  void destroy_();
  pos_type seekoff_(off_type off, ios_base::seekdir way, ios_base::openmode which);
  int_type underflow_();
  int_type pbackfail_(int_type ch);
  int_type overflow_(int_type ch);
  // pbump counts in int; an array past INT_MAX characters needs several steps.
  void advancePut_(streamsize n);

  allocator* p_ma_;
  bool frozen_ : 1;
  bool constant_ : 1;
};

class ostrstream : public basic_ostream<char> {
 public:
  explicit ostrstream(allocator& ma);
  ostrstream(impl::IosIostate mask, allocator& ma);
  // Starts with a copy of s's text (the write position after it).
  ostrstream(const basic_string<char>& s, allocator& ma);
  ostrstream(const basic_string<char>& s, impl::IosIostate mask, allocator& ma);
  // Over the caller's array of n characters; with app the write position
  // starts at the end of the C string already in it.
  ostrstream(char* p, int n, impl::IosOpenmode mode = ios_base::out);
  ostrstream(char* p, int n, impl::IosIostate mask, impl::IosOpenmode mode = ios_base::out);
  ostrstream(const ostrstream&) = delete;
  ostrstream& operator=(const ostrstream&) = delete;
  ~ostrstream() override;

  strstreambuf* rdbuf() { return &buf_; }
  streamsize pcount() const { return buf_.pcount(); }
  // The written text into s / as a string under ma.
  void c_str(basic_string<char>& s) const { buf_.c_strp(s); }
  basic_string_retval<char> str(allocator& ma) const { return buf_.strp(ma); }

 protected:
  void freeze(bool f = true) { buf_.freeze(f); }
  char* str() { return buf_.str(); }

  strstreambuf buf_;
};

// An ostrstream whose text becomes the message argument name of an exception.
class msgarg_stream : public ostrstream {
 public:
  // Dynamic under the emergency allocator. name must outlive the stream.
  explicit msgarg_stream(const char* name);
  // Over the caller's array of size characters (0: the length of the C
  // string already in it); output beyond it is cut and sets badbit.
  msgarg_stream(const char* name, char* buffer, int size);
  ~msgarg_stream() override;

  const char* name() const { return name_; }

 private:
  friend exception& operator<<(exception& exc, const msgarg_stream& s);
  const char* name_;
};

// Adds the stream's text as the text argument named s.name() to exc. When no
// memory is left for the copy, exc is returned unchanged.
exception& operator<<(exception& exc, const msgarg_stream& s);

}  // namespace viz
