// The legacy TIMESTAMP translator's structure inputs, shared by the legacy
// DATE and TIME translators.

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
  if (!date_valid(value)) {
    citem.getError().setRuntimeError(citem, TROBIX_ERR_ILLEGAL_DATE_VALUE_I, static_cast<int>(m_index));
    return traceReturn(TROBIX_NOT_OK, TROBIX_TRACE_FRAME);
  }
  unsigned char bytes[4];
  LegacyDateTime::encodeDate(value.year, value.month, value.day, bytes);
  return traceReturn(putFixedField(datapart, citem, Communication::Protocol::TypeCode_DATE, bytes, 4,
                                   TROBIX_HOSTTYPE_ODBCDATE),
                     TROBIX_TRACE_FRAME);
}

TROBIX_Retcode TimestampTranslator::translateInput(ParametersPart& datapart, TranslatorItem& citem,
                                                   const SQL_TIME_STRUCT& value, WriteLOB*) const {
  TROBIX_TRACE_METHOD(&citem, "TimestampTranslator::translateInput");
  unsigned char bytes[4];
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
  if (!timestamp_valid(value) || value.fraction > 999999999u) {
    citem.getError().setRuntimeError(citem, TROBIX_ERR_ILLEGAL_TIMESTAMP_VALUE_I, static_cast<int>(m_index));
    return traceReturn(TROBIX_NOT_OK, TROBIX_TRACE_FRAME);
  }
  // The wire keeps whole milliseconds.
  unsigned char bytes[8];
  LegacyDateTime::encodeDate(value.year, value.month, value.day, bytes);
  LegacyDateTime::encodeTime(value.hour, value.minute, value.second * 1000u + value.fraction / 1000000u, bytes + 4);
  return traceReturn(putFixedField(datapart, citem, Communication::Protocol::TypeCode_TIMESTAMP, bytes, 8,
                                   TROBIX_HOSTTYPE_ODBCTIMESTAMP),
                     TROBIX_TRACE_FRAME);
}

}  // namespace Conversion
}  // namespace TROBIX
