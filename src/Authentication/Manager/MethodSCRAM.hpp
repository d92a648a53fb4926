#pragma once
// The password methods SCRAMSHA256 and SCRAMMD5: the client sends a 64-byte
// random challenge, the server answers with the salt of the stored verifier
// and a challenge of its own, and the client answers with a proof computed
// from password, salt and both challenges (Crypto::Primitive::SCRAM). The
// classes also make, read and check the stored form of a password (the
// hashed verifier). The two differ only in the settings of impl::ScramSettings.
//
// Tokens (parameter lists of Codec), first parameter always the method name:
//   client step 1   name; client nonce (64 bytes)
//   server reply    name; [salt; server nonce] as an inner list
//   client final    name; [proof] as an inner list
//   connect reply   name; anything (not read)
// Failures give false, state Error and StatusError; nothing is thrown but
// viz::bad_alloc. The password copy is wiped when released.

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "Authentication/Common/Buffer.hpp"
#include "Authentication/Manager/Codec.hpp"
#include "Authentication/Manager/Method.hpp"
#include "viz/base/smart_ptr.hpp"

namespace Crypto {
namespace Primitive {
class RNG;
}  // namespace Primitive
}  // namespace Crypto

namespace Authentication {

// The verifier identifier of SCRAMSHA256 verifiers.
extern const char* const MethodSCRAMSHA256_Identifier;

namespace impl {

struct ScramSettings {
  const char* methodName;
  MethodType type;
  int hashType;                   // Crypto::Primitive::SCRAM::HashType
  std::size_t hashSize;           // bytes of proofs and stored keys
  std::size_t saltLength;         // salt of a new hashed verifier
  std::uint64_t challengeBase;    // the challenge list length L passes when
  std::uint64_t challengeStep;    //   (L - base) mod step == 0 (unsigned)
  const char* verifierIdentifier; // null when the verifier has none
  std::size_t serverNonceLength;  // bytes of the acceptor's nonce
};

// Everything both methods share; the settings tell them apart.
class MethodSCRAM : public Method {
 public:
  enum InternalStatus {
    Initial = 0,
    VerifierRequest = 1,
    ClientNounceSent = 2,
    ServerNounceSent = 3,
    Complete = 4,
    Authenticated = 5,
    Error = 6
  };
  static constexpr std::size_t kClientNonceLength = 64;

  ~MethodSCRAM() override;

  MethodType getType() override { return m_Settings.type; }
  const char* getMethodName() const override { return m_Settings.methodName; }
  const char* getMethodNameForView() const override { return "PASSWORD"; }
  bool isApplicableVerifier(const void* data, std::size_t length) override;
  bool isApplicableToken(const void* data, std::size_t length) override;
  bool isApplicableToken(const Common::Buffer& token) override;
  bool isCompleted() override {
    return m_InternalStatus == Complete || m_InternalStatus == Authenticated;
  }
  bool isAuthenticated() override { return m_InternalStatus == Authenticated; }
  bool setHashedVerifier(const void* data, std::size_t length) override;
  // The encoded verifier, kept by the method (and owned by it).
  bool getHashedVerifier(void*& data, std::size_t& length) override;
  // A new encoded verifier (fresh salt) in memory from alloc, owned by the
  // caller.
  bool getHashedVerifier(void*& data, std::size_t& length, viz::allocator& alloc);
  bool checkVerifier() override;
  bool setDatabaseName(const char*) override { return true; }
  bool setDatabaseName(const void*, std::size_t) override { return true; }

  // Nonces and salts come from rng (which must outlive the method) instead
  // of the system generator; null restores the system generator.
  void setRandomGenerator(Crypto::Primitive::RNG* rng) { m_pRandom = rng; }
  InternalStatus getInternalStatus() const { return m_InternalStatus; }

 protected:
  MethodSCRAM(const ScramSettings& settings, viz::allocator& alloc);

  // Fills length bytes from the injected generator, else from the system
  // generator, falling back to SHA1PRNG.
  bool readRandom(void* data, std::size_t length);
  // Releases (wiping) an owned buffer and empties it.
  void releaseBuffer(Common::Buffer& buffer, bool wipe);
  void copyInto(Common::Buffer& buffer, const void* data, std::size_t length, bool wipe);
  // Reads a validated two-parameter list whose first is the method name
  // into m_pCodec; the read position is then at the second parameter.
  bool readMethodToken(const void* data, std::size_t length);
  bool fail(Manager::Status& status, void*& output, std::size_t& outputLength);

  // The client's steps (see the state table in the .cpp).
  bool evaluateInitiator(const void* input, std::size_t inputLength, void*& output,
                         std::size_t& outputLength, Manager::Status& status);
  // Keeps a copy of the password; null or empty is refused.
  bool setPassword(const void* data, std::size_t length);
  // The same for a NUL-terminated password.
  bool setPasswordText(const char* text);

  // The server's steps (see the state table in the .cpp).
  bool evaluateAcceptor(const void* input, std::size_t inputLength, void*& output,
                        std::size_t& outputLength, Manager::Status& status);
  // Keeps a copy of the password only before the exchange and when none is
  // held; null or empty is refused.
  bool setAcceptorPassword(const void* data, std::size_t length);

 private:
  bool sendChallenge(const void* input, std::size_t inputLength, void*& output,
                     std::size_t& outputLength, Manager::Status& status);
  bool checkProof(const void* input, std::size_t inputLength, void*& output,
                  std::size_t& outputLength, Manager::Status& status);
  // m_pCodec becomes [method name][data], the output; then the state and
  // status move on.
  bool sendToken(const void* data, std::size_t length, InternalStatus next,
                 Manager::Status nextStatus, void*& output, std::size_t& outputLength,
                 Manager::Status& status);
  bool sendClientNonce(void*& output, std::size_t& outputLength, Manager::Status& status);
  bool sendProof(const void* input, std::size_t inputLength, void*& output,
                 std::size_t& outputLength, Manager::Status& status);
  // The stored key of the held password and salt into key (hashSize bytes).
  void computeStoredKey(std::uint8_t* key);

  const ScramSettings& m_Settings;
  InternalStatus m_InternalStatus;
  viz::smart_ptr<Codec> m_pCodec;
  Common::Buffer m_ClientNounce;
  Common::Buffer m_ServerNounce;
  Common::Buffer m_PlainVerifier;
  Common::Buffer m_HashedVerifier;
  Common::Buffer m_Salt;
  Crypto::Primitive::RNG* m_pRandom;  // not owned; null: the system generator
};

extern const ScramSettings kSCRAMSHA256Settings;
extern const ScramSettings kSCRAMMD5Settings;

// The client side of either method (Base is MethodSCRAMSHA256 or
// MethodSCRAMMD5).
template <class Base>
class ScramInitiator : public Base {
 public:
  bool evaluate(const void* input, std::size_t inputLength, void*& output,
                std::size_t& outputLength, Manager::Status& status) override {
    return this->evaluateInitiator(input, inputLength, output, outputLength, status);
  }
  bool setPlainVerifier(const void* data, std::size_t length) override {
    return this->setPassword(data, length);
  }
  bool setPlainVerifier(const char* text) override { return this->setPasswordText(text); }

 protected:
  // Sets the logon name (none for null or 0 bytes).
  ScramInitiator(const void* logonName, std::size_t length, viz::allocator& alloc) : Base(alloc) {
    this->setLogonName(logonName, length);
  }
};

// The server side of either method.
template <class Base>
class ScramAcceptor : public Base {
 public:
  bool evaluate(const void* input, std::size_t inputLength, void*& output,
                std::size_t& outputLength, Manager::Status& status) override {
    return this->evaluateAcceptor(input, inputLength, output, outputLength, status);
  }
  bool setPlainVerifier(const void* data, std::size_t length) override {
    return this->setAcceptorPassword(data, length);
  }
  bool setPlainVerifier(const char* text) override {
    if (text == nullptr) return false;
    return this->setAcceptorPassword(text, std::strlen(text));
  }

 protected:
  explicit ScramAcceptor(viz::allocator& alloc) : Base(alloc) {}
};

}  // namespace impl

class MethodSCRAMSHA256 : public impl::MethodSCRAM {
 public:
  class Initiator;
  class Acceptor;

 protected:
  explicit MethodSCRAMSHA256(viz::allocator& alloc)
      : MethodSCRAM(impl::kSCRAMSHA256Settings, alloc) {}
};

class MethodSCRAMSHA256::Initiator : public impl::ScramInitiator<MethodSCRAMSHA256> {
 public:
  // Sets the logon name (none for null or 0 bytes).
  Initiator(const void* logonName, std::size_t length, viz::allocator& alloc)
      : ScramInitiator(logonName, length, alloc) {}
};

// The server side: setHashedVerifier with the stored verifier of the user,
// then evaluate with each client token. Usable on its own by a server
// program; alloc must outlive the method.
class MethodSCRAMSHA256::Acceptor : public impl::ScramAcceptor<MethodSCRAMSHA256> {
 public:
  explicit Acceptor(viz::allocator& alloc) : ScramAcceptor(alloc) {}
};

class MethodSCRAMMD5 : public impl::MethodSCRAM {
 public:
  class Initiator;
  class Acceptor;

 protected:
  explicit MethodSCRAMMD5(viz::allocator& alloc) : MethodSCRAM(impl::kSCRAMMD5Settings, alloc) {}
};

class MethodSCRAMMD5::Initiator : public impl::ScramInitiator<MethodSCRAMMD5> {
 public:
  Initiator(const void* logonName, std::size_t length, viz::allocator& alloc)
      : ScramInitiator(logonName, length, alloc) {}
};

class MethodSCRAMMD5::Acceptor : public impl::ScramAcceptor<MethodSCRAMMD5> {
 public:
  explicit Acceptor(viz::allocator& alloc) : ScramAcceptor(alloc) {}
};

}  // namespace Authentication
