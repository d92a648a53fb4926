/*
 * Runs both ASCII comparisons over tables of matches and near misses: a keyword cut short,
 * lengthened or padded with a space must not match, and neither must a null value.
 */
#include "Interfaces/TROBIX/impl/support/PropertyText.hpp"

#include <gtest/gtest.h>

namespace support {
namespace {

TEST(PropertyText, TrueTexts) {
  struct Case {
    const char* value;
    bool on;
  };
  const Case cases[] = {
      {"1", true},      {"TRUE", true},   {"true", true},   {"tRuE", true},  {"YES", true},
      {"yes", true},    {"Yes", true},    {nullptr, false}, {"", false},     {"0", false},
      {"11", false},    {"FALSE", false}, {"NO", false},    {"ON", false},   {"tru", false},
      {"truee", false}, {" true", false}, {"true ", false}, {"ye", false},   {"yes\n", false},
      // Bytes beyond ASCII are no letters whose case could match.
      {"TRU\xc5", false}, {"y\xc5s", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.on, isTrueText(c.value)) << (c.value == nullptr ? "(none)" : c.value);
  }
}

TEST(PropertyText, EqualsIgnoringAsciiCase) {
  EXPECT_TRUE(equalsIgnoringAsciiCase("statement_only", "STATEMENT_ONLY"));
  EXPECT_TRUE(equalsIgnoringAsciiCase("", ""));
  // A prefix matches in neither order: the loop stops at the shorter text's terminator, and the
  // final comparison then sets a 0 byte against '_'.
  EXPECT_FALSE(equalsIgnoringAsciiCase("STATEMENT", "STATEMENT_ONLY"));
  EXPECT_FALSE(equalsIgnoringAsciiCase("STATEMENT_ONLY", "STATEMENT"));
  EXPECT_FALSE(equalsIgnoringAsciiCase("[", "{"));  // '[' + 32 is '{', but neither is a letter
  // No value is not the same as an empty one.
  EXPECT_FALSE(equalsIgnoringAsciiCase(nullptr, ""));
}

}  // namespace
}  // namespace support
