#pragma once
// viz::locale: the value handle through which streams reach their facets.
//
// A handle is one pointer to a shared viz::impl::Locale (a table of facet
// pointers indexed by locale::id, and a name). Handles are not counted:
// copying, assigning and destroying one moves or forgets a pointer and never
// allocates, locks or throws. An implementation, once a handle refers to it,
// lives until the process ends, and so do its facets.
//
// Every stream starts with the global locale, which is the classic ("C")
// locale unless locale::global replaced it. Handle operations may be used on
// any thread; insertFaset_ changes the shared implementation and is meant for
// a fresh copy that no other thread sees yet.

#include <cstddef>

#include "viz/base/string.hpp"

namespace viz {

template <class C>
struct char_traits;
template <class C, class Traits>
class istreambuf_iterator;
template <class C, class Traits>
class ostreambuf_iterator;
template <class C, class Iter>
class num_get;
template <class C, class Iter>
class num_put;
template <class C, class Iter>
class money_get;
template <class C, class Iter>
class money_put;
template <class C, class Iter>
class time_get;
template <class C, class Iter>
class time_put;

namespace impl {
class Locale;
}  // namespace impl

class locale {
 public:
  // Category bits; operations that take a mask look only at the bits of all.
  typedef int category;
  static constexpr category none = 0;
  static constexpr category collate = 0x10;
  static constexpr category ctype = 0x20;
  static constexpr category monetary = 0x40;
  static constexpr category numeric = 0x100;
  static constexpr category time = 0x200;
  static constexpr category messages = 0x400;
  static constexpr category all = 0x770;

  // Identifies a facet kind: the index of its slot in every facet table.
  // 0 means no slot has been assigned yet (slot 0 is always empty). The
  // standard facets carry the fixed indices 1 to 26 (impl::FacetIndex);
  // ids of other facet kinds are handed out at run time from 28 on.
  class id {
   public:
    constexpr id() noexcept : index_(0) {}
    constexpr explicit id(size_t index) noexcept : index_(index) {}

    // One above the last fixed index.
    static constexpr size_t s_max_ = 27;

    size_t index_;
  };

  // Polymorphic base of all facets. Facets do not change after construction
  // and are never destroyed by a locale. The reference hint is not stored.
  class facet {
   public:
    facet(const facet&) = delete;
    facet& operator=(const facet&) = delete;
    virtual ~facet();

    // Runs the destructor and returns the storage to ma (null f: nothing).
    // Only the failure paths that drop a facet nobody holds yet use it.
    static void destroy(facet* f, allocator& ma) noexcept;

   protected:
    explicit facet(size_t refs = 0) noexcept { (void)refs; }
  };

  // The current global locale. Never throws.
  locale() noexcept;
  locale(const locale& other) noexcept : impl_(other.impl_) {}
  // Wraps the implementation unchanged; it must live as long as the handle.
  explicit locale(impl::Locale* impl) noexcept : impl_(impl) {}
  // The locale of a C library name ("C" is the classic locale itself; an
  // empty name takes each category's name from the environment; a
  // composite name gives each category its own). A null name raises
  // "Invalid null locale name"; a name the C library refuses raises the
  // creation-failure error of its first category that needs it.
  explicit locale(const char* name);
  // base with the categories in cat taken from the locale of name; named
  // by the categories' names (a composite name where they differ).
  locale(const locale& base, const char* name, category cat);
  // base with the facets of the categories in cat taken from other.
  locale(const locale& base, const locale& other, category cat);
  ~locale() {}

  locale& operator=(const locale& other) noexcept {
    if (impl_ != other.impl_) impl_ = other.impl_;
    return *this;
  }

  // The facet in slot index_ of the id, or null when there is none (also
  // for an id never assigned and for an index beyond the table). Never
  // throws.
  facet* getFacet_(const id& n) const noexcept;
  // As getFacet_, but a missing facet raises viz::runtime_error
  // ERR_VIZ_LOCALE_ERROR with the text "Bad cast".
  facet* useFacet_(const id& n) const;

  const basic_string<char>& name() const noexcept;
  // Assigns the name to out (nothing when out is the name itself).
  void get_name(basic_string<char>& out) const;

  // Same implementation, or equal names other than "*".
  bool operator==(const locale& other) const noexcept;
  bool operator!=(const locale& other) const noexcept { return !(*this == other); }

  // Makes loc the global locale and returns the previous one. Unless loc is
  // nameless ("*"), the C library's locale is set to loc's name as well (its
  // answer is not examined). Not synchronised with concurrent callers.
  static locale global(const locale& loc);
  static const locale& classic();

  // A new implementation with impl's facet table, named "*".
  static impl::Locale* copyNameLessLocale_(impl::Locale* impl);
  // Assigns n an index if it has none, then puts f into this handle's
  // implementation at that slot. A null f does nothing.
  void insertFaset_(facet* f, id& n);

  // Error raisers; the file and line are the caller's.
  [[noreturn]] static void throwOnNullName(const char* file, int line);
  [[noreturn]] static void throwOnCombineError(const char* file, int line, const locale& loc);
  [[noreturn]] static void throwOnCreationFailure(const char* file, int line, int err,
                                                  const char* name, const char* facet);

  impl::Locale* impl_;  // never null
};

namespace impl {

// The fixed slots of the standard facets in every facet table.
enum FacetIndex : size_t {
  kCollateChar = 1,
  kCtypeChar = 2,
  kCodecvtChar = 3,
  kMoneypunctCharIntl = 4,
  kMoneypunctChar = 5,
  kNumpunctChar = 6,
  kMessagesChar = 7,
  kMoneyGetChar = 8,
  kMoneyPutChar = 9,
  kNumGetChar = 10,
  kNumPutChar = 11,
  kTimeGetChar = 12,
  kTimePutChar = 13,
  kCollateWchar = 14,
  kCtypeWchar = 15,
  kCodecvtWchar = 16,
  kMoneypunctWcharIntl = 17,
  kMoneypunctWchar = 18,
  kNumpunctWchar = 19,
  kMessagesWchar = 20,
  kMoneyGetWchar = 21,
  kMoneyPutWchar = 22,
  kNumGetWchar = 23,
  kNumPutWchar = 24,
  kTimeGetWchar = 25,
  kTimePutWchar = 26
};

// The fixed index of a facet kind for the character type C: narrow for
// char, wide for wchar_t.
template <class C>
constexpr size_t charFacetIndex(size_t narrow, size_t wide) noexcept {
  return sizeof(C) == sizeof(char) ? narrow : wide;
}

// Hands out the next run-time facet index (28, 29, ...) to an id that has
// none; an id with an index keeps it. Thread-safe. Returns n.index_.
size_t vizGetLocaleIndex(locale::id& n);

// The ids of the stream-buffer facets; the argument is only a type tag and
// may be null.
typedef istreambuf_iterator<char, char_traits<char>> istreambuf_iterator_c;
typedef ostreambuf_iterator<char, char_traits<char>> ostreambuf_iterator_c;
typedef istreambuf_iterator<wchar_t, char_traits<wchar_t>> istreambuf_iterator_w;
typedef ostreambuf_iterator<wchar_t, char_traits<wchar_t>> ostreambuf_iterator_w;
const locale::id& getFacetId(const num_get<char, istreambuf_iterator_c>*) noexcept;
const locale::id& getFacetId(const num_put<char, ostreambuf_iterator_c>*) noexcept;
const locale::id& getFacetId(const money_get<char, istreambuf_iterator_c>*) noexcept;
const locale::id& getFacetId(const money_put<char, ostreambuf_iterator_c>*) noexcept;
const locale::id& getFacetId(const time_get<char, istreambuf_iterator_c>*) noexcept;
const locale::id& getFacetId(const time_put<char, ostreambuf_iterator_c>*) noexcept;
const locale::id& getFacetId(const num_get<wchar_t, istreambuf_iterator_w>*) noexcept;
const locale::id& getFacetId(const num_put<wchar_t, ostreambuf_iterator_w>*) noexcept;
const locale::id& getFacetId(const money_get<wchar_t, istreambuf_iterator_w>*) noexcept;
const locale::id& getFacetId(const money_put<wchar_t, ostreambuf_iterator_w>*) noexcept;
const locale::id& getFacetId(const time_get<wchar_t, istreambuf_iterator_w>*) noexcept;
const locale::id& getFacetId(const time_put<wchar_t, ostreambuf_iterator_w>*) noexcept;

}  // namespace impl

// The facet F of loc: has_facet answers whether it is there, use_facet
// raises "Bad cast" (see locale::useFacet_) when it is not.
template <class F>
bool has_facet(const locale& loc) noexcept {
  return loc.getFacet_(F::id) != nullptr;
}
template <class F>
const F& use_facet(const locale& loc) {
  return *static_cast<const F*>(loc.useFacet_(F::id));
}

}  // namespace viz
