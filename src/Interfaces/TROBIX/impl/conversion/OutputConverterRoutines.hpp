#pragma once
// What every output converter shares: the reply-part length prefix, the
// binary copy, the packed DECIMAL host format and the decimal-float width.

#include <cstddef>
#include <cstdint>

#include "Interfaces/TROBIX/impl/conversion/DataConversion.hpp"
#include "Interfaces/TROBIX/impl/conversion/Decimal.hpp"
#include "viz/base/error_code.hpp"

namespace TROBIX {
namespace Conversion {

enum class ConversionForm { Plain, RowSlot, Columnar };

struct GenericTypeCodeTraits {
  // The payload of a plain variable-length value and its length; null for
  // NULL (prefix 255). A prefix 248..254 or one whose length runs past
  // `available` bytes throws `invalidPrefix`.
  static const unsigned char* getDataAndLengthImpl(const unsigned char* value, TROBIX_Length available,
                                                   TROBIX_Length& length, const viz::error_code& invalidPrefix);
};

// Packed DECIMAL precision, scale and byte count.
struct PackedDecimalFormat {
  int precision = 0;
  int scale = 0;
  TROBIX_Length outputLength = 0;
};

struct GenericOutputConverter {
  // Copies the payload (without trailing blanks under chopBlanks); no
  // terminator. The indicator, when given, receives the full length.
  static TROBIX_Retcode convertToBinary(const unsigned char* data, TROBIX_Length length,
                                        const DataConversion::HostValue& host,
                                        const DataConversion::ConversionOptions& options);
  // Reads the 0x4000PPSS descriptor from the byte length or, failing that,
  // the indicator; throws before anything is written.
  static PackedDecimalFormat checkIndicatorAndLength(TROBIX_Length length, const TROBIX_Length* indicator);
  // Writes `count` digits (0..9, most significant first) times 10^exponent
  // as packed decimal. Surplus fraction digits are cut: TROBIX_DATA_TRUNC
  // unless `ignoreScaleForCalculatingTruncation`. Too many integer digits
  // throw ERR_NUMERIC_OVERFLOW before anything is written.
  static TROBIX_Retcode translateDecimalOutputData(const unsigned char* digits, std::size_t count, int exponent,
                                                   bool negative, const DataConversion::HostValue& host,
                                                   const PackedDecimalFormat& format,
                                                   bool ignoreScaleForCalculatingTruncation);
  // Copies an ODBC structure of `size` bytes into the host buffer and sets
  // the indicator; a shorter buffer throws ERR_INVALID_OUTPUT_BUFFER_LENGTH
  // with nothing written.
  static void writeStructure(const DataConversion::HostValue& host, const void* structure, std::size_t size);
  // 8 or 16 bytes of decimal float for a buffer of `length` bytes; any other
  // length throws `error`.
  static int decFloatWidth(TROBIX_Length length, const viz::error_code& error);
  // Writes `value` as decimal64 into an 8-byte buffer or as decimal128 into
  // one of 16 bytes or more (IEEE densely packed or, `intel`, binary integer
  // decimal); another length throws `lengthError`. TROBIX_OVERFLOW, nothing
  // written, when a decimal64 cannot hold the value.
  static TROBIX_Retcode writeDecFloat(const Decimal& value, bool intel, const DataConversion::HostValue& host,
                                      const viz::error_code& lengthError);
  // ASCII, UTF-8, CESU-8, UCS-2 and UCS-4 host types: numbers are written
  // to them as ASCII text.
  static bool isTextHostType(TROBIX_HostType hostType);
  // ASCII `text` into the character host type `hostType` (single-byte,
  // UCS-2 or UCS-4) by writeAsciiText.
  static TROBIX_Retcode writeAsciiTextAs(TROBIX_HostType hostType, const char* text, std::size_t n,
                                         const DataConversion::HostValue& host,
                                         const DataConversion::ConversionOptions& options);
  // Writes ASCII `text` of `n` characters as single-byte (unit 1), UCS-2 or
  // UCS-4 (unit 2 or 4, byte order by `bigEndian`) text, cut to the buffer
  // with room for the terminator when asked, from the character at the read
  // position of `options` on (TROBIX_NO_DATA_FOUND, nothing written, past the
  // end). The indicator gets the remaining characters × unit, and
  // `options.delivered` the characters written.
  static TROBIX_Retcode writeAsciiText(const char* text, std::size_t n, int unit, bool bigEndian,
                                       const DataConversion::HostValue& host,
                                       const DataConversion::ConversionOptions& options);
};

}  // namespace Conversion
}  // namespace TROBIX
