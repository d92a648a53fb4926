// SPNEGO tokens through the token acceptor and the internal SPNEGO
// acceptor, against the realm and against a library without SPNEGO.

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <string>

#include "Authentication/GSS/Context.hpp"
#include "Authentication/GSS/Name.hpp"
#include "Authentication/GSS/Provider.hpp"
#include "Authentication/GSS/testlib/FakeGssControl.hpp"
#include "Authentication/Manager/ManagerAcceptor.hpp"
#include "Authentication/Manager/MethodGSSTestSupport.hpp"
#include "testsupport/Authentication/TraceRecorder.hpp"

namespace Authentication {
namespace {

using namespace kerberostest;

// A context token the library makes for SPNEGO towards the server.
struct SpnegoClient {
  viz::smart_ptr<GSS::Context> context;
  GSS::Oid mechanism{kSpnego, getAllocator()};
  // Returns empty bytes when the target name or the context cannot be made; a first step that
  // fails gives the text of run's failure instead. The context stays in the member so that the
  // server's answer can be fed to it later.
  Bytes firstToken() {
    GSS::Manager& manager = GSS::Manager::getInstance();
    GSS::Error e(getAllocator());
    viz::smart_ptr<GSS::Name> target = manager.createNameFromServicePrincipalName(
        viz::string("zyr@localhost", getAllocator()),
        GSS::Oid("1.2.840.113554.1.2.1.4", getAllocator()), mechanism, e);
    if (!target.is_valid()) return Bytes();
    context = manager.createInitiatorContext(target, mechanism, 0, e);
    if (!context.is_valid()) return Bytes();
    // Has to come before the first step. With mutual authentication the client is not finished
    // until the server has answered, which is what lets the test follow the answer back.
    context->requestMutualAuth(true);
    return run(nullptr, 0, e);
  }
  // Runs one context step and copies the output before releasing the library's buffer. Failure is
  // reported as the text "failed", because empty output is a valid result once the context needs
  // to send nothing more.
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
  // Mutual authentication was requested, so the acceptor must return a token.
  ASSERT_NE(nullptr, out);
  GSS::Error e(getAllocator());
  // The answer is read from out, so the buffer is released only after this step.
  const Bytes last = client.run(out, outLength, e);
  getAllocator().deallocate(out);
  // An empty result is fine here; only the failure text counts as an error.
  EXPECT_NE(bytesOf("failed"), last);
  EXPECT_TRUE(client.context->isEstablished(e));
  // A second call makes a new acceptor; the first one's is released.
  SpnegoClient second;
  const Bytes again = second.firstToken();
  // The old buffer is already released. Clearing the pointer keeps the check below from releasing
  // it again if the call returns no output.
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
  // This overload has no name parameter and refuses before using the token, so the spent first
  // token will do. The status stays as it was, and the same object still accepts a token below.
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
  // Cleared so that the null check after the rejected call shows that it handed out no buffer.
  out = nullptr;
  outLength = 0;
  const unsigned char none = 0;
  // The pointer is valid and only the length is 0, so it is the empty token that is refused. The
  // refusal also takes the method from AUTHENTICATED to REJECTED.
  EXPECT_FALSE(spnego.evaluate(&none, 0, out, outLength, name, status));
  EXPECT_EQ(Manager::StatusError, status);
  EXPECT_EQ(MethodGSS::REJECTED, spnego.getInternalStatus());
  EXPECT_EQ(nullptr, out);
  EXPECT_TRUE(trace.contains("SPNEGO: request rejected"));
}

TEST(KerberosMethodScenario, DISABLED_SpnegoMissingFromTheLibrary) {
  // A library with Kerberos 5 alone.
  const char* const paths[] = {FAKE_GSS_LIBRARY_FULL};
  // Loading a library that is already loaded yields the same instance, so the settings made
  // through this handle also apply when the provider opens the same path.
  void* handle = dlopen(paths[0], RTLD_NOW);
  ASSERT_NE(nullptr, handle);
  auto control = reinterpret_cast<FakeGssControlFunction>(dlsym(handle, "fakeGssControl"));
  // Set before the provider is pointed at the library, so that it finds Kerberos 5 alone when it
  // asks for the mechanisms.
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
  // The failure comes from initialization: the token never reaches the library's accept call.
  EXPECT_EQ(0, control()->acceptCalls);
  EXPECT_FALSE(acceptor->isAuthenticated());
  // The path list is shared by the whole process; left in place, it would send later tests to the
  // fake library.
  GSS::ProviderTestSeam::setLibraryPaths(nullptr, 0);
}

}  // namespace
}  // namespace Authentication
