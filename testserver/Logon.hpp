#pragma once
// The server side of a logon: the stored verifiers of the configured users
// and, per session, the AUTHENTICATE rounds and the CONNECT step.
//
// SCRAMSHA256 runs through the authentication manager's acceptor. In MD5
// mode the server picks the client's SCRAMMD5 offer itself and drives that
// method's acceptor, as the manager has no SCRAMMD5 method. In X.509 mode a
// first request without a user name that offers X509Internal goes to that
// method's acceptor the same way (the manager offers no X.509 method): the
// chain it names must be registered in this process, and the user comes from
// the catalog's mapping of the leaf's subject.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace TestServer {

using Bytes = std::vector<unsigned char>;

struct User {
  std::string name;
  std::string password;
};

// A database user who logs on by Kerberos, and the principal (external
// name) that stands for it.
struct KerberosUser {
  std::string name;
  std::string principal;
};

// The verifiers of every user, made once; read-only afterwards, so sessions
// share it without a lock.
class Verifiers {
 public:
  explicit Verifiers(const std::vector<User>& users);
  // Null for an unknown user.
  const Bytes* sha256(const std::string& name) const;
  const Bytes* md5(const std::string& name) const;

 private:
  struct Entry {
    Bytes sha256;
    Bytes md5;
  };
  std::map<std::string, Entry> m_entries;
};

// The parameters of an authentication token; false when it does not parse.
bool decodeToken(const unsigned char* data, std::size_t length, std::vector<Bytes>& params);
// A token of the given parameters.
Bytes encodeToken(const std::vector<Bytes>& params);

// One session's logon; one thread at a time.
class Logon {
 public:
  // kerberosUsers (may be null) must outlive the logon.
  Logon(const Verifiers& verifiers, bool md5Mode, const std::vector<KerberosUser>* kerberosUsers = nullptr,
        bool x509Mode = false);
  ~Logon();
  Logon(const Logon&) = delete;
  Logon& operator=(const Logon&) = delete;

  // One AUTHENTICATE token; the server's token goes to `reply`. False when
  // the logon is refused (unknown user, no method, failed step).
  bool authenticate(const unsigned char* token, std::size_t length, Bytes& reply);
  // The CONNECT token; true when the client proved its password. `reply`
  // is then [method name][empty].
  // A Kerberos logon answers with its connect reply (the session cookie);
  // clientHost and clientPid come from the CONNECT's client id.
  bool connect(const unsigned char* token, std::size_t length, const std::string& osUser, Bytes& reply) {
    return connect(token, length, osUser, std::string(), std::string(), reply);
  }
  bool connect(const unsigned char* token, std::size_t length, const std::string& osUser,
               const std::string& clientHost, const std::string& clientPid, Bytes& reply);
  const std::string& user() const { return m_user; }
  const std::string& method() const { return m_method; }

 private:
  struct State;
  bool authenticateX509(const std::vector<Bytes>& params, Bytes& reply);
  const Verifiers& m_verifiers;
  const bool m_md5Mode;
  const std::vector<KerberosUser>* const m_kerberosUsers;
  const bool m_x509Mode;
  std::unique_ptr<State> m_state;
  std::string m_user;
  std::string m_method;
};

}  // namespace TestServer
