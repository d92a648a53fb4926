#pragma once
// Terminated-string functions for UTF-16 text (suffix U16) and their
// byte-string forms (suffix RFB). Lengths, counts and capacities are in units
// for the UTF-16 forms and in bytes for the byte forms; surrogates are plain
// units and are never paired or checked.
//
// Bounded forms (names with _s) return 0 on success and 34 (ERANGE) when the
// text does not fit; they never write past s1max units and do not check their
// pointers for null. strtokU16 keeps one process-wide position and is for one
// thread only; everything else keeps no state.

#include <stddef.h>

#include "kardo/src/krn/zemtypes.h"

#ifdef __cplusplus
extern "C" {
#endif

size_t strlenU16(const utf16_t* s);
// At most maxsize; maxsize 0 reads nothing.
size_t strnlenU16(const utf16_t* s, size_t maxsize);
size_t strnlenRFB(const char* s, size_t maxsize);

utf16_t* strcpyU16(utf16_t* dest, const utf16_t* src);
// Copies at most n units and fills the rest of the n with zeros; adds no
// terminator when src has n units or more.
utf16_t* strncpyU16(utf16_t* dest, const utf16_t* src, size_t n);
utf16_t* strcatU16(utf16_t* dest, const utf16_t* src);
// Appends at most n units of src, then a terminator.
utf16_t* strncatU16(utf16_t* dest, const utf16_t* src, size_t n);
// Units compare as unsigned 16-bit values.
int strcmpU16(const utf16_t* s1, const utf16_t* s2);
int strncmpU16(const utf16_t* s1, const utf16_t* s2, size_t n);
// The low 16 bits of c; c 0 finds the terminator.
utf16_t* strchrU16(const utf16_t* wcs, int c);
utf16_t* strrchrU16(const utf16_t* wcs, int c);
size_t strspnU16(const utf16_t* ucs, const utf16_t* accept);
size_t strcspnU16(const utf16_t* ucs, const utf16_t* reject);
utf16_t* strpbrkU16(const utf16_t* ucs, const utf16_t* accept);
// An empty needle gives haystack.
utf16_t* strstrU16(const utf16_t* haystack, const utf16_t* needle);
// Tokenizer with one process-wide position (one thread only).
utf16_t* strtokU16(utf16_t* s, const utf16_t* delim);
// Reentrant tokenizers. A null s continues at *save_ptr; when both are null,
// errno becomes EINVAL and the result is null. Leading delimiters are
// skipped; at the end of the text *save_ptr becomes null and the result is
// null. Otherwise the token is ended at the next delimiter (overwritten by 0)
// and *save_ptr points behind it; when no delimiter follows, *save_ptr
// becomes null and the token is returned.
utf16_t* strtok_rU16(utf16_t* s, const utf16_t* delim, utf16_t** save_ptr);
char* strtok_rRFB(char* s, const char* delim, char** save_ptr);
// A new copy the caller frees with free(); null when memory is short.
utf16_t* strdupU16(const utf16_t* s);
// Widens bytes up to and including a zero byte, at most len units. Returns
// the units before the zero byte, or len when none came.
size_t ascii7bitToU16(utf16_t* dest, const char* src, size_t len);

// s1max 0: 0 and nothing written. When src and its terminator fit: copied, 0.
// Otherwise dst becomes empty and the result is 34.
int strcpy_sU16(utf16_t* dst, size_t s1max, const utf16_t* src);
int strcpy_sRFB(char* dst, size_t s1max, const char* src);
// Copies at most min(s1max, n + 1) units of src and always terminates. The
// result is 34 when s1max cut the text, 0 otherwise (a cut by n was asked for).
int strncpy_sU16(utf16_t* dst, size_t s1max, const utf16_t* src, size_t n);
int strncpy_sRFB(char* dst, size_t s1max, const char* src, size_t n);
// 34 without change when dest has no terminator within s1max; 34 with an
// emptied dest when src does not fit; else appended and 0.
int strcat_sU16(utf16_t* dest, size_t s1max, const utf16_t* src);
int strcat_sRFB(char* dest, size_t s1max, const char* src);
// As strcat_s for at most n units of src.
int strncat_sU16(utf16_t* dest, size_t s1max, const utf16_t* src, size_t n);
int strncat_sRFB(char* dest, size_t s1max, const char* src, size_t n);

// Placeholders kept for code that links against them: each returns 0 or null
// and touches nothing.
size_t strlenU(const void* s);
void* strcatU(void* d, const void* s);
void* strchrU(const void* s, int c);
int strcmpU(const void* s1, const void* s2);
void* strcpyU(void* d, const void* s);
size_t strcspnU(const void* s, const void* r);
void* strdupU(const void* s);
void* strncatU(void* d, const void* s, size_t n);
int strncmpU(const void* s1, const void* s2, size_t n);
void* strncpyU(void* d, const void* s, size_t n);
void* strpbrkU(const void* s, const void* a);
void* strrchrU(const void* s, int c);
size_t strspnU(const void* s, const void* a);
void* strstrU(const void* h, const void* n);
void* strtokU(void* s, const void* d);
void* strtok_rU(void* s, const void* d, void** save);

#ifdef __cplusplus
}
#endif
