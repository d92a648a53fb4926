/*
 * Builds the library's TLS context from a crypto configuration in two stages. The constructor
 * picks the key store; initialize then creates the library object, applies protocol flags, key
 * store, verify mode and cipher suites to it in turn, and stores it in m_Handle as the last step.
 * A refused call ends in fail, which frees the half-built object and raises, so m_Handle is not
 * touched by a failed attempt. Engines fetch the handle from here, so initialize has to succeed
 * before createEngine is called.
 */
#include "Crypto/SSL/Ambrelcipher/Context.hpp"

#include <new>
#include <string>

#include "Crypto/CertAdm/PSEStore.hpp"
#include "Crypto/Common/ErrorCodes.hpp"
#include "Crypto/Common/Tracing.hpp"
#include "Crypto/Configuration/Configuration.hpp"

namespace Crypto {
namespace SSL {
namespace Ambrelcipher {

namespace {
const std::uint16_t kContextVersion = 768;
const int kNewerInterface = 2;
const int kVerifyPeer = 3;
const int kVerifyNone = 0;
const int kMaxSuites = 100;
}  // namespace

const char* const Context::kDefaultCipherSuites = "HIGH:MEDIUM:!aNULL";

Context::Context(const ConfigurationHndl& configuration, ContextType type, viz::allocator& allocator)
    : SSL::Context(configuration, type, allocator),
      m_Handle(nullptr),
      m_API(*Provider::AmbrelcipherLib::getInstance()),
      m_Util(allocator, m_API) {
  // No PSE store manager exists in this client: the key store is the file.
  CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Trace_Info, "Trying file-based PSE");
  const Configuration& config = *configuration;
  // INTERNAL and SMART_DATA_ACCESS have a store of their own; any other type falls through to the
  // external one. The cipher suites are chosen by a different split in initialize.
  const char* name = type == INTERNAL            ? config.getInternalKeyStoreName()
                     : type == SMART_DATA_ACCESS ? config.getSystemPKIKeyStoreName()
                                                 : config.getExternalKeyStoreName();
  m_hKeyStore = X509::CertificateStore::createInstance(Provider::TypeAmbrelcipher, name, allocator);
}

Context::~Context() {
  // The free function belongs to the library, so it is called only while the library is still
  // initialised.
  if (m_Handle != nullptr && m_API.isInitialized()) m_API.SSL_CTX_free(m_Handle);
}

void Context::make(ContextHndl& context, const ConfigurationHndl& configuration, ContextType type,
                   viz::allocator& allocator) {
  // Constructs the object and nothing more: m_Handle stays null until the caller runs initialize.
  new (context, allocator, sizeof(Context)) Context(configuration, type, allocator);
}

Provider::AmbrelcipherLib& Context::getAPI() {
  // The constructor only binds the reference, so whether the library is usable is checked here, on
  // each use, and engines get the same check because they fetch the library through this method.
  if (!m_API.isInitialized()) Provider::AmbrelcipherLib::throwInitError();
  return m_API;
}

// The minimum selects a base word and the maximum ORs one more bit into it. TLS10 to TLS12 gives
// 0x8C | 0x200 = 0x28C; TLS11 to TLS11 gives 0x10C | 0x100, which stays 0x10C because the bit is
// already set.
std::uint32_t Context::createVersionFlags() {
  ProtocolVersion minimum = TLS10, maximum = HIGHEST_AVAILABLE;
  getConfiguration()->getSSLVersions(minimum, maximum);
  // Kept when the minimum matches no case; name then stays null and nothing is traced. The words
  // below all contain these bits too.
  std::uint32_t flags = 0x0C;
  const char* name = nullptr;
  switch (minimum) {
    case SSL30:
      flags = 0x4C, name = "SSL30";
      break;
    case TLS10:
      flags = 0x8C, name = "TLS10";
      break;
    case TLS11:
      flags = 0x10C, name = "TLS11";
      break;
    case TLS12:
    // As a minimum, the highest available version means TLS12; as a maximum it has a bit of its
    // own, 0x02.
    case HIGHEST_AVAILABLE:
      flags = 0x20C, name = "TLS12";
      break;
  }
  if (name != nullptr) CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Trace_Info, "Setting min SSL Version to " << name);
  name = nullptr;
  switch (maximum) {
    // SSL30 as maximum shares the TLS10 bit, so a range of SSL30 to SSL30 yields 0x4C | 0x80 =
    // 0xCC.
    case SSL30:
    case TLS10:
      flags |= 0x80, name = "TLS10";
      break;
    case TLS11:
      flags |= 0x100, name = "TLS11";
      break;
    case TLS12:
      flags |= 0x200, name = "TLS12";
      break;
    case HIGHEST_AVAILABLE:
      flags |= 0x02, name = "MAX";
      break;
  }
  if (name != nullptr) CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Trace_Info, "Setting max SSL Version to " << name);
  return flags;
}

// Takes ownership of the handle, so the caller must not use it afterwards; null means there is
// nothing to free. The warning flag changes only the trace level: the error is raised in both
// cases.
void Context::fail(void* handle, const char* prefix, bool warning) {
  if (handle != nullptr) m_API.SSL_CTX_free(handle);
  viz::string description(getAllocator());
  getErrorDescription(description);
  const std::string text = std::string(prefix) + description.c_str();
  CRYPTO_TRACE(TRACE_CRYPTO, warning ? Diagnose::Trace_Warning : Diagnose::Trace_Error, text.c_str());
  throwError(__FILE__, __LINE__, Crypto__ErrorSSLCreateContext(), text.c_str());
}

void Context::initialize() {
  const ContextType type = getContextType();
  const char* typeName = convertContextTypeToString(type);
  CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Trace_Info, "Initializing SSL context for type " << typeName);
  Provider::AmbrelcipherLib& api = getAPI();
  if (!m_hKeyStore.is_valid()) {
    CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Trace_Error, "Error no key store");
    throwError(__FILE__, __LINE__, Crypto__ErrorSSLCreateContext(), "no key store");
  }
  const ConfigurationHndl configuration = getConfiguration();
  const viz::string& storeName = m_hKeyStore->getStoreName();
  // An unnamed store is handed to the library as a null pointer, not as an empty string. The
  // pointer refers into the store's own name, so it is valid only as long as that string is
  // unchanged.
  const char* pseName = storeName.empty() ? nullptr : storeName.c_str();
  CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Trace_Info,
               "SSL " << typeName << " using keystore " << (pseName != nullptr ? pseName : "(null)"));
  // Only an EXTERNAL context with the option switched on gets a generated certificate, and only if
  // the store has none. This runs before the library is told to use the store by name further
  // down.
  if (m_hKeyStore->getOwnCertificate().is_valid()) {
    CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Trace_Debug, "SSL " << typeName << " got own certificate from keystore");
  } else if (type == EXTERNAL && configuration->getExternalCreateSelfSignedCertificate()) {
    CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Trace_Info, "Creating self-signed certificate");
    (void)m_hKeyStore->createSelfSignedCertificate("CN=ZemCryptoAcceptor");
  }

  // Held in a local until each setting is accepted; every failure path below passes it to fail,
  // which frees it.
  void* handle = nullptr;
  if (api.SSL_CTX_new(&handle, kContextVersion, kNewerInterface) != 1) {
    fail(nullptr, "Error in api.SSL_CTX_new - ", false);
  }
  if (api.SSL_CTX_set_protocol_version_flags(handle, createVersionFlags()) != 1) {
    fail(handle, "Error in api.SSL_CTX_set_protocol_version_flags - ", false);
  }
  if (api.SSL_CTX_set_default_pse_by_name(handle, pseName, nullptr, 0, nullptr) != 1) {
    fail(handle, "Error in api.SSL_CTX_set_default_pse_by_name - ", true);
  }
  const bool verify = ContextHelper::certificateVerificationRequired(*configuration, type);
  // The mode is set explicitly in both cases, so the result does not depend on the library's
  // default.
  if (api.SSL_CTX_set_default_verify_mode(handle, verify ? kVerifyPeer : kVerifyNone) != 1) {
    fail(handle, "Error in api.SSL_CTX_set_default_verify_mode - ", false);
  }
  const char* suites = nullptr;
  // SMART_DATA_ACCESS uses the external suites although it has its own key store. A type outside
  // these branches keeps null and so gets the default list.
  if (type == EXTERNAL || type == SMART_DATA_ACCESS) {
    suites = configuration->getExternalSSLCipherSuites();
  } else if (type == INTERNAL) {
    suites = configuration->getInternalSSLCipherSuites();
  }
  if (suites == nullptr || *suites == '\0') suites = kDefaultCipherSuites;
  CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Trace_Debug, "SSL " << typeName << " cipher suites parameter used: " << suites);
  if (api.SSL_CTX_set_default_cipher_suites(handle, suites) != 1) {
    fail(handle, "Error in api.SSL_CTX_set_default_cipher_suites - ", false);
  }
  // Serves the trace alone: the list is queried only when the level is active, and a failed query
  // just leaves the names empty without failing the context.
  if (TRACE_CRYPTO.isTraceActive(Diagnose::Trace_Info)) {
    void* list[kMaxSuites];
    int count = kMaxSuites;
    std::string names;
    if (api.SSL_CTX_get_default_cipher_suites(handle, list, &count) == 1) {
      // The count goes in as the array's capacity and comes back from the library, so the second
      // bound keeps the loop inside the array should a larger number be returned.
      for (int i = 0; i < count && i < kMaxSuites; ++i) {
        const char* suiteName = nullptr;
        if (api.SSL_CIPHER_SUITE_get_name_info(list[i], &suiteName) == 1 && suiteName != nullptr) {
          if (!names.empty()) names += ":";
          names += suiteName;
        }
      }
    }
    CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Trace_Info, "SSL " << typeName << " cipher-suites used: " << names.c_str());
  }
  m_Handle = handle;
}

EngineHndl Context::createEngine(Engine::Type type, viz::allocator& allocator) {
  if (m_Handle == nullptr) throwError(__FILE__, __LINE__, Crypto__ErrorSSLCreateEngine(), nullptr);
  // The engine receives a handle to this context and reads the library context through it when it
  // initialises.
  return MemoryEngine::create<Engine>(ContextHndl(this), type, allocator);
}

void Context::getErrorDescription(viz::string& text) {
  std::int32_t error = 0;
  // The number is already part of the text, so the separate copy is dropped here; an engine keeps
  // it instead.
  m_Util.getErrorDescription(text, error);
}

}  // namespace Ambrelcipher
}  // namespace SSL
}  // namespace Crypto
