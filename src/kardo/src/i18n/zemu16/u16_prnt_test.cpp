/*
 * Checks the UTF-16 printf family from two sides. Where it should behave like the C library,
 * expectLikeC runs the same format and arguments through snprintf and snprintfU16 and compares
 * results and text. Where it differs, or where the C library has no counterpart, the expected
 * text, count or errno is written out by hand: UTF-16 strings, own deviations, refused formats,
 * cut buffers and streams.
 */
#include "kardo/src/i18n/zemu16/u16_prnt.h"

#include <errno.h>
#include <limits.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <gtest/gtest.h>

#include <string>

#include "kardo/src/i18n/zemu16/u16_aux.h"
#include "testsupport/U16Text.hpp"

namespace {

using testsupport::p16;
using testsupport::u16;

using testsupport::narrow;

// The UTF-16 output of a format must equal the C library's for the same
// arguments, result included.
template <typename... A>
void expectLikeC(const char* fmt, A... args) {
  SCOPED_TRACE(fmt);
  // Large enough for the longest case: %f of 1e300 alone takes 301 digits, the point and 6
  // decimals, 308 characters.
  char want[600];
  // The format under test is the point here, also when it takes no arguments.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-security"
  const int wantRc = snprintf(want, sizeof want, fmt, args...);
#pragma GCC diagnostic pop
  utf16_t got[600];
  const int rc = snprintfU16(got, 600, p16(u16(fmt)), args...);
  EXPECT_EQ(wantRc, rc);
  // A negative result must not reach the cast to size_t below, where it would become a huge
  // length.
  if (rc >= 0) {
    EXPECT_EQ(std::string(want, static_cast<size_t>(wantRc)), narrow(got, static_cast<size_t>(rc)));
  }
}

TEST(PrintfU16, AgreesWithTheCLibrary) {
  expectLikeC("plain text");
  expectLikeC("%d|%i|%5d|%-5d|%05d|%+d|% d|%.3d|%8.3d|%-8.3d", 42, -7, 42, 42, -42, 5, 5, 7, 7, 7);
  // INT_MIN has no positive counterpart in int, so negating it as an int to get its digits would
  // overflow.
  expectLikeC("%d %d", INT_MIN, INT_MAX);
  // The zeros at the end are the edge cases: %.0d prints no digit, %#.0o still prints one 0, and
  // %#x of zero gets no prefix.
  expectLikeC("%u|%x|%X|%o|%#x|%#X|%#o|%#o|%#.5o|%.0d|%#.0o|%#x", 4000000000u, 255u, 255u, 8u, 255u, 255u, 8u, 0u,
              8u, 0, 0u, 0u);
  // A precision switches zero padding off, so %08.3d of 7 is five blanks and 007, while %#08x
  // counts the prefix in the width: 0x0000ff.
  expectLikeC("%08.3d|%#08x|%-#8x|%+5d|% 05d|%.0x|%5.0d", 7, 255u, 255u, 3, 3, 0u, 0);
  expectLikeC("%ld|%lld|%lu|%llu|%lx|%llX", -5000000000L, 9223372036854775807LL, 18446744073709551615UL,
              18446744073709551615ULL, 0x123456789abUL, 0xABCDEF012345ULL);
  // The 64-bit forms read 64-bit arguments.
  expectLikeC("%zd|%zu|%zx|%jd|%ju|%td|%lo|%llo|%zo", static_cast<ssize_t>(-5000000000LL), static_cast<size_t>(1) << 40,
              static_cast<size_t>(0xfffffffff), static_cast<intmax_t>(INT64_MIN), static_cast<uintmax_t>(UINT64_MAX),
              static_cast<ptrdiff_t>(-1099511627776LL), (1UL << 32) + 8, 01777777777777777777777ULL, static_cast<size_t>(1) << 35);
  // The values fit the narrow types. A larger one, such as 300 for %hhd, would show that this
  // formatter does not narrow.
  expectLikeC("%hd|%hhd|%hu|%hx", 123, 45, 65535, 255);
  // Each star takes an int ahead of the value: the last conversion reads width 7, precision 3 and
  // then 42, giving four blanks and 042.
  expectLikeC("%*d|%-*d|%.*d|%*.*d", 6, 42, 6, 42, 4, 42, 7, 3, 42);
  expectLikeC("%.3o|%5.3o", 8u, 8u);
  // %a and %A carry a precision here because without one this formatter uses 6, unlike the C
  // library. 2.25 with one decimal and 5.5 with none are exact ties, which show the rounding.
  expectLikeC("%f|%.2f|%10.3f|%-10.1f|%+f|% f|%e|%E|%.0e|%g|%G|%#g|%#.0f|%.3a|%.2A", 3.14159, 2.005, -1.5, 2.25,
              1.0, 1.0, 12345.678, 0.000123, 5.5, 0.0001, 1e20, 1.5, 3.0, 1.0, 255.5);
  // Twenty digits of 1/3 would expose a detour through double where long double is wider.
  expectLikeC("%010f|%Lf|%Le|%.20Lg|%F", 3.0, 1.25L, -2.5L, 1.0L / 3, 1e10);
  expectLikeC("%f|%e|%f", 1e300, 1e-300, -1e-5);
  expectLikeC("%c%c|%3c|%-3c|", 'a', 'b', 'x', 'y');
  expectLikeC("100%%|");
  // Only the null pointer can be compared, since other pointers print here without the prefix that
  // C libraries such as glibc add.
  expectLikeC("%p", static_cast<void*>(nullptr));
}

TEST(PrintfU16, StringArgumentsAreUtf16) {
  const std::u16string ab = u16("ab"), cd = u16("cd"), abc = u16("abc"), empty;
  utf16_t buf[64];
  EXPECT_EQ(12, sprintfU16(buf, p16(u16("%5s|%-5s|")), p16(ab), p16(cd)));
  EXPECT_EQ("   ab|cd   |", narrow(buf, 12));
  EXPECT_EQ(2, sprintfU16(buf, p16(u16("%.2s")), p16(abc)));
  EXPECT_EQ("ab", narrow(buf, 2));
  EXPECT_EQ(5, sprintfU16(buf, p16(u16("%5s")), p16(empty)));
  EXPECT_EQ("     ", narrow(buf, 5));
  EXPECT_EQ(6, sprintfU16(buf, p16(u16("%ls")), static_cast<const utf16_t*>(nullptr)));
  EXPECT_EQ("(null)", narrow(buf, 6));
  // The surrogate pair passes through as two units, so the result is 3; the memcmp takes in the
  // terminator as a fourth.
  const utf16_t wide[] = {0xE9, 0xD83D, 0xDE00, 0};
  EXPECT_EQ(3, sprintfU16(buf, p16(u16("%s")), wide));
  EXPECT_EQ(0, memcmp(wide, buf, 4 * sizeof(utf16_t)));
}

// Behaviour of this formatter that differs from the C library on purpose.
TEST(PrintfU16, OwnDeviations) {
  // arg holds integers and the pointer value alike; the two floating cases leave it unused and
  // pass their own constant.
  struct Case {
    const char* fmt;
    long long arg;
    const char* want;
  };
  const Case cases[] = {
      {"%#.3x", 0, "0x000"},   // '#' prefixes a zero that a precision widened
      {"%+o", 8, "+10"},       // '+' signs octal
      {"%p", 0x1f, "1f"},      // no "0x"
      {"%5%", 0, "    %"},     // the percent sign is padded
      {"%*d", -5, "7"},        // a negative width means no padding (the 7 comes next)
      {"%hhd", 300, "300"},    // hh and h do not narrow
      {"%08.3f", 0, "   3.142"},  // a precision below the width pads with blanks
      {"%a", 0, "0x1.000000p+0"},  // floating letters always get a precision, 6 by default
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fmt);
    utf16_t buf[64];
    int rc;
    // A variadic argument must have the type its conversion reads, so the format text picks the
    // cast. "%*d" needs two arguments, the width -5 and then the 7 to print.
    if (strcmp(c.fmt, "%p") == 0)
      rc = sprintfU16(buf, p16(u16(c.fmt)), reinterpret_cast<void*>(c.arg));
    else if (strcmp(c.fmt, "%*d") == 0)
      rc = sprintfU16(buf, p16(u16(c.fmt)), static_cast<int>(c.arg), 7);
    else if (strcmp(c.fmt, "%08.3f") == 0)
      rc = sprintfU16(buf, p16(u16(c.fmt)), 3.14159);
    else if (strcmp(c.fmt, "%a") == 0)
      rc = sprintfU16(buf, p16(u16(c.fmt)), 1.0);
    else if (strcmp(c.fmt, "%+o") == 0 || strcmp(c.fmt, "%#.3x") == 0)
      rc = sprintfU16(buf, p16(u16(c.fmt)), static_cast<unsigned>(c.arg));
    else
      rc = sprintfU16(buf, p16(u16(c.fmt)), static_cast<int>(c.arg));
    ASSERT_GE(rc, 0);
    EXPECT_EQ(c.want, narrow(buf, static_cast<size_t>(rc)));
  }
  const std::u16string ab = u16("ab");
  utf16_t buf[16];
  EXPECT_EQ(5, sprintfU16(buf, p16(u16("%05s")), p16(ab)));
  EXPECT_EQ("000ab", narrow(buf, 5));
}

TEST(PrintfU16, BadConversionsFail) {
  // The level outlives this test, so it is saved here and put back at the end.
  const NlsuiTraceLevel old = u16_trace_level;
  u16_trace_level = none;
  const char* bad[] = {"ab%S", "%C", "x%", "%q", "%  d", "%-+ #0d", "%00d"};
  for (const char* f : bad) {
    SCOPED_TRACE(f);
    utf16_t buf[16];
    // A marker that no format writes: where the format starts with the percent sign, finding 0
    // here proves that the terminator was stored although nothing came before it.
    buf[0] = 'Z';
    errno = 0;
    EXPECT_EQ(-1, sprintfU16(buf, p16(u16(f)), 1));
    // A refused conversion reports through its result alone; a null format, by contrast, sets
    // errno.
    EXPECT_EQ(0, errno);
    EXPECT_EQ(f[0] == '%' ? 0 : f[0], buf[0]);  // what came before stays, and is terminated
  }
  utf16_t buf[16];
  EXPECT_EQ(2, sprintfU16(buf, p16(u16("%--2d")), 1));  // a repeated '-' is fine
  u16_trace_level = old;
}

TEST(PrintfU16, BoundedResultsWhenCut) {
  utf16_t buf[8];
  const std::u16string abcdef = u16("abcdef");
  EXPECT_EQ(4, snprintfU16(buf, 4, p16(abcdef)));
  EXPECT_EQ(u"abc", std::u16string(reinterpret_cast<char16_t*>(buf)));
  // The x takes the last unit and the terminator then overwrites it, so this is a cut with result
  // 3 and not a failure.
  EXPECT_EQ(3, snprintfU16(buf, 3, p16(u16("ab%c")), 'x'));
  EXPECT_EQ(u"ab", std::u16string(reinterpret_cast<char16_t*>(buf)));
  // Here "ab" already fills both units, so %c finds no room and its failure becomes the result.
  EXPECT_EQ(-1, snprintfU16(buf, 2, p16(u16("ab%c")), 'x'));
  EXPECT_EQ(u"a", std::u16string(reinterpret_cast<char16_t*>(buf)));
  EXPECT_EQ(3, snprintfU16(buf, 3, p16(u16("abc"))));  // exactly n units count as cut
  EXPECT_EQ(u"ab", std::u16string(reinterpret_cast<char16_t*>(buf)));
  EXPECT_EQ(3, snprintfU16(buf, 4, p16(u16("abc"))));
  EXPECT_EQ(-2, snprintfU16(buf, 1, p16(u16("a%#x")), 255u));  // neither unit of 0x fits
  EXPECT_EQ(2, snprintfU16(buf, 2, p16(u16("a%#x")), 255u));   // one of them does: cut, not failed
  // The marker shows that capacity 0 does not even store a terminator.
  buf[0] = 'Q';
  EXPECT_EQ(0, snprintfU16(buf, 0, p16(abcdef)));
  EXPECT_EQ('Q', buf[0]);
}

TEST(PrintfU16, CountsAndZeroCharacters) {
  utf16_t buf[16];
  int count = -1;
  EXPECT_EQ(4, sprintfU16(buf, p16(u16("ab%ncd")), &count));
  // %n sees the two units written so far and adds nothing to the result of 4.
  EXPECT_EQ(2, count);
  // A zero character is output like any other: it counts towards the 3 and does not stop the b
  // behind it.
  EXPECT_EQ(3, sprintfU16(buf, p16(u16("a%cb")), 0));
  EXPECT_EQ(0, buf[1]);
  EXPECT_EQ('b', buf[2]);
}

TEST(PrintfU16, ArgumentErrors) {
  errno = 0;
  const size_t five = 5;
  // Both calls below return before the engine copies the list, so its contents do not matter.
  va_list none_args{};
  EXPECT_EQ(0, vvfprintfU16(nullptr, nullptr, nullptr, p16(u16("x")), none_args));  // capacity 0
  EXPECT_EQ(-1, vvfprintfU16(nullptr, nullptr, &five, p16(u16("x")), none_args));
  EXPECT_EQ(EBADF, errno);
}

TEST(PrintfU16, StreamsGetUtf8) {
  FILE* f = tmpfile();
  ASSERT_NE(nullptr, f);
  const utf16_t e[] = {0xE9, 0};
  // The result counts units, not bytes: 1 here, though the character takes two bytes. With the
  // four units of the next call that makes the 6 bytes read back.
  EXPECT_EQ(1, fprintfU16(f, e));
  EXPECT_EQ(4, fprintfU16(f, p16(u16("%3d|")), 7));
  errno = 0;
  EXPECT_EQ(-1, fprintfU16(f, nullptr));
  EXPECT_EQ(EINVAL, errno);
  rewind(f);
  char got[16] = {};
  EXPECT_EQ(6u, fread(got, 1, sizeof got, f));
  EXPECT_STREQ("\xC3\xA9  7|", got);
  fclose(f);
}

}  // namespace
