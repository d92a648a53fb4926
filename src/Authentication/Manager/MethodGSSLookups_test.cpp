// The Kerberos method without a ticket, and the principal lookups over the
// server's host names: what each computes, what it traces, and what is
// computed once.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Authentication/GSS/Provider.hpp"
#include "Authentication/Manager/MethodGSSTestSupport.hpp"
#include "testsupport/Authentication/GssHelpers.hpp"
#include "testsupport/Authentication/TraceRecorder.hpp"

namespace Authentication {
namespace {

using namespace kerberostest;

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

}  // namespace
}  // namespace Authentication
