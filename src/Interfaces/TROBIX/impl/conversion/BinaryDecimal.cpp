#include "Interfaces/TROBIX/impl/conversion/BinaryDecimal.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "Interfaces/TROBIX/impl/conversion/DecimalArithmetic.hpp"
#include "Interfaces/TROBIX/impl/conversion/NumberText.hpp"

namespace TROBIX {
namespace Conversion {
namespace impl {

TROBIX_Retcode decimalOfBinary(double value, bool real, int digits, Decimal& out) {
  if (!std::isfinite(value)) return TROBIX_NOT_OK;
  if (value == 0) {
    // Exact whatever its form: the one zero has always had, sign included.
    bool invalid = false;
    const Decimal zero = real ? Decimal(static_cast<float>(value), invalid) : Decimal(value, invalid);
    if (invalid) return TROBIX_NOT_OK;
    out = zero;
    return TROBIX_OK;
  }
  // Every binary number has an exact decimal value; a double's has at most
  // 767 significant digits, far more than a decimal float holds.
  unsigned char exact[kExactDigits];
  int last = 0;
  const int count = static_cast<int>(exactDigits(value, exact, last));
  const int top = last + count - 1;        // the power of ten of the leading digit
  const int lowest = top - digits + 1;     // of the last digit the target holds
  const int usual = real ? -7 : top - 16;  // of the last digit of the usual form
  int exponent = lowest;
  TROBIX_Retcode rc = TROBIX_DATA_TRUNC;  // the last exact digit is never a zero
  if (last >= lowest) {
    exponent = std::max(lowest, std::min(usual, last));
    rc = TROBIX_OK;
  }
  conversion_impl::uint128 coefficient = 0;
  for (int i = 0; i <= top - exponent; ++i) coefficient = coefficient * 10 + (i < count ? exact[i] : 0);
  std::uint64_t words[2] = {static_cast<std::uint64_t>(coefficient), static_cast<std::uint64_t>(coefficient >> 64)};
  words[1] |= static_cast<std::uint64_t>(exponent + Decimal::kExponentBias) << 49;
  if (value < 0) words[1] |= std::uint64_t{1} << 63;
  out = Decimal(words);
  return rc;
}

}  // namespace impl
}  // namespace Conversion
}  // namespace TROBIX
