/*
 * Exercises the exception objects against a test host whose hooks record what is reported as
 * forgotten, caught or unhandled. The tests copy, nest, throw and release handles and compare the
 * recorded error numbers, so exceptions still unprocessed at their release would add entries. A
 * counting allocator that starts to fail at a chosen call drives the paths without memory and
 * shows whether blocks are left over. The last test does without the test host and expects the
 * process to end.
 */
#include "viz/base/exception.hpp"

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "testsupport/exception_test_host.hpp"
#include "viz/base/stdexcept.hpp"
#include "viz/base/viz_error_codes.hpp"

namespace viz {
namespace {

using testing::arguments;
using testing::CountingAllocator;
using testing::expanded;
using testing::HostedTest;

class ExceptionTest : public HostedTest {};

TEST_F(ExceptionTest, ArgumentsAreKeptInOrderAndExpanded) {
  exception e("a/b.cpp", 12, viz__ERR_VIZ_OUTOFRANGE());
  // The first three names occur in the message template and are filled in; extra does not, so the
  // expanded text carries it at the end.
  e << message_argument<long>("IDX", 5) << message_argument<long>("BEG", 0)
    << message_argument<long>("END", 5) << msgarg_text("extra", "x");
  EXPECT_EQ((std::vector<std::string>{"IDX=5", "BEG=0", "END=5", "extra=x"}), arguments(e));
  EXPECT_EQ("Index 5 out of range [0, 5); $extra$=x", expanded(e));
  // what() is the template itself and does not count as looking at it.
  EXPECT_STREQ("Index $IDX$ out of range [$BEG$, $END$)", e.what());
  EXPECT_FALSE(e.is_processed());
  EXPECT_EQ(1000003, e.error_no());
  EXPECT_EQ(12, e.line());
  EXPECT_TRUE(e.is_identified_by(viz__ERR_VIZ_OUTOFRANGE()));
  // The done bit is still clear here, so without this call the release would report a forgotten
  // exception.
  e.dump();
}

TEST_F(ExceptionTest, ArgumentRenderingTable) {
  exception e("f", 1, 7, "", exception::CALLER_SUPPRESS_STACK_TRACE);
  // Fourteen arguments go in and thirteen come out: a null text renders as null, and that argument
  // is dropped.
  e << message_argument<int>("int", -42) << message_argument<int>("inthex", 255, true)
    << message_argument<int>("neghex", -1, true)
    << message_argument<unsigned long>("u64", 18446744073709551615ul)
    << message_argument<char>("ch", 'Q') << message_argument<char>("chhex", 'A', true)
    << message_argument<bool>("b", true) << message_argument<bool>("bhex", false, true)
    << message_argument<double>("d", 1.5) << msgarg_text("t", "AB", true)
    << msgarg_text("empty", "", true) << msgarg_ptr("p", reinterpret_cast<const void*>(0x1234))
    << msgarg_text("null", nullptr) << msgarg_uint("u", 4000000000u);
  // neghex shows the 32-bit width of int, and 1.5 is written with 12 significant digits.
  const std::vector<std::string> expected = {
      "int=-42",     "inthex=0xff", "neghex=0xffffffff",   "u64=18446744073709551615",
      "ch=Q",        "chhex=0x41",  "b=true",              "bhex=0",
      "d=1.50000000000",  "t=41 42", "empty=", "p=0x0000000000001234", "u=4000000000"};
  EXPECT_EQ(expected, arguments(e));
  e.mark_processed();
}

TEST_F(ExceptionTest, HexTextIsCutAt341Bytes) {
  std::string long_text(400, 'a');
  exception e("f", 1, 7, "", exception::CALLER_SUPPRESS_STACK_TRACE);
  e << msgarg_text("t", long_text.c_str(), true);
  // Each byte takes two digits and a blank, and the last blank is dropped: 341 * 3 - 1 = 1022. The
  // lookup also marks the exception as processed.
  EXPECT_EQ(341u * 3 - 1, std::strlen(e.get_msgarg_by_name("t")));
}

TEST_F(ExceptionTest, ReplaceWinsInTextAndLookup) {
  exception e("f", 1, 7, "v=$X$", exception::CALLER_SUPPRESS_STACK_TRACE);
  // Both arguments stay in the list; the forced one wins although it comes second.
  e << message_argument<int>("X", 1) << message_replace<int>("X", 2);
  EXPECT_EQ(2u, arguments(e).size());
  EXPECT_EQ("v=2", expanded(e));
  EXPECT_STREQ("2", e.get_msgarg_by_name("X"));
  EXPECT_STREQ("", e.get_msgarg_by_name("Y"));
  EXPECT_STREQ("", e.get_msgarg_by_name(""));
  EXPECT_TRUE(e.is_processed());
}

TEST_F(ExceptionTest, ForgottenExceptionIsReportedOnceWhenLastCopyGoes) {
  {
    exception e("f", 1, viz__ERR_VIZ_RUNTIME());
    exception copy(e);
    exception assigned("g", 2, viz__ERR_VIZ_LOGIC());
    assigned = e;  // the old data of `assigned` counts as looked at
  }
  // Three handles share the runtime error data at the end of the block, and only the last one to
  // go reports it.
  EXPECT_EQ((std::vector<int>{1000013}), host_.forgotten_numbers);
}

TEST_F(ExceptionTest, ProcessedStateFollowsLastChange) {
  {
    exception e("f", 1, viz__ERR_VIZ_RUNTIME());
    e.dump();
    EXPECT_TRUE(e.is_processed());
    EXPECT_EQ(1, host_.caught_reports);
  }
  EXPECT_TRUE(host_.forgotten_numbers.empty());
  {
    exception e("f", 1, viz__ERR_VIZ_LOGIC());
    e.dump();
    // Adding an argument clears the bit that dump() has set, so this exception ends as forgotten
    // after all.
    e << msgarg_text("late", "1");
    EXPECT_FALSE(e.is_processed());
  }
  EXPECT_EQ((std::vector<int>{1000014}), host_.forgotten_numbers);
}

TEST_F(ExceptionTest, ThrownCopyIsRegisteredUntilHandled) {
  try {
    runtime_error e("f", 1, viz__ERR_VIZ_RUNTIME());
    e << msgarg_text("A", "1");
    // The thrown copy shares the data of the local object, which is why the handler finds the
    // argument A.
    tThrow(e);
  } catch (const runtime_error& caught) {
    // Exactly the thrown object is registered on the thread.
    EXPECT_EQ(&caught, exception::get_first_registered());
    EXPECT_EQ(nullptr, caught.get_next_registered());
    EXPECT_STREQ("1", caught.get_msgarg_by_name("A"));
    caught.dump();
  }
  EXPECT_EQ(nullptr, exception::get_first_registered());
  EXPECT_TRUE(host_.forgotten_numbers.empty());
}

TEST_F(ExceptionTest, CopyOfRegisteredExceptionTakesItsPlace) {
  exception a("f", 1, viz__ERR_VIZ_RUNTIME());
  exception b("f", 2, viz__ERR_VIZ_LOGIC());
  a.register_on_thread();
  b.register_on_thread();
  EXPECT_EQ(&b, exception::get_first_registered());
  EXPECT_EQ(&a, b.get_next_registered());
  {
    // The list was b, then a. The copy goes on top and a is cut out at the end, which leaves copy,
    // then b.
    exception copy(a);
    EXPECT_TRUE(copy.is_registered());
    EXPECT_FALSE(a.is_registered());
    // The copy registers on top; the source leaves the list.
    EXPECT_EQ(&copy, exception::get_first_registered());
    EXPECT_EQ(&b, copy.get_next_registered());
    EXPECT_EQ(nullptr, b.get_next_registered());
  }
  EXPECT_EQ(&b, exception::get_first_registered());
  b.unregister_on_thread();
  EXPECT_EQ(nullptr, exception::get_first_registered());
  // The copy shared a's data, so its end reported nothing; a holds the last reference and has to
  // be marked.
  a.mark_processed();
  b.mark_processed();
}

TEST_F(ExceptionTest, NestedChains) {
  exception head("f", 1, viz__ERR_VIZ_RUNTIME());
  {
    exception inner("g", 2, viz__ERR_VIZ_LOGIC());
    inner << msgarg_text("WHY", "inner");
    exception innermost("h", 3, viz__ERR_VIZ_RANGE());
    inner << innermost;
    // The chain is now head, inner, innermost.
    head << inner;
    // Already nested: a second owner is refused.
    exception other("k", 4, viz__ERR_VIZ_DOMAIN());
    // The block of inner already has a predecessor, so lockChain() fails and other stays without a
    // nested exception.
    other << inner;
    EXPECT_EQ(1000012, head.get_next().get_next().error_no());
    EXPECT_FALSE(other.get_next().has_data());
    other.mark_processed();
    innermost.mark_processed();
    inner.mark_processed();
  }
  // The nested data outlived its own objects through the chain.
  exception next = head.get_next();
  EXPECT_EQ(1000014, next.error_no());
  // head has no argument of this name, so the lookup goes on to the nested block.
  EXPECT_STREQ("inner", head.get_msgarg_by_name("WHY"));
  EXPECT_EQ(1000012, next.get_next().error_no());
  EXPECT_FALSE(next.get_next().get_next().has_data());
  // Past the end of the chain get_next() gives an empty handle, whose error number is -2.
  EXPECT_EQ(-2, next.get_next().get_next().error_no());
  next.mark_processed();
  head.mark_processed();
}

TEST_F(ExceptionTest, NestedDataHeldElsewhereSurvivesItsHead) {
  exception inner("g", 2, viz__ERR_VIZ_LOGIC());
  {
    exception head("f", 1, viz__ERR_VIZ_RUNTIME());
    head << inner;
    head.mark_processed();
  }
  // Releasing head cut its link to inner, whose count was still 1, so the block stays and is a
  // head again.
  EXPECT_EQ(1000014, inner.error_no());
  EXPECT_STREQ("Logic error", inner.what());
  inner.mark_processed();
}

TEST_F(ExceptionTest, AppendingAChainThatHoldsThisOneIsRefused) {
  exception a("f", 1, viz__ERR_VIZ_RUNTIME());
  exception b("g", 2, viz__ERR_VIZ_LOGIC());
  b << a;
  // A second handle on a's block: the cycle check compares data blocks and not handle objects.
  exception a_view(a);
  // a's data is nested in b, so linking b behind a would close a cycle.
  a_view << b;
  EXPECT_FALSE(a_view.get_next().has_data());
  a.mark_processed();
  b.mark_processed();
}

TEST_F(ExceptionTest, FurtherMessagesAreAppended) {
  exception e("f", 1, viz__ERR_VIZ_RUNTIME());
  e << error_message("g", 2, viz__ERR_VIZ_LOGIC()) << msgarg_text("ON", "second");
  std::vector<std::string> texts;
  for (message_iterator it = e.begin(); it != e.end(); ++it) texts.push_back(it->message());
  EXPECT_EQ((std::vector<std::string>{"Runtime error", "Logic error"}), texts);
  // Arguments go to the last message.
  EXPECT_TRUE(arguments(e).empty());
  // The exception keeps the number of its first message; begin() in the loop above has set the
  // done bit.
  EXPECT_EQ(1000013, e.error_no());
  EXPECT_TRUE(e.is_processed());
}

TEST_F(ExceptionTest, StackTraceFailureCodes) {
  CountingAllocator alloc;
  {
    exception e(alloc, "f", 1, viz__ERR_VIZ_RUNTIME(), exception::CALLER_SUPPRESS_STACK_TRACE);
    EXPECT_EQ(exception_node::STACK_SUPPRESS, e.first_node()->failure());
    e.mark_processed();
  }
  {
    exception e(alloc, "f", 1, viz__ERR_VIZ_RUNTIME(), nullptr);
    // The host saves no frames here, so the buffer is given back and stack_trace() answers 0.
    EXPECT_EQ(exception_node::STACK_ERROR, e.first_node()->failure());
    EXPECT_EQ(0u, e.stack_trace(nullptr));
    e.mark_processed();
  }
  host_.frames_to_save = 40;
  {
    // &alloc merely serves as a caller address that can be recognised among the saved frames.
    exception e(alloc, "f", 1, viz__ERR_VIZ_RUNTIME(), &alloc);
    void** frames = nullptr;
    // The host is set to 40 frames, but no more than 32 are kept.
    EXPECT_EQ(32u, e.stack_trace(&frames));
    EXPECT_EQ(static_cast<void*>(&alloc), frames[31]);
    e.mark_processed();
  }
  // Counting starts anew, so fail_from refers to the allocations of the next exception alone.
  alloc.calls = 0;
  alloc.fail_from = 2;  // the data, but no stack buffer
  {
    exception e(alloc, "f", 1, viz__ERR_VIZ_RUNTIME(), &alloc);
    EXPECT_EQ(exception_node::STACK_FAILED, e.first_node()->failure());
    // Codes 1 to 3 stop further additions.
    e << msgarg_text("A", "1");
    EXPECT_TRUE(arguments(e).empty());
    e.mark_processed();
  }
  EXPECT_EQ(0, alloc.live);
}

TEST_F(ExceptionTest, FailedArgumentAndMessageAreRecorded) {
  CountingAllocator alloc;
  alloc.fail_from = 2;  // the data only
  {
    exception e(alloc, "f", 1, viz__ERR_VIZ_RUNTIME(), exception::CALLER_SUPPRESS_STACK_TRACE);
    e << msgarg_text("A", "1");
    EXPECT_EQ(exception_node::PARAM_FAILED, e.first_node()->failure());
    // PARAM_FAILED already blocks this message, so no second node appears.
    e << error_message("g", 2, viz__ERR_VIZ_LOGIC());
    EXPECT_EQ(nullptr, e.first_node()->next());
    e.mark_processed();
  }
  // Lets the data of the next exception be allocated again; its second message is then the
  // allocation that fails.
  alloc.calls = 0;
  {
    exception e(alloc, "f", 1, viz__ERR_VIZ_RUNTIME(), exception::CALLER_SUPPRESS_STACK_TRACE);
    e << error_message("g", 2, viz__ERR_VIZ_LOGIC());
    EXPECT_EQ(exception_node::MESSAGE_FAILED, e.first_node()->failure());
    e.mark_processed();
  }
  EXPECT_EQ(0, alloc.live);
}

TEST_F(ExceptionTest, ExceptionWithoutDataKeepsItsOwnCopies) {
  CountingAllocator alloc;
  // Even the data block fails, so the exception has only the fields of the object itself.
  alloc.fail_from = 1;
  exception e(alloc, "src/x/file.cpp", 86, viz__ERR_VIZ_NOMEMORY(), nullptr);
  EXPECT_FALSE(e.has_data());
  EXPECT_EQ(1000002, e.error_no());
  EXPECT_EQ(86, e.line());
  EXPECT_STREQ("src/x/file.cpp", e.file());
  e << msgarg_text("A", "1") << error_message("g", 2, viz__ERR_VIZ_LOGIC());
  EXPECT_STREQ("", e.get_msgarg_by_name("A"));
  const std::string text = e.what();
  ASSERT_EQ(164u, text.size());
  EXPECT_EQ("exception: no.", text.substr(0, 14));
  // Seven digits stand right-aligned in the eleven places from 15 to 25.
  EXPECT_EQ("    1000002", text.substr(15, 11));
  // The name ends just before the colon at 92, so its 14 characters start at 78.
  EXPECT_EQ("src/x/file.cpp", text.substr(92 - 14, 14));
  EXPECT_EQ(':', text[92]);
  EXPECT_EQ("    86", text.substr(93, 6));
  EXPECT_FALSE(e.is_processed());
  exception copy(e);
  // Equality needs shared data, and neither handle has any.
  EXPECT_FALSE(copy == e);
  EXPECT_TRUE(copy != e);
  EXPECT_TRUE(host_.forgotten_numbers.empty());
}

TEST_F(ExceptionTest, CopyIntoAutoObjectSharesDataWithoutRegistration) {
  auto_object<exception> slot;
  {
    out_of_range e("f", 1, 5, 0, 5);
    e.register_on_thread();
    e.copy(slot);
    // copy() leaves the registration with e, unlike the copy constructor.
    EXPECT_TRUE(e.is_registered());
    EXPECT_FALSE(slot->is_registered());
    EXPECT_TRUE(*slot == e);
    e.unregister_on_thread();
  }
  EXPECT_EQ(1000003, slot->error_no());
  // The slot holds the last reference, so the data has to be marked before reset() drops it.
  slot->mark_processed();
  slot.reset();
  EXPECT_TRUE(host_.forgotten_numbers.empty());
}

TEST_F(ExceptionTest, CopiesOnSeveralThreadsShareOneCount) {
  exception e("f", 1, viz__ERR_VIZ_RUNTIME());
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&e] {
      // Each round adds two handles and drops them again. The reference held by e keeps the count
      // above 0, so no thread releases the data midway.
      for (int i = 0; i < 2000; ++i) {
        exception copy(e);
        exception again = copy;
        again.mark_processed();
      }
    });
  }
  for (std::thread& t : threads) t.join();
  // Has to follow the joins, because each copy made in the threads cleared the bit.
  e.mark_processed();
  EXPECT_TRUE(host_.forgotten_numbers.empty());
}

// Runs a guarded scope from a destructor while `outer` is being unwound;
// inside, a new exception is thrown and leaves the scope.
struct GuardInDestructor {
  ~GuardInDestructor() {
    try {
      exception_scope_helper<true> guard;
      struct Check {
        exception_scope_helper<true>& g;
        // check is declared after guard and destroyed before it, so the state is tested while the
        // new exception unwinds and guard still exists.
        ~Check() { g.check_state(); }
      } check{guard};
      runtime_error e("f", 1, viz__ERR_VIZ_RUNTIME());
      // One exception was in flight when the scope was entered and now there are two, which is the
      // case the guard reports.
      tThrow(e);
    } catch (const exception& e) {
      // The handler sits inside the destructor because an exception leaving a destructor during
      // unwinding ends in std::terminate().
      e.dump();
    }
  }
};

TEST_F(ExceptionTest, CriticalScopeLetsOrdinaryExceptionsPass) {
  bool reached_caller = false;
  try {
    exception_scope_helper<true> guard;
    struct Check {
      exception_scope_helper<true>& g;
      ~Check() { g.check_state(); }
    } check{guard};
    EXPECT_FALSE(guard.is_new_exception_pending());
    runtime_error e("f", 1, viz__ERR_VIZ_RUNTIME());
    // Nothing was in flight on entry, so the count goes from 0 to 1 and the check stays silent.
    tThrow(e);
  } catch (const runtime_error& e) {
    reached_caller = true;
    e.dump();
  }
  EXPECT_TRUE(reached_caller);
  EXPECT_TRUE(host_.unhandled_numbers.empty());
  // Entered and left while an outer exception unwinds: nothing new.
  struct Quiet {
    ~Quiet() {
      exception_scope_helper<true> guard;
      // One exception is in flight on entry and still only one here, so nothing counts as new.
      guard.check_state();
    }
  };
  try {
    Quiet q;
    throw 1;
  } catch (int) {
  }
  EXPECT_TRUE(host_.unhandled_numbers.empty());
}

TEST_F(ExceptionTest, CriticalScopeReportsNewExceptionDuringUnwinding) {
  try {
    GuardInDestructor g;
    throw 1;
  } catch (int) {
  }
  // The new exception was registered; the test host reports and returns.
  EXPECT_EQ((std::vector<int>{1000013}), host_.unhandled_numbers);
  exception_scope_helper<false> off;
  off.check_state();
  EXPECT_FALSE(off.is_new_exception_pending());
}

TEST_F(ExceptionTest, UncaughtExceptionCheck) {
  // Without unwinding and without checkAlways the function returns before it asks the host.
  uncaught_exception_check(false);
  EXPECT_TRUE(host_.unhandled_numbers.empty());
  EXPECT_FALSE(uncaught_exception());
  struct CheckInUnwinding {
    ~CheckInUnwinding() { uncaught_exception_check(false); }
  };
  try {
    CheckInUnwinding c;
    // A thrown int never passes through prepare_throw(), so the thread's list stays empty.
    throw 1;
  } catch (int) {
  }
  // Nothing registered: the unknown unhandled exception is reported.
  EXPECT_EQ((std::vector<int>{1000001}), host_.unhandled_numbers);
}

TEST_F(ExceptionTest, ThrowReturnedAborts) {
  try {
    // The test host turns the abort into a thrown std::string, which lets the message be compared.
    impl::throw_check_base::throw_returned();
  } catch (const std::string& message) {
    EXPECT_EQ("Throwing an exception returned, aborting", message);
  }
}

TEST(ExceptionBuiltinHooksDeathTest, UnwindingCheckEndsTheProcess) {
  struct CheckInUnwinding {
    ~CheckInUnwinding() { uncaught_exception_check(false); }
  };
  // The block runs in a child process. The pattern holds the fixed line number 48 from
  // uncaught_exception_check() and the error number 1000001, which is 0xf4241 in hex.
  EXPECT_DEATH(
      {
        try {
          CheckInUnwinding c;
          throw 1;
        } catch (int) {
        }
      },
      ":48\\]: Unknown unhandled exception in critical scope detected: 0xf4241");
}

}  // namespace
}  // namespace viz
