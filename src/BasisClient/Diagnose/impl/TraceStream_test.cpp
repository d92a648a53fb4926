/*
 * Runs trace streams and traced scopes against a handler that records each piece with the state of
 * its stream. The fixture raises TRACE_BASIS to Debug, installs the recorder and clears it, so a
 * test sees only its own output. Single-threaded tests compare pieces, indexes and closed flags;
 * the later ones hold a delivery in flight or let several writers run at once. The handler is
 * process-wide state, so each test must leave it removed.
 */
#include "BasisClient/Diagnose/TraceStream.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <cstdint>
#include <chrono>
#include <mutex>
#include <new>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "BasisClient/Diagnose/Assert.hpp"
#include "BasisClient/impl/Timer.hpp"
#include "viz/base/allocator.hpp"
#include "viz/base/auto_ptr.hpp"
#include "viz/base/stdexcept.hpp"
#include "viz/base/viz_error_codes.hpp"
#include "testsupport/TestWaits.hpp"

namespace Diagnose {
namespace {

// A copy of what the stream reported during the delivery, since the stream is usually destroyed by
// the time a test looks.
struct Piece {
  std::string text;
  int index;
  bool closed;
  std::string baseName;
  int line;
  TraceLevel level;
  std::string topicKey;
};

// Records every piece it receives. doOutput can be made to block, so that a
// test can hold a delivery in flight.
class RecordingHandler : public TraceBaseOutputHandler, public TraceOutputHandler {
 public:
  explicit RecordingHandler(viz::allocator& alloc) : TraceBaseOutputHandler(alloc) {}

  // The piece is stored and the lock released before the wait, so pieces() still works while a
  // delivery is being held.
  void doOutput(TraceStream& stream, TraceLevel level, const char* piece) override {
    {
      std::lock_guard<std::mutex> lock(m_Mutex);
      m_Pieces.push_back(Piece{piece, stream.getBufferIndex(), stream.isClosed(),
                               stream.getBaseName(), stream.getLineNumber(), level,
                               stream.getTopic().getKey()});
    }
    if (m_Block.load()) {
      m_InOutput = true;
      while (m_Block.load()) std::this_thread::yield();
      m_InOutput = false;
    }
  }
  void flush() override { ++m_Flushes; }

  std::vector<Piece> pieces() {
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Pieces;
  }
  void clear() {
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Pieces.clear();
  }

  // Atomic because the test thread sets or reads these while a writer thread is inside doOutput.
  std::atomic<bool> m_Block{false};
  std::atomic<bool> m_InOutput{false};
  std::atomic<int> m_Flushes{0};

 private:
  std::mutex m_Mutex;
  std::vector<Piece> m_Pieces;
};

// A handler that lacks the output interface.
class MuteHandler : public TraceBaseOutputHandler {
 public:
  explicit MuteHandler(viz::allocator& alloc) : TraceBaseOutputHandler(alloc) {}
};

// The allocator provides the memory and is also passed to the constructor. The returned handle
// takes over the object; the pointer stored in out owns nothing and is usable only while some
// handle keeps the object alive.
template <class H>
TraceOutputHandlerHandle makeHandler(H** out = nullptr) {
  viz::allocator& alloc = viz::exception::default_allocator();
  H* h = viz::make_auto<H>(alloc, alloc).release();
  if (out != nullptr) *out = h;
  return TraceOutputHandlerHandle(h);
}

// Installs a recording handler with TRACE_BASIS at Debug and removes it
// again.
class TraceStreamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Raised before the handler is installed and restored last in TearDown.
    m_OldLevel = TRACE_BASIS.setGlobalTraceLevel(Trace_Debug);
    TraceOutputHandlerHandle handle = makeHandler(&m_pHandler);
    // This second reference keeps the recorder alive after a test removes or replaces it, so
    // m_pHandler stays usable.
    m_Keep = handle.copy();
    TraceOutputHandlerHandle previous = TraceBaseOutputHandler::setOutputHandler(handle);
    EXPECT_FALSE(previous.is_valid());
    EXPECT_FALSE(handle.is_valid());  // the reference moved into the holder
    // Drops the "Tracing initialized" line that the installation wrote at Debug level.
    m_pHandler->clear();
  }
  void TearDown() override {
    // Unblocked first: the reset waits for deliveries in flight and would hang on one still held,
    // for example after a failed assertion.
    m_pHandler->m_Block = false;
    TraceOutputHandlerHandle removed = TraceBaseOutputHandler::resetOutputHandler();
    TRACE_BASIS.setGlobalTraceLevel(m_OldLevel);
  }

  std::vector<std::string> texts() {
    std::vector<std::string> out;
    for (const Piece& p : m_pHandler->pieces()) out.push_back(p.text);
    return out;
  }

  RecordingHandler* m_pHandler = nullptr;
  TraceOutputHandlerHandle m_Keep;
  TraceLevel m_OldLevel = Trace_Fatal;
};

TEST_F(TraceStreamTest, NewHandlerFirstReceivesTracingInitialized) {
  RecordingHandler* second = nullptr;
  TraceOutputHandlerHandle handle = makeHandler(&second);
  // Keeps second valid however the installation ends, since setOutputHandler takes the reference
  // out of handle.
  TraceOutputHandlerHandle keep = handle.copy();
  const int flushesBefore = second->m_Flushes.load();
  TraceOutputHandlerHandle previous = TraceBaseOutputHandler::setOutputHandler(handle);
  EXPECT_EQ(m_pHandler, previous.get());
  EXPECT_EQ(flushesBefore + 1, second->m_Flushes.load());
  const std::vector<Piece> pieces = second->pieces();
  ASSERT_EQ(1u, pieces.size());
  EXPECT_EQ("Tracing initialized\n", pieces[0].text);
  EXPECT_EQ(Trace_Debug, pieces[0].level);
  EXPECT_EQ("Basis", pieces[0].topicKey);
  // The replaced handler gets nothing, as the swap happens before the line is written.
  EXPECT_TRUE(m_pHandler->pieces().empty());
}

// The refused call must leave the recorder installed.
TEST_F(TraceStreamTest, EmptyHandleAsserts) {
  TraceOutputHandlerHandle empty;
  EXPECT_THROW(TraceBaseOutputHandler::setOutputHandler(empty), AssertError);
  EXPECT_EQ(m_pHandler, TraceBaseOutputHandler::getOutputHandler().get());
}

struct SplitCase {
  std::size_t length;
  bool flushFirst;
  std::vector<std::string> pieces;  // "x<n>" stands for n times 'x'
  std::vector<int> indexes;
  std::vector<bool> closed;
};

// Turns "x89\n" into 89 times 'x' and a newline. An 'x' needs a number after it, otherwise stoul
// throws.
std::string expand(const std::string& pattern) {
  std::string out;
  std::size_t pos = 0;
  while (pos < pattern.size()) {
    if (pattern[pos] == 'x') {
      std::size_t end = pos + 1;
      while (end < pattern.size() && std::isdigit(static_cast<unsigned char>(pattern[end]))) ++end;
      out.append(std::stoul(pattern.substr(pos + 1, end - pos - 1)), 'x');
      pos = end;
    } else {
      out += pattern[pos++];
    }
  }
  return out;
}

TEST_F(TraceStreamTest, LinesAreSplitAt511Characters) {
  // The destructor adds one newline to the given length. 510 characters plus newline just fit into
  // one piece. With 511 the buffer is full but unsent until that newline arrives, so both pieces
  // are already marked closed. With 600 the 512th character pushes out the first piece while the
  // stream is still open, and 89 characters plus newline follow at the end. With 1022 the second
  // full piece waits for the newline, so only the first is open.
  const SplitCase cases[] = {
      {0, false, {"\n"}, {0}, {true}},
      {510, false, {"x510\n"}, {0}, {true}},
      {511, false, {"x511", "\n"}, {0, 1}, {true, true}},
      {600, false, {"x511", "x89\n"}, {0, 1}, {false, true}},
      {1022, false, {"x511", "x511", "\n"}, {0, 1, 2}, {false, true, true}},
      {5, true, {"x5", "\n"}, {0, 1}, {false, true}},
  };
  for (const SplitCase& c : cases) {
    SCOPED_TRACE(c.length);
    m_pHandler->clear();
    {
      TraceStream ts(TRACE_BASIS, Trace_Info, "dir/file.cpp", 42);
      ASSERT_TRUE(ts.isTraceActive());
      const std::string text(c.length, 'x');
      ts << text.c_str();
      // An explicit flush sends the text early and leaves the newline as a piece of its own.
      if (c.flushFirst) ts.flush();
    }
    const std::vector<Piece> pieces = m_pHandler->pieces();
    ASSERT_EQ(c.pieces.size(), pieces.size());
    for (std::size_t i = 0; i < pieces.size(); ++i) {
      EXPECT_EQ(expand(c.pieces[i]), pieces[i].text) << i;
      EXPECT_EQ(c.indexes[i], pieces[i].index) << i;
      EXPECT_EQ(c.closed[i], pieces[i].closed) << i;
      EXPECT_EQ(Trace_Info, pieces[i].level);
      EXPECT_EQ("file.cpp", pieces[i].baseName);
      EXPECT_EQ(42, pieces[i].line);
    }
  }
}

TEST_F(TraceStreamTest, BaseNameOfTheSourceFile) {
  const struct {
    const char* file;
    const char* base;
  } cases[] = {{"a/b/c.cpp", "c.cpp"},
               {"dir\\x.cpp", "x.cpp"},
               {"a/b\\c.cpp", "b\\c.cpp"},  // the last '/' wins over any '\'
               {"plain.cpp", "plain.cpp"},
               {nullptr, ""}};
  for (const auto& c : cases) {
    TraceStream ts(TRACE_BASIS, Trace_Info, c.file, 1);
    EXPECT_STREQ(c.base, ts.getBaseName());
    // Compares pointers: the stream hands back the very name it was given, null included.
    EXPECT_EQ(c.file, ts.getFileName());
  }
}

// Also ties the timer to the system clock: both must count microseconds from the same epoch for
// the bounds to hold.
TEST_F(TraceStreamTest, StreamCarriesTimestampOfItsCreation) {
  const auto micros = [] {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                          std::chrono::system_clock::now().time_since_epoch())
                                          .count());
  };
  const std::uint64_t before = micros();
  TraceStream ts(TRACE_BASIS, Trace_Info, __FILE__, __LINE__);
  const std::uint64_t now = micros();
  EXPECT_LE(before, ts.getTimestamp());
  EXPECT_LE(ts.getTimestamp(), now);
}

// The fixture's level is Debug, so FullDebug is off. The stream then has no buffer, which is what
// makes it bad.
TEST_F(TraceStreamTest, InactiveStreamWritesNothing) {
  {
    TraceStream ts(TRACE_BASIS, Trace_FullDebug, __FILE__, __LINE__);
    EXPECT_FALSE(ts.isTraceActive());
    EXPECT_TRUE(ts.bad());
    ts << "dropped" << 42;
    ts.flush();
  }
  EXPECT_TRUE(m_pHandler->pieces().empty());
}

// A missing handler is no error: the piece is dropped without a throw and the stream stays good.
TEST_F(TraceStreamTest, WithoutHandlerLinesAreDropped) {
  TraceOutputHandlerHandle removed = TraceBaseOutputHandler::resetOutputHandler();
  EXPECT_EQ(m_pHandler, removed.get());
  EXPECT_FALSE(TraceBaseOutputHandler::getOutputHandler().is_valid());
  {
    TraceStream ts(TRACE_BASIS, Trace_Error, __FILE__, __LINE__);
    ts << "nobody listens" << viz::endl;
    EXPECT_TRUE(ts.good());
  }
  TraceStream::flushTrace();
  EXPECT_TRUE(m_pHandler->pieces().empty());
  // Resetting with nothing installed gives an invalid handle, so the second reset in TearDown does
  // no harm.
  EXPECT_FALSE(TraceBaseOutputHandler::resetOutputHandler().is_valid());
}

// The failed cast throws inside the flush; the stream turns that into its bad state, and nothing
// reaches the writer. Installing the handler succeeds for the same reason, although its greeting
// line fails too.
TEST_F(TraceStreamTest, HandlerWithoutOutputInterfaceMakesTheStreamBad) {
  TraceOutputHandlerHandle mute = makeHandler<MuteHandler>();
  TraceOutputHandlerHandle previous = TraceBaseOutputHandler::setOutputHandler(mute);
  {
    TraceStream ts(TRACE_BASIS, Trace_Error, __FILE__, __LINE__);
    ts << "text" << viz::endl;
    EXPECT_TRUE(ts.bad());
  }
  EXPECT_TRUE(m_pHandler->pieces().empty());
}

TEST_F(TraceStreamTest, TracedScopeWritesEntryAndExitWithElapsedTime) {
  std::uint64_t entered = 0;
  std::uint64_t leaving = 0;
  {
    TraceEntryExit scope(TRACE_BASIS, Trace_Info, "f", "src/x.cpp", 10);
    EXPECT_TRUE(scope.isTraceActive());
    ASSERT_NE(nullptr, scope.getStream());
    entered = scope.getStream()->getTimestamp();
    // Read inside the scope, so it comes before the exit's own clock reading and gives the lower
    // bound.
    leaving = Basis::Timer::getMicroTimer();
  }
  const std::uint64_t left = Basis::Timer::getMicroTimer();
  const std::vector<std::string> t = texts();
  // Three pieces: the entry text flushed by endl, the newline from destroying the entry stream,
  // and the exit line, which gets its newline from its own destructor.
  ASSERT_EQ(3u, t.size());
  EXPECT_EQ("Enter f\n", t[0]);
  EXPECT_EQ("\n", t[1]);
  std::smatch m;
  ASSERT_TRUE(std::regex_match(t[2], m, std::regex("Exit f\\(([0-9]+)usec\\)\n"))) << t[2];
  // The exit reads the clock between the two readings around it.
  const std::uint64_t shown = std::stoull(m[1].str());
  EXPECT_LE(leaving - entered, shown);
  EXPECT_LE(shown, left - entered);
  const std::vector<Piece> pieces = m_pHandler->pieces();
  EXPECT_EQ(10, pieces[2].line);  // the exit line keeps the entry's location
  EXPECT_EQ("x.cpp", pieces[2].baseName);
}

// The scope is destroyed during unwinding, which selects the ExcExit form and the dump of the
// pending exception.
TEST_F(TraceStreamTest, TracedScopeLeftByExceptionWritesExcExit) {
  try {
    TraceEntryExit scope(TRACE_BASIS, Trace_Info, "g", __FILE__, __LINE__);
    viz::runtime_error e(__FILE__, __LINE__, viz__ERR_VIZ_RUNTIME());
    viz::tThrow(e);
  } catch (const viz::exception& e) {
    e.dump();
  }
  const std::vector<std::string> t = texts();
  // At least four, because the number of pieces in the dump depends on its flushes and length.
  ASSERT_GE(t.size(), 4u);
  EXPECT_EQ("Enter g\n", t[0]);
  EXPECT_EQ("\n", t[1]);
  EXPECT_TRUE(std::regex_match(t[2], std::regex("ExcExit g\\([0-9]+usec\\)\n"))) << t[2];
  EXPECT_EQ("\n", t.back());
  std::string dump;
  // Joins the pieces between the ExcExit line and the final newline, so the search does not depend
  // on where the dump was split.
  for (std::size_t i = 3; i + 1 < t.size(); ++i) dump += t[i];
  EXPECT_NE(std::string::npos, dump.find("Unknown pending exception\n")) << dump;
}

TEST_F(TraceStreamTest, InactiveScopeWritesNothing) {
  { TraceEntryExit scope(TRACE_BASIS, Trace_FullDebug, "h", __FILE__, __LINE__); }
  EXPECT_TRUE(m_pHandler->pieces().empty());
}

// Holds a writer inside doOutput, starts a reset in a second thread, and checks that the reset
// returns only after the writer is let go.
TEST_F(TraceStreamTest, ResetWaitsForAnOutputInFlight) {
  m_pHandler->m_Block = true;
  std::thread writer([] {
    TraceStream ts(TRACE_BASIS, Trace_Error, __FILE__, __LINE__);
    ts << "in flight" << viz::endl;
  });
  while (!m_pHandler->m_InOutput.load()) std::this_thread::yield();

  std::atomic<bool> resetDone{false};
  std::atomic<pid_t> resetterId{0};
  TraceOutputHandlerHandle removed;
  std::thread resetter([&] {
    // Stored before the reset starts. Once the main thread sees the handler gone, the id is
    // therefore set and can be used for the sleep check.
    resetterId = testsupport::currentThreadId();
    removed = TraceBaseOutputHandler::resetOutputHandler();
    resetDone = true;
  });
  // Once the reset has begun, no new reader gets the handler...
  while (TraceBaseOutputHandler::getOutputHandler().is_valid()) std::this_thread::yield();
  {
    // Finds no handler, so the line is dropped and this thread does not get stuck in the blocked
    // recorder.
    TraceStream late(TRACE_BASIS, Trace_Error, __FILE__, __LINE__);
    late << "after the reset began" << viz::endl;
  }
  // ... and the reset itself waits, asleep, for the delivery in flight.
  EXPECT_TRUE(testsupport::waitUntilAsleep(resetterId.load()));
  EXPECT_FALSE(resetDone.load());
  // Lets the writer leave doOutput; without this both joins would wait forever.
  m_pHandler->m_Block = false;
  resetter.join();
  writer.join();
  EXPECT_TRUE(resetDone.load());
  EXPECT_EQ(m_pHandler, removed.get());
  for (const std::string& t : texts()) EXPECT_EQ(std::string::npos, t.find("after the reset"));
}

// Each short line leaves its stream as one piece in the destructor, so 4 threads with 50 lines
// must give 200 pieces. The order is not checked.
TEST_F(TraceStreamTest, ConcurrentWritersAllArrive) {
  constexpr int kThreads = 4;
  constexpr int kLines = 50;
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([] {
      for (int n = 0; n < kLines; ++n) {
        TraceStream ts(TRACE_BASIS, Trace_Info, __FILE__, __LINE__);
        ts << "line " << n;
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(static_cast<std::size_t>(kThreads * kLines), m_pHandler->pieces().size());
}

}  // namespace
}  // namespace Diagnose
