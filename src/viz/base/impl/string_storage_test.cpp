/*
 * Pins down the storage rules of the toolkit string: when text stays inside the object, how large
 * a heap block gets, when copies share one and when a write has to split them. The fixture lends
 * two counting allocators to the strings, so block counts serve as evidence of sharing, copying or
 * moving back inline, next to capacities and pointer equality. Later tests turn to read-only
 * views, which refuse changes, and to failed allocations and out-of-range sizes, which must leave
 * the text as it was. Expected capacities are exact numbers, so a change to the growth rule or the
 * inline size shows up here.
 */
#include "viz/base/string.hpp"

#include <gtest/gtest.h>

#include <new>
#include <string>
#include <thread>
#include <vector>

#include "viz/base/impl/string_test_support.hpp"
#include "viz/base/stdexcept.hpp"
#include "viz/base/viz_except.hpp"

namespace viz {
namespace {

using string_test::CountingAllocator;
using string_test::pattern;
using string_test::text;

// Strings in the test bodies are locals, so they are gone before TearDown runs, while the
// allocators, being members, still exist. That order lets TearDown demand zero live blocks.
class StringStorageTest : public ::testing::Test {
 protected:
  void TearDown() override {
    EXPECT_EQ(0, ma_.live()) << "blocks leaked";
    EXPECT_EQ(0, other_.live()) << "blocks leaked";
  }
  // Two allocators, because a buffer is shared only between strings of the same one; the second
  // provides foreign strings.
  CountingAllocator ma_{"a"};
  CountingAllocator other_{"b"};
};

// ---- Inline capacity and growth ----

TEST_F(StringStorageTest, ThirtyNineCharactersStayInline) {
  string s(pattern(39).c_str(), ma_);
  EXPECT_EQ(39u, s.size());
  EXPECT_EQ(39u, s.capacity());
  // total() counts successful allocations and never goes down, so 0 also rules out a block that
  // was taken and given back.
  EXPECT_EQ(0, ma_.total());
  // The text lives inside the object.
  const char* obj = reinterpret_cast<const char*>(&s);
  EXPECT_TRUE(s.c_str() >= obj && s.c_str() < obj + sizeof(s));
}

TEST_F(StringStorageTest, AppendingOneByOneFollowsTheGrowthSteps) {
  // From 39: 59, 89, 134, 202, each r + r/2 + 1.
  const std::vector<size_t> steps = {39, 59, 89, 134, 202, 304};
  string s(ma_);
  std::vector<size_t> seen = {s.capacity()};
  std::string model;
  for (int i = 0; i < 300; ++i) {
    s.push_back(static_cast<char>('a' + i % 26));
    model.push_back(static_cast<char>('a' + i % 26));
    // Records a capacity only when it changes, so seen holds one entry per step. 300 characters go
    // past 202 and end within 304.
    if (s.capacity() != seen.back()) seen.push_back(s.capacity());
  }
  EXPECT_EQ(steps, seen);
  EXPECT_EQ(model, text(s));
  // Five allocations match the five steps after 39, and one live block means each outgrown one was
  // given back.
  EXPECT_EQ(5, ma_.total());
  EXPECT_EQ(1, ma_.live());
}

// push_back writes in place only into text that is the string's own: a
// shared buffer with room to spare is still copied first.
TEST_F(StringStorageTest, PushBackIntoSharedBufferWithRoomLeavesTheOtherCopy) {
  string a(ma_);
  std::string model;
  for (int i = 0; i < 60; ++i) {
    a.push_back(static_cast<char>('a' + i % 26));
    model.push_back(static_cast<char>('a' + i % 26));
  }
  // 60 characters are past the 59 step, so the capacity is 89. Without spare room the push would
  // reallocate anyway and say nothing about sharing.
  ASSERT_GT(a.capacity(), a.size());
  string b(a, ma_);
  ASSERT_TRUE(a.shared());
  b.push_back('!');
  EXPECT_EQ(model, text(a));
  EXPECT_EQ(model + "!", text(b));
  // b has moved to its own block by now, so a is the sole owner; its write must still not show in
  // b.
  a.push_back('?');
  EXPECT_EQ(model + "?", text(a));
  EXPECT_EQ(model + "!", text(b));
}

TEST_F(StringStorageTest, LargeRequestTakesExactlyWhatIsAsked) {
  // 2m > 3r: the request wins over the 1.5x step.
  struct Case {
    size_t start, add, capacity;
  };
  // m is the new length and r the old capacity, 39 here, so the request wins when 2m is above 117.
  // 58 gives 116 and gets the step, 59; 60 gives 120 and gets exactly 60; at 59 both rules yield
  // 59.
  const Case cases[] = {
      {0, 40, 59}, {0, 58, 59}, {0, 59, 59}, {0, 60, 60}, {10, 100, 110}, {39, 1, 59},
  };
  for (const Case& c : cases) {
    string s(pattern(c.start).c_str(), ma_);
    s.append(c.add, 'x');
    EXPECT_EQ(c.capacity, s.capacity()) << c.start << "+" << c.add;
    EXPECT_EQ(c.start + c.add, s.size());
  }
}

// Nine 4-byte characters and a terminator take 40 bytes, the same as 39 narrow ones and theirs.
// Growth follows the same rule: 9 + 4 + 1 = 14, then 15 characters need 14 + 7 + 1 = 22.
TEST_F(StringStorageTest, WideStringInlineCapacityIsNine) {
  wstring w(L"123456789", ma_);
  EXPECT_EQ(9u, w.capacity());
  EXPECT_EQ(0, ma_.total());
  w.push_back(L'0');
  EXPECT_EQ(14u, w.capacity());
  w.append(5, L'x');
  EXPECT_EQ(22u, w.capacity());
  EXPECT_EQ(std::wstring(L"1234567890xxxxx"), std::wstring(w.c_str()));
}

// A C string goes through the growth rule, so 45 characters give 59 (90 is not above 117), while a
// range or a count reserves exactly its length.
TEST_F(StringStorageTest, ConstructorsFromCStringAndRangeReserveDifferently) {
  const std::string t = pattern(45);
  string from_c(t.c_str(), ma_);
  string from_range(t.data(), t.data() + t.size(), ma_);
  string from_count(45, 'z', ma_);
  EXPECT_EQ(59u, from_c.capacity());
  EXPECT_EQ(45u, from_range.capacity());
  EXPECT_EQ(45u, from_count.capacity());
  EXPECT_EQ(t, text(from_c));
  EXPECT_EQ(t, text(from_range));
  // The cast settles which constructor is called; a null C string reads as empty text.
  string null_text(static_cast<const char*>(nullptr), ma_);
  EXPECT_TRUE(null_text.empty());
}

// ---- Sharing ----

TEST_F(StringStorageTest, CopySharesAndWriteUnshares) {
  const std::string t = pattern(50);
  string a(t.c_str(), t.size(), ma_);
  string b(a, ma_);
  EXPECT_EQ(a.c_str(), b.c_str());
  EXPECT_TRUE(a.shared());
  EXPECT_TRUE(b.shared());
  // Two strings of 50 characters but one live block: the copy took a share in the buffer, not a
  // copy of the text.
  EXPECT_EQ(1, ma_.live());

  // nc_str() has to unshare before it hands out the pointer, since the string cannot see the write
  // that follows through it.
  b.nc_str()[0] = '#';
  EXPECT_NE(a.c_str(), b.c_str());
  EXPECT_EQ(50u, b.capacity());
  EXPECT_FALSE(a.shared());
  EXPECT_FALSE(b.shared());
  EXPECT_EQ(t, text(a));
  EXPECT_EQ("#" + t.substr(1), text(b));
  EXPECT_EQ(2, ma_.live());
}

// Each write reaches the first character by a different route, so one check for '#' serves them
// all. With 50 characters, end() - 50 and rend() - 1 both mean index 0, and pattern(50) has its
// only 'a' there for replace_all.
TEST_F(StringStorageTest, EveryWritableAccessUnshares) {
  const std::string t = pattern(50);
  const std::vector<std::function<void(string&)>> writes = {
      [](string& s) { *s.begin() = '#'; },
      [](string& s) { *(s.end() - 50) = '#'; },
      [](string& s) { s[0] = '#'; },
      [](string& s) { s.at(0) = '#'; },
      [](string& s) { s.elem(0) = '#'; },
      [](string& s) { *(s.rend() - 1) = '#'; },
      [](string& s) { s.replace_all('a', '#'); },
  };
  for (size_t i = 0; i < writes.size(); ++i) {
    string a(t.c_str(), ma_);
    string b(a, ma_);
    ASSERT_TRUE(a.shared());
    writes[i](b);
    EXPECT_EQ(t, text(a)) << "write " << i;
    EXPECT_EQ('#', b.c_str()[0]) << "write " << i;
    EXPECT_FALSE(a.shared()) << "write " << i;
  }
}

// 51 characters do not fit in 50, and 102 is not above 150, so b gets 50 + 25 + 1 = 76. a keeps
// the old block and becomes its sole owner.
TEST_F(StringStorageTest, AppendToSharedBufferGrowsOnlyTheWriter) {
  const std::string t = pattern(50);
  string a(t.data(), t.data() + t.size(), ma_);
  ASSERT_EQ(50u, a.capacity());
  string b(a, ma_);
  b.push_back('!');
  EXPECT_EQ(76u, b.capacity());
  EXPECT_EQ(t + "!", text(b));
  EXPECT_EQ(t, text(a));
  EXPECT_FALSE(a.shared());
}

// Sharing needs one common allocator, because a block must go back to where it came from, and text
// too long for the object. 39 characters are copied from object to object and cost no block.
TEST_F(StringStorageTest, CopiesUnderAnotherAllocatorOrShortTextAreNotShared) {
  string longer(pattern(50).c_str(), ma_);
  string foreign(longer, other_);
  EXPECT_NE(longer.c_str(), foreign.c_str());
  EXPECT_FALSE(longer.shared());
  EXPECT_EQ(&other_, &foreign.get_allocator());
  EXPECT_EQ(1, other_.live());

  string shorter(pattern(39).c_str(), ma_);
  string copy(shorter, ma_);
  EXPECT_EQ(1, ma_.live());  // only `longer` has a block
  EXPECT_EQ(text(shorter), text(copy));
}

TEST_F(StringStorageTest, AssignmentSharesLongTextAndCopiesShortText) {
  string a(pattern(60).c_str(), ma_);
  string b(pattern(70, 'k').c_str(), ma_);
  b = a;
  EXPECT_EQ(a.c_str(), b.c_str());
  EXPECT_EQ(1, ma_.live());  // b's own block went back

  string c(pattern(60).c_str(), ma_);
  string s(pattern(10).c_str(), ma_);
  c = s;
  EXPECT_EQ(39u, c.capacity());  // back inline
  EXPECT_EQ(pattern(10), text(c));

  string d(pattern(50).c_str(), other_);
  d = a;  // another allocator: characters are copied
  EXPECT_NE(a.c_str(), d.c_str());
  EXPECT_EQ(text(a), text(d));

  // Self-assignment through an alias: letting go of a's block before taking hold of the source's
  // would destroy the very text being assigned.
  const string& alias = a;
  a = alias;
  EXPECT_EQ(pattern(60), text(a));
}

// An empty target has no text of its own to keep, so under the same allocator it can join the
// source's buffer instead of copying. c uses another allocator and gets its own characters.
TEST_F(StringStorageTest, AppendingToAnEmptyStringShares) {
  string a(pattern(45).c_str(), ma_);
  string b(ma_);
  b.append(a);
  EXPECT_EQ(a.c_str(), b.c_str());
  EXPECT_TRUE(a.shared());
  string c(other_);
  c.append(a);
  EXPECT_NE(a.c_str(), c.c_str());
}

TEST_F(StringStorageTest, ShorteningASharedBufferMovesInline) {
  const std::string t = pattern(50);
  string a(t.c_str(), ma_);
  string b(a, ma_);
  // b must leave the shared buffer to change its text, and the 10 characters left fit inside the
  // object, so no new block is needed.
  b.erase(10);
  EXPECT_EQ(39u, b.capacity());
  EXPECT_EQ(t.substr(0, 10), text(b));
  EXPECT_EQ(t, text(a));

  string c(t.c_str(), ma_);
  const size_t cap = c.capacity();
  c.erase(10);
  EXPECT_EQ(cap, c.capacity());  // unshared: stays on the heap
  EXPECT_EQ(t.substr(0, 10), text(c));

  string d(a, ma_);
  d.clear();
  EXPECT_EQ(39u, d.capacity());
  EXPECT_TRUE(d.empty());
  // b and d have both let go of the buffer, one by erase() and one by clear(), which leaves a as
  // the only owner.
  EXPECT_FALSE(a.shared());
}

// Between different allocators the text is exchanged but each string stays with its own allocator,
// since neither may free the other's block. Under one allocator the block itself can change hands.
TEST_F(StringStorageTest, SwapKeepsEachAllocator) {
  string a(pattern(50).c_str(), ma_);
  string b(pattern(5, 'x').c_str(), other_);
  a.swap(b);
  EXPECT_EQ(pattern(5, 'x'), text(a));
  EXPECT_EQ(pattern(50), text(b));
  EXPECT_EQ(&ma_, &a.get_allocator());
  EXPECT_EQ(&other_, &b.get_allocator());

  string c(pattern(60, 'c').c_str(), ma_);
  string d(pattern(3, 'd').c_str(), ma_);
  const char* heap = c.c_str();
  c.swap(d);
  EXPECT_EQ(heap, d.c_str());  // same allocator: nothing copied
  EXPECT_EQ(pattern(3, 'd'), text(c));
}

TEST_F(StringStorageTest, RawResize) {
  string a(pattern(50).c_str(), ma_);
  // Passing true lets an unshared string go back inline and free its block, unlike erase(), which
  // keeps the heap block.
  a.raw_resize(5, true);
  EXPECT_EQ(39u, a.capacity());
  EXPECT_EQ(pattern(5), text(a));
  EXPECT_EQ(0, ma_.live());

  string b(pattern(50).data(), 50, ma_);
  ASSERT_EQ(50u, b.capacity());
  // 60 characters give 120, not above 150, so the block grows to 50 + 25 + 1 = 76. Only the first
  // 50 characters and the terminator are checked; the ten new positions are left open.
  b.raw_resize(60, false);
  EXPECT_EQ(76u, b.capacity());
  EXPECT_EQ(60u, b.size());
  EXPECT_EQ(pattern(50), text(b).substr(0, 50));
  EXPECT_EQ(0, b.c_str()[60]);

  string c(b, ma_);
  c.raw_resize(5, true);  // shared: trimmed like any other shortening
  EXPECT_EQ(pattern(5), text(c));
  EXPECT_EQ(60u, b.size());
}

TEST_F(StringStorageTest, ReserveAndShrink) {
  string s(pattern(10).c_str(), ma_);
  s.reserve(100);
  EXPECT_EQ(100u, s.capacity());
  EXPECT_EQ(pattern(10), text(s));
  // shrink_to_fit() goes inline when the text fits there and otherwise cuts the block to the exact
  // length, as with the 60 characters further down.
  s.shrink_to_fit();
  EXPECT_EQ(39u, s.capacity());
  EXPECT_EQ(0, ma_.live());
  s.append(pattern(50).c_str());
  s.reserve(200);
  s.shrink_to_fit();
  EXPECT_EQ(60u, s.capacity());
  EXPECT_EQ(pattern(10) + pattern(50), text(s));
}

// Copies sharing one buffer are made, written and destroyed on several
// threads; the count must end where it started and the source stay intact.
TEST_F(StringStorageTest, CopiesSharingABufferLiveOnDifferentThreads) {
  // 100 characters are well past the inline limit, so each copy really shares origin's block and
  // touches its count.
  const std::string t = pattern(100);
  string origin(t.c_str(), ma_);
  std::vector<std::thread> threads;
  for (int k = 0; k < 4; ++k) {
    // k is captured by value because the loop changes it while earlier threads run; origin and the
    // fixture are used by reference and outlive the joins.
    threads.emplace_back([&, k] {
      for (int i = 0; i < 300; ++i) {
        string copy(origin, ma_);
        // Threads with odd and even k write on opposite passes, so copies that unshare can overlap
        // with copies that only read.
        if ((i + k) % 2 == 0) copy.push_back('x');
        if (copy.c_str()[0] != 'a') ADD_FAILURE() << "bad text";
      }
    });
  }
  for (std::thread& th : threads) th.join();
  EXPECT_EQ(t, text(origin));
  EXPECT_FALSE(origin.shared());
  EXPECT_EQ(1, ma_.live());
}

// ---- Read-only views ----

TEST_F(StringStorageTest, ViewRefusesEveryChange) {
  const std::string t = pattern(60);
  string other(ma_);
  // Besides real edits the list holds calls that merely ask for writable access, such as nc_str()
  // and begin(); a view refuses those too. Appending the empty other also raises, although it
  // would add nothing.
  const std::vector<std::function<void(string&)>> changes = {
      [](string& s) { s.append("x"); },
      [](string& s) { s.append(1, 'x'); },
      [&](string& s) { s.append(other); },
      [](string& s) { s.assign("x"); },
      [](string& s) { s = 'x'; },
      [](string& s) { s.insert(0, "x"); },
      [](string& s) { s.replace(0, 1, "x"); },
      [](string& s) { s.erase(0, 1); },
      [](string& s) { s.clear(); },
      [](string& s) { s.resize(3); },
      [](string& s) { s.raw_resize(3); },
      [](string& s) { s.push_back('x'); },
      [](string& s) { s.nc_str(); },
      [](string& s) { s.begin(); },
      [](string& s) { s[0] = 'x'; },
      [](string& s) { s.erase_all('a'); },
  };
  for (size_t i = 0; i < changes.size(); ++i) {
    // Each change gets a fresh view, so one refusal cannot influence the next.
    string_retval r = string::c_str(t.c_str());
    string& v = r.str();
    ASSERT_TRUE(v.rvalue());
    string_test::expectRaise<rvalue_error>([&] { changes[i](v); }, 1000011, [&](const rvalue_error& e) {
      EXPECT_EQ(t, e.get_msgarg_by_name("STR")) << "change " << i;
    });
    EXPECT_TRUE(v.rvalue());
    // Compares pointers, not text: refusing must not have turned the view into a copy.
    EXPECT_EQ(t.c_str(), v.c_str()) << "change " << i;
  }
  EXPECT_EQ(0, ma_.total());
}

TEST_F(StringStorageTest, ViewMessageIsBoundedAndNarrowed) {
  const std::string t = pattern(200);
  string_retval r = string::c_str(t.c_str());
  string_test::expectRaise<rvalue_error>([&] { r.str().append("x"); }, 1000011,
                                         [&](const rvalue_error& e) {
                                        // The STR argument carries at most 127 characters, so the
                                        // 200 are cut.
                                        EXPECT_EQ(t.substr(0, 127), e.get_msgarg_by_name("STR"));
                                      });
  // A view of 4 characters of an unterminated buffer names only those 4.
  const char raw[8] = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'};
  string_retval part = string::c_str(raw, 4);
  string_test::expectRaise<rvalue_error>([&] { part.str().append("x"); }, 1000011,
                                         [&](const rvalue_error& e) {
                                        EXPECT_STREQ("abcd", e.get_msgarg_by_name("STR"));
                                      });
  // 0x263A has no narrow form and comes out as '?', while 0x41 is a plain 'A'.
  const wchar_t wide[] = {L'a', 0x263A, L'b', 0x41, 0};
  wstring_retval w = wstring::c_str(wide);
  string_test::expectRaise<rvalue_error>([&] { w.str().push_back(L'x'); }, 1000011,
                                         [&](const rvalue_error& e) {
                                        EXPECT_STREQ("a?bA", e.get_msgarg_by_name("STR"));
                                      });
}

TEST_F(StringStorageTest, ViewsCopyIntoOrdinaryStrings) {
  const std::string t = pattern(60);
  string s(ma_);
  // s is empty, the case in which append() shares between ordinary strings. A view's text belongs
  // to the caller and may go away before s does, so here it must be copied.
  s.append(string::c_str(t.c_str()));
  EXPECT_EQ(t, text(s));
  EXPECT_FALSE(s.rvalue());
  EXPECT_NE(t.c_str(), s.c_str());
  string u(pattern(3).c_str(), ma_);
  u = string::c_str(t.c_str());
  EXPECT_EQ(t, text(u));
  EXPECT_FALSE(u.rvalue());
  // A retval copy keeps the view.
  string_retval r = string::c_str(t.c_str());
  string_retval r2(r);
  EXPECT_TRUE(r2.str().rvalue());
  EXPECT_EQ(t.c_str(), r2.str().c_str());
  // A view of null reads as the empty text.
  string_retval none = string::c_str(static_cast<const char*>(nullptr));
  EXPECT_STREQ("", none.str().c_str());
}

// ---- Allocation failure ----

// Steps the failure point through every allocation of an operation: each
// attempt either completes or raises viz::bad_alloc with both strings as
// they were and no block lost.
TEST_F(StringStorageTest, AllocationFailureLeavesTheStringUnchanged) {
  struct Op {
    const char* name;
    std::function<void(string&, string&)> run;
  };
  // Each operation has to allocate at least once, or the check for fail_at == 1 fails. erase(3, 2)
  // qualifies because s is shared and the 48 characters left are too many to go inline.
  const std::vector<Op> ops = {
      {"append past inline", [](string& s, string&) { s.append(pattern(45).c_str()); }},
      {"append shared", [](string& s, string&) { s.push_back('!'); }},
      {"unshare by nc_str", [](string& s, string&) { s.nc_str()[0] = '#'; }},
      {"erase shared", [](string& s, string&) { s.erase(3, 2); }},
      {"insert", [](string& s, string&) { s.insert(1, pattern(80).c_str()); }},
      {"insert self", [](string& s, string&) { s.insert(1, s.c_str() + 2, 60); }},
      {"replace", [](string& s, string&) { s.replace(1, 2, pattern(90).c_str()); }},
      {"reserve", [](string& s, string&) { s.reserve(500); }},
      {"assign other", [](string& s, string&) { s.assign(pattern(300).c_str()); }},
      {"swap other allocator",
       [](string& s, string& f) { s.swap(f); }},
  };
  for (const Op& op : ops) {
    for (uint32_t fail_at = 1; fail_at <= 4; ++fail_at) {
      string s(pattern(50).c_str(), ma_);
      string keep(s, ma_);  // s starts shared
      string foreign(pattern(70, 'F').c_str(), other_);
      const std::string before = text(s);
      const std::string foreign_before = text(foreign);
      const size_t cap = s.capacity();
      const long live = ma_.live();
      const long other_live = other_.live();
      // Armed only after the strings are built, so counting starts with the operation itself. Both
      // allocators are armed because swap may need memory from either.
      ma_.setMalfunctionStartCounter(fail_at);
      other_.setMalfunctionStartCounter(fail_at);
      bool failed = false;
      try {
        op.run(s, foreign);
      } catch (const std::bad_alloc&) {
        failed = true;
      }
      // Disarmed before the next round, whose strings must be built without a failure.
      ma_.setMalfunctionStartCounter(0);
      other_.setMalfunctionStartCounter(0);
      if (failed) {
        EXPECT_EQ(before, text(s)) << op.name << " at " << fail_at;
        EXPECT_EQ(cap, s.capacity()) << op.name << " at " << fail_at;
        EXPECT_EQ(foreign_before, text(foreign)) << op.name << " at " << fail_at;
        // Still being shared shows that a failed unshare did not give up its hold on the old
        // buffer; the block counts below show that no new one was left behind.
        EXPECT_TRUE(s.shared()) << op.name << " at " << fail_at;
        EXPECT_EQ(live, ma_.live()) << op.name << " at " << fail_at;
        EXPECT_EQ(other_live, other_.live()) << op.name << " at " << fail_at;
      }
      EXPECT_EQ(pattern(50), text(keep)) << op.name << " at " << fail_at;
      // Higher fail points may lie beyond the operation's last allocation, so it may succeed
      // there; the first one has to fail.
      if (fail_at == 1) {
        EXPECT_TRUE(failed) << op.name;
      }
    }
  }
}

// An object whose constructor throws gets no destructor call, so the constructor must clean up
// itself. Both cases need a block: the copy because the allocators differ, the other because 40 is
// the first length past inline.
TEST_F(StringStorageTest, ConstructionFailureLeaksNothing) {
  string src(pattern(50).c_str(), ma_);
  other_.setMalfunctionStartCounter(1);
  EXPECT_THROW(string(src, other_), std::bad_alloc);
  EXPECT_THROW(string(pattern(40).c_str(), other_), std::bad_alloc);
  other_.setMalfunctionStartCounter(0);
  EXPECT_EQ(0, other_.live());
}

// ---- Size limits ----

TEST_F(StringStorageTest, SizesOutOfRangeRaiseBeforeAnyChange) {
  const size_t npos = string::npos;
  struct Case {
    const char* name;
    std::function<void(string&)> run;
    int err_no;
  };
  // Two rules apply to the 5 stored characters. 5 + npos wraps to 4, an overflow, 1000024. 5 +
  // (npos - 8) is npos - 3, which does not wrap but is negative as a signed size, an underflow,
  // 1000017; npos / 2 + 1 is the smallest such value. Counts given with a short literal must be
  // refused before that much text is read.
  const std::vector<Case> cases = {
      {"append npos fill", [&](string& s) { s.append(npos, 'x'); }, 1000024},
      {"append npos foreign", [&](string& s) { s.append("abc", npos); }, 1000024},
      {"append near-max", [&](string& s) { s.append(npos - 8, 'x'); }, 1000017},
      {"insert npos", [&](string& s) { s.insert(1, "abc", npos); }, 1000024},
      {"replace npos", [&](string& s) { s.replace(0, 1, "abc", npos); }, 1000024},
      {"resize npos", [&](string& s) { s.resize(npos); }, 1000017},
      {"raw_resize negative", [&](string& s) { s.raw_resize(npos - 1); }, 1000017},
      {"reserve negative", [&](string& s) { s.reserve(npos / 2 + 1); }, 1000017},
  };
  for (const Case& c : cases) {
    string s(pattern(5).c_str(), ma_);
    string_test::expectRaise<exception>([&] { c.run(s); }, c.err_no);
    EXPECT_EQ(pattern(5), text(s)) << c.name;
  }
  // With nothing stored, 0 + npos does not wrap, so the same call raises the underflow error here
  // and the overflow error on five characters.
  string empty(ma_);
  string_test::expectRaise<underflow_error>([&] { empty.append(npos, 'x'); }, 1000017);
  string five(pattern(5).c_str(), ma_);
  string_test::expectRaise<overflow_error>([&] { five.append(npos, 'x'); }, 1000024);
}

TEST_F(StringStorageTest, BlockAboveMaxSizeIsABadAllocation) {
  wstring w(ma_);
  // 2^62 is still positive as a signed size, so it passes the range check and is stopped by the
  // block limit instead.
  EXPECT_THROW(w.reserve(size_t(1) << 62), std::bad_alloc);
  EXPECT_EQ(0, ma_.total());
  // The wide limit is the char limit divided by 4 and rounded down: 18446744073709551607 / 4 gives
  // 4611686018427387901.
  EXPECT_EQ(4611686018427387901u, allocate_raw_chunk<wchar_t>::max_size);
  EXPECT_EQ(18446744073709551607u, allocate_raw_chunk<char>::max_size);
}

}  // namespace
}  // namespace viz
