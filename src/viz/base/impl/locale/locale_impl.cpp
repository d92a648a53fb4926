/*
 * Builds the classic "C" locale once and provides the facet table that every locale implementation
 * uses. The first call of vizGetCLocalePtr creates the facets in a local table, copies their
 * pointers into a Locale and keeps it for the life of the process; the classic and the global
 * handle both start on that one object. Table changes go through insert, resize_ and reserve_,
 * which move pointers only and never create or destroy a facet. Objects are placed in allocator
 * memory by hand, so each construction has a handler that gives the memory back before the
 * exception passes on.
 */
#include "viz/base/impl/locale/locale_impl.hpp"

#include <cstdint>
#include <cstring>
#include <cwchar>
#include <new>

#include "viz/base/codecvt.hpp"
#include "viz/base/collate.hpp"
#include "viz/base/ctype.hpp"
#include "viz/base/exception.hpp"
#include "viz/base/ios_base.hpp"
#include "viz/base/messages.hpp"
#include "viz/base/monetary.hpp"
#include "viz/base/num_get.hpp"
#include "viz/base/num_put.hpp"
#include "viz/base/numpunct.hpp"
#include "viz/base/stdexcept.hpp"
#include "viz/base/time_facets.hpp"
#include "viz/base/viz_error_codes.hpp"

namespace viz {
namespace impl {

namespace {

const char kLocaleFile[] = "viz/base/impl/locale/locale";

// Entries of the classic table: the fixed indices 1 to 26 plus the empty
// slots 0 and 27.
constexpr size_t kClassicTableSize = locale::id::s_max_ + 1;

// Facets of the classic locale get the reference hint 1.
template <class F, class... Args>
locale::facet* makeFacet(allocator& ma, Args&... args) {
  // Memory and object are separate steps: when the constructor of F throws, no facet exists and
  // only the raw memory has to go back.
  void* mem = ma.allocate(sizeof(F));
  try {
    return new (mem) F(1, args...);
  } catch (...) {
    ma.deallocate(mem);
    throw;
  }
}

// Builds the classic facets into table; on failure every facet made so far
// is destroyed and the exception passes on.
void makeClassicFacets(locale::facet** table, allocator& ma) {
  // The table must come in all null, because the handler walks all 28 slots, including those not
  // filled yet.
  try {
    table[kCollateChar] = makeFacet<collate<char>>(ma);
    table[kCtypeChar] = makeFacet<ctype<char>>(ma);
    table[kCodecvtChar] = makeFacet<codecvt<char, char, std::mbstate_t>>(ma);
    table[kNumpunctChar] = makeFacet<numpunct<char>>(ma);
    // The first ma supplies the memory, the second is passed on to the facet's constructor; facets
    // made with a single ma get only the reference hint.
    table[kNumGetChar] =
        makeFacet<num_get<char, istreambuf_iterator<char, char_traits<char>>>>(ma, ma);
    table[kNumPutChar] =
        makeFacet<num_put<char, ostreambuf_iterator<char, char_traits<char>>>>(ma, ma);
    table[kMoneypunctCharIntl] = makeFacet<moneypunct<char, true>>(ma);
    table[kMoneypunctChar] = makeFacet<moneypunct<char, false>>(ma);
    table[kMessagesChar] = makeFacet<messages<char>>(ma, ma);
    table[kMoneyGetChar] =
        makeFacet<money_get<char, istreambuf_iterator<char, char_traits<char>>>>(ma, ma);
    table[kMoneyPutChar] =
        makeFacet<money_put<char, ostreambuf_iterator<char, char_traits<char>>>>(ma, ma);
    table[kCollateWchar] = makeFacet<collate<wchar_t>>(ma);
    table[kTimeGetChar] =
        makeFacet<time_get<char, istreambuf_iterator<char, char_traits<char>>>>(ma, ma);
    table[kTimePutChar] =
        makeFacet<time_put<char, ostreambuf_iterator<char, char_traits<char>>>>(ma, ma);
    table[kCtypeWchar] = makeFacet<ctype<wchar_t>>(ma);
    table[kCodecvtWchar] = makeFacet<codecvt<wchar_t, char, std::mbstate_t>>(ma);
    table[kNumpunctWchar] = makeFacet<numpunct<wchar_t>>(ma);
    table[kMoneypunctWcharIntl] = makeFacet<moneypunct<wchar_t, true>>(ma);
    table[kMoneypunctWchar] = makeFacet<moneypunct<wchar_t, false>>(ma);
    table[kMessagesWchar] = makeFacet<messages<wchar_t>>(ma, ma);
    table[kMoneyGetWchar] =
        makeFacet<money_get<wchar_t, istreambuf_iterator<wchar_t, char_traits<wchar_t>>>>(ma, ma);
    table[kMoneyPutWchar] =
        makeFacet<money_put<wchar_t, ostreambuf_iterator<wchar_t, char_traits<wchar_t>>>>(ma, ma);
    table[kNumGetWchar] =
        makeFacet<num_get<wchar_t, istreambuf_iterator<wchar_t, char_traits<wchar_t>>>>(ma, ma);
    table[kTimeGetWchar] =
        makeFacet<time_get<wchar_t, istreambuf_iterator<wchar_t, char_traits<wchar_t>>>>(ma, ma);
    table[kTimePutWchar] =
        makeFacet<time_put<wchar_t, ostreambuf_iterator<wchar_t, char_traits<wchar_t>>>>(ma, ma);
    table[kNumPutWchar] =
        makeFacet<num_put<wchar_t, ostreambuf_iterator<wchar_t, char_traits<wchar_t>>>>(ma, ma);
  } catch (...) {
    for (size_t i = 0; i < kClassicTableSize; ++i) {
      locale::facet::destroy(table[i], ma);
      // Cleared so that the caller is not left with pointers to destroyed facets.
      table[i] = nullptr;
    }
    throw;
  }
}

}  // namespace

Locale::Locale(const char* name_text, allocator& ma)
    : name(name_text, ma), p_ma_(&ma), facets_(nullptr), size_(0), capacity_(0) {
  // When this throws, no table storage has been taken yet and the name cleans up after itself, so
  // nothing leaks.
  reserve_(locale::id::s_max_);
}

Locale::Locale(size_t n, const char* name_text, allocator& ma)
    : name(name_text, ma), p_ma_(&ma), facets_(nullptr), size_(0), capacity_(0) {
  // From an empty table the capacity becomes exactly n; with n 0 nothing is allocated.
  resize_(n);
}

Locale::Locale(const Locale& other, allocator& ma)
    : name(other.name, ma), p_ma_(&ma), facets_(nullptr), size_(0), capacity_(0) {
  // The copy gets room for other's entries only, not for its spare capacity.
  assign_facets(other.facets_, other.facets_ + other.size_);
}

Locale::~Locale() { p_ma_->deallocate(facets_); }

// Grows the storage to at least n entries and never shrinks it. The new block is obtained before
// the old one is freed, so a failed allocation leaves the table as it was.
void Locale::reserve_(size_t n) {
  if (n <= capacity_) return;
  // Without this check the byte count below could wrap around and give a block far too small.
  if (n > SIZE_MAX / sizeof(locale::facet*)) throwBadAllocation(n);
  locale::facet** fresh = static_cast<locale::facet**>(p_ma_->allocate(n * sizeof(locale::facet*)));
  if (size_ != 0) std::memcpy(fresh, facets_, size_ * sizeof(locale::facet*));
  p_ma_->deallocate(facets_);
  facets_ = fresh;
  capacity_ = n;
}

void Locale::resize_(size_t n) {
  if (n > capacity_) {
    // n is above the capacity and so above size_, and the subtraction cannot wrap. Growing 28
    // entries to 41 adds 13; the larger of 28 and 13 is 28, so room for 56 is reserved and later
    // ids fit without another copy.
    const size_t added = n - size_;
    reserve_(size_ + (size_ > added ? size_ : added));
  }
  for (size_t i = size_; i < n; ++i) facets_[i] = nullptr;
  size_ = n;
}

locale::facet* Locale::insert(locale::facet* f, const locale::id& n) {
  if (f == nullptr || n.index_ == 0) return nullptr;
  if (n.index_ >= size_) resize_(n.index_ + 1);
  facets_[n.index_] = f;
  return f;
}

void Locale::insert(Locale* from, const locale::id& n) {
  // A null entry in from is turned away by the other insert, so the present entry stays. The
  // pointer is read before the table can grow, so from may be this object itself.
  if (n.index_ != 0 && n.index_ < from->size_) insert(from->facets_[n.index_], n);
}

void Locale::assign_facets(locale::facet** first, locale::facet** last) {
  const size_t n = static_cast<size_t>(last - first);
  if (n > capacity_) {
    // Nothing needs keeping, so the old entries are not copied over.
    size_ = 0;
    reserve_(n);
  }
  // memmove, because the range may lie in this very table; such a range never exceeds the
  // capacity, so the storage was not replaced above. An empty range may have null pointers and is
  // skipped.
  if (n != 0) std::memmove(facets_, first, n * sizeof(locale::facet*));
  size_ = n;
}

void Locale::throwBadCast(const char* file, int line) {
  runtime_error e(file, line, 1000088, "Bad cast");
  tThrow(e);
}

allocator& Locale::locale_allocator() { return getLocaleAllocator(); }

namespace {

Locale* buildClassicLocale() {
  allocator& ma = Locale::locale_allocator();
  locale::facet* table[kClassicTableSize] = {};
  // Stays outside the try block: on failure it has already destroyed its facets, and the handler
  // below must not do so again.
  makeClassicFacets(table, ma);
  try {
    void* mem = ma.allocate(sizeof(Locale));
    Locale* loc;
    try {
      loc = new (mem) Locale(kClassicTableSize, "C", ma);
    } catch (...) {
      ma.deallocate(mem);
      throw;
    }
    // The constructor made room for 28 entries, so this only copies pointers and cannot throw once
    // loc exists.
    loc->assign_facets(table, table + kClassicTableSize);
    return loc;
  } catch (...) {
    for (locale::facet* f : table) locale::facet::destroy(f, ma);
    throw;
  }
}

}  // namespace

Locale* vizGetCLocalePtr() {
  // One-time initialisation: a failed build is tried again on the next call.
  static Locale* const p_locale = buildClassicLocale();
  return p_locale;
}

locale* getClassicLocale() {
  static locale VizCLASSIC_LOCALE(vizGetCLocalePtr());
  return &VizCLASSIC_LOCALE;
}

locale* getGlobalLocale() {
  // A handle of its own over the same implementation, so replacing the global locale leaves the
  // classic handle alone.
  static locale VizGLOBAL_LOCALE(vizGetCLocalePtr());
  return &VizGLOBAL_LOCALE;
}

Locale* copy_nameless_Locale(Locale* loc, allocator& ma) {
  if (loc == nullptr) throwNullPointer(kLocaleFile, __LINE__);
  void* mem = ma.allocate(sizeof(Locale));
  Locale* copy;
  try {
    copy = new (mem) Locale(*loc, ma);
  } catch (...) {
    ma.deallocate(mem);
    throw;
  }
  try {
    // The copy constructor took over loc's name, which has to be replaced by "*". If that fails,
    // the finished object must be destroyed by hand before its memory is returned.
    copy->name.clear();
    copy->name.append("*");
  } catch (...) {
    copy->~Locale();
    ma.deallocate(mem);
    throw;
  }
  return copy;
}

namespace {
// Both locales exist before any stream of the module is used.
[[maybe_unused]] locale* const vizClassicLocaleInitialitzer = getClassicLocale();
[[maybe_unused]] locale* const vizGlobalLocaleInitialitzer = getGlobalLocale();
// Comes after the two handles on purpose: variables of one source file are initialised in the
// order they are written.
ios_base::Init Ios_Init;
}  // namespace

}  // namespace impl
}  // namespace viz
