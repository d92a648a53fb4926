#pragma once
// The X.509 interfaces over the closed crypto library: a certificate that
// owns one library certificate, the subject or issuer name of one (holding
// the certificate alive, since the library's name object belongs to it) and
// its public key. Texts are the library's own forms, copied unchanged.
// Library failures give empty handles, unchanged outputs or false; no lock,
// one thread at a time per object. The loader must outlive every object.

#include <cstddef>
#include <cstdint>

#include "Crypto/Provider/AmbrelcipherLib.hpp"
#include "Crypto/X509/Certificate.hpp"

namespace Crypto {
class Buffer;

namespace X509 {
namespace Ambrelcipher {

class Certificate : public X509::Certificate {
 public:
  // Adopts `handle` (a library certificate, may be null).
  Certificate(void* handle, Provider::AmbrelcipherLib& api, viz::allocator& allocator);
  ~Certificate() override;

  Provider::Type getType() const override { return Provider::TypeAmbrelcipher; }
  void getAttribute(viz::string& value, const char* name) const override;
  void getHexAttribute(Crypto::Buffer& value, const char* name) const override;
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
  void getASN1Encoded(Crypto::Buffer& der) const override;
  void getB64Encoded(viz::string& text) const override;

  void* getHandle() const { return m_Handle; }

 private:
  // The attribute's bytes through `assign`; false (output untouched) when
  // the library has no value.
  template <class Assign>
  bool attribute(const char* name, bool traced, Assign assign) const;
  PrincipalHndl principal(bool subject) const;

  void* m_Handle;
  Provider::AmbrelcipherLib& m_API;
};

class Principal : public X509::Principal {
 public:
  // Adopts `entries`; `dname` belongs to `certificate`, which is held.
  Principal(Provider::AmbrelcipherLib& api, AmbrelcipherRAW::CertEntryList* entries, void* dname,
            const CertificateHndl& certificate, viz::allocator& allocator);
  ~Principal() override;

  Provider::Type getType() const override { return Provider::TypeAmbrelcipher; }
  void getName(viz::string& name) const override;
  // The first entry whose OID is exactly the common-name OID; null without.
  viz::smart_ptr<viz::string> getCommonName(viz::allocator& allocator) const override;
  void* getHandle() const override { return m_CertEntryList; }
  // Both must be Ambrelcipher principals.
  bool operator==(const X509::Principal& other) const override;

 private:
  Provider::AmbrelcipherLib& m_API;
  AmbrelcipherRAW::CertEntryList* m_CertEntryList;
  void* m_dname;
  CertificateHndl m_CertHandle;
};

class PublicKey : public X509::PublicKey {
 public:
  // `handle` is the library certificate of `certificate`, which is held.
  PublicKey(const CertificateHndl& certificate, void* handle, Provider::AmbrelcipherLib& api,
            viz::allocator& allocator);
  ~PublicKey() override;

  // Always RSA.
  CryptoType getCryptoType() const override { return RSA; }
  // Not offered: raises viz::logic_error "NOT IMPLEMENTED!".
  std::size_t getSize() const override;
  void verifyInit(VerifyCtx& context, Provider::HashType hashType) override;
  // Collects the bytes. When growing fails the bad_alloc passes on and the
  // context stays valid (with what it held before) until verifyFree.
  void verifyUpdate(VerifyCtx context, const void* data, std::size_t length) override;
  bool verifyFinal(VerifyCtx context, const unsigned char* signature, std::uint32_t length) override;
  void verifyFree(VerifyCtx& context) override;

 private:
  Provider::AmbrelcipherLib& m_API;
  void* m_Handle;
  CertificateHndl m_CertHandle;
};

// Standard Base64 (RFC 4648 alphabet, "=" padding, no line breaks).
void encodeBase64(const void* data, std::size_t length, viz::string& text);

}  // namespace Ambrelcipher
}  // namespace X509
}  // namespace Crypto
