#pragma once
// String streams: viz::basic_stringbuf<char> reads and writes the characters
// of one viz::string it owns; viz::ostringstream and viz::stringstream each
// contain one.
//
// Written characters land straight in the string's buffer: the put area
// spans the string's whole capacity, and the string's recorded length lags
// behind until the text is taken out (c_str(), swap(string&), str(...)).
// A full buffer at least doubles, the first time to 512 characters. The get
// area's end follows the put position, so a character written can be read
// back at once. Text from c_str() stays valid until the next write that
// grows the buffer. The allocator given at construction must outlive the
// buffer. One buffer or stream belongs to one thread at a time.

#include <cstddef>

#include "viz/base/istream.hpp"
#include "viz/base/ostream.hpp"
#include "viz/base/streambuf.hpp"
#include "viz/base/string.hpp"

namespace viz {

template <class C, class Traits = char_traits<C>>
class basic_stringbuf;
template <class C, class Traits = char_traits<C>>
class basic_ostringstream;
template <class C, class Traits = char_traits<C>>
class basic_stringstream;

typedef basic_stringbuf<char> stringbuf;
typedef basic_ostringstream<char> ostringstream;
typedef basic_stringstream<char> stringstream;

template <>
class basic_stringbuf<char, char_traits<char>> : public basic_streambuf<char> {
 public:
  typedef basic_string<char> string_type;
  typedef ios_base::openmode openmode;

  // Mode in|out unless given. The string starts empty (or holds a copy of
  // the given text) under ma; with an empty string no area exists yet.
  explicit basic_stringbuf(allocator& ma);
  basic_stringbuf(openmode mode, allocator& ma);
  basic_stringbuf(const string_type& s, allocator& ma);
  basic_stringbuf(const string_type& s, openmode mode, allocator& ma);
  basic_stringbuf(const char* p, size_t n, allocator& ma);
  basic_stringbuf(const char* p, size_t n, openmode mode, allocator& ma);
  // The text, mode and positions of other, in a string of ma.
  basic_stringbuf(const basic_stringbuf& other, allocator& ma);
  basic_stringbuf(const basic_stringbuf&) = delete;
  // Takes over a copy of other's text, mode and positions.
  basic_stringbuf& operator=(const basic_stringbuf& other);
  ~basic_stringbuf() override;

  // The written text, terminated; the string's length is not changed.
  const char* c_str() const;
  // Copies of the text.
  void c_str(string_type& s) const;
  string_type::retval c_str(allocator& ma) const { return str(ma); }
  string_type::retval str(allocator& ma) const;
  // Replaces the text; positions start over (writing continues at the end
  // with app or ate).
  void str(const string_type& s);
  // Length of the text written or held.
  size_t size() const;
  // Empties the buffer (the flag has no effect).
  void clear(bool keep_buffer = false);
  allocator& get_allocator() const { return string_.get_allocator(); }

  // Hands the text to s without copying and continues on s's former content
  // (written after it with app or ate, over it otherwise).
  void swap(string_type& s);
  // Exchanges text, mode and positions.
  void swap(basic_stringbuf& other);

  openmode mode() const { return mode_; }

 protected:
  basic_streambuf<char>* setbuf(char* p, streamsize n) override;
  pos_type seekoff(off_type off, ios_base::seekdir way, ios_base::openmode which) override;
  pos_type seekpos(pos_type pos, ios_base::openmode which) override;
  streamsize showmanyc() override;
  int_type underflow() override;
  int_type pbackfail(int_type c) override;
  int_type overflow(int_type c) override;

  // Sets the areas over base: for the string's own text the get area spans
  // the length (read position at inp_offset) and the put area the capacity
  // (write position at out_offset); for a caller's array both areas span
  // inp_offset characters.
  void sync_(char* base, size_t inp_offset, size_t out_offset);

 private:
  void init_areas_();
  bool has_in_() const { return (mode_ & ios_base::in) != 0; }
  bool has_out_() const { return (mode_ & ios_base::out) != 0; }
  // The string's text, made private for writing when the mode has out.
  char* own_text_();
  // True while the areas lie in a caller's array (after setbuf).
  bool foreign_() const;
  // The end of what was written: the larger of put position and get end.
  char* text_end_() const;
  // Brings the string's length up to what was written (copies a caller's
  // array into the string); answers the read and write offsets.
  void settle_(size_t& read_off, size_t& write_off);
  void raise_get_end_();

  openmode mode_;
  string_type string_;
};

template <>
class basic_ostringstream<char, char_traits<char>> : public basic_ostream<char> {
 public:
  typedef basic_string<char> string_type;

  explicit basic_ostringstream(allocator& ma, iostate mask = goodbit);
  basic_ostringstream(openmode mode, allocator& ma, iostate mask = goodbit);
  basic_ostringstream(const string_type& s, allocator& ma, openmode mode = out,
                      iostate mask = goodbit);
  ~basic_ostringstream() override;

  basic_stringbuf<char>* rdbuf() { return &stringbuf_; }
  const char* c_str() const { return stringbuf_.c_str(); }
  void c_str(string_type& s) const { stringbuf_.c_str(s); }
  string_type::retval str(allocator& ma) const { return stringbuf_.str(ma); }
  void str(const string_type& s) { stringbuf_.str(s); }
  size_t size() const { return stringbuf_.size(); }
  using basic_ios<char>::clear;
  void clear(bool keep_buffer) { stringbuf_.clear(keep_buffer); }
  allocator& get_allocator() const { return stringbuf_.get_allocator(); }
  void swap(string_type& s) { stringbuf_.swap(s); }
  // Exchanges the texts and the stream states; each keeps its own buffer.
  void swap(basic_ostringstream& other);

 private:
  basic_stringbuf<char> stringbuf_;
};

template <>
class basic_stringstream<char, char_traits<char>> : public basic_iostream<char> {
 public:
  typedef basic_string<char> string_type;

  explicit basic_stringstream(allocator& ma, iostate mask = goodbit);
  basic_stringstream(openmode mode, allocator& ma, iostate mask = goodbit);
  basic_stringstream(const string_type& s, allocator& ma, openmode mode = in | out,
                     iostate mask = goodbit);
  ~basic_stringstream() override;

  basic_stringbuf<char>* rdbuf() { return &stringbuf_; }
  const char* c_str() const { return stringbuf_.c_str(); }
  void c_str(string_type& s) const { stringbuf_.c_str(s); }
  string_type::retval str(allocator& ma) const { return stringbuf_.str(ma); }
  void str(const string_type& s) { stringbuf_.str(s); }
  size_t size() const { return stringbuf_.size(); }
  using basic_ios<char>::clear;
  void clear(bool keep_buffer) { stringbuf_.clear(keep_buffer); }
  allocator& get_allocator() const { return stringbuf_.get_allocator(); }
  void swap(string_type& s) { stringbuf_.swap(s); }
  void swap(basic_stringstream& other);

 private:
  basic_stringbuf<char> stringbuf_;
};

}  // namespace viz
