// The stand-in core's profiles: open PSE files, their certificates, chain
// checks, and the PSEs made, imported, exported, re-signed and signed with.
#include "Core.hpp"
#include "CoreInternal.hpp"
#include "CoreObjects.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

namespace standin {

namespace {

// Keeps a PSE file in memory as an opaque handle and offers the operations on it: look up and list
// certificates, add one, check a chain, create, import, export and re-sign a PSE, and sign or
// verify data with it. The handle is a Pse that readPse fills, and calls that change it end in
// writePse, which stores the whole PSE again. Certificates are shared by OpenSSL reference counts:
// each list entry owns one reference, and a certificate handed to the caller carries another. The
// functions that take a path instead of a handle use a local Pse, whose destructor frees key and
// certificates on each return.
struct VerificationResult {
  int error = 0;
};

// The cursor owns one reference for each certificate not yet handed out. With three entries and
// one fetched, next is 1, so the destructor frees entries 1 and 2 and leaves entry 0 to the
// caller.
struct ListCursor {
  std::vector<X509*> certificates;
  std::size_t next = 0;
  ~ListCursor() {
    for (std::size_t i = next; i < certificates.size(); ++i) O(X509_free)(certificates[i]);
  }
};

}  // namespace

// ---- PSE profiles ----

int openProfile(const std::string& path, void** profile) {
  *profile = nullptr;
  auto* pse = new (std::nothrow) Pse();
  if (pse == nullptr) return kErrorNoMemory;
  // readPse may have stored a key or some certificates before it fails; deleting the Pse releases
  // them, and the caller's handle stays null.
  const int rc = readPse(path, *pse);
  if (rc != 0) {
    delete pse;
    return rc;
  }
  *profile = pse;
  return 0;
}

// Certificates handed out earlier stay valid after this, because they hold references of their
// own. A null handle is accepted, as delete ignores it.
void closeProfile(void* profile) { delete static_cast<Pse*>(profile); }

// The own certificate is entry 0 of the own list, the leaf; later entries are its chain.
int ownCertificate(void* profile, void** certificate) {
  *certificate = nullptr;
  Pse* pse = static_cast<Pse*>(profile);
  if (pse == nullptr || pse->own.empty()) {
    setError(kErrorNoCertificate, "no own certificate");
    return kErrorNoCertificate;
  }
  // The extra reference belongs to the caller. Without it, the caller's release and the one in
  // ~Pse would both drop the same reference.
  O(X509_up_ref)(pse->own[0]);
  *certificate = pse->own[0];
  return 0;
}

// Compares subjects as parsed names, not as text, so the text has to be in the form nameFromText
// accepts. The own chain is searched before the trusted certificates and the first match wins.
int findCertificate(void* profile, const char* subject, void** certificate) {
  *certificate = nullptr;
  Pse* pse = static_cast<Pse*>(profile);
  X509_NAME* wanted = nameFromText(subject);
  if (pse == nullptr || wanted == nullptr) {
    // The two conditions share this exit, so a parsed name still has to be freed when it is the
    // profile that is missing.
    if (wanted != nullptr) O(X509_NAME_free)(wanted);
    return kErrorArgument;
  }
  for (const std::vector<X509*>* group : {&pse->own, &pse->trusted}) {
    for (X509* c : *group) {
      if (O(X509_NAME_cmp)(O(X509_get_subject_name)(c), wanted) == 0) {
        O(X509_NAME_free)(wanted);
        O(X509_up_ref)(c);
        *certificate = c;
        return 0;
      }
    }
  }
  O(X509_NAME_free)(wanted);
  setError(kErrorNotFound, "certificate not found");
  return kErrorNotFound;
}

int putCertificate(void* profile, void* certificate) {
  Pse* pse = static_cast<Pse*>(profile);
  if (pse == nullptr || certificate == nullptr) return kErrorArgument;
  X509* c = certificateOf(certificate);
  for (const std::vector<X509*>* group : {&pse->own, &pse->trusted}) {
    for (X509* have : *group) {
      if (O(X509_NAME_cmp)(O(X509_get_subject_name)(have), O(X509_get_subject_name)(c)) == 0 &&
          O(i2d_X509)(have, nullptr) == O(i2d_X509)(c, nullptr)) {
        return kErrorFailed;  // already present
      }
    }
  }
  // The list keeps its own reference because ~Pse frees each entry; the caller's handle remains
  // the caller's to free.
  O(X509_up_ref)(c);
  pse->trusted.push_back(c);
  // The file is written anew from memory, key and own chain included, to the path that readPse
  // stored in the Pse.
  return writePse(*pse, false);
}

// Takes a snapshot: own chain first, then the trusted certificates. The references taken here let
// the list outlive the profile. A certificate that is in both groups, as in a self-signed PSE,
// appears twice.
int certificateList(void* profile, void** list) {
  *list = nullptr;
  Pse* pse = static_cast<Pse*>(profile);
  if (pse == nullptr) return kErrorArgument;
  auto* cursor = new (std::nothrow) ListCursor();
  if (cursor == nullptr) return kErrorNoMemory;
  for (const std::vector<X509*>* group : {&pse->own, &pse->trusted}) {
    for (X509* c : *group) {
      O(X509_up_ref)(c);
      cursor->certificates.push_back(c);
    }
  }
  *list = cursor;
  return 0;
}

int nextOfList(void* list, void** certificate) {
  *certificate = nullptr;
  auto* cursor = static_cast<ListCursor*>(list);
  // The cursor's reference passes to the caller without a new one being taken; advancing next is
  // what stops the destructor from freeing it again.
  if (cursor == nullptr || cursor->next >= cursor->certificates.size()) return kErrorEndOfList;
  *certificate = cursor->certificates[cursor->next++];
  return 0;
}

void freeList(void* list) { delete static_cast<ListCursor*>(list); }

// Builds a path from the certificate to one of the profile's trusted certificates, with the
// caller's chain as helpers that are not trusted themselves. The return code tells whether the
// check could run, and outcome tells what it found: an expired certificate gives return 0 with
// outcome 0. The result object explains the outcome and has to be released with freeResult.
int checkCertificate(void* profile, void* certificate, void** chain, unsigned chainLength, std::int32_t* outcome,
                     void** result) {
  *outcome = 0;
  *result = nullptr;
  Pse* pse = static_cast<Pse*>(profile);
  if (pse == nullptr || certificate == nullptr) return kErrorArgument;
  X509_STORE* store = O(X509_STORE_new)();
  OPENSSL_STACK* untrusted = O(OPENSSL_sk_new_null)();
  X509_STORE_CTX* ctx = O(X509_STORE_CTX_new)();
  auto* verification = new (std::nothrow) VerificationResult();
  // Stays in force when one of the four allocations failed; the cleanup below copes with whichever
  // of them are null.
  int rc = kErrorNoMemory;
  if (store != nullptr && untrusted != nullptr && ctx != nullptr && verification != nullptr) {
    for (X509* c : pse->trusted) O(X509_STORE_add_cert)(store, c);
    // The stack borrows the caller's certificates and takes no references, so it is released below
    // with OPENSSL_sk_free, which leaves its elements alone.
    for (unsigned i = 0; i < chainLength; ++i) O(OPENSSL_sk_push)(untrusted, chain[i]);
    if (O(X509_STORE_CTX_init)(ctx, store, certificateOf(certificate),
                               reinterpret_cast<STACK_OF(X509)*>(untrusted)) == 1) {
      const int verified = O(X509_verify_cert)(ctx);
      verification->error = verified == 1 ? X509_V_OK : O(X509_STORE_CTX_get_error)(ctx);
      *outcome = verified == 1 ? 1 : 0;
      *result = verification;
      // The caller owns the result now; clearing the pointer keeps the delete below from freeing
      // it.
      verification = nullptr;
      rc = 0;
    } else {
      rc = kErrorLibrary;
    }
  }
  delete verification;
  // The context refers to both the stack and the store, so it goes first.
  if (ctx != nullptr) O(X509_STORE_CTX_free)(ctx);
  if (untrusted != nullptr) O(OPENSSL_sk_free)(untrusted);
  if (store != nullptr) O(X509_STORE_free)(store);
  // Entries left in OpenSSL's thread-wide error queue could make a later SSL_get_error report a
  // failure that belongs to this check.
  O(ERR_clear_error)();
  return rc;
}

int resultText(void* result, int detail, std::string& text) {
  auto* r = static_cast<VerificationResult*>(result);
  if (r == nullptr) return kErrorArgument;
  text = O(X509_verify_cert_error_string)(r->error);
  // From detail 2 on, the number follows the text: error 20 ends in " (20)".
  if (detail >= 2) text += " (" + std::to_string(r->error) + ")";
  return 0;
}

// Without a result this returns 0, the same value as X509_V_OK, so callers have to tell the two
// apart themselves.
int resultError(void* result) { return result != nullptr ? static_cast<VerificationResult*>(result)->error : 0; }

void freeResult(void* result) { delete static_cast<VerificationResult*>(result); }

// Makes an RSA key of the given size and a certificate for it that names itself as issuer, then
// stores both in a new PSE.
int createSelfSigned(const std::string& path, const std::string& subject, int bits) {
  // Answers early, before the costly key generation. The exclusive writePse at the end still
  // decides if a file appears in the meantime.
  if (::access(path.c_str(), F_OK) == 0) {
    setError(kErrorFileExists, path + " exists");
    return kErrorFileExists;
  }
  X509_NAME* name = nameFromText(subject.c_str());
  if (name == nullptr) {
    setError(kErrorArgument, "invalid subject name " + subject);
    return kErrorArgument;
  }
  Pse pse;
  pse.path = path;
  EVP_PKEY_CTX* kctx = O(EVP_PKEY_CTX_new_id)(EVP_PKEY_RSA, nullptr);
  bool ok = kctx != nullptr && O(EVP_PKEY_keygen_init)(kctx) == 1 &&
            O(EVP_PKEY_CTX_set_rsa_keygen_bits)(kctx, bits) == 1 && O(EVP_PKEY_keygen)(kctx, &pse.key) == 1;
  if (kctx != nullptr) O(EVP_PKEY_CTX_free)(kctx);
  X509* c = ok ? O(X509_new)() : nullptr;
  if (c != nullptr) {
    // From here the Pse owns the certificate, so the failure exits need no free of their own.
    pse.own.push_back(c);
    unsigned char serial[8];
    O(RAND_bytes)(serial, sizeof serial);
    long value = 0;
    for (unsigned char b : serial) value = (value << 8) | b;
    // Clears the sign bit so that the serial number is not negative: bytes 80 00 00 00 00 00 00 05
    // give 5.
    value &= 0x7fffffffffffffffL;
    BASIC_CONSTRAINTS* bc = O(BASIC_CONSTRAINTS_new)();
    if (bc != nullptr) bc->ca = 1;
    // Version 2 is the encoding of X.509 v3, which extensions need. Validity starts an hour back,
    // so a peer whose clock runs slightly late accepts it, and ends after 365 days. Signing comes
    // last because the signature covers all the fields set before; X509_sign returns the
    // signature's length, hence the test for more than 0.
    ok = O(X509_set_version)(c, 2) == 1 && O(ASN1_INTEGER_set)(O(X509_get_serialNumber)(c), value) == 1 &&
         O(X509_gmtime_adj)(O(X509_getm_notBefore)(c), -3600) != nullptr &&
         O(X509_gmtime_adj)(O(X509_getm_notAfter)(c), 365L * 24 * 3600) != nullptr &&
         O(X509_set_subject_name)(c, name) == 1 && O(X509_set_issuer_name)(c, name) == 1 &&
         O(X509_set_pubkey)(c, pse.key) == 1 && bc != nullptr &&
         O(X509_add1_ext_i2d)(c, NID_basic_constraints, bc, 1, X509V3_ADD_DEFAULT) == 1 &&
         O(X509_sign)(c, pse.key, O(EVP_get_digestbyname)("SHA256")) > 0;
    // The extension holds an encoded copy, so the structure is freed on success as well.
    if (bc != nullptr) O(BASIC_CONSTRAINTS_free)(bc);
  } else {
    ok = false;
  }
  O(X509_NAME_free)(name);
  if (!ok) {
    setError(kErrorLibrary, drainOpenSSLErrors());
    return kErrorLibrary;
  }
  // The own certificate is its own issuer: trusted as well, so two parties
  // that exchange it can verify each other.
  O(X509_up_ref)(c);
  // The same object is now in both lists and ~Pse frees it once for each, which the second
  // reference covers.
  pse.trusted.push_back(c);
  return writePse(pse, true);
}

// Turns PKCS#12 data into a PSE at the path, replacing a file already there. The leaf becomes own
// certificate 0, and each further certificate goes into the own chain and the trusted list alike.
// The key may be absent only if withoutKey is set.
int importPkcs12(const std::string& path, const std::string& passphrase, const unsigned char* data,
                 unsigned length, bool acceptInvalidChain, bool withoutKey) {
  if (data == nullptr || length == 0) {
    setError(kErrorFormat, "no PKCS#12 data");
    return kErrorFormat;
  }
  // d2i_PKCS12 moves the pointer it is given, so it gets a copy.
  const unsigned char* p = data;
  PKCS12* p12 = O(d2i_PKCS12)(nullptr, &p, static_cast<long>(length));
  if (p12 == nullptr) {
    setError(kErrorFormat, drainOpenSSLErrors());
    return kErrorFormat;
  }
  Pse pse;
  pse.path = path;
  X509* leaf = nullptr;
  STACK_OF(X509)* cas = nullptr;
  const int parsed = O(PKCS12_parse)(p12, passphrase.c_str(), &pse.key, &leaf, &cas);
  O(PKCS12_free)(p12);
  if (parsed != 1) {
    setError(kErrorFormat, drainOpenSSLErrors());
    return kErrorFormat;
  }
  if (leaf != nullptr) pse.own.push_back(leaf);
  for (int i = 0; cas != nullptr && i < stackCount(cas); ++i) {
    X509* ca = stackAt<X509>(cas, i);
    // One reference for each list the certificate joins; the stack's own reference is dropped by
    // the pop_free below.
    O(X509_up_ref)(ca);
    pse.own.push_back(ca);
    O(X509_up_ref)(ca);
    pse.trusted.push_back(ca);
  }
  if (cas != nullptr) O(OPENSSL_sk_pop_free)(reinterpret_cast<OPENSSL_STACK*>(cas), reinterpret_cast<void (*)(void*)>(O(X509_free)));
  if (pse.key == nullptr && !withoutKey) {
    setError(kErrorNoPrivateKey, "PKCS#12 without private key");
    return kErrorNoPrivateKey;
  }
  if (leaf != nullptr && !acceptInvalidChain) {
    // The chain must lead the leaf to a certificate the file itself holds.
    std::int32_t outcome = 0;
    void* result = nullptr;
    std::vector<void*> chain(pse.own.begin(), pse.own.end());
    // The trusted list holds just the file's further certificates, so a file with a leaf alone
    // fails here and needs acceptInvalidChain.
    const int rc = checkCertificate(&pse, leaf, chain.data(), static_cast<unsigned>(chain.size()), &outcome, &result);
    // Only the outcome matters here. The result is null when the check could not run, which
    // freeResult accepts.
    freeResult(result);
    if (rc != 0 || outcome != 1) {
      setError(kErrorChainInvalid, "certificate chain incomplete or not valid");
      return kErrorChainInvalid;
    }
  }
  return writePse(pse, false);
}

// Packs the key, the leaf and the rest of the own chain into a new PKCS#12 file. The trusted
// certificates are not exported.
int exportPkcs12(const std::string& path, const std::string& p12Passphrase, const std::string& target) {
  Pse pse;
  int rc = readPse(path, pse);
  if (rc != 0) return rc;
  if (::access(target.c_str(), F_OK) == 0) {
    setError(kErrorFileExists, target + " exists");
    return kErrorFileExists;
  }
  OPENSSL_STACK* cas = O(OPENSSL_sk_new_null)();
  // Starts at 1 because the leaf is passed to PKCS12_create separately. The stack borrows the
  // certificates, which the Pse goes on owning.
  for (std::size_t i = 1; cas != nullptr && i < pse.own.size(); ++i) O(OPENSSL_sk_push)(cas, pse.own[i]);
  // The zeros leave the algorithms and iteration counts to OpenSSL's defaults.
  PKCS12* p12 = O(PKCS12_create)(p12Passphrase.c_str(), nullptr, pse.key, pse.own.empty() ? nullptr : pse.own[0],
                                 reinterpret_cast<STACK_OF(X509)*>(cas), 0, 0, 0, 0, 0);
  if (cas != nullptr) O(OPENSSL_sk_free)(cas);
  if (p12 == nullptr) {
    setError(kErrorLibrary, drainOpenSSLErrors());
    return kErrorLibrary;
  }
  unsigned char* der = nullptr;
  const int n = O(i2d_PKCS12)(p12, &der);
  O(PKCS12_free)(p12);
  if (n <= 0) return kErrorLibrary;
  // O_EXCL refuses a target that appeared after the check above, and mode 0600 keeps the exported
  // key to its owner.
  const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  rc = 0;
  if (fd < 0) {
    rc = errno == EEXIST ? kErrorFileExists : kErrorFileWrite;
  } else {
    const bool ok = ::write(fd, der, static_cast<std::size_t>(n)) == n;
    // close runs even after a short write, and its own failure counts too, since it can report a
    // write error late.
    if (::close(fd) != 0 || !ok) rc = kErrorFileWrite;
  }
  O(CRYPTO_free)(der, __FILE__, __LINE__);
  if (rc != 0) setError(rc, "cannot write " + target);
  return rc;
}

int signProfile(const std::string& toSign, const std::string& signer, const std::string& validTo,
                const std::string& digestName) {
  Pse subject, issuer;
  int rc = readPse(toSign, subject);
  if (rc == 0) rc = readPse(signer, issuer);
  if (rc != 0) return rc;
  if (subject.own.empty() || issuer.own.empty() || issuer.key == nullptr) {
    setError(kErrorNoCertificate, "no own certificate or key to sign with");
    return kErrorNoCertificate;
  }
  const EVP_MD* md = O(EVP_get_digestbyname)(digestName.c_str());
  X509* signed_ = md != nullptr ? O(X509_dup)(subject.own[0]) : nullptr;
  ASN1_TIME* end = O(ASN1_TIME_new)();
  // The end date has to be an ASN.1 time string. The signature comes last because it covers the
  // date and issuer set before it.
  bool ok = signed_ != nullptr && end != nullptr && O(ASN1_TIME_set_string)(end, validTo.c_str()) == 1 &&
            O(X509_set1_notAfter)(signed_, end) == 1 &&
            O(X509_set_issuer_name)(signed_, O(X509_get_subject_name)(issuer.own[0])) == 1 &&
            O(X509_sign)(signed_, issuer.key, md) > 0;
  if (end != nullptr) O(ASN1_TIME_free)(end);
  if (!ok) {
    if (signed_ != nullptr) O(X509_free)(signed_);
    setError(kErrorLibrary, drainOpenSSLErrors());
    return kErrorLibrary;
  }
  // The old chain is released by hand; clear alone drops the pointers without freeing, and ~Pse
  // then sees just the new entries.
  for (X509* c : subject.own) O(X509_free)(c);
  subject.own.clear();
  subject.own.push_back(signed_);
  // The issuer's certificate is about to be owned by both Pse objects, each of which frees it.
  O(X509_up_ref)(issuer.own[0]);
  subject.own.push_back(issuer.own[0]);
  return writePse(subject, false);
}

int signWithPse(const std::string& path, const std::string& digestName, const unsigned char* data,
                unsigned length, std::string& signature) {
  Pse pse;
  int rc = readPse(path, pse);
  if (rc != 0) return rc;
  if (pse.key == nullptr) return kErrorNoCertificate;
  std::string hash;
  // EVP_PKEY_sign expects a finished hash, so the data is digested first. The same digest name is
  // set on the context below, so that an RSA signature records which hash was used.
  rc = digest(digestName, data, length, hash);
  if (rc != 0) return rc;
  EVP_PKEY_CTX* ctx = O(EVP_PKEY_CTX_new)(pse.key, nullptr);
  std::size_t n = 0;
  rc = kErrorFailed;
  // The call with a null buffer only asks for the largest signature size, 256 bytes for a 2048-bit
  // RSA key.
  if (ctx != nullptr && O(EVP_PKEY_sign_init)(ctx) == 1 &&
      O(EVP_PKEY_CTX_set_signature_md)(ctx, O(EVP_get_digestbyname)(digestName.c_str())) == 1 &&
      O(EVP_PKEY_sign)(ctx, nullptr, &n, reinterpret_cast<const unsigned char*>(hash.data()), hash.size()) == 1) {
    signature.resize(n);
    if (O(EVP_PKEY_sign)(ctx, reinterpret_cast<unsigned char*>(&signature[0]), &n,
                         reinterpret_cast<const unsigned char*>(hash.data()), hash.size()) == 1) {
      // The second call sets n to the length really written, which can be shorter for some key
      // types such as EC.
      signature.resize(n);
      rc = 0;
    }
  }
  if (ctx != nullptr) O(EVP_PKEY_CTX_free)(ctx);
  O(ERR_clear_error)();
  return rc;
}

// An empty signer means the PSE's own certificate; otherwise the signer's subject is looked up in
// the own and trusted certificates. Any failure of that lookup, a malformed name included, returns
// 22.
int verifyWithPse(const std::string& path, const std::string& signer, const std::string& digestName,
                  const unsigned char* signature, unsigned signatureLength, const unsigned char* data,
                  unsigned length) {
  Pse pse;
  int rc = readPse(path, pse);
  if (rc != 0) return rc;
  void* certificate = nullptr;
  if (signer.empty()) {
    if (pse.own.empty()) return kErrorNoCertificate;
    certificate = pse.own[0];
    // findCertificate returns a reference of its own, so this branch takes one too and the single
    // freeCertificate below fits both.
    O(X509_up_ref)(pse.own[0]);
  } else if (findCertificate(&pse, signer.c_str(), &certificate) != 0) {
    return 22;  // unknown signer
  }
  std::string hash;
  rc = digest(digestName, data, length, hash);
  if (rc == 0) {
    rc = checkSignature(digestName, reinterpret_cast<const unsigned char*>(hash.data()),
                        static_cast<unsigned>(hash.size()), signature, signatureLength, certificate);
  }
  freeCertificate(certificate);
  return rc;
}

}  // namespace standin
