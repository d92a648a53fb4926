#pragma once
// TROBIX::LogonRecord: what a connection logged on with, kept so that a
// reconnect, a cancel's temporary connection and a new session of a
// partition can log on again as the application did, without asking it.
//
// The password and the session cookie are secrets: nothing here writes
// them to a trace, and no caller may. The strings go with the connect
// details (clear); the cookie outlives them, because a reconnect logs on
// with it after the sessions were closed, and goes only when the
// connection is released for good or the server refused it
// (clearSessionCookie).
//
// No lock of its own: connect, reconnect and the connection's reset write
// it under the locks the connection holds for them.

#include "Authentication/SessionCookie/Cookie.hpp"
#include "Interfaces/TROBIX/impl/support/EncodedString.hpp"
#include "viz/base/allocator.hpp"
#include "viz/base/string.hpp"

namespace TROBIX {

class LogonRecord {
 public:
  explicit LogonRecord(viz::allocator& alloc);
  LogonRecord(const LogonRecord&) = delete;
  LogonRecord& operator=(const LogonRecord&) = delete;

  EncodedString& sid() { return m_SID; }
  const EncodedString& sid() const { return m_SID; }
  EncodedString& hostname() { return m_hostname; }
  const EncodedString& hostname() const { return m_hostname; }
  EncodedString& databaseName() { return m_databasename; }
  const EncodedString& databaseName() const { return m_databasename; }
  // The user of the sessions: the name the server confirmed at logon.
  EncodedString& username() { return m_username; }
  const EncodedString& username() const { return m_username; }
  EncodedString& password() { return m_password; }
  const EncodedString& password() const { return m_password; }
  Authentication::SessionCookie::Cookie& sessionCookie() { return m_sessioncookie; }
  const Authentication::SessionCookie::Cookie& sessionCookie() const { return m_sessioncookie; }

  // The logon user and password as UTF-8: they may have come in different
  // encodings, and connect takes one encoding for both.
  void credentialsAsUTF8(viz::string& username, viz::string& password) const;

  // Forgets the strings, the password with them; the cookie stays.
  void clear();
  void clearSessionCookie() { m_sessioncookie.clear(); }

 private:
  EncodedString m_SID;
  EncodedString m_hostname;
  EncodedString m_databasename;
  EncodedString m_username;
  EncodedString m_password;
  Authentication::SessionCookie::Cookie m_sessioncookie;
};

}  // namespace TROBIX
