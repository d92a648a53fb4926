/*
 * Copies, compares and searches fixed-length fields, which are padded with blanks and have no
 * terminator, alongside NUL-terminated strings and raw memory. strflen gives the length of a field
 * without its trailing blanks, and many of the other functions build on it. It gives 0 for a null
 * field, so those callers need no test of their own before using that length.
 */
#include "kardo/src/flat/zemstr.h"

#include <stdlib.h>
#include <string.h>

namespace {

constexpr char kBlank = ' ';

// Keeps bytes of 0x80 and above from turning negative where char is signed, so they order after
// ASCII.
unsigned char u(char c) { return static_cast<unsigned char>(c); }

int nonNegative(int n) { return n < 0 ? 0 : n; }

// The shared ordering once both sides have their significant lengths.
int orderOf(const char* to, int a, const char* from, int b) {
  const int m = a < b ? a : b;
  for (int i = 0; i < m; ++i) {
    if (to[i] != from[i]) return u(to[i]) > u(from[i]) ? 1 : -1;
  }
  if (a == b) return 0;
  return a > b ? u(to[m]) : -static_cast<int>(u(from[m]));
}

// Stops at the first blank, not just at trailing ones: "AB CD" gives "AB" and 2. The target needs
// len + 1 bytes, as the terminator comes on top of len copied ones.
template <typename Byte>
int z2cpy(Byte* to, const Byte* from, int len) {
  int n = 0;
  if (len > 0) {
    while (n < len && from[n] != 0 && from[n] != static_cast<Byte>(kBlank)) {
      to[n] = from[n];
      ++n;
    }
  }
  to[n] = 0;
  return n;
}

// A length of 0 or less gives 1, since no byte differs from the filler.
template <typename Byte>
ZEM_BOOL fall(const Byte* test, Byte filler, int length) {
  for (int i = length - 1; i >= 0; --i) {
    if (test[i] != filler) return 0;
  }
  return 1;
}

}  // namespace

extern "C" {

// Fills exactly p_len bytes and adds no terminator: "abc" into 5 gives "abc" and two blanks, and a
// longer string is cut.
void strfcpy(ZEM_CHAR* p_to, const ZEM_UC* p_from, int p_len) {
  if (p_to == nullptr || p_len <= 0) return;
  if (p_from == nullptr) {
    memset(p_to, kBlank, static_cast<size_t>(p_len));
    return;
  }
  const size_t l = strnlen(p_from, static_cast<size_t>(p_len));
  memcpy(p_to, p_from, l);
  memset(p_to + l, kBlank, static_cast<size_t>(p_len) - l);
}

void strffcpy(ZEM_CHAR* p_to, int p_to_len, const ZEM_CHAR* p_from, int p_from_len) {
  if (p_to == nullptr || p_to_len <= 0) return;
  // A null or empty source gives a blank target in every case, so a field is
  // never left holding stale text.
  const int from_len = p_from == nullptr ? 0 : nonNegative(p_from_len);
  const int n = from_len < p_to_len ? from_len : p_to_len;
  if (n > 0) memcpy(p_to, p_from, static_cast<size_t>(n));
  memset(p_to + n, kBlank, static_cast<size_t>(p_to_len - n));
}

// The target needs up to p_len + 1 bytes. Only trailing blanks are dropped; inner ones stay,
// unlike in strz2cpy.
void strzcpy(ZEM_UC* p_to, const ZEM_CHAR* p_from, int p_len) {
  if (p_to == nullptr) return;
  const int s = strflen(p_from, p_len);
  if (s > 0) memcpy(p_to, p_from, static_cast<size_t>(s));
  p_to[s] = 0;
}

void strz3cpy(ZEM_UC* p_to, int p_tolen, const ZEM_CHAR* p_from, int p_fromlen,
              ZEM_BOOL* pp_it_fits) {
  const int s = strflen(p_from, p_fromlen);
  ZEM_BOOL fits = 0;
  if (p_to != nullptr) {
    // Strictly less, to leave room for the terminator. The field "abc" needs p_tolen 4; with 3 the
    // target becomes "ab" and the fit flag 0.
    if (s < p_tolen) {
      if (s > 0) memcpy(p_to, p_from, static_cast<size_t>(s));
      p_to[s] = 0;
      fits = 1;
    } else if (p_tolen >= 2) {
      // Here s is at least p_tolen, so the source is not null and holds enough bytes.
      memcpy(p_to, p_from, static_cast<size_t>(p_tolen - 1));
      p_to[p_tolen - 1] = 0;
    } else if (p_tolen == 1) {
      p_to[0] = 0;
    }
  }
  if (pp_it_fits != nullptr) *pp_it_fits = fits;
}

int strz2cpy(ZEM_UC* p_to, const ZEM_CHAR* p_from, int p_len) {
  return z2cpy(p_to, p_from, p_len);
}

int strz2cpyR(ZEM_RAW* p_to, const ZEM_RAW* p_from, int p_len) {
  return z2cpy(p_to, p_from, p_len);
}

// Translates byte by byte whatever the locale, unlike memtr. The table must have an entry for each
// byte value that can occur, up to 256.
void memctr(ZEM_RAW* p_to, const ZEM_RAW* p_from, int p_len, const ZEM_RAW* p_table) {
  for (int i = 0; i < p_len; ++i) p_to[i] = p_table[p_from[i]];
}

void memtr(ZEM_RAW* p_buffer, int p_len, const ZEM_RAW* p_table) {
  if (MB_CUR_MAX <= 1) {
    for (int i = 0; i < p_len; ++i) p_buffer[i] = p_table[p_buffer[i]];
    return;
  }
  int i = 0;
  while (i < p_len) {
    // A two-byte character is skipped whole, so a second byte that looks like an ASCII letter is
    // not translated. A lead byte in the last position goes through the table singly.
    if (p_buffer[i] >= 0x80 && p_len - i >= 2 &&
        mblen(reinterpret_cast<const char*>(p_buffer + i), 2) == 2) {
      i += 2;
      continue;
    }
    p_buffer[i] = p_table[p_buffer[i]];
    ++i;
  }
}

ZEM_UC* strca_(ZEM_UC* p_str) {
  for (ZEM_UC* p = p_str; *p != 0; ++p) {
    if (*p == '_') *p = kBlank;
  }
  return p_str;
}

// Changes only the underscores at the end, where strca_ changes them throughout: "a_b__" becomes
// "a_b" and two blanks. The string length stays the same.
ZEM_UC* strct_(ZEM_UC* p_str) {
  size_t n = strlen(p_str);
  while (n > 0 && p_str[n - 1] == '_') p_str[--n] = kBlank;
  return p_str;
}

// Inner blanks count: "a b" padded to 5 gives 3. A NUL byte counts as an ordinary character.
int strflen(const ZEM_CHAR* p_str, int p_len) {
  if (p_str == nullptr || p_len <= 0) return 0;
  int n = p_len;
  while (n > 0 && p_str[n - 1] == kBlank) --n;
  return n;
}

ZEM_BOOL strfempty(const ZEM_CHAR* p_test, int p_len) {
  return strflen(p_test, p_len) == 0 ? 1 : 0;
}

ZEM_BOOL strfall(const ZEM_CHAR* p_test, ZEM_CHAR p_filler, int p_length) {
  return fall(p_test, p_filler, p_length);
}

ZEM_BOOL strfallR(const ZEM_RAW* p_test, ZEM_RAW p_filler, int p_length) {
  return fall(p_test, p_filler, p_length);
}

// Searches the full p_len bytes, trailing blanks included, and does not stop at a NUL.
ZEM_CHAR* strfchr(const ZEM_CHAR* p_test, ZEM_CHAR p_search, int p_len) {
  if (p_test == nullptr || p_len <= 0) return nullptr;
  return const_cast<ZEM_CHAR*>(
      static_cast<const ZEM_CHAR*>(memchr(p_test, u(p_search), static_cast<size_t>(p_len))));
}

// Trailing blanks are ignored in the field but not in the string: the field "ab" padded to 4
// equals "ab" but not "ab" followed by a blank.
ZEM_BOOL strfeql(const ZEM_CHAR* p_to, const ZEM_UC* p_from, int p_len) {
  if (p_to == nullptr || p_from == nullptr) return p_to == p_from ? 1 : 0;
  const int a = strflen(p_to, p_len);
  // The string only needs to be read as far as the field could match.
  const size_t b = strnlen(p_from, static_cast<size_t>(a) + 1);
  return b == static_cast<size_t>(a) && memcmp(p_to, p_from, b) == 0 ? 1 : 0;
}

// Compares the common length first, then requires the rest of the longer field to be blank, so
// fields that differ only in padding are equal.
ZEM_BOOL strffeql(const ZEM_CHAR* p_to, int p_to_len, const ZEM_CHAR* p_from, int p_from_len) {
  if (p_to == nullptr || p_from == nullptr) return p_to == p_from ? 1 : 0;
  const int a = nonNegative(p_to_len);
  const int b = nonNegative(p_from_len);
  const int m = a < b ? a : b;
  if (m > 0 && memcmp(p_to, p_from, static_cast<size_t>(m)) != 0) return 0;
  if (a > b) return strflen(p_to + m, a - m) == 0 ? 1 : 0;
  if (b > a) return strflen(p_from + m, b - m) == 0 ? 1 : 0;
  return 1;
}

int strfcmp(const ZEM_CHAR* p_to, const ZEM_UC* p_from, int p_len) {
  const bool to_present = p_to != nullptr && p_len > 0;
  // Without a string the first byte of the field decides, blank or not: a blank field gives 32
  // here, but 0 against an empty string.
  if (p_from == nullptr) return to_present ? u(p_to[0]) : 0;
  if (!to_present) return -static_cast<int>(u(p_from[0]));
  const int a = strflen(p_to, p_len);
  // Beyond a + 1 characters the string's length no longer changes the result.
  const size_t b = strnlen(p_from, static_cast<size_t>(a) + 1);
  return orderOf(p_to, a, p_from, static_cast<int>(b));
}

int strffcmp(const ZEM_CHAR* p_to, int p_to_len, const ZEM_CHAR* p_from, int p_from_len) {
  const bool to_present = p_to != nullptr && p_to_len > 0;
  // A field of negative length is empty; its first byte is not read.
  const bool from_present = p_from != nullptr && p_from_len > 0;
  if (!to_present || !from_present) {
    if (to_present) return u(p_to[0]);
    if (from_present) return -static_cast<int>(u(p_from[0]));
    return 0;
  }
  // Presence was settled on the raw lengths; only now are trailing blanks dropped, so two blank
  // fields of different lengths compare as 0.
  return orderOf(p_to, strflen(p_to, p_to_len), p_from, strflen(p_from, p_from_len));
}

ZEM_UC* UcaFindUca(const ZEM_UC* seq, size_t ln, const ZEM_UC* subseq, size_t subln) {
  return static_cast<ZEM_UC*>(MemFindMem(seq, ln, subseq, subln));
}

void* MemFindMem(const void* seq, size_t ln, const void* subseq, size_t subln) {
  // Must come first, because ln - subln is unsigned and would wrap to a huge bound. An empty
  // subseq matches at once and returns seq.
  if (subln > ln) return nullptr;
  const unsigned char* s = static_cast<const unsigned char*>(seq);
  for (size_t pos = 0; pos <= ln - subln; ++pos) {
    if (memcmp(s + pos, subseq, subln) == 0) return const_cast<unsigned char*>(s + pos);
  }
  return nullptr;
}

void* MemFindRevMem(const void* seq, size_t ln, const void* subseq, size_t subln) {
  if (subln > ln) return nullptr;
  const unsigned char* s = static_cast<const unsigned char*>(seq);
  // Starts one too high because the test decrements before the body runs; for ln 5 and subln 2 the
  // body sees 3, 2, 1, 0. This form also ends properly at 0 with an unsigned pos.
  for (size_t pos = ln - subln + 1; pos-- > 0;) {
    if (memcmp(s + pos, subseq, subln) == 0) return const_cast<unsigned char*>(s + pos);
  }
  return nullptr;
}

// Both strings must be non-null for strlen. An empty subseq matches at the terminator of seq, the
// last position tried first.
ZEM_UC* UcsFindRevUcs(const ZEM_UC* seq, const ZEM_UC* subseq) {
  return static_cast<ZEM_UC*>(MemFindRevMem(seq, strlen(seq), subseq, strlen(subseq)));
}

}  // extern "C"
