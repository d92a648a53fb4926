/*
 * Defines the accessors of the conversion error codes and the function through which a converter
 * reports a failure. The macro turns each table entry into one accessor; conversionFailed passes
 * the chosen code to the caller's error record, if there is one, and derives the result to return
 * from the code's number.
 */
#include "Interfaces/TROBIX/impl/conversion/ConversionErrors.hpp"

#include "Interfaces/TROBIX/impl/conversion/DataConversion.hpp"

// The code object is a local static, built on the first call, so an accessor also works while
// other static objects are still being set up. NAME serves twice, as the end of the function's
// name and, quoted, as the code's own name.
#define TROBIX_CONVERSION_ERROR(NAME, NUMBER, TEXT)                   \
  const viz::error_code& Conversion__##NAME() {                      \
    static const viz::impl::ErrorCodeImpl code(NUMBER, TEXT, #NAME); \
    return code;                                                     \
  }

// Numbers must stay distinct, because conversionFailed and ConversionError::set tell codes apart
// by number alone.
TROBIX_CONVERSION_ERROR(ERR_CONVERSION_FAILED, 200400, "Conversion failed")
TROBIX_CONVERSION_ERROR(ERR_STRING_LENGTH_INDICATOR, 200401, "Wrong string length indicator found")
TROBIX_CONVERSION_ERROR(ERR_NOT_ASCII_CHARACTER, 200402, "Character cannot be converted to ASCII")
TROBIX_CONVERSION_ERROR(ERR_NUMERIC_OVERFLOW, 200403, "Numeric overflow")
TROBIX_CONVERSION_ERROR(ERR_INVALID_NUMERIC_VALUE, 200404, "Invalid numeric value")
TROBIX_CONVERSION_ERROR(ERR_CHARACTER_DATA_TOO_SHORT, 200405, "Too few bytes for CESU-8 character read from database")
TROBIX_CONVERSION_ERROR(ERR_CHARACTER_DATA_CORRUPTED, 200406, "Corrupted CESU-8 sequence read from database")
TROBIX_CONVERSION_ERROR(ERR_ILLEGAL_TIME_VALUE, 200407, "Illegal time value")
TROBIX_CONVERSION_ERROR(ERR_ILLEGAL_DATE_VALUE, 200408, "Illegal date value")
TROBIX_CONVERSION_ERROR(ERR_ILLEGAL_TIMESTAMP_VALUE, 200409, "Illegal timestamp value")
TROBIX_CONVERSION_ERROR(ERR_INVALID_OUTPUT_BUFFER_LENGTH, 200410, "Invalid output buffer length")
TROBIX_CONVERSION_ERROR(ERR_DECIMAL_INDICATOR_CORRUPTED, 200411, "Corrupted indicator for decimal value")
TROBIX_CONVERSION_ERROR(ERR_CONVERSION_NOT_SUPPORTED, 200412, "Conversion not supported")
TROBIX_CONVERSION_ERROR(ERR_WRONG_LENGTH_INDICATOR, 200413, "Wrong length indicator found")
TROBIX_CONVERSION_ERROR(ERR_UNSUPPORTED_DECFLOAT_LENGTH, 200414, "Unsupported decfloat length found")
TROBIX_CONVERSION_ERROR(ERR_DATAOFFSET_UNSUPPORTED, 200415,
                        "Non-character and non-binary data was tried to read piecewise")

#undef TROBIX_CONVERSION_ERROR

namespace TROBIX {
namespace Conversion {

TROBIX_Retcode conversionFailed(const DataConversion::ConversionOptions& options, const viz::error_code& code,
                                const char* value) {
  // The record copies the value's text, so a converter may pass a local buffer.
  if (options.error != nullptr) options.error->set(code, value);
  return code.error_no() == Conversion__ERR_NUMERIC_OVERFLOW().error_no() ? TROBIX_OVERFLOW : TROBIX_NOT_OK;
}

}  // namespace Conversion
}  // namespace TROBIX
