#pragma once
// Crypto::ClientConfiguration: the crypto configuration of one encrypted
// server session. It starts from the default configuration's external
// stores, provider type and self-signed flag, with verification on and the
// external side invalid until setNewExternalConfiguration runs. Every
// external context request makes a new context; internal and system-PKI
// contexts are refused. Filled and used by one session.

#include <mutex>

#include "Crypto/Configuration/Configuration.hpp"

namespace Crypto {

class ClientConfiguration : public Configuration {
 public:
  explicit ClientConfiguration(viz::allocator& allocator);
  ClientConfiguration(const ClientConfiguration& other, viz::allocator& allocator);
  ~ClientConfiguration() override;

  ConfigurationHndl copy(viz::allocator& allocator) override;
  void reconfigure() override;
  void cleanup() override;
  SSL::ContextHndl getExternalSSLContext() override;
  // Both raise viz::runtime_error "Not Possible!".
  SSL::ContextHndl getInternalSSLContext() override;
  SSL::ContextHndl getSystemPKISSLContext() override;

 private:
  std::recursive_mutex m_contextMutex;
};

}  // namespace Crypto
