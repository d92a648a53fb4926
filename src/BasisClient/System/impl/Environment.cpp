#include "BasisClient/System/Environment.hpp"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <atomic>

#include "BasisClient/System/SystemCallsUNIX.hpp"

namespace System {

namespace {

// The C library sets program_invocation_name to the process's first
// argument before any constructor runs; a loaded module reads it like a
// program does.
const char* argumentFromLibrary() {
  const char* name = program_invocation_name;
  return name != nullptr && name[0] != 0 ? name : nullptr;
}

std::atomic<const char*> g_baseName{nullptr};

}  // namespace

namespace impl {

// The first NUL-terminated string of /proc/self/cmdline, kept for the life
// of the process.
const char* programArgumentFromProc() {
  const int fd = UX::open("/proc/self/cmdline", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  size_t cap = 256;
  char* text = static_cast<char*>(::malloc(cap));
  size_t len = 0;
  while (text != nullptr) {
    const ssize_t n = UX::read(fd, text + len, cap - len);
    if (n <= 0) break;
    len += static_cast<size_t>(n);
    if (::memchr(text, 0, len) != nullptr) break;
    if (len == cap) {
      char* bigger = static_cast<char*>(::realloc(text, cap * 2));
      if (bigger == nullptr) ::free(text);
      text = bigger;
      cap *= 2;
    }
  }
  UX::close(fd);
  if (text == nullptr || len == 0) {
    ::free(text);
    return nullptr;
  }
  if (len == cap) text[len - 1] = 0;  // no terminator within the buffer: cut
  else text[len] = 0;
  return text;
}

const char* readProgramArgument() {
  const char* arg = argumentFromLibrary();
  if (arg != nullptr) return arg;
  // Computed once; the text is never freed.
  static const char* const fromProc = programArgumentFromProc();
  return fromProc;
}

const char* baseNameOf(const char* path) {
  const char* slash = ::strrchr(path, '/');
  return slash != nullptr ? slash + 1 : path;
}

}  // namespace impl

const char* Environment::getenv(const char* name, const char* default_value) {
  const char* value = ::getenv(name);
  return value != nullptr ? value : default_value;
}

bool Environment::putenv(char* name_value) { return ::putenv(name_value) == 0; }

const char* Environment::getExecutable(bool base_name) {
  const char* path = impl::readProgramArgument();
  if (!base_name) return path;
  const char* cached = g_baseName.load(std::memory_order_acquire);
  if (cached != nullptr || path == nullptr) return cached;
  // Concurrent first callers compute the same pointer.
  const char* base = impl::baseNameOf(path);
  g_baseName.store(base, std::memory_order_release);
  return base;
}

const char* Environment::getGlobalDir() {
  const char* dir = ::getenv("DIR_GLOBAL");
  if (dir != nullptr && dir[0] != 0) return dir;
  return ::getenv("ZEM_DIR_GLOBAL");
}

}  // namespace System
