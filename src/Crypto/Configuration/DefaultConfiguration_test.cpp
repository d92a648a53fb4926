/*
 * Checks which stores, provider type and key file directory the process-wide default configuration
 * picks for a given environment and password database. A scenario scripts both through prepare,
 * adds its own variables or provider makers, and only then asks for the configuration, because the
 * first request fixes the result for the process. Most scenarios compare the outcome through
 * expectDefault; the last two look at concurrent first use and at the context cache. The
 * parameterised test at the end starts each scenario by name and expects exit status 0.
 */
#include "Crypto/Configuration/DefaultConfiguration.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "Crypto/Provider/Provider.hpp"
#include "kardo/src/krn/thr/thrtsdi.h"
#include "testsupport/ChildProcess.hpp"
#include "testsupport/Crypto/FakeContext.hpp"
#include "testsupport/Crypto/FakeProvider.hpp"

// The default configuration is built once per process and never reset:
// every scenario runs in a process of its own (the DISABLED_ tests below,
// started by the CryptoDefaultConfiguration tests).

namespace Crypto {
namespace {

// The password database as the scenarios see it: one entry of another user,
// then (when `s_home` is set) the entry of the real user.
const char* s_home = "/home/seam";
// Index of the next entry to hand out. It also counts the calls, which the thread scenario uses to
// tell how many initialisations read the database.
int s_entry = 0;

// Stands in for getpwent_r. With a home set, call 0 yields the other user, call 1 the real user,
// and later calls ENOENT with a null result; with no home, ENOENT already comes on call 1.
int scriptedGetpwent(struct passwd* pw, char*, size_t, struct passwd** result) {
  static char name[] = "someone";
  static char other[] = "/home/other";
  // The entry points into these buffers after the function returns, so they are static. The next
  // entry overwrites the home directory of the previous one.
  static char home[256];
  const int n = s_entry++;
  if (n == 0 || (n == 1 && s_home != nullptr)) {
    *pw = passwd{};
    pw->pw_name = name;
    // One more than the real uid can't match it, so the search has to go past the first entry
    // rather than take whatever comes first.
    pw->pw_uid = n == 0 ? ::getuid() + 1 : ::getuid();
    std::snprintf(home, sizeof home, "%s", n == 0 ? other : s_home);
    pw->pw_dir = home;
    *result = pw;
    return 0;
  }
  *result = nullptr;
  return ENOENT;
}

// Clears the variables the default reads and scripts the password database.
void prepare(const char* home) {
  // A child process inherits the environment of its parent, so a variable set outside would change
  // the expected names. Scenarios therefore set their own variables after prepare, not before.
  for (const char* v : {"QORVDIR", "ZEM_RETRIEVAL_PATH", "DIR_GLOBAL", "ZEM_DIR_GLOBAL"}) ::unsetenv(v);
  s_home = home;
  s_entry = 0;
  // Must be in place before the first getConfiguration, since the home directory is looked up only
  // during that initialisation.
  thr_r_calls.getpwent_r = &scriptedGetpwent;
}

// The getConfiguration call here is the first one in the scenarios that use this helper, so it
// triggers the initialisation under test.
void expectDefault(const char* extKey, const char* extTrust, const char* intKey, const char* intTrust,
                   Provider::Type type, const char* qwdl) {
  const ConfigurationHndl d = Configuration::getConfiguration();
  EXPECT_EQ(type, d->getProviderType());
  EXPECT_STREQ(extKey, d->getExternalKeyStoreName());
  EXPECT_STREQ(extTrust, d->getExternalTrustStoreName());
  EXPECT_STREQ(intKey, d->getInternalKeyStoreName());
  EXPECT_STREQ(intTrust, d->getInternalTrustStoreName());
  EXPECT_STREQ(qwdl, d->getPathToQWDLKeyFiles());
  EXPECT_TRUE(d->isExternalValid());
  EXPECT_TRUE(d->isInternalValid());
  EXPECT_FALSE(d->externalCertificateVerificationRequired());
}

// With neither QORVDIR nor a global directory, the PEM stores come from the home directory, the
// internal names stay empty and the key file path is relative.
TEST(CryptoDefaultScenario, DISABLED_NoQorvdir) {
  prepare("/home/seam");
  expectDefault("/home/seam/.ssl/key.pem", "/home/seam/.ssl/trust.pem", "", "", Provider::TypeOpenSSL,
                "zyr/security/qwdl");
  // Read once: a later environment changes nothing.
  const ConfigurationHndl first = Configuration::getConfiguration();
  ::setenv("QORVDIR", "/q", 1);
  EXPECT_EQ(first.get(), Configuration::getConfiguration().get());
  EXPECT_EQ(Provider::TypeOpenSSL, first->getProviderType());
}

// An unknown home leaves the external names empty instead of producing "/.ssl/key.pem", and both
// sides still count as valid.
TEST(CryptoDefaultScenario, DISABLED_NoPasswordEntry) {
  prepare(nullptr);
  expectDefault("", "", "", "", Provider::TypeOpenSSL, "zyr/security/qwdl");
}

TEST(CryptoDefaultScenario, DISABLED_RetrievalPath) {
  prepare("/h");
  ::setenv("ZEM_RETRIEVAL_PATH", "/retrieve", 1);
  expectDefault("/h/.ssl/key.pem", "/h/.ssl/trust.pem", "/retrieve/ssl/key.pem", "/retrieve/ssl/trust.pem",
                Provider::TypeOpenSSL, "zyr/security/qwdl");
}

// A variable that is set but empty still counts as set: "" followed by "/ssl/key.pem" gives a path
// at the root.
TEST(CryptoDefaultScenario, DISABLED_EmptyRetrievalPath) {
  prepare("/h");
  ::setenv("ZEM_RETRIEVAL_PATH", "", 1);
  expectDefault("/h/.ssl/key.pem", "/h/.ssl/trust.pem", "/ssl/key.pem", "/ssl/trust.pem", Provider::TypeOpenSSL,
                "zyr/security/qwdl");
}

// DIR_GLOBAL wins over ZEM_DIR_GLOBAL, and its trailing slash is not doubled: "/global/" gives
// "/global/zyr/security/qwdl".
TEST(CryptoDefaultScenario, DISABLED_GlobalDirWithSeparator) {
  prepare("/h");
  ::setenv("DIR_GLOBAL", "/global/", 1);
  ::setenv("ZEM_DIR_GLOBAL", "/zem", 1);
  expectDefault("/h/.ssl/key.pem", "/h/.ssl/trust.pem", "", "", Provider::TypeOpenSSL, "/global/zyr/security/qwdl");
}

// Unlike ZEM_RETRIEVAL_PATH, an empty DIR_GLOBAL is treated as absent. The separator missing from
// "/zem" is added.
TEST(CryptoDefaultScenario, DISABLED_EmptyGlobalDirFallsBackToZem) {
  prepare("/h");
  ::setenv("DIR_GLOBAL", "", 1);
  ::setenv("ZEM_DIR_GLOBAL", "/zem", 1);
  expectDefault("/h/.ssl/key.pem", "/h/.ssl/trust.pem", "", "", Provider::TypeOpenSSL, "/zem/zyr/security/qwdl");
}

// QORVDIR alone does not select the PSE stores. Without a library that loads, the PEM names and
// OpenSSL remain.
TEST(CryptoDefaultScenario, DISABLED_QorvdirWithoutClosedLibrary) {
  prepare("/h");
  ::setenv("QORVDIR", "/qorv", 1);
  expectDefault("/h/.ssl/key.pem", "/h/.ssl/trust.pem", "", "", Provider::TypeOpenSSL, "zyr/security/qwdl");
}

Provider::Provider* makeLoadingAmbrelcipher(viz::allocator& allocator) {
  return Provider::makeProvider<testsupport::FakeCryptoProvider>(allocator);
}

// The cast holds because makeProvider was asked for exactly this type. The flag is cleared before
// the provider is handed out, so its first load attempt already fails.
Provider::Provider* makeFailingAmbrelcipher(viz::allocator& allocator) {
  auto* p = static_cast<testsupport::FakeCryptoProvider*>(
      Provider::makeProvider<testsupport::FakeCryptoProvider>(allocator));
  p->loads = false;
  return p;
}

// Key store and trust store share one PSE file on each side, and the home directory no longer
// plays a part.
TEST(CryptoDefaultScenario, DISABLED_QorvdirWithLoadableLibrary) {
  prepare("/h");
  ::setenv("QORVDIR", "/qorv", 1);
  Provider::setProviderMaker(Provider::TypeAmbrelcipher, &makeLoadingAmbrelcipher);
  expectDefault("/qorv/zemcli.pse", "/qorv/zemcli.pse", "/qorv/zemsrv_internal.pse", "/qorv/zemsrv_internal.pse",
                Provider::TypeAmbrelcipher, "zyr/security/qwdl");
}

// The first library fails to load, so the second type is tried and becomes the provider of the
// process. An empty QORVDIR counts as set and yields names directly under the root.
TEST(CryptoDefaultScenario, DISABLED_EmptyQorvdirWithSecondLibrary) {
  prepare("/h");
  ::setenv("QORVDIR", "", 1);
  Provider::setProviderMaker(Provider::TypeAmbrelcipher, &makeFailingAmbrelcipher);
  Provider::setProviderMaker(Provider::TypeZemCrypto, &makeLoadingAmbrelcipher);
  expectDefault("/zemcli.pse", "/zemcli.pse", "/zemsrv_internal.pse", "/zemsrv_internal.pse",
                Provider::TypeZemCrypto, "zyr/security/qwdl");
}

TEST(CryptoDefaultScenario, DISABLED_EightThreadsAskFirstAtOnce) {
  prepare("/h");
  std::atomic<int> ready{0};
  std::vector<Configuration*> seen(8, nullptr);
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&, i] {
      ready.fetch_add(1);
      // Spins until all eight threads have arrived, so that their first requests overlap as
      // closely as possible.
      while (ready.load() < 8) {
      }
      // Each thread writes only its own element of a vector that is already full size, so no lock
      // is needed; join makes the writes visible to the main thread.
      seen[static_cast<std::size_t>(i)] = Configuration::getConfiguration().get();
    });
  }
  for (std::thread& t : threads) t.join();
  for (Configuration* c : seen) EXPECT_EQ(seen[0], c);
  // One search takes two calls, the other user and then the match. A second initialisation would
  // push the count above 2.
  EXPECT_EQ(2, s_entry);  // the password database was read by one initialisation
  EXPECT_STREQ("/h/.ssl/key.pem", seen[0]->getExternalKeyStoreName());
}

TEST(CryptoDefaultScenario, DISABLED_ContextCache) {
  prepare("/h");
  // Installed before any context is requested, so the contexts below are fakes.
  testsupport::ScopedFakeContexts fakes(Provider::TypeOpenSSL);
  const ConfigurationHndl d = Configuration::getConfiguration();
  const SSL::ContextHndl first = d->getExternalSSLContext();
  ASSERT_TRUE(first.is_valid());
  EXPECT_EQ(first.get(), d->getExternalSSLContext().get());
  const SSL::ContextHndl internal = d->getInternalSSLContext();
  EXPECT_NE(first.get(), internal.get());
  EXPECT_EQ(SSL::INTERNAL, internal->getContextType());
  const SSL::ContextHndl pki = d->getSystemPKISSLContext();
  EXPECT_EQ(SSL::SMART_DATA_ACCESS, pki->getContextType());
  EXPECT_NE(pki.get(), d->getSystemPKISSLContext().get());
  d->reconfigure();
  const SSL::ContextHndl after = d->getExternalSSLContext();
  // The handle `first` still keeps the old context alive, so a new one can't reuse its address and
  // the pointer comparison is meaningful.
  EXPECT_NE(first.get(), after.get());
  EXPECT_EQ(SSL::EXTERNAL, after->getContextType());
  // A copy is a default configuration with the settings and its own cache.
  const ConfigurationHndl copy = d->copy(viz::allocator::global_allocator());
  ASSERT_NE(nullptr, dynamic_cast<DefaultConfiguration*>(copy.get()));
  EXPECT_STREQ("/h/.ssl/key.pem", copy->getExternalKeyStoreName());
  EXPECT_NE(after.get(), copy->getExternalSSLContext().get());
  // A cached context holds its configuration: cleanup breaks the cycle.
  copy->cleanup();
  // The one remaining reference is the local handle `copy`; a context still cached would hold
  // another.
  EXPECT_EQ(1u, copy->getRefCount());
}

class CryptoDefaultConfiguration : public ::testing::TestWithParam<const char*> {};

TEST_P(CryptoDefaultConfiguration, Scenario) {
  const std::string name = std::string("CryptoDefaultScenario.DISABLED_") + GetParam();
  EXPECT_EQ(0, testsupport::runTestInOwnProcess(name.c_str())) << name;
}

// Each value is a scenario name without its DISABLED_ prefix. A new scenario must be added here,
// because a normal run skips disabled tests.
INSTANTIATE_TEST_SUITE_P(OneProcessEach, CryptoDefaultConfiguration,
                         ::testing::Values("NoQorvdir", "NoPasswordEntry", "RetrievalPath", "EmptyRetrievalPath",
                                           "GlobalDirWithSeparator", "EmptyGlobalDirFallsBackToZem",
                                           "QorvdirWithoutClosedLibrary", "QorvdirWithLoadableLibrary",
                                           "EmptyQorvdirWithSecondLibrary", "EightThreadsAskFirstAtOnce",
                                           "ContextCache"));

}  // namespace
}  // namespace Crypto
