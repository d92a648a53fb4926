#pragma once
// Calls of a translator's text conversions by encoding number (1 ASCII,
// 2/3 UCS-2 BE/LE, 4 UTF-8, 8/9 UCS-4 BE/LE, as testsupport::encode numbers
// them), so that tests can run one table of texts in every host encoding.
// Header-only; for tests only.

#include "Interfaces/TROBIX/impl/conversion/Translator.hpp"
#include "api/Communication/Protocol/ParametersPart.hpp"

namespace TROBIX {
namespace testsupport {

inline TROBIX_Retcode textInput(const Conversion::Translator& t, int n, Communication::Protocol::ParametersPart& part,
                                Conversion::TranslatorItem& item, const unsigned char* data,
                                const TROBIX_Length* ind, TROBIX_Length datalength) {
  switch (n) {
    case 1: return t.translateAsciiInput(part, item, data, ind, datalength, false, false);
    case 2: return t.translateUCS2BEInput(part, item, data, ind, datalength, false);
    case 3: return t.translateUCS2LEInput(part, item, data, ind, datalength, false);
    case 4: return t.translateUTF8Input(part, item, data, ind, datalength, false);
    case 8: return t.translateUCS4BEInput(part, item, data, ind, datalength, false);
    default: return t.translateUCS4LEInput(part, item, data, ind, datalength, false);
  }
}

inline TROBIX_Retcode textOutput(const Conversion::Translator& t, int n, const unsigned char* wire, char* data,
                                 TROBIX_Length datalength, TROBIX_Length* ind, bool terminate,
                                 Conversion::TranslatorItem& item) {
  switch (n) {
    case 1: return t.translateAsciiOutput(wire, data, datalength, ind, terminate, false, item, nullptr);
    case 4: return t.translateUTF8Output(wire, data, datalength, ind, terminate, item);
    case 2: return t.translateUCS2Output(wire, data, false, datalength, ind, terminate, item);
    case 3: return t.translateUCS2Output(wire, data, true, datalength, ind, terminate, item);
    case 8: return t.translateUCS4BEOutput(wire, data, datalength, ind, terminate, item);
    default: return t.translateUCS4LEOutput(wire, data, datalength, ind, terminate, item);
  }
}

}  // namespace testsupport
}  // namespace TROBIX
