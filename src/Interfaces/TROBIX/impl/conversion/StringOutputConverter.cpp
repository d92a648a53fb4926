#include "Interfaces/TROBIX/impl/conversion/StringOutputConverter.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <type_traits>

#include "Interfaces/TROBIX/impl/conversion/ConversionErrors.hpp"
#include "Interfaces/TROBIX/impl/conversion/DateTimeEncoding.hpp"
#include "Interfaces/TROBIX/impl/conversion/Decimal.hpp"
#include "Interfaces/TROBIX/impl/conversion/NumberText.hpp"
#include "Interfaces/TROBIX/impl/conversion/SQLNumeric.hpp"
#include "Interfaces/TROBIX/impl/conversion/TextInput.hpp"
#include "Interfaces/TROBIX/impl/support/SurrogateHalves.hpp"
#include "Interfaces/TROBIX/impl/support/WellFormedText.hpp"

namespace TROBIX {
namespace Conversion {

namespace {

using DataConversion::ConversionOptions;
using DataConversion::HostValue;

// Sequence length by lead byte, the old five- and six-byte forms included;
// 0 for a byte that cannot lead.
int sequenceLength(unsigned char b) {
  if (b < 0x80) return 1;
  if (b < 0xC0) return 0;
  if (b < 0xE0) return 2;
  if (b < 0xF0) return 3;
  if (b < 0xF8) return 4;
  if (b < 0xFC) return 5;
  return 6;
}

std::uint32_t decode(const unsigned char* p, int len) {
  static const unsigned char kLeadMask[7] = {0, 0x7F, 0x1F, 0x0F, 0x07, 0x03, 0x01};
  std::uint32_t c = p[0] & kLeadMask[len];
  for (int i = 1; i < len; ++i) c = (c << 6) | (p[i] & 0x3F);
  return c;
}

using ::support::UC::isHighSurrogate;
using ::support::UC::isLowSurrogate;

// What `bytes` of nextCharacter holds for a malformed sequence.
constexpr int kCorrupted = -1;  // a byte that cannot lead, or a lone or broken surrogate half
constexpr int kTooShort = -2;   // a sequence that runs past the value's end

// One character of the value at `i`: its code point and the bytes it takes
// (a surrogate pair is one character of six bytes). A malformed form gives
// `bytes` kCorrupted or kTooShort (see malformed); nothing of the reply is
// read past `n`.
std::uint32_t nextCharacter(const unsigned char* p, TROBIX_Length n, TROBIX_Length i, int& bytes) {
  const int len = sequenceLength(p[i]);
  // CESU-8 has no sequence of four bytes or more (a character beyond
  // U+FFFF is two three-byte halves), and a form other than the shortest
  // would read as a character the server never stored.
  if (len == 0 || len > 3) {
    bytes = kCorrupted;
    return 0;
  }
  if (i + len > n) {
    bytes = kTooShort;
    return 0;
  }
  if (!::support::UC::isShortestSequence(p + i, static_cast<unsigned>(len))) {
    bytes = kCorrupted;
    return 0;
  }
  const std::uint32_t c = decode(p + i, len);
  bytes = len;
  if (len == 3 && isLowSurrogate(c)) {
    bytes = kCorrupted;
    return 0;
  }
  if (len != 3 || !isHighSurrogate(c)) return c;
  if (i + 3 >= n || sequenceLength(p[i + 3]) != 3) {
    bytes = i + 3 >= n ? kTooShort : kCorrupted;
    return 0;
  }
  if (i + 6 > n) {
    bytes = kTooShort;
    return 0;
  }
  const std::uint32_t low = decode(p + i + 3, 3);
  if (!isLowSurrogate(low) || !::support::UC::isShortestSequence(p + i + 3, 3)) {
    bytes = kCorrupted;
    return 0;
  }
  bytes = 6;
  return ::support::UC::combineSurrogates(c, low);
}

// The failure of a malformed sequence, by what nextCharacter gave as its bytes.
[[gnu::cold, gnu::noinline]] TROBIX_Retcode malformed(int bytes, const ConversionOptions& options) {
  return conversionFailed(options, bytes == kTooShort ? Conversion__ERR_CHARACTER_DATA_TOO_SHORT()
                                                      : Conversion__ERR_CHARACTER_DATA_CORRUPTED());
}

// A refused read leaves no text of the value in the buffer: the `written`
// bytes it had converted are zeroed.
[[gnu::cold, gnu::noinline]] TROBIX_Retcode refuseWritten(unsigned char* out, TROBIX_Length written,
                                                          TROBIX_Retcode refused) {
  if (written > 0) std::memset(out, 0, static_cast<std::size_t>(written));
  return refused;
}

int utf8Length(std::uint32_t c) {
  if (c < 0x80) return 1;
  if (c < 0x800) return 2;
  if (c < 0x10000) return 3;
  if (c < 0x200000) return 4;
  if (c < 0x4000000) return 5;
  return 6;
}

void writeUtf8(std::uint32_t c, int len, unsigned char* out) {
  if (len == 1) {
    out[0] = static_cast<unsigned char>(c);
    return;
  }
  static const unsigned char kLead[7] = {0, 0, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC};
  for (int i = len - 1; i > 0; --i) {
    out[i] = static_cast<unsigned char>(0x80 | (c & 0x3F));
    c >>= 6;
  }
  out[0] = static_cast<unsigned char>(kLead[len] | c);
}

void chop(const unsigned char* data, TROBIX_Length& length, const ConversionOptions& options) {
  if (!options.chopBlanks) return;
  while (length > 0 && data[length - 1] == 0x20) --length;
}

// The number of bytes below 0x80 at the start of `p` (at most `n`).
TROBIX_Length asciiRun(const unsigned char* p, TROBIX_Length n) {
  TROBIX_Length i = 0;
  for (; n - i >= 8; i += 8) {
    std::uint64_t word;
    std::memcpy(&word, p + i, 8);
    if ((word & 0x8080808080808080ull) != 0) break;
  }
  while (i < n && p[i] < 0x80) ++i;
  return i;
}

// A read in pieces (one with a read position) goes on only while each piece
// takes at least one character: a buffer with room, but too little for the
// next character, would answer "truncated" for ever. Such a read ends with
// an error after the pieces before it; a single read (no position) reports
// the truncation and the length it needs instead.
bool nothingDelivered(const ConversionOptions& options, TROBIX_Length delivered, TROBIX_Length remaining,
                      TROBIX_Length room) {
  return options.readOffset != 0 && delivered == 0 && remaining > 0 && room > 0;
}

// Character output keeps whole characters. How far a read in pieces goes on
// is reported in `options.delivered` (the characters of the read position
// written), since text may hold U+0000. A cut piece has the bytes past its
// last whole character zeroed, as a C string reader expects; past the text
// and terminator of an uncut value the buffer stays as the caller had it.
TROBIX_Retcode toUtf8(const unsigned char* p, TROBIX_Length n, const HostValue& host, const ConversionOptions& options,
                      bool cesu8) {
  unsigned char* out = static_cast<unsigned char*>(host.data);
  const TROBIX_Length room = options.terminateString ? host.length - 1 : host.length;
  TROBIX_Length written = 0;
  TROBIX_Length units = 0;  // characters of the read position written
  TROBIX_Length total = 0;
  bool truncated = false;
  TROBIX_Length i = 0;
  // A piecewise CESU-8 read may have stopped between the halves of a pair:
  // the low half then opens the next piece.
  if (cesu8 && options.readOffset > 1 && n >= 3 && sequenceLength(p[0]) == 3 && isLowSurrogate(decode(p, 3))) {
    if (room >= 3) {
      std::memcpy(out, p, 3);
      written = 3;
      units = 1;
    } else {
      truncated = true;
    }
    total = 3;
    i = 3;
  }
  while (i < n) {
    if (p[i] < 0x80) {
      // A run of ASCII is the same in both forms: copied as it stands.
      const TROBIX_Length run = asciiRun(p + i, n - i);
      const TROBIX_Length space = truncated || room <= written ? 0 : room - written;
      const TROBIX_Length fits = std::min(run, space);
      if (fits > 0) std::memcpy(out + written, p + i, static_cast<std::size_t>(fits));
      written += fits;
      units += fits;
      if (fits < run) truncated = true;
      total += run;
      i += run;
      continue;
    }
    int bytes = 0;
    const std::uint32_t c = nextCharacter(p, n, i, bytes);
    if (bytes <= 0) return refuseWritten(out, written, malformed(bytes, options));
    // Six bytes are a surrogate pair or one sequence of the old six-byte form.
    const bool pair = bytes == 6 && sequenceLength(p[i]) == 3;
    if (cesu8) {
      // The halves of a pair are two characters of a piecewise read.
      for (int half = 0; half < bytes; half += pair ? 3 : bytes) {
        const int len = pair ? 3 : bytes;
        if (!truncated && written + len <= room) {
          std::memcpy(out + written, p + i + half, static_cast<std::size_t>(len));
          written += len;
          ++units;
        } else {
          truncated = true;
        }
      }
      total += bytes;
    } else {
      const int len = utf8Length(c);
      if (!truncated && written + len <= room) {
        writeUtf8(c, len, out + written);
        written += len;
        units += pair ? 2 : 1;
      } else {
        truncated = true;
      }
      total += len;
    }
    i += bytes;
  }
  *host.indicator = total;
  if (nothingDelivered(options, units, total, room)) {
    return conversionFailed(options, Conversion__ERR_INVALID_OUTPUT_BUFFER_LENGTH());
  }
  if (options.delivered != nullptr) *options.delivered = units;
  if (truncated && room > written) std::memset(out + written, 0, static_cast<std::size_t>(room - written));
  if (options.terminateString && host.length > 0) out[written] = 0;
  if (options.terminateString && host.length <= 0) return TROBIX_DATA_TRUNC;
  return truncated ? TROBIX_DATA_TRUNC : TROBIX_OK;
}

TROBIX_Retcode toAscii(const unsigned char* p, TROBIX_Length n, const HostValue& host,
                       const ConversionOptions& options) {
  unsigned char* out = static_cast<unsigned char*>(host.data);
  TROBIX_Length written = 0;
  TROBIX_Length chars = 0;
  // A read with room for nothing (the terminator at most) only asks for
  // the length, as a LOB's does: the characters a later piece cannot hold
  // are refused by that piece.
  const bool lengthOnly = host.length <= (options.terminateString ? 1 : 0);
  for (TROBIX_Length i = 0; i < n;) {
    int bytes = 0;
    const std::uint32_t c = nextCharacter(p, n, i, bytes);
    if (bytes <= 0) return refuseWritten(out, written, malformed(bytes, options));
    if (c > 0xFF && !lengthOnly) {
      return refuseWritten(out, written, conversionFailed(options, Conversion__ERR_NOT_ASCII_CHARACTER()));
    }
    if (written < host.length) out[written++] = static_cast<unsigned char>(c);
    ++chars;
    i += bytes;
  }
  *host.indicator = chars;
  TROBIX_Retcode rc = written < chars ? TROBIX_DATA_TRUNC : TROBIX_OK;
  if (options.terminateString) {
    if (host.length <= 0) return TROBIX_DATA_TRUNC;
    if (written == host.length) {
      out[written - 1] = 0;
      return TROBIX_DATA_TRUNC;
    }
    out[written] = 0;
  }
  return rc;
}

void putUnit(unsigned char* out, std::uint32_t unit, int size, bool bigEndian) {
  for (int b = 0; b < size; ++b) {
    const int shift = 8 * (bigEndian ? size - 1 - b : b);
    out[b] = static_cast<unsigned char>(unit >> shift);
  }
}

// UCS-2 passes surrogate halves through as code units; UCS-4 combines a pair.
TROBIX_Retcode toUnits(const unsigned char* p, TROBIX_Length n, int size, bool bigEndian, const HostValue& host,
                       const ConversionOptions& options) {
  unsigned char* out = static_cast<unsigned char*>(host.data);
  const TROBIX_Length t = options.terminateString ? 1 : 0;
  const TROBIX_Length capacity = host.length >= size ? host.length / size : 0;
  const TROBIX_Length room = capacity > t ? capacity - t : 0;
  TROBIX_Length units = 0;
  TROBIX_Length total = 0;
  // A read in pieces may have stopped between the halves of a pair: the low
  // half then opens the next piece.
  bool afterHigh = options.readOffset > 1;
  for (TROBIX_Length i = 0; i < n;) {
    int bytes = 0;
    std::uint32_t c = 0;
    if (size == 2) {
      const int len = sequenceLength(p[i]);
      if (len == 0 || len > 3) return refuseWritten(out, size * units, malformed(kCorrupted, options));
      if (i + len > n) return refuseWritten(out, size * units, malformed(kTooShort, options));
      if (!::support::UC::isShortestSequence(p + i, static_cast<unsigned>(len))) {
        return refuseWritten(out, size * units, malformed(kCorrupted, options));
      }
      // A half alone is no character, though UCS-2 has a unit for it.
      if (::support::UC::isLoneSurrogateHalf(p + i, static_cast<unsigned>(len), p + n, afterHigh)) {
        return refuseWritten(out, size * units, malformed(kCorrupted, options));
      }
      c = decode(p + i, len);
      bytes = len;
    } else {
      c = nextCharacter(p, n, i, bytes);
      if (bytes <= 0) return refuseWritten(out, size * units, malformed(bytes, options));
    }
    if (units < room) putUnit(out + size * units++, c, size, bigEndian);
    ++total;
    i += bytes;
  }
  *host.indicator = total * size;
  if (nothingDelivered(options, units, total, host.length - t * size)) {
    return conversionFailed(options, Conversion__ERR_INVALID_OUTPUT_BUFFER_LENGTH());
  }
  if (t == 1 && capacity > 0) putUnit(out + size * units, 0, size, bigEndian);
  if (t == 1 && capacity == 0) return TROBIX_DATA_TRUNC;
  return units < total ? TROBIX_DATA_TRUNC : TROBIX_OK;
}

// The value without surrounding tabs, line feeds, carriage returns and
// blanks, as a terminated text of at most 63 characters; false for a longer
// one or one holding a zero byte, which the caller reports as its type's
// invalid value.
bool trimmedText(const unsigned char* p, TROBIX_Length n, char (&text)[64]) {
  auto space = [](unsigned char b) { return b == 0x09 || b == 0x0A || b == 0x0D || b == 0x20; };
  TROBIX_Length begin = 0;
  while (begin < n && space(p[begin])) ++begin;
  while (n > begin && space(p[n - 1])) --n;
  if (n - begin > 63) return false;
  std::memcpy(text, p + begin, static_cast<std::size_t>(n - begin));
  text[n - begin] = '\0';
  // An embedded zero would hide the rest of the text from the parsers.
  return std::strlen(text) == static_cast<std::size_t>(n - begin);
}

template <class T>
TROBIX_Retcode toInteger(const char* text, bool isUnsigned, const HostValue& host, const ConversionOptions& options) {
  T out = 0;
  if (*text != '\0') {
    // The C library's readers skip white space by the process's locale and
    // then negate a "-" into an unsigned wrap: the sign is looked at here,
    // after the C locale's white space, and anything else before a digit
    // is not a number whatever the locale says.
    while (impl::isCSpace(static_cast<unsigned char>(*text))) ++text;
    // The narrow unsigned widths are read as signed numbers, where "-0" is
    // 0: a minus sign is refused for every unsigned width before that.
    if ((isUnsigned || std::is_unsigned<T>::value) && *text == '-')
      return conversionFailed(options, Conversion__ERR_NUMERIC_OVERFLOW(), text);
    const char first = *text == '-' || *text == '+' ? text[1] : *text;
    if (first < '0' || first > '9') return conversionFailed(options, Conversion__ERR_INVALID_NUMERIC_VALUE());
    errno = 0;
    char* end = nullptr;
    if (isUnsigned) {
      const unsigned long long v = std::strtoull(text, &end, 10);
      if (errno == ERANGE) return conversionFailed(options, Conversion__ERR_NUMERIC_OVERFLOW(), text);
      if (errno != 0 || end == text) return conversionFailed(options, Conversion__ERR_INVALID_NUMERIC_VALUE());
      if (v > std::numeric_limits<T>::max()) return conversionFailed(options, Conversion__ERR_NUMERIC_OVERFLOW(), text);
      if (*end != '\0') return conversionFailed(options, Conversion__ERR_INVALID_NUMERIC_VALUE());
      out = static_cast<T>(v);
    } else {
      const long long v = std::strtoll(text, &end, 10);
      if (errno == ERANGE) return conversionFailed(options, Conversion__ERR_NUMERIC_OVERFLOW(), text);
      if (errno != 0 || end == text) return conversionFailed(options, Conversion__ERR_INVALID_NUMERIC_VALUE());
      if (v < static_cast<long long>(std::numeric_limits<T>::min()) ||
          (v > 0 && static_cast<unsigned long long>(v) > std::numeric_limits<T>::max())) {
        return conversionFailed(options, Conversion__ERR_NUMERIC_OVERFLOW(), text);
      }
      if (*end != '\0') return conversionFailed(options, Conversion__ERR_INVALID_NUMERIC_VALUE());
      out = static_cast<T>(v);
    }
  }
  std::memcpy(host.data, &out, sizeof out);
  *host.indicator = sizeof out;
  return TROBIX_OK;
}

template <class T>
TROBIX_Retcode toFloating(const char* text, const HostValue& host, const ConversionOptions& options) {
  T out = 0;
  if (*text != '\0') {
    // The wire's "." whatever locale the host set.
    const std::errc ec = impl::readNumber(text, out);
    if (ec == std::errc::result_out_of_range) return conversionFailed(options, Conversion__ERR_NUMERIC_OVERFLOW(), text);
    if (ec != std::errc()) return conversionFailed(options, Conversion__ERR_INVALID_NUMERIC_VALUE());
  }
  std::memcpy(host.data, &out, sizeof out);
  *host.indicator = sizeof out;
  return TROBIX_OK;
}

TROBIX_Retcode toPacked(const char* text, const HostValue& host, const ConversionOptions& options) {
  PackedDecimalFormat format;
  const TROBIX_Retcode rc =
      GenericOutputConverter::checkIndicatorAndLength(host.length, host.indicator, format, options);
  if (rc != TROBIX_OK) return rc;
  const char* s = text;
  bool negative = false;
  if (*s == '+' || *s == '-') negative = *s++ == '-';
  unsigned char digits[64];
  std::size_t count = 0;
  int fraction = 0;
  bool point = false;
  for (; *s != '\0'; ++s) {
    if (*s == '.') {
      point = true;
      continue;
    }
    if (*s < '0' || *s > '9') return conversionFailed(options, Conversion__ERR_INVALID_NUMERIC_VALUE());
    if (point) ++fraction;
    if (count == 0 && *s == '0' && !point) continue;
    digits[count++] = static_cast<unsigned char>(*s - '0');
  }
  // Leading zeros after the point stay as digits: their place is kept by
  // the exponent, and an all-zero value writes zero.
  return GenericOutputConverter::translateDecimalOutputData(digits, count, -fraction, negative, host, format, false,
                                                            options);
}

TROBIX_Retcode toNumeric(const char* text, const HostValue& host, const ConversionOptions& options) {
  SQL_NUMERIC_STRUCT numeric{};
  if (*text == '\0') {
    numeric.precision = 38;
    numeric.sign = 1;
  } else {
    const TROBIX_Retcode rc = SQLNumeric::asciiStringToNumeric(numeric, text);
    if (rc == TROBIX_NOT_OK) return conversionFailed(options, Conversion__ERR_INVALID_NUMERIC_VALUE());
    if (rc == TROBIX_OVERFLOW) return conversionFailed(options, Conversion__ERR_NUMERIC_OVERFLOW(), text);
  }
  return GenericOutputConverter::writeStructure(host, &numeric, sizeof numeric, options);
}

TROBIX_Retcode toDecFloat(const char* text, bool intel, const HostValue& host, const ConversionOptions& options) {
  Decimal d;
  const TROBIX_Retcode parsed = *text == '\0' ? TROBIX_NOT_OK : d.fromString(text);
  if (parsed == TROBIX_NOT_OK) return conversionFailed(options, Conversion__ERR_INVALID_NUMERIC_VALUE());
  if (parsed == TROBIX_OVERFLOW) return conversionFailed(options, Conversion__ERR_NUMERIC_OVERFLOW(), text);
  const TROBIX_Retcode rc =
      GenericOutputConverter::writeDecFloat(d, intel, host, Conversion__ERR_INVALID_OUTPUT_BUFFER_LENGTH(), options);
  if (rc == TROBIX_OVERFLOW) return conversionFailed(options, Conversion__ERR_NUMERIC_OVERFLOW());
  return rc;
}

bool validDate(short y, short m, short d) {
  return y >= 0 && m >= 1 && m <= 12 && d >= 1 && DateTime::is_valid_day(d, m, y);
}

bool validTime(short h, short m, short s, bool allowMidnight) {
  if (h >= 0 && h <= 23 && m >= 0 && m <= 59 && s >= 0 && s <= 59) return true;
  if (h == 23 && m == 59 && s == 60) return true;
  return allowMidnight && h == 24 && m == 0 && s == 0;
}

TROBIX_Retcode toTime(const char* text, const HostValue& host, const ConversionOptions& options) {
  short h = 0, m = 0, s = 0;
  if (std::sscanf(text, "%2hd:%2hd:%2hd", &h, &m, &s) < 3 || !validTime(h, m, s, true)) {
    return conversionFailed(options, Conversion__ERR_ILLEGAL_TIME_VALUE());
  }
  const SQL_TIME_STRUCT out{static_cast<std::uint16_t>(h), static_cast<std::uint16_t>(m),
                            static_cast<std::uint16_t>(s)};
  return GenericOutputConverter::writeStructure(host, &out, sizeof out, options);
}

TROBIX_Retcode toDate(const char* text, const HostValue& host, const ConversionOptions& options) {
  short y = 0, m = 0, d = 0;
  if (std::sscanf(text, "%4hd-%2hd-%2hd", &y, &m, &d) < 3 || !validDate(y, m, d)) {
    return conversionFailed(options, Conversion__ERR_ILLEGAL_DATE_VALUE());
  }
  const SQL_DATE_STRUCT out{y, static_cast<std::uint16_t>(m), static_cast<std::uint16_t>(d)};
  return GenericOutputConverter::writeStructure(host, &out, sizeof out, options);
}

TROBIX_Retcode toTimestamp(char* text, const HostValue& host, const ConversionOptions& options) {
  std::uint32_t fraction = 0;
  char* point = std::strchr(text, '.');
  if (point != nullptr) {
    *point = '\0';
    const char* digits = point + 1;
    const std::size_t count = std::strlen(digits);
    // More than nine places cannot be scaled to nanoseconds; refused.
    if (count == 0 || count > 9 || digits[0] == '-' || digits[0] == '+' || digits[0] == ' ') {
      return conversionFailed(options, Conversion__ERR_ILLEGAL_TIMESTAMP_VALUE());
    }
    errno = 0;
    char* end = nullptr;
    const long v = std::strtol(digits, &end, 10);
    if (errno != 0 || *end != '\0' || v < 0 || v > 999999999) {
      return conversionFailed(options, Conversion__ERR_ILLEGAL_TIMESTAMP_VALUE());
    }
    fraction = static_cast<std::uint32_t>(v);
    for (std::size_t i = count; i < 9; ++i) fraction *= 10;
  }
  short y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
  if (std::sscanf(text, "%4hd-%2hd-%2hd %2hd:%2hd:%2hd", &y, &mo, &d, &h, &mi, &s) < 6 || !validDate(y, mo, d) ||
      !validTime(h, mi, s, false)) {
    return conversionFailed(options, Conversion__ERR_ILLEGAL_TIMESTAMP_VALUE());
  }
  SQL_TIMESTAMP_STRUCT out{};
  out.year = y;
  out.month = static_cast<std::uint16_t>(mo);
  out.day = static_cast<std::uint16_t>(d);
  out.hour = static_cast<std::uint16_t>(h);
  out.minute = static_cast<std::uint16_t>(mi);
  out.second = static_cast<std::uint16_t>(s);
  out.fraction = fraction;
  return GenericOutputConverter::writeStructure(host, &out, sizeof out, options);
}

}  // namespace

TROBIX_Retcode advanceStringValueToPosition(TROBIX_Length position, const unsigned char*& data,
                                            TROBIX_Length& length, const ConversionOptions& options) {
  if (position <= 1) return TROBIX_OK;
  if (length < position) return TROBIX_NO_DATA_FOUND;
  TROBIX_Length i = 0;
  while (position > 1 && i < length) {
    const int len = sequenceLength(data[i]);
    if (len == 0) return malformed(kCorrupted, options);
    i += len;
    --position;
  }
  if (i > length) return malformed(kTooShort, options);
  if (position > 1) return TROBIX_NO_DATA_FOUND;
  data += i;
  length -= i;
  return TROBIX_OK;
}

bool convertStringValuePosition(const unsigned char* data, TROBIX_Length length, TROBIX_Length position,
                                bool inBytes, TROBIX_Length& converted) {
  // Bytes and characters walked together up to the position.
  TROBIX_Length bytes = 0;
  TROBIX_Length characters = 0;
  const TROBIX_Length target = position - 1;
  while (bytes < length && (inBytes ? bytes : characters) < target) {
    const int len = sequenceLength(data[bytes]);
    if (len == 0) return false;
    bytes += len;
    ++characters;
  }
  if (inBytes && bytes > target && target < length) return false;
  const TROBIX_Length walked = inBytes ? bytes : characters;
  // Past the end: as far past it in the other unit.
  const TROBIX_Length beyond = target > walked ? target - walked : 0;
  converted = (inBytes ? characters : std::min(bytes, length)) + beyond + 1;
  return true;
}

template <int Code>
PlainPayload StringOutputConverter<Code>::plainPayload(const DataConversion::DatabaseValue& value,
                                                       const ConversionOptions& options) {
  return GenericTypeCodeTraits::getDataAndLengthImpl(value.data, value.size, Conversion__ERR_STRING_LENGTH_INDICATOR(),
                                                     options);
}

template <int Code>
TROBIX_Retcode StringOutputConverter<Code>::convert(TROBIX_HostType hostType, const unsigned char* data,
                                                    TROBIX_Length size, const HostValue& host,
                                                    const ConversionOptions& options) {
  char text[64];
  switch (hostType) {
    case TROBIX_HOSTTYPE_BINARY:
    case TROBIX_HOSTTYPE_ASCII:
    case TROBIX_HOSTTYPE_UTF8:
    case TROBIX_HOSTTYPE_CESU8:
    case TROBIX_HOSTTYPE_UCS2_BE:
    case TROBIX_HOSTTYPE_UCS2_LE:
    case TROBIX_HOSTTYPE_UCS4_BE:
    case TROBIX_HOSTTYPE_UCS4_LE: {
      if (hostType == TROBIX_HOSTTYPE_BINARY) {
        // The raw bytes are cut anywhere, so their read position counts
        // bytes, as for binary values: one counting characters could not
        // go on from the middle of a character.
        if (options.readOffset > 1) {
          if (options.readOffset - 1 > size) return TROBIX_NO_DATA_FOUND;
          data += options.readOffset - 1;
          size -= options.readOffset - 1;
        }
      } else {
        const TROBIX_Retcode rc = advanceStringValueToPosition(options.readOffset, data, size, options);
        if (rc != TROBIX_OK) return rc;
      }
      chop(data, size, options);
      switch (hostType) {
        case TROBIX_HOSTTYPE_BINARY:
          return GenericOutputConverter::convertToBinary(data, size, host, options);
        case TROBIX_HOSTTYPE_ASCII:
          return toAscii(data, size, host, options);
        case TROBIX_HOSTTYPE_UTF8:
          return toUtf8(data, size, host, options, false);
        case TROBIX_HOSTTYPE_CESU8:
          return toUtf8(data, size, host, options, true);
        case TROBIX_HOSTTYPE_UCS2_BE:
        case TROBIX_HOSTTYPE_UCS2_LE:
          return toUnits(data, size, 2, hostType == TROBIX_HOSTTYPE_UCS2_BE, host, options);
        default:
          return toUnits(data, size, 4, hostType == TROBIX_HOSTTYPE_UCS4_BE, host, options);
      }
    }
    case TROBIX_HOSTTYPE_INT1:
    case TROBIX_HOSTTYPE_UINT1:
    case TROBIX_HOSTTYPE_INT2:
    case TROBIX_HOSTTYPE_UINT2:
    case TROBIX_HOSTTYPE_INT4:
    case TROBIX_HOSTTYPE_UINT4:
    case TROBIX_HOSTTYPE_INT8:
    case TROBIX_HOSTTYPE_UINT8:
    case TROBIX_HOSTTYPE_DOUBLE:
    case TROBIX_HOSTTYPE_FLOAT:
    case TROBIX_HOSTTYPE_DECIMAL:
    case TROBIX_HOSTTYPE_ODBCNUMERIC:
    case TROBIX_HOSTTYPE_DECFLOAT_IBM:
    case TROBIX_HOSTTYPE_DECFLOAT_INTEL:
      if (!trimmedText(data, size, text)) return conversionFailed(options, Conversion__ERR_INVALID_NUMERIC_VALUE());
      break;
    case TROBIX_HOSTTYPE_ODBCTIME:
      if (!trimmedText(data, size, text)) return conversionFailed(options, Conversion__ERR_ILLEGAL_TIME_VALUE());
      return toTime(text, host, options);
    case TROBIX_HOSTTYPE_ODBCDATE:
      if (!trimmedText(data, size, text)) return conversionFailed(options, Conversion__ERR_ILLEGAL_DATE_VALUE());
      return toDate(text, host, options);
    case TROBIX_HOSTTYPE_ODBCTIMESTAMP:
      if (!trimmedText(data, size, text)) return conversionFailed(options, Conversion__ERR_ILLEGAL_TIMESTAMP_VALUE());
      return toTimestamp(text, host, options);
    default:
      return conversionFailed(options, Conversion__ERR_CONVERSION_NOT_SUPPORTED());
  }
  switch (hostType) {
    case TROBIX_HOSTTYPE_INT1:
      return toInteger<std::int8_t>(text, false, host, options);
    case TROBIX_HOSTTYPE_UINT1:
      return toInteger<std::uint8_t>(text, false, host, options);
    case TROBIX_HOSTTYPE_INT2:
      return toInteger<std::int16_t>(text, false, host, options);
    case TROBIX_HOSTTYPE_UINT2:
      return toInteger<std::uint16_t>(text, false, host, options);
    case TROBIX_HOSTTYPE_INT4:
      return toInteger<std::int32_t>(text, false, host, options);
    case TROBIX_HOSTTYPE_UINT4:
      return toInteger<std::uint32_t>(text, true, host, options);
    case TROBIX_HOSTTYPE_INT8:
      return toInteger<std::int64_t>(text, false, host, options);
    case TROBIX_HOSTTYPE_UINT8:
      return toInteger<std::uint64_t>(text, true, host, options);
    case TROBIX_HOSTTYPE_DOUBLE:
      return toFloating<double>(text, host, options);
    case TROBIX_HOSTTYPE_FLOAT:
      return toFloating<float>(text, host, options);
    case TROBIX_HOSTTYPE_DECIMAL:
      return toPacked(text, host, options);
    case TROBIX_HOSTTYPE_ODBCNUMERIC:
      return toNumeric(text, host, options);
    case TROBIX_HOSTTYPE_DECFLOAT_IBM:
      return toDecFloat(text, false, host, options);
    default:
      return toDecFloat(text, true, host, options);
  }
}

template struct StringOutputConverter<11>;

}  // namespace Conversion
}  // namespace TROBIX
