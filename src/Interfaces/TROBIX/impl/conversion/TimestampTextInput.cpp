// Text bound to legacy TIMESTAMP, DATE and TIME parameters. Digits alone
// are the Kuvo forms; anything else is read by the parsers and written as
// the structure the parser filled would be.

#include "Interfaces/TROBIX/impl/conversion/Parameter.hpp"
#include "Interfaces/TROBIX/impl/conversion/DateTimeParsing.hpp"
#include "Interfaces/TROBIX/impl/conversion/DateTimeTextInput.hpp"
#include "Interfaces/TROBIX/impl/conversion/Decimal.hpp"
#include "Interfaces/TROBIX/impl/conversion/ShellTranslators.hpp"
#include "Interfaces/TROBIX/impl/conversion/TextInput.hpp"
#include "Interfaces/TROBIX/impl/errortrace/Error.hpp"
#include "Interfaces/TROBIX/impl/support/WellFormedText.hpp"

namespace TROBIX {
namespace Conversion {

namespace {

// A terminated text in a buffer of unknown length is looked for this far;
// a longer one is no date or time, and the scan must not run on unbounded.
constexpr TROBIX_Length kMaxTerminatedCharacters = 4096;

}  // namespace

// The text's byte length is settled first, then its encoding is checked, trailing blanks are cut
// and the characters are tested for being all digits. Digits go to the addKuvo functions still in
// their encoding; other text is parsed into a structure and handed to the translator's own
// translateInput, which checks the fields and writes them. A refusal here sets the error on citem
// and returns TROBIX_NOT_OK before anything has been handed on to datapart.
template <int N>
TROBIX_Retcode dateTimeTextInput(const Translator& translator, DateTimeTextForm form, KuvoDigits kuvo,
                                 Translator::ParametersPart& datapart, TranslatorItem& citem,
                                 const unsigned char* data, const TROBIX_Length* lengthindicator,
                                 TROBIX_Length datalength, bool terminate, TROBIX_HostType hosttype) {
  const int index = static_cast<int>(translator.getIndex());
  // The error follows the form asked for, not the form the text resembles: a time sent to a DATE
  // parameter is reported as an illegal date.
  const ErrorCode illegal = form == DateTimeTextForm::Date   ? TROBIX_ERR_ILLEGAL_DATE_VALUE_I
                            : form == DateTimeTextForm::Time ? TROBIX_ERR_ILLEGAL_TIME_VALUE_I
                                                             : TROBIX_ERR_ILLEGAL_TIMESTAMP_VALUE_I;
  constexpr int u = impl::unitSizeOf(N);
  // An indicator outranks the terminate argument: when one is given, just the value kIndicatorNts
  // makes the text terminated, and the flag counts only without an indicator.
  const bool terminated = lengthindicator != nullptr ? *lengthindicator == impl::kIndicatorNts : terminate;
  TROBIX_Length length = 0;
  // With no positive datalength the buffer gives no bound, so the terminator has to be searched
  // for. Null data is kept out of this scan and goes to textLength instead.
  if (data != nullptr && terminated && datalength <= 0) {
    // The limit is in bytes, so it grows with the unit size: 4096 for one-byte units, 8192 for
    // two-byte ones.
    const TROBIX_Length limit = kMaxTerminatedCharacters * u;
    length = impl::terminatedLength<N>(data, limit);
    // Reaching the limit means that no terminator was found within it. A text of 4095 characters
    // plus terminator still passes, one of 4096 does not.
    if (length >= limit) {
      citem.getError().setRuntimeError(citem, illegal, index);
      return TROBIX_NOT_OK;
    }
  } else if (!impl::textLength<N>(data, lengthindicator, datalength, terminate, length)) {
    // A bad length is reported as an indicator error and not as an illegal date, because no text
    // has been looked at yet.
    citem.getError().setRuntimeError(citem, TROBIX_ERR_INVALID_LENGTHINDICATOR_I, index);
    return TROBIX_NOT_OK;
  }
  // Whole characters only, then without trailing blanks.
  length -= length % u;
  // An overlong form reads as the character it spells (C0 B5 as "5"), so
  // text that is no UTF-8 or CESU-8 would be taken for a date all the same;
  // a surrogate half without its partner is no character in any encoding.
  if (N != 1 && data != nullptr &&
      ::support::UC::checkWellFormed(static_cast<::support::UC::char_encoding>(N), data,
                                     static_cast<std::size_t>(length)) != ::support::UC::TextForm::WellFormed) {
    // This error takes no parameter index, unlike the others here. The check covers the blanks
    // too, since they are cut afterwards, and it is skipped for N == 1.
    citem.getError().setRuntimeError(citem, TROBIX_ERR_STRING_CONVERSION);
    return TROBIX_NOT_OK;
  }
  // Null data gives an empty range rather than arithmetic on a null pointer. Blanks are compared
  // and removed a whole unit at a time, so that a two-byte or four-byte blank is recognised and
  // the end stays on a unit boundary.
  const unsigned char* end = data == nullptr ? data : data + length;
  while (end - data >= u && impl::unitAt<N>(end - u) == ' ') end -= u;

  // The iterator carries the end of the trimmed text with it, which is why begin alone is enough
  // for the addKuvo functions below.
  const ::support::UC::char_iterator<N> begin(data, end);
  const ::support::UC::char_iterator<N> stop = begin.end();
  unsigned characters = 0;
  // Never sends every text to the parsers, Always takes every text as the digit form and just
  // counts it, and the remaining mode decides by content. An empty or blank text never enters the
  // loop, so it keeps digits true with a count of 0.
  bool digits = kuvo != KuvoDigits::Never;
  // This counts characters, not bytes. The loop stops early at a non-digit and leaves a partial
  // count, but the count is used only where digits is still true.
  for (::support::UC::char_iterator<N> it = begin; digits && it != stop; ++it, ++characters) {
    // valid() is asked before the character is read. The comparison takes ASCII digits alone, so a
    // fullwidth digit sends the text to the parser.
    digits = kuvo == KuvoDigits::Always || (it.valid() && *it >= '0' && *it <= '9');
  }
  if (digits) {
    // A wrong count for Date or Time breaks out to the shared refusal at the end: 20240115123045
    // has 14 digits and is no DATE, although its first eight would make one.
    switch (form) {
      case DateTimeTextForm::Date:
        if (characters != 8) break;
        return translator.addKuvoDateParameter<N>(datapart, hosttype, citem, begin);
      case DateTimeTextForm::Time:
        if (characters != 6) break;
        return translator.addKuvoTimeParameter<N>(datapart, hosttype, citem, begin);
      default:
        // A TIMESTAMP parameter also takes a bare time or date: 123045 is written as a time and
        // 20240229 as a date. Any other count, zero included, is left to addKuvoTimestampParameter
        // to accept or refuse.
        if (characters == 6) return translator.addKuvoTimeParameter<N>(datapart, hosttype, citem, begin);
        if (characters == 8) return translator.addKuvoDateParameter<N>(datapart, hosttype, citem, begin);
        return translator.addKuvoTimestampParameter<N>(datapart, hosttype, citem, begin);
    }
  } else if (form == DateTimeTextForm::Date) {
    // The structure starts zeroed and is passed on only when the parser accepted the whole range.
    // The translateInput overload is picked by the structure's type, so range checks and encoding
    // are the same as for a bound structure.
    SQL_DATE_STRUCT date{};
    if (parse_date<N>(date, begin, stop)) return translator.translateInput(datapart, citem, date, nullptr);
  } else if (form == DateTimeTextForm::Time) {
    SQL_TIME_STRUCT time{};
    if (parse_time<N>(time, begin, stop)) return translator.translateInput(datapart, citem, time, nullptr);
  } else {
    SQL_TIMESTAMP_STRUCT ts{};
    if (parse_timestamp<N>(ts, begin, stop)) return translator.translateInput(datapart, citem, ts, nullptr);
  }
  // Reached by a DATE or TIME digit text of the wrong length and by text the parser did not
  // accept.
  citem.getError().setRuntimeError(citem, illegal, index);
  return TROBIX_NOT_OK;
}

// The template body is in this source file, so other translation units can link only to the
// encodings instantiated here.
#define TROBIX_CONVERSION_DATETIME_TEXT_INPUT(N)                                                            \
  template TROBIX_Retcode dateTimeTextInput<N>(const Translator&, DateTimeTextForm, KuvoDigits,            \
                                               Translator::ParametersPart&, TranslatorItem&,               \
                                               const unsigned char*, const TROBIX_Length*, TROBIX_Length,  \
                                               bool, TROBIX_HostType);
TROBIX_CONVERSION_TEXT_ENCODINGS(TROBIX_CONVERSION_DATETIME_TEXT_INPUT)
#undef TROBIX_CONVERSION_DATETIME_TEXT_INPUT

template <int N>
TROBIX_Retcode TimestampTranslator::legacyTextInput(TextForm form, ParametersPart& datapart, TranslatorItem& citem,
                                                    const unsigned char* data, const TROBIX_Length* lengthindicator,
                                                    TROBIX_Length datalength, bool terminate,
                                                    TROBIX_HostType hosttype) const {
  // Any form other than Date and Time counts as a timestamp.
  const DateTimeTextForm textform = form == TextForm::Date   ? DateTimeTextForm::Date
                                    : form == TextForm::Time ? DateTimeTextForm::Time
                                                             : DateTimeTextForm::Timestamp;
  // ByContent lets the same parameter take both 20240115 and 2024-01-15 without the caller saying
  // which one it is.
  return dateTimeTextInput<N>(*this, textform, KuvoDigits::ByContent, datapart, citem, data, lengthindicator,
                              datalength, terminate, hosttype);
}

// Decimals are a matter of the translator's setup: with m_acceptdecimals unset the call fails
// before the data or its length code is looked at.
TROBIX_Retcode TimestampTranslator::translateDecimalInput(ParametersPart& datapart, TranslatorItem& citem,
                                                          const unsigned char* data, const TROBIX_Length* ind,
                                                          TROBIX_Length datalength, WriteLOB*) const {
  if (!m_acceptdecimals) return failInput(citem, TROBIX_HOSTTYPE_DECIMAL, "TimestampTranslator::translateDecimalInput");
  TROBIX_TRACE_METHOD(&citem, "TimestampTranslator::translateDecimalInput");
  return traceReturn(packedKuvoTimestampInput(datapart, citem, data, ind, datalength), TROBIX_TRACE_FRAME);
}

// Turns a packed decimal of exactly 14 digits into ASCII digits and sends them down the path of a
// YYYYMMDDHHMMSS text, so both inputs share the field checks and the encoding.
TROBIX_Retcode Translator::packedKuvoTimestampInput(ParametersPart& datapart, TranslatorItem& citem,
                                                    const unsigned char* data, const TROBIX_Length* ind,
                                                    TROBIX_Length datalength) const {
  int precision = 0, scale = 0;
  // Precision and scale come out of the indicator value, so a decimal cannot be sent without one.
  // decimalLengthCode has set the error when it returns false.
  if (!decimalLengthCode(citem, ind, precision, scale)) return TROBIX_NOT_OK;
  Decimal decimal;
  // The decimal is unpacked just for the combinations that can succeed: scale 0, or precision 15
  // with any scale. For the rest it stays unread, and the next test refuses them.
  if (scale == 0 || precision == 15) {
    if (!readPackedDecimal(citem, data, datalength, precision, scale, decimal)) return TROBIX_NOT_OK;
  }
  // The digits as they stand: no sign, and a scale does not move them.
  unsigned char digits[40];
  // The scale test comes first and short-circuits, so getDigits is not called on a decimal that
  // was never read. The count leaves out leading zeros: year 999 gives 13 digits and is refused.
  if ((scale != 0 && precision != 15) || decimal.getDigits(digits) != 14) {
    citem.getError().setRuntimeError(citem, TROBIX_ERR_ILLEGAL_TIMESTAMP_VALUE_I, static_cast<int>(m_index));
    return TROBIX_NOT_OK;
  }
  // There is no terminator; the iterator below is bounded by text + 14.
  unsigned char text[14];
  for (int i = 0; i < 14; ++i) text[i] = static_cast<unsigned char>('0' + digits[i]);
  return addKuvoTimestampParameter<1>(datapart, TROBIX_HOSTTYPE_DECIMAL, citem,
                                      ::support::UC::char_iterator<1>(text, text + 14));
}

// Defines one traced member function that fixes the encoding number N and the host type, then
// leaves the work to legacyTextInput.
#define TROBIX_LEGACY_TEXT_INPUT(CLASS, FORM, NAME, N, HOSTTYPE)                                                 \
  TROBIX_Retcode CLASS::NAME(ParametersPart& datapart, TranslatorItem& citem, const unsigned char* data,        \
                             const TROBIX_Length* ind, TROBIX_Length datalength, bool terminate) const {        \
    TROBIX_TRACE_METHOD(&citem, #CLASS "::" #NAME);                                                             \
    return traceReturn(legacyTextInput<N>(TextForm::FORM, datapart, citem, data, ind, datalength, terminate,    \
                                          HOSTTYPE),                                                             \
                       TROBIX_TRACE_FRAME);                                                                      \
  }
// The ASCII function is spelled out because its signature has one more bool, which it ignores. The
// encoding numbers and host types must stay paired: 2 is big-endian UCS-2 and 3 the swapped one,
// while 8 and 9 are UCS-4 big and little endian.
#define TROBIX_LEGACY_TEXT_INPUTS(CLASS, FORM)                                                                   \
  TROBIX_Retcode CLASS::translateAsciiInput(ParametersPart& datapart, TranslatorItem& citem,                    \
                                            const unsigned char* data, const TROBIX_Length* ind,                \
                                            TROBIX_Length datalength, bool terminate, bool) const {             \
    TROBIX_TRACE_METHOD(&citem, #CLASS "::translateAsciiInput");                                                \
    return traceReturn(legacyTextInput<1>(TextForm::FORM, datapart, citem, data, ind, datalength, terminate,    \
                                          TROBIX_HOSTTYPE_ASCII),                                                \
                       TROBIX_TRACE_FRAME);                                                                      \
  }                                                                                                              \
  TROBIX_LEGACY_TEXT_INPUT(CLASS, FORM, translateUTF8Input, 4, TROBIX_HOSTTYPE_UTF8)                            \
  TROBIX_LEGACY_TEXT_INPUT(CLASS, FORM, translateUCS2BEInput, 2, TROBIX_HOSTTYPE_UCS2)                          \
  TROBIX_LEGACY_TEXT_INPUT(CLASS, FORM, translateUCS2LEInput, 3, TROBIX_HOSTTYPE_UCS2_SWAPPED)                  \
  TROBIX_LEGACY_TEXT_INPUT(CLASS, FORM, translateUCS4LEInput, 9, TROBIX_HOSTTYPE_UCS4_LE)                       \
  TROBIX_LEGACY_TEXT_INPUT(CLASS, FORM, translateUCS4BEInput, 8, TROBIX_HOSTTYPE_UCS4_BE)
// The three classes differ here just in the form they pass, which decides the digit counts
// accepted and the error reported.
TROBIX_LEGACY_TEXT_INPUTS(TimestampTranslator, Timestamp)
TROBIX_LEGACY_TEXT_INPUTS(DateTranslator, Date)
TROBIX_LEGACY_TEXT_INPUTS(TimeTranslator, Time)
#undef TROBIX_LEGACY_TEXT_INPUTS
#undef TROBIX_LEGACY_TEXT_INPUT

}  // namespace Conversion
}  // namespace TROBIX
