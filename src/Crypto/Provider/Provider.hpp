#pragma once
// Crypto::Provider::Provider: the abstract face of one crypto library
// (certificates from DER, trust stores, AES-256-CBC, random bytes, load
// errors), with the services every provider shares: generic hashing over
// the digests and the search for the leaf of a certificate chain.
//
// One singleton per provider type, created on first getInstance(type) under
// a lock (the configuration initialises it) and destroyed only by shutdown.
// getInstance() follows the provider type of the default configuration. A
// type whose provider does not exist in this build answers null, which
// callers treat as a provider that is not available. shutdown must not run
// while a provider is in use.

#include <cstddef>

#include "Crypto/Configuration/ConfigurationHndl.hpp"
#include "Crypto/Provider/Type.hpp"
#include "Crypto/X509/Certificate.hpp"
#include "Crypto/X509/CertificateStore.hpp"
#include "viz/base/allocator.hpp"
#include "viz/base/vector.hpp"

namespace viz {
class allocator;
}  // namespace viz

namespace Crypto {
namespace X509 {
class TrustStorage;
}  // namespace X509

namespace Provider {

// A generic hashing context; points at a digest object.
typedef void* HashCtx;

class Provider {
 public:
  Provider(const Provider&) = delete;
  Provider& operator=(const Provider&) = delete;
  virtual ~Provider();

  // The singleton of `type`, created on first use; null for a type without
  // a provider ("Wrong Provider!" traced for unknown types).
  static Provider* getInstance(Type type);
  // The singleton of the default configuration's provider type; passes on
  // its error 300001.
  static Provider* getInstance();
  // Destroys the OpenSSL, Ambrelcipher and ZemCrypto singletons, in that
  // order, and empties their slots.
  static void shutdown();
  // "aes-256-cbc", the one cipher the providers accept.
  static const char* CIPHER_NAME_AES256();

  // Whether the library is loaded and usable.
  virtual bool initialize() = 0;
  virtual Type getType() = 0;
  virtual const char* getLibraryName() = 0;
  virtual const char* getQorvdirName() = 0;
  virtual const char* getLibraryVersion();
  virtual const char* getFipsVersion();
  virtual X509::CertificateHndl X509FromDER(const unsigned char* input, std::size_t length) = 0;
  virtual X509::CertificateStoreHndl getFileBasedTrustStore() = 0;
  virtual void resetFileBasedTrustStore();
  virtual X509::TrustStorage* getTrustStorage() = 0;
  virtual void initCipher(void*& ctx) = 0;
  virtual void cleanupCipher(void*& ctx) = 0;
  virtual int getIvLength(const char* cipher) = 0;
  virtual void encryptAll(void* ctx, const unsigned char* input, int inputLen, unsigned char* output,
                          int& outputLen) = 0;
  virtual void encryptInit(void*& ctx, const char* cipher, const unsigned char* key,
                           const unsigned char* iv, bool usePadding) = 0;
  virtual void encryptUpdate(void* ctx, const unsigned char* input, int inputLen, unsigned char* output,
                             int& outputLen) = 0;
  virtual void encryptFinal(void*& ctx, unsigned char* output, int& outputLen) = 0;
  virtual void decryptAll(void* ctx, const unsigned char* input, int inputLen, unsigned char* output,
                          int& outputLen) = 0;
  virtual void decryptInit(void*& ctx, const char* cipher, const unsigned char* key,
                           const unsigned char* iv, bool usePadding) = 0;
  virtual void decryptUpdate(void* ctx, const unsigned char* input, int inputLen, unsigned char* output,
                             int& outputLen) = 0;
  virtual void decryptFinal(void*& ctx, unsigned char* output, int& outputLen) = 0;
  // Fills count bytes with cryptographically random bytes; a failure is
  // raised as the provider's exception.
  virtual void getRandomBytes(void* buffer, std::size_t count) = 0;
  virtual const char* getLoadErrorFromCryptoLib();

  // ---- Generic hashing over MD5, SHA-1 and SHA-256 ----
  // Other types leave ctx null (traced). Wrong arguments are traced and
  // otherwise ignored.
  void initHash(HashCtx& ctx, HashType type);
  void updateHash(HashCtx ctx, const void* input, std::size_t length);
  // The digest rules apply (truncation for MD5 and SHA-1, nothing below 32
  // bytes for SHA-256). The context stays allocated.
  void finalHash(HashCtx ctx, void* output, std::size_t length);
  void freeHash(HashCtx& ctx);
  std::size_t getHashLength(HashCtx ctx);

  // The first entry, in chain order, that issued no certificate from the
  // second entry on; empty when there is none.
  X509::CertificateHndl getCertificateLeafFromChain(const viz::vector<X509::CertificateHndl>& chain);

  // Installs `provider` (not owned) as the singleton of `type`, or empties
  // the slot (null); a slot filled this way is never destroyed by shutdown.
  // For hosts and tests that bring their own provider.
  static void setInstance(Type type, Provider* provider);

 protected:
  // Takes a handle to the default configuration.
  explicit Provider(viz::allocator& allocator);

  viz::allocator& m_Allocator;
  ConfigurationHndl m_Config;
};

// Makes the singleton of one provider type from the crypto allocator, or
// answers null when that provider does not exist in this build. The
// providers install theirs as they are built.
typedef Provider* (*ProviderMaker)(viz::allocator& allocator);
void setProviderMaker(Type type, ProviderMaker maker);

}  // namespace Provider
}  // namespace Crypto

namespace Crypto {
namespace Provider {

// The usual maker: a P constructed with the allocator in its memory, which
// goes back to the allocator when the constructor raises.
template <class P>
Provider* makeProvider(viz::allocator& allocator) {
  void* memory = allocator.allocate(sizeof(P));
  try {
    return new (memory) P(allocator);
  } catch (...) {
    allocator.deallocate(memory);
    throw;
  }
}

}  // namespace Provider
}  // namespace Crypto
