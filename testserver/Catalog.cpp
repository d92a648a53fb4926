/*
 * Answers the authentication hooks from memory: which users exist, which certificate subject
 * stands for which user, and which session cookies are issued. Users and subjects are fixed at
 * construction and read without a lock. The cookies change while the server runs, so each access
 * to them holds m_mutex. User names are compared in upper case, while cookies and subjects must
 * match exactly.
 */
#include "Catalog.hpp"

#include <cstring>

namespace TestServer {

namespace {

// Changes ASCII letters only, whatever the locale; other bytes, such as those of UTF-8 sequences,
// stay as they are.
std::string upper(std::string s) {
  for (char& c : s) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return s;
}

std::set<std::string> upperAll(const std::vector<std::string>& names) {
  std::set<std::string> out;
  for (const std::string& n : names) out.insert(upper(n));
  return out;
}

}  // namespace

Catalog::Catalog(const std::vector<std::string>& users, const std::map<std::string, std::string>& x509Users)
    : m_users(upperAll(users)), m_x509Users(x509Users) {}

// The issuer is ignored, and the user comes back in the letter case the constructor was given.
bool Catalog::getX509UserMapping(const viz::string& subject, const viz::string&, viz::string& user) {
  auto it = m_x509Users.find(subject.c_str());
  if (it == m_x509Users.end()) return false;
  user.assign(it->second.c_str());
  return true;
}

// The map is keyed by subject, so finding a user means scanning its values.
bool Catalog::isX509Activated(const viz::string& user) {
  for (const auto& entry : m_x509Users) {
    if (upper(entry.second) == upper(user.c_str())) return true;
  }
  return false;
}

bool Catalog::findCookie(const std::string& hashed, CookieEntry& entry) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  auto it = m_cookies.find(hashed);
  if (it == m_cookies.end()) return false;
  // Copied out under the lock, so the caller's entry stays good when another thread removes the
  // cookie.
  entry = it->second;
  return true;
}

std::size_t Catalog::cookieCount() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_cookies.size();
}

bool Catalog::isUserValid(const viz::string& user) { return m_users.count(upper(user.c_str())) != 0; }

bool Catalog::searchAllCookies(viz::vector<Authentication::SessionCookie::cookieStruct>& cookies) {
  std::lock_guard<std::mutex> lock(m_mutex);
  for (const auto& c : m_cookies) {
    Authentication::SessionCookie::cookieStruct s;
    std::memset(&s, 0, sizeof s);
    // Copying one byte less than the field holds keeps the terminator memset wrote; a longer key
    // is cut short.
    std::strncpy(s.cookie, c.first.c_str(), sizeof s.cookie - 1);
    cookies.push_back(s);
  }
  return true;
}

bool Catalog::getCookieInfo(const char* hashedCookie, viz::string& user, viz::string& host,
                            std::int64_t& processId, std::uint64_t& lastConnect, std::uint64_t& sessionEnd) {
  CookieEntry entry;
  // findCookie takes the mutex itself. Locking it here as well would deadlock, since std::mutex is
  // not recursive.
  if (hashedCookie == nullptr || !findCookie(hashedCookie, entry)) return false;
  user.assign(entry.user.c_str());
  host.assign(entry.host.c_str());
  processId = entry.pid;
  // Entries hold no times, so both are reported as 0.
  lastConnect = 0;
  sessionEnd = 0;
  return true;
}

bool Catalog::addCookie(const viz::string& user, const viz::string& host, std::int64_t processId,
                        const char* hashedCookie) {
  if (hashedCookie == nullptr) return false;
  std::lock_guard<std::mutex> lock(m_mutex);
  // A cookie that is already there gets the new user, host and process ID.
  m_cookies[hashedCookie] = CookieEntry{user.c_str(), host.c_str(), processId};
  return true;
}

bool Catalog::removeCookie(const char* hashedCookie) {
  std::lock_guard<std::mutex> lock(m_mutex);
  return hashedCookie != nullptr && m_cookies.erase(hashedCookie) != 0;
}

// No time is stored; the result only tells whether the cookie is known.
bool Catalog::updateCookieLastConnectTime(const char* hashedCookie) {
  std::lock_guard<std::mutex> lock(m_mutex);
  return hashedCookie != nullptr && m_cookies.count(hashedCookie) != 0;
}

void Catalog::upperString(viz::string& text) { text.assign(upper(text.c_str()).c_str()); }

}  // namespace TestServer
