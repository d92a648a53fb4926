#pragma once
// The PSE operations of the Ambrelcipher provider: on an open library
// profile (own certificate, look-up by subject, listing, adding a
// certificate, chain validation) or on a PSE file by name (signing and
// verifying data, creating a PSE with a self-signed certificate, signing
// another store). Owned by one file-based store. Validations of one store are
// serialised by its verification mutex; the other operations take no lock.
// Every operation raises 300005 first when the library is not loaded.

#include <cstddef>
#include <mutex>

#include "Crypto/Provider/AmbrelcipherLib.hpp"
#include "Crypto/Provider/Type.hpp"
#include "Crypto/X509/Certificate.hpp"
#include "viz/base/string.hpp"
#include "viz/base/vector.hpp"

namespace Crypto {
namespace X509 {
class CertificateStore;

namespace Ambrelcipher {

class FileBasedCertificateStore;

class CertificateStoreImpl {
 public:
  // `allocator` must outlive the object.
  explicit CertificateStoreImpl(viz::allocator& allocator);
  CertificateStoreImpl(const CertificateStoreImpl&) = delete;
  CertificateStoreImpl& operator=(const CertificateStoreImpl&) = delete;

  Provider::AmbrelcipherLib& getAPI();

  CertificateHndl getOwnCertificate(void* profile);
  CertificateHndl findCertificate(void* profile, const char* subjectName);
  // Appends; always true (a library refusal is traced).
  bool getCertificateList(void* profile, viz::vector<CertificateHndl>& certList);
  bool signData(const viz::string& pseName, const void* data, std::size_t datalen, viz::string& signedData,
                Provider::HashType hashType, Provider::SignType signType);
  bool verifySignature(const viz::string& pseName, const viz::string& signature, const viz::string& cleartext,
                       const viz::string& signerName, Provider::HashType hashType, Provider::SignType signType);
  bool validateCertificate(void* profile, const CertificateHndl& cert, const viz::vector<CertificateHndl>& chain);
  bool createSelfSignedCertificate(FileBasedCertificateStore& store, const char* subjectName);
  // The library's result, or -1 for bytes that are no certificate.
  int importCert(void* profile, const void* input, std::size_t length);
  bool signCertificate(FileBasedCertificateStore& signer, FileBasedCertificateStore& toSign);

  viz::allocator& getAllocator() const { return m_Allocator; }

 private:
  // A new certificate owning `handle`; the handle goes back to the library
  // when that fails.
  CertificateHndl wrap(void*& handle);

  std::recursive_mutex m_verifyMutex;  // "Crypto/X509/Ambrelcipher/VerifyCertificate"
  viz::allocator& m_Allocator;
};

// One chain validation against a profile.
class CertificateValidator {
 public:
  // Every reference must outlive the validator.
  CertificateValidator(void* profile, Provider::AmbrelcipherLib& api, std::recursive_mutex& mutex,
                       viz::allocator& allocator);
  // True when the library trusts the path and the certificate is a
  // client's (ClientUse, read from its DER encoding).
  bool validate(const CertificateHndl& cert, const viz::vector<CertificateHndl>& chain);

 private:
  viz::allocator& m_Allocator;
  void* m_PSE;
  std::recursive_mutex& m_Mutex;
  Provider::AmbrelcipherLib& m_API;
};

}  // namespace Ambrelcipher
}  // namespace X509
}  // namespace Crypto
