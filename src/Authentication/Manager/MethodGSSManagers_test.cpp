// A Kerberos logon through the client and server managers as a database
// server runs it: the user mapping, the cookie, the failures, a missing
// keytab, and a password logon the Kerberos method takes no part in.

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "Authentication/Manager/ManagerAcceptor.hpp"
#include "Authentication/Manager/MethodGSSTestSupport.hpp"
#include "Authentication/SessionCookie/Cookie.hpp"
#include "Authentication/SessionCookie/SessionCookieManager.hpp"
#include "testsupport/Authentication/TraceRecorder.hpp"

// Only allocations made inside the system's Kerberos library itself; see
// the missing-keytab row.
extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_suppressions() {
  return "leak:libkrb5.so\n";
}

namespace Authentication {
namespace {

using namespace kerberostest;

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
        if (name != u.principal.c_str()) continue;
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
      // Principals are case-sensitive: TESTER is not the ticket's tester.
      {"a principal that differs from the ticket's in case", {{kDbUser, "TESTER" + realm}}, "", false, 1},
      {"an application user whose principal differs from the ticket's in case", {{kDbUser, "TESTER" + realm}},
       kDbUser, false, 1},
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

}  // namespace
}  // namespace Authentication
