#pragma once
// The basic C types of the kernel library. Text is 8-bit in this build, so
// ZEM_UC and ZEM_CHAR are plain chars and ZEM_RAW is an unsigned byte.
// Identical typedefs may be repeated elsewhere without harm.

#include <stdint.h>

typedef char ZEM_CHAR;
typedef char ZEM_UC;
typedef unsigned char ZEM_RAW;
typedef unsigned char ZEM_BOOL;
typedef int ZEM_INT;
typedef unsigned int ZEM_UINT;
typedef unsigned long long ZEM_ULLONG;
// 0 success, -1 failure.
typedef int ZEMRETURN;
// One UTF-16 code unit; every UTF-16 length, count and capacity is in units.
typedef uint16_t ZEM_UTF16;
typedef uint16_t utf16_t;
