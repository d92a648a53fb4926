#include "Interfaces/TROBIX/impl/support/ShownBytes.hpp"

namespace TROBIX {

void appendShownBytes(viz::string& out, const char* bytes, std::size_t length) {
  static const char kHex[] = "0123456789abcdef";
  if (bytes == nullptr) return;
  out.reserve(out.size() + length);
  for (std::size_t i = 0; i < length; ++i) {
    const unsigned char byte = static_cast<unsigned char>(bytes[i]);
    // A backslash is escaped too, so a text holding "\xd9" reads apart from
    // the byte it would otherwise look like.
    if (byte >= 0x20 && byte < 0x7F && byte != '\\') {
      out.push_back(static_cast<char>(byte));
    } else {
      const char escaped[4] = {'\\', 'x', kHex[byte >> 4], kHex[byte & 0xF]};
      out.append(escaped, sizeof escaped);
    }
  }
}

}  // namespace TROBIX
