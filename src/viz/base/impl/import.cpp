// The host import and the hook accessors. This file must stay under
// viz/base/impl: its compiled-in path tells stdFileName where the source
// root of the build lies.

#include "viz/base/import.hpp"

#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <sys/auxv.h>

#include <atomic>
#include <cstdint>

#include "viz/base/impl/VizCrashHandlers.hpp"
#include "viz/base/impl/import_impl.hpp"
#include "viz/base/ostream.hpp"

// Defined by a hosting process that wants to supply the toolkit's services;
// a weak reference, so it is null when nobody defines it.
extern "C" viz_extern::import_provider* get_viz_import() __attribute__((weak));

namespace viz_extern {
namespace {

std::atomic<import_provider*> g_import{nullptr};
std::atomic<bool> g_import_fetched{false};

// Hook caches: null until first use.
std::atomic<unhandled*> g_unhandled{nullptr};
std::atomic<stacktrace*> g_stacktrace{nullptr};
std::atomic<out_of_memory*> g_out_of_memory{nullptr};
std::atomic<forgotten*> g_forgotten{nullptr};
std::atomic<caught*> g_caught{nullptr};

std::atomic<const void*> g_aux_vector{nullptr};
std::atomic<import::standard_prefix_function> g_standard_prefix{nullptr};

// Fetches a hook once: from the host's operation, else the built-in hooks.
template <class Hook>
Hook& cachedHook(std::atomic<Hook*>& cache, Hook& (import_provider::*op)()) {
  Hook* hook = cache.load(std::memory_order_acquire);
  if (hook == nullptr) {
    import_provider* host = get_import();
    hook = host != nullptr ? &(host->*op)() : &VizCrashHandlers::instance();
    cache.store(hook, std::memory_order_release);
  }
  return *hook;
}

bool isSeparator(char c) { return c == '/' || c == '\\'; }

// The auxiliary vector rebuilt from the C library's getauxval: every entry
// it knows, in type order, then the closing null entry. Entry types are small
// numbers; the kernel's own end well below kLastAuxType.
struct AuxEntry {
  std::uintptr_t type;
  std::uintptr_t value;
};
constexpr std::uintptr_t kLastAuxType = 63;

const void* auxVectorFromLibrary() {
  static const AuxEntry* const vector = [] {
    static AuxEntry entries[kLastAuxType + 1];
    std::size_t n = 0;
    const int saved_errno = errno;
    // Types 0 (the end) and 1 (an entry to ignore) carry nothing.
    for (std::uintptr_t type = 2; type <= kLastAuxType; ++type) {
      errno = 0;
      const unsigned long value = getauxval(type);
      if (errno == ENOENT) continue;
      entries[n++] = AuxEntry{type, value};
    }
    errno = saved_errno;
    entries[n] = AuxEntry{0, 0};
    return entries;
  }();
  return vector;
}

}  // namespace

import_provider* get_import() {
  if (g_import_fetched.load(std::memory_order_acquire)) {
    return g_import.load(std::memory_order_acquire);
  }
  import_provider* host = (&get_viz_import != nullptr) ? get_viz_import() : nullptr;
  g_import.store(host, std::memory_order_release);
  g_import_fetched.store(true, std::memory_order_release);
  return host;
}

namespace import {

unhandled& get_unhandled_callback() {
  return cachedHook(g_unhandled, &import_provider::unhandled_callback);
}

stacktrace& get_stacktrace_callback() {
  return cachedHook(g_stacktrace, &import_provider::stacktrace_callback);
}

void abort(const char* file, int line, const char* message) {
  get_unhandled_callback().abort(file, line, message);
  ::abort();
}

void abort(const char* file, int line, const char* message, std::ptrdiff_t value) {
  char text[impl::kAbortValueTextSize];
  impl::formatAbortValueText(text, message, value);
  abort(file, line, text);
}

void halt(const char* file, int line, const char* message) {
  get_unhandled_callback().halt(file, line, message);
  ::abort();
}

void unhandled_exception(const viz::exception& e) {
  unhandled& hook = get_unhandled_callback();
  if (hook.is_test_handler()) {
    hook.unhandled_exception(e);
    return;
  }
  try {
    hook.unhandled_exception(e);
  } catch (...) {
    // The process ends below whatever the hook thought of it.
  }
  const impl::FirstMessage first = impl::firstMessageOf(e);
  abort(first.file, first.line, first.text, first.err_no);
}

void out_of_memory_exception(const viz::exception& e) {
  cachedHook(g_out_of_memory, &import_provider::out_of_memory_callback).out_of_memory_exception(e);
}

void forgotten_exception(const viz::exception& e) {
  cachedHook(g_forgotten, &import_provider::forgotten_callback).forgotten_exception(e);
}

void caught_exception(const viz::exception& e) {
  cachedHook(g_caught, &import_provider::caught_callback).caught_exception(e);
}

unsigned save_stack_trace(void** frames, unsigned max, const void* filter_frame) {
  return get_stacktrace_callback().save_stack_trace(frames, max, filter_frame);
}

void print_stack_trace(ostream_type* os, void** frames, unsigned count) {
  get_stacktrace_callback().print_stack_trace(os, frames, count);
}

const void* aux_vector() {
  const void* cached = g_aux_vector.load(std::memory_order_acquire);
  if (cached != nullptr) return cached;
  const void* found = nullptr;
  if (import_provider* host = get_import()) found = host->get_aux_vector();
  if (found == nullptr) found = auxVectorFromLibrary();
  g_aux_vector.store(found, std::memory_order_release);
  return found;
}

const char* stdFileName(const char* path) {
  static const impl::MakeSubdirs* const dirs = [] {
    static impl::MakeSubdirs computed;
    impl::computeMakeSubdirs(__FILE__, &computed);
    return &computed;
  }();
  return impl::reduceFileName(path, *dirs);
}

standard_prefix_function set_standard_prefix(standard_prefix_function f) {
  return g_standard_prefix.exchange(f, std::memory_order_acq_rel);
}

}  // namespace import

namespace impl {

import_provider* replaceImportForTesting(import_provider* replacement) {
  import_provider* previous = get_import();
  g_import.store(replacement, std::memory_order_release);
  g_import_fetched.store(true, std::memory_order_release);
  g_unhandled.store(nullptr, std::memory_order_release);
  g_stacktrace.store(nullptr, std::memory_order_release);
  g_out_of_memory.store(nullptr, std::memory_order_release);
  g_forgotten.store(nullptr, std::memory_order_release);
  g_caught.store(nullptr, std::memory_order_release);
  g_aux_vector.store(nullptr, std::memory_order_release);
  forgetStandardStreamsForTesting();
  return previous;
}

void formatAbortValueText(char* buf, const char* message, std::ptrdiff_t value) {
  if (message == nullptr) message = "UNKNOWN ERROR";
  std::size_t pos = strnlen(message, 256);
  memcpy(buf, message, pos);
  memcpy(buf + pos, ": 0x", 4);
  pos += 4;
  static const char kHex[] = "0123456789abcdef";
  char digits[16];
  std::size_t n = 0;
  std::uint64_t v = static_cast<std::uint64_t>(value);
  do {
    digits[n++] = kHex[v & 0xf];
    v >>= 4;
  } while (v != 0);
  while (n > 0) buf[pos++] = digits[--n];
  buf[pos] = '\0';
}

void computeMakeSubdirs(const char* own_path, MakeSubdirs* out) {
  char* buf = out->buffer;
  const std::size_t length = strlen(own_path);
  const char* tail = length > 89 ? own_path + (length - 89) : own_path;
  strcpy(buf, tail);

  char* marker = strstr(buf, "viz/base/impl");
  if (marker != nullptr && marker > buf && isSeparator(marker[-1])) {
    char* second_end = marker - 1;
    char* i = second_end;
    while (i > buf && !isSeparator(i[-1])) --i;
    // i is the start of the second name; a separator must precede it.
    if (i - 1 > buf && i < second_end) {
      char* first_end = i - 1;
      char* j = first_end;
      while (j > buf && !isSeparator(j[-1])) --j;
      if (j < first_end) {
        *second_end = '\0';
        *first_end = '\0';
        out->first_begin = j;
        out->first_end = first_end;
        out->second_begin = i;
        out->second_end = second_end;
        return;
      }
    }
  }
  // Either name empty or missing: stripping on them would match everywhere.
  static const char kFirst[] = "sys";
  static const char kSecond[] = "src";
  out->first_begin = kFirst;
  out->first_end = kFirst + 3;
  out->second_begin = kSecond;
  out->second_end = kSecond + 3;
}

const char* reduceFileName(const char* path, const MakeSubdirs& dirs) {
  if (path == nullptr) return nullptr;
  const std::size_t a = static_cast<std::size_t>(dirs.first_end - dirs.first_begin);
  const std::size_t b = static_cast<std::size_t>(dirs.second_end - dirs.second_begin);
  // `search` is where the next look for the first name starts; `result` is
  // the text after the last first-name-and-separator, or the whole path.
  const char* search = path;
  const char* result = path;
  for (;;) {
    const char* found =
        static_cast<const char*>(memmem(search, strlen(search), dirs.first_begin, a));
    if (found == nullptr) return result;
    const char* q = found + a;
    if (!isSeparator(*q)) {
      search = q;
      continue;
    }
    const char* r = q + 1;
    if (strlen(r) <= b) return result;
    result = r;
    search = r;
    if (strncmp(r, dirs.second_begin, b) == 0) {
      if (isSeparator(r[b])) return r + b + 1;
      search = r + b;
    }
  }
}

}  // namespace impl
}  // namespace viz_extern

namespace viz {

const char* getStandardPrefix(char* buffer, std::size_t size) {
  viz_extern::import::standard_prefix_function f =
      viz_extern::g_standard_prefix.load(std::memory_order_acquire);
  return f != nullptr ? f(buffer, size) : nullptr;
}

std::size_t faultprot_cstring::len() const {
  if (viz_extern::import_provider* host = viz_extern::get_import()) {
    return host->faultprot_strlen(str_);
  }
  return strlen(str_);
}

char* faultprot_cstring::ncpy(char* dst, std::size_t n) const {
  if (viz_extern::import_provider* host = viz_extern::get_import()) {
    host->faultprot_strncpy(dst, str_, n);
  } else {
    strncpy(dst, str_, n);
  }
  return dst;
}

viz_extern::ostream_type& faultprot_cstring::print(viz_extern::ostream_type& os) const {
  viz_extern::import_provider* host = viz_extern::get_import();
  if (host == nullptr) return os << str_;
  // Copied in pieces through a fixed stack buffer: the length is whatever
  // the host's protected read found, and a stack copy of that size could
  // overflow the stack.
  constexpr std::size_t kPieceBytes = 256;
  char piece[kPieceBytes + 1];
  const char* from = str_;
  std::size_t left = host->faultprot_strlen(str_);
  do {
    const std::size_t n = left < kPieceBytes ? left : kPieceBytes;
    // Zeroed first: a read the host could not complete must not show stack
    // garbage.
    memset(piece, 0, n + 1);
    if (n > 0) host->faultprot_strncpy(piece, from, n);
    piece[n] = '\0';
    os << piece;
    if (strlen(piece) < n || os.fail()) break;
    from += n;
    left -= n;
  } while (left > 0);
  return os;
}

}  // namespace viz
