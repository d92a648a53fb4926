/*
 * Implements the SHA-512 compression function and the engine that SHA-384 shares. The haISHA512
 * functions bind sha512ProcessBlock to the buffering templates of haxxshai.h; the exported SHA-512
 * functions add the initial values and the full digest length. Input collects in the context's
 * 128-byte block, each full block is folded into Intermediate_Hash, and the result step pads and
 * writes the hash words out. A reset must come before the first input, since it sets the hash
 * words, the counters and the state flags.
 */
#include "kardo/src/krn/ha/haxxsha5.h"

#include <string.h>

#include "kardo/src/krn/ha/haxxsha5i.h"
#include "kardo/src/krn/ha/haxxshai.h"

namespace {

// One constant per round, indexed by t in sha512ProcessBlock, so the order matters.
const uint64_t kK[80] = {
    0x428a2f98d728ae22ull, 0x7137449123ef65cdull, 0xb5c0fbcfec4d3b2full, 0xe9b5dba58189dbbcull,
    0x3956c25bf348b538ull, 0x59f111f1b605d019ull, 0x923f82a4af194f9bull, 0xab1c5ed5da6d8118ull,
    0xd807aa98a3030242ull, 0x12835b0145706fbeull, 0x243185be4ee4b28cull, 0x550c7dc3d5ffb4e2ull,
    0x72be5d74f27b896full, 0x80deb1fe3b1696b1ull, 0x9bdc06a725c71235ull, 0xc19bf174cf692694ull,
    0xe49b69c19ef14ad2ull, 0xefbe4786384f25e3ull, 0x0fc19dc68b8cd5b5ull, 0x240ca1cc77ac9c65ull,
    0x2de92c6f592b0275ull, 0x4a7484aa6ea6e483ull, 0x5cb0a9dcbd41fbd4ull, 0x76f988da831153b5ull,
    0x983e5152ee66dfabull, 0xa831c66d2db43210ull, 0xb00327c898fb213full, 0xbf597fc7beef0ee4ull,
    0xc6e00bf33da88fc2ull, 0xd5a79147930aa725ull, 0x06ca6351e003826full, 0x142929670a0e6e70ull,
    0x27b70a8546d22ffcull, 0x2e1b21385c26c926ull, 0x4d2c6dfc5ac42aedull, 0x53380d139d95b3dfull,
    0x650a73548baf63deull, 0x766a0abb3c77b2a8ull, 0x81c2c92e47edaee6ull, 0x92722c851482353bull,
    0xa2bfe8a14cf10364ull, 0xa81a664bbc423001ull, 0xc24b8b70d0f89791ull, 0xc76c51a30654be30ull,
    0xd192e819d6ef5218ull, 0xd69906245565a910ull, 0xf40e35855771202aull, 0x106aa07032bbd1b8ull,
    0x19a4c116b8d2d0c8ull, 0x1e376c085141ab53ull, 0x2748774cdf8eeb99ull, 0x34b0bcb5e19b48a8ull,
    0x391c0cb3c5c95a63ull, 0x4ed8aa4ae3418acbull, 0x5b9cca4f7763e373ull, 0x682e6ff3d6b2b8a3ull,
    0x748f82ee5defb2fcull, 0x78a5636f43172f60ull, 0x84c87814a1f0ab72ull, 0x8cc702081a6439ecull,
    0x90befffa23631e28ull, 0xa4506cebde82bde9ull, 0xbef9a3f7b2c67915ull, 0xc67178f2e372532bull,
    0xca273eceea26619cull, 0xd186b8c721c0c207ull, 0xeada7dd6cde0eb1eull, 0xf57d4f7fee6ed178ull,
    0x06f067aa72176fbaull, 0x0a637dc5a2c898a6ull, 0x113f9804bef90daeull, 0x1b710b35131c471bull,
    0x28db77f523047d84ull, 0x32caab7b40c72493ull, 0x3c9ebe0a15c9bebcull, 0x431d67c49c100d4cull,
    0x4cc5d4becb3e42b6ull, 0x597f299cfc657e2aull, 0x5fcb6fab3ad6faecull, 0x6c44198c4a475817ull};

// n must lie between 1 and 63: a 0 would shift left by 64, which is undefined for a 64-bit value.
inline uint64_t rotr(uint64_t x, int n) { return (x >> n) | (x << (64 - n)); }

void sha512ProcessBlock(haSHA512Context* c) {
  uint64_t w[80];
  for (int t = 0; t < 16; ++t) {
    uint64_t v = 0;
    // Builds the word big-endian whatever the host's byte order: for t = 1 it reads bytes 8 to 15,
    // and byte 8 ends up in the top 8 bits.
    for (int k = 0; k < 8; ++k) v = (v << 8) | c->Message_Block[8 * t + k];
    w[t] = v;
  }
  // Expands 16 message words to 80, one per round; ascending order matters because from t = 18 on,
  // w[t - 2] is itself an expanded word.
  for (int t = 16; t < 80; ++t) {
    const uint64_t s0 = rotr(w[t - 15], 1) ^ rotr(w[t - 15], 8) ^ (w[t - 15] >> 7);
    const uint64_t s1 = rotr(w[t - 2], 19) ^ rotr(w[t - 2], 61) ^ (w[t - 2] >> 6);
    w[t] = w[t - 16] + s0 + w[t - 7] + s1;
  }
  uint64_t h[8];
  memcpy(h, c->Intermediate_Hash, sizeof h);
  for (int t = 0; t < 80; ++t) {
    const uint64_t bs1 = rotr(h[4], 14) ^ rotr(h[4], 18) ^ rotr(h[4], 41);
    const uint64_t ch = (h[4] & h[5]) ^ (~h[4] & h[6]);
    // Must be computed before the shift below, which overwrites h[7] and moves h[4] to h[6].
    const uint64_t t1 = h[7] + bs1 + ch + kK[t] + w[t];
    const uint64_t bs0 = rotr(h[0], 28) ^ rotr(h[0], 34) ^ rotr(h[0], 39);
    const uint64_t maj = (h[0] & h[1]) ^ (h[0] & h[2]) ^ (h[1] & h[2]);
    // Runs from the highest index down so that no word is lost before it has been copied; h[4] and
    // h[0] alone receive new values.
    h[7] = h[6];
    h[6] = h[5];
    h[5] = h[4];
    h[4] = h[3] + t1;
    h[3] = h[2];
    h[2] = h[1];
    h[1] = h[0];
    h[0] = t1 + bs0 + maj;
  }
  // The state before the block is added back, so each block's result depends on the blocks before
  // it.
  for (int i = 0; i < 8; ++i) c->Intermediate_Hash[i] += h[i];
  // Marks the block empty. Both the input loop and haShaPad continue filling from this index after
  // the call.
  c->Message_Block_Index = 0;
  memset(w, 0, sizeof w);
  memset(h, 0, sizeof h);
}

}  // namespace

int haISHA512Input(haSHA512Context* context, const unsigned char* bytes, unsigned int length) {
  // No multi-block function is passed, so whole blocks too are copied through Message_Block before
  // they are hashed.
  return impl::haShaInput(context, bytes, length, sha512ProcessBlock);
}

int haISHA512Result(haSHA512Context* context, unsigned char* digest, int digest_len) {
  // Padding happens on the first call alone; a repeated call writes the same bytes from the
  // finished state. digest_len must not exceed 64, as the template reads Intermediate_Hash without
  // checking it.
  return impl::haShaResult(context, digest, digest_len, sha512ProcessBlock);
}

extern "C" {

int haSHA512Reset(haSHA512Context* context) {
  static const uint64_t kInitial[8] = {0x6a09e667f3bcc908ull, 0xbb67ae8584caa73bull,
                                       0x3c6ef372fe94f82bull, 0xa54ff53a5f1d36f1ull,
                                       0x510e527fade682d1ull, 0x9b05688c2b3e6c1full,
                                       0x1f83d9abfb41bd6bull, 0x5be0cd19137e2179ull};
  // The template takes the array by reference and checks at compile time that its size equals that
  // of Intermediate_Hash.
  return impl::haShaReset(context, kInitial);
}

int haSHA512Input(haSHA512Context* context, const unsigned char* bytes, unsigned int length) {
  return haISHA512Input(context, bytes, length);
}

int haSHA512Result(haSHA512Context* context, unsigned char digest[64]) {
  return haISHA512Result(context, digest, 64);
}

}  // extern "C"
