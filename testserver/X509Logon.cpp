#include "X509Logon.hpp"

#include <cstdint>
#include <cstring>
#include <list>

#include "Authentication/Manager/MethodX509Internal.hpp"
#include "Crypto/Configuration/Configuration.hpp"
#include "Crypto/Provider/OpenSSL.hpp"
#include "Crypto/X509/OpenSSL/Certificate.hpp"
#include "viz/base/allocator.hpp"
#include "viz/base/new.hpp"

namespace TestServer {

namespace {

viz::allocator& alloc() { return viz::allocator::global_allocator(); }

std::string orEmpty(const char* text) { return text != nullptr ? text : ""; }

// Points the default configuration's external stores at the files and drops
// its cached contexts, so that the next trust-store request reads them.
void useStores(const std::string& keyFile, const std::string& trustFile) {
  const Crypto::ConfigurationHndl defaults = Crypto::Configuration::getConfiguration();
  defaults->setExternalKeyStoreName(keyFile.c_str());
  defaults->setExternalTrustStoreName(trustFile.c_str());
  defaults->cleanup();
}

}  // namespace

// A list, so that a chain's address never moves while it is registered.
struct X509Trust::Chains {
  std::list<Authentication::MethodX509Internal::Chain> held;
};

X509Trust::X509Trust(const std::string& keyFile, const std::string& trustFile) : m_chains(new Chains) {
  const Crypto::ConfigurationHndl defaults = Crypto::Configuration::getConfiguration();
  m_oldKeyFile = orEmpty(defaults->getExternalKeyStoreName());
  m_oldTrustFile = orEmpty(defaults->getExternalTrustStoreName());
  useStores(keyFile, trustFile);
}

X509Trust::~X509Trust() {
  for (const Authentication::MethodX509Internal::Chain& chain : m_chains->held)
    Authentication::MethodX509Internal::unregisterChain(&chain);
  m_chains.reset();
  useStores(m_oldKeyFile, m_oldTrustFile);
}

std::vector<unsigned char> X509Trust::addChain(const std::string& pemFile) {
  Crypto::Provider::OpenSSL& api = Crypto::Provider::OpenSSL::getInstance();
  if (!Crypto::Provider::OpenSSL::isInitialized()) return {};
  Authentication::MethodX509Internal::Chain chain(alloc());
  Crypto::Provider::ossl::BIO* bio = api.BIO_new_file(pemFile.c_str(), "r");
  if (bio == nullptr) {
    api.ERR_clear_error();
    return {};
  }
  for (;;) {
    Crypto::Provider::ossl::X509* x = api.PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
    if (x == nullptr) break;
    Crypto::X509::CertificateHndl handle;
    new (handle, alloc(), sizeof(Crypto::X509::OpenSSL::Certificate))
        Crypto::X509::OpenSSL::Certificate(x, api, alloc());
    chain.push_back(handle);
  }
  // The end of the file leaves a "no start line" error behind.
  api.ERR_clear_error();
  // BIO_free's result says only whether the object existed; it did.
  static_cast<void>(api.BIO_free(bio));
  if (chain.empty()) return {};

  std::lock_guard<std::mutex> lock(m_mutex);
  m_chains->held.push_back(chain);
  const Authentication::MethodX509Internal::Chain* registered = &m_chains->held.back();
  Authentication::MethodX509Internal::registerChain(registered);
  const std::uint64_t address = reinterpret_cast<std::uintptr_t>(registered);
  std::vector<unsigned char> reference(sizeof address);
  std::memcpy(reference.data(), &address, sizeof address);
  return reference;
}

}  // namespace TestServer
