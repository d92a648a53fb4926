#pragma once
// Random bytes for nonces, salts and cookies: the system generator, and a
// SHA1PRNG generator when the system generator fails.

#include <cstddef>

namespace viz {
class allocator;
}  // namespace viz

namespace Authentication {
namespace impl {

// True when all length bytes were delivered; the generators live in alloc
// for the call only.
bool readSystemRandom(void* data, std::size_t length, viz::allocator& alloc);

}  // namespace impl
}  // namespace Authentication
