#pragma once
// testsupport::ScopedNoProvider: for tests of code paths without a crypto
// provider of one type (OpenSSL unless named). While it lives, the type's
// slot is empty and nothing refills it; afterwards the built-in maker is
// back and the next request makes a fresh provider.

#include "Crypto/Provider/OpenSSLProvider.hpp"
#include "Crypto/Provider/Provider.hpp"
#include "Crypto/Provider/ZemCryptoProvider.hpp"

namespace testsupport {

class ScopedNoProvider {
 public:
  explicit ScopedNoProvider(Crypto::Provider::Type type = Crypto::Provider::TypeOpenSSL) : m_type(type) {
    Crypto::Provider::setProviderMaker(m_type, nullptr);
    Crypto::Provider::Provider::setInstance(m_type, nullptr);
  }
  ~ScopedNoProvider() {
    Crypto::Provider::Provider::setInstance(m_type, nullptr);
    Crypto::Provider::setProviderMaker(
        m_type, m_type == Crypto::Provider::TypeZemCrypto
                    ? &Crypto::Provider::makeProvider<Crypto::Provider::ZemCryptoProvider>
                    : &Crypto::Provider::makeProvider<Crypto::Provider::OpenSSLProvider>);
  }
  ScopedNoProvider(const ScopedNoProvider&) = delete;
  ScopedNoProvider& operator=(const ScopedNoProvider&) = delete;

 private:
  Crypto::Provider::Type m_type;
};

}  // namespace testsupport
