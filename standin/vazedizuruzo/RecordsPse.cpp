// The older interface's PSE operations of the stand-in: opened and created
// PSEs, their certificates, updates, chain checks and PKCS#12 containers.
#include "Records.hpp"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "Core.hpp"
#include "CoreInternal.hpp"
#include "RecordsInternal.hpp"

namespace standin {

using namespace ZemCryptoRAW;

namespace {

// ---- PSE helpers ----

bool holds(const std::vector<X509*>& group, X509* c) {
  for (X509* have : group) {
    if (O(i2d_X509)(have, nullptr) == O(i2d_X509)(c, nullptr) &&
        O(X509_NAME_cmp)(O(X509_get_subject_name)(have), O(X509_get_subject_name)(c)) == 0 &&
        O(X509_NAME_cmp)(O(X509_get_issuer_name)(have), O(X509_get_issuer_name)(c)) == 0) {
      return true;
    }
  }
  return false;
}

void addTo(std::vector<X509*>& group, X509* c) {
  // Null and certificates already in the group are skipped, so repeating an update does not grow
  // the PSE.
  if (c == nullptr || holds(group, c)) return;
  // The group needs a reference of its own, because the caller's handle can be released while the
  // PSE is still open.
  O(X509_up_ref)(c);
  group.push_back(c);
}

}  // namespace

// ---- PSE ----

void* openPse(const char* path) {
  if (path == nullptr) {
    setError(kOlderArgument, "no PSE name");
    return nullptr;
  }
  auto* pse = new (std::nothrow) Pse();
  if (pse == nullptr) {
    setError(kOlderNoMemory, "out of memory");
    return nullptr;
  }
  const int rc = readPse(path, *pse);
  if (rc != 0) {
    delete pse;
    // Only the missing-profile code is translated into the older interface's number. Other codes
    // pass through, and the text set by readPse is kept.
    setError(rc == kErrorProfileNotFound ? kOlderPseMissing : rc, lastErrorText());
    return nullptr;
  }
  return pse;
}

void* createPse(const char* path) {
  if (path == nullptr) {
    setError(kOlderArgument, "no PSE name");
    return nullptr;
  }
  auto* pse = new (std::nothrow) Pse();
  if (pse == nullptr) return nullptr;
  // Must be set before writePse, which gets no path argument of its own.
  pse->path = path;
  if (writePse(*pse, true) != 0) {
    delete pse;
    setError(kOlderPseExists, std::string("cannot create PSE ") + path);
    return nullptr;
  }
  return pse;
}

// The cast matters: deleting through the void pointer would not run the Pse destructor.
// Certificate handles obtained from the PSE hold their own references and stay valid.
void closePse(void* pse) { delete static_cast<Pse*>(pse); }

Certificate* pseOwnCertificate(void* pse) {
  Pse* p = static_cast<Pse*>(pse);
  if (p == nullptr || p->own.empty()) {
    setError(kErrorNoCertificate, "no own certificate");
    return nullptr;
  }
  // wrapCertificate consumes one reference even when it fails, so this extra one protects the
  // PSE's own and needs no cleanup here.
  O(X509_up_ref)(p->own[0]);
  return wrapCertificate(p->own[0]);
}

Certificates* pseCertificatesOf(void* pse, const DName* name) {
  Pse* p = static_cast<Pse*>(pse);
  X509_NAME* wanted = x509NameOf(name);
  if (p == nullptr || wanted == nullptr) {
    if (wanted != nullptr) O(X509_NAME_free)(wanted);
    setError(kOlderArgument, "no PSE or name");
    return nullptr;
  }
  Certificates* found = nullptr;
  FCPath** tail = nullptr;
  // The own group is searched first, so a match there becomes the user certificate ahead of a
  // trusted one. Two matches in own and one in trusted give the first as usercertificate and the
  // other two as path nodes with one certificate each.
  for (const std::vector<X509*>* group : {&p->own, &p->trusted}) {
    for (X509* c : *group) {
      if (O(X509_NAME_cmp)(O(X509_get_subject_name)(c), wanted) != 0) continue;
      O(X509_up_ref)(c);
      Certificate* handle = wrapCertificate(c);
      if (handle == nullptr) continue;
      if (found == nullptr) {
        found = newCertificates(handle, nullptr);
        // newCertificates leaves the handle with its caller on failure. found stays null, so the
        // next match tries again to start the result.
        if (found == nullptr) releaseCertificate(handle);
        tail = found != nullptr ? &found->forwardpath : nullptr;
      } else if (tail != nullptr) {
        *tail = newPath(handle);
        // If newPath failed, it has released the handle and left this link null. tail then stays
        // put and the next match fills the same link, so the chain has no gap.
        if (*tail != nullptr) tail = &(*tail)->next_forwardpath;
      }
    }
  }
  O(X509_NAME_free)(wanted);
  if (found == nullptr) setError(kErrorNotFound, "certificate not found");
  return found;
}

int pseUpdateCertificate(void* pse, Certificate* certificate) {
  Pse* p = static_cast<Pse*>(pse);
  X509* c = static_cast<X509*>(x509Of(certificate));
  if (p == nullptr || c == nullptr) return failWith(kOlderArgument, "no PSE or certificate");
  // Taken before the old entry is freed, so storing the certificate that already sits in the first
  // slot never drops it to zero references.
  O(X509_up_ref)(c);
  if (p->own.empty()) {
    p->own.push_back(c);
  } else {
    // Only the first slot, the one pseOwnCertificate reads, is replaced. Certificates behind it
    // stay as they are.
    O(X509_free)(p->own[0]);
    p->own[0] = c;
  }
  return writePse(*p, false);
}

int pseUpdateRoot(void* pse, const PKRoot* root) {
  Pse* p = static_cast<Pse*>(pse);
  // The root is recognised by the address of its key record, so that record must belong to a
  // certificate whose handle is still alive; a copy is refused as unknown.
  X509* c = root != nullptr && root->newkey != nullptr ? static_cast<X509*>(x509OfKeyInfo(root->newkey->subjectkey))
                                                       : nullptr;
  if (p == nullptr || c == nullptr) return failWith(kOlderArgument, "no PSE or unknown root key");
  addTo(p->trusted, c);
  return writePse(*p, false);
}

int pseUpdatePath(void* pse, const FCPath* path) {
  Pse* p = static_cast<Pse*>(pse);
  if (p == nullptr) return failWith(kOlderArgument, "no PSE");
  for (; path != nullptr; path = path->next_forwardpath) {
    for (const SET_OF_Certificate* s = path->liste; s != nullptr; s = s->next) {
      X509* c = static_cast<X509*>(x509Of(s->element));
      if (c == nullptr) return failWith(kOlderArgument, "unknown certificate in path");
      // Path certificates join the own group at its end, so an existing own certificate keeps the
      // first slot.
      addTo(p->own, c);
    }
  }
  return writePse(*p, false);
}

int pseUpdateList(void* pse, const PKList* list) {
  Pse* p = static_cast<Pse*>(pse);
  if (p == nullptr) return failWith(kOlderArgument, "no PSE");
  for (; list != nullptr; list = list->next) {
    // The list carries ToBeSigned records, which x509OfTbs traces by address to live certificates.
    // Here they join the trusted group, which verifyCertificates requires to be non-empty.
    X509* c = static_cast<X509*>(x509OfTbs(list->element));
    if (c == nullptr) return failWith(kOlderArgument, "unknown key in list");
    addTo(p->trusted, c);
  }
  return writePse(*p, false);
}

int pseWriteKey(void* pse, const OctetString* key) {
  Pse* p = static_cast<Pse*>(pse);
  if (p == nullptr || key == nullptr || key->octets == nullptr) return failWith(kOlderArgument, "no PSE or key");
  // d2i_AutoPrivateKey advances the pointer it is given, so it works on a local one and leaves the
  // caller's record unchanged.
  const unsigned char* q = key->octets;
  EVP_PKEY* k = O(d2i_AutoPrivateKey)(nullptr, &q, static_cast<long>(key->noctets));
  if (k == nullptr) {
    O(ERR_clear_error)();
    return failWith(kOlderFormat, "no private key");
  }
  // The old key is freed only after the new one has been parsed, so unreadable input leaves the
  // PSE's key in place.
  if (p->key != nullptr) O(EVP_PKEY_free)(p->key);
  p->key = k;
  return writePse(*p, false);
}

int verifyCertificates(void* pse, const Certificates* certificates) {
  Pse* p = static_cast<Pse*>(pse);
  if (p == nullptr || certificates == nullptr || certificates->usercertificate == nullptr) {
    setError(kOlderArgument, "no PSE or certificate");
    return -1;
  }
  if (p->trusted.empty()) {
    setError(kOlderNoRootKey, "the PSE holds no root key");
    return -1;
  }
  // The path's sets are flattened into one array in list order. The pointers are borrowed from the
  // caller's handles, which must stay alive until checkCertificate returns.
  std::vector<void*> chain;
  for (const FCPath* path = certificates->forwardpath; path != nullptr; path = path->next_forwardpath) {
    for (const SET_OF_Certificate* s = path->liste; s != nullptr; s = s->next) chain.push_back(x509Of(s->element));
  }
  std::int32_t outcome = 0;
  void* result = nullptr;
  const int rc = checkCertificate(p, x509Of(certificates->usercertificate), chain.data(),
                                  static_cast<unsigned>(chain.size()), &outcome, &result);
  std::string text;
  // Text and error code are taken out first, because freeResult below ends the result they come
  // from.
  if (result != nullptr) resultText(result, 2, text);
  const int error = resultError(result);
  freeResult(result);
  // A nonzero rc means the check could not be carried out. A check that ran and rejected the
  // certificate has rc 0 and is judged by outcome below.
  if (rc != 0) {
    setError(rc == kErrorNoMemory ? kOlderNoMemory : kOlderChainInvalid, "verification not possible");
    return -1;
  }
  // Only an outcome of exactly 1 is accepted; any other value goes on to the error mapping.
  if (outcome == 1) return 0;
  int code = kOlderChainInvalid;
  // Several OpenSSL reasons share one older code: expired and not yet valid both become
  // kOlderNotValid. Reasons not listed keep kOlderChainInvalid, and the text still carries the
  // detail.
  switch (error) {
    case X509_V_ERR_CERT_HAS_EXPIRED:
    case X509_V_ERR_CERT_NOT_YET_VALID:
      code = kOlderNotValid;
      break;
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
      code = kOlderChainIncomplete;
      break;
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
      code = kOlderWrongCa;
      break;
    default:
      break;
  }
  setError(code, text);
  return -1;
}

int decodePkcs12(const OctetString* data, const OctetString* password, P12_Safe* safe) {
  if (data == nullptr || data->octets == nullptr || safe == nullptr) return failWith(kOlderArgument, "no data");
  // The password comes as a BMPString with its two-byte terminator.
  std::string passphrase;
  // PKCS12_parse takes a C string, so the big-endian 16-bit units are turned into UTF-8. 00 41
  // becomes 41, 00 FC becomes C3 BC, and 20 AC becomes E2 82 AC. The zero unit ends the loop, and
  // an odd last byte is ignored.
  if (password != nullptr && password->octets != nullptr) {
    for (std::uint32_t i = 0; i + 1 < password->noctets; i += 2) {
      const unsigned unit = (password->octets[i] << 8) | password->octets[i + 1];
      if (unit == 0) break;
      if (unit < 0x80) {
        passphrase += static_cast<char>(unit);
      } else if (unit < 0x800) {
        passphrase += static_cast<char>(0xC0 | (unit >> 6));
        passphrase += static_cast<char>(0x80 | (unit & 0x3F));
      } else {
        passphrase += static_cast<char>(0xE0 | (unit >> 12));
        passphrase += static_cast<char>(0x80 | ((unit >> 6) & 0x3F));
        passphrase += static_cast<char>(0x80 | (unit & 0x3F));
      }
    }
  }
  const unsigned char* p = data->octets;
  PKCS12* p12 = O(d2i_PKCS12)(nullptr, &p, static_cast<long>(data->noctets));
  EVP_PKEY* key = nullptr;
  X509* leaf = nullptr;
  STACK_OF(X509)* cas = nullptr;
  const int parsed = p12 != nullptr ? O(PKCS12_parse)(p12, passphrase.c_str(), &key, &leaf, &cas) : 0;
  // Key, leaf and CA stack are separate objects owned by this function after a successful parse,
  // so the container can go at once.
  if (p12 != nullptr) O(PKCS12_free)(p12);
  if (parsed != 1) {
    const std::string text = drainOpenSSLErrors();
    return failWith(kOlderFormat, text.empty() ? std::string("no PKCS#12 container") : text);
  }
  safe->bags = nullptr;
  P12_Bag** tail = &safe->bags;
  // Takes over content only when it returns true. On false the caller still owns it and must
  // release it, as both uses below do.
  auto append = [&](std::int32_t kind, void* content) {
    auto* bag = static_cast<P12_Bag*>(std::calloc(1, sizeof(P12_Bag)));
    if (bag == nullptr) return false;
    bag->kind = kind;
    bag->content = content;
    *tail = bag;
    tail = &bag->next;
    return true;
  };
  bool ok = true;
  if (key != nullptr) {
    unsigned char* der = nullptr;
    const int n = O(i2d_PrivateKey)(key, &der);
    OctetString* content = n > 0 ? newOctets(der, static_cast<std::size_t>(n)) : nullptr;
    // The DER buffer is OpenSSL's, while content is a separate copy that the bag will own.
    if (der != nullptr) O(CRYPTO_free)(der, __FILE__, __LINE__);
    ok = content != nullptr && append(P12_bc_key, content);
    if (!ok) freeOctets(content);
    O(EVP_PKEY_free)(key);
  }
  // Gathers one owned reference per certificate, leaf first, so the bags follow that order and a
  // single loop can settle ownership.
  std::vector<X509*> certificates;
  if (leaf != nullptr) certificates.push_back(leaf);
  for (int i = 0; cas != nullptr && i < O(OPENSSL_sk_num)(reinterpret_cast<const OPENSSL_STACK*>(cas)); ++i) {
    X509* ca = static_cast<X509*>(O(OPENSSL_sk_value)(reinterpret_cast<const OPENSSL_STACK*>(cas), i));
    // Freeing the stack below drops its reference to each CA, so the vector needs one of its own.
    O(X509_up_ref)(ca);
    certificates.push_back(ca);
  }
  if (cas != nullptr)
    O(OPENSSL_sk_pop_free)(reinterpret_cast<OPENSSL_STACK*>(cas), reinterpret_cast<void (*)(void*)>(O(X509_free)));
  // Runs to the end even after a failure, because each remaining entry still holds a reference.
  // While ok is true wrapCertificate consumes it; afterwards it is freed directly.
  for (X509* c : certificates) {
    Certificate* handle = ok ? wrapCertificate(c) : nullptr;
    if (!ok) O(X509_free)(c);
    if (handle == nullptr || !append(P12_bc_cert, handle)) {
      releaseCertificate(handle);
      ok = false;
    }
  }
  if (!ok) {
    // Releases the bags already linked and empties the list, so the caller gets no partial result.
    freeP12Safe(safe);
    return failWith(kOlderNoMemory, "out of memory");
  }
  return 0;
}

void freeP12Safe(P12_Safe* safe) {
  if (safe == nullptr) return;
  P12_Bag* bag = safe->bags;
  while (bag != nullptr) {
    P12_Bag* next = bag->next;
    // The kind decides how content is released: a key bag holds an octet string, a certificate bag
    // a counted handle the client may have retained.
    if (bag->kind == P12_bc_key) freeOctets(static_cast<OctetString*>(bag->content));
    if (bag->kind == P12_bc_cert) releaseCertificate(bag->content);
    std::free(bag);
    bag = next;
  }
  // Clearing the head makes a second call find an empty list. The P12_Safe record itself is not
  // freed and stays with the caller.
  safe->bags = nullptr;
}

KeyInfo* keyInfoOfPrivateKey(const OctetString* der) {
  if (der == nullptr || der->octets == nullptr) return nullptr;
  auto* k = static_cast<KeyInfo*>(std::calloc(1, sizeof(KeyInfo)));
  if (k == nullptr) return nullptr;
  // The copy makes the record independent of the input. A zero length still requests one byte, so
  // null can only mean a failed allocation.
  k->subjectkey.bits = static_cast<unsigned char*>(std::malloc(der->noctets == 0 ? 1 : der->noctets));
  if (k->subjectkey.bits == nullptr) {
    std::free(k);
    return nullptr;
  }
  std::memcpy(k->subjectkey.bits, der->octets, der->noctets);
  // The length is kept in bits: 1218 octets become 9744. subjectAI stays null from calloc, since
  // the algorithm is inside the DER itself.
  k->subjectkey.nbits = der->noctets * 8u;
  return k;
}

OctetString* encodeKeyInfo(const KeyInfo* key) {
  if (key == nullptr || key->subjectkey.bits == nullptr) return nullptr;
  // Reverses keyInfoOfPrivateKey by turning bits back into octets, 9744 / 8 = 1218, and returns a
  // new copy that freeOctetString releases.
  return newOctets(key->subjectkey.bits, key->subjectkey.nbits / 8);
}

}  // namespace standin
