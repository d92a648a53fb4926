/*
 * Runs the string's editing, search, comparison and copy-out calls on small texts and compares the
 * results with literals or with std strings that went through the same edit. Strings take their
 * memory from the fixture's counting allocator, so a test also fails when a block is still live at
 * teardown. Much of the weight lies on edits whose source is part of the edited string, where
 * growth or un-sharing can replace the buffer that is being read. The rest covers position limits,
 * the pointer and iterator overloads, and buffers shared between two strings.
 */
#include "viz/base/string.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "viz/base/impl/string_test_support.hpp"
#include "viz/base/stdexcept.hpp"

namespace viz {
namespace {

using string_test::CountingAllocator;
using string_test::pattern;
using string_test::text;

class StringOpsTest : public ::testing::Test {
 protected:
  // The strings are locals of the test bodies, so they are destroyed before this runs. A string
  // kept as a fixture member would still hold its block here.
  void TearDown() override { EXPECT_EQ(0, ma_.live()) << "blocks leaked"; }
  CountingAllocator ma_;
};

// ---- Sources inside the string itself ----

TEST_F(StringOpsTest, AppendFromItself) {
  string s(pattern(30).c_str(), ma_);
  s.append(s);
  EXPECT_EQ(pattern(30) + pattern(30), text(s));

  string t(pattern(30).c_str(), ma_);
  t.append(t.c_str() + 3, 100);  // clipped to the 27 characters after 3
  EXPECT_EQ(pattern(30) + pattern(30).substr(3), text(t));

  string u(pattern(30).c_str(), ma_);
  // A count of npos is clipped to the 25 characters that follow offset 5.
  u.append(u, 5, string::npos);
  EXPECT_EQ(pattern(30) + pattern(30).substr(5), text(u));
}

TEST_F(StringOpsTest, InsertFromItselfAsIfCopiedFirst) {
  string s(pattern(30).c_str(), ma_);
  // The source, offsets 1 to 5, straddles the insertion point at 2, so part of it moves when the
  // tail is shifted right. "abcdef..." must become "ab" + "bcdef" + "cdef...".
  s.insert(2, s.c_str() + 1, 5);
  std::string m = pattern(30);
  m.insert(2, m.substr(1, 5));
  EXPECT_EQ(m, text(s));
}

// Every offset pair of a short (inline) and a long (heap, also shared) text:
// insert, replace, assign and append with a source inside the string behave
// as on a copy of the source. Std strings serve as the model.
template <class C>
void checkSelfReferencingOperations(allocator& ma, size_t short_len, size_t long_len) {
  typedef basic_string<C> vstring;
  typedef std::basic_string<C> model;
  // Builds the model from pointer and size instead of searching for the terminator, so a wrong
  // size shows up as a mismatch.
  auto textOf = [](const vstring& v) { return model(v.c_str(), v.size()); };
  for (size_t len : {short_len, long_len}) {
    const std::string narrow = pattern(len);
    const model base(narrow.begin(), narrow.end());
    for (size_t off = 0; off <= len; off += 3) {
      for (size_t roff = 0; roff <= len; roff += 2) {
        // 60 exceeds both text lengths in use, so it tests clipping at the end of the source; 0
        // tests the empty source.
        for (size_t n : {size_t(0), size_t(1), size_t(4), size_t(11), size_t(60)}) {
          // std substr clips n to the characters left after roff and yields an empty text at roff
          // == len, which is the clipping expected of the string too.
          const model src = base.substr(roff, n);
          for (bool share : {false, true}) {
            vstring s(ma);
            vstring keep(ma);
            // Fresh text; with `share`, a long text is shared with keep.
            auto reset = [&] {
              // Runs before each operation, since the previous one changed s. keep is assigned
              // after s, so it takes the fresh text and not the edited one.
              s.assign(base.c_str());
              if (share) keep.assign(s);
            };
            // ASSERT_TRUE leaves this function at the first mismatch, so the label has to identify
            // the exact combination.
            const std::string where = "len=" + std::to_string(len) + " off=" +
                                      std::to_string(off) + " roff=" + std::to_string(roff) +
                                      " n=" + std::to_string(n) + " share=" +
                                      std::to_string(share);

            reset();
            s.insert(off, s.c_str() + roff, n);
            model m = base;
            m.insert(off, src);
            ASSERT_TRUE(m == textOf(s)) << "insert " << where;

            reset();
            s.insert(off, s, roff, n);
            ASSERT_TRUE(m == textOf(s)) << "insert string " << where;

            // Together with the values of n these counts make the text shorter, longer or equally
            // long: count 7 with n 4 loses three characters, count 2 with n 11 gains nine. A count
            // that runs past the end is clipped, as in std::basic_string::replace.
            for (size_t count : {size_t(0), size_t(2), size_t(7)}) {
              model r = base;
              r.replace(off, count, src);
              reset();
              s.replace(off, count, s.c_str() + roff, n);
              ASSERT_TRUE(r == textOf(s)) << "replace count=" << count << " " << where;
              reset();
              s.replace(off, count, s, roff, n);
              ASSERT_TRUE(r == textOf(s)) << "replace string count=" << count << " " << where;
            }

            reset();
            s.assign(s.c_str() + roff, n);
            ASSERT_TRUE(src == textOf(s)) << "assign " << where;

            reset();
            s.append(s.c_str() + roff, n);
            ASSERT_TRUE(base + src == textOf(s)) << "append " << where;
            if (share) {
              // The append wrote to s while keep held the same text; a write into a shared buffer
              // would show here.
              ASSERT_TRUE(base == textOf(keep)) << where;
            }
          }
        }
      }
    }
  }
}

TEST_F(StringOpsTest, SelfReferencingOperationsMatchACopiedSource) {
  checkSelfReferencingOperations<char>(ma_, 12, 45);
  checkSelfReferencingOperations<wchar_t>(ma_, 6, 20);
}

// A read-only view onto the string's own heap text: the text must stay
// readable while the string replaces its buffer.
TEST_F(StringOpsTest, ViewOfOwnTextSurvivesReallocation) {
  string s(pattern(45).c_str(), ma_);
  // Brings the capacity down to the length of 45, so that appending 40 more characters has to move
  // to a new buffer while the view still points into the old one.
  s.shrink_to_fit();
  string_retval v = string::c_str(s.c_str() + 5, 40);
  s.append(v.str());
  EXPECT_EQ(pattern(45) + pattern(45).substr(5), text(s));

  string t(pattern(45).c_str(), ma_);
  string_retval w = string::c_str(t.c_str() + 2, 10);
  // The ten characters fit inline, so the heap block they are read from is given up during the
  // assignment; they must be copied out before that.
  t.assign(w.str());
  EXPECT_EQ(pattern(45).substr(2, 10), text(t));
}

// ---- Positions ----

TEST_F(StringOpsTest, PositionsAboveTheLengthRaiseOutOfRange) {
  const std::string base = pattern(10);
  string other(pattern(4).c_str(), ma_);
  // idx is the rejected position and end the length of the string it was applied to: 10 for the
  // target, 4 when the source position in `other` is at fault. Only "at" fails at 10 itself,
  // because it needs an existing character; the other calls accept the end as a position.
  struct Case {
    const char* name;
    std::function<void(string&)> run;
    long idx;
    long end;
  };
  const std::vector<Case> cases = {
      {"erase", [](string& s) { s.erase(11); }, 11, 10},
      {"insert", [](string& s) { s.insert(11, "x"); }, 11, 10},
      {"insert fill", [](string& s) { s.insert(12, 2, 'x'); }, 12, 10},
      {"insert src pos", [&](string& s) { s.insert(0, other, 5, 1); }, 5, 4},
      {"replace", [](string& s) { s.replace(11, 1, "x"); }, 11, 10},
      {"replace src pos", [&](string& s) { s.replace(0, 1, other, 5, 1); }, 5, 4},
      {"append src pos", [&](string& s) { s.append(other, 5, 1); }, 5, 4},
      {"assign src pos", [&](string& s) { s.assign(other, 5, 1); }, 5, 4},
      {"at", [](string& s) { s.at(10); }, 10, 10},
      {"erase pointer", [](string& s) { s.erase(s.c_str() + 11); }, 11, 10},
      {"insert pointer", [](string& s) { s.insert(s.c_str() + 11, 'x'); }, 11, 10},
      {"compare", [](string& s) { (void)s.compare(11, 1, "x"); }, 11, 10},
      {"copy", [](string& s) { char b[4]; (void)s.copy(b, 1, 11); }, 11, 10},
  };
  for (const Case& c : cases) {
    string s(base.c_str(), ma_);
    string_test::expectRaise<out_of_range>([&] { c.run(s); }, 1000003,
                                           [&](const out_of_range& e) {
                                             // Message arguments come back as text. The
                                             // std::string on the left makes EXPECT_EQ compare
                                             // contents; two plain C strings need EXPECT_STREQ.
                                             EXPECT_EQ(std::to_string(c.idx),
                                                       e.get_msgarg_by_name("IDX"))
                                                 << c.name;
                                             EXPECT_STREQ("0", e.get_msgarg_by_name("BEG"));
                                             EXPECT_STREQ("viz/string", e.file()) << c.name;
                                             EXPECT_EQ(std::to_string(c.end),
                                                       e.get_msgarg_by_name("END"))
                                                 << c.name;
                                           });
    // A rejected position must leave the text as it was.
    EXPECT_EQ(base, text(s)) << c.name;
  }
}

// A position equal to the length is legal. insert(5) on five characters appends, replace(6, 3) on
// six finds nothing to remove and appends, and erase(7) on seven removes nothing.
TEST_F(StringOpsTest, PositionAtTheEndIsValid) {
  string s(pattern(5).c_str(), ma_);
  s.insert(5, "!");
  s.replace(6, 3, "?");
  s.erase(7);
  EXPECT_EQ(pattern(5) + "!?", text(s));
  char* end = s.erase(s.c_str() + s.size());
  EXPECT_EQ(s.c_str() + s.size(), end);
  EXPECT_EQ(pattern(5) + "!?", text(s));
  // The pointer form removes a single character, unlike erase(7) above, which takes a position and
  // runs to the end. "abcde!?" becomes "acde!?".
  char* at = s.erase(s.c_str() + 1);
  EXPECT_EQ(s.c_str() + 1, at);
  EXPECT_EQ("a" + pattern(5).substr(2) + "!?", text(s));
}

TEST_F(StringOpsTest, PointerAndIteratorForms) {
  string s(pattern(6).c_str(), ma_);
  char* p = s.insert(s.c_str() + 2, 3, '-');
  EXPECT_EQ('-', *p);
  EXPECT_EQ("ab---cdef", text(s));
  s.erase(s.c_str() + 2, s.c_str() + 5);
  EXPECT_EQ("abcdef", text(s));
  s.replace(s.c_str() + 1, s.c_str() + 3, "XYZ");
  EXPECT_EQ("aXYZdef", text(s));
  const std::vector<char> more = {'1', '2'};
  s.append(more.begin(), more.end());
  EXPECT_EQ("aXYZdef12", text(s));
  // Replaces "a" with the string's own offsets 7 and 8, "12". The result grows by one, so the
  // source itself shifts while it is being used.
  s.replace(s.c_str(), s.c_str() + 1, s.c_str() + 7, s.c_str() + 9);
  EXPECT_EQ("12XYZdef12", text(s));
  // An end pointer before the begin pointer is rejected, and the text stays unchanged.
  string_test::expectRaise<out_of_range>(
      [&] { s.erase(s.c_str() + 3, s.c_str() + 1); }, 1000003);
  EXPECT_EQ("12XYZdef12", text(s));
}

// ---- Read-only operations ----

TEST_F(StringOpsTest, Searching) {
  const size_t npos = string::npos;
  string s("abcabcxyz", ma_);
  struct Case {
    size_t got, want;
  };
  // The searches run while this array is built; the loop below only compares. An empty needle
  // matches at the end (9) but not beyond it. For the backward searches the position is the last
  // start allowed, so rfind("abc", 2) skips the match at 3 and finds 0.
  const Case cases[] = {
      {s.find("abc"), 0},
      {s.find("abc", 1), 3},
      {s.find("abd"), npos},
      {s.find('x'), 6},
      {s.find("", 9), 9},
      {s.find("", 10), npos},
      {s.rfind("abc"), 3},
      {s.rfind("abc", 2), 0},
      {s.rfind('z'), 8},
      {s.rfind("q"), npos},
      {s.find_first_of("zyc"), 2},
      {s.find_first_of("q"), npos},
      {s.find_last_of("ab"), 4},
      {s.find_last_of("ab", 2), 1},
      {s.find_first_not_of("abc"), 6},
      {s.find_last_not_of("xyz"), 5},
      {s.find_last_not_of("abcxyz"), npos},
  };
  for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
    EXPECT_EQ(cases[i].want, cases[i].got) << "case " << i;
  }
}

TEST_F(StringOpsTest, ComparingAndCopyingOut) {
  string a("abc", ma_);
  string b("abd", ma_);
  string c("ab", ma_);
  EXPECT_LT(a.compare(b), 0);
  EXPECT_GT(a.compare(c), 0);
  EXPECT_EQ(0, a.compare("abc"));
  EXPECT_EQ(0, a.compare(1, 2, "bc"));
  EXPECT_EQ(0, a.compare(0, 2, b, 0, 2));
  EXPECT_TRUE(a.equal(0, 2, c));
  EXPECT_TRUE(a == "abc");
  EXPECT_TRUE(a < b);
  EXPECT_TRUE("ab" < a);
  EXPECT_TRUE(a != b);
  // A null C string compares like an empty one.
  EXPECT_EQ(0, string(ma_).compare(static_cast<const char*>(nullptr)));

  string sub(ma_);
  a.substr(sub, 1);
  EXPECT_EQ("bc", text(sub));
  char buf[8] = {};
  // Five characters are requested but only "bc" follows offset 1, so 2 is returned. The zeroed
  // buffer gives EXPECT_STREQ a terminator whether or not copy writes one.
  EXPECT_EQ(2u, a.copy(buf, 5, 1));
  EXPECT_STREQ("bc", buf);

  string longer(pattern(50).c_str(), ma_);
  string whole(ma_);
  longer.substr(whole);
  // Equal pointers prove sharing. That takes a text too long for the inline buffer and the same
  // allocator on both sides.
  EXPECT_EQ(longer.c_str(), whole.c_str());  // whole-string substr shares
}

TEST_F(StringOpsTest, ReplaceAllAndEraseAll) {
  string s("a-b-c--", ma_);
  EXPECT_EQ(4u, s.replace_all('-', '+'));
  EXPECT_EQ("a+b+c++", text(s));
  EXPECT_EQ(4u, s.erase_all('+'));
  EXPECT_EQ("abc", text(s));
  EXPECT_EQ(0u, s.erase_all('q'));
  string w(pattern(50).c_str(), ma_);
  // keep shares w's buffer, so erase_all must give w its own text before removing anything.
  string keep(w, ma_);
  EXPECT_EQ(1u, w.erase_all('a'));
  EXPECT_EQ(pattern(50), text(keep));
  EXPECT_EQ(pattern(50).substr(1), text(w));
}

TEST_F(StringOpsTest, ResizeAndAssignForms) {
  string s("abc", ma_);
  s.resize(5, 'x');
  EXPECT_EQ("abcxx", text(s));
  s.resize(2);
  EXPECT_EQ("ab", text(s));
  s.assign(3, 'q');
  EXPECT_EQ("qqq", text(s));
  s.assign(static_cast<const char*>(nullptr));
  EXPECT_TRUE(s.empty());
  const char* range = "range";
  s.assign(range, range + 5);
  EXPECT_EQ("range", text(s));
  // Integer positions never pick the pointer forms.
  s.insert(0, 2, 'x');
  // "xxrange" becomes "yyyxrange" here, and erasing two characters leaves "yxrange".
  s.replace(0, 1, 3, 'y');
  s.erase(0, 2);
  EXPECT_EQ("yxrange", text(s));
  s = 'c';
  EXPECT_EQ("c", text(s));
  s += "at";
  s += '!';
  EXPECT_EQ("cat!", text(s));
  string_funcarg arg("view");
  string from_arg(arg, ma_);
  EXPECT_EQ("view", text(from_arg));
  // The argument wraps foreign text, but the string built from it holds its own copy and is no
  // view.
  EXPECT_FALSE(from_arg.rvalue());
}

TEST_F(StringOpsTest, WideStringOperations) {
  wstring w(L"hello", ma_);
  w.append(L" world");
  // Inserts "world" from behind the insertion point, so the whole source moves right by five
  // before it is copied.
  w.insert(0, w.c_str() + 6, 5);
  EXPECT_EQ(std::wstring(L"worldhello world"), std::wstring(w.c_str()));
  EXPECT_EQ(5u, w.find(L"hello"));
  w.replace(0, 5, 2, L'*');
  EXPECT_EQ(std::wstring(L"**hello world"), std::wstring(w.c_str()));
  // The byte size covers the 13 characters without the terminator.
  EXPECT_EQ(13u * sizeof(wchar_t), w.byte_size());
}

}  // namespace
}  // namespace viz
