#pragma once

// The built-in hooks used when the host supplies no import: exceptions are
// ignored, stack traces are empty, and abort prints
//   ABORT[<file>:<line>]: <message>
// on standard error and ends the process.

#include "viz/base/import.hpp"

namespace viz_extern {

class VizCrashHandlers : public unhandled,
                         public stacktrace,
                         public out_of_memory,
                         public forgotten,
                         public caught {
 public:
  // The process-wide instance, made on first use and never destroyed.
  static VizCrashHandlers& instance();

  void unhandled_exception(const viz::exception& e) override;
  void abort(const char* file, int line, const char* message) override;
  unsigned save_stack_trace(void** frames, unsigned max, const void* filter_frame) const override;
  void* save_stack_trace_debug(const void* frame) override;
  bool is_handle_debug_active() override;
  void print_stack_trace(ostream_type* os, void** frames, unsigned count) override;
  void print_stack_trace(ostream_type* os, void* frame) override;
  void out_of_memory_exception(const viz::exception& e) override;
  void forgotten_exception(const viz::exception& e) override;
  void caught_exception(const viz::exception& e) override;
};

}  // namespace viz_extern
