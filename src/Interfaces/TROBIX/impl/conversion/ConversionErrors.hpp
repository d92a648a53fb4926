#pragma once
// The sixteen error codes of a failed output conversion, and the one way a
// converter reports one: it records the failure in the options of the
// conversion and returns the result the failure stands for, which every
// caller up to the dispatch hands on unchanged. Nothing is thrown, so a
// failure costs nothing until it happens and cannot leave the conversion.

#include "Interfaces/TROBIX/impl/support/TrobixTypes.hpp"
#include "viz/base/error_code.hpp"

const viz::error_code& Conversion__ERR_CONVERSION_FAILED();
const viz::error_code& Conversion__ERR_STRING_LENGTH_INDICATOR();
const viz::error_code& Conversion__ERR_NOT_ASCII_CHARACTER();
const viz::error_code& Conversion__ERR_NUMERIC_OVERFLOW();
const viz::error_code& Conversion__ERR_INVALID_NUMERIC_VALUE();
const viz::error_code& Conversion__ERR_CHARACTER_DATA_TOO_SHORT();
const viz::error_code& Conversion__ERR_CHARACTER_DATA_CORRUPTED();
const viz::error_code& Conversion__ERR_ILLEGAL_TIME_VALUE();
const viz::error_code& Conversion__ERR_ILLEGAL_DATE_VALUE();
const viz::error_code& Conversion__ERR_ILLEGAL_TIMESTAMP_VALUE();
const viz::error_code& Conversion__ERR_INVALID_OUTPUT_BUFFER_LENGTH();
const viz::error_code& Conversion__ERR_DECIMAL_INDICATOR_CORRUPTED();
const viz::error_code& Conversion__ERR_CONVERSION_NOT_SUPPORTED();
const viz::error_code& Conversion__ERR_WRONG_LENGTH_INDICATOR();
const viz::error_code& Conversion__ERR_UNSUPPORTED_DECFLOAT_LENGTH();
const viz::error_code& Conversion__ERR_DATAOFFSET_UNSUPPORTED();

namespace TROBIX {
namespace Conversion {
namespace DataConversion {
struct ConversionOptions;
}  // namespace DataConversion

// A converter's failure `code`, with the offending value as text (null:
// none; at most its first 64 characters are kept), described in
// `options.error` when the caller set one. Returns TROBIX_OVERFLOW for
// ERR_NUMERIC_OVERFLOW and TROBIX_NOT_OK for every other code; the converter
// returns it at once, with nothing more written. The dispatch adds the wire
// and host types. Out of line and cold: the success paths stay as they are.
[[gnu::cold, gnu::noinline]] TROBIX_Retcode conversionFailed(const DataConversion::ConversionOptions& options,
                                                             const viz::error_code& code,
                                                             const char* value = nullptr);

// True for the two results a failed conversion returns; also the result of a
// form without converter for the type code, which records nothing.
constexpr bool isConversionFailure(TROBIX_Retcode rc) { return rc == TROBIX_NOT_OK || rc == TROBIX_OVERFLOW; }

}  // namespace Conversion
}  // namespace TROBIX
