/*
 * Checks the store base class through a recording subclass, then the factory for provider types
 * with and without a store class, and finally the initial state of the trust storage singletons.
 * The recording store is called through a base handle, so forwarding runs through the same virtual
 * calls as with a real provider, and the test afterwards reads what arrived from the object
 * itself.
 */
#include "Crypto/X509/CertificateStore.hpp"

#include <gtest/gtest.h>

#include <string>

#include "BasisClient/Diagnose/Assert.hpp"
#include "Crypto/X509/TrustStorage.hpp"
#include "testsupport/Crypto/TraceRecorder.hpp"

namespace Crypto {
namespace X509 {
namespace {

// A store that records what the three-argument import received.
class RecordingStore : public CertificateStore {
 public:
  RecordingStore(const char* name, viz::allocator& a) : CertificateStore(name, a) {}
  // Starts as a value no test passes, so an import that never arrived can be told from one that
  // arrived with an empty passphrase.
  std::string lastPassphrase = "unset";
  const void* lastData = nullptr;
  std::size_t lastLength = 0;

  CertificateHndl getOwnCertificate() override { return CertificateHndl(); }
  bool createSelfSignedCertificate(const char*) override { return false; }
  using CertificateStore::importPKCS12;
  bool importPKCS12(const void* data, std::size_t length, const viz::string& passphrase) override {
    // Only the pointer is kept. It serves to show that the caller's own array was passed on
    // uncopied, and is not to be read after that array is gone.
    lastData = data;
    lastLength = length;
    lastPassphrase = passphrase.c_str();
    return true;
  }
  bool exportPKCS12(const char*, const char*, const char*) override { return false; }
  bool importCert(const void*, std::size_t) override { return false; }
  bool validateCertificate(const CertificateHndl&, const viz::vector<CertificateHndl>&) override { return false; }
  CertificateHndl findCertificate(const char*) override { return CertificateHndl(); }
  bool signData(const void*, std::size_t, viz::string&, Provider::HashType, Provider::SignType) override {
    return false;
  }
  bool verifySignature(const viz::string&, const viz::string&, const viz::string&, Provider::HashType,
                       Provider::SignType) override {
    return false;
  }
  bool cleanup() override { return false; }
};

CertificateStoreHndl makeStore(const char* name) {
  viz::allocator& a = viz::allocator::global_allocator();
  CertificateStoreHndl h;
  // The handle takes ownership, so the store lives until the last handle to it is released.
  new (h, a, sizeof(RecordingStore)) RecordingStore(name, a);
  return h;
}

TEST(X509CertificateStore, BaseDefaults) {
  CertificateStoreHndl store = makeStore("keys.pem");
  EXPECT_STREQ("keys.pem", store->getStoreName().c_str());
  // The temporary handle lasts until the end of the full expression, which keeps the text valid
  // during the comparison.
  EXPECT_STREQ("", makeStore(nullptr)->getStoreName().c_str());
  // This reference holds no count of its own; the handle above must stay in scope while it is
  // used.
  auto& recording = static_cast<RecordingStore&>(*store);
  const char data[4] = {1, 2, 3, 4};
  // The two-argument form has to reach the recording override with data and length unchanged and
  // the passphrase empty.
  EXPECT_TRUE(store->importPKCS12(data, 4));
  EXPECT_EQ("", recording.lastPassphrase);
  EXPECT_EQ(static_cast<const void*>(data), recording.lastData);
  EXPECT_EQ(4u, recording.lastLength);
  for (int op = 0; op < 3; ++op) {
    try {
      if (op == 0) store->open();
      if (op == 1) store->close();
      if (op == 2) store->signCertificate(*store);
      // Reached only if the operation returned normally; op then tells which of the three did.
      ADD_FAILURE() << op;
    } catch (Diagnose::AssertError& e) {
      EXPECT_EQ(1000091, e.error_no());
      e.mark_processed();
    }
  }
}

TEST(X509CertificateStore, FactoryByProviderType) {
  // Must exist before the factory runs, since the factory writes its entry line only while debug
  // tracing is active.
  testsupport::CryptoTraceRecorder trace(Diagnose::Trace_Debug);
  // Types without a store class in this build answer empty.
  for (int type : {1, 7}) {
    // Both numbers fall into the factory's default branch, which still comes after the entry trace
    // checked below.
    EXPECT_FALSE(CertificateStore::createInstance(static_cast<Provider::Type>(type), "s", viz::allocator::global_allocator())
                     .is_valid());
  }
  EXPECT_TRUE(trace.contains("ENTER CertificateStore::createInstance (type=7, store=s)"));
  EXPECT_TRUE(trace.contains("ENTER CertificateStore::createInstance (type=1, store=s)"));
  // An absolute PSE name needs no loaded library to be placed.
  for (Provider::Type type : {Provider::TypeAmbrelcipher, Provider::TypeZemCrypto}) {
    const CertificateStoreHndl pse =
        CertificateStore::createInstance(type, "/abs/s.pse", viz::allocator::global_allocator());
    ASSERT_TRUE(pse.is_valid()) << type;
    EXPECT_STREQ("/abs/s.pse", pse->getStoreName().c_str());
  }
  const CertificateStoreHndl store =
      CertificateStore::createInstance(Provider::TypeOpenSSL, "s", viz::allocator::global_allocator());
  ASSERT_TRUE(store.is_valid());
  EXPECT_STREQ("s", store->getStoreName().c_str());
  try {
    // The OpenSSL store leaves open to the base class, so creating it works and opening it raises.
    store->open();
    ADD_FAILURE() << "open of a key file store";
  } catch (Diagnose::AssertError& e) {
    EXPECT_EQ(1000091, e.error_no());
    e.mark_processed();
  }
}

TEST(X509TrustStorage, SlotsAreSharedAndEmpty) {
  EXPECT_EQ(&TrustStorage::getInstance(), &TrustStorage::getInstance());
  // Holds only while nothing earlier in the same process has put a store into the slot.
  EXPECT_EQ(nullptr, TrustStorage::getInstance().get());
  EXPECT_EQ(&TrustStoreAccessor::getInstance(), &TrustStoreAccessor::getInstance());
  EXPECT_EQ(nullptr, TrustStoreAccessor::getInstance().get());
}

}  // namespace
}  // namespace X509
}  // namespace Crypto
