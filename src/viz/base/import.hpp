#pragma once

// The host import: what a hosting process may supply to the toolkit.
//
// A process may define the C function `get_viz_import`; the toolkit refers to
// it weakly, so it loads whether or not the symbol exists. When defined, it
// returns a `viz_extern::import_provider`, and the toolkit takes its
// allocators, its hooks for fatal errors and exceptions, its stack traces,
// standard streams and fault-protected string reads from it. Without it the
// built-in defaults apply: the malloc allocator and `VizCrashHandlers`, whose
// only visible act is the abort line on standard error followed by abort().
//
// Everything here is fetched on first use, cached, and never released. Any
// thread may call these functions; a host's hooks must be thread-safe.

#include <cstddef>

namespace viz {
class allocator;
class exception;
template <class C>
struct char_traits;
template <class C, class Traits>
class basic_ostream;
template <class C, class Traits>
class basic_istream;
}  // namespace viz

namespace viz_extern {

using ostream_type = viz::basic_ostream<char, viz::char_traits<char>>;
using istream_type = viz::basic_istream<char, viz::char_traits<char>>;

// Reaction to exceptions nobody handled, bookkeeping of exceptions in flight,
// and the end of the process.
class unhandled {
 public:
  virtual void unhandled_exception(const viz::exception& e) = 0;
  // True for a test host: an unhandled exception is then left to the hook.
  virtual bool is_test_handler();
  virtual void add_recent_exception(const viz::exception& e);
  virtual void register_exception(const viz::exception& e);
  virtual void unregister_exception(const viz::exception& e);
  // The exception registered on the calling thread, or the pointer value 1
  // when the host does not track registrations (the default).
  virtual const viz::exception* get_registered_exception();
  // Ends the process after reporting file, line and message. If a host's
  // version returns, the caller ends the process itself.
  virtual void abort(const char* file, int line, const char* message) = 0;
  // Default: abort with the same arguments.
  virtual void halt(const char* file, int line, const char* message);
  virtual ~unhandled() = default;
};

class stacktrace {
 public:
  // Saves up to `max` opaque frames; answers how many.
  virtual unsigned save_stack_trace(void** frames, unsigned max,
                                    const void* filter_frame) const = 0;
  virtual void* save_stack_trace_debug(const void* frame) = 0;
  virtual bool is_handle_debug_active() = 0;
  virtual void print_stack_trace(ostream_type* os, void** frames, unsigned count) = 0;
  virtual void print_stack_trace(ostream_type* os, void* frame) = 0;
  virtual ~stacktrace() = default;
};

class out_of_memory {
 public:
  virtual void out_of_memory_exception(const viz::exception& e) = 0;
  virtual ~out_of_memory() = default;
};

class forgotten {
 public:
  virtual void forgotten_exception(const viz::exception& e) = 0;
  virtual ~forgotten() = default;
};

class caught {
 public:
  virtual void caught_exception(const viz::exception& e) = 0;
  virtual ~caught() = default;
};

class standard_io {
 public:
  using istream_function = istream_type* (*)();
  using ostream_function = ostream_type* (*)();
  virtual istream_function standard_input() = 0;
  virtual ostream_function standard_output() = 0;
  virtual ostream_function standard_error() = 0;
  virtual ~standard_io() = default;
};

// The interface a host's get_viz_import returns.
class import_provider {
 public:
  virtual viz::allocator& emergency_allocator() const = 0;
  virtual viz::allocator& global_allocator() const = 0;
  virtual viz::allocator& composite_allocator() const = 0;
  virtual viz::allocator& allocate_only_allocator() const = 0;
  virtual viz::allocator& null_allocator() const = 0;
  virtual viz::allocator& exception_allocator() const = 0;
  virtual viz::allocator& emergency_exception_allocator() const = 0;
  virtual viz::allocator& adp_allocator(const void* address_in_module) const = 0;
  virtual viz::allocator& locale_allocator() const = 0;
  virtual unhandled& unhandled_callback() = 0;
  virtual out_of_memory& out_of_memory_callback() = 0;
  virtual forgotten& forgotten_callback() = 0;
  virtual caught& caught_callback() = 0;
  virtual stacktrace& stacktrace_callback() = 0;
  virtual standard_io& standard_io_callback() = 0;
  virtual std::size_t faultprot_strlen(const char* s) = 0;
  virtual std::size_t faultprot_strncpy(char* dst, const char* src, std::size_t n) = 0;
  virtual int write_abs_jmp(void* at, const void* target) = 0;
  virtual const void* get_aux_vector() = 0;
  virtual ~import_provider() = default;
};

// The host's import, or null when the process defines no get_viz_import (or
// it answered null). The host is asked once.
import_provider* get_import();

namespace import {

unhandled& get_unhandled_callback();
stacktrace& get_stacktrace_callback();

// Ends the process through the unhandled hook's abort; if the hook returns,
// the C library's abort() follows. (A hook may throw instead; that is how
// tests observe these calls.)
[[noreturn]] void abort(const char* file, int line, const char* message);
// As above with message (or "UNKNOWN ERROR" when null), cut to 256 bytes,
// followed by ": 0x" and `value` in lowercase hexadecimal.
[[noreturn]] void abort(const char* file, int line, const char* message, std::ptrdiff_t value);
[[noreturn]] void halt(const char* file, int line, const char* message);

// Lets the hook see `e`, then ends the process with e's first message and
// error number, unless the hook is a test handler.
void unhandled_exception(const viz::exception& e);
void out_of_memory_exception(const viz::exception& e);
void forgotten_exception(const viz::exception& e);
void caught_exception(const viz::exception& e);

unsigned save_stack_trace(void** frames, unsigned max, const void* filter_frame);
void print_stack_trace(ostream_type* os, void** frames, unsigned count);

// The allocator for the data of viz::bad_alloc exceptions.
viz::allocator& get_out_of_memory_allocator();

// The process's auxiliary vector: the host's, else the entries the C
// library's getauxval knows, in type order, closed by an AT_NULL entry.
const void* aux_vector();

// `path` without the leading directories up to and including the source
// root of the build; null gives null.
const char* stdFileName(const char* path);

using standard_prefix_function = const char* (*)(char* buffer, std::size_t size);
// Installs the function that prefixes standard-stream output; answers the
// previously installed one (null at first).
standard_prefix_function set_standard_prefix(standard_prefix_function f);

}  // namespace import
}  // namespace viz_extern

namespace viz {

// The installed prefix function's answer, or null when none is installed.
const char* getStandardPrefix(char* buffer, std::size_t size);

// The process's standard streams. Each is the host's when its standard_io
// hook supplies a stream function and that function answers a stream; in
// every other case the built-in stream over descriptor 0, 1 or 2 (see
// viz::std_streambuf). Made on first use (any thread may be first), never
// destroyed; reading the built-in input flushes the built-in output first.
// The streams themselves are not synchronised: threads sharing one
// serialise their writes.
viz_extern::istream_type& getStandardInput();
viz_extern::ostream_type& getStandardOutput();
viz_extern::ostream_type& getStandardError();

// A C string that may point into memory no longer mapped (the source file
// name of an unloaded module). Reads go through the host's fault-protected
// routines when there is a host import.
class faultprot_cstring {
 public:
  explicit faultprot_cstring(const char* s = nullptr) noexcept : str_(s) {}
  const char* get() const noexcept { return str_; }
  // The string's length; `str_` must not be null.
  std::size_t len() const;
  // Copies at most n characters like strncpy; answers dst.
  char* ncpy(char* dst, std::size_t n) const;
  // Writes the string up to its first NUL (a null string without a host
  // import writes nothing and sets badbit, which raises when the stream's
  // exception mask asks for it). Answers os.
  viz_extern::ostream_type& print(viz_extern::ostream_type& os) const;

 private:
  const char* str_;
};

}  // namespace viz
