#pragma once
// Crypto::CertAdm::AbstractPSEStoreManager: the hook through which a server
// would administer PSE stores in its own transactions. The client never
// installs one: getInstance answers a process-wide slot that stays empty,
// and an empty slot means that no PSE store manager is present.

#include "viz/base/smart_ptr.hpp"
#include "viz/base/string.hpp"

namespace Crypto {
namespace X509 {
class CertificateStore;
}  // namespace X509

namespace CertAdm {

enum Purpose { NIL = 0, SSL = 1, SAML = 2, ZEMLOGON = 3, X509 = 4 };

class AbstractPSEStoreManager {
 public:
  virtual ~AbstractPSEStoreManager();

  virtual viz::smart_ptr<X509::CertificateStore> getInMemCertStoreForPurpose(const viz::string& storeName) = 0;
  virtual viz::smart_ptr<X509::CertificateStore> getInMemCertStoreForPurpose(Purpose purpose) = 0;
  virtual void createPSEStore(const viz::string& storeName) = 0;
  virtual void dropPSEStore(const viz::string& storeName) = 0;
  virtual void dropAllPSEStoresForUser(const viz::string& userName) = 0;
  virtual void assignPurposeToPSEStore(const viz::string& storeName, Purpose purpose) = 0;
  virtual void unassignPurposeFromPSEStore(const viz::string& storeName, Purpose purpose) = 0;
  virtual void addCertificateToPSEStore(const viz::string& storeName, const viz::string& certificate) = 0;
  virtual void removeCertificateFromPSEStore(const viz::string& storeName, const viz::string& certificate) = 0;
  virtual long getPSEStoreId(const viz::string& storeName) = 0;
  virtual void setOwnCertificateForPSEStore(const viz::string& storeName, const viz::string& certificate) = 0;
  virtual void unsetOwnCertificateForPSEStore(const viz::string& storeName) = 0;

  static viz::smart_ptr<AbstractPSEStoreManager>& getInstance();
};

}  // namespace CertAdm
}  // namespace Crypto
