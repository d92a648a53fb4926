// Dates, times and timestamps bound as bare digit texts (the Kuvo forms).
// The text is read once where it lies; the value is built in a local image
// and written only after the whole text and its fields have passed, so a
// refused value never leaves a field open or half written.

#include <cstdint>

#include "Interfaces/TROBIX/impl/conversion/DateTimeParsing.hpp"
#include "Interfaces/TROBIX/impl/conversion/LegacyDateTimeFields.hpp"
#include "Interfaces/TROBIX/impl/conversion/Translator.hpp"
#include "Interfaces/TROBIX/impl/conversion/TranslatorItem.hpp"
#include "Interfaces/TROBIX/impl/errortrace/Error.hpp"
#include "api/Communication/Protocol/DataTypeCode.hpp"
#include "api/Communication/Protocol/ParametersPart.hpp"
#include "viz/base/c_locale_blanks.hpp"

namespace TROBIX {
namespace Conversion {

namespace {

using ::support::UC::char_iterator;

// ASCII digits only: a full-width digit such as U+FF15 fails here, so the subtraction of '0' in
// the readers gives 0 to 9.
bool isDigit(std::uint32_t c) { return c >= '0' && c <= '9'; }
bool isBlank(std::uint32_t c) { return ::viz::isSpaceTabOrLineEnd(c); }

// Reads `count` digits into `value`; false at the end of the text, on a
// malformed character or on anything but an ASCII digit.
template <int N>
bool readDigits(char_iterator<N>& it, unsigned count, unsigned& value) {
  // The iterator is taken by reference, so chained calls walk through the text: after four digits
  // for the year the next call starts at the month. On failure `value` may hold a part of the
  // number, which the callers discard. With at most four digits per call the value stays at or
  // below 9999.
  value = 0;
  for (unsigned i = 0; i < count; ++i) {
    // valid() is asked before the character is used, since a malformed one still yields a value.
    if (!it.valid() || !isDigit(*it)) return false;
    value = value * 10 + (*it - '0');
    ++it;
  }
  return true;
}

// A malformed character reads as 0; it is no blank.
template <int N>
bool onlyBlanksLeft(char_iterator<N> it) {
  // Works on its own copy of the iterator, so the caller's position does not move. An empty rest
  // passes.
  for (const char_iterator<N> end = it.end(); it != end; ++it) {
    if (!it.valid() || !isBlank(*it)) return false;
  }
  return true;
}

}  // namespace

// Accepts exactly HHMMSS with blanks behind it; leading blanks and separators are refused by the
// digit reader.
template <int N>
TROBIX_Retcode Translator::addKuvoTimeParameter(ParametersPart& datapart, TROBIX_HostType hosttype,
                                                TranslatorItem& citem, ::support::UC::char_iterator<N> it) const {
  TROBIX_TRACE_METHOD(&citem, "Translator::addKuvoTimeParameter");
  unsigned hour = 0, minute = 0, second = 0;
  // Left unset on purpose: the bytes are read only after encodeValidTime() has returned true.
  unsigned char bytes[4];
  // The order matters: each || stops at the first failure, so the encoder sees only fully read
  // fields. "123045" becomes 12, 30 and 45, while "1230456" reads its six digits and then fails on
  // the remaining 6.
  if (!readDigits(it, 2, hour) || !readDigits(it, 2, minute) || !readDigits(it, 2, second) ||
      !onlyBlanksLeft(it) ||
      !LegacyDateTime::encodeValidTime(
          SQL_TIME_STRUCT{static_cast<std::uint16_t>(hour), static_cast<std::uint16_t>(minute),
                          static_cast<std::uint16_t>(second)},
          bytes)) {
    citem.getError().setRuntimeError(citem, TROBIX_ERR_ILLEGAL_TIME_VALUE_I, static_cast<int>(m_index));
    return traceReturn(TROBIX_NOT_OK, TROBIX_TRACE_FRAME);
  }
  return traceReturn(putFixedField(datapart, citem, Communication::Protocol::TypeCode_TIME, bytes, 4, hosttype),
                     TROBIX_TRACE_FRAME);
}

// Accepts exactly YYYYMMDD with blanks behind it. Three outcomes are possible for well-formed
// digits: the all-zero value, a calendar date, or the illegal date error.
template <int N>
TROBIX_Retcode Translator::addKuvoDateParameter(ParametersPart& datapart, TROBIX_HostType hosttype,
                                                TranslatorItem& citem, ::support::UC::char_iterator<N> it) const {
  TROBIX_TRACE_METHOD(&citem, "Translator::addKuvoDateParameter");
  unsigned year = 0, month = 0, day = 0;
  if (!readDigits(it, 4, year) || !readDigits(it, 2, month) || !readDigits(it, 2, day) || !onlyBlanksLeft(it)) {
    citem.getError().setRuntimeError(citem, TROBIX_ERR_ILLEGAL_DATE_VALUE_I, static_cast<int>(m_index));
    return traceReturn(TROBIX_NOT_OK, TROBIX_TRACE_FRAME);
  }
  unsigned char bytes[4] = {0, 0, 0, 0};
  // Eight zeros are a value of their own and go out as DAYDATE with four zero bytes. This must
  // come before date_valid(), which refuses month 0 or day 0. Year 0 alone does not count:
  // "00000101" goes on as an ordinary DATE.
  if (year == 0 && month == 0 && day == 0) {
    return traceReturn(
        putFixedField(datapart, citem, Communication::Protocol::TypeCode_DAYDATE, bytes, 4, hosttype),
        TROBIX_TRACE_FRAME);
  }
  const SQL_DATE_STRUCT date{static_cast<std::int16_t>(year), static_cast<std::uint16_t>(month),
                             static_cast<std::uint16_t>(day)};
  if (!date_valid(date)) {
    citem.getError().setRuntimeError(citem, TROBIX_ERR_ILLEGAL_DATE_VALUE_I, static_cast<int>(m_index));
    return traceReturn(TROBIX_NOT_OK, TROBIX_TRACE_FRAME);
  }
  // For "20240229" the bytes are E8 87 01 1D: 2024 is 0x07E8, low byte first with 0x80 set in the
  // high byte, then the month counted from 0, then the day.
  LegacyDateTime::encodeDate(date.year, month, day, bytes);
  return traceReturn(putFixedField(datapart, citem, Communication::Protocol::TypeCode_DATE, bytes, 4, hosttype),
                     TROBIX_TRACE_FRAME);
}

// Accepts YYYYMMDDHHMMSS, then up to six fraction positions, then blanks only.
template <int N>
TROBIX_Retcode Translator::addKuvoTimestampParameter(ParametersPart& datapart, TROBIX_HostType hosttype,
                                                     TranslatorItem& citem,
                                                     ::support::UC::char_iterator<N> it) const {
  TROBIX_TRACE_METHOD(&citem, "Translator::addKuvoTimestampParameter");
  unsigned year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  bool wellformed = readDigits(it, 4, year) && readDigits(it, 2, month) && readDigits(it, 2, day) &&
                    readDigits(it, 2, hour) && readDigits(it, 2, minute) && readDigits(it, 2, second);
  // Six optional fraction positions: a missing one, a blank or U+0000 is 0.
  unsigned fraction = 0;
  const char_iterator<N> end = it.end();
  // Runs through all six positions even when the text ends early, which scales a short fraction to
  // microseconds: "123" becomes 123000.
  for (int i = 0; wellformed && i < 6; ++i) {
    unsigned digit = 0;
    // At the end of the text the digit stays 0 and the iterator must not move.
    if (it != end) {
      // Needed before the read: a malformed character reads as 0 and would otherwise pass as
      // U+0000.
      if (!it.valid()) {
        wellformed = false;
        break;
      }
      const std::uint32_t c = *it;
      if (isDigit(c)) {
        digit = c - '0';
      } else if (c != 0 && !isBlank(c)) {
        wellformed = false;
        break;
      }
      ++it;
    }
    fraction = fraction * 10 + digit;
  }
  // A seventh fraction digit is caught here, as it is no blank.
  if (!wellformed || !onlyBlanksLeft(it)) {
    citem.getError().setRuntimeError(citem, TROBIX_ERR_ILLEGAL_TIMESTAMP_VALUE_I, static_cast<int>(m_index));
    return traceReturn(TROBIX_NOT_OK, TROBIX_TRACE_FRAME);
  }
  unsigned char bytes[8] = {0, 0, 0, 0, 0, 0, 0, 0};
  // The OR is 0 only when every field is 0, the fraction included. A lone microsecond after
  // fourteen zeros is therefore no zero value and fails timestamp_valid() on its month and day.
  if ((year | month | day | hour | minute | second | fraction) == 0) {
    return traceReturn(
        putFixedField(datapart, citem, Communication::Protocol::TypeCode_LONGDATE, bytes, 8, hosttype),
        TROBIX_TRACE_FRAME);
  }
  // The struct wants nanoseconds; the largest fraction gives 999,999,000, which fits 32 bits.
  const SQL_TIMESTAMP_STRUCT ts{static_cast<std::int16_t>(year), static_cast<std::uint16_t>(month),
                                static_cast<std::uint16_t>(day),  static_cast<std::uint16_t>(hour),
                                static_cast<std::uint16_t>(minute), static_cast<std::uint16_t>(second),
                                fraction * 1000u};
  if (!timestamp_valid(ts)) {
    citem.getError().setRuntimeError(citem, TROBIX_ERR_ILLEGAL_TIMESTAMP_VALUE_I, static_cast<int>(m_index));
    return traceReturn(TROBIX_NOT_OK, TROBIX_TRACE_FRAME);
  }
  // The wire keeps whole milliseconds: the fraction's first three digits.
  LegacyDateTime::encodeDate(ts.year, month, day, bytes);
  // Seconds and milliseconds share one number: 45 s with fraction 123456 gives 45,123, and 123999
  // gives the same, as the division cuts off. The time goes behind the four date bytes.
  LegacyDateTime::encodeTime(hour, minute, second * 1000u + fraction / 1000u, bytes + 4);
  return traceReturn(
      putFixedField(datapart, citem, Communication::Protocol::TypeCode_TIMESTAMP, bytes, 8, hosttype),
      TROBIX_TRACE_FRAME);
}

// The templates are defined in this source file, so other translation units can link only against
// the instances made here. An encoding needs its entry in the list macro.
#define TROBIX_CONVERSION_KUVO_DATETIME(N)                                                                      \
  template TROBIX_Retcode Translator::addKuvoTimeParameter<N>(                                                 \
      Translator::ParametersPart&, TROBIX_HostType, TranslatorItem&, ::support::UC::char_iterator<N>) const;     \
  template TROBIX_Retcode Translator::addKuvoDateParameter<N>(                                                 \
      Translator::ParametersPart&, TROBIX_HostType, TranslatorItem&, ::support::UC::char_iterator<N>) const;     \
  template TROBIX_Retcode Translator::addKuvoTimestampParameter<N>(                                            \
      Translator::ParametersPart&, TROBIX_HostType, TranslatorItem&, ::support::UC::char_iterator<N>) const;
TROBIX_CONVERSION_TEXT_ENCODINGS(TROBIX_CONVERSION_KUVO_DATETIME)
#undef TROBIX_CONVERSION_KUVO_DATETIME

}  // namespace Conversion
}  // namespace TROBIX
