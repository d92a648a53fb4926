#pragma once
// viz::std_streambuf: the buffer behind the toolkit's standard input, output
// and error streams, over file descriptors 0, 1 and 2 with plain read and
// write (no stdio buffering).
//
// Output is line-oriented by default (text()): complete lines are written
// when the buffer fills or on sync, each preceded by the host's prefix
// (viz::getStandardPrefix) and a tab when the host installed one. binary()
// switches to raw output without prefixes. A zero character is written like
// any other, and the line it stands in with it. Standard output collects 1024
// characters; standard error only 2, so it reaches its descriptor almost at
// once. Input is read in blocks of up to 1024 characters. Nothing is written
// on destruction. Not synchronised: writers sharing a buffer serialise
// themselves.

#include <cstddef>

#include "viz/base/streambuf.hpp"

namespace viz {

class std_streambuf : public basic_streambuf<char> {
 public:
  enum StreamName { std_in = 0, std_out = 1, std_err = 2 };
  enum { buf_size = 1024 };

  explicit std_streambuf(StreamName nm);
  std_streambuf(const std_streambuf&) = delete;
  std_streambuf& operator=(const std_streambuf&) = delete;
  ~std_streambuf() override;

  // Line mode (prefixes, whole lines) or raw mode.
  void text() { text_ = true; }
  void binary() { text_ = false; }

 protected:
  int sync() override;
  streamsize showmanyc() override;
  int_type underflow() override;
  int_type overflow(int_type ch) override;
  // Fills buffer (size characters) from the descriptor; the get area then
  // spans what was read. End-of-file at the end of input or on an error.
  virtual int_type underflow_impl(char* buffer, size_t size);

  // Resets the area of the buffer's direction: the get area to buffer_ ..
  // buffer_ + off, or the full put area with the write position at off.
  void sync_(size_t off);
  // Characters the put area holds.
  size_t buf_size_() const { return unbuf_ ? 2 : static_cast<size_t>(buf_size); }

 private:
  int fd_() const { return static_cast<int>(name_); }
  bool output_() const { return (mode_ & ios_base::out) != 0; }
  // Writes the due prefix and its tab; false (still due) when that failed.
  bool checkPrefix_();
  // Writes the complete lines of the put area; answers the first character
  // not written, or null when a write failed (the lines written before the
  // failure are then dropped from the buffer).
  char* out_lines_();
  // Keeps the characters from rest on at the start of the buffer.
  void keep_rest_(const char* rest);

  const StreamName name_;
  const ios_base::openmode mode_;
  const bool unbuf_;
  bool new_prefix_;
  bool text_;
  char buffer_[buf_size];
};

}  // namespace viz
