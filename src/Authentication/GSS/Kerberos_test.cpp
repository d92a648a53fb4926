// The binding against a real KDC: a private realm on loopback
// (testsupport::KerberosRealm), with the system's GSS-API library. Runs in
// a process of its own (the manager never resets, and the realm's
// environment must be set before the library first reads it). A KDC that
// cannot start fails the test.

#include <gtest/gtest.h>

#include <string>

#include "Authentication/Common/Allocator.hpp"
#include "Authentication/GSS/Context.hpp"
#include "Authentication/GSS/Credential.hpp"
#include "Authentication/GSS/Error.hpp"
#include "Authentication/GSS/Manager.hpp"
#include "Authentication/GSS/Name.hpp"
#include "Authentication/GSS/Oid.hpp"
#include "Authentication/GSS/Provider.hpp"
#include "testsupport/Authentication/GssHelpers.hpp"
#include "testsupport/Authentication/KerberosRealm.hpp"
#include "testsupport/ChildProcess.hpp"
#include "viz/base/allocator.hpp"

namespace Authentication {
namespace GSS {
namespace {
// Named apart: the file compiles in one unit with other tests of its
// executable, whose helpers have the same short names.
namespace kerberostest {

using testsupport::emptyName;
using testsupport::format;
using testsupport::setOf;
using testsupport::textOf;

const char* const kKerberos5 = "1.2.840.113554.1.2.2";
const char* const kHostBased = "1.2.840.113554.1.2.1.4";
const char* const kPrincipalType = "1.2.840.113554.1.2.2.1";

viz::allocator& alloc() { return Authentication::getAllocator(); }

TEST(GssKdcProcess, ExchangeWithARealKdc) {
  EXPECT_EQ(0, testsupport::runTestInOwnProcess("GssKdcScenario.DISABLED_ExchangeWithARealKdc"));
}

// Drives both contexts token by token until both are open; false when a
// round fails or it takes more than a few rounds.
bool exchange(Context& initiator, Context& acceptor, Error& e, OM_uint32* firstInitMajor) {
  void* token = nullptr;
  std::size_t tokenLength = 0;
  bool initiatorDone = false;
  bool acceptorDone = false;
  for (int round = 0; round < 5 && !(initiatorDone && acceptorDone); ++round) {
    void* out = nullptr;
    std::size_t outLength = 0;
    if (!initiatorDone) {
      const bool ok = initiator.initSecContext(token, tokenLength, out, outLength, e);
      if (token != nullptr) alloc().deallocate(token);
      token = nullptr;
      if (!ok) return false;
      if (round == 0) *firstInitMajor = e.getMajor();
      initiatorDone = e.getMajor() == GSS_S_COMPLETE;
      token = out;
      tokenLength = outLength;
    }
    if (token != nullptr && tokenLength != 0) {
      out = nullptr;
      outLength = 0;
      const bool ok = acceptor.acceptSecContext(token, tokenLength, out, outLength, e);
      alloc().deallocate(token);
      token = nullptr;
      if (!ok) return false;
      acceptorDone = acceptor.isEstablished(e);
      if (outLength == 0) {
        if (out != nullptr) alloc().deallocate(out);
        out = nullptr;
      }
      token = out;
      tokenLength = outLength;
    } else if (token != nullptr) {
      alloc().deallocate(token);
      token = nullptr;
    }
  }
  if (token != nullptr) alloc().deallocate(token);
  return initiatorDone && acceptorDone && initiator.isEstablished(e);
}

TEST(GssKdcScenario, DISABLED_ExchangeWithARealKdc) {
  testsupport::KerberosRealm realm;
  ASSERT_TRUE(realm.start()) << realm.error();

  Manager& manager = Manager::getInstance();
  ASSERT_TRUE(manager.getProvider().is_valid());
  const Oid krb5(kKerberos5, alloc());
  const Oid hostBased(kHostBased, alloc());

  // No ticket cache yet: the library's no-credentials status and its text.
  {
    Error e(alloc());
    EXPECT_FALSE(
        manager.createCredential(emptyName(), -1, setOf(krb5), GSS_C_INITIATE, e).is_valid());
    EXPECT_EQ(static_cast<std::uint32_t>(GSS_S_NO_CRED), e.getMajor());
    EXPECT_NE(0u, e.getMinor());
    ASSERT_NE(nullptr, e.getMechanism());
    EXPECT_TRUE(e.getMechanism()->equals(krb5));
    const char* const* paths = nullptr;
    ProviderTestSeam::getBuiltinLibraryPaths(&paths);
    const std::string major =
        testsupport::libraryStatusText(paths[2], GSS_S_NO_CRED, GSS_C_GSS_CODE, krb5);
    const std::string minor =
        testsupport::libraryStatusText(paths[2], e.getMinor(), GSS_C_MECH_CODE, krb5);
    ASSERT_FALSE(minor.empty());
    std::string minorCode = std::to_string(e.getMinor());
    if ((e.getMinor() & 0x80000000u) != 0) {
      minorCode += "/" + std::to_string(static_cast<std::int32_t>(e.getMinor()));
    }
    EXPECT_EQ("Kerberos error. Major: \"" + major + " [458752]\", minor: \"" + minor + " [" +
                  minorCode + "]\"",
              format(e));
  }

  ASSERT_TRUE(realm.getTicket()) << realm.error();

  // The acceptor credential from the keytab names the service principal.
  Error e(alloc());
  viz::smart_ptr<Name> service = manager.createNameFromServicePrincipalName(
      viz::string("zyr@localhost", alloc()), hostBased, krb5, e);
  ASSERT_TRUE(service.is_valid()) << format(e);
  viz::smart_ptr<Credential> acceptorCredential =
      manager.createCredential(service, -1, setOf(krb5), GSS_C_ACCEPT, e);
  ASSERT_TRUE(acceptorCredential.is_valid()) << format(e);
  {
    viz::smart_ptr<Name> name = acceptorCredential->getName(e);
    ASSERT_TRUE(name.is_valid()) << format(e);
    EXPECT_EQ(0, textOf(*name).find("zyr/localhost")) << textOf(*name);
    viz::smart_ptr<Oid> type;
    name->getNameType(type);
    ASSERT_TRUE(type.is_valid());
    EXPECT_TRUE(type->equals(kPrincipalType));
  }

  // With mutual authentication requested the initiator needs a second
  // round; without it, one call completes it. Either way both sides open
  // and the acceptor sees the user.
  for (const bool mutual : {true, false}) {
    SCOPED_TRACE(mutual ? "mutual" : "one-way");
    viz::smart_ptr<Name> target = manager.createNameFromServicePrincipalName(
        viz::string("zyr@localhost", alloc()), hostBased, krb5, e);
    ASSERT_TRUE(target.is_valid());
    viz::smart_ptr<Context> initiator = manager.createInitiatorContext(target, krb5, 0, e);
    viz::smart_ptr<Context> acceptor = manager.createAcceptorContext(acceptorCredential, krb5, e);
    ASSERT_TRUE(initiator.is_valid());
    ASSERT_TRUE(acceptor.is_valid());
    initiator->requestMutualAuth(mutual);
    OM_uint32 firstMajor = 99;
    ASSERT_TRUE(exchange(*initiator, *acceptor, e, &firstMajor)) << format(e);
    EXPECT_EQ(mutual ? GSS_S_CONTINUE_NEEDED : GSS_S_COMPLETE, firstMajor);
    viz::smart_ptr<Name> source = acceptor->getSrcName(e);
    ASSERT_TRUE(source.is_valid()) << format(e);
    EXPECT_EQ(realm.userPrincipal(), textOf(*source));
  }
}

}  // namespace kerberostest
}  // namespace
}  // namespace GSS
}  // namespace Authentication
