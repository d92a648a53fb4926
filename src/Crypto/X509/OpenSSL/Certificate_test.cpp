#include "Crypto/X509/OpenSSL/Certificate.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "BasisClient/Diagnose/Assert.hpp"
#include "testsupport/Crypto/PemCertificate.hpp"
#include "testsupport/Crypto/TlsFixtures.hpp"

namespace {

using Crypto::Provider::OpenSSL;
namespace OX = Crypto::X509::OpenSSL;

viz::allocator& certificateAlloc() { return viz::allocator::global_allocator(); }

class OpenSSLCertificateTest : public testsupport::TlsFixtureSuite<OpenSSLCertificateTest> {
 protected:
  Crypto::X509::CertificateHndl load(const std::string& name) {
    Crypto::X509::CertificateHndl h = testsupport::pemCertificate(fx->path(name + ".crt"));
    EXPECT_TRUE(h.is_valid()) << name;
    return h;
  }

  static std::vector<std::string> dnsNames(const Crypto::X509::CertificateHndl& cert) {
    viz::vector<char*> names(certificateAlloc());
    cert->getDNSNames(certificateAlloc(), names);
    std::vector<std::string> out;
    for (char* n : names) {
      out.emplace_back(n);
      certificateAlloc().deallocate(n);
    }
    return out;
  }

};

TEST_F(OpenSSLCertificateTest, DnsNamesOnlyInCertificateOrder) {
  EXPECT_EQ((std::vector<std::string>{"localhost", "alias.test"}), dnsNames(load("server")));
  EXPECT_EQ((std::vector<std::string>{"*.example.test"}), dnsNames(load("wildcard")));
  EXPECT_TRUE(dnsNames(load("cnonly")).empty());
}

TEST_F(OpenSSLCertificateTest, AddressEntriesAsTheirBytes) {
  const struct {
    const char* certificate;
    std::vector<std::string> addresses;
  } cases[] = {{"server", {std::string("\x7f\x00\x00\x01", 4)}}, {"cnonly", {}}, {"wildcard", {}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.certificate);
    viz::vector<Crypto::X509::Certificate::AddressEntry> entries(certificateAlloc());
    load(c.certificate)->getAddressEntries(entries);
    std::vector<std::string> got;
    for (const Crypto::X509::Certificate::AddressEntry& e : entries)
      got.emplace_back(reinterpret_cast<const char*>(e.bytes), e.length);
    EXPECT_EQ(c.addresses, got);
  }
}

TEST_F(OpenSSLCertificateTest, SubjectIssuerAndKey) {
  const Crypto::X509::CertificateHndl cert = load("server");
  viz::string subject(certificateAlloc()), issuer(certificateAlloc());
  cert->getSubject()->getName(subject);
  cert->getIssuer()->getName(issuer);
  EXPECT_STREQ("CN=localhost", subject.c_str());
  EXPECT_STREQ("CN=Test CA", issuer.c_str());
  EXPECT_STREQ("test ca", cert->getIssuer()->getCommonName(certificateAlloc())->c_str());
  const Crypto::X509::PublicKeyHndl key = cert->getPublicKey();
  ASSERT_TRUE(key.is_valid());
  EXPECT_EQ(2048u, key->getSize());
  EXPECT_EQ(Crypto::X509::Key::RSA, key->getCryptoType());
  EXPECT_TRUE(*cert->getSubject() == *load("cnonly")->getSubject());
  EXPECT_FALSE(*cert->getSubject() == *cert->getIssuer());
  viz::string text("x", certificateAlloc());
  cert->getB64Encoded(text);
  EXPECT_STREQ("", text.c_str());
  EXPECT_THROW(cert->getSerialNo(text), Diagnose::AssertError);
}

TEST(OpenSSLPrincipal, TextRoundTripAndCommonName) {
  OpenSSL& api = OpenSSL::getInstance();
  struct Case {
    const char* text;
    const char* name;  // nullptr: invalid
    const char* commonName;
  } cases[] = {
      {"C=DE, O=Org, CN=Host", "C=DE, O=Org, CN=Host", "host"},
      {"CN= foo", "CN=foo", "foo"},
      {"CN=a=b", "CN=a", "a"},
      {"CN =foo", nullptr, ""},
      {"", nullptr, ""},
      {"CN=abcdefghij", "CN=abcdefghij", "abcdefghij"},
      {"CN=ABCDEFGHIJK", "CN=ABCDEFGHIJK", "abcdefghijk"},
      {"CN=abcdefghijklmnopqrstuvwxy", "CN=abcdefghijklmnopqrstuvwxy", "abcdefghijklmnopqrstuvwxy"},
  };
  for (const Case& c : cases) {
    Crypto::X509::PrincipalHndl p;
    new (p, certificateAlloc(), sizeof(OX::Principal)) OX::Principal(c.text, api, certificateAlloc());
    viz::string name(certificateAlloc());
    p->getName(name);
    EXPECT_EQ(c.name == nullptr, p->getHandle() == nullptr) << c.text;
    EXPECT_STREQ(c.name != nullptr ? c.name : "", name.c_str()) << c.text;
    EXPECT_STREQ(c.commonName, p->getCommonName(certificateAlloc())->c_str()) << c.text;
  }
}

}  // namespace
