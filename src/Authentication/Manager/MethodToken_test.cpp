/*
 * Runs the client side of the token methods step by step and compares the exact bytes, status and
 * state after each step. Methods come from makeInitiator and makeAcceptor, and step feeds one
 * input and collects the result, with an optional starting status that shows whether a refused
 * step left it alone. A table covers the methods with one plain credential; SAML and X.509 have
 * tests of their own because their replies or credentials differ. The last test covers the process
 * id parser on its own.
 */
#include "Authentication/Manager/MethodToken.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "Authentication/Manager/MethodSAML.hpp"
#include "Authentication/Manager/MethodX509Internal.hpp"
#include "Authentication/Manager/MethodZemLogon.hpp"
#include "testsupport/Authentication/MethodSteps.hpp"

namespace Authentication {
namespace {

using namespace testing;

// The client steps of the one-credential methods.
struct InitiatorCase {
  const char* what;
  MethodType type;
  const char* logonName;   // set through setLogonName ("" none)
  const char* credential;  // null: none given
  // Whether the first step must succeed; when false, token1 stays empty and is not compared.
  bool step1;
  Bytes token1;  // the exact step-1 token when step1 holds
};

// Tokens are spelled out byte by byte so that a change in the wire format shows up here. After the
// two-byte count each parameter has its length in front: 0x0D is 13 for "SessionCookie", 0x03 is 3
// for "c@h". The refused rows each break one condition: a name where none may be, a missing name,
// or a missing or empty credential.
const InitiatorCase kInitiatorCases[] = {
    {"ZemLogon ticket",
     TypeZemLogon,
     "",
     "T",
     true,
     {0x02, 0x00,                                    // two parameters
      0x08, 'Z', 'e', 'm', 'L', 'o', 'g', 'o', 'n',  // method name
      0x01, 'T'}},                                   // the ticket
    {"ZemLogon with a user name", TypeZemLogon, "alice", "T", false, {}},
    {"ZemLogon without ticket", TypeZemLogon, "", nullptr, false, {}},
    {"SessionCookie verifier", TypeSessionCookie, "alice", "c@h", true, {0x02, 0x00, 0x0D, 'S',
                                                                         'e',  's',  's',  'i',
                                                                         'o',  'n',  'C',  'o',
                                                                         'o',  'k',  'i',  'e',
                                                                         0x03, 'c',  '@',  'h'}},
    {"SessionCookie without user name", TypeSessionCookie, "", "c@h", false, {}},
    {"SessionCookie without verifier", TypeSessionCookie, "alice", nullptr, false, {}},
    {"SessionCookie with an empty verifier", TypeSessionCookie, "alice", "", false, {}},
};

// Each row gets a fresh method, since the steps change its state. Refused rows stop after the
// first step; accepted ones go on to the closing tokens.
TEST(TokenMethodInitiator, OneCredentialTable) {
  for (const InitiatorCase& c : kInitiatorCases) {
    SCOPED_TRACE(c.what);
    MethodPtr m = makeInitiator(c.type);
    ASSERT_NE(nullptr, m);
    if (c.logonName[0] != '\0') {
      ASSERT_TRUE(m->setLogonName(c.logonName));
    }
    if (c.credential != nullptr) {
      // The setter itself must report an empty credential as refused; the step after it must then
      // fail too, because nothing was kept.
      EXPECT_EQ(c.credential[0] != '\0', m->setPlainVerifier(c.credential));
    }
    // StatusInitial goes in as a marker: a refused step must hand it back unchanged, which the
    // checks below rely on.
    StepResult s1 = step(*m, Bytes(), Manager::StatusInitial);
    EXPECT_EQ(c.step1, s1.ok);
    if (!c.step1) {
      EXPECT_EQ(Manager::StatusInitial, s1.status);
      EXPECT_FALSE(m->isCompleted());
      continue;
    }
    EXPECT_EQ(c.token1, s1.output);
    EXPECT_EQ(Manager::StatusContinue, s1.status);
    EXPECT_TRUE(m->isCompleted());
    // Whatever the server answers, every later step is [name][empty].
    const Bytes done = list({bytesOf(m->getMethodName()), Bytes()});
    // Two rounds cover both states: the first starts in Completed and moves to Authenticated, the
    // second starts in Authenticated and must give the same result.
    for (int i = 0; i < 2; ++i) {
      // The input is a one-parameter list, not a valid token of the method, which shows that the
      // client does not look at it.
      StepResult later = step(*m, list({bytesOf("anything")}));
      EXPECT_TRUE(later.ok);
      EXPECT_EQ(done, later.output);
      EXPECT_EQ(Manager::StatusFinal, later.status);
      EXPECT_TRUE(m->isAuthenticated());
    }
  }
}

// Walks one SAML client through its three steps. The refused replies come between steps one and
// two, so the good reply afterwards also proves that they did not disturb the state.
TEST(TokenMethodInitiator, SAMLExchange) {
  MethodPtr m = makeInitiator(TypeSAML);
  ASSERT_TRUE(m->setPlainVerifier("A1"));
  StepResult s1 = step(*m, Bytes());
  ASSERT_TRUE(s1.ok);
  const Bytes expected1 = {0x02, 0x00, 0x04, 'S', 'A', 'M', 'L', 0x02, 'A', '1'};
  EXPECT_EQ(expected1, s1.output);
  EXPECT_EQ(Manager::StatusContinue, s1.status);

  // Replies the method must refuse, state and status unchanged.
  const Bytes badReplies[] = {list({bytesOf("SAML")}), list({bytesOf("GSS"), bytesOf("x")}),
                              Bytes{0x02, 0x00, 0x04, 'S', 'A'}, Bytes()};
  for (const Bytes& bad : badReplies) {
    EXPECT_FALSE(m->isApplicableToken(bad.empty() ? nullptr : bad.data(), bad.size()));
    StepResult s = step(*m, bad, Manager::StatusContinue);
    EXPECT_FALSE(s.ok);
    EXPECT_EQ(Manager::StatusContinue, s.status);
  }

  const Bytes reply = {0x02, 0x00, 0x04, 'S', 'A', 'M', 'L', 0x05, 'A', 'L', 'I', 'C', 'E'};
  EXPECT_TRUE(m->isApplicableToken(reply.data(), reply.size()));
  StepResult s2 = step(*m, reply);
  ASSERT_TRUE(s2.ok);
  // The second client token has an empty data parameter, written as the single length byte 0x00.
  EXPECT_EQ((Bytes{0x02, 0x00, 0x04, 'S', 'A', 'M', 'L', 0x00}), s2.output);
  EXPECT_EQ(Manager::StatusFinal, s2.status);
  viz::string name(alloc());
  m->getLogonName(name);
  EXPECT_STREQ("ALICE", name.c_str());
  // No cookie may be reported until the server's next reply has delivered one.
  EXPECT_EQ(nullptr, m->getSessionCookieStr());

  const std::string cookie = "0123456789abcdef0123456789abcdef";
  StepResult s3 = step(*m, list({bytesOf("SAML"), bytesOf(cookie)}));
  ASSERT_TRUE(s3.ok);
  EXPECT_EQ(Manager::StatusContinue, s3.status);
  // After the cookie reply the method is Completed again and the status is StatusContinue, not
  // StatusFinal.
  EXPECT_TRUE(m->isCompleted());
  ASSERT_NE(nullptr, m->getSessionCookieStr());
  EXPECT_STREQ(cookie.c_str(), reinterpret_cast<const char*>(m->getSessionCookieStr()));
}

// Covers a logon name set beforehand, an empty assertion, and a reply without a user name. The
// last is accepted as a step, but must leave the logon name empty.
TEST(TokenMethodInitiator, SAMLRefusedSteps) {
  MethodPtr named = makeInitiator(TypeSAML);
  ASSERT_TRUE(named->setPlainVerifier("A1"));
  ASSERT_TRUE(named->setLogonName("bob"));
  EXPECT_FALSE(step(*named, Bytes()).ok);

  MethodPtr noAssertion = makeInitiator(TypeSAML);
  EXPECT_FALSE(noAssertion->setPlainVerifier(""));
  EXPECT_FALSE(step(*noAssertion, Bytes()).ok);

  // An empty user name in the reply is not taken.
  MethodPtr m = makeInitiator(TypeSAML);
  ASSERT_TRUE(m->setPlainVerifier("A1"));
  ASSERT_TRUE(step(*m, Bytes()).ok);
  ASSERT_TRUE(step(*m, list({bytesOf("SAML"), Bytes()})).ok);
  // Starts as "x" so that the check fails if getLogonName leaves its argument untouched.
  viz::string name("x", alloc());
  m->getLogonName(name);
  EXPECT_TRUE(name.empty());
}

// Client and server objects of a type must agree on names and on the verifier operations, so both
// go through the same checks. The fixed answers come from TokenMethod: setters accept and ignore,
// while queries refuse.
TEST(TokenMethodInitiator, NamesAndVerifierOperations) {
  struct Names {
    MethodType type;
    const char* name;
    const char* view;
  };
  const Names kNames[] = {{TypeSAML, "SAML", "SAML"},
                          {TypeZemLogon, "ZemLogon", "ZEMLOGON"},
                          {TypeSessionCookie, "SessionCookie", "SESSIONCOOKIE"},
                          {TypeX509Internal, "X509Internal", "X509INTERNAL"}};
  for (const Names& n : kNames) {
    SCOPED_TRACE(n.name);
    MethodPtr both[] = {makeInitiator(n.type), makeAcceptor(n.type)};
    for (MethodPtr& m : both) {
      ASSERT_NE(nullptr, m);
      EXPECT_EQ(n.type, m->getType());
      EXPECT_STREQ(n.name, m->getMethodName());
      EXPECT_STREQ(n.view, m->getMethodNameForView());
      EXPECT_FALSE(m->isApplicableVerifier("x", 1));
      EXPECT_FALSE(m->checkVerifier());
      void* data = nullptr;
      std::size_t length = 0;
      EXPECT_FALSE(m->getHashedVerifier(data, length));
      EXPECT_TRUE(m->setHashedVerifier("x", 1));
      EXPECT_TRUE(m->setDatabaseName("db"));
    }
  }
}

TEST(TokenMethodInitiator, X509ChainReference) {
  MethodPtr m = makeInitiator(TypeX509Internal);
  // Any object will do, because the client only stores its address and never reads through it.
  const int chain = 7;
  EXPECT_FALSE(m->setPlainVerifier(&chain, 1));
  EXPECT_FALSE(m->setPlainVerifier(nullptr, 0));
  ASSERT_TRUE(m->setPlainVerifier(&chain, 0));
  StepResult s1 = step(*m, Bytes());
  ASSERT_TRUE(s1.ok);
  const std::uint64_t address = reinterpret_cast<std::uintptr_t>(&chain);
  // The expected reference is built by copying the address in machine order, just as the method
  // does, so the test holds on either byte order.
  Bytes ref(8);
  std::memcpy(ref.data(), &address, 8);
  EXPECT_EQ(list({bytesOf("X509Internal"), ref}), s1.output);
  EXPECT_EQ(24u, s1.output.size());  // header 2, name 1 + 12, reference 1 + 8

  MethodPtr named = makeInitiator(TypeX509Internal);
  ASSERT_TRUE(named->setPlainVerifier(&chain, 0));
  ASSERT_TRUE(named->setLogonName("bob"));
  EXPECT_FALSE(step(*named, Bytes()).ok);
}

// An empty logon name given to the factory must count as none. A token is applicable with exactly
// two parameters, so the list with a third one is refused although its name matches.
TEST(TokenMethodInitiator, FactoryAndApplicableTokens) {
  MethodPtr saml = makeInitiator(TypeSAML, "");
  ASSERT_NE(nullptr, saml);
  viz::string name(alloc());
  saml->getLogonName(name);
  EXPECT_TRUE(name.empty());
  const Bytes mine = list({bytesOf("SAML"), bytesOf("x")});
  const Bytes three = list({bytesOf("SAML"), bytesOf("x"), bytesOf("y")});
  EXPECT_TRUE(saml->isApplicableToken(Common::Buffer(mine.data(), mine.size())));
  EXPECT_FALSE(saml->isApplicableToken(three.data(), three.size()));
  EXPECT_FALSE(saml->isApplicableToken(nullptr, 0));
}

TEST(TokenMethodInitiator, ZemLogonViewByTicketKind) {
  MethodZemLogon::Acceptor acceptor(alloc(), false);
  EXPECT_STREQ("ZEMLOGON", acceptor.getMethodNameForView());
}

TEST(ProcessId, DecimalDigitsOnly) {
  struct Case {
    const char* text;
    bool ok;
    std::int64_t pid;
  };
  // The two long numbers are INT64_MAX and one more, the last value that fits and the first that
  // does not. Empty text is accepted as 0, while a sign, a trailing letter or a leading blank is
  // refused.
  const Case kCases[] = {{"", true, 0},
                         {"4711", true, 4711},
                         {"9223372036854775807", true, INT64_MAX},
                         {"9223372036854775808", false, 0},
                         {"-1", false, 0},
                         {"12a", false, 0},
                         {" 1", false, 0}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    // A start value that no row expects, so a parse that succeeds without writing pid is noticed,
    // even for the rows expecting 0.
    std::int64_t pid = -5;
    EXPECT_EQ(c.ok, impl::parseProcessId(c.text, std::strlen(c.text), pid));
    if (c.ok) {
      EXPECT_EQ(c.pid, pid);
    }
  }
}

}  // namespace
}  // namespace Authentication
