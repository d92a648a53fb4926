/*
 * Chooses the store class for a provider type and supplies what provider classes inherit when they
 * don't override it. Optional certificate getters do nothing or answer an empty list, the import
 * without a passphrase forwards to the virtual form with one, and signing, opening and closing
 * raise a not-implemented error. Address text is turned into the byte form of certificate entries
 * here as well.
 */
#include "Crypto/X509/CertificateStore.hpp"

#include <arpa/inet.h>

#include "BasisClient/Diagnose/Assert.hpp"
#include "BasisClient/Diagnose/TraceStream.hpp"
#include "Crypto/Common/Buffer.hpp"
#include "Crypto/Common/Tracing.hpp"
#include "Crypto/X509/Ambrelcipher/FileBasedCertificateStore.hpp"
#include "Crypto/X509/OpenSSL/CertificateStore.hpp"
#include "Crypto/X509/ZemCrypto/CertificateStore.hpp"
#include "viz/base/new.hpp"

namespace Crypto {
namespace X509 {

namespace {
const char kThisFile[] = "Crypto/X509/CertificateStore";
}  // namespace

void Certificate::getAttribute(viz::string&, const char*) const {}
void Certificate::getHexAttribute(Crypto::Buffer&, const char*) const {}
void Certificate::getAll(viz::string&) const {}
// Clearing matters when a caller reuses one vector for several certificates: entries of the
// previous one must not remain.
void Certificate::getAddressEntries(viz::vector<AddressEntry>& addresses) const { addresses.clear(); }

bool Certificate::parseAddressEntry(const char* text, AddressEntry& entry) {
  if (::inet_pton(AF_INET, text, entry.bytes) == 1) {
    entry.length = 4;
    return true;
  }
  if (::inet_pton(AF_INET6, text, entry.bytes) == 1) {
    entry.length = 16;
    return true;
  }
  return false;
}

// The allocator is kept by reference and must outlive the store.
CertificateStore::CertificateStore(const char* storeName, viz::allocator& allocator)
    : viz::allocated_refcounted(allocator),
      m_StoreName(storeName != nullptr ? storeName : "", allocator),
      m_Allocator(allocator) {}

CertificateStore::~CertificateStore() = default;

CertificateStoreHndl CertificateStore::createInstance(Provider::Type type, const char* storeName,
                                                      viz::allocator& allocator) {
  if (TRACE_CRYPTO.isTraceActive(Diagnose::Trace_Debug)) {
    Diagnose::TraceStream ts(TRACE_CRYPTO, Diagnose::Trace_Debug, __FILE__, __LINE__);
    ts << "ENTER CertificateStore::createInstance (type=" << static_cast<int>(type)
       << ", store=" << (storeName != nullptr ? storeName : "") << ")";
  }
  // A type without a store class answers the empty handle that callers
  // check.
  CertificateStoreHndl store;
  switch (type) {
    case Provider::TypeOpenSSL:
      new (store, allocator, sizeof(OpenSSL::CertificateStore)) OpenSSL::CertificateStore(storeName, allocator);
      break;
    case Provider::TypeAmbrelcipher:
      new (store, allocator, sizeof(Ambrelcipher::FileBasedCertificateStore))
          Ambrelcipher::FileBasedCertificateStore(storeName, allocator);
      break;
    case Provider::TypeZemCrypto:
      new (store, allocator, sizeof(ZemCrypto::CertificateStore)) ZemCrypto::CertificateStore(storeName, allocator);
      break;
    default:
      break;
  }
  return store;
}

bool CertificateStore::importPKCS12(const void* data, std::size_t length) {
  const viz::string noPassphrase(m_Allocator);
  // This virtual call lands in the provider's class. A class that overrides just the
  // three-argument form hides this overload from callers using the derived type, unless it adds a
  // using declaration.
  return importPKCS12(data, length, noPassphrase);
}

bool CertificateStore::signCertificate(CertificateStore&) {
  // No return statement follows, because the call leaves by exception.
  Diagnose::AssertError::triggerAssertNotImplemented(kThisFile, __LINE__);
}

void CertificateStore::open() { Diagnose::AssertError::triggerAssertNotImplemented(kThisFile, __LINE__); }

void CertificateStore::close() { Diagnose::AssertError::triggerAssertNotImplemented(kThisFile, __LINE__); }

}  // namespace X509
}  // namespace Crypto
