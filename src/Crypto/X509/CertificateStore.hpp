#pragma once
// Crypto::X509::CertificateStore: a key store or trust store of one
// provider. createInstance makes a store by provider type (not yet opened);
// a store is then opened (where its class has open) or created, used, and
// closed by the release of its last handle. validateCertificate answers
// false (after a trace line) for an untrusted certificate; it never raises
// for that. A store belongs to one thread at a time.

#include <cstddef>

#include "Crypto/Provider/Type.hpp"
#include "Crypto/X509/Certificate.hpp"
#include "viz/base/allocator.hpp"
#include "viz/base/handle.hpp"
#include "viz/base/string.hpp"
#include "viz/base/vector.hpp"

namespace Crypto {
namespace X509 {

class CertificateStore;
typedef viz::smartptr_handle<CertificateStore> CertificateStoreHndl;

class CertificateStore : public viz::allocated_refcounted {
 public:
  // A null name leaves the store name empty.
  CertificateStore(const char* storeName, viz::allocator& allocator);
  ~CertificateStore() override;

  // A new store of the provider `type` for `storeName`, allocated from
  // `allocator`; empty for a type without a store class. A store
  // constructor's exception passes on, the memory returned.
  static CertificateStoreHndl createInstance(Provider::Type type, const char* storeName,
                                             viz::allocator& allocator);

  virtual CertificateHndl getOwnCertificate() = 0;
  virtual bool createSelfSignedCertificate(const char* subjectName) = 0;
  // The three-argument form with an empty passphrase.
  virtual bool importPKCS12(const void* data, std::size_t length);
  virtual bool importPKCS12(const void* data, std::size_t length, const viz::string& passphrase) = 0;
  virtual bool exportPKCS12(const char* psePin, const char* p12Pin, const char* pkcs12StoreName) = 0;
  virtual bool importCert(const void* input, std::size_t length) = 0;
  // Whether `cert` stands for a client that logs on with it: it chains up,
  // through `chain` as untrusted intermediates, to a certificate this store
  // trusts, and it is an end entity meant for client authentication (no CA;
  // extended key usage, when present, naming clientAuth). Its only caller is
  // the server side of the certificate logon.
  virtual bool validateCertificate(const CertificateHndl& cert,
                                   const viz::vector<CertificateHndl>& chain) = 0;
  virtual CertificateHndl findCertificate(const char* subjectName) = 0;
  virtual bool signData(const void* data, std::size_t length, viz::string& signedData,
                        Provider::HashType hashType, Provider::SignType signType) = 0;
  virtual bool verifySignature(const viz::string& signature, const viz::string& cleartext,
                               const viz::string& signerName, Provider::HashType hashType,
                               Provider::SignType signType) = 0;
  // The three below raise Diagnose::AssertError ERR_VIZ_NOT_IMPLEMENTED
  // unless the store class offers them.
  virtual bool signCertificate(CertificateStore& toSignStore);
  virtual bool cleanup() = 0;
  virtual void open();
  virtual void close();

  const viz::string& getStoreName() const { return m_StoreName; }

 protected:
  viz::string m_StoreName;
  viz::allocator& m_Allocator;
};

}  // namespace X509
}  // namespace Crypto
