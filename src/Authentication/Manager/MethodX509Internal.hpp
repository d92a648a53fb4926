#pragma once
// The X.509 method for certificate chains held in this process: the client
// token carries an 8-byte reference to the chain (its address in machine
// order). The acceptor resolves a reference only through the registry of
// chains this process handed out (registerChain); any other 8 bytes are
// refused and never dereferenced. The client library offers no X.509 logon:
// the host that holds the chains drives both sides.
//
// Tokens, parameters in order:
//   client step 1            "X509Internal"; the 8-byte chain reference
//   server reply             "X509Internal"; empty
//   client step 2 (connect)  "X509Internal"; empty
//   connect reply            "X509Internal"; empty
//
// The acceptor checks the chain's leaf against the trust store (the PSE
// store manager's store of purpose X509 when the host installed one, else
// the provider's file-based trust store) and maps the leaf's subject and
// issuer to a user through the catalog hook, which must also find the user
// valid and activated for X.509. Without a provider, a trust store or a
// catalog every logon is refused.

#include <cstddef>

#include "Authentication/Common/Buffer.hpp"
#include "Authentication/Manager/MethodToken.hpp"
#include "Crypto/X509/Certificate.hpp"
#include "viz/base/vector.hpp"

namespace Authentication {

class MethodX509Internal : public impl::TokenMethod {
 public:
  class Initiator;
  class Acceptor;

  static constexpr std::size_t kChainReferenceLength = 8;
  // A certificate chain, leaf and issuers in any order.
  typedef viz::vector<Crypto::X509::CertificateHndl> Chain;

  MethodType getType() override { return TypeX509Internal; }
  const char* getMethodName() const override { return "X509Internal"; }
  const char* getMethodNameForView() const override { return "X509INTERNAL"; }

  // The owner of a chain registers it while it lives and may then present
  // it; unregistering makes its references unknown again. Any thread.
  static void registerChain(const Chain* chain);
  static void unregisterChain(const Chain* chain);
  // The chain a reference names, or null when it names no registered chain.
  static const Chain* resolveChain(const void* reference, std::size_t length);

 protected:
  explicit MethodX509Internal(viz::allocator& alloc) : TokenMethod(alloc) {}
};

class MethodX509Internal::Initiator : public MethodX509Internal {
 public:
  // The logon name is not taken over: it must stay empty.
  Initiator(const void* logonName, std::size_t length, viz::allocator& alloc)
      : MethodX509Internal(alloc) {
    static_cast<void>(logonName);
    static_cast<void>(length);
  }
  ~Initiator() override { releaseCopy(m_chain); }

  // data is the chain itself and length must be 0; the reference to it is
  // kept. Anything else is refused and changes nothing.
  bool setPlainVerifier(const void* data, std::size_t length) override;
  // The text pointer is taken as the chain.
  bool setPlainVerifier(const char* text) override { return setPlainVerifier(text, 0); }
  bool evaluate(const void*, std::size_t, void*& output, std::size_t& outputLength,
                Manager::Status& status) override {
    return evaluateOneCredential(false, m_chain, output, outputLength, status);
  }

 private:
  Common::Buffer m_chain;  // owned, the 8-byte reference
};

class MethodX509Internal::Acceptor : public MethodX509Internal {
 public:
  explicit Acceptor(viz::allocator& alloc) : MethodX509Internal(alloc) {}

  bool evaluate(const void* input, std::size_t inputLength, void*& output,
                std::size_t& outputLength, Manager::Status& status) override {
    return evaluateAcceptor(input, inputLength, output, outputLength, status);
  }

 protected:
  bool acceptAuthentication(const Common::Buffer& reference, viz::string& reply) override;
};

}  // namespace Authentication
