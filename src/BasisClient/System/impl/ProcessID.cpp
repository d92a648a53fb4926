/*
 * Answers the id of the calling process through the UX wrapper.
 */
#include "BasisClient/System/ProcessID.hpp"

#include "BasisClient/System/SystemCallsUNIX.hpp"

namespace System {

ProcessID ProcessInformation::getProcessID() { return UX::getpid(); }

}  // namespace System
