// The server side of the Kerberos method and the SPNEGO token acceptor.

#include <cstdio>
#include <cstdlib>
#include <new>

#include "Authentication/Common/Allocator.hpp"
#include "Authentication/Common/TraceLine.hpp"
#include "Authentication/Configuration/DefaultConfiguration.hpp"
#include "Authentication/GSS/Context.hpp"
#include "Authentication/GSS/Credential.hpp"
#include "Authentication/GSS/Manager.hpp"
#include "Authentication/GSS/Name.hpp"
#include "Authentication/GSS/Oid.hpp"
#include "Authentication/Manager/Codec.hpp"
#include "Authentication/Manager/MethodGSS.hpp"
#include "Authentication/SessionCookie/SessionCookieManager.hpp"
#include "viz/base/allocator.hpp"
#include "viz/base/new.hpp"

namespace Authentication {

namespace {

// Answers the client's requests in a Kerberos logon, one per call, and accepts bare SPNEGO tokens
// through a second, simpler class. Acceptor::evaluate unpacks a request, checks its type against
// m_InternalStatus and moves from INITIAL through CONTINUE and ESTABLISHED to AUTHENTICATED,
// replying with the service principal name, then context tokens, then a connect reply that may
// carry a session cookie. Both acceptors inherit the GSS context, the mechanism and the external
// name, and open the context on first use. The Kerberos side demands that announced principal,
// context name and external name agree; the SPNEGO side takes the external name from the context
// and needs its mechanism set beforehand, as initialize does.
const char* const kKerberos5 = "1.2.840.113554.1.2.2";
const char* const kSpnego = "1.3.6.1.5.5.2";

void warn(const char* text) { AUTH_TRACE_TEXT(Diagnose::Trace_Warning, text); }

// Wraps one mechanism in the set form that the GSS manager calls expect. If the set cannot be
// created, the invalid pointer is returned as it is, without a push_back on it.
GSS::OidSetPtr setOf(const GSS::Oid& oid, viz::allocator& alloc) {
  GSS::OidSetPtr set = GSS::Oid::createSet(alloc);
  if (set.is_valid()) set->push_back(oid);
  return set;
}

// Leading decimal digits, as strtol reads base 10, narrowed to 32 bits; 0
// when there are none.
int processIdOf(const viz::string& text) {
  // "4711" gives 4711, "12abc" gives 12 and "abc" gives 0. The conversion reports no error, so a
  // text without digits still yields a process id, namely 0.
  return static_cast<int>(std::strtol(text.c_str(), nullptr, 10));
}

// Frees a context's output token (authentication allocator) unless it was
// handed on.
struct OwnedOutput {
  // Both members start out empty because acceptSecContext may produce no token at all; the
  // destructor then has nothing to free.
  void* data = nullptr;
  std::size_t length = 0;
  ~OwnedOutput() {
    if (data != nullptr) Authentication::getAllocator().deallocate(data);
  }
};

}  // namespace

// ---- AbstractGSSAcceptor ----

MethodGSS::AbstractGSSAcceptor::AbstractGSSAcceptor(viz::allocator& alloc)
    : MethodGSS(alloc), m_UserFromGssContext(alloc), m_ExternalName(alloc) {}

// Writes the GSS error left in m_Error, if there is one, when the acceptor goes away. With both
// codes at zero nothing is traced. The catch is needed because an exception leaving a destructor
// would end the process.
MethodGSS::AbstractGSSAcceptor::~AbstractGSSAcceptor() {
  try {
    if (m_Error.getMajor() != 0 || m_Error.getMinor() != 0) {
      m_Error.trace(Diagnose::Trace_Error, "Error during Kerberos: ", __FILE__, __LINE__);
    }
  } catch (...) {
    // A trace that cannot be written is no reason to end the host.
  }
}

// Sets the principal that the Kerberos checks compare against. Null or zero-length data empties
// the name instead of being refused, so the result is true in either case. The length decides how
// much is taken, and no terminator is needed.
bool MethodGSS::AbstractGSSAcceptor::setExternalName(const void* data, std::size_t length) {
  if (data == nullptr || length == 0) {
    m_ExternalName.clear();
  } else {
    m_ExternalName.assign(static_cast<const char*>(data), length);
  }
  return true;
}

// Creates the accepting context once. Later calls find m_pContext valid and return at once, which
// lets a handshake of several rounds keep its state. Without a mechanism it fails, so a subclass
// must have one set before the first token arrives.
bool MethodGSS::AbstractGSSAcceptor::establishContext() {
  if (m_pContext.is_valid()) return true;
  if (!m_pMechanism.is_valid()) return false;
  try {
    viz::smart_ptr<GSS::Name> none;
    new (none, m_Allocator) GSS::Name();
    GSS::Manager& manager = GSS::Manager::getInstance();
    // The credential is asked for accepting only and for the single mechanism of this acceptor,
    // with an unnamed GSS::Name in place of a particular principal. A GSS failure is recorded in
    // m_Error.
    viz::smart_ptr<GSS::Credential> credential = manager.createCredential(
        none, -1, setOf(*m_pMechanism, m_Allocator), GSS_C_ACCEPT, m_Error);
    if (!credential.is_valid()) return false;
    m_pContext = manager.createAcceptorContext(credential, *m_pMechanism, m_Error);
    return m_pContext.is_valid();
  } catch (const viz::bad_alloc&) {
    // Running out of memory is reported like any other failure to open the context, so callers
    // have only the boolean to handle.
    return false;
  }
}

// Copies the peer's name from the context into m_UserFromGssContext. Both evaluate paths call it
// only once the context reports itself established. With no context or no source name it returns
// false and leaves the stored name as it was.
bool MethodGSS::AbstractGSSAcceptor::retrieveUserFromGssContext() {
  AUTH_TRACE_TEXT(Diagnose::Trace_Interface,
                  "Enter MethodGSS::AbstractGSSAcceptor::retrieveUserFromGssContext");
  bool ok = false;
  if (m_pContext.is_valid()) {
    viz::smart_ptr<GSS::Name> name = m_pContext->getSrcName(m_Error);
    if (name.is_valid()) {
      name->toString(m_UserFromGssContext);
      ok = true;
    }
  }
  AUTH_TRACE_TEXT(Diagnose::Trace_Interface,
                  "Exit MethodGSS::AbstractGSSAcceptor::retrieveUserFromGssContext");
  return ok;
}

// ---- Acceptor ----

MethodGSS::Acceptor::Acceptor(viz::allocator& alloc) : AbstractGSSAcceptor(alloc) {
  // The mechanism is fixed here, so this acceptor can open its context without a separate
  // initialization step, unlike the SPNEGO one.
  new (m_pMechanism, alloc) GSS::Oid(kKerberos5, alloc);
}

MethodGSS::Acceptor::~Acceptor() {}

// Hands out a copy of the cookie only if one of full length is held. Before the connect reply, or
// after registration failed and the cookie was cleared, the length does not match and the caller's
// object stays untouched.
bool MethodGSS::Acceptor::getSessionCookie(SessionCookie::Cookie& cookie) const {
  if (m_sessionCookie.getCookieLength() != SessionCookie::Cookie::kCookieLength) return false;
  cookie = m_sessionCookie;
  return true;
}

// Common exit for failures in evaluate: traces the text, sets both the caller's status and the
// internal state to error, and returns false so that callers can return its result directly. It
// also replaces a REJECTED that a helper has just set, so such failures end in GSSERROR.
bool MethodGSS::Acceptor::fail(const char* text, Manager::Status& status) {
  warn(text);
  status = Manager::StatusError;
  m_InternalStatus = GSSERROR;
  return false;
}

// Unpacks the outer envelope, which must hold exactly the method name and then the token. On
// success the token is positioned behind its mechanism, and the next read in evaluate yields the
// request type. The caller must pass a token that already exists, since it is filled in place.
bool MethodGSS::Acceptor::parseInputData(const void* input, std::size_t inputLength,
                                         viz::smart_ptr<Token>& token) {
  if (input == nullptr || inputLength == 0) {
    warn("parseInputData: got empty input data");
    return false;
  }
  viz::smart_ptr<Codec> codec = Codec::create(m_Allocator);
  if (!codec->assign(input, inputLength)) {
    warn("parseInput: could not assign codec");
    return false;
  }
  const std::uint32_t count = codec->getParameterCount();
  // The count is checked before anything is read, so an envelope with one or three parameters is
  // refused even if its first parameter is the right method name.
  if (count != 2) {
    impl::authTrace(Diagnose::Trace_Warning, __FILE__, __LINE__, [&](Diagnose::TraceStream& ts) {
      ts << "parseInput: Wrong parameter count! found=" << count << ", expected=2";
    });
    return false;
  }
  Common::Buffer method;
  if (!codec->getParameter(method)) {
    warn("parseInput: could not get method");
    return false;
  }
  if (!method.equals(getMethodName())) {
    // Copied by length into a string, so that the trace below gets terminated text through
    // c_str().
    viz::string found(static_cast<const char*>(method.m_pData), method.m_Length, m_Allocator);
    impl::authTrace(Diagnose::Trace_Warning, __FILE__, __LINE__, [&](Diagnose::TraceStream& ts) {
      ts << "Wrong method in input token! found=" << found.c_str()
         << ", expected=" << getMethodName();
    });
    return false;
  }
  Common::Buffer tokenBytes;
  if (!codec->getParameter(tokenBytes)) {
    warn("parseInput: could not get input token");
    return false;
  }
  if (!token->assign(tokenBytes)) {
    warn("parseInput: could not assign input token");
    return false;
  }
  viz::smart_ptr<GSS::Oid> mechanism;
  // The mechanism comes first in the token and has to be read to reach the type that follows. Here
  // it is only traced.
  if (!token->readOid(mechanism, m_Allocator)) {
    warn("parseInput: could not read mechanism");
    return false;
  }
  traceOid("parseInput: mechanism=", mechanism);
  return true;
}

// Reads the rest of a service principal name request, the name type and then the client's
// principal, and compares the principal with the external name. The name type is read because it
// precedes the name, and is traced. Two empty names count as equal here; the empty name is refused
// later by validateAuthenticatedUserAgainstExternalUser.
bool MethodGSS::Acceptor::checkUserPrincipalName(Token& token) {
  viz::smart_ptr<GSS::Oid> nameType;
  if (!token.readOid(nameType, m_Allocator)) {
    warn("checkUserPrincipalName: could not read name type");
    return false;
  }
  traceOid("checkUserPrincipalName: name type=", nameType);
  if (!token.readName(m_UserPrincipalName)) {
    warn("checkUserPrincipalName: could not read User Principal Name");
    return false;
  }
  // Kerberos principals, realm included, are case-sensitive: TESTER@ and
  // tester@ are two people, and one must never log on as the other's user.
  if (m_UserPrincipalName != m_ExternalName) {
    impl::authTrace(Diagnose::Trace_Warning, __FILE__, __LINE__, [&](Diagnose::TraceStream& ts) {
      ts << "checkUserPrincipalName: User Principal Name != External Name! UPN="
         << m_UserPrincipalName.c_str() << ", EN=" << m_ExternalName.c_str();
    });
    // The refused name is dropped, so m_UserPrincipalName does not keep a principal that failed
    // the comparison.
    m_UserPrincipalName.clear();
    return false;
  }
  return true;
}

// Looks up the name and name type under which this host accepts Kerberos. It returns no result of
// its own: an empty name or an invalid type means failure, and the caller must test both.
void MethodGSS::Acceptor::getServicePrincipalName(viz::string& name,
                                                  viz::smart_ptr<GSS::Oid>& nameType) {
  // A local error object keeps a failed lookup out of m_Error, which the destructor would
  // otherwise trace again as an error.
  GSS::Error lookupError(m_Allocator);
  GSS::Manager::getInstance().getNameAndTypeFromCanonicalHostname(
      setOf(*m_pMechanism, m_Allocator), GSS_C_ACCEPT, lookupError, name, nameType);
  if (name.empty() || !nameType.is_valid()) {
    lookupError.trace(Diagnose::Trace_Warning,
                      "Kerberos error during retrieval of Service Principal Name: ", __FILE__,
                      __LINE__);
  }
}

// Builds the answer to the first request with five parameters in this order: mechanism, reply
// type, name type, service principal name, logon name. The logon name is written even when empty,
// so the count stays at five.
bool MethodGSS::Acceptor::createServicePrincipalNameReply(viz::smart_ptr<Token>& token) {
  const char* failure = nullptr;
  // Replaces the request through the reference, so evaluate later wraps this reply. Whatever is
  // needed from the request must have been read before this call.
  token = Token::create(m_Allocator);
  viz::string name(m_Allocator);
  viz::smart_ptr<GSS::Oid> nameType;
  if (!token->writeOid(m_pMechanism)) {
    failure = "handleServicePrincipalNameRequest: could not write mechanism";
  } else {
    getServicePrincipalName(name, nameType);
    if (!nameType.is_valid()) {
      failure = "handleServicePrincipalNameRequest: could not get name type from SPN";
    } else if (name.empty()) {
      failure = "handleServicePrincipalNameRequest: could not construct SPN";
    }
  }
  if (failure == nullptr) {
    impl::authTrace(Diagnose::Trace_Debug, __FILE__, __LINE__, [&](Diagnose::TraceStream& ts) {
      ts << "handleServicePrincipalNameRequest SPN=" << name.c_str();
    });
    traceOid("handleServicePrincipalNameRequest nameType=", nameType);
    if (!token->writeType(Token::TypeServicePrincipalNameReply)) {
      failure = "handleServicePrincipalNameRequest: could not write reply type";
    } else if (!token->writeOid(nameType)) {
      failure = "handleServicePrincipalNameRequest: could not write name type";
    } else if (!token->writeName(name)) {
      failure = "handleServicePrincipalNameRequest: could not write SPN";
    } else if (!token->writeParameter(m_LogonName.c_str(), m_LogonName.size())) {
      failure = "handleServicePrincipalNameRequest: could not write logon name";
    }
  }
  if (failure == nullptr) return true;
  warn(failure);
  m_InternalStatus = REJECTED;
  return false;
}

// Decides whether the established context belongs to the expected user. The announced principal
// must be non-empty and must equal first the name proven by the context and then the external
// name. Without the first comparison a client could announce one principal and authenticate as
// another.
bool MethodGSS::Acceptor::validateAuthenticatedUserAgainstExternalUser() {
  if (m_UserPrincipalName.empty()) {
    warn("validateAuthenticatedUserAgainstExternalUser: empty User Principal Name!");
    return false;
  }
  impl::authTrace(Diagnose::Trace_Debug, __FILE__, __LINE__, [&](Diagnose::TraceStream& ts) {
    ts << "comparing User Principal Name: " << m_UserPrincipalName.c_str()
       << " with GSS context name: " << m_UserFromGssContext.c_str();
  });
  if (m_UserPrincipalName != m_UserFromGssContext) {
    warn("User Principal Name is not equal to GSS context name!");
    // On this mismatch the context's name is dropped as well, so it cannot be taken for an
    // accepted user afterwards.
    m_UserFromGssContext.clear();
    return false;
  }
  viz::string mechanism(m_Allocator);
  m_pMechanism->toASN1(mechanism);
  // Only the presence of a text form is required; the text itself is not compared with anything.
  if (mechanism.empty()) {
    warn("Failed to parse mechanism name!");
    return false;
  }
  impl::authTrace(Diagnose::Trace_Debug, __FILE__, __LINE__, [&](Diagnose::TraceStream& ts) {
    ts << "comparing User Principal Name: " << m_UserPrincipalName.c_str()
       << " with External Name: " << m_ExternalName.c_str();
  });
  if (m_UserPrincipalName != m_ExternalName) {
    warn("User Principal Name is not equal to External Name!");
    return false;
  }
  return true;
}

// Feeds the client's context token to GSS and replaces the request with the reply. The context,
// not the request type, decides whether the handshake is finished: a token that completes it leads
// to ESTABLISHED for both permitted types. If the context needs more rounds, only an unestablished
// request may go on, and an established one is rejected.
bool MethodGSS::Acceptor::processGssToken(viz::smart_ptr<Token>& token, Token::Type type) {
  const char* failure = nullptr;
  try {
    // Declared ahead of all the steps that can fail, so the output token is released on each way
    // out of the try block, exceptions included.
    OwnedOutput output;
    std::size_t inputLength = 0;
    // The token is read in two calls: this one supplies the length, and the one below fills a
    // buffer of that size.
    if (!token->readParameter(inputLength)) {
      failure = "processGssToken: could not get input token";
    } else {
      void* input = m_Allocator.allocate(inputLength);
      // Returns the input buffer to m_Allocator at the end of this branch, also on the early
      // return for an unexpected type and when an exception passes through.
      struct InputScope {
        viz::allocator& alloc;
        void* data;
        ~InputScope() { alloc.deallocate(data); }
      } inputScope{m_Allocator, input};
      if (!token->readParameter(input, inputLength)) {
        failure = "processGssToken: could not read input token";
      } else if (!m_pContext->acceptSecContext(input, inputLength, output.data, output.length,
                                               m_Error)) {
        failure = "processGssToken: accept security context failed";
      } else if (m_pContext->isEstablished(m_Error)) {
        // The name has to be fetched first, because the validation in the next branch compares
        // against m_UserFromGssContext. ESTABLISHED is set only after both have succeeded.
        if (!retrieveUserFromGssContext()) {
          failure = "processGssToken: getting authenticated user from GSS context failed";
        } else if (!validateAuthenticatedUserAgainstExternalUser()) {
          failure = "processGssToken: validation of external user failed";
        } else {
          m_InternalStatus = ESTABLISHED;
        }
      } else if (type != Token::TypeUnestablishedRequest) {
        impl::authTrace(Diagnose::Trace_Warning, __FILE__, __LINE__, [&](Diagnose::TraceStream& ts) {
          ts << "processGssToken: unexpected request type - rejecting client (expected: "
             << static_cast<int>(Token::TypeUnestablishedRequest)
             << ", was: " << static_cast<int>(type) << ")";
        });
        m_InternalStatus = REJECTED;
        return false;
      } else {
        m_InternalStatus = CONTINUE;
      }
    }
    if (failure == nullptr) {
      token = Token::create(m_Allocator);
      if (!token->writeOid(m_pMechanism)) {
        failure = "processGssToken: could not write mechanism";
      } else if (!token->writeType(m_InternalStatus == ESTABLISHED
                                       ? Token::TypeEstablishedReply
                                       : Token::TypeUnestablishedReply)) {
        // An output token is optional. When GSS produces none, the parameter is left out, and the
        // reply consists of mechanism and type alone.
        failure = "processGssToken: could not write reply type";
      } else if (output.data != nullptr && output.length != 0 &&
                 !token->writeParameter(output.data, output.length)) {
        failure = "processGssToken: could not write output token";
      }
    }
  } catch (const viz::bad_alloc&) {
    // Turns an allocation failure into the ordinary failure path below, so the exception does not
    // reach evaluate and the state still changes.
    failure = "processGssToken: out of memory";
  }
  if (failure == nullptr) return true;
  warn(failure);
  m_InternalStatus = REJECTED;
  return false;
}

// Writes the last reply of the logon: mechanism, type and a cookie parameter. A cookie needs the
// configuration setting and non-empty host, process id and logon name. Lacking one of these, or if
// registration fails, the parameter is written empty and the logon still succeeds; only a failed
// write makes this return false.
bool MethodGSS::Acceptor::createConnectReply(Token& token) {
  if (!token.writeOid(m_pMechanism)) {
    warn("createConnectReply: could not write mechanism");
    return false;
  }
  if (!token.writeType(Token::TypeConnectReply)) {
    warn("createConnectReply: could not write reply type");
    return false;
  }
  const bool useCookie =
      DefaultConfiguration::getConfiguration()->getUseSessionCookieForKerberos();
  impl::authTrace(Diagnose::Trace_Debug, __FILE__, __LINE__, [&](Diagnose::TraceStream& ts) {
    ts << "createConnectReply: useCookie=" << (useCookie ? 1 : 0)
       << ", client host empty=" << (m_clientHostName.empty() ? 1 : 0)
       << ", client PID empty=" << (m_clientPid.empty() ? 1 : 0)
       << ", m_LogonName=" << m_LogonName.c_str();
  });
  bool issued = false;
  if (useCookie && !m_clientHostName.empty() && !m_clientPid.empty() && !m_LogonName.empty()) {
    SessionCookie::SessionCookieManager cookies(m_Allocator);
    // The order matters: the cookie is created, then hashed, then registered, and the reply below
    // sends m_sessionCookie as these calls leave it. The cookie counts as issued only if
    // registerCookie accepts it.
    if (cookies.createCookie(m_sessionCookie)) {
      cookies.hashCookie(m_sessionCookie);
      issued = cookies.registerCookie(m_LogonName, m_clientHostName, processIdOf(m_clientPid),
                                      m_sessionCookie);
    }
    if (!issued) {
      // The logon stands, but a cookie the catalog does not hold is never
      // handed out.
      m_sessionCookie.clear();
      warn("createConnectReply: session cookie could not be registered");
    }
  } else {
    AUTH_TRACE_TEXT(Diagnose::Trace_Debug, "createConnectReply: no cookie created!");
  }
  const bool written = issued ? token.writeParameter(m_sessionCookie.getCookie(),
                                                     m_sessionCookie.getCookieLength())
                              : token.writeParameter("", 0);
  if (!written) {
    warn("createConnectReply: could not write reply");
    return false;
  }
  return true;
}

// Runs one step of the Kerberos exchange. The type read from the token must fit the current state,
// and a state moves forward only after its helper has succeeded. On success the reply is wrapped
// into output and status tells whether another request is expected. Failures before the wrapping
// go through fail, apart from a reject sent by the client.
bool MethodGSS::Acceptor::evaluate(const void* input, std::size_t inputLength, void*& output,
                                   std::size_t& outputLength, Manager::Status& status) {
  impl::authTrace(Diagnose::Trace_Debug, __FILE__, __LINE__, [&](Diagnose::TraceStream& ts) {
    ts << "ENTER evaluate, status=" << statusText();
  });
  viz::smart_ptr<Token> token = Token::create(m_Allocator);
  if (!parseInputData(input, inputLength, token)) {
    return fail("evaluate: parseInputData failed", status);
  }
  Token::Type type = Token::TypeReject;
  if (!token->readType(type)) return fail("evaluate: could not read request type", status);
  // Handled before the switch, so a client can reject in any state, even after the connect reply.
  // The caller's status and output stay untouched. The state becomes REJECTED, for which the
  // switch has no case, so a later request ends in "invalid state".
  if (type == Token::TypeReject) {
    warn("Kerberos: authentication rejected by client");
    m_InternalStatus = REJECTED;
    return false;
  }
  Manager::Status next = Manager::StatusError;
  switch (m_InternalStatus) {
    case CONTINUE:
      if (type != Token::TypeUnestablishedRequest && type != Token::TypeEstablishedRequest) {
        char text[80];
        std::snprintf(text, sizeof text,
                      "evaluate: unexpected request type (expected: 3 or 5, was: %d)",
                      static_cast<int>(type));
        return fail(text, status);
      }
      // The context is opened with the first context token and reused for the following rounds.
      if (!m_pContext.is_valid() && !establishContext()) {
        return fail("evaluate: establish GSS context failed", status);
      }
      if (!processGssToken(token, type)) return fail("evaluate: process GSS token failed", status);
      // The caller is told to continue even if the context has just been established, because the
      // client must still send an established request to fetch the connect reply.
      next = Manager::StatusContinue;
      break;
    case ESTABLISHED:
      if (type != Token::TypeEstablishedRequest) {
        char text[80];
        std::snprintf(text, sizeof text, "evaluate: unexpected request type (expected: 5, was: %d)",
                      static_cast<int>(type));
        return fail(text, status);
      }
      if (!m_pContext.is_valid()) return fail("evaluate: GSS context is NULL", status);
      // A fresh token for the reply. The other two states leave this replacement to their helpers.
      token = Token::create(m_Allocator);
      if (!createConnectReply(*token)) return fail("evaluate: createConnectReply failed", status);
      m_InternalStatus = AUTHENTICATED;
      next = Manager::StatusComplete;
      break;
    case INITIAL:
      if (type != Token::TypeServicePrincipalNameRequest) {
        char text[80];
        std::snprintf(text, sizeof text, "evaluate: unexpected request type (expected: 1, was: %d)",
                      static_cast<int>(type));
        return fail(text, status);
      }
      // The name check must come first: it reads the remaining request parameters, and building
      // the reply replaces the token that holds them.
      if (!checkUserPrincipalName(*token)) return fail("evaluate: check UPN failed", status);
      if (!createServicePrincipalNameReply(token)) {
        return fail("evaluate: handle SPN request failed", status);
      }
      m_InternalStatus = CONTINUE;
      next = Manager::StatusContinue;
      break;
    default:
      return fail("evaluate: invalid state", status);
  }
  impl::authTrace(Diagnose::Trace_Debug, __FILE__, __LINE__, [&](Diagnose::TraceStream& ts) {
    ts << "Finished evaluate, status=" << statusText();
  });
  // Set before wrapping because wrapToken receives the status too. By now the internal state has
  // already advanced, and a failure to wrap does not take it back.
  status = next;
  if (!wrapToken(*token, output, outputLength, status)) {
    warn("createGssToken: could not write output token");
    return false;
  }
  return true;
}

// Extracts the announced principal from a client's first request without touching the state of the
// exchange. The result is a claim by the client; nothing here authenticates it.
bool MethodGSS::Acceptor::parseExternalName(const Common::Buffer& buffer, viz::string& name) {
  if (buffer.isEmpty() || !m_pMechanism.is_valid()) return false;
  // Client bytes are read only through the validating copy.
  viz::smart_ptr<Codec> codec = Codec::create(m_Allocator);
  if (!codec->assign(buffer) || codec->getParameterCount() != 2) {
    // An envelope that cannot be decoded, or has the wrong parameter count, empties the name. The
    // other failures leave the caller's value alone.
    name.clear();
    return false;
  }
  Common::Buffer method;
  Common::Buffer tokenBytes;
  if (!codec->getParameter(method) || !method.equals(getMethodName()) ||
      !codec->getParameter(tokenBytes)) {
    return false;
  }
  viz::smart_ptr<Token> token = Token::create(m_Allocator);
  viz::smart_ptr<GSS::Oid> mechanism;
  Token::Type type = Token::TypeReject;
  viz::smart_ptr<GSS::Oid> nameType;
  viz::string announced(m_Allocator);
  // The reads follow the order of the token: mechanism, type, name type, name. The chain stops at
  // the first failure, so the mechanism is compared only after it has been read. The name goes
  // into a local string first, and the caller's string changes only when everything fits.
  if (!token->assign(tokenBytes) || !token->readOid(mechanism, m_Allocator) ||
      !mechanism->equals(*m_pMechanism) || !token->readType(type) ||
      type != Token::TypeServicePrincipalNameRequest || !token->readOid(nameType, m_Allocator) ||
      !token->readName(announced)) {
    return false;
  }
  name.assign(announced);
  return true;
}

// ---- SpnegoInternalAcceptor ----

MethodGSS::SpnegoInternalAcceptor::SpnegoInternalAcceptor(viz::allocator& alloc)
    : AbstractGSSAcceptor(alloc) {}

MethodGSS::SpnegoInternalAcceptor::~SpnegoInternalAcceptor() {}

// Selects SPNEGO as the mechanism if the GSS library offers it. Until a mechanism is set,
// establishContext returns false and evaluate cannot accept a token.
bool MethodGSS::SpnegoInternalAcceptor::initialize() {
  AUTH_TRACE_TEXT(Diagnose::Trace_Interface, "Enter MethodGSS::SpnegoInternalAcceptor::initialize");
  GSS::OidSetPtr provided =
      GSS::Manager::getInstance().getProvidedMechanisms(Authentication::getAllocator());
  const GSS::Oid spnego(kSpnego, m_Allocator);
  bool ok = false;
  viz::string error(m_Allocator);
  // An error text on record takes precedence over the list of mechanisms: it is traced, and the
  // list is then not consulted.
  getError(error);
  if (!error.empty()) {
    impl::authTrace(Diagnose::Trace_Warning, __FILE__, __LINE__, [&](Diagnose::TraceStream& ts) {
      ts << "SPNEGO error getting mechanisms: " << error.c_str();
    });
  } else if (spnego.containedIn(provided)) {
    ok = setMechanism(spnego);
  } else {
    AUTH_TRACE_TEXT(Diagnose::Trace_Error, "initialize failed - SPNEGO not provided by the lib");
  }
  AUTH_TRACE_TEXT(Diagnose::Trace_Interface, "Exit MethodGSS::SpnegoInternalAcceptor::initialize");
  return ok;
}

// Passes the raw token straight to GSS, without the method envelope or the typed tokens of the
// Kerberos exchange. The internal state is set but not consulted; progress lives in the context.
// The external name is an output here, filled only when the context is established.
bool MethodGSS::SpnegoInternalAcceptor::evaluate(const void* input, std::size_t inputLength,
                                                 void*& output, std::size_t& outputLength,
                                                 viz::string& externalName,
                                                 Manager::Status& status) {
  impl::authTrace(Diagnose::Trace_Debug, __FILE__, __LINE__, [&](Diagnose::TraceStream& ts) {
    ts << "ENTER evaluate, status=" << statusText();
  });
  if (!m_pContext.is_valid() && !establishContext()) {
    warn("SPNEGO: establish context failed");
    status = Manager::StatusError;
    m_InternalStatus = GSSERROR;
    return false;
  }
  if (!m_pContext->acceptSecContext(input, inputLength, output, outputLength, m_Error)) {
    warn("SPNEGO: request rejected");
    m_InternalStatus = REJECTED;
    status = Manager::StatusError;
    return false;
  }
  AUTH_TRACE_TEXT(Diagnose::Trace_Debug, "SPNEGO: accepted context");
  if (m_pContext->isEstablished(m_Error)) {
    AUTH_TRACE_TEXT(Diagnose::Trace_Debug, "SPNEGO: accepted context");
    if (!retrieveUserFromGssContext()) {
      warn("SPNEGO: getting external ID from context failed");
      m_InternalStatus = REJECTED;
      status = Manager::StatusError;
      return false;
    }
    // The authenticated name becomes the external name, both in this object and for the caller, so
    // there is no expected name to compare it with.
    m_ExternalName.assign(m_UserFromGssContext);
    externalName.assign(m_UserFromGssContext);
    impl::authTrace(Diagnose::Trace_Debug, __FILE__, __LINE__, [&](Diagnose::TraceStream& ts) {
      ts << "SPNEGO: external ID=" << m_UserFromGssContext.c_str();
    });
    status = Manager::StatusComplete;
    m_InternalStatus = AUTHENTICATED;
  } else {
    warn("SPNEGO: context not established after accepting context");
    // More rounds are needed: the call still succeeds, and the caller sends on any output token
    // and comes back with the client's next one.
    status = Manager::StatusContinue;
    m_InternalStatus = CONTINUE;
  }
  impl::authTrace(Diagnose::Trace_Debug, __FILE__, __LINE__, [&](Diagnose::TraceStream& ts) {
    ts << "Finished evaluate, status=" << statusText();
  });
  return true;
}

// This overload has no parameter through which to return the user name. It refuses each call
// without changing output, status or internal state, so callers must go by the return value.
bool MethodGSS::SpnegoInternalAcceptor::evaluate(const void*, std::size_t, void*&, std::size_t&,
                                                 Manager::Status&) {
  warn("SPNEGO not supported for external authentication");
  return false;
}

}  // namespace Authentication
