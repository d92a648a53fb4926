/*
 * Takes the length prefix off a plain value and writes host values: raw bytes, packed decimals,
 * fixed-size structures, decimal floats, and ASCII text in units of one, two or four bytes. The
 * packed decimal path takes two calls: checkIndicatorAndLength turns a descriptor into a
 * PackedDecimalFormat, which translateDecimalOutputData then follows. The routines keep no state
 * between calls; results go to the host buffer, the indicator and the options. Refused input is
 * recorded through conversionFailed and its result returned, while writeDecFloat hands an overflow
 * back for its caller to report.
 */
#include "Interfaces/TROBIX/impl/conversion/OutputConverterRoutines.hpp"

#include <algorithm>
#include <cstring>

#include "Interfaces/TROBIX/impl/conversion/ConversionErrors.hpp"

namespace TROBIX {
namespace Conversion {

namespace {

constexpr std::int64_t kDescriptorMarker = 0x4000;

// Looks at bits 16 to 31 only, so 0x40000502 matches whatever the upper half of the 64-bit value
// holds.
bool hasDescriptor(std::int64_t d) { return ((d >> 16) & 0xFFFF) == kDescriptorMarker; }

}  // namespace

PlainPayload PlainPayload::failure(const viz::error_code& code, const DataConversion::ConversionOptions& options) {
  // Its result is TROBIX_NOT_OK, as for every code but ERR_NUMERIC_OVERFLOW;
  // the dispatch returns that for a failed payload.
  static_cast<void>(conversionFailed(options, code));
  // The size of -1 tells this apart from PlainPayload::null(), whose data is null too but whose
  // size is 0.
  return {nullptr, -1};
}

PlainPayload GenericTypeCodeTraits::getDataAndLengthImpl(const unsigned char* value, TROBIX_Length available,
                                                         const viz::error_code& invalidPrefix,
                                                         const DataConversion::ConversionOptions& options) {
  // Has to come before the read of value[0]: with no bytes available there is no prefix to look
  // at.
  if (available < 1) return PlainPayload::failure(invalidPrefix, options);
  const unsigned b = value[0];
  TROBIX_Length header = 1;
  TROBIX_Length length = 0;
  if (b == 255) return PlainPayload::null();
  // Up to 245 the prefix byte is itself the length. 246 and 247 announce a little-endian length of
  // two or four bytes, so F6 2C 01 means 0x012C = 300 bytes after a header of 3.
  if (b <= 245) {
    length = b;
  } else if (b == 246 && available >= 3) {
    length = value[1] | (value[2] << 8);
    header = 3;
  } else if (b == 247 && available >= 5) {
    // Each byte is widened before its shift; as an int, a fourth byte of 0x80 or more would be
    // shifted into the sign bit.
    length = static_cast<TROBIX_Length>(value[1]) | (static_cast<TROBIX_Length>(value[2]) << 8) |
             (static_cast<TROBIX_Length>(value[3]) << 16) | (static_cast<TROBIX_Length>(value[4]) << 24);
    header = 5;
  } else {
    // Reached by 248 to 254, and also by 246 or 247 when the length bytes themselves are not all
    // available.
    return PlainPayload::failure(invalidPrefix, options);
  }
  // A length that runs past the reply's bytes would read foreign memory.
  if (length > available - header) return PlainPayload::failure(invalidPrefix, options);
  return {value + header, length};
}

TROBIX_Retcode GenericOutputConverter::convertToBinary(const unsigned char* data, TROBIX_Length length,
                                                       const DataConversion::HostValue& host,
                                                       const DataConversion::ConversionOptions& options) {
  // Chopping comes before the copy and the indicator, so blanks cut here count neither as length
  // nor as truncation: "ab  " into four bytes gives indicator 2 and TROBIX_OK.
  if (options.chopBlanks) {
    while (length > 0 && data[length - 1] == 0x20) --length;
  }
  // The lower bound of 0 keeps a negative host length from becoming a huge size_t in memcpy.
  const TROBIX_Length copied = std::max<TROBIX_Length>(0, std::min(host.length, length));
  if (copied > 0) std::memcpy(host.data, data, static_cast<std::size_t>(copied));
  if (host.indicator != nullptr) *host.indicator = length;
  return copied < length ? TROBIX_DATA_TRUNC : TROBIX_OK;
}

TROBIX_Retcode GenericOutputConverter::checkIndicatorAndLength(TROBIX_Length length, const TROBIX_Length* indicator,
                                                               PackedDecimalFormat& format,
                                                               const DataConversion::ConversionOptions& options) {
  PackedDecimalFormat f;
  std::int64_t d = length;
  // A descriptor in the length wins; the indicator is consulted only when the length has none, and
  // then the length is the real buffer size in bytes.
  if (!hasDescriptor(length)) {
    if (indicator == nullptr || !hasDescriptor(*indicator)) {
      return conversionFailed(options, Conversion__ERR_DECIMAL_INDICATOR_CORRUPTED());
    }
    d = *indicator;
  }
  f.precision = static_cast<int>((d >> 8) & 0xFF);
  f.scale = static_cast<int>(d & 0xFF);
  // One nibble per digit plus one for the sign, rounded up to whole bytes: precision 5 takes 3
  // bytes, precision 10 takes 6.
  const TROBIX_Length packed = (f.precision + 2) / 2;
  f.outputLength = d == length ? packed : length;
  if (f.outputLength < packed) return conversionFailed(options, Conversion__ERR_INVALID_OUTPUT_BUFFER_LENGTH());
  // Assigned only after both checks, so a failure leaves the caller's format as it was.
  format = f;
  return TROBIX_OK;
}

TROBIX_Retcode GenericOutputConverter::translateDecimalOutputData(const unsigned char* digits, std::size_t count,
                                                                  int exponent, bool negative,
                                                                  const DataConversion::HostValue& host,
                                                                  const PackedDecimalFormat& format,
                                                                  bool ignoreScaleForCalculatingTruncation,
                                                                  const DataConversion::ConversionOptions& options) {
  const int p = format.precision;
  const int s = format.scale;
  const long n = static_cast<long>(count);
  // Digits before the decimal point: 12345 with exponent -2 has 5 - 2 = 3, which just fits
  // precision 5, scale 2. The result is zero or negative for values below 0.1 or 1, such as 5 with
  // exponent -1.
  const long integerDigits = n + exponent;
  if (integerDigits > p - s) return conversionFailed(options, Conversion__ERR_NUMERIC_OVERFLOW());
  TROBIX_Retcode rc = TROBIX_OK;
  if (!ignoreScaleForCalculatingTruncation && n > integerDigits && n - integerDigits > s) rc = TROBIX_DATA_TRUNC;
  unsigned char* out = static_cast<unsigned char*>(host.data);
  // The digits and the sign are ORed in below, so the bytes must start at zero; this also supplies
  // the padding zeros on both sides of the number.
  std::memset(out, 0, static_cast<std::size_t>(format.outputLength));
  const long packedBytes = (p + 2) / 2;
  for (long k = 0; k < n; ++k) {
    // The digit's place among the p digits of the format. For 75 with exponent -1 in precision 4,
    // scale 1, the places are 4 - 1 - 1 = 2 and 3.
    const long q = p - s - integerDigits + k;
    if (q < 0) continue;  // a leading zero digit of a value below 1
    // Digits beyond the scale are dropped without rounding: 1.234 at scale 2 becomes 1.23.
    if (q >= p) break;
    // An even precision leaves the first nibble unused, so that the sign still ends the last byte:
    // places 2 and 3 become nibbles 3 and 4, and -7.5 is stored as 00 07 5D.
    const long nibble = (p % 2 == 0) ? q + 1 : q;
    const unsigned char digit = static_cast<unsigned char>(digits[k] & 0x0F);
    out[nibble / 2] |= (nibble % 2 == 0) ? static_cast<unsigned char>(digit << 4) : digit;
  }
  out[packedBytes - 1] |= negative ? 0x0D : 0x0C;
  // Replaces a descriptor passed in through the indicator, so checkIndicatorAndLength has to read
  // it first. The count is the packed size, even where the buffer is longer.
  if (host.indicator != nullptr) *host.indicator = packedBytes;
  return rc;
}

TROBIX_Retcode GenericOutputConverter::writeStructure(const DataConversion::HostValue& host, const void* structure,
                                                      std::size_t size,
                                                      const DataConversion::ConversionOptions& options) {
  if (host.length < static_cast<TROBIX_Length>(size)) {
    return conversionFailed(options, Conversion__ERR_INVALID_OUTPUT_BUFFER_LENGTH());
  }
  std::memcpy(host.data, structure, size);
  *host.indicator = static_cast<TROBIX_Length>(size);
  return TROBIX_OK;
}

TROBIX_Retcode GenericOutputConverter::decFloatWidth(TROBIX_Length length, const viz::error_code& error, int& width,
                                                     const DataConversion::ConversionOptions& options) {
  // Lengths of 9 to 15 are refused like those below 8, rather than treated as a larger 8-byte
  // buffer.
  if (length == 8) {
    width = 8;
  } else if (length >= 16) {
    width = 16;
  } else {
    return conversionFailed(options, error);
  }
  return TROBIX_OK;
}

TROBIX_Retcode GenericOutputConverter::writeDecFloat(const Decimal& value, bool intel,
                                                     const DataConversion::HostValue& host,
                                                     const viz::error_code& lengthError,
                                                     const DataConversion::ConversionOptions& options) {
  int width = 0;
  TROBIX_Retcode rc = decFloatWidth(host.length, lengthError, width, options);
  if (rc != TROBIX_OK) return rc;
  // Encoding into a local buffer first leaves the host memory untouched when the value overflows.
  unsigned char bytes[16];
  if (width == 8) {
    rc = intel ? value.toSmallDecimal(bytes) : value.toDPD64(bytes);
  } else if (intel) {
    value.store(bytes);
  } else {
    rc = value.toDPD128(bytes);
  }
  // Overflow is the one encoding result passed on; after any other the bytes are copied.
  if (rc == TROBIX_OVERFLOW) return rc;
  std::memcpy(host.data, bytes, static_cast<std::size_t>(width));
  *host.indicator = width;
  return TROBIX_OK;
}

bool GenericOutputConverter::isTextHostType(TROBIX_HostType hostType) {
  // Must stay in step with writeAsciiTextAs: a wide type added here alone would fall into its
  // default and be written as single bytes.
  switch (hostType) {
    case TROBIX_HOSTTYPE_ASCII:
    case TROBIX_HOSTTYPE_UTF8:
    case TROBIX_HOSTTYPE_CESU8:
    case TROBIX_HOSTTYPE_UCS2_BE:
    case TROBIX_HOSTTYPE_UCS2_LE:
    case TROBIX_HOSTTYPE_UCS4_BE:
    case TROBIX_HOSTTYPE_UCS4_LE:
      return true;
    default:
      return false;
  }
}

TROBIX_Retcode GenericOutputConverter::writeAsciiTextAs(TROBIX_HostType hostType, const char* text, std::size_t n,
                                                        const DataConversion::HostValue& host,
                                                        const DataConversion::ConversionOptions& options) {
  switch (hostType) {
    case TROBIX_HOSTTYPE_UCS2_BE:
      return writeAsciiText(text, n, 2, true, host, options);
    case TROBIX_HOSTTYPE_UCS2_LE:
      return writeAsciiText(text, n, 2, false, host, options);
    case TROBIX_HOSTTYPE_UCS4_BE:
      return writeAsciiText(text, n, 4, true, host, options);
    case TROBIX_HOSTTYPE_UCS4_LE:
      return writeAsciiText(text, n, 4, false, host, options);
    // ASCII characters have the same single byte in UTF-8 and CESU-8, so these types share one
    // form. Byte order has no effect at unit 1.
    default:
      return writeAsciiText(text, n, 1, false, host, options);
  }
}

TROBIX_Retcode GenericOutputConverter::writeAsciiText(const char* text, std::size_t n, int unit, bool bigEndian,
                                                      const DataConversion::HostValue& host,
                                                      const DataConversion::ConversionOptions& options) {
  // A number's or a date's text is read in pieces as a character value is:
  // the read position counts characters, the indicator what remains from it
  // on, and a position past the end has no data. A text that ignored the
  // position would hand out its first piece again on every read.
  if (options.readOffset > 1) {
    // The read position is 1-based: position 3 skips two characters, while 0 and 1 both start at
    // the beginning.
    const TROBIX_Length skip = options.readOffset - 1;
    if (skip >= static_cast<TROBIX_Length>(n)) return TROBIX_NO_DATA_FOUND;
    text += skip;
    n -= static_cast<std::size_t>(skip);
  }
  const TROBIX_Length t = options.terminateString ? 1 : 0;
  // Whole units only; an odd byte at the end of the buffer stays untouched.
  const TROBIX_Length units = host.length >= unit ? host.length / unit : 0;
  // The terminator's unit is set aside first. "12345" as UCS-2 into 7 bytes with a terminator
  // gives 3 units, 2 characters written, an indicator of 10 and TROBIX_DATA_TRUNC.
  const TROBIX_Length m = units > 0 ? std::max<TROBIX_Length>(0, std::min<TROBIX_Length>(units - t, n)) : 0;
  unsigned char* out = static_cast<unsigned char*>(host.data);
  if (units > 0) {
    const TROBIX_Length written = m + t;
    // Zeroing supplies both the terminator and the high bytes of wide characters, so the loop
    // stores just one byte per character.
    std::memset(out, 0, static_cast<std::size_t>(written * unit));
    const int low = bigEndian ? unit - 1 : 0;
    for (TROBIX_Length j = 0; j < m; ++j) out[j * unit + low] = static_cast<unsigned char>(text[j]);
  }
  *host.indicator = static_cast<TROBIX_Length>(n) * unit;
  if (options.delivered != nullptr) *options.delivered = m;
  return m < static_cast<TROBIX_Length>(n) ? TROBIX_DATA_TRUNC : TROBIX_OK;
}

}  // namespace Conversion
}  // namespace TROBIX
