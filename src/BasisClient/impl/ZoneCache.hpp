#pragma once
// The per-minute cache of the local zone offset behind
// Basis::Timer::getMicroTimeZone. One 64-bit word holds the offset in
// minutes (low 16 bits, signed) and the minute since 1970 it was read for
// (the bits above); 0 means never read. Readers and writers race harmlessly:
// every writer stores a complete, correct pair.

#include <atomic>
#include <cstdint>

namespace Basis {
namespace impl {

// Local minus UTC in milliseconds at `seconds` since 1970.
typedef std::int32_t (*ZoneDeltaAt)(std::int64_t seconds);

// The offset in microseconds valid at `seconds`; asks `delta_at` only when
// the cache holds another minute. Zone changes take effect on whole
// minutes, so an offset read for the same minute is still valid.
inline std::int64_t cachedZoneOffset(std::atomic<std::uint64_t>& cache, std::int64_t seconds,
                                     ZoneDeltaAt delta_at) {
  constexpr std::int64_t kMicrosPerMinute = 60000000;
  const std::int64_t minute = seconds / 60;
  const std::uint64_t packed = cache.load(std::memory_order_relaxed);
  if (packed != 0 && static_cast<std::int64_t>(packed >> 16) == minute)
    return static_cast<std::int16_t>(packed & 0xFFFF) * kMicrosPerMinute;
  const std::int64_t offset_minutes = delta_at(seconds) / 60000;
  cache.store(static_cast<std::uint64_t>(minute) << 16 |
                  static_cast<std::uint16_t>(static_cast<std::int16_t>(offset_minutes)),
              std::memory_order_relaxed);
  return offset_minutes * kMicrosPerMinute;
}

}  // namespace impl
}  // namespace Basis
