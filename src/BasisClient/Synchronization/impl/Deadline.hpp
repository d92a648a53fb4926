#pragma once
// The absolute real-time deadline of the timed waits. Time-outs are counts
// of microseconds; the deadline is computed once per call, so a wait that a
// signal interrupts resumes with the same deadline.

#include <cstdint>
#include <ctime>

namespace Synchronization {
namespace impl {

// `now` plus `timeoutUs`, with the nanoseconds carried into the seconds.
timespec addTimeout(const timespec& now, std::uint64_t timeoutUs);

// The real-time clock now plus `timeoutUs`.
timespec deadlineAfter(std::uint64_t timeoutUs);

}  // namespace impl
}  // namespace Synchronization
