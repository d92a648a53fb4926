/*
 * Builds the OpenSSL context from which engines are created, using the stores, protocol bounds and
 * cipher list of a configuration. The constructor only picks and records the store names and opens
 * the certificate stores; initialize() then loads the files through the library's function table
 * and publishes m_Handle as its last act. Until that succeeds m_Handle stays null, and failures
 * are raised as errors. The destructor frees the handle.
 */
#include "Crypto/SSL/OpenSSL/Context.hpp"

#include <cstdio>
#include <new>

#include "Crypto/Common/ErrorCodes.hpp"
#include "Crypto/Common/Tracing.hpp"
#include "Crypto/Configuration/Configuration.hpp"
#include "Crypto/SSL/OpenSSL/Engine.hpp"
#include "Crypto/X509/OpenSSL/StoreFile.hpp"
#include "viz/base/stdexcept.hpp"

namespace Crypto {
namespace SSL {
namespace OpenSSL {

namespace {
// These numbers go to the library as they are, so they must equal the constants in its own
// headers.
const int kFileTypePEM = 1;
const int kVerifyNone = 0;
const int kVerifyPeer = 1;
// OpenSSL offers the setters for the protocol bounds as macros over SSL_CTX_ctrl, so they are
// reached here by command number.
const int kCtrlSetMinProtoVersion = 123;
const int kCtrlSetMaxProtoVersion = 124;

// The library's option bits, by name.
const std::uint64_t kOpTlsextPadding = std::uint64_t(1) << 4;
const std::uint64_t kOpSafariEcdheEcdsaBug = std::uint64_t(1) << 6;
const std::uint64_t kOpDontInsertEmptyFragments = std::uint64_t(1) << 11;
const std::uint64_t kOpCipherServerPreference = std::uint64_t(1) << 22;
// The shift needs the 64-bit operand: bit 31 does not fit a positive 32-bit int.
const std::uint64_t kOpCryptoproTlsextBug = std::uint64_t(1) << 31;
// The interoperability workarounds, and the server's cipher order.
const std::uint64_t kOptions = kOpTlsextPadding | kOpSafariEcdheEcdsaBug | kOpDontInsertEmptyFragments |
                               kOpCipherServerPreference | kOpCryptoproTlsextBug;

// The wire version of a configured protocol bound; 0 leaves the library's own.
long wireVersion(ProtocolVersion version) {
  // The high byte is the major version 3 and the low byte counts up from SSL 3.0, so TLS 1.2 is
  // 0x303.
  switch (version) {
    case SSL30: return 0x300;
    case TLS10: return 0x301;
    case TLS11: return 0x302;
    case TLS12: return 0x303;
    case HIGHEST_AVAILABLE: return 0;
  }
  return 0;
}

using X509::OpenSSL::StoreFile;

// Only NotRegular gets its own wording; other states read as not found. A null path is shown as
// empty text.
[[noreturn]] void refuseStore(const char* what, const char* path, StoreFile state, viz::allocator& allocator) {
  viz::string text(allocator);
  text.append("SSL ").append(what).append(state == StoreFile::NotRegular ? " is not a regular file: "
                                                                            : " cannot be found: ");
  text.append(path != nullptr ? path : "");
  throwError(__FILE__, __LINE__, Crypto__ErrorSSLCreateContext(), text.c_str());
}

// Makes an unset name and an empty one look alike to the file checks. The pointer belongs to `s`
// and is valid only while `s` is unchanged.
const char* orNull(const viz::string& s) { return s.empty() ? nullptr : s.c_str(); }
}  // namespace

// In the library's list syntax "!" removes a group for good, so no later entry can bring it back,
// and @STRENGTH sorts the rest by key length.
const char* const Context::kDefaultCipherList = "ALL:!ADH:!LOW:!EXP:!NULL:@STRENGTH";

Context::Context(const ConfigurationHndl& configuration, ContextType type, viz::allocator& allocator)
    : SSL::Context(configuration, type, allocator),
      m_Handle(nullptr),
      m_API(Provider::OpenSSL::getInstance()),
      m_KeyStoreName(allocator),
      m_TrustStoreName(allocator) {
  const Configuration& config = *configuration;
  const char* keyName = type == INTERNAL            ? config.getInternalKeyStoreName()
                        : type == SMART_DATA_ACCESS ? config.getSystemPKIKeyStoreName()
                                                    : config.getExternalKeyStoreName();
  // Kept for initialize(), which loads the files by path. A null name leaves the member empty, and
  // orNull() turns that back into null.
  if (keyName != nullptr) m_KeyStoreName = keyName;
  m_hKeyStore = X509::CertificateStore::createInstance(Provider::TypeOpenSSL, keyName, allocator);
  if (type == SMART_DATA_ACCESS) {
    throw viz::runtime_error(__FILE__, __LINE__, "Feature not supported: System PKI not possible with OpenSSL!");
  }
  const char* trustName = type == INTERNAL ? config.getInternalTrustStoreName() : config.getExternalTrustStoreName();
  if (trustName != nullptr) m_TrustStoreName = trustName;
  m_hTrustStore = X509::CertificateStore::createInstance(Provider::TypeOpenSSL, trustName, allocator);
}

Context::~Context() {
  if (m_Handle != nullptr) m_API.SSL_CTX_free(m_Handle);
}

void Context::make(ContextHndl& context, const ConfigurationHndl& configuration, ContextType type,
                   viz::allocator& allocator) {
  new (context, allocator, sizeof(Context)) Context(configuration, type, allocator);
}

// initialize() uses the answer twice: to decide whether a missing trust store is fatal, and to
// choose the verify mode.
bool Context::verificationRequired() const {
  const ConfigurationHndl configuration = getConfiguration();
  return ContextHelper::certificateVerificationRequired(*configuration, getContextType());
}

void Context::initialize() {
  if (!Provider::OpenSSL::isInitialized()) m_API.throwInitError();
  const ConfigurationHndl configuration = getConfiguration();
  // This has to precede the check and loading of the key file below, or a new certificate would
  // come too late for this context.
  if (m_hKeyStore.is_valid() && !m_hKeyStore->getOwnCertificate().is_valid() && getContextType() == EXTERNAL &&
      configuration->getExternalCreateSelfSignedCertificate()) {
    m_hKeyStore->createSelfSignedCertificate("CN=ZYR");
  }
  const Provider::ossl::SSL_METHOD* method = m_API.TLSv1_method();
  Provider::ossl::SSL_CTX* ctx = method != nullptr ? m_API.SSL_CTX_new(method) : nullptr;
  if (ctx == nullptr) throwError(__FILE__, __LINE__, Crypto__ErrorSSLCreateContextGeneric(), nullptr);
  // Frees the half-built context on every exit, raised errors included, until its pointer is
  // cleared on success.
  struct Guard {
    Provider::OpenSSL& api;
    Provider::ossl::SSL_CTX* ctx;
    ~Guard() {
      if (ctx != nullptr) api.SSL_CTX_free(ctx);
    }
  } guard{m_API, ctx};

  const char* keyPath = orNull(m_KeyStoreName);
  const StoreFile keyFile = X509::OpenSSL::storeFileAt(keyPath);
  if (keyFile != StoreFile::Regular) refuseStore("key store", keyPath, keyFile, getAllocator());
  // The certificate chain and the private key are both read from the one PEM file. A failure skips
  // the remaining setup and goes to the error text at the end.
  bool ok = m_API.SSL_CTX_use_certificate_chain_file(ctx, keyPath) == 1 &&
            m_API.SSL_CTX_use_PrivateKey_file(ctx, keyPath, kFileTypePEM) == 1;

  const bool required = verificationRequired();
  const char* trustPath = orNull(m_TrustStoreName);
  const StoreFile trustFile = X509::OpenSSL::storeFileAt(trustPath);
  // A trust path that is not a regular file is refused even when no verification is required; a
  // missing one is refused only when it is.
  if (trustFile == StoreFile::NotRegular) refuseStore("trust store", trustPath, trustFile, getAllocator());
  if (trustFile == StoreFile::Regular) {
    if (ok) {
      ok = m_API.SSL_CTX_load_verify_locations(ctx, trustPath, nullptr) == 1;
      // The library takes ownership of the list, so it is not freed here. A server sends these CA
      // names when it asks for a client certificate.
      if (ok) m_API.SSL_CTX_set_client_CA_list(ctx, m_API.SSL_load_client_CA_file(trustPath));
    }
  } else if (required) {
    refuseStore("trust store", trustPath, trustFile, getAllocator());
  }

  if (ok) {
    m_API.SSL_CTX_set_verify(ctx, required ? kVerifyPeer : kVerifyNone, nullptr);
    m_API.SSL_CTX_set_options(ctx, kOptions);
    ProtocolVersion minVersion = TLS10, maxVersion = HIGHEST_AVAILABLE;
    configuration->getSSLVersions(minVersion, maxVersion);
    ok = m_API.SSL_CTX_ctrl(ctx, kCtrlSetMinProtoVersion, wireVersion(minVersion), nullptr) == 1 &&
         m_API.SSL_CTX_ctrl(ctx, kCtrlSetMaxProtoVersion, wireVersion(maxVersion), nullptr) == 1;
    // Null and empty both select the default list.
    const char* suites = configuration->getExternalSSLCipherSuites();
    const char* cipherList = suites != nullptr && *suites != '\0' ? suites : kDefaultCipherList;
    if (ok && m_API.SSL_CTX_set_cipher_list(ctx, cipherList) == 1) {
      // Ownership passes to the member. Without clearing the guard, the context would be freed on
      // return and again by the destructor.
      m_Handle = ctx;
      guard.ctx = nullptr;
      return;
    }
  }
  // Reached only when a library call reported failure; refused stores have already raised their
  // own text.
  viz::string description(getAllocator());
  getErrorDescription(description);
  throwError(__FILE__, __LINE__, Crypto__ErrorSSLCreateContext(), description.c_str());
}

EngineHndl Context::createEngine(Engine::Type type, viz::allocator& allocator) {
  return MemoryEngine::create<OpenSSL::Engine>(ContextHndl(this), type, allocator);
}

void Context::getErrorDescription(viz::string& text) { m_API.getErrorDescription(text); }

}  // namespace OpenSSL
}  // namespace SSL
}  // namespace Crypto
