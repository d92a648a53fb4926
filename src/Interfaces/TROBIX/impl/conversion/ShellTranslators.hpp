#pragma once
// The translator classes of the date/time wire types, as far as the
// factories need them: their constructors and the flags those store (the
// string, binary, table, LOB and Kuvo translators have headers of their own).
// Their conversions are still the base class's, which fail with the
// conversion error (8); each class is completed where its wire type is
// converted.

#include "Interfaces/TROBIX/impl/conversion/GenericTranslator.hpp"
#include "Interfaces/TROBIX/impl/conversion/StringTranslator.hpp"
#include "Interfaces/TROBIX/impl/conversion/TranslatorItem.hpp"

namespace TROBIX {
namespace Conversion {

#define TROBIX_LEGACY_TEXT_INPUTS                                                                               \
  TROBIX_Retcode translateAsciiInput(ParametersPart& datapart, TranslatorItem& citem, const unsigned char* data,  \
                                     const TROBIX_Length* lengthindicator, TROBIX_Length datalength,             \
                                     bool terminate, bool force7bit) const override;                             \
  TROBIX_Retcode translateUTF8Input(ParametersPart& datapart, TranslatorItem& citem, const unsigned char* data,   \
                                    const TROBIX_Length* lengthindicator, TROBIX_Length datalength,              \
                                    bool terminate) const override;                                              \
  TROBIX_Retcode translateUCS2BEInput(ParametersPart& datapart, TranslatorItem& citem, const unsigned char* data, \
                                      const TROBIX_Length* lengthindicator, TROBIX_Length datalength,            \
                                      bool terminate) const override;                                            \
  TROBIX_Retcode translateUCS2LEInput(ParametersPart& datapart, TranslatorItem& citem, const unsigned char* data, \
                                      const TROBIX_Length* lengthindicator, TROBIX_Length datalength,            \
                                      bool terminate) const override;                                            \
  TROBIX_Retcode translateUCS4LEInput(ParametersPart& datapart, TranslatorItem& citem, const unsigned char* data, \
                                      const TROBIX_Length* lengthindicator, TROBIX_Length datalength,            \
                                      bool terminate) const override;                                            \
  TROBIX_Retcode translateUCS4BEInput(ParametersPart& datapart, TranslatorItem& citem, const unsigned char* data, \
                                      const TROBIX_Length* lengthindicator, TROBIX_Length datalength,            \
                                      bool terminate) const override;

#define TROBIX_LEGACY_TEXT_OUTPUTS                                                                              \
  TROBIX_Retcode translateAsciiOutput(const unsigned char* readdata, char* data, TROBIX_Length datalength,       \
                                      TROBIX_Length* lengthindicator, bool terminate, bool force7bit,            \
                                      TranslatorItem& citem, unsigned int* mappedchars) const override;          \
  TROBIX_Retcode translateUCS2Output(const unsigned char* readdata, char* data, bool littleendian,               \
                                     TROBIX_Length datalength, TROBIX_Length* lengthindicator, bool terminate,   \
                                     TranslatorItem& citem) const override;                                      \
  TROBIX_Retcode translateUCS4LEOutput(const unsigned char* readdata, char* data, TROBIX_Length datalength,      \
                                       TROBIX_Length* lengthindicator, bool terminate,                           \
                                       TranslatorItem& citem) const override;                                    \
  TROBIX_Retcode translateUCS4BEOutput(const unsigned char* readdata, char* data, TROBIX_Length datalength,      \
                                       TROBIX_Length* lengthindicator, bool terminate,                           \
                                       TranslatorItem& citem) const override;

class TimestampTranslator : public Translator {
 public:
  TimestampTranslator(unsigned int index, const Communication::Protocol::RawResultSetMetaData& entry,
                      const ColumnNames& names, TranslatorItem& citem)
      : Translator(index, entry, names, citem),
        m_kuvotimeformat(citem.getKuvoTimeFormat()),
        m_acceptdecimals(citem.getClientSqlMode() == TranslatorItem::kSqlModeZemkalo) {}
  TimestampTranslator(unsigned int index, unsigned int outputindex,
                      const Communication::Protocol::RawParameterMetaData& entry, const NameBytes& name,
                      TranslatorItem& citem)
      : Translator(index, outputindex, entry, name, citem),
        m_kuvotimeformat(citem.getKuvoTimeFormat()),
        m_acceptdecimals(citem.getClientSqlMode() == TranslatorItem::kSqlModeZemkalo) {}

  // The structures travel as the legacy field of their own kind, whatever
  // the parameter's type (TimestampTranslator.cpp).
  TROBIX_Retcode translateInput(ParametersPart& datapart, TranslatorItem& citem, const SQL_DATE_STRUCT& value,
                                WriteLOB* writelob) const override;
  TROBIX_Retcode translateInput(ParametersPart& datapart, TranslatorItem& citem, const SQL_TIME_STRUCT& value,
                                WriteLOB* writelob) const override;
  TROBIX_Retcode translateInput(ParametersPart& datapart, TranslatorItem& citem,
                                const SQL_TIMESTAMP_STRUCT& value, WriteLOB* writelob) const override;
  using Translator::translateInput;

  // The value is the 8-byte image: NULL when neither half's present bit is
  // set; decoded without range checks.
  bool isNull(const unsigned char* readdata, TranslatorItem& citem) const override;
  using Translator::isNull;
  TROBIX_Retcode translateOutput(const unsigned char* readdata, SQL_DATE_STRUCT& data,
                                 TROBIX_Length* lengthindicator, TranslatorItem& citem) const override;
  TROBIX_Retcode translateOutput(const unsigned char* readdata, SQL_TIME_STRUCT& data,
                                 TROBIX_Length* lengthindicator, TranslatorItem& citem) const override;
  TROBIX_Retcode translateOutput(const unsigned char* readdata, SQL_TIMESTAMP_STRUCT& data,
                                 TROBIX_Length* lengthindicator, TranslatorItem& citem) const override;
  using Translator::translateOutput;

  // Text in any host encoding: digits only (or nothing) take the Kuvo
  // forms by their length, anything else the timestamp parser
  // (TimestampTextInput.cpp).
  TROBIX_LEGACY_TEXT_INPUTS
  // The text of the decoded value; the Kuvo time format writes digits only
  // (LegacyTextOutput.cpp). UTF-8 is the ASCII output of the class.
  TROBIX_LEGACY_TEXT_OUTPUTS
  TROBIX_Retcode translateUTF8Output(const unsigned char* readdata, char* data, TROBIX_Length datalength,
                                     TROBIX_Length* lengthindicator, bool terminate,
                                     TranslatorItem& citem) const override;
  // In SQL mode ZEMKALO only: a packed decimal of exactly fourteen
  // significant digits, the Kuvo timestamp YYYYMMDDHHMMSS
  // (TimestampTextInput.cpp).
  TROBIX_Retcode translateDecimalInput(ParametersPart& datapart, TranslatorItem& citem, const unsigned char* data,
                                       const TROBIX_Length* lengthindicator, TROBIX_Length datalength,
                                       WriteLOB* writelob) const override;

  // "SOURCE DATA: " and the eight bytes.
  void traceReadData(const unsigned char* readdata, TranslatorItem& citem) const override;

  const bool m_kuvotimeformat;
  const bool m_acceptdecimals;

 protected:
  enum class TextForm { Timestamp, Date, Time };
  // Measures, trims and routes one text of encoding N by `form`.
  template <int N>
  TROBIX_Retcode legacyTextInput(TextForm form, ParametersPart& datapart, TranslatorItem& citem,
                                 const unsigned char* data, const TROBIX_Length* lengthindicator,
                                 TROBIX_Length datalength, bool terminate, TROBIX_HostType hosttype) const;
  TROBIX_Retcode legacyTextOutput(TextForm form, const unsigned char* readdata, char* data, TROBIX_Length datalength,
                                  TROBIX_Length* lengthindicator, bool terminate, int unit,
                                  TranslatorItem& citem) const;
};

// Text is a date: eight digits or what the date parser reads.
class DateTranslator : public TimestampTranslator {
 public:
  using TimestampTranslator::TimestampTranslator;
  TROBIX_LEGACY_TEXT_INPUTS
  TROBIX_LEGACY_TEXT_OUTPUTS
  // "SOURCE DATA: " and the four bytes of the value.
  void traceReadData(const unsigned char* readdata, TranslatorItem& citem) const override;
};

// Text is a time: six digits or what the time parser reads.
class TimeTranslator : public TimestampTranslator {
 public:
  using TimestampTranslator::TimestampTranslator;
  TROBIX_LEGACY_TEXT_INPUTS
  TROBIX_LEGACY_TEXT_OUTPUTS
  // "SOURCE DATA: " and the four bytes of the value.
  void traceReadData(const unsigned char* readdata, TranslatorItem& citem) const override;
};
#undef TROBIX_LEGACY_TEXT_INPUTS
#undef TROBIX_LEGACY_TEXT_OUTPUTS

// Reads the 4-byte DATE value: the first half of the image.
class EvalTypeDateTranslator : public DateTranslator {
 public:
  using DateTranslator::DateTranslator;

  bool isNull(const unsigned char* readdata, TranslatorItem& citem) const override;
  using Translator::isNull;
  TROBIX_Retcode translateOutput(const unsigned char* readdata, SQL_DATE_STRUCT& data,
                                 TROBIX_Length* lengthindicator, TranslatorItem& citem) const override;
  TROBIX_Retcode translateOutput(const unsigned char* readdata, SQL_TIME_STRUCT& data,
                                 TROBIX_Length* lengthindicator, TranslatorItem& citem) const override;
  TROBIX_Retcode translateOutput(const unsigned char* readdata, SQL_TIMESTAMP_STRUCT& data,
                                 TROBIX_Length* lengthindicator, TranslatorItem& citem) const override;
  using Translator::translateOutput;
};

// Reads the 4-byte TIME value: the second half of the image.
class EvalTypeTimeTranslator : public TimeTranslator {
 public:
  using TimeTranslator::TimeTranslator;

  bool isNull(const unsigned char* readdata, TranslatorItem& citem) const override;
  using Translator::isNull;
  TROBIX_Retcode translateOutput(const unsigned char* readdata, SQL_DATE_STRUCT& data,
                                 TROBIX_Length* lengthindicator, TranslatorItem& citem) const override;
  TROBIX_Retcode translateOutput(const unsigned char* readdata, SQL_TIME_STRUCT& data,
                                 TROBIX_Length* lengthindicator, TranslatorItem& citem) const override;
  TROBIX_Retcode translateOutput(const unsigned char* readdata, SQL_TIMESTAMP_STRUCT& data,
                                 TROBIX_Length* lengthindicator, TranslatorItem& citem) const override;
  using Translator::translateOutput;
};

}  // namespace Conversion
}  // namespace TROBIX
