/*
 * Checks the per-session configuration through the public interface: what it takes from the
 * default, when it refuses a context, and what a copy carries along. The tests build their object
 * with Configuration::create and make the external side valid with setNewExternalConfiguration
 * where guarded values are to be read. The context test works on fakes.
 */
#include "Crypto/Configuration/ClientConfiguration.hpp"

#include <gtest/gtest.h>

#include <string>

#include "Crypto/Configuration/DefaultConfiguration.hpp"
#include "testsupport/Crypto/FakeContext.hpp"
#include "viz/base/allocator.hpp"
#include "viz/base/stdexcept.hpp"

namespace Crypto {
namespace {

viz::allocator& alloc() { return viz::allocator::global_allocator(); }

TEST(CryptoClientConfiguration, StartsFromTheDefault) {
  const ConfigurationHndl defaults = Configuration::getConfiguration();
  const ConfigurationHndl h = Configuration::create(alloc());
  ASSERT_NE(nullptr, dynamic_cast<ClientConfiguration*>(h.get()));
  // Seeding leaves both sides invalid, so the store names cannot be read before the next step.
  EXPECT_FALSE(h->isExternalValid());
  EXPECT_FALSE(h->isInternalValid());
  // Three nulls replace nothing: provider and stores keep their seeded values, and the external
  // side simply becomes valid.
  h->setNewExternalConfiguration(nullptr, nullptr, nullptr);
  EXPECT_STREQ(defaults->getExternalKeyStoreName(), h->getExternalKeyStoreName());
  EXPECT_STREQ(defaults->getExternalTrustStoreName(), h->getExternalTrustStoreName());
  EXPECT_EQ(defaults->getProviderType(), h->getProviderType());
  EXPECT_TRUE(h->externalCertificateVerificationRequired());
  EXPECT_EQ(defaults->getExternalCreateSelfSignedCertificate(), h->getExternalCreateSelfSignedCertificate());
  // Nothing else comes from the default.
  EXPECT_STREQ("", h->getPathToQWDLKeyFiles());
  EXPECT_STREQ("", h->getTargetPrincipalName());
}

TEST(CryptoClientConfiguration, NeverSetExternalSideFailsWithEmptyReason) {
  const ConfigurationHndl h = Configuration::create(alloc());
  try {
    h->getExternalSSLContext();
    ADD_FAILURE() << "accepted";
  } catch (viz::exception& e) {
    // The provider getter raises this before a context is made; no invalidation has recorded a
    // reason yet.
    EXPECT_EQ(300001, e.error_no());
    EXPECT_STREQ("", e.get_msgarg_by_name("ErrorText"));
    e.mark_processed();
  }
}

TEST(CryptoClientConfiguration, EveryContextRequestMakesANewContext) {
  // Must outlive the requests below. The fakes stand for the OpenSSL type, which the provider name
  // "openssl" selects.
  testsupport::ScopedFakeContexts fakes(Provider::TypeOpenSSL);
  const ConfigurationHndl h = Configuration::create(alloc());
  h->setNewExternalConfiguration("openssl", nullptr, nullptr);
  const SSL::ContextHndl first = h->getExternalSSLContext();
  const SSL::ContextHndl second = h->getExternalSSLContext();
  ASSERT_TRUE(first.is_valid());
  ASSERT_TRUE(second.is_valid());
  EXPECT_NE(first.get(), second.get());
  // One initialisation per request: two requests give 2, so neither handle is a cached context.
  EXPECT_EQ(2, testsupport::FakeContext::initialized);
  EXPECT_EQ(SSL::EXTERNAL, first->getContextType());
}

TEST(CryptoClientConfiguration, InternalAndSystemPKIAreRefused) {
  const ConfigurationHndl h = Configuration::create(alloc());
  h->setNewExternalConfiguration(nullptr, nullptr, nullptr);
  // One pass per refused getter; the failure line prints the index of the one that returned.
  for (int which = 0; which < 2; ++which) {
    try {
      if (which == 0) h->getInternalSSLContext();
      if (which == 1) h->getSystemPKISSLContext();
      ADD_FAILURE() << which;
    } catch (viz::runtime_error& e) {
      EXPECT_STREQ("Not Possible!", e.what());
      e.mark_processed();
    }
  }
}

TEST(CryptoClientConfiguration, CopyKeepsSettingsAndValidity) {
  const ConfigurationHndl h = Configuration::create(alloc());
  h->setNewExternalConfiguration("openssl", "k.pem", "t.pem");
  h->setTargetPrincipalName("db");
  // The constructor sets this to true, so a copy that seeded itself anew instead of copying would
  // be noticed here.
  h->setExternalCertificateVerificationRequired(false);
  // TLS11 and TLS12 both differ from the limits set at construction, for the same reason.
  h->setSSLVersions(SSL::TLS11, SSL::TLS12);
  const ConfigurationHndl copy = h->copy(alloc());
  ASSERT_NE(nullptr, dynamic_cast<ClientConfiguration*>(copy.get()));
  EXPECT_NE(h.get(), copy.get());
  EXPECT_TRUE(copy->isExternalValid());
  EXPECT_STREQ("k.pem", copy->getExternalKeyStoreName());
  EXPECT_STREQ("t.pem", copy->getExternalTrustStoreName());
  EXPECT_STREQ("db", copy->getTargetPrincipalName());
  EXPECT_FALSE(copy->externalCertificateVerificationRequired());
  SSL::ProtocolVersion min, max;
  copy->getSSLVersions(min, max);
  EXPECT_EQ(SSL::TLS11, min);
  EXPECT_EQ(SSL::TLS12, max);

  // An unknown provider turns the valid side invalid; the copy has to carry that state and its
  // reason too.
  h->setNewExternalConfiguration("nope", nullptr, nullptr);
  const ConfigurationHndl invalid = h->copy(alloc());
  EXPECT_FALSE(invalid->isExternalValid());
  EXPECT_STREQ("unknown crypto provider 'nope'", invalid->getExceptionMessage());
}

}  // namespace
}  // namespace Crypto
