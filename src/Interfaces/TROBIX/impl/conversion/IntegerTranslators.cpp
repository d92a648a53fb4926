/*
 * Converts integer column values to host types and INT parameters from host values to request
 * data. On output, a marker byte is followed by the value in its wire width; the value is widened
 * to 64 bits and then turned into an integer, floating point, text, decimal or ODBC numeric
 * result. The output conversions do not look at the marker themselves, so a caller must ask isNull
 * first. On input, a host int is added as a number, while the six text encodings share one
 * template that trims the text, drops a fraction of zeros and sends the rest as a string.
 */
#include "Interfaces/TROBIX/impl/conversion/IntegerTranslators.hpp"

#include <cstring>
#include <limits>

#include "Interfaces/TROBIX/impl/conversion/Parameter.hpp"
#include "Interfaces/TROBIX/impl/conversion/DataTypes.hpp"
#include "Interfaces/TROBIX/impl/conversion/Decimal.hpp"
#include "Interfaces/TROBIX/impl/conversion/HostIntegers.hpp"
#include "Interfaces/TROBIX/impl/conversion/SQLNumeric.hpp"
#include "Interfaces/TROBIX/impl/conversion/TextInput.hpp"
#include "Interfaces/TROBIX/impl/conversion/TextOutput.hpp"
#include "Interfaces/TROBIX/impl/conversion/TranslatorItem.hpp"
#include "Interfaces/TROBIX/impl/errortrace/Error.hpp"
#include "api/Communication/Protocol/DataTypeCode.hpp"

namespace TROBIX {
namespace Conversion {

namespace impl {

// Precision reported into the ODBC numeric structure, by wire width.
template <>
struct IntegerWire<std::uint8_t> {
  // The largest value, 255, has three digits.
  static constexpr int kPrecision = 3;
};
template <>
struct IntegerWire<std::int16_t> {
  // The largest value, 32767, has five digits.
  static constexpr int kPrecision = 5;
};
template <>
struct IntegerWire<std::int32_t> {
  // The largest value, 2147483647, has ten digits.
  static constexpr int kPrecision = 10;
};
template <>
struct IntegerWire<std::int64_t> {
  // The largest value, 9223372036854775807, has 19 digits.
  static constexpr int kPrecision = 19;
};

}  // namespace impl

namespace {

// Skips the marker byte and copies the value, which therefore need not be aligned. The bytes are
// taken in the machine's own order. Widening keeps the value: byte FF gives 255 for std::uint8_t,
// while FF FF gives -1 for std::int16_t.
template <class W>
std::int64_t valueOf(const unsigned char* readdata) {
  W v;
  std::memcpy(&v, readdata + 1, sizeof v);
  return static_cast<std::int64_t>(v);
}

// Handles the two signs separately, so that no limit is squeezed into a type too small for it. A
// negative value never fits an unsigned type. Other values are compared as unsigned 64-bit
// numbers, since the maximum of std::uint64_t as a signed number would be -1 and refuse
// everything. For example, 200 fits unsigned char but not signed char, whose limit is 127.
template <class T>
bool fits(std::int64_t v) {
  if (v < 0) return std::numeric_limits<T>::is_signed && v >= static_cast<std::int64_t>(std::numeric_limits<T>::min());
  return static_cast<std::uint64_t>(v) <= static_cast<std::uint64_t>(std::numeric_limits<T>::max());
}

// Values from zero up use the unsigned constructor; negative ones need the signed one to keep
// their sign.
Decimal decimalOf(std::int64_t v) {
  if (v >= 0) return Decimal(static_cast<std::uint64_t>(v));
  return Decimal(v);
}

}  // namespace

// A marker of 0 means NULL. This has to be known before a conversion runs, because valueOf reads
// the bytes behind the marker whatever it says.
template <class W>
bool IntegerTranslatorBase<W>::isNull(const unsigned char* readdata, TranslatorItem&) const {
  return readdata[0] == 0;
}

// A NULL is traced as its marker byte alone, so no bytes behind it are read. An INTEGER with a
// value is traced as 1 + 4 = 5 bytes.
template <class W>
void IntegerTranslatorBase<W>::traceReadData(const unsigned char* readdata, TranslatorItem& citem) const {
  traceSourceData(citem, readdata, readdata[0] == 0 ? 1 : 1 + sizeof(W));
}

// Common body of the eight integer overloads. T comes from the type of data and decides the range
// and the length reported; hosttype and tracename only feed the error text and the trace, so they
// must be kept in step with T by hand.
template <class W>
template <class T>
TROBIX_Retcode IntegerTranslatorBase<W>::toInteger(const unsigned char* readdata, T& data,
                                                   TROBIX_Length* lengthindicator, TranslatorItem& citem,
                                                   TROBIX_HostType hosttype, const char* tracename) const {
  TROBIX_TRACE_METHOD(&citem, tracename);
  const std::int64_t v = valueOf<W>(readdata);
  // Checked before anything is stored: on overflow the caller's variable and indicator keep their
  // old contents, and the error names the parameter index, both types and the value as text.
  if (!fits<T>(v)) {
    char text[32];
    impl::hostIntegerText(v, text);
    citem.getError().setRuntimeError(citem, TROBIX_ERR_NUMERIC_OVERFLOW_ISSS, static_cast<int>(this->m_index),
                                     this->getDataTypeName(), hosttype_tostr(hosttype), text);
    return traceReturn(TROBIX_OVERFLOW, TROBIX_TRACE_FRAME);
  }
  data = static_cast<T>(v);
  // The indicator is optional here, unlike in translateDecimalOutput, which may need to read it.
  if (lengthindicator != nullptr) *lengthindicator = sizeof(T);
  return traceReturn(TROBIX_OK, TROBIX_TRACE_FRAME);
}

// Plain signed char serves INT1, so a TINYINT of 128 or more overflows here, although it fits the
// unsigned char overload.
template <class W>
TROBIX_Retcode IntegerTranslatorBase<W>::translateOutput(const unsigned char* readdata, signed char& data,
                                                         TROBIX_Length* ind, TranslatorItem& citem) const {
  return toInteger(readdata, data, ind, citem, TROBIX_HOSTTYPE_INT1, "IntegerTranslator::translateOutput(char)");
}
// Values from TINYINT and SMALLINT always fit; wider columns overflow outside -32768 to 32767.
template <class W>
TROBIX_Retcode IntegerTranslatorBase<W>::translateOutput(const unsigned char* readdata, short& data,
                                                         TROBIX_Length* ind, TranslatorItem& citem) const {
  return toInteger(readdata, data, ind, citem, TROBIX_HOSTTYPE_INT2, "IntegerTranslator::translateOutput(short)");
}
// Only a 64-bit column can overflow here.
template <class W>
TROBIX_Retcode IntegerTranslatorBase<W>::translateOutput(const unsigned char* readdata, int& data,
                                                         TROBIX_Length* ind, TranslatorItem& citem) const {
  return toInteger(readdata, data, ind, citem, TROBIX_HOSTTYPE_INT4, "IntegerTranslator::translateOutput(int)");
}
// Every wire width fits 64 signed bits, so the range check cannot fail for this target.
template <class W>
TROBIX_Retcode IntegerTranslatorBase<W>::translateOutput(const unsigned char* readdata, std::int64_t& data,
                                                         TROBIX_Length* ind, TranslatorItem& citem) const {
  return toInteger(readdata, data, ind, citem, TROBIX_HOSTTYPE_INT8, "IntegerTranslator::translateOutput(int64_t)");
}
// TINYINT always fits. The signed columns overflow for negative values and for those above 255.
template <class W>
TROBIX_Retcode IntegerTranslatorBase<W>::translateOutput(const unsigned char* readdata, unsigned char& data,
                                                         TROBIX_Length* ind, TranslatorItem& citem) const {
  return toInteger(readdata, data, ind, citem, TROBIX_HOSTTYPE_UINT1,
                   "IntegerTranslator::translateOutput(unsigned char)");
}
// A SMALLINT can overflow here only by being negative, as its maximum, 32767, is below 65535.
template <class W>
TROBIX_Retcode IntegerTranslatorBase<W>::translateOutput(const unsigned char* readdata, unsigned short& data,
                                                         TROBIX_Length* ind, TranslatorItem& citem) const {
  return toInteger(readdata, data, ind, citem, TROBIX_HOSTTYPE_UINT2,
                   "IntegerTranslator::translateOutput(unsigned short)");
}
// For columns of up to four bytes only negative values overflow; a 64-bit one also does so above
// 4294967295.
template <class W>
TROBIX_Retcode IntegerTranslatorBase<W>::translateOutput(const unsigned char* readdata, unsigned int& data,
                                                         TROBIX_Length* ind, TranslatorItem& citem) const {
  return toInteger(readdata, data, ind, citem, TROBIX_HOSTTYPE_UINT4,
                   "IntegerTranslator::translateOutput(unsigned int)");
}
// Only negative values overflow: the largest signed 64-bit value is well within the unsigned
// range.
template <class W>
TROBIX_Retcode IntegerTranslatorBase<W>::translateOutput(const unsigned char* readdata, std::uint64_t& data,
                                                         TROBIX_Length* ind, TranslatorItem& citem) const {
  return toInteger(readdata, data, ind, citem, TROBIX_HOSTTYPE_UINT8,
                   "IntegerTranslator::translateOutput(uint64_t)");
}

// Cannot fail, so the translator item is unused. Beyond 2^53 a 64-bit value is rounded to the
// nearest double: 9007199254740993 becomes 9007199254740992.
template <class W>
TROBIX_Retcode IntegerTranslatorBase<W>::translateOutput(const unsigned char* readdata, double& data,
                                                         TROBIX_Length* ind, TranslatorItem&) const {
  data = static_cast<double>(valueOf<W>(readdata));
  if (ind != nullptr) *ind = sizeof(double);
  return TROBIX_OK;
}

// No range check is needed, as even the largest 64-bit integer is far below the limit of float.
// Precision does suffer: from 2^24 on, not every integer has a float of its own.
template <class W>
TROBIX_Retcode IntegerTranslatorBase<W>::translateOutput(const unsigned char* readdata, float& data,
                                                         TROBIX_Length* ind, TranslatorItem&) const {
  // Through double, as every integer reaches float.
  data = static_cast<float>(static_cast<double>(valueOf<W>(readdata)));
  if (ind != nullptr) *ind = sizeof(float);
  return TROBIX_OK;
}

// The precision stored is that of the column type and not of the value, so 7 from an INTEGER
// column reports 10.
template <class W>
TROBIX_Retcode IntegerTranslatorBase<W>::translateOutput(const unsigned char* readdata, SQL_NUMERIC_STRUCT& data,
                                                         TROBIX_Length* ind, TranslatorItem&) const {
  const Decimal value = decimalOf(valueOf<W>(readdata));
  // A column marked with kFloatingFraction has no fixed number of decimals, so scale 0 is used;
  // the marker value itself must not reach the structure.
  const int scale = this->fraction == kFloatingFraction ? 0 : this->fraction;
  const TROBIX_Retcode rc = SQLNumeric::decimalToNumeric(data, value, impl::IntegerWire<W>::kPrecision, scale);
  // The indicator is set only on full success; with any other return code it keeps its old value.
  if (rc == TROBIX_OK && ind != nullptr) *ind = sizeof(SQL_NUMERIC_STRUCT);
  return rc;
}

// Formats the value once as plain digits and leaves encoding, cutting to datalength and
// terminating to writeTextOutput. The unit arrives as an int and is cast back to TextUnit, so
// callers must pass a value of that enumeration.
template <class W>
TROBIX_Retcode IntegerTranslatorBase<W>::toText(const unsigned char* readdata, char* data, TROBIX_Length datalength,
                                                TROBIX_Length* lengthindicator, bool terminate, int unit,
                                                TranslatorItem& citem, const char* tracename) const {
  TROBIX_TRACE_METHOD(&citem, tracename);
  // Ample for the longest text, -9223372036854775808, which has 20 characters.
  char text[32];
  const std::size_t n = impl::hostIntegerText(valueOf<W>(readdata), text);
  return traceReturn(impl::writeTextOutput(text, n, data, datalength, lengthindicator, terminate,
                                           static_cast<impl::TextUnit>(unit)),
                     TROBIX_TRACE_FRAME);
}

// The unnamed bool has no effect on integers.
template <class W>
TROBIX_Retcode IntegerTranslatorBase<W>::translateAsciiOutput(const unsigned char* readdata, char* data,
                                                              TROBIX_Length datalength, TROBIX_Length* ind,
                                                              bool terminate, bool, TranslatorItem& citem,
                                                              unsigned int* mappedchars) const {
  // A sign and digits are plain ASCII, so no character ever has to be replaced.
  if (mappedchars != nullptr) *mappedchars = 0;
  return toText(readdata, data, datalength, ind, terminate, static_cast<int>(impl::TextUnit::Ascii), citem,
                "IntegerTranslator::translateAsciiOutput");
}
// Digits and the minus sign have the same bytes in ASCII and UTF-8, so the ASCII method does the
// work. The trace therefore shows that method's name.
template <class W>
TROBIX_Retcode IntegerTranslatorBase<W>::translateUTF8Output(const unsigned char* readdata, char* data,
                                                             TROBIX_Length datalength, TROBIX_Length* ind,
                                                             bool terminate, TranslatorItem& citem) const {
  return this->translateAsciiOutput(readdata, data, datalength, ind, terminate, false, citem, nullptr);
}
// Both byte orders come through here; the flag only selects the text unit.
template <class W>
TROBIX_Retcode IntegerTranslatorBase<W>::translateUCS2Output(const unsigned char* readdata, char* data,
                                                             bool littleendian, TROBIX_Length datalength,
                                                             TROBIX_Length* ind, bool terminate,
                                                             TranslatorItem& citem) const {
  return toText(readdata, data, datalength, ind, terminate,
                static_cast<int>(littleendian ? impl::TextUnit::UCS2LE : impl::TextUnit::UCS2BE), citem,
                "IntegerTranslator::translateUCS2Output");
}
// The digits are those of the ASCII output, but each takes four bytes, so 42 needs 8 bytes plus
// any terminator.
template <class W>
TROBIX_Retcode IntegerTranslatorBase<W>::translateUCS4LEOutput(const unsigned char* readdata, char* data,
                                                               TROBIX_Length datalength, TROBIX_Length* ind,
                                                               bool terminate, TranslatorItem& citem) const {
  return toText(readdata, data, datalength, ind, terminate, static_cast<int>(impl::TextUnit::UCS4LE), citem,
                "IntegerTranslator::translateUCS4LEOutput");
}
// Differs from the method above only in byte order: the character 4 is written as 00 00 00 34.
template <class W>
TROBIX_Retcode IntegerTranslatorBase<W>::translateUCS4BEOutput(const unsigned char* readdata, char* data,
                                                               TROBIX_Length datalength, TROBIX_Length* ind,
                                                               bool terminate, TranslatorItem& citem) const {
  return toText(readdata, data, datalength, ind, terminate, static_cast<int>(impl::TextUnit::UCS4BE), citem,
                "IntegerTranslator::translateUCS4BEOutput");
}

// datalength selects the format: 8 bytes for 16 digits, 16 bytes for 34. With dpd the digits are
// densely packed, as the IBM form wants; without it the Intel form is written. A BIGINT may have
// 19 digits and is then rounded in the short form, without an error or a warning.
template <class W>
TROBIX_Retcode IntegerTranslatorBase<W>::toDecFloat(const unsigned char* readdata, TROBIX_DecFloat* data,
                                                    TROBIX_Length datalength, TROBIX_Length* ind,
                                                    TranslatorItem& citem, bool dpd) const {
  // Checked before the value is read or the output touched. The length must match exactly; a
  // larger buffer is refused as well.
  if (datalength != 8 && datalength != 16) {
    citem.getError().setRuntimeError(citem, TROBIX_ERR_DECFLOAT_UNSUPPORTED_LENGTH_II, static_cast<int>(datalength),
                                     static_cast<int>(this->m_index));
    return TROBIX_NOT_OK;
  }
  const Decimal value = decimalOf(valueOf<W>(readdata));
  unsigned char* out = reinterpret_cast<unsigned char*>(data);
  // An integer always fits: 16 digits round to nearest, ties to even.
  if (datalength == 16) {
    if (dpd) {
      // Cannot fail: the widening forms always give TROBIX_OK.
      (void)value.toDPD128(out);
    } else {
      value.store(out);
    }
  } else if (dpd) {
    // Cannot fail: as said above, an integer always fits once rounded.
    (void)value.toDPD64(out);
  } else {
    // Cannot fail: as for DPD64.
    (void)value.toSmallDecimal(out);
  }
  // The length was checked above, so it equals the number of bytes of the chosen format.
  if (ind != nullptr) *ind = datalength;
  return TROBIX_OK;
}

// Selects the densely packed form; lengths, errors and the indicator are handled in toDecFloat.
template <class W>
TROBIX_Retcode IntegerTranslatorBase<W>::translateIBMDecFloatOutput(const unsigned char* readdata,
                                                                    TROBIX_DecFloat* data, TROBIX_Length datalength,
                                                                    TROBIX_Length* ind, TranslatorItem& citem) const {
  return toDecFloat(readdata, data, datalength, ind, citem, true);
}
// Same path as the IBM form, with the flag turned off.
template <class W>
TROBIX_Retcode IntegerTranslatorBase<W>::translateIntelDecFloatOutput(const unsigned char* readdata,
                                                                      TROBIX_DecFloat* data,
                                                                      TROBIX_Length datalength, TROBIX_Length* ind,
                                                                      TranslatorItem& citem) const {
  return toDecFloat(readdata, data, datalength, ind, citem, false);
}

// Packed decimal output needs a precision and a scale, which the caller supplies as a length code
// in datalength or in the indicator. The indicator can thus be an input here, and must be filled
// before the call whenever datalength holds no such code.
template <class W>
TROBIX_Retcode IntegerTranslatorBase<W>::translateDecimalOutput(const unsigned char* readdata, char* data,
                                                                TROBIX_Length datalength, TROBIX_Length* ind,
                                                                TranslatorItem& citem) const {
  TROBIX_TRACE_METHOD(&citem, "IntegerTranslator::translateDecimalOutput");
  // The TINYINT translator takes the decimal length code from the indicator only.
  const bool codeInLength = !std::is_same<W, std::uint8_t>::value && isDecimalLengthCode(datalength);
  // With a code in datalength the indicator is not examined here and may be null as far as these
  // checks go.
  if (!codeInLength) {
    // The null test has to come first, because the next check reads through the pointer.
    if (ind == nullptr) {
      citem.getError().setRuntimeError(citem, TROBIX_ERR_NULL_DECIMAL_INDICATOR_I, static_cast<int>(this->m_index));
      return traceReturn(TROBIX_NOT_OK, TROBIX_TRACE_FRAME);
    }
    if (!isDecimalLengthCode(*ind)) {
      citem.getError().setRuntimeError(citem, TROBIX_ERR_DECIMAL_INDICATOR_CORRUPT_I, static_cast<int>(this->m_index));
      return traceReturn(TROBIX_NOT_OK, TROBIX_TRACE_FRAME);
    }
  }
  const Decimal value = decimalOf(valueOf<W>(readdata));
  // Far more than the 19 digits a 64-bit integer can have. The digits carry no sign, which is
  // passed on separately.
  unsigned char digits[40];
  const std::size_t n = value.getDigits(digits);
  return traceReturn(this->translateDecimalOutputData(digits, n, static_cast<int>(n), value.isNegative(), data,
                                                      datalength, ind, citem),
                     TROBIX_TRACE_FRAME);
}

// The member bodies are in this source file, so other files can link only against the widths
// instantiated here. A new width needs a line here and an IntegerWire specialization for its
// precision.
template class IntegerTranslatorBase<std::uint8_t>;
template class IntegerTranslatorBase<std::int16_t>;
template class IntegerTranslatorBase<std::int32_t>;
template class IntegerTranslatorBase<std::int64_t>;

// ---- The INT translator's inputs ----

TROBIX_Retcode IntTranslator::translateInput(ParametersPart& datapart, TranslatorItem& citem, const int& value,
                                             WriteLOB*) const {
  // The value is added as a number, without the detour through text that the methods below take.
  // The unnamed WriteLOB pointer plays no part.
  return addIntegerParameter(datapart, citem, value);
}

// N is the number of the string encoding and fixes both the unit size and the way a unit is read.
// The steps are: find the length, settle the fraction, trim leading space, send. With a point as
// separator, " 42.0 " first loses everything from the point on, then the leading blank, and 42 is
// sent.
template <int N>
TROBIX_Retcode IntTranslator::textInput(ParametersPart& datapart, TranslatorItem& citem, const unsigned char* data,
                                        const TROBIX_Length* lengthindicator, TROBIX_Length datalength,
                                        bool terminate) const {
  // Bytes per character unit. All pointers below move in steps of u, so they stay on unit
  // boundaries.
  constexpr int u = impl::unitSizeOf(N);
  TROBIX_Length length = 0;
  // Length, indicator and terminate flag together decide where the text ends. If they give no
  // usable length, the call stops before the text is scanned and nothing is added to the part.
  if (!impl::textLength<N>(data, lengthindicator, datalength, terminate, length)) {
    citem.getError().setRuntimeError(citem, TROBIX_ERR_INVALID_LENGTHINDICATOR_I, static_cast<int>(m_index));
    return TROBIX_NOT_OK;
  }
  const unsigned char* begin = data;
  // Null data makes an empty range, so the loops below do not run and nothing is read through the
  // pointer.
  const unsigned char* end = data == nullptr ? nullptr : data + length;
  // A plain fraction of zeros is dropped at the separator (42.0 sends 42);
  // one with another digit is refused, as cutting it would store another
  // number. A text with an exponent or anything else behind the separator
  // travels whole, so that the server reads its whole value.
  const unsigned separator = static_cast<unsigned char>(citem.getDecimalSeparator());
  // The bound asks for a whole unit, so a stray trailing byte of a multi-byte text is not read as
  // a character. Only the first separator counts, since every path behind the continue leaves the
  // loop. A text without one keeps its end, trailing blanks included.
  for (const unsigned char* p = begin; end - p >= u; p += u) {
    if (impl::unitAt<N>(p) != separator) continue;
    const unsigned char* q = p + u;
    bool exact = true;
    // Runs on past a digit other than zero, because what follows decides its fate: 1.5 is refused,
    // but 1.5e1 stops at the e and is sent whole.
    for (; end - q >= u && impl::unitAt<N>(q) >= '0' && impl::unitAt<N>(q) <= '9'; q += u) {
      exact = exact && impl::unitAt<N>(q) == '0';
    }
    while (end - q >= u && impl::isCSpace(impl::unitAt<N>(q))) q += u;
    // Something other than digits and blanks follows, so end is left alone and the text goes out
    // uncut. This must come before the test of exact, or 1.5e1 would be refused.
    if (end - q >= u) break;
    if (!exact) {
      citem.getError().setRuntimeError(
          citem, TROBIX_ERR_INVALID_NUMERIC_VALUE_ISS, static_cast<int>(m_index),
          hosttype_tostr(hostTypeOfEncoding(static_cast<TROBIX_StringEncodingType::Encoding>(N))),
          getDataTypeName());
      return TROBIX_NOT_OK;
    }
    // Moving the end to the separator drops the zeros and any blanks behind them. A bare
    // separator, as in 42. with nothing after it, is cut in the same way.
    end = p;
    break;
  }
  while (end - begin >= u && impl::isCSpace(impl::unitAt<N>(begin))) begin += u;
  // Neither range nor syntax is checked here: abc or 99999999999 is handed on as it stands.
  return addCharacterData<N>(datapart, citem, Communication::Protocol::TypeCode_STRING, begin, end, true, false,
                             false);
}

// The unnamed bool is ignored. The number given to textInput must be that of the encoding the
// method is named for, as nothing else tells the template how to read the bytes.
TROBIX_Retcode IntTranslator::translateAsciiInput(ParametersPart& datapart, TranslatorItem& citem,
                                                  const unsigned char* data, const TROBIX_Length* ind,
                                                  TROBIX_Length datalength, bool terminate, bool) const {
  TROBIX_TRACE_METHOD(&citem, "IntTranslator::translateAsciiInput");
  return traceReturn(textInput<1>(datapart, citem, data, ind, datalength, terminate), TROBIX_TRACE_FRAME);
}
// UTF-8 uses one-byte units like ASCII, so digits, sign and separator are found the same way; the
// separate number keeps the encoding known to the later steps.
TROBIX_Retcode IntTranslator::translateUTF8Input(ParametersPart& datapart, TranslatorItem& citem,
                                                 const unsigned char* data, const TROBIX_Length* ind,
                                                 TROBIX_Length datalength, bool terminate) const {
  TROBIX_TRACE_METHOD(&citem, "IntTranslator::translateUTF8Input");
  return traceReturn(textInput<4>(datapart, citem, data, ind, datalength, terminate), TROBIX_TRACE_FRAME);
}
// Number 2 is the big-endian form and 3 the little-endian one. Swapped, the character 4, bytes 00
// 34, would be read as 0x3400 and no separator would be found.
TROBIX_Retcode IntTranslator::translateUCS2BEInput(ParametersPart& datapart, TranslatorItem& citem,
                                                   const unsigned char* data, const TROBIX_Length* ind,
                                                   TROBIX_Length datalength, bool terminate) const {
  TROBIX_TRACE_METHOD(&citem, "IntTranslator::translateUCS2BEInput");
  return traceReturn(textInput<2>(datapart, citem, data, ind, datalength, terminate), TROBIX_TRACE_FRAME);
}
// Each unit has two bytes, low byte first, so a separator is looked for at even offsets only.
TROBIX_Retcode IntTranslator::translateUCS2LEInput(ParametersPart& datapart, TranslatorItem& citem,
                                                   const unsigned char* data, const TROBIX_Length* ind,
                                                   TROBIX_Length datalength, bool terminate) const {
  TROBIX_TRACE_METHOD(&citem, "IntTranslator::translateUCS2LEInput");
  return traceReturn(textInput<3>(datapart, citem, data, ind, datalength, terminate), TROBIX_TRACE_FRAME);
}
// The four-byte encodings are numbered the other way round from the two-byte ones: 9 is
// little-endian here and 8 is big-endian.
TROBIX_Retcode IntTranslator::translateUCS4LEInput(ParametersPart& datapart, TranslatorItem& citem,
                                                   const unsigned char* data, const TROBIX_Length* ind,
                                                   TROBIX_Length datalength, bool terminate) const {
  TROBIX_TRACE_METHOD(&citem, "IntTranslator::translateUCS4LEInput");
  return traceReturn(textInput<9>(datapart, citem, data, ind, datalength, terminate), TROBIX_TRACE_FRAME);
}
// Four-byte units, high byte first; the fraction rules are the same as for the other encodings.
TROBIX_Retcode IntTranslator::translateUCS4BEInput(ParametersPart& datapart, TranslatorItem& citem,
                                                   const unsigned char* data, const TROBIX_Length* ind,
                                                   TROBIX_Length datalength, bool terminate) const {
  TROBIX_TRACE_METHOD(&citem, "IntTranslator::translateUCS4BEInput");
  return traceReturn(textInput<8>(datapart, citem, data, ind, datalength, terminate), TROBIX_TRACE_FRAME);
}

}  // namespace Conversion
}  // namespace TROBIX
