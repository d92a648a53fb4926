#pragma once
// Whether an X.509 certificate may stand for a client that logs on with it,
// read from the certificate's DER encoding alone, so that every provider's
// certificates answer the same (a trust store's validation tells only that
// a chain leads to a trusted certificate, not what the leaf is for).
//
// A client certificate is an end entity meant for client authentication:
// - not a CA: basic constraints without cA, key usage without keyCertSign,
//   and not a version 1 or 2 certificate issued by its own subject (the
//   trusted root of old);
// - extended key usage, when present, holds id-kp-clientAuth; the absence
//   of the extension allows every purpose, while anyExtendedKeyUsage alone
//   is not taken for client authentication (RFC 5280 4.2.1.12 lets an
//   application that needs a purpose refuse it);
// - key usage, when present, allows digitalSignature or keyAgreement.
// Anything that is not a well-formed certificate in DER, and an extension
// given twice, is refused. Every length is checked against the bytes that
// hold it; nothing is read outside [der, der + length).
//
// Only the leaf is read; its chain and trust are the store's business (the
// stores of the providers whose library has no such check call this after
// theirs). Stateless and thread-safe.

#include <cstddef>

namespace Crypto {
namespace X509 {

class Certificate;

enum class ClientUse {
  Allowed,        // an end entity for client authentication
  Malformed,      // not a DER certificate, or an extension given twice
  Authority,      // a CA certificate
  OtherPurposes,  // extended key usage without clientAuth
  KeyUsage,       // key usage without digitalSignature and keyAgreement
};

// A whole certificate (Certificate), or only its signed part
// (TBSCertificate), which is all some libraries keep in DER.
ClientUse clientUseOf(const unsigned char* der, std::size_t length);
ClientUse clientUseOfToBeSigned(const unsigned char* der, std::size_t length);
// The DER encoding the certificate hands out; one that hands out none (as
// the OpenSSL and ZemCrypto certificates) is Malformed. viz::bad_alloc
// passes through.
ClientUse clientUseOf(const Certificate& certificate);

// A short English phrase for the trace ("a CA certificate", ...).
const char* describe(ClientUse use);

}  // namespace X509
}  // namespace Crypto
