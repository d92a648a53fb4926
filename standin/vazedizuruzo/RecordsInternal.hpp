#pragma once
// Inside the stand-in's records: the small records built from OpenSSL's
// objects and back, which the records' units share. Each builder's result
// is calloc'd and released by the matching free. Only units that may include
// CoreInternal.hpp may include this.

#include <cstddef>
#include <string>

#include "Core.hpp"
#include "CoreInternal.hpp"
#include "Crypto/Provider/ZemCryptoRAW.hpp"

namespace standin {

// A copy of `length` bytes; null when out of memory.
ZemCryptoRAW::OctetString* newOctets(const unsigned char* data, std::size_t length);
void freeOctets(ZemCryptoRAW::OctetString* o);
ZemCryptoRAW::ObjId* newObjId(const ASN1_OBJECT* object);
void freeObjId(ZemCryptoRAW::ObjId* id);
// A new OpenSSL object of the identifier (the caller frees it); null for none.
ASN1_OBJECT* objectOf(const ZemCryptoRAW::ObjId* id);
ZemCryptoRAW::AlgId* newAlgId(const ASN1_OBJECT* object);
// The DER header of the element at `p` (tag, content start and length);
// false when it runs past `end`.
bool derElement(const unsigned char*& p, const unsigned char* end, unsigned char& tag, const unsigned char*& content,
                std::size_t& length);
std::string derHeader(unsigned char tag, std::size_t length);

void freeRdn(ZemCryptoRAW::RDName* rdn);
// The name's attributes as the library's records; null for an empty name.
ZemCryptoRAW::DName* nameOf(const X509_NAME* name);
// A new OpenSSL name (the caller frees it); null when an attribute is not
// one OpenSSL takes.
X509_NAME* x509NameOf(const ZemCryptoRAW::DName* name);

// Sets the calling thread's error and returns its code.
inline int failWith(int code, const std::string& text) {
  setError(code, text);
  return code;
}

}  // namespace standin
