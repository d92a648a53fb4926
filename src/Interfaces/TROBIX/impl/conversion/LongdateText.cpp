// LONGDATE and SECONDDATE values as host text. Input: digits alone are the
// Kuvo forms (legacy fields, whatever the column's own type), anything else
// the timestamp parser and the timestamp-structure input of the translator
// at hand. Output: the translator's formatTimestamp text, or with the Kuvo
// time format digits shaped by the buffer's length. Both go through the
// virtual structure conversions, so SECONDDATE works in seconds here too.

#include <cstdio>

#include "Interfaces/TROBIX/impl/conversion/DateTimeTextInput.hpp"
#include "Interfaces/TROBIX/impl/conversion/LongdateTranslator.hpp"
#include "Interfaces/TROBIX/impl/conversion/TextOutput.hpp"
#include "Interfaces/TROBIX/impl/errortrace/Error.hpp"

namespace TROBIX {
namespace Conversion {

// N names the encoding: 1 ASCII, 4 UTF-8, 2 and 3 UCS-2 big- and little-endian, 8 and 9 UCS-4 big-
// and little-endian. The text inputs below end here, and hosttype must describe the same encoding
// as N, since both are handed on side by side.
template <int N>
TROBIX_Retcode LongdateTranslator::textInput(ParametersPart& datapart, TranslatorItem& citem,
                                             const unsigned char* data, const TROBIX_Length* lengthindicator,
                                             TROBIX_Length datalength, bool terminate,
                                             TROBIX_HostType hosttype) const {
  // UCS-4 text is taken as Kuvo digits by the connection's setting alone.
  const KuvoDigits kuvo = N == 8 || N == 9 ? (m_kuvotimeformat ? KuvoDigits::Always : KuvoDigits::Never)
                                           : KuvoDigits::ByContent;
  // Passing *this lets the shared routine use this object's own timestamp input, so a SECONDDATE
  // translator encodes in its own way. With ByContent, 20240315 becomes a legacy date field while
  // 2024-03-15 10:11:12 goes to the parser.
  return dateTimeTextInput<N>(*this, DateTimeTextForm::Timestamp, kuvo, datapart, citem, data, lengthindicator,
                              datalength, terminate, hosttype);
}

// Decodes the stored value into a timestamp structure, formats that as plain characters and leaves
// encoding, cutting and termination to writeFormattedOutput. Lengths are bytes, not characters: 29
// characters in UCS-4 need 116 bytes.
TROBIX_Retcode LongdateTranslator::textOutput(const unsigned char* readdata, char* data, TROBIX_Length datalength,
                                              TROBIX_Length* lengthindicator, bool terminate, int unit,
                                              TranslatorItem& citem) const {
  const impl::TextUnit textunit = static_cast<impl::TextUnit>(unit);
  // The null indicator in the call below keeps the structure's size out of lengthindicator, which
  // is to hold the length of the text.
  SQL_TIMESTAMP_STRUCT ts{};
  // Cannot fail: the timestamp forms of translateOutput always give TROBIX_OK.
  (void)translateOutput(readdata, ts, nullptr, citem);
  char text[64];
  int n = 0;
  if (m_kuvotimeformat) {
    // Length and unit size together give the room in characters, so 16 bytes of UCS-2 ask for the
    // eight date digits just as 8 bytes of ASCII do. The terminator has no part in choosing the
    // shape: 8 bytes with a terminator still select the date, which is then cut to 2024031.
    n = impl::kuvoTimestampText(text, ts, datalength, static_cast<TROBIX_Length>(impl::unitSize(textunit)));
  } else {
    // The result can be the length the full text would have had, so it may reach the buffer's size
    // and needs the limit below before it serves as a count of characters.
    n = formatTimestamp(text, sizeof text, ts);
    // A cut text is what the buffer holds.
    if (n >= static_cast<int>(sizeof text)) n = static_cast<int>(sizeof text) - 1;
  }
  // A cut text gives TROBIX_DATA_TRUNC, yet the indicator still gets the full length in bytes. A
  // LONGDATE put into 20 ASCII bytes with a terminator stores 19 characters and reports 29.
  return impl::writeFormattedOutput(text, n, data, datalength, lengthindicator, terminate, textunit);
}

TROBIX_Retcode LongdateTranslator::translateAsciiInput(ParametersPart& datapart, TranslatorItem& citem,
                                                       const unsigned char* data, const TROBIX_Length* ind,
                                                       TROBIX_Length datalength, bool terminate, bool) const {
  TROBIX_TRACE_METHOD(&citem, "LongdateTranslator::translateAsciiInput");
  return traceReturn(textInput<1>(datapart, citem, data, ind, datalength, terminate, TROBIX_HOSTTYPE_ASCII),
                     TROBIX_TRACE_FRAME);
}

// UTF-8 and CESU-8 date texts are ASCII; a byte above 0x7F is no digit and
// fails in the parser.
TROBIX_Retcode LongdateTranslator::translateUTF8Input(ParametersPart& datapart, TranslatorItem& citem,
                                                      const unsigned char* data, const TROBIX_Length* ind,
                                                      TROBIX_Length datalength, bool terminate) const {
  TROBIX_TRACE_METHOD(&citem, "LongdateTranslator::translateUTF8Input");
  return traceReturn(textInput<4>(datapart, citem, data, ind, datalength, terminate, TROBIX_HOSTTYPE_UTF8),
                     TROBIX_TRACE_FRAME);
}

// CESU-8 differs from UTF-8 only for characters beyond U+FFFF, which no date text holds, so it
// shares that path; trace and host type then say UTF-8.
TROBIX_Retcode LongdateTranslator::translateCESU8Input(ParametersPart& datapart, TranslatorItem& citem,
                                                       const unsigned char* data, const TROBIX_Length* ind,
                                                       TROBIX_Length datalength, bool terminate) const {
  return translateUTF8Input(datapart, citem, data, ind, datalength, terminate);
}

// The wide inputs differ in N and host type alone. NAME also becomes the string for the trace,
// which keeps the traced name equal to the method's.
#define TROBIX_LONGDATE_TEXT_INPUT(NAME, N, HOSTTYPE)                                                          \
  TROBIX_Retcode LongdateTranslator::NAME(ParametersPart& datapart, TranslatorItem& citem,                    \
                                          const unsigned char* data, const TROBIX_Length* ind,                \
                                          TROBIX_Length datalength, bool terminate) const {                   \
    TROBIX_TRACE_METHOD(&citem, "LongdateTranslator::" #NAME);                                                \
    return traceReturn(textInput<N>(datapart, citem, data, ind, datalength, terminate, HOSTTYPE),             \
                       TROBIX_TRACE_FRAME);                                                                    \
  }
// N and the host type must agree on the byte order: 2 and 8 are big-endian, 3 and 9 little-endian.
// A wrong pair would still compile.
TROBIX_LONGDATE_TEXT_INPUT(translateUCS2BEInput, 2, TROBIX_HOSTTYPE_UCS2)
TROBIX_LONGDATE_TEXT_INPUT(translateUCS2LEInput, 3, TROBIX_HOSTTYPE_UCS2_SWAPPED)
TROBIX_LONGDATE_TEXT_INPUT(translateUCS4LEInput, 9, TROBIX_HOSTTYPE_UCS4_LE)
TROBIX_LONGDATE_TEXT_INPUT(translateUCS4BEInput, 8, TROBIX_HOSTTYPE_UCS4_BE)
#undef TROBIX_LONGDATE_TEXT_INPUT

TROBIX_Retcode LongdateTranslator::translateAsciiOutput(const unsigned char* readdata, char* data,
                                                        TROBIX_Length datalength, TROBIX_Length* ind, bool terminate,
                                                        bool, TranslatorItem& citem, unsigned int* mappedchars) const {
  TROBIX_TRACE_METHOD(&citem, "LongdateTranslator::translateAsciiOutput");
  const TROBIX_Retcode rc = textOutput(readdata, data, datalength, ind, terminate,
                                       static_cast<int>(impl::TextUnit::Ascii), citem);
  // The output consists of ASCII characters, so none has to be replaced and the count is zero,
  // also after a cut. The pointer may be null, as in the call from translateUTF8Output.
  if (mappedchars != nullptr) *mappedchars = 0;
  return traceReturn(rc, TROBIX_TRACE_FRAME);
}

// These characters have the same bytes in UTF-8 as in ASCII, so the ASCII output does the work and
// writes the trace entry too.
TROBIX_Retcode LongdateTranslator::translateUTF8Output(const unsigned char* readdata, char* data,
                                                       TROBIX_Length datalength, TROBIX_Length* ind, bool terminate,
                                                       TranslatorItem& citem) const {
  return translateAsciiOutput(readdata, data, datalength, ind, terminate, false, citem, nullptr);
}

// Unlike the input side, one method serves both byte orders, chosen by the flag.
TROBIX_Retcode LongdateTranslator::translateUCS2Output(const unsigned char* readdata, char* data, bool littleendian,
                                                       TROBIX_Length datalength, TROBIX_Length* ind, bool terminate,
                                                       TranslatorItem& citem) const {
  TROBIX_TRACE_METHOD(&citem, "LongdateTranslator::translateUCS2Output");
  const impl::TextUnit unit = littleendian ? impl::TextUnit::UCS2LE : impl::TextUnit::UCS2BE;
  return traceReturn(textOutput(readdata, data, datalength, ind, terminate, static_cast<int>(unit), citem),
                     TROBIX_TRACE_FRAME);
}

// A character takes four bytes here, so 10 bytes with a terminator hold one digit and the
// terminator, and the last two bytes stay as they were.
TROBIX_Retcode LongdateTranslator::translateUCS4LEOutput(const unsigned char* readdata, char* data,
                                                         TROBIX_Length datalength, TROBIX_Length* ind,
                                                         bool terminate, TranslatorItem& citem) const {
  TROBIX_TRACE_METHOD(&citem, "LongdateTranslator::translateUCS4LEOutput");
  return traceReturn(textOutput(readdata, data, datalength, ind, terminate,
                                static_cast<int>(impl::TextUnit::UCS4LE), citem),
                     TROBIX_TRACE_FRAME);
}

TROBIX_Retcode LongdateTranslator::translateUCS4BEOutput(const unsigned char* readdata, char* data,
                                                         TROBIX_Length datalength, TROBIX_Length* ind,
                                                         bool terminate, TranslatorItem& citem) const {
  TROBIX_TRACE_METHOD(&citem, "LongdateTranslator::translateUCS4BEOutput");
  return traceReturn(textOutput(readdata, data, datalength, ind, terminate,
                                static_cast<int>(impl::TextUnit::UCS4BE), citem),
                     TROBIX_TRACE_FRAME);
}

}  // namespace Conversion
}  // namespace TROBIX
