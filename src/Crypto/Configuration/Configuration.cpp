/*
 * Holds the TLS settings, decides whether each side of them is usable, and makes contexts from
 * them. Settings arrive through plain setters, which leave validity alone, or through
 * setNewConfiguration, which checks provider and stores together and then marks one side valid or
 * records a reason. Guarded getters turn an invalid side into an error carrying that reason. Both
 * sides share one provider type and one reason text, so the latest call that writes either decides
 * it for both. Context creation hands this object to the maker of the provider.
 */
#include "Crypto/Configuration/Configuration.hpp"

#include <cstring>

#include "Crypto/Common/Tracing.hpp"
#include "Crypto/Provider/Provider.hpp"
#include "Crypto/SSL/ContextFactory.hpp"

namespace Crypto {

const char* const Configuration::cSslEncrypt = "ENCRYPT";
const char* const Configuration::cSslCryptoProviderIniStr = "sslCryptoProvider";
const char* const Configuration::cSslExternalKeyStoreNameIniStr = "sslKeyStore";
const char* const Configuration::cSslExternalTrustStoreNameIniStr = "sslTrustStore";
const char* const Configuration::cSslExternalValidateCertificateIniStr = "sslValidateCertificate";
const char* const Configuration::cSslHostNameInCertificate = "sslHostNameInCertificate";
const char* const Configuration::cSslExternalCreateSelfSignedCertificateIniStr = "sslCreateSelfSignedCertificate";
const char* const Configuration::cSslExternalCipherSuitesIniStr = "sslCipherSuites";
const char* const Configuration::cSslMinProtocolVersionIniStr = "sslMinProtocolVersion";
const char* const Configuration::cSslMaxProtocolVersionIniStr = "sslMaxProtocolVersion";
const char* const Configuration::cSslExternalEnforceSsl = "sslEnforce";
const char* const Configuration::cSslInternalKeyStoreNameIniStr = "sslInternalKeyStore";
const char* const Configuration::cSslInternalTrustStoreNameIniStr = "sslInternalTrustStore";
const char* const Configuration::cSslInternalValidateCertificateIniStr = "sslInternalValidateCertificate";

// What differs between the external and the internal side of
// setNewExternalConfiguration / setNewInternalConfiguration.
struct Configuration::Side {
  // Start of the trace line; the provider name is appended directly.
  const char* traceIntro;
  bool withLoadError;  // the Ambrelcipher message names the library's load error
  // Reason recorded when a key store is given but the provider or the trust store is not.
  const char* keyWithoutTrust;
  // Reason recorded when a trust store is given without a key store.
  const char* trustWithoutKey;
  // Pointers to members, so that one routine can write the names of either side through this->*.
  viz::string Configuration::*keyStore;
  viz::string Configuration::*trustStore;
  // Names for the trace lines: the shared routine writes the members directly, yet its trace reads
  // as if the public setters had run.
  const char* keySetter;
  const char* trustSetter;
  // The validity flag of this side, reached in the same way as the names.
  bool Configuration::*valid;
  const char* validName;
  const char* invalidName;
};

namespace {

// Keeps null out of the string and stream calls, which need a real C string.
const char* orEmpty(const char* text) { return text != nullptr ? text : ""; }
// Null and "" both count as not given.
bool present(const char* text) { return text != nullptr && text[0] != '\0'; }

// Common body of the text setters. A null name is traced and stored as empty text, so a setter
// that must keep the old value has to return before calling this.
void storeName(viz::string& member, const char* setter, const char* name) {
  CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Trace_Debug, setter << "=" << orEmpty(name));
  member.assign(orEmpty(name));
}

void storeFlag(bool& member, const char* setter, bool value) {
  CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Trace_Debug, setter << "=" << (value ? 1 : 0));
  member = value;
}

}  // namespace

// Starts with both sides invalid, so the guarded getters raise until a side is made valid.
// Verification starts off for the external side and on for the internal one; the protocol range
// starts as TLS10 up to HIGHEST_AVAILABLE, the same pair the text form of setSSLVersions falls
// back to.
Configuration::Configuration(viz::allocator& allocator)
    : viz::allocated_refcounted(allocator),
      m_ProviderType(Provider::TypeOpenSSL),
      m_ExternalKeyStoreName(allocator),
      m_ExternalTrustStoreName(allocator),
      m_TargetPrincipalName(allocator),
      m_bExternalCertificateVerificationRequired(false),
      m_bExternalCreateSelfSignedCertificate(false),
      m_exceptionMsg(allocator),
      m_isExternalValid(false),
      m_InternalKeyStoreName(allocator),
      m_InternalTrustStoreName(allocator),
      m_bInternalCertificateVerificationRequired(true),
      m_isInternalValid(false),
      m_SystemPKIKeyStoreName(allocator),
      m_PathToQWDLKeyFiles(allocator),
      m_bExternalEnforceSSL(false),
      m_ExternalSSLCipherSuites(allocator),
      m_InternalSSLCipherSuites(allocator),
      m_minSSLVersion(SSL::TLS10),
      m_maxSSLVersion(SSL::HIGHEST_AVAILABLE),
      m_bFipsEnabled(false) {}

// The strings are rebuilt on the given allocator, and the base is built from that allocator rather
// than from the source object. The atomic flag cannot be copied as a member, so its value is
// loaded; relaxed order is enough because no other data is read on the strength of it. A new
// member must be added here by hand, or copies silently get its default.
Configuration::Configuration(const Configuration& o, viz::allocator& allocator)
    : viz::allocated_refcounted(allocator),
      m_ProviderType(o.m_ProviderType),
      m_ExternalKeyStoreName(o.m_ExternalKeyStoreName, allocator),
      m_ExternalTrustStoreName(o.m_ExternalTrustStoreName, allocator),
      m_TargetPrincipalName(o.m_TargetPrincipalName, allocator),
      m_bExternalCertificateVerificationRequired(o.m_bExternalCertificateVerificationRequired),
      m_bExternalCreateSelfSignedCertificate(o.m_bExternalCreateSelfSignedCertificate),
      m_exceptionMsg(o.m_exceptionMsg, allocator),
      m_isExternalValid(o.m_isExternalValid),
      m_InternalKeyStoreName(o.m_InternalKeyStoreName, allocator),
      m_InternalTrustStoreName(o.m_InternalTrustStoreName, allocator),
      m_bInternalCertificateVerificationRequired(o.m_bInternalCertificateVerificationRequired),
      m_isInternalValid(o.m_isInternalValid),
      m_SystemPKIKeyStoreName(o.m_SystemPKIKeyStoreName, allocator),
      m_PathToQWDLKeyFiles(o.m_PathToQWDLKeyFiles, allocator),
      m_bExternalEnforceSSL(o.m_bExternalEnforceSSL),
      m_ExternalSSLCipherSuites(o.m_ExternalSSLCipherSuites, allocator),
      m_InternalSSLCipherSuites(o.m_InternalSSLCipherSuites, allocator),
      m_minSSLVersion(o.m_minSSLVersion),
      m_maxSSLVersion(o.m_maxSSLVersion),
      m_bFipsEnabled(o.m_bFipsEnabled.load(std::memory_order_relaxed)) {}

Configuration::~Configuration() = default;

// ---- Guarded getters ----

void Configuration::throwInvalid(const char* getter) const {
  // The trace line names the getter, which the raised error does not carry.
  CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Trace_Error, "Configuration::" << getter << ": " << m_exceptionMsg.c_str());
  throwError(__FILE__, __LINE__, Crypto__ErrorSSLConfiguration(), m_exceptionMsg.c_str());
}

Provider::Type Configuration::getProviderType() const {
  // One provider type serves both sides, so a single valid side is enough to read it.
  if (!m_isExternalValid && !m_isInternalValid) throwInvalid("getProviderType");
  return m_ProviderType;
}

const char* Configuration::getExternalKeyStoreName() const {
  if (!m_isExternalValid) throwInvalid("getExternalKeyStoreName");
  // Points into the member string: copy the text if it has to outlast the next change of the name
  // or this object.
  return m_ExternalKeyStoreName.c_str();
}

const char* Configuration::getExternalTrustStoreName() const {
  if (!m_isExternalValid) throwInvalid("getExternalTrustStoreName");
  return m_ExternalTrustStoreName.c_str();
}

const char* Configuration::getInternalKeyStoreName() const {
  if (!m_isInternalValid) throwInvalid("getInternalKeyStoreName");
  return m_InternalKeyStoreName.c_str();
}

const char* Configuration::getInternalTrustStoreName() const {
  if (!m_isInternalValid) throwInvalid("getInternalTrustStoreName");
  return m_InternalTrustStoreName.c_str();
}

// Unguarded: the limits have usable values from construction on, whatever the state of the sides.
void Configuration::getSSLVersions(SSL::ProtocolVersion& minVersion, SSL::ProtocolVersion& maxVersion) const {
  minVersion = m_minSSLVersion;
  maxVersion = m_maxSSLVersion;
}

// ---- Setters ----

void Configuration::setProviderType(Provider::Type type) {
  CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Trace_Debug, "setProviderType=" << static_cast<int>(type));
  m_ProviderType = type;
}

// Changes the name but not the validity of the side. ClientConfiguration relies on this when it
// seeds the names while its external side stays invalid.
void Configuration::setExternalKeyStoreName(const char* name) {
  storeName(m_ExternalKeyStoreName, "setExternalKeyStoreName", name);
}
void Configuration::setExternalTrustStoreName(const char* name) {
  storeName(m_ExternalTrustStoreName, "setExternalTrustStoreName", name);
}
void Configuration::setInternalKeyStoreName(const char* name) {
  storeName(m_InternalKeyStoreName, "setInternalKeyStoreName", name);
}
void Configuration::setInternalTrustStoreName(const char* name) {
  storeName(m_InternalTrustStoreName, "setInternalTrustStoreName", name);
}
void Configuration::setSystemPKIKeyStoreName(const char* name) {
  storeName(m_SystemPKIKeyStoreName, "setSystemPKIKeyStoreName", name);
}
void Configuration::setExternalSSLCipherSuites(const char* suites) {
  storeName(m_ExternalSSLCipherSuites, "setExternalSSLCipherSuites", suites);
}
void Configuration::setInternalSSLCipherSuites(const char* suites) {
  storeName(m_InternalSSLCipherSuites, "setInternalSSLCipherSuites", suites);
}

void Configuration::setTargetPrincipalName(const char* name) {
  // Returns before the trace line, so an absent name leaves neither a change nor a trace. An
  // empty, non-null name does clear the stored one.
  if (name == nullptr) return;
  storeName(m_TargetPrincipalName, "setTargetPrincipalName", name);
}

void Configuration::setPathToQWDLKeyFiles(const viz::string& path) {
  storeName(m_PathToQWDLKeyFiles, "setPathToQWDLKeyFiles", path.c_str());
}

void Configuration::setExternalCertificateVerificationRequired(bool required) {
  storeFlag(m_bExternalCertificateVerificationRequired, "setExternalCertificateVerificationRequired", required);
}
void Configuration::setInternalCertificateVerificationRequired(bool required) {
  storeFlag(m_bInternalCertificateVerificationRequired, "setInternalCertificateVerificationRequired", required);
}
void Configuration::setExternalCreateSelfSignedCertificate(bool create) {
  storeFlag(m_bExternalCreateSelfSignedCertificate, "setExternalCreateSelfSignedCertificate", create);
}
void Configuration::setExternalEnforceSSL(bool enforce) {
  storeFlag(m_bExternalEnforceSSL, "setExternalEnforceSSL", enforce);
}
void Configuration::setAmbcFipsEnabled(bool enabled) {
  CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Trace_Debug, "setAmbcFipsEnabled=" << (enabled ? 1 : 0));
  // Pairs with the acquire load in ambcFipsEnabled(), since this flag may change while other
  // threads read the configuration. storeFlag takes a plain bool and cannot be used for it.
  m_bFipsEnabled.store(enabled, std::memory_order_release);
}

void Configuration::setSSLVersions(SSL::ProtocolVersion minVersion, SSL::ProtocolVersion maxVersion) {
  CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Trace_Debug,
               "setSSLVersions min=" << static_cast<int>(minVersion) << ", max=" << static_cast<int>(maxVersion));
  m_minSSLVersion = minVersion;
  m_maxSSLVersion = maxVersion;
}

namespace {

// One row of a lookup table: the configured text and the version it selects.
struct VersionName {
  const char* name;
  SSL::ProtocolVersion version;
};

// Answers whether `text` is one of `names`, storing its version.
bool parseVersion(const viz::string& text, const VersionName* names, std::size_t count,
                  SSL::ProtocolVersion& version) {
  // The comparison is exact and minds case. Without a match `version` is left untouched, so the
  // caller's preset value stands; "tls12" for example finds no row.
  for (std::size_t i = 0; i < count; ++i) {
    if (std::strcmp(text.c_str(), names[i].name) == 0) {
      version = names[i].version;
      return true;
    }
  }
  return false;
}

}  // namespace

// The two texts are parsed separately, then checked as a pair. With "SSL30" and "abc" only the
// maximum falls back, giving SSL30 to HIGHEST_AVAILABLE. With "TLS12" and "TLS11" both parse, but
// the range is reversed, so both fall back to TLS10 and HIGHEST_AVAILABLE.
void Configuration::setSSLVersions(const viz::string& minText, const viz::string& maxText) {
  // Two tables because the accepted names differ: "MAX" is no minimum and "SSL30" is no maximum.
  static const VersionName kMin[] = {
      {"SSL30", SSL::SSL30}, {"TLS10", SSL::TLS10}, {"TLS11", SSL::TLS11}, {"TLS12", SSL::TLS12}};
  static const VersionName kMax[] = {
      {"TLS10", SSL::TLS10}, {"TLS11", SSL::TLS11}, {"TLS12", SSL::TLS12}, {"MAX", SSL::HIGHEST_AVAILABLE}};
  // The fallbacks; parseVersion overwrites them only on a match.
  SSL::ProtocolVersion minVersion = SSL::TLS10;
  SSL::ProtocolVersion maxVersion = SSL::HIGHEST_AVAILABLE;
  // The 4 is the number of rows in the table and must change with it, here and for the maximum.
  if (!parseVersion(minText, kMin, 4, minVersion)) {
    CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Trace_Error,
                 "invalid SSL min Version (" << minText.c_str() << ") - using default (TLS10)");
  }
  if (!parseVersion(maxText, kMax, 4, maxVersion)) {
    CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Trace_Error,
                 "invalid SSL max Version (" << maxText.c_str() << ") - using default (MAX)");
  }
  // Compares enumerator values, so these have to rise from the oldest protocol to
  // HIGHEST_AVAILABLE. Equal limits pass and pin a single version.
  if (maxVersion < minVersion) {
    CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Trace_Error,
                 "SSL Version configuration is not valid (" << static_cast<int>(minVersion) << " - "
                                                            << static_cast<int>(maxVersion)
                                                            << ") - using defaults (TLS10 - MAX)");
    // Both limits are replaced even if just one was mistyped, as nothing tells which of the two
    // was meant.
    minVersion = SSL::TLS10;
    maxVersion = SSL::HIGHEST_AVAILABLE;
  }
  // Overload resolution picks the enum form, which traces and stores the pair.
  setSSLVersions(minVersion, maxVersion);
}

void Configuration::setExternalValid() {
  CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Trace_Debug, "setExternalValid");
  // The last reason is not cleared, so getExceptionMessage() may still return old text; ask
  // isExternalValid() for the state.
  m_isExternalValid = true;
}

void Configuration::setInternalValid() {
  CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Trace_Debug, "setInternalValid");
  m_isInternalValid = true;
}

// Takes the flag by reference so that either side can use it. The stored names and provider stay
// as they are; what changes is whether the guarded getters hand them out. The reason replaces an
// earlier one, including one recorded for the other side.
void Configuration::setInvalid(bool& flag, const char* name, const viz::string& message) {
  CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Trace_Debug, name);
  flag = false;
  m_exceptionMsg.assign(message.c_str(), message.size());
}

void Configuration::setExternalInvalid(const viz::string& message) {
  setInvalid(m_isExternalValid, "setExternalInvalid", message);
}

void Configuration::setInternalInvalid(const viz::string& message) {
  setInvalid(m_isInternalValid, "setInternalInvalid", message);
}

void Configuration::setNewExternalConfiguration(const char* provider, const char* keyStore,
                                                const char* trustStore) {
  // Filled by position, so the order must follow the fields of Side; several neighbours share a
  // type, and a swap would still compile. Built once, and free of per-object data because it holds
  // member pointers instead of addresses.
  static const Side kExternal = {
      "Setting external SSL configuration: type=",
      true,
      "sslCryptoProvider and sslTrustStoreName must be set if sslKeyStoreName is specified",
      "sslCryptoProvider and sslKeyStoreName must be set if sslTrustStoreName is specified",
      &Configuration::m_ExternalKeyStoreName,
      &Configuration::m_ExternalTrustStoreName,
      "setExternalKeyStoreName",
      "setExternalTrustStoreName",
      &Configuration::m_isExternalValid,
      "setExternalValid",
      "setExternalInvalid"};
  setNewConfiguration(kExternal, provider, keyStore, trustStore);
}

void Configuration::setNewInternalConfiguration(const char* provider, const char* keyStore,
                                                const char* trustStore) {
  // Same order as in the external table. With false in second place, a failed Ambrelcipher load is
  // reported without the library's own error text.
  static const Side kInternal = {
      "Setting internal SSL configuration: type=",
      false,
      "sslCryptoProvider and sslInternalTrustStoreName must be set if sslInternalKeyStoreName is specified",
      "sslCryptoProvider and sslInternalKeyStoreName must be set if sslInternalTrustStoreName is specified",
      &Configuration::m_InternalKeyStoreName,
      &Configuration::m_InternalTrustStoreName,
      "setInternalKeyStoreName",
      "setInternalTrustStoreName",
      &Configuration::m_isInternalValid,
      "setInternalValid",
      "setInternalInvalid"};
  setNewConfiguration(kInternal, provider, keyStore, trustStore);
}

// Works in three steps: provider, stores, validity. Values are stored as they are accepted and not
// rolled back on failure. With "openssl", "k.pem" and a null trust store, the provider type and
// key store are already changed when the side becomes invalid. With all three absent the side
// becomes valid on the values it already had.
void Configuration::setNewConfiguration(const Side& side, const char* provider, const char* keyStore,
                                        const char* trustStore) {
  CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Trace_Info,
               side.traceIntro << orEmpty(provider) << ", keyStoreName=" << orEmpty(keyStore)
                               << ", trustStoreName=" << orEmpty(trustStore));
  viz::string message(getAllocator());
  // Tells whether this call named a provider; a type set earlier does not count for the store
  // check below.
  bool providerSet = false;
  if (present(provider)) {
    // Names are matched exactly, so "OpenSSL" ends up in the unknown branch.
    if (std::strcmp(provider, "ambrelcipher") == 0 || std::strcmp(provider, "zemcrypto") == 0) {
      // The first letter is enough, as just two names get here and they start with 'a' and 'z'.
      const bool ambrelcipher = provider[0] == 'a';
      const Provider::Type type = ambrelcipher ? Provider::TypeAmbrelcipher : Provider::TypeZemCrypto;
      // A provider that does not exist in this build counts as one whose
      // library fails to load.
      Provider::Provider* instance = Provider::Provider::getInstance(type);
      // The null test must come first, because the second operand calls through the pointer.
      if (instance == nullptr || !instance->initialize()) {
        message.append("crypto provider '").append(provider).append("' not available");
        if (ambrelcipher && side.withLoadError) {
          // Without an instance there is nobody to ask, and the text ends in "unknown": "crypto
          // provider 'ambrelcipher' not available: unknown". For "zemcrypto" it ends after "not
          // available".
          const char* loadError = instance != nullptr ? instance->getLoadErrorFromCryptoLib() : nullptr;
          message.append(": ").append(loadError != nullptr ? loadError : "unknown");
        }
        setInvalid(this->*side.valid, side.invalidName, message);
        // Leaves before the type is stored, so the earlier provider type remains, and the store
        // arguments are not looked at.
        return;
      }
      // Stored after the library has initialised. The type belongs to both sides, so naming a
      // provider for one side changes it for the other too.
      setProviderType(type);
      providerSet = true;
    } else if (std::strcmp(provider, "openssl") == 0) {
      // Accepted by name alone; unlike the two above, no provider instance is fetched or
      // initialised here.
      setProviderType(Provider::TypeOpenSSL);
      providerSet = true;
    } else {
      // For "nope" the reason reads: unknown crypto provider 'nope'.
      message.append("unknown crypto provider '").append(provider).append("'");
      setInvalid(this->*side.valid, side.invalidName, message);
      return;
    }
  }
  if (present(keyStore)) {
    // Stored before the check, so the name is kept even if the side turns out invalid.
    storeName(this->*side.keyStore, side.keySetter, keyStore);
    // A key store needs its trust store and a provider named in the same call. "k.pem" and "t.pem"
    // without a provider are refused even if the type was set before.
    if (providerSet && present(trustStore)) {
      storeName(this->*side.trustStore, side.trustSetter, trustStore);
    } else {
      message.assign(side.keyWithoutTrust);
      setInvalid(this->*side.valid, side.invalidName, message);
      return;
    }
  } else if (present(trustStore)) {
    // Reached without a key store. A trust store alone is incomplete even with a provider, so this
    // path ends invalid.
    storeName(this->*side.trustStore, side.trustSetter, trustStore);
    message.assign(side.trustWithoutKey);
    setInvalid(this->*side.valid, side.invalidName, message);
    return;
  }
  CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Trace_Debug, side.validName);
  // Reached with both stores and a provider, or with no store at all; then the stored names stay
  // as they were.
  this->*side.valid = true;
}

// ---- Context creation ----

SSL::ContextHndl Configuration::createContext(Provider::Type provider, SSL::ContextType type,
                                              viz::allocator& allocator) {
  // The handle passed on to the context maker; it also keeps this object alive during the call.
  // The object must therefore already be owned through a handle, not live on the stack.
  const ConfigurationHndl self(this);
  SSL::ContextHndl context;
  SSL::ContextMaker maker = nullptr;
  // Types outside these three are not looked up and end with the empty handle below.
  if (provider == Provider::TypeOpenSSL || provider == Provider::TypeAmbrelcipher ||
      provider == Provider::TypeZemCrypto) {
    maker = SSL::getContextMaker(provider);
  }
  // Nothing is raised here, so callers have to test is_valid() before using the result.
  if (maker == nullptr) return context;
  // Fills `context` by reference. Initialisation is a separate, later step, so the new context
  // already has an owner if that step raises.
  maker(context, self, type, allocator);
  // A context that fails to initialise goes with this handle.
  if (context.is_valid()) context->initialize();
  return context;
}

SSL::ContextHndl Configuration::createContext(SSL::ContextType type, viz::allocator& allocator) {
  // Goes through the guarded getter: with neither side valid it raises 300001 before a maker is
  // looked up. The other overload takes its provider from the caller and skips this check.
  return createContext(getProviderType(), type, allocator);
}

}  // namespace Crypto
