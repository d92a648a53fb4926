/*
 * Puts one check in front of the ASCII and UCS-2 output conversions of a TABLE parameter. A
 * parameter left unbound on purpose ends there with TROBIX_OK; any other call goes on to the base
 * class method with unchanged arguments.
 */
#include "Interfaces/TROBIX/impl/conversion/TableTranslator.hpp"

#include "Interfaces/TROBIX/impl/conversion/TranslatorItem.hpp"
#include "Interfaces/TROBIX/impl/errortrace/CallTrace.hpp"

namespace TROBIX {
namespace Conversion {

namespace {

// A TABLE value in a row or among the output parameters: the row reader
// sizes it so, and refuses a shorter one.
constexpr std::size_t kTableValueSize = 8;

}  // namespace

bool TableTranslator::isParameterIgnored(const void* data, TROBIX_Length datalength, TranslatorItem& citem) {
  // The SQL mode is asked of the item at each call, so one translator can ignore a parameter under
  // one item and refuse it under another.
  return citem.getClientSqlMode() == TranslatorItem::kSqlModeZemkalo && data == nullptr && datalength == 0;
}

TROBIX_Retcode TableTranslator::translateAsciiOutput(const unsigned char* readdata, char* data,
                                                     TROBIX_Length datalength, TROBIX_Length* lengthindicator,
                                                     bool terminate, bool ascii7bit, TranslatorItem& citem,
                                                     unsigned int* mappedchars) const {
  TROBIX_TRACE_METHOD(&citem, "TableTranslator::translateAsciiOutput");
  // Has to come before the base call, which would report an error for the unbound parameter.
  if (isParameterIgnored(data, datalength, citem)) return traceReturn(TROBIX_OK, TROBIX_TRACE_FRAME);
  return traceReturn(Translator::translateAsciiOutput(readdata, data, datalength, lengthindicator, terminate,
                                                      ascii7bit, citem, mappedchars),
                     TROBIX_TRACE_FRAME);
}

TROBIX_Retcode TableTranslator::translateUCS2Output(const unsigned char* readdata, char* data, bool littleendian,
                                                    TROBIX_Length datalength, TROBIX_Length* lengthindicator,
                                                    bool terminate, TranslatorItem& citem) const {
  TROBIX_TRACE_METHOD(&citem, "TableTranslator::translateUCS2Output");
  if (isParameterIgnored(data, datalength, citem)) return traceReturn(TROBIX_OK, TROBIX_TRACE_FRAME);
  // The class name in front is needed: a plain call would reach this override again and never end.
  return traceReturn(Translator::translateUCS2Output(readdata, data, littleendian, datalength, lengthindicator,
                                                     terminate, citem),
                     TROBIX_TRACE_FRAME);
}

void TableTranslator::traceReadData(const unsigned char* readdata, TranslatorItem& citem) const {
  // The size is fixed because the value carries no length prefix; `readdata` must point to at
  // least eight bytes.
  traceSourceData(citem, readdata, kTableValueSize);
}

}  // namespace Conversion
}  // namespace TROBIX
