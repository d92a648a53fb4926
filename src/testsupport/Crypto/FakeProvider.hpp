#pragma once
// testsupport::FakeCryptoProvider: a crypto provider without a library, for
// tests of code that asks a provider for its type, for random bytes or for
// the shared services (hashing, leaf of a chain). Its initialize answers
// `loads`; the cipher and certificate operations do nothing or answer empty.
// Tests install it with Provider::setInstance (and remove it afterwards).

#include <cstddef>

#include "Crypto/Provider/Provider.hpp"
#include "viz/base/allocator.hpp"

namespace testsupport {

class FakeCryptoProvider : public Crypto::Provider::Provider {
 public:
  explicit FakeCryptoProvider(Crypto::Provider::Type type = Crypto::Provider::TypeOpenSSL,
                              viz::allocator& allocator = viz::allocator::global_allocator())
      : Crypto::Provider::Provider(allocator), m_type(type) {}
  // As the provider makers construct: OpenSSL's type.
  explicit FakeCryptoProvider(viz::allocator& allocator)
      : FakeCryptoProvider(Crypto::Provider::TypeOpenSSL, allocator) {}

  bool loads = true;
  int initializeCalls = 0;
  const char* loadError = nullptr;

  bool initialize() override {
    ++initializeCalls;
    return loads;
  }
  Crypto::Provider::Type getType() override { return m_type; }
  const char* getLibraryName() override { return "fake"; }
  const char* getQorvdirName() override { return nullptr; }
  Crypto::X509::CertificateHndl X509FromDER(const unsigned char*, std::size_t) override {
    return Crypto::X509::CertificateHndl();
  }
  Crypto::X509::CertificateStoreHndl getFileBasedTrustStore() override {
    return Crypto::X509::CertificateStoreHndl();
  }
  Crypto::X509::TrustStorage* getTrustStorage() override { return nullptr; }
  void initCipher(void*& ctx) override { ctx = nullptr; }
  void cleanupCipher(void*& ctx) override { ctx = nullptr; }
  int getIvLength(const char*) override { return 16; }
  void encryptAll(void*, const unsigned char*, int, unsigned char*, int& outputLen) override { outputLen = 0; }
  void encryptInit(void*&, const char*, const unsigned char*, const unsigned char*, bool) override {}
  void encryptUpdate(void*, const unsigned char*, int, unsigned char*, int& outputLen) override { outputLen = 0; }
  void encryptFinal(void*&, unsigned char*, int& outputLen) override { outputLen = 0; }
  void decryptAll(void*, const unsigned char*, int, unsigned char*, int& outputLen) override { outputLen = 0; }
  void decryptInit(void*&, const char*, const unsigned char*, const unsigned char*, bool) override {}
  void decryptUpdate(void*, const unsigned char*, int, unsigned char*, int& outputLen) override { outputLen = 0; }
  void decryptFinal(void*&, unsigned char*, int& outputLen) override { outputLen = 0; }
  void getRandomBytes(void* buffer, std::size_t count) override {
    unsigned char* p = static_cast<unsigned char*>(buffer);
    for (std::size_t i = 0; i < count; ++i) p[i] = 0;
  }
  const char* getLoadErrorFromCryptoLib() override { return loadError; }

 private:
  Crypto::Provider::Type m_type;
};

}  // namespace testsupport
