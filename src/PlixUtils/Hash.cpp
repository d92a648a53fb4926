/*
 * Computes three 32-bit hashes, each over a whole buffer in one stateless call, and the SHA-1
 * digest of a message that may arrive in pieces. An SHA1 object gathers bytes into a 64-byte
 * block, folds each full block into five chaining words and keeps the message length in bits for
 * the padding. Input and the stream operators feed it, Result pads once and hands out the words,
 * and Reset must come before the next message.
 */
#include "PlixUtils/Hash.hpp"

#include <cstddef>
#include <cstring>

namespace PlixUtils {

using hash_detail::kGoldenRatio;
using hash_detail::littleEndianWord;
using hash_detail::OsMix;

namespace {

// `bits` must lie in 1 to 31: with 0 the right shift would be by 32, which is undefined for a
// 32-bit value.
std::uint32_t rotateLeft(std::uint32_t v, unsigned bits) {
  return (v << bits) | (v >> (32 - bits));
}

std::uint32_t RwMash(std::uint32_t hash, std::uint32_t word) {
  return rotateLeft(hash, RW_HASH_SHIFT) ^ word;
}

}  // namespace

// The length seeds the hash, so buffers that differ only in trailing zero bytes start from
// different values. Length 0 returns 0 without touching `data`.
std::uint32_t RwHash(const void* data, std::uint64_t length) {
  const unsigned char* p = static_cast<const unsigned char*>(data);
  std::uint32_t h = static_cast<std::uint32_t>(length);
  std::uint64_t groups = length / 4;
  for (; groups > 0; --groups, p += 4) h = RwMash(h, littleEndianWord(p));
  const unsigned tail = static_cast<unsigned>(length % 4);
  if (tail != 0) {
    std::uint32_t t = 0;
    // The first tail byte ends up highest, and the tail is mixed in as one word, just like a full
    // group.
    for (unsigned i = 0; i < tail; ++i) t = (t << RWBITSPERBYTE) | p[i];
    h = RwMash(h, t);
  }
  return h;
}

// Computes h = 5 * h + byte modulo 2^32, so "ab" gives 5 * 97 + 98 = 583. Null and empty text both
// give 0.
std::uint32_t StlHash(const void* data, std::uint64_t length) {
  const unsigned char* p = static_cast<const unsigned char*>(data);
  std::uint32_t h = 0;
  if (p == nullptr) return 0;
  // The text ends at its first zero byte, but never beyond the length the
  // caller vouched for: the buffer need not be terminated.
  for (std::uint64_t i = 0; i < length && p[i] != 0; ++i) h = 5 * h + p[i];
  return h;
}

// Consumes 12 bytes a round, one word into each of a, b and c, then mixes. With 18 bytes, one
// round runs and 6 are left: the switch enters at case 6 and falls through, adding k[5] and k[4]
// to b and k[3] to k[0] to a. The last mix runs even when nothing is left.
std::uint32_t OsHash(const void* data, std::uint64_t length) {
  const unsigned char* k = static_cast<const unsigned char*>(data);
  std::uint32_t a = kGoldenRatio;
  std::uint32_t b = kGoldenRatio;
  std::uint32_t c = 0;
  std::uint64_t left = length;
  while (left >= 12) {
    a += littleEndianWord(k);
    b += littleEndianWord(k + 4);
    c += littleEndianWord(k + 8);
    OsMix(a, b, c);
    k += 12;
    left -= 12;
  }
  c += static_cast<std::uint32_t>(length);
  // The lowest byte of c already holds the length, so the tail's bytes 8-10
  // go one byte higher than their place in the word.
  switch (left) {
    case 11:
      c += static_cast<std::uint32_t>(k[10]) << 24;
      [[fallthrough]];
    case 10:
      c += static_cast<std::uint32_t>(k[9]) << 16;
      [[fallthrough]];
    case 9:
      c += static_cast<std::uint32_t>(k[8]) << 8;
      [[fallthrough]];
    case 8:
      b += static_cast<std::uint32_t>(k[7]) << 24;
      [[fallthrough]];
    case 7:
      b += static_cast<std::uint32_t>(k[6]) << 16;
      [[fallthrough]];
    case 6:
      b += static_cast<std::uint32_t>(k[5]) << 8;
      [[fallthrough]];
    case 5:
      b += k[4];
      [[fallthrough]];
    case 4:
      a += static_cast<std::uint32_t>(k[3]) << 24;
      [[fallthrough]];
    case 3:
      a += static_cast<std::uint32_t>(k[2]) << 16;
      [[fallthrough]];
    case 2:
      a += static_cast<std::uint32_t>(k[1]) << 8;
      [[fallthrough]];
    case 1:
      a += k[0];
      [[fallthrough]];
    default:
      break;
  }
  OsMix(a, b, c);
  return c;
}

SHA1::SHA1() { Reset(); }

void SHA1::Reset() {
  Length_Low = 0;
  Length_High = 0;
  Message_Block_Index = 0;
  std::memset(Message_Block, 0, sizeof Message_Block);
  H[0] = 0x67452301;
  H[1] = 0xEFCDAB89;
  H[2] = 0x98BADCFE;
  H[3] = 0x10325476;
  H[4] = 0xC3D2E1F0;
  Computed = false;
  Corrupted = false;
}

// An empty piece is accepted in any state. Other input after Result marks the object corrupted,
// because the padding is already folded into H, and only Reset clears that.
void SHA1::Input(const unsigned char* bytes, std::uint32_t length) {
  if (length == 0) return;
  if (Computed || Corrupted) {
    Corrupted = true;
    return;
  }
  for (std::uint32_t i = 0; i < length && !Corrupted; ++i) {
    Message_Block[Message_Block_Index++] = bytes[i];
    Length_Low += 8;
    // The count grows in steps of 8, so it wraps to exactly 0, after 2^29 bytes, and the test
    // cannot miss the carry.
    if (Length_Low == 0) {
      ++Length_High;
      // The bit count no longer fits the 64 bits the padding carries.
      if (Length_High == 0) Corrupted = true;
    }
    // Folding at once keeps the index below 64 between calls, which leaves PadMessage room for its
    // first byte.
    if (Message_Block_Index == 64) ProcessMessageBlock();
  }
}

void SHA1::Input(const char* bytes, std::uint32_t length) {
  Input(reinterpret_cast<const unsigned char*>(bytes), length);
}

void SHA1::Input(unsigned char byte) { Input(&byte, 1); }

void SHA1::Input(char byte) { Input(reinterpret_cast<const unsigned char*>(&byte), 1); }

SHA1& SHA1::operator<<(unsigned char byte) {
  Input(byte);
  return *this;
}

SHA1& SHA1::operator<<(char byte) {
  Input(byte);
  return *this;
}

// The terminating zero is not hashed; `text` must not be null.
SHA1& SHA1::operator<<(const char* text) {
  for (; *text != 0; ++text) Input(*text);
  return *this;
}

// Returns false and leaves `digest` untouched when the object is corrupted. Padding happens on the
// first call only, so repeated calls give the same words.
bool SHA1::Result(std::uint32_t digest[5]) {
  if (Corrupted) return false;
  if (!Computed) {
    PadMessage();
    Computed = true;
  }
  for (int i = 0; i < 5; ++i) digest[i] = H[i];
  return true;
}

void SHA1::ProcessMessageBlock() {
  static constexpr std::uint32_t kRoundConstants[4] = {0x5A827999, 0x6ED9EBA1, 0x8F1BBCDC,
                                                       0xCA62C1D6};
  std::uint32_t w[80];
  for (int t = 0; t < 16; ++t) {
    // Words are read big-endian whatever the host order: bytes 61 62 63 80 (hex) become
    // 0x61626380.
    w[t] = static_cast<std::uint32_t>(Message_Block[t * 4]) << 24 |
           static_cast<std::uint32_t>(Message_Block[t * 4 + 1]) << 16 |
           static_cast<std::uint32_t>(Message_Block[t * 4 + 2]) << 8 |
           static_cast<std::uint32_t>(Message_Block[t * 4 + 3]);
  }
  for (int t = 16; t < 80; ++t) w[t] = rotateLeft(w[t - 3] ^ w[t - 8] ^ w[t - 14] ^ w[t - 16], 1);

  std::uint32_t a = H[0], b = H[1], c = H[2], d = H[3], e = H[4];
  for (int t = 0; t < 80; ++t) {
    std::uint32_t f;
    if (t < 20) {
      f = (b & c) | (~b & d);
    } else if (t < 40) {
      f = b ^ c ^ d;
    } else if (t < 60) {
      f = (b & c) | (b & d) | (c & d);
    } else {
      f = b ^ c ^ d;
    }
    // The constant changes every 20 rounds together with f: round 45 uses the majority function
    // and kRoundConstants[2].
    const std::uint32_t temp = rotateLeft(a, 5) + f + e + w[t] + kRoundConstants[t / 20];
    e = d;
    d = c;
    c = rotateLeft(b, 30);
    b = a;
    a = temp;
  }
  H[0] += a;
  H[1] += b;
  H[2] += c;
  H[3] += d;
  H[4] += e;
  Message_Block_Index = 0;
}

void SHA1::PadMessage() {
  // A one bit, zeros, and the 64-bit big-endian bit count in the last eight
  // bytes; when fewer than eight bytes are left, the count goes in a block of
  // its own.
  Message_Block[Message_Block_Index++] = 0x80;
  // With 55 bytes pending the index is now 56 and the count still fits; with 56 pending it is 57,
  // so this block is zero-filled and folded first.
  if (Message_Block_Index > 56) {
    while (Message_Block_Index < 64) Message_Block[Message_Block_Index++] = 0;
    ProcessMessageBlock();
  }
  while (Message_Block_Index < 56) Message_Block[Message_Block_Index++] = 0;
  // The padding bypasses Input, so the count covers the message alone: 3 bytes give 24 in byte 63
  // and zeros in bytes 56 to 62.
  for (int i = 0; i < 4; ++i) {
    Message_Block[56 + i] = static_cast<unsigned char>(Length_High >> (24 - 8 * i));
    Message_Block[60 + i] = static_cast<unsigned char>(Length_Low >> (24 - 8 * i));
  }
  ProcessMessageBlock();
}

}  // namespace PlixUtils
