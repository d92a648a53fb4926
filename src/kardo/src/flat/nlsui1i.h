#pragma once
// Strict conversions between UTF-16 and real UTF-8 for text that crosses to
// the operating system, shared by the wrappers of nlsui1.

#include <stddef.h>

#include "kardo/src/krn/zemtypes.h"

namespace nlsui_impl {

// Bytes of real UTF-8 needed for src without terminator, or (size_t)-1 for
// a lone surrogate.
size_t systemUtf8Length(const ZEM_UTF16* src);
// Encodes src with its terminator into dest of destLen bytes. False with
// errno EILSEQ for a lone surrogate, or with the too-short diagnostic and
// ENAMETOOLONG when it does not fit; dest is then not handed on.
bool toSystemUtf8(char* dest, const ZEM_UTF16* src, size_t destLen, const char* funcId, const char* destName,
                  const char* lenName);
// Decodes src, refusing overlong forms and encoded surrogates, into dest of
// len units (null dest: counts). Units written without terminator; len
// means full and unterminated; (size_t)-1 with errno EILSEQ and the
// invalid-UTF-8 diagnostic naming funcId.
size_t fromSystemUtf8(ZEM_UTF16* dest, const char* src, size_t len, const char* funcId);

// Test hooks: the getenvU16 and putenvU16 tables live for the whole process,
// so a test that counts on where they fill up or grow first returns them to
// their first state. The putenv one fails while a buffer it holds is still in
// the environment.
void resetGetenvTableForTest();
bool resetPutenvTableForTest();

}  // namespace nlsui_impl
