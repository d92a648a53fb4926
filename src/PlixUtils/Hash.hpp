#pragma once

// Non-cryptographic 32-bit hashes over byte ranges, and a small SHA-1.
//
// OsHash decides which partition a routed row goes to, so its value is part of
// what client and server agree on: it must stay bit for bit as it is. All
// functions are pure, allocate nothing and may run on any thread; a SHA1 object
// is used by one thread at a time.

#include <cstdint>

namespace PlixUtils {

constexpr unsigned RW_HASH_SHIFT = 5;
constexpr unsigned RWBITSPERBYTE = 8;

// Rotate-and-xor hash: length, then each four-byte group read little-endian,
// then the one to three tail bytes read big-endian. `data` may be null when
// `length` is 0.
std::uint32_t RwHash(const void* data, std::uint64_t length);

// h = 5 * h + byte over the bytes before the first zero byte, reading at most
// `length` bytes. A null `data` hashes to 0.
std::uint32_t StlHash(const void* data, std::uint64_t length);

// The lookup2 hash with initial value 0; bytes are unsigned. `data` may be null
// when `length` is 0 (the hash is then 0xBD49D10D).
std::uint32_t OsHash(const void* data, std::uint64_t length);

// OsHash of a text of at most 11 bytes held in registers: bytes 0 to 7 in
// `low` and 8 to 10 in `high`, byte i in bits 8i to 8i + 7 of its word, zero
// past `length`. Inline, so that a renderer hashing short keys row after row
// pays no call and reads back no bytes it has just stored.
inline std::uint32_t OsHashShort(std::uint64_t low, std::uint32_t high, std::uint32_t length);

namespace hash_detail {

constexpr std::uint32_t kGoldenRatio = 0x9E3779B9;

// Bytes are assembled explicitly so the value does not depend on the host's
// byte order or on the alignment of the input.
inline std::uint32_t littleEndianWord(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

inline void OsMix(std::uint32_t& a, std::uint32_t& b, std::uint32_t& c) {
  a = (a - b - c) ^ (c >> 13);
  b = (b - c - a) ^ (a << 8);
  c = (c - a - b) ^ (b >> 13);
  a = (a - b - c) ^ (c >> 12);
  b = (b - c - a) ^ (a << 16);
  c = (c - a - b) ^ (b >> 5);
  a = (a - b - c) ^ (c >> 3);
  b = (b - c - a) ^ (a << 10);
  c = (c - a - b) ^ (b >> 15);
}

}  // namespace hash_detail

inline std::uint32_t OsHashShort(std::uint64_t low, std::uint32_t high, std::uint32_t length) {
  std::uint32_t a = hash_detail::kGoldenRatio + static_cast<std::uint32_t>(low);
  std::uint32_t b = hash_detail::kGoldenRatio + static_cast<std::uint32_t>(low >> 32);
  // Bytes 8 to 10 sit one byte up, above the length.
  std::uint32_t c = length + (high << 8);
  hash_detail::OsMix(a, b, c);
  return c;
}

// SHA-1 of a message fed in pieces. Misuse (input after Result) or a message
// of 2^64 bits or more marks the object Corrupted, after which Result fails.
class SHA1 {
 public:
  SHA1();
  virtual ~SHA1() = default;
  SHA1(const SHA1&) = default;
  SHA1& operator=(const SHA1&) = default;

  // Starts a new message.
  void Reset();

  // Appends `length` bytes; a length of 0 changes nothing, even after Result.
  void Input(const unsigned char* bytes, std::uint32_t length);
  void Input(const char* bytes, std::uint32_t length);
  void Input(unsigned char byte);
  void Input(char byte);

  SHA1& operator<<(unsigned char byte);
  SHA1& operator<<(char byte);
  // Appends the bytes of a zero-terminated text, without the terminator.
  SHA1& operator<<(const char* text);

  // Finishes the message on the first call and fills `digest` with the five
  // words of the hash (the standard's 20 bytes are these words, each written
  // big-endian). Returns false, leaving `digest` alone, when Corrupted.
  bool Result(std::uint32_t digest[5]);

 protected:
  std::uint32_t H[5];                // the intermediate hash value
  std::uint32_t Length_Low;          // message length in bits, low word
  std::uint32_t Length_High;         // message length in bits, high word
  unsigned char Message_Block[64];   // the block being filled
  std::int32_t Message_Block_Index;  // bytes held in Message_Block
  bool Computed;                     // the digest was finalised
  bool Corrupted;                    // misused, or the message got too long

 private:
  void ProcessMessageBlock();
  void PadMessage();
};

}  // namespace PlixUtils
