#pragma once
// The records the output converters pass around: a wire value, a host
// buffer with its indicator, and the options of one conversion. Plain
// records; the memory they point to belongs to the caller.

#include "Interfaces/TROBIX/impl/conversion/DataTypes.hpp"
#include "Interfaces/TROBIX/impl/support/TrobixTypes.hpp"
#include "api/Communication/Protocol/DataTypeCode.hpp"

namespace TROBIX {
namespace Conversion {

class Translator;
class TranslatorItem;
class ValueMetaData;

namespace DataConversion {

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
};

// The three forms select by wire type code and host type one converter
// function. Results: TROBIX_OK (also NULL: indicator -1), TROBIX_DATA_TRUNC
// (the indicator holds the full length), TROBIX_NO_DATA_FOUND (read position
// past the end); every other failure throws OutputConversionException
// carrying `type` and `hostType`.
//
// Plain form: `value.data` is the value in reply-part layout (its length
// prefix or NULL marker first). A type code without converter goes to the
// translator of `options` (which must then be set, with `citem`).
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
