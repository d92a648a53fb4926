#pragma once
// The native numbers of the library's errors, from its one table (ErrorData):
// code that asks which error it holds names the error, not its number.

#include <cstdint>

#include "Interfaces/TROBIX/impl/errortrace/ErrorData.hpp"

namespace TROBIX {

// The number the table gives `code`.
std::int32_t errorNumber(ErrorCode code);

// Whether `number` says a number did not fit, the server's or the library's
// own: the call that meets it answers TROBIX_OVERFLOW.
bool isOverflowNumber(std::int32_t number);

}  // namespace TROBIX
