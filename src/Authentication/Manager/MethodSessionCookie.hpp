#pragma once
// The session-cookie method: a user who logged on once (Kerberos or SAML)
// logs on again with the cookie the server handed out then. The verifier is
// text: the 32 cookie characters, the client's process id in decimal, "@",
// and the client's host name.
//
// Tokens, parameters in order:
//   client step 1            "SessionCookie"; the verifier
//   server reply             "SessionCookie"; empty
//   client step 2 (connect)  "SessionCookie"; empty
//   connect reply            "SessionCookie"; empty
// The server accepts the cookie when the catalog holds it for this user
// (any letter case), this host (exact) and this process id, unexpired.

#include <cstddef>

#include "Authentication/Common/Buffer.hpp"
#include "Authentication/Manager/MethodToken.hpp"
#include "Authentication/SessionCookie/Cookie.hpp"

namespace Authentication {

class MethodSessionCookie : public impl::TokenMethod {
 public:
  class Initiator;
  class Acceptor;

  MethodType getType() override { return TypeSessionCookie; }
  const char* getMethodName() const override { return "SessionCookie"; }
  const char* getMethodNameForView() const override { return "SESSIONCOOKIE"; }

 protected:
  explicit MethodSessionCookie(viz::allocator& alloc) : TokenMethod(alloc) {}
};

class MethodSessionCookie::Initiator : public MethodSessionCookie {
 public:
  // The logon name is not taken over (the manager sets it); it must not be
  // empty at step 1.
  Initiator(const void* logonName, std::size_t length, viz::allocator& alloc)
      : MethodSessionCookie(alloc) {
    static_cast<void>(logonName);
    static_cast<void>(length);
  }
  ~Initiator() override { releaseCopy(m_cookie); }

  // Keeps a copy of the verifier; null or empty is refused.
  bool setPlainVerifier(const void* data, std::size_t length) override {
    return keepCredential(m_cookie, data, length);
  }
  bool setPlainVerifier(const char* text) override { return keepCredential(m_cookie, text); }
  // The input is never read.
  bool evaluate(const void*, std::size_t, void*& output, std::size_t& outputLength,
                Manager::Status& status) override {
    return evaluateOneCredential(true, m_cookie, output, outputLength, status);
  }

 private:
  Common::Buffer m_cookie;  // owned
};

class MethodSessionCookie::Acceptor : public MethodSessionCookie {
 public:
  explicit Acceptor(viz::allocator& alloc) : MethodSessionCookie(alloc) {}

  bool evaluate(const void* input, std::size_t inputLength, void*& output,
                std::size_t& outputLength, Manager::Status& status) override {
    return evaluateAcceptor(input, inputLength, output, outputLength, status);
  }

 protected:
  bool acceptAuthentication(const Common::Buffer& verifier, viz::string& reply) override;
  // The catalog records the logon with the cookie.
  bool acceptConnect(viz::string& reply) override;

 private:
  SessionCookie::Cookie m_sessionCookie;
};

}  // namespace Authentication
