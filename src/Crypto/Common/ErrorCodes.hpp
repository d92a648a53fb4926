#pragma once
// The crypto error codes 300001 to 300016. Every crypto failure is raised as
// a viz::exception carrying one of these records; a message with $ErrorText$
// takes the detail text as the argument "ErrorText". Each accessor returns
// one static record, registered with the process-wide list on its first call
// (thread-safe through the guarded static initialisation).

namespace viz {
class error_code;
}  // namespace viz

const viz::error_code& Crypto__ErrorSSLConfiguration();            // 300001
const viz::error_code& Crypto__ErrorOpenSSLNotAvailable();         // 300002
const viz::error_code& Crypto__ErrorOpenSSLNotAvailableGeneric();  // 300003
const viz::error_code& Crypto__ErrorMSCryptoAPINotAvailable();     // 300004
const viz::error_code& Crypto__ErrorZemCryptoLibNotAvailable();    // 300005
const viz::error_code& Crypto__ErrorX509StoreNameUnknown();        // 300006
const viz::error_code& Crypto__ErrorX509CreateStore();             // 300007
const viz::error_code& Crypto__ErrorX509ImportStore();             // 300008
const viz::error_code& Crypto__ErrorSSLCreateFilter();             // 300009
const viz::error_code& Crypto__ErrorSSLCreateContext();            // 300010
const viz::error_code& Crypto__ErrorSSLCreateContextGeneric();     // 300011
const viz::error_code& Crypto__ErrorSSLCreateEngine();             // 300012
const viz::error_code& Crypto__ErrorSSLHandshake();                // 300013
const viz::error_code& Crypto__ErrorSSLHandshakeGeneric();         // 300014
const viz::error_code& Crypto__ErrorSSLCertificateValidation();    // 300015
const viz::error_code& Crypto__ErrorSSLRecord();                   // 300016

namespace Crypto {

// Raises `code` at file:line with "ErrorText" set to `text` (when not null).
[[noreturn]] void throwError(const char* file, int line, const viz::error_code& code,
                             const char* text);

}  // namespace Crypto
