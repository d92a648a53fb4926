// The older interface's signature check over collected data.
#include "Records.hpp"

#include <new>
#include <string>

#include "Core.hpp"
#include "CoreInternal.hpp"
#include "RecordsInternal.hpp"

namespace standin {

using namespace ZemCryptoRAW;

// ---- Signature check ----

namespace {
// What one check carries from verifyInit through verifyMore to verifyEnd behind the caller's void
// pointer. It holds its own reference to the certificate, which dropState gives back, and copies
// of the signature and data bytes.
struct VerifyState {
  X509* certificate;
  const EVP_MD* md;
  std::string signature;
  std::string data;
};

// Maps the signature algorithm's OID to the digest it signs with, or null for a missing algorithm,
// an unreadable OID or one not listed.
const EVP_MD* digestOfAlgorithm(const AlgId* algorithm) {
  if (algorithm == nullptr) return nullptr;
  ASN1_OBJECT* object = objectOf(algorithm->objid);
  if (object == nullptr) return nullptr;
  char text[64];
  // The final 1 asks for the dotted number even where OpenSSL knows a name, so the comparisons
  // below can match.
  O(OBJ_obj2txt)(text, sizeof text, object, 1);
  O(ASN1_OBJECT_free)(object);
  const std::string oid(text);
  // Only the digest is chosen here, so RSA with SHA-1 and DSA with SHA-1 both give SHA1; the kind
  // of key comes from the certificate in verifyEnd.
  const char* name = oid == "1.2.840.113549.1.1.4"    ? "MD5"
                     : oid == "1.2.840.113549.1.1.5"  ? "SHA1"
                     : oid == "1.2.840.113549.1.1.11" ? "SHA256"
                     : oid == "1.2.840.10040.4.3"     ? "SHA1"
                                                      : nullptr;
  return name != nullptr ? O(EVP_get_digestbyname)(name) : nullptr;
}
}  // namespace

int verifyInit(void** context, const Signature* signature, const Key* key) {
  if (context == nullptr || signature == nullptr || key == nullptr || signature->signature.bits == nullptr) {
    return failWith(kOlderArgument, "no signature or key");
  }
  *context = nullptr;
  // From here on a failure leaves *context null, which verifyMore and verifyEnd answer with 1282.
  const EVP_MD* md = digestOfAlgorithm(signature->signAI);
  if (md == nullptr) return failWith(kOlderArgument, "no signature algorithm");
  X509* certificate = static_cast<X509*>(x509OfKeyInfo(key->key));
  if (certificate == nullptr) return failWith(kOlderArgument, "unknown key");
  auto* state = new (std::nothrow) VerifyState();
  if (state == nullptr) return failWith(kOlderNoMemory, "out of memory");
  // Taken only after the allocation succeeded, so no earlier return has a reference to give back.
  O(X509_up_ref)(certificate);
  state->certificate = certificate;
  state->md = md;
  // The length is counted in bits: 2048 bits give 256 bytes.
  state->signature.assign(reinterpret_cast<const char*>(signature->signature.bits), signature->signature.nbits / 8);
  *context = state;
  return 0;
}

namespace {
void dropState(void** context) {
  auto* state = static_cast<VerifyState*>(*context);
  if (state != nullptr) O(X509_free)(state->certificate);
  delete state;
  *context = nullptr;
}
}  // namespace

int verifyMore(void** context, const OctetString* data) {
  if (context == nullptr || *context == nullptr) return failWith(1282, "invalid context");
  // Null octets are accepted with a zero length. Any other null data ends the whole check, so the
  // caller has to start again with verifyInit.
  if (data == nullptr || (data->noctets > 0 && data->octets == nullptr)) {
    dropState(context);
    return failWith(kOlderArgument, "no data");
  }
  // The chunks are only collected; nothing is hashed until verifyEnd has them all.
  static_cast<VerifyState*>(*context)->data.append(reinterpret_cast<const char*>(data->octets), data->noctets);
  return 0;
}

int verifyEnd(void** context) {
  if (context == nullptr || *context == nullptr) return 1282;
  auto* state = static_cast<VerifyState*>(*context);
  EVP_PKEY* key = O(X509_get_pubkey)(state->certificate);
  EVP_MD_CTX* ctx = O(EVP_MD_CTX_new)();
  // The && chain stops at the first failure, so a missing key or context counts as an invalid
  // signature.
  const bool valid =
      key != nullptr && ctx != nullptr && O(EVP_DigestVerifyInit)(ctx, nullptr, state->md, nullptr, key) == 1 &&
      O(EVP_DigestVerify)(ctx, reinterpret_cast<const unsigned char*>(state->signature.data()), state->signature.size(),
                          reinterpret_cast<const unsigned char*>(state->data.data()), state->data.size()) == 1;
  if (ctx != nullptr) O(EVP_MD_CTX_free)(ctx);
  if (key != nullptr) O(EVP_PKEY_free)(key);
  // A failed verification leaves entries in the thread's OpenSSL error queue, which a later call
  // could take for its own.
  O(ERR_clear_error)();
  // The state goes whatever the result, so a second verifyEnd returns 1282.
  dropState(context);
  return valid ? 0 : kOlderVerificationFailed;
}

}  // namespace standin
