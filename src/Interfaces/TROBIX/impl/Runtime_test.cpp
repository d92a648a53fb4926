/*
 * Pins down what the Runtime base class does by itself: how an error text is stored and cut, what
 * a new trace context holds, and what the default methods answer. Runtime is exercised through
 * FakeRuntime, while its nested Error and TaskTraceContext are used directly.
 */
#include "Interfaces/TROBIX/impl/Runtime.hpp"

#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "testsupport/FakeRuntime.hpp"

namespace TROBIX {
namespace {

TEST(RuntimeError, SetErrorKeepsShortTextsAndCutsLongOnesWithEllipsis) {
  struct Case {
    std::size_t length;
    std::size_t expectedLength;
    bool cut;
  };
  // Up to 1023 characters fit whole. From 1024 on, the first 1020 are kept and three dots follow,
  // so the stored length stays 1023.
  const Case cases[] = {
      {0, 0, false}, {1, 1, false}, {1022, 1022, false}, {1023, 1023, false},
      {1024, 1023, true}, {1025, 1023, true}, {2000, 1023, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    std::string text(c.length, 'x');
    // A running alphabet instead of one repeated letter, so that text taken from the wrong
    // position would not match.
    for (std::size_t i = 0; i < c.length; ++i) text[i] = static_cast<char>('a' + i % 26);
    Runtime::Error error;
    // Filled with a non-zero byte so that a missing terminator cannot be hidden by zeros already
    // in the buffer.
    std::memset(error.errortext, '#', sizeof(error.errortext));
    error.setError(-17, text.c_str());
    EXPECT_EQ(error.errorcode, -17);
    const std::string stored(error.errortext);
    ASSERT_EQ(stored.size(), c.expectedLength);
    if (c.cut) {
      EXPECT_EQ(stored.substr(0, 1020), text.substr(0, 1020));
      EXPECT_EQ(stored.substr(1020), "...");
    } else {
      EXPECT_EQ(stored, text);
    }
  }
}

TEST(RuntimeError, NullTextStoresEmptyText) {
  Runtime::Error error;
  error.setError(5, "old");
  // The earlier text must be gone: a null text empties the buffer instead of leaving "old" beside
  // the new code.
  error.setError(99999, nullptr);
  EXPECT_EQ(error.errorcode, 99999);
  EXPECT_STREQ(error.errortext, "");
}

TEST(RuntimeTaskTraceContext, FreshContextHasTheDocumentedValues) {
  const Runtime::TaskTraceContext context;
  EXPECT_EQ(context.currentEntry, nullptr);
  EXPECT_FALSE(context.hex);
  EXPECT_EQ(context.inputlength, 0u);
  EXPECT_EQ(context.encoding, TROBIX_StringEncodingType::Ascii);
  EXPECT_EQ(context.indent, 0u);
  EXPECT_EQ(context.flags, 0u);
  EXPECT_EQ(context.traceableLimit, 1000u);
  EXPECT_EQ(context.pos, 0u);
}

TEST(Runtime, BaseBehaviours) {
  testsupport::FakeRuntime runtime;
  EXPECT_STREQ("TROBIX::Runtime", runtime.getIdentifier());
  EXPECT_EQ(Runtime::CONCURRENCY_MULTI_THREADED, runtime.getConcurrencyModel());
  EXPECT_TRUE(runtime.isReplyAvailable(Runtime::SessionHandle()));
  EXPECT_FALSE(runtime.traceError(-10807));
  EXPECT_EQ(0u, runtime.getTraceFlags());
  // The in/out arguments start with recognisable values, so the checks after the call can show
  // that a refused key left them alone.
  char node[8] = "n", db[8] = "d", user[8] = "u";
  std::size_t nodelength = 1, dblength = 1, userlength = 1;
  std::int32_t isolation = 7, sqlmode = 7;
  std::uint32_t timeout = 7;
  TROBIX_StringEncodingType::Encoding encoding = TROBIX_StringEncodingType::UTF8;
  Runtime::Error error;
  EXPECT_FALSE(runtime.checkKeyOption("KEY", node, nodelength, db, dblength, isolation, sqlmode, timeout, user,
                                      userlength, encoding, error));
  EXPECT_STREQ("n", node);
  EXPECT_EQ(7, isolation);
  // An empty environment list points to itself; the profile starts at zero.
  EXPECT_EQ(&runtime.m_environmentlist, runtime.m_environmentlist.next);
  EXPECT_EQ(&runtime.m_environmentlist, runtime.m_environmentlist.prev);
  EXPECT_EQ(&runtime, runtime.m_environmentlist.runtime);
  // The profile refers to this same list head, not to a copy.
  EXPECT_EQ(&runtime.m_environmentlist, runtime.m_profile.environments);
  for (std::uint64_t counter : runtime.m_profile.counter) EXPECT_EQ(0u, counter);
}

TEST(Runtime, BaseUpdateTraceFlagsAsksForTheThreadsContext) {
  testsupport::FakeRuntime runtime;
  // Starts as true so that the false below proves the call wrote the result; with trace flags set
  // in the fake it turns true again.
  bool enabled = true;
  runtime.updateTraceFlags(enabled);
  EXPECT_FALSE(enabled);
  runtime.flags = 0x010;
  runtime.updateTraceFlags(enabled);
  EXPECT_TRUE(enabled);
}

}  // namespace
}  // namespace TROBIX
