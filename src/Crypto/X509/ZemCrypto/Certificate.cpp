/*
 * Reads certificate fields straight from the library's decoded record and wraps names and keys as
 * objects of their own. A certificate frees its record when it is destroyed; a principal owns a
 * copied name, while a public key borrows the record and holds a handle to the certificate to keep
 * it valid. Signature checking is deferred: verifyInit and verifyUpdate only collect the data,
 * verifyFinal runs them through the library, and verifyFree must follow to release the context.
 * Where copying out a library result can raise, the result is freed before the exception passes
 * on.
 */
#include "Crypto/X509/ZemCrypto/Certificate.hpp"

#include <cstdint>
#include <cstring>
#include <new>

#include "BasisClient/Diagnose/Assert.hpp"
#include "Crypto/Common/Buffer.hpp"
#include "Crypto/Common/Tracing.hpp"
#include "Crypto/X509/CollectedData.hpp"
#include "Crypto/X509/DnsName.hpp"
#include "viz/base/new.hpp"
#include "viz/base/stdexcept.hpp"

namespace Crypto {
namespace X509 {
namespace ZemCrypto {

namespace {

const char kCertificateFile[] = "Crypto/X509/ZemCrypto/Certificate";
const char kPublicKeyFile[] = "Crypto/X509/ZemCrypto/PublicKey";

// Whether a part of a key carries bytes.
bool present(const ZemCryptoRAW::OctetString& part) { return part.octets != nullptr; }

}  // namespace

// ---- Certificate ----

Certificate::Certificate(ZemCryptoRAW::Certificate* handle, Provider::ZemCryptoLib& api, viz::allocator& allocator)
    : X509::Certificate(allocator), m_Handle(handle), m_API(api) {}

Certificate::~Certificate() {
  if (m_Handle != nullptr) {
    // The library's free function takes the address of an untyped pointer, so the handle goes
    // through a local of that type.
    void* handle = m_Handle;
    m_API.aux_free_Certificate(&handle);
  }
}

void Certificate::adopt(CertificateHndl& result, ZemCryptoRAW::Certificate* handle, Provider::ZemCryptoLib& api,
                        viz::allocator& allocator) {
  try {
    // Until the constructor has finished nothing owns the record, so a raise here leaves it to the
    // catch block. Either way the caller must not free `handle` after this call.
    new (result, allocator, sizeof(Certificate)) Certificate(handle, api, allocator);
  } catch (...) {
    void* record = handle;
    api.aux_free_Certificate(&record);
    throw;
  }
}

// Copies the name, because the principal frees its name on destruction while `name` still belongs
// to the certificate's record. The copy also lets the principal outlive the certificate. A missing
// name and a failed copy both give an empty handle.
PrincipalHndl Certificate::principal(ZemCryptoRAW::DName* name) const {
  PrincipalHndl result;
  if (name == nullptr) return result;
  ZemCryptoRAW::DName* copy = m_API.aux_cpy_DName(name);
  if (copy == nullptr) return result;
  try {
    new (result, getAllocator(), sizeof(Principal)) Principal(m_API, copy, getAllocator());
  } catch (...) {
    void* record = copy;
    m_API.aux_free_DName(&record);
    throw;
  }
  return result;
}

PrincipalHndl Certificate::getSubject() const {
  return m_Handle != nullptr && m_Handle->tbs != nullptr ? principal(m_Handle->tbs->subject) : PrincipalHndl();
}

PrincipalHndl Certificate::getIssuer() const {
  return m_Handle != nullptr && m_Handle->tbs != nullptr ? principal(m_Handle->tbs->issuer) : PrincipalHndl();
}

// Running out of memory gives an empty handle rather than an exception, so callers test the result
// before they use it.
PublicKeyHndl Certificate::getPublicKey() const {
  PublicKeyHndl result;
  if (m_Handle == nullptr) return result;
  try {
    // The key stores only a raw pointer to the record, so it also gets a handle to this
    // certificate; without it the record could be freed under the key. The cast is needed because
    // the method is const and the handle is not.
    const CertificateHndl self(const_cast<Certificate*>(this));
    new (result, getAllocator(), sizeof(PublicKey)) PublicKey(self, m_Handle, m_API, getAllocator());
  } catch (viz::bad_alloc& e) {
    e.mark_processed();
    CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Trace_Error, "bad alloc!");
  }
  return result;
}

// Asks the library for one attribute by name and copies the value by its length, so the value
// needs no terminator.
void Certificate::parse(const char* attribute, viz::string& text) const {
  if (m_Handle == nullptr) return;
  unsigned char* value = nullptr;
  unsigned length = 0;
  const int rc = m_API.VokParseCertificate(m_Handle, attribute, static_cast<unsigned>(std::strlen(attribute)), &value,
                                           &length);
  if (rc != 0) return;
  try {
    text.assign(reinterpret_cast<const char*>(value), length);
  } catch (...) {
    // The value is the library's allocation, and assign can raise, so it is freed here as well as
    // after a successful copy.
    m_API.VokDELVokOctetstring(&value, &length);
    throw;
  }
  m_API.VokDELVokOctetstring(&value, &length);
}

void Certificate::getSerialNo(viz::string& text) const { parse("SERIALNO", text); }
void Certificate::getValidity(viz::string& text) const { parse("VALIDITY", text); }
void Certificate::getAlgorithm(viz::string& text) const { parse("ALGID", text); }

std::uint64_t Certificate::getValidFrom() const {
  Diagnose::AssertError::triggerAssertNotImplemented(kCertificateFile, __LINE__);
}

std::uint64_t Certificate::getValidTo() const {
  Diagnose::AssertError::triggerAssertNotImplemented(kCertificateFile, __LINE__);
}

void Certificate::getFingerprint(viz::string&) const {
  Diagnose::AssertError::triggerAssertNotImplemented(kCertificateFile, __LINE__);
}

void Certificate::getDNSNames(viz::allocator& allocator, viz::vector<char*>& names) const {
  // The vector holds plain pointers: clearing drops earlier entries without freeing the text
  // behind them, so a caller that reuses the vector releases those first.
  names.clear();
  if (m_Handle == nullptr || m_Handle->tbs == nullptr) return;
  const ZemCryptoRAW::CertExtensions* extensions = m_Handle->tbs->extensions;
  if (extensions == nullptr || extensions->subjectAltName == nullptr ||
      extensions->subjectAltName->extnValue == nullptr) {
    return;
  }
  // The names are read from the raw records, whose length counts every
  // byte: the library's text form ends at a zero byte inside a name, which
  // would then pass for the shorter name it starts with.
  for (const ZemCryptoRAW::GeneralNames* general = extensions->subjectAltName->extnValue; general != nullptr;
       general = general->next) {
    const ZemCryptoRAW::GeneralName* name = general->element;
    // The list mixes several kinds of names. An empty entry or one of another kind is passed over,
    // and the walk goes on with the next.
    if (name == nullptr || name->kind != ZemCryptoRAW::GN_DNS) continue;
    appendDnsName(allocator, names, name->value.octets, name->value.noctets);
  }
}

void Certificate::getAddressEntries(viz::vector<AddressEntry>& addresses) const {
  addresses.clear();
  if (m_Handle == nullptr || m_Handle->tbs == nullptr) return;
  const ZemCryptoRAW::CertExtensions* extensions = m_Handle->tbs->extensions;
  if (extensions == nullptr || extensions->subjectAltName == nullptr) return;
  for (const ZemCryptoRAW::GeneralNames* general = extensions->subjectAltName->extnValue; general != nullptr;
       general = general->next) {
    const ZemCryptoRAW::GeneralName* name = general->element;
    if (name == nullptr || name->kind != ZemCryptoRAW::GN_IP || name->value.octets == nullptr) continue;
    AddressEntry entry;
    entry.length = name->value.noctets;
    // An IPv4 address has 4 bytes and an IPv6 address 16; an entry of, say, 8 bytes is dropped.
    // The test has to stand before the memcpy, since it bounds what is copied into the entry.
    if (entry.length != 4 && entry.length != 16) continue;
    std::memcpy(entry.bytes, name->value.octets, entry.length);
    addresses.push_back(entry);
  }
}

// Cleared rather than left alone, so that a caller cannot take earlier content of the buffer for
// this certificate's encoding.
void Certificate::getASN1Encoded(Crypto::Buffer& der) const { der.clear(); }

void Certificate::getB64Encoded(viz::string& text) const { text.clear(); }

// ---- Principal ----

Principal::Principal(Provider::ZemCryptoLib& api, ZemCryptoRAW::DName* handle, viz::allocator& allocator)
    : X509::Principal(allocator), m_API(api), m_Handle(handle) {}

Principal::~Principal() {
  if (m_Handle != nullptr) {
    void* handle = m_Handle;
    m_API.aux_free_DName(&handle);
  }
}

void Principal::getName(viz::string& name) const {
  // A null text stands for a missing name as well as a failed conversion; both end with an empty
  // `name`.
  char* text = m_Handle != nullptr ? m_API.aux_DName2Name(m_Handle) : nullptr;
  if (text == nullptr) {
    name.clear();
    return;
  }
  try {
    name.assign(text);
  } catch (...) {
    m_API.aux_free_String(&text);
    throw;
  }
  m_API.aux_free_String(&text);
}

char* Principal::getName(viz::allocator& allocator) const {
  char* text = m_Handle != nullptr ? m_API.aux_DName2Name(m_Handle) : nullptr;
  if (text == nullptr) return nullptr;
  char* copy = nullptr;
  try {
    // The terminator is counted in, so a text of 4 characters takes 5 bytes. Copying lets the
    // caller free the result through its own allocator while the library's string goes back to the
    // library.
    const std::size_t length = std::strlen(text) + 1;
    copy = static_cast<char*>(allocator.allocate(length));
    std::memcpy(copy, text, length);
  } catch (...) {
    m_API.aux_free_String(&text);
    throw;
  }
  m_API.aux_free_String(&text);
  return copy;
}

viz::smart_ptr<viz::string> Principal::getCommonName(viz::allocator& allocator) const {
  viz::smart_ptr<viz::string> result;
  if (m_Handle == nullptr) return result;
  std::uint32_t elements[] = {2, 5, 4, 3};
  ZemCryptoRAW::ObjId commonName{4, elements};
  new (result, allocator) viz::string(allocator);
  // Walks the parts of the name in their stored order and looks at the first attribute of each; a
  // part whose first attribute is something else is skipped.
  for (const ZemCryptoRAW::DName* rdn = m_Handle; rdn != nullptr; rdn = rdn->next) {
    const ZemCryptoRAW::RDName* attributes = rdn->element_IF_2;
    if (attributes == nullptr || attributes->member_IF_0 == nullptr) continue;
    const ZemCryptoRAW::AttrValueAssertion& first = *attributes->member_IF_0;
    if (first.element_IF_0 == nullptr || m_API.aux_cmp_ObjId(first.element_IF_0, &commonName) != 0) continue;
    const ZemCryptoRAW::OctetString* value = first.element_IF_1;
    // The first common name decides. When it carries no value the walk stops and the result stays
    // the empty string, even if another common name follows.
    if (value == nullptr || value->octets == nullptr) break;
    viz::string& text = *result;
    // Assigned by length, so a zero byte inside the value is kept and cannot shorten the name.
    text.assign(reinterpret_cast<const char*>(value->octets), value->noctets);
    for (std::size_t i = 0; i < text.size(); ++i) {
      const char c = text[i];
      // Only the ASCII capitals change, whatever the locale: "Host-A" becomes "host-a", and bytes
      // from 0x80 up stay as they are.
      if (c >= 'A' && c <= 'Z') text[i] = static_cast<char>(c - 'A' + 'a');
    }
    break;
  }
  return result;
}

// The other handle arrives as an untyped pointer and is not checked here, so the caller compares
// the providers first, as findNextCertificateInChain does through getType.
bool Principal::operator==(const X509::Principal& other) const {
  return m_API.aux_cmp_DName(m_Handle, other.getHandle()) == 0;
}

// ---- PublicKey ----

PublicKey::PublicKey(const CertificateHndl& certificate, ZemCryptoRAW::Certificate* handle,
                     Provider::ZemCryptoLib& api, viz::allocator& allocator)
    : X509::PublicKey(allocator), m_API(api), m_Handle(handle), m_CertHandle(certificate) {}

PublicKey::~PublicKey() = default;

// Decodes the key bits and tells the algorithm from the integers found, not from an algorithm
// identifier. Parts 1 and 2 are required; DSA needs parts 3 and 4 as well, so a key with parts 1
// to 3 only is reported as RSA.
Key::CryptoType PublicKey::getCryptoType() const {
  ZemCryptoRAW::BitString* key =
      m_Handle->tbs != nullptr && m_Handle->tbs->subjectPK != nullptr ? &m_Handle->tbs->subjectPK->subjectkey : nullptr;
  ZemCryptoRAW::KeyBits* bits = key != nullptr ? m_API.d_KeyBits(key) : nullptr;
  if (bits == nullptr) {
    CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Trace_Error, "Error during Key retrieval!");
    throw viz::runtime_error(kPublicKeyFile, __LINE__, "Error during Key retrieval!");
  }
  if (!present(bits->part1) || !present(bits->part2)) {
    m_API.aux_free_KeyBits(&bits);
    CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Trace_Error, "Error during Key parsing!");
    throw viz::runtime_error(kPublicKeyFile, __LINE__, "Error during Key parsing!");
  }
  // Worked out before the bits are freed, since the test reads their pointers.
  const CryptoType type = present(bits->part3) && present(bits->part4) ? DSA : RSA;
  m_API.aux_free_KeyBits(&bits);
  return type;
}

std::size_t PublicKey::getSize() const { throw viz::logic_error(kPublicKeyFile, __LINE__, "NOT IMPLEMENTED!"); }

// The hash type stored with the context is what verifyFinal later turns into the library's
// algorithm name.
void PublicKey::verifyInit(VerifyCtx& context, Provider::HashType hashType) {
  CollectedData::init(getAllocator(), context, hashType);
}

void PublicKey::verifyUpdate(VerifyCtx context, const void* data, std::size_t length) {
  // The library takes the data's length as 32 bits.
  CollectedData::append(getAllocator(), context, data, length, UINT32_MAX);
}

// False covers a refused signature as well as a check that could not be carried out; only the
// trace tells them apart. The context is not released here, whatever the result.
bool PublicKey::verifyFinal(VerifyCtx context, const unsigned char* signature, std::uint32_t length) {
  if (context == nullptr || signature == nullptr || length == 0) return false;
  auto* impl = static_cast<CollectedData*>(context);
  const char* algorithm = nullptr;
  // The name fixes the hash and the signature scheme together: MD5 and SHA1 are paired with RSA,
  // DSS1 with DSA.
  switch (impl->hashType) {
    case Provider::MD5:
      algorithm = "md5WithRSASignature";
      break;
    case Provider::SHA1:
      algorithm = "sha1WithRSASignature";
      break;
    case Provider::SHA256:
      CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Trace_Warning, "ZemCrypto does not support SHA256!");
      break;
    case Provider::DSS1:
      algorithm = "dsaWithSHA1";
      break;
    default:
      CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Trace_Error, "Unknown Hash Type!");
      break;
  }
  ZemCryptoRAW::AlgId* algId = algorithm != nullptr ? m_API.aux_Name2AlgId(algorithm) : nullptr;
  // The record counts the signature in bits, so 256 bytes are passed as 2048.
  ZemCryptoRAW::Signature record{algId, {length * 8u, const_cast<unsigned char*>(signature)}};
  ZemCryptoRAW::ToBeSigned* tbs = m_Handle->tbs;
  // The key record lives on the stack and borrows its parts from the certificate, so of the inputs
  // built here only algId has to be freed.
  ZemCryptoRAW::Key key{tbs != nullptr ? tbs->subjectPK : nullptr, nullptr, tbs != nullptr ? tbs->signatureAI : nullptr,
                        nullptr, 0, 0, 0};
  void* library = nullptr;
  bool valid = false;
  if (m_API.sec_verify_init(&library, &record, &key, 0) != 0) {
    CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Trace_Error, "Error during initialization!");
  } else {
    // The cast to 32 bits relies on the limit that verifyUpdate hands to append.
    ZemCryptoRAW::OctetString data{static_cast<std::uint32_t>(impl->length), impl->data};
    if (m_API.sec_verify_more(&library, &data) != 0) {
      CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Trace_Error, "Error during update of context!");
    } else {
      // `valid` turns true only on a zero from this last step; a failure in any step leaves it
      // false.
      switch (m_API.sec_verify_end(&library)) {
        case 0:
          CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Trace_Info, "Signature verification successful!");
          valid = true;
          break;
        case 1282:
          CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Trace_Warning, "Invalid context!");
          break;
        case 1920:
          CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Trace_Warning, "No DSA parameters!");
          break;
        default:
          CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Trace_Info, "Verification failed!");
          break;
      }
    }
  }
  if (algId != nullptr) m_API.aux_free_AlgId(&algId);
  return valid;
}

void PublicKey::verifyFree(VerifyCtx& context) { CollectedData::release(getAllocator(), context); }

}  // namespace ZemCrypto
}  // namespace X509
}  // namespace Crypto
