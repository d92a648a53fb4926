/*
 * The process-wide list of error records is tested through accessors, each holding a
 * function-local static that links itself at the head when first built. Lookup by number walks
 * from the newest record to the oldest and stops at the first match. The records stay linked, so
 * tests use numbers of their own and allow for being repeated in one process. One test starts many
 * accessors at once to check that no record gets lost.
 */
#include "viz/base/error_code.hpp"

#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "viz/base/viz_error_codes.hpp"

namespace viz {
namespace {

// Walks the whole list instead of stopping at the first match as the text lookup does, so a record
// linked twice or a shared number shows up as 2.
int countRegistered(int number) {
  int n = 0;
  for (const impl::ErrorCodeImpl& code : error_registry::instance()) {
    if (code.error_no() == number) ++n;
  }
  return n;
}

// Each N has its own static and its own number, 990010 + N, which gives the repeated test a fresh
// record for each run.
template <int N>
const error_code& Test__ERR_TEST_LATE() {
  static const impl::ErrorCodeImpl code(990010 + N, "Late $WHAT$", "ERR_TEST_LATE");
  return code;
}

TEST(ErrorCode, UnknownUntilTheAccessorRuns) {
  // A record stays linked for the process: each repeated run takes an
  // accessor that has not run yet.
  static const error_code& (*const kAccessors[])() = {
      &Test__ERR_TEST_LATE<0>, &Test__ERR_TEST_LATE<1>, &Test__ERR_TEST_LATE<2>,
      &Test__ERR_TEST_LATE<3>, &Test__ERR_TEST_LATE<4>, &Test__ERR_TEST_LATE<5>};
  // Keeps its value between repetitions: run 0 tests 990010, run 5 tests 990015, and later runs
  // have no unused accessor left and are skipped.
  static int run = 0;
  if (run == 6) GTEST_SKIP() << "every accessor ran in an earlier repetition";
  const int number = 990010 + run;
  // Has to come before the accessor call, since that call is what links the record.
  EXPECT_STREQ("Unknown", error_code::error_no_to_text(number));
  EXPECT_EQ(0, countRegistered(number));
  const error_code& code = kAccessors[run++]();
  EXPECT_EQ(number, code.error_no());
  EXPECT_STREQ("Late $WHAT$", code.message());
  EXPECT_STREQ("Late $WHAT$", error_code::error_no_to_text(number));
}

const error_code& Test__ERR_TEST_TWICE() {
  static const impl::ErrorCodeImpl code(990002, "Twice", "ERR_TEST_TWICE");
  return code;
}

TEST(ErrorCode, AnAccessorLinksItsRecordOnce) {
  const error_code& a = Test__ERR_TEST_TWICE();
  const error_code& b = Test__ERR_TEST_TWICE();
  EXPECT_EQ(&a, &b);
  EXPECT_EQ(1, countRegistered(990002));
  // Valid because the accessor returns a reference to an ErrorCodeImpl. The cast is needed to
  // reach the name, which the base error_code does not store.
  const auto& record = static_cast<const impl::ErrorCodeImpl&>(a);
  EXPECT_STREQ("ERR_TEST_TWICE", record.name());
}

const error_code& Test__ERR_TEST_OLD() {
  static const impl::ErrorCodeImpl code(990003, "Older text", "ERR_TEST_OLD");
  return code;
}
const error_code& Test__ERR_TEST_NEW() {
  static const impl::ErrorCodeImpl code(990003, "Newer text", "ERR_TEST_NEW");
  return code;
}

TEST(ErrorCode, TheNewerOfTwoRecordsWithOneNumberWins) {
  // The order decides the result: the record linked second ends up nearer the head. In a repeated
  // run both calls do nothing, and the first order stands.
  Test__ERR_TEST_OLD();
  Test__ERR_TEST_NEW();
  EXPECT_STREQ("Newer text", error_code::error_no_to_text(990003));
  // Newest first among the records of the number (others may have been
  // linked since, in a repeated run).
  std::vector<std::string> names;
  for (const impl::ErrorCodeImpl& code : error_registry::instance()) {
    if (code.error_no() == 990003) names.push_back(code.name());
  }
  EXPECT_EQ((std::vector<std::string>{"ERR_TEST_NEW", "ERR_TEST_OLD"}), names);
}

// One accessor per N, all run for the first time at once.
template <int N>
const error_code& raceCode() {
  static const impl::ErrorCodeImpl code(991000 + N, "Race", "ERR_TEST_RACE");
  return code;
}

template <int... N>
std::vector<const error_code& (*)()> raceAccessors(std::integer_sequence<int, N...>) {
  // Expands to one function pointer for each number, so 0 to 31 give 32 accessors with separate
  // statics.
  return {&raceCode<N>...};
}

TEST(ErrorCode, ConcurrentFirstRegistrationsAreAllKept) {
  const auto accessors = raceAccessors(std::make_integer_sequence<int, 32>());
  // Holds the threads back until all of them exist. Without it an early thread could finish before
  // a later one started, and the head of the list would hardly be contended.
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (auto accessor : accessors) {
    threads.emplace_back([accessor, &go] {
      while (!go.load()) std::this_thread::yield();
      accessor();
    });
  }
  go.store(true);
  // Every registration has finished before the list is checked.
  for (std::thread& t : threads) t.join();
  for (int n = 0; n < 32; ++n) {
    // A record dropped in the race would count 0. In a repeated run the statics already exist, so
    // the count stays 1.
    EXPECT_EQ(1, countRegistered(991000 + n)) << n;
    EXPECT_STREQ("Race", error_code::error_no_to_text(991000 + n));
  }
}

TEST(ErrorCode, ToolkitCodes) {
  const struct {
    const error_code& (*accessor)();
    int number;
    const char* name;
    const char* text;
  } kCases[] = {
      {&viz__ERR_VIZ_ASSERT_ERROR, 1000000, "ERR_VIZ_ASSERT_ERROR",
       "Assertion failed: $condition$"},
      {&viz__ERR_VIZ_NOMEMORY, 1000002, "ERR_VIZ_NOMEMORY", "Allocation failed $REASON$"},
      {&viz__ERR_VIZ_TIME_OVERFLOW, 1000025, "ERR_VIZ_TIME_OVERFLOW",
       "Time overflow \"$MSG$\": $VAL$"},
      {&viz__ERR_VIZ_MEM_ERROR, 1000027, "ERR_VIZ_MEM_ERROR",
       "Memory corruption: \"$CURRENT$\", expected: \"$EXPECT$\""},
      {&viz__ERR_VIZ_INVALID_SYMBOL, 1000032, "ERR_VIZ_INVALID_SYMBOL",
       "Invalid unicode character"},
      {&viz__ERR_VIZ_REGEXP, 1000037, "ERR_VIZ_REGEXP",
       "Regular expression error no.ERR_VIZ_REGEXP+$ERR_NO$:$ERR_MSG$"},
      {&viz__ERR_VIZ_STREAM_FAILURE, 1000087, "ERR_VIZ_STREAM_FAILURE", "IO stream failed"},
      {&viz__ERR_VIZ_UNINITLALIZED, 1000089, "ERR_VIZ_UNINITLALIZED", "Object not initialized"},
      {&viz__ERR_VIZ_ABORT_FLAG_SET, 1000093, "ERR_VIZ_ABORT_FLAG_SET", "Abort flag set"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // Calling the accessor also links the record, so it must come before the lookup by number
    // below. The texts are compared with their $...$ placeholders, which stay unfilled in the
    // record.
    const auto& record = static_cast<const impl::ErrorCodeImpl&>(c.accessor());
    EXPECT_EQ(c.number, record.error_no());
    EXPECT_STREQ(c.name, record.name());
    EXPECT_STREQ(c.text, record.message());
    EXPECT_STREQ(c.text, error_code::error_no_to_text(c.number));
  }
}

}  // namespace
}  // namespace viz
