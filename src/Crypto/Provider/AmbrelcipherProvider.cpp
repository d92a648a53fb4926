/*
 * Implements certificates, the file-based trust store, AES-256-CBC and random bytes on top of the
 * functions that the loader resolves from the library. For ciphers, initCipher allocates a zeroed
 * context, encryptInit or decryptInit sets key and IV, the update calls pass whole blocks on and
 * keep the rest, the final call deals with padding, and cleanupCipher frees the memory. Every
 * block goes through crypt, which also carries the chaining value from one library call to the
 * next. In update, final and the one-shot calls, outputLen is the room on entry and the number of
 * bytes written on return.
 */
#include "Crypto/Provider/AmbrelcipherProvider.hpp"

#include <cstring>
#include <string>

#include "BasisClient/Diagnose/Assert.hpp"
#include "Crypto/Common/Tracing.hpp"
#include "Crypto/Configuration/Configuration.hpp"
#include "Crypto/X509/Ambrelcipher/Certificate.hpp"
#include "Crypto/X509/TrustStorage.hpp"
#include "viz/base/new.hpp"
#include "viz/base/stdexcept.hpp"

namespace Crypto {
namespace Provider {

namespace {

// The AES block size in bytes, and so also the length of the IV, of the chaining value and of the
// longest padding.
const int kBlock = 16;
const unsigned kLibraryContextSize = 528;
const int kAes256 = 12;
const int kRaw = 0;
const int kCbc = 1;

// What initCipher allocates: the library's context memory and handle, then
// this provider's block buffering.
struct CipherContext {
  // Working memory handed to aes_crypt_init2; it lives and dies with this record.
  unsigned char library[kLibraryContextSize];
  // Set by aes_crypt_init2 and passed to each later cipher call; null until then.
  void* handle;
  bool padding;
  // Number of valid bytes in pendingBlock: 0 to 15 between encrypt calls, up to 16 between decrypt
  // calls, because decryption holds back a full last block.
  std::uint16_t pending;
  unsigned char pendingBlock[kBlock];
  // Starts as the IV and is then the last ciphertext block processed.
  unsigned char chaining[kBlock];
};
// With 8-byte pointers the members take 528 + 8 + 1, one byte of alignment, 2 + 16 + 16 = 572,
// rounded up to 576 for the pointer's alignment.
static_assert(sizeof(CipherContext) == 576, "the cipher context record is 576 bytes");

// memcpy that takes a null source with no bytes (an empty input).
void copyBytes(unsigned char* to, const unsigned char* from, int n) {
  if (n > 0) std::memcpy(to, from, static_cast<std::size_t>(n));
}

CipherContext& contextOf(void* ctx) {
  if (ctx == nullptr) Diagnose::AssertError::triggerAssert("ctx is NULL", __FILE__, __LINE__);
  return *static_cast<CipherContext*>(ctx);
}

[[noreturn]] void raise(const char* text) { throw viz::runtime_error(__FILE__, __LINE__, text); }

[[noreturn]] void raiseCode(const char* what, int code) {
  // For example, raiseCode("aes_encrypt", -1) gives "Error during aes_encrypt! (-1)".
  const std::string text = std::string("Error during ") + what + "! (" + std::to_string(code) + ")";
  throw viz::runtime_error(__FILE__, __LINE__, text.c_str());
}

AmbrelcipherRAW::ZEMCRYPTOLIB_OctetString octets(const unsigned char* data, int length) {
  // The record only points at the caller's bytes, so they must outlive the library call. The cast
  // is needed because one record type serves input and output alike.
  return AmbrelcipherRAW::ZEMCRYPTOLIB_OctetString{static_cast<std::uint32_t>(length), const_cast<unsigned char*>(data)};
}

}  // namespace

AmbrelcipherProvider::AmbrelcipherProvider(viz::allocator& allocator)
    : Provider(allocator), m_CryptoLib(*AmbrelcipherLib::getInstance()) {}

AmbrelcipherProvider::~AmbrelcipherProvider() = default;

// Calls getInstance again instead of asking m_CryptoLib, since that call is what retries a failed
// load.
bool AmbrelcipherProvider::initialize() { return AmbrelcipherLib::getInstance()->isInitialized(); }

X509::TrustStorage* AmbrelcipherProvider::getTrustStorage() { return X509::TrustStorage::getInstance().get(); }

X509::CertificateHndl AmbrelcipherProvider::X509FromDER(const unsigned char* input, std::size_t length) {
  X509::CertificateHndl result;
  if (input == nullptr || length == 0) return result;
  AmbrelcipherLib& api = AmbrelcipherLib::getLoaded();
  // The library takes the length as unsigned, and a larger value would be cut off by the cast
  // below.
  if (length > UINT32_MAX) return result;
  void* certificate = nullptr;
  const int rc = api.zemqorv_decode_cert(input, static_cast<unsigned>(length), &certificate);
  // Running out of memory says nothing about the input, so it is thrown, while a parse error only
  // gives an empty handle.
  if (rc == AmbrelcipherRAW::kResultNoMemory) viz::impl::throwBadAllocationItems(length, __FILE__, __LINE__, this);
  if (rc != 0) {
    CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Trace_Info, "Error during Certificate parsing! (rc=" << rc << ")");
    const int code = api.th_last_error();
    viz::string text(m_Allocator);
    api.getLastErrorText(text);
    CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Trace_Warning,
                 "zemqorv_decode_cert: (" << code << ") " << text.c_str());
    return result;
  }
  if (certificate == nullptr) {
    CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Trace_Info, "Error during Certificate parsing!");
    return result;
  }
  // The decoded certificate belongs to this method until the Certificate object has taken it over.
  // If creating that object runs out of memory, it has to be freed here before the exception goes
  // on.
  try {
    new (result, m_Allocator, sizeof(X509::Ambrelcipher::Certificate))
        X509::Ambrelcipher::Certificate(certificate, api, m_Allocator);
  } catch (viz::bad_alloc& e) {
    api.aux_free_Certificate(&certificate);
    CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Trace_Error, "bad_alloc during creation of certificate: " << e.what());
    throw;
  }
  return result;
}

X509::CertificateStoreHndl AmbrelcipherProvider::getFileBasedTrustStore() {
  std::lock_guard<std::mutex> lock(m_mutex);
  // An invalid handle is not kept as an answer, so the next call tries again. The store name is
  // read only at creation; a changed configuration takes effect after resetFileBasedTrustStore.
  if (!m_filebasedTrustStore.is_valid()) {
    m_filebasedTrustStore = X509::CertificateStore::createInstance(
        TypeAmbrelcipher, Configuration::getConfiguration()->getExternalKeyStoreName(), m_Allocator);
    if (m_filebasedTrustStore.is_valid()) m_filebasedTrustStore->open();
  }
  return m_filebasedTrustStore;
}

void AmbrelcipherProvider::resetFileBasedTrustStore() {
  // Declared outside the locked block, so the provider's reference is dropped after the mutex is
  // released and a store destroyed by it does not run its cleanup under the lock.
  X509::CertificateStoreHndl old;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    old = m_filebasedTrustStore;
    m_filebasedTrustStore = X509::CertificateStoreHndl();
  }
}

void AmbrelcipherProvider::initCipher(void*& ctx) {
  auto* c = static_cast<CipherContext*>(m_Allocator.allocate(sizeof(CipherContext)));
  // Zeroing sets pending to 0, which the first update call relies on, and leaves the handle null
  // until init.
  std::memset(c, 0, sizeof(CipherContext));
  ctx = c;
}

void AmbrelcipherProvider::cleanupCipher(void*& ctx) {
  if (ctx != nullptr) m_Allocator.deallocate(ctx);
  // Clearing the caller's pointer makes a second cleanup do nothing.
  ctx = nullptr;
}

// The name is ignored: in CBC mode the IV is one block, and AES-256 is the only cipher that init
// accepts.
int AmbrelcipherProvider::getIvLength(const char*) { return kBlock; }

// Shared by both directions: 0 encrypts, 1 decrypts. It expects pending to be 0 already, as
// initCipher or a completed final step leaves it.
void AmbrelcipherProvider::init(void*& ctx, const char* cipher, const unsigned char* key, const unsigned char* iv,
                                bool usePadding, int direction) {
  CipherContext& c = contextOf(ctx);
  if (cipher == nullptr || std::strcmp(cipher, CIPHER_NAME_AES256()) != 0) {
    const std::string text = std::string("Cipher not supported (was: ") + (cipher != nullptr ? cipher : "NULL") +
                             ", , supported cipher: " + CIPHER_NAME_AES256() + ")";
    Diagnose::AssertError::triggerAssert(text.c_str(), __FILE__, __LINE__);
  }
  AmbrelcipherLib& api = AmbrelcipherLib::getLoaded();
  // Reads exactly 16 bytes, so the IV must have at least that many.
  std::memcpy(c.chaining, iv, kBlock);
  c.padding = usePadding;
  unsigned size = kLibraryContextSize;
  // The length counts bits, so the key must supply 32 bytes.
  AmbrelcipherRAW::ZEMCRYPTOLIB_BitString bits{256, const_cast<unsigned char*>(key)};
  const int rc = api.aes_crypt_init2(c.library, &size, &bits, kAes256, kRaw, kCbc, direction, &c.handle);
  if (rc != 0) raiseCode("aes_crypt_init2", rc);
}

void AmbrelcipherProvider::encryptInit(void*& ctx, const char* cipher, const unsigned char* key,
                                       const unsigned char* iv, bool usePadding) {
  init(ctx, cipher, key, iv, usePadding, 0);
}

void AmbrelcipherProvider::decryptInit(void*& ctx, const char* cipher, const unsigned char* key,
                                       const unsigned char* iv, bool usePadding) {
  init(ctx, cipher, key, iv, usePadding, 1);
}

// The length must be a multiple of 16, which the callers see to; partial blocks never get here.
int AmbrelcipherProvider::crypt(void* ctx, bool encrypt, const unsigned char* input, int length,
                                unsigned char* output, int room) {
  CipherContext& c = contextOf(ctx);
  // Returning early matters for more than speed: with no bytes, input + length - kBlock below
  // would point before the buffer. Update calls pass 0 when no whole block is left.
  if (length == 0) return 0;
  if (room < length) raise("Output buffer to small!");
  AmbrelcipherLib& api = AmbrelcipherLib::getLoaded();
  AmbrelcipherRAW::ZEMCRYPTOLIB_OctetString chaining = octets(c.chaining, kBlock);
  AmbrelcipherRAW::ZEMCRYPTOLIB_OctetString in = octets(input, length);
  AmbrelcipherRAW::ZEMCRYPTOLIB_OctetString out = octets(output, room);
  // The next chaining value is the last ciphertext block: the output when
  // encrypting, the input (read before the call may overwrite it in place)
  // when decrypting.
  unsigned char next[kBlock];
  if (!encrypt) std::memcpy(next, input + length - kBlock, kBlock);
  const int rc = encrypt ? api.aes_encrypt(c.handle, &chaining, &in, &out) : api.aes_decrypt(c.handle, &chaining, &in, &out);
  if (rc != 0) raiseCode(encrypt ? "aes_encrypt" : "aes_decrypt", rc);
  // The library reports the bytes it wrote in the output record; a count other than the input's
  // length is raised with code -1.
  if (out.noctets != static_cast<std::uint32_t>(length)) raiseCode(encrypt ? "aes_encrypt" : "aes_decrypt", -1);
  // For 48 bytes, the block at offsets 32 to 47 becomes the chaining value of the next call.
  std::memcpy(c.chaining, encrypt ? output + length - kBlock : next, kBlock);
  return length;
}

void AmbrelcipherProvider::encryptUpdate(void* ctx, const unsigned char* input, int inputLen, unsigned char* output,
                                         int& outputLen) {
  CipherContext& c = contextOf(ctx);
  if (inputLen < 0) raise("Output buffer to small!");
  const int room = outputLen;
  const int p = c.pending;
  // Less than one block in total is only collected: 5 pending bytes and 10 new ones make 15, and
  // nothing is written.
  if (p + inputLen < kBlock) {
    copyBytes(c.pendingBlock + p, input, inputLen);
    c.pending = static_cast<std::uint16_t>(p + inputLen);
    outputLen = 0;
    return;
  }
  int consumed = 0, written = 0;
  // The pending block is filled up and goes first, to keep the byte order. With 5 pending and 30
  // new bytes, 11 complete it, 16 more are encrypted directly and 3 stay pending, so 32 bytes are
  // written.
  if (p > 0) {
    consumed = kBlock - p;
    copyBytes(c.pendingBlock + p, input, consumed);
    written = crypt(ctx, true, c.pendingBlock, kBlock, output, room);
    c.pending = 0;
  }
  const int tail = (inputLen - consumed) % kBlock;
  const int whole = inputLen - consumed - tail;
  written += crypt(ctx, true, input + consumed, whole, output + written, room - written);
  copyBytes(c.pendingBlock, input + inputLen - tail, tail);
  c.pending = static_cast<std::uint16_t>(tail);
  outputLen = written;
}

void AmbrelcipherProvider::encryptFinal(void*& ctx, unsigned char* output, int& outputLen) {
  CipherContext& c = contextOf(ctx);
  const int p = c.pending;
  // Without padding the total input must have been a multiple of 16, which leaves nothing pending.
  if (!c.padding && p % kBlock != 0) raise("Should be padded!");
  // Each padding byte holds the padding's length: 13 pending bytes get three bytes of value 3.
  // With nothing pending a whole block of 16s is added, so that decryption always finds padding to
  // remove.
  const int pad = kBlock - p % kBlock;
  const int total = c.padding ? p + pad : p;
  if (outputLen < total) raise("Output buffer to small!");
  if (c.padding) std::memset(c.pendingBlock + p, pad, static_cast<std::size_t>(pad));
  outputLen = crypt(ctx, true, c.pendingBlock, total, output, outputLen);
  c.pending = 0;
}

void AmbrelcipherProvider::decryptUpdate(void* ctx, const unsigned char* input, int inputLen, unsigned char* output,
                                         int& outputLen) {
  CipherContext& c = contextOf(ctx);
  if (inputLen < 0) raise("Output buffer to small!");
  const int room = outputLen;
  const int p = c.pending;
  // Unlike encryption, a block that is exactly full is held back too, since it may be the last one
  // and carry the padding that decryptFinal has to strip. A first call with 16 bytes therefore
  // writes nothing.
  if (p + inputLen <= kBlock) {
    copyBytes(c.pendingBlock + p, input, inputLen);
    c.pending = static_cast<std::uint16_t>(p + inputLen);
    outputLen = 0;
    return;
  }
  int consumed = 0, written = 0;
  if (p > 0) {
    consumed = kBlock - p;
    copyBytes(c.pendingBlock + p, input, consumed);
    written = crypt(ctx, false, c.pendingBlock, kBlock, output, room);
    c.pending = 0;
    // At least one byte is left here, as pending and new bytes came to more than 16. With 10
    // pending and 22 new bytes, 6 complete the block, 16 bytes are written and the other 16 are
    // held.
    if (inputLen - consumed <= kBlock) {
      copyBytes(c.pendingBlock, input + consumed, inputLen - consumed);
      c.pending = static_cast<std::uint16_t>(inputLen - consumed);
      outputLen = written;
      return;
    }
  }
  int tail = (inputLen - consumed) % kBlock;
  // Input that ends on a block boundary keeps its whole last block: of 48 bytes, 32 are decrypted
  // and 16 held, not 48 and 0.
  if (tail == 0) tail = kBlock;
  const int whole = inputLen - consumed - tail;
  written += crypt(ctx, false, input + consumed, whole, output + written, room - written);
  copyBytes(c.pendingBlock, input + inputLen - tail, tail);
  c.pending = static_cast<std::uint16_t>(tail);
  outputLen = written;
}

void AmbrelcipherProvider::decryptFinal(void*& ctx, unsigned char* output, int& outputLen) {
  CipherContext& c = contextOf(ctx);
  const int p = c.pending;
  // Only 0 or 16 pending bytes pass; anything else means the ciphertext was not made of whole
  // blocks.
  if (p % kBlock != 0) raise("Should be aligned!");
  // The room must cover the block including its padding, because the padding is removed only after
  // decryption into the output.
  if (outputLen < p) raise("Output buffer to small!");
  const int n = crypt(ctx, false, c.pendingBlock, p, output, outputLen);
  c.pending = 0;
  if (!c.padding) {
    outputLen = n;
    return;
  }
  // With nothing pending there is no last byte to read; the 0 fails the range check, so empty
  // ciphertext is refused when padding is on.
  const int pad = n > 0 ? output[n - 1] : 0;
  bool valid = pad >= 1 && pad <= kBlock;
  // All padding bytes must equal the length: a block ending in 3, 3, 3 is accepted and yields 13
  // bytes, while one ending in 2, 3, 3, where the last 3 asks for three, is not.
  for (int i = 1; valid && i <= pad; ++i) valid = output[n - i] == pad;
  if (!valid) {
    static const char kText[] = "decryptFinal: wrong or inconsistent padding decrypted!";
    CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Trace_Error, kText);
    raise(kText);
  }
  outputLen = n - pad;
}

void AmbrelcipherProvider::encryptAll(void* ctx, const unsigned char* input, int inputLen, unsigned char* output,
                                      int& outputLen) {
  contextOf(ctx);
  // Starts as the whole room and comes back as the bytes written, which also is where the final
  // step continues. With 30 input bytes, padding and room for 48, the update writes 16, the final
  // step gets room for 32 and writes 16, for a total of 32.
  int first = outputLen;
  encryptUpdate(ctx, input, inputLen, output, first);
  int last = outputLen - first;
  encryptFinal(ctx, output + first, last);
  outputLen = first + last;
}

void AmbrelcipherProvider::decryptAll(void* ctx, const unsigned char* input, int inputLen, unsigned char* output,
                                      int& outputLen) {
  contextOf(ctx);
  int first = outputLen;
  decryptUpdate(ctx, input, inputLen, output, first);
  // The held last block needs its full 16 bytes of room. Ciphertext of 32 bytes holding 20 bytes
  // of text gives 16 and then 4, yet the caller must offer 32.
  int last = outputLen - first;
  decryptFinal(ctx, output + first, last);
  outputLen = first + last;
}

void AmbrelcipherProvider::getRandomBytes(void* buffer, std::size_t count) {
  AmbrelcipherLib& api = AmbrelcipherLib::getLoaded();
  if (count > UINT32_MAX) raise("sec_random: too many bytes");
  // The library allocates the bytes itself; they are copied to the caller's buffer and then given
  // back through aux_free_String.
  char* bytes = api.sec_random(nullptr, static_cast<unsigned>(count), 6);
  if (bytes == nullptr) {
    const int code = api.th_last_error();
    viz::string text(m_Allocator);
    api.getLastErrorText(text);
    const std::string message = std::string("sec_random: (") + std::to_string(code) + ") " + text.c_str();
    CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Trace_Error, message.c_str());
    // This one code is turned into an allocation failure; the others become a runtime error with
    // code and text.
    if (code == 13) viz::impl::throwBadAllocationItems(count, __FILE__, __LINE__, this);
    raise(message.c_str());
  }
  // A request for no bytes may come with a null buffer, which memcpy does not allow even for
  // length 0.
  if (count > 0) std::memcpy(buffer, bytes, count);
  api.aux_free_String(&bytes);
}

}  // namespace Provider
}  // namespace Crypto
