/*
 * Defines one accessor function for each crypto error code and the function that raises them. The
 * macro turns each table line into a function whose static record is built from number, text and
 * name, so repeated calls return the same object and its address can serve as its identity.
 * throwError takes such a record, adds the detail text as a message argument and hands the
 * finished exception to viz::tThrow.
 */
#include "Crypto/Common/ErrorCodes.hpp"

#include "viz/base/error_code.hpp"
#include "viz/base/exception.hpp"
#include "viz/base/message_argument.hpp"

// The stored name is the bare macro argument: ErrorSSLRecord yields the function
// Crypto__ErrorSSLRecord, but its record is named "ErrorSSLRecord".
#define CRYPTO_ERROR_CODE(NAME, NUMBER, TEXT)                                 \
  const viz::error_code& Crypto__##NAME() {                                   \
    static const viz::impl::ErrorCodeImpl code(NUMBER, TEXT, #NAME);          \
    return code;                                                              \
  }

// The placeholder must keep the exact spelling that throwError uses for its argument, or the
// detail text has nowhere to go.
CRYPTO_ERROR_CODE(ErrorSSLConfiguration, 300001, "Invalid SSL configuration: $ErrorText$")
CRYPTO_ERROR_CODE(ErrorOpenSSLNotAvailable, 300002, "OpenSSL is not available: $ErrorText$")
CRYPTO_ERROR_CODE(ErrorOpenSSLNotAvailableGeneric, 300003, "OpenSSL is not available")
CRYPTO_ERROR_CODE(ErrorMSCryptoAPINotAvailable, 300004, "MS Crypto API is not available")
CRYPTO_ERROR_CODE(ErrorZemCryptoLibNotAvailable, 300005, "Zem crypto lib is not available: $ErrorText$")
CRYPTO_ERROR_CODE(ErrorX509StoreNameUnknown, 300006, "Cannot create certificate store")
CRYPTO_ERROR_CODE(ErrorX509CreateStore, 300007, "Cannot create certificate store")
CRYPTO_ERROR_CODE(ErrorX509ImportStore, 300008, "Certificate store import error")
CRYPTO_ERROR_CODE(ErrorSSLCreateFilter, 300009, "Cannot create SSL filter")
CRYPTO_ERROR_CODE(ErrorSSLCreateContext, 300010, "Cannot create SSL context: $ErrorText$")
CRYPTO_ERROR_CODE(ErrorSSLCreateContextGeneric, 300011, "Cannot create SSL context")
CRYPTO_ERROR_CODE(ErrorSSLCreateEngine, 300012, "Cannot create SSL engine: $ErrorText$")
CRYPTO_ERROR_CODE(ErrorSSLHandshake, 300013, "SSL handshake failed: $ErrorText$")
CRYPTO_ERROR_CODE(ErrorSSLHandshakeGeneric, 300014, "SSL handshake failed")
CRYPTO_ERROR_CODE(ErrorSSLCertificateValidation, 300015,
                  "SSL certificate validation failed: $ErrorText$")
// A record that fails once the handshake is over is no handshake failure:
// the user must be told which of the two broke.
CRYPTO_ERROR_CODE(ErrorSSLRecord, 300016, "SSL record error: $ErrorText$")

#undef CRYPTO_ERROR_CODE

namespace Crypto {

void throwError(const char* file, int line, const viz::error_code& code, const char* text) {
  viz::exception e(file, line, code, __builtin_return_address(0));
  // With "peer said no", code 300013 expands to "SSL handshake failed: peer said no"; null suits
  // the texts without a placeholder.
  if (text != nullptr) e << viz::msgarg_text("ErrorText", text);
  // This call must leave by throwing, because returning from a [[noreturn]] function is undefined
  // behaviour.
  viz::tThrow(e);
}

}  // namespace Crypto
