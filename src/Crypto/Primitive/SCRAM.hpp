#pragma once
// Crypto::Primitive::SCRAM: the values of the salted challenge/response
// password logon. With H the digest and HMAC(k; x) the HMAC of the object's
// hash type, and n the digest length:
//   salted key S     = HMAC(password; salt)
//   server verifier  = HMAC(S; salt)
//   client key       = H(S)
//   client verifier  = H(client key)
//   shared key       = HMAC(client verifier; salt | server chal | client chal)
//   client proof     = client key XOR shared key
//   server proof     = HMAC(server verifier; client chal | salt | server chal)
// There is no iteration count and no labels: this is not RFC 5802.
//
// Every output buffer holds n bytes (getHashSize) and the outputs of one
// call are distinct. The work areas are zero between calls. One thread at a
// time; one object serves any number of computations.

#include <cstddef>
#include <cstdint>

namespace viz {
class allocator;
}  // namespace viz

namespace Crypto {
namespace Primitive {

class HMAC;
class MAC;

class SCRAM {
 public:
  enum HashType { TypeMD5 = 1, TypeSHA1 = 2, TypeSHA256 = 3 };
  enum ActionType { CREDENTIAL = 0, PLAINTEXT = 1 };

  SCRAM(const SCRAM&) = delete;
  SCRAM& operator=(const SCRAM&) = delete;

  // Null for an unknown type; throws viz::bad_alloc when memory runs out.
  static SCRAM* create(HashType type, viz::allocator& alloc);
  // Destroys the object (pscram must not be null) and nulls the pointer.
  static void destroy(SCRAM*& pscram);

  HashType getHashType() const { return m_Type; }
  std::size_t getHashSize() const { return m_HashSize; }

  // Client verifier to ClientData, server verifier to ServerData and, when
  // CliKey is not null, the client key to CliKey.
  void generateVerifier(void* ClientData, void* ServerData, const void* Salt,
                        std::size_t SaltLength, const void* Password,
                        std::size_t PasswordLength, void* CliKey);
  // The client proof to ClientProof and, when ServerProof is not null, the
  // server proof there. Returns 0.
  int generateClient(void* ClientProof, void* ServerProof, const void* cchal,
                     std::size_t cchallen, const void* Salt, std::size_t SaltLength,
                     const void* schal, std::size_t schallen, const void* password,
                     std::size_t pwdlen);
  // generateClient with Secret as the password; -2 (nothing computed) for
  // CREDENTIAL with a SecretLength other than n, else 0.
  int generate(void* ClientProof, void* ServerProof, const void* cchal, std::size_t cchallen,
               const void* Salt, std::size_t SaltLength, const void* schal,
               std::size_t schallen, const void* Secret, std::size_t SecretLength,
               ActionType action);
  // 0 when the proof matches the stored client verifier (then the server
  // proof goes to ServerProof when that is not null), -1 when it does not.
  int verify(const void* ClientProof, void* ServerProof, const void* cchal,
             std::size_t cchallen, const void* Salt, std::size_t SaltLength, const void* schal,
             std::size_t schallen, const void* CliVerifier, const void* SrvVerifier);

  // The 4n-byte work area, for tests that check it is wiped.
  const std::uint8_t* getWorkArea() const { return m_pClientKey; }

 private:
  SCRAM(HashType type, viz::allocator& alloc);
  ~SCRAM();

  void hmac(const void* key, std::size_t keyLength, const void* d1, std::size_t l1,
            const void* d2, std::size_t l2, const void* d3, std::size_t l3, void* out);
  void hash(const void* data, void* out);
  void wipe(std::uint8_t* area);

  viz::allocator& m_Allocator;
  HashType m_Type;
  std::size_t m_HashSize;
  HMAC* m_pHMAC;
  MAC* m_pMAC;
  std::uint8_t* m_pClientKey;  // start of the 4n-byte work area
  std::uint8_t* m_pClientVerifier;
  std::uint8_t* m_pSharedKey;
  std::uint8_t* m_pServerVerifier;
};

}  // namespace Primitive
}  // namespace Crypto
