/*
 * Checks the integer-to-text routines by running each call on a marked buffer, so that a row
 * compares the text and the presence of a terminator at once. Fixed tables pin prefixes, signs,
 * radixes and argument types, and a seeded random test rebuilds decimal results from snprintf. In
 * these expectations a width of 0 gives the natural text with a NUL, while a positive width gives
 * exactly that many characters and no NUL.
 */
#include "viz/base/number_text.hpp"

#include <climits>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>

#include <gtest/gtest.h>

namespace viz {
namespace {

using impl::FmtFlags;
using impl::FmtFlags_dec;
using impl::FmtFlags_hex;
using impl::FmtFlags_oct;
using impl::FmtFlags_showbase;
using impl::FmtFlags_showpos;
using impl::FmtFlags_uppercase;

// Runs a formatter into a buffer prefilled with '#' and returns exactly the
// characters written before the first untouched '#', plus "|NUL" when a NUL
// terminator was written. That way a missing or extra NUL shows up.
template <class F>
std::string capture(F format) {
  // The longest text in the tables is LONG_MIN in radix 2, a minus sign and 64 digits, so
  // untouched '#' characters remain after it and its NUL.
  char buf[128];
  std::memset(buf, '#', sizeof buf);
  char* r = format(buf);
  // A refused radix becomes ordinary text here, so the tables can expect it like any other result.
  if (r == nullptr) return "<null>";
  // The formatter must return the start of the buffer, not the end of the text. A mismatch is
  // recorded, and the text is still collected.
  EXPECT_EQ(r, buf);
  std::string out;
  size_t i = 0;
  // The scan stops at whichever comes first, a marker or a NUL: "456#" yields "456", and "0" with
  // its terminator yields "0|NUL". The index bound covers a buffer with neither.
  for (; i < sizeof buf && buf[i] != '#' && buf[i] != '\0'; ++i) out += buf[i];
  if (i < sizeof buf && buf[i] == '\0') out += "|NUL";
  return out;
}

// The formatter runs while the row is being built, so actual already holds its own copy of the
// text before the comparison loop starts.
struct IntCase {
  const char* name;
  std::string actual;
  const char* expected;
};

// Padding zeros go in front of the whole text, sign and prefix included: -5 at width 3 is "0-5",
// and "0x5" at width 6 becomes "0000x5". Hex and octal show a negative value's bits at its own
// width, so -1 gives eight f digits as an int but two as a char. Zero keeps a requested plus sign
// in decimal, yet in hex it has neither sign nor prefix.
TEST(WriteInteger, Table) {
  const FmtFlags hex_base = FmtFlags_hex | FmtFlags_showbase;
  const IntCase cases[] = {
      {"255 hex showbase", capture([&](char* b) { return impl::write_integer(255, b, hex_base, 0); }),
       "0xff|NUL"},
      {"255 HEX showbase",
       capture([&](char* b) { return impl::write_integer(255, b, hex_base | FmtFlags_uppercase, 0); }),
       "0XFF|NUL"},
      {"8 oct showbase",
       capture([](char* b) { return impl::write_integer(8, b, FmtFlags_oct | FmtFlags_showbase, 0); }),
       "010|NUL"},
      {"123456 width 3", capture([](char* b) { return impl::write_integer(123456, b, FmtFlags_dec, 3); }),
       "456"},
      {"-5 width 3", capture([](char* b) { return impl::write_integer(-5, b, FmtFlags_dec, 3); }), "0-5"},
      {"-42 width 6", capture([](char* b) { return impl::write_integer(-42, b, FmtFlags_dec, 6); }),
       "000-42"},
      {"5 hex showbase width 6",
       capture([&](char* b) { return impl::write_integer(5, b, hex_base, 6); }), "0000x5"},
      {"ULONG_MAX hex",
       capture([](char* b) { return impl::write_integer(ULONG_MAX, b, FmtFlags_hex, 0); }),
       "ffffffffffffffff|NUL"},
      {"zero", capture([](char* b) { return impl::write_integer(0, b, FmtFlags_dec, 0); }), "0|NUL"},
      {"zero showpos",
       capture([](char* b) { return impl::write_integer(0, b, FmtFlags_dec | FmtFlags_showpos, 0); }),
       "+0|NUL"},
      {"zero hex showpos showbase",
       capture([&](char* b) { return impl::write_integer(0, b, hex_base | FmtFlags_showpos, 0); }),
       "0|NUL"},
      {"7 showpos",
       capture([](char* b) { return impl::write_integer(7, b, FmtFlags_dec | FmtFlags_showpos, 0); }),
       "+7|NUL"},
      {"no radix bits is decimal",
       capture([](char* b) { return impl::write_integer(1234, b, FmtFlags(0), 0); }), "1234|NUL"},
      {"INT_MIN", capture([](char* b) { return impl::write_integer(INT_MIN, b, FmtFlags_dec, 0); }),
       "-2147483648|NUL"},
      {"LONG_MIN", capture([](char* b) { return impl::write_integer(LONG_MIN, b, FmtFlags_dec, 0); }),
       "-9223372036854775808|NUL"},
      {"-1 int hex", capture([](char* b) { return impl::write_integer(-1, b, FmtFlags_hex, 0); }),
       "ffffffff|NUL"},
      {"-1 long oct", capture([](char* b) { return impl::write_integer(-1L, b, FmtFlags_oct, 0); }),
       "1777777777777777777777|NUL"},
      {"-1 char hex",
       capture([](char* b) { return impl::write_integer(static_cast<char>(-1), b, FmtFlags_hex, 0); }),
       "ff|NUL"},
      {"-1 char dec",
       capture([](char* b) { return impl::write_integer(static_cast<char>(-1), b, FmtFlags_dec, 0); }),
       "255|NUL"},
      {"unsigned short max",
       capture([](char* b) {
         // The cast matters because the bare literal is an int and would only repeat the int rows.
         return impl::write_integer(static_cast<unsigned short>(65535), b, FmtFlags_dec, 0);
       }),
       "65535|NUL"},
      {"UINT_MAX oct",
       capture([](char* b) { return impl::write_integer(UINT_MAX, b, FmtFlags_oct, 0); }),
       "37777777777|NUL"},
  };
  for (const IntCase& c : cases) EXPECT_EQ(c.actual, c.expected) << c.name;
}

// Cutting to a width depends on the radix: 240 is 11110000 in binary and width 4 keeps the leading
// "1111", whereas radix 10 keeps the trailing "456" of 123456. Radix 16 prints the bits of a
// negative value, but radixes 2 and 3 print a minus sign and the magnitude, so -5 in radix 3 is
// "-12". Digits above 9 are lower case in radix 16 and upper case in radixes 20 and 36: 399 is 19
// * 20 + 19, hence "JJ".
TEST(Itoa, Table) {
  const IntCase cases[] = {
      {"240 radix 2 width 4", capture([](char* b) { return itoa(240, b, 2, 4); }), "1111"},
      {"240 radix 2 width 10", capture([](char* b) { return itoa(240, b, 2, 10); }), "0011110000"},
      {"0 radix 2", capture([](char* b) { return itoa(0, b, 2, 0); }), "0|NUL"},
      {"radix 1", capture([](char* b) { return itoa(5, b, 1, 0); }), "<null>"},
      {"radix 37", capture([](char* b) { return itoa(5, b, 37, 0); }), "<null>"},
      {"radix 10 is write_integer", capture([](char* b) { return itoa(123456, b, 10, 3); }), "456"},
      // The plain decimal text of a signed value, which takes its own route.
      {"radix 10 INT_MIN", capture([](char* b) { return itoa(INT_MIN, b, 10, 0); }), "-2147483648|NUL"},
      {"radix 10 INT_MAX", capture([](char* b) { return itoa(INT_MAX, b, 10, 0); }), "2147483647|NUL"},
      {"radix 10 zero", capture([](char* b) { return itoa(0, b, 10, 0); }), "0|NUL"},
      {"radix 10 negative width", capture([](char* b) { return itoa(-42, b, 10, -3); }), "-42|NUL"},
      {"radix 10 LONG_MIN", capture([](char* b) { return itoa(LONG_MIN, b, 10, 0); }), "-9223372036854775808|NUL"},
      {"radix 10 long width", capture([](char* b) { return itoa(-42L, b, 10, 5); }), "00-42"},
      {"radix 16 lower case", capture([](char* b) { return itoa(48879u, b, 16, 0); }), "beef|NUL"},
      {"radix 8", capture([](char* b) { return itoa(8L, b, 8, 0); }), "10|NUL"},
      {"radix 16 negative int", capture([](char* b) { return itoa(-2, b, 16, 0); }), "fffffffe|NUL"},
      {"radix 36 digit Z", capture([](char* b) { return itoa(35, b, 36, 0); }), "Z|NUL"},
      {"radix 36 ULONG_MAX", capture([](char* b) { return itoa(ULONG_MAX, b, 36, 0); }),
       "3W5E11264SGSF|NUL"},
      {"radix 2 ULONG_MAX 64 digits", capture([](char* b) { return itoa(ULONG_MAX, b, 2, 0); }),
       "1111111111111111111111111111111111111111111111111111111111111111|NUL"},
      {"radix 20", capture([](char* b) { return itoa(399, b, 20, 0); }), "JJ|NUL"},
      {"radix 3 negative", capture([](char* b) { return itoa(-5, b, 3, 0); }), "-12|NUL"},
      {"radix 2 LONG_MIN keeps sign",
       capture([](char* b) { return itoa(LONG_MIN, b, 2, 0); }),
       "-1000000000000000000000000000000000000000000000000000000000000000|NUL"},
      {"radix 2 char is unsigned",
       capture([](char* b) { return itoa(static_cast<char>(-1), b, 2, 0); }), "11111111|NUL"},
  };
  for (const IntCase& c : cases) EXPECT_EQ(c.actual, c.expected) << c.name;
}

// The letter x sits at index 16, after the sixteen digits, and changes case with them.
TEST(HexCharTable, BothCases) {
  EXPECT_STREQ(impl::hexCharTable(true), "0123456789ABCDEFX");
  EXPECT_STREQ(impl::hexCharTable(false), "0123456789abcdefx");
}

// Decimal text against the C library's, for random values of every width of
// integer, with and without the sign flag and under the width rules.
TEST(WriteInteger, DecimalMatchesTheCLibraryOnRandomValues) {
  std::mt19937_64 rng(424242);
  SCOPED_TRACE("seed 424242");
  // Shifting by 0 to 63 places spreads the digit counts: a shift of 60 leaves a value from 0 to
  // 15, while no shift can leave twenty digits.
  for (int i = 0; i < 20000; ++i) {
    // Magnitudes of every length, edges included.
    const unsigned long bits = rng() >> (rng() % 64);
    // The first two rounds pin the signed extremes. The unsigned kind uses bits directly and so
    // does not see them.
    const long l = i == 0 ? LONG_MIN : i == 1 ? LONG_MAX : static_cast<long>(bits) * (rng() % 2 ? 1 : -1);
    // Narrowing keeps the low 32 bits, so LONG_MIN becomes 0 and LONG_MAX becomes -1.
    const int n = static_cast<int>(l);
    const bool plus = rng() % 2 != 0;
    const FmtFlags flags = plus ? FmtFlags_dec | FmtFlags_showpos : FmtFlags_dec;
    // About a third of the rounds draw a width from 0 to 23. The longest text has 21 characters, a
    // plus sign and twenty digits, so even that one can be padded.
    const int width = rng() % 3 == 0 ? static_cast<int>(rng() % 24) : 0;
    char want[64];
    for (int kind = 0; kind < 3; ++kind) {
      std::string got;
      if (kind == 0) {
        std::snprintf(want, sizeof want, plus ? "%+d" : "%d", n);
        got = capture([&](char* b) { return impl::write_integer(n, b, flags, width); });
      } else if (kind == 1) {
        std::snprintf(want, sizeof want, plus ? "%+ld" : "%ld", l);
        got = capture([&](char* b) { return impl::write_integer(l, b, flags, width); });
      } else {
        // The + flag of printf applies to signed conversions only, so the plus sign is literal
        // text here.
        std::snprintf(want, sizeof want, plus ? "+%lu" : "%lu", bits);
        got = capture([&](char* b) { return impl::write_integer(bits, b, flags, width); });
      }
      std::string text = want;
      if (width == 0) {
        text += "|NUL";
      } else if (text.size() >= static_cast<size_t>(width)) {
        // The last characters are kept, so a sign can be lost: -123 at width 3 is "123". A text of
        // exactly the width stays whole, but without a NUL.
        text = text.substr(text.size() - static_cast<size_t>(width));
      } else {
        text = std::string(static_cast<size_t>(width) - text.size(), '0') + text;
      }
      // The message prints l for each kind, although kind 0 formatted its low 32 bits and kind 2
      // formatted bits.
      ASSERT_EQ(text, got) << "kind " << kind << " value " << l << " width " << width;
    }
    // This buffer has no markers; the string comparison relies on the NUL that width 0 brings.
    char buf[80];
    std::snprintf(want, sizeof want, "%ld", l);
    ASSERT_STREQ(want, itoa(l, buf, 10, 0));
  }
}

}  // namespace
}  // namespace viz
