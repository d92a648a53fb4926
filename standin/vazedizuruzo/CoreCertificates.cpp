// The stand-in core's certificates: OpenSSL X509 objects decoded, encoded,
// read attribute by attribute and checked.
#include "Core.hpp"
#include "CoreInternal.hpp"
#include "CoreObjects.hpp"

#include <cstdlib>
#include <cstring>

namespace standin {

// ---- Certificates ----

int decodeCertificate(const unsigned char* der, unsigned length, void** certificate) {
  *certificate = nullptr;
  if (der == nullptr || length == 0) {
    setError(kErrorFormat, "no certificate bytes");
    return kErrorFormat;
  }
  // d2i_X509 moves the pointer it is given past what it parsed, so it gets a copy and der stays as
  // the start for the length check.
  const unsigned char* p = der;
  X509* c = O(d2i_X509)(nullptr, &p, static_cast<long>(length));
  // Bytes after the certificate are refused as well: if 900 of 904 bytes are parsed, p stops at
  // der + 900 and the decoded object is released again. Such input need not leave an OpenSSL
  // error, hence the fallback text.
  if (c == nullptr || p != der + length) {
    if (c != nullptr) O(X509_free)(c);
    std::string text = drainOpenSSLErrors();
    setError(kErrorFormat, text.empty() ? std::string("no DER certificate") : text);
    return kErrorFormat;
  }
  *certificate = c;
  return 0;
}

void freeCertificate(void* certificate) {
  if (certificate != nullptr) O(X509_free)(certificateOf(certificate));
}

// Adds one reference to the same X509; it has to be matched by one more freeCertificate.
void referenceCertificate(void* certificate) { O(X509_up_ref)(certificateOf(certificate)); }

int encodeCertificate(void* certificate, unsigned char** der, unsigned* length) {
  // The first call, with no buffer, just measures. The second writes and advances p to the end, so
  // out keeps the start of the block. The caller receives a malloc'd block, and der and length are
  // set on success alone.
  const int n = O(i2d_X509)(certificateOf(certificate), nullptr);
  if (n <= 0) return kErrorFormat;
  auto* out = static_cast<unsigned char*>(std::malloc(static_cast<std::size_t>(n)));
  if (out == nullptr) return kErrorNoMemory;
  unsigned char* p = out;
  O(i2d_X509)(certificateOf(certificate), &p);
  *der = out;
  *length = static_cast<unsigned>(n);
  return 0;
}

// Names are matched exactly, including case. Value is meaningful when 0 is returned.
int certificateAttribute(void* handle, const std::string& name, std::string& value) {
  X509* c = certificateOf(handle);
  if (name == "SUBJECT" || name == "ISSUER") {
    // Both getters return a pointer into the certificate, so nothing is freed here.
    value = printNameText(name == "SUBJECT" ? O(X509_get_subject_name)(c) : O(X509_get_issuer_name)(c));
    return 0;
  }
  if (name == "SERIALNO") {
    // The serial number goes through a BIGNUM to become upper-case hex with two digits a byte:
    // 4096 gives "1000". The BIGNUM is released whether or not the conversion worked.
    BIGNUM* bn = O(ASN1_INTEGER_to_BN)(O(X509_get_serialNumber)(c), nullptr);
    char* hex = bn != nullptr ? O(BN_bn2hex)(bn) : nullptr;
    if (bn != nullptr) O(BN_free)(bn);
    if (hex == nullptr) return kErrorNoMemory;
    value = hex;
    // The text came from OpenSSL's allocator and has to go back to it, not to std::free.
    // OPENSSL_free is a macro around this function, so the table holds the function itself.
    O(CRYPTO_free)(hex, __FILE__, __LINE__);
    return 0;
  }
  if (name == "FINGERPRINT") {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned n = 0;
    if (O(X509_digest)(c, O(EVP_get_digestbyname)("SHA1"), md, &n) != 1) return kErrorLibrary;
    static const char kHex[] = "0123456789ABCDEF";
    value.clear();
    // Two hex digits a byte with colons between: 0xAB gives index 10 and 11, so "AB". The 20 bytes
    // of SHA-1 make 40 digits and 19 colons, 59 characters.
    for (unsigned i = 0; i < n; ++i) {
      if (i > 0) value += ':';
      value += kHex[md[i] >> 4];
      value += kHex[md[i] & 15];
    }
    return 0;
  }
  if (name == "ALGID") {
    const char* ln = O(OBJ_nid2ln)(O(X509_get_signature_nid)(c));
    if (ln == nullptr) return kErrorNotFound;
    value = ln;
    return 0;
  }
  if (name == "VALIDITY") {
    BIO* bio = memoryBio();
    if (bio == nullptr) return kErrorNoMemory;
    O(ASN1_TIME_print)(bio, O(X509_get0_notBefore)(c));
    O(BIO_write)(bio, " - ", 3);
    O(ASN1_TIME_print)(bio, O(X509_get0_notAfter)(c));
    // The text has to be copied before BIO_free, which releases the buffer it lies in.
    value = fromMemoryBio(bio);
    O(BIO_free)(bio);
    return 0;
  }
  setError(kErrorNotFound, "unknown attribute " + name);
  return kErrorNotFound;
}

namespace {

// One entry with its OID and value copied behind it, in one malloc'd block.
AmbrelcipherRAW::CertEntry* newEntry(const unsigned char* oid, std::size_t oidLength, const unsigned char* value,
                                     std::size_t valueLength) {
  // Layout is the entry, then the OID, then the value, then one byte that calloc leaves zero, so
  // the value is also a terminated string. A 3-byte OID and an 11-byte value take 15 bytes behind
  // the entry, with the value starting at offset 3 there.
  const std::size_t size = sizeof(AmbrelcipherRAW::CertEntry) + oidLength + valueLength + 1;
  auto* block = static_cast<unsigned char*>(std::calloc(1, size));
  if (block == nullptr) return nullptr;
  auto* entry = reinterpret_cast<AmbrelcipherRAW::CertEntry*>(block);
  unsigned char* oidCopy = block + sizeof(AmbrelcipherRAW::CertEntry);
  unsigned char* valueCopy = oidCopy + oidLength;
  if (oidLength > 0) std::memcpy(oidCopy, oid, oidLength);
  if (valueLength > 0) std::memcpy(valueCopy, value, valueLength);
  entry->oid_len = static_cast<std::uint32_t>(oidLength);
  // Both pointers lead into the entry's own block, so one std::free releases everything, and the
  // entry cannot be copied elsewhere and outlive that block.
  entry->oid_ptr = oidCopy;
  entry->value_ptr = valueCopy;
  entry->value_len = static_cast<std::uint32_t>(valueLength);
  return entry;
}

}  // namespace

int createEntryList(void* certificate, int kind, AmbrelcipherRAW::CertEntryList** out) {
  *out = nullptr;
  auto* list = static_cast<AmbrelcipherRAW::CertEntryList*>(std::calloc(1, sizeof(AmbrelcipherRAW::CertEntryList)));
  if (list == nullptr) return kErrorNoMemory;
  list->entryType = static_cast<std::uint32_t>(kind);
  // Tail is the address of the link to fill next: first the list's head, then the next field of
  // the last entry. Entries keep the certificate's order and the first needs no special case.
  AmbrelcipherRAW::CertEntry** tail = &list->firstentry;
  X509* c = certificateOf(certificate);
  auto append = [&](AmbrelcipherRAW::CertEntry* e) {
    if (e == nullptr) return false;
    // The index is the count before this entry, so three entries get 0, 1 and 2 and size ends at
    // 3. The last next stays null from calloc and ends the chain.
    e->org_idx = list->size++;
    *tail = e;
    tail = &e->next;
    return true;
  };
  bool ok = true;
  if (kind == AmbrelcipherRAW::CERT_SUBJECT || kind == AmbrelcipherRAW::CERT_ISSUER) {
    const X509_NAME* name = kind == AmbrelcipherRAW::CERT_SUBJECT ? O(X509_get_subject_name)(c)
                                                                  : O(X509_get_issuer_name)(c);
    for (int i = 0; ok && i < O(X509_NAME_entry_count)(name); ++i) {
      const X509_NAME_ENTRY* e = O(X509_NAME_get_entry)(name, i);
      const ASN1_OBJECT* object = O(X509_NAME_ENTRY_get_object)(e);
      unsigned char* utf8 = nullptr;
      const int n = O(ASN1_STRING_to_UTF8)(&utf8, O(X509_NAME_ENTRY_get_data)(e));
      // A value that cannot be turned into UTF-8 is left out without failing the call. Indices
      // stay consecutive: if the second of three is skipped, the others get 0 and 1.
      if (n < 0) continue;
      ok = append(newEntry(O(OBJ_get0_data)(object), O(OBJ_length)(object), utf8, static_cast<std::size_t>(n)));
      // newEntry has copied the text, so OpenSSL's buffer is released whether or not the append
      // worked.
      O(CRYPTO_free)(utf8, __FILE__, __LINE__);
    }
  } else if (kind == AmbrelcipherRAW::CERT_SUBJECT_ALT_NAME) {
    // Null, as for a certificate without this extension, leads to an empty list and result 0.
    auto* names = static_cast<GENERAL_NAMES*>(O(X509_get_ext_d2i)(c, NID_subject_alt_name, nullptr, nullptr));
    for (int i = 0; ok && names != nullptr && i < stackCount(names); ++i) {
      const GENERAL_NAME* gn = stackAt<const GENERAL_NAME>(names, i);
      if (gn->type != GEN_DNS) continue;  // DNS names only
      ok = append(newEntry(nullptr, 0, O(ASN1_STRING_get0_data)(gn->d.dNSName),
                           static_cast<std::size_t>(O(ASN1_STRING_length)(gn->d.dNSName))));
    }
    if (names != nullptr) O(GENERAL_NAMES_free)(names);
  } else {
    // Nothing has been appended on this path, so freeing the list header is enough.
    std::free(list);
    setError(kErrorUnsupported, "entry list kind not supported");
    return kErrorUnsupported;
  }
  if (!ok) {
    // Memory ran out midway; the entries linked so far go with the list, and the caller's pointer
    // stays null.
    freeEntryList(list);
    return kErrorNoMemory;
  }
  list->orgEntry[0] = list->firstentry;
  *out = list;
  return 0;
}

void freeEntryList(AmbrelcipherRAW::CertEntryList* list) {
  if (list == nullptr) return;
  AmbrelcipherRAW::CertEntry* e = list->firstentry;
  while (e != nullptr) {
    // The link is read before the entry holding it is freed.
    AmbrelcipherRAW::CertEntry* next = e->next;
    std::free(e);
    e = next;
  }
  std::free(list);
}

int checkValidity(void* certificate) {
  X509* c = certificateOf(certificate);
  // The comparison is positive for a time still ahead and negative for one at or before now, so a
  // certificate already counts as expired in the very second of its notAfter.
  if (O(X509_cmp_current_time)(O(X509_get0_notBefore)(c)) > 0) {
    setError(kErrorNotValid, "certificate not yet valid");
    return kErrorNotValid;
  }
  if (O(X509_cmp_current_time)(O(X509_get0_notAfter)(c)) < 0) {
    setError(kErrorNotValid, "certificate expired");
    return kErrorNotValid;
  }
  return 0;
}

int digest(const std::string& algorithm, const unsigned char* data, std::uint64_t length, std::string& hash) {
  const EVP_MD* md = algorithm.empty() ? nullptr : O(EVP_get_digestbyname)(algorithm.c_str());
  if (md == nullptr) {
    setError(kErrorAlgorithm, "unknown hash algorithm");
    return kErrorAlgorithm;
  }
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned n = 0;
  static const unsigned char kNothing = 0;
  // The placeholder byte gives OpenSSL a valid pointer when data is null, so null with length 0
  // yields the hash of empty input.
  if (O(EVP_Digest)(data != nullptr ? data : &kNothing, length, out, &n, md, nullptr) != 1) return kErrorLibrary;
  // The hash is returned as raw bytes, not hex: 32 of them for SHA-256.
  hash.assign(reinterpret_cast<const char*>(out), n);
  return 0;
}

int checkSignature(const std::string& algorithm, const unsigned char* hash, unsigned hashLength,
                   const unsigned char* signature, unsigned signatureLength, void* certificate) {
  const EVP_MD* md = algorithm.empty() ? nullptr : O(EVP_get_digestbyname)(algorithm.c_str());
  if (md == nullptr) return kErrorAlgorithm;
  // This is a reference of its own, released below independently of the certificate.
  EVP_PKEY* key = O(X509_get_pubkey)(certificateOf(certificate));
  if (key == nullptr) return kErrorFormat;
  EVP_PKEY_CTX* ctx = O(EVP_PKEY_CTX_new)(key, nullptr);
  // Failure is the default, and success needs all steps to return exactly 1, since EVP_PKEY_verify
  // gives 0 for a mismatch and may go negative on other errors. It takes the finished hash, not
  // the data, so the algorithm has to be the one the hash was made with.
  int result = kErrorFailed;
  if (ctx != nullptr && O(EVP_PKEY_verify_init)(ctx) == 1 && O(EVP_PKEY_CTX_set_signature_md)(ctx, md) == 1 &&
      O(EVP_PKEY_verify)(ctx, signature, signatureLength, hash, hashLength) == 1) {
    result = 0;
  }
  if (ctx != nullptr) O(EVP_PKEY_CTX_free)(ctx);
  O(EVP_PKEY_free)(key);
  // A failed check leaves entries in the thread's OpenSSL queue; left there, they would turn up in
  // the text of a later drainOpenSSLErrors.
  O(ERR_clear_error)();
  return result;
}

}  // namespace standin
