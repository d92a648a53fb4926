/*
 * Writes an encoding as a fixed name, or as its number in parentheses when the switch has no name
 * for it.
 */
#include "Interfaces/TROBIX/impl/support/StringEncodingTrace.hpp"

#include <cstdint>

#include "viz/base/ostream.hpp"

namespace TROBIX {

viz::basic_ostream<char, viz::char_traits<char>>& operator<<(viz::basic_ostream<char, viz::char_traits<char>>& os,
                                                             TROBIX_StringEncodingType::Encoding encoding) {
  using Enc = TROBIX_StringEncodingType;
  switch (encoding) {
    case Enc::Ascii: return os << "ASCII";
    case Enc::UCS2: return os << "UCS2 (BE)";
    case Enc::UCS2Swapped: return os << "UCS2 (LE)" << " (native)";
    case Enc::UTF8: return os << "UTF8";
    case Enc::CESU8: return os << "CESU8";
    case Enc::UCS4BE: return os << "UCS4 (BE)";
    case Enc::UCS4LE: return os << "UCS4 (LE)" << " (native)";
    default: break;
  }
  os << "(unknown ";
  // Only hex and octal show the 32-bit pattern, so -1 gives ffffffff; otherwise the sign is kept.
  // The casts also select an integer overload: the bare enum would call this operator again.
  const viz::ios_base::fmtflags base = os.flags() & viz::ios_base::basefield;
  if (base == viz::ios_base::hex || base == viz::ios_base::oct) {
    os << static_cast<std::uint32_t>(encoding);
  } else {
    os << static_cast<std::int32_t>(encoding);
  }
  return os << ")";
}

}  // namespace TROBIX
