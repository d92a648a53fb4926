/*
 * Checks the cookie manager against fake catalog and provider hooks, with a fixed clock wherever
 * time decides the result. The scoped fakes have to be installed before the manager is
 * constructed, because it picks up both hooks in its constructor. The tables write lastConnect and
 * sessionEnd straight into the fake's entries, so ended, running and reused sessions need no
 * waiting. The last test records the trace of a whole cookie life and searches it for pieces of
 * the cookie and its hash.
 */
#include "Authentication/SessionCookie/SessionCookieManager.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Authentication/Configuration/DefaultConfiguration.hpp"
#include "Authentication/SessionCookie/Cookie.hpp"
#include "testsupport/Authentication/FakeHooks.hpp"
#include "testsupport/Authentication/TraceRecorder.hpp"
#include "testsupport/Crypto/NoProvider.hpp"

namespace Authentication {
namespace SessionCookie {
namespace {

using testing::FakeCatalog;
using testing::ScopedCatalog;
using testing::ScopedProvider;

viz::allocator& alloc() { return viz::allocator::global_allocator(); }

// Table times are written as offsets from this value, so each row reads as seconds before or after
// now.
constexpr std::uint64_t kNow = 1800000000;  // the fixed "now" of these tests
std::uint64_t fixedClock() { return kNow; }

// The length is tested first, so the loop stays inside the string and a cookie that is too short
// or too long fails.
bool isLowerHex(const char* s, std::size_t n) {
  if (std::strlen(s) != n) return false;
  for (std::size_t i = 0; i < n; ++i) {
    const char c = s[i];
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// The hashed length is still 0 after createCookie, which shows that hashing is a separate step the
// caller has to take.
TEST(SessionCookie, NewCookieIsEmptyAndClearEmptiesIt) {
  Cookie c;
  EXPECT_TRUE(c.isCookieEmpty());
  EXPECT_TRUE(c.isHashedCookieEmpty());
  EXPECT_EQ(0u, c.getCookieLength());
  SessionCookieManager m(alloc());
  ASSERT_TRUE(m.createCookie(c));
  EXPECT_EQ(32u, c.getCookieLength());
  EXPECT_EQ(0u, c.getHashedCookieLength());
  m.hashCookie(c);
  EXPECT_EQ(64u, c.getHashedCookieLength());
  c.clear();
  EXPECT_EQ(0u, c.getCookieLength());
  EXPECT_EQ(0u, c.getHashedCookieLength());
}

TEST(SessionCookie, CreateWithoutProviderGivesDistinctLowerHexCookies) {
  // Forces the branch that reads the system generator. Two cookies of 128 random bits being equal
  // by chance is negligible, so a match would mean that the bytes are not fresh.
  testsupport::ScopedNoProvider noProvider;
  ASSERT_EQ(nullptr, Crypto::Provider::Provider::getInstance());
  SessionCookieManager m(alloc());
  Cookie a;
  Cookie b;
  ASSERT_TRUE(m.createCookie(a));
  ASSERT_TRUE(m.createCookie(b));
  EXPECT_TRUE(isLowerHex(a.getCookie(), 32)) << a.getCookie();
  EXPECT_TRUE(isLowerHex(b.getCookie(), 32)) << b.getCookie();
  EXPECT_STRNE(a.getCookie(), b.getCookie());
}

TEST(SessionCookie, ProviderBytesAndHashOfTheCookieText) {
  ScopedProvider provider;
  SessionCookieManager m(alloc());
  Cookie c;
  ASSERT_TRUE(m.createCookie(c));
  // The fake provider hands out the bytes 0 to 15, so the text shows both digit order and leading
  // zeros: byte 10 appears as 0a.
  EXPECT_STREQ("000102030405060708090a0b0c0d0e0f", c.getCookie());
  m.hashCookie(c);
  // SHA-256 of the 32 characters (not of the 16 bytes), from Python hashlib.
  EXPECT_STREQ("d65df89f702eec58ca3c7bf2001c9ffc7cd80553ae01d42a799ba26756142d96",
               c.getHashedCookie());
  // Another letter case is another text and another hash.
  Cookie upper;
  // Writes the text directly into the cookie's buffer, which shows that hashCookie takes whatever
  // text is there and does not fold its case.
  std::strcpy(upper.getCookie(), "000102030405060708090A0B0C0D0E0F");
  m.hashCookie(upper);
  EXPECT_STREQ("2d49968925b3248f1dab2fdd60b0225670182872240293083fd3c0424328d202",
               upper.getHashedCookie());
}

TEST(SessionCookie, ProviderFailurePropagates) {
  ScopedProvider provider;
  provider->fail = true;
  SessionCookieManager m(alloc());
  Cookie c;
  EXPECT_THROW(m.createCookie(c), std::runtime_error);
  // The exception leaves createCookie before any digit is written, so the cookie is still empty.
  EXPECT_TRUE(c.isCookieEmpty());
}

// A cookie registered for USER on hostA by process 4711, then validated.
struct ValidateCase {
  const char* name;
  const char* user;
  const char* host;
  std::int64_t pid;
  bool known;  // the catalog holds the cookie
  std::uint64_t lastConnect;
  std::uint64_t sessionEnd;  // 0: the session still runs
  std::uint32_t validityMinutes;
  bool valid;
};

// The ended rows pin the expiry rule. An end 600 seconds ago passes 15 minutes (900) and fails 5
// minutes (300), while an end exactly 300 seconds ago still passes 5. The reused row has a
// validity of only 60 seconds and an end 7200 seconds back, yet is valid because its lastConnect
// is later than that end.
const ValidateCase kValidateCases[] = {
    {"same client", "User", "hostA", 4711, true, 0, 0, 180, true},
    {"user in other letter case", "uSER", "hostA", 4711, true, 0, 0, 180, true},
    {"host in other letter case", "User", "HOSTA", 4711, true, 0, 0, 180, false},
    {"other process id", "User", "hostA", 4712, true, 0, 0, 180, false},
    {"other user", "Other", "hostA", 4711, true, 0, 0, 180, false},
    {"unknown cookie", "User", "hostA", 4711, false, 0, 0, 180, false},
    {"ended 10 min ago, validity 15", "User", "hostA", 4711, true, kNow - 3600, kNow - 600, 15,
     true},
    {"ended 10 min ago, validity 5", "User", "hostA", 4711, true, kNow - 3600, kNow - 600, 5,
     false},
    {"ended exactly at the validity", "User", "hostA", 4711, true, kNow - 3600, kNow - 300, 5,
     true},
    {"used again after its end", "User", "hostA", 4711, true, kNow - 60, kNow - 7200, 1, true},
    {"still running", "User", "hostA", 4711, true, kNow - 99999, 0, 1, true},
    {"end in the future", "User", "hostA", 4711, true, 0, kNow + 600, 1, true},
};

TEST(SessionCookie, ValidationTable) {
  for (const ValidateCase& c : kValidateCases) {
    SCOPED_TRACE(c.name);
    ScopedCatalog catalog;
    viz::smartptr_handle<DefaultConfiguration> config = DefaultConfiguration::getConfiguration();
    config->setCookieValidityTime(c.validityMinutes);
    SessionCookieManager m(alloc(), &fixedClock);
    Cookie cookie;
    ASSERT_TRUE(m.createCookie(cookie));
    m.hashCookie(cookie);
    if (c.known) {
      ASSERT_TRUE(m.registerCookie(viz::string("user", alloc()), viz::string("hostA", alloc()),
                                   4711, cookie));
      // A reference into the fake's store, found by the hash, so the times set below are what
      // validateCookie reads.
      FakeCatalog::Entry& e = catalog->cookies[cookie.getHashedCookie()];
      // The user is stored in the letter case given, so matching uSER depends on validateCookie
      // folding both names.
      EXPECT_EQ("user", e.user);
      e.lastConnect = c.lastConnect;
      e.sessionEnd = c.sessionEnd;
    }
    EXPECT_EQ(c.valid, m.validateCookie(viz::string(c.user, alloc()), viz::string(c.host, alloc()),
                                        c.pid, cookie));
    // The configuration object is shared, so the validity is put back for the tests that follow.
    config->setCookieValidityTime(180);
  }
}

TEST(SessionCookie, RegisterFailsWhenTheCatalogRefusesOrIsMissing) {
  Cookie cookie;
  {
    // No catalog is installed in this block. The cookie itself outlives it, since creating and
    // hashing need no catalog and the second manager can use the same hash.
    SessionCookieManager none(alloc());
    ASSERT_TRUE(none.createCookie(cookie));
    none.hashCookie(cookie);
    EXPECT_FALSE(
        none.registerCookie(viz::string("u", alloc()), viz::string("h", alloc()), 1, cookie));
    EXPECT_FALSE(
        none.validateCookie(viz::string("u", alloc()), viz::string("h", alloc()), 1, cookie));
    none.ageCookies(10);  // traces, no crash
  }
  ScopedCatalog catalog;
  catalog->failAdd = true;
  SessionCookieManager m(alloc());
  EXPECT_FALSE(m.registerCookie(viz::string("u", alloc()), viz::string("h", alloc()), 1, cookie));
  catalog->failAdd = false;
  EXPECT_TRUE(m.registerCookie(viz::string("u", alloc()), viz::string("h", alloc()), 1, cookie));
  EXPECT_TRUE(m.updateLastConnectTime(cookie));
  EXPECT_TRUE(m.deregisterCookie(cookie));
  // The entry is gone after the first removal, so a second removal and a later update both report
  // false.
  EXPECT_FALSE(m.deregisterCookie(cookie));
  EXPECT_FALSE(m.updateLastConnectTime(cookie));
}

struct AgeCase {
  const char* name;
  std::uint64_t lastConnect;
  std::uint64_t sessionEnd;
  bool removed;
};

// With an age of 3600 the cut-off is kNow - 3600: an end at kNow - 7200 lies before it and one at
// kNow - 1800 after it. The last row has the old end too, but its later lastConnect keeps it.
const AgeCase kAgeCases[] = {
    {"ended two hours ago", kNow - 9000, kNow - 7200, true},
    {"ended two hours ago, never used", 0, kNow - 7200, true},
    {"still running", kNow - 9000, 0, false},
    {"ended half an hour ago", kNow - 9000, kNow - 1800, false},
    {"used again after its end", kNow - 60, kNow - 7200, false},
};

TEST(SessionCookie, AgeCookiesTable) {
  ScopedCatalog catalog;
  for (const AgeCase& c : kAgeCases) {
    // The case name doubles as the catalog key, so names must be distinct for the check below to
    // find its own entry.
    catalog->cookies[c.name] = FakeCatalog::Entry{"U", "h", 1, c.lastConnect, c.sessionEnd};
  }
  SessionCookieManager m(alloc(), &fixedClock);
  m.ageCookies(3600);
  for (const AgeCase& c : kAgeCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.removed, catalog->cookies.count(c.name) == 0);
  }
  EXPECT_EQ(1, catalog->housekeepingCalls);

  catalog->available = false;
  m.ageCookies(0);
  EXPECT_EQ(1, catalog->housekeepingCalls);  // an unavailable catalog is left alone
  catalog->available = true;
  catalog->failSearch = true;
  // Age 0 puts the cut-off at kNow, so a working search would now remove the session that ended
  // half an hour ago. All three entries left by the first sweep remain because the search fails,
  // while the housekeeping call is still made.
  m.ageCookies(0);
  EXPECT_EQ(2, catalog->housekeepingCalls);
  EXPECT_EQ(3u, catalog->cookies.size());
}

}  // namespace
}  // namespace SessionCookie
}  // namespace Authentication

namespace Authentication {
namespace SessionCookie {
namespace {

// The hash is the catalog's key for the cookie: no trace line at any level
// shows it or the cookie, in whole or in part.
TEST(SessionCookie, TraceShowsNeitherTheCookieNorItsHash) {
  ScopedCatalog catalog;
  testsupport::TraceRecorder trace(Diagnose::Trace_FullDebug);
  SessionCookieManager m(alloc(), &fixedClock);
  Cookie cookie;
  ASSERT_TRUE(m.createCookie(cookie));
  m.hashCookie(cookie);
  const viz::string user("user", alloc());
  const viz::string host("hostA", alloc());
  ASSERT_TRUE(m.registerCookie(user, host, 4711, cookie));
  EXPECT_TRUE(m.validateCookie(user, host, 4711, cookie));
  EXPECT_FALSE(m.validateCookie(viz::string("other", alloc()), host, 4711, cookie));
  EXPECT_TRUE(m.deregisterCookie(cookie));
  const std::string text = trace.text();
  for (const std::string& secret : {std::string(cookie.getCookie()), std::string(cookie.getHashedCookie())}) {
    // An empty string would skip the loop and let the test pass without checking anything.
    ASSERT_GE(secret.size(), 32u);
    // Windows of 8 characters start at every fourth position: 7 for the cookie, 15 for the hash. A
    // leaked run of 11 or more characters holds at least one whole window, wherever it starts.
    for (std::size_t at = 0; at + 8 <= secret.size(); at += 4) {
      EXPECT_EQ(std::string::npos, text.find(secret.substr(at, 8))) << secret.substr(at, 8) << "\n" << text;
    }
  }
  // These lines must be present, otherwise a silent trace would pass the search above.
  EXPECT_TRUE(trace.contains("Cookie: create cookie (***) for user=user")) << text;
  EXPECT_TRUE(trace.contains("Cookie: validate cookie (***)")) << text;
  EXPECT_TRUE(trace.contains("Cookie *** is not valid")) << text;
  EXPECT_TRUE(trace.contains("Cookie: validated cookie *** [")) << text;
  EXPECT_TRUE(trace.contains("Cookie: delete cookie (***)")) << text;
}

}  // namespace
}  // namespace SessionCookie
}  // namespace Authentication
