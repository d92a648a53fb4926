#pragma once
// The failure of one output conversion and its sixteen error codes. The
// converters throw it from deep inside; the conversion entry points catch it
// and hand their callers a ConversionError and a return code instead, so it
// never leaves the conversion.

#include <cstddef>

#include "Interfaces/TROBIX/impl/errortrace/Error.hpp"
#include "Interfaces/TROBIX/impl/support/TrobixTypes.hpp"
#include "viz/base/error_code.hpp"
#include "viz/base/exception.hpp"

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

class OutputConversionException : public viz::exception {
 public:
  static constexpr std::size_t kMaxValueLength = 64;

  // `value` (null: none) is kept up to its first 64 characters. An
  // ERR_NUMERIC_OVERFLOW always stands for TROBIX_OVERFLOW.
  OutputConversionException(const char* file, int line, const viz::error_code& code, const char* value,
                            TROBIX_Retcode returnCode);
  OutputConversionException(const OutputConversionException& other) = default;
  OutputConversionException& operator=(const OutputConversionException& other) = default;
  ~OutputConversionException() override;

  void do_throw() override;

  TROBIX_Retcode getReturnCode() const { return m_returnCode; }
  // The offending value as text; null when none was kept.
  const char* getValue() const { return m_valueAvailable ? m_value : nullptr; }
  // The kind of client error the failure maps to.
  ConversionFailure getFailureKind() const;

 private:
  TROBIX_Retcode m_returnCode;
  char m_value[kMaxValueLength + 1];
  bool m_valueAvailable;
};

// Builds and throws an OutputConversionException of this call site.
#define TROBIX_CONVERSION_THROW(code, value, rc) \
  ::TROBIX::Conversion::throwConversionError(__FILE__, __LINE__, code, value, rc)
[[noreturn]] void throwConversionError(const char* file, int line, const viz::error_code& code, const char* value,
                                       TROBIX_Retcode returnCode);

}  // namespace Conversion
}  // namespace TROBIX
