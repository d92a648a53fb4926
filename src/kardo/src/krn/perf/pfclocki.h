#pragma once
// Internals of the performance clock shared with its tests.

#include <time.h>

// The POSIX clock that the source choice would take, given the value of
// PFCLOCK (null when unset); -1 when no candidate works. Writes the choice
// messages to standard error.
clockid_t PfIChoosePosixClock(const char* pfclock_env);
