/*
 * Measures, terminates, converts and formats text by encoding number, handing the work to the
 * legacy descriptors, conversion matrix and formatter. Callers pass 64-bit sizes while the legacy
 * routines take 32-bit or int ones, so the wrappers cap or refuse large values before narrowing
 * them. convertString sets the terminator's room aside, lets the matrix convert without
 * terminating, and then appends the terminator itself. Matrix results are folded into the four
 * results callers see.
 */
#include "Interfaces/TROBIX/impl/support/CharacterEncoding.hpp"

#include <climits>
#include <cstring>

#include "Interfaces/TROBIX/impl/support/ConversionMatrix.hpp"
#include "Interfaces/TROBIX/impl/support/EncodingDescriptors.hpp"
#include "Interfaces/TROBIX/impl/support/FormattedOutput.hpp"
#include "Interfaces/TROBIX/impl/support/UCExceptions.hpp"
#include "Interfaces/TROBIX/impl/support/Ucs2Routines.hpp"
#include "viz/base/exception.hpp"

namespace support {
namespace UC {

namespace {

// Largest length that fits the legacy routines' unsigned 32-bit parameters.
constexpr std::uint64_t kMax32 = 0xFFFFFFFFu;

// The caller passes its own line, so the exception names the place that refused the encoding and
// not this helper. Being noreturn, it can end a switch default without a return value.
[[noreturn]] void throwInvalidEncoding(int line) {
  invalid_character_encoding e(__FILE__, line);
  viz::tThrow(e);
}

// UCS-2 and UCS-4 need a full unit of zeros, because a single zero byte can be part of an ordinary
// character, such as the 00 in 00 41 for "A".
std::uint32_t terminatorWidth(char_encoding e) {
  switch (e) {
    case CHAR_ENCODING_UCS2_BE:
    case CHAR_ENCODING_UCS2_LE:
      return 2;
    case CHAR_ENCODING_UCS4_BE:
    case CHAR_ENCODING_UCS4_LE:
      return 4;
    default:
      return 1;
  }
}

// Counts unit by unit without joining surrogates, so a pair adds 3 + 3 = 6. That is its CESU-8
// size, which lets cesu8ByteLength share this count.
std::uint64_t ucs2Utf8Length(const unsigned char* p, std::uint64_t length, bool le) {
  std::uint64_t n = 0;
  // Comparing i + 1 leaves out an odd last byte, which is no whole unit.
  for (std::uint64_t i = 0; i + 1 < length; i += 2) {
    const std::uint16_t u = legacy::impl::loadUnit(p + i, le);
    n += u < 0x80 ? 1 : u < 0x800 ? 2 : 3;
  }
  return n;
}

viz::UC::ConversionResult fromMatrix(legacy::t_sp78ConversionResult r) {
  switch (r) {
    case legacy::sp78_Ok:
      return viz::UC::Success;
    case legacy::sp78_SourceExhausted:
      return viz::UC::SourceExhausted;
    case legacy::sp78_TargetExhausted:
    case legacy::sp78_TargetNotTerminated:
      return viz::UC::TargetExhausted;
    // CharactersReplaced lands here too, so a lossy conversion is never reported as Success; so do
    // null arguments and bad encodings.
    default:
      return viz::UC::SourceCorrupted;
  }
}

}  // namespace

std::uint64_t utf8ByteLength(char_encoding encoding, const void* buffer, std::uint64_t length) {
  const unsigned char* p = static_cast<const unsigned char*>(buffer);
  switch (encoding) {
    case CHAR_ENCODING_ASCII: {
      std::uint64_t n = 0;
      // Bytes from 0x80 stand for U+0080 to U+00FF, which take two bytes in UTF-8: E9 becomes C3
      // A9.
      for (std::uint64_t i = 0; i < length; ++i) n += p[i] < 0x80 ? 1 : 2;
      return n;
    }
    case CHAR_ENCODING_UTF8:
      return length;
    case CHAR_ENCODING_UCS2_BE:
      return ucs2Utf8Length(p, length, false);
    case CHAR_ENCODING_UCS2_LE:
      return ucs2Utf8Length(p, length, true);
    default:
      throwInvalidEncoding(__LINE__);
  }
}

std::uint64_t cesu8ByteLength(char_encoding encoding, const void* buffer, std::uint64_t length) {
  switch (encoding) {
    case CHAR_ENCODING_ASCII:
    case CHAR_ENCODING_UCS2_BE:
    case CHAR_ENCODING_UCS2_LE:
      return utf8ByteLength(encoding, buffer, length);
    case CHAR_ENCODING_CESU8:
      return length;
    case CHAR_ENCODING_UTF8: {
      const unsigned char* p = static_cast<const unsigned char*>(buffer);
      std::uint64_t n = 0;
      std::uint64_t i = 0;
      // Only lead bytes are examined, so the text is expected to be well-formed; a sequence cut by
      // the end still counts in full.
      while (i < length) {
        const unsigned char b = p[i];
        if (b < 0x80) {
          n += 1;
          i += 1;
        } else if (b >= 0xC0 && b <= 0xDF) {
          n += 2;
          i += 2;
        } else if (b >= 0xE0 && b <= 0xEF) {
          n += 3;
          i += 3;
        } else {
          // A four-byte sequence becomes a six-byte surrogate pair.
          n += 6;
          i += 4;
        }
      }
      return n;
    }
    default:
      throwInvalidEncoding(__LINE__);
  }
}

bool stringInfo(char_encoding encoding, const void* buffer, std::uint64_t length, bool lengthInBytes,
                std::uint64_t* charLength, std::uint64_t* byteLength, bool* isTerminated, bool* isCorrupted,
                bool* isIncomplete) {
  const legacy::tsp77encoding* e = legacy::get_legacy_encoding(encoding);
  if (!e) throwInvalidEncoding(__LINE__);
  std::uint32_t chars = 0;
  std::uint32_t bytes = 0;
  bool terminated = false;
  bool corrupted = false;
  bool exhausted = false;
  // Capped, not cast: a length of 2^32 would otherwise narrow to 0 and nothing would be scanned.
  e->stringInfo(buffer, length >= kMax32 ? static_cast<std::uint32_t>(kMax32) : static_cast<std::uint32_t>(length),
                lengthInBytes, &chars, &bytes, &terminated, &corrupted, &exhausted);
  if (charLength) *charLength = chars;
  if (byteLength) *byteLength = bytes;
  if (isTerminated) *isTerminated = terminated;
  if (isCorrupted) *isCorrupted = corrupted;
  if (isIncomplete) *isIncomplete = exhausted;
  return corrupted || exhausted;
}

// There is no size parameter: the caller must guarantee terminatorWidth bytes at buffer.
viz::UC::ConversionResult terminateString(char_encoding encoding, void* buffer) {
  std::memset(buffer, 0, terminatorWidth(encoding));
  return viz::UC::Success;
}

viz::UC::ConversionResult convertString(char_encoding destEncoding, void* destBuffer,
                                        std::uint64_t destBufferLength, std::uint64_t* bytesWritten,
                                        bool terminate, char_encoding srcEncoding, const void* srcBuffer,
                                        std::uint64_t srcLength, std::uint64_t* srcBytesParsed) {
  // Cleared first, so that each early return below leaves defined counters.
  if (bytesWritten) *bytesWritten = 0;
  if (srcBytesParsed) *srcBytesParsed = 0;
  const std::uint32_t t = terminatorWidth(destEncoding);
  if (terminate && destBufferLength < t) return viz::UC::SourceCorrupted;
  if (!destBuffer) return viz::UC::SourceCorrupted;
  // Kept away from the matrix, which answers TargetExhausted for a target of zero bytes even when
  // the source is empty.
  if (terminate && destBufferLength == t) {
    // Room for the terminator only: exhausted, unless there is nothing to convert.
    terminateString(destEncoding, destBuffer);
    if (bytesWritten) *bytesWritten = t;
    return srcLength == 0 ? viz::UC::Success : viz::UC::TargetExhausted;
  }
  // The matrix counts in 32 bits; a longer target is used up to that count.
  if (srcLength > kMax32) return viz::UC::SourceCorrupted;
  // With a 3-byte ASCII target and "abc", 2 bytes remain for text: "ab" is converted, the
  // terminator follows, and the counters read 3 written and 2 parsed.
  std::uint64_t room = terminate ? destBufferLength - t : destBufferLength;
  if (room > kMax32) room = kMax32;
  std::uint32_t written = 0;
  std::uint32_t parsed = 0;
  // The matrix is told not to terminate, since it returns before doing so when a conversion stops
  // early; the prefix must be terminated then as well.
  const legacy::t_sp78ConversionResult r = legacy::sp78convertString(
      legacy::get_legacy_encoding(destEncoding), destBuffer, static_cast<std::uint32_t>(room), &written, false,
      legacy::get_legacy_encoding(srcEncoding), srcBuffer, static_cast<std::uint32_t>(srcLength), &parsed);
  // Held in 64 bits, as a full 32-bit count plus the terminator would overflow.
  std::uint64_t total = written;
  // These three results mean that no conversion was started, so the buffer stays untouched and the
  // count stays zero.
  if (terminate && r != legacy::sp78_NullArgument && r != legacy::sp78_BadSourceEncoding &&
      r != legacy::sp78_BadTargetEncoding) {
    terminateString(destEncoding, static_cast<char*>(destBuffer) + written);
    total += t;
  }
  if (bytesWritten) *bytesWritten = total;
  if (srcBytesParsed) *srcBytesParsed = parsed;
  return fromMatrix(r);
}

int vsnprintf_unicode(char_encoding encoding, void* buffer, std::uint64_t size, const char* format,
                      va_list args) {
  const legacy::tsp77encoding* e = legacy::get_legacy_encoding(encoding);
  if (!e) return -1;
  // The formatter takes an int size; a plain cast could turn a large size into zero or a negative
  // number.
  const int isize = size > static_cast<std::uint64_t>(INT_MAX) ? INT_MAX : static_cast<int>(size);
  try {
    return legacy::sp77vsprintfUnicode(e, buffer, isize, format, args);
  } catch (viz::exception& ex) {
    ex.dump();
    // A caller cannot tell this 0 from that of an empty formatted text.
    return 0;
  }
}

int snprintf_unicode(char_encoding encoding, void* buffer, std::uint64_t size, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int r = vsnprintf_unicode(encoding, buffer, size, format, args);
  va_end(args);
  return r;
}

}  // namespace UC
}  // namespace support
