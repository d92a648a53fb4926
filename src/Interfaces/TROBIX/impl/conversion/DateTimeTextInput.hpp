#pragma once
// Text bound to a date, time or timestamp parameter of any date/time wire
// type: measured, trimmed of trailing blanks, then written either through a
// Kuvo digit form or through the parser of its kind and the translator's
// own structure input. Internal to the conversion code.

#include "Interfaces/TROBIX/impl/conversion/Translator.hpp"

namespace TROBIX {
namespace Conversion {

// What the text is read as, and which error refuses it.
enum class DateTimeTextForm {
  Timestamp,  // parse_timestamp, error 11
  Date,       // parse_date, error 9
  Time        // parse_time, error 10
};

// When a text takes a Kuvo digit form instead of the parser.
enum class KuvoDigits {
  ByContent,  // digits only, or nothing: by their count
  Always,     // whatever the text holds (UCS-4 timestamps with the Kuvo format)
  Never       // every text goes to the parser
};

// The Kuvo forms by the count of characters: a timestamp takes 6 as a time,
// 8 as a date and any other count as a timestamp; a date takes exactly 8, a
// time exactly 6 (other counts are refused). Errors name `translator`'s
// index; `hosttype` names the source in the Kuvo writers' error 18. A
// terminated text in a buffer of unknown length is looked for over 4,096
// characters at most.
template <int N>
TROBIX_Retcode dateTimeTextInput(const Translator& translator, DateTimeTextForm form, KuvoDigits kuvo,
                                 Translator::ParametersPart& datapart, TranslatorItem& citem,
                                 const unsigned char* data, const TROBIX_Length* lengthindicator,
                                 TROBIX_Length datalength, bool terminate, TROBIX_HostType hosttype);

#define TROBIX_CONVERSION_DATETIME_TEXT_INPUT(N)                                                            \
  extern template TROBIX_Retcode dateTimeTextInput<N>(const Translator&, DateTimeTextForm, KuvoDigits,     \
                                                      Translator::ParametersPart&, TranslatorItem&,        \
                                                      const unsigned char*, const TROBIX_Length*,          \
                                                      TROBIX_Length, bool, TROBIX_HostType);
TROBIX_CONVERSION_TEXT_ENCODINGS(TROBIX_CONVERSION_DATETIME_TEXT_INPUT)
#undef TROBIX_CONVERSION_DATETIME_TEXT_INPUT

}  // namespace Conversion
}  // namespace TROBIX
