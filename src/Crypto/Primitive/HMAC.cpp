/*
 * Computes HMAC by running two digests side by side. initialize feeds the padded key block into
 * both, update (in the header) extends only the inner one, and final passes the inner digest
 * through the outer one. One template carries this for all three digests, and create and destroy
 * pair the allocation with the same allocator.
 */
#include "Crypto/Primitive/HMAC.hpp"

#include <cstdint>
#include <cstring>
#include <new>

#include "viz/base/allocator.hpp"
#include "viz/base/auto_ptr.hpp"

namespace Crypto {
namespace Primitive {

namespace {

constexpr std::size_t kBlockSize = 64;

template <class T>
HMAC* construct(viz::allocator& alloc) {
  return viz::make_auto<T>(alloc, alloc).release();
}

}  // namespace

HMAC* HMAC::create(Type type, viz::allocator& alloc) {
  switch (type) {
    case TypeMD5:
      return construct<HMACMD5>(alloc);
    case TypeSHA1:
      return construct<HMACSHA1>(alloc);
    case TypeSHA256:
      return construct<HMACSHA256>(alloc);
  }
  return nullptr;
}

void HMAC::destroy(HMAC* hmac) {
  if (hmac == nullptr) return;
  // Fetched before the destructor runs, since the reference is a member of the object being
  // destroyed.
  viz::allocator& alloc = hmac->m_Allocator;
  hmac->~HMAC();
  alloc.deallocate(hmac);
}

namespace impl {

template <class D, std::size_t L, HMAC::Type T>
void HMACOver<D, L, T>::initialize(const void* key, std::size_t keyLength) {
  std::uint8_t block[kBlockSize];
  const std::uint8_t* k = static_cast<const std::uint8_t*>(key);
  // A key of exactly 64 bytes is used as it is; one of 65 is replaced by its digest of L bytes and
  // then zero-padded like a short key.
  if (keyLength > kBlockSize) {
    InnerContext.initialize();
    InnerContext.update(key, keyLength);
    InnerContext.final(block, L);
    k = block;
    keyLength = L;
  }
  // In place also when k points into block: byte i is read before written.
  for (std::size_t i = 0; i < kBlockSize; ++i) {
    block[i] = static_cast<std::uint8_t>((i < keyLength ? k[i] : 0) ^ 0x36);
  }
  InnerContext.initialize();
  InnerContext.update(block, kBlockSize);
  // 0x36 ^ 0x5c is 0x6a, so this turns key ^ 0x36 into key ^ 0x5c without needing the key again.
  for (std::size_t i = 0; i < kBlockSize; ++i) block[i] ^= 0x6a;  // ipad -> opad
  OuterContext.initialize();
  OuterContext.update(block, kBlockSize);
  // A plain memset of a dying local may be dropped by the optimiser.
  explicit_bzero(block, sizeof block);
}

template <class D, std::size_t L, HMAC::Type T>
void HMACOver<D, L, T>::final(void* output, std::size_t length) {
  std::uint8_t digest[L];
  InnerContext.final(digest, L);
  OuterContext.update(digest, L);
  // The buffer can be reused for the result because update has already taken in the inner digest.
  OuterContext.final(digest, L);
  // For SHA-1, a length of 8 copies the first 8 bytes and a length of 40 copies 20, leaving the
  // rest of the output untouched.
  std::memcpy(output, digest, length < L ? length : L);
  explicit_bzero(digest, sizeof digest);
}

// These match the extern template declarations in the header; another digest needs a line in both
// places, as the member definitions are visible only here.
template class HMACOver<MD5, 16, HMAC::TypeMD5>;
template class HMACOver<SHA1, 20, HMAC::TypeSHA1>;
template class HMACOver<SHA256, 32, HMAC::TypeSHA256>;

}  // namespace impl

}  // namespace Primitive
}  // namespace Crypto
