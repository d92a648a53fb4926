#include <cstddef>
#include <cstring>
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

[[noreturn]] void refuse(const viz::string& message) {
  CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Trace_Error, message.c_str());
  throwError(__FILE__, __LINE__, Crypto__ErrorSSLConfiguration(), message.c_str());
}

// The value of `key` (any case). A key given more than once, in one
// spelling or several, must give the same value each time: the reader
// takes the first, and a second spelling that says otherwise would go
// unseen, so it refuses the connect with the key named.
const char* singleArgument(const TROBIX::ConnectionURI& uri, const char* key, viz::allocator& allocator) {
  const char* first = nullptr;
  for (std::size_t n = 0; n < uri.getArgumentCount(); ++n) {
    const viz::string* k = uri.getKey(n);
    const viz::string* v = uri.getValue(n);
    if (k == nullptr || v == nullptr || Basis::strcasecmp(k->c_str(), key) != 0) continue;
    if (first == nullptr) {
      first = v->c_str();
    } else if (std::strcmp(first, v->c_str()) != 0) {
      viz::string message(allocator);
      message.append("conflicting values '")
          .append(first)
          .append("' and '")
          .append(v->c_str())
          .append("' for property ")
          .append(key)
          .append(" (given more than once)");
      refuse(message);
    }
  }
  return first;
}

// The switches that turn encryption or a certificate check on are read
// strictly: a typo, a padded or an empty value must not silently give a
// plain-text session or an unchecked peer, so only the listed words count and
// anything else refuses the connect with the key and the value named. Every
// spelling of the key counts, each value checked on its own.
bool securitySwitch(const TROBIX::ConnectionURI& uri, const char* key, bool absent, viz::allocator& allocator) {
  int result = -1;
  for (std::size_t n = 0; n < uri.getArgumentCount(); ++n) {
    const viz::string* k = uri.getKey(n);
    const viz::string* v = uri.getValue(n);
    if (k == nullptr || v == nullptr || Basis::strcasecmp(k->c_str(), key) != 0) continue;
    const char* value = v->c_str();
    int given = -1;
    if (isOneOf(value, {"1", "TRUE", "YES"})) given = 1;
    if (isOneOf(value, {"0", "FALSE", "NO"})) given = 0;
    if (given < 0) {
      viz::string message(allocator);
      message.append("invalid value '")
          .append(value)
          .append("' for property ")
          .append(key)
          .append(" (1, TRUE or YES for true, 0, FALSE or NO for false)");
      refuse(message);
    }
    if (result >= 0 && result != given) {
      viz::string message(allocator);
      message.append("conflicting values for property ").append(key).append(" (given more than once)");
      refuse(message);
    }
    result = given;
  }
  return result < 0 ? absent : result == 1;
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
    const char* name = singleArgument(uri, cSslHostNameInCertificate, allocator);
    if (name != nullptr && *name == '\0') {
      // An empty name would match an empty DNS entry of any certificate;
      // only "*" turns the host-name check off.
      viz::string message(allocator);
      message.append("empty value for property ")
          .append(cSslHostNameInCertificate)
          .append(" (a host name, or * for no host-name check)");
      refuse(message);
    }
    configuration->setTargetPrincipalName(name != nullptr ? name : host);
  }
  if (uri.getBooleanArgument(cSslExternalCreateSelfSignedCertificateIniStr, false)) {
    configuration->setExternalCreateSelfSignedCertificate(true);
  }
  return configuration;
}

}  // namespace Crypto
