#pragma once
// TROBIX::Conversion::GenericTranslator: the base of the translators whose
// values are numbers or text. Its parameter inputs send every numeric host
// value under a wire type that carries it without loss (BIGINT for
// integers, DECIMAL for decimals and the 64-bit values BIGINT cannot carry,
// DOUBLE and REAL for binary floating point, STRING for text) and leave the
// conversion to the column's type to the server. It also writes packed
// decimals for the subclasses' decimal outputs and serves the Qiv outputs
// through them.

#include "Interfaces/TROBIX/impl/conversion/Translator.hpp"

namespace TROBIX {

class Decimal;

namespace Conversion {

class GenericTranslator : public Translator {
 public:
  using Translator::Translator;

  TROBIX_Retcode translateQivTimestampOutput(const unsigned char* readdata, char* data, TROBIX_Length datalength,
                                             TROBIX_Length* lengthindicator, TranslatorItem& citem) const override;
  TROBIX_Retcode translateQivPacked_8_3_Output(const unsigned char* readdata, char* data, TROBIX_Length datalength,
                                               TROBIX_Length* lengthindicator, TranslatorItem& citem) const override;
  TROBIX_Retcode translateQivPacked_15_3_Output(const unsigned char* readdata, char* data, TROBIX_Length datalength,
                                                TROBIX_Length* lengthindicator, TranslatorItem& citem) const override;

  TROBIX_Retcode translateAsciiInput(ParametersPart& datapart, TranslatorItem& citem, const unsigned char* data,
                                     const TROBIX_Length* lengthindicator, TROBIX_Length datalength, bool terminate,
                                     bool force7bit) const override;
  TROBIX_Retcode translateUCS2BEInput(ParametersPart& datapart, TranslatorItem& citem, const unsigned char* data,
                                      const TROBIX_Length* lengthindicator, TROBIX_Length datalength,
                                      bool terminate) const override;
  TROBIX_Retcode translateUCS2LEInput(ParametersPart& datapart, TranslatorItem& citem, const unsigned char* data,
                                      const TROBIX_Length* lengthindicator, TROBIX_Length datalength,
                                      bool terminate) const override;
  TROBIX_Retcode translateUCS4LEInput(ParametersPart& datapart, TranslatorItem& citem, const unsigned char* data,
                                      const TROBIX_Length* lengthindicator, TROBIX_Length datalength,
                                      bool terminate) const override;
  TROBIX_Retcode translateUCS4BEInput(ParametersPart& datapart, TranslatorItem& citem, const unsigned char* data,
                                      const TROBIX_Length* lengthindicator, TROBIX_Length datalength,
                                      bool terminate) const override;
  TROBIX_Retcode translateUTF8Input(ParametersPart& datapart, TranslatorItem& citem, const unsigned char* data,
                                    const TROBIX_Length* lengthindicator, TROBIX_Length datalength,
                                    bool terminate) const override;

  TROBIX_Retcode translateInput(ParametersPart& datapart, TranslatorItem& citem, const signed char& value,
                                WriteLOB* writelob) const override;
  TROBIX_Retcode translateInput(ParametersPart& datapart, TranslatorItem& citem, const short& value,
                                WriteLOB* writelob) const override;
  TROBIX_Retcode translateInput(ParametersPart& datapart, TranslatorItem& citem, const int& value,
                                WriteLOB* writelob) const override;
  TROBIX_Retcode translateInput(ParametersPart& datapart, TranslatorItem& citem, const std::int64_t& value,
                                WriteLOB* writelob) const override;
  TROBIX_Retcode translateInput(ParametersPart& datapart, TranslatorItem& citem, const unsigned char& value,
                                WriteLOB* writelob) const override;
  TROBIX_Retcode translateInput(ParametersPart& datapart, TranslatorItem& citem, const unsigned short& value,
                                WriteLOB* writelob) const override;
  TROBIX_Retcode translateInput(ParametersPart& datapart, TranslatorItem& citem, const unsigned int& value,
                                WriteLOB* writelob) const override;
  TROBIX_Retcode translateInput(ParametersPart& datapart, TranslatorItem& citem, const std::uint64_t& value,
                                WriteLOB* writelob) const override;
  TROBIX_Retcode translateInput(ParametersPart& datapart, TranslatorItem& citem, const double& value,
                                WriteLOB* writelob) const override;
  TROBIX_Retcode translateInput(ParametersPart& datapart, TranslatorItem& citem, const float& value,
                                WriteLOB* writelob) const override;
  TROBIX_Retcode translateInput(ParametersPart& datapart, TranslatorItem& citem, const SQL_NUMERIC_STRUCT& value,
                                unsigned int scale, WriteLOB* writelob) const override;
  using Translator::translateInput;

  TROBIX_Retcode translateDecimalInput(ParametersPart& datapart, TranslatorItem& citem, const unsigned char* data,
                                       const TROBIX_Length* lengthindicator, TROBIX_Length datalength,
                                       WriteLOB* writelob) const override;
  TROBIX_Retcode translateIBMDecFloatInput(ParametersPart& datapart, TranslatorItem& citem,
                                           const TROBIX_DecFloat* data, const TROBIX_Length* lengthindicator,
                                           TROBIX_Length datalength, WriteLOB* writelob) const override;
  TROBIX_Retcode translateIntelDecFloatInput(ParametersPart& datapart, TranslatorItem& citem,
                                             const TROBIX_DecFloat* data, const TROBIX_Length* lengthindicator,
                                             TROBIX_Length datalength, WriteLOB* writelob) const override;
  TROBIX_Retcode translateQivPacked_8_3_Input(ParametersPart& datapart, TranslatorItem& citem,
                                              const unsigned char* data, const TROBIX_Length* lengthindicator,
                                              TROBIX_Length datalength, WriteLOB* writelob) const override;
  TROBIX_Retcode translateQivPacked_15_3_Input(ParametersPart& datapart, TranslatorItem& citem,
                                               const unsigned char* data, const TROBIX_Length* lengthindicator,
                                               TROBIX_Length datalength, WriteLOB* writelob) const override;
  TROBIX_Retcode translateQivTimestampInput(ParametersPart& datapart, TranslatorItem& citem,
                                            const unsigned char* data, const TROBIX_Length* lengthindicator,
                                            TROBIX_Length datalength, WriteLOB* writelob) const override;

  // Writes the value 0.d1...dn × 10^exponent (`digits` are values 0-9) as
  // packed decimal: precision and scale from a decimal length code in
  // `datalength` (the buffer is then exactly the packed size) or in
  // *lengthindicator. TROBIX_OVERFLOW (error 6, buffer untouched) for more
  // integer digits than the definition holds; TROBIX_DATA_TRUNC when a
  // non-zero fraction digit was dropped. The indicator receives the size.
  TROBIX_Retcode translateDecimalOutputData(const unsigned char* digits, std::size_t digitcount, int exponent,
                                            bool negative, char* data, TROBIX_Length datalength,
                                            TROBIX_Length* lengthindicator, TranslatorItem& citem) const;

 protected:
  // Appends `value` as a DECIMAL field; error 18 names `hosttype`. A value
  // the parameter's DECIMAL(p,s) cannot hold is refused (refuseUnfitDecimal).
  TROBIX_Retcode putDecimalField(ParametersPart& datapart, TranslatorItem& citem, const Decimal& value,
                                 TROBIX_HostType hosttype) const;
  // For a parameter of a DECIMAL(p,s) column, whose precision and scale the
  // library knows: TROBIX_OVERFLOW, with error 6 (-10811) recorded, for the
  // value 0.d1...dn x 10^e (`digits` values 0-9, d1 not 0, n 0 for zero;
  // trailing zeros may be among them)
  // that the column cannot hold exactly once the server has rounded it to
  // s fraction digits (half away from zero): more than p - s integer digits,
  // or more significant digits than the 34 a DECIMAL carries on the wire,
  // which the server would round away unseen. TROBIX_OK for every other
  // value and for every other parameter. `negative` and `hosttype` name the
  // value in the error.
  TROBIX_Retcode refuseUnfitDecimal(TranslatorItem& citem, const unsigned char* digits, std::size_t n, long e,
                                    bool negative, TROBIX_HostType hosttype) const;

 private:
  // An integer into a DECIMAL(p,s) parameter is refused as refuseUnfitDecimal
  // says; any other goes as BIGINT.
  TROBIX_Retcode integerInput(ParametersPart& datapart, TranslatorItem& citem, std::int64_t value,
                              TROBIX_HostType hosttype) const;
  // refuseUnfitDecimal of an integer, and of a decimal, out of the way of
  // the values that plainly fit.
  [[gnu::noinline]] TROBIX_Retcode refuseUnfitInteger(TranslatorItem& citem, std::int64_t value,
                                                      TROBIX_HostType hosttype) const;
  [[gnu::noinline]] TROBIX_Retcode refuseUnfitDecimalValue(TranslatorItem& citem, const Decimal& value,
                                                           TROBIX_HostType hosttype) const;
  template <int N>
  TROBIX_Retcode translateTextInput(ParametersPart& datapart, TranslatorItem& citem, const unsigned char* data,
                                    const TROBIX_Length* lengthindicator, TROBIX_Length datalength,
                                    bool terminate) const;
  TROBIX_Retcode translateQivOutput(const unsigned char* readdata, char* data, TROBIX_Length datalength,
                                    TROBIX_Length* lengthindicator, TranslatorItem& citem,
                                    TROBIX_Length code) const;
  TROBIX_Retcode translateDecFloatInput(ParametersPart& datapart, TranslatorItem& citem, const TROBIX_DecFloat* data,
                                        const TROBIX_Length* lengthindicator, TROBIX_Length datalength,
                                        bool dpd) const;
};

}  // namespace Conversion
}  // namespace TROBIX
