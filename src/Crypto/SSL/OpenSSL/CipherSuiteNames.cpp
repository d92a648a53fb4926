/*
 * Translates the library's cipher suite names into the standard protocol names by a linear search
 * through a constant table. The suites common to SSL 3.0 and TLS 1.0 are written once as a macro
 * list and expanded twice, first with the "SSL_" prefix and then with "TLS_"; the other rows are
 * spelled out. Because several rows can share a library name, the order of the rows decides the
 * answer. The table is read-only and the lookup keeps no state.
 */
#include <cstring>

#include "Crypto/Configuration/Configuration.hpp"
#include "Crypto/SSL/OpenSSL/Context.hpp"
#include "Crypto/SSL/OpenSSL/Engine.hpp"

namespace Crypto {
namespace SSL {
namespace OpenSSL {

namespace {

// The suites shared by SSL 3.0 and TLS 1.0: the standard name after its
// protocol prefix, then the library's name.
#define CRYPTO_SSL3_SUITES(X)                                           \
  X("RSA_WITH_NULL_MD5", "NULL-MD5")                                    \
  X("RSA_WITH_NULL_SHA", "NULL-SHA")                                    \
  X("RSA_EXPORT_WITH_RC4_40_MD5", "EXP-RC4-MD5")                        \
  X("RSA_WITH_RC4_128_MD5", "RC4-MD5")                                  \
  X("RSA_WITH_RC4_128_SHA", "RC4-SHA")                                  \
  X("RSA_EXPORT_WITH_RC2_CBC_40_MD5", "EXP-RC2-CBC-MD5")                \
  X("RSA_WITH_IDEA_CBC_SHA", "IDEA-CBC-SHA")                            \
  X("RSA_EXPORT_WITH_DES40_CBC_SHA", "EXP-DES-CBC-SHA")                 \
  X("RSA_WITH_DES_CBC_SHA", "DES-CBC-SHA")                              \
  X("RSA_WITH_3DES_EDE_CBC_SHA", "DES-CBC3-SHA")                        \
  X("DHE_DSS_EXPORT_WITH_DES40_CBC_SHA", "EXP-EDH-DSS-DES-CBC-SHA")     \
  X("DHE_DSS_WITH_DES_CBC_SHA", "EDH-DSS-CBC-SHA")                      \
  X("DHE_DSS_WITH_3DES_EDE_CBC_SHA", "EDH-DSS-DES-CBC3-SHA")            \
  X("DHE_RSA_EXPORT_WITH_DES40_CBC_SHA", "EXP-EDH-RSA-DES-CBC-SHA")     \
  X("DHE_RSA_WITH_DES_CBC_SHA", "EDH-RSA-DES-CBC-SHA")                  \
  X("DHE_RSA_WITH_3DES_EDE_CBC_SHA", "EDH-RSA-DES-CBC3-SHA")            \
  X("DH_anon_EXPORT_WITH_RC4_40_MD5", "EXP-ADH-RC4-MD5")                \
  X("DH_anon_WITH_RC4_128_MD5", "ADH-RC4-MD5")                          \
  X("DH_anon_EXPORT_WITH_DES40_CBC_SHA", "EXP-ADH-DES-CBC-SHA")         \
  X("DH_anon_WITH_DES_CBC_SHA", "ADH-DES-CBC-SHA")                      \
  X("DH_anon_WITH_3DES_EDE_CBC_SHA", "ADH-DES-CBC3-SHA")

// One row of the table. Both pointers refer to string literals, so rows need no cleanup and
// results taken from them stay valid for the whole run.
struct CipherSuiteName {
  const char* standard;
  // The search key, and also the end mark: a row with null here stops the search, so new rows must
  // go above the last one.
  const char* library;
};

// Adjacent literals are joined by the compiler, so "SSL_" and "RSA_WITH_NULL_MD5" become
// "SSL_RSA_WITH_NULL_MD5". The list must therefore hold plain literals, and the comma between rows
// comes from here because the list has none.
#define CRYPTO_SSL_PAIR(S, L) {"SSL_" S, L},
#define CRYPTO_TLS_PAIR(S, L) {"TLS_" S, L},
// First match wins: a library name of the SSL 3.0 group keeps its "SSL_" name.
const CipherSuiteName CipherSuiteNameMap[] = {
    CRYPTO_SSL3_SUITES(CRYPTO_SSL_PAIR)
    CRYPTO_SSL3_SUITES(CRYPTO_TLS_PAIR)
    {"TLS_RSA_WITH_AES_128_CBC_SHA", "AES128-SHA"},
    {"TLS_RSA_WITH_AES_256_CBC_SHA", "AES256-SHA"},
    {"TLS_DHE_DSS_WITH_AES_128_CBC_SHA", "DHE-DSS-AES128-SHA"},
    {"TLS_DHE_DSS_WITH_AES_256_CBC_SHA", "DHE-DSS-AES256-SHA"},
    {"TLS_DHE_RSA_WITH_AES_128_CBC_SHA", "DHE-RSA-AES128-SHA"},
    {"TLS_DHE_RSA_WITH_AES_256_CBC_SHA", "DHE-RSA-AES256-SHA"},
    {"TLS_DH_anon_WITH_AES_128_CBC_SHA", "ADH-AES128-SHA"},
    {"TLS_DH_anon_WITH_AES_256_CBC_SHA", "ADH-AES256-SHA"},
    {"TLS_RSA_WITH_CAMELLIA_128_CBC_SHA", "CAMELLIA128-SHA"},
    {"TLS_RSA_WITH_CAMELLIA_256_CBC_SHA", "CAMELLIA256-SHA"},
    {"TLS_DHE_DSS_WITH_CAMELLIA_128_CBC_SHA", "DHE-DSS-CAMELLIA128-SHA"},
    {"TLS_DHE_DSS_WITH_CAMELLIA_256_CBC_SHA", "DHE-DSS-CAMELLIA256-SHA"},
    {"TLS_DHE_RSA_WITH_CAMELLIA_128_CBC_SHA", "DHE-RSA-CAMELLIA128-SHA"},
    {"TLS_DHE_RSA_WITH_CAMELLIA_256_CBC_SHA", "DHE-RSA-CAMELLIA256-SHA"},
    {"TLS_DH_anon_WITH_CAMELLIA_128_CBC_SHA", "ADH-CAMELLIA128-SHA"},
    {"TLS_DH_anon_WITH_CAMELLIA_256_CBC_SHA", "ADH-CAMELLIA256-SHA"},
    {"TLS_RSA_WITH_SEED_CBC_SHA", "SEED-SHA"},
    {"TLS_DHE_DSS_WITH_SEED_CBC_SHA", "DHE-DSS-SEED-SHA"},
    {"TLS_DHE_RSA_WITH_SEED_CBC_SHA", "DHE-RSA-SEED-SHA"},
    {"TLS_DH_anon_WITH_SEED_CBC_SHA", "ADH-SEED-SHA"},
    {"TLS_RSA_EXPORT1024_WITH_DES_CBC_SHA", "EXP1024-DES-CBC-SHA"},
    {"TLS_RSA_EXPORT1024_WITH_RC4_56_SHA", "EXP1024-RC4-SHA"},
    {"TLS_DHE_DSS_EXPORT1024_WITH_DES_CBC_SHA", "EXP1024-DHE-DSS-DES-CBC-SHA"},
    {"TLS_DHE_DSS_EXPORT1024_WITH_RC4_56_SHA", "EXP1024-DHE-DSS-RC4-SHA"},
    {"TLS_DHE_DSS_WITH_RC4_128_SHA", "DHE-DSS-RC4-SHA"},
    {"SSL_CK_RC4_128_WITH_MD5", "RC4-MD5"},
    {"SSL_CK_RC4_128_EXPORT40_WITH_MD5", "EXP-RC4-MD5"},
    {"SSL_CK_RC2_128_CBC_WITH_MD5", "RC2-MD5"},
    {"SSL_CK_RC2_128_CBC_EXPORT40_WITH_MD5", "EXP-RC2-MD5"},
    {"SSL_CK_IDEA_128_CBC_WITH_MD5", "IDEA-CBC-MD5"},
    {"SSL_CK_DES_64_CBC_WITH_MD5", "DES-CBC-MD5"},
    {"SSL_CK_DES_192_EDE3_CBC_WITH_MD5", "DES-CBC3-MD5"},
    {nullptr, nullptr}};
#undef CRYPTO_SSL_PAIR
#undef CRYPTO_TLS_PAIR

}  // namespace

// Returns either a table literal or the argument itself, so the caller must not free the result,
// and a name that was not translated lives only as long as the string passed in.
const char* Engine::standardCipherName(const char* libraryName) {
  if (libraryName == nullptr) return nullptr;
  // "RC4-MD5" stands in three rows, and the search stops at "SSL_RSA_WITH_RC4_128_MD5". Moving the
  // "SSL_CK_" rows to the front would change that answer.
  for (const CipherSuiteName* p = CipherSuiteNameMap; p->library != nullptr; ++p) {
    if (std::strcmp(p->library, libraryName) == 0) return p->standard;
  }
  // A name the table lacks comes back unchanged, so the caller still has something to show:
  // "ECDHE-RSA-AES128-SHA" stays as it is.
  return libraryName;
}

}  // namespace OpenSSL
}  // namespace SSL
}  // namespace Crypto
