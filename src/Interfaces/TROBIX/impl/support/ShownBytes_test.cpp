#include "Interfaces/TROBIX/impl/support/ShownBytes.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "viz/base/allocator.hpp"

namespace TROBIX {
namespace {

// Every byte value: printable ASCII but the backslash as it stands, every
// other byte (the backslash, control characters, DEL, each byte of a UTF-8
// sequence) as \xNN.
TEST(ShownBytes, EveryByteValue) {
  for (int b = 0; b < 256; ++b) {
    const char byte = static_cast<char>(b);
    viz::string shown("<", viz::allocator::global_allocator());
    appendShownBytes(shown, &byte, 1);
    char expected[8];
    if (b >= 0x20 && b < 0x7F && b != '\\')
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

// The text "\xd9" and the byte 0xd9 must not read alike.
TEST(ShownBytes, BackslashTextReadsApartFromEscapedByte) {
  viz::string text(viz::allocator::global_allocator());
  viz::string byte(viz::allocator::global_allocator());
  appendShownBytes(text, "a\\xd9", 5);
  appendShownBytes(byte, "a\xd9", 2);
  EXPECT_STREQ("a\\x5cxd9", text.c_str());
  EXPECT_STREQ("a\\xd9", byte.c_str());
}

}  // namespace
}  // namespace TROBIX
