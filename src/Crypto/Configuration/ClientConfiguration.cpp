/*
 * Supplies the per-session kind of configuration, seeded from the process-wide default and asked
 * for external contexts. Seeding copies values but not validity, so setNewExternalConfiguration
 * has to succeed before the guarded getters and the context request work. Context creation itself
 * is left to the base class.
 */
#include "Crypto/Configuration/ClientConfiguration.hpp"

#include <new>

#include "Crypto/Common/Tracing.hpp"
#include "viz/base/stdexcept.hpp"

namespace Crypto {

ConfigurationHndl Configuration::create(viz::allocator& allocator) {
  ConfigurationHndl handle;
  new (handle, allocator, sizeof(ClientConfiguration)) ClientConfiguration(allocator);
  return handle;
}

ClientConfiguration::ClientConfiguration(viz::allocator& allocator) : Configuration(allocator) {
  const ConfigurationHndl defaults = Configuration::getConfiguration();
  // The default's guarded getters raise ErrorSSLConfiguration if its external side is invalid, and
  // construction then fails with that error.
  setExternalKeyStoreName(defaults->getExternalKeyStoreName());
  setExternalTrustStoreName(defaults->getExternalTrustStoreName());
  setProviderType(defaults->getProviderType());
  // Set outright, not taken from the default; the base constructor leaves this flag false.
  setExternalCertificateVerificationRequired(true);
  setExternalCreateSelfSignedCertificate(defaults->getExternalCreateSelfSignedCertificate());
}

// The mutex is not copied, so the copy locks independently of its source.
ClientConfiguration::ClientConfiguration(const ClientConfiguration& other, viz::allocator& allocator)
    : Configuration(other, allocator) {}

ClientConfiguration::~ClientConfiguration() = default;

ConfigurationHndl ClientConfiguration::copy(viz::allocator& allocator) {
  ConfigurationHndl handle;
  new (handle, allocator, sizeof(ClientConfiguration)) ClientConfiguration(*this, allocator);
  return handle;
}

void ClientConfiguration::reconfigure() {
  CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Trace_Interface,
               "ENTER virtual void Crypto::ClientConfiguration::reconfigure()");
  CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Trace_Interface, "  this=" << static_cast<const void*>(this));
  CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Trace_Interface,
               "EXIT  virtual void Crypto::ClientConfiguration::reconfigure()");
}

void ClientConfiguration::cleanup() {}

SSL::ContextHndl ClientConfiguration::getExternalSSLContext() {
  std::lock_guard<std::recursive_mutex> lock(m_contextMutex);
  // Takes the configured provider, so it raises while neither side is valid.
  return createContext(SSL::EXTERNAL, getAllocator());
}

SSL::ContextHndl ClientConfiguration::getInternalSSLContext() {
  throw viz::runtime_error(__FILE__, __LINE__, "Not Possible!");
}

SSL::ContextHndl ClientConfiguration::getSystemPKISSLContext() {
  throw viz::runtime_error(__FILE__, __LINE__, "Not Possible!");
}

}  // namespace Crypto
