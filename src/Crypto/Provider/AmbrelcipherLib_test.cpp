#include "Crypto/Provider/AmbrelcipherLib.hpp"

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
#include "testsupport/TopicTraceRecorder.hpp"

namespace Crypto {
namespace Provider {
namespace {

using testsupport::ScopedEnv;

// Every row runs in a process of its own: the loader is a singleton that
// keeps what it loaded.
struct Recorder : testsupport::TopicTraceRecorder {
  // Both topics record at Debug, the level that the getTraceLevel check in SuccessfulLoad relies
  // on when it expects 5.
  Recorder() : TopicTraceRecorder({&TRACE_CRYPTO, &TRACE_AMBC}, Diagnose::Trace_Debug) {}
};

// The error number expected from throwInitError, whatever the reason for the failed load; the
// reason itself is only in the text.
const int kNotAvailable = 300005;

std::string qorvdir() { return testsupport::standinQorvdir(); }

TEST(AmbrelcipherLoaderScenario, DISABLED_QorvdirUnsetThenSet) {
  Configuration::getConfiguration();
  // No getInstance call has been made in this process yet, so there is no load error to report and
  // the text is the plain "not initialized".
  const testsupport::Raised before = testsupport::raisedBy([] { AmbrelcipherLib::throwInitError(); });
  EXPECT_EQ(kNotAvailable, before.number);
  EXPECT_EQ("not initialized", before.text);

  testsupport::ScopedInstallationPath installation;
  // With the variable missing, getInstance still answers an object; the failure shows in
  // isInitialized and the error text, not in a null pointer.
  ScopedEnv unset("QORVDIR", nullptr);
  AmbrelcipherLib* lib = AmbrelcipherLib::getInstance();
  ASSERT_NE(nullptr, lib);
  EXPECT_FALSE(lib->isInitialized());
  EXPECT_STREQ("QORVDIR unknown or default QORVDIR not found in environment", lib->getErrorText());
  EXPECT_EQ(nullptr, lib->getVersion());
  const testsupport::Raised raised = testsupport::raisedBy([] { AmbrelcipherLib::throwInitError(); });
  EXPECT_EQ(kNotAvailable, raised.number);
  EXPECT_EQ("QORVDIR unknown or default QORVDIR not found in environment", raised.text);

  // A failed load is not final: the next getInstance call tries again, on the same object, and
  // success clears the old error text. This second guard nests inside the first one and is undone
  // before it.
  ScopedEnv set("QORVDIR", qorvdir().c_str());
  EXPECT_EQ(lib, AmbrelcipherLib::getInstance());
  EXPECT_TRUE(lib->isInitialized());
  EXPECT_STREQ(qorvdir().c_str(), lib->getQorvdirName());
  EXPECT_EQ(nullptr, lib->getErrorText());
}

TEST(AmbrelcipherLoaderScenario, DISABLED_NoLibraryReachable) {
  Configuration::getConfiguration();
  Recorder recorder;
  ScopedEnv set("QORVDIR", qorvdir().c_str());
  ScopedEnv noSid("SID", nullptr);
  AmbrelcipherLib* lib = AmbrelcipherLib::getInstance();
  EXPECT_FALSE(lib->isInitialized());
  // The copy into a std::string needs a text that is not null, which holds because a failed load
  // leaves one.
  const std::string text = lib->getErrorText();
  // Position 0 means the text starts with this prefix. The rest comes from the dynamic loader and
  // may be worded differently per system, so only the file name is looked for in it.
  EXPECT_EQ(0u, text.find("Cannot load AmbrelcipherLib: ")) << text;
  EXPECT_NE(std::string::npos, text.find("vazedizuruzo.so")) << text;  // dlerror's text
  EXPECT_TRUE(recorder.contains("not all environments variables are set for installer bypass"));
  EXPECT_STREQ("vazedizuruzo.so", lib->getLibraryName());
}

TEST(AmbrelcipherLoaderScenario, DISABLED_SidCannotBeJoined) {
  Configuration::getConfiguration();
  Recorder recorder;
  testsupport::ScopedInstallationPath installation;
  // An absolute SID cannot become a component below the installation path, so the bypass is given
  // up. The row also runs without a search path, so the plain file name finds nothing either and
  // the load fails as a whole.
  ScopedEnv sid("SID", "/absolute");
  ScopedEnv set("QORVDIR", qorvdir().c_str());
  AmbrelcipherLib* lib = AmbrelcipherLib::getInstance();
  EXPECT_FALSE(lib->isInitialized());
  EXPECT_TRUE(recorder.contains("cannot load AMBC via installer bypass")) << recorder.text();
}

TEST(AmbrelcipherLoaderScenario, DISABLED_InstallationPathBypass) {
  Configuration::getConfiguration();
  testsupport::ScopedInstallationPath installation;
  ScopedEnv set("QORVDIR", qorvdir().c_str());
  AmbrelcipherLib* lib = AmbrelcipherLib::getInstance();
  ASSERT_TRUE(lib->isInitialized()) << lib->getErrorText();
  // A load through the bypass reports the full path of the file, unlike a load by search path,
  // which reports the bare file name.
  EXPECT_EQ(testsupport::standinLibrary("install/TST/ZYR00/exe"), lib->getLibraryName());
}

// A connection naming the provider while no library can be loaded: the
// configuration's reason carries the loader's text.
TEST(AmbrelcipherLoaderScenario, DISABLED_ProviderNamedWithoutLibrary) {
  ScopedEnv set("QORVDIR", qorvdir().c_str());
  ScopedEnv noSid("SID", nullptr);
  // A configuration of its own is made here, with the environment already set up so that no
  // library can be found when the provider is named.
  ConfigurationHndl h = Configuration::create(viz::allocator::global_allocator());
  h->setNewExternalConfiguration("ambrelcipher", nullptr, nullptr);
  // Naming an unavailable provider does not throw; the configuration becomes invalid and keeps the
  // reason for getExceptionMessage.
  EXPECT_FALSE(h->isExternalValid());
  const std::string reason = h->getExceptionMessage();
  EXPECT_EQ(0u, reason.find("crypto provider 'ambrelcipher' not available: Cannot load AmbrelcipherLib: ")) << reason;
  EXPECT_NE(std::string::npos, reason.find("vazedizuruzo.so")) << reason;
}

// QORVDIR set and the library reachable: the default configuration takes
// the Ambrelcipher provider and the PSE stores in that directory.
TEST(AmbrelcipherLoaderScenario, DISABLED_DefaultConfigurationUnderQorvdir) {
  testsupport::ScopedInstallationPath installation;
  ScopedEnv set("QORVDIR", qorvdir().c_str());
  // Unlike most rows, this one asks for the configuration only after the environment is set,
  // because the defaults under test depend on QORVDIR and on the library being reachable.
  const ConfigurationHndl defaults = Configuration::getConfiguration();
  EXPECT_EQ(TypeAmbrelcipher, defaults->getProviderType());
  // Key store and trust store of the external side share one file, while the internal side has its
  // own.
  EXPECT_EQ(qorvdir() + "/zemcli.pse", defaults->getExternalKeyStoreName());
  EXPECT_EQ(qorvdir() + "/zemcli.pse", defaults->getExternalTrustStoreName());
  EXPECT_EQ(qorvdir() + "/zemsrv_internal.pse", defaults->getInternalKeyStoreName());
  Provider* provider = Provider::getInstance();
  ASSERT_NE(nullptr, provider);
  EXPECT_EQ(TypeAmbrelcipher, provider->getType());
  EXPECT_STREQ("AmbrelcipherLib 8.5.51 (test stand-in)", provider->getLibraryVersion());
}

// An empty key-store directory: relative store names stay relative.
TEST(AmbrelcipherLoaderScenario, DISABLED_EmptyQorvdirKeepsNamesRelative) {
  Configuration::getConfiguration();
  testsupport::ScopedInstallationPath installation;
  ScopedEnv set("QORVDIR", "");
  AmbrelcipherLib* lib = AmbrelcipherLib::getInstance();
  ASSERT_TRUE(lib->isInitialized()) << lib->getErrorText();
  EXPECT_EQ(nullptr, lib->getQorvdirName());
  // The loader holds no directory name at this point, so there is nothing to put in front and
  // x.pse comes back as x.pse.
  const X509::CertificateStoreHndl store =
      X509::CertificateStore::createInstance(TypeAmbrelcipher, "x.pse", viz::allocator::global_allocator());
  ASSERT_TRUE(store.is_valid());
  EXPECT_STREQ("x.pse", store->getStoreName().c_str());
}

// The parent puts the stand-in's directory on LD_LIBRARY_PATH.
TEST(AmbrelcipherLoaderScenario, DISABLED_FoundBySearchPath) {
  Configuration::getConfiguration();
  ScopedEnv set("QORVDIR", qorvdir().c_str());
  AmbrelcipherLib* lib = AmbrelcipherLib::getInstance();
  ASSERT_TRUE(lib->isInitialized()) << lib->getErrorText();
  // The dynamic loader found the file through its own search, so the name stays the bare one that
  // was asked for.
  EXPECT_STREQ("vazedizuruzo.so", lib->getLibraryName());
}

TEST(AmbrelcipherLoaderScenario, DISABLED_SuccessfulLoad) {
  Configuration::getConfiguration();
  Recorder recorder;
  AmbrelcipherLib* lib = testsupport::loadStandin();
  ASSERT_NE(nullptr, lib);
  EXPECT_STREQ("AmbrelcipherLib 8.5.51 (test stand-in)", lib->getVersion());
  EXPECT_EQ(nullptr, lib->getFipsVersion());  // no certified kernel
  EXPECT_FALSE(Configuration::getConfiguration()->ambcFipsEnabled());
  EXPECT_TRUE(recorder.contains("Using Ambrelcipher Version (AmbrelcipherLib 8.5.51 (test stand-in))"));
  EXPECT_TRUE(recorder.contains("Disabled FIPS 140-2 crypto kernel in AmbrelcipherLib"));
  EXPECT_TRUE(recorder.contains("AmbrelcipherLib initialized successfully"));

  // Pairs a level of Diagnose with the level the library should get for it.
  struct LevelCase {
    int diagnose;
    int library;
  };
  // The library's scale runs from 1 to 5 here. Everything up to Error gives 1, Warning 2, Info 3,
  // and Interface and the levels listed after it share 5. The last two rows are values outside the
  // known levels; they fall back to 1, and 8 must also leave a trace line.
  const LevelCase kLevels[] = {
      {Diagnose::Trace_Default, 1}, {Diagnose::Trace_None, 1},      {Diagnose::Trace_Undefined, 1},
      {Diagnose::Trace_Fatal, 1},   {Diagnose::Trace_Error, 1},     {Diagnose::Trace_Warning, 2},
      {Diagnose::Trace_Info, 3},    {Diagnose::Trace_Interface, 5}, {Diagnose::Trace_Debug, 5},
      {Diagnose::Trace_InterfaceFull, 5}, {Diagnose::Trace_FullDebug, 5}, {8, 1}, {-4, 1},
  };
  for (const LevelCase& c : kLevels) {
    // Adds the input level to a failure message, since the loop's rows would otherwise look alike.
    SCOPED_TRACE(c.diagnose);
    EXPECT_EQ(c.library, AmbrelcipherLib::convertTraceLevel(c.diagnose));
  }
  EXPECT_TRUE(recorder.contains("wrong trace level: 8"));
  EXPECT_EQ(5, AmbrelcipherLib::getTraceLevel());  // the topic is at Debug

  // The library's lines: levels 1 to 5 land on TRACE_AMBC, 0 and 6 are
  // dropped.
  recorder.clear();
  // Runs one step past both ends of the range 1 to 5. The callback answers the level it was given
  // even for lines it drops, so the return value does not tell whether a line was written.
  for (int level = 0; level <= 6; ++level) {
    const std::string text = "line " + std::to_string(level);
    EXPECT_EQ(level, AmbrelcipherLib::trace(level, "mod", "pos", text.c_str()));
  }
  for (int level = 1; level <= 5; ++level) {
    EXPECT_TRUE(recorder.contains("[mod|pos] line " + std::to_string(level))) << level;
  }
  EXPECT_FALSE(recorder.contains("line 0"));
  EXPECT_FALSE(recorder.contains("line 6"));

  // setAMBCTraceLevel reaches the library with the converted level.
  recorder.clear();
  lib->setAMBCTraceLevel(Diagnose::Trace_Info);
  EXPECT_TRUE(recorder.contains("[vazedizuruzo|Zemcryptolib_SetTraceLevel] level=3")) << recorder.text();

  viz::string text(viz::allocator::global_allocator());
  // No library call has failed before this one, so the generic text is expected.
  lib->getLastErrorText(text);
  EXPECT_STREQ("Unknown error", text.c_str());
}

// The loader's failure rows, each over one build variant of the stand-in.
struct VariantCase {
  const char* variant;
  // Goes into the configuration before the load, as the loader reads it while initialising.
  bool fipsRequested;
  // Whether the load should succeed; a variant can trace an error and still load.
  bool loads;
  // Null skips the checks of the error text and of throwInitError.
  const char* errorText;  // with %s for the library path
  // Null skips the trace check.
  const char* traced;
};

// Runs one variant from setup to checks. The FIPS flag, library name and environment must all be
// in place before getInstance, which does the load. SID is removed to keep the installer bypass
// out of the way, so the file named by the test is the one opened.
void runVariant(const VariantCase& c) {
  Configuration::getConfiguration()->setAmbcFipsEnabled(c.fipsRequested);
  Recorder recorder;
  const std::string path = testsupport::standinLibrary(c.variant);
  AmbrelcipherLib::setLibraryNameForTest(path.c_str());
  ScopedEnv set("QORVDIR", qorvdir().c_str());
  ScopedEnv noSid("SID", nullptr);
  AmbrelcipherLib* lib = AmbrelcipherLib::getInstance();
  // A successful load has no error text, so an empty message takes the place of null.
  EXPECT_EQ(c.loads, lib->isInitialized()) << (lib->getErrorText() != nullptr ? lib->getErrorText() : "");
  if (c.errorText != nullptr) {
    std::string expected = c.errorText;
    // Only texts with the marker get the path put in; the 2 is the length of "%s".
    const std::size_t at = expected.find("%s");
    if (at != std::string::npos) expected.replace(at, 2, path);
    ASSERT_NE(nullptr, lib->getErrorText());
    EXPECT_EQ(expected, lib->getErrorText());
    // The raised error must carry the same text that getErrorText answers.
    const testsupport::Raised raised = testsupport::raisedBy([] { AmbrelcipherLib::throwInitError(); });
    EXPECT_EQ(kNotAvailable, raised.number);
    EXPECT_EQ(expected, raised.text);
  }
  if (c.traced != nullptr) {
    EXPECT_TRUE(recorder.contains(c.traced)) << recorder.text();
  }
}

const VariantCase kWrongProduct = {"wrong_product", false, false, "Wrong AmbrelcipherLib version (ZemCryptoLib 5.5.5)",
                                   "Wrong AmbrelcipherLib version (ZemCryptoLib 5.5.5)"};
// The error text speaks only of a failed startup; which function is missing can be learned from
// the trace alone.
const VariantCase kMissingSymbol = {"missing_symbol", false, false,
                                    "Cannot initialize AmbrelcipherLib %s: SSL startup failed",
                                    "Function zemcr_set_qorvdir not found!"};
const VariantCase kInitFips = {"init_fips", true, false,
                               "FIPS 140-2 mode can not be enabled. Error during AmbrelcipherLib initialization", nullptr};
const VariantCase kFipsVersion = {"fips_version", true, true, nullptr,
                                  "Enabled FIPS 140-2 crypto kernel in AmbrelcipherLib version (FIPS kernel 2.0)"};
// A kernel that is enabled but cannot name its version leaves an error line in the trace, yet the
// load counts as successful.
const VariantCase kFipsNoVersion = {"fips_no_version", true, true, nullptr,
                                    "Error during query of FIPS 140-2 version in AmbrelcipherLib"};
// The loader treats a refused trace callback as a failed load, not as a mere loss of trace lines.
const VariantCase kTraceRefused = {"trace_refused", false, false, "Cannot register AmbrelcipherLib TraceCallback",
                                   nullptr};

TEST(AmbrelcipherLoaderScenario, DISABLED_WrongProduct) { runVariant(kWrongProduct); }

TEST(AmbrelcipherLoaderScenario, DISABLED_MissingSymbol) {
  runVariant(kMissingSymbol);
  // The handle is kept: the next attempt resolves again without reopening,
  // and fails the same way.
  Recorder recorder;
  // The guards inside runVariant ended with that call, so the environment has to be set up again
  // for the second attempt.
  ScopedEnv set("QORVDIR", qorvdir().c_str());
  ScopedEnv noSid("SID", nullptr);
  AmbrelcipherLib* lib = AmbrelcipherLib::getInstance();
  EXPECT_FALSE(lib->isInitialized());
  // The recorder was created after the first attempt, so this line can only come from the second
  // one.
  EXPECT_TRUE(recorder.contains("Function zemcr_set_qorvdir not found!"));
  EXPECT_FALSE(recorder.contains("Cannot load AmbrelcipherLib"));
}

TEST(AmbrelcipherLoaderScenario, DISABLED_InitFailsWithFips) { runVariant(kInitFips); }

TEST(AmbrelcipherLoaderScenario, DISABLED_FipsConfirmedWithVersion) {
  runVariant(kFipsVersion);
  AmbrelcipherLib* lib = AmbrelcipherLib::getInstance();
  // The version is the bare text, without the parentheses that surround it in the trace line.
  EXPECT_STREQ("FIPS kernel 2.0", lib->getFipsVersion());
  EXPECT_TRUE(Configuration::getConfiguration()->ambcFipsEnabled());
}

TEST(AmbrelcipherLoaderScenario, DISABLED_FipsConfirmedWithoutVersion) {
  runVariant(kFipsNoVersion);
  AmbrelcipherLib* lib = AmbrelcipherLib::getInstance();
  // A null version does not mean FIPS is off: here the flag is still set, while in SuccessfulLoad
  // the version is null and the flag is cleared.
  EXPECT_EQ(nullptr, lib->getFipsVersion());
  EXPECT_TRUE(Configuration::getConfiguration()->ambcFipsEnabled());  // the earlier flag stays
}

TEST(AmbrelcipherLoaderScenario, DISABLED_TraceRegistrationRefused) { runVariant(kTraceRefused); }

TEST(AmbrelcipherLoaderScenario, DISABLED_EightThreadsLoadOnce) {
  Configuration::getConfiguration();
  Recorder recorder;
  testsupport::ScopedInstallationPath installation;
  ScopedEnv set("QORVDIR", qorvdir().c_str());
  // Counts the threads that have started; each one spins until all eight are there, so that their
  // getInstance calls collide as closely as possible.
  std::atomic<int> ready{0};
  std::vector<AmbrelcipherLib*> seen(8, nullptr);
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&, i] {
      ready.fetch_add(1);
      while (ready.load() < 8) {
      }
      // Each thread writes only its own slot of a vector sized beforehand, so the writes need no
      // lock; the joins come before the first read.
      seen[static_cast<std::size_t>(i)] = AmbrelcipherLib::getInstance();
    });
  }
  for (std::thread& t : threads) t.join();
  for (AmbrelcipherLib* lib : seen) {
    EXPECT_EQ(seen[0], lib);
    EXPECT_TRUE(lib->isInitialized());
  }
  // Equal pointers alone would not show a repeated initialisation, so the success line is counted
  // as well.
  EXPECT_EQ(1u, recorder.count("AmbrelcipherLib initialized successfully"));
}

// One scenario to start. The name is the part after DISABLED_ and has to match a test above
// exactly.
struct ScenarioRow {
  const char* name;
  bool onSearchPath;
};

class AmbrelcipherLoader : public ::testing::TestWithParam<ScenarioRow> {};

TEST_P(AmbrelcipherLoader, Scenario) {
  const std::string name = std::string("AmbrelcipherLoaderScenario.DISABLED_") + GetParam().name;
  // The dynamic loader reads its search path when the process starts.
  ScopedEnv path("LD_LIBRARY_PATH",
                 GetParam().onSearchPath ? testsupport::standinDir("install/TST/ZYR00/exe").c_str() : nullptr);
  // The child inherits the changed environment, so the guard above must live until the child has
  // ended. An exit code of 0 means the scenario passed.
  EXPECT_EQ(0, testsupport::runTestInOwnProcess(name.c_str())) << name;
}

// A new scenario needs a row here, since its DISABLED_ prefix keeps it from running otherwise. The
// last argument makes the scenario's name part of the test name, as in
// Rows/AmbrelcipherLoader.Scenario/WrongProduct, so names must be unique and free of special
// characters.
INSTANTIATE_TEST_SUITE_P(Rows, AmbrelcipherLoader,
                         ::testing::Values(ScenarioRow{"QorvdirUnsetThenSet", false},
                                           ScenarioRow{"NoLibraryReachable", false},
                                           ScenarioRow{"ProviderNamedWithoutLibrary", false},
                                           ScenarioRow{"DefaultConfigurationUnderQorvdir", false},
                                           ScenarioRow{"SidCannotBeJoined", false},
                                           ScenarioRow{"InstallationPathBypass", false},
                                           ScenarioRow{"EmptyQorvdirKeepsNamesRelative", false},
                                           ScenarioRow{"FoundBySearchPath", true},
                                           ScenarioRow{"SuccessfulLoad", false}, ScenarioRow{"WrongProduct", false},
                                           ScenarioRow{"MissingSymbol", false}, ScenarioRow{"InitFailsWithFips", false},
                                           ScenarioRow{"FipsConfirmedWithVersion", false},
                                           ScenarioRow{"FipsConfirmedWithoutVersion", false},
                                           ScenarioRow{"TraceRegistrationRefused", false},
                                           ScenarioRow{"EightThreadsLoadOnce", false}),
                         [](const ::testing::TestParamInfo<ScenarioRow>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace Provider
}  // namespace Crypto
