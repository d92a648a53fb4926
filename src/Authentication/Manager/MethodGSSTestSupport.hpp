#pragma once
// Test helpers of the Kerberos method scenarios against a private realm on
// loopback: token builders and readers, the world every scenario starts
// from (realm, ticket, host names, cookie catalog), a client and a server
// method driven step by step, and the principal lookup. Test-only.

#include <memory>
#include <string>
#include <vector>

#include "Authentication/Common/Allocator.hpp"
#include "Authentication/GSS/Error.hpp"
#include "Authentication/GSS/Manager.hpp"
#include "Authentication/GSS/Oid.hpp"
#include "Authentication/Manager/Manager.hpp"
#include "Authentication/Manager/MethodGSS.hpp"
#include "testsupport/Authentication/FakeHooks.hpp"
#include "testsupport/Authentication/KerberosRealm.hpp"
#include "testsupport/Authentication/MethodSteps.hpp"

namespace Authentication {
namespace kerberostest {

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

inline Bytes token(int type, const std::vector<Bytes>& rest = {},
                   const Bytes& mechanism = bytesOf(kKerberos5)) {
  std::vector<Bytes> p{mechanism, Bytes{static_cast<unsigned char>(type)}};
  p.insert(p.end(), rest.begin(), rest.end());
  return list(p);
}

inline Bytes envelope(const Bytes& tokenBytes) { return list({bytesOf("GSS"), tokenBytes}); }

// The parameters of the token inside an envelope (empty when it is none).
inline std::vector<Bytes> tokenParams(const Bytes& env) {
  const std::vector<Bytes> outer = params(env.data(), env.size());
  if (outer.size() != 2 || outer[0] != bytesOf("GSS")) return {};
  return params(outer[1].data(), outer[1].size());
}

inline int typeOf(const Bytes& env) {
  const std::vector<Bytes> p = tokenParams(env);
  return p.size() >= 2 && p[1].size() == 1 ? p[1][0] : -1;
}

inline std::string text(const Bytes& b) { return std::string(b.begin(), b.end()); }

inline MethodGSS& gss(const MethodPtr& m) { return *static_cast<MethodGSS*>(m.get()); }

inline std::string errorOf(Method& m) {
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

struct Lookup {
  std::string name;
  bool haveType;
};

inline Lookup lookup(const std::vector<const char*>& mechanisms, OM_uint32 usage) {
  GSS::OidSetPtr set = GSS::Oid::createSet(getAllocator());
  for (const char* m : mechanisms) set->push_back(GSS::Oid(m, getAllocator()));
  GSS::Error e(getAllocator());
  viz::string name(getAllocator());
  viz::smart_ptr<GSS::Oid> type;
  GSS::Manager::getInstance().getNameAndTypeFromCanonicalHostname(set, usage, e, name, type);
  return Lookup{name.c_str(), type.is_valid()};
}

}  // namespace kerberostest
}  // namespace Authentication
