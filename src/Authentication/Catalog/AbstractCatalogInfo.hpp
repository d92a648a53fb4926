#pragma once
// Authentication::Catalog::AbstractCatalogInfo: the hosting server's user
// catalog as the server-side authentication sees it (users, stored session
// cookies, certificate mappings, which logon kinds a user may use). The host
// implements it and installs one instance with setCatalogInfoHandle; this
// system never installs one. The holder is plain: installing or removing the
// catalog while another thread uses it is the host's responsibility.

#include <cstdint>

#include "Authentication/SessionCookie/Cookie.hpp"
#include "viz/base/string.hpp"
#include "viz/base/vector.hpp"

namespace viz {
class allocator;
}  // namespace viz

namespace Authentication {
namespace Catalog {

class AbstractCatalogInfo {
 public:
  AbstractCatalogInfo() = default;
  AbstractCatalogInfo(const AbstractCatalogInfo&) = delete;
  AbstractCatalogInfo& operator=(const AbstractCatalogInfo&) = delete;
  virtual ~AbstractCatalogInfo();

  // The installed catalog, or null.
  static AbstractCatalogInfo* getInstance();
  // Installs instance, made in alloc, which then owns it; a different
  // installed instance is destroyed first; the same one again is left alone.
  static void setCatalogInfoHandle(AbstractCatalogInfo* instance, viz::allocator& alloc);
  // Destroys and removes the installed catalog.
  static void resetCatalogInfoHandle();

  virtual bool isCatalogAvailable() = 0;
  virtual bool isUserValid(const viz::string& user) = 0;
  // Housekeeping of the cookie store (marks cookies of ended sessions).
  virtual bool updateSessionCookies() = 0;
  virtual bool searchAllCookies(viz::vector<SessionCookie::cookieStruct>& cookies) = 0;
  // The stored entry of one hashed cookie; false when there is none.
  virtual bool getCookieInfo(const char* hashedCookie, viz::string& user, viz::string& host,
                             std::int64_t& processId, std::uint64_t& lastConnect,
                             std::uint64_t& sessionEnd) = 0;
  virtual bool addCookie(const viz::string& user, const viz::string& host, std::int64_t processId,
                         const char* hashedCookie) = 0;
  virtual bool removeCookie(const char* hashedCookie) = 0;
  virtual bool updateCookieLastConnectTime(const char* hashedCookie) = 0;
  // The catalog's upper-casing of user names, in place.
  virtual void upperString(viz::string& text) = 0;
  virtual bool getX509UserMapping(const viz::string& subject, const viz::string& issuer,
                                  viz::string& user) = 0;
  virtual bool isX509Activated(const viz::string& user) = 0;
  virtual bool isZemLogonTicketActivated(const viz::string& user) = 0;
  virtual bool isAssertionTicketActivated(const viz::string& user) = 0;
  virtual bool getUserFromEMail(const viz::string& email, viz::string& user) = 0;
};

}  // namespace Catalog
}  // namespace Authentication
