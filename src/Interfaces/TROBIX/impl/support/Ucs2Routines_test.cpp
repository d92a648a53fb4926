/*
 * Checks the UCS-2 layer with GoogleTest: string functions, conversions with and without a code
 * page, fills, case mapping and the process-wide page pointer. Text builds native-order strings at
 * an odd address, and euroPage builds a code page with known gaps and one duplicate. The
 * conversion tests work on raw byte arrays, so that the expected byte order is visible. Each test
 * sets up its own data, and the one that installs a code page puts null back before it ends.
 */
#include "Interfaces/TROBIX/impl/support/Ucs2Routines.hpp"

#include <cstring>
#include <vector>

#include <gtest/gtest.h>

namespace support {
namespace legacy {
namespace {

// Native-order UCS-2 text from ASCII, placed one byte into `storage` so every
// string function is also exercised on a misaligned address.
struct Text {
  // The vector starts out zeroed, so the string is terminated without writing a zero; extraUnits
  // leaves zeroed room behind the terminator for tests that append.
  explicit Text(const char* ascii, std::size_t extraUnits = 4) : storage(1 + 2 * (std::strlen(ascii) + 1 + extraUnits)) {
    for (std::size_t i = 0; ascii[i]; ++i) set(i, static_cast<unsigned char>(ascii[i]));
  }
  tsp81_UCS2Char* p() { return reinterpret_cast<tsp81_UCS2Char*>(storage.data() + 1); }
  void set(std::size_t i, std::uint16_t v) { std::memcpy(storage.data() + 1 + 2 * i, &v, 2); }
  std::uint16_t get(std::size_t i) const {
    std::uint16_t v;
    std::memcpy(&v, storage.data() + 1 + 2 * i, 2);
    return v;
  }
  // Turns a result pointer back into a unit index. A null result must be compared directly
  // instead, since the subtraction needs a pointer into storage.
  std::size_t index(const tsp81_UCS2Char* q) {
    return static_cast<std::size_t>(reinterpret_cast<const unsigned char*>(q) - (storage.data() + 1)) / 2;
  }
  std::vector<unsigned char> storage;
};

TEST(UCS2Strings, LengthCompareAndSearch) {
  Text abcb("abcb");
  Text abc("abc");
  Text abd("abd");
  EXPECT_EQ(4u, sp81UCS2strlen(abcb.p()));
  EXPECT_EQ(0u, sp81UCS2strlen(sp81UCS2EmptyString));
  EXPECT_EQ(0, sp81UCS2strcmp(abc.p(), Text("abc").p()));
  EXPECT_EQ('c' - 'd', sp81UCS2strcmp(abc.p(), abd.p()));
  EXPECT_EQ(-'c', sp81UCS2strcmp(Text("ab").p(), abc.p()));
  EXPECT_EQ(0, sp81UCS2strncmp(abc.p(), abd.p(), 2));
  EXPECT_EQ(0, sp81UCS2strncmp(abc.p(), abd.p(), 0));
  // Units compare as unsigned 16-bit values.
  Text high("a");
  high.set(0, 0xFFFF);
  EXPECT_GT(sp81UCS2strcmp(high.p(), abc.p()), 0);

  EXPECT_EQ(1u, abcb.index(sp81UCS2strchr(abcb.p(), 'b')));
  EXPECT_EQ(nullptr, sp81UCS2strchr(abcb.p(), 0));
  // 'c' stands at index 2: a limit of 2 looks at indices 0 and 1, a limit of 3 reaches it.
  EXPECT_EQ(nullptr, sp81UCS2strnchr(abcb.p(), 'c', 2));
  EXPECT_EQ(2u, abcb.index(sp81UCS2strnchr(abcb.p(), 'c', 3)));
  EXPECT_EQ(3u, abcb.index(sp81UCS2strrchr(abcb.p(), 'b')));
  // The window counts from the end: n = 1 covers index 3 alone, n = 2 covers 3 and 2 and so misses
  // the 'a' at 0.
  EXPECT_EQ(3u, abcb.index(sp81UCS2strnrchr(abcb.p(), 'b', 1)));
  EXPECT_EQ(nullptr, sp81UCS2strnrchr(abcb.p(), 'a', 2));
}

TEST(UCS2Strings, CopyAndConcatenate) {
  Text dest("zzzzzz");
  // Two units are copied and two zeroed to fill n = 4; the 'z' at index 4 shows that the fill
  // stops there.
  sp81UCS2strncpy(dest.p(), Text("ab").p(), 4);
  EXPECT_EQ('a', dest.get(0));
  EXPECT_EQ('b', dest.get(1));
  EXPECT_EQ(0, dest.get(2));
  EXPECT_EQ(0, dest.get(3));
  EXPECT_EQ('z', dest.get(4));

  Text one("zzz");
  sp81UCS2strncpy(one.p(), Text("ab").p(), 1);
  EXPECT_EQ('a', one.get(0));
  EXPECT_EQ('z', one.get(1));  // no terminator after n units

  Text x("x", 8);
  sp81UCS2strncat(x.p(), Text("ab").p(), 1);
  EXPECT_EQ(0, sp81UCS2strcmp(x.p(), Text("xa").p()));
  sp81UCS2strncat(x.p(), Text("q").p(), 0);
  EXPECT_EQ(0, sp81UCS2strcmp(x.p(), Text("xa").p()));
  sp81UCS2strcat(x.p(), Text("bc").p());
  EXPECT_EQ(0, sp81UCS2strcmp(x.p(), Text("xabc").p()));
  Text copy("......");
  EXPECT_EQ(copy.p(), sp81UCS2strcpy(copy.p(), x.p()));
  EXPECT_EQ(0, sp81UCS2strcmp(copy.p(), Text("xabc").p()));
}

// Bytes below 0x80 map to themselves and the others to 0x2080 to 0x20FF, except that 0x80 is moved
// to 0x20AC. Byte 0xAC already maps there, so two bytes share the euro sign and the reverse lookup
// has to choose the lower one, 0x80. Values such as 0x2122 have no byte, which the replacement
// tests use.
tsp81_CodePage euroPage() {
  tsp81_CodePage page{};
  std::strcpy(page.name, "test");
  for (int b = 0; b < 256; ++b) page.map[b] = static_cast<std::uint16_t>(b < 0x80 ? b : 0x2000 + b);
  page.map[0x80] = 0x20AC;
  page.mapchar = '?';
  return page;
}

TEST(UCS2Conversions, SingleBytesToUnits) {
  unsigned char out[8] = {};
  std::uint32_t n = 99;
  // Three source bytes meet room for two units, so Z is dropped and both counts are 2.
  EXPECT_EQ(2u, sp81ASCIItoUCS2(reinterpret_cast<tsp81_UCS2Char*>(out), 2, false, &n,
                                reinterpret_cast<const unsigned char*>("A\xE9Z"), 3));
  EXPECT_EQ(2u, n);
  const unsigned char be[] = {0x00, 0x41, 0x00, 0xE9};
  EXPECT_EQ(0, std::memcmp(be, out, 4));
  EXPECT_EQ(1u, sp81ASCIItoUCS2(reinterpret_cast<tsp81_UCS2Char*>(out), 4, true, &n,
                                reinterpret_cast<const unsigned char*>("A"), 1));
  EXPECT_EQ(0x41, out[0]);
  EXPECT_EQ(0x00, out[1]);

  const tsp81_CodePage page = euroPage();
  const unsigned char euro = 0x80;
  unsigned char ucs4[4];
  EXPECT_EQ(1u, sp81AnyASCIItoUCS4(reinterpret_cast<tsp81_UCS4Char*>(ucs4), 1, true, &n, &euro, 1, &page));
  const unsigned char le4[] = {0xAC, 0x20, 0x00, 0x00};
  EXPECT_EQ(0, std::memcmp(le4, ucs4, 4));
  EXPECT_EQ(1u, sp81ASCIItoUCS4(reinterpret_cast<tsp81_UCS4Char*>(ucs4), 1, false, &n, &euro, 1));
  const unsigned char be4[] = {0x00, 0x00, 0x00, 0x80};
  EXPECT_EQ(0, std::memcmp(be4, ucs4, 4));
}

TEST(UCS2Conversions, UnitsToSingleBytes) {
  const unsigned char src[] = {0x00, 0x41, 0x01, 0x00, 0x00, 0x42};
  const tsp81_UCS2Char* s = reinterpret_cast<const tsp81_UCS2Char*>(src);
  unsigned char out[5] = {};
  std::uint32_t n = 99;
  // The middle unit is 0x0100, just above the single-byte range: one byte is written and the
  // result of 2 marks the failure.
  EXPECT_EQ(2u, sp81UCS2toASCII(out, 5, &n, s, 3, false));
  EXPECT_EQ(1u, n);
  EXPECT_EQ('A', out[0]);
  EXPECT_EQ(1u, sp81UCS2toASCII(out, 1, &n, s, 3, false));  // the short target stops first
  EXPECT_EQ(1u, n);

  const unsigned char euro[] = {0x00, 0x41, 0x20, 0xAC, 0x00, 0x42};
  const tsp81_UCS2Char* e = reinterpret_cast<const tsp81_UCS2Char*>(euro);
  tsp81_CodePage page = euroPage();
  EXPECT_EQ(3u, sp81AnyUCS2toASCII(out, 5, &n, e, 3, false, &page));
  EXPECT_EQ(3u, n);
  EXPECT_EQ(0x41, out[0]);
  EXPECT_EQ(0x80, out[1]);  // the euro sign is in the page
  const unsigned char unmapped[] = {0x00, 0x41, 0x21, 0x22, 0x00, 0x42};
  const tsp81_UCS2Char* u = reinterpret_cast<const tsp81_UCS2Char*>(unmapped);
  EXPECT_EQ(3u, sp81AnyUCS2toASCII(out, 5, &n, u, 3, false, &page));
  EXPECT_EQ(0, std::memcmp("A?B", out, 3));
  EXPECT_EQ(1u, sp81TestAnyUCS2toASCII(u, 3, false, &page));
  // Without a replacement byte the same text stops at its second unit, so both functions now
  // return 2: the conversion as bytes written plus 1, the test function as a 1-based position.
  page.mapchar = 0;
  EXPECT_EQ(2u, sp81AnyUCS2toASCII(out, 5, &n, u, 3, false, &page));
  EXPECT_EQ(1u, n);
  EXPECT_EQ(2u, sp81TestAnyUCS2toASCII(u, 3, false, &page));
  EXPECT_EQ(0u, sp81TestAnyUCS2toASCII(u, 3, false, nullptr));
  EXPECT_EQ(0u, sp81TestAnyUCS2toASCII(u, 0, false, &page));

  unsigned char b = 0;
  EXPECT_TRUE(sp81IsUCS2MappedIntoCodePage(&page, 0x20AC, &b));
  EXPECT_EQ(0x80, b);
  EXPECT_FALSE(sp81IsUCS2MappedIntoCodePage(&page, 0x2122, &b));
}

TEST(UCS2Fill, WritesWholeUnitsThatFit) {
  unsigned char out[6];
  std::memset(out, 0xEE, sizeof out);
  void* pos = out;
  // Five bytes hold two units and one byte over: that byte keeps 0xEE, and pos and remaining show
  // the advance by 4.
  std::uint32_t remaining = 5;
  sp81UCS2FillString(&pos, &remaining, 3, ' ', true);
  const unsigned char expected[] = {0x20, 0x00, 0x20, 0x00, 0xEE};
  EXPECT_EQ(0, std::memcmp(expected, out, 5));
  EXPECT_EQ(1u, remaining);
  EXPECT_EQ(out + 4, pos);

  unsigned char out4[8];
  pos = out4;
  remaining = 8;
  sp81UCS4FillString(&pos, &remaining, 1, '0', false);
  const unsigned char expected4[] = {0x00, 0x00, 0x00, 0x30};
  EXPECT_EQ(0, std::memcmp(expected4, out4, 4));
  EXPECT_EQ(4u, remaining);
}

// One value with its expected upper- and lower-case forms; 0x01C5 shows why both are listed, as it
// differs from each of them.
struct CaseCase {
  std::uint16_t value;
  std::uint16_t upper;
  std::uint16_t lower;
};

TEST(UCS2Case, SimpleMappingsOfUnicode30) {
  const CaseCase cases[] = {
      {0x0061, 0x0041, 0x0061}, {0x00E9, 0x00C9, 0x00E9}, {0x00C9, 0x00C9, 0x00E9},
      {0x00FF, 0x0178, 0x00FF}, {0x0178, 0x0178, 0x00FF}, {0x0130, 0x0130, 0x0069},
      {0x0131, 0x0049, 0x0131}, {0x00DF, 0x00DF, 0x00DF},  // no one-to-one upper case of sharp s
      {0x0220, 0x0220, 0x0220},  // not yet in Unicode 3.0
      {0x01C5, 0x01C4, 0x01C6}, {0x2126, 0x2126, 0x03C9}, {0x24B6, 0x24B6, 0x24D0},
      {0x24D0, 0x24B6, 0x24D0}, {0xFF21, 0xFF21, 0xFF41}, {0x1F80, 0x1F88, 0x1F80},
      {0x0430, 0x0410, 0x0430}, {0x0561, 0x0531, 0x0561}, {0x1E00, 0x1E00, 0x1E01},
      {0x4E00, 0x4E00, 0x4E00},  // a page without table
  };
  for (const CaseCase& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(c.upper, sp81UCS2ToUpper(c.value));
    EXPECT_EQ(c.lower, sp81UCS2ToLower(c.value));
  }
  EXPECT_EQ(nullptr, sp81UCS2UpperCaseMap[0x06]);
  EXPECT_NE(nullptr, sp81UCS2LowerCaseMap[0x24]);
}

TEST(UCS2Case, StringsInBothOrders) {
  unsigned char be[] = {0x00, 0x61, 0x00, 0xE9, 0x00};  // the odd byte is left alone
  sp81UCS2StringToupper(be, sizeof be);
  const unsigned char beUpper[] = {0x00, 0x41, 0x00, 0xC9, 0x00};
  EXPECT_EQ(0, std::memcmp(beUpper, be, sizeof be));
  sp81UCS2StringTolower(be, 4);
  EXPECT_EQ(0x61, be[1]);

  // 0x00FF maps to 0x0178 and back, so both bytes of the unit change and a mixed-up byte order
  // would show.
  unsigned char le[] = {0x61, 0x00, 0xFF, 0x00};
  sp81UCS2SwappedStringToupper(le, sizeof le);
  const unsigned char leUpper[] = {0x41, 0x00, 0x78, 0x01};
  EXPECT_EQ(0, std::memcmp(leUpper, le, sizeof le));
  sp81UCS2SwappedStringTolower(le, sizeof le);
  const unsigned char leLower[] = {0x61, 0x00, 0xFF, 0x00};
  EXPECT_EQ(0, std::memcmp(leLower, le, sizeof le));
}

TEST(UCS2Case, QuotedPartsStayAsTheyAre) {
  // A quote of the other kind inside a quoted part is plain text: the ' between d and e neither
  // closes the double-quoted part nor opens a new one, so the final f is upper-cased again.
  const char* text = "a'b'c\"d'e\"f";
  const std::size_t n = std::strlen(text);
  std::vector<unsigned char> be(2 * n), le(2 * n);
  for (std::size_t i = 0; i < n; ++i) {
    be[2 * i + 1] = le[2 * i] = static_cast<unsigned char>(text[i]);
  }
  sp81UCS2QuotesContainingStringToupper(be.data(), static_cast<std::uint32_t>(be.size()));
  sp81UCS2QuotesContainingSwappedStringToupper(le.data(), static_cast<std::uint32_t>(le.size()));
  const char* expected = "A'b'C\"d'e\"F";
  for (std::size_t i = 0; i < n; ++i) {
    EXPECT_EQ(expected[i], be[2 * i + 1]) << i;
    EXPECT_EQ(expected[i], le[2 * i]) << i;
  }
}

TEST(UCS2CodePage, SetterReturnsPrevious) {
  const tsp81_CodePage page = euroPage();
  // Expects no page to be installed yet, so a test in the same process that left one set would
  // break it. Null is put back at the end because page is a local object.
  EXPECT_EQ(nullptr, sp81GetCodePage());
  EXPECT_EQ(nullptr, sp81SetCodePage(&page));
  EXPECT_EQ(&page, sp81GetCodePage());
  EXPECT_EQ(&page, sp81SetCodePage(nullptr));
  EXPECT_EQ(nullptr, sp81GetCodePage());
}

}  // namespace
}  // namespace legacy
}  // namespace support
