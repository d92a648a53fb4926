/*
 * Builds three-key triple DES and a fixed-key DES transform from the single-DES passes of
 * vystdes.h, and converts buffers to and from Base64. For triple DES, prepareKeys turns the
 * caller's key, or the unscrambled default, into three 8-byte pieces, which the public functions
 * apply in order or in reverse. The fixed-key pair recovers its key on each call. Recovered keys
 * live on the stack and are wiped after use, and no state is kept between calls. The Base64
 * functions do not depend on the cipher part.
 */
#include "kardo/src/krn/vyst/vyststoc.h"

#include <string.h>

#include "kardo/src/krn/vyst/vystdes.h"

namespace {

constexpr unsigned int kKeyPart = 8;
constexpr unsigned int kTripleKey = 24;

// The default triple-DES key, scrambled: the working key is its two-key
// outer-chaining decryption under module_name2.
const ZEM_RAW coded_default_key[kTripleKey] = {
    0xCE, 0xA8, 0x5E, 0xCC, 0x14, 0x11, 0x9D, 0x82, 0xD6, 0x07, 0x84, 0xDF,
    0x4A, 0x68, 0x7D, 0x78, 0xFE, 0xC6, 0x42, 0x1A, 0x81, 0x74, 0x42, 0x58};
const ZEM_RAW module_name2[kTripleKey] = {0x09, 0x00, 0x47, 0x4E, 0xFF, 0xD0, 0x26, 0xC1,
                                          0x46, 0x8A, 0xC3, 0xC0, 0x90, 0x66, 0x12, 0x1F,
                                          0x4B, 0xBE, 0x83, 0xB2, 0xB3, 0xFD, 0xBA, 0x17};
// The default-v1 key: the single-DES decryption of schleier_key under
// module_name.
const ZEM_RAW schleier_key[kKeyPart] = {0x5C, 0xCC, 0x23, 0x39, 0x14, 0xD5, 0x58, 0xDA};
const ZEM_RAW module_name[kKeyPart] = {0xD1, 0x73, 0x11, 0x28, 0x1D, 0x38, 0x68, 0x76};

// prepareKeys compares up to kTripleKey bytes against this block, so it must not be shorter than
// that.
const ZEM_RAW null_block[kTripleKey] = {};
const ZEM_RAW* const vyst_null_block = null_block;

// The volatile pointer keeps the compiler from dropping these stores, which it may do with a plain
// memset on a buffer that is not read again.
void wipe(void* p, size_t n) {
  volatile unsigned char* v = static_cast<volatile unsigned char*>(p);
  while (n-- > 0) *v++ = 0;
}

struct TripleKey {
  ZEM_RAW k[3][kKeyPart];
};

// Splits the key by its length; the all-zero key selects the default key.
void prepareKeys(const ZEM_RAW* key, unsigned short key_len, const ZEM_RAW* sup_info, TripleKey* out) {
  memset(out, 0, sizeof *out);
  ZEM_RAW material[kTripleKey];
  const unsigned int checked = key_len < kTripleKey ? key_len : kTripleKey;
  // Only the given key bytes are compared, so a short key buffer is never
  // read beyond its length.
  if (key == nullptr || memcmp(key, vyst_null_block, checked) == 0) {
    memcpy(material, coded_default_key, kTripleKey);
    // The 24 bytes are three full blocks, so no tail step is involved and the result replaces the
    // scrambled copy in material.
    vysttd__t_decryptoC(module_name2, kTripleKey, material, kTripleKey);
  } else {
    memset(material, 0, sizeof material);
    memcpy(material, key, checked);
  }
  const unsigned int n = key_len < kTripleKey ? key_len : kTripleKey;
  // Deals the bytes out in pieces of eight and leaves the rest zero from the memset above. With a
  // 12-byte key, i = 11 lands in k[1][3], and K3 stays zero.
  for (unsigned int i = 0; i < n; ++i) out->k[i / kKeyPart][i % kKeyPart] = material[i];
  wipe(material, sizeof material);

  if (sup_info != nullptr) {
    // Each half-byte used is XORed into the low four bits of one key byte; 0x12 in sup_info[0]
    // changes k[0][6] by 2 and k[0][1] by 1. Both directions must apply the same mapping.
    out->k[0][6] ^= sup_info[0] & 0x0F;
    out->k[0][1] ^= sup_info[0] >> 4;
    out->k[1][5] ^= sup_info[1] & 0x0F;
    out->k[1][2] ^= sup_info[1] >> 4;
    out->k[2][4] ^= sup_info[2] & 0x0F;
    out->k[2][3] ^= sup_info[2] >> 4;
    out->k[0][7] ^= sup_info[3] >> 4;
    out->k[2][0] ^= sup_info[4] & 0x0F;
  }
}

void defaultV1Key(ZEM_RAW key[kKeyPart]) {
  memcpy(key, schleier_key, kKeyPart);
  vystdbv1__decode_block_v1(module_name, kKeyPart, key, kKeyPart);
}

const char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Must stay the inverse of kBase64: 'b' gives 27, its index there. "=" also yields -1, so the
// decoder tests for padding before calling this.
int base64Value(ZEM_RAW c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

extern "C" {

void VystPEncrypt(const ZEM_RAW* key, unsigned short key_len, ZEM_RAW* buf, unsigned short len,
                  const ZEM_RAW* sup_info) {
  if (buf == nullptr || len == 0) return;
  TripleKey k;
  // Works on a local copy, so the caller's key and supplement stay unchanged.
  prepareKeys(key, key_len, sup_info, &k);
  vystebv1__encode_block_v1(k.k[0], kKeyPart, buf, len);
  vystdbv1__decode_block_v1(k.k[1], kKeyPart, buf, len);
  vystebv1__encode_block_v1(k.k[2], kKeyPart, buf, len);
  wipe(&k, sizeof k);
}

void VystPDecrypt(const ZEM_RAW* key, unsigned short key_len, ZEM_RAW* buf, unsigned short len,
                  const ZEM_RAW* sup_info) {
  if (buf == nullptr || len == 0) return;
  TripleKey k;
  prepareKeys(key, key_len, sup_info, &k);
  // The pieces run from K3 back to K1, each with the opposite operation. Any other order would
  // fail to undo VystPEncrypt.
  vystdbv1__decode_block_v1(k.k[2], kKeyPart, buf, len);
  vystebv1__encode_block_v1(k.k[1], kKeyPart, buf, len);
  vystdbv1__decode_block_v1(k.k[0], kKeyPart, buf, len);
  wipe(&k, sizeof k);
}

int vystedv1_encode_default_v1(ZEM_RAW* buf, unsigned int len) {
  // The length check comes before the key is recovered, so a short buffer returns without any key
  // on the stack.
  if (buf == nullptr || len < kKeyPart) return 1;
  ZEM_RAW key[kKeyPart];
  defaultV1Key(key);
  vystebv1__encode_block_v1(key, kKeyPart, buf, len);
  wipe(key, sizeof key);
  return 0;
}

int vystddv1_decode_default_v1(ZEM_RAW* buf, unsigned int len) {
  if (buf == nullptr || len < kKeyPart) return 1;
  ZEM_RAW key[kKeyPart];
  defaultV1Key(key);
  vystdbv1__decode_block_v1(key, kKeyPart, buf, len);
  wipe(key, sizeof key);
  return 0;
}

int vysteb64l_encbase64_length(unsigned int in_len, unsigned int* out_len) {
  if (out_len == nullptr) return 2;
  if (in_len == 0) return 1;
  // Widened to 64 bits so that the product below cannot wrap before it is tested. The largest
  // accepted in_len is 3221225469, which encodes to 4294967292 characters.
  const unsigned long long groups = in_len / 3 + (in_len % 3 != 0 ? 1 : 0);
  if (groups * 4 > 0xFFFFFFFFull) return 3;
  *out_len = static_cast<unsigned int>(groups * 4);
  return 0;
}

int vystdb64l_decbase64_length(unsigned int in_len, const ZEM_RAW* in, unsigned int* out_len) {
  if (in == nullptr) return 2;
  if (out_len == nullptr) return 3;
  if (in_len < 4) return 1;
  // Eight characters ending in "==" give 8 - 2 = 6, then two less, so 4 bytes. Only the ending is
  // inspected; other characters are not validated.
  unsigned int n = in_len - in_len / 4;
  if (in[in_len - 1] == '=') {
    --n;
    if (in[in_len - 2] == '=') --n;
  }
  *out_len = n;
  return 0;
}

int vysteb64_encode_base64(ZEM_RAW* buf, unsigned int in_len, unsigned int capacity,
                           unsigned int* out_len) {
  if (buf == nullptr || capacity < 4) return 1;
  if (in_len == 0 || capacity < in_len) return 2;
  unsigned int enc_len = 0;
  // These checks come before the memmove, so a failing call leaves buf untouched.
  if (vysteb64l_encbase64_length(in_len, &enc_len) != 0 || out_len == nullptr) return 4;
  if (capacity < enc_len) return 3;
  // Move the input to the end of the buffer; encoding from there into the
  // start never overtakes the unread input, since the capacity holds the
  // whole output.
  ZEM_RAW* src = buf + (capacity - in_len);
  memmove(src, buf, in_len);
  unsigned int r = 0, w = 0;
  while (r < in_len) {
    const unsigned int rest = in_len - r;
    // All input bytes of a group are read into v before any output is written, as the last group
    // may overlap its own source. A lone 'M' (0x4D) gives v = 0x4D0000, hence indices 19 and 16
    // and the text "TQ==".
    unsigned int v = unsigned(src[r]) << 16;
    if (rest > 1) v |= unsigned(src[r + 1]) << 8;
    if (rest > 2) v |= src[r + 2];
    r += rest > 3 ? 3 : rest;
    buf[w++] = static_cast<ZEM_RAW>(kBase64[(v >> 18) & 63]);
    buf[w++] = static_cast<ZEM_RAW>(kBase64[(v >> 12) & 63]);
    buf[w++] = rest > 1 ? static_cast<ZEM_RAW>(kBase64[(v >> 6) & 63]) : '=';
    buf[w++] = rest > 2 ? static_cast<ZEM_RAW>(kBase64[v & 63]) : '=';
  }
  *out_len = enc_len;
  return 0;
}

int vystdb64_decode_base64(ZEM_RAW* buf, unsigned int in_len, unsigned int* out_len) {
  if (buf == nullptr || in_len < 4) return 1;
  if (out_len == nullptr) return 2;
  // An incomplete last group cannot be decoded; refusing it keeps the
  // reported length true to the bytes written.
  if (in_len % 4 != 0) return 3;
  unsigned int w = 0;
  // Decoding in place works because a group yields at most three bytes for four read, so w never
  // passes r. A bad character in a later group returns 3 after earlier groups were overwritten,
  // with *out_len not set.
  for (unsigned int r = 0; r < in_len; r += 4) {
    unsigned int v = 0;
    int digits = 0;
    for (; digits < 4; ++digits) {
      const ZEM_RAW c = buf[r + digits];
      if (c == '=') break;
      const int d = base64Value(c);
      if (d < 0) return 3;
      v |= unsigned(d) << (18 - 6 * digits);
    }
    // A digit followed by "=" contributes only its leading bits.
    const int bytes = digits * 6 / 8;
    // Two digits give 12 / 8 = 1 byte and three give 18 / 8 = 2. "TQ==" rebuilds v = 0x4D0000 and
    // writes only 0x4D.
    for (int b = 0; b < bytes; ++b) buf[w++] = static_cast<ZEM_RAW>(v >> (16 - 8 * b));
    if (digits < 4) break;
  }
  *out_len = w;
  return 0;
}

}  // extern "C"
