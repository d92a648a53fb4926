#pragma once
// Authentication::SessionCookie::Cookie: a session cookie (32 lowercase
// hexadecimal characters) and its hashed form (64 lowercase hexadecimal
// characters of the SHA-256 of the cookie text), each NUL-terminated and
// empty when its first character is NUL. A plain value.
//
// cookieStruct is one cookie as the catalog stores it: only the hashed form
// is kept; times are whole seconds since 1970.

#include <cstddef>
#include <cstdint>

namespace Authentication {
namespace SessionCookie {

class Cookie {
 public:
  static constexpr std::size_t kCookieLength = 32;
  static constexpr std::size_t kHashedCookieLength = 64;

  Cookie() { clear(); }

  char* getCookie() { return _cookie; }
  const char* getCookie() const { return _cookie; }
  char* getHashedCookie() { return _hashed_cookie; }
  const char* getHashedCookie() const { return _hashed_cookie; }
  std::size_t getCookieLength() const { return isCookieEmpty() ? 0 : kCookieLength; }
  std::size_t getHashedCookieLength() const {
    return isHashedCookieEmpty() ? 0 : kHashedCookieLength;
  }
  bool isCookieEmpty() const { return _cookie[0] == '\0'; }
  bool isHashedCookieEmpty() const { return _hashed_cookie[0] == '\0'; }
  void clear() {
    _cookie[0] = '\0';
    _cookie[kCookieLength] = '\0';
    _hashed_cookie[0] = '\0';
    _hashed_cookie[kHashedCookieLength] = '\0';
  }

 private:
  char _cookie[kCookieLength + 1];
  char _hashed_cookie[kHashedCookieLength + 1];
};

struct cookieStruct {
  char cookie[Cookie::kHashedCookieLength + 1];  // hashed cookie, NUL-terminated
  std::int64_t user_oid;                         // the catalog's id of the user
  std::uint64_t createTime;                      // when registered
  std::uint64_t lastConnect;                     // last logon with it; 0: never used
  std::uint64_t sessionEnd;                      // end of the session that last used it; 0: running
};

}  // namespace SessionCookie
}  // namespace Authentication
