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

// Calls take(value) for each value given for `key`, in any case, in the
// order the URI gives them.
template <class Take>
void eachValueOf(const TROBIX::ConnectionURI& uri, const char* key, Take&& take) {
  for (std::size_t n = 0; n < uri.getArgumentCount(); ++n) {
    const viz::string* k = uri.getKey(n);
    const viz::string* v = uri.getValue(n);
    if (k == nullptr || v == nullptr || Basis::strcasecmp(k->c_str(), key) != 0) continue;
    take(v->c_str());
  }
}

// A key given more than once, in one spelling or several, must say the same
// each time: a reader takes one of the values, and a spelling that says
// otherwise would go unseen, so the connect is refused with the key named,
// and the two values too when they are given (not null).
[[noreturn]] void refuseConflict(const char* key, const char* first, const char* second, viz::allocator& allocator) {
  viz::string message(allocator);
  message.append("conflicting values ");
  if (first != nullptr && second != nullptr)
    message.append("'").append(first).append("' and '").append(second).append("' ");
  message.append("for property ").append(key).append(" (given more than once)");
  refuse(message);
}

// The first value of `key`; null when it is not given.
const char* singleArgument(const TROBIX::ConnectionURI& uri, const char* key, viz::allocator& allocator) {
  const char* first = nullptr;
  eachValueOf(uri, key, [&](const char* value) {
    if (first == nullptr)
      first = value;
    else if (std::strcmp(first, value) != 0)
      refuseConflict(key, first, value, allocator);
  });
  return first;
}

// The switches that turn encryption or a certificate check on are read
// strictly: a typo, a padded or an empty value must not silently give a
// plain-text session or an unchecked peer, so only the listed words count and
// anything else refuses the connect with the key and the value named. Every
// spelling of the key counts, each value checked on its own; two words that
// mean the same do not conflict.
bool securitySwitch(const TROBIX::ConnectionURI& uri, const char* key, bool absent, viz::allocator& allocator) {
  int result = -1;
  eachValueOf(uri, key, [&](const char* value) {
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
    if (result >= 0 && result != given) refuseConflict(key, nullptr, nullptr, allocator);
    result = given;
  });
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
