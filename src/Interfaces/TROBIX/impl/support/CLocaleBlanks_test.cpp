#include "Interfaces/TROBIX/impl/support/CLocaleBlanks.hpp"

#include <cctype>
#include <clocale>
#include <cstdint>
#include <string>

#include <gtest/gtest.h>

namespace support {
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

}  // namespace
}  // namespace support
