#pragma once
// Conversion between UTF-16 (ZEM_UTF16) and UTF-8, and UTF-16 wrappers of
// system calls that take or give texts.
//
// The exported converters encode each unit on its own (a surrogate pair
// becomes two 3-byte sequences, 6 bytes) and decode 1- to 4-byte sequences,
// accepting overlong forms and encoded surrogates so that their own output
// converts back. The wrappers instead hand real UTF-8 to the system (a pair
// becomes one 4-byte sequence; a lone surrogate is refused with EILSEQ) and
// refuse overlong forms and encoded surrogates in what the system returns.
// A wrapper argument that does not fit its buffer is refused with
// ENAMETOOLONG; the system never sees a cut text. Diagnostics go to the
// UTF-16 interface's trace (see u16_aux.h).
//
// Converters keep no state. getenvU16 and putenvU16 keep tables guarded by
// one mutex; dlerrorU16 returns a process-wide buffer.

#include <stdarg.h>
#include <stddef.h>
#include <stdio.h>
#include <sys/types.h>
#include <time.h>

#include "kardo/src/i18n/zemu16/u16_aux.h"
#include "kardo/src/krn/zemtypes.h"

#ifdef __cplusplus
extern "C" {
#endif

// Buffer limits of the wrappers, in bytes unless said otherwise.
enum {
  MAX_PATH_LN = 4097,
  MAX_COMMAND_LN = 2048,
  MAX_ENV_LN = 256,
  MAX_SYM_LN = 256,
  MAX_MODE_LN = 64,
  MAX_ERROR_LN = 512,      // units
  MAX_FILENAME_LN = 512,
  MAX_FORMATSTR_LN = 256,
  MAX_TIMESTR_LN = 256     // units
};

// Null dest: the bytes needed without terminator. Otherwise the bytes
// written without terminator; a result equal to len means the buffer is full
// and unterminated. A character that does not fit whole is dropped.
size_t U2sToUtf8s(char* dest, const ZEM_UTF16* ucs, size_t len);
// Exactly len units, no terminator, no bound (dest holds 3 * len bytes);
// (size_t)-1 for a null dest.
size_t U2nToUtf8(char* dest, const ZEM_UTF16* ucs, size_t len);
// src_len (size_t)-1: up to and including the terminator. Null dest or
// dest_len 0: only counts. Overflow: errno ERANGE and 0.
size_t U2snToUtf8n(char* dest, size_t dest_len, const ZEM_UTF16* src, size_t src_len);
// Units written without terminator (null dest: counted without bound), or
// (size_t)-1 with errno EILSEQ. A result equal to len means the buffer is
// full and unterminated.
size_t Utf8sToU2s(ZEM_UTF16* dest, const char* src, size_t len);
// Bounded decoding; src_len (size_t)-1 means up to and including the zero
// byte. With repl_count, invalid bytes become repl_char and are counted;
// without, invalid input gives errno EILSEQ and 0. Overflow: ERANGE and 0.
size_t Utf8snToU2n(ZEM_UTF16* dest, size_t dest_len, const char* src, size_t src_len, size_t* repl_count,
                   ZEM_UTF16 repl_char);
// As the converters; a full buffer is reported as too short and sets
// errno ENAMETOOLONG, invalid input is explained.
size_t nlsui_U2sToUtf8s_checked(char* dest, const ZEM_UTF16* src, size_t destLen, const char* file, int line,
                                const char* funcId, const char* destName, const char* lenName);
size_t nlsui_Utf8sToU2s_checked(ZEM_UTF16* dest, const char* src, size_t destLen, const char* file, int line,
                                const char* funcId, const char* destName, const char* lenName);

int mkdirU16(const ZEM_UTF16* wpath, mode_t mode);
int chmodU16(const ZEM_UTF16* wpath, mode_t mode);
int chdirU16(const ZEM_UTF16* wpath);
int accessU16(const ZEM_UTF16* wpath, int mode);
int removeU16(const ZEM_UTF16* wpath);
int renameU16(const ZEM_UTF16* wfrom, const ZEM_UTF16* wto);
int systemU16(const ZEM_UTF16* wstring);
void* dlopenU16(const ZEM_UTF16* pathname, int mode);
void* dlsymU16(void* handle, const ZEM_UTF16* name);
FILE* fopenU16(const ZEM_UTF16* wpath, const ZEM_UTF16* wmode);
// With O_CREAT the next argument is the mode (an int).
int openU16(const ZEM_UTF16* wpath, int oflag, ...);
int vopenU16(const ZEM_UTF16* wpath, int oflag, va_list rest_params);
// The process-wide text of dlerror, or null.
ZEM_UTF16* dlerrorU16(void);
// Without wbuf the result is a new array the caller frees (size 0: as long
// as needed).
ZEM_UTF16* getcwdU16(ZEM_UTF16* wbuf, size_t size);
// The value, owned here: valid until 128 further values have been entered.
// The caller must not free it. Null when unset or on error.
ZEM_UTF16* getenvU16(const ZEM_UTF16* wname);
// The converted string stays allocated while the environment points to it.
int putenvU16(const ZEM_UTF16* wstring);
// Units written, or 0.
size_t strftimeU16(ZEM_UTF16* wstring, size_t length, const ZEM_UTF16* wformat, const struct tm* tmdate);

// New null-terminated arrays of new UTF-16 strings, freed with
// nlsui_freeenvironU. A command line that cannot be converted gives null
// (errno ENOMEM or EILSEQ); an environment entry that is not valid UTF-8 is
// left out.
ZEM_UTF16** nlsui_alloc_wcsar(int cnt, char** p);
ZEM_UTF16** nlsui_alloc_env(char** envp);
ZEM_UTF16** nlsui_getenvironU(void);
int nlsui_freeenvironU(ZEM_UTF16** ep);
// An even addr is returned. An odd one is reported on standard error and
// gives null with errno EINVAL, unless ZEMCASTRAW2UCCHK is "0".
ZEM_UTF16* nlsui_cast_raw2uc(void* addr, const ZEM_UTF16* file, int line);
void nlsui_traceFopen(const ZEM_UTF16* wpath, int fd, const char* funcId, const char* fileId, int line);

void nlsui_malloc_error(const char* function_name, const char* file_name, int line);
void nlsui_utf8conv_error(ZEM_UTF16* dest, const char* src, size_t len, const char* fileId, int line,
                          const char* funcId);
void nlsui_array_short(const char* constant, const char* function_name, const char* array_name,
                       const char* file_name, int line);
void nlsui_internalErrorMsg(const char* fileId, int line);
void nlsui_set_trace(TRACE_FUNC_T p, NlsuiTraceLevel l);

#ifdef __cplusplus
}
#endif
