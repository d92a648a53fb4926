// The stand-in core's start: OpenSSL taken from libssl.so.3, the calling
// thread's errors, memory BIOs, random bytes and AES.
#include "Core.hpp"
#include "CoreInternal.hpp"

#include <dlfcn.h>

#include <cstdlib>
#include <cstring>
#include <mutex>

namespace standin {

// Filled once by loadTable through openCore. The functions below that call OpenSSL do not load it
// themselves, so openCore has to have returned true before they run.
OpenSSLTable g_o;

namespace {

std::once_flag g_once;
bool g_loaded = false;

// Errors are kept per thread, so one thread's failure does not replace the text another is about
// to read. Successful calls here leave the old values in place; clearError resets the library
// pair.
thread_local int t_error = 0;
thread_local std::string t_errorText;
thread_local int t_tlsError = 0;
thread_local std::string t_tlsErrorText;

void loadTable() {
  void* handle = dlopen("libssl.so.3", RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) return;
  bool ok = true;
#define STANDIN_RESOLVE(name)                                                        \
  g_o.p_##name = reinterpret_cast<decltype(&::name)>(dlsym(handle, #name));          \
  if (g_o.p_##name == nullptr) ok = false;
  // One missing name is enough to leave g_loaded false, though the remaining names are still
  // looked up.
  STANDIN_OPENSSL(STANDIN_RESOLVE)
#undef STANDIN_RESOLVE
  g_loaded = ok;
}

}  // namespace

std::string fromMemoryBio(BIO* bio) {
  char* data = nullptr;
  // BIO_CTRL_INFO yields a pointer into the BIO's own buffer, so the text is copied out and the
  // BIO stays the caller's to free.
  const long length = O(BIO_ctrl)(bio, BIO_CTRL_INFO, 0, &data);
  return length > 0 && data != nullptr ? std::string(data, static_cast<std::size_t>(length)) : std::string();
}

BIO* memoryBio() { return O(BIO_new)(O(BIO_s_mem)()); }

char* mallocCopy(const std::string& text) {
  char* copy = static_cast<char*>(std::malloc(text.size() + 1));
  if (copy != nullptr) std::memcpy(copy, text.c_str(), text.size() + 1);
  return copy;
}

bool openCore() {
  // A failed load is not tried again. The error is set outside call_once so that later callers,
  // perhaps on other threads, get it too.
  std::call_once(g_once, loadTable);
  if (!g_loaded) setError(kErrorLibrary, "libssl.so.3 cannot be loaded");
  return g_loaded;
}

void setError(int code, const std::string& text) {
  t_error = code;
  t_errorText = text;
}
int lastError() { return t_error; }
const std::string& lastErrorText() { return t_errorText; }
void clearError() {
  t_error = 0;
  t_errorText.clear();
}
void setTlsError(int number, const std::string& text) {
  t_tlsError = number;
  t_tlsErrorText = text;
}
int lastTlsError() { return t_tlsError; }
const std::string& lastTlsErrorText() { return t_tlsErrorText; }

std::string drainOpenSSLErrors() {
  std::string text;
  unsigned long code;
  // ERR_get_error removes the oldest entry of the calling thread's queue, so the lines come out in
  // the order the errors arose and the queue ends empty.
  while ((code = O(ERR_get_error)()) != 0) {
    char line[256];
    O(ERR_error_string_n)(code, line, sizeof line);
    if (!text.empty()) text += "\n";
    text += line;
  }
  return text;
}

char* randomBytes(unsigned length) {
  // One byte is allocated for length 0, as malloc(0) may return null and the caller would take
  // that for a failure.
  auto* buffer = static_cast<unsigned char*>(std::malloc(length == 0 ? 1 : length));
  if (buffer == nullptr) return nullptr;
  if (O(RAND_bytes)(buffer, static_cast<int>(length)) != 1) {
    std::free(buffer);
    setError(kErrorLibrary, drainOpenSSLErrors());
    return nullptr;
  }
  return reinterpret_cast<char*>(buffer);
}

int aesCbc(const unsigned char* key, bool encrypt, const AmbrelcipherRAW::ZEMCRYPTOLIB_OctetString& iv,
           const AmbrelcipherRAW::ZEMCRYPTOLIB_OctetString& in, AmbrelcipherRAW::ZEMCRYPTOLIB_OctetString& out) {
  if (iv.noctets != 16 || iv.octets == nullptr || in.noctets % 16 != 0 || (in.noctets > 0 && in.octets == nullptr)) {
    setError(kErrorArgument, "aes: wrong chaining value or input length");
    return kErrorArgument;
  }
  // On entry out.noctets is the room in the buffer, on success the bytes written: 32 bytes of
  // input need a value of at least 32 here.
  if (out.noctets < in.noctets || (in.noctets > 0 && out.octets == nullptr)) {
    setError(kErrorArgument, "aes: output buffer too small");
    return kErrorArgument;
  }
  if (in.noctets == 0) {
    out.noctets = 0;
    return 0;
  }
  EVP_CIPHER_CTX* ctx = O(EVP_CIPHER_CTX_new)();
  if (ctx == nullptr) return kErrorNoMemory;
  int written = 0;
  const bool ok = O(EVP_CipherInit_ex)(ctx, O(EVP_aes_256_cbc)(), nullptr, key, iv.octets, encrypt ? 1 : 0) == 1 &&
                  O(EVP_CIPHER_CTX_set_padding)(ctx, 0) == 1 &&
                  O(EVP_CipherUpdate)(ctx, out.octets, &written, in.octets, static_cast<int>(in.noctets)) == 1;
  O(EVP_CIPHER_CTX_free)(ctx);
  if (!ok) {
    setError(kErrorLibrary, drainOpenSSLErrors());
    return kErrorLibrary;
  }
  out.noctets = static_cast<std::uint32_t>(written);
  return 0;
}

}  // namespace standin
