/*
 * Provides the core of the locale handle: facet lookup, names and comparison, the global locale
 * and the errors raised when a locale cannot be built. A handle points to an implementation, and a
 * facet is found there under the index of its id. Ids without an index receive one before their
 * facet is inserted. Replacing the global locale swaps the implementation pointer inside the
 * global handle, which default construction then reads.
 */
#include "viz/base/locale.hpp"

#include <atomic>
#include <clocale>
#include <cstring>

#include "viz/base/exception.hpp"
#include "viz/base/impl/locale/locale_impl.hpp"
#include "viz/base/message_argument.hpp"
#include "viz/base/new.hpp"
#include "viz/base/stdexcept.hpp"
#include "viz/base/viz_error_codes.hpp"

namespace viz {

namespace {

// The source name the lookup errors carry, whatever the build calls the file.
const char kLocaleFile[] = "viz/base/impl/locale/locale";

// The global handle is read by every stream constructor and replaced by
// locale::global without a lock; both sides go through atomic accesses.
impl::Locale* loadGlobalImpl() noexcept {
  // Pairs with the release store in locale::global: whoever sees the new pointer also sees the
  // implementation it points to fully built.
  return __atomic_load_n(&impl::getGlobalLocale()->impl_, __ATOMIC_ACQUIRE);
}

[[noreturn]] void throwLocaleError(const char* file, int line, const char* desrc) {
  runtime_error e(file, line, viz__ERR_VIZ_LOCALE_ERROR());
  e << msgarg_text("DESRC", desrc);
  tThrow(e);
}

// Appends text; a null text counts as empty.
void appendText(basic_string<char>& s, const char* text) { s.append(text == nullptr ? "" : text); }

}  // namespace

locale::facet::~facet() {}

void locale::facet::destroy(facet* f, allocator& ma) noexcept {
  if (f == nullptr) return;
  // Finds the start of the complete object, which may differ from f when facet is not the first
  // base. This has to happen before the destructor runs, as the cast needs a living object.
  void* start = dynamic_cast<void*>(f);
  f->~facet();
  ma.deallocate(start);
}

locale::locale() noexcept : impl_(loadGlobalImpl()) {}

locale::facet* locale::getFacet_(const id& n) const noexcept { return impl_->facetAt(n.index_); }

// Same lookup as getFacet_, but an absent facet raises bad_cast here and is returned as null
// there.
locale::facet* locale::useFacet_(const id& n) const {
  facet* f = impl_->facetAt(n.index_);
  if (f == nullptr) impl::Locale::throwBadCast(kLocaleFile, __LINE__);
  return f;
}

const basic_string<char>& locale::name() const noexcept { return impl_->name; }

void locale::get_name(basic_string<char>& out) const {
  // out may be the very string being read, in which case there is nothing to copy.
  if (&out != &impl_->name) out = impl_->name;
}

// The same implementation is equal at once; otherwise names decide. Two separate "de_DE"
// implementations compare equal, two separate "*" ones do not.
bool locale::operator==(const locale& other) const noexcept {
  if (impl_ == other.impl_) return true;
  const basic_string<char>& a = impl_->name;
  const basic_string<char>& b = other.impl_->name;
  if (a.size() != b.size()) return false;
  if (a.size() != 0 && std::memcmp(a.data(), b.data(), a.size()) != 0) return false;
  // Nameless locales differ in some facet from their base; only the very
  // same implementation is known to be equal.
  return !(a.size() == 1 && a[0] == '*');
}

locale locale::global(const locale& loc) {
  locale* g = impl::getGlobalLocale();
  locale previous(loadGlobalImpl());
  // Setting the current locale again returns early, without a store or a call to setlocale.
  if (previous.impl_ == loc.impl_) return previous;
  __atomic_store_n(&g->impl_, loc.impl_, __ATOMIC_RELEASE);
  const basic_string<char>& name = loc.impl_->name;
  // "*" marks a nameless locale and is no name for the C library, whose own locale then stays as
  // it is.
  if (!(name.size() == 1 && name[0] == '*')) {
    // A name the C library does not know leaves its locale as it was.
    (void)std::setlocale(LC_ALL, name.c_str());
  }
  return previous;
}

const locale& locale::classic() { return *impl::getClassicLocale(); }

impl::Locale* locale::copyNameLessLocale_(impl::Locale* impl) {
  return impl::copy_nameless_Locale(impl, impl::Locale::locale_allocator());
}

void locale::insertFaset_(facet* f, id& n) {
  if (f == nullptr) return;
  // Has to come before insert, which files the facet under the id's index; for a new id that is
  // still 0.
  impl::vizGetLocaleIndex(n);
  impl_->insert(f, n);
}

void locale::throwOnNullName(const char* file, int line) {
  runtime_error e(file, line, 1000021, "Invalid null locale name");
  tThrow(e);
}

void locale::throwOnCombineError(const char* file, int line, const locale& loc) {
  basic_string<char> text("Unable to find facet in ", impl::Locale::locale_allocator());
  appendText(text, loc.name().empty() ? "system" : loc.name().c_str());
  text.append(" locale");
  throwLocaleError(file, line, text.c_str());
}

// err selects the error: 4 is lack of memory and throws bad_alloc, 1 and 3 report missing platform
// support, and other values name the facet and locale. For "numpunct" and "xx" the last text is:
// Unable to create facet numpunct from name 'xx'.
void locale::throwOnCreationFailure(const char* file, int line, int err, const char* name,
                                    const char* facet) {
  if (err == 4) tThrow(bad_alloc(file, line, true));
  // Used by the two platform texts, which then speak of the "system" locale.
  const bool no_name = name == nullptr || *name == '\0';
  basic_string<char> text(impl::Locale::locale_allocator());
  if (err == 1) {
    text.append("No platform localization support for ");
    appendText(text, facet);
    text.append(" facet category, unable to create facet for ");
    appendText(text, no_name ? "system" : name);
    text.append(" locale");
  } else if (err == 3) {
    text.append("No platform localization support, unable to create ");
    appendText(text, no_name ? "system" : name);
    text.append(" locale");
  } else {
    text.append("Unable to create facet ");
    appendText(text, facet);
    text.append(" from name '");
    appendText(text, name);
    text.append("'");
  }
  throwLocaleError(file, line, text.c_str());
}

namespace impl {

// Index 0 means not yet numbered. The counter starts at s_max_, so the first id numbered here gets
// s_max_ + 1, above the range up to s_max_.
size_t vizGetLocaleIndex(locale::id& n) {
  if (n.index_ != 0) return n.index_;
  static std::atomic<size_t> s_index(locale::id::s_max_);
  size_t cur = s_index.load(std::memory_order_relaxed);
  // On failure the exchange reloads cur, so the empty loop retries with the latest value and no
  // two calls obtain the same number.
  while (!s_index.compare_exchange_weak(cur, cur + 1, std::memory_order_relaxed)) {
  }
  n.index_ = cur + 1;
  return n.index_;
}

namespace {
// The ids getFacetId answers; the facet classes carry equal ones.
const locale::id kNumGetCharId(kNumGetChar);
const locale::id kNumPutCharId(kNumPutChar);
const locale::id kMoneyGetCharId(kMoneyGetChar);
const locale::id kMoneyPutCharId(kMoneyPutChar);
const locale::id kTimeGetCharId(kTimeGetChar);
const locale::id kTimePutCharId(kTimePutChar);
const locale::id kNumGetWcharId(kNumGetWchar);
const locale::id kNumPutWcharId(kNumPutWchar);
const locale::id kMoneyGetWcharId(kMoneyGetWchar);
const locale::id kMoneyPutWcharId(kMoneyPutWchar);
const locale::id kTimeGetWcharId(kTimeGetWchar);
const locale::id kTimePutWcharId(kTimePutWchar);
}  // namespace

// In this family of overloads the pointer only selects the facet type. It is never read, so null
// will do.
const locale::id& getFacetId(const num_get<char, istreambuf_iterator_c>*) noexcept {
  return kNumGetCharId;
}
const locale::id& getFacetId(const num_put<char, ostreambuf_iterator_c>*) noexcept {
  return kNumPutCharId;
}
const locale::id& getFacetId(const money_get<char, istreambuf_iterator_c>*) noexcept {
  return kMoneyGetCharId;
}
const locale::id& getFacetId(const money_put<char, ostreambuf_iterator_c>*) noexcept {
  return kMoneyPutCharId;
}
const locale::id& getFacetId(const time_get<char, istreambuf_iterator_c>*) noexcept {
  return kTimeGetCharId;
}
const locale::id& getFacetId(const time_put<char, ostreambuf_iterator_c>*) noexcept {
  return kTimePutCharId;
}
const locale::id& getFacetId(const num_get<wchar_t, istreambuf_iterator_w>*) noexcept {
  return kNumGetWcharId;
}
const locale::id& getFacetId(const num_put<wchar_t, ostreambuf_iterator_w>*) noexcept {
  return kNumPutWcharId;
}
const locale::id& getFacetId(const money_get<wchar_t, istreambuf_iterator_w>*) noexcept {
  return kMoneyGetWcharId;
}
const locale::id& getFacetId(const money_put<wchar_t, ostreambuf_iterator_w>*) noexcept {
  return kMoneyPutWcharId;
}
const locale::id& getFacetId(const time_get<wchar_t, istreambuf_iterator_w>*) noexcept {
  return kTimeGetWcharId;
}
const locale::id& getFacetId(const time_put<wchar_t, ostreambuf_iterator_w>*) noexcept {
  return kTimePutWcharId;
}

}  // namespace impl
}  // namespace viz
