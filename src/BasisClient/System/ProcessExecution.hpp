#pragma once
// System::Process: running other programs and forking.
//
// ForkGuard is the scope object placed around work done in a freshly forked
// child (the client runtime's fork handler holds one). It does nothing in
// this client; it is the hook at which a fork-sensitive component would act.

namespace System {
namespace Process {

enum ForkResult { PARENT_PROCESS = 0, CHILD_PROCESS = 1 };

class ForkGuard {
 public:
  ForkGuard();
  ~ForkGuard();
  ForkGuard(const ForkGuard&) = delete;
  ForkGuard& operator=(const ForkGuard&) = delete;
};

}  // namespace Process
}  // namespace System
