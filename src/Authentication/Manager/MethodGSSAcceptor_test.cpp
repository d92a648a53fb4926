// The Kerberos method's server side against the realm: its answer to each
// request in each state, the comparison of principals, and the session
// cookie it issues.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Authentication/Configuration/DefaultConfiguration.hpp"
#include "Authentication/GSS/Context.hpp"
#include "Authentication/GSS/Name.hpp"
#include "Authentication/Manager/MethodGSSTestSupport.hpp"
#include "Authentication/SessionCookie/Cookie.hpp"
#include "testsupport/Authentication/TraceRecorder.hpp"

namespace Authentication {
namespace {

using namespace kerberostest;

// Runs client and server acceptors against a test realm and checks what the server does at the
// edges of the exchange. Tables supply the cases: the first test drives a fresh pair to a given
// state and sends one request, the second varies principals and cookie settings. Both judge by
// result, internal state and trace text, since different failures can end in the same state.
// Further blocks at the end cover reply layouts and the reading of a client's announced name.
struct AcceptorCase {
  const char* what;
  MethodGSS::InternalStatus driveTo;  // state before the step
  // Names the request to build, since the bytes of some requests depend on the pair and can be
  // made only inside the loop. Client sends the pair's own client request again.
  enum Request { Reject, OneParameter, ThreeParameters, LowerCaseName, SpnRequest,
                 Established, Client } request;
  bool ok;
  MethodGSS::InternalStatus after;
  const char* trace;  // a line the step must write
};

// Most refusals end in GSSERROR, while a reject from the client ends in REJECTED whatever the
// state. The one successful row shows that a type 5 request is accepted in CONTINUE if its token
// completes the context.
const AcceptorCase kAcceptorCases[] = {
    {"reject in INITIAL", MethodGSS::INITIAL, AcceptorCase::Reject, false, MethodGSS::REJECTED,
     "Kerberos: authentication rejected by client"},
    {"reject in CONTINUE", MethodGSS::CONTINUE, AcceptorCase::Reject, false, MethodGSS::REJECTED,
     "Kerberos: authentication rejected by client"},
    {"reject in ESTABLISHED", MethodGSS::ESTABLISHED, AcceptorCase::Reject, false,
     MethodGSS::REJECTED, "Kerberos: authentication rejected by client"},
    {"reject after the connect reply", MethodGSS::AUTHENTICATED, AcceptorCase::Reject, false,
     MethodGSS::REJECTED, "Kerberos: authentication rejected by client"},
    {"envelope of one parameter", MethodGSS::INITIAL, AcceptorCase::OneParameter, false,
     MethodGSS::GSSERROR, "parseInput: Wrong parameter count! found=1, expected=2"},
    {"envelope of three parameters", MethodGSS::INITIAL, AcceptorCase::ThreeParameters, false,
     MethodGSS::GSSERROR, "parseInput: Wrong parameter count! found=3, expected=2"},
    {"method name in lower case", MethodGSS::INITIAL, AcceptorCase::LowerCaseName, false,
     MethodGSS::GSSERROR, "Wrong method in input token! found=gss, expected=GSS"},
    {"SPN request in CONTINUE", MethodGSS::CONTINUE, AcceptorCase::SpnRequest, false,
     MethodGSS::GSSERROR, "evaluate: unexpected request type (expected: 3 or 5, was: 1)"},
    {"established request while CONTINUE completes the context", MethodGSS::CONTINUE,
     AcceptorCase::Established, true, MethodGSS::ESTABLISHED, "Finished evaluate"},
    {"another step after the connect reply", MethodGSS::AUTHENTICATED, AcceptorCase::Client,
     false, MethodGSS::GSSERROR, "evaluate: invalid state"},
};

// The DISABLED_ prefix makes GoogleTest skip this test unless disabled tests are requested
// explicitly.
TEST(KerberosMethodScenario, DISABLED_AcceptorEdges) {
  KerberosWorld world;
  ASSERT_TRUE(world.start()) << world.realm().error();
  const std::string user = world.realm().userPrincipal();

  for (const AcceptorCase& c : kAcceptorCases) {
    SCOPED_TRACE(c.what);
    // A new pair for each row, because a step changes the server's state and a failed exchange
    // cannot be resumed.
    Pair pair(user);
    ASSERT_TRUE(pair.driveServerTo(c.driveTo));
    Bytes request;
    switch (c.request) {
      case AcceptorCase::Reject: request = envelope(token(0)); break;
      case AcceptorCase::OneParameter: request = list({bytesOf("GSS")}); break;
      case AcceptorCase::ThreeParameters:
        request = list({bytesOf("GSS"), token(1), bytesOf("x")});
        break;
      case AcceptorCase::LowerCaseName:
        // Keeps the client's real token, the second parameter, and changes only the method name,
        // so that the name alone can cause the refusal.
        request = list({bytesOf("gss"), params(pair.clientRequest.data(),
                                               pair.clientRequest.size())[1]});
        break;
      case AcceptorCase::SpnRequest:
        request = envelope(token(1, {bytesOf("1.2.840.113554.1.2.2.1"), bytesOf(user)}));
        break;
      case AcceptorCase::Established: {
        // The client's context token, sent as an established request.
        StepResult c2 = step(*pair.client, pair.serverReply);
        // The client has to answer the server's reply first, as this yields a real context token.
        // Of its three parameters, mechanism, type and token, the last is wrapped again under type
        // 5.
        ASSERT_TRUE(c2.ok);
        std::vector<Bytes> p = tokenParams(c2.output);
        ASSERT_EQ(3u, p.size());
        request = envelope(token(5, {p[2]}));
        break;
      }
      case AcceptorCase::Client: request = pair.clientRequest; break;
    }
    testsupport::TraceRecorder trace(Diagnose::Trace_Debug);
    // An address and a length that evaluate would not produce by itself. If both are still there
    // afterwards, the output was not written.
    void* before = &request;
    void* out = before;
    std::size_t outLength = 77;
    // Preset to a value that neither success nor failure sets in evaluate, so an untouched status
    // can be told apart.
    Manager::Status status = Manager::StatusInitial;
    EXPECT_EQ(c.ok, pair.server->evaluate(request.data(), request.size(), out, outLength, status));
    EXPECT_EQ(c.after, gss(pair.server).getInternalStatus());
    EXPECT_TRUE(trace.contains(c.trace)) << trace.text();
    if (c.request == AcceptorCase::Reject) {
      // A client reject leaves the status and the output as they were.
      EXPECT_EQ(Manager::StatusInitial, status);
      EXPECT_EQ(before, out);
      EXPECT_EQ(77u, outLength);
      // A request following the reject must fail as well, this time with the status set, because
      // REJECTED is not a state the server continues from.
      StepResult again = step(*pair.server, pair.clientRequest);
      EXPECT_FALSE(again.ok);
      EXPECT_EQ(Manager::StatusError, again.status);
      EXPECT_TRUE(trace.contains("evaluate: invalid state"));
    } else if (!c.ok) {
      EXPECT_EQ(Manager::StatusError, status);
    }
  }
}

// One comparison of principals. spnStepOk is the expected result of the first step only; a row
// that passes it can still fail once the context is established.
struct NameCase {
  const char* what;
  std::string announced;  // user principal in the client's request
  std::string external;   // what the server expects
  bool spnStepOk;
  const char* trace;
};

// One combination of the conditions for issuing a cookie. registeredPid is compared only in rows
// where issued is true; the zeros in the other rows are fillers.
struct CookieCase {
  const char* what;
  bool useCookie;
  const char* host;
  const char* pid;
  const char* logonName;
  bool catalogRefuses;
  bool issued;
  std::int64_t registeredPid;
};

// Each row without a cookie changes one condition of the first row. The two odd process ids are
// still registered, as 12 and as 0, because only an empty text prevents a cookie.
const CookieCase kCookieCases[] = {
    {"issued", true, "h", "4711", kDbUser, false, true, 4711},
    {"cookie setting off", false, "h", "4711", kDbUser, false, false, 0},
    {"empty host", true, "", "4711", kDbUser, false, false, 0},
    {"empty process id", true, "h", "", kDbUser, false, false, 0},
    {"empty logon name", true, "h", "4711", "", false, false, 0},
    {"process id with trailing letters", true, "h", "12abc", kDbUser, false, true, 12},
    {"process id without digits", true, "h", "abc", kDbUser, false, true, 0},
    {"catalog refuses", true, "h", "4711", kDbUser, true, false, 0},
};

TEST(KerberosMethodScenario, DISABLED_AcceptorNamesAndCookies) {
  KerberosWorld world;
  ASSERT_TRUE(world.start()) << world.realm().error();
  const std::string user = world.realm().userPrincipal();
  // Includes the '@', so a different user part can be put directly in front of it.
  const std::string realmPart = user.substr(user.find('@'));

  // Names are compared whole and byte for byte: principals are case-sensitive.
  const NameCase kNames[] = {
      {"ASCII case differs", user, "TESTER" + realmPart, false,
       "checkUserPrincipalName: User Principal Name != External Name!"},
      {"the realm's case differs", user, "tester" + std::string("@trobix.test"), false,
       "checkUserPrincipalName: User Principal Name != External Name!"},
      {"external name without realm", user, "tester", false,
       "checkUserPrincipalName: User Principal Name != External Name!"},
      {"non-ASCII case differs", "t\xC3\xABster" + realmPart, "t\xC3\x8Bster" + realmPart, false,
       "checkUserPrincipalName: User Principal Name != External Name!"},
      {"both empty", "", "", true, "Finished evaluate"},
  };
  for (const NameCase& c : kNames) {
    SCOPED_TRACE(c.what);
    Pair pair(c.external);
    testsupport::TraceRecorder trace(Diagnose::Trace_Debug);
    // A hand-made first request, so the announced principal can be chosen freely: type 1 with a
    // name type and the name.
    const Bytes request =
        envelope(token(1, {bytesOf("1.2.840.113554.1.2.2.1"), bytesOf(c.announced)}));
    StepResult s1 = step(*pair.server, request);
    EXPECT_EQ(c.spnStepOk, s1.ok);
    EXPECT_TRUE(trace.contains(c.trace)) << trace.text();
    // Only the row with two empty names gets here. Equal empty strings pass the first step, and
    // the refusal comes when the finished context is validated against the empty principal.
    if (c.announced.empty() && s1.ok) {
      // The step in which the context becomes established fails.
      ASSERT_TRUE(step(*pair.client, Bytes()).ok);
      StepResult c2 = step(*pair.client, s1.output);
      ASSERT_TRUE(c2.ok);
      StepResult s2 = step(*pair.server, c2.output);
      EXPECT_FALSE(s2.ok);
      EXPECT_TRUE(trace.contains(
          "validateAuthenticatedUserAgainstExternalUser: empty User Principal Name!"));
    }
  }

  for (const CookieCase& c : kCookieCases) {
    SCOPED_TRACE(c.what);
    // Emptied for each row, so that the size checked below counts only what this logon registered.
    world.catalog().cookies.clear();
    world.catalog().failAdd = c.catalogRefuses;
    DefaultConfiguration::getConfiguration()->setUseSessionCookieForKerberos(c.useCookie);
    Pair pair(user, "", c.logonName);
    ASSERT_TRUE(pair.driveServerTo(MethodGSS::ESTABLISHED));
    StepResult c3 = step(*pair.client, pair.serverReply);
    ASSERT_TRUE(c3.ok);
    // Host and process id must be set before the next step, because that step builds the connect
    // reply and decides about the cookie.
    pair.server->setClientHostName(c.host);
    pair.server->setClientPid(c.pid);
    StepResult s3 = step(*pair.server, c3.output);
    // The logon has to complete in each row, including the one where the catalog refuses the
    // cookie.
    ASSERT_TRUE(s3.ok);
    EXPECT_EQ(Manager::StatusComplete, s3.status);
    const std::vector<Bytes> p = tokenParams(s3.output);
    // Mechanism, type and cookie. The third parameter is present even without a cookie, and is
    // then empty.
    ASSERT_EQ(3u, p.size());
    EXPECT_EQ(c.issued ? 32u : 0u, p[2].size());
    EXPECT_EQ(c.issued ? 1u : 0u, world.catalog().cookies.size());
    if (c.issued) {
      EXPECT_EQ(c.registeredPid, world.catalog().cookies.begin()->second.pid);
    }
    SessionCookie::Cookie cookie;
    // The getter must agree with the reply: after a refused registration the cookie has been
    // cleared and must not be handed out.
    EXPECT_EQ(c.issued, pair.server->getSessionCookie(cookie));
  }
  // Puts back the catalog and the configuration that the rows changed.
  world.catalog().failAdd = false;
  DefaultConfiguration::getConfiguration()->setUseSessionCookieForKerberos(true);

  // An empty logon name travels as an empty parameter of the SPN reply.
  {
    Pair pair(user, "", "");
    ASSERT_TRUE(pair.driveServerTo(MethodGSS::CONTINUE));
    const std::vector<Bytes> p = tokenParams(pair.serverReply);
    // Mechanism, type, name type, service principal name and logon name; the last sits at index 4.
    ASSERT_EQ(5u, p.size());
    EXPECT_TRUE(p[4].empty());
  }

  // A client context without mutual authentication: the acceptor has no
  // token to send back, so its reply is the mechanism and the type only.
  {
    Pair pair(user);
    ASSERT_TRUE(pair.driveServerTo(MethodGSS::CONTINUE));
    GSS::Manager& manager = GSS::Manager::getInstance();
    GSS::Error e(getAllocator());
    const GSS::Oid krb5(kKerberos5, getAllocator());
    viz::smart_ptr<GSS::Name> target = manager.createNameFromServicePrincipalName(
        viz::string("zyr@localhost", getAllocator()), GSS::Oid("1.2.840.113554.1.2.1.4", getAllocator()),
        krb5, e);
    ASSERT_TRUE(target.is_valid());
    // The flags are 0, so mutual authentication is not requested and one client token completes
    // the context.
    viz::smart_ptr<GSS::Context> context = manager.createInitiatorContext(target, krb5, 0, e);
    ASSERT_TRUE(context.is_valid());
    void* out = nullptr;
    std::size_t outLength = 0;
    ASSERT_TRUE(context->initSecContext(nullptr, 0, out, outLength, e));
    // Copied before the buffer is given back to the allocator it came from.
    const Bytes apReq(static_cast<unsigned char*>(out), static_cast<unsigned char*>(out) + outLength);
    getAllocator().deallocate(out);
    // Sent as type 3 although it completes the context. The reply is still of type 6, the
    // established reply, because the context decides.
    StepResult s2 = step(*pair.server, envelope(token(3, {apReq})));
    ASSERT_TRUE(s2.ok) << errorOf(*pair.server);
    const std::vector<Bytes> p = tokenParams(s2.output);
    EXPECT_EQ(2u, p.size());
    EXPECT_EQ(6, typeOf(s2.output));
  }

  // parseExternalName reads only a client's SPN request for its mechanism.
  {
    MethodPtr server = makeAcceptor(TypeGSSAPI);
    // Both envelopes are well formed with two parameters, so they are refused only when the token
    // is examined: the first for its type, the second for its SPNEGO mechanism. The caller's
    // string must survive.
    const Bytes other[] = {
        envelope(token(3, {bytesOf("context")})),
        envelope(token(1, {bytesOf("1.2.840.113554.1.2.2.1"), bytesOf(user)}, bytesOf(kSpnego))),
    };
    for (const Bytes& b : other) {
      viz::string name("kept", alloc());
      EXPECT_FALSE(server->parseExternalName(Common::Buffer(b.data(), b.size()), name));
      EXPECT_STREQ("kept", name.c_str());
    }
    // With a single parameter the envelope itself is wrong, and in that case the caller's string
    // is emptied.
    const Bytes one = list({bytesOf("GSS")});
    viz::string name("cleared", alloc());
    EXPECT_FALSE(server->parseExternalName(Common::Buffer(one.data(), one.size()), name));
    EXPECT_TRUE(name.empty());
  }
}

}  // namespace
}  // namespace Authentication
