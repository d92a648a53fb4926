/*
 * Carries out one printf conversion in three steps, which must run in this order on a fresh
 * object: parse reads the directive, toString fetches the argument and makes its text, and output
 * writes the result. All arguments come from one list passed by pointer, so '*' values are taken
 * before the value to convert and the next conversion continues where this one stopped. Signs of
 * negative numbers, radix prefixes and padding stay out of the text; output adds them, because
 * zeros must go between sign and digits. A null text means that there is nothing to write.
 */
#include "kardo/src/i18n/zemu16/u16_OutCon.h"

#include <limits.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>

#include "kardo/src/i18n/zemu16/u16_OutStr.h"
#include "kardo/src/i18n/zemu16/u16_aux.h"

namespace zemu16_impl {
namespace {

const char kValidLetters[] = "%AEFGXacdefginopsux";
// The letters for which output considers a sign or a '#' prefix; 'p', 'c', 's' and '%' get
// neither.
const char kNumberLetters[] = "AEFGXadefgioux";
constexpr size_t kFloatBuffer = 336;

// The range check comes before the cast: U+0164 would otherwise shrink to 0x64 and pass as 'd'.
// Zero is excluded because strchr also finds the terminator of the set.
bool isOneOf(utf16_t u, const char* set) { return u < 0x80 && u != 0 && strchr(set, static_cast<char>(u)) != nullptr; }

// Reads decimal digits, saturating instead of overflowing.
int readNumber(const utf16_t* f, int* pos) {
  long long v = 0;
  while (f[*pos] >= '0' && f[*pos] <= '9') {
    // Once v reaches INT_MAX it no longer grows, but the remaining digits are still skipped. The
    // largest possible step, from INT_MAX - 1, fits easily in a long long.
    if (v < INT_MAX) v = v * 10 + (f[*pos] - '0');
    ++*pos;
  }
  return v > INT_MAX ? INT_MAX : static_cast<int>(v);
}

// Tells how toString reads unsigned arguments. It rests on long, size_t and ptrdiff_t being 64
// bits wide on the platform.
bool is64Bit(int lenMod) {
  return lenMod == kLenLong || lenMod == kLenLongLong || lenMod == kLenIntMax || lenMod == kLenSize ||
         lenMod == kLenPtrDiff;
}

}  // namespace

// The text always comes from malloc, hence free; a conversion without text passes null, which free
// accepts.
OutputConversion::~OutputConversion() { free(convertedValue__); }

bool OutputConversion::isNumber() const { return isOneOf(symbol__, kNumberLetters); }

int OutputConversion::parse(const utf16_t* format, va_list* args) {
  int pos = 0;
  for (int read = 0; read < 4; ++read) {
    const utf16_t u = format[pos];
    bool* flag = nullptr;
    switch (u) {
      case '-': flag = &flags__.leftJustified__; break;
      case '+': flag = &flags__.signConversion__; break;
      case ' ': flag = &flags__.space__; break;
      case '#': flag = &flags__.alternativeForm__; break;
      case '0': flag = &flags__.zero__; break;
      default: break;
    }
    // A repeated '-' is accepted. Any other repeated flag ends the loop and is later rejected, as
    // it is neither a width, a precision, a length modifier nor a valid letter.
    if (flag == nullptr || (*flag && u != '-')) break;
    *flag = true;
    ++pos;
  }
  if (format[pos] == '*') {
    ++pos;
    width__ = va_arg(*args, int);
  } else if (format[pos] >= '1' && format[pos] <= '9') {
    width__ = readNumber(format, &pos);
  }
  if (format[pos] == '.') {
    ++pos;
    if (format[pos] == '*') {
      ++pos;
      precision__ = va_arg(*args, int);
    } else if (format[pos] >= '0' && format[pos] <= '9') {
      // Digits are optional after the point: "%.f" means precision 0, while -1 stands for no
      // precision at all.
      precision__ = readNumber(format, &pos);
    } else if (format[pos] != 0) {
      precision__ = 0;
    }
  }
  switch (format[pos]) {
    case 'h':
      ++pos;
      lenMod__ = kLenShort;
      if (format[pos] == 'h') {
        ++pos;
        lenMod__ = kLenChar;
      }
      break;
    case 'l':
      ++pos;
      lenMod__ = kLenLong;
      if (format[pos] == 'l') {
        ++pos;
        lenMod__ = kLenLongLong;
      }
      break;
    case 'j': ++pos; lenMod__ = kLenIntMax; break;
    case 'z': ++pos; lenMod__ = kLenSize; break;
    case 't': ++pos; lenMod__ = kLenPtrDiff; break;
    case 'L': ++pos; lenMod__ = kLenLongDouble; break;
    default: break;
  }
  // The terminating zero is not a valid letter either, so a format that breaks off inside a
  // directive also ends here.
  if (!isOneOf(format[pos], kValidLetters)) {
    u16_unknownFormatStr(format, format[pos], __FILE__, __LINE__);
    return -1;
  }
  symbol__ = format[pos];
  // The letter is counted too: "-5d" returns 3.
  return pos + 1;
}

// Stores n bytes as UTF-16 units plus a terminator. It overwrites the pointer without freeing, so
// it may be called only once per conversion. On failure size__ stays 0 and the text null, which
// output treats as no text.
bool OutputConversion::setText(const char* bytes, size_t n) {
  convertedValue__ = static_cast<utf16_t*>(malloc((n + 1) * sizeof(utf16_t)));
  if (convertedValue__ == nullptr) {
    u16_malloc_error("vvfprintfU16", __FILE__, __LINE__);
    return false;
  }
  // The cast keeps bytes from 0x80 up from being sign-extended into units such as 0xFFE9.
  for (size_t i = 0; i < n; ++i) convertedValue__[i] = static_cast<unsigned char>(bytes[i]);
  convertedValue__[n] = 0;
  size__ = static_cast<int>(n);
  return true;
}

void OutputConversion::itoa(unsigned long long value, unsigned base, bool upper) {
  const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  // The longest result is a 64-bit value in octal, 22 digits.
  char tmp[24];
  size_t n = 0;
  // Digits come out lowest first, so the buffer is filled from its end. The loop runs at least
  // once, which gives "0" for zero.
  do {
    tmp[sizeof tmp - 1 - n++] = digits[value % base];
    value /= base;
  } while (value != 0);
  const char* first = tmp + sizeof tmp - n;
  const bool zero = n == 1 && *first == '0';
  const bool altOctal = symbol__ == 'o' && flags__.alternativeForm__;
  // Zero with precision 0 prints no digits, except that '#' octal keeps its single 0.
  if (zero && precision__ == 0) {
    setText(first, altOctal ? 1 : 0);
    return;
  }
  // '#' octal gets its leading 0 as a prefix when written, so its zeros stop
  // one short of the precision.
  size_t want = precision__ > 0 ? static_cast<size_t>(precision__) : 0;
  if (altOctal && want > 0) --want;
  // For "%#.5o" and the value 8 the digits are "10" and want is 4, so the text becomes "0010"; the
  // prefix then makes it "00010", five digits.
  const size_t zeros = want > n ? want - n : 0;
  char* text = static_cast<char*>(malloc(zeros + n + 1));
  if (text == nullptr) {
    u16_malloc_error("vvfprintfU16", __FILE__, __LINE__);
    return;
  }
  memset(text, '0', zeros);
  memcpy(text + zeros, first, n);
  setText(text, zeros + n);
  free(text);
}

// Leaves the digits to snprintf, for which it rebuilds a small format; the longest, such as
// "%#.*Lf", takes 7 of the 8 characters with its NUL. Width and the remaining flags are left out
// because output handles them.
void OutputConversion::dtoa(long double value, bool isLong) {
  char format[8];
  size_t f = 0;
  format[f++] = '%';
  if (flags__.alternativeForm__) format[f++] = '#';
  format[f++] = '.';
  format[f++] = '*';
  if (isLong) format[f++] = 'L';
  format[f++] = static_cast<char>(symbol__);
  format[f] = '\0';
  const int prec = precision__ >= 0 ? precision__ : 6;
  const long double v = value;
  size_t size = kFloatBuffer;
  if (symbol__ == 'f' || symbol__ == 'F') {
    // Each pair of limits keeps the result within the 336 characters of the stack buffer. A value
    // of 1e305 has 306 digits, which with the point, 16 decimals and the NUL makes 324. Anything
    // beyond the limits gets a heap buffer.
    if (!((prec <= 16 && v <= 1e305L) || (prec <= 40 && v < 1e280L) || (prec <= 291 && v < 1e40L)))
      size = static_cast<size_t>(prec) + 640;
  } else if (prec > 320) {
    size = static_cast<size_t>(prec) + 16;
  }
  char stackBuf[kFloatBuffer];
  char* buf = size <= sizeof stackBuf ? stackBuf : static_cast<char*>(malloc(size));
  if (buf == nullptr) {
    u16_malloc_error("vvfprintfU16", __FILE__, __LINE__);
    return;
  }
  const int n = isLong ? snprintf(buf, size, format, prec, v) : snprintf(buf, size, format, prec, static_cast<double>(v));
  size_t len = n < 0 ? 0 : static_cast<size_t>(n);
  // snprintf returns the length it would have needed, so a result of at least size means the text
  // was cut; only size - 1 characters are there to copy.
  if (len >= size) {
    if (u16_trace_level != none) u16_traceMsg("Buffer overflow (floating point output)", __FILE__, __LINE__, 1);
    len = size - 1;
  }
  setText(buf, len);
  if (buf != stackBuf) free(buf);
}

// Takes exactly one argument from the list, or none for '%'. The type named in va_arg must match
// what the caller passed, after promotion: char and short arrive as int, float as double.
void OutputConversion::toString(va_list* args) {
  switch (symbol__) {
    case '%':
      setText("%", 1);
      return;
    case 'c': {
      const utf16_t unit = static_cast<utf16_t>(va_arg(*args, int));
      // setText copies the NUL of the empty literal to get a text of length 1, which the unit then
      // replaces. The length stays 1 even for a zero unit, so that unit is written too.
      if (setText("", 1)) convertedValue__[0] = unit;
      return;
    }
    case 's': {
      const utf16_t* s = va_arg(*args, const utf16_t*);
      if (s == nullptr) {
        const size_t n = precision__ >= 0 && precision__ < 6 ? static_cast<size_t>(precision__) : 6;
        setText("(null)", n);
        return;
      }
      size_t n = 0;
      while (s[n] != 0 && (precision__ < 0 || n < static_cast<size_t>(precision__))) ++n;
      convertedValue__ = static_cast<utf16_t*>(malloc((n + 1) * sizeof(utf16_t)));
      if (convertedValue__ == nullptr) {
        u16_malloc_error("vvfprintfU16", __FILE__, __LINE__);
        return;
      }
      memcpy(convertedValue__, s, n * sizeof(utf16_t));
      convertedValue__[n] = 0;
      size__ = static_cast<int>(n);
      return;
    }
    case 'd':
    case 'i': {
      long long v;
      switch (lenMod__) {
        case kLenLong: v = va_arg(*args, long); break;
        case kLenLongLong: v = va_arg(*args, long long); break;
        case kLenIntMax: v = va_arg(*args, intmax_t); break;
        case kLenSize: v = va_arg(*args, ssize_t); break;
        case kLenPtrDiff: v = va_arg(*args, ptrdiff_t); break;
        default: v = va_arg(*args, int); break;
      }
      // The sign is kept apart so that itoa sees only the magnitude.
      negativeValue__ = v < 0;
      // The magnitude of the most negative value still fits unsigned.
      const unsigned long long magnitude = v < 0 ? 0ULL - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
      itoa(magnitude, 10, false);
      return;
    }
    case 'u':
    case 'x':
    case 'X':
    case 'o': {
      const unsigned long long v = is64Bit(lenMod__) ? va_arg(*args, unsigned long long) : va_arg(*args, unsigned int);
      itoa(v, symbol__ == 'u' ? 10 : symbol__ == 'o' ? 8 : 16, symbol__ == 'X');
      return;
    }
    case 'p': {
      const void* p = va_arg(*args, const void*);
      if (p == nullptr) {
        setText("(nil)", 5);
        return;
      }
      char hex[24];
      const int n = snprintf(hex, sizeof hex, "%llx", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(p)));
      setText(hex, static_cast<size_t>(n));
      return;
    }
    case 'n':
      // Only the pointer is fetched here; the count is stored by output, when the text before this
      // directive has been written.
      writeCountPointer = va_arg(*args, int*);
      return;
    default: {
      const bool isLong = lenMod__ == kLenLongDouble;
      long double v = isLong ? va_arg(*args, long double) : va_arg(*args, double);
      negativeValue__ = v < 0;
      if (negativeValue__) v = -v;
      dtoa(v, isLong);
      return;
    }
  }
}

int OutputConversion::output(OutputStream* out) {
  if (symbol__ == 'n') {
    if (writeCountPointer != nullptr) *writeCountPointer = static_cast<int>(out->getWrittenChars());
    return 0;
  }
  const bool number = isNumber();
  if (number && symbol__ != 'u' && symbol__ != 'x' && symbol__ != 'X') {
    // A minus wins over '+', and '+' over a blank.
    if (negativeValue__)
      prefix = '-';
    else if (flags__.signConversion__)
      prefix = '+';
    else if (flags__.space__)
      prefix = ' ';
    prefixLength = prefix != 0 ? 1 : 0;
  }
  // No prefix for the text "0" or for an empty text, as the value zero gives with precision 0.
  const bool altPrefix = number && flags__.alternativeForm__ && size__ > 0 &&
                         !(size__ == 1 && convertedValue__ != nullptr && convertedValue__[0] == '0') &&
                         (symbol__ == 'x' || symbol__ == 'X' || symbol__ == 'o');
  if (width__ >= 0) {
    // For "%05d" and -42 this is 5 - 2 - 1 = 2, written as "-0042"; for "%#06x" and 255 it is 6 -
    // 2 - 2 = 2, written as "0x00ff". The sum is formed in a wider type because a very long text
    // can push it below INT_MIN.
    long long pad = static_cast<long long>(width__) - size__ - prefixLength;
    if (altPrefix) pad -= symbol__ == 'o' ? 1 : 2;
    paddingLength = pad < INT_MIN ? INT_MIN : static_cast<int>(pad);
  }
  // An integer's precision already sets its zeros, so the '0' flag gives way: "%08.3d" with 5
  // gives five blanks and "005".
  const bool narrowed = width__ >= 0 && precision__ >= 0 && precision__ < width__;
  const bool left = flags__.leftJustified__;
  int total = 0;
  int r;
  if (!left && (!flags__.zero__ || narrowed) && paddingLength > 0) total += out->writeMultipleChar(' ', paddingLength);
  if (prefixLength > 0) {
    if ((r = out->writeString(&prefix, 1)) < 0) return r;
    total += r;
  }
  if (altPrefix) {
    r = out->writeSingleChar('0');
    if (symbol__ != 'o') r += out->writeSingleChar(static_cast<utf16_t>(symbol__ == 'x' ? 'x' : 'X'));
    if (r < 0) return r;
    total += r;
  }
  // Zeros go after the sign and prefix, blanks before them; the two conditions exclude each other.
  if (flags__.zero__ && !left && !narrowed && paddingLength > 0) total += out->writeMultipleChar('0', paddingLength);
  if (convertedValue__ != nullptr) {
    r = symbol__ == 'c' ? out->writeSingleChar(convertedValue__[0])
                        : out->writeString(convertedValue__, static_cast<size_t>(size__));
    if (r < 0) return r;
    total += r;
  }
  if (left && paddingLength > 0) total += out->writeMultipleChar(' ', paddingLength);
  return total;
}

}  // namespace zemu16_impl
