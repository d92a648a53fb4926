// The cost of the client trace: a traced no-op method against an untraced
// one with all tracing off (one byte test), and with the call trace on into
// a file and into an external callback, on 1 and 8 threads; appending
// entries to an error list one by one against one batch; and the check of
// the trace-control file that every flag refresh makes, attached and
// unchanged beside detached.

#include <unistd.h>

#include <cstdio>
#include <string>

#include <benchmark/benchmark.h>

#include "Interfaces/TROBIX/impl/runtime/ClientRuntime.hpp"
#include "Interfaces/TROBIX/impl/errortrace/CallTrace.hpp"
#include "Interfaces/TROBIX/impl/errortrace/Error.hpp"
#include "Interfaces/TROBIX/impl/errortrace/TraceSharedMemory.hpp"
#include "testsupport/FakeRuntime.hpp"
#include "testsupport/TemporaryHome.hpp"

namespace TROBIX {
namespace {

// Builds one runtime on the first call and never deletes it. The function-local static is
// initialised once even when 8 benchmark threads arrive together, and all benchmarks here that
// need a fake runtime share it, so trace settings left on by one would be seen by the next.
testsupport::FakeRuntime& benchRuntime() {
  static testsupport::FakeRuntime* runtime = [] {
    auto* r = new testsupport::FakeRuntime();
    const std::string name = "/tmp/trace_bench_%p.txt";
    r->writer.setFileName(name.c_str());
    r->writer.setMaximumSize(1u << 20);
    return r;
  }();
  return *runtime;
}

// Both methods do the same work, x + 1, so the difference between their timings is the cost of the
// trace frame, the traced argument and the traced return.
struct Object {
  Runtime* runtime;

  // Without noinline and the memory clobber the compiler could fold the whole loop of calls into
  // one addition, and the baseline would measure nothing.
  __attribute__((noinline)) int untraced(int x) {
    benchmark::ClobberMemory();
    return x + 1;
  }
  // The result passes through traceReturn, which has to give the value back unchanged: for x = 4
  // the caller gets 5, traced or not.
  __attribute__((noinline)) int traced(int x) {
    TROBIX_TRACE_METHOD(this, "Object::traced");
    traceArgument(TROBIX_TRACE_FRAME, "x", x);
    benchmark::ClobberMemory();
    return traceReturn(x + 1, TROBIX_TRACE_FRAME);
  }
};

// The object only borrows this pointer. It stays valid because benchRuntime() never destroys its
// runtime.
Runtime* traceRuntimeOf(const Object* object) { return object->runtime; }

// Reads the last character so that the text counts as used; with length 5 that is text[4]. The
// length must be at least 1.
void externalSink(const char* text, std::size_t length) { benchmark::DoNotOptimize(text[length - 1]); }

// Changes state that all threads share. The sink and the flags are stored first and the refresh
// comes last, so that it works from the new values.
void setTracing(unsigned int flags, bool external) {
  testsupport::FakeRuntime& runtime = benchRuntime();
  runtime.setExternalTracewriter(external ? &externalSink : nullptr);
  runtime.flags = flags;
  refreshTraceFlags(runtime);
}

void BM_UntracedNoop(benchmark::State& state) {
  Object object{&benchRuntime()};
  int x = 0;
  for (auto _ : state) x = object.untraced(x);
  benchmark::DoNotOptimize(x);
}
BENCHMARK(BM_UntracedNoop);

void BM_TracedNoopTracingOff(benchmark::State& state) {
  // Only thread 0 switches the tracing. The library holds all threads at the start of the loop
  // until each has arrived, so none runs an iteration under the old setting.
  if (state.thread_index() == 0) setTracing(0, false);
  Object object{&benchRuntime()};
  int x = 0;
  for (auto _ : state) x = object.traced(x);
  benchmark::DoNotOptimize(x);
}
BENCHMARK(BM_TracedNoopTracingOff);

void BM_TracedNoopIntoFile(benchmark::State& state) {
  if (state.thread_index() == 0) setTracing(kTraceCall, false);
  Object object{&benchRuntime()};
  int x = 0;
  for (auto _ : state) x = object.traced(x);
  benchmark::DoNotOptimize(x);
  // Runs after all threads have left the loop, so no timed call loses its trace; it also keeps the
  // later benchmarks untraced.
  if (state.thread_index() == 0) setTracing(0, false);
}
BENCHMARK(BM_TracedNoopIntoFile)->Threads(1)->Threads(8)->UseRealTime();

void BM_TracedNoopIntoCallback(benchmark::State& state) {
  if (state.thread_index() == 0) setTracing(kTraceCall, true);
  Object object{&benchRuntime()};
  int x = 0;
  for (auto _ : state) x = object.traced(x);
  benchmark::DoNotOptimize(x);
  if (state.thread_index() == 0) setTracing(0, false);
}
BENCHMARK(BM_TracedNoopIntoCallback)->Threads(1)->Threads(8)->UseRealTime();

void BM_ErrorListAppendOneByOne(benchmark::State& state) {
  testsupport::FakeRuntime& runtime = benchRuntime();
  setTracing(0, false);
  const std::size_t n = static_cast<std::size_t>(state.range(0));
  for (auto _ : state) {
    // A new list for each iteration: it starts empty, and its construction, growth and destruction
    // all count in the time.
    Error error(runtime.createSpinlock(runtime.global_allocator()), runtime.global_allocator());
    for (std::size_t i = 0; i < n; ++i) {
      // 19 is the length of the message text without its terminator.
      error.addSQLError(257, Communication::Protocol::ErrorLevel_Error, 1, "42000", "syntax error near x", 19,
                        TROBIX_StringEncodingType::UTF8);
    }
    benchmark::DoNotOptimize(error.getTotalErrorCount());
  }
  // Counts entries, not iterations: 10 iterations with n = 100 give 1000 items, which makes the
  // rates comparable across list sizes and with the batch variant.
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(n));
}
BENCHMARK(BM_ErrorListAppendOneByOne)->Arg(1)->Arg(10)->Arg(100)->Arg(1000);

void BM_ErrorListAddCollection(benchmark::State& state) {
  testsupport::FakeRuntime& runtime = benchRuntime();
  viz::allocator& allocator = runtime.global_allocator();
  const std::size_t n = static_cast<std::size_t>(state.range(0));
  // The entries are built once, outside the timed loop, so the loop pays only for the error list
  // and for adding the batch to it.
  Error::ErrorDetailsVector entries(allocator);
  for (std::size_t i = 0; i < n; ++i) {
    entries.push_back(ErrorDetails(257, TROBIX_ERROR_SEVERITY_ERROR, 1, "42000", "syntax error near x", 19, allocator));
  }
  for (auto _ : state) {
    Error error(runtime.createSpinlock(allocator), allocator);
    error.addErrorCollection(entries);
    benchmark::DoNotOptimize(error.getTotalErrorCount());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(n));
}
BENCHMARK(BM_ErrorListAddCollection)->Arg(1)->Arg(10)->Arg(100)->Arg(1000);

// Arg 0: detached; 1: attached to a file nobody changes.
void BM_TraceControlCheck(benchmark::State& state) {
  TraceSharedMemory shm;
  // The process id keeps two concurrent runs from using the same control file.
  const std::string path = "/tmp/trace_bench_control_" + std::to_string(::getpid());
  if (state.range(0) != 0) shm.attachPath(path.c_str());
  for (auto _ : state) benchmark::DoNotOptimize(shm.isUpdateNeeded());
  shm.detach();
  std::remove(path.c_str());
}
BENCHMARK(BM_TraceControlCheck)->Arg(0)->Arg(1);

// The runtime's whole flag refresh with its file attached (under a home of
// its own, so the bench leaves nothing in the user's).
void BM_UpdateTraceFlagsAttached(benchmark::State& state) {
  // Created before the runtime is fetched, so that the temporary home is already in place. It is
  // static and never deleted, so repeated runs of this function keep the same home.
  static testsupport::TemporaryHome* home = new testsupport::TemporaryHome;
  benchmark::DoNotOptimize(home);
  // The cast is not checked at run time; it relies on GetClientRuntime() returning a
  // ClientRuntime.
  ClientRuntime& runtime = *static_cast<ClientRuntime*>(GetClientRuntime());
  bool enabled = false;
  for (auto _ : state) {
    runtime.updateTraceFlags(enabled);
    benchmark::DoNotOptimize(enabled);
  }
}
BENCHMARK(BM_UpdateTraceFlagsAttached);

}  // namespace
}  // namespace TROBIX
