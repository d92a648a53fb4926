/*
 * Converts between a stored 64-bit count of seconds and the ODBC date, time and timestamp
 * structures. Each output decodes the eight bytes to a full timestamp and copies the fields its
 * target has; input validates, encodes and range-checks before the inherited code appends the
 * value. The outputs do not test for NULL, which is a separate question put to isNull. The class
 * adds no state of its own.
 */
#include "Interfaces/TROBIX/impl/conversion/SeconddateTranslator.hpp"

#include <cstdint>

#include "Interfaces/TROBIX/impl/conversion/DateTimeEncoding.hpp"
#include "Interfaces/TROBIX/impl/conversion/TextOutput.hpp"
#include "Interfaces/TROBIX/impl/errortrace/Error.hpp"

namespace TROBIX {
namespace Conversion {

bool SeconddateTranslator::isNull(const unsigned char* readdata, TranslatorItem&) const {
  return DateTime::isSecondDateNull(DateTime::readStored64(readdata));
}

TROBIX_Retcode SeconddateTranslator::translateOutput(const unsigned char* readdata, SQL_TIMESTAMP_STRUCT& data,
                                                     TROBIX_Length* lengthindicator, TranslatorItem& citem) const {
  TROBIX_TRACE_METHOD(&citem, "SeconddateTranslator::translateOutput");
  data = DateTime::decodeSecondDate(DateTime::readStored64(readdata));
  if (lengthindicator != nullptr) *lengthindicator = sizeof data;
  return traceReturn(TROBIX_OK, TROBIX_TRACE_FRAME);
}

TROBIX_Retcode SeconddateTranslator::translateOutput(const unsigned char* readdata, SQL_DATE_STRUCT& data,
                                                     TROBIX_Length* lengthindicator, TranslatorItem& citem) const {
  TROBIX_TRACE_METHOD(&citem, "SeconddateTranslator::translateOutput");
  const SQL_TIMESTAMP_STRUCT ts = DateTime::decodeSecondDate(DateTime::readStored64(readdata));
  // The time of day is cut off, not rounded, so 2024-03-15 10:11:12 gives 2024-03-15. The length
  // reported below is that of the date structure, not of the timestamp decoded on the way.
  data = SQL_DATE_STRUCT{ts.year, ts.month, ts.day};
  if (lengthindicator != nullptr) *lengthindicator = sizeof data;
  return traceReturn(TROBIX_OK, TROBIX_TRACE_FRAME);
}

TROBIX_Retcode SeconddateTranslator::translateOutput(const unsigned char* readdata, SQL_TIME_STRUCT& data,
                                                     TROBIX_Length* lengthindicator, TranslatorItem& citem) const {
  TROBIX_TRACE_METHOD(&citem, "SeconddateTranslator::translateOutput");
  const SQL_TIMESTAMP_STRUCT ts = DateTime::decodeSecondDate(DateTime::readStored64(readdata));
  data = SQL_TIME_STRUCT{ts.hour, ts.minute, ts.second};
  if (lengthindicator != nullptr) *lengthindicator = sizeof data;
  return traceReturn(TROBIX_OK, TROBIX_TRACE_FRAME);
}

TROBIX_Retcode SeconddateTranslator::translateInput(ParametersPart& datapart, TranslatorItem& citem,
                                                    const SQL_TIMESTAMP_STRUCT& value, WriteLOB*) const {
  TROBIX_TRACE_METHOD(&citem, "SeconddateTranslator::translateInput");
  if (!acceptTimestamp(citem, value)) return traceReturn(TROBIX_NOT_OK, TROBIX_TRACE_FRAME);
  const std::int64_t v = DateTime::encodeSecondDate(value);
  // The encoded number needs a check of its own because the values just outside the range mean
  // NULL: 9999-12-31 24:00:00 counts as the next midnight, 315538070401, and would arrive as NULL.
  // Both checks come before the part is touched, so a refused value leaves no partial field
  // behind.
  if (v < 1 || v > maxStoredValue()) {
    citem.getError().setRuntimeError(citem, TROBIX_ERR_ILLEGAL_TIMESTAMP_VALUE_I, static_cast<int>(m_index));
    return traceReturn(TROBIX_NOT_OK, TROBIX_TRACE_FRAME);
  }
  return traceReturn(addLongdateParameter(datapart, citem, v, TROBIX_HOSTTYPE_ODBCTIMESTAMP), TROBIX_TRACE_FRAME);
}

int SeconddateTranslator::formatTimestamp(char* buffer, std::size_t size, const SQL_TIMESTAMP_STRUCT& ts) const {
  char text[64];
  // The inner call fills text while the arguments are evaluated, so the text is complete before
  // copyFormatted starts.
  return impl::copyFormatted(buffer, size, text, impl::timestampText(text, ts, true, false));
}

}  // namespace Conversion
}  // namespace TROBIX
