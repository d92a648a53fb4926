/*
 * Turns random bytes into a cookie text, keeps its hash in the catalog with the client's user,
 * host and process id, and later checks a presented cookie against that entry. createCookie must
 * come first and hashCookie second, since the catalog methods pass on the hashed field without
 * computing it. validateCookie only compares; recording a use or removing the entry takes
 * updateLastConnectTime or deregisterCookie. ageCookies sweeps ended sessions, judged by the same
 * clock as expiry.
 */
#include "Authentication/SessionCookie/SessionCookieManager.hpp"

#include <cstring>

#include "Authentication/Catalog/AbstractCatalogInfo.hpp"
#include "Authentication/Common/Random.hpp"
#include "Authentication/Common/Tracing.hpp"
#include "Authentication/Configuration/DefaultConfiguration.hpp"
#include "Authentication/SessionCookie/Cookie.hpp"
#include "BasisClient/Diagnose/TraceStream.hpp"
#include "BasisClient/System/SysTime.hpp"
#include "Crypto/Primitive/SHA256.hpp"
#include "Crypto/Provider/Provider.hpp"
#include "viz/base/allocator.hpp"
#include "viz/base/vector.hpp"

namespace Authentication {
namespace SessionCookie {

namespace {

constexpr std::size_t kRandomBytes = 16;

// What a trace shows for a cookie: its hash is the catalog's key for it, so
// neither the cookie nor the hash is written.
constexpr const char kCookieMask[] = "***";

// Writes two digits for a byte, high half first, so 0x0A gives 0a with its leading zero. The
// caller provides 2 * count + 1 characters at out: 33 for a cookie, 65 for a SHA-256 digest.
void toLowerHex(const std::uint8_t* bytes, std::size_t count, char* out) {
  static const char kDigits[] = "0123456789abcdef";
  for (std::size_t i = 0; i < count; ++i) {
    out[2 * i] = kDigits[bytes[i] >> 4];
    out[2 * i + 1] = kDigits[bytes[i] & 0x0F];
  }
  out[2 * count] = '\0';
}

std::uint64_t localSeconds() { return System::getSystemMilliTimeLocal() / 1000; }

}  // namespace

// A null clock is replaced here, so now() can call _clock without a test. A clock passed in must
// count like the catalog's sessionEnd values, because they are compared directly.
SessionCookieManager::SessionCookieManager(viz::allocator& alloc, Clock clock)
    : _alloc(alloc),
      _catalogInfo(Catalog::AbstractCatalogInfo::getInstance()),
      _provider(Crypto::Provider::Provider::getInstance()),
      _clock(clock != nullptr ? clock : &localSeconds) {}

std::uint64_t SessionCookieManager::now() const { return _clock(); }

bool SessionCookieManager::createCookie(Cookie& cookie) {
  std::uint8_t random[kRandomBytes];
  // The provider has precedence and fails by throwing, so its call has no result to test. The
  // cookie is written only once the bytes are complete, so a failure leaves it as it was.
  if (_provider != nullptr) {
    _provider->getRandomBytes(random, sizeof random);
  } else if (!impl::readSystemRandom(random, sizeof random, _alloc)) {
    return false;
  }
  toLowerHex(random, sizeof random, cookie.getCookie());
  return true;
}

// Hashes the text up to its terminator, not the random bytes behind it. It must run again whenever
// the text changes, as the other methods do not notice a stale hash.
void SessionCookieManager::hashCookie(Cookie& cookie) {
  Crypto::Primitive::SHA256 sha(_alloc);
  std::uint8_t digest[32];
  sha.initialize();
  sha.update(cookie.getCookie(), std::strlen(cookie.getCookie()));
  sha.final(digest, sizeof digest);
  toLowerHex(digest, sizeof digest, cookie.getHashedCookie());
}

bool SessionCookieManager::registerCookie(const viz::string& user, const viz::string& host,
                                          std::int64_t processId, const Cookie& cookie) {
  if (TRACE_AUTHENTICATION.isTraceActive(Diagnose::Trace_Info)) {
    Diagnose::TraceStream ts(TRACE_AUTHENTICATION, Diagnose::Trace_Info, __FILE__, __LINE__);
    ts << "Cookie: create cookie (" << kCookieMask << ") for user=" << user.c_str()
       << ", host=" << host.c_str() << ", PID=" << processId;
  }
  if (_catalogInfo == nullptr) return false;
  return _catalogInfo->addCookie(user, host, processId, cookie.getHashedCookie());
}

bool SessionCookieManager::validateCookie(const viz::string& user, const viz::string& host,
                                          std::int64_t processId, const Cookie& cookie) {
  if (TRACE_AUTHENTICATION.isTraceActive(Diagnose::Trace_Debug)) {
    Diagnose::TraceStream ts(TRACE_AUTHENTICATION, Diagnose::Trace_Debug, __FILE__, __LINE__);
    ts << "Cookie: validate cookie (" << kCookieMask << ") for user=" << user.c_str()
       << ", host=" << host.c_str() << ", PID=" << processId;
  }
  if (_catalogInfo == nullptr) return false;
  viz::string storedUser(_alloc);
  viz::string storedHost(_alloc);
  std::int64_t storedPid = 0;
  std::uint64_t lastConnect = 0;
  std::uint64_t sessionEnd = 0;
  if (!_catalogInfo->getCookieInfo(cookie.getHashedCookie(), storedUser, storedHost, storedPid,
                                   lastConnect, sessionEnd)) {
    if (TRACE_AUTHENTICATION.isTraceActive(Diagnose::Trace_Info)) {
      Diagnose::TraceStream ts(TRACE_AUTHENTICATION, Diagnose::Trace_Info, __FILE__, __LINE__);
      ts << "Unable to find SessionCookie in catalog!";
    }
    return false;
  }
  // upperString works in place and user is const, hence the copy. Host and process id get no such
  // folding.
  viz::string givenUser(user, _alloc);
  _catalogInfo->upperString(givenUser);
  _catalogInfo->upperString(storedUser);
  if (givenUser != storedUser || host != storedHost || processId != storedPid) {
    if (TRACE_AUTHENTICATION.isTraceActive(Diagnose::Trace_Info)) {
      Diagnose::TraceStream ts(TRACE_AUTHENTICATION, Diagnose::Trace_Info, __FILE__, __LINE__);
      ts << "Cookie " << kCookieMask << " is not valid for this connection! Expected: "
         << " [" << storedPid << "," << storedHost.c_str() << "," << storedUser.c_str()
         << "], found : "
         << " [" << processId << "," << host.c_str() << "," << givenUser.c_str() << "]";
    }
    return false;
  }
  // A sessionEnd of 0, a session still running, does not pass this test, nor does a cookie used
  // again since its last end; both stay valid without a time limit.
  if (lastConnect < sessionEnd) {
    // The session that last used the cookie has ended: it stays valid for
    // the validity time from that end. An end in the future counts as now.
    viz::smartptr_handle<DefaultConfiguration> config = DefaultConfiguration::getConfiguration();
    // Minutes become seconds, widened to 64 bits before the multiplication so that a large setting
    // does not wrap.
    const std::uint64_t validity = static_cast<std::uint64_t>(config->getCookieValidityTime()) * 60;
    const std::uint64_t current = now();
    // The first test keeps the unsigned subtraction from wrapping when the end lies ahead. The
    // limit is inclusive: with 5 minutes, 300 seconds after the end still passes and 301 fails.
    if (current > sessionEnd && current - sessionEnd > validity) {
      if (TRACE_AUTHENTICATION.isTraceActive(Diagnose::Trace_Info)) {
        Diagnose::TraceStream ts(TRACE_AUTHENTICATION, Diagnose::Trace_Info, __FILE__, __LINE__);
        ts << "Cookie is expired!";
      }
      return false;
    }
  }
  if (TRACE_AUTHENTICATION.isTraceActive(Diagnose::Trace_Debug)) {
    Diagnose::TraceStream ts(TRACE_AUTHENTICATION, Diagnose::Trace_Debug, __FILE__, __LINE__);
    ts << "Cookie: validated cookie " << kCookieMask << " [" << processId << ","
       << host.c_str() << "," << lastConnect << "," << sessionEnd
       << "] for user=" << storedUser.c_str();
  }
  return true;
}

bool SessionCookieManager::deregisterCookie(const Cookie& cookie) {
  if (TRACE_AUTHENTICATION.isTraceActive(Diagnose::Trace_Debug)) {
    Diagnose::TraceStream ts(TRACE_AUTHENTICATION, Diagnose::Trace_Debug, __FILE__, __LINE__);
    ts << "Cookie: delete cookie (" << kCookieMask << ")";
  }
  return _catalogInfo != nullptr && _catalogInfo->removeCookie(cookie.getHashedCookie());
}

bool SessionCookieManager::updateLastConnectTime(const Cookie& cookie) {
  return _catalogInfo != nullptr &&
         _catalogInfo->updateCookieLastConnectTime(cookie.getHashedCookie());
}

void SessionCookieManager::ageCookies(std::uint32_t age) {
  if (TRACE_AUTHENTICATION.isTraceActive(Diagnose::Trace_Debug)) {
    Diagnose::TraceStream ts(TRACE_AUTHENTICATION, Diagnose::Trace_Debug, __FILE__, __LINE__);
    ts << "ageCookies is called with: " << age;
  }
  // Leaves before the search, so an unavailable catalog gets neither removals nor the closing
  // updateSessionCookies. A null catalog passes this test and ends in the error trace below.
  if (_catalogInfo != nullptr && !_catalogInfo->isCatalogAvailable()) {
    if (TRACE_AUTHENTICATION.isTraceActive(Diagnose::Trace_Info)) {
      Diagnose::TraceStream ts(TRACE_AUTHENTICATION, Diagnose::Trace_Info, __FILE__, __LINE__);
      ts << "Catalog no longer available!";
    }
    return;
  }
  const std::uint64_t current = now();
  // Clamped at 0 so that an age beyond the clock does not wrap; nothing is removed then. With now
  // 1800000000 and age 3600 the cut-off is 1799996400, and an end at exactly that second is kept.
  const std::uint64_t cutOff = current > age ? current - age : 0;
  viz::vector<cookieStruct> cookies(_alloc);
  if (_catalogInfo == nullptr || !_catalogInfo->searchAllCookies(cookies)) {
    if (TRACE_AUTHENTICATION.isTraceActive(Diagnose::Trace_Error)) {
      Diagnose::TraceStream ts(TRACE_AUTHENTICATION, Diagnose::Trace_Error, __FILE__, __LINE__);
      ts << "Error in ageCookies!";
    }
  } else {
    for (const cookieStruct& entry : cookies) {
      // A running session has end 0, which would lie below any nonzero cut-off, so it is ruled out
      // first. A cookie connected again at or after its last end is spared too.
      if (entry.sessionEnd != 0 &&
          (entry.lastConnect == 0 || entry.sessionEnd > entry.lastConnect) &&
          entry.sessionEnd < cutOff) {
        // The record comes from outside: never read past its field.
        char hashed[sizeof entry.cookie];
        std::memcpy(hashed, entry.cookie, sizeof hashed);
        hashed[sizeof hashed - 1] = '\0';
        _catalogInfo->removeCookie(hashed);
      }
    }
  }
  // Runs even after a failed search, because it does not depend on the list above.
  if (_catalogInfo != nullptr && !_catalogInfo->updateSessionCookies()) {
    if (TRACE_AUTHENTICATION.isTraceActive(Diagnose::Trace_Error)) {
      Diagnose::TraceStream ts(TRACE_AUTHENTICATION, Diagnose::Trace_Error, __FILE__, __LINE__);
      ts << "Error in ageCookies when searching for garbage-cookies!";
    }
  }
}

}  // namespace SessionCookie
}  // namespace Authentication
