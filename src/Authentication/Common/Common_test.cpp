/*
 * Tests byte-range comparison, the text form of errors and the shared allocator. The expected
 * error strings pin the exact layout: in the base class the display text is the code itself, so a
 * set code appears twice and an unset one leaves both places empty. The trace test changes the
 * level of a process-wide topic and puts it back at its end.
 */
#include "Authentication/Common/Buffer.hpp"

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Authentication/Common/Allocator.hpp"
#include "Authentication/Common/Error.hpp"
#include "Authentication/Common/Tracing.hpp"
#include "viz/base/allocator.hpp"

namespace {

using Authentication::Common::Buffer;

// The result points into s, so s must outlive it and stay unchanged meanwhile.
Buffer of(const std::string& s) { return Buffer(s.data(), s.size()); }

TEST(AuthenticationBuffer, Equals) {
  const std::string name = "SCRAMSHA256";
  EXPECT_TRUE(of(name).equals("SCRAMSHA256"));
  EXPECT_FALSE(of(name).equals("SCRAMSHA25"));
  EXPECT_TRUE(of(name).equals(name.data(), name.size()));
  EXPECT_FALSE(of(name).equals(name.data(), name.size() - 1));
}

TEST(AuthenticationBuffer, CaseInsensitiveComparison) {
  struct Case {
    std::string a;
    std::string b;
    bool sensitive;
    bool expected;
  } cases[] = {
      {"SCRAMSHA256", "scramsha256", false, true},
      {"SCRAMSHA256", "scramsha256", true, false},
      {"abc", "abcd", false, false},
      {"abc", "abcd", true, false},
      // UTF-8 letters that differ only in case are different bytes.
      {"\xc3\x84", "\xc3\xa4", false, false},
      {"x\xc3\x84y", "X\xc3\x84Y", false, true},
      // A stray continuation byte and a lead byte cut short by the end.
      {"\x80" "a", "\x80" "A", false, true},
      {"a\xe2", "A\xe2", false, true},
      {"a\xe2", "A\xe3", false, false},
      {"", "", false, true},
  };
  // In "a\xe2" the lead byte claims three bytes but one is left, so the size is cut to 1. Against
  // "A\xe2" that byte is identical and the result is true; against "A\xe3" it differs, upper
  // changes neither byte, and the result is false.
  for (const Case& c : cases) {
    EXPECT_EQ(c.expected, of(c.a).equals(of(c.b), c.sensitive)) << c.a << " / " << c.b;
  }
}

TEST(AuthenticationError, TextForm) {
  viz::allocator& a = viz::allocator::global_allocator();
  Authentication::Error e(a);
  viz::string text("unchanged", a);
  e.toString(text);
  EXPECT_STREQ("unchanged", text.c_str());

  e.setMajor(5);
  e.toString(text);
  EXPECT_STREQ("Authentication error: Major: \"5 [5]\", minor: \" []\"", text.c_str());

  Authentication::Error f(a);
  f.setMinor(3);
  f.toString(text);
  EXPECT_STREQ("Authentication error: Major: \" []\", minor: \"3 [3]\"", text.c_str());

  // The top bit is set, so both readings appear: 2147483649 unsigned, and 2147483649 - 4294967296
  // = -2147483647 signed.
  f.setMajor(0x80000001u);
  f.getMajorCodeAsString(text);
  EXPECT_STREQ("2147483649/-2147483647", text.c_str());
  f.setMajor(851968);
  f.getMajorCodeAsString(text);
  EXPECT_STREQ("851968", text.c_str());
}

TEST(AuthenticationError, TraceWithNullSubjectEmptiesThePrefix) {
  viz::allocator& a = viz::allocator::global_allocator();
  const Diagnose::TraceLevel old = TRACE_AUTHENTICATION.setGlobalTraceLevel(Diagnose::Trace_Info);
  Authentication::Error e(a);
  e.setMajor(7);
  e.trace(Diagnose::Trace_Info, nullptr, __FILE__, __LINE__);
  viz::string text(a);
  e.toString(text);
  // The trace call stored the empty prefix in the error, so this later toString still starts at
  // "Major".
  EXPECT_STREQ("Major: \"7 [7]\", minor: \" []\"", text.c_str());
  // Not admitted by the topic: the prefix stays.
  e.trace(Diagnose::Trace_Debug, "Other: ", __FILE__, __LINE__);
  e.getPrefix(text);
  EXPECT_STREQ("", text.c_str());
  TRACE_AUTHENTICATION.setGlobalTraceLevel(old);
}

TEST(AuthenticationAllocator, OneAllocatorForTheProcess) {
  viz::allocator& a = Authentication::getAllocator();
  EXPECT_EQ(&a, &Authentication::getAllocator());
  // One holder, made once, and every thread finds the same allocator in it.
  viz::allocator** const holder = Authentication::impl::get_Allocator();
  ASSERT_NE(nullptr, holder);
  EXPECT_EQ(&a, *holder);
  viz::allocator** seen[4] = {};
  std::vector<std::thread> threads;
  // Each thread writes its own element of seen, so no lock is needed; the elements are read after
  // the joins.
  for (viz::allocator**& s : seen) threads.emplace_back([&s] { s = Authentication::impl::get_Allocator(); });
  for (std::thread& t : threads) t.join();
  for (viz::allocator** s : seen) EXPECT_EQ(holder, s);
  EXPECT_EQ(&a, *holder);
  void* p = a.allocate(8);
  a.deallocate(p);
}

}  // namespace
