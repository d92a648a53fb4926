#pragma once
// The crash path of the basis layer and the debug-break switch.
//
// Basis::crashImpl ends the process: it writes the crash text (location,
// reason, the exceptions pending on the thread) into a TRACE_BASIS line at
// level Error and, when debug break is on, also to standard error, then
// raises SIGABRT. It is only for states nothing can continue from; errors a
// caller can handle are thrown instead.
//
// The debug-break setting comes from the first of ZYR_DEBUG_BREAK,
// VELT_DEBUG_BREAK and PLIX_DEBUG_BREAK that is set (first character: 0, d,
// f off; 1, e, t, y on; a abort; n on without stop; case-insensitive) and is
// read once, during static initialisation or at the first question. The
// setting is an atomic; any thread may read or change it.

#include <atomic>
#include <exception>

namespace viz {
class exception;
class bad_alloc;
}  // namespace viz

namespace Basis {

class DebugConfiguration {
 public:
  enum DebugBreakOption : int { DBR_OFF = 0, DBR_ON = 1, DBR_ABORT = 2, DBR_ON_NOSTOP = 3 };

  // Reads the environment (again).
  static void init();
  // The setting named by the first character of `text`; a null text or an
  // unknown character answers the current setting.
  static DebugBreakOption getDebugBreakOption(const char* text);
  // Stores the option without reading the environment.
  static void setDebugBreakOption(DebugBreakOption option);
  // The current option, reading the environment first when not yet done.
  static DebugBreakOption currentOption();
  // Whether init has run.
  static bool currentOptionIsRead();
  // Kept for the owner; nothing reads it.
  static bool setHandleDebuggerActive(bool active);
  static void updateErrorMode() {}

 private:
  static std::atomic<bool> s_IsInitialized;
  static std::atomic<bool> s_HandleDebuggerActive;
  static std::atomic<DebugBreakOption> s_DebugBreakOption;
};

// Setting other than DBR_OFF.
bool getDebugBreakActive();
// Setting DBR_ABORT.
bool getDebugBreakAborts();
// true: DBR_ON, or DBR_ABORT kept; false: DBR_OFF.
void setDebugBreakActive(bool active);

// End the process with the crash text; none returns. `detail` may be null.
[[noreturn]] void crashImpl(const char* file, int line, const char* detail,
                            const viz::exception& reason);
[[noreturn]] void crashImpl(const char* file, int line, const viz::exception& reason);
[[noreturn]] void crashImpl(const char* file, int line, const char* detail,
                            const viz::bad_alloc& reason);
[[noreturn]] void crashImpl(const char* file, int line, const viz::bad_alloc& reason);
// Builds ERR_BASE_CRASH with `reason` as the argument reason.
[[noreturn]] void crashImpl(const char* file, int line, const char* reason);
// Builds ERR_BASE_CRASH from reason.what().
[[noreturn]] void crashImpl(const char* file, int line, const std::exception& reason);
// Builds ERR_BASE_CRASH_DETAIL from reason.what() and the detail.
[[noreturn]] void crashImpl(const char* file, int line, const char* detail,
                            const std::exception& reason);

namespace impl {

class DebugBreakHelper {
 public:
  enum DebugBreakState : int { BREAK_STOP_INT3 = 0, BREAK_STOP_ABORT = 1, BREAK_CONTINUE = 2 };

  // Flushes the trace and, with debug break on, announces the break on
  // standard error; answers what the break should do.
  static DebugBreakState debugBreakPrepare();
  static void stopProcessOnDebugBreak();
  static void abortProcessOnDebugBreak();
};

}  // namespace impl
}  // namespace Basis

// An explicit debug break: trap for a debugger, abort, or return, by the
// debug-break setting.
void dbgBreak();
