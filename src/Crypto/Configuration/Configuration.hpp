#pragma once
// `Crypto::Configuration`: how a session is protected by TLS: the crypto
// provider, the key and trust stores, whether the server certificate is
// verified and which name it must carry, and whether a self-signed client
// certificate is made.
//
// This build has no crypto provider: selecting the external configuration
// fails with ErrorSSLConfiguration (300001), so a session that asks for
// encryption is refused before anything is sent in the clear. A
// configuration is used by one thread at a time.

#include "Crypto/Common/ErrorCodes.hpp"
#include "viz/base/smart_ptr.hpp"
#include "viz/base/string.hpp"

namespace viz {
class allocator;
class error_code;
}  // namespace viz


namespace Crypto {

class Configuration {
 public:
  // A new configuration on `allocator`, which must outlive it.
  static viz::smart_ptr<Configuration> create(viz::allocator& allocator);

  explicit Configuration(viz::allocator& allocator);
  Configuration(const Configuration&) = delete;
  Configuration& operator=(const Configuration&) = delete;

  // Selects provider and stores for external TLS contexts (each may be
  // null). Throws ErrorSSLConfiguration when no provider can be loaded.
  void setNewExternalConfiguration(const char* provider, const char* keyStore, const char* trustStore);
  void setExternalCertificateVerificationRequired(bool required) { m_verify = required; }
  void setTargetPrincipalName(const char* name);
  void setExternalCreateSelfSignedCertificate(bool create) { m_selfSigned = create; }

  bool isExternalCertificateVerificationRequired() const { return m_verify; }
  const viz::string& getTargetPrincipalName() const { return m_targetName; }
  bool getExternalCreateSelfSignedCertificate() const { return m_selfSigned; }

 private:
  bool m_verify = true;
  bool m_selfSigned = false;
  viz::string m_targetName;
};

}  // namespace Crypto
