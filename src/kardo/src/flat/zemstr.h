#pragma once
// Fixed fields: a field is exactly n characters long, holds its value
// left-aligned, is filled with blanks (0x20, nothing else) on the right and has
// no terminator. A length of 0 or less is an empty field. The significant
// length is the position of the last non-blank character plus one.
//
// These routines copy between fields and zero-terminated strings, measure,
// compare and search fields, turn underscores into blanks and translate bytes
// through 256-entry tables. Bytes compare as unsigned values. Nothing keeps
// state; all may run on any thread (memtr depends on the current locale).
// Targets must hold what each comment says; that is the caller's part.

#include <stddef.h>

#include "kardo/src/krn/zemtypes.h"

#ifdef __cplusplus
extern "C" {
#endif

// String into a field of p_len characters: cut at p_len, or blank-filled. A
// null p_from gives an all-blank field; a null p_to or p_len <= 0 writes nothing.
void strfcpy(ZEM_CHAR* p_to, const ZEM_UC* p_from, int p_len);
// Field into field: cut, or blank-filled. A null or empty source gives an
// all-blank target.
void strffcpy(ZEM_CHAR* p_to, int p_to_len, const ZEM_CHAR* p_from, int p_from_len);
// Field into string: the significant part and a NUL; p_to holds p_len + 1.
void strzcpy(ZEM_UC* p_to, const ZEM_CHAR* p_from, int p_len);
// Field into a buffer of p_tolen characters, terminator included; the text is
// cut when it does not fit. *pp_it_fits (may be null) tells whether it fit.
void strz3cpy(ZEM_UC* p_to, int p_tolen, const ZEM_CHAR* p_from, int p_fromlen,
              ZEM_BOOL* pp_it_fits);
// Copies up to the first blank or NUL, at most p_len characters, then a NUL;
// returns the number copied. p_to holds p_len + 1.
int strz2cpy(ZEM_UC* p_to, const ZEM_CHAR* p_from, int p_len);
int strz2cpyR(ZEM_RAW* p_to, const ZEM_RAW* p_from, int p_len);
// p_to[i] = p_table[p_from[i]] for p_len bytes.
void memctr(ZEM_RAW* p_to, const ZEM_RAW* p_from, int p_len, const ZEM_RAW* p_table);
// Translates in place, leaving the two-byte characters of a multi-byte locale
// alone.
void memtr(ZEM_RAW* p_buffer, int p_len, const ZEM_RAW* p_table);
// Every underscore becomes a blank; returns p_str.
ZEM_UC* strca_(ZEM_UC* p_str);
// The trailing run of underscores becomes blanks; returns p_str.
ZEM_UC* strct_(ZEM_UC* p_str);

// Significant length; 0 for a null pointer or p_len <= 0.
int strflen(const ZEM_CHAR* p_str, int p_len);
// 1 when all characters are blanks (also for an empty field).
ZEM_BOOL strfempty(const ZEM_CHAR* p_test, int p_len);
// 1 when every character equals p_filler (also for an empty field).
ZEM_BOOL strfall(const ZEM_CHAR* p_test, ZEM_CHAR p_filler, int p_length);
ZEM_BOOL strfallR(const ZEM_RAW* p_test, ZEM_RAW p_filler, int p_length);
// First character equal to p_search, or null.
ZEM_CHAR* strfchr(const ZEM_CHAR* p_test, ZEM_CHAR p_search, int p_len);
// Field against string, trailing blanks of the field ignored. Null pointers
// are equal only to each other.
ZEM_BOOL strfeql(const ZEM_CHAR* p_to, const ZEM_UC* p_from, int p_len);
// Field against field; the longer one's surplus must be blank.
ZEM_BOOL strffeql(const ZEM_CHAR* p_to, int p_to_len, const ZEM_CHAR* p_from, int p_from_len);
// Order of a field against a string or a field; only the sign is meaningful:
// a difference in the common part gives +-1, a proper prefix the next
// character's value with the proper sign.
int strfcmp(const ZEM_CHAR* p_to, const ZEM_UC* p_from, int p_len);
int strffcmp(const ZEM_CHAR* p_to, int p_to_len, const ZEM_CHAR* p_from, int p_from_len);

// First position of subseq in the ln characters of seq, or null; an empty
// pattern is found at position 0.
ZEM_UC* UcaFindUca(const ZEM_UC* seq, size_t ln, const ZEM_UC* subseq, size_t subln);
void* MemFindMem(const void* seq, size_t ln, const void* subseq, size_t subln);
// Last position; an empty pattern is found at position ln.
void* MemFindRevMem(const void* seq, size_t ln, const void* subseq, size_t subln);
// Last occurrence of the string subseq in the string seq; an empty pattern is
// found at the terminator of seq.
ZEM_UC* UcsFindRevUcs(const ZEM_UC* seq, const ZEM_UC* subseq);

#ifdef __cplusplus
}
#endif
