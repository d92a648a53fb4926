// The POSIX layer of the thread library: each function makes one POSIX call
// and maps its error number onto THR_ERR_TYPE.
#include "kardo/src/krn/thr/thri.h"

#include <errno.h>
#include <signal.h>
#include <stdio.h>

namespace {

// Floor for a size that the caller names.
constexpr size_t kMinStackBytes = 16384;
// Floor for the system's default, used when the caller names no size.
constexpr size_t kMinDefaultStackBytes = 524288;

pthread_t toPthread(THR_ID_TYPE id) { return static_cast<pthread_t>(id); }

}  // namespace

extern "C" {

// A request of 0 means no wish. 4096 is raised to 16384 and 65536 stays; without a request, a
// system default of 0 becomes 524288 and one of 8 MiB stays.
size_t ThrIStackSize(size_t requested, size_t system_default) {
  if (requested != 0) return requested < kMinStackBytes ? kMinStackBytes : requested;
  return system_default < kMinDefaultStackBytes ? kMinDefaultStackBytes : system_default;
}

// Fills the attributes step by step. r keeps the first failure and skips the later steps, so that
// all paths after a successful init meet at the one destroy call. Both ids stay invalid unless the
// thread was started.
THR_ERR_TYPE ThrPCreate(const THR_ATTRIB* attrib, THR_START_ROUTINE start, void* arg,
                        THR_ID_TYPE* id, THR_OS_ID* os_id) {
  *id = THR_INVALID_ID;
  *os_id = THR_INVALID_ID;
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return THR_ERR_OS;
  THR_ERR_TYPE r = THR_ERR_OK;
  if (attrib->scope == 1) {
    if (pthread_attr_setscope(&attr, PTHREAD_SCOPE_SYSTEM) != 0) r = THR_ERR_OS;
  } else if (attrib->scope == 2) {
    // Linux knows only system scope; asking for process scope fails there,
    // and a thread of system scope serves the caller just as well.
    (void)pthread_attr_setscope(&attr, PTHREAD_SCOPE_PROCESS);
  }
  if (r == THR_ERR_OK) {
    // Only 2 asks for a detached thread; 0 and other values give a joinable one.
    const int detach =
        attrib->detachedstate == 2 ? PTHREAD_CREATE_DETACHED : PTHREAD_CREATE_JOINABLE;
    if (pthread_attr_setdetachstate(&attr, detach) != 0) r = THR_ERR_OS;
  }
  if (r == THR_ERR_OK) {
    size_t system_default = 0;
    if (attrib->stacksize == 0 && pthread_attr_getstacksize(&attr, &system_default) != 0) {
      // A failed query is no reason to give up: 0 leads ThrIStackSize to its own minimum.
      system_default = 0;
    }
    const size_t stack = ThrIStackSize(attrib->stacksize, system_default);
    if (pthread_attr_setstacksize(&attr, stack) != 0) r = THR_ERR_OS;
  }
  if (r == THR_ERR_OK) {
    pthread_t t;
    const int rc = pthread_create(&t, &attr, start, arg);
    if (rc == 0) {
      *id = static_cast<THR_ID_TYPE>(t);
      *os_id = *id;
    } else {
      r = (rc == EAGAIN || rc == ENOMEM) ? THR_ERR_NO_RESOURCE : THR_ERR_OS;
    }
  }
  // The thread keeps its settings, since pthread_create has read the attributes by now.
  pthread_attr_destroy(&attr);
  return r;
}

// Blocks until the thread ends. Success uses up the id, so it must not be joined again.
THR_ERR_TYPE ThrPWait(THR_ID_TYPE id, THR_EXIT_CODE* exit_code) {
  void* code = nullptr;
  const int rc = pthread_join(toPthread(id), &code);
  if (rc == 0) {
    if (exit_code != nullptr) *exit_code = code;
    return THR_ERR_OK;
  }
  return rc == EDEADLK ? THR_ERR_WOULD_DEADLK : THR_ERR_INVALID_ID;
}

// Does not wait, but collects a thread that has ended, just as a join does; after THR_ERR_OK the
// id is used up.
THR_ERR_TYPE ThrPExitCode(THR_ID_TYPE id, THR_EXIT_CODE* exit_code) {
  void* code = nullptr;
  const int rc = pthread_tryjoin_np(toPthread(id), &code);
  if (rc == 0) {
    if (exit_code != nullptr) *exit_code = code;
    return THR_ERR_OK;
  }
  if (rc == EBUSY) return THR_ERR_ALIVE;
  if (rc == ESRCH || rc == EINVAL) return THR_ERR_INVALID_ID;
  return THR_ERR_OS;
}

// Signal 0 sends nothing and only runs the error checks.
THR_ERR_TYPE ThrPKill(THR_ID_TYPE id, int sig) {
  const int rc = pthread_kill(toPthread(id), sig);
  if (rc == 0) return THR_ERR_OK;
  if (rc == ESRCH) return THR_ERR_INVALID_ID;
  if (rc == EINVAL) return THR_ERR_BAD_PARM;
  return THR_ERR_OS;
}

// Does not return: cleanup handlers and key destructors run, then the thread ends.
void ThrPExit(THR_EXIT_CODE exit_code) { pthread_exit(exit_code); }

THR_ERR_TYPE ThrPCancel(THR_ID_TYPE id) {
  return pthread_cancel(toPthread(id)) == 0 ? THR_ERR_OK : THR_ERR_INVALID_ID;
}

THR_ERR_TYPE ThrPDetach(THR_ID_TYPE id) {
  return pthread_detach(toPthread(id)) == 0 ? THR_ERR_OK : THR_ERR_INVALID_ID;
}

THR_ERR_TYPE ThrPKeyGet(THR_KEY_TYPE* key, THR_KEY_DESTRUCTOR destructor) {
  pthread_key_t k;
  if (pthread_key_create(&k, destructor) != 0) {
    *key = THR_INVALID_KEY;
    return THR_ERR_NO_RESOURCE;
  }
  *key = static_cast<THR_KEY_TYPE>(k);
  return THR_ERR_OK;
}

// Deleting a key runs no destructors, so values that threads still hold must be freed by their
// owner. The variable becomes invalid even when the call fails.
THR_ERR_TYPE ThrPKeyDel(THR_KEY_TYPE* key) {
  const int rc = pthread_key_delete(static_cast<pthread_key_t>(*key));
  *key = THR_INVALID_KEY;
  return rc == 0 ? THR_ERR_OK : THR_ERR_INVALID_KEY;
}

void* ThrPKeyVarGet(THR_KEY_TYPE key) {
  return pthread_getspecific(static_cast<pthread_key_t>(key));
}

THR_ERR_TYPE ThrPKeyVarSet(THR_KEY_TYPE key, void* value) {
  const int rc = pthread_setspecific(static_cast<pthread_key_t>(key), value);
  if (rc == 0) return THR_ERR_OK;
  if (rc == ENOMEM) return THR_ERR_NO_MEMORY;
  if (rc == EINVAL) return THR_ERR_INVALID_KEY;
  return THR_ERR_OS;
}

char* ThrPId2Str(char* buf, THR_ID_TYPE id) {
  // Cuts the number if it needs more than THR_ID_STR_LEN - 1 characters; buf must have room for
  // THR_ID_STR_LEN.
  snprintf(buf, THR_ID_STR_LEN, "%lu", static_cast<unsigned long>(id));
  return buf;
}

}  // extern "C"
