/*
 * Checks method tracing by the text it writes and by the frame stack it keeps. The fixture's
 * FakeRuntime hands trace output to recordLine, which gathers it in g_lines, while Tracee's
 * methods open frames and leave them by return or exception. The line tests set the flags, clear
 * g_lines, call a method and compare lines(). Other tests build frames by hand, record which level
 * a stream is asked for, or query a TraceController. Changed flags need refreshTraceFlags to take
 * effect, so setFlags does both steps.
 */
#include "Interfaces/TROBIX/impl/errortrace/CallTrace.hpp"

#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Interfaces/TROBIX/impl/errortrace/TraceController.hpp"
#include "Interfaces/TROBIX/impl/errortrace/TraceFormatters.hpp"
#include "testsupport/FakeRuntime.hpp"

namespace TROBIX {
namespace {

std::mutex g_linesMutex;
std::vector<std::string> g_lines;
// Copies by length, so the text need not end in a NUL and the stored string does not depend on the
// writer's buffer.
void recordLine(const char* text, std::size_t length) {
  std::lock_guard<std::mutex> guard(g_linesMutex);
  g_lines.emplace_back(text, length);
}

// A traced object and its methods, one per outcome.
struct Tracee {
  Runtime* runtime;
  // Filled in by nested(), as is seenEntry; both are null after a run with tracing off, when there
  // is no frame data to read.
  Runtime::TaskTraceContext* seenContext = nullptr;
  CallStackInfo* seenEntry = nullptr;

  int returnsValue(int x) {
    TROBIX_TRACE_METHOD(this, "Tracee::returnsValue");
    traceArgument(TROBIX_TRACE_FRAME, "x", x);
    return traceReturn(x * 2, TROBIX_TRACE_FRAME);
  }
  void returnsNothing() { TROBIX_TRACE_METHOD(this, "Tracee::returnsNothing"); }
  void throws() {
    TROBIX_TRACE_METHOD(this, "Tracee::throws");
    // Leaves without passing traceReturn, so the exit line carries no value.
    throw std::runtime_error("failed");
  }
  bool returnsBool() {
    TROBIX_TRACE_METHOD(this, "Tracee::returnsBool");
    return traceReturn(false, TROBIX_TRACE_FRAME);
  }
  TROBIX_Retcode returnsCode() {
    TROBIX_TRACE_METHOD(this, "Tracee::returnsCode");
    return traceReturn(TROBIX_NO_DATA_FOUND, TROBIX_TRACE_FRAME);
  }
  // Calls a method that throws and records the thread's frame afterwards.
  void nested() {
    TROBIX_TRACE_METHOD(this, "Tracee::nested");
    try {
      throws();
    } catch (const std::runtime_error&) {
    }
    returnsValue(1);
    seenContext = TROBIX_TRACE_FRAME.data != nullptr ? TROBIX_TRACE_FRAME.data->context : nullptr;
    seenEntry = seenContext != nullptr ? seenContext->currentEntry : nullptr;
    // Both inner calls have ended, one by exception, so the current entry must be this method's
    // own frame again. With tracing off both sides are null.
    EXPECT_EQ(seenContext != nullptr ? TROBIX_TRACE_FRAME.data : nullptr, seenEntry);
  }
};

Runtime* traceRuntimeOf(const Tracee* tracee) { return tracee->runtime; }

class CallTraceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_runtime.setExternalTracewriter(&recordLine);
    g_lines.clear();
  }
  void TearDown() override {
    m_runtime.flags = 0;
    refreshTraceFlags(m_runtime);
  }
  void setFlags(unsigned int flags) {
    m_runtime.flags = flags;
    refreshTraceFlags(m_runtime);
  }
  // The recorded lines without the external writer's header.
  std::vector<std::string> lines() const {
    std::vector<std::string> out;
    for (const std::string& l : g_lines) {
      if (l.find("SYSTEM: ") == std::string::npos) out.push_back(l);
    }
    return out;
  }

  testsupport::FakeRuntime m_runtime;
  Tracee m_tracee{&m_runtime};
};

TEST_F(CallTraceTest, LinesByFlagsAndOutcome) {
  typedef std::vector<std::string> Lines;
  struct Case {
    unsigned int flags;
    int method;  // 0 value, 1 nothing, 2 exception, 3 bool, 4 return code
    Lines expected;
  };
  const Lines none;
  // With 0x001 set, a call writes an entry line, its arguments and an exit line: returnsValue(3)
  // gives "x=3" and "<=6", while a method that does not pass traceReturn gives a bare "<". The
  // rows with 0x022, 0x010 and 0x404 expect no lines, yet the call's own result is checked all the
  // same.
  const Case cases[] = {
      {0x000, 0, none},
      {0x000, 2, none},
      {0x001, 0, {">Tracee::returnsValue\n", "x=3\n", "<=6\n"}},
      {0x003, 0, {">Tracee::returnsValue\n", "x=3\n", "<=6\n"}},
      {0x001, 1, {">Tracee::returnsNothing\n", "<\n"}},
      {0x001, 2, {">Tracee::throws\n", "<\n"}},
      {0x001, 3, {">Tracee::returnsBool\n", "<=false\n"}},
      {0x001, 4, {">Tracee::returnsCode\n", "<=TROBIX_NO_DATA_FOUND\n"}},
      {0x022, 0, none},
      {0x022, 2, none},
      {0x010, 1, none},
      {0x404, 0, none},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "flags " << c.flags << " method " << c.method);
    setFlags(c.flags);
    g_lines.clear();
    switch (c.method) {
      case 0:
        EXPECT_EQ(6, m_tracee.returnsValue(3));
        break;
      case 1:
        m_tracee.returnsNothing();
        break;
      case 2:
        EXPECT_THROW(m_tracee.throws(), std::runtime_error);
        break;
      case 3:
        EXPECT_FALSE(m_tracee.returnsBool());
        break;
      default:
        EXPECT_EQ(TROBIX_NO_DATA_FOUND, m_tracee.returnsCode());
    }
    EXPECT_EQ(c.expected, lines());
    Runtime::TaskTraceContext* context = m_runtime.getTaskTraceContext();
    // There may be no context while the flags are zero. Where there is one, the call must have
    // removed its frame, also when it threw.
    if (context != nullptr) {
      EXPECT_EQ(nullptr, context->currentEntry);
    }
  }
}

TEST_F(CallTraceTest, NestedFramesRestoreTheCallersFrameAlsoOnExceptions) {
  for (unsigned int flags : {0x001u, 0x022u}) {
    SCOPED_TRACE(flags);
    setFlags(flags);
    g_lines.clear();
    m_tracee.nested();
    ASSERT_NE(nullptr, m_tracee.seenContext);
    EXPECT_EQ(nullptr, m_runtime.getTaskTraceContext()->currentEntry);
  }
  // The last pass cleared the lines after setting 0x022, so this looks at that value alone: frames
  // are kept, as the loop showed, but no text is written.
  EXPECT_EQ((std::vector<std::string>{}), lines());
  setFlags(0x001);
  g_lines.clear();
  m_tracee.nested();
  EXPECT_EQ((std::vector<std::string>{">Tracee::nested\n", ">Tracee::throws\n", "<\n", ">Tracee::returnsValue\n",
                                      "x=1\n", "<=2\n", "<\n"}),
            lines());
}

TEST_F(CallTraceTest, WithFlagsZeroNothingIsWrittenAndTheFrameStackIsUntouched) {
  setFlags(0x001);
  Runtime::TaskTraceContext* context = m_runtime.getTaskTraceContext();
  CallStackInfo outer{};
  // The planted frame is a marker: a push or pop made while the flags are zero would change
  // currentEntry.
  context->currentEntry = &outer;
  setFlags(0);
  g_lines.clear();
  m_tracee.nested();
  EXPECT_EQ(nullptr, m_tracee.seenContext);
  EXPECT_TRUE(lines().empty());
  EXPECT_EQ(&outer, context->currentEntry);
  // outer is a local, so the context must not point to it once the test returns.
  context->currentEntry = nullptr;
}

TEST_F(CallTraceTest, FramesLinkToTheirCallerWithDepth) {
  setFlags(0x001);
  // Each frame is declared before its holder, so the holder is destroyed first, while the frame
  // still exists. The end of the inner block thereby makes outer current again.
  CallStackInfo outer = CallStackInfo();
  CallStackInfoHolder outerHolder;
  outerHolder.data = &outer;
  trace_enter(&m_tracee, outer, "outer", 1);
  {
    CallStackInfo inner = CallStackInfo();
    CallStackInfoHolder innerHolder;
    innerHolder.data = &inner;
    trace_enter(&m_tracee, inner, "inner", 1);
    EXPECT_EQ(&outer, inner.previous);
    EXPECT_EQ(2, inner.level);
    EXPECT_EQ(outer.streamctx, inner.streamctx);
    EXPECT_EQ(&inner, m_runtime.getTaskTraceContext()->currentEntry);
  }
  EXPECT_EQ(1, outer.level);
  EXPECT_EQ(&m_runtime.writer, outer.streamctx);
  EXPECT_EQ(&outer, m_runtime.getTaskTraceContext()->currentEntry);
}

// A trace context that records the levels it is asked for.
class LevelRecorder : public Runtime::TraceContext {
 public:
  Runtime* getRuntime() override { return nullptr; }
  TraceOStream* getTraceStream(int level) override {
    levels.push_back(level);
    return nullptr;
  }
  TraceOStream* getTraceStream() override { return nullptr; }
  std::vector<int> levels;
};

TEST_F(CallTraceTest, DistributionLinesGoToTheSqlStreamWhenSqlTraceIsOn) {
  LevelRecorder recorder;
  m_runtime.tracecontext = &recorder;
  setFlags(0x400);
  get_tracestream(&m_tracee, 0x400);
  setFlags(0x410);
  get_tracestream(&m_tracee, 0x400);
  get_tracestream(&m_tracee, 0x004);
  // Level 0x400 is asked for as it is while only that flag is set, and becomes 0x010 once 0x410 is
  // set. Level 0x004 passes unchanged.
  EXPECT_EQ((std::vector<int>{0x400, 0x010, 0x004}), recorder.levels);
  // The recorder dies with this test body, before TearDown uses the runtime, so the runtime gets
  // its own writer back.
  m_runtime.tracecontext = &m_runtime.writer;
  Tracee detached{nullptr};
  EXPECT_EQ(nullptr, get_tracestream(&detached, 1));
  EXPECT_EQ(nullptr, get_tracestream(static_cast<CallStackInfo*>(nullptr), 1));
}

class Controller : public TraceController {
 public:
  using TraceController::TraceController;
  void traceError(int, Connection*) override {}
};

TEST_F(CallTraceTest, ControllerStreamsFollowTheFlags) {
  Controller controller(m_runtime);
  EXPECT_EQ(&m_runtime, controller.getRuntime());
  EXPECT_EQ(&m_runtime.writer, controller.getTraceContext());
  EXPECT_EQ(nullptr, controller.traceflags());
  EXPECT_EQ(nullptr, controller.getTraceStream(1));
  setFlags(0x010);
  ASSERT_NE(nullptr, controller.traceflags());
  // Only 0x010 is on, so level 1 has no stream although tracing is active.
  EXPECT_EQ(nullptr, controller.getTraceStream(1));
  TraceOStream* os = controller.getTraceStream(0x010);
  ASSERT_NE(nullptr, os);
  EXPECT_EQ(os, controller.getTraceStream());
  // The runtime's flags are off again, but the byte is stale until the next refresh.
  m_runtime.flags = 0;
  EXPECT_EQ(nullptr, controller.getTraceStream(0x010));
}

}  // namespace
}  // namespace TROBIX
