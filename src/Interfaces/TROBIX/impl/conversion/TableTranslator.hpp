#pragma once
// The translators of parameters whose value the client does not convert:
//
// TableTranslator: a TABLE (45) output parameter of a procedure. It writes
// nothing into host variables; in SQL mode ZEMKALO an ASCII or UCS-2
// binding with a null buffer of length 0 leaves the parameter unbound on
// purpose, and every other conversion is refused (error 8). A TABLE value
// is never NULL, and in a row it is always 8 bytes.
//
// KuvoItabTranslator: a KUVO_ITAB (77) input parameter. The translator base
// writes its one-byte placeholder; the statement sends the table itself.
//
// Like every translator they never change after construction.

#include "Interfaces/TROBIX/impl/conversion/Translator.hpp"

namespace TROBIX {
namespace Conversion {

class TableTranslator : public Translator {
 public:
  TableTranslator(unsigned int index, unsigned int outputindex,
                  const Communication::Protocol::RawParameterMetaData& entry, const NameBytes& name,
                  TranslatorItem& citem)
      : Translator(index, outputindex, entry, name, citem) {}

  // True when the application left the parameter unbound on purpose: SQL
  // mode ZEMKALO, no buffer, length 0.
  static bool isParameterIgnored(const void* data, TROBIX_Length datalength, TranslatorItem& citem);

  // TROBIX_OK without touching buffer or indicator when the parameter is
  // ignored; otherwise the base's refusal.
  TROBIX_Retcode translateAsciiOutput(const unsigned char* readdata, char* data, TROBIX_Length datalength,
                                      TROBIX_Length* lengthindicator, bool terminate, bool ascii7bit,
                                      TranslatorItem& citem, unsigned int* mappedchars) const override;
  TROBIX_Retcode translateUCS2Output(const unsigned char* readdata, char* data, bool littleendian,
                                     TROBIX_Length datalength, TROBIX_Length* lengthindicator, bool terminate,
                                     TranslatorItem& citem) const override;
  bool isNullPointerForOutputParameterHandled() const override { return true; }
  // "SOURCE DATA: " and the value's 8 bytes.
  void traceReadData(const unsigned char* readdata, TranslatorItem& citem) const override;
};

class KuvoItabTranslator : public Translator {
 public:
  KuvoItabTranslator(unsigned int index, unsigned int outputindex,
                     const Communication::Protocol::RawParameterMetaData& entry, const NameBytes& name,
                     TranslatorItem& citem)
      : Translator(index, outputindex, entry, name, citem) {}

  // An input placeholder has no value to show.
  void traceReadData(const unsigned char*, TranslatorItem&) const override {}
};

}  // namespace Conversion
}  // namespace TROBIX
