/*
 * Turns one binary floating value, a double or a float read from raw bytes, into integers,
 * floating types, packed decimals, decimal floats or text. Each public translate method reads the
 * value, checks that the target can hold it, writes the data and then the indicator, and returns
 * OK, truncation or an error code. Shared helpers do the work: toInteger for the integer
 * overloads, toDecFloat for both decimal float encodings, and toText with valueText for the
 * character sets. Failed range checks meet in overflow, which records the error with the value as
 * text. No state is kept between calls: errors and trace output go to the TranslatorItem passed
 * in.
 */
#include "Interfaces/TROBIX/impl/conversion/FloatTranslators.hpp"

#include <cfloat>
#include <cstdlib>
#include <cmath>
#include <cstring>
#include <limits>

#include "Interfaces/TROBIX/impl/conversion/Parameter.hpp"
#include "Interfaces/TROBIX/impl/conversion/BinaryDecimal.hpp"
#include "Interfaces/TROBIX/impl/conversion/Decimal.hpp"
#include "Interfaces/TROBIX/impl/conversion/NumberText.hpp"
#include "Interfaces/TROBIX/impl/conversion/TextOutput.hpp"
#include "Interfaces/TROBIX/impl/conversion/TranslatorItem.hpp"
#include "Interfaces/TROBIX/impl/errortrace/Error.hpp"

namespace TROBIX {
namespace Conversion {

namespace {

// Ample for both notations. The longest fixed text is a value below 1e15: a sign, 15 digits, the
// point and 15 decimals make 32 characters, plus the terminator.
constexpr std::size_t kTextSize = 128;

// Copies the bytes because readdata need not be aligned for F. They are taken in the machine's own
// byte order.
template <class F>
F valueOf(const unsigned char* readdata) {
  F v;
  std::memcpy(&v, readdata, sizeof v);
  return v;
}

// The limits compared as real numbers: long double holds every one of them
// exactly, 2^63 - 1 and 2^64 - 1 included.
template <class T, class F>
bool fits(F x) {
  // The value is compared with its fraction still on, so 127.5 does not fit a signed char and -0.5
  // does not fit an unsigned type, although both would fit once cut.
  const long double v = x;
  return v >= static_cast<long double>(std::numeric_limits<T>::min()) &&
         v <= static_cast<long double>(std::numeric_limits<T>::max());
}

}  // namespace

// NULL is the one pattern with all bits set, which is also a NaN. A NaN with even one other bit is
// a value, so the bytes are compared and not the number.
template <class F>
bool FloatingTranslatorBase<F>::isNull(const unsigned char* readdata, TranslatorItem&) const {
  for (std::size_t i = 0; i < sizeof(F); ++i) {
    if (readdata[i] != 0xFF) return false;
  }
  return true;
}

template <class F>
void FloatingTranslatorBase<F>::traceReadData(const unsigned char* readdata, TranslatorItem& citem) const {
  traceSourceData(citem, readdata, sizeof(F));
}

// Records the overflow and hands back its code, so callers can return the result directly. The
// text in the error has six significant digits: 2^63 appears as 9.22337E+18. It writes no trace
// return of its own; methods with a trace frame wrap the call in traceReturn.
template <class F>
TROBIX_Retcode FloatingTranslatorBase<F>::overflow(TranslatorItem& citem, F value, TROBIX_HostType hosttype) const {
  char text[kTextSize];
  impl::formatGeneral(static_cast<double>(value), 6, text);
  citem.getError().setRuntimeError(citem, TROBIX_ERR_NUMERIC_OVERFLOW_ISSS, static_cast<int>(this->m_index),
                                   this->getDataTypeName(), hosttype_tostr(hosttype), text);
  return TROBIX_OVERFLOW;
}

// Shared body of the eight integer overloads. On overflow neither data nor the indicator is
// written. The host type serves the error text alone; the limits come from T.
template <class F>
template <class T>
TROBIX_Retcode FloatingTranslatorBase<F>::toInteger(const unsigned char* readdata, T& data, TROBIX_Length* ind,
                                                    TranslatorItem& citem, TROBIX_HostType hosttype,
                                                    const char* tracename) const {
  TROBIX_TRACE_METHOD(&citem, tracename);
  const F x = valueOf<F>(readdata);
  // A NaN has no integer: it fails the range test like an infinity.
  if (std::isnan(x) || !fits<T>(x)) return traceReturn(overflow(citem, x, hosttype), TROBIX_TRACE_FRAME);
  // Cutting toward zero cannot leave the range just tested, so the cast below is defined; casting
  // an out-of-range floating value would not be. Comparing whole with x afterwards tells whether a
  // fraction was lost: -1.5 stores -1 and reports truncation, 127.0 stores 127 and reports OK.
  const F whole = std::trunc(x);
  data = static_cast<T>(whole);
  if (ind != nullptr) *ind = sizeof(T);
  return traceReturn(whole == x ? TROBIX_OK : TROBIX_DATA_TRUNC, TROBIX_TRACE_FRAME);
}

// Stamps out one overload per integer type. HOST and T must describe the same type, since T sets
// the range and the size stored while HOST names the target in the error.
#define TROBIX_FLOAT_TO_INTEGER(T, HOST, LABEL)                                                               \
  template <class F>                                                                                          \
  TROBIX_Retcode FloatingTranslatorBase<F>::translateOutput(const unsigned char* r, T& d, TROBIX_Length* i,    \
                                                            TranslatorItem& c) const {                       \
    return toInteger(r, d, i, c, HOST, "FloatingTranslator::translateOutput(" LABEL ")");                  \
  }
TROBIX_FLOAT_TO_INTEGER(signed char, TROBIX_HOSTTYPE_INT1, "signed char")
TROBIX_FLOAT_TO_INTEGER(short, TROBIX_HOSTTYPE_INT2, "short")
TROBIX_FLOAT_TO_INTEGER(int, TROBIX_HOSTTYPE_INT4, "int")
TROBIX_FLOAT_TO_INTEGER(std::int64_t, TROBIX_HOSTTYPE_INT8, "int64_t")
TROBIX_FLOAT_TO_INTEGER(unsigned char, TROBIX_HOSTTYPE_UINT1, "unsigned char")
TROBIX_FLOAT_TO_INTEGER(unsigned short, TROBIX_HOSTTYPE_UINT2, "unsigned short")
TROBIX_FLOAT_TO_INTEGER(unsigned int, TROBIX_HOSTTYPE_UINT4, "unsigned int")
TROBIX_FLOAT_TO_INTEGER(std::uint64_t, TROBIX_HOSTTYPE_UINT8, "uint64_t")
#undef TROBIX_FLOAT_TO_INTEGER

template <class F>
TROBIX_Retcode FloatingTranslatorBase<F>::translateOutput(const unsigned char* readdata, double& data,
                                                          TROBIX_Length* ind, TranslatorItem&) const {
  // Widening a float to double is exact, and a double stays as it is, so this form has no range
  // check and no failure. Infinities and NaNs pass through.
  data = static_cast<double>(valueOf<F>(readdata));
  if (ind != nullptr) *ind = sizeof(double);
  return TROBIX_OK;
}

template <class F>
TROBIX_Retcode FloatingTranslatorBase<F>::translateOutput(const unsigned char* readdata, float& data,
                                                          TROBIX_Length* ind, TranslatorItem& citem) const {
  TROBIX_TRACE_METHOD(&citem, "FloatingTranslator::translateOutput(float)");
  const F x = valueOf<F>(readdata);
  // The size tells the two instantiations apart. For a float source the range check further down
  // must not run, as it would refuse an infinity.
  if (sizeof(F) == sizeof(float)) {
    // A REAL is a float already: every value, the infinities included, is
    // copied as it stands, as the other result forms do.
    std::memcpy(&data, readdata, sizeof data);
    if (ind != nullptr) *ind = sizeof(float);
    return traceReturn(TROBIX_OK, TROBIX_TRACE_FRAME);
  }
  // Every float converts, the largest and the smallest normal value
  // included; beyond the largest is an overflow with its error.
  if (std::isinf(x) || (!std::isnan(x) && std::fabs(static_cast<double>(x)) > static_cast<double>(FLT_MAX))) {
    return traceReturn(overflow(citem, x, TROBIX_HOSTTYPE_FLOAT), TROBIX_TRACE_FRAME);
  }
  // A NaN comes this far and stays a NaN. Other values are rounded to a neighbouring float without
  // a report, so 1e-30 still returns OK.
  const float f = static_cast<float>(x);
  if (ind != nullptr) *ind = sizeof(float);
  // A result of zero from a source that is not zero means the value vanished, as 1e-46 does. A
  // true zero, negative zero included, skips this branch and keeps its sign.
  if (f == 0.0f && x != 0) {
    data = 0.0f;  // below every float: the value is lost
    return traceReturn(TROBIX_DATA_TRUNC, TROBIX_TRACE_FRAME);
  }
  data = f;
  return traceReturn(TROBIX_OK, TROBIX_TRACE_FRAME);
}

// Writes a packed decimal. Precision and scale come encoded in the length code, such as 0x40000502
// for five digits with two decimals.
template <class F>
TROBIX_Retcode FloatingTranslatorBase<F>::translateDecimalOutput(const unsigned char* readdata, char* data,
                                                                 TROBIX_Length datalength, TROBIX_Length* ind,
                                                                 TranslatorItem& citem) const {
  TROBIX_TRACE_METHOD(&citem, "FloatingTranslator::translateDecimalOutput");
  const int index = static_cast<int>(this->m_index);
  // When datalength is no such code, the indicator must supply it. The indicator is then input as
  // well as output, which is why a null one is an error here although other targets accept it.
  if (!isDecimalLengthCode(datalength)) {
    if (ind == nullptr) {
      citem.getError().setRuntimeError(citem, TROBIX_ERR_NULL_DECIMAL_INDICATOR_I, index);
      return traceReturn(TROBIX_NOT_OK, TROBIX_TRACE_FRAME);
    }
    if (!isDecimalLengthCode(*ind)) {
      citem.getError().setRuntimeError(citem, TROBIX_ERR_DECIMAL_INDICATOR_CORRUPT_I, index);
      return traceReturn(TROBIX_NOT_OK, TROBIX_TRACE_FRAME);
    }
  }
  const F x = valueOf<F>(readdata);
  // A packed decimal has no form for NaN or infinity, so both are reported as overflow before
  // digits are taken.
  if (!std::isfinite(x)) return traceReturn(overflow(citem, x, TROBIX_HOSTTYPE_DECIMAL), TROBIX_TRACE_FRAME);
  // The exact value, cut toward zero at the scale: the same decimal as every
  // other result form gives, and truncation only where a digit that is not
  // zero was cut.
  unsigned char digits[impl::kExactDigits];
  int last = 0;
  // n is the count of digits, and n + last places the decimal point relative to the first of them.
  // With no digits the value is zero and the position is set to 0. The sign is taken from x < 0,
  // so negative zero is passed on as not negative.
  const std::size_t n = impl::exactDigits(static_cast<double>(x), digits, last);
  return traceReturn(this->translateDecimalOutputData(digits, n, n == 0 ? 0 : static_cast<int>(n) + last, x < 0, data, datalength, ind,
                                                      citem),
                     TROBIX_TRACE_FRAME);
}

// Common path of both decimal float encodings; dpd picks the encoding and the host type named in
// errors. It opens no trace frame, which is why its returns are bare and the two callers wrap
// them.
template <class F>
TROBIX_Retcode FloatingTranslatorBase<F>::toDecFloat(const unsigned char* readdata, TROBIX_DecFloat* data,
                                                     TROBIX_Length datalength, TROBIX_Length* ind,
                                                     TranslatorItem& citem, bool dpd) const {
  const TROBIX_HostType hosttype = dpd ? TROBIX_HOSTTYPE_DECFLOAT_IBM : TROBIX_HOSTTYPE_DECFLOAT_INTEL;
  // The length decides both the format written and the digits kept, 16 for 8 bytes and 34 for 16
  // bytes, so other lengths are refused before the value is read.
  if (datalength != 8 && datalength != 16) {
    citem.getError().setRuntimeError(citem, TROBIX_ERR_DECFLOAT_UNSUPPORTED_LENGTH_II, static_cast<int>(datalength),
                                     static_cast<int>(this->m_index));
    return TROBIX_NOT_OK;
  }
  // The exact value, cut toward zero after the 16 or 34 digits the target
  // holds, with truncation reported: never a value rounded or quantized
  // away without a word, the same decimal every result form gives.
  Decimal value;
  // Anything but TROBIX_NOT_OK is kept in exact until the end, because a truncation found here
  // must survive a store that succeeds.
  const TROBIX_Retcode exact = impl::decimalOfBinary(static_cast<double>(valueOf<F>(readdata)),
                                                     sizeof(F) == sizeof(float), datalength == 8 ? 16 : 34, value);
  if (exact == TROBIX_NOT_OK) {
    citem.getError().setRuntimeError(citem, TROBIX_ERR_INVALID_NUMERIC_VALUE_ISS, static_cast<int>(this->m_index),
                                     this->getDataTypeName(), hosttype_tostr(hosttype));
    return TROBIX_NOT_OK;
  }
  unsigned char* out = reinterpret_cast<unsigned char*>(data);
  // Stays OK for the 16-byte forms. The narrowing to 8 bytes can fail, and a failure there is
  // reported as overflow.
  TROBIX_Retcode rc = TROBIX_OK;
  if (datalength == 16) {
    if (dpd) {
      // Cannot fail: the widening forms always give TROBIX_OK.
      (void)value.toDPD128(out);
    } else {
      value.store(out);
    }
  } else {
    rc = dpd ? value.toDPD64(out) : value.toSmallDecimal(out);
  }
  if (rc != TROBIX_OK) return overflow(citem, valueOf<F>(readdata), hosttype);
  if (ind != nullptr) *ind = datalength;
  // Returns the outcome of the digit cut and not rc, which is OK at this point and would hide lost
  // digits.
  return exact;
}

template <class F>
TROBIX_Retcode FloatingTranslatorBase<F>::translateIBMDecFloatOutput(const unsigned char* readdata,
                                                                     TROBIX_DecFloat* data, TROBIX_Length datalength,
                                                                     TROBIX_Length* ind, TranslatorItem& citem) const {
  TROBIX_TRACE_METHOD(&citem, "FloatingTranslator::translateIBMDecFloatOutput");
  return traceReturn(toDecFloat(readdata, data, datalength, ind, citem, true), TROBIX_TRACE_FRAME);
}

template <class F>
TROBIX_Retcode FloatingTranslatorBase<F>::translateIntelDecFloatOutput(const unsigned char* readdata,
                                                                       TROBIX_DecFloat* data,
                                                                       TROBIX_Length datalength, TROBIX_Length* ind,
                                                                       TranslatorItem& citem) const {
  TROBIX_TRACE_METHOD(&citem, "FloatingTranslator::translateIntelDecFloatOutput");
  return traceReturn(toDecFloat(readdata, data, datalength, ind, citem, false), TROBIX_TRACE_FRAME);
}

// Picks the notation and returns the length without the terminator. Values strictly between 1e-15
// and 1e15 in magnitude are written with decimals, the rest with 15 significant digits for a
// double or 6 for a float. Zero falls under the lower limit and comes out as "0". NaN needs its
// own test because comparisons with it are false.
template <class F>
std::size_t FloatingTranslatorBase<F>::valueText(F value, char* text) {
  const double x = static_cast<double>(value);
  const double magnitude = std::fabs(x);
  if (std::isnan(x) || magnitude >= 1e15 || magnitude <= 1e-15) {
    return impl::formatGeneral(x, sizeof(F) == 8 ? 15 : 6, text);
  }
  std::size_t n = impl::formatFixed(x, 15, text);
  // Zeros are stripped only behind a point; otherwise 100 would shrink to 1. 2.000000000000000
  // loses its zeros, then the point, and leaves "2". The search relies on a "." whatever the
  // locale, and the text is terminated again at its new end.
  if (std::memchr(text, '.', n) != nullptr) {
    while (n > 1 && text[n - 1] == '0') --n;
    if (n > 1 && text[n - 1] == '.') --n;
    text[n] = '\0';
  }
  return n;
}

// Shared by the text targets. The value is first written as plain characters, then writeTextOutput
// stores them in the wanted unit and sets the indicator. The unit travels as an int and is cast
// back where it is used.
template <class F>
TROBIX_Retcode FloatingTranslatorBase<F>::toText(const unsigned char* readdata, char* data, TROBIX_Length datalength,
                                                 TROBIX_Length* ind, bool terminate, int unit, TranslatorItem& citem,
                                                 const char* tracename) const {
  TROBIX_TRACE_METHOD(&citem, tracename);
  // Checked before formatting: if a terminator is asked for and the buffer cannot hold even that
  // one unit, the call fails instead of reporting truncation.
  if (impl::lacksTerminatorUnit(datalength, terminate, static_cast<impl::TextUnit>(unit))) {
    citem.getError().setRuntimeError(citem, TROBIX_ERR_CONVERSION_FAILED_ISS, static_cast<int>(this->m_index),
                                     this->getDataTypeName(),
                                     hosttype_tostr(impl::hostTypeOf(static_cast<impl::TextUnit>(unit))));
    return traceReturn(TROBIX_NOT_OK, TROBIX_TRACE_FRAME);
  }
  char text[kTextSize];
  const std::size_t n = valueText(valueOf<F>(readdata), text);
  return traceReturn(impl::writeTextOutput(text, n, data, datalength, ind, terminate, static_cast<impl::TextUnit>(unit)),
                     TROBIX_TRACE_FRAME);
}

// The unnamed bool and the unsigned int pointer are ignored: a number's text does not depend on
// them.
template <class F>
TROBIX_Retcode FloatingTranslatorBase<F>::translateAsciiOutput(const unsigned char* readdata, char* data,
                                                               TROBIX_Length datalength, TROBIX_Length* ind,
                                                               bool terminate, bool, TranslatorItem& citem,
                                                               unsigned int*) const {
  return toText(readdata, data, datalength, ind, terminate, static_cast<int>(impl::TextUnit::Ascii), citem,
                "FloatingTranslator::translateAsciiOutput");
}
// Digits, signs, points and letters have the same bytes in ASCII and UTF-8, so the ASCII form
// serves both. Trace output therefore shows the ASCII method's name.
template <class F>
TROBIX_Retcode FloatingTranslatorBase<F>::translateUTF8Output(const unsigned char* readdata, char* data,
                                                              TROBIX_Length datalength, TROBIX_Length* ind,
                                                              bool terminate, TranslatorItem& citem) const {
  return this->translateAsciiOutput(readdata, data, datalength, ind, terminate, true, citem, nullptr);
}
template <class F>
TROBIX_Retcode FloatingTranslatorBase<F>::translateUCS2Output(const unsigned char* readdata, char* data,
                                                              bool littleendian, TROBIX_Length datalength,
                                                              TROBIX_Length* ind, bool terminate,
                                                              TranslatorItem& citem) const {
  return toText(readdata, data, datalength, ind, terminate,
                static_cast<int>(littleendian ? impl::TextUnit::UCS2LE : impl::TextUnit::UCS2BE), citem,
                "FloatingTranslator::translateUCS2Output");
}
template <class F>
TROBIX_Retcode FloatingTranslatorBase<F>::translateUCS4LEOutput(const unsigned char* readdata, char* data,
                                                                TROBIX_Length datalength, TROBIX_Length* ind,
                                                                bool terminate, TranslatorItem& citem) const {
  return toText(readdata, data, datalength, ind, terminate, static_cast<int>(impl::TextUnit::UCS4LE), citem,
                "FloatingTranslator::translateUCS4LEOutput");
}
template <class F>
TROBIX_Retcode FloatingTranslatorBase<F>::translateUCS4BEOutput(const unsigned char* readdata, char* data,
                                                                TROBIX_Length datalength, TROBIX_Length* ind,
                                                                bool terminate, TranslatorItem& citem) const {
  return toText(readdata, data, datalength, ind, terminate, static_cast<int>(impl::TextUnit::UCS4BE), citem,
                "FloatingTranslator::translateUCS4BEOutput");
}

// The member templates are defined in this source file, so these two instantiations supply the
// code other sources link to. They must stay below the definitions, and a further source type
// would need its own line here.
template class FloatingTranslatorBase<double>;
template class FloatingTranslatorBase<float>;

}  // namespace Conversion
}  // namespace TROBIX
