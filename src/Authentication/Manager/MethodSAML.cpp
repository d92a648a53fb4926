/*
 * Runs both ends of a logon by SAML assertion on top of TokenMethod. The client's evaluate() goes
 * through three steps: it sends the assertion, takes the user name from the server's answer, then
 * takes the session cookie from the connect reply. On the server, acceptAuthentication() has the
 * host's authenticator check the assertion and settles the logon name, and acceptConnect() issues
 * a cookie for that name. The connect therefore depends on the logon name of the first step and on
 * the client host name and process id set beforehand.
 */
#include "Authentication/Manager/MethodSAML.hpp"

#include "Authentication/Common/Construct.hpp"
#include "Authentication/Common/TraceLine.hpp"
#include "Authentication/SessionCookie/SessionCookieManager.hpp"
#include "viz/base/allocator.hpp"

namespace Authentication {

MethodSAML::MethodSAML(viz::allocator& alloc)
    : TokenMethod(alloc), m_clientHostName(alloc), m_clientPid(alloc) {}

// While the host name is empty, acceptConnect() refuses the connect, so it must be set before that
// step.
void MethodSAML::setClientHostName(const char* text) {
  if (text == nullptr) {
    m_clientHostName.clear();
  } else {
    m_clientHostName.assign(text);
  }
}

// Kept as text; acceptConnect() parses it, and a text that is no process id means a logon without
// a cookie.
void MethodSAML::setClientPid(const char* text) {
  if (text == nullptr) {
    m_clientPid.clear();
  } else {
    m_clientPid.assign(text);
  }
}

// ---- Initiator ----

MethodSAML::Initiator::Initiator(const void*, std::size_t, viz::allocator& alloc)
    : MethodSAML(alloc), m_sessionCookieStr(alloc) {}

MethodSAML::Initiator::~Initiator() { releaseCopy(m_assertionForServer); }

// Null until a connect reply has brought a non-empty cookie. The pointer leads into
// m_sessionCookieStr, so it must not outlive this object.
const unsigned char* MethodSAML::Initiator::getSessionCookieStr() const {
  if (m_sessionCookieStr.empty()) return nullptr;
  return reinterpret_cast<const unsigned char*>(m_sessionCookieStr.c_str());
}

namespace {

// Indexed by the value of InternalStatus, so the order of the texts must follow that enum.
const char* const internalStatusText[] = {"INITIALIZED", "AUTHENTICATED", "COMPLETED", "ERROR"};

void traceStatus(impl::TokenMethod::InternalStatus status) {
  impl::authTrace(Diagnose::Trace_Debug, __FILE__, __LINE__, [status](Diagnose::TraceStream& ts) {
    ts << "status=" << internalStatusText[status];
  });
}

}  // namespace

bool MethodSAML::Initiator::evaluate(const void* input, std::size_t inputLength, void*& output,
                                     std::size_t& outputLength, Manager::Status& status) {
  AUTH_TRACE_TEXT(Diagnose::Trace_Interface, "ENTER MethodSAML::Initiator::evaluate");
  // The name has to come from the server's reply, so one set before the first step blocks the
  // exchange. Later states are exempt because step() sets the name itself.
  if (m_status == Initialized && !m_LogonName.empty()) return false;
  traceStatus(m_status);
  const bool ok = step(input, inputLength, output, outputLength, status);
  traceStatus(m_status);
  AUTH_TRACE_TEXT(Diagnose::Trace_Interface, "LEAVE MethodSAML::Initiator::evaluate");
  return ok;
}

// The states run Initialized, Completed, Authenticated and back to Completed. Each token is
// written before the state changes, so a failed write leaves the state as it was.
bool MethodSAML::Initiator::step(const void* input, std::size_t inputLength, void*& output,
                                 std::size_t& outputLength, Manager::Status& status) {
  switch (m_status) {
    case Initialized:
      if (!writeToken(m_assertionForServer.m_pData, m_assertionForServer.m_Length, output,
                      outputLength)) {
        return false;
      }
      m_status = Completed;
      status = Manager::StatusContinue;
      return true;
    case Completed:
    case Authenticated: {
      // value only points at its bytes, so reply stays in scope until they have been used below.
      viz::smart_ptr<Codec> reply = readToken(input, inputLength);
      Common::Buffer value;
      if (reply.get() == nullptr || !reply->getParameter(value)) return false;
      if (!writeToken("", 0, output, outputLength)) return false;
      if (m_status == Completed) {
        // The server names the user; an empty name is not taken.
        setLogonName(value.m_pData, value.m_Length);
        m_status = Authenticated;
        status = Manager::StatusFinal;
      } else {
        m_sessionCookieStr.assign(static_cast<const char*>(value.m_pData), value.m_Length);
        m_status = Completed;
        status = Manager::StatusContinue;
      }
      return true;
    }
    default:
      return false;
  }
}

// ---- Acceptor ----

bool MethodSAML::Acceptor::getSessionCookie(SessionCookie::Cookie& cookie) const {
  // The length matches only after acceptConnect() has registered a cookie; otherwise the caller's
  // cookie is left untouched.
  if (m_sessionCookie.getCookieLength() != SessionCookie::Cookie::kCookieLength) return false;
  cookie = m_sessionCookie;
  return true;
}

bool MethodSAML::Acceptor::acceptAuthentication(const Common::Buffer& assertion,
                                                viz::string& reply) {
  SAML::AbstractSAMLAuthenticator* authenticator = SAML::getAuthenticator();
  if (authenticator == nullptr) {
    AUTH_TRACE_TEXT(Diagnose::Trace_Info,
                    "could not validate SAML assertion! No SAML authenticator!");
    return false;
  }
  MethodSAMLInfo* info = impl::constructIn<MethodSAMLInfo>(m_Allocator, m_Allocator);
  // Installed before the authenticator runs, so that a refused assertion also leaves its error
  // code and message behind.
  replaceInfo(info);
  const SAML::ErrorCode code = authenticator->authenticate(assertion.m_pData, assertion.m_Length,
                                                           *info->getAuthenticationInfo());
  info->setErrorCode(code);
  info->setErrorMessage(authenticator->getErrorMessage(code));
  info->setResult(code == SAML::ERR_SAML_AUTH_NONE ? MethodInfo::Success : MethodInfo::Failure);
  if (code != SAML::ERR_SAML_AUTH_NONE) return false;
  const viz::string& user = info->getAuthenticationInfo()->internalUserName;
  // A logon name already held (given by the client) must be the one the
  // assertion stands for: never log a user on with another user's assertion.
  if (!user.empty() && !setLogonName(user)) {
    info->setResult(MethodInfo::Failure);
    AUTH_TRACE_TEXT(Diagnose::Trace_Info,
                    "unsuccessful login attempt with SAML! (user does not match assertion)");
    return false;
  }
  if (m_LogonName.empty()) return false;
  reply.assign(m_LogonName);
  return true;
}

bool MethodSAML::Acceptor::acceptConnect(viz::string& reply) {
  reply.clear();
  if (m_clientHostName.empty() || m_clientPid.empty() || m_LogonName.empty()) return false;
  SessionCookie::SessionCookieManager cookies(m_Allocator);
  std::int64_t pid = 0;
  // The && keeps a cookie from being created for an unusable process id.
  bool registered = impl::parseProcessId(m_clientPid.c_str(), m_clientPid.size(), pid) &&
                    cookies.createCookie(m_sessionCookie);
  if (registered) {
    // The hash must be in the cookie before registration, since the catalog is searched by it. The
    // client gets the plain text instead.
    cookies.hashCookie(m_sessionCookie);
    registered = cookies.registerCookie(m_LogonName, m_clientHostName, pid, m_sessionCookie);
  }
  if (!registered) {
    // The logon stands, but a cookie the catalog does not hold is never
    // handed out.
    m_sessionCookie.clear();
    AUTH_TRACE_TEXT(Diagnose::Trace_Warning, "SAML: session cookie could not be registered");
    return true;
  }
  reply.assign(m_sessionCookie.getCookie());
  return true;
}

}  // namespace Authentication
