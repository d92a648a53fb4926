/*
 * Converts between the stored 64-bit number and host integers or timestamp, date and time
 * structures. On output an integer receives the stored number itself, while the structures receive
 * parts of the decoded timestamp. On input, integers and timestamps are checked and then written
 * by addLongdateParameter under the column's own type, whereas date and time structures become
 * four-byte legacy fields with their own type codes. A refused value records a runtime error on
 * the item and returns before a field is added. The constructors read the Kuvo format and the SQL
 * mode from the item, and later calls work with those copies.
 */
#include "Interfaces/TROBIX/impl/conversion/LongdateTranslator.hpp"

#include <limits>

#include "Interfaces/TROBIX/impl/conversion/DateTimeEncoding.hpp"
#include "Interfaces/TROBIX/impl/conversion/DateTimeParsing.hpp"
#include "Interfaces/TROBIX/impl/conversion/HostIntegers.hpp"
#include "Interfaces/TROBIX/impl/conversion/LegacyDateTimeFields.hpp"
#include "Interfaces/TROBIX/impl/conversion/TextOutput.hpp"
#include "Interfaces/TROBIX/impl/errortrace/Error.hpp"
#include "api/Communication/Protocol/DataTypeCode.hpp"
#include "api/Communication/Protocol/RawLayout.hpp"

namespace TROBIX {
namespace Conversion {

namespace {

// Widening of the host integers; an unsigned 64-bit value beyond the signed
// range stays out of range (it is no LONGDATE value either way).
template <class T>
bool widen(T value, std::int64_t& out) {
  // The test for signedness comes first because a negative number cast to unsigned would look
  // huge. Negative values pass through here and are refused by the caller's lower bound; an
  // unsigned 2^63 stops here, as the cast below would not keep its value.
  if (!std::numeric_limits<T>::is_signed && static_cast<std::uint64_t>(value) >
                                                  static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    return false;
  }
  out = static_cast<std::int64_t>(value);
  return true;
}

// The range tests come first, so is_valid_day is asked about months 1 to 12 alone. The year is not
// limited here; acceptTimestamp does that.
bool validDate(int year, int month, int day) {
  return month >= 1 && month <= 12 && day >= 1 && day <= 31 && DateTime::is_valid_day(day, month, year);
}

// A time of day as a timestamp holds it: the ticks would carry hour 25 or a
// fraction of a second beyond 999,999,999 ns into another value. The end of
// the day, exactly 24:00:00, is the next day's midnight and folds into it.
bool validTimeOfDay(const SQL_TIMESTAMP_STRUCT& ts) {
  // The fraction is not part of SQL_TIME_STRUCT and is checked separately. It is unsigned, so an
  // upper bound is enough: 24:00:00 passes with fraction 0 and fails with fraction 1.
  const SQL_TIME_STRUCT time{ts.hour, ts.minute, ts.second};
  return time_valid(time) && ts.fraction <= (ts.hour == 24 ? 0u : 999999999u);
}

}  // namespace

// For a result column. The Kuvo format applies when the item asks for it and does not also disable
// it; packed decimals are accepted in one SQL mode alone.
LongdateTranslator::LongdateTranslator(unsigned int index, const Communication::Protocol::RawResultSetMetaData& entry,
                                       const ColumnNames& names, TranslatorItem& citem)
    : Translator(index, entry, names, citem),
      m_kuvotimeformat(citem.getKuvoTimeFormat() && !citem.getDisableKuvoTime()),
      m_acceptdecimals(citem.getClientSqlMode() == TranslatorItem::kSqlModeZemkalo) {}

// For a parameter, which has an output index as well. The two settings must be derived just as in
// the constructor above, or input and output of one connection would follow different rules.
LongdateTranslator::LongdateTranslator(unsigned int index, unsigned int outputindex,
                                       const Communication::Protocol::RawParameterMetaData& entry,
                                       const NameBytes& name, TranslatorItem& citem)
    : Translator(index, outputindex, entry, name, citem),
      m_kuvotimeformat(citem.getKuvoTimeFormat() && !citem.getDisableKuvoTime()),
      m_acceptdecimals(citem.getClientSqlMode() == TranslatorItem::kSqlModeZemkalo) {}

// The output conversions in this file do not look for NULL themselves: they would hand out the
// NULL number or decode it, so this has to be asked first.
bool LongdateTranslator::isNull(const unsigned char* readdata, TranslatorItem&) const {
  return DateTime::isLongdateNull(DateTime::readStored64(readdata));
}

// Eight bytes is the width of the stored value, the same for LONGDATE and SECONDDATE.
void LongdateTranslator::traceReadData(const unsigned char* readdata, TranslatorItem& citem) const {
  traceSourceData(citem, readdata, 8);
}

// The text is built in a local buffer of ample size and then copied within the limits of the
// caller's. The text output calls this and treats a result of size or more as a cut text.
int LongdateTranslator::formatTimestamp(char* buffer, std::size_t size, const SQL_TIMESTAMP_STRUCT& ts) const {
  char text[64];
  return impl::copyFormatted(buffer, size, text, impl::timestampText(text, ts, true, true));
}

// Expects a value already checked against the type's range, because it writes whatever it is
// given. The host type is passed on to putFixedField and does not change the bytes.
TROBIX_Retcode LongdateTranslator::addLongdateParameter(ParametersPart& datapart, TranslatorItem& citem,
                                                        std::int64_t value, TROBIX_HostType hosttype) const {
  TROBIX_TRACE_METHOD(&citem, "LongdateTranslator::addLongdateParameter");
  traceArgument(TROBIX_TRACE_FRAME, "value", value);
  unsigned char bytes[8];
  const std::uint64_t v = static_cast<std::uint64_t>(value);
  // Little-endian, as the host is (the wire views insist on it): one store.
  Communication::Protocol::impl::store(bytes, v);
  // The type code is the column's own, so the same code writes a LONGDATE or a SECONDDATE field.
  return traceReturn(putFixedField(datapart, citem, static_cast<std::uint8_t>(getDataType()), bytes, 8, hosttype),
                     TROBIX_TRACE_FRAME);
}

// ---- Output ----

template <class T>
TROBIX_Retcode LongdateTranslator::toInteger(const unsigned char* readdata, T& data, TROBIX_Length* lengthindicator,
                                             TranslatorItem& citem, TROBIX_HostType hosttype) const {
  // The trace names the public overload, since this template is the shared body behind the integer
  // forms.
  TROBIX_TRACE_METHOD(&citem, "LongdateTranslator::translateOutput");
  const std::int64_t v = DateTime::readStored64(readdata);
  // Checked before anything is stored, so data and indicator keep their old contents on overflow.
  // Even the smaller SECONDDATE numbers need 64 bits for present dates: 63846267073 for 2024-03-15
  // 10:11:12 is beyond an unsigned int.
  if (!impl::fitsHostInteger<T>(v)) {
    char text[32];
    impl::hostIntegerText(v, text);
    // The message names the source type first and the target second, so the column type precedes
    // the host type here and follows it in fromInteger.
    citem.getError().setRuntimeError(citem, TROBIX_ERR_NUMERIC_OVERFLOW_ISSS, static_cast<int>(m_index),
                                     getDataTypeName(), hosttype_tostr(hosttype), text);
    return traceReturn(TROBIX_OVERFLOW, TROBIX_TRACE_FRAME);
  }
  data = static_cast<T>(v);
  if (lengthindicator != nullptr) *lengthindicator = sizeof(T);
  return traceReturn(TROBIX_OK, TROBIX_TRACE_FRAME);
}

// One overload for each integer type, selected by the type of data. HOSTTYPE serves the error
// message alone and must match T for the message to be right.
#define TROBIX_LONGDATE_INTEGER_OUTPUT(T, HOSTTYPE)                                                             \
  TROBIX_Retcode LongdateTranslator::translateOutput(const unsigned char* readdata, T& data,                    \
                                                     TROBIX_Length* lengthindicator, TranslatorItem& citem) const { \
    return toInteger(readdata, data, lengthindicator, citem, HOSTTYPE);                                         \
  }
TROBIX_LONGDATE_INTEGER_OUTPUT(signed char, TROBIX_HOSTTYPE_INT1)
TROBIX_LONGDATE_INTEGER_OUTPUT(short, TROBIX_HOSTTYPE_INT2)
TROBIX_LONGDATE_INTEGER_OUTPUT(int, TROBIX_HOSTTYPE_INT4)
TROBIX_LONGDATE_INTEGER_OUTPUT(std::int64_t, TROBIX_HOSTTYPE_INT8)
TROBIX_LONGDATE_INTEGER_OUTPUT(unsigned char, TROBIX_HOSTTYPE_UINT1)
TROBIX_LONGDATE_INTEGER_OUTPUT(unsigned short, TROBIX_HOSTTYPE_UINT2)
TROBIX_LONGDATE_INTEGER_OUTPUT(unsigned int, TROBIX_HOSTTYPE_UINT4)
TROBIX_LONGDATE_INTEGER_OUTPUT(std::uint64_t, TROBIX_HOSTTYPE_UINT8)
#undef TROBIX_LONGDATE_INTEGER_OUTPUT

TROBIX_Retcode LongdateTranslator::translateOutput(const unsigned char* readdata, SQL_TIMESTAMP_STRUCT& data,
                                                   TROBIX_Length* lengthindicator, TranslatorItem& citem) const {
  TROBIX_TRACE_METHOD(&citem, "LongdateTranslator::translateOutput");
  // There is no failing path, and the text output relies on this by ignoring the return code.
  data = DateTime::decodeLongdate(DateTime::readStored64(readdata));
  if (lengthindicator != nullptr) *lengthindicator = sizeof data;
  return traceReturn(TROBIX_OK, TROBIX_TRACE_FRAME);
}

TROBIX_Retcode LongdateTranslator::translateOutput(const unsigned char* readdata, SQL_DATE_STRUCT& data,
                                                   TROBIX_Length* lengthindicator, TranslatorItem& citem) const {
  TROBIX_TRACE_METHOD(&citem, "LongdateTranslator::translateOutput");
  // The whole timestamp is decoded and its time of day dropped; this counts as success, not as
  // truncation.
  const SQL_TIMESTAMP_STRUCT ts = DateTime::decodeLongdate(DateTime::readStored64(readdata));
  data.year = ts.year;
  data.month = ts.month;
  data.day = ts.day;
  if (lengthindicator != nullptr) *lengthindicator = sizeof data;
  return traceReturn(TROBIX_OK, TROBIX_TRACE_FRAME);
}

TROBIX_Retcode LongdateTranslator::translateOutput(const unsigned char* readdata, SQL_TIME_STRUCT& data,
                                                   TROBIX_Length* lengthindicator, TranslatorItem& citem) const {
  TROBIX_TRACE_METHOD(&citem, "LongdateTranslator::translateOutput");
  // The date and the fraction are dropped, as SQL_TIME_STRUCT has no place for them;
  // 10:11:12.1234567 gives 10:11:12 and TROBIX_OK.
  const SQL_TIMESTAMP_STRUCT ts = DateTime::decodeLongdate(DateTime::readStored64(readdata));
  data.hour = ts.hour;
  data.minute = ts.minute;
  data.second = ts.second;
  if (lengthindicator != nullptr) *lengthindicator = sizeof data;
  return traceReturn(TROBIX_OK, TROBIX_TRACE_FRAME);
}

// ---- Input ----

// A host integer is the stored value itself; one that is a NULL value or
// outside the type's range would be read back as NULL or as no date.
template <class T>
TROBIX_Retcode LongdateTranslator::fromInteger(ParametersPart& datapart, TranslatorItem& citem, T value,
                                               TROBIX_HostType hosttype) const {
  TROBIX_TRACE_METHOD(&citem, "LongdateTranslator::translateInput");
  std::int64_t v = 0;
  // The order matters: v is meaningful only once widen has succeeded. Zero and negative numbers
  // fail the lower bound, and the upper bound depends on the column type.
  if (!widen(value, v) || v < 1 || v > maxStoredValue()) {
    char text[32];
    // The text is made from the caller's value, not from v, so a number that could not be widened
    // is still shown as it was given.
    impl::hostIntegerText(value, text);
    citem.getError().setRuntimeError(citem, TROBIX_ERR_NUMERIC_OVERFLOW_ISSS, static_cast<int>(m_index),
                                     hosttype_tostr(hosttype), getDataTypeName(), text);
    return traceReturn(TROBIX_OVERFLOW, TROBIX_TRACE_FRAME);
  }
  return traceReturn(addLongdateParameter(datapart, citem, v, hosttype), TROBIX_TRACE_FRAME);
}

// The LOB writer of the common signature is not used, since an integer is written at once as a
// whole field.
#define TROBIX_LONGDATE_INTEGER_INPUT(T, HOSTTYPE)                                                          \
  TROBIX_Retcode LongdateTranslator::translateInput(ParametersPart& datapart, TranslatorItem& citem,        \
                                                    const T& value, WriteLOB*) const {                      \
    return fromInteger(datapart, citem, value, HOSTTYPE);                                                   \
  }
TROBIX_LONGDATE_INTEGER_INPUT(signed char, TROBIX_HOSTTYPE_INT1)
TROBIX_LONGDATE_INTEGER_INPUT(short, TROBIX_HOSTTYPE_INT2)
TROBIX_LONGDATE_INTEGER_INPUT(int, TROBIX_HOSTTYPE_INT4)
TROBIX_LONGDATE_INTEGER_INPUT(std::int64_t, TROBIX_HOSTTYPE_INT8)
TROBIX_LONGDATE_INTEGER_INPUT(unsigned char, TROBIX_HOSTTYPE_UINT1)
TROBIX_LONGDATE_INTEGER_INPUT(unsigned short, TROBIX_HOSTTYPE_UINT2)
TROBIX_LONGDATE_INTEGER_INPUT(unsigned int, TROBIX_HOSTTYPE_UINT4)
TROBIX_LONGDATE_INTEGER_INPUT(std::uint64_t, TROBIX_HOSTTYPE_UINT8)
#undef TROBIX_LONGDATE_INTEGER_INPUT

bool LongdateTranslator::acceptTimestamp(TranslatorItem& citem, const SQL_TIMESTAMP_STRUCT& value) const {
  // Years 1 to 9999 only: anything else would encode as a NULL value, as a
  // value at or below 0, or as no date the server keeps.
  if (!validDate(value.year, value.month, value.day) || value.year < 1 || value.year > 9999 ||
      !validTimeOfDay(value)) {
    // The error is recorded here, so a caller just returns TROBIX_NOT_OK and must not report it
    // again.
    citem.getError().setRuntimeError(citem, TROBIX_ERR_ILLEGAL_TIMESTAMP_VALUE_I, static_cast<int>(m_index));
    return false;
  }
  return true;
}

// The largest number fromInteger may store. SECONDDATE counts seconds and so has a far lower limit
// than LONGDATE; the bound stops one short of kSecondDateNullUpper, which is itself refused.
std::int64_t LongdateTranslator::maxStoredValue() const {
  return getDataType() == Communication::Protocol::TypeCode_SECONDDATE ? DateTime::kSecondDateNullUpper - 1
                                                                        : DateTime::kLongdateMax;
}

TROBIX_Retcode LongdateTranslator::translateInput(ParametersPart& datapart, TranslatorItem& citem,
                                                  const SQL_TIMESTAMP_STRUCT& value, WriteLOB*) const {
  TROBIX_TRACE_METHOD(&citem, "LongdateTranslator::translateInput");
  if (!acceptTimestamp(citem, value)) return traceReturn(TROBIX_NOT_OK, TROBIX_TRACE_FRAME);
  const std::int64_t v = DateTime::encodeLongdate(value);
  // The number is checked again because a valid structure can still leave the range: 9999-12-31
  // 24:00:00 passes acceptTimestamp but means midnight of a day after year 9999. The limit is the
  // LONGDATE one, as the value was encoded in those units.
  if (v < 1 || v > DateTime::kLongdateMax) {
    citem.getError().setRuntimeError(citem, TROBIX_ERR_ILLEGAL_TIMESTAMP_VALUE_I, static_cast<int>(m_index));
    return traceReturn(TROBIX_NOT_OK, TROBIX_TRACE_FRAME);
  }
  return traceReturn(addLongdateParameter(datapart, citem, v, TROBIX_HOSTTYPE_ODBCTIMESTAMP), TROBIX_TRACE_FRAME);
}

TROBIX_Retcode LongdateTranslator::translateDecimalInput(ParametersPart& datapart, TranslatorItem& citem,
                                                         const unsigned char* data, const TROBIX_Length* ind,
                                                         TROBIX_Length datalength, WriteLOB*) const {
  // The mode is tested before tracing starts, and failInput is given the method's name to report.
  // In the accepting mode the decimal is read as Kuvo digits and becomes a legacy timestamp field,
  // even in a SECONDDATE column.
  if (!m_acceptdecimals) return failInput(citem, TROBIX_HOSTTYPE_DECIMAL, "LongdateTranslator::translateDecimalInput");
  TROBIX_TRACE_METHOD(&citem, "LongdateTranslator::translateDecimalInput");
  return traceReturn(packedKuvoTimestampInput(datapart, citem, data, ind, datalength), TROBIX_TRACE_FRAME);
}

TROBIX_Retcode LongdateTranslator::translateInput(ParametersPart& datapart, TranslatorItem& citem,
                                                  const SQL_DATE_STRUCT& value, WriteLOB*) const {
  TROBIX_TRACE_METHOD(&citem, "LongdateTranslator::translateInput");
  // The legacy field keeps month - 1 in one byte and the year in 15 bits:
  // month 0 would become 0xFF, a negative year another year.
  if (!date_valid(value)) {
    citem.getError().setRuntimeError(citem, TROBIX_ERR_ILLEGAL_DATE_VALUE_I, static_cast<int>(m_index));
    return traceReturn(TROBIX_NOT_OK, TROBIX_TRACE_FRAME);
  }
  unsigned char bytes[4];
  // 2024-03-15 becomes E8 87 02 0F: the year in two bytes with the top bit set, the month less
  // one, then the day.
  LegacyDateTime::encodeDate(value.year, value.month, value.day, bytes);
  // The type code says DATE and not the column's type, because these four bytes are no LONGDATE
  // value.
  return traceReturn(putFixedField(datapart, citem, Communication::Protocol::TypeCode_DATE, bytes, 4,
                                   TROBIX_HOSTTYPE_ODBCDATE),
                     TROBIX_TRACE_FRAME);
}

TROBIX_Retcode LongdateTranslator::translateInput(ParametersPart& datapart, TranslatorItem& citem,
                                                  const SQL_TIME_STRUCT& value, WriteLOB*) const {
  TROBIX_TRACE_METHOD(&citem, "LongdateTranslator::translateInput");
  unsigned char bytes[4];
  // Checks and encodes in one step; bytes is used only after success. 10:11:12 gives 8A 0B E0 2E,
  // where the last two bytes are 12000 milliseconds.
  if (!LegacyDateTime::encodeValidTime(value, bytes)) {
    citem.getError().setRuntimeError(citem, TROBIX_ERR_ILLEGAL_TIME_VALUE_I, static_cast<int>(m_index));
    return traceReturn(TROBIX_NOT_OK, TROBIX_TRACE_FRAME);
  }
  // As with dates, the field carries its own type code, here TIME, and no date is added to the
  // value.
  return traceReturn(putFixedField(datapart, citem, Communication::Protocol::TypeCode_TIME, bytes, 4,
                                   TROBIX_HOSTTYPE_ODBCTIME),
                     TROBIX_TRACE_FRAME);
}

}  // namespace Conversion
}  // namespace TROBIX
