#pragma once
// The SECONDTIME (64) translator, also of TIME result columns from data
// format version 3: the second of the day plus one, 0 and 86402 being NULL,
// 86401 the end of the day 24:00:00. It serves the ODBC time and timestamp
// structures (the date 0000-00-00), text and the host integers; HHMMSS text
// in the Kuvo format, into a buffer of exactly six characters.

#include "Interfaces/TROBIX/impl/conversion/IntegerDateTimeTranslator.hpp"

namespace TROBIX {
namespace Conversion {

class SecondtimeTranslator : public IntegerDateTimeTranslator {
 public:
  SecondtimeTranslator(unsigned int index, const Communication::Protocol::RawResultSetMetaData& entry,
                       const ColumnNames& names, TranslatorItem& citem);
  SecondtimeTranslator(unsigned int index, unsigned int outputindex,
                       const Communication::Protocol::RawParameterMetaData& entry, const NameBytes& name,
                       TranslatorItem& citem);

  bool isNull(const unsigned char* readdata, TranslatorItem& citem) const override;
  using IntegerDateTimeTranslator::isNull;

  TROBIX_Retcode translateOutput(const unsigned char* readdata, SQL_TIME_STRUCT& data,
                                 TROBIX_Length* lengthindicator, TranslatorItem& citem) const override;
  TROBIX_Retcode translateOutput(const unsigned char* readdata, SQL_TIMESTAMP_STRUCT& data,
                                 TROBIX_Length* lengthindicator, TranslatorItem& citem) const override;
  using IntegerDateTimeTranslator::translateOutput;

  // A time that time_valid accepts (error 10 otherwise): 24:00:00 and the
  // leap second 23:59:60 are both the end of the day. Of a timestamp only
  // the time is sent, without its fraction.
  TROBIX_Retcode translateInput(ParametersPart& datapart, TranslatorItem& citem, const SQL_TIME_STRUCT& value,
                                WriteLOB* writelob) const override;
  TROBIX_Retcode translateInput(ParametersPart& datapart, TranslatorItem& citem, const SQL_TIMESTAMP_STRUCT& value,
                                WriteLOB* writelob) const override;
  using IntegerDateTimeTranslator::translateInput;

  const bool m_kuvotimeformat;

 protected:
  DateTimeTextForm textForm() const override { return DateTimeTextForm::Time; }
  // "HH:MM:SS"; in the Kuvo format "HHMMSS", error 10 for a buffer of any
  // other length than its six characters.
  int formatText(const unsigned char* readdata, char (&text)[64], TROBIX_Length datalength, TROBIX_Length w,
                 TROBIX_HostType hosttype, TranslatorItem& citem) const override;
};

}  // namespace Conversion
}  // namespace TROBIX
