/*
 * Implements events as a flag guarded by a mutex, with a condition variable to wake waiters. The
 * public methods lock m_Mutex and delegate to the EventBase helpers, which expect it to be held.
 * Waits differ only in their timeout and in the value they leave in the flag.
 */
#include "BasisClient/Synchronization/SystemEvent.hpp"

#include "BasisClient/Synchronization/LockedScope.hpp"
#include "BasisClient/impl/Timer.hpp"

namespace Synchronization {

namespace impl {

bool EventBase::setLocked() {
  if (m_IsSignaled == 1) return false;
  m_IsSignaled = 1;
  // m_AutoReset is the value a normal wait writes back to the flag. With 1 the event stays set and
  // all waiters may pass, so all are woken; with 0 the first to pass clears it, so waking one is
  // enough.
  if (m_AutoReset == 1) {
    m_CondVar.broadcast();
  } else {
    m_CondVar.signal();
  }
  return true;
}

bool EventBase::resetLocked() {
  if (m_IsSignaled == 0) return false;
  m_IsSignaled = 0;
  return true;
}

// Returns true on a time-out; a timeout of 0 waits without limit.
bool EventBase::waitLocked(std::uint64_t timeoutUs, std::uint32_t after) {
  if (timeoutUs == 0) {
    while (m_IsSignaled == 0) m_CondVar.wait(m_Mutex);
    m_IsSignaled = after;
    return false;
  }
  // Measured as time elapsed since the start: a deadline of start plus a
  // very long timeout would wrap and end the wait at once.
  const std::uint64_t start = Basis::Timer::getMicroTimer();
  for (;;) {
    if (m_IsSignaled == 1) {
      m_IsSignaled = after;
      return false;
    }
    const std::uint64_t left = Basis::Timer::microsLeft(start, Basis::Timer::getMicroTimer(), timeoutUs);
    // A remainder of 0 must end here, since timedWait would take it as no limit.
    if (left == 0) return true;
    if (m_CondVar.timedWait(m_Mutex, left)) return true;
  }
}

}  // namespace impl

bool SystemEvent::set() {
  SystemMutexScope scope(m_Mutex);
  return setLocked();
}

bool SystemEvent::reset() {
  SystemMutexScope scope(m_Mutex);
  return resetLocked();
}

bool SystemEvent::isSet() {
  SystemMutexScope scope(m_Mutex);
  return m_IsSignaled == 1;
}

void SystemEvent::wait() {
  SystemMutexScope scope(m_Mutex);
  waitLocked(0, m_AutoReset);
}

bool SystemEvent::timedWait(std::uint64_t timeoutUs) {
  SystemMutexScope scope(m_Mutex);
  return waitLocked(timeoutUs, m_AutoReset);
}

void SystemEvent::waitReset() {
  SystemMutexScope scope(m_Mutex);
  waitLocked(0, 0);
}

bool SystemEvent::timedWaitReset(std::uint64_t timeoutUs) {
  SystemMutexScope scope(m_Mutex);
  return waitLocked(timeoutUs, 0);
}

void SimpleSystemEvent::set() {
  SystemMutexScope scope(m_Mutex);
  setLocked();
}

void SimpleSystemEvent::reset() {
  SystemMutexScope scope(m_Mutex);
  resetLocked();
}

void SimpleSystemEvent::wait() {
  SystemMutexScope scope(m_Mutex);
  waitLocked(0, m_AutoReset);
}

bool SimpleSystemEvent::timedWait(std::uint64_t timeoutUs) {
  SystemMutexScope scope(m_Mutex);
  return waitLocked(timeoutUs, m_AutoReset);
}

}  // namespace Synchronization
