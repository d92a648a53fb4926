/*
 * Runs the client and server sides of a SCRAM logon for SHA-256 and MD5, in which the client
 * proves knowledge of the password without sending it. Both sides collect the two nonces and the
 * salt in members during the first messages, and the proof is later computed or verified over
 * exactly those values, so nothing may replace them in mid-exchange. The server works from a
 * stored key and its salt, which setHashedVerifier() takes from the encoded form that
 * getHashedVerifier() produces. m_InternalStatus decides which step an evaluate call runs, and a
 * failed step ends in Error, which no further evaluate call leaves.
 */
#include "Authentication/Manager/MethodSCRAM.hpp"

#include <cstring>

#include "Authentication/Common/Random.hpp"
#include "Crypto/Primitive/RNG.hpp"
#include "Crypto/Primitive/SCRAM.hpp"
#include "viz/base/allocator.hpp"

namespace Authentication {

// Leads the encoded SHA-256 verifier. isApplicableVerifier() compares exactly two bytes of it, so
// a longer identifier needs a change there too.
const char* const MethodSCRAMSHA256_Identifier = "$1";

namespace impl {

// The sizes must fit the fixed stack buffers used below: 32 bytes for a proof or key, 16 for a
// salt and 48 for a server nonce. A null identifier, as for MD5, means a verifier of two
// parameters instead of three.
const ScramSettings kSCRAMSHA256Settings = {
    "SCRAMSHA256", TypeSCRAMSHA256, Crypto::Primitive::SCRAM::TypeSHA256, 32, 16, 51, 17,
    MethodSCRAMSHA256_Identifier, 48};
const ScramSettings kSCRAMMD5Settings = {
    "SCRAMMD5", TypeSCRAMMD5, Crypto::Primitive::SCRAM::TypeMD5, 16, 8, 35, 9, nullptr, 32};

namespace {

void secureZero(void* p, std::size_t n) {
  // Writes through a volatile pointer may not be dropped by the compiler, even though the memory
  // is not read again before it is freed.
  volatile std::uint8_t* v = static_cast<volatile std::uint8_t*>(p);
  while (n-- != 0) *v++ = 0;
}

// Owns a SCRAM primitive for one computation.
class ScopedScram {
 public:
  ScopedScram(int type, viz::allocator& alloc)
      : m_p(Crypto::Primitive::SCRAM::create(static_cast<Crypto::Primitive::SCRAM::HashType>(type),
                                             alloc)) {}
  ~ScopedScram() {
    if (m_p != nullptr) Crypto::Primitive::SCRAM::destroy(m_p);
  }
  Crypto::Primitive::SCRAM* operator->() const { return m_p; }

 private:
  Crypto::Primitive::SCRAM* m_p;
};

}  // namespace

MethodSCRAM::MethodSCRAM(const ScramSettings& settings, viz::allocator& alloc)
    : Method(alloc), m_Settings(settings), m_InternalStatus(Initial), m_pRandom(nullptr) {}

// Only the password is wiped; the other buffers hold nonces, salt and the stored key.
MethodSCRAM::~MethodSCRAM() {
  releaseBuffer(m_ClientNounce, false);
  releaseBuffer(m_ServerNounce, false);
  releaseBuffer(m_PlainVerifier, true);
  releaseBuffer(m_HashedVerifier, false);
  releaseBuffer(m_Salt, false);
}

// Wiping has to come before deallocation, and the buffer is reset so that a second release does
// not free the same memory again.
void MethodSCRAM::releaseBuffer(Common::Buffer& buffer, bool wipe) {
  void* p = const_cast<void*>(buffer.m_pData);
  if (p != nullptr && wipe) secureZero(p, buffer.m_Length);
  m_Allocator.deallocate(p);
  buffer.set(nullptr, 0);
}

// The new copy is complete before the old buffer is released, so data may point into the buffer
// being replaced. wipe concerns the old content, not the new.
void MethodSCRAM::copyInto(Common::Buffer& buffer, const void* data, std::size_t length,
                           bool wipe) {
  void* fresh = m_Allocator.allocate(length);
  if (length != 0) std::memcpy(fresh, data, length);
  releaseBuffer(buffer, wipe);
  buffer.set(fresh, length);
}

// A source set in m_pRandom takes precedence over the system's; the constructor leaves it null.
bool MethodSCRAM::readRandom(void* data, std::size_t length) {
  if (m_pRandom != nullptr) return m_pRandom->read(data, length);
  return readSystemRandom(data, length, m_Allocator);
}

// Common exit of the failing steps: it drops any output and returns false, so that callers can
// write "return fail(...)".
bool MethodSCRAM::fail(Manager::Status& status, void*& output, std::size_t& outputLength) {
  m_InternalStatus = Error;
  status = Manager::StatusError;
  output = nullptr;
  outputLength = 0;
  return false;
}

// On success m_pCodec stands just behind the method name, and sendProof() and checkProof() rely on
// that when they read the second parameter next.
bool MethodSCRAM::readMethodToken(const void* data, std::size_t length) {
  if (data == nullptr || length == 0) return false;
  m_pCodec = Codec::create(m_Allocator);
  if (!m_pCodec->assign(data, length) || m_pCodec->getParameterCount() != 2) return false;
  Common::Buffer name;
  return m_pCodec->getParameter(name) && name.equals(m_Settings.methodName);
}

// Tests only whether a token belongs to this method. The exchange state stays as it is, but
// m_pCodec is replaced.
bool MethodSCRAM::isApplicableToken(const void* data, std::size_t length) {
  if (data == nullptr || length == 0) return false;
  m_pCodec = Codec::create(data, length, m_Allocator);
  if (m_pCodec->getParameterCount() != 2) return false;
  Common::Buffer name;
  return m_pCodec->getParameter(name) && name.equals(m_Settings.methodName);
}

bool MethodSCRAM::isApplicableToken(const Common::Buffer& token) {
  return isApplicableToken(token.m_pData, token.m_Length);
}

// A refused null or empty password leaves the one already held in place. Replacing a password
// wipes the old copy.
bool MethodSCRAM::setPassword(const void* data, std::size_t length) {
  if (data == nullptr || length == 0) return false;
  copyInto(m_PlainVerifier, data, length, true);
  return true;
}

bool MethodSCRAM::setPasswordText(const char* text) {
  if (text == nullptr) return false;
  return setPassword(text, std::strlen(text));
}

// ---- Client steps ----
//
//   Initial                         -> send name, client nonce  -> ClientNounceSent
//   ClientNounceSent, no password   -> StatusVerifierRequest    -> VerifierRequest
//   VerifierRequest, no password    -> StatusError              -> Error
//   ClientNounceSent/VerifierRequest with password and a valid
//     challenge                     -> send name, [proof]       -> Complete
//   Complete, reply names method    -> StatusComplete           -> Authenticated
//   anything else                   -> StatusError              -> Error

bool MethodSCRAM::evaluateInitiator(const void* input, std::size_t inputLength, void*& output,
                                    std::size_t& outputLength, Manager::Status& status) {
  switch (m_InternalStatus) {
    case Initial:
      return sendClientNonce(output, outputLength, status);
    case ClientNounceSent:
    case VerifierRequest:
      output = nullptr;
      outputLength = 0;
      // Without a password the challenge is neither read nor kept. The caller has to set the
      // password and pass the same challenge again; a second call still without one fails.
      if (m_PlainVerifier.m_pData == nullptr) {
        if (m_InternalStatus == VerifierRequest) return fail(status, output, outputLength);
        m_InternalStatus = VerifierRequest;
        status = Manager::StatusVerifierRequest;
        return true;
      }
      return sendProof(input, inputLength, output, outputLength, status);
    case Complete:
      if (!readMethodToken(input, inputLength)) return fail(status, output, outputLength);
      // The server's proof is not checked: the server sends none.
      m_InternalStatus = Authenticated;
      status = Manager::StatusComplete;
      output = nullptr;
      outputLength = 0;
      return true;
    // A call after a finished logon also ends here and turns Authenticated into Error.
    default:
      return fail(status, output, outputLength);
  }
}

bool MethodSCRAM::sendClientNonce(void*& output, std::size_t& outputLength,
                                  Manager::Status& status) {
  // The whole nonce is random: the acceptor treats it as opaque bytes.
  std::uint8_t nonce[kClientNonceLength];
  if (!readRandom(nonce, sizeof nonce)) return fail(status, output, outputLength);
  // Kept because sendProof() needs the same nonce again as input to the proof.
  copyInto(m_ClientNounce, nonce, sizeof nonce, false);
  return sendToken(nonce, sizeof nonce, ClientNounceSent, Manager::StatusContinue, output,
                   outputLength, status);
}

// Builds the two-parameter token of method name and data. State and status advance only once the
// token exists; if encoding fails, the exchange goes to Error instead.
bool MethodSCRAM::sendToken(const void* data, std::size_t length, InternalStatus next,
                            Manager::Status nextStatus, void*& output, std::size_t& outputLength,
                            Manager::Status& status) {
  m_pCodec = Codec::create(m_Allocator);
  void* token = nullptr;
  std::size_t tokenLength = 0;
  if (!m_pCodec->writeParameter(m_Settings.methodName) ||
      !m_pCodec->writeParameter(data, length) || !m_pCodec->get(token, tokenLength)) {
    return fail(status, output, outputLength);
  }
  output = token;
  outputLength = tokenLength;
  m_InternalStatus = next;
  status = nextStatus;
  return true;
}

bool MethodSCRAM::sendProof(const void* input, std::size_t inputLength, void*& output,
                            std::size_t& outputLength, Manager::Status& status) {
  if (!readMethodToken(input, inputLength)) return fail(status, output, outputLength);
  Common::Buffer challenge;
  if (!m_pCodec->getParameter(challenge)) return fail(status, output, outputLength);
  const std::uint64_t L = challenge.m_Length;
  // A SHA-256 challenge takes 2 bytes for the count, 1 + 16 for the salt and 1 + 48 for the nonce,
  // 68 in all, and 68 - 51 = 17 leaves no remainder. For MD5 it is 2 + 1 + 8 + 1 + 32 = 44, and 44
  // - 35 = 9. A length of 69 leaves 1 and is refused.
  if ((L - m_Settings.challengeBase) % m_Settings.challengeStep != 0) {
    return fail(status, output, outputLength);
  }
  viz::smart_ptr<Codec> list = Codec::create(m_Allocator);
  if (!list->assign(challenge.m_pData, challenge.m_Length) || list->getParameterCount() != 2) {
    return fail(status, output, outputLength);
  }
  Common::Buffer salt;
  Common::Buffer serverNonce;
  if (!list->getParameter(salt) || !list->getParameter(serverNonce)) {
    return fail(status, output, outputLength);
  }
  copyInto(m_Salt, salt.m_pData, salt.m_Length, false);
  copyInto(m_ServerNounce, serverNonce.m_pData, serverNonce.m_Length, false);

  // Room for the larger hash; only the first hashSize bytes are sent, 16 of them for MD5.
  std::uint8_t proof[32];
  {
    ScopedScram scram(m_Settings.hashType, m_Allocator);
    if (scram->generateClient(proof, nullptr, m_ClientNounce.m_pData, m_ClientNounce.m_Length,
                              m_Salt.m_pData, m_Salt.m_Length, m_ServerNounce.m_pData,
                              m_ServerNounce.m_Length, m_PlainVerifier.m_pData,
                              m_PlainVerifier.m_Length) != 0) {
      return fail(status, output, outputLength);
    }
  }
  viz::smart_ptr<Codec> proofList = Codec::create(m_Allocator);
  void* inner = nullptr;
  std::size_t innerLength = 0;
  const bool innerOk = proofList->writeParameter(proof, m_Settings.hashSize) &&
                       proofList->get(inner, innerLength);
  // Done before innerOk is looked at, so the stack copy is cleared whether or not the encoding
  // worked.
  secureZero(proof, sizeof proof);
  if (!innerOk) return fail(status, output, outputLength);
  // The proof travels as a list of one parameter inside the token's second parameter, which is why
  // checkProof() unpacks twice.
  return sendToken(inner, innerLength, Complete, Manager::StatusFinal, output, outputLength,
                   status);
}

// ---- Hashed verifiers ----

void MethodSCRAM::computeStoredKey(std::uint8_t* key) {
  // Needs the password and m_Salt to be set, and room for hashSize bytes at key. The server key is
  // a by-product that is not used here, so it is wiped at once.
  std::uint8_t serverKey[32];
  ScopedScram scram(m_Settings.hashType, m_Allocator);
  scram->generateVerifier(key, serverKey, m_Salt.m_pData, m_Salt.m_Length,
                          m_PlainVerifier.m_pData, m_PlainVerifier.m_Length, nullptr);
  secureZero(serverKey, sizeof serverKey);
}

// Draws a new salt on each call, so the same password gives a different verifier each time. The
// result comes from alloc and belongs to the caller. For SHA-256 it has 2 + (1 + 2) + (1 + 16) +
// (1 + 32) = 55 bytes, for MD5 2 + (1 + 8) + (1 + 16) = 28.
bool MethodSCRAM::getHashedVerifier(void*& data, std::size_t& length, viz::allocator& alloc) {
  if (m_PlainVerifier.m_pData == nullptr) return false;
  std::uint8_t salt[16];
  if (!readRandom(salt, m_Settings.saltLength)) return false;
  // Salt and stored key are replaced together, as one is useless without the other. A call between
  // challenge and proof would make the client's proof fail.
  copyInto(m_Salt, salt, m_Settings.saltLength, false);
  std::uint8_t storedKey[32];
  computeStoredKey(storedKey);
  copyInto(m_HashedVerifier, storedKey, m_Settings.hashSize, false);
  viz::smart_ptr<Codec> codec = Codec::create(m_Allocator);
  if (m_Settings.verifierIdentifier != nullptr &&
      !codec->writeParameter(m_Settings.verifierIdentifier)) {
    return false;
  }
  void* encoded = nullptr;
  std::size_t encodedLength = 0;
  if (!codec->writeParameter(m_Salt) || !codec->writeParameter(storedKey, m_Settings.hashSize) ||
      !codec->get(encoded, encodedLength)) {
    return false;
  }
  // Copied out because the codec is a local and ends with this call.
  void* result = alloc.allocate(encodedLength);
  std::memcpy(result, encoded, encodedLength);
  data = result;
  length = encodedLength;
  return true;
}

// Here the object keeps ownership: data points into m_HashedVerifier and is valid until that is
// replaced or the method is destroyed. The member then holds the whole encoded list instead of the
// bare key, so checkVerifier() and checkProof() refuse it by its length until setHashedVerifier()
// has been called.
bool MethodSCRAM::getHashedVerifier(void*& data, std::size_t& length) {
  void* encoded = nullptr;
  std::size_t encodedLength = 0;
  if (!getHashedVerifier(encoded, encodedLength, m_Allocator)) return false;
  releaseBuffer(m_HashedVerifier, false);
  m_HashedVerifier.set(encoded, encodedLength);
  data = encoded;
  length = encodedLength;
  return true;
}

// Checks the shape only: parameter count, identifier, and exact salt and key lengths. Neither the
// held salt nor the held key changes.
bool MethodSCRAM::isApplicableVerifier(const void* data, std::size_t length) {
  if (data == nullptr || length == 0) return false;
  m_pCodec = Codec::create(data, length, m_Allocator);
  const bool withIdentifier = m_Settings.verifierIdentifier != nullptr;
  if (m_pCodec->getParameterCount() != (withIdentifier ? 3u : 2u)) return false;
  Common::Buffer part;
  if (withIdentifier) {
    // The length test comes first so that memcmp does not read beyond a shorter parameter.
    if (!m_pCodec->getParameter(part) || part.m_Length < 2 ||
        std::memcmp(part.m_pData, m_Settings.verifierIdentifier, 2) != 0) {
      return false;
    }
  }
  if (!m_pCodec->getParameter(part) || part.m_Length != m_Settings.saltLength) return false;
  return m_pCodec->getParameter(part) && part.m_Length == m_Settings.hashSize;
}

// Splits the encoded verifier into salt and bare key. Their lengths are not compared here;
// checkVerifier() and checkProof() test the key's length before they use it.
bool MethodSCRAM::setHashedVerifier(const void* data, std::size_t length) {
  if (data == nullptr || length == 0) return false;
  m_pCodec = Codec::create(data, length, m_Allocator);
  Common::Buffer part;
  if (m_Settings.verifierIdentifier != nullptr && !m_pCodec->getParameter(part)) return false;
  Common::Buffer salt;
  Common::Buffer key;
  if (!m_pCodec->getParameter(salt) || !m_pCodec->getParameter(key)) return false;
  // Copied only after both parts were read, so an incomplete verifier leaves the previous pair
  // intact.
  copyInto(m_Salt, salt.m_pData, salt.m_Length, false);
  copyInto(m_HashedVerifier, key.m_pData, key.m_Length, false);
  return true;
}

// Compares password and stored key directly, without an exchange: the key is derived again with
// the salt from setHashedVerifier(). The result also sets the state, to Authenticated or Error.
bool MethodSCRAM::checkVerifier() {
  if (m_HashedVerifier.m_pData == nullptr || m_PlainVerifier.m_pData == nullptr ||
      m_HashedVerifier.m_Length != m_Settings.hashSize) {
    m_InternalStatus = Error;
    return false;
  }
  std::uint8_t storedKey[32];
  computeStoredKey(storedKey);
  const bool equal = std::memcmp(storedKey, m_HashedVerifier.m_pData, m_Settings.hashSize) == 0;
  m_InternalStatus = equal ? Authenticated : Error;
  return equal;
}

// ---- Server steps ----
//
//   Initial, [name][client nonce]     -> [name][[salt][server nonce]]  -> ServerNounceSent
//   ServerNounceSent, stored key held,
//     [name][[proof]] that verifies   -> [name][empty]                 -> Authenticated
//   anything else                     -> StatusError                   -> Error
// The stored key comes from setHashedVerifier; without one step 1 answers
// with a random salt and step 2 fails.

bool MethodSCRAM::setAcceptorPassword(const void* data, std::size_t length) {
  if (data == nullptr || length == 0) return false;
  // The first password wins. A later one, or one that arrives after the exchange has begun, is
  // ignored but still reported as success.
  if (m_InternalStatus != Initial || m_PlainVerifier.m_pData != nullptr) return true;
  return setPassword(data, length);
}

bool MethodSCRAM::evaluateAcceptor(const void* input, std::size_t inputLength, void*& output,
                                   std::size_t& outputLength, Manager::Status& status) {
  // Cleared first, so a failing step cannot leave an old pointer with the caller.
  output = nullptr;
  outputLength = 0;
  if (input == nullptr || inputLength == 0) return fail(status, output, outputLength);
  if (m_InternalStatus == Initial) {
    return sendChallenge(input, inputLength, output, outputLength, status);
  }
  if (m_InternalStatus == ServerNounceSent) {
    return checkProof(input, inputLength, output, outputLength, status);
  }
  return fail(status, output, outputLength);
}

bool MethodSCRAM::sendChallenge(const void* input, std::size_t inputLength, void*& output,
                                std::size_t& outputLength, Manager::Status& status) {
  // Read in place: every read is bounded by the token's end.
  m_pCodec = Codec::create(input, inputLength, m_Allocator);
  Common::Buffer name;
  Common::Buffer clientNonce;
  if (!m_pCodec->getParameter(name) || !name.equals(m_Settings.methodName) ||
      !m_pCodec->getParameter(clientNonce)) {
    return fail(status, output, outputLength);
  }
  // The input belongs to the caller and may be gone by the next step, while checkProof() still
  // needs this nonce.
  copyInto(m_ClientNounce, clientNonce.m_pData, clientNonce.m_Length, false);
  std::uint8_t nonce[48];
  if (!readRandom(nonce, m_Settings.serverNonceLength)) return fail(status, output, outputLength);
  copyInto(m_ServerNounce, nonce, m_Settings.serverNonceLength, false);
  // A salt that came with the stored key must go out unchanged: with another one the client would
  // derive a different key and its proof would not verify.
  if (m_Salt.m_pData == nullptr) {
    std::uint8_t salt[16];
    if (!readRandom(salt, m_Settings.saltLength)) return fail(status, output, outputLength);
    copyInto(m_Salt, salt, m_Settings.saltLength, false);
  }
  viz::smart_ptr<Codec> inner = Codec::create(m_Allocator);
  void* list = nullptr;
  std::size_t listLength = 0;
  if (!inner->writeParameter(m_Salt) || !inner->writeParameter(m_ServerNounce) ||
      !inner->get(list, listLength)) {
    return fail(status, output, outputLength);
  }
  return sendToken(list, listLength, ServerNounceSent, Manager::StatusContinue, output,
                   outputLength, status);
}

bool MethodSCRAM::checkProof(const void* input, std::size_t inputLength, void*& output,
                             std::size_t& outputLength, Manager::Status& status) {
  // A stored key of another length than the hash would be read past its end.
  if (m_HashedVerifier.m_pData == nullptr || m_HashedVerifier.m_Length != m_Settings.hashSize ||
      !readMethodToken(input, inputLength)) {
    return fail(status, output, outputLength);
  }
  Common::Buffer proofList;
  if (!m_pCodec->getParameter(proofList)) return fail(status, output, outputLength);
  viz::smart_ptr<Codec> inner = Codec::create(m_Allocator);
  Common::Buffer proof;
  // verify() gets the proof as a bare pointer without a length, so the size must match exactly
  // before the call.
  if (!inner->assign(proofList.m_pData, proofList.m_Length) || !inner->getParameter(proof) ||
      proof.m_Length != m_Settings.hashSize) {
    return fail(status, output, outputLength);
  }
  // Starts as a failure, so that only a verify() result of 0 lets the logon through.
  int rc = -1;
  {
    ScopedScram scram(m_Settings.hashType, m_Allocator);
    rc = scram->verify(proof.m_pData, nullptr, m_ClientNounce.m_pData, m_ClientNounce.m_Length,
                       m_Salt.m_pData, m_Salt.m_Length, m_ServerNounce.m_pData,
                       m_ServerNounce.m_Length, m_HashedVerifier.m_pData, nullptr);
  }
  if (rc != 0) return fail(status, output, outputLength);
  // No server proof: the client does not check one.
  return sendToken("", 0, Authenticated, Manager::StatusComplete, output, outputLength, status);
}

}  // namespace impl
}  // namespace Authentication
