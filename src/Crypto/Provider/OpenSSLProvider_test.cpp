/*
 * Runs the OpenSSL provider against a real OpenSSL 3: AES-256-CBC with published vectors, random
 * bytes, the version text and the errors it raises. The fixture holds one provider, and its run
 * helper drives a whole init, update and final cycle on a fresh cipher context, feeding the input
 * in a chosen number of pieces. A scope guard gives the context back, so a cycle that ends in an
 * exception releases its own too.
 */
#include "Crypto/Provider/OpenSSLProvider.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "BasisClient/Diagnose/Assert.hpp"
#include "Crypto/Common/Allocator.hpp"
#include "testsupport/Hex.hpp"
#include "viz/base/stdexcept.hpp"

namespace {

using Crypto::Provider::OpenSSLProvider;
using testsupport::fromHex;
using testsupport::toHex;

// NIST SP 800-38A, F.2.5 and F.2.6 (CBC-AES256).
const char kKey[] = "603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4";
const char kIv[] = "000102030405060708090a0b0c0d0e0f";
const char kPlain[] =
    "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
    "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710";
const char kCipher[] =
    "f58c4c04d6e5f1ba779eabfb5f7bfbd69cfc4e967edb808d679f777bc6702c7d"
    "39f23369a9d9bacfa530e26304231461b2eb05e2c39be9fcda6c19078c6a9d1b";

// Pairs initCipher with cleanupCipher over a scope; the provider it refers to must outlive it.
struct Cipher {
  explicit Cipher(OpenSSLProvider& p) : provider(p) { provider.initCipher(ctx); }
  ~Cipher() { provider.cleanupCipher(ctx); }
  OpenSSLProvider& provider;
  void* ctx = nullptr;
};

class OpenSSLProviderTest : public ::testing::Test {
 protected:
  OpenSSLProviderTest() : provider(Crypto::getAllocator()) {}
  std::vector<unsigned char> run(bool encrypt, bool padding, const std::vector<unsigned char>& input,
                                 std::size_t pieces = 1) {
    Cipher c(provider);
    const auto key = fromHex(kKey), iv = fromHex(kIv);
    if (encrypt) {
      provider.encryptInit(c.ctx, "aes-256-cbc", key.data(), iv.data(), padding);
    } else {
      provider.decryptInit(c.ctx, "aes-256-cbc", key.data(), iv.data(), padding);
    }
    std::vector<unsigned char> out(input.size() + 32);
    int total = 0;
    // Rounds up, so at most `pieces` updates are made: 64 bytes in 3 pieces go as 22, 22 and 20,
    // in 7 as six of 10 and one of 4. These are no multiples of 16, so the cipher must carry part
    // of a block from call to call. `pieces` must not be 0.
    const std::size_t step = (input.size() + pieces - 1) / pieces;
    for (std::size_t at = 0; at < input.size(); at += step) {
      int n = 0;
      const int length = static_cast<int>(std::min(step, input.size() - at));
      if (encrypt) {
        provider.encryptUpdate(c.ctx, input.data() + at, length, out.data() + total, n);
      } else {
        provider.decryptUpdate(c.ctx, input.data() + at, length, out.data() + total, n);
      }
      // n can differ from the length fed in: of a first piece of 22 bytes, 16 come out and 6 wait
      // for the next call.
      total += n;
    }
    int n = 0;
    if (encrypt) {
      provider.encryptFinal(c.ctx, out.data() + total, n);
    } else {
      provider.decryptFinal(c.ctx, out.data() + total, n);
    }
    out.resize(static_cast<std::size_t>(total + n));
    return out;
  }
  OpenSSLProvider provider;
};

TEST_F(OpenSSLProviderTest, InitialisesAndReportsTheLibrary) {
  EXPECT_TRUE(provider.initialize());
  EXPECT_EQ(Crypto::Provider::TypeOpenSSL, provider.getType());
  EXPECT_EQ(0, std::string(provider.getLibraryVersion()).rfind("OpenSSL 3", 0));
  EXPECT_EQ(16, provider.getIvLength(nullptr));
  // Both buffers start as zeros, so calls that filled nothing would leave them equal and fail the
  // comparison.
  unsigned char a[32] = {}, b[32] = {};
  provider.getRandomBytes(a, sizeof a);
  provider.getRandomBytes(b, sizeof b);
  EXPECT_NE(toHex(a, sizeof a), toHex(b, sizeof b));
}

TEST_F(OpenSSLProviderTest, Aes256CbcAgainstTheNistVectors) {
  const auto plain = fromHex(kPlain), cipher = fromHex(kCipher);
  for (std::size_t pieces : {1, 3, 7}) {
    const auto encrypted = run(true, false, plain, pieces);
    EXPECT_EQ(kCipher, toHex(encrypted.data(), encrypted.size())) << pieces;
    const auto decrypted = run(false, false, cipher, pieces);
    EXPECT_EQ(kPlain, toHex(decrypted.data(), decrypted.size())) << pieces;
  }
  // With padding a whole extra block follows; it round-trips.
  const auto padded = run(true, true, plain);
  EXPECT_EQ(80u, padded.size());
  EXPECT_EQ(std::string(kCipher), toHex(padded.data(), 64));
  const auto back = run(false, true, padded);
  EXPECT_EQ(kPlain, toHex(back.data(), back.size()));
  const std::vector<unsigned char> abc = {'a', 'b', 'c'};
  EXPECT_EQ(16u, run(true, true, abc).size());
  EXPECT_EQ(abc, run(false, true, run(true, true, abc)));
}

TEST_F(OpenSSLProviderTest, FailuresNameTheStep) {
  // Two blocks and one byte over: without padding, final refuses the leftover byte; with padding,
  // the output is 48 bytes.
  const std::vector<unsigned char> odd(33, 'x');
  try {
    run(true, false, odd);
    ADD_FAILURE() << "33 bytes without padding";
  } catch (viz::runtime_error& e) {
    e.mark_processed();
    EXPECT_NE(std::string::npos, std::string(e.what()).find("EVP_EncryptFinal_ex: error code: ")) << e.what();
  }
  auto broken = run(true, true, odd);
  // Changing one ciphertext byte garbles the whole last plaintext block and with it the padding
  // that final checks. Key, IV and input are fixed, so the outcome is the same on each run.
  broken.back() ^= 0x5A;
  try {
    run(false, true, broken);
    ADD_FAILURE() << "bad padding";
  } catch (viz::runtime_error& e) {
    e.mark_processed();
    EXPECT_NE(std::string::npos, std::string(e.what()).find("EVP_DecryptFinal_ex: ")) << e.what();
  }
  Cipher c(provider);
  const auto key = fromHex(kKey), iv = fromHex(kIv);
  try {
    provider.encryptInit(c.ctx, "aes-128-cbc", key.data(), iv.data(), true);
    ADD_FAILURE();
  } catch (viz::exception& e) {
    e.mark_processed();
    EXPECT_NE(std::string::npos, std::string(e.what()).find("was: aes-128-cbc")) << e.what();
  }
  const unsigned char junk[] = {0x30, 0x03, 0x02, 0x01, 0x01};
  EXPECT_FALSE(provider.X509FromDER(junk, sizeof junk).is_valid());
}

}  // namespace
