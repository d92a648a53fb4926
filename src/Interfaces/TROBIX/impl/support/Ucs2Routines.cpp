/*
 * Implements string functions on 16-bit units, conversions between single-byte text and 2- or
 * 4-byte units, pad fills and string measuring. The string functions reach their units through
 * get, put and at, in native order, while conversions and fills take the byte order as an argument
 * and use the load and store helpers of impl. Plain conversions share code with the code-page
 * ones: towards wider units they pass a null page on, and sp81AnyUCS2toASCII falls back to
 * sp81UCS2toASCII without a page. The only shared state is the process-wide code page pointer,
 * which no conversion here reads; a caller passes the page it wants.
 */
#include "Interfaces/TROBIX/impl/support/Ucs2Routines.hpp"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace support {
namespace legacy {

namespace {

std::atomic<const tsp81_CodePage*> g_codePage{nullptr};

// Native-order unit access through memcpy, so misaligned pointers are fine.
std::uint16_t get(const tsp81_UCS2Char* s, std::uint32_t i) {
  std::uint16_t v;
  // The index is widened before doubling, since 2 * i in 32 bits would wrap to 0 for i =
  // 0x80000000.
  std::memcpy(&v, reinterpret_cast<const unsigned char*>(s) + 2 * std::size_t(i), 2);
  return v;
}
void put(tsp81_UCS2Char* s, std::uint32_t i, std::uint16_t v) {
  std::memcpy(reinterpret_cast<unsigned char*>(s) + 2 * std::size_t(i), &v, 2);
}
// Drops const as the C library's strchr does, so the search functions can return a writable
// pointer into a const argument; writing through it is allowed only if the string itself is
// writable.
tsp81_UCS2Char* at(const tsp81_UCS2Char* s, std::uint32_t i) {
  return reinterpret_cast<tsp81_UCS2Char*>(
      const_cast<unsigned char*>(reinterpret_cast<const unsigned char*>(s)) + 2 * std::size_t(i));
}

}  // namespace

const tsp81_UCS2Char sp81UCS2EmptyString[1] = {{0}};

const tsp81_CodePage* sp81GetCodePage() { return g_codePage.load(std::memory_order_acquire); }

// The release half of the exchange pairs with the acquire load in sp81GetCodePage, so a thread
// that reads the new pointer also sees the page contents filled in before the call.
const tsp81_CodePage* sp81SetCodePage(const tsp81_CodePage* codePage) {
  return g_codePage.exchange(codePage, std::memory_order_acq_rel);
}

std::uint32_t sp81UCS2strlen(const tsp81_UCS2Char* s) {
  std::uint32_t n = 0;
  while (get(s, n) != 0) ++n;
  return n;
}

int sp81UCS2strcmp(const tsp81_UCS2Char* s1, const tsp81_UCS2Char* s2) {
  for (std::uint32_t i = 0;; ++i) {
    const std::uint16_t a = get(s1, i);
    const std::uint16_t b = get(s2, i);
    if (a != b) return int(a) - int(b);
    // Both units are equal here, so a zero ends both strings at once; a shorter string has already
    // differed above, as "ab" against "abc" gives 0 - 99.
    if (a == 0) return 0;
  }
}

int sp81UCS2strncmp(const tsp81_UCS2Char* s1, const tsp81_UCS2Char* s2, std::uint32_t n) {
  for (std::uint32_t i = 0; i < n; ++i) {
    const std::uint16_t a = get(s1, i);
    const std::uint16_t b = get(s2, i);
    if (a != b) return int(a) - int(b);
    if (a == 0) return 0;
  }
  return 0;
}

tsp81_UCS2Char* sp81UCS2strchr(const tsp81_UCS2Char* s, std::uint16_t c) {
  for (std::uint32_t i = 0;; ++i) {
    const std::uint16_t v = get(s, i);
    // Testing the terminator first makes a search for c = 0 return null, where the C strchr would
    // return the terminator's address.
    if (v == 0) return nullptr;
    if (v == c) return at(s, i);
  }
}

tsp81_UCS2Char* sp81UCS2strnchr(const tsp81_UCS2Char* s, std::uint16_t c, std::uint32_t n) {
  for (std::uint32_t i = 0; i < n; ++i) {
    const std::uint16_t v = get(s, i);
    if (v == 0) return nullptr;
    if (v == c) return at(s, i);
  }
  return nullptr;
}

tsp81_UCS2Char* sp81UCS2strrchr(const tsp81_UCS2Char* s, std::uint16_t c) {
  tsp81_UCS2Char* found = nullptr;
  for (std::uint32_t i = 0;; ++i) {
    const std::uint16_t v = get(s, i);
    if (v == 0) return found;
    if (v == c) found = at(s, i);
  }
}

tsp81_UCS2Char* sp81UCS2strnrchr(const tsp81_UCS2Char* s, std::uint16_t c, std::uint32_t n) {
  // The window is the last n units before the terminator: for "abcb" and n = 2, len is 4 and first
  // is 2, so indices 3 and 2 are looked at. An n above the length searches the whole string.
  const std::uint32_t len = sp81UCS2strlen(s);
  const std::uint32_t first = len > n ? len - n : 0;
  for (std::uint32_t i = len; i > first; --i) {
    if (get(s, i - 1) == c) return at(s, i - 1);
  }
  return nullptr;
}

// dest needs room for the text and its terminator and must not begin inside src: the forward copy
// would overwrite the terminator before reading it, and the loop would run on.
tsp81_UCS2Char* sp81UCS2strcpy(tsp81_UCS2Char* dest, const tsp81_UCS2Char* src) {
  std::uint32_t i = 0;
  for (;; ++i) {
    const std::uint16_t v = get(src, i);
    put(dest, i, v);
    if (v == 0) break;
  }
  return dest;
}

tsp81_UCS2Char* sp81UCS2strncpy(tsp81_UCS2Char* dest, const tsp81_UCS2Char* src, std::uint32_t n) {
  std::uint32_t i = 0;
  for (; i < n; ++i) {
    const std::uint16_t v = get(src, i);
    if (v == 0) break;
    put(dest, i, v);
  }
  for (; i < n; ++i) put(dest, i, 0);
  return dest;
}

tsp81_UCS2Char* sp81UCS2strcat(tsp81_UCS2Char* dest, const tsp81_UCS2Char* src) {
  sp81UCS2strcpy(at(dest, sp81UCS2strlen(dest)), src);
  return dest;
}

// May write n + 1 units behind the old text, because the terminator comes on top of the n copied
// ones: "x" plus "ab" with n = 1 gives "xa" and a zero at index 2.
tsp81_UCS2Char* sp81UCS2strncat(tsp81_UCS2Char* dest, const tsp81_UCS2Char* src, std::uint32_t n) {
  if (n == 0) return dest;
  const std::uint32_t start = sp81UCS2strlen(dest);
  std::uint32_t i = 0;
  for (; i < n; ++i) {
    const std::uint16_t v = get(src, i);
    if (v == 0) break;
    put(dest, start + i, v);
  }
  put(dest, start + i, 0);
  return dest;
}

std::uint32_t sp81ASCIItoUCS2(tsp81_UCS2Char* dest, std::uint32_t destLen, bool littleEndian,
                              std::uint32_t* destOut, const unsigned char* src, std::uint32_t srcLen) {
  return sp81AnyASCIItoUCS2(dest, destLen, littleEndian, destOut, src, srcLen, nullptr);
}

// A null codePage means that a byte keeps its value as the unit, not a fallback to the
// process-wide page. Zero bytes are converted like others, and a short target just ends the loop,
// so compare the result with srcLen to notice a cut.
std::uint32_t sp81AnyASCIItoUCS2(tsp81_UCS2Char* dest, std::uint32_t destLen, bool littleEndian,
                                 std::uint32_t* destOut, const unsigned char* src, std::uint32_t srcLen,
                                 const tsp81_CodePage* codePage) {
  const std::uint32_t n = std::min(destLen, srcLen);
  unsigned char* out = reinterpret_cast<unsigned char*>(dest);
  for (std::uint32_t i = 0; i < n; ++i) {
    const std::uint16_t v = codePage ? codePage->map[src[i]] : src[i];
    impl::storeUnit(out + 2 * std::size_t(i), v, littleEndian);
  }
  if (destOut) *destOut = n;
  return n;
}

std::uint32_t sp81ASCIItoUCS4(tsp81_UCS4Char* dest, std::uint32_t destLen, bool littleEndian,
                              std::uint32_t* destOut, const unsigned char* src, std::uint32_t srcLen) {
  return sp81AnyASCIItoUCS4(dest, destLen, littleEndian, destOut, src, srcLen, nullptr);
}

std::uint32_t sp81AnyASCIItoUCS4(tsp81_UCS4Char* dest, std::uint32_t destLen, bool littleEndian,
                                 std::uint32_t* destOut, const unsigned char* src, std::uint32_t srcLen,
                                 const tsp81_CodePage* codePage) {
  const std::uint32_t n = std::min(destLen, srcLen);
  unsigned char* out = reinterpret_cast<unsigned char*>(dest);
  for (std::uint32_t i = 0; i < n; ++i) {
    const std::uint32_t v = codePage ? codePage->map[src[i]] : src[i];
    impl::storeUnit4(out + 4 * std::size_t(i), v, littleEndian);
  }
  if (destOut) *destOut = n;
  return n;
}

std::uint32_t sp81UCS2toASCII(unsigned char* dest, std::uint32_t destLen, std::uint32_t* destOut,
                              const tsp81_UCS2Char* src, std::uint32_t srcLen, bool littleEndian) {
  const std::uint32_t n = std::min(destLen, srcLen);
  const unsigned char* in = reinterpret_cast<const unsigned char*>(src);
  for (std::uint32_t i = 0; i < n; ++i) {
    const std::uint16_t v = impl::loadUnit(in + 2 * std::size_t(i), littleEndian);
    // Units 0x0041 0x0100 0x0042 stop here at i = 1 with *destOut 1 and result 2. A caller that
    // passes no destOut cannot tell this from two converted units.
    if (v > 0xFF) {
      if (destOut) *destOut = i;
      return i + 1;
    }
    dest[i] = static_cast<unsigned char>(v);
  }
  if (destOut) *destOut = n;
  return n;
}

// Scans the 256 entries upwards, so the lowest byte wins if several map to the value. *byte is
// left untouched when nothing matches; codePage must not be null.
bool sp81IsUCS2MappedIntoCodePage(const tsp81_CodePage* codePage, std::uint16_t value,
                                  unsigned char* byte) {
  for (int b = 0; b < 256; ++b) {
    if (codePage->map[b] == value) {
      if (byte) *byte = static_cast<unsigned char>(b);
      return true;
    }
  }
  return false;
}

std::uint32_t sp81AnyUCS2toASCII(unsigned char* dest, std::uint32_t destLen, std::uint32_t* destOut,
                                 const tsp81_UCS2Char* src, std::uint32_t srcLen, bool littleEndian,
                                 const tsp81_CodePage* codePage) {
  if (!codePage) return sp81UCS2toASCII(dest, destLen, destOut, src, srcLen, littleEndian);
  const std::uint32_t n = std::min(destLen, srcLen);
  const unsigned char* in = reinterpret_cast<const unsigned char*>(src);
  for (std::uint32_t i = 0; i < n; ++i) {
    const std::uint16_t v = impl::loadUnit(in + 2 * std::size_t(i), littleEndian);
    unsigned char b = 0;
    if (!sp81IsUCS2MappedIntoCodePage(codePage, v, &b)) {
      if (codePage->mapchar == 0) {
        if (destOut) *destOut = i;
        return i + 1;
      }
      b = codePage->mapchar;
    }
    dest[i] = b;
  }
  if (destOut) *destOut = n;
  return n;
}

std::uint32_t sp81TestAnyUCS2toASCII(const tsp81_UCS2Char* src, std::uint32_t srcLen, bool littleEndian,
                                     const tsp81_CodePage* codePage) {
  if (!codePage || srcLen == 0) return 0;
  const unsigned char* in = reinterpret_cast<const unsigned char*>(src);
  std::uint32_t replaced = 0;
  for (std::uint32_t i = 0; i < srcLen; ++i) {
    const std::uint16_t v = impl::loadUnit(in + 2 * std::size_t(i), littleEndian);
    if (!sp81IsUCS2MappedIntoCodePage(codePage, v, nullptr)) {
      // mapchar fixes the meaning of the result for the whole call: a position when it is zero, a
      // count otherwise. The two cannot mix, since the counter moves only when there is a
      // replacement byte.
      if (codePage->mapchar == 0) return i + 1;
      ++replaced;
    }
  }
  return replaced;
}

void sp81UCS2FillString(void** target, std::uint32_t* remaining, std::uint32_t count, char padChar,
                        bool littleEndian) {
  // With 5 bytes left and count 3, n is 2: four bytes are written and *remaining drops to 1.
  // Because 2 * n cannot exceed *remaining, the subtraction below cannot wrap.
  const std::uint32_t n = std::min(count, *remaining / 2);
  unsigned char* out = static_cast<unsigned char*>(*target);
  for (std::uint32_t i = 0; i < n; ++i) {
    // The cast keeps a pad byte from 0x80 up from being sign-extended where char is signed; 0xE9
    // has to become 0x00E9, not 0xFFE9.
    impl::storeUnit(out + 2 * std::size_t(i), static_cast<unsigned char>(padChar), littleEndian);
  }
  *target = out + 2 * std::size_t(n);
  *remaining -= 2 * n;
}

void sp81UCS4FillString(void** target, std::uint32_t* remaining, std::uint32_t count, char padChar,
                        bool littleEndian) {
  const std::uint32_t n = std::min(count, *remaining / 4);
  unsigned char* out = static_cast<unsigned char*>(*target);
  for (std::uint32_t i = 0; i < n; ++i) {
    impl::storeUnit4(out + 4 * std::size_t(i), static_cast<unsigned char>(padChar), littleEndian);
  }
  *target = out + 4 * std::size_t(n);
  *remaining -= 4 * n;
}

namespace {

// Shared by the UCS-2 and UCS-4 entry points, which differ just in unit. A zero unit is zero in
// either byte order, so no order has to be given. All five outputs are written unconditionally and
// must be valid pointers; *isCorrupted is always false, as no unit value is rejected.
int fixedUnitStringInfo(const void* buffer, std::uint32_t length, bool lengthInBytes, std::uint32_t unit,
                        std::uint32_t* charLength, std::uint32_t* byteLength, bool* isTerminated,
                        bool* isCorrupted, bool* isExhausted) {
  std::uint32_t units = length;
  bool exhausted = false;
  if (lengthInBytes) {
    // Five bytes of UCS-2 give units = 2 and exhausted = true; the odd byte is not examined.
    units = length / unit;
    exhausted = (length % unit) != 0;
  }
  const unsigned char* in = static_cast<const unsigned char*>(buffer);
  bool terminated = false;
  std::uint32_t count = 0;
  for (; count < units; ++count) {
    const unsigned char* p = in + std::size_t(count) * unit;
    bool zero = true;
    for (std::uint32_t k = 0; k < unit; ++k) zero = zero && p[k] == 0;
    if (zero) {
      terminated = true;
      break;
    }
  }
  // A unit found before the end of the length makes a partial tail irrelevant.
  if (terminated) exhausted = false;
  *charLength = count;
  *byteLength = count * unit;
  *isTerminated = terminated;
  *isCorrupted = false;
  *isExhausted = exhausted;
  return exhausted ? 1 : 0;
}

}  // namespace

int sp81UCS2StringInfo(const void* buffer, std::uint32_t length, bool lengthInBytes,
                       std::uint32_t* charLength, std::uint32_t* byteLength, bool* isTerminated,
                       bool* isCorrupted, bool* isExhausted) {
  return fixedUnitStringInfo(buffer, length, lengthInBytes, 2, charLength, byteLength, isTerminated,
                             isCorrupted, isExhausted);
}

int sp81UCS4StringInfo(const void* buffer, std::uint32_t length, bool lengthInBytes,
                       std::uint32_t* charLength, std::uint32_t* byteLength, bool* isTerminated,
                       bool* isCorrupted, bool* isExhausted) {
  return fixedUnitStringInfo(buffer, length, lengthInBytes, 4, charLength, byteLength, isTerminated,
                             isCorrupted, isExhausted);
}

}  // namespace legacy
}  // namespace support
