/*
 * Converts DECIMAL values between their 16-byte column form and host types, and hands host text on
 * as DECIMAL parameters. On output the raw bytes are wrapped in a Decimal and converted, and a
 * value the target cannot hold goes through overflow(), which records the error and supplies the
 * return code. Text output first builds plain characters in a local buffer with formatText, then
 * toText writes them in the requested encoding. Text input runs the other way: textInput finds the
 * length, skips leading blanks, refuses numbers the column cannot hold, turns the host's decimal
 * separator into a point and passes the text on as a string.
 */
#include "Interfaces/TROBIX/impl/conversion/DecimalTranslator.hpp"

#include <algorithm>
#include <cstring>
#include <limits>

#include "Interfaces/TROBIX/impl/conversion/Parameter.hpp"
#include "Interfaces/TROBIX/impl/conversion/Decimal.hpp"
#include "Interfaces/TROBIX/impl/conversion/DecimalArithmetic.hpp"
#include "Interfaces/TROBIX/impl/conversion/SQLNumeric.hpp"
#include "Interfaces/TROBIX/impl/conversion/TextInput.hpp"
#include "Interfaces/TROBIX/impl/conversion/TextOutput.hpp"
#include "Interfaces/TROBIX/impl/conversion/TranslatorItem.hpp"
#include "Interfaces/TROBIX/impl/errortrace/Error.hpp"
#include "api/Communication/Protocol/DataTypeCode.hpp"
#include "viz/base/c_locale_blanks.hpp"

namespace TROBIX {
namespace Conversion {

using Communication::Protocol::RawParameterMetaData;
using Communication::Protocol::RawResultSetMetaData;
using conversion_impl::putInt;

namespace {

// Must hold the longest text formatText builds. In the floating layout the plain forms stop at
// kMaxPlainPositions and the others add only a short exponent; in the fixed layout the length is
// checked before anything is written.
constexpr std::size_t kTextSize = 128;
// Positions written out in full before the floating format turns to an exponent.
constexpr int kMaxPlainPositions = 64;
// Text input with a separator to replace is staged here; a longer text
// holds no number.
constexpr std::size_t kScratchSize = 512;

// The host type of text in encoding N, as an error names it.
constexpr TROBIX_HostType textHostType(int n) {
  // The codes are the template arguments textInput is instantiated with. Whatever is not listed, 9
  // among them, ends up as UCS4_LE.
  return n == 1   ? TROBIX_HOSTTYPE_ASCII
         : n == 4 ? TROBIX_HOSTTYPE_UTF8
         : n == 2 ? TROBIX_HOSTTYPE_UCS2_BE
         : n == 3 ? TROBIX_HOSTTYPE_UCS2_LE
         : n == 8 ? TROBIX_HOSTTYPE_UCS4_BE
                  : TROBIX_HOSTTYPE_UCS4_LE;
}

// The number a text writes, as 0.d1...dn x 10^e. No column looks past the
// 40th significant digit (precision 38 and the digit that rounds), so only
// those are kept.
struct TextNumber {
  // Values 0 to 9, not characters, most significant first. Leading zeros are never stored, so the
  // first digit of a nonzero number is not 0.
  unsigned char digits[40];
  // Stays 0 for a zero. While reading it counts every significant digit, also those beyond the
  // array, and is cut to the array size at the end.
  std::size_t n = 0;
  // Where the decimal point stands relative to the first digit: 123.45 has e = 3, and 0.00123 has
  // digits 123 with e = -2.
  long e = 0;
  bool negative = false;
};

// Reads a text of units N from `p` (blanks skipped already) to `end`: an
// optional sign, digits with an optional `separator` or "." (the server reads
// the one the library leaves as it is), an optional exponent, blanks. False
// for any other text, which goes to the server as it is.
template <int N>
bool readTextNumber(const unsigned char* p, const unsigned char* end, unsigned separator, TextNumber& number) {
  // Works in one pass with no backtracking: sign, digits with at most one point, exponent,
  // trailing blanks. Whatever remains after that makes the text no number.
  constexpr int u = impl::unitSizeOf(N);
  constexpr unsigned kEnd = 0xFFFFFFFFu;
  // Gives kEnd once less than a whole unit is left, so the loops below need no bounds check of
  // their own and a partial unit at the end is never read.
  const auto unit = [&]() { return end - p >= u ? impl::unitAt<N>(p) : kEnd; };
  unsigned c = unit();
  if (c == '+' || c == '-') {
    number.negative = c == '-';
    p += u;
  }
  bool anyDigit = false;
  bool point = false;
  long integerDigits = 0;
  long leadingFractionZeros = 0;
  for (c = unit(); c != kEnd; p += u, c = unit()) {
    if (c >= '0' && c <= '9') {
      anyDigit = true;
      // A zero before the first significant digit carries no digit. After the point it still moves
      // the number down, so it is counted: 0.00123 counts two.
      if (number.n == 0 && c == '0') {
        if (point) ++leadingFractionZeros;
        continue;
      }
      // Digits past the 40th are dropped but still counted. integerDigits goes on counting too, so
      // a 50-digit integer still gets e = 50.
      if (number.n < sizeof number.digits) number.digits[number.n] = static_cast<unsigned char>(c - '0');
      ++number.n;
      if (!point) ++integerDigits;
    } else if ((c == separator || c == '.') && !point) {
      // A second point or separator does not come here but ends the loop, and the check for kEnd
      // further down then rejects the text, as for 1.2.3.
      point = true;
    } else {
      break;
    }
  }
  // Rejects an empty text, a lone sign and a lone point. A digit on either side of the point is
  // enough, so "5." and ".5" both pass.
  if (!anyDigit) return false;
  long exponent = 0;
  if (c == 'e' || c == 'E') {
    // The sign of the exponent is optional, but at least one digit has to follow; "1e" and "1e+"
    // are not numbers.
    p += u;
    c = unit();
    const bool negativeExponent = c == '-';
    if (c == '+' || c == '-') p += u;
    bool exponentDigit = false;
    // All exponent digits are consumed even after the value stops growing. The test comes before
    // the multiplication, so the result stays at or below 999999 and cannot overflow a long.
    for (c = unit(); c >= '0' && c <= '9'; p += u, c = unit()) {
      exponentDigit = true;
      // Far beyond any column: a larger exponent says no more.
      if (exponent < 100000) exponent = exponent * 10 + static_cast<long>(c - '0');
    }
    if (!exponentDigit) return false;
    if (negativeExponent) exponent = -exponent;
  }
  while (c != kEnd && ::viz::isSpaceTabOrLineEnd(c)) {
    p += u;
    c = unit();
  }
  // Something other than blanks follows the number, such as the x in "12 x".
  if (c != kEnd) return false;
  // A zero keeps e at 0, whatever exponent was written, as in 0e50.
  if (number.n == 0) return true;
  // With integer digits the point stands after them; without any, the zeros behind the point push
  // it to the left. 12.5e3 gives digits 125 and e = 2 + 3 = 5, which is 0.125 x 10^5.
  number.e = (integerDigits > 0 ? integerDigits : -leadingFractionZeros) + exponent;
  number.n = std::min(number.n, sizeof number.digits);
  return true;
}

// Whether a text fits a column with `room` integer digits (fewer than a
// DECIMAL's 34 significant ones) unread: fewer digits than `room`, so that
// even a carry of the rounding leaves its integer digits within it, and no
// exponent. Most values bound are such texts; only the others are read
// digit by digit.
template <int N>
bool fitsUnread(const unsigned char* begin, const unsigned char* end, long room) {
  // A true result only means that there is nothing to refuse here; the text need not be a number.
  // A room of 0 or less, where the fraction takes up the whole length, never gives true, so such
  // columns have their text read in full.
  constexpr int u = impl::unitSizeOf(N);
  if ((end - begin) / u < room) {
    // Fewer units than room: fewer digits too, whatever the units are.
    for (const unsigned char* p = begin; end - p >= u; p += u) {
      const unsigned c = impl::unitAt<N>(p);
      // An exponent makes the digit count meaningless: 1e9 has two digits but stands for a number
      // with ten integer digits.
      if (c == 'e' || c == 'E') return false;
    }
    return true;
  }
  long digits = 0;
  for (const unsigned char* p = begin; end - p >= u; p += u) {
    const unsigned c = impl::unitAt<N>(p);
    if (c == 'e' || c == 'E') return false;
    digits += c >= '0' && c <= '9' ? 1 : 0;
  }
  // With a room of 4, "99.9" has three digits and passes, since even rounded up to 100 it fits.
  // "999.9" has four and is read in full, because rounding could carry it to 1000.
  return digits < room;
}

}  // namespace

// Result columns get a fixed point. The separator is only consulted when text is sent as input,
// and formatText writes "." on its own account.
DecimalTranslator::DecimalTranslator(unsigned int index, const RawResultSetMetaData& entry, const ColumnNames& names,
                                     TranslatorItem& citem)
    : GenericTranslator(index, entry, names, citem), m_decimalseparator('.') {}

// Parameters take the separator from the item once, at construction; textInput later compares the
// units of the host text with it.
DecimalTranslator::DecimalTranslator(unsigned int index, unsigned int outputindex, const RawParameterMetaData& entry,
                                     const NameBytes& name, TranslatorItem& citem)
    : GenericTranslator(index, outputindex, entry, name, citem), m_decimalseparator(citem.getDecimalSeparator()) {}

// The value is null when bits 4 to 6 of the last byte are all set. The top bit is masked out, so
// 0x70 and 0xF0 both count as null. All 16 bytes have to be readable.
bool DecimalTranslator::isNull(const unsigned char* readdata, TranslatorItem&) const {
  return (readdata[15] & 0x70) == 0x70;
}

void DecimalTranslator::traceReadData(const unsigned char* readdata, TranslatorItem& citem) const {
  traceSourceData(citem, readdata, 16);
}

// Puts the offending value into the error as text, next to the column index and both type names.
// It returns TROBIX_OVERFLOW in every case, so callers can return its result directly.
TROBIX_Retcode DecimalTranslator::overflow(TranslatorItem& citem, const unsigned char* readdata,
                                           TROBIX_HostType hosttype) const {
  char text[Decimal::kSimpleStringSize];
  Decimal(readdata).toSimpleString(text);
  citem.getError().setRuntimeError(citem, TROBIX_ERR_NUMERIC_OVERFLOW_ISSS, static_cast<int>(m_index),
                                   getDataTypeName(), hosttype_tostr(hosttype), text);
  return TROBIX_OVERFLOW;
}

// Shared body of the integer conversions. The result is built in a local, so data and the
// indicator keep their old contents on every failing path.
template <class T>
TROBIX_Retcode DecimalTranslator::toInteger(const unsigned char* readdata, T& data, TROBIX_Length* ind,
                                            TranslatorItem& citem, TROBIX_HostType hosttype,
                                            const char* tracename) const {
  TROBIX_TRACE_METHOD(&citem, tracename);
  const Decimal value(readdata);
  // Infinity is tested before the null marker and reported as an overflow; a null that gets this
  // far is a conversion error instead.
  if (value.isInfinity()) return traceReturn(overflow(citem, readdata, hosttype), TROBIX_TRACE_FRAME);
  if (value.isNull()) {
    citem.getError().setRuntimeError(citem, TROBIX_ERR_INVALID_NUMERIC_VALUE_ISS, static_cast<int>(m_index),
                                     getDataTypeName(), hosttype_tostr(hosttype));
    return traceReturn(TROBIX_NOT_OK, TROBIX_TRACE_FRAME);
  }
  // A negative value never fits an unsigned type, not even -0.5.
  if (!std::numeric_limits<T>::is_signed && value.isNegative() && !value.isZero()) {
    // The test on the sign leaves out zero, so a negative zero is not refused for an unsigned
    // target.
    return traceReturn(overflow(citem, readdata, hosttype), TROBIX_TRACE_FRAME);
  }
  T result = 0;
  const TROBIX_Retcode rc = value.to(result);
  if (rc == TROBIX_OVERFLOW) return traceReturn(overflow(citem, readdata, hosttype), TROBIX_TRACE_FRAME);
  // Any code other than overflow counts as a usable result: the value is stored and the code is
  // passed on to the caller unchanged.
  data = result;
  if (ind != nullptr) *ind = sizeof(T);
  return traceReturn(rc, TROBIX_TRACE_FRAME);
}

// The type of d selects T and with it the range and the byte count put in the indicator. The
// integer overloads below differ only in that type, the host type named in errors and the trace
// name.
TROBIX_Retcode DecimalTranslator::translateOutput(const unsigned char* r, signed char& d, TROBIX_Length* i,
                                                  TranslatorItem& c) const {
  return toInteger(r, d, i, c, TROBIX_HOSTTYPE_INT1, "DecimalTranslator::translateOutput(signed char)");
}
TROBIX_Retcode DecimalTranslator::translateOutput(const unsigned char* r, short& d, TROBIX_Length* i,
                                                  TranslatorItem& c) const {
  return toInteger(r, d, i, c, TROBIX_HOSTTYPE_INT2, "DecimalTranslator::translateOutput(short)");
}
TROBIX_Retcode DecimalTranslator::translateOutput(const unsigned char* r, int& d, TROBIX_Length* i,
                                                  TranslatorItem& c) const {
  return toInteger(r, d, i, c, TROBIX_HOSTTYPE_INT4, "DecimalTranslator::translateOutput(int)");
}
TROBIX_Retcode DecimalTranslator::translateOutput(const unsigned char* r, std::int64_t& d, TROBIX_Length* i,
                                                  TranslatorItem& c) const {
  return toInteger(r, d, i, c, TROBIX_HOSTTYPE_INT8, "DecimalTranslator::translateOutput(int64_t)");
}
TROBIX_Retcode DecimalTranslator::translateOutput(const unsigned char* r, unsigned char& d, TROBIX_Length* i,
                                                  TranslatorItem& c) const {
  return toInteger(r, d, i, c, TROBIX_HOSTTYPE_UINT1, "DecimalTranslator::translateOutput(unsigned char)");
}
TROBIX_Retcode DecimalTranslator::translateOutput(const unsigned char* r, unsigned short& d, TROBIX_Length* i,
                                                  TranslatorItem& c) const {
  return toInteger(r, d, i, c, TROBIX_HOSTTYPE_UINT2, "DecimalTranslator::translateOutput(unsigned short)");
}
TROBIX_Retcode DecimalTranslator::translateOutput(const unsigned char* r, unsigned int& d, TROBIX_Length* i,
                                                  TranslatorItem& c) const {
  return toInteger(r, d, i, c, TROBIX_HOSTTYPE_UINT4, "DecimalTranslator::translateOutput(unsigned int)");
}
TROBIX_Retcode DecimalTranslator::translateOutput(const unsigned char* r, std::uint64_t& d, TROBIX_Length* i,
                                                  TranslatorItem& c) const {
  return toInteger(r, d, i, c, TROBIX_HOSTTYPE_UINT8, "DecimalTranslator::translateOutput(uint64_t)");
}

// Works on a local like toInteger, so data is written only for a result the caller may use, which
// includes one with a reported loss.
TROBIX_Retcode DecimalTranslator::translateOutput(const unsigned char* readdata, double& data, TROBIX_Length* ind,
                                                  TranslatorItem& citem) const {
  TROBIX_TRACE_METHOD(&citem, "DecimalTranslator::translateOutput(double)");
  const Decimal value(readdata);
  double result = 0;
  const TROBIX_Retcode rc = value.to(result);
  switch (rc) {
    case TROBIX_OK:
    case TROBIX_DATA_TRUNC:  // below every double: zero, and the loss said
      data = result;
      if (ind != nullptr) *ind = sizeof(double);
      return traceReturn(rc, TROBIX_TRACE_FRAME);
    case TROBIX_OVERFLOW:  // the infinity marker, or beyond every double
      return traceReturn(overflow(citem, readdata, TROBIX_HOSTTYPE_DOUBLE), TROBIX_TRACE_FRAME);
    // Every other code means that the bytes give no number for a double, and it is reported as an
    // invalid value rather than an overflow.
    default:
      citem.getError().setRuntimeError(citem, TROBIX_ERR_INVALID_NUMERIC_VALUE_ISS, static_cast<int>(m_index),
                                       getDataTypeName(), hosttype_tostr(TROBIX_HOSTTYPE_DOUBLE));
      return traceReturn(TROBIX_NOT_OK, TROBIX_TRACE_FRAME);
  }
}

// Again a local receives the conversion, and data and the indicator change only on TROBIX_OK.
TROBIX_Retcode DecimalTranslator::translateOutput(const unsigned char* readdata, float& data, TROBIX_Length* ind,
                                                  TranslatorItem& citem) const {
  TROBIX_TRACE_METHOD(&citem, "DecimalTranslator::translateOutput(float)");
  const Decimal value(readdata);
  float result = 0;
  switch (value.to(result)) {
    case TROBIX_OK:
      data = result;
      if (ind != nullptr) *ind = sizeof(float);
      return traceReturn(TROBIX_OK, TROBIX_TRACE_FRAME);
    case TROBIX_OVERFLOW:
      return traceReturn(overflow(citem, readdata, TROBIX_HOSTTYPE_FLOAT), TROBIX_TRACE_FRAME);
    default:
      citem.getError().setRuntimeError(citem, TROBIX_ERR_INVALID_NUMERIC_VALUE_ISS, static_cast<int>(m_index),
                                       getDataTypeName(), hosttype_tostr(TROBIX_HOSTTYPE_FLOAT));
      return traceReturn(TROBIX_NOT_OK, TROBIX_TRACE_FRAME);
  }
}

TROBIX_Retcode DecimalTranslator::translateOutput(const unsigned char* readdata, SQL_NUMERIC_STRUCT& data,
                                                  TROBIX_Length* ind, TranslatorItem& citem) const {
  TROBIX_TRACE_METHOD(&citem, "DecimalTranslator::translateOutput(TROBIX)");
  // Starts from a copy of the caller's structure, so whatever the conversion does not set keeps
  // the caller's value, and an overflow leaves the original untouched.
  SQL_NUMERIC_STRUCT result = data;
  // length and fraction are those of the column and are passed along with the value.
  const TROBIX_Retcode rc = SQLNumeric::decimalToNumeric(result, Decimal(readdata), length, fraction);
  if (rc == TROBIX_OVERFLOW) return traceReturn(overflow(citem, readdata, TROBIX_HOSTTYPE_ODBCNUMERIC), TROBIX_TRACE_FRAME);
  data = result;
  if (ind != nullptr) *ind = sizeof(SQL_NUMERIC_STRUCT);
  return traceReturn(rc, TROBIX_TRACE_FRAME);
}

// Splits the value into digits, point position and sign, and leaves the packing to
// translateDecimalOutputData.
TROBIX_Retcode DecimalTranslator::translateDecimalOutput(const unsigned char* readdata, char* data,
                                                         TROBIX_Length datalength, TROBIX_Length* ind,
                                                         TranslatorItem& citem) const {
  TROBIX_TRACE_METHOD(&citem, "DecimalTranslator::translateDecimalOutput");
  // When datalength is not one of the decimal length codes the indicator is required, so a null
  // pointer is refused before anything is converted.
  if (!isDecimalLengthCode(datalength) && ind == nullptr) {
    citem.getError().setRuntimeError(citem, TROBIX_ERR_NULL_DECIMAL_INDICATOR_I, static_cast<int>(m_index));
    return traceReturn(TROBIX_NOT_OK, TROBIX_TRACE_FRAME);
  }
  const Decimal value(readdata);
  unsigned char digits[40];
  const std::size_t n = value.getDigits(digits);
  // Number of digits plus exponent gives the place of the point, the same form TextNumber uses:
  // digits 12345 with exponent -2 give 5 - 2 = 3, which is 0.12345 x 10^3 = 123.45.
  return traceReturn(translateDecimalOutputData(digits, n, static_cast<int>(n) + value.getExponent(),
                                                value.isNegative(), data, datalength, ind, citem),
                     TROBIX_TRACE_FRAME);
}

// Shared body of both decimal float outputs; dpd chooses the encoding and datalength the width.
// Tracing is left to the callers, so the returns here are plain.
TROBIX_Retcode DecimalTranslator::toDecFloat(const unsigned char* readdata, TROBIX_DecFloat* data,
                                             TROBIX_Length datalength, TROBIX_Length* ind, TranslatorItem& citem,
                                             bool dpd) const {
  // Checked first because the branches below treat every length other than 16 as 8.
  if (datalength != 8 && datalength != 16) {
    citem.getError().setRuntimeError(citem, TROBIX_ERR_DECFLOAT_UNSUPPORTED_LENGTH_II, static_cast<int>(datalength),
                                     static_cast<int>(m_index));
    return TROBIX_NOT_OK;
  }
  const Decimal value(readdata);
  unsigned char* out = reinterpret_cast<unsigned char*>(data);
  TROBIX_Retcode rc = TROBIX_OK;
  if (datalength == 16) {
    if (dpd) {
      // Cannot fail: the widening forms always give TROBIX_OK.
      (void)value.toDPD128(out);
    } else {
      // The column's own bytes already have the wanted form, so they are copied as they are and no
      // digit can be lost.
      std::memcpy(out, readdata, 16);
    }
  } else {
    // Only this narrowing to 8 bytes can set rc to an overflow; both 16-byte branches leave it at
    // TROBIX_OK.
    rc = dpd ? value.toDPD64(out) : value.toSmallDecimal(out);
  }
  if (rc == TROBIX_OVERFLOW) {
    return overflow(citem, readdata, dpd ? TROBIX_HOSTTYPE_DECFLOAT_IBM : TROBIX_HOSTTYPE_DECFLOAT_INTEL);
  }
  if (ind != nullptr) *ind = datalength;
  return TROBIX_OK;
}

// Passes true for the DPD encodings. Its twin below passes false, which at 16 bytes is a plain
// copy.
TROBIX_Retcode DecimalTranslator::translateIBMDecFloatOutput(const unsigned char* readdata, TROBIX_DecFloat* data,
                                                             TROBIX_Length datalength, TROBIX_Length* ind,
                                                             TranslatorItem& citem) const {
  TROBIX_TRACE_METHOD(&citem, "DecimalTranslator::translateIBMDecFloatOutput");
  return traceReturn(toDecFloat(readdata, data, datalength, ind, citem, true), TROBIX_TRACE_FRAME);
}

TROBIX_Retcode DecimalTranslator::translateIntelDecFloatOutput(const unsigned char* readdata, TROBIX_DecFloat* data,
                                                               TROBIX_Length datalength, TROBIX_Length* ind,
                                                               TranslatorItem& citem) const {
  TROBIX_TRACE_METHOD(&citem, "DecimalTranslator::translateIntelDecFloatOutput");
  return traceReturn(toDecFloat(readdata, data, datalength, ind, citem, false), TROBIX_TRACE_FRAME);
}

// ---- Text ----

long DecimalTranslator::formatText(const unsigned char* readdata, char* text, bool& lost) const {
  // Returns the number of characters written, without a terminator, or -1 when the value does not
  // fit the column's fixed layout. lost is cleared first and set only when the fixed layout cuts
  // off a nonzero digit.
  lost = false;
  const Decimal value(readdata);
  unsigned char digits[40];
  const int n = static_cast<int>(value.getDigits(digits));
  const int e = value.getExponent();
  // Count of digits in front of the point: digits 12345 with e = -2 give 3. Zero or less means the
  // value is below 1, and more than n means zeros have to be filled in.
  const int pos = n + e;
  char* out = text;
  if (fraction == kFloatingFraction) {
    // Without digits there is nothing to place, and the sign of a zero is not written.
    if (n == 0) {
      *out++ = '0';
      return out - text;
    }
    if (value.isNegative()) *out++ = '-';
    if (pos <= 0) {
      *out++ = '0';
      *out++ = '.';
      // -e is the full length of the fraction, zeros and digits together. Digit 5 with e = -3 has
      // pos = -2 and becomes 0.005.
      if (-e <= kMaxPlainPositions) {
        for (int i = 0; i < -pos; ++i) *out++ = '0';
        for (int i = 0; i < n; ++i) *out++ = static_cast<char>('0' + digits[i]);
      } else {
        // Too long to write out, so the zeros move into the exponent: digit 5 with e = -70 has pos
        // = -69 and becomes 0.5E-69.
        for (int i = 0; i < n; ++i) *out++ = static_cast<char>('0' + digits[i]);
        *out++ = 'E';
        out = putInt(out, pos);
      }
    } else if (pos < n) {
      // The point falls inside the digits: 12345 with pos = 3 becomes 123.45.
      for (int i = 0; i < pos; ++i) *out++ = static_cast<char>('0' + digits[i]);
      *out++ = '.';
      for (int i = pos; i < n; ++i) *out++ = static_cast<char>('0' + digits[i]);
    } else if (pos <= kMaxPlainPositions) {
      // An integer, filled up with zeros to the point: digits 12 with e = 3 become 12000.
      for (int i = 0; i < n; ++i) *out++ = static_cast<char>('0' + digits[i]);
      for (int i = n; i < pos; ++i) *out++ = '0';
    } else {
      *out++ = static_cast<char>('0' + digits[0]);
      *out++ = '.';
      // One digit goes before the point, so the exponent is one less than pos: digits 12 with e =
      // 70 have pos = 72 and become 1.2E71.
      for (int i = 1; i < n; ++i) *out++ = static_cast<char>('0' + digits[i]);
      *out++ = 'E';
      out = putInt(out, pos - 1);
    }
    return out - text;
  }
  // Fixed scale F: exactly F fraction digits. A zero fits every precision.
  const int scale = fraction;
  // More integer digits than the column's length cannot be shown. toText turns the -1 into an
  // overflow error.
  if (n > 0 && pos > length) return -1;
  // At least one, because a value below 1 still gets a 0 in front of its point.
  const int integerDigits = n > 0 && pos > 0 ? pos : 1;
  // The allowance of 3 leaves room for the sign and the point, so the loops below can write
  // without checking the buffer.
  if (integerDigits + scale + 3 > static_cast<int>(kTextSize) - 1) return -1;  // no such column holds it
  if (n > 0 && value.isNegative()) *out++ = '-';
  if (n > 0 && pos > 0) {
    // Positions beyond the stored digits are zeros: digits 12 with pos = 3 give 120.
    for (int i = 0; i < pos; ++i) *out++ = i < n ? static_cast<char>('0' + digits[i]) : '0';
  } else {
    *out++ = '0';
  }
  // The fraction: -pos zeros (pos < 0), then the digits after the integer part.
  const int start = pos > 0 ? pos : 0;
  const int leading = pos < 0 ? -pos : 0;
  // How many fraction digits the value really has. 123.45 has pos = 3, so start is 3, leading is 0
  // and two are available; 0.005 has leading = 2 and three available.
  const int available = leading + (n > start ? n - start : 0);
  if (scale > 0) *out++ = '.';
  // Runs to the longer of the two counts. Up to the scale it writes, padding with zeros if the
  // value is shorter; beyond it, it only looks for lost digits. 123.45 at scale 1 gives 123.4 with
  // lost set: the fraction is cut, not rounded.
  for (int k = 0; k < available || k < scale; ++k) {
    const int digit = k < leading ? 0 : (start + k - leading < n ? digits[start + k - leading] : 0);
    if (k < scale) {
      *out++ = static_cast<char>('0' + digit);
    } else if (k < available && digit != 0) {
      // A zero cut off changes nothing, so 1.50 at scale 1 is no loss.
      lost = true;
    }
  }
  return out - text;
}

// Common path of all text outputs. unit is a TextUnit passed as an int and cast back here; it
// affects only the writing, since the characters are the same for every encoding.
TROBIX_Retcode DecimalTranslator::toText(const unsigned char* readdata, char* data, TROBIX_Length datalength,
                                         TROBIX_Length* ind, bool terminate, int unit, TranslatorItem& citem,
                                         const char* tracename) const {
  TROBIX_TRACE_METHOD(&citem, tracename);
  char text[kTextSize];
  bool lost = false;
  const long n = formatText(readdata, text, lost);
  // Comes before the check of the host buffer, so a value that does not fit the column is reported
  // as such even if the buffer is unusable too.
  if (n < 0) return traceReturn(overflow(citem, readdata, TROBIX_HOSTTYPE_ASCII), TROBIX_TRACE_FRAME);
  // A buffer that cannot take even the required terminator is refused before anything is written
  // to it.
  if (impl::lacksTerminatorUnit(datalength, terminate, static_cast<impl::TextUnit>(unit))) {
    citem.getError().setRuntimeError(citem, TROBIX_ERR_CONVERSION_FAILED_ISS, static_cast<int>(m_index), "DECIMAL",
                                     hosttype_tostr(impl::hostTypeOf(static_cast<impl::TextUnit>(unit))));
    return traceReturn(TROBIX_NOT_OK, TROBIX_TRACE_FRAME);
  }
  // Digits cut at the scale are reported in every encoding, as the cut
  // text itself is written.
  const TROBIX_Retcode rc = impl::writeTextOutput(text, static_cast<std::size_t>(n), data, datalength, ind, terminate,
                                                  static_cast<impl::TextUnit>(unit));
  // A digit lost at the scale takes precedence over the code of the write, so the caller learns of
  // it even when the shortened text fits the buffer.
  return traceReturn(lost ? TROBIX_DATA_TRUNC : rc, TROBIX_TRACE_FRAME);
}

// The unnamed flag and pointer play no part for a DECIMAL.
TROBIX_Retcode DecimalTranslator::translateAsciiOutput(const unsigned char* readdata, char* data,
                                                       TROBIX_Length datalength, TROBIX_Length* ind, bool terminate,
                                                       bool, TranslatorItem& citem, unsigned int*) const {
  return toText(readdata, data, datalength, ind, terminate, static_cast<int>(impl::TextUnit::Ascii), citem,
                "DecimalTranslator::translateAsciiOutput");
}
// The text holds only digits, a sign, a point and an E, which are the same single bytes in ASCII
// and UTF-8, so the ASCII path serves both and its name appears in the trace.
TROBIX_Retcode DecimalTranslator::translateUTF8Output(const unsigned char* readdata, char* data,
                                                      TROBIX_Length datalength, TROBIX_Length* ind, bool terminate,
                                                      TranslatorItem& citem) const {
  return translateAsciiOutput(readdata, data, datalength, ind, terminate, false, citem, nullptr);
}
// littleendian only picks the unit; everything else is common to both byte orders.
TROBIX_Retcode DecimalTranslator::translateUCS2Output(const unsigned char* readdata, char* data, bool littleendian,
                                                      TROBIX_Length datalength, TROBIX_Length* ind, bool terminate,
                                                      TranslatorItem& citem) const {
  return toText(readdata, data, datalength, ind, terminate,
                static_cast<int>(littleendian ? impl::TextUnit::UCS2LE : impl::TextUnit::UCS2BE), citem,
                "DecimalTranslator::translateUCS2Output");
}
TROBIX_Retcode DecimalTranslator::translateUCS4LEOutput(const unsigned char* readdata, char* data,
                                                        TROBIX_Length datalength, TROBIX_Length* ind, bool terminate,
                                                        TranslatorItem& citem) const {
  return toText(readdata, data, datalength, ind, terminate, static_cast<int>(impl::TextUnit::UCS4LE), citem,
                "DecimalTranslator::translateUCS4LEOutput");
}
TROBIX_Retcode DecimalTranslator::translateUCS4BEOutput(const unsigned char* readdata, char* data,
                                                        TROBIX_Length datalength, TROBIX_Length* ind, bool terminate,
                                                        TranslatorItem& citem) const {
  return toText(readdata, data, datalength, ind, terminate, static_cast<int>(impl::TextUnit::UCS4BE), citem,
                "DecimalTranslator::translateUCS4BEOutput");
}

// N is the encoding code and fixes unit size and byte order at compile time. Nothing is added to
// datapart until every check has passed, so a refusal leaves it as it was. The caller's text is
// never modified.
template <int N>
TROBIX_Retcode DecimalTranslator::textInput(ParametersPart& datapart, TranslatorItem& citem,
                                            const unsigned char* data, const TROBIX_Length* lengthindicator,
                                            TROBIX_Length datalength, bool terminate) const {
  constexpr int u = impl::unitSizeOf(N);
  TROBIX_Length length = 0;
  // On success length is the size of the text in bytes, which is added straight to data below.
  if (!impl::textLength<N>(data, lengthindicator, datalength, terminate, length)) {
    citem.getError().setRuntimeError(citem, TROBIX_ERR_INVALID_LENGTHINDICATOR_I, static_cast<int>(m_index));
    return TROBIX_NOT_OK;
  }
  const unsigned char* begin = data;
  // Null data becomes an empty range, so the loops below end at once and no byte is read.
  const unsigned char* end = data == nullptr ? nullptr : data + length;
  while (end - begin >= u && ::viz::isSpaceTabOrLineEnd(impl::unitAt<N>(begin))) begin += u;
  // Goes through unsigned char so that a separator above 0x7F does not turn into a huge value by
  // sign extension and then match no unit.
  const unsigned separator = static_cast<unsigned char>(m_decimalseparator);
  // A number the column cannot hold is refused here, where the server would
  // round it to the 34 digits a DECIMAL carries without a word.
  if (!isDecimalFloat() &&
      !fitsUnread<N>(begin, end,
                     std::min<long>(static_cast<long>(getLength()) - static_cast<long>(getFraction(true)),
                                    Decimal::kMaxDigits))) {
    // For length 10 and fraction 2 the room is 8. "1234567" has seven digits and skips this block;
    // "12345.678" has eight and is read, although it then turns out to have only five integer
    // digits.
    TextNumber number;
    // A text that is no number is not refused here; it continues below unchanged.
    if (readTextNumber<N>(begin, end, separator, number)) {
      const TROBIX_Retcode rc =
          refuseUnfitDecimal(citem, number.digits, number.n, number.e, number.negative, textHostType(N));
      if (rc != TROBIX_OK) return rc;
    }
  }
  const unsigned char* found = nullptr;
  // With "." as separator there is nothing to replace, so the search and the copy are both saved.
  if (separator != '.') {
    for (const unsigned char* p = begin; end - p >= u; p += u) {
      if (impl::unitAt<N>(p) == separator) {
        found = p;
        break;
      }
    }
  }
  // No replacement is needed, so the host's own buffer is passed on from the first non-blank unit.
  if (found == nullptr) {
    return addCharacterData<N>(datapart, citem, Communication::Protocol::TypeCode_STRING, begin, end, true, false,
                               false);
  }
  // The separator becomes ".", in a copy: the host's text stays as it is.
  while (end - begin > static_cast<long>(kScratchSize) && end - begin >= u &&
         ::viz::isSpaceTabOrLineEnd(impl::unitAt<N>(end - u))) {
    // Trailing blanks are dropped only until the rest fits the scratch buffer; a text that fits
    // from the start keeps them.
    end -= u;
  }
  // The limit is in bytes, so it allows 512 one-byte units but only 128 four-byte ones.
  if (end - begin > static_cast<long>(kScratchSize)) {
    // The names are given source first, here the host type before the column type, the reverse of
    // the output methods.
    citem.getError().setRuntimeError(citem, TROBIX_ERR_INVALID_NUMERIC_VALUE_ISS, static_cast<int>(m_index),
                                     hosttype_tostr(TROBIX_HOSTTYPE_ASCII), getDataTypeName());
    return TROBIX_NOT_OK;
  }
  // Lives only until this method returns, so addCharacterData has to be finished with these bytes
  // by then.
  unsigned char scratch[kScratchSize];
  const std::size_t size = static_cast<std::size_t>(end - begin);
  std::memcpy(scratch, begin, size);
  // found points into the host text; the same offset leads to the separator in the copy.
  unsigned char* unit = scratch + (found - begin);
  // All bytes of the unit are cleared first, since the separator may have used more than the low
  // one.
  std::memset(unit, 0, u);
  const bool bigEndian = N == 2 || N == 8;
  // The low byte is last in big-endian units and first otherwise: two-byte big-endian gives 00 2E,
  // four-byte little-endian gives 2E 00 00 00. The unit size stays the same, so size still holds.
  unit[bigEndian ? u - 1 : 0] = '.';
  return addCharacterData<N>(datapart, citem, Communication::Protocol::TypeCode_STRING, scratch, scratch + size, true,
                             false, false);
}

// The input methods differ only in the encoding code passed to textInput and in the trace name.
// The unnamed last flag is ignored here.
TROBIX_Retcode DecimalTranslator::translateAsciiInput(ParametersPart& datapart, TranslatorItem& citem,
                                                      const unsigned char* data, const TROBIX_Length* ind,
                                                      TROBIX_Length datalength, bool terminate, bool) const {
  TROBIX_TRACE_METHOD(&citem, "DecimalTranslator::translateAsciiInput");
  return traceReturn(textInput<1>(datapart, citem, data, ind, datalength, terminate), TROBIX_TRACE_FRAME);
}
// Unlike on output, UTF-8 has its own instantiation, so errors that use textHostType name the
// right host type.
TROBIX_Retcode DecimalTranslator::translateUTF8Input(ParametersPart& datapart, TranslatorItem& citem,
                                                     const unsigned char* data, const TROBIX_Length* ind,
                                                     TROBIX_Length datalength, bool terminate) const {
  TROBIX_TRACE_METHOD(&citem, "DecimalTranslator::translateUTF8Input");
  return traceReturn(textInput<4>(datapart, citem, data, ind, datalength, terminate), TROBIX_TRACE_FRAME);
}
TROBIX_Retcode DecimalTranslator::translateUCS2BEInput(ParametersPart& datapart, TranslatorItem& citem,
                                                       const unsigned char* data, const TROBIX_Length* ind,
                                                       TROBIX_Length datalength, bool terminate) const {
  TROBIX_TRACE_METHOD(&citem, "DecimalTranslator::translateUCS2BEInput");
  return traceReturn(textInput<2>(datapart, citem, data, ind, datalength, terminate), TROBIX_TRACE_FRAME);
}
TROBIX_Retcode DecimalTranslator::translateUCS2LEInput(ParametersPart& datapart, TranslatorItem& citem,
                                                       const unsigned char* data, const TROBIX_Length* ind,
                                                       TROBIX_Length datalength, bool terminate) const {
  TROBIX_TRACE_METHOD(&citem, "DecimalTranslator::translateUCS2LEInput");
  return traceReturn(textInput<3>(datapart, citem, data, ind, datalength, terminate), TROBIX_TRACE_FRAME);
}
// 9 is little-endian and 8 big-endian. textInput derives the byte order from these numbers, so
// swapping them would misread every unit and put the point into the wrong byte.
TROBIX_Retcode DecimalTranslator::translateUCS4LEInput(ParametersPart& datapart, TranslatorItem& citem,
                                                       const unsigned char* data, const TROBIX_Length* ind,
                                                       TROBIX_Length datalength, bool terminate) const {
  TROBIX_TRACE_METHOD(&citem, "DecimalTranslator::translateUCS4LEInput");
  return traceReturn(textInput<9>(datapart, citem, data, ind, datalength, terminate), TROBIX_TRACE_FRAME);
}
TROBIX_Retcode DecimalTranslator::translateUCS4BEInput(ParametersPart& datapart, TranslatorItem& citem,
                                                       const unsigned char* data, const TROBIX_Length* ind,
                                                       TROBIX_Length datalength, bool terminate) const {
  TROBIX_TRACE_METHOD(&citem, "DecimalTranslator::translateUCS4BEInput");
  return traceReturn(textInput<8>(datapart, citem, data, ind, datalength, terminate), TROBIX_TRACE_FRAME);
}

}  // namespace Conversion
}  // namespace TROBIX
