// The small records of the stand-in's older interface built from OpenSSL's
// objects, and the names converted both ways.
#include "RecordsInternal.hpp"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Records.hpp"

namespace standin {

using namespace ZemCryptoRAW;

// ---- Small builders (calloc'd, freed by the matching free) ----

OctetString* newOctets(const unsigned char* data, std::size_t length) {
  auto* o = static_cast<OctetString*>(std::calloc(1, sizeof(OctetString)));
  if (o == nullptr) return nullptr;
  // At least one byte is requested, because malloc(0) may return null and an empty value would
  // then look like a failed allocation.
  o->octets = static_cast<unsigned char*>(std::malloc(length == 0 ? 1 : length));
  if (o->octets == nullptr) {
    std::free(o);
    return nullptr;
  }
  if (length > 0) std::memcpy(o->octets, data, length);
  o->noctets = static_cast<std::uint32_t>(length);
  return o;
}

// Accepts null, so cleanup code can pass the members of a half-built record.
void freeOctets(OctetString* o) {
  if (o == nullptr) return;
  std::free(o->octets);
  std::free(o);
}

ObjId* newObjId(const ASN1_OBJECT* object) {
  char text[256];
  // The final 1 asks OpenSSL for the dotted numbers even when it knows a name for the object,
  // since the loop below reads only digits and dots.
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

// The reverse of newObjId, by way of the dotted text. The caller owns the result and releases it
// with ASN1_OBJECT_free; an identifier without elements gives nullptr.
ASN1_OBJECT* objectOf(const ObjId* id) {
  if (id == nullptr || id->oid_nelem <= 0 || id->oid_elements == nullptr) return nullptr;
  std::string text;
  for (std::int32_t i = 0; i < id->oid_nelem; ++i) {
    if (i > 0) text += '.';
    text += std::to_string(id->oid_elements[i]);
  }
  return O(OBJ_txt2obj)(text.c_str(), 1);
}

// Only objid is filled in; calloc leaves the other members zero.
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
  // With the high bit set, the low seven bits count the length bytes that follow: 30 82 01 0A has
  // two of them, giving a length of 266 and content starting four bytes after the tag. A count of
  // 0, the indefinite form, is refused, as are more than four.
  if (n & 0x80) {
    const std::size_t bytes = n & 0x7F;
    if (bytes == 0 || bytes > 4 || static_cast<std::size_t>(end - q) < bytes) return false;
    n = 0;
    for (std::size_t i = 0; i < bytes; ++i) n = (n << 8) | *q++;
  }
  if (static_cast<std::size_t>(end - q) < n) return false;
  content = q;
  length = n;
  // Moves past the content only on success, so repeated calls walk sibling elements; to go inside
  // one, start again at `content`.
  p = q + n;
  return true;
}

std::string derHeader(unsigned char tag, std::size_t length) {
  std::string h(1, static_cast<char>(tag));
  if (length < 0x80) return h + static_cast<char>(length);
  std::string bytes;
  // Puts the length bytes in big-endian order without leading zeros: 300 becomes 01 2C, so the
  // header is the tag, 82, 01, 2C. Lengths below 128 were already returned as a single byte.
  for (std::size_t n = length; n > 0; n >>= 8) bytes.insert(bytes.begin(), static_cast<char>(n & 0xFF));
  return h + static_cast<char>(0x80 | bytes.size()) + bytes;
}

// ---- Names ----

void freeRdn(RDName* rdn) {
  // Releases this attribute and those chained after it, tolerating a missing assertion because
  // nameOf also passes half-built nodes.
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

// Makes one DName per relative name, with its attributes chained under element_IF_2. Entries with
// set numbers 0, 0, 1 give two nodes, the first with two attributes. Order is kept, and a name
// without entries gives nullptr with no error set.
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
      // Records the string type the certificate used, because the stored value has been converted
      // to UTF-8.
      ava->attr_encoding = O(ASN1_STRING_type)(O(X509_NAME_ENTRY_get_data)(e));
    }
    // OPENSSL_free is only a macro over this function, so the file and line are passed by hand.
    if (utf8 != nullptr) O(CRYPTO_free)(utf8, __FILE__, __LINE__);
    if (rdn != nullptr) rdn->member_IF_0 = ava;
    const bool whole = ava != nullptr && rdn != nullptr && ava->element_IF_0 != nullptr && ava->element_IF_1 != nullptr;
    if (!whole) {
      if (rdn != nullptr) {
        // The current attribute is not yet linked into the list, so freeName(first) would not
        // reach it. Once rdn owns ava, freeing rdn covers both.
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
    // A new set number starts a new node and moves `attributes` to its empty chain; otherwise the
    // entry is appended to the current one.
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

// The reverse of nameOf: a null list gives an empty X509_NAME, not nullptr. The caller owns the
// result.
X509_NAME* x509NameOf(const DName* name) {
  X509_NAME* out = O(X509_NAME_new)();
  if (out == nullptr) return nullptr;
  for (const DName* d = name; d != nullptr; d = d->next) {
    int set = 0;
    for (const RDName* r = d->element_IF_2; r != nullptr; r = r->next) {
      const AttrValueAssertion* a = r->member_IF_0;
      // Skipped attributes leave `set` alone, so the first one actually added still opens a new
      // relative name.
      if (a == nullptr || a->element_IF_1 == nullptr) continue;
      ASN1_OBJECT* object = objectOf(a->element_IF_0);
      const bool added = object != nullptr &&
                         O(X509_NAME_add_entry_by_OBJ)(out, object, MBSTRING_UTF8, a->element_IF_1->octets,
                                                       static_cast<int>(a->element_IF_1->noctets), -1, set) == 1;
      // OpenSSL keeps its own copy of the object in the entry, so this one is released whether or
      // not adding worked.
      if (object != nullptr) O(ASN1_OBJECT_free)(object);
      if (!added) {
        O(X509_NAME_free)(out);
        // Empties the thread's OpenSSL error queue, so that a later call does not pick up this
        // failure as its own.
        O(ERR_clear_error)();
        return nullptr;
      }
      set = -1;  // the next attribute joins this one
    }
  }
  return out;
}

}  // namespace standin
