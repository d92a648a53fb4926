/*
 * Checks byte and 16-bit string routines against fixed expected values. The bounded copy and
 * concatenation cases sit in one table, and run() sends each row to the byte form or the 16-bit
 * form, with source and destination in heap blocks of the exact size. The later tests call the
 * length, compare, search, copy and tokenizer routines directly. Within a tokenizer test the order
 * of the calls matters, because each call continues from the position the one before it left
 * behind.
 */
#include "kardo/src/i18n/zemu16/u16_str.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testsupport/U16Text.hpp"

namespace {

using testsupport::p16;
using testsupport::u16;

// A destination of exactly `cap` units on the heap, filled with a marker, so
// that ASan sees any write past the capacity.
template <typename C>
struct Dest {
  // With cap 0 one unit is still allocated, and the terminator of an empty init lands there. For
  // any other cap, init must fit together with its terminator, as the copy is not checked against
  // cap.
  explicit Dest(size_t cap, const char* init = nullptr) : cap(cap), p(static_cast<C*>(malloc((cap ? cap : 1) * sizeof(C)))) {
    for (size_t i = 0; i < cap; ++i) p[i] = '#';
    if (init != nullptr)
      for (size_t i = 0; i <= strlen(init); ++i) p[i] = static_cast<unsigned char>(init[i]);
  }
  ~Dest() { free(p); }
  // The text up to the terminator, or all cap units when there is none.
  std::string text() const {
    std::string r;
    // The bound is tested before p[i] is read, so an unfilled destination of 4 units without a
    // terminator gives "####".
    for (size_t i = 0; i < cap && p[i] != 0; ++i) r.push_back(static_cast<char>(p[i]));
    return r;
  }
  size_t cap;
  C* p;
};

// Each bounded operation runs in both forms from one table row.
enum class Op { Copy, CopyN, Cat, CatN };
// One row of the table. Copy and Cat ignore n, and result is compared only when s1max is above 0.
struct BoundedCase {
  Op op;
  const char* dest;  // initial destination text (null: no terminator at all)
  // Capacity passed to the call and also the size of the destination block, so a write at index
  // s1max falls outside it.
  size_t s1max;
  const char* src;
  size_t n;
  int rc;
  const char* result;
};

// A concatenation needs room for both texts and the terminator: "ab" and "cd" take 2 + 2 + 1 = 5
// units, so capacity 5 gives 0 and capacity 4 gives 34. On 34 CopyN keeps the part that fits,
// while the others leave an empty string, or the old units when the destination had no terminator.
const BoundedCase kBoundedCases[] = {
    {Op::Copy, "", 0, "abc", 0, 0, ""},           // capacity 0: nothing written
    {Op::Copy, "", 6, "hello", 0, 0, "hello"},     // exact fit with terminator
    {Op::Copy, "", 5, "hello", 0, 34, ""},         // one short: emptied, not cut
    {Op::Copy, "", 1, "", 0, 0, ""},
    {Op::CopyN, "", 4, "abcdef", 10, 34, "abc"},   // cut by the capacity: reported
    {Op::CopyN, "", 10, "abcdef", 3, 0, "abc"},    // cut by n, as asked
    {Op::CopyN, "", 4, "abc", 3, 0, "abc"},        // fits exactly
    {Op::CopyN, "", 4, "abcd", 3, 0, "abc"},       // n and capacity cut alike: asked for
    {Op::CopyN, "", 0, "abc", 3, 0, ""},
    {Op::CopyN, "", 5, "ab", 0, 0, ""},            // n 0 gives an empty string
    {Op::Cat, "ab", 5, "cd", 0, 0, "abcd"},
    {Op::Cat, "ab", 4, "cd", 0, 34, ""},           // terminator would land outside
    {Op::Cat, nullptr, 4, "x", 0, 34, "####"},     // no terminator within capacity: unchanged
    {Op::CatN, "ab", 4, "xyz", 1, 0, "abx"},
    {Op::CatN, "ab", 4, "xyz", 2, 34, ""},
    {Op::CatN, "ab", 5, "x", 7, 0, "abx"},         // source ends within the room
    {Op::CatN, nullptr, 3, "x", 1, 34, "###"},
};

// Declared without a body, so only the two specialisations below can be linked.
template <typename C>
int run(const BoundedCase& c, C* dst, const C* src);

template <>
int run<char>(const BoundedCase& c, char* dst, const char* src) {
  switch (c.op) {
    case Op::Copy: return strcpy_sRFB(dst, c.s1max, src);
    case Op::CopyN: return strncpy_sRFB(dst, c.s1max, src, c.n);
    case Op::Cat: return strcat_sRFB(dst, c.s1max, src);
    case Op::CatN: return strncat_sRFB(dst, c.s1max, src, c.n);
  }
  // Reached only by an op outside the enum. No row expects -1, so such a row would fail.
  return -1;
}

template <>
int run<utf16_t>(const BoundedCase& c, utf16_t* dst, const utf16_t* src) {
  switch (c.op) {
    case Op::Copy: return strcpy_sU16(dst, c.s1max, src);
    case Op::CopyN: return strncpy_sU16(dst, c.s1max, src, c.n);
    case Op::Cat: return strcat_sU16(dst, c.s1max, src);
    case Op::CatN: return strncat_sU16(dst, c.s1max, src, c.n);
  }
  return -1;
}

TEST(BoundedStrings, TableInBothForms) {
  for (size_t i = 0; i < sizeof kBoundedCases / sizeof kBoundedCases[0]; ++i) {
    const BoundedCase& c = kBoundedCases[i];
    SCOPED_TRACE(i);
    {
      Dest<char> d(c.s1max, c.dest);
      // The source block ends right after the terminator, so reading beyond it leaves the block
      // too.
      Dest<char> src(strlen(c.src) + 1, c.src);
      EXPECT_EQ(c.rc, run(c, d.p, src.p));
      if (c.s1max > 0) {
        EXPECT_EQ(c.result, d.text());
      }
    }
    {
      Dest<utf16_t> d(c.s1max, c.dest);
      Dest<utf16_t> src(strlen(c.src) + 1, c.src);
      EXPECT_EQ(c.rc, run(c, d.p, src.p));
      if (c.s1max > 0) {
        EXPECT_EQ(c.result, d.text());
      }
    }
  }
}

TEST(StringsU16, LengthsAtOddCountsAndUnalignedAddresses) {
  for (size_t len = 0; len < 20; ++len) {
    // Byte strings start at every offset of an exact heap block.
    for (size_t off = 0; off < 8; ++off) {
      char* s = static_cast<char*>(malloc(off + len + 1));
      memset(s, 'x', off + len);
      s[off + len] = 0;
      EXPECT_EQ(len, strnlenRFB(s + off, 100));
      // The limit wins once the text is longer: length 2 gives 2, length 7 gives 3.
      EXPECT_EQ(len < 3 ? len : 3, strnlenRFB(s + off, 3));
      free(s);
    }
    utf16_t* w = static_cast<utf16_t*>(malloc((len + 1) * sizeof(utf16_t)));
    // The units are nonzero, but the first, 0xE000, has a zero low byte. A scan that looked at
    // bytes instead of units would stop there.
    for (size_t i = 0; i < len; ++i) w[i] = static_cast<utf16_t>(0xE000 + i);
    w[len] = 0;
    EXPECT_EQ(len, strlenU16(w));
    EXPECT_EQ(0u, strnlenU16(w, 0));
    utf16_t* copy = strdupU16(w);
    ASSERT_NE(nullptr, copy);
    EXPECT_EQ(0, strcmpU16(copy, w));
    utf16_t* d = static_cast<utf16_t*>(malloc((len + 1) * sizeof(utf16_t)));
    // The capacity is exactly the text plus its terminator, the smallest that must succeed. The
    // memcmp after it covers the terminator as well.
    EXPECT_EQ(0, strcpy_sU16(d, len + 1, w));
    EXPECT_EQ(0, memcmp(d, w, (len + 1) * sizeof(utf16_t)));
    free(d);
    free(copy);
    free(w);
  }
}

TEST(StringsU16, CompareSearchAndCopy) {
  // Kept in a named string so that returned pointers can be compared with p16(a) plus an index.
  // The temporaries in the calls below live only until the end of their statement.
  const std::u16string a = u16("abcabc");
  EXPECT_GT(strcmpU16(p16(std::u16string(1, 0xE000)), p16(u16("A"))), 0);  // unsigned units
  EXPECT_EQ(0, strncmpU16(p16(u16("abX")), p16(u16("abY")), 2));
  EXPECT_LT(strncmpU16(p16(u16("abX")), p16(u16("abY")), 3), 0);
  EXPECT_EQ(0, strncmpU16(p16(u16("x")), p16(u16("y")), 0));
  EXPECT_EQ(p16(a) + 1, strchrU16(p16(a), 'b'));
  // 'b' + 0x10000 narrows to 'b', which stands at index 1 and 4, and the last one is wanted.
  EXPECT_EQ(p16(a) + 4, strrchrU16(p16(a), 'b' + 0x10000));  // low 16 bits only
  // The terminator counts as part of the searched text and is found at index 6.
  EXPECT_EQ(p16(a) + 6, strchrU16(p16(a), 0));
  EXPECT_EQ(nullptr, strchrU16(p16(a), 'z'));
  EXPECT_EQ(2u, strspnU16(p16(a), p16(u16("ba"))));
  EXPECT_EQ(0u, strspnU16(p16(a), p16(u16(""))));
  EXPECT_EQ(2u, strcspnU16(p16(a), p16(u16("c"))));
  EXPECT_EQ(p16(a) + 2, strpbrkU16(p16(a), p16(u16("xc"))));
  EXPECT_EQ(p16(a) + 1, strstrU16(p16(a), p16(u16("bca"))));
  EXPECT_EQ(p16(a), strstrU16(p16(a), p16(u16(""))));
  EXPECT_EQ(nullptr, strstrU16(p16(a), p16(u16("cb"))));

  utf16_t buf[10];
  // The 0xFFFF fill tells written zeros from untouched units: copying "ab" with n 5 pads indexes 2
  // to 4 and leaves index 5 alone.
  for (utf16_t& u : buf) u = 0xFFFF;
  strncpyU16(buf, p16(u16("ab")), 5);
  EXPECT_EQ(std::u16string(u"ab\0\0\0", 5), std::u16string(reinterpret_cast<char16_t*>(buf), 5));
  EXPECT_EQ(0xFFFF, buf[5]);
  strncpyU16(buf, p16(u16("xyz")), 2);  // no terminator added
  EXPECT_EQ(0, buf[2]);                 // left from before
  strcpyU16(buf, p16(u16("ab")));
  strcatU16(buf, p16(u16("cd")));
  strncatU16(buf, p16(u16("efgh")), 2);
  EXPECT_EQ(u16("abcdef"), std::u16string(reinterpret_cast<char16_t*>(buf)));

  utf16_t wide[6];
  // The copy stops at the embedded zero although n is 6. The zero is stored but not counted, hence
  // 2.
  EXPECT_EQ(2u, ascii7bitToU16(wide, "ab\0cd", 6));
  EXPECT_EQ(0, wide[2]);
  // Marker behind the three units of the next call, which fills its count completely and adds no
  // terminator.
  wide[3] = 7;
  EXPECT_EQ(3u, ascii7bitToU16(wide, "\xe9xyz", 3));
  // The byte must widen without its sign, otherwise the unit would be 0xFFE9.
  EXPECT_EQ(0xE9, wide[0]);
  EXPECT_EQ(7, wide[3]);
  EXPECT_EQ(0u, ascii7bitToU16(wide, "abc", 0));
}

TEST(StringsU16, TokenizersReentrantAndProcessWide) {
  std::u16string text = u16("a,,b");
  utf16_t* s = reinterpret_cast<utf16_t*>(&text[0]);
  utf16_t* save = nullptr;
  const std::u16string comma = u16(",");
  EXPECT_EQ(u16("a"), std::u16string(reinterpret_cast<char16_t*>(strtok_rU16(s, p16(comma), &save))));
  // The comma at index 1 became the terminator of "a", so the rest starts at the second comma,
  // which the next call skips.
  EXPECT_EQ(s + 2, save);
  EXPECT_EQ(u16("b"), std::u16string(reinterpret_cast<char16_t*>(strtok_rU16(nullptr, p16(comma), &save))));
  // "b" ran to the end of the text, so no rest is left. Going on from a null position gives null
  // and sets EINVAL.
  EXPECT_EQ(nullptr, save);
  errno = 0;
  EXPECT_EQ(nullptr, strtok_rU16(nullptr, p16(comma), &save));
  EXPECT_EQ(EINVAL, errno);

  std::u16string t2 = u16(" x y ");
  utf16_t* s2 = reinterpret_cast<utf16_t*>(&t2[0]);
  const std::u16string blank = u16(" ");
  // Without a save argument the position lives inside the routine. The tokens start at index 1 and
  // 3 of " x y ", and the last blank yields no token.
  EXPECT_EQ(s2 + 1, strtokU16(s2, p16(blank)));
  EXPECT_EQ(s2 + 3, strtokU16(nullptr, p16(blank)));
  EXPECT_EQ(nullptr, strtokU16(nullptr, p16(blank)));
  EXPECT_EQ(nullptr, strtokU16(nullptr, p16(blank)));  // the position stays at the end
}

TEST(StrtokRRFB, EmptyFieldsAreSkippedAndTheEndIsReported) {
  char text[] = "a,,b";
  // Not a usable address: a call that is given a text must set save without reading through it.
  char* save = reinterpret_cast<char*>(1);
  EXPECT_STREQ("a", strtok_rRFB(text, ",", &save));
  EXPECT_EQ(text + 2, save);
  EXPECT_STREQ("b", strtok_rRFB(nullptr, ",", &save));
  EXPECT_EQ(nullptr, save);
  errno = 0;
  EXPECT_EQ(nullptr, strtok_rRFB(nullptr, ",", &save));
  EXPECT_EQ(EINVAL, errno);
}

TEST(StrtokRRFB, OnlyDelimitersGiveNull) {
  char text[] = ",,,";
  char* save = text;
  EXPECT_EQ(nullptr, strtok_rRFB(text, ",", &save));
  EXPECT_EQ(nullptr, save);
  char empty[] = "";
  EXPECT_EQ(nullptr, strtok_rRFB(empty, ",", &save));
}

TEST(StrtokRRFB, TrailingDelimiterLeavesAnEmptyRest) {
  char text[] = " x ";
  char* save = nullptr;
  EXPECT_STREQ("x", strtok_rRFB(text, " ", &save));
  // The blank after "x" was overwritten, so the rest is an empty string and not null. Only the
  // next call, which finds no token, sets save to null.
  ASSERT_NE(nullptr, save);
  EXPECT_STREQ("", save);
  EXPECT_EQ(nullptr, strtok_rRFB(nullptr, " ", &save));
  EXPECT_EQ(nullptr, save);
}

TEST(StringsU16, PlaceholdersTouchNothing) {
  char buf[4] = "abc";
  EXPECT_EQ(0u, strlenU(buf));
  EXPECT_EQ(nullptr, strcpyU(buf, "x"));
  EXPECT_EQ(nullptr, strtok_rU(buf, ",", nullptr));
  EXPECT_STREQ("abc", buf);
}

}  // namespace
