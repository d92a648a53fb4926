/*
 * Runs MD5 on a kardo context held inside the object, with long input split to fit the library's
 * 32-bit length.
 */
#include "Crypto/Primitive/MD5.hpp"

#include <cstdint>
#include <cstring>

namespace Crypto {
namespace Primitive {

void MD5::reset() { std::memset(&m_Context, 0, sizeof m_Context); }

void MD5::initialize() {
  reset();
  haMD5Init(&m_Context);
}

void MD5::update(const void* data, std::size_t length) {
  impl::updateInChunks(data, length, [this](const unsigned char* p, unsigned int n) {
    haMD5Update(&m_Context, p, n);
    return true;
  });
}

void MD5::final(void* output, std::size_t length) {
  unsigned char digest[16];
  haMD5Final(digest, &m_Context);  // leaves the context zeroed
  // Copies at most 16 bytes: length 10 yields the first 10, length 32 yields 16.
  std::memcpy(output, digest, length < sizeof digest ? length : sizeof digest);
  std::memset(digest, 0, sizeof digest);
}

}  // namespace Primitive
}  // namespace Crypto
