/*
 * Keeps the linked list of authentication methods and the logon name that client and server
 * managers share, and runs the client's half of the handshake. initialize settles the policy and
 * fills the list; passPlainVerifier then hands the secret to the methods in it. The first evaluate
 * collects a token from each method that can supply one, and later calls route the server's reply
 * to the method that recognises it. m_InternalStatus gates these steps, so a call made too early
 * is refused or has no effect. Each round builds its message in a fresh m_pCodec, which the
 * returned output points into.
 */
#include "Authentication/Manager/Manager.hpp"

#include <cstring>
#include <new>

#include "Authentication/Common/Construct.hpp"
#include "Authentication/Common/Tracing.hpp"
#include "Authentication/Manager/Method.hpp"
#include "BasisClient/Diagnose/TraceStream.hpp"
#include "viz/base/allocator.hpp"
#include "viz/base/auto_ptr.hpp"

namespace Authentication {

// ---- Manager ----

Manager::Manager(viz::allocator& alloc)
    : m_EvalStatus(StatusError),
      m_InternalStatus(Uninitialized),
      m_pMethod(nullptr),
      m_MethodCount(0),
      m_Policy(PolicyDefault),
      m_Allocator(alloc),
      m_LogonName(alloc),
      m_ActualMethod(nullptr) {}

Manager::~Manager() {
  Method* method = m_pMethod;
  while (method != nullptr) {
    // The successor is read first, because the link lives in the method about to be destroyed.
    Method* next = method->getNext();
    destroyMethod(method);
    method = next;
  }
  m_pMethod = nullptr;
}

viz::smart_ptr<Manager::Initiator> Manager::createInitiatorSmartPtr(viz::allocator& alloc) {
  viz::smart_ptr<Initiator> p;
  new (p, alloc) Initiator(alloc);
  return p;
}

Manager::Initiator* Manager::createInitiator(viz::allocator& alloc) {
  return impl::constructIn<Initiator>(alloc, alloc);
}

void Manager::destroyMethod(Method* method) { Method::destroy(method); }

bool Manager::setLogonName(const void* data, std::size_t length) {
  // Clearing first means that null or zero-length input leaves an empty name, which initialize and
  // writeRequest treat as no user given.
  m_LogonName.clear();
  if (data != nullptr && length != 0) m_LogonName.assign(static_cast<const char*>(data), length);
  return true;
}

bool Manager::setLogonName(const char* text) {
  if (text == nullptr) return setLogonName(static_cast<const void*>(nullptr), 0);
  return setLogonName(text, std::strlen(text));
}

bool Manager::getLogonName(void*& data, std::size_t& length) {
  if (m_LogonName.empty()) return false;
  // The pointer leads into m_LogonName itself, so it holds only until the name next changes.
  data = const_cast<char*>(m_LogonName.c_str());
  length = m_LogonName.size();
  return true;
}

bool Manager::getLogonName(viz::string& name) {
  // Unlike the pointer form, this one also succeeds for an empty name, so callers must test the
  // string.
  name.assign(m_LogonName);
  return true;
}

void Manager::addMethod(Method* method) {
  // The walk below relies on the last link being null, so any old link is dropped. The method must
  // not be null or already in the list.
  method->setNext(nullptr);
  if (m_pMethod == nullptr) {
    m_pMethod = method;
    return;
  }
  Method* last = m_pMethod;
  while (last->getNext() != nullptr) last = last->getNext();
  last->setNext(method);
}

Method* Manager::findMethod(MethodType type) {
  for (Method* m = m_pMethod; m != nullptr; m = m->getNext()) {
    if (m->getType() == type) return m;
  }
  return nullptr;
}

// The method must not be null. If it is not in the list yet, every listed method is destroyed and
// it becomes the only entry.
void Manager::useMethod(Method* method) {
  Method* m = m_pMethod;
  while (m != nullptr) {
    Method* next = m->getNext();
    if (m != method) destroyMethod(m);
    m = next;
  }
  // The remembered method may just have been destroyed, so the pointer survives only if it names
  // the one kept.
  if (m_ActualMethod != method) m_ActualMethod = nullptr;
  method->setNext(nullptr);
  m_pMethod = method;
}

bool Manager::initialize(bool clientHasPwd) {
  if (m_InternalStatus != Uninitialized) return false;
  // A session-cookie logon is refused without a logon name, so the name has to be set before this
  // call.
  if (m_Policy == PolicySessionCookie) {
    if (m_LogonName.empty()) return false;
  } else if (m_Policy == PolicyDefault) {
    const Type type = getType();
    if (type == TypeInitiator) {
      // With both a name and a password the initiator stays at PolicyDefault; with "alice" but no
      // password it moves to PolicyExternal.
      if (m_LogonName.empty() || !clientHasPwd) m_Policy = PolicyExternal;
    } else if (type == TypeGenerator || type == TypeChecker) {
      m_Policy = PolicyPassword;
    }
  }
  Method::Iter iter(this);
  while (iter.getNext() && iter.select(false)) {
  }
  // An empty list leaves the status at Uninitialized, so initialize may be called again.
  if (m_pMethod == nullptr) return false;
  m_InternalStatus = InitialRequest;
  return true;
}

// ---- Initiator ----

Manager::Initiator::Initiator(viz::allocator& alloc) : Manager(alloc), m_ErrorStringList(alloc) {}

Manager::Initiator::~Initiator() {}

void Manager::destroy(Manager* manager) {
  if (manager == nullptr) return;
  // The reference is fetched before the destructor runs, because m_Allocator cannot be read from a
  // destroyed object. The allocator must outlive the manager.
  viz::allocator& alloc = manager->m_Allocator;
  manager->~Manager();
  alloc.deallocate(manager);
}

bool Manager::Initiator::setPlainVerifier(const void* data, std::size_t length) {
  return passPlainVerifier(data, length);
}

bool Manager::Initiator::setPlainVerifier(const char* text) { return passPlainVerifier(text); }

bool Manager::passPlainVerifier(const void* data, std::size_t length) {
  if (m_InternalStatus == Uninitialized || m_InternalStatus == SelectMethods ||
      m_pMethod == nullptr) {
    return true;
  }
  for (Method* m = m_pMethod; m != nullptr; m = m->getNext()) {
    // The name goes in ahead of the secret. A refusal stops the loop while earlier methods already
    // hold theirs.
    if (!m_LogonName.empty() && !m->setLogonName(m_LogonName)) return false;
    if (!m->setPlainVerifier(data, length)) return false;
  }
  return true;
}

bool Manager::passPlainVerifier(const char* text) {
  if (m_InternalStatus == Uninitialized || m_InternalStatus == SelectMethods ||
      m_pMethod == nullptr) {
    return true;
  }
  for (Method* m = m_pMethod; m != nullptr; m = m->getNext()) {
    if (!m->setPlainVerifier(text)) return false;
  }
  return true;
}

bool Manager::anyMethodAuthenticated() {
  if (m_InternalStatus == Uninitialized || m_InternalStatus == SelectMethods) return false;
  for (Method* m = m_pMethod; m != nullptr; m = m->getNext()) {
    if (m->isAuthenticated()) return true;
  }
  return false;
}

void Manager::Initiator::collectError(Method* method) {
  viz::string text(m_Allocator);
  method->getError(text);
  if (text.empty()) return;
  if (TRACE_AUTHENTICATION.isTraceActive(Diagnose::Trace_Warning)) {
    Diagnose::TraceStream ts(TRACE_AUTHENTICATION, Diagnose::Trace_Warning, __FILE__, __LINE__);
    ts << "evaluate() returned with error: " << text.c_str();
  }
  // The separator goes only between texts: "a" and then "b" give two lines with no trailing break.
  // Nothing here clears the list between rounds, so errors accumulate.
  if (!m_ErrorStringList.empty()) m_ErrorStringList.append("\n");
  m_ErrorStringList.append(text);
}

bool Manager::Initiator::writeRequest(const void* token, std::size_t tokenLength,
                                      bool withToken) {
  // The name slot is written even when empty, since the acceptor reads parameter one as the name
  // and requires an odd count.
  if (m_LogonName.empty()) {
    if (!m_pCodec->writeParameter("")) return false;
  } else if (!m_pCodec->writeParameter(m_LogonName)) {
    return false;
  }
  return !withToken || m_pCodec->append(token, tokenLength);
}

bool Manager::Initiator::evaluate(const void* inputData, std::size_t inputLength,
                                  void*& outputData, std::size_t& outputLength, Status& status) {
  if (m_InternalStatus == Uninitialized || m_InternalStatus == SelectMethods) return false;

  if (m_InternalStatus == InitialRequest) {
    m_pCodec = Codec::create(m_Allocator);
    if (!writeRequest(nullptr, 0, false)) return false;
    // A method that fails here is left out of the offer and its error is kept, while the others
    // still go out.
    for (Method* m = m_pMethod; m != nullptr; m = m->getNext()) {
      void* token = nullptr;
      std::size_t tokenLength = 0;
      if (m->evaluate(nullptr, 0, token, tokenLength, status)) {
        if (!m_pCodec->append(token, tokenLength)) return false;
      } else {
        collectError(m);
      }
    }
    // The logon name alone makes a count of 1, meaning no method supplied a token; two methods
    // with a pair each make 5.
    if (m_pCodec->getParameterCount() <= 1) return false;
    void* data = nullptr;
    std::size_t length = 0;
    if (!m_pCodec->get(data, length)) return false;
    outputData = data;
    outputLength = length;
    m_InternalStatus = FollowUpRequest;
    return true;
  }

  m_pCodec = Codec::create(m_Allocator);
  Method* method = m_pMethod;
  while (method != nullptr && !method->isApplicableToken(inputData, inputLength)) {
    method = method->getNext();
  }
  if (method == nullptr) {
    status = StatusError;
    return false;
  }
  void* token = nullptr;
  std::size_t tokenLength = 0;
  if (!method->evaluate(inputData, inputLength, token, tokenLength, status)) {
    collectError(method);
    return false;
  }
  // This must come before writeRequest, so that the next message already carries the name the
  // server gave.
  if (status == StatusFinal &&
      (method->getType() == TypeSAML || method->getType() == TypeGSSAPI)) {
    // For these methods the server names the user.
    method->getLogonName(m_LogonName);
  }
  // With StatusComplete there is nothing left to send, and outputData and outputLength keep the
  // caller's values.
  if (status == StatusContinue || status == StatusFinal) {
    if (!writeRequest(token, tokenLength, true)) return false;
    void* data = nullptr;
    std::size_t length = 0;
    if (!m_pCodec->get(data, length)) return false;
    outputData = data;
    outputLength = length;
  }
  m_ActualMethod = method;
  return true;
}

void Manager::Initiator::getError(viz::string& errorText) { errorText.assign(m_ErrorStringList); }

const unsigned char* Manager::Initiator::getSessionCookieStr() const {
  // The first round does not set m_ActualMethod, so this stays null until a server reply has been
  // handled.
  return m_ActualMethod != nullptr ? m_ActualMethod->getSessionCookieStr() : nullptr;
}

}  // namespace Authentication
