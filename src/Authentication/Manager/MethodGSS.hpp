#pragma once
// The Kerberos method "GSS" (name for views "KERBEROS"): the client's
// initiator and the server's Kerberos and SPNEGO acceptors over the GSS
// binding. Every message is an envelope of two codec parameters, the
// method name "GSS" and one Token (Token.hpp has its layout).
//
// The client's exchange:
//   AUTHENTICATE  type 1: the user's principal   <- type 2: service
//                                                   principal, logon name
//   AUTHENTICATE  type 3: first context token    <- type 4 or 6
//   (type 3 while the context continues; type 5 with the last token when
//   it completed on a type 4 reply)
//   CONNECT       type 5 (last token, if any)    <- type 7: session cookie
// The acceptor answers the same steps: it checks the announced principal
// against the external name the server expects, names its service
// principal, accepts the context tokens with its keytab credential, checks
// the context's principal, and issues a registered session cookie.
//
// A method object serves one exchange of one manager and one thread at a
// time; it takes no locks (the GSS manager and provider lock themselves).
// Failures are false results with StatusError; the GSS status stays in the
// method for getError. Nothing is thrown but viz::bad_alloc.

#include <cstddef>

#include "Authentication/GSS/Error.hpp"
#include "Authentication/Manager/Method.hpp"
#include "Authentication/Manager/Token.hpp"
#include "Authentication/SessionCookie/Cookie.hpp"
#include "viz/base/smart_ptr.hpp"
#include "viz/base/string.hpp"

namespace Authentication {

class Codec;
namespace GSS {
class Context;
class Name;
class Oid;
}  // namespace GSS

class MethodGSS : public Method {
 public:
  class AbstractGSSInitiator;
  class Initiator;
  class AbstractGSSAcceptor;
  class Acceptor;
  class SpnegoInternalAcceptor;

  enum InternalStatus {
    INITIAL = 0,
    REJECTED = 1,
    SERVICE_PRINCIPAL_NAME_REQUESTED = 2,
    CONTINUE = 3,
    COMPLETE = 4,
    ESTABLISHED = 5,
    AUTHENTICATED = 6,
    GSSERROR = 7
  };
  // The trace text of each state, by value.
  static const char* const internalStatusText[8];

  ~MethodGSS() override;

  MethodType getType() override { return TypeGSSAPI; }
  const char* getMethodName() const override { return "GSS"; }
  const char* getMethodNameForView() const override { return "KERBEROS"; }
  bool isApplicableVerifier(const void*, std::size_t) override { return false; }
  // Exactly ["GSS"][token] whose token names this method's mechanism.
  bool isApplicableToken(const void* data, std::size_t length) override;
  bool isApplicableToken(const Common::Buffer& token) override;
  bool isCompleted() override { return m_InternalStatus == COMPLETE; }
  bool isAuthenticated() override { return m_InternalStatus == AUTHENTICATED; }
  // Copies of the texts; null empties.
  void setClientHostName(const char* text) override;
  void setClientPid(const char* text) override;
  bool setPlainVerifier(const void*, std::size_t) override { return true; }
  bool setPlainVerifier(const char*) override { return true; }
  bool setHashedVerifier(const void*, std::size_t) override { return true; }
  bool getHashedVerifier(void*&, std::size_t&) override { return false; }
  bool checkVerifier() override { return false; }
  bool setDatabaseName(const char*) override { return true; }
  bool setDatabaseName(const void*, std::size_t) override { return true; }
  // A copy of mechanism becomes the method's; only before a context exists.
  bool setMechanism(const GSS::Oid& mechanism) override;
  // The text of the last GSS status, when there is one.
  void getError(viz::string& errorText) override;

  InternalStatus getInternalStatus() const { return m_InternalStatus; }
  const char* statusText() const;

 protected:
  explicit MethodGSS(viz::allocator& alloc);
  // The envelope ["GSS"][the token's encoding] in m_pCodec, handed out in
  // output; false (StatusError) when a step fails.
  bool wrapToken(Token& token, void*& output, std::size_t& outputLength,
                 Manager::Status& status);
  // Whether the authentication topic is at full debug.
  static bool isFullDebug();
  // At full debug only: what followed by the OID's dotted text, or "NULL".
  void traceOid(const char* what, const viz::smart_ptr<GSS::Oid>& oid);

  InternalStatus m_InternalStatus;
  viz::smart_ptr<Codec> m_pCodec;
  viz::string m_UserPrincipalName;
  GSS::Error m_Error;
  viz::smart_ptr<GSS::Context> m_pContext;
  viz::smart_ptr<GSS::Oid> m_pMechanism;
  viz::string m_clientHostName;
  viz::string m_clientPid;
};

class MethodGSS::AbstractGSSInitiator : public MethodGSS {
 public:
  ~AbstractGSSInitiator() override;

 protected:
  explicit AbstractGSSInitiator(viz::allocator& alloc);
  // Imports the service principal and opens an initiator context for it;
  // true at once when a context exists.
  bool establishContext(const viz::smart_ptr<GSS::Oid>& nameType,
                        const viz::string& servicePrincipalName);

  viz::smart_ptr<GSS::Name> m_servicePrincipalName;
};

class MethodGSS::Initiator : public MethodGSS::AbstractGSSInitiator {
 public:
  // An empty logon name (length 0) means the server names the user.
  Initiator(const void* logonName, std::size_t length, viz::allocator& alloc);
  ~Initiator() override;

  // The first call ignores its input; every later call takes the server's
  // envelope for this method.
  bool evaluate(const void* input, std::size_t inputLength, void*& output,
                std::size_t& outputLength, Manager::Status& status) override;
  // The connect reply's cookie (32 hexadecimal characters), or null.
  const unsigned char* getSessionCookieStr() const override;

 private:
  void getClientName(viz::string& name, viz::smart_ptr<GSS::Oid>& nameType);
  bool createServicePrincipalNameRequest(viz::smart_ptr<Token>& token);
  bool parseInput(const void* data, std::size_t length, viz::smart_ptr<Token>& token,
                  Token::Type& type);
  bool parseServicePrincipalNameReply(Token& token, Common::Buffer& logonName);
  bool createUnestablishedRequest(viz::smart_ptr<Token>& token, Manager::Status& status);
  bool processGssToken(viz::smart_ptr<Token>& token, Token::Type type,
                       Manager::Status& status);
  bool createClosingToken(viz::smart_ptr<Token>& token, Manager::Status& status);
  void keepSessionCookie(Token& token);

  viz::string m_sessionCookie;
};

class MethodGSS::AbstractGSSAcceptor : public MethodGSS {
 public:
  // Traces a GSS status still pending.
  ~AbstractGSSAcceptor() override;

  // A copy of the bytes becomes the external name; true.
  bool setExternalName(const void* data, std::size_t length) override;
  // Opens the acceptor context with the default acceptor credential for
  // the mechanism; true at once when it exists.
  bool establishContext();
  // The established context's principal into m_UserFromGssContext.
  bool retrieveUserFromGssContext();

 protected:
  explicit AbstractGSSAcceptor(viz::allocator& alloc);

  viz::string m_UserFromGssContext;
  viz::string m_ExternalName;
};

class MethodGSS::Acceptor : public MethodGSS::AbstractGSSAcceptor {
 public:
  explicit Acceptor(viz::allocator& alloc);
  ~Acceptor() override;

  // One server step: the SPN reply, each context reply, the connect reply.
  // A client reject leaves status and output untouched.
  bool evaluate(const void* input, std::size_t inputLength, void*& output,
                std::size_t& outputLength, Manager::Status& status) override;
  // The principal a client announces in its SPN request; changes nothing
  // in the acceptor.
  bool parseExternalName(const Common::Buffer& token, viz::string& name) override;
  // The cookie issued in the connect reply, hashed form included.
  bool getSessionCookie(SessionCookie::Cookie& cookie) const override;

 private:
  bool parseInputData(const void* input, std::size_t inputLength,
                      viz::smart_ptr<Token>& token);
  bool checkUserPrincipalName(Token& token);
  bool createServicePrincipalNameReply(viz::smart_ptr<Token>& token);
  void getServicePrincipalName(viz::string& name, viz::smart_ptr<GSS::Oid>& nameType);
  bool processGssToken(viz::smart_ptr<Token>& token, Token::Type type);
  bool validateAuthenticatedUserAgainstExternalUser();
  bool createConnectReply(Token& token);
  bool fail(const char* text, Manager::Status& status);

  SessionCookie::Cookie m_sessionCookie;
};

class MethodGSS::SpnegoInternalAcceptor : public MethodGSS::AbstractGSSAcceptor {
 public:
  explicit SpnegoInternalAcceptor(viz::allocator& alloc);
  ~SpnegoInternalAcceptor() override;

  MethodType getType() override { return TypeSpnegoInternal; }
  const char* getMethodNameForView() const override { return "SPNEGO"; }
  // Makes SPNEGO the mechanism when the library provides it.
  bool initialize();
  // One raw SPNEGO token in; the library's answer (owned by the caller,
  // from the authentication allocator) out, and the user's principal once
  // the context is established (StatusComplete; StatusContinue otherwise).
  bool evaluate(const void* input, std::size_t inputLength, void*& output,
                std::size_t& outputLength, viz::string& externalName,
                Manager::Status& status);
  // SPNEGO runs only through the token acceptor: always false.
  bool evaluate(const void* input, std::size_t inputLength, void*& output,
                std::size_t& outputLength, Manager::Status& status) override;
};

}  // namespace Authentication
