#pragma once
// printf family with UTF-16 formats and UTF-16 string arguments (%s takes a
// utf16_t pointer). It writes into a UTF-16 buffer, bounded or not, or as
// UTF-8 into a C stream. Results count UTF-16 units, or are -1 on error.
//
// Differences from the C library's printf that callers rely on: %p prints
// hex digits without "0x"; '+' and ' ' also sign octal; '#' with a precision
// prefixes "0x" to a zero value; '0' pads strings too; a precision below the
// width turns zero padding into blank padding for every letter; a negative
// width from '*' means no padding; %h and %hh do not narrow; %C and %S are
// refused; %5% pads the percent sign. %n stores an int whatever the modifier.
//
// Bounded targets of capacity n: when the output needs n units or more, it
// is cut to n - 1 units and a terminator and the result is n; a character
// (%c, or the units of the "0x" prefix) that finds no room gives a negative
// result. Capacity 0 writes nothing and gives 0.

#include <stdarg.h>
#include <stddef.h>
#include <stdio.h>

#include "kardo/src/krn/zemtypes.h"

#ifdef __cplusplus
extern "C" {
#endif

// The engine: to destFile when it is set, else into destStr with the
// capacity *outCountPtr (all ones: unbounded). ap is copied, not advanced.
int vvfprintfU16(FILE* destFile, utf16_t* destStr, const size_t* outCountPtr, const utf16_t* format, va_list ap);
// As vvfprintfU16; isSecure is not used.
int vvfprintf_sU16(FILE* destFile, utf16_t* destStr, const size_t* outCountPtr, const utf16_t* format, int isSecure,
                   va_list ap);
int vsnprintfU16(utf16_t* s, size_t n, const utf16_t* format, va_list arg);
int snprintfU16(utf16_t* s, size_t n, const utf16_t* format, ...);
int vsprintfU16(utf16_t* s, const utf16_t* format, va_list arg);
int sprintfU16(utf16_t* s, const utf16_t* format, ...);
int vfprintfU16(FILE* s, const utf16_t* format, va_list ap);
int fprintfU16(FILE* stream, const utf16_t* format, ...);
int vprintfU16(const utf16_t* format, va_list arg);
int printfU16(const utf16_t* format, ...);

#ifdef __cplusplus
}
#endif
