#pragma once
// The trace form of a string encoding: "ASCII", "UCS2 (BE)", "UCS2 (LE)
// (native)", "UTF8", "CESU8", "UCS4 (BE)", "UCS4 (LE) (native)"; any other
// value (Unknown and UTF-16 included) as "(unknown N)", N in the stream's
// base (signed in decimal, unsigned 32-bit in hexadecimal or octal).

#include "Interfaces/TROBIX/impl/support/TrobixTypes.hpp"

namespace viz {
template <class C>
struct char_traits;
template <class C, class Traits>
class basic_ostream;
}  // namespace viz

namespace TROBIX {

viz::basic_ostream<char, viz::char_traits<char>>& operator<<(viz::basic_ostream<char, viz::char_traits<char>>& os,
                                                             TROBIX_StringEncodingType::Encoding encoding);

}  // namespace TROBIX
