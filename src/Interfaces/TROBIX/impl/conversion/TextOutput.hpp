#pragma once
// Writing a number's ASCII text into a host text buffer, shared by the
// numeric translators' text outputs. Internal to the conversion code.

#include <cstddef>

#include "Interfaces/TROBIX/impl/conversion/DataTypes.hpp"
#include "Interfaces/TROBIX/impl/support/TrobixTypes.hpp"

namespace TROBIX {
namespace Conversion {
namespace impl {

// The host text encodings of the text outputs: unit size and byte order.
enum class TextUnit { Ascii, UCS2LE, UCS2BE, UCS4LE, UCS4BE };

inline std::size_t unitSize(TextUnit unit) {
  return unit == TextUnit::Ascii ? 1 : (unit == TextUnit::UCS2LE || unit == TextUnit::UCS2BE) ? 2 : 4;
}

// The host type of a UCS text unit, for messages.
inline TROBIX_HostType hostTypeOf(TextUnit unit) {
  switch (unit) {
    case TextUnit::UCS2LE: return TROBIX_HOSTTYPE_UCS2_LE;
    case TextUnit::UCS2BE: return TROBIX_HOSTTYPE_UCS2_BE;
    case TextUnit::UCS4LE: return TROBIX_HOSTTYPE_UCS4_LE;
    case TextUnit::UCS4BE: return TROBIX_HOSTTYPE_UCS4_BE;
    default: return TROBIX_HOSTTYPE_ASCII;
  }
}

// A UCS-2 or UCS-4 buffer that cannot even hold the terminator asked for:
// the floating-point and decimal text outputs refuse it as a failed
// conversion rather than hand back an empty, unterminated buffer.
inline bool lacksTerminatorUnit(TROBIX_Length datalength, bool terminate, TextUnit unit) {
  return terminate && unit != TextUnit::Ascii && datalength < static_cast<TROBIX_Length>(unitSize(unit));
}

// Copies as many of the n ASCII characters of `text` as fit into `data`
// (`datalength` bytes), one unit each, with a terminator unit when
// `terminate` is set; a buffer smaller than one unit receives nothing. The
// indicator receives the whole text's byte length. TROBIX_DATA_TRUNC when
// characters were left out.
inline TROBIX_Retcode writeTextOutput(const char* text, std::size_t n, char* data, TROBIX_Length datalength,
                                      TROBIX_Length* lengthindicator, bool terminate, TextUnit unit) {
  const std::size_t u = unitSize(unit);
  std::size_t copied = 0;
  if (datalength >= static_cast<TROBIX_Length>(u)) {
    const std::size_t units = static_cast<std::size_t>(datalength) / u - (terminate ? 1 : 0);
    copied = n < units ? n : units;
    unsigned char* out = reinterpret_cast<unsigned char*>(data);
    for (std::size_t i = 0; i <= copied; ++i) {
      if (i == copied && !terminate) break;
      const unsigned char c = i < copied ? static_cast<unsigned char>(text[i]) : 0;
      unsigned char* at = out + i * u;
      for (std::size_t k = 0; k < u; ++k) at[k] = 0;
      const bool littleendian = unit == TextUnit::Ascii || unit == TextUnit::UCS2LE || unit == TextUnit::UCS4LE;
      at[littleendian ? 0 : u - 1] = c;
    }
  }
  if (lengthindicator != nullptr) *lengthindicator = static_cast<TROBIX_Length>(n * u);
  return copied < n ? TROBIX_DATA_TRUNC : TROBIX_OK;
}

// The date and time texts, written digit by digit: formatting them through
// printf costs several times the conversion itself. Each field is written
// as "%.<width>d" would write it (a value outside its range included); the
// functions return the text's length. `separated` chooses "YYYY-MM-DD",
// "HH:MM:SS" and "YYYY-MM-DD HH:MM:SS.fffffffff" over the bare digits of
// the Kuvo forms. Every text fits 48 characters.
inline char* putField(char* p, long long v, int width) {
  unsigned long long u = v < 0 ? 0ull - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
  char digits[20];  // least significant first, the leading zeros included
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + u % 10);
    u /= 10;
  } while (u != 0 && n < 20);
  while (n < width && n < 20) digits[n++] = '0';
  if (v < 0) *p++ = '-';
  while (n > 0) *p++ = digits[--n];
  return p;
}

inline int dateText(char* text, int year, int month, int day, bool separated) {
  char* p = putField(text, year, 4);
  if (separated) *p++ = '-';
  p = putField(p, month, 2);
  if (separated) *p++ = '-';
  p = putField(p, day, 2);
  return static_cast<int>(p - text);
}

inline int timeText(char* text, int hour, int minute, int second, bool separated) {
  char* p = putField(text, hour, 2);
  if (separated) *p++ = ':';
  p = putField(p, minute, 2);
  if (separated) *p++ = ':';
  p = putField(p, second, 2);
  return static_cast<int>(p - text);
}

// The date and the time, and with `fraction` the nine digits of the
// nanoseconds.
inline int timestampText(char* text, const SQL_TIMESTAMP_STRUCT& ts, bool separated, bool fraction) {
  char* p = text + dateText(text, ts.year, ts.month, ts.day, separated);
  if (separated) *p++ = ' ';
  p += timeText(p, ts.hour, ts.minute, ts.second, separated);
  if (fraction) {
    if (separated) *p++ = '.';
    p = putField(p, ts.fraction, 9);
  }
  return static_cast<int>(p - text);
}

// The Kuvo digits of a timestamp, shaped by the host buffer's length in
// units of `w` bytes: 8 the date, 14 the date and the time, 6 the time, any
// other all of them with nine fraction digits. The text's length.
inline int kuvoTimestampText(char (&text)[64], const SQL_TIMESTAMP_STRUCT& ts, TROBIX_Length datalength,
                             TROBIX_Length w) {
  if (datalength == 8 * w) return dateText(text, ts.year, ts.month, ts.day, false);
  if (datalength == 14 * w) return timestampText(text, ts, false, false);
  if (datalength == 6 * w) return timeText(text, ts.hour, ts.minute, ts.second, false);
  return timestampText(text, ts, false, true);
}

// The text of `text` (length n) into `buffer` of `size` bytes, cut to fit
// with its terminator, as snprintf would leave it; n.
inline int copyFormatted(char* buffer, std::size_t size, const char* text, int n) {
  if (size > 0) {
    const std::size_t copied = static_cast<std::size_t>(n) < size - 1 ? static_cast<std::size_t>(n) : size - 1;
    for (std::size_t i = 0; i < copied; ++i) buffer[i] = text[i];
    buffer[copied] = '\0';
  }
  return n;
}

// Writes a formatted text of `n` characters (a negative n: none) by
// writeTextOutput.
inline TROBIX_Retcode writeFormattedOutput(const char* text, int n, char* data, TROBIX_Length datalength,
                                           TROBIX_Length* lengthindicator, bool terminate, TextUnit unit) {
  return writeTextOutput(text, n < 0 ? 0 : static_cast<std::size_t>(n), data, datalength, lengthindicator,
                         terminate, unit);
}

// Writes the terminator a NULL value leaves in a text buffer of
// `datalength` bytes, when the host type has one and it fits.
void writeNullTerminator(void* data, TROBIX_Length datalength, TROBIX_HostType type);

}  // namespace impl
}  // namespace Conversion
}  // namespace TROBIX
