/*
 * Checks the digit extraction and the bounded formatters at their limits: rounding, the digit cap,
 * text that is cut, and buffers of size 0. The byte and UTF-16 tests run nearly the same steps, so
 * their results can be read side by side.
 */
#include "kardo/src/flat/nlsui5prnt.h"

#include <string.h>

#include <gtest/gtest.h>

#include <string>

#include "testsupport/U16Text.hpp"

namespace {

using testsupport::p16;
using testsupport::u16;

TEST(NlsuiEcvt, DigitsPointAndSign) {
  struct Case {
    double value;
    int ndigit;
    const char* digits;
    int decpt;
    int sign;
  };
  // 9.99 to 2 digits rounds up into a new power of ten, and 0 digits still reports the decimal
  // point.
  const Case cases[] = {
      {-1234.5, 3, "123", 4, 1}, {0.5, 3, "500", 0, 0},  {0.0, 3, "000", 0, 0},
      {1234.5, 0, "", 4, 0},     {9.99, 2, "10", 2, 0},  {1e-5, 1, "1", -4, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    // Starting from 99, which no case expects, shows that both outputs are really written.
    int decpt = 99, sign = 99;
    EXPECT_STREQ(c.digits, nlsui_ecvt(c.value, c.ndigit, &decpt, &sign));
    EXPECT_EQ(c.decpt, decpt);
    EXPECT_EQ(c.sign, sign);
  }
  int decpt, sign;
  EXPECT_EQ(502u, strlen(nlsui_ecvt(1.0 / 3, 1000, &decpt, &sign)));  // capped
}

TEST(BoundedFormatRFB, CutsAreReported) {
  char buf[8];
  memset(buf, 'x', sizeof buf);
  EXPECT_EQ(4, snprintf_sRFB(buf, 4, "%s", "hello"));
  EXPECT_STREQ("hel", buf);
  // The same cut as above, but reported as -1 instead of the buffer size.
  EXPECT_EQ(-1, sprintf_sRFB(buf, 4, "%s", "hello"));
  EXPECT_STREQ("hel", buf);
  EXPECT_EQ(3, snprintf_sRFB(buf, 4, "%d", 123));
  EXPECT_EQ(3, sprintf_sRFB(buf, 4, "%d", 123));
  // The marker must survive the two calls of size 0, which may write nothing.
  buf[0] = 'Q';
  EXPECT_EQ(0, snprintf_sRFB(buf, 0, "%s", "hello"));
  EXPECT_EQ(-1, sprintf_sRFB(buf, 0, "%s", "hello"));
  EXPECT_EQ('Q', buf[0]);
}

TEST(BoundedFormatU16, CutsAreReported) {
  ZEM_UTF16 buf[8];
  const std::u16string hello = u16("hello"), fmt = u16("%s");
  EXPECT_EQ(4, snprintf_sU16(buf, 4, p16(fmt), p16(hello)));
  EXPECT_EQ(u"hel", std::u16string(reinterpret_cast<char16_t*>(buf)));
  EXPECT_EQ(-1, sprintf_sU16(buf, 4, p16(fmt), p16(hello)));
  // Six units are the exact fit: five letters and the terminator.
  EXPECT_EQ(5, sprintf_sU16(buf, 6, p16(fmt), p16(hello)));
  EXPECT_EQ(u"hello", std::u16string(reinterpret_cast<char16_t*>(buf)));
  buf[0] = 'Q';
  EXPECT_EQ(0, snprintf_sU16(buf, 0, p16(fmt), p16(hello)));
  EXPECT_EQ(-1, sprintf_sU16(buf, 0, p16(fmt), p16(hello)));
  EXPECT_EQ('Q', buf[0]);
  // A character that finds no room: negative, and the buffer is terminated.
  EXPECT_EQ(-1, snprintf_sU16(buf, 2, p16(u16("ab%c")), 'x'));
  EXPECT_EQ(u"a", std::u16string(reinterpret_cast<char16_t*>(buf)));
}

}  // namespace
