#pragma once
// testsupport::ScopedNoProvider: for tests of code paths without any crypto
// provider. While it lives, the OpenSSL slot is empty and nothing refills
// it; afterwards the built-in maker is back and the next request makes a
// fresh provider.

#include "Crypto/Provider/OpenSSLProvider.hpp"
#include "Crypto/Provider/Provider.hpp"

namespace testsupport {

class ScopedNoProvider {
 public:
  ScopedNoProvider() {
    Crypto::Provider::setProviderMaker(Crypto::Provider::TypeOpenSSL, nullptr);
    Crypto::Provider::Provider::setInstance(Crypto::Provider::TypeOpenSSL, nullptr);
  }
  ~ScopedNoProvider() {
    Crypto::Provider::Provider::setInstance(Crypto::Provider::TypeOpenSSL, nullptr);
    Crypto::Provider::setProviderMaker(Crypto::Provider::TypeOpenSSL,
                                       &Crypto::Provider::makeProvider<Crypto::Provider::OpenSSLProvider>);
  }
  ScopedNoProvider(const ScopedNoProvider&) = delete;
  ScopedNoProvider& operator=(const ScopedNoProvider&) = delete;
};

}  // namespace testsupport
