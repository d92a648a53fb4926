#pragma once
// The SECONDDATE (62) translator: eight little-endian bytes of seconds since
// 0001-01-01 plus one, 0 and 315538070401 being NULL. Everything but the
// structure conversions, the NULL test and the standard text is the
// LONGDATE translator's, which reaches these through their virtual slots.

#include <cstddef>

#include "Interfaces/TROBIX/impl/conversion/LongdateTranslator.hpp"

namespace TROBIX {
namespace Conversion {

class SeconddateTranslator : public LongdateTranslator {
 public:
  using LongdateTranslator::LongdateTranslator;

  bool isNull(const unsigned char* readdata, TranslatorItem& citem) const override;
  using LongdateTranslator::isNull;

  // The fraction of a second is always 0.
  TROBIX_Retcode translateOutput(const unsigned char* readdata, SQL_DATE_STRUCT& data,
                                 TROBIX_Length* lengthindicator, TranslatorItem& citem) const override;
  TROBIX_Retcode translateOutput(const unsigned char* readdata, SQL_TIME_STRUCT& data,
                                 TROBIX_Length* lengthindicator, TranslatorItem& citem) const override;
  TROBIX_Retcode translateOutput(const unsigned char* readdata, SQL_TIMESTAMP_STRUCT& data,
                                 TROBIX_Length* lengthindicator, TranslatorItem& citem) const override;
  using LongdateTranslator::translateOutput;

  // The fraction is dropped, never rounded.
  TROBIX_Retcode translateInput(ParametersPart& datapart, TranslatorItem& citem, const SQL_TIMESTAMP_STRUCT& value,
                                WriteLOB* writelob) const override;
  using LongdateTranslator::translateInput;

  // "YYYY-MM-DD HH:MM:SS".
  int formatTimestamp(char* buffer, std::size_t size, const SQL_TIMESTAMP_STRUCT& ts) const override;
};

}  // namespace Conversion
}  // namespace TROBIX
