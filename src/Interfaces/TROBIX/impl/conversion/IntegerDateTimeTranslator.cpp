/*
 * Moves values between host variables and a 4-byte little-endian stored integer that counts days
 * or seconds. Integer input is checked against the range of the type and only then appended as a
 * field, while integer output is checked only against the range of the host type. Text input in
 * any encoding ends in one shared parser, steered by the date or time form the derived class
 * reports. Text output has the derived class format plain characters first, and a shared writer
 * then widens, terminates or truncates them for the host buffer. The methods are const and pass
 * results through their arguments, with errors recorded on the item.
 */
#include "Interfaces/TROBIX/impl/conversion/IntegerDateTimeTranslator.hpp"

#include "Interfaces/TROBIX/impl/conversion/DateTimeEncoding.hpp"
#include "Interfaces/TROBIX/impl/conversion/HostIntegers.hpp"
#include "Interfaces/TROBIX/impl/conversion/TextOutput.hpp"
#include "Interfaces/TROBIX/impl/errortrace/Error.hpp"
#include "api/Communication/Protocol/DataTypeCode.hpp"

namespace TROBIX {
namespace Conversion {

// Gives the upper bound that fromInteger accepts. DAYDATE and DATE share the day limit, and any
// other type code falls through to the seconds limit, so a further date type would have to be
// added to this test. The value one above the result already reads as NULL: 3652062 for days,
// 86402 for seconds.
std::int32_t IntegerDateTimeTranslator::maxStoredValue() const {
  const int type = getDataType();
  return type == Communication::Protocol::TypeCode_DAYDATE || type == Communication::Protocol::TypeCode_DATE
             ? DateTime::kDayDateNullUpper - 1
             : DateTime::kSecondTimeNullUpper - 1;
}

// The length is fixed at 4 because the stored integer has no length prefix; readdata must point at
// four readable bytes.
void IntegerDateTimeTranslator::traceReadData(const unsigned char* readdata, TranslatorItem& citem) const {
  traceSourceData(citem, readdata, 4);
}

// Does no range check of its own, so a value such as 0 would go out as NULL. fromInteger checks
// before it calls this.
TROBIX_Retcode IntegerDateTimeTranslator::addIntegerParameter(ParametersPart& datapart, TranslatorItem& citem,
                                                              std::int32_t value) const {
  TROBIX_TRACE_METHOD(&citem, "IntegerDateTimeTranslator::addIntegerParameter");
  traceArgument(TROBIX_TRACE_FRAME, "value", value);
  // Going through the unsigned type keeps the shifts well defined for negative values, and writing
  // byte by byte gives the same order on any host. For example 719165 is 0x000AF93D and becomes 3D
  // F9 0A 00.
  const std::uint32_t v = static_cast<std::uint32_t>(value);
  const unsigned char bytes[4] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
                                  static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 24)};
  // The type code sent is the translator's own, narrowed to one byte; it precedes the four value
  // bytes, so a whole field takes five bytes.
  return traceReturn(putFixedField(datapart, citem, static_cast<std::uint8_t>(getDataType()), bytes, 4,
                                   TROBIX_HOSTTYPE_INT8),
                     TROBIX_TRACE_FRAME);
}

// Shared body of the integer translateOutput overloads. The check is against T alone and not
// against the values of the date or time type, so a stored -5 reaches a signed host variable
// unchanged.
template <class T>
TROBIX_Retcode IntegerDateTimeTranslator::toInteger(const unsigned char* readdata, T& data,
                                                    TROBIX_Length* lengthindicator, TranslatorItem& citem,
                                                    TROBIX_HostType hosttype) const {
  TROBIX_TRACE_METHOD(&citem, "IntegerDateTimeTranslator::translateOutput");
  // Held in a signed 64-bit variable so that one comparison serves signed and unsigned T alike: a
  // negative value stays negative and is refused for an unsigned target instead of turning into a
  // huge number.
  const std::int64_t v = DateTime::readStored32(readdata);
  if (!impl::fitsHostInteger<T>(v)) {
    char text[32];
    // The cast to int loses nothing, since the value came from 32 bits.
    impl::hostIntegerText(static_cast<int>(v), text);
    // Source type comes first and target type second here; fromInteger passes the two names the
    // other way round because its conversion runs from host to database.
    citem.getError().setRuntimeError(citem, TROBIX_ERR_NUMERIC_OVERFLOW_ISSS, static_cast<int>(m_index),
                                     getDataTypeName(), hosttype_tostr(hosttype), text);
    return traceReturn(TROBIX_OVERFLOW, TROBIX_TRACE_FRAME);
  }
  // Reached only after the check, so on overflow both data and the length indicator keep what the
  // caller had in them.
  data = static_cast<T>(v);
  if (lengthindicator != nullptr) *lengthindicator = sizeof(T);
  return traceReturn(TROBIX_OK, TROBIX_TRACE_FRAME);
}

// An integer outside the type's values would be read back as NULL or as no
// date or time at all; the unsigned 32-bit ones never wrap into negatives.
template <class T>
TROBIX_Retcode IntegerDateTimeTranslator::fromInteger(ParametersPart& datapart, TranslatorItem& citem, T value,
                                                      TROBIX_HostType hosttype) const {
  TROBIX_TRACE_METHOD(&citem, "IntegerDateTimeTranslator::translateInput");
  // The comparison is made on the original host type, before any narrowing. An unsigned 4294967295
  // cast first would look like -1, and the error text would then show a number the caller never
  // passed.
  if (!impl::hostIntegerWithin(value, 1, maxStoredValue())) {
    char text[32];
    impl::hostIntegerText(value, text);
    citem.getError().setRuntimeError(citem, TROBIX_ERR_NUMERIC_OVERFLOW_ISSS, static_cast<int>(m_index),
                                     hosttype_tostr(hosttype), getDataTypeName(), text);
    return traceReturn(TROBIX_OVERFLOW, TROBIX_TRACE_FRAME);
  }
  // The cast cannot change the value, as the upper bound is far below the 32-bit limit. On the
  // overflow path above nothing has been added to the part.
  return traceReturn(addIntegerParameter(datapart, citem, static_cast<std::int32_t>(value)), TROBIX_TRACE_FRAME);
}

// Generates the output and input overload for one host type as thin calls into the two templates,
// which keeps the range rules in one place. HOSTTYPE must match T, because it is the name the
// error message gives. The WriteLOB argument is ignored: a five-byte field is written in one go.
#define TROBIX_INTEGER_DATETIME_CONVERSIONS(T, HOSTTYPE)                                                         \
  TROBIX_Retcode IntegerDateTimeTranslator::translateOutput(const unsigned char* readdata, T& data,             \
                                                            TROBIX_Length* lengthindicator,                      \
                                                            TranslatorItem& citem) const {                       \
    return toInteger(readdata, data, lengthindicator, citem, HOSTTYPE);                                          \
  }                                                                                                              \
  TROBIX_Retcode IntegerDateTimeTranslator::translateInput(ParametersPart& datapart, TranslatorItem& citem,     \
                                                           const T& value, WriteLOB*) const {                    \
    return fromInteger(datapart, citem, value, HOSTTYPE);                                                        \
  }
// One line for each pair of integer overloads the header declares; a line left out would leave a
// declared override without a definition.
TROBIX_INTEGER_DATETIME_CONVERSIONS(signed char, TROBIX_HOSTTYPE_INT1)
TROBIX_INTEGER_DATETIME_CONVERSIONS(short, TROBIX_HOSTTYPE_INT2)
TROBIX_INTEGER_DATETIME_CONVERSIONS(int, TROBIX_HOSTTYPE_INT4)
TROBIX_INTEGER_DATETIME_CONVERSIONS(std::int64_t, TROBIX_HOSTTYPE_INT8)
TROBIX_INTEGER_DATETIME_CONVERSIONS(unsigned char, TROBIX_HOSTTYPE_UINT1)
TROBIX_INTEGER_DATETIME_CONVERSIONS(unsigned short, TROBIX_HOSTTYPE_UINT2)
TROBIX_INTEGER_DATETIME_CONVERSIONS(unsigned int, TROBIX_HOSTTYPE_UINT4)
TROBIX_INTEGER_DATETIME_CONVERSIONS(std::uint64_t, TROBIX_HOSTTYPE_UINT8)
#undef TROBIX_INTEGER_DATETIME_CONVERSIONS

// ---- Text ----

template <int N>
TROBIX_Retcode IntegerDateTimeTranslator::textInput(ParametersPart& datapart, TranslatorItem& citem,
                                                    const unsigned char* data, const TROBIX_Length* lengthindicator,
                                                    TROBIX_Length datalength, bool terminate,
                                                    TROBIX_HostType hosttype) const {
  // Times have no digit-only form: a bare HHMMSS goes to the parser.
  const DateTimeTextForm form = textForm();
  // For a date the content decides: 19700101 is taken as eight Kuvo digits and written as the
  // legacy field, while 1970-01-01 goes to the parser and yields the 4-byte integer. N is the
  // encoding number that tells the reader how to step through the bytes.
  return dateTimeTextInput<N>(*this, form, form == DateTimeTextForm::Time ? KuvoDigits::Never : KuvoDigits::ByContent,
                              datapart, citem, data, lengthindicator, datalength, terminate, hosttype);
}

// Works in two stages: the derived class produces single-byte text, then the writer converts it to
// the requested unit. The unit travels as a plain int since that is how the header declares it,
// and each caller casts from TextUnit.
TROBIX_Retcode IntegerDateTimeTranslator::textOutput(const unsigned char* readdata, char* data,
                                                     TROBIX_Length datalength, TROBIX_Length* lengthindicator,
                                                     bool terminate, int unit, TROBIX_HostType hosttype,
                                                     TranslatorItem& citem) const {
  const impl::TextUnit textunit = static_cast<impl::TextUnit>(unit);
  char text[64];
  // The formatter is told the buffer length and the unit size up front, because some forms refuse
  // a buffer by its size in characters. With 14 bytes and 2-byte units, for instance, only seven
  // characters fit.
  const int n =
      formatText(readdata, text, datalength, static_cast<TROBIX_Length>(impl::unitSize(textunit)), hosttype, citem);
  // formatText has already recorded the reason, so no second error is set, and the host buffer and
  // indicator are left alone.
  if (n < 0) return TROBIX_NOT_OK;
  // A buffer too small for the formatted text is not an error here: ten ASCII bytes with a
  // terminator receive 1970-01-0 and a zero byte, the indicator says 10, and the result is
  // TROBIX_DATA_TRUNC.
  return impl::writeFormattedOutput(text, n, data, datalength, lengthindicator, terminate, textunit);
}

// Written out by hand rather than by the macro below because its signature has one more flag, the
// 7-bit one, which is ignored.
TROBIX_Retcode IntegerDateTimeTranslator::translateAsciiInput(ParametersPart& datapart, TranslatorItem& citem,
                                                              const unsigned char* data, const TROBIX_Length* ind,
                                                              TROBIX_Length datalength, bool terminate, bool) const {
  TROBIX_TRACE_METHOD(&citem, "IntegerDateTimeTranslator::translateAsciiInput");
  return traceReturn(textInput<1>(datapart, citem, data, ind, datalength, terminate, TROBIX_HOSTTYPE_ASCII),
                     TROBIX_TRACE_FRAME);
}

// Builds the remaining text input methods, which differ only in encoding number and host type. The
// method name is turned into a string for the trace.
#define TROBIX_INTEGER_DATETIME_TEXT_INPUT(NAME, N, HOSTTYPE)                                                  \
  TROBIX_Retcode IntegerDateTimeTranslator::NAME(ParametersPart& datapart, TranslatorItem& citem,             \
                                                 const unsigned char* data, const TROBIX_Length* ind,         \
                                                 TROBIX_Length datalength, bool terminate) const {            \
    TROBIX_TRACE_METHOD(&citem, "IntegerDateTimeTranslator::" #NAME);                                         \
    return traceReturn(textInput<N>(datapart, citem, data, ind, datalength, terminate, HOSTTYPE),             \
                       TROBIX_TRACE_FRAME);                                                                    \
  }
// The number and the host type must describe the same byte order: 2 and 8 are big-endian, 3 and 9
// little-endian. A mismatch would decode the text wrongly while errors named another encoding.
TROBIX_INTEGER_DATETIME_TEXT_INPUT(translateUTF8Input, 4, TROBIX_HOSTTYPE_UTF8)
TROBIX_INTEGER_DATETIME_TEXT_INPUT(translateUCS2BEInput, 2, TROBIX_HOSTTYPE_UCS2)
TROBIX_INTEGER_DATETIME_TEXT_INPUT(translateUCS2LEInput, 3, TROBIX_HOSTTYPE_UCS2_SWAPPED)
TROBIX_INTEGER_DATETIME_TEXT_INPUT(translateUCS4LEInput, 9, TROBIX_HOSTTYPE_UCS4_LE)
TROBIX_INTEGER_DATETIME_TEXT_INPUT(translateUCS4BEInput, 8, TROBIX_HOSTTYPE_UCS4_BE)
#undef TROBIX_INTEGER_DATETIME_TEXT_INPUT

TROBIX_Retcode IntegerDateTimeTranslator::translateAsciiOutput(const unsigned char* readdata, char* data,
                                                               TROBIX_Length datalength, TROBIX_Length* ind,
                                                               bool terminate, bool, TranslatorItem& citem,
                                                               unsigned int* mappedchars) const {
  // The 7-bit flag is unnamed and has no effect, since the formatted text consists of ASCII
  // characters anyway.
  TROBIX_TRACE_METHOD(&citem, "IntegerDateTimeTranslator::translateAsciiOutput");
  const TROBIX_Retcode rc = textOutput(readdata, data, datalength, ind, terminate,
                                       static_cast<int>(impl::TextUnit::Ascii), TROBIX_HOSTTYPE_ASCII, citem);
  // No character needs a substitute, so the count is zero, for truncated output as well. After a
  // failure it stays untouched, and callers with no interest in it pass null.
  if (rc != TROBIX_NOT_OK && mappedchars != nullptr) *mappedchars = 0;
  return traceReturn(rc, TROBIX_TRACE_FRAME);
}

// ASCII text has the same bytes in UTF-8, so the ASCII method does the work. Trace entries and
// errors therefore carry the ASCII method name and host type, and no mapped character count is
// asked for.
TROBIX_Retcode IntegerDateTimeTranslator::translateUTF8Output(const unsigned char* readdata, char* data,
                                                              TROBIX_Length datalength, TROBIX_Length* ind,
                                                              bool terminate, TranslatorItem& citem) const {
  return translateAsciiOutput(readdata, data, datalength, ind, terminate, false, citem, nullptr);
}

// One flag picks both the unit that is written and the host type named in errors, so the two
// choices have to stay in step.
TROBIX_Retcode IntegerDateTimeTranslator::translateUCS2Output(const unsigned char* readdata, char* data,
                                                              bool littleendian, TROBIX_Length datalength,
                                                              TROBIX_Length* ind, bool terminate,
                                                              TranslatorItem& citem) const {
  TROBIX_TRACE_METHOD(&citem, "IntegerDateTimeTranslator::translateUCS2Output");
  const impl::TextUnit unit = littleendian ? impl::TextUnit::UCS2LE : impl::TextUnit::UCS2BE;
  return traceReturn(textOutput(readdata, data, datalength, ind, terminate, static_cast<int>(unit),
                                littleendian ? TROBIX_HOSTTYPE_UCS2_SWAPPED : TROBIX_HOSTTYPE_UCS2, citem),
                     TROBIX_TRACE_FRAME);
}

// Each character takes four bytes, so an untruncated date such as 9999-12-31 needs 40 bytes before
// any terminator.
TROBIX_Retcode IntegerDateTimeTranslator::translateUCS4LEOutput(const unsigned char* readdata, char* data,
                                                                TROBIX_Length datalength, TROBIX_Length* ind,
                                                                bool terminate, TranslatorItem& citem) const {
  TROBIX_TRACE_METHOD(&citem, "IntegerDateTimeTranslator::translateUCS4LEOutput");
  return traceReturn(textOutput(readdata, data, datalength, ind, terminate,
                                static_cast<int>(impl::TextUnit::UCS4LE), TROBIX_HOSTTYPE_UCS4_LE, citem),
                     TROBIX_TRACE_FRAME);
}

// Differs from the little-endian method only in the unit and the host type.
TROBIX_Retcode IntegerDateTimeTranslator::translateUCS4BEOutput(const unsigned char* readdata, char* data,
                                                                TROBIX_Length datalength, TROBIX_Length* ind,
                                                                bool terminate, TranslatorItem& citem) const {
  TROBIX_TRACE_METHOD(&citem, "IntegerDateTimeTranslator::translateUCS4BEOutput");
  return traceReturn(textOutput(readdata, data, datalength, ind, terminate,
                                static_cast<int>(impl::TextUnit::UCS4BE), TROBIX_HOSTTYPE_UCS4_BE, citem),
                     TROBIX_TRACE_FRAME);
}

}  // namespace Conversion
}  // namespace TROBIX
