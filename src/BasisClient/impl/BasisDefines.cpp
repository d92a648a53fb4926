/*
 * Defines the error records of the basis layer, one per accessor function. The accessors work
 * alike: a function-local static builds the record from its number, message text and name, and a
 * reference to it is handed out on this and later calls. The constants in BasisDefines.hpp call
 * these functions through a pointer, so the first use of a constant is what builds its record.
 * Parts of a text between dollar signs are places for arguments that the raising code attaches by
 * name, as Crash.cpp does with reason and detail.
 */
#include "BasisClient/impl/BasisDefines.hpp"

// Each record links itself into the registry on its accessor's first call,
// so a code that is never raised is never registered.

const viz::error_code& FileAccess__ERR_FILE_GENERIC_ERROR() {
  // C++ builds a local static once, even when several threads make the first call together, and
  // later calls skip the construction. Being local also lets code that runs during static
  // initialisation use the record, since it does not depend on the order in which source files are
  // initialised.
  static const viz::impl::ErrorCodeImpl code(2000001, "Generic file error", "ERR_FILE_GENERIC_ERROR");
  return code;
}

// The digits after the leading 2 give the component and then the serial: 2010001 reads as 2, 01
// for Synchronization, 0001. Texts for failed system calls share the argument names sysrc and
// sysmsg, so raising code can attach them the same way whichever of these codes it picks.
const viz::error_code& Synchronization__ERR_SYS_MTX_GENERIC() {
  static const viz::impl::ErrorCodeImpl code(2010001, "Error in SystemMutex generic: rc=$sysrc$: $sysmsg$", "ERR_SYS_MTX_GENERIC");
  return code;
}

const viz::error_code& Synchronization__ERR_SYS_MTX_INIT() {
  static const viz::impl::ErrorCodeImpl code(2010002, "Error in SystemMutex init: rc=$sysrc$: $sysmsg$", "ERR_SYS_MTX_INIT");
  return code;
}

const viz::error_code& Synchronization__ERR_SYS_MTX_LOCK() {
  static const viz::impl::ErrorCodeImpl code(2010003, "Error in SystemMutex lock: rc=$sysrc$: $sysmsg$", "ERR_SYS_MTX_LOCK");
  return code;
}

const viz::error_code& Synchronization__ERR_SYS_MTX_UNLOCK() {
  static const viz::impl::ErrorCodeImpl code(2010004, "Error in SystemMutex unlock: rc=$sysrc$: $sysmsg$", "ERR_SYS_MTX_UNLOCK");
  return code;
}

// Reports a conflict over ownership, so the text has places for the owner and the lock count where
// its neighbours have a system return code. The words between the dollar signs are argument names,
// and the m_ prefix is part of them.
const viz::error_code& Synchronization__ERR_SYS_MTX_LOCKED_BY_OTHER() {
  static const viz::impl::ErrorCodeImpl code(2010005, "Error in SystemMutex locked by other thread/task $m_pOwner$ $m_lockCount$", "ERR_SYS_MTX_LOCKED_BY_OTHER");
  return code;
}

const viz::error_code& Synchronization__ERR_SYS_MTX_TIMEDLOCK() {
  static const viz::impl::ErrorCodeImpl code(2010006, "Error in TimedSystemMutex timedlock: rc=$sysrc$: $sysmsg$", "ERR_SYS_MTX_TIMEDLOCK");
  return code;
}

// The text has no placeholders, so it is complete without arguments.
const viz::error_code& Synchronization__ERR_SYS_MTX_RECURSIVELOCK() {
  static const viz::impl::ErrorCodeImpl code(2010007, "Error in TimedSystemMutex the mutex is already locked by this thread", "ERR_SYS_MTX_RECURSIVELOCK");
  return code;
}

const viz::error_code& Synchronization__ERR_SYS_SEM_GENERIC() {
  static const viz::impl::ErrorCodeImpl code(2010011, "Error in SystemSemaphore generic: rc=$sysrc$: $sysmsg$", "ERR_SYS_SEM_GENERIC");
  return code;
}

const viz::error_code& Synchronization__ERR_SYS_SEM_INIT() {
  static const viz::impl::ErrorCodeImpl code(2010012, "Error in SystemSemaphore init: rc=$sysrc$: $sysmsg$", "ERR_SYS_SEM_INIT");
  return code;
}

const viz::error_code& Synchronization__ERR_SYS_SEM_DESTROY() {
  static const viz::impl::ErrorCodeImpl code(2010013, "Error in SystemSemaphore destroy: rc=$sysrc$: $sysmsg$", "ERR_SYS_SEM_DESTROY");
  return code;
}

const viz::error_code& Synchronization__ERR_SYS_SEM_WAIT() {
  static const viz::impl::ErrorCodeImpl code(2010014, "Error in SystemSemaphore wait: rc=$sysrc$: $sysmsg$", "ERR_SYS_SEM_WAIT");
  return code;
}

const viz::error_code& Synchronization__ERR_SYS_SEM_SIGNAL() {
  static const viz::impl::ErrorCodeImpl code(2010015, "Error in SystemSemaphore signal: rc=$sysrc$: $sysmsg$", "ERR_SYS_SEM_SIGNAL");
  return code;
}

// The numbers continue directly from the semaphore codes: 2010015 is the last of those and 2010016
// the first here, so the semaphore group cannot grow at its end.
const viz::error_code& Synchronization__ERR_SYS_CONDVAR_INIT() {
  static const viz::impl::ErrorCodeImpl code(2010016, "Error in SystemCondVariable init: rc=$sysrc$: $sysmsg$", "ERR_SYS_CONDVAR_INIT");
  return code;
}

const viz::error_code& Synchronization__ERR_SYS_CONDVAR_DESTROY() {
  static const viz::impl::ErrorCodeImpl code(2010017, "Error in SystemCondVariable destroy: rc=$sysrc$: $sysmsg$", "ERR_SYS_CONDVAR_DESTROY");
  return code;
}

const viz::error_code& Synchronization__ERR_SYS_CONDVAR_WAIT() {
  static const viz::impl::ErrorCodeImpl code(2010018, "Error in SystemCondVariable wait: rc=$sysrc$: $sysmsg$", "ERR_SYS_CONDVAR_WAIT");
  return code;
}

const viz::error_code& Synchronization__ERR_SYS_CONDVAR_SIGNAL() {
  static const viz::impl::ErrorCodeImpl code(2010019, "Error in SystemCondVariable signal: rc=$sysrc$: $sysmsg$", "ERR_SYS_CONDVAR_SIGNAL");
  return code;
}

const viz::error_code& Synchronization__ERR_MUTEX_LOCKED_UNEXPECTED() {
  static const viz::impl::ErrorCodeImpl code(2010025, "Error in Mutex destructor: locked unexpected lockCount=$lockCount$ owner=$owner$ ownerName=$ownerName$", "ERR_MUTEX_LOCKED_UNEXPECTED");
  return code;
}

const viz::error_code& Synchronization__ERR_RWLOCK_NOTINTEND() {
  static const viz::impl::ErrorCodeImpl code(2010043, "Error in RWLock not locked intend", "ERR_RWLOCK_NOTINTEND");
  return code;
}

const viz::error_code& Synchronization__ERR_RWLOCK_NOTEXCLUSIVE() {
  static const viz::impl::ErrorCodeImpl code(2010044, "Error in RWLock not locked exclusive", "ERR_RWLOCK_NOTEXCLUSIVE");
  return code;
}

const viz::error_code& Synchronization__ERR_RWLOCK_LOCKED_UNEXPECTED() {
  static const viz::impl::ErrorCodeImpl code(2010046, "Error in RWLock destructor: locked unexpected", "ERR_RWLOCK_LOCKED_UNEXPECTED");
  return code;
}

// This code and the next cover the two ends of the shared lock count: releasing more than are
// held, and taking more than the counter can hold.
const viz::error_code& Synchronization__ERR_RWLOCK_NOTENOUGH_SHARED() {
  static const viz::impl::ErrorCodeImpl code(2010047, "Error in RWLock not enough shared locks to unlock", "ERR_RWLOCK_NOTENOUGH_SHARED");
  return code;
}

const viz::error_code& Synchronization__ERR_RWLOCK_TOOMANY_SHARED() {
  static const viz::impl::ErrorCodeImpl code(2010048, "Error in RWLock too many shared locks, counter overflow", "ERR_RWLOCK_TOOMANY_SHARED");
  return code;
}

const viz::error_code& Synchronization__ERR_SYS_RW_LOCK() {
  static const viz::impl::ErrorCodeImpl code(2010080, "Error in SystemReadWriteLock rc=$sysrc$: $sysmsg$", "ERR_SYS_RW_LOCK");
  return code;
}

const viz::error_code& Synchronization__ERR_SYS_RW_LOCKED_UNEXPECTED() {
  static const viz::impl::ErrorCodeImpl code(2010081, "Error in SystemReadWriteLock locked unexpected $m_pOwner$ $m_Counter$", "ERR_SYS_RW_LOCKED_UNEXPECTED");
  return code;
}

const viz::error_code& Synchronization__ERR_SYS_EVENT_LOCK() {
  static const viz::impl::ErrorCodeImpl code(2010090, "Error in SystemEvent rc=$sysrc$: $sysmsg$", "ERR_SYS_EVENT_LOCK");
  return code;
}

const viz::error_code& Execution__ERR_EXEC_THREAD_JOIN_ERR() {
  static const viz::impl::ErrorCodeImpl code(2040002, "Thread join error: $reason$; $condition$", "ERR_EXEC_THREAD_JOIN_ERR");
  return code;
}

const viz::error_code& System__ERR_SYS_GENERIC() {
  static const viz::impl::ErrorCodeImpl code(2050001, "System error: $msg$, rc=$sysrc$: $sysmsg$", "ERR_SYS_GENERIC");
  return code;
}

const viz::error_code& System__ERR_SYS_MEMORYMAP_OPEN_ERR() {
  static const viz::impl::ErrorCodeImpl code(2050030, "Error open memory mapping $name$, rc=$sysrc$: $sysmsg$", "ERR_SYS_MEMORYMAP_OPEN_ERR");
  return code;
}

// Belongs to a flush that was attempted and failed, hence the system return code. The next code,
// 2050033, is for a mapping that is private or not writeable, and its text has the mapping's flags
// in place of rc.
const viz::error_code& System__ERR_SYS_MEMORYMAP_FLUSH_ERR() {
  static const viz::impl::ErrorCodeImpl code(2050032, "Error flush memory mapping $base$ $length$, rc=$sysrc$: $sysmsg$", "ERR_SYS_MEMORYMAP_FLUSH_ERR");
  return code;
}

const viz::error_code& System__ERR_SYS_MEMORYMAP_FLUSHINVALID_ERR() {
  static const viz::impl::ErrorCodeImpl code(2050033, "Error try to flush private or not writeable memory mapping $base$ , $length$ , $flags$", "ERR_SYS_MEMORYMAP_FLUSHINVALID_ERR");
  return code;
}

// The whole text is one placeholder, so the message is exactly what crashImpl was given: the
// reason string, or what() of a standard exception.
const viz::error_code& Basis__ERR_BASE_CRASH() {
  static const viz::impl::ErrorCodeImpl code(2100002, "$reason$", "ERR_BASE_CRASH");
  return code;
}

// Chosen when a standard exception comes with a detail. With what() "bad cast" and detail
// "loading" the text reads "bad cast (loading)".
const viz::error_code& Basis__ERR_BASE_CRASH_DETAIL() {
  static const viz::impl::ErrorCodeImpl code(2100003, "$reason$ ($detail$)", "ERR_BASE_CRASH_DETAIL");
  return code;
}

const viz::error_code& Basis__ERR_BASE_TIMESTAMP() {
  static const viz::impl::ErrorCodeImpl code(2100004, "Invaild or unknown timestamp format: $timestamp$", "ERR_BASE_TIMESTAMP");
  return code;
}

const viz::error_code& Diagnose__ERR_DIAGNOSE_FILE_CANNOT_OPEN() {
  static const viz::impl::ErrorCodeImpl code(2120002, "Cannot open file $file$, rc=$sysrc$: $sysmsg$", "ERR_DIAGNOSE_FILE_CANNOT_OPEN");
  return code;
}

const viz::error_code& Diagnose__ERR_DIAGNOSE_DUP_TOPIC_ERROR() {
  static const viz::impl::ErrorCodeImpl code(2120003, "Duplicate Topic: $topic$", "ERR_DIAGNOSE_DUP_TOPIC_ERROR");
  return code;
}

// Shares the argument name level with the next code; the number, 2120004 against 2120005, and the
// text tell an unknown level from an unknown level string.
const viz::error_code& Diagnose__ERR_DIAGNOSE_UNKNOWN_TRACE_LEVEL_ERROR() {
  static const viz::impl::ErrorCodeImpl code(2120004, "Unknown TraceLevel: $level$", "ERR_DIAGNOSE_UNKNOWN_TRACE_LEVEL_ERROR");
  return code;
}

const viz::error_code& Diagnose__ERR_DIAGNOSE_UNKNOWN_TRACE_LEVEL_STR_ERROR() {
  static const viz::impl::ErrorCodeImpl code(2120005, "Unknown TraceLevel String: $level$", "ERR_DIAGNOSE_UNKNOWN_TRACE_LEVEL_STR_ERROR");
  return code;
}

const viz::error_code& Diagnose__ERR_DIAGNOSE_UNKNOWN_TRACE_TOPIC_ERROR() {
  static const viz::impl::ErrorCodeImpl code(2120006, "Unknown TraceTopic: $topic$", "ERR_DIAGNOSE_UNKNOWN_TRACE_TOPIC_ERROR");
  return code;
}
