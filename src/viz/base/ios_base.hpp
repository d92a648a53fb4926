#pragma once
// The format state shared by every stream of the toolkit: flags, width,
// precision, stream state and exception mask, the extensible word array
// (xalloc/iword/pword), event callbacks and the stream's locale.
//
// The locale facets read the format state through ios_base& (flags, width,
// precision, getloc) and write the width back. One stream object serves one
// thread at a time; only xalloc is safe to call from any thread. Memory for
// callback records and grown word arrays comes from the sub-allocator
// "viz::IOS base" of the global allocator.

#include <cstddef>
#include <cwchar>

#include "viz/base/impl/string_traits.hpp"
#include "viz/base/locale.hpp"
#include "viz/base/viz_except.hpp"

namespace viz {

using streamsize = std::ptrdiff_t;
using streamoff = std::ptrdiff_t;

// A stream position: an offset and a conversion state. The no-position value
// has the offset -1.
template <class State>
class fpos {
 public:
  fpos(streamoff off = 0) : off_(off), state_() {}  // NOLINT: implicit like an offset
  operator streamoff() const { return off_; }
  streamoff offset() const { return off_; }
  State state() const { return state_; }
  void state(State s) { state_ = s; }
  fpos& operator+=(streamoff d) {
    off_ += d;
    return *this;
  }
  fpos& operator-=(streamoff d) {
    off_ -= d;
    return *this;
  }
  bool operator==(const fpos& o) const { return off_ == o.off_; }
  bool operator!=(const fpos& o) const { return off_ != o.off_; }

 private:
  streamoff off_;
  State state_;
};
using streampos = fpos<std::mbstate_t>;

template <class C, class Traits = char_traits<C>>
class basic_streambuf;
template <class C, class Traits = char_traits<C>>
class basic_ios;
template <class C, class Traits = char_traits<C>>
class basic_ostream;
template <class C, class Traits = char_traits<C>>
class basic_istream;
template <class C, class Traits = char_traits<C>>
class basic_iostream;
template <class C, class Traits = char_traits<C>>
class ostreambuf_iterator;
template <class C, class Traits = char_traits<C>>
class istreambuf_iterator;

typedef basic_streambuf<char> streambuf;
typedef basic_ios<char> ios;
typedef basic_ostream<char> ostream;
typedef basic_istream<char> istream;
typedef basic_iostream<char> iostream;

namespace impl {

// The enumerations have int as their type so that complements (~flags) stay
// valid values.
enum IosFmtflags : int {
  _S_boolalpha = 1,
  _S_dec = 2,
  _S_fixed = 4,
  _S_hex = 8,
  _S_internal = 16,
  _S_left = 32,
  _S_oct = 64,
  _S_right = 128,
  _S_scientific = 256,
  _S_showbase = 512,
  _S_showpoint = 1024,
  _S_showpos = 2048,
  _S_skipws = 4096,
  _S_unitbuf = 8192,
  _S_uppercase = 16384,
  _S_adjustfield = 176,
  _S_basefield = 74,
  _S_floatfield = 260,
  _S_ios_fmtflags_end = 65536
};

// _S_any_error is 0 on purpose: `anyerror` is not the union of the bits.
enum IosIostate : int {
  _S_goodbit = 0,
  _S_badbit = 1,
  _S_eofbit = 2,
  _S_failbit = 4,
  _S_any_error = 0
};

enum IosOpenmode : int {
  _S_app = 1,
  _S_ate = 2,
  _S_bin = 4,
  _S_in = 8,
  _S_out = 16,
  _S_trunc = 32,
  _S_sync = 64,
  _S_ios_openmode_end = 65536
};

enum IosSeekdir : int { _S_beg = 0, _S_cur = 1, _S_end = 2, _S_ios_seekdir_end = 65536 };

#define VIZ_IOS_BITMASK_OPS(E)                                                        \
  inline constexpr E operator&(E a, E b) { return E(static_cast<int>(a) & static_cast<int>(b)); } \
  inline constexpr E operator|(E a, E b) { return E(static_cast<int>(a) | static_cast<int>(b)); } \
  inline constexpr E operator^(E a, E b) { return E(static_cast<int>(a) ^ static_cast<int>(b)); } \
  inline constexpr E operator~(E a) { return E(~static_cast<int>(a)); }                \
  inline E& operator&=(E& a, E b) { return a = a & b; }                                \
  inline E& operator|=(E& a, E b) { return a = a | b; }                                \
  inline E& operator^=(E& a, E b) { return a = a ^ b; }
VIZ_IOS_BITMASK_OPS(IosFmtflags)
VIZ_IOS_BITMASK_OPS(IosIostate)
VIZ_IOS_BITMASK_OPS(IosOpenmode)
#undef VIZ_IOS_BITMASK_OPS

}  // namespace impl

class ios_base {
 public:
  typedef impl::IosFmtflags fmtflags;
  typedef impl::IosIostate iostate;
  typedef impl::IosOpenmode openmode;
  typedef impl::IosSeekdir seekdir;
  typedef ios_base_failure failure;

  static constexpr fmtflags boolalpha = impl::_S_boolalpha;
  static constexpr fmtflags dec = impl::_S_dec;
  static constexpr fmtflags fixed = impl::_S_fixed;
  static constexpr fmtflags hex = impl::_S_hex;
  static constexpr fmtflags internal = impl::_S_internal;
  static constexpr fmtflags left = impl::_S_left;
  static constexpr fmtflags oct = impl::_S_oct;
  static constexpr fmtflags right = impl::_S_right;
  static constexpr fmtflags scientific = impl::_S_scientific;
  static constexpr fmtflags showbase = impl::_S_showbase;
  static constexpr fmtflags showpoint = impl::_S_showpoint;
  static constexpr fmtflags showpos = impl::_S_showpos;
  static constexpr fmtflags skipws = impl::_S_skipws;
  static constexpr fmtflags unitbuf = impl::_S_unitbuf;
  static constexpr fmtflags uppercase = impl::_S_uppercase;
  static constexpr fmtflags adjustfield = impl::_S_adjustfield;
  static constexpr fmtflags basefield = impl::_S_basefield;
  static constexpr fmtflags floatfield = impl::_S_floatfield;

  static constexpr iostate goodbit = impl::_S_goodbit;
  static constexpr iostate badbit = impl::_S_badbit;
  static constexpr iostate eofbit = impl::_S_eofbit;
  static constexpr iostate failbit = impl::_S_failbit;
  static constexpr iostate any_error = impl::_S_any_error;

  static constexpr openmode app = impl::_S_app;
  static constexpr openmode ate = impl::_S_ate;
  static constexpr openmode binary = impl::_S_bin;
  static constexpr openmode in = impl::_S_in;
  static constexpr openmode out = impl::_S_out;
  static constexpr openmode trunc = impl::_S_trunc;
  static constexpr openmode sync = impl::_S_sync;

  static constexpr seekdir beg = impl::_S_beg;
  static constexpr seekdir cur = impl::_S_cur;
  static constexpr seekdir end = impl::_S_end;

  enum event { erase_event = 0, imbue_event = 1, copyfmt_event = 2, swap_event = 3 };
  typedef void (*event_callback)(event ev, ios_base& stream, int index);

  // Declared for compatibility; nothing in the system relies on them.
  class Init {
   public:
    Init();
    ~Init();
    static volatile int s_refcount_;
    static bool s_synced_with_stdio_;
  };
  static bool sync_with_stdio(bool sync = true);

  ios_base(const ios_base&) = delete;
  ios_base& operator=(const ios_base&) = delete;
  virtual ~ios_base();

  // ---- Format state ----
  fmtflags flags() const { return flags_; }
  fmtflags flags(fmtflags f) {
    fmtflags old = flags_;
    flags_ = f;
    return old;
  }
  fmtflags setf(fmtflags f) {
    fmtflags old = flags_;
    flags_ |= f;
    return old;
  }
  fmtflags setf(fmtflags f, fmtflags mask) {
    fmtflags old = flags_;
    flags_ = (flags_ & ~mask) | (f & mask);
    return old;
  }
  void unsetf(fmtflags f) { flags_ &= ~f; }
  streamsize precision() const { return precision_; }
  streamsize precision(streamsize n) {
    streamsize old = precision_;
    precision_ = n;
    return old;
  }
  streamsize width() const { return width_; }
  streamsize width(streamsize n) {
    streamsize old = width_;
    width_ = n;
    return old;
  }

  // ---- Locale ----
  // Stores loc and runs the callbacks with imbue_event; returns the old one.
  locale imbue(const locale& loc);
  locale getloc() const { return ios_locale_; }
  const locale& _M_getloc() const { return ios_locale_; }

  // ---- Extensible words ----
  // A new index for iword/pword: 5 on the first call of the process, then
  // 6, 7, ... (indices 0 to 4 are never handed out). Thread-safe.
  static int xalloc();
  // Element ix of the word array, grown as needed. An index that cannot be
  // served (negative, the largest int, or no memory) adds badbit (raising
  // the failure when badbit is in the mask) and answers a cleared scratch
  // element instead.
  std::ptrdiff_t& iword(int ix);
  void*& pword(int ix);

  // Puts fn at the head of the callback list (callbacks run newest first).
  // Raises viz::bad_alloc when no record can be allocated.
  void register_callback(event_callback fn, int index);

  // The allocator of callback records and word arrays.
  static allocator& stream_allocator();

 protected:
  // Zero state; the locale is the global one. Streams call init_ later.
  ios_base();

  // Precision 6, width 0, flags skipws|dec, the locale set to the global one.
  void init_();

  // Runs every callback with ev, newest first; never lets an exception out.
  void call_callbacks_(event ev) noexcept;
  // Drops this stream's share of the callback list.
  void dispose_callbacks_() noexcept;
  // Gives a heap word array back and returns to the local array.
  void deallocate_words_() noexcept;
  // Shares other's callback list (used by copyfmt).
  void share_callbacks_(const ios_base& other) noexcept;
  // Copies other's words; false (nothing changed) when no memory is left.
  bool copy_words_(const ios_base& other) noexcept;
  // Exchanges the callback lists and word arrays of two streams.
  void swap_ios_base_(ios_base& other) noexcept;

  // Adds badbit to the state and raises the failure with text (as the
  // file "viz/base/impl/ios_base") when badbit is in the mask.
  void add_badbit_(const char* text, int line);

  struct PIWords {
    void* pword_;
    std::ptrdiff_t iword_;
  };
  struct CallbackList {
    CallbackList* next_;
    event_callback fn_;
    int index_;
    volatile int refcount_;  // 0 while the record has one owner
  };
  enum { local_word_size = 8 };

  streamsize precision_;
  streamsize width_;
  fmtflags flags_;
  iostate exception_;
  iostate buf_state_;
  CallbackList* callbacks_;
  PIWords word_zero_;
  PIWords local_word_[local_word_size];
  int word_size_;
  PIWords* word_;
  locale ios_locale_;

 private:
  PIWords& grow_words_(int ix, bool for_iword);
};

}  // namespace viz
