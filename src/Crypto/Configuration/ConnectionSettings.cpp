#include <initializer_list>

#include "BasisClient/StringFunctions.hpp"
#include "Crypto/Common/Tracing.hpp"
#include "Crypto/Configuration/Configuration.hpp"
#include "api/Communication/Protocol/ConnectionURI.hpp"

namespace Crypto {

namespace {

bool isOneOf(const char* value, std::initializer_list<const char*> words) {
  for (const char* word : words) {
    if (Basis::strcasecmp(value, word) == 0) return true;
  }
  return false;
}

// The switches that turn encryption or a certificate check on are read
// strictly: a typo, a padded or an empty value must not silently give a
// plain-text session or an unchecked peer, so only the listed words count and
// anything else refuses the connect with the key and the value named.
bool securitySwitch(const TROBIX::ConnectionURI& uri, const char* key, bool absent, viz::allocator& allocator) {
  const char* value = uri.getArgument(key);
  if (value == nullptr) return absent;
  if (isOneOf(value, {"1", "TRUE", "YES"})) return true;
  if (isOneOf(value, {"0", "FALSE", "NO"})) return false;
  viz::string message(allocator);
  message.append("invalid value '")
      .append(value)
      .append("' for property ")
      .append(key)
      .append(" (1, TRUE or YES for true, 0, FALSE or NO for false)");
  CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Trace_Error, message.c_str());
  throwError(__FILE__, __LINE__, Crypto__ErrorSSLConfiguration(), message.c_str());
}

}  // namespace

ConfigurationHndl Configuration::createForConnection(const TROBIX::ConnectionURI& uri, const char* host,
                                                     viz::allocator& allocator) {
  if (!securitySwitch(uri, cSslEncrypt, false, allocator)) return ConfigurationHndl();
  const bool validate = securitySwitch(uri, cSslExternalValidateCertificateIniStr, true, allocator);
  ConfigurationHndl configuration = create(allocator);
  configuration->setNewExternalConfiguration(uri.getArgument(cSslCryptoProviderIniStr),
                                             uri.getArgument(cSslExternalKeyStoreNameIniStr),
                                             uri.getArgument(cSslExternalTrustStoreNameIniStr));
  configuration->setExternalCertificateVerificationRequired(validate);
  if (validate) {
    const char* name = uri.getArgument(cSslHostNameInCertificate);
    if (name != nullptr && *name == '\0') {
      // An empty name would match an empty DNS entry of any certificate;
      // only "*" turns the host-name check off.
      viz::string message(allocator);
      message.append("empty value for property ")
          .append(cSslHostNameInCertificate)
          .append(" (a host name, or * for no host-name check)");
      CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Trace_Error, message.c_str());
      throwError(__FILE__, __LINE__, Crypto__ErrorSSLConfiguration(), message.c_str());
    }
    configuration->setTargetPrincipalName(name != nullptr ? name : host);
  }
  if (uri.getBooleanArgument(cSslExternalCreateSelfSignedCertificateIniStr, false)) {
    configuration->setExternalCreateSelfSignedCertificate(true);
  }
  return configuration;
}

}  // namespace Crypto
