#include "Crypto/X509/ZemCrypto/Certificate.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "BasisClient/Diagnose/Assert.hpp"
#include "Crypto/Common/Allocator.hpp"
#include "Crypto/Common/Buffer.hpp"
#include "Crypto/Provider/ZemCryptoProvider.hpp"
#include "testsupport/BlockCountingAllocator.hpp"
#include "testsupport/Crypto/AmbrelcipherStandin.hpp"
#include "testsupport/Crypto/SharedTlsFixtures.hpp"
#include "testsupport/Crypto/TraceRecorder.hpp"
#include "viz/base/new.hpp"
#include "viz/base/stdexcept.hpp"

namespace Crypto {
namespace X509 {
namespace ZemCrypto {
namespace {

using testsupport::readFileBytes;
testsupport::SharedTlsFixtures& fixtures() { return testsupport::sharedTlsFixtures(); }
viz::allocator& alloc() { return Crypto::getAllocator(); }

// Little-endian fields at byte offsets of a record, as the library lays
// them out.
template <class T>
T at(const void* record, std::size_t offset) {
  // Copying the bytes avoids casting the record to a type it was not declared as and sets no
  // demand on alignment. The offset is not checked, so the caller must know the layout.
  T value;
  std::memcpy(&value, static_cast<const unsigned char*>(record) + offset, sizeof value);
  return value;
}
// The counterpart of at(): writes a value at an offset into a byte array that stands for a record.
// The array must hold offset + sizeof(T) bytes; a pointer at offset 8 needs 16.
template <class T>
void put(unsigned char* record, std::size_t offset, T value) {
  std::memcpy(record + offset, &value, sizeof value);
}

class ZemCryptoCertificateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    lib = testsupport::loadZemCryptoStandin();
    ASSERT_NE(nullptr, lib);
    provider.reset(new Provider::ZemCryptoProvider(alloc()));
  }
  // Converts the .crt file to DER when no DER file is there yet, then has the provider decode the
  // bytes.
  CertificateHndl load(const std::string& name) {
    const std::string der = fixtures().path(name + ".der");
    if (!std::ifstream(der).good()) {
      fixtures().run("openssl x509 -in '" + fixtures().path(name + ".crt") + "' -outform DER -out '" + der + "'");
    }
    const auto bytes = readFileBytes(der);
    return provider->X509FromDER(bytes.data(), bytes.size());
  }
  // A self-signed certificate `name`.der for localhost whose subject
  // alternative names are the DER bytes `altNamesHex` ("30:..."), made once.
  static void makeWithAltNames(const std::string& name, const std::string& altNamesHex) {
    // An existing file is kept whatever it holds, so different bytes need a different name; with
    // an old name they would have no effect.
    if (std::ifstream(fixtures().path(name + ".der")).good()) return;
    // The temporary stream is closed at the end of this statement, so the configuration is
    // complete on disk before openssl reads it. Section [d] can be empty because the subject is
    // given on the command line.
    std::ofstream(fixtures().path(name + ".cnf"))
        << "[req]\ndistinguished_name=d\n[d]\n[e]\nsubjectAltName=DER:" << altNamesHex << "\n";
    fixtures().run("openssl req -x509 -key '" + fixtures().pooledKey(name) + "' -days 2 -subj '/CN=localhost' -config '" +
                   fixtures().path(name + ".cnf") + "' -extensions e -outform DER -out '" +
                   fixtures().path(name + ".der") + "'");
  }
  static std::string name(const PrincipalHndl& principal) {
    viz::string text(alloc());
    principal->getName(text);
    return text.c_str();
  }
  // The cast holds only for certificates of this provider. The result is the record the
  // certificate itself uses and not a copy, so a change made through it is seen by the
  // certificate's key.
  static ZemCryptoRAW::Certificate* record(const CertificateHndl& c) {
    return static_cast<Certificate&>(*c).getHandle();
  }

  Provider::ZemCryptoLib* lib = nullptr;
  std::unique_ptr<Provider::ZemCryptoProvider> provider;
};

// The library's records read byte by byte at the offsets the shared header
// fixes, and a name laid out by hand that the library reads.
TEST_F(ZemCryptoCertificateTest, RawRecordsFieldByField) {
  const CertificateHndl server = load("server");
  ASSERT_TRUE(server.is_valid());
  const void* certificate = record(server);
  // The offsets assume 8-byte pointers: a 4-byte count at 0 is followed by padding, and the
  // pointer that goes with it sits at 8.
  const void* tbs = at<const void*>(certificate, 8);
  ASSERT_NE(nullptr, tbs);
  EXPECT_EQ(2, at<std::int32_t>(tbs, 0));  // version 3 is stored as 2
  // subject (offset 40) -> first RDName -> first attribute: 2.5.4.3 = "localhost"
  const void* subject = at<const void*>(tbs, 40);
  const void* rdn = at<const void*>(subject, 0);
  EXPECT_EQ(nullptr, at<const void*>(subject, 8));  // one relative name
  const void* ava = at<const void*>(rdn, 0);
  const void* type = at<const void*>(ava, 0);
  ASSERT_EQ(4, at<std::int32_t>(type, 0));
  const auto* elements = at<const std::uint32_t*>(type, 8);
  EXPECT_EQ((std::vector<std::uint32_t>{2, 5, 4, 3}), std::vector<std::uint32_t>(elements, elements + 4));
  const void* value = at<const void*>(ava, 8);
  // The text is counted and not taken to be zero-terminated, so the length of 9 is checked first
  // and then given to the string below.
  ASSERT_EQ(9u, at<std::uint32_t>(value, 0));
  EXPECT_EQ("localhost", std::string(at<const char*>(value, 8), 9));
  // subjectPK (offset 48): the key bits (offset 8) are the DER sequence of
  // a 2048-bit modulus and the exponent.
  const void* key = at<const void*>(tbs, 48);
  // Lengths of bit strings are in bits. The modulus alone fills 2048 bits, and the exponent and
  // DER headers add to it, hence "greater than"; the signature further down is a bare 2048 bits.
  EXPECT_GT(at<std::uint32_t>(key, 8), 2048u);
  EXPECT_EQ(0x30, at<const unsigned char*>(key, 16)[0]);
  // sig (offset 16): 2048 bits of signature.
  const void* sig = at<const void*>(certificate, 16);
  EXPECT_EQ(2048u, at<std::uint32_t>(sig, 8));

  // "CN=Hand, O=Made": two relative names, the least specific first.
  unsigned char cnValue[] = {'H', 'a', 'n', 'd'}, oValue[] = {'M', 'a', 'd', 'e'};
  std::uint32_t cnOid[] = {2, 5, 4, 3}, oOid[] = {2, 5, 4, 10};
  unsigned char cnText[16] = {}, oText[16] = {}, cnId[16] = {}, oId[16] = {};
  put<std::uint32_t>(cnText, 0, 4);
  put<unsigned char*>(cnText, 8, cnValue);
  put<std::uint32_t>(oText, 0, 4);
  put<unsigned char*>(oText, 8, oValue);
  put<std::int32_t>(cnId, 0, 4);
  put<std::uint32_t*>(cnId, 8, cnOid);
  put<std::int32_t>(oId, 0, 4);
  put<std::uint32_t*>(oId, 8, oOid);
  unsigned char cnAva[24] = {}, oAva[24] = {}, cnRdn[16] = {}, oRdn[16] = {}, second[16] = {}, first[16] = {};
  put<void*>(cnAva, 0, cnId);
  put<void*>(cnAva, 8, cnText);
  put<std::int32_t>(cnAva, 16, 12);
  put<void*>(oAva, 0, oId);
  put<void*>(oAva, 8, oText);
  put<std::int32_t>(oAva, 16, 12);
  put<void*>(cnRdn, 0, cnAva);
  put<void*>(oRdn, 0, oAva);
  // Links the list: `first` holds O and points to `second`, which holds CN and ends the list with
  // a null pointer. The printed name runs the other way, so O, stored first, comes last in
  // "CN=Hand,O=Made".
  put<void*>(second, 0, cnRdn);
  put<void*>(first, 0, oRdn);
  put<void*>(first, 8, second);
  char* text = lib->aux_DName2Name(first);
  ASSERT_NE(nullptr, text);
  EXPECT_STREQ("CN=Hand,O=Made", text);
  // The library allocated this text, so it is given back to the library and not to the test's
  // allocator.
  lib->aux_free_String(&text);
  // The hand-made name lives in arrays on the stack, so the principal gets a copy allocated by the
  // library. The test frees the text above itself but leaves this copy to the principal, which is
  // still alive at the comparison below.
  ZemCryptoRAW::DName* copy = lib->aux_cpy_DName(reinterpret_cast<ZemCryptoRAW::DName*>(first));
  ASSERT_NE(nullptr, copy);
  PrincipalHndl principal;
  new (principal, alloc(), sizeof(Principal)) Principal(*lib, copy, alloc());
  EXPECT_EQ("hand", std::string(principal->getCommonName(alloc())->c_str()));
  EXPECT_EQ(0, lib->aux_cmp_DName(first, copy));
}

TEST_F(ZemCryptoCertificateTest, AttributesAndUnavailableOperations) {
  const CertificateHndl server = load("server");
  ASSERT_TRUE(server.is_valid());
  EXPECT_EQ(Provider::TypeZemCrypto, server->getType());
  fixtures().run("openssl x509 -in '" + fixtures().path("server.crt") + "' -noout -serial > '" +
                 fixtures().path("serial.txt") + "'");
  std::string serial;
  std::getline(std::ifstream(fixtures().path("serial.txt")), serial);
  viz::string text(alloc());
  server->getSerialNo(text);
  // openssl prints the number as "serial=" followed by hex digits; cutting off the prefix leaves
  // the form getSerialNo must return.
  EXPECT_EQ(serial.substr(std::strlen("serial=")), text.c_str());
  server->getAlgorithm(text);
  EXPECT_STREQ("sha256WithRSAEncryption", text.c_str());
  server->getValidity(text);
  // Both dates are in one text with " - " between them, so the searched piece spans the end of the
  // first date and the separator.
  EXPECT_NE(std::string::npos, std::string(text.c_str()).find(" GMT - ")) << text.c_str();
  Crypto::Buffer der(alloc());
  // The buffer, like the text below, is filled beforehand so that a getter that merely leaves its
  // argument alone would fail the check.
  der.assign("x", 1);
  server->getASN1Encoded(der);
  EXPECT_EQ(0u, der.size());
  text.assign("kept?");
  server->getB64Encoded(text);
  EXPECT_STREQ("", text.c_str());
  // The unary plus turns each lambda into a plain function pointer. Without it the three lambdas
  // would have three different types, and the list could not be formed.
  for (auto unavailable : {+[](const Certificate& c) { c.getValidFrom(); },
                           +[](const Certificate& c) { c.getValidTo(); },
                           +[](const Certificate& c) {
                             viz::string t(alloc());
                             c.getFingerprint(t);
                           }}) {
    try {
      unavailable(static_cast<const Certificate&>(*server));
      ADD_FAILURE() << "available";
    } catch (Diagnose::AssertError& e) {
      EXPECT_EQ(1000091, e.error_no());
      e.mark_processed();
    }
  }
  // Without a record every getter answers empty and texts stay as they were.
  CertificateHndl empty;
  new (empty, alloc(), sizeof(Certificate)) Certificate(nullptr, *lib, alloc());
  // Unlike getB64Encoded above, which empties the caller's text, these getters return without
  // touching it when there is no record.
  text.assign("old");
  empty->getValidity(text);
  empty->getSerialNo(text);
  EXPECT_STREQ("old", text.c_str());
  EXPECT_FALSE(empty->getSubject().is_valid());
  EXPECT_FALSE(empty->getPublicKey().is_valid());
  viz::vector<char*> names(alloc());
  empty->getDNSNames(alloc(), names);
  EXPECT_TRUE(names.empty());
}

TEST_F(ZemCryptoCertificateTest, PrincipalsAndCommonNames) {
  const CertificateHndl server = load("server"), ca = load("ca");
  EXPECT_EQ("CN=localhost", name(server->getSubject()));
  EXPECT_EQ("CN=Test CA", name(server->getIssuer()));
  // The two names come from different certificates, so the comparison must go by content and not
  // by pointer.
  EXPECT_TRUE(*server->getIssuer() == *ca->getSubject());
  EXPECT_FALSE(*server->getSubject() == *ca->getSubject());
  struct Case {
    const char* certificate;
    const char* commonName;
  };
  // Lower-cased; the first common name in stored order; none gives the
  // empty text.
  const Case kCases[] = {{"server", "localhost"}, {"ca", "test ca"}, {"twocn", "first"}, {"nocn", ""}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.certificate);
    const viz::smart_ptr<viz::string> cn = load(c.certificate)->getSubject()->getCommonName(alloc());
    ASSERT_TRUE(cn.get() != nullptr);
    EXPECT_STREQ(c.commonName, cn->c_str());
  }
  // This overload returns a buffer from the allocator passed in, and the caller must return it
  // there. For a principal without a name it is null.
  char* text = static_cast<Principal&>(*server->getSubject()).getName(alloc());
  ASSERT_NE(nullptr, text);
  EXPECT_STREQ("CN=localhost", text);
  alloc().deallocate(text);
  // A principal without a name: no common name at all, and getName empties
  // the caller's text.
  PrincipalHndl nameless;
  new (nameless, alloc(), sizeof(Principal)) Principal(*lib, nullptr, alloc());
  EXPECT_TRUE(nameless->getCommonName(alloc()).get() == nullptr);
  viz::string replaced("old text", alloc());
  nameless->getName(replaced);
  EXPECT_STREQ("", replaced.c_str());
  EXPECT_EQ(nullptr, static_cast<Principal&>(*nameless).getName(alloc()));
}

TEST_F(ZemCryptoCertificateTest, DnsNamesInListOrder) {
  struct Case {
    const char* certificate;
    std::vector<std::string> names;
  };
  // dNSName "localhost\0.evil" and "ok.test": the first keeps its zero byte,
  // written "\\0", so it never passes for "localhost".
  makeWithAltNames("zemnulsan",
                   "30:1a:82:0f:6c:6f:63:61:6c:68:6f:73:74:00:2e:65:76:69:6c:82:07:6f:6b:2e:74:65:73:74");
  // The stored name has 9 + 1 + 5 = 15 bytes, but the result has 16 characters, as the zero byte
  // becomes a backslash and a 0. "cnonly" gives an empty list: the common name does not stand in
  // for missing DNS names.
  const Case kCases[] = {{"server", {"localhost", "alias.test"}},
                         {"wildcard", {"*.example.test"}},
                         {"cnonly", {}},
                         {"zemnulsan", {"localhost\\0.evil", "ok.test"}}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.certificate);
    viz::vector<char*> names(alloc());
    // The certificate is a temporary and gone after this statement. The names outlive it because
    // they are blocks of the given allocator, which the loop below returns one by one.
    load(c.certificate)->getDNSNames(alloc(), names);
    std::vector<std::string> got;
    for (char* n : names) {
      got.push_back(n);
      alloc().deallocate(n);
    }
    EXPECT_EQ(c.names, got);
  }
}

// Address entries as the bytes the certificate holds: an IPv4 and an IPv6
// entry, and an entry of 8 bytes (an address with its mask), which names
// no address; DNS names are no address entries.
TEST_F(ZemCryptoCertificateTest, AddressEntriesAsTheirBytes) {
  makeWithAltNames("zemipsan",
                   "30:2b:87:04:7f:00:00:01:87:10:00:00:00:00:00:00:00:00:00:00:00:00:00:00:00:01:87:08:0a:00:00:00:"
                   "ff:00:00:00:82:07:6f:6b:2e:74:65:73:74");
  const struct {
    const char* certificate;
    std::vector<std::string> addresses;
  } cases[] = {
      {"server", {std::string("\x7f\x00\x00\x01", 4)}},
      {"cnonly", {}},
      {"zemipsan", {std::string("\x7f\x00\x00\x01", 4), std::string(15, '\0') + "\x01"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.certificate);
    viz::vector<Certificate::AddressEntry> entries(alloc());
    entries.push_back(Certificate::AddressEntry());  // emptied first
    load(c.certificate)->getAddressEntries(entries);
    std::vector<std::string> got;
    // The certificate is already gone here, so the entries must not point into it.
    for (const Certificate::AddressEntry& e : entries)
      got.emplace_back(reinterpret_cast<const char*>(e.bytes), e.length);
    EXPECT_EQ(c.addresses, got);
  }
}

// The key's type by the integers the library reads from its bits; the key
// bits swapped for hand-written DER for a moment.
TEST_F(ZemCryptoCertificateTest, KeyTypesByTheirParts) {
  const CertificateHndl server = load("server");
  const PublicKeyHndl key = server->getPublicKey();
  ASSERT_TRUE(key.is_valid());
  EXPECT_EQ(Key::RSA, key->getCryptoType());
  // The size of a key is not available in this provider, and asking for it raises even for a valid
  // RSA key.
  EXPECT_THROW(key->getSize(), viz::logic_error);
  EXPECT_EQ(Key::PUBLIC, key->getKeyType());
  // A DSA certificate: the library's key bits carry its four integers.
  fixtures().run("test -f '" + fixtures().path("dsa.der") + "' || (openssl dsaparam -out '" +
                 fixtures().path("dsa.param") + "' 1024 && openssl req -x509 -newkey 'dsa:" +
                 fixtures().path("dsa.param") + "' -nodes -days 2 -subj /CN=dsa -keyout '" +
                 fixtures().path("dsa.key") + "' -outform DER -out '" + fixtures().path("dsa.der") + "')");
  const CertificateHndl dsa = load("dsa");
  ASSERT_TRUE(dsa.is_valid());
  EXPECT_EQ(Key::DSA, dsa->getPublicKey()->getCryptoType());

  struct Case {
    const char* name;
    std::vector<unsigned char> der;
    int type;  // -1: raises
    const char* traced;
  };
  const Case kCases[] = {
      {"two integers", {0x30, 0x06, 0x02, 0x01, 0x05, 0x02, 0x01, 0x03}, Key::RSA, nullptr},
      {"four integers", {0x30, 0x0C, 0x02, 0x01, 1, 0x02, 0x01, 2, 0x02, 0x01, 3, 0x02, 0x01, 4}, Key::DSA, nullptr},
      {"one integer", {0x30, 0x03, 0x02, 0x01, 0x05}, -1, "Error during Key parsing!"},
      {"no sequence", {0x04, 0x02, 0x01, 0x02}, -1, "Error during Key retrieval!"},
  };
  // A reference into the live record, so that assigning to it changes what `key` reads. The type
  // is worked out from the bits on each call, which lets one key object serve all the cases.
  ZemCryptoRAW::BitString& bits = record(server)->tbs->subjectPK->subjectkey;
  const ZemCryptoRAW::BitString original = bits;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::vector<unsigned char> der = c.der;
    // The length is given in bits: the 8 bytes of the first case become 64. The record only points
    // at `der`, which must therefore stay alive during the check.
    bits = ZemCryptoRAW::BitString{static_cast<std::uint32_t>(der.size() * 8), der.data()};
    testsupport::CryptoTraceRecorder trace(Diagnose::Trace_Error);
    if (c.type >= 0) {
      EXPECT_EQ(c.type, key->getCryptoType());
    } else {
      try {
        key->getCryptoType();
        ADD_FAILURE() << "no error";
      } catch (viz::runtime_error& e) {
        e.mark_processed();
        EXPECT_STREQ(c.traced, e.what());
        EXPECT_TRUE(trace.contains(c.traced));
      }
    }
    // Put back before `der` is destroyed at the end of the round; otherwise the record would keep
    // a pointer to freed memory.
    bits = original;
  }
}

// Signatures made with the openssl tool over the server's key.
TEST_F(ZemCryptoCertificateTest, Signatures) {
  const std::string data = fixtures().path("zem-data.txt");
  std::ofstream(data) << "signed text of the test";
  for (const char* digest : {"md5", "sha1"}) {
    fixtures().run(std::string("openssl dgst -") + digest + " -sign '" + fixtures().path("server.key") + "' -out '" +
                   fixtures().path(std::string("zem-sig.") + digest) + "' '" + data + "'");
  }
  const auto text = readFileBytes(data);
  const PublicKeyHndl key = load("server")->getPublicKey();
  ASSERT_TRUE(key.is_valid());
  struct Case {
    Provider::HashType hash;
    const char* file;
    bool corrupt;
    bool valid;
    const char* traced;
  };
  // SHA256 and SHA512 have no algorithm in this provider. verifyInit traces that but still gives a
  // context, so the failure shows only when verifyFinal answers false. The fourth case has an
  // intact signature checked with the wrong hash, the third a damaged one with the right hash.
  const Case kCases[] = {
      {Provider::MD5, "zem-sig.md5", false, true, "Signature verification successful!"},
      {Provider::SHA1, "zem-sig.sha1", false, true, "Signature verification successful!"},
      {Provider::MD5, "zem-sig.md5", true, false, "Verification failed!"},
      {Provider::SHA1, "zem-sig.md5", false, false, "Verification failed!"},
      {Provider::SHA256, "zem-sig.sha1", false, false, "ZemCrypto does not support SHA256!"},
      {Provider::SHA512, "zem-sig.sha1", false, false, "Unknown Hash Type!"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.file);
    auto signature = readFileBytes(fixtures().path(c.file));
    // Flipping a single bit must be enough for the signature to be refused.
    if (c.corrupt) signature[10] ^= 1;
    testsupport::CryptoTraceRecorder recorder(Diagnose::Trace_Info);
    VerifyCtx ctx = nullptr;
    key->verifyInit(ctx, c.hash);
    ASSERT_NE(nullptr, ctx);
    // The 23 bytes are passed as 5 and then 18, while openssl signed them in one piece, so the
    // context must gather the parts in order.
    key->verifyUpdate(ctx, text.data(), 5);
    key->verifyUpdate(ctx, text.data() + 5, text.size() - 5);
    EXPECT_EQ(c.valid, key->verifyFinal(ctx, signature.data(), static_cast<std::uint32_t>(signature.size())));
    EXPECT_TRUE(recorder.contains(c.traced)) << recorder.text();
    if (c.hash == Provider::SHA256 || c.hash == Provider::SHA512) {
      // Without an algorithm the library refuses the check at its start.
      EXPECT_TRUE(recorder.contains("Error during initialization!")) << recorder.text();
    }
    // verifyFinal does not use up the context: it is called again here with a null and with an
    // empty signature, both refused. The context has to be released by verifyFree, which also
    // clears the caller's pointer.
    EXPECT_FALSE(key->verifyFinal(ctx, nullptr, 10));
    EXPECT_FALSE(key->verifyFinal(ctx, signature.data(), 0));
    key->verifyFree(ctx);
    EXPECT_EQ(nullptr, ctx);
  }
  EXPECT_FALSE(key->verifyFinal(nullptr, text.data(), 4));
}

// A failed growth leaves the context the caller's: it is freed by
// verifyFree, once, and nothing leaks.
TEST_F(ZemCryptoCertificateTest, VerifyUpdateOutOfMemory) {
  viz::testing::BlockCountingAllocator counting;
  const CertificateHndl server = load("server");
  {
    PublicKeyHndl key;
    // The key is built directly instead of through getPublicKey, so that its contexts use the
    // counting allocator. The certificate itself keeps the ordinary one and does not appear in the
    // count.
    new (key, counting, sizeof(PublicKey)) PublicKey(server, record(server), *lib, counting);
    VerifyCtx ctx = nullptr;
    key->verifyInit(ctx, Provider::SHA1);
    ASSERT_NE(nullptr, ctx);
    key->verifyUpdate(ctx, "abc", 3);
    // A counter of 1 makes the next allocation fail and 0 switches this off again. The context
    // already holds 3 bytes, and the 4 added below need room for 7.
    counting.setMalfunctionStartCounter(1);
    EXPECT_THROW(key->verifyUpdate(ctx, "defg", 4), viz::bad_alloc);
    counting.setMalfunctionStartCounter(0);
    ASSERT_NE(nullptr, ctx);
    key->verifyFree(ctx);
    EXPECT_EQ(nullptr, ctx);
    // An init that cannot allocate leaves no context and raises nothing.
    counting.setMalfunctionStartCounter(1);
    key->verifyInit(ctx, Provider::SHA1);
    counting.setMalfunctionStartCounter(0);
    EXPECT_EQ(nullptr, ctx);
  }
  // Checked after the inner block, when the key and its handle are gone; a block still counted
  // here would have been lost on one of the failure paths.
  EXPECT_EQ(0, counting.liveBlocks());
}

}  // namespace
}  // namespace ZemCrypto
}  // namespace X509
}  // namespace Crypto
