/*
 * Runs the client side of the Kerberos exchange as a state machine and supplies the envelope,
 * mechanism, trace and error handling that the client and server methods inherit. Each call of
 * Initiator::evaluate is one round: it unpacks the server's envelope into a Token, picks the step
 * from m_InternalStatus and the token type, and wraps the answering Token. The state goes from
 * INITIAL through SERVICE_PRINCIPAL_NAME_REQUESTED and CONTINUE to ESTABLISHED; after REJECTED or
 * GSSERROR no later call can succeed. The mechanism has to be in place before the context is
 * opened, because the context is built from it. GSS calls report into m_Error, which getError
 * turns into text.
 */
#include "Authentication/Manager/MethodGSS.hpp"

#include <cstring>
#include <new>

#include "Authentication/Common/Allocator.hpp"
#include "Authentication/Common/TraceLine.hpp"
#include "Authentication/GSS/Context.hpp"
#include "Authentication/GSS/Manager.hpp"
#include "Authentication/GSS/Name.hpp"
#include "Authentication/GSS/Oid.hpp"
#include "Authentication/Manager/Codec.hpp"
#include "Authentication/SessionCookie/SessionCookieManager.hpp"
#include "viz/base/allocator.hpp"
#include "viz/base/new.hpp"

namespace Authentication {

namespace {

// The dotted OID of the Kerberos 5 GSS mechanism. It is the Initiator's starting mechanism and
// also what establishContext compares with to decide on delegation.
const char* const kKerberos5 = "1.2.840.113554.1.2.2";

void traceStatus(const char* what, const MethodGSS& method) {
  impl::authTrace(Diagnose::Trace_Debug, __FILE__, __LINE__, [&](Diagnose::TraceStream& ts) {
    ts << what << method.statusText();
  });
}

// Plain range tests, so the answer depends neither on the locale nor on the sign of char.
bool isHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

}  // namespace

// ---- MethodGSS ----

bool MethodGSS::isFullDebug() {
  return TRACE_AUTHENTICATION.getActiveLevel() >= Diagnose::Trace_FullDebug;
}

void MethodGSS::traceOid(const char* what, const viz::smart_ptr<GSS::Oid>& oid) {
  // Turning an OID into text allocates, so the work is skipped unless full debug is on.
  if (!isFullDebug()) return;
  viz::string text(m_Allocator);
  if (oid.is_valid()) oid->toASN1(text);
  impl::authTrace(Diagnose::Trace_Debug, __FILE__, __LINE__, [&](Diagnose::TraceStream& ts) {
    ts << what << (oid.is_valid() ? text.c_str() : "NULL");
  });
}

// Indexed by the value of InternalStatus, so the order must follow the enum: entry 3 is CONTINUE,
// and entry 7 is GSSERROR, shown as "ERROR". A new state needs a text here, a larger array size in
// the header too, and a new upper bound in statusText if it becomes the last one.
const char* const MethodGSS::internalStatusText[8] = {
    "INITIAL",  "REJECTED",    "SERVICE_PRINCIPAL_NAME_REQUESTED", "CONTINUE",
    "COMPLETE", "ESTABLISHED", "AUTHENTICATED",                    "ERROR"};

// m_pMechanism stays unset here. Until a derived constructor or setMechanism supplies one,
// isApplicableToken and establishContext return false.
MethodGSS::MethodGSS(viz::allocator& alloc)
    : Method(alloc),
      m_InternalStatus(INITIAL),
      m_UserPrincipalName(alloc),
      m_Error(alloc),
      m_clientHostName(alloc),
      m_clientPid(alloc) {}

MethodGSS::~MethodGSS() {
  // The context borrows the mechanism, so it goes first.
  m_pContext.reset();
}

const char* MethodGSS::statusText() const {
  const int s = static_cast<int>(m_InternalStatus);
  // GSSERROR is the highest state, so 0 to 7 index the table and any other value gives "?" instead
  // of reading past it.
  return s >= 0 && s <= GSSERROR ? internalStatusText[s] : "?";
}

bool MethodGSS::isApplicableToken(const void* data, std::size_t length) {
  if (data == nullptr || length == 0 || !m_pMechanism.is_valid()) return false;
  // The check uses the shared m_pCodec, so it drops the codec of whatever message was handled
  // before.
  m_pCodec = Codec::create(m_Allocator);
  if (!m_pCodec->assign(data, length) || m_pCodec->getParameterCount() != 2) return false;
  Common::Buffer name;
  Common::Buffer tokenBytes;
  if (!m_pCodec->getParameter(name) || !name.equals(getMethodName()) ||
      !m_pCodec->getParameter(tokenBytes)) {
    return false;
  }
  viz::smart_ptr<Token> token = Token::create(m_Allocator);
  viz::smart_ptr<GSS::Oid> mechanism;
  // The order matters: mechanism is dereferenced only after readOid has succeeded.
  return token->assign(tokenBytes) && token->readOid(mechanism, m_Allocator) &&
         mechanism->equals(*m_pMechanism);
}

bool MethodGSS::isApplicableToken(const Common::Buffer& token) {
  return isApplicableToken(token.m_pData, token.m_Length);
}

void MethodGSS::setClientHostName(const char* text) {
  if (text == nullptr) {
    m_clientHostName.clear();
  } else {
    m_clientHostName.assign(text);
  }
}

void MethodGSS::setClientPid(const char* text) {
  if (text == nullptr) {
    m_clientPid.clear();
  } else {
    m_clientPid.assign(text);
  }
}

bool MethodGSS::setMechanism(const GSS::Oid& mechanism) {
  // An open context borrows the mechanism it was made with.
  if (m_pContext.is_valid()) return false;
  try {
    if (isFullDebug()) {
      viz::string text(m_Allocator);
      mechanism.toASN1(text);
      impl::authTrace(Diagnose::Trace_Debug, __FILE__, __LINE__, [&](Diagnose::TraceStream& ts) {
        ts << "Kerberos: setting mechanism " << text.c_str();
      });
    }
    // The copy is built in a local pointer first. If its allocation throws, m_pMechanism still
    // holds the previous mechanism and the caller gets false.
    viz::smart_ptr<GSS::Oid> copy;
    new (copy, m_Allocator) GSS::Oid(mechanism);
    m_pMechanism = copy;
    return true;
  } catch (const viz::bad_alloc&) {
    return false;
  }
}

void MethodGSS::getError(viz::string& errorText) {
  // With both codes zero there is no status to report, and errorText keeps what the caller had in
  // it instead of being cleared.
  if (m_Error.getMajor() == 0 && m_Error.getMinor() == 0) return;
  m_Error.toString(errorText);
}

bool MethodGSS::wrapToken(Token& token, void*& output, std::size_t& outputLength,
                          Manager::Status& status) {
  m_pCodec = Codec::create(m_Allocator);
  Common::Buffer encoded;
  void* data = nullptr;
  std::size_t length = 0;
  // The method name goes first and the token second, the order in which parseInput and
  // isApplicableToken read them back. The chain stops at the first failure, and output and
  // outputLength are then left unchanged.
  if (!m_pCodec->writeParameter(getMethodName()) || !token.read(encoded) ||
      !m_pCodec->writeParameter(encoded) || !m_pCodec->get(data, length)) {
    status = Manager::StatusError;
    return false;
  }
  output = data;
  outputLength = length;
  return true;
}

// ---- AbstractGSSInitiator ----

MethodGSS::AbstractGSSInitiator::AbstractGSSInitiator(viz::allocator& alloc) : MethodGSS(alloc) {}

MethodGSS::AbstractGSSInitiator::~AbstractGSSInitiator() {
  // The context names the service principal; it goes first.
  m_pContext.reset();
}

bool MethodGSS::AbstractGSSInitiator::establishContext(const viz::smart_ptr<GSS::Oid>& nameType,
                                                       const viz::string& servicePrincipalName) {
  // An open context is kept as it is, even if this call passes a different name or name type.
  if (m_pContext.is_valid()) return true;
  if (!nameType.is_valid() || !m_pMechanism.is_valid()) return false;
  GSS::Manager& manager = GSS::Manager::getInstance();
  viz::smart_ptr<GSS::Name> name = manager.createNameFromServicePrincipalName(
      servicePrincipalName, *nameType, *m_pMechanism, m_Error);
  if (!name.is_valid()) return false;
  viz::smart_ptr<GSS::Context> context =
      manager.createInitiatorContext(name, *m_pMechanism, 0, m_Error);
  if (!context.is_valid()) return false;
  // The members are set only once both the name and the context exist, so a failure above leaves
  // no half-open state: m_pContext stays unset and a later call starts over.
  m_servicePrincipalName = name;
  m_pContext = context;
  // GSS takes these options as input when the context is initiated, so they are requested here,
  // before createUnestablishedRequest makes the first initSecContext call.
  m_pContext->requestConf(true);
  m_pContext->requestInteg(true);
  m_pContext->requestReplayDet(true);
  m_pContext->requestMutualAuth(true);
  // Delegation makes a forwardable ticket reach the server.
  m_pContext->requestCredDeleg(m_pMechanism->equals(kKerberos5));
  return true;
}

// ---- Initiator ----

MethodGSS::Initiator::Initiator(const void* logonName, std::size_t length,
                                viz::allocator& alloc)
    : AbstractGSSInitiator(alloc), m_sessionCookie(alloc) {
  if (logonName != nullptr && length != 0) {
    m_LogonName.assign(static_cast<const char*>(logonName), length);
  }
  // Kerberos 5 applies from construction on; setMechanism can still replace it until
  // establishContext has opened the context.
  new (m_pMechanism, alloc) GSS::Oid(kKerberos5, alloc);
}

MethodGSS::Initiator::~Initiator() {}

const unsigned char* MethodGSS::Initiator::getSessionCookieStr() const {
  // Null tells the caller that no cookie was kept. Otherwise the pointer refers to
  // m_sessionCookie's own storage, so it must not outlive this object or a change of that string.
  if (m_sessionCookie.empty()) return nullptr;
  return reinterpret_cast<const unsigned char*>(m_sessionCookie.c_str());
}

void MethodGSS::Initiator::getClientName(viz::string& name, viz::smart_ptr<GSS::Oid>& nameType) {
  AUTH_TRACE_TEXT(Diagnose::Trace_Interface, "Enter MethodGSS::Initiator::getClientName");
  GSS::OidSetPtr set = GSS::Oid::createSet(m_Allocator);
  if (set.is_valid()) {
    set->push_back(*m_pMechanism);
    GSS::Manager::getInstance().getNameAndTypeFromCanonicalHostname(set, GSS_C_INITIATE, m_Error,
                                                                   name, nameType);
  }
  impl::authTrace(Diagnose::Trace_Debug, __FILE__, __LINE__, [&](Diagnose::TraceStream& ts) {
    ts << "Got principal name: " << name.c_str();
  });
  // Success is judged by the two outputs, not by a return value. An invalid OID set also ends up
  // here, since name and nameType are then never filled in; createServicePrincipalNameRequest
  // repeats the test to stop the exchange.
  if (name.empty() || !nameType.is_valid()) {
    m_Error.trace(Diagnose::Trace_Warning, "Kerberos error during ClientName retrieval: ",
                  __FILE__, __LINE__);
  }
  AUTH_TRACE_TEXT(Diagnose::Trace_Interface, "Exit MethodGSS::Initiator::getClientName");
}

bool MethodGSS::Initiator::createServicePrincipalNameRequest(viz::smart_ptr<Token>& token) {
  viz::string name(m_Allocator);
  viz::smart_ptr<GSS::Oid> nameType;
  getClientName(name, nameType);
  token = Token::create(m_Allocator);
  if (name.empty() || !nameType.is_valid()) {
    AUTH_TRACE_TEXT(Diagnose::Trace_Debug, "createServicePrincipalNameRequest: ok=false");
    return false;
  }
  // Field order is part of the message: mechanism OID, type, name type OID, then the name. The
  // mechanism and type lead in every token built here, and parseInput expects them first in the
  // replies.
  if (!token->writeOid(m_pMechanism) || !token->writeType(Token::TypeServicePrincipalNameRequest) ||
      !token->writeOid(nameType)) {
    AUTH_TRACE_TEXT(Diagnose::Trace_Debug,
                    "createServicePrincipalNameRequest: after writeOid ok=false");
    return false;
  }
  return token->writeName(name);
}

bool MethodGSS::Initiator::parseInput(const void* data, std::size_t length,
                                      viz::smart_ptr<Token>& token, Token::Type& type) {
  if (data == nullptr || length == 0) return false;
  m_pCodec = Codec::create(m_Allocator);
  if (!m_pCodec->assign(data, length)) return false;
  Common::Buffer name;
  Common::Buffer tokenBytes;
  if (!m_pCodec->getParameter(name) || !name.equals(getMethodName()) ||
      !m_pCodec->getParameter(tokenBytes)) {
    return false;
  }
  viz::smart_ptr<Token> received = Token::create(m_Allocator);
  if (!received->assign(tokenBytes)) return false;
  // The token is handed out before its OID and type are read, so a false result can come with a
  // partly read token. On success the read position is just past the type, where
  // parseServicePrincipalNameReply, processGssToken and keepSessionCookie carry on.
  token = received;
  viz::smart_ptr<GSS::Oid> mechanism;
  // The result is stored rather than returned at once so that the mechanism is traced even when
  // reading it failed.
  const bool haveOid = token->readOid(mechanism, m_Allocator);
  traceOid("parseInput: mechanism=", mechanism);
  return haveOid && token->readType(type);
}

// Reads the rest of the reply in wire order: name type OID, service principal, then an optional
// logon name. The context is opened before the logon name is read, so when that fails logonName is
// still empty.
bool MethodGSS::Initiator::parseServicePrincipalNameReply(Token& token,
                                                          Common::Buffer& logonName) {
  viz::smart_ptr<GSS::Oid> nameType;
  viz::string name(m_Allocator);
  bool ok = token.readOid(nameType, m_Allocator);
  if (ok) ok = token.readName(name);
  traceOid("parseServicePrincipalNameReply nameType=", nameType);
  if (!ok || name.empty() || !nameType.is_valid()) return false;
  impl::authTrace(Diagnose::Trace_Debug, __FILE__, __LINE__, [&](Diagnose::TraceStream& ts) {
    ts << "handleServicePrincipalNameRequest servicePrincipalName=" << name.c_str();
  });
  if (!establishContext(nameType, name)) return false;
  logonName.set(nullptr, 0);
  // A missing logon name leaves it empty.
  if (!token.getParameter(logonName)) logonName.set(nullptr, 0);
  return true;
}

bool MethodGSS::Initiator::createUnestablishedRequest(viz::smart_ptr<Token>& token,
                                                      Manager::Status& status) {
  void* output = nullptr;
  std::size_t outputLength = 0;
  // Null input with length 0 starts the negotiation: there is no server token yet.
  if (!m_pContext.is_valid() || !m_pContext->initSecContext(nullptr, 0, output, outputLength,
                                                             m_Error)) {
    m_InternalStatus = REJECTED;
    status = Manager::StatusError;
    return false;
  }
  // The state becomes CONTINUE without asking whether the context is already established;
  // processGssToken asks once the server's reply has been fed in.
  m_InternalStatus = CONTINUE;
  // From here token is the answer being built and no longer the server's reply, so everything
  // needed from the reply must have been read before.
  token = Token::create(m_Allocator);
  bool ok = token->writeOid(m_pMechanism);
  if (ok) {
    status = Manager::StatusContinue;
    ok = token->writeType(Token::TypeUnestablishedRequest) &&
         token->writeParameter(output != nullptr ? output : "", outputLength);
  }
  // The context's output comes from the authentication allocator, not m_Allocator, and goes back
  // there. This has to wait until writeParameter has used the bytes, and it happens even if a
  // write failed.
  if (output != nullptr) Authentication::getAllocator().deallocate(output);
  return ok;
}

bool MethodGSS::Initiator::processGssToken(viz::smart_ptr<Token>& token, Token::Type type,
                                           Manager::Status& status) {
  std::size_t inputLength = 0;
  // The first readParameter overload yields only the length; the second, below, copies that many
  // bytes into the buffer allocated in between.
  if (!token->readParameter(inputLength)) return false;
  void* input = m_Allocator.allocate(inputLength);
  if (!token->readParameter(input, inputLength)) {
    m_Allocator.deallocate(input);
    return false;
  }
  void* output = nullptr;
  std::size_t outputLength = 0;
  if (m_pContext->initSecContext(input, inputLength, output, outputLength, m_Error)) {
    // A successful call is not yet the end: the context may want another round. Only isEstablished
    // moves the state on, and it decides which token type is built below.
    m_InternalStatus = m_pContext->isEstablished(m_Error) ? ESTABLISHED : CONTINUE;
  } else {
    m_InternalStatus = REJECTED;
  }
  m_Allocator.deallocate(input);

  // The context's output belongs to us from here on, on every path.
  struct OutputScope {
    // Holds a reference to the output pointer and releases it when the function returns, after the
    // writeParameter calls below have used the bytes.
    void*& data;
    ~OutputScope() {
      if (data != nullptr) Authentication::getAllocator().deallocate(data);
    }
  } outputScope{output};

  if (m_InternalStatus == REJECTED) {
    status = Manager::StatusError;
    return false;
  }
  token = Token::create(m_Allocator);
  if (!token->writeOid(m_pMechanism)) return false;
  const bool haveOutput = output != nullptr && outputLength != 0;
  if (m_InternalStatus == CONTINUE) {
    status = Manager::StatusContinue;
    return token->writeType(Token::TypeUnestablishedRequest) &&
           token->writeParameter(haveOutput ? output : nullptr, outputLength);
  }
  // An established reply means the server has finished as well, so this answer is final and a last
  // context token is optional. Without one, the token ends after its type, just like the one from
  // createClosingToken.
  if (type == Token::TypeEstablishedReply) {
    status = Manager::StatusFinal;
    if (!token->writeType(Token::TypeEstablishedRequest)) return false;
    return !haveOutput || token->writeParameter(output, outputLength);
  }
  // Completed on an unestablished reply: the server still needs our last
  // token, so a context without one cannot go on.
  status = Manager::StatusContinue;
  return token->writeType(Token::TypeEstablishedRequest) &&
         token->writeParameter(haveOutput ? output : nullptr, outputLength);
}

void MethodGSS::Initiator::keepSessionCookie(Token& token) {
  Common::Buffer cookie;
  // A reply without a cookie is no error: evaluate still closes the exchange, and
  // getSessionCookieStr returns null.
  if (!token.getParameter(cookie)) return;
  const char* text = static_cast<const char*>(cookie.m_pData);
  // The length is tested first, so text is read only when it has exactly the expected size, and
  // the loop stops at the first character that is not a hex digit. A cookie of 31 characters is
  // dropped without reading any of them.
  bool valid = cookie.m_Length == SessionCookie::Cookie::kCookieLength;
  for (std::size_t i = 0; valid && i < cookie.m_Length; ++i) valid = isHexDigit(text[i]);
  if (!valid) {
    // The connection copies exactly 32 characters; anything else is no
    // cookie at all.
    if (cookie.m_Length != 0) {
      impl::authTrace(Diagnose::Trace_Warning, __FILE__, __LINE__, [&](Diagnose::TraceStream& ts) {
        ts << "evaluate: session cookie of length " << cookie.m_Length << " ignored";
      });
    }
    if (isFullDebug()) AUTH_TRACE_TEXT(Diagnose::Trace_Debug, "evaluate: no sessionCookie received");
    return;
  }
  m_sessionCookie.assign(text, cookie.m_Length);
  // The cookie's hash is the catalog's key for it: neither goes into a
  // trace, only that one came.
  if (isFullDebug()) AUTH_TRACE_TEXT(Diagnose::Trace_Debug, "evaluate: sessionCookieHashed=***");
}

// Ends the exchange with a token that carries only mechanism and type. The state stays
// ESTABLISHED; completion is reported through StatusFinal alone.
bool MethodGSS::Initiator::createClosingToken(viz::smart_ptr<Token>& token,
                                              Manager::Status& status) {
  token = Token::create(m_Allocator);
  status = Manager::StatusFinal;
  return token->writeOid(m_pMechanism) && token->writeType(Token::TypeEstablishedRequest);
}

bool MethodGSS::Initiator::evaluate(const void* input, std::size_t inputLength, void*& output,
                                    std::size_t& outputLength, Manager::Status& status) {
  traceStatus("ENTER evaluate, status=", *this);
  viz::smart_ptr<Token> token;
  bool ok = false;
  if (m_InternalStatus == INITIAL) {
    ok = createServicePrincipalNameRequest(token);
    if (ok) {
      AUTH_TRACE_TEXT(Diagnose::Trace_Debug, "createServicePrincipalNameRequest OK!");
      m_InternalStatus = SERVICE_PRINCIPAL_NAME_REQUESTED;
      status = Manager::StatusContinue;
    }
  } else {
    // The starting value matches no case below, so only a type actually read from the message can
    // select a step.
    Token::Type type = Token::TypeReject;
    if (!parseInput(input, inputLength, token, type)) {
      AUTH_TRACE_TEXT(Diagnose::Trace_Debug, "parseInput failed!");
      m_InternalStatus = GSSERROR;
      status = Manager::StatusError;
      return false;
    }
    // The state decides which reply types are acceptable. Any other combination leaves ok false
    // and fails below: a connect reply arriving in CONTINUE, for example, ends in GSSERROR.
    switch (m_InternalStatus) {
      case SERVICE_PRINCIPAL_NAME_REQUESTED:
        if (type == Token::TypeServicePrincipalNameReply) {
          Common::Buffer logonName;
          ok = parseServicePrincipalNameReply(*token, logonName);
          if (!logonName.isEmpty()) {
            // Compared byte for byte with the application's user, case included.
            ok = ok && setLogonName(logonName.m_pData, logonName.m_Length);
          } else {
            AUTH_TRACE_TEXT(Diagnose::Trace_Debug, "evaluate: no logonName received");
          }
          // Runs last because it replaces token, from which logonName was read. A refused logon
          // name stops the exchange before any context token is produced.
          ok = ok && createUnestablishedRequest(token, status);
        }
        break;
      case CONTINUE:
        if ((type == Token::TypeUnestablishedReply || type == Token::TypeEstablishedReply) &&
            m_pContext.is_valid()) {
          ok = processGssToken(token, type, status);
        }
        break;
      case ESTABLISHED:
        if (type == Token::TypeEstablishedRequest) {
          AUTH_TRACE_TEXT(Diagnose::Trace_Debug,
                          "evaluate: received requestType EstablishedRequest");
          ok = createClosingToken(token, status);
        } else if (type == Token::TypeConnectReply) {
          AUTH_TRACE_TEXT(Diagnose::Trace_Debug, "evaluate: received requestType ConnectReply");
          keepSessionCookie(*token);
          ok = createClosingToken(token, status);
        }
        break;
      default:
        break;
    }
  }
  if (!ok) {
    status = Manager::StatusError;
    // REJECTED is kept so that a refusal by the GSS context can still be told apart from a
    // malformed or unexpected message.
    if (m_InternalStatus != REJECTED) m_InternalStatus = GSSERROR;
    traceStatus("Finished evaluate, status=", *this);
    return false;
  }
  traceStatus("Finished evaluate, status=", *this);
  // Every successful step ends here, with token holding the answer. Wrapping can still fail, and
  // wrapToken then changes status to StatusError itself.
  return wrapToken(*token, output, outputLength, status);
}

}  // namespace Authentication
