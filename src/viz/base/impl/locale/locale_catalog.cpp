/*
 * Shares the data of the C locale layer among its users, with one map per kind from a locale name
 * to the data and a count of holders. Acquiring resolves the name, then takes the kind's lock and
 * either raises the count or creates the data; releasing lowers the count and destroys the data
 * with the last holder. A map is allocated on first need and freed when its last entry goes.
 * Successful acquires have to be paired with a release of the same kind, as the maps and counts of
 * the kinds are separate.
 */
#include "viz/base/impl/locale/locale_catalog.hpp"

#include <atomic>
#include <cstdint>
#include <new>
#include <thread>

#include "viz/base/hash_map.hpp"
#include "viz/base/impl/locale/locale_impl.hpp"
#include "viz/base/pair.hpp"
#include "viz/base/string.hpp"

namespace viz {
namespace impl {

namespace {

// Each step multiplies by 5 and adds the byte: "ab" gives 97 * 5 + 98 = 583. Overflow wraps, as
// the type is unsigned, and the cast keeps bytes above 127 from being sign-extended.
struct LocStringHash {
  size_t operator()(const basic_string<char>& s) const noexcept {
    uint64_t h = 0;
    for (size_t i = 0; i < s.size(); ++i) h = h * 5 + static_cast<unsigned char>(s[i]);
    return static_cast<size_t>(h);
  }
};

// The pair holds the data and the number of holders. A count of 0 marks an entry whose data are
// still to be created, and it exists only while the lock is held.
typedef hash_map<basic_string<char>, pair<void*, size_t>, LocStringHash> Category_Map;

// A map with its lock word: 0 free, -1 held.
struct CodeHashType {
  Category_Map* map = nullptr;
  std::atomic<long> lock{0};
};

// Holds the lock word for the length of a scope, so it is freed on early returns and exceptions
// too. It is not recursive: a thread that takes the same word twice spins forever.
class SpinLockScope {
 public:
  explicit SpinLockScope(std::atomic<long>& word) : word_(word) {
    unsigned long tries = 0;
    long expected = 0;
    while (!word_.compare_exchange_weak(expected, -1, std::memory_order_acquire)) {
      // A failed exchange stores the value it saw in expected. Left at -1, the next try would
      // match a held lock and enter.
      expected = 0;
      // Yields on the first failed try and then on each 1024th.
      if ((tries++ & 1023) == 0) std::this_thread::yield();
    }
  }
  ~SpinLockScope() { word_.store(0, std::memory_order_release); }
  SpinLockScope(const SpinLockScope&) = delete;
  SpinLockScope& operator=(const SpinLockScope&) = delete;

 private:
  std::atomic<long>& word_;
};

// The functions of the C locale layer for one kind, on untyped data.
struct KindFunctions {
  const char* (*extract)(const char* name, char* buf, VizLocale_name_hint* hint);
  void* (*create)(const char* name, VizLocale_name_hint* hint, int* err);
  const char* (*default_name)(char* buf);
  void (*destroy)(void* data);
};

// The array is indexed by the kind, so kCatalogMessages has to stay the highest value of the
// enumeration.
CodeHashType& hashOf(CatalogKind kind) {
  static CodeHashType s_hashes[kCatalogMessages + 1];
  return s_hashes[kind];
}

// Call with the lock held. The map was built by placement new in allocator memory, so it is
// destroyed and freed in two steps; the null lets the next acquire build a new one.
void destroyMap(CodeHashType& h) {
  allocator& ma = Locale::locale_allocator();
  h.map->~Category_Map();
  ma.deallocate(h.map);
  h.map = nullptr;
}

// The entry for key, added as (null, 0) when absent. A failed insertion
// leaves no empty map behind.
Category_Map::iterator findOrInsert(CodeHashType& h, const basic_string<char>& key) {
  try {
    return h.map->find_or_insert(key).first;
  } catch (...) {
    if (h.map->empty()) destroyMap(h);
    throw;
  }
}

// Both the argument and the result of name matter: it comes back as the resolved name, possibly
// pointing into buf. A null return with a null name means the name could not be resolved; with a
// name set, creation failed and err carries the C layer's code.
void* acquireCategory(CatalogKind kind, const KindFunctions& fn, const char*& name, char* buf,
                      VizLocale_name_hint* hint, int* err) {
  *err = 0;
  if (name != nullptr && *name != '\0') {
    name = fn.extract(name, buf, hint);
    if (name == nullptr) return nullptr;
  } else {
    name = fn.default_name(buf);
    if (name == nullptr || *name == '\0') name = "C";
  }
  allocator& ma = Locale::locale_allocator();
  const basic_string<char> key(name, ma);
  CodeHashType& h = hashOf(kind);
  // Held across the creation as well, so two threads asking for the same new name cannot both
  // create it: the second one finds a count of 1 and makes it 2.
  SpinLockScope lock(h.lock);
  if (h.map == nullptr) {
    void* mem = ma.allocate(sizeof(Category_Map));
    h.map = new (mem) Category_Map(ma);
  }
  Category_Map::iterator it = findOrInsert(h, key);
  if (it->second.second != 0) {
    ++it->second.second;
    return it->second.first;
  }
  void* data = fn.create(name, hint, err);
  if (data == nullptr) {
    // Without this the (null, 0) entry would stay and be counted by catalogEntries.
    h.map->erase(it);
    if (h.map->empty()) destroyMap(h);
    return nullptr;
  }
  it->second.first = data;
  it->second.second = 1;
  return data;
}

// Null data, and data not in the map, are ignored. The search is linear, since the map is keyed by
// name and not by data.
void releaseCategory(CatalogKind kind, void (*destroy)(void*), void* data) {
  if (data == nullptr) return;
  CodeHashType& h = hashOf(kind);
  SpinLockScope lock(h.lock);
  if (h.map == nullptr) return;
  // Found by the data, so that the name the data were acquired under is the
  // one released, also where the C library names them otherwise.
  for (Category_Map::iterator it = h.map->begin(); it != h.map->end(); ++it) {
    if (it->second.first != data) continue;
    if (--it->second.second == 0) {
      destroy(data);
      h.map->erase(it);
      if (h.map->empty()) destroyMap(h);
    }
    // Leaving at once also keeps the loop from advancing an iterator whose entry was just erased.
    return;
  }
}

// Each use starts inside the unnamed namespace, closes it so that the acquire and release
// functions land in impl, and opens it again for the next use. The wrappers turn typed data into
// void* and back, so one pair of functions serves all kinds.
#define VIZ_CATALOG_KIND(Name, cat, kind, extract_fn, default_fn)                               \
  void* create_##cat(const char* name, VizLocale_name_hint* hint, int* err) {                   \
    return VizLocale_##cat##_create(name, hint, err);                                           \
  }                                                                                             \
  void destroy_##cat(void* data) {                                                              \
    VizLocale_##cat##_destroy(static_cast<VizLocale_##cat*>(data));                             \
  }                                                                                             \
  const KindFunctions k_##cat = {extract_fn, create_##cat, default_fn, destroy_##cat};          \
  }                                                                                             \
  VizLocale_##cat* acquire##Name(const char*& name, char* buf, VizLocale_name_hint* hint,       \
                                 int* err) {                                                    \
    return static_cast<VizLocale_##cat*>(acquireCategory(kind, k_##cat, name, buf, hint, err)); \
  }                                                                                             \
  void release##Name(VizLocale_##cat* data) { releaseCategory(kind, destroy_##cat, data); }     \
  namespace {

// Codecvt below resolves its names with the ctype functions but has its own kind, so the two never
// share an entry or a count.
VIZ_CATALOG_KIND(Ctype, ctype, kCatalogCtype, VizLocale_extract_ctype_name, VizLocale_ctype_default)
VIZ_CATALOG_KIND(Codecvt, codecvt, kCatalogCodecvt, VizLocale_extract_ctype_name,
                 VizLocale_ctype_default)
VIZ_CATALOG_KIND(Numeric, numeric, kCatalogNumeric, VizLocale_extract_numeric_name,
                 VizLocale_numeric_default)
VIZ_CATALOG_KIND(Time, time, kCatalogTime, VizLocale_extract_time_name, VizLocale_time_default)
VIZ_CATALOG_KIND(Collate, collate, kCatalogCollate, VizLocale_extract_collate_name,
                 VizLocale_collate_default)
VIZ_CATALOG_KIND(Monetary, monetary, kCatalogMonetary, VizLocale_extract_monetary_name,
                 VizLocale_monetary_default)
VIZ_CATALOG_KIND(Messages, messages, kCatalogMessages, VizLocale_extract_messages_name,
                 VizLocale_messages_default)
#undef VIZ_CATALOG_KIND

}  // namespace

// The name is looked up as given, without the resolving that an acquire does, so pass the resolved
// form. A name without an entry gives 0.
size_t catalogHolders(CatalogKind kind, const char* name) {
  CodeHashType& h = hashOf(kind);
  SpinLockScope lock(h.lock);
  if (h.map == nullptr) return 0;
  const basic_string<char> key(name, Locale::locale_allocator());
  Category_Map::iterator it = h.map->find(key);
  return it == h.map->end() ? 0 : it->second.second;
}

// Counts distinct names, not holders: two holders of one name are one entry.
size_t catalogEntries(CatalogKind kind) {
  CodeHashType& h = hashOf(kind);
  SpinLockScope lock(h.lock);
  return h.map == nullptr ? 0 : h.map->size();
}

}  // namespace impl
}  // namespace viz
