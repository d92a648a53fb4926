#pragma once
// The verification context of public keys whose library checks a signature
// in one call at the end: the data fed in, collected in one buffer from the
// key's allocator, with the hash type asked for. Used by one caller at a
// time.

#include <cstddef>
#include <cstdint>

#include "Crypto/Provider/Type.hpp"
#include "Crypto/X509/Key.hpp"

namespace viz {
class allocator;
}  // namespace viz

namespace Crypto {
namespace X509 {

struct CollectedData {
  unsigned char* data;
  std::uint64_t length;
  Provider::HashType hashType;

  // A new empty context in `context`; null (traced "bad alloc!", nothing
  // raised) when it cannot be allocated.
  static void init(viz::allocator& allocator, VerifyCtx& context, Provider::HashType hashType);
  // Appends; a null context, null data or no bytes do nothing. Out of memory
  // (traced), or a total above `limit` (the most the library takes), raises
  // viz::bad_alloc and leaves the context the caller's.
  static void append(viz::allocator& allocator, VerifyCtx context, const void* data, std::size_t length,
                     std::uint64_t limit);
  // Frees the context (when set) and nulls it.
  static void release(viz::allocator& allocator, VerifyCtx& context);
};

}  // namespace X509
}  // namespace Crypto
