// The Kerberos method's client side against the realm: its answer to each
// server reply in each state, the cookie it keeps, and the flags its
// context asks for.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Authentication/GSS/Context.hpp"
#include "Authentication/Manager/MethodGSSTestSupport.hpp"

namespace Authentication {
namespace {

using namespace kerberostest;

// Shows the flags the client asks its context for.
class FlagsInitiator : public MethodGSS::Initiator {
 public:
  FlagsInitiator() : Initiator(nullptr, 0, alloc()) {}
  // Before a context exists this returns 0, so a client that never reached its first context step
  // fails the flag comparison instead of reading through an invalid pointer.
  OM_uint32 flags() const { return m_pContext.is_valid() ? m_pContext->getFlags() : 0; }
};

// One row is one step: a fresh client is driven to driveTo, gets one reply, and its result, status
// and new state are compared. The type also selects the extra checks after the step (2 for the
// logon name, 7 for the cookie), so it has to be filled in for unscripted replies too.
struct InitiatorCase {
  const char* what;
  // Empty when the application names no user.
  const char* clientUser;             // the application's logon name
  MethodGSS::InternalStatus driveTo;  // the client's state before the step
  // Only Scripted builds its reply from type and rest; the other two build theirs in the test's
  // switch.
  enum Reply { Scripted, ServerReplyAsType4, GarbageContextToken } kind;
  int type;                   // scripted: the token type
  // The checks index into this: a successful type 2 row needs the logon name at position 2, and a
  // type 7 row needs the cookie at position 0, even if it is empty.
  std::vector<Bytes> rest;    // scripted: the parameters after the type
  bool ok;
  Manager::Status status;
  MethodGSS::InternalStatus after;
};

// The host-based service name type, sent as dotted text. It goes with names of the form
// service@host.
const Bytes kNameType = bytesOf("1.2.840.113554.1.2.1.4");

// Built at run time because the service principal is known only once the realm is up.
std::vector<InitiatorCase> initiatorCases(const std::string& service) {
  // Turns the Kerberos form into the host-based one: zyr/localhost@REALM is cut at the @ to
  // zyr/localhost, then the slash at index 3 becomes @, giving zyr@localhost. The fixed index
  // relies on a service name of three letters.
  const Bytes spn = bytesOf(service.substr(0, service.find('@')).replace(3, 1, "@"));
  // Digits with both lower and upper case letters, so the cookie must come back with its case
  // unchanged. The leading 0 is what the cookie check uses to recognise this value.
  const std::string hex32 = "0123456789abcdef0123456789ABCDEF";
  using I = InitiatorCase;
  return {
      {"SPN reply naming the application's user", kDbUser, MethodGSS::SERVICE_PRINCIPAL_NAME_REQUESTED,
       I::Scripted, 2, {kNameType, spn, bytesOf(kDbUser)}, true, Manager::StatusContinue,
       MethodGSS::CONTINUE},
      {"SPN reply with a zero-length logon name", "app", MethodGSS::SERVICE_PRINCIPAL_NAME_REQUESTED,
       I::Scripted, 2, {kNameType, spn, Bytes()}, true, Manager::StatusContinue,
       MethodGSS::CONTINUE},
      {"SPN reply naming the user in another case", "tester_db",
       MethodGSS::SERVICE_PRINCIPAL_NAME_REQUESTED, I::Scripted, 2,
       {kNameType, spn, bytesOf(kDbUser)}, false, Manager::StatusError, MethodGSS::GSSERROR},
      {"SPN reply without the principal", "", MethodGSS::SERVICE_PRINCIPAL_NAME_REQUESTED,
       I::Scripted, 2, {kNameType}, false, Manager::StatusError, MethodGSS::GSSERROR},
      {"SPN reply whose name type is no OID: the first context step fails", "",
       MethodGSS::SERVICE_PRINCIPAL_NAME_REQUESTED, I::Scripted, 2, {bytesOf("no oid"), spn},
       false, Manager::StatusError, MethodGSS::REJECTED},
      {"context reply while the SPN is awaited", "", MethodGSS::SERVICE_PRINCIPAL_NAME_REQUESTED,
       I::Scripted, 4, {bytesOf("x")}, false, Manager::StatusError, MethodGSS::GSSERROR},
      {"SPN reply while the context continues", "", MethodGSS::CONTINUE, I::Scripted, 2,
       {kNameType, spn, Bytes()}, false, Manager::StatusError, MethodGSS::GSSERROR},
      {"unestablished reply completing the context without output", "", MethodGSS::CONTINUE,
       I::ServerReplyAsType4, 4, {}, false, Manager::StatusError, MethodGSS::GSSERROR},
      {"context token the library refuses", "", MethodGSS::CONTINUE, I::GarbageContextToken, 6,
       {}, false, Manager::StatusError, MethodGSS::REJECTED},
      {"established request echoed", "", MethodGSS::ESTABLISHED, I::Scripted, 5, {}, true,
       Manager::StatusFinal, MethodGSS::ESTABLISHED},
      {"unestablished request after the context opened", "", MethodGSS::ESTABLISHED,
       I::Scripted, 3, {bytesOf("x")}, false, Manager::StatusError, MethodGSS::GSSERROR},
      {"connect reply, cookie of 0", "", MethodGSS::ESTABLISHED, I::Scripted, 7, {Bytes()}, true,
       Manager::StatusFinal, MethodGSS::ESTABLISHED},
      {"connect reply, cookie of 31", "", MethodGSS::ESTABLISHED, I::Scripted, 7,
       {bytesOf(hex32.substr(0, 31))}, true, Manager::StatusFinal, MethodGSS::ESTABLISHED},
      {"connect reply, cookie of 32", "", MethodGSS::ESTABLISHED, I::Scripted, 7,
       {bytesOf(hex32)}, true, Manager::StatusFinal, MethodGSS::ESTABLISHED},
      {"connect reply, cookie of 33", "", MethodGSS::ESTABLISHED, I::Scripted, 7,
       {bytesOf(hex32 + "0")}, true, Manager::StatusFinal, MethodGSS::ESTABLISHED},
      {"connect reply, 32 characters that are not hexadecimal", "", MethodGSS::ESTABLISHED,
       I::Scripted, 7, {bytesOf(std::string(32, 'z'))}, true, Manager::StatusFinal,
       MethodGSS::ESTABLISHED},
  };
}

// Google Test skips names that begin with DISABLED_ unless disabled tests are requested; this one
// needs a running realm.
TEST(KerberosMethodScenario, DISABLED_InitiatorEdges) {
  KerberosWorld world;
  ASSERT_TRUE(world.start()) << world.realm().error();
  const std::string user = world.realm().userPrincipal();

  for (const InitiatorCase& c : initiatorCases(world.realm().servicePrincipal())) {
    SCOPED_TRACE(c.what);
    // A new pair for each row, because the step changes the client's state and a failed client
    // does not recover.
    Pair pair(user, c.clientUser);
    ASSERT_TRUE(pair.driveClientTo(c.driveTo)) << errorOf(*pair.client);
    Bytes reply;
    switch (c.kind) {
      case InitiatorCase::Scripted: reply = envelope(token(c.type, c.rest)); break;
      case InitiatorCase::ServerReplyAsType4: {
        // The server answers the request the client was left with after driving, so the context
        // token in the reply is genuine. Repacked as type 4 it still completes the context, but
        // under a type that says the context is not established. The expected GSSERROR, not
        // REJECTED, shows that the method refuses it and not the library.
        StepResult s = step(*pair.server, pair.clientRequest);
        ASSERT_TRUE(s.ok);
        std::vector<Bytes> p = tokenParams(s.output);
        ASSERT_EQ(3u, p.size());
        reply = envelope(token(4, {p[2]}));
        break;
      }
      case InitiatorCase::GarbageContextToken:
        reply = envelope(token(6, {bytesOf("not a context token")}));
        break;
    }
    // This holds for the failing rows as well: the reply is recognised as the method's own, so the
    // failure that follows comes from its content or the client's state.
    EXPECT_TRUE(pair.client->isApplicableToken(reply.data(), reply.size()));
    StepResult r = step(*pair.client, reply);
    EXPECT_EQ(c.ok, r.ok) << errorOf(*pair.client);
    EXPECT_EQ(c.status, r.status);
    EXPECT_EQ(c.after, gss(pair.client).getInternalStatus());
    if (c.type == 7) {
      const unsigned char* cookie = pair.client->getSessionCookieStr();
      const std::vector<Bytes> sent = tokenParams(r.output);
      EXPECT_EQ(2u, sent.size());  // the closing token
      // Only the cookie of 32 hexadecimal characters passes. Lengths 0, 31 and 33 fail the size
      // test, which also keeps the empty cookie from being indexed, and the row of 32 z's fails on
      // its first character.
      if (c.rest[0].size() == 32 && c.rest[0][0] == '0') {
        ASSERT_NE(nullptr, cookie);
        EXPECT_EQ(text(c.rest[0]), reinterpret_cast<const char*>(cookie));
      } else {
        // A cookie of the wrong form is dropped without failing the logon: these rows still expect
        // StatusFinal and the closing token.
        EXPECT_EQ(nullptr, cookie);
      }
    }
    if (c.type == 2 && c.ok) {
      viz::string logon(alloc());
      pair.client->getLogonName(logon);
      // A zero-length name in the reply leaves the application's own name, here app; otherwise the
      // name is the one the server sent.
      EXPECT_STREQ(c.rest[2].empty() ? c.clientUser : kDbUser, logon.c_str());
    }
    if (!c.ok) {
      // Both failure states are final: a readable reply keeps REJECTED, an
      // unreadable one makes it ERROR.
      const MethodGSS::InternalStatus failed = gss(pair.client).getInternalStatus();
      // An established client answers type 5 successfully, so a refusal here is due to the failed
      // state and not to the token.
      StepResult again = step(*pair.client, envelope(token(5)));
      EXPECT_FALSE(again.ok);
      EXPECT_EQ(failed, gss(pair.client).getInternalStatus());
      StepResult unreadable = step(*pair.client, bytesOf("junk"));
      EXPECT_FALSE(unreadable.ok);
      EXPECT_EQ(MethodGSS::GSSERROR, gss(pair.client).getInternalStatus());
    }
  }

  // A reply of another method is not this method's, and fails it.
  {
    Pair pair(user);
    ASSERT_TRUE(pair.driveClientTo(MethodGSS::SERVICE_PRINCIPAL_NAME_REQUESTED));
    // Shaped like a good SPN reply except for the method name, so nothing else can be the reason
    // for the refusal.
    const Bytes saml = list({bytesOf("SAML"), token(2, {kNameType, bytesOf("zyr@localhost")})});
    EXPECT_FALSE(pair.client->isApplicableToken(saml.data(), saml.size()));
    EXPECT_FALSE(step(*pair.client, saml).ok);
    EXPECT_EQ(MethodGSS::GSSERROR, gss(pair.client).getInternalStatus());
  }

  // The client's context asks for delegation, mutual authentication,
  // replay detection, confidentiality and integrity.
  {
    MethodPtr server = makeAcceptor(TypeGSSAPI);
    // Set by hand because no manager is here to map the user to a principal.
    server->setExternalName(user.data(), user.size());
    FlagsInitiator client;
    StepResult c1 = step(client, Bytes());
    ASSERT_TRUE(c1.ok);
    StepResult s1 = step(*server, c1.output);
    ASSERT_TRUE(s1.ok);
    // The first step sends the opening request and the second fetches the service principal name;
    // only this one creates the context whose flags are read below.
    ASSERT_TRUE(step(client, s1.output).ok);
    // 55 is 1 + 2 + 4 + 16 + 32: delegation, mutual authentication, replay detection,
    // confidentiality and integrity. Sequence detection, 8, is not requested.
    EXPECT_EQ(55u, client.flags());
  }
}

}  // namespace
}  // namespace Authentication
