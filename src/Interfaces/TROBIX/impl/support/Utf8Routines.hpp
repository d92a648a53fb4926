#pragma once
// Byte-level UTF-8 and CESU-8 routines: conversion between single-byte text
// and UTF-8, between UCS-2 (either byte order) and UTF-8 or CESU-8, measuring
// and case mapping of UTF-8 text.
//
// All failures are result codes with out-pointers or counters at the stop;
// nothing throws. Every sequence read from a source is checked against the
// end of the source and its continuation bytes (0x80-0xBF) before it is
// decoded. Unpaired UCS-2 surrogates pass between UCS-2, UTF-8 and CESU-8 as
// three-byte sequences, so such text survives a round trip unchanged.

#include <cstddef>
#include <cstdint>

#include "Interfaces/TROBIX/impl/support/Ucs2Routines.hpp"
#include "viz/base/unicode.hpp"

namespace support {
namespace legacy {

enum tsp83UTF8_ConversionResult {
  sp83UTF8Convert_Success = 0,
  sp83UTF8Convert_SourceExhausted = 1,
  sp83UTF8Convert_SourceCorrupted = 2,
  sp83UTF8Convert_TargetExhausted = 3,
  sp83UTF8Convert_Error = 4,  // never produced
};

// The toolkit's UTF-8 tables under this interface's names, so both decode
// by the same bytes.
// Sequence length by lead byte: 1 for 00-7F, 0 for 80-BF (cannot lead), 2 for
// C0-DF, 3 for E0-EF, 4 for F0-F7, 5 for F8-FB, 6 for FC-FF.
inline constexpr const unsigned char (&sp83_UTF8ElementSize)[256] = viz::UC::impl::UTF8_element_size;
// By sequence length (index 1 to 6): a sequence decodes to the sum of its
// bytes in base 64 minus this offset.
inline constexpr const std::uint32_t (&sp83_UTF8Offsets)[7] = viz::UC::impl::UTF8_offsets;
// By sequence length (index 1 to 6): the lead byte's marker bits.
inline constexpr const unsigned char (&sp83_LeadingByteMark)[7] = viz::UC::impl::UTF8_leading_byte_mark;

// UCS-2 to UTF-8: a surrogate pair becomes one four-byte sequence, any other
// unit (lone surrogates included) its own one to three bytes. A high
// surrogate as the last unit: SourceExhausted at that unit. A character that
// does not fit: TargetExhausted with *srcAt at its first unit.
tsp83UTF8_ConversionResult sp83UTF8ConvertFromUCS2(const tsp81_UCS2Char* srcBeg,
                                                   const tsp81_UCS2Char* srcEnd,
                                                   const tsp81_UCS2Char** srcAt, bool srcLittleEndian,
                                                   unsigned char* destBeg, unsigned char* destEnd,
                                                   unsigned char** destAt);
// UCS-2 to CESU-8: every unit by itself in one to three bytes, a surrogate
// pair as its two three-byte halves, which must fit together. A high
// surrogate as the last unit: SourceExhausted.
tsp83UTF8_ConversionResult sp83CESU8ConvertFromUCS2(const tsp81_UCS2Char* srcBeg,
                                                    const tsp81_UCS2Char* srcEnd,
                                                    const tsp81_UCS2Char** srcAt, bool srcLittleEndian,
                                                    unsigned char* destBeg, unsigned char* destEnd,
                                                    unsigned char** destAt);
// UTF-8 to UCS-2: a code point from 0x10000 becomes a surrogate pair (both
// units must fit), one above 0x10FFFF becomes U+FFFD. A byte that cannot lead
// or a bad continuation byte: SourceCorrupted; a sequence cut by the end:
// SourceExhausted; *srcAt at the sequence's first byte.
tsp83UTF8_ConversionResult sp83UTF8ConvertToUCS2(const unsigned char* srcBeg, const unsigned char* srcEnd,
                                                 const unsigned char** srcAt, tsp81_UCS2Char* destBeg,
                                                 tsp81_UCS2Char* destEnd, tsp81_UCS2Char** destAt,
                                                 bool destLittleEndian);
// CESU-8 to UCS-2: every sequence of one to three bytes becomes one unit, so
// CESU-8 surrogate halves stay UTF-16 surrogates (a pair needs room for both
// units; a high half as the last sequence gives SourceExhausted); longer
// sequences are not CESU-8 and give SourceCorrupted.
tsp83UTF8_ConversionResult sp83CESU8ConvertToUCS2(const unsigned char* srcBeg, const unsigned char* srcEnd,
                                                  const unsigned char** srcAt, tsp81_UCS2Char* destBeg,
                                                  tsp81_UCS2Char* destEnd, tsp81_UCS2Char** destAt,
                                                  bool destLittleEndian);

// Big-endian UCS-2 forms; the template argument selects UTF-8 (true) or CESU-8.
template <bool UTF8>
tsp83UTF8_ConversionResult sp83UTF8ConvertFromUCS2_template(const tsp81_UCS2Char* srcBeg,
                                                            const tsp81_UCS2Char* srcEnd,
                                                            const tsp81_UCS2Char** srcAt,
                                                            unsigned char* destBeg, unsigned char* destEnd,
                                                            unsigned char** destAt);
template <bool UTF8>
tsp83UTF8_ConversionResult sp83UTF8ConvertToUCS2_template(const unsigned char* srcBeg,
                                                          const unsigned char* srcEnd,
                                                          const unsigned char** srcAt,
                                                          tsp81_UCS2Char* destBeg, tsp81_UCS2Char* destEnd,
                                                          tsp81_UCS2Char** destAt);
extern template tsp83UTF8_ConversionResult sp83UTF8ConvertFromUCS2_template<true>(
    const tsp81_UCS2Char*, const tsp81_UCS2Char*, const tsp81_UCS2Char**, unsigned char*, unsigned char*,
    unsigned char**);
extern template tsp83UTF8_ConversionResult sp83UTF8ConvertFromUCS2_template<false>(
    const tsp81_UCS2Char*, const tsp81_UCS2Char*, const tsp81_UCS2Char**, unsigned char*, unsigned char*,
    unsigned char**);
extern template tsp83UTF8_ConversionResult sp83UTF8ConvertToUCS2_template<true>(
    const unsigned char*, const unsigned char*, const unsigned char**, tsp81_UCS2Char*, tsp81_UCS2Char*,
    tsp81_UCS2Char**);
extern template tsp83UTF8_ConversionResult sp83UTF8ConvertToUCS2_template<false>(
    const unsigned char*, const unsigned char*, const unsigned char**, tsp81_UCS2Char*, tsp81_UCS2Char*,
    tsp81_UCS2Char**);

tsp83UTF8_ConversionResult sp83ConvertColumnValueFromUCS2ToUTF8(const tsp81_UCS2Char* srcBeg,
                                                                const tsp81_UCS2Char* srcEnd,
                                                                const tsp81_UCS2Char** srcAt,
                                                                unsigned char* destBeg, unsigned char* destEnd,
                                                                unsigned char** destAt);
tsp83UTF8_ConversionResult sp83ConvertColumnValueFromUCS2ToCESU8(const tsp81_UCS2Char* srcBeg,
                                                                 const tsp81_UCS2Char* srcEnd,
                                                                 const tsp81_UCS2Char** srcAt,
                                                                 unsigned char* destBeg, unsigned char* destEnd,
                                                                 unsigned char** destAt);
tsp83UTF8_ConversionResult sp83ConvertColumnValueFromUTF8ToUCS2(const unsigned char* srcBeg,
                                                                const unsigned char* srcEnd,
                                                                const unsigned char** srcAt,
                                                                tsp81_UCS2Char* destBeg, tsp81_UCS2Char* destEnd,
                                                                tsp81_UCS2Char** destAt);
tsp83UTF8_ConversionResult sp83ConvertColumnValueFromCESU8ToUCS2(const unsigned char* srcBeg,
                                                                 const unsigned char* srcEnd,
                                                                 const unsigned char** srcAt,
                                                                 tsp81_UCS2Char* destBeg, tsp81_UCS2Char* destEnd,
                                                                 tsp81_UCS2Char** destAt);

// Single-byte text to UTF-8: bytes from 0x80 take two bytes. Success or
// TargetExhausted, with the counters of what was converted.
tsp83UTF8_ConversionResult sp83UTF8fromASCII(const unsigned char* src, std::uint32_t srcLen,
                                             std::uint32_t* srcParsed, unsigned char* dest,
                                             std::uint32_t destLen, std::uint32_t* destWritten);
// UTF-8 to single-byte text, one byte per sequence: code points up to U+00FF
// become their byte; others become `replChar` (counted in *replCount), or,
// when `replChar` is 0, stop with SourceCorrupted. A C0 lead, a byte that
// cannot lead or a bad continuation byte: SourceCorrupted; a sequence cut by
// the end: SourceExhausted; a full output with source left: TargetExhausted.
tsp83UTF8_ConversionResult sp83UTF8toASCII(const unsigned char* src, std::uint32_t srcLen,
                                           std::uint32_t* srcParsed, unsigned char* dest,
                                           std::uint32_t destLen, char replChar, std::uint32_t* replCount,
                                           std::uint32_t* destWritten);
// As sp83UTF8toASCII; with a code page every code point is looked up in it
// and, when no byte maps to it, replaced by `replChar` (counted).
tsp83UTF8_ConversionResult sp83UTF8toASCIICp(const unsigned char* src, std::uint32_t srcLen,
                                             std::uint32_t* srcParsed, unsigned char* dest,
                                             std::uint32_t destLen, char replChar, std::uint32_t* replCount,
                                             std::uint32_t* destWritten, const tsp81_CodePage* codePage);

// Characters and bytes of the complete sequences at the start of the text,
// stopping at a zero byte (Success), a bad lead or continuation byte
// (SourceCorrupted) or a sequence running past `length` (SourceExhausted).
tsp83UTF8_ConversionResult sp83UTF8_Bytelen(const unsigned char* src, std::uint32_t length,
                                            std::uint32_t* charCount, std::uint32_t* byteCount);

// The string information of the UTF-8 and CESU-8 descriptors; non-zero when
// the text is corrupted or exhausted.
int sp83UTF8StringInfo(const void* buffer, std::uint32_t length, bool lengthInBytes,
                       std::uint32_t* charLength, std::uint32_t* byteLength, bool* isTerminated,
                       bool* isCorrupted, bool* isExhausted);
// The length of the complete sequences at the start; non-zero when a partial
// sequence was cut off the end.
int sp83UTF8StringComplete(const void* buffer, std::uint32_t length, std::uint32_t* completeLength);

// Case mapping of UTF-8 text in place. The whole text is checked first: a
// byte that cannot lead or a bad continuation byte gives SourceCorrupted, a
// sequence running past `length` SourceExhausted; *stop marks that byte and
// nothing is changed. Otherwise every BMP code point is mapped and written
// back in its natural length; since no mapping lengthens a character the text
// may shrink: *stop marks the end of the mapped text and the freed bytes up
// to `length` are set to zero.
tsp83UTF8_ConversionResult sp83UTF8StringToLower(unsigned char* buffer, unsigned char** stop,
                                                 std::uint32_t length);
tsp83UTF8_ConversionResult sp83UTF8StringToUpper(unsigned char* buffer, unsigned char** stop,
                                                 std::uint32_t length);

// Converts `count` zero-terminated native-order UCS-2 strings into a new
// malloc'ed, null-terminated array of malloc'ed UTF-8 strings, which the
// caller frees (each string, then the array). Returns 1 on success; on
// failure 0, having freed everything it allocated.
int sp83UTF8ArrayFromUCS2Array(int count, tsp81_UCS2Char** ucs2Array, char*** utf8Array);

namespace impl {

// The code point of the `size`-byte sequence at `p` (size 1 to 6).
inline std::uint32_t decodeSequence(const unsigned char* p, unsigned size) {
  std::uint32_t v = 0;
  for (unsigned i = 0; i < size; ++i) v = (v << 6) + p[i];
  return v - sp83_UTF8Offsets[size];
}

// Whether the `size`-byte sequence at p (structure checked) is an overlong
// form: a longer spelling of a character that has a shorter one (C0 AF for
// "/", E0 80 AF, F0 80 80 AF). Such a sequence reads as a character the
// text never held, so the converters refuse it as corrupted.
inline bool isOverlong(const unsigned char* p, unsigned size) {
  switch (size) {
    case 1: return false;
    case 2: return p[0] < 0xC2;
    case 3: return p[0] == 0xE0 && p[1] < 0xA0;
    case 4: return p[0] == 0xF0 && p[1] < 0x90;
    case 5: return p[0] == 0xF8 && p[1] < 0x88;
    default: return p[0] == 0xFC && p[1] < 0x84;
  }
}

// Checks the sequence at p[0..available). Returns SourceCorrupted for a byte
// that cannot lead or a continuation byte outside 0x80-0xBF, SourceExhausted
// when the sequence runs past `available` (also when nothing is available),
// else Success with *size set. Inline: the converters call it per character.
inline tsp83UTF8_ConversionResult checkSequence(const unsigned char* p, std::size_t available, unsigned* size) {
  if (available == 0) return sp83UTF8Convert_SourceExhausted;
  const unsigned n = sp83_UTF8ElementSize[p[0]];
  if (n == 0) return sp83UTF8Convert_SourceCorrupted;
  // A bad continuation byte within reach makes the sequence corrupt even when
  // it is also cut by the end.
  for (unsigned i = 1; i < n && i < available; ++i) {
    if ((p[i] & 0xC0) != 0x80) return sp83UTF8Convert_SourceCorrupted;
  }
  if (n > available) return sp83UTF8Convert_SourceExhausted;
  *size = n;
  return sp83UTF8Convert_Success;
}

// UTF-8 (utf8) or CESU-8 to UCS-2 units of the given byte order: the body of
// sp83UTF8ConvertToUCS2 and sp83CESU8ConvertToUCS2. Without asciiRuns it steps
// one character at a time: the tests hold the run-taking path to it.
tsp83UTF8_ConversionResult convertToUCS2(bool utf8, bool asciiRuns, const unsigned char* srcBeg,
                                         const unsigned char* srcEnd, const unsigned char** srcAt,
                                         tsp81_UCS2Char* destBeg, tsp81_UCS2Char* destEnd, tsp81_UCS2Char** destAt,
                                         bool littleEndian);

// Code points are written by the toolkit's encoder.
using viz::UC::impl::UTF8_encode;
using viz::UC::impl::UTF8_encoded_length;

}  // namespace impl

}  // namespace legacy
}  // namespace support
