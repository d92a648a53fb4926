#pragma once
// Writing a number's ASCII text into a host text buffer, shared by the
// numeric translators' text outputs. Internal to the conversion code.

#include <cstddef>
#include <cstdio>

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

// The Kuvo digits of a timestamp, shaped by the host buffer's length in
// units of `w` bytes: 8 the date, 14 the date and the time, 6 the time, any
// other all of them with nine fraction digits. The text's length.
inline int kuvoTimestampText(char (&text)[64], const SQL_TIMESTAMP_STRUCT& ts, TROBIX_Length datalength,
                             TROBIX_Length w) {
  const int year = ts.year, month = ts.month, day = ts.day, hour = ts.hour, minute = ts.minute, second = ts.second;
  int n = 0;
  if (datalength == 8 * w) {
    n = std::snprintf(text, sizeof text, "%.4d%.2d%.2d", year, month, day);
  } else if (datalength == 14 * w) {
    n = std::snprintf(text, sizeof text, "%.4d%.2d%.2d%.2d%.2d%.2d", year, month, day, hour, minute, second);
  } else if (datalength == 6 * w) {
    n = std::snprintf(text, sizeof text, "%.2d%.2d%.2d", hour, minute, second);
  } else {
    n = std::snprintf(text, sizeof text, "%.4d%.2d%.2d%.2d%.2d%.2d%.9d", year, month, day, hour, minute, second,
                      static_cast<int>(ts.fraction));
  }
  return n < 0 ? 0 : n;
}

// Writes a formatted text of `n` characters (a negative n: none) by
// writeTextOutput.
inline TROBIX_Retcode writeFormattedOutput(const char* text, int n, char* data, TROBIX_Length datalength,
                                           TROBIX_Length* lengthindicator, bool terminate, TextUnit unit) {
  return writeTextOutput(text, n < 0 ? 0 : static_cast<std::size_t>(n), data, datalength, lengthindicator,
                         terminate, unit);
}

}  // namespace impl
}  // namespace Conversion
}  // namespace TROBIX
