/*
 * Keeps the state of a char stream: buffer pointer, error bits, exception mask, fill character and
 * facets cached from the locale. init sets all of this up and has to run before the other members
 * rely on it. The facet cache follows the locale: imbue rebuilds it, while copyfmt and swap_ios_
 * carry both along. clear stores the error state and throws if the mask covers it.
 */
#include "viz/base/ios.hpp"

#include "viz/base/ctype.hpp"
#include "viz/base/num_put.hpp"
#include "viz/base/stdexcept.hpp"

namespace viz {

namespace {

// Errors raised here name this file the way the rest of the system knows it.
constexpr const char* kIosFile = "viz/ios";

[[noreturn]] void throwFailure(int line, const char* text) {
  ios_base::failure e(kIosFile, line, text);
  tThrow(e);
}

}  // namespace

basic_ios<char>::~basic_ios() {}

// A null buffer with an empty mask only leaves the stream bad; with any bit in st it throws, after
// the fields are set.
void basic_ios<char>::init(streambuf_type* sb, iostate st) {
  init_();
  cache_facets_();
  fill_ = 0;
  // init_fill_ supplies the space later, so a locale without a ctype facet does not fail here.
  fill_init_ = false;
  tie_ = nullptr;
  exception_ = st;
  streambuf_ = sb;
  if (sb != nullptr) {
    buf_state_ = goodbit;
    return;
  }
  if (st != goodbit) {
    buf_state_ = badbit;
    throwFailure(__LINE__, "viz::basic_ios<Char,Traits>::init invalid buffer");
  }
  buf_state_ = badbit;
}

// The cached pointers belong to facets of the current locale, so this must run again whenever
// ios_locale_ is replaced.
void basic_ios<char>::cache_facets_() {
  const locale& loc = _M_getloc();
  // getFacet_ first, so that a locale lacking a facet caches null instead of
  // raising "Bad cast".
  const locale::id& ctype_id = ctype<char>::id;
  ctype_ = loc.getFacet_(ctype_id) != nullptr
               ? static_cast<const ctype_type*>(loc.useFacet_(ctype_id))
               : nullptr;
  const locale::id& put_id = impl::getFacetId(static_cast<const num_put_type*>(nullptr));
  num_put_ = loc.getFacet_(put_id) != nullptr
                 ? static_cast<const num_put_type*>(loc.useFacet_(put_id))
                 : nullptr;
  // The number-input facet is only looked up and kept; it is used through
  // get_num_get() and never dereferenced here.
  const locale::id& get_id = impl::getFacetId(static_cast<const num_get_type*>(nullptr));
  locale::facet* get = loc.getFacet_(get_id);
  num_get_ = get != nullptr ? reinterpret_cast<const num_get_type*>(
                                  dynamic_cast<const void*>(loc.useFacet_(get_id)))
                            : nullptr;
}

void basic_ios<char>::clear(iostate st) {
  if (streambuf_ == nullptr) st |= badbit;
  buf_state_ = st;
  // The state is stored first, so a handler that catches the failure can still read it.
  if ((buf_state_ & exception_) != 0) throwFailure(__LINE__, "basic_ios::clear");
}

basic_ios<char>::streambuf_type* basic_ios<char>::rdbuf(streambuf_type* sb) {
  streambuf_type* old = streambuf_;
  streambuf_ = sb;
  // Runs after the swap because clear looks at the new buffer: a null one gives badbit, and may
  // throw.
  clear();
  return old;
}

void basic_ios<char>::require_ctype_() const {
  if (ctype_ == nullptr) throwNullPointer(kIosFile, __LINE__);
}

void basic_ios<char>::init_fill_() {
  require_ctype_();
  fill_ = ' ';
  fill_init_ = true;
}

char basic_ios<char>::narrow(char c, char dflt) const {
  require_ctype_();
  return ctype_->narrow(c, dflt);
}

char basic_ios<char>::widen(char c) const {
  require_ctype_();
  return ctype_->widen(c);
}

basic_ios<char>& basic_ios<char>::copyfmt(const basic_ios& other) {
  if (this == &other) return *this;
  // The erase callbacks run while the old words are still in place.
  call_callbacks_(erase_event);
  if (!copy_words_(other)) {
    // Nothing is copied; the stream reports that the copy did not happen.
    add_badbit_("viz::ios_base::grow_words_ allocation failed", __LINE__);
    return *this;
  }
  dispose_callbacks_();
  share_callbacks_(other);
  tie_ = other.tie_;
  fill_ = other.fill_;
  fill_init_ = other.fill_init_;
  flags_ = other.flags_;
  width_ = other.width_;
  precision_ = other.precision_;
  ios_locale_ = other.ios_locale_;
  ctype_ = other.ctype_;
  num_put_ = other.num_put_;
  num_get_ = other.num_get_;
  call_callbacks_(copyfmt_event);
  // Comes last because setting the mask can throw; by then everything else is copied. The buffer
  // and error bits are not copied.
  exceptions(other.exception_);
  return *this;
}

locale basic_ios<char>::imbue(const locale& loc) {
  locale old = ios_base::imbue(loc);
  // Must follow the base call, which installs the locale that the cache is built from.
  cache_facets_();
  if (streambuf_ != nullptr) streambuf_->pubimbue(loc);
  return old;
}

// The buffer pointers are not exchanged. The states are assigned directly, without clear, so no
// failure is thrown.
void basic_ios<char>::swap_ios_(basic_ios& other) noexcept {
  swap_ios_base_(other);
  auto exchange = [](auto& a, auto& b) {
    auto t = a;
    a = b;
    b = t;
  };
  exchange(precision_, other.precision_);
  exchange(width_, other.width_);
  exchange(flags_, other.flags_);
  exchange(exception_, other.exception_);
  exchange(buf_state_, other.buf_state_);
  exchange(ios_locale_, other.ios_locale_);
  exchange(tie_, other.tie_);
  exchange(fill_, other.fill_);
  exchange(fill_init_, other.fill_init_);
  exchange(ctype_, other.ctype_);
  exchange(num_put_, other.num_put_);
  exchange(num_get_, other.num_get_);
}

basic_ios<char>::stream_guard::stream_guard(basic_ios& stream, iostate mask)
    : p_stream_(&stream),
      fill_ch_(stream.fill()),
      width_(stream.width()),
      precision_(stream.precision()),
      flags_(stream.flags()),
      exception_(stream.exceptions()) {
  // Must follow the initialisers, which save the mask that this call replaces.
  stream.exceptions(mask);
}

basic_ios<char>::stream_guard::~stream_guard() {
  p_stream_->fill_ = fill_ch_;
  p_stream_->fill_init_ = true;
  p_stream_->width_ = width_;
  p_stream_->precision_ = precision_;
  p_stream_->flags_ = flags_;
  // Assigned directly, since a check of the state against the restored mask could throw from a
  // destructor.
  p_stream_->exception_ = exception_;
}

}  // namespace viz
