/*
 * Turns a stored binary value into host data, either as raw bytes or as two upper-case hex digits
 * a byte. plainPayload first finds the bytes behind the database value, and convert then checks
 * the host type, skips to the read position and hands the rest to toHex or to the generic byte
 * copy.
 */
#include "Interfaces/TROBIX/impl/conversion/BinaryOutputConverter.hpp"

#include <algorithm>

#include "Interfaces/TROBIX/impl/conversion/ConversionErrors.hpp"

namespace TROBIX {
namespace Conversion {

namespace {

using DataConversion::ConversionOptions;
using DataConversion::HostValue;

// The caller's HostValue keeps its length: the terminator is taken off a
// local copy only.
TROBIX_Retcode toHex(const unsigned char* data, TROBIX_Length n, const HostValue& host,
                     const ConversionOptions& options) {
  static const char kHex[] = "0123456789ABCDEF";
  // Blanks go before anything is counted, so neither the indicator nor the truncation test sees
  // them.
  if (options.chopBlanks) {
    while (n > 0 && data[n - 1] == 0x20) --n;
  }
  const TROBIX_Length length = options.terminateString ? host.length - 1 : host.length;
  // Only whole digit pairs are written: three bytes into a terminated host of 6 leave length 5, so
  // fits is 2, the zero lands at index 4, the indicator is 6 and the result is TROBIX_DATA_TRUNC.
  const TROBIX_Length fits = std::max<TROBIX_Length>(0, std::min(length / 2, n));
  char* out = static_cast<char*>(host.data);
  for (TROBIX_Length i = 0; i < fits; ++i) {
    out[2 * i] = kHex[data[i] >> 4];
    out[2 * i + 1] = kHex[data[i] & 0x0F];
  }
  if (options.terminateString && host.length >= 1) out[2 * fits] = '\0';
  *host.indicator = 2 * n;
  return fits < n ? TROBIX_DATA_TRUNC : TROBIX_OK;
}

}  // namespace

template <int Code>
PlainPayload BinaryOutputConverter<Code>::plainPayload(const DataConversion::DatabaseValue& value,
                                                       const ConversionOptions& options) {
  return GenericTypeCodeTraits::getDataAndLengthImpl(value.data, value.size, Conversion__ERR_WRONG_LENGTH_INDICATOR(),
                                                     options);
}

template <int Code>
TROBIX_Retcode BinaryOutputConverter<Code>::convert(TROBIX_HostType hostType, const unsigned char* data,
                                                    TROBIX_Length size, const HostValue& host,
                                                    const ConversionOptions& options) {
  const bool served = hostType == TROBIX_HOSTTYPE_BINARY || hostType == TROBIX_HOSTTYPE_ASCII ||
                      (Code == 49 && (hostType == TROBIX_HOSTTYPE_UCS2_BE || hostType == TROBIX_HOSTTYPE_UCS2_LE));
  if (!served) return conversionFailed(options, Conversion__ERR_CONVERSION_NOT_SUPPORTED());
  // The position is 1-based and counts bytes, also for hex output: 3 skips two bytes, or four
  // digits.
  if (options.readOffset > 1) {
    if (options.readOffset - 1 > size) return TROBIX_NO_DATA_FOUND;
    data += options.readOffset - 1;
    size -= options.readOffset - 1;
  }
  if (hostType == TROBIX_HOSTTYPE_ASCII) return toHex(data, size, host, options);
  return GenericOutputConverter::convertToBinary(data, size, host, options);
}

template struct BinaryOutputConverter<12>;
template struct BinaryOutputConverter<49>;

}  // namespace Conversion
}  // namespace TROBIX
