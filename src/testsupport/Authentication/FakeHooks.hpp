/*
 * Lets authentication code run against maps and simple text forms instead of a real host. A scoped
 * installer creates its fake, registers it in a shared hook and clears the hook when the scope
 * ends; through operator-> a test sets switches and reads counters. The catalog and logon-ticket
 * fakes are allocated and handed over to their hooks, while the SAML and provider fakes are
 * members of their installers. Clearing does not bring back an earlier fake, so installers of one
 * kind should not be nested.
 */
#pragma once
// For the authentication tests only: in-memory fakes of the host hooks (user
// catalog, SAML authenticator, logon-ticket manager, crypto provider) and
// scoped installers that remove them again, so tests stay independent.

#include <cctype>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>

#include "Authentication/Catalog/AbstractCatalogInfo.hpp"
#include "Authentication/SAML/AbstractSAMLAuthenticator.hpp"
#include "Authentication/ZemLogon/AbstractZemLogonManager.hpp"
#include "Crypto/Provider/Provider.hpp"
#include "testsupport/Crypto/FakeProvider.hpp"
#include "viz/base/allocator.hpp"

namespace Authentication {
namespace testing {

// Fakes that a hook takes over are allocated here, and the same allocator is passed along with
// them, so block and allocator match on release.
inline viz::allocator& hookAlloc() { return viz::allocator::global_allocator(); }

// A catalog over maps; every answer can be switched to a failure. Acceptors
// on several threads call it at once, as they call a host's catalog, so each
// answer holds the lock; tests read the fields after their threads joined.
class FakeCatalog : public Catalog::AbstractCatalogInfo {
 public:
  // What the catalog stores for a cookie; addCookie starts both times at 0.
  struct Entry {
    std::string user;
    std::string host;
    std::int64_t pid;
    std::uint64_t lastConnect;
    std::uint64_t sessionEnd;
  };

  // isUserValid converts the name it is given before looking it up, so "alice" finds "ALICE",
  // while an entry stored in lower case would never match.
  std::set<std::string> users;              // valid users, upper case
  std::map<std::string, Entry> cookies;     // by hashed cookie
  std::map<std::string, std::string> x509;  // subject + "|" + issuer -> user
  // The switches are independent: failSearch affects searchAllCookies but not getCookieInfo, and
  // failAdd leaves existing cookies alone.
  bool available = true;
  bool failAdd = false;
  bool failSearch = false;
  bool failHousekeeping = false;
  int housekeepingCalls = 0;
  // Counts calls, including those for unknown cookies.
  int lastConnectUpdates = 0;
  std::mutex mutex;

  bool isCatalogAvailable() override {
    std::lock_guard<std::mutex> lock(mutex);
    return available;
  }
  bool isUserValid(const viz::string& user) override {
    std::lock_guard<std::mutex> lock(mutex);
    return users.count(upper(user.c_str())) != 0;
  }
  // Only counts the call and reports the switch; no cookie is removed.
  bool updateSessionCookies() override {
    std::lock_guard<std::mutex> lock(mutex);
    ++housekeepingCalls;
    return !failHousekeeping;
  }
  // Appends to out without clearing it, in the order of the hashed cookies.
  bool searchAllCookies(viz::vector<SessionCookie::cookieStruct>& out) override {
    std::lock_guard<std::mutex> lock(mutex);
    if (failSearch) return false;
    for (const auto& c : cookies) {
      SessionCookie::cookieStruct s;
      // Zeroing first keeps the cookie text terminated, because strncpy copies at most one byte
      // less than the field. Longer text is cut, and fields not set below stay zero.
      std::memset(&s, 0, sizeof s);
      std::strncpy(s.cookie, c.first.c_str(), sizeof s.cookie - 1);
      s.lastConnect = c.second.lastConnect;
      s.sessionEnd = c.second.sessionEnd;
      out.push_back(s);
    }
    return true;
  }
  bool getCookieInfo(const char* hashed, viz::string& user, viz::string& host, std::int64_t& pid,
                     std::uint64_t& lastConnect, std::uint64_t& sessionEnd) override {
    std::lock_guard<std::mutex> lock(mutex);
    auto it = cookies.find(hashed);
    // On a miss the output arguments keep their former values.
    if (it == cookies.end()) return false;
    user.assign(it->second.user.c_str());
    host.assign(it->second.host.c_str());
    pid = it->second.pid;
    lastConnect = it->second.lastConnect;
    sessionEnd = it->second.sessionEnd;
    return true;
  }
  bool addCookie(const viz::string& user, const viz::string& host, std::int64_t pid,
                 const char* hashed) override {
    std::lock_guard<std::mutex> lock(mutex);
    if (failAdd) return false;
    // Adding the same hash again replaces the entry and puts its times back to 0.
    cookies[hashed] = Entry{user.c_str(), host.c_str(), pid, 0, 0};
    return true;
  }
  bool removeCookie(const char* hashed) override {
    std::lock_guard<std::mutex> lock(mutex);
    return cookies.erase(hashed) != 0;
  }
  // Answers whether the cookie exists but leaves its stored time unchanged; tests look at the
  // counter instead.
  bool updateCookieLastConnectTime(const char* hashed) override {
    std::lock_guard<std::mutex> lock(mutex);
    ++lastConnectUpdates;
    return cookies.count(hashed) != 0;
  }
  // Touches no shared field, so it takes no lock.
  void upperString(viz::string& text) override { text.assign(upper(text.c_str()).c_str()); }
  bool getX509UserMapping(const viz::string& subject, const viz::string& issuer,
                          viz::string& user) override {
    std::lock_guard<std::mutex> lock(mutex);
    // The match is exact and case-sensitive: subject "CN=A" with issuer "CN=B" looks up
    // "CN=A|CN=B".
    auto it = x509.find(std::string(subject.c_str()) + "|" + issuer.c_str());
    if (it == x509.end()) return false;
    user.assign(it->second.c_str());
    return true;
  }
  bool isX509Activated(const viz::string&) override { return true; }
  bool isZemLogonTicketActivated(const viz::string&) override { return true; }
  bool isAssertionTicketActivated(const viz::string&) override { return true; }
  bool getUserFromEMail(const viz::string&, viz::string&) override { return false; }

  static std::string upper(std::string s) {
    // The cast to unsigned char matters, since toupper is undefined for negative values other than
    // EOF.
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
  }
};

// Installs a new FakeCatalog for the scope; the hook owns and destroys it.
class ScopedCatalog {
 public:
  ScopedCatalog() : m_p(new (hookAlloc().allocate(sizeof(FakeCatalog))) FakeCatalog()) {
    Catalog::AbstractCatalogInfo::setCatalogInfoHandle(m_p, hookAlloc());
  }
  // The reset ends the fake's life, so pointers and references taken from this object must not be
  // used afterwards.
  ~ScopedCatalog() { Catalog::AbstractCatalogInfo::resetCatalogInfoHandle(); }
  FakeCatalog* operator->() const { return m_p; }
  FakeCatalog& operator*() const { return *m_p; }

 private:
  FakeCatalog* m_p;
};

// Accepts assertions of the form "user:<name>"; anything else does not verify.
class FakeSAMLAuthenticator : public SAML::AbstractSAMLAuthenticator {
 public:
  FakeSAMLAuthenticator() : AbstractSAMLAuthenticator(hookAlloc()) {}
  // Counts rejected assertions too.
  int calls = 0;

  void reconfigure() override {}
  SAML::ErrorCode authenticate(const void* assertion, std::size_t length,
                               SAML::AuthenticationInfo& info) override {
    ++calls;
    // Built from the given length, so the assertion needs no terminator.
    const std::string text(static_cast<const char*>(assertion), length);
    if (text.compare(0, 5, "user:") != 0) return SAML::ERR_SAML_AUTH_XML_SIGNATURE_INVALID;
    // "user:ALICE" yields ALICE; a bare "user:" is accepted with an empty name.
    info.internalUserName.assign(text.substr(5).c_str());
    return SAML::ERR_SAML_AUTH_NONE;
  }
  SAML::ErrorCode createSAMLAssertion(SAML::AuthenticationInfo&, bool, viz::string&, bool,
                                      int) override {
    return SAML::ERR_SAML_AUTH_UNSUPPORTED_FEATURE;
  }
  SAML::ErrorCode signSAMLMessage(SAML::AuthenticationInfo&, const viz::string&, viz::string&, bool,
                                  int) override {
    return SAML::ERR_SAML_AUTH_UNSUPPORTED_FEATURE;
  }
  const char* getErrorMessage(SAML::ErrorCode code) override {
    return code == SAML::ERR_SAML_AUTH_NONE ? "ok" : "signature invalid";
  }
};

class ScopedSAMLAuthenticator {
 public:
  ScopedSAMLAuthenticator() { SAML::__saml_authenticator__ = &m_Authenticator; }
  // Runs before the member is destroyed, so the hook does not point to a dead object.
  ~ScopedSAMLAuthenticator() { SAML::__saml_authenticator__ = nullptr; }
  FakeSAMLAuthenticator* operator->() { return &m_Authenticator; }

 private:
  FakeSAMLAuthenticator m_Authenticator;
};

// Accepts tickets "ticket:<name>" (logon tickets) and "assert:<name>"
// (assertion tickets).
class FakeZemLogonManager : public ZemLogon::AbstractZemLogonManager {
 public:
  // The forced flag of the latest authenticate call, recorded even when the ticket is refused.
  bool lastForced = false;

  ZemLogon::ErrorCode authenticate(bool forced, const void* ticket, std::size_t length,
                                   viz::string& user, ZemLogon::LogonType& type,
                                   ZemLogon::AuthenticationInfo& info) override {
    lastForced = forced;
    const std::string text(static_cast<const char*>(ticket), length);
    // Both prefixes have seven characters, so one cut serves both: "assert:BOB" gives an assertion
    // ticket for BOB. Shorter text fails the comparison and never reaches substr(7), which would
    // throw for it.
    const std::string kind = text.substr(0, 7);
    if (kind != "ticket:" && kind != "assert:") return ZemLogon::FAILURE;
    type = kind == "ticket:" ? ZemLogon::ZEMLOGON : ZemLogon::ZEMASSERTION;
    user.assign(text.substr(7).c_str());
    info.username.assign(user);
    return ZemLogon::OK;
  }
  ZemLogon::ErrorCode createAssertionTicket(const char*, const char*, const char*, const char*,
                                            viz::string&) override {
    return ZemLogon::FAILURE;
  }
  bool isInitialized() override { return true; }
  const char* getErrorMessage() override { return "bad ticket"; }
};

class ScopedZemLogonManager {
 public:
  ScopedZemLogonManager()
      : m_p(new (hookAlloc().allocate(sizeof(FakeZemLogonManager))) FakeZemLogonManager()) {
    ZemLogon::AbstractZemLogonManager::setZemLogonManager(m_p, hookAlloc());
  }
  ~ScopedZemLogonManager() { ZemLogon::AbstractZemLogonManager::resetZemLogonManager(); }
  FakeZemLogonManager* operator->() const { return m_p; }

 private:
  // Not owned: the hook received the object together with its allocator.
  FakeZemLogonManager* m_p;
};

// A provider that hands out a fixed byte pattern, or fails.
class FakeProvider : public testsupport::FakeCryptoProvider {
 public:
  bool fail = false;
  // Continues across calls, so two requests for 4 bytes give 0 to 3 and then 4 to 7. After 255 it
  // wraps to 0, and the pattern repeats every 256 bytes.
  unsigned char next = 0;
  void getRandomBytes(void* buffer, std::size_t count) override {
    // Thrown before anything is written, so buffer and counter stay unchanged.
    if (fail) throw std::runtime_error("provider failure");
    unsigned char* p = static_cast<unsigned char*>(buffer);
    for (std::size_t i = 0; i < count; ++i) p[i] = next++;
  }
};

class ScopedProvider {
 public:
  // The default configuration's provider type is OpenSSL here.
  ScopedProvider() { Crypto::Provider::Provider::setInstance(Crypto::Provider::TypeOpenSSL, &m_Provider); }
  // Unregisters the provider while the member is still alive; the type must match the one used in
  // the constructor.
  ~ScopedProvider() { Crypto::Provider::Provider::setInstance(Crypto::Provider::TypeOpenSSL, nullptr); }
  FakeProvider* operator->() { return &m_Provider; }

 private:
  FakeProvider m_Provider;
};

}  // namespace testing
}  // namespace Authentication
