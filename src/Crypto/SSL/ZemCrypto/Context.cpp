/*
 * Builds one library TLS context from a crypto configuration and hands out the engines that run on
 * it. The constructor only picks and opens a key store; initialize() then creates the library
 * context, binds the store's PSE to it and sets the verify mode. createEngine() refuses to work
 * until that has succeeded. A library call that is refused on the way goes through fail(), which
 * turns the library's printed error text into a raised error.
 */
#include "Crypto/SSL/ZemCrypto/Context.hpp"

#include <new>

#include "Crypto/Common/ErrorCodes.hpp"
#include "Crypto/Common/Tracing.hpp"
#include "Crypto/Configuration/Configuration.hpp"

namespace Crypto {
namespace SSL {
namespace ZemCrypto {

namespace {
const std::uint16_t kContextVersion = 768;
const int kOlderInterface = 1;
const int kVerifyPeer = 3;
const int kVerifyNone = 0;
}  // namespace

Context::Context(const ConfigurationHndl& configuration, ContextType type, viz::allocator& allocator)
    : SSL::Context(configuration, type, allocator),
      m_Handle(nullptr),
      m_API(*Provider::ZemCryptoLib::getInstance()) {
  const Configuration& config = *configuration;
  // Any type other than INTERNAL and SMART_DATA_ACCESS falls through to the external key store.
  const char* name = type == INTERNAL            ? config.getInternalKeyStoreName()
                     : type == SMART_DATA_ACCESS ? config.getSystemPKIKeyStoreName()
                                                 : config.getExternalKeyStoreName();
  m_hKeyStore = X509::CertificateStore::createInstance(Provider::TypeZemCrypto, name, allocator);
}

Context::~Context() {
  // The free function belongs to the library, so it is called only while the library is still
  // initialised.
  if (m_Handle != nullptr && m_API.isInitialized()) m_API.SSL_CTX_free(m_Handle);
}

void Context::make(ContextHndl& context, const ConfigurationHndl& configuration, ContextType type,
                   viz::allocator& allocator) {
  new (context, allocator, sizeof(Context)) Context(configuration, type, allocator);
}

Provider::ZemCryptoLib& Context::getAPI() {
  if (!m_API.isInitialized()) Provider::ZemCryptoLib::throwInitError();
  return m_API;
}

void Context::getErrorDescription(viz::string& text) { printedError(getAPI(), text); }

void Context::fail(void* handle) {
  // The destructor cannot free this context, because m_Handle is set only at the end of
  // initialize(); it has to be released here before raising.
  if (handle != nullptr) m_API.SSL_CTX_free(handle);
  viz::string description(getAllocator());
  getErrorDescription(description);
  CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Trace_Error, "SSL context: " << description.c_str());
  throwError(__FILE__, __LINE__, Crypto__ErrorSSLCreateContext(), description.c_str());
}

void Context::initialize() {
  Provider::ZemCryptoLib& api = getAPI();
  const ContextType type = getContextType();
  const ConfigurationHndl configuration = getConfiguration();
  // All four conditions must hold: a store, no own certificate in it, the EXTERNAL type and the
  // configuration's consent. The result is ignored, so a refusal that does not raise lets the
  // setup go on.
  if (m_hKeyStore.is_valid() && !m_hKeyStore->getOwnCertificate().is_valid() && type == EXTERNAL &&
      configuration->getExternalCreateSelfSignedCertificate()) {
    CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Trace_Info, "Creating self-signed certificate");
    (void)m_hKeyStore->createSelfSignedCertificate("CN=ZemCryptoAcceptor");
  }
  void* handle = nullptr;
  if (api.SSL_CTX_new(&handle, kContextVersion, kOlderInterface) != 1) fail(nullptr);
  // Without a store, or with an unnamed one, the library is given a null name.
  const char* pseName = nullptr;
  if (m_hKeyStore.is_valid() && !m_hKeyStore->getStoreName().empty()) pseName = m_hKeyStore->getStoreName().c_str();
  if (api.SSL_CTX_set_default_pse_by_name(handle, pseName, nullptr, 0, nullptr) != 1) fail(handle);
  const bool verify = ContextHelper::certificateVerificationRequired(*configuration, type);
  (void)api.SSL_CTX_set_default_verify_mode(handle, verify ? kVerifyPeer : kVerifyNone);
  // Stored last, so that createEngine() finds either null or a context with its PSE and verify
  // mode set.
  m_Handle = handle;
}

EngineHndl Context::createEngine(Engine::Type type, viz::allocator& allocator) {
  if (m_Handle == nullptr) throwError(__FILE__, __LINE__, Crypto__ErrorSSLCreateEngine(), nullptr);
  return MemoryEngine::create<Engine>(ContextHndl(this), type, allocator);
}

}  // namespace ZemCrypto
}  // namespace SSL
}  // namespace Crypto
