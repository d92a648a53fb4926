#pragma once
// viz::istream and viz::iostream: unformatted input over a stream buffer,
// and the stream that both reads and writes one buffer (one shared
// basic_ios).
//
// Extraction follows the state rules of the output side: the sentry fails
// with failbit unless the state is good, running out of characters adds
// eofbit (and failbit where nothing could be taken), and an exception raised
// while reading sets badbit and leaves only when badbit is in the mask.
// gcount() counts the characters taken by the last unformatted read. The
// system formats no numbers from input, so there is no numeric extraction.

#include <cstddef>

#include "viz/base/ios.hpp"
#include "viz/base/ostream.hpp"

namespace viz {

namespace impl {
struct IstreamAccess;
}  // namespace impl

template <>
class basic_istream<char, char_traits<char>> : virtual public basic_ios<char> {
 public:
  typedef basic_istream<char> istream_type;
  typedef streampos pos_type;
  typedef streamoff off_type;

  explicit basic_istream(streambuf_type* sb) : gcount_(0) { this->init(sb, goodbit); }
  basic_istream(streambuf_type* sb, iostate mask) : gcount_(0) { this->init(sb, mask); }
  ~basic_istream() override;

  istream_type& operator>>(istream_type& (*manip)(istream_type&)) { return manip(*this); }
  istream_type& operator>>(ios_base& (*manip)(ios_base&)) {
    manip(*this);
    return *this;
  }

  streamsize gcount() const { return gcount_; }
  // One character, or eof (eofbit and failbit) when none is left.
  int_type get();
  istream_type& get(char& c);
  // Up to n - 1 characters before delim (which stays in the buffer),
  // always terminated when n > 0; nothing taken adds failbit.
  istream_type& get(char* s, streamsize n, char delim = '\n');
  // As get, but delim is taken and not stored; a full buffer before delim
  // adds failbit.
  istream_type& getline(char* s, streamsize n, char delim = '\n');
  // Skips up to n characters (without limit when n is the largest
  // streamsize), stopping after delim.
  istream_type& ignore(streamsize n = 1, int_type delim = traits_type::eof());
  int_type peek();
  // Exactly n characters; fewer adds eofbit and failbit.
  istream_type& read(char* s, streamsize n);
  // What the buffer holds without waiting, at most n.
  streamsize readsome(char* s, streamsize n);
  istream_type& putback(char c);
  istream_type& unget();
  // pubsync of the buffer: 0, or -1 (with badbit) when it fails or there is
  // no buffer.
  int sync();
  pos_type tellg();
  istream_type& seekg(pos_type pos);
  istream_type& seekg(off_type off, seekdir dir);
  streamsize in_avail();

 protected:
  // For derived streams that call init themselves.
  basic_istream() : gcount_(0) {}

  // The input sentry: with noskip false and skipws set, skips white space
  // (eofbit at the end). True when the extraction may proceed; otherwise
  // adds the recorded bits and failbit (badbit without a buffer).
  bool sentry(bool noskip);

  streamsize gcount_;

 private:
  friend struct impl::IstreamAccess;
};

template <>
class basic_iostream<char, char_traits<char>> : public basic_istream<char>,
                                                 public basic_ostream<char> {
 public:
  explicit basic_iostream(streambuf_type* sb) { this->init(sb, goodbit); }
  basic_iostream(streambuf_type* sb, iostate mask) { this->init(sb, mask); }
  ~basic_iostream() override;

 protected:
  basic_iostream() = default;
};

namespace impl {
// gcount_ = 0; sentry without skipping; gcount_ = sgetn(s, n); fewer than n
// adds eofbit and failbit.
basic_istream<char>& istreamRead(basic_istream<char>& is, char* s, streamsize n);
}  // namespace impl

// Skips white space unless skipws is off.
basic_istream<char>& ws(basic_istream<char>& is);

}  // namespace viz
