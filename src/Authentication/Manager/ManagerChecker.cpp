/*
 * Checks a plain password against a stored verifier, or makes such a verifier, by passing the work
 * to the linked list of methods held by the manager base. The checker first narrows the list to
 * the methods that can read the stored verifier, then asks the remaining ones in list order until
 * one accepts. Both sides refuse to work while the internal status is Uninitialized or
 * SelectMethods.
 */
#include "Authentication/Manager/ManagerChecker.hpp"

#include <new>

#include "Authentication/Common/Construct.hpp"
#include "Authentication/Manager/Method.hpp"
#include "viz/base/allocator.hpp"

namespace Authentication {

Manager::Checker* Manager::createChecker(viz::allocator& alloc) {
  return impl::constructIn<Checker>(alloc, alloc);
}

Manager::Generator* Manager::createGenerator(viz::allocator& alloc) {
  return impl::constructIn<Generator>(alloc, alloc);
}

// ---- Checker ----

bool Manager::Checker::setHashedVerifier(const void* data, std::size_t length) {
  if (m_InternalStatus == Uninitialized || m_InternalStatus == SelectMethods) return false;
  bool removed = true;
  // Each removal restarts the walk from the head, because removeMethod destroys m and its next
  // link can no longer be read. With A, B, C and only B unfit, the first pass drops B and the
  // second finds A and C fit and ends.
  while (removed) {
    removed = false;
    for (Method* m = m_pMethod; m != nullptr; m = m->getNext()) {
      if (!m->isApplicableVerifier(data, length)) {
        removeMethod(m);
        removed = true;
        break;
      }
    }
  }
  for (Method* m = m_pMethod; m != nullptr; m = m->getNext()) {
    if (!m->setHashedVerifier(data, length)) return false;
  }
  if (m_InternalStatus == InitialRequest) m_InternalStatus = VerifierRequest;
  return true;
}

bool Manager::Checker::evaluate(Status& status) {
  // Set before the status check, so every false return leaves StatusError in both places.
  m_EvalStatus = StatusError;
  status = StatusError;
  if (m_InternalStatus == Uninitialized || m_InternalStatus == SelectMethods) return false;
  for (Method* m = m_pMethod; m != nullptr; m = m->getNext()) {
    if (m->checkVerifier()) {
      m_InternalStatus = Completed;
      m_EvalStatus = StatusComplete;
      status = StatusComplete;
      m_ActualMethod = m;
      return true;
    }
  }
  m_InternalStatus = FollowUpRequest;
  return false;
}

void Manager::Checker::removeMethod(Method* method) {
  if (method == nullptr) return;
  if (m_pMethod == method) {
    m_pMethod = method->getNext();
  } else {
    Method* previous = m_pMethod;
    while (previous != nullptr && previous->getNext() != method) previous = previous->getNext();
    if (previous == nullptr) return;
    previous->setNext(method->getNext());
  }
  // Cleared before the method is destroyed, so that m_ActualMethod never points at a dead object.
  if (m_ActualMethod == method) m_ActualMethod = nullptr;
  destroyMethod(method);
}

// ---- Generator ----

bool Manager::Generator::getHashedVerifier(void*& data, std::size_t& length) {
  if (m_InternalStatus == Uninitialized || m_InternalStatus == SelectMethods) return false;
  for (Method* m = m_pMethod; m != nullptr; m = m->getNext()) {
    if (m->getHashedVerifier(data, length)) return true;
  }
  return false;
}

}  // namespace Authentication
