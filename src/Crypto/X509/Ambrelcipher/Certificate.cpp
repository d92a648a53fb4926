/*
 * Reads X.509 certificates through a library handle and checks signatures with the key they hold.
 * Certificate owns the handle; the Principal and PublicKey objects it hands out use pointers they
 * do not free, and each holds a CertificateHndl so that the certificate outlives them. Values from
 * the library arrive in buffers of its own, which are copied into the caller's objects and then
 * given back through the matching free function. A signature check runs verifyInit(),
 * verifyUpdate() for the data, verifyFinal() and then verifyFree(), all sharing one CollectedData
 * behind the context pointer.
 */
#include "Crypto/X509/Ambrelcipher/Certificate.hpp"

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
namespace Ambrelcipher {

namespace {

const char kCertificateFile[] = "Crypto/X509/Ambrelcipher/Certificate";
const char kPublicKeyFile[] = "Crypto/X509/Ambrelcipher/PublicKey";

// The DER content of 2.5.4.3 (commonName).
const unsigned char kCommonNameOid[] = {0x55, 0x04, 0x03};

// SHA1 and DSS1 share one digest name. An unknown type gives null, so a caller has to test the
// result before taking its length.
const char* digestName(Provider::HashType hash) {
  switch (hash) {
    case Provider::MD5:
      return "MD5";
    case Provider::SHA1:
    case Provider::DSS1:
      return "SHA1";
    case Provider::SHA256:
      return "SHA256";
    default:
      CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Trace_Error, "Unknown Hash Type!");
      return nullptr;
  }
}

}  // namespace

// Turns each group of three bytes into four characters and pads the last group with '='. The
// single byte 0x4D makes v = 0x4D0000, whose top two groups of six bits are 19 and 16, so the text
// is "TQ==". No input gives an empty text.
void encodeBase64(const void* data, std::size_t length, viz::string& text) {
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  const auto* in = static_cast<const unsigned char*>(data);
  // Built in a separate string, so that text keeps its old content if growing the result raises.
  viz::string out(text.get_allocator());
  // Rounds up to whole groups: 4 bytes need (4 + 2) / 3 * 4 = 8 characters.
  out.reserve((length + 2) / 3 * 4);
  for (std::size_t i = 0; i < length; i += 3) {
    // The number of bytes still to encode, this one included; the tests on it keep the reads
    // inside the input and decide where padding goes.
    const std::size_t left = length - i;
    const unsigned v = (unsigned{in[i]} << 16) | (left > 1 ? unsigned{in[i + 1]} << 8 : 0u) |
                       (left > 2 ? unsigned{in[i + 2]} : 0u);
    out.push_back(kAlphabet[(v >> 18) & 63]);
    out.push_back(kAlphabet[(v >> 12) & 63]);
    out.push_back(left > 1 ? kAlphabet[(v >> 6) & 63] : '=');
    out.push_back(left > 2 ? kAlphabet[v & 63] : '=');
  }
  text.assign(out);
}

// ---- Certificate ----

Certificate::Certificate(void* handle, Provider::AmbrelcipherLib& api, viz::allocator& allocator)
    : X509::Certificate(allocator), m_Handle(handle), m_API(api) {}

Certificate::~Certificate() {
  if (m_Handle != nullptr) m_API.aux_free_Certificate(&m_Handle);
  m_Handle = nullptr;
}

// The one path by which the attribute getters read a value. It asks the library by name, lends the
// bytes to assign and frees them afterwards, so assign must copy what it wants to keep. With a
// null handle, a null name or a refusal by the library it returns false without calling assign,
// and the caller's output keeps its earlier content.
template <class Assign>
bool Certificate::attribute(const char* name, bool traced, Assign assign) const {
  if (m_Handle == nullptr || name == nullptr) return false;
  unsigned char* value = nullptr;
  unsigned length = 0;
  const int rc = m_API.VokParseCertificate(m_Handle, name, static_cast<unsigned>(std::strlen(name)), &value, &length);
  if (traced && TRACE_CRYPTO.isTraceActive(Diagnose::Trace_Debug)) {
    // After a refusal the length is taken as 0, and an empty literal replaces a null value, so the
    // string is never built from a null pointer.
    const viz::string shown(reinterpret_cast<const char*>(value != nullptr ? value : reinterpret_cast<const unsigned char*>("")),
                            rc == 0 ? length : 0, getAllocator());
    CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Trace_Debug, "Got attribute " << name << ", value=" << shown.c_str());
  }
  if (rc != 0) return false;
  try {
    assign(value, length);
  } catch (...) {
    // The copy may raise for lack of memory; the library's buffer has to go back before the
    // exception travels on.
    m_API.VokDELVokOctetstring(&value, &length);
    throw;
  }
  m_API.VokDELVokOctetstring(&value, &length);
  return true;
}

// The result of attribute() is dropped: when the attribute is missing, value simply stays as it
// was, so a caller who needs to tell must clear it first.
void Certificate::getAttribute(viz::string& value, const char* name) const {
  attribute(name, true, [&](const unsigned char* v, unsigned n) { value.assign(reinterpret_cast<const char*>(v), n); });
}

// Stores the raw bytes of the attribute; no hex digits are produced here.
void Certificate::getHexAttribute(Crypto::Buffer& value, const char* name) const {
  attribute(name, true, [&](const unsigned char* v, unsigned n) { value.assign(v, n); });
}

// Defines text getters that differ only in the attribute name. They pass false for traced, so
// unlike getAttribute() they do not write the value to the trace.
#define CRYPTO_AMBC_TEXT_ATTRIBUTE(METHOD, NAME)                                              \
  void Certificate::METHOD(viz::string& text) const {                                         \
    attribute(NAME, false,                                                                   \
              [&](const unsigned char* v, unsigned n) { text.assign(reinterpret_cast<const char*>(v), n); }); \
  }
CRYPTO_AMBC_TEXT_ATTRIBUTE(getFingerprint, "FINGERPRINT")
CRYPTO_AMBC_TEXT_ATTRIBUTE(getAlgorithm, "ALGID")
CRYPTO_AMBC_TEXT_ATTRIBUTE(getValidity, "VALIDITY")
CRYPTO_AMBC_TEXT_ATTRIBUTE(getSerialNo, "SERIALNO")
#undef CRYPTO_AMBC_TEXT_ATTRIBUTE

std::uint64_t Certificate::getValidFrom() const {
  Diagnose::AssertError::triggerAssertNotImplemented(kCertificateFile, __LINE__);
}

std::uint64_t Certificate::getValidTo() const {
  Diagnose::AssertError::triggerAssertNotImplemented(kCertificateFile, __LINE__);
}

// Builds the subject or the issuer from two library objects: the distinguished name, for printing
// and comparing, and the entry list, for finding single attributes. An empty handle means that
// there is no certificate or that one of the two could not be had.
PrincipalHndl Certificate::principal(bool subject) const {
  PrincipalHndl result;
  if (m_Handle == nullptr) return result;
  void* dname = subject ? m_API.aux_get_subject_of_Certificate(m_Handle) : m_API.aux_get_issuer_of_Certificate(m_Handle);
  AmbrelcipherRAW::CertEntryList* list = nullptr;
  const int rc = m_API.zemqorv_create_CertEntryList(
      m_Handle, subject ? AmbrelcipherRAW::CERT_SUBJECT : AmbrelcipherRAW::CERT_ISSUER, 0, &list);
  if (dname == nullptr || rc != 0) {
    // The list may exist although the name does not, and no Principal will take it over on this
    // path.
    if (list != nullptr) m_API.zemqorv_free_CertEntryList(&list);
    CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Trace_Warning, "unable to retreive dname or certentrylist!");
    return result;
  }
  try {
    // The Principal keeps this handle, so the certificate stays alive for as long as the name
    // taken from it is in use. The cast is needed because the handle type holds a non-const
    // certificate.
    const CertificateHndl self(const_cast<Certificate*>(this));
    new (result, getAllocator(), sizeof(Principal)) Principal(m_API, list, dname, self, getAllocator());
  } catch (...) {
    // The Principal frees the list in its destructor, but when it could not be built the list
    // still belongs to this function.
    m_API.zemqorv_free_CertEntryList(&list);
    throw;
  }
  return result;
}

PrincipalHndl Certificate::getSubject() const { return principal(true); }
PrincipalHndl Certificate::getIssuer() const { return principal(false); }

// The key works on the certificate's own handle and holds a reference to the certificate instead
// of a copy. Lack of memory gives an empty handle here, whereas principal() lets the exception
// through.
PublicKeyHndl Certificate::getPublicKey() const {
  PublicKeyHndl result;
  if (m_Handle == nullptr) return result;
  try {
    const CertificateHndl self(const_cast<Certificate*>(this));
    new (result, getAllocator(), sizeof(PublicKey)) PublicKey(self, m_Handle, m_API, getAllocator());
  } catch (viz::bad_alloc& e) {
    // The exception ends here, so it is marked as dealt with.
    e.mark_processed();
    CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Trace_Error, "bad alloc!");
    return PublicKeyHndl();
  }
  return result;
}

// Fills names with texts taken from the given allocator; the caller has to free each of them
// there. Entries already in the vector are dropped without being freed, so it should come in
// empty. A certificate without alternative names leaves it empty.
void Certificate::getDNSNames(viz::allocator& allocator, viz::vector<char*>& names) const {
  names.resize(0);
  if (m_Handle == nullptr) return;
  AmbrelcipherRAW::CertEntryList* list = nullptr;
  if (m_API.zemqorv_create_CertEntryList(m_Handle, AmbrelcipherRAW::CERT_SUBJECT_ALT_NAME, 0, &list) != 0 ||
      list == nullptr) {
    return;
  }
  try {
    // Makes room for one name per list entry up front.
    names.reserve(list->size);
    for (const AmbrelcipherRAW::CertEntry* e = list->firstentry; e != nullptr; e = e->next) {
      appendDnsName(allocator, names, e->value_ptr, e->value_len);
    }
  } catch (...) {
    // On failure the caller gets nothing to clean up: the names collected so far are freed, the
    // vector is emptied and the list is released before the exception goes on.
    for (char* text : names) allocator.deallocate(text);
    names.resize(0);
    m_API.zemqorv_free_CertEntryList(&list);
    throw;
  }
  m_API.zemqorv_free_CertEntryList(&list);
}

// Leaves der empty when there is no handle or the library refuses; a caller sees a failure only by
// the size of 0.
void Certificate::getASN1Encoded(Crypto::Buffer& der) const {
  der.clear();
  if (m_Handle == nullptr) return;
  unsigned char* bytes = nullptr;
  unsigned length = 0;
  const int rc = m_API.VokCerttoASN1(m_Handle, &bytes, &length);
  try {
    if (rc == 0) der.assign(bytes, length);
  } catch (...) {
    // Depends on the pointer and not on rc, so a buffer that came with an error code is released
    // too.
    if (bytes != nullptr) m_API.VokDELVokOctetstring(&bytes, &length);
    throw;
  }
  if (bytes != nullptr) m_API.VokDELVokOctetstring(&bytes, &length);
}

// When the encoding fails, der is empty and so is the resulting text.
void Certificate::getB64Encoded(viz::string& text) const {
  Crypto::Buffer der(getAllocator());
  getASN1Encoded(der);
  encodeBase64(der.get(), der.size(), text);
}

// ---- Principal ----

Principal::Principal(Provider::AmbrelcipherLib& api, AmbrelcipherRAW::CertEntryList* entries, void* dname,
                     const CertificateHndl& certificate, viz::allocator& allocator)
    : X509::Principal(allocator), m_API(api), m_CertEntryList(entries), m_dname(dname), m_CertHandle(certificate) {}

Principal::~Principal() {
  if (m_CertEntryList != nullptr) m_API.zemqorv_free_CertEntryList(&m_CertEntryList);
}

// Leaves name untouched when there is no distinguished name or the library gives no text for it.
void Principal::getName(viz::string& name) const {
  if (m_dname == nullptr) return;
  char* text = m_API.aux_DName2Name(m_dname);
  if (text == nullptr) return;
  try {
    name.assign(text);
  } catch (...) {
    m_API.aux_free_String(&text);
    throw;
  }
  m_API.aux_free_String(&text);
}

// Takes the first commonName entry in list order; the loop stops as soon as one is found. An empty
// handle means that there is none, while an entry without a value gives an empty string, so
// callers can tell the two apart.
viz::smart_ptr<viz::string> Principal::getCommonName(viz::allocator& allocator) const {
  viz::smart_ptr<viz::string> result;
  const AmbrelcipherRAW::CertEntry* found = nullptr;
  for (const AmbrelcipherRAW::CertEntry* e = m_CertEntryList != nullptr ? m_CertEntryList->firstentry : nullptr;
       e != nullptr && found == nullptr; e = e->next) {
    // Only an exact match: a shorter OID (or none) that shares its first
    // bytes is another attribute, and the host-name check trusts this value.
    if (e->oid_len == sizeof kCommonNameOid && e->oid_ptr != nullptr &&
        std::memcmp(e->oid_ptr, kCommonNameOid, sizeof kCommonNameOid) == 0) {
      found = e;
    }
  }
  if (found == nullptr) return result;
  new (result, allocator) viz::string(allocator);
  // Copies by length and not up to a zero byte, so a name with a zero byte inside stays whole and
  // does not compare equal to its shorter front part.
  if (found->value_len > 0 && found->value_ptr != nullptr)
    result->assign(reinterpret_cast<const char*>(found->value_ptr), found->value_len);
  return result;
}

// The cast is unchecked: other must be a Principal of this same provider. The library compares the
// names themselves, not their printed form.
bool Principal::operator==(const X509::Principal& other) const {
  const auto& theirs = static_cast<const Principal&>(other);
  return m_API.aux_cmp_DName(m_dname, theirs.m_dname) == 0;
}

// ---- PublicKey ----

PublicKey::PublicKey(const CertificateHndl& certificate, void* handle, Provider::AmbrelcipherLib& api,
                     viz::allocator& allocator)
    : X509::PublicKey(allocator), m_API(api), m_Handle(handle), m_CertHandle(certificate) {}

PublicKey::~PublicKey() = default;

std::size_t PublicKey::getSize() const { throw viz::logic_error(kPublicKeyFile, __LINE__, "NOT IMPLEMENTED!"); }

void PublicKey::verifyInit(VerifyCtx& context, Provider::HashType hashType) {
  CollectedData::init(getAllocator(), context, hashType);
}

// Only gathers the data. The library's digest call takes the whole message at once, so memory use
// grows with the length of the message until verifyFree().
void PublicKey::verifyUpdate(VerifyCtx context, const void* data, std::size_t length) {
  CollectedData::append(getAllocator(), context, data, length, SIZE_MAX);
}

// Hashes the collected data and then has the library check the signature over that hash with the
// certificate's key. A missing context or an empty signature is false before the library is asked.
// The context is not released here, so verifyFree() must still follow.
bool PublicKey::verifyFinal(VerifyCtx context, const unsigned char* signature, std::uint32_t length) {
  if (context == nullptr || signature == nullptr || length == 0) return false;
  auto* impl = static_cast<CollectedData*>(context);
  const char* algorithm = digestName(impl->hashType);
  const unsigned algorithmLength = algorithm != nullptr ? static_cast<unsigned>(std::strlen(algorithm)) : 0;
  unsigned char* hash = nullptr;
  unsigned hashLength = 0;
  // 7 is the length of "RAWHASH", as 6 is that of "RAWSIG" below; each name is passed with its
  // length and has to change together with it.
  int rc = m_API.VokDigest("RAWHASH", 7, 0, impl->data, impl->length, algorithm, algorithmLength, &hash, &hashLength);
  if (rc != 0) {
    CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Trace_Error, "Error during hash calculation! (" << rc << ")");
    if (hash != nullptr) m_API.VokDELVokOctetstring(&hash, &hashLength);
    return false;
  }
  rc = m_API.VokCheckSignature("RAWSIG", 6, algorithm, algorithmLength, hash, hashLength, signature, length, m_Handle);
  bool valid = false;
  // Only 0 makes the signature valid. The other codes differ just in what is traced, and an
  // unexpected one ends as false as well.
  switch (rc) {
    case 0:
      CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Trace_Info, "Signature verification successful!");
      valid = true;
      break;
    case 2:
      CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Trace_Warning, "invalid or unknown format!");
      break;
    case 10:
      CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Trace_Error, "Invalid or unknown signature algorithm!");
      break;
    case 27:
      CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Trace_Info, "Signature verification failed!");
      break;
    default:
      CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Trace_Warning, "Verification failed!");
      break;
  }
  // Reached after each outcome of the check, since no case returns early; the hash must live until
  // the check is done.
  if (hash != nullptr) m_API.VokDELVokOctetstring(&hash, &hashLength);
  return valid;
}

// Ends what verifyInit() began and uses the same allocator as the calls before it.
void PublicKey::verifyFree(VerifyCtx& context) { CollectedData::release(getAllocator(), context); }

}  // namespace Ambrelcipher
}  // namespace X509
}  // namespace Crypto
