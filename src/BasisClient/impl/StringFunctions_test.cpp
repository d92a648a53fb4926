/*
 * Table-driven checks of the integer parser and the list matcher, followed by direct checks of the
 * comparison, copy, append and print helpers. The parser tables compare the value and the stop
 * position together, because a saturated or negated number must still consume all its digits.
 * Refused arguments are observed through raisedBy, whose assertion is then compared by message.
 */
#include "BasisClient/StringFunctions.hpp"

#include <cstdint>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "BasisClient/impl/StrToInt.hpp"
#include "testsupport/BasisTestSupport.hpp"

namespace Basis {
namespace {

// One parser case; consumed is the distance from the start of the text to the reported stop
// position, counting skipped blanks, sign and prefix.
template <class T>
struct IntCase {
  const char* text;
  int base;
  T value;
  int consumed;
};

// The two values around the maximum test the limit check. Before the last digit both hold
// 1844674407370955161; for a 5 the limit is (max - 5) / 10 = 1844674407370955161 and the number
// fits, for a 6 it is one less and the result saturates. In "129" with base 8 the 9 ends the
// number, leaving 1 * 8 + 2 = 10.
TEST(StrToInt, Unsigned64) {
  const IntCase<std::uint64_t> cases[] = {
      {"0x1F", 0, 31, 4},
      {"017", 0, 15, 3},
      {"0", 0, 0, 1},
      {"42", 0, 42, 2},
      {" \t\r\n+42z", 10, 42, 7},
      {"-5", 10, 0, 2},
      {"0x1f", 16, 31, 4},
      {"0X1f", 16, 0, 1},  // only the lower-case prefix is skipped
      {"ff", 16, 255, 2},
      {"zZ", 36, 35 * 36 + 35, 2},
      {"129", 8, 10, 2},
      {"18446744073709551615", 10, UINT64_MAX, 20},
      {"18446744073709551616", 10, UINT64_MAX, 20},
      {"99999999999999999999999", 10, UINT64_MAX, 23},
      {"", 10, 0, 0},
      {"x", 10, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    char* end = nullptr;
    EXPECT_EQ(c.value, viz::strtoint<std::uint64_t>(c.text, &end, c.base));
    EXPECT_EQ(c.consumed, end - c.text);
  }
}

// For "65536" the value before the last digit is 6553, above (65535 - 6) / 10 = 6552, so it
// saturates. "1000000" shows that saturation lasts while further digits are consumed.
TEST(StrToInt, Unsigned16SaturatesInsteadOfWrapping) {
  const IntCase<std::uint16_t> cases[] = {
      {"65535", 10, 65535, 5}, {"65536", 10, 65535, 5}, {"70000", 10, 65535, 5},
      {"99999", 10, 65535, 5},  // would wrap to 34463
      {"1000000", 10, 65535, 7}, {"6553", 10, 6553, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    char* end = nullptr;
    EXPECT_EQ(c.value, viz::strtoint<std::uint16_t>(c.text, &end, c.base));
    EXPECT_EQ(c.consumed, end - c.text);
  }
  // The cast is needed because the character type is also deduced from this parameter, and a bare
  // nullptr would make the deduction fail.
  EXPECT_EQ(12, viz::strtoint<std::uint16_t>("12", static_cast<char**>(nullptr), 10));
}

// The cases cover the order of entries: in "!x,x" the first exact entry wins, while in "a*,!abc"
// the later exact exclusion overrides the earlier prefix match.
TEST(ListScan, WildcardsAndNegation) {
  struct Case { const char* list; const char* value; int flags; bool expected; };
  const Case cases[] = {
      {"a*,!ab*,x", "abc", LSFLAG_WILDCARD, false},
      {"a*,!ab*,x", "a1", LSFLAG_WILDCARD, true},
      {"a*,!ab*,x", "x", LSFLAG_WILDCARD, true},
      {"a*,!ab*,x", "xy", LSFLAG_WILDCARD, false},
      {"!x,x", "x", LSFLAG_WILDCARD, false},
      {"a*,!abc", "abc", LSFLAG_WILDCARD, false},
      {"*", "anything", LSFLAG_WILDCARD, true},
      {"A*", "abc", LSFLAG_WILDCARD, false},
      {"A*", "abc", LSFLAG_WILDCARD | LSFLAG_IGNORECASE, true},
      {"a*", "a*", 0, true},  // without the flag, * and ! are plain characters
      {"a*", "abc", 0, false},
      {"!x", "!x", 0, true},
      {"one,TWO", "two", LSFLAG_IGNORECASE, true},
      {"one,TWO", "two", 0, false},
      {"one,two", "tw", 0, false},
      {"", "", 0, true},
      {nullptr, "x", LSFLAG_WILDCARD, false},
  };
  for (const Case& c : cases) {
    // A null list is replaced for the trace, since building a std::string from null is undefined.
    SCOPED_TRACE(std::string(c.list ? c.list : "(null)") + " / " + c.value);
    EXPECT_EQ(c.expected, listscan(c.list, c.value, c.flags));
  }
}

TEST(StringFunctions, CaseFoldsOnlyLetters) {
  EXPECT_EQ(0, Basis::strcasecmp("Basis", "BASIS"));
  // These two differ by 0x20, just like an upper and lower case letter, so folding by that bit
  // alone would make them equal. The same holds for the two bytes above 127 below.
  EXPECT_NE(0, Basis::strcasecmp("[", "{"));
  EXPECT_NE(0, Basis::strcasecmp("ab", "abc"));
  EXPECT_NE(0, Basis::strcasecmp("\xC4", "\xE4"));
  EXPECT_EQ(0, Basis::strncasecmp("ABx", "aby", 2));
  EXPECT_EQ(0, Basis::strncmp("abx", "aby", 2));
  EXPECT_NE(0, Basis::strcmp("a", "b"));
}

TEST(StringFunctions, BoundedCopyAndAppend) {
  char small[3];
  // Three bytes hold two characters and the terminator.
  EXPECT_EQ(2u, Basis::strncpy(small, "hello", sizeof small));
  EXPECT_STREQ("he", small);
  EXPECT_EQ(0u, Basis::strncpy(small, nullptr, sizeof small));
  EXPECT_STREQ("", small);
  // The marker shows that a size of 0 writes nothing, not even a terminator.
  small[0] = 'q';
  EXPECT_EQ(0u, Basis::strncpy(small, "x", 0));
  EXPECT_EQ('q', small[0]);

  char buf[8] = "abc";
  EXPECT_EQ(buf, Basis::strncat(buf, "defghij", sizeof buf));
  EXPECT_STREQ("abcdefg", buf);
  char full[4] = "abc";
  // Exactly full but terminated within its size: no room is left, so the text stays unchanged and
  // no error is raised.
  EXPECT_STREQ("abc", Basis::strncat(full, "x", sizeof full));
  // The same array with size 3 has its terminator just outside, which is refused.
  const Diagnose::AssertError e = BasisTest::raisedBy([&] { Basis::strncat(full, "x", 3); });
  EXPECT_EQ("Basis::strncat: invalid destSize", BasisTest::messageOf(e));
  // No terminator within the size: refused, never read beyond the array
  // (the sanitizer build reports any over-read).
  std::unique_ptr<char[]> unterminated(new char[4]{'w', 'x', 'y', 'z'});
  const Diagnose::AssertError u =
      BasisTest::raisedBy([&] { Basis::strncat(unterminated.get(), "q", 4); });
  EXPECT_EQ("Basis::strncat: invalid destSize", BasisTest::messageOf(u));
}

TEST(StringFunctions, BoundedPrint) {
  char buf[4];
  // The result is the 3 characters stored, not the 10 the format would produce.
  EXPECT_EQ(3u, Basis::snprintf(buf, sizeof buf, "%s", "0123456789"));
  EXPECT_STREQ("012", buf);
  char big[16];
  EXPECT_EQ(10u, Basis::snprintf(big, sizeof big, "%d-%s", 12345, "abcd"));
  EXPECT_STREQ("12345-abcd", big);
  // A size of 1 has room for the terminator alone and is accepted, unlike 0 below.
  EXPECT_EQ(0u, Basis::snprintf(big, 1, "%s", "x"));
  EXPECT_STREQ("", big);
  EXPECT_EQ("Basis::vsnprintf: invalid buffer",
            BasisTest::messageOf(BasisTest::raisedBy([] { Basis::snprintf(nullptr, 4, "x"); })));
  EXPECT_EQ("Basis::vsnprintf: invalid buffer size",
            BasisTest::messageOf(BasisTest::raisedBy([&] { Basis::snprintf(big, 0, "x"); })));
  const char* no_format = nullptr;
  EXPECT_EQ("Basis::vsnprintf: invalid format", BasisTest::messageOf(BasisTest::raisedBy([&] {
              Basis::snprintf(big, 4, no_format, 0);  // an argument, so no format check applies
            })));
}

}  // namespace
}  // namespace Basis
