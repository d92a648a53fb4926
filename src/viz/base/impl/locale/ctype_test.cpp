/*
 * Checks the narrow and wide ctype facets of the classic locale against a model of the "C" classes
 * built from plain ranges, so the expected masks do not come from the table under test. The
 * single-character answers are checked first; the range forms are then compared with that table or
 * with positions known in advance. Case mapping, widening and narrowing have tests of their own,
 * and one test builds a facet on a table it allocates itself.
 */
#include "viz/base/ctype.hpp"

#include <gtest/gtest.h>

#include <string>

#include "viz/base/impl/locale/locale_impl.hpp"

namespace viz {
namespace {

typedef ctype_base::mask mask;

// The classes of the "C" locale, written out by range.
mask expectedClassic(int c) {
  // Classes add up: 'A' leaves with print, upper, alpha and xdigit, while '_' (95) gets print and
  // punct. Values from 128 up match no range and stay 0.
  mask m = 0;
  if (c < 32 || c == 127) m |= ctype_base::cntrl;
  if ((c >= 9 && c <= 13) || c == 32) m |= ctype_base::space;
  // Space (32) is printable but not punct, so it is the one print character outside the graph
  // class.
  if (c >= 32 && c <= 126) m |= ctype_base::print;
  if (c >= 'A' && c <= 'Z') m |= ctype_base::upper | ctype_base::alpha;
  if (c >= 'a' && c <= 'z') m |= ctype_base::lower | ctype_base::alpha;
  if (c >= '0' && c <= '9') m |= ctype_base::digit;
  if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f')) {
    m |= ctype_base::xdigit;
  }
  if ((c >= 33 && c <= 47) || (c >= 58 && c <= 64) || (c >= 91 && c <= 96) ||
      (c >= 123 && c <= 126)) {
    m |= ctype_base::punct;
  }
  return m;
}

const mask kSimpleClasses[] = {ctype_base::cntrl,  ctype_base::punct, ctype_base::upper,
                               ctype_base::lower,  ctype_base::alpha, ctype_base::digit,
                               ctype_base::xdigit, ctype_base::space, ctype_base::print};
// Cuts the table entry down to the nine classes above before it is compared; further bits in the
// table would otherwise fail the test.
const mask kAllSimple = 0x7F06;

const ctype<char>& classicCtype() { return use_facet<ctype<char>>(locale::classic()); }
const ctype<wchar_t>& classicWctype() { return use_facet<ctype<wchar_t>>(locale::classic()); }

TEST(CtypeChar, ClassifiesAll256BytesLikeTheCLocale) {
  const ctype<char>& ct = classicCtype();
  for (int c = 0; c < 256; ++c) {
    SCOPED_TRACE(c);
    // From 128 on this is negative where char is signed, so the facet has to index its table by
    // the unsigned value.
    const char ch = static_cast<char>(c);
    const mask expected = expectedClassic(c);
    EXPECT_EQ(expected, ct.table()[c] & kAllSimple);
    for (mask m : kSimpleClasses) EXPECT_EQ((expected & m) != 0, ct.is(m, ch)) << m;
    // A combined mask matches when at least one of its bits is set: '7' is alnum through digit
    // alone.
    EXPECT_EQ((expected & ctype_base::alnum) != 0, ct.is(ctype_base::alnum, ch));
    EXPECT_EQ((expected & ctype_base::graph) != 0, ct.is(ctype_base::graph, ch));
  }
  EXPECT_EQ(ctype_base::alnum, ctype_base::alpha | ctype_base::digit);
  EXPECT_EQ(0x0C04, ctype_base::graph);
}

TEST(CtypeChar, RangeOperationsAgreeWithSingleCharacters) {
  const ctype<char>& ct = classicCtype();
  char all[256];
  for (int c = 0; c < 256; ++c) all[c] = static_cast<char>(c);
  mask vec[256];
  EXPECT_EQ(all + 256, ct.is(all, all + 256, vec));
  // The vector receives whole table entries, so kAllSimple is not applied here.
  for (int c = 0; c < 256; ++c) EXPECT_EQ(ct.table()[c], vec[c]) << c;

  // Every length from 0 to 9 and every position of the hit, so that the
  // four-at-a-time loop and its tail are both exercised.
  for (size_t len = 0; len < 10; ++len) {
    // hit == len plants no match, and the scan must then return the end. With len 0 that is the
    // empty range.
    for (size_t hit = 0; hit <= len; ++hit) {
      std::string s(len, 'a');
      if (hit < len) s[hit] = '7';
      const char* b = s.data();
      EXPECT_EQ(b + hit, ct.scan_is(ctype_base::digit, b, b + len)) << len << " " << hit;
      std::string t(len, '7');
      if (hit < len) t[hit] = 'a';
      const char* tb = t.data();
      EXPECT_EQ(tb + hit, ct.scan_not(ctype_base::digit, tb, tb + len)) << len << " " << hit;
    }
  }
  // Bytes above 127 count by their unsigned value (no class here).
  const char high[] = {static_cast<char>(0xE9), static_cast<char>(0xFF), 'x'};
  EXPECT_EQ(high + 2, ct.scan_is(ctype_base::alpha, high, high + 3));
  EXPECT_EQ(high, ct.scan_not(ctype_base::alpha, high, high + 3));
}

TEST(CtypeChar, CaseMappingAndWidening) {
  const ctype<char>& ct = classicCtype();
  EXPECT_EQ('A', ct.toupper('a'));
  EXPECT_EQ('z', ct.tolower('Z'));
  EXPECT_EQ('1', ct.toupper('1'));
  EXPECT_EQ(static_cast<char>(0xE9), ct.toupper(static_cast<char>(0xE9)));
  char text[] = "Mixed Case 42!";
  // 14 is the text length without its terminator, which stays in place for EXPECT_STREQ.
  EXPECT_EQ(text + 14, ct.toupper(text, text + 14));
  EXPECT_STREQ("MIXED CASE 42!", text);
  ct.tolower(text, text + 14);
  EXPECT_STREQ("mixed case 42!", text);
  EXPECT_EQ('q', ct.widen('q'));
  EXPECT_EQ('q', ct.narrow('q', '?'));
  char out[3];
  const char abc[] = "abc";
  ct.widen(abc, abc + 3, out);
  // out has no terminator, hence the explicit length of 3.
  EXPECT_EQ(0, std::string(out, 3).compare("abc"));
  EXPECT_EQ(ctype<char>::classic_table(), ct.table());
}

TEST(CtypeChar, OwnsATableGivenWithAnAllocator) {
  allocator& ma = impl::Locale::locale_allocator();
  mask* table = static_cast<mask*>(ma.allocate(256 * sizeof(mask)));
  // Only 'x' is a digit in this table. That '1' is not one proves that the facet reads the given
  // table and not the classic one.
  for (int c = 0; c < 256; ++c) table[c] = c == 'x' ? ctype_base::digit : 0;
  // The destructor gives the table back (ASan reports a leak otherwise).
  ctype<char> ct(table, 0, ma);
  EXPECT_TRUE(ct.is(ctype_base::digit, 'x'));
  EXPECT_FALSE(ct.is(ctype_base::digit, '1'));
}

TEST(CtypeWchar, ClassifiesLikeTheByteTableAndNothingAbove255) {
  const ctype<wchar_t>& ct = classicWctype();
  for (int c = 0; c < 256; ++c) {
    SCOPED_TRACE(c);
    const mask expected = expectedClassic(c);
    for (mask m : kSimpleClasses) EXPECT_EQ((expected & m) != 0, ct.is(m, static_cast<wchar_t>(c)));
  }
  // 0x41 + 0x100 has the low byte of 'A', so cutting the value to a byte would wrongly make it a
  // letter. -1 catches a range check that tests the upper bound alone.
  const wchar_t beyond[] = {256, 0x41 + 0x100, 0x10FFFF, -1};
  for (wchar_t c : beyond) {
    SCOPED_TRACE(static_cast<long>(c));
    for (mask m : kSimpleClasses) EXPECT_FALSE(ct.is(m, c));
    EXPECT_EQ(c, ct.toupper(c));
    EXPECT_EQ(c, ct.tolower(c));
  }
  const wchar_t text[] = {L'A', L'1', 0x141, L' '};
  mask vec[4];
  EXPECT_EQ(text + 4, ct.is(text, text + 4, vec));
  EXPECT_EQ(classicCtype().table()[static_cast<unsigned char>('A')], vec[0]);
  EXPECT_EQ(classicCtype().table()[static_cast<unsigned char>('1')], vec[1]);
  EXPECT_EQ(0, vec[2]);
  EXPECT_EQ(classicCtype().table()[static_cast<unsigned char>(' ')], vec[3]);
  EXPECT_EQ(text + 1, ct.scan_is(ctype_base::digit, text, text + 4));
  EXPECT_EQ(text + 3, ct.scan_is(ctype_base::space, text, text + 4));
  // 'A' and '1' are alnum, so the scan stops at index 2, on 0x141, which has no class.
  EXPECT_EQ(text + 2, ct.scan_not(ctype_base::alnum, text, text + 4));
  EXPECT_EQ(text + 4, ct.scan_is(ctype_base::punct, text, text + 4));
}

TEST(CtypeWchar, CaseMappingWideningAndNarrowing) {
  const ctype<wchar_t>& ct = classicWctype();
  EXPECT_EQ(L'A', ct.toupper(L'a'));
  EXPECT_EQ(L'b', ct.tolower(L'B'));
  wchar_t text[] = {L'a', 0x1E9E, L'Z', 0};
  // The end is text + 3, so the final 0 is not converted. 0x1E9E must come through both mappings
  // unchanged.
  ct.toupper(text, text + 3);
  EXPECT_EQ(L'A', text[0]);
  EXPECT_EQ(0x1E9E, text[1]);
  ct.tolower(text, text + 3);
  EXPECT_EQ(L'z', text[2]);
  // The byte must widen to 0xE9, not to the negative value that sign extension would give.
  EXPECT_EQ(static_cast<wchar_t>(0xE9), ct.widen(static_cast<char>(0xE9)));
  // 0x141 fits no byte, so the default is returned; plain truncation would give 'A'.
  EXPECT_EQ('?', ct.narrow(static_cast<wchar_t>(0x141), '?'));
  EXPECT_EQ(static_cast<char>(0xE9), ct.narrow(static_cast<wchar_t>(0xE9), '?'));
}

}  // namespace
}  // namespace viz
