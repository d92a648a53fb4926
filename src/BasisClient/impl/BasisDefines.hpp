/*
 * Ties constants to accessor functions through ErrorCodeRef, so that code can name an error
 * without creating its record. A constant holds nothing but a function address; the record comes
 * into being when the conversion, get() or error_no() calls through that address. In Crash.cpp,
 * for example, crashWithCode takes a `const viz::error_code&`, and handing it ERR_BASE_CRASH makes
 * that call. Accessor declaration, constant and the definition in BasisDefines.cpp belong
 * together, so a new code needs all three.
 */
#pragma once
// The error codes of the basis layer (2000001 to 2120006): number 20, a
// two-digit component block (00 FileAccess, 01 Synchronization, 04 Execution,
// 05 System, 10 Basis, 12 Diagnose) and a three-digit serial.
//
// Each code has an accessor <Namespace>__<NAME>() that registers the code on
// its first call (see viz/base/error_code.hpp), and a constant <NAME> in the
// component's namespace that converts to the same `const viz::error_code&`.
// Several codes are defined for completeness although nothing raises them.
// Message texts are kept exactly as they are, misspellings included: logs
// and callers match on them.

#include "viz/base/error_code.hpp"

namespace Basis {
namespace impl {

// A named error code that registers itself when first used.
struct ErrorCodeRef {
  // A plain function pointer, so a constant can be built at compile time without touching the
  // registry. It must not be null, because the members below call it unchecked; using a default
  // `ErrorCodeRef{}` would be undefined behaviour.
  const viz::error_code& (*accessor)();
  // Lets a constant stand where a `const viz::error_code&` parameter is expected. The compiler
  // applies it only when the target type is known: a template parameter deduces ErrorCodeRef
  // itself, and a member of error_code cannot be reached through the constant with a dot.
  operator const viz::error_code&() const { return accessor(); }  // NOLINT: converts on purpose
  // For the places where no conversion happens, such as an argument of a function template. It
  // gives the same object as the conversion.
  const viz::error_code& get() const { return accessor(); }
  // Asks the record for its number, so merely comparing numbers also registers the code.
  int error_no() const { return accessor().error_no(); }
};

}  // namespace impl
}  // namespace Basis

// The component is part of the function name because these accessors are declared at global scope,
// outside the component namespaces. The number behind each declaration is a plain comment that the
// compiler does not compare with BasisDefines.cpp, so a changed number has to be changed in both
// places.
const viz::error_code& FileAccess__ERR_FILE_GENERIC_ERROR();  // 2000001
const viz::error_code& Synchronization__ERR_SYS_MTX_GENERIC();  // 2010001
const viz::error_code& Synchronization__ERR_SYS_MTX_INIT();  // 2010002
const viz::error_code& Synchronization__ERR_SYS_MTX_LOCK();  // 2010003
const viz::error_code& Synchronization__ERR_SYS_MTX_UNLOCK();  // 2010004
const viz::error_code& Synchronization__ERR_SYS_MTX_LOCKED_BY_OTHER();  // 2010005
const viz::error_code& Synchronization__ERR_SYS_MTX_TIMEDLOCK();  // 2010006
const viz::error_code& Synchronization__ERR_SYS_MTX_RECURSIVELOCK();  // 2010007
const viz::error_code& Synchronization__ERR_SYS_SEM_GENERIC();  // 2010011
const viz::error_code& Synchronization__ERR_SYS_SEM_INIT();  // 2010012
const viz::error_code& Synchronization__ERR_SYS_SEM_DESTROY();  // 2010013
const viz::error_code& Synchronization__ERR_SYS_SEM_WAIT();  // 2010014
const viz::error_code& Synchronization__ERR_SYS_SEM_SIGNAL();  // 2010015
const viz::error_code& Synchronization__ERR_SYS_CONDVAR_INIT();  // 2010016
const viz::error_code& Synchronization__ERR_SYS_CONDVAR_DESTROY();  // 2010017
const viz::error_code& Synchronization__ERR_SYS_CONDVAR_WAIT();  // 2010018
const viz::error_code& Synchronization__ERR_SYS_CONDVAR_SIGNAL();  // 2010019
const viz::error_code& Synchronization__ERR_MUTEX_LOCKED_UNEXPECTED();  // 2010025
const viz::error_code& Synchronization__ERR_RWLOCK_NOTINTEND();  // 2010043
const viz::error_code& Synchronization__ERR_RWLOCK_NOTEXCLUSIVE();  // 2010044
const viz::error_code& Synchronization__ERR_RWLOCK_LOCKED_UNEXPECTED();  // 2010046
const viz::error_code& Synchronization__ERR_RWLOCK_NOTENOUGH_SHARED();  // 2010047
const viz::error_code& Synchronization__ERR_RWLOCK_TOOMANY_SHARED();  // 2010048
const viz::error_code& Synchronization__ERR_SYS_RW_LOCK();  // 2010080
const viz::error_code& Synchronization__ERR_SYS_RW_LOCKED_UNEXPECTED();  // 2010081
const viz::error_code& Synchronization__ERR_SYS_EVENT_LOCK();  // 2010090
const viz::error_code& Execution__ERR_EXEC_THREAD_JOIN_ERR();  // 2040002
const viz::error_code& System__ERR_SYS_GENERIC();  // 2050001
const viz::error_code& System__ERR_SYS_MEMORYMAP_OPEN_ERR();  // 2050030
const viz::error_code& System__ERR_SYS_MEMORYMAP_FLUSH_ERR();  // 2050032
const viz::error_code& System__ERR_SYS_MEMORYMAP_FLUSHINVALID_ERR();  // 2050033
const viz::error_code& Basis__ERR_BASE_CRASH();  // 2100002
const viz::error_code& Basis__ERR_BASE_CRASH_DETAIL();  // 2100003
const viz::error_code& Basis__ERR_BASE_TIMESTAMP();  // 2100004
const viz::error_code& Diagnose__ERR_DIAGNOSE_FILE_CANNOT_OPEN();  // 2120002
const viz::error_code& Diagnose__ERR_DIAGNOSE_DUP_TOPIC_ERROR();  // 2120003
const viz::error_code& Diagnose__ERR_DIAGNOSE_UNKNOWN_TRACE_LEVEL_ERROR();  // 2120004
const viz::error_code& Diagnose__ERR_DIAGNOSE_UNKNOWN_TRACE_LEVEL_STR_ERROR();  // 2120005
const viz::error_code& Diagnose__ERR_DIAGNOSE_UNKNOWN_TRACE_TOPIC_ERROR();  // 2120006

namespace FileAccess {
// `inline` gives one object for all source files that include this header, and `constexpr` fixes
// its value before any static constructor runs. Static initialisers in other files can therefore
// use the constant.
inline constexpr Basis::impl::ErrorCodeRef ERR_FILE_GENERIC_ERROR{&FileAccess__ERR_FILE_GENERIC_ERROR};
}  // namespace FileAccess

namespace Synchronization {
// The pairing is by hand: the accessors share one signature, so a constant bound to a neighbour's
// accessor still compiles and then reports the wrong number and text. In a new line, the name on
// the left has to match the end of the accessor's name.
inline constexpr Basis::impl::ErrorCodeRef ERR_SYS_MTX_GENERIC{&Synchronization__ERR_SYS_MTX_GENERIC};
inline constexpr Basis::impl::ErrorCodeRef ERR_SYS_MTX_INIT{&Synchronization__ERR_SYS_MTX_INIT};
inline constexpr Basis::impl::ErrorCodeRef ERR_SYS_MTX_LOCK{&Synchronization__ERR_SYS_MTX_LOCK};
inline constexpr Basis::impl::ErrorCodeRef ERR_SYS_MTX_UNLOCK{&Synchronization__ERR_SYS_MTX_UNLOCK};
inline constexpr Basis::impl::ErrorCodeRef ERR_SYS_MTX_LOCKED_BY_OTHER{&Synchronization__ERR_SYS_MTX_LOCKED_BY_OTHER};
inline constexpr Basis::impl::ErrorCodeRef ERR_SYS_MTX_TIMEDLOCK{&Synchronization__ERR_SYS_MTX_TIMEDLOCK};
inline constexpr Basis::impl::ErrorCodeRef ERR_SYS_MTX_RECURSIVELOCK{&Synchronization__ERR_SYS_MTX_RECURSIVELOCK};
inline constexpr Basis::impl::ErrorCodeRef ERR_SYS_SEM_GENERIC{&Synchronization__ERR_SYS_SEM_GENERIC};
inline constexpr Basis::impl::ErrorCodeRef ERR_SYS_SEM_INIT{&Synchronization__ERR_SYS_SEM_INIT};
inline constexpr Basis::impl::ErrorCodeRef ERR_SYS_SEM_DESTROY{&Synchronization__ERR_SYS_SEM_DESTROY};
inline constexpr Basis::impl::ErrorCodeRef ERR_SYS_SEM_WAIT{&Synchronization__ERR_SYS_SEM_WAIT};
inline constexpr Basis::impl::ErrorCodeRef ERR_SYS_SEM_SIGNAL{&Synchronization__ERR_SYS_SEM_SIGNAL};
inline constexpr Basis::impl::ErrorCodeRef ERR_SYS_CONDVAR_INIT{&Synchronization__ERR_SYS_CONDVAR_INIT};
inline constexpr Basis::impl::ErrorCodeRef ERR_SYS_CONDVAR_DESTROY{&Synchronization__ERR_SYS_CONDVAR_DESTROY};
inline constexpr Basis::impl::ErrorCodeRef ERR_SYS_CONDVAR_WAIT{&Synchronization__ERR_SYS_CONDVAR_WAIT};
inline constexpr Basis::impl::ErrorCodeRef ERR_SYS_CONDVAR_SIGNAL{&Synchronization__ERR_SYS_CONDVAR_SIGNAL};
inline constexpr Basis::impl::ErrorCodeRef ERR_MUTEX_LOCKED_UNEXPECTED{&Synchronization__ERR_MUTEX_LOCKED_UNEXPECTED};
inline constexpr Basis::impl::ErrorCodeRef ERR_RWLOCK_NOTINTEND{&Synchronization__ERR_RWLOCK_NOTINTEND};
inline constexpr Basis::impl::ErrorCodeRef ERR_RWLOCK_NOTEXCLUSIVE{&Synchronization__ERR_RWLOCK_NOTEXCLUSIVE};
inline constexpr Basis::impl::ErrorCodeRef ERR_RWLOCK_LOCKED_UNEXPECTED{&Synchronization__ERR_RWLOCK_LOCKED_UNEXPECTED};
inline constexpr Basis::impl::ErrorCodeRef ERR_RWLOCK_NOTENOUGH_SHARED{&Synchronization__ERR_RWLOCK_NOTENOUGH_SHARED};
inline constexpr Basis::impl::ErrorCodeRef ERR_RWLOCK_TOOMANY_SHARED{&Synchronization__ERR_RWLOCK_TOOMANY_SHARED};
inline constexpr Basis::impl::ErrorCodeRef ERR_SYS_RW_LOCK{&Synchronization__ERR_SYS_RW_LOCK};
inline constexpr Basis::impl::ErrorCodeRef ERR_SYS_RW_LOCKED_UNEXPECTED{&Synchronization__ERR_SYS_RW_LOCKED_UNEXPECTED};
inline constexpr Basis::impl::ErrorCodeRef ERR_SYS_EVENT_LOCK{&Synchronization__ERR_SYS_EVENT_LOCK};
}  // namespace Synchronization

namespace Execution {
inline constexpr Basis::impl::ErrorCodeRef ERR_EXEC_THREAD_JOIN_ERR{&Execution__ERR_EXEC_THREAD_JOIN_ERR};
}  // namespace Execution

namespace System {
// The ERR_SYS_ prefix does not tell the component, as constants in Synchronization use it too;
// outside namespace System this one is written System::ERR_SYS_GENERIC.
inline constexpr Basis::impl::ErrorCodeRef ERR_SYS_GENERIC{&System__ERR_SYS_GENERIC};
inline constexpr Basis::impl::ErrorCodeRef ERR_SYS_MEMORYMAP_OPEN_ERR{&System__ERR_SYS_MEMORYMAP_OPEN_ERR};
inline constexpr Basis::impl::ErrorCodeRef ERR_SYS_MEMORYMAP_FLUSH_ERR{&System__ERR_SYS_MEMORYMAP_FLUSH_ERR};
inline constexpr Basis::impl::ErrorCodeRef ERR_SYS_MEMORYMAP_FLUSHINVALID_ERR{&System__ERR_SYS_MEMORYMAP_FLUSHINVALID_ERR};
}  // namespace System

namespace Basis {
// Crash.cpp uses this constant for a bare reason and ERR_BASE_CRASH_DETAIL when a standard
// exception comes with a detail. Both texts need the argument reason, the second also detail.
inline constexpr Basis::impl::ErrorCodeRef ERR_BASE_CRASH{&Basis__ERR_BASE_CRASH};
inline constexpr Basis::impl::ErrorCodeRef ERR_BASE_CRASH_DETAIL{&Basis__ERR_BASE_CRASH_DETAIL};
inline constexpr Basis::impl::ErrorCodeRef ERR_BASE_TIMESTAMP{&Basis__ERR_BASE_TIMESTAMP};
}  // namespace Basis

namespace Diagnose {
// The `&` takes the accessor's address without calling it, so including this header registers
// nothing.
inline constexpr Basis::impl::ErrorCodeRef ERR_DIAGNOSE_FILE_CANNOT_OPEN{&Diagnose__ERR_DIAGNOSE_FILE_CANNOT_OPEN};
inline constexpr Basis::impl::ErrorCodeRef ERR_DIAGNOSE_DUP_TOPIC_ERROR{&Diagnose__ERR_DIAGNOSE_DUP_TOPIC_ERROR};
inline constexpr Basis::impl::ErrorCodeRef ERR_DIAGNOSE_UNKNOWN_TRACE_LEVEL_ERROR{&Diagnose__ERR_DIAGNOSE_UNKNOWN_TRACE_LEVEL_ERROR};
inline constexpr Basis::impl::ErrorCodeRef ERR_DIAGNOSE_UNKNOWN_TRACE_LEVEL_STR_ERROR{&Diagnose__ERR_DIAGNOSE_UNKNOWN_TRACE_LEVEL_STR_ERROR};
inline constexpr Basis::impl::ErrorCodeRef ERR_DIAGNOSE_UNKNOWN_TRACE_TOPIC_ERROR{&Diagnose__ERR_DIAGNOSE_UNKNOWN_TRACE_TOPIC_ERROR};
}  // namespace Diagnose
