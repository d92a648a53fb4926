#include "Crypto/X509/OpenSSL/CertificateStore.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "BasisClient/Diagnose/Assert.hpp"
#include "Crypto/Configuration/Configuration.hpp"
#include "testsupport/Crypto/PemCertificate.hpp"
#include "testsupport/Crypto/Raised.hpp"
#include "testsupport/Crypto/TlsConfigurations.hpp"
#include "testsupport/Crypto/TlsFixtures.hpp"
#include "testsupport/Crypto/TraceRecorder.hpp"

namespace {

using Crypto::X509::CertificateHndl;
using Crypto::X509::CertificateStoreHndl;

viz::allocator& storeAlloc() { return viz::allocator::global_allocator(); }

std::string readFile(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

unsigned modeOf(const std::string& file) {
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) return 0;
  return st.st_mode & 0777u;
}

std::string subjectOf(const CertificateHndl& certificate) {
  viz::string name(storeAlloc());
  if (certificate.is_valid()) certificate->getSubject()->getName(name);
  return name.c_str();
}

// The PEM block labels of a file, in order.
std::vector<std::string> blocks(const std::string& text) {
  std::vector<std::string> labels;
  const std::string begin = "-----BEGIN ";
  for (std::size_t at = text.find(begin); at != std::string::npos; at = text.find(begin, at + 1)) {
    const std::size_t end = text.find("-----", at + begin.size());
    labels.push_back(text.substr(at + begin.size(), end - at - begin.size()));
  }
  return labels;
}

class OpenSSLStoreTest : public testsupport::TlsFixtureSuite<OpenSSLStoreTest> {
 protected:
  static CertificateStoreHndl store(const std::string& name) {
    return Crypto::X509::CertificateStore::createInstance(Crypto::Provider::TypeOpenSSL, name.c_str(), storeAlloc());
  }
  static bool shell(const std::string& command) {
    return std::system(("(" + command + ") >/dev/null 2>&1").c_str()) == 0;
  }

};

TEST_F(OpenSSLStoreTest, SelfSignedKeyFile) {
  const std::string file = fx->path("self.pem");
  // An older file with a wider mode is replaced, not reused.
  std::ofstream(file) << "old";
  ::chmod(file.c_str(), 0644);
  const CertificateStoreHndl s = store(file);
  ASSERT_TRUE(s->createSelfSignedCertificate("CN=ZYR, O=Trobix"));
  EXPECT_EQ(0600u, modeOf(file));
  EXPECT_EQ((std::vector<std::string>{"PRIVATE KEY", "CERTIFICATE"}), blocks(readFile(file)));
  EXPECT_EQ("CN=ZYR, O=Trobix", subjectOf(s->getOwnCertificate()));

  // The library's own tool reads both blocks and accepts the certificate
  // as self-signed; the fields are the fixed ones.
  fx->run("openssl pkey -in '" + file + "' -noout");
  fx->run("openssl verify -CAfile '" + file + "' '" + file + "'");
  fx->run("openssl x509 -in '" + file + "' -noout -text > '" + fx->path("self.txt") + "'");
  const std::string text = readFile(fx->path("self.txt"));
  for (const char* field :
       {"Version: 3 (0x2)", "Serial Number: 1 (0x1)", "Signature Algorithm: sha256WithRSAEncryption",
        "Issuer: O = Trobix, CN = ZYR", "Subject: O = Trobix, CN = ZYR", "Public-Key: (2048 bit)",
        "Exponent: 65537 (0x10001)"}) {
    EXPECT_NE(std::string::npos, text.find(field)) << field << "\n" << text;
  }
  // Valid for 365 days from now: still valid in 364.9 days, not in 365.1.
  EXPECT_TRUE(shell("openssl x509 -in '" + file + "' -noout -checkend 31527360"));
  EXPECT_FALSE(shell("openssl x509 -in '" + file + "' -noout -checkend 31544640"));
  // The key file serves a TLS context as its key store.
  const testsupport::Raised raised = testsupport::raisedBy([&] { testsupport::tlsContext({file, fx->caFile(), false, nullptr}); });
  EXPECT_EQ(0, raised.number) << raised.text;
}

TEST_F(OpenSSLStoreTest, WhatFailsWithoutTouchingTheFile) {
  // No name: the operations that need the file raise 300006.
  const CertificateStoreHndl unnamed = store("");
  const unsigned char byte = 0x30;
  EXPECT_EQ(300006, testsupport::raisedBy([&] { unnamed->getOwnCertificate(); }).number);
  EXPECT_EQ(300006, testsupport::raisedBy([&] { unnamed->createSelfSignedCertificate("CN=x"); }).number);
  EXPECT_EQ(300006, testsupport::raisedBy([&] { unnamed->importPKCS12(&byte, 1); }).number);
  EXPECT_TRUE(unnamed->cleanup());

  // A directory that does not exist, a subject the library refuses.
  EXPECT_FALSE(store(fx->path("missing/key.pem"))->createSelfSignedCertificate("CN=ZYR"));
  const std::string file = fx->path("untouched.pem");
  std::ofstream(file) << "keep";
  const CertificateStoreHndl s = store(file);
  EXPECT_FALSE(s->createSelfSignedCertificate("CN =broken"));
  EXPECT_FALSE(s->getOwnCertificate().is_valid());
  EXPECT_FALSE(store(fx->path("absent.pem"))->getOwnCertificate().is_valid());

  const viz::string none(storeAlloc());
  EXPECT_FALSE(s->importCert(&byte, 1));
  viz::string signature(storeAlloc());
  EXPECT_FALSE(s->signData(&byte, 1, signature, Crypto::Provider::SHA256, Crypto::Provider::SignType()));
  EXPECT_FALSE(s->verifySignature(none, none, none, Crypto::Provider::SHA256, Crypto::Provider::SignType()));
  EXPECT_EQ(1000091, testsupport::raisedBy([&] { s->exportPKCS12("a", "b", "c"); }).number);
  EXPECT_EQ("keep", readFile(file));
  EXPECT_STREQ("", signature.c_str());
}

TEST_F(OpenSSLStoreTest, Pkcs12Import) {
  const std::string file = fx->path("imported.pem");
  const std::string protectedData = readFile(fx->pkcs12("server", "secret"));
  const std::string openData = readFile(fx->pkcs12("server", ""));
  const viz::string secret("secret", storeAlloc()), wrong("wrong", storeAlloc()), empty(storeAlloc());
  struct Case {
    const char* what;
    const std::string* data;
    std::size_t length;
    const viz::string* passphrase;
    bool imported;
  } cases[] = {
      {"with its passphrase", &protectedData, protectedData.size(), &secret, true},
      {"without a passphrase", &openData, openData.size(), &empty, true},
      {"wrong passphrase", &protectedData, protectedData.size(), &wrong, false},
      {"passphrase missing", &protectedData, protectedData.size(), &empty, false},
      {"length 0", &openData, 0, &empty, false},
      {"cut short", &openData, openData.size() - 16, &empty, false},
      {"no container", &file, 0, &empty, false},
  };
  const std::string garbage = "0\x82 not a container at all";
  cases[6].data = &garbage;
  cases[6].length = garbage.size();
  for (const Case& c : cases) {
    std::ofstream(file) << "old";
    const CertificateStoreHndl s = store(file);
    EXPECT_EQ(c.imported, s->importPKCS12(c.data->data(), c.length, *c.passphrase)) << c.what;
    if (!c.imported) {
      EXPECT_EQ("old", readFile(file)) << c.what;
      continue;
    }
    // Key, own certificate, then the CA: the own certificate is the first.
    EXPECT_EQ((std::vector<std::string>{"PRIVATE KEY", "CERTIFICATE", "CERTIFICATE"}), blocks(readFile(file)))
        << c.what;
    EXPECT_EQ(0600u, modeOf(file)) << c.what;
    EXPECT_EQ("CN=localhost", subjectOf(s->getOwnCertificate())) << c.what;
    EXPECT_NO_THROW(testsupport::tlsContext({file, fx->caFile(), true, "localhost"})) << c.what;
  }
  // The two-argument form is the empty passphrase.
  EXPECT_TRUE(store(file)->importPKCS12(openData.data(), openData.size()));
  EXPECT_FALSE(store(file)->importPKCS12(protectedData.data(), protectedData.size()));
}

TEST_F(OpenSSLStoreTest, CleanupRemovesTheKeyFile) {
  const std::string file = fx->path("gone.pem");
  std::ofstream(file) << "x";
  EXPECT_TRUE(store(file)->cleanup());
  EXPECT_EQ(0u, modeOf(file));
  EXPECT_TRUE(store(file)->cleanup());
  // A name the system cannot unlink (a directory) is reported.
  testsupport::CryptoTraceRecorder trace(Diagnose::Trace_Error);
  EXPECT_FALSE(store(fx->dir())->cleanup());
  EXPECT_TRUE(trace.contains("Cannot remove key file"));
}

// Look-up and validation use the trusted certificates of the default
// configuration's external context, pointed at the fixtures here.
class OpenSSLTrustedStoreTest : public OpenSSLStoreTest {
 protected:
  void SetUp() override {
    fx->makeIntermediateChain();
    m_defaults = Crypto::Configuration::getConfiguration();
    m_keyStore = m_defaults->getExternalKeyStoreName();
    m_trustStore = m_defaults->getExternalTrustStoreName();
    m_defaults->setExternalKeyStoreName(fx->keyFile("server").c_str());
    m_defaults->setExternalTrustStoreName(fx->caFile().c_str());
    m_defaults->cleanup();
  }
  void TearDown() override {
    m_defaults->setExternalKeyStoreName(m_keyStore.c_str());
    m_defaults->setExternalTrustStoreName(m_trustStore.c_str());
    m_defaults->cleanup();
  }

  Crypto::ConfigurationHndl m_defaults;
  std::string m_keyStore;
  std::string m_trustStore;
};

TEST_F(OpenSSLTrustedStoreTest, ValidateAgainstTheTrustedCertificates) {
  const CertificateStoreHndl s = store(fx->keyFile("server"));
  const CertificateHndl intermediate = testsupport::pemCertificate(fx->path("intermediate.crt"));
  viz::vector<CertificateHndl> none(storeAlloc()), chain(storeAlloc());
  chain.push_back(intermediate);
  struct Case {
    const char* certificate;
    const viz::vector<CertificateHndl>* chain;
    bool valid;
    const char* reason;  // traced at Info
  } cases[] = {
      {"server", &none, true, nullptr},
      {"leaf", &chain, true, nullptr},
      {"leaf", &none, false, "unable to get local issuer certificate"},
      {"foreign", &none, false, "unable to get local issuer certificate"},
      {"expired", &none, false, "certificate has expired"},
  };
  for (const Case& c : cases) {
    testsupport::CryptoTraceRecorder trace(Diagnose::Trace_Info);
    const CertificateHndl cert = testsupport::pemCertificate(fx->path(std::string(c.certificate) + ".crt"));
    ASSERT_TRUE(cert.is_valid()) << c.certificate;
    EXPECT_EQ(c.valid, s->validateCertificate(cert, *c.chain)) << c.certificate;
    if (c.reason != nullptr) {
      EXPECT_TRUE(trace.contains(c.reason)) << c.certificate;
    }
  }
  EXPECT_FALSE(s->validateCertificate(CertificateHndl(), none));
}

// A trusted chain is not enough: the certificate must be an end entity
// meant for client authentication.
TEST_F(OpenSSLTrustedStoreTest, OnlyClientCertificatesValidate) {
  fx->makeClientCases();
  const CertificateStoreHndl s = store(fx->keyFile("server"));
  const viz::vector<CertificateHndl> none(storeAlloc());
  for (const testsupport::TlsFixtures::ClientCase& c : testsupport::TlsFixtures::clientCases()) {
    SCOPED_TRACE(c.name);
    testsupport::CryptoTraceRecorder trace(Diagnose::Trace_Info);
    const CertificateHndl cert = testsupport::pemCertificate(fx->path(std::string(c.name) + ".crt"));
    ASSERT_TRUE(cert.is_valid());
    EXPECT_EQ(c.client, s->validateCertificate(cert, none));
    if (!c.client) {
      EXPECT_TRUE(trace.contains("unsuitable certificate purpose") ||
                  trace.contains("CA certificate where a client certificate belongs"))
          << trace.text();
    }
  }
}

TEST_F(OpenSSLTrustedStoreTest, FindTrustedCertificateBySubject) {
  const CertificateStoreHndl s = store("");
  EXPECT_EQ("CN=Test CA", subjectOf(s->findCertificate("CN=Test CA")));
  EXPECT_FALSE(s->findCertificate("CN=Other CA").is_valid());
  EXPECT_FALSE(s->findCertificate("CN=localhost").is_valid());
  EXPECT_FALSE(s->findCertificate("").is_valid());
  EXPECT_FALSE(s->findCertificate(nullptr).is_valid());
  testsupport::CryptoTraceRecorder trace(Diagnose::Trace_Info);
  EXPECT_FALSE(s->findCertificate("CN =x").is_valid());
  EXPECT_TRUE(trace.contains("Error during parsing of subjectname!"));
}

}  // namespace
