/*
 * Exercises Runtime through a fake: how an error text is stored and cut, what a fresh trace
 * context and an untouched runtime hold, how trace flags become an enabled state, and in which
 * order a round trip runs its parts. The round trip test overrides request and receive to log into
 * one list, so the whole order is compared at once.
 */
#include "Interfaces/TROBIX/impl/process/Runtime.hpp"

#include <cstring>
#include <string>
#include <vector>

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
  // The longest text kept whole has 1023 characters. At 1024 the result is the first 1020
  // characters plus three dots, again 1023, so the cases sit on both sides of that edge.
  const Case cases[] = {
      {0, 0, false}, {1, 1, false}, {1022, 1022, false}, {1023, 1023, false},
      {1024, 1023, true}, {1025, 1023, true}, {2000, 1023, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    std::string text(c.length, 'x');
    // The repeating alphabet makes a shifted copy differ from the source, which a run of one
    // letter would hide.
    for (std::size_t i = 0; i < c.length; ++i) text[i] = static_cast<char>('a' + i % 26);
    Runtime::Error error;
    // Stale '#' bytes make a missing terminator show up as a wrong length, also for the empty
    // text.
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
  // A text is stored first, so the null call has to clear it and cannot pass by leaving a fresh
  // buffer alone.
  error.setError(5, "old");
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
  char node[8] = "n", db[8] = "d", user[8] = "u";
  std::size_t nodelength = 1, dblength = 1, userlength = 1;
  // The sevens and short names are markers: the checks on node and isolation show that a false
  // result left those two untouched.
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
  EXPECT_EQ(&runtime.m_environmentlist, runtime.m_profile.environments);
  for (std::uint64_t counter : runtime.m_profile.counter) EXPECT_EQ(0u, counter);
}

TEST(Runtime, BaseUpdateTraceFlagsAsksForTheThreadsContext) {
  testsupport::FakeRuntime runtime;
  // Starting from true proves that the call itself writes false; the second call must then turn
  // the same variable on once the fake has flags.
  bool enabled = true;
  runtime.updateTraceFlags(enabled);
  EXPECT_FALSE(enabled);
  runtime.flags = 0x010;
  runtime.updateTraceFlags(enabled);
  EXPECT_TRUE(enabled);
}

// A runtime of its own (a test's, a wrapper's) gets a round trip as its
// request and its receive: the step between them runs once the request went
// out and before the receive, and a request that failed is neither followed
// by the step nor by a receive.
TEST(RuntimeRoundTrip, RunsTheRequestTheStepAndTheReceiveInTurn) {
  struct Recording : testsupport::FakeRuntime {
    bool requestOk = true;
    bool receiveOk = true;
    std::vector<std::string> calls;
    bool request(const SessionHandle&, const void* const*, const std::size_t*, std::size_t count,
                 std::int64_t& sendtime, Error& error) override {
      calls.push_back("request " + std::to_string(count));
      // Written before the outcome is decided, so a failed request reports 11 too and the check on
      // sendtime holds in all three cases.
      sendtime = 11;
      if (!requestOk) error.setError(-1, "send failed");
      return requestOk;
    }
    bool receive(const SessionHandle&, void*&, std::size_t& length, viz::allocator&, ExpectedReply*,
                 std::int64_t& receivetime, Error& error) override {
      // This logs the length on entry, so the expected 64 shows that roundTrip passed the caller's
      // replyLength through.
      calls.push_back("receive " + std::to_string(length));
      receivetime = 22;
      if (!receiveOk) error.setError(-2, "receive failed");
      return receiveOk;
    }
  };
  struct Step final : Runtime::AfterSend {
    // Refers to the runtime's own list, so the step and the calls share one order; the runtime has
    // to outlive the step.
    std::vector<std::string>& calls;
    explicit Step(std::vector<std::string>& c) : calls(c) {}
    void sent() override { calls.push_back("step"); }
  };
  struct Case {
    const char* name;
    bool requestOk;
    bool receiveOk;
    bool result;
    bool sent;
    std::vector<std::string> calls;
    std::int32_t error;
  };
  // A failed receive still counts as sent, so result and sent differ only in the second case.
  const Case cases[] = {
      {"both go", true, true, true, true, {"request 2", "step", "receive 64"}, 0},
      {"the receive fails", true, false, false, true, {"request 2", "step", "receive 64"}, -2},
      {"the request fails", false, true, false, false, {"request 2"}, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Recording runtime;
    runtime.requestOk = c.requestOk;
    runtime.receiveOk = c.receiveOk;
    Step step(runtime.calls);
    const char a[] = "ab";
    const void* pieces[] = {a, a + 1};
    const std::size_t lengths[] = {1, 1};
    void* reply = nullptr;
    std::size_t replyLength = 64;
    std::int64_t sendtime = 0;
    std::int64_t receivetime = 0;
    // Starts as the opposite of the expected value, so a roundTrip that left it unwritten would
    // fail in every case.
    bool sent = !c.sent;
    Runtime::Error error;
    EXPECT_EQ(c.result, runtime.roundTrip(Runtime::SessionHandle(), pieces, lengths, 2, sendtime, step, reply,
                                          replyLength, viz::allocator::global_allocator(), nullptr, receivetime, sent,
                                          error));
    EXPECT_EQ(c.sent, sent);
    EXPECT_EQ(c.calls, runtime.calls);
    EXPECT_EQ(c.error, error.errorcode);
    EXPECT_EQ(11, sendtime);
    // Without a receive the time keeps its initial 0.
    EXPECT_EQ(c.sent ? 22 : 0, receivetime);
  }
}

}  // namespace
}  // namespace TROBIX
