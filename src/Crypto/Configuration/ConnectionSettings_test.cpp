/*
 * Feeds connection URIs to Configuration::createForConnection and checks the three ways it can
 * end. An invalid handle means a plain-text session, a valid handle carries the settings of an
 * encrypted one, and error 300001 means the connect is refused. ENCRYPT is read first and the
 * other properties matter just when it is true, so the tests of those properties switch encryption
 * on in the URI. Refusals are checked by their error text, and in two of the tests also by the
 * Error trace line that is written before the exception is raised.
 */
#include <gtest/gtest.h>

#include <string>

#include "Crypto/Configuration/Configuration.hpp"
#include "api/Communication/Protocol/ConnectionURI.hpp"
#include "testsupport/Crypto/TraceRecorder.hpp"
#include "viz/base/allocator.hpp"
#include "viz/base/exception.hpp"

namespace Crypto {
namespace {

viz::allocator& alloc() { return viz::allocator::global_allocator(); }

// One set of URI arguments with the expected settings. When encrypted is false there is no
// configuration to ask, so the remaining columns are not compared.
struct UriCase {
  const char* arguments;
  bool encrypted;
  bool verify;
  // The name the server certificate is checked against: the one from the URI, else the host of the
  // connect, and empty when verification is off.
  const char* target;
  bool selfSigned;
};

// With no ENCRYPT the session is plain text, while certificate validation defaults to on once
// encryption is chosen. A host name given together with sslValidateCertificate=0 is not taken
// over, so that row expects an empty target. The "*" is stored as it is given.
const UriCase kUriCases[] = {
    {"", false, false, "", false},
    {"ENCRYPT=FALSE", false, false, "", false},
    {"ENCRYPT=0&sslValidateCertificate=0", false, false, "", false},
    {"ENCRYPT=TRUE", true, true, "db.connect.host", false},
    {"encrypt=yes", true, true, "db.connect.host", false},
    {"ENCRYPT=1&sslValidateCertificate=true", true, true, "db.connect.host", false},
    {"ENCRYPT=1&sslHostNameInCertificate=cert.name", true, true, "cert.name", false},
    {"ENCRYPT=1&sslValidateCertificate=YES&sslHostNameInCertificate=*", true, true, "*", false},
    {"ENCRYPT=1&sslValidateCertificate=0&sslHostNameInCertificate=cert.name", true, false, "", false},
    {"ENCRYPT=1&sslValidateCertificate=false", true, false, "", false},
    {"ENCRYPT=1&sslValidateCertificate=No", true, false, "", false},
    {"ENCRYPT=1&sslCreateSelfSignedCertificate=TRUE", true, true, "db.connect.host", true},
    {"ENCRYPT=1&sslCreateSelfSignedCertificate=no", true, true, "db.connect.host", false},
    // Not a security switch: an unknown word stays false as before.
    {"ENCRYPT=1&sslCreateSelfSignedCertificate=on", true, true, "db.connect.host", false},
};

TEST(CryptoConnectionSettings, UriArguments) {
  for (const UriCase& c : kUriCases) {
    const std::string text = std::string("velt:remote://db.connect.host:30015/?") + c.arguments;
    const TROBIX::ConnectionURI uri(text.c_str(), alloc());
    const ConfigurationHndl h = Configuration::createForConnection(uri, "db.connect.host", alloc());
    // An ASSERT, because the checks below go through the handle and would have nothing to read if
    // it were unexpectedly invalid.
    ASSERT_EQ(c.encrypted, h.is_valid()) << text;
    if (!h.is_valid()) continue;
    // These URIs name no provider and no stores, which is a valid external configuration.
    EXPECT_TRUE(h->isExternalValid()) << text;
    EXPECT_EQ(c.verify, h->externalCertificateVerificationRequired()) << text;
    EXPECT_STREQ(c.target, h->getTargetPrincipalName()) << text;
    EXPECT_EQ(c.selfSigned, h->getExternalCreateSelfSignedCertificate()) << text;
  }
}

// Every spelling of the listed words, in any case, gives its value for both
// switches; the switch that is not under test is held at true so that the
// other one decides.
TEST(CryptoConnectionSettings, SecuritySwitchesTakeTheListedWordsInAnyCase) {
  struct Word {
    const char* text;
    bool value;
  };
  // The spellings cover upper, lower and mixed case, since the words are compared without regard
  // to case.
  const Word kWords[] = {{"1", true},      {"TRUE", true},  {"true", true},   {"True", true},
                         {"tRuE", true},   {"YES", true},   {"yes", true},    {"Yes", true},
                         {"0", false},     {"FALSE", false}, {"false", false}, {"False", false},
                         {"fALsE", false}, {"NO", false},   {"no", false},    {"nO", false}};
  for (const Word& w : kWords) {
    const std::string encrypt = std::string("velt:remote://h:1/?ENCRYPT=") + w.text;
    // For ENCRYPT the handle itself is the answer: valid for a true word, invalid for a false one.
    // The URI is a temporary that ends with this statement, and the checks read just the handle.
    const ConfigurationHndl e =
        Configuration::createForConnection(TROBIX::ConnectionURI(encrypt.c_str(), alloc()), "h", alloc());
    EXPECT_EQ(w.value, e.is_valid()) << encrypt;

    // ENCRYPT=1 is needed here, because with encryption off the function returns before it looks
    // at sslValidateCertificate.
    const std::string validate = std::string("velt:remote://h:1/?ENCRYPT=1&sslValidateCertificate=") + w.text;
    const ConfigurationHndl v =
        Configuration::createForConnection(TROBIX::ConnectionURI(validate.c_str(), alloc()), "h", alloc());
    ASSERT_TRUE(v.is_valid()) << validate;
    EXPECT_EQ(w.value, v->externalCertificateVerificationRequired()) << validate;
    // The host-name check rides on certificate validation.
    EXPECT_STREQ(w.value ? "h" : "", v->getTargetPrincipalName()) << validate;
  }
}

// Any other value of a security switch refuses the connect with the key and
// the value named, instead of a plain-text session or an unchecked peer.
TEST(CryptoConnectionSettings, OtherValuesOfSecuritySwitchesAreRefused) {
  // A URI that must be refused, with the part of the error text that differs from row to row; the
  // common ending is added when the texts are compared.
  struct Refused {
    const char* arguments;
    const char* text;  // the ErrorText of the 300001
  };
  // The list of accepted words that ends the message for both switches.
  const char* const kTail = " (1, TRUE or YES for true, 0, FALSE or NO for false)";
  // Values are taken as they stand: a blank before or after TRUE is not trimmed, 2 is not read as
  // a true number, and a key without "=" counts as an empty value. The message names the property
  // in its standard spelling, so SSLVALIDATECERTIFICATE=n is reported as sslValidateCertificate.
  // In ENCRYPT=TRUE&encrypt=junk the first value is accepted and the second one then causes the
  // refusal.
  const Refused kRefused[] = {
      {"ENCRYPT=ON", "invalid value 'ON' for property ENCRYPT"},
      {"ENCRYPT=Y", "invalid value 'Y' for property ENCRYPT"},
      {"ENCRYPT= TRUE", "invalid value ' TRUE' for property ENCRYPT"},
      {"ENCRYPT=TRUE ", "invalid value 'TRUE ' for property ENCRYPT"},
      {"ENCRYPT=enable", "invalid value 'enable' for property ENCRYPT"},
      {"ENCRYPT=2", "invalid value '2' for property ENCRYPT"},
      {"ENCRYPT=", "invalid value '' for property ENCRYPT"},
      {"ENCRYPT", "invalid value '' for property ENCRYPT"},
      {"ENCRYPT=off", "invalid value 'off' for property ENCRYPT"},
      {"ENCRYPT=1&sslValidateCertificate=OFF", "invalid value 'OFF' for property sslValidateCertificate"},
      {"ENCRYPT=1&sslValidateCertificate=ON", "invalid value 'ON' for property sslValidateCertificate"},
      {"ENCRYPT=1&sslValidateCertificate=flase", "invalid value 'flase' for property sslValidateCertificate"},
      {"ENCRYPT=1&sslValidateCertificate=", "invalid value '' for property sslValidateCertificate"},
      {"ENCRYPT=1&sslValidateCertificate=2", "invalid value '2' for property sslValidateCertificate"},
      {"ENCRYPT=YES&SSLVALIDATECERTIFICATE=n", "invalid value 'n' for property sslValidateCertificate"},
      // A second spelling is read as well, not only the first.
      {"ENCRYPT=TRUE&encrypt=junk", "invalid value 'junk' for property ENCRYPT"},
      {"ENCRYPT=1&sslValidateCertificate=1&SSLVALIDATECERTIFICATE=x",
       "invalid value 'x' for property sslValidateCertificate"},
  };
  for (const Refused& r : kRefused) {
    const std::string text = std::string("velt:remote://h:1/?") + r.arguments;
    const TROBIX::ConnectionURI uri(text.c_str(), alloc());
    // Created before the call, because the refusal writes its trace line and then raises.
    testsupport::CryptoTraceRecorder trace(Diagnose::Trace_Error);
    try {
      const ConfigurationHndl h = Configuration::createForConnection(uri, "h", alloc());
      // Reached when nothing was raised. The failure is not fatal, so the remaining rows still
      // run.
      ADD_FAILURE() << text << " gave " << (h.is_valid() ? "an encrypted" : "a plain-text") << " session";
    } catch (viz::exception& e) {
      e.mark_processed();
      EXPECT_EQ(300001, e.error_no()) << text;
      EXPECT_EQ(std::string(r.text) + kTail, e.get_msgarg_by_name("ErrorText")) << text;
    }
    // Checked after the try block, for the trace must hold the reason whether or not the caller
    // reports the exception.
    EXPECT_TRUE(trace.contains(r.text)) << text << trace.text();
  }
}

// A switch or the certificate's host name given twice with different
// meanings refuses the connect with the property named; the same meaning
// in other words is one value.
TEST(CryptoConnectionSettings, ASecuritySwitchGivenTwiceMustSayTheSame) {
  // Arguments that repeat a property, with the complete error text if the repetition is refused.
  struct Case {
    const char* arguments;
    const char* text;  // null: accepted
  };
  // Switches are compared by meaning: 1, TRUE and yes all count as true and agree, while 0
  // followed by 1 is refused in either order. Host names are compared as text, and their message
  // quotes both values, which the one for switches does not.
  const Case kCases[] = {
      {"ENCRYPT=0&encrypt=1", "conflicting values for property ENCRYPT (given more than once)"},
      {"encrypt=1&ENCRYPT=0", "conflicting values for property ENCRYPT (given more than once)"},
      {"ENCRYPT=1&sslValidateCertificate=1&SSLVALIDATECERTIFICATE=0",
       "conflicting values for property sslValidateCertificate (given more than once)"},
      {"ENCRYPT=1&sslHostNameInCertificate=db.test&SSLHOSTNAMEINCERTIFICATE=*",
       "conflicting values 'db.test' and '*' for property sslHostNameInCertificate (given more than once)"},
      {"ENCRYPT=1&encrypt=TRUE&Encrypt=yes", nullptr},
      {"ENCRYPT=1&sslHostNameInCertificate=db.test&sslhostnameincertificate=db.test", nullptr},
  };
  for (const Case& c : kCases) {
    const std::string text = std::string("velt:remote://h:1/?") + c.arguments;
    const TROBIX::ConnectionURI uri(text.c_str(), alloc());
    try {
      const ConfigurationHndl h = Configuration::createForConnection(uri, "h", alloc());
      // Reaching this point is right just for the rows without an error text; for the others the
      // message tells which kind of session came out.
      EXPECT_EQ(nullptr, c.text) << text << " gave " << (h.is_valid() ? "an encrypted" : "a plain-text") << " session";
      EXPECT_TRUE(h.is_valid()) << text;
    } catch (viz::exception& e) {
      e.mark_processed();
      // This has to be an ASSERT: the line that compares the texts builds a std::string from
      // c.text, which must not be null.
      ASSERT_NE(nullptr, c.text) << text << ": " << e.get_msgarg_by_name("ErrorText");
      EXPECT_EQ(300001, e.error_no()) << text;
      EXPECT_EQ(std::string(c.text), e.get_msgarg_by_name("ErrorText")) << text;
    }
  }
}

// An empty host name for the certificate would match an empty DNS entry:
// the connect is refused with the property named. Without certificate
// validation the name is not used and not checked.
TEST(CryptoConnectionSettings, EmptyHostNameInCertificateIsRefused) {
  // Three ways to give an empty name: nothing after "=", no "=" at all, and another spelling of
  // the key with validation switched on explicitly.
  for (const char* arguments : {"ENCRYPT=1&sslHostNameInCertificate=", "ENCRYPT=1&sslHostNameInCertificate",
                                "ENCRYPT=1&sslValidateCertificate=1&SSLHOSTNAMEINCERTIFICATE="}) {
    const std::string text = std::string("velt:remote://h:1/?") + arguments;
    const TROBIX::ConnectionURI uri(text.c_str(), alloc());
    testsupport::CryptoTraceRecorder trace(Diagnose::Trace_Error);
    try {
      const ConfigurationHndl h = Configuration::createForConnection(uri, "h", alloc());
      // The message shows the name the session would have been checked against, which tells a
      // dropped value from one replaced by the host.
      ADD_FAILURE() << text << " gave a session checked against '"
                    << (h.is_valid() ? h->getTargetPrincipalName() : "(none)") << "'";
    } catch (viz::exception& e) {
      e.mark_processed();
      EXPECT_EQ(300001, e.error_no()) << text;
      EXPECT_EQ("empty value for property sslHostNameInCertificate (a host name, or * for no host-name check)",
                std::string(e.get_msgarg_by_name("ErrorText")))
          << text;
    }
    EXPECT_TRUE(trace.contains("empty value for property sslHostNameInCertificate")) << text << trace.text();
  }
  // The same empty name passes here, since the property is looked at just when the certificate is
  // to be verified.
  const TROBIX::ConnectionURI unchecked("velt:remote://h:1/?ENCRYPT=1&sslValidateCertificate=0&sslHostNameInCertificate=",
                                        alloc());
  const ConfigurationHndl h = Configuration::createForConnection(unchecked, "h", alloc());
  ASSERT_TRUE(h.is_valid());
  EXPECT_FALSE(h->externalCertificateVerificationRequired());
}

// Covers the hand-over of provider, key store and trust store from the URI, for a complete set and
// for one with the key store alone.
TEST(CryptoConnectionSettings, StoresAndProviderReachTheExternalSide) {
  const TROBIX::ConnectionURI uri(
      "velt:remote://h:1/?ENCRYPT=TRUE&sslCryptoProvider=openssl&sslKeyStore=/k.pem&sslTrustStore=/t.pem", alloc());
  const ConfigurationHndl h = Configuration::createForConnection(uri, "h", alloc());
  ASSERT_TRUE(h.is_valid());
  EXPECT_STREQ("/k.pem", h->getExternalKeyStoreName());
  EXPECT_STREQ("/t.pem", h->getExternalTrustStoreName());

  // An incomplete set of stores does not refuse the connect at this point. The handle is valid,
  // but its external side is marked invalid with the reason kept, and the error comes up when a
  // guarded getter is used.
  const TROBIX::ConnectionURI keyOnly("velt:remote://h:1/?ENCRYPT=TRUE&sslKeyStore=/k.pem", alloc());
  const ConfigurationHndl bad = Configuration::createForConnection(keyOnly, "h", alloc());
  ASSERT_TRUE(bad.is_valid());
  EXPECT_FALSE(bad->isExternalValid());
  EXPECT_STREQ("sslCryptoProvider and sslTrustStoreName must be set if sslKeyStoreName is specified",
               bad->getExceptionMessage());
}

}  // namespace
}  // namespace Crypto
