/*
 * Keeps the process's own key and certificate in one PEM file and checks peer certificates against
 * the trusted ones of the configured external SSL context. Creating a self-signed certificate and
 * importing PKCS#12 both collect PEM text in a memory BIO and hand it to replaceKeyFile, which
 * swaps the file in one step; getOwnCertificate reads the certificate back. Lookup and validation
 * do not touch that file: they borrow the store of the SSL context and hold a handle to the
 * context meanwhile. Library objects of a step sit in an Owned, so early returns free them.
 */
#include "Crypto/X509/OpenSSL/CertificateStore.hpp"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstring>

#include "BasisClient/Diagnose/Assert.hpp"
#include "BasisClient/Synchronization/LockedScope.hpp"
#include "Crypto/Common/ErrorCodes.hpp"
#include "Crypto/Common/Tracing.hpp"
#include "Crypto/Configuration/Configuration.hpp"
#include "Crypto/SSL/OpenSSL/Context.hpp"
#include "Crypto/X509/OpenSSL/Certificate.hpp"
#include "Crypto/X509/OpenSSL/StoreFile.hpp"
#include "viz/base/new.hpp"

namespace Crypto {
namespace X509 {
namespace OpenSSL {

namespace {
const char kThisFile[] = "Crypto/X509/OpenSSL/CertificateStore";
const int kEvpPkeyRsa = 6;
const int kX509Version3 = 2;  // the version field counts from 0
const int kRsaBits = 2048;
const unsigned long kRsaExponent = 65537;
// 365 days, which is 31536000 seconds.
const long kValiditySeconds = 365L * 24 * 60 * 60;
const int kLookupX509 = 1;
const int kPurposeSslClient = 1;  // X509_PURPOSE_SSL_CLIENT

using Provider::ossl::BIO;
using Provider::ossl::EVP_PKEY;
using Provider::ossl::PKCS12;
using Provider::ossl::STACK;
using Provider::ossl::X509_STORE;
using Provider::ossl::X509_STORE_CTX;

// Frees what the library handed out, whichever way a step leaves.
struct Owned {
  // Members start as null and are freed only when set, so a step can fill them one by one and
  // return at any point.
  Provider::OpenSSL& api;
  BIO* bio = nullptr;
  EVP_PKEY* key = nullptr;
  Provider::ossl::X509* certificate = nullptr;
  STACK* certificates = nullptr;  // of X509, each freed with the stack
  PKCS12* container = nullptr;
  X509_STORE_CTX* storeContext = nullptr;
  STACK* untrusted = nullptr;  // borrowed certificates: only the stack is freed

  explicit Owned(Provider::OpenSSL& a) : api(a) {}
  // A copy would free the same objects a second time.
  Owned(const Owned&) = delete;
  Owned& operator=(const Owned&) = delete;
  ~Owned() {
    // The store context goes first, since it still points to the untrusted stack and the
    // certificates it was set up with.
    if (storeContext != nullptr) api.X509_STORE_CTX_free(storeContext);
    if (untrusted != nullptr) api.sk_free(untrusted);
    if (certificates != nullptr) {
      for (int i = 0, n = api.sk_num(certificates); i < n; ++i) {
        api.X509_free(static_cast<Provider::ossl::X509*>(api.sk_value(certificates, i)));
      }
      api.sk_free(certificates);
    }
    if (container != nullptr) api.PKCS12_free(container);
    if (certificate != nullptr) api.X509_free(certificate);
    if (key != nullptr) api.EVP_PKEY_free(key);
    if (bio != nullptr) api.BIO_free_all(bio);
  }
};

// write may take less than asked: if 1000 of 4096 bytes go out, the next round offers the
// remaining 3096. An interrupted call is repeated; a result of 0 counts as failure, as repeating
// it might never end.
bool writeAll(int fd, const unsigned char* data, std::size_t length) {
  while (length > 0) {
    const ssize_t n = ::write(fd, data, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    length -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

CertificateStore::CertificateStore(const char* storeName, viz::allocator& allocator)
    : X509::CertificateStore(storeName, allocator),
      m_API(Provider::OpenSSL::getInstance()),
      m_verifyMutex() {}

CertificateStore::~CertificateStore() = default;

void CertificateStore::checkLibrary() {
  if (!Provider::OpenSSL::isInitialized()) m_API.throwInitError();
}

// Needed by the methods that read or write the key file. findCertificate and validateCertificate
// work without a store name.
void CertificateStore::checkStoreName() {
  if (m_StoreName.empty()) throwError(__FILE__, __LINE__, Crypto__ErrorX509StoreNameUnknown(), nullptr);
}

// Takes over the certificate whatever happens: the handle owns it on success, and it is freed
// before an exception goes on. Callers must not free it afterwards.
CertificateHndl CertificateStore::adopt(Provider::ossl::X509* certificate) {
  CertificateHndl result;
  try {
    new (result, m_Allocator, sizeof(Certificate)) Certificate(certificate, m_API, m_Allocator);
  } catch (...) {
    m_API.X509_free(certificate);
    throw;
  }
  return result;
}

// Reads the file anew on each call. An unreadable file gives an empty handle but leaves the
// certificate of an earlier successful read in m_hOwnCertificate.
CertificateHndl CertificateStore::getOwnCertificate() {
  checkLibrary();
  checkStoreName();
  // The library opens the path blocking: a FIFO or device there would hold
  // the caller, so only a regular file is read; anything else holds no
  // certificate of ours.
  if (storeFileAt(m_StoreName.c_str()) != StoreFile::Regular) return CertificateHndl();
  BIO* file = m_API.BIO_new_file(m_StoreName.c_str(), "r");
  if (file == nullptr) {
    // An expected miss should not leave an entry in the library's error queue for a later,
    // unrelated call to report.
    m_API.ERR_clear_error();
    return CertificateHndl();
  }
  // The reader passes over PEM blocks of other kinds, so the private key in front does not matter;
  // the first certificate in the file is the one returned.
  Provider::ossl::X509* certificate = m_API.PEM_read_bio_X509(file, nullptr, nullptr, nullptr);
  m_API.BIO_free_all(file);
  if (certificate == nullptr) {
    m_API.ERR_clear_error();
    return CertificateHndl();
  }
  m_hOwnCertificate = adopt(certificate);
  return m_hOwnCertificate;
}

bool CertificateStore::replaceKeyFile(BIO* pem) {
  // The temporary name only extends the store name, so both lie in the same directory and rename
  // can replace the file within one file system.
  viz::string temporary(m_StoreName, m_Allocator);
  temporary.append(".XXXXXX");
  // mkostemp makes the file with mode 0600; the old key file stays until
  // the new one is complete.
  const int fd = ::mkostemp(temporary.nc_str(), O_CLOEXEC);
  if (fd < 0) {
    CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Trace_Error,
                 "Cannot create key file " << m_StoreName.c_str() << ": " << std::strerror(errno));
    return false;
  }
  unsigned char chunk[4096];
  bool ok = true;
  // Ends when the memory BIO is empty or a write has failed.
  for (int n; ok && (n = m_API.BIO_read(pem, chunk, static_cast<int>(sizeof chunk))) > 0;) {
    ok = writeAll(fd, chunk, static_cast<std::size_t>(n));
  }
  std::memset(chunk, 0, sizeof chunk);
  // The data is flushed before the rename, so after a crash the store name does not lead to a file
  // whose contents never reached the disk.
  ok = ok && ::fsync(fd) == 0;
  // close stands on the left so that it runs even when an earlier step failed.
  ok = ::close(fd) == 0 && ok;
  ok = ok && ::rename(temporary.c_str(), m_StoreName.c_str()) == 0;
  if (!ok) {
    CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Trace_Error,
                 "Cannot write key file " << m_StoreName.c_str() << ": " << std::strerror(errno));
    ::unlink(temporary.c_str());
  }
  return ok;
}

// Builds the name, makes the RSA key, fills and signs the certificate, then writes both. Each step
// runs only if the ones before it succeeded, and the present key file stays until replaceKeyFile
// renames the new one over it.
bool CertificateStore::createSelfSignedCertificate(const char* subjectName) {
  checkLibrary();
  checkStoreName();
  PrincipalHndl subject;
  try {
    new (subject, m_Allocator, sizeof(Principal)) Principal(subjectName, m_API, m_Allocator);
  } catch (viz::exception& e) {
    e.mark_processed();
    return false;
  }
  // Borrowed from subject, which lives to the end of the method. It is null when the text was
  // rejected; the chain of calls below tests for that before using it.
  Provider::ossl::X509_NAME* name = static_cast<Provider::ossl::X509_NAME*>(subject->getHandle());

  Owned owned(m_API);
  owned.key = m_API.EVP_PKEY_new();
  bool ok = owned.key != nullptr;
  if (ok) {
    Provider::ossl::RSA* rsa = m_API.RSA_generate_key(kRsaBits, kRsaExponent, nullptr, nullptr);
    ok = rsa != nullptr && m_API.EVP_PKEY_assign(owned.key, kEvpPkeyRsa, rsa) == 1;
    // A successful assign passes the RSA key to the EVP_PKEY, which then frees it. Only a key that
    // was not passed on is freed here.
    if (!ok && rsa != nullptr) m_API.RSA_free(rsa);
  }
  if (ok) ok = (owned.certificate = m_API.X509_new()) != nullptr;
  Provider::ossl::X509* x = owned.certificate;
  // Signing comes last because the signature covers the fields set before it. Using one name for
  // subject and issuer makes the certificate self-issued. X509_sign returns the signature's size,
  // hence the test for more than 0 instead of 1.
  ok = ok && m_API.X509_set_version(x, kX509Version3) == 1 &&
       m_API.ASN1_INTEGER_set(m_API.X509_get_serialNumber(x), 1) == 1 &&
       m_API.X509_gmtime_adj(m_API.X509_getm_notBefore(x), 0) != nullptr &&
       m_API.X509_gmtime_adj(m_API.X509_getm_notAfter(x), kValiditySeconds) != nullptr &&
       m_API.X509_set_pubkey(x, owned.key) == 1 && name != nullptr && m_API.X509_set_subject_name(x, name) == 1 &&
       m_API.X509_set_issuer_name(x, name) == 1 && m_API.X509_sign(x, owned.key, m_API.EVP_sha256()) > 0;
  if (ok) {
    owned.bio = m_API.BIO_new(m_API.BIO_s_mem());
    ok = owned.bio != nullptr &&
         m_API.PEM_write_bio_PrivateKey(owned.bio, owned.key, nullptr, nullptr, 0, nullptr, nullptr) == 1 &&
         m_API.PEM_write_bio_X509(owned.bio, x) == 1;
  }
  if (!ok) {
    viz::string description(m_Allocator);
    m_API.getErrorDescription(description);
    CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Trace_Error,
                 "Cannot create self-signed certificate: " << description.c_str());
    return false;
  }
  return replaceKeyFile(owned.bio);
}

// Turns the container into PEM in the layout of the key file: private key, own certificate,
// further certificates. Parts the container lacks are skipped, so a key, a certificate and two CA
// certificates give four blocks. The old file is replaced only after all of them have been written
// to memory.
bool CertificateStore::importPKCS12(const void* data, std::size_t length, const viz::string& passphrase) {
  checkStoreName();
  checkLibrary();
  // The length is required: a header-derived size would read as far as the
  // container claims, past what the caller handed over.
  if (data == nullptr || length == 0 || length > static_cast<std::size_t>(INT_MAX)) {
    CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Trace_Error, "PKCS#12 import: no data or length out of range");
    return false;
  }
  Owned owned(m_API);
  BIO* input = m_API.BIO_new(m_API.BIO_s_mem());
  if (input == nullptr) return false;
  // An Owned has room for one BIO, and the other one is needed for the output.
  Owned ownedInput(m_API);
  ownedInput.bio = input;
  const int size = static_cast<int>(length);
  if (m_API.BIO_write(input, data, size) != size) return false;
  owned.container = m_API.d2i_PKCS12_bio(input, nullptr);
  // Parsing also checks the passphrase. The parts it returns land directly in owned, which frees
  // them.
  if (owned.container == nullptr ||
      m_API.PKCS12_parse(owned.container, passphrase.c_str(), &owned.key, &owned.certificate,
                         &owned.certificates) != 1) {
    viz::string description(m_Allocator);
    m_API.getErrorDescription(description);
    CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Trace_Error, "PKCS#12 import failed: " << description.c_str());
    return false;
  }
  owned.bio = m_API.BIO_new(m_API.BIO_s_mem());
  if (owned.bio == nullptr) return false;
  bool ok = owned.key == nullptr ||
            m_API.PEM_write_bio_PrivateKey(owned.bio, owned.key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
  ok = ok && (owned.certificate == nullptr || m_API.PEM_write_bio_X509(owned.bio, owned.certificate) == 1);
  // Without further certificates the stack may be null, which counts as none.
  const int count = owned.certificates != nullptr ? m_API.sk_num(owned.certificates) : 0;
  for (int i = 0; ok && i < count; ++i) {
    ok = m_API.PEM_write_bio_X509(
             owned.bio, static_cast<const Provider::ossl::X509*>(m_API.sk_value(owned.certificates, i))) == 1;
  }
  return ok && replaceKeyFile(owned.bio);
}

bool CertificateStore::exportPKCS12(const char*, const char*, const char*) {
  Diagnose::AssertError::triggerAssertNotImplemented(kThisFile, __LINE__);
}

// This and the next two methods do nothing and answer false; for verifySignature that says nothing
// about the signature.
bool CertificateStore::importCert(const void*, std::size_t) { return false; }

bool CertificateStore::signData(const void*, std::size_t, viz::string&, Provider::HashType, Provider::SignType) {
  return false;
}

bool CertificateStore::verifySignature(const viz::string&, const viz::string&, const viz::string&,
                                       Provider::HashType, Provider::SignType) {
  return false;
}

// The returned store belongs to the SSL context and gets no reference of its own. The caller must
// keep the handle in context for as long as it uses the store.
X509_STORE* CertificateStore::trustedCertificates(SSL::ContextHndl& context) {
  const ConfigurationHndl configuration = Configuration::getConfiguration();
  context = configuration->getExternalSSLContext();
  // The type check is what makes the static_cast below valid.
  if (!context.is_valid() || context->getProviderType() != Provider::TypeOpenSSL) {
    CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Trace_Error, "No external OpenSSL context!");
    return nullptr;
  }
  return m_API.SSL_CTX_get_cert_store(static_cast<SSL::OpenSSL::Context&>(*context).getHandle());
}

CertificateHndl CertificateStore::findCertificate(const char* subjectName) {
  if (subjectName == nullptr || *subjectName == '\0') return CertificateHndl();
  checkLibrary();
  SSL::ContextHndl context;
  X509_STORE* store = trustedCertificates(context);
  if (store == nullptr) return CertificateHndl();
  Owned owned(m_API);
  owned.storeContext = m_API.X509_STORE_CTX_new();
  if (owned.storeContext == nullptr) {
    CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Trace_Error, "Error during CTX creation!");
    return CertificateHndl();
  }
  // No certificate is set: the context serves only to search the store.
  if (m_API.X509_STORE_CTX_init(owned.storeContext, store, nullptr, nullptr) != 1) {
    CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Trace_Error, "Error during CTX initialization!");
    return CertificateHndl();
  }
  PrincipalHndl subject;
  new (subject, m_Allocator, sizeof(Principal)) Principal(subjectName, m_API, m_Allocator);
  if (subject->getHandle() == nullptr) {
    CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Trace_Info, "Error during parsing of subjectname!");
    return CertificateHndl();
  }
  Provider::ossl::X509_OBJECT* found = m_API.X509_OBJECT_new();
  if (found == nullptr) {
    CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Trace_Error, "bad alloc!");
    return CertificateHndl();
  }
  const int result = m_API.X509_STORE_get_by_subject(
      owned.storeContext, kLookupX509, static_cast<const Provider::ossl::X509_NAME*>(subject->getHandle()), found);
  Provider::ossl::X509* certificate = result == 1 ? m_API.X509_OBJECT_get0_X509(found) : nullptr;
  // The object found only lends its certificate. The extra reference has to be taken before
  // X509_OBJECT_free, which drops the object's own.
  if (certificate != nullptr && m_API.X509_up_ref(certificate) != 1) certificate = nullptr;
  m_API.X509_OBJECT_free(found);
  if (result < 0) CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Trace_Error, "Error in certificate by subject!");
  m_API.ERR_clear_error();
  if (certificate == nullptr) return CertificateHndl();
  try {
    return adopt(certificate);
  } catch (viz::bad_alloc& e) {
    // adopt has already freed the certificate, so nothing is left to release; the caller sees the
    // same empty handle as for an unknown subject.
    e.mark_processed();
    CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Trace_Error, "bad alloc!");
    return CertificateHndl();
  }
}

bool CertificateStore::validateCertificate(const CertificateHndl& cert, const viz::vector<CertificateHndl>& chain) {
  checkLibrary();
  if (!cert.is_valid()) return false;
  // One validation at a time per store object. Being declared first, the lock is released after
  // the library objects below are gone.
  Synchronization::SystemMutexScope lock(m_verifyMutex);
  SSL::ContextHndl context;
  X509_STORE* store = trustedCertificates(context);
  if (store == nullptr) return false;
  Owned owned(m_API);
  owned.storeContext = m_API.X509_STORE_CTX_new();
  if (owned.storeContext == nullptr) {
    CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Trace_Error, "Error during CTX creation!");
    return false;
  }
  if (!chain.empty()) {
    // Certificates of the chain may help to build a path, but they are not trusted: the path still
    // has to end in the SSL context's store.
    owned.untrusted = m_API.sk_new_null();
    if (owned.untrusted == nullptr) {
      CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Trace_Error, "Error during STACK creation!");
    }
    for (std::size_t i = 0; owned.untrusted != nullptr && i < chain.size(); ++i) {
      const Certificate* entry = dynamic_cast<const Certificate*>(chain[i].get());
      // sk_push returns the new number of elements, so less than 1 is a failure. One entry that
      // cannot be added discards the whole stack and ends the loop; validation goes on without it
      // and then needs a path from the store alone.
      if (entry == nullptr || m_API.sk_push(owned.untrusted, entry->getHandle()) < 1) {
        CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Trace_Error, "Error during STACK PUSH!");
        m_API.sk_free(owned.untrusted);
        owned.untrusted = nullptr;
      }
    }
  }
  const Certificate* subject = dynamic_cast<const Certificate*>(cert.get());
  // A certificate of another provider fails the cast and is rejected, as it has no library handle
  // to verify.
  if (subject == nullptr ||
      m_API.X509_STORE_CTX_init(owned.storeContext, store, subject->getHandle(), owned.untrusted) != 1) {
    CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Trace_Error, "Error during CTX initialization!");
    return false;
  }
  // Without a purpose the library asks only for a path to a trusted
  // certificate: a server's or a code signer's certificate would do, and so
  // would the trusted CA itself.
  if (m_API.X509_STORE_CTX_set_purpose(owned.storeContext, kPurposeSslClient) != 1) {
    CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Trace_Error, "Error during CTX purpose setting!");
    m_API.ERR_clear_error();
    return false;
  }
  // Any nonzero answer rejects. The library uses several values for different grounds, such as
  // basic constraints or a self-signed v1 certificate, so comparing with 1 would miss some.
  if (m_API.X509_check_ca(subject->getHandle()) != 0) {
    CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Trace_Info, "CA certificate where a client certificate belongs");
    return false;
  }
  const int result = m_API.X509_verify_cert(owned.storeContext);
  if (result == 1) return true;
  const char* reason =
      m_API.X509_verify_cert_error_string(m_API.X509_STORE_CTX_get_error(owned.storeContext));
  // A negative result is a failure of the check itself and is traced as an error; 0 is an ordinary
  // rejection and is traced as information.
  CRYPTO_TRACE(TRACE_CRYPTO, result < 0 ? Diagnose::Trace_Error : Diagnose::Trace_Info,
               (reason != nullptr ? reason : ""));
  m_API.ERR_clear_error();
  return false;
}

// Removes the key file. A file that is already gone counts as success, so repeated calls are fine;
// the certificate held in m_hOwnCertificate is not reset.
bool CertificateStore::cleanup() {
  if (m_StoreName.empty()) return true;
  if (::unlink(m_StoreName.c_str()) == 0 || errno == ENOENT) return true;
  CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Trace_Error,
               "Cannot remove key file " << m_StoreName.c_str() << ": " << std::strerror(errno));
  return false;
}

}  // namespace OpenSSL
}  // namespace X509
}  // namespace Crypto
