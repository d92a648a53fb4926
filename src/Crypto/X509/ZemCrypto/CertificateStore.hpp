#pragma once
// The certificate store of the ZemCrypto provider: one PSE file of the
// closed crypto library (own key and certificate, root key, trusted-key
// list, forward path), relative names placed in the library's key-store
// directory. The store opens the PSE once (by getOwnCertificate), creates it
// with a self-signed certificate or from a PKCS#12 container, adds and finds
// certificates, and validates chains with CertificateValidator, one
// validation at a time per store. The store is set up by one thread before
// it is shared.

#include <cstddef>
#include <mutex>

#include "Crypto/Provider/ZemCryptoLib.hpp"
#include "Crypto/X509/CertificateStore.hpp"

namespace Crypto {
namespace X509 {
namespace ZemCrypto {

class CertificateStore : public X509::CertificateStore {
 public:
  // Raises 300005 for a relative name while the library is not loaded.
  CertificateStore(const char* storeName, viz::allocator& allocator);
  ~CertificateStore() override;

  // Empty (traced) when the PSE cannot be loaded or holds no certificate.
  CertificateHndl getOwnCertificate() override;
  // False when the PSE is open or exists; raises 300007 without the
  // library's PSE generation, 300006 for an empty name.
  bool createSelfSignedCertificate(const char* subjectName) override;
  using X509::CertificateStore::importPKCS12;
  // Writes a new PSE from the container, decoded with `passphrase`; false
  // (the new file removed where a trust update failed) when a step fails.
  bool importPKCS12(const void* data, std::size_t length, const viz::string& passphrase) override;
  // Raises the not-implemented assertion.
  bool exportPKCS12(const char* psePin, const char* p12Pin, const char* pkcs12StoreName) override;
  // Raises viz::bad_alloc when the library runs out of memory.
  bool importCert(const void* input, std::size_t length) override;
  // False before the PSE is loaded; see CertificateValidator.
  bool validateCertificate(const CertificateHndl& cert, const viz::vector<CertificateHndl>& chain) override;
  CertificateHndl findCertificate(const char* subjectName) override;
  // Do nothing and answer false.
  bool signData(const void* data, std::size_t length, viz::string& signedData, Provider::HashType hashType,
                Provider::SignType signType) override;
  bool verifySignature(const viz::string& signature, const viz::string& cleartext, const viz::string& signerName,
                       Provider::HashType hashType, Provider::SignType signType) override;
  // Deletes the PSE file; false when it exists and cannot be removed.
  bool cleanup() override;

  // Opens the PSE once; raises 300006 for an empty name and
  // viz::runtime_error "Could not load PSE File ..." when it cannot.
  void loadPSE();

 private:
  Provider::ZemCryptoLib& getAPI();
  void importContainer(Provider::ZemCryptoLib& api, ZemCryptoRAW::P12_Safe& safe, void* pse, bool& updateFailed);

  Provider::ZemCryptoLib& m_API;
  void* m_PSE;
  CertificateHndl m_hOwnCertificate;
  std::mutex m_verifyMutex;  // one validation at a time
};

// Validates one certificate against the PSE's root key and trusted keys,
// with a forward path built from the chain by subject and issuer names.
// Made on the stack for each validation; the store outlives it.
class CertificateValidator {
 public:
  CertificateValidator(viz::allocator& allocator, void* pse, std::mutex& mutex, Provider::ZemCryptoLib& api)
      : m_Allocator(allocator), m_PSE(pse), m_Mutex(mutex), m_API(api) {}

  // True when the library accepts the path and the certificate is a
  // client's (ClientUse, read from the record's signed part); every refusal
  // is traced.
  bool validate(const CertificateHndl& certificate, const viz::vector<CertificateHndl>& chain);
  // The first chain entry other than `certificate` whose subject is its
  // issuer, or empty.
  CertificateHndl findNextCertificateInChain(const CertificateHndl& certificate,
                                             const viz::vector<CertificateHndl>& chain);

 private:
  viz::allocator& m_Allocator;
  void* m_PSE;
  std::mutex& m_Mutex;
  Provider::ZemCryptoLib& m_API;
};

}  // namespace ZemCrypto
}  // namespace X509
}  // namespace Crypto
