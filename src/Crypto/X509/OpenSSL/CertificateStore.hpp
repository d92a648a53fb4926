#pragma once
// Crypto::X509::OpenSSL::CertificateStore: the key store of the run-time
// bound TLS library. Its name is the path of one PEM key file: the private
// key block, then the own certificate, then further CA certificates. The
// file is read on every getOwnCertificate and written whole (mode 0600,
// through a temporary file renamed over it, so a failed write leaves the old
// file as it was) by createSelfSignedCertificate and importPKCS12.
// findCertificate and validateCertificate do not read the file: they work on
// the trusted certificates of the process-wide external TLS context.
// Library failures give false or an empty handle after a trace line; only a
// missing library, an empty store name and exportPKCS12 raise. One thread at
// a time, except validateCertificate, which serialises itself.

#include "BasisClient/Synchronization/SystemMutex.hpp"
#include "Crypto/Provider/OpenSSL.hpp"
#include "Crypto/X509/CertificateStore.hpp"

namespace Crypto {
namespace SSL {
class Context;
typedef viz::smartptr_handle<Context> ContextHndl;
}  // namespace SSL

namespace X509 {
namespace OpenSSL {

class CertificateStore : public X509::CertificateStore {
 public:
  CertificateStore(const char* storeName, viz::allocator& allocator);
  ~CertificateStore() override;

  // The first certificate of the key file; empty when the file is missing or
  // holds none. Raises 300006 for an empty store name.
  CertificateHndl getOwnCertificate() override;
  // A new RSA 2048 key and a self-signed X.509 v3 certificate for
  // `subjectName` (serial 1, valid 365 days from now, SHA-256 signature),
  // written as the key file. Raises 300006 for an empty store name.
  bool createSelfSignedCertificate(const char* subjectName) override;
  // Writes the key file from the DER PKCS#12 container of `length` bytes
  // opened with `passphrase`; false (file untouched) when the length is 0 or
  // above 2^31 - 1, or the container does not open. Raises 300006 for an
  // empty store name.
  bool importPKCS12(const void* data, std::size_t length, const viz::string& passphrase) override;
  using X509::CertificateStore::importPKCS12;
  // Not offered: raises Diagnose::AssertError ERR_VIZ_NOT_IMPLEMENTED.
  bool exportPKCS12(const char* psePin, const char* p12Pin, const char* pkcs12StoreName) override;
  // The three below do nothing and answer false.
  bool importCert(const void* input, std::size_t length) override;
  bool signData(const void* data, std::size_t length, viz::string& signedData, Provider::HashType hashType,
                Provider::SignType signType) override;
  bool verifySignature(const viz::string& signature, const viz::string& cleartext, const viz::string& signerName,
                       Provider::HashType hashType, Provider::SignType signType) override;
  // Whether `cert` chains up to a trusted certificate, with `chain` as
  // untrusted intermediates, for the library's purpose of a TLS client (its
  // own and the chain's extended key usage allow client authentication, its
  // key usage digital signatures), and is no CA in the library's eyes; the
  // reason for a failure is traced.
  bool validateCertificate(const CertificateHndl& cert, const viz::vector<CertificateHndl>& chain) override;
  // A trusted certificate with this subject; empty when there is none.
  CertificateHndl findCertificate(const char* subjectName) override;
  // Deletes the key file; true when it is gone (or never existed, or the
  // store has no name), false when the removal failed.
  bool cleanup() override;

 private:
  void checkLibrary();
  void checkStoreName();
  // The trusted certificates of the external TLS context, which `context`
  // keeps alive; null (traced) when that context is not one of this library.
  Provider::ossl::X509_STORE* trustedCertificates(SSL::ContextHndl& context);
  // Writes the PEM text gathered in `pem` as the key file; false on failure.
  bool replaceKeyFile(Provider::ossl::BIO* pem);
  CertificateHndl adopt(Provider::ossl::X509* certificate);

  Provider::OpenSSL& m_API;
  CertificateHndl m_hOwnCertificate;
  // A plain system mutex: the context-owned one may raise from its
  // destructor, which the store's destructor cannot pass on.
  Synchronization::SystemMutex m_verifyMutex;
};

}  // namespace OpenSSL
}  // namespace X509
}  // namespace Crypto
