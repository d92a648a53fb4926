/*
 * Supplies the fixed punctuation and boolean words of numpunct for char and wchar_t, building each
 * from plain ASCII literals by widening one character at a time.
 */
#include "viz/base/numpunct.hpp"

namespace viz {

template <class C>
numpunct<C>::~numpunct() {}

template <class C>
C numpunct<C>::do_decimal_point() const {
  return static_cast<C>('.');
}

template <class C>
C numpunct<C>::do_thousands_sep() const {
  return static_cast<C>(',');
}

template <class C>
void numpunct<C>::do_grouping(basic_string<char>& out) const {
  out.clear();
}

namespace {
template <class C>
void assignWord(basic_string<C>& out, const char* word) {
  // Clearing first lets the caller pass a string that already holds text.
  out.clear();
  for (; *word != '\0'; ++word) out.push_back(static_cast<C>(*word));
}
}  // namespace

template <class C>
void numpunct<C>::do_truename(string_type& out) const {
  assignWord(out, "true");
}

template <class C>
void numpunct<C>::do_falsename(string_type& out) const {
  assignWord(out, "false");
}

// The member templates are defined in this source, so other sources link against these two
// instantiations.
template class numpunct<char>;
template class numpunct<wchar_t>;

}  // namespace viz
