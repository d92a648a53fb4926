// The binding over the system's GSS-API library, and over no library at
// all. The manager is created once per process and never resets, so each
// scenario runs in a process of its own (GssProcess.* starts them).

#include <dlfcn.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Authentication/Common/Allocator.hpp"
#include "Authentication/GSS/Context.hpp"
#include "Authentication/GSS/Credential.hpp"
#include "Authentication/GSS/Error.hpp"
#include "Authentication/GSS/Manager.hpp"
#include "Authentication/GSS/Name.hpp"
#include "Authentication/GSS/Oid.hpp"
#include "Authentication/GSS/Provider.hpp"
#include "testsupport/Authentication/GssHelpers.hpp"
#include "testsupport/Authentication/TraceRecorder.hpp"
#include "testsupport/ChildProcess.hpp"

namespace Authentication {
namespace GSS {
namespace {
// Named apart: the file compiles in one unit with other tests of its
// executable, whose helpers have the same short names.
namespace librarytest {

using testsupport::dotted;
using testsupport::format;

const char* const kKerberos5 = "1.2.840.113554.1.2.2";
const char* const kSpnego = "1.3.6.1.5.5.2";
const char* const kHostBased = "1.2.840.113554.1.2.1.4";
// Used in two roles: as the text to count in the trace when a library fails to load, and as the
// subject that replaces the usual "Kerberos error. " prefix in the last block of the second
// scenario.
const char* const kInitFailure = "Kerberos: Error during initialization of GSS; ";

viz::allocator& alloc() { return Authentication::getAllocator(); }

// Indexes are checked against the count the seam reports, so a build with fewer paths gives an
// empty string instead of a read past the end of the array.
std::string builtinPath(std::size_t i) {
  const char* const* paths = nullptr;
  const std::size_t n = ProviderTestSeam::getBuiltinLibraryPaths(&paths);
  return i < n ? paths[i] : "";
}

// The scenario carries the DISABLED_ prefix, so GoogleTest skips it in an ordinary run and it
// executes only when started from here. A failure inside it surfaces as a non-zero result.
TEST(GssProcess, RealLibrary) {
  EXPECT_EQ(0, testsupport::runTestInOwnProcess("GssScenario.DISABLED_RealLibrary"));
}
TEST(GssProcess, OnlyTheTwoFixedPaths) {
  EXPECT_EQ(0, testsupport::runTestInOwnProcess("GssScenario.DISABLED_OnlyTheTwoFixedPaths"));
}

// ---- The system's library, found through the build's multiarch path ----

std::string libraryStatusText(OM_uint32 status, int type, const Oid& mech) {
  // Index 2 is the path the scenario asserts to exist, so the reference texts come from the same
  // library file that the manager is expected to load.
  return testsupport::libraryStatusText(builtinPath(2), status, type, mech);
}

TEST(GssScenario, DISABLED_RealLibrary) {
  // Neither of the first two fixed paths exists here; the third must carry the load.
  ASSERT_NE(0, access(builtinPath(0).c_str(), F_OK));
  ASSERT_NE(0, access(builtinPath(1).c_str(), F_OK));
  ASSERT_EQ(0, access(builtinPath(2).c_str(), F_OK)) << builtinPath(2);

  // This is the first use of the manager in the process, so the library is chosen here. The path
  // checks above come first because they state which candidate can succeed.
  Manager& manager = Manager::getInstance();
  ASSERT_TRUE(manager.getProvider().is_valid());
  // RTLD_NOLOAD loads nothing: it returns a handle only if the library is already in the process,
  // so a non-null result shows that this path was really loaded. It also takes a reference, which
  // the dlclose below gives back.
  void* loaded = dlopen(builtinPath(2).c_str(), RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(nullptr, loaded);

  // SPNEGO ahead of Kerberos 5 exactly when the library implements SPNEGO.
  auto indicate = reinterpret_cast<decltype(&::gss_indicate_mechs)>(dlsym(loaded, "gss_indicate_mechs"));
  auto releaseSet = reinterpret_cast<decltype(&::gss_release_oid_set)>(dlsym(loaded, "gss_release_oid_set"));
  OM_uint32 minor = 0;
  gss_OID_set set = GSS_C_NO_OID_SET;
  // The library is asked directly which mechanisms it has, and the expected list is built from the
  // answer, so the check holds whether or not SPNEGO is among them.
  ASSERT_EQ(GSS_S_COMPLETE, indicate(&minor, &set));
  const Oid spnego(kSpnego, alloc());
  bool hasSpnego = false;
  for (std::size_t i = 0; i < set->count; ++i) hasSpnego |= spnego.equals(&set->elements[i]);
  // The set was allocated by the library and has to go back through the library's own release
  // function, while the handle that function was looked up from is still open.
  releaseSet(&minor, &set);
  dlclose(loaded);
  const std::vector<std::string> expected =
      hasSpnego ? std::vector<std::string>{kSpnego, kKerberos5} : std::vector<std::string>{kKerberos5};
  EXPECT_EQ(expected, dotted(manager.getProvidedMechanisms(alloc())));
  EXPECT_EQ(&manager, &Manager::getInstance());

  // Status texts now come from the library.
  const Oid krb5(kKerberos5, alloc());
  {
    Error e(alloc());
    // GSS_S_FAILURE is routine error 13, and 13 << 16 = 851968. The table's text for this code is
    // "Miscellaneous failure", so "unspecified" shows that the table was not used. A minor of 0
    // prints as empty brackets.
    e.assign(&krb5, GSS_S_FAILURE, 0);
    EXPECT_EQ("Kerberos error. Major: \"unspecified [851968]\", minor: \" []\"", format(e));
  }
  {
    // A status the library describes in two messages.
    const OM_uint32 major = GSS_S_BAD_NAME | GSS_S_DUPLICATE_TOKEN;
    // The status joins a routine error (2 << 16 = 131072) with a supplementary bit (2), giving
    // 131074. Each part has its own message, joined with ", "; the assert on that separator makes
    // sure the case really covers two messages.
    const std::string text = libraryStatusText(major, GSS_C_GSS_CODE, krb5);
    ASSERT_NE(std::string::npos, text.find(", ")) << text;
    Error e(alloc());
    e.assign(&krb5, major, 0);
    EXPECT_EQ("Kerberos error. Major: \"" + text + " [" + std::to_string(major) + "]\", minor: \" []\"",
              format(e));
  }
  {
    Error e(alloc());
    e.assign(&krb5, GSS_S_NO_CRED, 0);
    EXPECT_EQ("Kerberos error. Major: \"" + libraryStatusText(GSS_S_NO_CRED, GSS_C_GSS_CODE, krb5) +
                  " [458752]\", minor: \" []\"",
              format(e));
  }
  {
    // Without a mechanism the table answers, library or not.
    Error e(alloc());
    // Same status as the block above, but with a null mechanism: the expected text is now the
    // fixed table string rather than whatever the library says.
    e.assign(nullptr, GSS_S_NO_CRED, 0);
    EXPECT_EQ("Kerberos error. Major: \"No credentials were supplied [458752]\", minor: \" []\"",
              format(e));
  }
  {
    // A mechanism the provider does not serve leaves the text alone.
    viz::string s("kept", alloc());
    const Oid other("1.2.3.4", alloc());
    // The string is filled beforehand, so an output left untouched can be told apart from one that
    // was cleared.
    manager.getProvider()->getDisplayStatusMajor(&other, GSS_S_BAD_NAME, s);
    EXPECT_STREQ("kept", s.c_str());
  }

  // Names import offline.
  const Oid hostBased(kHostBased, alloc());
  {
    Error e(alloc());
    viz::smart_ptr<Name> name = manager.createNameFromServicePrincipalName(
        viz::string("zyr@localhost", alloc()), hostBased, krb5, e);
    ASSERT_TRUE(name.is_valid()) << format(e);
    EXPECT_EQ(0u, e.getMajor());
    EXPECT_NE(GSS_C_NO_NAME, name->getNameHandle());
    viz::string text(alloc());
    name->toString(text);
    EXPECT_STREQ("zyr@localhost", text.c_str());
    viz::smart_ptr<Oid> type;
    name->getNameType(type);
    ASSERT_TRUE(type.is_valid());
    EXPECT_TRUE(type->equals(hostBased));

    // A copy takes over the text but not the native handle, so the two objects do not share one
    // library name. Code that needs the handle has to use the original.
    const Name copy(*name);
    EXPECT_EQ(GSS_C_NO_NAME, copy.getNameHandle());
    copy.toString(text);
    EXPECT_STREQ("zyr@localhost", text.c_str());
  }
  // Both inputs must end in the bad-name status, 2 << 16 = 131072, with minor 0. A viz::string is
  // built from "" in either case, so the null pointer itself is exercised only by the direct
  // constructor below.
  for (const char* bad : {"", static_cast<const char*>(nullptr)}) {
    Error e(alloc());
    viz::smart_ptr<Name> name = manager.getProvider()->createNameFromServicePrincipalName(
        viz::string(bad == nullptr ? "" : bad, alloc()), hostBased, krb5, e);
    EXPECT_FALSE(name.is_valid());
    EXPECT_EQ(131072u, e.getMajor());
    EXPECT_EQ(0u, e.getMinor());
    ASSERT_NE(nullptr, e.getMechanism());
    EXPECT_TRUE(e.getMechanism()->equals(krb5));
    // A constructor cannot return a failure, so the outcome is reported through the error
    // argument. The object still exists and must answer with an empty text and no type.
    NameGSSAPI direct(bad, hostBased, krb5, e);
    EXPECT_EQ(131072u, e.getMajor());
    viz::string text(alloc());
    direct.toString(text);
    EXPECT_STREQ("", text.c_str());
    viz::smart_ptr<Oid> type;
    direct.getNameType(type);
    EXPECT_FALSE(type.is_valid());
  }

  // The gate: a mechanism the library does not provide gives nothing and
  // leaves the error alone.
  {
    const Oid unprovided("1.2.3.4", alloc());
    Error e(alloc());
    // The error starts with recognisable values, a bad-mech major and minor 9, so a write by
    // either refused call, even one that merely resets it, would show in the checks below.
    e.assign(nullptr, GSS_S_BAD_MECH, 9);
    EXPECT_FALSE(manager.createInitiatorContext(viz::smart_ptr<Name>(), unprovided, 0, e).is_valid());
    EXPECT_FALSE(manager
                     .createNameFromServicePrincipalName(viz::string("zyr@localhost", alloc()),
                                                         hostBased, unprovided, e)
                     .is_valid());
    EXPECT_EQ(static_cast<std::uint32_t>(GSS_S_BAD_MECH), e.getMajor());
    EXPECT_EQ(9u, e.getMinor());
  }
}

// ---- Only the two fixed paths of other systems: no library, no provider ----

struct ErrorCase {
  const char* name;
  bool text;            // the text form of assign
  // Null passes no mechanism at all, while "" passes a real Oid object built from an empty string.
  const char* mechanism;
  OM_uint32 major;
  OM_uint32 minor;
  // A null message is a case of its own: the row expects the error to produce no text, so the
  // fallback word "unchanged" comes back.
  const char* message;  // for the text form
  const char* expected;
};

// The table text depends on the routine-error field, bits 16 to 23 of the major: 17 << 16 =
// 1114112 selects entry 17. With that field 0 but other bits set, the text is "Success"; with the
// whole major 0, text and number are both empty. Codes with the top bit set print twice, unsigned
// and signed: 0x80000001 gives 2147483649/-2147483647.
const ErrorCase kTableCases[] = {
    {"failure", false, nullptr, GSS_S_FAILURE, 0, nullptr,
     "Kerberos error. Major: \"Miscellaneous failure [851968]\", minor: \" []\""},
    {"failure with Kerberos 5, no provider", false, kKerberos5, GSS_S_FAILURE, 0, nullptr,
     "Kerberos error. Major: \"Miscellaneous failure [851968]\", minor: \" []\""},
    {"empty mechanism", false, "", GSS_S_BAD_NAME, 0, nullptr,
     "Kerberos error. Major: \"An invalid name was supplied [131072]\", minor: \" []\""},
    {"text", true, nullptr, 0, 0, "abc",
     "Kerberos error. Major: \"Miscellaneous failure [851968]\", minor: \"abc []\""},
    {"null text", true, nullptr, 0, 0, nullptr, "unchanged"},
    {"bad mech", false, nullptr, 0x10000, 0, nullptr,
     "Kerberos error. Major: \"An unsupported mechanism was requested [65536]\", minor: \" []\""},
    {"minor beyond the signed range", false, nullptr, GSS_S_FAILURE, 0x80000001u, nullptr,
     "Kerberos error. Major: \"Miscellaneous failure [851968]\", minor: \" [2147483649/-2147483647]\""},
    {"major with the top bit", false, nullptr, 0x80000000u, 0, nullptr,
     "Kerberos error. Major: \"Success [2147483648/-2147483648]\", minor: \" []\""},
    {"only supplementary bits", false, nullptr, GSS_S_CONTINUE_NEEDED, 0, nullptr,
     "Kerberos error. Major: \"Success [1]\", minor: \" []\""},
    {"only a minor", false, nullptr, 0, 7, nullptr,
     "Kerberos error. Major: \" []\", minor: \" [7]\""},
    {"routine 16 has no text", false, nullptr, 16u << 16, 0, nullptr,
     "Kerberos error. Major: \" [1048576]\", minor: \" []\""},
    {"routine 17", false, nullptr, 17u << 16, 0, nullptr,
     "Kerberos error. Major: \"The requested credential element already exists [1114112]\", minor: \" []\""},
    {"routine 18", false, nullptr, 18u << 16, 0, nullptr,
     "Kerberos error. Major: \"The provided name was not a Mechanism Name [1179648]\", minor: \" []\""},
    {"routine 19 has no row", false, nullptr, 19u << 16, 0, nullptr,
     "Kerberos error. Major: \" [1245184]\", minor: \" []\""},
};

TEST(GssScenario, DISABLED_OnlyTheTwoFixedPaths) {
  const char* const* builtin = nullptr;
  ASSERT_GE(ProviderTestSeam::getBuiltinLibraryPaths(&builtin), 2u);
  // The path list has to be cut before the first getInstance call, because the manager is created
  // once and would otherwise already have tried the third path.
  ProviderTestSeam::setLibraryPaths(builtin, 2);

  // The recorder must exist before the manager does, since the messages checked below are written
  // while the manager is being created.
  testsupport::TraceRecorder trace(Diagnose::Trace_Debug);
  Manager& manager = Manager::getInstance();
  EXPECT_FALSE(manager.getProvider().is_valid());
  // One message for each of the two paths tried, then a single closing message for the failure as
  // a whole.
  EXPECT_EQ(2u, trace.count(kInitFailure)) << trace.text();
  EXPECT_EQ(1u, trace.count("Failed to initialize Kerberos!")) << trace.text();
  // The loader's text of the second attempt, as a text message.
  EXPECT_NE(std::string::npos, trace.text().find(std::string(kInitFailure) +
                                                 "Major: \"Miscellaneous failure [851968]\", "
                                                 "minor: \"" + builtin[1]))
      << trace.text();

  // Never loaded again.
  trace.clear();
  EXPECT_EQ(&manager, &Manager::getInstance());
  EXPECT_EQ("", trace.text());

  EXPECT_FALSE(manager.getProvidedMechanisms(alloc()).is_valid());
  const Oid krb5(kKerberos5, alloc());
  Error e(alloc());
  EXPECT_FALSE(manager.createInitiatorContext(viz::smart_ptr<Name>(), krb5, 0, e).is_valid());
  EXPECT_FALSE(manager.createAcceptorContext(viz::smart_ptr<Credential>(), krb5, e).is_valid());
  EXPECT_FALSE(
      manager.createCredential(testsupport::emptyName(), -1, testsupport::setOf(krb5), GSS_C_INITIATE, e)
          .is_valid());
  // The count covers everything since the trace was cleared: of the four calls without a provider,
  // exactly one reports it. The error also stays at 0, so callers must test the returned pointer
  // and not rely on the error.
  EXPECT_EQ(1u, trace.count("no provider!"));
  EXPECT_EQ(0u, e.getMajor());

  // Objects made without the manager find no library: every operation
  // fails with the call-inaccessible status and no mechanism.
  {
    Error error(alloc());
    // Construction goes through without a library; the failure appears only when an operation is
    // called.
    ContextGSSAPI initiator(viz::smart_ptr<Name>(), krb5, 0, error);
    ContextGSSAPI acceptor(viz::smart_ptr<Credential>(), krb5, error);
    void* out = nullptr;
    std::size_t outLength = 0;
    const auto expectInaccessible = [&error] {
      EXPECT_EQ(static_cast<std::uint32_t>(GSS_S_CALL_INACCESSIBLE_READ), error.getMajor());
      EXPECT_EQ(nullptr, error.getMechanism());
      // Resetting after each check keeps a status left by one operation from satisfying the check
      // of the next.
      error.assign(nullptr, 0, 0);
    };
    EXPECT_FALSE(initiator.initSecContext(nullptr, 0, out, outLength, error));
    expectInaccessible();
    EXPECT_FALSE(acceptor.acceptSecContext("t", 1, out, outLength, error));
    expectInaccessible();
    EXPECT_FALSE(initiator.isEstablished(error));
    expectInaccessible();
    EXPECT_FALSE(acceptor.getSrcName(error).is_valid());
    expectInaccessible();
  }

  // Without a provider every text comes from the routine-error table.
  for (const ErrorCase& c : kTableCases) {
    SCOPED_TRACE(c.name);
    Error error(alloc());
    // The Oid is built for every row so that it outlives the assign and format calls, but its
    // address is passed on only when the row names a mechanism.
    const Oid mech(c.mechanism == nullptr ? "" : c.mechanism, alloc());
    const Oid* mp = c.mechanism == nullptr ? nullptr : &mech;
    if (c.text) {
      // The text form takes no status code: the major becomes the general failure, 851968, and the
      // message takes the place of the minor text.
      error.assign(mp, c.message);
    } else {
      error.assign(mp, c.major, c.minor);
    }
    EXPECT_EQ(c.expected, format(error, "unchanged"));
  }
  {
    // Above 18 the previous major text stays.
    Error error(alloc());
    error.assign(nullptr, 18u << 16, 0);
    // The result is dropped, but the call matters: the text for 18 is produced once before 19 is
    // assigned. The second result then pairs the old text with the new number, 19 << 16 = 1245184.
    format(error);
    error.assign(nullptr, 19u << 16, 0);
    EXPECT_EQ("Kerberos error. Major: \"The provided name was not a Mechanism Name [1245184]\", "
              "minor: \" []\"",
              format(error));
  }
  {
    // Tracing with a subject replaces the prefix for good.
    Error error(alloc());
    error.assign(nullptr, GSS_S_FAILURE, 0);
    // The call is made for its side effect on the error: the later format call, which is given no
    // subject, must still begin with this one.
    error.trace(Diagnose::Trace_Error, kInitFailure, __FILE__, __LINE__);
    EXPECT_EQ(std::string(kInitFailure) + "Major: \"Miscellaneous failure [851968]\", minor: \" []\"",
              format(error));
  }
}

}  // namespace librarytest
}  // namespace
}  // namespace GSS
}  // namespace Authentication
