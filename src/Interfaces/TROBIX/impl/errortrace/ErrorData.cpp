#include "Interfaces/TROBIX/impl/errortrace/ErrorData.hpp"
#include "Interfaces/TROBIX/impl/errortrace/ErrorNumbers.hpp"

namespace TROBIX {
namespace internal {

const ErrorData& ErrorData::get(ErrorCode code) { return rowOf(code); }

}  // namespace internal

std::int32_t errorNumber(ErrorCode code) { return internal::ErrorData::get(code).errorcode; }

bool isOverflowNumber(std::int32_t number) {
  // The server's number for a value too large for its column.
  constexpr std::int32_t kServerNumericOverflow = 314;
  static const std::int32_t library = errorNumber(TROBIX_ERR_NUMERIC_OVERFLOW_ISSS);
  return number == kServerNumericOverflow || number == library;
}
}  // namespace TROBIX
