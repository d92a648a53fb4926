#include "kardo/src/krn/ha/haxxsha1.h"

#include <stdint.h>
#include <string.h>

namespace {

inline uint32_t rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

void sha1ProcessBlock(haSHA1Context* c) {
  static const uint32_t kK[4] = {0x5A827999u, 0x6ED9EBA1u, 0x8F1BBCDCu, 0xCA62C1D6u};
  uint32_t w[80];
  for (int t = 0; t < 16; ++t) {
    w[t] = (uint32_t(c->Message_Block[4 * t]) << 24) | (uint32_t(c->Message_Block[4 * t + 1]) << 16) |
           (uint32_t(c->Message_Block[4 * t + 2]) << 8) | uint32_t(c->Message_Block[4 * t + 3]);
  }
  for (int t = 16; t < 80; ++t) w[t] = rotl(w[t - 3] ^ w[t - 8] ^ w[t - 14] ^ w[t - 16], 1);
  uint32_t a = c->Intermediate_Hash[0], b = c->Intermediate_Hash[1], cc = c->Intermediate_Hash[2],
           d = c->Intermediate_Hash[3], e = c->Intermediate_Hash[4];
  for (int t = 0; t < 80; ++t) {
    uint32_t f;
    if (t < 20) {
      f = (b & cc) | (~b & d);
    } else if (t < 40 || t >= 60) {
      f = b ^ cc ^ d;
    } else {
      f = (b & cc) | (b & d) | (cc & d);
    }
    const uint32_t tmp = rotl(a, 5) + f + e + w[t] + kK[t / 20];
    e = d;
    d = cc;
    cc = rotl(b, 30);
    b = a;
    a = tmp;
  }
  c->Intermediate_Hash[0] += a;
  c->Intermediate_Hash[1] += b;
  c->Intermediate_Hash[2] += cc;
  c->Intermediate_Hash[3] += d;
  c->Intermediate_Hash[4] += e;
  c->Message_Block_Index = 0;
  memset(w, 0, sizeof w);
}

// Pads with 0x80, zeros and the bit length big-endian in the last 8 bytes;
// when fewer than 9 bytes are left in the block, the padding takes a second
// block.
void sha1PadMessage(haSHA1Context* c) {
  c->Message_Block[c->Message_Block_Index++] = 0x80;
  if (c->Message_Block_Index > 56) {
    while (c->Message_Block_Index < 64) c->Message_Block[c->Message_Block_Index++] = 0;
    sha1ProcessBlock(c);
  }
  while (c->Message_Block_Index < 56) c->Message_Block[c->Message_Block_Index++] = 0;
  for (int i = 0; i < 4; ++i) {
    c->Message_Block[56 + i] = static_cast<unsigned char>(c->Length_High >> (24 - 8 * i));
    c->Message_Block[60 + i] = static_cast<unsigned char>(c->Length_Low >> (24 - 8 * i));
  }
  sha1ProcessBlock(c);
}

}  // namespace

extern "C" {

int haSHA1Reset(haSHA1Context* context) {
  if (context == nullptr) return haNull;
  context->Length_Low = 0;
  context->Length_High = 0;
  context->Message_Block_Index = 0;
  context->Intermediate_Hash[0] = 0x67452301u;
  context->Intermediate_Hash[1] = 0xEFCDAB89u;
  context->Intermediate_Hash[2] = 0x98BADCFEu;
  context->Intermediate_Hash[3] = 0x10325476u;
  context->Intermediate_Hash[4] = 0xC3D2E1F0u;
  context->Computed = 0;
  context->Corrupted = 0;
  return haSuccess;
}

int haSHA1Input(haSHA1Context* context, const unsigned char* bytes, unsigned int length) {
  if (length == 0) return haSuccess;
  if (context == nullptr || bytes == nullptr) return haNull;
  if (context->Computed) {
    context->Corrupted = haStateError;
    return haStateError;
  }
  if (context->Corrupted) return context->Corrupted;
  const uint64_t total = (uint64_t(context->Length_High) << 32) | context->Length_Low;
  const uint64_t bits = uint64_t(length) * 8;
  if (total > UINT64_MAX - bits) {
    context->Corrupted = haInputTooLong;
    return haInputTooLong;
  }
  context->Length_Low = static_cast<uint32_t>(total + bits);
  context->Length_High = static_cast<uint32_t>((total + bits) >> 32);
  for (unsigned int i = 0; i < length; ++i) {
    context->Message_Block[context->Message_Block_Index++] = bytes[i];
    if (context->Message_Block_Index == 64) sha1ProcessBlock(context);
  }
  return haSuccess;
}

int haSHA1Result(haSHA1Context* context, unsigned char digest[20]) {
  if (context == nullptr || digest == nullptr) return haNull;
  if (context->Corrupted) return context->Corrupted;
  if (!context->Computed) {
    sha1PadMessage(context);
    memset(context->Message_Block, 0, sizeof context->Message_Block);
    context->Length_Low = 0;
    context->Length_High = 0;
    context->Computed = 1;
  }
  for (int i = 0; i < 20; ++i) {
    digest[i] = static_cast<unsigned char>(context->Intermediate_Hash[i >> 2] >> (8 * (3 - (i & 3))));
  }
  return haSuccess;
}

}  // extern "C"
