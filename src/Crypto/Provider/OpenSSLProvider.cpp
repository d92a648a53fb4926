/*
 * Puts the OpenSSL function table to work for certificate parsing, random bytes and AES-256-CBC.
 * initialize has to succeed first, since it confirms a loaded library and a seeded generator.
 * Cipher work then passes one EVP_CIPHER_CTX, held by the caller as a void pointer, through
 * initCipher, an init call, updates, a final call and cleanupCipher. Cipher and random failures
 * become exceptions in handleLibError, while certificate parsing answers with an empty handle
 * instead.
 */
#include "Crypto/Provider/OpenSSLProvider.hpp"

#include <cstring>
#include <string>

#include "BasisClient/Diagnose/Assert.hpp"
#include "Crypto/Common/Tracing.hpp"
#include "Crypto/Configuration/Configuration.hpp"
#include "Crypto/Primitive/EntropyPool.hpp"
#include "Crypto/SSL/OpenSSL/Context.hpp"
#include "Crypto/X509/OpenSSL/Certificate.hpp"
#include "viz/base/stdexcept.hpp"

namespace Crypto {
namespace Provider {

namespace {
// A generator that 64 rounds of 64 pool bytes do not seed will not be seeded.
const int kSeedRounds = 64;
const int kAesBlock = 16;
}  // namespace

OpenSSLProvider::OpenSSLProvider(viz::allocator& allocator)
    : Provider(allocator), m_CryptoLib(OpenSSL::getInstance()) {}

OpenSSLProvider::~OpenSSLProvider() = default;

bool OpenSSLProvider::initialize() {
  OpenSSL::getInstance();  // searches again while not loaded
  // Has to come before the first call through the table, whose pointers are null until a library
  // is resolved.
  if (!OpenSSL::isInitialized()) return false;
  if (m_CryptoLib.RAND_status() == 1) return true;
  Primitive::EntropyPool& pool = Primitive::EntropyPool::getInstance();
  if (!pool.initialize()) return false;
  // Feeds at most 64 * 64 = 4096 pool bytes, asking after each round so that it stops as soon as
  // the generator reports itself seeded.
  for (int round = 0; round < kSeedRounds; ++round) {
    unsigned char seed[64];
    if (!pool.read(seed, sizeof seed)) return false;
    m_CryptoLib.RAND_seed(seed, sizeof seed);
    if (m_CryptoLib.RAND_status() == 1) return true;
  }
  return false;
}

const char* OpenSSLProvider::getLibraryVersion() { return m_CryptoLib.getVersion(); }

X509::CertificateHndl OpenSSLProvider::X509FromDER(const unsigned char* input, std::size_t length) {
  X509::CertificateHndl result;
  ossl::BIO* bio = m_CryptoLib.BIO_new(m_CryptoLib.BIO_s_mem());
  if (bio == nullptr) {
    CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Trace_Warning, "Out of memory during certificate parsing!");
    return result;
  }
  if (m_CryptoLib.BIO_write(bio, input, static_cast<int>(length)) != static_cast<int>(length)) {
    m_CryptoLib.BIO_free(bio);
    return result;
  }
  // The parsed certificate is a new object that keeps no reference to the BIO, so the BIO can go
  // on success and failure alike.
  ossl::X509* certificate = m_CryptoLib.d2i_X509_bio(bio, nullptr);
  m_CryptoLib.BIO_free(bio);
  if (certificate == nullptr) {
    // Left in the thread's queue, these errors would turn up in the description of a later,
    // unrelated failure.
    m_CryptoLib.ERR_clear_error();
    CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Trace_Warning, "Error during certificate parsing!");
    return result;
  }
  // Whatever is thrown here ends in an empty handle, with the parsed X509 released by this method.
  try {
    new (result, m_Allocator, sizeof(X509::OpenSSL::Certificate))
        X509::OpenSSL::Certificate(certificate, m_CryptoLib, m_Allocator);
  } catch (...) {
    m_CryptoLib.X509_free(certificate);
    CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Trace_Warning, "Out of memory during certificate parsing!");
    return X509::CertificateHndl();
  }
  return result;
}

X509::CertificateStoreHndl OpenSSLProvider::getFileBasedTrustStore() {
  const SSL::ContextHndl context = m_Config->getExternalSSLContext();
  // The type check is what makes the downcast below valid; a context of another provider gives an
  // empty handle.
  if (!context.is_valid() || context->getProviderType() != TypeOpenSSL) return X509::CertificateStoreHndl();
  return static_cast<SSL::OpenSSL::Context&>(*context).getTrustStore();
}

X509::TrustStorage* OpenSSLProvider::getTrustStorage() {
  Diagnose::AssertError::triggerAssertNotImplemented(__FILE__, __LINE__);
}

// In the 3.x series this entry is bound to EVP_CIPHER_CTX_new, hence the returned pointer. Any
// context already in ctx is overwritten, so it must go through cleanupCipher first.
void OpenSSLProvider::initCipher(void*& ctx) {
  ctx = m_CryptoLib.EVP_CIPHER_CTX_init();
  if (ctx == nullptr) throw viz::runtime_error(__FILE__, __LINE__, "EVP_CIPHER_CTX_new failed");
}

void OpenSSLProvider::cleanupCipher(void*& ctx) {
  if (ctx == nullptr) return;
  m_CryptoLib.EVP_CIPHER_CTX_cleanup(static_cast<ossl::EVP_CIPHER_CTX*>(ctx));
  // Nulling the caller's pointer makes a second cleanup harmless and lets CRYPTO_REQUIRE_CTX catch
  // later use.
  ctx = nullptr;
}

int OpenSSLProvider::getIvLength(const char*) { return kAesBlock; }

// Only 1 counts as success; 0 and negative results throw. Building the text also drains the error
// queue, and file and line are those of the failed call.
void OpenSSLProvider::handleLibError(int result, const char* method, const char* file, int line) {
  if (result == 1) return;
  viz::string description(m_Allocator);
  m_CryptoLib.getErrorDescription(description);
  std::string text = std::string(method) + ": " + description.c_str();
  CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Trace_Error, text.c_str());
  throw viz::runtime_error(file, line, text.c_str());
}

void OpenSSLProvider::checkCipher(const char* cipher) {
  if (cipher != nullptr && std::strcmp(cipher, CIPHER_NAME_AES256()) == 0) return;
  std::string text = std::string("Cipher not supported (was: ") + (cipher != nullptr ? cipher : "NULL") +
                     ", , supported cipher: " + CIPHER_NAME_AES256() + ")";
  throw viz::runtime_error(__FILE__, __LINE__, text.c_str());
}

// A macro, so that the line reported is that of the method using it.
#define CRYPTO_REQUIRE_CTX(ctx) \
  if ((ctx) == nullptr) Diagnose::AssertError::triggerAssert("ctx != __null", __FILE__, __LINE__)

void OpenSSLProvider::encryptInit(void*& ctx, const char* cipher, const unsigned char* key, const unsigned char* iv,
                                  bool usePadding) {
  checkCipher(cipher);
  CRYPTO_REQUIRE_CTX(ctx);
  auto* c = static_cast<ossl::EVP_CIPHER_CTX*>(ctx);
  handleLibError(m_CryptoLib.EVP_EncryptInit_ex(c, m_CryptoLib.EVP_aes_256_cbc(), nullptr, key, iv),
                 "EVP_EncryptInit_ex", __FILE__, __LINE__);
  // Padding is set after the init call because choosing the cipher there can reset the context's
  // settings.
  m_CryptoLib.EVP_CIPHER_CTX_set_padding(c, usePadding ? 1 : 0);
}

// Only whole blocks come out: 20 bytes into a fresh context give 16, and 4 wait for the next call.
void OpenSSLProvider::encryptUpdate(void* ctx, const unsigned char* input, int inputLen, unsigned char* output,
                                    int& outputLen) {
  CRYPTO_REQUIRE_CTX(ctx);
  handleLibError(m_CryptoLib.EVP_EncryptUpdate(static_cast<ossl::EVP_CIPHER_CTX*>(ctx), output, &outputLen, input,
                                               inputLen),
                 "EVP_EncryptUpdate", __FILE__, __LINE__);
}

// With padding this always writes one more block, even after block-aligned input; without padding,
// leftover bytes make it throw.
void OpenSSLProvider::encryptFinal(void*& ctx, unsigned char* output, int& outputLen) {
  CRYPTO_REQUIRE_CTX(ctx);
  handleLibError(m_CryptoLib.EVP_EncryptFinal_ex(static_cast<ossl::EVP_CIPHER_CTX*>(ctx), output, &outputLen),
                 "EVP_EncryptFinal_ex", __FILE__, __LINE__);
}

// Needs encryptInit beforehand. With padding, 20 bytes give first = 16 and last = 16, so output
// must hold 32.
void OpenSSLProvider::encryptAll(void* ctx, const unsigned char* input, int inputLen, unsigned char* output,
                                 int& outputLen) {
  CRYPTO_REQUIRE_CTX(ctx);
  int first = 0, last = 0;
  encryptUpdate(ctx, input, inputLen, output, first);
  encryptFinal(ctx, output + first, last);
  outputLen = first + last;
}

void OpenSSLProvider::decryptInit(void*& ctx, const char* cipher, const unsigned char* key, const unsigned char* iv,
                                  bool usePadding) {
  checkCipher(cipher);
  CRYPTO_REQUIRE_CTX(ctx);
  auto* c = static_cast<ossl::EVP_CIPHER_CTX*>(ctx);
  handleLibError(m_CryptoLib.EVP_DecryptInit_ex(c, m_CryptoLib.EVP_aes_256_cbc(), nullptr, key, iv),
                 "EVP_DecryptInit_ex", __FILE__, __LINE__);
  m_CryptoLib.EVP_CIPHER_CTX_set_padding(c, usePadding ? 1 : 0);
}

// With padding the last full block is held back, as it may contain padding: 32 bytes in give 16
// out.
void OpenSSLProvider::decryptUpdate(void* ctx, const unsigned char* input, int inputLen, unsigned char* output,
                                    int& outputLen) {
  CRYPTO_REQUIRE_CTX(ctx);
  handleLibError(m_CryptoLib.EVP_DecryptUpdate(static_cast<ossl::EVP_CIPHER_CTX*>(ctx), output, &outputLen, input,
                                               inputLen),
                 "EVP_DecryptUpdate", __FILE__, __LINE__);
}

// A wrong key or damaged data usually shows only here, as a padding error that throws.
void OpenSSLProvider::decryptFinal(void*& ctx, unsigned char* output, int& outputLen) {
  CRYPTO_REQUIRE_CTX(ctx);
  handleLibError(m_CryptoLib.EVP_DecryptFinal_ex(static_cast<ossl::EVP_CIPHER_CTX*>(ctx), output, &outputLen),
                 "EVP_DecryptFinal_ex", __FILE__, __LINE__);
}

// Reverses the encryptAll example: 32 bytes give first = 16 and last = 4, so outputLen is 20. It
// stays unset if either step throws.
void OpenSSLProvider::decryptAll(void* ctx, const unsigned char* input, int inputLen, unsigned char* output,
                                 int& outputLen) {
  CRYPTO_REQUIRE_CTX(ctx);
  int first = 0, last = 0;
  decryptUpdate(ctx, input, inputLen, output, first);
  decryptFinal(ctx, output + first, last);
  outputLen = first + last;
}

void OpenSSLProvider::getRandomBytes(void* buffer, std::size_t count) {
  handleLibError(m_CryptoLib.RAND_bytes(static_cast<unsigned char*>(buffer), static_cast<int>(count)), "RAND_bytes",
                 __FILE__, __LINE__);
}

}  // namespace Provider
}  // namespace Crypto
