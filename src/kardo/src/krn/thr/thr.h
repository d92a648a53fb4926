#pragma once
// Thread library of the kernel C library: threads, thread keys, counters and
// locks over POSIX threads. Every operation reports a THR_ERR_TYPE; POSIX error
// numbers never leak out.
//
// Two modes. Until ThrProcInit has run the process counts as "not threaded":
// plain mutexes (THR_MTX_TYPE), critical sections (THR_CS_TYPE) and events then
// return THR_ERR_OK without locking or waiting, and thread creation, waiting,
// exit codes, signals, cancelling and detaching return THR_ERR_NOT_INITED.
// Recursive mutexes (THR_RECMTX_TYPE) and thread keys work in both modes.
//
// Which lock to take for a plain, non-recursive critical section:
//   - THR_RECMTX_TYPE (ThrRecMtxInit / ThrRecMtxLock / ThrRecMtxUnlock) when
//     other threads must really be kept out whatever the mode. This client never
//     calls ThrProcInit, so this is the only lock here that always excludes. A
//     process-wide one can be defined statically with THR_RECMTX_INITIALIZER, so
//     no first-use initialisation race exists. Using it non-recursively is fine.
//   - THR_CS_TYPE (ThrCSLock / ThrCSUnlock) only where excluding threads is
//     wanted once the process has been declared threaded: a zero-filled static
//     section is valid and is initialised by its first lock, but until
//     ThrProcInit it does not lock at all.
// Unlocking a recursive mutex or critical section more often than it was locked
// writes a PANIC line to standard error and aborts the process.
//
// Time-outs are signed 32-bit milliseconds: -1 waits without limit, 0 does not
// wait.

#include <pthread.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
  THR_ERR_OK = 0,
  THR_ERR_ALIVE = 1,
  THR_ERR_BAD_PARM = 2,
  THR_ERR_EXISTS = 3,
  THR_ERR_INTERNAL = 4,
  THR_ERR_INVALID_ID = 5,
  THR_ERR_INVALID_KEY = 6,
  THR_ERR_NO_MEMORY = 7,
  THR_ERR_NOT_INITED = 8,
  THR_ERR_NOT_LOCKED = 9,
  THR_ERR_NOT_OWNER = 10,
  THR_ERR_NOT_SUPPORTED = 11,
  THR_ERR_OS = 12,
  THR_ERR_WOULD_DEADLK = 13,
  THR_ERR_NO_RESOURCE = 14,
  THR_ERR_TIMEOUT = 15
} THR_ERR_TYPE;

// The POSIX thread id; the library id and the OS id are the same value here.
typedef uint64_t THR_ID_TYPE;
typedef uint64_t THR_OS_ID;
// The invalid id; given to ThrWait it means "all other threads".
#define THR_INVALID_ID ((THR_ID_TYPE)0xFFFFFFFFu)

// A POSIX thread key. A key variable must start as THR_INVALID_KEY (-1): any
// other value that is not a key of this library is taken as garbage and
// discarded, but 0 can be a real key of someone else.
typedef int32_t THR_KEY_TYPE;
#define THR_INVALID_KEY ((THR_KEY_TYPE)-1)

// Room for ThrId2Str: the longest unsigned 64-bit decimal and its terminator.
#define THR_ID_STR_LEN 21

// Start routine and exit code of a thread: the POSIX ones.
typedef void* (*THR_START_ROUTINE)(void*);
typedef void* THR_EXIT_CODE;
typedef void (*THR_KEY_DESTRUCTOR)(void*);

typedef struct {
  int scope;          // 1 system scope, 2 process scope, others the system default
  int detachedstate;  // 2 detached; 0 and 1 joinable
  size_t stacksize;   // bytes; 0 = the system default, but at least 512 KiB
} THR_ATTRIB;

typedef pthread_mutex_t THR_MTX_TYPE;

typedef struct {
  int depth;              // lock count
  THR_ID_TYPE owner;      // THR_INVALID_ID after initialisation
  pthread_mutex_t mutex;  // of the recursive kind
  char* userid;           // owned copy of the tag, or null
} THR_RECMTX_TYPE;

// A statically initialised recursive mutex without tag; needs no ThrRecMtxInit.
// Available in C++ and in C compiled with _GNU_SOURCE.
#ifdef PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP
#define THR_RECMTX_INITIALIZER \
  { 0, THR_INVALID_ID, PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP, NULL }
#endif

// The marker value of an initialised critical section ("DONE").
#define THR_CS_INIT_DONE 0x444F4E45

// A zero-filled critical section is valid: its first lock initialises it.
typedef struct {
  int cs_init_done;        // THR_CS_INIT_DONE once initialised
  int depth;               // lock count
  THR_ID_TYPE owner;       // THR_INVALID_ID after initialisation
  pthread_mutex_t thr_cs;  // of the recursive kind
  char* userid;            // owned copy of the tag, or null
} THR_CS_TYPE;

typedef struct {
  pthread_cond_t cv;
  pthread_mutex_t mutex;
  int state;  // 1 set, 0 reset
} THR_EVT_TYPE;

typedef struct {
  THR_MTX_TYPE mutex;
  THR_EVT_TYPE signal;
  int count;
} THR_SEM_TYPE;

typedef struct {
  THR_MTX_TYPE mutex;
  THR_EVT_TYPE signal_readers;
  THR_EVT_TYPE signal_writers;
  int lock;  // 0 free, n > 0 held by n readers, -1 held by a writer
  int writers_waiting;
} THR_RWL_TYPE;

// ---- Library state ----

// Marks the library as part of a shared library: an initialisation after this
// registers no exit handler.
void ThrSharedLibraryAware(void);
// Initialises the library once; safe to call from several threads at once.
THR_ERR_TYPE ThrIProcInit(void);
// ThrIProcInit, then declares the process threaded.
THR_ERR_TYPE ThrProcInit(void);
int ThrIsThreaded(void);
// Tears the library down again (thread table, its own mutexes, both flags).
THR_ERR_TYPE ThrProcExit(void);
// The fixed English text of a result code; never null.
const char* ThrErrToStr(THR_ERR_TYPE err);

THR_ERR_TYPE ThrPModInit(void);
THR_ERR_TYPE ThrPModExit(void);
THR_ERR_TYPE ThrIInit(void);
THR_ERR_TYPE ThrIExit(void);
void ThrCleanupKeyMem(void);
void* ThrMalloc(size_t size, int caller_id, int seed);
THR_ERR_TYPE ThrFree(void* ptr);

// Add or subtract 1, or store, and return the new value (locked when threaded).
uint64_t ThrVarIncrement(uint64_t* var);
uint64_t ThrVarDecrement(uint64_t* var);
uint64_t ThrVarSet(uint64_t* var, uint64_t value);

// ---- Thread ids and threads ----

THR_ID_TYPE ThrGetCurrentId(void);
int ThrIdEqual(THR_ID_TYPE a, THR_ID_TYPE b);
// Writes the id in decimal into buf (THR_ID_STR_LEN bytes) and returns buf.
char* ThrId2Str(char* buf, THR_ID_TYPE id);
// Removes the calling thread's entry from the thread table.
THR_ERR_TYPE ThrCleanup(void);

THR_ERR_TYPE ThrCreate(THR_START_ROUTINE start, void* arg, THR_ID_TYPE* id);
// A stack size below 16,384 bytes is raised to 16,384.
THR_ERR_TYPE ThrCreate2(const THR_ATTRIB* attrib, THR_START_ROUTINE start,
                        void* arg, THR_ID_TYPE* id);
// THR_INVALID_ID waits for all other threads of the table.
THR_ERR_TYPE ThrWait(THR_ID_TYPE id, THR_EXIT_CODE* exit_code);
// Waits until any one other thread of the table ends (polls once a second).
THR_ERR_TYPE ThrWaitAll(THR_ID_TYPE* id, THR_EXIT_CODE* exit_code);
THR_ERR_TYPE ThrExitCode(THR_ID_TYPE id, THR_EXIT_CODE* exit_code);
void ThrExit(THR_EXIT_CODE exit_code);
THR_ERR_TYPE ThrKill(THR_ID_TYPE id, int sig);
THR_ERR_TYPE ThrCancel(THR_ID_TYPE id);
THR_ERR_TYPE ThrDetach(THR_ID_TYPE id);

// ---- Thread keys ----
// Creation is serialised in both modes, so two threads that first use one key
// variable at the same moment get the same key.

THR_ERR_TYPE ThrKeyGet(THR_KEY_TYPE* key, THR_KEY_DESTRUCTOR destructor);
THR_ERR_TYPE ThrKeyDel(THR_KEY_TYPE* key);
// The calling thread's value; a key variable holding -1 gets its key first.
void* ThrKeyVarGet(THR_KEY_TYPE* key);
THR_ERR_TYPE ThrKeyVarSet(THR_KEY_TYPE* key, void* value);

// ---- Plain mutexes (lock only when threaded) ----

THR_ERR_TYPE ThrMtxInit(THR_MTX_TYPE* mtx, const char* tag);
THR_ERR_TYPE ThrMtxLock(THR_MTX_TYPE* mtx);
THR_ERR_TYPE ThrMtxUnlock(THR_MTX_TYPE* mtx);
// THR_ERR_NOT_OWNER when the mutex cannot be taken at once.
THR_ERR_TYPE ThrMtxTryLock(THR_MTX_TYPE* mtx);
THR_ERR_TYPE ThrMtxDelete(THR_MTX_TYPE* mtx);

// ---- Recursive mutexes (always lock) ----

THR_ERR_TYPE ThrRecMtxInit(THR_RECMTX_TYPE* mtx, const char* tag);
THR_ERR_TYPE ThrRecMtxLock(THR_RECMTX_TYPE* mtx);
THR_ERR_TYPE ThrRecMtxUnlock(THR_RECMTX_TYPE* mtx);
THR_ERR_TYPE ThrRecMtxDelete(THR_RECMTX_TYPE* mtx);

// ---- Critical sections (lock only when threaded) ----

THR_ERR_TYPE ThrCSInit2(THR_CS_TYPE* cs, const char* tag);
THR_ERR_TYPE ThrCSLock(THR_CS_TYPE* cs);
THR_ERR_TYPE ThrCSUnlock(THR_CS_TYPE* cs);
THR_ERR_TYPE ThrCSDelete(THR_CS_TYPE* cs);

// ---- Events ----

THR_ERR_TYPE ThrEvtInit(THR_EVT_TYPE* evt);
THR_ERR_TYPE ThrEvtSet(THR_EVT_TYPE* evt);
THR_ERR_TYPE ThrEvtReset(THR_EVT_TYPE* evt);
// Waits until the event is set and leaves it set.
THR_ERR_TYPE ThrEvtWait(THR_EVT_TYPE* evt, int32_t timeout_ms);
// Waits until the event is set and resets it: one set wakes one waiter.
THR_ERR_TYPE ThrEvtWaitReset(THR_EVT_TYPE* evt, int32_t timeout_ms);
THR_ERR_TYPE ThrEvtDelete(THR_EVT_TYPE* evt);

// ---- Read/write locks (writers preferred) ----
// Not threaded, the counts are kept but nothing blocks: a request that would
// have to wait gets THR_ERR_TIMEOUT for a time-out of 0, else
// THR_ERR_WOULD_DEADLK, since no wait could ever end.

THR_ERR_TYPE ThrRwlInit(THR_RWL_TYPE* rwl, const char* tag);
THR_ERR_TYPE ThrRwlSharedLock(THR_RWL_TYPE* rwl, int32_t timeout_ms);
THR_ERR_TYPE ThrRwlExclusiveLock(THR_RWL_TYPE* rwl, int32_t timeout_ms);
THR_ERR_TYPE ThrRwlUnlock(THR_RWL_TYPE* rwl);
THR_ERR_TYPE ThrRwlDelete(THR_RWL_TYPE* rwl);

// ---- Counting semaphores (down by 1 only) ----
// Not threaded, a down at a count of 0 gets THR_ERR_WOULD_DEADLK.

THR_ERR_TYPE ThrSemInit(THR_SEM_TYPE* sem, int count, const char* info);
THR_ERR_TYPE ThrSemDown(THR_SEM_TYPE* sem, int count);
THR_ERR_TYPE ThrSemUp(THR_SEM_TYPE* sem, int count);
THR_ERR_TYPE ThrSemDelete(THR_SEM_TYPE* sem);

#ifdef __cplusplus
}
#endif
