// The timer's second clock, the seconds clock and the zone offset.

#include <time.h>

#include "BasisClient/System/SysTime.hpp"
#include "BasisClient/impl/Timer.hpp"
#include "BasisClient/impl/ZoneCache.hpp"

namespace Basis {

// Zero marks the cache as never filled, so the first getMicroTimeZone reads the zone.
std::atomic<std::uint64_t> Timer::s_TimeZone{0};

// Ticks are already microseconds, which is why convertTickCountToUs returns its argument; change
// both together.
std::uint64_t Timer::getHiPerfTimer() { return getMicroTimer(); }

std::uint64_t Timer::convertTickCountToUs(std::uint64_t ticks) { return ticks; }

std::int64_t Timer::getTimer() { return static_cast<std::int64_t>(::time(nullptr)); }

std::int64_t Timer::getMicroTimeZone() {
  const std::int64_t seconds = static_cast<std::int64_t>(getMicroTimer() / 1000000);
  return impl::cachedZoneOffset(s_TimeZone, seconds, &System::impl::timeZoneDeltaAt);
}

}  // namespace Basis
