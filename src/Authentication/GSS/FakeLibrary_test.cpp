// The binding over fake GSS-API libraries built with the tests
// (testlib/FakeGssApi.cpp), which answer as told and count every call.
// Each scenario runs in a process of its own (GssFakeProcess.* starts them),
// because the manager never resets.

#include <dlfcn.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "Authentication/Common/Allocator.hpp"
#include "Authentication/GSS/Context.hpp"
#include "Authentication/GSS/Credential.hpp"
#include "Authentication/GSS/Error.hpp"
#include "Authentication/GSS/Manager.hpp"
#include "Authentication/GSS/Name.hpp"
#include "Authentication/GSS/Oid.hpp"
#include "Authentication/GSS/Provider.hpp"
#include "Authentication/GSS/testlib/FakeGssControl.hpp"
#include "testsupport/Authentication/GssHelpers.hpp"
#include "testsupport/Authentication/TraceRecorder.hpp"
#include "testsupport/ChildProcess.hpp"
#include "viz/base/allocator.hpp"

namespace Authentication {
namespace GSS {
namespace {

using testsupport::dotted;
using testsupport::emptyName;
using testsupport::format;
using testsupport::setOf;
using testsupport::textOf;

// Kerberos 5 and SPNEGO mechanisms, followed by the host-based service name type that
// createNameFromServicePrincipalName takes.
const char* const kKerberos5 = "1.2.840.113554.1.2.2";
const char* const kSpnego = "1.3.6.1.5.5.2";
const char* const kHostBased = "1.2.840.113554.1.2.1.4";
// The path comes from the build as a macro and names the fake that has all entry points.
const char* const kFull = FAKE_GSS_LIBRARY_FULL;

viz::allocator& alloc() { return Authentication::getAllocator(); }

// The fake's switchboard; the handle keeps the library loaded for the test.
FakeGssControl& control(const char* path) {
  // Opening a path that is already loaded yields the same library instance, so settings written
  // through this handle are seen by the provider under test, and its calls show up in the counters
  // read here.
  void* handle = dlopen(path, RTLD_NOW);
  EXPECT_NE(nullptr, handle) << dlerror();
  auto get = reinterpret_cast<FakeGssControlFunction>(dlsym(handle, "fakeGssControl"));
  return *get();
}

// The DISABLED_ prefix makes an ordinary gtest run skip the scenario itself; this launcher starts
// it in a child process, and an exit code of 0 means it passed there.
TEST(GssFakeProcess, Loads) {
  EXPECT_EQ(0, testsupport::runTestInOwnProcess("GssFakeScenario.DISABLED_Loads"));
}
TEST(GssFakeProcess, ManagerOverTheFake) {
  EXPECT_EQ(0, testsupport::runTestInOwnProcess("GssFakeScenario.DISABLED_ManagerOverTheFake"));
}
TEST(GssFakeProcess, HostnameList) {
  EXPECT_EQ(0, testsupport::runTestInOwnProcess("GssFakeScenario.DISABLED_HostnameList"));
}
TEST(GssFakeProcess, TracedFailureWhileTheManagerIsMade) {
  EXPECT_EQ(0, testsupport::runTestInOwnProcess(
                   "GssFakeScenario.DISABLED_TracedFailureWhileTheManagerIsMade"));
}

// ---- Loading: entry points and mechanism sets (no manager involved) ----

struct LoadCase {
  // Label printed by SCOPED_TRACE when a case fails.
  const char* name;
  const char* path;
  // Selects how the fake answers gss_indicate_mechs.
  int mechMode;
  const char* mechanism;  // null: every mechanism the library implements
  bool loads;
  // Dotted mechanisms the provider must end up with, in this order; left empty when the load is
  // expected to fail.
  std::vector<std::string> assigned;
  // How often the set from gss_indicate_mechs must be handed back. It is 1 even for some failing
  // loads, because a rejected set has still been received.
  int releaseOidSetCalls;
};

TEST(GssFakeScenario, DISABLED_Loads) {
  // One hundred equal entries with Kerberos 5 last, 101 in all. A copy that stopped early or
  // dropped duplicates would not match.
  const std::vector<std::string> many = [] {
    std::vector<std::string> v(100, "1.2.3.4");
    v.push_back(kKerberos5);
    return v;
  }();
  const LoadCase cases[] = {
      {"Kerberos 5 over a library with SPNEGO", kFull, FakeGssControl::SpnegoAndKerberos5,
       kKerberos5, true, {kSpnego, kKerberos5}, 1},
      {"SPNEGO itself is served once", kFull, FakeGssControl::SpnegoAndKerberos5, kSpnego, true,
       {kSpnego}, 1},
      {"no mechanism: the library's own order", kFull, FakeGssControl::SpnegoAndKerberos5, nullptr,
       true, {kSpnego, kKerberos5}, 1},
      {"empty mechanism: the library's own order", kFull, FakeGssControl::SpnegoAndKerberos5, "",
       true, {kSpnego, kKerberos5}, 1},
      {"Kerberos 5 only", kFull, FakeGssControl::Kerberos5Only, kKerberos5, true, {kKerberos5}, 1},
      {"SPNEGO asked of a Kerberos-only library", kFull, FakeGssControl::Kerberos5Only, kSpnego,
       false, {}, 1},
      {"library without Kerberos 5", kFull, FakeGssControl::WithoutKerberos5, kKerberos5, false,
       {}, 1},
      {"zero mechanisms: nothing handed back", kFull, FakeGssControl::NoMechanisms, nullptr, false,
       {}, 0},
      {"101 mechanisms copied whole, set not handed back", kFull, FakeGssControl::HundredAndOne,
       nullptr, true, many, 0},
      {"gss_indicate_mechs fails", kFull, FakeGssControl::IndicateFails, kKerberos5, false, {}, 0},
      {"optional gss_release_oid missing", FAKE_GSS_LIBRARY_WITHOUT_RELEASE_OID,
       FakeGssControl::SpnegoAndKerberos5, kKerberos5, true, {kSpnego, kKerberos5}, 1},
  };
  for (const LoadCase& c : cases) {
    SCOPED_TRACE(c.name);
    FakeGssControl& fake = control(c.path);
    // Assigning a fresh control block clears the counters left by the previous case, so the
    // expected counts can be absolute.
    fake = FakeGssControl();
    fake.mechMode = c.mechMode;
    // Made even when the case has no mechanism; the call below then passes a null pointer, which
    // keeps "null" and "empty" apart as two different inputs.
    const Oid mech(c.mechanism == nullptr ? "" : c.mechanism, alloc());
    Error e(alloc());
    viz::smart_ptr<Provider> p =
        ProviderTestSeam::createProvider(c.path, c.mechanism == nullptr ? nullptr : &mech, e);
    EXPECT_EQ(c.loads, p.is_valid());
    EXPECT_EQ(c.releaseOidSetCalls, fake.releaseOidSetCalls);
    if (c.loads) {
      EXPECT_EQ(0u, e.getMajor());
      EXPECT_EQ(c.assigned, dotted(p->getAssignedMechs()));
    } else {
      // A load that fails over mechanisms reports a GSS-API status, unlike a missing entry point
      // or file, which reports a text message.
      EXPECT_EQ(static_cast<std::uint32_t>(GSS_S_FAILURE), e.getMajor());
      EXPECT_EQ(Error::GSSAPIMessage, e.getMessageType());
      if (c.mechanism != nullptr && *c.mechanism != '\0') {
        ASSERT_NE(nullptr, e.getMechanism());
        EXPECT_TRUE(e.getMechanism()->equals(mech));
      }
    }
  }

  // A required entry point missing fails the load and names the function.
  {
    // Uses a fake built without gss_verify_mic. The name of the function must appear in the
    // formatted error, since it is the only hint at what the library lacks.
    const Oid krb5(kKerberos5, alloc());
    Error e(alloc());
    EXPECT_FALSE(
        ProviderTestSeam::createProvider(FAKE_GSS_LIBRARY_WITHOUT_VERIFY_MIC, &krb5, e).is_valid());
    EXPECT_EQ(static_cast<std::uint32_t>(GSS_S_FAILURE), e.getMajor());
    EXPECT_EQ(Error::TextMessage, e.getMessageType());
    EXPECT_NE(std::string::npos, format(e).find("gss_verify_mic")) << format(e);
  }
  // No library at the path: the loader's text.
  {
    // No mechanism is given here, so the message must come from the loader and name the path.
    Error e(alloc());
    EXPECT_FALSE(ProviderTestSeam::createProvider("/nonexistent/libgss.so", nullptr, e).is_valid());
    EXPECT_EQ(Error::TextMessage, e.getMessageType());
    EXPECT_NE(std::string::npos, format(e).find("/nonexistent/libgss.so")) << format(e);
  }
  // No path at all.
  {
    const Oid krb5(kKerberos5, alloc());
    Error e(alloc());
    EXPECT_FALSE(ProviderTestSeam::createProvider("", &krb5, e).is_valid());
    EXPECT_EQ(static_cast<std::uint32_t>(GSS_S_FAILURE), e.getMajor());
    // A null path must fail just as the empty one does, without being dereferenced.
    EXPECT_FALSE(ProviderTestSeam::createProvider(nullptr, &krb5, e).is_valid());
  }
  // Status texts: messages joined; the failure status is "unspecified".
  {
    FakeGssControl& fake = control(kFull);
    fake = FakeGssControl();
    // Makes the fake return two messages for one status, so the provider has to loop and join them
    // with a comma.
    fake.displayMessages = 2;
    const Oid krb5(kKerberos5, alloc());
    Error e(alloc());
    viz::smart_ptr<Provider> p = ProviderTestSeam::createProvider(kFull, &krb5, e);
    ASSERT_TRUE(p.is_valid());
    viz::string s(alloc());
    p->getDisplayStatusMinor(&krb5, 5, s);
    EXPECT_STREQ("fake minor 5 part 1, fake minor 5 part 2", s.c_str());
    fake.displayMessages = 1;
    // GSS_S_FAILURE is expected as the plain word "unspecified", not as the fake's own text for
    // that code.
    p->getDisplayStatusMajor(&krb5, GSS_S_FAILURE, s);
    EXPECT_STREQ("unspecified", s.c_str());
    p->getDisplayStatusMajor(&krb5, GSS_S_BAD_NAME, s);
    // GSS_S_BAD_NAME is routine error 2, and 2 << 16 = 131072 is the number in the fake's text.
    EXPECT_STREQ("fake major 131072 part 1", s.c_str());
    // Two buffers for the joined minor text plus one for each major text: 2 + 1 + 1 = 4. The
    // "unspecified" answer therefore costs a library call too.
    EXPECT_EQ(fake.releaseBufferCalls, 4);
    EXPECT_EQ(0, fake.liveHandles);
  }
}

// ---- The manager over the fake: gates, names, credentials, contexts ----

TEST(GssFakeScenario, DISABLED_ManagerOverTheFake) {
  FakeGssControl& fake = control(kFull);
  fake = FakeGssControl();
  // With only Kerberos 5 on offer, SPNEGO is a mechanism the manager does not provide, which the
  // gate checks below rely on.
  fake.mechMode = FakeGssControl::Kerberos5Only;
  const char* const paths[] = {kFull};
  // Has to come before the first getInstance, which makes the manager and loads its provider from
  // these paths.
  ProviderTestSeam::setLibraryPaths(paths, 1);
  Manager& manager = Manager::getInstance();
  ASSERT_TRUE(manager.getProvider().is_valid());
  EXPECT_EQ(std::vector<std::string>{kKerberos5}, dotted(manager.getProvidedMechanisms(alloc())));

  const Oid krb5(kKerberos5, alloc());
  const Oid spnego(kSpnego, alloc());
  const Oid hostBased(kHostBased, alloc());
  const viz::string spn("zyr@localhost", alloc());

  // Mechanism gates.
  {
    Error e(alloc());
    // A refusal at the gate is silent: the library is not called and the error stays a
    // NullMessage, as the two checks after these calls show.
    EXPECT_FALSE(manager.createInitiatorContext(viz::smart_ptr<Name>(), spnego, 0, e).is_valid());
    EXPECT_FALSE(manager.createNameFromServicePrincipalName(spn, hostBased, spnego, e).is_valid());
    EXPECT_EQ(0, fake.importNameCalls);
    EXPECT_EQ(Error::NullMessage, e.getMessageType());
    // The same call with Kerberos 5 succeeds, so it was the mechanism and not the empty target
    // name that was refused above.
    EXPECT_TRUE(manager.createInitiatorContext(viz::smart_ptr<Name>(), krb5, 0, e).is_valid());
    // The acceptor side has no gate.
    EXPECT_TRUE(manager.createAcceptorContext(viz::smart_ptr<Credential>(), spnego, e).is_valid());
  }
  struct SetCase {
    const char* name;
    std::vector<const char*> oids;
    // A missing set is a null pointer, as opposed to a set that exists but holds nothing.
    bool missing;
    int calls;  // provider calls it makes
  };
  // One provided mechanism is enough to let the request through, and the set is then passed on
  // unfiltered.
  const SetCase setCases[] = {
      {"missing set", {}, true, 0},
      {"empty set", {}, false, 0},
      {"only unprovided", {kSpnego}, false, 0},
      {"unprovided then provided: one call with the whole set", {kSpnego, kKerberos5}, false, 1},
      {"provided", {kKerberos5}, false, 1},
  };
  for (const SetCase& c : setCases) {
    SCOPED_TRACE(c.name);
    OidSetPtr set;
    if (!c.missing) {
      set = Oid::createSet(alloc());
      for (const char* oid : c.oids) set->push_back(Oid(oid, alloc()));
    }
    // The counter runs on across cases, so each case compares against its own starting value.
    const int before = fake.acquireCredCalls;
    Error e(alloc());
    viz::smart_ptr<Credential> cred = manager.createCredential(emptyName(), -1, set, GSS_C_ACCEPT, e);
    EXPECT_EQ(c.calls, fake.acquireCredCalls - before);
    EXPECT_EQ(c.calls != 0, cred.is_valid());
    if (c.calls != 0) {
      // For the mixed case the library must see 2 mechanisms, although only one of them is
      // provided.
      EXPECT_EQ(c.oids.size(), fake.lastAcquireMechCount);
    }
  }
  // Each credential went out of scope at the end of its iteration, so acquisitions and releases
  // must balance here.
  EXPECT_EQ(fake.acquireCredCalls, fake.releaseCredCalls);

  // Names: a copy carries no handle; both destroyed, the handle goes back once.
  {
    Error e(alloc());
    viz::smart_ptr<Name> name = manager.createNameFromServicePrincipalName(spn, hostBased, krb5, e);
    ASSERT_TRUE(name.is_valid());
    EXPECT_EQ(1, fake.importNameCalls);
    {
      viz::smart_ptr<Name> copy;
      new (copy, alloc()) Name(*name);
      // If the copy shared the handle, destroying both names would release it twice.
      EXPECT_EQ(GSS_C_NO_NAME, copy->getNameHandle());
      EXPECT_EQ("zyr@localhost", textOf(*copy));
    }
    // The copy is gone by now and must not have released anything; the original still owns the
    // handle.
    EXPECT_EQ(0, fake.releaseNameCalls);
    name.reset();
    EXPECT_EQ(1, fake.releaseNameCalls);
  }
  {
    // The library refuses the text: its status, with the mechanism.
    Error e(alloc());
    EXPECT_FALSE(manager
                     .createNameFromServicePrincipalName(viz::string("bad", alloc()), hostBased,
                                                         krb5, e)
                     .is_valid());
    EXPECT_EQ(static_cast<std::uint32_t>(GSS_S_BAD_NAME), e.getMajor());
    EXPECT_EQ(7u, e.getMinor());
    // Both codes are repeated in brackets after their texts, and the texts themselves come from
    // the library because the mechanism is known.
    EXPECT_EQ("Kerberos error. Major: \"fake major 131072 part 1 [131072]\", "
              "minor: \"fake minor 7 part 1 [7]\"",
              format(e));
  }

  // A credential's name: text and type from the library, handle owned.
  {
    Error e(alloc());
    viz::smart_ptr<Credential> cred =
        manager.createCredential(emptyName(), -1, setOf(krb5), GSS_C_ACCEPT, e);
    ASSERT_TRUE(cred.is_valid());
    // Taken before getName so that the set handed out during that one lookup can be counted on its
    // own.
    const int releasedSets = fake.releaseOidSetCalls;
    viz::smart_ptr<Name> name = cred->getName(e);
    ASSERT_TRUE(name.is_valid());
    EXPECT_EQ(releasedSets + 1, fake.releaseOidSetCalls);
    EXPECT_NE(GSS_C_NO_NAME, name->getNameHandle());
    EXPECT_EQ("fake/principal@FAKE", textOf(*name));
    viz::smart_ptr<Oid> type;
    name->getNameType(type);
    ASSERT_TRUE(type.is_valid());
    // This is the Kerberos 5 principal name type, so the type has to come from the library too and
    // not be assumed.
    EXPECT_TRUE(type->equals("1.2.840.113554.1.2.2.1"));
  }

  // Initiator: flags reach the library; continue-needed is success with major 1.
  {
    Error e(alloc());
    viz::smart_ptr<Context> ctx =
        manager.createInitiatorContext(viz::smart_ptr<Name>(), krb5, 12345, e);
    ASSERT_TRUE(ctx.is_valid());
    EXPECT_EQ(0u, ctx->getFlags());
    // No round has run yet, so there is no context handle and the query must fail without reaching
    // the library.
    EXPECT_FALSE(ctx->isEstablished(e));
    EXPECT_EQ(static_cast<std::uint32_t>(GSS_S_CALL_INACCESSIBLE_READ), e.getMajor());
    ctx->requestMutualAuth(true);
    ctx->requestReplayDet(true);
    ctx->requestConf(true);
    ctx->requestInteg(true);
    // Passing false must add nothing, which is why the delegation flag is absent from the expected
    // flags below.
    ctx->requestCredDeleg(false);
    void* out = nullptr;
    std::size_t outLength = 0;
    ASSERT_TRUE(ctx->initSecContext(nullptr, 0, out, outLength, e));
    // An initiator's first call has no peer token, and the library must receive none rather than
    // an empty buffer.
    EXPECT_FALSE(fake.lastInitHadInput);
    EXPECT_EQ(static_cast<OM_uint32>(GSS_C_MUTUAL_FLAG | GSS_C_REPLAY_FLAG | GSS_C_CONF_FLAG |
                                     GSS_C_INTEG_FLAG),
              fake.lastInitFlags);
    EXPECT_EQ(static_cast<std::uint32_t>(GSS_S_CONTINUE_NEEDED), e.getMajor());
    // The token is raw bytes without a terminator, so length and content are checked separately.
    ASSERT_EQ(6u, outLength);
    EXPECT_EQ(0, std::memcmp(out, "init-1", 6));
    // Output tokens belong to the caller and come from the authentication allocator, so they go
    // back to the same one.
    alloc().deallocate(out);
    // out still holds the freed address here; initSecContext resets it before use, and since the
    // last round has no token it stays null.
    ASSERT_TRUE(ctx->initSecContext("reply", 5, out, outLength, e));
    EXPECT_TRUE(fake.lastInitHadInput);
    EXPECT_EQ(0u, e.getMajor());
    EXPECT_EQ(nullptr, out);
    EXPECT_EQ(0u, outLength);
    EXPECT_TRUE(ctx->isEstablished(e));
  }
  // Only this context ever ran a round. Those made in the gate checks had no handle, so their
  // destruction must not add to the count.
  EXPECT_EQ(1, fake.deleteContextCalls);

  // Acceptor: continue-needed is success for Kerberos 5, failure for SPNEGO.
  fake.acceptMajor = GSS_S_CONTINUE_NEEDED;
  // Both passes use a Kerberos 5 credential, so the mechanism given to the context is the only
  // difference between them.
  for (const Oid* mech : {&krb5, &spnego}) {
    const bool isKerberos = mech == &krb5;
    SCOPED_TRACE(isKerberos ? "Kerberos 5" : "SPNEGO");
    Error e(alloc());
    viz::smart_ptr<Credential> cred =
        manager.createCredential(emptyName(), -1, setOf(krb5), GSS_C_ACCEPT, e);
    ASSERT_TRUE(cred.is_valid());
    viz::smart_ptr<Context> ctx = manager.createAcceptorContext(cred, *mech, e);
    ASSERT_TRUE(ctx.is_valid());
    // Deliberately odd starting values: they prove that a refused call resets both outputs instead
    // of leaving them alone.
    void* out = reinterpret_cast<void*>(1);
    std::size_t outLength = 9;
    const int accepts = fake.acceptCalls;
    EXPECT_FALSE(ctx->acceptSecContext(nullptr, 0, out, outLength, e));
    // A non-null pointer with length 0 is as empty as a null one.
    EXPECT_FALSE(ctx->acceptSecContext("x", 0, out, outLength, e));
    // Neither refusal may have reached the library.
    EXPECT_EQ(accepts, fake.acceptCalls);
    EXPECT_EQ(static_cast<std::uint32_t>(GSS_S_CALL_INACCESSIBLE_READ), e.getMajor());
    EXPECT_EQ(nullptr, out);
    EXPECT_EQ(0u, outLength);
    const int namesReleased = fake.releaseNameCalls;
    // The context's own credential stays alive through the call, so the one release counted below
    // belongs to the delegated credential.
    const int credsReleased = fake.releaseCredCalls;
    EXPECT_EQ(isKerberos, ctx->acceptSecContext("token", 5, out, outLength, e));
    // The source name and delegated credential go back on every path.
    EXPECT_EQ(namesReleased + 1, fake.releaseNameCalls);
    EXPECT_EQ(credsReleased + 1, fake.releaseCredCalls);
    if (isKerberos) {
      ASSERT_EQ(6u, outLength);
      EXPECT_EQ(0, std::memcmp(out, "accept", 6));
      alloc().deallocate(out);
      // Success here only means that the round went well; the context is not open while another
      // token is expected.
      EXPECT_FALSE(ctx->isEstablished(e));
    } else {
      // The caller sees the library's own status, major 1, although the round is reported as
      // failed.
      EXPECT_EQ(static_cast<std::uint32_t>(GSS_S_CONTINUE_NEEDED), e.getMajor());
      EXPECT_EQ(nullptr, out);
    }
    // Works after the refused SPNEGO round too, because the context handle is kept until the
    // context is destroyed.
    viz::smart_ptr<Name> source = ctx->getSrcName(e);
    ASSERT_TRUE(source.is_valid());
    // The source name is rebuilt from text, so it carries no library handle.
    EXPECT_EQ(GSS_C_NO_NAME, source->getNameHandle());
    EXPECT_EQ("fake/principal@FAKE", textOf(*source));
  }
  // The library cannot show a name: no name results, and the handles the
  // library handed out before the failing step still go back to it.
  fake.failDisplayName = true;
  fake.acceptMajor = GSS_S_COMPLETE;
  {
    Error e(alloc());
    viz::smart_ptr<Credential> cred =
        manager.createCredential(emptyName(), -1, setOf(krb5), GSS_C_ACCEPT, e);
    ASSERT_TRUE(cred.is_valid());
    const int namesReleased = fake.releaseNameCalls;
    EXPECT_FALSE(cred->getName(e).is_valid());
    EXPECT_EQ(static_cast<std::uint32_t>(GSS_S_BAD_NAME), e.getMajor());
    EXPECT_EQ(3u, e.getMinor());
    // A credential's name lookup reports its failure without a mechanism, whereas getSrcName below
    // records the context's.
    EXPECT_EQ(nullptr, e.getMechanism());
    // The name was handed out before the display step failed, so it has to be released exactly
    // once.
    EXPECT_EQ(namesReleased + 1, fake.releaseNameCalls);

    viz::smart_ptr<Context> ctx = manager.createAcceptorContext(cred, krb5, e);
    void* out = nullptr;
    std::size_t outLength = 0;
    ASSERT_TRUE(ctx->acceptSecContext("token", 5, out, outLength, e));
    alloc().deallocate(out);
    // With GSS_S_COMPLETE the context is open, so the failure that follows can only come from
    // displaying the name.
    EXPECT_TRUE(ctx->isEstablished(e));
    EXPECT_FALSE(ctx->getSrcName(e).is_valid());
    EXPECT_EQ(static_cast<std::uint32_t>(GSS_S_BAD_NAME), e.getMajor());
    ASSERT_NE(nullptr, e.getMechanism());
    EXPECT_TRUE(e.getMechanism()->equals(krb5));
  }
  fake.failDisplayName = false;

  // Every handle and buffer the fake handed out came back.
  EXPECT_EQ(0, fake.liveHandles);
}

// ---- The host-name list: shared, swapped under a lock ----

TEST(GssFakeScenario, DISABLED_HostnameList) {
  const char* const paths[] = {kFull};
  ProviderTestSeam::setLibraryPaths(paths, 1);
  Manager& manager = Manager::getInstance();
  // No list exists until one is set; the manager does not make an empty one.
  EXPECT_FALSE(manager.getHostnames().is_valid());

  HostnameListPtr hosts;
  new (hosts, alloc()) viz::vector<viz::string>(alloc());
  hosts->push_back(viz::string("db1.example", alloc()));
  manager.setHostnames(hosts);
  // The caller's vector itself, not a copy.
  EXPECT_EQ(hosts.get(), manager.getHostnames().get());

  // A reader never holds a released list while another thread replaces it.
  std::atomic<bool> stop{false};
  std::thread reader([&] {
    while (!stop.load()) {
      // Taking its own reference is what keeps the list alive while the other thread swaps in a
      // new one.
      HostnameListPtr seen = manager.getHostnames();
      ASSERT_TRUE(seen.is_valid());
      ASSERT_EQ(1u, seen->size());
      // "db1.example", "db2.example" and "db3.example" all have 11 characters, so the check holds
      // whichever list the reader happens to see.
      EXPECT_EQ(11u, (*seen)[0].size());
    }
  });
  // Many quick swaps raise the chance that a read falls into the middle of a replacement.
  for (int i = 0; i < 2000; ++i) {
    HostnameListPtr next;
    new (next, alloc()) viz::vector<viz::string>(alloc());
    next->push_back(viz::string(i % 2 == 0 ? "db2.example" : "db3.example", alloc()));
    manager.setHostnames(next);
  }
  // Must come before join, because the reader loops until it sees the flag.
  stop.store(true);
  reader.join();
}

// ---- A failure traced while the manager is being made ----

TEST(GssFakeScenario, DISABLED_TracedFailureWhileTheManagerIsMade) {
  // A library without Kerberos 5 fails with a GSS-API status whose texts
  // would ask the manager for its provider; with error tracing on, that
  // must not start making a second manager.
  FakeGssControl& fake = control(kFull);
  fake = FakeGssControl();
  fake.mechMode = FakeGssControl::WithoutKerberos5;
  // The same library twice gives two attempts, hence two indicate calls and two traced errors
  // below, but a single final failure message.
  const char* const paths[] = {kFull, kFull};
  ProviderTestSeam::setLibraryPaths(paths, 2);
  // Installed before getInstance, since the errors of interest are traced while that call is
  // running.
  testsupport::TraceRecorder trace(Diagnose::Trace_Error);
  Manager& manager = Manager::getInstance();
  EXPECT_FALSE(manager.getProvider().is_valid());
  EXPECT_EQ(2, fake.indicateCalls);
  // 851968 is GSS_S_FAILURE, 13 << 16. Its text comes from the built-in table, as no provider is
  // available yet, and the minor text is empty for the same reason.
  EXPECT_EQ(2u, trace.count("Kerberos: Error during initialization of GSS; Major: "
                            "\"Miscellaneous failure [851968]\", minor: \" []\""))
      << trace.text();
  EXPECT_EQ(1u, trace.count("Failed to initialize Kerberos!"));
  // A failed start is final: asking again returns the same manager, and the unchanged indicate
  // count below shows that no new load was tried.
  EXPECT_EQ(&manager, &Manager::getInstance());
  EXPECT_EQ(2, fake.indicateCalls);
}

}  // namespace
}  // namespace GSS
}  // namespace Authentication
