// Locales by name and by category: the category inserts of the locale
// implementation, the names of combined locales and the three locale
// constructors that build them.

#include <cstring>
#include <new>

#include "viz/base/codecvt.hpp"
#include "viz/base/collate.hpp"
#include "viz/base/ctype.hpp"
#include "viz/base/exception.hpp"
#include "viz/base/impl/locale/c_locale_glibc2.hpp"
#include "viz/base/impl/locale/locale_catalog.hpp"
#include "viz/base/impl/locale/locale_impl.hpp"
#include "viz/base/locale.hpp"
#include "viz/base/messages.hpp"
#include "viz/base/monetary.hpp"
#include "viz/base/new.hpp"
#include "viz/base/numpunct.hpp"
#include "viz/base/time_facets.hpp"

namespace viz {
namespace impl {

namespace {

// The source name given to errors raised while the category facets are inserted.
const char kImplFile[] = "viz/base/impl/locale/locale_impl";

// Acquired category data, released on the way out unless a facet took them.
template <class T>
class VizLocExpGuard {
 public:
  // A null releaser makes the guard a mere view of data owned elsewhere; insert_time_facets relies
  // on this.
  VizLocExpGuard(T* ptr, void (*releaser)(T*)) : ptr_(ptr), releaser_(releaser) {}
  ~VizLocExpGuard() {
    if (ptr_ != nullptr && releaser_ != nullptr) releaser_(ptr_);
  }
  VizLocExpGuard(const VizLocExpGuard&) = delete;
  VizLocExpGuard& operator=(const VizLocExpGuard&) = delete;
  T* get() const { return ptr_; }
  // Gives up ownership: the pointer is cleared, so the destructor then does nothing.
  T* release() {
    T* p = ptr_;
    ptr_ = nullptr;
    return p;
  }

 private:
  T* ptr_;
  void (*releaser_)(T*);
};

// A facet made for a category, destroyed again unless it was inserted.
class FacetGuard {
 public:
  explicit FacetGuard(allocator& ma) : ma_(ma), facet_(nullptr) {}
  // Destroying null does nothing, so this is harmless after release() and when no facet was made.
  ~FacetGuard() { locale::facet::destroy(facet_, ma_); }
  FacetGuard(const FacetGuard&) = delete;
  FacetGuard& operator=(const FacetGuard&) = delete;

  // Makes F from args with ma; the data guard hands its data over once the
  // facet exists.
  template <class F, class Data, class... Args>
  void make(VizLocExpGuard<Data>& data, Args&&... args) {
    // Ownership passes in steps. If the constructor throws, the memory is freed here and the data
    // stay with their guard. Once the facet exists it is responsible for the data, so the guard
    // lets go. At no point do both release the same handle.
    void* mem = ma_.allocate(sizeof(F));
    try {
      facet_ = new (mem) F(data.get(), args...);
    } catch (...) {
      ma_.deallocate(mem);
      throw;
    }
    data.release();
  }
  locale::facet* get() const { return facet_; }
  locale::facet* release() {
    locale::facet* f = facet_;
    facet_ = nullptr;
    return f;
  }

 private:
  allocator& ma_;
  locale::facet* facet_;
};

// The category's name: the environment's default for an empty one.
const char* resolveName(const char* name, const char* (*default_name)(char*), char* buf) {
  // The default may be written to buf, so buf has to live as long as the returned name is used.
  if (name == nullptr || *name == '\0') name = default_name(buf);
  return name;
}

bool isClassicName(const char* name) {
  // Callers resolve the name first, so one still null or empty here means that no default was
  // found either; the classic facets then serve.
  return name == nullptr || *name == '\0' || std::strcmp(name, "C") == 0;
}

void copyClassic(Locale* to, const size_t* ids, size_t n) {
  Locale* classic = vizGetCLocalePtr();
  for (size_t i = 0; i < n; ++i) to->insert(classic, locale::id(ids[i]));
}

[[noreturn]] void throwNoMemory(int line) { tThrow(bad_alloc(kImplFile, line, false)); }

const size_t kCollateIds[] = {kCollateChar, kCollateWchar};
// Both code conversions belong to the ctype category, so they travel with it when whole categories
// are copied.
const size_t kCtypeIds[] = {kCtypeChar, kCodecvtChar, kCtypeWchar, kCodecvtWchar};
const size_t kMonetaryIds[] = {kMoneypunctCharIntl, kMoneypunctChar,      kMoneyGetChar,
                               kMoneyPutChar,       kMoneypunctWcharIntl, kMoneypunctWchar,
                               kMoneyGetWchar,      kMoneyPutWchar};
// The get and put facets, which are taken from the classic locale for every name; only moneypunct
// depends on the name.
const size_t kMonetaryStreamIds[] = {kMoneyGetChar, kMoneyPutChar, kMoneyGetWchar, kMoneyPutWchar};
const size_t kNumericIds[] = {kNumpunctChar,  kNumGetChar,  kNumPutChar,
                              kNumpunctWchar, kNumGetWchar, kNumPutWchar};
// Here too the name affects numpunct alone, and the get and put facets come from the classic
// locale.
const size_t kNumericStreamIds[] = {kNumGetChar, kNumPutChar, kNumGetWchar, kNumPutWchar};
const size_t kTimeIds[] = {kTimeGetChar, kTimePutChar, kTimeGetWchar, kTimePutWchar};
const size_t kMessagesIds[] = {kMessagesChar, kMessagesWchar};

// Takes the length from the array type, so a list can grow without a count to keep in step.
template <size_t N>
size_t countOf(const size_t (&)[N]) {
  return N;
}

}  // namespace

// Fills the ctype slots from name, which is also an output: an empty one is replaced by the
// default, and acquisition may change it further. The caller builds the locale's name from what is
// left in it.
VizLocale_name_hint* Locale::insert_ctype_facets(const char*& name, char* buf,
                                                 VizLocale_name_hint* hint) {
  name = resolveName(name, VizLocale_ctype_default, buf);
  if (isClassicName(name)) {
    copyClassic(this, kCtypeIds, countOf(kCtypeIds));
    return hint;
  }
  allocator& ma = get_allocator();
  // Kept for the error text, since acquireCtype takes name by reference and may replace it.
  const char* asked = name;
  int err = 0;
  VizLocExpGuard<VizLocale_ctype> d1(acquireCtype(name, buf, hint, &err), releaseCtype);
  if (d1.get() == nullptr) locale::throwOnCreationFailure(kImplFile, __LINE__, err, asked, "ctype");
  FacetGuard narrow(ma);
  narrow.make<ctype_byname<char>>(d1);
  // A copy, so that the second acquisition cannot change the name reported to the caller.
  const char* again = name;
  // Each facet releases its own handle when it is destroyed, so the wide one needs a second
  // acquisition and cannot share the first.
  VizLocExpGuard<VizLocale_ctype> d2(acquireCtype(again, buf, hint, &err), releaseCtype);
  if (d2.get() == nullptr) locale::throwOnCreationFailure(kImplFile, __LINE__, err, asked, "ctype");
  FacetGuard wide(ma);
  wide.make<ctype_byname<wchar_t>>(d2);
  // Both facets exist before either is inserted, so a failure above leaves the slots of this
  // category as they were.
  insert(narrow.release(), locale::id(kCtypeChar));
  insert(wide.release(), locale::id(kCtypeWchar));
  // The narrow code conversion is the same for every name; the wide one
  // exists only for "C", so a named locale keeps what the table had.
  insert(vizGetCLocalePtr(), locale::id(kCodecvtChar));
  return hint;
}

VizLocale_name_hint* Locale::insert_numeric_facets(const char*& name, char* buf,
                                                   VizLocale_name_hint* hint) {
  // Comes before the name is looked at: the number parsing and formatting facets are the classic
  // ones for named locales too.
  copyClassic(this, kNumericStreamIds, countOf(kNumericStreamIds));
  name = resolveName(name, VizLocale_numeric_default, buf);
  if (isClassicName(name)) {
    copyClassic(this, kNumericIds, countOf(kNumericIds));
    return hint;
  }
  allocator& ma = get_allocator();
  const char* asked = name;
  int err = 0;
  VizLocExpGuard<VizLocale_numeric> d1(acquireNumeric(name, buf, hint, &err), releaseNumeric);
  // A locale without numeric data is an error, as with ctype. The time, collate, monetary and
  // messages inserts give up quietly unless memory ran out.
  if (d1.get() == nullptr) {
    locale::throwOnCreationFailure(kImplFile, __LINE__, err, asked, "numpunct");
  }
  FacetGuard narrow(ma);
  narrow.make<numpunct_byname<char>>(d1);
  const char* again = name;
  VizLocExpGuard<VizLocale_numeric> d2(acquireNumeric(again, buf, hint, &err), releaseNumeric);
  if (d2.get() == nullptr) {
    locale::throwOnCreationFailure(kImplFile, __LINE__, err, asked, "numpunct");
  }
  FacetGuard wide(ma);
  wide.make<numpunct_byname<wchar_t>>(d2);
  insert(narrow.release(), locale::id(kNumpunctChar));
  insert(wide.release(), locale::id(kNumpunctWchar));
  return hint;
}

VizLocale_name_hint* Locale::insert_time_facets(const char*& name, char* buf,
                                                VizLocale_name_hint* hint) {
  name = resolveName(name, VizLocale_time_default, buf);
  if (isClassicName(name)) {
    copyClassic(this, kTimeIds, countOf(kTimeIds));
    return hint;
  }
  allocator& ma = get_allocator();
  int err = 0;
  // The facets copy the names and formats; the data go back afterwards.
  VizLocExpGuard<VizLocale_time> data(acquireTime(name, buf, hint, &err), releaseTime);
  // Missing time data is tolerated: the slots keep their present contents and the hint goes on
  // unchanged. Only err 4, lack of memory, stops the construction.
  if (data.get() == nullptr) {
    if (err == 4) throwNoMemory(__LINE__);
    return hint;
  }
  FacetGuard get_narrow(ma);
  FacetGuard put_narrow(ma);
  FacetGuard get_wide(ma);
  FacetGuard put_wide(ma);
  // The facets only read the data: each is handed a view that releases
  // nothing.
  VizLocExpGuard<VizLocale_time> v1(data.get(), nullptr);
  // ma is passed as a constructor argument as well, beyond its use for the facet's own memory.
  get_narrow.make<time_get_byname<char, istreambuf_iterator_c>>(v1, ma);
  VizLocExpGuard<VizLocale_time> v2(data.get(), nullptr);
  put_narrow.make<time_put_byname<char, ostreambuf_iterator_c>>(v2, ma);
  VizLocExpGuard<VizLocale_time> v3(data.get(), nullptr);
  get_wide.make<time_get_byname<wchar_t, istreambuf_iterator_w>>(v3, ma);
  VizLocExpGuard<VizLocale_time> v4(data.get(), nullptr);
  put_wide.make<time_put_byname<wchar_t, ostreambuf_iterator_w>>(v4, ma);
  // Inserted only after all four were made; if one constructor throws, the guards destroy those
  // already built.
  insert(get_narrow.release(), locale::id(kTimeGetChar));
  insert(put_narrow.release(), locale::id(kTimePutChar));
  insert(get_wide.release(), locale::id(kTimeGetWchar));
  insert(put_wide.release(), locale::id(kTimePutWchar));
  return hint;
}

VizLocale_name_hint* Locale::insert_collate_facets(const char*& name, char* buf,
                                                   VizLocale_name_hint* hint) {
  name = resolveName(name, VizLocale_collate_default, buf);
  if (isClassicName(name)) {
    copyClassic(this, kCollateIds, countOf(kCollateIds));
    return hint;
  }
  allocator& ma = get_allocator();
  int err = 0;
  VizLocExpGuard<VizLocale_collate> d1(acquireCollate(name, buf, hint, &err), releaseCollate);
  if (d1.get() == nullptr) {
    if (err == 4) throwNoMemory(__LINE__);
    return hint;
  }
  FacetGuard narrow(ma);
  narrow.make<collate_byname<char>>(d1, ma);
  const char* again = name;
  VizLocExpGuard<VizLocale_collate> d2(acquireCollate(again, buf, hint, &err), releaseCollate);
  // Missing wide data is accepted as long as memory did not run out: the narrow facet is still
  // inserted and the wide slot keeps what it had.
  if (d2.get() == nullptr && err == 4) throwNoMemory(__LINE__);
  FacetGuard wide(ma);
  if (d2.get() != nullptr) wide.make<collate_byname<wchar_t>>(d2, ma);
  insert(narrow.release(), locale::id(kCollateChar));
  if (wide.get() != nullptr) insert(wide.release(), locale::id(kCollateWchar));
  return hint;
}

VizLocale_name_hint* Locale::insert_monetary_facets(const char*& name, char* buf,
                                                    VizLocale_name_hint* hint) {
  // The money get and put facets do not depend on the name, so they are set even if no monetary
  // data is found below.
  copyClassic(this, kMonetaryStreamIds, countOf(kMonetaryStreamIds));
  name = resolveName(name, VizLocale_monetary_default, buf);
  if (isClassicName(name)) {
    copyClassic(this, kMonetaryIds, countOf(kMonetaryIds));
    return hint;
  }
  allocator& ma = get_allocator();
  // One copy for each acquisition, as each call may replace the name it is given.
  const char* names[4] = {name, name, name, name};
  FacetGuard f0(ma), f1(ma), f2(ma), f3(ma);
  FacetGuard* facets[4] = {&f0, &f1, &f2, &f3};
  // Builds in the order narrow local, narrow international, wide local, wide international. The
  // first one without data ends the loop, so a later facet is present only if all before it are.
  for (int i = 0; i < 4; ++i) {
    int err = 0;
    VizLocExpGuard<VizLocale_monetary> d(acquireMonetary(names[i], buf, hint, &err),
                                         releaseMonetary);
    if (d.get() == nullptr) {
      if (err == 4) throwNoMemory(__LINE__);
      break;
    }
    switch (i) {
      case 0:
        facets[i]->make<moneypunct_byname<char, false>>(d);
        break;
      case 1:
        facets[i]->make<moneypunct_byname<char, true>>(d);
        break;
      case 2:
        facets[i]->make<moneypunct_byname<wchar_t, false>>(d);
        break;
      default:
        facets[i]->make<moneypunct_byname<wchar_t, true>>(d);
        break;
    }
  }
  // Reports the name as the first acquisition left it, so that it can enter the locale's combined
  // name.
  name = names[0] == nullptr ? name : names[0];
  // Both facets of a character type or neither.
  if (f1.get() == nullptr) return hint;
  insert(f0.release(), locale::id(kMoneypunctChar));
  insert(f1.release(), locale::id(kMoneypunctCharIntl));
  // The same rule for the wide pair: with f2 made but f3 missing, f2 is destroyed and the wide
  // slots keep their contents.
  if (f3.get() != nullptr) {
    insert(f2.release(), locale::id(kMoneypunctWchar));
    insert(f3.release(), locale::id(kMoneypunctWcharIntl));
  }
  return hint;
}

VizLocale_name_hint* Locale::insert_messages_facets(const char*& name, char* buf,
                                                    VizLocale_name_hint* hint) {
  name = resolveName(name, VizLocale_messages_default, buf);
  if (isClassicName(name)) {
    copyClassic(this, kMessagesIds, countOf(kMessagesIds));
    return hint;
  }
  allocator& ma = get_allocator();
  int err = 0;
  VizLocExpGuard<VizLocale_messages> d1(acquireMessages(name, buf, hint, &err), releaseMessages);
  if (d1.get() == nullptr) {
    if (err == 4) throwNoMemory(__LINE__);
    return hint;
  }
  FacetGuard narrow(ma);
  narrow.make<messages_byname<char>>(d1, ma);
  const char* again = name;
  VizLocExpGuard<VizLocale_messages> d2(acquireMessages(again, buf, hint, &err), releaseMessages);
  // As with collate, the wide facet is optional unless memory ran out.
  if (d2.get() == nullptr && err == 4) throwNoMemory(__LINE__);
  FacetGuard wide(ma);
  if (d2.get() != nullptr) wide.make<messages_byname<wchar_t>>(d2, ma);
  insert(narrow.release(), locale::id(kMessagesChar));
  if (wide.get() != nullptr) insert(wide.release(), locale::id(kMessagesWchar));
  return hint;
}

namespace {

// In name order, which kExtract, kPrefix and the names arrays share. A change of order has to be
// made in all of them.
const int kCategoryBits[6] = {locale::ctype,   locale::time,     locale::numeric,
                              locale::collate, locale::monetary, locale::messages};

// name must not point into loc->name, which is cleared before name is read. Null gives an empty
// name.
void setName(Locale* loc, const char* name) {
  loc->name.clear();
  loc->name.append(name == nullptr ? "" : name);
}

// LC_CTYPE=..;LC_TIME=..;LC_NUMERIC=..;LC_COLLATE=..;LC_MONETARY=..;LC_MESSAGES=..
// with each category's simple name from its own name when its bit is in cat,
// else from the base name.
void vizLocaleCombineNamesAux(Locale* loc, const char* name, const char* const names[6], int cat) {
  typedef const char* (*Extract)(const char*, char*, VizLocale_name_hint*);
  static const Extract kExtract[6] = {
      VizLocale_extract_ctype_name,    VizLocale_extract_time_name,
      VizLocale_extract_numeric_name,  VizLocale_extract_collate_name,
      VizLocale_extract_monetary_name, VizLocale_extract_messages_name};
  static const char* const kPrefix[6] = {
      "LC_CTYPE=", "LC_TIME=", "LC_NUMERIC=", "LC_COLLATE=", "LC_MONETARY=", "LC_MESSAGES="};
  // Assembled apart and assigned at the end, so the locale's name is replaced in one step.
  basic_string<char> text(loc->get_allocator());
  char buf[256];
  for (int i = 0; i < 6; ++i) {
    const char* source = (cat & kCategoryBits[i]) != 0 ? names[i] : name;
    // buf is reused in every round; that works because the extracted name is appended before the
    // next extraction.
    const char* simple = source == nullptr ? nullptr : kExtract[i](source, buf, nullptr);
    if (i != 0) text.append(";");
    text.append(kPrefix[i]);
    // A category whose name cannot be extracted keeps its prefix with an empty value, so the text
    // always has six parts.
    text.append(simple == nullptr ? "" : simple);
  }
  loc->name = text;
}

// Null and empty count as the same name.
bool sameText(const char* a, const char* b) {
  return std::strcmp(a == nullptr ? "" : a, b == nullptr ? "" : b) == 0;
}

}  // namespace

// Names a locale that takes the categories in cat from name2 and the rest from name1. Equal names
// or an empty cat give name1, all categories give name2, and a mixture gives the six-part text.
// With "C", "de_DE" and numeric, only the LC_NUMERIC part comes from "de_DE".
void vizLocaleCombineNames(Locale* loc, const char* name1, const char* name2, int cat) {
  // Drops stray bits, so that the comparison with all below is reliable.
  cat &= locale::all;
  if (cat != 0 && !sameText(name1, name2)) {
    if (cat == locale::all) {
      setName(loc, name2);
    } else {
      // The same name fills all six places; the bits in cat decide which of them are used.
      const char* const names[6] = {name2, name2, name2, name2, name2, name2};
      vizLocaleCombineNamesAux(loc, name1, names, cat);
    }
    return;
  }
  setName(loc, name1);
}

// Same rules with a name of its own for each category. A simple name is used where possible: the
// base name if all six equal it or cat is empty, the common name if all categories were replaced
// by one. Otherwise the six-part text is built.
void vizLocaleCombineNames(Locale* loc, const char* name, const char* ctype_name,
                           const char* time_name, const char* numeric_name,
                           const char* collate_name, const char* monetary_name,
                           const char* messages_name, int cat) {
  cat &= locale::all;
  const char* const names[6] = {ctype_name,   time_name,     numeric_name,
                                collate_name, monetary_name, messages_name};
  bool all_base = true;
  bool all_same = true;
  // Looks at all six names, including those of categories outside cat.
  for (const char* n : names) {
    all_base = all_base && sameText(n, name);
    all_same = all_same && sameText(n, names[0]);
  }
  if (cat == 0 || all_base) {
    setName(loc, name);
  } else if (cat == locale::all && all_same) {
    setName(loc, names[0]);
  } else {
    vizLocaleCombineNamesAux(loc, name, names, cat);
  }
}

namespace {

// The implementation under construction, freed (not its facets) unless
// handed out.
class ImplLocaleCreator {
 public:
  ImplLocaleCreator(allocator& ma, Locale* loc) : p_ma_(&ma), p_loc_(loc) {}
  ~ImplLocaleCreator() {
    if (p_loc_ == nullptr) return;
    // The object was placed in allocator memory, so it is destroyed by hand before the memory goes
    // back.
    p_loc_->~Locale();
    p_ma_->deallocate(p_loc_);
  }
  ImplLocaleCreator(const ImplLocaleCreator&) = delete;
  ImplLocaleCreator& operator=(const ImplLocaleCreator&) = delete;
  Locale* get() const { return p_loc_; }
  // Called as the last step of a constructor; after it the implementation outlives the creator.
  Locale* release() {
    Locale* p = p_loc_;
    p_loc_ = nullptr;
    return p;
  }

 private:
  allocator* p_ma_;
  Locale* p_loc_;
};

// The allocator supplies the memory and is also passed as the last constructor argument. If
// construction throws, the memory is returned and the exception goes on.
template <class... Args>
Locale* newLocale(allocator& ma, Args&&... args) {
  void* mem = ma.allocate(sizeof(Locale));
  try {
    return new (mem) Locale(args..., ma);
  } catch (...) {
    ma.deallocate(mem);
    throw;
  }
}

// Categories in the order they are filled: ctype, numeric, time, collate,
// monetary, messages.
const int kInsertBits[6] = {locale::ctype,   locale::numeric,  locale::time,
                            locale::collate, locale::monetary, locale::messages};
// The two orders differ in the middle: numeric is inserted second but named third (slot 2), time
// is inserted third but named second (slot 1).
const int kNameSlot[6] = {0, 2, 1, 3, 4, 5};  // insert order -> name order

// Runs the inserts of the categories in cat; names[] (in name order) start
// as name and end as the names really used.
void fillCategories(Locale* loc, const char* name, int cat, const char* names[6],
                    char bufs[6][256]) {
  for (int i = 0; i < 6; ++i) names[i] = name;
  // Passed through the inserts, each of which receives what the one before returned.
  VizLocale_name_hint* hint = nullptr;
  for (int i = 0; i < 6; ++i) {
    // A category left out keeps the requested name in its slot, although none of its facets were
    // touched.
    if ((cat & kInsertBits[i]) == 0) continue;
    const int slot = kNameSlot[i];
    // A reference, so the insert's change of name lands in the caller's array.
    const char*& n = names[slot];
    // Each category has its own buffer because its name may point into it. The buffers belong to
    // the caller and must last until the names have been combined.
    char* buf = bufs[slot];
    switch (i) {
      case 0:
        hint = loc->insert_ctype_facets(n, buf, hint);
        break;
      case 1:
        hint = loc->insert_numeric_facets(n, buf, hint);
        break;
      case 2:
        hint = loc->insert_time_facets(n, buf, hint);
        break;
      case 3:
        hint = loc->insert_collate_facets(n, buf, hint);
        break;
      case 4:
        hint = loc->insert_monetary_facets(n, buf, hint);
        break;
      default:
        hint = loc->insert_messages_facets(n, buf, hint);
        break;
    }
  }
}

}  // namespace

}  // namespace impl

namespace {
const char kByNameFile[] = "viz/base/impl/locale/locale_impl";
}  // namespace

locale::locale(const char* name) : impl_(nullptr) {
  if (name == nullptr) throwOnNullName(kByNameFile, __LINE__);
  // "C" shares the one classic implementation, so nothing is allocated or filled.
  if (std::strcmp(name, "C") == 0) {
    impl_ = impl::vizGetCLocalePtr();
    return;
  }
  allocator& ma = impl::Locale::locale_allocator();
  // The creator owns the implementation from here on, so an exception in one of the inserts does
  // not leak it.
  impl::ImplLocaleCreator creator(ma, impl::newLocale(ma, static_cast<size_t>(id::s_max_), name));
  const char* names[6];
  char bufs[6][256];
  impl::fillCategories(creator.get(), name, all, names, bufs);
  // If all categories ended up with the same name, that becomes the locale's name. So an empty
  // name whose defaults all resolve to "de_DE" gives a locale called "de_DE".
  bool same = true;
  for (const char* n : names) same = same && impl::sameText(n, names[0]);
  if (same) impl::setName(creator.get(), names[0]);
  impl_ = creator.release();
}

locale::locale(const locale& base, const char* name, category cat) : impl_(nullptr) {
  // "*" is refused like null, since it is the mark of a nameless locale and names no data.
  if (name == nullptr || std::strcmp(name, "*") == 0) throwOnNullName(kByNameFile, __LINE__);
  allocator& ma = impl::Locale::locale_allocator();
  // Starts as a copy of base, so the categories outside cat keep the base's facets.
  impl::ImplLocaleCreator creator(ma, impl::newLocale(ma, *base.impl_));
  const char* names[6];
  char bufs[6][256];
  impl::fillCategories(creator.get(), name, cat, names, bufs);
  // The base's name is copied first: the implementation's own name is
  // overwritten by the combination.
  const basic_string<char> base_name(base.impl_->name, ma);
  impl::vizLocaleCombineNames(creator.get(), base_name.c_str(), names[0], names[1], names[2],
                              names[3], names[4], names[5], cat);
  impl_ = creator.release();
}

locale::locale(const locale& base, const locale& other, category cat) : impl_(nullptr) {
  allocator& ma = impl::Locale::locale_allocator();
  impl::ImplLocaleCreator creator(ma, impl::newLocale(ma, *base.impl_));
  const basic_string<char>& n1 = base.impl_->name;
  const basic_string<char>& n2 = other.impl_->name;
  // If either source is nameless the result is too, whatever cat selects, since no name could
  // describe its facets.
  const bool nameless = (n1.size() == 1 && n1[0] == '*') || (n2.size() == 1 && n2[0] == '*');
  if (nameless) {
    impl::setName(creator.get(), "*");
  } else {
    const basic_string<char> base_name(n1, ma);
    impl::vizLocaleCombineNames(creator.get(), base_name.c_str(), n2.c_str(), cat);
  }
  // Pairs a category bit with the ids of its facets, so that one loop can copy any selection.
  struct CategoryIds {
    int bit;
    const size_t* ids;
    size_t n;
  };
  const CategoryIds kCategories[] = {
      {collate, impl::kCollateIds, impl::countOf(impl::kCollateIds)},
      {ctype, impl::kCtypeIds, impl::countOf(impl::kCtypeIds)},
      {monetary, impl::kMonetaryIds, impl::countOf(impl::kMonetaryIds)},
      {numeric, impl::kNumericIds, impl::countOf(impl::kNumericIds)},
      {time, impl::kTimeIds, impl::countOf(impl::kTimeIds)},
      {messages, impl::kMessagesIds, impl::countOf(impl::kMessagesIds)}};
  for (const CategoryIds& c : kCategories) {
    if ((cat & c.bit) == 0) continue;
    // Replaces the facet copied from base with the one other holds under the same id.
    for (size_t i = 0; i < c.n; ++i) creator.get()->insert(other.impl_, id(c.ids[i]));
  }
  // Reached only when all facets are in place; an exception before this point leaves the
  // implementation to the creator.
  impl_ = creator.release();
}

}  // namespace viz
