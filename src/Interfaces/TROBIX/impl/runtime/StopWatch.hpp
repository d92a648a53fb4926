#pragma once
// `TROBIX::support::StopWatch`: the time left of a connect or receive that
// runs under one time limit, on the system clock in milliseconds.

#include <cstdint>

#include "BasisClient/System/SysTime.hpp"

namespace TROBIX {
namespace support {

struct StopWatch {
  // `timeout` in milliseconds; 0 means no limit.
  // Without a limit the start is never asked for: no clock read, which a
  // receive without time-out would otherwise pay on every round trip.
  explicit StopWatch(std::uint64_t timeout = 0)
      : m_start(timeout == 0 ? 0 : System::getSystemMilliTimeUTC()), m_timeout(timeout) {}

  bool hasLimit() const { return m_timeout != 0; }
  // 0 once the limit has passed; meaningless without a limit.
  std::uint64_t timeLeft() const {
    const std::uint64_t now = System::getSystemMilliTimeUTC();
    const std::uint64_t end = m_start + m_timeout;
    return end < now ? 0 : end - now;
  }

  std::uint64_t m_start;
  std::uint64_t m_timeout;
};

}  // namespace support
}  // namespace TROBIX
