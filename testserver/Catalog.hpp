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

  // The users, in any letter case; x509Users maps a certificate subject
  // (as the library prints it, any issuer) to one of them, who may then log
  // on by X.509.
  explicit Catalog(const std::vector<std::string>& users,
                   const std::map<std::string, std::string>& x509Users = {});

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
  bool getX509UserMapping(const viz::string& subject, const viz::string& issuer, viz::string& user) override;
  bool isX509Activated(const viz::string& user) override;
  bool isZemLogonTicketActivated(const viz::string&) override { return false; }
  bool isAssertionTicketActivated(const viz::string&) override { return false; }
  bool getUserFromEMail(const viz::string&, viz::string&) override { return false; }

 private:
  const std::set<std::string> m_users;  // upper case
  const std::map<std::string, std::string> m_x509Users;  // by subject
  mutable std::mutex m_mutex;
  std::map<std::string, CookieEntry> m_cookies;  // by hashed cookie; guarded by m_mutex
};

}  // namespace TestServer
