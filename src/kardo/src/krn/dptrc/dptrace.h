#pragma once
// Developer trace of the kernel library: the global level and the trace lock,
// with plain writers for the kernel's own callers.
//
// Callers test the level first (above 0 for error and warning entries, above 1
// for trace lines), take the lock with DpLock, store the source position with
// CTrcSaveLocation before an error or warning entry, write the entry and
// release the lock with DpUnlock. The level stays 0 unless someone raises it,
// so in normal operation every trace call ends at its level test.
//
// A handle is a stream; null means standard error. Components, time stamps,
// thread files, patterns and hooks are not part of this module yet.

#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

// Global trace level: 0 off, 1 errors and warnings, 2 and above trace lines.
// Read and set it through the two functions below, which are thread-safe.
extern int ct_level;
int CTrcGetTraceLevelFct(void);
void CTrcSetTraceLevelFct(int level);

// The trace lock: a recursive mutex, so entries may nest.
void DpLock(void);
void DpUnlock(void);
// 1 while DpLock holds the lock, 0 after DpUnlock.
int DpTrcGetRecursionCount(void);

// Stores the file's base name, left-aligned in 12 columns and cut to 12,
// followed by the line number ("%-12.12s%d").
void CTrcSaveLocation(const char* file, int line);
// The stored position; valid under the lock.
const char* CTrcGetSavedLocation(void);

// A trace line, written as formatted.
int DpTrc(FILE* hdl, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
// "*** ERROR => " and the message (without its final newline), then the saved
// location " [%-12.12s %.5s]\n".
int DpTrcErr(FILE* hdl, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
// As DpTrcErr with "*** WARNING => ".
int DpTrcWarn(FILE* hdl, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

#ifdef __cplusplus
}
#endif
