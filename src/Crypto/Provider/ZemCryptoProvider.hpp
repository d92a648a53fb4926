#pragma once
// Crypto::Provider::ZemCryptoProvider: the provider of TypeZemCrypto over
// the closed crypto library's older interface: names and versions from the
// loader, certificates from DER, the trust store of the external TLS
// context, random bytes and AES-256-CBC. The library keeps the cipher
// context itself (the caller's ctx is the library's pointer); the provider
// refuses an output room smaller than a step can write before it calls the
// library, since the library is given no room.

#include "Crypto/Provider/Provider.hpp"
#include "Crypto/Provider/ZemCryptoLib.hpp"

namespace Crypto {
namespace Provider {

class ZemCryptoProvider : public Provider {
 public:
  // Asks the loader (which tries the load).
  explicit ZemCryptoProvider(viz::allocator& allocator);
  ~ZemCryptoProvider() override;

  // Retries the load; whether the library is usable.
  bool initialize() override;
  Type getType() override { return TypeZemCrypto; }
  const char* getLibraryName() override { return m_CryptoLib.getLibraryName(); }
  const char* getQorvdirName() override { return m_CryptoLib.getQorvdirName(); }
  const char* getLibraryVersion() override { return m_CryptoLib.getVersion(); }
  // Empty for null or no bytes and for bytes that are no certificate.
  X509::CertificateHndl X509FromDER(const unsigned char* input, std::size_t length) override;
  // The key store of the current configuration's external context; not
  // kept.
  X509::CertificateStoreHndl getFileBasedTrustStore() override;
  X509::TrustStorage* getTrustStorage() override;
  void initCipher(void*& ctx) override;
  void cleanupCipher(void*& ctx) override;
  int getIvLength(const char* cipher) override;
  // The steps take `outputLen` as the room on entry and answer the bytes
  // written; a room below the input plus one block (update) or two blocks
  // (final) raises "Output buffer to small!" before the library runs.
  void encryptAll(void* ctx, const unsigned char* input, int inputLen, unsigned char* output, int& outputLen) override;
  void encryptInit(void*& ctx, const char* cipher, const unsigned char* key, const unsigned char* iv,
                   bool usePadding) override;
  void encryptUpdate(void* ctx, const unsigned char* input, int inputLen, unsigned char* output,
                     int& outputLen) override;
  void encryptFinal(void*& ctx, unsigned char* output, int& outputLen) override;
  void decryptAll(void* ctx, const unsigned char* input, int inputLen, unsigned char* output, int& outputLen) override;
  void decryptInit(void*& ctx, const char* cipher, const unsigned char* key, const unsigned char* iv,
                   bool usePadding) override;
  void decryptUpdate(void* ctx, const unsigned char* input, int inputLen, unsigned char* output,
                     int& outputLen) override;
  void decryptFinal(void*& ctx, unsigned char* output, int& outputLen) override;
  void getRandomBytes(void* buffer, std::size_t count) override;

  // After a library call: -1 raises the library's error (viz::bad_alloc for
  // its out-of-memory code, else viz::runtime_error "name: (code) text");
  // any other result clears the library's error state.
  static void handleLibError(ZemCryptoLib& api, int result, const char* function);

 private:
  void init(void*& ctx, const char* cipher, const unsigned char* key, const unsigned char* iv, bool usePadding,
            int direction);

  ZemCryptoLib& m_CryptoLib;
  [[maybe_unused]] void* m_pRNG;  // always null: random bytes come from the library
};

}  // namespace Provider
}  // namespace Crypto
