// The legacy TIMESTAMP translator's structure conversions, shared by the
// legacy DATE and TIME translators; the 4-byte DATE and TIME values of result
// rows and output parameters are read through the 8-byte image.

#include "Interfaces/TROBIX/impl/conversion/DateTimeParsing.hpp"
#include "Interfaces/TROBIX/impl/conversion/LegacyDateTimeFields.hpp"
#include "Interfaces/TROBIX/impl/conversion/ShellTranslators.hpp"
#include "Interfaces/TROBIX/impl/errortrace/Error.hpp"
#include "api/Communication/Protocol/DataTypeCode.hpp"

namespace TROBIX {
namespace Conversion {

// Fields are checked before anything is written: the wire keeps month - 1
// in a byte and the milliseconds in 16 bits, so a bad field would arrive as
// another value.
TROBIX_Retcode TimestampTranslator::translateInput(ParametersPart& datapart, TranslatorItem& citem,
                                                   const SQL_DATE_STRUCT& value, WriteLOB*) const {
  TROBIX_TRACE_METHOD(&citem, "TimestampTranslator::translateInput");
  // The checks on year, month and day come before encodeDate, which has no way to report a
  // failure.
  if (!date_valid(value)) {
    citem.getError().setRuntimeError(citem, TROBIX_ERR_ILLEGAL_DATE_VALUE_I, static_cast<int>(m_index));
    return traceReturn(TROBIX_NOT_OK, TROBIX_TRACE_FRAME);
  }
  unsigned char bytes[4];
  LegacyDateTime::encodeDate(value.year, value.month, value.day, bytes);
  // The field goes out under the DATE type code with four bytes, even when the parameter itself is
  // a TIMESTAMP.
  return traceReturn(putFixedField(datapart, citem, Communication::Protocol::TypeCode_DATE, bytes, 4,
                                   TROBIX_HOSTTYPE_ODBCDATE),
                     TROBIX_TRACE_FRAME);
}

TROBIX_Retcode TimestampTranslator::translateInput(ParametersPart& datapart, TranslatorItem& citem,
                                                   const SQL_TIME_STRUCT& value, WriteLOB*) const {
  TROBIX_TRACE_METHOD(&citem, "TimestampTranslator::translateInput");
  unsigned char bytes[4];
  // Check and encoding are one call here; bytes is used only after it returned true.
  if (!LegacyDateTime::encodeValidTime(value, bytes)) {
    citem.getError().setRuntimeError(citem, TROBIX_ERR_ILLEGAL_TIME_VALUE_I, static_cast<int>(m_index));
    return traceReturn(TROBIX_NOT_OK, TROBIX_TRACE_FRAME);
  }
  return traceReturn(putFixedField(datapart, citem, Communication::Protocol::TypeCode_TIME, bytes, 4,
                                   TROBIX_HOSTTYPE_ODBCTIME),
                     TROBIX_TRACE_FRAME);
}

TROBIX_Retcode TimestampTranslator::translateInput(ParametersPart& datapart, TranslatorItem& citem,
                                                   const SQL_TIMESTAMP_STRUCT& value, WriteLOB*) const {
  TROBIX_TRACE_METHOD(&citem, "TimestampTranslator::translateInput");
  // The fraction has its own bound because it is added to the seconds below: 1,000,000,000
  // nanoseconds would count as 1000 milliseconds and move the value into the next second.
  if (!timestamp_valid(value) || value.fraction > 999999999u) {
    citem.getError().setRuntimeError(citem, TROBIX_ERR_ILLEGAL_TIMESTAMP_VALUE_I, static_cast<int>(m_index));
    return traceReturn(TROBIX_NOT_OK, TROBIX_TRACE_FRAME);
  }
  // The wire keeps whole milliseconds.
  unsigned char bytes[8];
  LegacyDateTime::encodeDate(value.year, value.month, value.day, bytes);
  // Seconds and fraction share one millisecond count, and the rest is cut, not rounded: 45 s and
  // 123,456,789 ns give 45000 + 123 = 45123. The time takes the second half of the eight bytes,
  // behind the date.
  LegacyDateTime::encodeTime(value.hour, value.minute, value.second * 1000u + value.fraction / 1000000u, bytes + 4);
  return traceReturn(putFixedField(datapart, citem, Communication::Protocol::TypeCode_TIMESTAMP, bytes, 8,
                                   TROBIX_HOSTTYPE_ODBCTIMESTAMP),
                     TROBIX_TRACE_FRAME);
}

// ---- Structure outputs ----

bool TimestampTranslator::isNull(const unsigned char* readdata, TranslatorItem&) const {
  // Each half has its own 0x80 flag, on the high byte of the year and on the hour. The value is
  // NULL only when both are missing, so a date or a time alone still counts as a value.
  return (readdata[1] & 0x80) == 0 && (readdata[4] & 0x80) == 0;
}

// Decodes the eight bytes that the timestamp input writes. It does not test for NULL itself; the
// flags are merely masked off, so isNull has to be asked separately.
TROBIX_Retcode TimestampTranslator::translateOutput(const unsigned char* readdata, SQL_TIMESTAMP_STRUCT& data,
                                                    TROBIX_Length* lengthindicator, TranslatorItem& citem) const {
  TROBIX_TRACE_METHOD(&citem, "TimestampTranslator::translateOutput");
  // Low byte first: C8 AF gives 0xAFC8, or 45000.
  const unsigned milliseconds = static_cast<unsigned>(readdata[6] | readdata[7] << 8);
  // The mask takes the flag off the high byte: E8 87 becomes 0x07E8, the year 2024.
  data.year = static_cast<std::int16_t>((readdata[1] & 0x7F) << 8 | readdata[0]);
  // The wire counts months from 0, so a stored 0 is January.
  data.month = static_cast<std::uint16_t>(readdata[2] + 1);
  data.day = readdata[3];
  data.hour = static_cast<std::uint16_t>(readdata[4] & 0x7F);
  data.minute = readdata[5];
  data.second = static_cast<std::uint16_t>(milliseconds / 1000);
  // The remaining milliseconds become nanoseconds: 45123 gives second 45 and fraction 123,000,000.
  // The largest result, 999,000,000, fits 32 bits.
  data.fraction = milliseconds % 1000 * 1000000u;
  // The indicator is optional and receives the size of the structure in bytes.
  if (lengthindicator != nullptr) *lengthindicator = sizeof(SQL_TIMESTAMP_STRUCT);
  return traceReturn(TROBIX_OK, TROBIX_TRACE_FRAME);
}

TROBIX_Retcode TimestampTranslator::translateOutput(const unsigned char* readdata, SQL_DATE_STRUCT& data,
                                                    TROBIX_Length* lengthindicator, TranslatorItem& citem) const {
  // The value is decoded as a full timestamp and the date taken from it. The class name in the
  // call keeps it from being dispatched to an override in a derived class, which would take the
  // eight-byte image for its own four-byte value and widen it again.
  SQL_TIMESTAMP_STRUCT ts;
  // Cannot fail: the timestamp form always gives TROBIX_OK.
  (void)TimestampTranslator::translateOutput(readdata, ts, nullptr, citem);
  data = SQL_DATE_STRUCT{ts.year, ts.month, ts.day};
  // The inner call was given no indicator, so the size reported is that of the date structure and
  // not the timestamp's.
  if (lengthindicator != nullptr) *lengthindicator = sizeof(SQL_DATE_STRUCT);
  return TROBIX_OK;
}

// The milliseconds are dropped without a truncation report.
TROBIX_Retcode TimestampTranslator::translateOutput(const unsigned char* readdata, SQL_TIME_STRUCT& data,
                                                    TROBIX_Length* lengthindicator, TranslatorItem& citem) const {
  // The same detour as for the date, with the qualified call for the same reason.
  SQL_TIMESTAMP_STRUCT ts;
  // Cannot fail: the timestamp form always gives TROBIX_OK.
  (void)TimestampTranslator::translateOutput(readdata, ts, nullptr, citem);
  // 12:30:45.123 gives 12:30:45; the fraction in ts is not passed on.
  data = SQL_TIME_STRUCT{ts.hour, ts.minute, ts.second};
  if (lengthindicator != nullptr) *lengthindicator = sizeof(SQL_TIME_STRUCT);
  return TROBIX_OK;
}

namespace {

// The 8-byte image of a 4-byte legacy DATE (first half) or TIME (second
// half) value, the other half zero.
struct Image {
  // A time lands in bytes 4 to 7 and a date in bytes 0 to 3, where the timestamp decoder expects
  // them. The zeros in the other half also leave its 0x80 flag clear.
  Image(const unsigned char* value, bool time) {
    for (int i = 0; i < 4; ++i) {
      bytes[time ? i + 4 : i] = value[i];
      bytes[time ? i : i + 4] = 0;
    }
  }
  unsigned char bytes[8];
};

}  // namespace

// The stored value has just four bytes, so handing readdata straight to the timestamp decoder
// would read beyond it. The temporary Image lives until the end of the full expression, hence
// through the whole call, and the results are stored in data before it goes away.
#define TROBIX_HALF_VALUE_OUTPUTS(CLASS, TIME)                                                                  \
  TROBIX_Retcode CLASS::translateOutput(const unsigned char* readdata, SQL_DATE_STRUCT& data,                   \
                                        TROBIX_Length* lengthindicator, TranslatorItem& citem) const {          \
    return TimestampTranslator::translateOutput(Image(readdata, TIME).bytes, data, lengthindicator, citem);     \
  }                                                                                                              \
  TROBIX_Retcode CLASS::translateOutput(const unsigned char* readdata, SQL_TIME_STRUCT& data,                   \
                                        TROBIX_Length* lengthindicator, TranslatorItem& citem) const {          \
    return TimestampTranslator::translateOutput(Image(readdata, TIME).bytes, data, lengthindicator, citem);     \
  }                                                                                                              \
  TROBIX_Retcode CLASS::translateOutput(const unsigned char* readdata, SQL_TIMESTAMP_STRUCT& data,              \
                                        TROBIX_Length* lengthindicator, TranslatorItem& citem) const {          \
    return TimestampTranslator::translateOutput(Image(readdata, TIME).bytes, data, lengthindicator, citem);     \
  }
// The flag must match the class: with true a date would be placed in the time half and its bytes
// read as hour, minute and milliseconds.
TROBIX_HALF_VALUE_OUTPUTS(EvalTypeDateTranslator, false)
TROBIX_HALF_VALUE_OUTPUTS(EvalTypeTimeTranslator, true)
#undef TROBIX_HALF_VALUE_OUTPUTS

void TimestampTranslator::traceReadData(const unsigned char* readdata, TranslatorItem& citem) const {
  // Eight bytes, date and time together; the DATE and TIME overrides trace four, the full size of
  // their values.
  traceSourceData(citem, readdata, 8);
}

void DateTranslator::traceReadData(const unsigned char* readdata, TranslatorItem& citem) const {
  traceSourceData(citem, readdata, 4);
}

void TimeTranslator::traceReadData(const unsigned char* readdata, TranslatorItem& citem) const {
  traceSourceData(citem, readdata, 4);
}

bool EvalTypeDateTranslator::isNull(const unsigned char* readdata, TranslatorItem&) const {
  // The year is stored low byte first, so the flag on its high byte is in byte 1, as in the
  // eight-byte form.
  return (readdata[1] & 0x80) == 0;
}

bool EvalTypeTimeTranslator::isNull(const unsigned char* readdata, TranslatorItem&) const {
  // A time alone begins with the hour, so its flag is in byte 0; in the eight-byte form the same
  // byte is number 4.
  return (readdata[0] & 0x80) == 0;
}

}  // namespace Conversion
}  // namespace TROBIX
