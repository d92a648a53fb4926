/*
 * Runs the server's half of the handshake: it splits a client request into a logon name and method
 * pairs, selects a method and carries it through to the connect request. setInputToken leaves only
 * the pairs in m_pCodec, and the first evaluate takes them off one by one. The method it settles
 * on is stored in m_ActualMethod, and later rounds accept no other. m_InternalStatus decides which
 * kind of round runs, while m_Output and m_EvalStatus hold the result of the last step. The token
 * acceptor at the end uses neither the method list nor initialize.
 */
#include "Authentication/Manager/ManagerAcceptor.hpp"

#include <new>

#include "Authentication/Common/Construct.hpp"
#include "Authentication/Common/TraceLine.hpp"
#include "Authentication/Manager/Method.hpp"
#include "Authentication/Manager/MethodGSS.hpp"
#include "viz/base/allocator.hpp"

namespace Authentication {

namespace {

// The table is indexed by InternalStatus value, so its order must follow the enum, from
// Uninitialized at 0 to ManagerError at 6. Other numbers give "?" instead of reading outside the
// table.
const char* internalStatusName(int status) {
  static const char* const kNames[] = {"Uninitialized",   "SelectMethods",   "InitialRequest",
                                       "VerifierRequest", "FollowUpRequest", "Completed",
                                       "ManagerError"};
  return status >= 0 && status <= 6 ? kNames[status] : "?";
}

}  // namespace

Manager::Acceptor* Manager::createAcceptor(viz::allocator& alloc, bool zemLogonForcedActivation) {
  return impl::constructIn<Acceptor>(alloc, alloc, zemLogonForcedActivation);
}

Manager::TokenAcceptor* Manager::createTokenAcceptor(viz::allocator& alloc) {
  return impl::constructIn<TokenAcceptor>(alloc, alloc);
}

// ---- Acceptor ----

Manager::Acceptor::Acceptor(viz::allocator& alloc, bool zemLogonForcedActivation)
    : Manager(alloc),
      m_ClientHostName(alloc),
      m_ClientPid(alloc),
      m_ClientOsUserName(alloc),
      m_ExternalNames(alloc),
      m_ZemLogonForcedActivation(zemLogonForcedActivation) {}

Manager::Acceptor::~Acceptor() {}

bool Manager::Acceptor::initialize(bool) {
  if (m_InternalStatus != Uninitialized) return false;
  if (TRACE_AUTHENTICATION.isTraceActive(Diagnose::Trace_FullDebug)) {
    AUTH_TRACE_TEXT(Diagnose::Trace_Debug, "Prepare authentication: adding available methods");
  }
  Method::Iter iter(this);
  // Unlike Manager::initialize, this leaves the policy alone and passes the forced-activation flag
  // to each select.
  while (iter.getNext() && iter.select(m_ZemLogonForcedActivation)) {
  }
  if (m_pMethod == nullptr) return false;
  m_InternalStatus = InitialRequest;
  return true;
}

bool Manager::Acceptor::setInputToken(const void* data, std::size_t length) {
  if (m_InternalStatus == Uninitialized || m_InternalStatus == SelectMethods) return false;
  // A fresh codec drops whatever an earlier request left unconsumed.
  m_pCodec = Codec::create(m_Allocator);
  if (data == nullptr || !m_pCodec->assign(data, length)) return false;
  const std::uint32_t count = m_pCodec->getParameterCount();
  // A valid count is one name plus two parameters per method: 3 and 5 pass, while 1, 2 and 4 are
  // refused.
  if (count % 2 == 0 || count <= 2) return false;
  // Taking the name off leaves only pairs, which lets the first round cut the codec in steps of
  // two.
  viz::smart_ptr<Codec> name = m_pCodec->splice(1);
  if (name.get() == nullptr) return false;
  // From the second round on the name in the request is passed over, so it cannot replace the one
  // settled in the first round.
  if (m_InternalStatus == FollowUpRequest || m_InternalStatus == Completed ||
      m_InternalStatus == ManagerError) {
    return true;
  }
  viz::string logonName(m_Allocator);
  if (!name->readParameter(logonName)) return false;
  if (!logonName.empty()) {
    setLogonName(logonName.c_str(), logonName.size());
  } else {
    collectExternalNames();
  }
  return true;
}

void Manager::Acceptor::collectExternalNames() {
  void* rest = nullptr;
  std::size_t restLength = 0;
  if (!m_pCodec->get(rest, restLength)) return;
  // A copy, so that m_pCodec keeps every pair for evaluate.
  viz::smart_ptr<Codec> pairs = Codec::create(m_Allocator);
  if (!pairs->assign(rest, restLength)) return;
  while (pairs->getParameterCount() >= 2) {
    viz::smart_ptr<Codec> pair = pairs->splice(2);
    Common::Buffer token;
    // An unreadable pair ends the search, but the names found so far are kept.
    if (pair.get() == nullptr || !pair->get(token)) return;
    for (Method* m = m_pMethod; m != nullptr; m = m->getNext()) {
      if (!m->isApplicableToken(token)) continue;
      viz::string name(m_Allocator);
      // Recognising a token is not enough; a method that cannot read a name from it adds nothing.
      if (!m->parseExternalName(token, name)) continue;
      impl::authTrace(Diagnose::Trace_Info, __FILE__, __LINE__, [&](Diagnose::TraceStream& ts) {
        ts << "Extending list of expected external names by " << name.c_str()
           << " (method: " << m->getMethodName() << ")";
      });
      m_ExternalNames.push_back(name);
    }
  }
}

bool Manager::Acceptor::setHashedVerifier(const void* data, std::size_t length) {
  if (m_InternalStatus == Uninitialized || m_InternalStatus == SelectMethods) return false;
  for (Method* m = m_pMethod; m != nullptr; m = m->getNext()) {
    // A method that does not know the format is skipped, so a verifier that no method recognises
    // still gives true. False means that a method recognised it and then refused it.
    if (m->isApplicableVerifier(data, length) && !m->setHashedVerifier(data, length)) return false;
  }
  // InitialRequest and VerifierRequest both lead to the first round in evaluate, so a logon that
  // needs no stored verifier can leave this call out.
  if (m_InternalStatus == InitialRequest) m_InternalStatus = VerifierRequest;
  return true;
}

bool Manager::Acceptor::evaluate(Status& status) {
  // The old reply and status are wiped before any check, so a refused call cannot leave an earlier
  // success or token visible.
  m_Output.set(nullptr, 0);
  m_EvalStatus = StatusError;
  status = StatusError;
  if (m_InternalStatus == Uninitialized || m_InternalStatus == SelectMethods) return false;
  if (m_pCodec.get() == nullptr) return false;
  // Completed and ManagerError also take the follow-up path: a ZemLogon logon is Completed after
  // the first round, yet its connect request still has to be answered.
  if (m_InternalStatus == InitialRequest || m_InternalStatus == VerifierRequest) {
    return evaluateFirstRequest(status);
  }
  return evaluateFollowUpRequest(status);
}

bool Manager::Acceptor::finishStep(Method* method, void* output, std::size_t outputLength,
                                   Status& status) {
  m_Output.set(output, outputLength);
  // evaluateFollowUpRequest compares against this pointer, so it is set only after a step that
  // succeeded.
  m_ActualMethod = method;
  m_EvalStatus = status;
  return true;
}

bool Manager::Acceptor::evaluateFirstRequest(Status& status) {
  for (;;) {
    // Each pass removes one pair, so the client's order decides and not that of m_pMethod. For
    // SCRAMMD5 followed by SCRAMSHA256, the first pair finds no acceptor and the second is chosen.
    // When no pair is left the round fails, with the StatusError that evaluate set.
    viz::smart_ptr<Codec> pair = m_pCodec->splice(2);
    Common::Buffer token;
    if (pair.get() == nullptr || !pair->get(token)) return false;
    Method* method = m_pMethod;
    while (method != nullptr && !method->isApplicableToken(token)) method = method->getNext();
    if (method == nullptr) continue;
    impl::authTrace(Diagnose::Trace_Debug, __FILE__, __LINE__, [&](Diagnose::TraceStream& ts) {
      ts << "Injecting logon name into method: " << m_LogonName.c_str();
    });
    method->setLogonName(m_LogonName);
    void* output = nullptr;
    std::size_t outputLength = 0;
    // A local status keeps a failed method's result from reaching the caller while later pairs are
    // tried.
    Status stepStatus = StatusError;
    if (!method->evaluate(token.m_pData, token.m_Length, output, outputLength, stepStatus)) {
      // The next offered method gets the same request.
      continue;
    }
    status = stepStatus;
    m_InternalStatus = FollowUpRequest;
    const MethodType type = method->getType();
    if (stepStatus == StatusComplete && (type == TypeGSSAPI || type == TypeSAML ||
                                         type == TypeZemLogon || type == TypeX509Internal)) {
      // These methods learn the user from the credential.
      method->getLogonName(m_LogonName);
      impl::authTrace(Diagnose::Trace_Debug, __FILE__, __LINE__, [&](Diagnose::TraceStream& ts) {
        ts << "Got logon name from method: " << m_LogonName.c_str();
      });
      // These two are finished after one round; a completed SAML or GSSAPI step stays at
      // FollowUpRequest instead.
      if (type == TypeZemLogon || type == TypeX509Internal) m_InternalStatus = Completed;
    }
    return finishStep(method, output, outputLength, status);
  }
}

bool Manager::Acceptor::evaluateFollowUpRequest(Status& status) {
  Common::Buffer token;
  // Here the rest is not cut into pairs: everything behind the name goes to the method as one
  // token.
  if (!m_pCodec->get(token)) return false;
  Method* method = m_pMethod;
  while (method != nullptr && !method->isApplicableToken(token)) method = method->getNext();
  // Only the method chosen in the first round goes on: another method
  // completing here would authenticate a user the manager does not name.
  if (method == nullptr || method != m_ActualMethod) return false;
  // Both texts have to be in place before evaluate, because a method may check its credential
  // against them, as happens with a session cookie tied to a process id and host.
  method->setClientHostName(m_ClientHostName.c_str());
  method->setClientPid(m_ClientPid.c_str());
  void* output = nullptr;
  std::size_t outputLength = 0;
  Status stepStatus = StatusError;
  if (!method->evaluate(token.m_pData, token.m_Length, output, outputLength, stepStatus)) {
    return false;
  }
  status = stepStatus;
  if (stepStatus == StatusFinal && method->getType() == TypeSAML) method->getLogonName(m_LogonName);
  m_InternalStatus = stepStatus == StatusComplete ? Completed : FollowUpRequest;
  return finishStep(method, output, outputLength, status);
}

bool Manager::Acceptor::evaluateConnectRequest(Status& status, const char* clientOsUserName,
                                               const char* clientHostName, const char* clientPid) {
  // The two arrays run in parallel and must keep the same order.
  viz::string* const targets[] = {&m_ClientOsUserName, &m_ClientHostName, &m_ClientPid};
  const char* const texts[] = {clientOsUserName, clientHostName, clientPid};
  for (int i = 0; i < 3; ++i) {
    if (texts[i] == nullptr) {
      // A null text clears the member, so nothing from an earlier connect request remains.
      targets[i]->clear();
    } else {
      targets[i]->assign(texts[i]);
    }
  }
  return evaluate(status);
}

bool Manager::Acceptor::getOutputToken(void*& data, std::size_t& length) {
  data = const_cast<void*>(m_Output.m_pData);
  length = m_Output.m_Length;
  return true;
}

bool Manager::Acceptor::setExternalName(const void* data, std::size_t length) {
  // Methods ahead of the one that refuses have already been given the name. With an empty list the
  // result is true.
  for (Method* m = m_pMethod; m != nullptr; m = m->getNext()) {
    if (!m->setExternalName(data, length)) return false;
  }
  return true;
}

std::size_t Manager::Acceptor::getExternalNames(viz::vector<viz::string>& names) {
  // Names are appended without clearing the caller's vector, and the result counts only the
  // manager's own list: two entries already present and one found give a vector of three and a
  // result of 1.
  for (const viz::string& name : m_ExternalNames) names.push_back(name);
  return m_ExternalNames.size();
}

// ---- TokenAcceptor ----

Manager::TokenAcceptor::~TokenAcceptor() {
  // This method is not in the m_pMethod list, so the base destructor would not release it.
  // Acceptor needs no such step, because its m_ActualMethod points into the list.
  destroyMethod(m_ActualMethod);
  m_ActualMethod = nullptr;
}

bool Manager::TokenAcceptor::evaluate(const void* input, std::size_t inputLength, void*& output,
                                      std::size_t& outputLength, viz::string& externalName) {
  impl::authTrace(Diagnose::Trace_Debug, __FILE__, __LINE__, [&](Diagnose::TraceStream& ts) {
    ts << "ENTER evaluate, status=" << internalStatusName(m_InternalStatus);
  });
  // The outputs are reset ahead of the work, so a method that cannot be initialized hands back no
  // reply and no name.
  output = nullptr;
  outputLength = 0;
  externalName.clear();
  m_EvalStatus = StatusError;
  // The acceptor of an earlier call is released before the next is made.
  destroyMethod(m_ActualMethod);
  m_ActualMethod = Method::create(TypeSpnegoInternal, m_Allocator, false);
  // The cast is valid only while Method::create returns a SpnegoInternalAcceptor for
  // TypeSpnegoInternal. A null result stays null through the cast and is caught below.
  MethodGSS::SpnegoInternalAcceptor* spnego =
      static_cast<MethodGSS::SpnegoInternalAcceptor*>(m_ActualMethod);
  if (spnego == nullptr || !spnego->initialize()) {
    AUTH_TRACE_TEXT(Diagnose::Trace_Warning, "SPNEGO error: failed to initialize method");
    return false;
  }
  // m_EvalStatus is passed directly, so the method sets the value that isAuthenticated later
  // compares with StatusComplete.
  const bool ok =
      spnego->evaluate(input, inputLength, output, outputLength, externalName, m_EvalStatus);
  if (!ok) {
    viz::string text(m_Allocator);
    spnego->getError(text);
    if (!text.empty()) {
      impl::authTrace(Diagnose::Trace_Warning, __FILE__, __LINE__, [&](Diagnose::TraceStream& ts) {
        ts << "SPNEGO error during token processing: " << text.c_str();
      });
    }
  }
  m_InternalStatus = ok ? Completed : ManagerError;
  impl::authTrace(Diagnose::Trace_Debug, __FILE__, __LINE__, [&](Diagnose::TraceStream& ts) {
    ts << "LEAVE evaluate, status=" << static_cast<int>(m_EvalStatus);
  });
  return ok;
}

}  // namespace Authentication
