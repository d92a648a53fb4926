#pragma once
// System::Process: running other programs and forking.
//
// executeProcess starts a program found along the search path with its
// standard input, output and error connected through pipes to three of the
// caller's streams, serves the pipes on three threads of its own (so a child
// that writes much while its input is still fed never blocks), waits for the
// child and returns how it ended. The caller must not touch the three streams
// from other threads during the call, and `istr` must be another stream than
// the two output streams (which may be one and the same); their format state
// and exception mask are restored when it returns.
//
// Both executeProcess and forkProcess first mark every descriptor from 3 up
// close-on-exec, so no program started from the process inherits its files
// and sockets. Descriptors other threads open meanwhile are not covered.
//
// ForkGuard is the scope object placed around work done in a freshly forked
// child (the client runtime's fork handler holds one). It does nothing in
// this client; it is the hook at which a fork-sensitive component would act.

#include "BasisClient/Diagnose/SystemError.hpp"
#include "BasisClient/System/ProcessID.hpp"
#include "viz/base/ios_base.hpp"
#include "viz/base/string.hpp"
#include "viz/base/vector.hpp"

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

// Runs the program arglist[0] (looked up along PATH unless it holds a "/")
// with the arguments arglist[0..], in the process's current environment.
// `istr` is fed to the child's input in blocks of 512 bytes and the input is
// closed at its end; the child's output and error go to `ostr` and `errstr`.
// Once one of those streams has gone bad the rest of that output is read and
// dropped, and "Output stream write error (sync) " (or "Error stream ...")
// with the command is reported. Problems of the pumps are written to
// `errstr` and never change the result.
//
// Result: when `pPreproc` is given it is first set to SYSRC_OK. If the child
// cannot be started or waited for, the system error number is returned and
// also stored through `pPreproc`. Otherwise the result is the child's exit
// code, the number of the signal that ended or stopped it, or the raw wait
// status; the one int cannot tell these apart (use forkProcess when that
// matters). An empty arglist runs a program with an empty name, which fails.
int executeProcess(const viz::vector<viz::string>& arglist, viz::istream& istr, viz::ostream& ostr,
                   viz::ostream& errstr, Diagnose::SysRC* pPreproc = nullptr);
// The same with `cmd` cut into arguments at every run of blanks (the space
// character only; quotes have no meaning). A leading blank makes an empty
// first argument; trailing blanks add nothing.
int executeProcess(const viz::string& cmd, viz::istream& istr, viz::ostream& ostr,
                   viz::ostream& errstr, Diagnose::SysRC* pPreproc = nullptr);

// Forks the process under a ForkGuard. Answers CHILD_PROCESS in the child,
// with childPid 0, and PARENT_PROCESS in the parent, with the child's id.
// A failed fork raises viz::exception ERR_SYS_GENERIC with the system error.
ForkResult forkProcess(ProcessID& childPid);

namespace impl {
// Gives every open descriptor from 3 up the close-on-exec flag: in one call
// where the kernel offers it, else by walking the process's descriptor list,
// else by asking each descriptor number below the descriptor limit.
void checkCloseOnExec();
// The two fallbacks of checkCloseOnExec. The walk answers false when the
// descriptor list cannot be read. The probe covers 3 up to `bound` (exclusive).
bool markCloseOnExecByWalk();
void markCloseOnExecUpTo(int bound);
}  // namespace impl

}  // namespace Process
}  // namespace System
