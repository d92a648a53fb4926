#pragma once
// TROBIX::SQLNumeric: conversions between the decimal value, decimal text
// and the ODBC numeric structure (precision, scale, sign 1 positive / 0
// negative, a 128-bit little-endian magnitude). TROBIX::ValueHash: the byte
// hash of a parameter value that statement routing uses. Stateless and
// reentrant; nothing throws.

#include <cstdint>

#include "Interfaces/TROBIX/impl/conversion/DataTypes.hpp"
#include "Interfaces/TROBIX/impl/conversion/Decimal.hpp"

namespace TROBIX {

class SQLNumeric {
 public:
  // The value with its own exponent as scale (exponents above 0 multiplied
  // into the magnitude). TROBIX_OVERFLOW for a precision above 38 or a value
  // that does not fit; an exponent below -38 gives 0 and TROBIX_DATA_TRUNC
  // only for `scale` 32767 (a floating decimal), else TROBIX_OVERFLOW.
  static TROBIX_Retcode decimalToNumeric(SQL_NUMERIC_STRUCT& target, const Decimal& value, int precision,
                                         int scale);
  // `scale` 64 takes the structure's own scale; others above 34 give
  // TROBIX_OVERFLOW, as does a magnitude of 2^113 or more. The result is
  // normalised (1.50 becomes 15E-1).
  static TROBIX_Retcode numericToDecimal(Decimal& target, const SQL_NUMERIC_STRUCT& value, unsigned int scale);
  // Plain decimal text (no exponent) into precision 38: TROBIX_NOT_OK for
  // text that is no number, TROBIX_OVERFLOW for more than 38 integer digits.
  static TROBIX_Retcode asciiStringToNumeric(SQL_NUMERIC_STRUCT& target, const char* text);
};

class ValueHash {
 public:
  // The hash of an empty range.
  static const std::uint32_t nullHash;
  // nullHash for a null pointer or length 0, else the OS hash of the bytes.
  static std::uint32_t getHash(const void* data, long long length);
};

}  // namespace TROBIX
