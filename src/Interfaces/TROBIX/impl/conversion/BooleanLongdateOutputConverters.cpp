/*
 * Converts BOOLEAN and LONGDATE database values to host variables. For both types plainPayload
 * checks the size and reports NULL as a null data pointer, and convert takes the bytes and picks
 * the output by host type. Booleans become a word or a small integer and are passed on to the
 * string and integer converters, so those decide how the host is filled. A long date is decoded
 * into an ODBC timestamp structure and accepted only if it encodes back to the same number.
 */
#include "Interfaces/TROBIX/impl/conversion/BooleanLongdateOutputConverters.hpp"

#include <cstring>

#include "Interfaces/TROBIX/impl/conversion/ConversionErrors.hpp"
#include "Interfaces/TROBIX/impl/conversion/IntegerOutputConverter.hpp"
#include "Interfaces/TROBIX/impl/conversion/StringOutputConverter.hpp"
#include "Interfaces/TROBIX/impl/conversion/DateTimeEncoding.hpp"

namespace TROBIX {
namespace Conversion {

namespace {

using DataConversion::ConversionOptions;
using DataConversion::HostValue;

// BINARY counts as text: such a host receives the letters of the word, not the stored byte.
bool isBooleanTextHostType(TROBIX_HostType hostType) {
  return hostType == TROBIX_HOSTTYPE_BINARY || GenericOutputConverter::isTextHostType(hostType);
}

bool isBooleanNumericHostType(TROBIX_HostType hostType) {
  // The range test relies on the order of the host type constants: one placed between UINT1 and
  // FLOAT would be accepted as numeric.
  return (hostType >= TROBIX_HOSTTYPE_UINT1 && hostType <= TROBIX_HOSTTYPE_FLOAT) ||
         hostType == TROBIX_HOSTTYPE_ODBCNUMERIC || hostType == TROBIX_HOSTTYPE_DECIMAL ||
         hostType == TROBIX_HOSTTYPE_DECFLOAT_IBM || hostType == TROBIX_HOSTTYPE_DECFLOAT_INTEL;
}

// Assembles eight bytes, least significant first, whatever the byte order or alignment of the
// machine. Callers check the size beforehand, as nothing is checked here.
std::int64_t readInt64(const unsigned char* p) {
  std::uint64_t u = 0;
  for (int i = 7; i >= 0; --i) u = (u << 8) | p[i];
  return static_cast<std::int64_t>(u);
}

}  // namespace

template <int Code>
PlainPayload BooleanOutputConverter<Code>::plainPayload(const DataConversion::DatabaseValue& value,
                                                        const ConversionOptions& options) {
  if (value.size < 1) return PlainPayload::failure(Conversion__ERR_CONVERSION_FAILED(), options);
  // The stored byte has three states: 0 is false, 2 is true and 1 is NULL, which the null pointer
  // expresses.
  return {value.data[0] == 1 ? nullptr : value.data, 1};
}

template <int Code>
TROBIX_Retcode BooleanOutputConverter<Code>::convert(TROBIX_HostType hostType, const unsigned char* data,
                                                     TROBIX_Length size, const HostValue& host,
                                                     const ConversionOptions& options) {
  if (size < 1) return conversionFailed(options, Conversion__ERR_CONVERSION_FAILED());
  const unsigned char b = data[0];
  if (isBooleanTextHostType(hostType)) {
    // Any byte other than 0 and 2 gives UNKNOWN here and the number 2 in the numeric branch below,
    // so both branches sort the byte alike.
    const char* word = b == 0 ? "FALSE" : b == 2 ? "TRUE" : "UNKNOWN";
    return StringOutputConverter<11>::convert(hostType, reinterpret_cast<const unsigned char*>(word),
                                              static_cast<TROBIX_Length>(std::strlen(word)), host, options);
  }
  if (isBooleanNumericHostType(hostType)) {
    return convertIntegerValue(b == 0 ? 0 : b == 2 ? 1 : 2, 5, hostType, host, options);
  }
  return conversionFailed(options, Conversion__ERR_CONVERSION_NOT_SUPPORTED());
}

template <int Code>
PlainPayload LongdateOutputConverter<Code>::plainPayload(const DataConversion::DatabaseValue& value,
                                                         const ConversionOptions& options) {
  if (value.size < 8) return PlainPayload::failure(Conversion__ERR_CONVERSION_FAILED(), options);
  return {DateTime::isLongdateNull(readInt64(value.data)) ? nullptr : value.data, 8};
}

template <int Code>
TROBIX_Retcode LongdateOutputConverter<Code>::convert(TROBIX_HostType hostType, const unsigned char* data,
                                                      TROBIX_Length size, const HostValue& host,
                                                      const ConversionOptions& options) {
  // The host type is judged before the size, so an unsupported type gets its own error even when
  // the value is too short.
  if (hostType != TROBIX_HOSTTYPE_ODBCTIMESTAMP) {
    return conversionFailed(options, Conversion__ERR_CONVERSION_NOT_SUPPORTED());
  }
  if (size < 8) return conversionFailed(options, Conversion__ERR_CONVERSION_FAILED());
  const std::int64_t v = readInt64(data);
  // Valid is what the calendar it was decoded with encodes back to the same
  // value: a Julian leap day converts, an out-of-range value does not.
  if (v < 1 || v > DateTime::kLongdateMax) {
    return conversionFailed(options, Conversion__ERR_ILLEGAL_TIMESTAMP_VALUE());
  }
  // The range test above comes first, so only values from 1 to kLongdateMax are ever decoded.
  const SQL_TIMESTAMP_STRUCT ts = DateTime::decodeLongdate(v);
  if (DateTime::encodeLongdate(ts) != v) {
    return conversionFailed(options, Conversion__ERR_ILLEGAL_TIMESTAMP_VALUE());
  }
  return GenericOutputConverter::writeStructure(host, &ts, sizeof ts, options);
}

// The member bodies are in this source file, so a further type code needs its own instantiation
// here to link.
template struct BooleanOutputConverter<28>;
template struct LongdateOutputConverter<61>;

}  // namespace Conversion
}  // namespace TROBIX
