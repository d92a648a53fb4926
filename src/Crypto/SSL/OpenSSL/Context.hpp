#pragma once
// Crypto::SSL::OpenSSL::Context: one library TLS context built from a crypto
// configuration (key file, trust file, verification, protocol range,
// options, cipher list), shared by the engines it makes. Immutable after
// initialize.

#include "Crypto/Provider/OpenSSL.hpp"
#include "Crypto/SSL/Context.hpp"

namespace Crypto {
namespace SSL {
namespace OpenSSL {

class Context : public SSL::Context {
 public:
  // The default cipher list when the configuration names none.
  static const char* const kDefaultCipherList;

  Context(const ConfigurationHndl& configuration, ContextType type, viz::allocator& allocator);
  ~Context() override;

  // Raises 300002/300003 (no library), 300011 (no context), 300010 (store
  // file missing or rejected, options or cipher list rejected).
  void initialize() override;
  // Raises 300012 when the engine cannot be made.
  EngineHndl createEngine(Engine::Type type, viz::allocator& allocator) override;
  Provider::Type getProviderType() const override { return Provider::TypeOpenSSL; }
  X509::CertificateStoreHndl getKeyStore() override { return m_hKeyStore; }
  void getErrorDescription(viz::string& text) override;

  Provider::ossl::SSL_CTX* getHandle() const { return m_Handle; }
  Provider::OpenSSL& getAPI() const { return m_API; }
  X509::CertificateStoreHndl getTrustStore() const { return m_hTrustStore; }
  bool verificationRequired() const;

  // The maker the configuration dispatches to for TypeOpenSSL.
  static void make(ContextHndl& context, const ConfigurationHndl& configuration, ContextType type,
                   viz::allocator& allocator);

 private:
  Provider::ossl::SSL_CTX* m_Handle;
  Provider::OpenSSL& m_API;
  X509::CertificateStoreHndl m_hKeyStore;
  X509::CertificateStoreHndl m_hTrustStore;
  viz::string m_KeyStoreName;
  viz::string m_TrustStoreName;
};

}  // namespace OpenSSL
}  // namespace SSL
}  // namespace Crypto
