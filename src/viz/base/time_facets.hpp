#pragma once
// Time: the table of day and month names, designations and formats that the
// time facets share, viz::time_get, which reads dates and times after those
// formats, and viz::time_put, which writes one strftime-style conversion of
// a tm. The classic table holds the English names and the
// formats "%H:%M:%S" (time) and "%m/%d/%y" (date, also date and time). The
// stream's fill and width take no part. Numbers follow the C library's
// strftime: two-digit years, the century, the zero-padded day of the year
// and the 12-hour clock at noon and midnight give its values. Fields out of
// their range write nothing for names. Facets are immutable; any thread may
// use them.

#include <cstddef>
#include <ctime>

#include "viz/base/allocator.hpp"
#include "viz/base/ios_base.hpp"
#include "viz/base/locale.hpp"
#include "viz/base/streambuf.hpp"
#include "viz/base/string.hpp"

struct VizLocale_time;

namespace viz {

class time_base {
 public:
  enum dateorder { no_order = 0, dmy = 1, mdy = 2, ymd = 3, ydm = 4 };
};

namespace impl {

// N strings stored in place, all with one allocator.
template <class S, size_t N>
class FixedSizeStringArray {
 public:
  explicit FixedSizeStringArray(allocator& ma);
  ~FixedSizeStringArray();
  FixedSizeStringArray(const FixedSizeStringArray&) = delete;
  FixedSizeStringArray& operator=(const FixedSizeStringArray&) = delete;

  S& operator[](size_t i) { return first()[i]; }
  const S& operator[](size_t i) const { return first()[i]; }
  S* first() { return reinterpret_cast<S*>(raw_); }
  const S* first() const { return reinterpret_cast<const S*>(raw_); }

 private:
  alignas(S) unsigned char raw_[N * sizeof(S)];
};

// The names and formats of one locale's time category, for C.
template <class C>
class time_init {
 public:
  typedef basic_string<C> string_type;

  // The classic table.
  explicit time_init(allocator& ma);
  // The table of a named locale's time data (copied; the data are not
  // kept). Wide names are decoded from the locale's multibyte text.
  time_init(VizLocale_time* data, allocator& ma);

  basic_string<char> time_format_;
  basic_string<char> date_format_;
  basic_string<char> date_time_format_;
  basic_string<char> long_date_format_;
  basic_string<char> long_date_time_format_;
  FixedSizeStringArray<string_type, 14> dayname_;    // abbreviated, then full; Sunday first
  FixedSizeStringArray<string_type, 24> monthname_;  // abbreviated, then full
  FixedSizeStringArray<string_type, 2> am_pm_;
  time_base::dateorder dateorder_;
};

}  // namespace impl

// Reads dates and times after the table's formats, names and designations
// into a tm, writing only the fields it read; err is assigned. Two-digit
// years take the POSIX century (69-99: 1900s, 00-68: 2000s).
template <class C, class Iter>
class time_get_base : public locale::facet, public time_base, public impl::time_init<C> {
 public:
  typedef C char_type;
  typedef Iter iter_type;
  typedef ios_base::iostate iostate;

  dateorder date_order() const { return do_date_order(); }
  Iter get_time(Iter in, Iter end, ios_base& s, iostate& err, std::tm* t) const {
    return do_get_time(in, end, s, err, t);
  }
  Iter get_date(Iter in, Iter end, ios_base& s, iostate& err, std::tm* t) const {
    return do_get_date(in, end, s, err, t);
  }
  Iter get_weekday(Iter in, Iter end, ios_base& s, iostate& err, std::tm* t) const {
    return do_get_weekday(in, end, s, err, t);
  }
  Iter get_monthname(Iter in, Iter end, ios_base& s, iostate& err, std::tm* t) const {
    return do_get_monthname(in, end, s, err, t);
  }
  Iter get_year(Iter in, Iter end, ios_base& s, iostate& err, std::tm* t) const {
    return do_get_year(in, end, s, err, t);
  }

 protected:
  time_get_base(size_t refs, allocator& ma)
      : locale::facet(refs), impl::time_init<C>(ma), p_ma_(&ma) {}
  time_get_base(VizLocale_time* data, size_t refs, allocator& ma)
      : locale::facet(refs), impl::time_init<C>(data, ma), p_ma_(&ma) {}
  ~time_get_base() override {}

  virtual dateorder do_date_order() const { return this->dateorder_; }
  virtual Iter do_get_time(Iter in, Iter end, ios_base& s, iostate& err, std::tm* t) const = 0;
  virtual Iter do_get_date(Iter in, Iter end, ios_base& s, iostate& err, std::tm* t) const = 0;
  virtual Iter do_get_weekday(Iter in, Iter end, ios_base& s, iostate& err, std::tm* t) const = 0;
  virtual Iter do_get_monthname(Iter in, Iter end, ios_base& s, iostate& err, std::tm* t) const = 0;
  virtual Iter do_get_year(Iter in, Iter end, ios_base& s, iostate& err, std::tm* t) const = 0;

  allocator* const p_ma_;
};

template <class C, class Iter>
class time_get : public time_get_base<C, Iter> {
 public:
  typedef ios_base::iostate iostate;
  static constexpr locale::id id{impl::charFacetIndex<C>(impl::kTimeGetChar, impl::kTimeGetWchar)};

  time_get(size_t refs, allocator& ma) : time_get_base<C, Iter>(refs, ma) {}
  time_get(VizLocale_time* data, size_t refs, allocator& ma)
      : time_get_base<C, Iter>(data, refs, ma) {}
  ~time_get() override {}

 protected:
  Iter do_get_time(Iter in, Iter end, ios_base& s, iostate& err, std::tm* t) const override;
  Iter do_get_date(Iter in, Iter end, ios_base& s, iostate& err, std::tm* t) const override;
  Iter do_get_weekday(Iter in, Iter end, ios_base& s, iostate& err, std::tm* t) const override;
  Iter do_get_monthname(Iter in, Iter end, ios_base& s, iostate& err, std::tm* t) const override;
  Iter do_get_year(Iter in, Iter end, ios_base& s, iostate& err, std::tm* t) const override;
};

// time_get over the names and formats of a named locale.
template <class C, class Iter>
class time_get_byname : public time_get<C, Iter> {
 public:
  // A null name raises "Invalid null locale name"; a name the C library
  // refuses, the creation-failure error for "time".
  time_get_byname(const char* name, size_t refs, allocator& ma);
  // Copies the tables from data; the caller keeps (and releases) them.
  time_get_byname(VizLocale_time* data, allocator& ma) : time_get<C, Iter>(data, 0, ma) {}
  ~time_get_byname() override {}
};

template <class C, class Iter>
class time_put_base : public locale::facet, public time_base, public impl::time_init<C> {
 public:
  typedef C char_type;
  typedef Iter iter_type;

  // One conversion: format is the letter, modifier '#' (alternative digits
  // without padding, long formats) or anything else.
  Iter put(Iter s, ios_base& str, C fill, const std::tm* t, char format, char modifier = 0) const {
    return do_put(s, str, fill, t, format, modifier);
  }

 protected:
  time_put_base(size_t refs, allocator& ma)
      : locale::facet(refs), impl::time_init<C>(ma), p_ma_(&ma) {}
  time_put_base(VizLocale_time* data, size_t refs, allocator& ma)
      : locale::facet(refs), impl::time_init<C>(data, ma), p_ma_(&ma) {}
  ~time_put_base() override {}

  virtual Iter do_put(Iter s, ios_base& str, C fill, const std::tm* t, char format,
                      char modifier) const = 0;

  allocator* const p_ma_;
};

template <class C, class Iter>
class time_put : public time_put_base<C, Iter> {
 public:
  static constexpr locale::id id{impl::charFacetIndex<C>(impl::kTimePutChar, impl::kTimePutWchar)};

  time_put(size_t refs, allocator& ma) : time_put_base<C, Iter>(refs, ma) {}
  time_put(VizLocale_time* data, size_t refs, allocator& ma)
      : time_put_base<C, Iter>(data, refs, ma) {}
  ~time_put() override {}

 protected:
  Iter do_put(Iter s, ios_base& str, C fill, const std::tm* t, char format,
              char modifier) const override;
};

// time_put over the names and formats of a named locale.
template <class C, class Iter>
class time_put_byname : public time_put<C, Iter> {
 public:
  // A null name raises "Invalid null locale name"; a name the C library
  // refuses, the creation-failure error for "time".
  time_put_byname(const char* name, size_t refs, allocator& ma);
  // Copies the tables from data; the caller keeps (and releases) them.
  time_put_byname(VizLocale_time* data, allocator& ma) : time_put<C, Iter>(data, 0, ma) {}
  ~time_put_byname() override {}
};

extern template class time_get_base<char, istreambuf_iterator<char, char_traits<char>>>;
extern template class time_get_base<wchar_t, istreambuf_iterator<wchar_t, char_traits<wchar_t>>>;
extern template class time_get<char, istreambuf_iterator<char, char_traits<char>>>;
extern template class time_get<wchar_t, istreambuf_iterator<wchar_t, char_traits<wchar_t>>>;
extern template class time_get_byname<char, istreambuf_iterator<char, char_traits<char>>>;
extern template class time_get_byname<wchar_t, istreambuf_iterator<wchar_t, char_traits<wchar_t>>>;
extern template class time_put_base<char, ostreambuf_iterator<char, char_traits<char>>>;
extern template class time_put_base<wchar_t, ostreambuf_iterator<wchar_t, char_traits<wchar_t>>>;
extern template class time_put<char, ostreambuf_iterator<char, char_traits<char>>>;
extern template class time_put<wchar_t, ostreambuf_iterator<wchar_t, char_traits<wchar_t>>>;
extern template class time_put_byname<char, ostreambuf_iterator<char, char_traits<char>>>;
extern template class time_put_byname<wchar_t, ostreambuf_iterator<wchar_t, char_traits<wchar_t>>>;

}  // namespace viz
