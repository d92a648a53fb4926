#include "Crypto/SSL/Engine.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Crypto/Configuration/Configuration.hpp"
#include "Crypto/SSL/Context.hpp"
#include "testsupport/Crypto/FakeX509.hpp"
#include "testsupport/Crypto/TraceRecorder.hpp"
#include "viz/base/exception.hpp"

namespace Crypto {
namespace SSL {
namespace {

using testsupport::FakeCertificate;
using testsupport::FakePrincipal;

// An engine with a settable handshake status and peer certificate that
// records which operation wrap and unwrap chose.
class FakeEngine : public Engine {
 public:
  FakeEngine() : Engine(viz::allocator::global_allocator()) {}

  Result status = Initializing;
  X509::CertificateHndl peer;
  std::string called;

  Result getHandshakeStatus() override { return status; }
  std::size_t getPacketBufferSize() override { return 16384; }
  ContextHndl getContext() override { return ContextHndl(); }
  ConfigurationHndl getConfiguration() override { return ConfigurationHndl(); }
  X509::CertificateHndl getPeerCertificate() override { return peer; }
  char* getCipherSuite(viz::allocator&) override { return nullptr; }
  Type getType() override { return TypeInitiator; }
  void getErrorDescription(viz::string&) override {}
  void cleanErrorStack() override {}
  Result evaluate(const void* in, std::size_t n, const void*& out, std::size_t& outLength) override {
    return record("evaluate", in, n, out, outLength, NeedUnwrap);
  }
  Result encrypt(const void* in, std::size_t n, const void*& out, std::size_t& outLength) override {
    return record("encrypt", in, n, out, outLength, Ok);
  }
  Result decrypt(const void* in, std::size_t n, const void*& out, std::size_t& outLength) override {
    return record("decrypt", in, n, out, outLength, Ok);
  }

  // The host-name check for an expected name, as validateHostName runs it.
  void check(const char* host) { validateHostName(host); }

 private:
  Result record(const char* name, const void* in, std::size_t n, const void*& out, std::size_t& outLength,
                Result result) {
    called = name;
    out = in;
    outLength = n + 1;
    return result;
  }
};

TEST(SSLEngine, WrapAndUnwrapRouteByHandshakeStatus) {
  const struct {
    Engine::Result status;
    const char* wrapCalls;
    const char* unwrapCalls;
  } cases[] = {
      {Engine::Ok, "evaluate", "evaluate"},
      {Engine::Initializing, "evaluate", "evaluate"},
      {Engine::Closed, "evaluate", "evaluate"},
      {Engine::BufferOverflow, "evaluate", "evaluate"},
      {Engine::BufferUnderflow, "evaluate", "evaluate"},
      {Engine::NotHandshaking, "encrypt", "decrypt"},
      {Engine::Finished, "encrypt", "decrypt"},
      {Engine::NeedUnwrap, "evaluate", "evaluate"},
      {Engine::NeedWrap, "evaluate", "evaluate"},
  };
  FakeEngine engine;
  const char data[3] = {1, 2, 3};
  for (const auto& c : cases) {
    engine.status = c.status;
    const void* out = nullptr;
    std::size_t length = 0;
    const Engine::Result r = engine.wrap(data, 3, out, length);
    EXPECT_EQ(c.wrapCalls, engine.called) << c.status;
    EXPECT_EQ(engine.called == "evaluate" ? Engine::NeedUnwrap : Engine::Ok, r);
    EXPECT_EQ(static_cast<const void*>(data), out);
    EXPECT_EQ(4u, length);
    engine.unwrap(data, 3, out, length);
    EXPECT_EQ(c.unwrapCalls, engine.called) << c.status;
  }
}

TEST(SSLEngine, WrapTracesStatusAndChoice) {
  testsupport::CryptoTraceRecorder trace(Diagnose::Trace_Debug);
  FakeEngine engine;
  engine.status = Engine::Finished;
  const void* out = nullptr;
  std::size_t length = 0;
  engine.wrap(nullptr, 0, out, length);
  engine.unwrap(nullptr, 0, out, length);
  EXPECT_TRUE(trace.contains("ENTER Engine::wrap: handshake status=6"));
  EXPECT_TRUE(trace.contains("ENTER Engine::wrap: calling encrypt"));
  EXPECT_TRUE(trace.contains("ENTER Engine::unwrap: handshake status=6"));
}

TEST(SSLEngine, WildcardForms) {
  const struct {
    const char* name;
    bool wildcard;
  } cases[] = {{"*.b.c", true},   {"*.B.c", true},   {"db*.b.c", false}, {"*db.b.c", false},
               {"db.*.b.c", false}, {"*.*.b.c", false}, {"*", false},      {"b.c", false},
               // A star over a single label, or over empty labels, is none.
               {"*.", false},       {"*.com", false},   {"*.com.", false}, {"*..c", false}};
  for (const auto& c : cases) EXPECT_EQ(c.wildcard, Engine::checkForValidWildcard(c.name)) << c.name;
}

struct HostCase {
  std::vector<std::string> dnsNames;
  bool hasCommonName;
  const char* commonName;
  const char* host;
  const char* error;  // null: the check passes
  std::vector<std::string> addresses = {};  // address entries, as their bytes
};

const std::string kLoopback4("\x7f\x00\x00\x01", 4);
const std::string kLoopback6("\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\x01", 16);

const HostCase kHostCases[] = {
    // DNS names, exact and in any case.
    {{"db.example.com"}, true, "other", "db.example.com", nullptr},
    {{"DB.Example.COM"}, false, "", "db.example.com", nullptr},
    // Wildcards: a whole left-most "*" stands for exactly one label.
    {{"*.B.c"}, false, "", "Db1.b.C", nullptr},
    {{"*.b.c"}, false, "", "b.c", "host name 'b.c' does not match names in certificate: '*.b.c'"},
    {{"*.b.c"}, false, "", "a.x.b.c", "host name 'a.x.b.c' does not match names in certificate: '*.b.c'"},
    // A partial wildcard label is no wildcard: compared literally.
    {{"db*.b.c"}, false, "", "db.b.c", "host name 'db.b.c' does not match names in certificate: 'db*.b.c'"},
    {{"db*.b.c"}, false, "", "db01.b.c", "host name 'db01.b.c' does not match names in certificate: 'db*.b.c'"},
    // A star over a single remaining label stands for no host.
    {{"*.com"}, false, "", "example.com", "host name 'example.com' does not match names in certificate: '*.com'"},
    {{"*.b.c"}, false, "", ".b.c", "host name '.b.c' does not match names in certificate: '*.b.c'"},
    {{"db*.b.c"}, false, "", "xdb.b.c", "host name 'xdb.b.c' does not match names in certificate: 'db*.b.c'"},
    {{"db*.b.c"}, false, "", "db.a.b.c", "host name 'db.a.b.c' does not match names in certificate: 'db*.b.c'"},
    // Not a wildcard name: compared literally.
    {{"*a.b.c"}, false, "", "xa.b.c", "host name 'xa.b.c' does not match names in certificate: '*a.b.c'"},
    {{"*a.b.c"}, false, "", "*a.b.c", nullptr},
    // A host without a dot never matches a wildcard.
    {{"*.b.c"}, true, "a3.b.c", "x", "host name 'x' does not match names in certificate: '*.b.c, a3.b.c'"},
    // The common name never names a host, also when there is no DNS name.
    {{"a1.b.c", "a2.b.c"}, true, "x.b.c", "x.b.c",
     "host name 'x.b.c' does not match names in certificate: 'a1.b.c, a2.b.c, x.b.c'"},
    {{"a1.b.c", "a2.b.c"}, true, "a3.b.c", "x.b.c",
     "host name 'x.b.c' does not match names in certificate: 'a1.b.c, a2.b.c, a3.b.c'"},
    {{}, true, "a3.b.c", "x", "host name 'x' does not match name in certificate 'a3.b.c'"
     " (the certificate names no DNS subject alternative name; its common name is not checked)"},
    {{}, true, "*.b.c", "q.b.c", "host name 'q.b.c' does not match name in certificate '*.b.c'"
     " (the certificate names no DNS subject alternative name; its common name is not checked)"},
    {{}, true, "x.b.c", "x.b.c", "host name 'x.b.c' does not match name in certificate 'x.b.c'"
     " (the certificate names no DNS subject alternative name; its common name is not checked)"},
    // No common name when nothing matched.
    {{}, false, "", "x", "host name 'x' does not match name in certificate ''"
     " (the certificate names no DNS subject alternative name; its common name is not checked)"},
    {{"a1.b.c"}, false, "", "x", "host name 'x' does not match names in certificate: 'a1.b.c'"},
    // An empty common name is no name, also for an empty host.
    {{}, true, "", "", "host name '' does not match name in certificate ''"
     " (the certificate names no DNS subject alternative name; its common name is not checked)"},
    // ... nor an empty DNS entry (which the message cannot show).
    {{""}, false, "", "", "host name '' does not match name in certificate ''"
     " (the certificate names no DNS subject alternative name; its common name is not checked)"},
    {{"", "a1.b.c"}, false, "", "", "host name '' does not match names in certificate: 'a1.b.c'"},
    // An address is named only by address entries: not by a DNS name, a
    // wildcard or the common name.
    {{"127.0.0.1"}, true, "127.0.0.1", "127.0.0.1",
     "host name '127.0.0.1' does not match names in certificate: '127.0.0.1'"},
    // An address entry names its address, compared by its bytes in any
    // text form of the same family.
    {{"localhost"}, true, "localhost", "127.0.0.1", nullptr, {kLoopback4}},
    {{}, false, "", "::1", nullptr, {kLoopback4, kLoopback6}},
    // An IPv6 address in the brackets a port needs is that address; only an
    // IPv6 address is written so.
    {{}, false, "", "[::1]", nullptr, {kLoopback6}},
    {{}, false, "", "[0:0:0::0:1]", nullptr, {kLoopback6}},
    {{}, false, "", "[127.0.0.1]",
     "host name '[127.0.0.1]' does not match names in certificate: '127.0.0.1'"
     " (the certificate names no DNS subject alternative name; its common name is not checked)",
     {kLoopback4}},
    {{"[::1]"}, false, "", "[::2]", "host name '[::2]' does not match names in certificate: '[::1], ::1'",
     {kLoopback6}},
    {{}, false, "", "0:0:0::0:1", nullptr, {kLoopback6}},
    {{}, false, "", "::ffff:127.0.0.1",
     "host name '::ffff:127.0.0.1' does not match names in certificate: '127.0.0.1'"
     " (the certificate names no DNS subject alternative name; its common name is not checked)",
     {kLoopback4}},
    // The mismatch lists each name once, the addresses as addresses.
    {{"localhost", "localhost"}, true, "localhost", "127.0.0.2",
     "host name '127.0.0.2' does not match names in certificate: 'localhost, 127.0.0.1'", {kLoopback4}},
    {{"localhost"}, true, "db", "::2",
     "host name '::2' does not match names in certificate: 'localhost, 127.0.0.1, ::1, db'",
     {kLoopback4, kLoopback6}},
    // An address entry names no host name, not even its own text.
    {{}, false, "", "localhost",
     "host name 'localhost' does not match names in certificate: '127.0.0.1'"
     " (the certificate names no DNS subject alternative name; its common name is not checked)",
     {kLoopback4}},
    // An entry of another length names no address.
    {{}, false, "", "127.0.0.1",
     "host name '127.0.0.1' does not match name in certificate ''"
     " (the certificate names no DNS subject alternative name; its common name is not checked)",
     {std::string("\x7f\x00\x00\x01\x00", 5)}},
    {{"*.0.0.1"}, false, "", "127.0.0.1", "host name '127.0.0.1' does not match names in certificate: '*.0.0.1'"},
    {{}, true, "::1", "::1", "host name '::1' does not match name in certificate '::1'"
     " (the certificate names no DNS subject alternative name; its common name is not checked)"},
    // The target "*" switches the check off.
    {{"a1.b.c"}, true, "a3.b.c", "*", nullptr},
};

std::string validationError(FakeEngine& engine, const char* host) {
  try {
    engine.check(host);
  } catch (viz::exception& e) {
    e.mark_processed();
    EXPECT_EQ(300015, e.error_no());
    return e.get_msgarg_by_name("ErrorText");
  }
  return std::string();
}

TEST(SSLEngine, HostNameValidation) {
  for (const HostCase& c : kHostCases) {
    FakeEngine engine;
    engine.peer = FakeCertificate::make(FakePrincipal::make("subject", c.hasCommonName, c.commonName),
                                        FakePrincipal::make("issuer"), c.dnsNames);
    static_cast<FakeCertificate&>(*engine.peer).setAddressEntries(c.addresses);
    EXPECT_EQ(c.error != nullptr ? c.error : "", validationError(engine, c.host)) << c.host;
  }
}

TEST(SSLEngine, HostNameValidationWithoutPeerOrTarget) {
  FakeEngine engine;
  EXPECT_EQ("could not access peer certificate", validationError(engine, "db.example.com"));
  EXPECT_EQ("", validationError(engine, "*"));  // no certificate fetched
  testsupport::CryptoTraceRecorder trace(Diagnose::Trace_Error);
  EXPECT_EQ("no host name provided", validationError(engine, nullptr));
  EXPECT_TRUE(trace.contains("Engine::validateHostName: no host name provided!"));
}

TEST(SSLEngine, ContextTypeNames) {
  EXPECT_STREQ("EXTERNAL", convertContextTypeToString(EXTERNAL));
  EXPECT_STREQ("INTERNAL", convertContextTypeToString(INTERNAL));
  EXPECT_STREQ("SYSTEMPKI", convertContextTypeToString(SMART_DATA_ACCESS));
  EXPECT_STREQ("INVALID", convertContextTypeToString(static_cast<ContextType>(7)));
}

}  // namespace
}  // namespace SSL
}  // namespace Crypto
