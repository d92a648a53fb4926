#pragma once
// testsupport::FakeContext: a TLS context class for tests of context
// creation. Its maker is installed for a provider type with
// ScopedFakeContexts; the counters tell how many contexts were made,
// initialised and are alive, and the switches make the constructor or
// initialize raise. Single-threaded tests only.

#include <new>

#include "Crypto/Configuration/Configuration.hpp"
#include "Crypto/SSL/Context.hpp"
#include "Crypto/SSL/ContextFactory.hpp"
#include "viz/base/stdexcept.hpp"

namespace testsupport {

class FakeContext : public Crypto::SSL::Context {
 public:
  static int made;
  static int initialized;
  static int alive;
  static bool failConstruction;
  static bool failInitialize;

  FakeContext(const Crypto::ConfigurationHndl& configuration, Crypto::SSL::ContextType type, viz::allocator& a)
      : Crypto::SSL::Context(configuration, type, a) {
    if (failConstruction) viz::tThrow(viz::runtime_error(__FILE__, __LINE__, "context construction failed"));
    ++made;
    ++alive;
  }
  ~FakeContext() override { --alive; }

  static void make(Crypto::SSL::ContextHndl& context, const Crypto::ConfigurationHndl& configuration,
                   Crypto::SSL::ContextType type, viz::allocator& allocator) {
    new (context, allocator, sizeof(FakeContext)) FakeContext(configuration, type, allocator);
  }

  void initialize() override {
    ++initialized;
    if (failInitialize) viz::tThrow(viz::runtime_error(__FILE__, __LINE__, "context initialisation failed"));
  }
  Crypto::SSL::EngineHndl createEngine(Crypto::SSL::Engine::Type, viz::allocator&) override {
    return Crypto::SSL::EngineHndl();
  }
  Crypto::Provider::Type getProviderType() const override { return Crypto::Provider::TypeOpenSSL; }
  Crypto::X509::CertificateStoreHndl getKeyStore() override { return Crypto::X509::CertificateStoreHndl(); }
  void getErrorDescription(viz::string& text) override { text.clear(); }
};

inline int FakeContext::made = 0;
inline int FakeContext::initialized = 0;
inline int FakeContext::alive = 0;
inline bool FakeContext::failConstruction = false;
inline bool FakeContext::failInitialize = false;

// Installs FakeContext for `type` and resets the counters; puts the maker it
// replaced back.
class ScopedFakeContexts {
 public:
  explicit ScopedFakeContexts(Crypto::Provider::Type type = Crypto::Provider::TypeOpenSSL)
      : m_type(type), m_previous(Crypto::SSL::getContextMaker(type)) {
    FakeContext::made = FakeContext::initialized = FakeContext::alive = 0;
    FakeContext::failConstruction = FakeContext::failInitialize = false;
    Crypto::SSL::setContextMaker(type, &FakeContext::make);
  }
  ~ScopedFakeContexts() { Crypto::SSL::setContextMaker(m_type, m_previous); }
  ScopedFakeContexts(const ScopedFakeContexts&) = delete;
  ScopedFakeContexts& operator=(const ScopedFakeContexts&) = delete;

 private:
  Crypto::Provider::Type m_type;
  Crypto::SSL::ContextMaker m_previous;
};

}  // namespace testsupport
