#include "BasisClient/System/ProcessExecution.hpp"

namespace System {
namespace Process {

ForkGuard::ForkGuard() {}

ForkGuard::~ForkGuard() {}

}  // namespace Process
}  // namespace System
