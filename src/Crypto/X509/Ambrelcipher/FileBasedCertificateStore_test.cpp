/*
 * Runs the store against the library that testsupport loads, with real files in that library's
 * directory and the openssl tool as a second reader. Stores that need a clean start come from
 * fresh(), which removes a file left by an earlier run. Since many calls answer only true or
 * false, trace recorders show which branch gave the answer. A second store object on the same file
 * is used where the point is what reached the disk and not what the first object remembers.
 */
#include "Crypto/X509/Ambrelcipher/FileBasedCertificateStore.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Crypto/Common/Allocator.hpp"
#include "Crypto/Common/Buffer.hpp"
#include "Crypto/Provider/AmbrelcipherProvider.hpp"
#include "testsupport/Crypto/AmbrelcipherStandin.hpp"
#include "testsupport/Crypto/SharedTlsFixtures.hpp"
#include "testsupport/Crypto/TraceRecorder.hpp"
#include "testsupport/TopicTraceRecorder.hpp"
#include "viz/base/stdexcept.hpp"

namespace Crypto {
namespace X509 {
namespace Ambrelcipher {
namespace {

using testsupport::readFileBytes;

// SetUp() loads the library before it makes the provider, and dir is what the expected paths are
// built from. If the library is missing, the assertion leaves SetUp() and gtest skips the test
// body, so tests can use provider and dir without checks.
class AmbrelcipherStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    lib = testsupport::loadStandin();
    ASSERT_NE(nullptr, lib);
    provider.reset(new Provider::AmbrelcipherProvider(Crypto::getAllocator()));
    dir = testsupport::standinQorvdir();
  }
  // A store for `name`, its file removed first.
  CertificateStoreHndl fresh(const std::string& name) {
    // The store is made first because cleanup() needs the placed path. A file left over would make
    // createSelfSignedCertificate() return false, and the import test uses one name for several
    // rounds.
    CertificateStoreHndl store =
        CertificateStore::createInstance(Provider::TypeAmbrelcipher, name.c_str(), Crypto::getAllocator());
    if (store.is_valid()) store->cleanup();
    return store;
  }
  CertificateHndl load(const std::string& name) {
    const auto der = readFileBytes(fixtures().path(name + ".der"));
    return provider->X509FromDER(der.data(), der.size());
  }
  testsupport::SharedTlsFixtures& fixtures() { return testsupport::sharedTlsFixtures(); }
  // The handle must be valid, since it is dereferenced. The name is returned as a copy because
  // text ends with this call.
  std::string subjectOf(const CertificateHndl& c) {
    viz::string text(Crypto::getAllocator());
    c->getSubject()->getName(text);
    return text.c_str();
  }
  bool fileExists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

  Provider::AmbrelcipherLib* lib = nullptr;
  std::unique_ptr<Provider::AmbrelcipherProvider> provider;
  std::string dir;
};

// Checks the constructor's naming rule through getStoreName(). The empty name is its edge: it is
// neither absolute nor a "#" name, so it is treated as relative, and the directory and "/" are put
// before nothing.
TEST_F(AmbrelcipherStoreTest, StoreNamePlacement) {
  struct Case {
    const char* given;
    std::string expected;
  };
  const Case kCases[] = {{"x.pse", dir + "/x.pse"},
                         {"sub/x.pse", dir + "/sub/x.pse"},
                         {"/tmp/x.pse", "/tmp/x.pse"},
                         {"#x", "#x"},
                         {"", dir + "/"}};
  for (const Case& c : kCases) {
    const CertificateStoreHndl store =
        CertificateStore::createInstance(Provider::TypeAmbrelcipher, c.given, Crypto::getAllocator());
    ASSERT_TRUE(store.is_valid()) << c.given;
    EXPECT_EQ(c.expected, store->getStoreName().c_str()) << c.given;
  }
}

TEST_F(AmbrelcipherStoreTest, OpenOfAMissingFile) {
  const CertificateStoreHndl store = fresh("missing.pse");
  try {
    store->open();
    FAIL() << "opened";
  } catch (viz::runtime_error& e) {
    e.mark_processed();
    // Return code 23 supplies the bracketed text, and open() joins it to the path without a space.
    EXPECT_NE(std::string::npos,
              std::string(e.what()).find("Could not load PSE File " + dir + "/missing.pse(security profile not found)"))
        << e.what();
  }
  EXPECT_FALSE(store->getOwnCertificate().is_valid());  // the failure becomes an empty handle
}

TEST_F(AmbrelcipherStoreTest, SelfSignedCreation) {
  const CertificateStoreHndl store = fresh("selfsigned.pse");
  const std::string path = dir + "/selfsigned.pse";
  testsupport::CryptoTraceRecorder recorder(Diagnose::Trace_Debug);
  ASSERT_TRUE(store->createSelfSignedCertificate("CN=ZemCryptoAcceptor"));
  const CertificateHndl own = store->getOwnCertificate();
  ASSERT_TRUE(own.is_valid());
  EXPECT_EQ("CN=ZemCryptoAcceptor", subjectOf(own));
  EXPECT_TRUE(*own->getSubject() == *own->getIssuer());
  struct stat st {};
  ASSERT_EQ(0, ::stat(path.c_str(), &st));
  // The mask 0777 drops the file type bits from st_mode. What is left must be read and write for
  // the owner alone, since the file holds the private key.
  EXPECT_EQ(0600u, st.st_mode & 0777);
  // The file is PEM the openssl tool reads: an RSA-2048 key and a
  // self-signed v3 certificate signed with SHA-256.
  fixtures().run("openssl pkey -in '" + path + "' -noout -text | grep -q '2048 bit'");
  fixtures().run("openssl x509 -in '" + path + "' -noout -text | grep -q 'Version: 3'");
  fixtures().run("openssl x509 -in '" + path + "' -noout -text | grep -q 'sha256WithRSAEncryption'");

  // On an open store: false at once.
  EXPECT_FALSE(store->createSelfSignedCertificate("CN=other"));
  EXPECT_TRUE(recorder.contains("createSelfSignedCertificate: store already opened"));
  // Over an existing file: false, and the store is left open.
  const CertificateStoreHndl again =
      CertificateStore::createInstance(Provider::TypeAmbrelcipher, "selfsigned.pse", Crypto::getAllocator());
  // The second object starts with a null m_PSE, so it passes the first check and its own open()
  // finds the file. This is a different way to false than the one taken just above.
  EXPECT_FALSE(again->createSelfSignedCertificate("CN=other"));
  EXPECT_TRUE(recorder.contains("createSelfSignedCertificate: PSE store " + path + " already exists!"));
  EXPECT_NE(nullptr, static_cast<FileBasedCertificateStore&>(*again).getProfile());
  EXPECT_EQ("CN=ZemCryptoAcceptor", subjectOf(again->getOwnCertificate()));
}

// The archives aim at the different ways through importPKCS12(): full.p12 holds key, certificate
// and CA, nochain.p12 lacks the CA and needs the "-a" retry, and nokey.p12 lacks the key and needs
// the "-n" retry. The wrong passphrase matches neither bit pattern and ends in the plain failure.
TEST_F(AmbrelcipherStoreTest, Pkcs12Imports) {
  const std::string key = fixtures().path("server.key"), crt = fixtures().path("server.crt");
  fixtures().run("openssl pkcs12 -export -inkey '" + key + "' -in '" + crt + "' -certfile '" + fixtures().caFile() +
                 "' -passout pass:secret -out '" + fixtures().path("full.p12") + "'");
  fixtures().run("openssl pkcs12 -export -inkey '" + key + "' -in '" + crt + "' -passout pass:secret -out '" +
                 fixtures().path("nochain.p12") + "'");
  fixtures().run("openssl pkcs12 -export -nokeys -in '" + crt + "' -certfile '" + fixtures().caFile() +
                 "' -passout pass:secret -out '" + fixtures().path("nokey.p12") + "'");
  struct Case {
    const char* file;
    const char* passphrase;
    bool imported;
    // Null means that no text is checked; it does not assert that the import went without a retry.
    const char* retryTrace;
  };
  const Case kCases[] = {
      {"full.p12", "secret", true, nullptr},
      {"nochain.p12", "secret", true, "importing invalid certificate (or chain)!"},
      {"nokey.p12", "secret", true, "importing certificate without private key!"},
      {"full.p12", "wrong", false, "import certificate failed: "},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.file);
    // Each round starts without the file, so a certificate imported by the round before cannot
    // satisfy the checks.
    const CertificateStoreHndl store = fresh("imported.pse");
    const auto data = readFileBytes(fixtures().path(c.file));
    testsupport::CryptoTraceRecorder recorder(Diagnose::Trace_Debug);
    const viz::string passphrase(c.passphrase, Crypto::getAllocator());
    EXPECT_EQ(c.imported, store->importPKCS12(data.data(), data.size(), passphrase));
    if (c.retryTrace != nullptr) {
      EXPECT_TRUE(recorder.contains(c.retryTrace)) << recorder.text();
    }
    if (c.imported) {
      // importPKCS12() works on the file and leaves m_PSE alone. getOwnCertificate() then opens
      // the store, which also shows that the imported file can be loaded.
      const CertificateHndl own = store->getOwnCertificate();
      ASSERT_TRUE(own.is_valid());
      EXPECT_EQ("CN=localhost", subjectOf(own));
    }
  }
  // No length given: refused instead of trusting the data's own header.
  const CertificateStoreHndl store = fresh("imported.pse");
  const auto data = readFileBytes(fixtures().path("full.p12"));
  // The data and the passphrase are good, so the zero length alone must cause the refusal.
  EXPECT_FALSE(store->importPKCS12(data.data(), 0, viz::string("secret", Crypto::getAllocator())));
  EXPECT_FALSE(store->importPKCS12(nullptr, 10));
}

TEST_F(AmbrelcipherStoreTest, Pkcs12Export) {
  const CertificateStoreHndl store = fresh("export.pse");
  ASSERT_TRUE(store->createSelfSignedCertificate("CN=exported"));
  // fresh() removes only the PSE file, so the export target is removed separately: an existing one
  // makes the export fail, as the second call shows.
  const std::string target = dir + "/export.p12";
  ::unlink(target.c_str());
  EXPECT_TRUE(store->exportPKCS12("", "p12pin", target.c_str()));
  fixtures().run("openssl pkcs12 -in '" + target + "' -passin pass:p12pin -nokeys | grep -q 'subject=CN = exported'");
  testsupport::CryptoTraceRecorder recorder(Diagnose::Trace_Info);
  EXPECT_FALSE(store->exportPKCS12("", "p12pin", target.c_str()));
  EXPECT_TRUE(recorder.contains("Export PKCS12 failed (FILE_ALREADY_EXISTS)"));
  ::unlink(target.c_str());
}

TEST_F(AmbrelcipherStoreTest, ImportCertFindAndCleanup) {
  const CertificateStoreHndl store = fresh("trust.pse");
  // importCert() and findCertificate() use m_PSE as it stands, and nothing calls open() on this
  // store, so the steps below rest on the creation leaving it open.
  ASSERT_TRUE(store->createSelfSignedCertificate("CN=trust owner"));
  testsupport::CryptoTraceRecorder recorder(Diagnose::Trace_Info);
  const unsigned char garbage[] = {1, 2, 3};
  EXPECT_FALSE(store->importCert(garbage, sizeof garbage));
  // -1 is neither 0 nor 27, the two codes importCert() takes as success.
  EXPECT_TRUE(recorder.contains("could not import certificate! (rc=-1)"));
  recorder.clear();
  {
    testsupport::CryptoTraceRecorder interface(Diagnose::Trace_Interface);
    store->importCert(garbage, sizeof garbage);
    EXPECT_TRUE(interface.contains("FileBasedCertificateStore::importCert")) << interface.text();
    EXPECT_TRUE(interface.contains("Arg length = 3"));
    EXPECT_TRUE(interface.contains("Arg this->m_PSE = 0x"));
  }
  const auto ca = readFileBytes(fixtures().path("ca.der"));
  EXPECT_TRUE(store->importCert(ca.data(), ca.size()));
  EXPECT_TRUE(store->importCert(ca.data(), ca.size()));  // already there: still true
  const CertificateHndl found = store->findCertificate("CN=Test CA");
  ASSERT_TRUE(found.is_valid());
  EXPECT_EQ("CN=Test CA", subjectOf(found));
  EXPECT_FALSE(store->findCertificate("CN=nobody").is_valid());
  EXPECT_FALSE(store->findCertificate("no distinguished name").is_valid());
  EXPECT_TRUE(recorder.contains("could not find certificate!"));

  // The certificate was written to the file: a new store sees it.
  const CertificateStoreHndl reopened =
      CertificateStore::createInstance(Provider::TypeAmbrelcipher, "trust.pse", Crypto::getAllocator());
  // Needed here, as findCertificate() does not open the store itself and a new object starts with
  // a null m_PSE.
  reopened->open();
  EXPECT_TRUE(reopened->findCertificate("CN=Test CA").is_valid());
  viz::vector<CertificateHndl> listed(Crypto::getAllocator());
  listed.push_back(found);
  EXPECT_TRUE(static_cast<FileBasedCertificateStore&>(*reopened).getProfile() != nullptr);

  const std::string path = dir + "/trust.pse";
  EXPECT_TRUE(store->cleanup());
  EXPECT_FALSE(fileExists(path));
  EXPECT_TRUE(store->cleanup());  // already gone
  // A name that cannot be removed (a directory) is reported.
  const CertificateStoreHndl directory =
      CertificateStore::createInstance(Provider::TypeAmbrelcipher, dir.c_str(), Crypto::getAllocator());
  // This needs dir to be an absolute path, so that the name is used unchanged. unlink() refuses a
  // directory with an error other than ENOENT, which cleanup() answers with false.
  EXPECT_FALSE(directory->cleanup());
  EXPECT_TRUE(fileExists(dir));
}

TEST_F(AmbrelcipherStoreTest, SignAndVerifyData) {
  const CertificateStoreHndl store = fresh("signer.pse");
  ASSERT_TRUE(store->createSelfSignedCertificate("CN=signer"));
  const char data[] = "data to be signed";
  viz::string signature(Crypto::getAllocator());
  testsupport::AmbcTraceRecorder recorder(Diagnose::Trace_Debug);
  // sizeof data is 18 with the closing zero, so 17 bytes are signed. They must match clear below,
  // which is built from the same text without the zero.
  ASSERT_TRUE(store->signData(data, sizeof data - 1, signature, Provider::SHA256, Provider::RSA));
  // An RSA signature is as long as the modulus: 2048 bits are 256 bytes.
  EXPECT_EQ(256u, signature.size());
  EXPECT_TRUE(recorder.contains("[vazedizuruzo|VokSignEx] scheme=\"PKCS1-V1.5\", digest=\"SHA256\""));
  const viz::string clear(data, Crypto::getAllocator()), signer("CN=signer", Crypto::getAllocator());
  EXPECT_TRUE(store->verifySignature(signature, clear, signer, Provider::SHA256, Provider::RSA));
  EXPECT_TRUE(recorder.contains("verifySignature: Signature is valid"));
  const viz::string other("other data", Crypto::getAllocator());
  // The false results here have different causes that only the trace tells apart: first the text
  // differs from what was signed, then the signer's name is not found.
  EXPECT_FALSE(store->verifySignature(signature, other, signer, Provider::SHA256, Provider::RSA));
  EXPECT_TRUE(recorder.contains("verifySignature: Signer not OK"));
  const viz::string nobody("CN=nobody", Crypto::getAllocator());
  EXPECT_FALSE(store->verifySignature(signature, clear, nobody, Provider::SHA256, Provider::RSA));
  EXPECT_TRUE(recorder.contains("verifySignature: Unknown Signer"));

  // MD5 signs with SHA-1; SHA-384 with SHA-384; DSA names the DSA scheme.
  recorder.clear();
  EXPECT_TRUE(store->signData(data, sizeof data - 1, signature, Provider::MD5, Provider::RSA));
  EXPECT_TRUE(recorder.contains("digest=\"SHA1\""));
  EXPECT_TRUE(store->signData(data, sizeof data - 1, signature, Provider::SHA384, Provider::RSA));
  EXPECT_TRUE(recorder.contains("digest=\"SHA384\""));
  EXPECT_FALSE(store->signData(data, sizeof data - 1, signature, Provider::SHA256, Provider::DSA));
  EXPECT_TRUE(recorder.contains("scheme=\"DSA\""));
  EXPECT_TRUE(recorder.contains("Invalid or unknown signature algorithm!"));
  // Before the DSA call the string held the SHA-384 signature, so an empty one shows that the
  // failed call leaves no old signature behind.
  EXPECT_TRUE(signature.empty());
}

TEST_F(AmbrelcipherStoreTest, SignAnotherStore) {
  const CertificateStoreHndl signer = fresh("issuer.pse");
  ASSERT_TRUE(signer->createSelfSignedCertificate("CN=issuing store"));
  const CertificateStoreHndl leaf = fresh("leaf.pse");
  ASSERT_TRUE(leaf->createSelfSignedCertificate("CN=leaf store"));
  testsupport::AmbcTraceRecorder recorder(Diagnose::Trace_Debug);
  ASSERT_TRUE(signer->signCertificate(*leaf));
  // validTo reads as year, month, day, hour, minute and second: 2038-01-01 02:00:01 UTC. The
  // search for 2038 further down finds that year in the stored certificate.
  EXPECT_TRUE(recorder.contains("usage=\"SERVER\", validTo=\"20380101020001Z\", hash=\"SHA256\""))
      << recorder.text();
  // The leaf store was opened again and knows its issuer; a new look at
  // its file shows the new issuer.
  EXPECT_TRUE(leaf->findCertificate("CN=issuing store").is_valid());
  // A new object has no own certificate cached, so getOwnCertificate() must go to the file; one
  // cached in leaf could still be the certificate from before the signing.
  const CertificateStoreHndl reread =
      CertificateStore::createInstance(Provider::TypeAmbrelcipher, "leaf.pse", Crypto::getAllocator());
  const CertificateHndl own = reread->getOwnCertificate();
  ASSERT_TRUE(own.is_valid());
  viz::string issuer(Crypto::getAllocator());
  own->getIssuer()->getName(issuer);
  EXPECT_STREQ("CN=issuing store", issuer.c_str());
  viz::string validity(Crypto::getAllocator());
  own->getValidity(validity);
  EXPECT_NE(std::string::npos, std::string(validity.c_str()).find("2038")) << validity.c_str();
  // A signer without an own certificate signs nothing.
  const CertificateStoreHndl empty = fresh("empty.pse");
  // fresh() left no file and nothing was created since, so this signer has no own certificate to
  // load.
  EXPECT_FALSE(empty->signCertificate(*leaf));
}

TEST_F(AmbrelcipherStoreTest, CertificateListAppends) {
  const CertificateStoreHndl store = fresh("list.pse");
  ASSERT_TRUE(store->createSelfSignedCertificate("CN=listed"));
  const auto ca = readFileBytes(fixtures().path("ca.der"));
  ASSERT_TRUE(store->importCert(ca.data(), ca.size()));
  CertificateStoreImpl impl(Crypto::getAllocator());
  viz::vector<CertificateHndl> list(Crypto::getAllocator());
  // An entry put in beforehand shows that getCertificateList() appends and does not clear the
  // list.
  list.push_back(load("server"));
  testsupport::CryptoTraceRecorder recorder(Diagnose::Trace_Warning);
  EXPECT_TRUE(impl.getCertificateList(static_cast<FileBasedCertificateStore&>(*store).getProfile(), list));
  // The one held before, then the own certificate (also trusted) and the CA.
  ASSERT_EQ(4u, list.size());
  // One entry held before, two for the own certificate and one for the CA make 4, so the CA stands
  // at index 3.
  EXPECT_EQ("CN=localhost", subjectOf(list[0]));
  EXPECT_EQ("CN=listed", subjectOf(list[1]));
  EXPECT_EQ("CN=Test CA", subjectOf(list[3]));
  EXPECT_TRUE(recorder.contains("getCertificateList VokEnumCertificateList: got rc="));
}

// Gives each test a store that holds the test CA as trusted, so that a certificate issued by that
// CA can validate. The store must stay open, since validateCertificate() passes m_PSE on as it
// stands.
class AmbrelcipherValidationTest : public AmbrelcipherStoreTest {
 protected:
  void SetUp() override {
    AmbrelcipherStoreTest::SetUp();
    // An assertion that fails in the base SetUp() returns from that function alone, so this one
    // must stop by itself and not go on without a library.
    if (HasFatalFailure()) return;
    store = fresh("validation.pse");
    ASSERT_TRUE(store->createSelfSignedCertificate("CN=validator"));
    const auto ca = readFileBytes(fixtures().path("ca.der"));
    ASSERT_TRUE(store->importCert(ca.data(), ca.size()));
  }
  CertificateStoreHndl store;
};

// Validation checks the dates before the trust, and the certificates stop at different points:
// server passes both, expired ends at the dates, and foreign gets past the dates but has no
// trusted issuer here.
TEST_F(AmbrelcipherValidationTest, TrustedExpiredAndUntrusted) {
  const viz::vector<CertificateHndl> none(Crypto::getAllocator());
  testsupport::CryptoTraceRecorder recorder(Diagnose::Trace_Info);
  EXPECT_TRUE(store->validateCertificate(load("server"), none));
  EXPECT_TRUE(recorder.contains("Certificate verification succeeded!"));
  EXPECT_TRUE(recorder.contains("Certificate verification result: ok"));

  recorder.clear();
  EXPECT_FALSE(store->validateCertificate(load("expired"), none));
  EXPECT_TRUE(recorder.contains("Certificate not valid! (VokCheckCertificateValidity: "));
  EXPECT_FALSE(recorder.contains("Certificate verification failed!"));  // the trust step never ran

  recorder.clear();
  EXPECT_FALSE(store->validateCertificate(load("foreign"), none));
  EXPECT_TRUE(recorder.contains("Certificate verification failed!"));

  // The chain given brings the missing issuer, but not the trust.
  viz::vector<CertificateHndl> chain(Crypto::getAllocator());
  chain.push_back(load("otherca"));
  EXPECT_FALSE(store->validateCertificate(load("foreign"), chain));
  EXPECT_FALSE(store->validateCertificate(CertificateHndl(), none));
}

// The library vouches for the path to the trusted CA; the certificate must
// also be an end entity meant for client authentication.
TEST_F(AmbrelcipherValidationTest, OnlyClientCertificatesValidate) {
  // Must come before the loop, which loads a .der file for each case by its name.
  fixtures().makeClientCases();
  const viz::vector<CertificateHndl> none(Crypto::getAllocator());
  for (const testsupport::TlsFixtures::ClientCase& c : testsupport::TlsFixtures::clientCases()) {
    SCOPED_TRACE(c.name);
    testsupport::CryptoTraceRecorder recorder(Diagnose::Trace_Info);
    EXPECT_EQ(c.client, store->validateCertificate(load(c.name), none));
    // Ties the refusal to its cause: the trace must appear for each refused certificate and be
    // absent for each accepted one, so a refusal for another reason fails the test.
    EXPECT_EQ(!c.client, recorder.contains("Not a client certificate: ")) << recorder.text();
  }
}

// The result text is asked for with detail 2 at full debug, 0 from Info
// to debug, and not at all below Info.
TEST_F(AmbrelcipherValidationTest, ResultTextByTraceLevel) {
  const viz::vector<CertificateHndl> none(Crypto::getAllocator());
  const CertificateHndl server = load("server");
  struct Case {
    Diagnose::TraceLevel level;
    const char* asked;  // null: not asked
  };
  const Case kCases[] = {{Diagnose::Trace_FullDebug, "detail=2"},
                         {Diagnose::Trace_Debug, "detail=0"},
                         {Diagnose::Trace_Info, "detail=0"},
                         {Diagnose::Trace_Warning, nullptr}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.level);
    // Two recorders listen to two topics: the level of TRACE_CRYPTO is what varies, while
    // TRACE_AMBC stays at debug so that the library call can be seen in each row.
    testsupport::TopicTraceRecorder crypto({&TRACE_CRYPTO}, c.level);
    testsupport::TopicTraceRecorder ambc({&TRACE_AMBC}, Diagnose::Trace_Debug);
    EXPECT_TRUE(store->validateCertificate(server, none));
    if (c.asked != nullptr) {
      EXPECT_TRUE(ambc.contains(std::string("[vazedizuruzo|VokCertificateVerificationResultGetResultText] ") + c.asked))
          << ambc.text();
    } else {
      EXPECT_FALSE(ambc.contains("VokCertificateVerificationResultGetResultText"));
    }
  }
}

TEST_F(AmbrelcipherValidationTest, ConcurrentValidations) {
  const CertificateHndl server = load("server"), foreign = load("foreign");
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    // i is captured by value because the loop goes on changing it while the thread runs. The rest
    // is captured by reference, which holds because the threads are joined before those locals
    // end.
    threads.emplace_back([&, i] {
      const viz::vector<CertificateHndl> none(Crypto::getAllocator());
      for (int round = 0; round < 5; ++round) {
        // Each thread alternates between the two certificates, and neighbours start with different
        // ones: thread 0 takes server in rounds 0, 2 and 4, thread 1 in rounds 1 and 3. So 20 of
        // the 40 validations are expected to succeed, and a result mixed up between threads is
        // counted as a failure.
        const bool trusted = (i + round) % 2 == 0;
        if (store->validateCertificate(trusted ? server : foreign, none) != trusted) failures.fetch_add(1);
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(0, failures.load());
}

}  // namespace
}  // namespace Ambrelcipher
}  // namespace X509
}  // namespace Crypto
