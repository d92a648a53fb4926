// The older interface's certificate handles over OpenSSL's certificates, its
// names, small records and certificate lists.
#include "Records.hpp"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "Core.hpp"
#include "CoreInternal.hpp"
#include "RecordsInternal.hpp"

namespace standin {

using namespace ZemCryptoRAW;

namespace {

// ---- Certificate objects ----

struct CertObject {
  Certificate raw;  // first: the handle is its address
  // Owned reference, handed in through wrapCertificate and dropped in destroy. Pointers that
  // x509Of and the lookups give out are borrowed from it and last only as long as this object.
  X509* x509;
  // Starts at 1 for the handle wrapCertificate returns. The release that takes it to 0 runs
  // destroy.
  std::atomic<int> references;
  ToBeSigned tbs;
  Signature sig;
  Validity valid;
  KeyInfo key;
  CertExtensions extensions;
  Ext_SubjectAltName altName;
  std::vector<void*> blocks;  // malloc'd pieces the records point at
};

// Guards the set below, which holds a certificate from wrapCertificate until destroy. Both address
// lookups scan it under this lock.
std::mutex g_liveLock;
// The set is allocated once and never deleted, so certificates released during static destruction
// at program exit still find it.
std::set<CertObject*>& live() {
  static std::set<CertObject*>* const objects = new std::set<CertObject*>();
  return *objects;
}

// The text buffer hangs off the element and the element off the node, so they are freed from the
// inside out, with next read before its node goes.
void freeGeneralNames(GeneralNames* names) {
  while (names != nullptr) {
    GeneralNames* next = names->next;
    if (names->element != nullptr) std::free(names->element->value.octets);
    std::free(names->element);
    std::free(names);
    names = next;
  }
}

void destroy(CertObject* c) {
  {
    // The object leaves the live set before its records are freed, so a lookup on another thread
    // cannot compare against a half-released object. The lock covers only the erase.
    std::lock_guard<std::mutex> lock(g_liveLock);
    live().erase(c);
  }
  // Only what the records point at is freed here. The tbs, sig, valid, key and altName records are
  // members of the object and go with the delete at the end.
  freeOctets(c->raw.tbs_DERcode);
  freeOctets(c->tbs.serialnumber);
  freeAlgId(c->tbs.signatureAI);
  freeName(c->tbs.issuer);
  freeName(c->tbs.subject);
  freeAlgId(c->key.subjectAI);
  freeAlgId(c->sig.signAI);
  freeGeneralNames(c->altName.extnValue);
  for (void* b : c->blocks) std::free(b);
  O(X509_free)(c->x509);
  delete c;
}

std::string timeText(const ASN1_TIME* t) {
  // Returns OpenSSL's readable form, such as "Jan  1 00:00:00 2030 GMT", or an empty string when
  // no BIO could be made.
  BIO* bio = memoryBio();
  if (bio == nullptr) return std::string();
  O(ASN1_TIME_print)(bio, t);
  std::string text = fromMemoryBio(bio);
  O(BIO_free)(bio);
  return text;
}

// The key's integers as one DER sequence: RSA's (n, e) as the key bit
// string holds them, DSA's (p, q, g) from the parameters and y after them.
std::string keySequence(X509* x509) {
  ASN1_OBJECT* algorithm = nullptr;
  const unsigned char* pk = nullptr;
  int pkLength = 0;
  X509_ALGOR* parameters = nullptr;
  // The get0 call lends pointers into the X509, so nothing obtained here is freed.
  if (O(X509_PUBKEY_get0_param)(&algorithm, &pk, &pkLength, &parameters, O(X509_get_X509_PUBKEY)(x509)) != 1 ||
      pk == nullptr) {
    return std::string();
  }
  const std::string bits(reinterpret_cast<const char*>(pk), static_cast<std::size_t>(pkLength));
  // 0x02 is the DER tag of an INTEGER. An RSA key starts with the SEQUENCE tag 0x30 and is
  // returned as it stands, as is a key without parameters.
  if (pkLength == 0 || pk[0] != 0x02 || parameters == nullptr) return bits;
  // A lone integer: DSA's y, the other integers are the parameters.
  int type = 0;
  const void* value = nullptr;
  O(X509_ALGOR_get0)(nullptr, &type, &value, parameters);
  // Not every key starting with 0x02 is DSA: a compressed EC point can too, but a named curve's
  // parameters are an object identifier, so such a key leaves here unchanged.
  if (type != V_ASN1_SEQUENCE || value == nullptr) return bits;
  const auto* sequence = static_cast<const ASN1_STRING*>(value);
  const unsigned char* p = O(ASN1_STRING_get0_data)(sequence);
  const unsigned char* end = p + O(ASN1_STRING_length)(sequence);
  unsigned char tag = 0;
  const unsigned char* content = nullptr;
  std::size_t length = 0;
  std::string inner;
  // If the parameters still carry their own SEQUENCE header, it is stripped, because p, q and g
  // must sit beside y under one new header rather than in a nested sequence.
  if (p < end && *p == 0x30) {
    if (!derElement(p, end, tag, content, length)) return bits;
    inner.assign(reinterpret_cast<const char*>(content), length);
  } else {
    inner.assign(reinterpret_cast<const char*>(p), static_cast<std::size_t>(end - p));
  }
  inner += bits;
  // The header is built last because it needs the total length. With 290 bytes of p, q and g and
  // 132 bytes of y, it announces 422 bytes, and decodeKeyBits then reads four integers from the
  // result.
  return derHeader(0x30, inner.size()) + inner;
}

// Copies the parsed certificate into the C records and links them by pointers into the same
// object, so a CertObject must never be moved or copied afterwards. Allocations are reachable from
// the object as soon as they are made, which lets destroy clean up after a failure halfway.
bool fill(CertObject& c) {
  X509* x = c.x509;
  c.raw.tbs = &c.tbs;
  c.raw.sig = &c.sig;
  unsigned char* der = nullptr;
  const int n = O(i2d_re_X509_tbs)(x, &der);
  if (n > 0) {
    c.raw.tbs_DERcode = newOctets(der, static_cast<std::size_t>(n));
    // OpenSSL allocated this buffer, so it goes back through OpenSSL's own free and not std::free.
    // The record keeps its own copy.
    O(CRYPTO_free)(der, __FILE__, __LINE__);
  }
  // The number is zero-based as in the encoding: an X.509 v3 certificate gives 2.
  c.tbs.version = static_cast<std::int32_t>(O(X509_get_version)(x));
  const ASN1_INTEGER* serial = O(X509_get_serialNumber)(x);
  c.tbs.serialnumber =
      newOctets(O(ASN1_STRING_get0_data)(serial), static_cast<std::size_t>(O(ASN1_STRING_length)(serial)));
  const ASN1_BIT_STRING* signature = nullptr;
  const X509_ALGOR* signatureAlgorithm = nullptr;
  O(X509_get0_signature)(&signature, &signatureAlgorithm, x);
  const ASN1_OBJECT* object = nullptr;
  O(X509_ALGOR_get0)(&object, nullptr, nullptr, signatureAlgorithm);
  // The same algorithm is built twice because destroy frees the two records separately; sharing
  // one would free it twice.
  c.tbs.signatureAI = newAlgId(object);
  c.sig.signAI = newAlgId(object);
  const std::size_t sigLength = static_cast<std::size_t>(O(ASN1_STRING_length)(signature));
  // The extra byte keeps the request above zero, since malloc(0) may return null and look like a
  // failure. The bit count comes from the real length: 256 signature bytes give 2048 bits.
  auto* sigBytes = static_cast<unsigned char*>(std::malloc(sigLength + 1));
  if (sigBytes != nullptr) {
    c.blocks.push_back(sigBytes);
    std::memcpy(sigBytes, O(ASN1_STRING_get0_data)(signature), sigLength);
    c.sig.signature = BitString{static_cast<std::uint32_t>(sigLength) * 8u, sigBytes};
  }
  c.tbs.issuer = nameOf(O(X509_get_issuer_name)(x));
  c.tbs.subject = nameOf(O(X509_get_subject_name)(x));
  const std::string from = timeText(O(X509_get0_notBefore)(x)), to = timeText(O(X509_get0_notAfter)(x));
  c.valid.notbefore = mallocCopy(from);
  c.valid.notafter = mallocCopy(to);
  // Pushed without a null check, as freeing null does nothing. The final return is what turns a
  // missing date into a failure.
  c.blocks.push_back(c.valid.notbefore);
  c.blocks.push_back(c.valid.notafter);
  c.tbs.valid = &c.valid;
  ASN1_OBJECT* keyAlgorithm = nullptr;
  O(X509_PUBKEY_get0_param)(&keyAlgorithm, nullptr, nullptr, nullptr, O(X509_get_X509_PUBKEY)(x));
  c.key.subjectAI = newAlgId(keyAlgorithm);
  const std::string keyBits = keySequence(x);
  auto* keyBytes = static_cast<unsigned char*>(std::malloc(keyBits.size() + 1));
  if (keyBytes != nullptr) {
    c.blocks.push_back(keyBytes);
    std::memcpy(keyBytes, keyBits.data(), keyBits.size());
    c.key.subjectkey = BitString{static_cast<std::uint32_t>(keyBits.size()) * 8u, keyBytes};
  }
  c.tbs.subjectPK = &c.key;
  // Null when the certificate has no such extension. In that case tbs.extensions stays null too,
  // so readers must check it before following it.
  auto* names = static_cast<GENERAL_NAMES*>(O(X509_get_ext_d2i)(x, NID_subject_alt_name, nullptr, nullptr));
  if (names != nullptr) {
    // tail points at the link to fill next, so the nodes keep the certificate's order and the
    // first needs no special case.
    GeneralNames** tail = &c.altName.extnValue;
    for (int i = 0; i < O(OPENSSL_sk_num)(reinterpret_cast<const OPENSSL_STACK*>(names)); ++i) {
      const auto* gn =
          static_cast<const GENERAL_NAME*>(O(OPENSSL_sk_value)(reinterpret_cast<const OPENSSL_STACK*>(names), i));
      auto* node = static_cast<GeneralNames*>(std::calloc(1, sizeof(GeneralNames)));
      auto* element = static_cast<GeneralName*>(std::calloc(1, sizeof(GeneralName)));
      // Either allocation may have failed, so both are freed. The names linked so far stay a
      // valid, null-terminated list.
      if (node == nullptr || element == nullptr) {
        std::free(node);
        std::free(element);
        break;
      }
      node->element = element;
      const ASN1_STRING* text = gn->type == GEN_DNS ? gn->d.dNSName
                                : gn->type == GEN_EMAIL ? gn->d.rfc822Name
                                : gn->type == GEN_URI   ? gn->d.uniformResourceIdentifier
                                : gn->type == GEN_IPADD ? gn->d.iPAddress
                                                        : nullptr;
      // A kind not listed still gets a node, marked GN_OTHER and with an empty value, so the list
      // has one node per name in the extension.
      element->kind = gn->type == GEN_DNS     ? GN_DNS
                      : gn->type == GEN_EMAIL ? GN_EMAIL
                      : gn->type == GEN_URI   ? GN_URI
                      : gn->type == GEN_IPADD ? GN_IP
                                              : GN_OTHER;
      if (text != nullptr) {
        const std::size_t length = static_cast<std::size_t>(O(ASN1_STRING_length)(text));
        // One byte more than noctets holds a closing zero, so text can be read as a C string. An
        // IP address is stored as its raw bytes, 4 for IPv4 and 16 for IPv6, where noctets is the
        // length to use.
        element->value.octets = static_cast<unsigned char*>(std::malloc(length + 1));
        if (element->value.octets != nullptr) {
          std::memcpy(element->value.octets, O(ASN1_STRING_get0_data)(text), length);
          element->value.octets[length] = 0;
          element->value.noctets = static_cast<std::uint32_t>(length);
        }
      }
      *tail = node;
      tail = &node->next;
    }
    O(GENERAL_NAMES_free)(names);
    c.extensions.subjectAltName = &c.altName;
    c.tbs.extensions = &c.extensions;
  }
  // Failed decoding above can leave entries in OpenSSL's per-thread error queue, where a later,
  // unrelated failure would report them as its own.
  O(ERR_clear_error)();
  return c.tbs.serialnumber != nullptr && c.tbs.signatureAI != nullptr && c.sig.signAI != nullptr &&
         c.key.subjectAI != nullptr && c.valid.notbefore != nullptr && c.valid.notafter != nullptr;
}

// Works only for addresses that wrapCertificate returned, as the cast relies on raw being the
// first member. The overload for ObjId pointers is a different function; void pointers select this
// one.
CertObject* objectOf(const void* handle) {
  return const_cast<CertObject*>(static_cast<const CertObject*>(handle));
}

}  // namespace

// ---- Certificate handles ----

Certificate* wrapCertificate(void* x509) {
  // The reference is consumed on every path: kept by the handle, or freed here or in destroy on
  // failure. Callers that want to keep their X509 take a further reference first.
  if (x509 == nullptr) return nullptr;
  auto* c = new (std::nothrow) CertObject();
  if (c == nullptr) {
    O(X509_free)(static_cast<X509*>(x509));
    return nullptr;
  }
  c->raw = Certificate{nullptr, nullptr, nullptr};
  c->x509 = static_cast<X509*>(x509);
  c->references = 1;
  c->tbs = ToBeSigned{};
  c->sig = Signature{};
  c->valid = Validity{};
  c->key = KeyInfo{};
  c->extensions = CertExtensions{};
  c->altName = Ext_SubjectAltName{};
  {
    std::lock_guard<std::mutex> lock(g_liveLock);
    live().insert(c);
  }
  // The object is already in the live set and owns the X509, so destroy undoes everything,
  // whatever fill managed to build.
  if (!fill(*c)) {
    destroy(c);
    setError(kOlderNoMemory, "out of memory");
    return nullptr;
  }
  return &c->raw;
}

void* x509Of(const void* handle) { return handle != nullptr ? objectOf(handle)->x509 : nullptr; }

void retainCertificate(void* handle) {
  if (handle != nullptr) objectOf(handle)->references.fetch_add(1);
}

void releaseCertificate(void* handle) {
  if (handle == nullptr) return;
  CertObject* c = objectOf(handle);
  // fetch_sub returns the count before the subtraction, so exactly one caller sees 1 and destroys
  // the object, even when two threads release at once. With a count of 2, the first sees 2 and
  // leaves it alive.
  if (c->references.fetch_sub(1) == 1) destroy(c);
}

// Matches the record's address, not its contents, so a copied ToBeSigned is not found. The X509 is
// borrowed and the lock is gone on return, so the caller must hold a handle to the certificate
// while using it.
void* x509OfTbs(const ToBeSigned* tbs) {
  std::lock_guard<std::mutex> lock(g_liveLock);
  for (CertObject* c : live()) {
    if (&c->tbs == tbs) return c->x509;
  }
  return nullptr;
}

// Same address search for the key record embedded in a certificate. A KeyInfo from
// keyInfoOfPrivateKey stands alone and gives null.
void* x509OfKeyInfo(const KeyInfo* key) {
  std::lock_guard<std::mutex> lock(g_liveLock);
  for (CertObject* c : live()) {
    if (&c->key == key) return c->x509;
  }
  return nullptr;
}

// ---- Names ----

DName* nameOfText(const char* text) {
  X509_NAME* name = nameFromText(text);
  if (name == nullptr) return nullptr;
  DName* out = nameOf(name);
  O(X509_NAME_free)(name);
  return out;
}

char* printName(const DName* name) {
  X509_NAME* x = x509NameOf(name);
  if (x == nullptr) return nullptr;
  char* text = mallocCopy(printNameText(x));
  O(X509_NAME_free)(x);
  return text;
}

int compareNames(const DName* left, const DName* right) {
  // Two null names are equal; one null differs from any name.
  if (left == nullptr || right == nullptr) return left == right ? 0 : 1;
  X509_NAME* l = x509NameOf(left);
  X509_NAME* r = x509NameOf(right);
  // A name that cannot be converted counts as different. X509_NAME_cmp works on a canonical form,
  // so letter case and repeated spaces do not matter. Its sign is dropped, so the result cannot be
  // used for sorting.
  const int result = l != nullptr && r != nullptr && O(X509_NAME_cmp)(l, r) == 0 ? 0 : 1;
  if (l != nullptr) O(X509_NAME_free)(l);
  if (r != nullptr) O(X509_NAME_free)(r);
  return result;
}

DName* copyName(const DName* name) {
  // The copy goes through an OpenSSL name, so a name holding an attribute OpenSSL refuses gives
  // null instead of a copy.
  X509_NAME* x = x509NameOf(name);
  if (x == nullptr) return nullptr;
  DName* copy = nameOf(x);
  O(X509_NAME_free)(x);
  return copy;
}

void freeName(DName* name) {
  while (name != nullptr) {
    DName* next = name->next;
    freeRdn(name->element_IF_2);
    std::free(name);
    name = next;
  }
}

// ---- Small records ----

int compareObjIds(const ObjId* left, const ObjId* right) {
  // Unlike compareNames, two null identifiers count as different here.
  if (left == nullptr || right == nullptr || left->oid_nelem != right->oid_nelem) return 1;
  for (std::int32_t i = 0; i < left->oid_nelem; ++i) {
    if (left->oid_elements[i] != right->oid_elements[i]) return 1;
  }
  return 0;
}

AlgId* algorithmOfName(const char* name) {
  static const struct {
    const char* name;
    const char* oid;
  } kNames[] = {{"md5WithRSASignature", "1.2.840.113549.1.1.4"},
                {"sha1WithRSASignature", "1.2.840.113549.1.1.5"},
                {"sha256WithRSASignature", "1.2.840.113549.1.1.11"},
                {"dsaWithSHA1", "1.2.840.10040.4.3"}};
  for (const auto& known : kNames) {
    // Names match exactly, including case. A null name skips every entry and so reaches the error
    // below.
    if (name == nullptr || std::strcmp(name, known.name) != 0) continue;
    // The 1 makes OpenSSL accept only the dotted form and never look the text up as a name.
    ASN1_OBJECT* object = O(OBJ_txt2obj)(known.oid, 1);
    AlgId* a = newAlgId(object);
    if (object != nullptr) O(ASN1_OBJECT_free)(object);
    return a;
  }
  setError(kOlderArgument, std::string("unknown algorithm ") + (name != nullptr ? name : "NULL"));
  return nullptr;
}

void freeAlgId(AlgId* algorithm) {
  if (algorithm == nullptr) return;
  freeObjId(algorithm->objid);
  freeOctets(algorithm->parm);
  std::free(algorithm);
}

KeyBits* decodeKeyBits(const BitString* bits) {
  if (bits == nullptr || bits->bits == nullptr || bits->nbits % 8 != 0) return nullptr;
  const unsigned char* p = bits->bits;
  const unsigned char* end = p + bits->nbits / 8;
  unsigned char tag = 0;
  const unsigned char* content = nullptr;
  std::size_t length = 0;
  // derElement moves p past the element, so p != end rejects bytes trailing the sequence. The tag
  // and position are tested only once the call has succeeded.
  if (!derElement(p, end, tag, content, length) || tag != 0x30 || p != end) {
    setError(kOlderFormat, "key bits are no sequence");
    return nullptr;
  }
  // Zeroed memory lets freeKeyBits run on a partly filled record and marks parts not reached by a
  // null octets pointer.
  auto* k = static_cast<KeyBits*>(std::calloc(1, sizeof(KeyBits)));
  if (k == nullptr) return nullptr;
  OctetString* parts[] = {&k->part1, &k->part2, &k->part3, &k->part4, &k->part5};
  const unsigned char* q = content;
  const unsigned char* stop = content + length;
  for (OctetString* part : parts) {
    if (q == stop) break;
    const unsigned char* value = nullptr;
    if (!derElement(q, stop, tag, value, length) || tag != 0x02) {
      freeKeyBits(k);
      setError(kOlderFormat, "key part is no integer");
      return nullptr;
    }
    // At least one byte is requested, so a null pointer means failure here and an absent part
    // later, never an integer of length zero.
    part->octets = static_cast<unsigned char*>(std::malloc(length == 0 ? 1 : length));
    if (part->octets == nullptr) {
      freeKeyBits(k);
      return nullptr;
    }
    // The content is copied as encoded, with DER's leading zero: a 1024-bit modulus with its top
    // bit set gives 129 octets.
    if (length > 0) std::memcpy(part->octets, value, length);
    part->noctets = static_cast<std::uint32_t>(length);
  }
  // A third integer tells the layouts apart: RSA's n and e give 0, DSA's p, q, g and y give 1.
  k->choice = k->part3.octets != nullptr ? 1 : 0;
  return k;
}

void freeKeyBits(KeyBits* bits) {
  if (bits == nullptr) return;
  for (OctetString* part : {&bits->part1, &bits->part2, &bits->part3, &bits->part4, &bits->part5})
    std::free(part->octets);
  std::free(bits);
}

int countGeneralNames(const GeneralNames* names, int kind) {
  int n = 0;
  for (; names != nullptr; names = names->next) n += names->element != nullptr && names->element->kind == kind;
  return n;
}

char* generalNameAt(const GeneralNames* names, int kind, int index) {
  for (; names != nullptr; names = names->next) {
    // The index counts only names of the wanted kind, from 0. For DNS a, IP, DNS b and index 1, a
    // lowers it to 0, the IP entry is passed over without counting, and b is returned as a new
    // copy.
    if (names->element == nullptr || names->element->kind != kind) continue;
    if (index-- > 0) continue;
    const OctetString& v = names->element->value;
    return v.octets != nullptr ? mallocCopy(std::string(reinterpret_cast<const char*>(v.octets), v.noctets)) : nullptr;
  }
  return nullptr;
}

void freeOctetString(OctetString* octets) { freeOctets(octets); }

// For key records allocated on their own, as keyInfoOfPrivateKey does. The one inside a
// certificate is part of its CertObject and must not be passed here.
void freeKeyInfo(KeyInfo* key) {
  if (key == nullptr) return;
  freeAlgId(key->subjectAI);
  std::free(key->subjectkey.bits);
  std::free(key);
}

// ---- Certificate lists ----

FCPath* newPath(Certificate* certificate) {
  auto* path = static_cast<FCPath*>(std::calloc(1, sizeof(FCPath)));
  auto* set = static_cast<SET_OF_Certificate*>(std::calloc(1, sizeof(SET_OF_Certificate)));
  if (path == nullptr || set == nullptr) {
    std::free(path);
    std::free(set);
    // The certificate is taken over even on failure, so callers never release it after this call.
    // newCertificates differs: when it returns null, both arguments still belong to the caller.
    releaseCertificate(certificate);
    return nullptr;
  }
  set->element = certificate;
  path->liste = set;
  return path;
}

Certificates* newCertificates(Certificate* user, FCPath* path) {
  auto* c = static_cast<Certificates*>(std::calloc(1, sizeof(Certificates)));
  if (c == nullptr) return nullptr;
  c->usercertificate = user;
  c->forwardpath = path;
  return c;
}

void freeCertificateSet(SET_OF_Certificate* list) {
  while (list != nullptr) {
    SET_OF_Certificate* next = list->next;
    // Drops this list's reference only; a certificate retained elsewhere lives on.
    releaseCertificate(list->element);
    std::free(list);
    list = next;
  }
}

void freeCertificates(Certificates* certificates) {
  if (certificates == nullptr) return;
  releaseCertificate(certificates->usercertificate);
  FCPath* path = certificates->forwardpath;
  while (path != nullptr) {
    FCPath* next = path->next_forwardpath;
    freeCertificateSet(path->liste);
    std::free(path);
    path = next;
  }
  std::free(certificates);
}

void* certificateOfSet(const SET_OF_Certificate* list, int n) {
  // Counts from 1, so an n of 0 or less, or one past the end, gives null.
  for (int i = 1; list != nullptr; list = list->next, ++i) {
    if (i == n) return list->element;
  }
  return nullptr;
}

}  // namespace standin
