/*
 * Wraps one library profile handle, m_PSE, and the name of the file behind it. The constructor
 * fixes the name; open() fills the handle, close() clears it, and null means the store is closed.
 * Importing, finding and validating a certificate pass the handle on as it stands, so they need an
 * open store, while signing data, verifying it and the PKCS#12 calls work from the name. The
 * certificate work itself is done by m_CertificateStoreImpl.
 */
#include "Crypto/X509/Ambrelcipher/FileBasedCertificateStore.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "Crypto/Common/ErrorCodes.hpp"
#include "Crypto/Common/Tracing.hpp"
#include "Crypto/X509/Ambrelcipher/InterfaceTrace.hpp"
#include "viz/base/exception.hpp"
#include "viz/base/stdexcept.hpp"

namespace Crypto {
namespace X509 {
namespace Ambrelcipher {

namespace {

// Turns the return code of VokOpenProfile into the text that ends open()'s message. Each text
// brings its own brackets and no leading space, so code 23 for a.pse reads "a.pse(security profile
// not found)"; an unlisted code gives "(unknown)".
const char* reasonOf(int rc) {
  switch (rc) {
    case 4:
      return "(no memory)";
    case 23:
      return "(security profile not found)";
    case 24:
      return "(security profile not usable)";
    case 25:
      return "(invalid password - Tesk does not support PSE with password)";
    default:
      return "(unknown)";
  }
}

const char* orNull(const viz::string& s) { return s.empty() ? nullptr : s.c_str(); }

// Declares a local object, so it can stand once per scope and only in a member function, where
// this and m_PSE exist. It ends without a semicolon because callers append further .arg() calls to
// its last expression.
#define CRYPTO_AMBC_STORE_TRACE(NAME) \
  impl::InterfaceTrace interfaceTrace_(NAME, __FILE__, __LINE__); \
  interfaceTrace_.arg("this", static_cast<const void*>(this)).arg("this->m_PSE", static_cast<const void*>(m_PSE))

}  // namespace

FileBasedCertificateStore::FileBasedCertificateStore(const char* storeName, viz::allocator& allocator)
    : CertificateStore(storeName, allocator),
      m_API(Provider::AmbrelcipherLib::getInstance()),
      m_PSE(nullptr),
      m_CertificateStoreImpl(allocator) {
  CRYPTO_AMBC_STORE_TRACE("FileBasedCertificateStore::FileBasedCertificateStore");
  // Absolute names and "#" names stay as they are; the others live in the
  // library's key-store directory.
  if (!m_StoreName.empty() && (m_StoreName[0] == '/' || m_StoreName[0] == '#')) return;
  // Reached for relative and empty names only, so absolute and "#" names can be constructed
  // without an initialised library. "sub/x.pse" becomes the directory plus "/sub/x.pse", an empty
  // name the directory plus "/". A null directory leaves the name as given.
  const char* directory = getAPI().getQorvdirName();
  if (directory == nullptr) return;
  viz::string placed(m_Allocator);
  placed.assign(directory);
  placed.append("/");
  placed.append(m_StoreName);
  m_StoreName.assign(placed);
}

FileBasedCertificateStore::~FileBasedCertificateStore() {
  // An exception leaving a destructor ends the program, and close() can raise through getAPI() if
  // the library is no longer initialised while a profile is open.
  try {
    close();
  } catch (viz::exception& e) {
    e.mark_processed();
    CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Trace_Error, "closing the PSE failed");
  }
}

Provider::AmbrelcipherLib& FileBasedCertificateStore::getAPI() {
  if (!m_API->isInitialized()) Provider::AmbrelcipherLib::throwInitError();
  return *m_API;
}

// Does nothing on a store that is already open, so other methods can call it without asking first.
// The order of the checks decides the error: an uninitialised library first, then an empty name.
void FileBasedCertificateStore::open() {
  CRYPTO_AMBC_STORE_TRACE("FileBasedCertificateStore::open");
  Provider::AmbrelcipherLib& api = getAPI();
  if (m_StoreName.empty()) throwError(__FILE__, __LINE__, Crypto__ErrorX509StoreNameUnknown(), nullptr);
  if (m_PSE != nullptr) {
    CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Trace_Debug, "PSE already loaded");
    return;
  }
  CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Trace_Debug, "open: Loading PSE " << m_StoreName.c_str());
  const int rc =
      api.VokOpenProfile(m_StoreName.c_str(), static_cast<unsigned>(m_StoreName.size()), 0, 0, 0, 0, &m_PSE);
  CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Trace_Debug, "open: ret=" << rc);
  if (rc == 0) {
    CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Trace_Debug, "open: successfully loaded PSE " << m_StoreName.c_str());
    return;
  }
  // The library was given the address of m_PSE, and other methods take a non-null value as open,
  // so a failed call must leave null behind.
  m_PSE = nullptr;
  const std::string message = std::string("Could not load PSE File ") + m_StoreName.c_str() + reasonOf(rc);
  CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Trace_Info, message.c_str());
  throw viz::runtime_error(__FILE__, __LINE__, message.c_str());
}

void FileBasedCertificateStore::close() {
  CRYPTO_AMBC_STORE_TRACE("FileBasedCertificateStore::close");
  if (m_PSE == nullptr) return;
  getAPI().VokCloseProfile(&m_PSE);
  m_PSE = nullptr;
}

// A valid certificate is kept in m_hOwnCertificate and returned from then on without opening the
// file, also after close(). An invalid result is not kept, so the next call asks again.
CertificateHndl FileBasedCertificateStore::getOwnCertificate() {
  if (m_hOwnCertificate.is_valid()) return m_hOwnCertificate;
  CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Trace_Debug, "Getting own certificate");
  // Called outside the try so that an uninitialised library reaches the caller as an error; inside
  // it, that failure would become an empty handle, like a file that cannot be opened.
  getAPI();
  try {
    open();
  } catch (viz::exception& e) {
    e.mark_processed();
    return CertificateHndl();
  }
  CertificateHndl own = m_CertificateStoreImpl.getOwnCertificate(m_PSE);
  if (own.is_valid()) m_hOwnCertificate = own;
  return m_hOwnCertificate;
}

bool FileBasedCertificateStore::createSelfSignedCertificate(const char* subjectName) {
  CRYPTO_AMBC_STORE_TRACE("FileBasedCertificateStore::createSelfSignedCertificate")
      .arg("subjectName", subjectName != nullptr ? subjectName : "NULL");
  if (m_PSE != nullptr) {
    CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Trace_Debug, "createSelfSignedCertificate: store already opened");
    return false;
  }
  // Checked before the try below, where open() would raise the same error and the handler would
  // take it for a store that does not exist yet.
  if (m_StoreName.empty()) {
    CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Trace_Error, "createSelfSignedCertificate: no PSE store name!");
    throwError(__FILE__, __LINE__, Crypto__ErrorX509StoreNameUnknown(), nullptr);
  }
  try {
    // open() serves as the test for an existing store. When it succeeds, the call returns false
    // and leaves the profile open, so a second call stops at the m_PSE test above.
    open();
    CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Trace_Warning,
                 "createSelfSignedCertificate: PSE store " << m_StoreName.c_str() << " already exists!");
    return false;
  } catch (viz::exception& e) {
    e.mark_processed();
    CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Trace_Debug,
                 "createSelfSignedCertificate: PSE store " << m_StoreName.c_str() << " doesn't exist, yet");
  }
  CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Trace_Info,
               "createSelfSignedCertificate: creating PSE " << m_StoreName.c_str() << " with subject name "
                                                            << (subjectName != nullptr ? subjectName : ""));
  return m_CertificateStoreImpl.createSelfSignedCertificate(*this, subjectName);
}

bool FileBasedCertificateStore::importPKCS12(const void* data, std::size_t length, const viz::string& passphrase) {
  CRYPTO_AMBC_STORE_TRACE("FileBasedCertificateStore::importPKCS12").arg("data", data).arg("length", length);
  Provider::AmbrelcipherLib& api = getAPI();
  CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Trace_Debug, "length: " << length);
  // A length is required: taking it from the data's own DER header would
  // trust the data to say how far it may be read.
  if (data == nullptr || length == 0) {
    CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Trace_Warning, "import certificate failed: no data");
    return false;
  }
  // The two null slots at the end are room for a retry. The first call passes 7 entries, up to
  // "-S"; a retry fills slot 7, or 7 and 8, and raises the count to match.
  const char* argv[] = {"-p", orNull(m_StoreName), "-z", passphrase.c_str(), "-x", "", "-S", nullptr, nullptr};
  int rc = api.zemcr_import_p12(7, argv, data, static_cast<unsigned>(length));
  if (rc == 0) return true;
  // Both bits of 0xC00 must be set, so 0x400 alone does not match. This test comes first: a code
  // such as 0xC27 holds both patterns and takes the "-a" retry, while 0x427 falls through to the
  // "-n" one. There is one retry at most, and its result is final.
  if ((rc & 0xC00) == 0xC00) {
    CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Trace_Warning, "importing invalid certificate (or chain)!");
    argv[7] = "-a";
    return api.zemcr_import_p12(8, argv, data, static_cast<unsigned>(length)) == 0;
  }
  if ((rc & 0x27) == 0x27) {
    CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Trace_Warning, "importing certificate without private key!");
    argv[7] = "-n";
    argv[8] = "0";
    return api.zemcr_import_p12(9, argv, data, static_cast<unsigned>(length)) == 0;
  }
  CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Trace_Warning, "import certificate failed: " << rc);
  return false;
}

bool FileBasedCertificateStore::exportPKCS12(const char* psePin, const char* p12Pin, const char* pkcs12StoreName) {
  Provider::AmbrelcipherLib& api = getAPI();
  const char* argv[] = {"-p", orNull(m_StoreName), "-x", psePin, "-z", p12Pin, "-S", pkcs12StoreName};
  CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Trace_Debug, "PSE file path: " << m_StoreName.c_str());
  CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Trace_Debug,
               "PKCS12 file path: " << (pkcs12StoreName != nullptr ? pkcs12StoreName : ""));
  const int rc = api.zemcr_export_p12(8, argv, nullptr, nullptr, 0);
  switch (rc) {
    case 0:
      CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Trace_Info, "Successfully exported PKCS12 store.");
      return true;
    case 35:
      CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Trace_Error, "Export PKCS12 failed (FILE_WRITE)");
      return false;
    case 2560:
      CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Trace_Error, "Export PKCS12 failed (FILE_ALREADY_EXISTS)");
      return false;
    default:
      CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Trace_Error, "Export PKCS12 failed with ret: " << rc);
      return false;
  }
}

bool FileBasedCertificateStore::importCert(const void* input, std::size_t length) {
  CRYPTO_AMBC_STORE_TRACE("FileBasedCertificateStore::importCert").arg("length", length);
  const int rc = m_CertificateStoreImpl.importCert(m_PSE, input, length);
  // Code 27 counts as success like 0, so a caller cannot tell the two apart.
  if (rc != 0 && rc != 27) {
    CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Trace_Info, "could not import certificate! (rc=" << rc << ")");
    return false;
  }
  return true;
}

bool FileBasedCertificateStore::validateCertificate(const CertificateHndl& cert,
                                                    const viz::vector<CertificateHndl>& chain) {
  return m_CertificateStoreImpl.validateCertificate(m_PSE, cert, chain);
}

CertificateHndl FileBasedCertificateStore::findCertificate(const char* subjectName) {
  return m_CertificateStoreImpl.findCertificate(m_PSE, subjectName);
}

bool FileBasedCertificateStore::signData(const void* data, std::size_t length, viz::string& signedData,
                                         Provider::HashType hashType, Provider::SignType signType) {
  return m_CertificateStoreImpl.signData(m_StoreName, data, length, signedData, hashType, signType);
}

bool FileBasedCertificateStore::verifySignature(const viz::string& signature, const viz::string& cleartext,
                                                const viz::string& signerName, Provider::HashType hashType,
                                                Provider::SignType signType) {
  return m_CertificateStoreImpl.verifySignature(m_StoreName, signature, cleartext, signerName, hashType, signType);
}

bool FileBasedCertificateStore::signCertificate(CertificateStore& toSignStore) {
  // The pointer form of dynamic_cast gives null for another kind of store instead of throwing,
  // which turns into a plain false.
  auto* other = dynamic_cast<FileBasedCertificateStore*>(&toSignStore);
  if (other == nullptr) return false;
  return m_CertificateStoreImpl.signCertificate(*this, *other);
}

bool FileBasedCertificateStore::cleanup() {
  CRYPTO_AMBC_STORE_TRACE("FileBasedCertificateStore::cleanup");
  if (m_StoreName.empty()) return true;
  // A file that is already gone counts as removed.
  if (::unlink(m_StoreName.c_str()) != 0 && errno != ENOENT) {
    CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Trace_Warning,
                 "cleanup: cannot remove " << m_StoreName.c_str() << ": " << std::strerror(errno));
    return false;
  }
  return true;
}

}  // namespace Ambrelcipher
}  // namespace X509
}  // namespace Crypto
