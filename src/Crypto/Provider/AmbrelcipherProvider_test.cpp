#include "Crypto/Provider/AmbrelcipherProvider.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "BasisClient/Diagnose/Assert.hpp"
#include "Crypto/Common/Allocator.hpp"
#include "Crypto/Common/Buffer.hpp"
#include "Crypto/Configuration/Configuration.hpp"
#include "Crypto/Provider/OpenSSLProvider.hpp"
#include "testsupport/Crypto/AmbrelcipherStandin.hpp"
#include "testsupport/Crypto/CipherRun.hpp"
#include "testsupport/Crypto/TlsFixtures.hpp"
#include "testsupport/Hex.hpp"
#include "viz/base/stdexcept.hpp"

namespace Crypto {
namespace Provider {
namespace {

using testsupport::fromHex;
// Results are compared as hex text, so a mismatch prints readable bytes.
std::string toHex(const std::vector<unsigned char>& bytes) { return testsupport::toHex(bytes.data(), bytes.size()); }

using testsupport::Cipher;
using testsupport::kCipher;
using testsupport::kIv;
using testsupport::kKey;
using testsupport::kPlain;
using testsupport::run;

class AmbrelcipherProviderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The library has to be there before the provider is built; a fatal assertion in SetUp also
    // keeps the test body from running with a null provider.
    lib = testsupport::loadStandin();
    ASSERT_NE(nullptr, lib) << "the stand-in does not load";
    provider.reset(new AmbrelcipherProvider(Crypto::getAllocator()));
  }
  AmbrelcipherLib* lib = nullptr;
  std::unique_ptr<AmbrelcipherProvider> provider;
};

TEST_F(AmbrelcipherProviderTest, AnswersFromTheLoader) {
  EXPECT_TRUE(provider->initialize());
  EXPECT_EQ(TypeAmbrelcipher, provider->getType());
  EXPECT_STREQ("AmbrelcipherLib 8.5.51 (test stand-in)", provider->getLibraryVersion());
  EXPECT_STREQ(testsupport::standinQorvdir().c_str(), provider->getQorvdirName());
  EXPECT_EQ(nullptr, provider->getFipsVersion());
  EXPECT_EQ(nullptr, provider->getLoadErrorFromCryptoLib());
  // The name is no cipher at all, yet the answer is 16, the AES block size: the IV length must not
  // depend on the name.
  EXPECT_EQ(16, provider->getIvLength("anything"));
}

TEST_F(AmbrelcipherProviderTest, NistVectorsBothWays) {
  // Padding is off in both directions, so the output has exactly the length of the vector, with no
  // extra block.
  EXPECT_EQ(kCipher, toHex(run(*provider, true, false, fromHex(kPlain))));
  EXPECT_EQ(kPlain, toHex(run(*provider, false, false, fromHex(kCipher))));
}

// Lengths around the block size: the ciphertext length with padding, the
// round trip, and the same bytes as the OpenSSL provider gives.
TEST_F(AmbrelcipherProviderTest, PaddingAroundTheBlockSize) {
  OpenSSLProvider reference(Crypto::getAllocator());
  ASSERT_TRUE(reference.initialize());
  const std::vector<unsigned char> all = fromHex(kPlain);
  // Padding adds 1 to 16 bytes, so a whole block always gains another: 15 bytes give 16, 16 give
  // 32, 33 give 48 and 64 give 80. Empty input still gives one block of 16.
  const std::size_t kLengths[] = {0, 1, 15, 16, 17, 31, 32, 33, 64};
  for (std::size_t length : kLengths) {
    SCOPED_TRACE(length);
    // The minimum keeps the end iterator inside the vector; the resize then fills with 0x5a
    // whatever length it could not supply.
    std::vector<unsigned char> plain(all.begin(), all.begin() + static_cast<long>(std::min(length, all.size())));
    plain.resize(length, 0x5a);
    const auto cipher = run(*provider, true, true, plain);
    EXPECT_EQ((length / 16 + 1) * 16, cipher.size());
    EXPECT_EQ(toHex(run(reference, true, true, plain)), toHex(cipher));
    EXPECT_EQ(toHex(plain), toHex(run(*provider, false, true, cipher)));
  }
  // 16 bytes with padding: the last block is sixteen bytes 16.
  const auto two = run(*provider, false, false, run(*provider, true, true, std::vector<unsigned char>(16, 1)));
  // Decrypting with padding off leaves the pad in the output, so 16 input bytes come back as 32.
  // The check is fatal because the slices below need all of them.
  ASSERT_EQ(32u, two.size());
  EXPECT_EQ(std::vector<unsigned char>(16, 1), std::vector<unsigned char>(two.begin(), two.begin() + 16));
  EXPECT_EQ(std::vector<unsigned char>(16, 16), std::vector<unsigned char>(two.begin() + 16, two.end()));
}

TEST_F(AmbrelcipherProviderTest, PiecesEqualOneCall) {
  const auto plain = fromHex(kPlain);
  // The splits fall at different places in a block: 7 leaves bytes pending and 9 completes them to
  // 16, 15 and 2 cross a boundary by one byte, and 33 is two blocks and one byte in a single call.
  const std::vector<std::vector<std::size_t>> kPieces = {{7, 9, 16}, {1, 1, 1}, {15, 2}, {16, 16, 16}, {33}};
  for (const auto& pieces : kPieces) {
    SCOPED_TRACE(pieces.size());
    EXPECT_EQ(kCipher, toHex(run(*provider, true, false, plain, pieces)));
    EXPECT_EQ(kPlain, toHex(run(*provider, false, false, fromHex(kCipher), pieces)));
    const auto padded = run(*provider, true, true, plain, pieces);
    EXPECT_EQ(toHex(run(*provider, true, true, plain)), toHex(padded));
    EXPECT_EQ(kPlain, toHex(run(*provider, false, true, padded, pieces)));
  }
}

TEST_F(AmbrelcipherProviderTest, DecryptHoldsTheLastBlockBack) {
  Cipher<AmbrelcipherProvider> c(*provider);
  const auto key = fromHex(kKey), iv = fromHex(kIv), cipher = fromHex(kCipher);
  provider->decryptInit(c.ctx, "aes-256-cbc", key.data(), iv.data(), false);
  unsigned char out[64];
  // Room on entry, 64 here; the update replaces it with the count it wrote.
  int n = sizeof out;
  provider->decryptUpdate(c.ctx, cipher.data(), 32, out, n);
  // 32 bytes went in and 16 come out, even with padding off. During an update the provider cannot
  // know whether more input follows, so the newest whole block waits for the final step.
  EXPECT_EQ(16, n);
  // The final step writes behind the first block, so its room is what remains: 64 - 16 = 48.
  int last = sizeof out - n;
  provider->decryptFinal(c.ctx, out + n, last);
  EXPECT_EQ(16, last);
  EXPECT_EQ(std::string(kPlain).substr(0, 64), toHex(std::vector<unsigned char>(out, out + 32)));
}

TEST_F(AmbrelcipherProviderTest, ErrorsOfTheFinalSteps) {
  const auto key = fromHex(kKey), iv = fromHex(kIv);
  // One failing call: room is the output size claimed to the provider, and text must occur
  // somewhere in the exception's message.
  struct Case {
    const char* name;
    bool encrypt;
    bool padding;
    std::vector<unsigned char> input;
    int room;
    const char* text;
  };
  // A last block that decrypts to a pad byte of 0, of 17, and to pads that
  // differ (ciphertexts made without padding from chosen plaintexts).
  std::vector<unsigned char> zeroPad(16, 0), bigPad(16, 17), mixed(16, 4);
  // The last byte, 4, claims that bytes 12 to 15 are all 4. Byte 12 is 3, so a check of the last
  // byte alone would miss the error.
  mixed[12] = 3;
  // Three bytes pad to 16, so a room of 15 is one short. Valid pad bytes run from 1 to 16, which
  // makes 0 and 17 the nearest wrong values on either side.
  const Case kCases[] = {
      {"20 bytes without padding", true, false, std::vector<unsigned char>(20, 1), 64, "Should be padded!"},
      {"room below the padded block", true, true, std::vector<unsigned char>(3, 1), 15, "Output buffer to small!"},
      {"pad 0", false, true, run(*provider, true, false, zeroPad), 64, "decryptFinal: wrong or inconsistent padding decrypted!"},
      {"pad 17", false, true, run(*provider, true, false, bigPad), 64, "decryptFinal: wrong or inconsistent padding decrypted!"},
      {"mixed pad", false, true, run(*provider, true, false, mixed), 64, "decryptFinal: wrong or inconsistent padding decrypted!"},
      {"unaligned ciphertext", false, false, std::vector<unsigned char>(20, 1), 64, "Should be aligned!"},
  };
  for (const Case& k : kCases) {
    SCOPED_TRACE(k.name);
    // Each case gets its own context, so nothing pending from a failed call reaches the next one.
    Cipher<AmbrelcipherProvider> c(*provider);
    if (k.encrypt) {
      provider->encryptInit(c.ctx, "aes-256-cbc", key.data(), iv.data(), k.padding);
    } else {
      provider->decryptInit(c.ctx, "aes-256-cbc", key.data(), iv.data(), k.padding);
    }
    // The buffer really has 64 bytes even where the claimed room is 15, so a provider that ignored
    // the room would fail the test without overwriting other memory.
    std::vector<unsigned char> out(64);
    int n = k.room;
    try {
      if (k.encrypt) {
        provider->encryptAll(c.ctx, k.input.data(), static_cast<int>(k.input.size()), out.data(), n);
      } else {
        provider->decryptAll(c.ctx, k.input.data(), static_cast<int>(k.input.size()), out.data(), n);
      }
      ADD_FAILURE() << "no error";
    } catch (viz::runtime_error& e) {
      e.mark_processed();
      EXPECT_NE(std::string::npos, std::string(e.what()).find(k.text)) << e.what();
    }
  }
}

// The final step writes the pending bytes and their padding: sixteen bytes
// into a room of sixteen, never a block past the caller's buffer.
TEST_F(AmbrelcipherProviderTest, FinalStepFitsTheRoomGiven) {
  Cipher<AmbrelcipherProvider> c(*provider);
  const auto key = fromHex(kKey), iv = fromHex(kIv);
  provider->encryptInit(c.ctx, "aes-256-cbc", key.data(), iv.data(), true);
  std::vector<unsigned char> in(5, 7);
  unsigned char out[16];
  int n = sizeof out;
  provider->encryptUpdate(c.ctx, in.data(), 5, out, n);
  EXPECT_EQ(0, n);
  // One byte less than the padded block. The same context is then finished with 16, so a refused
  // final step must keep the five pending bytes.
  n = 15;
  EXPECT_THROW(provider->encryptFinal(c.ctx, out, n), viz::runtime_error);
  n = 16;
  provider->encryptFinal(c.ctx, out, n);
  EXPECT_EQ(16, n);
}

TEST_F(AmbrelcipherProviderTest, CipherNamesAndContexts) {
  Cipher<AmbrelcipherProvider> c(*provider);
  const auto key = fromHex(kKey), iv = fromHex(kIv);
  // The upper-case spelling is refused too: the name has to match exactly. Context, key and IV are
  // the usual ones, leaving the name as the only cause.
  for (const char* name : {"AES-256-CBC", "aes-128-cbc", static_cast<const char*>(nullptr)}) {
    EXPECT_THROW(provider->encryptInit(c.ctx, name, key.data(), iv.data(), true), Diagnose::AssertError)
        << (name != nullptr ? name : "NULL");
  }
  void* none = nullptr;
  EXPECT_THROW(provider->encryptInit(none, "aes-256-cbc", key.data(), iv.data(), true), Diagnose::AssertError);
  int n = 0;
  EXPECT_THROW(provider->decryptFinal(none, nullptr, n), Diagnose::AssertError);
}

TEST_F(AmbrelcipherProviderTest, RandomBytesDiffer) {
  unsigned char a[32] = {0}, b[32] = {0};
  provider->getRandomBytes(a, sizeof a);
  provider->getRandomBytes(b, sizeof b);
  // Two equal draws of 32 bytes are practically impossible by chance. A provider that wrote
  // nothing would fail as well, as both arrays start as zeros.
  EXPECT_NE(toHex(std::vector<unsigned char>(a, a + 32)), toHex(std::vector<unsigned char>(b, b + 32)));
}

TEST_F(AmbrelcipherProviderTest, CertificatesFromDer) {
  testsupport::TlsFixtures fixtures;
  // The openssl tool does the conversion, so the expected DER bytes do not come from the provider
  // under test.
  fixtures.run("openssl x509 -in '" + fixtures.caFile() + "' -outform DER -out '" + fixtures.path("ca.der") + "'");
  std::ifstream in(fixtures.path("ca.der"), std::ios::binary);
  const std::vector<unsigned char> der((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const X509::CertificateHndl good = provider->X509FromDER(der.data(), der.size());
  ASSERT_TRUE(good.is_valid());
  EXPECT_EQ(TypeAmbrelcipher, good->getType());
  Crypto::Buffer back(Crypto::getAllocator());
  good->getASN1Encoded(back);
  EXPECT_EQ(toHex(der), toHex(std::vector<unsigned char>(back + 0, back + back.size())));

  const std::vector<unsigned char> garbage = {0x30, 0x03, 0x02, 0x01, 0x05};
  // Bad input gives an invalid handle, not an exception: bytes that are no certificate, one cut by
  // its last byte, a null pointer with a length, and a length of zero.
  EXPECT_FALSE(provider->X509FromDER(garbage.data(), garbage.size()).is_valid());
  EXPECT_FALSE(provider->X509FromDER(der.data(), der.size() - 1).is_valid());
  EXPECT_FALSE(provider->X509FromDER(nullptr, 10).is_valid());
  EXPECT_FALSE(provider->X509FromDER(der.data(), 0).is_valid());
}

// Eight threads asking first at once get one store.
TEST_F(AmbrelcipherProviderTest, OneTrustStoreUnderConcurrentFirstCalls) {
  const std::string pse = testsupport::standinQorvdir() + "/truststore.pse";
  X509::CertificateStoreHndl made =
      X509::CertificateStore::createInstance(TypeAmbrelcipher, pse.c_str(), Crypto::getAllocator());
  ASSERT_TRUE(made.is_valid());
  made->cleanup();
  ASSERT_TRUE(made->createSelfSignedCertificate("CN=trust"));
  const ConfigurationHndl configuration = Configuration::getConfiguration();
  // The configuration outlives this test, so its old store name is kept for restoring.
  const std::string previous = configuration->getExternalKeyStoreName();
  configuration->setExternalKeyStoreName(pse.c_str());
  // Drops a store obtained earlier, so that the threads below really make the first call, with the
  // new name already set.
  provider->resetFileBasedTrustStore();
  std::atomic<int> ready{0};
  std::vector<X509::CertificateStore*> seen(8, nullptr);
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&, i] {
      ready.fetch_add(1);
      // Spins until all eight threads have arrived, so that their calls overlap as much as
      // possible.
      while (ready.load() < 8) {
      }
      // Each thread writes its own element, which needs no lock. Only the raw pointer is kept, so
      // the store must stay held by the provider until the reset at the end.
      seen[static_cast<std::size_t>(i)] = provider->getFileBasedTrustStore().get();
    });
  }
  for (std::thread& t : threads) t.join();
  // Restored before the assertions, because a fatal one returns at once and would leave the test's
  // name set for later tests.
  configuration->setExternalKeyStoreName(previous.c_str());
  ASSERT_NE(nullptr, seen[0]);
  for (X509::CertificateStore* s : seen) EXPECT_EQ(seen[0], s);
  EXPECT_STREQ(pse.c_str(), seen[0]->getStoreName().c_str());
  EXPECT_TRUE(seen[0]->getOwnCertificate().is_valid());
  provider->resetFileBasedTrustStore();
  made->cleanup();
}

}  // namespace
}  // namespace Provider
}  // namespace Crypto
