// The toolkit's standard input, output and error streams: the host's when it
// supplies them, otherwise built-in streams over descriptors 0, 1 and 2.

#include <atomic>
#include <new>

#include "viz/base/import.hpp"
#include "viz/base/impl/import_impl.hpp"
#include "viz/base/istream.hpp"
#include "viz/base/ostream.hpp"
#include "viz/base/std_streambuf.hpp"

namespace viz {
namespace {

struct BuiltInStreams {
  BuiltInStreams()
      : in_buf(std_streambuf::std_in),
        out_buf(std_streambuf::std_out),
        err_buf(std_streambuf::std_err),
        in(&in_buf),
        out(&out_buf),
        err(&err_buf) {
    // Whoever reads standard input has usually just written a prompt.
    in.tie(&out);
  }

  std_streambuf in_buf;
  std_streambuf out_buf;
  std_streambuf err_buf;
  istream in;
  ostream out;
  ostream err;
};

// Built once, by whichever thread comes first, in static storage that is
// never destroyed: output from destructors of other statics and from the
// abort path at exit still finds the streams alive.
BuiltInStreams& builtInStreams() {
  static BuiltInStreams* const streams = [] {
    // The directory names are made here as well, so a later stdFileName on a
    // fatal path finds them ready.
    viz_extern::import::stdFileName("");
    alignas(BuiltInStreams) static unsigned char storage[sizeof(BuiltInStreams)];
    return new (storage) BuiltInStreams();
  }();
  return *streams;
}

istream* builtInInput() { return &builtInStreams().in; }
ostream* builtInOutput() { return &builtInStreams().out; }
ostream* builtInError() { return &builtInStreams().err; }

using istream_function = viz_extern::standard_io::istream_function;
using ostream_function = viz_extern::standard_io::ostream_function;

// The stream functions fixed on first use; null until then. Racing first
// calls fix the same function, since the import never changes.
std::atomic<istream_function> g_input_function{nullptr};
std::atomic<ostream_function> g_output_function{nullptr};
std::atomic<ostream_function> g_error_function{nullptr};

// The host's function from `op`, or `built_in` without a host. A host that
// answers no function gets the built-in one, rather than a call through null.
template <class Function>
Function fixStreamFunction(std::atomic<Function>& cache,
                           Function (viz_extern::standard_io::*op)(), Function built_in) {
  Function f = cache.load(std::memory_order_acquire);
  if (f != nullptr) return f;
  builtInStreams();
  f = built_in;
  if (viz_extern::import_provider* host = viz_extern::get_import()) {
    if (Function hosted = (host->standard_io_callback().*op)()) f = hosted;
  }
  cache.store(f, std::memory_order_release);
  return f;
}

}  // namespace

istream& getStandardInput() {
  const istream_function f = fixStreamFunction(
      g_input_function, &viz_extern::standard_io::standard_input, &builtInInput);
  istream* s = f();
  return s != nullptr ? *s : *builtInInput();
}

ostream& getStandardOutput() {
  const ostream_function f = fixStreamFunction(
      g_output_function, &viz_extern::standard_io::standard_output, &builtInOutput);
  ostream* s = f();
  return s != nullptr ? *s : *builtInOutput();
}

ostream& getStandardError() {
  const ostream_function f = fixStreamFunction(
      g_error_function, &viz_extern::standard_io::standard_error, &builtInError);
  ostream* s = f();
  return s != nullptr ? *s : *builtInError();
}

}  // namespace viz

namespace viz_extern {
namespace impl {

void forgetStandardStreamsForTesting() {
  viz::g_input_function.store(nullptr, std::memory_order_release);
  viz::g_output_function.store(nullptr, std::memory_order_release);
  viz::g_error_function.store(nullptr, std::memory_order_release);
}

}  // namespace impl
}  // namespace viz_extern
