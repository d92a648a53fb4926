#include "Records.hpp"

#include <fcntl.h>
#include <unistd.h>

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

namespace standin {

using namespace ZemCryptoRAW;

namespace {

// ---- Small builders (calloc'd, freed by the matching free) ----

OctetString* newOctets(const unsigned char* data, std::size_t length) {
  auto* o = static_cast<OctetString*>(std::calloc(1, sizeof(OctetString)));
  if (o == nullptr) return nullptr;
  o->octets = static_cast<unsigned char*>(std::malloc(length == 0 ? 1 : length));
  if (o->octets == nullptr) {
    std::free(o);
    return nullptr;
  }
  if (length > 0) std::memcpy(o->octets, data, length);
  o->noctets = static_cast<std::uint32_t>(length);
  return o;
}

void freeOctets(OctetString* o) {
  if (o == nullptr) return;
  std::free(o->octets);
  std::free(o);
}

ObjId* newObjId(const ASN1_OBJECT* object) {
  char text[256];
  if (object == nullptr || O(OBJ_obj2txt)(text, sizeof text, object, 1) <= 0) return nullptr;
  std::vector<std::uint32_t> elements;
  std::uint32_t value = 0;
  for (const char* p = text;; ++p) {
    if (*p == '.' || *p == '\0') {
      elements.push_back(value);
      value = 0;
      if (*p == '\0') break;
    } else {
      value = value * 10 + static_cast<std::uint32_t>(*p - '0');
    }
  }
  auto* id = static_cast<ObjId*>(std::calloc(1, sizeof(ObjId)));
  if (id == nullptr) return nullptr;
  id->oid_elements = static_cast<std::uint32_t*>(std::malloc(elements.size() * sizeof(std::uint32_t)));
  if (id->oid_elements == nullptr) {
    std::free(id);
    return nullptr;
  }
  std::memcpy(id->oid_elements, elements.data(), elements.size() * sizeof(std::uint32_t));
  id->oid_nelem = static_cast<std::int32_t>(elements.size());
  return id;
}

void freeObjId(ObjId* id) {
  if (id == nullptr) return;
  std::free(id->oid_elements);
  std::free(id);
}

ASN1_OBJECT* objectOf(const ObjId* id) {
  if (id == nullptr || id->oid_nelem <= 0 || id->oid_elements == nullptr) return nullptr;
  std::string text;
  for (std::int32_t i = 0; i < id->oid_nelem; ++i) {
    if (i > 0) text += '.';
    text += std::to_string(id->oid_elements[i]);
  }
  return O(OBJ_txt2obj)(text.c_str(), 1);
}

AlgId* newAlgId(const ASN1_OBJECT* object) {
  auto* a = static_cast<AlgId*>(std::calloc(1, sizeof(AlgId)));
  if (a == nullptr) return nullptr;
  a->objid = newObjId(object);
  if (a->objid == nullptr) {
    std::free(a);
    return nullptr;
  }
  return a;
}

// The DER header of the element at `p` (tag, content start and length);
// false when it runs past `end`.
bool derElement(const unsigned char*& p, const unsigned char* end, unsigned char& tag, const unsigned char*& content,
                std::size_t& length) {
  if (end - p < 2) return false;
  tag = p[0];
  std::size_t n = p[1];
  const unsigned char* q = p + 2;
  if (n & 0x80) {
    const std::size_t bytes = n & 0x7F;
    if (bytes == 0 || bytes > 4 || static_cast<std::size_t>(end - q) < bytes) return false;
    n = 0;
    for (std::size_t i = 0; i < bytes; ++i) n = (n << 8) | *q++;
  }
  if (static_cast<std::size_t>(end - q) < n) return false;
  content = q;
  length = n;
  p = q + n;
  return true;
}

std::string derHeader(unsigned char tag, std::size_t length) {
  std::string h(1, static_cast<char>(tag));
  if (length < 0x80) return h + static_cast<char>(length);
  std::string bytes;
  for (std::size_t n = length; n > 0; n >>= 8) bytes.insert(bytes.begin(), static_cast<char>(n & 0xFF));
  return h + static_cast<char>(0x80 | bytes.size()) + bytes;
}

// ---- Names ----

void freeRdn(RDName* rdn) {
  while (rdn != nullptr) {
    RDName* next = rdn->next;
    if (rdn->member_IF_0 != nullptr) {
      freeObjId(rdn->member_IF_0->element_IF_0);
      freeOctets(rdn->member_IF_0->element_IF_1);
      std::free(rdn->member_IF_0);
    }
    std::free(rdn);
    rdn = next;
  }
}

DName* nameOf(const X509_NAME* name) {
  DName* first = nullptr;
  DName** tail = &first;
  RDName** attributes = nullptr;
  int set = -1;
  for (int i = 0; i < O(X509_NAME_entry_count)(name); ++i) {
    const X509_NAME_ENTRY* e = O(X509_NAME_get_entry)(name, i);
    unsigned char* utf8 = nullptr;
    const int n = O(ASN1_STRING_to_UTF8)(&utf8, O(X509_NAME_ENTRY_get_data)(e));
    auto* ava = static_cast<AttrValueAssertion*>(std::calloc(1, sizeof(AttrValueAssertion)));
    auto* rdn = static_cast<RDName*>(std::calloc(1, sizeof(RDName)));
    if (ava != nullptr) {
      ava->element_IF_0 = newObjId(O(X509_NAME_ENTRY_get_object)(e));
      ava->element_IF_1 = n >= 0 ? newOctets(utf8, static_cast<std::size_t>(n)) : nullptr;
      ava->attr_encoding = O(ASN1_STRING_type)(O(X509_NAME_ENTRY_get_data)(e));
    }
    if (utf8 != nullptr) O(CRYPTO_free)(utf8, __FILE__, __LINE__);
    if (rdn != nullptr) rdn->member_IF_0 = ava;
    const bool whole = ava != nullptr && rdn != nullptr && ava->element_IF_0 != nullptr && ava->element_IF_1 != nullptr;
    if (!whole) {
      if (rdn != nullptr) {
        freeRdn(rdn);
      } else if (ava != nullptr) {
        freeObjId(ava->element_IF_0);
        freeOctets(ava->element_IF_1);
        std::free(ava);
      }
      freeName(first);
      setError(kOlderNoMemory, "out of memory");
      return nullptr;
    }
    const int entrySet = O(X509_NAME_ENTRY_set)(e);
    if (entrySet != set || attributes == nullptr) {
      auto* node = static_cast<DName*>(std::calloc(1, sizeof(DName)));
      if (node == nullptr) {
        freeRdn(rdn);
        freeName(first);
        return nullptr;
      }
      *tail = node;
      tail = &node->next;
      attributes = &node->element_IF_2;
      set = entrySet;
    }
    *attributes = rdn;
    attributes = &rdn->next;
  }
  return first;
}

X509_NAME* x509NameOf(const DName* name) {
  X509_NAME* out = O(X509_NAME_new)();
  if (out == nullptr) return nullptr;
  for (const DName* d = name; d != nullptr; d = d->next) {
    int set = 0;
    for (const RDName* r = d->element_IF_2; r != nullptr; r = r->next) {
      const AttrValueAssertion* a = r->member_IF_0;
      if (a == nullptr || a->element_IF_1 == nullptr) continue;
      ASN1_OBJECT* object = objectOf(a->element_IF_0);
      const bool added = object != nullptr &&
                         O(X509_NAME_add_entry_by_OBJ)(out, object, MBSTRING_UTF8, a->element_IF_1->octets,
                                                       static_cast<int>(a->element_IF_1->noctets), -1, set) == 1;
      if (object != nullptr) O(ASN1_OBJECT_free)(object);
      if (!added) {
        O(X509_NAME_free)(out);
        O(ERR_clear_error)();
        return nullptr;
      }
      set = -1;  // the next attribute joins this one
    }
  }
  return out;
}

// ---- Certificate objects ----

struct CertObject {
  Certificate raw;  // first: the handle is its address
  X509* x509;
  std::atomic<int> references;
  ToBeSigned tbs;
  Signature sig;
  Validity valid;
  KeyInfo key;
  CertExtensions extensions;
  Ext_SubjectAltName altName;
  std::vector<void*> blocks;  // malloc'd pieces the records point at
};

std::mutex g_liveLock;
std::set<CertObject*>& live() {
  static std::set<CertObject*>* const objects = new std::set<CertObject*>();
  return *objects;
}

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
    std::lock_guard<std::mutex> lock(g_liveLock);
    live().erase(c);
  }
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
  if (O(X509_PUBKEY_get0_param)(&algorithm, &pk, &pkLength, &parameters, O(X509_get_X509_PUBKEY)(x509)) != 1 ||
      pk == nullptr) {
    return std::string();
  }
  const std::string bits(reinterpret_cast<const char*>(pk), static_cast<std::size_t>(pkLength));
  if (pkLength == 0 || pk[0] != 0x02 || parameters == nullptr) return bits;
  // A lone integer: DSA's y, the other integers are the parameters.
  int type = 0;
  const void* value = nullptr;
  O(X509_ALGOR_get0)(nullptr, &type, &value, parameters);
  if (type != V_ASN1_SEQUENCE || value == nullptr) return bits;
  const auto* sequence = static_cast<const ASN1_STRING*>(value);
  const unsigned char* p = O(ASN1_STRING_get0_data)(sequence);
  const unsigned char* end = p + O(ASN1_STRING_length)(sequence);
  unsigned char tag = 0;
  const unsigned char* content = nullptr;
  std::size_t length = 0;
  std::string inner;
  if (p < end && *p == 0x30) {
    if (!derElement(p, end, tag, content, length)) return bits;
    inner.assign(reinterpret_cast<const char*>(content), length);
  } else {
    inner.assign(reinterpret_cast<const char*>(p), static_cast<std::size_t>(end - p));
  }
  inner += bits;
  return derHeader(0x30, inner.size()) + inner;
}

bool fill(CertObject& c) {
  X509* x = c.x509;
  c.raw.tbs = &c.tbs;
  c.raw.sig = &c.sig;
  unsigned char* der = nullptr;
  const int n = O(i2d_re_X509_tbs)(x, &der);
  if (n > 0) {
    c.raw.tbs_DERcode = newOctets(der, static_cast<std::size_t>(n));
    O(CRYPTO_free)(der, __FILE__, __LINE__);
  }
  c.tbs.version = static_cast<std::int32_t>(O(X509_get_version)(x));
  const ASN1_INTEGER* serial = O(X509_get_serialNumber)(x);
  c.tbs.serialnumber =
      newOctets(O(ASN1_STRING_get0_data)(serial), static_cast<std::size_t>(O(ASN1_STRING_length)(serial)));
  const ASN1_BIT_STRING* signature = nullptr;
  const X509_ALGOR* signatureAlgorithm = nullptr;
  O(X509_get0_signature)(&signature, &signatureAlgorithm, x);
  const ASN1_OBJECT* object = nullptr;
  O(X509_ALGOR_get0)(&object, nullptr, nullptr, signatureAlgorithm);
  c.tbs.signatureAI = newAlgId(object);
  c.sig.signAI = newAlgId(object);
  const std::size_t sigLength = static_cast<std::size_t>(O(ASN1_STRING_length)(signature));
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
  auto* names = static_cast<GENERAL_NAMES*>(O(X509_get_ext_d2i)(x, NID_subject_alt_name, nullptr, nullptr));
  if (names != nullptr) {
    GeneralNames** tail = &c.altName.extnValue;
    for (int i = 0; i < O(OPENSSL_sk_num)(reinterpret_cast<const OPENSSL_STACK*>(names)); ++i) {
      const auto* gn =
          static_cast<const GENERAL_NAME*>(O(OPENSSL_sk_value)(reinterpret_cast<const OPENSSL_STACK*>(names), i));
      auto* node = static_cast<GeneralNames*>(std::calloc(1, sizeof(GeneralNames)));
      auto* element = static_cast<GeneralName*>(std::calloc(1, sizeof(GeneralName)));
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
      element->kind = gn->type == GEN_DNS     ? GN_DNS
                      : gn->type == GEN_EMAIL ? GN_EMAIL
                      : gn->type == GEN_URI   ? GN_URI
                      : gn->type == GEN_IPADD ? GN_IP
                                              : GN_OTHER;
      if (text != nullptr) {
        const std::size_t length = static_cast<std::size_t>(O(ASN1_STRING_length)(text));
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
  O(ERR_clear_error)();
  return c.tbs.serialnumber != nullptr && c.tbs.signatureAI != nullptr && c.sig.signAI != nullptr &&
         c.key.subjectAI != nullptr && c.valid.notbefore != nullptr && c.valid.notafter != nullptr;
}

CertObject* objectOf(const void* handle) {
  return const_cast<CertObject*>(static_cast<const CertObject*>(handle));
}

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
  if (c == nullptr || holds(group, c)) return;
  O(X509_up_ref)(c);
  group.push_back(c);
}

int failWith(int code, const std::string& text) {
  setError(code, text);
  return code;
}

}  // namespace

// ---- Certificate handles ----

Certificate* wrapCertificate(void* x509) {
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
  if (c->references.fetch_sub(1) == 1) destroy(c);
}

void* x509OfTbs(const ToBeSigned* tbs) {
  std::lock_guard<std::mutex> lock(g_liveLock);
  for (CertObject* c : live()) {
    if (&c->tbs == tbs) return c->x509;
  }
  return nullptr;
}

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
  if (left == nullptr || right == nullptr) return left == right ? 0 : 1;
  X509_NAME* l = x509NameOf(left);
  X509_NAME* r = x509NameOf(right);
  const int result = l != nullptr && r != nullptr && O(X509_NAME_cmp)(l, r) == 0 ? 0 : 1;
  if (l != nullptr) O(X509_NAME_free)(l);
  if (r != nullptr) O(X509_NAME_free)(r);
  return result;
}

DName* copyName(const DName* name) {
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
    if (name == nullptr || std::strcmp(name, known.name) != 0) continue;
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
  if (!derElement(p, end, tag, content, length) || tag != 0x30 || p != end) {
    setError(kOlderFormat, "key bits are no sequence");
    return nullptr;
  }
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
    part->octets = static_cast<unsigned char*>(std::malloc(length == 0 ? 1 : length));
    if (part->octets == nullptr) {
      freeKeyBits(k);
      return nullptr;
    }
    if (length > 0) std::memcpy(part->octets, value, length);
    part->noctets = static_cast<std::uint32_t>(length);
  }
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
    if (names->element == nullptr || names->element->kind != kind) continue;
    if (index-- > 0) continue;
    const OctetString& v = names->element->value;
    return v.octets != nullptr ? mallocCopy(std::string(reinterpret_cast<const char*>(v.octets), v.noctets)) : nullptr;
  }
  return nullptr;
}

void freeOctetString(OctetString* octets) { freeOctets(octets); }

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
  for (int i = 1; list != nullptr; list = list->next, ++i) {
    if (i == n) return list->element;
  }
  return nullptr;
}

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
  pse->path = path;
  if (writePse(*pse, true) != 0) {
    delete pse;
    setError(kOlderPseExists, std::string("cannot create PSE ") + path);
    return nullptr;
  }
  return pse;
}

void closePse(void* pse) { delete static_cast<Pse*>(pse); }

Certificate* pseOwnCertificate(void* pse) {
  Pse* p = static_cast<Pse*>(pse);
  if (p == nullptr || p->own.empty()) {
    setError(kErrorNoCertificate, "no own certificate");
    return nullptr;
  }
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
  for (const std::vector<X509*>* group : {&p->own, &p->trusted}) {
    for (X509* c : *group) {
      if (O(X509_NAME_cmp)(O(X509_get_subject_name)(c), wanted) != 0) continue;
      O(X509_up_ref)(c);
      Certificate* handle = wrapCertificate(c);
      if (handle == nullptr) continue;
      if (found == nullptr) {
        found = newCertificates(handle, nullptr);
        if (found == nullptr) releaseCertificate(handle);
        tail = found != nullptr ? &found->forwardpath : nullptr;
      } else if (tail != nullptr) {
        *tail = newPath(handle);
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
  O(X509_up_ref)(c);
  if (p->own.empty()) {
    p->own.push_back(c);
  } else {
    O(X509_free)(p->own[0]);
    p->own[0] = c;
  }
  return writePse(*p, false);
}

int pseUpdateRoot(void* pse, const PKRoot* root) {
  Pse* p = static_cast<Pse*>(pse);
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
      addTo(p->own, c);
    }
  }
  return writePse(*p, false);
}

int pseUpdateList(void* pse, const PKList* list) {
  Pse* p = static_cast<Pse*>(pse);
  if (p == nullptr) return failWith(kOlderArgument, "no PSE");
  for (; list != nullptr; list = list->next) {
    X509* c = static_cast<X509*>(x509OfTbs(list->element));
    if (c == nullptr) return failWith(kOlderArgument, "unknown key in list");
    addTo(p->trusted, c);
  }
  return writePse(*p, false);
}

int pseWriteKey(void* pse, const OctetString* key) {
  Pse* p = static_cast<Pse*>(pse);
  if (p == nullptr || key == nullptr || key->octets == nullptr) return failWith(kOlderArgument, "no PSE or key");
  const unsigned char* q = key->octets;
  EVP_PKEY* k = O(d2i_AutoPrivateKey)(nullptr, &q, static_cast<long>(key->noctets));
  if (k == nullptr) {
    O(ERR_clear_error)();
    return failWith(kOlderFormat, "no private key");
  }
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
  std::vector<void*> chain;
  for (const FCPath* path = certificates->forwardpath; path != nullptr; path = path->next_forwardpath) {
    for (const SET_OF_Certificate* s = path->liste; s != nullptr; s = s->next) chain.push_back(x509Of(s->element));
  }
  std::int32_t outcome = 0;
  void* result = nullptr;
  const int rc = checkCertificate(p, x509Of(certificates->usercertificate), chain.data(),
                                  static_cast<unsigned>(chain.size()), &outcome, &result);
  std::string text;
  if (result != nullptr) resultText(result, 2, text);
  const int error = resultError(result);
  freeResult(result);
  if (rc != 0) {
    setError(rc == kErrorNoMemory ? kOlderNoMemory : kOlderChainInvalid, "verification not possible");
    return -1;
  }
  if (outcome == 1) return 0;
  int code = kOlderChainInvalid;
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
  if (p12 != nullptr) O(PKCS12_free)(p12);
  if (parsed != 1) {
    const std::string text = drainOpenSSLErrors();
    return failWith(kOlderFormat, text.empty() ? std::string("no PKCS#12 container") : text);
  }
  safe->bags = nullptr;
  P12_Bag** tail = &safe->bags;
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
    if (der != nullptr) O(CRYPTO_free)(der, __FILE__, __LINE__);
    ok = content != nullptr && append(P12_bc_key, content);
    if (!ok) freeOctets(content);
    O(EVP_PKEY_free)(key);
  }
  std::vector<X509*> certificates;
  if (leaf != nullptr) certificates.push_back(leaf);
  for (int i = 0; cas != nullptr && i < O(OPENSSL_sk_num)(reinterpret_cast<const OPENSSL_STACK*>(cas)); ++i) {
    X509* ca = static_cast<X509*>(O(OPENSSL_sk_value)(reinterpret_cast<const OPENSSL_STACK*>(cas), i));
    O(X509_up_ref)(ca);
    certificates.push_back(ca);
  }
  if (cas != nullptr)
    O(OPENSSL_sk_pop_free)(reinterpret_cast<OPENSSL_STACK*>(cas), reinterpret_cast<void (*)(void*)>(O(X509_free)));
  for (X509* c : certificates) {
    Certificate* handle = ok ? wrapCertificate(c) : nullptr;
    if (!ok) O(X509_free)(c);
    if (handle == nullptr || !append(P12_bc_cert, handle)) {
      releaseCertificate(handle);
      ok = false;
    }
  }
  if (!ok) {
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
    if (bag->kind == P12_bc_key) freeOctets(static_cast<OctetString*>(bag->content));
    if (bag->kind == P12_bc_cert) releaseCertificate(bag->content);
    std::free(bag);
    bag = next;
  }
  safe->bags = nullptr;
}

KeyInfo* keyInfoOfPrivateKey(const OctetString* der) {
  if (der == nullptr || der->octets == nullptr) return nullptr;
  auto* k = static_cast<KeyInfo*>(std::calloc(1, sizeof(KeyInfo)));
  if (k == nullptr) return nullptr;
  k->subjectkey.bits = static_cast<unsigned char*>(std::malloc(der->noctets == 0 ? 1 : der->noctets));
  if (k->subjectkey.bits == nullptr) {
    std::free(k);
    return nullptr;
  }
  std::memcpy(k->subjectkey.bits, der->octets, der->noctets);
  k->subjectkey.nbits = der->noctets * 8u;
  return k;
}

OctetString* encodeKeyInfo(const KeyInfo* key) {
  if (key == nullptr || key->subjectkey.bits == nullptr) return nullptr;
  return newOctets(key->subjectkey.bits, key->subjectkey.nbits / 8);
}

// ---- Signature check ----

namespace {
struct VerifyState {
  X509* certificate;
  const EVP_MD* md;
  std::string signature;
  std::string data;
};

const EVP_MD* digestOfAlgorithm(const AlgId* algorithm) {
  if (algorithm == nullptr) return nullptr;
  ASN1_OBJECT* object = objectOf(algorithm->objid);
  if (object == nullptr) return nullptr;
  char text[64];
  O(OBJ_obj2txt)(text, sizeof text, object, 1);
  O(ASN1_OBJECT_free)(object);
  const std::string oid(text);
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
  const EVP_MD* md = digestOfAlgorithm(signature->signAI);
  if (md == nullptr) return failWith(kOlderArgument, "no signature algorithm");
  X509* certificate = static_cast<X509*>(x509OfKeyInfo(key->key));
  if (certificate == nullptr) return failWith(kOlderArgument, "unknown key");
  auto* state = new (std::nothrow) VerifyState();
  if (state == nullptr) return failWith(kOlderNoMemory, "out of memory");
  O(X509_up_ref)(certificate);
  state->certificate = certificate;
  state->md = md;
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
  if (data == nullptr || (data->noctets > 0 && data->octets == nullptr)) {
    dropState(context);
    return failWith(kOlderArgument, "no data");
  }
  static_cast<VerifyState*>(*context)->data.append(reinterpret_cast<const char*>(data->octets), data->noctets);
  return 0;
}

int verifyEnd(void** context) {
  if (context == nullptr || *context == nullptr) return 1282;
  auto* state = static_cast<VerifyState*>(*context);
  EVP_PKEY* key = O(X509_get_pubkey)(state->certificate);
  EVP_MD_CTX* ctx = O(EVP_MD_CTX_new)();
  const bool valid =
      key != nullptr && ctx != nullptr && O(EVP_DigestVerifyInit)(ctx, nullptr, state->md, nullptr, key) == 1 &&
      O(EVP_DigestVerify)(ctx, reinterpret_cast<const unsigned char*>(state->signature.data()), state->signature.size(),
                          reinterpret_cast<const unsigned char*>(state->data.data()), state->data.size()) == 1;
  if (ctx != nullptr) O(EVP_MD_CTX_free)(ctx);
  if (key != nullptr) O(EVP_PKEY_free)(key);
  O(ERR_clear_error)();
  dropState(context);
  return valid ? 0 : kOlderVerificationFailed;
}

}  // namespace standin
