#pragma once
// Bounded printf forms that never write past their buffer and report a cut
// by a fixed result, for byte strings (RFB) and UTF-16 strings (U16), and a
// replacement of ecvt.
//
// nlsui_ecvt returns a process-wide buffer that the next call overwrites;
// everything else keeps no state.

#include <stdarg.h>
#include <stddef.h>

#include "kardo/src/krn/zemtypes.h"

#ifdef __cplusplus
extern "C" {
#endif

// The first ndigit (at most 502) significant digits of value, rounded; the
// empty string for ndigit of 0 or less. *decpt is the position of the
// decimal point, *sign 1 for a negative value.
char* nlsui_ecvt(double value, int ndigit, int* decpt, int* sign);

// n 0: nothing written, 0. Otherwise the length, or n when the text was cut
// (the buffer then ends at its last byte).
int snprintf_sRFB(char* s, size_t n, const char* format, ...) __attribute__((format(printf, 3, 4)));
int vsnprintf_sRFB(char* s, size_t n, const char* format, va_list ap) __attribute__((format(printf, 3, 0)));
// The length, or -1 when the text did not fit in s1max bytes (or s1max is 0).
int sprintf_sRFB(char* s, size_t s1max, const char* format, ...) __attribute__((format(printf, 3, 4)));
int vsprintf_sRFB(char* s, size_t s1max, const char* format, va_list ap) __attribute__((format(printf, 3, 0)));

// The UTF-16 formatter's result; on a cut or an error the last unit of the
// buffer becomes the terminator. n 0: nothing written, 0.
int snprintf_sU16(ZEM_UTF16* s, size_t n, const ZEM_UTF16* format, ...);
int vsnprintf_sU16(ZEM_UTF16* s, size_t n, const ZEM_UTF16* format, va_list ap);
// The length, or -1 when it did not fit (or s1max is 0).
int sprintf_sU16(ZEM_UTF16* s, size_t s1max, const ZEM_UTF16* format, ...);
int vsprintf_sU16(ZEM_UTF16* s, size_t s1max, const ZEM_UTF16* format, va_list ap);

#ifdef __cplusplus
}
#endif
