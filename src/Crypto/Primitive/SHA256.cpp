/*
 * Implements the MAC interface over the haSHA256 functions, with update feeding the context in
 * pieces and final handing out the whole digest or nothing.
 */
#include "Crypto/Primitive/SHA256.hpp"

#include <cstdint>
#include <cstring>

namespace Crypto {
namespace Primitive {

void SHA256::reset() { std::memset(&m_Context, 0, sizeof m_Context); }

void SHA256::initialize() {
  reset();
  haSHA256Reset(&m_Context);
}

void SHA256::update(const void* data, std::size_t length) {
  // A refused piece marks the context corrupted; final then writes nothing.
  impl::updateInChunks(data, length, [this](const unsigned char* p, unsigned int n) {
    return haSHA256Input(&m_Context, p, n) == haSuccess;
  });
}

void SHA256::final(void* output, std::size_t length) {
  unsigned char digest[32];
  // Checked before haSHA256Result ends the hash, so a later call with enough room can still get
  // the digest.
  if (length < sizeof digest) return;
  if (haSHA256Result(&m_Context, digest) != haSuccess) return;
  std::memcpy(output, digest, sizeof digest);
  std::memset(digest, 0, sizeof digest);
  reset();
}

}  // namespace Primitive
}  // namespace Crypto
