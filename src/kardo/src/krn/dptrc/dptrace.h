#pragma once
// Developer trace of the kernel library: a trace file and level, one-letter
// components with their own levels and indentation, thread files and levels,
// patterns with hooks, a size limit, and the entries written through them.
//
// A handle (FILE*) is a stream (null means standard error) or a component
// handle from CTrcNewComp. Callers test the level first (above 0 for error
// and warning entries, above 1 for trace lines), take the lock with DpLock,
// store the source position with CTrcSaveLocation before an error or warning
// entry, write the entry and release the lock with DpUnlock. The level stays
// 0 unless someone raises it, so a disabled call costs one load and one
// compare.
//
// Every administrative operation runs under the recursive trace lock; the
// plain setters named so below only store a value.

#include <stdarg.h>
#include <stdio.h>

#include "kardo/src/krn/zemtypes.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef void (*CT_HOOK_FUNC)(int level);
typedef void (*CT_PATTERN_HOOK_FUNC)(FILE* hdl, const char* pattern);
typedef long ctrc_file_size_t;
typedef void (*CT_FILESIZE_HOOK_FUNC)(FILE* hdl, ctrc_file_size_t size);
typedef void (*CTrcOutputFunc)(const char* text, int length, void* info);
// Called with 1, a buffer and its in-out length; 0 when the buffer holds
// that many characters of context.
typedef int (*CT_CONTEXTINFO_HOOK_FUNC)(int kind, char* buffer, int* length);
typedef void (*CT_RSLGW1PARAM_FUNC)(void* p_param, void* p_lg);
typedef void (*CT_RSLGWRI2_FUNC)(char type, const char* msg, const char* record);
typedef void (*CT_STRFCPY_FUNC)(char* to, const char* from, int width);

typedef enum { CTRC_ENC_NONE = 0, CTRC_ENC_A7 = 1, CTRC_ENC_UC = 2 } CTRC_ENCODING;
typedef enum { CTP_LEVEL = 0x10000000, CTP_FILEP = 0x10000001, CTP_HOOKFUNC = 0x10000002 } CTRC_PAR;

typedef struct {
  ZEM_BOOL active;
  long max_filesize;
  ZEM_BOOL global_reset;
} ctrc_logging_info;

// Global trace level: 0 off, 1 errors and warnings, 2 and above trace lines.
extern int ct_level;
// Level of the entry being written (2; 1 around the trace's own messages).
extern int EntLev;
// Time stamps: 0 or less none, 1 seconds, n > 1 milliseconds.
extern int ct_time_res;
extern int ct_log_level;
// The global trace handle of the kernel library (log entries go here).
extern FILE* tf;

// --- Opening, closing, files --------------------------------------------
int CTrcInitLib(void);
// Opens file ("w" for mode 1, else "a"); the first trace file opened stays
// the trace file and sets the level.
FILE* CTrcInit(const char* file, int mode, int level);
// A thread trace file for the calling thread; returns its component handle.
FILE* CTrcThrOpen(const char* file, int mode, int level);
FILE* CTrcSetFp(FILE* fp, int level);
FILE* CTrcFp(FILE* hdl);
void CTrcSetFpTf(FILE* fp);
FILE* CTrcGetFpTf(void);
ZEMRETURN CTrcFileTrunc(FILE* hdl);
ZEMRETURN CTrcFileClose(FILE* hdl);
ZEMRETURN CTrcThrClose(FILE* hdl);
// Every entry then goes to outputFunc instead of a file (plain setter).
ZEMRETURN CTrcSetOutputMethod(CTrcOutputFunc outputFunc, void* info);
CTrcOutputFunc CTrcGetOutputFunc(void);

// --- Levels, components, indentation ------------------------------------
int CTrcGetTraceLevelFct(void);
void CTrcSetTraceLevelFct(int level);  // plain setter
ZEMRETURN CTrcNewComp(char compid, FILE** hdl, CT_HOOK_FUNC hook_function);
ZEMRETURN CTrcLastComp(char compid, FILE** hdl, CT_HOOK_FUNC hook_function);
int CTrcCompLev(FILE* hdl);
void CTrcTransHdl(FILE* hdl1, FILE** stream, char* compid, int* complev);
// CTP_LEVEL takes an int, CTP_HOOKFUNC a CT_HOOK_FUNC.
ZEMRETURN CTrcSetParam(FILE* hdl, int param, ...);
// The last argument is where the value goes: FILE**, int* or CT_HOOK_FUNC*.
ZEMRETURN CTrcGetParam(FILE* hdl, int param, ...);
// mode: 1 add, 2 lower, 3 set exactly; bit 0x80 uses level for upper case.
ZEMRETURN CTrcSwitch(const char* compstr, int mode, int level, char** last_compstr, int* last_level);
// The component string into buffer (more than 2000 characters).
char* CTrcActComps(char* buffer, int size);
ZEMRETURN CTrcPrintAct(void);
ZEMRETURN CTrcSetGlobalIndent(int delta);
ZEMRETURN CTrcChangeGlobalIndent(int delta);
ZEMRETURN CTrcSetHdlIndent(FILE* hdl, int indent);
ZEMRETURN CTrcChangeHdlIndent(FILE* hdl, int delta);
ZEMRETURN CTrcThrSetTraceLevel(FILE* hdl, int level);
int CTrcThrGetTraceLevel(FILE* hdl);
void CTrcThrResetTrace(void);  // plain setter

// --- Hooks, patterns, file size ------------------------------------------
int CTrcSetContextInfoHook(CT_CONTEXTINFO_HOOK_FUNC contextinfo_func, void* caller_context, int options);
void CTrcHookRslg(CT_RSLGW1PARAM_FUNC rslgw1param, CT_RSLGWRI2_FUNC rslgwri2, CT_STRFCPY_FUNC strfcpy);
void CTrcRslgw1param(void* p_param, void* p_lg);
ZEMRETURN DpTrcAddPattern(const char* pattern, CT_PATTERN_HOOK_FUNC func);
ZEMRETURN DpTrcRmPattern(const char* pattern);
ZEMRETURN DpTrcRmAllPattern(void);
unsigned DpTrcGetPatterns(const char** pattern, unsigned buffer_size);
ZEMRETURN DpTrcSetFileSizeHook(ctrc_file_size_t file_size, CT_FILESIZE_HOOK_FUNC func);
ZEMRETURN DpTrcRmFileSizeHook(void);
ctrc_file_size_t DpTrcGetFileSize(void);
void CTrcSetHiding(int hidingActive);  // plain setter

// --- Lock and other -----------------------------------------------------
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
// Parses "ON,20M", "ON 5 K GLOBAL=ON", "OFF"; 0 or -1.
ZEMRETURN CTrcGetLoggingInfo(const char* parvalue, ctrc_logging_info* logging_info);
ZEMRETURN CTrcPrintPgmHeaderExt2(FILE* hdl, int relno, int patchlevel, int patchno, int intno, const char* sysno,
                                 const char* sid, const char* profile);
ZEMRETURN CTrcPrintPgmHeaderExt(FILE* hdl, int relno, int patchlevel, int patchno, int intno, const char* sysno,
                                const char* sid);
ZEMRETURN CTrcPrintPgmHeader(FILE* hdl, int relno, int patchlevel, int patchno, int intno);
int CTrcSignal(FILE* fp, int sig);
void CTrcProcExit(void);

// --- Entries -------------------------------------------------------------
// Trace lines: with a time stamp line first (Ti) and the thread number (Thr)
// unless the name says No. A7 forms take 7-bit ASCII formats.
int DpTrc(FILE* hdl, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
int DpTrcVar(FILE* hdl, const char* fmt, va_list ap) __attribute__((format(printf, 2, 0)));
int DpTrcNoThr(FILE* hdl, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
int DpTrcNoThrVar(FILE* hdl, const char* fmt, va_list ap) __attribute__((format(printf, 2, 0)));
int DpTrcNoTi(FILE* hdl, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
int DpTrcNoTiVar(FILE* hdl, const char* fmt, va_list ap) __attribute__((format(printf, 2, 0)));
int DpTrcNoTiNoThr(FILE* hdl, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
int DpTrcNoTiNoThrVar(FILE* hdl, const char* fmt, va_list ap) __attribute__((format(printf, 2, 0)));
int DpTrcA7(FILE* hdl, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
int DpTrcVarA7(FILE* hdl, const char* fmt, va_list ap) __attribute__((format(printf, 2, 0)));
int DpTrcA7Fmt(FILE* hdl, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
int DpTrcNoThrA7(FILE* hdl, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
int DpTrcNoThrVarA7(FILE* hdl, const char* fmt, va_list ap) __attribute__((format(printf, 2, 0)));
int DpTrcNoTiA7(FILE* hdl, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
int DpTrcNoTiVarA7(FILE* hdl, const char* fmt, va_list ap) __attribute__((format(printf, 2, 0)));
int DpTrcNoTiNoThrA7(FILE* hdl, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
int DpTrcNoTiNoThrVarA7(FILE* hdl, const char* fmt, va_list ap) __attribute__((format(printf, 2, 0)));

// "*** ERROR => " or "*** WARNING => ", the message (without its final
// newline) and the saved location " [%-12.12s %.5s]\n".
int DpTrcErr(FILE* hdl, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
int DpTrcErrVar(FILE* hdl, const char* fmt, va_list ap) __attribute__((format(printf, 2, 0)));
int DpTrcErrNoThr(FILE* hdl, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
int DpTrcErrA7(FILE* hdl, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
int DpTrcErrNoThrA7(FILE* hdl, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
int DpTrcWarn(FILE* hdl, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
int DpTrcWarnVar(FILE* hdl, const char* fmt, va_list ap) __attribute__((format(printf, 2, 0)));
int DpTrcWarnNoThr(FILE* hdl, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
int DpTrcWarnNoThrVar(FILE* hdl, const char* fmt, va_list ap) __attribute__((format(printf, 2, 0)));
int DpTrcWarnA7(FILE* hdl, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
int DpTrcWarnNoThrA7(FILE* hdl, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
// As the error line, with " (errno: text)" before the location.
int DpSysErr(FILE* hdl, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
int DpSysErrNoThr(FILE* hdl, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
int DpSysErrA7(FILE* hdl, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
int DpSysErrNoThrA7(FILE* hdl, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

int DpTrcTime(FILE* hdl);
int DpTrcTimeNoThr(FILE* hdl);
void perrno(FILE* hdl);
int DpELog(const char* msg, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
int DpELogFun(const char* msg, const char* funcname, const char* reason, const char* fmt, ...)
    __attribute__((format(printf, 4, 5)));
int DpELogErr(FILE* hdl, const char* msg, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
int DpSLog(const char* msg, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
int DpSLogFun(const char* msg, const char* funcname, const char* reason, const char* fmt, ...)
    __attribute__((format(printf, 4, 5)));
int DpSLogErr(FILE* hdl, const char* msg, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
int RstrTrc(FILE* hdl, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
int RstrTrcA7(FILE* hdl, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

// Wildcard match: '?' one character, '*' any run, '\' quotes the next one.
int DpTrcPatternMatch(const char* pattern, const char* text, int prefix, int nocase);
int DpTrcStringMatch(const char* text, const char* pattern);

// Opens a trace file as fopen does for "w" or "a" (with or without "b" and
// "+"), owner-only (0600); null when the name holds a link or anything but a
// regular file of this user with a single name, or cannot be opened. Every
// trace file of the process opens through it: a trace holds statement texts
// and connect data and often lands in a shared working directory.
FILE* CTrcOpenOwnFile(const char* file_name, const char* mode);

#ifdef __cplusplus
}
#endif
