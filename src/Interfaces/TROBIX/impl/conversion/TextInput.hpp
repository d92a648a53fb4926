#pragma once
// Measuring host text handed to the numeric translators' text inputs:
// the byte length from the indicator, the terminator or the buffer, and the
// code units of the six host encodings. Internal to the conversion code.

#include "Interfaces/TROBIX/impl/support/TrobixTypes.hpp"
#include "viz/base/c_locale_blanks.hpp"

namespace TROBIX {
namespace Conversion {
namespace impl {

constexpr TROBIX_Length kIndicatorNts = -3;
// A terminator scan without a known buffer length gives up here.
constexpr TROBIX_Length kMaxScanLength = 2147483647;

// The unit size of encoding N (1 Ascii, 2/3 UCS-2 BE/LE, 4 UTF-8, 8/9 UCS-4 BE/LE).
constexpr int unitSizeOf(int n) { return n == 1 || n == 4 ? 1 : (n == 2 || n == 3 ? 2 : 4); }

// The value of the unit at p in encoding N.
template <int N>
unsigned unitAt(const unsigned char* p) {
  switch (N) {
    case 2: return static_cast<unsigned>(p[0] << 8 | p[1]);
    case 3: return static_cast<unsigned>(p[1] << 8 | p[0]);
    case 8: return static_cast<unsigned>(p[0]) << 24 | static_cast<unsigned>(p[1]) << 16 | p[2] << 8 | p[3];
    case 9: return static_cast<unsigned>(p[3]) << 24 | static_cast<unsigned>(p[2]) << 16 | p[1] << 8 | p[0];
    default: return p[0];
  }
}

using ::viz::isCSpace;

// The byte length up to the first zero unit within `limit` bytes.
template <int N>
TROBIX_Length terminatedLength(const unsigned char* data, TROBIX_Length limit) {
  constexpr int u = unitSizeOf(N);
  TROBIX_Length i = 0;
  for (; i + u <= limit; i += u) {
    if (unitAt<N>(data + i) == 0) return i;
  }
  return limit;
}

// The text's byte length: the indicator's value when it is 0 or more; the
// terminated length for -3, or without an indicator when `terminate` is
// set; else `datalength`. False for any other negative indicator. A null
// buffer is an empty text.
template <int N>
bool textLength(const unsigned char* data, const TROBIX_Length* lengthindicator, TROBIX_Length datalength,
                bool terminate, TROBIX_Length& length) {
  bool terminated = terminate;
  length = datalength;
  if (lengthindicator != nullptr) {
    if (*lengthindicator >= 0) {
      length = *lengthindicator;
      terminated = false;
    } else if (*lengthindicator == kIndicatorNts) {
      terminated = true;
    } else {
      return false;
    }
  }
  if (data == nullptr) {
    length = 0;
  } else if (terminated) {
    length = terminatedLength<N>(data, datalength > 0 ? datalength : kMaxScanLength);
  }
  // A trailing partial unit is no character; the character input refuses it.
  return true;
}

}  // namespace impl
}  // namespace Conversion
}  // namespace TROBIX
