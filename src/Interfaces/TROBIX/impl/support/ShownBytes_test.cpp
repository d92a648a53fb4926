#include "Interfaces/TROBIX/impl/support/ShownBytes.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "viz/base/allocator.hpp"

namespace TROBIX {
namespace {

// Every byte value: printable ASCII as it stands, every other byte (control
// characters, DEL, each byte of a UTF-8 sequence) as \xNN.
TEST(ShownBytes, EveryByteValue) {
  for (int b = 0; b < 256; ++b) {
    const char byte = static_cast<char>(b);
    viz::string shown("<", viz::allocator::global_allocator());
    appendShownBytes(shown, &byte, 1);
    char expected[8];
    if (b >= 0x20 && b < 0x7F)
      std::snprintf(expected, sizeof expected, "<%c", b);
    else
      std::snprintf(expected, sizeof expected, "<\\x%02x", b);
    EXPECT_EQ(std::string(expected), shown.c_str()) << b;
  }
}

TEST(ShownBytes, TextWithZeroBytesAndNoText) {
  viz::string shown(viz::allocator::global_allocator());
  appendShownBytes(shown, "h\xc3\xb4\0t", 5);
  appendShownBytes(shown, nullptr, 3);
  EXPECT_STREQ("h\\xc3\\xb4\\x00t", shown.c_str());
}

}  // namespace
}  // namespace TROBIX
