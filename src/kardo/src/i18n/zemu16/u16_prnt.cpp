/*
 * Formats UTF-16 text into a buffer or a C stream, with every printf form here ending in
 * vvfprintfU16. That function settles target and capacity, wraps them in an OutputStream and
 * passes a copy of the argument list to formattedOutputParse, where a conversion is parsed, turned
 * into text and written before the next literal piece. The variadic forms just put va_start and
 * va_end around their va_list twins.
 */
#include "kardo/src/i18n/zemu16/u16_prnt.h"

#include <errno.h>

#include "kardo/src/i18n/zemu16/u16_OutCon.h"
#include "kardo/src/i18n/zemu16/u16_OutStr.h"
#include "kardo/src/i18n/zemu16/u16_str.h"

namespace {

using zemu16_impl::OutputConversion;
using zemu16_impl::OutputStream;

constexpr size_t kUnbounded = static_cast<size_t>(-1);

// The driver: literal pieces and conversions in turn, until the format ends,
// a write fails or a bounded buffer is full.
int formattedOutputParse(OutputStream* out, const utf16_t* format, va_list* args) {
  const size_t length = strlenU16(format);
  size_t i = 0;
  int r = 0;
  while (i < length) {
    const utf16_t* percent = strchrU16(format + i, '%');
    const size_t pieceEnd = percent != nullptr ? static_cast<size_t>(percent - format) : length;
    const size_t pieceLength = pieceEnd - i;
    r = out->writeString(format + i, pieceLength);
    if (percent == nullptr) break;
    // A short count means the buffer cut the piece. A piece that exactly fills the buffer passes,
    // so the next conversion still runs and can fail: "ab%c" with capacity 2 gives -1.
    if (r < 0 || (out->isBounded() && static_cast<size_t>(r) < pieceLength)) break;
    OutputConversion conversion;
    const int used = conversion.parse(percent + 1, args);
    if (used < 0) {
      r = -1;
      break;
    }
    conversion.toString(args);
    r = conversion.output(out);
    if (r < 0) break;
    if (out->isFull()) break;
    // used counts the units behind the percent sign: for "ab%5d|", 2 + 1 + 2 = 5 is the index of
    // the bar.
    i = pieceEnd + 1 + static_cast<size_t>(used);
  }
  // Reached after a failure too, so the text written before it stays readable.
  out->writeNullTermination();
  return r < 0 ? r : static_cast<int>(out->getWrittenChars());
}

}  // namespace

extern "C" {

int vvfprintfU16(FILE* destFile, utf16_t* destStr, const size_t* outCountPtr, const utf16_t* format, va_list ap) {
  const size_t outCount = outCountPtr != nullptr ? *outCountPtr : 0;
  if (destFile == nullptr) {
    // Tested before the null buffer, so capacity 0 gives 0 whatever destStr and format are.
    if (outCount == 0) return 0;
    if (destStr == nullptr) {
      errno = EBADF;
      return -1;
    }
  }
  if (format == nullptr) {
    errno = EINVAL;
    return -1;
  }
  OutputStream out(destFile, destFile != nullptr ? nullptr : destStr, outCount);
  va_list args;
  // Where va_list is an array type, the parameter ap has decayed to a pointer and &ap would have
  // the wrong type; the local copy has the right one.
  va_copy(args, ap);
  const int rc = formattedOutputParse(&out, format, &args);
  va_end(args);
  return rc;
}

int vvfprintf_sU16(FILE* destFile, utf16_t* destStr, const size_t* outCountPtr, const utf16_t* format, int,
                   va_list ap) {
  return vvfprintfU16(destFile, destStr, outCountPtr, format, ap);
}

int vsnprintfU16(utf16_t* s, size_t n, const utf16_t* format, va_list arg) {
  return vvfprintfU16(nullptr, s, &n, format, arg);
}

int snprintfU16(utf16_t* s, size_t n, const utf16_t* format, ...) {
  va_list ap;
  va_start(ap, format);
  const int rc = vsnprintfU16(s, n, format, ap);
  va_end(ap);
  return rc;
}

int vsprintfU16(utf16_t* s, const utf16_t* format, va_list arg) {
  return vvfprintfU16(nullptr, s, &kUnbounded, format, arg);
}

int sprintfU16(utf16_t* s, const utf16_t* format, ...) {
  va_list ap;
  va_start(ap, format);
  const int rc = vsprintfU16(s, format, ap);
  va_end(ap);
  return rc;
}

int vfprintfU16(FILE* s, const utf16_t* format, va_list ap) {
  // Without this test a null stream would reach the engine as a buffer of capacity 0 and give 0
  // instead of an error.
  if (s == nullptr) {
    errno = EBADF;
    return -1;
  }
  return vvfprintfU16(s, nullptr, nullptr, format, ap);
}

int fprintfU16(FILE* stream, const utf16_t* format, ...) {
  va_list ap;
  va_start(ap, format);
  const int rc = vfprintfU16(stream, format, ap);
  va_end(ap);
  return rc;
}

int vprintfU16(const utf16_t* format, va_list arg) { return vfprintfU16(stdout, format, arg); }

int printfU16(const utf16_t* format, ...) {
  va_list ap;
  va_start(ap, format);
  const int rc = vprintfU16(format, ap);
  va_end(ap);
  return rc;
}

}  // extern "C"
