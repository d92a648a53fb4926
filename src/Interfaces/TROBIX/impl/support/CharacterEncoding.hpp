#pragma once
// The encoding-neutral character layer: measuring, terminating, converting
// and formatting text in any of the client's character encodings, on top of
// the encoding descriptors, the conversion matrix and the formatting engine.
//
// The encoding numbers are those of the exported string encoding type. UTF-16
// (6, 7) and numbers outside 1 to 9 have no descriptor: conversions with them
// report SourceCorrupted, stringInfo and the byte-length functions raise
// invalid_character_encoding, vsnprintf_unicode returns -1. All functions are
// reentrant.

#include <cstdarg>
#include <cstdint>

#include "viz/base/unicode.hpp"

namespace support {
namespace UC {

enum char_encoding : std::int32_t {
  CHAR_ENCODING_ASCII = 1,
  CHAR_ENCODING_UCS2_BE = 2,
  CHAR_ENCODING_UCS2_LE = 3,
  CHAR_ENCODING_UCS2_NATIVE = 3,
  CHAR_ENCODING_UTF8 = 4,
  CHAR_ENCODING_CESU8 = 5,
  CHAR_ENCODING_UTF16_BE = 6,
  CHAR_ENCODING_UTF16_LE = 7,
  CHAR_ENCODING_UTF16_NATIVE = 7,
  CHAR_ENCODING_UCS4_BE = 8,
  CHAR_ENCODING_UCS4_LE = 9,
  CHAR_ENCODING_UCS4_NATIVE = 9,
};

// The bytes the text would take in UTF-8 (ASCII, UTF-8, both UCS-2 orders;
// a UCS-2 surrogate unit counts 3) or in CESU-8 (the same, CESU-8, and UTF-8
// whose four-byte sequences become six-byte pairs). Other encodings raise
// invalid_character_encoding.
std::uint64_t utf8ByteLength(char_encoding encoding, const void* buffer, std::uint64_t length);
std::uint64_t cesu8ByteLength(char_encoding encoding, const void* buffer, std::uint64_t length);

// Measures a text with its encoding's string-information routine: the
// characters and bytes of its well-formed start, up to the first terminator
// character, a bad or incomplete sequence, or `length` (bytes or characters
// by `lengthInBytes`; 2^32 or more scans up to the terminator). Every output
// pointer may be null. Returns true when the text is corrupted or incomplete.
bool stringInfo(char_encoding encoding, const void* buffer, std::uint64_t length, bool lengthInBytes,
                std::uint64_t* charLength, std::uint64_t* byteLength, bool* isTerminated, bool* isCorrupted,
                bool* isIncomplete);

// Writes the encoding's terminator (1 zero byte; 2 for UCS-2, 4 for UCS-4).
viz::UC::ConversionResult terminateString(char_encoding encoding, void* buffer);

// Converts srcLength bytes of text into at most destBufferLength bytes.
// With `terminate` the output ends in the target's terminator, which is
// counted in *bytesWritten: a buffer smaller than the terminator gives
// SourceCorrupted and zero counters, one of exactly the terminator's size
// receives only the terminator and gives TargetExhausted (Success for an
// empty source). The result is
// Success; SourceExhausted when the source ends within a character (the
// characters before it are converted); TargetExhausted when the output is
// full (it holds the characters that fitted); SourceCorrupted for invalid
// input, a character the target cannot hold (also when it was written as
// "?"), an encoding without descriptor, or a source of 2^32 bytes or more.
// The counters (either may be null) describe the converted prefix.
viz::UC::ConversionResult convertString(char_encoding destEncoding, void* destBuffer,
                                        std::uint64_t destBufferLength, std::uint64_t* bytesWritten,
                                        bool terminate, char_encoding srcEncoding, const void* srcBuffer,
                                        std::uint64_t srcLength, std::uint64_t* srcBytesParsed);

// printf-style formatting into `buffer` in `encoding`, always terminated
// (sizes from 2^31 count as 2^31 - 1). Returns the bytes written without the
// terminator, -1 on a formatting error or for an encoding without descriptor,
// 0 when an exception was raised while formatting. Never throws.
int vsnprintf_unicode(char_encoding encoding, void* buffer, std::uint64_t size, const char* format,
                      va_list args);
// vsnprintf_unicode with a variable argument list.
int snprintf_unicode(char_encoding encoding, void* buffer, std::uint64_t size, const char* format, ...);

}  // namespace UC
}  // namespace support
