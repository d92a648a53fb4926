#pragma once
// viz::buffer_stream<N>: an output stream that formats into a fixed character
// array, either its own N characters or a caller's array, with no heap buffer
// and no growth.
//
// At most size - 1 characters are kept; the rest is dropped without an error
// and without a state change, so the NUL always fits behind the text (c_str,
// sync and the destructor store it at the write position). Only a stream whose
// exception mask holds badbit raises viz::ios_base::failure
// ("buffer_stream::overflow") at the first character that does not fit.
// Over a caller's array the stream must not outlive the array. One thread at
// a time.

#include <cstddef>

#include "viz/base/ostream.hpp"
#include "viz/base/streambuf.hpp"

namespace viz {

namespace impl {
// Raises viz::ios_base::failure "buffer_stream::overflow".
[[noreturn]] void throwBufferStreamOverflow();
}  // namespace impl

template <size_t N>
class buffer_stream : private basic_streambuf<char> {
 public:
  // Over the internal array of N characters.
  explicit buffer_stream(impl::IosIostate mask)
      : basic_streambuf<char>(), p_buffer_(buffer_), buffer_size_(N), stream_(this, mask) {
    reset_area_();
  }
  // Over the caller's array of size (>= 1) characters; the array must
  // outlive the stream.
  buffer_stream(char* buffer, size_t size, impl::IosIostate mask)
      : basic_streambuf<char>(), p_buffer_(buffer), buffer_size_(size), stream_(this, mask) {
    reset_area_();
  }
  buffer_stream(const buffer_stream&) = delete;
  buffer_stream& operator=(const buffer_stream&) = delete;
  ~buffer_stream() override { terminate_(); }

  template <class T>
  buffer_stream& operator<<(const T& value) {
    stream_ << value;
    return *this;
  }
  buffer_stream& operator<<(ostream& (*manip)(ostream&)) {
    manip(stream_);
    return *this;
  }

  ostream& getStream() { return stream_; }
  operator ostream&() { return stream_; }  // NOLINT: used where an ostream& is wanted

  // The text so far, terminated in place; the write position stays, so
  // later output overwrites the NUL and continues the text.
  const char* c_str() const {
    terminate_();
    return p_buffer_;
  }
  bool empty() const { return pptr() == pbase(); }
  // Characters written and kept.
  size_t size() const { return static_cast<size_t>(pptr() - pbase()); }
  // Discards the text; state, mask and format of the stream stay.
  void clear() { reset_area_(); }

 protected:
  int sync() override {
    terminate_();
    return 0;
  }
  int_type overflow(int_type ch) override {
    if ((stream_.exceptions() & ios_base::badbit) != 0) impl::throwBufferStreamOverflow();
    return ch == traits_type::eof() ? 0 : ch;
  }

 private:
  void reset_area_() {
    // A zero size leaves no room at all rather than an area ending before
    // its start.
    setp(p_buffer_, buffer_size_ == 0 ? p_buffer_ : p_buffer_ + buffer_size_ - 1);
  }
  void terminate_() const {
    if (buffer_size_ != 0) *pptr() = 0;
  }

  char* p_buffer_;
  size_t buffer_size_;
  ostream stream_;
  char buffer_[N];
};

}  // namespace viz
