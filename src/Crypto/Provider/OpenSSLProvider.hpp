#pragma once
// Crypto::Provider::OpenSSLProvider: the provider of TypeOpenSSL over the
// run-time bound library: loading and seeding, certificates from DER, the
// external context's trust store, AES-256-CBC and random bytes. Cipher
// contexts are the library's own, made and freed by it.

#include "Crypto/Provider/OpenSSL.hpp"
#include "Crypto/Provider/Provider.hpp"

namespace Crypto {
namespace Provider {

class OpenSSLProvider : public Provider {
 public:
  explicit OpenSSLProvider(viz::allocator& allocator);
  ~OpenSSLProvider() override;

  // Loads the library and seeds its generator; false when unusable.
  bool initialize() override;
  Type getType() override { return TypeOpenSSL; }
  const char* getLibraryName() override { return nullptr; }
  const char* getQorvdirName() override { return nullptr; }
  const char* getLibraryVersion() override;
  // An empty handle for bytes that are no certificate.
  X509::CertificateHndl X509FromDER(const unsigned char* input, std::size_t length) override;
  X509::CertificateStoreHndl getFileBasedTrustStore() override;
  X509::TrustStorage* getTrustStorage() override;
  void initCipher(void*& ctx) override;
  void cleanupCipher(void*& ctx) override;
  int getIvLength(const char* cipher) override;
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

 private:
  // Raises viz::runtime_error with `method` and the library's error queue
  // when `result` is not 1.
  void handleLibError(int result, const char* method, const char* file, int line);
  void checkCipher(const char* cipher);

  OpenSSL& m_CryptoLib;
};

}  // namespace Provider
}  // namespace Crypto
