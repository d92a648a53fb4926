#include "Interfaces/TROBIX/impl/topology/PartitionKeyText.hpp"

#include <charconv>
#include <cstring>
#include <type_traits>

#include "Interfaces/TROBIX/impl/conversion/RowAddressing.hpp"
#include "Interfaces/TROBIX/impl/conversion/SQLNumeric.hpp"
#include "Interfaces/TROBIX/impl/conversion/TextInput.hpp"
#include "Interfaces/TROBIX/impl/conversion/ValueMetaData.hpp"
#include "Interfaces/TROBIX/impl/topology/PartitionKeyTextInternal.hpp"
#include "PlixUtils/Hash.hpp"
#include "viz/base/c_locale_blanks.hpp"

namespace TROBIX {

namespace Conversion {

bool ascii_datalength(const unsigned char* data, const TROBIX_Length* indicator, TROBIX_Length buflen,
                      TROBIX_Length& length, bool terminated, bool padded) {
  if (!impl::textLength<1>(data, indicator, buflen, terminated, length)) return false;
  if (padded)
    while (length > 0 && data[length - 1] == ' ') --length;
  return true;
}

bool ucs2_datalength(const unsigned char* data, const TROBIX_Length* indicator, TROBIX_Length buflen,
                     TROBIX_Length& length, bool terminated, bool padded, bool littleendian) {
  if (!impl::textLength<2>(data, indicator, buflen, terminated, length)) return false;
  if (padded) {
    length -= length % 2;
    const int blank = littleendian ? 0 : 1;  // the byte that holds 0x20
    while (length >= 2 && data[length - 2 + blank] == ' ' && data[length - 1 - blank] == 0) length -= 2;
  }
  return true;
}

}  // namespace Conversion

namespace routing {

namespace C = Conversion;

const unsigned char* rowValue(const Parameter& param, std::int64_t row, std::uint64_t bindingtype) {
  return C::impl::rowData(param, row, static_cast<TROBIX_Length>(bindingtype));
}

const TROBIX_Length* rowIndicator(const Parameter& param, std::int64_t row, std::uint64_t bindingtype) {
  return C::impl::rowIndicator(param, row, static_cast<TROBIX_Length>(bindingtype));
}

bool hashText(std::uint32_t& hash, const void* data, std::size_t length) {
  hash = ValueHash::getHash(data, static_cast<long long>(length));
  return true;
}

namespace {

template <int N>
bool isWhitespaceAt(const unsigned char* p) {
  return ::viz::isSpaceTabOrLineEnd(C::impl::unitAt<N>(p));
}

template <int N>
bool isDigitAt(const unsigned char* p) {
  const unsigned v = C::impl::unitAt<N>(p);
  return v >= '0' && v <= '9';
}

// Appends the digit units of [p, end) as single bytes.
template <int N>
void appendDigits(viz::string& out, const unsigned char* p, const unsigned char* end) {
  for (; p < end; p += C::impl::unitSizeOf(N)) out.push_back(static_cast<char>(C::impl::unitAt<N>(p)));
}

// The text is [p, end) in whole units of encoding N. `scale` 0 reads an
// integer; 1 or more a decimal of at most that many fraction digits,
// written with exactly that many.
template <int N>
bool canonicalNumber(const unsigned char* p, const unsigned char* end, int scale, viz::string& out) {
  constexpr int u = C::impl::unitSizeOf(N);
  while (p < end && isWhitespaceAt<N>(p)) p += u;
  if (p == end) return false;
  bool negative = false;
  const unsigned first = C::impl::unitAt<N>(p);
  if (first == '+' || first == '-') {
    negative = first == '-';
    p += u;
  }
  const unsigned char* intBegin = p;
  while (p < end && isDigitAt<N>(p)) p += u;
  const unsigned char* intEnd = p;
  const unsigned char* fracBegin = p;
  const unsigned char* fracEnd = p;
  if (scale > 0 && p < end && C::impl::unitAt<N>(p) == '.') {
    p += u;
    fracBegin = p;
    while (p < end && isDigitAt<N>(p)) p += u;
    fracEnd = p;
  }
  if (intBegin == intEnd && fracBegin == fracEnd) return false;
  for (; p < end; p += u)
    if (!isWhitespaceAt<N>(p)) return false;
  const std::int64_t fractionDigits = (fracEnd - fracBegin) / u;
  if (fractionDigits > scale) return false;
  while (intBegin < intEnd && C::impl::unitAt<N>(intBegin) == '0') intBegin += u;
  bool zero = intBegin == intEnd;
  for (const unsigned char* f = fracBegin; zero && f < fracEnd; f += u) zero = C::impl::unitAt<N>(f) == '0';
  out.clear();
  if (negative && !zero) out.push_back('-');
  if (intBegin == intEnd) out.push_back('0');
  appendDigits<N>(out, intBegin, intEnd);
  if (scale > 0) {
    out.push_back('.');
    appendDigits<N>(out, fracBegin, fracEnd);
    out.append(static_cast<std::size_t>(scale - fractionDigits), '0');
  }
  return true;
}

// The number text of a single-byte (N 1) or UCS-2 (N 2, 3) host value.
template <int N>
bool numberText(std::uint32_t& hash, const Parameter& param, std::int64_t row, std::uint64_t bindingtype, int scale,
                viz::string& buffer) {
  const unsigned char* data = rowValue(param, row, bindingtype);
  const TROBIX_Length* indicator = rowIndicator(param, row, bindingtype);
  TROBIX_Length length = 0;
  const bool ok = N == 1 ? C::ascii_datalength(data, indicator, param.m_byteslength, length, param.m_terminate, true)
                         : C::ucs2_datalength(data, indicator, param.m_byteslength, length, param.m_terminate, true,
                                              N == 3);
  if (!ok || length <= 0) return false;
  length -= length % C::impl::unitSizeOf(N);
  if (!canonicalNumber<N>(data, data + length, scale, buffer)) return false;
  return hashText(hash, buffer.data(), buffer.size());
}

// The sign and digits of a packed decimal host value of the row; its
// precision and scale come from the row's indicator.
struct Packed {
  bool negative = false;
  unsigned precision = 0;
  unsigned scale = 0;
  char digits[256];  // precision digits, as characters
};

bool readPacked(Packed& value, const Parameter& param, std::int64_t row, std::uint64_t bindingtype) {
  const TROBIX_Length* indicator = rowIndicator(param, row, bindingtype);
  if (indicator == nullptr || !isDecimalLengthCode(*indicator)) return false;
  value.precision = decimalCodePrecision(*indicator);
  value.scale = decimalCodeScale(*indicator);
  if (value.precision < value.scale) return false;
  const unsigned bytes = value.precision / 2 + 1;
  // The indicator must not announce more bytes than each bound value holds.
  const TROBIX_Length bound = param.getBytesLength();
  if (bound < 0 || bytes > static_cast<std::uint64_t>(bound)) return false;
  const unsigned char* data = rowValue(param, row, bindingtype);
  if (data == nullptr) return false;
  const unsigned sign = data[bytes - 1] & 0x0F;
  if (sign < 0x0A) return false;
  value.negative = sign == 0x0B || sign == 0x0D;
  const unsigned nibbles = 2 * bytes;
  for (unsigned i = 0; i < value.precision; ++i) {
    const unsigned k = nibbles - 1 - value.precision + i;
    const unsigned digit = (k % 2 == 0 ? data[k / 2] >> 4 : data[k / 2]) & 0x0F;
    if (digit > 9) return false;
    value.digits[i] = static_cast<char>('0' + digit);
  }
  return true;
}

// Integer and fraction digits of a packed value into `out`; false when it is zero.
std::size_t integerDigits(const Packed& value, char* out, bool& zero) {
  const unsigned integers = value.precision - value.scale;
  unsigned at = 0;
  while (at < integers && value.digits[at] == '0') ++at;
  zero = at == integers;
  for (unsigned i = integers; zero && i < value.precision; ++i) zero = value.digits[i] == '0';
  std::size_t n = 0;
  if (at == integers) out[n++] = '0';
  for (; at < integers; ++at) out[n++] = value.digits[at];
  return n;
}

template <typename T>
T loadAs(const unsigned char* data) {
  T value;
  std::memcpy(&value, data, sizeof value);
  return value;
}

constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// The `pairs` (1 to 4) pairs of decimal digits of `value`, below
// 100^pairs, leading zeros included, as text in a register: character i in
// bits 8i to 8i + 7. The value becomes one fixed-point fraction of
// 100^(pairs - 1) with 32 bits after the point; each pair is the integer
// part, then the fraction is multiplied by 100. The fraction is rounded up,
// by 1 + value / 2^16 units of 2^-32 at most (under 450), fewer than the
// 2^32 / 100^(pairs - 1) that could carry into a digit, so every pair comes
// out exact.
inline std::uint64_t digitPairs(std::uint32_t value, int pairs) {
  static constexpr std::uint64_t kScale[4] = {std::uint64_t{1} << 48, 2814749767107u, 28147497672u, 281474977u};
  std::uint64_t y = ((value * kScale[pairs - 1]) >> 16) + 1;
  std::uint64_t text = 0;
  for (int i = 0; i < pairs; ++i) {
    const unsigned char* pair = reinterpret_cast<const unsigned char*>(kDigitPairs) + 2 * (y >> 32);
    text |= (static_cast<std::uint64_t>(pair[0]) | static_cast<std::uint64_t>(pair[1]) << 8) << (16 * i);
    y = (y & 0xFFFFFFFFu) * 100;
  }
  return text;
}

// The fewest pairs that hold `value`, below 10^8.
inline int pairsOf(std::uint32_t value) {
  return value < 100 ? 1 : value < 10000 ? 2 : value < 1000000 ? 3 : 4;
}

}  // namespace

bool integerFraction(int length, int& fraction) {
  // The widest fraction a column of the system can have, with room to spare.
  constexpr int kMaxFraction = 64;
  if (fraction == Conversion::ValueMetaData::kFloatingFraction) fraction = 0;
  return fraction <= 0 || (fraction < length && fraction <= kMaxFraction);
}

namespace {

// The hash of the text of `magnitude` (below 10^8) and its sign, built in
// registers: the hash takes its words without reading back bytes just
// stored, which would wait for the stores to land.
inline std::uint32_t hashShortInteger(std::uint32_t magnitude, bool negative) {
  const int pairs = pairsOf(magnitude);
  std::uint64_t text = digitPairs(magnitude, pairs);
  std::uint32_t length = 2 * static_cast<std::uint32_t>(pairs);
  // An odd number of digits (or 0) leaves one zero in front.
  if ((text & 0xFF) == '0') {
    text >>= 8;
    --length;
  }
  std::uint32_t high = 0;
  if (negative) {
    high = static_cast<std::uint32_t>(text >> 56);
    text = text << 8 | '-';
    ++length;
  }
  return PlixUtils::OsHashShort(text, high, length);
}

}  // namespace

template <typename T>
bool hashInteger(std::uint32_t& hash, const unsigned char* data, int fraction) {
  if (data == nullptr) return false;
  const T value = loadAs<T>(data);
  using Magnitude = typename std::conditional<(sizeof(T) > 4), std::uint64_t, std::uint32_t>::type;
  Magnitude magnitude = static_cast<Magnitude>(value);
  bool negative = false;
  if constexpr (std::is_signed<T>::value) {
    negative = value < 0;
    if (negative) magnitude = Magnitude{0} - magnitude;
  }
  // Never empty, so these are ValueHash::getHash of the text.
  if (fraction <= 0 && magnitude < 100000000) {
    hash = hashShortInteger(static_cast<std::uint32_t>(magnitude), negative);
    return true;
  }
  // A sign and 20 digits, the point and its zeros.
  char text[21 + 1 + 64];
  char* end = std::to_chars(text, text + 21, value).ptr;
  if (fraction > 0) {
    *end++ = '.';
    std::memset(end, '0', static_cast<std::size_t>(fraction));
    end += fraction;
  }
  hash = PlixUtils::OsHash(text, static_cast<std::uint64_t>(end - text));
  return true;
}

template <typename T>
void hashIntegerRows(const Conversion::impl::DataLocator& data, std::int64_t first, std::size_t count, int fraction,
                     std::uint32_t* hashes, RowHash* states) {
  // A copy of its own, which no store in the loop can change, lets the
  // compiler settle the binding's layout outside the loop.
  const Conversion::impl::DataLocator rows = data;
  for (std::size_t i = 0; i < count; ++i) {
    if (states[i] != kRowHashPending) continue;
    const bool rendered = hashInteger<T>(hashes[i], rows.at(first + static_cast<std::int64_t>(i)), fraction);
    states[i] = rendered ? kRowHashDone : kRowHashNone;
  }
}

template <typename T>
IntegerHashing integerHashing() {
  return IntegerHashing{hashInteger<T>, hashIntegerRows<T>};
}

IntegerHashing integerHashingOf(TROBIX_HostType type) {
  switch (type) {
    case TROBIX_HOSTTYPE_UINT1:
      return integerHashing<std::uint8_t>();
    case TROBIX_HOSTTYPE_INT1:
      return integerHashing<std::int8_t>();
    case TROBIX_HOSTTYPE_UINT2:
      return integerHashing<std::uint16_t>();
    case TROBIX_HOSTTYPE_INT2:
      return integerHashing<std::int16_t>();
    case TROBIX_HOSTTYPE_UINT4:
      return integerHashing<std::uint32_t>();
    case TROBIX_HOSTTYPE_INT4:
      return integerHashing<std::int32_t>();
    case TROBIX_HOSTTYPE_UINT8:
      return integerHashing<std::uint64_t>();
    case TROBIX_HOSTTYPE_INT8:
      return integerHashing<std::int64_t>();
    default:
      return IntegerHashing{nullptr, nullptr};
  }
}

}  // namespace routing

using routing::hashText;
using routing::rowIndicator;
using routing::rowValue;

bool compute_hash_integer(std::uint32_t& hash, const Parameter& param, std::int64_t row, std::uint64_t bindingtype,
                          int length, int fraction) {
  if (!routing::integerFraction(length, fraction)) return false;
  const routing::IntegerHashing render = routing::integerHashingOf(param.m_hosttype);
  return render.one != nullptr && render.one(hash, rowValue(param, row, bindingtype), fraction);
}

bool compute_hash_integral_double(std::uint32_t& hash, const Parameter& param, std::int64_t row,
                                  std::uint64_t bindingtype) {
  const unsigned char* data = rowValue(param, row, bindingtype);
  if (data == nullptr) return false;
  const double value = routing::loadAs<double>(data);
  // NaN fails both comparisons.
  if (!(value >= -2147483648.0 && value <= 2147483647.0)) return false;
  const std::int32_t integer = static_cast<std::int32_t>(value);
  if (static_cast<double>(integer) != value) return false;
  unsigned char bytes[sizeof integer];
  std::memcpy(bytes, &integer, sizeof integer);
  return routing::hashInteger<std::int32_t>(hash, bytes, 0);
}

bool compute_hash_int_ascii(std::uint32_t& hash, const Parameter& param, std::int64_t row, std::uint64_t bindingtype,
                            viz::string& buffer) {
  return routing::numberText<1>(hash, param, row, bindingtype, 0, buffer);
}

bool compute_hash_int_ucs2_be(std::uint32_t& hash, const Parameter& param, std::int64_t row,
                              std::uint64_t bindingtype, viz::string& buffer) {
  return routing::numberText<2>(hash, param, row, bindingtype, 0, buffer);
}

bool compute_hash_int_ucs2_le(std::uint32_t& hash, const Parameter& param, std::int64_t row,
                              std::uint64_t bindingtype, viz::string& buffer) {
  return routing::numberText<3>(hash, param, row, bindingtype, 0, buffer);
}

bool compute_hash_decimal_ascii(std::uint32_t& hash, const Parameter& param, std::int64_t row,
                                std::uint64_t bindingtype, int scale, viz::string& buffer) {
  return scale > 0 && routing::numberText<1>(hash, param, row, bindingtype, scale, buffer);
}

bool compute_hash_decimal_ucs2_be(std::uint32_t& hash, const Parameter& param, std::int64_t row,
                                  std::uint64_t bindingtype, int scale, viz::string& buffer) {
  return scale > 0 && routing::numberText<2>(hash, param, row, bindingtype, scale, buffer);
}

bool compute_hash_decimal_ucs2_le(std::uint32_t& hash, const Parameter& param, std::int64_t row,
                                  std::uint64_t bindingtype, int scale, viz::string& buffer) {
  return scale > 0 && routing::numberText<3>(hash, param, row, bindingtype, scale, buffer);
}

bool compute_decimal_decimal_hash(std::uint32_t& hash, const Parameter& param, int precision, int scale,
                                  std::int64_t row, std::uint64_t bindingtype) {
  // Column scales beyond this come from no real column; the text stays in its buffer.
  constexpr int kMaxScale = 255;
  routing::Packed value;
  if (scale < 0 || scale > precision || scale > kMaxScale || !routing::readPacked(value, param, row, bindingtype))
    return false;
  if (static_cast<unsigned>(scale) < value.scale) return false;
  char text[2 + 256 + 1 + kMaxScale];
  bool zero = false;
  std::size_t n = 1;
  n += routing::integerDigits(value, text + 1, zero);
  std::size_t start = 1;
  if (value.negative && !zero) {
    text[0] = '-';
    start = 0;
  }
  if (scale > 0) {
    text[n++] = '.';
    for (unsigned i = value.precision - value.scale; i < value.precision; ++i) text[n++] = value.digits[i];
    for (unsigned i = value.scale; i < static_cast<unsigned>(scale); ++i) text[n++] = '0';
  }
  return hashText(hash, text + start, n - start);
}

bool compute_decimal_integer_hash(std::uint32_t& hash, const Parameter& param, std::int64_t row,
                                  std::uint64_t bindingtype) {
  routing::Packed value;
  if (!routing::readPacked(value, param, row, bindingtype)) return false;
  for (unsigned i = value.precision - value.scale; i < value.precision; ++i)
    if (value.digits[i] != '0') return false;
  char text[2 + 256];
  bool zero = false;
  const std::size_t n = 1 + routing::integerDigits(value, text + 1, zero);
  if (value.negative && !zero) {
    text[0] = '-';
    return hashText(hash, text, n);
  }
  return hashText(hash, text + 1, n - 1);
}

bool compute_hash_character(std::uint32_t& hash, const Parameter& param, std::int64_t row, std::uint64_t bindingtype,
                            bool trimming, viz::string& buffer) {
  const unsigned char* data = rowValue(param, row, bindingtype);
  const TROBIX_Length* indicator = rowIndicator(param, row, bindingtype);
  TROBIX_Length length = 0;
  const TROBIX_HostType type = param.m_hosttype;
  if (type == TROBIX_HOSTTYPE_ASCII || type == TROBIX_HOSTTYPE_UTF8) {
    if (!Conversion::ascii_datalength(data, indicator, param.m_byteslength, length, param.m_terminate, trimming))
      return false;
    TROBIX_Length i = 0;
    while (i < length && data[i] < 0x80) ++i;
    if (i == length) return hashText(hash, data, static_cast<std::size_t>(length));
    if (type == TROBIX_HOSTTYPE_ASCII) {
      convert_into_string<1>(buffer, ::support::UC::char_iterator<1>(data, data + length),
                             ::support::UC::char_iterator<1>(data + length, data + length));
    } else {
      // A malformed sequence would end the conversion early and hash a
      // prefix: such a value has no text.
      for (::support::UC::char_iterator<4> it(data + i, data + length); it.position() < data + length; ++it)
        if (!it.valid()) return false;
      convert_into_string<4>(buffer, ::support::UC::char_iterator<4>(data, data + length),
                             ::support::UC::char_iterator<4>(data + length, data + length));
    }
  } else if (type == TROBIX_HOSTTYPE_UCS2_BE || type == TROBIX_HOSTTYPE_UCS2_LE) {
    const bool le = type == TROBIX_HOSTTYPE_UCS2_LE;
    if (!Conversion::ucs2_datalength(data, indicator, param.m_byteslength, length, param.m_terminate, trimming, le))
      return false;
    // Half a code unit is no character; the value would not convert either.
    if (length % 2 != 0) return false;
    if (le) {
      convert_into_string<3>(buffer, ::support::UC::char_iterator<3>(data, data + length),
                             ::support::UC::char_iterator<3>(data + length, data + length));
    } else {
      convert_into_string<2>(buffer, ::support::UC::char_iterator<2>(data, data + length),
                             ::support::UC::char_iterator<2>(data + length, data + length));
    }
  } else {
    return false;
  }
  if (buffer.size() > 2147483647u) return false;
  return hashText(hash, buffer.data(), buffer.size());
}

bool compute_hash_raw(std::uint32_t& hash, const Parameter& param, std::int64_t row, std::uint64_t bindingtype) {
  const TROBIX_Length* indicator = rowIndicator(param, row, bindingtype);
  if (indicator == nullptr || *indicator < 0) return false;
  const unsigned char* data = rowValue(param, row, bindingtype);
  if (data == nullptr && *indicator > 0) return false;
  return hashText(hash, data, static_cast<std::size_t>(*indicator));
}

}  // namespace TROBIX
