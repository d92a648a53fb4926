#include "Interfaces/TROBIX/impl/conversion/Translator.hpp"

#include "Interfaces/TROBIX/impl/conversion/TranslatorItem.hpp"
#include "Interfaces/TROBIX/impl/errortrace/Error.hpp"

namespace TROBIX {
namespace Conversion {

TROBIX_Retcode Translator::translateRawHexOutput(const unsigned char* readdata, char* data, TROBIX_Length datalength,
                                                 TROBIX_Length* lengthindicator, bool terminate,
                                                 TranslatorItem& citem) const {
  static const char kDigits[] = "0123456789ABCDEF";
  const TROBIX_Length n = getDataLength(readdata);
  const unsigned char* bytes = getData(readdata);
  // x'..' : two digits per byte and three characters around them.
  const TROBIX_Length needed = 2 * n + 3 + (terminate ? 1 : 0);
  if (datalength < needed) {
    return failOutput(citem, TROBIX_HOSTTYPE_RAWHEX, "Translator::translateRawHexOutput");
  }
  TROBIX_Length count = 0;
  if (n >= 1) {
    data[count++] = 'x';
    data[count++] = '\'';
    for (TROBIX_Length i = 0; i < n; ++i) {
      data[count++] = kDigits[bytes[i] >> 4];
      data[count++] = kDigits[bytes[i] & 0x0F];
    }
    data[count++] = '\'';
  }
  if (terminate) data[count] = '\0';
  if (lengthindicator != nullptr) *lengthindicator = count;
  return TROBIX_OK;
}

}  // namespace Conversion
}  // namespace TROBIX
