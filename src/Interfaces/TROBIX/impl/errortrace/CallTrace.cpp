#include "Interfaces/TROBIX/impl/errortrace/CallTrace.hpp"

#include <cstddef>
#include <cstdint>
#include <new>

#include "Interfaces/TROBIX/impl/errortrace/TraceFormatters.hpp"
#include "viz/base/exception.hpp"

namespace TROBIX {

std::atomic<bool> AnyTraceEnabled{false};

TraceRefreshProbe ClientRefreshProbe;

void refreshTraceFlagsFully(Runtime& runtime) {
  bool enabled = false;
  runtime.updateTraceFlags(enabled);
  // Every exported call comes here: a store only on change keeps the line
  // the threads share unwritten.
  if (AnyTraceEnabled.load(std::memory_order_relaxed) != enabled) {
    AnyTraceEnabled.store(enabled, std::memory_order_relaxed);
  }
}

Runtime::TaskTraceContext* traceflagsOf(Runtime* runtime) {
  if (runtime == nullptr || !isTraceEnabled()) return nullptr;
  return runtime->getTaskTraceContext();
}

Runtime::TraceContext* traceContextOf(Runtime* runtime) {
  return runtime == nullptr ? nullptr : runtime->getTraceContext();
}

TraceOStream* traceStreamFor(Runtime::TraceContext* context, Runtime::TaskTraceContext* flags, int level) {
  if (context == nullptr) return nullptr;
  if (level == static_cast<int>(kTraceDistribution) && flags != nullptr && (flags->flags & kTraceSql) != 0) {
    level = static_cast<int>(kTraceSql);
  }
  return context->getTraceStream(level);
}

void pushFrame(Runtime* runtime, CallStackInfo& frame) {
  Runtime::TaskTraceContext* context = traceflagsOf(runtime);
  if (context == nullptr) return;
  frame.context = context;
  frame.previous = context->currentEntry;
  if (frame.previous != nullptr) {
    frame.streamctx = frame.previous->streamctx;
    frame.level = frame.previous->level + 1;
  } else {
    frame.streamctx = runtime->getTraceContext();
    frame.level = 1;
  }
  context->currentEntry = &frame;
}

void writeEntryLine(CallStackInfo& frame, Runtime::TraceContext* objectcontext, const char* name, int level) {
  if (!isTraceEnabled() || (static_cast<unsigned int>(level) & frame.context->flags) == 0) return;
  if (TraceOStream* os = traceStreamFor(objectcontext, frame.context, level)) {
    *os << ">" << name << viz::endl;
  }
}

TraceOStream* get_tracestream(const CallStackInfo* frame, int level) {
  if (frame == nullptr) return nullptr;
  return traceStreamFor(frame->streamctx, frame->context, level);
}

TraceOStream* get_tracestream(const CallStackInfoHolder* holder, int level) {
  return holder == nullptr ? nullptr : get_tracestream(holder->data, level);
}

TraceOStream* returnStream(const CallStackInfo& frame, int level) {
  if (!isTraceEnabled() || (static_cast<unsigned int>(level) & frame.context->flags) == 0) return nullptr;
  return get_tracestream(&frame, level);
}

TraceOStream* frameStream(const CallStackInfo* frame, unsigned int flag) {
  if (frame == nullptr || frame->context == nullptr || (frame->context->flags & flag) == 0) return nullptr;
  return get_tracestream(frame, static_cast<int>(flag));
}

void writeTraceValue(TraceOStream& os, TROBIX_Retcode value) { os << value; }

namespace {

// The frames takeFrame hands out on this thread: the first kKeptFrames
// from here, deeper ones from the heap; `used` counts both, and frames are
// given back last-in first-out (a frame's holder lives on the stack).
// Zero-filled and trivially destroyed: a thread that never traces pays
// nothing for it but the room.
constexpr std::size_t kKeptFrames = 32;
struct FrameStore {
  CallStackInfo frames[kKeptFrames];
  std::size_t used;
};
thread_local FrameStore t_frames;

// Whether the frame is a kept one is told by its address, not by the count:
// frames ended out of their order (a stack switched under an open frame)
// must never free a kept frame nor keep a heap one.
void giveBack(CallStackInfo* frame) noexcept {
  FrameStore& store = t_frames;
  --store.used;
  const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(frame);
  const std::uintptr_t first = reinterpret_cast<std::uintptr_t>(&store.frames[0]);
  if (at < first || at >= first + sizeof store.frames) delete frame;
}

// Ends the frame's place on the thread's chain and writes its exit line.
void leaveFrame(CallStackInfo& frame) noexcept {
  if (frame.context == nullptr) return;
  if (frame.context->currentEntry != nullptr) frame.context->currentEntry = frame.previous;
  // The exit line is best effort: a destructor may run during unwinding, so
  // a failing stream must not raise from here.
  try {
    if (frame.streamctx != nullptr && !frame.resulttraced && isTraceEnabled() &&
        (frame.context->flags & kTraceCall) != 0) {
      if (TraceOStream* os = get_tracestream(&frame, static_cast<int>(kTraceCall))) *os << "<" << viz::endl;
    }
  } catch (const viz::exception& e) {
    e.mark_processed();
  } catch (...) {
  }
  frame.context = nullptr;
}

}  // namespace

CallStackInfo* takeFrame() noexcept {
  FrameStore& store = t_frames;
  CallStackInfo* frame =
      store.used < kKeptFrames ? &store.frames[store.used] : new (std::nothrow) CallStackInfo();
  if (frame == nullptr) return nullptr;
  ++store.used;
  *frame = CallStackInfo();
  return frame;
}

void CallStackInfoHolder::endFrame(CallStackInfo* frame, bool owned) noexcept {
  leaveFrame(*frame);
  if (owned) giveBack(frame);
}

}  // namespace TROBIX
