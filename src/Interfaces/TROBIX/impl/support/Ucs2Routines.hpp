#pragma once
// The UCS-2 layer of the legacy encoding routines: zero-terminated string
// functions on 16-bit units in the processor's byte order, conversions between
// single-byte text and UCS-2 or UCS-4 (plain or through a code page), fills,
// string information and case mapping.
//
// Every function accepts unaligned unit pointers: units are read and written
// byte-wise, never through a misaligned 16-bit access. All functions are
// reentrant; the process-wide code page pointer is swapped atomically.
// Lengths are unsigned 32-bit counts; conversions count characters (units),
// fills and string information count bytes.

#include <array>
#include <cstdint>

namespace support {
namespace legacy {

union tsp81_UCS2Char {
  std::uint16_t s;
  unsigned char c[2];
};

union tsp81_UCS4Char {
  std::uint32_t s;
  unsigned char c[4];
};

// A single-byte code page: `map` gives the UCS-2 character of every byte
// value; `mapchar` is written for a UCS-2 value that no byte maps to (0: no
// replacement, the conversion stops instead).
struct tsp81_CodePage {
  char name[65];
  std::uint16_t map[256];
  unsigned char mapchar;
};

// The process-wide code page, null at start. Nothing in the library sets it.
const tsp81_CodePage* sp81GetCodePage();
// Installs `codePage` (borrowed; it must outlive every conversion that may
// still use it) and returns the previous one.
const tsp81_CodePage* sp81SetCodePage(const tsp81_CodePage* codePage);

extern const tsp81_UCS2Char sp81UCS2EmptyString[1];

// ---- Zero-terminated strings in the processor's byte order ----
std::uint32_t sp81UCS2strlen(const tsp81_UCS2Char* s);
// Difference of the first differing units (s1's minus s2's), 0 when equal.
int sp81UCS2strcmp(const tsp81_UCS2Char* s1, const tsp81_UCS2Char* s2);
int sp81UCS2strncmp(const tsp81_UCS2Char* s1, const tsp81_UCS2Char* s2, std::uint32_t n);
// The first unit equal to c before the terminator, else null.
tsp81_UCS2Char* sp81UCS2strchr(const tsp81_UCS2Char* s, std::uint16_t c);
tsp81_UCS2Char* sp81UCS2strnchr(const tsp81_UCS2Char* s, std::uint16_t c, std::uint32_t n);
// The last unit equal to c before the terminator, else null.
tsp81_UCS2Char* sp81UCS2strrchr(const tsp81_UCS2Char* s, std::uint16_t c);
// As sp81UCS2strrchr, but only when the match lies among the last n units.
tsp81_UCS2Char* sp81UCS2strnrchr(const tsp81_UCS2Char* s, std::uint16_t c, std::uint32_t n);
tsp81_UCS2Char* sp81UCS2strcpy(tsp81_UCS2Char* dest, const tsp81_UCS2Char* src);
// Copies at most n units and zero-fills the rest of them when src ends early;
// adds no terminator after n units.
tsp81_UCS2Char* sp81UCS2strncpy(tsp81_UCS2Char* dest, const tsp81_UCS2Char* src, std::uint32_t n);
tsp81_UCS2Char* sp81UCS2strcat(tsp81_UCS2Char* dest, const tsp81_UCS2Char* src);
// Appends at most n units of src and a terminator; nothing for n 0.
tsp81_UCS2Char* sp81UCS2strncat(tsp81_UCS2Char* dest, const tsp81_UCS2Char* src, std::uint32_t n);

// ---- Conversions (counts in characters; `littleEndian` selects the order) ----
// Each byte becomes one unit; converts min(destLen, srcLen) and returns it.
std::uint32_t sp81ASCIItoUCS2(tsp81_UCS2Char* dest, std::uint32_t destLen, bool littleEndian,
                              std::uint32_t* destOut, const unsigned char* src, std::uint32_t srcLen);
// With a code page each unit is the page's map entry of the byte.
std::uint32_t sp81AnyASCIItoUCS2(tsp81_UCS2Char* dest, std::uint32_t destLen, bool littleEndian,
                                 std::uint32_t* destOut, const unsigned char* src, std::uint32_t srcLen,
                                 const tsp81_CodePage* codePage);
std::uint32_t sp81ASCIItoUCS4(tsp81_UCS4Char* dest, std::uint32_t destLen, bool littleEndian,
                              std::uint32_t* destOut, const unsigned char* src, std::uint32_t srcLen);
std::uint32_t sp81AnyASCIItoUCS4(tsp81_UCS4Char* dest, std::uint32_t destLen, bool littleEndian,
                                 std::uint32_t* destOut, const unsigned char* src, std::uint32_t srcLen,
                                 const tsp81_CodePage* codePage);
// Units below 0x100 become their low byte. At the first other unit the
// conversion stops: *destOut receives the bytes written and the result is
// that count plus 1, so a result above *destOut means failure.
std::uint32_t sp81UCS2toASCII(unsigned char* dest, std::uint32_t destLen, std::uint32_t* destOut,
                              const tsp81_UCS2Char* src, std::uint32_t srcLen, bool littleEndian);
// With a code page every unit becomes the first byte mapping to it, else
// `mapchar`; without a replacement the conversion stops as above.
std::uint32_t sp81AnyUCS2toASCII(unsigned char* dest, std::uint32_t destLen, std::uint32_t* destOut,
                                 const tsp81_UCS2Char* src, std::uint32_t srcLen, bool littleEndian,
                                 const tsp81_CodePage* codePage);
// 0 without code page or for an empty text; else the number of units needing
// the replacement byte, or (without one) the 1-based position of the first
// unit that cannot be mapped.
std::uint32_t sp81TestAnyUCS2toASCII(const tsp81_UCS2Char* src, std::uint32_t srcLen, bool littleEndian,
                                     const tsp81_CodePage* codePage);
bool sp81IsUCS2MappedIntoCodePage(const tsp81_CodePage* codePage, std::uint16_t value,
                                  unsigned char* byte);

// Writes min(count, units that fit into *remaining bytes) pad units (pad byte
// as lowest byte, other bytes 0) and advances *target and *remaining.
void sp81UCS2FillString(void** target, std::uint32_t* remaining, std::uint32_t count, char padChar,
                        bool littleEndian);
void sp81UCS4FillString(void** target, std::uint32_t* remaining, std::uint32_t count, char padChar,
                        bool littleEndian);

// Measures a UCS-2 (UCS-4) text up to its first zero unit. `lengthInBytes`
// says whether `length` counts bytes (a partial last unit sets *exhausted) or
// units. Returns non-zero when the text is corrupted or exhausted.
int sp81UCS2StringInfo(const void* buffer, std::uint32_t length, bool lengthInBytes,
                       std::uint32_t* charLength, std::uint32_t* byteLength, bool* isTerminated,
                       bool* isCorrupted, bool* isExhausted);
int sp81UCS4StringInfo(const void* buffer, std::uint32_t length, bool lengthInBytes,
                       std::uint32_t* charLength, std::uint32_t* byteLength, bool* isTerminated,
                       bool* isCorrupted, bool* isExhausted);

// ---- Case mapping (simple one-to-one mappings of the Unicode 3.0 database) ----
// Pages indexed by the high byte; a null page maps its values to themselves.
extern const std::array<const std::uint16_t*, 256> sp81UCS2UpperCaseMap;
extern const std::array<const std::uint16_t*, 256> sp81UCS2LowerCaseMap;

std::uint16_t sp81UCS2ToUpper(std::uint16_t value);
std::uint16_t sp81UCS2ToLower(std::uint16_t value);
// In place over every whole big-endian (Swapped: little-endian) unit.
void sp81UCS2StringToupper(void* buffer, std::uint32_t byteLength);
void sp81UCS2StringTolower(void* buffer, std::uint32_t byteLength);
void sp81UCS2SwappedStringToupper(void* buffer, std::uint32_t byteLength);
void sp81UCS2SwappedStringTolower(void* buffer, std::uint32_t byteLength);
// Upper-cases every unit outside single- or double-quoted parts; `lowByteIndex`
// is 1 for big-endian and 0 for little-endian units.
void sp81AnyUCS2QuotedStringToupper(void* buffer, std::uint32_t unitCount, int lowByteIndex);
void sp81UCS2QuotesContainingStringToupper(void* buffer, std::uint32_t byteLength);
void sp81UCS2QuotesContainingSwappedStringToupper(void* buffer, std::uint32_t byteLength);

namespace impl {
constexpr bool kNativeLittleEndian = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;

// Byte-wise unit access in a given order, safe at any address.
inline std::uint16_t loadUnit(const void* p, bool littleEndian) {
  const unsigned char* b = static_cast<const unsigned char*>(p);
  return littleEndian ? static_cast<std::uint16_t>(b[0] | (b[1] << 8))
                      : static_cast<std::uint16_t>((b[0] << 8) | b[1]);
}
inline void storeUnit(void* p, std::uint16_t v, bool littleEndian) {
  unsigned char* b = static_cast<unsigned char*>(p);
  b[littleEndian ? 0 : 1] = static_cast<unsigned char>(v & 0xFF);
  b[littleEndian ? 1 : 0] = static_cast<unsigned char>(v >> 8);
}
inline std::uint32_t loadUnit4(const void* p, bool littleEndian) {
  const unsigned char* b = static_cast<const unsigned char*>(p);
  return littleEndian ? (std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8 | std::uint32_t(b[2]) << 16 |
                         std::uint32_t(b[3]) << 24)
                      : (std::uint32_t(b[0]) << 24 | std::uint32_t(b[1]) << 16 |
                         std::uint32_t(b[2]) << 8 | std::uint32_t(b[3]));
}
inline void storeUnit4(void* p, std::uint32_t v, bool littleEndian) {
  unsigned char* b = static_cast<unsigned char*>(p);
  for (int i = 0; i < 4; ++i) {
    b[littleEndian ? i : 3 - i] = static_cast<unsigned char>(v >> (8 * i));
  }
}
}  // namespace impl

}  // namespace legacy
}  // namespace support
