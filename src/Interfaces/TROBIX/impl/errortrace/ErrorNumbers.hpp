#pragma once
// The native numbers of the library's errors, from its one table (ErrorData):
// code that asks which error it holds names the error, not its number.

#include <cstdint>

#include "Interfaces/TROBIX/impl/errortrace/ErrorData.hpp"

namespace TROBIX {

// The number the table gives `code`; read while compiling where the code is
// a constant, so a comparison with it costs no look-up.
constexpr std::int32_t errorNumber(ErrorCode code) { return internal::rowOf(code).errorcode; }

// Whether `number` says a number did not fit, the server's or the library's
// own: the call that meets it answers TROBIX_OVERFLOW.
constexpr bool isOverflowNumber(std::int32_t number) {
  // The server's number for a value too large for its column.
  constexpr std::int32_t kServerNumericOverflow = 314;
  constexpr std::int32_t kLibraryNumericOverflow = errorNumber(TROBIX_ERR_NUMERIC_OVERFLOW_ISSS);
  return number == kServerNumericOverflow || number == kLibraryNumericOverflow;
}

}  // namespace TROBIX
