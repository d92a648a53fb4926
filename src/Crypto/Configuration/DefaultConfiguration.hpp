#pragma once
// Crypto::DefaultConfiguration: the process-wide crypto configuration, built
// once on the first Configuration::getConfiguration() from the real user's
// home directory (PEM stores), ZEM_RETRIEVAL_PATH (internal stores), QORVDIR
// (the maker's crypto library and its PSE stores, when one loads) and the
// global directory (key files of the secure store). Its provider type is the
// provider of the whole process. It caches one external and one internal
// TLS context.
//
// Locks: the initialisation lock is recursive and taken before the lock of
// the stored handle; a provider's initialisation asks for the default again
// on the same thread and finds the published, partly filled object. Context
// creation runs under m_contextMutex and may take the initialisation lock
// inside, never the reverse. cleanup may run only while nobody else asks
// this configuration for a context. Nothing is read again after the first
// initialisation, and the object lives until the process ends.

#include <mutex>

#include "Crypto/Configuration/Configuration.hpp"

namespace Crypto {

class DefaultConfiguration : public Configuration {
 public:
  explicit DefaultConfiguration(viz::allocator& allocator);
  DefaultConfiguration(const DefaultConfiguration& other, viz::allocator& allocator);
  ~DefaultConfiguration() override;

  // The published default, initialised on first call.
  static ConfigurationHndl getInstance();
  // A copy of the stored handle (empty before initialisation).
  static ConfigurationHndl getConfigurationHndl();
  // Makes `configuration` the published default.
  static void setConfigurationHndl(const ConfigurationHndl& configuration);

  ConfigurationHndl copy(viz::allocator& allocator) override;
  void reconfigure() override;
  void cleanup() override;
  SSL::ContextHndl getExternalSSLContext() override;
  SSL::ContextHndl getInternalSSLContext() override;
  // A new context per call; no other context type's cache is handed out.
  SSL::ContextHndl getSystemPKISSLContext() override;

 private:
  static ConfigurationHndl initialize();
  SSL::ContextHndl getCachedContext(SSL::ContextHndl& slot, SSL::ContextType type);

  SSL::ContextHndl m_hExternalContext;  // guarded by m_contextMutex; read without it once set
  SSL::ContextHndl m_hInternalContext;
  std::recursive_mutex m_contextMutex;
};

// The home directory of the process's real user, from the password
// database; empty when no entry matches.
void homeDirectoryOfRealUser(viz::string& home);

}  // namespace Crypto
