#pragma once
// TROBIX::Conversion::BinaryTranslator: the translator of BINARY, VARBINARY,
// BSTRING and the spatial wire types. Bytes go to and from byte hosts as
// they are, whole or piece by piece; ASCII hosts read them as upper-case
// hexadecimal text (two digits a byte, no prefix). Every other host type is
// the base's: not supported. Character host data is never read as hex.
//
// A read position counts bytes of the value, also for the hex output. Like
// every translator it never changes after construction.

#include "Interfaces/TROBIX/impl/conversion/Translator.hpp"

namespace TROBIX {
namespace Conversion {

class BinaryTranslator : public Translator {
 public:
  using Translator::Translator;

  // The first byte 0xFF marks NULL.
  bool isNull(const unsigned char* readdata, TranslatorItem& citem) const override;
  using Translator::isNull;

  TROBIX_Retcode translateBinaryOutput(const unsigned char* readdata, char* data, TROBIX_Length datalength,
                                       TROBIX_Length* lengthindicator, TranslatorItem& citem) const override;
  TROBIX_Retcode translateAsciiOutput(const unsigned char* readdata, char* data, TROBIX_Length datalength,
                                      TROBIX_Length* lengthindicator, bool terminate, bool force7bit,
                                      TranslatorItem& citem, unsigned int* mappedchars) const override;
  // `dataoffset` must be 0 (error 2 otherwise).
  TROBIX_Retcode appendBinaryOutput(const unsigned char* readdata, char* data, TROBIX_Length datalength,
                                    TROBIX_Length* lengthindicator, TranslatorItem& citem, TROBIX_Length& dataoffset,
                                    TROBIX_Length& offset, ReadLOB* readlob) const override;
  TROBIX_Retcode appendAsciiOutput(const unsigned char* readdata, char* data, TROBIX_Length datalength,
                                   TROBIX_Length* lengthindicator, bool terminate, bool ascii7bit,
                                   TranslatorItem& citem, TROBIX_Length& dataoffset, TROBIX_Length& offset,
                                   ReadLOB* readlob, unsigned int* mappedchars) const override;

  // A whole value as one field of the column's type code.
  TROBIX_Retcode translateBinaryInput(ParametersPart& datapart, TranslatorItem& citem, const unsigned char* data,
                                      const TROBIX_Length* lengthindicator, TROBIX_Length datalength) const override;
  // Pieces given at execute: the first opens a field with a 4-byte length,
  // the later ones extend it and rewrite that length.
  TROBIX_Retcode appendBinaryInput(ParametersPart& datapart, TranslatorItem& citem, const unsigned char* data,
                                   const TROBIX_Length* lengthindicator, TROBIX_Length datalength,
                                   TROBIX_Length& offset, WriteLOB* writelob, bool isDataAtExecute) const override;
  using Translator::appendBinaryInput;

  // The whole field, length prefix included, to the SQL trace.
  void traceReadData(const unsigned char* readdata, TranslatorItem& citem) const override;
};

}  // namespace Conversion
}  // namespace TROBIX
