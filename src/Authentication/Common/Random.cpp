/*
 * Fills a buffer from one generator and, when that cannot be created or its read fails, asks a
 * second one for the full length again from the start.
 */
#include "Authentication/Common/Random.hpp"

#include "Crypto/Primitive/RNG.hpp"

namespace Authentication {
namespace impl {

bool readSystemRandom(void* data, std::size_t length, viz::allocator& alloc) {
  using Crypto::Primitive::RNG;
  RNG* rng = RNG::create(RNG::TypeSysRNG, alloc);
  bool ok = rng != nullptr && rng->read(data, length);
  RNG::destroy(rng);
  if (!ok) {
    rng = RNG::create(RNG::TypeSHA1PRNG, alloc);
    ok = rng != nullptr && rng->read(data, length);
    RNG::destroy(rng);
  }
  return ok;
}

}  // namespace impl
}  // namespace Authentication
