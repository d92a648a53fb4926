// Integer to text: digits are built right to left in a scratch area on the
// stack, then copied to the caller's buffer with the width rules of
// write_integer (keep the least significant characters) or of the general
// radixes of itoa (keep the most significant digits).

#include "viz/base/number_text.hpp"

#include <charconv>
#include <cstring>

namespace viz {
namespace impl {

namespace {

const char kUpperHex[] = "0123456789ABCDEFX";
const char kLowerHex[] = "0123456789abcdefx";
// Digits of every radix up to 36; the general radixes of itoa use upper case.
const char kDigits36[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";

// Copies the text [first, last) to buf under the width rules of write_integer.
char* placeText(const char* first, const char* last, char* buf, int width) {
  const int length = static_cast<int>(last - first);
  if (width <= 0) {
    std::memcpy(buf, first, static_cast<std::size_t>(length));
    buf[length] = '\0';
  } else if (length >= width) {
    std::memcpy(buf, last - width, static_cast<std::size_t>(width));
  } else {
    std::memset(buf, '0', static_cast<std::size_t>(width - length));
    std::memcpy(buf + (width - length), first, static_cast<std::size_t>(length));
  }
  return buf;
}

// bits is the width of the value's own type: a negative value shown in octal or
// hexadecimal is its two's complement of that width.
char* formatInteger(unsigned long magnitude, bool negative, unsigned bits, char* buf,
                    FmtFlags flags, int width) {
  char scratch[convert_buf_size];
  char* end = scratch + convert_buf_size;
  char* p = end;
  const unsigned radix_bits = (static_cast<unsigned>(flags) >> 9) & 7u;
  const bool octal = radix_bits == 2;
  const bool hexadecimal = radix_bits == 4;

  if (!octal && !hexadecimal && magnitude != 0) {
    // The digits from the standard library, straight into buf when no width
    // cuts or pads them.
    char* out = width <= 0 ? buf : scratch;
    if (negative) {
      *out++ = '-';
    } else if (flags & FmtFlags_showpos) {
      *out++ = '+';
    }
    // The 32-bit conversion is the quicker one where the value allows it.
    end = magnitude <= 0xFFFFFFFFul ? std::to_chars(out, out + 24, static_cast<unsigned>(magnitude)).ptr
                                    : std::to_chars(out, out + 24, magnitude).ptr;
    if (width <= 0) {
      *end = '\0';
      return buf;
    }
    return placeText(scratch, end, buf, width);
  }

  if (negative && (octal || hexadecimal)) {
    magnitude = 0ul - magnitude;
    if (bits < 64) magnitude &= (1ul << bits) - 1;
    negative = false;
  }

  if (magnitude == 0) {
    *--p = '0';
    if ((flags & FmtFlags_showpos) && !octal && !hexadecimal) *--p = '+';
  } else if (octal) {
    for (; magnitude != 0; magnitude >>= 3) *--p = static_cast<char>('0' + (magnitude & 7));
    if (flags & FmtFlags_showbase) *--p = '0';
  } else if (hexadecimal) {
    const char* table = hexCharTable((flags & FmtFlags_uppercase) != 0);
    for (; magnitude != 0; magnitude >>= 4) *--p = table[magnitude & 15];
    if (flags & FmtFlags_showbase) {
      *--p = table[16];
      *--p = '0';
    }
  }
  return placeText(p, end, buf, width);
}

// Magnitude of a signed value, correct for the most negative value as well.
unsigned long magnitudeOf(long value) {
  return value < 0 ? 0ul - static_cast<unsigned long>(value) : static_cast<unsigned long>(value);
}

char* formatGeneral(unsigned long magnitude, bool negative, char* buf, int radix, int width) {
  char scratch[convert_buf_size + 2];
  int count = 0;
  do {
    scratch[count++] = kDigits36[magnitude % static_cast<unsigned long>(radix)];
    magnitude /= static_cast<unsigned long>(radix);
  } while (magnitude != 0);
  if (negative) scratch[count++] = '-';
  // scratch holds the text least significant first.
  char* out = buf;
  if (width <= 0) {
    while (count > 0) *out++ = scratch[--count];
    *out = '\0';
  } else if (count >= width) {
    for (int i = 0; i < width; ++i) *out++ = scratch[--count];
  } else {
    for (int i = count; i < width; ++i) *out++ = '0';
    while (count > 0) *out++ = scratch[--count];
  }
  return buf;
}

char* itoaImpl(unsigned long magnitude, bool negative, unsigned bits, char* buf, int radix,
               int width) {
  if (radix < 2 || radix > 36) return nullptr;
  switch (radix) {
    case 10:
      return formatInteger(magnitude, negative, bits, buf, FmtFlags_dec, width);
    case 16:
      return formatInteger(magnitude, negative, bits, buf, FmtFlags_hex, width);
    case 8:
      return formatInteger(magnitude, negative, bits, buf, FmtFlags_oct, width);
    default:
      return formatGeneral(magnitude, negative, buf, radix, width);
  }
}

}  // namespace

const char* hexCharTable(bool upper_case) { return upper_case ? kUpperHex : kLowerHex; }

char* write_integer(char value, char* buf, FmtFlags flags, int width) {
  return formatInteger(static_cast<unsigned char>(value), false, 8, buf, flags, width);
}
char* write_integer(unsigned char value, char* buf, FmtFlags flags, int width) {
  return formatInteger(value, false, 8, buf, flags, width);
}
char* write_integer(unsigned short value, char* buf, FmtFlags flags, int width) {
  return formatInteger(value, false, 16, buf, flags, width);
}
char* write_integer(int value, char* buf, FmtFlags flags, int width) {
  return formatInteger(magnitudeOf(value), value < 0, 32, buf, flags, width);
}
char* write_integer(unsigned int value, char* buf, FmtFlags flags, int width) {
  return formatInteger(value, false, 32, buf, flags, width);
}
char* write_integer(long value, char* buf, FmtFlags flags, int width) {
  return formatInteger(magnitudeOf(value), value < 0, 64, buf, flags, width);
}
char* write_integer(unsigned long value, char* buf, FmtFlags flags, int width) {
  return formatInteger(value, false, 64, buf, flags, width);
}

}  // namespace impl

char* itoa(char value, char* buf, int radix, int width) {
  return impl::itoaImpl(static_cast<unsigned char>(value), false, 8, buf, radix, width);
}
char* itoa(unsigned char value, char* buf, int radix, int width) {
  return impl::itoaImpl(value, false, 8, buf, radix, width);
}
char* itoa(unsigned short value, char* buf, int radix, int width) {
  return impl::itoaImpl(value, false, 16, buf, radix, width);
}
char* impl::itoaSigned(int value, char* buf, int radix, int width) {
  return impl::itoaImpl(impl::magnitudeOf(value), value < 0, 32, buf, radix, width);
}
char* itoa(unsigned int value, char* buf, int radix, int width) {
  return impl::itoaImpl(value, false, 32, buf, radix, width);
}
char* impl::itoaSigned(long value, char* buf, int radix, int width) {
  return impl::itoaImpl(impl::magnitudeOf(value), value < 0, 64, buf, radix, width);
}
char* itoa(unsigned long value, char* buf, int radix, int width) {
  return impl::itoaImpl(value, false, 64, buf, radix, width);
}

}  // namespace viz
