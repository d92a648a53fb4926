#include "Crypto/X509/ZemCrypto/CertificateStore.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "BasisClient/Diagnose/Assert.hpp"
#include "Crypto/Common/Allocator.hpp"
#include "Crypto/Provider/ZemCryptoProvider.hpp"
#include "testsupport/Crypto/AmbrelcipherPses.hpp"
#include "testsupport/Crypto/AmbrelcipherStandin.hpp"
#include "testsupport/Crypto/PemCertificate.hpp"
#include "testsupport/Crypto/Raised.hpp"
#include "testsupport/Crypto/SharedTlsFixtures.hpp"
#include "testsupport/Crypto/TraceRecorder.hpp"
#include "viz/base/new.hpp"

namespace Crypto {
namespace X509 {
namespace ZemCrypto {
namespace {

viz::allocator& alloc() { return viz::allocator::global_allocator(); }

using Pses = testsupport::AmbrelcipherPses;

// Joins with a slash even for an empty name, which gives the directory with a trailing slash, the
// form the store reports when it has no name.
std::string qorvdirPath(const char* name) { return testsupport::standinQorvdir() + "/" + name; }

bool exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

// How many PEM blocks of `kind` ("CERTIFICATE", "TRUSTED CERTIFICATE") the
// PSE file holds.
int blocks(const std::string& path, const std::string& kind) {
  // A file that cannot be opened leaves the text empty, so the count is 0 and not an error.
  std::ifstream in(path);
  std::stringstream all;
  all << in.rdbuf();
  // The kind follows "BEGIN " directly in the marker, so counting "CERTIFICATE" does not also
  // count the "TRUSTED CERTIFICATE" blocks.
  const std::string text = all.str(), marker = "-----BEGIN " + kind + "-----";
  int n = 0;
  for (std::size_t at = text.find(marker); at != std::string::npos; at = text.find(marker, at + 1)) ++n;
  return n;
}

// Making a store does not open its PSE; getOwnCertificate does. A store can therefore be made for
// a file that a later call creates.
CertificateStoreHndl store(const char* name) {
  return X509::CertificateStore::createInstance(Provider::TypeZemCrypto, name, alloc());
}

// A fresh store for `name` (its file removed).
CertificateStoreHndl fresh(const char* name) {
  // cleanup also answers true when there is no file, so this holds on a first run. EXPECT is used
  // because ASSERT returns without a value and would not compile in a function that returns a
  // handle.
  CertificateStoreHndl s = store(name);
  EXPECT_TRUE(s->cleanup());
  return s;
}

class ZemCryptoStoreTest : public ::testing::Test {
 protected:
  // A failed ASSERT here keeps the test body from running, so no test goes on with a library that
  // did not load.
  void SetUp() override {
    ASSERT_NE(nullptr, testsupport::loadStandin());
    ASSERT_NE(nullptr, testsupport::loadZemCryptoStandin());
    Pses::get();
  }

  static testsupport::SharedTlsFixtures& fx() { return testsupport::sharedTlsFixtures(); }

  // A certificate of the fixtures ("server", "ca", ...) through the
  // provider of this interface.
  static CertificateHndl certificate(const std::string& name) {
    // The DER form is converted from the .crt file on first use and kept beside it; later calls
    // and tests read the same file.
    const std::string der = fx().path(name + ".der");
    if (!exists(der)) fx().run("openssl x509 -in '" + fx().path(name + ".crt") + "' -outform DER -out '" + der + "'");
    const std::vector<unsigned char> bytes = testsupport::readFileBytes(der);
    // The provider is gone when the function returns, while the certificate is still used by the
    // caller, so the certificate must not depend on the provider object.
    Provider::ZemCryptoProvider provider(Crypto::getAllocator());
    return provider.X509FromDER(bytes.data(), bytes.size());
  }

  // Runs `command` and returns the container it writes. The output option is appended to the text,
  // so the command has to end with the openssl call. Removing the old file first keeps a container
  // of an earlier call from being read back.
  static std::vector<unsigned char> pkcs12(const std::string& command) {
    const std::string file = fx().path("zem.p12");
    fx().run("rm -f '" + file + "' && " + command + " -out '" + file + "'");
    return testsupport::readFileBytes(file);
  }
};

TEST_F(ZemCryptoStoreTest, NamesArePlacedInTheKeyStoreDirectory) {
  EXPECT_EQ(qorvdirPath("a.pse"), store("a.pse")->getStoreName().c_str());
  EXPECT_STREQ("/abs/a.pse", store("/abs/a.pse")->getStoreName().c_str());
  // No name at all is the directory itself, which is no PSE.
  const CertificateStoreHndl none = store(nullptr);
  EXPECT_EQ(qorvdirPath(""), none->getStoreName().c_str());
  EXPECT_FALSE(none->getOwnCertificate().is_valid());
}

TEST_F(ZemCryptoStoreTest, MissingPseGivesNoOwnCertificate) {
  testsupport::CryptoTraceRecorder trace(Diagnose::Trace_Error);
  const CertificateStoreHndl s = fresh("missing.pse");
  EXPECT_FALSE(s->getOwnCertificate().is_valid());
  // The load error does not reach the caller of getOwnCertificate: the handle is empty, and the
  // reason with the full path is found in the trace alone.
  EXPECT_TRUE(trace.contains("Could not load PSE File (PSE does not exist): PSE " + qorvdirPath("missing.pse") +
                             " not found"))
      << trace.text();
  // Validation needs the PSE loaded.
  trace.clear();
  viz::vector<CertificateHndl> chain(alloc());
  EXPECT_FALSE(s->validateCertificate(certificate("server"), chain));
  EXPECT_TRUE(trace.contains("PSE is NULL"));
  EXPECT_FALSE(s->validateCertificate(CertificateHndl(), chain));
}

TEST_F(ZemCryptoStoreTest, SelfSignedCreationThenRefusedForAnExistingPse) {
  CertificateStoreHndl s = fresh("self.pse");
  EXPECT_TRUE(s->createSelfSignedCertificate("CN=ZemCryptoAcceptor"));
  EXPECT_TRUE(exists(qorvdirPath("self.pse")));
  // Creating the PSE did not open it, so this refusal comes from the file on disk; the one further
  // down comes after getOwnCertificate has opened the PSE.
  EXPECT_FALSE(s->createSelfSignedCertificate("CN=ZemCryptoAcceptor"));  // the file exists
  const CertificateHndl own = s->getOwnCertificate();
  ASSERT_TRUE(own.is_valid());
  EXPECT_EQ(Provider::TypeZemCrypto, own->getType());
  viz::string name(alloc());
  own->getSubject()->getName(name);
  EXPECT_STREQ("CN=ZemCryptoAcceptor", name.c_str());
  EXPECT_EQ(own.get(), s->getOwnCertificate().get());  // kept
  EXPECT_FALSE(s->createSelfSignedCertificate("CN=again"));  // the PSE is open
  EXPECT_TRUE(s->cleanup());
  EXPECT_FALSE(exists(qorvdirPath("self.pse")));
  EXPECT_TRUE(s->cleanup());  // nothing left to remove
}

TEST_F(ZemCryptoStoreTest, Pkcs12Containers) {
  // One container and what the PSE made from it must hold. The self-signed container has a single
  // certificate yet gives one block of both kinds, as it is own certificate and trusted key at
  // once. The third has three certificates but gives 2 + 2 = 4 blocks, so at least one is written
  // twice.
  struct Case {
    const char* name;
    std::string command;
    const char* passphrase;
    const char* subject;
    int chainBlocks;    // own certificate and forward path
    int trustedBlocks;  // root key and trusted keys
    const char* validated;
  };
  // Has to come before the loop, because the third command reads the intermediate and leaf files.
  fx().makeIntermediateChain();
  const Case kCases[] = {
      {"leaf with its CA, with a passphrase",
       "openssl pkcs12 -export -inkey '" + fx().path("server.key") + "' -in '" + fx().path("server.crt") +
           "' -certfile '" + fx().caFile() + "' -passout pass:secret",
       "secret", "CN=localhost", 1, 1, "server"},
      {"a self-signed first certificate",
       "openssl pkcs12 -export -inkey '" + fx().path("ca.key") + "' -in '" + fx().caFile() + "' -passout pass:pw",
       "pw", "CN=Test CA", 1, 1, "server"},
      {"a leaf with an intermediate",
       "cat '" + fx().path("intermediate.crt") + "' '" + fx().caFile() + "' > '" + fx().path("chain.crt") +
           "' && openssl pkcs12 -export -inkey '" + fx().path("leaf.key") + "' -in '" + fx().path("leaf.crt") +
           "' -certfile '" + fx().path("chain.crt") + "' -passout pass:pw",
       "pw", "CN=localhost", 2, 2, "leaf"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::vector<unsigned char> data = pkcs12(c.command);
    // An import writes a new PSE, so the file of the round before is removed first.
    CertificateStoreHndl s = fresh("imported.pse");
    ASSERT_TRUE(s->importPKCS12(data.data(), data.size(), viz::string(c.passphrase, alloc())));
    const std::string path = qorvdirPath("imported.pse");
    EXPECT_EQ(c.chainBlocks, blocks(path, "CERTIFICATE"));
    EXPECT_EQ(c.trustedBlocks, blocks(path, "TRUSTED CERTIFICATE"));
    // The own certificate is asked of a store made after the import, so the checks below rest on
    // what was written to the file.
    CertificateStoreHndl opened = store("imported.pse");
    const CertificateHndl own = opened->getOwnCertificate();
    ASSERT_TRUE(own.is_valid());
    viz::string name(alloc());
    own->getSubject()->getName(name);
    EXPECT_STREQ(c.subject, name.c_str());
    viz::vector<CertificateHndl> none(alloc());
    // With an empty chain the issuers have to come from the PSE. "leaf" shows it: with client.pse
    // and no chain it is refused as incomplete, but here it passes because the import brought its
    // intermediate along.
    EXPECT_TRUE(opened->validateCertificate(certificate(c.validated), none));
  }
  // A wrong passphrase cannot decode the container.
  const std::vector<unsigned char> data = pkcs12(kCases[0].command);
  CertificateStoreHndl s = fresh("imported.pse");
  // A container that cannot be decoded raises, unlike a failing later step, which answers false.
  // No file may be left, since decoding comes before the PSE is written.
  EXPECT_EQ(300008, testsupport::raisedBy([&] {
              s->importPKCS12(data.data(), data.size(), viz::string("wrong", alloc()));
            }).number);
  EXPECT_FALSE(exists(qorvdirPath("imported.pse")));
  // Empty or null input is refused with false instead of an error. The same store is used again
  // after the raised error, so that error must leave it usable.
  EXPECT_FALSE(s->importPKCS12(data.data(), 0, viz::string("secret", alloc())));
  EXPECT_FALSE(s->importPKCS12(nullptr, data.size(), viz::string("secret", alloc())));
}

// A failing step inside the bag loop or the final updates answers false;
// a failed trust update removes the half-written PSE.
TEST_F(ZemCryptoStoreTest, Pkcs12FailingStep) {
  fx().makeIntermediateChain();
  const std::vector<unsigned char> data = pkcs12(
      "cat '" + fx().path("intermediate.crt") + "' '" + fx().caFile() + "' > '" + fx().path("chain.crt") +
      "' && openssl pkcs12 -export -inkey '" + fx().path("leaf.key") + "' -in '" + fx().path("leaf.crt") +
      "' -certfile '" + fx().path("chain.crt") + "' -passout pass:pw");
  struct Case {
    const char* step;
    bool fileStays;
  };
  // The file is removed only where a trust update fails: root key, forward path or trusted-key
  // list. When writing the PSE or its own certificate fails, the file stays and the caller sees
  // just the false answer.
  const Case kCases[] = {{"sec_write_PSE", true},         {"af_pse_update_Certificate", true},
                         {"af_pse_update_PKRoot", false}, {"af_pse_update_FCPath", false},
                         {"af_pse_update_PKList", false}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.step);
    testsupport::CryptoTraceRecorder trace(Diagnose::Trace_Error);
    CertificateStoreHndl s = fresh("failing.pse");
    // Armed after fresh(), so that the import, and not the cleanup before it, meets the failing
    // step.
    testsupport::failNextUpdate(c.step);
    EXPECT_FALSE(s->importPKCS12(data.data(), data.size(), viz::string("pw", alloc())));
    EXPECT_EQ(c.fileStays, exists(qorvdirPath("failing.pse")));
    EXPECT_TRUE(trace.contains("importPKCS12: ")) << trace.text();
    testsupport::failNextUpdate("");
  }
}

TEST_F(ZemCryptoStoreTest, ImportCertFindAndRefusals) {
  CertificateStoreHndl s = fresh("import.pse");
  ASSERT_TRUE(s->createSelfSignedCertificate("CN=importer"));
  const std::vector<unsigned char> ca = testsupport::readFileBytes(fx().path("ca.der"));
  EXPECT_FALSE(s->importCert(ca.data(), ca.size()));  // the PSE is not loaded yet
  // This call is needed for its effect: it opens the PSE, and the import refused just above now
  // succeeds with the same bytes.
  ASSERT_TRUE(s->getOwnCertificate().is_valid());
  EXPECT_TRUE(s->importCert(ca.data(), ca.size()));
  EXPECT_TRUE(s->importCert(ca.data(), ca.size()));  // already there: the library's 27
  const unsigned char garbage[] = {0x30, 0x03, 0x02, 0x01, 0x01};
  EXPECT_FALSE(s->importCert(garbage, sizeof garbage));

  // The CA was added by importCert and is found by its subject. It is self-signed, so the issuer
  // read below is the same name.
  const CertificateHndl found = s->findCertificate("CN=Test CA");
  ASSERT_TRUE(found.is_valid());
  viz::string name(alloc());
  found->getIssuer()->getName(name);
  EXPECT_STREQ("CN=Test CA", name.c_str());
  EXPECT_FALSE(s->findCertificate("CN=nobody").is_valid());
  // Started after the search for "CN=nobody", so the error can only come from the next one. A
  // well-formed name without a match is just empty, while a text that is no name is also traced as
  // an error.
  testsupport::CryptoTraceRecorder trace(Diagnose::Trace_Error);
  EXPECT_FALSE(s->findCertificate("no name").is_valid());
  EXPECT_TRUE(trace.contains("Error during initialization!"));

  viz::string out(alloc());
  EXPECT_FALSE(s->signData("x", 1, out, Provider::SHA256, Provider::SignType{}));
  EXPECT_FALSE(s->verifySignature(out, out, out, Provider::SHA256, Provider::SignType{}));
  try {
    s->exportPKCS12(nullptr, nullptr, "x.p12");
    ADD_FAILURE() << "export is not available";
  } catch (Diagnose::AssertError& e) {
    EXPECT_EQ(1000091, e.error_no());
    e.mark_processed();
  }
  EXPECT_TRUE(s->cleanup());
  // A file that cannot be removed is reported.
  testsupport::CryptoTraceRecorder errors(Diagnose::Trace_Error);
  // The store's name is the key-store directory itself. It exists but cannot be deleted like a
  // file, which brings cleanup to its false answer.
  EXPECT_FALSE(store(testsupport::standinQorvdir().c_str())->cleanup());
  EXPECT_TRUE(errors.contains("cleanup: cannot delete ")) << errors.text();
}

class ZemCryptoValidationTest : public ZemCryptoStoreTest {
 protected:
  // The base SetUp goes first because it loads the libraries that the store opened here needs.
  // Asking for the own certificate opens the PSE; without it every validation would be refused
  // with "PSE is NULL".
  void SetUp() override {
    ZemCryptoStoreTest::SetUp();
    fx().makeIntermediateChain();
    trusting = store("client.pse");  // trusts the test CA
    ASSERT_TRUE(trusting->getOwnCertificate().is_valid());
  }
  CertificateStoreHndl trusting;
};

TEST_F(ZemCryptoValidationTest, ChainsWithTheirResultAndTrace) {
  struct Case {
    const char* name;
    const char* certificate;
    std::vector<const char*> chain;
    bool valid;
    const char* traced;
    Diagnose::TraceLevel level;
  };
  // The order of the chain does not matter because issuers are looked up by name. For "leaf" with
  // {ca, server, intermediate}, the search passes over the first two and takes the intermediate,
  // whose issuer is the trusted CA. A repeated intermediate changes nothing, as the first match is
  // used. "foreign" has its issuer in the chain, but the path ends at a root the PSE does not
  // trust.
  const Case kCases[] = {
      {"issued by the trusted CA", "server", {}, true, nullptr, Diagnose::Trace_Info},
      {"intermediate given", "leaf", {"intermediate"}, true, nullptr, Diagnose::Trace_Info},
      {"chain in any order", "leaf", {"ca", "server", "intermediate"}, true, nullptr, Diagnose::Trace_Info},
      {"a repeat in the chain", "leaf", {"intermediate", "intermediate", "ca"}, true, nullptr, Diagnose::Trace_Info},
      {"incomplete chain", "leaf", {}, false, "Certificate chain incomplete!: ", Diagnose::Trace_Info},
      {"untrusted root", "foreign", {"otherca"}, false, "Chain ends at wrong CA!: ", Diagnose::Trace_Info},
      {"expired", "expired", {"ca"}, false, "Certificate is not valid!: ", Diagnose::Trace_Info},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    testsupport::CryptoTraceRecorder trace(c.level);
    viz::vector<CertificateHndl> chain(alloc());
    for (const char* link : c.chain) chain.push_back(certificate(link));
    EXPECT_EQ(c.valid, trusting->validateCertificate(certificate(c.certificate), chain));
    if (c.traced != nullptr) {
      EXPECT_TRUE(trace.contains(c.traced)) << trace.text();
    }
  }
  // A certificate of another provider has no record of this library; the
  // chain entries of one are passed over.
  {
    testsupport::CryptoTraceRecorder trace(Diagnose::Trace_Error);
    viz::vector<CertificateHndl> none(alloc());
    EXPECT_FALSE(trusting->validateCertificate(testsupport::pemCertificate(fx().path("server.crt")), none));
    EXPECT_TRUE(trace.contains("Certificate of another provider!"));
    viz::vector<CertificateHndl> foreignChain(alloc());
    // This is the right intermediate for "leaf", but it was read by another provider. It is passed
    // over, and the path stays incomplete as if no chain were given.
    foreignChain.push_back(testsupport::pemCertificate(fx().path("intermediate.crt")));
    EXPECT_FALSE(trusting->validateCertificate(certificate("leaf"), foreignChain));
  }
  // A PSE without any trusted key has no root key.
  CertificateStoreHndl bare = fresh("bare.pse");
  // The container holds the server's key and certificate without the CA, so the import finds
  // nothing to trust. The PSE opens normally, and the lack shows only when a certificate is
  // validated.
  const std::vector<unsigned char> data = pkcs12("openssl pkcs12 -export -inkey '" + fx().path("server.key") +
                                                 "' -in '" + fx().path("server.crt") + "' -passout pass:pw");
  ASSERT_TRUE(bare->importPKCS12(data.data(), data.size(), viz::string("pw", alloc())));
  CertificateStoreHndl opened = store("bare.pse");
  ASSERT_TRUE(opened->getOwnCertificate().is_valid());
  testsupport::CryptoTraceRecorder trace(Diagnose::Trace_Warning);
  viz::vector<CertificateHndl> none(alloc());
  EXPECT_FALSE(opened->validateCertificate(certificate("server"), none));
  EXPECT_TRUE(trace.contains("No Rootkey available!: ")) << trace.text();
}

// The library vouches for the path to the trusted CA; the certificate must
// also be an end entity meant for client authentication.
TEST_F(ZemCryptoValidationTest, OnlyClientCertificatesValidate) {
  fx().makeClientCases();
  const viz::vector<CertificateHndl> none(alloc());
  for (const testsupport::TlsFixtures::ClientCase& c : testsupport::TlsFixtures::clientCases()) {
    SCOPED_TRACE(c.name);
    testsupport::CryptoTraceRecorder trace(Diagnose::Trace_Info);
    EXPECT_EQ(c.client, trusting->validateCertificate(certificate(c.name), none));
    // The text must appear exactly when the certificate is refused. This ties a refusal to the
    // certificate's use and not to a broken path.
    EXPECT_EQ(!c.client, trace.contains("Not a client certificate: ")) << trace.text();
  }
}

// Eight threads run ten validations each, 80 in all, alternating by (i + round) % 2: thread 0
// starts with the good leaf, thread 1 with the foreign certificate. Accepted and refused paths
// thus overlap on one store, and a result leaking from one validation into another would be
// counted in `wrong`.
TEST_F(ZemCryptoValidationTest, ConcurrentValidationsOnOneStore) {
  const CertificateHndl leaf = certificate("leaf"), intermediate = certificate("intermediate");
  const CertificateHndl foreign = certificate("foreign");
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    // `i` is copied because the loop changes it while the thread runs. The rest is captured by
    // reference and stays alive until the joins below.
    threads.emplace_back([&, i] {
      viz::vector<CertificateHndl> chain(alloc());
      chain.push_back(intermediate);
      for (int round = 0; round < 10; ++round) {
        const bool good = (i + round) % 2 == 0;
        if (trusting->validateCertificate(good ? leaf : foreign, chain) != good) ++wrong;
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(0, wrong.load());
}

}  // namespace
}  // namespace ZemCrypto
}  // namespace X509
}  // namespace Crypto
