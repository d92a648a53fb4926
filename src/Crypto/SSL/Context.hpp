#pragma once
// Crypto::SSL::Context: the TLS context of one configuration, context type
// and provider (key store, cipher suites, protocol versions, engine
// factory). Made and initialised by the configuration; shared by engines
// through counted handles (ContextHndl). ContextHelper tells engines whether
// the context type asks for certificate verification.

#include "Crypto/Configuration/ConfigurationHndl.hpp"
#include "Crypto/Provider/Type.hpp"
#include "Crypto/SSL/Engine.hpp"
#include "Crypto/SSL/Types.hpp"
#include "Crypto/X509/CertificateStore.hpp"
#include "viz/base/allocator.hpp"
#include "viz/base/handle.hpp"
#include "viz/base/string.hpp"

namespace Crypto {
namespace SSL {

class Context : public viz::allocated_refcounted {
 public:
  // Holds its own reference on `configuration`.
  Context(const ConfigurationHndl& configuration, ContextType type, viz::allocator& allocator);
  ~Context() override;

  // Builds the provider's library context from the configuration; raises on
  // failure.
  virtual void initialize() = 0;
  // A new, initialised engine of the role, or an empty handle.
  virtual EngineHndl createEngine(Engine::Type type, viz::allocator& allocator) = 0;
  virtual Provider::Type getProviderType() const = 0;
  virtual X509::CertificateStoreHndl getKeyStore() = 0;
  virtual void getErrorDescription(viz::string& text) = 0;

  // A new reference to the configuration the context was built from.
  ConfigurationHndl getConfiguration() const;
  ContextType getContextType() const { return m_ContextType; }

 private:
  ConfigurationHndl m_hConfiguration;
  ContextType m_ContextType;
};

struct ContextHelper {
  // EXTERNAL: the external verification flag; every other type: the
  // internal one.
  static bool certificateVerificationRequired(const Configuration& configuration, ContextType type);
};

}  // namespace SSL
}  // namespace Crypto
