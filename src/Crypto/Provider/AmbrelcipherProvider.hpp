#pragma once
// Crypto::Provider::AmbrelcipherProvider: the provider of TypeAmbrelcipher
// over the closed crypto library's newer interface: names and versions from
// the loader, certificates from DER, the file-based trust store (made once,
// under a lock), random bytes and AES-256-CBC. The library's cipher is raw
// CBC per call; this provider keeps the pending block, the chaining value
// and the padding in its own cipher context, which belongs to one caller at
// a time.

#include <mutex>

#include "Crypto/Provider/AmbrelcipherLib.hpp"
#include "Crypto/Provider/Provider.hpp"

namespace Crypto {
namespace Provider {

class AmbrelcipherProvider : public Provider {
 public:
  // Asks the loader (which tries the load).
  explicit AmbrelcipherProvider(viz::allocator& allocator);
  ~AmbrelcipherProvider() override;

  // Retries the load; whether the library is usable.
  bool initialize() override;
  Type getType() override { return TypeAmbrelcipher; }
  const char* getLibraryName() override { return m_CryptoLib.getLibraryName(); }
  const char* getQorvdirName() override { return m_CryptoLib.getQorvdirName(); }
  const char* getLibraryVersion() override { return m_CryptoLib.getVersion(); }
  const char* getFipsVersion() override { return m_CryptoLib.getFipsVersion(); }
  const char* getLoadErrorFromCryptoLib() override { return m_CryptoLib.getErrorText(); }
  // Empty for null or no bytes and for bytes that are no certificate.
  X509::CertificateHndl X509FromDER(const unsigned char* input, std::size_t length) override;
  X509::CertificateStoreHndl getFileBasedTrustStore() override;
  void resetFileBasedTrustStore() override;
  X509::TrustStorage* getTrustStorage() override;
  void initCipher(void*& ctx) override;
  void cleanupCipher(void*& ctx) override;
  int getIvLength(const char* cipher) override;
  void encryptAll(void* ctx, const unsigned char* input, int inputLen, unsigned char* output, int& outputLen) override;
  void encryptInit(void*& ctx, const char* cipher, const unsigned char* key, const unsigned char* iv,
                   bool usePadding) override;
  void encryptUpdate(void* ctx, const unsigned char* input, int inputLen, unsigned char* output,
                     int& outputLen) override;
  // Raises "Output buffer to small!" unless the whole last block (padding
  // included) fits.
  void encryptFinal(void*& ctx, unsigned char* output, int& outputLen) override;
  void decryptAll(void* ctx, const unsigned char* input, int inputLen, unsigned char* output, int& outputLen) override;
  void decryptInit(void*& ctx, const char* cipher, const unsigned char* key, const unsigned char* iv,
                   bool usePadding) override;
  // Always holds the last one to sixteen bytes back for the final step.
  void decryptUpdate(void* ctx, const unsigned char* input, int inputLen, unsigned char* output,
                     int& outputLen) override;
  void decryptFinal(void*& ctx, unsigned char* output, int& outputLen) override;
  void getRandomBytes(void* buffer, std::size_t count) override;

 private:
  void init(void*& ctx, const char* cipher, const unsigned char* key, const unsigned char* iv, bool usePadding,
            int direction);
  // One library call over whole blocks; answers the bytes written.
  int crypt(void* ctx, bool encrypt, const unsigned char* input, int length, unsigned char* output, int room);

  AmbrelcipherLib& m_CryptoLib;
  std::mutex m_mutex;  // guards m_filebasedTrustStore
  X509::CertificateStoreHndl m_filebasedTrustStore;
};

}  // namespace Provider
}  // namespace Crypto
