#pragma once
// The loopback server's user catalog behind the authentication hooks: the
// database users and the session cookies issued to them, in memory. One
// catalog serves every volume of a server; any thread may call it.

#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "Authentication/Catalog/AbstractCatalogInfo.hpp"

namespace TestServer {

class Catalog : public Authentication::Catalog::AbstractCatalogInfo {
 public:
  struct CookieEntry {
    std::string user;
    std::string host;
    std::int64_t pid;
  };

  // The users, in any letter case.
  explicit Catalog(const std::vector<std::string>& users);

  // The entry of a hashed cookie; false when there is none.
  bool findCookie(const std::string& hashed, CookieEntry& entry) const;
  std::size_t cookieCount() const;

  bool isCatalogAvailable() override { return true; }
  bool isUserValid(const viz::string& user) override;
  bool updateSessionCookies() override { return true; }
  bool searchAllCookies(viz::vector<Authentication::SessionCookie::cookieStruct>& cookies) override;
  bool getCookieInfo(const char* hashedCookie, viz::string& user, viz::string& host,
                     std::int64_t& processId, std::uint64_t& lastConnect, std::uint64_t& sessionEnd) override;
  bool addCookie(const viz::string& user, const viz::string& host, std::int64_t processId,
                 const char* hashedCookie) override;
  bool removeCookie(const char* hashedCookie) override;
  bool updateCookieLastConnectTime(const char* hashedCookie) override;
  void upperString(viz::string& text) override;
  bool getX509UserMapping(const viz::string&, const viz::string&, viz::string&) override { return false; }
  bool isX509Activated(const viz::string&) override { return false; }
  bool isZemLogonTicketActivated(const viz::string&) override { return false; }
  bool isAssertionTicketActivated(const viz::string&) override { return false; }
  bool getUserFromEMail(const viz::string&, viz::string&) override { return false; }

 private:
  const std::set<std::string> m_users;  // upper case
  mutable std::mutex m_mutex;
  std::map<std::string, CookieEntry> m_cookies;  // by hashed cookie; guarded by m_mutex
};

}  // namespace TestServer
