// A stand-in libssl of the classic series for the loader's tests: it exports
// every entry of the loader's table under its classic name (libcrypto's
// ones included, as the loader finds them through libssl's handle), does
// nothing and answers zero or null, except for what the loader's tests
// look at: the version text names the series the file stands for, there
// are kLockCount lock indices, and the callbacks handed over are kept for
// the test to call (standin_locking_callback, standin_id_callback). A file
// that lacks a listed function has it made local at its link
// (trobix_standin_libssl's WITHOUT).
#include <cstddef>
#include <cstdint>

#include "Crypto/Provider/OpenSSL.hpp"
#include "StandinSeries.hpp"

#define STANDIN_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using namespace Crypto::Provider;

const int kLockCount = 5;

template <class T>
T zero() {
  return T();
}
template <>
void zero<void>() {}

void (*g_locking)(int, int, const char*, int) = nullptr;
unsigned long (*g_id)() = nullptr;

}  // namespace

// Every entry but those defined below does nothing; those get the generic
// body under another name.
#define SSLeay_version standin_generic_SSLeay_version
#define CRYPTO_num_locks standin_generic_CRYPTO_num_locks
#define CRYPTO_set_locking_callback standin_generic_CRYPTO_set_locking_callback
#define CRYPTO_set_id_callback standin_generic_CRYPTO_set_id_callback

#define STANDIN_ENTRY(RET, NAME, PARAMS, V3, REQ) \
  STANDIN_EXPORT RET NAME PARAMS { return zero<RET>(); }
CRYPTO_OPENSSL_SSL_FUNCTIONS(STANDIN_ENTRY)
CRYPTO_OPENSSL_EAY_FUNCTIONS(STANDIN_ENTRY)
CRYPTO_OPENSSL_EXTRA_FUNCTIONS(STANDIN_ENTRY)
#undef STANDIN_ENTRY

#undef SSLeay_version
#undef CRYPTO_num_locks
#undef CRYPTO_set_locking_callback
#undef CRYPTO_set_id_callback

STANDIN_EXPORT const char* SSLeay_version(int) { return standin_ssl::kVersionText; }
STANDIN_EXPORT int CRYPTO_num_locks() { return kLockCount; }
STANDIN_EXPORT void CRYPTO_set_locking_callback(void (*callback)(int, int, const char*, int)) { g_locking = callback; }
STANDIN_EXPORT void CRYPTO_set_id_callback(unsigned long (*callback)()) { g_id = callback; }

STANDIN_EXPORT void* standin_locking_callback() { return reinterpret_cast<void*>(g_locking); }
STANDIN_EXPORT void* standin_id_callback() { return reinterpret_cast<void*>(g_id); }
