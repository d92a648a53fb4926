#pragma once
// viz::basic_ios<char>: the stream state and the link to the buffer, shared
// (as a virtual base) by the output and input streams.
//
// Every failure becomes a state bit; a bit that is also in the exception mask
// raises viz::ios_base::failure ("IO stream failed") from clear(). The
// stream caches its ctype, num_put and num_get facets when it is initialised
// and when a new locale is imbued; a missing facet is cached as null and
// raises viz::null_pointer only where it is needed. The buffer is not owned.

#include "viz/base/ios_base.hpp"
#include "viz/base/locale.hpp"
#include "viz/base/streambuf.hpp"

namespace viz {

template <class C>
class ctype;
template <class C, class OutIt>
class num_put;
template <class C, class InIt>
class num_get;

template <>
class basic_ios<char, char_traits<char>> : public ios_base {
 public:
  typedef char char_type;
  typedef char_traits<char> traits_type;
  typedef traits_type::int_type int_type;
  typedef basic_streambuf<char> streambuf_type;
  typedef basic_ostream<char> ostream_type;
  typedef ctype<char> ctype_type;
  typedef num_put<char, ostreambuf_iterator<char>> num_put_type;
  typedef num_get<char, istreambuf_iterator<char>> num_get_type;

  // Saves the fill character, width, precision, flags and exception mask of
  // a stream, applies a new mask, and writes everything back on destruction
  // (the mask by a plain store, so nothing is raised then). The stream must
  // outlive the guard.
  class stream_guard {
   public:
    // Raises viz::null_pointer when the stream has no character facet, and
    // the failure when the current state meets the new mask.
    stream_guard(basic_ios& stream, iostate mask);
    ~stream_guard();
    stream_guard(const stream_guard&) = delete;
    stream_guard& operator=(const stream_guard&) = delete;

   private:
    basic_ios* p_stream_;
    char fill_ch_;
    streamsize width_;
    streamsize precision_;
    fmtflags flags_;
    iostate exception_;
  };

  explicit basic_ios(streambuf_type* sb) { init(sb, goodbit); }
  ~basic_ios() override;

  // ---- State ----
  iostate rdstate() const { return buf_state_; }
  bool good() const { return buf_state_ == goodbit; }
  bool eof() const { return (buf_state_ & eofbit) != 0; }
  bool fail() const { return (buf_state_ & (badbit | failbit)) != 0; }
  bool bad() const { return (buf_state_ & badbit) != 0; }
  bool is_valid() const { return !fail(); }
  explicit operator bool() const { return !fail(); }
  bool operator!() const { return fail(); }

  // The state becomes st (plus badbit without a buffer); raises the failure
  // "basic_ios::clear" when the state meets the exception mask.
  void clear(iostate st = goodbit);
  void setstate(iostate st) { clear(rdstate() | st); }
  // Adds badbit without raising anything; answers whether badbit is in the
  // mask (the caller then re-raises what it caught).
  bool set_badbit() {
    buf_state_ |= badbit;
    return (exception_ & badbit) != 0;
  }
  iostate exceptions() const { return exception_; }
  // Stores the mask, then re-checks the state as clear(rdstate()) does.
  void exceptions(iostate mask) {
    exception_ = mask;
    clear(buf_state_);
  }

  // ---- Links ----
  ostream_type* tie() const { return tie_; }
  ostream_type* tie(ostream_type* os) {
    ostream_type* old = tie_;
    tie_ = os;
    return old;
  }
  streambuf_type* rdbuf() const { return streambuf_; }
  // Sets the buffer and clears the state (badbit for a null buffer).
  streambuf_type* rdbuf(streambuf_type* sb);

  // ---- Fill and characters ----
  // The fill character; a blank until set. Raises viz::null_pointer when the
  // stream has no character facet and the fill was never set.
  char fill() {
    if (!fill_init_) init_fill_();
    return fill_;
  }
  char fill(char ch) {
    const char old = fill();
    fill_ = ch;
    return old;
  }
  // Both raise viz::null_pointer without a character facet.
  char narrow(char c, char dflt) const;
  char widen(char c) const;

  // Copies the format state, words, callbacks, fill, tie and locale of
  // other, runs erase_event before and copyfmt_event after, and takes over
  // other's exception mask last. Memory for the words running out adds
  // badbit (raising the failure when badbit is in the mask).
  basic_ios& copyfmt(const basic_ios& other);
  // ios_base::imbue, the buffer's pubimbue, and the facets cached anew.
  locale imbue(const locale& loc);

  const ctype_type* get_ctype() const { return ctype_; }
  const num_put_type* get_num_type() const { return num_put_; }
  const num_get_type* get_num_get() const { return num_get_; }

 protected:
  basic_ios()
      : tie_(nullptr),
        fill_(0),
        fill_init_(false),
        streambuf_(nullptr),
        ctype_(nullptr),
        num_put_(nullptr),
        num_get_(nullptr) {}

  // Format state to the defaults, facets cached from the stream's locale,
  // mask = st, buffer = sb. Without a buffer the stream is bad, and a
  // non-empty mask raises the failure
  // "viz::basic_ios<Char,Traits>::init invalid buffer".
  void init(streambuf_type* sb, iostate st);
  // Exchanges state with other, keeping each stream's buffer.
  void swap_ios_(basic_ios& other) noexcept;

  // Raises viz::null_pointer (file "viz/ios") unless the character facet
  // exists.
  void require_ctype_() const;

 private:
  void init_fill_();
  void cache_facets_();

  ostream_type* tie_;
  char fill_;
  bool fill_init_;
  streambuf_type* streambuf_;
  const ctype_type* ctype_;
  const num_put_type* num_put_;
  const num_get_type* num_get_;
};

}  // namespace viz
