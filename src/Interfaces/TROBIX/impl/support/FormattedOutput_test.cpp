#include "Interfaces/TROBIX/impl/support/FormattedOutput.hpp"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace support {
namespace legacy {
namespace {

using Bytes = std::vector<unsigned char>;

// Formats into a 64-byte ASCII buffer and returns the text; *result gets the
// engine's return value.
template <typename... Args>
std::string fmt(int* result, const char* format, Args... args) {
  char buffer[64];
  std::memset(buffer, 0x7E, sizeof buffer);
  *result = sp77sprintf(buffer, sizeof buffer, format, args...);
  return std::string(buffer);
}

template <typename... Args>
std::string fmt(const char* format, Args... args) {
  int result = 0;
  std::string s = fmt(&result, format, args...);
  EXPECT_EQ(static_cast<int>(s.size()), result) << format;
  return s;
}

TEST(FormattedOutput, BasicsAndCutting) {
  char buffer[10];
  EXPECT_EQ(5, sp77sprintf(buffer, 10, "%d-%s", 42, "ab"));
  EXPECT_STREQ("42-ab", buffer);
  char small[4];
  EXPECT_EQ(3, sp77sprintf(small, 4, "abcdef"));
  EXPECT_STREQ("abc", small);
  EXPECT_EQ(0, sp77sprintf(small, 0, "abc"));
  char one[1] = {'x'};
  EXPECT_EQ(0, sp77sprintf(one, 1, "abc"));
  EXPECT_EQ(0, one[0]);
  EXPECT_EQ("100%", fmt("%d%%", 100));
}

TEST(FormattedOutput, Strings) {
  const char* const nullText = nullptr;
  EXPECT_EQ("   ab", fmt("%5s", "ab"));
  EXPECT_EQ("ab   |", fmt("%-5s|", "ab"));
  EXPECT_EQ("a", fmt("%.1s", "ab"));
  EXPECT_EQ("(null)", fmt("%s", nullText));
  EXPECT_EQ("  abc", fmt("%*s", 5, "abc"));
  EXPECT_EQ("00ab", fmt("%04s", "ab"));
  EXPECT_EQ("x", fmt("%c", 'x'));
  EXPECT_EQ("   x", fmt("%4c", 'x'));
}

TEST(FormattedOutput, Integers) {
  const struct {
    const char* format;
    long long value;
    bool wide;
    const char* expected;
  } cases[] = {
      {"%05d", -42, false, "-0042"},
      {"%+d", 5, false, "+5"},
      {"% d", 5, false, " 5"},
      {"%.0d", 0, false, ""},
      {"%d", 0, false, "0"},
      {"%.3d", 7, false, "007"},
      {"%-4d|", 7, false, "7   |"},
      {"%ld", std::numeric_limits<long long>::min(), true, "-9223372036854775808"},
      {"%qd", std::numeric_limits<long long>::max(), true, "9223372036854775807"},
      {"%hd", 12, false, "12"},
      {"%#x", 255, false, "0xff"},
      {"%#X", 255, false, "0XFF"},
      {"%#08x", 255, false, "0x0000ff"},
      {"%#o", 8, false, "010"},
      {"%o", 8, false, "10"},
      {"%u", -1, false, "4294967295"},
      {"%lu", -1, true, "18446744073709551615"},
      {"%x", -1, false, "ffffffff"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format);
    if (c.wide) {
      EXPECT_EQ(c.expected, fmt(c.format, c.value));
    } else {
      EXPECT_EQ(c.expected, fmt(c.format, static_cast<int>(c.value)));
    }
  }
  int n = 0;
  void* p = reinterpret_cast<void*>(std::uintptr_t{0xABCDEF12});
  EXPECT_EQ("abcdef12", fmt("%p", p));
  EXPECT_EQ("ABCDEF12", fmt("%P", p));
  EXPECT_EQ("ab", fmt("ab%n", &n));
  EXPECT_EQ(2, n);
}

TEST(FormattedOutput, FloatingPoint) {
  const struct {
    const char* format;
    double value;
    const char* expected;
  } cases[] = {
      {"%.0f", 2.5, "3"},
      {"%#.0f", 2.5, "3."},
      {"%.2f", 0.5, "0.50"},
      {"%f", 1.25, "1.250000"},
      {"%f", -0.125, "-0.125000"},
      {"%.3e", 9.9996, "1.000e+01"},
      {"%e", 0.0, "0.000000e+00"},
      {"%e", 12345.678, "1.234568e+04"},
      {"%e", 0.5, "5.000000e-01"},
      {"%E", 0.5, "5.000000E-01"},
      {"%g", 0.5, "0.500000"},
      {"%g", 1234567.0, "1.23457e+06"},
      {"%G", 0.00001, "1.00000E-05"},
      {"%+08.2f", 3.14159, "+0003.14"},
      {"%8.2f", -3.14159, "   -3.14"},
      {"%f", -std::numeric_limits<double>::infinity(), "+Inf"},
      {"%8f", std::numeric_limits<double>::quiet_NaN(), "    NaNQ"},
      {"%f", std::numeric_limits<double>::denorm_min(), "+Den"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format);
    EXPECT_EQ(c.expected, fmt(c.format, c.value));
  }
  // Beyond the work area: refused, never written past it.
  int result = 0;
  fmt(&result, "%f", 1e300);
  EXPECT_EQ(-1, result);
}

// Whole numbers far beyond 2^53 in the fixed form: the digit loop divides in
// floating point, where the remainder of a rounded tenth can lie far outside
// the int range. The text stays digits that read back to the value.
TEST(FormattedOutput, FixedFormOfHugeValuesGivesDigits) {
  const struct {
    const char* format;
    double value;
  } cases[] = {
      {"%f", 1e200},          {"%.0f", 1.2345678901234567e230}, {"%.1f", 1152921504606846976.0},
      {"%.3f", 3.0e25},       {"%.2f", 9.007199254740993e15},   {"%g", 1e200},
      {"%.240f", 1e-3},       {"%f", 123456789012345678901234567890.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.format << " " << c.value);
    char buffer[300];
    const int n = sp77sprintf(buffer, sizeof buffer, c.format, c.value);
    ASSERT_GT(n, 0);
    const std::string text(buffer, static_cast<std::size_t>(n));
    EXPECT_EQ(std::string::npos, text.find_first_not_of("0123456789.e+-")) << text;
    EXPECT_NEAR(c.value, std::strtod(text.c_str(), nullptr), std::fabs(c.value) * 1e-12) << text;
  }
}

TEST(FormattedOutput, HexadecimalDump) {
  const unsigned char ab[] = {0x41, 0x42};
  const unsigned char x[] = {0xAB};
  EXPECT_EQ("4142", fmt("%.2r", ab));
  EXPECT_EQ("AB", fmt("%.1R", x));
  EXPECT_EQ("    AB", fmt("%3.1R", x));
  EXPECT_EQ("AB    |", fmt("%-3.1R|", x));
  EXPECT_EQ("6162", fmt("%r", "ab"));  // up to the terminator
  const unsigned char* const none = nullptr;
  EXPECT_EQ("(null)", fmt("%r", none));
}

TEST(FormattedOutput, Failures) {
  char buffer[16];
  EXPECT_EQ(-1, sp77sprintf(buffer, sizeof buffer, "a%q"));
  EXPECT_STREQ("a", buffer);  // still terminated
  EXPECT_EQ(-1, sp77sprintfBuffer(buffer, sizeof buffer, "%d%q", 1));
  EXPECT_EQ(0, sp77sprintfBuffer(buffer, sizeof buffer, "%q"));
  EXPECT_EQ(-1, sp77sprintf(buffer, sizeof buffer, "abc%"));
  short h = 0;
  EXPECT_EQ(-1, sp77sprintf(buffer, sizeof buffer, "%hn", &h));
  EXPECT_EQ(-1, sp77sprintf(buffer, sizeof buffer, "%k", 1));
  EXPECT_EQ(-1, sp77sprintfUnicode(nullptr, buffer, sizeof buffer, "x"));
  EXPECT_EQ(3, sp77sprintfBuffer(buffer, sizeof buffer, "abc"));
  EXPECT_EQ(0, std::memcmp("abc", buffer, 3));
  // A corrupt UTF-8 argument is a failure, not a silently missing text.
  EXPECT_EQ(-1, sp77sprintf(buffer, sizeof buffer, "%=s", 4, "a\x80"));
  // A character that ASCII output cannot hold is a failure, not a silent "?".
  EXPECT_EQ(-1, sp77sprintf(buffer, sizeof buffer, "x%=s", 4, "\xE2\x82\xAC"));
  EXPECT_STREQ("x", buffer);
  EXPECT_EQ(2, sp77sprintf(buffer, sizeof buffer, "x%=s", 4, "\xC3\xA9"));
  EXPECT_STREQ("x\xE9", buffer);
}

TEST(FormattedOutput, IntoUcs2) {
  unsigned char out[8];
  std::memset(out, 0xEE, sizeof out);
  EXPECT_EQ(6, sp77sprintfUnicode(sp77encodingUCS2, out, 8, "%s", "abc"));
  EXPECT_EQ((Bytes{0x00, 0x61, 0x00, 0x62, 0x00, 0x63, 0x00, 0x00}), Bytes(out, out + 8));

  unsigned char le[32];
  const int n = sp77sprintfUnicode(sp77encodingUCS2Swapped, le, sizeof le, "%3d|%-2s|", 7, "x");
  EXPECT_EQ(14, n);
  const Bytes expected = {' ', 0, ' ', 0, '7', 0, '|', 0, 'x', 0, ' ', 0, '|', 0, 0, 0};
  EXPECT_EQ(expected, Bytes(le, le + 16));

  // Too small for the string argument: a failure, the output terminated
  // after the characters that fit, which are kept.
  std::memset(out, 0xEE, sizeof out);
  EXPECT_EQ(-1, sp77sprintfUnicode(sp77encodingUCS2, out, 6, "%s", "abc"));
  EXPECT_EQ((Bytes{0x00, 0x61, 0x00, 0x62, 0x00, 0x00}), Bytes(out, out + 6));
  char cut[8];
  EXPECT_EQ(-1, sp77sprintfUnicode(sp77encodingUTF8, cut, sizeof cut, "(%s)", "a\xE9\xE9\xE9"));
  EXPECT_STREQ("(a\xC3\xA9\xC3\xA9", cut);  // whole characters only
  // Literal text is cut at a character.
  EXPECT_EQ(4, sp77sprintfUnicode(sp77encodingUCS2, out, 7, "abcdef"));
  EXPECT_EQ((Bytes{0x00, 0x61, 0x00, 0x62, 0x00, 0x00}), Bytes(out, out + 6));
}

TEST(FormattedOutput, InputEncodings) {
  // %S reads native (little-endian) UCS-2.
  const unsigned char ucs2le[] = {'h', 0, 0xE9, 0, 0, 0};
  char buffer[16];
  EXPECT_EQ(2, sp77sprintf(buffer, sizeof buffer, "%S", ucs2le));
  EXPECT_EQ(0, std::memcmp("h\xE9", buffer, 3));
  // With the byte scale flag the precision counts bytes, also of UCS-2 input.
  EXPECT_EQ(1, sp77sprintf(buffer, sizeof buffer, "%'.2S", ucs2le));
  EXPECT_STREQ("h", buffer);

  // %=s with UTF-8 into UCS-2 big endian.
  unsigned char out[16];
  EXPECT_EQ(8, sp77sprintfUnicode(sp77encodingUCS2, out, sizeof out, "%=s", 4, "a\xC3\xA9\xF0\x9F\x98\x80"));
  EXPECT_EQ((Bytes{0x00, 0x61, 0x00, 0xE9, 0xD8, 0x3D, 0xDE, 0x00, 0x00, 0x00}), Bytes(out, out + 10));
  // Width counts characters of the input: the pair is one.
  EXPECT_EQ(8, sp77sprintfUnicode(sp77encodingUCS2, out, sizeof out, "%=3s", 4, "\xF0\x9F\x98\x80"));
  EXPECT_EQ((Bytes{0x00, 0x20, 0x00, 0x20, 0xD8, 0x3D, 0xDE, 0x00}), Bytes(out, out + 8));
  // An unknown encoding number leaves the argument ASCII.
  EXPECT_EQ(4, sp77sprintfUnicode(sp77encodingUCS2, out, sizeof out, "%=s", 6, "\xE9\x41"));
  EXPECT_EQ((Bytes{0x00, 0xE9, 0x00, 0x41}), Bytes(out, out + 4));
  // Into UTF-8 output, a literal that does not fit whole fails.
  char utf8[4];
  EXPECT_EQ(-1, sp77sprintfUnicode(sp77encodingUTF8, utf8, sizeof utf8, "ab\xE9\xE9"));
}

}  // namespace
}  // namespace legacy
}  // namespace support
