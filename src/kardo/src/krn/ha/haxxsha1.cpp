/*
 * Hashes SHA-1 in 64-byte blocks, leaving buffering, state checks, padding and digest output to
 * the templates of haxxshai.h. Those call back into sha1ProcessBlock for the buffered block and
 * sha1Blocks for runs of whole input blocks; both paths end in either the portable loop or the
 * processor's SHA instructions. A context needs a reset before its first input, and again before a
 * new message once the result was taken.
 */
#include "kardo/src/krn/ha/haxxsha1.h"

#include <stdint.h>
#include <string.h>

#include "kardo/src/krn/ha/haxxshaext.h"
#include "kardo/src/krn/ha/haxxshai.h"

namespace {

inline uint32_t rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

void sha1Block(unsigned int state[5], const unsigned char* block) {
  static const uint32_t kK[4] = {0x5A827999u, 0x6ED9EBA1u, 0x8F1BBCDCu, 0xCA62C1D6u};
  uint32_t w[80];
  for (int t = 0; t < 16; ++t) {
    w[t] = (uint32_t(block[4 * t]) << 24) | (uint32_t(block[4 * t + 1]) << 16) |
           (uint32_t(block[4 * t + 2]) << 8) | uint32_t(block[4 * t + 3]);
  }
  for (int t = 16; t < 80; ++t) w[t] = rotl(w[t - 3] ^ w[t - 8] ^ w[t - 14] ^ w[t - 16], 1);
  uint32_t a = state[0], b = state[1], cc = state[2], d = state[3], e = state[4];
  for (int t = 0; t < 80; ++t) {
    uint32_t f;
    if (t < 20) {
      f = (b & cc) | (~b & d);
    } else if (t < 40 || t >= 60) {
      f = b ^ cc ^ d;
    } else {
      f = (b & cc) | (b & d) | (cc & d);
    }
    // The constant changes every 20 steps: step 45 uses kK[2], together with the majority function
    // chosen above.
    const uint32_t tmp = rotl(a, 5) + f + e + w[t] + kK[t / 20];
    e = d;
    d = cc;
    cc = rotl(b, 30);
    b = a;
    a = tmp;
  }
  state[0] += a;
  state[1] += b;
  state[2] += cc;
  state[3] += d;
  state[4] += e;
  memset(w, 0, sizeof w);
}

// Whole blocks from anywhere: the message block or the caller's input.
void sha1Blocks(haSHA1Context* c, const unsigned char* blocks, size_t count) {
  // Determined on the first call and kept, so the processor is not queried again for each block.
  static const bool extensions = impl::haShaExtensionsPresent();
  if (extensions) {
    impl::haSha1BlocksExt(c->Intermediate_Hash, blocks, count);
  } else {
    impl::haSha1BlocksPortable(c->Intermediate_Hash, blocks, count);
  }
}

void sha1ProcessBlock(haSHA1Context* c) {
  sha1Blocks(c, c->Message_Block, 1);
  // haShaPad relies on this reset: when the padding spills into a second block, it goes on filling
  // from index 0.
  c->Message_Block_Index = 0;
}

}  // namespace

void impl::haSha1BlocksPortable(unsigned int state[5], const unsigned char* blocks, size_t count) {
  for (; count > 0; --count, blocks += 64) sha1Block(state, blocks);
}

extern "C" {

int haSHA1Reset(haSHA1Context* context) {
  static const unsigned int kInitial[5] = {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u,
                                           0xC3D2E1F0u};
  return impl::haShaReset(context, kInitial);
}

int haSHA1Input(haSHA1Context* context, const unsigned char* bytes, unsigned int length) {
  // Passing sha1Blocks lets full blocks be hashed from the caller's memory without a copy while
  // Message_Block is empty.
  return impl::haShaInput(context, bytes, length, sha1ProcessBlock, sha1Blocks);
}

int haSHA1Result(haSHA1Context* context, unsigned char digest[20]) {
  return impl::haShaResult(context, digest, 20, sha1ProcessBlock);
}

}  // extern "C"
