#pragma once
// Crypto::SSL::Ambrelcipher::Context: one TLS context of the closed crypto
// library built from a crypto configuration: its key store (a PSE, which
// also holds the trusted certificates), protocol range, verification and
// cipher suites. Built and initialised by one thread; afterwards only read,
// so engines may be made from several connections at once.

#include <cstdint>

#include "Crypto/Provider/AmbrelcipherLib.hpp"
#include "Crypto/SSL/Ambrelcipher/Engine.hpp"
#include "Crypto/SSL/Context.hpp"

namespace Crypto {
namespace SSL {
namespace Ambrelcipher {

class Context : public SSL::Context {
 public:
  // The suites when the configuration names none.
  static const char* const kDefaultCipherSuites;

  // Chooses the key store (raises what the store raises, 300005 without
  // the library); does not touch the library context.
  Context(const ConfigurationHndl& configuration, ContextType type, viz::allocator& allocator);
  ~Context() override;

  // Raises 300005 (no library) or 300010 (no key store, a library call
  // refused, with the call and the library's description).
  void initialize() override;
  // Raises 300012 when there is no library context or the engine fails.
  EngineHndl createEngine(Engine::Type type, viz::allocator& allocator) override;
  Provider::Type getProviderType() const override { return Provider::TypeAmbrelcipher; }
  X509::CertificateStoreHndl getKeyStore() override { return m_hKeyStore; }
  void getErrorDescription(viz::string& text) override;

  Provider::AmbrelcipherLib& getAPI();
  void* getHandle() const { return m_Handle; }
  // The library's protocol flag word for the configured range.
  std::uint32_t createVersionFlags();

  // The maker the configuration dispatches to for TypeAmbrelcipher.
  static void make(ContextHndl& context, const ConfigurationHndl& configuration, ContextType type,
                   viz::allocator& allocator);

 private:
  [[noreturn]] void fail(void* handle, const char* prefix, bool warning);

  void* m_Handle;
  Provider::AmbrelcipherLib& m_API;
  X509::CertificateStoreHndl m_hKeyStore;
  Util m_Util;
};

}  // namespace Ambrelcipher
}  // namespace SSL
}  // namespace Crypto
