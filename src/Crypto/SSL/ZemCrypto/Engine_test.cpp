#include "Crypto/SSL/ZemCrypto/Engine.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "Crypto/Common/Allocator.hpp"
#include "Crypto/Configuration/Configuration.hpp"
#include "Crypto/SSL/ZemCrypto/Context.hpp"
#include "Crypto/X509/CertificateStore.hpp"
#include "testsupport/Crypto/AmbrelcipherPses.hpp"
#include "testsupport/Crypto/AmbrelcipherStandin.hpp"
#include "testsupport/Crypto/EngineExchange.hpp"
#include "testsupport/Crypto/Raised.hpp"
#include "testsupport/Crypto/TraceRecorder.hpp"
#include "testsupport/Crypto/SharedTlsFixtures.hpp"
#include "testsupport/Crypto/TlsConfigurations.hpp"
#include "viz/base/stdexcept.hpp"

namespace Crypto {
namespace SSL {
namespace {

using testsupport::handshake;
using testsupport::open;
using testsupport::raisedBy;
using testsupport::seal;

viz::allocator& alloc() { return viz::allocator::global_allocator(); }

const int kHandshake = 300013;
const int kRecord = 300016;
const int kValidation = 300015;
const int kClosedByPeer = 89008;

// One end of a connection: its PSE, whether it verifies the peer's certificate, and the host name
// it expects, or null to set none.
struct Side {
  const char* pse;
  bool verify;
  const char* target;
};

ConfigurationHndl configuration(const Side& side) {
  ConfigurationHndl config = Configuration::create(alloc());
  config->setNewExternalConfiguration("zemcrypto", side.pse, side.pse);
  config->setExternalCertificateVerificationRequired(side.verify);
  if (side.target != nullptr) config->setTargetPrincipalName(side.target);
  return config;
}

ContextHndl context(const Side& side) {
  const ContextHndl c = configuration(side)->getExternalSSLContext();
  EXPECT_TRUE(c.is_valid());
  // EXPECT does not stop the function, and ASSERT cannot be used in one that returns a value, so
  // this guard keeps an empty handle from being dereferenced.
  if (c.is_valid()) {
    EXPECT_EQ(Provider::TypeZemCrypto, c->getProviderType());
  }
  return c;
}

// The PSE files are the stand-in's one format, written here through the
// newer interface.
class ZemCryptoTlsTest : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running, so the tests can rely on both libraries
  // and the PSE files.
  void SetUp() override {
    ASSERT_NE(nullptr, testsupport::loadStandin());
    ASSERT_NE(nullptr, testsupport::loadZemCryptoStandin());
    testsupport::AmbrelcipherPses::get();
  }

  // Both unverified, after the handshake (the server's tickets taken).
  static void connectedPair(EngineHndl& c, EngineHndl& s) {
    c = context({"client.pse", false, nullptr})->createEngine(Engine::TypeInitiator, alloc());
    s = context({"server.pse", false, nullptr})->createEngine(Engine::TypeAcceptor, alloc());
    std::string toClient;
    handshake(*c, *s, toClient);
    // Reads what the server still had to send, so that the next record a test opens on the client
    // is its own.
    open(*c, toClient);
  }
};

TEST_F(ZemCryptoTlsTest, HandshakeAndRecordsBothWays) {
  // Only the client verifies: it checks the server's certificate and expects the name localhost.
  // The server accepts the client without a check.
  EngineHndl c = context({"client.pse", true, "localhost"})->createEngine(Engine::TypeInitiator, alloc());
  EngineHndl s = context({"server.pse", false, nullptr})->createEngine(Engine::TypeAcceptor, alloc());
  EXPECT_EQ(Engine::Initializing, c->getHandshakeStatus());
  EXPECT_EQ(Engine::TypeInitiator, c->getType());
  EXPECT_EQ(Engine::TypeAcceptor, s->getType());
  // 16384 bytes is the largest plaintext that one TLS record may carry.
  EXPECT_EQ(16384u, c->getPacketBufferSize());
  std::string toClient;
  handshake(*c, *s, toClient);
  ASSERT_FALSE(HasFatalFailure());
  // The bytes left over for the client after the handshake carry no application data, so opening
  // them gives an empty text.
  EXPECT_EQ("", open(*c, toClient));

  const X509::CertificateHndl peer = c->getPeerCertificate();
  ASSERT_TRUE(peer.is_valid());
  EXPECT_EQ(Provider::TypeZemCrypto, peer->getType());
  viz::string name(alloc());
  peer->getSubject()->getName(name);
  EXPECT_STREQ("CN=localhost", name.c_str());
  char* suite = c->getCipherSuite(alloc());
  ASSERT_NE(nullptr, suite);
  EXPECT_NE('\0', suite[0]);
  // The suite name was allocated from the allocator passed in, so the caller gives it back to that
  // same one.
  alloc().deallocate(suite);

  // The smallest record, a middling one and the two sizes at the upper limit. The letter varies
  // with the size, so a stale buffer from an earlier round would show: 100 % 26 is 22 and gives
  // 'w', while 16384 % 26 is 4 and gives 'e'.
  for (std::size_t size : {std::size_t{1}, std::size_t{100}, std::size_t{16383}, std::size_t{16384}}) {
    SCOPED_TRACE(size);
    const std::string text(size, static_cast<char>('a' + size % 26));
    EXPECT_EQ(text, open(*s, seal(*c, text)));
    EXPECT_EQ(text, open(*c, seal(*s, text)));
  }
  const void* out = nullptr;
  std::size_t n = 0;
  // One byte over the limit of 16384 raises; the engine does not split the data into two records.
  EXPECT_THROW(c->wrap(std::string(16385, 'x').data(), 16385, out, n), viz::runtime_error);

  // A corrupted record raises instead of answering Ok without data.
  std::string wire = seal(*c, "secret");
  // Flips a single bit near the end of the record. The header at the front, with the record's
  // length, stays intact, so the engine sees a whole record whose protected content no longer
  // checks out.
  wire[wire.size() - 3] ^= 0x40;
  const testsupport::Raised bad = raisedBy([&] { open(*s, wire); });
  EXPECT_EQ(kRecord, bad.number);
  EXPECT_EQ(0u, bad.text.find("bad record: ")) << bad.text;
  // A bad record does not take the handshake status back.
  EXPECT_EQ(Engine::Finished, s->getHandshakeStatus());
}

TEST_F(ZemCryptoTlsTest, HalfARecordAsksForMore) {
  EngineHndl c, s;
  connectedPair(c, s);
  ASSERT_FALSE(HasFatalFailure());
  const std::string wire = seal(*c, "split record");
  const void* out = nullptr;
  std::size_t n = 0;
  // An incomplete record is neither an error nor data: the engine keeps the first half and answers
  // NeedUnwrap with an empty output. The second call passes only the remaining bytes. Since the
  // division rounds down, a record of 41 bytes would be fed as 20 and then 21.
  EXPECT_EQ(Engine::NeedUnwrap, s->unwrap(wire.data(), wire.size() / 2, out, n));
  EXPECT_EQ(nullptr, out);
  EXPECT_EQ(0u, n);
  EXPECT_EQ(Engine::Ok, s->unwrap(wire.data() + wire.size() / 2, wire.size() - wire.size() / 2, out, n));
  EXPECT_EQ("split record", std::string(static_cast<const char*>(out), n));
}

TEST_F(ZemCryptoTlsTest, CloseAlertEndsTheConnection) {
  EngineHndl c, s;
  connectedPair(c, s);
  ASSERT_FALSE(HasFatalFailure());
  Provider::ZemCryptoLib& lib = Provider::ZemCryptoLib::getLoaded();
  // The shutdown is called on the library directly, using the server engine's own handle. It only
  // queues the alert; the evaluate() call below, made without input, collects the bytes for the
  // wire.
  ASSERT_EQ(1, lib.SSL_shutdown(static_cast<ZemCrypto::Engine&>(*s).getHandle()));
  const void* out = nullptr;
  std::size_t n = 0;
  EXPECT_EQ(Engine::Finished, s->evaluate(nullptr, 0, out, n));
  // A TLS record header takes five bytes, so anything longer also has a body.
  ASSERT_GT(n, 5u);
  const std::string alert(static_cast<const char*>(out), n);
  // The client reports the peer's close as an error with its own number, not as an empty read.
  EXPECT_EQ(kClosedByPeer, raisedBy([&] { open(*c, alert); }).number);
}

// Input the library's buffer does not take whole ends the handshake
// without raising.
TEST_F(ZemCryptoTlsTest, ShortWriteStopsTheHandshake) {
  EngineHndl c = context({"client.pse", false, nullptr})->createEngine(Engine::TypeInitiator, alloc());
  const void* out = nullptr;
  std::size_t n = 0;
  // The client speaks first, so it has bytes to send before any input has arrived.
  EXPECT_EQ(Engine::NeedWrap, c->evaluate(nullptr, 0, out, n));
  EXPECT_GT(n, 0u);
  // 0x16 is the TLS record type for handshake messages. Only this one byte exists, while the call
  // below claims 1 << 31 = 2147483648 bytes, one more than a 32-bit int can hold, so the test
  // depends on the length being refused before the data is read.
  const char byte = 0x16;
  // A length the library's int cannot hold: it takes nothing (and reads
  // nothing).
  EXPECT_EQ(Engine::NotHandshaking, c->evaluate(&byte, std::size_t{1} << 31, out, n));
  EXPECT_EQ(nullptr, out);
  EXPECT_EQ(0u, n);
  EXPECT_EQ(Engine::NotHandshaking, c->getHandshakeStatus());
}

// "zemnul.pse": a server of the CA whose only DNS names are
// "localhost\0.evil" and "ok.test", with the common name localhost; read up
// to its zero byte the first name would pass for "localhost".
void makeServerWithAZeroByteInItsName() {
  // Leaves a fresh zemnul.pse behind on each call. The certificate is reused when its file is
  // already there, while the PKCS#12 file and the PSE are made anew.
  testsupport::SharedTlsFixtures& fx = testsupport::sharedTlsFixtures();
  const std::string key = fx.path("zemnul.key"), csr = fx.path("zemnul.csr"), crt = fx.path("zemnul.crt");
  if (!std::ifstream(crt).good()) {
    // The names are given as raw DER, which can carry a zero byte inside a name.
    std::ofstream(fx.path("zemnul.ext"))
        << "basicConstraints=CA:FALSE\nsubjectAltName=DER:30:1a:82:0f:6c:6f:63:61:6c:68:6f:73:74:"
           "00:2e:65:76:69:6c:82:07:6f:6b:2e:74:65:73:74\n";
    fx.run("openssl req -new -key '" + fx.pooledKey("zemnul") + "' -sha256 -subj '/CN=localhost' -out '" + csr + "'");
    fx.run("openssl x509 -req -sha256 -days 2 -in '" + csr + "' -CA '" + fx.caFile() + "' -CAkey '" +
           fx.path("ca.key") + "' -CAcreateserial -extfile '" + fx.path("zemnul.ext") + "' -out '" + crt + "'");
  }
  fx.run("openssl pkcs12 -export -inkey '" + key + "' -in '" + crt + "' -certfile '" + fx.caFile() +
         "' -passout pass:pw -out '" + fx.path("zemnul.p12") + "'");
  const auto data = testsupport::readFileBytes(fx.path("zemnul.p12"));
  // The password has to match the one given to the export command above.
  testsupport::AmbrelcipherPses::fresh("zemnul.pse")
      ->importPKCS12(data.data(), data.size(), viz::string("pw", viz::allocator::global_allocator()));
}

TEST_F(ZemCryptoTlsTest, HandshakeFailures) {
  makeServerWithAZeroByteInItsName();
  // One failing handshake: the server's PSE, the host name the client expects, the error number
  // and the start of the error text. A null textStart means that the text and the trace wording
  // are not compared.
  struct Case {
    const char* name;
    const char* serverPse;
    const char* target;
    int number;
    const char* textStart;
  };
  const Case kCases[] = {
      // The library finishes; the host name check after it refuses before
      // the status becomes Finished.
      {"wrong host name", "server.pse", "other.host", kValidation, nullptr},
      // The library's verification error number picks the code; its two
      // lines come back as one.
      {"untrusted CA", "foreign.pse", "localhost", kValidation, "certificate verification failed: "},
      // The name's length comes from its record: the zero byte stays in it.
      {"zero byte in the DNS name", "zemnul.pse", "localhost", kValidation, nullptr},
  };
  for (const Case& k : kCases) {
    SCOPED_TRACE(k.name);
    EngineHndl c = context({"client.pse", true, k.target})->createEngine(Engine::TypeInitiator, alloc());
    EngineHndl s = context({k.serverPse, false, nullptr})->createEngine(Engine::TypeAcceptor, alloc());
    std::string toClient;
    // Starts recording after both engines exist, so the trace holds what the handshake itself
    // writes.
    testsupport::CryptoTraceRecorder trace(Diagnose::Trace_Debug);
    const testsupport::Raised raised = raisedBy([&] { handshake(*c, *s, toClient); });
    EXPECT_EQ(k.number, raised.number) << raised.text;
    // The library prints its errors on several lines; the raised text must have them joined into
    // one.
    EXPECT_EQ(std::string::npos, raised.text.find('\n')) << raised.text;
    // This interface's own wording, and no step traces on the packet topic.
    EXPECT_FALSE(trace.contains("Initiator::evaluate")) << trace.text();
    EXPECT_FALSE(trace.contains("finished handshake")) << trace.text();
    if (k.textStart != nullptr) {
      EXPECT_TRUE(trace.contains(std::string("SSL connect failed - ") + k.textStart)) << trace.text();
      EXPECT_EQ(0u, raised.text.find(k.textStart)) << raised.text;
      EXPECT_NE(std::string::npos, raised.text.find(',')) << raised.text;
      EXPECT_EQ(Engine::NotHandshaking, c->getHandshakeStatus());
    }
    // Never Finished: the host is checked first.
    EXPECT_EQ(Engine::NotHandshaking, c->getHandshakeStatus());
  }
  // A peer that answers with no TLS at all.
  EngineHndl c = context({"client.pse", true, "localhost"})->createEngine(Engine::TypeInitiator, alloc());
  const void* out = nullptr;
  std::size_t n = 0;
  // The client has to send its first message before an answer can be fed to it.
  EXPECT_EQ(Engine::NeedWrap, c->wrap(nullptr, 0, out, n));
  const std::string http = "HTTP/1.1 400 Bad Request\r\n\r\n";
  // The reply starts with 'H', which is 72, while TLS record types lie in the low twenties, so the
  // very first byte already shows that this is no TLS record. The failure counts as a handshake
  // error, not as a validation error.
  const testsupport::Raised raised = raisedBy([&] { c->unwrap(http.data(), http.size(), out, n); });
  EXPECT_EQ(kHandshake, raised.number);
  EXPECT_FALSE(raised.text.empty());
  EXPECT_EQ(Engine::NotHandshaking, c->getHandshakeStatus());
}

TEST_F(ZemCryptoTlsTest, ContextFailures) {
  // A PSE that does not exist: the library refuses it, with its text.
  const testsupport::Raised missing =
      raisedBy([] { configuration({"/nonexistent/no.pse", false, nullptr})->getExternalSSLContext(); });
  // This is the number Context::fail() raises, so a bad PSE shows when the context is fetched from
  // the configuration, before any engine is made.
  EXPECT_EQ(300010, missing.number);
  EXPECT_NE(std::string::npos, missing.text.find("not found")) << missing.text;
}

TEST_F(ZemCryptoTlsTest, MeetsTheOpenSSLProvider) {
  // The first context presents the server certificate and does not verify; the second verifies its
  // peer and expects localhost.
  testsupport::meetsTheOpenSSLProvider(context({"server.pse", false, nullptr}),
                                       context({"client.pse", true, "localhost"}));
}

}  // namespace
}  // namespace SSL
}  // namespace Crypto
