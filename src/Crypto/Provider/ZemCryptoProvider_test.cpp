#include "Crypto/Provider/ZemCryptoProvider.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "BasisClient/Diagnose/Assert.hpp"
#include "Crypto/Common/Allocator.hpp"
#include "Crypto/Provider/AmbrelcipherProvider.hpp"
#include "Crypto/Provider/OpenSSLProvider.hpp"
#include "testsupport/Crypto/AmbrelcipherStandin.hpp"
#include "testsupport/Crypto/CipherRun.hpp"
#include "testsupport/Crypto/SharedTlsFixtures.hpp"
#include "testsupport/Crypto/TraceRecorder.hpp"
#include "testsupport/Hex.hpp"
#include "viz/base/new.hpp"
#include "viz/base/stdexcept.hpp"

namespace Crypto {
namespace Provider {
namespace {

using testsupport::fromHex;
using testsupport::kCipher;
using testsupport::kIv;
using testsupport::kKey;
using testsupport::kPlain;
using testsupport::run;
std::string toHex(const std::vector<unsigned char>& bytes) { return testsupport::toHex(bytes.data(), bytes.size()); }

// The stand-in's own codes of a refused step.
const int kLibraryPadding = 51;
const int kLibraryNoMemory = 13;

class ZemCryptoProviderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    lib = testsupport::loadZemCryptoStandin();
    ASSERT_NE(nullptr, lib) << "the stand-in does not load";
    provider.reset(new ZemCryptoProvider(Crypto::getAllocator()));
  }
  // The armed failure lives outside the provider, so it is disarmed with 0 even when a test
  // stopped early.
  void TearDown() override { testsupport::failNextCipher(0); }

  ZemCryptoLib* lib = nullptr;
  std::unique_ptr<ZemCryptoProvider> provider;
};

TEST_F(ZemCryptoProviderTest, AnswersFromTheLoader) {
  EXPECT_TRUE(provider->initialize());
  EXPECT_EQ(TypeZemCrypto, provider->getType());
  EXPECT_STREQ("AmbrelcipherLib 8.5.51 (test stand-in)", provider->getLibraryVersion());
  EXPECT_STREQ(testsupport::standinQorvdir().c_str(), provider->getQorvdirName());
  // This provider overrides neither of these two methods, so the null answers come from the base
  // class.
  EXPECT_EQ(nullptr, provider->getFipsVersion());
  EXPECT_EQ(nullptr, provider->getLoadErrorFromCryptoLib());
  EXPECT_EQ(16, provider->getIvLength("anything"));
  void* ctx = &ctx;
  provider->initCipher(ctx);
  EXPECT_EQ(&ctx, ctx);  // the library makes the context
  provider->cleanupCipher(ctx);
  EXPECT_EQ(nullptr, ctx);
}

TEST_F(ZemCryptoProviderTest, NistVectorsBothWays) {
  EXPECT_EQ(kCipher, toHex(run(*provider, true, false, fromHex(kPlain))));
  EXPECT_EQ(kPlain, toHex(run(*provider, false, false, fromHex(kCipher))));
}

// The same bytes as the OpenSSL and newer-interface providers for the same
// key, IV and data fed in pieces, with and without padding.
TEST_F(ZemCryptoProviderTest, EqualToTheOtherProviders) {
  ASSERT_NE(nullptr, testsupport::loadStandin());
  OpenSSLProvider openssl(Crypto::getAllocator());
  ASSERT_TRUE(openssl.initialize());
  AmbrelcipherProvider ambrelcipher(Crypto::getAllocator());
  const std::vector<unsigned char> all = fromHex(kPlain);
  struct Case {
    std::size_t length;
    std::vector<std::size_t> pieces;
  };
  // The lengths sit around the 16-byte block border and the pieces split blocks: 7 + 9 fills one
  // block over two updates. Where the pieces fall short, as 5 of 17, the comparison holds only if
  // the helper feeds the rest.
  const Case kCases[] = {{0, {}},       {15, {}},        {16, {}},        {17, {5}},
                         {32, {7, 9, 16}}, {33, {1, 1, 30}}, {64, {16, 16, 16}}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.length);
    const std::vector<unsigned char> plain(all.begin(), all.begin() + static_cast<long>(c.length));
    for (bool padding : {true, false}) {
      // Without padding only whole blocks can be finished, so 15, 17 and 33 run padded only, while
      // 0, 16, 32 and 64 run both ways.
      if (!padding && c.length % 16 != 0) continue;
      const std::vector<unsigned char> sealed = run(*provider, true, padding, plain, c.pieces);
      // The other providers get no piece list, so equal output also shows that splitting the input
      // changes nothing.
      EXPECT_EQ(toHex(run(openssl, true, padding, plain)), toHex(sealed));
      EXPECT_EQ(toHex(run(ambrelcipher, true, padding, plain)), toHex(sealed));
      EXPECT_EQ(toHex(plain), toHex(run(*provider, false, padding, sealed, c.pieces)));
    }
  }
}

// The library counts bits when encrypting and bytes when decrypting; the
// provider answers bytes both ways, and decryption keeps the last block for
// the final step.
TEST_F(ZemCryptoProviderTest, StepCounts) {
  const auto key = fromHex(kKey), iv = fromHex(kIv), plain = fromHex(kPlain), cipher = fromHex(kCipher);
  void* ctx = nullptr;
  unsigned char out[96];
  provider->encryptInit(ctx, "aes-256-cbc", key.data(), iv.data(), true);
  int n = sizeof out;
  // The last 8 of the 40 bytes stay in the context. The final step pads them to a full block,
  // which gives 32 + 16 = 48 bytes in all.
  provider->encryptUpdate(ctx, plain.data(), 40, out, n);
  EXPECT_EQ(32, n);
  int last = sizeof out - n;
  provider->encryptFinal(ctx, out + n, last);
  EXPECT_EQ(16, last);
  EXPECT_EQ(nullptr, ctx);  // the library ends its context

  provider->decryptInit(ctx, "aes-256-cbc", key.data(), iv.data(), false);
  n = sizeof out;
  provider->decryptUpdate(ctx, cipher.data(), 32, out, n);
  EXPECT_EQ(16, n);
  last = sizeof out - n;
  provider->decryptFinal(ctx, out + n, last);
  EXPECT_EQ(16, last);
  EXPECT_EQ(std::string(kPlain).substr(0, 64), toHex(std::vector<unsigned char>(out, out + 32)));
}

// Library failures name the step, the library's code and its text; its
// out-of-memory code is viz::bad_alloc.
TEST_F(ZemCryptoProviderTest, LibraryFailures) {
  const auto key = fromHex(kKey), iv = fromHex(kIv);
  testsupport::CryptoTraceRecorder trace(Diagnose::Trace_Error);
  unsigned char out[64];
  {
    void* ctx = nullptr;
    provider->encryptInit(ctx, "aes-256-cbc", key.data(), iv.data(), false);
    // The update encrypts 16 of the 20 bytes, and an unpadded final step cannot finish the other
    // 4. The room of 64 meets both provider checks (36, then 32 of the remaining 48), so the error
    // is the library's.
    const unsigned char twenty[20] = {0};
    int n = sizeof out;
    try {
      provider->encryptAll(ctx, twenty, 20, out, n);
      ADD_FAILURE() << "an unpadded tail was accepted";
    } catch (viz::runtime_error& e) {
      e.mark_processed();
      EXPECT_STREQ("aes_encrypt_end: (51) input not a whole number of blocks", e.what());
    }
    EXPECT_TRUE(trace.contains("aes_encrypt_end: (51) input not a whole number of blocks"));
  }
  {
    // A last block that decrypts to a pad byte of 0.
    const std::vector<unsigned char> zeroPad = run(*provider, true, false, std::vector<unsigned char>(16, 0));
    void* ctx = nullptr;
    provider->decryptInit(ctx, "aes-256-cbc", key.data(), iv.data(), true);
    int n = sizeof out;
    try {
      provider->decryptAll(ctx, zeroPad.data(), 16, out, n);
      ADD_FAILURE() << "a pad of 0 was accepted";
    } catch (viz::runtime_error& e) {
      e.mark_processed();
      EXPECT_EQ("aes_decrypt_end: (" + std::to_string(kLibraryPadding) + ") wrong padding", std::string(e.what()));
    }
  }
  {
    void* ctx = nullptr;
    provider->encryptInit(ctx, "aes-256-cbc", key.data(), iv.data(), true);
    testsupport::failNextCipher(kLibraryNoMemory);
    int n = sizeof out;
    EXPECT_THROW(provider->encryptUpdate(ctx, out, 16, out, n), viz::bad_alloc);
    // A failure is spent by the step that meets it, so it is armed again, now with a code that
    // becomes viz::runtime_error.
    testsupport::failNextCipher(7);
    n = sizeof out;
    try {
      provider->encryptUpdate(ctx, out, 16, out, n);
      ADD_FAILURE() << "no error";
    } catch (viz::runtime_error& e) {
      e.mark_processed();
      EXPECT_STREQ("aes_encrypt_more: (7) cipher step refused by request", e.what());
    }
    n = sizeof out;
    // The refused updates left the context usable, and this step ends it.
    provider->encryptFinal(ctx, out, n);
  }
}

// Refusals the provider makes before the library runs: the armed library
// failure is still waiting afterwards.
TEST_F(ZemCryptoProviderTest, RefusedBeforeTheLibrary) {
  const auto key = fromHex(kKey), iv = fromHex(kIv);
  void* ctx = nullptr;
  testsupport::failNextCipher(7);
  // Wrong case, another key size and null: the provider accepts just the one exact name.
  for (const char* name : {"AES-256-CBC", "aes-128-cbc", static_cast<const char*>(nullptr)}) {
    EXPECT_THROW(provider->encryptInit(ctx, name, key.data(), iv.data(), true), Diagnose::AssertError)
        << (name != nullptr ? name : "NULL");
  }
  EXPECT_EQ(nullptr, ctx);
  // Init does not spend the armed failure, which stays waiting for the update near the end.
  provider->encryptInit(ctx, "aes-256-cbc", key.data(), iv.data(), true);
  unsigned char in[32] = {0}, out[64];
  struct Case {
    const char* name;
    int inputLength;
    int room;
    bool final;
  };
  // Each room is one byte short: 32 + 16 = 48 against 47, and 2 * 16 = 32 against 31.
  const Case kCases[] = {{"update below input plus a block", 32, 47, false},
                         {"final below two blocks", 0, 31, true}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    int n = c.room;
    try {
      if (c.final) {
        provider->encryptFinal(ctx, out, n);
      } else {
        provider->encryptUpdate(ctx, in, c.inputLength, out, n);
      }
      ADD_FAILURE() << "no error";
    } catch (viz::runtime_error& e) {
      e.mark_processed();
      EXPECT_STREQ("Output buffer to small!", e.what());
    }
  }
  void* none = nullptr;
  int n = sizeof out;
  // The room of 64 is enough for both calls, so the null context is the only reason to refuse.
  EXPECT_THROW(provider->encryptUpdate(none, in, 16, out, n), Diagnose::AssertError);
  EXPECT_THROW(provider->decryptFinal(none, out, n), Diagnose::AssertError);
  // The library is reached now, and meets the failure armed at the start.
  n = sizeof out;
  EXPECT_THROW(provider->encryptUpdate(ctx, in, 16, out, n), viz::runtime_error);
  n = sizeof out;
  provider->encryptFinal(ctx, out, n);
}

TEST_F(ZemCryptoProviderTest, RandomBytes) {
  unsigned char a[32] = {0}, b[32] = {0};
  provider->getRandomBytes(a, sizeof a);
  provider->getRandomBytes(b, sizeof b);
  // Two random draws of 32 bytes are practically never equal, so equality would mean unfilled
  // buffers or repeating output.
  EXPECT_NE(toHex(std::vector<unsigned char>(a, a + 32)), toHex(std::vector<unsigned char>(b, b + 32)));
  // A null buffer is accepted with a count of 0, since the provider then skips the copy.
  provider->getRandomBytes(nullptr, 0);
}

TEST_F(ZemCryptoProviderTest, CertificatesFromDer) {
  const std::vector<unsigned char> der = testsupport::readFileBytes(testsupport::sharedTlsFixtures().path("ca.der"));
  const X509::CertificateHndl good = provider->X509FromDER(der.data(), der.size());
  ASSERT_TRUE(good.is_valid());
  EXPECT_EQ(TypeZemCrypto, good->getType());
  viz::string name(Crypto::getAllocator());
  good->getSubject()->getName(name);
  EXPECT_STREQ("CN=Test CA", name.c_str());

  // Recording starts after the successful parse, so the message checked below comes from the
  // garbage input.
  testsupport::CryptoTraceRecorder trace(Diagnose::Trace_Info);
  const std::vector<unsigned char> garbage = {0x30, 0x03, 0x02, 0x01, 0x05};
  EXPECT_FALSE(provider->X509FromDER(garbage.data(), garbage.size()).is_valid());
  EXPECT_TRUE(trace.contains("Error during Certificate parsing!"));
  // One missing byte at the end is enough for the parse to fail. The two calls after it get their
  // empty answer before the library is asked.
  EXPECT_FALSE(provider->X509FromDER(der.data(), der.size() - 1).is_valid());
  EXPECT_FALSE(provider->X509FromDER(nullptr, 10).is_valid());
  EXPECT_FALSE(provider->X509FromDER(der.data(), 0).is_valid());
}

}  // namespace
}  // namespace Provider
}  // namespace Crypto
