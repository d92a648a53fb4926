/*
 * Checks how assertion errors are built, raised and re-created, using test support helpers to
 * capture a raised error and read its arguments and text. The cases cover the three trigger
 * functions, the filtering of empty conditions, the message operator, the per-thread handler and
 * the serialised type record. Tests that install a handler remove it again at their end, since it
 * would otherwise stay in force for later tests on the same thread.
 */
#include "BasisClient/Diagnose/Assert.hpp"

#include <stdexcept>
#include <string>
#include <thread>

#include "gtest/gtest.h"
#include "testsupport/BasisTestSupport.hpp"
#include "viz/base/allocator.hpp"
#include "viz/base/exception_types.hpp"
#include "viz/base/viz_error_codes.hpp"

namespace Diagnose {
namespace {

using BasisTest::argOf;
using BasisTest::messageOf;
using BasisTest::raisedBy;

TEST(AssertError, TriggerAssertIsCatchable) {
  const AssertError e = raisedBy([] { AssertError::triggerAssert("x > 0", "file.cpp", 12); });
  EXPECT_EQ(1000000, e.error_no());
  EXPECT_EQ(12, e.line());
  EXPECT_EQ("x > 0", argOf(e, "condition"));
  EXPECT_EQ("Assertion failed: x > 0", messageOf(e));
}

TEST(AssertError, CaughtAsLogicError) {
  // Catches by the base class to show that code which knows just viz::logic_error also gets
  // assertions.
  try {
    AssertError::triggerAssertUnreachable(__FILE__, __LINE__);
  } catch (const viz::logic_error& e) {
    EXPECT_EQ(viz__ERR_VIZ_UNREACHABLE().error_no(), e.error_no());
    e.mark_processed();
    return;
  }
  FAIL() << "not raised";
}

TEST(AssertError, NotImplemented) {
  const AssertError e = raisedBy([] { AssertError::triggerAssertNotImplemented(__FILE__, 1); });
  EXPECT_EQ(1000091, e.error_no());
  EXPECT_EQ("Not yet implemented", messageOf(e));
}

TEST(AssertError, EmptyConditions) {
  struct Case {
    const char* condition;
    bool added;
  };
  // The last three entries begin like an empty condition but are not equal to one, so they must be
  // kept; a prefix comparison would drop them.
  const Case cases[] = {
      {nullptr, false}, {"0", false}, {"false", false}, {"00", true}, {"0 == x", true},
      {"falsehood", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.condition != nullptr ? c.condition : "(null)");
    AssertError e(__FILE__, __LINE__, "text $condition$", c.condition);
    EXPECT_EQ(1000000, e.error_no());
    viz::exception copy(e);
    const viz::message_node* args = copy.first_node()->arguments();
    ASSERT_NE(nullptr, args);
    // The conditional also keeps std::string from being built from the null entry, whose flag is
    // false.
    EXPECT_EQ(c.added ? std::string(c.condition) : std::string(), argOf(e, "condition"));
  }
}

TEST(AssertError, OwnMessageWithNumber) {
  // The condition "false" is filtered out, and the caller's number 4711 must survive instead of
  // the general assertion number.
  AssertError e(__FILE__, __LINE__, 4711, "bad $what$", "false");
  e << viz::msgarg_text("what", "thing");
  EXPECT_EQ(4711, e.error_no());
  EXPECT_EQ("bad thing", messageOf(e));
}

TEST(AssertError, MessageOperator) {
  AssertError e(__FILE__, __LINE__, viz__ERR_VIZ_ASSERT_ERROR());
  // The cast selects the const char* overload; null must add no argument, so "message" still reads
  // as empty.
  e << static_cast<const char*>(nullptr);
  EXPECT_EQ("", argOf(e, "message"));
  e << "more detail";
  EXPECT_EQ("more detail", argOf(e, "message"));
}

// Carries the formatted assertion text into an exception of an unrelated type, so the test can
// tell which of the two arrived.
void throwingHandler(const AssertError& e) { throw std::runtime_error(messageOf(e)); }

int g_returningHandlerCalls = 0;
void returningHandler(const AssertError&) { ++g_returningHandlerCalls; }

TEST(AssertError, ThreadHandlerThatThrowsReplacesTheAssertion) {
  AssertError::setAssertErrorHandler(&throwingHandler);
  try {
    AssertError::triggerAssert("y", __FILE__, __LINE__);
    ADD_FAILURE() << "returned";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string("Assertion failed: y"), e.what());
  }
  // Other threads keep their own (empty) handler.
  std::thread other([] {
    EXPECT_EQ(nullptr, tlsAssertErrorHandler);
    const AssertError e = raisedBy([] { AssertError::triggerAssert("z", __FILE__, __LINE__); });
    EXPECT_EQ("z", argOf(e, "condition"));
  });
  other.join();
  AssertError::setAssertErrorHandler(nullptr);
}

// A handler that merely returns must be called once and must not swallow the assertion.
TEST(AssertError, ReturningHandlerStillRaises) {
  g_returningHandlerCalls = 0;
  AssertError::setAssertErrorHandler(&returningHandler);
  raisedBy([] { AssertError::triggerAssert("w", __FILE__, __LINE__); });
  AssertError::setAssertErrorHandler(nullptr);
  EXPECT_EQ(1, g_returningHandlerCalls);
}

TEST(AssertError, TypeRecordAndCreator) {
  AssertError e(__FILE__, __LINE__, viz__ERR_VIZ_ASSERT_ERROR(), "c");
  std::uint32_t words[viz::exception::max_type_record_words];
  ASSERT_EQ(2u, e.type_record(words));
  EXPECT_EQ(0xFACE0064u, words[0]);
  EXPECT_EQ(0xFACADE01u, words[1]);
  // 100 is 0x0064, the low half of the type number 0xFACE0064 checked above.
  EXPECT_NE(nullptr, viz::exception_by_type(100));

  viz::allocator& alloc = viz::allocator::global_allocator();
  viz::auto_ptr<viz::exception> made = AssertError::from_marker(0xFACADE01u, alloc);
  ASSERT_NE(nullptr, made.get());
  EXPECT_NE(nullptr, dynamic_cast<AssertError*>(made.get()));
  try {
    // Any marker other than the expected one must be refused, with both values reported in decimal
    // as arguments.
    AssertError::from_marker(0x12345678u, alloc);
    ADD_FAILURE() << "accepted a bad marker";
  } catch (const viz::runtime_error& bad) {
    EXPECT_EQ(viz__ERR_VIZ_MEM_ERROR().error_no(), bad.error_no());
    EXPECT_EQ(std::to_string(0x12345678u), argOf(bad, "CURRENT"));
    EXPECT_EQ(std::to_string(0xFACADE01u), argOf(bad, "EXPECT"));
  }
}

}  // namespace
}  // namespace Diagnose
