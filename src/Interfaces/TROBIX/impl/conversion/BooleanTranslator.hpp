#pragma once
// TROBIX::Conversion::BooleanTranslator: the BOOLEAN wire type, one byte:
// 0 FALSE, 1 UNKNOWN, 2 TRUE; in rows 0xFF is NULL. Parameters accept the
// words TRUE, FALSE, UNKNOWN (any letter case), "1", "0" and the empty text
// in every text encoding and as binary data, sent as 1C and the byte;
// numbers travel as the generic translator sends them.

#include "Interfaces/TROBIX/impl/conversion/GenericTranslator.hpp"

namespace TROBIX {
namespace Conversion {

class BooleanTranslator : public GenericTranslator {
 public:
  using GenericTranslator::GenericTranslator;

  bool isNull(const unsigned char* readdata, TranslatorItem& citem) const override;
  using GenericTranslator::isNull;
  TROBIX_Retcode translateBinaryInput(ParametersPart& datapart, TranslatorItem& citem, const unsigned char* data,
                                      const TROBIX_Length* lengthindicator, TROBIX_Length datalength) const override;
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
  using GenericTranslator::translateInput;
  void traceReadData(const unsigned char* readdata, TranslatorItem& citem) const override;

  // Appends the truth value the text of encoding N in [begin, end) names
  // (up to a zero unit inside it); error 17 for any other text, nothing
  // appended.
  template <int N>
  TROBIX_Retcode translateBoolean(ParametersPart& datapart, TranslatorItem& citem, const unsigned char* begin,
                                  const unsigned char* end) const;

 private:
  template <int N>
  TROBIX_Retcode textInput(ParametersPart& datapart, TranslatorItem& citem, const unsigned char* data,
                           const TROBIX_Length* lengthindicator, TROBIX_Length datalength, bool terminate) const;
};

}  // namespace Conversion
}  // namespace TROBIX
