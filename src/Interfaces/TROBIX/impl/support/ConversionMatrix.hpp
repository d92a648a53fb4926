#pragma once
// The conversion matrix: every conversion of text between two encodings that
// have a descriptor goes through sp78convertString. It checks its arguments,
// cuts a partial character off the end of the source, runs the converter that
// the pair of encodings selects and optionally terminates the output.
//
// Every pair of the seven encodings converts. Invalid input is reported, never
// passed on silently: a character that ASCII cannot hold is either refused
// (SourceCorrupted) or, where the pair replaces it with "?", reported as
// sp78_CharactersReplaced. UCS-4 carries code points only: a surrogate value
// there, or one above U+10FFFF, is corrupt, and UCS-2 surrogate pairs become
// one UCS-4 code point while an unpaired surrogate cannot be converted to or
// from UCS-4. Between UCS-2, UTF-8 and CESU-8 unpaired surrogates pass as
// three-byte sequences.
//
// Nothing is allocated or thrown; the counters always describe the converted
// prefix, which ends at a character boundary. Lengths are unsigned 32-bit
// byte counts. Reentrant; the process-wide code page is read unlocked.

#include <cstdint>

#include "Interfaces/TROBIX/impl/support/EncodingDescriptors.hpp"
#include "Interfaces/TROBIX/impl/support/Ucs2Routines.hpp"

namespace support {
namespace legacy {

enum t_sp78ConversionResult {
  sp78_Ok = 0,
  sp78_SourceExhausted = 1,       // the source ends within a character
  sp78_SourceCorrupted = 2,       // invalid source, or a character the target cannot hold
  sp78_TargetExhausted = 3,       // the output is full before the source ends
  sp78_TargetNotTerminated = 4,   // converted, but no room for the terminator
  sp78_BadSourceEncoding = 5,
  sp78_BadTargetEncoding = 6,
  sp78_NullArgument = 7,
  sp78_CharactersReplaced = 8,    // converted whole, some characters written as "?"
};
using tsp78ConversionResult = t_sp78ConversionResult;

// Converts `srcLength` bytes from `srcEncoding` into at most `destLength`
// bytes of `destEncoding`. *destWritten and *srcParsed (both required)
// receive the bytes of the converted prefix. With `addZeroTerminator` the
// target's terminator is appended (and counted) unless the converted bytes
// already end in one. A partial character at the end of the source is left
// out and reported as sp78_SourceExhausted after the rest was converted.
// `codePage` (may be null) maps single-byte text.
t_sp78ConversionResult sp78convertStringCp(const tsp77encoding* destEncoding, void* destBuffer,
                                           std::uint32_t destLength, std::uint32_t* destWritten,
                                           bool addZeroTerminator, const tsp77encoding* srcEncoding,
                                           const void* srcBuffer, std::uint32_t srcLength,
                                           std::uint32_t* srcParsed, const tsp81_CodePage* codePage);
// As sp78convertStringCp with the process-wide code page.
t_sp78ConversionResult sp78convertString(const tsp77encoding* destEncoding, void* destBuffer,
                                         std::uint32_t destLength, std::uint32_t* destWritten,
                                         bool addZeroTerminator, const tsp77encoding* srcEncoding,
                                         const void* srcBuffer, std::uint32_t srcLength,
                                         std::uint32_t* srcParsed);
// Without terminator.
t_sp78ConversionResult sp78convertBuffer(const tsp77encoding* destEncoding, void* destBuffer,
                                         std::uint32_t destLength, std::uint32_t* destWritten,
                                         const tsp77encoding* srcEncoding, const void* srcBuffer,
                                         std::uint32_t srcLength, std::uint32_t* srcParsed);
t_sp78ConversionResult sp78convertBufferCp(const tsp77encoding* destEncoding, void* destBuffer,
                                           std::uint32_t destLength, std::uint32_t* destWritten,
                                           const tsp77encoding* srcEncoding, const void* srcBuffer,
                                           std::uint32_t srcLength, std::uint32_t* srcParsed,
                                           const tsp81_CodePage* codePage);

// "Ok", "SourceExhausted", ... as the enumerator names; "Unknown" otherwise.
const char* sp78errString(t_sp78ConversionResult result);

namespace impl {

// The UTF-8 -> CESU-8 (toCesu8) or CESU-8 -> UTF-8 converter of the matrix on
// its own, without the terminator and cut-tail handling around it. Without
// runs it steps one character at a time: the tests hold the run-taking path
// to it.
t_sp78ConversionResult sp78convertUtf8Cesu8(bool toCesu8, bool runs, void* dest, std::uint32_t destLength,
                                            std::uint32_t* destWritten, const void* src, std::uint32_t srcLength,
                                            std::uint32_t* srcParsed);

}  // namespace impl
// The matrix index of a descriptor (0 ASCII, 1 UCS-2 BE, 2 UCS-2 LE, 3 UTF-8,
// 4 UCS-4 BE, 5 UCS-4 LE, 6 CESU-8), -1 for anything else.
int sp78getConvertFuncIndex(const tsp77encoding* encoding);

}  // namespace legacy

namespace UC {
// The CESU-8 byte length of a code point: 1 below 0x80, 2 below 0x800, 3
// below 0x10000, 6 otherwise.
inline unsigned cesu8_character_length(std::uint32_t codePoint) {
  return codePoint < 0x80 ? 1 : codePoint < 0x800 ? 2 : codePoint < 0x10000 ? 3 : 6;
}
}  // namespace UC

}  // namespace support
