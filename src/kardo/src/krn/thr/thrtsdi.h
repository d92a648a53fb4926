#pragma once
// Internals of the thread-safe replacements: the calling thread's block and
// the table of C library calls behind the growable buffers. The table is a
// seam: a test may replace an entry to script the C library's answers (and
// must put the original back). Not for callers outside krn/thr.

#include <grp.h>
#include <pwd.h>
#include <shadow.h>
#include <stddef.h>
#include <sys/types.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct thr_tsd_struct thr_tsd_struct;

// The calling thread's block, created zero-filled on first use; null when the
// library, the key or the block could not be set up.
thr_tsd_struct* ThrIGlobGet(void);
// The key's destructor: frees a thread's block and its buffers.
void ThrIDestructor(void* block);

typedef struct {
  int (*getpwuid_r)(uid_t, struct passwd*, char*, size_t, struct passwd**);
  int (*getpwnam_r)(const char*, struct passwd*, char*, size_t, struct passwd**);
  int (*getpwent_r)(struct passwd*, char*, size_t, struct passwd**);
  int (*getgrgid_r)(gid_t, struct group*, char*, size_t, struct group**);
  int (*getgrnam_r)(const char*, struct group*, char*, size_t, struct group**);
  int (*getspent_r)(struct spwd*, char*, size_t, struct spwd**);
  int (*getlogin_r)(char*, size_t);
  int (*ttyname_r)(int, char*, size_t);
  // Allocates (null pointer) and grows the buffers.
  void* (*realloc)(void*, size_t);
} THRI_R_CALLS;

extern THRI_R_CALLS thr_r_calls;

#ifdef __cplusplus
}
#endif
