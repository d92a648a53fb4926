/*
 * Computes and checks the proofs of a salted challenge/response password logon. The client side
 * derives its keys from the password with generateVerifier and masks the client key with a shared
 * key to form the proof. The server side, verify, rebuilds the shared key from the stored
 * verifier, unmasks the proof and hashes the result for comparison. Both sides use one HMAC and
 * one digest object and a common scratch block, so calls on one object must not overlap, and each
 * path wipes the scratch areas it filled.
 */
#include "Crypto/Primitive/SCRAM.hpp"

#include <cstring>
#include <new>

#include "Crypto/Primitive/HMAC.hpp"
#include "Crypto/Primitive/MAC.hpp"
#include "viz/base/allocator.hpp"

namespace Crypto {
namespace Primitive {

namespace {

// Overwrites n bytes so that the compiler cannot drop the stores.
void secureZero(void* p, std::size_t n) {
  volatile std::uint8_t* v = static_cast<volatile std::uint8_t*>(p);
  while (n-- != 0) *v++ = 0;
}

}  // namespace

SCRAM* SCRAM::create(HashType type, viz::allocator& alloc) {
  // Must precede the constructor, which calls getLength on the created digest and would find a
  // null pointer for an unknown type.
  if (type != TypeMD5 && type != TypeSHA1 && type != TypeSHA256) return nullptr;
  void* p = alloc.allocate(sizeof(SCRAM));
  try {
    return new (p) SCRAM(type, alloc);
  } catch (...) {
    // The object never came into being, so the raw memory alone is returned here.
    alloc.deallocate(p);
    throw;
  }
}

void SCRAM::destroy(SCRAM*& pscram) {
  viz::allocator& alloc = pscram->m_Allocator;
  pscram->~SCRAM();
  alloc.deallocate(pscram);
  pscram = nullptr;
}

SCRAM::SCRAM(HashType type, viz::allocator& alloc)
    : m_Allocator(alloc),
      m_Type(type),
      m_HashSize(0),
      m_pHMAC(nullptr),
      m_pMAC(nullptr),
      m_pClientKey(nullptr),
      m_pClientVerifier(nullptr),
      m_pSharedKey(nullptr),
      m_pServerVerifier(nullptr) {
  try {
    // The casts depend on the enums sharing their numbers, as HashType and MAC::Type do with 1, 2
    // and 3.
    m_pMAC = MAC::create(static_cast<MAC::Type>(type), alloc);
    m_pHMAC = HMAC::create(static_cast<HMAC::Type>(type), alloc);
    m_HashSize = m_pMAC->getLength();
    // The last step that can throw, so the handler has no work area to free. One block serves four
    // values of n bytes: for SHA-1 they start at 0 (client key), 20 (shared key), 40 (client
    // verifier) and 60 (server verifier).
    m_pClientKey = static_cast<std::uint8_t*>(alloc.allocate(4 * m_HashSize));
  } catch (...) {
    // C++ runs no destructor for an object whose constructor throws, so the parts made so far are
    // released here.
    MAC::destroy(m_pMAC);
    HMAC::destroy(m_pHMAC);
    throw;
  }
  std::memset(m_pClientKey, 0, 4 * m_HashSize);
  m_pSharedKey = m_pClientKey + m_HashSize;
  m_pClientVerifier = m_pClientKey + 2 * m_HashSize;
  m_pServerVerifier = m_pClientKey + 3 * m_HashSize;
}

SCRAM::~SCRAM() {
  MAC::destroy(m_pMAC);
  HMAC::destroy(m_pHMAC);
  secureZero(m_pClientKey, 4 * m_HashSize);
  m_Allocator.deallocate(m_pClientKey);
}

void SCRAM::wipe(std::uint8_t* area) { secureZero(area, m_HashSize); }

// Authenticates up to three parts as one concatenated message and writes n bytes to out.
void SCRAM::hmac(const void* key, std::size_t keyLength, const void* d1, std::size_t l1,
                 const void* d2, std::size_t l2, const void* d3, std::size_t l3, void* out) {
  m_pHMAC->initialize(key, keyLength);
  m_pHMAC->update(d1, l1);
  // A part is left out when it is both null and empty. The first part is passed on in any case.
  if (d2 != nullptr || l2 != 0) m_pHMAC->update(d2, l2);
  if (d3 != nullptr || l3 != 0) m_pHMAC->update(d3, l3);
  m_pHMAC->final(out, m_HashSize);
}

// Reads exactly n bytes. data and out may be the same buffer, because the input is absorbed before
// final writes.
void SCRAM::hash(const void* data, void* out) {
  m_pMAC->initialize();
  m_pMAC->update(data, m_HashSize);
  m_pMAC->final(out, m_HashSize);
}

void SCRAM::generateVerifier(void* ClientData, void* ServerData, const void* Salt,
                             std::size_t SaltLength, const void* Password,
                             std::size_t PasswordLength, void* CliKey) {
  // ClientData first serves as scratch for the salted key. The server verifier has to be derived
  // next, before the hashes below overwrite that key.
  hmac(Password, PasswordLength, Salt, SaltLength, nullptr, 0, nullptr, 0, ClientData);
  hmac(ClientData, m_HashSize, Salt, SaltLength, nullptr, 0, nullptr, 0, ServerData);
  // Without a CliKey buffer the client key replaces the salted key in place. With or without one,
  // the last hash leaves the client verifier in ClientData, so the salted key does not stay
  // behind.
  void* clientKey = CliKey != nullptr ? CliKey : ClientData;
  hash(ClientData, clientKey);
  hash(clientKey, ClientData);
}

int SCRAM::generateClient(void* ClientProof, void* ServerProof, const void* cchal,
                          std::size_t cchallen, const void* Salt, std::size_t SaltLength,
                          const void* schal, std::size_t schallen, const void* password,
                          std::size_t pwdlen) {
  generateVerifier(m_pClientVerifier, m_pServerVerifier, Salt, SaltLength, password, pwdlen,
                   m_pClientKey);
  // Keyed with the client verifier, which the server stores, so verify can compute the same value
  // without the password.
  hmac(m_pClientVerifier, m_HashSize, Salt, SaltLength, schal, schallen, cchal, cchallen,
       m_pSharedKey);
  std::uint8_t* proof = static_cast<std::uint8_t*>(ClientProof);
  for (std::size_t i = 0; i < m_HashSize; ++i) proof[i] = m_pClientKey[i] ^ m_pSharedKey[i];
  // The proof is finished, and the server proof below needs neither of these two areas.
  wipe(m_pClientKey);
  wipe(m_pSharedKey);
  if (ServerProof != nullptr) {
    // The same three inputs as for the shared key, but in another order and under the server
    // verifier.
    hmac(m_pServerVerifier, m_HashSize, cchal, cchallen, Salt, SaltLength, schal, schallen,
         ServerProof);
  }
  wipe(m_pClientVerifier);
  wipe(m_pServerVerifier);
  return 0;
}

int SCRAM::generate(void* ClientProof, void* ServerProof, const void* cchal,
                    std::size_t cchallen, const void* Salt, std::size_t SaltLength,
                    const void* schal, std::size_t schallen, const void* Secret,
                    std::size_t SecretLength, ActionType action) {
  // Tested before any buffer is written. For SHA-256 a CREDENTIAL secret must be 32 bytes, while
  // PLAINTEXT takes any length; past this check both are handled alike.
  if (action == CREDENTIAL && SecretLength != m_HashSize) return -2;
  return generateClient(ClientProof, ServerProof, cchal, cchallen, Salt, SaltLength, schal,
                        schallen, Secret, SecretLength);
}

int SCRAM::verify(const void* ClientProof, void* ServerProof, const void* cchal,
                  std::size_t cchallen, const void* Salt, std::size_t SaltLength,
                  const void* schal, std::size_t schallen, const void* CliVerifier,
                  const void* SrvVerifier) {
  hmac(CliVerifier, m_HashSize, Salt, SaltLength, schal, schallen, cchal, cchallen,
       m_pSharedKey);
  const std::uint8_t* proof = static_cast<const std::uint8_t*>(ClientProof);
  // XOR undoes the masking: a key byte 0x5a with shared byte 0x3c was sent as 0x66, and 0x66 XOR
  // 0x3c is 0x5a again.
  for (std::size_t i = 0; i < m_HashSize; ++i) m_pClientKey[i] = proof[i] ^ m_pSharedKey[i];
  // The shared key is no longer needed, so its area receives the hash that must equal the stored
  // client verifier.
  hash(m_pClientKey, m_pSharedKey);
  // Every byte is compared, so the time does not tell where a mismatch is.
  const std::uint8_t* stored = static_cast<const std::uint8_t*>(CliVerifier);
  std::uint8_t diff = 0;
  // A differing bit, once set in diff, stays set, so zero at the end means that all n bytes agree.
  for (std::size_t i = 0; i < m_HashSize; ++i) diff |= static_cast<std::uint8_t>(m_pSharedKey[i] ^ stored[i]);
  // Wiped ahead of both returns; diff already holds the outcome.
  wipe(m_pClientKey);
  wipe(m_pSharedKey);
  // On a mismatch ServerProof is left unwritten, so the peer gets no server proof for a wrong
  // client proof.
  if (diff != 0) return -1;
  if (ServerProof != nullptr) {
    hmac(SrvVerifier, m_HashSize, cchal, cchallen, Salt, SaltLength, schal, schallen,
         ServerProof);
  }
  return 0;
}

}  // namespace Primitive
}  // namespace Crypto
