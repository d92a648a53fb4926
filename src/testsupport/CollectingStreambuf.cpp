/*
 * Appends stream output to one string, runs through xsputn, single characters through overflow.
 */
#include "testsupport/CollectingStreambuf.hpp"

#include <cstddef>

namespace testsupport {

viz::streamsize CollectingStreambuf::xsputn(const char* s, viz::streamsize n) {
  text.append(s, static_cast<std::size_t>(n));
  return n;
}

CollectingStreambuf::int_type CollectingStreambuf::overflow(int_type c) {
  if (!traits_type::eq_int_type(c, traits_type::eof())) text.push_back(traits_type::to_char_type(c));
  // An eof argument stores nothing, yet must not return eof, which means failure.
  return traits_type::not_eof(c);
}

}  // namespace testsupport
