/*
 * Implements the MAC interface over the haSHA1 functions: initialize starts a context, update
 * feeds it in pieces whose length fits an unsigned int, and final copies out the digest and zeroes
 * the state.
 */
#include "Crypto/Primitive/SHA1.hpp"

#include <cstdint>
#include <cstring>

namespace Crypto {
namespace Primitive {

void SHA1::reset() { std::memset(&m_Context, 0, sizeof m_Context); }

void SHA1::initialize() {
  reset();
  haSHA1Reset(&m_Context);
}

void SHA1::update(const void* data, std::size_t length) {
  // A refused piece marks the context corrupted; final then writes nothing.
  impl::updateInChunks(data, length, [this](const unsigned char* p, unsigned int n) {
    return haSHA1Input(&m_Context, p, n) == haSuccess;
  });
}

void SHA1::final(void* output, std::size_t length) {
  unsigned char digest[20];
  if (haSHA1Result(&m_Context, digest) != haSuccess) return;
  std::memcpy(output, digest, length < sizeof digest ? length : sizeof digest);
  std::memset(digest, 0, sizeof digest);
  // The state is zeroed, not restarted, so another message needs initialize first.
  reset();
}

}  // namespace Primitive
}  // namespace Crypto
