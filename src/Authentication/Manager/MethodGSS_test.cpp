// The Kerberos method against a real KDC: a private realm on loopback
// (testsupport::KerberosRealm) with the system's GSS-API library, client
// and server methods in one process. Each scenario runs in a process of
// its own (the GSS manager and its principal cache live as long as the
// process, and the realm's environment must be set before the library
// first reads it). A KDC that cannot start fails the test.

#include "Authentication/Manager/MethodGSS.hpp"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <thread>
#include <string>
#include <vector>

#include "Authentication/Common/Allocator.hpp"
#include "Authentication/Configuration/DefaultConfiguration.hpp"
#include "Authentication/GSS/Context.hpp"
#include "Authentication/GSS/Error.hpp"
#include "Authentication/GSS/Manager.hpp"
#include "Authentication/GSS/Name.hpp"
#include "Authentication/GSS/Oid.hpp"
#include "Authentication/GSS/Provider.hpp"
#include "Authentication/Manager/ManagerAcceptor.hpp"
#include "Authentication/SessionCookie/Cookie.hpp"
#include "Authentication/SessionCookie/SessionCookieManager.hpp"
#include "testsupport/Authentication/FakeHooks.hpp"
#include "testsupport/Authentication/GssHelpers.hpp"
#include "testsupport/Authentication/KerberosRealm.hpp"
#include "testsupport/Authentication/MethodSteps.hpp"
#include "testsupport/Authentication/TraceRecorder.hpp"
#include "testsupport/ChildProcess.hpp"
#include "Authentication/GSS/testlib/FakeGssControl.hpp"

// Only allocations made inside the system's Kerberos library itself; see
// the missing-keytab row.
extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_suppressions() {
  return "leak:libkrb5.so\n";
}

namespace Authentication {
namespace {

using testing::Bytes;
using testing::MethodPtr;
using testing::StepResult;
using testing::alloc;
using testing::bytesOf;
using testing::list;
using testing::makeAcceptor;
using testing::makeInitiator;
using testing::params;
using testing::step;

struct ManagerDeleter {
  void operator()(Manager* m) const { Manager::destroy(m); }
};
template <class T>
using Owned = std::unique_ptr<T, ManagerDeleter>;

const char* const kKerberos5 = "1.2.840.113554.1.2.2";
const char* const kSpnego = "1.3.6.1.5.5.2";
const char* const kDbUser = "TESTER_DB";

// Scenarios, each in a process of its own.
const char* const kScenarios[] = {
    "KerberosMethodScenario.DISABLED_FullExchange",
    "KerberosMethodScenario.DISABLED_AcceptorEdges",
    "KerberosMethodScenario.DISABLED_AcceptorNamesAndCookies",
    "KerberosMethodScenario.DISABLED_InitiatorEdges",
    "KerberosMethodScenario.DISABLED_WithoutTicketAndLookups",
    "KerberosMethodScenario.DISABLED_Spnego",
    "KerberosMethodScenario.DISABLED_SpnegoMissingFromTheLibrary",
    "KerberosMethodScenario.DISABLED_ThroughTheManagers",
    "KerberosMethodScenario.DISABLED_ThreadsAtOnce",
};

TEST(KerberosMethodKdc, ScenariosInTheirOwnProcesses) {
  for (const char* scenario : kScenarios) {
    SCOPED_TRACE(scenario);
    EXPECT_EQ(0, testsupport::runTestInOwnProcess(scenario, 300));
  }
}

Bytes token(int type, const std::vector<Bytes>& rest = {},
            const Bytes& mechanism = bytesOf(kKerberos5)) {
  std::vector<Bytes> p{mechanism, Bytes{static_cast<unsigned char>(type)}};
  p.insert(p.end(), rest.begin(), rest.end());
  return list(p);
}

Bytes envelope(const Bytes& tokenBytes) { return list({bytesOf("GSS"), tokenBytes}); }

// The parameters of the token inside an envelope (empty when it is none).
std::vector<Bytes> tokenParams(const Bytes& env) {
  const std::vector<Bytes> outer = params(env.data(), env.size());
  if (outer.size() != 2 || outer[0] != bytesOf("GSS")) return {};
  return params(outer[1].data(), outer[1].size());
}

int typeOf(const Bytes& env) {
  const std::vector<Bytes> p = tokenParams(env);
  return p.size() >= 2 && p[1].size() == 1 ? p[1][0] : -1;
}

std::string text(const Bytes& b) { return std::string(b.begin(), b.end()); }

MethodGSS& gss(const MethodPtr& m) { return *static_cast<MethodGSS*>(m.get()); }

std::string errorOf(Method& m) {
  viz::string s(alloc());
  m.getError(s);
  return s.c_str();
}

// The realm, a ticket for the user, the host name the server answers to
// and a catalog for the cookies.
class KerberosWorld {
 public:
  bool start(bool withTicket = true) {
    if (!m_Realm.start()) return false;
    if (withTicket && !m_Realm.getTicket()) return false;
    setHosts({"localhost"});
    return true;
  }
  static void setHosts(const std::vector<const char*>& hosts) {
    GSS::HostnameListPtr list;
    new (list, getAllocator()) viz::vector<viz::string>(getAllocator());
    for (const char* h : hosts) list->push_back(viz::string(h, getAllocator()));
    GSS::Manager::getInstance().setHostnames(list);
  }
  testsupport::KerberosRealm& realm() { return m_Realm; }
  testing::FakeCatalog& catalog() { return *m_Catalog; }

 private:
  testsupport::KerberosRealm m_Realm;
  testing::ScopedCatalog m_Catalog;
};

// A client and a server method driven step by step.
struct Pair {
  MethodPtr client;
  MethodPtr server;
  explicit Pair(const std::string& externalName, const char* clientUser = "",
                const char* logonName = kDbUser)
      : client(makeInitiator(TypeGSSAPI, clientUser)), server(makeAcceptor(TypeGSSAPI)) {
    server->setExternalName(externalName.data(), externalName.size());
    if (*logonName != '\0') server->setLogonName(logonName);
    server->setClientHostName("clienthost");
    server->setClientPid("4711");
  }
  // Runs the exchange until the server is in the state; the last server
  // reply is kept. False when a step fails.
  bool driveServerTo(MethodGSS::InternalStatus state) {
    StepResult c = step(*client, Bytes());
    if (!c.ok) return false;
    clientRequest = c.output;
    if (state == MethodGSS::INITIAL) return true;
    while (gss(server).getInternalStatus() != state) {
      StepResult s = step(*server, clientRequest);
      if (!s.ok) return false;
      serverReply = s.output;
      if (gss(server).getInternalStatus() == state) break;
      StepResult next = step(*client, serverReply);
      if (!next.ok) return false;
      clientRequest = next.output;
    }
    return true;
  }
  // Runs the exchange until the client is in the state.
  bool driveClientTo(MethodGSS::InternalStatus state) {
    StepResult c = step(*client, Bytes());
    if (!c.ok) return false;
    clientRequest = c.output;
    while (gss(client).getInternalStatus() != state) {
      StepResult s = step(*server, clientRequest);
      if (!s.ok) return false;
      serverReply = s.output;
      StepResult next = step(*client, serverReply);
      if (!next.ok) return false;
      clientRequest = next.output;
    }
    return true;
  }
  Bytes clientRequest;
  Bytes serverReply;
};

// Shows the flags the client asks its context for.
class FlagsInitiator : public MethodGSS::Initiator {
 public:
  FlagsInitiator() : Initiator(nullptr, 0, alloc()) {}
  OM_uint32 flags() const { return m_pContext.is_valid() ? m_pContext->getFlags() : 0; }
};

TEST(KerberosMethodScenario, DISABLED_FullExchange) {
  KerberosWorld world;
  ASSERT_TRUE(world.start()) << world.realm().error();
  const std::string user = world.realm().userPrincipal();
  Pair pair(user);

  // 1: the user's principal.
  StepResult c1 = step(*pair.client, Bytes());
  ASSERT_TRUE(c1.ok) << errorOf(*pair.client);
  EXPECT_EQ(Manager::StatusContinue, c1.status);
  std::vector<Bytes> p = tokenParams(c1.output);
  ASSERT_EQ(4u, p.size());
  EXPECT_EQ(bytesOf(kKerberos5), p[0]);
  EXPECT_EQ(Bytes{1}, p[1]);
  EXPECT_EQ(bytesOf("1.2.840.113554.1.2.2.1"), p[2]);
  EXPECT_EQ(user, text(p[3]));
  viz::string announced(alloc());
  ASSERT_TRUE(pair.server->parseExternalName(
      Common::Buffer(c1.output.data(), c1.output.size()), announced));
  EXPECT_EQ(user, announced.c_str());

  // 2: the service principal and the database user.
  StepResult s1 = step(*pair.server, c1.output);
  ASSERT_TRUE(s1.ok);
  EXPECT_EQ(Manager::StatusContinue, s1.status);
  p = tokenParams(s1.output);
  ASSERT_EQ(5u, p.size());
  EXPECT_EQ(Bytes{2}, p[1]);
  EXPECT_EQ(world.realm().servicePrincipal(), text(p[3]));
  EXPECT_EQ(kDbUser, text(p[4]));

  // 3: the context token; the server completes and answers with its own.
  StepResult c2 = step(*pair.client, s1.output);
  ASSERT_TRUE(c2.ok) << errorOf(*pair.client);
  EXPECT_EQ(Manager::StatusContinue, c2.status);
  EXPECT_EQ(3, typeOf(c2.output));
  StepResult s2 = step(*pair.server, c2.output);
  ASSERT_TRUE(s2.ok) << errorOf(*pair.server);
  EXPECT_EQ(6, typeOf(s2.output));
  EXPECT_EQ(MethodGSS::ESTABLISHED, gss(pair.server).getInternalStatus());

  // 4: the client's last step goes into the connect.
  StepResult c3 = step(*pair.client, s2.output);
  ASSERT_TRUE(c3.ok) << errorOf(*pair.client);
  EXPECT_EQ(Manager::StatusFinal, c3.status);
  EXPECT_EQ(5, typeOf(c3.output));
  viz::string logon(alloc());
  pair.client->getLogonName(logon);
  EXPECT_STREQ(kDbUser, logon.c_str());

  // 5: the connect reply with a registered cookie.
  StepResult s3 = step(*pair.server, c3.output);
  ASSERT_TRUE(s3.ok);
  EXPECT_EQ(Manager::StatusComplete, s3.status);
  EXPECT_TRUE(pair.server->isAuthenticated());
  p = tokenParams(s3.output);
  ASSERT_EQ(3u, p.size());
  EXPECT_EQ(Bytes{7}, p[1]);
  ASSERT_EQ(32u, p[2].size());
  SessionCookie::Cookie issued;
  ASSERT_TRUE(pair.server->getSessionCookie(issued));
  EXPECT_EQ(text(p[2]), issued.getCookie());
  ASSERT_EQ(1u, world.catalog().cookies.count(issued.getHashedCookie()));
  const testing::FakeCatalog::Entry& entry = world.catalog().cookies[issued.getHashedCookie()];
  EXPECT_EQ(kDbUser, entry.user);
  EXPECT_EQ("clienthost", entry.host);
  EXPECT_EQ(4711, entry.pid);

  // 6: the client keeps the cookie and answers with the closing token,
  // the worked example byte for byte. Its trace, at the finest level,
  // shows neither the cookie nor its hash.
  testsupport::TraceRecorder cookieTrace(Diagnose::Trace_FullDebug);
  StepResult c4 = step(*pair.client, s3.output);
  const std::string traced = cookieTrace.text();
  EXPECT_NE(std::string::npos, traced.find("evaluate: sessionCookieHashed=***")) << traced;
  for (const std::string& secret : {std::string(issued.getCookie()), std::string(issued.getHashedCookie())}) {
    for (std::size_t at = 0; at + 8 <= secret.size(); at += 4) {
      EXPECT_EQ(std::string::npos, traced.find(secret.substr(at, 8))) << secret.substr(at, 8) << "\n" << traced;
    }
  }
  ASSERT_TRUE(c4.ok);
  EXPECT_EQ(Manager::StatusFinal, c4.status);
  const Bytes closing = {0x02, 0x00, 0x03, 'G', 'S', 'S', 0x19, 0x02, 0x00, 0x14,
                         '1',  '.',  '2',  '.', '8', '4', '0',  '.',  '1',  '1',
                         '3',  '5',  '5',  '4', '.', '1', '.',  '2',  '.',  '2',
                         0x01, 0x05};
  EXPECT_EQ(closing, c4.output);
  const unsigned char* cookie = pair.client->getSessionCookieStr();
  ASSERT_NE(nullptr, cookie);
  EXPECT_EQ(text(p[2]), reinterpret_cast<const char*>(cookie));
  // The cookie the client holds hashes to the catalog's entry.
  SessionCookie::Cookie held;
  std::memcpy(held.getCookie(), cookie, 32);
  SessionCookie::SessionCookieManager cookies(alloc());
  cookies.hashCookie(held);
  EXPECT_STREQ(issued.getHashedCookie(), held.getHashedCookie());
  EXPECT_FALSE(pair.client->isCompleted());
  EXPECT_FALSE(pair.client->isAuthenticated());
}

struct AcceptorCase {
  const char* what;
  MethodGSS::InternalStatus driveTo;  // state before the step
  enum Request { Reject, OneParameter, ThreeParameters, LowerCaseName, SpnRequest,
                 Established, Client } request;
  bool ok;
  MethodGSS::InternalStatus after;
  const char* trace;  // a line the step must write
};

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

TEST(KerberosMethodScenario, DISABLED_AcceptorEdges) {
  KerberosWorld world;
  ASSERT_TRUE(world.start()) << world.realm().error();
  const std::string user = world.realm().userPrincipal();

  for (const AcceptorCase& c : kAcceptorCases) {
    SCOPED_TRACE(c.what);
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
        request = list({bytesOf("gss"), params(pair.clientRequest.data(),
                                               pair.clientRequest.size())[1]});
        break;
      case AcceptorCase::SpnRequest:
        request = envelope(token(1, {bytesOf("1.2.840.113554.1.2.2.1"), bytesOf(user)}));
        break;
      case AcceptorCase::Established: {
        // The client's context token, sent as an established request.
        StepResult c2 = step(*pair.client, pair.serverReply);
        ASSERT_TRUE(c2.ok);
        std::vector<Bytes> p = tokenParams(c2.output);
        ASSERT_EQ(3u, p.size());
        request = envelope(token(5, {p[2]}));
        break;
      }
      case AcceptorCase::Client: request = pair.clientRequest; break;
    }
    testsupport::TraceRecorder trace(Diagnose::Trace_Debug);
    void* before = &request;
    void* out = before;
    std::size_t outLength = 77;
    Manager::Status status = Manager::StatusInitial;
    EXPECT_EQ(c.ok, pair.server->evaluate(request.data(), request.size(), out, outLength, status));
    EXPECT_EQ(c.after, gss(pair.server).getInternalStatus());
    EXPECT_TRUE(trace.contains(c.trace)) << trace.text();
    if (c.request == AcceptorCase::Reject) {
      // A client reject leaves the status and the output as they were.
      EXPECT_EQ(Manager::StatusInitial, status);
      EXPECT_EQ(before, out);
      EXPECT_EQ(77u, outLength);
      StepResult again = step(*pair.server, pair.clientRequest);
      EXPECT_FALSE(again.ok);
      EXPECT_EQ(Manager::StatusError, again.status);
      EXPECT_TRUE(trace.contains("evaluate: invalid state"));
    } else if (!c.ok) {
      EXPECT_EQ(Manager::StatusError, status);
    }
  }
}

struct NameCase {
  const char* what;
  std::string announced;  // user principal in the client's request
  std::string external;   // what the server expects
  bool spnStepOk;
  const char* trace;
};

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
  const std::string realmPart = user.substr(user.find('@'));

  // Names are compared whole, with ASCII case folding only.
  const NameCase kNames[] = {
      {"ASCII case differs", user, "TESTER" + realmPart, true, "Finished evaluate"},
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
    const Bytes request =
        envelope(token(1, {bytesOf("1.2.840.113554.1.2.2.1"), bytesOf(c.announced)}));
    StepResult s1 = step(*pair.server, request);
    EXPECT_EQ(c.spnStepOk, s1.ok);
    EXPECT_TRUE(trace.contains(c.trace)) << trace.text();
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
    world.catalog().cookies.clear();
    world.catalog().failAdd = c.catalogRefuses;
    DefaultConfiguration::getConfiguration()->setUseSessionCookieForKerberos(c.useCookie);
    Pair pair(user, "", c.logonName);
    ASSERT_TRUE(pair.driveServerTo(MethodGSS::ESTABLISHED));
    StepResult c3 = step(*pair.client, pair.serverReply);
    ASSERT_TRUE(c3.ok);
    pair.server->setClientHostName(c.host);
    pair.server->setClientPid(c.pid);
    StepResult s3 = step(*pair.server, c3.output);
    ASSERT_TRUE(s3.ok);
    EXPECT_EQ(Manager::StatusComplete, s3.status);
    const std::vector<Bytes> p = tokenParams(s3.output);
    ASSERT_EQ(3u, p.size());
    EXPECT_EQ(c.issued ? 32u : 0u, p[2].size());
    EXPECT_EQ(c.issued ? 1u : 0u, world.catalog().cookies.size());
    if (c.issued) {
      EXPECT_EQ(c.registeredPid, world.catalog().cookies.begin()->second.pid);
    }
    SessionCookie::Cookie cookie;
    EXPECT_EQ(c.issued, pair.server->getSessionCookie(cookie));
  }
  world.catalog().failAdd = false;
  DefaultConfiguration::getConfiguration()->setUseSessionCookieForKerberos(true);

  // An empty logon name travels as an empty parameter of the SPN reply.
  {
    Pair pair(user, "", "");
    ASSERT_TRUE(pair.driveServerTo(MethodGSS::CONTINUE));
    const std::vector<Bytes> p = tokenParams(pair.serverReply);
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
    viz::smart_ptr<GSS::Context> context = manager.createInitiatorContext(target, krb5, 0, e);
    ASSERT_TRUE(context.is_valid());
    void* out = nullptr;
    std::size_t outLength = 0;
    ASSERT_TRUE(context->initSecContext(nullptr, 0, out, outLength, e));
    const Bytes apReq(static_cast<unsigned char*>(out), static_cast<unsigned char*>(out) + outLength);
    getAllocator().deallocate(out);
    StepResult s2 = step(*pair.server, envelope(token(3, {apReq})));
    ASSERT_TRUE(s2.ok) << errorOf(*pair.server);
    const std::vector<Bytes> p = tokenParams(s2.output);
    EXPECT_EQ(2u, p.size());
    EXPECT_EQ(6, typeOf(s2.output));
  }

  // parseExternalName reads only a client's SPN request for its mechanism.
  {
    MethodPtr server = makeAcceptor(TypeGSSAPI);
    const Bytes other[] = {
        envelope(token(3, {bytesOf("context")})),
        envelope(token(1, {bytesOf("1.2.840.113554.1.2.2.1"), bytesOf(user)}, bytesOf(kSpnego))),
    };
    for (const Bytes& b : other) {
      viz::string name("kept", alloc());
      EXPECT_FALSE(server->parseExternalName(Common::Buffer(b.data(), b.size()), name));
      EXPECT_STREQ("kept", name.c_str());
    }
    const Bytes one = list({bytesOf("GSS")});
    viz::string name("cleared", alloc());
    EXPECT_FALSE(server->parseExternalName(Common::Buffer(one.data(), one.size()), name));
    EXPECT_TRUE(name.empty());
  }
}

struct InitiatorCase {
  const char* what;
  const char* clientUser;             // the application's logon name
  MethodGSS::InternalStatus driveTo;  // the client's state before the step
  enum Reply { Scripted, ServerReplyAsType4, GarbageContextToken } kind;
  int type;                   // scripted: the token type
  std::vector<Bytes> rest;    // scripted: the parameters after the type
  bool ok;
  Manager::Status status;
  MethodGSS::InternalStatus after;
};

const Bytes kNameType = bytesOf("1.2.840.113554.1.2.1.4");

std::vector<InitiatorCase> initiatorCases(const std::string& service) {
  const Bytes spn = bytesOf(service.substr(0, service.find('@')).replace(3, 1, "@"));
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

TEST(KerberosMethodScenario, DISABLED_InitiatorEdges) {
  KerberosWorld world;
  ASSERT_TRUE(world.start()) << world.realm().error();
  const std::string user = world.realm().userPrincipal();

  for (const InitiatorCase& c : initiatorCases(world.realm().servicePrincipal())) {
    SCOPED_TRACE(c.what);
    Pair pair(user, c.clientUser);
    ASSERT_TRUE(pair.driveClientTo(c.driveTo)) << errorOf(*pair.client);
    Bytes reply;
    switch (c.kind) {
      case InitiatorCase::Scripted: reply = envelope(token(c.type, c.rest)); break;
      case InitiatorCase::ServerReplyAsType4: {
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
    EXPECT_TRUE(pair.client->isApplicableToken(reply.data(), reply.size()));
    StepResult r = step(*pair.client, reply);
    EXPECT_EQ(c.ok, r.ok) << errorOf(*pair.client);
    EXPECT_EQ(c.status, r.status);
    EXPECT_EQ(c.after, gss(pair.client).getInternalStatus());
    if (c.type == 7) {
      const unsigned char* cookie = pair.client->getSessionCookieStr();
      const std::vector<Bytes> sent = tokenParams(r.output);
      EXPECT_EQ(2u, sent.size());  // the closing token
      if (c.rest[0].size() == 32 && c.rest[0][0] == '0') {
        ASSERT_NE(nullptr, cookie);
        EXPECT_EQ(text(c.rest[0]), reinterpret_cast<const char*>(cookie));
      } else {
        EXPECT_EQ(nullptr, cookie);
      }
    }
    if (c.type == 2 && c.ok) {
      viz::string logon(alloc());
      pair.client->getLogonName(logon);
      EXPECT_STREQ(c.rest[2].empty() ? c.clientUser : kDbUser, logon.c_str());
    }
    if (!c.ok) {
      // Both failure states are final: a readable reply keeps REJECTED, an
      // unreadable one makes it ERROR.
      const MethodGSS::InternalStatus failed = gss(pair.client).getInternalStatus();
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
    const Bytes saml = list({bytesOf("SAML"), token(2, {kNameType, bytesOf("zyr@localhost")})});
    EXPECT_FALSE(pair.client->isApplicableToken(saml.data(), saml.size()));
    EXPECT_FALSE(step(*pair.client, saml).ok);
    EXPECT_EQ(MethodGSS::GSSERROR, gss(pair.client).getInternalStatus());
  }

  // The client's context asks for delegation, mutual authentication,
  // replay detection, confidentiality and integrity.
  {
    MethodPtr server = makeAcceptor(TypeGSSAPI);
    server->setExternalName(user.data(), user.size());
    FlagsInitiator client;
    StepResult c1 = step(client, Bytes());
    ASSERT_TRUE(c1.ok);
    StepResult s1 = step(*server, c1.output);
    ASSERT_TRUE(s1.ok);
    ASSERT_TRUE(step(client, s1.output).ok);
    EXPECT_EQ(55u, client.flags());
  }
}

struct Lookup {
  std::string name;
  bool haveType;
};

Lookup lookup(const std::vector<const char*>& mechanisms, OM_uint32 usage) {
  GSS::OidSetPtr set = GSS::Oid::createSet(getAllocator());
  for (const char* m : mechanisms) set->push_back(GSS::Oid(m, getAllocator()));
  GSS::Error e(getAllocator());
  viz::string name(getAllocator());
  viz::smart_ptr<GSS::Oid> type;
  GSS::Manager::getInstance().getNameAndTypeFromCanonicalHostname(set, usage, e, name, type);
  return Lookup{name.c_str(), type.is_valid()};
}

struct HostCase {
  const char* what;
  std::vector<const char*> hosts;
  const char* principal;  // the result's prefix ("" when not asserted)
  const char* traced;     // a line the lookup writes
  std::size_t resolverLines;
  std::size_t multipleLines;
};

TEST(KerberosMethodScenario, DISABLED_WithoutTicketAndLookups) {
  KerberosWorld world;
  ASSERT_TRUE(world.start(false)) << world.realm().error();
  const std::string user = world.realm().userPrincipal();

  // No ticket cache: the method fails with the library's no-credentials
  // status, and so does the manager, which collects it.
  {
    MethodPtr client = makeInitiator(TypeGSSAPI);
    StepResult r = step(*client, Bytes());
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(Manager::StatusError, r.status);
    const std::string error = errorOf(*client);
    EXPECT_EQ(0u, error.find("Kerberos error. Major: \""));
    const char* const* paths = nullptr;
    GSS::ProviderTestSeam::getBuiltinLibraryPaths(&paths);
    const std::string noCred = testsupport::libraryStatusText(
        paths[2], GSS_S_NO_CRED, GSS_C_GSS_CODE, GSS::Oid(kKerberos5, getAllocator()));
    ASSERT_FALSE(noCred.empty());
    EXPECT_NE(std::string::npos, error.find(noCred + " [458752]")) << error;

    viz::smart_ptr<Manager::Initiator> manager = Manager::createInitiatorSmartPtr(alloc());
    ASSERT_TRUE(manager->initialize(false));
    ASSERT_EQ(TypeGSSAPI, manager->getFirstMethod()->getType());
    void* out = nullptr;
    std::size_t outLength = 0;
    Manager::Status status = Manager::StatusInitial;
    EXPECT_FALSE(manager->evaluate(nullptr, 0, out, outLength, status));
    viz::string collected(alloc());
    manager->getError(collected);
    EXPECT_EQ(0u, std::string(collected.c_str()).find(error)) << collected.c_str();
  }
  ASSERT_TRUE(world.realm().getTicket()) << world.realm().error();

  // The service principal over the host list, recomputed on every call
  // while the topic is at full debug.
  const HostCase kHosts[] = {
      {"one host", {"localhost"}, "zyr/localhost@", "Kerberos: Current value of KRB5_KTNAME: FILE:",
       1, 0},
      {"two hosts with one canonical name", {"localhost", "localhost"}, "zyr/localhost@",
       "Kerberos: Retrieved canonical name localhost for host localhost", 2, 0},
      {"two hosts with keys: the first stays", {"localhost", "127.0.0.1"}, "zyr/localhost@",
       "Kerberos: Multiple valid keytab entries!", 2, 1},
      {"two hosts with keys, the other first", {"127.0.0.1", "localhost"}, "zyr/127.0.0.1@",
       "Kerberos: Multiple valid keytab entries!", 2, 1},
      {"a host that does not resolve", {"no-such-host.invalid"}, "",
       "Kerberos: Using empty Service Principal Name!", 0, 0},
      {"no host names", {}, "", "Kerberos: No hostnames!", 0, 0},
  };
  for (const HostCase& c : kHosts) {
    SCOPED_TRACE(c.what);
    KerberosWorld::setHosts(c.hosts);
    testsupport::TraceRecorder trace(Diagnose::Trace_FullDebug);
    const Lookup found = lookup({kKerberos5}, GSS_C_ACCEPT);
    if (*c.principal != '\0') {
      EXPECT_EQ(0u, found.name.find(c.principal)) << found.name;
      EXPECT_TRUE(found.haveType);
    }
    EXPECT_TRUE(trace.contains(c.traced)) << trace.text();
    EXPECT_EQ(c.resolverLines, trace.count("Kerberos: Retrieved canonical name "));
    EXPECT_EQ(c.multipleLines, trace.count("Kerberos: Multiple valid keytab entries!"));
    EXPECT_TRUE(trace.contains("Kerberos: Current value of KRB5_CONFIG: "));
  }

  // Sets the provider does not serve, or that hold neither Kerberos 5 nor
  // SPNEGO.
  {
    KerberosWorld::setHosts({"localhost"});
    testsupport::TraceRecorder trace(Diagnose::Trace_FullDebug);
    const Lookup none = lookup({"1.2.3.4"}, GSS_C_ACCEPT);
    EXPECT_TRUE(none.name.empty());
    EXPECT_FALSE(none.haveType);
    EXPECT_TRUE(trace.contains("Kerberos: Using Service Principal Name  with name type: 0"));
    EXPECT_FALSE(trace.contains("Kerberos: Using empty Service Principal Name!"));

    GSS::OidSetPtr other = GSS::Oid::createSet(getAllocator());
    other->push_back(GSS::Oid("1.2.3.4", getAllocator()));
    GSS::Error e(getAllocator());
    viz::string name(getAllocator());
    viz::smart_ptr<GSS::Oid> type;
    GSS::Manager::getInstance().getProvider()->getNameAndTypeFromCanonicalHostname(
        other, GSS_C_ACCEPT, e, name, type);
    EXPECT_TRUE(name.empty());
    EXPECT_FALSE(trace.contains("Kerberos: Retrieved canonical name "));
    EXPECT_TRUE(trace.contains("Kerberos: Using empty Service Principal Name!"));
  }

  // Below full debug each usage and set is computed once: accept first,
  // then initiate, and neither answers for the other.
  {
    testsupport::TraceRecorder trace(Diagnose::Trace_Debug);
    const Lookup service = lookup({kSpnego, kKerberos5}, GSS_C_ACCEPT);
    EXPECT_EQ(0u, service.name.find("zyr/localhost@")) << service.name;
    EXPECT_EQ(1u, trace.count("Kerberos: Retrieved canonical name "));
    EXPECT_EQ(1u, trace.count("Kerberos: Using Service Principal Name "));
    const Lookup again = lookup({kSpnego, kKerberos5}, GSS_C_ACCEPT);
    EXPECT_EQ(service.name, again.name);
    EXPECT_EQ(1u, trace.count("Kerberos: Retrieved canonical name "));

    const Lookup client = lookup({kKerberos5}, GSS_C_INITIATE);
    EXPECT_EQ(user, client.name);
    EXPECT_TRUE(client.haveType);
    EXPECT_EQ(1u, trace.count("Kerberos: Using empty Service Principal Name!"));
    const Lookup clientAgain = lookup({kKerberos5}, GSS_C_INITIATE);
    EXPECT_EQ(user, clientAgain.name);
    EXPECT_EQ(1u, trace.count("Kerberos: Using empty Service Principal Name!"));
    // Only the one accept computation read the host list (its entry and
    // exit lines): the initiate road never does.
    EXPECT_EQ(2u, trace.count("Manager::getHostnames"));
  }
}

// A context token the library makes for SPNEGO towards the server.
struct SpnegoClient {
  viz::smart_ptr<GSS::Context> context;
  GSS::Oid mechanism{kSpnego, getAllocator()};
  Bytes firstToken() {
    GSS::Manager& manager = GSS::Manager::getInstance();
    GSS::Error e(getAllocator());
    viz::smart_ptr<GSS::Name> target = manager.createNameFromServicePrincipalName(
        viz::string("zyr@localhost", getAllocator()),
        GSS::Oid("1.2.840.113554.1.2.1.4", getAllocator()), mechanism, e);
    if (!target.is_valid()) return Bytes();
    context = manager.createInitiatorContext(target, mechanism, 0, e);
    if (!context.is_valid()) return Bytes();
    context->requestMutualAuth(true);
    return run(nullptr, 0, e);
  }
  Bytes run(const void* input, std::size_t length, GSS::Error& e) {
    void* out = nullptr;
    std::size_t outLength = 0;
    if (!context->initSecContext(input, length, out, outLength, e)) return bytesOf("failed");
    Bytes b(static_cast<unsigned char*>(out), static_cast<unsigned char*>(out) + outLength);
    if (out != nullptr) getAllocator().deallocate(out);
    return b;
  }
};

TEST(KerberosMethodScenario, DISABLED_Spnego) {
  KerberosWorld world;
  ASSERT_TRUE(world.start()) << world.realm().error();
  const std::string user = world.realm().userPrincipal();

  // Through the token acceptor: complete, the user's principal, and an
  // answer that completes the client.
  SpnegoClient client;
  const Bytes first = client.firstToken();
  ASSERT_FALSE(first.empty());
  Owned<Manager::TokenAcceptor> acceptor(Manager::createTokenAcceptor(alloc()));
  void* out = nullptr;
  std::size_t outLength = 0;
  viz::string name(alloc());
  ASSERT_TRUE(acceptor->evaluate(first.data(), first.size(), out, outLength, name));
  EXPECT_TRUE(acceptor->isAuthenticated());
  EXPECT_EQ(user, name.c_str());
  ASSERT_NE(nullptr, out);
  GSS::Error e(getAllocator());
  const Bytes last = client.run(out, outLength, e);
  getAllocator().deallocate(out);
  EXPECT_NE(bytesOf("failed"), last);
  EXPECT_TRUE(client.context->isEstablished(e));
  // A second call makes a new acceptor; the first one's is released.
  SpnegoClient second;
  const Bytes again = second.firstToken();
  out = nullptr;
  ASSERT_TRUE(acceptor->evaluate(again.data(), again.size(), out, outLength, name));
  if (out != nullptr) getAllocator().deallocate(out);

  // The method itself: names, the refusing method slot, an empty token
  // once its context exists.
  MethodGSS::SpnegoInternalAcceptor spnego(alloc());
  EXPECT_STREQ("SPNEGO", spnego.getMethodNameForView());
  EXPECT_STREQ("GSS", spnego.getMethodName());
  EXPECT_EQ(TypeSpnegoInternal, spnego.getType());
  ASSERT_TRUE(spnego.initialize());
  testsupport::TraceRecorder trace(Diagnose::Trace_Debug);
  Manager::Status status = Manager::StatusInitial;
  out = nullptr;
  EXPECT_FALSE(spnego.evaluate(first.data(), first.size(), out, outLength, status));
  EXPECT_EQ(Manager::StatusInitial, status);
  EXPECT_TRUE(trace.contains("SPNEGO not supported for external authentication"));
  SpnegoClient third;
  const Bytes token3 = third.firstToken();
  ASSERT_TRUE(spnego.evaluate(token3.data(), token3.size(), out, outLength, name, status));
  EXPECT_EQ(Manager::StatusComplete, status);
  EXPECT_EQ(MethodGSS::AUTHENTICATED, spnego.getInternalStatus());
  // The open context borrows the mechanism: it cannot be replaced now.
  EXPECT_FALSE(spnego.setMechanism(GSS::Oid(kKerberos5, getAllocator())));
  if (out != nullptr) getAllocator().deallocate(out);
  out = nullptr;
  outLength = 0;
  const unsigned char none = 0;
  EXPECT_FALSE(spnego.evaluate(&none, 0, out, outLength, name, status));
  EXPECT_EQ(Manager::StatusError, status);
  EXPECT_EQ(MethodGSS::REJECTED, spnego.getInternalStatus());
  EXPECT_EQ(nullptr, out);
  EXPECT_TRUE(trace.contains("SPNEGO: request rejected"));
}

TEST(KerberosMethodScenario, DISABLED_SpnegoMissingFromTheLibrary) {
  // A library with Kerberos 5 alone.
  const char* const paths[] = {FAKE_GSS_LIBRARY_FULL};
  void* handle = dlopen(paths[0], RTLD_NOW);
  ASSERT_NE(nullptr, handle);
  auto control = reinterpret_cast<FakeGssControlFunction>(dlsym(handle, "fakeGssControl"));
  control()->mechMode = FakeGssControl::Kerberos5Only;
  GSS::ProviderTestSeam::setLibraryPaths(paths, 1);

  testsupport::TraceRecorder trace(Diagnose::Trace_Debug);
  MethodGSS::SpnegoInternalAcceptor spnego(alloc());
  EXPECT_FALSE(spnego.initialize());
  EXPECT_TRUE(trace.contains("initialize failed - SPNEGO not provided by the lib"));
  Owned<Manager::TokenAcceptor> acceptor(Manager::createTokenAcceptor(alloc()));
  void* out = nullptr;
  std::size_t outLength = 0;
  viz::string name("x", alloc());
  EXPECT_FALSE(acceptor->evaluate("token", 5, out, outLength, name));
  EXPECT_TRUE(trace.contains("SPNEGO error: failed to initialize method"));
  EXPECT_EQ(0, control()->acceptCalls);
  EXPECT_FALSE(acceptor->isAuthenticated());
  GSS::ProviderTestSeam::setLibraryPaths(nullptr, 0);
}

// The server's side of one logon as a database server runs it: a table of
// database users and their principals, the manager's acceptor, and the
// client's connect data.
struct ServerUser {
  const char* dbUser;
  std::string principal;
};

class ServerSide {
 public:
  explicit ServerSide(std::vector<ServerUser> users) : m_Users(std::move(users)) {
    m_Manager.reset(Manager::createAcceptor(alloc(), false));
  }
  // One request in, the reply out; false when the server refuses.
  bool answer(const Bytes& request, bool connect, Bytes& reply, Manager::Status& status) {
    if (!m_Manager->setInputToken(request.data(), request.size())) return false;
    if (m_Requests++ == 0 && !mapUser()) return false;
    const bool ok = connect ? m_Manager->evaluateConnectRequest(status, "osuser", "clienthost", "4711")
                            : m_Manager->evaluate(status);
    if (!ok) return false;
    void* data = nullptr;
    std::size_t length = 0;
    m_Manager->getOutputToken(data, length);
    reply.assign(static_cast<unsigned char*>(data), static_cast<unsigned char*>(data) + length);
    return true;
  }
  Manager::Acceptor& manager() { return *m_Manager; }

 private:
  // A request without a logon name names the user by the principals the
  // methods collected; a named user gets its own principal as the one
  // expected.
  bool mapUser() {
    viz::string logon(alloc());
    if (m_Manager->getLogonName(logon) && !logon.empty()) {
      for (const ServerUser& u : m_Users) {
        if (logon == u.dbUser) {
          return m_Manager->setExternalName(u.principal.data(), u.principal.size());
        }
      }
      return false;
    }
    viz::vector<viz::string> names(alloc());
    m_Manager->getExternalNames(names);
    for (const viz::string& name : names) {
      for (const ServerUser& u : m_Users) {
        viz::string expected(u.principal.c_str(), alloc());
        viz::string announced(name, alloc());
        if (!Method::compareIgnoreCase(expected, announced)) continue;
        m_Manager->setExternalName(u.principal.data(), u.principal.size());
        m_Manager->setLogonName(u.dbUser);
        return true;
      }
    }
    return false;
  }

  std::vector<ServerUser> m_Users;
  Owned<Manager::Acceptor> m_Manager;
  int m_Requests = 0;
};

struct LogonResult {
  bool ok = false;
  int requests = 0;
  std::string error;
  std::string logonName;
  std::string cookie;
};

// A client without a password logs on; the server's Kerberos method is
// its first. tamper changes the server's second reply.
LogonResult logon(ServerSide& server, const char* appUser, bool tamper = false) {
  LogonResult result;
  viz::smart_ptr<Manager::Initiator> client = Manager::createInitiatorSmartPtr(alloc());
  if (*appUser != '\0') client->setLogonName(appUser);
  if (!client->initialize(false)) return result;
  if (!server.manager().initialize(false)) return result;
  Bytes reply;
  Manager::Status status = Manager::StatusInitial;
  for (;;) {
    void* out = nullptr;
    std::size_t outLength = 0;
    const bool ok = result.requests == 0
                        ? client->evaluate(nullptr, 0, out, outLength, status)
                        : client->evaluate(reply.data(), reply.size(), out, outLength, status);
    if (!ok) break;
    const Bytes request(static_cast<unsigned char*>(out), static_cast<unsigned char*>(out) + outLength);
    const bool connect = status == Manager::StatusFinal;
    if (connect && result.requests > 0 && server.manager().isAuthenticated()) {
      // The connect reply was taken; the logon is complete.
      result.ok = true;
      break;
    }
    ++result.requests;
    Manager::Status serverStatus = Manager::StatusInitial;
    if (!server.answer(request, connect, reply, serverStatus)) break;
    if (tamper && result.requests == 2) {
      std::vector<Bytes> p = tokenParams(reply);
      if (p.size() == 3) {
        p[2][p[2].size() / 2] ^= 0x5A;
        reply = envelope(list(p));
      }
    }
  }
  viz::string text(alloc());
  client->getError(text);
  result.error = text.c_str();
  viz::string name(alloc());
  if (client->getLogonName(name)) result.logonName = name.c_str();
  const unsigned char* cookie = client->getSessionCookieStr();
  if (cookie != nullptr) result.cookie = reinterpret_cast<const char*>(cookie);
  return result;
}

TEST(KerberosMethodScenario, DISABLED_ThroughTheManagers) {
  KerberosWorld world;
  ASSERT_TRUE(world.start()) << world.realm().error();
  const std::string realm = "@" + std::string(testsupport::KerberosRealm::kRealm);
  const std::vector<ServerUser> users = {{kDbUser, "tester" + realm}, {"OTHER_DB", "other" + realm}};

  // Two authenticate requests and the connect; the server's user, and a
  // cookie the catalog holds.
  {
    ServerSide server(users);
    const LogonResult r = logon(server, "");
    ASSERT_TRUE(r.ok) << r.error << " after " << r.requests << " requests";
    EXPECT_EQ(3, r.requests);
    EXPECT_EQ(kDbUser, r.logonName);
    ASSERT_EQ(32u, r.cookie.size());
    SessionCookie::Cookie held;
    std::memcpy(held.getCookie(), r.cookie.data(), 32);
    SessionCookie::SessionCookieManager cookies(alloc());
    cookies.hashCookie(held);
    ASSERT_EQ(1u, world.catalog().cookies.count(held.getHashedCookie()));
    EXPECT_EQ(kDbUser, world.catalog().cookies[held.getHashedCookie()].user);
    EXPECT_EQ(TypeGSSAPI, server.manager().getActualMethod()->getType());
    // The cookie logs the user on again.
    EXPECT_TRUE(cookies.validateCookie(viz::string(kDbUser, alloc()),
                                       viz::string("clienthost", alloc()), 4711, held));
  }
  // The application names the database user the server grants.
  {
    ServerSide server(users);
    const LogonResult r = logon(server, kDbUser);
    EXPECT_TRUE(r.ok) << r.error;
    EXPECT_EQ(kDbUser, r.logonName);
  }

  struct Failure {
    const char* what;
    std::vector<ServerUser> users;
    const char* appUser;
    bool tamper;
    int requests;  // sent before the failure
  };
  const Failure kFailures[] = {
      {"a principal the server has no user for", {{"OTHER_DB", "other" + realm}}, "", false, 1},
      {"an application user whose external name is another principal", users, "OTHER_DB", false,
       1},
      {"a malformed server token", users, "", true, 2},
  };
  for (const Failure& f : kFailures) {
    SCOPED_TRACE(f.what);
    const std::size_t before = world.catalog().cookies.size();
    ServerSide server(f.users);
    const LogonResult r = logon(server, f.appUser, f.tamper);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(f.requests, r.requests);
    EXPECT_TRUE(r.cookie.empty());
    EXPECT_FALSE(server.manager().isAuthenticated());
    EXPECT_EQ(before, world.catalog().cookies.size());
    if (f.tamper) {
      EXPECT_NE(std::string::npos, r.error.find("Kerberos error. ")) << r.error;
    }
  }

  // A server whose keytab is missing names no service principal (looked up
  // afresh at full debug).
  std::thread([&] {
    // The system's Kerberos library loses a few bytes of its own when it
    // is asked for a named acceptor credential without a keytab (a plain C
    // program shows the same). Kept loaded to the end, its frames name it,
    // so the leak check can tell its allocations from ours.
    ASSERT_NE(nullptr, dlopen("libkrb5.so.3", RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE));
    testsupport::TraceRecorder trace(Diagnose::Trace_FullDebug);
    const std::string keytab = getenv("KRB5_KTNAME");
    setenv("KRB5_KTNAME", ("FILE:" + world.realm().directory() + "/missing").c_str(), 1);
    ServerSide server(users);
    const LogonResult r = logon(server, "");
    setenv("KRB5_KTNAME", keytab.c_str(), 1);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(1, r.requests);
    EXPECT_TRUE(trace.contains("handleServicePrincipalNameRequest: could not"));
  }).join();

  // A password logon sends exactly what it did before: the Kerberos
  // acceptor listed first takes no part in it.
  {
    viz::smart_ptr<Manager::Initiator> client = Manager::createInitiatorSmartPtr(alloc());
    client->setLogonName("alice");
    ASSERT_TRUE(client->initialize(true));
    EXPECT_EQ(nullptr, client->findMethod(TypeGSSAPI));
    void* out = nullptr;
    std::size_t outLength = 0;
    Manager::Status status = Manager::StatusInitial;
    ASSERT_TRUE(client->evaluate(nullptr, 0, out, outLength, status));
    const std::vector<Bytes> p = params(out, outLength);
    ASSERT_EQ(5u, p.size());
    EXPECT_EQ(bytesOf("SCRAMSHA256"), p[1]);
    EXPECT_EQ(bytesOf("SCRAMMD5"), p[3]);
    Owned<Manager::Acceptor> server(Manager::createAcceptor(alloc(), false));
    ASSERT_TRUE(server->initialize(false));
    EXPECT_EQ(TypeGSSAPI, server->getFirstMethod()->getType());
    ASSERT_TRUE(server->setInputToken(out, outLength));
    viz::vector<viz::string> names(alloc());
    EXPECT_EQ(0u, server->getExternalNames(names));
  }
}

TEST(KerberosMethodScenario, DISABLED_ThreadsAtOnce) {
  KerberosWorld world;
  ASSERT_TRUE(world.start()) << world.realm().error();
  const std::string user = world.realm().userPrincipal();
  constexpr int kThreads = 4;
  std::atomic<int> done{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      Pair pair(user);
      if (pair.driveServerTo(MethodGSS::AUTHENTICATED)) ++done;
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(kThreads, done.load());
  // Every thread's lookups were answered from one computation per usage.
  testsupport::TraceRecorder trace(Diagnose::Trace_Debug);
  EXPECT_EQ(user, lookup({kKerberos5}, GSS_C_INITIATE).name);
  EXPECT_EQ(0u, lookup({kKerberos5}, GSS_C_ACCEPT).name.find("zyr/localhost@"));
  EXPECT_FALSE(trace.contains("Kerberos: Using empty Service Principal Name!"));
  EXPECT_FALSE(trace.contains("Kerberos: Retrieved canonical name "));
}

}  // namespace
}  // namespace Authentication
