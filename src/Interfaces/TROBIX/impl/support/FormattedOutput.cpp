/*
 * Formats printf-style text into a caller's buffer, in ASCII or in another given character
 * encoding. The entry points check the size and hand over to a common function, which sets up an
 * Output record and runs a loop over the format string. The loop copies literal stretches and
 * passes each percent sequence to a parser, which picks a conversion routine from two letter
 * tables. The routines take their arguments from one shared list, so arguments must be read
 * exactly in the order the format names them. Position and remaining byte count move forward
 * together; the bounds checks depend on that.
 */
#include "Interfaces/TROBIX/impl/support/FormattedOutput.hpp"

#include <cmath>
#include <cstring>

#include "Interfaces/TROBIX/impl/support/ConversionMatrix.hpp"

namespace support {
namespace legacy {

namespace {

// Marks a width or precision that was not given. It lies within the range of parsed numbers, so a
// precision of exactly 65535 counts as not given.
constexpr std::uint32_t kUnset = 0xFFFF;
constexpr std::uint32_t kFailed = 0xFFFF;  // the routines' failure marker
constexpr std::uint32_t kDone = 0;
// Stands for "no limit" on a text length, and is also the largest size the 32-bit counters can
// hold.
constexpr std::uint32_t kUnlimited = 0xFFFFFFFFu;
// Work area of the floating-point routines; longer texts are refused.
constexpr int kWorkArea = 250;

// Indexed by digit value, so base 16 uses entries 0 to 15; the trailing x is not reached by the
// bases used here.
const char kLowerDigits[] = "0123456789abcdefx";
const char kUpperDigits[] = "0123456789ABCDEFx";

// The output position of one formatting call.
struct Output {
  const tsp77encoding* encoding;
  char* base;
  void* pos;
  // Bytes left from pos onwards. Code that moves pos must lower this by the same amount, or later
  // writes run past the buffer.
  std::uint32_t remaining;
  // Points to the list, so that an argument taken by one conversion is gone for the next one.
  va_list* args;

  // Counts bytes, not characters: five characters in a two-byte encoding give 10.
  std::uint32_t written() const { return static_cast<std::uint32_t>(static_cast<char*>(pos) - base); }
  // Full when not even one more character of the encoding fits.
  bool full() const {
    // A variable-length encoding reports no fixed size and is treated as needing at least one
    // byte. In a two-byte encoding a single leftover byte already means full.
    const std::uint32_t unit = encoding->fixedCharacterSize > 0 ? std::uint32_t(encoding->fixedCharacterSize) : 1;
    return remaining < unit;
  }
};

// Copies generated ASCII text; text that does not fit is cut as the output
// descriptor's asciiCopy decides, but never counts as a failure.
void putAscii(Output& out, const char* text, std::uint32_t length) {
  if (length == 0 || out.full()) return;
  out.encoding->asciiCopy(&out.pos, &out.remaining, text, length);
}

// Writes `text` (in `inputEncoding`) padded to the format's width.
std::uint32_t putPadded(Output& out, const t_sp77printfFormat& f, const char* text, std::uint32_t length,
                        const tsp77encoding* inputEncoding) {
  std::uint32_t chars = 0;
  std::uint32_t bytes = 0;
  bool terminated = false;
  bool corrupted = false;
  bool exhausted = false;
  // Measures the text before anything is written, so a corrupt text leaves no padding behind.
  inputEncoding->stringInfo(text, length, true, &chars, &bytes, &terminated, &corrupted, &exhausted);
  // Dropping a corrupt text without a word would hide it from the reader.
  if (corrupted) return kFailed;
  // The width counts characters unless the byte flag is set; the two differ for texts with
  // multi-byte characters.
  const std::uint32_t textLength = f.flags.byteScale ? bytes : chars;
  const std::uint32_t width = f.width == kUnset ? 0 : f.width;
  const std::uint32_t pad = width > textLength ? width - textLength : 0;
  const char padChar = f.flags.zeros ? '0' : ' ';
  if (!f.flags.justifyLeft && pad > 0) out.encoding->fillString(&out.pos, &out.remaining, pad, padChar);
  // An empty text still gets its padding but skips the converter.
  if (bytes > 0) {
    std::uint32_t written = 0;
    std::uint32_t parsed = 0;
    const t_sp78ConversionResult r = sp78convertString(out.encoding, out.pos, out.remaining, &written, false,
                                                       inputEncoding, text, bytes, &parsed);
    if (r == sp78_TargetExhausted) {
      // A text longer than the room is a failure, but the characters that
      // fit stay: a message keeps the start of its subject (a host, an
      // address), never an empty place where it stood.
      out.pos = static_cast<char*>(out.pos) + written;
      out.remaining -= written;
      return kFailed;
    }
    if (r != sp78_Ok) return kFailed;
    // The converter receives the position by value, unlike fillString and asciiCopy, so both
    // fields have to be advanced here.
    out.pos = static_cast<char*>(out.pos) + written;
    out.remaining -= written;
  }
  if (f.flags.justifyLeft && pad > 0) out.encoding->fillString(&out.pos, &out.remaining, pad, padChar);
  return kDone;
}

// Writes a sign or prefix ahead of zero padding, or puts it in front of the
// digits, then the padded digits.
std::uint32_t putNumber(Output& out, t_sp77printfFormat f, const char* prefix, std::uint32_t prefixLength,
                        const char* digits, std::uint32_t digitCount) {
  // Holds a full work area of digits plus the prefix, which is at most two characters long.
  char text[kWorkArea + 8];
  // Zero padding has to come between the sign and the digits. With "%+06d" and 42 the plus goes
  // out first, the width drops from 6 to 5, and putPadded adds three zeros to give +00042. With
  // blank padding the prefix stays attached to the digits instead, so the blanks come before the
  // sign.
  if (f.flags.zeros && !f.flags.justifyLeft && prefixLength > 0) {
    putAscii(out, prefix, prefixLength);
    if (f.width != kUnset) f.width = f.width > prefixLength ? f.width - prefixLength : 0;
    prefixLength = 0;
  }
  std::memcpy(text, prefix, prefixLength);
  std::memcpy(text + prefixLength, digits, digitCount);
  return putPadded(out, f, text, prefixLength + digitCount, sp77encodingAscii);
}

// Builds the digits from right to left at the end of a work area, then fills up with zeros to the
// precision. Without a precision at least one digit appears, so zero prints as 0; an explicit
// precision of 0 prints no digit for zero.
std::uint32_t integerConv(Output& out, const t_sp77printfFormat& f, bool isNegative, std::uint64_t magnitude,
                          unsigned base, bool upper) {
  const char* table = upper ? kUpperDigits : kLowerDigits;
  char digits[kWorkArea];
  int pos = kWorkArea;
  std::uint32_t precision = f.precision == kUnset ? 1 : f.precision;
  std::uint32_t count = 0;
  while (magnitude != 0) {
    digits[--pos] = table[magnitude % base];
    magnitude /= base;
    ++count;
  }
  // Stops before the zero fill could run out of the work area. The digits themselves need no
  // check, as a 64-bit value has at most 22 digits even in octal.
  if (precision >= std::uint32_t(kWorkArea) - 1) return kFailed;
  while (count < precision) {
    digits[--pos] = '0';
    ++count;
  }
  char prefix[3];
  std::uint32_t prefixLength = 0;
  const char c = static_cast<char>(f.argChar);
  // Sign characters apply to the signed conversions alone; a minus wins over the plus flag, and
  // plus wins over the blank flag.
  if (c == 'd' || c == 'i') {
    if (isNegative) {
      prefix[prefixLength++] = '-';
    } else if (f.flags.sign) {
      prefix[prefixLength++] = '+';
    } else if (f.flags.space) {
      prefix[prefixLength++] = ' ';
    }
  } else if (f.flags.alternate && (c == 'x' || c == 'X')) {
    prefix[prefixLength++] = '0';
    prefix[prefixLength++] = c;
  } else if (f.flags.alternate && c == 'o' && (count == 0 || digits[pos] != '0')) {
    digits[--pos] = '0';
    ++count;
  }
  return putNumber(out, f, prefix, prefixLength, digits + pos, count);
}

// The size letters l, L and q all read a 64-bit argument, so a caller using "%ld" must pass a long
// long even where long has 32 bits. Without a letter, or with h, an int is read, since shorter
// types are promoted to int when passed.
std::uint32_t signedConv(Output& out, const t_sp77printfFormat& f) {
  std::int64_t v;
  if (f.argSize == 'l' || f.argSize == 'L' || f.argSize == 'q') {
    v = va_arg(*out.args, long long);
  } else {
    v = va_arg(*out.args, int);
  }
  // The magnitude of the minimum value is computed without overflow.
  const std::uint64_t magnitude = v < 0 ? std::uint64_t(0) - std::uint64_t(v) : std::uint64_t(v);
  return integerConv(out, f, v < 0, magnitude, 10, false);
}

// Serves o, u, x and X, with the same argument sizes as signedConv. The base follows from the
// letter, and X also selects the upper-case digits.
std::uint32_t unsignedConv(Output& out, const t_sp77printfFormat& f) {
  std::uint64_t v;
  if (f.argSize == 'l' || f.argSize == 'L' || f.argSize == 'q') {
    v = va_arg(*out.args, unsigned long long);
  } else {
    v = va_arg(*out.args, unsigned int);
  }
  const char c = static_cast<char>(f.argChar);
  const unsigned base = c == 'o' ? 8 : c == 'u' ? 10 : 16;
  return integerConv(out, f, false, v, base, c == 'X');
}

std::uint32_t pConv(Output& out, const t_sp77printfFormat& f) {
  const void* p = va_arg(*out.args, void*);
  const bool upper = f.argChar == 'P';
  // Works on a copy whose letter is x or X, because integerConv decides by the letter whether "#"
  // adds the 0x prefix.
  t_sp77printfFormat g = f;
  g.argChar = upper ? 'X' : 'x';
  return integerConv(out, g, false, static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(p)), 16, upper);
}

// A zero character writes no character, just the padding: "%3c" with 0 gives three blanks.
std::uint32_t cConv(Output& out, const t_sp77printfFormat& f) {
  const char c = static_cast<char>(va_arg(*out.args, int));
  return putPadded(out, f, &c, c == 0 ? 0 : 1, sp77encodingAscii);
}

// ---- Floating point ----

// The last decimal digit of the whole number `scaled` (>= 0), whose tenth
// rounded down is `next`. Beyond 2^53 the tenth is rounded and the difference
// may be far from any digit; it is bounded before it becomes an int, since a
// conversion out of the int range is undefined.
int lastDigit(double scaled, double next) {
  // For 1234 with a tenth of 123 this gives 4. The bounds below keep the result a valid digit when
  // rounding pushes the difference out of range.
  const double d = scaled - next * 10.0;
  if (d <= 0.0) return 0;
  if (d >= 9.0) return 9;
  return static_cast<int>(d);
}

// Writes the fixed form of v (>= 0) right-aligned ending at `end`; returns
// the start, or null when the work area is too small.
char* printDouble(double v, std::uint32_t precision, bool alternate, char* begin, char* end) {
  char* p = end;
  double scaled = v;
  // Shifts the wanted fraction digits in front of the point, so that one rounding covers the whole
  // number and the digits can be peeled off from the right. For 3.14159 with precision 2 this
  // gives 314, written as 4, 1, the point and 3.
  for (std::uint32_t i = 0; i < precision; ++i) scaled *= 10.0;
  scaled = std::floor(scaled + 0.5);
  // The scaling can overflow for large values, such as 1e300 with precision 10; no digits can be
  // drawn from an infinite value.
  if (!std::isfinite(scaled)) return nullptr;
  for (std::uint32_t i = 0; i < precision; ++i) {
    if (p == begin) return nullptr;
    const double next = std::floor(scaled / 10.0);
    *--p = static_cast<char>('0' + lastDigit(scaled, next));
    scaled = next;
  }
  if (precision > 0 || alternate) {
    if (p == begin) return nullptr;
    *--p = '.';
  }
  // Runs at least once, so values below 1 get their leading zero: 0.05 with precision 1 gives 0.1.
  do {
    if (p == begin) return nullptr;
    const double next = std::floor(scaled / 10.0);
    *--p = static_cast<char>('0' + lastDigit(scaled, next));
    scaled = next;
  } while (scaled >= 1.0);
  return p;
}

// Brings v (> 0) into [1, 10) and rounds it to `precision` fraction digits,
// carrying into the exponent; returns the scaled mantissa digits as a whole
// number in *mantissa.
int normalise(double v, std::uint32_t precision, double* mantissa) {
  int exponent = 0;
  // Zero must skip the scaling, since multiplying it by 10 would never reach 1. It keeps exponent
  // 0.
  if (v != 0.0) {
    while (v >= 10.0) {
      v /= 10.0;
      ++exponent;
    }
    while (v < 1.0) {
      v *= 10.0;
      --exponent;
    }
  }
  double multiplier = 1.0;
  for (std::uint32_t i = 0; i < precision; ++i) multiplier *= 10.0;
  double m = std::floor(v * multiplier + 0.5);
  // Rounding can reach the next power of ten. For 9.996 with precision 2 the mantissa becomes
  // 1000, so the value is divided once more and the exponent raised, which gives 100 and exponent
  // 1, that is 1.00e+01.
  if (m >= 10.0 * multiplier) {
    v /= 10.0;
    ++exponent;
    m = std::floor(v * multiplier + 0.5);
  }
  *mantissa = m;
  return exponent;
}

// Writes backwards from `end`: exponent digits, exponent sign, letter, fraction digits, point and
// leading digit. 1234.5 with precision 2 has mantissa 123 and exponent 3 and becomes 1.23e+03.
// Returns null when the work area is too small.
char* printExponentDouble(double v, std::uint32_t precision, bool alternate, char expChar, char* begin,
                          char* end) {
  double m = 0;
  int exponent = normalise(v, precision, &m);
  char* p = end;
  unsigned e = static_cast<unsigned>(exponent < 0 ? -exponent : exponent);
  int expDigits = 0;
  // Writes at least two exponent digits. No bounds check is needed yet, as a double's exponent has
  // at most three digits and the work area is empty.
  do {
    *--p = static_cast<char>('0' + e % 10);
    e /= 10;
    ++expDigits;
  } while (e != 0 || expDigits < 2);
  *--p = exponent < 0 ? '-' : '+';
  *--p = expChar;
  for (std::uint32_t i = 0; i < precision; ++i) {
    if (p == begin) return nullptr;
    const double next = std::floor(m / 10.0);
    *--p = static_cast<char>('0' + static_cast<int>(m - next * 10.0));
    m = next;
  }
  if (precision > 0 || alternate) {
    if (p == begin) return nullptr;
    *--p = '.';
  }
  if (p == begin) return nullptr;
  *--p = static_cast<char>('0' + static_cast<int>(m));
  return p;
}

std::uint32_t doubleConv(Output& out, const t_sp77printfFormat& f) {
  double v = va_arg(*out.args, double);
  const int cls = std::fpclassify(v);
  // These classes are handled before any digits are made: an infinite value would never leave the
  // dividing loop in normalise, and a NaN cannot be turned into digits.
  if (cls == FP_NAN || cls == FP_INFINITE || cls == FP_SUBNORMAL) {
    const char* text = cls == FP_NAN ? "NaNQ" : cls == FP_INFINITE ? "+Inf" : "+Den";
    return putPadded(out, f, text, 4, sp77encodingAscii);
  }
  char sign[1];
  std::uint32_t signLength = 0;
  // Tests the sign bit rather than comparing with zero, so negative zero keeps its minus. From
  // here on the value is not negative, as the digit routines require.
  if (std::signbit(v)) {
    sign[signLength++] = '-';
    v = -v;
  } else if (f.flags.sign) {
    sign[signLength++] = '+';
  } else if (f.flags.space) {
    sign[signLength++] = ' ';
  }
  const std::uint32_t precision = f.precision;
  const bool alternate = f.flags.alternate != 0;
  char area[kWorkArea];
  char* end = area + kWorkArea - 1;
  char* begin = area;
  char* text = nullptr;
  const char c = static_cast<char>(f.argChar);
  // Keeps the scaling loops short; the digit routines still check for the point and the whole
  // digits, which need room as well.
  if (precision >= std::uint32_t(kWorkArea)) return kFailed;
  if (c == 'f' || c == 'F') {
    text = printDouble(v, precision, alternate, begin, end);
  } else if (c == 'e' || c == 'E') {
    text = printExponentDouble(v, precision, alternate, c, begin, end);
  } else {
    const std::uint32_t p = precision == 0 ? 1 : precision;
    double m = 0;
    // For g and G the precision counts significant digits, so one digit stands before the point
    // and p - 1 after it. The exponent is taken after rounding: 999999.7 with precision 6 rounds
    // up to 1.00000e+06 and gets the exponent form, where the unrounded exponent 5 would have
    // chosen the fixed one.
    const int x = normalise(v, p - 1, &m);
    if (x < -4 || x >= int(p)) {
      text = printExponentDouble(v, p - 1, alternate, c == 'G' ? 'E' : 'e', begin, end);
    } else {
      // The digits before the point use up x + 1 of the significant ones. 3.14159 with precision 6
      // has x = 0 and gets five fraction digits.
      text = printDouble(v, std::uint32_t(int(p) - 1 - x), alternate, begin, end);
    }
  }
  if (!text) return kFailed;
  return putNumber(out, f, sign, signLength, text, static_cast<std::uint32_t>(end - text));
}

// ---- Strings and dumps ----

std::uint32_t stringConv(Output& out, const t_sp77printfFormat& f) {
  const char* s = va_arg(*out.args, const char*);
  if (!s) return putPadded(out, f, "(null)", 6, sp77encodingAscii);
  const tsp77encoding* in = f.flags.inputEncoding;
  std::uint32_t chars = 0;
  std::uint32_t bytes = 0;
  bool terminated = false;
  bool corrupted = false;
  bool exhausted = false;
  if (f.precision == kUnset) {
    // Without a precision the string's own terminator is the sole limit, so the caller must pass a
    // terminated string in the input encoding.
    in->stringInfo(s, kUnlimited, true, &chars, &bytes, &terminated, &corrupted, &exhausted);
  } else {
    // The precision limits the text in characters, or in bytes if the byte flag is still set after
    // parsing.
    in->stringInfo(s, f.precision, f.flags.byteScale != 0, &chars, &bytes, &terminated, &corrupted, &exhausted);
  }
  if (corrupted) return kFailed;
  t_sp77printfFormat g = f;
  if (g.width == kUnset || g.width == 0) g.width = 0;
  return putPadded(out, g, s, bytes, in);
}

// Dumps the argument's bytes as hex digits, upper case for R. A null pointer prints as text and
// ignores the width.
std::uint32_t hexConv(Output& out, const t_sp77printfFormat& f) {
  const unsigned char* p = va_arg(*out.args, const unsigned char*);
  if (!p) {
    putAscii(out, "(null)", 6);
    return kDone;
  }
  const tsp77encoding* in = f.flags.inputEncoding;
  const std::uint32_t unit = in->fixedCharacterSize > 0 ? std::uint32_t(in->fixedCharacterSize) : 1;
  std::uint32_t bytes = 0;
  // With a precision that many characters' worth of memory is read, zero bytes included, so the
  // caller must own all of it. The product is formed in 64 bits so that it cannot wrap before it
  // is capped.
  if (f.precision != kUnset) {
    const std::uint64_t wanted = f.flags.byteScale ? f.precision : std::uint64_t(f.precision) * unit;
    bytes = wanted > kUnlimited ? kUnlimited : static_cast<std::uint32_t>(wanted);
  } else {
    std::uint32_t chars = 0;
    bool terminated = false;
    bool corrupted = false;
    bool exhausted = false;
    in->stringInfo(p, kUnlimited, true, &chars, &bytes, &terminated, &corrupted, &exhausted);
  }
  const std::uint32_t chars = bytes / unit;
  const std::uint32_t width = f.width == kUnset ? 0 : f.width;
  // The width counts input characters, and each missing one is replaced by two blanks, the space
  // of one dumped byte. "%6.4r" on one-byte characters writes four blanks and eight digits.
  const std::uint64_t padBlanks = width > chars ? 2ull * (width - chars) : 0;
  const std::uint64_t total = 2ull * bytes + padBlanks;
  // The dump is all or nothing where a cut literal would fail, and cut like
  // any literal elsewhere.
  const bool variable = out.encoding->fixedCharacterSize == 0;
  if (variable && total > out.remaining) return kDone;
  const char* table = f.argChar == 'R' ? kUpperDigits : kLowerDigits;
  char chunk[256];
  std::uint32_t n = 0;
  // Output is collected in the chunk and handed over in blocks. The remaining room changes only at
  // a flush, so the loops below can run up to one chunk beyond the point where the buffer is full;
  // putAscii then drops the excess.
  auto flush = [&] {
    putAscii(out, chunk, n);
    n = 0;
  };
  auto blanks = [&](std::uint64_t count) {
    for (std::uint64_t i = 0; i < count && !out.full(); ++i) {
      chunk[n++] = ' ';
      if (n == sizeof chunk) flush();
    }
  };
  if (!f.flags.justifyLeft) blanks(padBlanks);
  for (std::uint32_t i = 0; i < bytes && !out.full(); ++i) {
    chunk[n++] = table[p[i] >> 4];
    chunk[n++] = table[p[i] & 0x0F];
    // Digits are added in pairs, so the chunk has to be emptied as soon as fewer than two places
    // are left.
    if (n >= sizeof chunk - 1) flush();
  }
  if (f.flags.justifyLeft) blanks(padBlanks);
  flush();
  return kDone;
}

std::uint32_t invalidChar(Output&, const t_sp77printfFormat&) { return kFailed; }

using ConvFn = std::uint32_t (*)(Output&, const t_sp77printfFormat&);

// Indexed by letter from a to z. Refused letters have an entry too, so the lookup needs no null
// check.
const ConvFn kConvLower[26] = {
    invalidChar, invalidChar, cConv,       signedConv,  doubleConv,  doubleConv,   doubleConv,
    invalidChar, signedConv,  invalidChar, invalidChar, invalidChar, invalidChar,  invalidChar,
    unsignedConv, pConv,      invalidChar, hexConv,     stringConv,  invalidChar,  unsignedConv,
    invalidChar, invalidChar, unsignedConv, invalidChar, invalidChar};
// The same for A to Z, with fewer letters accepted: D, I, O, U and C are refused here although
// their lower-case forms work.
const ConvFn kConvUpper[26] = {
    invalidChar, invalidChar, invalidChar, invalidChar, doubleConv,  doubleConv,   doubleConv,
    invalidChar, invalidChar, invalidChar, invalidChar, invalidChar, invalidChar,  invalidChar,
    invalidChar, pConv,       invalidChar, hexConv,     stringConv,  invalidChar,  invalidChar,
    invalidChar, invalidChar, unsignedConv, invalidChar, invalidChar};

// Advances past the digits and returns 0 if there are none. The bound leaves room for one more
// digit: 0x0FFFFFFF * 10 + 9 still fits 32 bits.
std::uint32_t readNumber(const char** fmt) {
  std::uint32_t v = 0;
  while (**fmt >= '0' && **fmt <= '9') {
    // Saturates instead of wrapping on absurd widths.
    v = v > 0x0FFFFFFF ? 0xFFFFFFFFu : v * 10 + std::uint32_t(**fmt - '0');
    ++*fmt;
  }
  return v;
}

// Parses one conversion after its "%" and runs it. Returns false on failure.
bool runConversion(Output& out, const char** fmtPtr) {
  const char* fmt = *fmtPtr;
  t_sp77printfFormat f{};
  f.width = kUnset;
  f.precision = kUnset;
  f.encoding = out.encoding;
  // Flags may come in any order and may be repeated. A zero is taken as a flag here, so in "%05d"
  // the width is read as 5.
  for (;; ++fmt) {
    const char c = *fmt;
    if (c == '-') {
      f.flags.justifyLeft = 1;
    } else if (c == '+') {
      f.flags.sign = 1;
    } else if (c == ' ') {
      f.flags.space = 1;
    } else if (c == '#') {
      f.flags.alternate = 1;
    } else if (c == '0') {
      f.flags.zeros = 1;
    } else if (c == '\'') {
      f.flags.byteScale = 1;
    } else if (c == '=') {
      // Takes an int argument, which the caller must pass ahead of any width, precision and value
      // arguments. An unknown id uses up its argument and leaves the encoding as it was.
      const tsp77encoding* e = get_legacy_encoding(va_arg(*out.args, int));
      if (e) f.flags.inputEncoding = e;
    } else {
      break;
    }
  }
  if (*fmt == '*') {
    f.width = static_cast<std::uint32_t>(va_arg(*out.args, int));
    ++fmt;
  } else {
    // A missing width becomes 0, which means no padding.
    f.width = readNumber(&fmt);
  }
  if (*fmt == '.') {
    ++fmt;
    if (*fmt == '*') {
      f.precision = static_cast<std::uint32_t>(va_arg(*out.args, int));
      ++fmt;
    } else {
      // A point without digits means precision 0, which differs from leaving the point out.
      f.precision = readNumber(&fmt);
    }
  }
  // Takes a single size letter. In "%lld" the second l therefore becomes the conversion letter and
  // is refused; "%ld" already reads 64 bits.
  if (*fmt == 'h' || *fmt == 'l' || *fmt == 'L' || *fmt == 'q') f.argSize = *fmt++;
  const char c = *fmt;
  if (c == '\0') {
    *fmtPtr = fmt;
    return false;
  }
  *fmtPtr = fmt + 1;
  f.argChar = c;
  // Without an explicit encoding S expects native UCS2 text, while the other letters, R included,
  // work on ASCII.
  if (!f.flags.inputEncoding) f.flags.inputEncoding = c == 'S' ? sp77encodingUCS2Native : sp77encodingAscii;
  const bool floating = c == 'e' || c == 'f' || c == 'g' || c == 'E' || c == 'F' || c == 'G';
  if (floating) {
    if (f.precision == kUnset) f.precision = 6;
  } else if (f.flags.byteScale && f.flags.inputEncoding->fixedCharacterSize >= 2) {
    const std::uint32_t size = std::uint32_t(f.flags.inputEncoding->fixedCharacterSize);
    if (f.width != kUnset) f.width /= size;
    if (f.precision != kUnset) f.precision /= size;
    f.flags.byteScale = 0;
  }
  if (c == '%') {
    putAscii(out, "%", 1);
    return true;
  }
  // Stores the number of bytes written so far and produces no output. The target must be an int,
  // or a long long with l or q.
  if (c == 'n') {
    if (f.argSize == 0) {
      *va_arg(*out.args, int*) = static_cast<int>(out.written());
    } else if (f.argSize == 'l' || f.argSize == 'q') {
      *va_arg(*out.args, long long*) = static_cast<long long>(out.written());
    } else {
      return false;
    }
    return true;
  }
  ConvFn fn = invalidChar;
  if (c >= 'a' && c <= 'z') {
    fn = kConvLower[c - 'a'];
  } else if (c >= 'A' && c <= 'Z') {
    fn = kConvUpper[c - 'A'];
  }
  return fn(out, f) != kFailed;
}

// Runs the main loop; returns the number of completed conversions, or minus
// one more than that after a failure.
int formatLoop(Output& out, const char* format, bool* failed) {
  int conversions = 0;
  *failed = false;
  const char* fmt = format;
  // Running out of room between two parts ends the loop without a failure. With three bytes of
  // room in a one-byte encoding, "abc%d" gives abc, and the number's argument is not read.
  while (*fmt != '\0' && !out.full()) {
    const char* percent = std::strchr(fmt, '%');
    const std::uint32_t literal =
        static_cast<std::uint32_t>(percent ? percent - fmt : static_cast<std::ptrdiff_t>(std::strlen(fmt)));
    if (literal > 0) {
      if (out.encoding->asciiCopy(&out.pos, &out.remaining, fmt, literal) != 0) {
        *failed = true;
        break;
      }
      fmt += literal;
      // Goes back to the loop condition, so a conversion does not start once the literal has
      // filled the buffer.
      continue;
    }
    ++fmt;
    if (!runConversion(out, &fmt)) {
      *failed = true;
      break;
    }
    ++conversions;
  }
  return conversions;
}

// Formats and terminates. The result is the length in bytes without the terminator, or -1 on
// failure, in which case the buffer still holds the terminated text produced up to then. An
// invalid encoding returns before the buffer is touched.
int vsprintfCommon(const tsp77encoding* encoding, void* buffer, std::uint32_t size, const char* format,
                   va_list args) {
  if (!sp77isValidEncoding(encoding)) return -1;
  const std::uint32_t t = static_cast<std::uint32_t>(encoding->terminatorSize);
  // Not even the terminator fits, so nothing is written; this also keeps the subtraction below
  // from wrapping.
  if (size < t) return 0;
  va_list copy;
  // The copy leaves the caller's list as it was. It also provides a real va_list to point to:
  // where that is an array type, a parameter has decayed to a pointer and its address would have
  // the wrong type.
  va_copy(copy, args);
  Output out{encoding, static_cast<char*>(buffer), buffer, size - t, &copy};
  bool failed = false;
  formatLoop(out, format, &failed);
  va_end(copy);
  // Room for the terminator was held back from the start.
  std::memset(out.pos, 0, t);
  return failed ? -1 : static_cast<int>(out.written());
}

// Uses the whole buffer for text and writes no terminator, so the caller must take the length from
// the result.
int vsprintfCommonBuffer(const tsp77encoding* encoding, void* buffer, std::uint32_t size, const char* format,
                         va_list args) {
  if (!sp77isValidEncoding(encoding)) return -1;
  va_list copy;
  va_copy(copy, args);
  Output out{encoding, static_cast<char*>(buffer), buffer, size, &copy};
  bool failed = false;
  const int conversions = formatLoop(out, format, &failed);
  va_end(copy);
  return failed ? -conversions : static_cast<int>(out.written());
}

// Limits the size instead of cutting its upper bits: 0x100000001 would otherwise become 1.
std::uint32_t clampSize(std::uint64_t size) {
  return size > kUnlimited ? kUnlimited : static_cast<std::uint32_t>(size);
}

}  // namespace

// The size is in bytes and includes the terminator. A size of 0 returns 0 and leaves the buffer
// alone.
int sp77sprintf(char* buffer, std::uint64_t bufferSize, const char* format, ...) {
  if (bufferSize == 0) return 0;
  va_list args;
  va_start(args, format);
  const int r = vsprintfCommon(sp77encodingAscii, buffer, clampSize(bufferSize), format, args);
  va_end(args);
  return r;
}

int sp77vsprintf(char* buffer, int bufferSize, const char* format, va_list args) {
  // A negative size must be refused before the cast, which would turn it into a huge unsigned one.
  if (bufferSize <= 0) return 0;
  return vsprintfCommon(sp77encodingAscii, buffer, std::uint32_t(bufferSize), format, args);
}

// Leaves the text without a terminator, so all of the buffer can hold characters.
int sp77sprintfBuffer(char* buffer, std::uint64_t bufferSize, const char* format, ...) {
  if (bufferSize == 0) return 0;
  va_list args;
  va_start(args, format);
  const int r = vsprintfCommonBuffer(sp77encodingAscii, buffer, clampSize(bufferSize), format, args);
  va_end(args);
  return r;
}

int sp77vsprintfBuffer(char* buffer, int bufferSize, const char* format, va_list args) {
  if (bufferSize <= 0) return 0;
  return vsprintfCommonBuffer(sp77encodingAscii, buffer, std::uint32_t(bufferSize), format, args);
}

// The format itself is plain char text, whatever the output encoding. The size is in bytes, so a
// two-byte encoding holds half as many characters, less the terminator.
int sp77sprintfUnicode(const tsp77encoding* encoding, void* buffer, int bufferSize, const char* format, ...) {
  if (bufferSize <= 0) return 0;
  va_list args;
  va_start(args, format);
  const int r = vsprintfCommon(encoding, buffer, std::uint32_t(bufferSize), format, args);
  va_end(args);
  return r;
}

int sp77vsprintfUnicode(const tsp77encoding* encoding, void* buffer, int bufferSize, const char* format,
                        va_list args) {
  if (bufferSize <= 0) return 0;
  return vsprintfCommon(encoding, buffer, std::uint32_t(bufferSize), format, args);
}

// Like sp77sprintfUnicode, but without a terminator after the text.
int sp77sprintfUnicodeBuffer(const tsp77encoding* encoding, void* buffer, int bufferSize, const char* format,
                             ...) {
  if (bufferSize <= 0) return 0;
  va_list args;
  va_start(args, format);
  const int r = vsprintfCommonBuffer(encoding, buffer, std::uint32_t(bufferSize), format, args);
  va_end(args);
  return r;
}

int sp77vsprintfUnicodeBuffer(const tsp77encoding* encoding, void* buffer, int bufferSize, const char* format,
                              va_list args) {
  if (bufferSize <= 0) return 0;
  return vsprintfCommon(encoding, buffer, std::uint32_t(bufferSize), format, args);
}

}  // namespace legacy
}  // namespace support
