/*
 * Wraps names, public keys and certificates of the run-time bound library in reference-counted
 * objects, reaching the library through the shared Provider::OpenSSL function table. A certificate
 * hands out principals built on copied names and public keys with their own reference, so both can
 * outlive it. Signature checks keep their state in a digest context that the caller carries from
 * verifyInit to verifyFree. Alternative names are read through one helper that owns the library's
 * lists and lends each entry to a callback.
 */
#include "Crypto/X509/OpenSSL/Certificate.hpp"

#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "BasisClient/Diagnose/Assert.hpp"
#include "Crypto/Common/Buffer.hpp"
#include "Crypto/Common/Tracing.hpp"
#include "viz/base/new.hpp"
#include "viz/base/stdexcept.hpp"

namespace Crypto {
namespace X509 {
namespace OpenSSL {

namespace {
const char kThisFile[] = "Crypto/X509/OpenSSL/Certificate";
// These numbers go straight into library calls, so they must equal the library's own constants.
const int kMbstringUtf8 = 4097;
const int kNidCommonName = 13;
const int kNidSubjectAltName = 85;
const unsigned long kOneLineFlags = 1180443;
const int kEvpPkeyRsa = 6;
const int kEvpPkeyDsa = 116;
}  // namespace

// ---- Principal --------------------------------------------------------------

Principal::Principal(const char* text, Provider::OpenSSL& api, viz::allocator& allocator)
    : X509::Principal(allocator), m_API(api), m_Handle(api.X509_NAME_new()) {
  // A null handle is the lasting sign of a principal without a name; the getters test for it.
  if (m_Handle == nullptr) return;
  // Scan a copy: '=' and ',' become terminators, spaces never start a key
  // or a value.
  std::vector<char> copy;
  if (text != nullptr) copy.assign(text, text + std::strlen(text));
  // Terminates the last key or value; the scan below stops before this character.
  copy.push_back('\0');
  std::vector<std::pair<const char*, const char*>> pairs;
  const char* key = nullptr;
  const char* value = nullptr;
  bool inValue = false;
  for (std::size_t i = 0; i + 1 < copy.size(); ++i) {
    char& c = copy[i];
    // Skips spaces only in front of a key or value. Later ones stay: "CN = a" gives the key "CN "
    // with its trailing space, and the value "a".
    if (c == ' ' && ((inValue && value == nullptr) || (!inValue && key == nullptr))) continue;
    if (c == '=') {
      c = '\0';
      inValue = true;
    } else if (c == ',') {
      c = '\0';
      pairs.emplace_back(key, value);
      key = value = nullptr;
      inValue = false;
    } else if (inValue && value == nullptr) {
      value = &c;
    } else if (!inValue && key == nullptr) {
      key = &c;
    }
  }
  // The last entry has no comma behind it. An empty text or a trailing comma therefore adds a pair
  // of nulls here, which makes the whole text fail below.
  pairs.emplace_back(key, value);
  // The text runs from the most specific entry to the least, the library's name the other way:
  // "CN=a, O=b" is added as O=b, then CN=a. Of the last arguments, the first -1 lets the library
  // measure the value, the second appends at the end, and 0 starts a new name component.
  for (auto it = pairs.rbegin(); it != pairs.rend(); ++it) {
    if (it->first == nullptr || it->second == nullptr ||
        m_API.X509_NAME_add_entry_by_txt(m_Handle, it->first, kMbstringUtf8,
                                         reinterpret_cast<const unsigned char*>(it->second), -1, -1, 0) != 1) {
      // One rejected entry drops the whole name, so no partly filled name can be matched. The
      // library's error queue is emptied so that a later call does not report this failure.
      m_API.X509_NAME_free(m_Handle);
      m_Handle = nullptr;
      m_API.ERR_clear_error();
      return;
    }
  }
}

Principal::Principal(Provider::ossl::X509_NAME* name, Provider::OpenSSL& api, viz::allocator& allocator)
    : X509::Principal(allocator), m_API(api), m_Handle(name) {}

Principal::~Principal() {
  if (m_Handle != nullptr) m_API.X509_NAME_free(m_Handle);
}

void Principal::getName(viz::string& name) const {
  if (m_Handle == nullptr) return;
  Provider::ossl::BIO* bio = m_API.BIO_new(m_API.BIO_s_mem());
  if (bio == nullptr) return;
  m_API.X509_NAME_print_ex(bio, m_Handle, 0, kOneLineFlags);
  char chunk[12];
  for (;;) {
    // A read shorter than 11 means the memory BIO is drained. A text of exactly 22 characters
    // takes a third read, which delivers nothing and ends the loop.
    const int n = m_API.BIO_read(bio, chunk, 11);
    if (n > 0) name.append(chunk, static_cast<std::size_t>(n));
    if (n < 11) break;
  }
  m_API.BIO_free(bio);
}

viz::smart_ptr<viz::string> Principal::getCommonName(viz::allocator& allocator) const {
  viz::smart_ptr<viz::string> result;
  new (result, allocator) viz::string(allocator);
  if (m_Handle == nullptr) return result;
  std::vector<char> buffer(12);
  int limit = 11;
  int length = 0;
  for (;;) {
    length = m_API.X509_NAME_get_text_by_NID(m_Handle, kNidCommonName, buffer.data(), limit);
    // The library returns at most limit - 1 characters, so exactly that many may mean a cut name
    // and calls for another round. A name of 25 characters gives 10, then 21, then 25 at limit 33.
    // A missing common name gives a negative length, which ends the loop and leaves the result
    // empty.
    if (length != limit - 1) break;
    limit += 11;
    buffer.assign(buffer.size() + 11, '\0');
  }
  if (length <= 0) return result;
  // Lowers ASCII letters only, independent of the locale; bytes of other characters pass
  // unchanged.
  for (int i = 0; i < length; ++i) {
    if (buffer[i] >= 'A' && buffer[i] <= 'Z') buffer[i] = static_cast<char>(buffer[i] - 'A' + 'a');
  }
  result->assign(buffer.data(), static_cast<std::size_t>(length));
  return result;
}

bool Principal::operator==(const X509::Principal& other) const {
  // The comparison is the library's, so the other principal's handle must be an X509_NAME too.
  return m_API.X509_NAME_cmp(m_Handle, static_cast<const Provider::ossl::X509_NAME*>(other.getHandle())) == 0;
}

// ---- PublicKey --------------------------------------------------------------

PublicKey::PublicKey(Provider::ossl::EVP_PKEY* key, Provider::OpenSSL& api, viz::allocator& allocator)
    : X509::PublicKey(allocator), m_API(api), m_Handle(key) {}

PublicKey::~PublicKey() {
  if (m_Handle != nullptr) m_API.EVP_PKEY_free(m_Handle);
}

Key::CryptoType PublicKey::getCryptoType() const {
  // EVP_PKEY_type maps variants of an algorithm to its base type before the comparison. Key types
  // other than RSA and DSA raise.
  const int id = m_API.EVP_PKEY_type(m_API.EVP_PKEY_id(m_Handle));
  if (id == kEvpPkeyRsa) return RSA;
  if (id == kEvpPkeyDsa) return DSA;
  throw viz::runtime_error(__FILE__, __LINE__, "Crypto Type Not Known!");
}

// The size is in bits: 2048 for a 2048-bit RSA key, not 256.
std::size_t PublicKey::getSize() const { return static_cast<std::size_t>(m_API.EVP_PKEY_bits(m_Handle)); }

// The key stores nothing about the run, so checks with separate contexts do not mix their data.
// The key itself enters only in verifyFinal.
void PublicKey::verifyInit(VerifyCtx& context, Provider::HashType hashType) {
  const Provider::ossl::EVP_MD* digest = nullptr;
  switch (hashType) {
    case Provider::MD5: digest = m_API.EVP_md5(); break;
    case Provider::SHA1: digest = m_API.EVP_sha1(); break;
    case Provider::SHA256: digest = m_API.EVP_sha256(); break;
    case Provider::DSS1: digest = m_API.EVP_dss1(); break;
    default:
      context = nullptr;
      CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Trace_Error, "Unknown Hash Type!");
      return;
  }
  Provider::ossl::EVP_MD_CTX* md = m_API.EVP_MD_CTX_create();
  if (md == nullptr) {
    CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Trace_Error, "Error during CTX creation!");
    return;
  }
  // The context is handed out once the digest is set up; after a failure it is destroyed here, as
  // the caller gets null and could not free it.
  if (m_API.EVP_DigestInit_ex(md, digest, nullptr) == 1) {
    context = md;
  } else {
    context = nullptr;
    m_API.EVP_MD_CTX_destroy(md);
    CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Trace_Error, "Error during CTX initialization!");
  }
}

// There is no return value: skipped input and library failures show up in the trace alone.
void PublicKey::verifyUpdate(VerifyCtx context, const void* data, std::size_t length) {
  if (context == nullptr || data == nullptr || length == 0) {
    CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Trace_Warning, "Wrong Parameters!");
    return;
  }
  if (m_API.EVP_DigestUpdate(static_cast<Provider::ossl::EVP_MD_CTX*>(context), data, length) != 1) {
    CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Trace_Error, "Error during Update!");
  }
}

bool PublicKey::verifyFinal(VerifyCtx context, const unsigned char* signature, std::uint32_t length) {
  if (context == nullptr || signature == nullptr || length == 0) {
    CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Trace_Warning, "Wrong Parameters!");
    return false;
  }
  const int result =
      m_API.EVP_VerifyFinal(static_cast<Provider::ossl::EVP_MD_CTX*>(context), signature, length, m_Handle);
  if (result < 0) CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Trace_Error, "Error during validation of signature!");
  // The library answers 1 for a match, 0 for a mismatch and a negative number for an error.
  // Comparing with 1 matters, since a plain truth test would accept the negative ones.
  return result == 1;
}

void PublicKey::verifyFree(VerifyCtx& context) {
  if (context == nullptr) return;
  m_API.EVP_MD_CTX_destroy(static_cast<Provider::ossl::EVP_MD_CTX*>(context));
  context = nullptr;
}

// ---- Certificate ------------------------------------------------------------

Certificate::Certificate(Provider::ossl::X509* certificate, Provider::OpenSSL& api, viz::allocator& allocator)
    : X509::Certificate(allocator), m_Handle(certificate), m_API(api) {}

Certificate::~Certificate() {
  if (m_Handle != nullptr) m_API.X509_free(m_Handle);
}

PrincipalHndl Certificate::principalOf(Provider::ossl::X509_NAME* name) const {
  PrincipalHndl result;
  if (name == nullptr) return result;
  // The name passed in belongs to the certificate, so the principal gets a copy it can free
  // itself.
  Provider::ossl::X509_NAME* copy = m_API.X509_NAME_dup(name);
  if (copy == nullptr) return result;
  try {
    new (result, getAllocator(), sizeof(Principal)) Principal(copy, m_API, getAllocator());
  } catch (...) {
    m_API.X509_NAME_free(copy);
    throw;
  }
  return result;
}

PrincipalHndl Certificate::getSubject() const {
  return m_Handle == nullptr ? PrincipalHndl() : principalOf(m_API.X509_get_subject_name(m_Handle));
}

PrincipalHndl Certificate::getIssuer() const {
  return m_Handle == nullptr ? PrincipalHndl() : principalOf(m_API.X509_get_issuer_name(m_Handle));
}

PublicKeyHndl Certificate::getPublicKey() const {
  PublicKeyHndl result;
  if (m_Handle == nullptr) return result;
  // The library adds a reference for the caller, which PublicKey releases in its destructor.
  Provider::ossl::EVP_PKEY* key = m_API.X509_get_pubkey(m_Handle);
  if (key == nullptr) return result;
  try {
    new (result, getAllocator(), sizeof(PublicKey)) PublicKey(key, m_API, getAllocator());
  } catch (viz::bad_alloc&) {
    m_API.EVP_PKEY_free(key);
    CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Trace_Error, "bad alloc!");
  }
  return result;
}

void Certificate::getSerialNo(viz::string&) const { Diagnose::AssertError::triggerAssertNotImplemented(kThisFile, __LINE__); }
void Certificate::getValidity(viz::string&) const { Diagnose::AssertError::triggerAssertNotImplemented(kThisFile, __LINE__); }
std::uint64_t Certificate::getValidFrom() const { Diagnose::AssertError::triggerAssertNotImplemented(kThisFile, __LINE__); }
std::uint64_t Certificate::getValidTo() const { Diagnose::AssertError::triggerAssertNotImplemented(kThisFile, __LINE__); }
void Certificate::getAlgorithm(viz::string&) const { Diagnose::AssertError::triggerAssertNotImplemented(kThisFile, __LINE__); }
void Certificate::getFingerprint(viz::string&) const { Diagnose::AssertError::triggerAssertNotImplemented(kThisFile, __LINE__); }

namespace {

// Calls take(pair) for each subject alternative name as the library writes
// it: a kind ("DNS", "IP Address", ...) and its value as text. What take
// throws passes on after the library's objects are freed.
template <class Take>
void eachAlternativeName(Provider::OpenSSL& api, Provider::ossl::X509* certificate, Take take) {
  if (certificate == nullptr) return;
  // The result is null for a certificate without the extension and also for one whose extension
  // cannot be decoded; either way no name is reported.
  void* altNames = api.X509_get_ext_d2i(certificate, kNidSubjectAltName, nullptr, nullptr);
  if (altNames == nullptr) return;
  Provider::ossl::STACK* values = api.sk_new_null();
  if (values != nullptr) {
    Provider::ossl::STACK* filled = api.i2v_GENERAL_NAMES(nullptr, altNames, values);
    if (filled != nullptr) values = filled;
    const int count = api.sk_num(values);
    try {
      for (int i = 0; i < count; ++i) {
        // The pair is lent: it is freed with the list after the loop, so take has to copy what it
        // keeps.
        const auto* pair = static_cast<const Provider::OpenSSLConfValue*>(api.sk_value(values, i));
        if (pair != nullptr && pair->name != nullptr && pair->value != nullptr) take(*pair);
      }
    } catch (...) {
      api.sk_pop_free(values, api.X509V3_conf_free);
      api.GENERAL_NAMES_free(altNames);
      throw;
    }
    api.sk_pop_free(values, api.X509V3_conf_free);
  }
  api.GENERAL_NAMES_free(altNames);
}

}  // namespace

void Certificate::getDNSNames(viz::allocator& allocator, viz::vector<char*>& names) const {
  // Drops the pointers without freeing what they point to; texts still in the list must be
  // released by the caller beforehand.
  names.resize(0);
  eachAlternativeName(m_API, m_Handle, [&](const Provider::OpenSSLConfValue& pair) {
    if (std::strcmp(pair.name, "DNS") != 0) return;
    // Counts the terminator, so "example.com" takes 12 bytes. The caller gives each copy back to
    // the same allocator.
    const std::size_t length = std::strlen(pair.value) + 1;
    auto* copy = static_cast<char*>(allocator.allocate(length));
    std::memcpy(copy, pair.value, length);
    try {
      names.push_back(copy);
    } catch (...) {
      allocator.deallocate(copy);
      throw;
    }
  });
}

void Certificate::getAddressEntries(viz::vector<AddressEntry>& addresses) const {
  addresses.clear();
  // The library writes an address entry as text ("<invalid>" for one of
  // another length), which reads back into its bytes.
  eachAlternativeName(m_API, m_Handle, [&](const Provider::OpenSSLConfValue& pair) {
    if (std::strcmp(pair.name, "IP Address") != 0) return;
    AddressEntry entry;
    // Texts that do not parse as an address are left out silently.
    if (parseAddressEntry(pair.value, entry)) addresses.push_back(entry);
  });
}

// Unlike getSerialNo and its neighbours, these two do not assert; callers have to take an empty
// result as "not available".
void Certificate::getASN1Encoded(Crypto::Buffer& der) const { der.clear(); }
void Certificate::getB64Encoded(viz::string& text) const { text.clear(); }

}  // namespace OpenSSL
}  // namespace X509
}  // namespace Crypto
