#pragma once
// The server side of the handshake.
//
// Manager::Acceptor reads the client's authenticate requests
//   [logon name][method name 1][method data 1][method name 2][method data 2]...
// (an odd number of parameters, at least 3; a later request carries one
// pair, for the method chosen), picks the first offered method one of its
// acceptor methods accepts and evaluates without failure, and runs its
// rounds up to the connect request. Its methods, in this order: SAML,
// ZemLogon, SessionCookie, SCRAMSHA256 (Kerberos first when the GSS-API
// library provides Kerberos 5). It
// has no SCRAMMD5 method: a server that accepts SCRAMMD5 drives
// MethodSCRAMMD5::Acceptor itself.
//
// Calling order: initialize; for the first request setInputToken, then (for
// a password method) setHashedVerifier with the verifier stored for the
// logon name, then evaluate and getOutputToken; for each later request
// setInputToken, evaluate, getOutputToken; for the connect request
// setInputToken and evaluateConnectRequest. Failures are false results with
// StatusError; nothing is thrown but viz::bad_alloc. One thread at a time.
//
// Manager::TokenAcceptor accepts one raw SPNEGO token through a SPNEGO
// acceptor made for each call (the previous one is released then); the
// library's answer belongs to the caller (authentication allocator).

#include <cstddef>

#include "Authentication/Manager/Manager.hpp"
#include "viz/base/string.hpp"
#include "viz/base/vector.hpp"

namespace Authentication {

class Manager::Acceptor : public Manager {
 public:
  // alloc must outlive the manager.
  Acceptor(viz::allocator& alloc, bool zemLogonForcedActivation);
  ~Acceptor() override;

  // Adds the acceptor methods; false unless Uninitialized or when none was
  // added. The argument is not used.
  bool initialize(bool clientHasPwd) override;
  Type getType() override { return TypeAcceptor; }
  bool isAuthenticated() override { return anyMethodAuthenticated(); }

  // Reads one authenticate request (copied); true when it was accepted.
  bool setInputToken(const void* data, std::size_t length);
  // Hands the stored verifier to every method that accepts its format.
  bool setHashedVerifier(const void* data, std::size_t length);
  // One step; the reply token is then getOutputToken's.
  bool evaluate(Status& status);
  // Keeps the client's texts (null empties), then evaluate.
  bool evaluateConnectRequest(Status& status, const char* clientOsUserName,
                              const char* clientHostName, const char* clientPid);
  // The reply of the last step, valid until the next step; always true.
  bool getOutputToken(void*& data, std::size_t& length);
  // Passes an external name to each method until one refuses.
  bool setExternalName(const void* data, std::size_t length);
  // Copies the external names claimed in the first request; their number.
  std::size_t getExternalNames(viz::vector<viz::string>& names);
  const viz::string& getClientOsUserName() const { return m_ClientOsUserName; }
  // The method chosen, or null.
  Method* getActualMethod() const { return m_ActualMethod; }

 private:
  bool evaluateFirstRequest(Status& status);
  bool evaluateFollowUpRequest(Status& status);
  void collectExternalNames();
  bool finishStep(Method* method, void* output, std::size_t outputLength, Status& status);

  viz::string m_ClientHostName;
  viz::string m_ClientPid;
  viz::string m_ClientOsUserName;
  viz::vector<viz::string> m_ExternalNames;
  const bool m_ZemLogonForcedActivation;
};

class Manager::TokenAcceptor : public Manager {
 public:
  explicit TokenAcceptor(viz::allocator& alloc) : Manager(alloc) {}
  // Destroys the method kept last.
  ~TokenAcceptor() override;

  Type getType() override { return TypeTokenAcceptor; }
  bool isAuthenticated() override { return m_EvalStatus == StatusComplete; }
  // One SPNEGO token in, the reply token and the client's name out.
  bool evaluate(const void* input, std::size_t inputLength, void*& output,
                std::size_t& outputLength, viz::string& externalName);
};

}  // namespace Authentication
