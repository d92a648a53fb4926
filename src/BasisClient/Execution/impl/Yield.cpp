/*
 * Gives up the processor through sched_yield, ignoring its return code.
 */
#include "BasisClient/Execution/Yield.hpp"

#include <sched.h>

namespace Execution {

void yield() { sched_yield(); }

}  // namespace Execution
