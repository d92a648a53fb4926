/*
 * Computes an MD5 digest over input that may arrive in pieces of varying size. Init loads the
 * starting state, Update gathers bytes into 64-byte blocks and runs md5Transform on each full one,
 * and Final pads through Update itself before writing the state out. The context carries the
 * running state, the bit count and the unfinished block between calls. Init must come first, and
 * again after Final, which leaves the context zeroed.
 */
#include "kardo/src/krn/ha/haxxmd5.h"

#include <math.h>
#include <stdint.h>
#include <string.h>

namespace {

struct Md5Constants {
  uint32_t k[64];
};

// K[i] is the integer part of 2^32 * |sin(i + 1)|, exact in double precision.
const Md5Constants& md5Constants() {
  static const Md5Constants c = [] {
    Md5Constants t;
    // The angle is in radians: i = 0 gives sin(1) = 0.84147..., which becomes 0xD76AA478.
    for (int i = 0; i < 64; ++i) t.k[i] = static_cast<uint32_t>(floor(fabs(sin(i + 1.0)) * 4294967296.0));
    return t;
  }();
  return c;
}

const int kShift[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

inline uint32_t rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

void md5Transform(uint32_t state[4], const unsigned char block[64]) {
  const Md5Constants& c = md5Constants();
  uint32_t m[16];
  for (int i = 0; i < 16; ++i) {
    m[i] = uint32_t(block[4 * i]) | (uint32_t(block[4 * i + 1]) << 8) |
           (uint32_t(block[4 * i + 2]) << 16) | (uint32_t(block[4 * i + 3]) << 24);
  }
  uint32_t a = state[0], b = state[1], cc = state[2], d = state[3];
  for (int i = 0; i < 64; ++i) {
    uint32_t f;
    int g;
    const int round = i / 16;
    if (round == 0) {
      f = (b & cc) | (~b & d);
      g = i;
    } else if (round == 1) {
      f = (d & b) | (~d & cc);
      // Each round reads every message word once in its own order; here i = 16, 17, 18 take words
      // 1, 6, 11.
      g = (5 * i + 1) % 16;
    } else if (round == 2) {
      f = b ^ cc ^ d;
      g = (3 * i + 5) % 16;
    } else {
      f = cc ^ (b | ~d);
      g = (7 * i) % 16;
    }
    const uint32_t tmp = d;
    d = cc;
    cc = b;
    b = b + rotl(a + f + c.k[i] + m[g], kShift[round][i % 4]);
    a = tmp;
  }
  state[0] += a;
  state[1] += b;
  state[2] += cc;
  state[3] += d;
  memset(m, 0, sizeof m);
}

}  // namespace

extern "C" {

void haMD5Init(haMD5_CTX* context) {
  if (context == nullptr) return;
  context->count[0] = 0;
  context->count[1] = 0;
  context->state[0] = 0x67452301u;
  context->state[1] = 0xEFCDAB89u;
  context->state[2] = 0x98BADCFEu;
  context->state[3] = 0x10325476u;
}

void haMD5Update(haMD5_CTX* context, const unsigned char* bytes, unsigned int length) {
  if (context == nullptr || bytes == nullptr || length == 0) return;
  // The fill level of buffer is not stored but derived from the bit count: 520 bits are 65 bytes,
  // so 1 byte is held.
  unsigned int index = (context->count[0] >> 3) & 0x3F;
  const uint32_t bitsLow = static_cast<uint32_t>(length) << 3;
  context->count[0] += bitsLow;
  // A sum smaller than what was added has wrapped, so it carries; the next line adds the three
  // bits that the shift pushed out of length.
  if (context->count[0] < bitsLow) ++context->count[1];
  context->count[1] += static_cast<uint32_t>(length) >> 29;

  const unsigned int room = 64 - index;
  unsigned int i = 0;
  // With 60 bytes held and 70 arriving, 4 complete the buffer, 64 are hashed in place and 2 are
  // kept.
  if (length >= room) {
    memcpy(context->buffer + index, bytes, room);
    md5Transform(context->state, context->buffer);
    for (i = room; length - i >= 64; i += 64) md5Transform(context->state, bytes + i);
    index = 0;
  }
  memcpy(context->buffer + index, bytes + i, length - i);
}

void haMD5Final(unsigned char digest[16], haMD5_CTX* context) {
  if (digest == nullptr || context == nullptr) return;
  // Taken before padding, because the Update calls below also advance count.
  unsigned char bits[8];
  for (int i = 0; i < 4; ++i) {
    bits[i] = static_cast<unsigned char>(context->count[0] >> (8 * i));
    bits[4 + i] = static_cast<unsigned char>(context->count[1] >> (8 * i));
  }
  static const unsigned char kPadding[64] = {0x80};
  const unsigned int index = (context->count[0] >> 3) & 0x3F;
  // Pads to 56 bytes modulo 64 so that the 8 length bytes end a block: 55 held needs 1 byte, 56
  // held needs 64.
  const unsigned int padLen = index < 56 ? 56 - index : 120 - index;
  haMD5Update(context, kPadding, padLen);
  haMD5Update(context, bits, 8);
  for (int i = 0; i < 4; ++i) {
    for (int k = 0; k < 4; ++k) digest[4 * i + k] = static_cast<unsigned char>(context->state[i] >> (8 * k));
  }
  memset(context, 0, sizeof *context);
}

}  // extern "C"
