/*
 * Checks the library-backed certificate, principal and public key against certificate files from
 * the shared TLS fixtures. The fixture class loads the library, then the provider, which turns DER
 * files into certificate handles. Expected encodings, fingerprints and signatures come from the
 * openssl tool, so they do not depend on the code under test. Other cases build their input by
 * hand or make allocations fail, to reach name entries, DNS names and memory errors that ordinary
 * certificates do not show.
 */
#include "Crypto/X509/Ambrelcipher/Certificate.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "BasisClient/Diagnose/Assert.hpp"
#include "Crypto/Common/Allocator.hpp"
#include "Crypto/Common/Buffer.hpp"
#include "Crypto/Common/Tracing.hpp"
#include "Crypto/Provider/AmbrelcipherProvider.hpp"
#include "testsupport/BlockCountingAllocator.hpp"
#include "testsupport/Crypto/AmbrelcipherStandin.hpp"
#include "testsupport/Crypto/SharedTlsFixtures.hpp"
#include "testsupport/Crypto/TraceRecorder.hpp"
#include "viz/base/new.hpp"
#include "viz/base/stdexcept.hpp"

namespace Crypto {
namespace X509 {
namespace Ambrelcipher {
namespace {

using testsupport::readFileBytes;
testsupport::SharedTlsFixtures& fixtures() { return testsupport::sharedTlsFixtures(); }
const auto readFile = readFileBytes;

// Gives each test its own provider over the loaded library. SetUp loads the library first and
// stops the test if that fails, because the objects made later work through it.
class AmbrelcipherCertificateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    lib = testsupport::loadStandin();
    ASSERT_NE(nullptr, lib);
    provider.reset(new Provider::AmbrelcipherProvider(Crypto::getAllocator()));
  }
  // Reads a fixture by its base name, so "server" means server.der. Several tests use the handle
  // without testing it, so the file must exist and decode.
  CertificateHndl load(const std::string& name) {
    const auto der = readFile(fixtures().path(name + ".der"));
    return provider->X509FromDER(der.data(), der.size());
  }
  std::string name(const PrincipalHndl& principal) {
    viz::string text(Crypto::getAllocator());
    principal->getName(text);
    return text.c_str();
  }

  Provider::AmbrelcipherLib* lib = nullptr;
  std::unique_ptr<Provider::AmbrelcipherProvider> provider;
};

TEST_F(AmbrelcipherCertificateTest, SubjectAndIssuer) {
  const CertificateHndl server = load("server");
  ASSERT_TRUE(server.is_valid());
  // Two requests for the subject are made on purpose, to tell object identity from equality in the
  // checks below.
  const PrincipalHndl subject = server->getSubject(), again = server->getSubject(), issuer = server->getIssuer();
  ASSERT_TRUE(subject.is_valid() && again.is_valid() && issuer.is_valid());
  EXPECT_EQ("CN=localhost", name(subject));
  EXPECT_EQ("CN=Test CA", name(issuer));
  // Each call makes a new principal, yet the two compare equal, so the comparison cannot rest on
  // object addresses.
  EXPECT_NE(subject.get(), again.get());
  EXPECT_TRUE(*subject == *again);
  EXPECT_FALSE(*subject == *issuer);
  EXPECT_EQ(Provider::TypeAmbrelcipher, subject->getType());
  // The issuer of the server is the subject of the CA.
  EXPECT_TRUE(*issuer == *load("ca")->getSubject());
}

TEST_F(AmbrelcipherCertificateTest, CommonNames) {
  viz::allocator& a = Crypto::getAllocator();
  // The subject has two common names and the first entry wins. The certificate handle is a
  // temporary here; the returned string is separate and outlives it.
  const viz::smart_ptr<viz::string> two = load("twocn")->getSubject()->getCommonName(a);
  ASSERT_NE(nullptr, two.get());
  EXPECT_STREQ("first", two->c_str());
  // No common name gives a null pointer, not an empty string, while the full name is still
  // available.
  EXPECT_EQ(nullptr, load("nocn")->getSubject()->getCommonName(a).get());
  EXPECT_EQ("O=No common name", name(load("nocn")->getSubject()));
}

// An entry whose OID is a prefix of the common-name OID (or empty) is
// another attribute; only the exact OID names the common name. The list is
// laid out by hand as the library hands it over.
TEST_F(AmbrelcipherCertificateTest, ShortOidIsNoCommonName) {
  // These two bytes are the start of the three-byte common-name OID. A comparison over the entry's
  // own length would match after 2 bytes, or after 0 for the empty OID, and return "evil".
  static const unsigned char kShortOid[] = {0x55, 0x04};
  static const unsigned char kCnOid[] = {0x55, 0x04, 0x03};
  static const unsigned char kEvil[] = {'e', 'v', 'i', 'l'};
  static const unsigned char kReal[] = {'r', 'e', 'a', 'l'};
  // Zeroed memory leaves next null, so the last entry ends the list without further work. The
  // fixed value length of 4 fits both "evil" and "real".
  auto entry = [](const unsigned char* oid, std::uint32_t oidLength, const unsigned char* value) {
    auto* e = static_cast<AmbrelcipherRAW::CertEntry*>(std::calloc(1, sizeof(AmbrelcipherRAW::CertEntry)));
    e->oid_len = oidLength;
    e->oid_ptr = oid;
    e->value_ptr = value;
    e->value_len = 4;
    return e;
  };
  auto* list = static_cast<AmbrelcipherRAW::CertEntryList*>(std::calloc(1, sizeof(AmbrelcipherRAW::CertEntryList)));
  // Has to equal the number of entries chained below.
  list->size = 3;
  list->entryType = AmbrelcipherRAW::CERT_SUBJECT;
  list->firstentry = entry(kShortOid, 2, kEvil);
  list->firstentry->next = entry(nullptr, 0, kEvil);
  list->firstentry->next->next = entry(kCnOid, 3, kReal);
  // Offsets of the fields the client reads, as the library lays them out.
  const auto* bytes = reinterpret_cast<const unsigned char*>(list->firstentry->next->next);
  // Copied out of the raw bytes at offsets 12 and 32 instead of read through the fields, so a
  // changed structure layout fails here.
  std::uint32_t oidLength = 0, valueLength = 0;
  std::memcpy(&oidLength, bytes + 12, 4);
  std::memcpy(&valueLength, bytes + 32, 4);
  EXPECT_EQ(3u, oidLength);
  EXPECT_EQ(4u, valueLength);

  const CertificateHndl server = load("server");
  PrincipalHndl principal;
  // The principal takes over the list, so the test does not free it. The name object belongs to
  // the server certificate, which is passed along to be kept alive.
  new (principal, Crypto::getAllocator(), sizeof(Principal))
      Principal(*lib, list, lib->aux_get_subject_of_Certificate(static_cast<Certificate&>(*server).getHandle()),
                server, Crypto::getAllocator());
  const viz::smart_ptr<viz::string> cn = principal->getCommonName(Crypto::getAllocator());
  ASSERT_NE(nullptr, cn.get());
  // The matching entry is third, so the search has to step past both wrong ones and not stop at
  // the first mismatch.
  EXPECT_STREQ("real", cn->c_str());
  EXPECT_EQ(list, principal->getHandle());
}

TEST_F(AmbrelcipherCertificateTest, DnsNamesOnly) {
  viz::allocator& a = Crypto::getAllocator();
  viz::vector<char*> names(a);
  char kept[] = "kept";
  names.push_back(kept);  // the caller's: emptied, not freed
  load("server")->getDNSNames(a, names);
  ASSERT_EQ(2u, names.size());
  EXPECT_STREQ("localhost", names[0]);
  EXPECT_STREQ("alias.test", names[1]);
  // The strings come from the allocator given to the call, and the caller has to return them to
  // it.
  for (char* n : names) a.deallocate(n);
  // The vector still holds the two pointers just freed. The call drops old contents without
  // following them, so reusing the vector is fine and a certificate without DNS names leaves it
  // empty.
  load("nocn")->getDNSNames(a, names);
  EXPECT_TRUE(names.empty());
}

TEST_F(AmbrelcipherCertificateTest, ANulInsideADnsNameIsKeptVisible) {
  // dNSName "localhost\0.evil" and "ok.test": cut at its zero byte the first
  // would read "localhost".
  testsupport::SharedTlsFixtures& fx = fixtures();
  // The certificate is made once and reused when the file is already in the fixture directory.
  if (!std::ifstream(fx.path("nulsan.der")).good()) {
    // The stream is a temporary that closes at the end of this statement, so the configuration is
    // fully written before openssl reads it.
    std::ofstream(fx.path("nulsan.cnf"))
        << "[req]\ndistinguished_name=d\n[d]\n[e]\nsubjectAltName=DER:30:1a:82:0f:6c:6f:63:61:6c:68:6f:73:74:"
           "00:2e:65:76:69:6c:82:07:6f:6b:2e:74:65:73:74\n";
    fx.run("openssl req -x509 -key '" + fx.pooledKey("nulsan") + "' -days 2 -subj '/CN=localhost' -config '" +
           fx.path("nulsan.cnf") + "' -extensions e -outform DER -out '" + fx.path("nulsan.der") + "'");
  }
  viz::allocator& a = Crypto::getAllocator();
  viz::vector<char*> names(a);
  load("nulsan")->getDNSNames(a, names);
  ASSERT_EQ(2u, names.size());
  // The zero byte comes back as a backslash and the digit 0, so the 15 bytes of the name become 16
  // visible characters and cannot pass for "localhost".
  EXPECT_STREQ("localhost\\0.evil", names[0]);
  EXPECT_STREQ("ok.test", names[1]);
  for (char* n : names) a.deallocate(n);
}

TEST(AmbrelcipherBase64, Rfc4648Vectors) {
  struct Case {
    const char* in;
    const char* out;
  };
  // The cases cover each remainder of the length by 3, hence two, one or no padding signs. The
  // last has bytes above 0x7f: ff fe splits into the six-bit values 63, 63 and 56, giving "//4"
  // and one "=". A sign-extended char would spoil it.
  const Case kCases[] = {{"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},        {"foo", "Zm9v"},
                         {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {"\xff\xfe", "//4="}};
  for (const Case& c : kCases) {
    // Starts with old text to show that encoding replaces the contents instead of appending.
    viz::string text("old", Crypto::getAllocator());
    encodeBase64(c.in, std::strlen(c.in), text);
    EXPECT_STREQ(c.out, text.c_str()) << c.in;
  }
  const std::string bytes(300, 'x');
  viz::string text(Crypto::getAllocator());
  encodeBase64(bytes.data(), bytes.size(), text);
  // 300 bytes are 100 groups of three, each giving four characters: 400 in all. Any line break
  // would make it longer.
  EXPECT_EQ(400u, text.size());
}

TEST_F(AmbrelcipherCertificateTest, DerBase64AndAttributes) {
  const CertificateHndl server = load("server");
  const auto der = readFile(fixtures().path("server.der"));
  Crypto::Buffer out(Crypto::getAllocator());
  server->getASN1Encoded(out);
  ASSERT_EQ(der.size(), out.size());
  EXPECT_EQ(0, std::memcmp(der.data(), out.get(), der.size()));

  // The -A option writes the encoding on one line, the form getB64Encoded is expected to give.
  fixtures().run("openssl base64 -A -in '" + fixtures().path("server.der") + "' -out '" + fixtures().path("server.b64") + "'");
  const auto b64 = readFile(fixtures().path("server.b64"));
  viz::string text(Crypto::getAllocator());
  server->getB64Encoded(text);
  EXPECT_EQ(std::string(b64.begin(), b64.end()), text.c_str());

  fixtures().run("openssl x509 -noout -fingerprint -sha1 -in '" + fixtures().path("server.crt") + "' -out '" +
                 fixtures().path("server.fp") + "'");
  const auto fp = readFile(fixtures().path("server.fp"));
  std::string expected(fp.begin(), fp.end());
  // The tool prints a label, "=" and then the value; only the part after the sign is compared. The
  // final newline is cut off next.
  expected = expected.substr(expected.find('=') + 1);
  while (!expected.empty() && expected.back() == '\n') expected.pop_back();
  // The same string is reused from the Base64 check, so this also shows that old contents are
  // replaced.
  server->getFingerprint(text);
  EXPECT_EQ(expected, text.c_str());
  server->getAlgorithm(text);
  EXPECT_STREQ("sha256WithRSAEncryption", text.c_str());

  // A value the library does not know leaves the caller's string as it was;
  // the debug line is written all the same.
  testsupport::CryptoTraceRecorder recorder(Diagnose::Trace_Debug);
  text.assign("keep");
  server->getAttribute(text, "NO_SUCH_ATTRIBUTE");
  EXPECT_STREQ("keep", text.c_str());
  EXPECT_TRUE(recorder.contains("Got attribute NO_SUCH_ATTRIBUTE, value="));
  server->getAttribute(text, "SUBJECT");
  EXPECT_STREQ("CN=localhost", text.c_str());
  EXPECT_THROW(server->getValidFrom(), Diagnose::AssertError);
}

// Signatures made with the openssl tool over the server's key, checked
// with the server certificate's public key.
TEST_F(AmbrelcipherCertificateTest, Signatures) {
  const std::string data = fixtures().path("data.txt");
  // The temporary stream closes at once, so the file is complete when openssl signs it.
  std::ofstream(data) << "signed text of the test";
  for (const char* digest : {"sha1", "sha256"}) {
    fixtures().run(std::string("openssl dgst -") + digest + " -sign '" + fixtures().path("server.key") + "' -out '" +
                   fixtures().path(std::string("sig.") + digest) + "' '" + data + "'");
  }
  const auto text = readFile(data);
  // The certificate handle is a temporary that is gone after this line; the key keeps the
  // certificate alive itself.
  const PublicKeyHndl key = load("server")->getPublicKey();
  ASSERT_TRUE(key.is_valid());
  EXPECT_EQ(Key::RSA, key->getCryptoType());
  // The size of the key is not offered, and asking raises an exception instead of giving a made-up
  // number.
  EXPECT_THROW(key->getSize(), viz::logic_error);

  struct Case {
    Provider::HashType hash;
    const char* file;
    bool corrupt;
    bool valid;
  };
  // Two matching pairs succeed. The others fail for different reasons: a changed signature, a
  // digest that differs from the one signed, and a hash type the key does not handle.
  const Case kCases[] = {{Provider::SHA256, "sig.sha256", false, true}, {Provider::SHA1, "sig.sha1", false, true},
                         {Provider::SHA256, "sig.sha256", true, false}, {Provider::SHA1, "sig.sha256", false, false},
                         {Provider::SHA512, "sig.sha256", false, false}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.file);
    auto signature = readFile(fixtures().path(c.file));
    // Flips a single bit of byte 10, leaving the length as it was, so only the content can cause
    // the refusal.
    if (c.corrupt) signature[10] ^= 1;
    testsupport::CryptoTraceRecorder recorder(Diagnose::Trace_Info);
    VerifyCtx ctx = nullptr;
    key->verifyInit(ctx, c.hash);
    ASSERT_NE(nullptr, ctx);
    // The 23 bytes of text go in as 5 and then 18, and must verify like one piece.
    key->verifyUpdate(ctx, text.data(), 5);
    key->verifyUpdate(ctx, text.data() + 5, text.size() - 5);
    EXPECT_EQ(c.valid, key->verifyFinal(ctx, signature.data(), static_cast<std::uint32_t>(signature.size())));
    // An unsupported hash is not refused by verifyInit, which still gives a context; it shows up
    // as traced errors and a false result from verifyFinal.
    if (c.hash == Provider::SHA512) {
      EXPECT_TRUE(recorder.contains("Unknown Hash Type!"));
      EXPECT_TRUE(recorder.contains("Error during hash calculation! (10)"));
    }
    // A null signature or a zero length is answered with false, even on a context that has just
    // verified successfully, and the context still has to be freed.
    EXPECT_FALSE(key->verifyFinal(ctx, nullptr, 10));
    EXPECT_FALSE(key->verifyFinal(ctx, signature.data(), 0));
    key->verifyFree(ctx);
    // verifyFree clears the caller's variable, so a stale context cannot be used by mistake.
    EXPECT_EQ(nullptr, ctx);
  }
}

// A failed growth leaves the context the caller's: it is freed by
// verifyFree, once, and nothing leaks.
TEST_F(AmbrelcipherCertificateTest, VerifyUpdateOutOfMemory) {
  // Used for the key and its contexts only; the server certificate comes from the provider, so its
  // blocks are not counted.
  viz::testing::BlockCountingAllocator counting;
  const CertificateHndl server = load("server");
  {
    // The inner block destroys the key before the live blocks are counted at the end.
    PublicKeyHndl key;
    new (key, counting, sizeof(PublicKey))
        PublicKey(server, static_cast<Certificate&>(*server).getHandle(), *lib, counting);
    VerifyCtx ctx = nullptr;
    key->verifyInit(ctx, Provider::SHA256);
    ASSERT_NE(nullptr, ctx);
    key->verifyUpdate(ctx, "abc", 3);
    // Makes the next allocation fail. The context holds 3 bytes and needs room for 7, so the
    // update has to allocate and throws.
    counting.setMalfunctionStartCounter(1);
    EXPECT_THROW(key->verifyUpdate(ctx, "defg", 4), viz::bad_alloc);
    // Switched off again before the context is examined and freed.
    counting.setMalfunctionStartCounter(0);
    ASSERT_NE(nullptr, ctx);
    key->verifyFree(ctx);
    EXPECT_EQ(nullptr, ctx);
  }
  // Zero means that the key, the context and its collected bytes all went back, including what was
  // held when the growth failed.
  EXPECT_EQ(0, counting.liveBlocks());
}

}  // namespace
}  // namespace Ambrelcipher
}  // namespace X509
}  // namespace Crypto
