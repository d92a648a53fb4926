#pragma once
// Events with auto-reset or manual-reset behaviour.
//
// An event is set or not set. A wait returns once the event is set; an
// auto-reset event is cleared again by the wait that gets it (and a `set`
// wakes one waiter), a manual-reset event stays set until `reset` (and a
// `set` wakes all waiters). The `...Reset` waits always clear it. Time-outs
// are microseconds; 0 waits without limit; a timed wait answers true when
// the time ran out. Every operation runs under the event's own mutex.

#include <cstdint>

#include "BasisClient/Synchronization/SystemCondVariable.hpp"
#include "BasisClient/Synchronization/SystemMutex.hpp"

namespace Synchronization {

namespace impl {

class EventBase {
 public:
  EventBase(const EventBase&) = delete;
  EventBase& operator=(const EventBase&) = delete;

 protected:
  EventBase(bool autoReset, bool initSet)
      : m_IsSignaled(initSet ? 1 : 0), m_AutoReset(autoReset ? 0 : 1) {}
  ~EventBase() = default;

  // Under m_Mutex: answer whether the flag changed.
  bool setLocked();
  bool resetLocked();
  // Waits under m_Mutex until the flag is set (at most timeoutUs, 0 without
  // limit), then stores `after` into it. True when the time ran out.
  bool waitLocked(std::uint64_t timeoutUs, std::uint32_t after);

  // 1 set, 0 not set; guarded by m_Mutex.
  std::uint32_t m_IsSignaled;
  // The value the flag takes when a wait got the event: 1 for manual reset,
  // 0 for auto reset.
  const std::uint32_t m_AutoReset;
  SystemMutex m_Mutex;
  SystemCondVariable m_CondVar;
};

}  // namespace impl

class SystemEvent : public impl::EventBase {
 public:
  SystemEvent(bool autoReset, bool initSet) : EventBase(autoReset, initSet) {}

  // Whether the event was not set before.
  bool set();
  // Whether the event was set before.
  bool reset();
  bool isSet();
  void wait();
  bool timedWait(std::uint64_t timeoutUs);
  void waitReset();
  bool timedWaitReset(std::uint64_t timeoutUs);
};

class SimpleSystemEvent : public impl::EventBase {
 public:
  SimpleSystemEvent(bool autoReset, bool initSet) : EventBase(autoReset, initSet) {}

  void set();
  void reset();
  void wait();
  bool timedWait(std::uint64_t timeoutUs);
};

}  // namespace Synchronization
