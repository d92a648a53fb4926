// X.509 logons against the loopback server: the chain a token names is held
// by the server, its leaf is checked against the trust file and its subject
// mapped to a user. Certificates are made at run time (TlsFixtures). The
// client side is written out here, as the client library has no X.509 logon.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ScriptedClient.hpp"
#include "api/Communication/Protocol/ConnectOptionsPart.hpp"
#include "TestServer.hpp"
#include "testsupport/Crypto/SharedTlsFixtures.hpp"
#include "testsupport/Hex.hpp"
#include "testsupport/ServerProcess.hpp"

namespace TestServer {
namespace {

namespace P = Communication::Protocol;

const char kUser[] = "ALICE_DB";

Bytes bytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

bool contains(const Bytes& haystack, const std::string& needle) {
  return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) != haystack.end();
}

bool isErrorReply(Bytes reply) {
  P::ReplySegment segment = firstSegment(reply);
  return !segment.isValid() || segment.FindPart(P::PartKind_Error).isValid();
}

struct X509Result {
  Bytes authenticate;  // the AUTHENTICATE reply
  Bytes connect;       // the CONNECT reply; empty when not sent
};

// AUTHENTICATE [no user][X509Internal][reference], then CONNECT
// [no user][X509Internal][empty], each with an empty client context.
X509Result logonX509(ScriptedClient& client, const Bytes& reference) {
  X509Result result;
  if (client.handshake().empty()) return result;
  const auto withToken = [](const Bytes& token) {
    return [token](P::RequestSegment& s) {
      P::Part context = s.AddPart(P::PartKind_ClientContext);
      s.ClosePart(context);
      P::Part auth = s.AddPart(P::PartKind_Authentication);
      auth.AddArgument(token.data(), static_cast<int>(token.size()));
      s.ClosePart(auth);
    };
  };
  result.authenticate =
      client.roundTrip(client.request(P::MessageType_Authenticate,
                                      withToken(encodeToken({Bytes(), bytesOf("X509Internal"), reference}))));
  if (result.authenticate.empty() || isErrorReply(result.authenticate)) return result;
  const auto connectToken = withToken(encodeToken({Bytes(), bytesOf("X509Internal"), Bytes()}));
  result.connect = client.roundTrip(client.request(P::MessageType_Connect, [&](P::RequestSegment& s) {
    connectToken(s);
    P::ConnectOptionsPart options(s.AddPart(P::PartKind_ConnectOptions));
    options.addDataFormatVersion(1);
    options.addOSUser("tester", 6);
    s.ClosePart(options);
  }));
  return result;
}

// The method's reply [X509Internal][empty], inside the AUTHENTICATE reply.
Bytes authenticationPartOf(Bytes reply) {
  P::ReplySegment segment = firstSegment(reply);
  return segment.isValid() ? dataOf(segment.FindPart(P::PartKind_Authentication)) : Bytes();
}

std::string readText(const std::string& file) {
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class X509LogonTest : public ::testing::Test {
 protected:
  // Key generation is slow: one set of certificates for the test process.
  void SetUp() override {
    fx = &testsupport::sharedTlsFixtures();
    fx->makeIntermediateChain();
    // The leaf with its intermediate, as a client would present them.
    if (!std::ifstream(fx->path("leafchain.crt")).good()) {
      std::ofstream(fx->path("leafchain.crt")) << readText(fx->path("leaf.crt"))
                                                << readText(fx->path("intermediate.crt"));
    }
  }
  Server::Options options() const {
    Server::Options o;
    o.x509KeyFile = fx->keyFile("server");
    o.x509TrustFile = fx->caFile();
    o.x509Users = {{"CN=localhost", kUser}};
    return o;
  }
  testsupport::TlsFixtures* fx = nullptr;
};

TEST_F(X509LogonTest, TrustedMappedCertificatesLogOnAndOthersAreRefused) {
  Server server(options());
  ASSERT_TRUE(server.start());
  struct Case {
    const char* file;
    bool accepted;
  } cases[] = {
      {"server.crt", true},      // signed by the trusted CA, subject mapped
      {"leafchain.crt", true},   // through an intermediate the chain carries
      {"leaf.crt", false},       // the same leaf without its intermediate
      {"foreign.crt", false},    // signed by a CA the server does not trust
      {"expired.crt", false},    // trusted CA, no longer valid
      {"wildcard.crt", false},   // trusted and valid, subject mapped to nobody
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const Bytes reference = server.addX509Chain(fx->path(c.file));
    ASSERT_EQ(8u, reference.size());
    ScriptedClient client(server.port(0));
    const X509Result result = logonX509(client, reference);
    ASSERT_FALSE(result.authenticate.empty());
    if (!c.accepted) {
      EXPECT_TRUE(isErrorReply(result.authenticate));
      EXPECT_TRUE(result.connect.empty());
      continue;
    }
    ASSERT_FALSE(isErrorReply(result.authenticate));
    const Bytes methodReply = {0x02, 0x00, 0x0C, 'X', '5', '0', '9', 'I', 'n', 't', 'e', 'r', 'n', 'a', 'l', 0x00};
    EXPECT_EQ(methodReply, authenticationPartOf(result.authenticate));
    ASSERT_FALSE(result.connect.empty());
    ASSERT_FALSE(isErrorReply(result.connect));
    // The session belongs to the mapped user: its tables are in that schema.
    ASSERT_FALSE(isErrorReply(client.executeDirect("CREATE TABLE X509T (A INTEGER)", true)));
    const Bytes select = client.executeDirect("SELECT A FROM X509T", true);
    EXPECT_FALSE(isErrorReply(select));
    EXPECT_TRUE(contains(select, kUser));
    ASSERT_FALSE(isErrorReply(client.executeDirect("DROP TABLE X509T", true)));
  }
  // Eight bytes that name no chain the server holds are refused unread.
  ScriptedClient client(server.port(0));
  const X509Result unknown = logonX509(client, Bytes(8, 0x41));
  EXPECT_TRUE(isErrorReply(unknown.authenticate));
  // A password logon is untouched by X.509 mode.
  ScriptedClient password(server.port(0));
  const Bytes system = password.logon("SYSTEM", "Manager1");
  ASSERT_FALSE(system.empty());
  EXPECT_FALSE(isErrorReply(system));
  server.stop();
}

// Trusted and mapped, but only an end entity meant for client
// authentication stands for a client: not a server's or a code signer's
// certificate, and not the trusted CA itself.
TEST_F(X509LogonTest, OnlyClientCertificatesLogOn) {
  fx->makeClientCases();
  Server::Options o = options();
  o.x509Users["CN=Test CA"] = kUser;
  Server server(o);
  ASSERT_TRUE(server.start());
  for (const testsupport::TlsFixtures::ClientCase& c : testsupport::TlsFixtures::clientCases()) {
    SCOPED_TRACE(c.name);
    const Bytes reference = server.addX509Chain(fx->path(std::string(c.name) + ".crt"));
    ASSERT_EQ(8u, reference.size());
    ScriptedClient client(server.port(0));
    const X509Result result = logonX509(client, reference);
    ASSERT_FALSE(result.authenticate.empty());
    EXPECT_EQ(!c.client, isErrorReply(result.authenticate));
    EXPECT_EQ(!c.client, result.connect.empty());
  }
  server.stop();
}

TEST_F(X509LogonTest, WithoutX509ModeTheMethodIsRefused) {
  Server::Options o = options();
  o.x509TrustFile.clear();
  Server server(o);
  ASSERT_TRUE(server.start());
  EXPECT_TRUE(server.addX509Chain(fx->path("server.crt")).empty());
  ScriptedClient client(server.port(0));
  EXPECT_TRUE(isErrorReply(logonX509(client, Bytes(8, 0x41)).authenticate));
  server.stop();
}

// The executable: flags, and the chain loaded through standard input.
TEST_F(X509LogonTest, ServerInItsOwnProcess) {
  testsupport::ServerProcess server(
      {"--x509", fx->keyFile("server"), fx->caFile(), "--x509-user", std::string("CN=localhost=") + kUser});
  ASSERT_NE(0, server.port());
  EXPECT_EQ("?", server.command("x509chain " + fx->path("no-such-file.crt")));
  const std::string good = server.command("x509chain " + fx->path("server.crt"));
  ASSERT_EQ(16u, good.size()) << good;
  const std::string foreign = server.command("x509chain " + fx->path("foreign.crt"));
  ASSERT_EQ(16u, foreign.size()) << foreign;
  {
    ScriptedClient client(server.port());
    const X509Result result = logonX509(client, testsupport::fromHex(good));
    ASSERT_FALSE(isErrorReply(result.authenticate));
    ASSERT_FALSE(result.connect.empty());
    EXPECT_FALSE(isErrorReply(result.connect));
  }
  ScriptedClient client(server.port());
  EXPECT_TRUE(isErrorReply(logonX509(client, testsupport::fromHex(foreign)).authenticate));
}

}  // namespace
}  // namespace TestServer
