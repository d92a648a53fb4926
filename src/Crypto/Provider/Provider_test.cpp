/*
 * Checks the per-type provider slots behind Provider::getInstance, then the hashing and chain code
 * that a fake provider inherits or supplies. The slots are shared by the whole process: a maker or
 * instance set here stays for the tests that follow, so a test that replaces one puts the usual
 * state back before it ends. A slot is filled on the first request and emptied by shutdown, which
 * is why the order of shutdown, setProviderMaker and getInstance matters. Failures are judged by
 * the null answer or by the text caught in a trace recorder.
 */
#include "Crypto/Provider/Provider.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <string>
#include <vector>

#include "Crypto/CertAdm/PSEStore.hpp"
#include "Crypto/Configuration/Configuration.hpp"
#include "Crypto/Provider/ZemCryptoProvider.hpp"
#include "Crypto/Primitive/MAC.hpp"
#include "testsupport/Crypto/FakeProvider.hpp"
#include "testsupport/Crypto/FakeX509.hpp"
#include "testsupport/Crypto/TraceRecorder.hpp"

namespace Crypto {
namespace Provider {
namespace {

using testsupport::FakeCertificate;

TEST(CryptoProvider, TypesWithoutProviderAnswerNull) {
  testsupport::CryptoTraceRecorder trace(Diagnose::Trace_Error);
  EXPECT_EQ(nullptr, Provider::getInstance(TypeMSCrypto));
  EXPECT_EQ(nullptr, Provider::getInstance(static_cast<Type>(7)));
  EXPECT_TRUE(trace.contains("Wrong Provider!"));
  // Both interfaces of the closed library have their provider, whether or
  // not the library loads.
  Provider* zemcrypto = Provider::getInstance(TypeZemCrypto);
  ASSERT_NE(nullptr, zemcrypto);
  EXPECT_EQ(TypeZemCrypto, zemcrypto->getType());
  Provider* ambrelcipher = Provider::getInstance(TypeAmbrelcipher);
  ASSERT_NE(nullptr, ambrelcipher);
  EXPECT_EQ(TypeAmbrelcipher, ambrelcipher->getType());
}

// A maker that counts its calls.
std::atomic<int> g_made{0};
// The count is atomic because any of the racing threads may be the one that runs this. Tests reset
// it to zero before they rely on it.
Provider* makeFake(viz::allocator& allocator) {
  ++g_made;
  return makeProvider<testsupport::FakeCryptoProvider>(allocator);
}

TEST(CryptoProvider, SingletonMadeOnceUntilShutdown) {
  g_made = 0;
  Provider::shutdown();  // the slot may hold the provider built in
  // The maker is asked only when the slot is empty, so it is set after the shutdown; with a
  // provider still in the slot, g_made would stay 0.
  setProviderMaker(TypeZemCrypto, &makeFake);
  Provider* first = Provider::getInstance(TypeZemCrypto);
  ASSERT_NE(nullptr, first);
  EXPECT_EQ(first, Provider::getInstance(TypeZemCrypto));
  EXPECT_EQ(1, g_made);
  Provider::shutdown();
  // With no maker, a null answer below is possible only if shutdown really emptied the slot;
  // otherwise the old pointer would come back.
  setProviderMaker(TypeZemCrypto, nullptr);
  EXPECT_EQ(nullptr, Provider::getInstance(TypeZemCrypto));
  setProviderMaker(TypeZemCrypto, &makeProvider<ZemCryptoProvider>);
}

// Eight threads asking first at the same moment get one provider, made once.
TEST(CryptoProvider, ConcurrentFirstRequestsMakeOneProvider) {
  g_made = 0;
  // The expected count of 1 needs an empty slot at this point, which the preceding test leaves
  // behind.
  setProviderMaker(TypeZemCrypto, &makeFake);
  std::atomic<int> ready{0};
  std::vector<Provider*> seen(8, nullptr);
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    // The counter acts as a starting gate: each thread spins until all eight have arrived, so the
    // first requests overlap as closely as possible. The index is captured by value since the loop
    // goes on changing it, and each thread writes its own element, so the vector needs no lock.
    threads.emplace_back([&, i] {
      ready.fetch_add(1);
      while (ready.load() < 8) {
      }
      seen[static_cast<std::size_t>(i)] = Provider::getInstance(TypeZemCrypto);
    });
  }
  // Joining first makes the threads' writes to seen visible here and ends their use of the locals
  // captured by reference.
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(1, g_made);
  for (Provider* p : seen) EXPECT_EQ(seen[0], p);
  // The fake leaves the slot before the usual maker returns, so the next request builds a real
  // provider.
  Provider::shutdown();
  setProviderMaker(TypeZemCrypto, &makeProvider<ZemCryptoProvider>);
}

TEST(CryptoProvider, DefaultInstanceFollowsTheDefaultConfiguration) {
  const ConfigurationHndl defaults = Configuration::getConfiguration();
  // The fake lives on the stack, so the slot is set back to null below before it goes out of
  // scope; a later getInstance would otherwise hand out a dangling pointer.
  testsupport::FakeCryptoProvider fake(defaults->getProviderType());
  Provider::setInstance(defaults->getProviderType(), &fake);
  EXPECT_EQ(&fake, Provider::getInstance());
  Provider::setInstance(defaults->getProviderType(), nullptr);
}

// Two digits per byte, high half first: 0x90 gives 9 from the shift and 0 from the mask, so "90".
// Sixteen bytes make 32 characters.
std::string hex(const unsigned char* p, std::size_t n) {
  static const char digits[] = "0123456789abcdef";
  std::string s;
  for (std::size_t i = 0; i < n; ++i) {
    s += digits[p[i] >> 4];
    s += digits[p[i] & 15];
  }
  return s;
}

// Runs the whole life of a context, init, update, final and free, against the well-known digests
// of "abc".
TEST(CryptoProvider, GenericHashingOfAbc) {
  testsupport::FakeCryptoProvider provider;
  const struct {
    HashType type;
    std::size_t length;
    const char* digest;
  } cases[] = {
      {MD5, 16, "900150983cd24fb0d6963f7d28e17f72"},
      {SHA1, 20, "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {SHA256, 32, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
  };
  for (const auto& c : cases) {
    HashCtx ctx = nullptr;
    provider.initHash(ctx, c.type);
    ASSERT_NE(nullptr, ctx);
    EXPECT_EQ(c.length, provider.getHashLength(ctx));
    provider.updateHash(ctx, "abc", 3);
    // Sized for the longest digest in the table, SHA256 with 32 bytes; the shorter ones fill only
    // the first c.length bytes.
    unsigned char out[32] = {};
    provider.finalHash(ctx, out, c.length);
    EXPECT_EQ(c.digest, hex(out, c.length));
    provider.freeHash(ctx);
    // freeHash takes the context by reference and nulls it, so a freed context can't be passed on
    // by mistake.
    EXPECT_EQ(nullptr, ctx);
  }
}

TEST(CryptoProvider, GenericHashingIgnoresWrongArguments) {
  testsupport::FakeCryptoProvider provider;
  testsupport::CryptoTraceRecorder trace(Diagnose::Trace_Warning);
  // Starting from a non-null value proves that a refused initHash writes null itself and doesn't
  // just leave the variable alone.
  HashCtx ctx = &provider;  // overwritten
  provider.initHash(ctx, SHA384);
  EXPECT_EQ(nullptr, ctx);
  // From here to freeHash the context is null: each call has to return quietly, leaving only a
  // trace, and the length is 0.
  provider.updateHash(ctx, "abc", 3);
  unsigned char out[32];
  provider.finalHash(ctx, out, sizeof out);
  EXPECT_EQ(0u, provider.getHashLength(ctx));
  provider.freeHash(ctx);
  EXPECT_TRUE(trace.contains("Unknown Hash Type!"));
  EXPECT_TRUE(trace.contains("Wrong Parameters: context is NULL"));
  EXPECT_TRUE(trace.contains("Wrong Parameters!"));
  provider.initHash(ctx, SHA1);
  // "Wrong Parameters!" was already recorded above, so without clearing, the next check would pass
  // even if finalHash traced nothing. This time the context is valid and only the zero length is
  // wrong.
  trace.clear();
  provider.finalHash(ctx, out, 0);
  EXPECT_TRUE(trace.contains("Wrong Parameters!"));
  provider.freeHash(ctx);
}

// The leaf is the first entry that issued none of the certificates from the second place on. In
// {inter, leaf, root}, inter issued leaf and drops out, then leaf issued nothing and is the
// answer. In {root} there is no second place, so even a self-signed certificate is its own leaf.
TEST(CryptoProvider, LeafOfAChain) {
  testsupport::FakeCryptoProvider provider;
  const X509::CertificateHndl leaf = FakeCertificate::issued("leaf", "inter");
  const X509::CertificateHndl inter = FakeCertificate::issued("inter", "root");
  const X509::CertificateHndl root = FakeCertificate::issued("root", "root");
  const X509::CertificateHndl other = FakeCertificate::issued("other", "nobody");
  const X509::CertificateHndl direct = FakeCertificate::issued("direct", "root");
  const struct {
    std::vector<X509::CertificateHndl> chain;
    // A raw pointer, compared by identity; the handles declared above keep the certificates alive
    // while the table is used.
    X509::Certificate* leaf;
  } cases[] = {
      {{}, nullptr},
      {{root}, root.get()},
      {{leaf, inter, root}, leaf.get()},
      {{leaf, root, inter}, leaf.get()},
      {{root, direct}, direct.get()},
      {{inter, leaf, root}, leaf.get()},
      {{inter, root}, inter.get()},
      // Every entry issued one of the chain (a self-signed certificate
      // from the second place on issues itself): no leaf.
      {{root, root}, nullptr},
      {{inter, root, leaf}, leaf.get()},
      // The first entry is never checked as issued.
      {{other, leaf}, other.get()},
  };
  int n = 0;
  for (const auto& c : cases) {
    viz::vector<X509::CertificateHndl> chain(viz::allocator::global_allocator());
    for (const X509::CertificateHndl& h : c.chain) chain.push_back(h);
    EXPECT_EQ(c.leaf, provider.getCertificateLeafFromChain(chain).get()) << "case " << n++;
  }
}

TEST(CryptoProvider, FixedNamesAndEmptySlots) {
  EXPECT_STREQ("aes-256-cbc", Provider::CIPHER_NAME_AES256());
  // Comparing addresses shows that both calls refer to one shared handle and not to a fresh copy;
  // the next line shows that this handle is empty.
  EXPECT_EQ(&CertAdm::AbstractPSEStoreManager::getInstance(), &CertAdm::AbstractPSEStoreManager::getInstance());
  EXPECT_EQ(nullptr, CertAdm::AbstractPSEStoreManager::getInstance().get());
  testsupport::FakeCryptoProvider provider;
  // Missing version text is a null pointer, not an empty string, so callers have to test it before
  // use.
  EXPECT_EQ(nullptr, provider.getLibraryVersion());
  EXPECT_EQ(nullptr, provider.getFipsVersion());
}

}  // namespace
}  // namespace Provider
}  // namespace Crypto
