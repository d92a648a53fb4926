/*
 * Keeps a table of the process's threads and a table of thread keys on top of the POSIX layer.
 * ThrProcInit sets the library up and declares the process threaded; until then creating, waiting
 * for, signalling, cancelling or detaching a thread gives THR_ERR_NOT_INITED. ThrCreate2 enters a
 * thread in the table; waits, signals and cancels accept only listed ids, and an entry goes when
 * its thread is collected or cancelled. Keys need no initialisation and have a lock of their own.
 * Teardown empties the thread table but leaves the keys alone.
 */
#include "kardo/src/krn/thr/thr.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/select.h>

#include <atomic>

#include "kardo/src/krn/thr/thri.h"

namespace {

// One entry of the thread table.
struct THRI_HDL_ENTRY {
  THR_ID_TYPE id;
  // Same value as id for the threads entered here; ThrWaitAll polls by this one.
  THR_OS_ID os_id;
  // Changes only under cs_thrtab and together with thr_detached_count.
  unsigned char detached;
  THRI_HDL_ENTRY* next;
};

// One entry of the key table; the newest key stands first.
struct THRI_DEST_ENTRY {
  THR_KEY_DESTRUCTOR destructor;
  THR_KEY_TYPE key;
  // Leads to the next older key; null at the oldest.
  THRI_DEST_ENTRY* prev;
};

// Set only after both mutexes exist, so whoever reads true with acquire order may lock them
// without holding thr_init_lock.
std::atomic<bool> thr_init_done{false};
// Set by ThrProcInit alone. A library set up through ThrIProcInit has its tables but still refuses
// thread calls.
std::atomic<bool> thr_threaded{false};
// If set before the initialisation, no exit handler is registered and teardown needs an explicit
// ThrProcExit.
std::atomic<bool> thr_shr_lib{false};
// Stays true after a teardown, so that a later initialisation does not register the handler twice.
bool thr_exit_registered = false;  // guarded by thr_init_lock

// Serialises initialisation and teardown in both modes, so that two threads
// making their first call at the same moment initialise the library once.
pthread_mutex_t thr_init_lock = PTHREAD_MUTEX_INITIALIZER;

// The key table's lock. It is static and never destroyed, and it is taken in
// both modes: the first use of a key variable by two threads at once must end
// in one key, and a key's value must outlive a teardown of the library.
pthread_mutex_t cs_thrlib = PTHREAD_MUTEX_INITIALIZER;
THRI_DEST_ENTRY* thr_dest_table = nullptr;  // guarded by cs_thrlib

// Created by the initialisation, destroyed by ThrProcExit.
pthread_mutex_t cs_thrtab;
pthread_mutex_t cs_thrinc;

// State below is guarded by cs_thrtab.
THRI_HDL_ENTRY* thr_head_ptr = nullptr;
// Null exactly when the list is empty; ThrIIDSave relies on that to choose between head and
// append.
THRI_HDL_ENTRY* thr_tail_ptr = nullptr;
// Counts detached threads and the initialising thread too.
unsigned long thr_id_count = 0;
unsigned long thr_detached_count = 0;

// Guarded by cs_thrinc.
unsigned char thr_waitall_lock = 0;

// Indexed by the numeric error code, so the order must follow THR_ERR_TYPE.
const char* const kErrTexts[] = {
    "Operation completed successfully.",
    "Thread still alive.",
    "Invalid parameter passed.",
    "Attempt was made to initialize an item which already exists.",
    "Thread library internal error.",
    "Thread ID is invalid.",
    "Thread specific data key is invalid.",
    "Error occurred while attempting to allocate memory.",
    "Thread library not yet initialized.",
    "Attempt was made to unlock a critical section which is not currently locked.",
    "Attempt was made to unlock a critical section owned by another thread.",
    "Threads not supported on this platform.",
    "Operating system error occurred.",
    "Operation would cause the calling thread to deadlock.",
    "Operation failed due to lack of resources.",
    "Operation timed out.",
};

void thrAtExit() { (void)ThrProcExit(); }

// The caller holds cs_thrlib.
bool keyInTable(THR_KEY_TYPE key) {
  for (THRI_DEST_ENTRY* e = thr_dest_table; e != nullptr; e = e->prev) {
    if (e->key == key) return true;
  }
  return false;
}

// The caller holds cs_thrlib. link is the address of the pointer that leads to the current entry,
// so the first entry is unhooked in the same way as a later one. An unknown key changes nothing.
void keyTableRemove(THR_KEY_TYPE key) {
  THRI_DEST_ENTRY** link = &thr_dest_table;
  while (*link != nullptr) {
    if ((*link)->key == key) {
      THRI_DEST_ENTRY* gone = *link;
      *link = gone->prev;
      free(gone);
      return;
    }
    link = &(*link)->prev;
  }
}

// Pairs with the release stores in ThrKeyGet and ThrKeyDel, so the key variable can be read
// without the lock.
THR_KEY_TYPE loadKey(const THR_KEY_TYPE* key) {
  return __atomic_load_n(key, __ATOMIC_ACQUIRE);
}

// Sets or clears the "a wait for all or any threads runs" flag.
THR_ERR_TYPE enterWaitAll() {
  if (pthread_mutex_lock(&cs_thrinc) != 0) return THR_ERR_OS;
  THR_ERR_TYPE r = THR_ERR_OK;
  // A second wait is refused and not queued: the first waiter may be waiting for this very thread,
  // and blocking here could then hold up both.
  if (thr_waitall_lock) {
    r = THR_ERR_WOULD_DEADLK;
  } else {
    thr_waitall_lock = 1;
  }
  pthread_mutex_unlock(&cs_thrinc);
  return r;
}

// Must run on every way out after a successful enterWaitAll, or all later waits of this kind end
// with THR_ERR_WOULD_DEADLK.
void leaveWaitAll() {
  pthread_mutex_lock(&cs_thrinc);
  thr_waitall_lock = 0;
  pthread_mutex_unlock(&cs_thrinc);
}

// The first table entry that is not the caller, or THR_INVALID_ID in *id when
// the caller's entry is all that is left. False when the table lock failed.
bool pickOther(THR_ID_TYPE self, bool* found, THR_ID_TYPE* id) {
  if (pthread_mutex_lock(&cs_thrtab) != 0) return false;
  *found = false;
  THRI_HDL_ENTRY* e = thr_head_ptr;
  // If another thread stands first it is already the answer, so the caller needs skipping only at
  // the head.
  if (e != nullptr && e->id == self) e = e->next;
  if (e != nullptr) {
    *found = true;
    *id = e->id;
  }
  pthread_mutex_unlock(&cs_thrtab);
  return true;
}

// Picks afresh from the table in each round instead of walking it, because the table changes while
// a join blocks; threads entered meanwhile are waited for too. A failed wait does not end the
// loop: the last error is returned after the others have been tried.
THR_ERR_TYPE waitForAllOthers(THR_EXIT_CODE* exit_code) {
  THR_ERR_TYPE r = enterWaitAll();
  if (r != THR_ERR_OK) return r;
  const THR_ID_TYPE self = ThrGetCurrentId();
  THR_ERR_TYPE last_err = THR_ERR_OK;
  THR_EXIT_CODE last_code = nullptr;
  for (;;) {
    bool found = false;
    THR_ID_TYPE id = THR_INVALID_ID;
    if (!pickOther(self, &found, &id)) {
      last_err = THR_ERR_OS;
      break;
    }
    if (!found) break;
    // ThrWait would read this value as a request to wait for all threads, so it must not be passed
    // on.
    if (id == THR_INVALID_ID) {
      leaveWaitAll();
      return THR_ERR_INTERNAL;
    }
    THR_EXIT_CODE code = nullptr;
    THR_ERR_TYPE one = ThrWait(id, &code);
    if (one != THR_ERR_OK) {
      last_err = one;
      // An entry that neither a join nor the table removal got rid of would be
      // picked again forever.
      if (ThrIIDKnown(id)) (void)ThrIIDFree(id);
    }
    // A null code does not replace an earlier one: if the first thread ends with a pointer and the
    // second with null, the caller gets the first thread's pointer.
    if (code != nullptr) last_code = code;
  }
  leaveWaitAll();
  if (exit_code != nullptr) *exit_code = last_code;
  return last_err;
}

}  // namespace

extern "C" {

int ThrIIsInitDone(void) { return thr_init_done.load(std::memory_order_acquire) ? 1 : 0; }

void ThrSharedLibraryAware(void) { thr_shr_lib.store(true); }

THR_ERR_TYPE ThrIProcInit(void) {
  if (thr_init_done.load(std::memory_order_acquire)) return THR_ERR_OK;
  pthread_mutex_lock(&thr_init_lock);
  // Another thread may have finished the initialisation while this one waited for the lock. The
  // lock gives the ordering, so a relaxed load is enough.
  if (thr_init_done.load(std::memory_order_relaxed)) {
    pthread_mutex_unlock(&thr_init_lock);
    return THR_ERR_OK;
  }
  THR_ERR_TYPE r = ThrIInit();
  if (r == THR_ERR_OK) r = ThrPModInit();
  if (r != THR_ERR_OK) {
    pthread_mutex_unlock(&thr_init_lock);
    return r;
  }
  if (pthread_mutex_init(&cs_thrtab, nullptr) != 0) {
    pthread_mutex_unlock(&thr_init_lock);
    return THR_ERR_OS;
  }
  if (pthread_mutex_init(&cs_thrinc, nullptr) != 0) {
    // Undoes the first mutex, so that a later attempt can initialise both again.
    pthread_mutex_destroy(&cs_thrtab);
    pthread_mutex_unlock(&thr_init_lock);
    return THR_ERR_OS;
  }
  // The initialising thread gets an entry of its own. ThrIIDSave does not ask for the init flag,
  // so it can be used before the flag is set.
  const THR_ID_TYPE self = ThrGetCurrentId();
  (void)ThrIIDSave(self, self, 0);
  thr_init_done.store(true, std::memory_order_release);
  if (!thr_shr_lib.load() && !thr_exit_registered) {
    thr_exit_registered = atexit(thrAtExit) == 0;
  }
  pthread_mutex_unlock(&thr_init_lock);
  return THR_ERR_OK;
}

THR_ERR_TYPE ThrProcInit(void) {
  THR_ERR_TYPE r = ThrIProcInit();
  if (r == THR_ERR_OK) thr_threaded.store(true);
  return r;
}

int ThrIsThreaded(void) { return thr_threaded.load() ? 1 : 0; }

// Order matters: ThrIIDFree works only while the init flag is set, and the mutexes may go only
// after the flag is down. No other thread may be using the thread table by then. Running threads
// are neither joined nor stopped, they only lose their entries. Without a prior initialisation
// this does nothing and reports success.
THR_ERR_TYPE ThrProcExit(void) {
  pthread_mutex_lock(&thr_init_lock);
  if (thr_init_done.load()) {
    (void)ThrIIDFree(THR_INVALID_ID);
    (void)ThrIExit();
    (void)ThrPModExit();
    thr_threaded.store(false);
    thr_init_done.store(false);
    pthread_mutex_destroy(&cs_thrtab);
    pthread_mutex_destroy(&cs_thrinc);
    thr_waitall_lock = 0;
  }
  pthread_mutex_unlock(&thr_init_lock);
  return THR_ERR_OK;
}

const char* ThrErrToStr(THR_ERR_TYPE err) {
  const int code = static_cast<int>(err);
  // Any code outside the table gets a fixed text, so the result is never null.
  if (code < 0 || code >= static_cast<int>(sizeof kErrTexts / sizeof kErrTexts[0])) {
    return "Error code not defined by the thread library.";
  }
  return kErrTexts[code];
}

THR_ERR_TYPE ThrPModInit(void) { return THR_ERR_OK; }
THR_ERR_TYPE ThrPModExit(void) { return THR_ERR_OK; }
THR_ERR_TYPE ThrIInit(void) { return THR_ERR_OK; }
THR_ERR_TYPE ThrIExit(void) { return THR_ERR_OK; }
void ThrCleanupKeyMem(void) {}

void* ThrMalloc(size_t size, int caller_id, int seed) {
  (void)caller_id;
  (void)seed;
  return malloc(size);
}

THR_ERR_TYPE ThrFree(void* ptr) {
  free(ptr);
  return THR_ERR_OK;
}

// Atomic in both modes: a counter must not lose a step while the process has
// threads that it never declared.
uint64_t ThrVarIncrement(uint64_t* var) { return __atomic_add_fetch(var, 1, __ATOMIC_SEQ_CST); }
// Returns the value after the step; from 0 the unsigned counter wraps to its largest value.
uint64_t ThrVarDecrement(uint64_t* var) { return __atomic_sub_fetch(var, 1, __ATOMIC_SEQ_CST); }
uint64_t ThrVarSet(uint64_t* var, uint64_t value) {
  __atomic_store_n(var, value, __ATOMIC_SEQ_CST);
  return value;
}

// ---- Thread table ----

THR_ERR_TYPE ThrIIDSave(THR_ID_TYPE id, THR_OS_ID os_id, int detached) {
  // Allocated before the lock is taken, so a lack of memory leaves the table untouched. Ids
  // already in the table are not looked for.
  THRI_HDL_ENTRY* e = static_cast<THRI_HDL_ENTRY*>(malloc(sizeof(THRI_HDL_ENTRY)));
  if (e == nullptr) return THR_ERR_NO_MEMORY;
  e->id = id;
  e->os_id = os_id;
  e->detached = detached ? 1 : 0;
  e->next = nullptr;
  if (pthread_mutex_lock(&cs_thrtab) != 0) {
    free(e);
    return THR_ERR_OS;
  }
  if (thr_tail_ptr == nullptr) {
    thr_head_ptr = e;
  } else {
    thr_tail_ptr->next = e;
  }
  thr_tail_ptr = e;
  ++thr_id_count;
  if (e->detached) ++thr_detached_count;
  pthread_mutex_unlock(&cs_thrtab);
  return THR_ERR_OK;
}

// Removes the first entry with this id, or every entry when id is THR_INVALID_ID.
// THR_ERR_INVALID_ID means that nothing was removed, which includes emptying an empty table.
THR_ERR_TYPE ThrIIDFree(THR_ID_TYPE id) {
  if (!ThrIIsInitDone()) return THR_ERR_INVALID_ID;
  if (pthread_mutex_lock(&cs_thrtab) != 0) return THR_ERR_OS;
  bool removed = false;
  THRI_HDL_ENTRY* prev = nullptr;
  THRI_HDL_ENTRY* e = thr_head_ptr;
  while (e != nullptr) {
    // Read now, because e may be freed before the loop moves on.
    THRI_HDL_ENTRY* next = e->next;
    if (id == THR_INVALID_ID || e->id == id) {
      if (prev == nullptr) {
        thr_head_ptr = next;
      } else {
        prev->next = next;
      }
      // Removing the last entry moves the tail back to the entry before it, or to null when none
      // is left.
      if (thr_tail_ptr == e) thr_tail_ptr = prev;
      --thr_id_count;
      if (e->detached) --thr_detached_count;
      free(e);
      removed = true;
      if (id != THR_INVALID_ID) break;
    } else {
      // prev moves only past entries that stay, so it still links correctly after several removals
      // in a row.
      prev = e;
    }
    e = next;
  }
  pthread_mutex_unlock(&cs_thrtab);
  return removed ? THR_ERR_OK : THR_ERR_INVALID_ID;
}

// Also 0 when the library is not set up or the lock fails. The answer describes one moment:
// another thread can remove the entry right after the unlock.
int ThrIIDKnown(THR_ID_TYPE id) {
  if (!ThrIIsInitDone()) return 0;
  if (pthread_mutex_lock(&cs_thrtab) != 0) return 0;
  int known = 0;
  for (THRI_HDL_ENTRY* e = thr_head_ptr; e != nullptr; e = e->next) {
    if (e->id == id) {
      known = 1;
      break;
    }
  }
  pthread_mutex_unlock(&cs_thrtab);
  return known;
}

// ---- Thread ids and threads ----

THR_ID_TYPE ThrGetCurrentId(void) { return static_cast<THR_ID_TYPE>(pthread_self()); }

int ThrIdEqual(THR_ID_TYPE a, THR_ID_TYPE b) { return a == b ? 1 : 0; }

char* ThrId2Str(char* buf, THR_ID_TYPE id) { return ThrPId2Str(buf, id); }

// After this, other threads get THR_ERR_INVALID_ID when they wait for the calling thread by its
// id.
THR_ERR_TYPE ThrCleanup(void) { return ThrIIDFree(ThrGetCurrentId()); }

THR_ERR_TYPE ThrCreate(THR_START_ROUTINE start, void* arg, THR_ID_TYPE* id) {
  // All zeros: the default scope, a joinable thread and the default stack size.
  THR_ATTRIB attrib = {0, 0, 0};
  return ThrCreate2(&attrib, start, arg, id);
}

THR_ERR_TYPE ThrCreate2(const THR_ATTRIB* attrib, THR_START_ROUTINE start, void* arg,
                        THR_ID_TYPE* id) {
  // Done before the checks, so that a refused call leaves no old id behind.
  if (id != nullptr) *id = THR_INVALID_ID;
  if (!ThrIsThreaded()) return THR_ERR_NOT_INITED;
  if (attrib == nullptr || start == nullptr) return THR_ERR_BAD_PARM;
  THR_ID_TYPE new_id = THR_INVALID_ID;
  THR_OS_ID os_id = THR_INVALID_ID;
  THR_ERR_TYPE r = ThrPCreate(attrib, start, arg, &new_id, &os_id);
  if (r != THR_ERR_OK) return r;
  // A thread that runs without a table entry can still be used by its id;
  // creation reports its own result.
  (void)ThrIIDSave(new_id, os_id, attrib->detachedstate == 2);
  if (id != nullptr) *id = new_id;
  return THR_ERR_OK;
}

THR_ERR_TYPE ThrWait(THR_ID_TYPE id, THR_EXIT_CODE* exit_code) {
  if (!ThrIsThreaded()) return THR_ERR_NOT_INITED;
  if (id == ThrGetCurrentId()) return THR_ERR_WOULD_DEADLK;
  if (id == THR_INVALID_ID) return waitForAllOthers(exit_code);
  // Joining an id that no thread of ours carries is undefined in POSIX and
  // crashes in practice; only ids of the table are joined.
  if (!ThrIIDKnown(id)) return THR_ERR_INVALID_ID;
  THR_ERR_TYPE r = ThrPWait(id, exit_code);
  // The entry is dropped once the thread is collected or its id proves useless. After
  // THR_ERR_WOULD_DEADLK it stays, since the thread still exists and can be waited for later.
  if (r == THR_ERR_OK || r == THR_ERR_INVALID_ID) (void)ThrIIDFree(id);
  return r;
}

// Returns as soon as one other thread has ended, with its id and exit code. Each round copies the
// ids under the table lock, polls them without it and then sleeps. Despite the plural, it collects
// one thread per call.
THR_ERR_TYPE ThrWaitAll(THR_ID_TYPE* id, THR_EXIT_CODE* exit_code) {
  if (id != nullptr) *id = THR_INVALID_ID;
  if (!ThrIsThreaded()) return THR_ERR_NOT_INITED;
  THR_ERR_TYPE r = enterWaitAll();
  if (r != THR_ERR_OK) return r;
  const THR_ID_TYPE self = ThrGetCurrentId();
  for (;;) {
    if (pthread_mutex_lock(&cs_thrtab) != 0) {
      leaveWaitAll();
      return THR_ERR_OS;
    }
    // One joinable entry left is taken to be the caller's own. With the caller and one detached
    // thread the sum is 2 - 1 = 1, and there is nothing to wait for.
    if (thr_id_count - thr_detached_count == 1) {
      pthread_mutex_unlock(&cs_thrtab);
      leaveWaitAll();
      return THR_ERR_WOULD_DEADLK;
    }
    // The extra element keeps the size above zero, since malloc(0) may return null and would look
    // like a lack of memory. The lock is held, so the count still matches the walk below.
    THR_OS_ID* ids = static_cast<THR_OS_ID*>(malloc((thr_id_count + 1) * sizeof(THR_OS_ID)));
    if (ids == nullptr) {
      pthread_mutex_unlock(&cs_thrtab);
      leaveWaitAll();
      return THR_ERR_NO_MEMORY;
    }
    size_t n = 0;
    for (THRI_HDL_ENTRY* e = thr_head_ptr; e != nullptr; e = e->next) {
      if (e->id != self && e->os_id != THR_INVALID_ID) ids[n++] = e->os_id;
    }
    // ThrExitCode takes this lock itself, so holding it during the polling would block the thread
    // on its own mutex.
    pthread_mutex_unlock(&cs_thrtab);

    bool any_alive = false;
    for (size_t i = 0; i < n; ++i) {
      THR_EXIT_CODE code = nullptr;
      THR_ERR_TYPE one = ThrExitCode(ids[i], &code);
      if (one == THR_ERR_OK) {
        if (id != nullptr) *id = ids[i];
        free(ids);
        if (exit_code != nullptr) *exit_code = code;
        leaveWaitAll();
        return THR_ERR_OK;
      }
      // THR_ERR_INVALID_ID is passed over: such a thread was detached or collected by someone else
      // meanwhile.
      if (one == THR_ERR_ALIVE) {
        any_alive = true;
      } else if (one != THR_ERR_INVALID_ID) {
        free(ids);
        leaveWaitAll();
        return one;
      }
    }
    free(ids);
    // Only detached or vanished threads are left: none of them can ever be
    // collected, so polling on would never end.
    if (!any_alive) {
      leaveWaitAll();
      return THR_ERR_INVALID_ID;
    }
    // Filled anew in each round because Linux's select overwrites it with the time left. A thread
    // that ends during the pause is noticed up to a second later.
    struct timeval tv = {1, 0};
    (void)select(0, nullptr, nullptr, nullptr, &tv);
  }
}

// Never blocks: a running thread gives THR_ERR_ALIVE, and so does the caller's own id.
THR_ERR_TYPE ThrExitCode(THR_ID_TYPE id, THR_EXIT_CODE* exit_code) {
  if (!ThrIsThreaded()) return THR_ERR_NOT_INITED;
  if (id == ThrGetCurrentId()) return THR_ERR_ALIVE;
  if (!ThrIIDKnown(id)) return THR_ERR_INVALID_ID;
  THR_ERR_TYPE r = ThrPExitCode(id, exit_code);
  // The thread has been joined at this point and the system may reuse its id, so the entry must
  // go.
  if (r == THR_ERR_OK) (void)ThrIIDFree(id);
  return r;
}

void ThrExit(THR_EXIT_CODE exit_code) { ThrPExit(exit_code); }

THR_ERR_TYPE ThrKill(THR_ID_TYPE id, int sig) {
  if (!ThrIsThreaded()) return THR_ERR_NOT_INITED;
  if (!ThrIIDKnown(id)) return THR_ERR_INVALID_ID;
  return ThrPKill(id, sig);
}

// Cancellation is only a request, yet the entry goes at once: a later ThrWait on this id returns
// THR_ERR_INVALID_ID instead of joining.
THR_ERR_TYPE ThrCancel(THR_ID_TYPE id) {
  if (!ThrIsThreaded()) return THR_ERR_NOT_INITED;
  if (!ThrIIDKnown(id)) return THR_ERR_INVALID_ID;
  THR_ERR_TYPE r = ThrPCancel(id);
  if (r != THR_ERR_OK) return r;
  (void)ThrIIDFree(id);
  return THR_ERR_OK;
}

THR_ERR_TYPE ThrDetach(THR_ID_TYPE id) {
  if (!ThrIsThreaded()) return THR_ERR_NOT_INITED;
  if (pthread_mutex_lock(&cs_thrtab) != 0) return THR_ERR_OS;
  THRI_HDL_ENTRY* e = thr_head_ptr;
  while (e != nullptr && e->id != id) e = e->next;
  if (e == nullptr) {
    pthread_mutex_unlock(&cs_thrtab);
    return THR_ERR_INVALID_ID;
  }
  // Detaching an id twice must not count it twice, or ThrWaitAll's count of joinable threads would
  // be too low.
  if (!e->detached) {
    e->detached = 1;
    ++thr_detached_count;
  }
  pthread_mutex_unlock(&cs_thrtab);
  return ThrPDetach(id);
}

// ---- Thread keys ----

THR_ERR_TYPE ThrKeyGet(THR_KEY_TYPE* key, THR_KEY_DESTRUCTOR destructor) {
  if (key == nullptr) return THR_ERR_BAD_PARM;
  if (pthread_mutex_lock(&cs_thrlib) != 0) return THR_ERR_OS;
  const THR_KEY_TYPE current = loadKey(key);
  // A value counts as a key only if the table lists it. Any other number in the variable is
  // ignored and replaced by a new key.
  if (current != THR_INVALID_KEY && keyInTable(current)) {
    pthread_mutex_unlock(&cs_thrlib);
    return THR_ERR_EXISTS;
  }
  // Allocated before the key is created, so running out of memory leaves no system key to take
  // back.
  THRI_DEST_ENTRY* e = static_cast<THRI_DEST_ENTRY*>(malloc(sizeof(THRI_DEST_ENTRY)));
  if (e == nullptr) {
    __atomic_store_n(key, THR_INVALID_KEY, __ATOMIC_RELEASE);
    pthread_mutex_unlock(&cs_thrlib);
    return THR_ERR_NO_MEMORY;
  }
  THR_KEY_TYPE created = THR_INVALID_KEY;
  THR_ERR_TYPE r = ThrPKeyGet(&created, destructor);
  if (r != THR_ERR_OK) {
    free(e);
    __atomic_store_n(key, THR_INVALID_KEY, __ATOMIC_RELEASE);
    pthread_mutex_unlock(&cs_thrlib);
    return r;
  }
  e->destructor = destructor;
  e->key = created;
  e->prev = thr_dest_table;
  thr_dest_table = e;
  // Published last, so a reader without the lock sees either no key or one that is ready for use.
  __atomic_store_n(key, created, __ATOMIC_RELEASE);
  pthread_mutex_unlock(&cs_thrlib);
  return THR_ERR_OK;
}

THR_ERR_TYPE ThrKeyDel(THR_KEY_TYPE* key) {
  if (key == nullptr) return THR_ERR_BAD_PARM;
  if (pthread_mutex_lock(&cs_thrlib) != 0) return THR_ERR_OS;
  THR_KEY_TYPE current = loadKey(key);
  if (current == THR_INVALID_KEY) {
    pthread_mutex_unlock(&cs_thrlib);
    return THR_ERR_BAD_PARM;
  }
  // Works on the local copy, because ThrPKeyDel overwrites its argument and the table removal
  // below still needs the key.
  THR_ERR_TYPE r = ThrPKeyDel(&current);
  keyTableRemove(loadKey(key));
  __atomic_store_n(key, THR_INVALID_KEY, __ATOMIC_RELEASE);
  pthread_mutex_unlock(&cs_thrlib);
  return r;
}

void* ThrKeyVarGet(THR_KEY_TYPE* key) {
  if (key == nullptr) return nullptr;
  if (loadKey(key) == THR_INVALID_KEY) {
    // A key made on first use has no destructor. Code that needs one must call ThrKeyGet itself
    // before the first get or set.
    THR_ERR_TYPE r = ThrKeyGet(key, nullptr);
    // THR_ERR_EXISTS means that another thread created the key after the check above; its key is
    // then used.
    if (r != THR_ERR_OK && r != THR_ERR_EXISTS) return nullptr;
  }
  return ThrPKeyVarGet(loadKey(key));
}

// Replacing a value runs no destructor for the old one, so its owner has to free it first.
THR_ERR_TYPE ThrKeyVarSet(THR_KEY_TYPE* key, void* value) {
  if (key == nullptr) return THR_ERR_BAD_PARM;
  if (loadKey(key) == THR_INVALID_KEY) {
    THR_ERR_TYPE r = ThrKeyGet(key, nullptr);
    if (r != THR_ERR_OK && r != THR_ERR_EXISTS) return r;
  }
  return ThrPKeyVarSet(loadKey(key), value);
}

}  // extern "C"
