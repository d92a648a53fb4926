/*
 * Copies raw certificate name bytes into C strings without letting a zero byte shorten them.
 */
#include "Crypto/X509/DnsName.hpp"

namespace Crypto {
namespace X509 {

void appendDnsName(viz::allocator& allocator, viz::vector<char*>& names, const unsigned char* bytes,
                   std::size_t length) {
  if (bytes == nullptr) length = 0;
  // Worst case, each byte takes two characters: "a\0" reserves 2*2+1 = 5 and fills 4.
  auto* copy = static_cast<char*>(allocator.allocate(2 * length + 1));
  std::size_t n = 0;
  for (std::size_t i = 0; i < length; ++i) {
    const char c = static_cast<char>(bytes[i]);
    if (c == '\0') {
      copy[n++] = '\\';
      copy[n++] = '0';
    } else {
      copy[n++] = c;
    }
  }
  copy[n] = '\0';
  try {
    names.push_back(copy);
  } catch (...) {
    allocator.deallocate(copy);
    throw;
  }
}

}  // namespace X509
}  // namespace Crypto
