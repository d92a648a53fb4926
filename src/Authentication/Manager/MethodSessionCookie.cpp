/*
 * Checks the text verifier of a cookie logon in two server steps. The first splits it into cookie,
 * process id and host, keeps the cookie in m_sessionCookie, passes it through hashCookie and then
 * asks the catalog about the user and the cookie manager about the cookie. The second records the
 * connect time for that same m_sessionCookie, so it depends on the first having succeeded; the
 * driver in TokenMethod keeps this order.
 */
#include "Authentication/Manager/MethodSessionCookie.hpp"

#include <cstring>

#include "Authentication/Catalog/AbstractCatalogInfo.hpp"
#include "Authentication/Common/TraceLine.hpp"
#include "Authentication/SessionCookie/SessionCookieManager.hpp"
#include "viz/base/allocator.hpp"

namespace Authentication {

bool MethodSessionCookie::Acceptor::acceptAuthentication(const Common::Buffer& verifier,
                                                         viz::string& reply) {
  reply.clear();
  constexpr std::size_t kCookie = SessionCookie::Cookie::kCookieLength;
  const char* text = static_cast<const char*>(verifier.m_pData);
  const std::size_t length = verifier.m_Length;
  if (length <= kCookie) return false;
  // The search starts behind the cookie, so an '@' among the cookie characters is not taken for
  // the separator. With 32 cookie characters and then "4711@host", length is 41, pidLength is 4
  // and the host gets 41 - 32 - 4 - 1 = 4 characters.
  const void* found = std::memchr(text + kCookie, '@', length - kCookie);
  if (found == nullptr) return false;
  const char* at = static_cast<const char*>(found);
  const std::size_t pidLength = static_cast<std::size_t>(at - (text + kCookie));
  viz::string host(at + 1, length - kCookie - pidLength - 1, m_Allocator);

  Catalog::AbstractCatalogInfo* catalog = Catalog::AbstractCatalogInfo::getInstance();
  if (catalog == nullptr) {
    AUTH_TRACE_TEXT(Diagnose::Trace_Error, "CatalogInfo is NULL!");
    return false;
  }
  if (m_LogonName.empty()) {
    AUTH_TRACE_TEXT(Diagnose::Trace_Error, "logon name is NULL!");
    return false;
  }
  std::memcpy(m_sessionCookie.getCookie(), text, kCookie);
  m_sessionCookie.getCookie()[kCookie] = '\0';
  SessionCookie::SessionCookieManager cookies(m_Allocator);
  cookies.hashCookie(m_sessionCookie);
  std::int64_t pid = 0;
  // Parsed first: a malformed process id ends the logon before the catalog is asked.
  if (!impl::parseProcessId(text + kCookie, pidLength, pid) || !catalog->isUserValid(m_LogonName) ||
      !cookies.validateCookie(m_LogonName, host, pid, m_sessionCookie)) {
    AUTH_TRACE_TEXT(Diagnose::Trace_Info, "unsuccessful login attempt with SessionCookie!");
    return false;
  }
  return true;
}

bool MethodSessionCookie::Acceptor::acceptConnect(viz::string& reply) {
  reply.clear();
  SessionCookie::SessionCookieManager cookies(m_Allocator);
  const bool updated = cookies.updateLastConnectTime(m_sessionCookie);
  AUTH_TRACE_TEXT(Diagnose::Trace_Debug, "SessionCookie: updated last connect time");
  return updated;
}

}  // namespace Authentication
