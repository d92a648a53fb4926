#pragma once
// TROBIX::Conversion::KuvoStructTranslator: the translator of Kuvo
// structures (wire type 49), byte images the client does not interpret.
// It is the binary translator, except that UCS-2 host variables of either
// byte order carry the image byte for byte as well: no byte swap, no
// terminator, an odd length kept. Like every translator it never changes
// after construction.

#include "Interfaces/TROBIX/impl/conversion/BinaryTranslator.hpp"

namespace TROBIX {
namespace Conversion {

class KuvoStructTranslator : public BinaryTranslator {
 public:
  using BinaryTranslator::BinaryTranslator;

  // The binary output; `littleendian` and `terminate` are not used.
  TROBIX_Retcode translateUCS2Output(const unsigned char* readdata, char* data, bool littleendian,
                                     TROBIX_Length datalength, TROBIX_Length* lengthindicator, bool terminate,
                                     TranslatorItem& citem) const override;
  // The piecewise binary output, the road of bound columns and output
  // parameters: without it a UCS-2 binding would be refused there.
  TROBIX_Retcode appendUCS2Output(const unsigned char* readdata, char* data, bool littleendian,
                                  TROBIX_Length datalength, TROBIX_Length* lengthindicator, bool terminate,
                                  TranslatorItem& citem, TROBIX_Length& dataoffset, TROBIX_Length& offset,
                                  ReadLOB* readlob) const override;
  // The binary input: both byte orders send the same bytes.
  TROBIX_Retcode translateUCS2BEInput(ParametersPart& datapart, TranslatorItem& citem, const unsigned char* data,
                                      const TROBIX_Length* lengthindicator, TROBIX_Length datalength,
                                      bool terminate) const override;
  TROBIX_Retcode translateUCS2LEInput(ParametersPart& datapart, TranslatorItem& citem, const unsigned char* data,
                                      const TROBIX_Length* lengthindicator, TROBIX_Length datalength,
                                      bool terminate) const override;
};

}  // namespace Conversion
}  // namespace TROBIX
