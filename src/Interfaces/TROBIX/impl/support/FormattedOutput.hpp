#pragma once
// A printf-like engine that formats directly into a buffer in any encoding
// that has a descriptor. Literal text and generated digits and signs are
// ASCII and go through the output descriptor's asciiCopy; string arguments
// are converted from their own encoding through the conversion matrix;
// padding uses the output descriptor's fillString. Sizes are byte counts.
//
// Format: %[flags][width][.precision][size]conversion with the flags - + space
// # 0 ' (byte scale: width and precision count bytes) and = (the next int
// argument names the input encoding of a string argument by its
// character-encoding number); size h, l, L or q (l, L, q: 64-bit integers);
// conversions c d i o u x X p P e E f F g G s S r R n %. "S" reads native
// UCS-2 text, "r"/"R" dump bytes in hexadecimal.
//
// The terminating forms return the bytes written before the terminator, or -1
// after a failure (the output is still terminated) or for an unusable
// descriptor. The other forms return the bytes written, or after a failure 0
// minus the number of conversions completed before it. A size of 0 or less
// returns 0. Text that no longer fits is cut without failure, except that a
// string argument that does not fit (or cannot be converted) is a failure.
// Reentrant.

#include <cstdarg>
#include <cstdint>

#include "Interfaces/TROBIX/impl/support/EncodingDescriptors.hpp"

namespace support {
namespace legacy {

struct t_sp77printfFlags {
  int justifyLeft;
  int sign;
  int space;
  int alternate;
  int zeros;
  int byteScale;
  const tsp77encoding* inputEncoding;  // null while unset
};

// The parsed form of one conversion.
struct t_sp77printfFormat {
  std::uint32_t width;      // 0xFFFF while unset
  std::uint32_t precision;  // 0xFFFF while unset
  int argSize;              // 'h', 'l', 'L', 'q' or 0
  int argChar;
  t_sp77printfFlags flags;
  const tsp77encoding* encoding;  // the output descriptor
};
using tsp77_printfFormat = t_sp77printfFormat;

// ASCII output.
int sp77sprintf(char* buffer, std::uint64_t bufferSize, const char* format, ...);
int sp77vsprintf(char* buffer, int bufferSize, const char* format, va_list args);
int sp77sprintfBuffer(char* buffer, std::uint64_t bufferSize, const char* format, ...);
int sp77vsprintfBuffer(char* buffer, int bufferSize, const char* format, va_list args);

// Output in the given encoding.
int sp77sprintfUnicode(const tsp77encoding* encoding, void* buffer, int bufferSize, const char* format, ...);
int sp77vsprintfUnicode(const tsp77encoding* encoding, void* buffer, int bufferSize, const char* format,
                        va_list args);
int sp77sprintfUnicodeBuffer(const tsp77encoding* encoding, void* buffer, int bufferSize, const char* format,
                             ...);
// Despite its name this form terminates its output, as it always has.
int sp77vsprintfUnicodeBuffer(const tsp77encoding* encoding, void* buffer, int bufferSize, const char* format,
                              va_list args);

}  // namespace legacy
}  // namespace support
