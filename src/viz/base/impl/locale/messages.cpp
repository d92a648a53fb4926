/*
 * Looks up message texts in the C library's catalogues for the narrow and wide character facets.
 * The classic facet opens nothing and answers each lookup with the caller's default, while the
 * by-name facet forwards to one impl::Messages object that it owns. There, open turns a library
 * descriptor into an integer identifier, get maps the identifier back to read a text, and close
 * drops it. Two maps under one mutex hold the pairs, and the identifier counter is shared by all
 * facets of the process.
 */
#include "viz/base/messages.hpp"

#include <atomic>
#include <cstring>
#include <cwchar>
#include <mutex>
#include <new>

#include "viz/base/functional.hpp"
#include "viz/base/hash_map.hpp"
#include "viz/base/impl/locale/facets_byname.hpp"
#include "viz/base/impl/locale/locale_catalog.hpp"

namespace viz {

namespace {}  // namespace

namespace impl {

// The catalogues of one by-name facet: identifiers handed to callers and
// the C library's descriptors behind them.
class Messages {
 public:
  Messages(bool, const char* name, allocator& ma)
      : message_obj_(acquireForFacet(acquireMessages, name, "messages")),
        dr_map_(ma),
        rv_map_(ma) {}
  // Takes over data: the destructor releases it just as it releases data acquired by name.
  Messages(bool, VizLocale_messages* data, allocator& ma)
      : message_obj_(data), dr_map_(ma), rv_map_(ma) {}
  // Catalogues still open stay open.
  ~Messages() { releaseMessages(message_obj_); }
  // A copy would release message_obj_ a second time.
  Messages(const Messages&) = delete;
  Messages& operator=(const Messages&) = delete;

  int open(const basic_string<char>& name) {
    if (message_obj_ == nullptr) return -1;
    viz_nl_catd_type cat = VizLocale_catopen(message_obj_, name.c_str());
    // catopen reports failure with the pointer value -1, not with null.
    if (cat == reinterpret_cast<viz_nl_catd_type>(-1)) return -1;
    std::lock_guard<std::mutex> guard(lock_);
    try {
      return insert_(cat);
    } catch (...) {
      // Without an identifier no caller could ever close this catalogue, so it is closed before
      // the exception goes on.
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
      // catgets returns the default pointer itself when the message is missing, so one assign
      // below serves both a found text and the default.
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
      // The wide default cannot pass through the narrow catgets, so an empty string stands in for
      // it and an empty answer has to be examined further.
      const char* text = VizLocale_catgets(message_obj_, cat, set, msgid, "");
      if (text == nullptr) {
        assignDefault_(result, dfault);
      } else if (*text != '\0') {
        // The bytes are converted by the encoding of the facet's own locale, hence the name.
        assignLocaleText(result, text, VizLocale_messages_name(message_obj_));
      } else {
        // Empty: a message with empty text, or none at all.
        const char* probe = VizLocale_catgets(message_obj_, cat, set, msgid, "*");
        // A second call with another default tells the two cases apart: a stored empty text comes
        // back as "" again and clears the result, a missing message comes back as "*" and gives
        // the default.
        if (probe == nullptr || std::strcmp(probe, "*") == 0) {
          assignDefault_(result, dfault);
        } else {
          result.clear();
        }
      }
    } catch (...) {
    }
  }

  // Identifiers that are negative, unknown or already closed are ignored.
  void close(int catalog) noexcept {
    if (message_obj_ == nullptr || catalog < 0) return;
    std::lock_guard<std::mutex> guard(lock_);
    hash_map<int, void*>::iterator it = dr_map_.find(catalog);
    if (it == dr_map_.end()) return;
    viz_nl_catd_type cat = it->second;
    VizLocale_catclose(message_obj_, cat);
    dr_map_.erase(it);
    // If the library later hands out the same descriptor value, a stale entry here would make
    // insert_ return the closed identifier.
    rv_map_.erase(cat);
  }

 private:
  // The caller must hold lock_. A new entry in rv_map_ starts with 0, which is no identifier
  // because they begin at 1, so a nonzero value means that the descriptor is registered already
  // and keeps its number.
  int insert_(viz_nl_catd_type cat) {
    pair<hash_map<void*, int>::iterator, bool> r = rv_map_.find_or_insert(cat);
    if (r.first->second != 0) return r.first->second;
    const int id = s_count_.fetch_add(1) + 1;
    try {
      dr_map_.insert(id, cat);
    } catch (...) {
      // Undone so that both maps list the same catalogues; the number drawn is simply skipped.
      rv_map_.erase(cat);
      throw;
    }
    r.first->second = id;
    return id;
  }

  // The descriptor of an open catalogue, or null.
  viz_nl_catd_type descriptor_(int catalog) const {
    // The lock covers the lookup only, not the caller's later use of the descriptor.
    if (message_obj_ == nullptr || catalog < 0) return nullptr;
    std::lock_guard<std::mutex> guard(lock_);
    hash_map<int, void*>::const_iterator it = dr_map_.find(catalog);
    return it == dr_map_.end() ? nullptr : it->second;
  }

  // The result may be the very string passed as default; it then already holds the right text.
  template <class S>
  static void assignDefault_(S& result, const S& dfault) {
    if (&result != &dfault) result = dfault;
  }

  VizLocale_messages* message_obj_;
  // Mutable because the const get functions lock it too.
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
// Builds the object in memory from ma, which goes back to ma if the constructor throws, as it does
// for an unknown locale name.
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

// Mirrors makeMessages: the object was placed in allocator memory, so it is destroyed explicitly
// and then given back to the facet's allocator.
template <class C>
messages_byname<C>::~messages_byname() {
  allocator& ma = const_cast<allocator&>(*this->p_ma_);
  impl_->~Messages();
  ma.deallocate(impl_);
}

template <class C>
messages_base::catalog messages_byname<C>::do_open(const basic_string<char>& name,
                                                   const locale&) const {
  return impl_->open(name);
}

// The string type selects the narrow or the wide overload of get.
template <class C>
void messages_byname<C>::do_get(string_type& result, catalog cat, int set, int msgid,
                                const string_type& dfault) const {
  impl_->get(result, cat, set, msgid, dfault);
}

template <class C>
void messages_byname<C>::do_close(catalog cat) const {
  impl_->close(cat);
}

// The member templates are defined in this source file, so both character types are instantiated
// here for other users.
template class messages<char>;
template class messages<wchar_t>;
template class messages_byname<char>;
template class messages_byname<wchar_t>;

}  // namespace viz
