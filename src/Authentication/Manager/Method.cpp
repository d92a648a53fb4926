/*
 * Builds authentication methods and decides which of them a manager offers. Iter::getNext steps
 * through the types that fit the manager's role and policy; Iter::select then turns the current
 * type into an object through one of the create factories, an Initiator for a client and an
 * Acceptor otherwise, and hands it to the manager's list. Since select reads the type that getNext
 * stored, getNext has to run first. A method keeps a reference to its allocator, and destroy
 * returns the memory there. MethodInfo holds a result and at most one pending exception, which is
 * traced at destruction if nobody processed it.
 */
#include "Authentication/Manager/Method.hpp"

#include <cstring>
#include <new>

#include "Authentication/Common/Construct.hpp"
#include "Authentication/Common/Tracing.hpp"
#include "Authentication/GSS/Manager.hpp"
#include "Authentication/GSS/Oid.hpp"
#include "Authentication/Manager/MethodGSS.hpp"
#include "Authentication/Manager/MethodSAML.hpp"
#include "Authentication/Manager/MethodSCRAM.hpp"
#include "Authentication/Manager/MethodSessionCookie.hpp"
#include "Authentication/Manager/MethodX509Internal.hpp"
#include "Authentication/Manager/MethodZemLogon.hpp"
#include "BasisClient/Diagnose/TraceStream.hpp"
#include "viz/base/allocator.hpp"
#include "viz/base/auto_ptr.hpp"

namespace Authentication {

// ---- MethodInfo ----

MethodInfo::~MethodInfo() {
  if (!m_exception.is_valid()) return;
  if (!m_exception->is_processed()) {
    if (TRACE_AUTHENTICATION.isTraceActive(Diagnose::Trace_Error)) {
      Diagnose::TraceStream ts(TRACE_AUTHENTICATION, Diagnose::Trace_Error, __FILE__, __LINE__);
      ts << "unhandled exception: " << *m_exception;
    }
    // Stands outside the trace check, so the exception counts as processed even when error tracing
    // is off and nothing was written.
    m_exception->mark_processed();
  }
  // Has to come before the reset, after which m_exception no longer leads to the object.
  m_exception->unregister_on_thread();
  m_exception.reset();
}

void MethodInfo::setPendingException(viz::exception& ex, viz::allocator& alloc) {
  // Empties the slot first, then builds the copy straight into it with memory from alloc, so alloc
  // has to outlast the copy.
  m_exception.reset();
  new (m_exception, alloc) viz::exception(ex);
}

void MethodInfo::throwPendingException() const {
  // Dereferences without a check, hence the need to ask hasPendingException first. The stored
  // exception stays in place, so a second call throws again and the destructor still finds it.
  viz::exception copy(*m_exception);
  viz::tThrow(copy);
}

// ---- Method ----

Method::Method(viz::allocator& alloc)
    : m_pNext(nullptr), m_Allocator(alloc), m_pInfo(nullptr), m_LogonName(alloc) {}

Method::~Method() {}

void Method::destroy(Method* method) {
  if (method == nullptr) return;
  // Fetched before the destructor runs, because m_Allocator is a member and must not be read from
  // a destroyed object. The allocator itself lives outside the method.
  viz::allocator& alloc = method->m_Allocator;
  method->~Method();
  alloc.deallocate(method);
}

bool Method::parseExternalName(const Common::Buffer&, viz::string& name) {
  // Clears the name so that a caller does not go on with an old value after the false.
  name.clear();
  return false;
}

bool Method::setLogonName(const void* identifier, std::size_t length) {
  // An empty name is refused before anything else, so it can neither set the name nor match one
  // that is still unset.
  if (identifier == nullptr || length == 0) return false;
  // An empty m_LogonName means "not set yet". After "alice" was set, a second "alice" gives true
  // and "bob" gives false, and the stored name stays "alice" in both cases.
  if (m_LogonName.empty()) {
    m_LogonName.assign(static_cast<const char*>(identifier), length);
    if (TRACE_AUTHENTICATION.isTraceActive(Diagnose::Trace_Debug)) {
      Diagnose::TraceStream ts(TRACE_AUTHENTICATION, Diagnose::Trace_Debug, __FILE__, __LINE__);
      ts << "set logon name=" << m_LogonName.c_str();
    }
    return true;
  }
  if (TRACE_AUTHENTICATION.isTraceActive(Diagnose::Trace_Debug)) {
    // The input is a pointer with a length and need not end in a zero byte, so it is copied into a
    // string before it is written as text.
    viz::string given(static_cast<const char*>(identifier), length, m_Allocator);
    Diagnose::TraceStream ts(TRACE_AUTHENTICATION, Diagnose::Trace_Debug, __FILE__, __LINE__);
    ts << "comparing logon name=" << given.c_str()
       << " with existing logon name=" << m_LogonName.c_str();
  }
  return Common::Buffer(m_LogonName.c_str(), m_LogonName.size()).equals(identifier, length);
}

bool Method::setLogonName(const char* text) {
  if (text == nullptr) return false;
  return setLogonName(text, std::strlen(text));
}

bool Method::setLogonName(const viz::string& name) { return setLogonName(name.c_str(), name.size()); }

void Method::getLogonName(viz::string& logonName) { logonName.assign(m_LogonName); }

bool Method::compareIgnoreCase(viz::string& first, viz::string& second) {
  // The false asks equals to ignore case; setLogonName leaves that argument out and compares
  // exactly.
  return Common::Buffer(first.c_str(), first.size())
      .equals(Common::Buffer(second.c_str(), second.size()), false);
}

Method* Method::create(MethodType type, const char* logonName, viz::allocator& alloc) {
  // Null and "" both become a null pointer with length 0, so the null checks of the SCRAM types
  // catch either one.
  if (logonName == nullptr || logonName[0] == '\0') return create(type, nullptr, 0, alloc);
  return create(type, logonName, std::strlen(logonName), alloc);
}

Method* Method::create(MethodType type, const void* logonNamePtr, std::size_t logonNameLength,
                       viz::allocator& alloc) {
  switch (type) {
    case TypeSCRAMMD5:
      // A SCRAM client sends the user name in its first message, so there is no method without
      // one. The types below that have a client class are built even with a null name.
      if (logonNamePtr == nullptr) return nullptr;
      return impl::constructIn<MethodSCRAMMD5::Initiator>(alloc, logonNamePtr, logonNameLength,
                                        alloc);
    case TypeSCRAMSHA256:
      if (logonNamePtr == nullptr) return nullptr;
      return impl::constructIn<MethodSCRAMSHA256::Initiator>(alloc, logonNamePtr, logonNameLength,
                                        alloc);
    case TypeSAML:
      return impl::constructIn<MethodSAML::Initiator>(alloc, logonNamePtr, logonNameLength,
                                        alloc);
    case TypeZemLogon:
      return impl::constructIn<MethodZemLogon::Initiator>(alloc, logonNamePtr, logonNameLength,
                                        alloc);
    case TypeSessionCookie:
      return impl::constructIn<MethodSessionCookie::Initiator>(alloc, logonNamePtr, logonNameLength,
                                        alloc);
    case TypeX509Internal:
      return impl::constructIn<MethodX509Internal::Initiator>(alloc, logonNamePtr, logonNameLength,
                                        alloc);
    case TypeSpnegoInternal:
      if (TRACE_AUTHENTICATION.isTraceActive(Diagnose::Trace_Warning)) {
        Diagnose::TraceStream ts(TRACE_AUTHENTICATION, Diagnose::Trace_Warning, __FILE__, __LINE__);
        ts << "cannot create authentication method: SPNEGO not supported at client";
      }
      return nullptr;
    case TypeGSSAPI:
      return impl::constructIn<MethodGSS::Initiator>(alloc, logonNamePtr, logonNameLength, alloc);
    default:
      return nullptr;
  }
}

Method* Method::create(MethodType type, viz::allocator& alloc, bool zemLogonForcedActivation) {
  // The forced activation flag reaches only the ZemLogon acceptor; the other types ignore it.
  switch (type) {
    case TypeSCRAMMD5:
      return impl::constructIn<MethodSCRAMMD5::Acceptor>(alloc, alloc);
    case TypeSCRAMSHA256:
      return impl::constructIn<MethodSCRAMSHA256::Acceptor>(alloc, alloc);
    case TypeSAML:
      return impl::constructIn<MethodSAML::Acceptor>(alloc, alloc);
    case TypeZemLogon:
      return impl::constructIn<MethodZemLogon::Acceptor>(alloc, alloc, zemLogonForcedActivation);
    case TypeSessionCookie:
      return impl::constructIn<MethodSessionCookie::Acceptor>(alloc, alloc);
    case TypeX509Internal:
      return impl::constructIn<MethodX509Internal::Acceptor>(alloc, alloc);
    case TypeGSSAPI:
      return impl::constructIn<MethodGSS::Acceptor>(alloc, alloc);
    case TypeSpnegoInternal:
      return impl::constructIn<MethodGSS::SpnegoInternalAcceptor>(alloc, alloc);
    default:
      return nullptr;
  }
}

// ---- Iter ----

bool Method::Iter::getNext() {
  // Stays TypeNone at the end of a sequence. m_Type is then left alone, so calling again gives
  // false again.
  MethodType next = TypeNone;
  if (m_Manager.getType() == Manager::TypeInitiator) {
    switch (m_Manager.getPolicy()) {
      case Manager::PolicySessionCookie:
        if (m_Type == TypeNone) next = TypeSessionCookie;
        break;
      case Manager::PolicyExternal:
        if (m_Type == TypeNone) {
          // Kerberos is probed only on this first step. Without it SAML moves up to first place
          // instead of the walk ending here.
          next = initMethodKerberos() ? TypeGSSAPI : TypeSAML;
        } else if (m_Type == TypeGSSAPI) {
          next = TypeSAML;
        } else if (m_Type == TypeSAML) {
          next = TypeZemLogon;
        }
        break;
      default:
        if (m_Type == TypeNone) {
          next = TypeSCRAMSHA256;
        } else if (m_Type == TypeSCRAMSHA256) {
          next = TypeSCRAMMD5;
        }
        break;
    }
  } else {
    switch (m_Type) {
      case TypeNone:
        next = initMethodKerberos() ? TypeGSSAPI : TypeSAML;
        break;
      case TypeGSSAPI:
        next = TypeSAML;
        break;
      case TypeSAML:
        next = TypeZemLogon;
        break;
      case TypeZemLogon:
        next = TypeSessionCookie;
        break;
      case TypeSessionCookie:
        next = TypeSCRAMSHA256;
        break;
      default:
        break;
    }
  }
  if (next == TypeNone) return false;
  m_Type = next;
  return true;
}

bool Method::Iter::select(bool zemLogonForcedActivation) {
  Method* method = nullptr;
  viz::allocator& alloc = m_Manager.getAllocator();
  if (m_Manager.getType() == Manager::TypeInitiator) {
    void* name = nullptr;
    std::size_t length = 0;
    if (!m_Manager.getLogonName(name, length)) {
      // Whatever the failed call left in the two variables is not passed on; the factory sees "no
      // name".
      name = nullptr;
      length = 0;
    }
    method = Method::create(m_Type, name, length, alloc);
  } else {
    method = Method::create(m_Type, alloc, zemLogonForcedActivation);
  }
  // Not the end of the walk: a client without a logon name gets null for both SCRAM types, the
  // list stays as it was, and getNext can still move on from m_Type.
  if (method == nullptr) return false;
  m_Manager.addMethod(method);
  if (TRACE_AUTHENTICATION.isTraceActive(Diagnose::Trace_FullDebug)) {
    Diagnose::TraceStream ts(TRACE_AUTHENTICATION, Diagnose::Trace_Debug, __FILE__, __LINE__);
    ts << "Prepare authentication: added method " << method->getMethodName();
  }
  return true;
}

bool Method::Iter::initMethodKerberos() {
  GSS::OidSetPtr provided =
      GSS::Manager::getInstance().getProvidedMechanisms(m_Manager.getAllocator());
  // No library, or one without mechanisms: not offered, and not worth a line.
  if (!provided.is_valid() || provided->empty()) return false;
  const GSS::Oid kerberos5("1.2.840.113554.1.2.2", m_Manager.getAllocator());
  if (kerberos5.containedIn(provided)) return true;
  // Reached only when the library lists mechanisms but Kerberos 5 is not among them. The caller
  // just gets false and goes on with SAML.
  if (TRACE_AUTHENTICATION.isTraceActive(Diagnose::Trace_Error)) {
    Diagnose::TraceStream ts(TRACE_AUTHENTICATION, Diagnose::Trace_Error, __FILE__, __LINE__);
    ts << "Kerberos initialization failed - Kerberos 5 not provided by the lib!";
  }
  return false;
}

}  // namespace Authentication
