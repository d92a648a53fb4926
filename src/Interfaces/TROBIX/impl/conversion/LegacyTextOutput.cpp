// Legacy TIMESTAMP, DATE and TIME values as host text. The Kuvo time
// format writes bare digits for fixed-length fields: the timestamp picks
// its form by the buffer's size, the date and the time insist on theirs.

#include "Interfaces/TROBIX/impl/conversion/ShellTranslators.hpp"
#include "Interfaces/TROBIX/impl/conversion/TextOutput.hpp"
#include "Interfaces/TROBIX/impl/errortrace/Error.hpp"

namespace TROBIX {
namespace Conversion {

// Works in three steps: decode the wire value into a timestamp structure, format it as plain
// characters in a local buffer, then let writeFormattedOutput encode, copy and terminate it.
// `form` comes from the class that calls and `unit` from the method. A refused buffer size returns
// before the last step, so neither the host buffer nor the indicator is touched.
TROBIX_Retcode TimestampTranslator::legacyTextOutput(TextForm form, const unsigned char* readdata, char* data,
                                                     TROBIX_Length datalength, TROBIX_Length* lengthindicator,
                                                     bool terminate, int unit, TranslatorItem& citem) const {
  // The int carries an impl::TextUnit value, cast by the calling methods; it has to be cast back
  // before use.
  const impl::TextUnit textunit = static_cast<impl::TextUnit>(unit);
  // Bytes per character. `datalength` counts bytes, so the character counts below are multiplied
  // by it: eight digits need 8 bytes in ASCII, 16 in UCS-2 and 32 in UCS-4.
  const TROBIX_Length w = static_cast<TROBIX_Length>(impl::unitSize(textunit));
  SQL_TIMESTAMP_STRUCT ts{};
  // Cannot fail: the timestamp forms of translateOutput always give TROBIX_OK.
  (void)translateOutput(readdata, ts, nullptr, citem);
  // The fraction is not taken out here, since the date and time forms do not show it and the
  // timestamp form passes the whole structure on.
  const int year = ts.year, month = ts.month, day = ts.day, hour = ts.hour, minute = ts.minute,
            second = ts.second;
  // Holds single-byte characters whatever the host encoding is, so the formatting code needs no
  // variant per encoding.
  char text[64];
  int n = 0;
  switch (form) {
    case TextForm::Date:
      if (m_kuvotimeformat) {
        // UCS-2 buffers may be longer than the eight characters.
        const bool fits = textunit == impl::TextUnit::UCS2LE || textunit == impl::TextUnit::UCS2BE
                              ? datalength >= 8 * w
                              : datalength == 8 * w;
        // UCS-2 with 20 bytes passes, as 16 are enough, while UCS-4 with 36 bytes is refused
        // because it must be exactly 32. The terminator plays no part in this check.
        if (!fits) {
          citem.getError().setRuntimeError(citem, TROBIX_ERR_ILLEGAL_DATE_VALUE_I, static_cast<int>(m_index));
          return TROBIX_NOT_OK;
        }
        // The last argument chooses the separators: false gives 20240115, true gives 2024-01-15.
        n = impl::dateText(text, year, month, day, false);
      } else {
        n = impl::dateText(text, year, month, day, true);
      }
      break;
    case TextForm::Time:
      if (m_kuvotimeformat) {
        // Exact for every encoding, UCS-2 included, unlike the date: 12 bytes of UCS-2 pass and 14
        // do not. Room for a terminator therefore makes the buffer illegal.
        if (datalength != 6 * w) {
          citem.getError().setRuntimeError(citem, TROBIX_ERR_ILLEGAL_TIME_VALUE_I, static_cast<int>(m_index));
          return TROBIX_NOT_OK;
        }
        n = impl::timeText(text, hour, minute, second, false);
      } else {
        n = impl::timeText(text, hour, minute, second, true);
      }
      break;
    // The timestamp form. It refuses no buffer size here; a short buffer ends in truncation in the
    // write step.
    default:
      if (!m_kuvotimeformat) {
        n = impl::timestampText(text, ts, true, true);
      } else {
        // Needs both the byte length and the character width to work out how many characters the
        // buffer holds. For 2024-01-15 12:30:45, eight characters select 20240115, six select
        // 123045 and fourteen select both. `terminate` is not passed, so six characters with a
        // terminator still select the time, which then loses its last digit.
        n = impl::kuvoTimestampText(text, ts, datalength, w);
      }
      break;
  }
  // `n` is the length of the full text in characters. The indicator reports that length in bytes
  // even if the text is cut: 29 characters in UCS-4 give 116.
  return impl::writeFormattedOutput(text, n, data, datalength, lengthindicator, terminate, textunit);
}

// Digits and separators have the same single bytes in UTF-8 as in ASCII, so the ASCII method does
// the work. The null pointer is allowed because that method tests `mappedchars` before writing to
// it.
TROBIX_Retcode TimestampTranslator::translateUTF8Output(const unsigned char* readdata, char* data,
                                                        TROBIX_Length datalength, TROBIX_Length* lengthindicator,
                                                        bool terminate, TranslatorItem& citem) const {
  return translateAsciiOutput(readdata, data, datalength, lengthindicator, terminate, false, citem, nullptr);
}

// Defines the four encoding-specific output methods of one class; they differ in the text unit
// they pass to legacyTextOutput, while FORM fixes the text form for the class. In the ASCII method
// the unnamed flag is ignored, and `mappedchars` is set to 0 on success and on truncation but left
// alone when the call is refused. Each result passes through traceReturn, so a new return path
// should do the same.
#define TROBIX_LEGACY_TEXT_OUTPUTS(CLASS, FORM)                                                                  \
  TROBIX_Retcode CLASS::translateAsciiOutput(const unsigned char* readdata, char* data, TROBIX_Length datalength, \
                                             TROBIX_Length* ind, bool terminate, bool, TranslatorItem& citem,   \
                                             unsigned int* mappedchars) const {                                 \
    TROBIX_TRACE_METHOD(&citem, #CLASS "::translateAsciiOutput");                                               \
    const TROBIX_Retcode rc = legacyTextOutput(TextForm::FORM, readdata, data, datalength, ind, terminate,      \
                                               static_cast<int>(impl::TextUnit::Ascii), citem);                  \
    if (rc != TROBIX_NOT_OK && mappedchars != nullptr) *mappedchars = 0;                                         \
    return traceReturn(rc, TROBIX_TRACE_FRAME);                                                                  \
  }                                                                                                              \
  TROBIX_Retcode CLASS::translateUCS2Output(const unsigned char* readdata, char* data, bool littleendian,        \
                                            TROBIX_Length datalength, TROBIX_Length* ind, bool terminate,       \
                                            TranslatorItem& citem) const {                                      \
    TROBIX_TRACE_METHOD(&citem, #CLASS "::translateUCS2Output");                                                \
    const impl::TextUnit unit = littleendian ? impl::TextUnit::UCS2LE : impl::TextUnit::UCS2BE;                 \
    return traceReturn(legacyTextOutput(TextForm::FORM, readdata, data, datalength, ind, terminate,             \
                                        static_cast<int>(unit), citem),                                          \
                       TROBIX_TRACE_FRAME);                                                                      \
  }                                                                                                              \
  TROBIX_Retcode CLASS::translateUCS4LEOutput(const unsigned char* readdata, char* data, TROBIX_Length datalength, \
                                              TROBIX_Length* ind, bool terminate, TranslatorItem& citem) const { \
    TROBIX_TRACE_METHOD(&citem, #CLASS "::translateUCS4LEOutput");                                              \
    return traceReturn(legacyTextOutput(TextForm::FORM, readdata, data, datalength, ind, terminate,             \
                                        static_cast<int>(impl::TextUnit::UCS4LE), citem),                        \
                       TROBIX_TRACE_FRAME);                                                                      \
  }                                                                                                              \
  TROBIX_Retcode CLASS::translateUCS4BEOutput(const unsigned char* readdata, char* data, TROBIX_Length datalength, \
                                              TROBIX_Length* ind, bool terminate, TranslatorItem& citem) const { \
    TROBIX_TRACE_METHOD(&citem, #CLASS "::translateUCS4BEOutput");                                              \
    return traceReturn(legacyTextOutput(TextForm::FORM, readdata, data, datalength, ind, terminate,             \
                                        static_cast<int>(impl::TextUnit::UCS4BE), citem),                        \
                       TROBIX_TRACE_FRAME);                                                                      \
  }
// The second argument is appended to `TextForm::`, so it must name an enumerator. The macro
// expands to complete definitions and takes no semicolon.
TROBIX_LEGACY_TEXT_OUTPUTS(TimestampTranslator, Timestamp)
TROBIX_LEGACY_TEXT_OUTPUTS(DateTranslator, Date)
TROBIX_LEGACY_TEXT_OUTPUTS(TimeTranslator, Time)
#undef TROBIX_LEGACY_TEXT_OUTPUTS

}  // namespace Conversion
}  // namespace TROBIX
