#pragma once
// TROBIX::Decimal: a decimal number in exactly the 16 bytes the DECIMAL
// wire type carries: IEEE 754-2008 decimal128 in the binary-integer (BID)
// encoding, word 0 (coefficient bits 0-63) then word 1, each little-endian.
//
//   word 1 bits 0-48   coefficient bits 64-112 (an unsigned 113-bit integer)
//   word 1 bits 49-62  biased exponent; exponent = field - 6176
//   word 1 bit 63      sign, 1 = negative
//
// Example: 1.5 as coefficient 15, exponent -1: word 0 = 0x000000000000000F,
// word 1 = 0x303E000000000000; bytes 0F 00 00 00 00 00 00 00 00 00 00 00 00 00 3E 30.
// Values are not normalised (1.50 may be 150E-2 or 15E-1). The NULL pattern
// has bits 60-62 of word 1 set (it covers the infinities and NaNs); the
// infinity marker is word 1 >> 49 == 0x3000.
//
// A plain value: copied bit for bit, no ownership, every operation
// reentrant. Nothing here throws or records errors; failures are return
// values. Number texts never depend on the host's locale.

#include <cstddef>
#include <cstdint>
#include <limits>

#include "Interfaces/TROBIX/impl/process/Runtime.hpp"
#include "Interfaces/TROBIX/impl/support/TrobixTypes.hpp"

namespace TROBIX {

class Decimal {
 public:
  static constexpr int kExponentBias = 6176;
  static constexpr int kMaxBiasedExponent = 12287;
  static constexpr int kMaxDigits = 34;
  // toSimpleString writes at most this many bytes, terminator included.
  static constexpr std::size_t kSimpleStringSize = 45;

  // Both words 0 (coefficient 0, biased exponent 0).
  Decimal() : m_data{0, 0} {}
  // The 16 bytes in wire order.
  explicit Decimal(const unsigned char* bytes);
  explicit Decimal(const std::uint64_t* words) : m_data{words[0], words[1]} {}
  // Coefficient v, exponent 0.
  explicit Decimal(std::uint64_t v) : m_data{v, kZeroWord1} {}
  explicit Decimal(std::int64_t v);
  // The value of d rounded to 34 digits, then to 17 significant digits;
  // sets `invalid` (value unwritten) for NaN and infinity.
  Decimal(double d, bool& invalid);
  // The value of f rounded to 34 digits, then to exponent -7; sets
  // `invalid` (value unwritten) for NaN, infinity and magnitudes of 1e27 up.
  Decimal(float f, bool& invalid);

  // Canonical zero: exponent 0, positive.
  static Decimal zero() {
    Decimal d;
    d.m_data[1] = kZeroWord1;
    return d;
  }

  const unsigned char* data() const { return reinterpret_cast<const unsigned char*>(m_data); }
  // Copies the 16 bytes in wire order to `bytes`.
  void store(unsigned char* bytes) const;
  bool isNull() const { return (m_data[1] & kNullMask) == kNullMask; }
  bool isInfinity() const { return (m_data[1] >> 49) == 0x3000; }
  bool isNegative() const { return (m_data[1] >> 63) != 0; }
  void setNegative() { m_data[1] |= std::uint64_t{1} << 63; }
  int getExponent() const { return static_cast<int>((m_data[1] >> 49) & 0x3FFF) - kExponentBias; }
  void setExponent(int exponent);
  // The coefficient as two words (exponent and sign cleared).
  void getMantissa(std::uint64_t* words) const;
  bool isZero() const { return m_data[0] == 0 && (m_data[1] & kCoefficientHighMask) == 0; }
  // The coefficient's digits as values 0-9, most significant first (room
  // for 35 needed); 0 digits for a zero coefficient.
  std::size_t getDigits(unsigned char* digits) const;
  // Strips trailing zero digits of the coefficient into the exponent, as
  // long as the exponent stays at most `ceiling` (a zero is left as it is).
  void normalizeMantissa(int ceiling = std::numeric_limits<int>::max());

  // Packed BCD of `length` bytes for DECIMAL(precision, scale). False for a
  // null pointer, length 0, an invalid nibble, or more than 34 significant
  // digits (which no coefficient holds).
  bool fromPackedDecimal(const unsigned char* bcd, std::size_t length, int precision, int scale);
  // Decimal text: blanks, sign, digits with an optional point, an optional
  // exponent, blanks. TROBIX_NOT_OK for text that is no number;
  // TROBIX_OVERFLOW for more than 34 integer digits or an exponent outside
  // decimal128. Fraction digits beyond 34 in all are dropped.
  TROBIX_Retcode fromString(const char* text);
  // "0.<digits>E<n>", "0", "-0", "inf" or "null" into `buffer` (at least
  // kSimpleStringSize bytes), terminated.
  void toSimpleString(char* buffer) const;

  // Decimal floating-point host formats (IEEE 754-2008 interchange, host
  // byte order): BID64 (8 bytes), DPD64 (8 bytes), DPD128 (16 bytes). The
  // narrowing forms round to 16 digits (to nearest, ties to even) and give
  // TROBIX_OVERFLOW, target unwritten, when the value does not fit.
  TROBIX_Retcode fromSmallDecimal(const unsigned char* bid64);
  TROBIX_Retcode toSmallDecimal(unsigned char* bid64) const;
  TROBIX_Retcode fromDPD64(const unsigned char* dpd64);
  TROBIX_Retcode toDPD64(unsigned char* dpd64) const;
  TROBIX_Retcode fromDPD128(const unsigned char* dpd128);
  TROBIX_Retcode toDPD128(unsigned char* dpd128) const;
  // True for an infinity or NaN of a decimal floating-point host value in
  // one of the four formats (`length` 8 or 16, `dpd` for the DPD forms):
  // such a value has no number to send.
  static bool isSpecialDecFloat(const unsigned char* data, std::size_t length);

  // Into a C integer type, double or float: TROBIX_OK; TROBIX_DATA_TRUNC
  // when fraction digits were dropped (integers, any negative exponent)
  // and, for double, for a non-zero value below every double (read as 0);
  // TROBIX_OVERFLOW out of range (and for the infinity marker, and for
  // float below every float);
  // TROBIX_NOT_OK for the NULL pattern. `value` is written only on
  // TROBIX_OK and TROBIX_DATA_TRUNC.
  template <class T>
  TROBIX_Retcode to(T& value) const;

  std::uint64_t m_data[2];

 private:
  static constexpr std::uint64_t kZeroWord1 = 0x3040000000000000ull;
  static constexpr std::uint64_t kNullMask = 0x7000000000000000ull;
  static constexpr std::uint64_t kCoefficientHighMask = 0x0001FFFFFFFFFFFFull;
};

// The trace text: as toSimpleString, but a zero coefficient prints "0.E<e>".
TraceOStream& operator<<(TraceOStream& os, const Decimal& value);

extern template TROBIX_Retcode Decimal::to<signed char>(signed char&) const;
extern template TROBIX_Retcode Decimal::to<short>(short&) const;
extern template TROBIX_Retcode Decimal::to<int>(int&) const;
extern template TROBIX_Retcode Decimal::to<std::int64_t>(std::int64_t&) const;
extern template TROBIX_Retcode Decimal::to<unsigned char>(unsigned char&) const;
extern template TROBIX_Retcode Decimal::to<unsigned short>(unsigned short&) const;
extern template TROBIX_Retcode Decimal::to<unsigned int>(unsigned int&) const;
extern template TROBIX_Retcode Decimal::to<std::uint64_t>(std::uint64_t&) const;
template <>
TROBIX_Retcode Decimal::to<double>(double&) const;
template <>
TROBIX_Retcode Decimal::to<float>(float&) const;

}  // namespace TROBIX
