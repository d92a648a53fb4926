/*
 * Answers class questions from bit tables or short range lists and maps case by binary search in
 * sorted pairs. The tables come from an included file and are shared by the functions below. Some
 * classes are derived instead of stored: isgraphU16 and ispunctU16 combine the printable and
 * alphanumeric tests.
 */
#include "kardo/src/i18n/zemu16/u16_cty.h"

#include <stdint.h>

#include <algorithm>

namespace {

struct CaseMapEntry {
  uint16_t from;
  uint16_t to;
};

#include "kardo/src/i18n/zemu16/u16_ctytab.inc"

// One bit per unit value, 32 to a word, so a table needs 2048 words. For 'A' (65) it reads word 2,
// bit 1. The mask makes the result exactly 1 or 0.
int inTable(const uint32_t* tab, int c) {
  if (c < 0 || c > 0xFFFF) return 0;
  return static_cast<int>((tab[c >> 5] >> (c & 31)) & 1u);
}

// The map must ascend by `from`, or lower_bound misses entries. A value without an entry comes
// back unchanged.
template <size_t N>
int lookUp(const CaseMapEntry (&map)[N], int c) {
  if (c < 0 || c > 0xFFFF) return c;
  const CaseMapEntry* end = map + N;
  const CaseMapEntry* e = std::lower_bound(
      map, end, c, [](const CaseMapEntry& entry, int value) { return entry.from < value; });
  return e != end && e->from == c ? e->to : c;
}

// Both ends of a range are included, and no order among ranges is needed.
bool inRanges(int c, const int (*ranges)[2], size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (c >= ranges[i][0] && c <= ranges[i][1]) return true;
  return false;
}

}  // namespace

extern "C" {

int isupperU16(int c) { return inTable(upperTab, c); }
int islowerU16(int c) { return inTable(lowerTab, c); }
int isalphaU16(int c) { return inTable(alphaTab, c); }
int isalnumU16(int c) { return inTable(alnumTab, c); }
int isprintU16(int c) { return inTable(printTab, c); }
int isgraphU16(int c) { return c != 0x20 && isprintU16(c); }
int ispunctU16(int c) { return c != 0x20 && isprintU16(c) && !isalnumU16(c); }

int isxdigitU16(int c) {
  return (c >= 0x30 && c <= 0x39) || (c >= 0x61 && c <= 0x66) || (c >= 0x41 && c <= 0x46);
}

int isspaceU16(int c) {
  static const int kSpaces[][2] = {{0x09, 0x0D}, {0x1C, 0x20}, {0x85, 0x85},     {0xA0, 0xA0},
                                   {0x1680, 0x1680}, {0x2000, 0x200B}, {0x2028, 0x2029},
                                   {0x202F, 0x202F}, {0x3000, 0x3000}};
  return inRanges(c, kSpaces, sizeof kSpaces / sizeof kSpaces[0]);
}

int iscntrlU16(int c) {
  static const int kControls[][2] = {{0x00, 0x1F},     {0x7F, 0x9F},     {0x070F, 0x070F}, {0x180B, 0x180E},
                                     {0x200C, 0x200F}, {0x2028, 0x202E}, {0x206A, 0x206F}, {0xFEFF, 0xFEFF},
                                     {0xFFF9, 0xFFFB}};
  return inRanges(c, kControls, sizeof kControls / sizeof kControls[0]);
}

int tolowerU16(int c) {
  // ASCII needs no search: 'A' is 65 and gives 97. Negative values go on to lookUp, which returns
  // them as they are.
  if (c >= 0 && c < 128) return c >= 'A' && c <= 'Z' ? c + 32 : c;
  return lookUp(lowerMap, c);
}

int toupperU16(int c) {
  if (c >= 0 && c < 128) return c >= 'a' && c <= 'z' ? c - 32 : c;
  return lookUp(upperMap, c);
}

}  // extern "C"
