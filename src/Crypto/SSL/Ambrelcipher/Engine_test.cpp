#include "Crypto/SSL/Ambrelcipher/Engine.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "Crypto/Common/Allocator.hpp"
#include "Crypto/Configuration/Configuration.hpp"
#include "Crypto/SSL/Ambrelcipher/Context.hpp"
#include "Crypto/X509/CertificateStore.hpp"
#include "testsupport/Crypto/AmbrelcipherPses.hpp"
#include "testsupport/Crypto/AmbrelcipherStandin.hpp"
#include "testsupport/Crypto/EngineExchange.hpp"
#include "testsupport/Crypto/Raised.hpp"
#include "testsupport/Crypto/SharedTlsFixtures.hpp"
#include "testsupport/Crypto/TlsConfigurations.hpp"
#include "testsupport/Crypto/TraceRecorder.hpp"
#include "viz/base/exception.hpp"
#include "viz/base/stdexcept.hpp"

namespace Crypto {
namespace SSL {
namespace {

using testsupport::handshake;
using testsupport::open;
using testsupport::raisedBy;
using testsupport::seal;

viz::allocator& alloc() { return viz::allocator::global_allocator(); }

// A failed certificate check has its own number, 300015, while other handshake failures give
// 300013. 300016 is for a record that cannot be read once the connection stands.
const int kHandshake = 300013;
const int kRecord = 300016;
const int kValidation = 300015;

using Pses = testsupport::AmbrelcipherPses;

// One end of a connection. A null target leaves the principal name unset, which the tests use for
// ends that do not verify their peer.
struct Side {
  const char* pse;
  bool verify;
  const char* target;
};

ConfigurationHndl configuration(const Side& side) {
  ConfigurationHndl config = Configuration::create(alloc());
  config->setNewExternalConfiguration("ambrelcipher", side.pse, side.pse);
  config->setExternalCertificateVerificationRequired(side.verify);
  if (side.target != nullptr) config->setTargetPrincipalName(side.target);
  return config;
}

class AmbrelcipherTlsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running, so no test goes on without the
    // library.
    ASSERT_NE(nullptr, testsupport::loadStandin());
    Pses::get();
  }
};

// A client and a server engine, both unverified, after their handshake
// (the server's tickets already taken by the client).
void connectedPair(EngineHndl& c, EngineHndl& s) {
  // Both contexts go out of scope on return, so the engines depend on the context handles that
  // createEngine gave them.
  const ContextHndl sc = configuration({"server.pse", false, nullptr})->getExternalSSLContext();
  const ContextHndl cc = configuration({"client.pse", false, nullptr})->getExternalSSLContext();
  c = cc->createEngine(Engine::TypeInitiator, alloc());
  s = sc->createEngine(Engine::TypeAcceptor, alloc());
  std::string toClient;
  handshake(*c, *s, toClient);
  open(*c, toClient);
}

// What the context passes to the library, read from the stand-in's trace.
TEST_F(AmbrelcipherTlsTest, ContextSettingsReachTheLibrary) {
  // The first four fields are the configured input; flags and usedSuites are the texts expected in
  // the library's trace.
  struct Case {
    ProtocolVersion minimum, maximum;
    const char* suites;
    bool verify;
    const char* flags;
    const char* usedSuites;
  };
  // The flag words follow createVersionFlags: TLS10 with the highest maximum is 0x8C | 0x02 =
  // 0x8E, and the highest version at both ends is 0x20C | 0x02 = 0x20E. Rows with empty suites
  // expect the default list, the others their own text unchanged.
  const Case kCases[] = {
      {TLS10, HIGHEST_AVAILABLE, "", true, "0x8E", "HIGH:MEDIUM:!aNULL"},
      {TLS10, TLS12, "", false, "0x28C", "HIGH:MEDIUM:!aNULL"},
      {HIGHEST_AVAILABLE, HIGHEST_AVAILABLE, "ECDHE-RSA-AES256-GCM-SHA384", true, "0x20E",
       "ECDHE-RSA-AES256-GCM-SHA384"},
      {TLS11, TLS11, "HIGH", false, "0x10C", "HIGH"},
      {TLS12, TLS12, "HIGH", true, "0x20C", "HIGH"},
  };
  const std::string pse = Pses::path("client.pse");
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.flags);
    ConfigurationHndl config = configuration({"client.pse", c.verify, "localhost"});
    config->setSSLVersions(c.minimum, c.maximum);
    config->setExternalSSLCipherSuites(c.suites);
    // Has to exist before the context is requested, because the library calls are made while the
    // context is being created. The level must include Info, or initialize would skip the line
    // listing the used suites.
    testsupport::AmbcTraceRecorder recorder(Diagnose::Trace_Debug);
    const ContextHndl context = config->getExternalSSLContext();
    ASSERT_TRUE(context.is_valid());
    EXPECT_EQ(Provider::TypeAmbrelcipher, context->getProviderType());
    EXPECT_TRUE(recorder.contains("[vazedizuruzo|SSL_CTX_new] version=768, generation=2"));
    EXPECT_TRUE(recorder.contains(std::string("[vazedizuruzo|SSL_CTX_set_protocol_version_flags] flags=") + c.flags))
        << recorder.text();
    EXPECT_TRUE(recorder.contains("[vazedizuruzo|SSL_CTX_set_default_pse_by_name] pse=\"" + pse + "\", options=NULL"));
    // Mode 0 is expected as a traced call too: an unverified context sets the mode explicitly and
    // does not merely leave it out.
    EXPECT_TRUE(recorder.contains(std::string("[vazedizuruzo|SSL_CTX_set_default_verify_mode] mode=") +
                                  (c.verify ? "3" : "0")));
    EXPECT_TRUE(recorder.contains(std::string("[vazedizuruzo|SSL_CTX_set_default_cipher_suites] suites=\"") +
                                  c.usedSuites + "\""));
    EXPECT_TRUE(recorder.contains("SSL EXTERNAL cipher-suites used: "));
    // An engine of the context takes the verification as well.
    recorder.clear();
    // The recorder was just cleared, so the lines checked next can only stem from creating the
    // engine, not from the context.
    EngineHndl engine = context->createEngine(Engine::TypeInitiator, alloc());
    EXPECT_TRUE(recorder.contains("[vazedizuruzo|SSL_set_type] type=2"));
    EXPECT_TRUE(recorder.contains(std::string("[vazedizuruzo|SSL_set_verify_mode] mode=") + (c.verify ? "3" : "0")));
  }
}

TEST_F(AmbrelcipherTlsTest, ContextFailures) {
  // A key store file that is no PSE: the library refuses it.
  const testsupport::Raised missing = raisedBy([] { configuration({"nothing-here.pse", true, nullptr})->getExternalSSLContext(); });
  // The failure arises when initialize passes the store name to the library, so the number is that
  // of context creation.
  EXPECT_EQ(300010, missing.number);
  // Position 0 means the text starts with the name of the refused call, followed directly by the
  // description from Util.
  EXPECT_EQ(0u, missing.text.find("Error in api.SSL_CTX_set_default_pse_by_name - SSL error [")) << missing.text;
}

TEST_F(AmbrelcipherTlsTest, SelfSignedCertificateForAnExternalContext) {
  // The store must start without an own certificate, otherwise initialize would find one and never
  // reach the branch that creates it.
  Pses::fresh("created.pse");
  ConfigurationHndl config = configuration({"created.pse", false, nullptr});
  config->setExternalCreateSelfSignedCertificate(true);
  const ContextHndl context = config->getExternalSSLContext();
  ASSERT_TRUE(context.is_valid());
  const X509::CertificateHndl own = context->getKeyStore()->getOwnCertificate();
  ASSERT_TRUE(own.is_valid());
  viz::string name(alloc());
  own->getSubject()->getName(name);
  // Must match the subject that Context::initialize passes when it creates the certificate.
  EXPECT_STREQ("CN=ZemCryptoAcceptor", name.c_str());
  Pses::fresh("created.pse");
}

TEST_F(AmbrelcipherTlsTest, HandshakeAndRecordsBothWays) {
  const ContextHndl sc = configuration({"server.pse", false, nullptr})->getExternalSSLContext();
  // Only the client verifies. Its target equals the common name in the server's certificate, which
  // is checked further down, so the host name test passes.
  const ContextHndl cc = configuration({"client.pse", true, "localhost"})->getExternalSSLContext();
  EngineHndl c = cc->createEngine(Engine::TypeInitiator, alloc());
  EngineHndl s = sc->createEngine(Engine::TypeAcceptor, alloc());
  EXPECT_EQ(Engine::Initializing, c->getHandshakeStatus());
  std::string toClient;
  handshake(*c, *s, toClient);
  // A fatal assertion inside a helper only leaves that helper, so the test has to stop itself
  // here.
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_EQ("", open(*c, toClient));  // session tickets carry no data

  const X509::CertificateHndl peer = c->getPeerCertificate();
  ASSERT_TRUE(peer.is_valid());
  viz::string name(alloc());
  peer->getSubject()->getName(name);
  EXPECT_STREQ("CN=localhost", name.c_str());
  char* suite = c->getCipherSuite(alloc());
  ASSERT_NE(nullptr, suite);
  // The suite name was allocated from the allocator passed in, and the caller has to return it to
  // the same one.
  alloc().deallocate(suite);

  // 16384 bytes is the largest plaintext a TLS record may carry, so the sizes cover the smallest
  // record, a middling one, and the limit with its neighbour below.
  for (std::size_t size : {std::size_t{1}, std::size_t{100}, std::size_t{16383}, std::size_t{16384}}) {
    SCOPED_TRACE(size);
    // The fill letter depends on the size, so data left over from another round would show: 1
    // gives 'b', 100 % 26 = 22 gives 'w', 16383 gives 'd' and 16384 gives 'e'.
    const std::string text(size, static_cast<char>('a' + size % 26));
    EXPECT_EQ(text, open(*s, seal(*c, text)));
    EXPECT_EQ(text, open(*c, seal(*s, text)));
  }
  const void* out = nullptr;
  // Starts at 1 so that the 0 checked below proves that wrap wrote the length for empty input.
  std::size_t n = 1;
  EXPECT_EQ(Engine::Ok, c->wrap("", 0, out, n));
  EXPECT_EQ(0u, n);
  // One byte above the record limit is refused with an exception; the engine does not split the
  // data, so callers have to pass at most 16384 bytes per call.
  EXPECT_THROW(c->wrap(std::string(16385, 'x').data(), 16385, out, n), viz::runtime_error);

  // A corrupted record raises; the handshake status stays Finished.
  std::string wire = seal(*c, "secret");
  // Flips one bit near the end of the record. The 5-byte header with the length stays intact, so
  // the record still counts as complete and fails only when its protection is checked.
  wire[wire.size() - 3] ^= 0x40;
  const testsupport::Raised bad = raisedBy([&] { open(*s, wire); });
  EXPECT_EQ(kRecord, bad.number);
  EXPECT_EQ(0u, bad.text.find("bad record: SSL error [")) << bad.text;
  EXPECT_EQ(Engine::Finished, s->getHandshakeStatus());
}

TEST_F(AmbrelcipherTlsTest, RecordSplitAcrossCallsAsksForMore) {
  EngineHndl c, s;
  connectedPair(c, s);
  ASSERT_FALSE(HasFatalFailure());
  const std::string wire = seal(*c, "split record");
  const void* out = nullptr;
  std::size_t n = 0;
  // Seven bytes hold the 5-byte record header and two bytes of the body, so the length is known
  // but the record is incomplete. The engine asks for more input and reports no data.
  EXPECT_EQ(Engine::NeedUnwrap, s->unwrap(wire.data(), 7, out, n));
  EXPECT_EQ(0u, n);
  // Only the remainder is passed, so this succeeds only if the engine kept the first seven bytes
  // from the previous call.
  EXPECT_EQ(Engine::Ok, s->unwrap(wire.data() + 7, wire.size() - 7, out, n));
  EXPECT_EQ("split record", std::string(static_cast<const char*>(out), n));
}

// The peer's close alert ends the connection as the socket's "closed by
// peer" does, never as an empty successful read.
TEST_F(AmbrelcipherTlsTest, CloseAlertEndsTheConnection) {
  EngineHndl c, s;
  connectedPair(c, s);
  ASSERT_FALSE(HasFatalFailure());
  Provider::AmbrelcipherLib& lib = Provider::AmbrelcipherLib::getLoaded();
  // The shutdown is invoked on the raw connection handle, past the engine, so the alert waits in
  // the output until the next step collects it.
  ASSERT_EQ(1, lib.SSL_shutdown(static_cast<Ambrelcipher::Engine&>(*s).getHandle()));
  // A finished acceptor's step hands out what the library wrote: the alert.
  const void* out = nullptr;
  std::size_t n = 0;
  EXPECT_EQ(Engine::Finished, s->evaluate(nullptr, 0, out, n));
  // More than the 5 bytes of a record header, so there really is an alert in the record and not
  // just an empty output.
  ASSERT_GT(n, 5u);
  const std::string alert(static_cast<const char*>(out), n);
  // Reading the alert must raise, and with a number different from the handshake and bad record
  // errors above.
  EXPECT_EQ(89008, raisedBy([&] { open(*c, alert); }).number);
}

TEST_F(AmbrelcipherTlsTest, HandshakeFailures) {
  struct Case {
    const char* name;
    const char* serverPse;
    const char* target;
    int number;
    const char* traced;  // this interface's own line for a library failure
  };
  // Both rows end in the validation number but fail at different points. The wrong host name is
  // reported by a line about the name itself, while the untrusted CA is refused inside the
  // library's connect and so produces the verification wording of raiseHandshakeFailure.
  const Case kCases[] = {
      {"wrong host name", "server.pse", "other.host", kValidation, "host name 'other.host' does not match"},
      {"untrusted CA", "foreign.pse", "localhost", kValidation,
       "Initiator::evaluate EXTERNAL: certificate verification failed in SSL connect - SSL error ["},
  };
  for (const Case& k : kCases) {
    SCOPED_TRACE(k.name);
    const ContextHndl sc = configuration({k.serverPse, false, nullptr})->getExternalSSLContext();
    const ContextHndl cc = configuration({"client.pse", true, k.target})->getExternalSSLContext();
    EngineHndl c = cc->createEngine(Engine::TypeInitiator, alloc());
    EngineHndl s = sc->createEngine(Engine::TypeAcceptor, alloc());
    std::string toClient;
    // Created after the engines, so the trace holds the handshake alone.
    testsupport::CryptoTraceRecorder trace(Diagnose::Trace_Debug);
    const testsupport::Raised raised = raisedBy([&] { handshake(*c, *s, toClient); });
    EXPECT_EQ(k.number, raised.number) << raised.text;
    EXPECT_TRUE(trace.contains(k.traced)) << trace.text();
    // The client never reached Finished, so never traced it.
    EXPECT_FALSE(trace.contains("EXTERNAL: finished handshake")) << trace.text();
    EXPECT_EQ(Engine::NotHandshaking == c->getHandshakeStatus() || Engine::Finished == c->getHandshakeStatus(), true);
    // Never Finished: the host is checked first.
    EXPECT_EQ(Engine::NotHandshaking, c->getHandshakeStatus());
  }
  // A peer that answers with no TLS at all.
  const ContextHndl cc = configuration({"client.pse", true, "localhost"})->getExternalSSLContext();
  EngineHndl c = cc->createEngine(Engine::TypeInitiator, alloc());
  const void* out = nullptr;
  std::size_t n = 0;
  // The call without input starts the handshake; the client must have begun it before an answer
  // from the peer can be judged.
  EXPECT_EQ(Engine::NeedWrap, c->wrap(nullptr, 0, out, n));
  // The first byte, 'H', is 0x48 and matches no TLS record type, so the input cannot be taken for
  // the start of a server's reply.
  const std::string http = "HTTP/1.1 400 Bad Request\r\n\r\n";
  const testsupport::Raised raised = raisedBy([&] { c->unwrap(http.data(), http.size(), out, n); });
  EXPECT_EQ(kHandshake, raised.number);
  // Shows that the library's error number travels through Util into the raised text, and that a
  // non-TLS answer counts as a handshake failure and not as a failed certificate check.
  EXPECT_EQ(0u, raised.text.find("SSL error [536870913]: ")) << raised.text;
  // The loader's part of the description has to be there as well, so the exception carries the
  // whole line that Util composes.
  EXPECT_NE(std::string::npos, raised.text.find(", General error: ")) << raised.text;
  EXPECT_EQ(Engine::NotHandshaking, c->getHandshakeStatus());
}

// The two providers speak TLS with each other, in both roles.
TEST_F(AmbrelcipherTlsTest, MeetsTheOpenSSLProvider) {
  // The unverified server context goes first and the verifying client context second; the client's
  // target again matches the server certificate's name.
  testsupport::meetsTheOpenSSLProvider(configuration({"server.pse", false, nullptr})->getExternalSSLContext(),
                                       configuration({"client.pse", true, "localhost"})->getExternalSSLContext());
}

}  // namespace
}  // namespace SSL
}  // namespace Crypto
