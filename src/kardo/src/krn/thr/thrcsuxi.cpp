// Locks of the thread library: plain and recursive mutexes, critical
// sections, events, read/write locks and counting semaphores.
#include "kardo/src/krn/thr/thr.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/time.h>
#include <time.h>

#include "kardo/src/krn/thr/thri.h"

namespace {

// Guards the marker of critical sections while they are created or deleted.
// Static, so that a zero-filled section can be initialised by its first lock
// at any time.
pthread_mutex_t cs_mutex = PTHREAD_MUTEX_INITIALIZER;

bool threaded() { return ThrIsThreaded() != 0; }

// The acquire load pairs with the release store in ThrCSInit2: a thread that sees THR_CS_INIT_DONE
// without holding cs_mutex also sees the finished mutex, depth and tag.
int loadMarker(const THR_CS_TYPE* cs) {
  return __atomic_load_n(&cs->cs_init_done, __ATOMIC_ACQUIRE);
}

// Copies a tag; false only when memory is short.
bool copyTag(const char* tag, char** out) {
  *out = nullptr;
  // No tag counts as success; panic then prints "not set".
  if (tag == nullptr) return true;
  *out = strdup(tag);
  return *out != nullptr;
}

// The attribute object matters only while the mutex is being created, so it is destroyed on
// success and failure alike.
THR_ERR_TYPE initRecursive(pthread_mutex_t* m) {
  pthread_mutexattr_t attr;
  if (pthread_mutexattr_init(&attr) != 0) return THR_ERR_OS;
  THR_ERR_TYPE r = THR_ERR_OK;
  if (pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE) != 0 ||
      pthread_mutex_init(m, &attr) != 0) {
    r = THR_ERR_OS;
  }
  pthread_mutexattr_destroy(&attr);
  return r;
}

[[noreturn]] void panic(const char* who, const char* tag) {
  fprintf(stderr, "%s: PANIC: #unlock > #lock, tag: \"%s\"\n", who,
          tag != nullptr ? tag : "not set");
  // abort need not flush stdio streams, so the message is pushed out first.
  fflush(stderr);
  abort();
}

// Runs while the caller still holds the mutex, which also guards the depth; after
// pthread_mutex_unlock another thread may be changing it. After two locks the depth goes 2, 1, 0,
// and a third unlock makes it -1 and panics before the mutex is touched.
THR_ERR_TYPE unlockCounted(int* depth, pthread_mutex_t* m, const char* who, const char* tag) {
  --*depth;
  if (*depth < 0) panic(who, tag);
  return pthread_mutex_unlock(m) == 0 ? THR_ERR_OK : THR_ERR_BAD_PARM;
}

// Common wait of ThrEvtWait and ThrEvtWaitReset. The result is THR_ERR_OK once the state is 1;
// with reset the state goes back to 0 under the same mutex, so one set lets one such waiter
// through.
THR_ERR_TYPE evtWait(THR_EVT_TYPE* evt, int32_t timeout_ms, bool reset) {
  if (!threaded()) return THR_ERR_OK;
  struct timespec deadline = {0, 0};
  // pthread_cond_timedwait takes an absolute time on the real-time clock, the default for a
  // condition variable without attributes. The deadline is computed once, so repeated wake-ups do
  // not lengthen the wait.
  if (timeout_ms != -1 && timeout_ms != 0) {
    struct timeval now;
    gettimeofday(&now, nullptr);
    // Negative values other than -1 become 0: the deadline is now, and an event that is not set
    // times out at once.
    const int32_t ms = timeout_ms < 0 ? 0 : timeout_ms;
    deadline.tv_sec = now.tv_sec + ms / 1000;
    long nsec = now.tv_usec * 1000L + (ms % 1000) * 1000000L;
    // Nanoseconds must stay below one second. With 1500 ms at 0.7 s past the second, nsec is
    // 700,000,000 + 500,000,000 = 1,200,000,000, so one more second is carried and 200,000,000
    // remain.
    if (nsec > 999999999L) {
      deadline.tv_sec += 1;
      nsec -= 1000000000L;
    }
    deadline.tv_nsec = nsec;
  }
  if (pthread_mutex_lock(&evt->mutex) != 0) return THR_ERR_OS;
  THR_ERR_TYPE r = THR_ERR_OK;
  // The state is tested again after each wake-up, since a condition variable can wake without a
  // signal and another waiter may have reset the event first.
  while (evt->state != 1) {
    if (timeout_ms == 0) {
      r = THR_ERR_TIMEOUT;
      break;
    }
    const int rc = timeout_ms == -1 ? pthread_cond_wait(&evt->cv, &evt->mutex)
                                    : pthread_cond_timedwait(&evt->cv, &evt->mutex, &deadline);
    if (rc == ETIMEDOUT) {
      r = THR_ERR_TIMEOUT;
      break;
    }
    if (rc != 0) {
      r = THR_ERR_OS;
      break;
    }
  }
  if (r == THR_ERR_OK && reset) evt->state = 0;
  if (pthread_mutex_unlock(&evt->mutex) != 0) return THR_ERR_OS;
  return r;
}

}  // namespace

extern "C" {

// ---- Plain mutexes ----

THR_ERR_TYPE ThrMtxInit(THR_MTX_TYPE* mtx, const char* tag) {
  (void)tag;
  // The mutex is really created in both modes, so it is ready if the process is declared threaded
  // later.
  return pthread_mutex_init(mtx, nullptr) == 0 ? THR_ERR_OK : THR_ERR_OS;
}

// The mode is read again by ThrMtxUnlock. ThrProcInit must therefore not run between a lock and
// its unlock, or the unlock would reach a mutex that was never taken.
THR_ERR_TYPE ThrMtxLock(THR_MTX_TYPE* mtx) {
  if (!threaded()) return THR_ERR_OK;
  return pthread_mutex_lock(mtx) == 0 ? THR_ERR_OK : THR_ERR_OS;
}

THR_ERR_TYPE ThrMtxUnlock(THR_MTX_TYPE* mtx) {
  if (!threaded()) return THR_ERR_OK;
  return pthread_mutex_unlock(mtx) == 0 ? THR_ERR_OK : THR_ERR_OS;
}

THR_ERR_TYPE ThrMtxTryLock(THR_MTX_TYPE* mtx) {
  if (!threaded()) return THR_ERR_OK;
  // The mutex is not recursive, so EBUSY also comes back when the calling thread itself holds it.
  const int rc = pthread_mutex_trylock(mtx);
  if (rc == 0) return THR_ERR_OK;
  return rc == EBUSY ? THR_ERR_NOT_OWNER : THR_ERR_OS;
}

THR_ERR_TYPE ThrMtxDelete(THR_MTX_TYPE* mtx) {
  // Deletion asks for an initialised library, not for a threaded process, because ThrMtxInit
  // creates the mutex in either mode.
  if (!ThrIIsInitDone()) return THR_ERR_NOT_INITED;
  return pthread_mutex_destroy(mtx) == 0 ? THR_ERR_OK : THR_ERR_OS;
}

// ---- Recursive mutexes ----

THR_ERR_TYPE ThrRecMtxInit(THR_RECMTX_TYPE* mtx, const char* tag) {
  mtx->depth = 0;
  mtx->owner = THR_INVALID_ID;
  mtx->userid = nullptr;
  THR_ERR_TYPE r = initRecursive(&mtx->mutex);
  if (r != THR_ERR_OK) return r;
  // A failed tag copy takes the mutex down again, so an error leaves nothing for the caller to
  // delete.
  if (!copyTag(tag, &mtx->userid)) {
    pthread_mutex_destroy(&mtx->mutex);
    return THR_ERR_NO_MEMORY;
  }
  return THR_ERR_OK;
}

// There is no mode check, which is why this lock excludes other threads before ThrProcInit too.
// The depth is raised after the lock is held, so the mutex guards it.
THR_ERR_TYPE ThrRecMtxLock(THR_RECMTX_TYPE* mtx) {
  if (pthread_mutex_lock(&mtx->mutex) != 0) return THR_ERR_BAD_PARM;
  ++mtx->depth;
  return THR_ERR_OK;
}

THR_ERR_TYPE ThrRecMtxUnlock(THR_RECMTX_TYPE* mtx) {
  return unlockCounted(&mtx->depth, &mtx->mutex, "ThrRecMtxUnlock", mtx->userid);
}

THR_ERR_TYPE ThrRecMtxDelete(THR_RECMTX_TYPE* mtx) {
  if (!ThrIIsInitDone()) return THR_ERR_NOT_INITED;
  free(mtx->userid);
  mtx->userid = nullptr;
  return pthread_mutex_destroy(&mtx->mutex) == 0 ? THR_ERR_OK : THR_ERR_OS;
}

// ---- Critical sections ----

THR_ERR_TYPE ThrCSInit2(THR_CS_TYPE* cs, const char* tag) {
  THR_ERR_TYPE r = ThrIProcInit();
  if (r != THR_ERR_OK) return r;
  if (pthread_mutex_lock(&cs_mutex) != 0) return THR_ERR_OS;
  // Checked under cs_mutex, so when two threads initialise one section together, the second gets
  // THR_ERR_EXISTS and leaves the first one's mutex alone.
  if (loadMarker(cs) == THR_CS_INIT_DONE) {
    pthread_mutex_unlock(&cs_mutex);
    return THR_ERR_EXISTS;
  }
  r = initRecursive(&cs->thr_cs);
  if (r == THR_ERR_OK) {
    cs->owner = THR_INVALID_ID;
    cs->depth = 0;
    if (!copyTag(tag, &cs->userid)) {
      pthread_mutex_destroy(&cs->thr_cs);
      r = THR_ERR_NO_MEMORY;
    } else {
      // The marker is written last. Set any earlier, it would let a thread in ThrCSLock use a
      // mutex that is not built yet.
      __atomic_store_n(&cs->cs_init_done, THR_CS_INIT_DONE, __ATOMIC_RELEASE);
    }
  }
  pthread_mutex_unlock(&cs_mutex);
  return r;
}

THR_ERR_TYPE ThrCSLock(THR_CS_TYPE* cs) {
  if (!threaded()) return THR_ERR_OK;
  THR_ERR_TYPE r = ThrIProcInit();
  if (r != THR_ERR_OK) return r;
  if (loadMarker(cs) != THR_CS_INIT_DONE) {
    (void)ThrCSInit2(cs, nullptr);
    // The marker decides, not the result of ThrCSInit2: THR_ERR_EXISTS merely means that another
    // thread finished the initialisation first, and the section is usable.
    if (loadMarker(cs) != THR_CS_INIT_DONE) return THR_ERR_INTERNAL;
  }
  if (pthread_mutex_lock(&cs->thr_cs) != 0) return THR_ERR_BAD_PARM;
  ++cs->depth;
  return THR_ERR_OK;
}

THR_ERR_TYPE ThrCSUnlock(THR_CS_TYPE* cs) {
  if (!threaded()) return THR_ERR_OK;
  if (!ThrIIsInitDone() || loadMarker(cs) != THR_CS_INIT_DONE) return THR_ERR_NOT_INITED;
  return unlockCounted(&cs->depth, &cs->thr_cs, "ThrCSUnlock", cs->userid);
}

THR_ERR_TYPE ThrCSDelete(THR_CS_TYPE* cs) {
  if (!threaded()) return THR_ERR_OK;
  if (!ThrIIsInitDone()) return THR_ERR_NOT_INITED;
  if (pthread_mutex_lock(&cs_mutex) != 0) return THR_ERR_OS;
  if (loadMarker(cs) != THR_CS_INIT_DONE) {
    pthread_mutex_unlock(&cs_mutex);
    return THR_ERR_NOT_INITED;
  }
  // The marker goes first, so that a later ThrCSLock does not take the dying mutex for a finished
  // one; it calls ThrCSInit2, which waits for cs_mutex and builds the section anew.
  __atomic_store_n(&cs->cs_init_done, 0, __ATOMIC_RELEASE);
  free(cs->userid);
  cs->userid = nullptr;
  const int rc = pthread_mutex_destroy(&cs->thr_cs);
  pthread_mutex_unlock(&cs_mutex);
  return rc == 0 ? THR_ERR_OK : THR_ERR_OS;
}

// ---- Events ----

THR_ERR_TYPE ThrEvtInit(THR_EVT_TYPE* evt) {
  if (pthread_cond_init(&evt->cv, nullptr) != 0) return THR_ERR_OS;
  if (pthread_mutex_init(&evt->mutex, nullptr) != 0) {
    pthread_cond_destroy(&evt->cv);
    return THR_ERR_OS;
  }
  evt->state = 0;
  return THR_ERR_OK;
}

// The state remembers a set when nobody waits, so the next waiter does not block. Sets do not add
// up: two in a row let one ThrEvtWaitReset through.
THR_ERR_TYPE ThrEvtSet(THR_EVT_TYPE* evt) {
  if (!threaded()) return THR_ERR_OK;
  if (pthread_mutex_lock(&evt->mutex) != 0) return THR_ERR_OS;
  evt->state = 1;
  const int rc = pthread_cond_signal(&evt->cv);
  if (pthread_mutex_unlock(&evt->mutex) != 0 || rc != 0) return THR_ERR_OS;
  return THR_ERR_OK;
}

THR_ERR_TYPE ThrEvtReset(THR_EVT_TYPE* evt) {
  if (!threaded()) return THR_ERR_OK;
  if (pthread_mutex_lock(&evt->mutex) != 0) return THR_ERR_OS;
  evt->state = 0;
  return pthread_mutex_unlock(&evt->mutex) == 0 ? THR_ERR_OK : THR_ERR_OS;
}

THR_ERR_TYPE ThrEvtWait(THR_EVT_TYPE* evt, int32_t timeout_ms) {
  return evtWait(evt, timeout_ms, false);
}

THR_ERR_TYPE ThrEvtWaitReset(THR_EVT_TYPE* evt, int32_t timeout_ms) {
  return evtWait(evt, timeout_ms, true);
}

THR_ERR_TYPE ThrEvtDelete(THR_EVT_TYPE* evt) {
  if (!ThrIIsInitDone()) return THR_ERR_NOT_INITED;
  // Both parts are destroyed even if the first fails; either failure gives THR_ERR_OS.
  const int rm = pthread_mutex_destroy(&evt->mutex);
  const int rc = pthread_cond_destroy(&evt->cv);
  return (rm == 0 && rc == 0) ? THR_ERR_OK : THR_ERR_OS;
}

// ---- Read/write locks ----

THR_ERR_TYPE ThrRwlInit(THR_RWL_TYPE* rwl, const char* tag) {
  THR_ERR_TYPE r = ThrMtxInit(&rwl->mutex, tag);
  if (r != THR_ERR_OK) return r;
  r = ThrEvtInit(&rwl->signal_readers);
  if (r != THR_ERR_OK) return r;
  r = ThrEvtInit(&rwl->signal_writers);
  if (r != THR_ERR_OK) return r;
  rwl->lock = 0;
  rwl->writers_waiting = 0;
  return THR_ERR_OK;
}

THR_ERR_TYPE ThrRwlSharedLock(THR_RWL_TYPE* rwl, int32_t timeout_ms) {
  for (bool first = true;; first = false) {
    THR_ERR_TYPE r = ThrMtxLock(&rwl->mutex);
    if (r != THR_ERR_OK) return r;
    // A woken reader passes the wake-up on, so that all waiting readers enter.
    if (!first) (void)ThrEvtSet(&rwl->signal_readers);
    // A waiting writer keeps new readers out even while other readers hold the lock. A thread that
    // already reads must therefore not ask for a second shared lock without a time-out: the writer
    // waits for it, and it would wait for the writer.
    if (rwl->lock >= 0 && rwl->writers_waiting == 0) {
      ++rwl->lock;
      return ThrMtxUnlock(&rwl->mutex);
    }
    (void)ThrMtxUnlock(&rwl->mutex);
    if (timeout_ms == 0) return THR_ERR_TIMEOUT;
    // Without threads the event never blocks, so waiting would spin forever.
    if (!threaded()) return THR_ERR_WOULD_DEADLK;
    // The time-out applies to each wait; a reader woken and shut out again starts a new one.
    r = ThrEvtWaitReset(&rwl->signal_readers, timeout_ms);
    if (r != THR_ERR_OK) return r;
  }
}

// Registers as waiting once, then alternates between trying and sleeping. The count holds back new
// readers, so each way out after registering has to take it back. With a reader inside and a
// time-out of 50, the wait ends in THR_ERR_TIMEOUT and one more round runs with 0: it either gets
// the lock after all or drops the count and returns the time-out.
THR_ERR_TYPE ThrRwlExclusiveLock(THR_RWL_TYPE* rwl, int32_t timeout_ms) {
  bool counted = false;
  THR_ERR_TYPE earlier = THR_ERR_OK;
  for (;;) {
    THR_ERR_TYPE r = ThrMtxLock(&rwl->mutex);
    if (r != THR_ERR_OK) return r;
    if (!counted) {
      ++rwl->writers_waiting;
      counted = true;
    }
    if (rwl->lock == 0) {
      --rwl->writers_waiting;
      rwl->lock = -1;
      return ThrMtxUnlock(&rwl->mutex);
    }
    if (timeout_ms == 0) {
      --rwl->writers_waiting;
      (void)ThrMtxUnlock(&rwl->mutex);
      // A failed wait is reported as what it was, for example THR_ERR_WOULD_DEADLK, not as the
      // time-out of the last attempt.
      return earlier != THR_ERR_OK ? earlier : THR_ERR_TIMEOUT;
    }
    (void)ThrMtxUnlock(&rwl->mutex);
    r = threaded() ? ThrEvtWaitReset(&rwl->signal_writers, timeout_ms) : THR_ERR_WOULD_DEADLK;
    if (r != THR_ERR_OK) {
      // One last attempt without waiting, which also undoes the count.
      earlier = r;
      timeout_ms = 0;
    }
  }
}

THR_ERR_TYPE ThrRwlUnlock(THR_RWL_TYPE* rwl) {
  THR_ERR_TYPE r = ThrMtxLock(&rwl->mutex);
  if (r != THR_ERR_OK) return r;
  if (rwl->lock == -1) {
    rwl->lock = 0;
  } else {
    --rwl->lock;
  }
  // Copied while the mutex is held, because other threads may change both fields once it is
  // released.
  const int lock = rwl->lock;
  const int writers = rwl->writers_waiting;
  r = ThrMtxUnlock(&rwl->mutex);
  // While readers remain and a writer waits, nobody is woken: with three readers the lock goes 3,
  // 2, 1, 0, and the last one out signals the writer.
  if (writers > 0 && lock == 0) {
    (void)ThrEvtSet(&rwl->signal_writers);
  } else if (writers == 0) {
    (void)ThrEvtSet(&rwl->signal_readers);
  }
  return r;
}

THR_ERR_TYPE ThrRwlDelete(THR_RWL_TYPE* rwl) {
  (void)ThrEvtDelete(&rwl->signal_readers);
  (void)ThrEvtDelete(&rwl->signal_writers);
  return ThrMtxDelete(&rwl->mutex);
}

// ---- Counting semaphores ----

THR_ERR_TYPE ThrSemInit(THR_SEM_TYPE* sem, int count, const char* info) {
  THR_ERR_TYPE r = ThrMtxInit(&sem->mutex, info);
  if (r != THR_ERR_OK) return r;
  r = ThrEvtInit(&sem->signal);
  if (r != THR_ERR_OK) return r;
  sem->count = count;
  return THR_ERR_OK;
}

// Takes one unit, sleeping while there is none. The mutex is released before the wait, since
// ThrSemUp needs it to raise the count.
THR_ERR_TYPE ThrSemDown(THR_SEM_TYPE* sem, int count) {
  if (count != 1) return THR_ERR_NOT_SUPPORTED;
  THR_ERR_TYPE r = ThrMtxLock(&sem->mutex);
  if (r != THR_ERR_OK) return r;
  while (sem->count <= 0) {
    (void)ThrMtxUnlock(&sem->mutex);
    // Without threads the event never blocks, so waiting would spin forever.
    if (!threaded()) return THR_ERR_WOULD_DEADLK;
    r = ThrEvtWaitReset(&sem->signal, -1);
    if (r != THR_ERR_OK) return r;
    r = ThrMtxLock(&sem->mutex);
    if (r != THR_ERR_OK) return r;
    // The wait has reset the event, so a waiter that finds more than the one unit it takes sets it
    // again for the next. After an up of 3 the first sees 3 and passes it on, the second sees 2
    // and does too, the third sees 1 and stops.
    if (sem->count > 1) (void)ThrEvtSet(&sem->signal);
  }
  --sem->count;
  return ThrMtxUnlock(&sem->mutex);
}

THR_ERR_TYPE ThrSemUp(THR_SEM_TYPE* sem, int count) {
  // A negative step would let later downs pass at a negative count.
  if (count < 0) return THR_ERR_BAD_PARM;
  THR_ERR_TYPE r = ThrMtxLock(&sem->mutex);
  if (r != THR_ERR_OK) return r;
  (void)ThrEvtSet(&sem->signal);
  // The event is set before the count rises, but a woken waiter first needs the mutex held here,
  // so it sees the new count.
  sem->count += count;
  return ThrMtxUnlock(&sem->mutex);
}

THR_ERR_TYPE ThrSemDelete(THR_SEM_TYPE* sem) {
  (void)ThrEvtDelete(&sem->signal);
  return ThrMtxDelete(&sem->mutex);
}

}  // extern "C"
