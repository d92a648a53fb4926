#pragma once
// `Crypto::Configuration`: the one record of TLS settings: which crypto
// provider makes the contexts, the key and trust stores of the external and
// internal side, verification and host-name rules, cipher suites, protocol
// versions and a few flags. Abstract and reference counted (ConfigurationHndl);
// two kinds exist: the process-wide DefaultConfiguration and the per-session
// ClientConfiguration.
//
// Each side (external, internal) is valid or invalid; the store-name getters
// of an invalid side and getProviderType with neither side valid raise
// ErrorSSLConfiguration (300001) with the reason of the last invalidation.
// setNewExternalConfiguration and setNewInternalConfiguration never raise
// for bad input: they record the reason. A configuration is filled by one
// thread before it is shared; afterwards it is only read (the FIPS flag of
// the default configuration excepted). The base has no lock.

#include <atomic>

#include "Crypto/Common/ErrorCodes.hpp"
#include "Crypto/Configuration/ConfigurationHndl.hpp"
#include "Crypto/Provider/Type.hpp"
#include "Crypto/SSL/Context.hpp"
#include "Crypto/SSL/Types.hpp"
#include "viz/base/allocator.hpp"
#include "viz/base/handle.hpp"
#include "viz/base/string.hpp"

namespace TROBIX {
class ConnectionURI;
}  // namespace TROBIX

namespace Crypto {

class Configuration : public viz::allocated_refcounted {
 public:
  // The configuration keys; as connection-URI arguments they compare
  // without regard to case.
  static const char* const cSslEncrypt;
  static const char* const cSslCryptoProviderIniStr;
  static const char* const cSslExternalKeyStoreNameIniStr;
  static const char* const cSslExternalTrustStoreNameIniStr;
  static const char* const cSslExternalValidateCertificateIniStr;
  static const char* const cSslHostNameInCertificate;
  static const char* const cSslExternalCreateSelfSignedCertificateIniStr;
  static const char* const cSslExternalCipherSuitesIniStr;
  static const char* const cSslMinProtocolVersionIniStr;
  static const char* const cSslMaxProtocolVersionIniStr;
  static const char* const cSslExternalEnforceSsl;
  static const char* const cSslInternalKeyStoreNameIniStr;
  static const char* const cSslInternalTrustStoreNameIniStr;
  static const char* const cSslInternalValidateCertificateIniStr;

  explicit Configuration(viz::allocator& allocator);
  // Every setting, validity and reason included, into `allocator`.
  Configuration(const Configuration& other, viz::allocator& allocator);
  Configuration(const Configuration&) = delete;
  Configuration& operator=(const Configuration&) = delete;
  ~Configuration() override;

  // A new client configuration on `allocator` (which must outlive it),
  // seeded from the default configuration; its external side is invalid
  // until setNewExternalConfiguration runs.
  static ConfigurationHndl create(viz::allocator& allocator);
  // The process-wide default configuration, built on first use.
  static ConfigurationHndl getConfiguration();
  // The session layer's step for a connection URI: an empty handle unless
  // "ENCRYPT" is true, else a client configuration on `allocator` with the
  // URI's TLS arguments applied; `host` is the host the session connects to.
  // "ENCRYPT" and "sslValidateCertificate" take only 1, TRUE, YES, 0, FALSE
  // or NO (any case); any other value raises ErrorSSLConfiguration (300001)
  // naming the key and the value.
  static ConfigurationHndl createForConnection(const TROBIX::ConnectionURI& uri, const char* host,
                                               viz::allocator& allocator);

  virtual ConfigurationHndl copy(viz::allocator& allocator) = 0;
  virtual void reconfigure() = 0;
  virtual void cleanup() = 0;
  virtual SSL::ContextHndl getExternalSSLContext() = 0;
  virtual SSL::ContextHndl getInternalSSLContext() = 0;
  virtual SSL::ContextHndl getSystemPKISSLContext() = 0;

  // A new, initialised context of `provider` for `type` holding a handle to
  // this configuration; empty for a provider without a context class. A
  // context whose construction or initialisation raises is released first.
  SSL::ContextHndl createContext(Provider::Type provider, SSL::ContextType type, viz::allocator& allocator);
  SSL::ContextHndl createContext(SSL::ContextType type, viz::allocator& allocator);

  // ---- Guarded getters ----
  Provider::Type getProviderType() const;
  const char* getExternalKeyStoreName() const;
  const char* getExternalTrustStoreName() const;
  const char* getInternalKeyStoreName() const;
  const char* getInternalTrustStoreName() const;

  // ---- Plain getters ----
  const char* getTargetPrincipalName() const { return m_TargetPrincipalName.c_str(); }
  const char* getSystemPKIKeyStoreName() const { return m_SystemPKIKeyStoreName.c_str(); }
  const char* getExternalSSLCipherSuites() const { return m_ExternalSSLCipherSuites.c_str(); }
  const char* getInternalSSLCipherSuites() const { return m_InternalSSLCipherSuites.c_str(); }
  const char* getPathToQWDLKeyFiles() const { return m_PathToQWDLKeyFiles.c_str(); }
  bool externalCertificateVerificationRequired() const { return m_bExternalCertificateVerificationRequired; }
  bool internalCertificateVerificationrequired() const { return m_bInternalCertificateVerificationRequired; }
  bool getExternalCreateSelfSignedCertificate() const { return m_bExternalCreateSelfSignedCertificate; }
  bool getExternalEnforceSSL() const { return m_bExternalEnforceSSL; }
  bool ambcFipsEnabled() const { return m_bFipsEnabled.load(std::memory_order_acquire); }
  void getSSLVersions(SSL::ProtocolVersion& minVersion, SSL::ProtocolVersion& maxVersion) const;
  bool isExternalValid() const { return m_isExternalValid; }
  bool isInternalValid() const { return m_isInternalValid; }
  const char* getExceptionMessage() const { return m_exceptionMsg.c_str(); }

  // ---- Setters; each writes a Debug line on TRACE_CRYPTO first ----
  void setProviderType(Provider::Type type);
  // A null name empties the store name.
  void setExternalKeyStoreName(const char* name);
  void setExternalTrustStoreName(const char* name);
  void setInternalKeyStoreName(const char* name);
  void setInternalTrustStoreName(const char* name);
  void setSystemPKIKeyStoreName(const char* name);
  void setExternalSSLCipherSuites(const char* suites);
  void setInternalSSLCipherSuites(const char* suites);
  // A null name keeps the stored one.
  void setTargetPrincipalName(const char* name);
  void setPathToQWDLKeyFiles(const viz::string& path);
  void setExternalCertificateVerificationRequired(bool required);
  void setInternalCertificateVerificationRequired(bool required);
  void setExternalCreateSelfSignedCertificate(bool create);
  void setExternalEnforceSSL(bool enforce);
  void setAmbcFipsEnabled(bool enabled);
  // Stored without checking.
  void setSSLVersions(SSL::ProtocolVersion minVersion, SSL::ProtocolVersion maxVersion);
  // From the names "SSL30" (minimum only), "TLS10", "TLS11", "TLS12" and
  // "MAX" (maximum only); anything else, or a maximum below the minimum,
  // falls back to the defaults with an Error trace line.
  void setSSLVersions(const viz::string& minVersion, const viz::string& maxVersion);
  void setExternalValid();
  void setInternalValid();
  void setExternalInvalid(const viz::string& message);
  void setInternalInvalid(const viz::string& message);
  // Provider name ("ambrelcipher", "zemcrypto", "openssl"), key store and
  // trust store of a side; each may be null or empty.
  void setNewExternalConfiguration(const char* provider, const char* keyStore, const char* trustStore);
  void setNewInternalConfiguration(const char* provider, const char* keyStore, const char* trustStore);

 private:
  struct Side;
  void setNewConfiguration(const Side& side, const char* provider, const char* keyStore,
                           const char* trustStore);
  void setInvalid(bool& flag, const char* name, const viz::string& message);
  [[noreturn]] void throwInvalid(const char* getter) const;

  Provider::Type m_ProviderType;
  viz::string m_ExternalKeyStoreName;
  viz::string m_ExternalTrustStoreName;
  viz::string m_TargetPrincipalName;
  bool m_bExternalCertificateVerificationRequired;
  bool m_bExternalCreateSelfSignedCertificate;
  viz::string m_exceptionMsg;
  bool m_isExternalValid;
  viz::string m_InternalKeyStoreName;
  viz::string m_InternalTrustStoreName;
  bool m_bInternalCertificateVerificationRequired;
  bool m_isInternalValid;
  viz::string m_SystemPKIKeyStoreName;
  viz::string m_PathToQWDLKeyFiles;
  bool m_bExternalEnforceSSL;
  viz::string m_ExternalSSLCipherSuites;
  viz::string m_InternalSSLCipherSuites;
  SSL::ProtocolVersion m_minSSLVersion;
  SSL::ProtocolVersion m_maxSSLVersion;
  std::atomic<bool> m_bFipsEnabled;  // written by the library loader while shared
};

}  // namespace Crypto
