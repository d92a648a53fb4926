/*
 * Implements the C string functions for UTF-16 units, with byte versions of the bounded and
 * reentrant ones. The templates above the extern "C" block hold the shared logic and the exported
 * names pass their arguments on. boundedLength is the base of the bounded forms: a result equal to
 * the limit means that no terminator was found within it, which is how they tell text that fits
 * from text that does not. Only strtokU16 keeps state between calls, in strtok_position.
 */
#include "kardo/src/i18n/zemu16/u16_str.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>

// Every operation that has a UTF-16 and a byte form is written once over the
// unit type, so the two forms cannot drift apart.
namespace {

constexpr int kRange = 34;  // ERANGE, the value callers test for

template <typename C>
size_t lengthOf(const C* s) {
  const C* p = s;
  while (*p != 0) ++p;
  return static_cast<size_t>(p - s);
}

// The limit is tested before the unit is read, so s needs no terminator within maxsize units and
// nothing behind them is touched.
template <typename C>
size_t boundedLength(const C* s, size_t maxsize) {
  size_t n = 0;
  while (n < maxsize && s[n] != 0) ++n;
  return n;
}

// The terminator of set is not a member, so c == 0 gives false. Loops that run while a unit is not
// in the set therefore need their own test for 0.
template <typename C>
bool inSet(C c, const C* set) {
  for (; *set != 0; ++set)
    if (*set == c) return true;
  return false;
}

// With "a,,b" and a comma, the first call returns "a" and leaves *save_ptr at the second comma.
// The next skips that comma, returns "b" and sets *save_ptr to null. A third call with a null s
// then ends in EINVAL.
template <typename C>
C* tokenize(C* s, const C* delim, C** save_ptr) {
  if (s == nullptr) {
    s = *save_ptr;
    if (s == nullptr) {
      errno = EINVAL;
      return nullptr;
    }
  }
  while (*s != 0 && inSet(*s, delim)) ++s;
  if (*s == 0) {
    *save_ptr = nullptr;
    return nullptr;
  }
  C* end = s;
  while (*end != 0 && !inSet(*end, delim)) ++end;
  if (*end == 0) {
    *save_ptr = nullptr;
  } else {
    *end = 0;
    *save_ptr = end + 1;
  }
  return s;
}

template <typename C>
int boundedCopy(C* dst, size_t s1max, const C* src) {
  if (s1max == 0) return 0;
  const size_t len = boundedLength(src, s1max);
  // A length below s1max means that the terminator was seen in range, so len + 1 units fit.
  if (len < s1max) {
    memcpy(dst, src, (len + 1) * sizeof(C));
    return 0;
  }
  // The text does not fit: the destination ends up empty, never cut.
  memcpy(dst, src, s1max * sizeof(C));
  // This zero makes dst empty, but the units behind it have already been overwritten with the
  // start of src.
  dst[0] = 0;
  return kRange;
}

template <typename C>
int boundedCopyN(C* dst, size_t s1max, const C* src, size_t n) {
  // m is the number of units to fill, terminator included; n + 1 cannot overflow because n is
  // below s1max here. For "abcd", n = 2 and s1max = 8 give m = 3 and "ab" with result 0, while n =
  // 5 and s1max = 3 give the same text with result 34.
  const size_t m = n < s1max ? n + 1 : s1max;
  if (m == 0) return 0;
  const size_t len = boundedLength(src, m);
  if (len < m) {
    memcpy(dst, src, (len + 1) * sizeof(C));
    return 0;
  }
  memcpy(dst, src, (m - 1) * sizeof(C));
  dst[m - 1] = 0;
  // A cut the caller asked for with n is fine; one forced by the capacity
  // loses text the caller wanted and is reported.
  return n < s1max ? 0 : kRange;
}

template <typename C>
int boundedAppend(C* dest, size_t s1max, const C* src, size_t n, bool limited) {
  const size_t l = boundedLength(dest, s1max);
  // Also taken for s1max 0, so appending reports 34 where the copy functions return 0.
  if (l == s1max) return kRange;
  // At least 1, and it includes the place for the terminator.
  const size_t room = s1max - l;
  const size_t srclen = boundedLength(src, room);
  // Either condition keeps take below room, so the terminator lands inside s1max. With "ab" in 5
  // units room is 3: appending "cdef" with n = 2 gives "abcd", but with n = 3 no place is left for
  // the terminator and dest is emptied.
  if ((limited && n < room) || srclen < room) {
    const size_t take = limited && n < srclen ? n : srclen;
    memcpy(dest + l, src, take * sizeof(C));
    dest[l + take] = 0;
    return 0;
  }
  dest[0] = 0;
  return kRange;
}

utf16_t* strtok_position = nullptr;

}  // namespace

extern "C" {

size_t strlenU16(const utf16_t* s) { return lengthOf(s); }
size_t strnlenU16(const utf16_t* s, size_t maxsize) { return boundedLength(s, maxsize); }
size_t strnlenRFB(const char* s, size_t maxsize) { return boundedLength(s, maxsize); }

utf16_t* strcpyU16(utf16_t* dest, const utf16_t* src) {
  // memmove allows src and dest to overlap; the length is measured before anything moves.
  memmove(dest, src, (lengthOf(src) + 1) * sizeof(utf16_t));
  return dest;
}

utf16_t* strncpyU16(utf16_t* dest, const utf16_t* src, size_t n) {
  const size_t len = boundedLength(src, n);
  memcpy(dest, src, len * sizeof(utf16_t));
  for (size_t i = len; i < n; ++i) dest[i] = 0;
  return dest;
}

utf16_t* strcatU16(utf16_t* dest, const utf16_t* src) {
  strcpyU16(dest + lengthOf(dest), src);
  return dest;
}

utf16_t* strncatU16(utf16_t* dest, const utf16_t* src, size_t n) {
  // The caller must provide space for the old text, up to n more units and a terminator, since no
  // capacity is checked here.
  utf16_t* end = dest + lengthOf(dest);
  const size_t len = boundedLength(src, n);
  memcpy(end, src, len * sizeof(utf16_t));
  end[len] = 0;
  return dest;
}

int strcmpU16(const utf16_t* s1, const utf16_t* s2) {
  // Testing s1 for the end is enough: if s2 ends first, the units differ and the loop stops.
  while (*s1 != 0 && *s1 == *s2) {
    ++s1;
    ++s2;
  }
  return static_cast<int>(*s1) - static_cast<int>(*s2);
}

int strncmpU16(const utf16_t* s1, const utf16_t* s2, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    if (s1[i] != s2[i] || s1[i] == 0) return static_cast<int>(s1[i]) - static_cast<int>(s2[i]);
  }
  return 0;
}

utf16_t* strchrU16(const utf16_t* wcs, int c) {
  const utf16_t u = static_cast<utf16_t>(c);
  for (;; ++wcs) {
    // Compared before the test for the end, so that a search for 0 finds the terminator instead of
    // giving null.
    if (*wcs == u) return const_cast<utf16_t*>(wcs);
    if (*wcs == 0) return nullptr;
  }
}

utf16_t* strrchrU16(const utf16_t* wcs, int c) {
  const utf16_t u = static_cast<utf16_t>(c);
  const utf16_t* found = nullptr;
  for (;; ++wcs) {
    if (*wcs == u) found = wcs;
    if (*wcs == 0) return const_cast<utf16_t*>(found);
  }
}

size_t strspnU16(const utf16_t* ucs, const utf16_t* accept) {
  size_t n = 0;
  while (ucs[n] != 0 && inSet(ucs[n], accept)) ++n;
  return n;
}

size_t strcspnU16(const utf16_t* ucs, const utf16_t* reject) {
  size_t n = 0;
  while (ucs[n] != 0 && !inSet(ucs[n], reject)) ++n;
  return n;
}

utf16_t* strpbrkU16(const utf16_t* ucs, const utf16_t* accept) {
  for (; *ucs != 0; ++ucs)
    if (inSet(*ucs, accept)) return const_cast<utf16_t*>(ucs);
  return nullptr;
}

utf16_t* strstrU16(const utf16_t* haystack, const utf16_t* needle) {
  const size_t nlen = lengthOf(needle);
  if (nlen == 0) return const_cast<utf16_t*>(haystack);
  for (; *haystack != 0; ++haystack) {
    // The comparison cannot run past the end of haystack, because its terminator differs from
    // every unit of needle within nlen.
    if (*haystack == needle[0] && strncmpU16(haystack, needle, nlen) == 0) return const_cast<utf16_t*>(haystack);
  }
  return nullptr;
}

utf16_t* strtokU16(utf16_t* s, const utf16_t* delim) {
  if (s == nullptr) s = strtok_position;
  if (s == nullptr) return nullptr;
  while (*s != 0 && inSet(*s, delim)) ++s;
  if (*s == 0) {
    // The position stays on the terminator, so further calls with a null s keep returning null
    // and, unlike strtok_rU16, leave errno alone.
    strtok_position = s;
    return nullptr;
  }
  utf16_t* end = s;
  while (*end != 0 && !inSet(*end, delim)) ++end;
  if (*end == 0) {
    strtok_position = end;
  } else {
    *end = 0;
    strtok_position = end + 1;
  }
  return s;
}

utf16_t* strtok_rU16(utf16_t* s, const utf16_t* delim, utf16_t** save_ptr) { return tokenize(s, delim, save_ptr); }
char* strtok_rRFB(char* s, const char* delim, char** save_ptr) { return tokenize(s, delim, save_ptr); }

utf16_t* strdupU16(const utf16_t* s) {
  const size_t bytes = (lengthOf(s) + 1) * sizeof(utf16_t);
  utf16_t* copy = static_cast<utf16_t*>(malloc(bytes));
  if (copy != nullptr) memcpy(copy, s, bytes);
  return copy;
}

size_t ascii7bitToU16(utf16_t* dest, const char* src, size_t len) {
  for (size_t i = 0; i < len; ++i) {
    // The cast prevents sign extension where char is signed: byte 0xE9 becomes 0x00E9, not 0xFFE9.
    // When len runs out before a zero byte, dest gets no terminator.
    dest[i] = static_cast<unsigned char>(src[i]);
    if (dest[i] == 0) return i;
  }
  return len;
}

int strcpy_sU16(utf16_t* dst, size_t s1max, const utf16_t* src) { return boundedCopy(dst, s1max, src); }
int strcpy_sRFB(char* dst, size_t s1max, const char* src) { return boundedCopy(dst, s1max, src); }
int strncpy_sU16(utf16_t* dst, size_t s1max, const utf16_t* src, size_t n) {
  return boundedCopyN(dst, s1max, src, n);
}
int strncpy_sRFB(char* dst, size_t s1max, const char* src, size_t n) { return boundedCopyN(dst, s1max, src, n); }
// With limited false the 0 passed for n is ignored, and the whole of src must fit.
int strcat_sU16(utf16_t* dest, size_t s1max, const utf16_t* src) { return boundedAppend(dest, s1max, src, 0, false); }
int strcat_sRFB(char* dest, size_t s1max, const char* src) { return boundedAppend(dest, s1max, src, 0, false); }
int strncat_sU16(utf16_t* dest, size_t s1max, const utf16_t* src, size_t n) {
  return boundedAppend(dest, s1max, src, n, true);
}
int strncat_sRFB(char* dest, size_t s1max, const char* src, size_t n) {
  return boundedAppend(dest, s1max, src, n, true);
}

size_t strlenU(const void*) { return 0; }
void* strcatU(void*, const void*) { return nullptr; }
void* strchrU(const void*, int) { return nullptr; }
int strcmpU(const void*, const void*) { return 0; }
void* strcpyU(void*, const void*) { return nullptr; }
size_t strcspnU(const void*, const void*) { return 0; }
void* strdupU(const void*) { return nullptr; }
void* strncatU(void*, const void*, size_t) { return nullptr; }
int strncmpU(const void*, const void*, size_t) { return 0; }
void* strncpyU(void*, const void*, size_t) { return nullptr; }
void* strpbrkU(const void*, const void*) { return nullptr; }
void* strrchrU(const void*, int) { return nullptr; }
size_t strspnU(const void*, const void*) { return 0; }
void* strstrU(const void*, const void*) { return nullptr; }
void* strtokU(void*, const void*) { return nullptr; }
void* strtok_rU(void*, const void*, void**) { return nullptr; }

}  // extern "C"
