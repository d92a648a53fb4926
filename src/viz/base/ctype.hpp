#pragma once
// Character classification and case mapping: viz::ctype<char> and
// viz::ctype<wchar_t>, the classic locale's facets.
//
// The class bits coincide with those of the C library's character-class
// table, so that table serves directly. The classic ctype<char> classifies by
// the table of the C library locale current when it was built (module load)
// and maps case by the C library's locale at the time of the call; the
// classic ctype<wchar_t> reads the C library's tables at each call and knows
// only the characters 0 to 255. Facets are immutable; any thread may use them.

#include <cstddef>

#include "viz/base/allocator.hpp"
#include "viz/base/locale.hpp"

struct VizLocale_ctype;

namespace viz {

class ctype_base {
 public:
  typedef unsigned short mask;
  static constexpr mask cntrl = 0x0002;
  static constexpr mask punct = 0x0004;
  static constexpr mask upper = 0x0100;
  static constexpr mask lower = 0x0200;
  static constexpr mask alpha = 0x0400;
  static constexpr mask digit = 0x0800;
  static constexpr mask xdigit = 0x1000;
  static constexpr mask space = 0x2000;
  static constexpr mask print = 0x4000;
  static constexpr mask alnum = alpha | digit;
  static constexpr mask graph = alnum | punct;
};

template <class C>
class ctype;

template <>
class ctype<char> : public locale::facet, public ctype_base {
 public:
  typedef char char_type;
  static constexpr size_t table_size = 256;
  static constexpr locale::id id{impl::kCtypeChar};

  // Over the C library's class table of the calling thread's current locale,
  // read now.
  explicit ctype(size_t refs = 0);
  // Over table (256 masks), which the facet owns and returns to ma.
  ctype(mask* table, size_t refs, allocator& ma);
  ~ctype() override;

  bool is(mask m, char c) const { return (ctype_table_[static_cast<unsigned char>(c)] & m) != 0; }
  // Stores the mask of each character in vec; returns high.
  const char* is(const char* low, const char* high, mask* vec) const;
  // The first character with (scan_is) or without (scan_not) a bit of m.
  const char* scan_is(mask m, const char* low, const char* high) const;
  const char* scan_not(mask m, const char* low, const char* high) const;

  char toupper(char c) const { return do_toupper(c); }
  const char* toupper(char* low, const char* high) const { return do_toupper(low, high); }
  char tolower(char c) const { return do_tolower(c); }
  const char* tolower(char* low, const char* high) const { return do_tolower(low, high); }

  char widen(char c) const { return c; }
  const char* widen(const char* low, const char* high, char* to) const;
  char narrow(char c, char dfault) const {
    (void)dfault;
    return c;
  }
  const char* narrow(const char* low, const char* high, char dfault, char* to) const;

  const mask* table() const noexcept { return ctype_table_; }
  // The C library's class table of the calling thread's current locale.
  static const mask* classic_table() noexcept;

 protected:
  virtual char do_toupper(char c) const;
  virtual char do_tolower(char c) const;
  virtual const char* do_toupper(char* low, const char* high) const;
  virtual const char* do_tolower(char* low, const char* high) const;

  allocator* p_ma_;          // not null: the facet owns ctype_table_
  const mask* ctype_table_;  // 256 entries, indexed by the unsigned byte
};

template <>
class ctype<wchar_t> : public locale::facet, public ctype_base {
 public:
  typedef wchar_t char_type;
  static constexpr locale::id id{impl::kCtypeWchar};

  explicit ctype(size_t refs = 0) : locale::facet(refs) {}
  ~ctype() override;

  bool is(mask m, wchar_t c) const { return do_is(m, c); }
  const wchar_t* is(const wchar_t* low, const wchar_t* high, mask* vec) const {
    return do_is(low, high, vec);
  }
  const wchar_t* scan_is(mask m, const wchar_t* low, const wchar_t* high) const {
    return do_scan_is(m, low, high);
  }
  const wchar_t* scan_not(mask m, const wchar_t* low, const wchar_t* high) const {
    return do_scan_not(m, low, high);
  }
  wchar_t toupper(wchar_t c) const { return do_toupper(c); }
  const wchar_t* toupper(wchar_t* low, const wchar_t* high) const { return do_toupper(low, high); }
  wchar_t tolower(wchar_t c) const { return do_tolower(c); }
  const wchar_t* tolower(wchar_t* low, const wchar_t* high) const { return do_tolower(low, high); }

  // The byte zero-extended.
  wchar_t widen(char c) const { return static_cast<wchar_t>(static_cast<unsigned char>(c)); }
  const char* widen(const char* low, const char* high, wchar_t* to) const;
  // Characters 0 to 255 become their byte, others dfault.
  char narrow(wchar_t c, char dfault) const;
  const wchar_t* narrow(const wchar_t* low, const wchar_t* high, char dfault, char* to) const;

 protected:
  virtual bool do_is(mask m, wchar_t c) const;
  virtual const wchar_t* do_is(const wchar_t* low, const wchar_t* high, mask* vec) const;
  virtual const wchar_t* do_scan_is(mask m, const wchar_t* low, const wchar_t* high) const;
  virtual const wchar_t* do_scan_not(mask m, const wchar_t* low, const wchar_t* high) const;
  virtual wchar_t do_toupper(wchar_t c) const;
  virtual const wchar_t* do_toupper(wchar_t* low, const wchar_t* high) const;
  virtual wchar_t do_tolower(wchar_t c) const;
  virtual const wchar_t* do_tolower(wchar_t* low, const wchar_t* high) const;
};

// Classes and case of a named C library locale: the narrow facet copies the
// locale's class table, the wide one asks the C library's wide tests.
template <class C>
class ctype_byname;

template <>
class ctype_byname<char> : public ctype<char> {
 public:
  // A null name raises "Invalid null locale name"; a name the C library
  // refuses, the creation-failure error for "ctype".
  ctype_byname(const char* name, size_t refs);
  // Takes over data acquired from the catalog.
  explicit ctype_byname(VizLocale_ctype* data);
  ~ctype_byname() override;

 protected:
  char do_toupper(char c) const override;
  char do_tolower(char c) const override;
  const char* do_toupper(char* low, const char* high) const override;
  const char* do_tolower(char* low, const char* high) const override;

 private:
  void init_();

  mask byname_table_[table_size];
  VizLocale_ctype* ctype_;
};

template <>
class ctype_byname<wchar_t> : public ctype<wchar_t> {
 public:
  ctype_byname(const char* name, size_t refs);
  explicit ctype_byname(VizLocale_ctype* data);
  ~ctype_byname() override;

 protected:
  bool do_is(mask m, wchar_t c) const override;
  const wchar_t* do_is(const wchar_t* low, const wchar_t* high, mask* vec) const override;
  const wchar_t* do_scan_is(mask m, const wchar_t* low, const wchar_t* high) const override;
  const wchar_t* do_scan_not(mask m, const wchar_t* low, const wchar_t* high) const override;
  wchar_t do_toupper(wchar_t c) const override;
  const wchar_t* do_toupper(wchar_t* low, const wchar_t* high) const override;
  wchar_t do_tolower(wchar_t c) const override;
  const wchar_t* do_tolower(wchar_t* low, const wchar_t* high) const override;

 private:
  VizLocale_ctype* ctype_;
};

}  // namespace viz
