#include "Interfaces/TROBIX/impl/connection/RoundTripLock.hpp"

namespace TROBIX {

bool RoundTripLock::create(viz::allocator& allocator) {
  return m_runtime.createMutex(m_handle, allocator) && m_handle != nullptr;
}

void RoundTripLock::destroy(viz::allocator& allocator) {
  // False only for a mutex the runtime does not know, which it cannot free
  // either: nothing is left to give back.
  if (m_handle != nullptr) (void)m_runtime.destroyMutex(m_handle, allocator);
  m_handle = nullptr;
}

}  // namespace TROBIX
