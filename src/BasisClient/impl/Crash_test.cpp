/*
 * Tests how the debug-break option is chosen, how exceptions pending on the thread are written
 * out, and how a crash ends the process. The option is process-wide state: changed environment
 * variables count once init reads them again, while setDebugBreakOption stores a value directly,
 * so the tests set what they need first. The death tests run the crash in a child process and
 * judge it by its signal and its standard error, which keeps option and environment changes made
 * there out of the parent.
 */
#include "BasisClient/impl/Crash.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include "BasisClient/Diagnose/Assert.hpp"
#include "BasisClient/Diagnose/PendingException.hpp"
#include "testsupport/exception_test_host.hpp"
#include "viz/base/sstream.hpp"
#include "viz/base/stdexcept.hpp"
#include "viz/base/viz_error_codes.hpp"

namespace Basis {
namespace {

using Option = DebugConfiguration::DebugBreakOption;

// Sets the three debug-break variables (null: unset) and reads them again;
// the setting is restored afterwards.
class DebugBreakEnv : public ::testing::Test {
 protected:
  // Leaves the variables unset and the option at DBR_OFF, whatever they were before, so that a
  // later test does not inherit an active debug break.
  void TearDown() override {
    setVars(nullptr, nullptr, nullptr);
    DebugConfiguration::setDebugBreakOption(DebugConfiguration::DBR_OFF);
  }
  // Null removes the variable instead of leaving it empty, so the search moves on to the next
  // name. An existing value is overwritten.
  static void setVar(const char* name, const char* value) {
    if (value != nullptr) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  // The arguments stand in order of precedence, highest first.
  static void setVars(const char* zyr, const char* velt, const char* plix) {
    setVar("ZYR_DEBUG_BREAK", zyr);
    setVar("VELT_DEBUG_BREAK", velt);
    setVar("PLIX_DEBUG_BREAK", plix);
  }
};

TEST_F(DebugBreakEnv, LettersNameTheSetting) {
  const struct {
    const char* text;
    Option option;
  } cases[] = {
      {"0", DebugConfiguration::DBR_OFF},        {"False", DebugConfiguration::DBR_OFF},
      {"disabled", DebugConfiguration::DBR_OFF}, {"1", DebugConfiguration::DBR_ON},
      {"Yes", DebugConfiguration::DBR_ON},       {"true", DebugConfiguration::DBR_ON},
      {"enable", DebugConfiguration::DBR_ON},    {"abort", DebugConfiguration::DBR_ABORT},
      {"no", DebugConfiguration::DBR_ON_NOSTOP}, {"Nostop", DebugConfiguration::DBR_ON_NOSTOP},
  };
  // The lookup only translates the text and does not store the result, so the cases do not
  // influence each other.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.option, DebugConfiguration::getDebugBreakOption(c.text));
  }
  // Unknown letters, empty texts and null keep the current setting.
  DebugConfiguration::setDebugBreakOption(DebugConfiguration::DBR_ABORT);
  // DBR_ABORT is stored first because it differs from the default DBR_OFF: an answer of DBR_ABORT
  // can then only come from the stored setting.
  EXPECT_EQ(DebugConfiguration::DBR_ABORT, DebugConfiguration::getDebugBreakOption("x"));
  EXPECT_EQ(DebugConfiguration::DBR_ABORT, DebugConfiguration::getDebugBreakOption(""));
  EXPECT_EQ(DebugConfiguration::DBR_ABORT, DebugConfiguration::getDebugBreakOption(nullptr));
}

TEST_F(DebugBreakEnv, FirstVariableThatIsSetWins) {
  setVars(nullptr, "yes", nullptr);
  DebugConfiguration::init();
  EXPECT_TRUE(getDebugBreakActive());

  // Set but unknown: the first variable still wins, the setting stays off.
  DebugConfiguration::setDebugBreakOption(DebugConfiguration::DBR_OFF);
  // The second variable holds a valid "1" on purpose. If the search went on after the unknown "x",
  // the option would become DBR_ON and the check below would fail.
  setVars("x", "1", nullptr);
  DebugConfiguration::init();
  EXPECT_FALSE(getDebugBreakActive());

  setVars(nullptr, nullptr, "abort");
  DebugConfiguration::init();
  EXPECT_TRUE(getDebugBreakAborts());
  // Switching on from DBR_ABORT changes nothing, but switching off forgets the abort: the next
  // switch on starts from DBR_OFF and gives DBR_ON.
  setDebugBreakActive(true);  // keeps abort
  EXPECT_TRUE(getDebugBreakAborts());
  setDebugBreakActive(false);
  EXPECT_FALSE(getDebugBreakActive());
  setDebugBreakActive(true);
  EXPECT_EQ(DebugConfiguration::DBR_ON, DebugConfiguration::currentOption());

  // "no" does not mean off: it selects DBR_ON_NOSTOP, which counts as active but not as aborting.
  setVars("no", nullptr, nullptr);
  DebugConfiguration::init();
  EXPECT_TRUE(getDebugBreakActive());
  EXPECT_FALSE(getDebugBreakAborts());
}

TEST(PendingException, NothingPendingWritesNothing) {
  viz::ostringstream os(viz::exception::default_allocator());
  // With nothing pending the header is held back too, so the stream stays empty and the result is
  // false.
  EXPECT_FALSE(Diagnose::PendingException::dumpPendingException(os, "header"));
  EXPECT_STREQ("", os.c_str());
}

// Registrations on the thread are only tracked by a host that keeps them.
using PendingExceptionHosted = viz::testing::HostedTest;

TEST_F(PendingExceptionHosted, RegisteredExceptionIsWritten) {
  viz::runtime_error e(__FILE__, __LINE__, "pending text");
  e.register_on_thread();
  viz::ostringstream os(viz::exception::default_allocator());
  EXPECT_TRUE(Diagnose::PendingException::dumpPendingException(os, "Header"));
  // The stream already holds the text, so the registration can end before the checks, and a
  // failing check cannot leave it behind.
  e.unregister_on_thread();
  const std::string text = os.c_str();
  // Position 0 means the header opens the text, on a line of its own.
  EXPECT_EQ(0u, text.find("Header\n")) << text;
  EXPECT_NE(std::string::npos, text.find("pending text")) << text;
  EXPECT_NE(std::string::npos,
            text.find("Unknown pending exception\nThrow location of the exception unknown\n"))
      << text;
}

// The option is set explicitly because an earlier test in the same process may have left another
// one; with an active setting dbgBreak could stop the test run.
TEST(DebugBreak, ContinuesWhenOff) {
  DebugConfiguration::setDebugBreakOption(DebugConfiguration::DBR_OFF);
  EXPECT_EQ(impl::DebugBreakHelper::BREAK_CONTINUE, impl::DebugBreakHelper::debugBreakPrepare());
  dbgBreak();  // returns
}

class CrashDeathTest : public viz::testing::HostedTest {
 protected:
  // The threadsafe style runs the test binary again for the child, up to the death statement,
  // instead of going on from a bare fork. Code ahead of an EXPECT_EXIT therefore runs in the child
  // as well.
  void SetUp() override {
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    viz::testing::HostedTest::SetUp();
  }
};

// The pattern is matched against the child's standard error, and (.|\n)* lets it span lines.
// "boom" has to appear twice: in the reason and again under the possible root cause.
TEST_F(CrashDeathTest, CrashTextGoesToStandardErrorWithDebugBreak) {
  EXPECT_EXIT(
      {
        ::setenv("ZYR_DEBUG_BREAK", "1", 1);
        DebugConfiguration::init();
        crashImpl("a.cpp", 7, "boom");
      },
      ::testing::KilledBySignal(SIGABRT),
      "\nCrash at a\\.cpp:7\nReason:\n(.|\n)*2100002(.|\n)*boom(.|\n)*"
      "Possible root cause: \n(.|\n)*boom");
}

// Picks the overload for a standard exception with a detail; the detail follows the what() text in
// parentheses, giving "std failure (more)".
TEST_F(CrashDeathTest, DetailAndStandardException) {
  EXPECT_EXIT(
      {
        DebugConfiguration::setDebugBreakOption(DebugConfiguration::DBR_ON);
        crashImpl("b.cpp", 9, "more", std::runtime_error("std failure"));
      },
      ::testing::KilledBySignal(SIGABRT), "Crash at b\\.cpp:9\n(.|\n)*std failure \\(more\\)");
}

// The assertion is both registered on the thread and passed as the crash reason. It would
// otherwise be listed a second time as a pending exception, so the root cause heading must be
// absent.
TEST_F(CrashDeathTest, AssertionIsNotRepeatedAsRootCause) {
  EXPECT_EXIT(
      {
        DebugConfiguration::setDebugBreakOption(DebugConfiguration::DBR_ON);
        Diagnose::AssertError e("c.cpp", 3, viz__ERR_VIZ_ASSERT_ERROR(), "x > 0");
        e.register_on_thread();
        crashImpl("c.cpp", 3, e);
      },
      ::testing::KilledBySignal(SIGABRT),
      ::testing::AllOf(::testing::HasSubstr("Assertion failed: x > 0"),
                       ::testing::Not(::testing::HasSubstr("Possible root cause"))));
  // Without debug break nothing is written; the abort is the only sign.
  EXPECT_EXIT(
      {
        DebugConfiguration::setDebugBreakOption(DebugConfiguration::DBR_OFF);
        crashImpl("d.cpp", 1, "silent");
      },
      ::testing::KilledBySignal(SIGABRT), "^$");
}

// The option is stored directly here, yet the message names ZYR_DEBUG_BREAK. The wildcards stand
// for the process name and its PID, which differ from run to run.
TEST_F(CrashDeathTest, DebugBreakWithAbortSetting) {
  EXPECT_EXIT(
      {
        DebugConfiguration::setDebugBreakOption(DebugConfiguration::DBR_ABORT);
        dbgBreak();
      },
      ::testing::KilledBySignal(SIGABRT),
      "DEBUGBREAK: Process .* with PID [0-9]+ stopped on breakpoint\\. Aborting "
      "\\(ZYR_DEBUG_BREAK set to abort\\)\\.");
}

}  // namespace
}  // namespace Basis
