/*
 * Tests the per-stream storage and callbacks of ios_base: indices from xalloc, the iword and pword
 * arrays, and the functions run on imbue, copyfmt and destruction. Streams are built over a
 * RecordingBuf and judged by their words, state bits or exception mask. The callback cases share a
 * fixture: recordCall appends to the vector that g_calls points to, and trace turns that vector
 * into text, so one comparison checks both the events and their order.
 */
#include "viz/base/ios_base.hpp"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "viz/base/impl/ios_test_support.hpp"
#include "viz/base/ios.hpp"
#include "viz/base/ostream.hpp"
#include "viz/base/stdexcept.hpp"

namespace viz {
namespace {

using testing::RecordingBuf;

// ---- xalloc ----

TEST(IosBaseXalloc, FirstIndexOfTheProcessIsFive) {
  // Run in a fresh process so that no other test has taken an index yet.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child process hands its verdict back through the exit code; _Exit leaves at once, without
  // running static destructors.
  EXPECT_EXIT(
      {
        const int first = ios_base::xalloc();
        const int second = ios_base::xalloc();
        std::_Exit(first == 5 && second == 6 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(IosBaseXalloc, IndicesAreConsecutive) {
  const int a = ios_base::xalloc();
  const int b = ios_base::xalloc();
  // Other tests may have taken indices earlier in this process, so only the lower bound is certain
  // here.
  EXPECT_GE(a, 5);
  EXPECT_EQ(a + 1, b);
}

// ---- iword / pword ----

TEST(IosBaseWords, WordsStartZeroAndSurviveGrowth) {
  RecordingBuf buf;
  ostream os(&buf);
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(0, os.iword(i));
    EXPECT_EQ(nullptr, os.pword(i));
  }
  os.iword(3) = 33;
  os.pword(7) = &buf;
  // Index 8 leaves the built-in array; earlier words move along.
  os.iword(8) = 88;
  // A jump far past the current size must leave the skipped words zero, which index 99 shows
  // below.
  os.iword(100) = 1000;
  EXPECT_EQ(33, os.iword(3));
  EXPECT_EQ(&buf, os.pword(7));
  EXPECT_EQ(88, os.iword(8));
  EXPECT_EQ(1000, os.iword(100));
  EXPECT_EQ(0, os.iword(99));
  EXPECT_EQ(nullptr, os.pword(100));
  EXPECT_TRUE(os.good());
}

TEST(IosBaseWords, UnservableIndexSetsBadbitAndAnswersAScratchWord) {
  for (int ix : {INT_MAX, -1, INT_MIN}) {
    // A fresh stream per index, since a badbit left by one index would hide whether the next one
    // sets it.
    RecordingBuf buf;
    ostream os(&buf);
    os.iword(0) = 5;
    long& scratch = os.iword(ix);
    EXPECT_EQ(0, scratch) << ix;
    scratch = 77;
    EXPECT_EQ(nullptr, os.pword(ix)) << ix;
    EXPECT_EQ(ios_base::badbit, os.rdstate()) << ix;
    EXPECT_EQ(5, os.iword(0));
  }
}

TEST(IosBaseWords, UnservableIndexRaisesWithBadbitInTheMask) {
  RecordingBuf buf;
  ostream os(&buf, ios_base::badbit);
  try {
    os.iword(INT_MAX);
    FAIL() << "no failure raised";
  } catch (const ios_base::failure& e) {
    e.dump();
    EXPECT_STREQ("viz::ios_base::grow_words_ is not valid", e.what());
  }
}

// ---- Callbacks ----

struct CallRecord {
  ios_base::event ev;
  int index;
};
// A callback gets no user pointer, so the place to record into has to be a global. It is null
// outside a running fixture test.
std::vector<CallRecord>* g_calls = nullptr;

// Dereferences g_calls unchecked, so a stream that registers this must die before TearDown;
// streams local to a test body do.
void recordCall(ios_base::event ev, ios_base&, int index) { g_calls->push_back({ev, index}); }

void throwVizFromCallback(ios_base::event, ios_base&, int) {
  runtime_error e(__FILE__, __LINE__, "callback broke");
  tThrow(e);
}

void throwStdFromCallback(ios_base::event, ios_base&, int) {
  throw std::runtime_error("callback broke");
}

class IosBaseCallbacks : public ::testing::Test {
 protected:
  void SetUp() override { g_calls = &calls_; }
  void TearDown() override { g_calls = nullptr; }

  // Gives "event:index " per call in call order. The expected texts use 0 for erase, 1 for imbue
  // and 2 for copyfmt.
  std::string trace() const {
    std::string s;
    for (const CallRecord& c : calls_) {
      s += std::to_string(static_cast<int>(c.ev)) + ":" + std::to_string(c.index) + " ";
    }
    return s;
  }

  std::vector<CallRecord> calls_;
};

TEST_F(IosBaseCallbacks, ImbueAndDestructionCallNewestFirst) {
  {
    // The inner scope destroys the stream while calls_ is still there to receive the events of its
    // destructor.
    RecordingBuf buf;
    ostream os(&buf);
    os.register_callback(&recordCall, 1);
    os.register_callback(&recordCall, 2);
    os.imbue(os.getloc());
    EXPECT_EQ("1:2 1:1 ", trace());
    calls_.clear();
  }
  EXPECT_EQ("0:2 0:1 ", trace());
}

TEST_F(IosBaseCallbacks, CopyfmtRunsEraseThenCopyfmtAndSharesTheList) {
  RecordingBuf buf;
  ostream source(&buf);
  source.register_callback(&recordCall, 7);
  source.iword(20) = 2020;
  source.precision(3);
  source.fill('#');
  {
    ostream target(&buf);
    // Index 9 shows up once, in the erase event: copyfmt then replaces this list with the
    // source's, so the destructor reports 7.
    target.register_callback(&recordCall, 9);
    target.copyfmt(source);
    // The target's own callbacks see the erase; the copied ones the copy.
    EXPECT_EQ("0:9 2:7 ", trace());
    EXPECT_EQ(2020, target.iword(20));
    EXPECT_EQ(3, target.precision());
    EXPECT_EQ('#', target.fill());
    calls_.clear();
  }
  // The shared record survives the copy's destruction.
  EXPECT_EQ("0:7 ", trace());
  calls_.clear();
  source.imbue(source.getloc());
  EXPECT_EQ("1:7 ", trace());
}

TEST_F(IosBaseCallbacks, CopyfmtTakesTheMaskLast) {
  RecordingBuf buf;
  ostream source(&buf, ios_base::failbit);
  ostream target(&buf);
  // The target's mask is still empty, so setting failbit does not throw yet; the throw comes when
  // copyfmt brings in the source's mask.
  target.setstate(ios_base::failbit);
  try {
    target.copyfmt(source);
    FAIL() << "no failure raised";
  } catch (const ios_base::failure& e) {
    e.dump();
  }
  EXPECT_EQ(ios_base::failbit, target.exceptions());
}

TEST_F(IosBaseCallbacks, ThrowingCallbackDoesNotStopTheOthers) {
  RecordingBuf buf;
  ostream os(&buf);
  os.register_callback(&recordCall, 1);
  os.register_callback(&throwVizFromCallback, 2);
  os.register_callback(&throwStdFromCallback, 3);
  os.register_callback(&recordCall, 4);
  // Newest first means 4, 3, 2, 1, which puts both throwing callbacks between the recording ones.
  // Index 1 in the trace shows that the walk went on after them.
  os.imbue(os.getloc());
  EXPECT_EQ("1:4 1:1 ", trace());
}

}  // namespace
}  // namespace viz
