#pragma once
// The logon-ticket method: the client sends a logon ticket or an assertion
// ticket; the server checks it through the host's logon-ticket manager,
// which names the database user.
//
// Tokens, parameters in order:
//   client step 1            "ZemLogon"; the ticket bytes
//   server reply             "ZemLogon"; empty
//   client step 2 (connect)  "ZemLogon"; empty
//   connect reply            "ZemLogon"; empty
// Example, client step 1 with ticket "T": 02 00 08 5A 65 6D 4C 6F 67 6F 6E 01 54.

#include <cstddef>

#include "Authentication/Common/Buffer.hpp"
#include "Authentication/Manager/MethodToken.hpp"
#include "Authentication/ZemLogon/AbstractZemLogonManager.hpp"

namespace Authentication {

// The outcome of a logon-ticket logon as the acceptor records it.
class MethodZemLogonInfo : public MethodInfo {
 public:
  explicit MethodZemLogonInfo(viz::allocator& alloc)
      : m_errorCode(ZemLogon::FAILURE),
        m_assertionType(ZemLogon::ZEMLOGON),
        m_info(alloc),
        m_errorMessage(nullptr) {}

  ZemLogon::AuthenticationInfo* getAuthenticationInfo() { return &m_info; }
  ZemLogon::ErrorCode getErrorCode() const { return m_errorCode; }
  void setErrorCode(ZemLogon::ErrorCode code) { m_errorCode = code; }
  ZemLogon::LogonType getTicketType() const { return m_assertionType; }
  void setTicketType(ZemLogon::LogonType type) { m_assertionType = type; }
  // Owned by the logon-ticket manager.
  const char* getErrorMessage() const { return m_errorMessage; }
  void setErrorMessage(const char* text) { m_errorMessage = text; }

 private:
  ZemLogon::ErrorCode m_errorCode;
  ZemLogon::LogonType m_assertionType;
  ZemLogon::AuthenticationInfo m_info;
  const char* m_errorMessage;
};

class MethodZemLogon : public impl::TokenMethod {
 public:
  class Initiator;
  class Acceptor;

  MethodType getType() override { return TypeZemLogon; }
  const char* getMethodName() const override { return "ZemLogon"; }
  // "ZEMLOGON", "ZEMASSERTION" or "ZEM*" by the ticket kind.
  const char* getMethodNameForView() const override;

 protected:
  explicit MethodZemLogon(viz::allocator& alloc)
      : TokenMethod(alloc), m_assertionType(ZemLogon::ZEMLOGON) {}

  ZemLogon::LogonType m_assertionType;
};

class MethodZemLogon::Initiator : public MethodZemLogon {
 public:
  // The logon name is not taken over: it must stay empty.
  Initiator(const void* logonName, std::size_t length, viz::allocator& alloc)
      : MethodZemLogon(alloc) {
    static_cast<void>(logonName);
    static_cast<void>(length);
  }
  ~Initiator() override { releaseCopy(m_ticket); }

  // Keeps a copy of the ticket; null or empty is refused.
  bool setPlainVerifier(const void* data, std::size_t length) override {
    return keepCredential(m_ticket, data, length);
  }
  bool setPlainVerifier(const char* text) override { return keepCredential(m_ticket, text); }
  // The input is never read.
  bool evaluate(const void*, std::size_t, void*& output, std::size_t& outputLength,
                Manager::Status& status) override {
    return evaluateOneCredential(false, m_ticket, output, outputLength, status);
  }

 private:
  Common::Buffer m_ticket;  // owned
};

class MethodZemLogon::Acceptor : public MethodZemLogon {
 public:
  // forcedActivation is handed to the logon-ticket manager.
  Acceptor(viz::allocator& alloc, bool forcedActivation)
      : MethodZemLogon(alloc), m_ZemLogonForcedActivation(forcedActivation) {}

  bool evaluate(const void* input, std::size_t inputLength, void*& output,
                std::size_t& outputLength, Manager::Status& status) override {
    return evaluateAcceptor(input, inputLength, output, outputLength, status);
  }

 protected:
  bool acceptAuthentication(const Common::Buffer& ticket, viz::string& reply) override;

 private:
  const bool m_ZemLogonForcedActivation;
};

}  // namespace Authentication
