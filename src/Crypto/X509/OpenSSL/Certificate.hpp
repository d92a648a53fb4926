#pragma once
// The X.509 interfaces over the run-time bound TLS library: a certificate,
// a distinguished name and a public key, each owning one library object and
// freeing it with its last handle. Subject, issuer, public key and DNS names
// are backed by the library; the other certificate texts are not offered by
// this provider. Library failures give empty handles, empty texts or false.

#include "Crypto/Provider/OpenSSL.hpp"
#include "Crypto/X509/Certificate.hpp"

namespace Crypto {
namespace X509 {
namespace OpenSSL {

class Principal : public X509::Principal {
 public:
  // Parses "K=V, K=V" (most specific first); a text the library rejects
  // gives a principal without a name.
  Principal(const char* text, Provider::OpenSSL& api, viz::allocator& allocator);
  // Adopts `name`.
  Principal(Provider::ossl::X509_NAME* name, Provider::OpenSSL& api, viz::allocator& allocator);
  ~Principal() override;

  Provider::Type getType() const override { return Provider::TypeOpenSSL; }
  // Appends the one-line form (text order, ", " between entries).
  void getName(viz::string& name) const override;
  // The first common name in lower case; empty when there is none.
  viz::smart_ptr<viz::string> getCommonName(viz::allocator& allocator) const override;
  void* getHandle() const override { return m_Handle; }
  bool operator==(const X509::Principal& other) const override;

 private:
  Provider::OpenSSL& m_API;
  Provider::ossl::X509_NAME* m_Handle;
};

class PublicKey : public X509::PublicKey {
 public:
  PublicKey(Provider::ossl::EVP_PKEY* key, Provider::OpenSSL& api, viz::allocator& allocator);
  ~PublicKey() override;

  CryptoType getCryptoType() const override;
  std::size_t getSize() const override;
  void verifyInit(VerifyCtx& context, Provider::HashType hashType) override;
  void verifyUpdate(VerifyCtx context, const void* data, std::size_t length) override;
  bool verifyFinal(VerifyCtx context, const unsigned char* signature, std::uint32_t length) override;
  void verifyFree(VerifyCtx& context) override;

 private:
  Provider::OpenSSL& m_API;
  Provider::ossl::EVP_PKEY* m_Handle;
};

class Certificate : public X509::Certificate {
 public:
  // Adopts `certificate` (may be null).
  Certificate(Provider::ossl::X509* certificate, Provider::OpenSSL& api, viz::allocator& allocator);
  ~Certificate() override;

  Provider::Type getType() const override { return Provider::TypeOpenSSL; }
  PrincipalHndl getSubject() const override;
  PrincipalHndl getIssuer() const override;
  PublicKeyHndl getPublicKey() const override;
  void getSerialNo(viz::string& text) const override;
  void getValidity(viz::string& text) const override;
  std::uint64_t getValidFrom() const override;
  std::uint64_t getValidTo() const override;
  void getAlgorithm(viz::string& text) const override;
  void getFingerprint(viz::string& text) const override;
  void getDNSNames(viz::allocator& allocator, viz::vector<char*>& names) const override;
  void getAddressEntries(viz::vector<AddressEntry>& addresses) const override;
  void getASN1Encoded(Crypto::Buffer& der) const override;
  void getB64Encoded(viz::string& text) const override;

  Provider::ossl::X509* getHandle() const { return m_Handle; }

 private:
  PrincipalHndl principalOf(Provider::ossl::X509_NAME* name) const;

  Provider::ossl::X509* m_Handle;
  Provider::OpenSSL& m_API;
};

}  // namespace OpenSSL
}  // namespace X509
}  // namespace Crypto
