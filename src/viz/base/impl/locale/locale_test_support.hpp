#pragma once
// Test doubles for the locale facets: a stream buffer that records what is
// written (and can refuse after a number of characters), a bare stream state
// to format against, and a locale that differs from the classic one by its
// numpunct facets.

#include <string>

#include "viz/base/impl/locale/locale_impl.hpp"
#include "viz/base/ios_base.hpp"
#include "viz/base/locale.hpp"
#include "viz/base/numpunct.hpp"
#include "viz/base/streambuf.hpp"

namespace viz {
namespace testing_locale {

// Every character goes through overflow, which records it; after `limit`
// characters (negative: never) overflow answers end-of-file.
template <class C>
class RecordingBuf : public basic_streambuf<C> {
 public:
  typedef typename basic_streambuf<C>::int_type int_type;
  explicit RecordingBuf(long limit = -1) : limit_(limit) {}
  const std::basic_string<C>& text() const { return text_; }

 protected:
  int_type overflow(int_type c) override {
    if (limit_ >= 0 && static_cast<long>(text_.size()) >= limit_) return char_traits<C>::eof();
    text_.push_back(static_cast<C>(c));
    return c;
  }

 private:
  long limit_;
  std::basic_string<C> text_;
};

// Serves the characters of a text through its get area; rest() is what
// was not consumed.
template <class C>
class StringInBuf : public basic_streambuf<C> {
 public:
  explicit StringInBuf(const std::basic_string<C>& text) : text_(text) {
    C* first = &text_[0];
    this->setg(first, first, first + text_.size());
  }
  std::basic_string<C> rest() const { return std::basic_string<C>(this->gptr(), this->egptr()); }

 private:
  std::basic_string<C> text_;
};

// Punctuation with every part chosen by the test: decimal point,
// separator, grouping and the names of true and false.
template <class C>
class TestPunct : public numpunct<C> {
 public:
  TestPunct(char point, char sep, const std::string& grouping, const char* truename = "true",
            const char* falsename = "false")
      : numpunct<C>(0),
        point_(point),
        sep_(sep),
        grouping_(grouping),
        truename_(truename),
        falsename_(falsename) {}

 protected:
  C do_decimal_point() const override { return static_cast<C>(point_); }
  C do_thousands_sep() const override { return static_cast<C>(sep_); }
  void do_grouping(basic_string<char>& out) const override {
    out.assign(grouping_.data(), grouping_.size());
  }
  void do_truename(basic_string<C>& out) const override { assignWord(out, truename_); }
  void do_falsename(basic_string<C>& out) const override { assignWord(out, falsename_); }

 private:
  static void assignWord(basic_string<C>& out, const std::string& word) {
    out.clear();
    for (char ch : word) out.push_back(static_cast<C>(ch));
  }

  char point_;
  char sep_;
  std::string grouping_;
  std::string truename_;
  std::string falsename_;
};

// The format state of a fresh stream: precision 6, width 0, flags skipws|dec,
// the global locale.
class TestIos : public ios_base {
 public:
  TestIos() { init_(); }
};

// Punctuation of a locale with ',' as decimal point and '.' as separator.
template <class C>
class EuroPunct : public numpunct<C> {
 public:
  explicit EuroPunct(const char* grouping) : numpunct<C>(0), grouping_(grouping) {}

 protected:
  C do_decimal_point() const override { return static_cast<C>(','); }
  C do_thousands_sep() const override { return static_cast<C>('.'); }
  void do_grouping(basic_string<char>& out) const override { out.assign(grouping_.c_str()); }

 private:
  std::string grouping_;
};

// A nameless copy of the classic locale, freed again at the end of the
// test (the library itself never frees an implementation a handle held).
class ScopedLocaleCopy {
 public:
  ScopedLocaleCopy() : impl_(locale::copyNameLessLocale_(locale::classic().impl_)) {}
  ~ScopedLocaleCopy() {
    impl_->~Locale();
    impl::Locale::locale_allocator().deallocate(impl_);
  }
  ScopedLocaleCopy(const ScopedLocaleCopy&) = delete;
  ScopedLocaleCopy& operator=(const ScopedLocaleCopy&) = delete;

  locale get() const { return locale(impl_); }
  impl::Locale* impl() const { return impl_; }

 private:
  impl::Locale* impl_;
};

// A copy of the classic locale with np and wnp in place of the classic
// numpunct facets; both must outlive every use of the result.
class PunctLocale {
 public:
  PunctLocale(numpunct<char>* np, numpunct<wchar_t>* wnp) {
    if (np != nullptr) copy_.impl()->insert(np, numpunct<char>::id);
    if (wnp != nullptr) copy_.impl()->insert(wnp, numpunct<wchar_t>::id);
  }
  locale get() const { return copy_.get(); }

 private:
  ScopedLocaleCopy copy_;
};

}  // namespace testing_locale
}  // namespace viz
