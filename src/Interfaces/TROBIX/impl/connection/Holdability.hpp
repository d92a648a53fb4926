#pragma once
// Whether a result set outlives the end of its transaction: the statement's
// holdability, which the connection checks a result set's validity against.

#include "Interfaces/TROBIX/include/TROBIX.hpp"

namespace TROBIX {

typedef TROBIX_Statement::HoldabilityType HoldabilityType;
constexpr HoldabilityType CURSOR_HOLD_OVER_COMMIT = TROBIX_Statement::CURSOR_HOLD_OVER_COMMIT;
constexpr HoldabilityType CURSOR_CLOSE_ON_COMMIT = TROBIX_Statement::CURSOR_CLOSE_ON_COMMIT;

}  // namespace TROBIX
