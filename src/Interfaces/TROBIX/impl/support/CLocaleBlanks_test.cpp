#include "viz/base/c_locale_blanks.hpp"

#include <cctype>
#include <clocale>
#include <cstdint>
#include <string>

#include <gtest/gtest.h>

namespace support {

using ::viz::isCSpace;
using ::viz::isSpaceTabOrLineEnd;

namespace {

// The C library's own answer in the C locale, for every byte, and no
// blank among the codes above a byte.
TEST(CLocaleBlanks, AnswerAsIsspaceInTheCLocale) {
  const char* previous = std::setlocale(LC_CTYPE, nullptr);
  ASSERT_NE(nullptr, previous);
  const std::string saved = previous;
  ASSERT_NE(nullptr, std::setlocale(LC_CTYPE, "C"));
  for (unsigned b = 0; b < 256; ++b) {
    EXPECT_EQ(std::isspace(static_cast<int>(b)) != 0, isCSpace(b)) << std::hex << b;
  }
  ASSERT_NE(nullptr, std::setlocale(LC_CTYPE, saved.c_str()));
  for (const std::uint32_t v : {0x85u, 0xA0u, 0x100u, 0x109u, 0x120u, 0x1680u, 0x2000u, 0x2028u, 0x3000u,
                                0xFEFFu, 0x10000u + ' ', 0xFFFFFF20u}) {
    EXPECT_FALSE(isCSpace(v)) << std::hex << v;
  }
}

// Both rules over every code point and beyond: a blank only among the
// codes 9 to 13 and 32, the four-character set the six without the vertical
// tab and the form feed.
TEST(CLocaleBlanks, EveryCodeOfBothRules) {
  for (std::uint32_t v = 0; v <= 0x10FFFF; ++v) {
    const bool six = v == 0x20 || (v >= 0x09 && v <= 0x0D);
    ASSERT_EQ(six, isCSpace(v)) << std::hex << v;
    ASSERT_EQ(six && v != '\v' && v != '\f', isSpaceTabOrLineEnd(v)) << std::hex << v;
  }
  for (std::uint64_t v = 0x110000; v <= 0xFFFFFFFFu; v += 0xFFFF) {
    for (const std::uint32_t low : {0x09u, 0x0Au, 0x0Du, 0x20u}) {
      const std::uint32_t code = static_cast<std::uint32_t>(v & ~0xFFull) | low;
      EXPECT_FALSE(isCSpace(code)) << std::hex << code;
      EXPECT_FALSE(isSpaceTabOrLineEnd(code)) << std::hex << code;
    }
  }
}

}  // namespace
}  // namespace support
