/*
 * Maps case and compares without regard to case, for byte strings in the current locale and for
 * UTF-16 strings. The exported functions are thin calls into four helpers: compare and mapBytes
 * for bytes, compareU16 and mapUnits for UTF-16. The byte helpers read MB_CUR_MAX once per call
 * and use isTwoByte to keep two-byte characters whole. The UTF-16 helpers work unit by unit and do
 * not consult the locale here.
 */
#include "kardo/src/flat/nlsui5.h"

#include <ctype.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>

#include "kardo/src/i18n/zemu16/u16_cty.h"

namespace {

// True when p starts a two-byte character of a multi-byte locale; `limit`
// bytes are available from p (at least 2 needed).
bool isTwoByte(const unsigned char* p, size_t limit, bool multibyte) {
  // A NUL second byte is refused, so a stray lead byte at the end of a string cannot swallow the
  // terminator.
  if (!multibyte || p[0] < 0x80 || limit < 2 || p[1] == 0) return false;
  // A fresh state for each test means that an earlier invalid sequence cannot affect this one.
  mbstate_t state;
  memset(&state, 0, sizeof state);
  // Invalid or incomplete sequences give other values, so their bytes are treated one at a time.
  return mbrlen(reinterpret_cast<const char*>(p), 2, &state) == 2;
}

// Walks one string, one comparison value per byte, remembering when the next
// byte is the second byte of a two-byte character.
class CaseWalker {
 public:
  CaseWalker(const unsigned char* s, bool multibyte) : m_s(s), m_multibyte(multibyte) {}

  // Must be called with i rising by one from 0, because m_second_byte carries over from the
  // previous call. For the BIG5 bytes A4 41, the first call returns A4 and sets the flag, and the
  // second returns 41 unmapped although it is the letter A.
  int valueAt(size_t i) {
    const unsigned char b = m_s[i];
    if (m_second_byte) {
      m_second_byte = false;
      return b;
    }
    if (isTwoByte(m_s + i, 2, m_multibyte)) {
      m_second_byte = true;
      return b;
    }
    return static_cast<unsigned char>(tolower(b));
  }

 private:
  const unsigned char* m_s;
  const bool m_multibyte;
  bool m_second_byte = false;
};

int compare(const char* s1, const char* s2, size_t n, bool bounded) {
  // The same pointer means equal text; this also answers two null pointers before anything is
  // read.
  if (s1 == s2) return 0;
  if (bounded && n == 0) return 0;
  const bool multibyte = MB_CUR_MAX > 1;
  CaseWalker w1(reinterpret_cast<const unsigned char*>(s1), multibyte);
  CaseWalker w2(reinterpret_cast<const unsigned char*>(s2), multibyte);
  for (size_t i = 0; !bounded || i < n; ++i) {
    const int v1 = w1.valueAt(i);
    const int v2 = w2.valueAt(i);
    // Testing v1 alone for the end is enough, since an end in s2 only makes the values differ.
    // "abc" against "ab" gives 'c' - 0 = 99.
    if (v1 == 0 || v1 != v2) return v1 - v2;
  }
  return 0;
}

// ASCII letters shift by 0x20 without asking the locale ('a' 0x61 becomes 'A' 0x41); only bytes
// from 0x80 up use its tables.
unsigned char mapByte(unsigned char b, bool upper) {
  if (upper) {
    if (b >= 'a' && b <= 'z') return static_cast<unsigned char>(b - 0x20);
    return b >= 0x80 ? static_cast<unsigned char>(toupper(b)) : b;
  }
  if (b >= 'A' && b <= 'Z') return static_cast<unsigned char>(b + 0x20);
  return b >= 0x80 ? static_cast<unsigned char>(tolower(b)) : b;
}

// Maps src into dst (which may be src) up to the NUL, which is copied, or
// for `len` bytes.
char* mapBytes(char* dst, const char* src, size_t len, bool upper) {
  const bool multibyte = MB_CUR_MAX > 1;
  unsigned char* d = reinterpret_cast<unsigned char*>(dst);
  const unsigned char* s = reinterpret_cast<const unsigned char*>(src);
  size_t i = 0;
  while (i < len) {
    if (s[i] == 0) {
      d[i] = 0;
      break;
    }
    // The limit is what remains of len. With the bytes 61 A4 41 and len 2, A4 has one byte left,
    // so it maps singly and 41 is not touched.
    if (isTwoByte(s + i, len - i, multibyte)) {
      d[i] = s[i];
      d[i + 1] = s[i + 1];
      i += 2;
      continue;
    }
    d[i] = mapByte(s[i], upper);
    ++i;
  }
  return dst;
}

ZEM_UTF16 mapUnit(ZEM_UTF16 u, bool upper) {
  if (u >= 128) return static_cast<ZEM_UTF16>(upper ? toupperU16(u) : tolowerU16(u));
  if (upper && u >= 'a' && u <= 'z') return static_cast<ZEM_UTF16>(u - 32);
  if (!upper && u >= 'A' && u <= 'Z') return static_cast<ZEM_UTF16>(u + 32);
  return u;
}

// Unit by unit, so the length never changes. The zero is written before the loop stops, which
// terminates a copy; when len runs out first, no terminator is added.
ZEM_UTF16* mapUnits(ZEM_UTF16* dst, const ZEM_UTF16* src, size_t len, bool upper) {
  for (size_t i = 0; i < len; ++i) {
    dst[i] = mapUnit(src[i], upper);
    if (src[i] == 0) break;
  }
  return dst;
}

// As a length this is the largest size_t, so in practice the terminator ends the loop.
constexpr size_t kAll = static_cast<size_t>(-1);

// Needs no separate test for n of 0: the loop does not run and the result is 0.
int compareU16(const ZEM_UTF16* s1, const ZEM_UTF16* s2, size_t n) {
  if (s1 == s2) return 0;
  for (size_t i = 0; i < n; ++i) {
    const int v1 = tolowerU16(s1[i]);
    const int v2 = tolowerU16(s2[i]);
    if (v1 == 0 || v1 != v2) return v1 - v2;
  }
  return 0;
}

}  // namespace

extern "C" {

int strcasecmpR(const char* s1, const char* s2) { return compare(s1, s2, 0, false); }
int strncasecmpR(const char* s1, const char* s2, size_t n) { return compare(s1, s2, n, true); }

char* strtolowerR(char* s1) { return mapBytes(s1, s1, kAll, false); }
char* strtoupperR(char* s1) { return mapBytes(s1, s1, kAll, true); }
char* strntolowerR(char* s1, size_t len) { return mapBytes(s1, s1, len, false); }
char* strntoupperR(char* s1, size_t len) { return mapBytes(s1, s1, len, true); }
char* strcpytolowerR(char* dst, const char* src) { return mapBytes(dst, src, kAll, false); }
char* strcpytoupperR(char* dst, const char* src) { return mapBytes(dst, src, kAll, true); }

ZEM_UTF16* strtolowerU16(ZEM_UTF16* s1) { return mapUnits(s1, s1, kAll, false); }
ZEM_UTF16* strtoupperU16(ZEM_UTF16* s1) { return mapUnits(s1, s1, kAll, true); }
ZEM_UTF16* strntolowerU16(ZEM_UTF16* s1, size_t len) { return mapUnits(s1, s1, len, false); }
ZEM_UTF16* strntoupperU16(ZEM_UTF16* s1, size_t len) { return mapUnits(s1, s1, len, true); }
ZEM_UTF16* strcpytolowerU16(ZEM_UTF16* dst, const ZEM_UTF16* src) { return mapUnits(dst, src, kAll, false); }
ZEM_UTF16* strcpytoupperU16(ZEM_UTF16* dst, const ZEM_UTF16* src) { return mapUnits(dst, src, kAll, true); }
int strcasecmpU16(const ZEM_UTF16* s1, const ZEM_UTF16* s2) { return compareU16(s1, s2, kAll); }
int strncasecmpU16(const ZEM_UTF16* s1, const ZEM_UTF16* s2, size_t n) { return compareU16(s1, s2, n); }

}  // extern "C"
