#pragma once
// Case mapping and case-insensitive comparison of byte strings in the
// current C locale, and of UTF-16 strings after Unicode 3.1.
//
// Byte strings: in a multi-byte locale (MB_CUR_MAX above 1) the two bytes of
// a two-byte character (a lead byte of 0x80 or above, followed by a byte
// other than NUL, that the locale reads as a 2-byte character) are never
// mapped and compare unchanged. Other bytes map through the locale's case
// tables; A to Z and a to z always map. Comparison results are negative, 0
// or positive: the difference of the first pair of comparison values that
// differ, or where s1 ends.
//
// The functions keep no state; the byte forms depend on the current locale.

#include <stddef.h>

#include "kardo/src/krn/zemtypes.h"

#ifdef __cplusplus
extern "C" {
#endif

int strcasecmpR(const char* s1, const char* s2);
// At most n bytes; n of 0 gives 0.
int strncasecmpR(const char* s1, const char* s2, size_t n);

// In place up to the NUL; each returns s1.
char* strtolowerR(char* s1);
char* strtoupperR(char* s1);
// At most len bytes; a lead byte whose second byte lies beyond len maps as a
// single byte.
char* strntolowerR(char* s1, size_t len);
char* strntoupperR(char* s1, size_t len);
// Copies src with its NUL into dst, mapped; returns dst.
char* strcpytolowerR(char* dst, const char* src);
char* strcpytoupperR(char* dst, const char* src);

// UTF-16: units of 128 and above map by Unicode 3.1, A-Z and a-z by 32.
ZEM_UTF16* strtolowerU16(ZEM_UTF16* s1);
ZEM_UTF16* strtoupperU16(ZEM_UTF16* s1);
ZEM_UTF16* strntolowerU16(ZEM_UTF16* s1, size_t len);
ZEM_UTF16* strntoupperU16(ZEM_UTF16* s1, size_t len);
ZEM_UTF16* strcpytolowerU16(ZEM_UTF16* dst, const ZEM_UTF16* src);
ZEM_UTF16* strcpytoupperU16(ZEM_UTF16* dst, const ZEM_UTF16* src);
// Both units go through tolowerU16.
int strcasecmpU16(const ZEM_UTF16* s1, const ZEM_UTF16* s2);
int strncasecmpU16(const ZEM_UTF16* s1, const ZEM_UTF16* s2, size_t n);

#ifdef __cplusplus
}
#endif
