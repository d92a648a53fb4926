/*
 * Converts between the stored 32-bit day number and the ODBC date and timestamp structures or
 * text. Output reads the number with readStored32 and decodes it with decodeDayDate; input checks
 * the date, encodes it and hands it to addIntegerParameter. The timestamp input goes through the
 * date input, so both obey the same range check. Text is the only output here that depends on the
 * Kuvo setting, which the constructors take from the item.
 */
#include "Interfaces/TROBIX/impl/conversion/DaydateTranslator.hpp"

#include "Interfaces/TROBIX/impl/conversion/DateTimeEncoding.hpp"
#include "Interfaces/TROBIX/impl/conversion/DateTimeParsing.hpp"
#include "Interfaces/TROBIX/impl/conversion/TextOutput.hpp"
#include "Interfaces/TROBIX/impl/errortrace/Error.hpp"

namespace TROBIX {
namespace Conversion {

// The Kuvo format applies only if the item asks for it and does not disable it. The result is kept
// in a const member, so later changes to the item do not affect this translator.
DaydateTranslator::DaydateTranslator(unsigned int index, const Communication::Protocol::RawResultSetMetaData& entry,
                                     const ColumnNames& names, TranslatorItem& citem)
    : IntegerDateTimeTranslator(index, entry, names, citem),
      m_kuvotimeformat(citem.getKuvoTimeFormat() && !citem.getDisableKuvoTime()) {}

DaydateTranslator::DaydateTranslator(unsigned int index, unsigned int outputindex,
                                     const Communication::Protocol::RawParameterMetaData& entry,
                                     const NameBytes& name, TranslatorItem& citem)
    : IntegerDateTimeTranslator(index, outputindex, entry, name, citem),
      m_kuvotimeformat(citem.getKuvoTimeFormat() && !citem.getDisableKuvoTime()) {}

bool DaydateTranslator::isNull(const unsigned char* readdata, TranslatorItem&) const {
  return DateTime::isDayDateNull(DateTime::readStored32(readdata));
}

TROBIX_Retcode DaydateTranslator::translateOutput(const unsigned char* readdata, SQL_DATE_STRUCT& data,
                                                  TROBIX_Length* lengthindicator, TranslatorItem& citem) const {
  TROBIX_TRACE_METHOD(&citem, "DaydateTranslator::translateOutput");
  data = DateTime::decodeDayDate(DateTime::readStored32(readdata));
  if (lengthindicator != nullptr) *lengthindicator = sizeof data;
  return traceReturn(TROBIX_OK, TROBIX_TRACE_FRAME);
}

// The structure is cleared first, so the hour, minute, second and fraction are 0 whatever the
// caller's buffer held before.
TROBIX_Retcode DaydateTranslator::translateOutput(const unsigned char* readdata, SQL_TIMESTAMP_STRUCT& data,
                                                  TROBIX_Length* lengthindicator, TranslatorItem& citem) const {
  TROBIX_TRACE_METHOD(&citem, "DaydateTranslator::translateOutput");
  const SQL_DATE_STRUCT date = DateTime::decodeDayDate(DateTime::readStored32(readdata));
  data = SQL_TIMESTAMP_STRUCT{};
  data.year = date.year;
  data.month = date.month;
  data.day = date.day;
  if (lengthindicator != nullptr) *lengthindicator = sizeof data;
  return traceReturn(TROBIX_OK, TROBIX_TRACE_FRAME);
}

// The check comes before encoding, so a rejected date adds nothing to the data part. For example,
// 30 February or the year 0 sets the error with this parameter's index and returns TROBIX_NOT_OK.
TROBIX_Retcode DaydateTranslator::translateInput(ParametersPart& datapart, TranslatorItem& citem,
                                                 const SQL_DATE_STRUCT& value, WriteLOB*) const {
  TROBIX_TRACE_METHOD(&citem, "DaydateTranslator::translateInput");
  // A day that does not exist would be counted into another one.
  if (!date_valid(value) || value.year < 1 || value.year > 9999) {
    citem.getError().setRuntimeError(citem, TROBIX_ERR_ILLEGAL_DATE_VALUE_I, static_cast<int>(m_index));
    return traceReturn(TROBIX_NOT_OK, TROBIX_TRACE_FRAME);
  }
  return traceReturn(addIntegerParameter(datapart, citem, DateTime::encodeDayDate(value)), TROBIX_TRACE_FRAME);
}

// The time of day is dropped without an error or a truncation code: 2024-05-17 23:59:59 is sent as
// 2024-05-17.
TROBIX_Retcode DaydateTranslator::translateInput(ParametersPart& datapart, TranslatorItem& citem,
                                                 const SQL_TIMESTAMP_STRUCT& value, WriteLOB* writelob) const {
  return translateInput(datapart, citem, SQL_DATE_STRUCT{value.year, value.month, value.day}, writelob);
}

// Returns what dateText returns, or -1 once the error has been set. Only the Kuvo form compares
// the buffer length here.
int DaydateTranslator::formatText(const unsigned char* readdata, char (&text)[64], TROBIX_Length datalength,
                                  TROBIX_Length w, TROBIX_HostType hosttype, TranslatorItem& citem) const {
  const SQL_DATE_STRUCT date = DateTime::decodeDayDate(DateTime::readStored32(readdata));
  if (!m_kuvotimeformat) return impl::dateText(text, date.year, date.month, date.day, true);
  // Eight characters of w bytes each must fit, with no terminator counted: for w = 2 a buffer of
  // 16 bytes passes and one of 15 fails.
  if (datalength < 8 * w) {
    citem.getError().setRuntimeError(citem, TROBIX_ERR_OUTPUT_BUFFER_TOO_SHORT_ISSII, static_cast<int>(m_index),
                                     getDataTypeName(), hosttype_tostr(hosttype), static_cast<int>(8 * w),
                                     static_cast<int>(datalength));
    return -1;
  }
  return impl::dateText(text, date.year, date.month, date.day, false);
}

}  // namespace Conversion
}  // namespace TROBIX
