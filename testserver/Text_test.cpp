#include "Text.hpp"

#include <gtest/gtest.h>

#include <string>

namespace TestServer {
namespace {

// SQLite's UTF-8 into the wire's CESU-8, bytes written out by hand: a whole
// four-byte sequence becomes its pair of three-byte halves, and every other
// byte goes as it is, the malformed ones included, never made a character.
TEST(Text, Utf8ToCesu8) {
  struct Case {
    const char* what;
    std::string utf8;
    std::string cesu8;
  };
  const Case cases[] = {
      {"ASCII", "ab", "ab"},
      {"three bytes", "\xE2\x82\xAC", "\xE2\x82\xAC"},
      {"emoji", "\xF0\x9F\x98\x80", "\xED\xA0\xBD\xED\xB8\x80"},
      {"highest", "x\xF4\x8F\xBF\xBFy", "x\xED\xAF\xBF\xED\xBF\xBFy"},
      {"last continuation missing", "\xF0\x9F\x98" "A", "\xF0\x9F\x98" "A"},
      {"second continuation missing", "\xF0\x9F" "AB", "\xF0\x9F" "AB"},
      {"first continuation missing", "\xF0" "ABC", "\xF0" "ABC"},
      {"cut by the end", "\xF0\x9F\x98", "\xF0\x9F\x98"},
      {"overlong", "\xF0\x80\x80\xAF", "\xF0\x80\x80\xAF"},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", "\xF4\x90\x80\x80"},
      {"overlong two bytes", "\xC0\xAF", "\xC0\xAF"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.cesu8, utf8ToCesu8(c.utf8)) << c.what;
}

TEST(Text, Cesu8ToUtf8) {
  EXPECT_EQ("\xF0\x9F\x98\x80", cesu8ToUtf8("\xED\xA0\xBD\xED\xB8\x80"));
  EXPECT_EQ("\xED\xA0\xBD" "a", cesu8ToUtf8("\xED\xA0\xBD" "a"));
}

}  // namespace
}  // namespace TestServer
