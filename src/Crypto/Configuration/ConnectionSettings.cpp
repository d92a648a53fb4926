#include "BasisClient/StringFunctions.hpp"
#include "Crypto/Common/Tracing.hpp"
#include "Crypto/Configuration/Configuration.hpp"
#include "api/Communication/Protocol/ConnectionURI.hpp"

namespace Crypto {

namespace {

// Only these words switch certificate verification off: a typo or an empty
// value must not silently disable it.
bool isExplicitFalse(const char* value) {
  for (const char* word : {"0", "FALSE", "NO", "OFF"}) {
    if (Basis::strcasecmp(value, word) == 0) return true;
  }
  return false;
}

bool isTrue(const char* value) {
  for (const char* word : {"1", "TRUE", "YES"}) {
    if (Basis::strcasecmp(value, word) == 0) return true;
  }
  return false;
}

}  // namespace

ConfigurationHndl Configuration::createForConnection(const TROBIX::ConnectionURI& uri, const char* host,
                                                     viz::allocator& allocator) {
  if (!uri.getBooleanArgument(cSslEncrypt, false)) return ConfigurationHndl();
  ConfigurationHndl configuration = create(allocator);
  configuration->setNewExternalConfiguration(uri.getArgument(cSslCryptoProviderIniStr),
                                             uri.getArgument(cSslExternalKeyStoreNameIniStr),
                                             uri.getArgument(cSslExternalTrustStoreNameIniStr));
  const char* validate = uri.getArgument(cSslExternalValidateCertificateIniStr);
  if (validate != nullptr && isExplicitFalse(validate)) {
    configuration->setExternalCertificateVerificationRequired(false);
  } else {
    if (validate != nullptr && !isTrue(validate)) {
      CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Trace_Warning,
                   cSslExternalValidateCertificateIniStr << "=" << validate
                                                         << " is no boolean value - certificate validation stays on");
    }
    configuration->setExternalCertificateVerificationRequired(true);
    const char* name = uri.getArgument(cSslHostNameInCertificate);
    configuration->setTargetPrincipalName(name != nullptr ? name : host);
  }
  if (uri.getBooleanArgument(cSslExternalCreateSelfSignedCertificateIniStr, false)) {
    configuration->setExternalCreateSelfSignedCertificate(true);
  }
  return configuration;
}

}  // namespace Crypto
