#pragma once
// Authentication::SessionCookie::SessionCookieManager: creates, hashes,
// registers, validates, deregisters and ages session cookies. It keeps no
// cookies: the store is the catalog hook installed when the manager is made
// (read once, not owned), and only the hashed form of a cookie ever reaches
// it. A light object made on the stack where needed; no locks (the catalog
// handles concurrent access to its store). Failures are false results and
// trace lines on the "Authentication" topic; a crypto provider's failure
// propagates as its exception.

#include <cstdint>

#include "viz/base/string.hpp"

namespace viz {
class allocator;
}  // namespace viz
namespace Crypto {
namespace Provider {
class Provider;
}  // namespace Provider
}  // namespace Crypto

namespace Authentication {
namespace Catalog {
class AbstractCatalogInfo;
}  // namespace Catalog

namespace SessionCookie {

class Cookie;

class SessionCookieManager {
 public:
  // Seconds since 1970 of local system time.
  using Clock = std::uint64_t (*)();

  // Takes the installed catalog and default crypto provider; clock gives
  // "now" (null: the local system time). alloc must outlive the manager.
  explicit SessionCookieManager(viz::allocator& alloc, Clock clock = nullptr);
  SessionCookieManager(const SessionCookieManager&) = delete;
  SessionCookieManager& operator=(const SessionCookieManager&) = delete;

  // 16 random bytes as 32 lowercase hexadecimal digits into the cookie;
  // the hashed field is not touched. Without a provider the bytes come from
  // the system generator; false only when no random bytes could be had.
  bool createCookie(Cookie& cookie);
  // SHA-256 of the 32 cookie characters, as 64 lowercase hexadecimal
  // digits, into the hashed field.
  void hashCookie(Cookie& cookie);
  // The catalog's answer to storing the hashed cookie for the client.
  bool registerCookie(const viz::string& user, const viz::string& host, std::int64_t processId,
                      const Cookie& cookie);
  // True when the stored entry names this user (in any letter case), this
  // host (exactly) and this process, and has not expired.
  bool validateCookie(const viz::string& user, const viz::string& host, std::int64_t processId,
                      const Cookie& cookie);
  bool deregisterCookie(const Cookie& cookie);
  bool updateLastConnectTime(const Cookie& cookie);
  // Removes the cookies whose session ended more than age seconds ago.
  void ageCookies(std::uint32_t age);

 private:
  std::uint64_t now() const;

  viz::allocator& _alloc;
  Catalog::AbstractCatalogInfo* const _catalogInfo;  // may be null; not owned
  Crypto::Provider::Provider* const _provider;       // may be null; not owned
  const Clock _clock;
};

}  // namespace SessionCookie
}  // namespace Authentication
