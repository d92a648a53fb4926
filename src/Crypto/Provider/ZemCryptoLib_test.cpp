#include "Crypto/Provider/ZemCryptoLib.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "Crypto/Common/Tracing.hpp"
#include "Crypto/Configuration/Configuration.hpp"
#include "Crypto/Provider/Provider.hpp"
#include "Crypto/X509/CertificateStore.hpp"
#include "testsupport/ChildProcess.hpp"
#include "testsupport/Crypto/AmbrelcipherStandin.hpp"
#include "testsupport/Crypto/Raised.hpp"
#include "testsupport/Crypto/TraceRecorder.hpp"

namespace Crypto {
namespace Provider {
namespace {

using testsupport::ScopedEnv;

// Every row runs in a process of its own: the loaders are singletons that
// keep what they loaded.
const int kNotAvailable = 300005;
const char kVersion[] = "AmbrelcipherLib 8.5.51 (test stand-in)";

std::string qorvdir() { return testsupport::standinQorvdir(); }

TEST(ZemCryptoLoaderScenario, DISABLED_QorvdirUnsetThenSet) {
  Configuration::getConfiguration();
  const testsupport::Raised before = testsupport::raisedBy([] { ZemCryptoLib::throwInitError(); });
  EXPECT_EQ(kNotAvailable, before.number);
  EXPECT_EQ("not initialized", before.text);

  testsupport::ScopedInstallationPath installation;
  ScopedEnv unset("QORVDIR", nullptr);
  testsupport::CryptoTraceRecorder trace(Diagnose::Trace_Info);
  ZemCryptoLib* lib = ZemCryptoLib::getInstance();
  ASSERT_NE(nullptr, lib);
  EXPECT_FALSE(lib->isInitialized());
  EXPECT_STREQ("QORVDIR unknown or default QORVDIR not found in environment", lib->getErrorText());
  EXPECT_TRUE(trace.contains("QORVDIR unknown or default QORVDIR not found in environment"));
  EXPECT_EQ(nullptr, lib->getVersion());
  EXPECT_EQ("QORVDIR unknown or default QORVDIR not found in environment",
            testsupport::raisedBy([] { ZemCryptoLib::throwInitError(); }).text);

  ScopedEnv set("QORVDIR", qorvdir().c_str());
  EXPECT_EQ(lib, ZemCryptoLib::getInstance());
  ASSERT_TRUE(lib->isInitialized()) << lib->getErrorText();
  EXPECT_STREQ(kVersion, lib->getVersion());
  EXPECT_STREQ(qorvdir().c_str(), lib->getQorvdirName());
  EXPECT_EQ(testsupport::standinLibrary("install/TST/ZYR00/exe"), lib->getLibraryName());
  EXPECT_EQ(nullptr, lib->getErrorText());
  EXPECT_TRUE(trace.contains(std::string("Using ZemCryptoLib Version (") + kVersion + ")"));
  // Every function and data object is bound, but the handshake callback.
  EXPECT_NE(nullptr, lib->af_verify_Certificates);
  EXPECT_NE(nullptr, lib->DecSKnew);
  EXPECT_EQ(&lib->SKnew_ObjId, &lib->SKnew);
  EXPECT_EQ(nullptr, lib->SSL_set_handshake_callback);
  viz::string text(viz::allocator::global_allocator());
  lib->getLastErrorText(text);
  EXPECT_STREQ("Unknown error", text.c_str());

  EXPECT_TRUE(lib->uninitialize());
  EXPECT_FALSE(lib->isInitialized());
  EXPECT_EQ(nullptr, lib->getVersion());
}

// A library whose function or data object is missing, or that refuses to
// start, stays unloaded with the first miss named.
struct VariantCase {
  const char* variant;
  const char* missing;
};

void runVariant(const VariantCase& c) {
  Configuration::getConfiguration();
  testsupport::CryptoTraceRecorder trace(Diagnose::Trace_Error);
  const std::string path = testsupport::standinLibrary(c.variant);
  ZemCryptoLib::setLibraryNameForTest(path.c_str());
  ScopedEnv set("QORVDIR", qorvdir().c_str());
  ScopedEnv noSid("SID", nullptr);
  ZemCryptoLib* lib = ZemCryptoLib::getInstance();
  EXPECT_FALSE(lib->isInitialized());
  const std::string expected = "Cannot load ZemCryptoLib " + path + ": " + c.missing + " not found";
  ASSERT_NE(nullptr, lib->getErrorText());
  EXPECT_EQ(expected, lib->getErrorText());
  EXPECT_TRUE(trace.contains(expected));
  const testsupport::Raised raised = testsupport::raisedBy([] { ZemCryptoLib::throwInitError(); });
  EXPECT_EQ(kNotAvailable, raised.number);
  EXPECT_EQ(expected, raised.text);
  EXPECT_EQ(nullptr, lib->getVersion());
  // Each later request loads again, with the same outcome.
  EXPECT_FALSE(ZemCryptoLib::getInstance()->isInitialized());
  EXPECT_EQ(2u, trace.count(expected));
}

TEST(ZemCryptoLoaderScenario, DISABLED_WithoutOlderFunction) {
  runVariant({"without_older_function", "af_verify_Certificates"});
}
TEST(ZemCryptoLoaderScenario, DISABLED_WithoutDataObject) { runVariant({"without_data_object", "DecSKnew_ObjId"}); }
TEST(ZemCryptoLoaderScenario, DISABLED_WithoutStartUpFunction) { runVariant({"missing_symbol", "zemcr_set_qorvdir"}); }

TEST(ZemCryptoLoaderScenario, DISABLED_EightThreadsLoadOnce) {
  Configuration::getConfiguration();
  testsupport::CryptoTraceRecorder trace(Diagnose::Trace_Info);
  testsupport::ScopedInstallationPath installation;
  ScopedEnv set("QORVDIR", qorvdir().c_str());
  std::atomic<int> ready{0};
  std::vector<ZemCryptoLib*> seen(8, nullptr);
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&, i] {
      ready.fetch_add(1);
      while (ready.load() < 8) {
      }
      seen[static_cast<std::size_t>(i)] = ZemCryptoLib::getInstance();
    });
  }
  for (std::thread& t : threads) t.join();
  for (ZemCryptoLib* lib : seen) {
    EXPECT_EQ(seen[0], lib);
    EXPECT_TRUE(lib->isInitialized());
  }
  EXPECT_EQ(1u, trace.count("Using ZemCryptoLib Version"));
}

// An empty key-store directory: relative store names stay relative.
TEST(ZemCryptoLoaderScenario, DISABLED_EmptyQorvdirKeepsNamesRelative) {
  Configuration::getConfiguration();
  testsupport::ScopedInstallationPath installation;
  ScopedEnv set("QORVDIR", "");
  ZemCryptoLib* lib = ZemCryptoLib::getInstance();
  ASSERT_TRUE(lib->isInitialized()) << lib->getErrorText();
  EXPECT_EQ(nullptr, lib->getQorvdirName());
  const X509::CertificateStoreHndl store =
      X509::CertificateStore::createInstance(TypeZemCrypto, "x.pse", viz::allocator::global_allocator());
  ASSERT_TRUE(store.is_valid());
  EXPECT_STREQ("x.pse", store->getStoreName().c_str());
}

// The default configuration under QORVDIR, with the library found on the
// search path (the parent sets it per row).
void expectDefaultProvider(Type type) {
  ScopedEnv set("QORVDIR", qorvdir().c_str());
  const ConfigurationHndl defaults = Configuration::getConfiguration();
  EXPECT_EQ(type, defaults->getProviderType());
  const bool pse = type != TypeOpenSSL;
  EXPECT_EQ(pse, defaults->getExternalKeyStoreName() == qorvdir() + "/zemcli.pse");
  EXPECT_EQ(pse, defaults->getInternalKeyStoreName() == qorvdir() + "/zemsrv_internal.pse");
  // The providers of the closed library were made while the default was
  // built; the OpenSSL one is not asked for here, since making it now takes
  // the configuration's lock under the provider slots' lock, the reverse of
  // the order in which the default was built.
  if (!pse) return;
  Provider* provider = Provider::getInstance();
  ASSERT_NE(nullptr, provider);
  EXPECT_EQ(type, provider->getType());
}

TEST(ZemCryptoLoaderScenario, DISABLED_ProductCheckFailsSoOlderInterface) {
  expectDefaultProvider(TypeZemCrypto);
  EXPECT_STREQ("ZemCryptoLib 5.5.5", Provider::getInstance()->getLibraryVersion());
  // The key store of the default configuration lives in QORVDIR.
  const X509::CertificateStoreHndl store = X509::CertificateStore::createInstance(
      TypeZemCrypto, Configuration::getConfiguration()->getExternalKeyStoreName(), viz::allocator::global_allocator());
  EXPECT_EQ(qorvdir() + "/zemcli.pse", store->getStoreName().c_str());
}
TEST(ZemCryptoLoaderScenario, DISABLED_NewerInterfaceStaysFirst) { expectDefaultProvider(TypeAmbrelcipher); }
TEST(ZemCryptoLoaderScenario, DISABLED_NoLibraryKeepsOpenSSL) { expectDefaultProvider(TypeOpenSSL); }

struct ScenarioRow {
  const char* name;
  const char* searchPath;  // stand-in variant on LD_LIBRARY_PATH, or null
};

class ZemCryptoLoader : public ::testing::TestWithParam<ScenarioRow> {};

TEST_P(ZemCryptoLoader, Scenario) {
  const std::string name = std::string("ZemCryptoLoaderScenario.DISABLED_") + GetParam().name;
  // The dynamic loader reads its search path when the process starts.
  ScopedEnv path("LD_LIBRARY_PATH",
                 GetParam().searchPath != nullptr ? testsupport::standinDir(GetParam().searchPath).c_str() : nullptr);
  ScopedEnv noSid("SID", nullptr);
  EXPECT_EQ(0, testsupport::runTestInOwnProcess(name.c_str())) << name;
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ZemCryptoLoader,
    ::testing::Values(ScenarioRow{"QorvdirUnsetThenSet", nullptr}, ScenarioRow{"WithoutOlderFunction", nullptr},
                      ScenarioRow{"WithoutDataObject", nullptr}, ScenarioRow{"WithoutStartUpFunction", nullptr},
                      ScenarioRow{"EightThreadsLoadOnce", nullptr},
                      ScenarioRow{"EmptyQorvdirKeepsNamesRelative", nullptr},
                      ScenarioRow{"ProductCheckFailsSoOlderInterface", "wrong_product"},
                      ScenarioRow{"NewerInterfaceStaysFirst", "install/TST/ZYR00/exe"},
                      ScenarioRow{"NoLibraryKeepsOpenSSL", nullptr}),
    [](const ::testing::TestParamInfo<ScenarioRow>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace Provider
}  // namespace Crypto
