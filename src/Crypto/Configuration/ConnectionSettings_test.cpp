#include <gtest/gtest.h>

#include <string>

#include "Crypto/Configuration/Configuration.hpp"
#include "api/Communication/Protocol/ConnectionURI.hpp"
#include "testsupport/Crypto/TraceRecorder.hpp"
#include "viz/base/allocator.hpp"

namespace Crypto {
namespace {

viz::allocator& alloc() { return viz::allocator::global_allocator(); }

struct UriCase {
  const char* arguments;
  bool encrypted;
  bool verify;
  const char* target;
  bool selfSigned;
  bool warning;  // a Warning line about sslValidateCertificate
};

const UriCase kUriCases[] = {
    {"", false, false, "", false, false},
    {"ENCRYPT=FALSE", false, false, "", false, false},
    {"ENCRYPT=0&sslValidateCertificate=0", false, false, "", false, false},
    {"ENCRYPT=TRUE", true, true, "db.connect.host", false, false},
    {"encrypt=yes", true, true, "db.connect.host", false, false},
    {"ENCRYPT=1&sslValidateCertificate=true", true, true, "db.connect.host", false, false},
    {"ENCRYPT=1&sslHostNameInCertificate=cert.name", true, true, "cert.name", false, false},
    {"ENCRYPT=1&sslValidateCertificate=YES&sslHostNameInCertificate=*", true, true, "*", false, false},
    // Only explicit false values switch verification off.
    {"ENCRYPT=1&sslValidateCertificate=0&sslHostNameInCertificate=cert.name", true, false, "", false, false},
    {"ENCRYPT=1&sslValidateCertificate=false", true, false, "", false, false},
    {"ENCRYPT=1&sslValidateCertificate=No", true, false, "", false, false},
    {"ENCRYPT=1&sslValidateCertificate=OFF", true, false, "", false, false},
    {"ENCRYPT=1&sslValidateCertificate=flase", true, true, "db.connect.host", false, true},
    {"ENCRYPT=1&sslValidateCertificate=", true, true, "db.connect.host", false, true},
    {"ENCRYPT=1&sslCreateSelfSignedCertificate=TRUE", true, true, "db.connect.host", true, false},
    {"ENCRYPT=1&sslCreateSelfSignedCertificate=no", true, true, "db.connect.host", false, false},
};

TEST(CryptoConnectionSettings, UriArguments) {
  for (const UriCase& c : kUriCases) {
    const std::string text = std::string("velt:remote://db.connect.host:30015/?") + c.arguments;
    const TROBIX::ConnectionURI uri(text.c_str(), alloc());
    testsupport::CryptoTraceRecorder trace(Diagnose::Trace_Warning);
    const ConfigurationHndl h = Configuration::createForConnection(uri, "db.connect.host", alloc());
    ASSERT_EQ(c.encrypted, h.is_valid()) << text;
    if (!h.is_valid()) continue;
    EXPECT_TRUE(h->isExternalValid()) << text;
    EXPECT_EQ(c.verify, h->externalCertificateVerificationRequired()) << text;
    EXPECT_STREQ(c.target, h->getTargetPrincipalName()) << text;
    EXPECT_EQ(c.selfSigned, h->getExternalCreateSelfSignedCertificate()) << text;
    EXPECT_EQ(c.warning, trace.contains("sslValidateCertificate")) << text << trace.text();
  }
}

TEST(CryptoConnectionSettings, StoresAndProviderReachTheExternalSide) {
  const TROBIX::ConnectionURI uri(
      "velt:remote://h:1/?ENCRYPT=TRUE&sslCryptoProvider=openssl&sslKeyStore=/k.pem&sslTrustStore=/t.pem", alloc());
  const ConfigurationHndl h = Configuration::createForConnection(uri, "h", alloc());
  ASSERT_TRUE(h.is_valid());
  EXPECT_STREQ("/k.pem", h->getExternalKeyStoreName());
  EXPECT_STREQ("/t.pem", h->getExternalTrustStoreName());

  const TROBIX::ConnectionURI keyOnly("velt:remote://h:1/?ENCRYPT=TRUE&sslKeyStore=/k.pem", alloc());
  const ConfigurationHndl bad = Configuration::createForConnection(keyOnly, "h", alloc());
  ASSERT_TRUE(bad.is_valid());
  EXPECT_FALSE(bad->isExternalValid());
  EXPECT_STREQ("sslCryptoProvider and sslTrustStoreName must be set if sslKeyStoreName is specified",
               bad->getExceptionMessage());
}

}  // namespace
}  // namespace Crypto
