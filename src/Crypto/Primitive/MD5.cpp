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
  if (data == nullptr || length == 0) {
    impl::traceNullUpdate(data, length);
    return;
  }
  const unsigned char* p = static_cast<const unsigned char*>(data);
  while (length != 0) {
    const std::size_t n = length < impl::kMaxDigestChunk ? length : impl::kMaxDigestChunk;
    haMD5Update(&m_Context, p, static_cast<unsigned int>(n));
    p += n;
    length -= n;
  }
}

void MD5::final(void* output, std::size_t length) {
  unsigned char digest[16];
  haMD5Final(digest, &m_Context);  // leaves the context zeroed
  std::memcpy(output, digest, length < sizeof digest ? length : sizeof digest);
  std::memset(digest, 0, sizeof digest);
}

}  // namespace Primitive
}  // namespace Crypto
