#pragma once
// The one way from a reply value to a caller's buffer: the output converters
// where a wire type has one (ConverterMap.hpp), the value's translator
// otherwise. Also the records the two pass around: a wire value, a host
// buffer with its indicator, the options of one conversion and the error of
// a failed one. Plain records; the memory they point to belongs to the caller.
//
// A failed conversion is a value all the way: a converter returns
// TROBIX_NOT_OK or TROBIX_OVERFLOW and describes the failure in
// ConversionOptions::error (ConversionErrors.hpp), a translator in the error
// of ConversionOptions::citem. Only allocation failures and broken
// invariants throw.

#include <cstddef>

#include "Interfaces/TROBIX/impl/conversion/DataTypes.hpp"
#include "Interfaces/TROBIX/impl/support/TrobixTypes.hpp"
#include "api/Communication/Protocol/DataTypeCode.hpp"

namespace viz {
class error_code;
}  // namespace viz

namespace TROBIX {

enum class ConversionFailure;

namespace Conversion {

class Translator;
class TranslatorItem;
class ValueMetaData;

namespace DataConversion {

// What failed in an output converter: its error code (Conversion__ERR_*),
// the wire and host types, the return code and the offending value as text.
// Error::setConversionError turns it into the client error it stands for.
class ConversionError {
 public:
  static constexpr std::size_t kMaxValueLength = 64;

  ConversionError() = default;

  // Records the failure `code` with the offending value as text (null:
  // none; its first 64 characters are kept). The wire and host types stay
  // open until setTypes; conversionFailed (ConversionErrors.hpp) calls it.
  void set(const viz::error_code& code, const char* value);
  // Gives the failure recorded last the types of its conversion, once: a
  // record that failed before keeps the types it has.
  void setTypes(Communication::Protocol::DataTypeCodeEnum sourceType, TROBIX_HostType targetType);

  bool failed() const { return m_errorNo != 0; }
  // The number of the error code; 0 while nothing failed.
  int error_no() const { return m_errorNo; }
  Communication::Protocol::DataTypeCodeEnum getSourceType() const { return m_sourceType; }
  TROBIX_HostType getTargetType() const { return m_targetType; }
  const char* getTargetTypeName() const { return hosttype_tostr(m_targetType); }
  // TROBIX_OVERFLOW for a numeric overflow, TROBIX_NOT_OK for the rest.
  TROBIX_Retcode getReturnCode() const { return m_returnCode; }
  // The offending value as text; null when none was kept.
  const char* getValue() const { return m_valueAvailable ? m_value : nullptr; }
  ConversionFailure getFailureKind() const { return m_kind; }

 private:
  // Every conversion of a result value makes one of these, so only the
  // error number starts set; set() writes the rest (setTypes the types),
  // and the readers other than error_no() and failed() are for a failed
  // conversion only.
  int m_errorNo = 0;
  bool m_typesOpen;  // read only once m_errorNo is set
  Communication::Protocol::DataTypeCodeEnum m_sourceType;
  TROBIX_HostType m_targetType;
  TROBIX_Retcode m_returnCode;
  ConversionFailure m_kind;
  bool m_valueAvailable;
  char m_value[kMaxValueLength + 1];  // read only while m_valueAvailable
};

// A wire value: its address in a row and its size.
struct DatabaseValue {
  const unsigned char* data = nullptr;
  TROBIX_Length size = 0;
};

// A host buffer of `length` bytes and the address of its indicator (never null).
struct HostValue {
  void* data = nullptr;
  TROBIX_Length length = 0;
  TROBIX_Length* indicator = nullptr;
};

struct ConversionOptions {
  bool terminateString = false;
  bool chopBlanks = false;
  TROBIX_Length readOffset = 0;
  bool decimalDigitArray = false;
  TROBIX_Length rowOffset = 0;
  const Translator* translator = nullptr;
  TranslatorItem* citem = nullptr;
  const ValueMetaData* valueMetaData = nullptr;
  // When set, a UTF-8 or CESU-8 conversion of a character value, and the
  // text of a number, date or time in any character host type, store here
  // how far a piecewise read advances (the characters of the read position
  // it delivered); the forms store -1 first, so -1 means "not reported".
  // Text may hold U+0000 and the rest of a cut piece is not written, so the
  // buffer alone cannot tell where the delivered text ends.
  TROBIX_Length* delivered = nullptr;
  // When set, a converter's failure is described here (see ConversionError).
  ConversionError* error = nullptr;
};

// The three forms select by wire type code and host type one converter
// function. Results: TROBIX_OK (also NULL: indicator -1), TROBIX_DATA_TRUNC
// (the indicator holds the full length), TROBIX_NO_DATA_FOUND (read position
// past the end); a failure returns TROBIX_OVERFLOW or TROBIX_NOT_OK and, from
// a converter, is described in `options.error` (when set) with `type` and
// `hostType`. No conversion failure is thrown.
//
// Plain form: `value.data` is the value in reply-part layout (its length
// prefix or NULL marker first). A type code without converter goes to the
// translator of `options`, which records its failures in the error of
// `citem`; without translator and item the conversion fails
// (ERR_CONVERSION_FAILED).
TROBIX_Retcode convertDatabaseToHostValue(Communication::Protocol::DataTypeCodeEnum type, const DatabaseValue& value,
                                          TROBIX_HostType hostType, const HostValue& host,
                                          const ConversionOptions& options);
// Row-slot and columnar forms: `value` is the payload, NULL already answered
// by the caller. A type code without converter gives TROBIX_NOT_OK.
TROBIX_Retcode convertRowSlotDatabaseToHostValue(Communication::Protocol::DataTypeCodeEnum type,
                                                 const DatabaseValue& value, TROBIX_HostType hostType,
                                                 const HostValue& host, const ConversionOptions& options);
TROBIX_Retcode convertColumnarDatabaseToHostValue(Communication::Protocol::DataTypeCodeEnum type,
                                                  const DatabaseValue& value, TROBIX_HostType hostType,
                                                  const HostValue& host, const ConversionOptions& options);
// How far a read in pieces advanced, in UTF-16 code units for character
// host types (a character above U+FFFF counts two) and bytes for BINARY and
// ASCII; `truncated` is true after TROBIX_DATA_TRUNC. 0 for NULL and for
// host types that are not read in pieces. `options` must be those of the
// conversion: a binary column (by `valueMetaData`) advances by source bytes
// in every host type, hexadecimal text by half its digits. What the
// conversion reported through `options.delivered` takes precedence over
// counting the buffer.
TROBIX_Length getHostValueDataLength(TROBIX_HostType hostType, const HostValue& host,
                                     const ConversionOptions& options, bool truncated);

}  // namespace DataConversion
}  // namespace Conversion
}  // namespace TROBIX
