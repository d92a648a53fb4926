#pragma once
// Internals of the thread library shared by its source files: the library
// state, the thread table and the POSIX layer (ThrP...), which carries out the
// thread and key operations and maps POSIX error numbers onto THR_ERR_TYPE.
// Not for callers outside krn/thr.

#include <pthread.h>
#include <stddef.h>

#include "kardo/src/krn/thr/thr.h"

#ifdef __cplusplus
extern "C" {
#endif

// The library's flags; read without a lock, so they are atomic.
int ThrIIsInitDone(void);

// Thread table (guarded by cs_thrtab).
THR_ERR_TYPE ThrIIDSave(THR_ID_TYPE id, THR_OS_ID os_id, int detached);
// THR_INVALID_ID removes every entry.
THR_ERR_TYPE ThrIIDFree(THR_ID_TYPE id);
// 1 when the id has an entry in the table.
int ThrIIDKnown(THR_ID_TYPE id);

// The stack size a new thread gets: a given size below 16,384 is raised to
// 16,384; without one (0) the system default, raised to at least 512 KiB.
size_t ThrIStackSize(size_t requested, size_t system_default);

THR_ERR_TYPE ThrPCreate(const THR_ATTRIB* attrib, THR_START_ROUTINE start,
                        void* arg, THR_ID_TYPE* id, THR_OS_ID* os_id);
// Joins one thread; EDEADLK gives THR_ERR_WOULD_DEADLK, others INVALID_ID.
THR_ERR_TYPE ThrPWait(THR_ID_TYPE id, THR_EXIT_CODE* exit_code);
// Joins a thread that has ended; a live one gives THR_ERR_ALIVE.
THR_ERR_TYPE ThrPExitCode(THR_ID_TYPE id, THR_EXIT_CODE* exit_code);
THR_ERR_TYPE ThrPKill(THR_ID_TYPE id, int sig);
void ThrPExit(THR_EXIT_CODE exit_code);
THR_ERR_TYPE ThrPCancel(THR_ID_TYPE id);
THR_ERR_TYPE ThrPDetach(THR_ID_TYPE id);
THR_ERR_TYPE ThrPKeyGet(THR_KEY_TYPE* key, THR_KEY_DESTRUCTOR destructor);
THR_ERR_TYPE ThrPKeyDel(THR_KEY_TYPE* key);
void* ThrPKeyVarGet(THR_KEY_TYPE key);
THR_ERR_TYPE ThrPKeyVarSet(THR_KEY_TYPE key, void* value);
char* ThrPId2Str(char* buf, THR_ID_TYPE id);

#ifdef __cplusplus
}
#endif
