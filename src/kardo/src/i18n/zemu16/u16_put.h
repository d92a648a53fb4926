#pragma once
// Output of UTF-16 text to a C stream as UTF-8. Each unit is encoded on its
// own (1 to 3 bytes), so a surrogate pair becomes two 3-byte sequences; the
// unit counts and byte counts below refer to that encoding.
//
// The locked forms hold the stream's lock (flockfile) for the whole call;
// fwrite_unlockedU16 and putc_unlockedU16 expect the caller to hold it.

#include <stddef.h>
#include <stdio.h>

#include "kardo/src/krn/zemtypes.h"

#ifdef __cplusplus
extern "C" {
#endif

// Writes s * nn units of p. Returns the whole items written; when a byte
// fails the result is -1 if flPut is set, else the items before the failing
// unit. *byte_cnt, when given, receives the bytes written.
int fwrite_unlockedU16(const utf16_t* p, size_t s, size_t nn, FILE* stream, size_t* byte_cnt, int flPut);
size_t u16_fwriteU16(const utf16_t* p, size_t size, size_t n, FILE* stream, size_t* byte_cnt);
size_t u16_fwriteU(const utf16_t* p, size_t size, size_t n, FILE* stream, size_t* byte_cnt);
size_t fwriteU16(const utf16_t* p, size_t size, size_t n, FILE* stream);
// Writes the low 16 bits of wc; returns wc, or -1 when a byte failed.
int putc_unlockedU16(int wc, FILE* stream);
int fputcU16(int wc, FILE* stream);
// Without the terminator; the bytes written, or -1.
int fputsU16(const utf16_t* wcs, FILE* stream);
// The string and a newline on stdout; the bytes of both, or -1.
int putsU16(const utf16_t* wcs);

// Placeholders kept for code that links against them: 0.
int fputcU(int c, FILE* stream);
int fputsU(const void* s, FILE* stream);
int putsU(const void* s);

#ifdef __cplusplus
}
#endif
