/*
 * Hashes SHA-256 in 64-byte blocks and supplies the round constants that the SHA extension kernel
 * also reads. The exported functions hand the context to the templates of haxxshai.h, which buffer
 * input, track errors, pad and write the digest, and which call back here to compress blocks.
 * Compression goes to the portable loop or to the extension kernel, and both update the same eight
 * hash words. Reset must precede the first input of each message.
 */
#include "kardo/src/krn/ha/haxxsha2.h"

#include <stdint.h>
#include <string.h>

#include "kardo/src/krn/ha/haxxshaext.h"
#include "kardo/src/krn/ha/haxxshai.h"

// One constant per round, in round order. The extension kernel loads them four at a time from
// haSha256K + 4 * g, so they must stay contiguous.
const unsigned int impl::haSha256K[64] = {
    0x428a2f98u, 0x71374491u, 0xb5c0fbcfu, 0xe9b5dba5u, 0x3956c25bu, 0x59f111f1u, 0x923f82a4u,
    0xab1c5ed5u, 0xd807aa98u, 0x12835b01u, 0x243185beu, 0x550c7dc3u, 0x72be5d74u, 0x80deb1feu,
    0x9bdc06a7u, 0xc19bf174u, 0xe49b69c1u, 0xefbe4786u, 0x0fc19dc6u, 0x240ca1ccu, 0x2de92c6fu,
    0x4a7484aau, 0x5cb0a9dcu, 0x76f988dau, 0x983e5152u, 0xa831c66du, 0xb00327c8u, 0xbf597fc7u,
    0xc6e00bf3u, 0xd5a79147u, 0x06ca6351u, 0x14292967u, 0x27b70a85u, 0x2e1b2138u, 0x4d2c6dfcu,
    0x53380d13u, 0x650a7354u, 0x766a0abbu, 0x81c2c92eu, 0x92722c85u, 0xa2bfe8a1u, 0xa81a664bu,
    0xc24b8b70u, 0xc76c51a3u, 0xd192e819u, 0xd6990624u, 0xf40e3585u, 0x106aa070u, 0x19a4c116u,
    0x1e376c08u, 0x2748774cu, 0x34b0bcb5u, 0x391c0cb3u, 0x4ed8aa4au, 0x5b9cca4fu, 0x682e6ff3u,
    0x748f82eeu, 0x78a5636fu, 0x84c87814u, 0x8cc70208u, 0x90befffau, 0xa4506cebu, 0xbef9a3f7u,
    0xc67178f2u};

namespace {

inline uint32_t rotr(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

void sha256Block(unsigned int state[8], const unsigned char* block) {
  uint32_t w[64];
  for (int t = 0; t < 16; ++t) {
    w[t] = (uint32_t(block[4 * t]) << 24) | (uint32_t(block[4 * t + 1]) << 16) |
           (uint32_t(block[4 * t + 2]) << 8) | uint32_t(block[4 * t + 3]);
  }
  // Each word draws on those 2, 7, 15 and 16 places back, so the schedule has to be filled in
  // ascending order; w[16] comes from w[14], w[9], w[1] and w[0].
  for (int t = 16; t < 64; ++t) {
    const uint32_t s0 = rotr(w[t - 15], 7) ^ rotr(w[t - 15], 18) ^ (w[t - 15] >> 3);
    const uint32_t s1 = rotr(w[t - 2], 17) ^ rotr(w[t - 2], 19) ^ (w[t - 2] >> 10);
    w[t] = w[t - 16] + s0 + w[t - 7] + s1;
  }
  // The rounds work on a copy, because the old state is needed again for the final addition.
  uint32_t h[8];
  memcpy(h, state, sizeof h);
  for (int t = 0; t < 64; ++t) {
    const uint32_t bs1 = rotr(h[4], 6) ^ rotr(h[4], 11) ^ rotr(h[4], 25);
    const uint32_t ch = (h[4] & h[5]) ^ (~h[4] & h[6]);
    const uint32_t t1 = h[7] + bs1 + ch + impl::haSha256K[t] + w[t];
    const uint32_t bs0 = rotr(h[0], 2) ^ rotr(h[0], 13) ^ rotr(h[0], 22);
    const uint32_t maj = (h[0] & h[1]) ^ (h[0] & h[2]) ^ (h[1] & h[2]);
    const uint32_t t2 = bs0 + maj;
    // Moved from the top down so that each word is read before it is overwritten; t1 and t2
    // already hold what they need from the old values.
    h[7] = h[6];
    h[6] = h[5];
    h[5] = h[4];
    h[4] = h[3] + t1;
    h[3] = h[2];
    h[2] = h[1];
    h[1] = h[0];
    h[0] = t1 + t2;
  }
  // Adding to the previous state chains the blocks: the next one starts from this sum.
  for (int i = 0; i < 8; ++i) state[i] += h[i];
  memset(w, 0, sizeof w);
  memset(h, 0, sizeof h);
}

// Whole blocks from anywhere: the message block or the caller's input.
void sha256Blocks(haSHA256Context* c, const unsigned char* blocks, size_t count) {
  // Chosen once per process, so every context takes the same kernel.
  static const bool extensions = impl::haShaExtensionsPresent();
  if (extensions) {
    impl::haSha256BlocksExt(c->Intermediate_Hash, blocks, count);
  } else {
    impl::haSha256BlocksPortable(c->Intermediate_Hash, blocks, count);
  }
}

void sha256ProcessBlock(haSHA256Context* c) {
  sha256Blocks(c, c->Message_Block, 1);
  // The templates test this index to tell that the block is empty; left at 64, later bytes would
  // land past the end of Message_Block.
  c->Message_Block_Index = 0;
}

}  // namespace

// The caller guarantees count * 64 readable bytes; a count of 0 leaves state unchanged.
void impl::haSha256BlocksPortable(unsigned int state[8], const unsigned char* blocks, size_t count) {
  for (; count > 0; --count, blocks += 64) sha256Block(state, blocks);
}

extern "C" {

int haSHA256Reset(haSHA256Context* context) {
  static const uint32_t kInitial[8] = {0x6a09e667u, 0xbb67ae85u, 0x3c6ef372u, 0xa54ff53au,
                                       0x510e527fu, 0x9b05688cu, 0x1f83d9abu, 0x5be0cd19u};
  return impl::haShaReset(context, kInitial);
}

int haSHA256Input(haSHA256Context* context, const unsigned char* bytes, unsigned int length) {
  return impl::haShaInput(context, bytes, length, sha256ProcessBlock, sha256Blocks);
}

int haSHA256Result(haSHA256Context* context, unsigned char digest[32]) {
  // 32 bytes cover all eight 4-byte hash words, so nothing is cut off.
  return impl::haShaResult(context, digest, 32, sha256ProcessBlock);
}

}  // extern "C"
