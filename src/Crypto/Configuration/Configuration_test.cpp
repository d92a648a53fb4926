/*
 * Pins down how a crypto configuration accepts or rejects settings, what its getters then return
 * or raise, and how it makes SSL contexts. Tables feed provider and store names or protocol
 * version names into a fresh configuration and compare the stored values, the recorded reason and
 * the trace lines. A rejected setting does not raise in the setter; the reason is kept and comes
 * out as error 300001 from the guarded getters. The provider instances and the FakeContext
 * counters are shared by the process, so the tests that touch them work through scoped helpers or
 * put the old state back by hand.
 */
#include "Crypto/Configuration/Configuration.hpp"

#include <gtest/gtest.h>

#include <string>

#include "Crypto/Provider/Provider.hpp"
#include "testsupport/Crypto/FakeContext.hpp"
#include "testsupport/Crypto/FakeProvider.hpp"
#include "testsupport/Crypto/NoProvider.hpp"
#include "testsupport/Crypto/TraceRecorder.hpp"
#include "viz/base/allocator.hpp"
#include "viz/base/exception.hpp"

namespace Crypto {
namespace {

viz::allocator& alloc() { return viz::allocator::global_allocator(); }

// The ErrorText of the 300001 that `f` raises, or "no error".
template <class F>
std::string configurationError(F f) {
  // A call that does not raise yields "no error", which matches none of the expected reasons, so a
  // missing exception fails the caller's comparison.
  try {
    f();
  } catch (viz::exception& e) {
    e.mark_processed();
    EXPECT_EQ(300001, e.error_no());
    return e.get_msgarg_by_name("ErrorText");
  }
  return "no error";
}

// One call of setNewExternalConfiguration with its expected outcome. The two stored names are
// compared just for valid rows, because in the others the getters raise instead of returning a
// name.
struct ExternalCase {
  const char* provider;
  const char* keyStore;
  const char* trustStore;
  bool valid;
  const char* reason;
  const char* storedKey;    // null: the inherited name stays
  const char* storedTrust;  // null: the inherited name stays
};

// The text depends on which store was given. When both stores are named but the provider is
// missing, as with (null), k.pem and t.pem, the key store is judged first and this text is the one
// recorded.
const char kKeyWithoutTrust[] = "sslCryptoProvider and sslTrustStoreName must be set if sslKeyStoreName is specified";
const char kTrustWithoutKey[] = "sslCryptoProvider and sslKeyStoreName must be set if sslTrustStoreName is specified";

// Null and "" both count as not given, so {"openssl", "", "t.pem"} fails as a trust store without
// a key store. Provider names are matched by case: "OpenSSL" is unknown, while "zemcrypto" is
// known but cannot be loaded, and the two get different reasons.
const ExternalCase kExternalCases[] = {
    {nullptr, nullptr, nullptr, true, "", nullptr, nullptr},
    {"", "", "", true, "", nullptr, nullptr},
    {"openssl", nullptr, nullptr, true, "", nullptr, nullptr},
    {"openssl", "k.pem", "t.pem", true, "", "k.pem", "t.pem"},
    {"openssl", "k.pem", nullptr, false, kKeyWithoutTrust, "k.pem", nullptr},
    {"openssl", "k.pem", "", false, kKeyWithoutTrust, "k.pem", nullptr},
    {nullptr, "k.pem", "t.pem", false, kKeyWithoutTrust, "k.pem", nullptr},
    {nullptr, nullptr, "t.pem", false, kTrustWithoutKey, nullptr, "t.pem"},
    {"openssl", "", "t.pem", false, kTrustWithoutKey, nullptr, "t.pem"},
    {"OpenSSL", "k.pem", "t.pem", false, "unknown crypto provider 'OpenSSL'", nullptr, nullptr},
    {"zemcrypto", "k.pse", "t.pse", false, "crypto provider 'zemcrypto' not available", nullptr, nullptr},
};

TEST(CryptoConfiguration, NewExternalConfiguration) {
  // The row of a closed-library provider stands for one whose library does
  // not load, whatever other tests of this process loaded.
  const testsupport::ScopedNoProvider noZemCrypto(Provider::TypeZemCrypto);
  for (const ExternalCase& c : kExternalCases) {
    // The label spells null as "(null)", which keeps a null argument apart from an empty one when
    // a row fails.
    const std::string name = std::string(c.provider ? c.provider : "(null)") + "/" + (c.keyStore ? c.keyStore : "(null)") +
                             "/" + (c.trustStore ? c.trustStore : "(null)");
    ConfigurationHndl h = Configuration::create(alloc());
    // Names set beforehand show whether a call without store names leaves the existing ones alone.
    // A valid row with null in its stored columns expects exactly these two strings back.
    h->setExternalKeyStoreName("inherited-key");
    h->setExternalTrustStoreName("inherited-trust");
    h->setNewExternalConfiguration(c.provider, c.keyStore, c.trustStore);
    EXPECT_EQ(c.valid, h->isExternalValid()) << name;
    EXPECT_EQ(c.reason, std::string(h->getExceptionMessage())) << name;
    if (c.valid) {
      EXPECT_EQ(c.storedKey ? c.storedKey : "inherited-key", std::string(h->getExternalKeyStoreName())) << name;
      EXPECT_EQ(c.storedTrust ? c.storedTrust : "inherited-trust", std::string(h->getExternalTrustStoreName()))
          << name;
      // This holds for the valid rows without a provider name too, so OpenSSL is the type a new
      // configuration starts with.
      EXPECT_EQ(Provider::TypeOpenSSL, h->getProviderType());
    } else {
      // The guarded getters raise 300001 with the recorded reason.
      EXPECT_EQ(c.reason, configurationError([&] { h->getProviderType(); })) << name;
      EXPECT_EQ(c.reason, configurationError([&] { h->getExternalKeyStoreName(); })) << name;
      EXPECT_EQ(c.reason, configurationError([&] { h->getExternalTrustStoreName(); })) << name;
      // Asking for the context is guarded like the plain getters and reports the recorded reason,
      // not an error about the context.
      EXPECT_EQ(c.reason, configurationError([&] { h->getExternalSSLContext(); })) << name;
    }
  }
}

// One handle goes through a failed external call, a failed internal call and then a good external
// call, so the later results also show that an earlier failure does not stick.
TEST(CryptoConfiguration, ClosedLibraryProvidersThroughTheirSingletons) {
  testsupport::FakeCryptoProvider ambrelcipher(Provider::TypeAmbrelcipher);
  // The registered pointer refers to a local of this test, so it has to be taken out again before
  // the function ends. The checks are EXPECTs, which let a failed one run on to that last line.
  Provider::Provider::setInstance(Provider::TypeAmbrelcipher, &ambrelcipher);
  ambrelcipher.loads = false;
  ambrelcipher.loadError = "vazedizuruzo.so: cannot open shared object file";
  ConfigurationHndl h = Configuration::create(alloc());
  h->setNewExternalConfiguration("ambrelcipher", nullptr, nullptr);
  EXPECT_FALSE(h->isExternalValid());
  EXPECT_STREQ("crypto provider 'ambrelcipher' not available: vazedizuruzo.so: cannot open shared object file",
               h->getExceptionMessage());
  // The external message adds the provider's load error after a colon; the internal one stops at
  // "not available".
  h->setNewInternalConfiguration("ambrelcipher", nullptr, nullptr);
  EXPECT_STREQ("crypto provider 'ambrelcipher' not available", h->getExceptionMessage());
  // The same provider object now loads, and the next call on the same handle succeeds, so the
  // provider is asked again and not remembered as missing.
  ambrelcipher.loads = true;
  h->setNewExternalConfiguration("ambrelcipher", "a.pse", "a.pse");
  EXPECT_TRUE(h->isExternalValid());
  EXPECT_EQ(Provider::TypeAmbrelcipher, h->getProviderType());
  EXPECT_STREQ("a.pse", h->getExternalKeyStoreName());
  Provider::Provider::setInstance(Provider::TypeAmbrelcipher, nullptr);
}

// The internal side follows the same pairing rule as the external one, but its messages name the
// internal properties so that a reader can tell which side is incomplete.
TEST(CryptoConfiguration, NewInternalConfigurationMessages) {
  ConfigurationHndl h = Configuration::create(alloc());
  h->setNewInternalConfiguration("openssl", "k", nullptr);
  EXPECT_FALSE(h->isInternalValid());
  EXPECT_STREQ("sslCryptoProvider and sslInternalTrustStoreName must be set if sslInternalKeyStoreName is specified",
               h->getExceptionMessage());
  h->setNewInternalConfiguration(nullptr, nullptr, "t");
  EXPECT_STREQ("sslCryptoProvider and sslInternalKeyStoreName must be set if sslInternalTrustStoreName is specified",
               h->getExceptionMessage());
  // The internal getter raises with the reason of the latest failed call, here the trust store
  // given without a key store.
  EXPECT_EQ(h->getExceptionMessage(), configurationError([&] { h->getInternalTrustStoreName(); }));
  // A complete call replaces the failure left by the two before it. The external side was not
  // configured in this test and still counts as invalid.
  h->setNewInternalConfiguration("openssl", "ik", "it");
  EXPECT_TRUE(h->isInternalValid());
  EXPECT_STREQ("ik", h->getInternalKeyStoreName());
  EXPECT_STREQ("it", h->getInternalTrustStoreName());
  // One side valid is enough for the provider type.
  EXPECT_FALSE(h->isExternalValid());
  EXPECT_EQ(Provider::TypeOpenSSL, h->getProviderType());
}

TEST(CryptoConfiguration, ProtocolVersionNames) {
  // Each bound falls back on its own: with TLS11 and SSL30 the maximum is refused and becomes MAX
  // while the minimum stays TLS11. A reversed pair resets both, so TLS12 and TLS10 become TLS10
  // and MAX, and the trace shows the refused pair as the numbers 3 and 1. Names are matched by
  // case, and MAX is accepted as a maximum but not as a minimum.
  const struct {
    const char* min;
    const char* max;
    SSL::ProtocolVersion storedMin;
    SSL::ProtocolVersion storedMax;
    const char* trace;  // null: no Error line
  } cases[] = {
      {"SSL30", "TLS12", SSL::SSL30, SSL::TLS12, nullptr},
      {"TLS11", "MAX", SSL::TLS11, SSL::HIGHEST_AVAILABLE, nullptr},
      {"TLS10", "TLS10", SSL::TLS10, SSL::TLS10, nullptr},
      {"TLS12", "TLS10", SSL::TLS10, SSL::HIGHEST_AVAILABLE,
       "SSL Version configuration is not valid (3 - 1) - using defaults (TLS10 - MAX)"},
      {"TLS11", "SSL30", SSL::TLS11, SSL::HIGHEST_AVAILABLE, "invalid SSL max Version (SSL30) - using default (MAX)"},
      {"tls11", "TLS12", SSL::TLS10, SSL::TLS12, "invalid SSL min Version (tls11) - using default (TLS10)"},
      {"MAX", "MAX", SSL::TLS10, SSL::HIGHEST_AVAILABLE, "invalid SSL min Version (MAX) - using default (TLS10)"},
      {"", "", SSL::TLS10, SSL::HIGHEST_AVAILABLE, "invalid SSL max Version () - using default (MAX)"},
  };
  for (const auto& c : cases) {
    // The recorder has to exist before the setter runs, since the fallback is reported through the
    // trace and not through an exception.
    testsupport::CryptoTraceRecorder trace(Diagnose::Trace_Error);
    ConfigurationHndl h = Configuration::create(alloc());
    // Neither default is SSL30, so a row that expects TLS10 or MAX proves that the call with names
    // wrote the value.
    h->setSSLVersions(SSL::SSL30, SSL::SSL30);
    h->setSSLVersions(viz::string(c.min, alloc()), viz::string(c.max, alloc()));
    SSL::ProtocolVersion min, max;
    h->getSSLVersions(min, max);
    EXPECT_EQ(c.storedMin, min) << c.min << "-" << c.max;
    EXPECT_EQ(c.storedMax, max) << c.min << "-" << c.max;
    if (c.trace != nullptr) {
      EXPECT_TRUE(trace.contains(c.trace)) << trace.text();
    } else {
      EXPECT_EQ("", trace.text());
    }
  }
}

// Null means different things to the setters: it leaves the target principal name as it was, but
// it clears the external key store name.
TEST(CryptoConfiguration, SettersAndTheirTraceLines) {
  testsupport::CryptoTraceRecorder trace(Diagnose::Trace_Debug);
  ConfigurationHndl h = Configuration::create(alloc());
  h->setTargetPrincipalName("db.example");
  h->setTargetPrincipalName(nullptr);
  EXPECT_STREQ("db.example", h->getTargetPrincipalName());
  h->setExternalKeyStoreName("k");
  h->setExternalKeyStoreName(nullptr);
  // A call with nothing given keeps the names and makes the external side valid; without it the
  // guarded getter below would raise instead of returning the cleared name.
  h->setNewExternalConfiguration(nullptr, nullptr, nullptr);
  EXPECT_STREQ("", h->getExternalKeyStoreName());
  EXPECT_TRUE(trace.contains("setTargetPrincipalName=db.example"));
  EXPECT_TRUE(trace.contains("setExternalKeyStoreName=k"));
  EXPECT_TRUE(trace.contains("Setting external SSL configuration: type=, keyStoreName=, trustStoreName="));
  h->setAmbcFipsEnabled(true);
  EXPECT_TRUE(h->ambcFipsEnabled());
}

TEST(CryptoConfiguration, CreateContext) {
  // The fakes are registered for OpenSSL, and their counters tell how many contexts were
  // constructed, initialized and are still alive.
  testsupport::ScopedFakeContexts fakes(Provider::TypeOpenSSL);
  ConfigurationHndl h = Configuration::create(alloc());
  h->setNewExternalConfiguration("openssl", nullptr, nullptr);
  // A provider type without a registered context gives an invalid handle, not an exception, and
  // nothing is constructed.
  EXPECT_FALSE(h->createContext(Provider::TypeMSCrypto, SSL::EXTERNAL, alloc()).is_valid());
  EXPECT_EQ(0, testsupport::FakeContext::made);
  {
    // Without a provider type the configuration's own provider is used. An internal context can be
    // made although just the external side was configured. The inner block ends the handle's life
    // so that the alive counter can be checked after it.
    SSL::ContextHndl c = h->createContext(SSL::INTERNAL, alloc());
    ASSERT_TRUE(c.is_valid());
    EXPECT_EQ(1, testsupport::FakeContext::initialized);
    EXPECT_EQ(SSL::INTERNAL, c->getContextType());
    EXPECT_EQ(h.get(), c->getConfiguration().get());
  }
  EXPECT_EQ(0, testsupport::FakeContext::alive);

  // Here the context is constructed and then fails to initialize: made rises from 1 to 2, and
  // alive at 0 shows that the half-ready context was destroyed.
  testsupport::FakeContext::failInitialize = true;
  EXPECT_THROW(h->createContext(SSL::EXTERNAL, alloc()), viz::runtime_error);
  EXPECT_EQ(2, testsupport::FakeContext::made);
  EXPECT_EQ(0, testsupport::FakeContext::alive);

  testsupport::FakeContext::failInitialize = false;
  // Now the constructor itself fails, so made stays at 2. After both kinds of failure no context
  // and no extra reference to the configuration may remain.
  testsupport::FakeContext::failConstruction = true;
  EXPECT_THROW(h->createContext(SSL::EXTERNAL, alloc()), viz::runtime_error);
  EXPECT_EQ(2, testsupport::FakeContext::made);
  EXPECT_EQ(0, testsupport::FakeContext::alive);
  // Nothing holds the configuration but this handle.
  EXPECT_EQ(1u, h->getRefCount());
}

// These strings are what users write in connection URIs and settings, so a changed spelling would
// make existing settings go unread. The property is sslKeyStore, although the error messages speak
// of sslKeyStoreName.
TEST(CryptoConfiguration, Keys) {
  EXPECT_STREQ("ENCRYPT", Configuration::cSslEncrypt);
  EXPECT_STREQ("sslCryptoProvider", Configuration::cSslCryptoProviderIniStr);
  EXPECT_STREQ("sslKeyStore", Configuration::cSslExternalKeyStoreNameIniStr);
  EXPECT_STREQ("sslTrustStore", Configuration::cSslExternalTrustStoreNameIniStr);
  EXPECT_STREQ("sslValidateCertificate", Configuration::cSslExternalValidateCertificateIniStr);
  EXPECT_STREQ("sslHostNameInCertificate", Configuration::cSslHostNameInCertificate);
  EXPECT_STREQ("sslCreateSelfSignedCertificate", Configuration::cSslExternalCreateSelfSignedCertificateIniStr);
  EXPECT_STREQ("sslCipherSuites", Configuration::cSslExternalCipherSuitesIniStr);
  EXPECT_STREQ("sslMinProtocolVersion", Configuration::cSslMinProtocolVersionIniStr);
  EXPECT_STREQ("sslMaxProtocolVersion", Configuration::cSslMaxProtocolVersionIniStr);
  EXPECT_STREQ("sslEnforce", Configuration::cSslExternalEnforceSsl);
  EXPECT_STREQ("sslInternalKeyStore", Configuration::cSslInternalKeyStoreNameIniStr);
  EXPECT_STREQ("sslInternalTrustStore", Configuration::cSslInternalTrustStoreNameIniStr);
  EXPECT_STREQ("sslInternalValidateCertificate", Configuration::cSslInternalValidateCertificateIniStr);
}

}  // namespace
}  // namespace Crypto
