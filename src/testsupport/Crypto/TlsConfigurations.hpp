#pragma once
// Crypto configurations and contexts of the run-time bound TLS library for
// tests, over the certificate files of TlsFixtures.

#include <string>

#include "Crypto/Configuration/Configuration.hpp"
#include "Crypto/SSL/Context.hpp"
#include "viz/base/allocator.hpp"

namespace testsupport {

struct TlsSide {
  std::string keyStore;
  std::string trustStore;
  bool verify = true;
  const char* targetName = "localhost";  // null: none set
};

inline Crypto::ConfigurationHndl tlsConfiguration(const TlsSide& side) {
  viz::allocator& a = viz::allocator::global_allocator();
  Crypto::ConfigurationHndl config = Crypto::Configuration::create(a);
  config->setNewExternalConfiguration("openssl", side.keyStore.c_str(), side.trustStore.c_str());
  config->setExternalCertificateVerificationRequired(side.verify);
  if (side.targetName != nullptr) config->setTargetPrincipalName(side.targetName);
  return config;
}

inline Crypto::SSL::ContextHndl tlsContext(const TlsSide& side) {
  return tlsConfiguration(side)->getExternalSSLContext();
}

}  // namespace testsupport
