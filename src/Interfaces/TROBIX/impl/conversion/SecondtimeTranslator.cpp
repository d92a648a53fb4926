/*
 * Converts between a stored 32-bit second of the day, counted from one, and the ODBC time and
 * timestamp structures or text. Outputs decode the number to a time structure first and build
 * their result from it. Timestamp input is reduced to its time and handed to the time overload, so
 * validation and encoding exist once. A flag fixed at construction chooses between text with
 * colons and bare digits.
 */
#include "Interfaces/TROBIX/impl/conversion/SecondtimeTranslator.hpp"

#include "Interfaces/TROBIX/impl/conversion/DateTimeEncoding.hpp"
#include "Interfaces/TROBIX/impl/conversion/DateTimeParsing.hpp"
#include "Interfaces/TROBIX/impl/conversion/TextOutput.hpp"
#include "Interfaces/TROBIX/impl/errortrace/Error.hpp"

namespace TROBIX {
namespace Conversion {

// The compact format applies only if the item asks for it and does not also disable it for times.
// The flag is const, so later changes to the item's settings do not reach an existing translator.
SecondtimeTranslator::SecondtimeTranslator(unsigned int index,
                                           const Communication::Protocol::RawResultSetMetaData& entry,
                                           const ColumnNames& names, TranslatorItem& citem)
    : IntegerDateTimeTranslator(index, entry, names, citem),
      m_kuvotimeformat(citem.getKuvoTimeFormat() && !citem.getDisableKuvoTime()) {}

SecondtimeTranslator::SecondtimeTranslator(unsigned int index, unsigned int outputindex,
                                           const Communication::Protocol::RawParameterMetaData& entry,
                                           const NameBytes& name, TranslatorItem& citem)
    : IntegerDateTimeTranslator(index, outputindex, entry, name, citem),
      m_kuvotimeformat(citem.getKuvoTimeFormat() && !citem.getDisableKuvoTime()) {}

bool SecondtimeTranslator::isNull(const unsigned char* readdata, TranslatorItem&) const {
  return DateTime::isSecondTimeNull(DateTime::readStored32(readdata));
}

TROBIX_Retcode SecondtimeTranslator::translateOutput(const unsigned char* readdata, SQL_TIME_STRUCT& data,
                                                     TROBIX_Length* lengthindicator, TranslatorItem& citem) const {
  TROBIX_TRACE_METHOD(&citem, "SecondtimeTranslator::translateOutput");
  data = DateTime::decodeSecondTime(DateTime::readStored32(readdata));
  if (lengthindicator != nullptr) *lengthindicator = sizeof data;
  return traceReturn(TROBIX_OK, TROBIX_TRACE_FRAME);
}

TROBIX_Retcode SecondtimeTranslator::translateOutput(const unsigned char* readdata, SQL_TIMESTAMP_STRUCT& data,
                                                     TROBIX_Length* lengthindicator, TranslatorItem& citem) const {
  TROBIX_TRACE_METHOD(&citem, "SecondtimeTranslator::translateOutput");
  const SQL_TIME_STRUCT time = DateTime::decodeSecondTime(DateTime::readStored32(readdata));
  // Clearing the whole structure first sets the date to 0000-00-00 and the fraction to 0. That
  // date is no calendar day, so a caller must use only the time fields.
  data = SQL_TIMESTAMP_STRUCT{};
  data.hour = time.hour;
  data.minute = time.minute;
  data.second = time.second;
  if (lengthindicator != nullptr) *lengthindicator = sizeof data;
  return traceReturn(TROBIX_OK, TROBIX_TRACE_FRAME);
}

TROBIX_Retcode SecondtimeTranslator::translateInput(ParametersPart& datapart, TranslatorItem& citem,
                                                    const SQL_TIME_STRUCT& value, WriteLOB*) const {
  TROBIX_TRACE_METHOD(&citem, "SecondtimeTranslator::translateInput");
  // Hour 25 would be sent as the second 90001, which is no time of day.
  if (!time_valid(value)) {
    citem.getError().setRuntimeError(citem, TROBIX_ERR_ILLEGAL_TIME_VALUE_I, static_cast<int>(m_index));
    return traceReturn(TROBIX_NOT_OK, TROBIX_TRACE_FRAME);
  }
  // 10:11:12 is second 36672 and is sent as 36673. Both 24:00:00 and 23:59:60 come to 86400 and
  // are sent as 86401, one below the upper NULL value 86402.
  return traceReturn(addIntegerParameter(datapart, citem, DateTime::encodeSecondTime(value)), TROBIX_TRACE_FRAME);
}

TROBIX_Retcode SecondtimeTranslator::translateInput(ParametersPart& datapart, TranslatorItem& citem,
                                                    const SQL_TIMESTAMP_STRUCT& value, WriteLOB* writelob) const {
  // The date is never looked at, so an impossible one does not cause an error, and 23:59:59 with
  // any fraction stays 23:59:59. Tracing and error reporting happen in the overload called here.
  return translateInput(datapart, citem, SQL_TIME_STRUCT{value.hour, value.minute, value.second}, writelob);
}

// Gives the result of timeText, or -1 after recording an error; on that path text has not been
// written, so the caller must not use it.
int SecondtimeTranslator::formatText(const unsigned char* readdata, char (&text)[64], TROBIX_Length datalength,
                                     TROBIX_Length w, TROBIX_HostType, TranslatorItem& citem) const {
  const SQL_TIME_STRUCT time = DateTime::decodeSecondTime(DateTime::readStored32(readdata));
  if (!m_kuvotimeformat) return impl::timeText(text, time.hour, time.minute, time.second, true);
  // The length is in bytes and w is the width of one character, so two-byte characters need
  // exactly 12. A larger buffer is refused too: 7 bytes for six single-byte characters and a
  // terminator do not pass. The form with colons has no such check here.
  if (datalength != 6 * w) {
    citem.getError().setRuntimeError(citem, TROBIX_ERR_ILLEGAL_TIME_VALUE_I, static_cast<int>(m_index));
    return -1;
  }
  // Without separators 10:11:12 becomes 101112.
  return impl::timeText(text, time.hour, time.minute, time.second, false);
}

}  // namespace Conversion
}  // namespace TROBIX
