#include "viz/base/impl/VizCrashHandlers.hpp"

#include <stdlib.h>
#include <string.h>

#include <cstdint>
#include <new>

#include "viz/base/impl/import_impl.hpp"
#include "viz/base/ostream.hpp"

namespace viz_extern {

// ---- Defaults of the hook interfaces ----

bool unhandled::is_test_handler() { return false; }
void unhandled::add_recent_exception(const viz::exception&) {}
void unhandled::register_exception(const viz::exception&) {}
void unhandled::unregister_exception(const viz::exception&) {}

const viz::exception* unhandled::get_registered_exception() {
  // The value 1 tells callers that registrations are not tracked.
  return reinterpret_cast<const viz::exception*>(static_cast<std::uintptr_t>(1));
}

void unhandled::halt(const char* file, int line, const char* message) {
  abort(file, line, message);
}

// ---- Built-in hooks ----

VizCrashHandlers& VizCrashHandlers::instance() {
  alignas(VizCrashHandlers) static unsigned char storage[sizeof(VizCrashHandlers)];
  static VizCrashHandlers* const handlers = new (storage) VizCrashHandlers();
  return *handlers;
}

void VizCrashHandlers::unhandled_exception(const viz::exception&) {}

void VizCrashHandlers::abort(const char* file, int line, const char* message) {
  try {
    impl::writeAbortLine(viz::getStandardError(), file, line, message);
  } catch (...) {
    // A host's stream may raise; the process ends all the same.
  }
  ::abort();
}

unsigned VizCrashHandlers::save_stack_trace(void**, unsigned, const void*) const { return 0; }
void* VizCrashHandlers::save_stack_trace_debug(const void*) { return nullptr; }
bool VizCrashHandlers::is_handle_debug_active() { return false; }
void VizCrashHandlers::print_stack_trace(ostream_type*, void**, unsigned) {}
void VizCrashHandlers::print_stack_trace(ostream_type*, void*) {}
void VizCrashHandlers::out_of_memory_exception(const viz::exception&) {}
void VizCrashHandlers::forgotten_exception(const viz::exception&) {}
void VizCrashHandlers::caught_exception(const viz::exception&) {}

namespace impl {
namespace {

void writeText(ostream_type& os, const char* s) {
  // A missing file or message leaves its place empty: the rest of the line
  // matters more than marking the stream bad.
  if (s != nullptr) os.write(s, static_cast<viz::streamsize>(strlen(s)));
}

}  // namespace

void writeAbortLine(ostream_type& os, const char* file, int line, const char* message) {
  // An earlier failed write must not swallow the process's last words.
  if (os.rdbuf() != nullptr) os.clear();
  // Plain writes, not insertions: a shared stream's width and base may have
  // been left changed, and the line must read the same regardless.
  char digits[16];
  std::size_t n = 0;
  // Digits from the lowest; the magnitude is taken unsigned so INT_MIN works.
  unsigned int magnitude =
      line < 0 ? 0u - static_cast<unsigned int>(line) : static_cast<unsigned int>(line);
  do {
    digits[sizeof digits - 1 - n++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (line < 0) digits[sizeof digits - 1 - n++] = '-';
  writeText(os, "ABORT[");
  writeText(os, file);
  writeText(os, ":");
  os.write(digits + sizeof digits - n, static_cast<viz::streamsize>(n));
  writeText(os, "]: ");
  writeText(os, message);
  viz::endl(os);
  os.flush();
}

}  // namespace impl
}  // namespace viz_extern
