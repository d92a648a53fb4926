/*
 * Ends the process with a report of why, and offers a breakpoint that an environment variable
 * switches on. The crashImpl overloads pass a viz exception, built from the reason where needed,
 * to coreCrash, which writes to the trace, then to standard error if debug breaks are active, and
 * raises fatal signals until the process ends. dbgBreak flushes the trace, asks for the setting
 * and then traps, aborts or goes on. Both paths share the static debug-break option, which is read
 * from the environment at start-up or on first query and can be changed afterwards.
 */
#include "BasisClient/impl/Crash.hpp"

#include <signal.h>

#include <new>

#include "BasisClient/Diagnose/PendingException.hpp"
#include "BasisClient/Diagnose/TraceStream.hpp"
#include "BasisClient/Synchronization/LockedScope.hpp"
#include "BasisClient/Synchronization/SystemMutex.hpp"
#include "BasisClient/System/Environment.hpp"
#include "BasisClient/System/ProcessID.hpp"
#include "BasisClient/impl/BasisDefines.hpp"
#include "viz/base/exception.hpp"
#include "viz/base/message_argument.hpp"
#include "viz/base/new.hpp"
#include "viz/base/ostream.hpp"
#include "viz/base/std_streambuf.hpp"
#include "viz/base/viz_error_codes.hpp"

namespace Diagnose {

// An output stream on standard error that needs no allocation, for texts
// written while the process is failing.
class CrashDumpCerr {
 public:
  CrashDumpCerr() : m_cerrBuf(viz::std_streambuf::std_err), m_cerr(&m_cerrBuf) {}
  CrashDumpCerr(const CrashDumpCerr&) = delete;
  CrashDumpCerr& operator=(const CrashDumpCerr&) = delete;

  viz::basic_ostream<char>& cErr() { return m_cerr; }

 private:
  // Declared before the stream, since members are built in declaration order and m_cerr is given a
  // pointer to this buffer. Swapping the two would hand it an object not yet constructed.
  viz::std_streambuf m_cerrBuf;
  viz::basic_ostream<char> m_cerr;
};

}  // namespace Diagnose

namespace Basis {

// Atomics with constant initial values are ready before any static constructor runs, so another
// file's static object may query the option first.
std::atomic<bool> DebugConfiguration::s_IsInitialized{false};
std::atomic<bool> DebugConfiguration::s_HandleDebuggerActive{false};
std::atomic<DebugConfiguration::DebugBreakOption> DebugConfiguration::s_DebugBreakOption{
    DebugConfiguration::DBR_OFF};

namespace {

// Reads the debug-break setting while the module's static objects are built.
struct DebugConfigurationInitializer {
  DebugConfigurationInitializer() {
    if (!DebugConfiguration::currentOptionIsRead()) DebugConfiguration::init();
  }
};

}  // namespace

void DebugConfiguration::init() {
  // The first variable that is set wins, even with a value that is not recognised:
  // ZYR_DEBUG_BREAK=x hides VELT_DEBUG_BREAK=1, and the option stays as it was.
  const char* value = System::Environment::getenv("ZYR_DEBUG_BREAK", nullptr);
  if (value == nullptr) value = System::Environment::getenv("VELT_DEBUG_BREAK", nullptr);
  if (value == nullptr) value = System::Environment::getenv("PLIX_DEBUG_BREAK", nullptr);
  // The option goes in before the flag, so a thread that sees the flag set also finds the parsed
  // option.
  s_DebugBreakOption.store(getDebugBreakOption(value));
  s_IsInitialized.store(true);
}

// Only the first character counts: "yes" and "1" give DBR_ON, "abort" gives DBR_ABORT, "false"
// gives DBR_OFF. Null, empty or unlisted text gives back the current option.
DebugConfiguration::DebugBreakOption DebugConfiguration::getDebugBreakOption(const char* text) {
  if (text != nullptr) {
    switch (text[0]) {
      case '0':
      case 'D':
      case 'F':
      case 'd':
      case 'f':
        return DBR_OFF;
      case '1':
      case 'E':
      case 'T':
      case 'Y':
      case 'e':
      case 't':
      case 'y':
        return DBR_ON;
      case 'A':
      case 'a':
        return DBR_ABORT;
      case 'N':
      case 'n':
        return DBR_ON_NOSTOP;
      default:
        break;
    }
  }
  return s_DebugBreakOption.load();
}

void DebugConfiguration::setDebugBreakOption(DebugBreakOption option) {
  s_DebugBreakOption.store(option);
}

DebugConfiguration::DebugBreakOption DebugConfiguration::currentOption() {
  if (!s_IsInitialized.load()) init();
  return s_DebugBreakOption.load();
}

bool DebugConfiguration::currentOptionIsRead() { return s_IsInitialized.load(); }

bool DebugConfiguration::setHandleDebuggerActive(bool active) {
  if (!s_IsInitialized.load()) init();
  s_HandleDebuggerActive.store(active);
  return s_HandleDebuggerActive.load();
}

namespace {
const DebugConfigurationInitializer s_DebugConfigurationInitializer;
}  // namespace

bool getDebugBreakActive() {
  return DebugConfiguration::currentOption() != DebugConfiguration::DBR_OFF;
}

bool getDebugBreakAborts() {
  return DebugConfiguration::currentOption() == DebugConfiguration::DBR_ABORT;
}

void setDebugBreakActive(bool active) {
  if (!active) {
    DebugConfiguration::setDebugBreakOption(DebugConfiguration::DBR_OFF);
    return;
  }
  // Switching on keeps an abort setting as it is, while DBR_ON_NOSTOP becomes plain DBR_ON.
  if (DebugConfiguration::currentOption() != DebugConfiguration::DBR_ABORT) {
    DebugConfiguration::setDebugBreakOption(DebugConfiguration::DBR_ON);
  }
}

// ---- The crash ----

namespace {

// Serialises crash texts on standard error; never destroyed, since a crash
// may come while static objects are torn down.
Synchronization::SystemMutex& stdErrMutex() {
  static Synchronization::SystemMutex* s_pMutex = new Synchronization::SystemMutex();
  return *s_pMutex;
}

// Compares addresses, so a copy of a registered exception does not count as registered. The second
// test in the loop ends it at an entry that links to itself.
bool isRegistered(const viz::exception& e) {
  for (const viz::exception* p = viz::exception::get_first_registered(); p != nullptr;
       p = p->get_next_registered()) {
    if (p == &e) return true;
    if (p->get_next_registered() == p) break;
  }
  return false;
}

void writeCrashText(viz::basic_ostream<char>& os, const char* file, int line, const char* detail,
                    const viz::exception& reason) {
  if (reason.is_identified_by(viz__ERR_VIZ_UNHANDLED_EXC())) {
    os << "Crash at unknown position" << viz::endl;
    if (detail != nullptr) os << "Detail: " << detail << viz::endl;
  } else {
    os << "Crash at ";
    // Without a file the rest of the text must still come out.
    if (file != nullptr) os << file;
    os << ":" << line << viz::endl;
    os << "Reason:";
    if (detail != nullptr) os << " " << detail;
    os << viz::endl;
    reason.print(os);
    for (const viz::exception* e = viz::exception::get_first_registered(); e != nullptr;
         e = e->get_next_registered()) {
      if (e != &reason) {
        os << "Possible root cause: " << viz::endl;
        e->print(os);
      }
      // A list that points at itself would never end.
      if (e->get_next_registered() == e) break;
    }
  }
  const viz::exception* first = viz::exception::get_first_registered();
  // A null `first` passes this test too and leads to the pending-exception dump below; a reason
  // that heads the registered list is skipped.
  if (viz::uncaught_exception() && first != &reason) {
    os << "Uncaught exception detected (possibly root cause):" << viz::endl;
    if (first != nullptr) {
      first->print(os);
    } else {
      Diagnose::PendingException::dumpPendingException(os, nullptr);
    }
  }
}

void printMsg2StdErr(const char* file, int line, const char* detail, const viz::exception& reason) {
  Diagnose::CrashDumpCerr cerr;
  // Held from the first character to the flush, so the texts of two crashing threads do not mix.
  // The stream is declared earlier and thus outlives the lock; without the flush below, text could
  // still sit in its buffer when the lock is released.
  Synchronization::UncheckedSystemMutexScope scope(stdErrMutex());
  viz::basic_ostream<char>& os = cerr.cErr();
  os << viz::endl;
  writeCrashText(os, file, line, detail, reason);
  os.flush();
}

[[noreturn]] void coreCrash(const char* file, int line, const char* detail,
                            const viz::exception& reason) {
  // The trace line is never closed: every line of the text is flushed, and
  // the process ends before the stream would go out of scope.
  alignas(Diagnose::TraceStream) unsigned char streamSpace[sizeof(Diagnose::TraceStream)];
  // Declared outside the try block, so the registered copy is not destroyed before the signals are
  // raised.
  viz::auto_object<viz::exception> copy;
  try {
    Diagnose::TraceStream* ts =
        new (streamSpace) Diagnose::TraceStream(TRACE_BASIS, Diagnose::Trace_Error, file, line);
    if (!isRegistered(reason)) {
      reason.copy(copy);
      copy->register_on_thread();
    }
    writeCrashText(*ts, file, line, detail, reason);
    if (getDebugBreakActive()) printMsg2StdErr(file, line, detail, reason);
  } catch (...) {
    // Nothing may keep the process from ending.
  }
  // SIGABRT may be ignored, or its handler may return; SIGSEGV is then the next attempt, and the
  // loop keeps the promise of [[noreturn]].
  for (;;) {
    ::raise(SIGABRT);
    ::raise(SIGSEGV);
  }
}

[[noreturn]] void crashWithCode(const char* file, int line, const viz::error_code& code,
                                const char* reasonText, const char* detail, const void* caller) {
  viz::exception e(file, line, code, caller);
  e << viz::msgarg_text("reason", reasonText);
  if (detail != nullptr) e << viz::msgarg_text("detail", detail);
  // The detail is already an argument of the exception; passing it on here as well would print it
  // twice.
  coreCrash(file, line, nullptr, e);
}

}  // namespace

void crashImpl(const char* file, int line, const char* detail, const viz::exception& reason) {
  coreCrash(file, line, detail, reason);
}

void crashImpl(const char* file, int line, const viz::exception& reason) {
  coreCrash(file, line, nullptr, reason);
}

void crashImpl(const char* file, int line, const char* detail, const viz::bad_alloc& reason) {
  coreCrash(file, line, detail, reason);
}

void crashImpl(const char* file, int line, const viz::bad_alloc& reason) {
  coreCrash(file, line, nullptr, reason);
}

void crashImpl(const char* file, int line, const char* reason) {
  // The return address has to be taken here, where it lies in the code that called crashImpl;
  // inside crashWithCode it would point back into this function.
  crashWithCode(file, line, ERR_BASE_CRASH, reason, nullptr, __builtin_return_address(0));
}

void crashImpl(const char* file, int line, const std::exception& reason) {
  crashWithCode(file, line, ERR_BASE_CRASH, reason.what(), nullptr, __builtin_return_address(0));
}

void crashImpl(const char* file, int line, const char* detail, const std::exception& reason) {
  crashWithCode(file, line, ERR_BASE_CRASH_DETAIL, reason.what(), detail,
                __builtin_return_address(0));
}

// ---- Explicit debug break ----

namespace impl {

// Flushes the trace even when breaks are off, then tells dbgBreak which way to go. The message is
// written before the stop, while the process can still print.
DebugBreakHelper::DebugBreakState DebugBreakHelper::debugBreakPrepare() {
  Diagnose::TraceStream::flushTrace();
  if (!getDebugBreakActive()) return BREAK_CONTINUE;
  Diagnose::CrashDumpCerr cerr;
  viz::basic_ostream<char>& os = cerr.cErr();
  os << "DEBUGBREAK: Process ";
  // An unknown program path must not swallow the rest of the message.
  const char* program = System::Environment::getExecutable(false);
  if (program != nullptr) os << program;
  os << " with PID " << static_cast<long>(System::ProcessInformation::getProcessID());
  const bool aborts = getDebugBreakAborts();
  if (aborts) {
    os << " stopped on breakpoint. Aborting (ZYR_DEBUG_BREAK set to abort).";
  } else {
    os << " stopped on breakpoint, you can attach debugger now.";
  }
  os << viz::endl;
  return aborts ? BREAK_STOP_ABORT : BREAK_STOP_INT3;
}

void DebugBreakHelper::stopProcessOnDebugBreak() { ::raise(SIGSTOP); }

void DebugBreakHelper::abortProcessOnDebugBreak() { ::raise(SIGABRT); }

}  // namespace impl
}  // namespace Basis

void dbgBreak() {
  switch (Basis::impl::DebugBreakHelper::debugBreakPrepare()) {
    case Basis::impl::DebugBreakHelper::BREAK_STOP_INT3:
#if defined(__x86_64__) || defined(__i386__)
      // With a debugger attached, execution can resume after this instruction and return to the
      // caller. Without one, the default action of the resulting SIGTRAP ends the process.
      __asm__ volatile("int3");
#else
      ::raise(SIGTRAP);
#endif
      break;
    case Basis::impl::DebugBreakHelper::BREAK_STOP_ABORT:
      Basis::impl::DebugBreakHelper::abortProcessOnDebugBreak();
      break;
    case Basis::impl::DebugBreakHelper::BREAK_CONTINUE:
      break;
  }
}
