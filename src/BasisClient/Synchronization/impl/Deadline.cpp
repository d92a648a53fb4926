/*
 * Turns a relative time-out into an absolute timespec.
 */
#include "BasisClient/Synchronization/impl/Deadline.hpp"

namespace Synchronization {
namespace impl {

namespace {
constexpr long kNanosPerSecond = 1000000000L;
constexpr std::uint64_t kMicrosPerSecond = 1000000u;
}  // namespace

timespec addTimeout(const timespec& now, std::uint64_t timeoutUs) {
  timespec t;
  t.tv_sec = now.tv_sec + static_cast<time_t>(timeoutUs / kMicrosPerSecond);
  // Both parts are below one second, so one carry is enough: 10 s 700000000 ns plus 1500000 us
  // gives 11 s 1200000000 ns, then 12 s 200000000 ns.
  long nanos = now.tv_nsec + static_cast<long>(timeoutUs % kMicrosPerSecond) * 1000L;
  if (nanos >= kNanosPerSecond) {
    nanos -= kNanosPerSecond;
    ++t.tv_sec;
  }
  t.tv_nsec = nanos;
  return t;
}

timespec deadlineAfter(std::uint64_t timeoutUs) {
  timespec now;
  if (clock_gettime(CLOCK_REALTIME, &now) != 0) {
    // The fallback has whole seconds only, so the deadline can come up to a second early.
    now.tv_sec = time(nullptr);
    now.tv_nsec = 0;
  }
  return addTimeout(now, timeoutUs);
}

}  // namespace impl
}  // namespace Synchronization
