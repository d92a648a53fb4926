#pragma once
// TROBIX::Conversion::AlphanumTranslator: the translator of ALPHANUM values
// that arrive with a flags byte in front of their CESU-8 text.
//
//   length prefix   1, 3 or 5 bytes, counting the flags byte (255: NULL)
//   flags           bit 7: numeric; bits 0..6: the declared length d
//   text            length - 1 bytes
//
// Read into character hosts, a numeric value is right-aligned in zeros to
// d characters: 03 86 31 32 33 reads as 000123. Beyond position 1, the
// ASCII, UTF-8 and UCS-4 outputs stop at d characters. Byte, number, date
// and time outputs and every input are the string translator's.

#include "Interfaces/TROBIX/impl/conversion/StringTranslator.hpp"

namespace TROBIX {
namespace Conversion {

class AlphanumTranslator : public StringTranslator {
 public:
  using StringTranslator::StringTranslator;

  // The whole-value text outputs of the string translator call the
  // piecewise ones below; UCS-2 is the one that needs its own.
  TROBIX_Retcode translateUCS2Output(const unsigned char* readdata, char* data, bool littleendian,
                                     TROBIX_Length datalength, TROBIX_Length* lengthindicator, bool terminate,
                                     TranslatorItem& citem) const override;
  TROBIX_Retcode appendAsciiOutput(const unsigned char* readdata, char* data, TROBIX_Length datalength,
                                   TROBIX_Length* lengthindicator, bool terminate, bool ascii7bit,
                                   TranslatorItem& citem, TROBIX_Length& dataoffset, TROBIX_Length& offset,
                                   ReadLOB* readlob, unsigned int* mappedchars) const override;
  TROBIX_Retcode appendUTF8Output(const unsigned char* readdata, char* data, TROBIX_Length datalength,
                                  TROBIX_Length* lengthindicator, bool terminate, TranslatorItem& citem,
                                  TROBIX_Length& dataoffset, TROBIX_Length& offset, ReadLOB* readlob) const override;
  TROBIX_Retcode appendUCS4LEOutput(const unsigned char* readdata, char* data, TROBIX_Length datalength,
                                    TROBIX_Length* lengthindicator, bool terminate, TranslatorItem& citem,
                                    TROBIX_Length& dataoffset, TROBIX_Length& offset, ReadLOB* readlob) const override;
  TROBIX_Retcode appendUCS4BEOutput(const unsigned char* readdata, char* data, TROBIX_Length datalength,
                                    TROBIX_Length* lengthindicator, bool terminate, TranslatorItem& citem,
                                    TROBIX_Length& dataoffset, TROBIX_Length& offset, ReadLOB* readlob) const override;
  TROBIX_Retcode appendUCS2Output(const unsigned char* readdata, char* data, bool littleendian,
                                  TROBIX_Length datalength, TROBIX_Length* lengthindicator, bool terminate,
                                  TranslatorItem& citem, TROBIX_Length& dataoffset, TROBIX_Length& offset,
                                  ReadLOB* readlob) const override;

 private:
  template <int N>
  TROBIX_Retcode textOutput(const unsigned char* readdata, char* data, TROBIX_Length datalength,
                            TROBIX_Length* lengthindicator, bool terminate, bool ascii7bit, TranslatorItem& citem,
                            TROBIX_Length& offset) const;
  TROBIX_Retcode ucs2Output(const unsigned char* readdata, char* data, bool littleendian, TROBIX_Length datalength,
                            TROBIX_Length* lengthindicator, bool terminate, TranslatorItem& citem,
                            TROBIX_Length& offset) const;
};

}  // namespace Conversion
}  // namespace TROBIX
