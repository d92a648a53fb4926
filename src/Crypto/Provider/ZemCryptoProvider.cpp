/*
 * Puts AES-256-CBC, certificate parsing and random bytes from a library loaded at run time behind
 * the Provider interface. A cipher run is one init, then updates, then one final step, with the
 * library's context carrying the state between them. Each update and final step checks context and
 * room, wraps the caller's buffers in library records, calls the library, and lets handleLibError
 * judge the result before using it as a count. That count is in bits when encrypting and in bytes
 * when decrypting, while callers get bytes from both.
 */
#include "Crypto/Provider/ZemCryptoProvider.hpp"

#include <cstring>
#include <string>

#include "BasisClient/Diagnose/Assert.hpp"
#include "Crypto/Common/Allocator.hpp"
#include "Crypto/Common/Tracing.hpp"
#include "Crypto/Configuration/Configuration.hpp"
#include "Crypto/SSL/Context.hpp"
#include "Crypto/X509/TrustStorage.hpp"
#include "Crypto/X509/ZemCrypto/Certificate.hpp"
#include "viz/base/new.hpp"
#include "viz/base/stdexcept.hpp"

namespace Crypto {
namespace Provider {

namespace {

const int kBlock = 16;
const int kCbc = 1;
const int kRandomQuality = 6;

void requireContext(const void* ctx) {
  if (ctx == nullptr) Diagnose::AssertError::triggerAssert("ctx is NULL", __FILE__, __LINE__);
}

// An exact fit passes: an update with 32 bytes of input needs 48, so 48 is accepted and 47 raises.
void requireRoom(int room, int needed) {
  if (room < needed) throw viz::runtime_error(__FILE__, __LINE__, "Output buffer to small!");
}

// Nothing is copied, so the buffer must stay valid during the library call. The record has one
// non-const pointer for input and output alike, hence the const_cast.
ZemCryptoRAW::OctetString octets(const unsigned char* data, int length) {
  return ZemCryptoRAW::OctetString{static_cast<std::uint32_t>(length), const_cast<unsigned char*>(data)};
}

ZemCryptoRAW::BitString bits(const unsigned char* data, std::uint32_t count) {
  return ZemCryptoRAW::BitString{count, const_cast<unsigned char*>(data)};
}

}  // namespace

ZemCryptoProvider::ZemCryptoProvider(viz::allocator& allocator)
    : Provider(allocator), m_CryptoLib(*ZemCryptoLib::getInstance()), m_pRNG(nullptr) {}

ZemCryptoProvider::~ZemCryptoProvider() = default;

bool ZemCryptoProvider::initialize() { return ZemCryptoLib::getInstance()->isInitialized(); }

X509::TrustStorage* ZemCryptoProvider::getTrustStorage() { return X509::TrustStorage::getInstance().get(); }

void ZemCryptoProvider::handleLibError(ZemCryptoLib& api, int result, const char* function) {
  // Positive output counts are successes too, so only -1 goes on to the error path. Clearing here
  // keeps an old error from being read after a later call.
  if (result != ZemCryptoRAW::kResultFailed) {
    api.aux_free_error();
    return;
  }
  const int code = api.aux_last_error();
  viz::string text(Crypto::getAllocator());
  api.getLastErrorText(text);
  const std::string message = std::string(function) + ": (" + std::to_string(code) + ") " + text.c_str();
  CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Trace_Error, message.c_str());
  if (code == ZemCryptoRAW::kErrorNoMemory) throw viz::bad_alloc(__FILE__, __LINE__, message.c_str(), false);
  throw viz::runtime_error(__FILE__, __LINE__, message.c_str());
}

X509::CertificateHndl ZemCryptoProvider::X509FromDER(const unsigned char* input, std::size_t length) {
  X509::CertificateHndl result;
  // The record's length field has 32 bits, so a longer input gets the empty answer instead of
  // being cut short.
  if (input == nullptr || length == 0 || length > UINT32_MAX) return result;
  ZemCryptoLib& api = ZemCryptoLib::getLoaded();
  ZemCryptoRAW::OctetString der = octets(input, static_cast<int>(length));
  ZemCryptoRAW::Certificate* certificate = api.d_Certificate(&der);
  if (certificate == nullptr) {
    // Bytes that do not parse give an empty handle, not an exception, so handleLibError is not
    // used and the error state is cleared here.
    api.aux_free_error();
    CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Trace_Info, "Error during Certificate parsing!");
    return result;
  }
  X509::ZemCrypto::Certificate::adopt(result, certificate, api, m_Allocator);
  return result;
}

X509::CertificateStoreHndl ZemCryptoProvider::getFileBasedTrustStore() {
  const SSL::ContextHndl context = Configuration::getConfiguration()->getExternalSSLContext();
  if (!context.is_valid()) return X509::CertificateStoreHndl();
  return context->getKeyStore();
}

void ZemCryptoProvider::initCipher(void*&) {}

void ZemCryptoProvider::cleanupCipher(void*& ctx) { ctx = nullptr; }

int ZemCryptoProvider::getIvLength(const char*) { return kBlock; }

// Serves both directions: 0 encrypts and 1 decrypts. The cipher name must match exactly, including
// case. The lengths are fixed here, so key must hold 32 bytes (256 bits) and iv 16.
void ZemCryptoProvider::init(void*& ctx, const char* cipher, const unsigned char* key, const unsigned char* iv,
                             bool usePadding, int direction) {
  if (cipher == nullptr || std::strcmp(cipher, CIPHER_NAME_AES256()) != 0) {
    const std::string text = std::string("Cipher not supported (was: ") + (cipher != nullptr ? cipher : "NULL") +
                             ", , supported cipher: " + CIPHER_NAME_AES256() + ")";
    Diagnose::AssertError::triggerAssert(text.c_str(), __FILE__, __LINE__);
  }
  ZemCryptoLib& api = ZemCryptoLib::getLoaded();
  void* padding = api.aux_get_padding_function(usePadding ? ZemCryptoRAW::kPaddingBlock : ZemCryptoRAW::kNoPadding);
  ZemCryptoRAW::BitString keyBits = bits(key, 256);
  ZemCryptoRAW::OctetString chaining = octets(iv, kBlock);
  handleLibError(api, api.aes_crypt_init(&ctx, &keyBits, padding, kCbc, &chaining, direction), "aes_crypt_init");
}

void ZemCryptoProvider::encryptInit(void*& ctx, const char* cipher, const unsigned char* key, const unsigned char* iv,
                                    bool usePadding) {
  init(ctx, cipher, key, iv, usePadding, 0);
}

void ZemCryptoProvider::decryptInit(void*& ctx, const char* cipher, const unsigned char* key, const unsigned char* iv,
                                    bool usePadding) {
  init(ctx, cipher, key, iv, usePadding, 1);
}

void ZemCryptoProvider::encryptUpdate(void* ctx, const unsigned char* input, int inputLen, unsigned char* output,
                                      int& outputLen) {
  requireContext(ctx);
  // A negative length would become a huge unsigned count in octets.
  if (inputLen < 0) throw viz::runtime_error(__FILE__, __LINE__, "Output buffer to small!");
  requireRoom(outputLen, inputLen + kBlock);
  ZemCryptoLib& api = ZemCryptoLib::getLoaded();
  // The library wants the address of the pointer, but this method holds ctx by value, so it passes
  // a local copy.
  void* copy = ctx;
  ZemCryptoRAW::OctetString in = octets(input, inputLen);
  ZemCryptoRAW::BitString out = bits(output, 0);
  const int rc = api.aes_encrypt_more(&copy, &in, &out);
  // Must come before the division: -1 / 8 is 0, which would pass for a step that wrote nothing.
  handleLibError(api, rc, "aes_encrypt_more");
  // For 40 input bytes the library reports two blocks as 256 bits, and the caller gets 32.
  outputLen = rc / 8;
}

void ZemCryptoProvider::encryptFinal(void*& ctx, unsigned char* output, int& outputLen) {
  requireContext(ctx);
  requireRoom(outputLen, 2 * kBlock);
  ZemCryptoLib& api = ZemCryptoLib::getLoaded();
  ZemCryptoRAW::BitString out = bits(output, 0);
  // The caller's own pointer is passed, because the library ends the context here and sets it to
  // null.
  const int rc = api.aes_encrypt_end(&ctx, &out);
  handleLibError(api, rc, "aes_encrypt_end");
  outputLen = rc / 8;
}

void ZemCryptoProvider::decryptUpdate(void* ctx, const unsigned char* input, int inputLen, unsigned char* output,
                                      int& outputLen) {
  requireContext(ctx);
  if (inputLen < 0) throw viz::runtime_error(__FILE__, __LINE__, "Output buffer to small!");
  requireRoom(outputLen, inputLen + kBlock);
  ZemCryptoLib& api = ZemCryptoLib::getLoaded();
  void* copy = ctx;
  // Encrypted input is counted in bits, so 32 bytes become 256; the output count comes back in
  // bytes and needs no division.
  ZemCryptoRAW::BitString in = bits(input, static_cast<std::uint32_t>(inputLen) * 8u);
  ZemCryptoRAW::OctetString out = octets(output, 0);
  const int rc = api.aes_decrypt_more(&copy, &in, &out);
  handleLibError(api, rc, "aes_decrypt_more");
  outputLen = rc;
}

void ZemCryptoProvider::decryptFinal(void*& ctx, unsigned char* output, int& outputLen) {
  requireContext(ctx);
  requireRoom(outputLen, 2 * kBlock);
  ZemCryptoLib& api = ZemCryptoLib::getLoaded();
  ZemCryptoRAW::OctetString out = octets(output, 0);
  const int rc = api.aes_decrypt_end(&ctx, &out);
  handleLibError(api, rc, "aes_decrypt_end");
  outputLen = rc;
}

// With 96 bytes of room and 40 input bytes under padding, the update writes 32, the final step
// gets the remaining 64 and writes 16, and the answer is 48. The final step wants 32 bytes of what
// is left, so this input needs a room of at least 64.
void ZemCryptoProvider::encryptAll(void* ctx, const unsigned char* input, int inputLen, unsigned char* output,
                                   int& outputLen) {
  requireContext(ctx);
  int first = outputLen;
  encryptUpdate(ctx, input, inputLen, output, first);
  int last = outputLen - first;
  // ctx is this method's own copy, so the null set by the final step does not reach the caller,
  // whose pointer must not be used again.
  encryptFinal(ctx, output + first, last);
  outputLen = first + last;
}

void ZemCryptoProvider::decryptAll(void* ctx, const unsigned char* input, int inputLen, unsigned char* output,
                                   int& outputLen) {
  requireContext(ctx);
  int first = outputLen;
  decryptUpdate(ctx, input, inputLen, output, first);
  int last = outputLen - first;
  decryptFinal(ctx, output + first, last);
  outputLen = first + last;
}

void ZemCryptoProvider::getRandomBytes(void* buffer, std::size_t count) {
  ZemCryptoLib& api = ZemCryptoLib::getLoaded();
  if (count > UINT32_MAX) throw viz::runtime_error(__FILE__, __LINE__, "sec_random: too many bytes");
  char* bytes = api.sec_random(nullptr, static_cast<unsigned>(count), kRandomQuality);
  // Passing the failure code makes handleLibError throw, so a null pointer never reaches the copy
  // below.
  if (bytes == nullptr) handleLibError(api, ZemCryptoRAW::kResultFailed, "sec_random");
  if (count > 0) std::memcpy(buffer, bytes, count);
  api.aux_free_String(&bytes);
}

}  // namespace Provider
}  // namespace Crypto
