#pragma once
// Base64 (standard and URL-safe) and Base16 coders with a choice of alphabet.
// Encoding may break lines; decoding tolerates whitespace and foreign
// characters on request. The UC functions work on the build's text characters,
// the SB functions on plain bytes; with 8-bit text both hold the same
// characters. Nothing here keeps state between calls except the decoding
// tables, which are built once in a thread-safe way.
//
// Results: 0 success, -1 a null source with a nonzero length (or a null
// line-break string with a line length, or a null output argument), -2 an
// alphabet the function does not serve, -3 the output buffer too small, -4 a
// character that is not allowed, -5 the input ends inside a group. The output
// length is set to 0 first and carries the byte count only on success; no
// terminator is written.

#include <stddef.h>

#include "kardo/src/krn/zemtypes.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
  ALPHABET_B7_BASE64 = 1,
  ALPHABET_B7_BASE64URL = 2,
  ALPHABET_UTF8_BASE64 = 3,
  ALPHABET_UTF8_BASE64URL = 4,
  ALPHABET_UC_BASE64 = 5,
  ALPHABET_UC_BASE64URL = 6,
  ALPHABET_B7_BASE16 = 7,
  ALPHABET_UTF8_BASE16 = 8,
  ALPHABET_UC_BASE16 = 9
} ha_alphabet_et;

// Decoding flags: bit 0 skips whitespace (and ignores what follows the
// padding); bits 0 and 1 together also skip any other foreign character.
#define HA_DEC_SKIP_WHITESPACE 1
#define HA_DEC_SKIP_FOREIGN 2

// Encodes srclen bytes as 4 characters per 3 bytes with "=" padding. With a
// line length above 0, the line-break string follows every group that brings
// the line to linelen characters or beyond, and ends the output when the last
// line is not empty. Serves alphabets 5 and 6.
int haEncBase64UC(const ZEM_RAW* src, size_t srclen, ha_alphabet_et alphabet,
                  size_t linelen, const ZEM_UC* linebreak, ZEM_UC* out,
                  size_t outcap, size_t* outlen);
// The same on bytes; serves alphabets 1 to 4.
int haEncBase64SB(const ZEM_RAW* src, size_t srclen, ha_alphabet_et alphabet,
                  size_t linelen, const ZEM_RAW* linebreak, ZEM_RAW* out,
                  size_t outcap, size_t* outlen);

// Decodes Base64 text; decoding stops at the padding. *stoppos (when not null)
// receives the offset after the last complete group on failure, and the
// offset where decoding ended on success. Serves alphabets 5 and 6.
int haDecBase64UC(const ZEM_UC* src, size_t srclen, ha_alphabet_et alphabet,
                  int flags, ZEM_RAW* out, size_t outcap, size_t* outlen,
                  size_t* stoppos);
// The same on bytes; serves alphabets 1 to 4.
int haDecBase64SB(const ZEM_RAW* src, size_t srclen, ha_alphabet_et alphabet,
                  int flags, ZEM_RAW* out, size_t outcap, size_t* outlen,
                  size_t* stoppos);

// Decodes pairs of hexadecimal digits of either case, high nibble first.
// *stoppos is the offset after the last complete pair. Serves alphabet 9.
int haDecBase16UC(const ZEM_UC* src, size_t srclen, ha_alphabet_et alphabet,
                  int flags, ZEM_RAW* out, size_t outcap, size_t* outlen,
                  size_t* stoppos);
// The same on bytes; serves alphabets 7 and 8.
int haDecBase16SB(const ZEM_RAW* src, size_t srclen, ha_alphabet_et alphabet,
                  int flags, ZEM_RAW* out, size_t outcap, size_t* outlen,
                  size_t* stoppos);

#ifdef __cplusplus
}
#endif
