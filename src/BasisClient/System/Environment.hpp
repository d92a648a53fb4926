#pragma once
// System::Environment: environment variables, the program's own path and the
// global directory of an installation. Static operations only; any thread
// may call them, under the C library's own rules for concurrent changes of
// the environment.

namespace System {

class Environment {
 public:
  // The variable's value as the C library holds it (a variable set to ""
  // gives ""), or `default_value` when it is not set. The result points into
  // the environment; copy it if it must survive later changes.
  static const char* getenv(const char* name, const char* default_value);
  // Hands "name=value" to the C library's putenv: the string becomes part of
  // the environment and must stay valid and unchanged while the variable is
  // set. True on success.
  static bool putenv(char* name_value);
  // The first element of the process's argument vector as the process was
  // started (may be null). With `base_name`, the part after the last "/",
  // computed on the first such call and the same pointer on every later one.
  static const char* getExecutable(bool base_name);
  // DIR_GLOBAL when set and not empty, else ZEM_DIR_GLOBAL as getenv gives
  // it (null when unset, possibly empty).
  static const char* getGlobalDir();
};

namespace impl {
// The process's first argument: the C library's program_invocation_name when
// it holds one, else read once from /proc/self/cmdline. Null when neither
// yields one.
const char* readProgramArgument();
// The first string of /proc/self/cmdline in a new buffer that is never
// freed; null when it cannot be read.
const char* programArgumentFromProc();
// The part of `path` after its last "/" (the whole path without one).
const char* baseNameOf(const char* path);
}  // namespace impl

}  // namespace System
