#pragma once
// The certificate store of the Ambrelcipher provider: one PSE file (private
// key, own certificate chain, trusted certificates) named by the store,
// relative names placed in the library's key-store directory. The store
// opens the file as a library profile, creates it with a self-signed
// certificate, imports and exports PKCS#12, adds certificates, signs another
// store's certificate and deletes the file. One thread at a time per store.

#include <cstddef>

#include "Crypto/X509/Ambrelcipher/CertificateStoreImpl.hpp"
#include "Crypto/X509/CertificateStore.hpp"

namespace Crypto {
namespace X509 {
namespace Ambrelcipher {

class FileBasedCertificateStore : public CertificateStore {
 public:
  // Raises 300005 for a relative name while the library is not loaded.
  FileBasedCertificateStore(const char* storeName, viz::allocator& allocator);
  ~FileBasedCertificateStore() override;

  Provider::AmbrelcipherLib& getAPI();

  CertificateHndl getOwnCertificate() override;
  bool createSelfSignedCertificate(const char* subjectName) override;
  using CertificateStore::importPKCS12;
  // The passphrase is used as given; `length` must be the data's size.
  bool importPKCS12(const void* data, std::size_t length, const viz::string& passphrase) override;
  bool exportPKCS12(const char* psePin, const char* p12Pin, const char* pkcs12StoreName) override;
  bool importCert(const void* input, std::size_t length) override;
  bool validateCertificate(const CertificateHndl& cert, const viz::vector<CertificateHndl>& chain) override;
  CertificateHndl findCertificate(const char* subjectName) override;
  bool signData(const void* data, std::size_t length, viz::string& signedData, Provider::HashType hashType,
                Provider::SignType signType) override;
  bool verifySignature(const viz::string& signature, const viz::string& cleartext, const viz::string& signerName,
                       Provider::HashType hashType, Provider::SignType signType) override;
  bool signCertificate(CertificateStore& toSignStore) override;
  // Deletes the PSE file; false when it exists and cannot be removed.
  bool cleanup() override;
  // Raises 300006 for an empty name, viz::runtime_error "Could not load PSE
  // File ..." when the file cannot be opened.
  void open() override;
  void close() override;

  void* getProfile() const { return m_PSE; }

 private:
  Provider::AmbrelcipherLib* m_API;
  void* m_PSE;
  CertificateHndl m_hOwnCertificate;
  CertificateStoreImpl m_CertificateStoreImpl;
};

}  // namespace Ambrelcipher
}  // namespace X509
}  // namespace Crypto
