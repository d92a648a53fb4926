#pragma once
// Fake X.509 objects for tests of the provider-neutral TLS code: a principal
// that is a distinguished name with an optional common name, and a
// certificate with a subject, an issuer and DNS names. Made on an allocator
// and counted like the real ones; `make` returns the only handle.

#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "Crypto/Common/Buffer.hpp"
#include "Crypto/X509/Certificate.hpp"
#include "viz/base/allocator.hpp"

namespace testsupport {

class FakePrincipal : public Crypto::X509::Principal {
 public:
  // hasCommonName false: getCommonName answers a null pointer.
  FakePrincipal(const std::string& name, bool hasCommonName, const std::string& commonName,
                viz::allocator& allocator)
      : Crypto::X509::Principal(allocator), m_name(name), m_hasCommonName(hasCommonName), m_commonName(commonName) {}

  static Crypto::X509::PrincipalHndl make(const std::string& name, bool hasCommonName = false,
                                          const std::string& commonName = std::string()) {
    viz::allocator& a = viz::allocator::global_allocator();
    Crypto::X509::PrincipalHndl h;
    new (h, a, sizeof(FakePrincipal)) FakePrincipal(name, hasCommonName, commonName, a);
    return h;
  }

  Crypto::Provider::Type getType() const override { return Crypto::Provider::TypeOpenSSL; }
  void getName(viz::string& name) const override { name.assign(m_name.c_str()); }
  viz::smart_ptr<viz::string> getCommonName(viz::allocator& allocator) const override {
    viz::smart_ptr<viz::string> cn;
    if (m_hasCommonName) new (cn, allocator) viz::string(m_commonName.c_str(), allocator);
    return cn;
  }
  void* getHandle() const override { return const_cast<std::string*>(&m_name); }
  bool operator==(const Crypto::X509::Principal& other) const override {
    return m_name == *static_cast<const std::string*>(other.getHandle());
  }

 private:
  std::string m_name;
  bool m_hasCommonName;
  std::string m_commonName;
};

class FakeCertificate : public Crypto::X509::Certificate {
 public:
  FakeCertificate(Crypto::X509::PrincipalHndl subject, Crypto::X509::PrincipalHndl issuer,
                  std::vector<std::string> dnsNames, viz::allocator& allocator)
      : Crypto::X509::Certificate(allocator), m_subject(subject), m_issuer(issuer), m_dnsNames(std::move(dnsNames)) {}

  static Crypto::X509::CertificateHndl make(Crypto::X509::PrincipalHndl subject, Crypto::X509::PrincipalHndl issuer,
                                            std::vector<std::string> dnsNames = {}) {
    viz::allocator& a = viz::allocator::global_allocator();
    Crypto::X509::CertificateHndl h;
    new (h, a, sizeof(FakeCertificate)) FakeCertificate(subject, issuer, std::move(dnsNames), a);
    return h;
  }
  // A certificate named by subject and issuer names only.
  static Crypto::X509::CertificateHndl issued(const std::string& subject, const std::string& issuer) {
    return make(FakePrincipal::make(subject), FakePrincipal::make(issuer));
  }

  Crypto::Provider::Type getType() const override { return Crypto::Provider::TypeOpenSSL; }
  Crypto::X509::PrincipalHndl getSubject() const override { return m_subject; }
  Crypto::X509::PrincipalHndl getIssuer() const override { return m_issuer; }
  Crypto::X509::PublicKeyHndl getPublicKey() const override { return Crypto::X509::PublicKeyHndl(); }
  void getSerialNo(viz::string&) const override {}
  void getValidity(viz::string&) const override {}
  std::uint64_t getValidFrom() const override { return 0; }
  std::uint64_t getValidTo() const override { return 0; }
  void getAlgorithm(viz::string&) const override {}
  void getFingerprint(viz::string&) const override {}
  void getDNSNames(viz::allocator& allocator, viz::vector<char*>& names) const override {
    names.resize(0);
    for (const std::string& n : m_dnsNames) {
      char* copy = static_cast<char*>(allocator.allocate(n.size() + 1));
      std::memcpy(copy, n.c_str(), n.size() + 1);
      names.push_back(copy);
    }
  }
  // Address entries as their raw bytes (4 or 16, or another length to
  // stand for a damaged entry, which the real readers leave out).
  void setAddressEntries(std::vector<std::string> addresses) { m_addresses = std::move(addresses); }
  void getAddressEntries(viz::vector<AddressEntry>& addresses) const override {
    addresses.clear();
    for (const std::string& bytes : m_addresses) {
      AddressEntry entry;
      entry.length = bytes.size();
      if (entry.length != 4 && entry.length != 16) continue;
      std::memcpy(entry.bytes, bytes.data(), entry.length);
      addresses.push_back(entry);
    }
  }
  void getASN1Encoded(Crypto::Buffer&) const override {}
  void getB64Encoded(viz::string&) const override {}

 private:
  Crypto::X509::PrincipalHndl m_subject;
  Crypto::X509::PrincipalHndl m_issuer;
  std::vector<std::string> m_dnsNames;
  std::vector<std::string> m_addresses;
};

}  // namespace testsupport
