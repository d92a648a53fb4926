#pragma once
// The store engine's messages. A message at level 0 or -2 (an error) is
// collected into the running operation's error text, newest first, joined by
// " <-- "; level -2 is traced as level 2, undefined levels as 0. Every message up
// to the registered maximum goes to the trace callback as
// "VystQwdl: <text> [<source file> <line>]". Callers hold the engine's mutex.

#include <cstddef>

#include "Interfaces/SecureStore/impl/vystqwdl_copy.hpp"

namespace vystqwdl {
namespace impl {

#if defined(__GNUC__)
__attribute__((format(printf, 4, 5)))
#endif
void msg(int level, const char* file, int line, const char* fmt, ...);

// A message of the engine at the place that raises it.
#define VYSTQWDL_MSG(level, ...) ::vystqwdl::impl::msg(level, __FILE__, __LINE__, __VA_ARGS__)

// A failure: its message is collected, its code returned.
#define VYSTQWDL_FAIL(rc, ...) (VYSTQWDL_MSG(VYSTQWDL_TRCERR, __VA_ARGS__), (rc))

// A record's bytes at level 3, only when the receiver wants that level: its
// size and the mask, never the bytes. Besides the value, the random fill and
// the checksum next to it let a value be guessed offline, and a ciphertext
// under the default key is as good as the value.
void dump(const char* what, std::size_t n);

// Trace lines of a public function wait until it has released the engine's
// mutex: a callback that takes a lock of its own (a trace writer's) would
// otherwise order that lock after the engine's, while the trace writer,
// reading its file name from the user configuration, takes the engine's
// after its own. Made before the mutex is taken, so that it ends after the
// mutex is released; the outermost one on a thread delivers the lines queued
// while it lived.
class DeferredTrace {
 public:
  DeferredTrace() noexcept;
  ~DeferredTrace();
  DeferredTrace(const DeferredTrace&) = delete;
  DeferredTrace& operator=(const DeferredTrace&) = delete;
};

}  // namespace impl
}  // namespace vystqwdl
