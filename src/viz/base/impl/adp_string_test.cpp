/*
 * Compares the adaptor string with std::string over small grids of texts, positions and counts,
 * and pins the remaining behavior with literal expectations. Those cover null pointers, read-only
 * views, error texts, allocators and shared buffers. The helper agree applies one operation to
 * both kinds of string, and rangeError turns a raised out_of_range into text that can be compared,
 * with "none" for a call that raised nothing.
 */
#include "viz/base/adp_string.hpp"

#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "viz/base/new.hpp"
#include "viz/base/stdexcept.hpp"
#include "viz/base/viz_except.hpp"

namespace viz_adp {
namespace {

// Copies by length and not up to a terminator, so a stray zero character shows up as a difference.
std::string text(const string& s) { return std::string(s.c_str(), s.length()); }

// std::string::compare promises just a sign, while the adaptor returns exactly -1, 0 or 1, so the
// reference is reduced before the two are compared.
int sign(int v) { return v < 0 ? -1 : v > 0 ? 1 : 0; }

// The expanded text and source file of the out_of_range that `fn` raises,
// or "none".
std::string rangeError(const std::function<void()>& fn, std::string* file = nullptr) {
  // An exception of an unrelated type passes through to the test. The file argument is written
  // only on a raise and otherwise keeps its former value.
  try {
    fn();
  } catch (const viz::out_of_range& e) {
    if (file != nullptr) *file = e.file();
    return viz::impl::expandedWhat(e);
  }
  return "none";
}

// A base string that is a read-only view of foreign text.
viz::string viewOf(const char* p) { return viz::string(viz::string::c_str(p)); }

TEST(AdaptorString, DefaultUsesTheAdaptorAllocator) {
  const string s;
  EXPECT_TRUE(s.empty());
  // Allocators are compared by address: the copy has to use the very same object, not merely an
  // equal one.
  EXPECT_EQ(&viz::allocator::adaptor_allocator(), &s.get_allocator());
  const string copy(s);
  EXPECT_EQ(&viz::allocator::adaptor_allocator(), &copy.get_allocator());
}

TEST(AdaptorString, ConvertViewsTheSameObject) {
  viz::string b("abc", viz::allocator::adaptor_allocator());
  // The result is the same object under the adaptor's type, so edits through it must appear in b:
  // dropping the c of "abc" and adding x gives "abx".
  string& a = string::convert(b);
  EXPECT_EQ(static_cast<void*>(&b), static_cast<void*>(&a));
  a.pop_back();
  a += 'x';
  EXPECT_STREQ("abx", b.c_str());
  const viz::string& cb = b;
  EXPECT_EQ(0, string::convert(cb).compare("abx"));
}

// Every texts pair of a small set, against std::string's sign.
TEST(AdaptorString, CompareAgreesWithStdString) {
  // The byte 0xE9 is there for its high bit: compared as a signed char it would sort before "a"
  // and disagree with std::string.
  const char* const texts[] = {"", "a", "ab", "abc", "abd", "b", "\xE9", "A", "abcabc"};
  for (const char* x : texts) {
    for (const char* y : texts) {
      SCOPED_TRACE(std::string(x) + " vs " + y);
      const string a(x);
      const int expected = sign(std::string(x).compare(y));
      EXPECT_EQ(expected, a.compare(string(y)));
      EXPECT_EQ(expected, a.compare(y));
      // The last position equals the length and compares the empty tail. Positions beyond it raise
      // and are tested separately.
      for (size_t pos = 0; pos <= a.length(); ++pos) {
        for (size_t n : {size_t{0}, size_t{1}, size_t{2}, string::npos}) {
          EXPECT_EQ(sign(std::string(x).compare(pos, n, y)), a.compare(pos, n, y));
          EXPECT_EQ(sign(std::string(x).compare(pos, n, y)), a.compare(pos, n, string(y)));
        }
      }
    }
  }
}

TEST(AdaptorString, CompareEdges) {
  const string abc("abc");
  EXPECT_EQ(-1, abc.compare("abd"));
  EXPECT_EQ(0, abc.compare("abc"));
  EXPECT_EQ(1, abc.compare("ab"));
  EXPECT_EQ(0, string().compare(""));
  // A null argument acts as the empty text, so "a" is greater than it and an empty string equals
  // it.
  EXPECT_EQ(1, string("a").compare(static_cast<const char*>(nullptr)));
  EXPECT_EQ(0, string().compare(static_cast<const char*>(nullptr)));
  EXPECT_EQ(1, string("\xE9").compare("A"));  // bytes compare unsigned
  EXPECT_EQ(0, abc.compare(1, 100, "bc"));    // own count clipped
  EXPECT_EQ(0, abc.compare(3, 1, ""));
  // Count 9 from position 1 of "xabc" is clipped to the 3 characters "abc".
  EXPECT_EQ(0, abc.compare(0, 3, "xabc", 1, 9));
  EXPECT_EQ(0, abc.compare(0, 3, string("xabc"), 1, 9));
  // With lengths given, the zero is an ordinary character. "ab" ties over 2 characters and loses
  // for being shorter, whereas "abz" wins at index 2, where z meets the zero.
  const char withZero[] = {'a', 'b', '\0', 'z'};
  EXPECT_EQ(-1, string("ab").compare(0, 2, withZero, 4));  // all four take part
  EXPECT_EQ(1, string("abz").compare(0, 3, withZero, 4));

  std::string file;
  // A count of 0 does not excuse a position past the end. The message prints the length as an open
  // bound, although position 3 itself is accepted.
  EXPECT_EQ("Index 4 out of range [0, 3)", rangeError([&] { (void)abc.compare(4, 0, ""); }, &file));
  EXPECT_EQ("viz/string", file);
  EXPECT_EQ("Index 3 out of range [0, 2)",
            rangeError([&] { (void)abc.compare(0, 3, "ab", 3, 1); }, &file));
  EXPECT_EQ("viz/adp/string", file);  // the one check of the adaptor's own
  EXPECT_EQ("Index 3 out of range [0, 2)",
            rangeError([&] { (void)abc.compare(0, 3, string("ab"), 3, 1); }, &file));
  EXPECT_EQ("viz/string", file);
  // The argument's position is checked before the own one.
  EXPECT_EQ("Index 5 out of range [0, 2)",
            rangeError([&] { (void)abc.compare(9, 3, "ab", 5, 1); }));
}

TEST(AdaptorString, WideCompareAndFind) {
  // The hexadecimal escape stops at z, which is no hexadecimal digit, so the text has four
  // characters and z sits at index 3.
  const wstring w(L"ab\x80000000z");
  EXPECT_EQ(1, w.compare(L"ab"));
  EXPECT_EQ(-1, w.compare(0, 3, L"ab\x1"));  // signed 32-bit characters: 0x80000000 is negative
  EXPECT_EQ(-1, wstring(L"ab").compare(L"abc"));
  EXPECT_EQ(3u, w.find(L'z'));
  EXPECT_EQ(1u, w.find(L"b\x80000000"));
  EXPECT_EQ(wstring::npos, w.find(L"zz"));
}

TEST(AdaptorString, FindAgreesWithStdString) {
  const char* const haystacks[] = {"", "a", "abc", "abcabc", "aab"};
  const char* const needles[] = {"", "a", "b", "c", "bc", "abc", "abcd", "ab", "x"};
  for (const char* h : haystacks) {
    const string a(h);
    const std::string s(h);
    // Goes two positions past the end, where std::string::find returns npos instead of raising.
    // This covers both the last place an empty needle is found and the misses behind it.
    for (size_t pos = 0; pos <= s.size() + 2; ++pos) {
      for (const char* n : needles) {
        SCOPED_TRACE(std::string(h) + " / " + n + " @" + std::to_string(pos));
        // Misses are compared as raw values, which also requires both classes to use the same
        // npos.
        EXPECT_EQ(s.find(n, pos), a.find(n, pos));
        EXPECT_EQ(s.find(n, pos), a.find(string(n), pos));
        EXPECT_EQ(s.find(n, pos, std::strlen(n)), a.find(n, pos, std::strlen(n)));
      }
      for (char c : {'a', 'c', 'x'}) EXPECT_EQ(s.find(c, pos), a.find(c, pos));
    }
  }
  const string abc("abc");
  EXPECT_EQ(3u, abc.find("", 3));
  EXPECT_EQ(string::npos, abc.find("", 4));
  EXPECT_EQ(string::npos, abc.find('c', 3));
  EXPECT_EQ(1u, abc.find("bc", 0));
  EXPECT_EQ(string::npos, abc.find("abcd", 0));
  EXPECT_EQ(0u, abc.find(static_cast<const char*>(nullptr)));  // the empty needle
}

// Runs the same operation on a std::string and an adaptor string and checks
// they agree on the text or on raising out_of_range.
template <class StdOp, class AdpOp>
void agree(const char* start, StdOp stdOp, AdpOp adpOp) {
  std::string s(start);
  string a(start);
  bool stdRaised = false;
  try {
    stdOp(s);
  } catch (const std::out_of_range&) {
    stdRaised = true;
  }
  const std::string adpError = rangeError([&] { adpOp(a); });
  EXPECT_EQ(stdRaised, adpError != "none") << adpError;
  // After a raise only the fact of raising is compared, since the assignment in the operation may
  // not have happened.
  if (!stdRaised) {
    EXPECT_EQ(s, text(a));
  }
}

TEST(AdaptorString, SubstrAndEraseAgreeWithStdString) {
  const char* const starts[] = {"", "a", "abc", "abcdef"};
  const size_t counts[] = {0, 1, 2, 5, string::npos};
  for (const char* start : starts) {
    // The last position lies one past the end, so the raising case is covered for each start text,
    // the empty one included.
    for (size_t pos = 0; pos <= std::strlen(start) + 1; ++pos) {
      for (size_t n : counts) {
        SCOPED_TRACE(std::string(start) + " @" + std::to_string(pos) + " n" + std::to_string(n));
        agree(start, [&](std::string& s) { s = s.substr(pos, n); },
              [&](string& a) { a = a.substr(pos, n); });
        agree(start, [&](std::string& s) { s.erase(pos, n); }, [&](string& a) { a.erase(pos, n); });
        // Source and output are the same object here, so the method must cope with overwriting the
        // text it reads.
        agree(start, [&](std::string& s) { s = s.substr(pos, n); },
              [&](string& a) { a.substr(a, pos, n); });  // in place
      }
    }
  }
  const string abc("abc");
  EXPECT_EQ("bc", text(abc.substr(1, string::npos)));
  EXPECT_EQ("", text(abc.substr(3, 5)));
  EXPECT_EQ(&viz::allocator::adaptor_allocator(), &abc.substr(1, 1).get_allocator());
  EXPECT_EQ("Index 4 out of range [0, 3)", rangeError([&] { (void)abc.substr(4, 0); }));
  string out;
  abc.substr(out, 1, 1);
  EXPECT_EQ("b", text(out));
}

TEST(AdaptorString, PopBack) {
  string s("a");
  s.pop_back();
  EXPECT_TRUE(s.empty());
  // The first call emptied the string, so no last character is left and the range shown is empty.
  EXPECT_EQ("Index -1 out of range [0, 0)", rangeError([&] { s.pop_back(); }));
}

TEST(AdaptorString, ReadOnlyViewsRaiseBeforeAnything) {
  viz::string view = viewOf("abc");
  ASSERT_TRUE(view.rvalue());
  // v is the view itself and not a copy, so the adaptor's methods meet its read-only state.
  string& v = string::convert(view);
  EXPECT_THROW(v.append(static_cast<const char*>(nullptr)), viz::rvalue_error);
  EXPECT_THROW(v.pop_back(), viz::rvalue_error);
  EXPECT_THROW(v.erase(9, 1), viz::rvalue_error);  // before the range check
  EXPECT_THROW(v.assign(size_t{0}, 'x'), viz::rvalue_error);
  EXPECT_THROW(v = 'x', viz::rvalue_error);
  // Inserting nothing would leave the text alone, yet the call must still raise, like the append
  // of null above.
  EXPECT_THROW(v.insert(size_t{0}, size_t{0}, 'x'), viz::rvalue_error);
  string out;
  // The read-only string is the output here; the source is an ordinary one.
  EXPECT_THROW(string("abc").substr(v, 0, 1), viz::rvalue_error);
  EXPECT_STREQ("abc", view.c_str());
}

TEST(AdaptorString, Insertion) {
  string s("abc");
  // The argument points into the text being changed, so the insertion has to yield "bc" in front
  // of "abc" even if the buffer moves.
  s.insert(0, s.c_str() + 1);  // from its own text
  EXPECT_EQ("bcabc", text(s));
  string t("abc");
  // One character before the text must give -1, even with 0 characters to insert.
  EXPECT_EQ("Index -1 out of range [0, 3)",
            rangeError([&] { t.insert(t.c_str() - 1, 0, 'x'); }));
  EXPECT_EQ("Index 4 out of range [0, 3)", rangeError([&] { t.insert(4, "x"); }));
  EXPECT_EQ("Index 2 out of range [0, 1)", rangeError([&] { t.insert(0, string("x"), 2, 1); }));
  t.insert(t.c_str() + 3, 2, 'x');
  EXPECT_EQ("abcxx", text(t));
  t.insert(1, static_cast<const char*>(nullptr));
  t.insert(1, string("zz"), 1, 0);  // a clipped count of 0 changes nothing
  EXPECT_EQ("abcxx", text(t));
  // Takes the tail "xx" of "abcxx" and puts it in front of the same string.
  t.insert(0, t, 3, string::npos);
  EXPECT_EQ("xxabcxx", text(t));
  *t.insert(t.c_str() + 1) = 'y';
  // The pointer returned by the insertion led to the new character at index 1, which was then
  // overwritten with y.
  EXPECT_EQ("xyxabcxx", text(t));
}

TEST(AdaptorString, Replacement) {
  string s("abcdef");
  s.replace(1, 2, "XYZ");
  EXPECT_EQ("aXYZdef", text(s));
  // The own count of 100 is clipped, so the whole text gives way to its characters 1 to 3.
  s.replace(0, 100, s, 1, 3);  // from itself
  EXPECT_EQ("XYZ", text(s));
  s.replace(1, 1, static_cast<const char*>(nullptr));
  EXPECT_EQ("XZ", text(s));
  const char* base = s.c_str();
  // Overwrites the first character of "XZ" with the second, both ranges lying in the same text.
  s.replace(base, base + 1, base + 1, base + 2);
  EXPECT_EQ("ZZ", text(s));
  // Fetched again, because the replacement may have moved the text.
  base = s.c_str();
  s.replace(base, base + 2, base, base);  // an empty source erases
  EXPECT_EQ("", text(s));
  string t("abc");
  const char* tb = t.c_str();
  // The range to replace is refused before the source pair is looked at.
  EXPECT_EQ("Index 4 out of range [0, 3)", rangeError([&] { t.replace(tb, tb + 4, "x", "x"); }));
  EXPECT_EQ("Index 2 out of range [0, 1)", rangeError([&] { t.replace(0, 1, string("x"), 2, 1); }));
}

TEST(AdaptorString, ConcatenationConstructors) {
  const string cd("cd");
  EXPECT_EQ("abcd", text(string("ab", cd)));
  EXPECT_EQ("cd", text(string(static_cast<const char*>(nullptr), cd)));
  EXPECT_EQ("cdab", text(string(cd, "ab")));
  EXPECT_EQ("xcd", text(string('x', cd)));
  EXPECT_EQ("cdx", text(string(cd, 'x')));
  EXPECT_EQ("cdcd", text(string(cd, cd)));
  const string longer(std::string(100, 'q').c_str());
  const string both(longer, longer);
  EXPECT_EQ(std::string(200, 'q'), text(both));
  // That is 100 + 100 plus the 4 spare characters that joining reserves.
  EXPECT_GE(both.capacity(), 204u);
}

TEST(AdaptorString, Assignment) {
  const std::string longText(100, 'L');
  string shared(longText.c_str());
  string other(shared);
  // The checks below mean something only if the copy really shares its buffer, so the test stops
  // here otherwise.
  ASSERT_TRUE(other.shared());
  other.assign(size_t{0}, 'x');
  EXPECT_TRUE(other.empty());
  EXPECT_FALSE(other.shared());
  EXPECT_LE(other.capacity(), 39u);  // the inline buffer again
  EXPECT_EQ(longText, text(shared));

  string own(longText.c_str());
  own.assign(size_t{0}, 'x');  // an unshared heap text stays, cut to 0
  EXPECT_TRUE(own.empty());
  EXPECT_GE(own.capacity(), 100u);

  string s("abcdef");
  s.assign(s, 2, 2);
  EXPECT_EQ("cd", text(s));
  // The text is "cd" by now, so position 3 lies beyond its length of 2.
  EXPECT_EQ("Index 3 out of range [0, 2)", rangeError([&] { s.assign(s, 3, 1); }));
  s = static_cast<const char*>(nullptr);
  EXPECT_TRUE(s.empty());
  s = 'z';
  EXPECT_EQ("z", text(s));
  s += "ab";
  s += string("c");
  EXPECT_EQ("zabc", text(s));
  string empty;
  empty.append(shared);  // an empty string takes the other's text whole
  EXPECT_TRUE(empty.shared());
}

}  // namespace
}  // namespace viz_adp
