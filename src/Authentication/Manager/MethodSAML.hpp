#pragma once
// The SAML method: the client sends an assertion another system issued, the
// server verifies it through the host's SAML authenticator, names the
// database user it stands for and, at the connect, hands out a session
// cookie for later logons without the assertion.
//
// Tokens, parameters in order (a codec parameter list each):
//   client step 1            "SAML"; the assertion bytes
//   server reply             "SAML"; the database user name
//   client step 2 (connect)  "SAML"; empty
//   connect reply            "SAML"; the 32 cookie characters (empty: none)
// Example, server reply for user ALICE: 02 00 04 53 41 4D 4C 05 41 4C 49 43 45.

#include <cstddef>

#include "Authentication/Common/Buffer.hpp"
#include "Authentication/Manager/MethodToken.hpp"
#include "Authentication/SAML/AbstractSAMLAuthenticator.hpp"
#include "Authentication/SessionCookie/Cookie.hpp"
#include "viz/base/string.hpp"

namespace Authentication {

// The outcome of a SAML logon as the acceptor records it.
class MethodSAMLInfo : public MethodInfo {
 public:
  explicit MethodSAMLInfo(viz::allocator& alloc)
      : m_info(alloc), m_errorCode(SAML::ERR_SAML_AUTH_NONE), m_errorMessage(nullptr) {}

  SAML::AuthenticationInfo* getAuthenticationInfo() { return &m_info; }
  SAML::ErrorCode getErrorCode() const { return m_errorCode; }
  void setErrorCode(SAML::ErrorCode code) { m_errorCode = code; }
  // Owned by the SAML authenticator.
  const char* getErrorMessage() const { return m_errorMessage; }
  void setErrorMessage(const char* text) { m_errorMessage = text; }

 private:
  SAML::AuthenticationInfo m_info;
  SAML::ErrorCode m_errorCode;
  const char* m_errorMessage;
};

class MethodSAML : public impl::TokenMethod {
 public:
  class Initiator;
  class Acceptor;

  MethodType getType() override { return TypeSAML; }
  const char* getMethodName() const override { return "SAML"; }
  const char* getMethodNameForView() const override { return "SAML"; }
  // Copies of the texts; null empties.
  void setClientHostName(const char* text) override;
  void setClientPid(const char* text) override;

 protected:
  explicit MethodSAML(viz::allocator& alloc);

  viz::string m_clientHostName;
  viz::string m_clientPid;
};

class MethodSAML::Initiator : public MethodSAML {
 public:
  // The logon name is not taken over: it must stay empty.
  Initiator(const void* logonName, std::size_t length, viz::allocator& alloc);
  ~Initiator() override;

  // Keeps a copy of the assertion; null or empty is refused.
  bool setPlainVerifier(const void* data, std::size_t length) override {
    return keepCredential(m_assertionForServer, data, length);
  }
  bool setPlainVerifier(const char* text) override { return keepCredential(m_assertionForServer, text); }
  bool evaluate(const void* input, std::size_t inputLength, void*& output,
                std::size_t& outputLength, Manager::Status& status) override;
  // The cookie text of the connect reply, or null.
  const unsigned char* getSessionCookieStr() const override;

 private:
  // One exchange step, by state.
  bool step(const void* input, std::size_t inputLength, void*& output, std::size_t& outputLength,
            Manager::Status& status);

  Common::Buffer m_assertionForServer;  // owned
  viz::string m_sessionCookieStr;
};

class MethodSAML::Acceptor : public MethodSAML {
 public:
  explicit Acceptor(viz::allocator& alloc) : MethodSAML(alloc) {}

  bool evaluate(const void* input, std::size_t inputLength, void*& output,
                std::size_t& outputLength, Manager::Status& status) override {
    return evaluateAcceptor(input, inputLength, output, outputLength, status);
  }
  // The cookie handed out at the connect, hashed form included.
  bool getSessionCookie(SessionCookie::Cookie& cookie) const override;

 protected:
  bool acceptAuthentication(const Common::Buffer& assertion, viz::string& reply) override;
  bool acceptConnect(viz::string& reply) override;

 private:
  SessionCookie::Cookie m_sessionCookie;
};

}  // namespace Authentication
