/*
 * Forwards the UCS-2 conversions of a Kuvo structure to the inherited binary routines, so the
 * image passes between host and wire as plain bytes. Output takes the row value to the host
 * buffer, whole or piecewise, and input takes host bytes to the parameters part. The byte-order
 * and terminator flags are dropped on the way, and the return code of the binary routine goes back
 * unaltered.
 */
#include "Interfaces/TROBIX/impl/conversion/KuvoStructTranslator.hpp"

namespace TROBIX {
namespace Conversion {

TROBIX_Retcode KuvoStructTranslator::translateUCS2Output(const unsigned char* readdata, char* data, bool,
                                                         TROBIX_Length datalength, TROBIX_Length* lengthindicator,
                                                         bool, TranslatorItem& citem) const {
  return translateBinaryOutput(readdata, data, datalength, lengthindicator, citem);
}

// `dataoffset` and `offset` are handed on by reference, so a position the binary routine moves is
// moved for the caller's next piece too.
TROBIX_Retcode KuvoStructTranslator::appendUCS2Output(const unsigned char* readdata, char* data, bool,
                                                      TROBIX_Length datalength, TROBIX_Length* lengthindicator, bool,
                                                      TranslatorItem& citem, TROBIX_Length& dataoffset,
                                                      TROBIX_Length& offset, ReadLOB* readlob) const {
  return appendBinaryOutput(readdata, data, datalength, lengthindicator, citem, dataoffset, offset, readlob);
}

// Lengths stay in bytes, not UCS-2 characters, which is why an image of five bytes can be sent.
TROBIX_Retcode KuvoStructTranslator::translateUCS2BEInput(ParametersPart& datapart, TranslatorItem& citem,
                                                          const unsigned char* data,
                                                          const TROBIX_Length* lengthindicator,
                                                          TROBIX_Length datalength, bool) const {
  return translateBinaryInput(datapart, citem, data, lengthindicator, datalength);
}

TROBIX_Retcode KuvoStructTranslator::translateUCS2LEInput(ParametersPart& datapart, TranslatorItem& citem,
                                                          const unsigned char* data,
                                                          const TROBIX_Length* lengthindicator,
                                                          TROBIX_Length datalength, bool) const {
  return translateBinaryInput(datapart, citem, data, lengthindicator, datalength);
}

}  // namespace Conversion
}  // namespace TROBIX
