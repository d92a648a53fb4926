// The string translator's conversions of text into numbers, dates and
// times, and of date and time structures into text.

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>

#include "Interfaces/TROBIX/impl/conversion/DateTimeParsing.hpp"
#include "Interfaces/TROBIX/impl/conversion/SQLNumeric.hpp"
#include "Interfaces/TROBIX/impl/conversion/ShellTranslators.hpp"
#include "Interfaces/TROBIX/impl/conversion/TextOutput.hpp"
#include "Interfaces/TROBIX/impl/errortrace/Error.hpp"
#include "api/Communication/Protocol/DataTypeCode.hpp"
#include "viz/base/c_locale_blanks.hpp"

namespace TROBIX {
namespace Conversion {

namespace {

// Size of the local text buffers, the closing zero included, so a field may keep 63 characters
// after trimming. Changing it moves the length at which the conversions refuse a text, and the
// timestamp output further down needs room for 52 characters.
constexpr std::size_t kWorkSize = 64;

bool isTrimmed(unsigned char c) { return ::viz::isSpaceTabOrLineEnd(c); }

// The field's text without surrounding blanks, tabs and line ends, zero
// terminated in `work`; false when 64 bytes or more are left. The text ends
// at its first zero byte.
bool prepareText(const unsigned char* text, TROBIX_Length length, char (&work)[kWorkSize]) {
  // A null pointer or a length of zero or less gives an empty text and counts as success. The
  // number conversions then deliver zero, while the date and time conversions refuse it because
  // sscanf finds no field.
  work[0] = 0;
  if (text == nullptr || length <= 0) return true;
  const unsigned char* begin = text;
  const unsigned char* end = text + length;
  while (begin < end && isTrimmed(*begin)) ++begin;
  while (end > begin && isTrimmed(end[-1])) --end;
  const std::size_t n = static_cast<std::size_t>(end - begin);
  // The length is taken from the trimmed bytes, before a zero byte among them can shorten the
  // text: 63 bytes fit, 64 do not. After a refusal `work` is still empty, so it has nothing to
  // quote in an error message.
  if (n >= kWorkSize) return false;
  std::memcpy(work, begin, n);
  work[n] = 0;
  return true;
}

// A decimal integer as the C library reads one: optional blanks, a sign,
// digits. `end` stays at the start when no digit was read.
struct ParsedInteger {
  // Kept apart from the magnitude so that "-0" can still be told from "0"; fitsIn needs the
  // difference for unsigned types.
  bool negative = false;
  // Once set it stays set. The magnitude has wrapped by then and means nothing, which is why
  // fitsIn asks for this flag first.
  bool beyond64 = false;
  std::uint64_t magnitude = 0;
  // Points into the text handed to parseInteger and is usable only as long as that buffer lives.
  const char* end = nullptr;
};

// There is no failure result; the caller reads it from `end`. "12abc" gives 12 with `end` at the
// 'a', and "+" gives 0 with `end` at the start of the text.
ParsedInteger parseInteger(const char* text) {
  ParsedInteger r;
  r.end = text;
  const char* p = text;
  while (::viz::isCSpace(static_cast<unsigned char>(*p))) ++p;
  if (*p == '+' || *p == '-') r.negative = *p++ == '-';
  const char* digits = p;
  for (; *p >= '0' && *p <= '9'; ++p) {
    const unsigned d = static_cast<unsigned>(*p - '0');
    // Tested before the multiplication, since a wrapped product could look small again. With
    // 1844674407370955161 read so far, a further 5 passes and gives the largest 64-bit value; for
    // a further 6 the limit is 1844674407370955160, so the flag is set. The loop runs on
    // regardless, so that `end` still lands behind the last digit.
    if (r.magnitude > (std::numeric_limits<std::uint64_t>::max() - d) / 10) r.beyond64 = true;
    r.magnitude = r.magnitude * 10 + d;
  }
  // A sign without digits does not count as a number, so `end` is left at the start, in front of
  // the sign and the blanks.
  if (p != digits) r.end = p;
  return r;
}

// Whether the parsed number lies in T's range. A minus sign never turns a
// text into an unsigned value, "-0" included: the text is refused as every
// other conversion of text into an unsigned host type refuses a sign.
template <class T>
bool fitsIn(const ParsedInteger& v) {
  if (v.beyond64) return false;
  if (v.negative) {
    if (!std::numeric_limits<T>::is_signed) return false;
    // The negative side reaches one further than the positive one: for signed char the limit is
    // 127 + 1, so "-128" fits and "-129" does not. For a 64-bit type the sum is 2^63, which the
    // unsigned arithmetic still holds.
    return v.magnitude <= static_cast<std::uint64_t>(std::numeric_limits<T>::max()) + 1;
  }
  return v.magnitude <= static_cast<std::uint64_t>(std::numeric_limits<T>::max());
}

// Call it only after fitsIn<T> has accepted the same number. The negation is done unsigned, so the
// smallest value of a type works although its magnitude has no positive counterpart: 128 becomes
// 2^64 - 128, then -128.
template <class T>
T valueOf(const ParsedInteger& v) {
  if (!v.negative) return static_cast<T>(v.magnitude);
  // Two's complement negation of the magnitude, within T's range by fitsIn.
  return static_cast<T>(static_cast<std::int64_t>(0 - v.magnitude));
}

}  // namespace

// Common body of the integer overloads. The range comes from T, the name in the messages from
// `hosttype`. `data` and the length indicator are written only after every check has passed, so a
// refused text leaves both as they were.
template <class T>
TROBIX_Retcode StringTranslator::toInteger(const unsigned char* readdata, T& data, TROBIX_Length* lengthindicator,
                                           TranslatorItem& citem, TROBIX_HostType hosttype) const {
  TROBIX_TRACE_METHOD(&citem, "StringTranslator::translateOutput");
  char work[kWorkSize];
  if (!prepareText(getData(readdata), getDataLength(readdata), work)) {
    // A text that is too long is reported as invalid even if it consists of digits, as its range
    // was never judged.
    citem.getError().setRuntimeError(citem, TROBIX_ERR_INVALID_NUMERIC_VALUE_ISS, static_cast<int>(m_index),
                                     getDataTypeName(), hosttype_tostr(hosttype));
    return traceReturn(TROBIX_NOT_OK, TROBIX_TRACE_FRAME);
  }
  // Blank or empty text skips the parsing and is delivered as this zero, with success.
  T value = 0;
  if (work[0] != 0) {
    const ParsedInteger parsed = parseInteger(work);
    // The range is judged before the rest: "300x" into INT1 is an overflow.
    if (!fitsIn<T>(parsed)) {
      citem.getError().setRuntimeError(citem, TROBIX_ERR_NUMERIC_OVERFLOW_ISSS, static_cast<int>(m_index),
                                       getDataTypeName(), hosttype_tostr(hosttype), work);
      return traceReturn(TROBIX_NOT_OK, TROBIX_TRACE_FRAME);
    }
    // The first test catches a text without digits, such as "+", the second one anything behind
    // the number, such as "12abc" or "1 2". Blanks at the end cannot trip it, having been trimmed
    // before.
    if (parsed.end == work || *parsed.end != 0) {
      citem.getError().setRuntimeError(citem, TROBIX_ERR_INVALID_NUMERIC_VALUE_ISS, static_cast<int>(m_index),
                                       getDataTypeName(), hosttype_tostr(hosttype));
      return traceReturn(TROBIX_NOT_OK, TROBIX_TRACE_FRAME);
    }
    value = valueOf<T>(parsed);
  }
  data = value;
  if (lengthindicator != nullptr) *lengthindicator = sizeof(T);
  return traceReturn(TROBIX_OK, TROBIX_TRACE_FRAME);
}

// Writes one translateOutput overload per host type, so that overload resolution on `data` picks
// the range and the name used in messages.
#define TROBIX_STRING_INTEGER_OUTPUT(T, HOSTTYPE)                                                            \
  TROBIX_Retcode StringTranslator::translateOutput(const unsigned char* readdata, T& data,                   \
                                                   TROBIX_Length* lengthindicator, TranslatorItem& citem) const { \
    return toInteger(readdata, data, lengthindicator, citem, HOSTTYPE);                                      \
  }
// Each C++ type must have the width and sign of the host type beside it: toInteger checks and
// measures by the first and reports the second.
TROBIX_STRING_INTEGER_OUTPUT(signed char, TROBIX_HOSTTYPE_INT1)
TROBIX_STRING_INTEGER_OUTPUT(short, TROBIX_HOSTTYPE_INT2)
TROBIX_STRING_INTEGER_OUTPUT(int, TROBIX_HOSTTYPE_INT4)
TROBIX_STRING_INTEGER_OUTPUT(std::int64_t, TROBIX_HOSTTYPE_INT8)
TROBIX_STRING_INTEGER_OUTPUT(unsigned char, TROBIX_HOSTTYPE_UINT1)
TROBIX_STRING_INTEGER_OUTPUT(unsigned short, TROBIX_HOSTTYPE_UINT2)
TROBIX_STRING_INTEGER_OUTPUT(unsigned int, TROBIX_HOSTTYPE_UINT4)
TROBIX_STRING_INTEGER_OUTPUT(std::uint64_t, TROBIX_HOSTTYPE_UINT8)
#undef TROBIX_STRING_INTEGER_OUTPUT

TROBIX_Retcode StringTranslator::translateOutput(const unsigned char* readdata, SQL_NUMERIC_STRUCT& data,
                                                 TROBIX_Length* lengthindicator, TranslatorItem& citem) const {
  TROBIX_TRACE_METHOD(&citem, "StringTranslator::translateOutput");
  char work[kWorkSize];
  // Starts as a failure so that a text refused by prepareText, which never reaches the parser,
  // ends in the invalid value branch.
  TROBIX_Retcode rc = TROBIX_NOT_OK;
  if (prepareText(getData(readdata), getDataLength(readdata), work)) {
    // Blank text is zero with a positive sign. The whole structure is cleared first, so precision,
    // scale and the value bytes are zero too.
    if (work[0] == 0) {
      std::memset(&data, 0, sizeof data);
      data.sign = 1;
      rc = TROBIX_OK;
    } else {
      rc = SQLNumeric::asciiStringToNumeric(data, work);
    }
  }
  // Overflow can only come from the parser, so `work` holds the trimmed text here and can be
  // quoted in the message.
  if (rc == TROBIX_OVERFLOW) {
    citem.getError().setRuntimeError(citem, TROBIX_ERR_NUMERIC_OVERFLOW_ISSS, static_cast<int>(m_index),
                                     getDataTypeName(), "NUMERIC", work);
    return traceReturn(TROBIX_NOT_OK, TROBIX_TRACE_FRAME);
  }
  if (rc != TROBIX_OK) {
    citem.getError().setRuntimeError(citem, TROBIX_ERR_INVALID_NUMERIC_VALUE_ISS, static_cast<int>(m_index),
                                     getDataTypeName(), "NUMERIC");
    return traceReturn(TROBIX_NOT_OK, TROBIX_TRACE_FRAME);
  }
  // One byte each for precision, scale and sign, and 16 for the value.
  if (lengthindicator != nullptr) *lengthindicator = 19;
  return traceReturn(TROBIX_OK, TROBIX_TRACE_FRAME);
}

// Reduces the text to digit values, the number of digits before the point and a sign, and leaves
// packing to translateDecimalOutputData. " -001.5 " becomes the digits 1 and 5 with one integer
// digit, negative; "0.05" becomes 0 and 5 with no integer digit. Blank text arrives there with no
// digits at all.
TROBIX_Retcode StringTranslator::translateDecimalOutput(const unsigned char* readdata, char* data,
                                                        TROBIX_Length datalength, TROBIX_Length* lengthindicator,
                                                        TranslatorItem& citem) const {
  TROBIX_TRACE_METHOD(&citem, "StringTranslator::translateDecimalOutput");
  char work[kWorkSize];
  bool valid = prepareText(getData(readdata), getDataLength(readdata), work);
  // Cannot overflow: `work` holds at most 63 characters and each adds at most one digit.
  unsigned char digits[kWorkSize];
  std::size_t count = 0;
  int integerdigits = 0;
  bool negative = false;
  bool fraction = false;
  for (const char* p = work; valid && *p != 0; ++p) {
    // A sign is accepted on the first character only; in "1-2" the minus falls through to the last
    // branch and makes the text invalid.
    if (p == work && (*p == '-' || *p == '+')) {
      negative = *p == '-';
    } else if (*p == '.') {
      fraction = true;
    } else if (*p >= '0' && *p <= '9') {
      // Leading zeros of the integer part carry nothing; zeros after the
      // point hold the place of the digits behind them.
      if (!fraction && count == 0 && *p == '0') continue;
      digits[count++] = static_cast<unsigned char>(*p - '0');
      if (!fraction) ++integerdigits;
    } else {
      // Exponents end here as well, so "1e5" is refused. The loop condition stops at the first bad
      // character.
      valid = false;
    }
  }
  if (!valid) {
    citem.getError().setRuntimeError(citem, TROBIX_ERR_INVALID_NUMERIC_VALUE_ISS, static_cast<int>(m_index),
                                     getDataTypeName(), "DECIMAL");
    return traceReturn(TROBIX_NOT_OK, TROBIX_TRACE_FRAME);
  }
  // The packing step's code is handed on unchanged, so callers can also see TROBIX_DATA_TRUNC or
  // TROBIX_OVERFLOW from here.
  return traceReturn(translateDecimalOutputData(digits, count, integerdigits, negative, data, datalength,
                                                lengthindicator, citem),
                     TROBIX_TRACE_FRAME);
}

// The width of four includes a sign, so "-001-01-01" is read as year -1 and left to date_valid.
// Leading zeros are optional: "2024-1-5" is read as well.
TROBIX_Retcode StringTranslator::translateOutput(const unsigned char* readdata, SQL_DATE_STRUCT& data,
                                                 TROBIX_Length* lengthindicator, TranslatorItem& citem) const {
  TROBIX_TRACE_METHOD(&citem, "StringTranslator::translateOutput");
  char work[kWorkSize];
  short year = 0, month = 0, day = 0;
  // Text after the day is passed over, so a timestamp's text gives its date.
  bool valid = prepareText(getData(readdata), getDataLength(readdata), work) &&
               std::sscanf(work, "%4hd-%2hd-%2hd", &year, &month, &day) == 3;
  if (valid) {
    // date_valid judges the structure itself, so the fields are stored before the check and remain
    // in `data` when it fails. A negative month or day becomes a large unsigned value by the cast.
    data.year = year;
    data.month = static_cast<std::uint16_t>(month);
    data.day = static_cast<std::uint16_t>(day);
    valid = date_valid(data);
  }
  if (!valid) {
    citem.getError().setRuntimeError(citem, TROBIX_ERR_ILLEGAL_DATE_VALUE_I, static_cast<int>(m_index));
    return traceReturn(TROBIX_NOT_OK, TROBIX_TRACE_FRAME);
  }
  if (lengthindicator != nullptr) *lengthindicator = sizeof(SQL_DATE_STRUCT);
  return traceReturn(TROBIX_OK, TROBIX_TRACE_FRAME);
}

// Works like the date conversion: three fields must be read, text behind the seconds is passed
// over, and time_valid has the last word. "12:30" fails on the count of fields already.
TROBIX_Retcode StringTranslator::translateOutput(const unsigned char* readdata, SQL_TIME_STRUCT& data,
                                                 TROBIX_Length* lengthindicator, TranslatorItem& citem) const {
  TROBIX_TRACE_METHOD(&citem, "StringTranslator::translateOutput");
  char work[kWorkSize];
  short hour = 0, minute = 0, second = 0;
  bool valid = prepareText(getData(readdata), getDataLength(readdata), work) &&
               std::sscanf(work, "%2hd:%2hd:%2hd", &hour, &minute, &second) == 3;
  if (valid) {
    data.hour = static_cast<std::uint16_t>(hour);
    data.minute = static_cast<std::uint16_t>(minute);
    data.second = static_cast<std::uint16_t>(second);
    valid = time_valid(data);
  }
  if (!valid) {
    citem.getError().setRuntimeError(citem, TROBIX_ERR_ILLEGAL_TIME_VALUE_I, static_cast<int>(m_index));
    return traceReturn(TROBIX_NOT_OK, TROBIX_TRACE_FRAME);
  }
  if (lengthindicator != nullptr) *lengthindicator = sizeof(SQL_TIME_STRUCT);
  return traceReturn(TROBIX_OK, TROBIX_TRACE_FRAME);
}

// ---- Structures to text ----

TROBIX_Retcode StringTranslator::sendText(ParametersPart& datapart, TranslatorItem& citem, const char* text,
                                          int length) const {
  // The length is passed explicitly, so the text needs no closing zero.
  const unsigned char* begin = reinterpret_cast<const unsigned char*>(text);
  return addCharacterData<1>(datapart, citem, Communication::Protocol::TypeCode_STRING, begin, begin + length, true,
                             false, false);
}

// The fields are printed as they are, each as the short it is sent as
// (a month of 65535 is -1); the database judges the text.
namespace {

// Returns the number of characters written, which the callers use as the length and as the step to
// the next field.
int dateFields(char* text, const SQL_DATE_STRUCT& value) {
  return impl::dateText(text, value.year, static_cast<short>(value.month), static_cast<short>(value.day), true);
}

int timeFields(char* text, const SQL_TIME_STRUCT& value) {
  return impl::timeText(text, static_cast<short>(value.hour), static_cast<short>(value.minute),
                        static_cast<short>(value.second), true);
}

}  // namespace

// The argument `text` is just the buffer's address, so the order in which the arguments are
// evaluated does not matter: dateFields has filled the buffer before sendText reads it.
TROBIX_Retcode StringTranslator::translateInput(ParametersPart& datapart, TranslatorItem& citem,
                                                const SQL_DATE_STRUCT& value, WriteLOB*) const {
  TROBIX_TRACE_METHOD(&citem, "StringTranslator::translateInput");
  char text[kWorkSize];
  return traceReturn(sendText(datapart, citem, text, dateFields(text, value)), TROBIX_TRACE_FRAME);
}

TROBIX_Retcode StringTranslator::translateInput(ParametersPart& datapart, TranslatorItem& citem,
                                                const SQL_TIME_STRUCT& value, WriteLOB*) const {
  TROBIX_TRACE_METHOD(&citem, "StringTranslator::translateInput");
  char text[kWorkSize];
  return traceReturn(sendText(datapart, citem, text, timeFields(text, value)), TROBIX_TRACE_FRAME);
}

TROBIX_Retcode StringTranslator::translateInput(ParametersPart& datapart, TranslatorItem& citem,
                                                const SQL_TIMESTAMP_STRUCT& value, WriteLOB*) const {
  TROBIX_TRACE_METHOD(&citem, "StringTranslator::translateInput");
  // Three shorts of six characters, such as -32768, and two separators make 20 for the date and 20
  // for the time; a blank, a point and ten digits of fraction bring it to 52.
  char text[kWorkSize];  // 52 characters at most
  char* p = text + dateFields(text, SQL_DATE_STRUCT{value.year, value.month, value.day});
  *p++ = ' ';
  p += timeFields(p, SQL_TIME_STRUCT{value.hour, value.minute, value.second});
  *p++ = '.';
  // Nine digits with leading zeros, so 500 is written as 000000500. A fraction above 999999999
  // keeps its tenth digit.
  p = impl::putField(p, value.fraction, 9);
  return traceReturn(sendText(datapart, citem, text, static_cast<int>(p - text)), TROBIX_TRACE_FRAME);
}

}  // namespace Conversion
}  // namespace TROBIX
