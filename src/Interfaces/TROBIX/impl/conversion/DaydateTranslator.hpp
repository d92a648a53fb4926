#pragma once
// The DAYDATE (63) translator, also of DATE result columns from data format
// version 3: the day count since 0001-01-01 plus one, 0 and 3652062 being
// NULL. It serves the ODBC date and timestamp structures (the time of day
// 00:00:00), text and the host integers; YYYYMMDD text in the Kuvo format.

#include "Interfaces/TROBIX/impl/conversion/IntegerDateTimeTranslator.hpp"

namespace TROBIX {
namespace Conversion {

class DaydateTranslator : public IntegerDateTimeTranslator {
 public:
  DaydateTranslator(unsigned int index, const Communication::Protocol::RawResultSetMetaData& entry,
                    const ColumnNames& names, TranslatorItem& citem);
  DaydateTranslator(unsigned int index, unsigned int outputindex,
                    const Communication::Protocol::RawParameterMetaData& entry, const NameBytes& name,
                    TranslatorItem& citem);

  bool isNull(const unsigned char* readdata, TranslatorItem& citem) const override;
  using IntegerDateTimeTranslator::isNull;

  TROBIX_Retcode translateOutput(const unsigned char* readdata, SQL_DATE_STRUCT& data,
                                 TROBIX_Length* lengthindicator, TranslatorItem& citem) const override;
  TROBIX_Retcode translateOutput(const unsigned char* readdata, SQL_TIMESTAMP_STRUCT& data,
                                 TROBIX_Length* lengthindicator, TranslatorItem& citem) const override;
  using IntegerDateTimeTranslator::translateOutput;

  // A date of the years 1 to 9999 that exists (error 9 otherwise); of a
  // timestamp only the date is sent.
  TROBIX_Retcode translateInput(ParametersPart& datapart, TranslatorItem& citem, const SQL_DATE_STRUCT& value,
                                WriteLOB* writelob) const override;
  TROBIX_Retcode translateInput(ParametersPart& datapart, TranslatorItem& citem, const SQL_TIMESTAMP_STRUCT& value,
                                WriteLOB* writelob) const override;
  using IntegerDateTimeTranslator::translateInput;

  const bool m_kuvotimeformat;

 protected:
  DateTimeTextForm textForm() const override { return DateTimeTextForm::Date; }
  // "YYYY-MM-DD"; in the Kuvo format "YYYYMMDD", error 20 for a buffer
  // shorter than its eight characters.
  int formatText(const unsigned char* readdata, char (&text)[64], TROBIX_Length datalength, TROBIX_Length w,
                 TROBIX_HostType hosttype, TranslatorItem& citem) const override;
};

}  // namespace Conversion
}  // namespace TROBIX
