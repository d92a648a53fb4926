#pragma once
// The SHA-1 and SHA-256 block functions of the module: the portable kernels
// and, on processors with the SHA extensions, kernels built on them. The
// hash contexts choose once per process; the tests call both directly to
// prove they agree.

#include <stddef.h>

namespace impl {

// The SHA-256 round constants.
extern const unsigned int haSha256K[64];

// Each runs the compression function over whole 64-byte blocks, updating the
// hash words in `state` (host integers).
void haSha1BlocksPortable(unsigned int state[5], const unsigned char* blocks, size_t count);
void haSha256BlocksPortable(unsigned int state[8], const unsigned char* blocks, size_t count);

// True when the processor has the SHA extensions and the SSSE3 and SSE4.1
// instructions the kernels below also use.
bool haShaExtensionsPresent();

// Only to be called when haShaExtensionsPresent() is true.
void haSha1BlocksExt(unsigned int state[5], const unsigned char* blocks, size_t count);
void haSha256BlocksExt(unsigned int state[8], const unsigned char* blocks, size_t count);

}  // namespace impl
