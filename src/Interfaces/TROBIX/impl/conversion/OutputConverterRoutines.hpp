#pragma once
// What every output converter shares: the reply-part length prefix, the
// binary copy, the packed DECIMAL host format and the decimal-float width.
// A routine that can fail records the failure in `options` by
// conversionFailed (ConversionErrors.hpp) and returns its result, which the
// converter returns at once.

#include <cstddef>
#include <cstdint>

#include "Interfaces/TROBIX/impl/conversion/DataConversion.hpp"
#include "Interfaces/TROBIX/impl/conversion/Decimal.hpp"
#include "viz/base/error_code.hpp"

namespace TROBIX {
namespace Conversion {

// What a converter's plainPayload finds in a plain value: the payload and
// its size, `data` null for NULL (any `size` but -1); or, `data` null and
// `size` -1, a value it cannot read, recorded in the options as a failure
// with TROBIX_NOT_OK (no such failure is an overflow). Two words, so it comes
// back in registers on the path every plain value takes.
struct PlainPayload {
  const unsigned char* data;
  TROBIX_Length size;

  static PlainPayload null() { return {nullptr, 0}; }
  // Records `code` (never ERR_NUMERIC_OVERFLOW) in the options and answers
  // the failed payload.
  [[gnu::cold, gnu::noinline]] static PlainPayload failure(const viz::error_code& code,
                                                           const DataConversion::ConversionOptions& options);
  bool isFailed() const { return data == nullptr && size < 0; }
};

struct GenericTypeCodeTraits {
  // The payload of a plain variable-length value and its length; NULL for
  // the prefix 255. A prefix 248..254 or one whose length runs past
  // `available` bytes fails with `invalidPrefix`.
  static PlainPayload getDataAndLengthImpl(const unsigned char* value, TROBIX_Length available,
                                           const viz::error_code& invalidPrefix,
                                           const DataConversion::ConversionOptions& options);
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
  // the indicator, into `format`: TROBIX_OK, or the failure
  // ERR_DECIMAL_INDICATOR_CORRUPTED or ERR_INVALID_OUTPUT_BUFFER_LENGTH.
  static TROBIX_Retcode checkIndicatorAndLength(TROBIX_Length length, const TROBIX_Length* indicator,
                                                PackedDecimalFormat& format,
                                                const DataConversion::ConversionOptions& options);
  // Writes `count` digits (0..9, most significant first) times 10^exponent
  // as packed decimal. Surplus fraction digits are cut: TROBIX_DATA_TRUNC
  // unless `ignoreScaleForCalculatingTruncation`. Too many integer digits
  // fail with ERR_NUMERIC_OVERFLOW before anything is written.
  static TROBIX_Retcode translateDecimalOutputData(const unsigned char* digits, std::size_t count, int exponent,
                                                   bool negative, const DataConversion::HostValue& host,
                                                   const PackedDecimalFormat& format,
                                                   bool ignoreScaleForCalculatingTruncation,
                                                   const DataConversion::ConversionOptions& options);
  // Copies an ODBC structure of `size` bytes into the host buffer and sets
  // the indicator: TROBIX_OK, or for a shorter buffer the failure
  // ERR_INVALID_OUTPUT_BUFFER_LENGTH with nothing written.
  static TROBIX_Retcode writeStructure(const DataConversion::HostValue& host, const void* structure,
                                       std::size_t size, const DataConversion::ConversionOptions& options);
  // 8 or 16 bytes of decimal float for a buffer of `length` bytes into
  // `width`: TROBIX_OK, or for any other length the failure `error`.
  static TROBIX_Retcode decFloatWidth(TROBIX_Length length, const viz::error_code& error, int& width,
                                      const DataConversion::ConversionOptions& options);
  // Writes `value` as decimal64 into an 8-byte buffer or as decimal128 into
  // one of 16 bytes or more (IEEE densely packed or, `intel`, binary integer
  // decimal); another length fails with `lengthError` (TROBIX_NOT_OK).
  // TROBIX_OVERFLOW, nothing written and nothing recorded, when a decimal64
  // cannot hold the value: the caller reports it with the value's text.
  static TROBIX_Retcode writeDecFloat(const Decimal& value, bool intel, const DataConversion::HostValue& host,
                                      const viz::error_code& lengthError,
                                      const DataConversion::ConversionOptions& options);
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
