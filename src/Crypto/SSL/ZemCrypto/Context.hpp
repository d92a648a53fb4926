#pragma once
// Crypto::SSL::ZemCrypto::Context: one TLS context of the closed crypto
// library's older interface built from a crypto configuration: its key
// store (a PSE, which also holds the trusted keys) and verification; the
// library's defaults choose versions and cipher suites. Built and
// initialised by one thread; afterwards only read, so engines may be made
// from several connections at once.

#include "Crypto/Provider/ZemCryptoLib.hpp"
#include "Crypto/SSL/Context.hpp"
#include "Crypto/SSL/ZemCrypto/Engine.hpp"

namespace Crypto {
namespace SSL {
namespace ZemCrypto {

class Context : public SSL::Context {
 public:
  // Chooses the key store (raises what the store raises); does not touch
  // the library context.
  Context(const ConfigurationHndl& configuration, ContextType type, viz::allocator& allocator);
  ~Context() override;

  // Raises 300005 (no library) or 300010 (a library call refused, with the
  // library's description).
  void initialize() override;
  // Raises 300012 when there is no library context or the engine fails.
  EngineHndl createEngine(Engine::Type type, viz::allocator& allocator) override;
  Provider::Type getProviderType() const override { return Provider::TypeZemCrypto; }
  X509::CertificateStoreHndl getKeyStore() override { return m_hKeyStore; }
  void getErrorDescription(viz::string& text) override;

  // Raises 300005 when the library is not loaded.
  Provider::ZemCryptoLib& getAPI();
  void* getHandle() const { return m_Handle; }

  // The maker the configuration dispatches to for TypeZemCrypto.
  static void make(ContextHndl& context, const ConfigurationHndl& configuration, ContextType type,
                   viz::allocator& allocator);

 private:
  [[noreturn]] void fail(void* handle);

  void* m_Handle;
  Provider::ZemCryptoLib& m_API;
  X509::CertificateStoreHndl m_hKeyStore;
};

}  // namespace ZemCrypto
}  // namespace SSL
}  // namespace Crypto
