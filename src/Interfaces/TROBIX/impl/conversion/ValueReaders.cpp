#include "Interfaces/TROBIX/impl/conversion/ValueReaders.hpp"

#include <cstdint>
#include <cstring>

#include "Interfaces/TROBIX/impl/conversion/ConverterMap.hpp"
#include "Interfaces/TROBIX/impl/conversion/DateTimeEncoding.hpp"
#include "api/Communication/Protocol/RawLayout.hpp"

namespace TROBIX {
namespace Conversion {

namespace {

using Communication::Protocol::TypeCode_BIGINT;
using Communication::Protocol::TypeCode_DAYDATE;
using Communication::Protocol::TypeCode_LONGDATE;
using Communication::Protocol::TypeCode_REAL;
using Communication::Protocol::TypeCode_SECONDTIME;
using Communication::Protocol::TypeCode_TINYINT;

bool readNull(const ValueTarget& target, TROBIX_Length& advance) {
  *target.indicator = -1;
  advance = 0;
  return true;
}

// The integers into an 8-byte integer: a marker byte (0: NULL), then the
// value little endian, TINYINT's unsigned. The converters and translators
// store it without looking at the buffer's size; the indicator is output
// only, whatever it held before.
template <int Width>
bool readInteger(const unsigned char* value, std::size_t size, const ValueTarget& target,
                 TROBIX_Length& advance) {
  if (size < 1) return false;
  if (value[0] == 0) return readNull(target, advance);
  if (size < 1 + Width) return false;
  // One load: the wire's byte order is the host's (RawLayout.hpp holds
  // the build to that), where a byte at a time took a step per byte.
  using Communication::Protocol::impl::load;
  std::int64_t v = 0;
  if (Width == 1) {
    v = static_cast<std::int64_t>(value[1]);
  } else if (Width == 2) {
    v = load<std::int16_t>(value + 1);
  } else if (Width == 4) {
    v = load<std::int32_t>(value + 1);
  } else {
    v = load<std::int64_t>(value + 1);
  }
  std::memcpy(target.buffer, &v, sizeof v);
  *target.indicator = sizeof v;
  advance = 0;
  return true;
}

bool isDoubleNull(const unsigned char* value) {
  std::uint64_t bits = 0;
  std::memcpy(&bits, value, sizeof bits);
  return bits == ~std::uint64_t{0};
}

// A decimal's NULL is a NaN pattern.
bool isDecimalNull(const unsigned char* value) { return ((value[15] >> 4) & 7) == 7; }

// A value of `Width` bytes whose wire layout is the host type's own: DOUBLE
// into a double (all bytes 0xFF for NULL) and DECIMAL into a 16-byte
// decimal floating point number of the Intel layout. A buffer narrower than
// the value goes the general way (an 8-byte one asks a decimal for a
// narrower format).
template <std::size_t Width, bool (*IsNull)(const unsigned char*)>
bool readAsStored(const unsigned char* value, std::size_t size, const ValueTarget& target,
                  TROBIX_Length& advance) {
  if (size < Width) return false;
  if (IsNull(value)) return readNull(target, advance);
  if (target.size < static_cast<TROBIX_Length>(Width)) return false;
  std::memcpy(target.buffer, value, Width);
  *target.indicator = static_cast<TROBIX_Length>(Width);
  advance = 0;
  return true;
}

bool isAscii(const unsigned char* text, std::size_t n) {
  std::uint64_t high = 0;
  std::size_t i = 0;
  for (; n - i >= 8; i += 8) {
    std::uint64_t word;
    std::memcpy(&word, text + i, 8);
    high |= word;
  }
  for (; i < n; ++i) high |= text[i];
  return (high & 0x8080808080808080ull) == 0;
}

enum class TextPrefix { kNull, kText, kOther };

// A character value's length prefix: NULL's (255), read as NULL into
// `target`, or that of the `n` bytes at `text`: one byte up to 245 or, where
// `wide`, 246 and two bytes of length, little endian. kOther for any other
// prefix or a length that runs past the value. Trailing blanks are dropped
// from the text where the target asks.
TextPrefix textOf(const unsigned char* value, std::size_t size, bool wide, const ValueTarget& target,
                  TROBIX_Length& advance, const unsigned char*& text, TROBIX_Length& n) {
  constexpr unsigned kNullPrefix = 255;
  constexpr unsigned kLongestShort = 245;
  constexpr unsigned kTwoByteLength = 246;
  if (size < 1) return TextPrefix::kOther;
  const unsigned prefix = value[0];
  if (prefix == kNullPrefix) {
    readNull(target, advance);
    return TextPrefix::kNull;
  }
  std::size_t header = 1;
  std::size_t length = prefix;
  if (wide && prefix == kTwoByteLength && size >= 3) {
    header = 3;
    length = value[1] | static_cast<std::size_t>(value[2]) << 8;
  } else if (prefix > kLongestShort) {
    return TextPrefix::kOther;
  }
  if (length > size - header) return TextPrefix::kOther;
  text = value + header;
  n = static_cast<TROBIX_Length>(length);
  if (target.chopBlanks) {
    while (n > 0 && text[n - 1] == ' ') --n;
  }
  return TextPrefix::kText;
}

// Character values into UTF-8 when they are ASCII and fit whole: a length
// prefix of one byte (255: NULL), then the characters, which come over
// unchanged.
bool readAsciiText(const unsigned char* value, std::size_t size, const ValueTarget& target,
                   TROBIX_Length& advance) {
  const unsigned char* text = nullptr;
  TROBIX_Length n = 0;
  const TextPrefix prefix = textOf(value, size, false, target, advance, text, n);
  if (prefix == TextPrefix::kNull && target.terminate && target.size >= 1) {
    // A NULL read as terminated text is an empty text.
    *static_cast<unsigned char*>(target.buffer) = 0;
  }
  if (prefix != TextPrefix::kText) return prefix == TextPrefix::kNull;
  const TROBIX_Length room = target.terminate ? target.size - 1 : target.size;
  if (n > room) return false;
  if (!isAscii(text, static_cast<std::size_t>(n))) return false;
  unsigned char* out = static_cast<unsigned char*>(target.buffer);
  if (n > 0) std::memcpy(out, text, static_cast<std::size_t>(n));
  if (target.terminate) out[n] = 0;
  *target.indicator = n;
  // A whole text moves a read in pieces past its end.
  advance = n + 1;
  return true;
}

// Character values as the bytes the reply holds (BINARY), whatever they
// are, when they fit whole: raw bytes get no terminator. The read position
// of raw bytes counts bytes.
bool readTextBytes(const unsigned char* value, std::size_t size, const ValueTarget& target,
                   TROBIX_Length& advance) {
  const unsigned char* text = nullptr;
  TROBIX_Length n = 0;
  const TextPrefix prefix = textOf(value, size, true, target, advance, text, n);
  if (prefix != TextPrefix::kText) return prefix == TextPrefix::kNull;
  if (n > target.size) return false;
  if (n > 0) std::memcpy(target.buffer, text, static_cast<std::size_t>(n));
  *target.indicator = n;
  advance = n + 1;
  return true;
}

// LONGDATE into a timestamp structure, as its translator writes it (which
// does not look at the buffer's size either).
bool readTimestamp(const unsigned char* value, std::size_t size, const ValueTarget& target,
                   TROBIX_Length& advance) {
  if (size < 8 || target.buffer == nullptr || target.terminate) {
    return false;
  }
  const std::int64_t stored = DateTime::readStored64(value);
  if (DateTime::isLongdateNull(stored)) return readNull(target, advance);
  DateTime::decodeLongdateInto(stored, *static_cast<SQL_TIMESTAMP_STRUCT*>(target.buffer));
  *target.indicator = sizeof(SQL_TIMESTAMP_STRUCT);
  advance = 0;
  return true;
}

// REAL into a double: four bytes of a float (all 0xFF for NULL), widened,
// as its translator writes it (which does not look at the buffer's size).
bool readReal(const unsigned char* value, std::size_t size, const ValueTarget& target, TROBIX_Length& advance) {
  if (size < 4 || target.buffer == nullptr) return false;
  std::uint32_t bits = 0;
  std::memcpy(&bits, value, sizeof bits);
  if (bits == ~std::uint32_t{0}) return readNull(target, advance);
  float f = 0;
  std::memcpy(&f, value, sizeof f);
  const double d = static_cast<double>(f);
  std::memcpy(target.buffer, &d, sizeof d);
  *target.indicator = sizeof d;
  advance = 0;
  return true;
}

// DAYDATE into a date and SECONDTIME into a time structure: a 32-bit day or
// second number, little endian, 0 or its type's upper mark for NULL, as
// their translators write them.
template <class Struct, bool (*IsNull)(std::int32_t), Struct (*Decode)(std::int32_t)>
bool readDayOrSecond(const unsigned char* value, std::size_t size, const ValueTarget& target,
                     TROBIX_Length& advance) {
  if (size < 4 || target.buffer == nullptr || target.terminate) {
    return false;
  }
  const std::int32_t stored = DateTime::readStored32(value);
  if (IsNull(stored)) return readNull(target, advance);
  const Struct decoded = Decode(stored);
  std::memcpy(target.buffer, &decoded, sizeof decoded);
  *target.indicator = sizeof decoded;
  advance = 0;
  return true;
}

}  // namespace

ValueReader valueReaderOf(int type, TROBIX_HostType hostType) {
  const OutputConverterKind converter = outputConverterOf(type, ConversionForm::Plain);
  switch (hostType) {
    case TROBIX_HOSTTYPE_INT8:
      if (type == TypeCode_TINYINT) return readInteger<1>;
      if (type == TypeCode_BIGINT) return readInteger<8>;
      if (converter == OutputConverterKind::SmallInt) return readInteger<2>;
      return converter == OutputConverterKind::Int ? readInteger<4> : nullptr;
    case TROBIX_HOSTTYPE_DOUBLE:
      if (type == TypeCode_REAL) return readReal;
      return converter == OutputConverterKind::Double ? readAsStored<8, isDoubleNull> : nullptr;
    case TROBIX_HOSTTYPE_DECFLOAT_INTEL:
      return converter == OutputConverterKind::Decimal ? readAsStored<16, isDecimalNull> : nullptr;
    case TROBIX_HOSTTYPE_UTF8:
      return converter == OutputConverterKind::String ? readAsciiText : nullptr;
    case TROBIX_HOSTTYPE_BINARY:
      return converter == OutputConverterKind::String ? readTextBytes : nullptr;
    case TROBIX_HOSTTYPE_ODBCTIMESTAMP:
      return type == TypeCode_LONGDATE ? readTimestamp : nullptr;
    case TROBIX_HOSTTYPE_ODBCDATE:
      if (type != TypeCode_DAYDATE) return nullptr;
      return readDayOrSecond<SQL_DATE_STRUCT, DateTime::isDayDateNull, DateTime::decodeDayDate>;
    case TROBIX_HOSTTYPE_ODBCTIME:
      if (type != TypeCode_SECONDTIME) return nullptr;
      return readDayOrSecond<SQL_TIME_STRUCT, DateTime::isSecondTimeNull, DateTime::decodeSecondTime>;
    default:
      return nullptr;
  }
}

}  // namespace Conversion
}  // namespace TROBIX
