/*
 * Checks string concatenation expressions and the printing of narrow and wide strings. The
 * concatenation tests build an expression from strings, C strings and characters, turn it into a
 * string and compare text, size and the number of allocations. The output tests write into a
 * string stream and compare the exact bytes, including padding and the escapes used for some wide
 * characters. Strings and streams get a local counting allocator, which has to be declared before
 * them so that it outlives them.
 */
#include "viz/base/string_add.hpp"

#include <gtest/gtest.h>

#include <string>

#include "viz/base/impl/string_test_support.hpp"
#include "viz/base/string_output.hpp"
#include "viz/base/strstream.hpp"

namespace viz {
namespace {

using string_test::CountingAllocator;

// Runs `write` on a fresh string stream and returns what it printed. The result is built with an
// explicit size, so zero characters inside the output survive.
std::string printed(void (*write)(ostream&)) {
  CountingAllocator alloc;
  ostrstream os(alloc);
  write(os);
  basic_string<char> s(alloc);
  os.c_str(s);
  return std::string(s.c_str(), s.size());
}

TEST(StringAdd, SizesTheResultOnce) {
  CountingAllocator alloc;
  const string s1(std::string(20, 'a').c_str(), alloc);
  const string s2(std::string(20, 'b').c_str(), alloc);
  const long before = alloc.total();
  // 20 + 1 + 20 + 1 = 42 characters, more than the 39 that fit inline, so a heap block is needed.
  const string r(s1 + "c" + s2 + 'd', alloc);
  EXPECT_EQ(1, alloc.total() - before);  // one block, no growth
  EXPECT_EQ(42u, r.size());
  EXPECT_EQ(42u, r.capacity());
  EXPECT_EQ(std::string(20, 'a') + "c" + std::string(20, 'b') + "d", r.c_str());
}

TEST(StringAdd, ShortResultStaysInline) {
  CountingAllocator alloc;
  const string a(std::string(30, 'a').c_str(), alloc);
  const long before = alloc.total();
  // 30 + 9 = 39 fills the inline buffer exactly; one more character would need the heap.
  const string r(a + "123456789", alloc);  // 39 characters
  EXPECT_EQ(0, alloc.total() - before);
  EXPECT_EQ(39u, r.size());
}

TEST(StringAdd, OperandOrderAndNullCString) {
  CountingAllocator alloc;
  const string a("A", alloc);
  const string b("B", alloc);
  const char* none = nullptr;
  // The null C string adds nothing, and the parenthesised parts are expressions used as right
  // operands: "<", "A", "-B", "|", "AB", ">" make 8 characters.
  const string r('<' + a + none + ('-' + b) + "|" + (a + b) + '>', alloc);
  EXPECT_STREQ("<A-B|AB>", r.c_str());
  EXPECT_EQ(8u, (('<' + a + none + ('-' + b) + "|" + (a + b) + '>')).size());
}

TEST(StringAdd, AssignAndAppendMayNameTheTarget) {
  CountingAllocator alloc;
  string s("ab", alloc);
  // The target is also an operand, so its old text must be read before it is overwritten: "ab" +
  // "c" + "ab".
  s = s + "c" + s;
  EXPECT_STREQ("abcab", s.c_str());
  s += '[' + s + ']';
  EXPECT_STREQ("abcab[abcab]", s.c_str());
}

TEST(StringAdd, CompareAndCString) {
  CountingAllocator alloc;
  const string a("ab", alloc);
  const string abc("abc", alloc);
  EXPECT_TRUE((a + 'c').equal(abc));
  EXPECT_TRUE((a + 'b').less(abc));
  EXPECT_TRUE((a + 'c').le(abc));
  EXPECT_STREQ("abc!", (abc + "!").c_str().get());
}

// Takes the argument type rather than a string, so the call below compiles only if an expression
// converts to it implicitly.
size_t lengthOf(const string_funcarg& arg) { return arg.size(); }

TEST(StringAdd, PassesAsAFunctionArgument) {
  CountingAllocator alloc;
  const string a("abc", alloc);
  EXPECT_EQ(5u, lengthOf(a + "de"));
}

TEST(StringOutput, NarrowStringWithZeroAndNoPadding) {
  const std::string out = printed([](ostream& os) {
    CountingAllocator alloc;
    // The explicit length 3 keeps the characters from the embedded zero on.
    const string s(std::string("a\0b", 3).c_str(), 3, alloc);
    os.width(6);
    os << s << "|";
  });
  // The width was not used by the string; the next insertion consumed it.
  EXPECT_EQ(std::string("a\0b     |", 9), out);
}

TEST(StringOutput, ExpressionIsPrinted) {
  const std::string out = printed([](ostream& os) {
    CountingAllocator alloc;
    const string a("x", alloc);
    os << a + "=" + '1';
  });
  EXPECT_EQ("x=1", out);
}

TEST(StringOutput, WideStringTable) {
  struct Case {
    wchar_t ch;
    std::string bytes;
  };
  // Each row pairs one wide character with its expected bytes. Values such as 0x1F600 need a
  // wchar_t wider than 16 bits; 0x8000ABCD is shown as its two 16-bit halves.
  const Case kCases[] = {
      {L'a', "a"},
      {0xE9, "\xC3\xA9"},
      {0xDC00, "\xED\xB0\x80"},              // a lone low surrogate is encoded
      {0xD800, "@D8 00@"},                   // a lone high surrogate is shown
      {0x1F600, "\xF0\x9F\x98\x80"},         // the whole code point, not its low 16 bits
      {static_cast<wchar_t>(0x8000ABCD), "@8000 ABCD@"},
      {0, std::string(1, '\0')},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(static_cast<unsigned>(c.ch));
    CountingAllocator alloc;
    ostrstream os(alloc);
    const wstring w(1, c.ch, alloc);
    os << w;
    basic_string<char> s(alloc);
    os.c_str(s);
    // Compared with an explicit size, since the last row expects a single zero byte.
    EXPECT_EQ(c.bytes, std::string(s.c_str(), s.size()));
  }
}

TEST(StringOutput, WidthAppliesToTheFirstCharacterOfAnEscape) {
  CountingAllocator alloc;
  ostrstream os(alloc);
  const wstring w(1, static_cast<wchar_t>(0xDBFF), alloc);
  // Width 3 pads only the leading "@" to "  @"; the rest of the escape and the "|" follow
  // unpadded.
  os.width(3);
  os << w << "|";
  basic_string<char> s(alloc);
  os.c_str(s);
  EXPECT_STREQ("  @DB FF@|", s.c_str());
}

TEST(StringOutput, WideExpression) {
  CountingAllocator alloc;
  ostrstream os(alloc);
  const wstring w(L"\u00e9", alloc);
  os << w + L'!';
  basic_string<char> s(alloc);
  os.c_str(s);
  EXPECT_STREQ("\xC3\xA9!", s.c_str());
}

}  // namespace
}  // namespace viz

// Client code outside the toolkit's namespace builds expressions too: the
// operators must be found by argument-dependent lookup alone.
namespace string_add_client {
namespace {

TEST(StringAdd, ComposesOutsideTheToolkitNamespace) {
  viz::string_test::CountingAllocator alloc;
  const viz::string s1("ab", alloc);
  const viz::string s2("cd", alloc);
  const viz::string s("x", alloc);
  EXPECT_STREQ("abccdd", viz::string(s1 + "c" + s2 + 'd', alloc).c_str());
  EXPECT_STREQ("xyz", viz::string(s + "y" + "z", alloc).c_str());
  EXPECT_STREQ("<xx", viz::string('<' + (s + s), alloc).c_str());
  // Here both operands of the middle + are expressions: "(x)" and "xx".
  EXPECT_STREQ("(x)xx", viz::string(("(" + s + ')') + (s + s), alloc).c_str());
  EXPECT_STREQ("xabx", viz::string(s + (s1 + s), alloc).c_str());
  viz::string t("t", alloc);
  t += s + "!";
  EXPECT_STREQ("tx!", t.c_str());
}

}  // namespace
}  // namespace string_add_client
