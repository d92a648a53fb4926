#pragma once
// viz::messages<C>: message texts from the C library's message catalogues,
// by catalogue, set and message number with a default text. The classic
// facet has no catalogues: open answers -1 and get the default.
// messages_byname<C> opens catalogues (a name with a slash is a path) in
// the named locale's messages category. Catalogues are known to callers by
// identifiers from 1 on, unique in the process and never reused; an
// identifier that is not open gives the default text and closes nothing.
// Wide texts are decoded from the locale's multibyte text. One facet may
// serve several threads; its identifier maps are locked.

#include <cstddef>

#include "viz/base/allocator.hpp"
#include "viz/base/locale.hpp"
#include "viz/base/string.hpp"

struct VizLocale_messages;

namespace viz {

class messages_base {
 public:
  typedef int catalog;
};

namespace impl {
class Messages;
}  // namespace impl

template <class C>
class messages : public locale::facet, public messages_base {
 public:
  typedef C char_type;
  typedef basic_string<C> string_type;
  static constexpr locale::id id{
      impl::charFacetIndex<C>(impl::kMessagesChar, impl::kMessagesWchar)};

  messages(size_t refs, allocator& ma) : locale::facet(refs), p_ma_(&ma) {}
  ~messages() override;

  // The identifier of the opened catalogue, or -1.
  catalog open(const basic_string<char>& name, const locale& loc) const {
    return do_open(name, loc);
  }
  void get(string_type& result, catalog cat, int set, int msgid, const string_type& dfault) const {
    do_get(result, cat, set, msgid, dfault);
  }
  void close(catalog cat) const { do_close(cat); }

 protected:
  virtual catalog do_open(const basic_string<char>& name, const locale& loc) const;
  virtual void do_get(string_type& result, catalog cat, int set, int msgid,
                      const string_type& dfault) const;
  virtual void do_close(catalog cat) const;

  const allocator* p_ma_;
};

template <class C>
class messages_byname : public messages<C> {
 public:
  typedef basic_string<C> string_type;
  typedef messages_base::catalog catalog;

  // A null name raises "Invalid null locale name"; a name the C library
  // refuses, the creation-failure error for "messages".
  messages_byname(const char* name, size_t refs, allocator& ma);
  // Takes over data acquired from the catalog.
  messages_byname(VizLocale_messages* data, allocator& ma);
  ~messages_byname() override;

 protected:
  catalog do_open(const basic_string<char>& name, const locale& loc) const override;
  void do_get(string_type& result, catalog cat, int set, int msgid,
              const string_type& dfault) const override;
  void do_close(catalog cat) const override;

 private:
  impl::Messages* impl_;
};

extern template class messages<char>;
extern template class messages<wchar_t>;
extern template class messages_byname<char>;
extern template class messages_byname<wchar_t>;

}  // namespace viz
