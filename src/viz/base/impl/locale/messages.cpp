#include "viz/base/messages.hpp"

#include <atomic>
#include <cstring>
#include <cwchar>
#include <mutex>
#include <new>
#include <typeinfo>

#include "viz/base/ctype.hpp"
#include "viz/base/functional.hpp"
#include "viz/base/hash_map.hpp"
#include "viz/base/impl/locale/c_locale_glibc2.hpp"
#include "viz/base/impl/locale/facets_byname.hpp"
#include "viz/base/impl/locale/locale_catalog.hpp"
#include "viz/base/new.hpp"

namespace viz {

namespace impl {

// For the catalogues of a wide facet: the locale given when each was
// opened, when its wide character classes are those of a named locale.
// Its code set is the one the caller reads the catalogue's texts in.
class CatalogLocaleMap {
 public:
  explicit CatalogLocaleMap(allocator& ma) : p_ma_(&ma), p_map_(nullptr) {}
  ~CatalogLocaleMap() {
    if (p_map_ == nullptr) return;
    p_map_->~hash_map();
    p_ma_->deallocate(p_map_);
  }
  CatalogLocaleMap(const CatalogLocaleMap&) = delete;
  CatalogLocaleMap& operator=(const CatalogLocaleMap&) = delete;

  // An existing entry stays. Without memory the locale is not remembered
  // and opening goes on.
  void insert(viz_nl_catd_type cat, const locale& loc) {
    const locale::facet* ct = loc.useFacet_(ctype<wchar_t>::id);
    if (typeid(*ct) == typeid(ctype<wchar_t>)) return;
    try {
      if (p_map_ == nullptr) {
        void* mem = p_ma_->allocate(sizeof(Map));
        p_map_ = new (mem) Map(*p_ma_);
      }
      pair<Map::iterator, bool> r = p_map_->find_or_insert(cat);
      if (r.second) r.first->second = loc;
    } catch (const bad_alloc& e) {
      e.dump();
    }
  }

  // The remembered locale, else the classic one.
  locale lookup(viz_nl_catd_type cat) const {
    if (p_map_ != nullptr) {
      Map::const_iterator it = p_map_->find(cat);
      if (it != p_map_->end()) return it->second;
    }
    return locale::classic();
  }

  void erase(viz_nl_catd_type cat) {
    if (p_map_ != nullptr) p_map_->erase(cat);
  }

 private:
  typedef hash_map<void*, locale> Map;
  allocator* p_ma_;
  Map* p_map_;
};

namespace {

CatalogLocaleMap* makeLocaleMap(bool wide, allocator& ma) {
  if (!wide) return nullptr;
  void* mem = ma.allocate(sizeof(CatalogLocaleMap));
  return new (mem) CatalogLocaleMap(ma);
}

}  // namespace

// The catalogues of one by-name facet: identifiers handed to callers and
// the C library's descriptors behind them.
class Messages {
 public:
  Messages(bool wide, const char* name, allocator& ma)
      : p_ma_(&ma),
        message_obj_(acquireForFacet(acquireMessages, name, "messages")),
        cat_map_(nullptr),
        dr_map_(ma),
        rv_map_(ma) {
    try {
      cat_map_ = makeLocaleMap(wide, ma);
    } catch (...) {
      releaseMessages(message_obj_);
      throw;
    }
  }
  // Takes over data from the catalog (the caller releases them if this
  // throws).
  Messages(bool wide, VizLocale_messages* data, allocator& ma)
      : p_ma_(&ma), message_obj_(data), cat_map_(makeLocaleMap(wide, ma)), dr_map_(ma),
        rv_map_(ma) {}
  // Catalogues still open stay open.
  ~Messages() {
    releaseMessages(message_obj_);
    if (cat_map_ != nullptr) {
      cat_map_->~CatalogLocaleMap();
      p_ma_->deallocate(cat_map_);
    }
  }
  Messages(const Messages&) = delete;
  Messages& operator=(const Messages&) = delete;

  int open(const basic_string<char>& name, const locale& loc) {
    if (message_obj_ == nullptr) return -1;
    viz_nl_catd_type cat = VizLocale_catopen(message_obj_, name.c_str());
    if (cat == reinterpret_cast<viz_nl_catd_type>(-1)) return -1;
    std::lock_guard<std::mutex> guard(lock_);
    try {
      if (cat_map_ != nullptr) cat_map_->insert(cat, loc);
      return insert_(cat);
    } catch (...) {
      if (cat_map_ != nullptr) cat_map_->erase(cat);
      VizLocale_catclose(message_obj_, cat);
      throw;
    }
  }

  void get(basic_string<char>& result, int catalog, int set, int msgid,
           const basic_string<char>& dfault) const noexcept {
    try {
      viz_nl_catd_type cat = descriptor_(catalog);
      if (cat == nullptr) {
        assignDefault_(result, dfault);
        return;
      }
      const char* text = VizLocale_catgets(message_obj_, cat, set, msgid, dfault.c_str());
      if (text == nullptr) {
        result.clear();
      } else {
        result.assign(text);
      }
    } catch (...) {
      // Out of memory while assigning: the result stays as far as it got.
    }
  }

  void get(basic_string<wchar_t>& result, int catalog, int set, int msgid,
           const basic_string<wchar_t>& dfault) const noexcept {
    try {
      viz_nl_catd_type cat = descriptor_(catalog);
      if (cat == nullptr) {
        assignDefault_(result, dfault);
        return;
      }
      const char* text = VizLocale_catgets(message_obj_, cat, set, msgid, "");
      if (text == nullptr) {
        assignDefault_(result, dfault);
      } else if (*text != '\0') {
        char buf[256];
        assignLocaleText(result, text, codeSetName_(cat, buf));
      } else {
        // Empty: a message with empty text, or none at all.
        const char* probe = VizLocale_catgets(message_obj_, cat, set, msgid, "*");
        if (probe == nullptr || std::strcmp(probe, "*") == 0) {
          assignDefault_(result, dfault);
        } else {
          result.clear();
        }
      }
    } catch (...) {
    }
  }

  void close(int catalog) noexcept {
    if (message_obj_ == nullptr || catalog < 0) return;
    std::lock_guard<std::mutex> guard(lock_);
    hash_map<int, void*>::iterator it = dr_map_.find(catalog);
    if (it == dr_map_.end()) return;
    viz_nl_catd_type cat = it->second;
    VizLocale_catclose(message_obj_, cat);
    if (cat_map_ != nullptr) cat_map_->erase(cat);
    dr_map_.erase(it);
    rv_map_.erase(cat);
  }

 private:
  // The locale whose code set the texts of cat are decoded from: that of
  // the locale remembered at opening, else the messages data's own.
  const char* codeSetName_(viz_nl_catd_type cat, char* buf) const {
    const char* own = VizLocale_messages_name(message_obj_);
    locale loc(locale::classic());
    {
      std::lock_guard<std::mutex> guard(lock_);
      loc = cat_map_ == nullptr ? locale::classic() : cat_map_->lookup(cat);
    }
    if (loc == locale::classic()) return own;
    const char* name = VizLocale_extract_ctype_name(loc.name().c_str(), buf, nullptr);
    if (name == nullptr || std::strcmp(name, "*") == 0) return own;
    return name;
  }

  int insert_(viz_nl_catd_type cat) {
    pair<hash_map<void*, int>::iterator, bool> r = rv_map_.find_or_insert(cat);
    if (r.first->second != 0) return r.first->second;
    const int id = s_count_.fetch_add(1) + 1;
    try {
      dr_map_.insert(id, cat);
    } catch (...) {
      rv_map_.erase(cat);
      throw;
    }
    r.first->second = id;
    return id;
  }

  // The descriptor of an open catalogue, or null.
  viz_nl_catd_type descriptor_(int catalog) const {
    if (message_obj_ == nullptr || catalog < 0) return nullptr;
    std::lock_guard<std::mutex> guard(lock_);
    hash_map<int, void*>::const_iterator it = dr_map_.find(catalog);
    return it == dr_map_.end() ? nullptr : it->second;
  }

  template <class S>
  static void assignDefault_(S& result, const S& dfault) {
    if (&result != &dfault) result = dfault;
  }

  allocator* p_ma_;
  VizLocale_messages* message_obj_;
  CatalogLocaleMap* cat_map_;
  mutable std::mutex lock_;
  hash_map<int, void*> dr_map_;
  hash_map<void*, int> rv_map_;
  static std::atomic<int> s_count_;
};

std::atomic<int> Messages::s_count_{0};

}  // namespace impl

template <class C>
messages<C>::~messages() {}

template <class C>
messages_base::catalog messages<C>::do_open(const basic_string<char>&, const locale&) const {
  return -1;
}

template <class C>
void messages<C>::do_get(string_type& result, catalog, int, int, const string_type& dfault) const {
  if (&result != &dfault) result = dfault;
}

template <class C>
void messages<C>::do_close(catalog) const {}

namespace {
template <class... Args>
impl::Messages* makeMessages(allocator& ma, Args... args) {
  void* mem = ma.allocate(sizeof(impl::Messages));
  try {
    return new (mem) impl::Messages(args..., ma);
  } catch (...) {
    ma.deallocate(mem);
    throw;
  }
}
}  // namespace

template <class C>
messages_byname<C>::messages_byname(const char* name, size_t refs, allocator& ma)
    : messages<C>(refs, ma), impl_(makeMessages(ma, sizeof(C) != 1, name)) {}

template <class C>
messages_byname<C>::messages_byname(VizLocale_messages* data, allocator& ma)
    : messages<C>(0, ma), impl_(makeMessages(ma, sizeof(C) != 1, data)) {}

template <class C>
messages_byname<C>::~messages_byname() {
  allocator& ma = const_cast<allocator&>(*this->p_ma_);
  impl_->~Messages();
  ma.deallocate(impl_);
}

template <class C>
messages_base::catalog messages_byname<C>::do_open(const basic_string<char>& name,
                                                   const locale& loc) const {
  return impl_->open(name, loc);
}

template <class C>
void messages_byname<C>::do_get(string_type& result, catalog cat, int set, int msgid,
                                const string_type& dfault) const {
  impl_->get(result, cat, set, msgid, dfault);
}

template <class C>
void messages_byname<C>::do_close(catalog cat) const {
  impl_->close(cat);
}

template class messages<char>;
template class messages<wchar_t>;
template class messages_byname<char>;
template class messages_byname<wchar_t>;

}  // namespace viz
