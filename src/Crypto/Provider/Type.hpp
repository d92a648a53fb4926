#pragma once
// The enumerations every crypto provider shares: which library a provider,
// certificate or context belongs to, the hash algorithms and the signature
// schemes. The numeric values are part of the interface.

namespace Crypto {
namespace Provider {

enum Type { TypeZemCrypto = 0, TypeMSCrypto = 1, TypeOpenSSL = 2, TypeAmbrelcipher = 3 };

// Generic hashing takes MD5, SHA1 and SHA256; signatures use the others too.
enum HashType { MD5 = 0, SHA1 = 1, SHA256 = 2, DSS1 = 3, SHA384 = 4, SHA512 = 5 };

enum SignType { RSA = 0, DSA = 1 };

}  // namespace Provider
}  // namespace Crypto
