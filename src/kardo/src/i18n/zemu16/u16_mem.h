#pragma once
// Memory functions for UTF-16 units (suffix U16) and bytes (suffix RFB).
// Counts are in units for the UTF-16 forms. The bounded copies return 0, or
// 34 (ERANGE) after clearing the whole destination when n exceeds s1max.

#include <stddef.h>

#include "kardo/src/krn/zemtypes.h"

#ifdef __cplusplus
extern "C" {
#endif

// Units compare as unsigned 16-bit values.
int memcmpU16(const utf16_t* s1, const utf16_t* s2, size_t n);
// The low 16 bits of c.
utf16_t* memchrU16(const utf16_t* s, int c, size_t n);
utf16_t* memsetU16(utf16_t* s, int c, size_t n);

int memcpy_sU16(utf16_t* s1, size_t s1max, const utf16_t* s2, size_t n);
// As memcpy_sU16; the areas may overlap.
int memmove_sU16(utf16_t* s1, size_t s1max, const utf16_t* s2, size_t n);
int memcpy_sRFB(void* s1, size_t s1max, const void* s2, size_t n);
int memmove_sRFB(void* s1, size_t s1max, const void* s2, size_t n);

// memcpy, memmove, malloc, calloc and realloc under the interface's names.
void* memcpyU(void* d, const void* s, size_t n);
void* memmoveU(void* d, const void* s, size_t n);
void* mallocU(size_t n);
void* callocU(size_t n, size_t size);
void* reallocU(void* p, size_t n);

// Placeholders kept for code that links against them: 0 or null.
int memcmpU(const void* s1, const void* s2, size_t n);
void* memchrU(const void* s, int c, size_t n);
void* memsetU(void* s, int c, size_t n);

#ifdef __cplusplus
}
#endif
