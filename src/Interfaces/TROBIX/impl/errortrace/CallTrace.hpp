#pragma once
// The call-tracing frame every traced method shares.
//
// While all tracing is off, a traced method costs one relaxed byte load per
// trace statement (`isTraceEnabled`): no frame is built and no stream looked
// up. While it is on, each traced call pushes a CallStackInfo (on the method's
// own stack) onto its thread's frame stack, writes ">" and its name, one
// "name=value" line per traced argument, "<=" and the value on a traced
// return, or "<" when it is left otherwise (exception, no value). Frames are
// per thread and need no lock; streams are per thread (TraceWriter).
//
// An object type T traces through `Runtime* traceRuntimeOf(const T*)`, found
// by argument-dependent lookup: the runtime whose trace state the object uses
// (for connection items, the runtime of their connection), or null for none.
// A traced method reads:
//   TROBIX_TRACE_METHOD(this, "Connection::closeCursor");
//   traceArgument(TROBIX_TRACE_FRAME, "resultsetid", id);
//   ...
//   return traceReturn(rc, TROBIX_TRACE_FRAME);

#include <atomic>
#include <type_traits>

#include "Interfaces/TROBIX/impl/process/Runtime.hpp"
#include "Interfaces/TROBIX/impl/errortrace/TraceSharedMemory.hpp"
#include "viz/base/ostream.hpp"

namespace TROBIX {

// True while the runtime's trace flags are non-zero, as of the last refresh
// (refreshTraceFlags). Relaxed loads: a stale value delays the start or end of
// tracing by one call at most.
extern std::atomic<bool> AnyTraceEnabled;

inline bool isTraceEnabled() { return AnyTraceEnabled.load(std::memory_order_relaxed); }

// Trace flag bits.
constexpr unsigned int kTraceCall = 0x001;          // entry, argument, return and exit lines
constexpr unsigned int kTraceLong = 0x002;          // further detail lines, error lists
constexpr unsigned int kTracePacket = 0x004;        // request and reply packets
constexpr unsigned int kTraceSql = 0x010;           // statement texts, connect data, error lists
constexpr unsigned int kTraceApplication = 0x020;   // kept in the mask only
constexpr unsigned int kTraceApi = 0x040;           // kept in the mask only
constexpr unsigned int kTraceDistribution = 0x400;  // topology, routing, reconnect

// The process's client runtime as a refresh reads it. While its trace-control
// file shows no change and AnyTraceEnabled already says what its flags say,
// a refresh of it or of its single-thread face would change nothing, and
// the check at every exported call ends there, without a virtual call.
// Published when those runtimes are made, withdrawn before they go; the
// pointers are stored before the runtimes that a reader compares first.
struct TraceRefreshProbe {
  std::atomic<const Runtime*> runtime{nullptr};
  std::atomic<const Runtime*> facade{nullptr};
  std::atomic<const TraceSharedMemory*> control{nullptr};
  std::atomic<const std::atomic<unsigned int>*> flags{nullptr};
};
extern TraceRefreshProbe ClientRefreshProbe;

// Lets the runtime refresh AnyTraceEnabled (its updateTraceFlags).
void refreshTraceFlagsFully(Runtime& runtime);
inline void refreshTraceFlags(Runtime& runtime) {
  const TraceRefreshProbe& probe = ClientRefreshProbe;
  if (probe.runtime.load(std::memory_order_acquire) == &runtime ||
      probe.facade.load(std::memory_order_acquire) == &runtime) {
    if (!probe.control.load(std::memory_order_relaxed)->isUpdateNeeded() &&
        AnyTraceEnabled.load(std::memory_order_relaxed) ==
            (probe.flags.load(std::memory_order_relaxed)->load(std::memory_order_relaxed) != 0))
      return;
  }
  refreshTraceFlagsFully(runtime);
}

// One traced call frame. A frame whose `context` is null was never pushed.
// It is left uninitialised by default, so that a method with tracing off
// does not even fill it; zero-fill it (`frame = {}`) before trace_enter.
class CallStackInfo {
 public:
  Runtime::TaskTraceContext* context;  // the thread's context when pushed
  Runtime::TraceContext* streamctx;    // stream source; null writes nothing
  CallStackInfo* previous;             // enclosing frame of the thread
  int level;                           // nesting depth, 1 outermost
  bool resulttraced;                   // the return went through trace_return
};

// Points to the method's frame, or null when tracing was off at entry. Its
// destructor ends the frame: it restores the caller's frame as the thread's
// current one and writes "<" when no return value was traced.
class CallStackInfoHolder {
 public:
  CallStackInfoHolder() = default;
  CallStackInfoHolder(const CallStackInfoHolder&) = delete;
  CallStackInfoHolder& operator=(const CallStackInfoHolder&) = delete;
  ~CallStackInfoHolder() {
    if (data != nullptr) endFrame(data, owned);
  }

  CallStackInfo* data = nullptr;
  // `data` came from takeFrame, and goes back to it when the frame ends.
  bool owned = false;

 private:
  // Static, given the frame: a call on the holder would take its address,
  // and the stack protector would check every traced method's frame.
  static void endFrame(CallStackInfo* frame, bool owned) noexcept;
};

// A zero-filled frame for a traced method, from the calling thread's store
// of frames (null when no memory is left for one: the method is then not
// traced); the holder it is given to, with `owned` set, gives it back. A
// frame in the method's own stack frame would be an object whose address
// goes out, and the stack protector would check that stack frame on every
// call, traced or not. Holders end in the reverse order of their start on
// each thread, as locals do.
CallStackInfo* takeFrame() noexcept;

// The trace state an object reaches through its runtime: the thread's task
// trace context (null unless tracing is on) and the stream source.
Runtime::TaskTraceContext* traceflagsOf(Runtime* runtime);
Runtime::TraceContext* traceContextOf(Runtime* runtime);

// The stream of `context` for `level`; a distribution request goes to the
// SQL stream when the SQL trace is on. Null without a context.
TraceOStream* traceStreamFor(Runtime::TraceContext* context, Runtime::TaskTraceContext* flags, int level);

// Writes ">" and `name` when the frame may write at `level`.
void writeEntryLine(CallStackInfo& frame, Runtime::TraceContext* objectcontext, const char* name, int level);

// Pushes `frame` for `runtime` (steps shared by every trace_enter).
void pushFrame(Runtime* runtime, CallStackInfo& frame);

// The stream for an object and level, or null when it has no trace context.
// The flags are not tested: callers test them first.
template <class T>
TraceOStream* get_tracestream(T object, int level) {
  Runtime* runtime = traceRuntimeOf(object);
  if (runtime == nullptr) return nullptr;
  return traceStreamFor(runtime->getTraceContext(), runtime->getTaskTraceContext(), level);
}
TraceOStream* get_tracestream(const CallStackInfo* frame, int level);
TraceOStream* get_tracestream(const CallStackInfoHolder* holder, int level);
inline TraceOStream* get_tracestream(CallStackInfo* frame, int level) {
  return get_tracestream(static_cast<const CallStackInfo*>(frame), level);
}
inline TraceOStream* get_tracestream(CallStackInfoHolder* holder, int level) {
  return get_tracestream(static_cast<const CallStackInfoHolder*>(holder), level);
}

// Pushes `frame` (zero-filled) as the thread's innermost frame and writes
// the entry line. Nothing happens when the object has no task context.
template <class T>
void trace_enter(T object, CallStackInfo& frame, const char* name, int level) {
  Runtime* runtime = traceRuntimeOf(object);
  if (runtime == nullptr) return;
  pushFrame(runtime, frame);
  if (frame.context == nullptr || frame.streamctx == nullptr) return;
  writeEntryLine(frame, runtime->getTraceContext(), name, level);
}

// How return values are written: bool as "true"/"false", pointers as
// addresses, return codes by name, numbers in decimal.
inline void writeTraceValue(TraceOStream& os, bool value) { os << (value ? "true" : "false"); }
template <class P>
void writeTraceValue(TraceOStream& os, P* value) {
  os << static_cast<const void*>(value);
}
void writeTraceValue(TraceOStream& os, TROBIX_Retcode value);
template <class V>
void writeTraceValue(TraceOStream& os, const V& value) {
  os << value;
}

// The stream a frame's return line goes to, or null when none is written.
TraceOStream* returnStream(const CallStackInfo& frame, int level);

// How the traced value goes to the lines written apart: a number or a
// pointer by value, so that the traced method hands out no address of its
// own (which would have the stack protector check its frame).
template <class V>
using TracedValue = typename std::conditional<std::is_scalar<V>::value, V, const V&>::type;

// Writes "<=" and the value when allowed and marks `frame` (null: nothing).
template <class V>
[[gnu::noinline]] void writeReturnLine(TracedValue<V> value, CallStackInfo* frame, int level) {
  if (frame == nullptr || frame->context == nullptr) return;
  if (TraceOStream* os = returnStream(*frame, level)) {
    *os << "<=";
    writeTraceValue(*os, value);
    *os << viz::endl;
  }
  frame->resulttraced = true;
}

// The same for the holder's frame; returns the value unchanged.
template <class V>
const V& trace_return(const V& value, CallStackInfoHolder& holder, int level) {
  writeReturnLine<V>(value, holder.data, level);
  return value;
}

// trace_return behind the one-byte test, for return statements.
template <class V>
const V& traceReturn(const V& value, CallStackInfoHolder& holder) {
  if (isTraceEnabled()) writeReturnLine<V>(value, holder.data, 1);
  return value;
}

// The frame's stream for a line of `flag` (call trace: argument lines), or
// null when such a line is not to be written.
TraceOStream* frameStream(const CallStackInfo* frame, unsigned int flag);
inline TraceOStream* frameStream(const CallStackInfoHolder& holder, unsigned int flag) {
  return frameStream(holder.data, flag);
}

// The line of traceArgument, kept out of the traced methods: there the
// check whether tracing is on is all that remains, inline.
template <class V>
[[gnu::cold, gnu::noinline]] void writeArgumentLine(const CallStackInfo* frame, const char* name,
                                                    TracedValue<V> value) {
  if (TraceOStream* os = frameStream(frame, kTraceCall)) {
    *os << name << "=";
    writeTraceValue(*os, value);
    *os << viz::endl;
  }
}

// Writes "name=value" when call tracing is on for the frame.
template <class V>
void traceArgument(const CallStackInfoHolder& holder, const char* name, const V& value) {
  if (isTraceEnabled()) writeArgumentLine<V>(holder.data, name, value);
}

}  // namespace TROBIX

// Opens the traced frame of a method on `object` under `name` (a literal).
// Declares the frame's holder (the frame is takeFrame's); refer to the
// holder as TROBIX_TRACE_FRAME.
#define TROBIX_TRACE_METHOD(object, name)                                       \
  ::TROBIX::CallStackInfoHolder trobix_trace_holder_;                           \
  if (::TROBIX::isTraceEnabled()) {                                             \
    trobix_trace_holder_.data = ::TROBIX::takeFrame();                          \
    trobix_trace_holder_.owned = true;                                          \
    if (trobix_trace_holder_.data != nullptr)                                   \
      ::TROBIX::trace_enter((object), *trobix_trace_holder_.data, (name), 1);   \
  }
#define TROBIX_TRACE_FRAME trobix_trace_holder_
