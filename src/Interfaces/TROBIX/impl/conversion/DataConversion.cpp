#include "Interfaces/TROBIX/impl/conversion/DataConversion.hpp"

#include <cstdint>
#include <cstring>

#include "Interfaces/TROBIX/impl/conversion/BinaryOutputConverter.hpp"
#include "Interfaces/TROBIX/impl/conversion/BooleanLongdateOutputConverters.hpp"
#include "Interfaces/TROBIX/impl/conversion/ConversionErrors.hpp"
#include "Interfaces/TROBIX/impl/conversion/ConverterMap.hpp"
#include "Interfaces/TROBIX/impl/conversion/DecimalOutputConverter.hpp"
#include "Interfaces/TROBIX/impl/conversion/FloatOutputConverter.hpp"
#include "Interfaces/TROBIX/impl/conversion/IntegerOutputConverter.hpp"
#include "Interfaces/TROBIX/impl/conversion/StringOutputConverter.hpp"
#include "Interfaces/TROBIX/impl/conversion/Translator.hpp"
#include "Interfaces/TROBIX/impl/errortrace/Error.hpp"

namespace TROBIX {
namespace Conversion {
namespace DataConversion {

namespace {

using Communication::Protocol::DataTypeCodeEnum;

// Row-slot values are laid out as columnar ones, except where a converter
// says otherwise.
template <class Converter>
struct RowSlot {
  static TROBIX_Retcode convert(TROBIX_HostType hostType, const DatabaseValue& value, const HostValue& host,
                                const ConversionOptions& options) {
    return Converter::convert(hostType, value.data, value.size, host, options);
  }
};
template <>
struct RowSlot<DecimalOutputConverter<5>> {
  static TROBIX_Retcode convert(TROBIX_HostType hostType, const DatabaseValue& value, const HostValue& host,
                                const ConversionOptions& options) {
    return DecimalOutputConverter<5>::convertRowSlot(hostType, value.data, value.size, host, options);
  }
};

// Plain values answer NULL before the converter sees them; the other forms
// hand the payload on as it is.
template <class Converter>
TROBIX_Retcode convertWith(ConversionForm form, TROBIX_HostType hostType, const DatabaseValue& value,
                           const HostValue& host, const ConversionOptions& options) {
  if (form == ConversionForm::RowSlot) return RowSlot<Converter>::convert(hostType, value, host, options);
  if (form == ConversionForm::Columnar) return Converter::convert(hostType, value.data, value.size, host, options);
  const PlainPayload payload = Converter::plainPayload(value, options);
  if (payload.data == nullptr) {
    if (payload.isFailed()) return TROBIX_NOT_OK;
    *host.indicator = -1;
    return TROBIX_OK;
  }
  return Converter::convert(hostType, payload.data, payload.size, host, options);
}

// TROBIX_NOT_OK with `served` false when the form has no converter for `type`.
TROBIX_Retcode select(ConversionForm form, DataTypeCodeEnum type, TROBIX_HostType hostType,
                      const DatabaseValue& value, const HostValue& host, const ConversionOptions& options,
                      bool& served) {
  served = true;
  switch (outputConverterOf(type, form)) {
    case OutputConverterKind::SmallInt:
      return convertWith<SmallIntOutputConverter<2>>(form, hostType, value, host, options);
    case OutputConverterKind::Int:
      return convertWith<IntegerOutputConverter<3>>(form, hostType, value, host, options);
    case OutputConverterKind::Decimal:
      return convertWith<DecimalOutputConverter<5>>(form, hostType, value, host, options);
    case OutputConverterKind::Double:
      return convertWith<DoubleOutputConverter<7>>(form, hostType, value, host, options);
    case OutputConverterKind::Real:
      return convertWith<RealOutputConverter<6>>(form, hostType, value, host, options);
    case OutputConverterKind::String:
      return convertWith<StringOutputConverter<11>>(form, hostType, value, host, options);
    case OutputConverterKind::Binary:
      return convertWith<BinaryOutputConverter<12>>(form, hostType, value, host, options);
    case OutputConverterKind::KuvoStruct:
      return convertWith<BinaryOutputConverter<49>>(form, hostType, value, host, options);
    case OutputConverterKind::Boolean:
      return convertWith<BooleanOutputConverter<28>>(form, hostType, value, host, options);
    case OutputConverterKind::Longdate:
      return convertWith<LongdateOutputConverter<61>>(form, hostType, value, host, options);
    case OutputConverterKind::None:
      break;
  }
  served = false;
  return TROBIX_NOT_OK;
}

// A converter's failure is recorded without the types of the conversion,
// which only the dispatch knows. Out of line and cold, off the path of a
// conversion that succeeds.
[[gnu::noinline, gnu::cold]] void completeFailure(const ConversionOptions& options, DataTypeCodeEnum type,
                                                  TROBIX_HostType hostType) {
  if (options.error != nullptr && options.error->failed()) options.error->setTypes(type, hostType);
}

// Inlined into each form: a call of its own costs about as much as
// converting an integer.
[[gnu::always_inline]] inline TROBIX_Retcode dispatch(ConversionForm form, DataTypeCodeEnum type,
                                                      TROBIX_HostType hostType, const DatabaseValue& value,
                                                      const HostValue& host, const ConversionOptions& options,
                                                      bool& served) {
  if (options.delivered != nullptr) *options.delivered = -1;
  const TROBIX_Retcode rc = select(form, type, hostType, value, host, options, served);
  // An unserved type code (TROBIX_NOT_OK, nothing recorded) is no failure:
  // the plain form hands it to the translator.
  if (__builtin_expect(isConversionFailure(rc), 0) && served) completeFailure(options, type, hostType);
  return rc;
}

// A plain value of a type without converter and no translator to take it.
[[gnu::noinline, gnu::cold]] TROBIX_Retcode untranslatable(DataTypeCodeEnum type, TROBIX_HostType hostType,
                                                          const ConversionOptions& options) {
  const TROBIX_Retcode rc = conversionFailed(options, Conversion__ERR_CONVERSION_FAILED());
  completeFailure(options, type, hostType);
  return rc;
}

}  // namespace

void ConversionError::set(const viz::error_code& code, const char* value) {
  m_errorNo = code.error_no();
  m_typesOpen = true;
  m_kind = ConversionFailure::Other;
  if (m_errorNo == Conversion__ERR_CONVERSION_NOT_SUPPORTED().error_no()) m_kind = ConversionFailure::NotSupported;
  if (m_errorNo == Conversion__ERR_DATAOFFSET_UNSUPPORTED().error_no()) {
    m_kind = ConversionFailure::DataOffsetUnsupported;
  }
  if (m_errorNo == Conversion__ERR_NUMERIC_OVERFLOW().error_no()) m_kind = ConversionFailure::NumericOverflow;
  if (m_errorNo == Conversion__ERR_INVALID_NUMERIC_VALUE().error_no()) {
    m_kind = ConversionFailure::InvalidNumericValue;
  }
  m_returnCode = m_kind == ConversionFailure::NumericOverflow ? TROBIX_OVERFLOW : TROBIX_NOT_OK;
  m_valueAvailable = value != nullptr;
  if (value != nullptr) {
    const std::size_t n = strnlen(value, kMaxValueLength);
    std::memcpy(m_value, value, n);
    m_value[n] = '\0';
  }
}

void ConversionError::setTypes(DataTypeCodeEnum sourceType, TROBIX_HostType targetType) {
  if (!m_typesOpen) return;
  m_typesOpen = false;
  m_sourceType = sourceType;
  m_targetType = targetType;
}

TROBIX_Retcode convertDatabaseToHostValue(DataTypeCodeEnum type, const DatabaseValue& value, TROBIX_HostType hostType,
                                          const HostValue& host, const ConversionOptions& options) {
  bool served = false;
  const TROBIX_Retcode rc = dispatch(ConversionForm::Plain, type, hostType, value, host, options, served);
  if (served) return rc;
  if (options.translator == nullptr || options.citem == nullptr) return untranslatable(type, hostType, options);
  return options.translator->translateOutput(value, hostType, host, options, *options.citem);
}

namespace {

// The image layouts' LONGDATE converter makes only the timestamp structure;
// the classic rows' translator also makes text, a date and a time of the
// same 8 bytes, which a cell holds in host order as a classic value does.
// Every layout reads a value alike, so the other host types go to it.
bool imageLongdateForTranslator(DataTypeCodeEnum type, TROBIX_HostType hostType, const ConversionOptions& options) {
  return type == Communication::Protocol::TypeCode_LONGDATE && hostType != TROBIX_HOSTTYPE_ODBCTIMESTAMP &&
         options.translator != nullptr && options.citem != nullptr;
}

}  // namespace

TROBIX_Retcode convertRowSlotDatabaseToHostValue(DataTypeCodeEnum type, const DatabaseValue& value,
                                                 TROBIX_HostType hostType, const HostValue& host,
                                                 const ConversionOptions& options) {
  if (imageLongdateForTranslator(type, hostType, options)) {
    return options.translator->translateOutput(value, hostType, host, options, *options.citem);
  }
  bool served = false;
  return dispatch(ConversionForm::RowSlot, type, hostType, value, host, options, served);
}

TROBIX_Retcode convertColumnarDatabaseToHostValue(DataTypeCodeEnum type, const DatabaseValue& value,
                                                  TROBIX_HostType hostType, const HostValue& host,
                                                  const ConversionOptions& options) {
  if (imageLongdateForTranslator(type, hostType, options)) {
    return options.translator->translateOutput(value, hostType, host, options, *options.citem);
  }
  bool served = false;
  return dispatch(ConversionForm::Columnar, type, hostType, value, host, options, served);
}

namespace {

// UTF-8 or CESU-8 sequences in `n` bytes, stopping, in a truncated buffer,
// at the first zero byte and before a sequence that was not delivered whole.
// A character above U+FFFF counts two: its 4-byte UTF-8 sequence, or its two
// 3-byte CESU-8 sequences one each. Used only where the conversion reported
// nothing (see ConversionOptions::delivered).
TROBIX_Length countUtf8Units(const unsigned char* p, TROBIX_Length n, bool stopAtZero) {
  TROBIX_Length units = 0;
  TROBIX_Length i = 0;
  // Eight ASCII bytes at a time, none of them zero where a zero ends the text.
  for (; n - i >= 8; i += 8, units += 8) {
    std::uint64_t word;
    std::memcpy(&word, p + i, 8);
    if ((word & 0x8080808080808080ull) != 0) break;
    if (stopAtZero && ((word - 0x0101010101010101ull) & ~word & 0x8080808080808080ull) != 0) break;
  }
  while (i < n) {
    const unsigned b = p[i];
    if (stopAtZero && b == 0) break;
    TROBIX_Length len = 1;
    if (b < 0x80) {
      len = 1;
    } else if (b < 0xC0) {
      break;
    } else if (b < 0xE0) {
      len = 2;
    } else if (b < 0xF0) {
      len = 3;
    } else if (b < 0xF8) {
      len = 4;
    } else if (b < 0xFC) {
      len = 5;
    } else {
      len = 6;
    }
    if (i + len > n) break;
    units += len == 4 ? 2 : 1;
    i += len;
  }
  return units;
}

// Binary values (hexadecimal text included) are read piece by piece, counting bytes.
bool isBinarySource(const ConversionOptions& options) {
  return options.valueMetaData != nullptr && isByteConverted(options.valueMetaData->getDataType());
}

TROBIX_Length countUcs4Units(const unsigned char* p, TROBIX_Length n, bool bigEndian) {
  TROBIX_Length units = 0;
  for (TROBIX_Length i = 0; i + 4 <= n; i += 4) {
    const std::uint32_t c = bigEndian ? (std::uint32_t{p[i]} << 24) | (std::uint32_t{p[i + 1]} << 16) |
                                            (std::uint32_t{p[i + 2]} << 8) | p[i + 3]
                                      : (std::uint32_t{p[i + 3]} << 24) | (std::uint32_t{p[i + 2]} << 16) |
                                            (std::uint32_t{p[i + 1]} << 8) | p[i];
    units += c > 0xFFFF ? 2 : 1;
  }
  return units;
}

}  // namespace

TROBIX_Length getHostValueDataLength(TROBIX_HostType hostType, const HostValue& host, const ConversionOptions& options,
                                     bool truncated) {
  if (host.indicator == nullptr || *host.indicator == -1) return 0;
  if (options.delivered != nullptr && *options.delivered >= 0) return *options.delivered;
  TROBIX_Length terminator = 0;
  switch (hostType) {
    case TROBIX_HOSTTYPE_BINARY:
      break;
    case TROBIX_HOSTTYPE_ASCII:
    case TROBIX_HOSTTYPE_UTF8:
    case TROBIX_HOSTTYPE_CESU8:
      terminator = 1;
      break;
    case TROBIX_HOSTTYPE_UCS2_BE:
    case TROBIX_HOSTTYPE_UCS2_LE:
      terminator = 2;
      break;
    case TROBIX_HOSTTYPE_UCS4_BE:
    case TROBIX_HOSTTYPE_UCS4_LE:
      terminator = 4;
      break;
    default:
      return 0;
  }
  if (!options.terminateString || hostType == TROBIX_HOSTTYPE_BINARY) terminator = 0;
  const unsigned char* p = static_cast<const unsigned char*>(host.data);
  if (isBinarySource(options)) {
    // Raw bytes carry no terminator; hexadecimal text has two digits a
    // byte, and a cut piece holds whole bytes only.
    if (hostType == TROBIX_HOSTTYPE_ASCII) {
      const TROBIX_Length digits = truncated ? host.length - terminator : *host.indicator;
      return digits > 0 ? digits / 2 : 0;
    }
    const TROBIX_Length bytes = truncated ? host.length : *host.indicator;
    return bytes > 0 ? bytes : 0;
  }
  TROBIX_Length n = *host.indicator;
  if (truncated) n = host.length < terminator ? 0 : host.length - terminator;
  if (n <= 0) return 0;
  switch (hostType) {
    case TROBIX_HOSTTYPE_UTF8:
    case TROBIX_HOSTTYPE_CESU8:
      return countUtf8Units(p, n, truncated);
    case TROBIX_HOSTTYPE_UCS2_BE:
    case TROBIX_HOSTTYPE_UCS2_LE:
      return n / 2;
    case TROBIX_HOSTTYPE_UCS4_BE:
    case TROBIX_HOSTTYPE_UCS4_LE:
      return countUcs4Units(p, n - n % 4, hostType == TROBIX_HOSTTYPE_UCS4_BE);
    default:
      return n;
  }
}

}  // namespace DataConversion
}  // namespace Conversion
}  // namespace TROBIX
