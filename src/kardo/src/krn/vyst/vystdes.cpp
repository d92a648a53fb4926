/*
 * Encrypts and decrypts byte buffers in place with single DES or two-key triple DES, using look-up
 * tables instead of moving single bits. An exported call expands its key into one or two
 * KeySchedules on the stack, walks the buffer in 8-byte blocks and clears the schedules before
 * returning. Blocks travel as 64-bit numbers: load reads one, desBlock runs sixteen feistel rounds
 * between two permute calls, and store writes the result back. Chaining lives in the buffer loops,
 * so desBlock itself knows nothing of neighbouring blocks. The tables from encode_init are the
 * only shared state and are read-only once built.
 */
#include "kardo/src/krn/vyst/vystdes.h"

#include <stdint.h>
#include <string.h>

namespace {

// The standard tables of FIPS 46-3, bits numbered from 1 at the most
// significant end.
const unsigned char ip[64] = {58, 50, 42, 34, 26, 18, 10, 2, 60, 52, 44, 36, 28, 20, 12, 4,
                              62, 54, 46, 38, 30, 22, 14, 6, 64, 56, 48, 40, 32, 24, 16, 8,
                              57, 49, 41, 33, 25, 17, 9,  1, 59, 51, 43, 35, 27, 19, 11, 3,
                              61, 53, 45, 37, 29, 21, 13, 5, 63, 55, 47, 39, 31, 23, 15, 7};
const unsigned char fp[64] = {40, 8, 48, 16, 56, 24, 64, 32, 39, 7, 47, 15, 55, 23, 63, 31,
                              38, 6, 46, 14, 54, 22, 62, 30, 37, 5, 45, 13, 53, 21, 61, 29,
                              36, 4, 44, 12, 52, 20, 60, 28, 35, 3, 43, 11, 51, 19, 59, 27,
                              34, 2, 42, 10, 50, 18, 58, 26, 33, 1, 41, 9,  49, 17, 57, 25};
// Multiples of 8, the parity bits, do not occur here, which is why they have no effect on the
// result. The first 28 entries form one half and the last 28 the other; vyst_setkey rotates the
// halves separately.
const unsigned char pc1[56] = {57, 49, 41, 33, 25, 17, 9,  1,  58, 50, 42, 34, 26, 18,
                               10, 2,  59, 51, 43, 35, 27, 19, 11, 3,  60, 52, 44, 36,
                               63, 55, 47, 39, 31, 23, 15, 7,  62, 54, 46, 38, 30, 22,
                               14, 6,  61, 53, 45, 37, 29, 21, 13, 5,  28, 20, 12, 4};
// Running totals, not per-round steps, so each subkey is derived straight from the unrotated bits.
// The last total, 28, is a full turn of a half, so round 16 uses the halves as selected.
const unsigned char totrot[16] = {1, 2, 4, 6, 8, 10, 12, 14, 15, 17, 19, 21, 23, 25, 27, 28};
const unsigned char pc2[48] = {14, 17, 11, 24, 1,  5,  3,  28, 15, 6,  21, 10, 23, 19, 12, 4,
                               26, 8,  16, 7,  27, 20, 13, 2,  41, 52, 31, 37, 47, 55, 30, 40,
                               51, 45, 33, 48, 44, 49, 39, 56, 34, 53, 46, 42, 50, 36, 29, 32};
const unsigned char p32i[32] = {16, 7, 20, 21, 29, 12, 28, 17, 1,  15, 23, 26, 5,  18, 31, 10,
                                2,  8, 24, 14, 32, 27, 3,  9,  19, 13, 30, 6,  22, 11, 4,  25};
// Each box is four rows of sixteen stored flat, so an entry sits at 16 * row + column.
const unsigned char s_box[8][64] = {
    {14, 4,  13, 1, 2,  15, 11, 8,  3,  10, 6,  12, 5,  9,  0, 7,  0, 15, 7,  4,  14, 2,
     13, 1,  10, 6, 12, 11, 9,  5,  3,  8,  4,  1,  14, 8,  13, 6, 2,  11, 15, 12, 9,  7,
     3,  10, 5,  0, 15, 12, 8,  2,  4,  9,  1,  7,  5,  11, 3,  14, 10, 0,  6,  13},
    {15, 1,  8,  14, 6,  11, 3,  4,  9,  7, 2,  13, 12, 0, 5,  10, 3,  13, 4,  7,  15, 2,
     8,  14, 12, 0,  1,  10, 6,  9,  11, 5, 0,  14, 7,  11, 10, 4,  13, 1,  5,  8,  12, 6,
     9,  3,  2,  15, 13, 8,  10, 1,  3,  15, 4,  2,  11, 6,  7,  12, 0,  5,  14, 9},
    {10, 0,  9,  14, 6, 3,  15, 5,  1,  13, 12, 7,  11, 4,  2,  8,  13, 7,  0,  9,  3,  4,
     6,  10, 2,  8,  5, 14, 12, 11, 15, 1,  13, 6,  4,  9,  8,  15, 3,  0,  11, 1,  2,  12,
     5,  10, 14, 7,  1, 10, 13, 0,  6,  9,  8,  7,  4,  15, 14, 3,  11, 5,  2,  12},
    {7,  13, 14, 3, 0,  6,  9,  10, 1, 2, 8,  5,  11, 12, 4, 15, 13, 8,  11, 5,  6,  15,
     0,  3,  4,  7, 2,  12, 1,  10, 14, 9, 10, 6,  9,  0,  12, 11, 7,  13, 15, 1,  3,  14,
     5,  2,  8,  4, 3,  15, 0,  6,  10, 1, 13, 8,  9,  4,  5,  11, 12, 7,  2,  14},
    {2,  12, 4,  1,  7,  10, 11, 6,  8, 5,  3,  15, 13, 0,  14, 9,  14, 11, 2,  12, 4,  7,
     13, 1,  5,  0,  15, 10, 3,  9,  8, 6,  4,  2,  1,  11, 10, 13, 7,  8,  15, 9,  12, 5,
     6,  3,  0,  14, 11, 8,  12, 7,  1, 14, 2,  13, 6,  15, 0,  9,  10, 4,  5,  3},
    {12, 1,  10, 15, 9, 2,  6,  8,  0,  13, 3,  4,  14, 7,  5,  11, 10, 15, 4,  2,  7,  12,
     9,  5,  6,  1,  13, 14, 0, 11, 3,  8,  9,  14, 15, 5,  2,  8,  12, 3,  7,  0,  4,  10,
     1,  13, 11, 6,  4,  3,  2, 12, 9,  5,  15, 10, 11, 14, 1,  7,  6,  0,  8,  13},
    {4,  11, 2,  14, 15, 0,  8,  13, 3,  12, 9,  7,  5,  10, 6,  1,  13, 0,  11, 7,  4,  9,
     1,  10, 14, 3,  5,  12, 2,  15, 8,  6,  1,  4,  11, 13, 12, 3,  7,  14, 10, 15, 6,  8,
     0,  5,  9,  2,  6,  11, 13, 8,  1,  4,  10, 7,  9,  5,  0,  15, 14, 2,  3,  12},
    {13, 2,  8,  4, 6,  15, 11, 1,  10, 9, 3,  14, 5,  0,  12, 7,  1,  15, 13, 8,  10, 3,
     7,  4,  12, 5, 6,  11, 0,  14, 9,  2, 7,  11, 4,  1,  9,  12, 14, 2,  0,  6,  10, 13,
     15, 3,  5,  8, 2,  1,  14, 7,  4,  10, 8,  13, 15, 12, 9,  0,  3,  5,  6,  11}};

// The fast tables: sp holds each S-box's output already through the P
// permutation; iperm and fperm give the initial and final permutation of one
// input nibble, so a permutation is sixteen OR-ed look-ups.
struct DesTables {
  // Indexed by S-box and then by its raw six-bit input. The boxes fill disjoint output bits, so
  // feistel can merge their results with OR.
  uint32_t sp[8][64];
  uint64_t iperm[16][16];
  uint64_t fperm[16][16];
};

// Entry [i][j] collects the output bits that nibble i contributes when its value is j, nibble 0
// being the most significant. For ip, perm[0] is 58, so src is 57: nibble 14, mask 8 >> 1 = 4.
// Each table[14][j] whose j has bit 4 set therefore gets the top output bit.
void buildPerm(uint64_t table[16][16], const unsigned char* perm) {
  for (int i = 0; i < 16; ++i) {
    for (int j = 0; j < 16; ++j) {
      uint64_t out = 0;
      for (int k = 0; k < 64; ++k) {
        const int src = perm[k] - 1;
        if ((src >> 2) == i && (j & (8 >> (src & 3))) != 0) out |= 1ull << (63 - k);
      }
      table[i][j] = out;
    }
  }
}

const DesTables& encode_init() {
  static const DesTables tables = [] {
    // The loops and the two buildPerm calls below assign every element, so t needs no clearing
    // first.
    DesTables t;
    // Inverse of P: where each S-box output bit lands.
    int pbox[32];
    // p32i holds each of 1 to 32 once, so every pbox entry is set exactly once. The value 1 stands
    // at index 8, for example, which gives pbox[0] = 8.
    for (int i = 0; i < 32; ++i) {
      for (int j = 0; j < 32; ++j) {
        if (p32i[j] - 1 == i) pbox[i] = j;
      }
    }
    for (int s = 0; s < 8; ++s) {
      for (int in = 0; in < 64; ++in) {
        // The outer two input bits pick the row, the middle four the column. Input 0 of the first
        // box gives row 0, column 0 and value 14, binary 1110; its set bits go to positions 8, 16
        // and 22, so sp[0][0] = 0x00808200.
        const int row = ((in >> 4) & 2) | (in & 1);
        const int col = (in >> 1) & 0x0F;
        const int val = s_box[s][16 * row + col];
        uint32_t out = 0;
        for (int b = 0; b < 4; ++b) {
          if (val & (8 >> b)) out |= 0x80000000u >> pbox[4 * s + b];
        }
        t.sp[s][in] = out;
      }
    }
    buildPerm(t.iperm, ip);
    buildPerm(t.fperm, fp);
    return t;
  }();
  return tables;
}

// 16 subkeys of six bits per byte, one byte per S-box.
struct KeySchedule {
  unsigned char ks[16][8];
};

// Subkeys are stored in encryption order; desBlock reads them backwards to decrypt, so one
// expansion serves both directions. The two work arrays hold one key bit per byte.
void vyst_setkey(KeySchedule* s, const unsigned char key[8]) {
  unsigned char pc1m[56], pcr[56];
  for (int j = 0; j < 56; ++j) {
    // Key bits count from the most significant bit of byte 0: entry 57 becomes index 56, which is
    // byte 7, mask 0x80.
    const int l = pc1[j] - 1;
    pc1m[j] = (key[l >> 3] & (0x80 >> (l & 7))) ? 1 : 0;
  }
  // Needed because the subkey bits below are only OR-ed in.
  memset(s, 0, sizeof *s);
  for (int i = 0; i < 16; ++i) {
    for (int j = 0; j < 56; ++j) {
      int l = j + totrot[i];
      // Each half wraps within itself: in the first round j = 27 gives 28 and wraps to 0, while j
      // = 55 gives 56 and wraps to 28. One subtraction is enough because no total exceeds 28.
      if (j < 28) {
        if (l >= 28) l -= 28;
      } else if (l >= 56) {
        l -= 28;
      }
      pcr[j] = pc1m[l];
    }
    for (int j = 0; j < 48; ++j) {
      if (pcr[pc2[j] - 1]) s->ks[i][j / 6] |= static_cast<unsigned char>(0x20 >> (j % 6));
    }
  }
  memset(pc1m, 0, sizeof pc1m);
  memset(pcr, 0, sizeof pcr);
}

// Takes the nibbles from the top, matching the numbering in buildPerm. The table must come from
// that function.
inline uint64_t permute(const uint64_t table[16][16], uint64_t x) {
  uint64_t out = 0;
  for (int i = 0; i < 16; ++i) out |= table[i][(x >> (60 - 4 * i)) & 0x0F];
  return out;
}

inline uint32_t feistel(const DesTables& t, uint32_t r, const unsigned char k[8]) {
  // The expansion E is two rotations: each S-box reads six consecutive bits
  // of R, the first and last wrapping around.
  uint32_t rt = (r >> 1) | (r << 31);
  // After the right rotation the top six bits are bits 32, 1, 2, 3, 4 and 5 of R, the first group
  // of E. Each later group starts four bits further on, hence the shifts from 26 down to 2; the
  // mask drops bits of neighbouring groups.
  uint32_t v = t.sp[0][((rt >> 26) ^ k[0]) & 0x3F] | t.sp[1][((rt >> 22) ^ k[1]) & 0x3F] |
               t.sp[2][((rt >> 18) ^ k[2]) & 0x3F] | t.sp[3][((rt >> 14) ^ k[3]) & 0x3F] |
               t.sp[4][((rt >> 10) ^ k[4]) & 0x3F] | t.sp[5][((rt >> 6) ^ k[5]) & 0x3F] |
               t.sp[6][((rt >> 2) ^ k[6]) & 0x3F];
  // The eighth group is bits 28 to 32 followed by bit 1, which the left rotation brings together
  // in the low six bits.
  rt = (r << 1) | (r >> 31);
  v |= t.sp[7][(rt ^ k[7]) & 0x3F];
  return v;
}

// Big-endian regardless of the host, because the DES tables number bits from the first byte's top
// bit. Reading byte by byte also removes any alignment requirement on p.
inline uint64_t load(const unsigned char* p) {
  uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v = (v << 8) | p[i];
  return v;
}

inline void store(unsigned char* p, uint64_t v) {
  for (int i = 7; i >= 0; --i) {
    p[i] = static_cast<unsigned char>(v);
    v >>= 8;
  }
}

// Runs one block through the cipher without chaining. Decryption is the same network with the
// subkeys in reverse order, so the round code must stay identical for both directions.
uint64_t desBlock(const KeySchedule& s, uint64_t block, bool decrypt) {
  const DesTables& t = encode_init();
  const uint64_t x = permute(t.iperm, block);
  uint32_t l = static_cast<uint32_t>(x >> 32);
  uint32_t r = static_cast<uint32_t>(x);
  for (int i = 0; i < 16; ++i) {
    const uint32_t tmp = r;
    r = l ^ feistel(t, r, s.ks[decrypt ? 15 - i : i]);
    l = tmp;
  }
  // The halves go in swapped, R first. This cancels the exchange made by the last round, and
  // without it reversing the subkeys would not undo an encryption.
  return permute(t.fperm, (uint64_t(r) << 32) | l);
}

// A null key counts as eight zero bytes; otherwise key must have min(key_len, 8) readable bytes.
void scheduleFromKey(KeySchedule* s, const unsigned char* key, unsigned int key_len) {
  unsigned char k[8] = {};
  if (key != nullptr) memcpy(k, key, key_len < 8 ? key_len : 8);
  vyst_setkey(s, k);
  memset(k, 0, sizeof k);
}

// Requires r to be at most 8, the size of ks. XOR is its own inverse, so encoding and decoding
// share this function as long as both pass the same keystream.
void tailXor(unsigned char* tail, unsigned int r, uint64_t keystream) {
  unsigned char ks[8];
  store(ks, keystream);
  for (unsigned int i = 0; i < r; ++i) tail[i] ^= ks[i];
  memset(ks, 0, sizeof ks);
}

void encodeBuffer(const KeySchedule& s, unsigned char* buf, unsigned int len) {
  uint64_t chain = 0;
  unsigned int i = 0;
  // Since i never exceeds len, len - i cannot wrap, whereas i + 8 could near the top of the range.
  // A length of 13 gives one block and leaves a tail of 5.
  for (; len - i >= 8; i += 8) {
    chain = desBlock(s, load(buf + i) ^ chain, false);
    store(buf + i, chain);
  }
  if (i < len) tailXor(buf + i, len - i, desBlock(s, chain, false));
}

void decodeBuffer(const KeySchedule& s, unsigned char* buf, unsigned int len) {
  uint64_t prev = 0;
  unsigned int i = 0;
  for (; len - i >= 8; i += 8) {
    // The ciphertext must be kept before store overwrites it, because it is the chain value for
    // the next block.
    const uint64_t c = load(buf + i);
    store(buf + i, desBlock(s, c, true) ^ prev);
    prev = c;
  }
  // The tail uses the encryption, not the decryption, of the last block.
  if (i < len) tailXor(buf + i, len - i, desBlock(s, prev, false));
}

// K1 from bytes 0-7, K2 from bytes 8-15, each zero-filled.
void twoKeys(const unsigned char* key, unsigned int key_len, KeySchedule* k1, KeySchedule* k2) {
  // Bytes from 16 on have no effect. A 12-byte key gives K2 four key bytes and four zeros.
  scheduleFromKey(k1, key, key_len);
  scheduleFromKey(k2, key_len > 8 ? key + 8 : nullptr, key_len > 8 ? key_len - 8 : 0);
}

// When both halves of the key are equal, the first two steps cancel and the result is single DES.
uint64_t tripleEncrypt(const KeySchedule& k1, const KeySchedule& k2, uint64_t b) {
  return desBlock(k1, desBlock(k2, desBlock(k1, b, false), true), false);
}

uint64_t tripleDecrypt(const KeySchedule& k1, const KeySchedule& k2, uint64_t b) {
  return desBlock(k1, desBlock(k2, desBlock(k1, b, true), false), true);
}

}  // namespace

extern "C" {

// A null buffer or zero length is a silent no-op, here and in the other exported functions.
void vystebv1__encode_block_v1(const ZEM_RAW* key, unsigned short key_len, ZEM_RAW* buf,
                               unsigned int len) {
  if (buf == nullptr || len == 0) return;
  KeySchedule s;
  scheduleFromKey(&s, key, key_len);
  encodeBuffer(s, buf, len);
  memset(&s, 0, sizeof s);
}

void vystdbv1__decode_block_v1(const ZEM_RAW* key, unsigned short key_len, ZEM_RAW* buf,
                               unsigned int len) {
  if (buf == nullptr || len == 0) return;
  KeySchedule s;
  scheduleFromKey(&s, key, key_len);
  decodeBuffer(s, buf, len);
  memset(&s, 0, sizeof s);
}

// The chain value enters once per block, before the first of three DES steps, so intermediate
// results never reach the buffer.
void vystte__t_encryptoC(const ZEM_RAW* key, unsigned short key_len, ZEM_RAW* buf,
                         unsigned int len) {
  if (buf == nullptr || len == 0) return;
  KeySchedule k1, k2;
  twoKeys(key, key_len, &k1, &k2);
  uint64_t chain = 0;
  unsigned int i = 0;
  for (; len - i >= 8; i += 8) {
    chain = tripleEncrypt(k1, k2, load(buf + i) ^ chain);
    store(buf + i, chain);
  }
  // Without a full block the tail takes the triple encryption of the zero
  // block, as single DES does.
  if (i < len) tailXor(buf + i, len - i, tripleEncrypt(k1, k2, chain));
  memset(&k1, 0, sizeof k1);
  memset(&k2, 0, sizeof k2);
}

void vysttd__t_decryptoC(const ZEM_RAW* key, unsigned short key_len, ZEM_RAW* buf,
                         unsigned int len) {
  if (buf == nullptr || len == 0) return;
  KeySchedule k1, k2;
  twoKeys(key, key_len, &k1, &k2);
  uint64_t prev = 0;
  unsigned int i = 0;
  for (; len - i >= 8; i += 8) {
    const uint64_t c = load(buf + i);
    store(buf + i, tripleDecrypt(k1, k2, c) ^ prev);
    prev = c;
  }
  // Encrypts even though this is the decrypting side: it has to rebuild the keystream that
  // vystte__t_encryptoC XORed onto the tail.
  if (i < len) tailXor(buf + i, len - i, tripleEncrypt(k1, k2, prev));
  memset(&k1, 0, sizeof k1);
  memset(&k2, 0, sizeof k2);
}

void vystte__t_encryptiC(const ZEM_RAW* key, unsigned short key_len, ZEM_RAW* buf,
                         unsigned int len) {
  if (buf == nullptr || len == 0) return;
  KeySchedule k1, k2;
  twoKeys(key, key_len, &k1, &k2);
  // Each pass covers the whole buffer, tail included, and restarts from a zero chain. The first
  // full block therefore equals the outer-chaining result; later blocks chain differently.
  encodeBuffer(k1, buf, len);
  decodeBuffer(k2, buf, len);
  encodeBuffer(k1, buf, len);
  memset(&k1, 0, sizeof k1);
  memset(&k2, 0, sizeof k2);
}

void vysttd__t_decryptiC(const ZEM_RAW* key, unsigned short key_len, ZEM_RAW* buf,
                         unsigned int len) {
  if (buf == nullptr || len == 0) return;
  KeySchedule k1, k2;
  twoKeys(key, key_len, &k1, &k2);
  // Undoes the passes last to first. The middle one becomes an encode because encryption used a
  // decode there.
  decodeBuffer(k1, buf, len);
  encodeBuffer(k2, buf, len);
  decodeBuffer(k1, buf, len);
  memset(&k1, 0, sizeof k1);
  memset(&k2, 0, sizeof k2);
}

}  // extern "C"
