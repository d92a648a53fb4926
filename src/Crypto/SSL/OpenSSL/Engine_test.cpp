/*
 * Exercises the engine and its context without sockets, by passing the bytes one engine yields to
 * its peer as input. Contexts are built from key and trust files that the fixture supplies or that
 * makeServer creates with the openssl command line tool. The handshake helper drives a client and
 * a server to completion and keeps the server's leftover bytes, which the client has to open
 * before later records. Failures are caught by raisedBy and compared by number and by a piece of
 * their text, with number 0 standing for no error.
 */
#include "Crypto/SSL/OpenSSL/Engine.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>

#include "Crypto/SSL/OpenSSL/Context.hpp"
#include "testsupport/Crypto/Raised.hpp"
#include "testsupport/Crypto/TlsConfigurations.hpp"
#include "testsupport/Crypto/TlsFixtures.hpp"
#include "viz/base/exception.hpp"

namespace {

using Crypto::SSL::Engine;
using Crypto::SSL::EngineHndl;
using testsupport::TlsSide;

// The engines and the strings they return share this allocator, so a returned cipher name can be
// deallocated through it.
viz::allocator& alloc() { return viz::allocator::global_allocator(); }

using testsupport::Raised;
using testsupport::raisedBy;

// A side is described by key file, trust file, whether it verifies its peer, and the host name it
// expects.
class OpenSSLEngineTest : public testsupport::TlsFixtureSuite<OpenSSLEngineTest> {
 protected:
  // The server verifies nothing, so it requests no client certificate.
  static TlsSide server(const std::string& name) { return TlsSide{fx->keyFile(name), fx->caFile(), false, nullptr}; }
  // The client is given the server's key file merely to have a key store; its certificate is not
  // requested by the servers in these tests.
  static TlsSide client(const char* target = "localhost", bool verify = true) {
    return TlsSide{fx->keyFile("server"), fx->caFile(), verify, target};
  }

  // Runs both handshakes in memory: every output goes to the other side as
  // its next input, until both are finished.
  static void handshake(Engine& c, Engine& s) {
    // Bytes in flight in each direction. Engine outputs live only until that engine's next call,
    // so they are copied here at once.
    std::string toServer, toClient;
    // The bound turns a handshake that makes no progress into a test failure instead of an endless
    // loop. A normal run needs two rounds when the server's reply fits one flight: hello and
    // reply, then the client's Finished and the server's tickets.
    for (int round = 0; round < 20; ++round) {
      // The client moves first, because its opening wrap works without input. Once finished, it is
      // called again only if bytes are waiting for it.
      if (c.getHandshakeStatus() != Engine::Finished || !toClient.empty()) {
        const void* out = nullptr;
        std::size_t n = 0;
        c.wrap(toClient.data(), toClient.size(), out, n);
        // Cleared only after the call, since the engine reads its input from this string.
        toClient.clear();
        toServer.append(static_cast<const char*>(out), n);
      }
      if (s.getHandshakeStatus() != Engine::Finished || !toServer.empty()) {
        // A server that is still waiting has nothing to do without input, so the turn goes back to
        // the client.
        if (toServer.empty() && s.getHandshakeStatus() != Engine::Finished) continue;
        const void* out = nullptr;
        std::size_t n = 0;
        s.unwrap(toServer.data(), toServer.size(), out, n);
        toServer.clear();
        toClient.append(static_cast<const char*>(out), n);
      }
      // Bytes for the client may remain at this point, because the server can send session tickets
      // along with its last step.
      if (c.getHandshakeStatus() == Engine::Finished && s.getHandshakeStatus() == Engine::Finished &&
          toServer.empty()) {
        // Kept for the caller: these records precede any application data from the server and must
        // be opened in order.
        pendingToClient = toClient;
        return;
      }
    }
    // Ends only this helper, not the test that called it; a caller that relies on the result has
    // to check HasFatalFailure.
    FAIL() << "handshake did not finish";
  }

  // Overwritten by each completed handshake, so it must be used before the next one runs.
  static std::string pendingToClient;
};

std::string OpenSSLEngineTest::pendingToClient;

// Needs a finished handshake. The record is copied out because the engine reuses its output buffer
// on the next call.
std::string seal(Engine& e, const std::string& text) {
  const void* out = nullptr;
  std::size_t n = 0;
  EXPECT_EQ(Engine::Ok, e.wrap(text.data(), text.size(), out, n));
  return std::string(static_cast<const char*>(out), n);
}

// Opens the records in `wire` one by one by their headers.
std::string open(Engine& e, const std::string& wire) {
  // Collects the plaintext of the whole input. Records without application data, such as tickets,
  // add nothing.
  std::string plain;
  std::size_t at = 0;
  // A TLS record header takes 5 bytes: type, two of version, two of length. A shorter tail is left
  // unread.
  while (at + 5 <= wire.size()) {
    // The length is big-endian and excludes the header: bytes 0x01 0x13 give 256 + 19 = 275, so
    // the record spans 280 bytes. The casts keep bytes of 0x80 and above from being sign-extended.
    const std::size_t length = 5 + (static_cast<unsigned char>(wire[at + 3]) << 8 | static_cast<unsigned char>(wire[at + 4]));
    const void* out = nullptr;
    std::size_t n = 0;
    // Exactly one record goes in per call, so no plaintext is left waiting inside the engine for a
    // later call.
    e.unwrap(wire.data() + at, length, out, n);
    plain.append(static_cast<const char*>(out), n);
    at += length;
  }
  return plain;
}

// Steps through the handshake by hand instead of using the helper, so that the status returned by
// each single step can be checked.
TEST_F(OpenSSLEngineTest, HandshakeThenRecordsBothWays) {
  const Crypto::SSL::ContextHndl sc = testsupport::tlsContext(server("server"));
  const Crypto::SSL::ContextHndl cc = testsupport::tlsContext(client());
  ASSERT_TRUE(cc.is_valid());
  EXPECT_EQ(Crypto::Provider::TypeOpenSSL, cc->getProviderType());
  EngineHndl c = cc->createEngine(Engine::TypeInitiator, alloc());
  EngineHndl s = sc->createEngine(Engine::TypeAcceptor, alloc());
  EXPECT_EQ(Engine::Initializing, c->getHandshakeStatus());
  const void* out = nullptr;
  std::size_t n = 0;
  // The first client step has no input and yields the hello.
  EXPECT_EQ(Engine::NeedWrap, c->wrap(nullptr, 0, out, n));
  // Fatal on failure, because the next line reads the first byte of the output.
  ASSERT_GT(n, 5u);
  // Content type 22 marks a TLS handshake record.
  EXPECT_EQ(22, static_cast<const unsigned char*>(out)[0]);
  const std::string hello(static_cast<const char*>(out), n);
  // The hello is copied before this call, and the server's answer before the client's next one,
  // since out is reused throughout.
  EXPECT_EQ(Engine::NeedWrap, s->unwrap(hello.data(), hello.size(), out, n));
  std::string toClient(static_cast<const char*>(out), n);
  EXPECT_EQ(Engine::Finished, c->wrap(toClient.data(), toClient.size(), out, n));
  const std::string finished(static_cast<const char*>(out), n);
  ASSERT_FALSE(finished.empty()) << "the client Finished travels with the Finished result";
  EXPECT_EQ(Engine::Finished, s->unwrap(finished.data(), finished.size(), out, n));
  toClient.assign(static_cast<const char*>(out), n);  // session tickets

  char* suite = c->getCipherSuite(alloc());
  ASSERT_NE(nullptr, suite);
  // Searching backwards from position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(0, std::string(suite).rfind("TLS_", 0)) << suite;
  // The engine hands over a copy, which the caller has to release.
  alloc().deallocate(suite);
  EXPECT_TRUE(c->getPeerCertificate().is_valid());
  // The server side does not verify, so it never asked the client for a certificate.
  EXPECT_FALSE(s->getPeerCertificate().is_valid());

  EXPECT_EQ("", open(*c, toClient));  // tickets carry no application data
  // The smallest payload, then one below and exactly at 16384 bytes, the most plaintext a TLS
  // record may carry.
  for (std::size_t size : {std::size_t(1), std::size_t(16383), std::size_t(16384)}) {
    // The fill letter depends on the size, which tells the payloads apart: 1 gives 'b', 16383
    // gives 'd' (remainder 3) and 16384 gives 'e'.
    const std::string text(size, static_cast<char>('a' + size % 26));
    EXPECT_EQ(text, open(*s, seal(*c, text))) << size;
    EXPECT_EQ(text, open(*c, seal(*s, text))) << size;
  }
  // Half a record asks for the rest; the rest completes it.
  const std::string wire = seal(*c, "half and half");
  // Seven bytes are the 5-byte header and two bytes of the body, so the length is known but the
  // record cannot be opened yet.
  EXPECT_EQ(Engine::NeedUnwrap, s->unwrap(wire.data(), 7, out, n));
  EXPECT_EQ(0u, n);
  // Only the remainder is passed: the engine has kept the first seven bytes, and sending them
  // again would corrupt the stream.
  EXPECT_EQ(Engine::Ok, s->unwrap(wire.data() + 7, wire.size() - 7, out, n));
  EXPECT_EQ("half and half", std::string(static_cast<const char*>(out), n));
  // Two records at once: the second comes with the next call, no new input.
  std::string two = seal(*c, "one");
  two += seal(*c, "two");
  // One call yields the plaintext of one record even though both were taken in.
  EXPECT_EQ(Engine::Ok, s->unwrap(two.data(), two.size(), out, n));
  EXPECT_EQ("one", std::string(static_cast<const char*>(out), n));
  // Empty input is valid here and drains what the engine already holds.
  EXPECT_EQ(Engine::Ok, s->unwrap(nullptr, 0, out, n));
  EXPECT_EQ("two", std::string(static_cast<const char*>(out), n));
  // A forged record is a failure, not an empty success.
  std::string forged = seal(*c, "payload");
  // Flipping one bit in the last byte is enough to break the record's integrity check.
  forged[forged.size() - 1] ^= 1;
  // This comes last because a record that fails authentication ends a TLS connection.
  EXPECT_EQ(300016, raisedBy([&] { s->unwrap(forged.data(), forged.size(), out, n); }).number);
}

// The library counts bytes in an int: a length above it would reach the
// library cut to its low bits, here exactly the bytes at hand, and pass as
// taken whole.
TEST_F(OpenSSLEngineTest, LengthsTheLibraryCannotCountAreRefused) {
  // The low 32 bits of 2^32 are zero, so kOver + size cut to a 32-bit int is again size. The shift
  // needs a 64-bit size_t.
  const std::size_t kOver = std::size_t{1} << 32;
  const Crypto::SSL::ContextHndl sc = testsupport::tlsContext(server("server"));
  const Crypto::SSL::ContextHndl cc = testsupport::tlsContext(client());
  EngineHndl c = cc->createEngine(Engine::TypeInitiator, alloc());
  EngineHndl s = sc->createEngine(Engine::TypeAcceptor, alloc());
  const void* out = nullptr;
  std::size_t n = 0;
  ASSERT_EQ(Engine::NeedWrap, c->wrap(nullptr, 0, out, n));
  const std::string hello(static_cast<const char*>(out), n);
  // The buffer really holds only hello.size() bytes, so the length has to be refused before any of
  // it is read.
  EXPECT_EQ(Engine::NotHandshaking, s->unwrap(hello.data(), kOver + hello.size(), out, n));
  EXPECT_EQ(nullptr, out);
  EXPECT_EQ(0u, n);
  // The refusal is also visible in the engine's state, not just in the returned result.
  EXPECT_EQ(Engine::NotHandshaking, s->getHandshakeStatus());

  // The record half of the test needs a connection that got through its handshake, so it starts
  // with a fresh pair.
  EngineHndl c2 = cc->createEngine(Engine::TypeInitiator, alloc());
  EngineHndl s2 = sc->createEngine(Engine::TypeAcceptor, alloc());
  handshake(*c2, *s2);
  // A fatal failure inside the helper does not stop this test by itself.
  ASSERT_FALSE(HasFatalFailure());
  // The server's tickets come before its first data record, and TLS records must be opened in the
  // order they were sealed.
  open(*c2, pendingToClient);
  const std::string wire = seal(*s2, "counted");
  const Raised raised = raisedBy([&] { c2->unwrap(wire.data(), kOver + wire.size(), out, n); });
  EXPECT_EQ(300016, raised.number);
  // Position 0 means that the text begins with this phrase, not merely that it contains it.
  EXPECT_EQ(0u, raised.text.find("record not taken")) << raised.text;
  // The same record still opens, which shows that the refusal consumed nothing and left the
  // connection usable.
  EXPECT_EQ("counted", open(*c2, wire));
}

// Covers both ways a certificate can fail: its chain or validity, reported by the library, and its
// names, reported with the names found. The target '*' completes although the certificate lists no
// such name, and a foreign certificate completes when the client does not verify.
TEST_F(OpenSSLEngineTest, VerificationOutcomes) {
  struct Case {
    const char* serverCert;
    const char* target;
    // Applies to the client only; the server side never verifies here.
    bool verify;
    int error;           // 0: handshake completes
    const char* inText;  // part of the ErrorText
  } cases[] = {
      {"server", "localhost", true, 0, ""},
      {"server", "LOCALHOST", true, 0, ""},
      {"server", "alias.test", true, 0, ""},
      {"server", "other.test", true, 300015,
       "host name 'other.test' does not match names in certificate: 'localhost, alias.test, 127.0.0.1'"},
      {"server", "*", true, 0, ""},
      {"wildcard", "db.example.test", true, 0, ""},
      {"wildcard", "db.other.test", true, 300015, "does not match names in certificate: '*.example.test, wild'"},
      {"cnonly", "localhost", true, 300015, "host name 'localhost' does not match name in certificate 'localhost' (the certificate names no DNS "
       "subject alternative name; its common name is not checked)"},
      {"foreign", "localhost", true, 300015, "certificate verify failed"},
      {"expired", "localhost", true, 300015, "certificate verify failed\n (certificate has expired)"},
      {"foreign", "localhost", false, 0, ""},
  };
  // Contexts and engines are built anew for each case, so no state carries over from a failed
  // handshake.
  for (const Case& k : cases) {
    const Crypto::SSL::ContextHndl sc = testsupport::tlsContext(server(k.serverCert));
    const Crypto::SSL::ContextHndl cc = testsupport::tlsContext(client(k.target, k.verify));
    EngineHndl c = cc->createEngine(Engine::TypeInitiator, alloc());
    EngineHndl s = sc->createEngine(Engine::TypeAcceptor, alloc());
    const Raised raised = raisedBy([&] { handshake(*c, *s); });
    EXPECT_EQ(k.error, raised.number) << k.serverCert << " " << k.target << " " << raised.text;
    // An empty inText is found in any string, so cases expected to succeed pass this check.
    EXPECT_NE(std::string::npos, raised.text.find(k.inText)) << k.serverCert << " " << k.target << ": " << raised.text;
    // The host-name check runs once the status is Finished.
    if (k.error == 0 || raised.text.find("host name '") == 0) {
      // A name mismatch is raised after the handshake has completed, whereas a chain failure stops
      // it midway; only the former can be expected to show Finished.
      EXPECT_EQ(Engine::Finished, c->getHandshakeStatus()) << k.serverCert << " " << k.target;
    }
  }
}

// A server key file signed by the test CA (or, with `selfSigned`, by its own
// key), its certificate carrying `subject` and the extension line `ext`.
void makeServer(testsupport::TlsFixtures& fx, const std::string& name, const std::string& subject,
                const std::string& ext, bool selfSigned = false) {
  // The names and the subject end up inside single quotes in shell commands, so they must not
  // contain a single quote themselves.
  const std::string key = fx.path(name + ".key"), crt = fx.path(name + ".crt"), csr = fx.path(name + ".csr");
  // An existing key file is reused by name alone: a second call with the same name but another
  // subject or extension keeps the first certificate.
  if (std::ifstream(fx.keyFile(name)).good()) return;
  std::ofstream(fx.path(name + ".ext")) << "basicConstraints=CA:FALSE\n" << ext << "\n";
  if (selfSigned) {
    // With -x509 the extensions come from a configuration section, here [e]. The section [d] can
    // stay empty because -subj supplies the subject.
    std::ofstream(fx.path(name + ".cnf")) << "[req]\ndistinguished_name=d\n[d]\n[e]\n" << ext << "\n";
    fx.run("openssl req -x509 -key '" + fx.pooledKey(name) + "' -sha256 -days 30 -subj '" + subject + "' -out '" +
           crt + "' -config '" + fx.path(name + ".cnf") + "' -extensions e");
  } else {
    // The request carries only key and subject; the extensions are added at signing through
    // -extfile.
    fx.run("openssl req -new -key '" + fx.pooledKey(name) + "' -sha256 -subj '" + subject + "' -out '" + csr + "'");
    fx.run("openssl x509 -req -sha256 -days 30 -in '" + csr + "' -CA '" + fx.caFile() + "' -CAkey '" +
           fx.path("ca.key") + "' -CAcreateserial -extfile '" + fx.path(name + ".ext") + "' -out '" + crt + "'");
  }
  // Private key first, then certificate, in one PEM file that serves as the key store. The key is
  // read from the .key path, so pooledKey must have left it there.
  fx.run("cat '" + key + "' '" + crt + "' > '" + fx.keyFile(name) + "'");
}

// Checks which certificate entries may name a host. The client always verifies here, so each row
// passes or fails on the certificate and the target alone.
TEST_F(OpenSSLEngineTest, HostNamesAndAddressesAsCertificatesNameThem) {
  makeServer(*fx, "cnbeside", "/CN=localhost", "subjectAltName=DNS:other.test");
  makeServer(*fx, "cnbesideip", "/CN=localhost", "subjectAltName=IP:127.0.0.2");
  makeServer(*fx, "wildip", "/CN=wildip", "subjectAltName=DNS:*.0.0.1");
  // The address appears both as a DNS entry and as the common name, and neither may count as an
  // address entry.
  makeServer(*fx, "dnsip", "/CN=127.0.0.1", "subjectAltName=DNS:127.0.0.1");
  // The empty extension line leaves the certificate without alternative names, so the common name
  // is all it has.
  makeServer(*fx, "cnip", "/CN=127.0.0.1", "");
  makeServer(*fx, "v6", "/CN=v6", "subjectAltName=IP:::1");
  // dNSName "localhost\0.evil": a C-string comparison would see "localhost".
  makeServer(*fx, "nul", "/CN=nul",
             "subjectAltName=DER:30:11:82:0f:6c:6f:63:61:6c:68:6f:73:74:00:2e:65:76:69:6c");
  // The name matches, so the rejection can come only from the chain: the certificate is signed by
  // its own key and not by the test CA.
  makeServer(*fx, "selfsigned", "/CN=localhost", "subjectAltName=DNS:localhost", true);
  // The star covers only part of a label, so not even db1.example.test may match.
  makeServer(*fx, "partial", "/CN=partial", "subjectAltName=DNS:db*.example.test");
  // Only one label follows the star, which is too broad a pattern to be accepted for example.test.
  makeServer(*fx, "tld", "/CN=tld", "subjectAltName=DNS:*.test");
  struct Case {
    const char* serverCert;
    const char* target;
    int error;           // 0: handshake completes
    const char* inText;  // part of the ErrorText
  } cases[] = {
      // The common name does not count beside DNS or address names.
      {"cnbeside", "localhost", 300015, "host name 'localhost' does not match names in certificate: 'other.test, "},
      {"cnbesideip", "localhost", 300015, "host name 'localhost' does not match names in certificate: '127.0.0.2, localhost' "
       "(the certificate names no DNS subject alternative name; its common name is not checked)"},
      // ... nor without any: only DNS names name a host.
      {"cnonly", "localhost", 300015, "host name 'localhost' does not match name in certificate 'localhost' (the certificate names no DNS "
       "subject alternative name; its common name is not checked)"},
      // A wildcard is a whole left-most label over at least two more.
      {"partial", "db1.example.test", 300015,
       "host name 'db1.example.test' does not match names in certificate: 'db*.example.test, partial'"},
      {"partial", "db.example.test", 300015, "host name 'db.example.test' does not match"},
      {"tld", "example.test", 300015, "host name 'example.test' does not match names in certificate: '*.test, tld'"},
      // An address is named by address entries only.
      {"server", "127.0.0.1", 0, ""},
      {"v6", "::1", 0, ""},
      {"v6", "[::1]", 0, ""},
      {"v6", "[::2]", 300015, "host name '[::2]' does not match names in certificate: '::1, v6'"},
      {"v6", "127.0.0.1", 300015, "host name '127.0.0.1' does not match"},
      {"cnbesideip", "127.0.0.1", 300015, "host name '127.0.0.1' does not match"},
      {"wildip", "127.0.0.1", 300015, "host name '127.0.0.1' does not match names in certificate: '*.0.0.1, wildip'"},
      {"dnsip", "127.0.0.1", 300015, "host name '127.0.0.1' does not match names in certificate: '127.0.0.1'"},
      {"cnip", "127.0.0.1", 300015, "host name '127.0.0.1' does not match name in certificate '127.0.0.1'"},
      // A name with a NUL inside names no host.
      {"nul", "localhost", 300015, "host name 'localhost' does not match"},
      // A leading dot is no pattern for the names below it: the host is
      // checked as every provider checks it.
      {"server", ".test", 300015, "host name '.test' does not match names in certificate: 'localhost, alias.test"},
      {"wildcard", ".example.test", 300015, "host name '.example.test' does not match"},
      // What held already.
      {"server", "localhost", 0, ""},
      {"wildcard", "db.example.test", 0, ""},
      {"wildcard", "example.test", 300015, "host name 'example.test' does not match"},
      {"server", "other.test", 300015, "host name 'other.test' does not match"},
      {"foreign", "localhost", 300015, "certificate verify failed"},
      {"selfsigned", "localhost", 300015, "certificate verify failed"},
      {"expired", "localhost", 300015, "certificate verify failed\n (certificate has expired)"},
  };
  for (const Case& k : cases) {
    // Adds certificate and target to the message of any check that fails within this iteration.
    SCOPED_TRACE(std::string(k.serverCert) + " " + k.target);
    const Crypto::SSL::ContextHndl sc = testsupport::tlsContext(server(k.serverCert));
    const Crypto::SSL::ContextHndl cc = testsupport::tlsContext(client(k.target));
    // Fatal, because the next lines dereference both handles.
    ASSERT_TRUE(sc.is_valid() && cc.is_valid());
    EngineHndl c = cc->createEngine(Engine::TypeInitiator, alloc());
    EngineHndl s = sc->createEngine(Engine::TypeAcceptor, alloc());
    const Raised raised = raisedBy([&] { handshake(*c, *s); });
    EXPECT_EQ(k.error, raised.number) << raised.text;
    EXPECT_NE(std::string::npos, raised.text.find(k.inText)) << raised.text;
  }
}

// These errors arise while the context is being built, before there is an engine. Besides missing
// files, the rows offer a key store that holds only a certificate and a trust store that holds a
// private key.
TEST_F(OpenSSLEngineTest, ContextFailures) {
  // Never created, so the path is certain to be missing inside the fixture's folder.
  const std::string missing = fx->path("absent.pem");
  struct Case {
    TlsSide side;
    int error;
    std::string inText;
  } cases[] = {
      {TlsSide{missing, fx->caFile(), true, "localhost"}, 300010, "SSL key store cannot be found: " + missing},
      {TlsSide{fx->keyFile("server"), missing, true, "localhost"}, 300010,
       "SSL trust store cannot be found: " + missing},
      {TlsSide{fx->caFile(), fx->caFile(), true, "localhost"}, 300010, "error code: "},  // no key in the file
      {TlsSide{fx->keyFile("foreign"), fx->path("server.key"), true, "localhost"}, 300010, "error code: "},
  };
  for (const Case& k : cases) {
    const Raised raised = raisedBy([&] { testsupport::tlsContext(k.side); });
    EXPECT_EQ(k.error, raised.number) << k.inText;
    // The texts for missing files end in the path, which checks that the message names the right
    // store.
    EXPECT_NE(std::string::npos, raised.text.find(k.inText)) << raised.text;
  }
  // A key store without a name is refused by the store before any file is read.
  const Crypto::ConfigurationHndl unnamed =
      testsupport::tlsConfiguration(TlsSide{fx->keyFile("server"), fx->caFile(), true, "localhost"});
  // Clears the name on an otherwise valid configuration, so the error can have no other cause.
  unnamed->setExternalKeyStoreName(nullptr);
  EXPECT_EQ(300006, raisedBy([&] { unnamed->getExternalSSLContext(); }).number);
  // Without verification a missing trust file is no error.
  EXPECT_TRUE(testsupport::tlsContext(TlsSide{fx->keyFile("server"), missing, false, nullptr}).is_valid());
}

// A FIFO or a directory at a store's path is refused at once: the library
// would open a FIFO blocking and hold the connect. The trust store is looked
// at before the key file is read, so an empty key file serves. A context
// held on the FIFO shows as a test that does not end.
TEST(OpenSSLStorePaths, AStorePathThatIsNoRegularFileIsRefusedAtOnce) {
  // A writable array and not a literal pointer, because mkdtemp replaces the X's in place with the
  // folder's real name.
  char folder[] = "/tmp/openssl-store-paths-XXXXXX";
  ASSERT_NE(nullptr, ::mkdtemp(folder));
  const std::string fifo = std::string(folder) + "/store.fifo";
  const std::string directory = std::string(folder) + "/store.dir";
  const std::string key = std::string(folder) + "/key.pem";
  // Nothing ever opens the other end of this FIFO, so a blocking open for reading would wait for
  // good.
  ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0600)) << std::strerror(errno);
  ASSERT_EQ(0, ::mkdir(directory.c_str(), 0700)) << std::strerror(errno);
  // The temporary stream creates the empty file and closes it at the end of the statement.
  ASSERT_TRUE(std::ofstream(key).good());
  // In the last row the client does not verify, yet the FIFO is still refused; a trust file that
  // is merely missing is accepted in that setting, as ContextFailures shows.
  struct Case {
    TlsSide side;
    std::string inText;
  } cases[] = {
      {TlsSide{fifo, key, true, "localhost"}, "SSL key store is not a regular file: " + fifo},
      {TlsSide{directory, key, true, "localhost"}, "SSL key store is not a regular file: " + directory},
      {TlsSide{key, fifo, true, "localhost"}, "SSL trust store is not a regular file: " + fifo},
      {TlsSide{key, fifo, false, nullptr}, "SSL trust store is not a regular file: " + fifo},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.inText);
    const Raised raised = raisedBy([&] { testsupport::tlsContext(k.side); });
    // All rows share one error number, so only the text tells key store from trust store.
    EXPECT_EQ(300010, raised.number);
    EXPECT_NE(std::string::npos, raised.text.find(k.inText)) << raised.text;
  }
  // The entries have to go first, since rmdir removes only an empty directory.
  EXPECT_EQ(0, ::unlink(fifo.c_str()));
  EXPECT_EQ(0, ::unlink(key.c_str()));
  EXPECT_EQ(0, ::rmdir(directory.c_str()));
  EXPECT_EQ(0, ::rmdir(folder));
}

TEST(OpenSSLCipherNames, StandardNamesFirstMatchAndPassThrough) {
  using Crypto::SSL::OpenSSL::Engine;
  // The mapping is a static function, so neither a context nor an engine is needed. Mapped names
  // may begin with TLS_, SSL_ or SSL_CK_, so callers cannot count on one prefix.
  EXPECT_STREQ("TLS_RSA_WITH_AES_256_CBC_SHA", Engine::standardCipherName("AES256-SHA"));
  EXPECT_STREQ("SSL_RSA_WITH_RC4_128_MD5", Engine::standardCipherName("RC4-MD5"));
  EXPECT_STREQ("SSL_CK_RC2_128_CBC_WITH_MD5", Engine::standardCipherName("RC2-MD5"));
  // A name that is already in standard form comes back unchanged.
  EXPECT_STREQ("TLS_AES_256_GCM_SHA384", Engine::standardCipherName("TLS_AES_256_GCM_SHA384"));
  // A library name without a mapping is returned as it is, not as null, so this result is not in
  // standard form.
  EXPECT_STREQ("ECDHE-RSA-AES256-GCM-SHA384", Engine::standardCipherName("ECDHE-RSA-AES256-GCM-SHA384"));
}

}  // namespace
