#pragma once
// The X.509 interfaces over the closed crypto library's older interface: a
// certificate that owns one library certificate record and reads its fields
// directly, a principal that owns a copy of a library name, and the public
// key of a certificate (holding the certificate alive). Much of the
// certificate interface is not backed by this library. No lock; one thread
// at a time per object. The loader must outlive every object.

#include <cstddef>
#include <cstdint>

#include "Crypto/Provider/ZemCryptoLib.hpp"
#include "Crypto/X509/Certificate.hpp"

namespace Crypto {
class Buffer;

namespace X509 {
namespace ZemCrypto {

class Certificate : public X509::Certificate {
 public:
  // Adopts `handle` (a library certificate record, may be null).
  Certificate(ZemCryptoRAW::Certificate* handle, Provider::ZemCryptoLib& api, viz::allocator& allocator);
  ~Certificate() override;

  // A new certificate in `result` adopting `handle`; when that allocation
  // raises, the record is freed through the library and the error passes on.
  static void adopt(CertificateHndl& result, ZemCryptoRAW::Certificate* handle, Provider::ZemCryptoLib& api,
                    viz::allocator& allocator);

  Provider::Type getType() const override { return Provider::TypeZemCrypto; }
  PrincipalHndl getSubject() const override;
  PrincipalHndl getIssuer() const override;
  PublicKeyHndl getPublicKey() const override;
  // The library's text of "SERIALNO", "VALIDITY", "ALGID"; the text is left
  // as it was when the library has no value.
  void getSerialNo(viz::string& text) const override;
  void getValidity(viz::string& text) const override;
  void getAlgorithm(viz::string& text) const override;
  // Not available with this library: raise the not-implemented assertion.
  std::uint64_t getValidFrom() const override;
  std::uint64_t getValidTo() const override;
  void getFingerprint(viz::string& text) const override;
  void getDNSNames(viz::allocator& allocator, viz::vector<char*>& names) const override;
  void getAddressEntries(viz::vector<AddressEntry>& addresses) const override;
  // Always empty.
  void getASN1Encoded(Crypto::Buffer& der) const override;
  void getB64Encoded(viz::string& text) const override;

  ZemCryptoRAW::Certificate* getHandle() const { return m_Handle; }

 private:
  void parse(const char* attribute, viz::string& text) const;
  PrincipalHndl principal(ZemCryptoRAW::DName* name) const;

  ZemCryptoRAW::Certificate* m_Handle;
  Provider::ZemCryptoLib& m_API;
};

class Principal : public X509::Principal {
 public:
  // Adopts `handle` (a library name copy).
  Principal(Provider::ZemCryptoLib& api, ZemCryptoRAW::DName* handle, viz::allocator& allocator);
  ~Principal() override;

  Provider::Type getType() const override { return Provider::TypeZemCrypto; }
  // Replaces `name` with the library's text, or clears it.
  void getName(viz::string& name) const override;
  // The name's text from `allocator` (zero-terminated, the caller frees it),
  // or null.
  char* getName(viz::allocator& allocator) const;
  // Null without a name; the first common name lower-cased, or the empty
  // text when the name has none.
  viz::smart_ptr<viz::string> getCommonName(viz::allocator& allocator) const override;
  void* getHandle() const override { return m_Handle; }
  // Both must be principals of this library.
  bool operator==(const X509::Principal& other) const override;

 private:
  Provider::ZemCryptoLib& m_API;
  ZemCryptoRAW::DName* m_Handle;
};

class PublicKey : public X509::PublicKey {
 public:
  // `handle` is the library record of `certificate`, which is held.
  PublicKey(const CertificateHndl& certificate, ZemCryptoRAW::Certificate* handle, Provider::ZemCryptoLib& api,
            viz::allocator& allocator);
  ~PublicKey() override;

  // RSA for a key of two integers, DSA for one of four; raises
  // viz::runtime_error when the key's integers cannot be read.
  CryptoType getCryptoType() const override;
  // Raises viz::logic_error "NOT IMPLEMENTED!".
  std::size_t getSize() const override;
  // The data are collected and checked in one library call by verifyFinal.
  void verifyInit(VerifyCtx& context, Provider::HashType hashType) override;
  // Running out of memory raises viz::bad_alloc; the context stays the
  // caller's until verifyFree.
  void verifyUpdate(VerifyCtx context, const void* data, std::size_t length) override;
  bool verifyFinal(VerifyCtx context, const unsigned char* signature, std::uint32_t length) override;
  void verifyFree(VerifyCtx& context) override;

 private:
  Provider::ZemCryptoLib& m_API;
  ZemCryptoRAW::Certificate* m_Handle;
  CertificateHndl m_CertHandle;
};

}  // namespace ZemCrypto
}  // namespace X509
}  // namespace Crypto
