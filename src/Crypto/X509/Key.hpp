#pragma once
// Crypto::X509::Key and PublicKey: the key certified by a certificate. A
// signature check runs verifyInit, any number of verifyUpdate, one
// verifyFinal and then verifyFree (also after a failed verifyFinal); the
// caller owns the context in between. A public key keeps its certificate
// alive.

#include <cstddef>
#include <cstdint>

#include "Crypto/Provider/Type.hpp"
#include "viz/base/allocator.hpp"
#include "viz/base/handle.hpp"

namespace Crypto {
namespace X509 {

// Names one signature-verification run; its meaning belongs to the key.
typedef void* VerifyCtx;

class Key : public viz::allocated_refcounted {
 public:
  enum KeyType { PUBLIC = 0, PRIVATE = 1 };
  enum CryptoType { RSA = 0, DSA = 1 };

  explicit Key(viz::allocator& allocator) : viz::allocated_refcounted(allocator) {}

  virtual KeyType getKeyType() const = 0;
  virtual CryptoType getCryptoType() const = 0;
  virtual std::size_t getSize() const = 0;
};

class PublicKey : public Key {
 public:
  explicit PublicKey(viz::allocator& allocator) : Key(allocator) {}

  KeyType getKeyType() const override { return PUBLIC; }

  virtual void verifyInit(VerifyCtx& context, Provider::HashType hashType) = 0;
  virtual void verifyUpdate(VerifyCtx context, const void* data, std::size_t length) = 0;
  // True when the signature over all data fed in is valid for this key.
  virtual bool verifyFinal(VerifyCtx context, const unsigned char* signature,
                           std::uint32_t length) = 0;
  // Frees the run; the context is null afterwards.
  virtual void verifyFree(VerifyCtx& context) = 0;
};

typedef viz::smartptr_handle<PublicKey> PublicKeyHndl;

}  // namespace X509
}  // namespace Crypto
