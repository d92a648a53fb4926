#pragma once
// Code conversion facets of the classic locale:
//   codecvt<char, char, mbstate_t>     no conversion at all (noconv);
//   codecvt<wchar_t, char, mbstate_t>  one byte per character, the bytes
//                                      0-255 standing for U+0000-U+00FF.
// A result of ok means the whole input was converted; partial that the
// output room ran out first; error that a character has no one-byte form
// (from_next then points at it). The state argument is not used. Facets are
// immutable; any thread may use them.

#include <cstddef>
#include <cwchar>

#include "viz/base/locale.hpp"

struct VizLocale_codecvt;

namespace viz {

class codecvt_base {
 public:
  enum result { ok = 0, partial = 1, error = 2, noconv = 3 };
};

template <class I, class E, class S>
class codecvt;

template <>
class codecvt<char, char, std::mbstate_t> : public locale::facet, public codecvt_base {
 public:
  typedef char intern_type;
  typedef char extern_type;
  typedef std::mbstate_t state_type;
  static constexpr locale::id id{impl::kCodecvtChar};

  explicit codecvt(size_t refs = 0) : locale::facet(refs) {}
  ~codecvt() override;

  result out(state_type& st, const char* from, const char* from_end, const char*& from_next,
             char* to, char* to_limit, char*& to_next) const {
    return do_out(st, from, from_end, from_next, to, to_limit, to_next);
  }
  result in(state_type& st, const char* from, const char* from_end, const char*& from_next,
            char* to, char* to_limit, char*& to_next) const {
    return do_in(st, from, from_end, from_next, to, to_limit, to_next);
  }
  result unshift(state_type& st, char* to, char* to_limit, char*& to_next) const {
    return do_unshift(st, to, to_limit, to_next);
  }
  int encoding() const noexcept { return do_encoding(); }
  bool always_noconv() const noexcept { return do_always_noconv(); }
  int length(state_type& st, const char* from, const char* end, size_t max) const {
    return do_length(st, from, end, max);
  }
  int max_length() const noexcept { return do_max_length(); }

 protected:
  virtual result do_out(state_type& st, const char* from, const char* from_end,
                        const char*& from_next, char* to, char* to_limit, char*& to_next) const;
  virtual result do_in(state_type& st, const char* from, const char* from_end,
                       const char*& from_next, char* to, char* to_limit, char*& to_next) const;
  virtual result do_unshift(state_type& st, char* to, char* to_limit, char*& to_next) const;
  virtual int do_encoding() const noexcept;
  virtual bool do_always_noconv() const noexcept;
  // The smaller of max and end - from.
  virtual int do_length(state_type& st, const char* from, const char* end, size_t max) const;
  virtual int do_max_length() const noexcept;
};

template <>
class codecvt<wchar_t, char, std::mbstate_t> : public locale::facet, public codecvt_base {
 public:
  typedef wchar_t intern_type;
  typedef char extern_type;
  typedef std::mbstate_t state_type;
  static constexpr locale::id id{impl::kCodecvtWchar};

  explicit codecvt(size_t refs = 0) : locale::facet(refs) {}
  ~codecvt() override;

  result out(state_type& st, const wchar_t* from, const wchar_t* from_end,
             const wchar_t*& from_next, char* to, char* to_limit, char*& to_next) const {
    return do_out(st, from, from_end, from_next, to, to_limit, to_next);
  }
  result in(state_type& st, const char* from, const char* from_end, const char*& from_next,
            wchar_t* to, wchar_t* to_limit, wchar_t*& to_next) const {
    return do_in(st, from, from_end, from_next, to, to_limit, to_next);
  }
  result unshift(state_type& st, char* to, char* to_limit, char*& to_next) const {
    return do_unshift(st, to, to_limit, to_next);
  }
  int encoding() const noexcept { return do_encoding(); }
  bool always_noconv() const noexcept { return do_always_noconv(); }
  int length(state_type& st, const char* from, const char* end, size_t max) const {
    return do_length(st, from, end, max);
  }
  int max_length() const noexcept { return do_max_length(); }

 protected:
  virtual result do_out(state_type& st, const wchar_t* from, const wchar_t* from_end,
                        const wchar_t*& from_next, char* to, char* to_limit, char*& to_next) const;
  virtual result do_in(state_type& st, const char* from, const char* from_end,
                       const char*& from_next, wchar_t* to, wchar_t* to_limit,
                       wchar_t*& to_next) const;
  virtual result do_unshift(state_type& st, char* to, char* to_limit, char*& to_next) const;
  virtual int do_encoding() const noexcept;
  // True, as callers of the classic facet have always been told, although
  // it converts.
  virtual bool do_always_noconv() const noexcept;
  // The number of bytes that make at most max characters.
  virtual int do_length(state_type& st, const char* from, const char* end, size_t max) const;
  virtual int do_max_length() const noexcept;
};

// Code conversion of a named locale. The narrow one converts nothing, for
// every name; the wide one exists only for "C" (one byte per character, as
// the classic facet) and, unlike that, says that it converts.
template <class I, class E, class S>
class codecvt_byname;

template <>
class codecvt_byname<char, char, std::mbstate_t> : public codecvt<char, char, std::mbstate_t> {
 public:
  // A null name raises "Invalid null locale name".
  codecvt_byname(const char* name, size_t refs);
  ~codecvt_byname() override;
};

template <>
class codecvt_byname<wchar_t, char, std::mbstate_t>
    : public codecvt<wchar_t, char, std::mbstate_t> {
 public:
  // A null name raises "Invalid null locale name"; any name but "C" the
  // creation-failure error (no platform support).
  codecvt_byname(const char* name, size_t refs);
  ~codecvt_byname() override;

 protected:
  bool do_always_noconv() const noexcept override;

 private:
  VizLocale_codecvt* codecvt_;
};

}  // namespace viz
